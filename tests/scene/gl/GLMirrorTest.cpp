// Mirrors drawn by the OpenGL back end on llvmpipe, in scenes of flat (unlit) colours: the red cube
// in front of a mirror shows reflected inside the mirror's rectangle only, a mirror seen in a mirror
// is its tinted surface, one seen from behind draws nothing, a moving view with DisableMirrors on
// shows mirrors plain, and a reflection that fails leaves the context as it was and its message
// shows on the next frame through the overlay.
#include "GLSceneTest.h"
#include "render/ContextMatrices.h"
#include "render/GL2DRender.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Mirror.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include "foundation/Exceptions.h"
#include "foundation/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using namespace foundation;
using namespace scene;

constexpr std::uint32_t Background = scenetest::SceneBackground;

int Red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 255);
}
int Green(std::uint32_t p) {
    return static_cast<int>((p >> 8) & 255);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 255);
}

// Throws from its DrawSelf while the pass is in a mirror, once asked to.
class TBrokenInMirror : public TBaseSceneObject {
public:
    bool Broken = false;
    void DrawSelf(render::TRenderPass& pass) override {
        if (Broken && pass.InMirror) throw Exception("broken reflection");
    }
};

// Keeps what the context holds when it is drawn in the main pass (right before the mirror).
class TContextSnapshot : public TBaseSceneObject {
public:
    render::gl::TGLState State;
    std::size_t StackDepth = 0;
    TMat4d View = IdentityMat4d, Projection = IdentityMat4d;
    std::array<TVec4d, 6> Planes{};
    std::array<TVec4s, 6> ClipPlanes{};
    void DrawSelf(render::TRenderPass& pass) override {
        auto* c = static_cast<render::gl::TGLContext*>(pass.Context);
        if (pass.InMirror) return;
        State = c->State;
        StackDepth = c->StateStack.size();
        c->GetMatrixOfType(render::mtModelView, View);
        c->GetMatrixOfType(render::mtProjection, Projection);
        Planes = c->ClipPlaneValues;
        ClipPlanes = c->ClipPlanesClip;
    }
};

class GLMirror : public scenetest::GLCameraSceneTest {
protected:
    void SetUp() override {
        GLCameraSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartScene(320, 240);
        for (const auto& [name, colour] :
             {std::pair{"red", TVec4s{1, 0, 0, 1}}, std::pair{"grey", TVec4s{0.5f, 0.5f, 0.5f, 1}}})
            AddColour(name, colour, true)->UpdateShader();
    }
    // The camera at the eye looking at the target, world Y up.
    void Look(const TVec3d& eye, const TVec3d& target) {
        camera->Position->SetPoint(eye);
        const TVec3d z = Vec3dNormalize(Vec3dSub(eye, target));
        const TVec3d x = Vec3dNormalize(Vec3dCross({0, 1, 0}, z));
        camera->YAxis->SetPoint(Vec3dCross(z, x));
        camera->ZAxis->SetPoint(z);
    }
    TCube* AddCube(TBaseSceneObject* parent, const TVec3d& edges, const TVec3d& at, const char* material) {
        auto* cube = parent->Children()->AddNew<TCube>();
        cube->MaterialLink->SetMaterialName(material);
        cube->SetEdge(0, edges.x);
        cube->SetEdge(1, edges.y);
        cube->SetEdge(2, edges.z);
        cube->Position->SetPoint(at);
        return cube;
    }
    // A mirror on a wall through `at` facing +z (or, turned, -z), its centre at height y.
    TMirror* AddMirror(double z, bool facingMinusZ, double width, double height, double y = 1) {
        TBaseSceneObject* wall = scene->Root->Children()->AddNew<TBaseSceneObject>();
        wall->Position->SetPoint({0, 0, z});
        if (facingMinusZ) wall->ZAxis->SetPoint({0, 0, -1});
        auto* mirror = wall->Children()->AddNew<TMirror>();
        mirror->SetSizeComponent(0, width);
        mirror->SetSizeComponent(1, height);
        mirror->Position->SetPoint({0, y, 0});
        return mirror;
    }
    render::TBitmap Frame() { return DrawFrame(scene.get(), 0); }
    // A grey wall with its face at z = -0.001, a mirror of 1 x 1 m in front of it and a red cube
    // of 0.3 m a metre in front of the mirror's right edge; the eye 3 m in front, looking at it.
    TMirror* MirrorAndCube() {
        AddCube(scene->Root, {4, 3, 0.02}, {0, 1, -0.011}, "grey");
        TMirror* mirror = AddMirror(0, false, 1, 1);
        AddCube(scene->Root, {0.3, 0.3, 0.3}, {0.6, 1, 1}, "red");
        Look({0, 1, 3}, {0, 1, 0});
        return mirror;
    }
    static bool IsRed(std::uint32_t p) { return Red(p) > 150 && Green(p) < 60 && Blue(p) < 60; }
};

TEST_F(GLMirror, ARedCubeShowsReflectedOnlyInsideTheMirror) {
    TMirror* mirror = MirrorAndCube();
    EXPECT_NEAR(mirror->AbsoluteMatrix()[3].z, 0.001, 1e-12);
    const render::TBitmap b = Frame();
    // The cube itself, flat red; the wall beside the mirror, flat grey.
    EXPECT_EQ(At(b, {0.6, 1, 1.15}), 0xFFFF0000u);
    const std::uint32_t wall = At(b, {-1.5, 1, 0});
    EXPECT_NEAR(Red(wall), 128, 2);
    // Its reflection inside the mirror's rectangle: red under the mirror's faint green tint.
    const std::uint32_t reflected = At(b, {0.6, 1, -1});
    EXPECT_TRUE(IsRed(reflected)) << std::hex << reflected;
    EXPECT_LT(Red(reflected), 255);
    // Where the reflection reaches beyond the rectangle (x = 0.54 on the mirror's plane), the wall.
    EXPECT_EQ(At(b, {0.72, 1, -1}), wall);
    // Elsewhere (where the reflected scene has nothing) the mark's white under the tint.
    const std::uint32_t tinted = At(b, {-0.3, 1, 0});
    EXPECT_NEAR(Red(tinted), 214, 3) << std::hex << tinted;
    EXPECT_GT(Green(tinted), Red(tinted));
}

TEST_F(GLMirror, AMirrorSeenInAMirrorIsItsTintedSurfaceOnly) {
    AddMirror(0, false, 2, 2);
    AddMirror(2, true, 2, 2); // behind the eye, facing the first
    AddCube(scene->Root, {0.3, 0.3, 0.3}, {0.6, 1, 1}, "red");
    Look({0, 1, 1.5}, {0, 1, 0});
    // The cube reflected in the second mirror and that in the first lies at (0.6, 1, -3).
    const TVec3d twice{0.6, 1, -3};
    render::TBitmap b = Frame();
    EXPECT_TRUE(IsRed(At(b, {0.6, 1, -1}))); // reflected once
    const std::uint32_t tintedOnly = At(b, twice);
    EXPECT_FALSE(IsRed(tintedOnly)) << std::hex << tintedOnly;
    // Two reflections deep, the second mirror would show it.
    render::MaxMirrorReflections = 2;
    b = Frame();
    EXPECT_TRUE(IsRed(At(b, twice))) << std::hex << At(b, twice);
}

TEST_F(GLMirror, AMirrorSeenFromBehindDrawsNothing) {
    AddMirror(0, false, 1, 1);
    AddCube(scene->Root, {0.3, 0.3, 0.3}, {0.3, 1, 1}, "red");
    Look({0, 1, -3}, {0, 1, 0});
    const render::TBitmap b = Frame();
    EXPECT_EQ(At(b, {0.3, 1, 0.85}), 0xFFFF0000u); // the cube through the mirror, untinted
    EXPECT_EQ(At(b, {-0.3, 1.2, 0}), Background);
}

TEST_F(GLMirror, WhileTheViewMovesWithDisableMirrorsOnMirrorsArePlain) {
    MirrorAndCube();
    const TVec3d reflection{0.6, 1, -1};
    struct TCase {
        bool Moving;
        int Disable;
        bool Reflects;
    };
    for (const TCase& k : {TCase{true, 1, false}, TCase{true, 0, true}, TCase{false, 1, true}}) {
        SCOPED_TRACE(testing::Message() << k.Moving << " " << k.Disable);
        render::SomethingMoving = k.Moving;
        render::DisableMirrors = k.Disable;
        const render::TBitmap b = Frame();
        EXPECT_EQ(IsRed(At(b, reflection)), k.Reflects) << std::hex << At(b, reflection);
    }
}

TEST_F(GLMirror, AFailedReflectionLeavesTheContextAndItsMessageShows) {
    // The overlay renderer of the program draws the kept message of a failed frame.
    FreeAndNil(c->OverlayRender);
    c->OverlayRender = new render::TGL2DRender(c);
    AddCube(scene->Root, {4, 3, 0.02}, {0, 1, -0.011}, "grey");
    auto* before = scene->Root->Children()->AddNew<TContextSnapshot>();
    AddMirror(0, false, 1, 1);
    auto* broken = scene->Root->Children()->AddNew<TBrokenInMirror>();
    Look({0, 1, 3}, {0, 1, 0});
    broken->Broken = true;
    c->BeginScene();
    EXPECT_THROW(scene->Render(c, 0), Exception);
    // As they were when the mirror began to draw.
    EXPECT_TRUE(c->State == before->State);
    EXPECT_EQ(c->StateStack.size(), before->StackDepth);
    TMat4d view, projection;
    c->GetMatrixOfType(render::mtModelView, view);
    c->GetMatrixOfType(render::mtProjection, projection);
    EXPECT_TRUE(Mat4dEquals(view, before->View));
    EXPECT_TRUE(Mat4dEquals(projection, before->Projection));
    for (std::size_t i = 0; i < before->Planes.size(); ++i) {
        EXPECT_TRUE(Vec4dEquals(before->Planes[i], c->ClipPlaneValues[i])) << i;
        EXPECT_EQ(before->ClipPlanes[i].x, c->ClipPlanesClip[i].x) << i;
        EXPECT_EQ(before->ClipPlanes[i].w, c->ClipPlanesClip[i].w) << i;
    }
    EXPECT_EQ(scene->ErrorMessage, "broken reflection");
    c->EndScene(true);
    // The next frame shows the message at the origin of the scene, in black.
    c->BeginScene();
    c->Clear(7, Background, 1.0, 0);
    scene->Render(c, 0);
    c->EndScene(true);
    render::TBitmap b;
    c->ReadBuffer(0, b);
    const render::TPoint origin = c->WorldToScreenPixel({0, 0, 0});
    int dark = 0;
    for (int y = std::max(0, origin.Y); y < std::min(b.Height, origin.Y + 20); ++y)
        for (int x = std::max(0, origin.X); x < std::min(b.Width, origin.X + 120); ++x)
            dark += Red(b.At(x, y)) < 80 && Blue(b.At(x, y)) < 80;
    EXPECT_GT(dark, 30);
}

} // namespace
