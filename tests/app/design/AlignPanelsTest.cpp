// The alignment panel's click rule, its highlights and command 23, and the turn of the orientation
// panel's picture for the eight orientations of a 300 x 600 tile.
#include "app/design/AlignPanels.h"

#include "app/shell/Registration.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace app;

// The word holds the horizontal alignment in its low byte and the vertical one in its high byte: 0
// is left or bottom, 1 centre, 2 right or top, 0xFF none. Button n stands for column n % 3 and row
// n / 3, counted from the bottom, so button 8 gives 0x0202.
TEST(AlignPanel, ClickRule) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t word;
        int n;
        std::uint16_t result;
    } cases[] = {
        {amFull, 0xFFFF, 4, 0x0101},       // centre
        {amFull, 0x0101, 4, 0xFFFF},       // the selected button again: no alignment either way
        {amFull, 0x0101, 0, 0x0000},       // left-bottom
        {amFull, 0x0002, 8, 0x0202},       // right-top
        {amFull, 0x01FF, 3, 0x0100},       // a half-set word: a button is never down
        {amHorizontal, 0x0101, 4, 0x01FF}, // Shift on the selected button: only the horizontal byte
        {amHorizontal, 0x0201, 5, 0x0202}, // the vertical byte stays
        {amHorizontal, 0xFFFF, 3, 0xFF00},
        {amVertical, 0x0101, 4, 0xFF01}, // Ctrl on the selected button: only the vertical byte
        {amVertical, 0x0002, 7, 0x0202},
    };
    // The mode is printed as an int because a std::uint8_t would be written to the message as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(AlignClickResult(c.mode, c.word, c.n), c.result)
            << int(c.mode) << " " << std::hex << c.word << " " << c.n;
}

// The helper gathers the numbers of the buttons, 0 to 8 in ascending order, for which a predicate
// holds, so one comparison covers the whole grid, including the buttons that must not match.
TEST(AlignPanel, VisibleDownAndHighlighted) {
    auto set = [](auto predicate) {
        std::vector<int> ns;
        for (int n = 0; n < 9; ++n)
            if (predicate(n)) ns.push_back(n);
        return ns;
    };
    using V = std::vector<int>;
    // A mode for one direction leaves a single line of three buttons: the middle row for
    // horizontal, the middle column for vertical.
    EXPECT_EQ(set([](int n) { return AlignButtonVisible(amHorizontal, n); }), (V{3, 4, 5}));
    EXPECT_EQ(set([](int n) { return AlignButtonVisible(amVertical, n); }), (V{1, 4, 7}));
    // Row 2 and column 1 give button 2 * 3 + 1 = 7.
    EXPECT_EQ(set([](int n) { return AlignButtonDown(amFull, 0x0201, n); }), (V{7}));
    // With one direction in play the other byte is ignored: column 2 in the middle row is button
    // 5, although the high byte says bottom.
    EXPECT_EQ(set([](int n) { return AlignButtonDown(amHorizontal, 0x0002, n); }), (V{5}));
    EXPECT_EQ(set([](int n) { return AlignButtonDown(amVertical, 0x0200, n); }), (V{7}));
    // Only a vertical alignment (top): the top row is highlighted; only a horizontal one (left):
    // the left column; 3 counts as none.
    EXPECT_EQ(set([](int n) { return AlignButtonHighlighted(amFull, 0x02FF, n); }), (V{6, 7, 8}));
    EXPECT_EQ(set([](int n) { return AlignButtonHighlighted(amFull, 0x0300, n); }), (V{0, 3, 6}));
    // No line is highlighted when both directions are unset, nor, in the next check, when both are
    // set and a single button is down instead.
    EXPECT_EQ(set([](int n) { return AlignButtonHighlighted(amFull, 0xFFFF, n); }), V{});
    EXPECT_EQ(set([](int n) { return AlignButtonHighlighted(amFull, 0x0101, n); }), V{});
    // Highlights belong to the full mode; the same word lit the top row there.
    EXPECT_EQ(set([](int n) { return AlignButtonHighlighted(amHorizontal, 0x02FF, n); }), V{});
    // The first flag wins when both are set.
    EXPECT_EQ(AlignModeOf(true, true), amHorizontal);
    EXPECT_EQ(AlignModeOf(false, true), amVertical);
    EXPECT_EQ(AlignModeOf(false, false), amFull);
}

// One command as the routine received it: its code and the alignment word it carried.
struct Sent {
    std::uint8_t Code;
    std::uint16_t Word;
};

TEST(AlignPanel, ButtonsFollowTheWordAndAClickSends23) {
    std::vector<Sent> sent;
    catalogue::SetModuleCommandRoutine([&](std::uint8_t code, foundation::TCommandParamsBase* params) {
        auto* align = dynamic_cast<foundation::TAlignParams*>(params);
        // Parameters of another type are recorded with word 0, so a wrong parameter class shows up
        // as a wrong word instead of a crash.
        sent.push_back({code, align ? align->Alignment : std::uint16_t(0)});
    });
    TMultiTileAlignPanel panel;
    EXPECT_EQ(panel.Button(7)->objectName(), "MTAP7");
    // The cells are 25 pixels square and y grows downwards, so row 0 lies at y = 50 and row 2 at y
    // = 0.
    EXPECT_EQ(panel.Button(0)->geometry(), QRect(0, 50, 25, 25)); // bottom row
    EXPECT_EQ(panel.Button(8)->geometry(), QRect(50, 0, 25, 25));
    // Column 2 and row 1 make button 1 * 3 + 2 = 5 the one that is down.
    panel.SetAlignWord(0x0102);
    EXPECT_TRUE(panel.Button(5)->Down());
    EXPECT_FALSE(panel.Button(4)->Down());

    // Button 5 is already down, so the click clears both bytes. The panel takes over the word it
    // sent, which releases the button.
    panel.ButtonClicked(5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmAlignTiles);
    EXPECT_EQ(sent[0].Word, 0xFFFF);
    EXPECT_EQ(panel.Button(5)->Down(), false);

    // The vertical mode keeps the middle column. Button 7 then sets just the high byte to 2 and
    // leaves the low byte at 0xFF, hence 0x02FF.
    panel.RefreshFor(false, true);
    EXPECT_FALSE(panel.Button(0)->isVisibleTo(&panel));
    EXPECT_TRUE(panel.Button(7)->isVisibleTo(&panel));
    panel.ButtonClicked(7);
    EXPECT_EQ(sent.back().Word, 0x02FF);
    // Back in full mode the word 0x02FF has a vertical part alone, so the top row, with button 6,
    // is highlighted and button 3 is not.
    panel.RefreshFor(false, false);
    EXPECT_EQ(panel.Button(6)->Highlight, 1);
    EXPECT_EQ(panel.Button(3)->Highlight, 0);
    // A highlighted button shows the latched face; the others none.
    const QImage highlighted = panel.Button(6)->grab().toImage();
    const QImage plain = panel.Button(3)->grab().toImage();
    EXPECT_EQ(QColor(highlighted.pixel(3, 3)), ui::ToQColor(panel.Button(6)->DownColor()));
    EXPECT_NE(QColor(plain.pixel(3, 3)), ui::ToQColor(panel.Button(3)->DownColor()));
    // The routine refers to the local vector, so it is taken out before that vector goes.
    catalogue::SetModuleCommandRoutine(nullptr);
}

TEST(OrientationPanel, PictureAngleAndScaleOfA300x600Tile) {
    app::RegisterAllClasses();
    foundation::TOwned<catalogue::TTileLib> lib(
        foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    foundation::TOwned<catalogue::TTileInfo> tile(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    tile->TileName = "Stone";
    tile->Width = 300;
    tile->Height = 600;
    catalogue::TTilePattern* pattern = nullptr;
    // AddTile hands the set's entry back through pattern, which the loop below dereferences; the
    // test stops here if the tile was not added.
    ASSERT_TRUE(lib->AddTile(tile.get(), pattern));
    const double diagonal = std::atan2(0.6, 0.3) * 180 / std::numbers::pi; // 63.43 degrees
    // Even orientations are quarter turns. Odd ones lie between them at the tile's diagonal:
    // 63.43, 116.57, 243.43 and 296.57 degrees.
    const double degrees[8] = {0,   diagonal,       90,  90 + (90 - diagonal),
                               180, 180 + diagonal, 270, 270 + (90 - diagonal)};
    for (int k = 0; k < 8; ++k) {
        const double d = OrientationImageAngle(*pattern, k);
        EXPECT_NEAR(d * 180 / std::numbers::pi, degrees[k], 1e-9) << k;
        // The scale is the larger of |cos| and |sin|: 1 for a quarter turn, and 0.6 / 0.6708 =
        // 0.894 for each diagonal of this tile.
        const double expected = std::max(std::abs(std::cos(d)), std::abs(std::sin(d)));
        EXPECT_NEAR(OrientationImageScale(d), expected, 1e-12);
        EXPECT_NEAR(OrientationImageScale(d), k % 2 == 0 ? 1.0 : 0.6 / std::hypot(0.3, 0.6), 1e-12) << k;
    }
    // Without a picture the bitmap is white.
    QImage bitmap(40, 40, QImage::Format_RGB32);
    // Black beforehand, so a white pixel can only come from the drawing.
    bitmap.fill(Qt::black);
    DrawOrientationImage(bitmap, pattern, 2);
    EXPECT_EQ(bitmap.pixel(20, 20), 0xFFFFFFFFu);
}

} // namespace

namespace {

// A 300 x 600 tile whose picture is red above and blue below, in a tile set.
struct PictureTile {
    PictureTile() {
        app::RegisterAllClasses();
        lib.reset(foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        // A temporary description that goes when the constructor ends; the tests work with the
        // set's own entry in pattern.
        foundation::TOwned<catalogue::TTileInfo> tile(
            foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Stone";
        tile->Width = 300;
        tile->Height = 600;
        QImage picture(30, 60, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The upper 30 of the 60 rows turn red, which gives the picture a recognisable top in
        // every orientation.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                picture.setPixel(x, y, qRgb(255, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The image is kept as an encoded PNG file, not as raw pixels, so drawing it also passes
        // through decoding.
        tile->Images->Add()->GetStream()->Assign(std::vector<std::uint8_t>(png.begin(), png.end()));
        EXPECT_TRUE(lib->AddTile(tile.get(), pattern));
    }
    foundation::TOwned<catalogue::TTileLib> lib;
    // The entry lives in lib and must not be used once lib is reset.
    catalogue::TTilePattern* pattern = nullptr;
};

// Snaps a nearly pure red, blue or white to the exact value, so smoothing in the scaled or turned
// picture does not upset the comparisons: (230, 20, 10) counts as red. A mixed colour comes back
// as it is and equals none of the three.
QRgb Colour(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return qRgb(255, 0, 0);
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60) return qRgb(0, 0, 255);
    if (c.red() > 240 && c.green() > 240 && c.blue() > 240) return qRgb(255, 255, 255);
    return c.rgb();
}

TEST(OrientationPanel, ThePictureTurnsClockwiseWithTheOrientation) {
    PictureTile t;
    QImage bitmap(100, 100, QImage::Format_RGB888);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    // The picture is twice as high as wide, so upright it fills the height and leaves white strips
    // at the sides, where x = 10 lies.
    DrawOrientationImage(bitmap, t.pattern, 0);
    EXPECT_EQ(Colour(bitmap, 50, 10), red);
    EXPECT_EQ(Colour(bitmap, 50, 90), blue);
    EXPECT_EQ(Colour(bitmap, 10, 50), white);
    DrawOrientationImage(bitmap, t.pattern, 2); // a quarter turn clockwise: the top goes right
    EXPECT_EQ(Colour(bitmap, 90, 50), red);
    EXPECT_EQ(Colour(bitmap, 10, 50), blue);
    EXPECT_EQ(Colour(bitmap, 50, 10), white);
    // A half turn swaps the two colours of orientation 0.
    DrawOrientationImage(bitmap, t.pattern, 4);
    EXPECT_EQ(Colour(bitmap, 50, 90), red);
    EXPECT_EQ(Colour(bitmap, 50, 10), blue);
    DrawOrientationImage(bitmap, t.pattern, 1); // diagonal, shrunk to stay inside
    EXPECT_EQ(Colour(bitmap, 1, 1), white);
    EXPECT_EQ(Colour(bitmap, 98, 98), white);
    EXPECT_NE(Colour(bitmap, 50, 50), white);
}

TEST(OrientationPanel, AsksForTheCurrentTileAndFollowsItsButtons) {
    PictureTile t;
    std::vector<std::uint8_t> codes;
    catalogue::SetModuleCommandRoutine([&](std::uint8_t code, foundation::TCommandParamsBase* params) {
        codes.push_back(code);
        // The answer travels back in the parameter object itself: the panel gets its tile from
        // what is written here.
        if (auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params); current && code == 48)
            current->Tile = t.pattern;
    });
    TTileOrientationPanel panel;
    EXPECT_EQ(panel.Button(3)->objectName(), "Orient3");
    panel.show();
    // Lets the events of showing the panel run before the recorded commands are examined.
    QApplication::processEvents();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], foundation::cmGetCurrentTile);
    EXPECT_EQ(panel.Tile(), t.pattern);
    EXPECT_EQ(panel.Button(0)->Selected, 1);
    // The image shows the tile; orientation buttons choose.
    EXPECT_EQ(panel.Bitmap().size(), QSize(55, 53));
    // The handler is called directly, without a mouse event. Choosing one orientation also takes
    // the selection from the former one.
    panel.Button(2)->OnClick();
    EXPECT_EQ(panel.Orientation(), 2);
    EXPECT_EQ(panel.Button(2)->Selected, 1);
    EXPECT_EQ(panel.Button(0)->Selected, 0);
    // Bit k of the mask allows orientation k: 0x55 is binary 01010101, with bits 0, 2, 4 and 6
    // set.
    panel.SetAllowed(0x55); // even orientations only
    EXPECT_FALSE(panel.Button(1)->isVisibleTo(&panel));
    EXPECT_TRUE(panel.Button(2)->isVisibleTo(&panel));
    // The tile goes: the panel forgets it and shows white.
    t.lib.reset();
    EXPECT_EQ(panel.Tile(), nullptr);
    // (27, 26) is the centre of the 55 x 53 bitmap, where the tile would show if it were still
    // drawn.
    EXPECT_EQ(panel.Bitmap().pixel(27, 26), qRgb(255, 255, 255));
    catalogue::SetModuleCommandRoutine(nullptr);
}

// The orientation buttons' glyphs stand on magenta, their transparent colour: none of it shows.
TEST(OrientationPanel, TheArrowsShowNoMagenta) {
    app::RegisterAllClasses();
    TTileOrientationPanel panel;
    panel.show();
    QApplication::processEvents();
    for (int n = 0; n < 8; ++n) {
        TImagedFlatButton* button = panel.Button(n);
        ASSERT_FALSE(button->GlyphStrip.isNull()) << n;
        const QImage shot = button->grab().toImage();
        int magenta = 0, other = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                (shot.pixel(x, y) == qRgb(255, 0, 255) ? magenta : other)++;
        // The second count guards the first: an empty grab would also contain no magenta.
        EXPECT_EQ(magenta, 0) << n;
        EXPECT_GT(other, 0) << n;
    }
}

TEST(ViewPanel, PresetsAndTheCentreToggle) {
    std::vector<int> views;
    catalogue::SetModuleCommandRoutine([&](std::uint8_t code, foundation::TCommandParamsBase* params) {
        // Other commands the panel may send are left out, so the list holds view changes alone.
        if (auto* view = dynamic_cast<foundation::TSetViewParams*>(params);
            view && code == foundation::cmSetView)
            views.push_back(view->View);
    });
    TSceneViewPanel panel;
    EXPECT_EQ(panel.Button(4)->objectName(), "View4");
    // Button 0 sits in the middle cell of the grid, not in a corner as on the alignment panel.
    EXPECT_EQ(panel.Button(0)->geometry(), QRect(25, 25, 25, 25));
    QTest::mouseClick(panel.Button(0), Qt::LeftButton);
    QTest::mouseClick(panel.Button(0), Qt::LeftButton);
    QTest::mouseClick(panel.Button(2), Qt::LeftButton);
    // The second click on button 0 finds it chosen already and sends -1; button 2 then sends its
    // own number.
    EXPECT_EQ(views, (std::vector<int>{0, -1, 2}));
    EXPECT_TRUE(panel.Button(2)->Down());
    catalogue::SetModuleCommandRoutine(nullptr);
}

} // namespace
