// A live image in the print view on the OpenGL back end (llvmpipe), read back: a picture of fine
// stripes shown smaller than its texture gives their average grey instead of breaking up into
// bands, and shown larger than its texture it still shows every stripe.
#include "PrintTestSupport.h"
#include "gl/GLPrintSupport.h"

#include "print/ModPrint.h"
#include "print/PrnImages.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>

namespace {

using namespace printtest;

// A view whose picture is black and white stripes one texel wide, one column in two black.
class TStripesLiveImage : public TPrnLiveImage {
public:
    void RenderSingle() override {
        auto* c = dynamic_cast<render::gl::TGLContext*>(render::CurrentContext);
        auto* texture = dynamic_cast<render::TSizedTexture*>(RenderTexture);
        if (!c || !texture) return;
        c->Clear(7, 0xFFFFFFFFu, 1.0, 0);
        QOpenGLFunctions_3_3_Core* f = c->F;
        GLfloat clearColour[4];
        f->glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        f->glEnable(GL_SCISSOR_TEST);
        f->glClearColor(0, 0, 0, 1);
        for (int x = 0; x < texture->Width; x += 2) {
            f->glScissor(x, 0, 1, texture->Height);
            f->glClear(GL_COLOR_BUFFER_BIT);
        }
        f->glDisable(GL_SCISSOR_TEST);
        f->glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    }
};

class GLLiveImageSampling : public printgltest::TLiveImageGLTest {
protected:
    TOwned<TPrnScene> sheets;
    TOwned<scene::TScene> room;
    TStripesLiveImage* view = nullptr;

    void SetUp() override {
        if (!StartPrinting()) return;
        if (!BaseClassRegistry().TryFind("TStripesLiveImage")) RegisterBaseClasses<TStripesLiveImage>();
        room.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 801));
        sheets.reset(TBaseObject::CreateWithID<TPrnScene>(nullptr, 171));
        sheets->MakeDefaultContent();
        TPrnSheet* sheet = sheets->SheetManager->CurrentSheet();
        ASSERT_NE(sheet, nullptr);
        // 30 mm square at the sheet's centre: a texture of 256 x 256 (200 dots per inch, at least
        // the side it is made with).
        view = sheet->Children()->AddNew<TStripesLiveImage>();
        view->SetSize(30, 30, 0);
        view->SetScene(room.get());
    }
    void TearDown() override {
        sheets.reset();
        room.reset();
        StopPrinting();
    }
    scene::TCommonCamera* Camera() { return dynamic_cast<scene::TCommonCamera*>(sheets->ActiveCamera); }
    // The print view's frame with the sheet fitted into it and then zoomed so that the view shows
    // `texelsPerPixel` texels of the picture in a pixel; the picture's box in the frame.
    render::TBitmap Frame(double texelsPerPixel, render::TPoint& topLeft, render::TPoint& bottomRight) {
        const render::TRect viewport{0, 0, 160, 120};
        Camera()->FitToObjects(sheets->SheetManager->CurrentSheet(), nullptr, &viewport, nullptr);
        const double fitted = Draw(topLeft, bottomRight) / 30.0;
        Camera()->SetZoom(Camera()->Zoom * 256 / 30.0 / texelsPerPixel / fitted);
        Draw(topLeft, bottomRight);
        render::TBitmap frame;
        c->ReadBuffer(0, frame);
        return frame;
    }
    // One frame of the print view; the width of the picture in it in pixels.
    int Draw(render::TPoint& topLeft, render::TPoint& bottomRight) {
        // The states the print module draws its scene with.
        SetPrintViewStates(c);
        c->BeginScene();
        c->Clear(7, 0xFFFFFFFF, 1.0, 0);
        sheets->Render(c, 0);
        topLeft = c->WorldToScreenPixel({-15, 15, 0});
        bottomRight = c->WorldToScreenPixel({15, -15, 0});
        c->EndScene(true);
        return bottomRight.X - topLeft.X;
    }
};

// The grey of the pixels in the middle half of the picture's box (within the frame): the least
// and the most of their blue, and their mean.
struct TGreys {
    int Least = 255, Most = 0;
    double Mean = 0;
};

TGreys MiddleGreys(const render::TBitmap& frame, render::TPoint a, render::TPoint b) {
    const int w = b.X - a.X, h = b.Y - a.Y;
    TGreys g;
    int n = 0;
    for (int y = std::max(0, a.Y + h / 4); y < std::min(frame.Height, b.Y - h / 4); ++y)
        for (int x = std::max(0, a.X + w / 4); x < std::min(frame.Width, b.X - w / 4); ++x) {
            const int v = static_cast<int>(frame.At(x, y) & 0xFF);
            g.Least = std::min(g.Least, v), g.Most = std::max(g.Most, v);
            g.Mean += v, ++n;
        }
    if (n) g.Mean /= n;
    return g;
}

TEST_F(GLLiveImageSampling, FineStripesShownSmallerGiveTheirAverageGrey) {
    ASSERT_NE(view->RenderTexture, nullptr);
    // 3.3 texels a pixel: a sampling of the whole texture alone lands on black and white texels
    // in turns along the row and shows bands of dark and light columns.
    render::TPoint a, b;
    const render::TBitmap frame = Frame(3.3, a, b);
    ASSERT_EQ(dynamic_cast<render::TSizedTexture*>(view->RenderTexture)->Width, 256);
    ASSERT_NEAR(b.X - a.X, 256 / 3.3, 3) << "the picture drawn at 1 / 3.3 of its texture";
    const TGreys g = MiddleGreys(frame, a, b);
    EXPECT_NEAR(g.Mean, 127.5, 12);
    EXPECT_GE(g.Least, 100) << "dark bands: the stripes break up";
    EXPECT_LE(g.Most, 155) << "light bands: the stripes break up";
}

TEST_F(GLLiveImageSampling, FineStripesShownLargerShowEveryStripe) {
    // Two pixels a texel: the stripes stay black and white as before.
    render::TPoint a, b;
    const render::TBitmap frame = Frame(0.5, a, b);
    const TGreys g = MiddleGreys(frame, a, b);
    EXPECT_LE(g.Least, 40);
    EXPECT_GE(g.Most, 215);
    // Every other pair of columns dark along a row through the middle.
    const int y = frame.Height / 2;
    int dark = 0, light = 0;
    for (int x = 40; x < 120; ++x)
        ((frame.At(x, y) & 0xFF) < 128 ? dark : light) += 1;
    EXPECT_NEAR(dark, light, 12);
}

} // namespace
