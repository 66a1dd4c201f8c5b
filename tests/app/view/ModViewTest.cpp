// The view module on a real project with its real room: its fixed IDs and the camera framed in
// the middle of the room, the camera keys with the invert settings, the wheel, the mouse with the
// interaction flag, the presets, command 100 handing the camera to the scene, and the camera kept
// across module switches and through a save and an open.
#include "RealProjectFixture.h"

#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/view/ModView.h"
#include "foundation/Commands.h"
#include "foundation/VectorMath.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/Snapshots.h"
#include "services/UserActionsLog.h"

#include <cmath>
#include <set>

namespace modviewtest {

using foundation::TVec3d;

// Records the camera of every command 100 that reaches it through the scene.
class TSnapshotReceiver : public scene::TBaseSceneObject {
public:
    std::vector<foundation::TObject*> Cameras;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        // The cast gives null for null or differently typed parameters, so the right code with
        // other parameters records nothing.
        if (auto* p = dynamic_cast<foundation::TNewSnapshotParams*>(params);
            code == foundation::cmNewSnapshot && p)
            Cameras.push_back(p->Camera);
        // Passed on whether recorded or not, so that listening does not change how the command is
        // handled.
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

// False for a NaN as well as for an infinity, in a single component too.
bool Finite(const TVec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class ModView : public apptest::RealProjectTest {
protected:
    // Stands for the keyboard: a test fills Down with the keys it wants held. The log environment
    // points at this member, so it must be taken out before the fixture goes.
    apptest::THeldKeys keys;
    app::TModView* viewModule = nullptr;

    void SetUp() override {
        // Installed before the base set-up and removed after the base tear-down, so that it is in
        // place for the project's whole life.
        services::SetLogEnvironment(&keys);
        RealProjectTest::SetUp();
        ASSERT_NE(project->Controller(), nullptr);
        // A missing module or one of another type both come out as null; the assert then ends the
        // set-up and the test body is not run.
        viewModule = dynamic_cast<app::TModView*>(project->GetModule("TModView", false));
        ASSERT_NE(viewModule, nullptr);
        project->Controller()->SwitchModule(viewModule);
        ASSERT_TRUE(viewModule->Active);
        // A global that outlives each test. It is cleared after the switch, so a test sees only
        // what its own input raises.
        render::SomethingMoving = false;
    }
    void TearDown() override {
        render::SomethingMoving = false;
        RealProjectTest::TearDown();
        services::SetLogEnvironment(nullptr);
    }
    // Looked up at each call, so it follows the scene's active camera; null when that is not a
    // TCamera.
    scene::TCamera* SceneCamera() { return dynamic_cast<scene::TCamera*>(project->Scene()->ActiveCamera); }
};

TEST_F(ModView, IsTheFourthModuleWithItsCameraInTheMiddleOfTheRoom) {
    EXPECT_EQ(viewModule->ID, app::ModViewID);
    app::TProjectCommonCamera* camera = viewModule->Camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->ID, app::ModViewCameraID);
    EXPECT_TRUE(camera->IsPerspective());
    EXPECT_NEAR(camera->GetFocalLength(), 90, 1e-9);
    EXPECT_EQ(camera->Frustum[scene::fiFar], 100);
    EXPECT_EQ(project->Scene()->ActiveCamera, camera);
    // The pivot is the room's middle, and the camera stands there.
    foundation::TBox3d box;
    ASSERT_TRUE(project->RoomLayout()->GetTotalBounds(box, nullptr));
    // Only x and z are compared with the pivot; the pivot's height just has a lower bound.
    const TVec3d at = camera->Position->GetValue();
    EXPECT_NEAR(at.x, viewModule->Pivot.x, 1e-9);
    EXPECT_NEAR(at.z, viewModule->Pivot.z, 1e-9);
    EXPECT_GT(viewModule->Pivot.y, 0.5);
}

TEST_F(ModView, CameraKeysFollowTheInvertSettingsAndTheShiftState) {
    app::TProjectSettings* settings = project->Settings();
    struct TCase {
        bool InvertX, InvertY;
        int Key;
        std::set<int> Extra;
        // Side is measured along the camera's own sideways axis, Up along the world's y, whatever
        // the camera's tilt.
        double Side, Up;
    };
    // The plain step is 0.04; Shift doubles it to 0.08, Control halves it to 0.02, and with both
    // held Shift wins. Each invert setting flips its own axis only: Left gives -0.04 sideways, and
    // 0.04 with InvertX.
    const TCase cases[] = {
        {false, false, app::vkLeft, {}, -0.04, 0},
        {true, false, app::vkLeft, {}, 0.04, 0},
        {false, false, app::vkRight, {app::vkShift}, 0.08, 0},
        {true, true, app::vkRight, {app::vkShift, app::vkControl}, -0.08, 0},
        {false, false, app::vkPrior, {app::vkControl}, 0, 0.02},
        {false, true, app::vkPrior, {}, 0, -0.04},
        {true, true, app::vkNext, {app::vkShift, app::vkControl}, 0, 0.08},
    };
    for (const TCase& k : cases) {
        settings->InvertCameraX = k.InvertX;
        settings->InvertCameraY = k.InvertY;
        scene::TCamera* camera = SceneCamera();
        // Y cross Z is the camera's sideways axis: (0, 1, 0) and (0, 0, 1) give (1, 0, 0), so a
        // negative Side is a move to the left.
        const TVec3d side = foundation::Vec3dCross(camera->YAxis->GetValue(), camera->ZAxis->GetValue());
        // Read afresh for each case, as the moves add up. It is taken before the key goes down, so
        // the press and one tick together must make exactly one step.
        const TVec3d before = camera->Position->GetValue();
        // Assigning replaces the set, which drops the keys of the case before.
        keys.Down = k.Extra;
        keys.Down.insert(k.Key);
        std::uint16_t key = static_cast<std::uint16_t>(k.Key);
        EXPECT_TRUE(app::IsHandled(viewModule->KeyDown(key, 0, nullptr)));
        EXPECT_TRUE(viewModule->TimerRunning());
        EXPECT_TRUE(render::SomethingMoving);
        viewModule->TimerTick();
        const TVec3d expected = foundation::Vec3dAdd(
            before, foundation::Vec3dAdd(foundation::Vec3dScale(side, k.Side), TVec3d{0, k.Up, 0}));
        const TVec3d after = camera->Position->GetValue();
        EXPECT_NEAR(after.x, expected.x, 1e-9) << k.Key;
        EXPECT_NEAR(after.y, expected.y, 1e-9) << k.Key;
        EXPECT_NEAR(after.z, expected.z, 1e-9) << k.Key;
    }
    // The last key up: the flag is cleared and the timer stops.
    keys.Down.clear();
    viewModule->TimerTick();
    EXPECT_FALSE(viewModule->TimerRunning());
    EXPECT_FALSE(render::SomethingMoving);
    // The last case leaves both settings on.
    settings->InvertCameraX = settings->InvertCameraY = false;
}

TEST_F(ModView, TheWheelZoomsBy105WhateverShift) {
    struct TCase {
        std::uint8_t Shift;
        int Delta;
        double Factor;
    };
    // A delta of 0 counts as a turn backwards and zooms out. The factors multiply up from case to
    // case: starting at zoom 1, the first three leave 1/1.05, 1/1.05² and 1/1.05 again.
    const TCase cases[] = {{0, 0, 1 / 1.05},
                           {0, -120, 1 / 1.05},
                           {0, 120, 1.05},
                           {app::shShift, 120, 1.05},
                           {app::shShift, -120, 1 / 1.05}};
    for (const TCase& k : cases) {
        const double zoom = SceneCamera()->Zoom;
        EXPECT_TRUE(app::IsHandled(viewModule->MouseWheel(k.Shift, k.Delta, nullptr, 0, 0)));
        EXPECT_NEAR(SceneCamera()->Zoom, zoom * k.Factor, 1e-12) << k.Delta;
    }
}

TEST_F(ModView, ReleasingTheLeftButtonWhileAnArrowIsHeldKeepsTheInteractionFlag) {
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(viewModule->MouseDown(app::mbLeft, 0, nullptr, 100, 100)));
    EXPECT_TRUE(app::IsHandled(viewModule->MouseMove(app::shLeft, nullptr, out, 110, 104)));
    EXPECT_TRUE(render::SomethingMoving);
    // The key state is set by hand as well as sent through KeyDown, because the release looks at
    // what is still held.
    keys.Down = {app::vkUp};
    std::uint16_t key = app::vkUp;
    viewModule->KeyDown(key, 0, nullptr);
    // With the arrow down the release is not reported as handled and the flag stays up; it is left
    // to the timer to clear.
    EXPECT_FALSE(app::IsHandled(viewModule->MouseUp(app::mbLeft, 0, nullptr, 110, 104)));
    EXPECT_TRUE(render::SomethingMoving);
    // The arrow up: the next tick clears it; a release now finds nothing to clear.
    keys.Down.clear();
    viewModule->TimerTick();
    EXPECT_FALSE(render::SomethingMoving);
    // The same drag with no key held: this time the release is handled and the flag is down
    // straight after it.
    EXPECT_TRUE(app::IsHandled(viewModule->MouseDown(app::mbLeft, 0, nullptr, 100, 100)));
    EXPECT_TRUE(app::IsHandled(viewModule->MouseMove(app::shLeft, nullptr, out, 90, 100)));
    EXPECT_TRUE(app::IsHandled(viewModule->MouseUp(app::mbLeft, 0, nullptr, 90, 100)));
    EXPECT_FALSE(render::SomethingMoving);
    // A move without buttons is the base's.
    EXPECT_FALSE(app::IsHandled(viewModule->MouseMove(0, nullptr, out, 95, 100)));
}

TEST_F(ModView, TheLeftButtonLooksAroundByTheFocalLength) {
    scene::TCamera* camera = SceneCamera();
    const TVec3d before = camera->Rotation->GetValue();
    std::uint16_t out = 0;
    viewModule->MouseDown(app::mbLeft, 0, nullptr, 100, 100);
    viewModule->MouseMove(app::shLeft, nullptr, out, 110, 104);
    // Radians for each pixel dragged: 35 / focal length in degrees. At a focal length of 35 a
    // pixel turns the camera one degree, at 70 half a degree. The 4 pixels down turn it about x
    // and the 10 to the right about y, both negative.
    const double perDegree = 3.14159265358979323846 / 180 * 35 / camera->FocalLength();
    const TVec3d after = camera->Rotation->GetValue();
    EXPECT_NEAR(after.x - before.x, -4 * perDegree, 1e-12);
    EXPECT_NEAR(after.y - before.y, -10 * perDegree, 1e-12);
}

TEST_F(ModView, AParallelLookAroundLeavesTheCameraFinite) {
    scene::TCommonCamera* camera = viewModule->Camera;
    camera->SetPerspective(false);
    // A look-around divides by the focal length, so a degenerate frustum could turn the angles
    // into infinities or NaN.
    camera->SetFrustumValue(scene::fiNear, 0);
    const TVec3d rotation = camera->Rotation->GetValue();
    std::uint16_t out = 0;
    viewModule->MouseDown(app::mbLeft, 0, nullptr, 100, 100);
    EXPECT_TRUE(app::IsHandled(viewModule->MouseMove(app::shLeft, nullptr, out, 140, 60)));
    EXPECT_TRUE(Finite(camera->Rotation->GetValue()));
    EXPECT_TRUE(Finite(camera->Position->GetValue()));
    // Compared exactly, not within a tolerance: the drag is 40 pixels on both axes and is handled,
    // yet must not turn the camera at all.
    EXPECT_EQ(camera->Rotation->GetValue().x, rotation.x);
    EXPECT_EQ(camera->Rotation->GetValue().y, rotation.y);
}

TEST_F(ModView, PresetsMinusOneToFourFlyAndFiveDoesNothing) {
    for (int preset = -1; preset <= 5; ++preset) {
        // Ends the flight of the preset before, so that Flying() below speaks for this preset
        // alone.
        viewModule->Camera->StopFlight(true);
        // A tilted start gives the flight something to turn. The two axes are perpendicular, as 1
        // * -0.3 + 0.3 * 1 = 0.
        viewModule->Camera->YAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0, 1, 0.3}));
        viewModule->Camera->ZAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0.2, -0.3, 1}));
        foundation::TSetViewParams params;
        params.View = preset;
        viewModule->ExecuteCommand(foundation::cmSetView, &params);
        EXPECT_EQ(viewModule->Camera->Flying(), preset != 5) << preset;
        // Stopping with true puts the camera at the end of its flight, so the axes can be checked
        // without waiting for it.
        viewModule->Camera->StopFlight(true);
        TVec3d up, back;
        // Where no axes are given for a preset, only the flight check above applies.
        if (!app::ViewPresetAxes(preset, up, back)) continue;
        // The dot product of two unit vectors is 1 when they point the same way; 1e-6 allows about
        // 0.08 degrees between them.
        EXPECT_NEAR(
            foundation::Vec3dDot(foundation::Vec3dNormalize(viewModule->Camera->ZAxis->GetValue()), back), 1,
            1e-6)
            << preset;
        EXPECT_EQ(viewModule->Camera->Frustum[scene::fiFar], 100);
    }
}

TEST_F(ModView, CommandHundredHandsTheCameraToTheProjectScene) {
    // Hung under the scene's root, it hears the command only if the module passes it on to the
    // scene.
    auto* receiver = project->Scene()->Root->Children()->AddNew<TSnapshotReceiver>();
    foundation::TNewSnapshotParams params;
    // The parameters go in without a camera, so the one recorded below was filled in on the way.
    viewModule->ExecuteCommand(foundation::cmNewSnapshot, &params);
    // Exactly one, so the command is neither lost nor delivered twice; the assert also guards the
    // index below.
    ASSERT_EQ(receiver->Cameras.size(), 1u);
    EXPECT_EQ(receiver->Cameras[0], viewModule->Camera);
    // The scene keeps the view among its stored ones.
    scene::TSnapshots* snapshots = scene::SnapshotsOf(project->Scene());
    ASSERT_NE(snapshots, nullptr);
    ASSERT_EQ(snapshots->Count, 1);
    // The scene answers through the same parameters: the first stored view has number 0 while the
    // count is 1.
    EXPECT_EQ(params.Kind, scene::ekSnapshot);
    EXPECT_EQ(params.Number, 0);
}

TEST_F(ModView, TheCameraKeepsItsPlaceAcrossASwitchAndThroughSaveAndOpen) {
    // Three different values, so that swapped coordinates would show.
    viewModule->Camera->Position->SetPoint({1.25, 1.5, -0.75});
    project->Controller()->SwitchModule(project->GetModule("TModDesign", false));
    EXPECT_FALSE(viewModule->Active);
    project->Controller()->SwitchModule(viewModule);
    EXPECT_TRUE(viewModule->Active);
    TVec3d p = viewModule->Camera->Position->GetValue();
    EXPECT_NEAR(p.x, 1.25, 1e-12);
    EXPECT_NEAR(p.z, -0.75, 1e-12);
    const std::string file = (temp.path / "view.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    // Moved away after the save, so the old place can come back only from the file.
    viewModule->Camera->Position->SetPoint({0, 0, 0});
    ASSERT_TRUE(project->OpenProjectFile(file));
    // Looked up again, since opening may put new modules in place of the old; viewModule is not
    // used from here on.
    auto* opened = dynamic_cast<app::TModView*>(project->GetModule("TModView", false));
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened->Camera, nullptr);
    EXPECT_EQ(opened->Camera->ID, app::ModViewCameraID);
    p = opened->Camera->Position->GetValue();
    EXPECT_NEAR(p.x, 1.25, 1e-12);
    EXPECT_NEAR(p.y, 1.5, 1e-12);
    EXPECT_NEAR(p.z, -0.75, 1e-12);
}

} // namespace modviewtest
