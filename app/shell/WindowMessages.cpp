/*
 * Carries numbered window messages as one custom Qt event and handles those meant for the project
 * and view windows. A send builds the event on the stack and returns its Result after delivery,
 * while a post hands a heap event with an optional payload to Qt's queue. On arrival
 * HandleViewMessage first offers the event to HandleProjectMessage, then runs its own table, which
 * calls the controller, its project or the update hooks. THoverTracker watches the application's
 * events through a filter and exchanges hint messages with the main window.
 */
#include "app/shell/WindowMessages.h"

#include "app/modules/Modules.h"
#include "app/shell/Processor.h"
#include "app/shell/ProgramBody.h"

#include "foundation/BaseClass.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "services/UserActionsLog.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QObject>
#include <QTimerEvent>
#include <QWidget>

#include <exception>

namespace app {

namespace {

using M = TWindowMessage;

// Null stands both for a missing controller and for one without a project, so the handlers need a
// single test.
IProjectSeam* OperationsOf(TProcessor* controller) {
    return controller ? controller->Project : nullptr;
}

// Runs a routine of the update service or a download's completion: an error of it is handled as
// a service's (logged, never shown) and goes no further (the payload is freed with the event in
// every case).
template <class F>
void RunServiceGuarded(F&& f) {
    app::RunGuarded(std::forward<F>(f), TErrorOrigin::Service);
}

} // namespace

QEvent::Type TWindowMessageEvent::EventType() {
    // The static is initialised once, even when several threads post first, so one number marks
    // these events and a matching type is enough for the cast in See.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TWindowMessageEvent::TWindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(EventType()), Message(message), WParam(wParam), LParam(lParam) {}

TWindowMessageEvent::~TWindowMessageEvent() = default;

// Borrowed in both cases: posted parameters go with the event, sent ones belong to the sender, so
// a receiver must not keep the pointer after handling the message.
foundation::TCommandParamsBase* TWindowMessageEvent::CommandParams() const {
    if (Payload && Payload->Params) return Payload->Params.get();
    return SentParams;
}

std::intptr_t SendWindowMessage(QObject* receiver, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
    if (!receiver) return 0;
    TWindowMessageEvent event(message, wParam, lParam);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and Result can be read straight after.
    QCoreApplication::sendEvent(receiver, &event);
    return event.Result;
}

std::intptr_t SendCommandMessage(QObject* receiver, unsigned code, foundation::TCommandParamsBase* params) {
    if (!receiver) return 0;
    TWindowMessageEvent event(CommandMessage(code));
    event.SentParams = params;
    QCoreApplication::sendEvent(receiver, &event);
    return event.Result;
}

void PostWindowMessage(QObject* receiver, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::unique_ptr<TMessagePayload> payload) {
    if (!receiver) return; // the payload goes with this frame
    auto* event = new TWindowMessageEvent(message, wParam, lParam);
    event->Payload = std::move(payload);
    // Qt owns the event from here: it deletes it after delivery, and with the receiver's pending
    // events when the receiver dies first.
    QCoreApplication::postEvent(receiver, event);
}

void PostCommandMessage(QObject* receiver, unsigned code, foundation::TCommandParamsPtr params) {
    auto payload = std::make_unique<TMessagePayload>();
    payload->Params = std::move(params);
    PostWindowMessage(receiver, CommandMessage(code), 0, 0, std::move(payload));
}

void PostListing(QObject* receiver, bool sourceB, std::string text) {
    auto payload = std::make_unique<TMessagePayload>();
    // Counted before the move, which leaves text with unspecified content. The receiver gets this
    // length in LParam.
    const auto length = static_cast<std::intptr_t>(text.size());
    payload->Text = std::move(text);
    PostWindowMessage(receiver, MessageNumber(sourceB ? M::ListingB : M::ListingA), 0, length,
                      std::move(payload));
}

void PostCompletion(QObject* receiver, std::function<void()> completion) {
    auto payload = std::make_unique<TMessagePayload>();
    payload->Completion = std::move(completion);
    PostWindowMessage(receiver, MessageNumber(M::DownloadDone), 0, 0, std::move(payload));
}

TUpdateMessageHooks& UpdateMessageHooks() {
    // Starts with empty hooks. Callers get a reference to this one object, so what they assign is
    // what HandleViewMessage later calls.
    static TUpdateMessageHooks hooks;
    return hooks;
}

bool HandleProjectMessage(TProcessor* controller, TWindowMessageEvent& event) {
    const unsigned message = event.Message;
    // These messages carry commands the user gave (menu items, buttons, keys): an error of one is
    // handled as a command's, shown after the log's handler.
    if (IsCommandMessage(message)) {
        // Only the controller's own active module gets commands; the result is 1 as the senders
        // expect.
        if (controller && controller->ActiveModule)
            RunGuarded([&] {
                // The code is the offset from CommandFirst: message 1229 gives 1229 - 1224 = 5.
                // The range test above keeps it within 0 to 139, so it fits the byte.
                controller->ActiveModule->ExecuteCommand(
                    static_cast<std::uint8_t>(message - MessageNumber(M::CommandFirst)),
                    event.CommandParams());
            });
        event.Result = 1;
        event.Handled = true;
        return true;
    }
    IProjectSeam* project = OperationsOf(controller);
    switch (static_cast<M>(message)) {
    case M::OpenProject:
        RunGuarded([&] {
            // The shadow is invalidated only when Open returns true; otherwise the scene keeps the
            // one it has.
            if (project && project->Open() && controller) controller->InvalidateShadow();
        });
        break;
    case M::SaveProject:
        if (project) RunGuarded([&] { project->Save(); });
        break;
    case M::SaveProjectAs:
        if (project) RunGuarded([&] { project->SaveAs(); });
        break;
    case M::Undo:
        if (controller) RunGuarded([&] { controller->Undo(); });
        break;
    case M::Redo:
        if (controller) RunGuarded([&] { controller->Redo(); });
        break;
    // Handled stays untouched here, so HandleViewMessage goes on to its own table.
    default: return false;
    }
    // Also reached when there is no controller or project: the message is then taken without
    // effect.
    event.Handled = true;
    return true;
}

// The first step that can settle the question does so. No project gives 0, a CloseQuestion result
// of 0 or more is returned as it stands, and a project object without the modified flag gives 0.
// Only then is the user asked: Yes gives 0 if Save succeeds and 1 if not, No gives 0, and Cancel
// gives 1.
int AskMayCloseProject(TProcessor* controller) {
    if (!controller || !controller->Project) return 0;
    if (const int answer = controller->Project->CloseQuestion(); answer >= 0) return answer;
    auto* flags = foundation::Supports<foundation::IChangeFlags>(controller->Project->ProjectObject());
    if (!flags || !(flags->GetFlags() & foundation::cfModified)) return 0;
    const std::string text = std::string(foundation::UIText(206)) + controller->GetWindowCaption() +
                             std::string(foundation::UIText(207));
    switch (controller->MessageBox(text, platform::MB_YESNOCANCEL)) {
    case platform::IDYES: {
        // Read again after the message box has returned. If no project is left, the answer is 1,
        // as for a failed save.
        IProjectSeam* project = OperationsOf(controller);
        return project && project->Save() ? 0 : 1;
    }
    case platform::IDNO: return 0;
    default: return 1;
    }
}

bool HandleViewMessage(TProcessor*& controller, TWindowMessageEvent& event, QWidget* view) {
    if (HandleProjectMessage(controller, event)) return true;
    IProjectSeam* project = OperationsOf(controller);
    TUpdateMessageHooks& hooks = UpdateMessageHooks();
    switch (static_cast<M>(event.Message)) {
    case M::EraseBackground: event.Result = 1; break;
    case M::GetDialogCode: event.Result = 5; break;
    case M::WantSpecialKey: event.Result = 1; break;
    case M::ShutdownController:
        if (TProcessor* c = controller) {
            // The caller's own pointer is cleared first, so a message that arrives while Shutdown
            // runs finds no controller. A second 1127 finds null and does nothing.
            controller = nullptr;
            c->Shutdown();
        }
        break;
    case M::MayCloseProject:
        if (view && view->parentWidget()) view->parentWidget()->raise();
        event.Result = AskMayCloseProject(controller);
        break;
    case M::Splash:
        if (controller && controller->MainWindow)
            controller->MainWindow->Post(event.Message, event.WParam, event.LParam);
        break;
    case M::ClearProject:
        if (project) project->Clear();
        break;
    case M::ListingA:
    case M::ListingB:
        if (event.Payload) {
            const auto& hook = event.Message == MessageNumber(M::ListingA) ? hooks.ListingA : hooks.ListingB;
            std::string& text = event.Payload->Text;
            // LParam can only shorten the text: of 10 bytes, a value of 4 keeps 4, while 12 or a
            // negative value leaves all 10.
            if (event.LParam >= 0 && static_cast<std::size_t>(event.LParam) < text.size())
                text.resize(static_cast<std::size_t>(event.LParam));
            if (hook) RunServiceGuarded([&] { hook(text); });
        }
        break;
    case M::DownloadDone:
        if (event.Payload && event.Payload->Completion) RunServiceGuarded(event.Payload->Completion);
        break;
    case M::InstallUpdateFromFile:
        if (hooks.InstallUpdateFromFile) RunServiceGuarded(hooks.InstallUpdateFromFile);
        break;
    case M::ToggleHideObjects:
        if (project) project->ToggleHideObjects();
        break;
    case M::LibraryCommandsDone:
        if (hooks.LibraryCommandsDone) RunServiceGuarded(hooks.LibraryCommandsDone);
        break;
    default: return false;
    }
    event.Handled = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The hover tracker

THoverTracker::THoverTracker(TProcessor* controller) : controller_(controller) {}

THoverTracker::~THoverTracker() {
    // A tracker destroyed between Enter and Leave still has its filter installed; one removal is
    // enough at any depth.
    if (depth_ > 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    // This writes to the controller's Hover record, so a controller given to the tracker must
    // outlive it.
    stopTimer();
}

void THoverTracker::Enter() {
    // Only the step from 0 to 1 installs the filter. After two Enters the first Leave keeps it and
    // the second removes it.
    if (depth_++ == 0 && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void THoverTracker::Leave() {
    // An unmatched Leave is ignored, so the depth cannot go below zero and upset the next Enter.
    if (depth_ == 0) return;
    if (--depth_ == 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

// Clears Qt's timer id and the record's TimerID together, so the two agree on whether a hover
// timer is running.
void THoverTracker::stopTimer() {
    if (qtTimer_) killTimer(qtTimer_);
    qtTimer_ = 0;
    if (controller_) controller_->Hover.TimerID = 0;
}

bool THoverTracker::eventFilter(QObject* watched, QEvent* event) {
    See(watched, event);
    return false;
}

void THoverTracker::See(QObject* receiver, QEvent* event) {
    if (!controller_ || !event) return;
    THoverRecord& hover = controller_->Hover;
    if (event->type() == TWindowMessageEvent::EventType()) {
        if (static_cast<TWindowMessageEvent*>(event)->Message == MessageNumber(M::HintHidden))
            hover.HintShown = 0;
        return;
    }
    if (event->type() == QEvent::Timer) {
        // The filter also sees the timers of other objects, so both the receiver and the id must
        // be this tracker's own.
        if (receiver != this || !qtTimer_ || static_cast<QTimerEvent*>(event)->timerId() != qtTimer_) return;
        // A Qt timer repeats until killed; stopping it here makes each hover ask for the hint
        // once.
        stopTimer();
        void* view = controller_->ViewWindow ? controller_->ViewWindow->NativeHandle() : nullptr;
        if (controller_->MainWindow)
            controller_->MainWindow->Send(MessageNumber(M::ShowHint),
                                          reinterpret_cast<std::uintptr_t>(&hover),
                                          reinterpret_cast<std::intptr_t>(view));
        return;
    }
    if (event->type() != QEvent::MouseMove || !receiver || !receiver->isWidgetType()) return;
    // Moves inside the same widget stop here, so the delay counts from entering it and not from
    // the last move.
    if (receiver == hover.Excluded || receiver == hover.Under) return;
    stopTimer();
    if (hover.HintShown) {
        if (controller_->MainWindow) controller_->MainWindow->Post(MessageNumber(M::HintHidden), 0, 0);
        // Cleared at once, without waiting for the posted message, so the next move to another
        // widget does not post it again.
        hover.HintShown = 0;
    }
    hover.Under = receiver;
    qtTimer_ = startTimer(HoverDelayMs);
    // The record gets the fixed HoverTimerID, not Qt's id, which stays in qtTimer_. If startTimer
    // fails it returns 0, and the record shows no timer.
    hover.TimerID = qtTimer_ ? HoverTimerID : 0;
}

} // namespace app
