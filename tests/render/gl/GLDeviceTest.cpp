// Making GL devices from the controller's configurations, growing the back buffer, the checks of
// GL results and the deferred device reset.
#include "GLTestSupport.h"

#include "render/gl/GLCheck.h"

#include "foundation/Exceptions.h"

#include <QOpenGLFunctions_3_3_Core>

namespace {

using namespace render;
using namespace render::gl;
using gltest::GLTest;
using gltest::Logged;

TEST_F(GLTest, TheConfigurationsEndOnTheFirstWorkingRow) {
    // llvmpipe is a software rasterizer: the hardware rows (device type 1, the last four) fail.
    std::vector<TDeviceConfig> rows = DeviceConfigurations(nullptr, true);
    ASSERT_EQ(rows.size(), 8u);
    for (TDeviceConfig& r : rows)
        r.Width = 32, r.Height = 16;
    TRenderContext* made = CreateContextFromConfigurations(*manager->Factory, rows);
    auto* c = dynamic_cast<TGLContext*>(made);
    ASSERT_NE(c, nullptr);
    if (c->Renderer.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not on llvmpipe: " << c->Renderer;
    EXPECT_EQ(c->DeviceType, 2); // row 3: (0, 0, 2)
    EXPECT_FALSE(c->Config.NoMultisampling);
    EXPECT_EQ(manager->Count, 1);  // the failed rows left no context behind
    EXPECT_TRUE(Logged().empty()); // only a failing first row is logged
    EXPECT_EQ(c->BackBufferWidth, 32);
    EXPECT_EQ(PixelShaderMajor, 3);
    EXPECT_GT(ScreenDpiX, 0);
    // Without antialiasing every row has multisampling off.
    for (const TDeviceConfig& r : DeviceConfigurations(nullptr, false))
        EXPECT_TRUE(r.NoMultisampling);
}

TEST_F(GLTest, WhenEveryRowFailsTheFirstRowsMessageIsLoggedAndRaised) {
    std::vector<TDeviceConfig> rows = DeviceConfigurations(nullptr, true);
    rows.resize(8);
    for (TDeviceConfig& r : rows)
        r.DeviceType = 1; // hardware only
    TRenderContext* probe = nullptr;
    {
        TDeviceConfig any;
        any.DeviceType = 2;
        probe = manager->Factory->CreateContext(any);
    }
    bool software = dynamic_cast<TGLContext*>(probe)->Renderer.find("llvmpipe") != std::string::npos;
    foundation::FreeObject(probe);
    if (!software) GTEST_SKIP() << "a hardware device is there";
    Logged().clear();
    try {
        CreateContextFromConfigurations(*manager->Factory, rows);
        ADD_FAILURE() << "no exception";
    } catch (const foundation::ENonStopException& e) {
        EXPECT_STREQ(e.what(), "Failed to create device NOTAVAILABLE");
    }
    EXPECT_EQ(Logged(), (std::vector<std::string>{"Failed to create device NOTAVAILABLE"}));
    EXPECT_EQ(manager->Count, 0);
}

TEST_F(GLTest, TheBackBufferGrowsPerAxisAndNeverShrinks) {
    TGLContext* c = Make(800, 600);
    EXPECT_FALSE(c->SetViewportRect({0, 0, 1024, 500}, false, 0, 1));
    EXPECT_EQ(c->BackBufferWidth, 800);
    EXPECT_TRUE(c->SetViewportRect({0, 0, 1024, 500}, true, 0, 1));
    EXPECT_EQ(c->BackBufferWidth, 1024);
    EXPECT_EQ(c->BackBufferHeight, 600);
    EXPECT_FALSE(c->SetViewportRect({0, 0, 100, 100}, true, 0, 1));
    EXPECT_EQ(c->BackBufferWidth, 1024);
    // The new back buffer works.
    c->SetViewportRect({0, 0, 1024, 600}, false, 0, 1);
    c->BeginScene();
    c->Clear(7, 0xFF336699, 1.0, 0);
    c->EndScene(false);
    TBitmap b;
    c->ReadBuffer(0, b);
    ASSERT_EQ(b.Width, 1024);
    ASSERT_EQ(b.Height, 600);
    EXPECT_EQ(b.At(1023, 599), 0xFF336699u);
}

TEST(GLResults, NamesAndLogTexts) {
    EXPECT_EQ(ResultName(0x0507), "DEVICELOST");
    EXPECT_EQ(ResultName(0x0505), "OUTOFVIDEOMEMORY");
    for (std::uint32_t invalid : {0x0500u, 0x0501u, 0x0502u, 0x0506u})
        EXPECT_EQ(ResultName(invalid), "INVALIDCALL");
    EXPECT_EQ(ResultName(0x8876086A), "NOTAVAILABLE");
    EXPECT_EQ(ResultName(0x1234ABCD), "1234ABCD");
    EXPECT_EQ(ResultText(0x0502, "TGLContext.Present, glFlush"), "TGLContext.Present, glFlush (0x00000502)");
    gltest::Logged().clear();
    foundation::SetFoundationLogRoutine(&gltest::RememberLine);
    EXPECT_TRUE(CheckResult(nullptr, 0, "zero", true));
    EXPECT_FALSE(CheckResult(nullptr, 1, "positive", true)); // a positive result fails and is logged
    EXPECT_EQ(gltest::Logged(), (std::vector<std::string>{"positive (0x00000001)"}));
    foundation::SetFoundationLogRoutine(nullptr);
}

struct ResetCounter {
    int calls = 0;
    static void Reset(void* self) { ++static_cast<ResetCounter*>(self)->calls; }
};

TEST_F(GLTest, AnInvalidOperationIsLoggedAndResetsNothing) {
    TGLContext* c = Make();
    ResetCounter counter;
    SetDeviceResetHandler({&ResetCounter::Reset, &counter});
    c->F->glBindFramebuffer(GL_FRAMEBUFFER, 987654); // not a framebuffer name: GL_INVALID_OPERATION
    EXPECT_FALSE(c->CheckGL("TGLContext.Test, glBindFramebuffer", true));
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0], "TGLContext.Test, glBindFramebuffer (0x00000502)");
    EXPECT_FALSE(c->ResetNeeded);
    EXPECT_FALSE(c->IsDeviceLost());
    EXPECT_EQ(counter.calls, 0);
    c->BindTarget();
}

TEST_F(GLTest, AResetRaisedInsideACallIsDeferredToTheNextPaint) {
    TGLContext* c = Make();
    ResetCounter counter;
    SetDeviceResetHandler({&ResetCounter::Reset, &counter});
    EXPECT_FALSE(CheckResult(c, 0x0505, "TGLContext.Test, out of memory", true));
    EXPECT_EQ(counter.calls, 0); // never inside the call: the handler frees this very context
    EXPECT_TRUE(c->ResetNeeded);
    EXPECT_TRUE(c->IsDeviceLost());
    EXPECT_FALSE(c->Present());
    // The controller's paint: a lost device calls the handler, which replaces the context.
    if (c->IsDeviceLost()) CallDeviceResetHandler();
    EXPECT_EQ(counter.calls, 1);
    // Without permission to reset, the same code is only logged.
    TGLContext* other = Make();
    EXPECT_FALSE(CheckResult(other, 0x0505, "TGLContext.Test, out of memory", false));
    EXPECT_FALSE(other->ResetNeeded);
}

TEST_F(GLTest, ADestroyedGLContextIsALostDevice) {
    TGLContext* c = Make();
    EXPECT_FALSE(c->IsDeviceLost());
    c->ReleaseDevice();
    EXPECT_TRUE(c->IsDeviceLost());
    EXPECT_FALSE(c->Present());
}

} // namespace
