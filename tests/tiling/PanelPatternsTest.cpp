// Panels on the fixture of panel pieces (tests/tiling/data/panel.qc3: 200 x 200 mm pieces of one
// name and code, variants A to E, whose "panpos" fill a 2 x 3 table with one empty cell; B takes
// two cells, E's "panpos" holds no text, a larger tile names the empty cell): the panel a piece
// answers once it has a factory, the table, and the panel built into an inset of a surface (the
// rows, the replacements, the hole with its half joints, the place of the inset, undo).
#include "PatternsTestSupport.h"

#include "tiling/PanelPatterns.h"
#include "tiling/SurfaceInsets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

constexpr double Piece = 0.2, Gap = 0.002;

struct PanelPatterns : ::testing::Test {
    TRowsScene Project;
    std::map<std::string, catalogue::TTilePattern*> Pieces; // by variant ("Other" for the larger one)
    TPannoPatternFactoryRef Factory = std::make_shared<TPannoPatternFactory>();

    void SetUp() override {
        catalogue::SetProjectTileSet(Project.Tiles.get());
        TOwned<catalogue::TTilesList> list(TBaseObject::New<catalogue::TTilesList>(nullptr));
        list->LoadCatalogueFile(VALTIRO_TEST_DATA, "panel.qc3");
        ASSERT_EQ(list->Count, 6);
        for (int i = 0; i < list->Count; ++i) {
            catalogue::TTilePattern* pattern = nullptr;
            ASSERT_TRUE(Project.Tiles->AddTile(list->Tile(i), pattern));
            Pieces[pattern->Tile->TileName == "Other" ? "Other" : pattern->Tile->Variant] = pattern;
        }
    }
    void TearDown() override { catalogue::SetProjectTileSet(nullptr); }

    TPannoPattern* PanelOf(catalogue::TTilePattern* tile) {
        tile->SetPanelFactory(Factory);
        return dynamic_cast<TPannoPattern*>(QueryPannoPattern(tile));
    }
    std::string VariantAt(TPannoPattern* panel, int row, int column) {
        if (row >= panel->Table->Count || column >= panel->Table->RowAt(row)->Count) return "?";
        catalogue::TTileInfo* tile = panel->Table->RowAt(row)->CellAt(column)->Tile;
        return tile ? tile->Variant : "-";
    }
};

// The cells of a surface's first band, row by row from the bottom, as their tiles' variants.
std::vector<std::vector<std::string>> LaidVariants(TTileSurface* s) {
    std::vector<std::vector<std::string>> rows;
    TTileAreas* bands = Bands(s);
    if (!bands || bands->Count == 0 || !bands->Band(0)->Rows) return rows;
    TTileAreaRows* system = bands->Band(0)->Rows;
    for (int r = 0; r < system->Count; ++r) {
        rows.emplace_back();
        for (int c = 0; c < system->Row(r)->CellCount(); ++c) {
            auto* cell = dynamic_cast<TPatternRowCell*>(system->Row(r)->Cell(c));
            rows.back().push_back(cell && cell->Tile ? cell->Tile->Tile->Variant : "-");
        }
    }
    return rows;
}

} // namespace

TEST_F(PanelPatterns, APieceAnswersItsPanelOnlyWithAFactoryAndATextPosition) {
    catalogue::TTilePattern* a = Pieces["A"];
    EXPECT_EQ(QueryPannoPattern(a), nullptr) << "no factory handed over yet";
    TPannoPattern* panel = PanelOf(a);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QueryPannoPattern(a), static_cast<IPannoPattern*>(panel)) << "made once and kept";
    // E's "panpos" holds no text: it is no piece.
    EXPECT_EQ(PanelOf(Pieces["E"]), nullptr);
    // The entries: the pieces of the key's size, name and code with a text position, in order.
    std::vector<std::string> entries;
    for (int i = 0; i < panel->Count; ++i)
        entries.push_back(panel->Entry(i)->Tile->Variant);
    EXPECT_EQ(entries, (std::vector<std::string>{"A", "B", "C", "D"}));
    // B at two positions, the larger tile's cell left empty.
    ASSERT_EQ(panel->Table->Count, 2);
    EXPECT_EQ(VariantAt(panel, 0, 0), "A");
    EXPECT_EQ(VariantAt(panel, 0, 1), "B");
    EXPECT_EQ(VariantAt(panel, 0, 2), "C");
    EXPECT_EQ(VariantAt(panel, 1, 0), "D");
    EXPECT_EQ(VariantAt(panel, 1, 1), "-");
    EXPECT_EQ(VariantAt(panel, 1, 2), "B");
    // Every piece of the panel answers a panel of its own.
    TPannoPattern* other = PanelOf(Pieces["B"]);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, panel);
    EXPECT_EQ(VariantAt(other, 1, 2), "B");
}

TEST_F(PanelPatterns, APanelDroppedAsAnInsetBuildsTheWholePicture) {
    TDebugSurface* s = Project.AddSurface(2.0, 2.0);
    Project.Commit(1);
    s->SetSelected(true);
    catalogue::TTilePattern* key = Pieces["C"];
    key->SetPanelFactory(Factory);
    TAddInsetParams p;
    p.SetSource(key);
    p.Gap = Gap;
    p.RowCount = 1;
    s->ExecuteCommand(cmAddInset, &p);
    ASSERT_TRUE(p.Handled);
    ASSERT_EQ(s->Insets->Count, 1);
    TSurfaceInset* inset = s->Insets->Inset(0);
    const double cell = Piece + Gap, w = 3 * cell, h = 2 * cell;
    // The outline: the table's rectangle less the empty cell with half a joint on every side.
    EXPECT_NEAR(inset->InsetOutline->ContoursTotalArea(), w * h - cell * cell, 1e-9);
    TBox3d box;
    ASSERT_TRUE(inset->GetBoundingBox(box, nullptr));
    EXPECT_NEAR(box.min.x, -w / 2, 1e-9);
    EXPECT_NEAR(box.max.y, h / 2, 1e-9);
    // Two rows of the first piece, then the table's cells: table row 0 is the inset's row 1.
    EXPECT_EQ(LaidVariants(inset), (std::vector<std::vector<std::string>>{{"D", "A", "B"}, {"A", "B", "C"}}));
    // Each laid piece stands on its table cell (origin top left, y down) mapped into the inset.
    TTileAreaRows* rows = Bands(inset)->Band(0)->Rows;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            const TVec3d at = CellCentre(inset, rows->Row(r)->Cell(c));
            EXPECT_NEAR(at.x, (c + 0.5) * cell - w / 2, 1e-9);
            EXPECT_NEAR(at.y, h / 2 - (1 - r + 0.5) * cell, 1e-9);
        }
    // Half a joint outside the target's left and top edges (the selected surface's box).
    TBox3d target;
    ASSERT_TRUE(s->GetBoundingBox(target, nullptr));
    const TVec3d pos = inset->Position->GetValue();
    EXPECT_NEAR(pos.x + box.min.x, target.min.x - Gap / 2, 1e-12);
    EXPECT_NEAR(pos.y + box.max.y, target.max.y + Gap / 2, 1e-12);
    EXPECT_EQ(s->Selected, 0) << "the target surface is deselected";
    EXPECT_EQ(inset->Selected, 0);
    // One step undoes the whole panel.
    Project.Commit(cmAddInset);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(Project.Surface()->Insets->Count, 0);
}

TEST_F(PanelPatterns, APanelWithoutPiecesBuildsNothingAndItsInsetHasNoOutline) {
    TDebugSurface* s = Project.AddSurface(2.0, 2.0);
    s->SetSelected(true);
    catalogue::TTilePattern* key = Pieces["A"];
    // Made while the project has no tile set: a panel of no entries.
    catalogue::SetProjectTileSet(nullptr);
    key->SetPanelFactory(Factory);
    auto* panel = dynamic_cast<TPannoPattern*>(QueryPannoPattern(key));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Count, 0);
    TAddInsetParams p;
    p.SetSource(key);
    p.Gap = Gap;
    s->ExecuteCommand(cmAddInset, &p);
    EXPECT_TRUE(p.Handled);
    ASSERT_EQ(s->Insets->Count, 1);
    TSurfaceInset* inset = s->Insets->Inset(0);
    EXPECT_EQ(inset->InsetOutline->Count, 0);
    EXPECT_EQ(inset->Areas->Count, 0);
    // Without a box of its own the inset stands at the paste point, the target's centre.
    TBox3d target;
    ASSERT_TRUE(s->GetBoundingBox(target, nullptr));
    EXPECT_TRUE(Vec3dEquals(inset->Position->GetValue(),
                            {(target.min.x + target.max.x) / 2, (target.min.y + target.max.y) / 2, 0}));
}

TEST_F(PanelPatterns, AFreedPieceLeavesThePanel) {
    TPannoPattern* panel = PanelOf(Pieces["A"]);
    ASSERT_NE(panel, nullptr);
    catalogue::TTileInfo* b = Pieces["B"]->Tile;
    Project.Tiles->Delete(Project.Tiles->IndexOf(Pieces["B"]));
    for (int i = 0; i < panel->Count; ++i)
        EXPECT_NE(panel->Entry(i)->Tile, b);
    EXPECT_EQ(VariantAt(panel, 0, 1), "-");
    EXPECT_EQ(VariantAt(panel, 1, 2), "-");
}
