// The print view's kept frame on the OpenGL back end (llvmpipe), read back: a frame with nothing
// changed is the kept picture copied back, and after each edit (a text changed, an element moved or
// hidden, a new snapshot, the room's picture rendered again, a zoom change, a narrower view)
// the next frame is exactly the sheet drawn anew.
#include "PrintTestSupport.h"
#include "gl/GLPrintSupport.h"

#include "foundation/VectorMath.h"
#include "print/KeptViewFrame.h"
#include "print/ModPrint.h"
#include "print/PrnSnapshot.h"
#include "print/PrnText.h"
#include "scene/Cameras.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace printtest;

class GLKeptViewFrame : public gltest::GLTest, public ::testing::WithParamInterface<bool> {
protected:
    render::gl::TGLContext* c = nullptr;
    render::TMaterialList* materials = nullptr;
    TOwned<scene::TScene> room;
    TOwned<TPrnScene> scene;
    scene::TCommonCamera* eye = nullptr;
    TPrnSheet* sheet = nullptr;
    TPrnText* text = nullptr;
    scene::TCube* post = nullptr;
    TKeptViewFrame kept;
    int width = 400, height = 300;

    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetUpPrinting();
        c = Make(width, height, GetParam());
        printgltest::ResetServicesForShaders();
        materials =
            printgltest::ColourMaterials({{"red", {0.9f, 0.1f, 0.1f, 1}}, {"blue", {0.1f, 0.2f, 0.9f, 1}}});
        room.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 800));
        printgltest::AddCube(room.get(), {4, 0.1, 3}, {0, -0.05, 0}, "red");
        printgltest::AddCube(room.get(), {4, 2.6, 0.1}, {0, 1.3, -1.5}, "blue");
        post = printgltest::AddCube(room.get(), {0.3, 1.8, 0.3}, {0.4, 0.9, -0.6}, "red");
        eye = printgltest::AddRoomEye(room.get());
        scene.reset(TBaseObject::CreateWithID<TPrnScene>(nullptr, 170));
        scene->MakeDefaultContent();
        sheet = scene->SheetManager->CurrentSheet();
        ASSERT_NE(sheet, nullptr);
        text = sheet->Children()->AddNew<TPrnText>();
        text->SetText("HHHH");
        text->SetSize(120, 30, 0);
        text->SetFontSizeMM(12);
        AddSnapshot({-50, 80, 0});
        const render::TRect viewport{0, 0, width, height};
        Camera()->FitToObjects(sheet, nullptr, &viewport, nullptr);
    }
    void TearDown() override {
        kept.Forget();
        scene.reset();
        room.reset();
        printgltest::FreeColourMaterials(materials);
        print::ReleaseSharedLiveDepthStencil();
        scene::ResetSceneServices();
        render::ResetRenderServices();
        GLTest::TearDown();
    }
    scene::TCommonCamera* Camera() { return dynamic_cast<scene::TCommonCamera*>(scene->ActiveCamera); }
    TPrnSnapshot* AddSnapshot(const TVec3d& at) {
        auto* view = sheet->Children()->AddNew<TPrnSnapshot>();
        view->SetSize(80, 60, 0);
        view->SetScene(room.get());
        view->ViewCamera()->Assign(eye);
        view->SetPositionPoint(at);
        return view;
    }
    // A frame of the view as the print module makes it: the kept picture when its key holds, else
    // the view cleared and the scene drawn (and kept, when the frame keeps pictures).
    render::TBitmap Frame(TKeptViewFrame& frame) {
        // The states the print module draws its scene with.
        SetPrintViewStates(c);
        bool shown = false;
        if (frame.Matches(c, scene.get(), 0)) {
            c->BeginScene();
            shown = frame.Show(c);
            c->EndScene(true);
        }
        if (!shown) {
            c->Clear(7, 0xFFFFFFFF, 1.0, 0);
            frame.BeginDraw(c, scene.get(), 0);
            c->BeginScene();
            scene->Render(c, 0);
            c->EndScene(true);
            frame.EndDraw(c);
        }
        c->Present();
        render::TBitmap pixels;
        c->ReadBuffer(0, pixels);
        return pixels;
    }
    // The sheet drawn anew, nothing kept.
    render::TBitmap Drawn() {
        TKeptViewFrame none;
        none.Enabled = false;
        return Frame(none);
    }
    static int Differing(const render::TBitmap& a, const render::TBitmap& b) {
        if (a.Width != b.Width || a.Height != b.Height) return -1;
        int n = 0;
        for (std::size_t i = 0; i < a.Pixels.size(); ++i)
            n += (a.Pixels[i] & 0xFFFFFF) != (b.Pixels[i] & 0xFFFFFF);
        return n;
    }
};

TEST_P(GLKeptViewFrame, AnUnchangedSheetShowsItsKeptFrameAndEveryEditTheSheetDrawnAnew) {
    // The first frames render the snapshot's picture, then keep what they drew.
    render::TBitmap before = Frame(kept);
    for (int i = 0; i < 2 && kept.FramesShown == 0; ++i)
        before = Frame(kept);
    const std::uint64_t shownFirst = kept.FramesShown;
    const render::TBitmap again = Frame(kept);
    EXPECT_EQ(kept.FramesShown, shownFirst + 1) << "an unchanged sheet shows its kept frame";
    EXPECT_EQ(Differing(again, before), 0);
    EXPECT_EQ(Differing(again, Drawn()), 0) << "the kept frame is the sheet as drawn";
    EXPECT_EQ(text->ChildList, nullptr) << "the frames made no child list where there was none";

    TPrnSnapshot* added = nullptr;
    const struct {
        const char* What;
        std::function<void()> Edit;
    } edits[] = {
        {"a changed text", [&] { text->SetText("WWWW"); }},
        {"a text's colour", [&] { text->Colour = 0xFFFF0000; }},
        {"a moved element",
         [&] {
             text->SetPositionPoint({30, -60, 0});
         }},
        {"a hidden element", [&] { text->SetVisible(false); }},
        {"a new snapshot",
         [&] {
             added = AddSnapshot({60, 80, 0});
         }},
        {"the room's picture rendered again",
         [&] {
             post->Position->SetPoint({-0.8, 0.9, -0.6});
             added->MarkForUpdate();
         }},
        {"a moved snapshot",
         [&] {
             added->SetPositionPoint({60, 20, 0});
         }},
        {"a zoom change", [&] { Camera()->SetZoom(Camera()->Zoom * 1.5); }},
        {"a narrower view",
         [&] {
             c->SetViewportRect(render::TRect{0, 0, width - 60, height}, false, 0, 1);
         }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.What);
        edit.Edit();
        const std::uint64_t shown = kept.FramesShown;
        const render::TBitmap next = Frame(kept);
        EXPECT_EQ(kept.FramesShown, shown) << "the frame after the edit is drawn anew";
        EXPECT_GT(Differing(next, before), 0) << "the edit shows";
        EXPECT_EQ(Differing(next, Drawn()), 0) << "as the sheet drawn anew";
        // Kept again once drawn (a picture rendered in the frame keeps it the frame after).
        render::TBitmap after = Frame(kept);
        if (kept.FramesShown == shown) after = Frame(kept);
        EXPECT_EQ(kept.FramesShown, shown + 1) << "the edited sheet is kept in its turn";
        EXPECT_EQ(Differing(after, next), 0);
        before = next;
    }
}

INSTANTIATE_TEST_SUITE_P(Multisampling, GLKeptViewFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Multisampled") : std::string("SingleSample");
                         });

} // namespace
