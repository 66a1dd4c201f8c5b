// The overlay 2D renderer on the recording back end: what its calls queue (projected to whole
// pixels, nothing for a point that does not project, nothing while suppressed), the dimension
// kinds, and what EndDraw asks of the context (one DrawLines per run of a width, the texts through
// their fonts, the state and both matrices as they were).
#include "FakeRender.h"
#include "MeshBufferFake.h"

#include "render/GL2DRender.h"
#include "render/RenderContext.h"

#include "foundation/Exceptions.h"
#include "foundation/UIText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace render;
using namespace render::fake;
using namespace foundation;

class Overlay : public ::testing::Test {
protected:
    TFakeRenderSetup setup;
    TFakeContext& c = *setup.Context;
    TFakeMeshBuffers buffers;
    TGL2DRender overlay{setup.Context};

    void SetUp() override {
        // The eye at z = 5 looking down -z at the origin, y up.
        const TMat4d view = MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
        c.SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c.SetMatrixOfType(mtModelView, c.ViewMatrix);
        c.SetPerspectiveFov(1.0, 640.0 / 480.0, 0.1, 100);
        overlay.BeginDraw();
    }
    TVec3d Screen(const TVec3d& p) {
        TVec3d s;
        EXPECT_TRUE(c.WorldToScreen(p, s));
        return s;
    }
    std::vector<TLineSegment>& Segments() { return overlay.Tasks.Segments.Items; }
    static void ExpectSegment(const TLineSegment& s, double x0, double y0, double x1, double y1) {
        EXPECT_EQ(s.X0, std::nearbyint(x0));
        EXPECT_EQ(s.Y0, std::nearbyint(y0));
        EXPECT_EQ(s.X1, std::nearbyint(x1));
        EXPECT_EQ(s.Y1, std::nearbyint(y1));
    }
    std::vector<std::string> Logged(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const std::string& l : FakeLog())
            if (l.rfind(prefix, 0) == 0) lines.push_back(l);
        return lines;
    }
};

TEST_F(Overlay, ASegmentWithAnEndBehindTheEyeIsNotQueued) {
    overlay.DrawSegment({0, 0, 0}, {0, 0, 10}, 0xFFFF0000u, 2, 0, 0);
    EXPECT_TRUE(Segments().empty());
    overlay.DrawSegments({{0, 0, 0}, {0, 0, 10}, {0.1, 0.2, 0}, {1, -0.5, 0}}, 0xFFFF0000u, 2, 0, 0, 0, 2);
    ASSERT_EQ(Segments().size(), 1u);
    const TVec3d a = Screen({0.1, 0.2, 0}), b = Screen({1, -0.5, 0});
    ExpectSegment(Segments()[0], a.x, a.y, b.x, b.y);
    EXPECT_EQ(Segments()[0].Colour, 0xFFFF0000u);
    EXPECT_EQ(Segments()[0].Width, 2.0f);
    // A polygon leaves out the point that does not project; a triangle with one is not queued.
    overlay.FillPolygon({{0, 0, 0}, {1, 0, 0}, {0, 0, 10}, {0, 1, 0}}, 0xFF00FF00u);
    ASSERT_EQ(overlay.Tasks.Polygons.Items.size(), 1u);
    EXPECT_EQ(overlay.Tasks.Polygons.Items[0].Points.size(), 6u);
    overlay.DrawTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, 10}, 0xFF00FF00u, 0, 0);
    EXPECT_EQ(overlay.Tasks.Triangles.Mesh, nullptr);
}

TEST_F(Overlay, AChangeOfWidthRestartsTheLine) {
    struct TCase {
        std::vector<float> Widths;
        std::vector<float> Drawn;    // the widths of the DrawLines calls
        std::vector<int> PointCount; // and their point counts
    };
    const TCase cases[] = {{{1, 3, 1, 3}, {1, 3, 1, 3}, {2, 2, 2, 2}}, {{1, 1, 3}, {1, 3}, {4, 2}}};
    for (const TCase& k : cases) {
        overlay.BeginDraw();
        c.DrawnLines.clear();
        for (std::size_t i = 0; i < k.Widths.size(); ++i)
            overlay.DrawSegment({0.1 * static_cast<double>(i), 0, 0}, {0.1 * static_cast<double>(i), 1, 0},
                                0xFF000000u, k.Widths[i], 0, 0);
        overlay.EndDraw();
        ASSERT_EQ(c.DrawnLines.size(), k.Drawn.size());
        for (std::size_t i = 0; i < k.Drawn.size(); ++i) {
            EXPECT_EQ(c.DrawnLines[i].Width, k.Drawn[i]);
            EXPECT_EQ(c.DrawnLines[i].Mode, 1);
            EXPECT_EQ(static_cast<int>(c.DrawnLines[i].Points.size()), k.PointCount[i]);
        }
    }
    // The points handed over show, under the identity matrices EndDraw sets, at the centres of the
    // queued pixels.
    const TLineSegment& s = Segments().back();
    const TVec3s drawn = c.DrawnLines.back().Points.back();
    c.SetIdentityMatrix(mtModelView);
    c.SetIdentityMatrix(mtProjection);
    TVec3d back;
    ASSERT_TRUE(c.WorldToScreen({drawn.x, drawn.y, drawn.z}, back));
    EXPECT_NEAR(back.x, s.X1 + 0.5, 1e-3);
    EXPECT_NEAR(back.y, s.Y1 + 0.5, 1e-3);
}

TEST_F(Overlay, DimensionKindsWithoutOffset) {
    const TVec3d p1{0, 0, 0}, p2{1, 2, 0};
    const std::string text = "d";
    // Aligned: the dimension line from A to B and no extension lines.
    overlay.DrawAlignedDimension(p1, p2, 0, &text, 0, 0);
    TVec3d a = Screen(p1), b = Screen(p2);
    ASSERT_EQ(Segments().size(), 1u);
    ExpectSegment(Segments()[0], a.x, a.y, b.x, b.y);
    EXPECT_EQ(Segments()[0].StartCap, 1);
    EXPECT_EQ(Segments()[0].Colour, 0xFF0000FFu);
    // Horizontal (along x, stepping along y): the line at y = B.y, B being the point further up the
    // stepping axis; the extension lines from A and from B to 10 pixels beyond it, then the line.
    overlay.BeginDraw();
    overlay.DrawHorizontalDimension(p1, p2, 0, &text, 0, 0);
    ASSERT_EQ(Segments().size(), 3u);
    ExpectSegment(Segments()[0], a.x, a.y, a.x, b.y - 10);
    ExpectSegment(Segments()[1], b.x, b.y, b.x, b.y - 10);
    ExpectSegment(Segments()[2], a.x, b.y, b.x, b.y);
    EXPECT_EQ(Segments()[0].StartCap, 0);
    EXPECT_EQ(Segments()[2].StartCap, 1);
    // Vertical (along y, stepping along x): the line at x = B.x, B the point further right.
    overlay.BeginDraw();
    overlay.DrawVerticalDimension(p1, p2, 0, &text, 0, 0);
    ASSERT_EQ(Segments().size(), 3u);
    ExpectSegment(Segments()[0], a.x, a.y, b.x + 10, a.y);
    ExpectSegment(Segments()[1], b.x, b.y, b.x + 10, b.y);
    ExpectSegment(Segments()[2], b.x, a.y, b.x, b.y);
    // A negative offset puts the line before the nearer point, and the text with it.
    overlay.BeginDraw();
    overlay.DrawVerticalDimension(p1, p2, -20, &text, 0, 0);
    ExpectSegment(Segments()[0], a.x, a.y, a.x - 30, a.y);
    ExpectSegment(Segments()[2], a.x - 20, a.y, a.x - 20, b.y);
    ASSERT_EQ(overlay.Tasks.Texts.Items.size(), 1u);
    EXPECT_FLOAT_EQ(overlay.Tasks.Texts.Items[0].X, static_cast<float>(a.x - 20));
    EXPECT_EQ(overlay.Tasks.Texts.Items[0].Direction.y, -1);
}

TEST_F(Overlay, WithAnExtensionStepEachLineStartsAtItsSteppedPoint) {
    const TVec3d p1{0, 0, 0}, p2{1, 2, 0};
    // Counts: 3 steps at p1 (low byte), -1 at p2 (high byte); the points step along y.
    const int counts = 3 | (0xFF << 8);
    overlay.DrawHorizontalDimension(p1, p2, 15, nullptr, 0.1, counts);
    const TVec3d a = Screen({0, 0.3, 0}), b = Screen({1, 1.9, 0});
    ASSERT_EQ(Segments().size(), 3u);
    ExpectSegment(Segments()[0], a.x, a.y, a.x, b.y - 25);
    ExpectSegment(Segments()[1], b.x, b.y, b.x, b.y - 25);
    ExpectSegment(Segments()[2], a.x, b.y - 15, b.x, b.y - 15);
    // The measured length is the scene's, in the current language's millimetres.
    ASSERT_EQ(overlay.Tasks.Texts.Items.size(), 1u);
    EXPECT_EQ(overlay.Tasks.Texts.Items[0].Text, TGL2DRender::LengthText(1.0));
}

TEST_F(Overlay, TheLengthReadsInMillimetresOfTheLanguage) {
    const int saved = LanguageIndex();
    for (const auto& [language, expected] : {std::pair{1, "2500.00 mm"}, std::pair{0, "2500.00 мм"}}) {
        SetLanguageIndex(language);
        overlay.BeginDraw();
        overlay.DrawVerticalDimension({0, 0, 0}, {0, 2.5, 0}, 0, nullptr, 0, 0);
        ASSERT_EQ(overlay.Tasks.Texts.Items.size(), 1u);
        const TTextLine& t = overlay.Tasks.Texts.Items[0];
        EXPECT_EQ(t.Text, expected);
        ASSERT_NE(t.Font, nullptr);
        EXPECT_EQ(t.Font->Name, "Arial");
        EXPECT_EQ(t.Font->Height, 15);
        // Drawn by its font along the line, centred and standing on its anchor, in blue.
        FakeLog().clear();
        overlay.EndDraw();
        const TVec3d a = Screen({0, 0, 0}), b = Screen({0, 2.5, 0});
        EXPECT_EQ(Logged("DrawRotatedText"),
                  std::vector<std::string>{"DrawRotatedText(Arial,15," + std::string(expected) + "," +
                                           Num(t.X) + "," + Num(t.Y) + ",0,1,0,1,4278190335)"});
        EXPECT_NEAR(t.X, a.x, 1e-3);
        EXPECT_NEAR(t.Y, (a.y + b.y) / 2, 0.5);
    }
    SetLanguageIndex(saved);
}

TEST_F(Overlay, ASuppressedRendererQueuesNothing) {
    overlay.DrawSegment({0, 0, 0}, {1, 0, 0}, 0xFF000000u, 1, 0, 0);
    overlay.Suspended = 1;
    const std::string t = "x";
    overlay.DrawSegment({0, 0, 0}, {0, 1, 0}, 0xFF000000u, 1, 0, 0);
    overlay.DrawSegments({{0, 0, 0}, {0, 1, 0}}, 0xFF000000u, 1, 0, 0, 0, 1);
    overlay.DrawPoint({0, 0, 0}, 0xFF000000u, 3);
    overlay.DrawScreenPoint(5, 5, 0xFF000000u, 3);
    overlay.DrawAlignedDimension({0, 0, 0}, {1, 1, 0}, 10, &t, 0, 0);
    overlay.DrawVerticalDimension({0, 0, 0}, {1, 1, 0}, 10, &t, 0, 0);
    overlay.DrawHorizontalDimension({0, 0, 0}, {1, 1, 0}, 10, &t, 0, 0);
    overlay.DrawTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0xFF000000u, 0, 0);
    overlay.FillPolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0xFF000000u);
    overlay.DrawTextAt("t", {0, 0, 0}, 0, 0, "Arial", 10, 0, 0xFF000000u);
    overlay.DrawSprite(1, 2, TBitmap{});
    EXPECT_EQ(Segments().size(), 1u);
    EXPECT_TRUE(overlay.Tasks.Points.Meshes.empty());
    EXPECT_EQ(overlay.Tasks.Triangles.Mesh, nullptr);
    EXPECT_TRUE(overlay.Tasks.Polygons.Items.empty());
    EXPECT_TRUE(overlay.Tasks.Texts.Items.empty());
    EXPECT_TRUE(overlay.Tasks.Sprites.Items.empty());
    // EndDraw draws what was queued before.
    overlay.EndDraw();
    EXPECT_EQ(c.DrawnLines.size(), 1u);
}

TEST_F(Overlay, EndDrawRestoresTheStateAndBothMatrices) {
    overlay.DrawSegment({0, 0, 0}, {1, 0, 0}, 0xFF000000u, 1, 0, 0);
    overlay.DrawPoint({0, 0, 0}, 0xFF00FF00u, 4);
    overlay.DrawTextAt("t", {0, 0, 0}, -1, -1, "Arial", 10, 0, 0xFF000000u);
    overlay.FillPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0xFFFF0000u);
    overlay.FillPolygon({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}}, 0x80FF0000u);
    overlay.DrawTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0xFF0000FFu, 0, 0);
    overlay.DrawSprite(1, 2, TBitmap{});
    TMat4d view, projection;
    c.GetMatrixOfType(mtModelView, view);
    c.GetMatrixOfType(mtProjection, projection);
    FakeLog().clear();
    overlay.EndDraw();
    TMat4d viewAfter, projectionAfter;
    c.GetMatrixOfType(mtModelView, viewAfter);
    c.GetMatrixOfType(mtProjection, projectionAfter);
    EXPECT_TRUE(Mat4dEquals(view, viewAfter));
    EXPECT_TRUE(Mat4dEquals(projection, projectionAfter));
    EXPECT_EQ(c.StateDepth, 0); // every PushState popped
    EXPECT_EQ(c.Shader, nullptr);
    // The tasks in their order: segments, points, texts, polygons (the opaque one without
    // blending, the one of alpha 0x80 blended), triangles; sprites are not drawn.
    std::vector<std::string> draws;
    for (const std::string& l : FakeLog())
        if (l.rfind("Draw", 0) == 0 || l == "SetAlphaBlend(true)" || l.rfind("SetTextureFactor", 0) == 0)
            draws.push_back(l);
    const std::vector<std::string> expected = {
        "DrawLines(2,1)",
        "SetTextureFactor(0)",
        "Draw(0,1)",
        "DrawRotatedText(Arial,10,t," + Num(std::nearbyint(Screen({0, 0, 0}).x)) + "," +
            Num(static_cast<float>(Screen({0, 0, 0}).y)) + ",1,0,-1,-1,4278190080)",
        "SetTextureFactor(" + std::to_string(0xFFFF0000u) + ")",
        "Draw(5,2)",
        "SetTextureFactor(" + std::to_string(0x80FF0000u) + ")",
        "SetAlphaBlend(true)",
        "Draw(5,1)",
        "SetTextureFactor(0)",
        "Draw(5,1)"};
    EXPECT_EQ(draws, expected);
}

TEST_F(Overlay, InAPickPassOnlyRecordsQueuedWithAPickColourDrawInIt) {
    c.SetPickColor(7);
    overlay.DrawSegment({0, 0, 0}, {1, 0, 0}, 0xFFFF0000u, 4, 0, 0);
    overlay.FillPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0xFFFF0000u);
    c.ResetPickColor();
    overlay.DrawSegment({0, 0, 0}, {0, 1, 0}, 0xFFFF0000u, 4, 0, 0);
    overlay.FillPolygon({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}}, 0xFFFF0000u);
    overlay.DrawTextAt("t", {0, 0, 0}, 0, 0, "Arial", 10, 0, 0xFF000000u);
    EXPECT_EQ(Segments()[0].PickColour, 7);
    EXPECT_EQ(Segments()[1].PickColour, -1);
    c.BeginPick();
    FakeLog().clear();
    overlay.EndDraw();
    c.EndPick();
    ASSERT_EQ(c.DrawnLines.size(), 1u);
    EXPECT_EQ(c.DrawnLines[0].PickColour, 7);
    EXPECT_EQ(Logged("Draw(5"), std::vector<std::string>{"Draw(5,1)"});
    EXPECT_TRUE(Logged("DrawRotatedText").empty());
    EXPECT_EQ(c.PickColour, -1);
    // Outside a pick pass every record draws (the two segments of one width and colour at once).
    c.DrawnLines.clear();
    overlay.EndDraw();
    ASSERT_EQ(c.DrawnLines.size(), 1u);
    EXPECT_EQ(c.DrawnLines[0].Points.size(), 4u);
}

TEST_F(Overlay, RefusedOperationsAndKeptSprites) {
    try {
        overlay.DrawImage({0, 0, 0}, {1, 1, 0}, nullptr, 1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "not implemented");
    }
    EXPECT_THROW(overlay.Clear(0), Exception);
    EXPECT_THROW(overlay.SetClipRect(0, 0, 1, 1), Exception);
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    overlay.DrawSprite(3, 4, bitmap);
    ASSERT_EQ(overlay.Tasks.Sprites.Items.size(), 1u);
    EXPECT_EQ(overlay.Tasks.Sprites.Items[0].Bitmap.Width, 2);
    EXPECT_EQ(overlay.Tasks.Sprites.Items[0].A, 3);
    overlay.SetOverlayImage(nullptr);
    ASSERT_NE(overlay.Logo, nullptr);
    EXPECT_EQ(overlay.Logo->Name, "LOGO");
    // BeginDraw empties every task.
    overlay.DrawSegment({0, 0, 0}, {1, 0, 0}, 0xFF000000u, 1, 0, 0);
    overlay.BeginDraw();
    EXPECT_TRUE(Segments().empty());
    EXPECT_TRUE(overlay.Tasks.Sprites.Items.empty());
}

// A text along a screen direction (y downwards) never reads upside down: its up (the turned -y)
// never points down the screen, its x axis lies along the direction, and it is not mirrored.
TEST(TextRotation, NeverUpsideDown) {
    struct TCase {
        double Dx, Dy;
        TTextRotation Expected;
    };
    const TCase cases[] = {{1, 0, {1, 0, 0, 1}},
                           {-1, 0, {1, 0, 0, 1}},
                           {0, 1, {0, 1, -1, 0}},
                           {0, -1, {0, -1, 1, 0}},
                           {-3, 4, {0.6, -0.8, 0.8, 0.6}}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.Dx << ", " << k.Dy);
        const TTextRotation r = TextRotation(k.Dx, k.Dy);
        EXPECT_NEAR(r.M11, k.Expected.M11, 1e-12);
        EXPECT_NEAR(r.M12, k.Expected.M12, 1e-12);
        EXPECT_NEAR(r.M21, k.Expected.M21, 1e-12);
        EXPECT_NEAR(r.M22, k.Expected.M22, 1e-12);
        EXPECT_GE(r.M22, 0);                                  // up = (-M21, -M22) never has y > 0
        EXPECT_NEAR(r.M11 * r.M22 - r.M12 * r.M21, 1, 1e-12); // turned, not mirrored
        EXPECT_NEAR(std::fabs(r.M11 * k.Dy - r.M12 * k.Dx), 0, 1e-12);
    }
}

} // namespace
