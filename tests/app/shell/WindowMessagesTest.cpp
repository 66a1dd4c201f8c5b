// The window messages of the view window on the recording back end: commands to the active module
// (sent and posted), owned payloads freed when undelivered, the close question, the update
// messages, the controller's detachment, the hover tracker of the controller's own loop, the popup
// menu and the file dialog runner.
#include "AppTestSupport.h"

#include "app/shell/ProcessorWindow.h"
#include "app/shell/WindowMessages.h"

#include "foundation/BaseClass.h"
#include "foundation/UIText.h"
#include "services/UserActionsLog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace apptest;
using M = app::TWindowMessage;

namespace {

// Parameters that say when they are freed.
struct TCountedParams : foundation::TCommandParamsBase {
    // Counts the parameter objects now alive: the constructor adds one and the destructor takes
    // one away. The tests compare the count before and after delivery to prove that a posted
    // command's parameters are neither freed too early nor left behind. An object on the test's
    // own stack counts as well.
    static int& Alive() {
        static int alive = 0;
        return alive;
    }
    int Value;
    explicit TCountedParams(int value) : Value(value) { ++Alive(); }
    ~TCountedParams() override { --Alive(); }
};

// A module that keeps the parameters of the commands it got.
class TParamsModule : public TRecordingPanelModule {
public:
    std::vector<std::pair<int, int>> Got; // code, parameter value (-1: none or foreign)
    // The cast tells the test's own parameters from null or foreign ones, which are noted as -1.
    // The base class is called afterwards, so its own recording goes on working.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        auto* counted = dynamic_cast<TCountedParams*>(params);
        Got.emplace_back(code, counted ? counted->Value : -1);
        TRecordingPanelModule::ExecuteCommand(code, params);
    }
};

// A module that records the wheel and the drags it gets.
class TDragModule : public TParamsModule {
public:
    std::vector<std::string> Input;
    // Positions are cut to whole numbers so the lines can be compared as text; a wheel event
    // gives, for example, "wheel 4 -120 105,206".
    app::TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext*, float x,
                                  float y) override {
        Input.push_back("wheel " + std::to_string(shift) + " " + std::to_string(delta) + " " +
                        std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        return app::mrHandled;
    }
    // Setting accept is what makes the window accept the drag. The word "source" is added only
    // when a source object comes with the call.
    app::TModuleResult DragOver(foundation::TObject* source, float x, render::TRenderContext*, float y,
                                int state, bool& accept) override {
        Input.push_back("over " + std::to_string(state) + " " + std::to_string(static_cast<int>(x)) + "," +
                        std::to_string(static_cast<int>(y)) + (source ? " source" : ""));
        accept = true;
        return app::mrHandled;
    }
    app::TModuleResult DragDrop(foundation::TObject* source, float x, render::TRenderContext*,
                                float y) override {
        Input.push_back("drop " + std::to_string(static_cast<int>(x)) + "," +
                        std::to_string(static_cast<int>(y)) + (source ? " source" : ""));
        return app::mrHandled;
    }
};

// Puts a real view window on top of the recording back end. Messages go in through the window, and
// the tests look at what comes out at the module, the project and the recorded events.
class Messages : public ControllerTest {
protected:
    TOperatingProject* operating = nullptr;
    TDragModule* module = nullptr;
    std::unique_ptr<app::TProcessorWindow> window;

    void SetUp() override {
        ControllerTest::SetUp();
        RegisterClassesOnce<TParamsModule, TDragModule>();
        // The base fixture's project is replaced by one that records its operations. The same
        // object is stored in both pointers: operating for the tests, project for the base
        // fixture's code.
        foundation::FreeAndNil(project);
        operating = TBaseObject::CreateWithID<TOperatingProject>(nullptr, 1);
        project = operating;
        // The module must exist before the controller is made, because it is handed over as the
        // active one; the controller is then linked to the project before it starts.
        module = project->ModulesList->Get<TDragModule>();
        processor = new app::TProcessor(project, module, &windows, settings);
        project->Processor = processor;
        ASSERT_TRUE(processor->Start());
        // The real view window (never shown: no GL here) with the controller attached.
        window = std::make_unique<app::TProcessorWindow>(nullptr);
        window->AttachController(processor);
        // Starting and attaching leave events of their own, which would spoil the exact
        // comparisons in the tests.
        Events().clear();
    }
    // The window goes before the base fixture clears up the controller it is attached to. The
    // hooks are shared by the whole program and may hold references to a finished test's locals,
    // so they are emptied here.
    void TearDown() override {
        window.reset();
        app::UpdateMessageHooks() = {};
        ControllerTest::TearDown();
    }
};

TEST_F(Messages, CommandMessagesReachTheActiveModuleWithTheirParameters) {
    TCountedParams params(7);
    // The parameters stay with the caller when a command is sent: they live on the stack and are
    // only lent for the call.
    EXPECT_EQ(app::SendCommandMessage(window.get(), foundation::cmGetProperties, &params), 1);
    ASSERT_EQ(module->Got.size(), 1u);
    EXPECT_EQ(module->Got[0], std::make_pair(31, 7));
    // A command travels as message 1224 plus its code, so codes 0 to 139 take the numbers 1224 to
    // 1363. The neighbours 1223 and 1364 answer 0 and do not reach the module, whose count stays
    // at two.
    EXPECT_EQ(app::SendWindowMessage(window.get(), 1224 + 139), 1) << "the last command number";
    EXPECT_EQ(app::SendWindowMessage(window.get(), 1364), 0) << "1364 falls to the standard handling";
    EXPECT_EQ(app::SendWindowMessage(window.get(), 1223), 0);
    EXPECT_EQ(module->Got.size(), 2u);

    // A posted command owns its parameters: delivered from the loop, freed after it.
    app::PostCommandMessage(window.get(), foundation::cmSwitchModule, std::make_unique<TCountedParams>(9));
    // Two are alive: the one on the stack and the posted one, which waits in the queue with its
    // event.
    EXPECT_EQ(TCountedParams::Alive(), 2);
    // Runs this window's queued events at once, without an event loop, so the results can be
    // checked on the next line.
    QCoreApplication::sendPostedEvents(window.get());
    ASSERT_EQ(module->Got.size(), 3u);
    EXPECT_EQ(module->Got[2], std::make_pair(55, 9));
    EXPECT_EQ(TCountedParams::Alive(), 1) << "only the one on the stack";
}

TEST_F(Messages, UndeliveredPayloadsAreFreedWithTheirEvent) {
    app::PostCommandMessage(window.get(), foundation::cmGetProperties, std::make_unique<TCountedParams>(1));
    // A shared pointer used as a probe: a use count of 2 means the completion still holds its
    // copy, 1 means it was freed, and the value would become 1 if it had run.
    auto alive = std::make_shared<int>(0);
    app::PostCompletion(window.get(), [alive] { ++*alive; });
    app::PostListing(window.get(), false, std::string(1000, 'x'));
    EXPECT_EQ(TCountedParams::Alive(), 1);
    EXPECT_EQ(alive.use_count(), 2);
    // The receiver dies before the loop runs: its pending events go with it.
    window.reset();
    // Qt removes the queued events of a destroyed receiver, and each event owns its payload. The
    // completion is therefore freed without being run, and the command does not reach the module.
    EXPECT_EQ(TCountedParams::Alive(), 0);
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_EQ(*alive, 0);
    EXPECT_TRUE(module->Got.empty());
    // Without a receiver nothing is queued at all.
    app::PostCommandMessage(nullptr, 1, std::make_unique<TCountedParams>(2));
    // The parameters are freed by the call itself, since no event exists to own them.
    EXPECT_EQ(TCountedParams::Alive(), 0);
}

TEST_F(Messages, ProjectOperationsAndControllerMessages) {
    for (M m : {M::OpenProject, M::SaveProject, M::SaveProjectAs, M::ClearProject, M::ToggleHideObjects})
        app::SendWindowMessage(window.get(), app::MessageNumber(m));
    // The list holds exactly one call for each message, in the order sent.
    EXPECT_EQ(operating->Calls,
              (std::vector<std::string>{"Open", "Save", "SaveAs", "Clear", "ToggleHideObjects"}));
    EXPECT_EQ(app::SendWindowMessage(window.get(), app::MessageNumber(M::EraseBackground)), 1);
    EXPECT_EQ(app::SendWindowMessage(window.get(), app::MessageNumber(M::GetDialogCode)), 5);
    EXPECT_EQ(app::SendWindowMessage(window.get(), app::MessageNumber(M::WantSpecialKey)), 1);

    // 1135 goes on to the main window with its parameters.
    app::SendWindowMessage(window.get(), app::MessageNumber(M::Splash), 3, 4);
    // The message is posted on, not sent, and the recorded line shows only its number and first
    // parameter.
    EXPECT_EQ(Events().back(), "Post(1135,3)");

    // 1132 and 1133 refresh the module's properties through command 31.
    module->Got.clear();
    app::SendWindowMessage(window.get(), app::MessageNumber(M::Undo));
    app::SendWindowMessage(window.get(), app::MessageNumber(M::Redo));
    // -1 stands for a command that came without the test's parameters; each of the two messages
    // gives one command 31.
    EXPECT_EQ(module->Got, (std::vector<std::pair<int, int>>{{31, -1}, {31, -1}}));

    // 1127 detaches the controller and shuts it down; later messages do not reach it.
    app::SendWindowMessage(window.get(), app::MessageNumber(M::ShutdownController));
    EXPECT_EQ(window->Controller, nullptr);
    EXPECT_TRUE(processor->IsShutDown);
    EXPECT_EQ(project->ShutdownCount, 1);
    // The window still answers 1 for a command with no controller attached, so the answer alone
    // does not prove delivery; the module's count, still two, shows that nothing arrived.
    EXPECT_EQ(app::SendCommandMessage(window.get(), 31, nullptr), 1);
    EXPECT_TRUE(module->Got.size() == 2u);
}

TEST_F(Messages, UpdateMessagesHandTheirPayloadsOverAndFreeThem) {
    std::vector<std::string> listings;
    // The hooks take the place of the real receivers of the update messages. They hold references
    // to this test's locals, which is why TearDown has to empty them.
    app::UpdateMessageHooks().ListingA = [&](const std::string& text) { listings.push_back("A:" + text); };
    app::UpdateMessageHooks().ListingB = [&](const std::string& text) { listings.push_back("B:" + text); };
    int commandsDone = 0;
    app::UpdateMessageHooks().LibraryCommandsDone = [&] { ++commandsDone; };
    app::PostListing(window.get(), false, "a.zip 1\n");
    app::PostListing(window.get(), true, "b.zip 2\n");
    // A listing gives only its first lParam characters to the parser.
    auto payload = std::make_unique<app::TMessagePayload>();
    // The length sent along is 5, so only "short" may reach the hook, although the payload holds
    // the whole text.
    payload->Text = "short and a tail";
    app::PostWindowMessage(window.get(), app::MessageNumber(M::ListingA), 0, 5, std::move(payload));
    app::PostWindowMessage(window.get(), app::MessageNumber(M::LibraryCommandsDone));
    int ran = 0;
    app::PostCompletion(window.get(), [&] { ++ran; });
    // A completion that raises is logged; its record is freed all the same.
    auto held = std::make_shared<int>(0);
    // The exception must not leave the event handler, or it would come out of sendPostedEvents
    // below. The shared pointer shows that the record is gone: its count falls back to 1.
    app::PostCompletion(window.get(), [held] { throw std::runtime_error("download failed"); });
    QCoreApplication::sendPostedEvents(window.get());
    // Listings arrive in the order they were posted, and the flag given to PostListing picks the
    // hook: false for A, true for B.
    EXPECT_EQ(listings, (std::vector<std::string>{"A:a.zip 1\n", "B:b.zip 2\n", "A:short"}));
    EXPECT_EQ(commandsDone, 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(held.use_count(), 1);
}

struct TCloseCase {
    const char* Name;
    bool Modified;
    int Answer; // 0: no question expected
    bool SaveSucceeds;
    // 0 lets the program close, 1 keeps it open.
    int Result;
    // Whether a save was tried, not whether it worked: the row with the failing save has true here
    // and the result 1.
    bool Saved;
};

TEST_F(Messages, CloseQuestionTable) {
    const TCloseCase cases[] = {
        {"unchanged project: no question", false, 0, true, 0, false},
        {"Yes and the save succeeds", true, platform::IDYES, true, 0, true},
        {"Yes but the save fails or is cancelled", true, platform::IDYES, false, 1, true},
        {"No closes without saving", true, platform::IDNO, true, 0, false},
        {"Cancel keeps the program open", true, platform::IDCANCEL, true, 1, false},
    };
    window->Owner = nullptr;
    view.Caption = "Project 0";
    for (const TCloseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        operating->Calls.clear();
        operating->SaveAnswer = c.SaveSucceeds;
        // The flag is set or removed for each row, because the project is the same one throughout
        // and would keep the state the last row left.
        if (c.Modified)
            operating->Change(foundation::cfModified);
        else
            operating->MaskFlags(~foundation::cfModified);
        // The answerer keeps all questions of the test, so a row is judged by how many were added
        // to this count.
        const std::size_t asked = answers.Questions().size();
        // An answer is queued only when a question is expected; an unused one would be taken by a
        // later row.
        if (c.Answer) answers.Push(c.Answer);
        EXPECT_EQ(app::SendWindowMessage(window.get(), app::MessageNumber(M::MayCloseProject)), c.Result);
        const auto questions = answers.Questions();
        ASSERT_EQ(questions.size(), asked + (c.Answer ? 1 : 0));
        if (c.Answer) {
            EXPECT_EQ(questions.back().text, std::string(foundation::UIText(206)) + "Project 0" +
                                                 std::string(foundation::UIText(207)));
            // 3 is the set of buttons Yes, No and Cancel.
            EXPECT_EQ(questions.back().flags, 3u);
            EXPECT_EQ(questions.back().caption, "Valtiro WEB");
        }
        EXPECT_EQ(operating->Calls, c.Saved ? std::vector<std::string>{"Save"} : std::vector<std::string>{});
    }
}

// --- the hover tracker

TEST_F(Messages, HoverTrackerStartsTimer101AndAsksTheMainWindowForTheHint) {
    QWidget a, b;
    // The moves are posted and not sent, so that they wait in the queue until the loop under test
    // picks them up.
    auto move = [](QWidget* to) {
        QCoreApplication::postEvent(to, new QMouseEvent(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3),
                                                        Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    };
    // Outside the controller's own loop nothing is tracked.
    move(&a);
    QCoreApplication::sendPostedEvents(&a);
    // A timer number of 0 means that no hover timer is running.
    EXPECT_EQ(processor->Hover.TimerID, 0);

    move(&a);
    processor->ProcessMessages();
    EXPECT_EQ(processor->Hover.TimerID, app::HoverTimerID);
    EXPECT_EQ(processor->Hover.Under, &a);
    // Moves over the same window do not restart it; the timer fires inside the loop only.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The pause is long enough for the hover timer to run out, yet nothing is handled until the
    // controller's loop runs again, so the list can still be cleared here.
    Events().clear();
    processor->ProcessMessages();
    // The timer works once for each hover: it is stopped when it fires, and the main window gets a
    // single request.
    EXPECT_EQ(processor->Hover.TimerID, 0);
    ASSERT_EQ(Events().size(), 1u);
    // The request carries the address of the hover record, through which the main window can reach
    // its fields.
    EXPECT_EQ(Events()[0],
              "Send(1142," + std::to_string(reinterpret_cast<std::uintptr_t>(&processor->Hover)) + ")");

    // The main window showed its hint; a move over another window takes it down first.
    processor->Hover.HintShown = 1;
    Events().clear();
    move(&b);
    processor->ProcessMessages();
    // Moving from a to b with a hint up does three things: it posts 1143, clears the flag and
    // starts the timer again for b.
    EXPECT_EQ(Events(), std::vector<std::string>{"Post(1143,0)"});
    EXPECT_EQ(processor->Hover.HintShown, 0);
    EXPECT_EQ(processor->Hover.Under, &b);
    EXPECT_EQ(processor->Hover.TimerID, app::HoverTimerID);

    // The excluded window (the hint itself) is not tracked; 1143 clears the flag.
    processor->Hover.Excluded = &a;
    processor->Hover.HintShown = 1;
    move(&a);
    app::PostWindowMessage(window.get(), app::MessageNumber(M::HintHidden));
    Events().clear();
    processor->ProcessMessages();
    EXPECT_EQ(processor->Hover.Under, &b);
    EXPECT_EQ(processor->Hover.HintShown, 0);
    EXPECT_TRUE(Events().empty());
}

// --- the popup menu

class Popup : public Messages {
protected:
    std::filesystem::path logDir;
    // The log folder lies inside the base fixture's folder, so the base set-up has to run first.
    void SetUp() override {
        Messages::SetUp();
        logDir = journalDir / "log";
        std::filesystem::create_directories(logDir);
        services::StartUserActionsLog(logDir, "");
    }
    // The runner belongs to the class, not to one menu, and holds references to a test's locals,
    // so it must be removed before the next test. The log is stopped before the base fixture
    // clears up.
    void TearDown() override {
        app::TProcessorPopupMenu::SetRunner(nullptr);
        services::StopUserActionsLog();
        Messages::TearDown();
    }
    // Lines may still be waiting in memory, so the log is flushed before its file is read back.
    std::string LogText() {
        services::UserActionsLog()->Flush();
        std::ifstream in(services::UserActionsLog()->FileName(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Popup, ChosenItemRunsAndIsLoggedByNameOrCommandNumber) {
    app::TProcessorPopupMenu menu;
    QAction* named = menu.addAction(QStringLiteral("Delete"));
    named->setObjectName(QStringLiteral("DeleteItem"));
    int triggered = 0;
    // An item made with AddItem brings its own handler and gets a command number; one made with
    // addAction has only Qt's triggered signal. Popup has to run both kinds.
    QAction* unnamed = menu.AddItem(QStringLiteral("Copy"), QString(), [&] { ++triggered; });
    int deleted = 0;
    QAction* plain = menu.addAction(QStringLiteral("Plain"));
    QObject::connect(plain, &QAction::triggered, [&] { ++deleted; });
    bool prepared = false;
    menu.OnPopup = [&](app::TProcessorPopupMenu&) { prepared = true; };
    QAction* choice = named;
    services::TUserActionsLog* log = services::UserActionsLog();
    // Stands in for showing the menu: it checks the state during the display and returns the item
    // the user would have picked. The choice is held by reference, so changing the variable is
    // enough for the next popup.
    app::TProcessorPopupMenu::SetRunner([&](QMenu& shown, const QPoint& at) -> QAction* {
        EXPECT_EQ(&shown, &menu);
        EXPECT_EQ(at, QPoint(40, 50));
        EXPECT_EQ(processor->PopupList, std::vector<QMenu*>{&menu}) << "listed while shown";
        EXPECT_EQ(log->MuteCount(), 1) << "the log is muted while the menu is shown";
        return choice;
    });
    menu.Popup(40, 50);
    EXPECT_TRUE(prepared);
    choice = unnamed;
    menu.Popup(40, 50);
    EXPECT_EQ(triggered, 1);
    choice = plain;
    menu.Popup(40, 50);
    EXPECT_EQ(deleted, 1) << "an item of QMenu's own is triggered";
    // Being listed and muting the log last only as long as the menu is shown; after three popups
    // both are back where they began.
    EXPECT_TRUE(processor->PopupList.empty());
    EXPECT_EQ(log->MuteCount(), 0);
    const std::string text = LogText();
    EXPECT_NE(text.find("LOG_MENU;\"DeleteItem\""), std::string::npos) << text;
    // The item without an object name is found in the log by its command number, the named one by
    // its name.
    const std::string number = std::to_string(app::TProcessorPopupMenu::CommandOf(unnamed));
    EXPECT_NE(text.find("LOG_MENU;\"" + number + "\""), std::string::npos) << text;
}

TEST_F(Popup, ActionThatRaisesRestoresTheListAndTheMuteCount) {
    app::TProcessorPopupMenu menu;
    QAction* failing =
        menu.AddItem(QStringLiteral("Fail"), QString(), [] { throw std::runtime_error("broken item"); });
    app::TProcessorPopupMenu::SetRunner([&](QMenu&, const QPoint&) { return failing; });
    // The exception goes through Popup to the caller, so the list and the mute count must be
    // restored on that way out as well.
    EXPECT_THROW(menu.Popup(1, 1), std::runtime_error);
    EXPECT_TRUE(processor->PopupList.empty());
    EXPECT_EQ(services::UserActionsLog()->MuteCount(), 0);
    // An item whose action raised leaves no menu line in the log.
    EXPECT_EQ(LogText().find("LOG_MENU"), std::string::npos);
}

// --- file dialogs

TEST_F(Messages, FileDialogsAreQtsOwn) {
    // The filter string alternates names and masks with bars between them; each pair becomes one
    // Qt filter, so "Projects|*.vtr" turns into "Projects (*.vtr)".
    QFileDialog* open = processor->PrepareOpenDialog("Projects|*.vtr|All files|*.*", "a.vtr", "", "Open");
    EXPECT_TRUE(open->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(open->nameFilters(), (QStringList{"Projects (*.vtr)", "All files (*.*)"}));
    QFileDialog* save = processor->PrepareSaveDialog("Projects|*.vtr", "b", true, "vtr", "", "Save");
    EXPECT_TRUE(save->testOption(QFileDialog::DontUseNativeDialog));
}

TEST_F(Messages, WheelAndDragsGoToTheModule) {
    // The two points differ on purpose: the module gets the global one, 105,206, and not the local
    // 5,6. The Control key arrives as shift value 4.
    QWheelEvent wheel(QPointF(5, 6), QPointF(105, 206), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    QMimeData data;
    QDragEnterEvent enter(QPoint(10, 11), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the module accepted the drag";
    QDragMoveEvent move(QPoint(12, 13), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &move);
    QDropEvent drop(QPointF(14, 15), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // Entering gives state 0 and moving gives state 2. No line ends in "source", because a drag
    // from outside the program brings no source object.
    EXPECT_EQ(module->Input, (std::vector<std::string>{"wheel 4 -120 105,206", "over 0 10,11", "over 2 12,13",
                                                       "drop 14,15"}));
}

TEST_F(Messages, InputLengthAsksWithQtsInputDialog) {
    // Without the replacement query the controller opens the real Qt dialog, which the code below
    // has to answer.
    processor->InputQuery = nullptr;
    // Answers each dialog from inside its own loop: first a bad number, then a good one. The state
    // outlives the test body: a poll still queued after it finds it finished.
    struct TState {
        QStringList Seen;
        int Round = 0;
        bool Finished = false;
    };
    auto state = std::make_shared<TState>();
    // A lambda cannot name itself, so it gets itself as an argument and puts a copy into each
    // timer; the copy keeps the shared state alive as long as a poll is pending.
    auto answer = [state](auto& self) -> void {
        if (state->Finished) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
                state->Seen << dialog->windowTitle() << dialog->textValue();
                // The first round enters "abc", which is refused and asked again; the second
                // enters "2500", which ends the question.
                dialog->setTextValue(state->Round++ == 0 ? QStringLiteral("abc") : QStringLiteral("2500"));
                dialog->accept();
                break;
            }
        // Looks again every 10 ms until both rounds are done, since a dialog may not be visible
        // yet when a poll runs.
        if (state->Round < 2) QTimer::singleShot(10, [self] { self(self); });
    };
    // Started before InputLength, which does not return until the dialogs are answered; the timer
    // fires inside the dialog's own loop.
    QTimer::singleShot(0, [answer] { answer(answer); });
    // This answers the message box that the bad number brings up between the two dialogs.
    answers.Push(platform::IDOK);
    double metres = 1.25;
    const bool ok = processor->InputLength(202, metres);
    state->Finished = true;
    EXPECT_TRUE(ok);
    // The user types in millimetres and the value is kept in metres: 1.25 is offered as 1250 with
    // one decimal, and 2500 comes back as 2.5.
    EXPECT_DOUBLE_EQ(metres, 2.5);
    // Two dialogs, each noted with its title and its starting text.
    ASSERT_EQ(state->Seen.size(), 4);
    EXPECT_EQ(state->Seen[0], QStringLiteral("Valtiro web"));
    // Either decimal separator will do, because the test does not set one.
    EXPECT_TRUE(state->Seen[1] == QStringLiteral("1250.0") || state->Seen[1] == QStringLiteral("1250,0"))
        << state->Seen[1].toStdString();
    const auto questions = answers.Questions();
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.back().text, std::string(foundation::UIText(391)));
    // 64 is the information icon with a single OK button.
    EXPECT_EQ(questions.back().flags, 64u);
}

} // namespace
