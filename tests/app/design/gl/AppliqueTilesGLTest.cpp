// An applique laid from a two-tile pattern keeps each of its tiles in its place through later work
// on the same wall, in the program's main window on the OpenGL back end under Xvfb (llvmpipe): a
// drop of another tile on the wall beside it changes none of the applique's tiles.
#include "AppGLSupport.h"
#include "LaidRows.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TilePatternCombo.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/Matrices.h"
#include "tiling/PatternCells.h"
#include "tiling/ProxyCaps.h"
#include "tiling/SurfaceInsets.h"
#include "tiling/TileRows.h"
#include "ui/GraphicButtons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lays a two-tile applique on the front wall, lists its tiles as text, drops a third tile on the
// same wall and expects the same list again. The list comes from the laid rows and cells of the
// wall's insets, not from pixels, so a swapped, lost or shifted tile shows up by name and place.
// The order matters: the pattern is filled before the applique is laid, and the first list is
// taken before the drop.
class AppliqueTilesGL : public appgltest::RoomFormGLTest {
protected:
    app::TModDesign* design = nullptr;
};

// The applique's laid tiles: each sub-tile's centre on the wall (millimetres) and its tile's name.
std::vector<std::string> InsetTiles(tiling::TTileSurface* wall) {
    // Names follow the walk through insets, rows, cells and sub-tiles, so two lists are equal only
    // if the order matches too.
    std::vector<std::string> names;
    for (int i = 0; wall->Insets && i < wall->Insets->Count; ++i)
        if (auto* inset = dynamic_cast<tiling::TSurfaceInset*>(wall->Insets->Items[i]))
            apptest::ForEachRow(inset, [&](tiling::TTileRow* row) {
                for (int c = 0; row->Cells && c < row->Cells->Count; ++c)
                    if (auto* cell = dynamic_cast<tiling::TDynamicCell*>(row->Cells->Items[c]))
                        for (int s = 0; s < cell->SubTileCount(); ++s) {
                            tiling::TPatternRowCell* sub = cell->Sub(s);
                            auto* tile = sub ? dynamic_cast<catalogue::TTilePattern*>(sub->Tile) : nullptr;
                            // An empty slot adds no entry, while a sub-tile without a tile is
                            // listed as "-", so a tile that goes missing changes its entry.
                            if (!sub) continue;
                            // The box is in the sub-tile's own coordinates; its absolute matrix
                            // brings the centre into a space shared by all rows, so that places
                            // can be compared.
                            const foundation::TVec3d c =
                                foundation::Vec3dTransformPoint({(sub->Box.min.x + sub->Box.max.x) / 2,
                                                                 (sub->Box.min.y + sub->Box.max.y) / 2, 0},
                                                                sub->AbsoluteMatrix());
                            char where[96];
                            // Metres become whole millimetres: a centre at x 1.2346 prints as
                            // 1235, which hides shifts too small to change the rounding.
                            std::snprintf(where, sizeof where, "%.0f,%.0f,%.0f ", c.x * 1000, c.y * 1000,
                                          c.z * 1000);
                            names.push_back(where +
                                            (tile && tile->TileInfo() ? tile->TileInfo()->TileName : "-"));
                        }
            });
    return names;
}

TEST_F(AppliqueTilesGL, ADropBesideTheAppliqueKeepsItsTilesInTheirPlaces) {
    if (Stopped()) return;
    design = DesignFacingFront();
    ASSERT_NE(design, nullptr);
    // The three names differ because the name is what tells the tiles apart in the lists.
    catalogue::TTilePattern* clay =
        appgltest::AddSolidTile(project, "Clay", "C-1", qRgb(184, 92, 55), 300, 300, "clay.jpg");
    catalogue::TTilePattern* terra =
        appgltest::AddSolidTile(project, "Terra", "T-1", qRgb(60, 122, 158), 300, 300, "terra.jpg");
    catalogue::TTilePattern* green =
        appgltest::AddSolidTile(project, "Green", "G-1", qRgb(20, 200, 40), 300, 300, "green.jpg");
    ASSERT_TRUE(clay && terra && green);
    app::TModDesignTilePatternCombo* combo = design->PatternCombo();
    ASSERT_NE(combo, nullptr);
    // Stays -1 when no cell has the code, which the assertion below catches before the index is
    // used.
    int x4 = -1;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->CellAt(i) && combo->CellAt(i)->GetCode() == "x4") x4 = i;
    ASSERT_GE(x4, 0);
    combo->setCurrentIndex(x4);
    tiling::TDynamicCell* pattern = combo->CurrentPattern();
    ASSERT_NE(pattern, nullptr);
    pattern->SetSlotTile(0, clay);
    pattern->SetSlotTile(1, terra);
    ASSERT_TRUE(pattern->IsComplete());
    design->Panel->PatternButton->SetDown(true);

    app::TProcessorWindow* view = View();
    const QPoint at(view->width() / 2, view->height() / 2);
    tiling::TSimpleBoxProxyCap* wall = SurfaceAt(at);
    ASSERT_NE(wall, nullptr);
    // The command is given no parameters, so the wall has to be selected while it runs.
    wall->SetSelected(true);
    design->ExecuteCommand(foundation::cmAddInset, nullptr);
    wall->SetSelected(false);
    ASSERT_GE(wall->Insets->Count, 1);
    const std::vector<std::string> before = InsetTiles(wall);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(before.empty());

    // A green tile dropped on the wall away from the applique.
    design->Panel->SampleButton->SetDown(true);
    // A point of the wall itself, away from the applique at its centre.
    QPoint beside(-1, -1);
    // Scans upwards from three quarters of the height and leftwards from a third of the width, in
    // steps of 8 pixels. In an 800 x 600 view the first points are (266, 450) and (258, 450). A
    // negative x means not found yet, and both loops stop at the first hit on this wall.
    for (int py = view->height() * 3 / 4; py > view->height() / 2 && beside.x() < 0; py -= 8)
        for (int px = view->width() / 3; px > 0 && beside.x() < 0; px -= 8)
            if (SurfaceAt(QPoint(px, py)) == wall) beside = QPoint(px, py);
    ASSERT_GE(beside.x(), 0) << "the wall shows beside the applique";
    const float x = static_cast<float>(beside.x()), y = static_cast<float>(beside.y());
    // The same point is passed twice: first as a drag in progress, then with true as the drop.
    EXPECT_TRUE(design->DragTileOverSurface(green, x, y, app::dkTile, false));
    EXPECT_TRUE(design->DragTileOverSurface(green, x, y, app::dkTile, true));
    design->CloseDragOptions();
    const std::vector<std::string> after = InsetTiles(wall);
    EXPECT_EQ(after, before);
}

} // namespace
