/*
 * Feeds Qt events to the log hooks and compares the exact text lines that reach the log file. Most
 * tests share a fixture that starts the log in a temporary folder, installs the hooks, and undoes
 * both in reverse order. A test builds a few named widgets, sends them events by hand or through
 * QTest, and reads the lines added since its previous read. That read position is shared state, so
 * a read whose result is ignored discards the setup lines. Message lines hold the window handle, a
 * Windows message code and its two parameters; a mouse position is packed as y * 65536 + x.
 */
#include "ui/LogHooks.h"

#include "foundation/TempFolder.h"
#include "platform/MessageBox.h"
#include "ui/GraphicButtons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QTest>
#include <QTimerEvent>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace ui;
using services::UserActionsLog;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Log lines identify a window by its handle in decimal, and handles differ from run to run, so
// expected lines are built with this rather than written out.
std::string H(const QWidget* widget) {
    return std::to_string(WindowHandleOf(widget));
}

// A panel class without an object name: named by its class.
class TPanel : public QWidget {
public:
    using QWidget::QWidget;
};

// Supplies its own log name through ILoggedControl. The naming test uses it with a real name,
// which wins over the class name, and with an empty one, where the object name is used instead.
class TNamedTree : public QWidget, public ILoggedControl {
public:
    explicit TNamedTree(QWidget* parent, std::string name) : QWidget(parent), name_(std::move(name)) {}
    std::string GetLogName() override { return name_; }

private:
    std::string name_;
};

// Throws while it is being named, to show that a failing control costs an error line and an empty
// name but not the message itself.
class TFaulty : public QWidget, public ILoggedControl {
public:
    using QWidget::QWidget;
    std::string GetLogName() override { throw std::runtime_error("boom"); }
};

// Returns the widget it was given, so creation and naming fit in one expression. The static type
// is lost on the way; callers that need more than QWidget cast back to the type they have just
// created.
QWidget* Named(QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Inside a test body the bare name LogHooks finds this class, so the accessor for the installed
// hooks has to be written ui::LogHooks().
class LogHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // The log has to exist before the hooks are installed, since installing them writes the
        // system lines to it.
        services::StartUserActionsLog(temp.path / "Log", "Software\\ValtiroWeb");
        InstallLogHooks();
        ASSERT_NE(ui::LogHooks(), nullptr);
    }
    // The hooks go first, while the log they write to still exists. The temporary folder is a
    // member, so it outlives both.
    void TearDown() override {
        RemoveLogHooks();
        services::StopUserActionsLog();
    }

    // Flushes before reading, as lines may still be buffered, then cuts the file at each CR LF. A
    // tail without a line end is left out: "a\r\nb" gives only "a".
    std::vector<std::string> AllLines() {
        UserActionsLog()->Flush();
        const std::string text = ReadWholeFile(UserActionsLog()->FileName());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(text.substr(start, at - start));
        return lines;
    }
    // The lines written since the last call.
    std::vector<std::string> NewLines() {
        std::vector<std::string> lines = AllLines();
        // The min keeps the start iterator within the vector should the file ever hold fewer lines
        // than were already read; the result is then empty.
        std::vector<std::string> fresh(
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        return fresh;
    }

    // Sends the event straight to the widget, so it works without a shown window and is handled
    // before the call returns. The button is the one that changed and the buttons are those held
    // afterwards, which is why a release passes its button and then NoButton.
    void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, modifiers);
        // Each event made here gets a later timestamp than the one before, so two otherwise equal
        // clicks remain distinct events.
        event.setTimestamp(++clock);
        QApplication::sendEvent(w, &event);
    }
    void Key(QWidget* w, QEvent::Type type, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, key, modifiers, text);
        event.setTimestamp(++clock);
        QApplication::sendEvent(w, &event);
    }
    // One full keystroke. The character belongs to the press; the release carries the same text,
    // yet the tests expect no second character line for it.
    void Type(QWidget* w, int key, const QString& text) {
        Key(w, QEvent::KeyPress, key, text);
        Key(w, QEvent::KeyRelease, key, text);
    }
    // A paint event made by hand reaches the hooks even for a widget that was never shown. The
    // rectangle is arbitrary.
    void Paint(QWidget* w) {
        QPaintEvent event(QRect(0, 0, 1, 1));
        QApplication::sendEvent(w, &event);
    }

    TempFolder temp;
    // Number of lines already handed out by NewLines. AllLines leaves it alone, so the whole log
    // can be read without disturbing the next comparison.
    std::size_t seen = 0;
    quint64 clock = 1000;
};

} // namespace

TEST_F(LogHooks, SystemLinesAreWrittenWhenTheHooksJoinTheLog) {
    const std::vector<std::string> lines = AllLines();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    const QRect desk = screen->geometry();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "LOG_SYSTEM;" + std::to_string(work.width()) + ";" + std::to_string(work.height()) +
                            ";" + std::to_string(qRound(screen->logicalDotsPerInch())) + ";" +
                            std::to_string(desk.width()) + ";" + std::to_string(desk.height()) + ";99");
    // Right and bottom are one past the last pixel, so they are computed as x + width.
    // QRect::right() would be one less: 799 instead of 800 for a screen 800 wide at x 0.
    EXPECT_EQ(lines[1], "LOG_MONITORS;" + std::to_string(desk.x()) + ";" +
                            std::to_string(desk.x() + desk.width()) + ";" + std::to_string(desk.y()) + ";" +
                            std::to_string(desk.y() + desk.height()) + ";" + std::to_string(work.x()) + ";" +
                            std::to_string(work.x() + work.width()) + ";" + std::to_string(work.y()) + ";" +
                            std::to_string(work.y() + work.height()) + ";TRUE");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(LOG_VIDEO;".*";".*";5)"))) << lines[2];
    // The values depend on the machine, so only the shape is checked. The second number must not
    // be zero; the fixed zeros must stand exactly where they are.
    EXPECT_TRUE(
        std::regex_match(lines[3], std::regex(R"(LOG_SYSTEMINFO;\d+;[1-9]\d*;\d+;0;0;\d+;\d+;\d+;0)")))
        << lines[3];
}

// Runs one session through the hooks and pins every line with its order: the name of a window
// before its first message, the count of timers before the next message, and the camera text
// before a release.
TEST_F(LogHooks, GoldenLinesOfTheHooks) {
    QWidget form;
    Named(&form, "MainForm");
    auto* panel = Named(new QWidget(&form), "PanelTools");
    auto* ok = static_cast<TCustomStyleButton*>(Named(new TCustomStyleButton(panel), "ButtonOk"));
    auto* edit = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditName"));
    // Qt puts off polishing a widget until it is needed. Doing it now keeps the events it causes
    // away from the lines compared below.
    edit->ensurePolished();
    // The text contains the field separator on purpose: it has to come out whole between the
    // quotes.
    UserActionsLog()->SetCameraTextSource([] { return std::string("camera 1;2"); });
    NewLines();

    Mouse(ok, QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton, Qt::LeftButton);
    Paint(panel);
    Mouse(ok, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
    // Timer events write no line of their own. The two sent here show up as a single LOG_TIMER;2
    // in front of the next logged message, even ahead of that window's LOG_TABLE line.
    QTimerEvent timer(77);
    QApplication::sendEvent(&form, &timer);
    QApplication::sendEvent(&form, &timer);
    // The A key gives key down 65, then character 97 with its text line, then key up. The last
    // number of the key up, -1073741823, is 0xC0000001: a repeat count of 1 plus the two top bits
    // that mark a key that was down and is being released.
    Type(edit, Qt::Key_A, QStringLiteral("a"));
    EXPECT_THAT(NewLines(), ElementsAre("LOG_TABLE;" + H(ok) + ";\"_MainForm_PanelTools_ButtonOk\"",
                                        "LOG_MSG;" + H(ok) + ";513;1;393221", //
                                        "LOG_CAMERA;\"camera 1;2\"",          //
                                        "LOG_MSG;" + H(ok) + ";514;0;393221", //
                                        "LOG_TIMER;2",                        //
                                        "LOG_TABLE;" + H(edit) + ";\"_MainForm_EditName\"",
                                        "LOG_MSG;" + H(edit) + ";256;65;1", //
                                        "LOG_MSG;" + H(edit) + ";258;97;1", //
                                        "LOG_TEXT;\"a\"",                   //
                                        "LOG_CAMERA;\"camera 1;2\"",        //
                                        "LOG_MSG;" + H(edit) + ";257;65;-1073741823"));

    // The state of Shift is asked before and after its press: first 0, then -128, the value with
    // the high bit set that means down. Shift has no text, so its press writes neither a character
    // message nor a text line.
    services::LoggedGetKeyState(VK_SHIFT);
    Key(edit, QEvent::KeyPress, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    services::LoggedGetKeyState(VK_SHIFT);
    // Closing logs message 16 for the form, and as this is the form's first message its LOG_TABLE
    // line comes just before.
    form.close();
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_KEYSTATE;16;0", "LOG_MSG;" + H(edit) + ";256;16;1", "LOG_KEYSTATE;16;-128",
                            "LOG_TABLE;" + H(&form) + ";\"_MainForm\"", "LOG_MSG;" + H(&form) + ";16;0;0"));
}

// Here the events come through the window system path of QTest, where Qt passes an event to the
// window before the widget. Each click or key must still be logged once, for the widget it was
// meant for.
TEST_F(LogHooks, SpontaneousEventsFromTheWindowSystem) {
    QWidget form;
    Named(&form, "Real");
    form.resize(200, 120);
    auto* area = Named(new QWidget(&form), "Area");
    area->setGeometry(10, 10, 60, 60);
    auto* edit = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditReal"));
    edit->setGeometry(80, 10, 100, 24);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    NewLines();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseMove(area, QPoint(7, 8));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    std::vector<std::string> messages;
    for (const std::string& line : NewLines())
        if (line.rfind("LOG_MSG;", 0) == 0 || line.rfind("LOG_TEXT;", 0) == 0) messages.push_back(line);
    // The window and the form that Qt also hands the events to write nothing more.
    ASSERT_GE(messages.size(), 2u);
    // The click at (5, 6) inside the area is logged in the area's own coordinates: 6 * 65536 + 5 =
    // 393221.
    EXPECT_EQ(messages[0], "LOG_MSG;" + H(area) + ";513;1;393221");
    EXPECT_EQ(messages[1], "LOG_MSG;" + H(area) + ";514;0;393221");
    std::vector<std::string> typed;
    // The pattern ";25" after the handle picks the messages 256, 257 and 258. Cutting at the last
    // semicolon drops the final parameter, which is not compared here, and turns a text line into
    // plain LOG_TEXT.
    for (const std::string& line : messages)
        if (line.find(";" + H(edit) + ";25") != std::string::npos || line.rfind("LOG_TEXT;", 0) == 0)
            typed.push_back(line.substr(0, line.rfind(';')));
    // The key messages carry the key, 65 and 66, while the character messages carry the lower-case
    // letters, 97 and 98.
    EXPECT_THAT(typed,
                ElementsAre("LOG_MSG;" + H(edit) + ";256;65", "LOG_MSG;" + H(edit) + ";258;97", "LOG_TEXT",
                            "LOG_MSG;" + H(edit) + ";257;65", "LOG_MSG;" + H(edit) + ";256;66",
                            "LOG_MSG;" + H(edit) + ";258;98", "LOG_TEXT", "LOG_MSG;" + H(edit) + ";257;66"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
}

TEST_F(LogHooks, MovesAreLoggedOnlyWhileAButtonIsHeld) {
    QWidget form;
    Named(&form, "Form");
    auto* area = Named(new QWidget(&form), "Area");
    NewLines();
    // None of these three counts as a held button: nothing pressed, only the extra button
    // XButton1, only the Shift key. No LOG_TABLE line appears either, so an ignored move does not
    // name its window.
    Mouse(area, QEvent::MouseMove, {1, 1}, Qt::NoButton, Qt::NoButton);
    Mouse(area, QEvent::MouseMove, {2, 1}, Qt::NoButton, Qt::XButton1);
    Mouse(area, QEvent::MouseMove, {3, 1}, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_THAT(NewLines(), ElementsAre());
    Mouse(area, QEvent::MouseMove, {4, 1}, Qt::NoButton, Qt::LeftButton);
    // Once the left button is held, the extra button and the modifier do appear in the flags: 1
    // for left, 0x20 for XButton1 and 8 for Control make 41.
    Mouse(area, QEvent::MouseMove, {5, 2}, Qt::NoButton, Qt::LeftButton | Qt::XButton1, Qt::ControlModifier);
    Mouse(area, QEvent::MouseMove, {6, 2}, Qt::NoButton, Qt::RightButton);
    Mouse(area, QEvent::MouseMove, {7, 2}, Qt::NoButton, Qt::MiddleButton);
    // The plain widget ignores the moves, so Qt hands each on to the form: still one line each.
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_TABLE;" + H(area) + ";\"_Form_Area\"", "LOG_MSG;" + H(area) + ";512;1;65540",
                            "LOG_MSG;" + H(area) + ";512;" + std::to_string(1 | 0x20 | 8) + ";131077",
                            "LOG_MSG;" + H(area) + ";512;2;131078", "LOG_MSG;" + H(area) + ";512;16;131079"));
}

TEST_F(LogHooks, ButtonsWheelAndDoubleClicks) {
    QWidget form;
    Named(&form, "Form");
    auto* area = Named(new QWidget(&form), "Area");
    UserActionsLog()->SetCameraTextSource([] { return std::string("cam"); });
    Paint(area);
    Mouse(area, QEvent::MouseButtonPress, {1, 2}, Qt::RightButton, Qt::RightButton);
    Mouse(area, QEvent::MouseButtonRelease, {1, 2}, Qt::RightButton, Qt::NoButton);
    Mouse(area, QEvent::MouseButtonDblClick, {1, 2}, Qt::MiddleButton, Qt::MiddleButton);
    Mouse(area, QEvent::MouseButtonRelease, {1, 2}, Qt::MiddleButton, Qt::NoButton);
    // The extra button's press leaves no message, as the list at the end goes from the middle
    // release (520) straight to the wheel (522).
    Mouse(area, QEvent::MouseButtonPress, {1, 2}, Qt::XButton1, Qt::XButton1);
    NewLines();
    // The wheel parameter holds the delta in its high word and the key flags in the low one: -120
    // is 0xFF88 and Control is 8, giving 0xFF880008. Unlike the button messages, its position is
    // the global one, (30, 40).
    QWheelEvent wheel(QPointF(3, 4), QPointF(30, 40), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    // The camera text is written before a wheel step too, although nothing was painted since the
    // last release.
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_CAMERA;\"cam\"", "LOG_MSG;" + H(area) + ";522;" +
                                                      std::to_string(static_cast<std::int32_t>(0xFF880008u)) +
                                                      ";" + std::to_string(40 << 16 | 30)));
    const std::vector<std::string> all = AllLines();
    std::vector<std::string> messages;
    // Drops "LOG_MSG;", which is 8 characters long, and the handle after it, leaving code and
    // parameters.
    for (const std::string& line : all)
        if (line.rfind("LOG_MSG;", 0) == 0) messages.push_back(line.substr(line.find(';', 8) + 1));
    EXPECT_THAT(messages, ElementsAre("516;2;131073", "517;0;131073", "521;16;131073", "520;0;131073",
                                      "522;" + std::to_string(static_cast<std::int32_t>(0xFF880008u)) + ";" +
                                          std::to_string(40 << 16 | 30)));
}

TEST_F(LogHooks, ReleaseWritesTheCameraOfTheLastPaintFirst) {
    QWidget view;
    Named(&view, "View");
    int asked = 0;
    // The number in the text counts how often the source was asked, so the expected lines also
    // prove that it is asked once per paint and not again for each read or release.
    UserActionsLog()->SetCameraTextSource([&] { return "state " + std::to_string(++asked); });
    Paint(&view);
    QCoreApplication::processEvents(); // the state is taken once the paint is handled
    EXPECT_EQ(UserActionsLog()->CameraText(), "state 1");
    NewLines();
    // A press writes no camera line although a state is at hand; the line comes with the release.
    Mouse(&view, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    Mouse(&view, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
    // The event loop does not run between this paint and the key release, yet the release must
    // already write "state 2" and not the older state.
    Paint(&view);
    Key(&view, QEvent::KeyPress, Qt::Key_Left);
    Key(&view, QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_TABLE;" + H(&view) + ";\"_View\"", "LOG_MSG;" + H(&view) + ";513;1;65537",
                            "LOG_CAMERA;\"state 1\"", "LOG_MSG;" + H(&view) + ";514;0;65537",
                            "LOG_MSG;" + H(&view) + ";256;37;1", "LOG_CAMERA;\"state 2\"",
                            "LOG_MSG;" + H(&view) + ";257;37;-1073741823"));
}

TEST_F(LogHooks, TimerCountIsFlushedBeforeTheNextMessage) {
    QWidget form;
    Named(&form, "Form");
    QObject plain;
    // Gets the form's LOG_TABLE line out of the way, so that the lines compared later hold only
    // the timer count and the messages.
    Mouse(&form, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    NewLines();
    for (int i = 0; i < 5; ++i) {
        QTimerEvent timer(5);
        // Timers of widgets and of plain objects go into one count: the form gets the events 0, 2
        // and 4, the plain object 1 and 3, five in all.
        QApplication::sendEvent(i % 2 ? static_cast<QObject*>(&plain) : &form, &timer);
    }
    EXPECT_EQ(ui::LogHooks()->TimerCount(), 5);
    EXPECT_THAT(NewLines(), ElementsAre());
    Mouse(&form, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
    Mouse(&form, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    // The count starts again once written, so the second message has no timer line before it.
    EXPECT_THAT(NewLines(), ElementsAre("LOG_TIMER;5", "LOG_MSG;" + H(&form) + ";514;0;65537",
                                        "LOG_MSG;" + H(&form) + ";513;1;65537"));
}

// What happens while the log is muted is not caught up later. After unmuting there is no timer
// count and no LOG_WINDOWS line for the resize, and the form gets its LOG_TABLE line only now, as
// the muted press did not make it known.
TEST_F(LogHooks, MutedLogIgnoresEveryMessage) {
    QWidget form;
    Named(&form, "Form");
    UserActionsLog()->Mute();
    Mouse(&form, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    QTimerEvent timer(5);
    QApplication::sendEvent(&form, &timer);
    QResizeEvent resize(QSize(10, 10), QSize(5, 5));
    QApplication::sendEvent(&form, &resize);
    NewLines();
    UserActionsLog()->Unmute();
    Mouse(&form, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_TABLE;" + H(&form) + ";\"_Form\"", "LOG_MSG;" + H(&form) + ";514;0;65537"));
}

// A deleted widget's handle must stop being known at once. Its successor has the same name and may
// even get the same address, but it has a new handle and so a LOG_TABLE line of its own.
TEST_F(LogHooks, DestroyForgetsTheWindow) {
    QWidget form;
    Named(&form, "Form");
    auto* first = Named(new QWidget(&form), "Child");
    Mouse(first, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    const WindowHandle handle = WindowHandleOf(first);
    EXPECT_TRUE(UserActionsLog()->IsWindowKnown(handle));
    delete first;
    EXPECT_FALSE(UserActionsLog()->IsWindowKnown(handle));
    EXPECT_EQ(WidgetOfHandle(handle), nullptr);
    auto* second = Named(new QWidget(&form), "Child");
    EXPECT_NE(WindowHandleOf(second), handle); // handles are never reused
    NewLines();
    Mouse(second, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    Mouse(second, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
    EXPECT_THAT(NewLines(), ElementsAre("LOG_TABLE;" + H(second) + ";\"_Form_Child\"",
                                        "LOG_MSG;" + H(second) + ";513;1;65537",
                                        "LOG_MSG;" + H(second) + ";514;0;65537"));
}

TEST_F(LogHooks, NamingTable) {
    QWidget form;
    Named(&form, "MainForm");
    auto* panel = Named(new QWidget(&form), "PanelTools");
    auto* ok = Named(new TCustomStyleButton(panel), "ButtonOk");
    auto* anonymous = new TPanel(&form);
    auto* plain = new QWidget(anonymous);
    // Unnamed siblings of one class, and parts of a control of one class and text, are numbered
    // from the second on; siblings under another logical parent, or named ones, are not.
    auto* anonymous2 = new TPanel(&form);
    auto* plain2 = new QWidget(anonymous);
    auto* plain3 = new QWidget(anonymous);
    // Widgets with Qt's internal scroll area names count as parts of their parent: they are
    // written as class and text after a dash, not by object name.
    auto* hbar = Named(new QWidget(anonymous), "qt_scrollarea_hcontainer");
    auto* vbar = Named(new QWidget(anonymous), "qt_scrollarea_vcontainer");
    auto* elsewhere = new QWidget(anonymous);
    QWidget logicalParent;
    Named(&logicalParent, "Other");
    // A logical parent overrides the widget parent. This widget would be the fourth QWidget in its
    // panel, but it is named "_Other_QWidget" with no number.
    SetLogicalParent(elsewhere, &logicalParent);
    auto* tree = new TNamedTree(panel, "MaterialTree");
    auto* unnamedTree = Named(new TNamedTree(panel, ""), "TreeBox");
    auto* label = new QLabel(QStringLiteral("Hello \"you\""), panel);
    MarkLogChildWindow(label);
    auto* viewport = Named(new QWidget(panel), "qt_scrollarea_viewport");
    // A password edit marked as a child window would normally show its text in its name, as the
    // label does. The expected name has an empty text, so "secret" never reaches the log.
    auto* password = new QLineEdit(QStringLiteral("secret"), panel);
    password->setEchoMode(QLineEdit::Password);
    MarkLogChildWindow(password);
    QWidget floating;
    Named(&floating, "Floating");
    // A top-level widget without a parent still gets a full path through its logical parent.
    SetLogicalParent(&floating, panel);
    auto* combo = static_cast<TInstrumentedComboBox*>(Named(new TInstrumentedComboBox(&form), "BoxCity"));
    // Only an editable combo box has a line edit; without this lineEdit() would return null and
    // its row would test nothing.
    combo->setEditable(true);

    struct Row {
        QWidget* widget;
        std::string name;
    } rows[] = {
        {&form, "_MainForm"},
        {ok, "_MainForm_PanelTools_ButtonOk"},
        {anonymous, "_MainForm_TPanel"},
        {plain, "_MainForm_TPanel_QWidget"},
        {anonymous2, "_MainForm_TPanel2"},
        {plain2, "_MainForm_TPanel_QWidget2"},
        {plain3, "_MainForm_TPanel_QWidget3"},
        {hbar, "_MainForm_TPanel-\"QWidget\"=\"\""},
        {vbar, "_MainForm_TPanel-\"QWidget\"=\"\"2"},
        {elsewhere, "_Other_QWidget"},
        {tree, "_MainForm_PanelTools_MaterialTree"},
        {unnamedTree, "_MainForm_PanelTools_TreeBox"},
        {label, "_MainForm_PanelTools-\"QLabel\"=\"Hello \"you\"\""},
        {viewport, "_MainForm_PanelTools-\"QWidget\"=\"\""},
        {password, "_MainForm_PanelTools-\"QLineEdit\"=\"\""},
        {&floating, "_MainForm_PanelTools_Floating"},
        {combo, "_MainForm_BoxCity"},
        {combo->lineEdit(), "_MainForm_BoxCity-EditHandle"},
        {combo->view(), "_MainForm_BoxCity-ListHandle"},
        {combo->view()->window(), "_MainForm_BoxCity-hwndList"},
        {nullptr, ""},
    };
    // Each name is asked for in two ways, by widget and through the hooks by handle. The null row
    // can go only the first way, as it has no widget to take a handle from.
    for (const Row& row : rows) {
        EXPECT_EQ(WindowLogName(row.widget), row.name);
        if (row.widget) {
            EXPECT_EQ(ui::LogHooks()->WindowLogName(WindowHandleOf(row.widget)), row.name);
        }
    }
    EXPECT_EQ(LogicalParent(combo->view()->window()), combo);
    // A handle that is none of the combo box's own parts gives an empty name.
    EXPECT_EQ(combo->GetChildLogName(WindowHandleOf(ok)), "");

    NewLines();
    // The exception ends in a LOG_ERROR line that gives class, title and message, with the inner
    // quotes doubled. The press is still logged, under an empty name.
    auto* faulty = new TFaulty(panel);
    faulty->setWindowTitle(QStringLiteral("Bad"));
    Mouse(faulty, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_ERROR;\"Control TFaulty: \"\"Bad\"\" raised exception boom\"",
                            "LOG_TABLE;" + H(faulty) + ";\"\"", "LOG_MSG;" + H(faulty) + ";513;1;65537"));
}

// Without a stop the walk up the parents would never end. From A it goes to B and would return to
// A, so the name is "_B_A"; a window that is its own parent appears once.
TEST_F(LogHooks, ACycleOfLogicalParentsEndsTheName) {
    QWidget a, b, self;
    Named(&a, "A");
    Named(&b, "B");
    Named(&self, "Self");
    SetLogicalParent(&a, &b);
    SetLogicalParent(&b, &a);
    SetLogicalParent(&self, &self);
    // The walk stops where it meets a window it has passed.
    EXPECT_EQ(WindowLogName(&a), "_B_A");
    EXPECT_EQ(WindowLogName(&b), "_A_B");
    EXPECT_EQ(WindowLogName(&self), "_Self");
}

TEST_F(LogHooks, LayoutSnapshotWritesTheWindowsThatChangedAndSameIds) {
    QWidget form;
    Named(&form, "Snap");
    form.setGeometry(100, 50, 300, 200);
    auto* a = Named(new QWidget(&form), "Ok");
    a->setGeometry(10, 20, 30, 40);
    auto* b = Named(new QWidget(&form), "Ok");
    b->setGeometry(50, 20, 30, 40);
    auto* still = Named(new QWidget(&form), "Still");
    still->setGeometry(90, 20, 30, 40);
    NewLines();
    // The form is never shown, so the resize and move events are sent by hand. The widgets already
    // have their final geometry, and that is what gets written, not the sizes inside the events.
    QResizeEvent resizeA(QSize(30, 40), QSize(20, 40));
    QApplication::sendEvent(a, &resizeA);
    QMoveEvent moveB(QPoint(50, 20), QPoint(40, 20));
    QApplication::sendEvent(b, &moveB);
    EXPECT_TRUE(ui::LogHooks()->LayoutChanged());
    // The next logged message writes the pending snapshot first and clears the changed flag.
    Mouse(a, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(ui::LogHooks()->LayoutChanged());
    // In handle order: the two changed windows, the second "Ok" reported; neither the form nor the
    // window that kept its place.
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_WINDOWS;\"_Snap_Ok\";10;20;40;60", "LOG_ERROR;\"Same ID: _Snap_Ok\"",
                            "LOG_WINDOWS;\"_Snap_Ok\";50;20;80;60", "LOG_TABLE;" + H(a) + ";\"_Snap_Ok\"",
                            "LOG_MSG;" + H(a) + ";513;1;65537"));
    EXPECT_EQ(ui::LogHooks()->Layout().size(), 2u);
    // The stored layout keeps position and size as a QRect, unlike the written line with its right
    // and bottom edges.
    EXPECT_EQ(ui::LogHooks()->Layout().at(WindowHandleOf(b)), QRect(50, 20, 30, 40));
}

TEST_F(LogHooks, ALayoutChangeOfOneWindowDumpsOnlyIt) {
    QWidget first, second;
    Named(&first, "First");
    Named(&second, "Second");
    first.setGeometry(0, 0, 200, 100);
    second.setGeometry(300, 0, 200, 100);
    for (QWidget* top : {&first, &second})
        for (const char* name : {"Left", "Right"})
            Named(new QWidget(top), name)->resize(50, 50);
    first.show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QCoreApplication::processEvents();
    // The first snapshot: both windows have just been laid out.
    Mouse(&first, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    std::vector<std::string> lines = NewLines();
    const auto windows = [](const std::vector<std::string>& all) {
        std::vector<std::string> names;
        // "LOG_WINDOWS;" is 12 characters long, so the cut starts at the quoted name and ends
        // before the next semicolon.
        for (const std::string& line : all)
            if (line.rfind("LOG_WINDOWS;", 0) == 0) names.push_back(line.substr(12, line.find(';', 13) - 12));
        return names;
    };
    // The press goes to the first window, but the snapshot covers both. Only the set of names is
    // checked here, not their order.
    EXPECT_THAT(windows(lines),
                ::testing::UnorderedElementsAre("\"_First\"", "\"_First_Left\"", "\"_First_Right\"",
                                                "\"_Second\"", "\"_Second_Left\"", "\"_Second_Right\""));
    second.findChild<QWidget*>(QStringLiteral("Right"))->move(60, 0);
    QCoreApplication::processEvents();
    // Again the message is for the first window while the change was in the second, and only the
    // child that moved is written.
    Mouse(&first, QEvent::MouseButtonRelease, {1, 1}, Qt::LeftButton, Qt::NoButton);
    EXPECT_THAT(windows(NewLines()), ElementsAre("\"_Second_Right\""));
}

// Typed secrets must stay out of the log for three kinds of edit: hidden echo, echo only while
// editing, and an edit that shows its text but is marked sensitive.
TEST_F(LogHooks, PasswordEditWritesNoCharacterAndNoText) {
    QWidget form;
    Named(&form, "Login");
    auto* password = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditPassword"));
    password->setEchoMode(QLineEdit::Password);
    auto* pin = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditPin"));
    SetLogSensitive(pin, true);
    auto* echo = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditEcho"));
    echo->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    form.show();
    QCoreApplication::processEvents();
    NewLines();
    for (QLineEdit* edit : {password, pin, echo}) {
        Type(edit, Qt::Key_S, QStringLiteral("s"));
        Type(edit, Qt::Key_Q, QStringLiteral("Q"));
        Type(edit, Qt::Key_Space, QStringLiteral(" "));
        Type(edit, Qt::Key_Return, QStringLiteral("\r"));
    }
    // The edits themselves must still receive the characters; only the log leaves them out.
    EXPECT_EQ(password->text(), QStringLiteral("sQ "));
    EXPECT_EQ(pin->text(), QStringLiteral("sQ "));
    const std::vector<std::string> lines = NewLines();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("LOG_TEXT"), std::string::npos) << line;
        EXPECT_EQ(line.find(";258;"), std::string::npos) << line; // no character message
        EXPECT_EQ(line.find(";83;"), std::string::npos) << line;  // nor the keys of printing characters
        EXPECT_EQ(line.find(";32;"), std::string::npos) << line;
    }
    // Only the Return key of each edit: its press and its release.
    int returns = 0;
    // Return is no printing character, so its key down (256 with key 13) is still logged, once for
    // each of the three edits.
    for (const std::string& line : lines)
        returns += line.find(";256;13;") != std::string::npos;
    EXPECT_EQ(returns, 3);
    // Searches the whole file, so the typed text may not turn up in any other kind of line either.
    const std::string all = ReadWholeFile(UserActionsLog()->FileName());
    EXPECT_EQ(all.find("sQ"), std::string::npos);

    // The same keys in an ordinary edit are all logged.
    auto* plain = static_cast<QLineEdit*>(Named(new QLineEdit(&form), "EditName"));
    plain->ensurePolished();
    Type(plain, Qt::Key_S, QStringLiteral("s"));
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_TABLE;" + H(plain) + ";\"_Login_EditName\"",
                            "LOG_MSG;" + H(plain) + ";256;83;1", "LOG_MSG;" + H(plain) + ";258;115;1",
                            "LOG_TEXT;\"s\"", "LOG_MSG;" + H(plain) + ";257;83;-1073741823"));
}

TEST_F(LogHooks, MenuCommands) {
    QMainWindow main;
    Named(&main, "MainForm");
    QMenu* file = main.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open"));
    open->setObjectName(QStringLiteral("ActionOpen"));
    QAction* unnamed = file->addMenu(QStringLiteral("Recent"))->addAction(QStringLiteral("one.vtw"));
    QMenu popup;
    QAction* shared = popup.addAction(QStringLiteral("Copy"));
    QMenu other;
    // The same action sits in two menus and therefore writes two equal lines when triggered. The
    // action in no menu writes none, and an action without an object name is logged by its command
    // number.
    other.addAction(shared);
    QAction* lonely = new QAction(QStringLiteral("Nowhere"), &main);
    NewLines();
    open->trigger();
    unnamed->trigger();
    shared->trigger();
    lonely->trigger();
    EXPECT_THAT(NewLines(),
                ElementsAre("LOG_MENU;\"ActionOpen\"",
                            "LOG_MENU;\"" + std::to_string(ui::LogHooks()->CommandOf(unnamed)) + "\"",
                            "LOG_MENU;\"" + std::to_string(ui::LogHooks()->CommandOf(shared)) + "\"",
                            "LOG_MENU;\"" + std::to_string(ui::LogHooks()->CommandOf(shared)) + "\""));
    // Through its shortcut (an accelerator) the action writes nothing.
    QShortcutEvent shortcut(QKeySequence(QStringLiteral("Ctrl+O")), 1);
    QApplication::sendEvent(open, &shortcut);
    EXPECT_THAT(NewLines(), ElementsAre());
    // While muted nothing is written.
    UserActionsLog()->Mute();
    open->trigger();
    UserActionsLog()->Unmute();
    EXPECT_THAT(NewLines(), ElementsAre());
}

TEST_F(LogHooks, OwnerlessBoxesAndOtherThreadsNameNoWindow) {
    QWidget form;
    Named(&form, "Form");
    const WindowHandle handle = WindowHandleOf(&form);
    std::string fromWorker = "unset";
    std::int16_t state = 1;
    // The worker is joined before its results are read. The start values "unset" and 1 differ from
    // the expected ones, so the checks also prove that both calls returned.
    std::thread([&] {
        fromWorker = ui::LogHooks()->WindowLogName(handle);
        state = ui::LogHooks()->KeyState(VK_SHIFT);
    }).join();
    EXPECT_EQ(fromWorker, "");
    EXPECT_EQ(state, 0);
    NewLines();
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    // A box without an owner is logged under handle 0. Its LOG_TABLE line with an empty name is
    // written once, before the first box only.
    services::LoggedMessageBox(0, "Error", "ValtiroWeb", platform::MB_ICONERROR);
    services::LoggedMessageBox(0, "Error", "ValtiroWeb", platform::MB_ICONERROR);
    EXPECT_THAT(NewLines(), ElementsAre("LOG_TABLE;0;\"\"", "LOG_MSGBOX;0;\"Error\";\"ValtiroWeb\";16;1",
                                        "LOG_MSGBOX;0;\"Error\";\"ValtiroWeb\";16;1"));
}

TEST_F(LogHooks, KeyStatesFromTheFilter) {
    QWidget form;
    Key(&form, QEvent::KeyPress, Qt::Key_CapsLock);
    // The value joins two bits: -128 for down and 1 for toggled on, so -127 is both. After the
    // release 1 remains, and a second full stroke switches it back to 0.
    EXPECT_EQ(ui::LogHooks()->KeyState(VK_CAPITAL), -127);
    Key(&form, QEvent::KeyRelease, Qt::Key_CapsLock);
    EXPECT_EQ(ui::LogHooks()->KeyState(VK_CAPITAL), 1);
    Key(&form, QEvent::KeyPress, Qt::Key_CapsLock);
    Key(&form, QEvent::KeyRelease, Qt::Key_CapsLock);
    EXPECT_EQ(ui::LogHooks()->KeyState(VK_CAPITAL), 0);
    Mouse(&form, QEvent::MouseButtonPress, {1, 1}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(ui::LogHooks()->KeyState(VK_RBUTTON), -128);
    Mouse(&form, QEvent::MouseButtonRelease, {1, 1}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(ui::LogHooks()->KeyState(VK_RBUTTON), 0);
    // An index beyond the 256 virtual keys gives 0 instead of reading outside the table.
    EXPECT_EQ(ui::LogHooks()->KeyState(300), 0);
}

// Shifted signs map back to the key that makes them, so Percent with Shift is '5', and the keypad
// modifier tells the keypad 5 (0x65) from the digit key. Cyrillic letters map to the Latin letter
// on the same key. An unknown key gives 0.
TEST(VirtualKeys, TableOfQtKeys) {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    } rows[] = {
        {Qt::Key_A, Qt::NoModifier, 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_5, Qt::NoModifier, '5'},
        {Qt::Key_Percent, Qt::ShiftModifier, '5'},
        {Qt::Key_5, Qt::KeypadModifier, 0x65},
        {Qt::Key_F12, Qt::NoModifier, 0x7B},
        {Qt::Key_Return, Qt::NoModifier, 0x0D},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
        {Qt::Key_Escape, Qt::NoModifier, 0x1B},
        {Qt::Key_Delete, Qt::NoModifier, 0x2E},
        {Qt::Key_Home, Qt::NoModifier, 0x24},
        {Qt::Key_Control, Qt::ControlModifier, 0x11},
        {Qt::Key_Alt, Qt::AltModifier, 0x12},
        {Qt::Key_Comma, Qt::NoModifier, 0xBC},
        {Qt::Key_BracketLeft, Qt::NoModifier, 0xDB},
        {0x0424 /* Ф */, Qt::NoModifier, 'A'},
        {0x0439 /* й */, Qt::NoModifier, 'Q'},
        {Qt::Key_unknown, Qt::NoModifier, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VirtualKeyOf(row.key, row.modifiers), row.vk) << std::hex << row.key;
}

TEST_F(LogHooks, ProcessModulesAreListedWithTheirPaths) {
    NewLines();
    LogProcessModules();
    const std::vector<std::string> lines = NewLines();
    ASSERT_GT(lines.size(), 3u);
    char exe[4096];
    // readlink does not terminate the string, so the returned length is used to build the path;
    // one byte of the buffer is kept back.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(lines[0], "LOG_INFO;\"" + std::string(exe, static_cast<std::size_t>(length)) + "\"");
    bool qt = false;
    // Every line has to be a quoted LOG_INFO line, and one of them must be the Qt widgets library,
    // which shows that shared libraries are listed besides the executable.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("LOG_INFO;\"", 0), 0u) << line;
        qt |= line.find("libQt6Widgets") != std::string::npos;
    }
    EXPECT_TRUE(qt);
}

// Installing the hooks replaces the current log environment but keeps it to forward calls to. This
// test sets everything up by hand, because the recorder has to be in place before the hooks are
// installed.
TEST(LogHooksInstall, ChainsTheEnvironmentItFinds) {
    struct Recording : services::ILogEnvironment {
        std::vector<std::string> packed;
        void PackLog(const std::filesystem::path& file) override {
            packed.push_back(file.filename().string());
        }
    } recording;
    TempFolder temp;
    services::SetLogEnvironment(&recording);
    services::StartUserActionsLog(temp.path / "Log", "key");
    InstallLogHooks();
    // The second call must change nothing. A single RemoveLogHooks below has to bring the recorder
    // back.
    InstallLogHooks(); // once only
    ASSERT_NE(ui::LogHooks(), nullptr);
    EXPECT_EQ(&services::LogEnvironment(), static_cast<services::ILogEnvironment*>(ui::LogHooks()));
    // The name is taken now because the log is gone after the stop. The hooks are still installed
    // then, so the PackLog call has to pass through them to the recorder, exactly once.
    const std::string name = UserActionsLog()->FileName().filename().string();
    services::StopUserActionsLog();
    EXPECT_THAT(recording.packed, ElementsAre(name));
    RemoveLogHooks();
    EXPECT_EQ(&services::LogEnvironment(), &recording);
    // The recorder is a local object, so the global pointer to it must be cleared before the test
    // returns.
    services::SetLogEnvironment(nullptr);
}
