// The room builder module on a stand-in room (the room model's room class is not part of this
// suite): command routing, plan view and light, the camera, the wheel and the side panel.
#include "app/rooms/RoomBuilder.h"
#include "AppTestSupport.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/rooms/RoomLayout.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "render/FakeRender.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/PlanShapes.h"
#include "tiling/Registration.h"
#include "tiling/ShapeListAdapter.h"
#include "ui/LayoutCanvas.h"
#include "ui/Layouts.h"
#include "ui/Multibox.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace roombuildertest {

using namespace foundation;

// A room that records the commands it gets and answers the shape commands.
class TStandInRoom : public scene::TBaseSceneObject {
public:
    // Each command lands here before the switch looks at it, handled or not, so an empty list
    // proves that the module sent nothing at all. Tests clear it when earlier steps would blur the
    // count.
    std::vector<int> Codes;
    std::vector<std::string> Notes;
    std::vector<bool> MaterialsShown;
    // Null until a test sets it or cmSetBoxShape brings a class. While it is null, cmGetBoxShape
    // stays unhandled.
    const TBaseClass* Shape = nullptr;
    bool AcceptShapes = true;
    // The light test depends on these numbers: the height runs from 0 to 2.8, and x and z are
    // centred on 0.
    TBox3d Box{{-2, 0, -1.5}, {2, 2.8, 1.5}};

    // Parameters are cast to the type each code expects, so a null or foreign parameter object
    // leaves no note and no answer, only its code. The base class gets the command last, when
    // Handled may already be set.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        Codes.push_back(code);
        switch (code) {
        case cmFlatView:
            if (auto* p = dynamic_cast<TFlatViewParams*>(params))
                Notes.push_back("flat " + std::to_string(p->Flag) + " " + std::to_string(p->Value));
            break;
        case cmSettingsState:
            if (auto* p = dynamic_cast<TStateParams*>(params))
                Notes.push_back("settings " + std::to_string(p->Direction) +
                                (p->Settings ? " with" : " none"));
            break;
        case cmGetBoxShape:
            if (auto* p = dynamic_cast<TBoxShapeParams*>(params); p && Shape) {
                p->ShapeClass = Shape;
                p->Handled = true;
            }
            break;
        case cmSetBoxShape:
            // With AcceptShapes off the command is still recorded in Codes but stays unhandled and
            // Shape keeps its old value. This plays a room that refuses a shape.
            if (auto* p = dynamic_cast<TBoxShapeParams*>(params); p && AcceptShapes && p->ShapeClass) {
                Notes.push_back("shape " + p->ShapeClass->ClassName());
                Shape = p->ShapeClass;
                p->Handled = true;
            }
            break;
        case cmBoxHeight:
            if (params) params->Handled = true;
            break;
        case cmGetProperties:
            // The note is written whether or not the room answers, so a request that is refused
            // and then repeated shows up as two notes in order.
            Notes.push_back(std::string("properties ") + (Selected ? "selected" : "unselected"));
            // The filter is read while the request is running, because a caller may narrow the
            // list for one refresh and open it again right after. A check made afterwards could
            // not see that.
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList)
                MaterialsShown.push_back(p->PropertyList->PassesFilter(cmMaterials));
            // Only a selected room answers. The refusal when unselected is what lets the tests see
            // the module select the room and ask a second time.
            if (params && Selected) params->Handled = true;
            break;
        default: break;
        }
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
    // The matrix is ignored, so callers get the box in the same coordinates whatever transform
    // they pass.
    bool GetBoundingBox(TBox3d& box, const TMat4d*) override {
        box = Box;
        return true;
    }
};

class RoomBuilder : public ::testing::Test {
protected:
    // The scene owns the tree that holds the layout and the room, so the two raw pointers below
    // are valid only until the scene is reset.
    TOwned<scene::TScene> scene;
    app::TLayout* layout = nullptr;
    TStandInRoom* room = nullptr;
    TOwned<app::TRoomBuilder> module;
    TOwned<TSettings> settings;

    // Classes are registered and the plan shape list is built before any object is made. The
    // module is handed only the settings; the scene is published through the global
    // render::ProjectScene.
    void SetUp() override {
        tiling::RegisterTilingClasses();
        app::RegisterRoomLayoutClasses();
        tiling::MakePlanShapeList();
        scene.reset(TBaseObject::New<scene::TScene>(nullptr));
        render::ProjectScene = scene.get();
        layout = static_cast<app::TLayout*>(scene->Root->Children()->AddNew(ClassOf<app::TLayout>()));
        room = static_cast<TStandInRoom*>(layout->Children()->AddNew(ClassOf<TStandInRoom>()));
        settings.reset(TBaseObject::New<TSettings>(nullptr));
        module.reset(TBaseObject::New<app::TRoomBuilder>(nullptr));
        module->Settings = settings.get();
    }
    // The module goes first, while the scene and settings it works with still exist, and the
    // global pointer is cleared before its scene is destroyed. Light position and floor height are
    // globals too, so they are put back to zero to keep one test's values out of the next.
    void TearDown() override {
        module.reset();
        render::ProjectScene = nullptr;
        scene.reset();
        render::SceneLightPosition = {0, 0, 0};
        render::SceneFloorHeight = 0;
    }
};

TEST_F(RoomBuilder, PlanViewLightAndSettingsGoToTheLayoutsRooms) {
    app::SetPlanView(layout, true);
    app::SetPlanView(layout, false);
    app::SaveRoomSettings(layout, settings.get());
    // Switching plan view on and off changes only the flag (1, then 0), while the value stays 1.
    // Saving settings arrives with direction 1 and a settings object.
    EXPECT_EQ(room->Notes, (std::vector<std::string>{"flat 1 1", "flat 0 1", "settings 1 with"}));

    // The floor height is expected at half of the box height, 2.8 / 2 = 1.4, and the light at
    // three quarters of it, 0.75 * 2.8 = 2.1, above the centre: x = (-2 + 2) / 2 = 0 and z = (-1.5
    // + 1.5) / 2 = 0.
    app::PlaceDefaultLight(layout, scene.get());
    EXPECT_DOUBLE_EQ(render::SceneFloorHeight, 1.4);
    EXPECT_DOUBLE_EQ(render::SceneLightPosition.x, 0);
    EXPECT_DOUBLE_EQ(render::SceneLightPosition.y, 0.75 * 2.8);
    EXPECT_DOUBLE_EQ(render::SceneLightPosition.z, 0);
    // Nothing without a layout.
    app::SetPlanView(nullptr, true);
    app::PlaceDefaultLight(nullptr, scene.get());
    app::SaveRoomSettings(nullptr, settings.get());
}

TEST_F(RoomBuilder, ShapeChangeWritesTheOldShapesSettingsFirst) {
    // Without parameters nothing happens.
    module->ExecuteCommand(cmSetBoxShape, nullptr);
    EXPECT_TRUE(room->Codes.empty());
    TBoxShapeParams params;
    params.ShapeClass = &ClassOf<tiling::TGBoxShape>();
    module->ExecuteCommand(cmSetBoxShape, &params);
    EXPECT_TRUE(params.Handled);
    // The caller filled in only the shape class; the module adds its own settings object before
    // the room sees the command.
    EXPECT_EQ(params.Settings, settings.get());
    // The order matters: the settings note must come while the room still has its old shape, since
    // after the shape note Shape already holds the new class.
    EXPECT_EQ(room->Notes, (std::vector<std::string>{"settings 1 with", "shape TGBoxShape"}));
    // The current shape comes back through command 46.
    TBoxShapeParams ask;
    module->ExecuteCommand(cmGetBoxShape, &ask);
    EXPECT_EQ(ask.ShapeClass, &ClassOf<tiling::TGBoxShape>());
}

TEST_F(RoomBuilder, CommandsWithoutParametersAndInactiveRefreshDoNothing) {
    for (std::uint8_t code : {cmGetBoxShape, cmBoxHeight}) {
        module->ExecuteCommand(code, nullptr);
        EXPECT_TRUE(room->Codes.empty()) << int(code);
    }
    module->ExecuteCommand(cmGetProperties, nullptr); // not active
    EXPECT_TRUE(room->Codes.empty());
    // The keyboard nudge carries the module camera.
    module->FitCamera(false);
    // FitCamera has to leave the module with a camera. The check is fatal because the next lines
    // dereference it.
    ASSERT_NE(module->Camera, nullptr);
    EXPECT_EQ(module->Camera->ID, app::RoomBuilderCameraID);
    TKeyboardMoveParams nudge;
    module->ExecuteCommand(cmKeyboardMove, &nudge);
    EXPECT_EQ(nudge.Camera, static_cast<TObject*>(module->Camera));
    ASSERT_FALSE(room->Codes.empty());
    // Only the last code is compared, so commands sent before the nudge would not disturb the
    // check. The nudge must reach the room as well as get its camera.
    EXPECT_EQ(room->Codes.back(), cmKeyboardMove);
}

TEST_F(RoomBuilder, SelectionRulesAndCtrlP) {
    EXPECT_FALSE(module->CanSelectObject(nullptr));
    EXPECT_FALSE(module->CanSelectObject(room)); // not a mesh, wall or room of the room model
    EXPECT_FALSE(module->CanEditObject(room));
    module->FitCamera(false);
    // The projection is read after FitCamera, which supplies the camera, and must be the same
    // after Ctrl+P, whichever projection it was.
    const bool perspective = module->Camera->Perspective;
    module->CtrlPAction();
    EXPECT_EQ(module->Camera->Perspective, perspective);
}

TEST_F(RoomBuilder, WheelZoomsByFivePercentOrTwentyWithShift) {
    module->FitCamera(false);
    scene->SetActiveCamera(module->Camera);
    module->Camera->SetZoom(1.0);
    // The steps run on from each other: 1.0, 1.05, 1.0, 1.2, 1.0. A step down must undo the step
    // up exactly; multiplying 1.05 by 0.95 would give 0.9975 and miss the 1e-12 tolerance.
    struct {
        std::uint8_t shift;
        int delta;
        double zoom;
    } steps[] = {{0, 120, 1.05}, {0, -120, 1.0}, {app::shShift, 120, 1.2}, {app::shShift, -120, 1.0}};
    for (const auto& s : steps) {
        EXPECT_TRUE(app::IsHandled(module->MouseWheel(s.shift, s.delta, nullptr, 0, 0)));
        EXPECT_NEAR(module->Camera->Zoom, s.zoom, 1e-12);
    }
}

// The first request finds the room unselected and goes unanswered, so the module selects the room
// and repeats it; the second is handled. The module must be active, or cmGetProperties would not
// reach the room.
TEST_F(RoomBuilder, PropertiesWithNothingSelectedSelectTheRoom) {
    QWidget* panel = module->MakeSidePanel();
    module->Active = true;
    module->ExecuteCommand(cmGetProperties, nullptr);
    EXPECT_EQ(room->Notes, (std::vector<std::string>{"properties unselected", "properties selected"}));
    EXPECT_EQ(room->Selected, 1);
    EXPECT_EQ(module->AutoSelect, 0);
    ASSERT_NE(module->Panel->PropertyPanel->PropertyList(), nullptr);
    // The list lets only the room builder's properties through.
    ui::TPropertyList* list = module->Panel->PropertyPanel->PropertyList();
    for (int id : {37, 56, 67, 103, 104})
        EXPECT_TRUE(list->PassesFilter(id)) << id;
    EXPECT_FALSE(list->PassesFilter(cmGetProperties));
    // Selected now, the room answers at once.
    room->Notes.clear();
    module->ExecuteCommand(cmGetProperties, nullptr);
    EXPECT_EQ(room->Notes, (std::vector<std::string>{"properties selected"}));
    // A refresh during a drag leaves the materials out and lets them through again afterwards;
    // the refresh after a finished edit or drag lists them (the materials stay in the panel).
    room->MaterialsShown.clear();
    module->RefreshProperties(false);
    module->RefreshProperties();
    // Exactly two entries also show that each refresh asks the room once: it is selected by now
    // and answers the first request.
    EXPECT_EQ(room->MaterialsShown, (std::vector<bool>{false, true}));
    EXPECT_TRUE(list->PassesFilter(cmMaterials));
    // The module is deactivated and its property list freed while the panel still exists. The
    // module's pointer is cleared before the widget is deleted, so teardown does not find a dead
    // panel.
    module->Active = false;
    module->Panel->PropertyPanel->FreePropertyList();
    module->Panel = nullptr;
    delete panel;
}

TEST_F(RoomBuilder, MiddleDragMovesTheCameraAgainstThePointer) {
    render::fake::TFakeRenderSetup render;
    render::TRenderContext& c = *render.Context;
    c.SetCameraMatrix(IdentityMat4d);
    module->FitCamera(false);
    // The camera axes are lined up with the world axes, so movement across the view shows in x and
    // y and movement along the view shows in z alone.
    module->Camera->Position->SetPoint({0, 0, 5});
    module->Camera->ZAxis->SetPoint({0, 0, 1});
    module->Camera->YAxis->SetPoint({0, 1, 0});
    scene->SetActiveCamera(module->Camera);
    const TVec3d before = module->Camera->Position->GetValue();
    // The same delta as the drag below: 150 - 100 = 50 and 80 - 100 = -20.
    const TVec3d step = c.ScreenDeltaToWorld(50, -20);
    // With a step of zero the sign checks below would pass even if the camera never moved or moved
    // the wrong way.
    ASSERT_GT(step.x, 0);
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(module->MouseDown(app::mbMiddle, 0, &c, 100, 100)));
    EXPECT_TRUE(app::IsHandled(module->MouseMove(app::shMiddle, &c, out, 150, 80)));
    const TVec3d after = module->Camera->Position->GetValue();
    // The room follows the pointer: the camera goes the other way, across its view only.
    EXPECT_NEAR(after.x - before.x, -step.x, 1e-9);
    EXPECT_NEAR(after.y - before.y, -step.y, 1e-9);
    EXPECT_NEAR(after.z, before.z, 1e-9);
    EXPECT_TRUE(app::IsHandled(module->MouseUp(app::mbMiddle, 0, &c, 150, 80)));
    // Without the middle button a move does nothing.
    EXPECT_FALSE(app::IsHandled(module->MouseMove(0, &c, out, 200, 80)));
    // The pointer went another 50 pixels to the right after the release, so a drag still in
    // progress would show up here as a shifted x.
    EXPECT_NEAR(module->Camera->Position->GetValue().x, after.x, 1e-12);
}

TEST_F(RoomBuilder, PanelListsTheShapesAndAClickSendsTheShapeClass) {
    SetLanguageIndex(1);
    // The sizes go in steps and are not scaled: a straight line between 96 and 144 would give
    // about 126 for 110 and about 42 for 100, where 130 and 50 are expected.
    EXPECT_EQ(app::TRoomBuilderPanel::GridHeight(144), 140);
    EXPECT_EQ(app::TRoomBuilderPanel::GridHeight(96), 120);
    EXPECT_EQ(app::TRoomBuilderPanel::GridHeight(110), 130);
    EXPECT_EQ(app::TRoomBuilderPanel::CaptionHeight(144), 60);
    EXPECT_EQ(app::TRoomBuilderPanel::CaptionHeight(96), 40);
    EXPECT_EQ(app::TRoomBuilderPanel::CaptionHeight(100), 50);

    QWidget* panel = module->MakeSidePanel();
    ASSERT_NE(module->Panel, nullptr);
    EXPECT_EQ(module->Panel->Caption->text(), "Choose room shape");
    ASSERT_NE(module->Panel->ShapeGrid->GetIterator(), nullptr);
    EXPECT_EQ(module->Panel->ShapeGrid->GetIterator()->GetCount(), 3);
    // The grid stands on the theme's grid colour, on which the theme's text colour reads.
    EXPECT_EQ(module->Panel->ShapeGrid->GetBackColor(), ui::VclColorToGPColor(ui::ThemeGridColor));
    EXPECT_EQ(module->Panel->ShapeGrid->ItemColor, ui::VclColorToGPColor(ui::ThemeGridColor));

    // The shape is set on the room directly, so the grid can learn it only by asking. Grid indexes
    // follow the order of the shape list: 2 is the skew box here, and 1 is TGBoxShape in the click
    // below.
    room->Shape = &ClassOf<tiling::TSkewBoxShape>();
    module->SelectCurrentShape();
    EXPECT_EQ(module->Panel->ShapeGrid->GetItemIndex(), 2);
    room->Codes.clear();
    module->ShapeClicked(1);
    EXPECT_EQ(room->Shape, &ClassOf<tiling::TGBoxShape>());
    // A shape no room takes leaves the grid without a selection.
    room->AcceptShapes = false;
    // An item is selected beforehand so that -1 can only come from the refused click. The room
    // itself keeps TGBoxShape, because a refusal does not touch Shape.
    module->Panel->ShapeGrid->SetItemIndexQuiet(1);
    module->ShapeClicked(0);
    EXPECT_EQ(module->Panel->ShapeGrid->GetItemIndex(), -1);
    module->Panel = nullptr;
    delete panel;
    SetLanguageIndex(0);
}

// Every shape caption shows whole in its item, in both languages ("Прямоугольная" alone is wider
// than the 64 px the items have at the least).
TEST_F(RoomBuilder, ShapeCaptionsShowWholeInTheirItems) {
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        SetLanguageIndex(language);
        // The panel is built anew after each language switch, so the item layout is measured with
        // that language's captions.
        QWidget* panel = module->MakeSidePanel();
        ASSERT_NE(module->Panel, nullptr);
        // One layout serves all the items, so its measured width has to be enough for the longest
        // caption, and the picture is as wide as the caption.
        ui::Ref<ui::ILayout> item = module->Panel->ShapeGrid->GetItemLayout();
        ASSERT_TRUE(item);
        auto caption = ui::As<ui::TTextLayout>(item->FindByTag(tiling::tagShapeCaption));
        auto picture = item->FindByTag(tiling::tagShapePicture);
        ASSERT_TRUE(caption);
        ASSERT_TRUE(picture);
        const int width = caption->GetWidth()->GetMeasured();
        const int height = caption->GetHeight()->GetMeasured();
        EXPECT_GE(width, 64);
        EXPECT_EQ(picture->GetWidth()->GetMeasured(), width);
        EXPECT_EQ(picture->GetHeight()->GetMeasured(), 64);
        // The style is taken from the caption layout itself, so the text is laid out below with
        // the font, alignment and trimming the item uses, in exactly its measured width and
        // height.
        const ui::TTextStyle style{caption->GetFontName(), caption->GetFontSize(),
                                   caption->GetTextAlignment(), caption->GetTrimming()};
        for (const tiling::TPlanShapeClass& shape : tiling::PlanShapeList()) {
            ASSERT_TRUE(shape.Caption);
            const ui::TTextBlock block = ui::LayoutTextBlock(shape.Caption(), style, width, height);
            EXPECT_TRUE(block.AllFit) << shape.Caption() << " -> " << block.Visible;
        }
        module->Panel = nullptr;
        delete panel;
    }
    SetLanguageIndex(0);
}

} // namespace roombuildertest

// ---------------------------------------------------------------------------------------------
// Presses through the controller, on a back end whose pick finds the stand-in room.

namespace roombuildertest {

using apptest::PickAt;

// Drives the module that the controller made, in place of one built by hand. The builder pointer
// is borrowed from the project's module list, while the scene belongs to the fixture.
class RoomBuilderPresses : public apptest::ControllerTest {
protected:
    TOwned<scene::TScene> scene;
    TStandInRoom* room = nullptr;
    app::TRoomBuilder* builder = nullptr;

    void SetUp() override {
        ControllerTest::SetUp();
        // The factory is set first and the engine then freed and created again, so the new engine
        // is made with the picking back end in place.
        render::SetRenderLibraryFactory(&render::MakeRenderContextFactory<apptest::TPickingFactory>);
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::fake::TFake2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        app::RegisterRoomLayoutClasses();
        tiling::MakePlanShapeList();
        scene.reset(TBaseObject::New<scene::TScene>(nullptr));
        auto* layout = static_cast<app::TLayout*>(scene->Root->Children()->AddNew(ClassOf<app::TLayout>()));
        room = static_cast<TStandInRoom*>(layout->Children()->AddNew(ClassOf<TStandInRoom>()));
        project->ProjectScene = scene.get();
        // The scene is given to the project before the start. If the start fails, the fatal check
        // leaves SetUp, and GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(Start());
        builder = project->ModulesList->Get<app::TRoomBuilder>();
        processor->ActiveModule = builder;
        // The coordinates are ignored, so a press anywhere hits the room. The lambda captures the
        // fixture, which is why TearDown clears this hook first.
        PickAt() = [this](int, int) -> foundation::TObject* { return room; };
    }
    // The controller is freed while the scene is still alive, then both scene pointers are
    // cleared, and only then is the scene destroyed. The base fixture comes last because project
    // belongs to it.
    void TearDown() override {
        PickAt() = nullptr;
        FreeController();
        project->ProjectScene = nullptr;
        render::ProjectScene = nullptr;
        scene.reset();
        ControllerTest::TearDown();
    }
};

TEST_F(RoomBuilderPresses, UnselectedStartsARubberBandSelectedStartsAMove) {
    ASSERT_NE(processor->SelectionRegion, nullptr);
    // Not selected: a rubber band, no move.
    room->Codes.clear();
    EXPECT_TRUE(app::IsHandled(builder->MouseDown(app::mbLeft, 0, processor->ModuleContext, 10, 10)));
    EXPECT_TRUE(processor->SelectionRegion->Active);
    EXPECT_EQ(builder->NudgeState, 0);
    EXPECT_EQ(std::count(room->Codes.begin(), room->Codes.end(), cmMoveStart), 0);
    // The press is never released in this part, so the band is switched off by hand; otherwise the
    // next check of Active would see the old one.
    processor->SelectionRegion->Active = false;

    // Selected: the move starts, follows the pointer and ends on the release.
    room->Selected = 1;
    EXPECT_TRUE(app::IsHandled(builder->MouseDown(app::mbLeft, 0, processor->ModuleContext, 10, 10)));
    EXPECT_FALSE(processor->SelectionRegion->Active);
    EXPECT_EQ(builder->NudgeState, 1);
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(builder->MouseMove(app::shLeft, processor->ModuleContext, out, 30, 12)));
    EXPECT_TRUE(app::IsHandled(builder->MouseUp(app::mbLeft, 0, processor->ModuleContext, 30, 12)));
    EXPECT_EQ(builder->NudgeState, 0);
    std::vector<int> moves;
    // Other commands may reach the room during the drag, so only the three move codes are kept and
    // their order compared.
    for (int code : room->Codes)
        if (code == cmMoveStart || code == cmMove || code == cmMoveEnd) moves.push_back(code);
    EXPECT_EQ(moves, (std::vector<int>{cmMoveStart, cmMove, cmMoveEnd}));
    // The start and current positions keep their values after the release: pressed at 10, last
    // moved to 30.
    EXPECT_DOUBLE_EQ(builder->StartX, 10);
    EXPECT_DOUBLE_EQ(builder->CurrentX, 30);

    // Shift always selects by region.
    EXPECT_TRUE(
        app::IsHandled(builder->MouseDown(app::mbLeft, app::shShift, processor->ModuleContext, 10, 10)));
    // The room was selected for the move above, so this press would start another move if Shift
    // did not take precedence.
    EXPECT_TRUE(processor->SelectionRegion->Active);
    EXPECT_EQ(builder->NudgeState, 0);
    processor->SelectionRegion->Active = false;
}

// What the panel shows at its first paint stays where it is: the shape grid that needs a second
// row (the Russian captions make the items wide) has it from the first paint on, and the room's
// properties below it do not move down afterwards.
TEST_F(RoomBuilder, TheShapeGridHasItsRowsAtTheFirstPaint) {
    SetLanguageIndex(0);
    QWidget* panel = module->MakeSidePanel();
    ASSERT_NE(module->Panel, nullptr);
    // The panel goes with the test, whatever fails.
    struct TPanelGone {
        app::TRoomBuilder* Module;
        QWidget* Panel;
        ~TPanelGone() {
            Module->Panel = nullptr;
            delete Panel;
        }
    } gone{module.get(), panel};
    ui::TMultibox* grid = module->Panel->ShapeGrid;
    const int itemWidth = grid->GetItemWidth();
    ASSERT_GT(itemWidth, 0);
    // Room for two and a half items in a row: the three shapes take two rows.
    panel->setFixedWidth(20 + itemWidth * 5 / 2);
    panel->resize(panel->width(), 700);

    // An event filter sees the paint event before the widget does, so it records the geometry the
    // first paint is about to use. Later paints are ignored, and returning false lets the painting
    // go on.
    struct TFirstPaint : QObject {
        QWidget* Panel;
        ui::TMultibox* Grid;
        QWidget* Below;
        bool Seen = false;
        int GridHeight = 0, BelowTop = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !Seen) {
                Seen = true;
                GridHeight = Grid->height();
                BelowTop = Below->mapTo(Panel, QPoint(0, 0)).y();
            }
            return false;
        }
    } first;
    first.Panel = panel;
    first.Grid = grid;
    first.Below = module->Panel->PropertyArea;
    // The filter goes on the viewport, where a scroll area's contents are painted, and before
    // show(), so that the first paint cannot slip by.
    grid->viewport()->installEventFilter(&first);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Several rounds give late layout requests the chance to run, so that a grid growing after its
    // first paint would be caught by the comparisons below.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    grid->viewport()->removeEventFilter(&first);
    // Without a paint the recorded values would still be zero and the comparisons would say
    // nothing about the layout.
    ASSERT_TRUE(first.Seen);

    // Rounds up for two items in a row: (3 + 1) / 2 = 2. The expected height below is GridHeight
    // for the first row plus one item height for each further row.
    const int rows = (grid->GetIterator()->GetCount() + 1) / 2;
    ASSERT_EQ(rows, 2);
    EXPECT_EQ(grid->height(),
              app::TRoomBuilderPanel::GridHeight(ui::ScreenResolution()) + (rows - 1) * grid->GetItemHeight())
        << "the grid holds its rows";
    EXPECT_EQ(first.GridHeight, grid->height()) << "the grid grew after its first paint";
    EXPECT_EQ(first.BelowTop, module->Panel->PropertyArea->mapTo(panel, QPoint(0, 0)).y())
        << "the properties moved down after the first paint";
}

} // namespace roombuildertest
