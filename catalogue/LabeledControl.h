#pragma once
// A custom control with a caption label beside it: the label lives in the control's parent, left
// of the control and vertically centred on it, LabelSpacing pixels away, and follows the control's
// bounds, parent, visibility, enabled state and font.
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace catalogue {

class TLabeledCustomControl;

// The caption label of a labelled control.
class TCustomControlLabel : public QLabel {
public:
    explicit TCustomControlLabel(TLabeledCustomControl* control);
    TLabeledCustomControl* Control() const { return control_; }

private:
    TLabeledCustomControl* control_;
};

class TLabeledCustomControl : public QWidget {
public:
    explicit TLabeledCustomControl(QWidget* parent = nullptr);
    ~TLabeledCustomControl() override;

    // The label (made on first use).
    TCustomControlLabel* EditLabel();
    bool HasLabel() const { return label_ != nullptr; }
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing);
    // Puts the label left of the control.
    void PlaceLabel();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FollowParent();

    QPointer<TCustomControlLabel> label_;
    int labelSpacing_ = 3;
};

} // namespace catalogue
