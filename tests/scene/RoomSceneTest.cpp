// The first room on the recording back end: the tiled room, a cube on the floor away from the
// light's foot, the reference eye and light, shadows on.
#include "RoomMesh.h"
#include "SceneTestSupport.h"
#include "render/FakeRender.h"
#include "render/MeshBufferFake.h"

#include "render/Materials.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace foundation;
using namespace scene;
using render::fake::FakeLog;

TEST(RoomScene, FrameWithShadows) {
    render::fake::TFakeRenderSetup setup;
    render::fake::TFakeMeshBuffers buffers;
    RegisterSceneClasses();
    render::ResetRenderServices();
    ResetSceneServices();
    render::ShadowsAvailable = true;
    render::SceneLightPosition = scenetest::RoomLight;
    {
        TOwned<TScene> scene{TBaseObject::CreateWithID<TScene>(nullptr, 800)};
        auto* room = scene->Root->Children()->AddNew<scenetest::TRoomObject>();
        auto* cube = scene->Root->Children()->AddNew<TCube>();
        for (int i = 0; i < 3; ++i)
            cube->SetEdge(i, 0.5);
        cube->Position->SetPoint({1.0, 0.25, 0.8});
        auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
        camera->SetPerspective(true);
        camera->SetFrustumValue(fiFar, 20);
        camera->Position->SetPoint(scenetest::RoomEye);
        camera->ZAxis->SetPoint(Vec3dNormalize(Vec3dSub(scenetest::RoomEye, scenetest::RoomTarget)));
        scene->SetActiveCamera(camera);

        TVec3d size;
        room->GetSize(size);
        EXPECT_NEAR(size.x, 4, 1e-5);
        EXPECT_NEAR(size.y, 2.6, 1e-5);
        EXPECT_NEAR(size.z, 3, 1e-5);
        // About two triangles a tile.
        const int triangles = room->Mesh->GetTriangleCount();
        EXPECT_GT(triangles, 9000);
        EXPECT_LT(triangles, 11000);
        // The camera looks at the target.
        const TMat4d& m = camera->AbsoluteMatrix();
        const TVec3d look = Vec3dNormalize(Vec3dSub(scenetest::RoomTarget, scenetest::RoomEye));
        EXPECT_NEAR(Vec3dDot(TVec3d{-m[2].x, -m[2].y, -m[2].z}, look), 1, 1e-9);

        scene->Render(setup.Context, sfShadows);
        const std::string roomDraw = "Draw(5," + std::to_string(triangles) + ")";
        const auto& log = FakeLog();
        // Twice six faces (made, then rebuilt) and the main pass draw the room and the cube.
        EXPECT_EQ(std::count(log.begin(), log.end(), roomDraw), 13);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Draw(5,12)"), 13);
        EXPECT_EQ(scene->ShadowValid, 1);
        // Steady frames: nothing is rebuilt while nothing changes.
        FakeLog().clear();
        scene->Render(setup.Context, sfShadows);
        EXPECT_EQ(std::count(log.begin(), log.end(), roomDraw), 1);
        // Moving the cube invalidates the shadow through the project scene.
        SetProjectScene(scene.get());
        cube->Position->SetPoint({1.2, 0.25, 0.8});
        EXPECT_EQ(scene->ShadowValid, 0);
        SetProjectScene(nullptr);
    }
    render::ResetRenderServices();
}

} // namespace
