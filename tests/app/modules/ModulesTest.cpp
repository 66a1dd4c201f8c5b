// Work modules: the keyboard nudge, module lookup by class, activation between the main window's
// messages, the repeat timer, the module render pass on the recording back end and the camera's
// view text.
#include "AppTestSupport.h"

#include "foundation/StrUtils.h"
#include "render/RenderPass.h"
#include "scene/ChildList.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

using namespace apptest;
using app::TModuleResult;

namespace {

// Runs work modules without a real window or graphics device: input and commands go in, and
// recorded nudges, commands, window events and render calls come out. Controller tests use the
// fixture's project with its room and design modules, and those that need the window call Start()
// first. The render tests add a scene and a fake context whose log is shared by the process, so it
// is cleared before each measured pass. The view text tests need just a camera, and check that its
// text form survives a trip through either decimal separator.
class Nudge : public ControllerTest {};

struct TNudgeCase {
    std::uint16_t Key;
    std::uint8_t Shift;
    int Axis; // 0 x, 1 y, 2 z
    double Step;
};

TEST_F(Nudge, KeysGiveAxisAndStepByModifiers) {
    // The sign of Step carries the direction, so Axis stays positive: Left, Down and Prior are
    // negative, Right, Up and Next positive. The plain step is 0.01, Ctrl alone divides it by ten
    // and Shift alone multiplies it by ten. Both together give 1.0, which is not the product of
    // the two factors.
    const TNudgeCase cases[] = {
        {app::vkLeft, app::shCtrl, 0, -0.001},
        {app::vkNext, app::shShift | app::shCtrl, 2, 1.0},
        {app::vkPrior, 0, 2, -0.01},
        {app::vkUp, app::shShift, 1, 0.1},
        {app::vkRight, 0, 0, 0.01},
        {app::vkDown, app::shCtrl, 1, -0.001},
    };
    for (const TNudgeCase& c : cases) {
        // Back to idle, so that each key counts as the first of a nudge. Without this the second
        // case would arrive as phase 2.
        room->NudgeState = 0;
        room->Nudges.clear();
        std::uint16_t key = c.Key;
        EXPECT_TRUE(app::IsHandled(room->KeyDown(key, c.Shift, nullptr)));
        ASSERT_EQ(room->Nudges.size(), 1u) << c.Key;
        const TNudge& n = room->Nudges[0];
        EXPECT_EQ(n.Phase, 1);
        EXPECT_EQ(n.Shift, c.Shift);
        // The vector has four parts and the last must stay 0, which makes it a direction and not a
        // point.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(n.Axis[i], i == c.Axis ? 1.0 : 0.0) << c.Key;
        EXPECT_DOUBLE_EQ(n.Step, c.Step) << c.Key;
        EXPECT_EQ(room->NudgeState, 2);
    }
}

// A nudge is a run of messages: phase 1 for the first key, 2 for a further key while NudgeState is
// 2, and 3 at the end, after which the state is 0 again.
TEST_F(Nudge, SecondKeyStepsAndEscapeEnds) {
    std::uint16_t key = app::vkLeft;
    room->KeyDown(key, 0, nullptr);
    key = app::vkUp;
    room->KeyDown(key, 0, nullptr);
    key = app::vkEscape;
    EXPECT_TRUE(app::IsHandled(room->KeyDown(key, app::shShift, nullptr)));
    ASSERT_EQ(room->Nudges.size(), 3u);
    EXPECT_EQ(room->Nudges[0].Phase, 1);
    EXPECT_EQ(room->Nudges[1].Phase, 2);
    EXPECT_EQ(room->Nudges[2].Phase, 3);
    // The end message moves nothing: its step is 0. Its axis is x although the last key stepped
    // along y, so a receiver must not take it for the axis of the last step. Its Shift comes from
    // the key that ended the nudge.
    EXPECT_EQ(room->Nudges[2].Step, 0.0);
    EXPECT_EQ(room->Nudges[2].Axis[0], 1.0);
    EXPECT_EQ(room->Nudges[2].Shift, app::shShift);
    EXPECT_EQ(room->NudgeState, 0);

    // Escape (or Enter) without a running nudge sends nothing, and is still handled.
    room->Nudges.clear();
    key = app::vkEscape;
    EXPECT_TRUE(app::IsHandled(room->KeyDown(key, 0, nullptr)));
    key = app::vkReturn;
    EXPECT_TRUE(app::IsHandled(room->KeyDown(key, 0, nullptr)));
    EXPECT_TRUE(room->Nudges.empty());
}

TEST_F(Nudge, PressEndsANudgeAndADragStateBlocksIt) {
    std::uint16_t key = app::vkRight;
    room->KeyDown(key, 0, nullptr);
    room->MouseDown(app::mbMiddle, 0, nullptr, 1, 1);
    EXPECT_EQ(room->NudgeState, 2) << "a middle press keeps the nudge";
    room->MouseDown(app::mbRight, 0, nullptr, 1, 1);
    // The right press sends the end message before anything else is recorded, so the list holds
    // exactly the start from the Right key and this end.
    EXPECT_EQ(room->NudgeState, 0);
    ASSERT_EQ(room->Nudges.size(), 2u);
    EXPECT_EQ(room->Nudges[1].Phase, 3);

    // A module's own drag (state -1) lets the key through as handled, with nothing sent.
    room->Nudges.clear();
    room->NudgeState = -1;
    key = app::vkLeft;
    EXPECT_TRUE(app::IsHandled(room->KeyDown(key, 0, nullptr)));
    EXPECT_TRUE(room->Nudges.empty());
    EXPECT_EQ(room->NudgeState, -1);
    // Other keys go to the base slot: not handled.
    key = 'A';
    EXPECT_FALSE(app::IsHandled(room->KeyDown(key, 0, nullptr)));
}

// Lookup goes by descent, not by exact class: a request for a base class is met by a module
// derived from it. Get adds a module when none fits, while FindModule just looks and returns null,
// so the count tells the two apart.
TEST_F(ControllerTest, GetModuleFindsDescendantsAndMakesOnePerClass) {
    app::TModulesList* list = project->ModulesList;
    EXPECT_EQ(list->ID, app::ModulesListID);
    EXPECT_EQ(list->Count, 2);
    // The base class finds an existing descendant.
    EXPECT_EQ(list->GetModule(foundation::ClassOf<TRecordingPanelModule>()), room);
    EXPECT_EQ(list->Get<TDesignTestModule>(), design);
    EXPECT_EQ(list->Count, 2);
    // A class without an instance is made once and appended.
    auto* view = list->Get<TViewTestModule>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(list->Count, 3);
    EXPECT_EQ(list->Get<TViewTestModule>(), view);
    EXPECT_EQ(view->Owner, list);
    EXPECT_EQ(list->FindModule(foundation::ClassOf<TDesignVariantModule>()), nullptr);
}

TEST_F(ControllerTest, ListChildrenAreFoundOrMadeByClassName) {
    app::TModulesList* list = project->ModulesList;
    foundation::TClusterReadContext context;
    // A stored child and a journal restore both go through GetModule with the registered class.
    EXPECT_EQ(list->CreateChild(context, app::tagModuleChild, "TRecordingPanelModule", "", 0).Object(), room);
    // No module of this class exists yet, so the restore has to make one, and the count goes from
    // 2 to 3. The stored child above matched the room and added nothing.
    foundation::TChildAnswer restored =
        list->CreateChild(context, foundation::tagRestoreObject, "TDesignVariantModule", "", 0);
    ASSERT_TRUE(restored.IsObject());
    EXPECT_EQ(restored.Object()->ClassName(), "TDesignVariantModule");
    EXPECT_EQ(list->Count, 3);
    // Other roles and classes that are not modules are passed over; unknown names raise, so the
    // reader passes over the group.
    EXPECT_TRUE(list->CreateChild(context, 0x102164, "TRoomTestModule", "", 0).IsIgnore());
    EXPECT_TRUE(list->CreateChild(context, app::tagModuleChild, "TProjectCommonCamera", "", 0).IsIgnore());
    EXPECT_THROW(list->CreateChild(context, app::tagModuleChild, "TNoSuchModule", "", 0),
                 foundation::Exception);
    EXPECT_EQ(list->Count, 3);
}

// The list passes cmRefresh on and follows it with cmGetProperties, in that order. A
// cmGetProperties sent to the list itself does not reach the room, so it can't stand in for a
// refresh.
TEST_F(ControllerTest, RefreshReachesEveryModuleAsPropertiesQuery) {
    project->ModulesList->ExecuteCommand(foundation::cmRefresh, nullptr);
    EXPECT_EQ(room->Commands, (std::vector<int>{foundation::cmRefresh, foundation::cmGetProperties}));
    EXPECT_EQ(design->Commands, (std::vector<int>{foundation::cmRefresh, foundation::cmGetProperties}));
    room->Commands.clear();
    project->ModulesList->ExecuteCommand(foundation::cmGetProperties, nullptr);
    EXPECT_TRUE(room->Commands.empty());
}

TEST_F(ControllerTest, SetModuleActiveJournalsBetweenTheTwoMessages) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(room->Active);
    // Closes the step that starting up may have filled, so the flag check below concerns the
    // activation alone.
    processor->Journal->CommitStep(0);
    Events().clear();
    const int focuses = view.Focuses;

    // The pair of messages, with 1 and then 0, encloses both the module's own switch and the
    // panel's move. Anything the switch does to the window has to happen between them.
    app::SetModuleActive(design, true);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"Send(1126,1)", "TDesignTestModule on", "panel in", "Send(1126,0)"}));
    EXPECT_EQ(view.Focuses, focuses + 1);
    EXPECT_NE(design->Flags & foundation::cfChanged, 0u) << "journalled before the change";

    Events().clear();
    // The module is active already, so the call must return before the first message: no event,
    // and no second focus.
    app::SetModuleActive(design, true);
    EXPECT_TRUE(Events().empty());
    // Deactivation uses the same enclosing pair but leaves the focus alone, which is why the count
    // below is still one above the start.
    app::SetModuleActive(design, false);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Send(1126,1)", "TDesignTestModule off", "panel out",
                                                  "Send(1126,0)"}));
    EXPECT_EQ(view.Focuses, focuses + 1);
}

TEST_F(ControllerTest, HideMeshesIsJournalledAndClearedOnDeactivation) {
    ASSERT_TRUE(Start());
    processor->Journal->CommitStep(0);
    room->SetHideMeshes(true);
    EXPECT_TRUE(room->HideMeshes);
    EXPECT_NE(room->Flags & foundation::cfChanged, 0u);
    // The hidden state must not outlive the module's turn, or the meshes would stay hidden while
    // another module is active.
    app::SetModuleActive(room, false);
    EXPECT_FALSE(room->HideMeshes);
}

TEST_F(ControllerTest, TimerTicksEveryTenMillisecondsWhileActive) {
    auto* viewModule = project->ModulesList->Get<TViewTestModule>();
    viewModule->SetTimer(true);
    // A repeated start must be harmless: the single deactivation below still has to leave no timer
    // running.
    viewModule->SetTimer(true);
    ASSERT_TRUE(viewModule->TimerRunning());
    QElapsedTimer clock;
    clock.start();
    // Ticks arrive through the event loop, so it has to be pumped here. Three ticks at ten
    // milliseconds need about 30 ms; the five second limit keeps a dead timer from hanging the
    // run, and the check after the loop then fails.
    while (viewModule->Ticks < 3 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(viewModule->Ticks, 3);
    // Deactivation stops it.
    viewModule->Active = true;
    app::SetModuleActive(viewModule, false);
    EXPECT_FALSE(viewModule->TimerRunning());
}

// A scene object that notes which walk drew it.
class TNotingObject : public scene::TBaseSceneObject {
public:
    // The note names the pass as well as the object, so a draw made during the shadow cube walk
    // can't be mistaken for one in the main walk.
    void DrawSelf(render::TRenderPass& pass) override {
        render::fake::Note(std::string("Draw(") + (pass.ShadowCubePass ? "cube" : "main") + ")");
    }
    // Kinds 1 and 2 both end up here and differ in FlagBit1 alone, so the note has to carry it.
    void DrawSelfPlain(render::TRenderPass& pass) override {
        render::fake::Note(std::string("DrawPlain(") + (pass.FlagBit1 ? "2" : "0") + ")");
    }
};

// The render pass of a timer module on the recording back end, by pass kind.
class ModuleRender : public ControllerTest {
protected:
    TViewTestModule* module = nullptr;
    // The fixture owns the scene; render::ProjectScene merely points at it and must be cleared
    // before the scene is freed.
    foundation::TOwned<scene::TScene> scene;
    render::fake::TFakeContext* context = nullptr;

    // The base SetUp comes first because it makes the project. The log is cleared last, so the
    // calls made while creating the context and setting its viewport don't show up in the first
    // outline.
    void SetUp() override {
        ControllerTest::SetUp();
        module = project->ModulesList->Get<TViewTestModule>();
        scene.reset(TBaseObject::New<scene::TScene>(nullptr));
        render::ProjectScene = scene.get();
        scene->Root->Children()->AddNew<TNotingObject>();
        render::TContextManager* manager = render::RenderEngine->Managers->AddManager();
        context = static_cast<render::fake::TFakeContext*>(manager->Factory->CreateContext({}));
        context->SetViewportRect({0, 0, 64, 48}, false, 0, 1);
        render::CurrentContext = context;
        render::fake::FakeLog().clear();
    }
    void TearDown() override {
        // Cleared first, so the global never points at a freed scene while the rest is torn down.
        render::ProjectScene = nullptr;
        scene.reset();
        ControllerTest::TearDown();
    }
    // Reduces the log to the calls whose order matters here. A line is kept when it begins with
    // one of the prefixes: "Draw" takes in both "Draw(main)" and "DrawPlain(2)", and
    // "SetLightEnabled(0" leaves out lights with other numbers.
    std::vector<std::string> Outline() {
        std::vector<std::string> out;
        for (const std::string& line : render::fake::FakeLog())
            for (const char* p : {"SetLighting", "SetLightEnabled(0", "SetDepthTest", "SetCullMode",
                                  "BeginScene", "Draw", "AfterRender", "EndScene"})
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    // One match is enough; going on could list the same line twice if prefixes
                    // ever overlap.
                    break;
                }
        return out;
    }
};

TEST_F(ModuleRender, PassKindsShareTheSetUpAndEndWithAfterRender) {
    for (int kind : {0, 1, 2}) {
        render::fake::FakeLog().clear();
        module->Render(context, kind, 0);
        const std::vector<std::string> outline = Outline();
        // Five opening lines and two closing ones are the least a pass can give. The assert also
        // guards the indexing from the end below.
        ASSERT_GE(outline.size(), 7u) << kind;
        EXPECT_EQ(outline[0], "SetLighting(true)");
        EXPECT_EQ(outline[1], "SetLightEnabled(0,true)");
        EXPECT_EQ(outline[2], "SetDepthTest(true)");
        EXPECT_EQ(outline[3], "SetCullMode(1)");
        EXPECT_EQ(outline[4], "BeginScene");
        EXPECT_EQ(outline[outline.size() - 2], "AfterRender(" + std::to_string(kind) + ")");
        EXPECT_EQ(outline.back(), "EndScene(true)");
        // What lies between the frame's opening and closing lines. With one object in the scene
        // the outline has 8 lines, and cutting 5 in front and 2 behind leaves its one draw.
        const std::vector<std::string> draws(outline.begin() + 5, outline.end() - 2);
        const std::vector<std::string> expected[] = {{"Draw(main)"}, {"DrawPlain(0)"}, {"DrawPlain(2)"}};
        EXPECT_EQ(draws, expected[kind]) << kind;
    }
}

TEST_F(ModuleRender, WithoutSceneOnlyTheFrame) {
    // The fixture still owns its scene; just the global is cleared. The module therefore has to
    // look at it on each render, and still open and close the frame when it is null.
    render::ProjectScene = nullptr;
    module->Render(context, 0, 0);
    EXPECT_EQ(Outline(),
              (std::vector<std::string>{"SetLighting(true)", "SetLightEnabled(0,true)", "SetDepthTest(true)",
                                        "SetCullMode(1)", "BeginScene", "AfterRender(0)", "EndScene(true)"}));
}

TEST_F(ControllerTest, CtrlPAndCtrlLSwitchTheModuleCamera) {
    auto* viewModule = project->ModulesList->Get<TViewTestModule>();
    ASSERT_NE(viewModule->Camera, nullptr);
    // Compared with the state found here, not with a fixed one, so the test checks the toggle and
    // not the module's default.
    const bool perspective = viewModule->Camera->IsPerspective();
    viewModule->CtrlPAction();
    EXPECT_NE(viewModule->Camera->IsPerspective(), perspective);
    const bool offset = viewModule->Camera->EyeOffset;
    viewModule->CtrlLAction();
    EXPECT_NE(viewModule->Camera->EyeOffset, offset);
    // The camera is one of the module's included objects.
    EXPECT_EQ(viewModule->FindByID(150), viewModule->Camera);
}

// --- the view text

class ViewText : public ::testing::Test {
protected:
    foundation::TOwned<app::TProjectCommonCamera> camera;
    void SetUp() override {
        RegisterTestClasses();
        camera.reset(TBaseObject::CreateWithID<app::TProjectCommonCamera>(nullptr, 150));
        foundation::TMat4d m;
        // Row r gets r + 0.5, 2r, -r - 0.25 and 0, or 1 in the last row, so row 1 is 1.5, 2,
        // -1.25, 0. Swapped rows or columns then show up in the text.
        for (int r = 0; r < 4; ++r)
            m[r] = {r + 0.5, r * 2.0, -r - 0.25, r == 3 ? 1.0 : 0.0};
        // A value without a finite decimal form, to test how many digits the text keeps.
        m[3].x = 1.0 / 3.0;
        camera->SetLocalMatrix(m);
        camera->SetFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 1000);
    }
    static std::vector<std::string> Pieces(const std::string& text) {
        return foundation::SplitByChars("|", text);
    }
};

TEST_F(ViewText, RoundTripWithEitherSeparator) {
    for (char separator : {'.', ','}) {
        foundation::ScopedDecimalSeparator local(separator);
        const std::string text = camera->ViewAsText();
        const auto pieces = Pieces(text);
        // 16 matrix numbers row by row, then 6 for the frustum. Piece 12 is row 3, x (3 * 4 + 0),
        // and piece 21 is the last frustum value, 1000.
        ASSERT_EQ(pieces.size(), 22u);
        EXPECT_EQ(pieces[0], separator == ',' ? "0,5" : "0.5");
        EXPECT_EQ(pieces[12], separator == ',' ? "0,333333333333333" : "0.333333333333333");
        EXPECT_EQ(pieces[21], "1000");

        foundation::TOwned<app::TProjectCommonCamera> other(
            TBaseObject::CreateWithID<app::TProjectCommonCamera>(nullptr, 0));
        other->RestoreViewFromText(text);
        EXPECT_EQ(other->ViewAsText(), text);
        // The text holds 15 digits, so the value comes back close to a third but not bit for bit.
        // Writing it again still gives the same text.
        EXPECT_NEAR(other->Local[3].x, 1.0 / 3.0, 1e-14);
        EXPECT_EQ(other->Frustum[5], 1000.0);
    }
}

TEST_F(ViewText, CommaTextReadsUnderPointSeparator) {
    std::string text;
    {
        // The inner block ends the comma setting before the point is set, so the reader gets a
        // text whose separator is not the current one.
        foundation::ScopedDecimalSeparator russian(',');
        text = camera->ViewAsText();
    }
    foundation::ScopedDecimalSeparator english('.');
    foundation::TOwned<app::TProjectCommonCamera> other(
        TBaseObject::CreateWithID<app::TProjectCommonCamera>(nullptr, 0));
    other->RestoreViewFromText(text);
    EXPECT_EQ(other->Local[0].x, 0.5);
    EXPECT_EQ(other->Frustum[2], -0.075);
}

TEST_F(ViewText, WrongShapeChangesNothingAndPartsApplyApart) {
    foundation::ScopedDecimalSeparator english('.');
    const std::string original = camera->ViewAsText();
    auto pieces = Pieces(original);
    // The inverse of Pieces: no bar before the first piece, and an empty piece keeps its place, so
    // the number of pieces is preserved.
    auto join = [](const std::vector<std::string>& p) {
        std::string s;
        for (std::size_t i = 0; i < p.size(); ++i)
            s += (i ? "|" : "") + p[i];
        return s;
    };
    auto shorter = pieces;
    shorter.pop_back();
    auto longer = pieces;
    longer.push_back("1");
    // 21 pieces, 23 pieces, no text, and bars alone. The count is checked before any value is
    // applied, so none of these may change even part of the camera.
    for (const std::string& text : {join(shorter), join(longer), std::string(), std::string("|||")}) {
        camera->RestoreViewFromText(text);
        EXPECT_EQ(camera->ViewAsText(), original) << text;
    }
    // A bad number in the matrix part: the frustum part still applies.
    auto badMatrix = pieces;
    // Piece 5 is row 1, y (1 * 4 + 1), which must keep its 2. Piece 16 is the first frustum value.
    badMatrix[5] = "x";
    badMatrix[16] = "-0.2";
    camera->RestoreViewFromText(join(badMatrix));
    EXPECT_EQ(camera->Frustum[0], -0.2);
    EXPECT_EQ(camera->Local[0].x, 0.5);
    EXPECT_EQ(camera->Local[1].y, 2.0);
    // A bad number in the frustum part: the matrix part still applies.
    auto badFrustum = pieces;
    badFrustum[0] = "7";
    // Piece 20 is the fifth frustum value, and an empty piece counts as a bad number.
    badFrustum[20] = "";
    camera->RestoreViewFromText(join(badFrustum));
    EXPECT_EQ(camera->Local[0].x, 7.0);
    // The text says -0.1 here, but -0.2 from the restore above stays: one bad number rejects the
    // whole frustum part, good values included.
    EXPECT_EQ(camera->Frustum[0], -0.2);
}

} // namespace
