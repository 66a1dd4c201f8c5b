/*
 * Draws layout rectangles, texts, images and pen lines through the QPainter it is given. Text
 * drawing and measuring share FontOf, which keeps the last font together with its metrics, so that
 * laying out and painting use the same resolved font. MoveTo and LineTo keep a pen position
 * between calls, from which the next line starts.
 */
#include "ui/PainterCanvas.h"

#include <QImage>
#include <QString>
#include <QTextLayout>

namespace ui {

namespace {

QColor ArgbToQColor(uint32_t argb) {
    return QColor::fromRgba(argb);
}

Qt::Alignment HorizontalAlignment(int32_t alignment) {
    switch (alignment) {
    case taCenter: return Qt::AlignHCenter;
    case taFar: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

} // namespace

TPainterCanvas::TPainterCanvas(QPainter& painter) : painter_(painter) {}

void TPainterCanvas::FillRect(const TLayoutRect& r, uint32_t color) {
    painter_.fillRect(QRect(r.x, r.y, r.w, r.h), ArgbToQColor(color));
}

void TPainterCanvas::FrameRect(const TLayoutRect& r, uint32_t color) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(QPen(ArgbToQColor(color), 1.0));
    painter_.setBrush(Qt::NoBrush);
    // Qt draws this outline with a one-pixel pen on w + 1 by h + 1 pixels: a rectangle of 10 by 5
    // covers 11 by 6.
    painter_.drawRect(QRect(r.x, r.y, r.w, r.h));
    painter_.restore();
}

const QFont& TPainterCanvas::FontOf(const TTextStyle& style) {
    if (style.FontName != fontName_ || style.FontSize != fontSize_) {
        fontName_ = style.FontName;
        fontSize_ = style.FontSize;
        // Resolved for the device once: a layout made with a device would resolve it every time.
        font_ = QFont(LayoutFont(style), painter_.device());
        metrics_.emplace(font_);
    }
    return font_;
}

void TPainterCanvas::DrawText(const std::string& text, const TTextStyle& style, const TLayoutRectF& box,
                              uint32_t color) {
    if (text.empty()) return;
    const QFont& font = FontOf(style);
    if (painter_.font() != font) painter_.setFont(font);
    painter_.setPen(ArgbToQColor(color));
    painter_.drawText(QRectF(box.x, box.y, box.w, box.h),
                      int(HorizontalAlignment(style.Alignment) | Qt::AlignTop), QString::fromStdString(text));
}

void TPainterCanvas::DrawTextBlock(const TTextBlock& block, const TTextStyle& style, const TLayoutRectF& box,
                                   uint32_t color) {
    // A block without prepared lines is drawn as plain text; a prepared one must hold a
    // QTextLayout, as the cast below is unchecked.
    if (!block.Prepared) {
        DrawText(block.Visible, style, box, color);
        return;
    }
    painter_.setPen(ArgbToQColor(color));
    static_cast<QTextLayout*>(block.Prepared.get())->draw(&painter_, QPointF(box.x, box.y));
}

void TPainterCanvas::DrawImage(const QImage& image, const TLayoutRect& r) {
    painter_.drawImage(QRect(r.x, r.y, r.w, r.h), image);
}

TTextBlock TPainterCanvas::LayoutText(const std::string& text, const TTextStyle& style, double width,
                                      double height) {
    // FontOf has to run first, since it fills metrics_, which is empty until then.
    const QFont& font = FontOf(style);
    return LayoutTextBlock(text, style, width, height, font, *metrics_, nullptr);
}

void TPainterCanvas::MoveTo(int32_t x, int32_t y) {
    pen_ = QPoint(x, y);
}

void TPainterCanvas::LineTo(int32_t x, int32_t y) {
    painter_.save();
    painter_.setPen(QPen(ArgbToQColor(lineColor_), 1.0));
    painter_.drawLine(pen_, QPoint(x, y));
    painter_.restore();
    // The end becomes the next start, so calls of LineTo in a row draw a connected outline.
    pen_ = QPoint(x, y);
}

} // namespace ui
