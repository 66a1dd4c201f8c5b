// Sheet thumbnails drawn by the OpenGL back end on llvmpipe, read back; a failing content leaves
// the device as it was.
#include "PrintTestSupport.h"
#include "render/gl/GLResources.h"
#include "render/gl/GLTestSupport.h"

#include <QOpenGLFunctions_3_3_Core>

#include <stdexcept>

namespace {

using namespace printtest;
using gltest::GLTest;

// A sheet whose content fails to draw.
class TThrowingSheet : public TPrnSheet {
public:
    // Throws in the middle of drawing, when the device has been set up for the thumbnail and must
    // be put back on the way out.
    void RenderThumbnailContent(render::TRenderPass&) override { throw std::runtime_error("draw failed"); }
};

// Fixture with a 128 x 96 context. The pointer stays null when the base set-up skips or fails, and
// the test body does not run then.
class GLThumbnail : public GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    void SetUp() override {
        GLTest::SetUp();
        // A skip or failure inside the base SetUp returns from that function alone, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        SetUpPrinting();
        // The registry outlives a single test, so the class is registered only by the first one
        // that gets here.
        if (!BaseClassRegistry().TryFind("TThrowingSheet")) RegisterBaseClasses<TThrowingSheet>();
        c = Make(128, 96);
    }
};

// Coordinates count from 0. qGray weighs red, green and blue by 11, 16 and 5 of 32, so strong
// colours count as dark too: full red gives 87.
bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 100;
}

TEST_F(GLThumbnail, AThumbnailShowsTheSheetInItsFrame) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetSize(200, 100, 0);
    const QImage& image = RenderSheetToBitmap(sheet, 100);
    ASSERT_EQ(image.width(), 100);
    // The page's frame: (1, 15)-(100, 84), counted from 1.
    EXPECT_TRUE(Dark(image, 50, 14));
    // Counted from 0, the frame's rows 15 and 84 become 14 and 83, and its columns 1 and 100
    // become 0 and 99.
    EXPECT_TRUE(Dark(image, 50, 83));
    EXPECT_TRUE(Dark(image, 0, 50));
    EXPECT_TRUE(Dark(image, 99, 50));
    EXPECT_FALSE(Dark(image, 50, 5)) << "white outside the page";
    // The frame item drawn by the device: 200 x 100 of 297 mm across 100 pixels.
    int dark = 0;
    // 100 mm of 297 are 33.7 pixels, half of it 16.8, so the top edge lies near row 33 and the
    // rows 32 to 34 are tried. Its 200 mm cover about 67 of the 80 columns scanned, well over the
    // 40 asked for.
    for (int x = 10; x < 90; ++x)
        dark += Dark(image, x, 50 - 17) || Dark(image, x, 50 - 16) || Dark(image, x, 50 - 18);
    EXPECT_GT(dark, 40) << "the frame's top edge";
    EXPECT_FALSE(Dark(image, 50, 50));
    EXPECT_TRUE(sheet->ThumbnailValid);
}

TEST_F(GLThumbnail, AFailingContentLeavesTheDeviceAsItWas) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    auto* sheet = manager->Children()->AddNew<TThrowingSheet>();
    // A viewport unlike both the context's 128 x 96 and the thumbnail's 64, so that resetting to
    // either would be noticed.
    c->SetViewportRect({0, 0, 48, 56}, false, 0, 1);
    GLint fbo = 0, viewport[4] = {};
    // OpenGL is asked directly as well as the context, since the context's own fields could be
    // right while the device state is not.
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    c->F->glGetIntegerv(GL_VIEWPORT, viewport);
    TMat4d projection;
    c->GetMatrixOfType(render::mtProjection, projection);
    // The exception must reach the caller; restoring the state may not swallow it.
    EXPECT_THROW(RenderSheetToBitmap(sheet, 64), std::runtime_error);
    EXPECT_EQ(c->ViewportRect.Right, 48);
    EXPECT_EQ(c->ViewportRect.Bottom, 56);
    GLint fboAfter = 0, viewportAfter[4] = {};
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fboAfter);
    c->F->glGetIntegerv(GL_VIEWPORT, viewportAfter);
    EXPECT_EQ(fboAfter, fbo);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(viewportAfter[i], viewport[i]) << i;
    TMat4d after;
    c->GetMatrixOfType(render::mtProjection, after);
    EXPECT_TRUE(Mat4dEquals(after, projection));
    EXPECT_TRUE(c->CheckGL("after the failed thumbnail"));
}

// A textures list that cannot make a render target.
class TNoTargetTextures : public render::gl::TGLTexturesList {
public:
    // Refuses each request, while the rest of the list works as in its base class.
    render::TRenderTarget2DTexture* CreateRenderTarget(const std::string&, int, int, std::uint8_t,
                                                       bool) override {
        return nullptr;
    }
};

TEST_F(GLThumbnail, WithoutARenderTargetTheThumbnailIsTheFrameAloneAndIsDrawnAgainLater) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetSize(200, 100, 0);
    // The global list is swapped for the one drawing only. It must be put back before the local
    // list is freed at the end of the test, so no assertion that returns early may stand between
    // the swap and the restore.
    render::TTexturesList* saved = render::TextureResources;
    TOwned<TNoTargetTextures> none(TBaseObject::CreateWithID<TNoTargetTextures>(nullptr, 0));
    render::TextureResources = none.get();
    GLint fbo = 0;
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    const QImage& image = RenderSheetToBitmap(sheet, 100);
    render::TextureResources = saved;
    ASSERT_EQ(image.width(), 100);
    EXPECT_TRUE(Dark(image, 50, 14)) << "the page's frame";
    EXPECT_FALSE(Dark(image, 50, 50 - 17)) << "no content";
    // An incomplete picture is not kept as valid; otherwise the second request below would return
    // it without content.
    EXPECT_FALSE(sheet->ThumbnailValid) << "drawn again when asked next";
    GLint fboAfter = 0;
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fboAfter);
    EXPECT_EQ(fboAfter, fbo);
    EXPECT_TRUE(c->CheckGL("after the thumbnail without a target"));
    // With a target to be had again, the next request draws the content.
    const QImage& again = RenderSheetToBitmap(sheet, 100);
    EXPECT_TRUE(sheet->ThumbnailValid);
    int dark = 0;
    for (int x = 10; x < 90; ++x)
        dark += Dark(again, x, 50 - 17) || Dark(again, x, 50 - 16) || Dark(again, x, 50 - 18);
    EXPECT_GT(dark, 40) << "the frame's top edge";
}

TEST_F(GLThumbnail, ASelectedItemKeepsItsOwnColour) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetSize(200, 100, 0);
    frame->LineStyle->Colour = 0xFFFF0000;
    // Applied after the style's colour has changed, and before the item is selected, so that the
    // selection has a colour to compete with.
    frame->ApplyLineColour();
    frame->SetSelected(true);
    const QImage& image = RenderSheetToBitmap(sheet, 100);
    int red = 0, blue = 0;
    // Rows 30 to 36 enclose the top edge near row 33.
    for (int y = 30; y < 37; ++y)
        for (int x = 10; x < 90; ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p) > 160 && qGreen(p) < 100 && qBlue(p) < 100;
            // Green is not limited here, so a highlight between blue and cyan would count as well.
            blue += qBlue(p) > 160 && qRed(p) < 100;
        }
    EXPECT_GT(red, 40) << "drawn in its line colour";
    EXPECT_EQ(blue, 0) << "not in the highlight";
}

} // namespace

namespace {

// Same set-up with a view far larger than the thumbnail; the context is not kept because the test
// reads only the image.
class GLThumbnailLargeView : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetUpPrinting();
        Make(1280, 1024);
    }
};

// The thumbnail does not depend on the size of the view the device draws.
TEST_F(GLThumbnailLargeView, AThumbnailShowsTheSheetsItemsBesideALargeView) {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetSize(200, 100, 0);
    const QImage& image = RenderSheetToBitmap(sheet, 100);
    int dark = 0;
    // The same rows 32 to 34 and the same limit as beside the small view, so the edge must neither
    // move nor shrink.
    for (int x = 10; x < 90; ++x)
        dark += qGray(image.pixel(x, 33)) < 100 || qGray(image.pixel(x, 34)) < 100 ||
                qGray(image.pixel(x, 32)) < 100;
    EXPECT_GT(dark, 40) << "the frame's top edge";
}

} // namespace
