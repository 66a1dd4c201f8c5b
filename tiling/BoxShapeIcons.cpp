// The shape chooser's class functions: each shape's outline icon and its caption.
#include "foundation/UIText.h"
#include "tiling/BoxShape.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

#include <algorithm>

namespace tiling {

namespace {

// Selects the point list in DrawOutline; the three shape classes pass their own kind.
enum class TIconKind { Rectangle, LShape, Skew };

// The outline about the centre c with the half size e = min(width, height) / 3 (integer division),
// a pen of width 1.0 in the theme's dark line colour.
void DrawOutline(QPainter* painter, double left, double top, double width, double height, TIconKind kind) {
    if (!painter) return;
    // The cast drops the fraction before the division drops the remainder: a 32 x 20 rectangle
    // gives 20 / 3 = 6. Below 3 pixels e is 0 and the points fall together at the centre.
    const int e = static_cast<int>(std::min(width, height)) / 3;
    const double cx = left + width / 2, cy = top + height / 2;
    // Paired with the restore at the end, so the caller's pen and brush survive the icon.
    painter->save();
    QPen pen(ui::ToQColor(ui::ThemePlanLineColor));
    pen.setWidthF(1.0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPolygonF outline;
    switch (kind) {
    case TIconKind::Rectangle:
        outline << QPointF(cx - e, cy - e) << QPointF(cx + e, cy - e) << QPointF(cx + e, cy + e)
                << QPointF(cx - e, cy + e);
        break;
    case TIconKind::LShape:
        // Starts at the lower left, as y grows downwards on the painter, and leaves out the lower
        // right quarter. With e = 6 about (16, 10) the notch runs (22, 10), (16, 10), (16, 16).
        outline << QPointF(cx - e, cy + e) << QPointF(cx - e, cy - e) << QPointF(cx + e, cy - e)
                << QPointF(cx + e, cy) << QPointF(cx, cy) << QPointF(cx, cy + e);
        break;
    case TIconKind::Skew:
        // The same points as the L without the inner one at the centre, so the polygon cuts
        // straight from the right side to the bottom.
        outline << QPointF(cx - e, cy + e) << QPointF(cx - e, cy - e) << QPointF(cx + e, cy - e)
                << QPointF(cx + e, cy) << QPointF(cx, cy + e);
        break;
    }
    painter->drawPolygon(outline);
    painter->restore();
}

// The canvas form: the rectangle's left, top, right and bottom in whole pixels.
void DrawOnCanvas(QPainter* canvas, const QRect& rect, TIconKind kind) {
    // Width and height are passed because QRect::right() is left + width - 1, which would make the
    // icon area one pixel short.
    DrawOutline(canvas, rect.left(), rect.top(), rect.width(), rect.height(), kind);
}

// Keeps the fractions of the rectangle, so the centre may lie between pixels while the half size
// stays whole.
void DrawOnGraphics(QPainter* graphics, const QRectF& rect, TIconKind kind) {
    DrawOutline(graphics, rect.left(), rect.top(), rect.width(), rect.height(), kind);
}

} // namespace

void TRectBoxShape::DrawIcon(QPainter* canvas, const QRect& rect) {
    DrawOnCanvas(canvas, rect, TIconKind::Rectangle);
}
void TRectBoxShape::DrawIconGP(QPainter* graphics, const QRectF& rect) {
    DrawOnGraphics(graphics, rect, TIconKind::Rectangle);
}
std::string TRectBoxShape::Caption() {
    // The text is looked up at each call; nothing is kept here between calls.
    return std::string(foundation::UIText(450));
}

void TGBoxShape::DrawIcon(QPainter* canvas, const QRect& rect) {
    DrawOnCanvas(canvas, rect, TIconKind::LShape);
}
void TGBoxShape::DrawIconGP(QPainter* graphics, const QRectF& rect) {
    DrawOnGraphics(graphics, rect, TIconKind::LShape);
}
std::string TGBoxShape::Caption() {
    return std::string(foundation::UIText(451));
}

void TSkewBoxShape::DrawIcon(QPainter* canvas, const QRect& rect) {
    DrawOnCanvas(canvas, rect, TIconKind::Skew);
}
void TSkewBoxShape::DrawIconGP(QPainter* graphics, const QRectF& rect) {
    DrawOnGraphics(graphics, rect, TIconKind::Skew);
}
std::string TSkewBoxShape::Caption() {
    return std::string(foundation::UIText(452));
}

} // namespace tiling
