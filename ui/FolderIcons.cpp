/*
 * Draws the expand arrow and the folder icon of layout nodes as filled vector shapes. Each outline
 * is built once in its own unit coordinates, then scaled to the node's content box on each draw
 * and filled through the QPainter behind the canvas. A canvas that is not a TPainterCanvas, or an
 * empty content box, draws nothing. The unit sizes passed to Scale() must match the extents of the
 * outlines, or the glyphs would overflow or underfill their boxes.
 */
#include "ui/FolderIcons.h"

#include "ui/Layouts.h"
#include "ui/PainterCanvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace ui {

namespace {

// Builds a figure from lines and arcs given as a y-down surface gives them: an arc by its ellipse's
// box, start and sweep in degrees clockwise from the x axis. A line joins the current point to the
// start of each line and arc.
class TFigure {
public:
    void Line(double x1, double y1, double x2, double y2) {
        To(x1, y1);
        Path.lineTo(x2, y2);
    }
    void Arc(double x, double y, double w, double h, double start, double sweep) {
        // arcTo() draws a line from the current point to the arc's start, so a figure that begins
        // with an arc must first be moved there. Angles are negated because Qt counts them
        // counter-clockwise: 270 here is the top of the ellipse, which Qt reaches with -270.
        if (!Started) {
            Path.arcMoveTo(x, y, w, h, -start);
            Started = true;
        }
        Path.arcTo(x, y, w, h, -start, -sweep);
    }
    QPainterPath Close() {
        Path.closeSubpath();
        return Path;
    }

private:
    void To(double x, double y) {
        if (Started) {
            Path.lineTo(x, y);
        } else {
            Path.moveTo(x, y);
            Started = true;
        }
    }
    QPainterPath Path;
    bool Started = false;
};

QPainterPath ArrowUnit() {
    TFigure f;
    f.Line(2.4, 0, 4.2, 0);
    // The arc's circle has its centre at (4.2, 4) and radius 4, so it runs from (4.2, 0) to (8.2,
    // 4), exactly where the neighbouring lines end and begin. The inner arc below runs backwards,
    // from (5.8, 5) to (3.2, 2.4).
    f.Arc(0.2, 0, 8, 8, 270, 90);
    f.Line(8.2, 4, 8.2, 7);
    f.Line(8.2, 7, 10, 7);
    f.Line(10, 7, 7, 10);
    f.Line(7, 10, 4, 7);
    f.Line(4, 7, 5.8, 7);
    f.Line(5.8, 7, 5.8, 5);
    f.Arc(0.6, 2.4, 5.2, 5.2, 0, -90);
    f.Line(3.2, 2.4, 0, 2.4);
    return f.Close();
}

// Back with its tab, then front. The corner arcs set the extents: 54.79 + 5.08 = 59.87 wide and
// 48.26 + 5.08 = 53.34 high.
std::pair<QPainterPath, QPainterPath> ClosedFolderUnit() {
    TFigure back;
    back.Line(0, 0, 0, 50.8);
    back.Arc(0, 48.26, 5.08, 5.08, 0, 180);
    back.Line(5.08, 50.8, 5.08, 10.16);
    back.Line(5.08, 10.16, 54.79, 10.16);
    back.Line(54.79, 10.16, 54.79, 5.08);
    back.Line(54.79, 5.08, 29.07, 5.08);
    back.Line(29.07, 5.08, 24.38, 0);
    TFigure front;
    front.Line(5.08, 10.16, 5.08, 50.8);
    front.Arc(0, 48.26, 5.08, 5.08, 0, 90);
    front.Line(2.54, 53.34, 57.33, 53.34);
    front.Arc(54.79, 48.26, 5.08, 5.08, 0, 90);
    front.Line(59.87, 50.8, 59.87, 10.16);
    return {back.Close(), front.Close()};
}

// The front leans to the right, which widens the figure to 80.49; the height stays 53.34.
std::pair<QPainterPath, QPainterPath> OpenFolderUnit() {
    TFigure back;
    back.Line(25.69, 15.78, 4.74, 52.07);
    back.Arc(0, 48.26, 5.08, 5.08, 30, 180);
    back.Line(0, 50.8, 0, 0);
    back.Line(0, 0, 24.38, 0);
    back.Line(24.38, 0, 29.07, 5.08);
    back.Line(29.07, 5.08, 54.79, 5.08);
    back.Line(54.79, 5.08, 54.79, 15.78);
    TFigure front;
    front.Line(25.69, 15.78, 80.49, 15.78);
    front.Line(80.49, 15.78, 59.53, 52.07);
    front.Arc(54.79, 48.26, 5.08, 5.08, 35, 90);
    front.Line(57.33, 53.34, 2.54, 53.34);
    front.Arc(0, 48.26, 5.08, 5.08, 35, 90);
    return {back.Close(), front.Close()};
}

double Scale(const QRectF& box, double unitW, double unitH) {
    // The smaller ratio keeps the proportions: a 10 by 10 unit in a 20 by 15 box is scaled by 1.5.
    return std::min(box.width() / unitW, box.height() / unitH);
}

// The content box of a node drawn at (x, y): inside its margins.
QRectF ContentBox(const TLayout& node, int32_t x, int32_t y) {
    // Relies on measured sizes, so the node has to be measured before it is drawn.
    const auto& m = *node.GetMargins();
    return QRectF(x + m.GetLeft(), y + m.GetTop(), node.GetWidth()->GetMeasured() - m.GetHorzSum(),
                  node.GetHeight()->GetMeasured() - m.GetVertSum());
}

QPainter* PainterOf(ILayoutCanvas* canvas) {
    auto* painterCanvas = dynamic_cast<TPainterCanvas*>(canvas);
    return painterCanvas ? &painterCanvas->Painter() : nullptr;
}

} // namespace

QPainterPath ArrowGlyphPath(const QRectF& box, bool expanded) {
    static const QPainterPath unit = ArrowUnit();
    const double s = Scale(box, 10, 10);
    // (u, v) -> (left + s u, top + s v); expanded (u, v) -> (left + width - s v, top + height - s u).
    const QTransform t = expanded
                             ? QTransform(0, -s, -s, 0, box.left() + box.width(), box.top() + box.height())
                             : QTransform(s, 0, 0, s, box.left(), box.top());
    // In a 10 by 10 box the arrow's tip (7, 10) stays at the bottom when collapsed and lands at
    // (0, 3), pointing left, when expanded. In an uneven box the first hugs the top left corner,
    // the second the bottom right.
    return t.map(unit);
}

std::pair<QPainterPath, QPainterPath> FolderGlyphPaths(const QRectF& box, bool open) {
    static const auto closedUnit = ClosedFolderUnit();
    static const auto openUnit = OpenFolderUnit();
    const double s = open ? Scale(box, 80.49, 53.34) : Scale(box, 59.87, 53.34);
    // One transform serves both paths, so front and back stay aligned. Spare room is left at the
    // right or the bottom, as nothing is centred.
    const QTransform t(s, 0, 0, s, box.left(), box.top());
    const auto& unit = open ? openUnit : closedUnit;
    return {t.map(unit.first), t.map(unit.second)};
}

void TExpandCollapseIconLayout::DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect&) {
    QPainter* painter = PainterOf(canvas);
    if (!painter) return;
    const QRectF box = ContentBox(*this, x, y);
    if (box.width() <= 0 || box.height() <= 0) return;
    const QPainter::RenderHints saved = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(ArrowGlyphPath(box, Expanded), QColor::fromRgba(IconColor));
    // setRenderHints() switches just the hints it is given, so all are turned off before the saved
    // ones are turned on again.
    painter->setRenderHints(painter->renderHints(), false);
    painter->setRenderHints(saved, true);
}

void TFolderIconLayout::DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect&) {
    QPainter* painter = PainterOf(canvas);
    if (!painter) return;
    const QRectF box = ContentBox(*this, x, y);
    if (box.width() <= 0 || box.height() <= 0) return;
    const auto [back, front] = FolderGlyphPaths(box, Open);
    const QRectF bounds = back.boundingRect();
    // Four colours per state, closed from 0 and open from 4: back top, back bottom, front top,
    // front bottom.
    const int first = Open ? 4 : 0;
    QLinearGradient backFill(bounds.topLeft(), bounds.bottomLeft());
    backFill.setColorAt(0, QColor::fromRgba(Colors.Values[first]));
    backFill.setColorAt(1, QColor::fromRgba(Colors.Values[first + 1]));
    // Both gradients span the height of the back. The closed front starts at 10.16 of 53.34, so
    // its top edge is already about 19% into its blend.
    QLinearGradient frontFill(bounds.topLeft(), bounds.bottomLeft());
    frontFill.setColorAt(0, QColor::fromRgba(Colors.Values[first + 2]));
    frontFill.setColorAt(1, QColor::fromRgba(Colors.Values[first + 3]));
    const QPainter::RenderHints saved = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The back goes first so that the front covers it where they overlap.
    painter->fillPath(back, backFill);
    painter->fillPath(front, frontFill);
    painter->setRenderHints(painter->renderHints(), false);
    painter->setRenderHints(saved, true);
}

} // namespace ui
