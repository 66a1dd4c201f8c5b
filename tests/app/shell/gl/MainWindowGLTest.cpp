// The program's main window with the real project on the OpenGL back end under Xvfb (llvmpipe):
// the first show makes the project, its project window with the toolbar and the view; a module
// switched to by command 55 draws the project scene; saving and opening a project file through the
// menu; the close question on "New"; the settings written at the end.
#include "AppGLSupport.h"

#include "app/modules/Modules.h"
#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"
#include "app/shell/WindowMessages.h"
#include "app/updates/UpdateServices.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <cstdlib>
#include <deque>

namespace {

using foundation::TBaseObject;

// A work module that draws the project scene (the real modules register their own classes).
class TSceneTestModule : public app::TTimerModule {};

using appgltest::IsRed;
using appgltest::IsWhite;
using appgltest::Settle;
using appgltest::Widgets;

class MainWindowGL : public appgltest::MainFormGLTest {
protected:
    std::size_t askedAtStart = 0;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        app::RegisterAllClasses();
        apptest::RegisterClassesOnce<TSceneTestModule>();
        AnswerFileDialogs();
        ShowMainForm("[Project]\nUpdateMode=1\n", 800, 600);
        if (HasFatalFailure()) return;
        askedAtStart = answers.Questions().size();
    }

    app::TProjectWindow* ProjectWindow() {
        auto windows = Widgets<app::TProjectWindow>(*form);
        return windows.size() == 1 ? windows.front() : nullptr;
    }
    // The questions asked since the project was made (the start may warn of a software device).
    std::vector<platform::TScriptedAnswerer::Question> Asked() {
        auto all = answers.Questions();
        return {all.begin() + static_cast<std::ptrdiff_t>(askedAtStart), all.end()};
    }

    // The test module made active through command 55, as the switch buttons send it.
    void SwitchToSceneModule() {
        foundation::TSwitchModuleParams params;
        params.ModuleClass = &foundation::ClassOf<TSceneTestModule>();
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
        ASSERT_TRUE(params.Handled);
        ASSERT_NE(dynamic_cast<TSceneTestModule*>(project->Controller()->ActiveModule), nullptr);
    }

    // A red box of 1 m at the origin of the project scene, seen from 5 m on the Z axis.
    scene::TCube* AddBox() {
        appgltest::AddRedMaterial(project->MaterialsObj);
        return appgltest::AddBoxSeenFromFront(project->SceneObj);
    }
};

TEST_F(MainWindowGL, NewProjectShowsItsWindowToolbarAndModuleButtons) {
    app::TProjectWindow* window = ProjectWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Project(), static_cast<app::IProjectSeam*>(project));
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->parentWidget(), window->ClientPanel);
    // The action panel: the main-menu button, the actions, the update-mode button.
    std::vector<std::string> tools;
    for (QWidget* control : window->Menu->ActionPanel->Controls())
        tools.push_back(control->objectName().toStdString());
    EXPECT_EQ(tools, (std::vector<std::string>{"Action10", "Action0", "Action1", "Action2", "Action4",
                                               "Action5", "Action7", "Action9", "UpdateModeSwitchButton"}));
    EXPECT_NE(window->Actions, nullptr);
    // Five module buttons, enabled where their module class is registered.
    auto buttons = Widgets<app::TModuleSwitchButton>(*window);
    ASSERT_EQ(buttons.size(), 5u);
    for (auto* button : buttons)
        EXPECT_EQ(button->isEnabled(),
                  foundation::BaseClassRegistry().TryFind(button->ModuleClass()) != nullptr)
            << button->ModuleClass();
    // The shell's services point at this project and the projects list.
    EXPECT_EQ(&catalogue::Units(),
              static_cast<const catalogue::IUnits*>(form->ProjectsList->Settings->Units.get()));
    EXPECT_EQ(catalogue::PriceList(), form->ProjectsList->Price);
    EXPECT_EQ(catalogue::ProjectTileSet(), project->TileSetObj);
    // The message the close question travels by answers with the project's question.
    EXPECT_EQ(app::SendWindowMessage(View(), 1134), 0) << "an unmodified project may close";
    EXPECT_TRUE(Asked().empty());
}

TEST_F(MainWindowGL, TheViewDrawsTheProjectScene) {
    // Before any work module draws, the view shows its white background.
    if (!project->Controller()->ActiveModule) {
        QImage empty = Frame();
        ASSERT_FALSE(empty.isNull());
        QRgb centre = empty.pixel(empty.width() / 2, empty.height() / 2);
        EXPECT_TRUE(IsWhite(centre)) << std::hex << centre;
    }
    SwitchToSceneModule();
    AddBox();
    ASSERT_NE(View(), nullptr);
    QImage frame = Frame();
    ASSERT_FALSE(frame.isNull());
    QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    QRgb corner = frame.pixel(2, 2);
    EXPECT_TRUE(IsWhite(corner)) << std::hex << corner;
    EXPECT_TRUE(IsRed(centre)) << std::hex << centre;
}

TEST_F(MainWindowGL, NewProjectOpensInTheRoomBuilderWithItsRoomInPlanView) {
    // One rectangular room under the room layout, seen in plan.
    app::TLayout* layout = project->RoomLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->Children()->Count, 1);
    auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->Items[0]);
    ASSERT_NE(room, nullptr);
    EXPECT_NE(dynamic_cast<tiling::TRectBoxShape*>(room->Shape), nullptr);
    EXPECT_NE(room->PlanView, 0);
    // The room builder is the active module and its "Floor plan" button is down.
    EXPECT_NE(dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule), nullptr);
    int pressed = 0;
    for (auto* button : Widgets<app::TModuleSwitchButton>(*ProjectWindow())) {
        EXPECT_EQ(button->Down(), button->ModuleClass() == "TRoomBuilder") << button->ModuleClass();
        pressed += button->Down();
    }
    EXPECT_EQ(pressed, 1);
    // The view draws the room: its centre is the floor, not the white background.
    ASSERT_NE(View(), nullptr);
    QImage frame = Frame();
    ASSERT_FALSE(frame.isNull());
    const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_FALSE(IsWhite(centre)) << std::hex << centre;
    EXPECT_TRUE(Asked().empty());
}

TEST_F(MainWindowGL, SaveAsThenOpenThroughTheMenuGivesTheCaption) {
    const std::string file = (temp.path / "bathroom.qdp").string();
    AddBox();
    project->Change(foundation::cfModified);
    dialogAnswers = {file};
    form->miSaveAsClick();
    Settle();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(project->FileName, file);
    EXPECT_EQ(project->Controller()->GetWindowCaption(), "bathroom");
    // A new project, then the file opened again.
    form->miNewClick();
    Settle();
    EXPECT_TRUE(project->FileName.empty());
    EXPECT_EQ(project->Controller()->GetWindowCaption(), std::string(foundation::UIText(202)) + "0");
    dialogAnswers = {file};
    form->miOpenClick();
    Settle();
    EXPECT_EQ(dialogsRun, 2);
    EXPECT_EQ(project->FileName, file);
    EXPECT_EQ(project->Controller()->GetWindowCaption(), "bathroom");
    EXPECT_EQ(catalogue::ProjectTileSet(), project->TileSetObj) << "the opened tile set is the installed one";
    int cubes = 0;
    for (int i = 0; i < project->SceneObj->Root->Children()->Count; ++i)
        cubes += dynamic_cast<scene::TCube*>(project->SceneObj->Root->Children()->Items[i]) != nullptr;
    EXPECT_EQ(cubes, 1);
    EXPECT_TRUE(Asked().empty()) << "nothing was modified: no question";
}

TEST_F(MainWindowGL, NewOnAModifiedProjectAsksAndCancelKeepsIt) {
    scene::TCube* box = AddBox();
    project->Change(foundation::cfModified);
    answers.Push(platform::IDCANCEL);
    form->miNewClick();
    Settle();
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0].flags, platform::MB_YESNOCANCEL);
    EXPECT_EQ(form->Project, static_cast<foundation::TBaseObject*>(project));
    EXPECT_TRUE(project->IsModified());
    EXPECT_GE(project->SceneObj->Root->Children()->IndexOf(box), 0) << "the box is still there";
    // The close question by its message: Cancel answers 1.
    answers.Push(platform::IDCANCEL);
    EXPECT_EQ(app::SendWindowMessage(View(), 1134), 1);
    // No: the project is cleared in place.
    answers.Push(platform::IDNO);
    form->miNewClick();
    Settle();
    EXPECT_EQ(Asked().size(), 3u);
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(form->Project, static_cast<foundation::TBaseObject*>(project));
}

TEST_F(MainWindowGL, QuitWritesTheSettings) {
    auto updates = Widgets<app::TUpdateModeSwitchButton>(*form);
    ASSERT_EQ(updates.size(), 1u);
    updates.front()->Click();
    EXPECT_EQ(updates.front()->Mode(), 2);
    // Source A takes the mode.
    ASSERT_NE(project->Controller()->Updates, nullptr);
    EXPECT_EQ(project->Controller()->Updates->UpdateMode(), 2);
    form->miExitClick();
    form->ShutDownControllers();
    form->FreeProjectsList();
    const std::string ini = ReadWholeFile(temp.path / "conf.ini");
    EXPECT_NE(ini.find("UpdateMode=2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SmallCacheEnabled=0"), std::string::npos) << "the settings written when freed\n"
                                                                  << ini;
}

} // namespace
