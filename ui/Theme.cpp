/*
 * Holds the theme's colours and font names as plain globals and draws menus with them. A TColor
 * passes through ColorToRGB on its way to Qt, which turns a system colour index into a colour of
 * the current application palette. The menu style converts Qt's item option into a TThemedMenuItem
 * and uses that one form both to measure and to paint, so the two must agree on fonts, glyph width
 * and padding. The globals are read at each paint, so a changed value shows at the next repaint.
 */
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace ui {

// These initial values are repeated in InitTheme; a changed default has to be changed in both
// places, or a reset would bring back the old colour.
TColor ThemeHotDownColor = RGBColor(136, 186, 213);
TColor ThemeDownColor = RGBColor(79, 162, 213);
TColor ThemeHotColor = RGBColor(149, 201, 229);
TColor ThemeFaceColor = RGBColor(235, 236, 236);
TColor ThemeLineColor = RGBColor(217, 218, 218);
TColor ThemeButtonFontColor = RGBColor(51, 65, 87);
TColor ThemeHotFontColor = RGBColor(255, 255, 255);
TColor ThemeDownFontColor = RGBColor(255, 255, 255);
TColor ThemeFontColor = RGBColor(51, 65, 87);
TColor ThemeNaviColor = RGBColor(79, 162, 213);
TColor ThemeNaviFontColor = RGBColor(255, 255, 255);
TColor ThemeNaviHotFontColor = RGBColor(255, 255, 255);
TColor ThemeNaviHotColor = RGBColor(149, 201, 229);
TColor ThemeRollFontColor = RGBColor(51, 65, 87);
TColor ThemePlanLineColor = RGBColor(51, 65, 87);
TColor ThemeGridColor = RGBColor(235, 236, 236);
TColor ThemeGridSelectedFontColor = RGBColor(255, 255, 255);
TColor ThemeGridExpanderColor = RGBColor(255, 255, 255);
TColor ThemeGridExpanderHotColor = RGBColor(149, 201, 229);
TColor ThemeGridGroupColor = RGBColor(197, 198, 198);
TColor ThemeGridGroupHotColor = RGBColor(217, 218, 218);
TColor ThemeFolderColor1 = RGBColor(221, 199, 160);
TColor ThemeFolderColor2 = RGBColor(182, 153, 109);
TColor ThemeFolderColor3 = RGBColor(244, 234, 218);
TColor ThemeFolderColor4 = RGBColor(227, 207, 180);
TColor ThemeFolderColor5 = RGBColor(221, 199, 160);
TColor ThemeFolderColor6 = RGBColor(182, 153, 109);
TColor ThemeFolderColor7 = RGBColor(244, 234, 218);
TColor ThemeFolderColor8 = RGBColor(227, 207, 180);
TColor ThemeExpanderIconColor = RGBColor(217, 218, 218);

// While this is empty, ApplyFontName leaves the family of the font it is given as it is.
std::string ThemeFontName;
std::string ThemeButtonFontName;

// Puts the colours and font names back to their starting values. It only assigns the globals and
// asks no widget to repaint.
void InitTheme() {
    ThemeHotDownColor = RGBColor(136, 186, 213);
    ThemeDownColor = RGBColor(79, 162, 213);
    ThemeHotColor = RGBColor(149, 201, 229);
    ThemeFaceColor = RGBColor(235, 236, 236);
    ThemeLineColor = RGBColor(217, 218, 218);
    ThemeButtonFontColor = RGBColor(51, 65, 87);
    ThemeHotFontColor = RGBColor(255, 255, 255);
    ThemeDownFontColor = RGBColor(255, 255, 255);
    ThemeFontColor = RGBColor(51, 65, 87);
    ThemeNaviColor = RGBColor(79, 162, 213);
    ThemeNaviFontColor = RGBColor(255, 255, 255);
    ThemeNaviHotFontColor = RGBColor(255, 255, 255);
    ThemeNaviHotColor = RGBColor(149, 201, 229);
    ThemeRollFontColor = RGBColor(51, 65, 87);
    ThemePlanLineColor = RGBColor(51, 65, 87);
    ThemeGridColor = RGBColor(235, 236, 236);
    ThemeGridSelectedFontColor = RGBColor(255, 255, 255);
    ThemeGridExpanderColor = RGBColor(255, 255, 255);
    ThemeGridExpanderHotColor = RGBColor(149, 201, 229);
    ThemeGridGroupColor = RGBColor(197, 198, 198);
    ThemeGridGroupHotColor = RGBColor(217, 218, 218);
    ThemeFolderColor1 = RGBColor(221, 199, 160);
    ThemeFolderColor2 = RGBColor(182, 153, 109);
    ThemeFolderColor3 = RGBColor(244, 234, 218);
    ThemeFolderColor4 = RGBColor(227, 207, 180);
    ThemeFolderColor5 = RGBColor(221, 199, 160);
    ThemeFolderColor6 = RGBColor(182, 153, 109);
    ThemeFolderColor7 = RGBColor(244, 234, 218);
    ThemeFolderColor8 = RGBColor(227, 207, 180);
    ThemeExpanderIconColor = RGBColor(217, 218, 218);
    ThemeFontName.clear();
    ThemeButtonFontName.clear();
}

namespace {

// The palette role that stands for a Windows system colour index.
QColor SystemColor(unsigned index) {
    // Fetched on every call, so a palette change takes effect at the next conversion without any
    // cache to clear.
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 5: return palette.color(QPalette::Base);
    case 6: return palette.color(QPalette::Shadow); // window frame
    case 7: return palette.color(QPalette::Text);   // menu text
    case 8: return palette.color(QPalette::Text);
    case 9: return palette.color(QPalette::HighlightedText); // caption text
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 15: return palette.color(QPalette::Button);
    case 16: return palette.color(QPalette::Dark);
    case 17: return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: return palette.color(QPalette::ButtonText);
    case 20: return palette.color(QPalette::Light);
    case 21: return palette.color(QPalette::Shadow);
    case 22: return palette.color(QPalette::Midlight);
    case 23: return palette.color(QPalette::ToolTipText);
    // Taken from the disabled group, because the active group's Text role would look like normal
    // text.
    case 24: return palette.color(QPalette::ToolTipBase);
    case 4: return palette.color(QPalette::Window); // menu
    // An index without a case of its own gets the window colour instead of failing.
    default: return palette.color(QPalette::Window);
    }
}

// Used for both painting and width calculation, so the two see the same text: "&Open" becomes
// "Open".
QString WithoutAmpersands(const QString& caption) {
    QString text = caption;
    text.remove(QLatin1Char('&'));
    return text;
}

} // namespace

// The top byte tells the two kinds of colour apart. With clSystemColor there, the low byte is an
// index, so clSystemColor | 15 gives the palette's Button colour; with any other top byte the low
// three bytes are the colour itself and the top one is dropped.
TColor ColorToRGB(TColor color) {
    if ((color & 0xFF000000u) == clSystemColor) return FromQColor(SystemColor(color & 0xFFu));
    return color & 0x00FFFFFFu;
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

// Packs the colour as alpha, red, green, blue from the highest byte down, with alpha fixed at
// opaque: RGBColor(79, 162, 213) gives 0xFF4FA2D5.
std::uint32_t VclColorToGPColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return 0xFF000000u | static_cast<std::uint32_t>(ColorRed(rgb)) << 16 |
           static_cast<std::uint32_t>(ColorGreen(rgb)) << 8 | static_cast<std::uint32_t>(ColorBlue(rgb));
}

// The alpha of the QColor is lost, as only the three colour channels are passed on.
TColor FromQColor(const QColor& color) {
    return RGBColor(color.red(), color.green(), color.blue());
}

namespace {
QFont* mainFormFont = nullptr; // kept to the end: a font must not be destroyed after the application
} // namespace

// Keeps a copy of its own, so the caller's font may go away afterwards.
void SetMainFormFont(const QFont& font) {
    delete mainFormFont;
    mainFormFont = new QFont(font);
}

// Null until SetMainFormFont has been called. The pointer stays owned here and is valid only until
// the next SetMainFormFont, which deletes the font.
const QFont* MainFormFont() {
    return mainFormFont;
}

void ApplyFontName(QFont& font, const std::string& faceName) {
    if (!faceName.empty()) font.setFamily(QString::fromStdString(faceName));
}

// Paints background, caption and check glyph inside rect. The glyph may be null; selection changes
// only the background, not the caption colour. Both ways out restore the painter, so a new early
// return must do so too.
void DrawThemedMenuItem(const TThemedMenuItem& item, QPainter& canvas, const QRect& rect, const QImage* glyph,
                        bool selected) {
    canvas.save();
    QFont font = canvas.font();
    // The item is painted at 10 points whatever the size of the painter's font; sizeFromContents
    // repeats this size and face to compute the width.
    font.setPointSize(10);
    ApplyFontName(font, ThemeFontName);
    canvas.setFont(font);
    const QColor brush = ToQColor(selected ? ThemeHotDownColor : ThemeFaceColor);
    // A caption of exactly "-" marks a separator, the form MenuItemOf gives it.
    if (item.Caption == QLatin1String("-")) {
        canvas.fillRect(rect, brush);
        canvas.setPen(QPen(ToQColor(ThemeLineColor), 1));
        const int y = (rect.top() + rect.bottom() + 1) / 2; // the Windows bottom is one past the last row
        canvas.drawLine(rect.left(), y, rect.right(), y);
        canvas.restore();
        return;
    }
    const QString caption = WithoutAmpersands(item.Caption);
    // The glyph's width is reserved even when the item is unchecked, so checked and unchecked
    // captions start at the same x.
    const int g = glyph ? glyph->width() : 0;
    canvas.fillRect(rect, brush);
    canvas.setClipRect(rect, Qt::IntersectClip);
    canvas.setPen(ToQColor(ThemeFontColor));
    const QFontMetrics metrics(font);
    // drawText takes the baseline, so the ascent is added to put the top of the text 3 pixels
    // below the item's top. With a glyph 16 wide the caption starts at left + 24.
    canvas.drawText(QPoint(rect.left() + g + 8, rect.top() + 3 + metrics.ascent()), caption);
    // Pixels of the glyph in the face colour are left out, so the selected background shows
    // through them.
    if (item.Checked && glyph && !glyph->isNull())
        DrawTransparentBitmap(canvas, rect.left() + 4, rect.top() + 3, ThemeFaceColor, *glyph);
    canvas.restore();
}

// A separator is measured by its "-" caption and so gets the height of a text line plus 4.
QSize MeasureThemedMenuItem(const TThemedMenuItem& item, const QFont& font) {
    QFont measured = font;
    // Larger than the 10 points used for painting, and without the theme's face name;
    // sizeFromContents therefore checks the width against the painted font as well.
    measured.setPointSize(12);
    const QSize extent = QFontMetrics(measured).size(Qt::TextSingleLine, item.Caption);
    return QSize(extent.width() + 4, extent.height() + 4);
}

// The key must match a pixel's red, green and blue exactly. The bitmap's own alpha is not kept: a
// half-transparent pixel of another colour comes out opaque.
void DrawTransparentBitmap(QPainter& canvas, int x, int y, TColor transparentColor, const QImage& bitmap) {
    if (bitmap.isNull()) return;
    // The mask: every pixel of the key colour becomes fully transparent, every other pixel opaque.
    const QRgb key = ToQColor(transparentColor).rgb() & 0x00FFFFFFu;
    // The 32-bit format makes each pixel one QRgb, which the cast below relies on. If the image
    // already has this format the data may be shared, but the non-const scanLine detaches it, so
    // the caller's bitmap stays unchanged.
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < masked.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
        for (int column = 0; column < masked.width(); ++column)
            line[column] = (line[column] & 0x00FFFFFFu) == key ? 0u : (line[column] | 0xFF000000u);
    }
    canvas.save();
    // Set explicitly because the caller's painter may be in another mode, in which transparent
    // pixels could alter the background.
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.drawImage(QPoint(x, y), masked);
    canvas.restore();
}

// QProxyStyle takes ownership of base; with null it falls back to the default style.
TThemedMenuStyle::TThemedMenuStyle(QStyle* base) : QProxyStyle(base) {}

namespace {

// The side of the arrow square drawn at the right of an item that opens a submenu.
constexpr int SubmenuArrowSize = 9;

// Reduces Qt's option to what the painting code needs. Text such as "Open\tCtrl+O" yields the
// caption "Open", so the shortcut is neither drawn nor measured.
TThemedMenuItem MenuItemOf(const QStyleOptionMenuItem& option) {
    TThemedMenuItem item;
    if (option.menuItemType == QStyleOptionMenuItem::Separator)
        item.Caption = QStringLiteral("-");
    else
        item.Caption = option.text.section(QLatin1Char('\t'), 0, 0); // the shortcut text is not the caption
    item.Checked = option.checkType != QStyleOptionMenuItem::NotCheckable && option.checked;
    return item;
}

} // namespace

void TThemedMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_MenuItem) {
        // The cast gives null for an option of another type; the call then falls through to the
        // base style.
        if (const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            DrawThemedMenuItem(MenuItemOf(*menuItem), *painter, menuItem->rect,
                               glyph_.isNull() ? nullptr : &glyph_, (menuItem->state & State_Selected) != 0);
            if (menuItem->menuItemType == QStyleOptionMenuItem::SubMenu) {
                // The arrow that tells an item opening a submenu, as the system draws it beside
                // owner-drawn items, in the caption's colour.
                QStyleOption arrow(*menuItem);
                const int size = SubmenuArrowSize;
                // right() is the last column inside the rectangle. For an item at 0, 0 that is 200
                // wide and 22 high, the arrow starts at x = 199 - 9 - 4 = 186 and y = (22 - 9) / 2
                // = 6.
                arrow.rect = QRect(menuItem->rect.right() - size - 4,
                                   menuItem->rect.top() + (menuItem->rect.height() - size) / 2, size, size);
                // Base styles differ in which role they paint arrows with, so the three likely
                // ones are set alike.
                arrow.palette.setColor(QPalette::ButtonText, ToQColor(ThemeFontColor));
                arrow.palette.setColor(QPalette::WindowText, ToQColor(ThemeFontColor));
                arrow.palette.setColor(QPalette::Text, ToQColor(ThemeFontColor));
                // Without this a base style could pick its highlighted colour for the arrow, while
                // the caption keeps its colour when selected.
                arrow.state &= ~State_Selected;
                QProxyStyle::drawPrimitive(menuItem->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft
                                                                                  : PE_IndicatorArrowRight,
                                           &arrow, painter, widget);
            }
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TThemedMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    // The panel is filled and framed, the frame element only framed; neither reaches the base
    // style.
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
        if (element == PE_PanelMenu) painter->fillRect(option->rect, ToQColor(ThemeFaceColor));
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Dark), 1));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline covers one column and row more than the rectangle's size, so a 100
        // by 50 area is drawn as 99 by 49 to stay inside.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int TThemedMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    // Matches the one-pixel frame drawn in drawPrimitive; change the two together.
    if (metric == PM_MenuPanelWidth) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize TThemedMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    if (type == CT_MenuItem) {
        if (const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            const TThemedMenuItem item = MenuItemOf(*menuItem);
            // Replaces the size Qt passed in, which is used only when the call goes on to the base
            // style.
            QSize measured = MeasureThemedMenuItem(item, widget ? widget->font() : menuItem->font);
            if (item.Caption != QLatin1String("-")) {
                // The caption is drawn right of the glyph column: the item is at least that wide.
                QFont font = widget ? widget->font() : menuItem->font;
                font.setPointSize(10);
                ApplyFontName(font, ThemeFontName);
                const int glyph = glyph_.isNull() ? 0 : glyph_.width();
                // The same offsets as in DrawThemedMenuItem, plus 8 pixels on the right: a glyph
                // of 16 and a caption of 70 need 16 + 8 + 70 + 8 = 102.
                const int drawn =
                    glyph + 8 + QFontMetrics(font).horizontalAdvance(WithoutAmpersands(item.Caption)) + 8;
                measured.setWidth(std::max(measured.width(), drawn));
                // Added after the maximum, so the arrow gets room beyond the caption: 102 becomes
                // 102 + 9 + 8 = 119.
                if (menuItem->menuItemType == QStyleOptionMenuItem::SubMenu)
                    measured.setWidth(measured.width() + SubmenuArrowSize + 8);
            }
            return measured;
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

} // namespace ui
