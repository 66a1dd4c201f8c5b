// The overlay 2D renderer drawing its queue on llvmpipe: polygons blended by their alpha, segments of
// their width, texts turned along their direction and never upside down, a line of a pick colour in
// the pick picture, and the context's state and matrices as they were.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/GL2DRender.h"
#include "render/gl/GLResources.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

constexpr std::uint32_t Red = 0xFFFF0000, Black = 0xFF000000, White = 0xFFFFFFFF;

class GLOverlay : public GLTest {
protected:
    TGLContext* c = nullptr;
    std::unique_ptr<TGL2DRender> overlay;

    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(160, 120);
        // One scene unit a pixel, the origin at pixel (80, 60), y up.
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        c->SetOrthoOffCenter(-80, 80, -60, 60, 1, 10);
        overlay = std::make_unique<TGL2DRender>(c);
        c->BeginScene();
        c->Clear(7, Red, 1.0, 0);
        overlay->BeginDraw();
    }
    void TearDown() override {
        overlay.reset();
        GLTest::TearDown();
    }
    TBitmap Frame() {
        overlay->EndDraw();
        EXPECT_TRUE(c->CheckGL("after the overlay"));
        TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    static int Channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 255); }
};

TEST_F(GLOverlay, APolygonOfAlpha80BlendsAndOneOfFFCovers) {
    overlay->FillPolygon({{-60, -20, 0}, {-20, -20, 0}, {-20, 20, 0}, {-60, 20, 0}}, 0xFF0000FFu);
    overlay->FillPolygon({{20, -20, 0}, {60, -20, 0}, {60, 20, 0}, {20, 20, 0}}, 0x800000FFu);
    const TBitmap b = Frame();
    EXPECT_EQ(b.At(40, 60), 0xFF0000FFu);
    const std::uint32_t blended = b.At(120, 60);
    EXPECT_NEAR(Channel(blended, 16), 127, 2) << std::hex << blended;
    EXPECT_EQ(Channel(blended, 8), 0);
    EXPECT_NEAR(Channel(blended, 0), 128, 2) << std::hex << blended;
    EXPECT_EQ(b.At(80, 60), Red); // between them the frame stays
    EXPECT_EQ(b.At(40, 90), Red);
}

TEST_F(GLOverlay, ASegmentIsAsWideAsAsked) {
    overlay->DrawSegment({-70, 30, 0}, {70, 30, 0}, White, 3, 0, 0);
    overlay->DrawSegment({-70, -30, 0}, {70, -30, 0}, White, 1, 0, 0);
    const TBitmap b = Frame();
    auto rows = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += b.At(x, y) == White;
        return n;
    };
    EXPECT_EQ(rows(80, 20, 40), 3);
    EXPECT_EQ(rows(80, 80, 100), 1);
    EXPECT_EQ(b.At(80, 30), White);
    EXPECT_EQ(b.At(80, 90), White);
    EXPECT_EQ(b.At(5, 30), Red); // the line ends where it was asked to
}

TEST_F(GLOverlay, TextsTurnAlongTheirDirectionAndNeverReadUpsideDown) {
    T2DFont* font = FontResources->GetFont("DejaVu Sans", 16, 0);
    // Left and top aligned at (80, 60): the text's x axis along the direction (turned round when it
    // points left), its y axis down the text; the lit pixels lie in the quadrant they span.
    struct TCase {
        double Dx, Dy;
        int X0, Y0, X1, Y1; // where the text lies
    };
    const TCase cases[] = {
        {1, 0, 80, 60, 160, 120}, {-1, 0, 80, 60, 160, 120}, {0, 1, 0, 60, 80, 120}, {0, -1, 80, 0, 160, 60}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Dx << ", " << k.Dy);
        c->Clear(7, Black, 1.0, 0);
        font->DrawRotatedText(c, "HHHH", {80.4, 59.6, 0}, {k.Dx, k.Dy, 0}, -1, -1, White);
        TBitmap b;
        c->ReadBuffer(0, b);
        int inside = 0, outside = 0;
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x) {
                if ((b.At(x, y) & 0xFF) <= 0x40) continue;
                (x >= k.X0 && x < k.X1 && y >= k.Y0 && y < k.Y1 ? inside : outside)++;
            }
        EXPECT_GT(inside, 40);
        EXPECT_EQ(outside, 0);
    }
    EXPECT_TRUE(c->CheckGL("after the texts"));
}

TEST_F(GLOverlay, ALineQueuedWithAPickColourPicksItsObject) {
    TBaseList pickable;
    c->BeginPick();
    c->ClearPickObjects();
    c->Clear(7, White, 1.0, 0);
    overlay->BeginDraw();
    const int index = c->RegisterPickObject(&pickable, false, nullptr);
    c->SetPickColor(index);
    overlay->DrawSegment({-70, 0, 0}, {70, 0, 0}, Red, 4, 0, 0);
    c->ResetPickColor();
    overlay->DrawSegment({0, -50, 0}, {0, 50, 0}, Red, 4, 0, 0); // no pick colour: not in the picture
    overlay->EndDraw();
    c->EndPick();
    TBaseList result;
    c->PickObjectsAt(30, 60, 0, &result);
    ASSERT_EQ(result.Count, 1);
    EXPECT_EQ(result.Items[0], &pickable);
    result.Clear();
    c->PickObjectsAt(80, 20, 1, &result);
    EXPECT_EQ(result.Count, 0);
}

TEST_F(GLOverlay, TheStateAndBothMatricesComeBack) {
    c->SetAlphaBlend(false);
    c->SetDepthTest(true);
    c->SetLighting(true);
    overlay->DrawSegment({-70, 0, 0}, {70, 0, 0}, White, 2, 0, 0);
    overlay->FillPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 0x80FFFFFFu);
    overlay->DrawTextAt("t", {0, 0, 0}, 0, 0, "DejaVu Sans", 12, 0, White);
    overlay->DrawPoint({-20, 20, 0}, White, 3);
    overlay->DrawTriangle({-10, 0, 0}, {-5, 0, 0}, {-5, 5, 0}, 0xFF00FF00u, 0, 0);
    const TGLState state = c->State;
    TMat4d view, projection;
    c->GetMatrixOfType(mtModelView, view);
    c->GetMatrixOfType(mtProjection, projection);
    const TBitmap b = Frame();
    EXPECT_TRUE(c->State == state);
    EXPECT_TRUE(c->StateStack.empty());
    TMat4d viewAfter, projectionAfter;
    c->GetMatrixOfType(mtModelView, viewAfter);
    c->GetMatrixOfType(mtProjection, projectionAfter);
    EXPECT_TRUE(Mat4dEquals(view, viewAfter));
    EXPECT_TRUE(Mat4dEquals(projection, projectionAfter));
    // The point and the triangle show where they were queued, in their colours.
    EXPECT_EQ(b.At(60, 40), White);
    EXPECT_EQ(b.At(74, 59), 0xFF00FF00u);
}

} // namespace
