#pragma once
// What layout trees draw on: filled and framed rectangles, texts and pictures. The walks of the
// layout nodes (Draw, DrawWithDrawer, DrawClipped) and the text and image nodes draw through it;
// the program's canvas paints with a QPainter (ui/PainterCanvas.h), tests record the calls.
#include <cstdint>
#include <memory>
#include <string>

class QFont;
class QFontMetricsF;
class QImage;
class QPaintDevice;

namespace ui {

class TLayout;
using ILayout = TLayout;

// An integer rectangle (left, top, width, height).
struct TLayoutRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    friend bool operator==(const TLayoutRect&, const TLayoutRect&) = default;
};

// A rectangle in floating point, as texts are laid out.
struct TLayoutRectF {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const TLayoutRectF&, const TLayoutRectF&) = default;
};

// Horizontal text alignment of a text node.
constexpr int32_t taNear = 0;
constexpr int32_t taCenter = 1;
constexpr int32_t taFar = 2;

// Trimming modes of a text node (what happens to a text longer than its box).
constexpr int32_t tmNone = 0;
constexpr int32_t tmCharacter = 1;
constexpr int32_t tmWord = 2;
constexpr int32_t tmEllipsisCharacter = 3;
constexpr int32_t tmEllipsisWord = 4;
constexpr int32_t tmEllipsisPath = 5;

// The font and format a text is laid out and drawn with. The font size is in points (96 dots per
// inch, as on screen); the face name is resolved by fontconfig to an installed family.
struct TTextStyle {
    std::string FontName;
    float FontSize = 8;
    int32_t Alignment = taNear;
    int32_t Trimming = tmEllipsisCharacter;
};

// The face of a text node that names none of its own.
inline constexpr const char* DefaultLayoutFontName = "MS Sans Serif";

// The font of a style: its face (DefaultLayoutFontName when the style names none), its size, the
// regular style.
QFont LayoutFont(const TTextStyle& style);

// A text laid out in a box: the lines that fit (joined by line breaks, the last one trimmed),
// their bounding size, and whether every character fitted.
struct TTextBlock {
    std::string Visible;
    double Width = 0;
    double Height = 0;
    bool AllFit = true;
    // The lines laid out already (a QTextLayout), so that the painter canvas draws them without
    // laying the text out again.
    std::shared_ptr<void> Prepared;
};

// Lays a text out in a box of the given size: words wrap onto further lines, a line counts when
// it lies wholly inside the box (the first line always), and a text with more lines than fit is
// cut after the last line that fits, with an ellipsis for the ellipsis trimmings. The metrics
// are those of device (a 96-dpi image when none).
TTextBlock LayoutTextBlock(const std::string& text, const TTextStyle& style, double width, double height,
                           QPaintDevice* device = nullptr);
// The same with the style's font and its metrics made already; device nil when the font is
// resolved for the device already.
TTextBlock LayoutTextBlock(const std::string& text, const TTextStyle& style, double width, double height,
                           const QFont& font, const QFontMetricsF& metrics, QPaintDevice* device);

class ILayoutCanvas {
public:
    virtual ~ILayoutCanvas() = default;
    // Fills the rectangle with a solid colour (32-bit ARGB).
    virtual void FillRect(const TLayoutRect& r, uint32_t color) = 0;
    // Outlines the rectangle with a pen one pixel wide: the lines run along x, x + w, y and y + h.
    virtual void FrameRect(const TLayoutRect& r, uint32_t color) = 0;
    // Draws laid-out text (TTextBlock::Visible) into the box, from its top, aligned by the style.
    virtual void DrawText(const std::string& text, const TTextStyle& style, const TLayoutRectF& box,
                          uint32_t color) = 0;
    // Draws a laid-out text block into the box (by default its Visible text through DrawText).
    virtual void DrawTextBlock(const TTextBlock& block, const TTextStyle& style, const TLayoutRectF& box,
                               uint32_t color) {
        DrawText(block.Visible, style, box, color);
    }
    // Draws the picture scaled into the rectangle.
    virtual void DrawImage(const QImage& image, const TLayoutRect& r) = 0;
    // Lays a text out for this canvas (LayoutTextBlock on its device).
    virtual TTextBlock LayoutText(const std::string& text, const TTextStyle& style, double width,
                                  double height) {
        return LayoutTextBlock(text, style, width, height);
    }
};

// The hook through which an item source paints the nodes of a template itself, by their tags:
// answers true when it has painted the node at (x, y).
class ILayoutDrawer {
public:
    virtual ~ILayoutDrawer() = default;
    virtual bool DrawItem(int32_t tag, ILayoutCanvas& canvas, const std::shared_ptr<ILayout>& node, int32_t x,
                          int32_t y, uint8_t state) = 0;
};

// Told of each node the clipped walk is about to draw; may still change its colours, transparency
// and frame.
class ILayoutDrawNotify {
public:
    virtual ~ILayoutDrawNotify() = default;
    virtual void BeforeDraw(const std::shared_ptr<ILayout>& node) = 0;
};

} // namespace ui
