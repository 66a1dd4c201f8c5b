#pragma once
// The program's light blue-grey colour scheme: named process-wide colours, the conversion of a
// toolkit colour into an opaque ARGB colour, the painting and measuring of themed menu items and a
// routine that draws a bitmap with one transparent colour.
//
// Colours are toolkit colours (`TColor`) in the Windows COLORREF order: red in the low byte, then
// green, then blue. A value with the top byte 0xFF names a system colour (`clBtnFace` and the others)
// that `ColorToRGB` resolves through the application palette.
#include <QImage>
#include <QProxyStyle>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

class QFont;
class QPainter;

namespace ui {

using TColor = std::uint32_t;

constexpr TColor RGBColor(int r, int g, int b) {
    return static_cast<TColor>(r & 0xFF) | static_cast<TColor>(g & 0xFF) << 8 |
           static_cast<TColor>(b & 0xFF) << 16;
}
constexpr int ColorRed(TColor c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int ColorGreen(TColor c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
constexpr int ColorBlue(TColor c) {
    return static_cast<int>(c >> 16 & 0xFF);
}

// System colours: 0xFF000000 + the Windows system colour index.
constexpr TColor clSystemColor = 0xFF000000u;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
// Plain colours the buttons use.
constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clOlive = RGBColor(128, 128, 0);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clFuchsia = RGBColor(255, 0, 255);

// A toolkit colour as RGB (system colours resolved through the application palette).
TColor ColorToRGB(TColor color);
// A toolkit colour as an opaque QColor / as a 32-bit ARGB value with alpha 255.
QColor ToQColor(TColor color);
std::uint32_t VclColorToGPColor(TColor color);
// An opaque QColor back in the toolkit's order.
TColor FromQColor(const QColor& color);

// The theme's colours, filled by `InitTheme` (they hold the same values from the start, so a colour
// read before the call is already right).
extern TColor ThemeHotDownColor;
extern TColor ThemeDownColor;
extern TColor ThemeHotColor;
extern TColor ThemeFaceColor;
extern TColor ThemeLineColor;
extern TColor ThemeButtonFontColor;
extern TColor ThemeHotFontColor;
extern TColor ThemeDownFontColor;
extern TColor ThemeFontColor;
extern TColor ThemeNaviColor;
extern TColor ThemeNaviFontColor;
extern TColor ThemeNaviHotFontColor;
extern TColor ThemeNaviHotColor;
extern TColor ThemeRollFontColor;
extern TColor ThemePlanLineColor;
extern TColor ThemeGridColor;
extern TColor ThemeGridSelectedFontColor;
extern TColor ThemeGridExpanderColor;
extern TColor ThemeGridExpanderHotColor;
extern TColor ThemeGridGroupColor;
extern TColor ThemeGridGroupHotColor;
extern TColor ThemeFolderColor1;
extern TColor ThemeFolderColor2;
extern TColor ThemeFolderColor3;
extern TColor ThemeFolderColor4;
extern TColor ThemeFolderColor5;
extern TColor ThemeFolderColor6;
extern TColor ThemeFolderColor7;
extern TColor ThemeFolderColor8;
extern TColor ThemeExpanderIconColor;

// The face names of texts and of the module switch buttons. Both are empty: giving a font an empty
// face keeps its own face (see `ApplyFontName`).
extern std::string ThemeFontName;
extern std::string ThemeButtonFontName;

// Sets the theme's table (once, before the first window is made).
void InitTheme();

// The font of the main window, given to new group boxes and number boxes once the shell sets it
// (null before).
void SetMainFormFont(const QFont& font);
const QFont* MainFormFont();

// Gives a font a face name; an empty name leaves the font's face unchanged.
void ApplyFontName(QFont& font, const std::string& faceName);

// One themed menu item: its caption ("-" is a separator) and whether it is checked.
struct TThemedMenuItem {
    QString Caption;
    bool Checked = false;
};

// Paints one menu item into the rectangle: the theme face (or the hot-down fill when selected), the
// caption without its "&" marks 8 pixels right of the glyph, and for a checked item the glyph at
// (left + 4, top + 3) with the theme face as its transparent colour. A separator is one line across
// the middle. `glyph` may be null.
void DrawThemedMenuItem(const TThemedMenuItem& item, QPainter& canvas, const QRect& rect, const QImage* glyph,
                        bool selected);
// The size of one item: the extent of the caption ("&" included) in a 12-point font, plus 4 each way.
QSize MeasureThemedMenuItem(const TThemedMenuItem& item, const QFont& font);

// Draws the bitmap with its top-left corner at (x, y); its pixels of the transparent colour leave the
// canvas unchanged.
void DrawTransparentBitmap(QPainter& canvas, int x, int y, TColor transparentColor, const QImage& bitmap);

// The style through which menus paint their items with the two routines above. The glyph (optional)
// marks checked items. The menu itself is a panel of the face colour in a one-pixel frame of the
// system's shadow colour, so that it stands out from the panels of the same colour beneath it.
class TThemedMenuStyle : public QProxyStyle {
public:
    explicit TThemedMenuStyle(QStyle* base = nullptr);
    void SetGlyph(const QImage& glyph) { glyph_ = glyph; }
    const QImage& Glyph() const { return glyph_; }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    QImage glyph_;
};

} // namespace ui
