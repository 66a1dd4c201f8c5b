// The editing commands of laid rows on a real surface with the real journal: replacing the tiles
// of patterns and of one cell, the mouse move of a row, drops on a cell (their undo and redo, the
// re-applied drop, the centre drop of a pattern cell or panel), a row that cannot join its band,
// and the joints of a row lined up with its neighbour by cut copies.
#include "RowsTestSupport.h"

#include "catalogue/TileTextures.h"
#include "render/RenderContext.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// A scene object that keeps what command 129 brought to the scene, and whether the cell the drop
// was aimed at was selected while it came.
class TInsetReceiver : public scene::TBaseSceneObject {
public:
    static inline TRowCell* Watched = nullptr;
    std::vector<std::pair<TObject*, bool>> Received;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        if (code == cmAddInset)
            if (auto* p = dynamic_cast<TAddRowParams*>(params))
                Received.push_back({p->Source, Watched && Watched->Selected});
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

// A panel: a table of tiles laid as one inset.
class TPanelSource : public TBaseObject, public IPannoPattern {
public:
    void BuildIntoInset(TObject*, double) override {}
};

struct Editing : ::testing::Test {
    TRowsScene Project;

    void SetUp() override {
        if (!BaseClassRegistry().TryFind("TInsetReceiver")) RegisterBaseClasses<TInsetReceiver>();
    }
    void TearDown() override { TInsetReceiver::Watched = nullptr; }

    TTileSurface* Lay(double w, double h, TObject* tile, int count, double gap = 0.002) {
        auto* s = Project.AddSurface(2 * w, 2 * h);
        TInsertRowParams p;
        RowParams(p, tile, gap, PackAlignment(0, 0), false, count);
        s->ExecuteCommand(cmAddRow, &p);
        return s;
    }
    static TTileAreaRows* RowsOf(TTileSurface* s, int band = 0) { return Bands(s)->Band(band)->Rows; }
    static TPatternRowCell* CellAt(TTileSurface* s, int row, int cell, int band = 0) {
        return dynamic_cast<TPatternRowCell*>(RowsOf(s, band)->Row(row)->Cell(cell));
    }
    // Every single-tile cell of the surface.
    static std::vector<TPatternRowCell*> AllCells(TTileSurface* s) {
        std::vector<TPatternRowCell*> out;
        TTileAreas* bands = Bands(s);
        for (int b = 0; bands && b < bands->Count; ++b)
            for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r)
                for (int c = 0; c < bands->Band(b)->Rows->Row(r)->CellCount(); ++c)
                    if (auto* t = dynamic_cast<TPatternRowCell*>(bands->Band(b)->Rows->Row(r)->Cell(c)))
                        out.push_back(t);
        return out;
    }
    // A cell's box in the band's child frame.
    static TBox3d BoxInBand(TRowCell* cell) {
        TTileArea* band = cell->BandOf();
        return BoxUnderMatrix(cell->Box,
                              Mat4dMultiply(cell->AbsoluteMatrix(), band->InverseChildFrameMatrix()));
    }
};

TEST_F(Editing, ReplaceAllSwapsTheCellsOfTheListedPatternsOnly) {
    auto* a = Project.SceneTile(300, 300, "A");
    TTileSurface* s = Lay(1.2, 0.6, a, 2);
    auto* b = Project.SceneTile(300, 300, "B");
    TInsertTileParams toB;
    toB.SetSource(b);
    ASSERT_TRUE(CellAt(s, 1, 1)->Replace(&toB));
    // The command needs a selected cell on the surface; that cell loses its flag when replaced.
    CellAt(s, 0, 2)->Selected = 1;
    std::vector<ITilePattern*> patterns{static_cast<ITilePattern*>(a)};
    TChangeAllTilesParams p;
    p.SetSource(Project.SceneTile(300, 150, "C"));
    p.Patterns = &patterns;
    s->ExecuteCommand(cmReplaceAllTiles, &p);
    EXPECT_TRUE(p.Handled);
    int cs = 0;
    for (TPatternRowCell* cell : AllCells(s)) {
        ASSERT_TRUE(cell->Tile);
        if (cell == CellAt(s, 1, 1)) {
            EXPECT_EQ(cell->Tile, b);
            continue;
        }
        EXPECT_EQ(cell->Tile->Tile->TileName, "C");
        EXPECT_NEAR(cell->Box.max.y - cell->Box.min.y, 0.15, 1e-12);
        EXPECT_EQ(cell->Selected, 0);
        ++cs;
    }
    EXPECT_GT(cs, 4);

    // Without a selected cell nothing is replaced.
    std::vector<ITilePattern*> cPatterns{CellAt(s, 0, 0)->TileSource};
    TChangeAllTilesParams again;
    again.SetSource(a);
    again.Patterns = &cPatterns;
    s->ExecuteCommand(cmReplaceAllTiles, &again);
    EXPECT_FALSE(again.Handled);
    EXPECT_EQ(CellAt(s, 0, 0)->Tile->Tile->TileName, "C");
}

TEST_F(Editing, ReplacePatternTileSetsTheTileOfTheCellAtTheRowAndCellIndex) {
    TTileSurface* s = Lay(1.2, 0.6, Project.SceneTile(300, 300), 2);
    auto* other = Project.SceneTile(200, 300, "Other");
    TReplaceTileParams p;
    p.Row = 1;
    p.Cell = 2;
    p.Tile = other;
    s->ExecuteCommand(132, &p);
    EXPECT_TRUE(p.Handled);
    for (int r = 0; r < RowsOf(s)->Count; ++r)
        for (int c = 0; c < RowsOf(s)->Row(r)->CellCount(); ++c)
            EXPECT_EQ(CellAt(s, r, c)->Tile == other, r == 1 && c == 2) << r << "," << c;
    EXPECT_NEAR(CellAt(s, 1, 2)->Box.max.x - CellAt(s, 1, 2)->Box.min.x, 0.2, 1e-12);
    // Indices past the last row or cell reach nothing.
    for (auto [row, cell] : {std::pair{5, 0}, std::pair{0, 99}, std::pair{-1, 0}}) {
        TReplaceTileParams beyond;
        beyond.Row = row;
        beyond.Cell = cell;
        beyond.Tile = other;
        s->ExecuteCommand(132, &beyond);
        EXPECT_FALSE(beyond.Handled) << row << "," << cell;
    }
}

TEST_F(Editing, AMouseMoveShiftsTheSelectedRowAlongItselfAndRefillsItAtTheEnd) {
    TTileSurface* s = Lay(1.2, 0.9, Project.SceneTile(300, 300), 3);
    Project.Commit(1);
    TTileAreaRows* rows = RowsOf(s);
    const std::string before = DumpRows(s);
    CellAt(s, 1, 1)->Selected = 1;
    // A ray from in front of the wall to a point of the wall.
    auto aim = [&](TMoveParams& p, double x) {
        const TMat4d& m = s->AbsoluteMatrix();
        p.RayOrigin = Vec3dTransformPoint({x, 0.1, 2}, m);
        p.RayDirection = Vec3dSub(Vec3dTransformPoint({x, 0.1, 0}, m), p.RayOrigin);
    };
    std::vector<double> x0, xOther;
    for (int c = 0; c < rows->Row(1)->CellCount(); ++c)
        x0.push_back(rows->Row(1)->Cell(c)->AbsoluteMatrix()[3].x);
    for (int c = 0; c < rows->Row(0)->CellCount(); ++c)
        xOther.push_back(rows->Row(0)->Cell(c)->AbsoluteMatrix()[3].x);
    TMoveParams start, move, end, parallel;
    aim(start, 0.3);
    aim(move, 0.35);
    aim(end, 0.4);
    s->ExecuteCommand(cmRowMoveStart, &start);
    EXPECT_TRUE(rows->Row(1)->IsMoving());
    s->ExecuteCommand(cmRowMove, &move);
    EXPECT_NEAR(rows->Row(1)->Shift, 0.05, 1e-12);
    for (int c = 0; c < rows->Row(1)->CellCount(); ++c)
        EXPECT_NEAR(rows->Row(1)->Cell(c)->AbsoluteMatrix()[3].x, x0[c] + 0.05, 1e-12) << c;
    // A ray parallel to the wall moves nothing.
    aim(parallel, 0.6);
    parallel.RayDirection = {1, 0, 0};
    s->ExecuteCommand(cmRowMove, &parallel);
    EXPECT_NEAR(rows->Row(1)->Shift, 0.05, 1e-12);
    s->ExecuteCommand(cmRowMoveEnd, &end);
    EXPECT_FALSE(rows->Row(1)->IsMoving());
    EXPECT_NEAR(rows->Row(1)->Shift, 0.1, 1e-12);
    // The other rows stay; the moved one still runs across the whole band.
    for (int c = 0; c < rows->Row(0)->CellCount(); ++c)
        EXPECT_NEAR(rows->Row(0)->Cell(c)->AbsoluteMatrix()[3].x, xOther[c], 1e-12) << c;
    TTileArea* band = Bands(s)->Band(0);
    const TBox3d first = BoxInBand(rows->Row(1)->Cell(0));
    const TBox3d last = BoxInBand(rows->Row(1)->Cell(rows->Row(1)->CellCount() - 1));
    EXPECT_LE(first.min.x, band->Bounds.min.x);
    EXPECT_GT(first.max.x, band->Bounds.min.x);
    EXPECT_GE(last.max.x, band->Bounds.max.x);
    EXPECT_LT(last.min.x, band->Bounds.max.x);
    // One undo step takes the row back.
    CellAt(s, 1, 1)->Selected = 0;
    Project.Commit(cmRowMoveEnd);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpRows(Project.Surface()), before);
}

// A drop of a tile on a cell, as the design module sends it: a preview, then the drop.
void Drop(TPatternRowCell* cell, TObject* tile, const TVec3d& local, bool reapply = false) {
    const TVec3d hit = Vec3dTransformPoint(local, cell->AbsoluteMatrix());
    if (!reapply) {
        TDragRowParams preview;
        preview.Inner->SetSource(tile);
        preview.Inner->Gap = 0.002;
        preview.HitPoint = hit;
        cell->ExecuteCommand(cmDragRowPreview, &preview);
    }
    TDragRowParams drop;
    drop.Drop = 1;
    drop.Reapply = reapply ? 1 : 0;
    drop.Inner->SetSource(tile);
    drop.Inner->Gap = 0.002;
    drop.HitPoint = hit;
    cell->ExecuteCommand(cmDragRowPreview, &drop);
}

int RowCount(TTileSurface* s) {
    int n = 0;
    for (int b = 0; b < Bands(s)->Count; ++b)
        n += Bands(s)->Band(b)->Rows ? Bands(s)->Band(b)->Rows->Count : 0;
    return n;
}

TEST_F(Editing, ADropOnAnEdgeIsOneUndoStepAndAReappliedDropKeepsItsZone) {
    TTileSurface* s = Lay(1.2, 2, Project.SceneTile(300, 300), 2);
    Project.Commit(21);
    const std::string before = DumpRows(s);
    const int rowsBefore = RowCount(s);
    const std::uint32_t cellID = CellAt(s, 0, 1)->ID;
    auto* dropped = Project.SceneTile(300, 300, "Dropped");
    Project.Commit(1);
    Drop(CellAt(s, 0, 1), dropped, {0, 0.14, 0}); // the top edge: a row above the cell
    Project.Commit(cmDragRowPreview);
    const std::string after = DumpRows(Project.Surface());
    ASSERT_EQ(RowCount(s), rowsBefore + 1);

    ASSERT_TRUE(Project.Journal->Undo());
    s = Project.Surface();
    EXPECT_EQ(DumpRows(s), before);
    // The cell keeps the zone of the drop (the hint block is journalled with it), shown nowhere.
    auto* cell = dynamic_cast<TPatternRowCell*>(Project.Scene->FindByID(cellID));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Hint.Zone, 4);
    EXPECT_EQ(cell->Hint.ShowHint, 0);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpRows(Project.Surface()), after);

    // The drag options panel lays the drop again after undoing it: the stored zone holds, though
    // the point now lies in the cell's centre.
    ASSERT_TRUE(Project.Journal->Undo());
    cell = dynamic_cast<TPatternRowCell*>(Project.Scene->FindByID(cellID));
    ASSERT_TRUE(cell);
    Drop(cell, dropped, {0, 0, 0}, true);
    EXPECT_EQ(DumpRows(Project.Surface()), after);
}

TEST_F(Editing, ACentreDropOfAPatternCellOrAPanelGoesToTheSceneAsAnInset) {
    TTileSurface* s = Lay(1.2, 0.6, Project.SceneTile(300, 300), 1);
    auto* receiver = Project.Root()->AddNew<TInsetReceiver>();
    TOwned<TGroupRowCell> patternCell(TBaseObject::New<TGroupRowCell>(nullptr));
    TOwned<TPanelSource> panel(TBaseObject::New<TPanelSource>(nullptr));
    auto* tile = Project.SceneTile(300, 150, "Half");
    struct {
        TObject* Source;
        bool FromOrientationPanel;
        bool AsInset;
    } cases[] = {
        {patternCell.get(), false, true},
        {patternCell.get(), true, true},
        {panel.get(), false, true},
        {panel.get(), true, false}, // a panel from the orientation panel is laid as a tile
        {tile, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source->ClassName());
        receiver->Received.clear();
        TPatternRowCell* cell = CellAt(s, 0, 1);
        TInsetReceiver::Watched = cell;
        TObject* before = cell->Source;
        TDragRowParams drop;
        drop.Drop = 1;
        drop.Inner->SetSource(c.Source);
        drop.Inner->FromOrientationPanel = c.FromOrientationPanel ? 1 : 0;
        drop.HitPoint = Vec3dTransformPoint({0.01, -0.02, 0}, cell->AbsoluteMatrix());
        cell->ExecuteCommand(cmDragRowPreview, &drop);
        EXPECT_EQ(cell->Hint.Zone, 0);
        EXPECT_EQ(cell->Selected, 0);
        if (c.AsInset) {
            ASSERT_EQ(receiver->Received.size(), 1u);
            EXPECT_EQ(receiver->Received[0].first, c.Source);
            EXPECT_TRUE(receiver->Received[0].second); // the cell was selected meanwhile
            EXPECT_EQ(cell->Source, before);
        } else {
            EXPECT_TRUE(receiver->Received.empty());
            // A tile replaces the cell's tile when it fits; a panel is no tile.
            EXPECT_EQ(cell->Source == tile, c.Source == tile);
            EXPECT_EQ(drop.Inner->Handled, c.Source == tile);
        }
    }
}

TEST_F(Editing, ARowThatCannotJoinItsBandSplitsItAtTheSelectedTile) {
    TTileSurface* s = Lay(1.2, 1.2, Project.SceneTile(300, 300), 4);
    ASSERT_EQ(Bands(s)->Count, 1);
    ASSERT_EQ(RowsOf(s)->Count, 4);
    TPatternRowCell* cell = CellAt(s, 1, 1);
    TTileArea* lower = Bands(s)->Band(0);
    const double splitAt =
        BoxUnderMatrix(cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), lower->InverseAbsoluteMatrix()))
            .max.y;
    cell->Selected = 1;
    // Another joint: the band refuses the row.
    TInsertRowParams p;
    RowParams(p, Project.SceneTile(300, 300, "Wide joint"), 0.005, PackAlignment(0, 0), false);
    p.Side = 1;
    s->ExecuteCommand(cmInsertRow, &p);
    EXPECT_TRUE(p.Handled);
    TTileAreas* bands = Bands(s);
    ASSERT_GE(bands->Count, 2);
    // The lower part ends at the tile's top; the new row lies just above it, with its own joint.
    ASSERT_EQ(bands->Band(0), lower);
    EXPECT_NEAR(lower->Bounds.max.y, splitAt, 1e-9);
    // Lower part, the new row's own band, upper part.
    ASSERT_EQ(bands->Count, 3);
    EXPECT_EQ(bands->Band(0)->Rows->Gap, 0.002);
    EXPECT_EQ(bands->Band(1)->Rows->Gap, 0.005);
    EXPECT_EQ(bands->Band(1)->Rows->Count, 1);
    EXPECT_EQ(bands->Band(2)->Rows->Gap, 0.002);
    // Every row of tile "Tile" is still there; one row of the new tile was added.
    int oldRows = 0, newRows = 0;
    for (int b = 0; b < bands->Count; ++b)
        for (int r = 0; r < bands->Band(b)->Rows->Count; ++r) {
            auto* first = dynamic_cast<TPatternRowCell*>(bands->Band(b)->Rows->Row(r)->Cell(0));
            ASSERT_TRUE(first && first->Tile);
            (first->Tile->Tile->TileName == "Tile" ? oldRows : newRows)++;
        }
    EXPECT_EQ(newRows, 1);
    EXPECT_GE(oldRows, 4);
    // The bands stack without overlapping, each a joint apart.
    for (int b = 1; b < bands->Count; ++b) {
        TTileArea* lo = bands->Band(b - 1);
        TTileArea* hi = bands->Band(b);
        const double loTop = lo->Position->GetValue().y + lo->Bounds.max.y;
        const double hiBottom = hi->Position->GetValue().y + hi->Bounds.min.y;
        EXPECT_GE(hiBottom, loTop - 1e-9) << b;
    }
}

TEST_F(Editing, AnInsertedRowOfNarrowerTilesCutsItsCopiesAtTheReferenceJoints) {
    TTileSurface* s = Lay(1.2, 1.2, Project.SceneTile(300, 300), 1);
    TRecordingRender render(Project.Scene.get()); // the texture cache of the generated reliefs
    TTileAreaRows* rows = RowsOf(s);
    TTileRow* reference = rows->Row(0);
    CellAt(s, 0, 1)->Selected = 1;
    auto* narrow = Project.SceneTile(200, 300, "Narrow");
    TInsertRowParams p;
    RowParams(p, narrow, 0.002, PackAlignment(0, 0), false);
    p.Side = 1;
    p.NoCutting = 0; // cut the row's copies at the reference joints
    s->ExecuteCommand(cmInsertRow, &p);
    ASSERT_TRUE(p.Handled);
    ASSERT_EQ(Bands(s)->Count, 1);
    ASSERT_EQ(rows->Count, 2);
    TTileRow* row = rows->Row(1);
    // Every joint of the reference row has a joint of the new row above it, and every cell of the
    // new row lies within one reference cell (the pieces are cut where a joint would cross a tile).
    std::vector<TBox3d> refs;
    for (int c = 0; c < reference->CellCount(); ++c)
        refs.push_back(BoxInBand(reference->Cell(c)));
    int cut = 0;
    std::set<render::TTexture*> reliefs;
    for (int c = 0; c < row->CellCount(); ++c) {
        auto* cell = dynamic_cast<TPatternRowCell*>(row->Cell(c));
        ASSERT_TRUE(cell);
        const TBox3d b = BoxInBand(cell);
        bool within = false;
        for (const TBox3d& r : refs)
            within = within || (b.min.x >= r.min.x - 1e-9 && b.max.x <= r.max.x + 1e-9);
        EXPECT_TRUE(within) << c << ": " << b.min.x << ".." << b.max.x;
        if (cell->CutContour) {
            ++cut;
            // A piece 98 mm wide, its step one piece and a joint.
            EXPECT_NEAR(b.max.x - b.min.x, 0.098, 1e-9) << c;
            EXPECT_NEAR(Vec3dLength(cell->StepVector), 0.1, 1e-9) << c;
            EXPECT_NEAR(cell->CutContour->ContoursTotalArea(), 0.098 * 0.3, 1e-9);
            // A tile without relief of its own gets the generated one, shared by equal pieces.
            EXPECT_TRUE(cell->CutRelief) << c;
            reliefs.insert(cell->CutRelief);
        } else {
            EXPECT_NEAR(b.max.x - b.min.x, 0.2, 1e-9) << c;
        }
    }
    for (const TBox3d& r : refs) {
        bool joint = false;
        for (int c = 0; c < row->CellCount(); ++c)
            joint = joint || std::fabs(BoxInBand(row->Cell(c)).min.x - r.min.x) < 1e-9;
        EXPECT_TRUE(joint || r.min.x < BoxInBand(row->Cell(0)).min.x) << r.min.x;
    }
    EXPECT_GE(cut, 2);
    EXPECT_EQ(reliefs.size(), 1u);
    ASSERT_TRUE(*reliefs.begin());
    EXPECT_NE((*reliefs.begin())->Name.find(".nm"), std::string::npos);
}

TEST_F(Editing, ATrimmedPieceOfATileWithItsOwnReliefGetsNoGeneratedOne) {
    TTileSurface* s = Lay(1.2, 0.6, Project.SceneTile(300, 300), 1);
    TRecordingRender render(Project.Scene.get());
    auto* own = Project.SceneTile(300, 300, "Relief");
    own->Tile->ReliefResource();
    auto* plain = Project.SceneTile(300, 300, "Plain");
    int at = 1;
    for (auto [tile, relief] : {std::pair{own, false}, std::pair{plain, true}}) {
        TPatternRowCell* cell = CellAt(s, 0, at++);
        TInsertTileParams rp;
        rp.SetSource(tile);
        ASSERT_TRUE(cell->Replace(&rp));
        cell->SetCutEnabled(false);
        cell->CutRelief = nullptr;
        ASSERT_TRUE(cell->TrimByLine({0.05, 0, 0}, {0, 1, 0}));
        EXPECT_EQ(cell->CutRelief != nullptr, relief) << tile->Tile->TileName;
        if (relief) {
            EXPECT_EQ(cell->CutRelief->Name, catalogue::GeneratedNormalMapName(200, 300, 300, 300, -50, 0));
        }
    }
}

} // namespace
