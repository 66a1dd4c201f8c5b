// Control nodes placing real Qt widgets.
#include "ui/WidgetControl.h"
#include "LayoutTestUtil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace layouttest;

TEST(WidgetControl, ControlNodesPlaceWidgetsAtTheArrangedGeometry) {
    QWidget host;
    auto* button = new QPushButton("OK", &host);
    button->resize(70, 24);
    auto* label = new QLabel("Width", &host);
    label->resize(40, 16);

    // A table of a label and a button: the label right-aligned in a fixed 60 column, the button
    // stretched over a weighted one.
    auto table = TTableLayout::Create(nullptr, nullptr, 2, 1);
    table->GetMargins()->SetAll(4);
    table->GetColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(60);
    table->GetColumns()->GetColumns().Get(1)->GetDimension()->SetWeight(1);
    table->GetColumns()->GetDividers().SetInnerFixed(6);
    table->GetRows()->GetRows().SetAllFixed(30);
    auto labelArea = TTableArea::Create(nullptr, table, 0, 0, 0, 0);
    auto labelNode = TControlLayout::Create(nullptr, labelArea);
    labelNode->SetControl(TWidgetControl::Create(label));
    labelNode->GetAlignment()->GetHorz()->SetValue(laEnd);
    labelNode->GetAlignment()->GetVert()->SetValue(laCenter);
    auto buttonArea = TTableArea::Create(nullptr, table, 1, 0, 1, 0);
    auto buttonNode = TControlLayout::Create(nullptr, buttonArea);
    buttonNode->SetControl(TWidgetControl::Create(button));
    buttonNode->GetMargins()->SetAll(2);

    ArrangeAt(table, 200, 38);
    table->MoveTo(0, 0);

    // The button's column takes 200 - 8 - 60 - 6 = 126; the button fills it less its margins.
    const QPoint buttonAt(4 + 60 + 6 + 2, 4 + 2);
    EXPECT_EQ(button->geometry(), QRect(buttonAt, QSize(122, 26)));
    EXPECT_EQ(label->geometry(), QRect(QPoint(4 + 20, 4 + 7), QSize(40, 16)));

    // Hiding the node hides the widget.
    buttonNode->SetVisible(false);
    EXPECT_TRUE(button->isHidden());
    buttonNode->SetVisible(true);
    EXPECT_FALSE(button->isHidden());
}

TEST(WidgetControl, OwnedWidgetIsFreedWithItsNodeAndAFreedWidgetIsHarmless) {
    QWidget host;
    QPointer<QWidget> owned = new QWidget(&host);
    {
        auto node = TControlLayout::Create(nullptr, nullptr);
        node->SetControl(TWidgetControl::Create(owned));
        node->SetOwnsControl(true);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owned.isNull());

    // The host may free a lent widget before the node is done with it.
    auto* lent = new QWidget(&host);
    auto node = TControlLayout::Create(nullptr, nullptr);
    auto control = TWidgetControl::Create(lent);
    node->SetControl(control);
    delete lent;
    EXPECT_EQ(control->GetWidget(), nullptr);
    node->GetWidth()->SetAuto(true);
    node->GetHeight()->SetAuto(true);
    node->Arrange();
    node->MoveTo(3, 4);
    EXPECT_EQ(node->GetWidth()->GetMeasured(), 0);
}

// A panel cleared from inside a signal of one of its own widgets: the widget is hidden and taken
// off its parent at once, and deleted only when deferred deletes are processed, after its signal.
TEST(WidgetControl, FreeFromInsideTheWidgetsOwnSignalDefersTheDeletion) {
    QWidget host;
    auto root = TRowLayout::Create(nullptr, nullptr, rdDown);
    QPointer<QComboBox> combo = new QComboBox(&host);
    combo->addItems({"one", "two"});
    auto node = TControlLayout::Create(nullptr, root);
    node->SetControl(TWidgetControl::Create(combo));
    node->SetOwnsControl(true);
    int cleared = 0;
    QObject::connect(combo, &QComboBox::currentIndexChanged, [&] {
        root->ClearChildren();
        ++cleared;
    });
    combo->setCurrentIndex(1);
    EXPECT_EQ(cleared, 1);
    ASSERT_FALSE(combo.isNull()); // still alive: Qt is inside its signal
    EXPECT_TRUE(combo->isHidden());
    EXPECT_EQ(combo->parent(), nullptr);
    EXPECT_TRUE(host.children().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(combo.isNull());
}
