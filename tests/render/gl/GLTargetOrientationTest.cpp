// Texture targets hold their top row first, as Direct3D's texture coordinates sample them: a target
// drawn in two colours reads back, and samples at (0, 0) = top-left, with its top colour on top.
// Clip planes clip the same half of the picture on the back buffer, a 2D target and a cube face,
// through the fixed-function program and through a compiled shader, whichever target was bound
// when the plane was set.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"
#include "render/Shaders.h"
#include "render/gl/GLResources.h"

#include "foundation/VirtualFS.h"

#include <QOpenGLFunctions_3_3_Core>

#include <vector>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::AddSource;
using gltest::GLMeshTest;
using gltest::GLTest;

constexpr std::uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00, Black = 0xFF000000;
constexpr int N = 8;

// Samples unit 0 at the quad's texture coordinates (Direct3D's: (0, 0) at the top-left corner).
const char* sampleSource = R"(layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec3 inTexCoord;
uniform mat4 g_WorldViewProjMatrix;
out vec2 uv;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    uv = inTexCoord.xy;
}
---
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() {
    colour = texture(picture, uv);
}
)";

// Plain red through the model's matrix (the clip prologue adds the clip distances).
const char* redSource = R"(layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
}
---
out vec4 colour;
void main() {
    colour = vec4(1.0, 0.0, 0.0, 1.0);
}
)";

class GLTargetOrientation : public GLMeshTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(N, N);
        pass.Context = c;
        c->SetCullMode(0);
        c->SetLighting(false);
        c->SetDepthTest(false);
        // The view is the square -1..1 of the model's upright picture (y up, the eye at z = 0).
        c->SetIdentityMatrix(mtModelView);
        c->SetCameraMatrix(IdentityMat4d);
        c->SetOrthoOffCenter(-1, 1, -1, 1, 0, 1);
        AddSource("TARGETSAMPLE", sampleSource);
        AddSource("TARGETRED", redSource);
    }
    // A quad over x0..x1, y0..y1 of the view in one colour (vertex colours, texture coordinates
    // (0, 0) at its top-left corner).
    TMeshData* Quad(float x0, float y0, float x1, float y1, std::uint32_t colour) {
        TMeshData* m = NewMesh();
        m->Kind = pkTriangleList;
        const float corners[6][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0},
                                     {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
        for (const auto& k : corners) {
            m->EditVertices()->Add(TVec3s{k[0], k[1], -0.5f});
            m->EditTexCoords()->Add(TVec3s{k[2], k[3], 0});
            m->EditColors()->Add(static_cast<std::int32_t>(colour));
        }
        return m;
    }
    TBitmap Screen() {
        TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    // The rows of one cube face as stored, first row first.
    TBitmap Face(TCubeTexture* cube, int face) {
        TBitmap b;
        b.SetSize(N, N);
        c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, TextureName(cube));
        c->F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        c->F->glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_BGRA,
                            GL_UNSIGNED_BYTE, b.Pixels.data());
        c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return b;
    }
};

// Red on top (y > 0 in the view), blue below, a green corner cleared through a viewport (which
// starts at the top-left corner); every way of reading it shows the red on top.
TEST_F(GLTargetOrientation, ATextureTargetKeepsItsTopRowFirst) {
    auto* target = TextureResources->CreateRenderTarget("Halves", N, N, fmtA8R8G8B8, false);
    target->EnsureCreated();
    ASSERT_TRUE(target->Created);
    TMeshData* top = Quad(-1, 0, 1, 1, Red);
    c->SetRenderTargetTexture(0, target);
    c->SetDepthStencil(nullptr);
    c->BeginScene();
    c->Clear(7, Blue, 1.0, 0);
    EXPECT_TRUE(top->Draw(pass));
    c->SetViewportRect({0, 0, 2, 2}, false, 0, 1);
    c->Clear(1, Green, 1.0, 0);
    TViewport viewport;
    c->GetDeviceViewport(viewport);
    EXPECT_EQ(viewport.Y, 0u); // the device's viewport reads back as it was set
    EXPECT_EQ(viewport.Height, 2u);
    c->SetViewportRect({0, 0, N, N}, false, 0, 1);
    c->EndScene(true);
    auto expectHalves = [](const TBitmap& b, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(b.Width, N);
        EXPECT_EQ(b.At(0, 0), Green);
        EXPECT_EQ(b.At(1, 1), Green);
        EXPECT_EQ(b.At(2, 0), Red);
        EXPECT_EQ(b.At(0, 2), Red);
        EXPECT_EQ(b.At(N - 1, N / 2 - 1), Red);
        EXPECT_EQ(b.At(0, N / 2), Blue);
        EXPECT_EQ(b.At(N - 1, N - 1), Blue);
    };
    TBitmap whileBound;
    c->ReadRenderTarget(0, whileBound);
    expectHalves(whileBound, "the bound target read back");
    c->SetRenderTargetTexture(0, nullptr);
    TBitmap texture;
    c->ReadTextureToBitmap(target, texture);
    expectHalves(texture, "the texture read back");

    // Sampled with (0, 0) at the top-left: a sprite and a compiled shader on the back buffer.
    c->BeginScene();
    c->Clear(7, Black, 1.0, 0);
    c->DrawSprite({0, 0, 0}, target);
    c->EndScene(true);
    expectHalves(Screen(), "a sprite of the target");
    TShader* sample = ShaderResources->GetShader("TargetSample.sh", "");
    ASSERT_TRUE(sample->Bind(c)) << (gltest::Boxes().empty() ? "" : gltest::Boxes()[0].Text);
    c->SetTexture(0, target);
    c->BeginScene();
    c->Clear(7, Black, 1.0, 0);
    EXPECT_TRUE(Quad(-1, -1, 1, 1, Black)->Draw(pass));
    c->EndScene(true);
    sample->Unbind(c);
    c->SetTexture(0, nullptr);
    expectHalves(Screen(), "the target sampled by a shader");
    EXPECT_TRUE(c->CheckGL("after the target"));
}

// The depth under a pixel of a texture target, counted from its top: the quad drawn in the top
// half at view depth 0.5 (the middle of the depth range), the bottom half left at the far plane.
TEST_F(GLTargetOrientation, TheDepthUnderAPixelOfATextureTarget) {
    auto* target = TextureResources->CreateRenderTarget("Deep", N, N, fmtA8R8G8B8, false);
    target->EnsureCreated();
    ASSERT_TRUE(target->Created);
    TMeshData* top = Quad(-1, 0, 1, 1, Red);
    c->SetRenderTargetTexture(0, target);
    c->SetDepthStencil(c->CreateDepthStencil("DeepDS", N, N, 0));
    c->SetDepthTest(true);
    c->BeginScene();
    c->Clear(7, Blue, 1.0, 0);
    EXPECT_TRUE(top->Draw(pass));
    c->EndScene(true);
    EXPECT_NEAR(c->GetZValue(1, 1), 0.5, 1e-3);
    EXPECT_NEAR(c->GetZValue(1, N - 2), 1.0, 1e-6);
    c->SetRenderTargetTexture(0, nullptr);
    EXPECT_TRUE(c->CheckGL("after the depth"));
}

// The screen-space drawings (sprites, wide lines) land on a texture target at the pixels they
// name, counted from its top.
TEST_F(GLTargetOrientation, SpritesAndLinesLandWhereTheyAreAskedOnATextureTarget) {
    auto* target = TextureResources->CreateRenderTarget("Drawn", N, N, fmtA8R8G8B8, false);
    auto* dot = TextureResources->CreateRenderTarget("Dot", 2, 2, fmtA8R8G8B8, false);
    target->EnsureCreated();
    dot->FillColor(Green);
    ASSERT_TRUE(target->Created && dot->Created);
    c->SetRenderTargetTexture(0, target);
    c->SetDepthStencil(nullptr);
    c->BeginScene();
    c->Clear(7, Blue, 1.0, 0);
    c->DrawSprite({5, 5, 0}, dot);
    // A line across the view at y = 0.75: screen row 1.
    const TVec3s line[] = {{-1, 0.75f, -0.5f}, {1, 0.75f, -0.5f}};
    c->DrawLines(line, 2, Red, 2, 1);
    c->EndScene(true);
    c->SetRenderTargetTexture(0, nullptr);
    TBitmap b;
    c->ReadTextureToBitmap(target, b);
    ASSERT_EQ(b.Width, N);
    EXPECT_EQ(b.At(5, 5), Green);
    EXPECT_EQ(b.At(6, 6), Green);
    EXPECT_EQ(b.At(5, 2), Blue);
    EXPECT_EQ(b.At(4, 1), Red);
    EXPECT_EQ(b.At(4, N - 2), Blue);
}

// A clip plane keeping y > 0 of the view: the top half red on every target, by either program,
// whether the plane was set before the target was bound or after.
TEST_F(GLTargetOrientation, ClipPlanesKeepTheSameHalfOnEveryTarget) {
    auto* target = TextureResources->CreateRenderTarget("Clipped", N, N, fmtA8R8G8B8, false);
    auto* cube = TextureResources->CreateCubeTexture("ClippedCube", N, N, fmtA8R8G8B8);
    cube->SetMipLevels(1);
    target->EnsureCreated();
    cube->EnsureCreated();
    ASSERT_TRUE(target->Created && cube->Created);
    TRenderTarget screen;
    c->GetRenderTarget(0, screen);
    TMeshData* full = Quad(-1, -1, 1, 1, Red);
    TShader* red = ShaderResources->GetShader("TargetRed.sh", "");
    for (int kind : {0, 1, 2})
        for (bool compiled : {false, true})
            for (bool planeFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "target " << kind << (compiled ? " compiled" : " fixed")
                                                << (planeFirst ? ", plane set before the target" : ""));
                auto bind = [&] {
                    if (kind == 0) c->SetRenderTargetSurface(0, screen);
                    if (kind == 1) c->SetRenderTargetTexture(0, target);
                    if (kind == 2) {
                        TRenderTarget face;
                        ASSERT_TRUE(cube->GetFaceSurface(4, face));
                        c->SetRenderTargetSurface(0, face);
                    }
                    if (kind != 0) c->SetDepthStencil(nullptr);
                };
                if (!planeFirst) bind();
                c->SetClipPlane(0, {0, 1, 0, 0});
                c->SetClipPlaneEnabled(0, true);
                if (planeFirst) bind();
                c->BeginScene();
                c->Clear(7, Blue, 1.0, 0);
                if (compiled) {
                    ASSERT_TRUE(red->Bind(c)) << (gltest::Boxes().empty() ? "" : gltest::Boxes()[0].Text);
                }
                EXPECT_TRUE(full->Draw(pass));
                if (compiled) red->Unbind(c);
                c->EndScene(true);
                c->SetClipPlaneEnabled(0, false);
                TBitmap b;
                if (kind == 0) b = Screen();
                if (kind == 1) c->ReadTextureToBitmap(target, b);
                if (kind == 2) b = Face(cube, 4);
                c->SetRenderTargetSurface(0, screen);
                ASSERT_EQ(b.Width, N);
                EXPECT_EQ(b.At(1, 1), Red);
                EXPECT_EQ(b.At(1, N - 2), Blue);
            }
    EXPECT_TRUE(c->CheckGL("after the clip planes"));
}

// Direct3D's culling by what the picture shows: mode 1 culls what appears clockwise, mode 2 what
// appears counter-clockwise, on the back buffer and on a texture target alike (which GL draws
// upside down, with the winding turned).
TEST_F(GLTargetOrientation, CullModesCullByTheWindingThePictureShows) {
    auto* target = TextureResources->CreateRenderTarget("Culled", N, N, fmtA8R8G8B8, false);
    target->EnsureCreated();
    ASSERT_TRUE(target->Created);
    TRenderTarget screen;
    c->GetRenderTarget(0, screen);
    // Left: counter-clockwise as seen (y up in the view); right: clockwise.
    auto* m = TBaseObject::New<TMeshData>(nullptr);
    meshes.push_back(m);
    m->Kind = pkTriangleList;
    for (const TVec3s& v : {TVec3s{-1, -1, -0.5f}, TVec3s{0, -1, -0.5f}, TVec3s{-0.5f, 1, -0.5f},
                            TVec3s{0, -1, -0.5f}, TVec3s{0.5f, 1, -0.5f}, TVec3s{1, -1, -0.5f}}) {
        m->EditVertices()->Add(v);
        m->EditColors()->Add(static_cast<std::int32_t>(Red));
    }
    struct Case {
        int cull;
        bool left, right;
    };
    for (bool onTexture : {false, true})
        for (Case k : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}}) {
            SCOPED_TRACE(testing::Message()
                         << "cull " << k.cull << (onTexture ? " on a texture" : " on the screen"));
            if (onTexture) {
                c->SetRenderTargetTexture(0, target);
                c->SetDepthStencil(nullptr);
            }
            c->SetCullMode(k.cull);
            c->BeginScene();
            c->Clear(7, Blue, 1.0, 0);
            EXPECT_TRUE(m->Draw(pass));
            c->EndScene(true);
            c->SetCullMode(0);
            TBitmap b;
            if (onTexture) {
                c->ReadTextureToBitmap(target, b);
                c->SetRenderTargetSurface(0, screen);
            } else {
                b = Screen();
            }
            ASSERT_EQ(b.Width, N);
            // Near the bottom of each triangle, where it is widest.
            EXPECT_EQ(b.At(N / 4, N - 2) == Red, k.left);
            EXPECT_EQ(b.At(3 * N / 4, N - 2) == Red, k.right);
        }
}

} // namespace
