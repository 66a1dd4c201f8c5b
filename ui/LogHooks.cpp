#include "ui/LogHooks.h"

#include "foundation/StrUtils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cxxabi.h>
#include <link.h>
#include <set>
#include <sys/utsname.h>
#include <typeindex>
#include <typeinfo>
#include <unistd.h>
#include <unordered_map>

namespace ui {

namespace {

const char* const sensitiveProperty = "valtiroLogSensitive";
const char* const childWindowProperty = "valtiroLogChildWindow";

// --- window handles and logical parents ---

struct HandleTable {
    std::unordered_map<const QObject*, WindowHandle> handles;
    std::unordered_map<WindowHandle, QWidget*> widgets;
    std::unordered_map<const QObject*, QPointer<QWidget>> logicalParents;
    WindowHandle next = 0x10000;
};

// Never destroyed: widgets may outlive the static objects at exit.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

void DropHandle(QObject* object) {
    HandleTable& table = Handles();
    table.logicalParents.erase(object);
    auto it = table.handles.find(object);
    if (it == table.handles.end()) return;
    const WindowHandle handle = it->second;
    table.widgets.erase(handle);
    table.handles.erase(it);
    if (services::TUserActionsLog* log = services::UserActionsLog()) log->ForgetWindow(handle);
}

TLogHooks* installedHooks = nullptr;

// The class name of a widget without its namespace ("TCustomStyleButton", "QLineEdit"), worked out
// once per class.
std::string ClassNameOf(const QWidget* widget) {
    static std::unordered_map<std::type_index, std::string> names;
    const std::type_info& type = typeid(*widget);
    auto known = names.find(type);
    if (known != names.end()) return known->second;
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    const std::size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    names.emplace(type, name);
    return name;
}

// At most n characters (code points) of a UTF-8 text.
std::string Limited(const QString& text, int n) {
    return text.left(n).toStdString();
}

// The text the window shows (an edit's text, a button's caption, a window's title); never the text
// of a password edit or a sensitive widget.
std::string WindowText(QWidget* widget) {
    if (IsLogSensitive(widget)) return {};
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        text = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        text = group->title();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentText();
    else
        text = widget->windowTitle();
    return Limited(text, 255);
}

// A widget that is a part of another control rather than a control of the program.
bool IsChildWindow(QWidget* widget, QWidget* logicalParent) {
    if (widget->property(childWindowProperty).toBool()) return true;
    if (widget->objectName().startsWith(QLatin1String("qt_"))) return true;
    if (std::string_view(widget->metaObject()->className()).find("Private") != std::string_view::npos)
        return true;
    if (auto* owner = dynamic_cast<ILoggedChildWindows*>(logicalParent))
        return !owner->GetChildLogName(WindowHandleOf(widget)).empty();
    return false;
}

// The first parameter of the mouse messages: the buttons held and the Shift and Ctrl keys.
int MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    int keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (buttons & Qt::XButton1) keys |= MK_XBUTTON1;
    if (buttons & Qt::XButton2) keys |= MK_XBUTTON2;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

std::int32_t MakeLong(int low, int high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16 |
                                     static_cast<std::uint16_t>(low));
}

std::string Quoted(const std::string& text) {
    return foundation::QuoteAndEscape(text);
}

} // namespace

// --- virtual keys ---

int VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        case Qt::Key_Enter: return VK_RETURN;
        default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key; // 'A' to 'Z'
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key; // '0' to '9'
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    // The digit row with Shift (a US layout): the key of the digit.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    // Punctuation keys.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: break;
    }
    // Russian letters: the key they share on the standard layout.
    static const char16_t russian[] = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
    static const int latin[] = {'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O',  'P',  0xDB,
                                0xDD, 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K',  'L',  0xBA,
                                0xDE, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', 0xBC, 0xBE, 0xC0};
    const QChar upper = QChar(static_cast<char16_t>(key)).toUpper();
    for (std::size_t i = 0; i + 1 < sizeof russian / sizeof russian[0]; ++i)
        if (upper.unicode() == russian[i]) return latin[i];
    return 0;
}

// --- handles, parents, marks ---

WindowHandle WindowHandleOf(const QWidget* widget) {
    if (!widget) return 0;
    HandleTable& table = Handles();
    auto it = table.handles.find(widget);
    if (it != table.handles.end()) return it->second;
    const WindowHandle handle = table.next;
    table.next += 2;
    table.handles.emplace(widget, handle);
    auto* mutableWidget = const_cast<QWidget*>(widget);
    table.widgets.emplace(handle, mutableWidget);
    QObject::connect(mutableWidget, &QObject::destroyed, [](QObject* object) { DropHandle(object); });
    return handle;
}

QWidget* WidgetOfHandle(WindowHandle window) {
    HandleTable& table = Handles();
    auto it = table.widgets.find(window);
    return it == table.widgets.end() ? nullptr : it->second;
}

void SetLogicalParent(QWidget* window, QWidget* parent) {
    if (!window) return;
    WindowHandleOf(window); // the handle's destroy notice also drops the logical parent
    Handles().logicalParents[window] = parent;
}

QWidget* LogicalParent(const QWidget* window) {
    if (!window) return nullptr;
    HandleTable& table = Handles();
    auto it = table.logicalParents.find(window);
    if (it != table.logicalParents.end() && it->second) return it->second.data();
    return window->parentWidget();
}

void MarkLogChildWindow(QWidget* widget) {
    if (widget) widget->setProperty(childWindowProperty, true);
}

void SetLogSensitive(QWidget* widget, bool sensitive) {
    if (widget) widget->setProperty(sensitiveProperty, sensitive);
}

bool IsLogSensitive(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        if (edit->echoMode() != QLineEdit::Normal) return true;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(sensitiveProperty).toBool()) return true;
    return false;
}

namespace {

// A window's own part of its name, after its logical parent's name: "_" + its control's name, or
// "-" + the name of a part of a control. `numbered`: the part is made from the class (and the text)
// because nothing names the window, so that siblings of one class need a number to tell them apart.
std::string OwnNamePart(QWidget* widget, QWidget* parent, bool& numbered) {
    numbered = false;
    if (IsChildWindow(widget, parent)) {
        if (auto* owner = dynamic_cast<ILoggedChildWindows*>(parent))
            return "-" + owner->GetChildLogName(WindowHandleOf(widget));
        numbered = true;
        return "-\"" + Limited(QString::fromStdString(ClassNameOf(widget)), 255) + "\"=\"" +
               WindowText(widget) + "\"";
    }
    if (auto* logged = dynamic_cast<ILoggedControl*>(widget)) {
        std::string own = logged->GetLogName();
        if (!own.empty()) return "_" + own;
    }
    const QString component = widget->objectName();
    if (!component.isEmpty()) return "_" + component.toStdString();
    numbered = true;
    return "_" + ClassNameOf(widget);
}

// The number of a window among the windows of its logical parent whose part is made the same way
// (1 for the first, by the order of their handles; a window that names itself is always 1).
int SiblingNumber(QWidget* widget, QWidget* parent, const std::string& part) {
    std::vector<QWidget*> candidates;
    auto addChildren = [&candidates](QWidget* holder) {
        for (QObject* child : holder->children())
            if (child->isWidgetType()) candidates.push_back(static_cast<QWidget*>(child));
    };
    if (QWidget* holder = widget->parentWidget()) {
        addChildren(holder);
        if (parent && parent != holder) addChildren(parent);
    } else {
        const QWidgetList tops = QApplication::topLevelWidgets();
        candidates.assign(tops.begin(), tops.end());
        if (parent) addChildren(parent);
    }
    const WindowHandle own = WindowHandleOf(widget);
    std::set<QWidget*> counted;
    int number = 1;
    for (QWidget* other : candidates) {
        if (other == widget || LogicalParent(other) != parent || !counted.insert(other).second) continue;
        bool numbered = false;
        std::string otherPart;
        try {
            otherPart = OwnNamePart(other, parent, numbered);
        } catch (const std::exception&) {
            continue; // a window that cannot be named takes no number
        }
        if (numbered && otherPart == part && WindowHandleOf(other) < own) ++number;
    }
    return number;
}

// The name, with the names already worked out in `known` (may be null) reused and added to.
std::string NameOf(QWidget* widget, std::unordered_map<const QWidget*, std::string>* known) {
    if (!widget) return {};
    // The walk up the logical parents (UI thread only) ends at a window it has passed: parents set
    // in a cycle.
    static std::vector<const QWidget*> walk;
    if (std::find(walk.begin(), walk.end(), widget) != walk.end()) return {};
    walk.push_back(widget);
    struct TLeave {
        ~TLeave() { walk.pop_back(); }
    } leave;
    if (known) {
        auto it = known->find(widget);
        if (it != known->end()) return it->second;
    }
    std::string name;
    try {
        QWidget* parent = LogicalParent(widget);
        bool numbered = false;
        std::string part = OwnNamePart(widget, parent, numbered);
        if (numbered) {
            const int number = SiblingNumber(widget, parent, part);
            if (number > 1) part += std::to_string(number);
        }
        name = NameOf(parent, known) + part;
    } catch (const std::exception& error) {
        services::LogError("Control " + ClassNameOf(widget) + ": \"" + WindowText(widget) +
                           "\" raised exception " + error.what());
        name.clear();
    }
    if (known) known->emplace(widget, name);
    return name;
}

} // namespace

std::string WindowLogName(QWidget* widget) {
    return NameOf(widget, nullptr);
}

// --- TLogHooks ---

TLogHooks::TLogHooks(services::ILogEnvironment* next) : next_(next) {}

TLogHooks::~TLogHooks() = default;

bool TLogHooks::Muted() const {
    services::TUserActionsLog* log = services::UserActionsLog();
    return !log || log->MuteCount() > 0;
}

void TLogHooks::CleanUpLogFolder(const std::filesystem::path& folder) {
    if (next_) next_->CleanUpLogFolder(folder);
}

void TLogHooks::PackLog(const std::filesystem::path& logFile) {
    if (next_) next_->PackLog(logFile);
}

void TLogHooks::LogIdLines(services::TUserActionsLog& log) {
    if (next_) next_->LogIdLines(log);
}

namespace {

// Widgets, their handles and the key table belong to the UI thread; a box shown from another thread
// names no window.
bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

std::string TLogHooks::WindowLogName(WindowHandle window) {
    if (window == 0 || !OnUiThread()) return {};
    return ui::WindowLogName(WidgetOfHandle(window));
}

std::int16_t TLogHooks::KeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255 || !OnUiThread()) return 0;
    bool down = keyDown_[static_cast<std::size_t>(virtualKey)] != 0;
    if (virtualKey == VK_SHIFT) down |= (modifiers_ & Qt::ShiftModifier) != 0;
    if (virtualKey == VK_CONTROL) down |= (modifiers_ & Qt::ControlModifier) != 0;
    if (virtualKey == VK_MENU) down |= (modifiers_ & Qt::AltModifier) != 0;
    return static_cast<std::int16_t>((down ? -128 : 0) |
                                     (keyToggled_[static_cast<std::size_t>(virtualKey)] ? 1 : 0));
}

void TLogHooks::LogSystemInfo(services::TUserActionsLog& log) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        const QRect work = primary->availableGeometry();
        const QRect desktop = primary->geometry();
        log.Log(services::LOG_SYSTEM,
                std::to_string(work.width()) + ";" + std::to_string(work.height()) + ";" +
                    std::to_string(qRound(primary->logicalDotsPerInch())) + ";" +
                    std::to_string(desktop.width()) + ";" + std::to_string(desktop.height()) + ";99",
                false);
    }
    auto edges = [](const QRect& r) {
        return std::to_string(r.x()) + ";" + std::to_string(r.x() + r.width()) + ";" + std::to_string(r.y()) +
               ";" + std::to_string(r.y() + r.height());
    };
    for (QScreen* screen : screens)
        log.Log(services::LOG_MONITORS,
                edges(screen->geometry()) + ";" + edges(screen->availableGeometry()) + ";" +
                    (screen == primary ? "TRUE" : "FALSE"),
                false);
    for (QScreen* screen : screens) {
        const QString description = (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed();
        const unsigned flags = 0x1u /* attached to the desktop */ | (screen == primary ? 0x4u : 0u);
        log.Log(services::LOG_VIDEO,
                Quoted(screen->name().toStdString()) + ";" + Quoted(description.toStdString()) + ";" +
                    std::to_string(flags),
                false);
    }
    // Processor and system: the fields that have no meaning here are 0.
    struct utsname names {};
    int architecture = 0xFFFF, processorType = 0;
    int major = 0, minor = 0, build = 0;
    if (::uname(&names) == 0) {
        const std::string machine = names.machine;
        if (machine == "x86_64") {
            architecture = 9;
            processorType = 8664;
        } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
            architecture = 0;
            processorType = 586;
        } else if (machine == "aarch64" || machine == "arm64") {
            architecture = 12;
        } else if (machine.rfind("arm", 0) == 0) {
            architecture = 5;
        }
        std::sscanf(names.release, "%d.%d.%d", &major, &minor, &build);
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    log.Log(services::LOG_SYSTEMINFO,
            std::to_string(architecture) + ";" + std::to_string(processors > 0 ? processors : 0) + ";" +
                std::to_string(processorType) + ";0;0;" + std::to_string(major) + ";" +
                std::to_string(minor) + ";" + std::to_string(build) + ";0",
            false);
}

bool TLogHooks::IsRepeatedDelivery(QWidget* receiver, const InputSignature& signature) {
    // Qt hands an input event that a widget ignores on to its parents; the log records only the first.
    const bool repeated = last_.receiver && last_.type == signature.type &&
                          last_.timestamp == signature.timestamp && last_.global == signature.global &&
                          last_.buttons == signature.buttons && last_.key == signature.key &&
                          receiver != last_.receiver.data() && receiver->isAncestorOf(last_.receiver.data());
    if (!repeated) last_ = signature;
    return repeated;
}

bool TLogHooks::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        // The common case first: a move without a button held writes nothing.
        if (!(static_cast<QMouseEvent*>(event)->buttons() &
              (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
            return false;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (watched->isWidgetType()) OnMouse(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::Wheel:
        if (watched->isWidgetType()) OnWheel(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (watched->isWidgetType())
            OnKey(static_cast<QWidget*>(watched), event);
        else if (watched->isWindowType())
            // The window takes the key before its widget does; a filter that eats it there (a
            // drag's loop) leaves the widget without it, and the key's state is kept from here.
            TrackKey(static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::FocusOut:
        if (watched->isWidgetType()) lastFocusOut_ = static_cast<QWidget*>(watched);
        return false;
    case QEvent::FocusIn:
        if (watched->isWidgetType() && !Muted())
            LogWindowMessage(static_cast<QWidget*>(watched), WM_SETFOCUS,
                             static_cast<std::int32_t>(WindowHandleOf(lastFocusOut_.data())), 0);
        return false;
    case QEvent::Close:
        if (watched->isWidgetType() && !Muted())
            LogWindowMessage(static_cast<QWidget*>(watched), WM_CLOSE, 0, 0);
        return false;
    case QEvent::Resize:
    case QEvent::Move:
        if (watched->isWidgetType() && !Muted()) {
            layoutChanged_ = true;
            changedWindows_.insert(WindowHandleOf(static_cast<QWidget*>(watched)));
        }
        return false;
    case QEvent::Paint:
        if (watched->isWidgetType() && !Muted()) {
            paintPending_ = true;
            if (!captureQueued_) {
                captureQueued_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        captureQueued_ = false;
                        if (!Muted()) CapturePendingCamera();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    case QEvent::Timer:
        if (!Muted()) ++timerCount_;
        return false;
    case QEvent::ActionAdded:
        if (watched->isWidgetType()) Watch(static_cast<QWidget*>(watched));
        return false;
    case QEvent::Polish:
        if (watched->isWidgetType()) Watch(static_cast<QWidget*>(watched));
        return false;
    case QEvent::Shortcut:
        if (auto* action = qobject_cast<QAction*>(watched)) shortcutAction_ = action;
        return false;
    default: return false;
    }
}

void TLogHooks::OnMouse(QWidget* widget, QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    InputSignature signature{static_cast<int>(event->type()),
                             mouse->timestamp(),
                             mouse->globalPosition(),
                             static_cast<int>(mouse->buttons()) | static_cast<int>(mouse->button()) << 8,
                             0,
                             widget};
    if (IsRepeatedDelivery(widget, signature)) return;
    const Qt::MouseButtons buttons = mouse->buttons();
    keyDown_[VK_LBUTTON] = (buttons & Qt::LeftButton) != 0;
    keyDown_[VK_RBUTTON] = (buttons & Qt::RightButton) != 0;
    keyDown_[VK_MBUTTON] = (buttons & Qt::MiddleButton) != 0;
    modifiers_ = mouse->modifiers();
    if (event->type() == QEvent::MouseButtonPress) shortcutAction_ = nullptr;
    if (Muted()) return;

    unsigned message = 0;
    const Qt::MouseButton button = mouse->button();
    const int column = button == Qt::LeftButton     ? 0
                       : button == Qt::RightButton  ? 1
                       : button == Qt::MiddleButton ? 2
                                                    : -1;
    switch (event->type()) {
    case QEvent::MouseMove: message = WM_MOUSEMOVE; break;
    case QEvent::MouseButtonPress: message = column < 0 ? 0 : WM_LBUTTONDOWN + 3 * column; break;
    case QEvent::MouseButtonRelease: message = column < 0 ? 0 : WM_LBUTTONUP + 3 * column; break;
    case QEvent::MouseButtonDblClick: message = column < 0 ? 0 : WM_LBUTTONDBLCLK + 3 * column; break;
    default: break;
    }
    if (message == 0) return; // the X buttons have messages outside the logged range
    if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
        CapturePendingCamera();
        services::UserActionsLog()->LogCamera();
    }
    const QPoint point = mouse->position().toPoint();
    LogWindowMessage(widget, message, MouseKeys(buttons, mouse->modifiers()), MakeLong(point.x(), point.y()));
}

void TLogHooks::OnWheel(QWidget* widget, QEvent* event) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    InputSignature signature{static_cast<int>(event->type()), wheel->timestamp(),
                             wheel->globalPosition(),         static_cast<int>(wheel->buttons()),
                             wheel->angleDelta().y(),         widget};
    if (IsRepeatedDelivery(widget, signature)) return;
    if (Muted()) return;
    const int delta = wheel->angleDelta().y();
    if (delta == 0) return; // a sideways turn has a message of its own, not logged
    CapturePendingCamera();
    services::UserActionsLog()->LogCamera();
    const QPoint global = wheel->globalPosition().toPoint();
    LogWindowMessage(widget, WM_MOUSEWHEEL, MakeLong(MouseKeys(wheel->buttons(), wheel->modifiers()), delta),
                     MakeLong(global.x(), global.y()));
}

void TLogHooks::TrackKey(QKeyEvent* key) {
    const bool press = key->type() == QEvent::KeyPress;
    const int virtualKey = VirtualKeyOf(key->key(), key->modifiers());
    if (virtualKey > 0 && virtualKey < 256 && !key->isAutoRepeat()) {
        const auto index = static_cast<std::size_t>(virtualKey);
        const bool lockKey = virtualKey == VK_CAPITAL || virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL;
        // A key seen by the window and then by its widget toggles once.
        if (press && !keyDown_[index] && lockKey) keyToggled_[index] ^= 1;
        keyDown_[index] = press;
    }
    modifiers_ = key->modifiers();
}

void TLogHooks::OnKey(QWidget* widget, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    InputSignature signature{static_cast<int>(event->type()),    key->timestamp(), QPointF(),
                             static_cast<int>(key->modifiers()), key->key(),       widget};
    if (IsRepeatedDelivery(widget, signature)) return;
    const bool press = event->type() == QEvent::KeyPress;
    const int virtualKey = VirtualKeyOf(key->key(), key->modifiers());
    TrackKey(key);
    if (press) shortcutAction_ = nullptr;
    if (Muted()) return;

    const QString text = key->text();
    const bool printing = !text.isEmpty() && text.at(0).isPrint();
    const bool sensitive = IsLogSensitive(widget);
    if (sensitive && printing) return; // nothing of what is typed into a password edit reaches the log
    const bool alt = (key->modifiers() & Qt::AltModifier) != 0;
    const unsigned message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    const quint32 native = key->nativeScanCode();
    const std::uint32_t scan = native >= 8 ? (native - 8) & 0xFF : 0; // X key codes are scan codes + 8
    std::uint32_t flags = 1u | scan << 16;
    if (alt) flags |= 1u << 29;
    if (!press || key->isAutoRepeat()) flags |= 1u << 30;
    if (!press) flags |= 1u << 31;
    const auto lParam = static_cast<std::int32_t>(flags);
    if (message == WM_KEYUP) {
        CapturePendingCamera();
        services::UserActionsLog()->LogCamera();
    }
    LogWindowMessage(widget, message, virtualKey, lParam);
    if (press && !sensitive)
        for (QChar c : text)
            LogWindowMessage(widget, alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), lParam);
}

void TLogHooks::CapturePendingCamera() {
    if (!paintPending_) return;
    paintPending_ = false;
    if (services::TUserActionsLog* log = services::UserActionsLog()) log->CaptureCameraText();
}

void TLogHooks::LogWindowMessage(QWidget* widget, unsigned message, std::int32_t wParam,
                                 std::int32_t lParam) {
    services::TUserActionsLog* log = services::UserActionsLog();
    if (!log) return;
    if (layoutChanged_) {
        layoutChanged_ = false;
        LogWindowLayout();
    }
    if (timerCount_ > 0) {
        log->Log(services::LOG_TIMER, std::to_string(timerCount_), false);
        timerCount_ = 0;
    }
    const WindowHandle handle = WindowHandleOf(widget);
    log->RegisterWindow(handle);
    log->Log(services::LOG_MSG,
             std::to_string(handle) + ";" + std::to_string(message) + ";" + std::to_string(wParam) + ";" +
                 std::to_string(lParam),
             false);
}

void TLogHooks::LogWindowLayout() {
    services::TUserActionsLog* log = services::UserActionsLog();
    std::set<WindowHandle> changed;
    changed.swap(changedWindows_);
    if (!log) return;
    // Only the windows that were moved or resized since the last snapshot, each once, in handle
    // order; the handles of windows destroyed since then lead nowhere.
    layout_.clear();
    for (WindowHandle handle : changed) {
        QWidget* widget = WidgetOfHandle(handle);
        if (!widget) continue;
        QRect rect;
        if (widget->isWindow()) {
            rect = widget->frameGeometry();
            if (QWidget* parent = widget->parentWidget()) rect.translate(-parent->mapToGlobal(QPoint(0, 0)));
        } else {
            rect = widget->geometry();
        }
        layout_[handle] = rect;
    }
    std::unordered_map<const QWidget*, std::string> names;
    std::set<std::string> met;
    for (const auto& [handle, rect] : layout_) {
        const std::string name = NameOf(WidgetOfHandle(handle), &names);
        if (name.empty()) continue;
        if (!met.insert(name).second) log->LogError("Same ID: " + name);
        log->Log(services::LOG_WINDOWS,
                 Quoted(name) + ";" + std::to_string(rect.x()) + ";" + std::to_string(rect.y()) + ";" +
                     std::to_string(rect.x() + rect.width()) + ";" + std::to_string(rect.y() + rect.height()),
                 false);
    }
}

int TLogHooks::CommandOf(QAction* action) {
    WatchAction(action);
    return commands_[action];
}

void TLogHooks::WatchAction(QAction* action) {
    if (!action || commands_.count(action)) return;
    commands_[action] = nextCommand_;
    nextCommand_ = nextCommand_ >= 0xFFFF ? 1 : nextCommand_ + 1;
    connect(action, &QAction::triggered, this, [this, action] { ActionTriggered(action); });
    connect(action, &QObject::destroyed, this, [this, action] {
        commands_.erase(action);
        if (shortcutAction_ == action) shortcutAction_ = nullptr;
    });
}

void TLogHooks::Watch(QWidget* widget) {
    for (QAction* action : widget->actions())
        WatchAction(action);
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        popupMenus_.erase(std::remove(popupMenus_.begin(), popupMenus_.end(), QPointer<QMenu>()),
                          popupMenus_.end());
        bool known = false;
        for (const QPointer<QMenu>& m : popupMenus_)
            known |= m == menu;
        if (!known) popupMenus_.emplace_back(menu);
    }
    if (watchedEdits_.count(widget)) return;
    bool edit = true;
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        connect(line, &QLineEdit::textChanged, this, [this, line] { EditChanged(line); });
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        connect(plain, &QPlainTextEdit::textChanged, this, [this, plain] { EditChanged(plain); });
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
        connect(rich, &QTextEdit::textChanged, this, [this, rich] { EditChanged(rich); });
    else
        edit = false;
    if (edit) {
        watchedEdits_.insert(widget);
        connect(widget, &QObject::destroyed, this, [this, widget] { watchedEdits_.erase(widget); });
    }
}

void TLogHooks::EditChanged(QWidget* edit) {
    if (Muted() || IsLogSensitive(edit)) return;
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        text = line->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        text = plain->toPlainText();
    else if (auto* rich = qobject_cast<QTextEdit*>(edit))
        text = rich->toPlainText();
    services::UserActionsLog()->Log(services::LOG_TEXT, Limited(text, 255), true);
}

void TLogHooks::ActionTriggered(QAction* action) {
    if (shortcutAction_ == action) {
        shortcutAction_ = nullptr; // an accelerator: not a menu command
        return;
    }
    if (Muted()) return;
    auto it = commands_.find(action);
    if (it != commands_.end()) LogMenuCommand(it->second);
}

namespace {

QAction* FindCommand(const QList<QAction*>& actions, const std::map<QAction*, int>& commands, int command) {
    for (QAction* action : actions) {
        auto it = commands.find(action);
        if (it != commands.end() && it->second == command) return action;
        if (QMenu* sub = action->menu<QMenu*>())
            if (QAction* found = FindCommand(sub->actions(), commands, command)) return found;
    }
    return nullptr;
}

// A menu that is no submenu of another menu or of a menu bar.
bool IsPopupRoot(QMenu* menu) {
    for (QObject* holder : menu->menuAction()->associatedObjects())
        if (qobject_cast<QMenu*>(holder) || qobject_cast<QMenuBar*>(holder)) return false;
    return true;
}

} // namespace

void TLogHooks::LogMenuCommand(int command) {
    services::TUserActionsLog* log = services::UserActionsLog();
    if (!log) return;
    auto nameOf = [command](QAction* action) {
        const QString name = action->objectName();
        return name.isEmpty() ? std::to_string(command) : name.toStdString();
    };
    QWidget* form = mainForm_.data();
    if (!form)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(top)) {
                form = top;
                break;
            }
    QMenuBar* bar = nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(form))
        bar = qobject_cast<QMenuBar*>(main->menuWidget());
    else if (form)
        bar = form->findChild<QMenuBar*>();
    if (bar)
        if (QAction* action = FindCommand(bar->actions(), commands_, command)) {
            log->LogMenu(nameOf(action));
            return;
        }
    for (const QPointer<QMenu>& menu : popupMenus_)
        if (menu && IsPopupRoot(menu))
            if (QAction* action = FindCommand(menu->actions(), commands_, command))
                log->LogMenu(nameOf(action));
}

// --- installation ---

void InstallLogHooks() {
    if (installedHooks || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    installedHooks = new TLogHooks(&services::LogEnvironment());
    services::SetLogEnvironment(installedHooks);
    qApp->installEventFilter(installedHooks);
    for (QWidget* widget : QApplication::allWidgets())
        installedHooks->Watch(widget);
    if (services::TUserActionsLog* log = services::UserActionsLog()) installedHooks->LogSystemInfo(*log);
}

void RemoveLogHooks() {
    if (!installedHooks) return;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(installedHooks);
    if (&services::LogEnvironment() == installedHooks) services::SetLogEnvironment(installedHooks->Next());
    delete installedHooks;
    installedHooks = nullptr;
}

TLogHooks* LogHooks() {
    return installedHooks;
}

void PutLogHooksFirst() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!installedHooks || !app) return;
    // The filter installed last is asked first.
    app->removeEventFilter(installedHooks);
    app->installEventFilter(installedHooks);
}

// --- loaded modules ---

void LogProcessModules() {
    services::TUserActionsLog* log = services::UserActionsLog();
    if (!log) return;
    std::vector<std::string> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& list = *static_cast<std::vector<std::string>*>(data);
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.empty() && list.empty()) { // the program itself
                char path[4096];
                const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
                if (length > 0) name.assign(path, static_cast<std::size_t>(length));
            }
            if (!name.empty()) list.push_back(name);
            return 0;
        },
        &modules);
    for (std::string& module : modules) {
        if (module.size() > 259) {
            std::size_t cut = 259;
            while (cut > 0 && (static_cast<unsigned char>(module[cut]) & 0xC0) == 0x80)
                --cut;
            module.resize(cut);
        }
        log->LogInfo(module);
    }
}

// --- TInstrumentedComboBox ---

TInstrumentedComboBox::TInstrumentedComboBox(QWidget* parent) : QComboBox(parent) {
    RegisterChildWindows();
}

void TInstrumentedComboBox::RegisterChildWindows() {
    QAbstractItemView* list = view();
    if (!list) return;
    SetLogicalParent(list, this);
    QWidget* dropDown = list->window();
    if (dropDown && dropDown != this && dropDown != window()) SetLogicalParent(dropDown, this);
}

void TInstrumentedComboBox::showPopup() {
    RegisterChildWindows();
    QComboBox::showPopup();
}

std::string TInstrumentedComboBox::GetChildLogName(WindowHandle window) {
    QWidget* widget = WidgetOfHandle(window);
    if (!widget) return {};
    QAbstractItemView* list = view();
    if (widget == list) return "ListHandle";
    if (lineEdit() && widget == lineEdit()) return "EditHandle";
    if (list && widget == list->window() && widget != this && widget != QWidget::window()) return "hwndList";
    return {};
}

} // namespace ui
