/*
 * Lays the manager's sheets out as cells in unscrolled strip coordinates; painting and hit testing
 * subtract the scroll position from them, so scrolling never needs a new layout. Layout builds the
 * cell records from the manager's sheet count and has to run after a change of manager, sheet list
 * or widget size, which SetManager, the list's change handler and resizeEvent see to. Mouse and
 * keyboard input turns into commands for the active module, and the results come back through the
 * manager's CurrentIndex and the list notification. Painting takes its pictures from
 * RenderSheetToBitmap or, while a changed thumbnail waits for the view's frame, from the sheet's
 * last image.
 */
#include "print/PrnSheetViewer.h"

#include "app/shell/Processor.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "print/PrnBase.h"
#include "print/PrnSheets.h"
#include "render/RenderContext.h"
#include "scene/ChildList.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace print {

using namespace foundation;

namespace {

// The strip's colours: background and cells, text, the current sheet, the "+" button.
QColor CellColor() {
    return ui::ToQColor(ui::ThemeFaceColor);
}
QColor TextColor() {
    return ui::ToQColor(ui::ThemeButtonFontColor);
}
QColor CurrentColor() {
    return ui::ToQColor(ui::ThemeDownColor);
}
QColor ButtonColor() {
    return ui::ToQColor(ui::ThemeLineColor);
}

} // namespace

TPrnSheetViewer::TPrnSheetViewer(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("TPrnSheetViewer"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own arrow handling, which keyPressEvent calls first, moves the bar by this step, so an
    // arrow key shifts the strip by one pixel besides selecting a sheet.
    horizontalScrollBar()->setSingleStep(1);
    setGeometry(0, 0, 100, 100);
    // As high as a sheet with its label, the scroll bar and a margin above and below.
    setFixedHeight(ThumbnailSize + fontMetrics().height() + horizontalScrollBar()->sizeHint().height() + 12);
}

TPrnSheetViewer::~TPrnSheetViewer() {
    watch(false);
}

// Works on the current manager_, so it has to be called with false before manager_ is replaced and
// with true afterwards. The manager and its child list both report to ManagerFreed.
void TPrnSheetViewer::watch(bool on) {
    if (!manager_) return;
    auto* list = dynamic_cast<scene::TChildList*>(manager_->ChildList);
    if (on) {
        manager_->AddNotification(MakeNotifyEvent<&TPrnSheetViewer::ManagerFreed>(this));
        if (list) {
            list->AddNotification(MakeNotifyEvent<&TPrnSheetViewer::ManagerFreed>(this));
            list->AddChangeHandler(MakeNotifyEvent<&TPrnSheetViewer::SheetsChanged>(this));
        }
        watchedList_ = list;
    } else {
        manager_->RemoveNotification(MakeNotifyEvent<&TPrnSheetViewer::ManagerFreed>(this));
        // The handlers are taken off only the list they were put on; a manager that has since got
        // another list would not have them there.
        if (list && list == watchedList_) {
            list->RemoveNotification(MakeNotifyEvent<&TPrnSheetViewer::ManagerFreed>(this));
            list->RemoveChangeHandler(MakeNotifyEvent<&TPrnSheetViewer::SheetsChanged>(this));
        }
        watchedList_ = nullptr;
    }
}

void TPrnSheetViewer::SetManager(TPrnSheetManager* manager) {
    if (manager == manager_) return;
    // The old manager is unwatched while manager_ still points to it.
    watch(false);
    manager_ = manager;
    watch(true);
    Layout();
    viewport()->update();
}

void TPrnSheetViewer::ManagerFreed(TBaseObject*) {
    // The manager or its list is going: forget both without touching them again.
    manager_ = nullptr;
    watchedList_ = nullptr;
    Sheets.clear();
    viewport()->update();
}

// Layout creates the records anew, so marks set by SetMarkedSheets are dropped and must be set
// again after a change of the list.
void TPrnSheetViewer::SheetsChanged(TBaseObject*) {
    Layout();
    viewport()->update();
}

// Replaces the previous marks as a whole; indexes outside the laid out records are ignored.
void TPrnSheetViewer::SetMarkedSheets(const std::vector<int>& indexes) {
    for (TSheetRecord& sheet : Sheets)
        sheet.Marked = false;
    for (int i : indexes)
        if (i >= 0 && i < static_cast<int>(Sheets.size())) Sheets[i].Marked = true;
    viewport()->update();
}

void TPrnSheetViewer::InvalidateThumbnails(bool all) {
    if (manager_) {
        if (all) {
            for (int i = 0; i < manager_->SheetCount(); ++i)
                if (TPrnSheet* sheet = manager_->Sheet(i)) sheet->ThumbnailValid = 0;
        } else if (TPrnSheet* sheet = manager_->CurrentSheet()) {
            sheet->ThumbnailValid = 0;
        }
    }
    // Also requests a repaint of the strip, even when nothing has to scroll.
    ScrollCurrentIntoView();
    // The view's next frame draws the changed thumbnails.
    if (render::CurrentContext && app::ProjectController) app::ProjectController->InvalidateView();
}

int TPrnSheetViewer::Position() const {
    return horizontalScrollBar()->value();
}

void TPrnSheetViewer::SetPosition(int position) {
    horizontalScrollBar()->setValue(position);
}

// With the default sizes and x0 = 1, three sheets start at x = 1, 70 and 139 and the button at
// 208. Centring applies only when the strip fits with 3 pixels to spare; otherwise the strip
// starts at 1 and the scroll bar takes over.
void TPrnSheetViewer::Layout() {
    Sheets.clear();
    if (!manager_) return;
    ClientRect = viewport()->rect();
    const int n = manager_->SheetCount(), t = ThumbnailSize, g = Gap, b = ButtonWidth;
    StripWidth = n * (t + g) + b - g;
    const int x0 = Centre && ClientRect.width() >= StripWidth + 3
                       ? ClientRect.left() + (ClientRect.width() - StripWidth) / 2
                       : 1;
    const int h = fontMetrics().height();
    const int y0 = ClientRect.top() + (ClientRect.height() - h - t) / 2;
    Sheets.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int x = x0 + (t + g) * i;
        // A QRect made of two points includes both corners, so a picture of size 64 covers 65
        // pixels each way, still less than the 69 pixel step between sheets.
        Sheets[i].Picture = QRect(QPoint(x, y0), QPoint(x + t, y0 + t));
        Sheets[i].Label = QRect(QPoint(x, y0 + t), QPoint(x + t, y0 + t + h));
        Sheets[i].Whole = QRect(QPoint(x, y0), QPoint(x + t, y0 + t + h));
    }
    const int bx = x0 + n * (t + g);
    ButtonRect = QRect(QPoint(bx, y0), QPoint(bx + b, y0 + t));
    QScrollBar* bar = horizontalScrollBar();
    // Zero when the strip fits. Three sheets give a StripWidth of 3 * 69 + 20 - 5 = 222, so a
    // viewport 150 wide scrolls from 0 to 75.
    bar->setRange(0, std::max(0, StripWidth - ClientRect.width() + 3));
    bar->setPageStep(std::max(1, ClientRect.width()));
    ScrollCurrentIntoView();
}

// Moves by the smallest amount that shows the cell: at position 0 in a viewport 150 wide, a cell
// ending at 203 overshoots the right edge 149 by 54, so the position becomes 54.
void TPrnSheetViewer::ScrollCurrentIntoView() {
    if (manager_) {
        const int current = manager_->CurrentIndex;
        if (current >= 0 && current < static_cast<int>(Sheets.size())) {
            const int p = Position();
            const QRect whole = Sheets[current].Whole.translated(-p, 0);
            if (whole.left() < ClientRect.left())
                SetPosition(p - (ClientRect.left() - whole.left()));
            else if (whole.right() > ClientRect.right())
                SetPosition(p + (whole.right() - ClientRect.right()));
        }
    }
    // Repainted even without scrolling, because the current sheet or a thumbnail may have changed.
    viewport()->update();
}

void TPrnSheetViewer::scrollContentsBy(int, int) {
    viewport()->update();
}

void TPrnSheetViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The viewport width decides both the centring and the scroll range.
    Layout();
}

bool TPrnSheetViewer::event(QEvent* event) {
    // The arrows select sheets here; they never move the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TPrnSheetViewer::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // Filled before the manager is tested, so an empty strip still gets its background.
    painter.fillRect(viewport()->rect(), CellColor());
    if (!manager_) return;
    painter.setClipRect(ClientRect);
    const int p = Position();
    // The records and the manager's count may differ until the next Layout; the smaller one keeps
    // both lookups in range.
    const int count = std::min(manager_->SheetCount(), static_cast<int>(Sheets.size()));
    const QString label = QString::fromUtf8(UIText(309).data(), static_cast<int>(UIText(309).size()));
    for (int i = 0; i < count; ++i) {
        const TSheetRecord& record = Sheets[i];
        const QRect whole = record.Whole.translated(-p, 0);
        // Skipping hidden cells also spares rendering their thumbnails.
        if (!whole.intersects(ClientRect)) continue;
        const bool current = i == manager_->CurrentIndex;
        painter.fillRect(whole, current ? CurrentColor() : CellColor());
        if (TPrnSheet* sheet = manager_->Sheet(i)) {
            // With a 3D device the view's frame draws a changed thumbnail (the device is current
            // there); meanwhile the last one shows.
            if (sheet->ThumbnailValid || !render::CurrentContext)
                painter.drawImage(record.Picture.translated(-p, 0),
                                  RenderSheetToBitmap(sheet, ThumbnailPixels));
            else if (sheet->Thumbnail)
                painter.drawImage(record.Picture.translated(-p, 0), *sheet->Thumbnail);
        }
        painter.setPen(current ? QColor(Qt::white) : TextColor());
        // Sheets are counted from 0 in the code and from 1 in the label.
        painter.drawText(record.Label.translated(-p, 0), Qt::AlignCenter, label + QString::number(i + 1));
        if (record.Marked) {
            painter.setPen(QPen(Qt::red));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(record.Picture.adjusted(-2, -1, 2, 1).translated(-p, -1));
        }
    }
    const QRect button = ButtonRect.translated(-p, 0);
    if (button.intersects(ClientRect)) {
        painter.fillRect(button, ButtonColor());
        painter.setPen(TextColor());
        painter.drawText(button, Qt::AlignCenter, QStringLiteral("+"));
    }
}

// Only asks for the selection; the strip scrolls when the module reports it handled, since
// scrolling follows the manager's CurrentIndex.
void TPrnSheetViewer::selectSheet(int index) {
    TSetCurrentSheetParams params;
    params.Sheet = index;
    SendToActiveModule(cmSelectSheet, &params);
    if (params.Handled) ScrollCurrentIntoView();
}

void TPrnSheetViewer::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const int p = Position();
    // The cells are shifted by the scroll position because the click comes in viewport
    // coordinates.
    for (int i = static_cast<int>(Sheets.size()) - 1; i >= 0; --i)
        if (Sheets[i].Whole.translated(-p, 0).contains(at)) {
            TSetCurrentSheetParams params;
            params.Sheet = i;
            SendToActiveModule(cmSelectSheet, &params);
            if (params.Handled) {
                ScrollCurrentIntoView();
                return;
            }
            // A refused selection ends the search and goes on to the button test.
            break;
        }
    if (ButtonRect.translated(-p, 0).contains(at)) SendToActiveModule(cmNewSheet, nullptr);
}

void TPrnSheetViewer::keyPressEvent(QKeyEvent* event) {
    QAbstractScrollArea::keyPressEvent(event);
    if (!manager_) return;
    const int current = manager_->CurrentIndex;
    switch (event->key()) {
    case Qt::Key_Left:
        // Selection stops at the first and last sheet and does not wrap round.
        if (current > 0) selectSheet(current - 1);
        break;
    case Qt::Key_Right:
        if (current + 1 < manager_->SheetCount()) selectSheet(current + 1);
        break;
    case Qt::Key_Delete:
        // Without a valid current sheet no delete command is sent. The strip itself is laid out
        // again by SheetsChanged, not here.
        if (current >= 0 && current < manager_->SheetCount()) {
            TSetCurrentSheetParams params;
            params.Sheet = current;
            SendToActiveModule(cmDeleteSheet, &params);
        }
        break;
    default: break;
    }
}

} // namespace print
