// Patterns laid on a real surface with the real journal: an add-row command with a complete x16
// lays copies laid out at the row's joint; command 28 reports a pattern as one item, its single
// tiles once an insertion line cuts it, and a line along a cell's edge cuts nothing; a trim line
// trims the sub-tiles it crosses; the calculation counts every sub-tile in its tile's row; a surface
// of every pattern class survives save, load, undo and redo, and is the row fuzz target's seed
// (run with VALTIRO_WRITE_FUZZ_SEEDS=1 to write it again).
#include "PatternsTestSupport.h"
#include "common/FuzzSeeds.h"

#include "catalogue/Compute.h"
#include "catalogue/Registration.h"
#include "foundation/BaseLists.h"
#include "scene/Scene.h"
#include "tiling/ContourPatterns.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

struct PatternRows : ::testing::Test {
    TRowsScene Project;
    catalogue::TTilePattern *corner = nullptr, *border = nullptr, *centre = nullptr;

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        catalogue::SetProjectTileSet(Project.Tiles.get());
        corner = Project.SceneTile(300, 300, "Corner");
        border = Project.SceneTile(300, 600, "Border");
        centre = Project.SceneTile(600, 600, "Centre");
    }
    void TearDown() override { catalogue::SetProjectTileSet(nullptr); }

    TOwned<TX16Pattern> X16() { return Pattern<TX16Pattern>({corner, border, centre}); }
    // Rows of the source on a new surface (the fill flag, or a count of rows).
    TTileSurface* Lay(TObject* source, double w, double h, bool fill, int count = 1, double gap = 0.002) {
        auto* s = Project.AddSurface(w, h);
        TInsertRowParams p;
        RowParams(p, source, gap, PackAlignment(0, 0), fill, count);
        s->ExecuteCommand(cmAddRow, &p);
        EXPECT_TRUE(p.Handled);
        return s;
    }
    static int Count28(TBaseObject* target, bool single = false, bool selected = false) {
        TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
        TGetTilesParams p;
        p.Tiles = list.get();
        p.SingleTiles = single ? 1 : 0;
        p.SelectedOnly = selected ? 1 : 0;
        target->ExecuteCommand(cmGetTiles, &p);
        return list->Count;
    }
    // Every pattern class on a surface of its own (size x size, filled or one row), its sub-tiles
    // filled with the three tiles.
    void LayEveryClass(double size = 3, bool fill = true) {
        std::vector<std::function<TDynamicCell*()>> makers = {
            [] { return TDynamicCell::CreateForLibrary<TX2Pattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX2PatternA>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX4Pattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX12Pattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX12aPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX16Pattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX16bPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX6aPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX8aPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX8bPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TX36Pattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TDebugPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TBrickEffectPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TXCuttedDecorPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TXCuttedDecorPattern90>(nullptr); },
            [] { return TXUserGridPattern::CreateSized(nullptr, 2, 3); },
            [] { return TDynamicCell::CreateForLibrary<TVShevronPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TVPlinthPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TVBrickPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TVMixPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TPelvaroPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TMosaicStonePattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TMosaicOstranePattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TMosaicPattern>(nullptr); },
            [] { return TDynamicCell::CreateForLibrary<TTremselPattern>(nullptr); },
        };
        catalogue::TTilePattern* tiles[3] = {corner, border, centre};
        for (int k = 0; k < 3; ++k)
            Project.Tile(100 + k, 100, "Set" + std::to_string(k)); // the debug pattern's tile set
        for (auto& make : makers) {
            TOwned<TDynamicCell> source(make());
            source->IsComplete(); // the debug pattern takes the tile set
            if (dynamic_cast<TPatternWithContours*>(source.get()))
                source->SetSlotTile(0, tiles[0]); // the sheets keep their boxes
            else
                for (int i = 0; i < source->SubCells->Count; ++i)
                    source->Sub(i)->SetTile(tiles[i % 3]);
            source->LayoutValid = false;
            source->EnsureLayout();
            ASSERT_TRUE(source->IsComplete()) << source->ClassName();
            TTileSurface* s = Lay(source.get(), size, size, fill, 1, 0.002);
            if (fill) continue;
            // One cell of the class is enough.
            TTileAreaRows* rows = Bands(s)->Band(0)->Rows;
            for (int r = 0; r < rows->Count; ++r)
                while (rows->Row(r)->CellCount() > 1)
                    rows->Row(r)->Cells->Delete(rows->Row(r)->CellCount() - 1);
        }
    }
};

} // namespace

TEST_F(PatternRows, AnAddRowWithACompleteX16LaysCopiesLaidOutAtTheRowsJoint) {
    TOwned<TX16Pattern> source = X16();
    ASSERT_TRUE(source->IsComplete());
    // The library's own layout has 1 cm joints.
    EXPECT_NEAR(SubCentre(source.get(), 1).x - SubCentre(source.get(), 0).x, 0.15 + 0.01 + 0.3, 1e-12);
    TTileSurface* s = Lay(source.get(), 8, 8, true);
    TTileAreaRows* rows = Bands(s)->Band(0)->Rows;
    ASSERT_GT(rows->Count, 1);
    EXPECT_NEAR(rows->StepVector.x, 1.808, 1e-12);
    EXPECT_EQ(rows->CellPitch, 300.0);
    int cells = 0;
    for (int r = 0; r < rows->Count; ++r) {
        TTileRow* row = rows->Row(r);
        EXPECT_NEAR(row->HeightVector.y, 1.808, 1e-12);
        for (int c = 0; c < row->CellCount(); ++c) {
            auto* cell = dynamic_cast<TX16Pattern*>(row->Cell(c));
            ASSERT_NE(cell, nullptr) << r << "," << c;
            ++cells;
            ASSERT_EQ(cell->SubCells->Count, 16);
            EXPECT_TRUE(cell->AllSubTilesHaveTiles());
            EXPECT_TRUE(cell->LayoutValid);
            EXPECT_NEAR(cell->StepVector.x, 1.808, 1e-12);
            // Laid out at the row's joint, and moved by half the height vector.
            EXPECT_NEAR(SubCentre(cell, 1).x - SubCentre(cell, 0).x, 0.15 + 0.002 + 0.3, 1e-12);
            EXPECT_NEAR(cell->Box.max.x, 0.903, 1e-12);
            EXPECT_NEAR(cell->Position->GetValue().y, row->HeightVector.y / 2, 1e-12);
            EXPECT_EQ(cell->Sub(5)->Tile, centre);
            EXPECT_EQ(cell->Sub(5)->PatternSubTile, 1);
        }
    }
    EXPECT_EQ(cells, 9) << "the 4 m square takes 3 x 3 copies of 1.808 m";
    // Nothing of the source changed.
    EXPECT_NEAR(SubCentre(source.get(), 1).x - SubCentre(source.get(), 0).x, 0.46, 1e-12);
    // A single tile cannot join these rows.
    EXPECT_FALSE(Bands(s)->Band(0)->Rows->IsCompatibleSource(corner));
}

TEST_F(PatternRows, Command28ReportsAPatternAsOneItemAndItsSingleTilesOnceALineCutsIt) {
    TOwned<TX16Pattern> source = X16();
    TTileSurface* s = Lay(source.get(), 8, 8, false, 2);
    TTileArea* band = Bands(s)->Band(0);
    ASSERT_EQ(band->Rows->Count, 2);
    TTileRow* row0 = band->Rows->Row(0);
    const int n0 = row0->CellCount(), n1 = band->Rows->Row(1)->CellCount();
    ASSERT_GE(n0, 2);
    // A single tile in the first row whose top lies 0.3 m below the patterns' centres: inside the
    // second grid row of every pattern of that row (the cells' centres are at 0.904).
    auto* single = row0->Cells->AddNew<TPatternRowCell>();
    single->SetTile(corner);
    const TVec3d last = row0->Cell(n0 - 1)->Position->GetValue();
    single->Position->SetPoint({last.x + 1.2, 0.904 - 0.3 - 0.15, 0});
    Project.Commit(1);
    EXPECT_EQ(Count28(band), n0 + n1 + 1) << "every pattern one item";
    EXPECT_EQ(Count28(band, true), 16 * (n0 + n1) + 1) << "asked for single tiles";

    single->Selected = 1;
    EXPECT_EQ(Count28(band, true, true), 1);
    ASSERT_TRUE(band->FindPatternCellsOnLine({1, 0, 0}, true));
    for (int c = 0; c < n0; ++c)
        EXPECT_TRUE(dynamic_cast<TDynamicCell*>(row0->Cell(c))->CutMark) << c;
    EXPECT_FALSE(dynamic_cast<TDynamicCell*>(band->Rows->Row(1)->Cell(0))->CutMark);
    EXPECT_EQ(Count28(band), 16 * n0 + n1 + 1) << "the cut patterns report their single tiles";
    band->ClearCutMarks();

    // A line along the top of the patterns' lowest grid row runs along sub-tile edges: no cut.
    single->Position->SetPoint({last.x + 1.2, 0.904 - 0.903 + 0.3 - 0.15, 0});
    EXPECT_FALSE(band->FindPatternCellsOnLine({1, 0, 0}, true));
    EXPECT_EQ(Count28(band), n0 + n1 + 1);
    // The cutting line again, the second pattern moved so that the line runs along its edge: what
    // the line cut before it is unmarked and the search ends.
    single->Position->SetPoint({last.x + 1.2, 0.904 - 0.3 - 0.15, 0});
    TRowCell* second = row0->Cell(1);
    second->MoveBy({0, 0.303, 0});
    EXPECT_FALSE(band->FindPatternCellsOnLine({1, 0, 0}, true));
    for (TDynamicCell* cell : band->PatternCells())
        EXPECT_FALSE(cell->CutMark);
    second->MoveBy({0, -0.303, 0});
    Project.Commit(1);
    const std::string before = DumpRows(s);

    // Command 61 above the single tile: the cut patterns are regrouped as their single tiles, the
    // others stay whole, and the new row is added above.
    TInsertRowParams insert;
    RowParams(insert, corner, 0.002, PackAlignment(0, 0), false, 1);
    insert.Side = 1;
    insert.GroupWide = true;
    single->Hint.Marked = 1;
    Bands(s)->ExecuteCommand(cmInsertRow, &insert);
    EXPECT_TRUE(insert.Handled);
    int patterns = 0, singles = 0;
    for (int b = 0; b < Bands(s)->Count; ++b)
        for (int r = 0; Bands(s)->Band(b)->Rows && r < Bands(s)->Band(b)->Rows->Count; ++r)
            for (int c = 0; c < Bands(s)->Band(b)->Rows->Row(r)->CellCount(); ++c) {
                TRowCell* cell = Bands(s)->Band(b)->Rows->Row(r)->Cell(c);
                if (dynamic_cast<TDynamicCell*>(cell)) ++patterns;
                if (auto* t = dynamic_cast<TPatternRowCell*>(cell)) {
                    ++singles;
                    EXPECT_EQ(t->PatternSubTile, 0) << "a single tile of its row now";
                }
            }
    EXPECT_EQ(patterns, n1);
    EXPECT_GT(singles, 16 * n0 + 1) << "the cut sub-tiles, the selected tile and the new row";
    for (TDynamicCell* cell : PatternCellsOf(s))
        EXPECT_FALSE(cell->CutMark);
    Project.Commit(cmInsertRow);
    const std::string after = DumpRows(s);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpRows(Project.Surface()), before);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpRows(Project.Surface()), after);
}

TEST_F(PatternRows, ATrimLineTrimsTheSubTilesItCrosses) {
    TOwned<TX16Pattern> source = X16();
    TTileSurface* s = Lay(source.get(), 4, 4, false);
    auto* cell = dynamic_cast<TX16Pattern*>(Bands(s)->Band(0)->Rows->Row(0)->Cell(0));
    ASSERT_NE(cell, nullptr);
    // A line along y at x = 0.1 of the cell: through the third grid column (0.001 to 0.601).
    ASSERT_TRUE(cell->TrimByLine({0.1, 0, 0}, {0, 1, 0}));
    for (int i = 0; i < 16; ++i) {
        const bool crossed = i % 4 == 2;
        EXPECT_EQ(cell->Sub(i)->CutContour != nullptr, crossed) << i;
        const TBox3d b = PlacedBox(cell, i);
        if (crossed) {
            EXPECT_NEAR(b.min.x, 0.001, 1e-9) << i;
            EXPECT_NEAR(b.max.x, 0.1, 1e-9) << i;
        }
    }
    EXPECT_FALSE(cell->TrimByLine({5, 0, 0}, {0, 1, 0})) << "a line beyond the cell";
}

TEST_F(PatternRows, TheCalculationCountsEverySubTileInItsTilesRow) {
    TOwned<TX16Pattern> source = X16();
    TTileSurface* s = Lay(source.get(), 7, 5, true);
    TTileArea* band = Bands(s)->Band(0);
    TVec3d lo, hi;
    ASSERT_TRUE(band->SurfaceAreaBounds(lo, hi));
    // The visible piece of every sub-tile, per tile (band frame).
    std::map<std::string, std::vector<double>> expected;
    for (TDynamicCell* cell : PatternCellsOf(s))
        for (int i = 0; i < cell->SubCells->Count; ++i) {
            TPatternRowCell* sub = cell->Sub(i);
            const TBox3d b =
                BoxUnderMatrix(sub->Box, Mat4dMultiply(sub->AbsoluteMatrix(), band->InverseAbsoluteMatrix()));
            const double w = std::min(b.max.x, hi.x) - std::max(b.min.x, lo.x);
            const double h = std::min(b.max.y, hi.y) - std::max(b.min.y, lo.y);
            if (w > 0 && h > 0) expected[sub->Tile->Tile->TileName].push_back(w * h);
        }
    ASSERT_EQ(expected.size(), 3u);
    TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
    catalogue::TComputeParams params(list.get());
    s->ExecuteCommand(cmCompute, &params);
    ASSERT_EQ(list->Count, 3);
    for (int i = 0; i < list->Count; ++i) {
        catalogue::TComputeInfo* row = list->Item(i);
        row->EnsureTexts();
        SCOPED_TRACE(row->TileName);
        ASSERT_EQ(expected.count(row->TileName), 1u);
        // A piece of more than half a tile counts as a whole tile.
        double sum = 0;
        for (double a : expected[row->TileName])
            sum += catalogue::IsCountedByPieces(row) && a <= 0.5 * row->TileArea ? a : row->TileArea;
        EXPECT_NEAR(row->PieceAreaSum, sum, 1e-6);
    }
}

TEST_F(PatternRows, EveryPatternClassSurvivesSaveLoadUndoAndRedo) {
    const int surfacesBefore = Project.Root()->Count;
    Project.Commit(1);
    ASSERT_NO_FATAL_FAILURE(LayEveryClass());
    Project.Commit(cmAddRow);
    std::vector<std::string> laid;
    std::set<std::string> classes;
    for (int i = 0; Project.Surface(i); ++i) {
        laid.push_back(DumpRows(Project.Surface(i), false));
        for (TDynamicCell* cell : PatternCellsOf(Project.Surface(i)))
            classes.insert(cell->ClassName());
    }
    EXPECT_EQ(classes.size(), 25u);
    TMemoryStream file = SaveScene(Project.Scene.get());
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, 0);
    std::vector<std::string> loaded;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* t = dynamic_cast<TTileSurface*>(back->Root->Children()->Items[i]))
            loaded.push_back(DumpRows(t, false));
    ASSERT_EQ(loaded.size(), laid.size());
    for (std::size_t i = 0; i < laid.size(); ++i)
        EXPECT_EQ(loaded[i], DumpRows(Project.Surface(static_cast<int>(i)), false)) << i;
    EXPECT_TRUE(Messages().empty()) << (Messages().empty() ? "" : Messages().front());

    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(Project.Root()->Count, surfacesBefore) << "the surfaces are gone";
    ASSERT_TRUE(Project.Journal->Redo());
    for (std::size_t i = 0; i < laid.size(); ++i)
        EXPECT_EQ(DumpRows(Project.Surface(static_cast<int>(i)), false), laid[i]) << i;
}

TEST_F(PatternRows, TheFuzzSeedWithEveryPatternClassLoadsDrawsAndBatches) {
    const std::string path = std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/tiling_rows/patterns.qdp";
    if (testsupport::WriteFuzzSeeds()) {
        // Small surfaces of one row of one cell: a seed of a cell per class.
        ASSERT_NO_FATAL_FAILURE(LayEveryClass(0.4, false));
        TMemoryStream out;
        // Stored, not packed: the fuzzer's mutations then reach the records.
        SaveClusterFile(out, Project.Scene.get(), 99, ctProject, 0, true);
        testsupport::WriteSeedFile(path, out.Bytes());
    }
    TMemoryStream stream;
    ASSERT_TRUE(testsupport::ReadSeedFile(path, stream));
    int result = -2;
    TOwned<scene::TScene> loaded = LoadScene(stream, &result);
    ASSERT_EQ(result, 0);
    TRecordingRender render(loaded.get());
    std::set<std::string> classes;
    int surfaces = 0;
    for (int i = 0; i < loaded->Root->Children()->Count; ++i) {
        auto* s = dynamic_cast<TTileSurface*>(loaded->Root->Children()->Items[i]);
        if (!s) continue;
        ++surfaces;
        for (TDynamicCell* cell : PatternCellsOf(s)) {
            classes.insert(cell->ClassName());
            EXPECT_TRUE(cell->AllSubTilesHaveTiles()) << cell->ClassName();
        }
        s->Render(render.Pass);
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(s, batch);
        EXPECT_GT(cache->Count, 0) << i;
    }
    EXPECT_EQ(surfaces, 25);
    EXPECT_EQ(classes.size(), 25u);
}

TEST_F(PatternRows, APlinthRowRisesByHalfAPieceAndHalfAJointFromPieceToPiece) {
    TOwned<TVPlinthPattern> plinth = Pattern<TVPlinthPattern>({Project.SceneTile(490, 40, "Plinth")});
    TTileSurface* s = Lay(plinth.get(), 6, 2, false);
    TTileRow* row = Bands(s)->Band(0)->Rows->Row(0);
    const int n = row->CellCount();
    ASSERT_GE(n, 3);
    // In the rows' own frame (the band's child frame, which the band turns to the rows' direction).
    const TVec3d first = row->Cell(0)->Position->GetValue(), last = row->Cell(n - 1)->Position->GetValue();
    EXPECT_NEAR(last.y - first.y, (n - 1) * (0.5 * 0.04 + 0.5 * 0.002), 1e-9);
    EXPECT_NEAR(last.x - first.x, (n - 1) * (0.96 * 0.49 + 0.7 * 0.002), 1e-9);
    EXPECT_FALSE(Bands(s)->Band(0)->Rows->AxisAligned);
}
