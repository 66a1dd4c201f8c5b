// Layout panels and roll panels on the offscreen platform.
#include "LayoutTestUtil.h"

#include "ui/LayoutPanel.h"
#include "ui/WidgetControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

QWidget* WidgetOf(const Ref<IControlLayout>& node) {
    return static_cast<TWidgetControl*>(node->GetControl().get())->GetWidget();
}

// A vertical row of two labels of the given heights, with margins 5.
void BuildColumn(TLayoutManager& m, int first, int second) {
    m.BeginRow(rdDown, "");
    m.GetCurrentMargins()->SetAll(5);
    WidgetOf(m.AddControl("TLabel", "a"))->resize(40, first);
    WidgetOf(m.AddControl("TLabel", "b"))->resize(40, second);
    m.EndRow();
}

void Mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, int globalY) {
    const QPointF local(5, 5);
    const QPointF global(100, globalY);
    QMouseEvent event(type, local, global, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST(LayoutPanel, AVerticalRowRootTakesItsContentHeightWhateverIsProposed) {
    TLayoutPanel panel;
    BuildColumn(*panel.GetManager(), 20, 30);
    int resized = 0;
    panel.OnResize = [&] { ++resized; };
    for (int proposed : {10, 300, 57}) {
        panel.resize(120, proposed);
        panel.ResizeHandling();
        EXPECT_EQ(panel.height(), 5 + 20 + 30 + 5) << proposed;
        EXPECT_EQ(panel.width(), 120);
    }
    EXPECT_GE(resized, 3);
    // The size offered is answered by the tree's measure for that size.
    EXPECT_EQ(panel.NegotiateSize(QSize(90, 500)), QSize(90, 500));
    EXPECT_EQ(panel.NegotiateSize(QSize(90, 0)), QSize(90, 60));
}

TEST(LayoutPanel, ATableRootIsOnlyReArrangedAndTakesItsSizeByNegotiation) {
    TLayoutPanel panel;
    auto m = panel.GetManager();
    auto table = m->BeginTable(1, 1, "t");
    table->GetColumns()->GetColumns().SetAllFixed(80);
    table->GetRows()->GetRows().SetAllFixed(25);
    auto control = m->AddCellControl(0, 0, "TButton", "Go");
    m->EndTable();
    panel.resize(300, 200);
    panel.ResizeHandling();
    EXPECT_EQ(panel.size(), QSize(300, 200)); // not resized
    EXPECT_EQ(WidgetOf(control)->geometry(), QRect(0, 0, 80, 25));
    panel.SetBounds(3, 4, 300, 200);
    EXPECT_EQ(panel.geometry(), QRect(3, 4, 80, 25));

    // Without a root any proposed size stays.
    TLayoutPanel empty;
    EXPECT_EQ(empty.NegotiateSize(QSize(33, 44)), QSize(33, 44));
}

namespace {

// A scroll area holding a layout panel whose vertical row holds two roll panels.
struct SidePanel {
    QScrollArea area;
    TLayoutPanel* host = new TLayoutPanel;
    TRollPanel* first = nullptr;
    TRollPanel* second = nullptr;
    SidePanel() {
        area.resize(200, 100);
        area.setWidget(host); // the area owns the host
        host->resize(180, 10);
        auto m = host->GetManager();
        m->BeginRow(rdDown, "");
        first = new TRollPanel(host);
        first->GetCaptionLabel()->setText("First");
        BuildColumn(*first->GetClientPanel()->GetManager(), 40, 50);
        m->AddControlInstance(first);
        second = new TRollPanel(host);
        BuildColumn(*second->GetClientPanel()->GetManager(), 30, 30);
        m->AddControlInstance(second);
        m->EndRow();
        for (TRollPanel* roll : {first, second}) {
            roll->resize(180, 10);
            roll->GetClientPanel()->ResizeHandling();
        }
        host->ResizeHandling();
    }
};

} // namespace

TEST(RollPanel, TogglingTwiceRestoresTheHeightAndTheCaption) {
    SidePanel side;
    const int expanded = TRollPanel::HeaderHeight + 5 + 40 + 50 + 5;
    ASSERT_EQ(side.first->height(), expanded);
    EXPECT_EQ(side.first->GetToggleButton()->Caption(), "-");
    EXPECT_EQ(side.second->y(), expanded);
    const int hostHeight = side.host->height();

    side.first->GetToggleButton()->Click();
    EXPECT_EQ(side.first->height(), TRollPanel::HeaderHeight);
    EXPECT_EQ(side.first->GetToggleButton()->Caption(), "+");
    EXPECT_TRUE(side.first->GetClientPanel()->isHidden());
    // The host arranged itself again: the second group moved up, the host shrank.
    EXPECT_EQ(side.second->y(), TRollPanel::HeaderHeight);
    EXPECT_EQ(side.host->height(), hostHeight - (expanded - TRollPanel::HeaderHeight));

    side.first->GetToggleButton()->Click();
    EXPECT_EQ(side.first->height(), expanded);
    EXPECT_EQ(side.first->GetToggleButton()->Caption(), "-");
    EXPECT_EQ(side.second->y(), expanded);
    EXPECT_EQ(side.host->height(), hostHeight);
    // The button stays at the header's right end.
    EXPECT_EQ(side.first->GetToggleButton()->x(), side.first->width() - 20 - 5);
}

// The content stands below the header however the group and its content got their widths: a
// group made at the content's default width, and a content widened before its group.
TEST(RollPanel, TheContentStandsBelowTheHeaderWhateverTheOrderOfTheWidths) {
    // Child widgets start at one default size: the group in its host and its content alike.
    QWidget host;
    auto* made = new TRollPanel(&host);
    EXPECT_EQ(made->GetClientPanel()->y(), TRollPanel::HeaderHeight);

    auto* widened = new TRollPanel(&host);
    widened->GetClientPanel()->resize(180, 40);
    widened->resize(180, 10);
    EXPECT_EQ(widened->GetClientPanel()->geometry(), QRect(0, TRollPanel::HeaderHeight, 180, 40));
}

TEST(RollPanel, ADownwardHeaderDragScrollsTheEnclosingAreaUp) {
    SidePanel side;
    side.area.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = side.area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 60);
    bar->setValue(60);
    QWidget* header = side.second->GetHeaderPanel();
    Mouse(header, QEvent::MouseButtonPress, Qt::LeftButton, 200);
    EXPECT_TRUE(side.second->IsDragging());
    Mouse(header, QEvent::MouseMove, Qt::LeftButton, 210);
    Mouse(header, QEvent::MouseMove, Qt::LeftButton, 230);
    EXPECT_EQ(bar->value(), 30); // 30 pixels down: the content follows the mouse
    Mouse(header, QEvent::MouseButtonRelease, Qt::LeftButton, 230);
    EXPECT_FALSE(side.second->IsDragging());
    Mouse(header, QEvent::MouseMove, Qt::NoButton, 260);
    EXPECT_EQ(bar->value(), 30);

    // A right press does not drag; the caption and the content drag as the header does.
    Mouse(header, QEvent::MouseButtonPress, Qt::RightButton, 200);
    EXPECT_FALSE(side.second->IsDragging());
    Mouse(header, QEvent::MouseMove, Qt::RightButton, 230);
    EXPECT_EQ(bar->value(), 30);
    Mouse(side.second->GetCaptionLabel(), QEvent::MouseButtonPress, Qt::LeftButton, 300);
    Mouse(side.second->GetClientPanel(), QEvent::MouseMove, Qt::LeftButton, 290);
    EXPECT_EQ(bar->value(), 40);
    Mouse(side.second->GetCaptionLabel(), QEvent::MouseButtonRelease, Qt::LeftButton, 290);

    // Without a scroll area around the host nothing scrolls, and nothing breaks.
    TLayoutPanel lone;
    auto* roll = new TRollPanel(&lone);
    Mouse(roll->GetHeaderPanel(), QEvent::MouseButtonPress, Qt::LeftButton, 0);
    Mouse(roll->GetHeaderPanel(), QEvent::MouseMove, Qt::LeftButton, 50);
    EXPECT_TRUE(roll->IsDragging());
}

TEST(RollPanel, TreesAndControlsGoWithTheirPanels) {
    QPointer<QWidget> label;
    QPointer<TRollPanel> roll;
    {
        SidePanel side;
        roll = side.first;
        side.first->GetClientPanel()->GetManager()->EnumerateControls(
            true, [&](const Ref<ILayout>&, IWindowControl& control) {
                if (!label) label = static_cast<TWidgetControl&>(control).GetWidget();
            });
        ASSERT_FALSE(label.isNull());
    }
    EXPECT_TRUE(label.isNull()); // at once, without waiting for deferred deletes
    EXPECT_TRUE(roll.isNull());
}

namespace {

// A widget that frees a sibling of its own when it goes (as an edit frees its labels).
class TSiblingOwner : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* Sibling = nullptr;
    ~TSiblingOwner() override { delete Sibling; }
};

} // namespace

TEST(LayoutPanel, AChildThatFreesASiblingGoesWithThePanelOnce) {
    QPointer<QWidget> sibling;
    {
        TLayoutPanel panel;
        auto* owner = new TSiblingOwner(&panel);
        owner->Sibling = new QWidget(&panel);
        sibling = owner->Sibling;
        auto m = panel.GetManager();
        m->BeginRow(rdDown, "");
        m->AddControlInstance(owner);
        m->AddControlInstance(owner->Sibling);
        m->EndRow();
        panel.ResizeHandling();
    }
    EXPECT_TRUE(sibling.isNull());
}
