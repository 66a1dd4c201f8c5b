/*
 * Paints themed menu items and key-coloured bitmaps into in-memory images and compares pixels, and
 * checks the scheme's colour table, its conversions and the measured item sizes. PaintItem fills a
 * canvas with magenta, lets the drawing code work over the whole of it and returns the image, so a
 * missed area shows up as a wrong colour. Some menu tests call the drawing and measuring functions
 * directly, while others put a TThemedMenuStyle on a QMenu and grab its picture. Fonts, palette
 * and widgets need a running QApplication, which the tests take for granted.
 */
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionMenuItem>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// QColor::rgb sets the alpha to 255, so the result can be compared directly with pixels of an
// opaque image.
QRgb Rgb(TColor color) {
    return ToQColor(color).rgb();
}

// A new QImage holds undefined pixels, so it has to be filled. Magenta is not among the colours in
// the scheme table below, so an unpainted pixel cannot pass for a face or line pixel.
QImage Canvas(int w, int h, QColor fill = Qt::magenta) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

QImage PaintItem(const QString& caption, bool checked, const QImage* glyph, bool selected, int w = 140,
                 int h = 24) {
    QImage image = Canvas(w, h);
    QPainter painter(&image);
    DrawThemedMenuItem(TThemedMenuItem{caption, checked}, painter, QRect(0, 0, w, h), glyph, selected);
    return image;
}

// The leftmost column that holds a pixel other than the given colour, or -1.
int LeftmostOther(const QImage& image, QRgb colour) {
    // The columns form the outer loop, so the first hit is the leftmost one whatever its row.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != colour) return x;
    return -1;
}

} // namespace

TEST(Theme, ColourTableHoldsTheSchemeValues) {
    InitTheme();
    struct Row {
        const char* name;
        TColor value;
        int r, g, b;
    };
    const Row rows[] = {
        {"HotDown", ThemeHotDownColor, 136, 186, 213},
        {"Down", ThemeDownColor, 79, 162, 213},
        {"Hot", ThemeHotColor, 149, 201, 229},
        {"Face", ThemeFaceColor, 235, 236, 236},
        {"Line", ThemeLineColor, 217, 218, 218},
        {"ButtonFont", ThemeButtonFontColor, 51, 65, 87},
        {"HotFont", ThemeHotFontColor, 255, 255, 255},
        {"DownFont", ThemeDownFontColor, 255, 255, 255},
        {"Font", ThemeFontColor, 51, 65, 87},
        {"Navi", ThemeNaviColor, 79, 162, 213},
        {"NaviFont", ThemeNaviFontColor, 255, 255, 255},
        {"NaviHotFont", ThemeNaviHotFontColor, 255, 255, 255},
        {"NaviHot", ThemeNaviHotColor, 149, 201, 229},
        {"RollFont", ThemeRollFontColor, 51, 65, 87},
        {"PlanLine", ThemePlanLineColor, 51, 65, 87},
        {"Grid", ThemeGridColor, 235, 236, 236},
        {"GridSelectedFont", ThemeGridSelectedFontColor, 255, 255, 255},
        {"GridExpander", ThemeGridExpanderColor, 255, 255, 255},
        {"GridExpanderHot", ThemeGridExpanderHotColor, 149, 201, 229},
        {"GridGroup", ThemeGridGroupColor, 197, 198, 198},
        {"GridGroupHot", ThemeGridGroupHotColor, 217, 218, 218},
        {"Folder1", ThemeFolderColor1, 221, 199, 160},
        {"Folder2", ThemeFolderColor2, 182, 153, 109},
        {"Folder3", ThemeFolderColor3, 244, 234, 218},
        {"Folder4", ThemeFolderColor4, 227, 207, 180},
        {"Folder5", ThemeFolderColor5, 221, 199, 160},
        {"Folder6", ThemeFolderColor6, 182, 153, 109},
        {"Folder7", ThemeFolderColor7, 244, 234, 218},
        {"Folder8", ThemeFolderColor8, 227, 207, 180},
        {"ExpanderIcon", ThemeExpanderIconColor, 217, 218, 218},
    };
    for (const Row& row : rows) {
        // The checks in the loop share the same source lines for all rows, so the row's name is
        // what tells which colour failed.
        SCOPED_TRACE(row.name);
        // Red in the low byte, as the toolkit's colour type keeps it.
        EXPECT_EQ(row.value, static_cast<TColor>(row.r | row.g << 8 | row.b << 16));
        // The conversion swaps red and blue and makes the colour opaque. For Down, 79, 162, 213 is
        // 4F, A2, D5 in hex: the table holds 0x00D5A24F and the converted value is 0xFF4FA2D5.
        EXPECT_EQ(VclColorToGPColor(row.value),
                  0xFF000000u | static_cast<std::uint32_t>(row.r << 16 | row.g << 8 | row.b));
    }
    EXPECT_TRUE(ThemeFontName.empty());
    EXPECT_TRUE(ThemeButtonFontName.empty());
}

TEST(Theme, SystemColoursResolveThroughThePalette) {
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    // The expected value is read from the live palette instead of being a constant, so the check
    // holds under any desktop colour scheme.
    EXPECT_EQ(VclColorToGPColor(clBtnFace), 0xFF000000u | (face.rgb() & 0xFFFFFFu));
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    EXPECT_EQ(ColorToRGB(clHighlight), FromQColor(highlight));
}

TEST(Theme, EmptyFaceNameKeepsTheFontsFace) {
    QFont font(QStringLiteral("DejaVu Serif"), 9);
    const QString before = font.family();
    ApplyFontName(font, ThemeFontName);
    // QFont::family returns the requested family, not the one the system matched, so these checks
    // do not depend on which fonts are installed.
    EXPECT_EQ(font.family(), before);
    ApplyFontName(font, "DejaVu Sans");
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
}

TEST(ThemedMenu, SingleHyphenPaintsASeparatorLine) {
    for (bool selected : {false, true}) {
        // The item is passed as checked to show that a separator ignores that state. At a height
        // of 9 the line falls on row 9 / 2 = 4 and runs the full width; the other rows hold the
        // brush colour, which depends on the selection. The assertion stops at the first wrong
        // pixel, where an expectation could report up to 540 of them.
        const QImage image = PaintItem(QStringLiteral("-"), true, nullptr, selected, 60, 9);
        const QRgb brush = Rgb(selected ? ThemeHotDownColor : ThemeFaceColor);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), y == 4 ? Rgb(ThemeLineColor) : brush) << x << "," << y;
    }
}

TEST(ThemedMenu, DoubleHyphenPaintsText) {
    const QImage image = PaintItem(QStringLiteral("--"), false, nullptr, false);
    // Row 12 is where a separator line would lie in an item 24 pixels high.
    const int row = (0 + 24) / 2;
    bool textSeen = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            textSeen |= image.pixel(x, y) != Rgb(ThemeFaceColor);
    EXPECT_TRUE(textSeen);
    // Not a separator: the middle row is not one line across the item.
    EXPECT_NE(image.pixel(image.width() - 1, row), Rgb(ThemeLineColor));
}

TEST(ThemedMenu, AmpersandsAreRemovedFromThePaintedCaption) {
    // Both ampersands vanish here, unlike the usual mnemonic rule, where a doubled one stands for
    // a literal "&". Whole images are compared, so the text position must agree too.
    EXPECT_EQ(PaintItem(QStringLiteral("&&x"), false, nullptr, false),
              PaintItem(QStringLiteral("x"), false, nullptr, false));
    EXPECT_EQ(PaintItem(QStringLiteral("&File"), false, nullptr, true),
              PaintItem(QStringLiteral("File"), false, nullptr, true));
    // Shows that a different caption does change the picture; without it the equalities above
    // would also hold if no text were painted.
    EXPECT_NE(PaintItem(QStringLiteral("x"), false, nullptr, false),
              PaintItem(QStringLiteral("y"), false, nullptr, false));
}

TEST(ThemedMenu, GlyphOnlyForCheckedItems) {
    QImage glyph = Canvas(10, 10, QColor(255, 0, 0));
    for (int x = 0; x < 10; ++x)
        glyph.setPixel(x, 0, ToQColor(ThemeFaceColor).rgb()); // key-coloured row

    // Checked without a glyph: the text starts 8 pixels from the left.
    const QImage plain = PaintItem(QStringLiteral("Open"), true, nullptr, false);
    // The first letter may leave blank columns of its own, hence a lower bound and not an exact
    // column. An item without any text fails as well, because LeftmostOther then returns -1.
    EXPECT_GE(LeftmostOther(plain, Rgb(ThemeFaceColor)), 8);

    // Unchecked with a glyph: no glyph pixel anywhere, the text moved right by the glyph's width.
    const QImage unchecked = PaintItem(QStringLiteral("Open"), false, &glyph, false);
    for (int y = 0; y < unchecked.height(); ++y)
        for (int x = 0; x < unchecked.width(); ++x)
            ASSERT_NE(unchecked.pixel(x, y), qRgb(255, 0, 0));
    // The plain start of 8 plus the glyph's width of 10 gives 18, although the glyph itself is not
    // drawn.
    EXPECT_GE(LeftmostOther(unchecked, Rgb(ThemeFaceColor)), 18);

    // Checked with a glyph: drawn at (4, 3); its key-coloured row shows the face under it.
    const QImage checked = PaintItem(QStringLiteral("Open"), true, &glyph, false);
    // A 10 by 10 glyph at (4, 3) covers columns 4 to 13 and rows 3 to 12. So (4, 4) is in its
    // first red row, (13, 12) is its last pixel, and (3, 4) lies just left of it.
    EXPECT_EQ(checked.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(checked.pixel(13, 12), qRgb(255, 0, 0));
    EXPECT_EQ(checked.pixel(4, 3), Rgb(ThemeFaceColor));
    EXPECT_EQ(checked.pixel(3, 4), Rgb(ThemeFaceColor));
}

TEST(ThemedMenu, MeasuredItemIsTallerThanThePaintedText) {
    QFont font = QApplication::font();
    const QSize measured = MeasureThemedMenuItem(TThemedMenuItem{QStringLiteral("&Open"), false}, font);
    QFont painted = font;
    painted.setPointSize(10);
    // The bounds use two font sizes: the height must exceed that of 10-point text by more than 4
    // pixels, while the width must hold the caption at 12 points plus 4.
    EXPECT_GT(measured.height(), QFontMetrics(painted).height() + 4);
    // The caption is measured with its "&".
    EXPECT_GT(measured.width(),
              MeasureThemedMenuItem(TThemedMenuItem{QStringLiteral("Open"), false}, font).width());
    QFont twelve = font;
    twelve.setPointSize(12);
    EXPECT_GE(measured.width(), QFontMetrics(twelve).horizontalAdvance(QStringLiteral("&Open")) + 4);
}

TEST(ThemedMenu, StylePaintsMenusInTheTheme) {
    // QWidget::setStyle does not take ownership, so the test frees the style itself.
    auto* style = new TThemedMenuStyle;
    QMenu menu;
    menu.setStyle(style);
    menu.addAction(QStringLiteral("&Open"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Save"));
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.text = QStringLiteral("&Open\tCtrl+O");
    option.menuItemType = QStyleOptionMenuItem::Normal;
    // The expected size is that of the caption alone: neither the shortcut text after the tab nor
    // the passed contents size of 1 by 1 has a part in it.
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(1, 1), &menu),
              MeasureThemedMenuItem(TThemedMenuItem{QStringLiteral("&Open"), false}, menu.font()));
    // The menu is not shown; adjustSize gives it its final size and grab renders it off screen.
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    // The first item's face, away from its text.
    const QRect first = menu.actionGeometry(menu.actions().at(0));
    // The mask drops the alpha byte, so the comparison does not depend on the pixel format that
    // the grab produced.
    EXPECT_EQ(image.pixel(first.right() - 1, first.top() + 1) & 0xFFFFFFu, Rgb(ThemeFaceColor) & 0xFFFFFFu);
    delete style;
}

TEST(ThemedMenu, AMenuStandsOutFromAPanelOfTheFaceColourByItsFrame) {
    auto* style = new TThemedMenuStyle;
    QMenu menu;
    menu.setStyle(style);
    menu.addAction(QStringLiteral("File"));
    menu.addAction(QStringLiteral("Edit"));
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const QRgb frame = menu.palette().color(QPalette::Dark).rgb() & 0xFFFFFFu;
    // If the palette's Dark colour equalled the face colour, the edge checks below could not tell
    // a frame from an item, so the test stops here.
    ASSERT_NE(frame, Rgb(ThemeFaceColor) & 0xFFFFFFu);
    // The frame all round, the items inside it on the face colour.
    for (const QPoint& edge : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2),
                               QPoint(image.width() / 2, image.height() - 1), QPoint(0, image.height() / 2)})
        EXPECT_EQ(image.pixel(edge) & 0xFFFFFFu, frame) << edge.x() << "," << edge.y();
    const QRect first = menu.actionGeometry(menu.actions().at(0));
    // The items begin at least one pixel in, which leaves the outermost pixels to the frame.
    EXPECT_GE(first.left(), 1);
    EXPECT_GE(first.top(), 1);
    EXPECT_EQ(image.pixel(first.right() - 1, first.top() + 1) & 0xFFFFFFu, Rgb(ThemeFaceColor) & 0xFFFFFFu);
    delete style;
}

TEST(ThemedMenu, AnItemOpeningASubmenuShowsItsArrowAtTheRight) {
    auto* style = new TThemedMenuStyle;
    QMenu menu;
    menu.setStyle(style);
    // Both items carry the same caption, so a difference between them comes from the submenu and
    // not from the text.
    menu.addAction(QStringLiteral("Units"));
    QMenu* sub = menu.addMenu(QStringLiteral("Units"));
    // A style set on a widget is not passed on to its children, so the submenu needs it set
    // separately.
    sub->setStyle(style);
    sub->addAction(QStringLiteral("mm"));
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const QRgb face = Rgb(ThemeFaceColor) & 0xFFFFFFu;
    // Pixels off the face colour in the right quarter of each item: the caption stays left.
    auto marked = [&](const QRect& item) {
        // The last two columns are left out. An item with left 1 and width 100 has right 100, so
        // columns 75 to 98 are counted.
        int count = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.right() - item.width() / 4; x < item.right() - 1; ++x)
                count += (image.pixel(x, y) & 0xFFFFFFu) != face;
        return count;
    };
    const QRect plain = menu.actionGeometry(menu.actions().at(0));
    const QRect opening = menu.actionGeometry(menu.actions().at(1));
    EXPECT_EQ(marked(plain), 0);
    EXPECT_GT(marked(opening), 4);
    // The submenu is a child of the menu and would be freed with it; deleting it here removes it
    // before the style it uses.
    delete sub;
    delete style;
}

TEST(TransparentBitmap, KeyColourPixelsLeaveTheCanvasUnchanged) {
    QImage canvas = Canvas(8, 8, QColor(0, 0, 255));
    // RGB32 carries no alpha, so transparency can come from the key colour alone.
    QImage bitmap(4, 4, QImage::Format_RGB32);
    bitmap.fill(QColor(128, 128, 0)); // olive key colour
    bitmap.setPixel(1, 1, qRgb(255, 0, 0));
    bitmap.setPixel(2, 3, qRgb(0, 0, 0));
    {
        QPainter painter(&canvas);
        // Bitmap pixels shift by (3, 2): the red one at (1, 1) lands on (4, 3) and the black one
        // at (2, 3) on (5, 5). Black is drawn like other colours; only the olive pixels let the
        // blue show through.
        DrawTransparentBitmap(painter, 3, 2, clOlive, bitmap);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            QRgb expected = qRgb(0, 0, 255);
            if (x == 4 && y == 3) expected = qRgb(255, 0, 0);
            if (x == 5 && y == 5) expected = qRgb(0, 0, 0);
            ASSERT_EQ(canvas.pixel(x, y), expected) << x << "," << y;
        }
}
