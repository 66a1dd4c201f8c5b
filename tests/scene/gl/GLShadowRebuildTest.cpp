// When the first room draws its shadow cube again: a selection or a camera move keeps the kept
// cube (the frame after them draws no shadow pass), a moved caster rebuilds it, and the rebuilt
// shadow is the one a room made with the caster in its new place draws; the cube of two moments
// shadows as one of four floats.
#include "GLSceneTest.h"
#include "RoomScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace foundation;
using namespace scene;

class GLShadowRebuild : public scenetest::GLSceneTest {
protected:
    std::unique_ptr<scenetest::TRoomScene> room;

    void SetUp() override {
        GLSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(320, 180);
        room = std::make_unique<scenetest::TRoomScene>(5000);
        // The objects tell the project scene that its shadow changed.
        SetProjectScene(room->Scene);
    }
    void TearDown() override {
        room.reset();
        GLSceneTest::TearDown();
    }
    render::TBitmap Frame() { return DrawFrame(room->Scene, sfShadows); }
    // Pixels whose channels differ by more than a step of rounding.
    static long Differing(const render::TBitmap& a, const render::TBitmap& b) {
        long n = 0;
        for (int y = 0; y < a.Height; ++y)
            for (int x = 0; x < a.Width; ++x) {
                const std::uint32_t p = a.At(x, y), q = b.At(x, y);
                for (int s : {0, 8, 16})
                    if (std::abs(static_cast<int>((p >> s) & 255) - static_cast<int>((q >> s) & 255)) > 2) {
                        ++n;
                        break;
                    }
            }
        return n;
    }
};

TEST_F(GLShadowRebuild, SelectingAndMovingTheCameraKeepTheShadow) {
    Frame();
    Frame();
    TScene* scene = room->Scene;
    ASSERT_EQ(scene->ShadowValid, 1);
    const std::uint32_t builds = scene->ShadowBuilds;
    ASSERT_GT(builds, 0u);
    const render::TBitmap before = Frame();

    struct Step {
        const char* what;
        void (*apply)(scenetest::TRoomScene&);
    };
    const Step steps[] = {
        {"the cube selected", [](scenetest::TRoomScene& r) { r.Cube->SetSelected(true); }},
        {"the room selected", [](scenetest::TRoomScene& r) { r.Room->SetSelected(true); }},
        {"the cube deselected", [](scenetest::TRoomScene& r) { r.Cube->SetSelected(false); }},
        {"the room deselected", [](scenetest::TRoomScene& r) { r.Room->SetSelected(false); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(*room);
        EXPECT_EQ(scene->ShadowValid, 1);
        Frame();
        EXPECT_EQ(scene->ShadowBuilds, builds);
    }
    // Unselected again: the picture of the kept shadow is the one before.
    EXPECT_EQ(Differing(before, Frame()), 0);

    // The eye moves: another picture, the same shadow.
    auto* camera = dynamic_cast<TBaseSceneObject*>(scene->ActiveCamera);
    ASSERT_NE(camera, nullptr);
    camera->Position->SetPoint(Vec3dAdd(scenetest::RoomEye, {-0.2, 0.1, 0}));
    EXPECT_EQ(scene->ShadowValid, 1);
    EXPECT_GT(Differing(before, Frame()), 0);
    EXPECT_EQ(scene->ShadowBuilds, builds);
}

TEST_F(GLShadowRebuild, AMovedCasterRebuildsTheShadowItCastsNow) {
    Frame();
    Frame();
    TScene* scene = room->Scene;
    const std::uint32_t builds = scene->ShadowBuilds;
    const TVec3d moved = Vec3dAdd(scenetest::RoomCubeAt, {0.5, 0, 0.3});
    room->Cube->Position->SetPoint(moved);
    EXPECT_EQ(scene->ShadowValid, 0);
    Frame();
    const render::TBitmap after = Frame();
    EXPECT_EQ(scene->ShadowBuilds, builds + 1);

    // A room made with the cube there from the start.
    room.reset();
    room = std::make_unique<scenetest::TRoomScene>(5000);
    room->Cube->Position->SetPoint(moved);
    Frame();
    const render::TBitmap fresh = Frame();
    EXPECT_LT(Differing(after, fresh), after.Width * after.Height / 1000);
}

// The cube keeps the two moments the shadow reads: the room it shadows is the one a cube of four
// floats per texel shadows, pixel for pixel, and the cube's shadow is there (the floor darker
// without the light than with it where the cube hides it).
TEST_F(GLShadowRebuild, TheCubeOfTwoMomentsShadowsAsOneOfFourFloats) {
    Frame();
    const render::TBitmap twoMoments = Frame();
    TScene* scene = room->Scene;
    ASSERT_NE(scene->ShadowCube, nullptr);
    EXPECT_EQ(scene->ShadowCube->Format, render::fmtG32R32F);
    scene->ShadowCube->SetFormat(render::fmtA32B32G32R32F);
    scene->InvalidateShadow();
    Frame();
    const render::TBitmap fourFloats = Frame();
    ASSERT_TRUE(scene->ShadowCube->Created);
    EXPECT_EQ(Differing(twoMoments, fourFloats), 0);
    const render::TBitmap unshadowed = DrawFrame(scene, 0);
    EXPECT_GT(Differing(twoMoments, unshadowed), twoMoments.Width * twoMoments.Height / 100);
}

} // namespace
