// The pattern library and the pattern preview: the twelve built-in patterns in their order with
// their codes, first boxes and turns; the registered pattern classes; which sources may share a
// row system; and the preview drawn into a picture and edited by drops and right clicks, its
// pixels read back.
#include "PatternsTestSupport.h"

#include "foundation/ClassRegistry.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// Full width and height of a box before its turn; the test halves them, since each box is centred
// on its origin.
struct TSize {
    double W, H;
};
// One strip size serves all borders of x16, because the box is given before the turn: sub-tiles 1
// and 4 both expect 0.2 x 0.4, with codes 6 and 0.
constexpr TSize sq2{0.2, 0.2}, sq4{0.4, 0.4}, strip{0.2, 0.4};

// One expected row per built-in pattern. Size is a function of the index, so large patterns can
// state a rule instead of a list of boxes.
struct TLibraryEntry {
    const char* ClassName;
    const char* Code;
    // The turn of each sub-tile, counted in eighths of a full turn, so 2 is a quarter. A positive
    // code turns towards negative z: code 3 gives -3/4 pi. The length of the list is also the
    // expected number of sub-tiles.
    std::vector<int> Codes;
    // The first box of sub-tile i (width x height, centred on its origin).
    std::function<TSize(int)> Size;
};

bool In(int i, std::initializer_list<int> set) {
    for (int k : set)
        if (k == i) return true;
    return false;
}

// The order of the rows is part of the expectation: row k is compared with library pattern k. The
// table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<TLibraryEntry>& Library() {
    static const std::vector<TLibraryEntry> entries = {
        {"TX2Pattern",
         "x2",
         {2, 0},
         [](int) {
             return TSize{0.4, 0.1};
         }},
        {"TX4Pattern", "x4", {0, 6, 2, 4}, [](int) { return sq4; }},
        {"TX16Pattern",
         "x16",
         {6, 6, 6, 4, 0, 6, 4, 4, 0, 0, 2, 4, 0, 2, 2, 2},
         [](int i) {
             // Read the indices as a grid of four per row: 0, 3, 12, 15 are the corners, 5, 6, 9,
             // 10 the centre, and the remaining eight are border strips. Sub-tile 7, in row 1 and
             // column 3, is thus a strip.
             return In(i, {0, 3, 12, 15}) ? sq2 : In(i, {5, 6, 9, 10}) ? sq4 : strip;
         }},
        {"TX16bPattern",
         "x16b",
         {0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 2, 0, 2, 0},
         [](int i) {
             // In a grid of four per row, large squares sit where row and column are both even,
             // small ones where both are odd, and strips elsewhere. Sub-tile 6, in row 1 and
             // column 2, is a strip.
             return In(i, {0, 2, 8, 10}) ? sq4 : In(i, {5, 7, 13, 15}) ? sq2 : strip;
         }},
        {"TX12aPattern",
         "x12a",
         {0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0},
         [](int i) {
             // The last case is left to sub-tiles 5 and 6, the two large pieces; the sets before
             // it name the other ten.
             return In(i, {0, 3, 8, 11})   ? sq2
                    : In(i, {1, 2, 9, 10}) ? TSize{0.4, 0.2}
                    : In(i, {4, 7})        ? TSize{0.8, 0.2}
                                           : TSize{0.4, 0.8};
         }},
        {"TX8bPattern",
         "x8b",
         {4, 0, 6, 0, 0, 2, 4, 0},
         [](int i) {
             return In(i, {3, 4}) ? TSize{0.6, 0.8} : TSize{0.8, 0.2};
         }},
        {"TX6aPattern", "x6a", {6, 0, 2, 4, 1, 1}, [](int i) { return i < 4 ? sq4 : sq2; }},
        {"TX8aPattern", "x8a", {0, 0, 0, 0, 1, 1, 1, 1}, [](int i) { return i < 4 ? sq4 : sq2; }},
        {"TX36Pattern",
         "x36",
         {2, 2, 2, 2, 2, 0, 4, 2, 2, 2, 0, 0, 4, 4, 2, 0, 0, 0,
          4, 4, 4, 6, 0, 0, 4, 4, 6, 6, 6, 0, 4, 6, 6, 6, 6, 6},
         [](int i) {
             // Column and row in a grid of six per row. Sub-tile 6 gives c 0, r 1 and is a strip;
             // 7 gives c 1, r 1 and is a large square; 35 gives c 5, r 5 and is a corner.
             const int c = i % 6, r = i / 6;
             if ((c == 0 || c == 5) && (r == 0 || r == 5)) return sq2;
             if (c >= 1 && c <= 4 && r >= 1 && r <= 4) return sq4;
             return strip;
         }},
        {"TXCuttedDecorPattern",
         "vcd",
         {0},
         [](int) {
             return TSize{0.4, 0.8};
         }},
        {"TXCuttedDecorPattern90",
         "vcd90",
         {2},
         [](int) {
             return TSize{0.4, 0.8};
         }},
        {"TBrickEffectPattern", "vbe", {0, 4}, [](int) { return sq4; }},
    };
    return entries;
}

// Points the catalogue at this test's own tile set. TearDown runs before Project is destroyed, so
// the catalogue is reset to null while the set still exists and keeps no dangling pointer.
struct PatternLibrary : ::testing::Test {
    TRowsScene Project;
    void SetUp() override { catalogue::SetProjectTileSet(Project.Tiles.get()); }
    void TearDown() override { catalogue::SetProjectTileSet(nullptr); }
};

} // namespace

TEST_F(PatternLibrary, TheTwelveBuiltInPatternsInOrderWithTheirCodesBoxesAndTurns) {
    TOwned<TProjectPatternLibrary> library(TBaseObject::New<TProjectPatternLibrary>(nullptr));
    const auto& expected = Library();
    // This has to stop the test on a mismatch, because the loop runs to the library's count and
    // uses the same index in the expected table.
    ASSERT_EQ(library->Count, static_cast<int>(expected.size()));
    for (int k = 0; k < library->Count; ++k) {
        const TLibraryEntry& e = expected[static_cast<std::size_t>(k)];
        SCOPED_TRACE(e.Code);
        TDynamicCell* p = library->Pattern(k);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ClassName(), e.ClassName);
        EXPECT_EQ(p->GetCode(), e.Code);
        const int n = static_cast<int>(e.Codes.size());
        // Both counts are asserted before the loop below, which dereferences Sub(i) for each
        // expected code.
        ASSERT_EQ(p->SubTileCount(), n);
        ASSERT_EQ(p->SubCells->Count, n);
        EXPECT_EQ(Codes(p), e.Codes);
        for (int i = 0; i < n; ++i) {
            const TSize size = e.Size(i);
            const TBox3d& box = p->Sub(i)->Box;
            // Half the size lies on each side of the origin: x2 expects 0.4 x 0.1, so x runs from
            // -0.2 to 0.2 and y from -0.05 to 0.05.
            EXPECT_NEAR(box.min.x, -size.W / 2, 1e-12) << i;
            EXPECT_NEAR(box.max.x, size.W / 2, 1e-12) << i;
            EXPECT_NEAR(box.min.y, -size.H / 2, 1e-12) << i;
            EXPECT_NEAR(box.max.y, size.H / 2, 1e-12) << i;
            EXPECT_EQ(p->Sub(i)->PatternSubTile, 1) << i;
            EXPECT_EQ(p->Sub(i)->Tile, nullptr) << i;
        }
        EXPECT_FALSE(p->IsComplete());
        EXPECT_EQ(p->SubTile(n, true), nullptr) << "no sub-tile at SubTileCount";
        EXPECT_EQ(p->SubTile(-1, true), nullptr);
        // Counted again after the two calls out of range: asking for a sub-tile that does not
        // exist must not add one to the list.
        EXPECT_EQ(p->SubCells->Count, n);
        // Laid out with 1 cm joints on first use.
        EXPECT_FALSE(IsEmptyBox(p->SubTileBounds()));
        EXPECT_TRUE(p->LayoutValid);
    }
}

TEST_F(PatternLibrary, ThePatternClassesAreRegisteredAndMadeByName) {
    // The classes must be registered before the lookups by name below.
    RegisterTilingClasses();
    for (const char* name :
         {"TDynamicCell",      "TX2Pattern",          "TX2PatternA",          "TX4Pattern",
          "TX12Pattern",       "TX12aPattern",        "TX16Pattern",          "TX16bPattern",
          "TX6aPattern",       "TX8aPattern",         "TX8bPattern",          "TX36Pattern",
          "TDebugPattern",     "TBrickEffectPattern", "TXCuttedDecorPattern", "TXCuttedDecorPattern90",
          "TXUserGridPattern", "TVShevronPattern",    "TVPlinthPattern",      "TVBrickPattern",
          "TVMixPattern",      "TPelvaroPattern",     "TMosaicStonePattern",  "TMosaicOstranePattern",
          "TMosaicPattern",    "TTremselPattern"}) {
        const TBaseClass* cls = BaseClassRegistry().TryFind(name);
        ASSERT_NE(cls, nullptr) << name;
        ASSERT_TRUE(cls->CanCreate()) << name;
        // Create returns the base type, so the cast that follows is what proves the class is a
        // kind of TDynamicCell. The owner frees the object at the end of each round.
        TOwned<TBaseObject> made(cls->Create(nullptr));
        auto* pattern = dynamic_cast<TDynamicCell*>(made.get());
        ASSERT_NE(pattern, nullptr) << name;
        // A pattern made by name (as a file makes it) has no sub-tiles of its own yet.
        EXPECT_EQ(pattern->SubCells->Count, 0) << name;
    }
}

TEST_F(PatternLibrary, WhichSourcesShareARowSystem) {
    catalogue::TTilePattern* a = SetTile(Project, 300, 300, "A");
    catalogue::TTilePattern* b = SetTile(Project, 300, 300, "B");
    // The two tiles go to the slots in order: t0 fills slot 0, which is sub-tiles 0 and 3, and t1
    // fills slot 1, which is 1 and 2.
    auto x4 = [&](catalogue::TTilePattern* t0, catalogue::TTilePattern* t1) {
        return Pattern<TX4Pattern>({t0, t1});
    };
    TOwned<TX4Pattern> first = x4(a, b), same = x4(a, b), other = x4(b, a);
    TOwned<TX4Pattern> shorter = x4(a, b);
    // Three sub-cells against four, yet the table below expects the same pattern: a different
    // length alone does not separate two patterns of one class.
    shorter->SubCells->Delete(3);
    TOwned<TXUserGridPattern> t22(TXUserGridPattern::CreateSized(nullptr, 2, 2));
    TOwned<TXUserGridPattern> t23(TXUserGridPattern::CreateSized(nullptr, 2, 3));
    TOwned<TXUserGridPattern> t23b(TXUserGridPattern::CreateSized(nullptr, 2, 3));
    // t22 and t23 with lists of the same length (the spare sub-cells of t23 dropped).
    TOwned<TXUserGridPattern> t23cut(TXUserGridPattern::CreateSized(nullptr, 2, 3));
    // The higher index goes first, so that 4 is still the last entry when it is deleted. The 2 x 3
    // grid then has four sub-cells like the 2 x 2 one, and only the grid size can tell them apart.
    t23cut->SubCells->Delete(5);
    t23cut->SubCells->Delete(4);
    TOwned<TX16Pattern> x16 = Pattern<TX16Pattern>({a, b, a});
    struct {
        const char* Name;
        TDynamicCell* Cell;
        ITilePattern* Other;
        bool Same;
    } cases[] = {
        {"same class and tiles", first.get(), same.get(), true},
        {"other tiles", first.get(), other.get(), false},
        {"other lengths", first.get(), shorter.get(), true},
        {"another pattern class", first.get(), x16.get(), false},
        {"t22 and t23", t22.get(), t23.get(), false},
        {"t22 and t23 of equal lengths", t22.get(), t23cut.get(), false},
        {"t23 and t23", t23.get(), t23b.get(), true},
        {"a catalogue tile", first.get(), a, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Cell->IsSamePattern(c.Other), c.Same) << c.Name;
        // The tile source's own answer agrees.
        if (c.Other != static_cast<ITilePattern*>(a)) {
            // The question is asked in both directions, so the answer has to be symmetric. The
            // catalogue tile is left out here and gets its own check after the loop.
            EXPECT_EQ(c.Other->IsSamePattern(c.Cell), c.Same) << c.Name;
        }
    }
    EXPECT_FALSE(a->IsSamePattern(first.get())) << "a catalogue tile and a pattern";
}

TEST_F(PatternLibrary, TheCellPitchIsTheFirstSubTilesTileWidth) {
    TOwned<TX4Pattern> empty = Pattern<TX4Pattern>();
    // With no tile in the first sub-tile there is no width to take, and the pitch is zero.
    EXPECT_EQ(empty->GetCellPitch(2), 0.0);
    TOwned<TX4Pattern> x4 =
        Pattern<TX4Pattern>({SetTile(Project, 300, 600, "Tall"), SetTile(Project, 200, 200, "B")});
    // The first tile is 300 wide and 600 high, the second 200 wide. The pitch stays 300 at each of
    // these orientations, so neither the turn, the height nor the second tile enters into it.
    for (int orientation : {0, 2, 5})
        EXPECT_EQ(x4->GetCellPitch(orientation), 300.0) << orientation;
    EXPECT_FALSE(x4->IsSingleTile());
    EXPECT_EQ(x4->GetSourceObject(), x4.get());
    TBox3d box;
    EXPECT_TRUE(x4->GetBounds(box, 0.01));
    TOwned<TDynamicCell> none(TBaseObject::New<TDynamicCell>(nullptr));
    EXPECT_FALSE(none->GetBounds(box, 0.01)) << "no sub-tiles: the empty box";
}

// --- the preview

namespace {

// Adds three plain tiles of one size and different colours, so that a pixel read back tells which
// tile was drawn, and helpers that aim at a sub-tile by its index.
struct Preview : PatternLibrary {
    const QRectF rect{0, 0, 200, 200};
    catalogue::TTilePattern *red = nullptr, *blue = nullptr, *green = nullptr;
    void SetUp() override {
        // This override replaces the base SetUp, so it has to call it; otherwise the catalogue
        // would not be pointed at this project's tile set.
        PatternLibrary::SetUp();
        red = SetTile(Project, 300, 300, "Red", qRgb(220, 20, 20));
        blue = SetTile(Project, 300, 300, "Blue", qRgb(20, 20, 220));
        green = SetTile(Project, 300, 300, "Green", qRgb(20, 200, 20));
    }
    // The screen centre of a sub-tile in the preview rectangle.
    QPointF Centre(TDynamicCell* p, int index) {
        // The transform is computed anew on each call, so the point follows the pattern's current
        // layout after earlier edits.
        return p->SubTileScreenBox(index, p->PreviewTransform(rect)).center();
    }
    // Drops a tile on the centre of a sub-tile and returns what the preview answers. With put
    // false it is only a drag over the preview: sub-tiles are marked and no tile is placed.
    bool Drop(TDynamicCell* p, catalogue::TTilePattern* tile, int index, bool shift, bool put = true) {
        // A named object, so that the Shift state lasts until the end of the function; a temporary
        // would be gone before the call.
        TShiftHeld held(shift);
        const QPointF at = Centre(p, index);
        return p->PreviewDropTile(tile, at.x(), rect, put, true, at.y());
    }
    void RightClick(TDynamicCell* p, int index, bool shift) {
        TShiftHeld held(shift);
        const QPointF at = Centre(p, index);
        // Button 1 is the right button and 0 the left. The y coordinate comes last, after the
        // rectangle, as in PreviewDropTile.
        p->PreviewClick(1, at.x(), rect, at.y());
    }
};

} // namespace

TEST_F(Preview, ADropFillsTheSlotAndRestartsTheRingAndWithShiftOneSubTile) {
    TOwned<TX4Pattern> x4 = Pattern<TX4Pattern>();
    // Sub-tile 0 is of slot 0 with sub-tile 3; the ring 0, 1, 3, 2 restarts at sub-tile 0.
    ASSERT_TRUE(Drop(x4.get(), red, 0, false));
    EXPECT_EQ(TileNames(x4.get()), (std::vector<std::string>{"Red", "-", "-", "Red"}));
    // The codes are listed by sub-tile, but the ring steps by -2 in its own order: 0 gets 0, 1
    // gets -2, 3 gets -4 and 2 gets -6. The whole ring restarts, although only slot 0 received a
    // tile.
    EXPECT_EQ(Codes(x4.get()), (std::vector<int>{0, -2, -6, -4}));
    // The negative codes turn as the codes 8 higher.
    EXPECT_NEAR(x4->Sub(1)->Rotation->GetValue().z, M_PI / 2, 1e-12);
    // With Shift: sub-tile 1 alone, the codes stay.
    ASSERT_TRUE(Drop(x4.get(), blue, 1, true));
    EXPECT_EQ(TileNames(x4.get()), (std::vector<std::string>{"Red", "Blue", "-", "Red"}));
    EXPECT_EQ(Codes(x4.get()), (std::vector<int>{0, -2, -6, -4}));
    EXPECT_FALSE(x4->IsComplete());
    // Without Shift the drop on sub-tile 2 covers its whole slot, 1 and 2, which fills the last
    // gap and completes the pattern.
    ASSERT_TRUE(Drop(x4.get(), blue, 2, false));
    EXPECT_TRUE(x4->IsComplete());
    // A drag over the preview marks the slot (with Shift the sub-tile) and puts nothing.
    ASSERT_TRUE(Drop(x4.get(), green, 1, false, false));
    std::vector<int> marks;
    for (int i = 0; i < 4; ++i)
        marks.push_back(x4->Sub(i)->Selected);
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0}));
    ASSERT_TRUE(Drop(x4.get(), green, 1, true, false));
    EXPECT_EQ(x4->Sub(1)->Selected, 1);
    // The previous drag had marked sub-tile 2 as well, so a new drag replaces the earlier marks
    // instead of adding to them.
    EXPECT_EQ(x4->Sub(2)->Selected, 0);
    EXPECT_EQ(TileNames(x4.get()), (std::vector<std::string>{"Red", "Blue", "Blue", "Red"}));
    x4->ClearSubTileSelection();
    EXPECT_EQ(x4->Sub(1)->Selected, 0);
}

TEST_F(Preview, ADropOnTheX16BorderRestartsBothItsRings) {
    TOwned<TX16Pattern> x16 = Pattern<TX16Pattern>();
    // Sub-tile 7 is a border strip. The drop fills all eight strips and leaves the corners and the
    // centre without a tile.
    ASSERT_TRUE(Drop(x16.get(), red, 7, false));
    const std::vector<int> codes = Codes(x16.get());
    for (int i : {1, 2, 4, 7, 8, 11, 13, 14})
        EXPECT_EQ(x16->Sub(i)->Tile, red) << i;
    for (int i : {0, 3, 5, 6, 9, 10, 12, 15})
        EXPECT_EQ(x16->Sub(i)->Tile, nullptr) << i;
    // The strips go in pairs, one pair to a side, starting with 0 at the dropped sub-tile's side.
    // Sub-tiles 1 and 2 get 2 where further steps of -2 would give -6; the two are 8 apart and so
    // the same turn.
    for (auto [i, code] : std::vector<std::pair<int, int>>{
             {7, 0}, {11, 0}, {14, -2}, {13, -2}, {8, -4}, {4, -4}, {1, 2}, {2, 2}})
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], code) << i;
    // The corners and the centre keep their codes.
    EXPECT_EQ(codes[0], 6);
    EXPECT_EQ(codes[5], 6);
}

TEST_F(Preview, ARightClickTurnsTheSlotOrWithShiftOneSubTileByAQuarter) {
    TOwned<TX16Pattern> x16 = Pattern<TX16Pattern>();
    const std::vector<int> before = Codes(x16.get());
    RightClick(x16.get(), 1, false);
    std::vector<int> after = Codes(x16.get());
    // A quarter adds 2 and wraps at 8: sub-tile 1 starts at 6, and (6 + 2) % 8 gives 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(after[static_cast<std::size_t>(i)], x16->SlotOfSubTile(i) == 1
                                                          ? (before[static_cast<std::size_t>(i)] + 2) % 8
                                                          : before[static_cast<std::size_t>(i)])
            << i;
    RightClick(x16.get(), 5, true);
    const std::vector<int> shifted = Codes(x16.get());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shifted[static_cast<std::size_t>(i)],
                  i == 5 ? (after[5] + 2) % 8 : after[static_cast<std::size_t>(i)])
            << i;
    // A left press does nothing; a point on no sub-tile neither.
    x16->PreviewClick(0, Centre(x16.get(), 5).x(), rect, Centre(x16.get(), 5).y());
    x16->PreviewClick(1, -50, rect, -50);
    EXPECT_EQ(Codes(x16.get()), shifted);
    // The eighth-turn patterns turn by a quarter too; vcd lies again after two clicks.
    TOwned<TXCuttedDecorPattern> vcd = Pattern<TXCuttedDecorPattern>();
    RightClick(vcd.get(), 0, false);
    // The decor flag follows the turn: a quarter, code 2, stands it upright, and a half turn, code
    // 4, lays it flat again.
    EXPECT_EQ(vcd->Sub(0)->Orientation, 2);
    EXPECT_FALSE(vcd->DecorHorizontal);
    RightClick(vcd.get(), 0, false);
    EXPECT_EQ(vcd->Sub(0)->Orientation, 4);
    EXPECT_TRUE(vcd->DecorHorizontal);
    TOwned<TX6aPattern> x6a = Pattern<TX6aPattern>();
    RightClick(x6a.get(), 4, false);
    // Sub-tiles 4 and 5 start at the odd code 1. Adding 2 gives 3, so they stay on the diagonal
    // and both turn, as they share a slot.
    EXPECT_EQ(x6a->Sub(4)->Orientation, 3);
    EXPECT_EQ(x6a->Sub(5)->Orientation, 3);
    EXPECT_NEAR(x6a->Sub(4)->Rotation->GetValue().z, -3 * M_PI / 4, 1e-12);
}

TEST_F(Preview, AHitOnABoxEdgeCountsAndAMissIsNoDrop) {
    TOwned<TX4Pattern> x4 = Pattern<TX4Pattern>();
    const TMat4d t = x4->PreviewTransform(rect);
    const QRectF box0 = x4->SubTileScreenBox(0, t), box3 = x4->SubTileScreenBox(3, t);
    // Points exactly on the left, bottom, right and top edges count as hits, while one hundredth
    // of a pixel outside gives -1.
    EXPECT_EQ(x4->SubTileAt(box0.left(), box0.center().y(), rect), 0);
    EXPECT_EQ(x4->SubTileAt(box0.center().x(), box0.bottom(), rect), 0);
    EXPECT_EQ(x4->SubTileAt(box3.right(), box3.top(), rect), 3);
    EXPECT_EQ(x4->SubTileAt(box0.left() - 0.01, box0.center().y(), rect), -1);
    // The fitted sub-tiles fill the rectangle less a pixel on each side (the pattern is square).
    EXPECT_NEAR(box0.left(), 1, 1e-9);
    EXPECT_NEAR(box3.right(), 199, 1e-9);
    // Screen y grows downwards, so the larger top means the lower place.
    EXPECT_GT(box0.top(), box3.top()) << "y up: sub-tile 0 is at the bottom";
    TShiftHeld none(false);
    EXPECT_FALSE(x4->PreviewDropTile(red, -5, rect, true, true, -5));
    EXPECT_EQ(TileNames(x4.get()), (std::vector<std::string>{"-", "-", "-", "-"}));
}

TEST_F(Preview, TheCachedPictureIsReusedAtOneSizeAndRedrawnAfterATileChange) {
    TOwned<TX4Pattern> x4 = Pattern<TX4Pattern>({red, blue});
    // The caller's palette colours, as they are (no channels swapped).
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(10, 120, 230));
    palette.setColor(QPalette::Highlight, QColor(255, 255, 0));
    const TPreviewColours colours = PreviewColoursOf(palette);
    QImage target(240, 220, QImage::Format_ARGB32);
    target.fill(Qt::black);
    // The rectangle is moved away from the image's origin, so the test also shows that the picture
    // lands at the requested place and not at 0, 0.
    const QRect at(20, 10, 200, 200);
    // The painter lives only inside this function, so painting has ended before the image is
    // filled or its pixels are read.
    auto draw = [&](bool highlight) {
        QPainter painter(&target);
        x4->DrawCachedPatternPreview(painter, at, highlight, colours);
    };
    auto pixelOf = [&](int index) {
        // Centre works in a rectangle at the origin, so the place of the drawn rectangle is added.
        const QPointF c = Centre(x4.get(), index) + QPointF(at.left(), at.top());
        return target.pixel(static_cast<int>(c.x()), static_cast<int>(c.y()));
    };
    draw(false);
    ASSERT_NE(x4->PreviewCache, nullptr);
    // Kept only to compare addresses. It must not be dereferenced after the tile change below,
    // which frees the picture.
    const QImage* cached = x4->PreviewCache.get();
    EXPECT_EQ(target.pixel(20, 10), qRgb(10, 120, 230)) << "the background";
    EXPECT_EQ(target.pixel(10, 10), qRgb(0, 0, 0)) << "nothing outside the rectangle";
    EXPECT_EQ(pixelOf(0), qRgb(220, 20, 20));
    EXPECT_EQ(pixelOf(1), qRgb(20, 20, 220));
    // The same size again: the same picture, drawn from the cache.
    target.fill(Qt::black);
    draw(false);
    EXPECT_EQ(x4->PreviewCache.get(), cached);
    EXPECT_EQ(pixelOf(0), qRgb(220, 20, 20));
    // A tile change frees the picture; the next draw shows the new tile.
    x4->SetSlotTile(0, green);
    EXPECT_EQ(x4->PreviewCache, nullptr);
    draw(false);
    EXPECT_EQ(pixelOf(0), qRgb(20, 200, 20));
    EXPECT_EQ(pixelOf(3), qRgb(20, 200, 20));
    EXPECT_EQ(pixelOf(1), qRgb(20, 20, 220));
    // A marked sub-tile shows the highlight at half opacity over its picture.
    {
        // Shift is held only within these braces, so one sub-tile is marked and the drawing that
        // follows runs without it.
        TShiftHeld held;
        const QPointF c = Centre(x4.get(), 1);
        ASSERT_TRUE(x4->PreviewDropTile(red, c.x(), rect, false, true, c.y()));
    }
    draw(true);
    const QRgb marked = pixelOf(1);
    // Half opacity mixes 0x80 parts of the tile with 0x7F parts of the highlight. Red is (20 * 128
    // + 255 * 127) / 255 = 137, and blue is 220 * 128 / 255 = 110, as the highlight has no blue.
    // The tolerance of 2 allows for rounding in the blending.
    EXPECT_NEAR(qRed(marked), (20 * 0x80 + 255 * 0x7F) / 255, 2);
    EXPECT_NEAR(qBlue(marked), (220 * 0x80) / 255, 2);
    EXPECT_EQ(pixelOf(2), qRgb(20, 20, 220)) << "only the marked sub-tile";
    // Drawn directly, an empty sub-tile shows its outline with the caller's pen and brush.
    TOwned<TX4Pattern> empty = Pattern<TX4Pattern>();
    // A new QImage has undefined pixels, so both colours read below must come from the drawing.
    // The image matches rect, which starts at 0, 0, and needs no offset.
    QImage direct(200, 200, QImage::Format_ARGB32);
    {
        QPainter painter(&direct);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 160, 0));
        empty->DrawPatternPreview(painter, rect, false, colours);
    }
    EXPECT_EQ(direct.pixel(static_cast<int>(Centre(empty.get(), 2).x()),
                           static_cast<int>(Centre(empty.get(), 2).y())),
              qRgb(250, 160, 0));
    // The middle of the square pattern, where the joints cross, so the background shows through.
    EXPECT_EQ(direct.pixel(100, 100), qRgb(10, 120, 230)) << "the joint between the sub-tiles";
}
