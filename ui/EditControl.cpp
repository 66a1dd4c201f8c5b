/*
 * Turns typed text, wheel turns, arrow keys and label drags into one bounded, scaled number and
 * reports its changes. The number exists twice, as the box's text and as storedValue_;
 * valueSetByCode_ tells the getters which to read. A setter stores the value, writes the text and
 * raises that flag last, because writing the text can run Change(), which lowers it. Steps and
 * drags read the current value, add to it and go back through the same setters. The labels are
 * siblings of the edit, not its children, so their position, visibility and deletion are handled
 * by hand.
 */
#include "ui/EditControl.h"

#include "foundation/StrUtils.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace ui {

// --- number text ---

bool TryParseNumber(const std::string& text, char separator, double& value) {
    // Text holding the other separator is refused, so "1.5" fails for the comma format and
    // GetValue() goes on to the point format.
    const char other = separator == ',' ? '.' : ',';
    if (text.find(other) != std::string::npos) return false;
    std::string local = text;
    const char localSeparator = foundation::DecimalSeparator();
    for (char& c : local)
        if (c == separator) c = localSeparator;
    return foundation::TryLocalTextToFloat(local, value);
}

long long ParseIntegerPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign is compared and stepped over in one go: "-12abc" gives -12, a lone "-" gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // the digit 7 still fits and gives LLONG_MAX, while 8 takes this branch. The minus sign is
        // applied afterwards, so the lowest result is -LLONG_MAX.
        if (value > (LLONG_MAX - digit) / 10) {
            value = LLONG_MAX; // out of range: the largest value
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

long long RoundToEven(double value) {
    if (!std::isfinite(value)) return 0;
    const double rounded = std::nearbyint(value); // the default rounding: halves to the even one
    // 9.2e18 lies just below 2^63; values from there on are pinned because casting a double
    // outside the range of long long is undefined.
    if (rounded >= 9.2e18) return LLONG_MAX;
    if (rounded <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(rounded);
}

int WrapDragCursorX(int x, int screenLeft, int screenWidth) {
    // On a screen 1920 wide starting at 0, x = 0 goes to 1918 and x = 1919 goes to 1. Both targets
    // lie off the edge columns, so the moved cursor does not wrap straight back.
    if (x == screenLeft) return screenLeft + screenWidth - 2;
    if (x == screenLeft + screenWidth - 1) return screenLeft + 1;
    return x;
}

// --- TExtBndLabel ---

TExtBndLabel::TExtBndLabel(TEditControl* edit, QWidget* parent) : QLabel(parent), edit_(edit) {
    setCursor(Qt::SizeHorCursor);
}

void TExtBndLabel::SetText(const QString& text) {
    setText(text);
    // Kept to see whether adjustSize() changes anything: a visible label whose size changes gets a
    // resizeEvent, which places the labels itself.
    const QSize before = size();
    adjustSize();
    // A hidden label gets its resize notice only when shown: place the labels now.
    if (size() == before || !isVisible()) edit_->PlaceLabels();
}

void TExtBndLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    edit_->PlaceLabels();
}

void TExtBndLabel::mousePressEvent(QMouseEvent* event) {
    edit_->LabelMouseDown(event->button(), event->globalPosition().toPoint());
    event->accept();
}

void TExtBndLabel::mouseMoveEvent(QMouseEvent* event) {
    edit_->LabelMouseMove(event->globalPosition().toPoint(), event->modifiers());
    event->accept();
}

void TExtBndLabel::mouseReleaseEvent(QMouseEvent* event) {
    edit_->LabelMouseUp();
    event->accept();
}

// --- TEditControl ---

TEditControl::TEditControl(QWidget* parent) : QLineEdit(parent) {
    if (const QFont* mainFont = MainFormFont()) setFont(*mainFont);
    captionLabel_ = new TExtBndLabel(this, parentWidget());
    captionLabel_->setFont(font());
    NameLabels();
    captionLabel_->SetText(QStringLiteral("Edit name"));
    // textChanged, unlike textEdited, is also sent for setText(), so Change() runs for the setters
    // as well as for typing.
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
    connect(this, &QObject::objectNameChanged, this, [this] { NameLabels(); });
}

// The parent widget owns the labels, so they would outlive an edit deleted on its own. If the
// parent deleted them first, the QPointers are null and delete does nothing.
TEditControl::~TEditControl() {
    delete captionLabel_.data();
    delete unitsLabel_.data();
}

void TEditControl::NameLabels() {
    if (captionLabel_) captionLabel_->setObjectName(objectName() + QLatin1String("CaptionSubLabel"));
    if (unitsLabel_) unitsLabel_->setObjectName(objectName() + QLatin1String("UnitsSubLabel"));
}

// Brings a new or reparented label in line with the edit. Without a parent, show() would open the
// label as a window of its own. isHidden() is asked instead of isVisible() so that an edit waiting
// for its window to appear still gets its label shown.
void TEditControl::FollowEdit(QLabel* label) {
    label->setEnabled(isEnabled());
    label->setLayoutDirection(layoutDirection());
    if (parentWidget() && !isHidden()) label->show();
}

// The bounds are in shown units, so callers divide a stored value by scale_ before the call and
// multiply afterwards.
double TEditControl::BoundValue(double value) const {
    double result = value;
    if (minBoundEnabled_ && value < min_) result = min_;
    if (maxBoundEnabled_ && value > max_) result = max_;
    return result;
}

double TEditControl::GetValue() const {
    // The stored number keeps the decimals that the text drops. With scale 10 and an enabled
    // maximum of 1, a stored 25 becomes 2.5, is cut to 1 and returns 10.
    if (valueSetByCode_) return BoundValue(storedValue_ / scale_) * scale_;
    const std::string shown = text().toStdString();
    double number = 0;
    // Text that neither format can read, such as an empty box or "1,234.5" with both separators,
    // counts as 0, which is then still bounded.
    if (!TryParseNumber(shown, CommaFormat, number) && !TryParseNumber(shown, PointFormat, number))
        number = 0;
    return BoundValue(number) * scale_;
}

long long TEditControl::GetIntValue() const {
    // Typed text counts up to its first non-digit, so "12.7" is taken as 12 before the scale is
    // applied.
    const double shown = valueSetByCode_
                             ? BoundValue(storedValue_ / scale_)
                             : BoundValue(static_cast<double>(ParseIntegerPrefix(text().toStdString())));
    return RoundToEven(shown * scale_);
}

QString TEditControl::FormatShown(double shown) const {
    return QString::fromStdString(foundation::FormatFixed(shown, digits_));
}

void TEditControl::SetValue(double value) {
    // Stored as given, without bounds: the getters apply them at each read, so a bound changed
    // later acts on the original value.
    storedValue_ = value;
    setText(FormatShown(BoundValue(value / scale_)));
    valueSetByCode_ = true;
}

void TEditControl::SetValueSilently(double value) {
    storedValue_ = value;
    SetTextSilently(FormatShown(BoundValue(value / scale_)));
    // Needed here too: Change() returns early during the silent write and leaves the flag as it
    // was.
    valueSetByCode_ = true;
}

void TEditControl::SetIntValue(long long value) {
    storedValue_ = static_cast<double>(value);
    // The text is a whole number whatever digits_ says. With scale 2, a value of 5 shows 2.5
    // rounded to "2", while GetIntValue() still returns 5 from storedValue_.
    setText(QString::number(RoundToEven(BoundValue(static_cast<double>(value) / scale_))));
    valueSetByCode_ = true;
}

void TEditControl::SetTextSilently(const QString& text) {
    // The flag stops Change() alone; signals are not blocked, so other listeners of textChanged
    // still hear of the new text.
    suppressChange_ = true;
    setText(text);
    suppressChange_ = false;
}

void TEditControl::Change() {
    if (suppressChange_) return;
    // Both flags are set before the callbacks, so a handler that calls GetValue() reads the new
    // text and not the older stored number.
    userEdited_ = true;
    valueSetByCode_ = false;
    if (OnChange) OnChange(this);
    DoStatusChange(csChanging);
}

void TEditControl::DoFinish() {
    if (OnFinish) OnFinish(this);
    DoStatusChange(csFinished);
}

void TEditControl::DoCancel() {
    if (OnCancel) OnCancel(this);
    DoStatusChange(csCanceled);
}

void TEditControl::DoStatusChange(TChangeStatus status) {
    if (OnStatusChange) OnStatusChange(this, status);
}

QString TEditControl::Caption() const {
    return captionLabel_ ? captionLabel_->text() : QString();
}

void TEditControl::SetCaption(const QString& caption) {
    // The QPointer turns null when the label is deleted elsewhere; a new label then has to be
    // given its font, name and state again.
    if (!captionLabel_) {
        captionLabel_ = new TExtBndLabel(this, parentWidget());
        captionLabel_->setFont(font());
        NameLabels();
        FollowEdit(captionLabel_);
    }
    captionLabel_->SetText(caption);
}

TExtBndLabel* TEditControl::MakeUnitsLabel() {
    if (!unitsLabel_) {
        unitsLabel_ = new TExtBndLabel(this, parentWidget());
        unitsLabel_->setFont(captionLabel_ ? captionLabel_->font() : font());
        NameLabels();
        FollowEdit(unitsLabel_);
        unitsLabel_->SetText(QStringLiteral("units"));
    }
    return unitsLabel_;
}

QString TEditControl::Units() const {
    return unitsLabel_ ? unitsLabel_->text() : QString();
}

void TEditControl::SetUnits(const QString& units) {
    MakeUnitsLabel()->SetText(units);
}

void TEditControl::SetUnitsLabelIsOn(bool) {
    MakeUnitsLabel();
}

QFont TEditControl::LabelsFont() const {
    return captionLabel_ ? captionLabel_->font() : font();
}

void TEditControl::SetLabelsFont(const QFont& labelsFont) {
    if (captionLabel_) captionLabel_->setFont(labelsFont);
    if (unitsLabel_) unitsLabel_->setFont(labelsFont);
}

void TEditControl::SetLabelPosition(TLabelPosition position) {
    if (!captionLabel_) return; // the position changes only while the caption label exists
    labelPosition_ = position;
    PlaceLabels();
}

void TEditControl::SetLabelSpacing(int spacing) {
    labelSpacing_ = spacing;
    PlaceLabels();
}

void TEditControl::SetUnitsLabelFreePosition(bool value) {
    unitsLabelFreePosition_ = value;
    PlaceLabels();
}

// Edit and labels share a parent, so geometry() and move() use the same coordinates. For an edit
// at (100, 50) sized 80 by 20, a 40 by 14 label and spacing 3, lpLeft gives (57, 53), lpTopLeft
// (100, 33) and the units label (183, 53). A free label stays where it is.
void TEditControl::PlaceLabels() {
    const QRect bounds = geometry();
    const int left = bounds.x(), top = bounds.y(), width = bounds.width(), height = bounds.height();
    const int s = labelSpacing_;
    if (captionLabel_) {
        const int lw = captionLabel_->width(), lh = captionLabel_->height();
        switch (labelPosition_) {
        case lpLeft: captionLabel_->move(left - lw - s, top + (height - lh) / 2); break;
        case lpTopLeft: captionLabel_->move(left, top - lh - s); break;
        case lpTopCenter: captionLabel_->move(left + (width - lw) / 2, top - lh - s); break;
        case lpTopRight: captionLabel_->move(left + width - lw, top - lh - s); break;
        case lpFree: break;
        }
    }
    if (unitsLabel_ && !unitsLabelFreePosition_)
        unitsLabel_->move(left + width + s, top + (height - unitsLabel_->height()) / 2);
}

QRect TEditControl::GetBoundsWithLabels() const {
    QRect bounds = geometry();
    if (captionLabel_) bounds |= captionLabel_->geometry();
    if (unitsLabel_) bounds |= unitsLabel_->geometry();
    return bounds;
}

void TEditControl::SetStep(int index, double value) {
    // The mask keeps the index within the four slots: 5 writes slot 1.
    steps_[index & 3] = value;
}

double TEditControl::CurrentStep(Qt::KeyboardModifiers modifiers) const {
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    return steps_[shift && ctrl ? 3 : ctrl ? 2 : shift ? 1 : 0];
}

void TEditControl::StepBy(int sign, Qt::KeyboardModifiers modifiers) {
    // The step is in stored units, because GetValue() already includes the scale. Integer mode
    // rounds the sum, halves to even: 5 plus a step of 2.5 gives 8.
    const double step = CurrentStep(modifiers);
    if (incDecMode_ == imFloat)
        SetValue(sign * step + GetValue());
    else
        SetIntValue(RoundToEven(static_cast<double>(GetIntValue()) + sign * step));
}

void TEditControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: DoCancel(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The typing is over: the value it gave may be shown in the box as it was taken.
        setModified(false);
        DoFinish();
        // Returning here keeps the key from QLineEdit, which would send returnPressed(), and from
        // the parent widget.
        if (eatEnter_) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int sign = event->key() == Qt::Key_Up ? 1 : -1;
        // The arrow keys are turned into a wheel event of delta 1 or -1, so wheelEvent() applies
        // the same switch and modifiers to both. The event queue takes ownership of the posted
        // event, and the step runs after this handler has returned.
        QCoreApplication::postEvent(this, new QWheelEvent(QPointF(0, 0), mapToGlobal(QPointF(0, 0)), QPoint(),
                                                          QPoint(0, sign), Qt::NoButton, event->modifiers(),
                                                          Qt::NoScrollPhase, false));
        break;
    }
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

void TEditControl::wheelEvent(QWheelEvent* event) {
    if (dragStyleIncrement_) {
        // A sideways turn counts when there is no vertical one. The size of the delta is ignored:
        // 120 from a wheel notch and 1 from a key both make one step.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        if (delta != 0) StepBy(delta > 0 ? 1 : -1, event->modifiers());
    }
    event->accept(); // the parent never scrolls under a number box
}

void TEditControl::focusOutEvent(QFocusEvent* event) {
    if (userEdited_) DoFinish();
    QLineEdit::focusOutEvent(event);
}

void TEditControl::LabelMouseDown(Qt::MouseButton button, QPoint globalPos) {
    if (button != Qt::LeftButton || !dragStyleIncrement_) return;
    drag_ = true;
    dragOrigin_ = globalPos;
    // Taking the focus makes another number box lose it, and that box then finishes its own edit
    // in focusOutEvent().
    setFocus(Qt::MouseFocusReason);
}

void TEditControl::LabelMouseMove(QPoint globalPos, Qt::KeyboardModifiers modifiers) {
    if (!drag_) return;
    const auto d = static_cast<std::int16_t>(globalPos.x() - dragOrigin_.x());
    if (d == 0) return;
    QPoint point = globalPos;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->geometry();
        point.setX(WrapDragCursorX(globalPos.x(), area.x(), area.width()));
    }
    if (point != globalPos) QCursor::setPos(point);
    // The origin follows the cursor, so each move adds just its own distance. It takes the wrapped
    // position: after a jump from 1919 to 1, a move to 4 counts as 3 and not as -1915.
    dragOrigin_ = point;
    const double step = CurrentStep(modifiers);
    if (incDecMode_ == imFloat)
        SetValue(d * step + GetValue());
    else
        SetIntValue(RoundToEven(static_cast<double>(GetIntValue()) + step * d));
}

void TEditControl::LabelMouseUp() {
    // A release without a started drag, as after a right click, reports nothing; a left click
    // without movement still finishes.
    if (!drag_) return;
    drag_ = false;
    DoFinish();
}

void TEditControl::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    PlaceLabels();
}

void TEditControl::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceLabels();
}

void TEditControl::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    for (QLabel* label :
         {static_cast<QLabel*>(captionLabel_.data()), static_cast<QLabel*>(unitsLabel_.data())}) {
        // The constructor's setFont() can arrive here before the caption label exists.
        if (!label) continue;
        switch (event->type()) {
        case QEvent::EnabledChange: label->setEnabled(isEnabled()); break;
        case QEvent::LayoutDirectionChange: label->setLayoutDirection(layoutDirection()); break;
        case QEvent::ApplicationFontChange: label->setFont(font()); break;
        default: break;
        }
    }
}

bool TEditControl::event(QEvent* event) {
    // The base class runs first, so the labels follow the state the edit has after the event.
    const bool result = QLineEdit::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        for (TExtBndLabel* label : {captionLabel_.data(), unitsLabel_.data()})
            if (label) {
                // setParent() hides a widget, so FollowEdit() has to come after it to show the
                // label again.
                label->setParent(parentWidget());
                FollowEdit(label);
            }
        PlaceLabels();
        break;
    case QEvent::ShowToParent:
        for (TExtBndLabel* label : {captionLabel_.data(), unitsLabel_.data()})
            if (label && parentWidget()) label->show();
        break;
    case QEvent::HideToParent:
        for (TExtBndLabel* label : {captionLabel_.data(), unitsLabel_.data()})
            if (label) label->hide();
        break;
    default: break;
    }
    return result;
}

} // namespace ui
