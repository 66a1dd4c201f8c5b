// The design module in the real program on the OpenGL back end under Xvfb (llvmpipe): the main
// window's project switched to the design module, a green 300 x 600 mm tile of the tile set dropped
// at the centre of the view with Shift held (fill up to the end); the pick pass finds the wall, the
// drop lays its rows as one undo step, and the view's centre then shows the tile's colour.
#include "AppGLSupport.h"

#include "app/DragOptions.h"
#include "app/MainForm.h"
#include "app/ModDesign.h"
#include "app/Modules.h"
#include "app/Processor.h"
#include "app/ProcessorWindow.h"
#include "app/Project.h"
#include "app/ProjectCommonCamera.h"
#include "app/Projects.h"
#include "app/Registration.h"

#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"

#include "ui/LayoutPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <set>

namespace {

using foundation::TBaseObject;

class THeldKeys : public services::ILogEnvironment {
public:
    std::set<int> Down;
    std::int16_t KeyState(int key) override { return static_cast<std::int16_t>(Down.count(key) ? -128 : 0); }
};

class ModDesignGL : public appgltest::MainFormGLTest {
protected:
    THeldKeys keys;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 900, 700);
        if (HasFatalFailure()) return;
        services::SetLogEnvironment(&keys);
    }
    void TearDown() override {
        services::SetLogEnvironment(nullptr);
        MainFormGLTest::TearDown();
    }

    // A tile of the tile set whose picture is one colour.
    catalogue::TTilePattern* GreenTile() {
        return appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
    }
};

TEST_F(ModDesignGL, ADropAtTheViewCentreLaysTheTileThere) {
    catalogue::TTilePattern* tile = GreenTile();
    ASSERT_NE(tile, nullptr);
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    ASSERT_NE(design, nullptr);
    // Looking at the front wall.
    foundation::TSetViewParams front;
    front.View = 1;
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    const QImage empty = Frame();
    ASSERT_FALSE(empty.isNull());
    const float cx = static_cast<float>(view->width() / 2), cy = static_cast<float>(view->height() / 2);

    project->Controller()->Journal->CommitStep(1);
    const int before = project->Controller()->Journal->CurrentIndex;
    keys.Down = {app::vkShift};
    EXPECT_TRUE(design->DragTileOverSurface(tile, cx, cy, app::dkTile, false));
    EXPECT_TRUE(design->DragTileOverSurface(tile, cx, cy, app::dkTile, true));
    keys.Down.clear();
    EXPECT_EQ(project->Controller()->Journal->CurrentIndex, before + 1);
    ASSERT_NE(design->DragOptions, nullptr);
    EXPECT_EQ(design->DragOptions->Options().UntilEnd, 1);

    const QImage frame = Frame();
    ASSERT_FALSE(frame.isNull());
    const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_TRUE(qGreen(centre) > qRed(centre) + 40 && qGreen(centre) > qBlue(centre) + 40)
        << std::hex << centre << " before " << empty.pixel(empty.width() / 2, empty.height() / 2);

    // One undo takes the rows off again.
    ASSERT_TRUE(project->Controller()->Undo());
    const QRgb undone = Frame().pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_FALSE(qGreen(undone) > qRed(undone) + 40 && qGreen(undone) > qBlue(undone) + 40)
        << std::hex << undone;
}

} // namespace
// The design panel in the program's window shows all its controls: the head (view, orientation,
// alignment) above the groups, and every button of a group inside the group, below its header.
TEST_F(ModDesignGL, EveryControlOfTheDesignPanelStandsInsideItsGroup) {
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    ASSERT_NE(design, nullptr);
    appgltest::Settle();
    QWidget* panel = design->SidePanel;
    ASSERT_NE(panel, nullptr);
    auto rectIn = [](QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); };
    auto* head = panel->findChild<QWidget*>(QStringLiteral("DesignHead"));
    auto* tiling = panel->findChild<ui::TRollPanel*>(QStringLiteral("TilingControl"));
    ASSERT_TRUE(head && tiling);
    for (const char* name : {"ViewPanel", "Orientation", "AlignPanel"}) {
        auto* control = head->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(head->rect().contains(rectIn(control, head))) << name;
    }
    EXPECT_LE(rectIn(head, panel).bottom(), rectIn(tiling, panel).top());
    const QRect content(0, ui::TRollPanel::HeaderHeight, tiling->width(),
                        tiling->height() - ui::TRollPanel::HeaderHeight);
    for (const char* name : {"AddRow", "RowAbove", "ClearWall", "Replace", "ReplaceAll"}) {
        auto* button = tiling->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(content.contains(rectIn(button, tiling))) << name;
        EXPECT_TRUE(tiling->GetClientPanel()->rect().contains(rectIn(button, tiling->GetClientPanel())))
            << name;
    }
}
