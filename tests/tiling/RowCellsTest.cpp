/*
 * Tests the cells of tile rows on small scenes that are really laid, drawn, saved and loaded. The
 * fixture puts a surface into its scene and runs the insert command on it. A test then takes a
 * cell out of the first band's first row, acts on it by a direct call or a command, and compares
 * the outcome with numbers worked out by hand. Tile sizes are given in millimetres and everything
 * measured on the surface in metres, so a 300 tile is 0.3 wide. Commands can regroup or refill
 * rows, so cells are fetched by index again after a change instead of being kept.
 */
#include "RowsTestSupport.h"

#include "catalogue/RandomPatterns.h"
#include "render/ContextMatrices.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/Shaders.h"
#include "scene/Scene.h"
#include "scene/SnapCandidates.h"
#include "tiling/RowArrow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// GoogleTest builds a new fixture object for each test, so surfaces and tiles added to Project by
// one test do not reach the next.
struct Cells : ::testing::Test {
    TRowsScene Project;

    // The w and h given are half sizes: Lay(3, 1, ...) makes a surface of 6 x 2. The rows come
    // from the same cmAddRow command that inserts rows elsewhere, with count as the number of rows
    // asked for and gap as the joint between tiles.
    TTileSurface* Lay(double w, double h, TObject* tile, int count = 1, double gap = 0.002) {
        auto* s = Project.AddSurface(2 * w, 2 * h);
        TInsertRowParams p;
        RowParams(p, tile, gap, PackAlignment(0, 0), false, count);
        s->ExecuteCommand(cmAddRow, &p);
        return s;
    }
    // Needs a surface on which at least one row was laid; nothing here checks for a missing band
    // or row.
    TTileRow* FirstRow(TTileSurface* s) { return Bands(s)->Band(0)->Rows->Row(0); }
};

// Each expected code is the first of 2 and 6, the quarter turns, that is met when counting up from
// the requested one, with 7 followed by 0: 0 goes to 2, 3 passes 4 and 5 to reach 6, and 7 passes
// 0 and 1 to reach 2.
TEST_F(Cells, InsertTileTriesTheOrientationsFromTheRequestedOne) {
    // Rows of 300 x 200 tiles: a 200 x 300 tile fits only turned by a quarter.
    TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 200));
    TTileRow* row = FirstRow(s);
    const int before = row->CellCount();
    // Cell 2 is the selected one and the insertion below is at index 3, directly after it.
    row->Cell(2)->Selected = 1;
    for (auto [requested, laid] : {std::pair{0, 2}, std::pair{3, 6}, std::pair{7, 2}}) {
        TInsertTileParams p;
        p.SetSource(Project.SceneTile(200, 300, "Upright"));
        p.Orientation = requested;
        p.Direction = 1;
        ASSERT_TRUE(row->Cells->InsertTileAt(&p, 3, true));
        auto* cell = dynamic_cast<TPatternRowCell*>(row->Cell(3));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->Orientation, laid) << requested;
        // Takes the laid tile out again so that the next request meets index 3 in a row without an
        // upright tile.
        row->Cells->Delete(3);
    }
    // A tile that fits in no orientation is not laid.
    const int count = row->CellCount();
    TInsertTileParams p;
    // At 500 x 500 a quarter turn changes nothing, and both sides exceed the row's 200 height. The
    // refusal has to leave Handled unset and the row's cells as they were.
    p.SetSource(Project.SceneTile(500, 500, "Big"));
    EXPECT_FALSE(row->Cells->InsertTileAt(&p, 3, true));
    EXPECT_FALSE(p.Handled);
    EXPECT_EQ(row->CellCount(), count);
    EXPECT_GT(count, 0);
    (void)before;
}

// All tiles have the same width, so once the gap closes, the cell that followed the deleted one
// must stand exactly where the deleted one stood. That is why the old positions can be compared
// index by index.
TEST_F(Cells, DeletingTheMiddleTileClosesTheGap) {
    TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 300));
    TTileRow* row = FirstRow(s);
    std::vector<double> xs;
    for (int i = 0; i < row->CellCount(); ++i)
        xs.push_back(row->Cell(i)->Position->GetValue().x);
    const int middle = row->CellCount() / 2;
    // The delete command carries no index in its parameters; the selection tells it which cell to
    // remove.
    row->Cell(middle)->Selected = 1;
    TCommandParamsBase p;
    row->Cells->ExecuteCommand(cmDeleteTileFromRow, &p);
    EXPECT_TRUE(p.Handled);
    // The cells after it moved back by its step; the row refilled at its right end.
    for (int i = middle; i + 1 < static_cast<int>(xs.size()); ++i)
        EXPECT_NEAR(row->Cell(i)->Position->GetValue().x, xs[i], 1e-12) << i;
    // The same count as before, although one cell was deleted, shows that the row was filled up
    // again. The last cell's position is left out of the loop above.
    EXPECT_EQ(row->CellCount(), static_cast<int>(xs.size()));
}

// The three replacements act on the same cell one after another, so their order matters: each is
// judged against what the one before left there.
TEST_F(Cells, ReplaceLaysOnlyWhatFitsTheCell) {
    TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 300));
    auto* cell = dynamic_cast<TPatternRowCell*>(FirstRow(s)->Cell(1));
    ASSERT_TRUE(cell);
    TInsertTileParams tall;
    tall.SetSource(Project.SceneTile(300, 600, "Tall"));
    // A tile of 300 x 600 is too long for a 300 x 300 cell in either direction, and a refused
    // replacement must leave the old tile in place.
    EXPECT_FALSE(cell->Replace(&tall));
    EXPECT_EQ(cell->Tile->Tile->TileName, "Tile");
    TInsertTileParams half;
    half.SetSource(Project.SceneTile(300, 150, "Half"));
    EXPECT_TRUE(cell->Replace(&half));
    EXPECT_EQ(cell->Tile->Tile->TileName, "Half");
    EXPECT_EQ(cell->Orientation, 0);
    // A 150 x 300 tile fits turned.
    TInsertTileParams upright;
    // The cell holds the 300 x 150 tile by now. In the first 300 x 300 cell an upright tile would
    // have fitted without turning, so orientation 2 also shows that the cell is measured as it
    // stands after the last replacement.
    upright.SetSource(Project.SceneTile(150, 300, "Upright"));
    EXPECT_TRUE(cell->Replace(&upright));
    EXPECT_EQ(cell->Orientation, 2);
}

// Zone 0 is the inner box, 1 left, 2 right, 3 bottom and 4 top. In a corner the larger share of
// the outer half size decides: (-0.14, -0.06) has 0.14 / 0.15 = 0.93 against 0.06 / 0.1 = 0.6 and
// goes left, while (-0.08, -0.09) has 0.53 against 0.9 and goes to the bottom.
TEST_F(Cells, DropZonesWithInclusiveEdgesAndDiagonalCorners) {
    const TBox3d outer{{-0.15, -0.1, 0}, {0.15, 0.1, 0}};
    const TBox3d inner{{-0.075, -0.05, 0}, {0.075, 0.05, 0}};
    struct {
        double X, Y;
        int Zone;
    } cases[] = {
        {0, 0, 0},
        {0.075, 0.05, 0},
        {-0.075, -0.05, 0}, // inner box, edges included
        {-0.1, 0, 1},
        {0.1, 0, 2},
        {0, -0.08, 3},
        {0, 0.08, 4},
        // Corners: split by the outer box's diagonals (y = x * 0.1 / 0.15).
        {-0.14, -0.06, 1},
        {-0.08, -0.09, 3},
        {0.14, -0.06, 2},
        {0.08, -0.09, 3},
        {-0.14, 0.06, 1},
        {-0.08, 0.09, 4},
        {0.14, 0.06, 2},
        {0.08, 0.09, 4},
    };
    // ZoneOf is called on the class with two boxes and a point, so this test needs no surface or
    // laid cell.
    for (const auto& c : cases)
        EXPECT_EQ(TPatternRowCell::ZoneOf(outer, inner, {c.X, c.Y, 0}), c.Zone) << c.X << "," << c.Y;
}

TEST_F(Cells, SplitByLineMakesTwoCellsAJointApartOrOneWithoutSlivers) {
    struct {
        double Line; // x of the cut (the joint's middle) in the cell, from its left edge
        int Cells;   // cells that stand where the one was
        double LeftWidth, RightWidth;
    } cases[] = {
        {0.15, 2, 0.149, 0.149},  // both pieces
        {0.2996, 1, 0.2986, 0},   // the right piece 0.0003 x 0.3: a sliver, not made
        {0.298, 2, 0.297, 0.001}, // 0.001 x 0.3 is made
        {0.5, 1, 0.3, 0},         // the line misses the tile: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        // Every case lays a surface of its own, because a split changes the row for good and the
        // next case needs a whole tile at index 2.
        TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 300));
        TTileRow* row = FirstRow(s);
        const int before = row->CellCount();
        auto* cell = dynamic_cast<TPatternRowCell*>(row->Cell(2));
        // Taken before the split, since afterwards the cell at index 2 may be only the left piece
        // with another centre.
        const TVec3d centre = CellCentre(s, cell);
        TSliceTileParams p;
        // Local x runs from -0.15 to 0.15 about the tile's centre, so the distance from the left
        // edge is shifted by -0.15 before it is carried into the world.
        p.Point = Vec3dTransformPoint({-0.15 + c.Line, 0, 0}, cell->AbsoluteMatrix());
        const TMat4d& m = cell->AbsoluteMatrix();
        // Row 1 of the matrix is the cell's own y axis in the world, which makes the cut run
        // upright through the tile however the surface stands.
        p.Direction = {m[1].x, m[1].y, m[1].z};
        p.Spacing = 0.002;
        cell->SplitByLine(&p);
        // One cell is replaced by c.Cells cells, hence the minus one; a count of 1 covers both the
        // dropped sliver and the line that misses.
        EXPECT_EQ(row->CellCount(), before + c.Cells - 1);
        auto width = [](TRowCell* x) { return x->Box.max.x - x->Box.min.x; };
        EXPECT_NEAR(width(row->Cell(2)), c.LeftWidth, 1e-9);
        // The left piece keeps its place in the tile: its left edge stays.
        EXPECT_NEAR(CellCentre(s, row->Cell(2)).x - width(row->Cell(2)) / 2, centre.x - 0.15, 1e-9);
        if (c.Cells == 2) {
            EXPECT_NEAR(width(row->Cell(3)), c.RightWidth, 1e-9);
            // The left edge of the right piece less the right edge of the left piece, each edge
            // found as the centre plus or minus half the width.
            const double gap = (CellCentre(s, row->Cell(3)).x - width(row->Cell(3)) / 2) -
                               (CellCentre(s, row->Cell(2)).x + width(row->Cell(2)) / 2);
            EXPECT_NEAR(gap, 0.002, 1e-9);
        }
    }
}

// The hint is produced by a real drag preview, not filled in by hand, so the block that goes
// through the file has the points a user's drag would give it.
TEST_F(Cells, TheHintBlockRoundTripsAndReadingClearsShowHint) {
    TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 300));
    auto* cell = dynamic_cast<TPatternRowCell*>(FirstRow(s)->Cell(1));
    TDragRowParams drag;
    drag.Inner->SetSource(Project.SceneTile(300, 300, "Dragged"));
    // 0.12 right of the centre of a tile that ends at 0.15 is near the right edge, which gives
    // zone 2 below.
    drag.HitPoint = Vec3dTransformPoint({0.12, 0, 0}, cell->AbsoluteMatrix());
    cell->ExecuteCommand(cmDragRowPreview, &drag);
    EXPECT_TRUE(drag.Inner->Handled);
    EXPECT_EQ(cell->Hint.Zone, 2);
    EXPECT_EQ(cell->Hint.ShowHint, 1);
    EXPECT_EQ(cell->Hint.Marked, 1);
    // A copy by value, so later changes to the cell's hint cannot reach the expected values.
    const TCellHintBlock shown = cell->Hint;

    TMemoryStream file = SaveScene(Project.Scene.get());
    TOwned<scene::TScene> back = LoadScene(file);
    TTileSurface* loaded = nullptr;
    // The loaded scene is a separate tree of objects, so the surface has to be searched for by its
    // type; pointers into the first scene are of no use here.
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* t = dynamic_cast<TTileSurface*>(back->Root->Children()->Items[i])) loaded = t;
    ASSERT_TRUE(loaded);
    auto* again = dynamic_cast<TPatternRowCell*>(FirstRow(loaded)->Cell(1));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Hint.ShowHint, 0);
    EXPECT_EQ(again->Hint.Marked, shown.Marked);
    EXPECT_EQ(again->Hint.Zone, shown.Zone);
    const TCellHintBlock read = again->Hint;
    // Compares bytes from LineStart on, over the block's size less 8. That leaves out ShowHint,
    // which reading has cleared, and it relies on LineStart lying 8 bytes into the block; move a
    // field in front of it and the length must follow.
    EXPECT_EQ(std::memcmp(&read.LineStart, &shown.LineStart, sizeof(TCellHintBlock) - 8), 0);
    EXPECT_TRUE(Messages().empty());
}

// The same copy is assigned twice, first from a cell with hint points and then from one without.
// The second step matters: an Assign that skipped a source without points would leave the old ones
// in the copy.
TEST_F(Cells, ACopyTakesTheHintOfItsSourceWhetherItHasPointsOrNot) {
    TTileSurface* s = Lay(3, 1, Project.SceneTile(300, 300));
    TTileRow* row = FirstRow(s);
    auto* hinted = dynamic_cast<TPatternRowCell*>(row->Cell(1));
    auto* plain = dynamic_cast<TPatternRowCell*>(row->Cell(2));
    ASSERT_TRUE(hinted && plain);
    TDragRowParams drag;
    drag.Inner->SetSource(Project.SceneTile(300, 300, "Dragged"));
    drag.HitPoint = Vec3dTransformPoint({0.12, 0, 0}, hinted->AbsoluteMatrix());
    hinted->ExecuteCommand(cmDragRowPreview, &drag);
    const TCellHintBlock shown = hinted->Hint;
    const TCellHintBlock none = plain->Hint;
    EXPECT_FALSE(Vec3dEquals(shown.Tip, {0, 0, 0}));
    const TCellHintBlock zeros{};
    // A cell that no drag has touched reads as a block of zeros, which makes it a valid reference
    // for the cleared copy further down.
    EXPECT_EQ(std::memcmp(&none, &zeros, sizeof none), 0);

    // The copy is made without a parent and stands in no row, so TOwned has to free it.
    TOwned<TPatternRowCell> copy(TBaseObject::New<TPatternRowCell>(nullptr));
    copy->Assign(hinted);
    const TCellHintBlock copied = copy->Hint;
    EXPECT_EQ(std::memcmp(&copied, &shown, sizeof copied), 0);
    // A cell without points makes those of the copy zero again.
    copy->Assign(plain);
    const TCellHintBlock cleared = copy->Hint;
    EXPECT_EQ(std::memcmp(&cleared, &none, sizeof cleared), 0);
}

// The mix stays the cell's Source while Tile is the pattern picked from it. Were the pick made
// once for the whole row, all cells would show the same tile and one of the two counters would
// stay at zero.
TEST_F(Cells, ARandomMixPicksAnewForEveryCopy) {
    auto* a = Project.SceneTile(300, 300, "A");
    auto* b = Project.SceneTile(300, 300, "B");
    auto* mix = Project.Root()->AddNew<catalogue::TRandomTilesPattern>();
    mix->Tile->Width = 300;
    mix->Tile->Height = 300;
    mix->AddPattern(a, 0.5);
    mix->AddPattern(b, 0.5);
    int draw = 0;
    // Replaces chance by alternating draws of 0.1 and 0.9. With shares of 0.5 each they fall on
    // different sides of the boundary, so both tiles turn up in a row of a few cells.
    catalogue::SetTileRandomSource([&draw] { return (draw++ % 2) ? 0.9 : 0.1; });
    TTileSurface* s = Lay(3, 1, mix);
    TTileRow* row = FirstRow(s);
    ASSERT_GE(row->CellCount(), 4);
    int as = 0, bs = 0;
    for (int i = 0; i < row->CellCount(); ++i) {
        auto* c = dynamic_cast<TPatternRowCell*>(row->Cell(i));
        ASSERT_TRUE(c && c->Tile);
        EXPECT_EQ(c->Source, mix);
        (c->Tile == a ? as : bs)++;
    }
    EXPECT_GT(as, 0);
    EXPECT_GT(bs, 0);
}

// Compares two areas found independently: the triangles in the batches and the cells' boxes cut to
// the band. A piece missing from the batches lowers the first sum; a piece batched twice or
// reaching past the clip raises it.
TEST_F(Cells, BatchedPiecesCoverExactlyTheBandsVisiblePart) {
    // A tile with a picture (a cell draws and batches the picture it shows).
    catalogue::TTilePattern* tile = Project.SceneTile(300, 300);
    tile->Tile->Images->Add()->SetFileName("tile.jpg");
    TTileSurface* s = Lay(1.0, 0.7, tile, 3);
    TTileArea* band = Bands(s)->Band(0);
    TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
    scene::TBatchContext batch;
    batch.Cache = cache.get();
    scene::CollectBatches(s, batch);
    // The area of every batched triangle, in the surface's plane.
    double total = 0;
    for (int i = 0; i < cache->Count; ++i) {
        render::TMeshData* mesh = cache->Batch(i);
        // Batches with any other material are passed over, because the sum it is compared with
        // counts tiles only and not the joints.
        if (!dynamic_cast<catalogue::TTilePatternMaterial*>(cache->Batch(i)->Material)) continue;
        auto* v = mesh->GetVertices(true);
        const int n = mesh->GetTriangleCount();
        for (int t = 0; t < n; ++t) {
            const auto tri = mesh->GetTriangle(t);
            const TVec3s a = v->List()[tri[0]], b = v->List()[tri[1]], c = v->List()[tri[2]];
            // Half the absolute cross product of two edges in x and y. The absolute value keeps
            // triangles of opposite winding from cancelling each other.
            total += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        }
    }
    geometry::TSimpleContours* clip = band->ClipContour();
    ASSERT_TRUE(clip);
    // The visible area: the band's part of the surface area less the joints between the tiles.
    double tiles = 0;
    for (int r = 0; r < band->Rows->Count; ++r)
        for (int c = 0; c < band->Rows->Row(r)->CellCount(); ++c) {
            TRowCell* cell = band->Rows->Row(r)->Cell(c);
            // Goes from the cell to the world and back into the band, since the clip contour's
            // bounds have to be in the same coordinates as the box they are compared with.
            const TBox3d b = BoxUnderMatrix(
                cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), band->InverseAbsoluteMatrix()));
            TVec3d lo, hi;
            clip->GetBounds(lo, hi);
            // Clamped at zero so that a cell wholly outside the clip adds nothing; without it, two
            // negative overlaps would multiply to a positive area. Working with bounds is exact as
            // long as the clip contour is an upright rectangle.
            const double w = std::max(0.0, std::min(b.max.x, hi.x) - std::max(b.min.x, lo.x));
            const double h = std::max(0.0, std::min(b.max.y, hi.y) - std::max(b.min.y, lo.y));
            tiles += w * h;
        }
    // Guards against an empty result: with nothing batched and no visible cells, both sums would
    // be zero and agree.
    EXPECT_GT(total, 0);
    EXPECT_NEAR(total, tiles, 1e-6);
}

} // namespace

namespace {

TEST_F(Cells, ADeletedTileLeavesItsCellsWithoutATile) {
    auto* tile = Project.SceneTile(300, 300);
    TTileSurface* s = Lay(3, 1, tile, 2);
    TTileAreaRows* rows = Bands(s)->Band(0)->Rows;
    // One link per tile in the row system, none per cell.
    ASSERT_TRUE(rows->Links);
    EXPECT_EQ(rows->Links->Count, 1);
    // The cells are not told directly by the test. The single link held by the row system has to
    // clear Tile and Source in the cells of both rows.
    FreeAndNil(tile);
    for (int r = 0; r < rows->Count; ++r)
        for (int c = 0; c < rows->Row(r)->CellCount(); ++c) {
            auto* cell = dynamic_cast<TPatternRowCell*>(rows->Row(r)->Cell(c));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->Tile, nullptr);
            EXPECT_EQ(cell->Source, nullptr);
        }
    // A cell without its tile keeps its box and draws nothing.
    TRecordingRender render(Project.Scene.get());
    // Nothing is compared here; the point is that drawing gets through cells whose Tile is null.
    s->Render(render.Pass);
    EXPECT_GT(rows->Row(0)->Cell(0)->Box.max.x, 0);
}

} // namespace

namespace {

// The drop of a tile on a cell's edge, as the surface hands it down (command 111 with the drop flag).
void Drop(TTileSurface* s, TPatternRowCell* cell, TObject* tile, const TVec3d& local, int orientation = 0) {
    // The point is given in the cell's own coordinates in metres, from its centre. The preview
    // goes first, as in a real drag, so the drop meets a cell that already carries a hint.
    TDragRowParams preview;
    preview.Inner->SetSource(tile);
    preview.Inner->Gap = 0.002;
    preview.Inner->Orientation = orientation;
    preview.HitPoint = Vec3dTransformPoint(local, cell->AbsoluteMatrix());
    cell->ExecuteCommand(cmDragRowPreview, &preview);
    TDragRowParams drop;
    drop.Drop = 1;
    drop.Inner->SetSource(tile);
    drop.Inner->Gap = 0.002;
    drop.Inner->Orientation = orientation;
    // Reuses the world point of the preview, so both commands name the same spot. After the drop
    // the rows may have been rebuilt, so callers should not go on using the cell they passed in.
    drop.HitPoint = preview.HitPoint;
    cell->ExecuteCommand(cmDragRowPreview, &drop);
    (void)s;
}

// A selected cell draws the process-wide row arrow. Drawn under a later render setup, after the
// resource lists of the first one went, the arrow's material takes its shader from the lists of
// now (it kept the one that went with the first lists).
TEST_F(Cells, TheRowArrowTakesItsShaderFromTheResourceListsOfNow) {
    TTileSurface* s = Lay(1.2, 1, Project.SceneTile(300, 300), 1);
    TRowCell* cell = FirstRow(s)->Cell(1);
    // Without the selection the cell would not draw the arrow, and the arrow's material would not
    // be brought up to date.
    cell->Selected = 1;
    for (int setup = 0; setup < 2; ++setup) {
        // Lives for one pass of the loop only, so the second pass draws under a newly made setup.
        // A shader kept from the first would not be found in the list asked below.
        TRecordingRender render(Project.Scene.get());
        render.Context->RenderFlags = rsMainPass;
        cell->Render(render.Pass);
        render::TShader* shader = RowArrow()->ArrowMaterial->Shader;
        ASSERT_NE(shader, nullptr) << setup;
        EXPECT_GE(render::ShaderResources->IndexOf(shader), 0) << "setup " << setup;
    }
}

TEST_F(Cells, DroppingOnTheTopEdgeInsertsARowAboveTheCell) {
    TTileSurface* s = Lay(1.2, 2, Project.SceneTile(300, 300), 2);
    TTileAreas* bands = Bands(s);
    const int rowsBefore = bands->Band(0)->Rows->Count;
    auto* cell = dynamic_cast<TPatternRowCell*>(bands->Band(0)->Rows->Row(0)->Cell(1));
    // 0.14 above the centre lies just inside the top edge at 0.15, which is the top zone.
    Drop(s, cell, Project.SceneTile(300, 300), {0, 0.14, 0});
    int rows = 0;
    // Counts over all bands, since the new row may end up in a band other than the first. The
    // count before reads only band 0, which relies on all rows laid at the start standing there.
    for (int b = 0; b < bands->Count; ++b)
        rows += bands->Band(b)->Rows->Count;
    EXPECT_EQ(rows, rowsBefore + 1);
    // The rows were regrouped (the cell dropped on may be a copy now): no cell keeps a mark or hint.
    for (int b = 0; b < bands->Count; ++b)
        for (int r = 0; r < bands->Band(b)->Rows->Count; ++r)
            for (int c = 0; c < bands->Band(b)->Rows->Row(r)->CellCount(); ++c)
                if (auto* t = dynamic_cast<TPatternRowCell*>(bands->Band(b)->Rows->Row(r)->Cell(c))) {
                    EXPECT_EQ(t->Hint.Marked, 0);
                    EXPECT_EQ(t->Hint.ShowHint, 0);
                }
}

TEST_F(Cells, DroppingAWideTileOnTheRightEdgeLaysItUprightInAVerticalRow) {
    TTileSurface* s = Lay(1.2, 1, Project.SceneTile(300, 300), 2);
    TTileAreas* bands = Bands(s);
    auto* cell = dynamic_cast<TPatternRowCell*>(bands->Band(0)->Rows->Row(0)->Cell(1));
    auto* wide = Project.SceneTile(300, 150, "Wide");
    Drop(s, cell, wide, {0.14, 0, 0});
    // Somewhere a cell of the wide tile stands upright (turned by a quarter).
    int upright = 0;
    // The drop may leave bands without rows, so Rows is tested in the loop condition before its
    // count is read. Orientations 2 and 6 are the two quarter turns, and either is accepted.
    for (int b = 0; b < bands->Count; ++b)
        for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r)
            for (int c = 0; c < bands->Band(b)->Rows->Row(r)->CellCount(); ++c)
                if (auto* t = dynamic_cast<TPatternRowCell*>(bands->Band(b)->Rows->Row(r)->Cell(c)))
                    if (t->Tile == wide && (t->Orientation == 2 || t->Orientation == 6)) ++upright;
    EXPECT_GT(upright, 0);
}

TEST_F(Cells, SnapPointsFollowTheSnapModeAndLineHits) {
    TTileSurface* s = Lay(1.2, 1, Project.SceneTile(300, 300), 1);
    auto* cell = dynamic_cast<TPatternRowCell*>(FirstRow(s)->Cell(1));
    const TMat4d& m = cell->AbsoluteMatrix();
    // A camera 3 m in front of the cell.
    TRecordingRender render(Project.Scene.get());
    const TVec3d eye = Vec3dTransformPoint({0, 0, 3}, m), at = Vec3dTransformPoint({0, 0, 0}, m);
    // The up direction is the difference of two transformed points, which drops the matrix's
    // translation and leaves a pure direction.
    const TVec3d up = Vec3dSub(Vec3dTransformPoint({0, 1, 0}, m), at);
    const TMat4d view = render::MakeLookAtRH(eye, at, up);
    render.Context->SetCameraMatrix(render::InverseOrIdentity(view, 1e-300));
    render.Context->SetMatrixOfType(render::mtModelView, render.Context->ViewMatrix);
    // The half width equals the near distance, so at 3 m the view reaches 3 m to each side and
    // 2.25 m up and down; the whole cell is in view.
    render.Context->SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
    TVec3d corner;
    // 0.151 is half the tile, 0.15, plus half the 0.002 joint. The projected corner serves as the
    // cursor position in the lists below.
    ASSERT_TRUE(render.Context->WorldToScreen(Vec3dTransformPoint({0.151, 0.151, 0}, m), corner));

    struct TCollected {
        std::vector<TVec3d> Points;
        std::vector<std::uint8_t> Kinds;
        std::vector<TObject*> Sources;
    };
    auto collect = [](void* data, TObject* source, std::uint8_t kind, const TVec3d& p) {
        auto* c = static_cast<TCollected*>(data);
        c->Points.push_back(p);
        c->Kinds.push_back(kind);
        c->Sources.push_back(source);
        return true;
    };
    scene::TSnapInfoList all(render.Context, IdentityMat4d, IdentityMat4d, 5, 0xFFFF, corner);
    TCollected points;
    cell->EnumSnapPoints(&all, collect, &points);
    // One centre, four corners and four edge middles make nine.
    ASSERT_EQ(points.Points.size(), 9u);
    // The centre, then the corners and edge middles on the joints (half a gap out).
    EXPECT_TRUE(Vec3dSameWithin(points.Points[0], Vec3dTransformPoint({0, 0, 0}, m), 1e-12));
    EXPECT_TRUE(Vec3dSameWithin(points.Points[1], Vec3dTransformPoint({-0.151, -0.151, 0}, m), 1e-12));
    EXPECT_TRUE(Vec3dSameWithin(points.Points[8], Vec3dTransformPoint({0.151, 0.151, 0}, m), 1e-12));
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(points.Kinds[i], snapTileCellPoint);
        EXPECT_EQ(points.Sources[i], cell);
    }
    // A mode without points: the cell offers nothing.
    scene::TSnapInfoList noPoints(render.Context, IdentityMat4d, IdentityMat4d, 5,
                                  static_cast<std::uint16_t>(0xFFFF & ~scene::SnapKindBit(0)), corner);
    TCollected none;
    cell->EnumSnapPoints(&noPoints, collect, &none);
    // A missing list is treated like a mode without points: the callback is not called.
    cell->EnumSnapPoints(nullptr, collect, &none);
    EXPECT_TRUE(none.Points.empty());
    // Through the collector itself: the corner under the cursor wins, with the cell as its source.
    cell->EnumSnapPoints(&all, scene::TSnapInfoList::PointCallback, &all);
    TVec3d p{0, 0, 0};
    TObject* source = nullptr;
    ASSERT_TRUE(all.SnapPoint(p, source));
    EXPECT_EQ(source, cell);
    EXPECT_TRUE(Vec3dSameWithin(p, Vec3dTransformPoint({0.151, 0.151, 0}, m), 1e-12));
    // A line along x through the cell, on its border, and past it.
    bool border = false;
    // The point lies at x = 5, far right of the cell, and the direction leads further away, so a
    // hit means the line counts as endless both ways. Height 0.1 is inside, 0.15 is exactly the
    // tile's edge and 0.2 is past it.
    EXPECT_TRUE(cell->HitTestLine(Vec3dTransformPoint({5, 0.1, 0}, m), {1, 0, 0}, border));
    EXPECT_FALSE(border);
    EXPECT_TRUE(cell->HitTestLine(Vec3dTransformPoint({5, 0.15, 0}, m), {1, 0, 0}, border));
    EXPECT_TRUE(border);
    border = false;
    EXPECT_FALSE(cell->HitTestLine(Vec3dTransformPoint({5, 0.2, 0}, m), {1, 0, 0}, border));
    // A slanted line through its middle and one that misses it.
    EXPECT_TRUE(cell->HitTestLine(Vec3dTransformPoint({0, 0, 0}, m), Vec3dNormalize({1, 1, 0}), border));
    // The line passes the centre at 0.5 / 1.414 = 0.354, while the cell's corners reach only 0.3 /
    // 1.414 = 0.212 in that direction.
    EXPECT_FALSE(cell->HitTestLine(Vec3dTransformPoint({0.5, 0, 0}, m), Vec3dNormalize({1, 1, 0}), border));
}

TEST_F(Cells, OrientationsAndTheCutOutline) {
    TTileSurface* s = Lay(1.2, 1, Project.SceneTile(300, 200), 1);
    auto* cell = dynamic_cast<TPatternRowCell*>(FirstRow(s)->Cell(1));
    // The two setters share the Orientation field but turn by different amounts: code 3 here gives
    // a quarter turn, while code 1 through SetOrientation45 gives an eighth. Both turn in the
    // negative sense about z.
    cell->SetOrientation(3);
    EXPECT_NEAR(cell->Rotation->GetValue().z, -M_PI / 2, 1e-12);
    cell->SetOrientation45(3);
    EXPECT_EQ(cell->Orientation, 3); // unchanged code: nothing to do
    cell->SetOrientation45(1);
    EXPECT_NEAR(cell->Rotation->GetValue().z, -M_PI / 4, 1e-12);
    cell->SetCutEnabled(true);
    ASSERT_TRUE(cell->CutContour);
    // The outline is the whole tile, 0.3 x 0.2 = 0.06, and the turn by an eighth does not change
    // its area. It exists only while cutting is enabled.
    EXPECT_NEAR(cell->CutContour->ContoursTotalArea(), 0.06, 1e-12);
    cell->SetCutEnabled(false);
    EXPECT_FALSE(cell->CutContour);
    // Trimming keeps the near part and shortens the step.
    cell->SetOrientation(0);
    // The line is in the cell's own coordinates: the part from -0.15 to 0.05 stays, 0.2 wide, and
    // the step becomes that width plus the 0.002 joint.
    ASSERT_TRUE(cell->TrimByLine({0.05, 0, 0}, {0, 1, 0}));
    EXPECT_NEAR(cell->Box.max.x - cell->Box.min.x, 0.2, 1e-9);
    EXPECT_NEAR(cell->StepVector.x, 0.202, 1e-9);
}

} // namespace

namespace {

// An object's records followed by short copies of some of its fixed-size records.
class TWithShortRecords : public TBaseObject, public IClusteredIO {
public:
    // Not owned; the object has to outlive the write.
    IClusteredIO* Inner = nullptr;
    std::vector<std::pair<std::uint32_t, std::size_t>> Short;
    void Write(TClusterWriteContext& context) override {
        Inner->Write(context);
        // Zeros are chosen so that a reader that copied a short record over a field would visibly
        // wipe it. The buffer also limits the sizes in Short to 512 bytes.
        const std::vector<std::uint8_t> zeros(512, 0);
        for (auto [tag, size] : Short)
            context.Writer->WriteBuffer(tag, zeros.data(), size);
    }
    // This class is only written, and the file is loaded into a plain object of the inner type, so
    // the two reading methods refuse everything.
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// The full records come first in the file and the short ones with the same tags after them, so the
// target has its proper values by the time the short ones arrive.
template <class T>
void SaveWithShortRecords(T* source, T* target, std::vector<std::pair<std::uint32_t, std::size_t>> records) {
    TOwned<TWithShortRecords> writer(TBaseObject::New<TWithShortRecords>(nullptr));
    writer->Inner = source;
    writer->Short = std::move(records);
    TMemoryStream file;
    SaveClusterFile(file, writer.get(), 0, ctProject, 0, true);
    // Writing leaves the position at the end of the stream, and loading has to start at its
    // beginning.
    file.Seek(0, TSeekOrigin::Beginning);
    // A failed ASSERT leaves only this helper, so the calling test still runs its own comparisons.
    ASSERT_EQ(LoadClusterFile(file, target, 0, ctProject), 0);
}

TEST_F(Cells, RecordsShorterThanTheirFieldLeaveTheFieldAsItWas) {
    TTileSurface* s = Lay(1.2, 1, Project.SceneTile(300, 200), 2);
    TTileArea* band = Bands(s)->Band(0);
    auto* cell = dynamic_cast<TPatternRowCell*>(FirstRow(s)->Cell(1));
    // Values other than zero are needed here, since a field that was zero anyway could not show
    // whether the short record had overwritten it.
    cell->Hint.Zone = 3;
    cell->Hint.Marked = 1;
    cell->Hint.EditShape().Tip = {1, 2, 3};

    TOwned<TPatternRowCell> cellCopy(TBaseObject::New<TPatternRowCell>(nullptr));
    SaveWithShortRecords<TPatternRowCell>(cell, cellCopy.get(),
                                          {{tagCellHint, 100}, {tagCellBox, 40}, {tagCellStep, 16}});
    EXPECT_EQ(cellCopy->Hint.Zone, 3);
    EXPECT_EQ(cellCopy->Hint.Marked, 1);
    EXPECT_TRUE(Vec3dEquals(cellCopy->Hint.Shape().Tip, {1, 2, 3}));
    EXPECT_TRUE(Box3dEquals(cellCopy->Box, cell->Box));
    EXPECT_TRUE(Vec3dEquals(cellCopy->StepVector, cell->StepVector));

    TOwned<TTileAreaRows> rowsCopy(TBaseObject::New<TTileAreaRows>(nullptr));
    // A matrix of sixteen doubles takes 128 bytes, so 64 is half of one and 127 misses by a single
    // byte; both must be ignored whole, not copied in part.
    SaveWithShortRecords<TTileAreaRows>(band->Rows, rowsCopy.get(),
                                        {{tagRowsFrame, 64}, {tagRowsInverseFrame, 127}, {tagRowsOffset, 8}});
    EXPECT_TRUE(Mat4dEquals(rowsCopy->Frame, band->Rows->Frame));
    EXPECT_TRUE(Mat4dEquals(rowsCopy->InverseFrame, band->Rows->InverseFrame));
    EXPECT_EQ(rowsCopy->Gap, band->Rows->Gap);
    EXPECT_EQ(rowsCopy->Count, band->Rows->Count);

    TOwned<TTileArea> bandCopy(TBaseObject::New<TTileArea>(nullptr));
    // The bounds are six doubles, 48 bytes, so 47 is again one byte short.
    SaveWithShortRecords<TTileArea>(band, bandCopy.get(), {{tagBandBounds, 47}, {tagAreaChildFrame, 100}});
    EXPECT_TRUE(Box3dEquals(bandCopy->Bounds, band->Bounds));
    // ChildFrame is optional, so its presence is compared first and its contents only where the
    // source band has one.
    EXPECT_EQ(band->ChildFrame != nullptr, bandCopy->ChildFrame != nullptr);
    if (band->ChildFrame) {
        EXPECT_TRUE(Mat4dEquals(*bandCopy->ChildFrame, *band->ChildFrame));
    }
}

} // namespace
