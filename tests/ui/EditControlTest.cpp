/*
 * Checks a number box and its text helpers: parsing, rounding, scaling, bounds, stepping, finish
 * and cancel events, and the labels beside the box. Most of the tests build a Box, whose callbacks
 * count what the edit reports, then call setters or send synthetic Qt events and read back the
 * text, value or counters. QApplication::sendEvent delivers at once, but the arrow keys post their
 * steps, so the event loop has to run before such a value is read. Several tests pin the decimal
 * separator for their scope, since both parsing and formatting depend on it.
 */
#include "ui/EditControl.h"

#include "foundation/StrUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ui;

namespace {

// A parent that counts the keys its number box passes on.
class KeyCountingParent : public QWidget {
public:
    // Stays unchanged when the edit consumes a key, which is how the tests tell a swallowed key
    // from one passed on.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++keys;
        // Accepting ends the event's travel up the parent chain, so one key press is counted once.
        event->accept();
    }
};

// The parent is held by value and deletes the edit as its Qt child, so the edit is a plain
// pointer. The callbacks capture this, so a Box has to stay where it was built.
struct Box {
    KeyCountingParent parent;
    TEditControl* edit;
    int finishes = 0, cancels = 0, changes = 0;
    // Keeps the order of the status reports, which the plain counters can't show.
    std::vector<TChangeStatus> statuses;
    Box() {
        parent.resize(400, 200);
        edit = new TEditControl(&parent);
        // LabelPlacement repeats these four numbers as L, T, W and H, so both places change
        // together.
        edit->setGeometry(100, 50, 80, 22);
        edit->OnFinish = [this](TEditControl*) { ++finishes; };
        edit->OnCancel = [this](TEditControl*) { ++cancels; };
        edit->OnChange = [this](TEditControl*) { ++changes; };
        edit->OnStatusChange = [this](TEditControl*, TChangeStatus s) { statuses.push_back(s); };
    }
    // Goes straight to the edit without needing keyboard focus. A line edit inserts the event's
    // text, not its key code, so typing a digit needs both arguments.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(edit, &event);
    }
    void Wheel(int delta, Qt::KeyboardModifiers modifiers) {
        // The delta travels as the vertical angle delta, and the pixel delta stays null.
        QWheelEvent event(QPointF(5, 5), QPointF(105, 55), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &event);
    }
    void FocusOut() {
        // Only the event is sent and no focus really moves, so a test can lose the focus twice in
        // a row.
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &event);
    }
};

} // namespace

TEST(NumberText, ParsingAndRounding) {
    foundation::ScopedDecimalSeparator point('.');
    double v = 0;
    // A format accepts its own separator alone: "1,5" passes as CommaFormat and fails as
    // PointFormat. v is read only after a parse that succeeded.
    EXPECT_TRUE(TryParseNumber("1,5", CommaFormat, v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(TryParseNumber("1.5", CommaFormat, v));
    // Blanks around the number and an exponent are allowed: -2.25e1 is -22.5.
    EXPECT_TRUE(TryParseNumber(" -2.25e1 ", PointFormat, v));
    EXPECT_EQ(v, -22.5);
    EXPECT_FALSE(TryParseNumber("1,5", PointFormat, v));
    EXPECT_FALSE(TryParseNumber("abc", PointFormat, v));
    // Leading blanks and a sign are taken, then digits up to the first other character, so the 7
    // after the x is lost. No digits at all give 0, and too large a number stops at LLONG_MAX
    // instead of wrapping round.
    EXPECT_EQ(ParseIntegerPrefix("  -12x7"), -12);
    EXPECT_EQ(ParseIntegerPrefix("+8"), 8);
    EXPECT_EQ(ParseIntegerPrefix("x"), 0);
    EXPECT_EQ(ParseIntegerPrefix(""), 0);
    EXPECT_EQ(ParseIntegerPrefix("99999999999999999999999"), LLONG_MAX);
    // Halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. NaN has no
    // neighbour and gives 0.
    EXPECT_EQ(RoundToEven(2.5), 2);
    EXPECT_EQ(RoundToEven(3.5), 4);
    EXPECT_EQ(RoundToEven(-2.5), -2);
    EXPECT_EQ(RoundToEven(NAN), 0);
}

// Only the outermost columns jump, and they land one pixel inside the opposite edge: on a screen
// from 0 of width 1280, 0 goes to 1278 and 1279 goes to 1. Columns 1 and 1278 stay put, so a
// cursor that has just jumped doesn't jump straight back.
TEST(NumberText, DragCursorWrapsAtTheScreenEdges) {
    struct Row {
        // left lets a screen start elsewhere: from 1280 with width 800 the last column is 2079,
        // which wraps to 1281.
        int x, left, width, expected;
    } rows[] = {
        {0, 0, 1280, 1278},    {1279, 0, 1280, 1},      {640, 0, 1280, 640},     {1, 0, 1280, 1},
        {1278, 0, 1280, 1278}, {1280, 1280, 800, 2078}, {2079, 1280, 800, 1281},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WrapDragCursorX(row.x, row.left, row.width), row.expected) << row.x;
}

TEST(EditControl, ScaledValueSetByCodeReadsBackExactly) {
    for (char separator : {'.', ','}) {
        foundation::ScopedDecimalSeparator scoped(separator);
        Box box;
        // The box shows the value divided by the scale, so 2500 reads as 2.5 at one digit.
        box.edit->SetScale(1000);
        box.edit->SetDigits(1);
        box.edit->SetValue(2500);
        EXPECT_EQ(box.edit->text().toStdString(), separator == '.' ? "2.5" : "2,5");
        EXPECT_EQ(box.edit->GetValue(), 2500);
        EXPECT_TRUE(box.edit->ValueSetByCode());
        box.edit->SetValue(1234.56); // shown 1.2, read as set
        EXPECT_EQ(box.edit->GetValue(), 1234.56);
        // The integer comes from the stored 1234.56. Reading the shown 1.2 back would give 1200.
        EXPECT_EQ(box.edit->GetIntValue(), 1235);
    }
}

TEST(EditControl, AScaleOfZeroOrNotANumberIsRefused) {
    foundation::ScopedDecimalSeparator point('.');
    // Infinity is in the list too, and -0.0 counts as zero. Each refused scale leaves the earlier
    // 1000 in force.
    for (double bad : {0.0, -0.0, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(bad);
        Box box;
        box.edit->SetScale(1000);
        box.edit->SetScale(bad);
        EXPECT_EQ(box.edit->Scale(), 1000);
        box.edit->SetDigits(1);
        box.edit->SetValue(2500);
        EXPECT_EQ(box.edit->text().toStdString(), "2.5");
        EXPECT_EQ(box.edit->GetValue(), 2500);
        // A value set by code reads back as stored whatever the scale is, so typed text is needed
        // to show which scale is in use: 2 * 1000.
        box.edit->setText(QStringLiteral("2"));
        EXPECT_EQ(box.edit->GetValue(), 2000);
        EXPECT_EQ(box.edit->GetIntValue(), 2000);
    }
}

TEST(EditControl, TypedTextsAreReadWithEitherSeparator) {
    foundation::ScopedDecimalSeparator comma(',');
    Box box;
    // setText stands in for typing here: it drops the mark that the value came from code, and
    // reading then parses the text.
    box.edit->setText(QStringLiteral("1,5"));
    EXPECT_FALSE(box.edit->ValueSetByCode());
    EXPECT_EQ(box.edit->GetValue(), 1.5);
    box.edit->setText(QStringLiteral("1.5"));
    EXPECT_EQ(box.edit->GetValue(), 1.5);
    // The scale is applied on reading, so the text 1.5 already in the box now means 15.
    box.edit->SetScale(10);
    EXPECT_EQ(box.edit->GetValue(), 15);
    box.edit->setText(QStringLiteral("junk"));
    EXPECT_EQ(box.edit->GetValue(), 0);
    box.edit->SetMinBoundEnabled(true);
    // Min is compared with the number as shown, before scaling: 0 is raised to 0.5, and 0.5 * 10
    // is 5.
    box.edit->SetMin(0.5);
    EXPECT_EQ(box.edit->GetValue(), 5); // 0, bounded, scaled
    box.edit->setText(QStringLiteral("7abc"));
    // The integer reading takes the leading digits, 7, and then applies the scale of 10.
    EXPECT_EQ(box.edit->GetIntValue(), 70);
}

TEST(EditControl, Bounds) {
    foundation::ScopedDecimalSeparator point('.');
    Box box;
    box.edit->SetMinBoundEnabled(true);
    box.edit->SetMin(0);
    box.edit->SetValue(-3);
    // The bound changes what is shown, while the stored value keeps the -3 it was given.
    EXPECT_EQ(box.edit->text(), QStringLiteral("0"));
    EXPECT_EQ(box.edit->StoredValue(), -3);
    box.edit->setText(QStringLiteral("-3"));
    EXPECT_EQ(box.edit->GetValue(), 0);
    EXPECT_EQ(box.edit->GetIntValue(), 0);
    // Both tests look at the unbounded number: with Min above Max, a number between them ends at Max.
    box.edit->SetMaxBoundEnabled(true);
    box.edit->SetMin(10);
    box.edit->SetMax(5);
    // 1 is below Min, becomes 10, and that 10 isn't tested against Max again. 7 is both below 10
    // and above 5, and there Max wins.
    EXPECT_EQ(box.edit->BoundValue(1), 10);
    EXPECT_EQ(box.edit->BoundValue(20), 5);
    EXPECT_EQ(box.edit->BoundValue(7), 5);
}

TEST(EditControl, WheelAndArrowKeysStepByTheModifiers) {
    foundation::ScopedDecimalSeparator point('.');
    struct Row {
        Qt::KeyboardModifiers modifiers;
        int delta;
        double change;
    } rows[] = {
        {Qt::NoModifier, 120, 1},          {Qt::ShiftModifier, 120, 10},
        {Qt::ControlModifier, 120, 0.1},   {Qt::ShiftModifier | Qt::ControlModifier, 120, 100},
        {Qt::NoModifier, -1, -1}, // only the sign counts
        {Qt::ControlModifier, -480, -0.1},
    };
    // A fresh Box for each row keeps one row's step out of the next. The comparison allows a tiny
    // error because 0.1 has no exact binary form.
    for (const Row& row : rows) {
        Box box;
        box.edit->SetDigits(2);
        box.edit->SetValue(5);
        box.Wheel(row.delta, row.modifiers);
        EXPECT_NEAR(box.edit->GetValue(), 5 + row.change, 1e-12) << row.delta;
    }
    Box box;
    box.edit->SetValue(5);
    box.Key(Qt::Key_Up);
    box.Key(Qt::Key_Down, Qt::ShiftModifier);
    box.Key(Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::processEvents(); // the keys post wheel steps to the edit
    // One step up and two Shift steps down: 5 + 1 - 10 - 10.
    EXPECT_EQ(box.edit->GetValue(), -14);
    box.edit->SetDragStyleIncrement(false);
    // With the drag style off the wheel leaves the value alone.
    box.Wheel(120, Qt::NoModifier);
    EXPECT_EQ(box.edit->GetValue(), -14);

    Box integer;
    integer.edit->SetIncDecMode(imInteger);
    // Step 0 is the one taken without modifiers, so 3 becomes 5.5 before rounding.
    integer.edit->SetStep(0, 2.5);
    integer.edit->SetIntValue(3);
    integer.Wheel(120, Qt::NoModifier);
    EXPECT_EQ(integer.edit->GetIntValue(), 6); // 3 + 2.5 to the even one
    EXPECT_EQ(integer.edit->text(), QStringLiteral("6"));
}

TEST(EditControl, FinishAndCancelRules) {
    Box box;
    box.Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(box.finishes, 1);
    EXPECT_EQ(box.parent.keys, 0); // Enter is swallowed
    box.Key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(box.cancels, 1);
    EXPECT_EQ(box.parent.keys, 1); // Escape goes on to the edit (which hands it to its parent)
    // Enter still finishes the edit, but now it also reaches the parent, whose count goes from 1
    // to 2.
    box.edit->SetEatEnter(false);
    box.Key(Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    EXPECT_EQ(box.finishes, 2);
    EXPECT_EQ(box.parent.keys, 2);
    EXPECT_EQ(box.statuses, (std::vector<TChangeStatus>{csFinished, csCanceled, csFinished}));

    // Focus loss: nothing before a change, a finish after one, and after every later loss.
    Box focus;
    focus.FocusOut();
    // The silent setter neither calls OnChange nor marks the edit as changed, so the next focus
    // loss has nothing to finish. SetValue below does both, although it too is called from code.
    focus.edit->SetValueSilently(3);
    focus.FocusOut();
    EXPECT_EQ(focus.finishes, 0);
    EXPECT_FALSE(focus.edit->UserEdited());
    EXPECT_EQ(focus.changes, 0);
    focus.edit->SetValue(4);
    EXPECT_EQ(focus.changes, 1);
    EXPECT_TRUE(focus.edit->UserEdited());
    focus.FocusOut();
    // The first loss doesn't clear the changed mark, so the second one finishes again.
    focus.FocusOut();
    EXPECT_EQ(focus.finishes, 2);

    Box typed;
    typed.Key(Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    EXPECT_EQ(typed.edit->text(), QStringLiteral("7"));
    EXPECT_EQ(typed.statuses, (std::vector<TChangeStatus>{csChanging}));
    typed.FocusOut();
    EXPECT_EQ(typed.finishes, 1);
    typed.edit->SetTextSilently(QStringLiteral("8"));
    // The one change is the typed 7, as the silent text adds none.
    EXPECT_EQ(typed.changes, 1);

    // Return ends the typing: what answers the finish (the property showing the value it took,
    // formatted) finds the edit no longer holding typed text, so that it may write the box.
    Box entered;
    entered.edit->SetDigits(1);
    entered.Key(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    entered.Key(Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    // If typing had not set the modified flag, the later checks that it is cleared would prove
    // nothing.
    ASSERT_TRUE(entered.edit->isModified());
    // Starts as true, so the test also fails when OnFinish is never called.
    bool typingHeld = true;
    entered.edit->OnFinish = [&](TEditControl* edit) {
        // Read before the box is rewritten, because a rewrite may clear the flag by itself and
        // hide a wrong order.
        typingHeld = edit->isModified();
        edit->SetValueSilently(edit->GetValue());
    };
    entered.Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_FALSE(typingHeld);
    EXPECT_EQ(entered.edit->text(), QStringLiteral("25.0"));
    EXPECT_FALSE(entered.edit->isModified());
}

TEST(EditControl, LabelPlacement) {
    Box box;
    box.parent.show();
    TEditControl* edit = box.edit;
    edit->SetCaption(QStringLiteral("Width"));
    edit->SetUnits(QStringLiteral("mm"));
    QCoreApplication::processEvents();
    TExtBndLabel* caption = edit->CaptionLabel();
    TExtBndLabel* units = edit->UnitsLabel();
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(units, nullptr);
    // The labels are siblings of the edit, so the positions below are all in the parent's
    // coordinates.
    EXPECT_EQ(caption->parentWidget(), &box.parent);
    EXPECT_EQ(caption->objectName(), QStringLiteral("CaptionSubLabel"));
    edit->setObjectName(QStringLiteral("EditWidth"));
    EXPECT_EQ(caption->objectName(), QStringLiteral("EditWidthCaptionSubLabel"));
    EXPECT_EQ(units->objectName(), QStringLiteral("EditWidthUnitsSubLabel"));
    // Label sizes depend on the font, so they are measured and the expected positions are built
    // from them.
    const int lw = caption->width(), lh = caption->height(), uh = units->height();
    // s is the default label spacing. The units label therefore starts at 100 + 80 + 3 = 183,
    // wherever the caption goes.
    const int L = 100, T = 50, W = 80, H = 22, s = 3;
    struct Row {
        TLabelPosition position;
        QPoint expected;
    } rows[] = {
        {lpLeft, {L - lw - s, T + (H - lh) / 2}},
        {lpTopLeft, {L, T - lh - s}},
        {lpTopCenter, {L + (W - lw) / 2, T - lh - s}},
        {lpTopRight, {L + W - lw, T - lh - s}},
    };
    for (const Row& row : rows) {
        edit->SetLabelPosition(row.position);
        EXPECT_EQ(caption->pos(), row.expected) << row.position;
        EXPECT_EQ(units->pos(), QPoint(L + W + s, T + (H - uh) / 2));
    }
    edit->SetLabelPosition(lpFree);
    caption->move(1, 1);
    edit->move(110, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(caption->pos(), QPoint(1, 1)); // a free label stays
    EXPECT_EQ(units->pos(), QPoint(110 + W + s, 60 + (H - uh) / 2));
    edit->SetLabelSpacing(10);
    // A new spacing moves the units label at once, to 110 + 80 + 10 = 200.
    EXPECT_EQ(units->pos(), QPoint(110 + W + 10, 60 + (H - uh) / 2));
    EXPECT_EQ(edit->GetBoundsWithLabels(), edit->geometry() | caption->geometry() | units->geometry());

    // Visibility and the enabled state follow the edit.
    edit->hide();
    // Qt hides children along with their parent but not siblings, so the edit has to pass its
    // state on to the labels.
    EXPECT_TRUE(caption->isHidden());
    EXPECT_TRUE(units->isHidden());
    edit->show();
    EXPECT_FALSE(caption->isHidden());
    edit->setEnabled(false);
    EXPECT_FALSE(units->isEnabled());
}

TEST(EditControl, LabelPositionWithoutCaptionLabelDoesNothing) {
    Box box;
    delete box.edit->CaptionLabel(); // freed from outside: forgotten
    EXPECT_FALSE(box.edit->CaptionLabelIsOn());
    EXPECT_EQ(box.edit->Caption(), QString());
    // Without a caption label the request is dropped rather than remembered, so the position stays
    // lpTopLeft even after the label returns.
    box.edit->SetLabelPosition(lpLeft);
    EXPECT_EQ(box.edit->LabelPosition(), lpTopLeft);
    box.edit->SetUnitsLabelIsOn(true);
    EXPECT_EQ(box.edit->Units(), QStringLiteral("units"));
    // Setting a caption makes the label anew, and from then on positions are accepted again.
    box.edit->SetCaption(QStringLiteral("Again"));
    EXPECT_TRUE(box.edit->CaptionLabelIsOn());
    box.edit->SetLabelPosition(lpLeft);
    EXPECT_EQ(box.edit->LabelPosition(), lpLeft);
}

TEST(EditControl, LabelsFollowANewParent) {
    auto edit = std::make_unique<TEditControl>();
    EXPECT_EQ(edit->CaptionLabel()->text(), QStringLiteral("Edit name"));
    QWidget parent;
    edit->setParent(&parent);
    EXPECT_EQ(edit->CaptionLabel()->parentWidget(), &parent);
    EXPECT_FALSE(edit->CaptionLabel()->isHidden());
    // The edit has two owners here, the unique_ptr and the parent widget. It must go first, or the
    // parent would delete it and the pointer would delete it again.
    edit.reset(); // frees its labels
    EXPECT_TRUE(parent.findChildren<QLabel*>().isEmpty());
}

TEST(EditControl, DraggingALabelStepsTheValue) {
    foundation::ScopedDecimalSeparator point('.');
    Box box;
    box.parent.show();
    box.edit->SetValue(0);
    TExtBndLabel* label = box.edit->CaptionLabel();
    auto send = [&](QEvent::Type type, int globalX, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The local position is derived from the global one, so the two agree wherever the window
        // and label stand.
        const QPointF global(globalX, 300);
        QMouseEvent event(type, label->mapFromGlobal(global), global, button, buttons, modifiers);
        QApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress, 400, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(box.edit->Dragging());
    send(QEvent::MouseButtonPress, 400, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(box.edit->Dragging());
    // Each pixel is one step: 400 to 405 adds 5. Going back two pixels with Ctrl takes off 2 * 0.1
    // and leaves 4.8.
    send(QEvent::MouseMove, 405, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(box.edit->GetValue(), 5);
    send(QEvent::MouseMove, 405, Qt::NoButton, Qt::LeftButton); // no movement: nothing
    send(QEvent::MouseMove, 403, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_NEAR(box.edit->GetValue(), 4.8, 1e-12);
    // At the left screen edge the cursor jumps to the right one and the drag goes on from there.
    const QRect screen = box.edit->screen()->geometry();
    send(QEvent::MouseMove, screen.x(), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(box.edit->GetValue(), 4.8 + (screen.x() - 403), 1e-9);
    EXPECT_EQ(QCursor::pos().x(), screen.x() + screen.width() - 2);
    // The drag now counts from the column the cursor jumped to, width - 2, so width - 3 is one
    // step down and not a leap across the screen.
    send(QEvent::MouseMove, screen.x() + screen.width() - 3, Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(box.edit->GetValue(), 4.8 + (screen.x() - 403) - 1, 1e-9);
    // A whole drag is one edit: nothing is finished while it lasts, and the release finishes it
    // once.
    EXPECT_EQ(box.finishes, 0);
    send(QEvent::MouseButtonRelease, 0, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(box.edit->Dragging());
    EXPECT_EQ(box.finishes, 1);
}
