#pragma once
// A drag carried across a top-level window as the window system hands it to the toolkit: the
// window gets a drag enter at the pointer's first point and a move at every point (taken as
// accepted when the answer to the step before was), and it dispatches each to the widget under the
// pointer as it does for a real drag (a leave and an enter when the pointer passes from one widget
// to another). The drop comes only where the last move was accepted; elsewhere the drag is
// cancelled. Tests that stand in for QDrag::exec (the design module's drag runner) carry the drag
// with this, from the widget where it started, so that the view sees the enter where the pointer
// crosses its edge.
#include "app/design/ModDesign.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace apptest {

struct TDragPathResult {
    int Moves = 0;         // the moves handed to the window
    int AcceptedMoves = 0; // of them, those accepted
    bool Dropped = false;  // the drop was handed over and accepted
};

// Points from one point to another in steps of at most `step` pixels, both ends included.
inline std::vector<QPoint> StraightPath(QPoint from, QPoint to, int step) {
    const QPoint d = to - from;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(d.x(), d.y()) / std::max(1, step))));
    std::vector<QPoint> points;
    for (int i = 0; i <= steps; ++i)
        points.push_back(from + QPoint(d.x() * i / steps, d.y() * i / steps));
    return points;
}

// The drag along the points (in the coordinates of the top-level window `top`) and its drop at the
// last one; `beforeDrop`, when given, runs between the last move and the drop.
inline TDragPathResult CarryDrag(QWidget* top, const std::vector<QPoint>& points,
                                 const std::function<void()>& beforeDrop = {}) {
    TDragPathResult result;
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window || points.empty()) return result;
    QMimeData data;
    data.setData(QString::fromLatin1(app::DesignDragMimeType), QByteArray());
    const Qt::DropActions actions = Qt::CopyAction;
    Qt::DropAction lastAccepted = Qt::IgnoreAction;
    {
        QDragEnterEvent enter(points.front(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction) lastAccepted = enter.dropAction();
    }
    for (const QPoint& at : points) {
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        if (lastAccepted != Qt::IgnoreAction) {
            move.setDropAction(lastAccepted);
            move.accept();
        } else {
            move.ignore();
        }
        QCoreApplication::sendEvent(window, &move);
        ++result.Moves;
        lastAccepted = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        if (move.isAccepted()) ++result.AcceptedMoves;
    }
    if (lastAccepted == Qt::IgnoreAction) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
        return result;
    }
    if (beforeDrop) beforeDrop();
    QDropEvent drop(QPointF(points.back()), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    result.Dropped = drop.isAccepted();
    return result;
}

// A press of the left button on a grid's cell and a move a few pixels on with the button held: what
// starts a drag from it.
inline void PressAndMoveOn(QWidget* grid, QPoint cell) {
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, cell);
    const QPoint moved = cell + QPoint(6, 4);
    QMouseEvent move(QEvent::MouseMove, moved, grid->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
}

// A point of a widget in the coordinates of its top-level window.
inline QPoint InWindow(QWidget* widget, QPoint at) {
    return widget->mapTo(widget->window(), at);
}

} // namespace apptest
