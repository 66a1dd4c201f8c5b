// A text of a sheet in the print view, drawn by the OpenGL back end on llvmpipe and read back: it
// shows as high on the sheet as on paper, whatever the view's zoom.
#include "PrintTestSupport.h"
#include "render/gl/GLTestSupport.h"

#include "print/ModPrint.h"
#include "print/PrnText.h"
#include "scene/Cameras.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace {

using namespace printtest;
using gltest::GLTest;

class GLPrintViewText : public GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    TOwned<TPrnScene> scene;
    TPrnText* text = nullptr;

    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetUpPrinting();
        c = Make(400, 300);
        scene.reset(TBaseObject::CreateWithID<TPrnScene>(nullptr, 170));
        scene->MakeDefaultContent();
        TPrnSheet* sheet = scene->SheetManager->CurrentSheet();
        ASSERT_NE(sheet, nullptr);
        text = sheet->Children()->AddNew<TPrnText>();
        text->SetText("HHHH");
        text->SetSize(120, 30, 0);
        text->SetFontSizeMM(12);
    }
    void TearDown() override {
        scene.reset();
        GLTest::TearDown();
    }
    scene::TCommonCamera* Camera() { return dynamic_cast<scene::TCommonCamera*>(scene->ActiveCamera); }
    // The frame of the print view with the camera fitted to the sheet and its zoom times the factor;
    // the view's pixels per millimetre of the sheet.
    QRect textRect; // the text's box in the last frame
    render::TBitmap Frame(double zoom, double& pixelsPerMillimetre) {
        const render::TRect viewport{0, 0, 400, 300};
        Camera()->FitToObjects(scene->SheetManager->CurrentSheet(), nullptr, &viewport, nullptr);
        Camera()->SetZoom(Camera()->Zoom * zoom);
        c->BeginScene();
        c->Clear(7, 0xFFFFFFFF, 1.0, 0);
        c->SetDepthTest(false);
        scene->Render(c, 0);
        const render::TPoint a = c->WorldToScreenPixel({0, 0, 0}), b = c->WorldToScreenPixel({0, 100, 0});
        pixelsPerMillimetre = std::abs(b.Y - a.Y) / 100.0;
        const render::TPoint p = c->WorldToScreenPixel({-60, 15, 0}), q = c->WorldToScreenPixel({60, -15, 0});
        textRect = QRect(QPoint(p.X, p.Y), QPoint(q.X, q.Y)).normalized();
        c->EndScene(true);
        render::TBitmap frame;
        c->ReadBuffer(0, frame);
        return frame;
    }
    // The rows of the text's box holding dark pixels.
    int InkRows(const render::TBitmap& frame) const {
        int first = -1, last = -1;
        for (int y = std::max(0, textRect.top()); y <= std::min(frame.Height - 1, textRect.bottom()); ++y)
            for (int x = std::max(0, textRect.left()); x <= std::min(frame.Width - 1, textRect.right()); ++x)
                if ((frame.At(x, y) & 0xFF) < 0x80) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    }
};

TEST_F(GLPrintViewText, ATextIsAsHighOnTheSheetAsOnPaperAtEveryZoom) {
    double scale = 0;
    const render::TBitmap frame = Frame(1, scale);
    const int rows = InkRows(frame);
    ASSERT_GT(scale, 0);
    // Capital letters of a 12 mm font: between half and all of its height.
    EXPECT_GE(rows, 0.5 * 12 * scale) << scale << " pixels per mm";
    EXPECT_LE(rows, 1.0 * 12 * scale + 2) << scale << " pixels per mm";
    double twice = 0;
    const render::TBitmap frameTwice = Frame(2, twice);
    const int rowsTwice = InkRows(frameTwice);
    EXPECT_NEAR(twice, 2 * scale, 0.1 * scale);
    EXPECT_NEAR(rowsTwice, 2 * rows, 0.25 * rows + 2) << "twice the zoom, twice as high";
}

// A text turned a quarter (as a height label beside its wall) reads up the sheet: its ink stands
// taller than wide, inside the turned box, and as high across as the unturned text.
TEST_F(GLPrintViewText, ATurnedTextRunsUpTheSheet) {
    double scale = 0;
    const render::TBitmap flat = Frame(1, scale);
    const int flatRows = InkRows(flat);
    ASSERT_GT(flatRows, 0);
    foundation::TMat4d turn = foundation::Mat4dMakeRotationZ(3.14159265358979323846 / 2);
    text->SetLocalMatrix(turn);
    const render::TBitmap turned = Frame(1, scale);
    // The turned box: 30 mm across, 120 mm up, about the sheet's centre.
    const render::TPoint centre{(textRect.left() + textRect.right()) / 2,
                                (textRect.top() + textRect.bottom()) / 2};
    const int halfWide = static_cast<int>(std::ceil(15 * scale)),
              halfHigh = static_cast<int>(std::ceil(60 * scale));
    int left = turned.Width, right = -1, top = turned.Height, bottom = -1;
    for (int y = 0; y < turned.Height; ++y)
        for (int x = 0; x < turned.Width; ++x) {
            if ((turned.At(x, y) & 0xFF) >= 0x80) continue;
            const bool inBox =
                std::abs(x - centre.X) <= halfWide + 1 && std::abs(y - centre.Y) <= halfHigh + 1;
            if (!inBox) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "no ink inside the turned box";
    EXPECT_GT(bottom - top, 2 * (right - left)) << "taller than wide";
    EXPECT_NEAR(right - left + 1, flatRows, 0.25 * flatRows + 2) << "as high across as unturned";
}

} // namespace
