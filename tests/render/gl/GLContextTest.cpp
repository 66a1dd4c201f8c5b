// The GL render context on llvmpipe, checked by reading pixels back: clears, culling, stencil
// masks, the far-plane depth fill, clip planes, render targets, and states undone by PopState.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/gl/GLResources.h"

#include <QOpenGLFunctions_3_3_Core>

#include <random>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

// Draws a debug cube, sprites and clears with a real GL context and compares single pixels,
// written as 0xAARRGGBB, with the expected colours. The fixture opens a 64x48 context, aims a
// parallel view at the cube, begins the scene and clears it, so a test starts from black. Tests
// then change states through the context's setters, draw, and read back colour, depth or stencil.
// Some also ask GL directly, because the context keeps its own record of the states and the two
// must agree.
constexpr std::uint32_t Blue = 0xFF0000FF, Green = 0xFF00FF00, Black = 0xFF000000;

class GLPixels : public GLTest {
protected:
    TGLContext* c = nullptr;
    void SetUp() override {
        GLTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be checked here before a context is made.
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(64, 48);
        // Looking down -z at the debug cube (-1..1) in a parallel view 4 x 3 units wide.
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        // Four units across 64 pixels and three across 48 are both 16 pixels a unit, so the cube
        // covers columns 16 to 47 and rows 8 to 39. Pixel (32, 24) is its middle and (2, 2) lies
        // outside.
        c->SetOrthoOffCenter(-2, 2, -1.5, 1.5, 1, 10);
        c->BeginScene();
        // The first argument is a sum of bits, 1 for colour, 2 for depth and 4 for stencil, so 7
        // clears all three.
        c->Clear(7, Black, 1.0, 0);
    }
    // Kind 0 reads colour, 1 depth and 2 stencil, with y counted from the top. Each call reads the
    // whole buffer again, so the value is current.
    std::uint32_t Pixel(int x, int y, int kind = 0) {
        TBitmap b;
        c->ReadBuffer(kind, b);
        return b.At(x, y);
    }
};

TEST_F(GLPixels, ClearFillsTheViewportOnlyWhateverTheWriteMasks) {
    // GL's own clear obeys the write masks and ignores the viewport. Clear has to do the reverse,
    // so both masks are closed and the viewport is halved first.
    c->SetColorWriteEnable(0);
    c->SetDepthWrite(false);
    c->SetViewportRect({0, 0, 32, 48}, false, 0, 1);
    c->Clear(1, 0xFF804020, 1.0, 0);
    EXPECT_EQ(Pixel(5, 5), 0xFF804020u);
    EXPECT_EQ(Pixel(40, 5), Black);
    GLboolean mask[4] = {};
    // Asks GL itself, as the context's record alone would not show a mask left open.
    c->F->glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[0]); // the mask is back afterwards
}

TEST_F(GLPixels, CullingTable) {
    struct Case {
        int cull;
        bool depthTest;
        std::uint32_t centre;
    };
    // The cube's faces are clockwise seen from outside: +z blue, -z green (drawn after +z).
    for (Case k : {Case{2, true, Blue}, Case{1, true, Green}, Case{0, true, Blue}, Case{0, false, Green},
                   Case{2, false, Blue}}) {
        SCOPED_TRACE(testing::Message() << "cull " << k.cull << " depth " << k.depthTest);
        // Depth left by the previous case could reject the faces of this one.
        c->Clear(7, Black, 1.0, 0);
        c->SetCullMode(k.cull);
        c->SetDepthTest(k.depthTest);
        c->DrawDebugCube();
        EXPECT_EQ(Pixel(32, 24), k.centre);
        EXPECT_EQ(Pixel(2, 2), Black); // outside the cube
    }
}

TEST_F(GLPixels, TheMirrorStencilSequenceMasks) {
    // Pass 1: mark the cube's outline in the stencil without colour.
    c->SetStencilEnabled(true);
    // 8 lets every fragment pass, so the stencil counts wherever the cube is drawn.
    c->SetStencilFunc(8);
    c->SetStencilOps(1, 1, 7); // keep, keep, incr
    c->SetColorWriteEnable(0);
    c->DrawDebugCube();
    EXPECT_EQ(Pixel(32, 24, 2), 1u);
    EXPECT_EQ(Pixel(2, 2, 2), 0u);
    // Pass 2: draw a larger cube only where the stencil equals ref 0 + 1.
    c->SetColorWriteEnable(-1);
    // All three operations keep the value, so the second drawing can test the mask without
    // changing it.
    c->SetStencilOps(1, 1, 1);
    c->SetStencilFunc(3); // equal
    c->SetStencilRef(1);
    // Clears depth alone: the mask of the first pass must survive, while the first cube's depth
    // must not affect the second.
    c->Clear(2, 0, 1.0, 0);
    c->PushMatrix(mtModelView);
    // Three times the size reaches from -3 to 3, past the view's edges at 2 and 1.5, so without
    // the mask the whole picture would be blue.
    c->MultMatrix(mtModelView, Mat4dMakeUniformScale(3));
    c->DrawDebugCube();
    c->PopMatrix(mtModelView);
    EXPECT_EQ(Pixel(32, 24), Blue);
    EXPECT_EQ(Pixel(2, 2), Black); // the larger cube covers it, the stencil keeps it out
    EXPECT_EQ(Pixel(32, 24, 2), 1u);
}

TEST_F(GLPixels, FillDepthFarSetsTheFarPlaneOnlyWhereTheStencilPasses) {
    c->Clear(2, 0, 0.25, 0);
    // Stencil 1 in the left half.
    c->SetViewportRect({0, 0, 32, 48}, false, 0, 1);
    // Clear is limited to the viewport, so only columns 0 to 31 get stencil 1; the full viewport
    // is put back next.
    c->Clear(4, 0, 0.25, 1);
    c->SetViewportRect({0, 0, 64, 48}, false, 0, 1);
    c->Clear(1, 0xFF112233, 0.25, 0); // colour only
    c->SetStencilEnabled(true);
    c->SetStencilFunc(3);
    c->SetStencilRef(1);
    // Function 2 is "less", under which a depth of 1 would lose against the stored 0.25.
    // FillDepthFar has to replace it for its own drawing, and the cull mode as well, and then
    // restore both.
    c->SetDepthFunc(2);
    c->SetCullMode(1);
    c->FillDepthFar();
    TBitmap depth, stencil, colour;
    c->ReadBuffer(1, depth);
    c->ReadBuffer(2, stencil);
    c->ReadBuffer(0, colour);
    // Depth is read back as a 24-bit integer, so 1.0 is 0xFFFFFF; the right half, where the
    // stencil is 0, keeps 0.25.
    EXPECT_EQ(depth.At(10, 20), 0xFFFFFFu);
    EXPECT_NEAR(static_cast<double>(depth.At(50, 20)) / 0xFFFFFF, 0.25, 1e-6);
    EXPECT_EQ(stencil.At(10, 20), 1u);
    EXPECT_EQ(stencil.At(50, 20), 0u);
    EXPECT_EQ(colour.At(10, 20), 0xFF112233u);
    // The state is as it was.
    EXPECT_EQ(c->State.DepthFunc, 2);
    EXPECT_EQ(c->State.CullMode, 1);
    EXPECT_EQ(c->State.ColorWriteMask, -1);
    GLint func = 0;
    // The record was compared above; this confirms that GL itself is back at the matching
    // function.
    c->F->glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LESS);
    EXPECT_NEAR(c->GetZValue(10, 20), 1.0, 1e-6);
}

TEST_F(GLPixels, ClipPlaneZeroHalvesTheCube) {
    c->SetCullMode(2);
    // A point is kept where -1 * x + 0 >= 0. Column 20 is x = (20 - 32) / 16 = -0.75 and stays;
    // column 44 is +0.75 and is cut.
    c->SetClipPlane(0, {-1, 0, 0, 0}); // keeps x <= 0
    c->SetClipPlaneEnabled(0, true);
    c->DrawDebugCube();
    EXPECT_EQ(Pixel(20, 24), Blue);
    EXPECT_EQ(Pixel(44, 24), Black);
    TVec4d back;
    c->GetClipPlane(0, back);
    EXPECT_EQ(back.x, -1);
    c->SetClipPlaneEnabled(0, false);
    // No clear is needed in between, because nothing was drawn at column 44 the first time.
    c->DrawDebugCube();
    EXPECT_EQ(Pixel(44, 24), Blue);
}

TEST_F(GLPixels, RenderingToATextureSetsTheViewportToItsSize) {
    TRenderTarget2DTexture* t = TextureResources->CreateRenderTarget("rt", 16, 8, fmtA8R8G8B8, false);
    TRenderTarget saved;
    // The present target is fetched before the switch; handing it back below also restores the
    // size of 64.
    c->GetRenderTarget(0, saved);
    c->SetRenderTargetTexture(0, t);
    EXPECT_EQ(c->Width, 16u);
    EXPECT_EQ(c->Height, 8u);
    EXPECT_EQ(c->ViewportRect.Right, 16);
    c->SetDepthStencil(nullptr);
    c->Clear(1, Green, 1.0, 0);
    TBitmap b;
    c->ReadRenderTarget(0, b);
    ASSERT_EQ(b.Width, 16);
    // The last texel of 16x8, which shows that the clear reached the far corner and not just part
    // of the texture.
    EXPECT_EQ(b.At(15, 7), Green);
    c->SetRenderTargetSurface(0, saved);
    EXPECT_EQ(c->Width, 64u);
    EXPECT_EQ(Pixel(5, 5), Black); // the back buffer was not touched
    TBitmap texture;
    // Reads the texture itself after the target has changed back, so the content must have stayed
    // in it.
    EXPECT_TRUE(t->ReadToBitmap(texture));
    EXPECT_EQ(texture.At(0, 0), Green);
}

TEST_F(GLPixels, DrawingIntoAVolumeSliceAndACubeFace) {
    T3DTexture* v = TextureResources->CreateRenderTarget3D("volume", 4, 2, 3, fmtA8R8G8B8);
    // Every slice gets the same colour first, so that a clear reaching the wrong slice would show.
    for (int slice = 0; slice < 3; ++slice)
        v->FillColor(slice, 0xFF102030);
    c->SetRenderTargetVolumeSlice(0, v, 1);
    EXPECT_EQ(c->Width, 4u);
    c->SetDepthStencil(nullptr);
    c->Clear(1, Green, 1.0, 0);
    EXPECT_TRUE(gltest::Logged().empty());
    // A null volume means the back buffer again, and its width returns.
    c->SetRenderTargetVolumeSlice(0, nullptr, 0);
    EXPECT_EQ(c->Width, 64u);
    ASSERT_TRUE(v->Lock());
    // Rows count on through the slices: 3 slices of 2 rows make 6, and row / 2 is the slice, so
    // only rows 2 and 3 may be green.
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        auto* texel = static_cast<std::uint32_t*>(v->TexelOffset(3, row));
        ASSERT_NE(texel, nullptr);
        EXPECT_EQ(*texel, row / 2 == 1 ? Green : 0xFF102030u);
    }
    // Column 4 is one past the width, and after Unlock no texel is available at all; both cases
    // give null.
    EXPECT_EQ(v->TexelOffset(4, 0), nullptr);
    v->Unlock();
    EXPECT_EQ(v->TexelOffset(0, 0), nullptr);
    // A cube face as the target; the others keep their content.
    TCubeTexture* cube = TextureResources->CreateCubeTexture("cube", 8, 8, fmtA8R8G8B8);
    TRenderTarget face;
    ASSERT_TRUE(cube->GetFaceSurface(2, face));
    TRenderTarget none;
    // The faces are 0 to 5, so 6 is refused.
    EXPECT_FALSE(cube->GetFaceSurface(6, none));
    c->SetRenderTargetSurface(0, face);
    EXPECT_EQ(c->Width, 8u);
    c->Clear(1, Green, 1.0, 0);
    TBitmap b;
    c->ReadRenderTarget(0, b);
    ASSERT_EQ(b.Width, 8);
    EXPECT_EQ(b.At(7, 7), Green);
    // A default-constructed target stands for the back buffer.
    TRenderTarget back;
    c->SetRenderTargetSurface(0, back);
    EXPECT_EQ(Pixel(5, 5), Black);
    EXPECT_TRUE(c->CheckGL("after the targets"));
}

TEST_F(GLPixels, AViewportIsCountedFromTheTop) {
    // GL counts rows from the bottom, so the top 12 of 48 rows start at GL row 48 - 12 = 36.
    // Without that conversion the green would appear at the lower edge.
    c->SetViewportRect({0, 0, 64, 12}, false, 0, 1);
    c->Clear(1, Green, 1.0, 0);
    EXPECT_EQ(Pixel(5, 2), Green);
    EXPECT_EQ(Pixel(5, 40), Black);
}

TEST_F(GLPixels, TheFixedFunctionProgramLightsWithTheMaterial) {
    c->SetCullMode(2);
    // SetUp gave only the model-view matrix. Lighting also needs the camera that belongs to it, so
    // it is set here as the inverse of the same view.
    c->SetCameraMatrix(InverseOrIdentity(MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), 1e-300));
    TDeviceMaterial red;
    red.Diffuse = {1, 0, 0, 1};
    red.Ambient = {0, 0, 0.2f, 1};
    c->SetMaterial(red);
    c->SetLighting(true);
    c->SetLightEnabled(0, true);
    struct Case {
        const char* what;
        foundation::TVec3s light;
        bool colorVertex;
        std::uint32_t factor;
        int r, g, b;
    };
    // Ambient blue 0.2 gives 0.2 * 255 = 51. At 60 degrees the cosine is 0.5, so red is about 128.
    // With the vertex colour as diffuse, full blue plus ambient is cut off at 255. A factor of 0
    // means none is applied.
    const Case cases[] = {
        {"light in front: diffuse plus ambient", {0, 0, 10}, false, 0, 255, 0, 51},
        {"light behind: ambient only", {0, 0, -10}, false, 0, 0, 0, 51},
        {"light at 60 degrees", {0, 0, 0}, false, 0, 128, 0, 51},
        {"the vertex colour as diffuse source", {0, 0, 10}, true, 0, 0, 0, 255},
        {"the texture factor replaces everything", {0, 0, 10}, false, 0xFF00FF00, 0, 255, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->Clear(7, Black, 1.0, 0);
        foundation::TVec3s light = k.light;
        if (std::string(k.what) == "light at 60 degrees") {
            // From the face centre (0, 0, 1): 60 degrees off the normal, in the x-z plane.
            light = {static_cast<float>(std::sin(M_PI / 3) * 3), 0,
                     static_cast<float>(1 + std::cos(M_PI / 3) * 3)};
        }
        c->SetLight(0, light);
        c->SetColorVertex(k.colorVertex);
        c->SetTextureFactor(k.factor);
        c->DrawDebugCube();
        std::uint32_t p = Pixel(32, 24);
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The tolerance of 3
        // allows for rounding and for a pixel slightly off the face centre.
        EXPECT_NEAR(static_cast<int>((p >> 16) & 255), k.r, 3);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 255), k.g, 3);
        EXPECT_NEAR(static_cast<int>(p & 255), k.b, 3);
    }
    // Lights that are off do not light.
    c->SetTextureFactor(0);
    c->SetColorVertex(false);
    c->SetLight(0, {0, 0, 10});
    // Lighting itself stays on. Blue must fall to 0 as well, so the ambient part counts only while
    // a light is enabled.
    c->SetLightEnabled(0, false);
    c->Clear(7, Black, 1.0, 0);
    c->DrawDebugCube();
    EXPECT_NEAR(static_cast<int>(Pixel(32, 24) & 255), 0, 1);
}

TEST_F(GLPixels, ASpriteDrawsTheWholeTextureAtItsPosition) {
    TRenderTarget2DTexture* t = TextureResources->CreateRenderTarget("sprite", 8, 4, fmtA8R8G8B8, false);
    t->FillColor(0xFFFF8000);
    // The position is the top left pixel, so 8x4 at (10, 20) covers columns 10 to 17 and rows 20
    // to 23. The checks take both inner corners and the first pixels outside.
    c->DrawSprite({10, 20, 0.5f}, t);
    EXPECT_EQ(Pixel(10, 20), 0xFFFF8000u);
    EXPECT_EQ(Pixel(17, 23), 0xFFFF8000u);
    EXPECT_EQ(Pixel(18, 20), Black);
    EXPECT_EQ(Pixel(10, 24), Black);
    EXPECT_EQ(Pixel(9, 20), Black);
    EXPECT_FALSE(c->State.AlphaBlend); // the state is back
    // There is nothing to draw without a texture; the call only has to return normally.
    c->DrawSprite({0, 0, 0}, nullptr);
}

TEST_F(GLPixels, IsParallel) {
    EXPECT_TRUE(c->IsParallel());
    c->SetPerspectiveOffCenter(-0.1, 0.1, -0.1, 0.1, 0.1, 10);
    EXPECT_FALSE(c->IsParallel());
    c->SetPerspectiveFov(1, 1, 0.1, 10);
    EXPECT_FALSE(c->IsParallel());
}

// The GL values of the tracked states, read back with glGet.
std::vector<GLint> GLStates(QOpenGLFunctions_3_3_Core* f) {
    // The values are gathered in a fixed order, so two snapshots can be compared as plain vectors.
    std::vector<GLint> v;
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_BLEND, GL_DITHER,
                       GL_POLYGON_OFFSET_FILL, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE3})
        v.push_back(f->glIsEnabled(cap));
    for (GLenum e :
         {GL_DEPTH_FUNC, GL_DEPTH_WRITEMASK, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
          GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK,
          GL_STENCIL_WRITEMASK, GL_CULL_FACE_MODE, GL_FRONT_FACE, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB}) {
        GLint x = 0;
        f->glGetIntegerv(e, &x);
        v.push_back(x);
    }
    GLboolean mask[4];
    f->glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean m : mask)
        v.push_back(m);
    // GL may return a front and a back mode, so there must be room for two; only the first is
    // kept.
    GLint mode[2];
    f->glGetIntegerv(GL_POLYGON_MODE, mode);
    v.push_back(mode[0]);
    GLfloat offset[2];
    f->glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &offset[0]);
    f->glGetFloatv(GL_POLYGON_OFFSET_UNITS, &offset[1]);
    // Scaled before the cast, so that three decimals of the factor survive in an integer.
    v.push_back(static_cast<GLint>(offset[0] * 1000));
    v.push_back(static_cast<GLint>(offset[1]));
    GLfloat point = 0;
    f->glGetFloatv(GL_POINT_SIZE, &point);
    v.push_back(static_cast<GLint>(point * 100));
    return v;
}

TEST_F(GLPixels, PopStateUndoesEveryRandomChange) {
    std::mt19937 rng(99);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The bias setters take a float as its 32-bit pattern; memcpy copies the bits without
    // converting the number.
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Both sides are saved, the values in GL and the context's record, because a restore that
        // mended only one would leave later setters working from a wrong record.
        std::vector<GLint> before = GLStates(c->F);
        TGLState state = c->State;
        c->PushState();
        for (int k = 0; k < 12; ++k) {
            switch (pick(14)) {
            case 0: c->SetDepthTest(pick(2)); break;
            // pick(8) gives 0 to 7, so adding 1 covers the comparison codes 1 to 8.
            case 1: c->SetDepthFunc(1 + pick(8)); break;
            case 2: c->SetDepthWrite(pick(2)); break;
            case 3: c->SetStencilEnabled(pick(2)); break;
            case 4: c->SetStencilOps(1 + pick(8), 1 + pick(8), 1 + pick(8)); break;
            case 5: c->SetStencilFunc(1 + pick(8)); break;
            case 6: c->SetStencilRef(pick(256)); break;
            case 7:
                c->SetStencilMasks(static_cast<std::uint32_t>(pick(256)),
                                   static_cast<std::uint32_t>(pick(256)));
                break;
            case 8: c->SetCullMode(pick(3)); break;
            case 9: c->SetColorWriteEnable(pick(16)); break;
            case 10:
                c->SetAlphaBlend(pick(2));
                c->SetBlendFactors(1 + pick(11), 1 + pick(11));
                break;
            case 11: c->SetFillMode(2 + pick(2)); break;
            case 12:
                c->SetDepthBias(bits(0.001f * static_cast<float>(pick(5))));
                c->SetSlopeScaleDepthBias(bits(static_cast<float>(pick(3))));
                break;
            case 13:
                c->SetClipPlaneEnabled(pick(6), pick(2));
                c->SetPointSize(1.0f + static_cast<float>(pick(4)));
                break;
            }
            // In odd rounds a second level is pushed halfway. Its PopState may undo only the inner
            // cull mode, and the outer save must stay intact for the PopState after the loop.
            if (round % 2 == 1 && k == 5) {
                c->PushState(); // nested
                c->SetCullMode(pick(3));
                c->PopState();
            }
        }
        c->PopState();
        EXPECT_EQ(GLStates(c->F), before);
        EXPECT_TRUE(c->State == state);
    }
    EXPECT_TRUE(c->StateStack.empty());
    c->PopState(); // an empty stack is left alone
}

TEST_F(GLPixels, MultisampledBackBufferIsResolvedForReading) {
    TGLContext* m = Make(32, 32, true);
    // The driver may offer no multisampling, and then there is nothing to resolve.
    if (m->Samples == 0) GTEST_SKIP() << "no multisampling";
    m->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
    m->SetOrthoOffCenter(-2, 2, -2, 2, 1, 10);
    m->BeginScene();
    m->Clear(7, Black, 1.0, 0);
    m->SetCullMode(2);
    m->DrawDebugCube();
    m->EndScene(false);
    EXPECT_TRUE(m->Present());
    TBitmap b;
    // GL cannot read pixels straight from a multisampled buffer, so ReadBuffer must first resolve
    // it into a plain one. At 8 pixels a unit the cube covers 8 to 23, which puts (16, 16) inside
    // and (1, 1) outside.
    m->ReadBuffer(0, b);
    EXPECT_EQ(b.At(16, 16), Blue);
    EXPECT_EQ(b.At(1, 1), Black);
}

} // namespace
