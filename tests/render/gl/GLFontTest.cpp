// Fonts drawn by QPainter on the GL target and measured in millimetres; the back end's classes in
// the class registry.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/gl/GLResources.h"

#include "foundation/ClassRegistry.h"

#include <functional>
#include <string>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

constexpr std::uint32_t Black = 0xFF000000;

class GLFonts : public GLTest {
protected:
    TGLContext* c = nullptr;
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(96, 48);
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        c->SetOrthoOffCenter(-2, 2, -1, 1, 1, 10); // 24 pixels per unit, the origin at (48, 24)
        c->BeginScene();
        c->Clear(7, Black, 1.0, 0);
    }
    // Pixels brighter than the background in a rectangle.
    int Lit(int x0, int y0, int x1, int y1) {
        TBitmap b;
        c->ReadBuffer(0, b);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (b.At(x, y) & 0xFF) > 0x40;
        return n;
    }
};

TEST_F(GLFonts, MeasuredInMillimetres) {
    T2DFont* font = FontResources->GetFont("DejaVu Sans", 20, 0);
    EXPECT_EQ(FontResources->GetFont("DejaVu Sans", 20, 0), font);
    EXPECT_NE(FontResources->GetFont("DejaVu Sans", 20, 1), font);
    TVec3d size{1, 1, 1};
    font->MeasureText("", 0, 100, size);
    EXPECT_EQ(size.x, 0.0);
    font->MeasureText("Hello", 0x20, 100, size);
    const double dpi = ScreenDpiX > 0 ? ScreenDpiX : 96;
    // Five glyphs of a 20-pixel font: some 40 to 80 pixels wide, a line high.
    EXPECT_GT(size.x, 40 / dpi * 25.4);
    EXPECT_LT(size.x, 80 / dpi * 25.4);
    EXPECT_GT(size.y, 18 / dpi * 25.4);
    TVec3d bold;
    FontResources->GetFont("DejaVu Sans", 20, 1)->MeasureText("Hello", 0x20, 100, bold);
    EXPECT_GT(bold.x, size.x);
    // Word breaks within the width make more lines.
    TVec3d wrapped;
    font->MeasureText("Hello Hello Hello", 0x10, 60 / dpi * 25.4, wrapped);
    EXPECT_GT(wrapped.y, 2 * size.y);
}

TEST_F(GLFonts, DrawnAtTheScreenPixelOfAPoint) {
    T2DFont* font = FontResources->GetFont("DejaVu Sans", 16, 0);
    font->DrawAt(c, "HH", {0, 0, 0}, 0, 0xFFFFFFFF);
    EXPECT_GT(Lit(48, 24, 96, 48), 20); // right of and below the point
    EXPECT_EQ(Lit(0, 0, 46, 22), 0);
    EXPECT_TRUE(c->CheckGL("after the text"));
    // The state is the context's again: a cleared frame stays clear, lines still draw.
    c->Clear(7, Black, 1.0, 0);
    const TVec3s points[] = {{-2, -0.5f, 0}, {2, -0.5f, 0}};
    c->DrawLines(points, 2, 0xFFFFFFFF, 2, 1);
    EXPECT_GT(Lit(0, 34, 96, 38), 96);
    EXPECT_EQ(Lit(0, 0, 96, 30), 0);
    // A text in a box of scene units.
    c->Clear(7, Black, 1.0, 0);
    font->DrawInRect(c, "HH", {{-2, 0, 0}, {-1, 1, 0}}, 0, 0xFFFFFFFF);
    EXPECT_GT(Lit(0, 0, 24, 24), 10);
    EXPECT_EQ(Lit(30, 0, 96, 48), 0);
}

// A text drawn again comes from the picture painted the first time, pixel for pixel; a changed
// text, turn or colour is painted anew, and so is a kept one whose texture the device lost or the
// list freed.
TEST_F(GLFonts, ATextDrawnAgainLooksAsWhenItWasFirstPainted) {
    auto* font = dynamic_cast<TGL2DFont*>(FontResources->GetFont("DejaVu Sans", 16, 0));
    ASSERT_NE(font, nullptr);
    const auto frame = [&](const std::function<void()>& draw) {
        c->Clear(7, Black, 1.0, 0);
        draw();
        TBitmap b;
        c->ReadBuffer(0, b);
        return b.Pixels;
    };
    const auto text = [&](const char* t, std::uint32_t colour = 0xFFFFFFFF) {
        return [=, this] { font->DrawAt(c, t, {0, 0, 0}, 0, colour); };
    };
    const auto turned = [&](double dx, double dy) {
        return [=, this] { font->DrawRotatedText(c, "4.00", {48, 24, 0}, {dx, dy, 0}, 0, 0, 0xFFFFFFFF); };
    };
    const int before = font->KeptTexts();
    const auto hh = frame(text("HH"));
    const auto across = frame(turned(1, 0)), down = frame(turned(0, 1));
    EXPECT_EQ(font->KeptTexts(), before + 3);
    EXPECT_NE(across, down);
    EXPECT_EQ(frame(text("HH")), hh);
    EXPECT_EQ(frame(turned(1, 0)), across);
    EXPECT_EQ(frame(turned(0, 1)), down);
    EXPECT_EQ(font->KeptTexts(), before + 3);
    const auto ii = frame(text("II")), red = frame(text("HH", 0xFFFF0000));
    EXPECT_NE(ii, hh);
    EXPECT_NE(red, hh);
    // The device lost: the textures are made again, empty, and the pictures painted again.
    TextureResources->ReleaseDeviceObjects();
    EXPECT_EQ(frame(text("HH")), hh);
    EXPECT_EQ(frame(turned(0, 1)), down);
    // The list freed the textures.
    for (int i = TextureResources->Count - 1; i >= 0; --i)
        if (TextureResources->GetResource(i)->Name.rfind("FontText:", 0) == 0)
            FreeObject(TextureResources->GetResource(i));
    EXPECT_EQ(frame(text("II")), ii);
    EXPECT_EQ(frame(text("HH")), hh);
    EXPECT_TRUE(c->CheckGL("after the texts"));
}

// Only so many painted texts are kept: the least recently drawn go, and a text that went is
// painted again as it was.
TEST_F(GLFonts, TheLeastRecentlyDrawnTextsAreLetGo) {
    auto* font = dynamic_cast<TGL2DFont*>(FontResources->GetFont("DejaVu Sans", 8, 0));
    ASSERT_NE(font, nullptr);
    c->Clear(7, Black, 1.0, 0);
    font->DrawAt(c, "0", {0, 0, 0}, 0, 0xFFFFFFFF);
    TBitmap first;
    c->ReadBuffer(0, first);
    int textures = 0;
    for (int i = 1; i <= 2100; ++i)
        font->DrawAt(c, std::to_string(i), {0, 0, 0}, 0, 0xFFFFFFFF);
    EXPECT_EQ(font->KeptTexts(), 2048);
    for (int i = 0; i < TextureResources->Count; ++i)
        textures += TextureResources->GetResource(i)->Name.rfind("FontText:", 0) == 0;
    EXPECT_EQ(textures, 2048);
    c->Clear(7, Black, 1.0, 0);
    font->DrawAt(c, "0", {0, 0, 0}, 0, 0xFFFFFFFF);
    TBitmap again;
    c->ReadBuffer(0, again);
    EXPECT_EQ(again.Pixels, first.Pixels);
}

TEST(GLClasses, RegisteredByNameWithTheGlobalVariables) {
    InstallGLBackEnd();
    for (const char* name :
         {"TGLTexturesList", "TGLShadersList", "TGLBuffersList", "TGLFontsList", "TGLShaderGlobalVariables",
          "TGL2DTexture", "TGLShader", "TGLVertexBuffer", "TGL2DFont"})
        EXPECT_NO_THROW(FindBaseClass(name)) << name;
    TBaseObject* globals = FindBaseClass("TGLShaderGlobalVariables").Create(nullptr);
    auto* p = dynamic_cast<TShaderParameters*>(globals);
    ASSERT_NE(p, nullptr);
    auto* wvp = dynamic_cast<TMat4UniformVariable*>(p->FindVariable("mWorldViewProj"));
    auto* normal = dynamic_cast<TMat3UniformVariable*>(p->FindVariable("mNormalMatrix"));
    ASSERT_NE(wvp, nullptr);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(wvp->Value[0].x, 1.0f);
    EXPECT_EQ(wvp->Value[3].w, 1.0f);
    EXPECT_EQ(wvp->Value[3].x, 0.0f);
    EXPECT_EQ(normal->Value[1].y, 1.0f);
    EXPECT_EQ(normal->Value[0].y, 0.0f);
    FreeObject(globals);
}

} // namespace
