// The mirrored room of a glossy surface drawn by the OpenGL back end on llvmpipe: what lands in the
// deferred layer, and the device state after a mirrored scene that throws.
#include "TilingTestSupport.h"
#include "render/gl/GLTestSupport.h"

#include "foundation/Matrices.h"
#include "render/ContextMatrices.h"
#include "render/RenderPass.h"
#include "render/gl/GLResources.h"

#include <QOpenGLFunctions_3_3_Core>

#include <optional>
#include <stdexcept>

namespace {

using namespace foundation;
using namespace tiling;
using gltest::GLTest;
using render::InverseOrIdentity;
using render::MakeLookAtRH;
using render::TBitmap;

constexpr int Size = 64;

// A cube drawn in plain red, unlit, whatever the pass has set.
class TRedCube : public scene::TCube {
public:
    void BuildMesh() override {
        scene::TCube::BuildMesh();
        auto* colours = Mesh->EditColors();
        colours->Clear();
        for (int i = 0; i < Mesh->Vertices->Count; ++i)
            colours->Add(static_cast<std::int32_t>(0xFFFF0000u));
    }
    void Render(render::TRenderPass& pass) override {
        pass.Context->SetLighting(false);
        scene::TCube::Render(pass);
        pass.Context->SetLighting(true);
    }
};

// A scene object whose drawing fails.
class TThrowingObject : public scene::TBaseSceneObject {
public:
    void Render(render::TRenderPass&) override { throw std::runtime_error("draw failed"); }
};

bool IsRed(std::uint32_t p) {
    return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
}

class GLReflection : public GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    std::optional<tilingtest::TProjectScene> project;
    render::TRenderPass pass;
    TDebugSurface* wall = nullptr;
    TMat4d view = IdentityMat4d;

    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!BaseClassRegistry().TryFind("TRedCube")) RegisterBaseClasses<TRedCube, TThrowingObject>();
        project.emplace();
        c = Make(Size, Size);
        // The wall: (0, 0)-(1, 1) at z = -5, facing +z; the eye 2 m in front of its middle.
        wall = project->AddSurface(2.0, 2.0);
        view = MakeLookAtRH({0.5, 0.5, -3}, {0.5, 0.5, -5}, {0, 1, 0});
        c->SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c->SetMatrixOfType(render::mtModelView, view);
        c->SetPerspectiveOffCenter(-0.04, 0.04, -0.04, 0.04, 0.1, 100); // 0.8 m wide per metre away
        // The room's frame culls what appears clockwise.
        c->SetCullMode(1);
        render::InitRenderPass(pass, project->Scene.get(), c, 0);
        render::CurrentContext = c;
        c->BeginScene();
        c->Clear(7, 0xFF000000, 1.0, 0);
    }
    void TearDown() override {
        if (c) {
            c->EndScene(false);
            render::FreeRenderPass(pass);
            project->Scene->ReleaseResources();
        }
        project.reset();
        GLTest::TearDown();
    }
    // The reflection as the wall's main pass runs it: with the wall's own matrix on the view.
    void Reflect() {
        c->PushMatrix(render::mtModelView);
        c->MultMatrix(render::mtModelView, wall->LocalMatrix());
        try {
            wall->RenderReflection(pass);
        } catch (...) {
            c->PopMatrix(render::mtModelView);
            throw;
        }
        c->PopMatrix(render::mtModelView);
    }
    TBitmap Layer() {
        TBitmap b;
        render::TRenderTarget screen;
        c->GetRenderTarget(0, screen);
        c->SetRenderTargetTexture(0, c->GetDeferredLayer(Size, Size));
        c->ReadRenderTarget(0, b);
        c->SetRenderTargetSurface(0, screen);
        return b;
    }
};

TEST_F(GLReflection, ACubeInFrontOfTheWallShowsAtItsMirroredPlaceInTheLayer) {
    // A 0.1 m cube 0.5 m in front of the wall, left of the eye.
    auto* cube = project->Root()->AddNew<TRedCube>();
    cube->Position->SetPoint({0.2, 0.5, -4.5});
    // Another one as far behind the wall, on the right: the mirror must not show it.
    auto* behind = project->Root()->AddNew<TRedCube>();
    behind->Position->SetPoint({0.8, 0.5, -5.5});
    // And one above the wall's top edge: its mirror image falls beside the wall (rows 5 to 7).
    auto* above = project->Root()->AddNew<TRedCube>();
    above->Position->SetPoint({0.5, 1.3, -4.5});
    Reflect();
    EXPECT_EQ(pass.SurfaceBytes[0], 1);
    EXPECT_TRUE(c->CheckGL("after the reflection"));
    const TBitmap b = Layer();
    ASSERT_EQ(b.Width, Size);
    ASSERT_EQ(b.Height, Size);
    // Mirrored 2.5 m away it spans columns 21 to 24; the cube itself (1.5 m away) 13 to 19.
    int mirrored = 0, direct = 0, elsewhere = 0;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            if (!IsRed(b.At(x, y))) continue;
            if (x >= 20 && x <= 25 && y >= 28 && y <= 35)
                ++mirrored;
            else if (x >= 12 && x <= 19)
                ++direct;
            else
                ++elsewhere;
        }
    EXPECT_GE(mirrored, 9);
    EXPECT_EQ(direct, 0);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(IsRed(b.At(22, 32))) << std::hex << b.At(22, 32);
    // The wall's pixels outside the cube got the mirrored room, not a cube; the one behind the
    // wall would land on columns 45 to 51.
    EXPECT_FALSE(IsRed(b.At(40, 32)));
    EXPECT_FALSE(IsRed(b.At(48, 32))) << std::hex << b.At(48, 32);
    // The back buffer is untouched by the mirrored room.
    TBitmap screen;
    c->ReadBuffer(0, screen);
    for (std::uint32_t p : screen.Pixels)
        ASSERT_FALSE(IsRed(p));
}

TEST_F(GLReflection, AThrowingMirroredSceneLeavesTheDeviceAsItWas) {
    auto* cube = project->Root()->AddNew<TRedCube>();
    cube->Position->SetPoint({0.2, 0.5, -4.5});
    project->Root()->AddNew<TThrowingObject>();
    // A viewport smaller than the target and a stencil reference of 3 before the reflection.
    c->SetViewportRect({0, 0, 48, 56}, false, 0, 1);
    c->SetStencilRef(3);
    AutohideEnabled() = true;
    GLint fbo = 0, viewport[4] = {}, ref = 0;
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    c->F->glGetIntegerv(GL_VIEWPORT, viewport);
    c->F->glGetIntegerv(GL_STENCIL_REF, &ref);
    const std::uint32_t flags = c->RenderFlags;

    EXPECT_THROW(Reflect(), std::runtime_error);

    EXPECT_EQ(c->ViewportRect.Right, 48);
    EXPECT_EQ(c->ViewportRect.Bottom, 56);
    EXPECT_EQ(c->GetStencilRef(), 3);
    EXPECT_TRUE(AutohideEnabled());
    EXPECT_EQ(c->RenderFlags, flags);
    EXPECT_FALSE(pass.InMirror);
    EXPECT_EQ(pass.MirrorDepth, 0);
    EXPECT_EQ(pass.SurfaceBytes[0], 0);
    // What the device itself has bound.
    GLint fboAfter = 0, viewportAfter[4] = {}, refAfter = 0;
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fboAfter);
    c->F->glGetIntegerv(GL_VIEWPORT, viewportAfter);
    c->F->glGetIntegerv(GL_STENCIL_REF, &refAfter);
    EXPECT_EQ(fboAfter, fbo);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(viewportAfter[i], viewport[i]) << i;
    EXPECT_EQ(refAfter, ref);
    EXPECT_TRUE(c->CheckGL("after the failed reflection"));
    AutohideEnabled() = false;
    // The back buffer still takes drawing: the next frame draws the cube where it stands.
    c->SetViewportRect({0, 0, Size, Size}, false, 0, 1);
    c->Clear(7, 0xFF000000, 1.0, 0);
    cube->Render(pass);
    TBitmap screen;
    c->ReadBuffer(0, screen);
    EXPECT_TRUE(IsRed(screen.At(16, 32))) << std::hex << screen.At(16, 32);
}

} // namespace
