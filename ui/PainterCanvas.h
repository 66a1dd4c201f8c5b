#pragma once
// The canvas of the program: paints layout trees and contour outlines with a QPainter.
#include "foundation/Canvas.h"
#include "ui/LayoutCanvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPoint>

#include <optional>

namespace ui {

class TPainterCanvas : public ILayoutCanvas, public foundation::ICanvas {
public:
    // Paints with the painter, which must stay active while the canvas is used.
    explicit TPainterCanvas(QPainter& painter);

    void FillRect(const TLayoutRect& r, uint32_t color) override;
    void FrameRect(const TLayoutRect& r, uint32_t color) override;
    void DrawText(const std::string& text, const TTextStyle& style, const TLayoutRectF& box,
                  uint32_t color) override;
    // Draws the block's prepared lines when it has them.
    void DrawTextBlock(const TTextBlock& block, const TTextStyle& style, const TLayoutRectF& box,
                       uint32_t color) override;
    void DrawImage(const QImage& image, const TLayoutRect& r) override;
    TTextBlock LayoutText(const std::string& text, const TTextStyle& style, double width,
                          double height) override;

    // The line pen (black by default, one pixel).
    void SetLineColor(uint32_t color) { lineColor_ = color; }
    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;

    QPainter& Painter() { return painter_; }

private:
    const QFont& FontOf(const TTextStyle& style);

    QPainter& painter_;
    QPoint pen_{0, 0};
    uint32_t lineColor_ = 0xFF000000;
    // The font of the last text (item templates draw many texts in one font).
    std::string fontName_;
    float fontSize_ = -1;
    QFont font_;
    std::optional<QFontMetricsF> metrics_;
};

} // namespace ui
