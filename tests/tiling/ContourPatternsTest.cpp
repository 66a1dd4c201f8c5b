// Contour patterns: the five built-in contour texts as the library constructor loads them, the
// bounds and steps each pattern makes from its own sheet, a_pv's pair of sheets, sheets laid 3 x 3
// by their steps nesting without overlap (through the boolean engine), a tile put in keeping the
// sheet, and a stored cell keeping its contours when the program's resource differs.
#include "PatternsTestSupport.h"

#include "foundation/ProgramResources.h"
#include "foundation/VirtualFS.h"
#include "geometry/ContourText.h"
#include "scene/Scene.h"
#include "tiling/ContourPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// W and H are the extents of Box. Both are kept because the expected tables measure steps from the
// size and bounds from the edges.
struct TSheetSize {
    double W, H;
    TBox3d Box;
};

// The sheet of a resource, read straight from the program's resources.
TSheetSize SheetOf(const char* resource) {
    // The contours live only for this call; just the measured numbers leave it, so a caller may
    // measure a sheet at any time without keeping the contours alive.
    TOwned<geometry::TContours> sheet(TBaseObject::New<geometry::TContours>(nullptr));
    geometry::LoadFromResource(*sheet, resource);
    TVec3d lo, hi;
    sheet->GetBounds(lo, hi);
    return {hi.x - lo.x, hi.y - lo.y, {lo, hi}};
}

// Row is the step to the next cell along a row and Across the step to the next row. ExpectBox
// compares Bounds in x and y only, while ExpectVec also checks the z of both steps.
struct TExpected {
    TBox3d Bounds;
    TVec3d Row, Across;
};

// Rings is the number of contours in one sheet. Points counts the closing point as well, so 4 is a
// triangle, 5 a four-sided piece and 7 a six-sided one. SubTiles is the number of sheets in one
// cell.
struct TCase {
    const char* Code;
    const char* Resource;
    int Rings, Points, SubTiles;
    std::function<TDynamicCell*()> Make;
    // What the pattern's table gives for a sheet of that box at the joint g.
    std::function<TExpected(const TSheetSize&, double)> Expect;
};

// Each call of the returned function makes a new library pattern, which the tests take into a
// TOwned, so no test sees a joint or tile left by another.
template <class T>
std::function<TDynamicCell*()> Maker() {
    return [] { return static_cast<TDynamicCell*>(TDynamicCell::CreateForLibrary<T>(nullptr)); };
}

// Half the square root of three, rounded to seven digits. The rounding matters: at a joint of
// 0.005 the full value would shift a result by about 1.9e-11, more than the 1e-12 the comparisons
// allow.
const double r3 = 0.8660254;

std::vector<TCase> Cases() {
    return {
        {"a_pv", "A_PV", 42, 7, 2, Maker<TPelvaroPattern>(),
         [](const TSheetSize& s, double g) {
             // The box is 2x wide but its centre lies at -0.027. With W = 0.3 and no joint it runs
             // from -0.327 to 0.273. The row step is doubled because one cell holds two sheets
             // side by side.
             const double x = s.W + r3 * g;
             return TExpected{{{-x - 0.027, s.Box.min.y + 0.024, 0}, {x - 0.027, s.Box.max.y - 0.024, 0}},
                              {(r3 * g + 0.953 * s.W) * 2, 0, 0},
                              {0, g + 0.923 * s.H, 0}};
         }},
        {"a_mst", "A_MST", 36, 5, 1, Maker<TMosaicStonePattern>(),
         [](const TSheetSize& s, double g) {
             // In y the box shrinks by H / 13 less r3 * g on each side: H = 0.26 and g = 0.002
             // take off about 0.0183. Both steps are set for a 2 mm joint, where the joint terms
             // cancel and the step across is 0.24; a smaller joint draws the sheets closer.
             return TExpected{{{s.Box.min.x - g / 2, s.Box.min.y - r3 * g + s.H / 13, 0},
                               {s.Box.max.x + g / 2, s.Box.max.y + r3 * g - s.H / 13, 0}},
                              {s.W - s.W / 7 + g - 0.002, 0, 0},
                              {0, s.H - s.H / 13 + r3 * (g - 0.002), 0}};
         }},
        {"a_mot", "A_MOT", 32, 4, 1, Maker<TMosaicOstranePattern>(),
         [](const TSheetSize& s, double g) {
             // Only the row step is shortened, by a ninth of the width: W = 0.27 and g = 0.002
             // give about 0.2435. The step across is the full height plus the joint, which is why
             // the nesting test leaves this pattern out of its check in y.
             return TExpected{{{s.Box.min.x - r3 * g / 2, s.Box.min.y - g / 2, 0},
                               {s.Box.max.x + r3 * g / 2, s.Box.max.y + g / 2, 0}},
                              {s.W - s.W / 9 + r3 * (g + 0.002), 0, 0},
                              {0, g + s.H, 0}};
         }},
        {"a_mz", "A_MZ", 24, 5, 1, Maker<TMosaicPattern>(),
         [](const TSheetSize& s, double g) {
             // The insets here are fixed lengths and do not scale with the sheet. H = 0.3 and g =
             // 0.002 give a step across of 0.3 + 0.001414 - 0.058, about 0.2434.
             return TExpected{{{s.Box.min.x - g / 2, s.Box.min.y - g / 2 + 0.055, 0},
                               {s.Box.max.x + g / 2, s.Box.max.y + g / 2 - 0.055, 0}},
                              {0.707 * g + s.W - 0.013, 0, 0},
                              {0, 0.707 * g + s.H - 0.058, 0}};
         }},
        {"c_tm", "C_TM", 6, 7, 1, Maker<TTremselPattern>(),
         [](const TSheetSize& s, double g) {
             // The row step also goes down in y, so a row of these sheets runs aslant. With H =
             // 0.254 and g = 0.002, d is 0.052 and each next cell lies 0.051 lower.
             const double d = 0.2 * (s.H - 0.004) + 0.002;
             return TExpected{
                 {{s.Box.min.x - g / 2, s.Box.min.y + d - g / 2, 0},
                  {s.Box.max.x + g / 2, s.Box.max.y - d + g / 2, 0}},
                 {s.W - (0.1 * (s.W - 0.004) + 0.002) + r3 * g, -(0.2 * (s.H - 0.004) + 0.5 * g), 0},
                 {0, g + s.H - d, 0}};
         }},
    };
}

// Only x and y are compared; a difference in z between the boxes goes unnoticed.
void ExpectBox(const TBox3d& a, const TBox3d& b) {
    EXPECT_NEAR(a.min.x, b.min.x, 1e-12);
    EXPECT_NEAR(a.min.y, b.min.y, 1e-12);
    EXPECT_NEAR(a.max.x, b.max.x, 1e-12);
    EXPECT_NEAR(a.max.y, b.max.y, 1e-12);
}

void ExpectVec(const TVec3d& a, const TVec3d& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

// The pieces of a pattern's sub-tiles under their placements, moved by a vector.
void AddPieces(TDynamicCell* p, const TVec3d& by, geometry::TContours* into) {
    for (int k = 0; k < p->SubCells->Count; ++k) {
        TPatternRowCell* sub = p->Sub(k);
        TOwned<geometry::TContours> piece(TBaseObject::New<geometry::TContours>(nullptr));
        // The transform changes contours in place, so it works on a copy and the cell's own sheet
        // stays as it was for the next call.
        piece->Assign(sub->CutContour);
        // The sub-tile's own placement applies first and the move second. The other way round, a
        // sheet turned by a half would be moved in the opposite direction.
        piece->TransformByMat4d(Mat4dMultiply(sub->LocalMatrix(), Mat4dMakeTranslation(by)), false);
        for (int r = 0; r < piece->Count; ++r)
            into->AddContour()->Assign(piece->GetContour(r));
    }
}

// The project tile set is global state that points into this fixture's Project, so it is cleared
// in TearDown, before Project is destroyed.
struct ContourPatterns : ::testing::Test {
    TRowsScene Project;
    void SetUp() override { catalogue::SetProjectTileSet(Project.Tiles.get()); }
    void TearDown() override { catalogue::SetProjectTileSet(nullptr); }
};

} // namespace

TEST_F(ContourPatterns, EachTextLoadsWithItsCountsCounterClockwiseAndClosed) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Code);
        TOwned<TDynamicCell> p(c.Make());
        EXPECT_EQ(p->GetCode(), c.Code);
        ASSERT_EQ(p->SubCells->Count, c.SubTiles);
        for (int k = 0; k < c.SubTiles; ++k) {
            geometry::TContours* sheet = p->Sub(k)->CutContour;
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(sheet->Count, c.Rings);
            double area = 0;
            for (int r = 0; r < sheet->Count; ++r) {
                geometry::TContour* ring = sheet->GetContour(r);
                // A wrong count ends the test here, before the ring's first and last points are
                // read.
                ASSERT_EQ(ring->Count, c.Points) << "ring " << r;
                EXPECT_GT(ring->SignedArea(), 0) << "ring " << r << " runs counter-clockwise";
                // The closing point is stored as a point of its own, equal to the first, and is
                // included in the expected count.
                EXPECT_TRUE(Vec3dEquals(ring->FirstPoint()->GetPosition(), ring->LastPoint()->GetPosition()))
                    << "ring " << r << " is closed by its first point";
                EXPECT_EQ(std::string(ring->GetPoint(0)->ClassName()), "TGLExContourLineSegment");
                area += ring->SignedArea();
            }
            // A sheet of pieces of about 0.3 x 0.3 m, centred.
            const TSheetSize s = SheetOf(c.Resource);
            // The edges of a centred sheet are opposite numbers, so their sum is zero.
            EXPECT_NEAR(s.Box.min.x + s.Box.max.x, 0, 1e-9);
            EXPECT_NEAR(s.Box.min.y + s.Box.max.y, 0, 1e-9);
            EXPECT_GT(s.W, 0.2);
            EXPECT_LT(s.W, 0.35);
            EXPECT_GT(s.H, 0.2);
            EXPECT_LT(s.H, 0.35);
            // A positive area for each ring lets the sum stand for the covered surface. It must
            // exceed half the sheet's box, which catches pieces that load far too small.
            EXPECT_GT(area, 0.5 * s.W * s.H);
        }
        EXPECT_EQ(Codes(p.get()), c.SubTiles == 2 ? std::vector<int>({0, 4}) : std::vector<int>({0}));
    }
}

TEST_F(ContourPatterns, BoundsAndStepsComeFromEachSheetsOwnBounds) {
    for (const TCase& c : Cases())
        for (double g : {0.0, 0.002, 0.005}) {
            // At a joint of zero the terms in g vanish and only the sheet's share is tested; the
            // other two joints then test the factors of g.
            SCOPED_TRACE(std::string(c.Code) + " at " + std::to_string(g));
            TOwned<TDynamicCell> p(c.Make());
            const TSheetSize s = SheetOf(c.Resource);
            // The library constructor's sub-tile box is the sheet's own bounds.
            ExpectBox(p->Sub(0)->Box, s.Box);
            const TExpected e = c.Expect(s, g);
            // The box and the sub-tile placements depend on the joint, so the cell is arranged at
            // g before its Box, which takes no joint, is compared.
            p->ArrangeSubTiles(g);
            ExpectBox(p->GetPatternBounds(g), e.Bounds);
            // The cell's box is the pattern bounds.
            ExpectBox(p->Box, e.Bounds);
            TVec3d row, across;
            // The step across comes before the row step in the argument list. Both are outputs of
            // the same type, so swapping them would still compile.
            p->CellSteps(0, across, g, row, {1, 0, 0}, {0, 1, 0});
            ExpectVec(row, e.Row);
            ExpectVec(across, e.Across);
        }
}

TEST_F(ContourPatterns, APvLaysTwoSheetsTheSecondTurnedByAHalf) {
    for (double g : {0.0, 0.002}) {
        SCOPED_TRACE(g);
        TOwned<TPelvaroPattern> p(TDynamicCell::CreateForLibrary<TPelvaroPattern>(nullptr));
        p->ArrangeSubTiles(g);
        // With W = 0.3 and g = 0.002, a is 0.2859 and b about 0.000866, so the centres lie at
        // about -0.1708 and 0.1168. They are 0.2876 apart, half the row step, which keeps the
        // spacing even from one cell to the next.
        const double a = 0.953 * SheetOf("A_PV").W, b = r3 * g / 2;
        ExpectVec(SubCentre(p.get(), 0), {-(a / 2 + b) - 0.027, 0, 0});
        ExpectVec(SubCentre(p.get(), 1), {a / 2 + b - 0.027, 0, 0});
        // A half turn may be held as plus or minus pi, which is the same position, so the sign is
        // dropped.
        EXPECT_NEAR(std::abs(p->Sub(1)->Rotation->GetValue().z), M_PI, 1e-12);
        // Both sheets read slot 0, so putting one tile into that slot fills the whole cell.
        EXPECT_EQ(p->SlotOfSubTile(1), 0);
    }
}

TEST_F(ContourPatterns, SheetsLaidThreeByThreeByTheirStepsNestWithoutOverlap) {
    catalogue::TTilePattern* sheetTile = SetTile(Project, 300, 300, "Sheet");
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Code);
        TOwned<TDynamicCell> library(c.Make());
        library->SetSlotTile(0, sheetTile);
        const double g = 0.002;
        // Cells as a row makes them: copies laid out at the joint.
        TOwned<TCellList> cells(TBaseObject::New<TCellList>(nullptr));
        auto* cell = dynamic_cast<TDynamicCell*>(
            library->NewCell(cells.get(), 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, g));
        ASSERT_NE(cell, nullptr);
        TVec3d row, across;
        // The steps use the joint the cell was made with; another value here would test spacings
        // that do not belong to these sheets.
        cell->CellSteps(0, across, g, row, {1, 0, 0}, {0, 1, 0});
        TOwned<geometry::TContours> all(TBaseObject::New<geometry::TContours>(nullptr));
        TOwned<geometry::TContours> one(TBaseObject::New<geometry::TContours>(nullptr));
        AddPieces(cell, {0, 0, 0}, one.get());
        // Three by three is the smallest layout in which the middle cell has neighbours on all
        // sides, diagonals included.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                AddPieces(cell, Vec3dAdd(Vec3dScale(row, i), Vec3dScale(across, j)), all.get());
        // The cell's area is divided by its sub-tiles to give the area of one sheet, so that a_pv
        // with its two sheets is held to the same limit as the others.
        const double pieces = one->ContoursTotalArea() / cell->SubCells->Count;
        // The union of every piece against the sum of their areas.
        TOwned<geometry::TContours> empty(TBaseObject::New<geometry::TContours>(nullptr));
        TOwned<geometry::TContours> united(all->BooleanOp(geometry::TBooleanOperation::ADD, empty.get()));
        ASSERT_NE(united, nullptr);
        // Area shared by two pieces counts twice in the sum and once in the union. Two pieces of
        // 0.010 sharing 0.001 give 0.020 - 0.019 = 0.001.
        const double overlap = all->ContoursTotalArea() - united->ContoursTotalArea();
        // The limit is one hundredth of a single sheet for all nine cells together, which leaves
        // room for rounding along touching edges but not for a real collision.
        EXPECT_LT(overlap, 0.01 * pieces) << "overlap " << overlap << " m2 of a sheet of " << pieces;
        // Along the row the sheets reach into one another's bounds: they nest, they do not stand
        // apart (a_mot's rows of triangles stack straight).
        const TSheetSize s = SheetOf(c.Resource);
        // The row step of a_pv spans two sheets, so it is divided by their number before it is
        // compared with the width of one.
        EXPECT_LT(row.x / cell->SubCells->Count, s.W);
        if (std::string(c.Code) != "a_mot") {
            EXPECT_LT(across.y, s.H);
        }
    }
}

TEST_F(ContourPatterns, ATilePutInKeepsTheSheetAndItsBox) {
    catalogue::TTilePattern* tile = SetTile(Project, 300, 300, "Sheet");
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Code);
        TOwned<TDynamicCell> p(c.Make());
        const TSheetSize s = SheetOf(c.Resource);
        p->SetSlotTile(0, tile);
        // A single filled slot must complete every pattern, also the one with two sheets.
        ASSERT_TRUE(p->IsComplete());
        for (int k = 0; k < c.SubTiles; ++k) {
            EXPECT_EQ(p->Sub(k)->Tile, tile);
            ASSERT_NE(p->Sub(k)->CutContour, nullptr);
            EXPECT_EQ(p->Sub(k)->CutContour->Count, c.Rings);
            // The box must stay that of the contours and not become the 300 x 300 size of the
            // tile.
            ExpectBox(p->Sub(k)->Box, s.Box);
        }
    }
}

namespace {

// A program resource table of the packed one with one resource's text replaced.
struct TReplacedResource {
    // The installed table points into Entries, and the replaced entry into Text. Both are members
    // so that they live as long as the table is in use.
    std::vector<TResourceEntry> Entries;
    std::string Text;
    TReplacedResource(const char* name, std::string text) : Text(std::move(text)) {
        const TResourceTable table = ProgramResourceTable();
        Entries.assign(table.Entries, table.Entries + table.Count);
        for (TResourceEntry& e : Entries)
            if (e.TypeId == RT_RCDATA && e.Name && std::string(e.Name) == name) {
                // Text was already moved into its member before this body runs, so the pointer
                // stays good for the object's lifetime. Size leaves out the terminating zero. If
                // no entry has the name, the copied table is installed unchanged.
                e.Data = reinterpret_cast<const unsigned char*>(Text.c_str());
                e.Size = Text.size();
            }
        SetProgramResourceTable({Entries.data(), Entries.size()});
        FreeVirtualFS();
    }
    ~TReplacedResource() {
        // The table is withdrawn in the destructor's body, which runs before the members it points
        // into are freed.
        SetProgramResourceTable({nullptr, 0});
        FreeVirtualFS();
    }
};

} // namespace

TEST_F(ContourPatterns, AStoredCellKeepsTheContoursOfItsFile) {
    catalogue::TTilePattern* tile = Project.SceneTile(300, 300, "Sheet");
    TDebugSurface* s = Project.AddSurface(1.0, 1.0);
    {
        // The source pattern dies at the end of this block, so the cells that are saved must hold
        // contours of their own.
        TOwned<TMosaicStonePattern> source(TDynamicCell::CreateForLibrary<TMosaicStonePattern>(nullptr));
        source->SetSlotTile(0, tile);
        s->SetSelected(true);
        TInsertRowParams p;
        RowParams(p, source.get(), 0.002, PackAlignment(0, 0), false);
        s->ExecuteCommand(cmAddRow, &p);
        ASSERT_TRUE(p.Handled);
    }
    ASSERT_FALSE(PatternCellsOf(s).empty());
    // The scene is saved while the resource still holds the full sheet. Saving after the swap
    // would no longer show which of the two texts the loaded cell follows.
    TMemoryStream saved = SaveScene(Project.Scene.get());
    // The program's "A_MST" now holds one square.
    TReplacedResource square("A_MST", "1\r\n5\r\n0\r\n"
                                      "TGLExContourLineSegment\r\n0\r\n-0,1\r\n-0,1\r\n0\r\nno mark\r\n"
                                      "TGLExContourLineSegment\r\n0\r\n0,1\r\n-0,1\r\n0\r\nno mark\r\n"
                                      "TGLExContourLineSegment\r\n0\r\n0,1\r\n0,1\r\n0\r\nno mark\r\n"
                                      "TGLExContourLineSegment\r\n0\r\n-0,1\r\n0,1\r\n0\r\nno mark\r\n"
                                      "TGLExContourLineSegment\r\n0\r\n-0,1\r\n-0,1\r\n0\r\nno mark\r\n");
    TOwned<TMosaicStonePattern> fresh(TDynamicCell::CreateForLibrary<TMosaicStonePattern>(nullptr));
    // This is the control: one contour proves that the swap took effect. Without it the 36
    // contours found below could simply have come from the resource.
    ASSERT_EQ(fresh->Sub(0)->CutContour->Count, 1) << "the library constructor reads the resource";
    ExpectBox(fresh->Sub(0)->Box, {{-0.1, -0.1, 0}, {0.1, 0.1, 0}});
    TOwned<scene::TScene> loaded(LoadScene(saved));
    ASSERT_NE(loaded, nullptr);
    TDebugSurface* back = nullptr;
    for (int i = 0; i < loaded->Root->Children()->Count && !back; ++i)
        back = dynamic_cast<TDebugSurface*>(loaded->Root->Children()->Items[i]);
    ASSERT_NE(back, nullptr);
    int cells = 0;
    for (TDynamicCell* cell : PatternCellsOf(back)) {
        ASSERT_NE(dynamic_cast<TMosaicStonePattern*>(cell), nullptr);
        ++cells;
        ASSERT_EQ(cell->SubCells->Count, 1);
        ASSERT_NE(cell->Sub(0)->CutContour, nullptr);
        EXPECT_EQ(cell->Sub(0)->CutContour->Count, 36);
    }
    // Without this count a surface loaded with no cells would pass, because the loop's checks
    // would never run.
    EXPECT_GT(cells, 0);
}

namespace {

// The area of the tiles' triangles a branch cache holds (its batches of tile materials, as the
// surface's frame sees them), and their bounds.
double CachedArea(scene::TBranchCache* cache, TBox3d& box) {
    double area = 0;
    box = EmptyBox3d;
    for (int b = 0; b < cache->Count; ++b) {
        // Batches of other materials add neither to the area nor to the box.
        if (!dynamic_cast<catalogue::TTilePatternMaterial*>(cache->Batch(b)->Material)) continue;
        render::TVerticesList* v = cache->Batch(b)->Vertices;
        for (int i = 0; v && i < v->Count; ++i) {
            const TVec3s p = v->GetItem(i);
            Box3dIncludePoint(box, {p.x, p.y, p.z});
        }
        // Every three vertices in a row form one triangle; an incomplete group at the end is left
        // out.
        for (int i = 0; v && i + 2 < v->Count; i += 3) {
            const TVec3s p = v->GetItem(i), q = v->GetItem(i + 1), r = v->GetItem(i + 2);
            // Half the cross product in x and y, without its sign, so the winding does not matter.
            // Corners (0, 0), (0.1, 0) and (0, 0.1) give 0.005. Triangles that overlap are counted
            // twice.
            area += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
        }
    }
    return area;
}

} // namespace

TEST_F(ContourPatterns, TheBatchesOfALaidWallHoldItsSheetsPiecesInsideItsOutline) {
    catalogue::TTilePattern* tile = SetTile(Project, 300, 300, "Sheet", qRgb(200, 40, 40));
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Code);
        TOwned<TDynamicCell> source(c.Make());
        source->SetSlotTile(0, tile);
        // A wall of 1.1 x 0.9 m filled from its corner: sheets inside it and sheets across its edges.
        TDebugSurface* s = Project.AddSurface(2.2, 1.8);
        // The wall is 1.1 x 0.9 m although 2.2 and 1.8 were passed above; the limits at the end of
        // the test use the halved size.
        s->SetSelected(true);
        TInsertRowParams p;
        RowParams(p, source.get(), 0.002, PackAlignment(0, 0), true);
        s->ExecuteCommand(cmAddRow, &p);
        s->SetSelected(false);
        ASSERT_TRUE(p.Handled);
        // The pieces of every sheet cut to its band's outline by the boolean engine, in the band's
        // frame.
        double inside = 0;
        TTileAreas* bands = Bands(s);
        for (int b = 0; b < bands->Count; ++b) {
            TTileArea* band = bands->Band(b);
            TOwned<geometry::TContours> pieces(TBaseObject::New<geometry::TContours>(nullptr));
            for (TDynamicCell* cell : band->PatternCells())
                for (int k = 0; k < cell->SubCells->Count; ++k) {
                    TPatternRowCell* sheet = cell->Sub(k);
                    TOwned<geometry::TContours> piece(TBaseObject::New<geometry::TContours>(nullptr));
                    piece->Assign(sheet->CutContour);
                    // The sheet's absolute matrix followed by the band's inverse brings the piece
                    // into the band's frame, where the clip contour lies. Without the inverse the
                    // two would meet only if the band stood at the origin.
                    piece->TransformByMat4d(
                        Mat4dMultiply(sheet->AbsoluteMatrix(), band->InverseAbsoluteMatrix()), false);
                    for (int r = 0; r < piece->Count; ++r)
                        pieces->AddContour()->Assign(piece->GetContour(r));
                }
            TOwned<geometry::TContours> cut(
                pieces->BooleanOp(geometry::TBooleanOperation::AND, band->ClipContour()));
            ASSERT_NE(cut, nullptr);
            // Each band is cut in its own frame, but placement does not change an area, so the
            // results can be added up.
            inside += cut->ContoursTotalArea();
        }
        // The bound is about 0.84 of the wall's 0.99 square metres. It also keeps the comparison
        // below from passing with zero on both sides.
        EXPECT_GT(inside, 0.85 * 1.1 * 0.9) << "the sheets cover the wall";
        // Twice: the second batch takes the meshes the sheets keep.
        for (int round = 0; round < 2; ++round) {
            // Each round gets an empty cache, so the triangles of the first are not counted again
            // in the second.
            TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
            scene::TBatchContext batch;
            batch.Cache = cache.get();
            scene::CollectBatches(s, batch);
            TBox3d box;
            EXPECT_NEAR(CachedArea(cache.get(), box), inside, 1e-6) << "round " << round;
            // The wall's corner is the origin of the surface's frame, so any vertex below zero or
            // beyond 1.1 x 0.9 belongs to a sheet not cut at the edge.
            EXPECT_GE(box.min.x, -1e-6);
            EXPECT_LE(box.max.x, 1.1 + 1e-6);
            EXPECT_GE(box.min.y, -1e-6);
            EXPECT_LE(box.max.y, 0.9 + 1e-6);
        }
    }
}
