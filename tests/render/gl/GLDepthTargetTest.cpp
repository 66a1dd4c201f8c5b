// Depth-format render-target textures (D32, D24S8) drawn into as the depth attachment: the depth of
// two overlapping quads read back, and the back buffer's own depth back after the target goes.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"
#include "render/gl/GLResources.h"

#include <QOpenGLFunctions_3_3_Core>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLMeshTest;
using gltest::GLTest;

class GLDepthTarget : public gltest::GLQuadsTest, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    // The depth of the texture's pixel (x, GL row y) read straight from GL.
    float DepthAt(GLuint texture, std::uint8_t format, int x, int y) {
        GLuint fbo = 0;
        c->F->glGenFramebuffers(1, &fbo);
        c->F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        c->F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER,
                                     format == fmtD32 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                     GL_TEXTURE_2D, texture, 0);
        c->F->glReadBuffer(GL_NONE);
        float depth = -1.0f;
        c->F->glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        c->F->glDeleteFramebuffers(1, &fbo);
        c->BindTarget();
        return depth;
    }
};

TEST_P(GLDepthTarget, TwoQuadsAtDifferentDepthsLeaveTheNearerDepth) {
    const std::uint8_t format = GetParam();
    auto* rt = TextureResources->CreateRenderTarget("Depth", 64, 48, format, false);
    c->SetRenderTargetTexture(0, rt);
    ASSERT_TRUE(rt->Created);
    const GLuint name = TextureName(rt);
    c->Clear(2, 0, 1.0, 0);
    ASSERT_TRUE(Quad(-0.5f, 0, 0)->Draw(pass)); // pixels 8..39, depth 4/9
    ASSERT_TRUE(Quad(0.5f, 0, 1)->Draw(pass));  // pixels 24..55, depth 3/9, nearer
    EXPECT_TRUE(c->CheckGL("drawing into a depth texture"));
    for (const std::string& line : gltest::Logged())
        EXPECT_EQ(line.find("glCheckFramebufferStatus"), std::string::npos) << line;
    const float tolerance = 1e-4f;
    EXPECT_NEAR(DepthAt(name, format, 12, 24), 4.0f / 9.0f, tolerance);
    EXPECT_NEAR(DepthAt(name, format, 32, 24), 3.0f / 9.0f, tolerance); // the overlap: nearer one
    EXPECT_NEAR(DepthAt(name, format, 50, 24), 3.0f / 9.0f, tolerance);
    EXPECT_NEAR(DepthAt(name, format, 60, 24), 1.0f, tolerance); // cleared
    EXPECT_NEAR(DepthAt(name, format, 32, 44), 1.0f, tolerance);
    // The texture's own read-back gives the same picture.
    TBitmap b;
    c->ReadTextureToBitmap(rt, b);
    ASSERT_EQ(b.Width, 64);
    const auto level = [&](int x) {
        const std::uint32_t v = b.At(x, 24);
        return format == fmtD32 ? (v & 0xFF) / 255.0 : v / 16777215.0;
    };
    EXPECT_NEAR(level(12), 4.0 / 9.0, 0.01);
    EXPECT_NEAR(level(32), 3.0 / 9.0, 0.01);
    EXPECT_NEAR(level(60), 1.0, 0.01);

    // A holder of the target sets the depth texture again; the back buffer brings its own depth back.
    TRenderTarget held;
    ASSERT_TRUE(c->GetRenderTarget(0, held));
    c->SetRenderTargetTexture(0, nullptr);
    EXPECT_NEAR(c->GetZValue(32, 24), 1.0, 1e-6); // nothing drawn into the back buffer's depth
    Quad(0, 0, 0)->Draw(pass);
    EXPECT_NEAR(c->GetZValue(32, 24), 4.0 / 9.0, 1e-4);
    c->SetRenderTargetSurface(0, held);
    c->Clear(2, 0, 1.0, 0);
    Quad(0, 0, -2)->Draw(pass); // 7 away: depth 6/9
    EXPECT_NEAR(DepthAt(name, format, 32, 24), 6.0f / 9.0f, tolerance);
    c->SetRenderTargetTexture(0, nullptr);
    EXPECT_NEAR(c->GetZValue(32, 24), 4.0 / 9.0, 1e-4);
    EXPECT_TRUE(c->CheckGL("after the depth texture"));
}

INSTANTIATE_TEST_SUITE_P(Formats, GLDepthTarget, ::testing::Values(fmtD32, fmtD24S8),
                         [](const ::testing::TestParamInfo<std::uint8_t>& info) {
                             return info.param == fmtD32 ? std::string("D32") : std::string("D24S8");
                         });

} // namespace
