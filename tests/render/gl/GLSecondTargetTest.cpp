// Drawing into two colour targets at once (a shader's second output goes to render target 1), the
// mip chain of a drawn target made again when drawing into it ends, and a texture target read back
// while the depth surface is the multisampled back buffer's.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/gl/GLResources.h"

#include "foundation/VirtualFS.h"

#include <QOpenGLFunctions_3_3_Core>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;

const char* twoOutputsSource = R"(#version 330 core
layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
}
---
#version 330 core
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 second;
void main() {
    colour = vec4(1.0, 0.0, 0.0, 1.0);
    second = vec4(0.75);
}
)";

class GLSecondTarget : public gltest::GLMeshTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GLMeshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TVirtualDirectory* dir = nullptr;
        auto* subs = ResourcesDirectory()->GetSubdirectories();
        if (!subs->FindDirectory("SHADERS", dir)) dir = subs->AddDirectory<TResourcesDirectory>("SHADERS");
        if (TVirtualFile* old = nullptr; !dir->FindFile("TWOOUTPUTS", old)) {
            std::string text = twoOutputsSource;
            dir->AddFile<TMemoryFile>("TWOOUTPUTS")
                ->GetStream()
                ->Assign(std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        c = Make(64, 48, GetParam());
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        c->SetOrthoOffCenter(-2, 2, -1.5, 1.5, 1, 10);
        c->SetCullMode(0);
        pass.Context = c;
        c->BeginScene();
        c->Clear(7, 0xFF000000, 1.0, 0);
    }
    // The texels of one mip level of a texture, straight from GL (rows from GL's first).
    std::vector<std::uint32_t> Level(TTexture* texture, int level, int width, int height) {
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        c->F->glActiveTexture(GL_TEXTURE15);
        c->F->glBindTexture(GL_TEXTURE_2D, TextureName(texture));
        c->F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        c->F->glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        c->F->glBindTexture(GL_TEXTURE_2D, 0);
        c->F->glActiveTexture(GL_TEXTURE0);
        return texels;
    }
};

TEST_P(GLSecondTarget, BothOutputsAreDrawnTheMipChainFollowsAndTheTargetsReadBack) {
    if (GetParam()) {
        ASSERT_GT(c->Samples, 0) << "a multisampled back buffer";
    }
    auto* colour = TextureResources->CreateRenderTarget("Colour", 64, 48, fmtA8R8G8B8, true);
    auto* second = TextureResources->CreateRenderTarget("Second", 64, 48, fmtR32F, false);
    TDepthStencilSurface* depth = SurfaceResources->CreateDepthStencil("Depth", 64, 48, 0);
    TRenderTarget screen, screenDepth;
    c->GetRenderTarget(0, screen);
    c->GetDepthStencil(screenDepth);

    c->SetRenderTargetTexture(0, colour);
    c->SetRenderTargetTexture(1, second);
    c->SetDepthStencil(depth);
    TRenderTarget held;
    c->GetRenderTarget(1, held);
    EXPECT_NE(held.Surface, nullptr) << "target 1 is kept";
    c->Clear(7, 0, 1.0, 0);
    TShader* s = ShaderResources->GetShader("TwoOutputs.sh", "");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Bind(c));
    render::TMeshData* quad = NewMesh();
    quad->MakeQuad(); // 2 x 2 at the origin: pixels 16..47 across, 8..39 down
    ASSERT_TRUE(quad->Draw(pass));
    s->Unbind(c);
    EXPECT_TRUE(c->CheckGL("drawing into two targets"));
    c->SetRenderTargetTexture(1, nullptr);
    c->SetRenderTargetSurface(0, screen);
    c->SetDepthStencilSurface(screenDepth);

    // Level 1 (32 x 24) was made from the drawn level 0: red in the middle, clear at the edge.
    const std::vector<std::uint32_t> half = Level(colour, 1, 32, 24);
    EXPECT_EQ(half[12 * 32 + 16], 0xFFFF0000u);
    EXPECT_EQ(half[1 * 32 + 1], 0u);

    // Read back as render target 0 with the back buffer's depth surface still set.
    TBitmap b;
    c->SetRenderTargetTexture(0, second);
    c->ReadRenderTarget(0, b);
    ASSERT_EQ(b.Width, 64);
    ASSERT_EQ(b.Height, 48);
    EXPECT_EQ(b.At(32, 24) & 0xFFu, 191u) << std::hex << b.At(32, 24);
    EXPECT_EQ(b.At(2, 2) & 0xFFu, 0u) << std::hex << b.At(2, 2);
    c->SetRenderTargetTexture(0, colour);
    c->ReadRenderTarget(0, b);
    EXPECT_EQ(b.At(32, 24), 0xFFFF0000u) << std::hex << b.At(32, 24);
    EXPECT_EQ(b.At(2, 2), 0u) << std::hex << b.At(2, 2);
    c->SetRenderTargetSurface(0, screen);
    EXPECT_TRUE(c->CheckGL("reading the targets back"));
    // Targets changed one at a time pass through mismatched pairs; none of them is drawn with.
    for (const std::string& line : gltest::Logged())
        EXPECT_EQ(line.find("glCheckFramebufferStatus"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Samples, GLSecondTarget, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Multisampled" : "SingleSampled");
                         });

} // namespace
