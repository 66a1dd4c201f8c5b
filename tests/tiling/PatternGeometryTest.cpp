// The geometry of the pattern classes: one table over classes and fixtures of tiles and joints,
// giving the bounds, the two repeat steps and sub-tile positions (every edge case of the grid, block
// and decor patterns); the outlines of empty decor sub-tiles; and the property that the grids and
// the block patterns laid 3 x 3 by their own steps never overlap.
#include "PatternsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

struct PatternGeometry : ::testing::Test {
    TRowsScene Project;
    void SetUp() override { catalogue::SetProjectTileSet(Project.Tiles.get()); }
    void TearDown() override { catalogue::SetProjectTileSet(nullptr); }
    // Sizes are in millimetres, while the expected geometry is in metres: Sized(300, 600) gives a
    // tile of 0.3 x 0.6. The tile joins the project's set, which the debug pattern counts.
    catalogue::TTilePattern* Sized(double w, double h) {
        return SetTile(Project, w, h, std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
};

// One row of the table: how to make the pattern, the joint to lay it with, and what must come out
// in metres. Positions holds the index of a sub-tile and the x and y of its centre, for chosen
// sub-tiles; Extra, when set, runs last on the laid-out pattern.
struct TCase {
    const char* Name;
    std::function<TDynamicCell*(PatternGeometry&)> Make; // the caller owns it
    double Gap;
    TBox3d Bounds;
    TVec3d Row, Across;
    std::vector<std::tuple<int, double, double>> Positions;
    std::function<void(TDynamicCell*)> Extra = nullptr;
};

// Wraps the creation of a T in a function, so a case can be listed before its pattern is made.
// fill gives it tiles and needs the fixture for them; without fill the pattern stays as
// CreateForLibrary made it. The result is a bare pointer that the test puts into a TOwned.
template <class T>
std::function<TDynamicCell*(PatternGeometry&)>
Made(std::function<void(T*, PatternGeometry&)> fill = nullptr) {
    return [fill](PatternGeometry& f) -> TDynamicCell* {
        T* p = TDynamicCell::CreateForLibrary<T>(nullptr);
        if (fill) fill(p, f);
        return p;
    };
}

void ExpectVec(const TVec3d& a, const TVec3d& e, const char* what) {
    EXPECT_NEAR(a.x, e.x, 1e-9) << what;
    EXPECT_NEAR(a.y, e.y, 1e-9) << what;
    EXPECT_NEAR(a.z, e.z, 1e-9) << what;
}

TXGridPattern* Grid(TDynamicCell* p) {
    return dynamic_cast<TXGridPattern*>(p);
}

} // namespace

TEST_F(PatternGeometry, BoundsStepsAndPositionsOfEveryClass) {
    const std::vector<TCase> cases = {
        {"x16 at 0.002 with a 0.3 corner, a 0.3 x 0.6 border and a 0.6 centre",
         Made<TX16Pattern>([](TX16Pattern* p, PatternGeometry& f) {
             // The columns 0.3, 0.6, 0.6 and 0.3 with three joints between them make 1.806, so the
             // bounds are 0.903 on each side of the origin. The step adds the joint to the next
             // copy: 1.808. Sub-tile 5 is in the second column and row: -0.903 + 0.3 + 0.002 + 0.3
             // = -0.301.
             p->SetSlotTile(0, f.Sized(300, 300));
             p->SetSlotTile(1, f.Sized(300, 600));
             p->SetSlotTile(2, f.Sized(600, 600));
         }),
         0.002,
         {{-0.903, -0.903, 0}, {0.903, 0.903, 0}},
         {1.808, 0, 0},
         {0, 1.808, 0},
         {{0, -0.753, -0.753}, {5, -0.301, -0.301}, {6, 0.301, -0.301}, {15, 0.753, 0.753}},
         [](TDynamicCell* p) {
             const double sizes[4] = {0.3, 0.6, 0.6, 0.3};
             ASSERT_EQ(Grid(p)->ColumnWidths.size(), 4u);
             ASSERT_EQ(Grid(p)->RowHeights.size(), 4u);
             for (std::size_t i = 0; i < 4; ++i) {
                 EXPECT_NEAR(Grid(p)->ColumnWidths[i], sizes[i], 1e-12) << i;
                 EXPECT_NEAR(Grid(p)->RowHeights[i], sizes[i], 1e-12) << i;
             }
             // A border sub-tile turned by a quarter widens its column to its former height.
             EXPECT_NEAR(SubCentre(p, 1).x - SubCentre(p, 0).x, 0.15 + 0.002 + 0.3, 1e-12);
         }},
        {"x4 at 0.002 with tiles of 0.3 and 0.2",
         Made<TX4Pattern>([](TX4Pattern* p, PatternGeometry& f) {
             // Both columns come out 0.3 wide, so the smaller tile sits in the middle of a cell of
             // 0.3: the width is 0.3 + 0.002 + 0.3 = 0.602, and its centre is at 0.151 like that
             // of the larger tile.
             p->SetSlotTile(0, f.Sized(300, 300));
             p->SetSlotTile(1, f.Sized(200, 200));
         }),
         0.002,
         {{-0.301, -0.301, 0}, {0.301, 0.301, 0}},
         {0.604, 0, 0},
         {0, 0.604, 0},
         {{0, -0.151, -0.151}, {1, 0.151, -0.151}, {2, -0.151, 0.151}, {3, 0.151, 0.151}}},
        {"x12a as the library makes it, joint 0",
         Made<TX12aPattern>(),
         0,
         {{-0.6, -0.6, 0}, {0.6, 0.6, 0}},
         {1.2, 0, 0},
         {0, 1.2, 0},
         {{0, -0.5, -0.5}, {5, -0.2, 0}, {7, 0.5, 0}}},
        {"x16b as the library makes it, joint 0",
         Made<TX16bPattern>(),
         0,
         {{-0.6, -0.6, 0}, {0.6, 0.6, 0}},
         {1.2, 0, 0},
         {0, 1.2, 0},
         {{0, -0.4, -0.4}, {5, -0.1, -0.1}, {15, 0.5, 0.5}}},
        {"x36 as the library makes it, joint 0",
         Made<TX36Pattern>(),
         0,
         {{-1, -1, 0}, {1, 1, 0}},
         {2, 0, 0},
         {0, 2, 0},
         {{0, -0.9, -0.9}, {14, -0.2, -0.2}, {35, 0.9, 0.9}}},
        {"the user grid t23 at 0.01",
         [](PatternGeometry&) -> TDynamicCell* { return TXUserGridPattern::CreateSized(nullptr, 2, 3); },
         0.01,
         {{-1.51, -1.005, 0}, {1.51, 1.005, 0}},
         {3.03, 0, 0},
         {0, 2.02, 0},
         {{0, -1.01, -0.505}, {4, 0, 0.505}, {5, 1.01, 0.505}},
         [](TDynamicCell* p) {
             // Two rows and three columns, each sub-tile with its own slot and a 1 m square as
             // made. The width is 3 + 2 * 0.01 = 3.02 and the step 3.03; the height is 2.01 and
             // the step 2.02.
             EXPECT_EQ(p->GetCode(), "t23");
             ASSERT_EQ(p->SubTileCount(), 6);
             for (int i = 0; i < 6; ++i) {
                 EXPECT_EQ(p->SlotOfSubTile(i), i);
                 EXPECT_EQ(p->Sub(i)->Box.max.x - p->Sub(i)->Box.min.x, 1.0);
                 EXPECT_EQ(p->Sub(i)->Box.max.y - p->Sub(i)->Box.min.y, 1.0);
             }
         }},
        {"the zero grid",
         [](PatternGeometry&) -> TDynamicCell* { return TXUserGridPattern::CreateSized(nullptr, 0, 0); },
         0.01,
         {{0, 0, 0}, {0, 0, 0}},
         {0, 0, 0},
         {0, 0, 0},
         {},
         [](TDynamicCell* p) {
             // With no sub-tiles the steps are zero too: the joint of 0.01 is not added to an
             // empty grid.
             EXPECT_EQ(p->SubTileCount(), 0);
             EXPECT_EQ(p->SubCells->Count, 0);
         }},
        {"x2 with a standing and a lying tile at 0.002",
         Made<TX2Pattern>([](TX2Pattern* p, PatternGeometry& f) {
             // Sub-tile 0 stands on the origin, 0.1 wide and 0.4 high; sub-tile 1 lies to its
             // right from 0.102 to 0.502. The row step is the standing width and the lying height,
             // each with a joint (0.102, 0.102); the across step goes left by the lying width and
             // up by the standing height (-0.402, 0.402).
             p->SetSlotTile(0, f.Sized(400, 100));
             p->SetSlotTile(1, f.Sized(400, 100));
         }),
         0.002,
         {{0, 0, 0}, {0.502, 0.4, 0}},
         {0.102, 0.102, 0},
         {-0.402, 0.402, 0},
         {{0, 0.05, 0.2}, {1, 0.302, 0.05}}},
        {"x2 with only sub-tile 1 filled",
         Made<TX2Pattern>([](TX2Pattern* p, PatternGeometry& f) { p->SetSlotTile(1, f.Sized(400, 100)); }),
         0.002,
         {{0, 0, 0}, {0.502, 0.4, 0}},
         {0.402, 0, 0},
         {0, 0.102, 0},
         {{1, 0.302, 0.05}}},
        {"x2 whose lying tile is the taller, at 0",
         Made<TX2Pattern>([](TX2Pattern* p, PatternGeometry& f) {
             // Here the lying tile (0.45) is higher than the standing one (0.4). Their tops are
             // aligned at 0.4, so the lying tile reaches down to -0.05 and its centre is at 0.4 -
             // 0.225 = 0.175. The steps take the other pairs: lying width with standing height
             // (0.5, 0.4), and minus the standing width with the lying height (-0.1, 0.45).
             p->SetSlotTile(0, f.Sized(400, 100));
             p->SetSlotTile(1, f.Sized(500, 450));
         }),
         0,
         {{0, -0.05, 0}, {0.6, 0.4, 0}},
         {0.5, 0.4, 0},
         {-0.1, 0.45, 0},
         {{1, 0.35, 0.175}}},
        {"x2a with g/2 + h0 > h1 (tops aligned at g/2 + h1)",
         Made<TX2PatternA>([](TX2PatternA* p, PatternGeometry& f) { p->SetSlotTile(0, f.Sized(400, 100)); }),
         0.002,
         {{-0.101, -0.299, 0}, {0.401, 0.101, 0}},
         {0.504, 0.3, 0},
         {0.402, 0.402, 0},
         {{0, -0.051, -0.099}, {1, 0.201, 0.051}}},
        {"x2a with g/2 + h0 <= h1 (the placed boxes, tops aligned)",
         Made<TX2PatternA>([](TX2PatternA* p, PatternGeometry& f) {
             p->SetSlotTile(0, f.Sized(400, 100));
             // Turned against the case before: sub-tile 0 now lies (0.4 x 0.1) and sub-tile 1
             // stands (0.1 x 0.4). So g/2 + h0 = 0.001 + 0.1 = 0.101 is not above h1 = 0.4. Both
             // tops are at 0.051: 0.001 + 0.05 and -0.149 + 0.2.
             p->Sub(0)->SetOrientation(0);
             p->Sub(1)->SetOrientation(2);
         }),
         0.002,
         {{-0.401, -0.349, 0}, {0.101, 0.051, 0}},
         {0.504, -0.3, 0},
         {0.102, 0.102, 0},
         {{0, -0.201, 0.001}, {1, 0.051, -0.149}},
         [](TDynamicCell* p) { EXPECT_NEAR(PlacedBox(p, 0).max.y, PlacedBox(p, 1).max.y, 1e-12); }},
        {"x12 as the library makes it at 0.01",
         Made<TX12Pattern>(),
         0.01,
         {{0, 0, 0}, {1.64, 1.64, 0}},
         {1.65, 0, 0},
         {0, 1.65, 0},
         {{0, 0.205, 0.205}, {4, 0.825, 0.205}, {2, 1.445, 1.445}, {8, 0.62, 0.62}, {10, 1.03, 1.03}}},
        {"x6a with 0.3 squares and 0.1 diamonds at 0.002",
         Made<TX6aPattern>([](TX6aPattern* p, PatternGeometry& f) {
             catalogue::TTilePattern* square = f.Sized(300, 300);
             p->SetSlotTile(0, square);
             p->SetSlotTile(1, square);
             // The diamonds are centred on the crossings of the joints, half a joint from the
             // squares: -0.001 and 0.3 + 0.001 = 0.301. The bounds count only the two squares and
             // the joint between them, 0.602, so a diamond can stick out of them.
             p->SetSlotTile(2, f.Sized(100, 100));
         }),
         0.002,
         {{0, 0, 0}, {0.602, 0.602, 0}},
         {0.604, 0, 0},
         {0, 0.604, 0},
         {{0, 0.15, 0.15}, {2, 0.452, 0.452}, {4, -0.001, -0.001}, {5, 0.301, 0.301}},
         [](TDynamicCell* p) {
             // The diamonds are squares turned by an eighth.
             EXPECT_EQ(p->Sub(5)->Orientation, 1);
             EXPECT_NEAR(p->Sub(5)->Rotation->GetValue().z, -M_PI / 4, 1e-12);
             EXPECT_NEAR(PlacedBox(p, 5).max.x - PlacedBox(p, 5).min.x, 0.1 * std::sqrt(2.0), 1e-12);
         }},
        {"x8a as the library makes it at 0.01",
         Made<TX8aPattern>(),
         0.01,
         {{0, 0, 0}, {0.81, 0.81, 0}},
         {0.82, 0, 0},
         {0, 0.82, 0},
         {{4, -0.005, -0.005}, {5, 0.405, -0.005}, {6, 0.405, 0.405}, {7, -0.005, 0.405}}},
        {"x8b with 0.6 x 0.15 planks and 0.3 x 0.6 tiles at 0.002",
         Made<TX8bPattern>([](TX8bPattern* p, PatternGeometry& f) {
             // Two planks end to end give the width 0.6 + 0.002 + 0.6 = 1.202. The height is a
             // plank, the tiles and a plank, 0.15 + 0.6 + 0.15, with two joints: 0.904. Plank 0 is
             // therefore centred at -0.452 + 0.075 = -0.377.
             catalogue::TTilePattern* plank = f.Sized(600, 150);
             catalogue::TTilePattern* tile = f.Sized(300, 600);
             p->SetSlotTile(0, plank);
             p->SetSlotTile(1, plank);
             p->SetSlotTile(2, tile);
             p->SetSlotTile(3, tile);
         }),
         0.002,
         {{-0.601, -0.452, 0}, {0.601, 0.452, 0}},
         {1.204, 0, 0},
         {0, 0.906, 0},
         {{0, -0.301, -0.377}, {2, -0.526, 0}, {3, -0.299, 0}, {5, 0.23, 0}, {7, 0.301, 0.377}}},
        {"vcd with a 0.3 x 0.6 tile at 0.002",
         Made<TXCuttedDecorPattern>(
             [](TXCuttedDecorPattern* p, PatternGeometry& f) { p->SetSlotTile(0, f.Sized(300, 600)); }),
         0.002,
         {{-0.15, -0.414, 0}, {0.15, 0.186, 0}},
         {0.302, 0, 0},
         {0, 0.488, 0},
         {{0, 0, -0.114}}},
        {"vcd90 with the same tile",
         Made<TXCuttedDecorPattern90>(
             [](TXCuttedDecorPattern90* p, PatternGeometry& f) { p->SetSlotTile(0, f.Sized(300, 600)); }),
         0.002,
         {{-0.414, -0.15, 0}, {0.186, 0.15, 0}},
         {0.488, 0, 0},
         {0, 0.302, 0},
         {{0, -0.114, 0}}},
        {"vbe with a 0.24 tile at 0",
         Made<TBrickEffectPattern>(
             [](TBrickEffectPattern* p, PatternGeometry& f) { p->SetSlotTile(0, f.Sized(240, 240)); }),
         0,
         {{-0.23, -0.12, 0}, {0.23, 0.12, 0}},
         {0.44, 0, 0},
         {0, 0.24, 0},
         {{0, -0.12, 0}, {1, 0.1, 0}},
         [](TDynamicCell* p) {
             // The second piece starts 0.02 m before the first one ends.
             EXPECT_NEAR(PlacedBox(p, 0).max.x - PlacedBox(p, 1).min.x, 0.02, 1e-12);
         }},
        {"v_plinth with a 0.49 x 0.04 tile at 0.002",
         Made<TVPlinthPattern>(
             [](TVPlinthPattern* p, PatternGeometry& f) { p->SetSlotTile(0, f.Sized(490, 40)); }),
         0.002,
         {{-0.2457, -0.021, 0}, {0.2457, 0.021, 0}},
         {0.4718, 0.021, 0},
         {0, 0.042, 0},
         {{0, 0, 0}}},
        {"v_shevron as made, at 0.002",
         Made<TVShevronPattern>(),
         0.002,
         {{-0.1232, -0.0747, 0}, {0.1232, 0.0747, 0}},
         {0.2814, 0, 0},
         {-0.0355, 0.2154, 0},
         {{0, 0, 0}}},
        {"v_bricks as made, at 0.002",
         Made<TVBrickPattern>(),
         0.002,
         {{-0.151, -0.151, 0}, {0.151, 0.151, 0}},
         {0.242, 0, 0},
         {0, 0.3, 0},
         {{0, 0, 0}}},
        {"v_mix as made, at 0.002",
         Made<TVMixPattern>(),
         0.002,
         {{-0.141, -0.141, 0}, {0.151, 0.151, 0}},
         {0.284, 0, 0},
         {0, 0.284, 0},
         {{0, 0, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TDynamicCell> p(c.Make(*this));
        ASSERT_NE(p, nullptr);
        // Must come first: it places the sub-tiles for this joint and stores the box, and both are
        // read below.
        p->ArrangeSubTiles(c.Gap);
        const TBox3d b = p->GetPatternBounds(c.Gap);
        ExpectVec(b.min, c.Bounds.min, "bounds min");
        ExpectVec(b.max, c.Bounds.max, "bounds max");
        ExpectVec(p->Box.min, c.Bounds.min, "the layout stores the bounds as the box");
        ExpectVec(p->Box.max, c.Bounds.max, "the layout stores the bounds as the box");
        TVec3d row, across;
        // row and across are filled by the call. With the x and y axes passed as directions the
        // steps come out in the pattern's own coordinates, which the table uses.
        p->CellSteps(0, across, c.Gap, row, {1, 0, 0}, {0, 1, 0});
        ExpectVec(row, c.Row, "row step");
        ExpectVec(across, c.Across, "across step");
        for (const auto& [index, x, y] : c.Positions) {
            ASSERT_NE(p->Sub(index), nullptr) << index;
            ExpectVec(SubCentre(p.get(), index), {x, y, 0}, ("sub-tile " + std::to_string(index)).c_str());
        }
        if (c.Extra) c.Extra(p.get());
    }
}

TEST_F(PatternGeometry, TheDebugPatternFollowsTheTileSet) {
    for (int i = 0; i < 3; ++i)
        Sized(100 + i, 100);
    TOwned<TDebugPattern> dbg(TDynamicCell::CreateForLibrary<TDebugPattern>(nullptr));
    EXPECT_EQ(dbg->SubTileCount(), 3);
    EXPECT_TRUE(dbg->IsComplete()) << "made from the tile set";
    ASSERT_EQ(dbg->SubCells->Count, 3);
    EXPECT_TRUE(dbg->IsComplete());
    Sized(200, 200);
    EXPECT_EQ(dbg->SubTileCount(), 4);
    // The count follows the tile set at once, while the sub-cells are rebuilt by IsComplete, so it
    // is called before SubCells is looked at.
    EXPECT_TRUE(dbg->IsComplete()) << "rebuilt for four";
    ASSERT_EQ(dbg->SubCells->Count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dbg->Sub(i)->Tile, Project.Tiles->Pattern(i)) << i;
        // The box is the same whatever the tile measures: the fourth tile is 0.2 wide and its
        // sub-tile still ends at 0.05.
        EXPECT_EQ(dbg->Sub(i)->Box.max.x, 0.05) << i;
    }
    dbg->ArrangeSubTiles(0.01);
    // Each sub-tile takes a place of 0.25 x 0.33: number 3 is centred at 3.5 * 0.25 = 0.875 and
    // 0.33 / 2 = 0.165, and four of them are 1.0 wide.
    ExpectVec(SubCentre(dbg.get(), 3), {0.875, 0.165, 0}, "sub-tile 3");
    ExpectVec(dbg->GetPatternBounds(0.01).max, {1.0, 0.33, 0}, "bounds");
    TVec3d row, across;
    dbg->CellSteps(0, across, 0.01, row, {1, 0, 0}, {0, 1, 0});
    ExpectVec(row, {1.0, 0, 0}, "row step");
    ExpectVec(across, {0, 0.33, 0}, "across step");
    // Nine tiles take a second row.
    for (int i = 0; i < 5; ++i)
        Sized(300 + i, 100);
    EXPECT_TRUE(dbg->IsComplete());
    dbg->ArrangeSubTiles(0.01);
    // A row holds eight, so sub-tile 8 begins the second one: x = 0.125 and y = 0.33 + 0.165 =
    // 0.495. The width is now 8 * 0.25 = 2.0.
    ExpectVec(SubCentre(dbg.get(), 8), {0.125, 0.495, 0}, "sub-tile 8");
    ExpectVec(dbg->GetPatternBounds(0.01).max, {2.0, 0.66, 0}, "bounds of nine");
}

TEST_F(PatternGeometry, AUserGridReadFromAFileTakesItsCountsFromItsSubCells) {
    // A full grid comes back with the counts it had, even 2 x 3 and 3 x 2, which both have six
    // sub-cells. One with a missing sub-cell comes back as a single row of what is left: 2 x 3
    // less one gives 1 x 5, and 2 x 2 less one gives 1 x 3.
    struct {
        int Rows, Columns;
        int Drop; // sub-cells dropped from the end
        int ReadRows, ReadColumns;
    } cases[] = {{2, 3, 0, 2, 3}, {3, 2, 0, 3, 2}, {2, 3, 1, 1, 5}, {1, 1, 0, 1, 1}, {2, 2, 1, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Rows) + "x" + std::to_string(c.Columns) + " less " +
                     std::to_string(c.Drop));
        auto* s = Project.AddSurface(8, 8);
        TOwned<TXUserGridPattern> grid(TXUserGridPattern::CreateSized(nullptr, c.Rows, c.Columns));
        for (int i = 0; i < grid->SubTileCount(); ++i)
            grid->SetSlotTile(i, Sized(200 + 10 * i, 150));
        for (int i = 0; i < c.Drop; ++i)
            grid->SubCells->Delete(grid->SubCells->Count - 1);
        TInsertRowParams p;
        RowParams(p, grid.get(), 0.002, PackAlignment(0, 0), false, 1);
        s->ExecuteCommand(cmAddRow, &p);
        ASSERT_TRUE(p.Handled);
        TMemoryStream file = SaveScene(Project.Scene.get());
        TOwned<scene::TScene> back = LoadScene(file);
        TTileSurface* loaded = nullptr;
        // Each case adds a surface to the same project, so from the second case on the scene holds
        // several. The loop does not stop at the first match: it ends with the last surface, the
        // one this case added.
        for (int i = 0; i < back->Root->Children()->Count; ++i)
            if (auto* t = dynamic_cast<TTileSurface*>(back->Root->Children()->Items[i])) loaded = t;
        ASSERT_NE(loaded, nullptr);
        const std::vector<TDynamicCell*> cells = PatternCellsOf(loaded);
        ASSERT_FALSE(cells.empty());
        auto* read = dynamic_cast<TXUserGridPattern*>(cells.front());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->RowCount(), c.ReadRows);
        EXPECT_EQ(read->ColumnCount(), c.ReadColumns);
        EXPECT_EQ(read->SubCells->Count, grid->SubCells->Count) << "it keeps its sub-cells";
        EXPECT_EQ(read->RowFactor(0), 1.0);
        // Copied again (as a row fills) it lays itself out with those counts.
        TOwned<TXUserGridPattern> copy(TBaseObject::New<TXUserGridPattern>(nullptr));
        copy->Assign(read);
        // The copy is laid out by its own counts, and this must neither add back a dropped
        // sub-cell nor remove one.
        copy->ArrangeSubTiles(0.002);
        EXPECT_EQ(copy->SubCells->Count, read->SubCells->Count);
        EXPECT_EQ(copy->RowCount(), c.ReadRows);
        // The centres are compared only for full grids. A grid read as one row is laid out by
        // counts other than those it was saved with.
        if (c.ReadRows == c.Rows && c.ReadColumns == c.Columns)
            for (int i = 0; i < copy->SubCells->Count; ++i)
                ExpectVec(SubCentre(copy.get(), i), SubCentre(read, i), "the same layout");
    }
}

// --- the outlines of empty decor sub-tiles

TEST(PatternOutlines, TheDecorOutlinesFromTheScreenBox) {
    auto near = [](const QPointF& a, double x, double y) {
        return std::fabs(a.x() - x) < 1e-9 && std::fabs(a.y() - y) < 1e-9;
    };
    // A box whose inner box (2 pixels in) is 113 x 284.
    const QRectF tall(0, 0, 117, 288);
    const std::vector<QPointF> vcd = CuttedDecorOutline(tall, 0);
    // The outline is closed: thirteen points whose last repeats the first. The three corners stand
    // at indices 0, 5 and 10.
    ASSERT_EQ(vcd.size(), 13u);
    // The corners (115, 2), (2, 25), (77, 233) about the centroid (61.5, 143), scaled by 0.9.
    EXPECT_TRUE(near(vcd[0], 61.5 + 0.9 * 53.5, 143 - 0.9 * 141)) << vcd[0].x() << "," << vcd[0].y();
    EXPECT_TRUE(near(vcd[5], 61.5 - 0.9 * 59.5, 143 - 0.9 * 118)) << vcd[5].x() << "," << vcd[5].y();
    EXPECT_TRUE(near(vcd[10], 61.5 + 0.9 * 15.5, 143 + 0.9 * 90)) << vcd[10].x() << "," << vcd[10].y();
    EXPECT_EQ(vcd[12], vcd[0]);
    // Code 2: turned by a quarter on the screen, then scaled by (1.3, 0.3).
    const std::vector<QPointF> turned = CuttedDecorOutline(tall, 2);
    // The offset (53.5, -141) of the first corner turns into (141, 53.5), and the scaling gives
    // (244.8, 159.05). The outline thus reaches outside the box, which is 117 wide.
    EXPECT_TRUE(near(turned[0], 61.5 + 1.3 * 141, 143 + 0.3 * 53.5)) << turned[0].x() << "," << turned[0].y();

    const std::vector<QPointF> vbe = BrickEffectOutline(QRectF(0, 0, 120, 100), false);
    // Thirteen points down the left edge, then thirteen up the right. The inner height of 96 is
    // split into 12 steps of 8, so point 1 is at y = 2 + 8 = 10, and the teeth are 10 pixels deep:
    // x goes from 4 to 14, and from 105 to 115.
    ASSERT_EQ(vbe.size(), 26u);
    EXPECT_EQ(vbe[0], QPointF(4, 2));
    EXPECT_EQ(vbe[1], QPointF(14, 10));
    EXPECT_EQ(vbe[12], QPointF(4, 98));
    EXPECT_EQ(vbe[13], QPointF(105, 98));
    EXPECT_EQ(vbe[14], QPointF(115, 90));
    EXPECT_EQ(vbe[25], QPointF(105, 2));
    // Mirrored top to bottom within the box: y becomes 100 - y, so 2 gives 98 and 10 gives 90,
    // while x stays.
    const std::vector<QPointF> mirrored = BrickEffectOutline(QRectF(0, 0, 120, 100), true);
    EXPECT_EQ(mirrored[0], QPointF(4, 98));
    EXPECT_EQ(mirrored[1], QPointF(14, 90));

    const QRectF square(0, 0, 117, 117); // inner box 113 x 113 about (58.5, 58.5)
    const std::vector<QPointF> plinth = PlinthOutline(square);
    ASSERT_EQ(plinth.size(), 7u);
    EXPECT_EQ(plinth[0], QPointF(10, 58)); // (9.7, 58.5) rounded, a half to even
    EXPECT_EQ(plinth[1], QPointF(14, 134));
    const std::vector<QPointF> bricks = BricksOutline(square);
    ASSERT_EQ(bricks.size(), 17u);
    EXPECT_EQ(bricks[0], QPointF(111, 7));
    EXPECT_EQ(bricks[4], QPointF(6, 59)); // (6.42, 59.375)
    const std::vector<QPointF> shevron = ShevronOutline(tall);
    ASSERT_EQ(shevron.size(), 21u);
    EXPECT_EQ(shevron[0], QPointF(-5, 66));  // (-5.42, 66.5)
    EXPECT_EQ(shevron[9], QPointF(66, 284)); // (65.98, 283.6)
    EXPECT_EQ(shevron[20], shevron[0]);

    const std::vector<QPointF> mix = MixOutline(QRectF(0, 0, 132, 132)); // inner 120 x 120 from (6, 6)
    // Four sides of 12 steps and the closing point make 49, with a corner at each multiple of 12.
    // A step is 120 / 12 = 10 pixels along the side, and the point after a corner also lies 10
    // pixels inwards: point 1 is (6 + 10, 6 + 10) and point 13 is (6 + 10, 126 - 10).
    ASSERT_EQ(mix.size(), 49u);
    EXPECT_EQ(mix[0], QPointF(6, 6));
    EXPECT_EQ(mix[1], QPointF(16, 16));
    EXPECT_EQ(mix[12], QPointF(6, 126));
    EXPECT_EQ(mix[13], QPointF(16, 116));
    EXPECT_EQ(mix[24], QPointF(126, 126));
    EXPECT_EQ(mix[36], QPointF(126, 6));
    EXPECT_EQ(mix[48], QPointF(6, 6));
}

// --- laid 3 x 3 by their own steps, no two sub-tiles overlap

namespace {

// The overlap area of two boxes (0 when they only touch).
double Overlap(const TBox3d& a, const TBox3d& b) {
    const double w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
    const double h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
    // Both extents must be positive: for boxes apart in x and in y both are negative, and their
    // product would pass for an area.
    return w > 0 && h > 0 ? w * h : 0.0;
}

} // namespace

TEST_F(PatternGeometry, GridAndBlockPatternsLaidByTheirStepsNeverOverlap) {
    using TMake = std::function<TDynamicCell*()>;
    // The tag holds no data and only carries the pattern class to the lambda as T. slotTiles is
    // copied into the returned function, which runs in the loop below, after this call has ended.
    auto grid = [this](auto tag, std::vector<std::pair<double, double>> slotTiles) -> TMake {
        using T = typename decltype(tag)::type;
        return [this, slotTiles] {
            T* p = TDynamicCell::CreateForLibrary<T>(nullptr);
            for (std::size_t s = 0; s < slotTiles.size(); ++s)
                p->SetSlotTile(static_cast<int>(s), Sized(slotTiles[s].first, slotTiles[s].second));
            return static_cast<TDynamicCell*>(p);
        };
    };
    struct {
        const char* Name;
        TMake Make;
    } cases[] = {
        {"x4", grid(std::type_identity<TX4Pattern>{}, {{300, 300}, {200, 250}})},
        {"x12a", grid(std::type_identity<TX12aPattern>{},
                      {{150, 150}, {300, 200}, {250, 250}, {400, 600}, {350, 500}})},
        {"x16", grid(std::type_identity<TX16Pattern>{}, {{250, 250}, {200, 500}, {550, 550}})},
        {"x16b", grid(std::type_identity<TX16bPattern>{}, {{400, 400}, {200, 350}, {150, 150}, {180, 120}})},
        {"x36", grid(std::type_identity<TX36Pattern>{}, {{200, 200}, {200, 450}, {400, 380}, {420, 400}})},
        {"t23",
         [this] {
             TXUserGridPattern* p = TXUserGridPattern::CreateSized(nullptr, 2, 3);
             for (int i = 0; i < 6; ++i)
                 p->SetSlotTile(i, Sized(100 + 50 * i, 300 - 30 * i));
             return static_cast<TDynamicCell*>(p);
         }},
        {"x2", grid(std::type_identity<TX2Pattern>{}, {{400, 100}, {300, 150}})},
        {"x2 with the taller lying tile", grid(std::type_identity<TX2Pattern>{}, {{400, 100}, {500, 450}})},
        {"x2a", grid(std::type_identity<TX2PatternA>{}, {{400, 120}})},
        {"x12",
         [this] {
             TX12Pattern* p = TDynamicCell::CreateForLibrary<TX12Pattern>(nullptr);
             catalogue::TTilePattern* tiles[3] = {Sized(300, 300), Sized(300, 620), Sized(150, 150)};
             // Tiles go straight to the sub-tiles here, not through slots: 0 to 3 get the first, 4
             // to 7 the second and 8 to 11 the third.
             for (int i = 0; i < 12; ++i)
                 p->Sub(i)->SetTile(tiles[i / 4]);
             return static_cast<TDynamicCell*>(p);
         }},
        {"x8b", grid(std::type_identity<TX8bPattern>{}, {{600, 150}, {650, 160}, {300, 600}, {280, 550}})},
    };
    for (const auto& c : cases)
        for (double gap : {0.0, 0.002}) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(gap));
            TOwned<TDynamicCell> p(c.Make());
            ASSERT_TRUE(p->IsComplete());
            p->ArrangeSubTiles(gap);
            TVec3d row, across;
            p->CellSteps(0, across, gap, row, {1, 0, 0}, {0, 1, 0});
            std::vector<TBox3d> boxes;
            double sum = 0;
            // Nine copies at i * row + j * across. They include the neighbours along each step and
            // along both diagonals, where slanted steps such as those of x2 could make tiles meet.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < p->SubCells->Count; ++k) {
                        const TVec3d by = Vec3dAdd(Vec3dScale(row, i), Vec3dScale(across, j));
                        // Boxes are stored copy by copy, so index % Count is the sub-tile and
                        // index / Count the copy, as the message below reports them. The boxes are
                        // parallel to the axes, which is exact for tiles turned by quarters; a
                        // diamond's box would be larger than the diamond.
                        boxes.push_back(Box3dTranslate(PlacedBox(p.get(), k), by));
                        sum += (boxes.back().max.x - boxes.back().min.x) *
                               (boxes.back().max.y - boxes.back().min.y);
                    }
            // Union area = sum of areas: no two boxes share any area.
            double shared = 0;
            for (std::size_t a = 0; a < boxes.size(); ++a)
                for (std::size_t b = a + 1; b < boxes.size(); ++b) {
                    const double o = Overlap(boxes[a], boxes[b]);
                    // At joint 0 neighbours touch, and rounding may leave a sliver of overlap;
                    // 1e-12 square metres lets that pass.
                    EXPECT_LT(o, 1e-12)
                        << "sub-tiles " << a % p->SubCells->Count << " and " << b % p->SubCells->Count
                        << " of copies " << a / p->SubCells->Count << " and " << b / p->SubCells->Count;
                    shared += o;
                }
            EXPECT_LT(shared / sum, 1e-12);
        }
}
