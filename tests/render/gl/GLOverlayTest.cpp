// The overlay 2D renderer on llvmpipe: what it queues for segments, dimension lines and texts
// (projected at once, nothing for a point that does not project or while suspended); the queue
// drawn over the frame when the scene ends: polygons blended by their alpha, segments of their
// width, texts turned along their direction and never upside down; in a pick pass only a line of a
// pick colour; and the context's state and matrices as they were.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/GL2DRender.h"
#include "render/gl/GLResources.h"

#include "foundation/UIText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

constexpr std::uint32_t Red = 0xFFFF0000, Black = 0xFF000000, White = 0xFFFFFFFF;

bool IsBlue(std::uint32_t p) {
    return (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && ((p >> 16) & 0xFF) < 0x40;
}

// A target looked at orthographically from z = 5 with its origin at the middle, x to the right and
// y up, an overlay renderer on it and the scene begun on a cleared frame.
class OverlayOnGL : public GLTest {
protected:
    TGLContext* c = nullptr;
    std::unique_ptr<TGL2DRender> overlay;

    // width x height pixels showing 2 halfWidth x 2 halfHeight scene units.
    void Start(int width, int height, double halfWidth, double halfHeight, std::uint32_t clear) {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(width, height);
        c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        c->SetOrthoOffCenter(-halfWidth, halfWidth, -halfHeight, halfHeight, 1, 10);
        overlay = std::make_unique<TGL2DRender>(c);
        c->BeginScene();
        c->Clear(7, clear, 1.0, 0);
        overlay->BeginDraw();
    }
    void TearDown() override {
        overlay.reset();
        SetLanguageIndex(0);
        GLTest::TearDown();
    }
};

// 200 x 100 pixels, 20 a unit: the origin at pixel (100, 50).
class GLOverlay : public OverlayOnGL {
protected:
    void SetUp() override { Start(200, 100, 5, 2.5, Black); }
    // The segments queued, as (x0, y0, x1, y1).
    std::vector<std::array<float, 4>> Queued() const {
        std::vector<std::array<float, 4>> out;
        for (const TLineSegment& s : overlay->Tasks.Segments.Items)
            out.push_back({s.X0, s.Y0, s.X1, s.Y1});
        return out;
    }
    int BlueIn(const TBitmap& b, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += IsBlue(b.At(x, y));
        return n;
    }
};

// 160 x 120 pixels, one unit a pixel: the origin at pixel (80, 60), on a red frame.
class GLOverlayDraw : public OverlayOnGL {
protected:
    void SetUp() override { Start(160, 120, 80, 60, Red); }
    TBitmap Frame() {
        overlay->EndDraw();
        EXPECT_TRUE(c->CheckGL("after the overlay"));
        TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    static int Channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 255); }
};

TEST_F(GLOverlay, SegmentsAreProjectedAtOnceAndNothingQueuesForAPointBehindTheEyeOrWhileSuspended) {
    overlay->DrawSegment({-1, 0, 0}, {1, 1, 0}, 0xFFFF0000, 3, 2, 1);
    ASSERT_EQ(overlay->Tasks.Segments.Items.size(), 1u);
    EXPECT_EQ(Queued()[0], (std::array<float, 4>{80, 50, 120, 30}));
    EXPECT_EQ(overlay->Tasks.Segments.Items[0].Width, 3.0f);
    EXPECT_EQ(overlay->Tasks.Segments.Items[0].StartCap, 2);
    overlay->DrawSegment({0, 0, 0}, {0, 0, 8}, 0xFFFF0000, 1, 0, 0); // behind the eye
    overlay->DrawSegments({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 9}, {3, 0, 0}}, 0xFFFF0000, 1, 0, 0, 0, 2);
    EXPECT_EQ(overlay->Tasks.Segments.Items.size(), 2u)
        << "one pair of the list projects; the odd point is left";
    overlay->Suspended = 1;
    overlay->DrawSegment({-1, 0, 0}, {1, 0, 0}, 0xFFFF0000, 1, 0, 0);
    overlay->DrawHorizontalDimension({-1, 1, 0}, {1, 1, 0}, 20, nullptr, 0, 0);
    overlay->DrawTextAt("A", {0, 0, 0}, 0, 0, "Arial", 15, 0, 0xFF0000FF);
    EXPECT_EQ(overlay->Tasks.Segments.Items.size(), 2u);
    EXPECT_TRUE(overlay->Tasks.Texts.Items.empty());
    overlay->Suspended = 0;
    overlay->BeginDraw();
    EXPECT_TRUE(overlay->Tasks.Segments.Items.empty());
}

// The three kinds: the extension lines, the dimension line and the text's anchor and direction.
TEST_F(GLOverlay, DimensionLinesStandBesideTheMeasuredSideWithTheirExtensionLinesAndText) {
    SetLanguageIndex(1);
    struct TCase {
        const char* kind;
        TVec3d p1, p2;
        double offset, step;
        int counts;
        std::vector<std::array<float, 4>> segments; // the two extension lines, then the dimension line
        std::array<float, 2> anchor;
        TVec3d direction;
        const char* text;
    };
    const TCase cases[] = {
        // Along x, 20 pixels above the side (y up is the screen's up).
        {"horizontal",
         {-1, 1, 0},
         {1, 1, 0},
         20,
         0,
         0,
         {{80, 30, 80, 0}, {120, 30, 120, 0}, {80, 10, 120, 10}},
         {100, 10},
         {1, 0, 0},
         "2000.00 mm"},
        // The points stepped half a unit up first (a count of 1 each): the extension lines start there.
        {"horizontal",
         {-1, 1, 0},
         {1, 1, 0},
         20,
         0.5,
         0x101,
         {{80, 20, 80, -10}, {120, 20, 120, -10}, {80, 0, 120, 0}},
         {100, 0},
         {1, 0, 0},
         "2000.00 mm"},
        // Along y, 20 pixels left of the side: the text reads upwards.
        {"vertical",
         {-1, -1, 0},
         {-1, 1, 0},
         -20,
         0,
         0,
         {{80, 70, 50, 70}, {80, 30, 50, 30}, {60, 70, 60, 30}},
         {60, 50},
         {0, -1, 0},
         "2000.00 mm"},
        // Points at different levels: the line goes beyond the outer one; only the second steps.
        {"vertical",
         {0, 0, 0},
         {1, 2.5, 0},
         20,
         -0.25,
         0x100,
         {{100, 50, 145, 50}, {115, 0, 145, 0}, {135, 50, 135, 0}},
         {135, 25},
         {0, 1, 0},
         "2500.00 mm"},
        // Aligned without an offset: the dimension line only, from A to B.
        {"aligned",
         {0, 0, 0},
         {1, 1, 0},
         0,
         0,
         0,
         {{100, 50, 120, 30}},
         {110, 40},
         {0.7071, -0.7071, 0},
         "1414.21 mm"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::string(k.kind) + " " + k.text);
        overlay->BeginDraw();
        const std::string kind = k.kind;
        if (kind == "vertical")
            overlay->DrawVerticalDimension(k.p1, k.p2, k.offset, nullptr, k.step, k.counts);
        else if (kind == "horizontal")
            overlay->DrawHorizontalDimension(k.p1, k.p2, k.offset, nullptr, k.step, k.counts);
        else
            overlay->DrawAlignedDimension(k.p1, k.p2, k.offset, nullptr, k.step, k.counts);
        EXPECT_EQ(Queued(), k.segments);
        for (const TLineSegment& s : overlay->Tasks.Segments.Items)
            EXPECT_EQ(s.Colour, TGL2DRender::DimensionColour);
        ASSERT_EQ(overlay->Tasks.Texts.Items.size(), 1u);
        const TTextLine& t = overlay->Tasks.Texts.Items[0];
        EXPECT_EQ(t.Text, k.text);
        EXPECT_NEAR(t.X, k.anchor[0], 0.5);
        EXPECT_NEAR(t.Y, k.anchor[1], 0.5);
        EXPECT_NEAR(t.Direction.x, k.direction.x, 1e-3);
        EXPECT_NEAR(t.Direction.y, k.direction.y, 1e-3);
        EXPECT_EQ(t.Horizontal, 0);
        EXPECT_EQ(t.Vertical, 1) << "standing on the line";
    }
    // A text given is shown as it stands.
    overlay->BeginDraw();
    const std::string width = "Width = 2000 mm";
    overlay->DrawHorizontalDimension({-1, 1, 0}, {1, 1, 0}, 20, &width, 0, 0);
    ASSERT_EQ(overlay->Tasks.Texts.Items.size(), 1u);
    EXPECT_EQ(overlay->Tasks.Texts.Items[0].Text, width);
    SetLanguageIndex(0);
    EXPECT_EQ(TGL2DRender::LengthText(2.5), "2500.00 мм");
}

TEST_F(GLOverlay, TheQueueIsPaintedOverTheFrameWhenItEndsButNeverIntoAPickPass) {
    const std::string text = "Width";
    overlay->DrawHorizontalDimension({-1, 1, 0}, {1, 1, 0}, 20, &text, 0, 0);
    TBitmap before;
    c->ReadBuffer(0, before);
    EXPECT_EQ(BlueIn(before, 0, 0, 200, 100), 0) << "nothing is drawn at once";
    // In a pick pass the queue stays off the pick picture.
    c->BeginPick();
    ASSERT_EQ(c->PickNesting, 1);
    c->Clear(7, Black, 1.0, 0);
    overlay->EndDraw();
    TBitmap pick;
    c->ReadRenderTarget(0, pick);
    c->EndPick();
    ASSERT_GT(pick.Width, 0);
    EXPECT_EQ(BlueIn(pick, 0, 0, pick.Width, pick.Height), 0);

    overlay->EndDraw();
    EXPECT_TRUE(c->CheckGL("after the overlay"));
    TBitmap after;
    c->ReadBuffer(0, after);
    // The dimension line along y = 10 from x = 80 to 120, the extension lines down to the side.
    EXPECT_GE(BlueIn(after, 80, 10, 121, 11), 38);
    EXPECT_GE(BlueIn(after, 80, 12, 81, 30), 16);
    EXPECT_GE(BlueIn(after, 120, 12, 121, 30), 16);
    // The text stands on the line, above it, around its middle.
    EXPECT_GT(BlueIn(after, 84, 0, 117, 9), 10);
    EXPECT_EQ(BlueIn(after, 0, 31, 200, 100), 0) << "nothing below the side";
    // The frame's state is back: a cleared frame stays clear, lines of the context still draw.
    c->Clear(7, Black, 1.0, 0);
    const TVec3s points[] = {{-5, -1, 0}, {5, -1, 0}};
    c->DrawLines(points, 2, 0xFFFFFFFF, 2, 1);
    TBitmap again;
    c->ReadBuffer(0, again);
    EXPECT_EQ(BlueIn(again, 0, 0, 200, 100), 0);
    EXPECT_EQ(again.At(100, 70) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GLOverlayDraw, APolygonOfAlpha80BlendsAndOneOfFFCovers) {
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

TEST_F(GLOverlayDraw, ASegmentIsAsWideAsAsked) {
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

TEST_F(GLOverlayDraw, EveryPointOfAFrameIsDrawnAtItsOwnSize) {
    // A 3 pixel point and an 8 pixel one in one frame, far apart, queued both ways round.
    for (const bool smallFirst : {true, false}) {
        SCOPED_TRACE(smallFirst ? "small first" : "large first");
        c->Clear(7, Red, 1.0, 0);
        overlay->BeginDraw();
        if (smallFirst) overlay->DrawPoint({-40, 0, 0}, White, 3);
        overlay->DrawPoint({40, 0, 0}, White, 8);
        if (!smallFirst) overlay->DrawPoint({-40, 0, 0}, White, 3);
        const TBitmap b = Frame();
        // The lit pixels round each point's place, as a count and a span of columns.
        auto lit = [&](int cx, int& span) {
            int n = 0, x0 = b.Width, x1 = -1;
            for (int y = 40; y < 80; ++y)
                for (int x = cx - 20; x < cx + 20; ++x)
                    if (b.At(x, y) == White) ++n, x0 = std::min(x0, x), x1 = std::max(x1, x);
            span = x1 - x0 + 1;
            return n;
        };
        int smallSpan = 0, largeSpan = 0;
        EXPECT_EQ(lit(40, smallSpan), 9);
        EXPECT_EQ(smallSpan, 3);
        EXPECT_EQ(lit(120, largeSpan), 64);
        EXPECT_EQ(largeSpan, 8);
    }
}

TEST_F(GLOverlayDraw, TextsTurnAlongTheirDirectionAndNeverReadUpsideDown) {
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

TEST_F(GLOverlayDraw, ALineQueuedWithAPickColourPicksItsObject) {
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

TEST_F(GLOverlayDraw, TheStateAndBothMatricesComeBack) {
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
