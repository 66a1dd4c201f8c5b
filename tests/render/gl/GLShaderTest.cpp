// GLSL programs compiled from shader sources: macros, the automatic uniforms of the context, the
// context's own parameters, and the clip-plane prologue of every vertex part.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/gl/GLResources.h"

#include "foundation/VirtualFS.h"

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

// Pixels read back as 0xAARRGGBB, so this is opaque black, the colour each clear leaves where
// nothing is drawn.
constexpr std::uint32_t Black = 0xFF000000;

// The line of three dashes parts the vertex source from the fragment source. KERNEL is defined
// nowhere in the text; it has to arrive through the macro string given to GetShader.
const char* tintSource = R"(#version 330 core
layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
}
---
#version 330 core
uniform vec4 g_Tint;
uniform float g_Unused;
out vec4 colour;
void main() {
#if KERNEL == 3
    colour = g_Tint;
#else
    colour = vec4(1.0, 1.0, 1.0, 1.0);
#endif
}
)";

class GLShaders : public GLTest {
protected:
    TGLContext* c = nullptr;
    void SetUp() override {
        GLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before a context is made.
        if (IsSkipped() || HasFatalFailure()) return;
        TVirtualDirectory* dir = nullptr;
        auto* subs = ResourcesDirectory()->GetSubdirectories();
        if (!subs->FindDirectory("SHADERS", dir)) dir = subs->AddDirectory<TResourcesDirectory>("SHADERS");
        // Added only when absent, because the directory may still hold the file from an earlier
        // test. It is stored as TINT, while the tests ask for Tint.sh.
        if (TVirtualFile* old = nullptr; !dir->FindFile("TINT", old)) {
            std::string text = tintSource;
            dir->AddFile<TMemoryFile>("TINT")->GetStream()->Assign(
                std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        c = Make(64, 48);
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        // 4 x 3 units over 64 x 48 pixels is 16 pixels per unit, with the origin at pixel (32,
        // 24). Row 14 is then y = 1.5 - 14.5 / 16, about 0.59, and row 34 about -0.66.
        c->SetOrthoOffCenter(-2, 2, -1.5, 1.5, 1, 10);
        c->SetCullMode(2);
        c->BeginScene();
        c->Clear(7, Black, 1.0, 0);
    }
    // Reads the whole buffer back on each call; y counts down from the top row.
    std::uint32_t Pixel(int x, int y) {
        TBitmap b;
        c->ReadBuffer(0, b);
        return b.At(x, y);
    }
};

TEST_F(GLShaders, AProgramGetsTheContextsUniformsAndParameters) {
    auto* tint =
        static_cast<TVec4UniformVariable*>(c->Parameters->GetVariable<TVec4UniformVariable>("g_Tint"));
    tint->SetVec4({1, 0.5f, 0, 1});
    TShader* s = ShaderResources->GetShader("Tint.sh", "KERNEL=3;");
    c->SetShader(s);
    ASSERT_TRUE(s->Bound) << (gltest::Logged().empty() ? "" : gltest::Logged()[0]);
    auto* hl = static_cast<THLShader*>(s);
    ASSERT_NE(hl->Parameters, nullptr);
    // The automatic matrix and the context's tint; not the unused float (compiled away) nor g_ClipPlanes.
    std::vector<std::string> names;
    // The comparison below is of an ordered list, so it fixes the order of the parameters as well
    // as which ones survive linking.
    for (int i = 0; i < hl->Parameters->Count; ++i)
        names.push_back(hl->Parameters->Variable(i)->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"g_WorldViewProjMatrix", "g_Tint"}));
    c->DrawDebugCube();
    // The tint (1, 0.5, 0, 1) in bytes: half of 255 is 127.5, expected as 0x80.
    EXPECT_EQ(Pixel(32, 24), 0xFFFF8000u);
    EXPECT_EQ(Pixel(2, 2), Black);
    // Macros choose the code: another kernel is another program.
    TShader* other = ShaderResources->GetShader("Tint.sh", "KERNEL=5;");
    EXPECT_NE(other, s);
    c->SetShader(other);
    // Wipes the first cube, so the white read next can only come from the second program.
    c->Clear(7, Black, 1.0, 0);
    c->DrawDebugCube();
    EXPECT_EQ(Pixel(32, 24), 0xFFFFFFFFu);
    c->SetShader(nullptr);
    EXPECT_FALSE(other->Bound);
    EXPECT_TRUE(gltest::Logged().empty());
}

TEST_F(GLShaders, TheClipPrologueClipsEveryProgram) {
    // KERNEL=5 takes the #else branch, which is plain white and needs no tint. The source has no
    // clipping code of its own, so whatever is cut is cut by the prologue.
    TShader* s = ShaderResources->GetShader("Tint.sh", "KERNEL=5;");
    c->SetClipPlane(0, {0, 1, 0, 0}); // keeps y >= 0
    c->SetClipPlaneEnabled(0, true);
    c->SetShader(s);
    c->DrawDebugCube();
    EXPECT_EQ(Pixel(32, 14), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(32, 34), Black);
    c->SetShader(nullptr);
}

// A mirror's depth-only mark binds the position-only shader and then the one it was told was
// current: a shader whose program was unbound, or replaced, behind the context's back is no
// longer answered, so that nothing binds it again over what follows.
TEST_F(GLShaders, TheDepthOnlyShaderAnswersTheCurrentShaderOnlyWhileItIsBound) {
    TShader* s = ShaderResources->GetShader("Tint.sh", "KERNEL=3;");
    TShader* other = ShaderResources->GetShader("Tint.sh", "KERNEL=5;");
    enum TAfter { stillBound, unboundDirectly, otherBoundDirectly };
    const struct {
        const char* name;
        TAfter after;
        bool answered;
    } cases[] = {{"still bound", stillBound, true},
                 {"unbound behind the context's back", unboundDirectly, false},
                 {"another program bound over it", otherBoundDirectly, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->SetShader(s);
        ASSERT_TRUE(s->Bound);
        // Unbinding through the shader itself bypasses SetShader, which is how the context's
        // record goes stale.
        if (k.after == unboundDirectly) s->Unbind(c);
        if (k.after == otherBoundDirectly) {
            ASSERT_TRUE(other->Bind(c));
        }
        TShader* previous = c->UseDepthOnlyShader();
        EXPECT_EQ(previous, k.answered ? s : nullptr);
        // GetShader agrees with the returned value, so the depth-only shader is not reported as
        // the current one.
        EXPECT_EQ(c->GetShader(), previous);
        // The depth-only shader was not set through SetShader, so it is unbound directly;
        // otherwise it could stay bound into the next case.
        if (TShader* depthOnly = ShaderResources->GetShader("VSOnly.SH", "")) depthOnly->Unbind(c);
        other->Unbind(c);
        c->SetShader(nullptr);
    }
}

TEST_F(GLShaders, AMissingOrBrokenSourceFailsOnceAndDrawingGoesOn) {
    // GetShader still returns an object for a missing source; the failure shows only when
    // SetShader tries to bind it.
    TShader* missing = ShaderResources->GetShader("Missing.sh", "");
    c->SetShader(missing);
    EXPECT_FALSE(missing->Bound);
    EXPECT_TRUE(missing->CreateFailed);
    // Fatal on mismatch, because the checks below index the first box.
    ASSERT_EQ(gltest::Boxes().size(), 1u);
    EXPECT_EQ(gltest::Boxes()[0].Text, "Shader source not found");
    EXPECT_EQ(gltest::Boxes()[0].Caption, "Error compiling shader Missing.sh");
    EXPECT_EQ(gltest::Boxes()[0].Flags, 0x10u);
    c->SetShader(missing); // tried once only
    EXPECT_EQ(gltest::Boxes().size(), 1u);
    c->DrawDebugCube(); // through the fixed-function program
    EXPECT_EQ(Pixel(32, 24), 0xFF0000FFu);
    EXPECT_TRUE(c->CheckGL("after a failed shader"));
}

// PrepareSource is static and works on text alone, so this test needs no fixture or context.
TEST(GLShaderSource, MacrosAndThePrologue) {
    std::string vs = TGLShader::PrepareSource("#version 330 core\nvoid main() { gl_Position = vec4(0); }",
                                              "A=1;B=x y;", true);
    // Searching backwards from position 0 makes this a starts-with check. GLSL wants #version
    // ahead of everything but comments and blanks, so the defines come after it; a macro value may
    // contain a space.
    EXPECT_EQ(vs.rfind("#version 330 core\n#define SHADER_MODEL 3\n#define A 1\n#define B x y\n", 0), 0u);
    // The source's own main is renamed, leaving the name free for a main that can set the clip
    // distances from the finished gl_Position.
    EXPECT_NE(vs.find("#define main valtiroUserMain"), std::string::npos);
    EXPECT_NE(vs.find("gl_ClipDistance[i] = dot(gl_Position, g_ClipPlanes[i])"), std::string::npos);
    // This source has no #version, so one is supplied. With #line directly after SHADER_MODEL,
    // there is no room for a define from the key containing a space.
    std::string ps = TGLShader::PrepareSource("void main() {}", "bad key=1;", false);
    EXPECT_EQ(ps.rfind("#version 330 core\n#define SHADER_MODEL 3\n#line 1\n", 0),
              0u); // no define from a bad key
    EXPECT_NE(TGLShader::PrepareSource("void main() {}", "", true, true)
                  .find("gl_Position.z = 2.0 * gl_Position.z"),
              std::string::npos);
}

} // namespace
