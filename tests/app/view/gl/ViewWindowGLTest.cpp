// The view window on the OpenGL back end under Xvfb (llvmpipe): a project whose module renders one
// coloured box of the real scene, shown in the real project window on a main window. The picture is
// read back from the widget's own framebuffer (the path the screen shows); picking, the pick image
// key, the software-device warning, a device loss and a view outgrowing its back buffer, and the
// clicks a closing dialog leaves behind.
#include "AppGLSupport.h"

#include "app/modules/SelectionRegion.h"
#include "app/project/ProjectWindow.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/WindowMessages.h"

#include "foundation/BaseLists.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>

using namespace apptest;

namespace {

// The module of the test: renders the project scene as every timer module does and records the
// mouse events it gets.
class TBoxModule : public app::TTimerModule {
public:
    // One text per mouse event in order of arrival, so a test can compare whole sequences. A left
    // press at (12, 14) with no keyboard modifier reads "down 0 8 12,14": button 0, shift value 8
    // for the held left button, then the position.
    std::vector<std::string> Mouse;
    app::TModuleResult MouseDown(app::TMouseButton button, std::uint8_t shift, render::TRenderContext*,
                                 float x, float y) override {
        // The position is cut to whole pixels, which keeps the text exact and comparable.
        Mouse.push_back("down " + std::to_string(button) + " " + std::to_string(shift) + " " +
                        std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        return app::mrHandled;
    }
    app::TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext*, std::uint16_t&, float,
                                 float) override {
        // Only the shift value is kept: the expected text of a move must not depend on where the
        // pointer was.
        Mouse.push_back("move " + std::to_string(shift));
        return app::mrHandled;
    }
    // Key codes as the view hands them over, in the order pressed; the reference parameter is read
    // and left unchanged.
    std::vector<int> Keys;
    app::TModuleResult KeyDown(std::uint16_t& key, std::uint8_t, render::TRenderContext*) override {
        Keys.push_back(key);
        return app::mrHandled;
    }
    app::TModuleResult MouseUp(app::TMouseButton button, std::uint8_t shift, render::TRenderContext*, float,
                               float) override {
        Mouse.push_back("up " + std::to_string(button) + " " + std::to_string(shift));
        return app::mrHandled;
    }
};

class ViewWindowGL : public appgltest::BoxProjectGLTest<TBoxModule> {
protected:
    // A fatal failure or a skip in the base set-up returns only from that function, so the state
    // is checked before anything touches the display. The classes are registered and the engine
    // started before the project is made, since the project draws through both.
    void SetUp() override {
        ShellGLTest::SetUp();
        if (Stopped()) return;
        RegisterTestClasses();
        RegisterClassesOnce<TBoxModule>();
        render::ResetRenderServices();
        appgltest::StartGLRenderEngine();
        StartBoxProject(320, 240, "app-gl-tests");
    }

    // QOpenGLWidget renders before it reads the framebuffer back, so each call is a paint of its
    // own. Tests use it to trigger whatever the next paint is due to do, such as the reset of a
    // lost device.
    QImage Frame() { return view->grabFramebuffer(); }
    static bool IsWhite(QRgb p) { return appgltest::IsWhite(p); }
    static bool IsBoxRed(QRgb p) { return appgltest::IsRed(p); }
    QPoint Centre() const { return {view->width() / 2, view->height() / 2}; }
    // The box drawn at the centre, white in the corners, through the shared attachment.
    void ExpectBox(const char* when, bool shared = true) {
        SCOPED_TRACE(when);
        // Taken once, so that the size, the three pixels and LastFrameShared below all speak of
        // the same paint.
        const QImage image = Frame();
        // A null image leaves only this helper; the calling test goes on with its next line.
        ASSERT_FALSE(image.isNull());
        // The picture is in device pixels: a view 320 wide at a ratio of 2 gives an image 640
        // wide.
        EXPECT_EQ(image.size(), view->size() * view->devicePixelRatio());
        EXPECT_TRUE(IsWhite(image.pixel(2, 2))) << std::hex << image.pixel(2, 2);
        // Two pixels remain beyond this one on each axis, the same inset as (2, 2) has at the
        // opposite corner.
        EXPECT_TRUE(IsWhite(image.pixel(image.width() - 3, image.height() - 3)));
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_TRUE(IsBoxRed(centre)) << std::hex << centre;
        EXPECT_EQ(view->LastFrameShared, shared) << "shown through the back end's shared colour attachment";
    }
    // The caller owns the list; the picks get the raw pointer and fill it, and it goes when the
    // owner leaves scope.
    foundation::TOwned<foundation::TBaseList> NewList() {
        return foundation::TOwned<foundation::TBaseList>(
            TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
    }
};

TEST_F(ViewWindowGL, SoftwareDeviceWarnsOnceAndTheViewFillsTheClientPanel) {
    // The project was started in SetUp, so the warning has been asked by now. The count is
    // asserted first because the lines below index the first question.
    const auto questions = answers.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, std::string(foundation::UIText(368)));
    EXPECT_EQ(questions[0].flags, 64u);
    EXPECT_EQ(processor->DeviceType, 2) << "llvmpipe is refused as hardware; the reference rows take it";
    EXPECT_EQ(view->Controller, processor);
    EXPECT_EQ(factory->Window->Project(), project);
    EXPECT_EQ(factory->Window->Controller(), processor);
    EXPECT_EQ(view->parentWidget(), factory->Window->GetClientPanel());
    EXPECT_EQ(view->size(), factory->Window->GetClientPanel()->size());
    EXPECT_EQ(factory->Window->windowTitle().toStdString(), std::string(foundation::UIText(202)) + "0");
    EXPECT_EQ(processor->Context->Width, static_cast<std::uint32_t>(view->width()));
    EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
}

TEST_F(ViewWindowGL, BoxIsDrawnAndPicked) {
    ExpectBox("first paint");
    auto list = NewList();
    // The same list serves all four picks without being cleared here, so the counts 1, 0, 1, 0
    // hold only if each pick drops what the one before it found.
    processor->PickObjects(Centre().x(), Centre().y(), 0, list.get(), 0);
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(list->Items[0], box);
    processor->PickObjects(3, 3, 0, list.get(), 2);
    EXPECT_EQ(list->Count, 0) << "nothing at a corner";
    processor->PickObjectsInRect({Centre().x() - 20, Centre().y() - 20, Centre().x() + 20, Centre().y() + 20},
                                 list.get(), 0);
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(list->Items[0], box);
    processor->PickObjectsInRect({0, 0, 10, 10}, list.get(), 0);
    EXPECT_EQ(list->Count, 0);
}

TEST_F(ViewWindowGL, PickImageKeyShowsThePickColourUntilTheNextPaint) {
    ExpectBox("before");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Q, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    auto* c = static_cast<render::gl::TGLContext*>(processor->Context);
    // The box's place in the context's pick list decides its colour, so the expected colour is
    // worked out from the index instead of being fixed. An index below 0 means the box is not in
    // the list and has no colour to compare.
    const int index = c->PickObjects->IndexOf(box);
    ASSERT_GE(index, 0);
    const foundation::TVec4s colour = render::gl::TGLContext::PickColourOf(index);
    const QImage pick = Frame();
    const QRgb centre = pick.pixel(pick.width() / 2, pick.height() / 2);
    // The cast cuts the fraction off, so adding 0.5 rounds to the nearest byte: a component of 0.5
    // gives 127.5 + 0.5 = 128.
    EXPECT_EQ(qRed(centre), static_cast<int>(colour.x * 255 + 0.5f)) << std::hex << centre;
    EXPECT_EQ(qGreen(centre), static_cast<int>(colour.y * 255 + 0.5f));
    EXPECT_EQ(qBlue(centre), static_cast<int>(colour.z * 255 + 0.5f));
    EXPECT_FALSE(IsBoxRed(centre));
    ExpectBox("the next ordinary paint");
}

TEST_F(ViewWindowGL, LostDeviceIsResetAtTheNextPaintAndDrawsAgain) {
    ExpectBox("before the loss");
    auto* before = processor->Context;
    // The loss is simulated by the flag alone; nothing happens until the paint inside the next
    // ExpectBox notices it.
    static_cast<render::gl::TGLContext*>(before)->Lost = true;
    // Read before that paint, so the comparison below counts only releases made by the reset.
    const int released = project->ReleaseCount;
    ExpectBox("after the reset");
    // The context is read from the processor again, because the pointer taken before the loss need
    // not outlive the reset.
    EXPECT_NE(processor->Context, nullptr);
    EXPECT_FALSE(processor->Context->IsDeviceLost());
    EXPECT_GT(project->ReleaseCount, released) << "the project released its device resources";
    EXPECT_EQ(render::CurrentContext, processor->Context);
    EXPECT_EQ(answers.Questions().size(), 1u) << "the warning is not asked again";
}

TEST_F(ViewWindowGL, ViewLargerThanTheBackBufferStillDraws) {
    ExpectBox("small");
    auto* c = static_cast<render::gl::TGLContext*>(processor->Context);
    // The sizes are copied as numbers: after the resize the context is fetched anew and the old
    // pointer is not used.
    const int backWidth = c->BackBufferWidth, backHeight = c->BackBufferHeight;
    main->resize(900, 700);
    // The layout passes the new size on to the view through events, so these must run before its
    // size is read.
    QCoreApplication::processEvents();
    // Makes sure the view really outgrew the old buffer in both directions; otherwise the checks
    // below would prove nothing.
    ASSERT_GT(view->width(), backWidth);
    ASSERT_GT(view->height(), backHeight);
    c = static_cast<render::gl::TGLContext*>(processor->Context);
    EXPECT_GE(c->BackBufferWidth, view->width());
    EXPECT_GE(c->BackBufferHeight, view->height());
    EXPECT_GT(project->ReleaseCount, 0) << "a grown back buffer lets the project's device resources go";
    ExpectBox("grown");
    // Shrinking keeps the larger back buffer and draws into its top rows.
    main->resize(300, 200);
    QCoreApplication::processEvents();
    ExpectBox("shrunk");
}

TEST_F(ViewWindowGL, ClickAfterADialogIsEaten) {
    processor->PrepareOpenDialog("Projects|*.vtr", "", "", "Open");
    EXPECT_TRUE(view->IgnoreClick);
    const QPointF at(10, 10);
    // The dialog's closing click leaves a move with the button held and a release.
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent delivers straight to the view and returns when it is handled, so the record can be
    // checked at once.
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
    EXPECT_EQ(module->Mouse, std::vector<std::string>{"move 0"}) << "no button bits; the release dropped";
    // The next left press only clears the flag; the one after reaches the module.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));
    EXPECT_FALSE(view->IgnoreClick);
    EXPECT_EQ(module->Mouse.size(), 1u);
    // This release is no longer dropped and becomes entry 1, "up 0 0"; the press after it is the
    // first the module sees.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));
    // At least three, not exactly three, and the press is looked up with back(): further moves in
    // between would do no harm.
    ASSERT_GE(module->Mouse.size(), 3u);
    EXPECT_EQ(module->Mouse[1], "up 0 0");
    EXPECT_EQ(module->Mouse.back(), "down 0 8 12,14");
    EXPECT_EQ(main->focusWidget(), view) << "a left press focuses the view";
}

TEST_F(ViewWindowGL, SelectionFrameIsDrawnOverTheView) {
    // A region dragged from right to left still gives an ordered frame.
    processor->SelectionRegion->Start(false, 200, 150);
    // From (200, 150) to (40, 30) the ordered frame spans x 40 to 200 and y 30 to 150, which puts
    // its left edge at x = 40.
    processor->SelectionRegion->MouseMove(app::shLeft, 40, 30);
    const QImage image = Frame();
    // The dashed frame runs along x = 40 from y = 30 to 150: most of its pixels are dark, the
    // white background beside it is not.
    int dark = 0, beside = 0;
    auto darkAt = [&](int x, int y) { return qGray(image.pixel(x, y)) < 200; };
    // The 100 rows from 40 to 139 stay ten pixels clear of the frame's top and bottom edges, so
    // only the left edge is counted.
    for (int y = 40; y < 140; ++y) {
        // Three columns are accepted, so a line drawn one pixel to either side still counts.
        if (darkAt(39, y) || darkAt(40, y) || darkAt(41, y)) ++dark;
        if (darkAt(35, y) || darkAt(36, y)) ++beside;
    }
    // The gaps between the dashes stay white, so well under the full 100 rows is enough.
    EXPECT_GT(dark, 30);
    EXPECT_EQ(beside, 0);
    processor->SelectionRegion->Active = false;
    const QImage after = Frame();
    for (int x = 39; x <= 41; ++x)
        EXPECT_TRUE(IsWhite(after.pixel(x, 60))) << "no frame once the region ended";
}

TEST_F(ViewWindowGL, TabAndArrowsReachTheModule) {
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Down);
    // These are the Windows virtual key codes for Tab, Left and Down, not Qt's key values.
    EXPECT_EQ(module->Keys, (std::vector<int>{9, 0x25, 0x28}));
    EXPECT_EQ(main->focusWidget(), view) << "Tab does not move the focus away";
}

TEST_F(ViewWindowGL, MainWindowFreedBeforeTheControllerLeavesNoDanglingView) {
    ExpectBox("before");
    delete main;
    // The window is gone, so the fixture's pointer must not be used or freed again.
    main = nullptr;
    EXPECT_EQ(processor->ViewWindow, nullptr);
    EXPECT_EQ(factory->View, nullptr);
    // Neither call has a result to check: with the view gone they must simply return without
    // touching it.
    processor->Paint();
    processor->InvalidateView();
    EXPECT_EQ(processor->MessageBox("gone", 0), 1) << "no view, no question";
}

TEST_F(ViewWindowGL, UnsharedContextsShowTheReadBackPicture) {
    view->ReadBackOnly = true;
    ExpectBox("read back", false);
    // The read-back path must follow the view's size too: ExpectBox compares the picture with the
    // size the view has now.
    main->resize(700, 500);
    QCoreApplication::processEvents();
    ExpectBox("read back after a resize", false);
}

} // namespace
