#pragma once
// The number box of the property and tool panels: a one-line edit with a caption label and a units
// label beside it. It reads and writes a number with bounds, a scale between the shown and the
// stored value and a fixed count of decimals; it steps the number with the wheel, the Up and Down
// keys, or a horizontal drag on one of its labels, by a step chosen by Shift and Ctrl; and it reports
// the end of an edit (Enter, leaving the box, the end of a drag) and its cancellation (Escape) apart
// from every change.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <cmath>
#include <functional>
#include <string>

namespace ui {

enum TChangeStatus : int { csCanceled = 0, csChanging = 1, csFinished = 2 };
enum TLabelPosition : int { lpLeft = 0, lpTopLeft = 1, lpTopCenter = 2, lpTopRight = 3, lpFree = 4 };
enum TIncDecMode : int { imInteger = 0, imFloat = 1 };

// The decimal separators of the two number formats a typed number is read with: first with a comma,
// then with a point.
constexpr char CommaFormat = ',';
constexpr char PointFormat = '.';

// Reads a number written with the given decimal separator (blanks around it, a sign and an exponent
// allowed; the other separator is a bad character).
bool TryParseNumber(const std::string& text, char separator, double& value);
// A decimal integer as typed: leading blanks and a sign, then the digits before the first bad
// character (none: 0).
long long ParseIntegerPrefix(const std::string& text);
// The nearest integer, halves to the even one.
long long RoundToEven(double value);
// Where the cursor goes during a label drag so that the drag can go on at a screen edge: the left
// edge jumps to two pixels before the right edge, the right edge to one pixel after the left edge.
int WrapDragCursorX(int x, int screenLeft, int screenWidth);

class TEditControl;

// A label that belongs to an edit: when it resizes itself to its text the edit places its labels
// again; its mouse events go to the edit (dragging steps the number).
class TExtBndLabel : public QLabel {
public:
    TExtBndLabel(TEditControl* edit, QWidget* parent);
    // Sets the text and takes the size of the text.
    void SetText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TEditControl* edit_;
};

class TEditControl : public QLineEdit {
public:
    explicit TEditControl(QWidget* parent = nullptr);
    ~TEditControl() override;

    double GetValue() const;
    long long GetIntValue() const;
    void SetValue(double value);
    void SetValueSilently(double value);
    void SetIntValue(long long value);
    double BoundValue(double value) const;
    // Writes the text without change handling; UserEdited keeps its value.
    void SetTextSilently(const QString& text);

    QString Caption() const;
    void SetCaption(const QString& caption);
    QString Units() const;
    void SetUnits(const QString& units);
    bool UnitsLabelIsOn() const { return unitsLabel_ != nullptr; }
    void SetUnitsLabelIsOn(bool);
    bool CaptionLabelIsOn() const { return captionLabel_ != nullptr; }
    QFont LabelsFont() const;
    void SetLabelsFont(const QFont& font);
    TExtBndLabel* CaptionLabel() const { return captionLabel_.data(); }
    TExtBndLabel* UnitsLabel() const { return unitsLabel_.data(); }

    TLabelPosition LabelPosition() const { return labelPosition_; }
    void SetLabelPosition(TLabelPosition position);
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing);
    bool UnitsLabelFreePosition() const { return unitsLabelFreePosition_; }
    void SetUnitsLabelFreePosition(bool value);
    // Places both labels beside the edit.
    void PlaceLabels();
    // The edit's bounds united with those of its labels.
    QRect GetBoundsWithLabels() const;

    TIncDecMode IncDecMode() const { return incDecMode_; }
    void SetIncDecMode(TIncDecMode mode) { incDecMode_ = mode; }
    // Index 0 normal, 1 Shift, 2 Ctrl, 3 Shift and Ctrl.
    double Step(int index) const { return steps_[index & 3]; }
    void SetStep(int index, double value);
    double CurrentStep(Qt::KeyboardModifiers modifiers) const;
    double Scale() const { return scale_; }
    // A scale of 0 (or not a finite number) is refused: the shown number would be no number.
    void SetScale(double scale) {
        if (scale != 0 && std::isfinite(scale)) scale_ = scale;
    }
    int Digits() const { return digits_; }
    void SetDigits(int digits) { digits_ = digits; }
    double Min() const { return min_; }
    void SetMin(double value) { min_ = value; }
    double Max() const { return max_; }
    void SetMax(double value) { max_ = value; }
    bool MinBoundEnabled() const { return minBoundEnabled_; }
    void SetMinBoundEnabled(bool value) { minBoundEnabled_ = value; }
    bool MaxBoundEnabled() const { return maxBoundEnabled_; }
    void SetMaxBoundEnabled(bool value) { maxBoundEnabled_ = value; }
    bool EatEnter() const { return eatEnter_; }
    void SetEatEnter(bool value) { eatEnter_ = value; }
    // Wheel stepping and label dragging.
    bool DragStyleIncrement() const { return dragStyleIncrement_; }
    void SetDragStyleIncrement(bool value) { dragStyleIncrement_ = value; }

    bool ValueSetByCode() const { return valueSetByCode_; }
    bool UserEdited() const { return userEdited_; }
    // The edit has the focus and holds text the user typed since the text was last written: a
    // refresh of the shown value leaves it alone. An edit the focus has only just reached shows
    // the new value.
    bool HoldsTyping() const { return hasFocus() && isModified(); }
    double StoredValue() const { return storedValue_; }
    bool Dragging() const { return drag_; }

    std::function<void(TEditControl*)> OnChange;
    std::function<void(TEditControl*)> OnFinish;
    std::function<void(TEditControl*)> OnCancel;
    std::function<void(TEditControl*, TChangeStatus)> OnStatusChange;

    // Label mouse events, in screen coordinates.
    void LabelMouseDown(Qt::MouseButton button, QPoint globalPos);
    void LabelMouseMove(QPoint globalPos, Qt::KeyboardModifiers modifiers);
    void LabelMouseUp();

protected:
    virtual void DoFinish();
    virtual void DoCancel();
    virtual void DoStatusChange(TChangeStatus status);

    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Change();
    void StepBy(int sign, Qt::KeyboardModifiers modifiers);
    QString FormatShown(double shown) const;
    TExtBndLabel* MakeUnitsLabel();
    void FollowEdit(QLabel* label);
    void NameLabels();

    bool drag_ = false;
    QPointer<TExtBndLabel> captionLabel_;
    TLabelPosition labelPosition_ = lpTopLeft;
    int labelSpacing_ = 3;
    QPointer<TExtBndLabel> unitsLabel_;
    bool unitsLabelFreePosition_ = false;
    QPoint dragOrigin_;
    TIncDecMode incDecMode_ = imFloat;
    double steps_[4] = {1, 10, 0.1, 100};
    double scale_ = 1;
    int digits_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool maxBoundEnabled_ = false;
    bool minBoundEnabled_ = false;
    bool eatEnter_ = true;
    bool dragStyleIncrement_ = true;
    bool valueSetByCode_ = false;
    bool userEdited_ = false;
    double storedValue_ = 0;
    bool suppressChange_ = false;
};

} // namespace ui
