// The object installation module on a real project with its real room: its fixed IDs, the camera
// reset at each activation, the wheel in both camera modes, the camera keys with the invert
// settings, the presets, the look-around of a parallel camera, the grip cells, and the option
// panels' sizes kept in the settings under keys that do not depend on the interface language.
#include "RealProjectFixture.h"

#include "app/modules/ModuleGestures.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectPropertyPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/VectorMath.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"
#include "ui/LogHooks.h"

#include <cmath>
#include <set>

namespace modobjecttest {

using foundation::TVec3d;

// Exercises the object installation module by sending it the same calls a user's input would cause
// and measuring what its camera, nudge state and settings become. The fixture makes a full
// project, switches to the module and replaces the keyboard with a set of held keys that the tests
// edit. Camera tests read the camera's position and axes first and derive the expected value from
// them, so they don't depend on where the room's framing put it. The option panel tests use the
// project's settings without activating the module.
bool Finite(const TVec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ExpectNear(const TVec3d& a, const TVec3d& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

class ModObjectCatalog : public apptest::RealProjectTest {
protected:
    // The test's own keyboard: Down holds the pressed keys and Toggled the locked ones. It is
    // installed by address, so it has to stay alive until TearDown takes it out.
    apptest::THeldKeys keys;
    app::TModObjectCatalog* objects = nullptr;

    void SetUp() override {
        // Installed before the project is made, and removed after it is gone, so no part of the
        // project's life reads the real keyboard.
        services::SetLogEnvironment(&keys);
        RealProjectTest::SetUp();
        ASSERT_NE(project->Controller(), nullptr);
        objects = dynamic_cast<app::TModObjectCatalog*>(project->GetModule("TModObjectCatalog", false));
        ASSERT_NE(objects, nullptr) << "new projects make the module";
        objects->CreateSidePanel();
        project->Controller()->SwitchModule(objects);
        ASSERT_TRUE(objects->Active);
        // A global of the renderer, not of the project: a true left behind by one test would carry
        // over into the next, so it is reset at both ends.
        render::SomethingMoving = false;
    }
    void TearDown() override {
        render::SomethingMoving = false;
        RealProjectTest::TearDown();
        services::SetLogEnvironment(nullptr);
    }
    // Asks the scene on each call instead of keeping a pointer, and gives null when the active
    // camera is of another type.
    scene::TCamera* SceneCamera() { return dynamic_cast<scene::TCamera*>(project->Scene()->ActiveCamera); }
};

TEST_F(ModObjectCatalog, IsModuleNinetyWithItsCameraResetAtEachActivation) {
    EXPECT_EQ(objects->ID, app::ModObjectCatalogID);
    app::TProjectCommonCamera* camera = objects->Camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->ID, app::ModObjectCatalogCameraID);
    EXPECT_EQ(project->Scene()->ActiveCamera, camera);
    EXPECT_TRUE(camera->IsPerspective());
    EXPECT_NEAR(camera->GetFocalLength(), 120, 1e-9);
    EXPECT_EQ(camera->Frustum[scene::fiNear], 0.1);
    EXPECT_EQ(camera->Frustum[scene::fiFar], 100);
    // The position the activation in SetUp chose, kept as the reference for the second activation.
    const TVec3d framed = camera->Position->GetValue();
    // Moved away, then back through another module: the camera frames the room again.
    camera->Position->SetPoint({7, 8, 9});
    // Activation does the framing, so the module has to be left first; the visit to the other
    // module makes the switch back a real one.
    project->Controller()->SwitchModule(project->GetModule("TModDesign", false));
    project->Controller()->SwitchModule(objects);
    ExpectNear(camera->Position->GetValue(), framed, "after the activation");
    // Ctrl+P: parallel, framed and zoomed out to 0.8 of the framing.
    camera->Position->SetPoint({7, 8, 9});
    objects->CtrlPAction();
    EXPECT_FALSE(camera->IsPerspective());
    EXPECT_TRUE(Finite(camera->Position->GetValue()));
    EXPECT_EQ(camera->Frustum[scene::fiFar], 100);
    // The module selects what it places, and nothing else.
    EXPECT_FALSE(objects->CanSelectObject(FirstRoom()));
    EXPECT_FALSE(objects->CanSelectObject(apptest::Caps(FirstRoom(), tiling::pkWall).front()));
}

TEST_F(ModObjectCatalog, TheWheelMovesAPerspectiveCameraAndZoomsAParallelOne) {
    struct TCase {
        bool Perspective;
        std::uint8_t Shift;
        int Delta;
        // In metres-free scene units, signed: positive is toward what the camera looks at.
        double Forward;   // along the horizontal view direction
        double Angle;     // view angle change
        double ZoomRatio; // parallel
    };
    // In perspective just the sign of the delta counts: 1, 120 and 3000 all move by 0.1. Shift
    // makes the step 0.5, and Ctrl changes the angle by one degree and leaves the position. In
    // parallel the zoom goes by a factor of 1.05 with or without Shift, and a delta of 0 falls on
    // the same side as a negative one.
    const TCase cases[] = {
        {true, 0, 120, 0.1, 0, 1},
        {true, 0, 1, 0.1, 0, 1},
        {true, 0, 3000, 0.1, 0, 1},
        {true, 0, -120, -0.1, 0, 1},
        {true, app::shShift, 120, 0.5, 0, 1},
        {true, app::shShift, -1, -0.5, 0, 1},
        {true, app::shCtrl, 120, 0, 1, 1},
        {true, app::shCtrl, -240, 0, -1, 1},
        {false, 0, 0, 0, 0, 1 / 1.05},
        {false, 0, -120, 0, 0, 1 / 1.05},
        {false, 0, 1, 0, 0, 1.05},
        {false, app::shShift, 120, 0, 0, 1.05},
    };
    app::TProjectCommonCamera* camera = objects->Camera;
    for (const TCase& k : cases) {
        camera->SetPerspective(k.Perspective);
        // Set again for each case, so the angle changes of the Ctrl rows don't add up.
        camera->SetViewAngle(60);
        const TVec3d back = camera->ZAxis->GetValue();
        const TVec3d before = camera->Position->GetValue();
        const double zoom = camera->Zoom, angle = camera->GetViewAngle();
        EXPECT_TRUE(app::IsHandled(objects->MouseWheel(k.Shift, k.Delta, nullptr, 0, 0)));
        // The camera's z axis points backward, hence the minus. Its y part is dropped and the rest
        // is not scaled back to length 1, so a tilted camera covers less ground: with back at (0,
        // 0.6, 0.8), a step of 0.1 moves z by -0.08 and leaves the height alone.
        const TVec3d expected =
            foundation::Vec3dAdd(before, foundation::Vec3dScale(TVec3d{back.x, 0, back.z}, -k.Forward));
        ExpectNear(camera->Position->GetValue(), expected, "position");
        if (k.Perspective) {
            EXPECT_NEAR(camera->GetViewAngle(), angle + k.Angle, 1e-9) << k.Delta;
        } else {
            EXPECT_NEAR(camera->Zoom, zoom * k.ZoomRatio, 1e-12) << k.Delta;
        }
    }
}

TEST_F(ModObjectCatalog, CameraKeysMoveUnlessScrollLockIsOnAndShiftBeatsCtrl) {
    app::TProjectSettings* settings = project->Settings();
    struct TCase {
        bool InvertX, InvertY;
        int Key;
        std::set<int> Extra;
        double Side, Up;
    };
    // The plain step is 0.04; Shift doubles it to 0.08, Ctrl halves it to 0.02, and with both held
    // Shift wins. Each invert setting flips its own direction only: in the last row Next, which
    // otherwise goes down, goes up by 0.08.
    const TCase cases[] = {
        {false, false, app::vkLeft, {}, -0.04, 0},
        {true, false, app::vkLeft, {}, 0.04, 0},
        {false, false, app::vkRight, {app::vkShift}, 0.08, 0},
        {false, false, app::vkRight, {app::vkShift, app::vkControl}, 0.08, 0},
        {true, true, app::vkRight, {app::vkShift, app::vkControl}, -0.08, 0},
        {false, false, app::vkPrior, {app::vkControl}, 0, 0.02},
        {false, true, app::vkPrior, {}, 0, -0.04},
        {true, true, app::vkNext, {app::vkShift, app::vkControl}, 0, 0.08},
    };
    for (const TCase& k : cases) {
        settings->InvertCameraX = k.InvertX;
        settings->InvertCameraY = k.InvertY;
        scene::TCamera* camera = SceneCamera();
        // y cross z gives the camera's right: (0, 1, 0) and (0, 0, 1) make (1, 0, 0). The vertical
        // step, in contrast, goes along the world's y and not the camera's.
        const TVec3d side = foundation::Vec3dCross(camera->YAxis->GetValue(), camera->ZAxis->GetValue());
        const TVec3d before = camera->Position->GetValue();
        // The modifiers come from the held keys; the Shift argument of KeyDown below is 0 even in
        // the rows with Shift or Ctrl.
        keys.Down = k.Extra;
        keys.Down.insert(k.Key);
        std::uint16_t key = static_cast<std::uint16_t>(k.Key);
        EXPECT_TRUE(app::IsHandled(objects->KeyDown(key, 0, nullptr)));
        EXPECT_TRUE(objects->TimerRunning());
        // Called directly, so exactly one step is taken. The position was read before KeyDown, so
        // a step made by the key press itself would show up as double the distance.
        objects->TimerTick();
        const TVec3d expected = foundation::Vec3dAdd(
            before, foundation::Vec3dAdd(foundation::Vec3dScale(side, k.Side), TVec3d{0, k.Up, 0}));
        ExpectNear(camera->Position->GetValue(), expected, "camera key");
    }
    keys.Down.clear();
    // Releasing the keys sends nothing by itself; the next tick finds no camera key down, stops
    // the timer and clears the moving flag.
    objects->TimerTick();
    EXPECT_FALSE(objects->TimerRunning());
    EXPECT_FALSE(render::SomethingMoving);
    settings->InvertCameraX = settings->InvertCameraY = false;
    // With Scroll Lock on the arrows nudge the selection: the camera stays, no timer runs.
    keys.Toggled = {ui::VK_SCROLL};
    keys.Down = {app::vkLeft};
    const TVec3d before = SceneCamera()->Position->GetValue();
    std::uint16_t key = app::vkLeft;
    EXPECT_TRUE(app::IsHandled(objects->KeyDown(key, 0, nullptr)));
    EXPECT_FALSE(objects->TimerRunning());
    EXPECT_EQ(objects->NudgeState, 2);
    ExpectNear(SceneCamera()->Position->GetValue(), before, "nudge");
    // Ends the nudge, so it is not left running when the held keys are cleared.
    std::uint16_t escape = app::vkEscape;
    objects->KeyDown(escape, 0, nullptr);
    EXPECT_EQ(objects->NudgeState, 0);
    keys.Toggled.clear();
    keys.Down.clear();
}

TEST_F(ModObjectCatalog, PresetsMinusOneToFourFlyAndFiveDoesNothing) {
    for (int preset = -1; preset <= 5; ++preset) {
        // Ends any flight left from the previous round; otherwise Flying() below could be true for
        // a preset that started nothing.
        objects->Camera->StopFlight(true);
        // A tilted start, so that a preset has to turn the camera to reach its axes.
        objects->Camera->YAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0, 1, 0.3}));
        objects->Camera->ZAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0.2, -0.3, 1}));
        foundation::TSetViewParams params;
        params.View = preset;
        objects->ExecuteCommand(foundation::cmSetView, &params);
        EXPECT_EQ(objects->Camera->Flying(), preset != 5) << preset;
        // Brings the flight to its end at once, so the axes can be compared without waiting for
        // it.
        objects->Camera->StopFlight(true);
        TVec3d up, back;
        if (!app::ViewPresetAxes(preset, up, back)) continue;
        // The dot product of two unit vectors is 1 when they point the same way. A tolerance of
        // 1e-6 allows an angle of about 0.0014 radians, or 0.08 degrees.
        EXPECT_NEAR(
            foundation::Vec3dDot(foundation::Vec3dNormalize(objects->Camera->ZAxis->GetValue()), back), 1,
            1e-6)
            << preset;
        EXPECT_NEAR(foundation::Vec3dDot(foundation::Vec3dNormalize(objects->Camera->YAxis->GetValue()), up),
                    1, 1e-6)
            << preset;
    }
}

TEST_F(ModObjectCatalog, TheRightButtonOrbitsAndWithShiftLooksAroundExceptInParallel) {
    scene::TCamera* camera = SceneCamera();
    std::uint16_t out = 0;
    // Look-around in perspective: by the focal length.
    const TVec3d before = camera->Rotation->GetValue();
    objects->MouseDown(app::mbRight, 0, nullptr, 100, 100);
    // Fixes the point the move is measured from: (110, 104) is then 10 to the right and 4 down.
    objects->LastX = 100, objects->LastY = 100;
    EXPECT_TRUE(app::IsHandled(objects->MouseMove(app::shRight | app::shShift, nullptr, out, 110, 104)));
    // Radians for one pixel: 35 degrees divided by the focal length. At 120 that is about 0.29
    // degrees, so 10 pixels turn the camera by about 2.9. A longer lens turns more slowly, and a
    // focal length of 0 can't be divided by.
    const double perDegree = 3.14159265358979323846 / 180 * 35 / camera->FocalLength();
    EXPECT_NEAR(camera->Rotation->GetValue().x - before.x, -4 * perDegree, 1e-12);
    EXPECT_NEAR(camera->Rotation->GetValue().y - before.y, -10 * perDegree, 1e-12);
    // In parallel the focal length is 0: the look-around does nothing and the camera stays finite.
    objects->Camera->SetPerspective(false);
    // Read after the switch to parallel, so that a change made by the switch is not blamed on the
    // move.
    const TVec3d rotation = camera->Rotation->GetValue();
    EXPECT_TRUE(app::IsHandled(objects->MouseMove(app::shRight | app::shShift, nullptr, out, 150, 60)));
    EXPECT_TRUE(Finite(camera->Rotation->GetValue()));
    EXPECT_TRUE(Finite(camera->Position->GetValue()));
    EXPECT_EQ(camera->Rotation->GetValue().x, rotation.x);
    EXPECT_EQ(camera->Rotation->GetValue().y, rotation.y);
    // Without Shift the camera orbits the pivot: its distance to the pivot stays.
    objects->Camera->SetPerspective(true);
    // Measured after the return to perspective, since changing the mode may move the camera.
    const double distance =
        foundation::Vec3dLength(foundation::Vec3dSub(camera->Position->GetValue(), objects->Pivot));
    EXPECT_TRUE(app::IsHandled(objects->MouseMove(app::shRight, nullptr, out, 170, 80)));
    EXPECT_NEAR(foundation::Vec3dLength(foundation::Vec3dSub(camera->Position->GetValue(), objects->Pivot)),
                distance, 1e-6);
}

TEST(ObjectGrip, CellsGripTheBoxByThirds) {
    // Cells count along x first, then y: column = cell % 3, row = cell / 3. The columns sit at x =
    // -1, 1, 3 and the rows at y = 0, 3, 6, while z stays at the box's minimum, 2. Cell 5 is
    // column 2, row 1, so (3, 3, 2).
    const foundation::TBox3d box{{-1, 0, 2}, {3, 6, 5}};
    struct TCase {
        int Cell;
        TVec3d Point;
    };
    const TCase cases[] = {{0, {-1, 0, 2}}, {1, {1, 0, 2}}, {2, {3, 0, 2}}, {4, {1, 3, 2}},
                           {6, {-1, 6, 2}}, {8, {3, 6, 2}}, {5, {3, 3, 2}}};
    for (const TCase& k : cases)
        ExpectNear(app::GripPointOfCell(box, k.Cell), k.Point, std::to_string(k.Cell).c_str());
}

class OptionPanelSettings : public apptest::RealProjectTest {};

TEST_F(OptionPanelSettings, AWidthTypedInEnglishIsReadBackInRussian) {
    app::TProjectSettings* settings = project->Settings();
    ASSERT_NE(settings, nullptr);
    foundation::SetLanguageIndex(1);
    {
        // The block destroys this panel before the language changes, so the second one can get the
        // width from the settings alone.
        app::TBoxOptionsPanel panel(nullptr, settings, settings->Units.get());
        ui::TEditControl* width = panel.Edits[0];
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(width->objectName(), QStringLiteral("BoxOpt0"));
        EXPECT_EQ(panel.Value(0), 0.5) << "the default";
        width->SetValue(1.25);
        ASSERT_TRUE(width->OnStatusChange);
        // SetValue alone stands for typing; this call reports the edit as finished, the way the
        // control would.
        width->OnStatusChange(width, ui::csFinished);
    }
    foundation::SetLanguageIndex(0);
    {
        app::TBoxOptionsPanel panel(nullptr, settings, settings->Units.get());
        EXPECT_NEAR(panel.Value(0), 1.25, 1e-9);
        // The size that was not edited still has its default, so storing one field leaves its
        // neighbour alone.
        EXPECT_NEAR(panel.Value(1), 0.5, 1e-9);
    }
    // Read with a default of 0, so a missing key would fail here instead of passing as the panel's
    // own default.
    EXPECT_NEAR(settings->ReadFloat("TBoxOptionsPanel", "BoxOpt0", 0), 1.25, 1e-9);
    // A value an earlier version kept under the caption of its language is read when the new key
    // is missing; the niche panel has its own section, and the mirror's third size is 0.001.
    settings->WriteFloat("TNicheOptionsPanel", "Глубина", 0.3);
    app::TNicheOptionsPanel niche(nullptr, settings, settings->Units.get());
    EXPECT_NEAR(niche.Value(1), 0.3, 1e-9);
    // Still the default and not 1.25: the box panel stored its first size under the same field
    // number but in its own section.
    EXPECT_NEAR(niche.Value(0), 0.5, 1e-9);
    app::TMirrorOptionsPanel mirror(nullptr, settings, settings->Units.get());
    EXPECT_NEAR(mirror.Value(2), 0.001, 1e-12);
    // The third size is hidden from the user, yet the edit exists and supplies its value like the
    // others.
    EXPECT_TRUE(mirror.Edits[2]->isHidden());
}

} // namespace modobjecttest
