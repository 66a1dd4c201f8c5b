/*
 * Checks a complete fill of a 3 x 4 m surface: where each cell lands, and whether the layout
 * survives saving, loading, undo and redo. A fill command lays the rows, and the results are
 * compared with separately calculated positions or with text dumps taken at each commit. A last
 * test, active only when an environment variable names a folder, writes scenes of growing
 * complexity as fuzzer inputs.
 */
#include "RowsTestSupport.h"
#include "scene/ValueObjects.h"
#include "tiling/SurfaceInsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

struct Rows : ::testing::Test {
    TRowsScene Project;

    // A 3 x 4 m surface laid by one fill command.
    TTileSurface* LayFilled(std::uint16_t alignment, double w = 300, double h = 300, double gap = 0.002) {
        // The sizes passed are double the real ones, so this gives the 3 x 4 m surface.
        auto* s = Project.AddSurface(6.0, 8.0);
        TInsertRowParams p;
        RowParams(p, Project.SceneTile(w, h), gap, alignment, true);
        s->ExecuteCommand(cmAddRow, &p);
        EXPECT_TRUE(p.Handled);
        return s;
    }
};

} // namespace

TEST_F(Rows, OneFillCommandLaysThe3x4SurfaceAsTheRulesSay) {
    for (std::uint16_t alignment : {PackAlignment(1, 1), PackAlignment(0, 0)}) {
        SCOPED_TRACE(alignment);
        TTileSurface* s = LayFilled(alignment);
        ASSERT_EQ(s->Areas->Count, 1);
        TTileAreas* bands = Bands(s);
        ASSERT_EQ(bands->Count, 1);
        TTileAreaRows* rows = bands->Band(0)->Rows;
        const TExpectedLayout e = Expect(3.0, 4.0, 0.3, 0.002, AlignmentX(alignment), AlignmentY(alignment));
        ASSERT_EQ(rows->Count, e.Rows);
        // Fixed numbers next to the calculated layout catch a mistake in the calculation itself. 4
        // / 0.302 is 13.2 and 3 / 0.302 is 9.9, both rounded up.
        EXPECT_EQ(e.Rows, 14);
        EXPECT_EQ(e.ColumnCentres.size(), 10u);
        // The surface area's centre is the surface's (1.5, 2).
        for (int i = 0; i < rows->Count; ++i) {
            TTileRow* row = rows->Row(i);
            ASSERT_EQ(row->CellCount(), static_cast<int>(e.ColumnCentres.size())) << "row " << i;
            for (int j = 0; j < row->CellCount(); ++j) {
                const TVec3d c = CellCentre(s, row->Cell(j));
                // Expected centres are measured from the area's middle, while CellCentre gives
                // surface coordinates, hence the added 1.5 and 2.
                EXPECT_NEAR(c.x, 1.5 + e.ColumnCentres[j], 1e-9) << i << "," << j;
                EXPECT_NEAR(c.y, 2.0 + e.RowCentres[i], 1e-9) << i << "," << j;
            }
        }
    }
}

TEST_F(Rows, TheFilledSurfaceSurvivesSaveLoadUndoAndRedo) {
    auto* s = Project.AddSurface(6.0, 8.0);
    // The empty surface is committed on its own, so that the undo below removes just the rows and
    // not the surface with them.
    Project.Commit(1);
    const std::string before = DumpRows(Project.Surface());
    TInsertRowParams p;
    RowParams(p, Project.SceneTile(300, 300), 0.002, PackAlignment(1, 1), true);
    s->ExecuteCommand(cmAddRow, &p);
    Project.Commit(21);
    const std::string laid = DumpRows(Project.Surface());
    ASSERT_NE(before, laid);
    // Makes sure the dump really contains cells; otherwise the comparisons below could pass
    // without looking at any tile.
    ASSERT_NE(laid.find("TPatternRowCell"), std::string::npos);

    TMemoryStream file = SaveScene(Project.Scene.get());
    // Starts at a value other than 0, so a load that never writes the result fails the check.
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, 0);
    TTileSurface* loaded = nullptr;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* t = dynamic_cast<TTileSurface*>(back->Root->Children()->Items[i])) loaded = t;
    ASSERT_TRUE(loaded);
    // Both sides are dumped with the same flag. The undo and redo checks further down use the
    // default dump instead, as they stay within one scene.
    EXPECT_EQ(DumpRows(loaded, false), DumpRows(Project.Surface(), false));
    EXPECT_TRUE(Messages().empty()) << (Messages().empty() ? "" : Messages().front());

    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpRows(Project.Surface()), before);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpRows(Project.Surface()), laid);
}

// Writes the seed inputs of the row loading fuzz target (saves of laid surfaces) into the folder
// VALTIRO_TILING_SEEDS names; nothing without it.
TEST_F(Rows, WritesFuzzSeedsWhenAsked) {
    const char* folder = std::getenv("VALTIRO_TILING_SEEDS");
    if (!folder) GTEST_SKIP() << "VALTIRO_TILING_SEEDS is not set";
    // Writes the scene as it stands at the time of the call, so each file contains the steps of
    // the ones before it. A failed ASSERT leaves only this lambda, and the test goes on to the
    // next step.
    auto save = [&](const std::string& name) {
        // Stored, not packed: the fuzzer's mutations then reach the records.
        TMemoryStream file;
        SaveClusterFile(file, Project.Scene.get(), 99, ctProject, 0, true);
        // The folder has to exist already, since fopen does not create it. Binary mode keeps the
        // bytes unchanged on platforms that translate line ends.
        std::FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.Memory(), 1, file.Bytes().size(), f);
        std::fclose(f);
    };
    auto* s = Project.AddSurface(1.2, 0.9);
    TInsertRowParams p;
    RowParams(p, Project.SceneTile(300, 200), 0.002, PackAlignment(1, 1), true);
    s->ExecuteCommand(cmAddRow, &p);
    save("laid");
    TTileArea* band = Bands(s)->Band(0);
    auto* cell = dynamic_cast<TPatternRowCell*>(band->Rows->Row(0)->Cell(0));
    TSliceTileParams slice;
    // The cut runs vertically through the cell's own origin, converted to absolute coordinates.
    slice.Point = Vec3dTransformPoint({0, 0, 0}, cell->AbsoluteMatrix());
    slice.Direction = {0, 1, 0};
    slice.Spacing = 0.002;
    cell->SplitByLine(&slice);
    band->RebuildRows({0, 1, 0});
    TInsertRowParams q;
    // Another tile size and joint keep this row out of the rebuilt band, giving the second band
    // the file is named for.
    RowParams(q, Project.SceneTile(200, 200, "Other"), 0.003, PackAlignment(1, 1), false, 1);
    s->ExecuteCommand(cmAddRow, &q);
    save("cut_rebuilt_two_bands");
    // Edge offsets and an inset holding an inset, each laid.
    s->Offsets->OffsetLeft->SetValue(0.05);
    s->Offsets->OffsetTop->SetValue(0.02);
    TSurfaceInset* inset = s->Insets->AddNew();
    inset->SetSize(0.4, 0.3);
    inset->Position->SetPoint({0.3, 0.2, 0});
    inset->Offsets->OffsetBottom->SetValue(0.01);
    TSurfaceInset* nested = inset->Insets->AddNew();
    nested->SetSize(0.1, 0.1);
    // The insets take the same add-row command as a surface. The casts give both list entries one
    // type, which the loop needs.
    for (TTileSurface* t : {static_cast<TTileSurface*>(inset), static_cast<TTileSurface*>(nested)}) {
        TInsertRowParams r;
        RowParams(r, Project.SceneTile(100, 100, "Small"), 0.001, PackAlignment(0, 0), true);
        t->Selected = 1;
        t->ExecuteCommand(cmAddRow, &r);
    }
    save("offsets_nested_insets");
}
