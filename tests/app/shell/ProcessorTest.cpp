// The application controller on the recording back end: the start, the device configurations,
// paints with failing presents, pick passes, keys, routing, module switches with undo through the
// real journal, the controller's record in a real cluster file, the message box and length input.
#include "AppTestSupport.h"

#include "app/modules/SelectionRegion.h"
#include "app/updates/UpdateServices.h"

#include "foundation/FileStreams.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "render/ContextMatrices.h"
#include "services/RemoteFS.h"
#include "services/UserActionsLog.h"

#include <QFileDialog>
#include <QLineEdit>

#include <fstream>
#include <sstream>

using namespace apptest;

namespace {

// --- start and device configurations

TEST_F(ControllerTest, StartPublishesAndActivatesTheInitialModule) {
    // An ASSERT leaves the test at a failed start, since the lines below dereference the
    // controller.
    ASSERT_TRUE(Start());
    EXPECT_EQ(app::ProjectController, processor);
    EXPECT_EQ(foundation::CurrentJournal(), processor->Journal);
    EXPECT_EQ(processor->Journal->Root, project);
    EXPECT_EQ(processor->ActiveModule, room);
    EXPECT_TRUE(room->Active);
    EXPECT_FALSE(design->Active);
    // The design module is inactive here and still has its panel, so a later switch finds it
    // already built.
    ASSERT_NE(design->SidePanel, nullptr) << "every module builds its side panel at the start";
    EXPECT_EQ(windows.Made, 1);
    // The expected caption is put together from text 202 and a "0", so the check follows the text
    // table rather than a fixed wording.
    EXPECT_EQ(view.Caption, std::string(foundation::UIText(202)) + "0");
    EXPECT_EQ(processor->FindByID(60), processor);
    ASSERT_NE(render::CurrentContext, nullptr);
    EXPECT_EQ(processor->ModuleContext, render::CurrentContext);
    EXPECT_EQ(render::CurrentContext->Width, 640u);
    EXPECT_TRUE(answers.Questions().empty()) << "a hardware device asks nothing";

    // Freeing the controller has to take back what the start published: the two globals, the
    // current context and the window. The project outlives it, so its back pointer must be cleared
    // as well, or it would point at freed memory.
    FreeController();
    EXPECT_EQ(app::ProjectController, nullptr);
    EXPECT_EQ(foundation::CurrentJournal(), nullptr);
    EXPECT_EQ(render::CurrentContext, nullptr);
    EXPECT_EQ(project->Processor, nullptr);
    EXPECT_EQ(windows.Freed, 1);
}

// One start of the device loop. FailedRows and Antialias are the input; the other fields are what
// the last, successful request must carry. The row that succeeds is 7 - FailedRows, so 2 failures
// end at row 5.
struct TRowCase {
    int FailedRows; // rows 7 down to 8 - FailedRows fail
    bool Antialias;
    bool NoMultisampling;
    bool Hardware;
    int DeviceType;
    bool Warns;
};

// The rows are tried from 7 down, and the first device that can be made is kept. With 4 failures
// rows 7, 6, 5 and 4 are refused and row 3, flags (0,0,2), gives multisampling allowed, no
// hardware vertex processing and device type 2. Types other than 1 come with a warning to the
// user.
TEST_F(ControllerTest, ConfigurationRowsFromSevenDown) {
    // The rows' own flags: 7 (0,1,1), 6 (0,0,1), 5 (1,1,1), 4 (1,0,1), 3 (0,0,2), 2 (1,0,2),
    // 1 (0,0,3), 0 (1,0,3).
    const TRowCase cases[] = {
        {0, true, false, true, 1, false},  {1, true, false, false, 1, false},
        {2, true, true, true, 1, false},   {3, true, true, false, 1, false},
        {4, true, false, false, 2, true},  {5, true, true, false, 2, true},
        {6, true, false, false, 3, true},  {7, true, true, false, 3, true},
        {0, false, false, true, 1, false}, {1, false, false, false, 1, false},
    };
    for (const TRowCase& c : cases) {
        // The test framework runs these two once around the whole test, so they are called by hand
        // to give each case a new controller and a new device script. The settings and the script
        // must be filled in after SetUp and before Start, which reads them.
        TearDown();
        SetUp();
        settings.AntialiasEnabled = c.Antialias;
        Script().FailDevices = c.FailedRows;
        // The questions are counted as a difference, so the check holds whether or not the reset
        // above empties the list.
        const std::size_t asked = answers.Questions().size();
        ASSERT_TRUE(Start()) << c.FailedRows;
        // Every refused row costs one request and the successful one comes last: 3 failures make 4
        // requests, and back() is the configuration in use.
        ASSERT_EQ(Script().Requests.size(), static_cast<std::size_t>(c.FailedRows + 1));
        const render::TDeviceConfig& made = Script().Requests.back();
        EXPECT_EQ(made.DeviceType, c.DeviceType) << c.FailedRows;
        EXPECT_EQ(made.HardwareVertexProcessing, c.Hardware) << c.FailedRows;
        // Without antialiasing no row multisamples.
        EXPECT_EQ(made.NoMultisampling, c.NoMultisampling || !c.Antialias) << c.FailedRows;
        EXPECT_EQ(made.MultisampleCeiling, 16);
        EXPECT_EQ(processor->DeviceType, c.DeviceType);
        const auto questions = answers.Questions();
        // ASSERT keeps back() below from being called on an empty list.
        ASSERT_EQ(questions.size() - asked, c.Warns ? 1u : 0u) << c.FailedRows;
        if (c.Warns) {
            EXPECT_EQ(questions.back().text, foundation::UIText(368));
            EXPECT_EQ(questions.back().flags, 64u);
            EXPECT_EQ(questions.back().caption, "Valtiro WEB");
        }
    }
}

TEST_F(ControllerTest, ShaderModelSwitchesFollowTheDevice) {
    // The shader version is a global that the start turns into the two switches, so it has to be
    // set before Start. The second start with 2 shows that the switches are also cleared, not just
    // left as the first start set them.
    render::PixelShaderMajor = 3;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(render::ShadowsAvailable);
    EXPECT_TRUE(app::TileShaderModel3);
    FreeController();
    render::PixelShaderMajor = 2;
    ASSERT_TRUE(Start());
    EXPECT_FALSE(render::ShadowsAvailable);
    EXPECT_FALSE(app::TileShaderModel3);
}

TEST_F(ControllerTest, AllRowsFailingLogsOneErrorAndEnds) {
    const std::filesystem::path logFolder = journalDir / "Log";
    services::StartUserActionsLog(logFolder, "Software\\Test");
    // Eight failures use up rows 7 to 0, so the loop has nothing left to try.
    Script().FailDevices = 8;
    std::vector<std::string> shown;
    // The controller is made by hand here because OnNoDevice has to be attached between the
    // constructor and Start.
    processor = new app::TProcessor(project, room, &windows, settings);
    project->Processor = processor;
    processor->OnNoDevice = [&](const std::string& text) { shown.push_back(text); };
    EXPECT_FALSE(processor->Start());
    EXPECT_EQ(Script().Requests.size(), 8u);
    EXPECT_EQ(shown, (std::vector<std::string>{std::string(foundation::UIText(369))}));
    EXPECT_FALSE(room->Active) << "nothing is activated without a device";
    // The text is flushed and read before the log is stopped, because stopping packs the file and
    // the plain text would no longer be found under this name.
    services::UserActionsLog()->Flush();
    const std::filesystem::path file = services::UserActionsLog()->FileName();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    services::StopUserActionsLog(); // which packs the file
    // The text with number 8 is in the log and the one with number 7 is not: a refusal that is
    // followed by another try is passed over, and the last one is reported.
    EXPECT_NE(log.find("device 8 refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("device 7 refused"), std::string::npos);
}

TEST_F(ControllerTest, OtherExceptionsPassThroughTheConfigurationLoop) {
    // A refused device moves the loop on to the next row. An exception of another type must not be
    // taken for a refusal, so it leaves Start after the very first request.
    Script().RaiseForeign = true;
    processor = new app::TProcessor(project, room, &windows, settings);
    project->Processor = processor;
    EXPECT_THROW(processor->Start(), std::runtime_error);
    EXPECT_EQ(Script().Requests.size(), 1u);
}

// --- paints

class Paint : public ControllerTest {
protected:
    // Clearing comes after the start, so that what the start itself draws or records does not
    // count in the tests built on this fixture.
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(Start());
        render::fake::FakeLog().clear();
        Events().clear();
    }
};

TEST_F(Paint, FiveFailedPresentsEndThePaintAndTheNextTriesOne) {
    // 100 is far above the retry limit, so no attempt in the next two paints can succeed. The
    // first paint gives up after 5 tries and leaves the count at 5.
    Script().FailPresents = 100;
    processor->Paint();
    EXPECT_EQ(CountLines("Present"), 5);
    EXPECT_EQ(processor->PresentFailures, 5);
    EXPECT_EQ(project->ReleaseCount, 5) << "each failed present resets the device";
    render::fake::FakeLog().clear();
    // The failure count is kept between paints. It already stands at the limit, so this paint
    // makes a single attempt instead of five more, which keeps a dead device from stalling every
    // repaint.
    processor->Paint();
    EXPECT_EQ(CountLines("Present"), 1);
    // A success clears the count; a later failure retries again.
    Script().FailPresents = 0;
    processor->Paint();
    EXPECT_EQ(processor->PresentFailures, 0);
    // Two failures and then a success: three presents in one paint, possible because the
    // successful paint before it put the count back to 0.
    Script().FailPresents = 2;
    render::fake::FakeLog().clear();
    processor->Paint();
    EXPECT_EQ(CountLines("Present"), 3);
    EXPECT_EQ(processor->PresentFailures, 0);
}

TEST_F(Paint, FrameClearsToWhiteAndRendersPassZero) {
    processor->Paint();
    // 4294967295 is 0xFFFFFFFF, white with full alpha.
    EXPECT_EQ(CountLines("Clear(7,4294967295,1,0)"), 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Render(0,0)"}));
    // A normal frame overwrites what a pick pass drew, so the controller must not go on reading
    // picks from it.
    EXPECT_FALSE(processor->PickValid);
}

TEST_F(Paint, DeviceResetAskedInsideAContextCallWaitsForThePaint) {
    // The reset request can arrive while a context method is still running. Replacing the context
    // at that moment would pull the object from under its own caller, so the handler just sets
    // ResetPending and the next paint does the work.
    render::TRenderContext* before = processor->Context;
    EXPECT_TRUE(render::CallDeviceResetHandler());
    EXPECT_EQ(processor->Context, before) << "only marked";
    EXPECT_TRUE(processor->ResetPending);
    processor->Paint();
    EXPECT_FALSE(processor->ResetPending);
    EXPECT_EQ(project->ReleaseCount, 1);
    // One request is from the start and one from the reset inside the paint.
    EXPECT_EQ(Script().Requests.size(), 2u);
    EXPECT_EQ(render::CurrentContext, processor->Context);
}

TEST_F(Paint, LostDeviceIsResetFirst) {
    // The cast holds because these tests run on the recording back end, whose contexts are of this
    // class.
    static_cast<render::fake::TFakeContext*>(processor->Context)->DeviceLost = true;
    processor->Paint();
    EXPECT_EQ(project->ReleaseCount, 1);
    // A single present shows that the reset came before it. Presenting on the lost device first
    // would have cost a failed attempt and a retry.
    EXPECT_EQ(CountLines("Present"), 1);
}

TEST_F(Paint, PickPassIsReusedForTheSameKindUntilTheNextFrame) {
    foundation::TOwned<foundation::TBaseList> list(
        TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
    // A pick pass draws the view for one kind of pick, and the kind plus one is the first number
    // of the event: kind 0 is logged as Render(1,0), kind 1 as Render(2,0). The second point is
    // another pixel but the same kind, so it is answered from the pass already drawn.
    processor->PickObjects(10, 10, 0, list.get(), 2);
    processor->PickObjects(11, 12, 0, list.get(), 2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Render(1,0)"}));
    // A change of kind makes the drawn pass useless, even though no frame came between.
    processor->PickObjectsInRect({0, 0, 5, 5}, list.get(), 1);
    EXPECT_EQ(Events().back(), "Render(2,0)");
    // The last pass was of kind 1 and the next pick asks for kind 1 again. It still renders anew,
    // because the frame in between has replaced the pass.
    processor->RenderFrame();
    Events().clear();
    processor->PickObjects(10, 10, 1, list.get(), 2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Render(2,0)"}));
}

TEST_F(Paint, SelectionFrameDrawnAfterASuccessfulPaintOnly) {
    // The region is started visible (first argument false); a hidden one would draw no frame and
    // the count below would stay 0.
    processor->SelectionRegion->Start(false, 30, 40);
    processor->Paint();
    ASSERT_EQ(view.Frames.size(), 1u);
    Script().FailPresents = 100;
    processor->Paint();
    // The count stays at the one frame of the first paint: with no successful present there is no
    // picture to draw the frame over.
    EXPECT_EQ(view.Frames.size(), 1u);
}

TEST_F(Paint, RenderFlagsGoToContextAndProjectWhenChanged) {
    // The same value is set twice on purpose. The project must hear of it once, so repeated calls
    // cost nothing.
    processor->SetRenderFlags(0x40);
    processor->SetRenderFlags(0x40);
    EXPECT_EQ(project->RenderFlagsSeen, (std::vector<std::uint32_t>{0x40}));
    EXPECT_EQ(processor->Context->RenderFlags, 0x40u);
}

// --- keys

struct TKeyCase {
    std::uint16_t Key;
    // A mask of the shift keys. The expected events below show the bits: Ctrl+Shift arrives as 5,
    // Alt as 2 and Ctrl as 4, which leaves 1 for Shift.
    std::uint8_t Shift;
    const char* Expect; // the event, "" when the controller handles it silently
    // True when the key goes on to the module. The test expects KeyDown to return the opposite, as
    // the stub module does not take these keys.
    bool Forwarded;
};

TEST_F(Paint, KeyTable) {
    // Ctrl+W flips this global, so the old value is kept to compare with and to put back for the
    // tests that run later.
    const bool wireframe = render::Wireframe;
    const TKeyCase cases[] = {
        {'P', app::shCtrl, "CtrlP", false},
        {'L', app::shCtrl, "CtrlL", false},
        {'L', app::shCtrl | app::shShift, "CtrlL", false},
        {'W', app::shCtrl, "", false},
        {'Z', app::shCtrl, "", false},
        {'Z', app::shCtrl | app::shShift, "", false},
        {'Q', app::shCtrl | app::shShift | app::shAlt, "Render(1,8)", false},
        {'Q', app::shCtrl | app::shShift, "KeyDown(81,5)", true},
        {'P', 0, "KeyDown(80,0)", true},
        {'W', app::shAlt, "KeyDown(87,2)", true},
        {'A', app::shCtrl, "KeyDown(65,4)", true},
    };
    // The rows share one controller and run in order, and the checks after the loop add up the
    // effects of the whole table. A new row with W, Z or wireframe in it changes those sums.
    for (const TKeyCase& c : cases) {
        Events().clear();
        std::uint16_t key = c.Key;
        const bool handled = processor->KeyDown(key, c.Shift);
        EXPECT_EQ(handled, !c.Forwarded) << c.Key << "/" << int(c.Shift);
        if (*c.Expect)
            EXPECT_EQ(Events(), (std::vector<std::string>{c.Expect})) << c.Key << "/" << int(c.Shift);
        else
            EXPECT_TRUE(Events().empty()) << c.Key << "/" << int(c.Shift);
    }
    // The table holds Ctrl+W once, so the mode ends up inverted. Alt+W goes to the module and must
    // not flip it.
    EXPECT_EQ(render::Wireframe, !wireframe);
    render::Wireframe = wireframe;
    // Undo and redo both refresh the properties.
    EXPECT_EQ(std::count(room->Commands.begin(), room->Commands.end(), foundation::cmGetProperties), 2);
    // Arrows are the module's (a nudge), and handled.
    std::uint16_t key = app::vkLeft;
    // Unlike the letters in the table, an arrow is reported as handled although the module does
    // the work.
    EXPECT_TRUE(processor->KeyDown(key, 0));
    EXPECT_EQ(room->Nudges.size(), 1u);
}

TEST_F(ControllerTest, WithoutModuleNothingIsHandled) {
    // The null module is the point of this test: the controller must start and take input with
    // nothing active.
    processor = new app::TProcessor(project, nullptr, &windows, settings);
    project->Processor = processor;
    ASSERT_TRUE(processor->Start());
    std::uint16_t key = 'A';
    EXPECT_FALSE(processor->KeyDown(key, 0));
    // Wireframe belongs to the controller itself, so it works without a module, while the plain
    // letter above has nowhere to go.
    EXPECT_TRUE(processor->KeyDown(key = 'W', app::shCtrl));
    // Undoes the switch made by the key above, as the mode is global.
    render::Wireframe = false;
    EXPECT_FALSE(processor->MouseDown(app::mbLeft, 0, 1, 1));
    EXPECT_FALSE(processor->MouseWheel(0, 120, 1, 1));
    EXPECT_FALSE(processor->DragCancelled());
    EXPECT_EQ(processor->ViewAsText(), "");
    render::fake::FakeLog().clear();
    processor->Paint();
    // With no module there is nothing to draw, so the paint ends before it presents.
    EXPECT_EQ(CountLines("Present"), 0);
}

// Stands in for the keyboard, so the shift state can be tested without real keys being pressed.
class KeyStates : public services::ILogEnvironment {
public:
    std::uint8_t Held = 0;
    std::int16_t KeyState(int key) override {
        const bool down = (key == app::vkShift && (Held & app::shShift)) ||
                          (key == app::vkMenu && (Held & app::shAlt)) ||
                          (key == app::vkControl && (Held & app::shCtrl));
        // The high bit marks a key that is held down, as in the Windows GetKeyState. In 16 signed
        // bits that makes the value negative, so a test for "greater than zero" would miss it.
        return down ? static_cast<std::int16_t>(0x8000) : 0;
    }
};

TEST(ControllerShift, ShiftStateReadsEachKey) {
    KeyStates keys;
    services::SetLogEnvironment(&keys);
    // No key, each key alone, one pair and all three: a key read into the wrong bit or left out
    // would change at least one result.
    for (std::uint8_t held : {0, 1, 2, 4, 5, 7}) {
        keys.Held = held;
        EXPECT_EQ(app::TProcessor::ShiftState(), held);
    }
    // The environment is a pointer to the local object above, so it must be taken out before that
    // object goes.
    services::SetLogEnvironment(nullptr);
}

// --- routing and the selection region

TEST_F(Paint, RoutingGoesToTheRegionFirst) {
    // With no region active the press goes straight to the module.
    EXPECT_TRUE(processor->MouseDown(app::mbLeft, 0, 5, 6));
    EXPECT_EQ(Events(), (std::vector<std::string>{"MouseDown(0,5,6)"}));
    Events().clear();
    app::TSelectionRegion* region = processor->SelectionRegion;
    region->Start(false, 100, 50);
    // False here says that the module did not handle the press; the region has used it up, and no
    // event is recorded.
    EXPECT_FALSE(processor->MouseDown(app::mbLeft, 0, 100, 50)) << "taken by the region";
    EXPECT_TRUE(processor->MouseDown(app::mbRight, 0, 100, 50)) << "other buttons reach the module";
    EXPECT_FALSE(processor->MouseMove(app::shLeft, 40, 20));
    // Releasing the left button closes the region. With no callback given it runs its own pick
    // over the rectangle, which is the Render(1,0) expected below.
    EXPECT_FALSE(processor->MouseUp(app::mbLeft, 0, 40, 20));
    EXPECT_FALSE(region->Active);
    EXPECT_EQ(Events(), (std::vector<std::string>{"MouseDown(1,100,50)", "Render(1,0)"}))
        << "the release picks the objects inside the rectangle";
}

TEST_F(Paint, RegionEdgesAreOrderedAndNeverCollapse) {
    app::TSelectionRegion* region = processor->SelectionRegion;
    // The start point (100,50) becomes the fixed corner; the mouse moves the other one.
    region->Start(false, 100, 50);
    EXPECT_EQ(region->Points.size(), 1u);
    EXPECT_FALSE(region->MouseMove(0, 10, 10)) << "only with the left button held";
    // The move goes left and down, to (40,90). Each axis is sorted by itself: left is the smaller
    // of 100 and 40, top the smaller of 50 and 90, so the rectangle is 40..100 by 50..90.
    EXPECT_TRUE(region->MouseMove(app::shLeft, 40, 90));
    render::TRect r;
    EXPECT_TRUE(region->FrameRect(r));
    EXPECT_EQ(r.Left, 40);
    EXPECT_EQ(r.Right, 100);
    EXPECT_EQ(r.Top, 50);
    EXPECT_EQ(r.Bottom, 90);
    // Back on the start point both sides would be zero long. The region widens them to 1 pixel, so
    // a plain click still covers something to pick.
    EXPECT_TRUE(region->MouseMove(app::shLeft, 100, 50));
    region->FrameRect(r);
    EXPECT_EQ(r.Right - r.Left, 1);
    EXPECT_EQ(r.Bottom - r.Top, 1);
    // A further press while the region is active adds a point and does not start the region again.
    EXPECT_TRUE(region->MouseDown(app::mbLeft, 0, 70, 70));
    EXPECT_EQ(region->Points.size(), 2u);
    // A hidden region draws no frame.
    region->Start(true, 1, 1);
    EXPECT_FALSE(region->FrameRect(r));
    const std::size_t frames = view.Frames.size();
    region->DrawFrame();
    EXPECT_EQ(view.Frames.size(), frames);
}

// Adds nothing to the base class; the test needs objects that can be selected, not a shape.
class TSelectableStub : public scene::TBaseSceneObject {};

TEST_F(Paint, SelectPickedSelectsOrDeselectsWithCtrl) {
    foundation::TOwned<TSelectableStub> a(TBaseObject::CreateWithID<TSelectableStub>(nullptr, 0));
    foundation::TOwned<TSelectableStub> b(TBaseObject::CreateWithID<TSelectableStub>(nullptr, 0));
    app::TSelectionRegion* region = processor->SelectionRegion;
    // The list is filled by hand, so SelectPicked is tested without a pick pass.
    region->Picked->Add(a.get());
    region->Picked->Add(b.get());
    region->SelectPicked(0);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    region->SelectPicked(app::shCtrl);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
    // The region lives until TearDown, longer than the two objects. Clearing its list here keeps
    // it from holding pointers to objects freed at the end of this scope.
    region->Picked->Clear();
}

TEST_F(Paint, RegionCallbackGetsTheShiftState) {
    int calls = 0;
    std::uint8_t seen = 0;
    processor->SelectionRegion->Start(false, 3, 3, [&](app::TSelectionRegion&, std::uint8_t shift) {
        ++calls;
        seen = shift;
    });
    // The release comes with Ctrl on the start point itself, so the callback must run even when
    // the mouse has not moved, and must get the keys held at the release.
    processor->SelectionRegion->MouseUp(app::mbLeft, app::shCtrl, 3, 3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, app::shCtrl);
}

// --- module switches and the journal

TEST_F(Paint, SwitchToTheActiveModuleWritesNothing) {
    // The first commit closes whatever the start left open and gives a clean count. The second
    // commit adds a step if anything was recorded in between, so an equal count proves that the
    // switch wrote nothing.
    processor->Journal->CommitStep(0);
    const int steps = processor->Journal->Count;
    processor->SwitchModule(room);
    processor->Journal->CommitStep(0);
    EXPECT_EQ(processor->Journal->Count, steps);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Paint, SwitchThenUndoRestoresThePreviousModule) {
    processor->Journal->CommitStep(0);
    const int steps = processor->Journal->Count;
    processor->SwitchModule(design);
    EXPECT_EQ(processor->ActiveModule, design);
    EXPECT_EQ(processor->PreviousModule, room);
    EXPECT_TRUE(design->Active);
    EXPECT_FALSE(room->Active);
    processor->Journal->CommitStep(1);
    // The whole switch, with both modules changing state, must land in one step, or a single undo
    // would stop halfway.
    EXPECT_EQ(processor->Journal->Count, steps + 1);

    // Emptied so that the check below sees the button pressed by the undo and not the one pressed
    // by the switch.
    project->Pressed.clear();
    EXPECT_TRUE(processor->Undo());
    EXPECT_EQ(processor->ActiveModule, room);
    EXPECT_TRUE(room->Active);
    EXPECT_FALSE(design->Active);
    EXPECT_EQ(project->Pressed, (std::vector<std::string>{"TRoomTestModule"}));
    // Undo refreshes the properties of the module active after it.
    EXPECT_EQ(room->Commands.back(), foundation::cmGetProperties);
    // Redo brings the switch back through the step's after-image.
    EXPECT_TRUE(processor->Redo());
    EXPECT_EQ(processor->ActiveModule, design);
    EXPECT_TRUE(design->Active);
    EXPECT_FALSE(room->Active);
    EXPECT_TRUE(processor->Undo());
    EXPECT_EQ(processor->ActiveModule, room);
    // Nothing more to undo: still command 31, and false.
    room->Commands.clear();
    EXPECT_FALSE(processor->Undo());
    EXPECT_EQ(room->Commands, (std::vector<int>{foundation::cmGetProperties}));
}

TEST_F(ControllerTest, StoredInactiveModuleBecomesActiveFromTheControllerRecord) {
    ASSERT_TRUE(Start());
    // Makes the controller's record name the design module, while a new start would activate the
    // room.
    processor->SwitchModule(design);
    // The module's own record says "inactive"; the controller's record names it.
    design->Active = false;
    const std::filesystem::path path = journalDir / "project.vtr";
    {
        // The inner block closes the file before it is opened again for loading.
        foundation::TFileStream file(path, foundation::TFileMode::Create);
        foundation::SaveClusterFile(file, project, 1, 1, 1, true);
    }
    // The controller goes first, since it holds pointers into the project and its modules.
    FreeController();
    foundation::FreeAndNil(project);

    project = TBaseObject::CreateWithID<TTestProject>(nullptr, 1);
    // The old pointer belonged to the project just freed, so it is taken again from the new one
    // before Start uses it as the initial module.
    room = project->ModulesList->Get<TRoomTestModule>();
    ASSERT_TRUE(Start());
    EXPECT_EQ(processor->ActiveModule, room);
    foundation::TFileStream file(path, foundation::TFileMode::OpenRead);
    // The load runs over a live controller with the room active, and so has to move the activity
    // to the other module, not just fill in a field.
    EXPECT_EQ(foundation::LoadClusterFile(file, project, 1, 1), foundation::clrOK);
    // Looked up after the load; the fixture's own design pointer still means the module of the
    // freed project.
    auto* loaded = project->ModulesList->Get<TDesignTestModule>();
    EXPECT_EQ(processor->ActiveModule, loaded);
    EXPECT_TRUE(loaded->Active);
    EXPECT_FALSE(room->Active);
    EXPECT_EQ(project->Pressed, (std::vector<std::string>{"TDesignTestModule"}));
}

// --- message box and length input

class TScriptedInput : public app::IInputQuerySeam {
public:
    // Answers are used from the front, one per query. An empty list cancels too, so a test that
    // asks more often than expected ends rather than loops.
    std::vector<std::string> Replies; // "" cancels when it is the word "cancel"
    std::vector<std::string> Shown;
    // The text offered is recorded before the reply replaces it, so Shown tells what the user
    // would have seen. A "cancel" is left in the list, and so cancels later queries as well until
    // Replies is set again.
    bool InputQuery(const std::string& title, const std::string&, std::string& text) override {
        Shown.push_back(title + ":" + text);
        if (Replies.empty() || Replies.front() == "cancel") return false;
        text = Replies.front();
        Replies.erase(Replies.begin());
        return true;
    }
};

TEST_F(Paint, InputLengthAsksAgainAfterABadNumber) {
    // The decimal comma holds for this scope, both for the number shown and for the one typed.
    foundation::ScopedDecimalSeparator russian(',');
    TScriptedInput input;
    processor->InputQuery = &input;
    // The first reply is no number: the message appears and the question returns with "abc" still
    // in the field. The second is read as 1234.5 millimetres, so the result is 1.2345 metres. In
    // the other direction 2.5 metres was offered as "2500,0".
    input.Replies = {"abc", "1234,5"};
    double metres = 2.5;
    EXPECT_TRUE(processor->InputLength(1, metres));
    EXPECT_DOUBLE_EQ(metres, 1.2345);
    EXPECT_EQ(input.Shown, (std::vector<std::string>{"Valtiro web:2500,0", "Valtiro web:abc"}));
    const auto questions = answers.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, foundation::UIText(391));
    EXPECT_EQ(questions[0].flags, 64u);

    input.Replies = {"cancel"};
    metres = 3;
    EXPECT_FALSE(processor->InputLength(1, metres));
    // A cancelled query must leave the caller's value as it was.
    EXPECT_EQ(metres, 3.0);
}

TEST_F(Paint, MessageBoxGoesThroughTheControllerRoutine) {
    // The reply waits in the queue, and the value returned shows that the call came through the
    // controller's message box.
    answers.Push(6);
    EXPECT_EQ(foundation::ShowControllerMessage("Save?", 3), 6);
    const auto questions = answers.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Valtiro WEB");
    EXPECT_EQ(questions[0].text, "Save?");
}

TEST_F(Paint, ShutdownFreesTheJournalAndReleasesTheUI) {
    // The commits put finished steps into the journal, so the shutdown has a used journal to
    // dispose of and not an empty one.
    processor->Journal->CommitStep(0);
    processor->SwitchModule(design);
    processor->Journal->CommitStep(1);
    app::ShutDownProjectController(processor);
    EXPECT_TRUE(processor->IsShutDown);
    EXPECT_EQ(processor->Journal, nullptr);
    EXPECT_EQ(foundation::CurrentJournal(), nullptr);
    EXPECT_EQ(processor->ActiveModule, nullptr);
    EXPECT_EQ(design->SidePanel, nullptr);
    EXPECT_EQ(project->ShutdownCount, 1);
    EXPECT_TRUE(std::filesystem::is_empty(journalDir)) << "the journal file goes with the journal";
    // A second call must find the shutdown done and do nothing; the project would otherwise be
    // shut down twice.
    app::ShutDownProjectController(processor);
    EXPECT_EQ(project->ShutdownCount, 1);
}

} // namespace

namespace {

// --- the working plane and picked points

class WorkingPlane : public Paint {
protected:
    foundation::TOwned<scene::TBaseSceneObject> plane;
    void SetUp() override {
        Paint::SetUp();
        auto& c = *static_cast<render::fake::TFakeContext*>(processor->Context);
        // The camera stands at z = 5 and looks at the origin with y up, so the ray through the
        // middle of the view runs along negative z. This local hides the fixture's member of the
        // same name.
        foundation::TMat4d view = render::MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
        c.SetCameraMatrix(render::InverseOrIdentity(view, 1e-300));
        // Has to follow SetCameraMatrix, as it copies the view matrix held by the context.
        c.SetMatrixOfType(render::mtModelView, c.ViewMatrix);
        c.SetPerspectiveFov(1.0, 640.0 / 480.0, 0.1, 100);
        plane.reset(TBaseObject::CreateWithID<scene::TBaseSceneObject>(nullptr, 0));
    }
};

TEST_F(WorkingPlane, CentreOfTheViewMeetsThePlaneAtItsOrigin) {
    app::TPickState state;
    state.WorkingObject = plane.get();
    // The middle of a 640 by 480 view, where the ray passes exactly through the origin. The screen
    // point is also an output: x and y come back unchanged and z receives a depth between 0 and 1.
    foundation::TVec3d screen{320, 240, 0}, point{};
    EXPECT_TRUE(processor->ProjectToWorkingPlane(state, screen, point));
    EXPECT_NEAR(point.x, 0, 1e-9);
    EXPECT_NEAR(point.y, 0, 1e-9);
    EXPECT_NEAR(point.z, 0, 1e-9);
    EXPECT_NEAR(screen.x, 320, 1e-6);
    EXPECT_NEAR(screen.y, 240, 1e-6);
    EXPECT_GT(screen.z, 0);
    EXPECT_LT(screen.z, 1);

    // A free point stays on the unprojected ray: not on the plane.
    state.FreePoint = true;
    foundation::TVec3d free{};
    EXPECT_TRUE(processor->ProjectToWorkingPlane(state, screen, free));
    EXPECT_GT(std::abs(free.z), 1e-3);
}

TEST_F(WorkingPlane, PickPointWithoutHitsGivesTheWorkingPointAndTheRay) {
    app::TPickState state;
    state.WorkingObject = plane.get();
    // Lies 3 pixels across and 4 down from the screen point, so the distance from the press must
    // come out as 5.
    state.PressPoint = {317, 236, 0};
    foundation::TVec3d screen{320, 240, 0}, normal{}, point{}, direction{}, origin{};
    // Neither distance can be negative, so -1 shows whether the call wrote them.
    int fromPress = -1, sinceLast = -1;
    // Starts as a real object, so the null below proves that a miss clears it.
    foundation::TObject* picked = plane.get();
    Events().clear();
    EXPECT_FALSE(processor->PickPoint(state, screen, fromPress, sinceLast, picked, normal, point, direction,
                                      origin, 0, 1 | 2 | 4, 0, 3));
    EXPECT_EQ(fromPress, 5);
    EXPECT_EQ(sinceLast, 0);
    EXPECT_EQ(picked, nullptr);
    EXPECT_NEAR(point.z, 0, 1e-9);
    EXPECT_NEAR(normal.z, direction.z, 1e-12) << "nothing picked: the normal is the ray direction";
    EXPECT_LT(direction.z, 0);
    // One pick pass of kind 1 (a working object) serves the point and both bands.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Render(2,0)", "Render(1,0)"}));
}

} // namespace

namespace {

TEST(ControllerSettings, ReadFromTheSettingsFileWithDefaults) {
    // The process number keeps test programs running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("app-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The block closes the stream, so the text is on disk before the settings open the file.
        // UpdateMode is left out on purpose to bring out its default of 1.
        std::ofstream ini(folder / "conf.ini");
        ini << "[Common]\r\nAntialiasEnabled=0\r\n[Render]\r\nRefLevel=0.35\r\n";
    }
    foundation::TOwned<foundation::TSettings> settings(
        TBaseObject::CreateWithID<foundation::TSettings>(nullptr, 0));
    settings->Open((folder / "conf.ini").string());
    const auto values = app::TProcessor::TSettingsValues::Read(*settings);
    EXPECT_FALSE(values.AntialiasEnabled);
    EXPECT_EQ(values.UpdateMode, 1);
    // The level is kept as text here and turned into a number later, when it goes to the render
    // context.
    EXPECT_EQ(values.RefLevel, "0.35");
    // The settings object is freed before its folder is removed.
    settings.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(ControllerTest, RefLevelAndUpdateModeReachTheController) {
    settings.RefLevel = "0.35";
    settings.UpdateMode = 3;
    ASSERT_TRUE(Start());
    EXPECT_FLOAT_EQ(processor->Context->RefLevel, 0.35f);
    // Both update sources take the mode when they are made.
    ASSERT_NE(processor->Updates, nullptr);
    EXPECT_EQ(processor->Updates->SourceA->UpdateMode, 3);
    EXPECT_EQ(processor->Updates->SourceB->UpdateMode, 3);
    FreeController();
    // The level is read at the start, so a new controller is needed for the new text to count.
    settings.RefLevel = "high";
    ASSERT_TRUE(Start());
    EXPECT_FLOAT_EQ(processor->Context->RefLevel, 0.2f) << "an unreadable level keeps the context's own";
}

} // namespace

namespace {

// The input is pairs of a description and its patterns, split by bars; Qt wants "description
// (patterns)" joined by two semicolons. Patterns inside one pair change from semicolons to spaces,
// a description that already ends in its pattern does not get it twice, and a description without
// a pattern is dropped.
TEST(ControllerDialogs, FiltersInQtForm) {
    EXPECT_EQ(app::QtFileFilter("Projects|*.vtr|All files|*.*"), "Projects (*.vtr);;All files (*.*)");
    EXPECT_EQ(app::QtFileFilter("Pictures|*.jpg;*.png"), "Pictures (*.jpg *.png)");
    EXPECT_EQ(app::QtFileFilter("Projects (*.vtr)|*.vtr"), "Projects (*.vtr)");
    EXPECT_EQ(app::QtFileFilter(""), "");
    EXPECT_EQ(app::QtFileFilter("Dangling"), "");
}

TEST_F(Paint, DialogsAreMadeOnceAndDropTheNextClick) {
    QFileDialog* open = processor->PrepareOpenDialog("Projects|*.vtr", "a.vtr", journalDir.string(), "Open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->windowTitle(), "Open");
    EXPECT_EQ(open->nameFilters(), QStringList{"Projects (*.vtr)"});
    // Qt's own dialog gives its name field this object name, which is how the test reaches it.
    auto* nameEdit = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    EXPECT_EQ(nameEdit->text(), "a.vtr");
    // The same pointer comes back, so everything set by the previous call has to be replaced, the
    // title and the file name included.
    EXPECT_EQ(processor->PrepareOpenDialog("All|*.*", "", "", "Again"), open);
    EXPECT_EQ(open->windowTitle(), "Again");
    EXPECT_EQ(nameEdit->text(), "") << "no name asked for: the last one is not offered again";
    QFileDialog* save = processor->PrepareSaveDialog("Projects|*.vtr", "b", false, "vtr", "", "Save");
    ASSERT_NE(save, nullptr);
    EXPECT_NE(save, open);
    EXPECT_EQ(save->defaultSuffix(), "vtr");
    EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    // The save dialog is reused too, so asking for the overwrite question must clear the option
    // that the call before had set.
    processor->PrepareSaveDialog("Projects|*.vtr", "b", true, "vtr", "", "Save");
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
    // A default extension given as a pattern or with its dot is the suffix alone.
    for (const char* extension : {"*.jpg", ".jpg"}) {
        processor->PrepareSaveDialog("Images|*.jpg", "b", true, extension, "", "Print to file");
        EXPECT_EQ(save->defaultSuffix(), "jpg") << extension;
    }
    // Two calls for the open dialog and four for the save dialog, two of them in the loop: each
    // one asks the view to drop a click, whether the dialog is new or reused.
    EXPECT_EQ(view.IgnoredClicks, 6);
}

} // namespace
