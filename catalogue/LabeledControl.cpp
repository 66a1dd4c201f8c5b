/*
 * Keeps a text label to the left of a control. The label is a sibling of the control, not its
 * child, so Qt does not move, hide or delete it along with the control; the event handlers and the
 * destructor do that. EditLabel makes the label on first use, and until then the handlers leave it
 * alone.
 */
#include "catalogue/LabeledControl.h"

#include <QEvent>

namespace catalogue {

TCustomControlLabel::TCustomControlLabel(TLabeledCustomControl* control)
    : QLabel(control->parentWidget()), control_(control) {
    setFont(control->font());
    setEnabled(control->isEnabled());
}

TLabeledCustomControl::TLabeledCustomControl(QWidget* parent) : QWidget(parent) {}

TLabeledCustomControl::~TLabeledCustomControl() {
    delete label_.data();
}

TCustomControlLabel* TLabeledCustomControl::EditLabel() {
    if (!label_) {
        label_ = new TCustomControlLabel(this);
        // Without a parent the label would open as a window of its own.
        label_->setVisible(parentWidget() && !isHidden());
        PlaceLabel();
    }
    return label_;
}

void TLabeledCustomControl::SetLabelSpacing(int spacing) {
    labelSpacing_ = spacing;
    PlaceLabel();
}

// A control at (100, 20), 30 high, with a label of 40 x 16 and spacing 5 puts the label at (55,
// 27). FollowParent runs first because geometry() is in the parent's coordinates.
void TLabeledCustomControl::PlaceLabel() {
    if (!label_) return;
    FollowParent();
    label_->adjustSize();
    const QRect r = geometry();
    label_->move(r.left() - label_->width() - labelSpacing_, r.top() + (r.height() - label_->height()) / 2);
}

void TLabeledCustomControl::FollowParent() {
    if (label_ && label_->parentWidget() != parentWidget()) {
        const bool visible = !isHidden();
        label_->setParent(parentWidget());
        // QWidget::setParent hides the widget, so it has to be shown again.
        label_->setVisible(visible && parentWidget());
    }
}

void TLabeledCustomControl::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PlaceLabel();
}

void TLabeledCustomControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceLabel();
}

void TLabeledCustomControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (label_) {
        FollowParent();
        label_->show();
    }
}

void TLabeledCustomControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide event also comes when only an ancestor is hidden. Then isHidden() is false, and the
    // label disappears and returns with the common parent.
    if (label_ && isHidden()) label_->hide();
}

void TLabeledCustomControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!label_) return;
    switch (event->type()) {
    case QEvent::EnabledChange: label_->setEnabled(isEnabled()); break;
    case QEvent::FontChange:
        label_->setFont(font());
        // A new font changes the label's size, and with it its place.
        PlaceLabel();
        break;
    case QEvent::ParentChange: PlaceLabel(); break;
    default: break;
    }
}

} // namespace catalogue
