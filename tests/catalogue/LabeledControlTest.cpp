// The caption label of a labelled custom control: placed left of the control and following its
// bounds, parent, visibility, enabled state and font.
#include "catalogue/LabeledControl.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

namespace {

using catalogue::TLabeledCustomControl;

// No events are processed between the move, resize, spacing and font steps, so the label must
// follow within the call itself.
TEST(LabeledCustomControl, LabelFollowsTheControl) {
    QWidget window, other;
    window.resize(400, 200);
    other.resize(400, 200);
    auto* control = new TLabeledCustomControl(&window);
    control->setGeometry(120, 40, 100, 34);
    QLabel* label = control->EditLabel();
    label->setText("Walls");
    control->PlaceLabel();
    window.show();
    QApplication::processEvents();
    auto checkPlace = [&] {
        EXPECT_EQ(label->parentWidget(), control->parentWidget());
        // QRect::right() is the last pixel inside, hence the + 1: with the control at x 120 and a
        // spacing of 3 the label must end at pixel 116.
        EXPECT_EQ(label->geometry().right() + 1 + control->LabelSpacing(), control->x());
        EXPECT_EQ(label->y(), control->y() + (control->height() - label->height()) / 2);
    };
    EXPECT_EQ(control->LabelSpacing(), 3);
    checkPlace();
    control->move(200, 90);
    checkPlace();
    control->resize(100, 60);
    checkPlace();
    control->SetLabelSpacing(8);
    checkPlace();

    control->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    control->setEnabled(true);
    EXPECT_TRUE(label->isEnabled());

    QFont big = control->font();
    big.setPointSize(big.pointSize() + 6);
    control->setFont(big);
    EXPECT_EQ(label->font().pointSize(), big.pointSize());
    checkPlace();

    control->hide();
    EXPECT_TRUE(label->isHidden());
    control->show();
    EXPECT_FALSE(label->isHidden());

    // Changing the parent hides a Qt widget, so the control is shown again before the label's
    // place is checked in the other window.
    control->setParent(&other);
    control->show();
    other.show();
    QApplication::processEvents();
    EXPECT_EQ(label->parentWidget(), &other);
    checkPlace();

    // The label goes with the control.
    QPointer<QLabel> watched(label);
    // The control is a child of the other window by now; deleting it takes it out of that child
    // list, so the window does not delete it again.
    delete control;
    EXPECT_TRUE(watched.isNull());
}

} // namespace
