#pragma once
// The window messages of the view window and the project window: one table of numbers, delivered
// as a Qt event (TWindowMessageEvent). A send is handled at once and answers a result; a post is
// queued and handled from the event loop.
//
// Messages are in-process events only. What a message carries beyond its two numbers (a listing
// text, a completion routine, a command's parameters object) is owned by the event and freed with
// it, also when the event is never delivered (its receiver died first). Nothing that another process
// can reach ever carries a pointer or a routine: the single-instance hand-off speaks its own format.
#include "foundation/Commands.h"

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QWidget;

namespace app {

class TProcessor;

// The messages, numbered as the main window and the update threads know them (user messages are
// 1024 + n).
enum class TWindowMessage : unsigned {
    Paint = 15,
    EraseBackground = 20,
    GetDialogCode = 135,
    WantSpecialKey = 45086,
    ModuleSwitching = 1126,      // to the main window: 1 before, 0 after an activation change
    ShutdownController = 1127,   // detach the controller and shut it down
    MayCreateProject = 1128,     // to the main window
    OpenProject = 1129,          // Open of the project; the scene's shadow is invalidated after it
    SaveProject = 1130,          // Save
    SaveProjectAs = 1131,        // SaveAs
    Undo = 1132,                 // the controller's Undo
    Redo = 1133,                 // the controller's Redo
    MayCloseProject = 1134,      // the close question: 0 yes, 1 no
    Splash = 1135,               // passed on to the main window
    ClearProject = 1136,         // Clear ("New project")
    BeforeUpdateQuestion = 1137, // to the main window
    ListingA = 1138,             // the listing text of update source A
    DownloadDone = 1139,         // a download finished: its completion runs on the UI thread
    LibraryUpdated = 1141,       // to the main window
    ShowHint = 1142,             // to the main window: wParam the hover record, lParam the view
    HintHidden = 1143,           // the main window's hint was hidden
    InstallUpdateFromFile = 1144,
    ToggleHideObjects = 1145,
    ListingB = 1147,            // the listing text of update source B
    ProjectCleared = 1148,      // to the main window
    LibraryCommandsDone = 1149, // update source A ran the server's library commands
    CommandFirst = 1224,        // 1224 + code: command code (0 to 139) to the active module
    CommandLast = 1363,
};

constexpr unsigned MessageNumber(TWindowMessage message) {
    return static_cast<unsigned>(message);
}
constexpr bool IsCommandMessage(unsigned message) {
    return message >= MessageNumber(TWindowMessage::CommandFirst) &&
           message <= MessageNumber(TWindowMessage::CommandLast);
}
constexpr unsigned CommandMessage(unsigned code) {
    return MessageNumber(TWindowMessage::CommandFirst) + code;
}

// What a message carries beyond its numbers; owned by the event.
struct TMessagePayload {
    std::string Text;                     // a listing (1138, 1147)
    std::function<void()> Completion;     // a finished download's routine (1139)
    foundation::TCommandParamsPtr Params; // a posted command's parameters (1224 to 1363)
};

class TWindowMessageEvent : public QEvent {
public:
    // The Qt event type of every window message (registered once).
    static QEvent::Type EventType();

    TWindowMessageEvent(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    ~TWindowMessageEvent() override;

    unsigned Message;
    std::uintptr_t WParam;
    std::intptr_t LParam;
    // The answer of a send; set by the receiver.
    std::intptr_t Result = 0;
    // Whether a receiver took the message (the standard handling runs otherwise).
    bool Handled = false;
    // A sent command's parameters: owned by the sender, valid for the send only.
    foundation::TCommandParamsBase* SentParams = nullptr;
    std::unique_ptr<TMessagePayload> Payload;

    // The parameters of a command message: the posted ones, else the sent ones (nil when none).
    foundation::TCommandParamsBase* CommandParams() const;
};

// Handles the message at once; the receiver's result (0 when there is no receiver or nobody took it).
std::intptr_t SendWindowMessage(QObject* receiver, unsigned message, std::uintptr_t wParam = 0,
                                std::intptr_t lParam = 0);
// Command (message - 1224) with parameters the caller keeps; the result (1 when a module got it).
std::intptr_t SendCommandMessage(QObject* receiver, unsigned code, foundation::TCommandParamsBase* params);
// Queues the message; the event owns the payload. Without a receiver the payload is freed at once.
// Safe from any thread.
void PostWindowMessage(QObject* receiver, unsigned message, std::uintptr_t wParam = 0,
                       std::intptr_t lParam = 0, std::unique_ptr<TMessagePayload> payload = nullptr);
void PostCommandMessage(QObject* receiver, unsigned code, foundation::TCommandParamsPtr params);
// A listing text for source A (1138) or B (1147).
void PostListing(QObject* receiver, bool sourceB, std::string text);
// A finished download's routine (1139), run on the UI thread when the message arrives.
void PostCompletion(QObject* receiver, std::function<void()> completion);

// The update service's ends of messages 1138, 1147, 1149 and 1144 (each may be empty: the message
// is then taken and dropped).
struct TUpdateMessageHooks {
    std::function<void(const std::string&listing)> ListingA, ListingB;
    std::function<void()> LibraryCommandsDone;
    std::function<void()> InstallUpdateFromFile;
};
TUpdateMessageHooks& UpdateMessageHooks();

// The messages the project window takes: 1129 to 1133 and the commands 1224 to 1363. Sets Handled
// and Result; false when the message is not one of them.
bool HandleProjectMessage(TProcessor* controller, TWindowMessageEvent& event);
// The whole table of the view window (the project window's messages included); view is the view
// window (its parent is brought to the front for the close question). 1127 clears *controller
// before the controller shuts down.
bool HandleViewMessage(TProcessor*& controller, TWindowMessageEvent& event, QWidget* view);

// The close question (1134): 0 when the project may close, 1 when not.
int AskMayCloseProject(TProcessor* controller);

// The hover tracker of the controller's own message loop: while the loop runs it sees every event
// (never consuming one). A mouse move over a window other than the excluded one and the one already
// under the mouse restarts the 500 ms hover timer (101), first telling the main window (1143) that a
// shown hint goes; when the timer fires it stops and the main window is sent 1142 with the hover
// record; 1143 from the main window clears the hint-shown flag.
class THoverTracker : public QObject {
public:
    explicit THoverTracker(TProcessor* controller);
    ~THoverTracker() override;

    // Watches the application's events between Enter and Leave (they nest).
    void Enter();
    void Leave();
    bool Watching() const { return depth_ > 0; }
    void See(QObject* receiver, QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopTimer();
    TProcessor* controller_;
    int qtTimer_ = 0;
    int depth_ = 0;
};

} // namespace app
