// The page renderer on QPainter: page millimetres with the origin at the centre and y up, the
// requested resolution against the device's, the font cache, the matrix stack with its flip, clips,
// images with opacity, the overlay picture in the page's lower right corner, and a PDF page whose
// texts pdftotext reads back.
#include "common/Pictures.h"
#include "render/RenderContext.h"
#include "render/page/QPainter2DImmediateRender.h"

#include "foundation/Exceptions.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

namespace {

using namespace render;
using namespace foundation;

// Fonts need the Qt application (the offscreen platform under CTest).
class PageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QGuiApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }

private:
    int argc = 1;
    char name[16] = "render_tests";
    char* argv[2] = {name, nullptr};
    QGuiApplication* app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const pageEnvironment =
    ::testing::AddGlobalTestEnvironment(new PageEnvironment);

constexpr std::uint32_t Black = 0xFF000000u, White = 0xFFFFFFFFu, Red = 0xFFFF0000u, Blue = 0xFF0000FFu;

// A white image of the size (96 dpi, the image's default) with a renderer at the resolution.
struct TPage {
    QImage Image;
    QPainter Painter;
    std::unique_ptr<TQPainter2DImmediateRender> Renderer;

    TPage(int width, int height, float dpi) : Image(width, height, QImage::Format_ARGB32) {
        Image.fill(White);
        Painter.begin(&Image);
        Renderer.reset(static_cast<TQPainter2DImmediateRender*>(
            CreateOn(&Make2DRender<TQPainter2DImmediateRender>, &Painter, 0, 0, dpi, dpi)));
    }
    ~TPage() {
        Renderer.reset();
        Painter.end();
    }
    // The raster engine draws straight into the image: its pixels can be read while it paints.
    QRgb At(int x, int y) const { return Image.pixel(x, y); }
};

TMemoryStream PngOf(int width, int height, QRgb colour) {
    TMemoryStream stream;
    stream.Assign(testpictures::SolidPng(colour, width, height, QImage::Format_ARGB32));
    return stream;
}

TEST(PageRender, MillimetresOfThePageWithTheOriginAtTheCentre) {
    TPage page(2480, 3508, 300);
    TQPainter2DImmediateRender& r = *page.Renderer;
    EXPECT_EQ(r.PageWidthPx, 2480);
    EXPECT_EQ(r.PageHeightPx, 3508);
    EXPECT_NEAR(r.PageWidthMM, 209.97, 0.005);
    EXPECT_NEAR(r.PageHeightMM, 297.01, 0.005);
    EXPECT_EQ(r.DeviceDpiX, 96.0f);
    // A mark at (0, 0) and one at (0, 10): the centre and 10 mm (118 pixels at 300 dpi) above it.
    r.DrawSegment({-1, 0, 0}, {1, 0, 0}, Black, 0.4, 0, 0);
    r.DrawSegment({-1, 10, 0}, {1, 10, 0}, Black, 0.4, 0, 0);
    EXPECT_EQ(page.At(1240, 1754), Black);
    EXPECT_EQ(page.At(1240, 1754 - 118), Black);
    EXPECT_EQ(page.At(1240, 1754 - 60), White);
    EXPECT_EQ(page.At(1240 + 20, 1754), White); // 1 mm is 11.8 pixels
}

TEST(PageRender, TheRequestedResolutionScalesFontsAndTheCacheKeepsExactSizes) {
    TPage page(300, 200, 300);
    TQPainter2DImmediateRender& r = *page.Renderer;
    EXPECT_FLOAT_EQ(r.Scale, 3.125f);
    r.DrawTextInRect("H", {-10, -5, 0}, {10, 5, 0}, 0, 0, "DejaVu Sans", 10, 0, Black, false, false);
    ASSERT_EQ(r.FontCache.size(), 1u);
    EXPECT_FLOAT_EQ(r.FontCache[0]->Size, 31.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(r.FontCache[0]->Font.pointSizeF()), 31.25f);
    // A 10-point letter at 300 dpi: its capital some 30 pixels high.
    int top = 200, bottom = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (qRed(page.At(x, y)) < 128) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_GT(bottom - top, 22);
    EXPECT_LT(bottom - top, 40);
    const QFont* ten = &r.FindOrAddFont("Arial", 0, 10);
    const QFont* tenHalf = &r.FindOrAddFont("Arial", 0, 10.5f);
    EXPECT_NE(ten, tenHalf);
    EXPECT_EQ(&r.FindOrAddFont("Arial", 0, 10), ten);
    EXPECT_EQ(r.FontCache.size(), 3u);
    EXPECT_NE(&r.FindOrAddFont("arial", 0, 10), ten); // the name exactly
    EXPECT_NE(&r.FindOrAddFont("Arial", 1, 10), ten);
}

TEST(PageRender, TheMatrixStackTurnsInYUpTerms) {
    TPage page(300, 200, 96); // one millimetre: 3.78 pixels; the centre at (150, 100)
    TQPainter2DImmediateRender& r = *page.Renderer;
    r.PushMatrix();
    r.MultMatrix(Mat4dMakeRotationZ(std::numbers::pi / 2));
    r.DrawSegment({0, 0, 0}, {20, 0, 0}, Black, 1, 0, 0); // x of the drawing: up the page
    r.PopMatrix();
    r.DrawSegment({0, -5, 0}, {0, -20, 0}, Red, 1, 0, 0); // after the pop: down, as drawn
    EXPECT_EQ(page.At(150, 100 - 40), Black);
    EXPECT_EQ(page.At(150 + 40, 100), White);
    EXPECT_EQ(page.At(150, 100 + 40), Red);
    // A translation moves by page millimetres up the page.
    r.PushMatrix();
    r.MultMatrix(Mat4dMakeTranslation({10, 10, 0}));
    r.FillPolygon({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, Blue);
    r.PopMatrix();
    EXPECT_EQ(page.At(150 + 38, 100 - 38), Blue);
}

TEST(PageRender, ImagesWithOpacityClipsAndTheOverlayInTheLowerRightCorner) {
    TPage page(600, 400, 150); // the page's pixels the image's, the centre at (300, 200)
    TQPainter2DImmediateRender& r = *page.Renderer;
    TMemoryStream red = PngOf(4, 4, Red);
    r.DrawImage({-40, -10, 0}, {-20, 10, 0}, &red, 1);
    r.DrawImage({20, -10, 0}, {40, 10, 0}, &red, 0.5f);
    const double mm = 150 / 25.4; // pixels
    const QRgb full = page.At(300 - static_cast<int>(30 * mm), 200);
    const QRgb half = page.At(300 + static_cast<int>(30 * mm), 200);
    EXPECT_EQ(full, Red);
    EXPECT_EQ(qRed(half), 255);
    EXPECT_NEAR(qGreen(half), 128, 2);
    EXPECT_NEAR(qBlue(half), 128, 2);
    // Only what lies in the clip is drawn.
    r.SetClipRect(-5, -5, 10, 10); // world units: no flip
    r.FillPolygon({{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}}, Blue);
    r.ResetClip();
    EXPECT_EQ(page.At(300, 200), Blue);
    EXPECT_EQ(page.At(300 + static_cast<int>(10 * mm), 200), White);
    // The overlay: 20 x 10 pixels of the page's resolution against its lower right corner.
    TMemoryStream blue = PngOf(20, 10, Blue);
    r.SetOverlayImage(&blue);
    r.MultMatrix(Mat4dMakeTranslation({-30, 30, 0})); // whatever the stack holds
    r.DrawOverlayImage();
    EXPECT_EQ(page.At(599, 399), Blue);
    EXPECT_EQ(page.At(581, 391), Blue);
    EXPECT_EQ(page.At(578, 399), White);
    EXPECT_EQ(page.At(599, 388), White);
    try {
        r.DrawSprite(0, 0, TBitmap{});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "not supported");
    }
}

TEST(PageRender, TextureImagesTakeTheirSourceRectangle) {
    TPage page(300, 200, 96);
    TQPainter2DImmediateRender& r = *page.Renderer;
    r.SetInterpolationMode(5);
    TBitmap bitmap;
    bitmap.SetSize(4, 1);
    bitmap.Pixels = {Red, Red, Blue, Blue};
    const int right[4] = {2, 0, 2, 1}; // x, y, width, height
    r.DrawTextureImage({-10, -10, 0}, {10, 10, 0}, bitmap, right);
    EXPECT_EQ(page.At(150 - 30, 100), Blue);
    EXPECT_EQ(page.At(150 + 30, 100), Blue);
    r.DrawTextureImage({-10, -10, 0}, {10, 10, 0}, bitmap, nullptr);
    EXPECT_EQ(page.At(150 - 30, 100), Red);
    EXPECT_EQ(page.At(150 + 30, 100), Blue);
}

TEST(PageRender, APdfPageHoldsItsTexts) {
    TempFolder temp;
    const std::string file = (temp.path / "page.pdf").string();
    {
        QPdfWriter writer(QString::fromStdString(file));
        writer.setResolution(300);
        QPainter painter(&writer);
        std::unique_ptr<T2DRender> r(
            CreateOn(&Make2DRender<TQPainter2DImmediateRender>, &painter, 0, 0, 0, 0));
        auto* page = static_cast<TQPainter2DImmediateRender*>(r.get());
        EXPECT_EQ(page->Scale, 1.0f);
        EXPECT_GT(page->PageWidthMM, 150);
        r->DrawTextInRect("Bathroom north wall", {-80, 100, 0}, {80, 120, 0}, -1, -1, "DejaVu Sans", 12, 0,
                          Black, false, false);
        // One line trimmed at a word to the rectangle, and one left whole.
        r->DrawTextInRect("Tiles alpha beta gamma delta epsilon", {-80, 60, 0}, {-55, 70, 0}, -1, -1,
                          "DejaVu Sans", 10, 0, Black, false, true);
        r->DrawTextInRect("Grout white joint", {-80, 20, 0}, {-70, 30, 0}, -1, -1, "DejaVu Sans", 10, 0,
                          Black, true, true);
        r->DrawSegment({-80, 0, 0}, {80, 0, 0}, Black, 0.5, 0, 0);
    }
    const std::string command = "pdftotext -layout '" + file + "' -";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(text.find("Bathroom north wall"), std::string::npos) << text;
    EXPECT_NE(text.find("Tiles alpha"), std::string::npos) << text;
    EXPECT_EQ(text.find("epsilon"), std::string::npos) << text;
    EXPECT_NE(text.find("Grout white joint"), std::string::npos) << text;
}

} // namespace
