#pragma once
// The window side of the usage log: one application event filter that turns the events of the UI
// thread into the window messages the log records (mouse, keys, focus, close, menu commands, edit
// changes, timers), gives every widget a stable 32-bit window handle, names windows by the chain of
// their parents, writes layout snapshots and the screen and system lines, and keeps the key states
// for `LoggedGetKeyState`.
//
// The log itself (services/UserActionsLog) starts before the application object exists;
// `InstallLogHooks` is called once it does and plugs the filter and the naming into the log. The
// program's order: StartUserActionsLog, the QApplication, InstallLogHooks, LogProcessModules, the
// main window, the event loop, Flush, RemoveLogHooks, StopUserActionsLog.
//
// Password edits (and widgets marked with `SetLogSensitive`) never give their text or the characters
// typed into them to the log: only their non-printing keys are recorded.
#include "services/UserActionsLog.h"

#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace ui {

using services::WindowHandle;

// Window message numbers the log writes.
constexpr unsigned WM_DESTROY = 0x02;
constexpr unsigned WM_SIZE = 0x05;
constexpr unsigned WM_SETFOCUS = 0x07;
constexpr unsigned WM_PAINT = 0x0F;
constexpr unsigned WM_CLOSE = 0x10;
constexpr unsigned WM_WINDOWPOSCHANGED = 0x47;
constexpr unsigned WM_KEYDOWN = 0x100;
constexpr unsigned WM_KEYUP = 0x101;
constexpr unsigned WM_CHAR = 0x102;
constexpr unsigned WM_SYSKEYDOWN = 0x104;
constexpr unsigned WM_SYSKEYUP = 0x105;
constexpr unsigned WM_SYSCHAR = 0x106;
constexpr unsigned WM_COMMAND = 0x111;
constexpr unsigned WM_TIMER = 0x113;
constexpr unsigned WM_MOUSEMOVE = 0x200;
constexpr unsigned WM_LBUTTONDOWN = 0x201;
constexpr unsigned WM_LBUTTONUP = 0x202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
constexpr unsigned WM_RBUTTONDOWN = 0x204;
constexpr unsigned WM_RBUTTONUP = 0x205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x206;
constexpr unsigned WM_MBUTTONDOWN = 0x207;
constexpr unsigned WM_MBUTTONUP = 0x208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x209;
constexpr unsigned WM_MOUSEWHEEL = 0x20A;
constexpr unsigned EN_CHANGE = 0x300;

// Button and key bits of the mouse messages' first parameter.
constexpr int MK_LBUTTON = 0x01;
constexpr int MK_RBUTTON = 0x02;
constexpr int MK_SHIFT = 0x04;
constexpr int MK_CONTROL = 0x08;
constexpr int MK_MBUTTON = 0x10;
constexpr int MK_XBUTTON1 = 0x20;
constexpr int MK_XBUTTON2 = 0x40;

// Virtual key codes of the keys the program tests.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

// The virtual key code of a Qt key (0 for keys without one).
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// A control that names itself in the log.
class ILoggedControl {
public:
    virtual ~ILoggedControl() = default;
    virtual std::string GetLogName() = 0;
};

// A control that names windows belonging to it that are no controls of their own.
class ILoggedChildWindows {
public:
    virtual ~ILoggedChildWindows() = default;
    virtual std::string GetChildLogName(WindowHandle window) = 0;
};

// The window handle of a widget (made on first need, stable while the widget lives, never reused);
// 0 for none.
WindowHandle WindowHandleOf(const QWidget* widget);
// The widget of a handle, or null (unknown or destroyed).
QWidget* WidgetOfHandle(WindowHandle window);

// The logical parent of a window: the one set with `SetLogicalParent` (a drop-down list names its
// combo box), else its parent widget.
void SetLogicalParent(QWidget* window, QWidget* parent);
QWidget* LogicalParent(const QWidget* window);

// Marks a widget as a part of another control (a window without a control of its own): it is named
// after its logical parent.
void MarkLogChildWindow(QWidget* widget);
// Marks a widget whose text and typed characters must never reach the log. Password edits are
// always treated so.
void SetLogSensitive(QWidget* widget, bool sensitive);
bool IsLogSensitive(const QWidget* widget);

// The log's name of a window: the chain of its parents' names, "_" + object name (or class name
// without namespace) per control; windows without a control are named after their logical parent.
// Of the windows of one logical parent named by their class (and text), the second and later in
// the order of their handles carry their number ("_TPanel", "_TPanel2").
std::string WindowLogName(QWidget* widget);

// The event filter and the log environment of the window side.
class TLogHooks : public QObject, public services::ILogEnvironment {
public:
    // `next` serves what the window side does not (clean-up, packing, identification lines).
    explicit TLogHooks(services::ILogEnvironment* next);
    ~TLogHooks() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ILogEnvironment
    void CleanUpLogFolder(const std::filesystem::path& folder) override;
    void PackLog(const std::filesystem::path& logFile) override;
    void LogSystemInfo(services::TUserActionsLog& log) override;
    void LogIdLines(services::TUserActionsLog& log) override;
    std::string WindowLogName(WindowHandle window) override;
    std::int16_t KeyState(int virtualKey) override;

    // Writes a layout snapshot of the windows moved or resized since the last one: LOG_WINDOWS per
    // named window in handle order.
    void LogWindowLayout();
    // LOG_MENU for a menu command number: the main menu's item, else every popup menu holding it.
    void LogMenuCommand(int command);
    // The command number of an action (made on first need).
    int CommandOf(QAction* action);
    // The main form whose menu bar is the main menu (default: the first top-level main window).
    void SetMainForm(QWidget* form) { mainForm_ = form; }

    bool LayoutChanged() const { return layoutChanged_; }
    int TimerCount() const { return timerCount_; }
    const std::map<WindowHandle, QRect>& Layout() const { return layout_; }

    // Starts watching a widget's actions and edit changes (done for new widgets on their own).
    void Watch(QWidget* widget);

    services::ILogEnvironment* Next() const { return next_; }

private:
    struct InputSignature {
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
        int buttons = 0;
        int key = 0;
        QPointer<QWidget> receiver;
    };

    bool IsRepeatedDelivery(QWidget* receiver, const InputSignature& signature);
    void OnMouse(QWidget* widget, QEvent* event);
    void OnWheel(QWidget* widget, QEvent* event);
    void OnKey(QWidget* widget, QEvent* event);
    // The key's state (down, toggled, the modifiers) without a log line.
    void TrackKey(QKeyEvent* key);
    void LogWindowMessage(QWidget* widget, unsigned message, std::int32_t wParam, std::int32_t lParam);
    void CapturePendingCamera();
    void WatchAction(QAction* action);
    void EditChanged(QWidget* edit);
    void ActionTriggered(QAction* action);
    bool Muted() const;

    services::ILogEnvironment* next_;
    bool layoutChanged_ = false;
    int timerCount_ = 0;
    bool paintPending_ = false;
    bool captureQueued_ = false;
    QPointer<QWidget> lastFocusOut_;
    QAction* shortcutAction_ = nullptr;
    InputSignature last_;
    std::array<std::uint8_t, 256> keyDown_{};
    std::array<std::uint8_t, 256> keyToggled_{};
    Qt::KeyboardModifiers modifiers_;
    std::map<WindowHandle, QRect> layout_;
    std::set<WindowHandle> changedWindows_;
    std::map<QAction*, int> commands_;
    int nextCommand_ = 1;
    std::vector<QPointer<QMenu>> popupMenus_;
    std::set<const QObject*> watchedEdits_;
    QPointer<QWidget> mainForm_;
};

// Installs the filter and the window side of the log once the application object exists (nothing
// when they are installed or there is no application); writes the system lines into a log that has
// already started. `RemoveLogHooks` takes them out again.
void InstallLogHooks();
void RemoveLogHooks();
TLogHooks* LogHooks();
// Puts the installed filter in front of the application's other event filters again (nothing when
// none is installed). A drag's loop installs a filter of its own that eats every key event and the
// pointer's moves: called from inside that loop, the key states (Shift, Ctrl, the digits held at
// the drop) and the log keep following the keyboard through the drag.
void PutLogHooksFirst();

// One LOG_INFO line per module loaded in the process with its full path.
void LogProcessModules();

// A combo box that names its parts in the log: "EditHandle" for its edit, "ListHandle" for the list
// view of its drop-down, "hwndList" for the drop-down window.
class TInstrumentedComboBox : public QComboBox, public ILoggedChildWindows {
public:
    explicit TInstrumentedComboBox(QWidget* parent = nullptr);
    std::string GetChildLogName(WindowHandle window) override;
    void showPopup() override;

private:
    void RegisterChildWindows();
};

} // namespace ui
