// Live images on the OpenGL back end (llvmpipe), read back: a view of a two-colour room printed
// tile by tile at a cap of 300 dpi matches one render of the whole view at the tiles' resolution,
// scaled down; a render failing at a tile is logged and leaves the device, the scene and the camera
// as they were.
#include "PrintTestSupport.h"
#include "common/LogPacks.h"
#include "gl/GLPrintSupport.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "foundation/VectorMath.h"
#include "print/PrnImages.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/gl/GLTestSupport.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/ValueObjects.h"
#include "services/UserActionsLog.h"
#include "tiling/TilingServices.h"

#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using namespace printtest;
using gltest::GLTest;

// A live image whose single render fails at one call while it prints.
class TFailingLiveImage : public TPrnLiveImage {
public:
    int FailAt = 0, Calls = 0;
    void RenderSingle() override {
        if (FailAt > 0 && ++Calls == FailAt) throw std::runtime_error("injected failure");
        TPrnLiveImage::RenderSingle();
    }
};

class GLLiveImage : public printgltest::TLiveImageGLTest {
protected:
    TOwned<scene::TScene> room;
    scene::TCommonCamera* eye = nullptr;

    void SetUp() override {
        if (!StartPrinting()) return;
        if (!BaseClassRegistry().TryFind("TFailingLiveImage")) RegisterBaseClasses<TFailingLiveImage>();
        materials =
            printgltest::ColourMaterials({{"red", {0.9f, 0.1f, 0.1f, 1}}, {"blue", {0.1f, 0.2f, 0.9f, 1}}});
        room.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 800));
        // A red floor and a blue wall behind it, a red post before the wall.
        AddCube({4, 0.1, 3}, {0, -0.05, 0}, "red");
        AddCube({4, 2.6, 0.1}, {0, 1.3, -1.5}, "blue");
        AddCube({0.3, 1.8, 0.3}, {0.4, 0.9, -0.6}, "red");
        eye = printgltest::AddRoomEye(room.get());
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    void TearDown() override {
        manager.reset();
        room.reset();
        StopPrinting();
    }
    void AddCube(const TVec3d& edges, const TVec3d& at, const char* material) {
        printgltest::AddCube(room.get(), edges, at, material);
    }
    template <class T = TPrnLiveImage>
    T* NewView(double w, double h) {
        auto* view = AddPlainSheet(manager.get())->Children()->AddNew<T>();
        view->SetSize(w, h, 0);
        view->SetScene(room.get());
        view->ViewCamera()->Assign(eye);
        return view;
    }
    // The item printed centred on a page of w x h pixels at 300 dpi with the cap.
    QImage Print(TPrnBase* item, int w, int h, int cap) {
        QImage page(w, h, QImage::Format_ARGB32);
        page.fill(Qt::white);
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        QPainter painter(&page);
        TPrintContext context;
        InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, w, h, 300, 300), cap, {},
                         {}, 0, 0);
        item->Draw2D(context);
        FreePrintContext(context);
        return page;
    }
    // One render of the whole view at w x h pixels with the frustum's part that has the aspect.
    QImage RenderWhole(scene::TCommonCamera* camera, int w, int h) {
        TOwned<scene::TCommonCamera> whole(TBaseObject::New<scene::TCommonCamera>(nullptr));
        whole->Assign(camera);
        whole->AspectAdaptation = false;
        const double q = static_cast<double>(w) / h;
        const double fx = q > 1 ? 1 : q, fy = q > 1 ? 1 / q : 1;
        for (int i = 0; i < 4; ++i)
            whole->SetFrustumValue(i, camera->Frustum[i] * (i < 2 ? fx : fy));
        render::TRenderTarget2DTexture* target =
            render::TextureResources->CreateRenderTarget("whole view", w, h, render::fmtA8R8G8B8, false);
        render::TDepthStencilSurface* depth = c->CreateDepthStencil("whole depth", w, h, 0);
        render::TRenderTarget keptColour, keptDepth;
        c->GetRenderTarget(0, keptColour);
        c->GetDepthStencil(keptDepth);
        const render::TRect keptViewport = c->ViewportRect;
        room->LinkActiveCamera(whole.get());
        c->SetRenderTargetTexture(0, target);
        c->SetDepthStencil(depth);
        c->SetViewportRect({0, 0, w, h}, false, 0, 1);
        c->BeginScene();
        c->Clear(7, 0xFFFFFFFFu, 1.0, 0);
        c->SetCullMode(1);
        c->SetDepthTest(true);
        room->Render(c, LiveRenderFlags);
        c->EndScene(false);
        render::TBitmap b;
        c->ReadRenderTarget(0, b);
        c->SetDepthStencilSurface(keptDepth);
        c->SetRenderTargetSurface(0, keptColour);
        c->SetViewportRect(keptViewport, false, 0, 1);
        room->LinkActiveCamera(eye);
        FreeObject(target);
        FreeObject(depth);
        QImage image(reinterpret_cast<const uchar*>(b.Pixels.data()), b.Width, b.Height, b.Width * 4,
                     QImage::Format_RGB32);
        return image.copy();
    }
};

int Difference(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A 40 x 20 mm view printed at 300 dpi: with the cap of 300 a bitmap of 472 x 236 filled by tiles
// of a 315-pixel texture covering 944 x 472; with a cap of 0 the tiles go straight onto the page,
// 472 x 236 picture pixels.
TEST_F(GLLiveImage, ATiledPrintMatchesOneWholeRenderScaledDown) {
    struct TCase {
        int Cap, WholeX, WholeY, Scale;
    } cases[] = {{300, 944, 472, 2}, {0, 472, 236, 1}};
    for (const TCase& k : cases) {
        TPrnLiveImage* view = NewView(40, 20);
        const int w = 700, h = 400;
        const QImage page = Print(view, w, h, k.Cap);
        ASSERT_TRUE(c->CheckGL("after the print"));
        const QImage whole = RenderWhole(view->ViewCamera(), k.WholeX, k.WholeY);
        const QImage expected = whole.scaled(472, 236, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double px = 300 / 25.4;
        const int left = static_cast<int>(std::lround(w / 2.0 - 20 * px)),
                  top = static_cast<int>(std::lround(h / 2.0 - 10 * px));
        long long sum = 0, count = 0, seamSum = 0, seamCount = 0, red = 0, blue = 0, wrong = 0;
        for (int y = 2; y < 234; ++y)
            for (int x = 2; x < 470; ++x) {
                // A pixel matches when the expected picture has its colour within a pixel of it
                // (the two pictures are scaled down differently).
                const QRgb got = page.pixel(left + x, top + y);
                int d = 255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        d = std::min(d, Difference(got, expected.pixel(x + dx, y + dy)));
                wrong += d > 60;
                // Seams of the tiles (every 159 picture pixels), the rows counted from the bottom.
                const double sx = std::fmod(k.Scale * x, 159.0), sy = std::fmod(k.Scale * (236.0 - y), 159.0);
                const bool seam = sx < 3 || sx > 156 || sy < 3 || sy > 156;
                (seam ? seamSum : sum) += d;
                (seam ? seamCount : count) += 1;
                red += qRed(got) > 180 && qBlue(got) < 80;
                blue += qBlue(got) > 180 && qRed(got) < 80;
            }
        EXPECT_GT(red, 2000) << "the floor and the post; cap " << k.Cap;
        EXPECT_GT(blue, 2000) << "the wall; cap " << k.Cap;
        const double mean = static_cast<double>(sum) / count,
                     seamMean = static_cast<double>(seamSum) / seamCount;
        EXPECT_LT(mean, 3.0) << k.Cap;
        EXPECT_LT(wrong, 10) << "pixels of a colour the whole render has nowhere near; cap " << k.Cap;
        EXPECT_LT(seamMean, mean + 1.0) << "no step at the tiles' borders; cap " << k.Cap;
        // The camera's view is as it was, and the screen texture was rendered again.
        EXPECT_TRUE(view->ViewCamera()->AspectAdaptation);
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(view->ViewCamera()->Frustum[i], eye->Frustum[i]) << i;
    }
}

TEST_F(GLLiveImage, AFailureAtTileOneZeroIsLoggedAndLeavesEverythingAsItWas) {
    TempFolder temp;
    services::StartUserActionsLog(temp.path / "Log", "");
    auto* view = NewView<TFailingLiveImage>(40, 20);
    // Three rows of tiles: the fourth render is column 1, row 0.
    view->FailAt = 4;
    c->SetViewportRect({0, 0, 150, 110}, false, 0, 1);
    GLint fbo = 0, viewport[4] = {};
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    c->F->glGetIntegerv(GL_VIEWPORT, viewport);
    TMat4d projection, modelView;
    c->GetMatrixOfType(render::mtProjection, projection);
    c->GetMatrixOfType(render::mtModelView, modelView);
    const bool autohide = tiling::AutohideEnabled();
    EXPECT_THROW(Print(view, 700, 400, 300), std::runtime_error);
    GLint fboAfter = 0, viewportAfter[4] = {};
    c->F->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fboAfter);
    c->F->glGetIntegerv(GL_VIEWPORT, viewportAfter);
    EXPECT_EQ(fboAfter, fbo);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(viewportAfter[i], viewport[i]) << i;
    EXPECT_EQ(c->ViewportRect.Right, 150);
    EXPECT_EQ(c->ViewportRect.Bottom, 110);
    TMat4d after;
    c->GetMatrixOfType(render::mtProjection, after);
    EXPECT_TRUE(Mat4dEquals(after, projection));
    c->GetMatrixOfType(render::mtModelView, after);
    EXPECT_TRUE(Mat4dEquals(after, modelView));
    EXPECT_TRUE(c->CheckGL("after the failed print"));
    EXPECT_EQ(room->ActiveCamera, eye);
    EXPECT_EQ(tiling::AutohideEnabled(), autohide);
    // The view's camera keeps its frustum: it is the view on screen.
    EXPECT_TRUE(view->ViewCamera()->AspectAdaptation);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(view->ViewCamera()->Frustum[i], eye->Frustum[i]) << i;
    services::StopUserActionsLog();
    std::string logged;
    for (const std::string& log : testlogs::UsageLogs(temp.path / "Log"))
        logged += log;
    EXPECT_NE(logged.find("TPrnLiveImage.PrintUpdate render failed at (1, 0): injected failure"),
              std::string::npos)
        << logged;
}

TEST_F(GLLiveImage, OnScreenTheTextureIsRenderedOnceWhenMarked) {
    TPrnLiveImage* view = NewView(100, 50);
    ASSERT_NE(view->RenderTexture, nullptr);
    view->UpdateTexture(&TPrnLiveImage::RenderSingle);
    EXPECT_EQ(view->NeedsUpdate, 0);
    auto* target = dynamic_cast<render::TSizedTexture*>(view->RenderTexture);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Width, 787) << "200 dpi of the longer side";
    render::TBitmap b;
    c->ReadTextureToBitmap(view->RenderTexture, b);
    ASSERT_EQ(b.Width, 787);
    // The wall's blue in the texture's middle, white above the room's top at the top edge.
    const std::uint32_t middle = b.At(393, 393);
    EXPECT_GT(middle & 0xFF, 180u) << std::hex << middle;
    EXPECT_LT((middle >> 16) & 0xFF, 80u) << std::hex << middle;
    EXPECT_EQ(room->ActiveCamera, eye);
}

// The sheet's thumbnail shows the view's picture of the room: drawn before the view was ever
// rendered, and after the view's texture was rendered on screen.
TEST_F(GLLiveImage, ASheetsThumbnailShowsTheViewsPicture) {
    for (bool renderedBefore : {false, true}) {
        TPrnLiveImage* view = NewView(180, 180);
        TPrnSheet* sheet = manager->CurrentSheet();
        if (renderedBefore) view->UpdateTexture(&TPrnLiveImage::RenderSingle);
        sheet->ThumbnailValid = 0;
        const QImage& image = RenderSheetToBitmap(sheet, 128);
        ASSERT_EQ(image.width(), 128);
        // The wall's blue in the middle of the picture, the floor's red below it (upright).
        auto count = [&](int x0, int y0, auto colour) {
            int n = 0;
            for (int y = y0; y < y0 + 10; ++y)
                for (int x = x0; x < x0 + 10; ++x)
                    n += colour(image.pixel(x, y));
            return n;
        };
        auto blue = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 100; };
        auto red = [](QRgb p) { return qRed(p) > 150 && qBlue(p) < 100; };
        EXPECT_GT(count(40, 50, blue), 90)
            << "rendered before: " << renderedBefore << ", middle " << std::hex << image.pixel(45, 55);
        EXPECT_GT(count(40, 88, red), 90) << "rendered before: " << renderedBefore;
        EXPECT_EQ(count(40, 50, red) + count(40, 88, blue), 0) << "rendered before: " << renderedBefore;
    }
}

TEST_F(GLLiveImage, ALoadedViewShowsItsOwnTargetNotTheOneItsMaterialNames) {
    TPrnLiveImage* view = NewView(30, 30);
    ASSERT_EQ(view->Texture(), view->RenderTexture);
    TMemoryStream saved;
    SaveClusterFile(saved, manager.get(), ckProgramData, ctProject, 1, true);
    TOwned<TPrnSheetManager> loaded(TBaseObject::New<TPrnSheetManager>(nullptr));
    saved.SetPosition(0);
    ASSERT_EQ(LoadClusterFile(saved, loaded.get(), ckProgramData, ctProject), clrOK);
    ASSERT_NE(loaded->Sheet(0), nullptr);
    auto* again = dynamic_cast<TPrnLiveImage*>(loaded->Sheet(0)->Children()->SceneItem(0));
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->RenderTexture, nullptr);
    EXPECT_NE(again->RenderTexture, view->RenderTexture);
    EXPECT_EQ(again->Texture(), again->RenderTexture);
    EXPECT_EQ(again->NeedsUpdate, 1);
}

} // namespace
