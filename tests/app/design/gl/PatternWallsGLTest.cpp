// Walls laid with patterns in the real program on the OpenGL back end under Xvfb (llvmpipe): the
// main window's project lays x16 and vbe rows of the library's patterns on its walls, saves them,
// starts a new project and opens the file again; the opened project is unmodified, also after it
// was drawn, and the view shows every sub-tile in its tile's colour at the sub-tile's centre.
#include "AppGLSupport.h"
#include "LaidRows.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "foundation/BaseLists.h"
#include "foundation/Commands.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "tiling/DecorPatterns.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/TileAreas.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include <algorithm>
#include <deque>
#include <map>

namespace {

using foundation::TBaseObject;

enum TColourKind { ckRed, ckGreen, ckBlue, ckOther };

TColourKind KindOf(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > g + 40 && r > b + 40) return ckRed;
    if (g > r + 40 && g > b + 40) return ckGreen;
    if (b > r + 40 && b > g + 40) return ckBlue;
    return ckOther;
}

class PatternWallsGL : public appgltest::MainFormGLTest {
protected:
    std::map<std::string, TColourKind> tileColours;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        AnswerFileDialogs();
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 900, 700);
    }

    // A tile of the tile set of w x h millimetres whose picture is one colour.
    catalogue::TTilePattern* Tile(const std::string& name, double w, double h, QRgb colour,
                                  TColourKind kind) {
        tileColours[name] = kind;
        return appgltest::AddSolidTile(project, name, name + "-1", colour, w, h, name + ".jpg");
    }
    tiling::TPatternLibrary* Library() {
        return dynamic_cast<tiling::TPatternLibrary*>(project->PatternLibraryObj);
    }
    // The walls of the project's room.
    std::vector<tiling::TSimpleBoxProxyCap*> Walls() { return apptest::LayoutWalls(project->RoomLayout()); }
    // The pattern cells laid on a wall.
    static std::vector<tiling::TDynamicCell*> Cells(tiling::TTileSurface* wall) {
        std::vector<tiling::TDynamicCell*> cells;
        for (int a = 0; a < wall->Areas->Count; ++a) {
            tiling::TTileAreas* bands = wall->Areas->Area(a)->TileAreas;
            for (int b = 0; bands && b < bands->Count; ++b)
                for (tiling::TDynamicCell* cell : bands->Band(b)->PatternCells())
                    cells.push_back(cell);
        }
        return cells;
    }
    // Counts the sub-tiles of the kind whose centres the frame shows in their tile's colour, and
    // those it shows in another colour; a centre that the pick finds under another object (hidden,
    // or outside the view), or too dark to tell, is left out.
    void ReadBack(const QImage& frame, const std::string& className, int& matching, int& wrong) {
        render::TRenderContext* context = project->Controller()->Context;
        foundation::TOwned<foundation::TBaseList> picked(TBaseObject::New<foundation::TBaseList>(nullptr));
        for (tiling::TSimpleBoxProxyCap* wall : Walls())
            for (tiling::TDynamicCell* cell : Cells(wall)) {
                if (cell->ClassName() != className) continue;
                for (int i = 0; i < cell->SubCells->Count; ++i) {
                    tiling::TPatternRowCell* sub = cell->Sub(i);
                    if (!sub->Tile) continue;
                    const foundation::TVec3d centre = foundation::Vec3dTransformPoint(
                        {(sub->Box.min.x + sub->Box.max.x) / 2, (sub->Box.min.y + sub->Box.max.y) / 2, 0},
                        sub->AbsoluteMatrix());
                    const render::TPoint p = context->WorldToScreenPixel(centre);
                    if (p.X < 2 || p.Y < 2 || p.X >= frame.width() - 2 || p.Y >= frame.height() - 2) continue;
                    project->Controller()->PickObjects(p.X, p.Y, 0, picked.get(), 0);
                    if (picked->Count != 1 || picked->Items[0] != sub) continue;
                    // Too dark to tell (a side wall seen edge-on at the view's border).
                    const QRgb pixel = frame.pixel(p.X, p.Y);
                    if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 90) continue;
                    if (KindOf(frame.pixel(p.X, p.Y)) == tileColours[sub->Tile->Tile->TileName])
                        ++matching;
                    else
                        ++wrong;
                }
            }
    }
};

TEST_F(PatternWallsGL, ASavedProjectWithX16AndVbeWallsOpensUnmodifiedAndShowsItsSubTiles) {
    const std::string file = (temp.path / "patterns.qdp").string();
    tiling::TPatternLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    tiling::TDynamicCell* x16 = library->Pattern(2);
    tiling::TDynamicCell* vbe = library->Pattern(11);
    ASSERT_EQ(x16->GetCode(), "x16");
    ASSERT_EQ(vbe->GetCode(), "vbe");
    x16->SetSlotTile(0, Tile("Red", 200, 200, qRgb(220, 30, 30), ckRed));
    x16->SetSlotTile(1, Tile("Green", 200, 400, qRgb(30, 200, 40), ckGreen));
    x16->SetSlotTile(2, Tile("Blue", 400, 400, qRgb(30, 40, 220), ckBlue));
    vbe->SetSlotTile(0, Tile("Brick", 240, 120, qRgb(200, 40, 40), ckRed));
    ASSERT_TRUE(x16->IsComplete());
    ASSERT_TRUE(vbe->IsComplete());
    // Tiling: the walls take drops of the patterns filling them, x16 and vbe by turns.
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    ASSERT_NE(dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule), nullptr);
    const std::vector<tiling::TSimpleBoxProxyCap*> walls = Walls();
    ASSERT_EQ(walls.size(), 4u);
    for (std::size_t w = 0; w < walls.size(); ++w) {
        foundation::TDragRowParams drop;
        drop.Drop = 1;
        drop.Inner->SetSource(w % 2 ? static_cast<foundation::TObject*>(vbe) : x16);
        drop.Inner->Gap = 0.002;
        drop.Inner->Alignment = foundation::PackAlignment(1, 0);
        drop.Inner->ShiftDown = 1;
        drop.Inner->RowCount = 1;
        walls[w]->ExecuteCommand(foundation::cmDragRowPreview, &drop);
        ASSERT_TRUE(drop.Handled) << w;
        project->Controller()->Journal->CommitStep(foundation::cmDragRowPreview);
    }
    // Saved in the floor plan (the module a project opens in).
    params.ModuleClass = &foundation::ClassOf<app::TRoomBuilder>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    ASSERT_TRUE(project->SaveToFile(file));

    // A new project, then the file opened through the menu.
    form->miNewClick();
    appgltest::Settle();
    ASSERT_TRUE(Cells(Walls().front()).empty());
    dialogAnswers = {file};
    form->miOpenClick();
    appgltest::Settle();
    ASSERT_EQ(project->FileName, file);
    EXPECT_FALSE(project->IsModified());
    std::map<std::string, int> classes;
    for (tiling::TSimpleBoxProxyCap* wall : Walls())
        for (tiling::TDynamicCell* cell : Cells(wall)) {
            ++classes[cell->ClassName()];
            EXPECT_TRUE(cell->AllSubTilesHaveTiles()) << cell->ClassName();
        }
    EXPECT_GT(classes["TX16Pattern"], 0);
    EXPECT_GT(classes["TBrickEffectPattern"], 0);
    // Drawn and picked: still nothing to save.
    ASSERT_FALSE(Frame().isNull());
    foundation::TOwned<foundation::TBaseList> picked(TBaseObject::New<foundation::TBaseList>(nullptr));
    project->Controller()->PickObjects(View()->width() / 2, View()->height() / 2, 0, picked.get(), 0);
    EXPECT_FALSE(project->IsModified());

    // Tiling, looking at the walls one after the other.
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    ASSERT_NE(design, nullptr);
    int x16Matching = 0, x16Wrong = 0, vbeMatching = 0, vbeWrong = 0;
    for (int view : {1, 2, 3, 4}) {
        foundation::TSetViewParams preset;
        preset.View = view;
        design->ExecuteCommand(foundation::cmSetView, &preset);
        design->Camera->StopFlight(true);
        const QImage frame = Frame();
        ASSERT_FALSE(frame.isNull());
        ReadBack(frame, "TX16Pattern", x16Matching, x16Wrong);
        ReadBack(frame, "TBrickEffectPattern", vbeMatching, vbeWrong);
    }
    EXPECT_GE(x16Matching, 16) << "the sub-tiles of at least one whole x16";
    EXPECT_GE(vbeMatching, 4);
    EXPECT_EQ(x16Wrong, 0);
    EXPECT_EQ(vbeWrong, 0);
}

} // namespace
