// The render-pass record and its second-pass list.
#include "FakeRender.h"

#include "render/RenderPass.h"
#include "render/RenderServices.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using namespace render::fake;
using namespace foundation;

// Callback target for the queued draws. The queue takes a plain function and a pointer, so Draw
// gets its Drawer back through self. It notes the argument with the model-view translation and the
// light that the context holds at that moment: "1@20 light 1" is argument 1 drawn at x = 20 with
// light x = 1.
struct Drawer {
    std::vector<std::string> seen;
    static void Draw(void* self, TRenderPass& pass, std::uint8_t argument) {
        auto* d = static_cast<Drawer*>(self);
        TMat4d m;
        pass.Context->GetMatrixOfType(mtModelView, m);
        d->seen.push_back(std::to_string(argument) + "@" + Num(m[3].x) + " light " +
                          Num(pass.Context->LightPosition.x));
    }
};

TEST(RenderPass, InitFillsTheRecordFromFlagsAndServices) {
    TFakeRenderSetup setup;
    ResetRenderServices();
    setup.Context->SetRenderFlags(0x20);
    SceneLightPosition = {1, 2, 3};
    SceneFloorHeight = 0.5;
    TRenderPass pass;
    InitRenderPass(pass, nullptr, setup.Context, rpFlagBit0 | rpShadowCube | rpFlagBit9 | rpFlagBit10);
    EXPECT_EQ(pass.RenderFlags, 0x20u);
    EXPECT_TRUE(pass.FlagBit0);
    EXPECT_FALSE(pass.FlagBit1);
    EXPECT_TRUE(pass.ShadowCubePass);
    EXPECT_TRUE(pass.FlagBit9);
    EXPECT_TRUE(pass.FlagBit10);
    EXPECT_FALSE(pass.FlagBit3);
    EXPECT_FALSE(pass.ReflectionsSuspended);
    EXPECT_EQ(pass.LightPosition.z, 3);
    EXPECT_EQ(pass.FloorHeight, 0.5);
    EXPECT_TRUE(Mat4dIsIdentity(pass.PassMatrix));
    // InitRenderPass gives the record a second-pass list and FreeRenderPass deletes it and clears
    // the pointer, so in this test each Init is followed by a Free before the record is filled
    // again.
    ASSERT_NE(pass.SecondPass, nullptr);
    FreeRenderPass(pass);
    EXPECT_EQ(pass.SecondPass, nullptr);
    // Moving with mirrors disabled during movement suspends reflections; with the setting off not.
    SomethingMoving = true;
    InitRenderPass(pass, nullptr, setup.Context, 0);
    EXPECT_TRUE(pass.ReflectionsSuspended);
    FreeRenderPass(pass);
    DisableMirrors = 0;
    InitRenderPass(pass, nullptr, setup.Context, 0);
    EXPECT_FALSE(pass.ReflectionsSuspended);
    FreeRenderPass(pass);
    // The moving flag and the mirror setting are globals; without this reset they would reach the
    // tests that run later.
    ResetRenderServices();
}

TEST(RenderPass, SecondPassDrawsInQueueOrderAndRestoresTheMatrix) {
    TFakeRenderSetup setup;
    TFakeContext& c = *setup.Context;
    TRenderPass pass;
    InitRenderPass(pass, nullptr, &c, 0);
    Drawer d;
    // The rounds queue x = 30, 20, 10 with light 0, 1, 2, each overwriting the context's state of
    // the one before. The expected lines can come out only if the list keeps matrix and light at
    // queue time.
    for (int i = 0; i < 3; ++i) {
        c.SetMatrixOfType(mtModelView, Mat4dMakeTranslation({10.0 * (3 - i), 0, 0}));
        c.LightPosition = {static_cast<float>(i), 0, 0};
        QueueSecondPass(pass.SecondPass, pass, static_cast<std::uint8_t>(i), {&Drawer::Draw, &d});
    }
    c.SetMatrixOfType(mtModelView, Mat4dMakeTranslation({7, 0, 0}));
    DrawSecondPass(pass.SecondPass, pass);
    EXPECT_EQ(d.seen, (std::vector<std::string>{"0@30 light 0", "1@20 light 1", "2@10 light 2"}));
    TMat4d m;
    c.GetMatrixOfType(mtModelView, m);
    EXPECT_EQ(m[3].x, 7);
    FreeRenderPass(pass);
}

TEST(RenderPass, SaveAndRestoreKeepTheOuterQueue) {
    TFakeRenderSetup setup;
    TRenderPass pass;
    InitRenderPass(pass, nullptr, setup.Context, 0);
    Drawer d;
    QueueSecondPass(pass.SecondPass, pass, 1, {&Drawer::Draw, &d});
    TSecondPassList* own = pass.SecondPass;
    TRenderPass copy;
    // The copy needs a list of its own: with a shared one, the Clear below would empty the saved
    // queue too. Restoring fills the record's own list again and leaves the copy its list, which
    // is why both records are freed at the end.
    SaveRenderPass(pass, copy);
    EXPECT_NE(copy.SecondPass, own);
    EXPECT_EQ(copy.SecondPass->Count, 1);
    // The inner walk (a mirror) empties and fills the record's queue and changes its fields.
    pass.SecondPass->Clear();
    pass.PassLevel = 1;
    pass.MirrorDepth = 2;
    QueueSecondPass(pass.SecondPass, pass, 9, {&Drawer::Draw, &d});
    QueueSecondPass(pass.SecondPass, pass, 9, {&Drawer::Draw, &d});
    RestoreRenderPass(copy, pass);
    EXPECT_EQ(pass.SecondPass, own);
    EXPECT_EQ(pass.PassLevel, 0);
    EXPECT_EQ(pass.MirrorDepth, 0);
    ASSERT_EQ(pass.SecondPass->Count, 1);
    EXPECT_EQ(pass.SecondPass->Element(0)->Argument, 1);
    FreeRenderPass(copy);
    FreeRenderPass(pass);
}

} // namespace
