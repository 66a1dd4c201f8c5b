// The layout builder: names, the cursor and the root, spacings, cell controls, Clear and
// OpenManager, FitHostPanel.
#include "LayoutTestUtil.h"

#include "ui/LayoutManager.h"
#include "ui/LayoutPanel.h"
#include "ui/WidgetControl.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace layouttest;

namespace {

void ProcessDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An off-screen builder cleared at the end of the test (tree and builder hold each other).
struct Builder {
    Ref<TLayoutManager> m = TLayoutManager::Create();
    ~Builder() {
        m->Clear();
        ProcessDeferredDeletes();
    }
};

} // namespace

TEST(LayoutManager, NamesOfTheNodesItMakes) {
    Builder b;
    auto row = b.m->BeginRow(rdDown, "");
    auto table = b.m->BeginTable(2, 2, "props");
    auto area = b.m->BeginArea(0, 0, "caption");
    auto label = b.m->AddControl("TLabel", "Width");
    b.m->EndArea();
    auto span = b.m->BeginAreaSpan(0, 1, 1, 1, akSharedGrid, "both");
    b.m->EndAreaSpan();
    auto cell = b.m->AddCellControl(1, 0, "TEdit", "");
    QLabel lent;
    auto instance = b.m->AddControlInstance(&lent);
    b.m->EndTable();
    b.m->AddSpacing(4);
    auto flow = b.m->BeginFlow(false, false, false, "tiles");
    auto text = b.m->AddText("Name");
    auto image = b.m->AddImage(1);
    auto empty = b.m->AddEmpty();
    b.m->EndFlow();
    b.m->EndRow();

    auto opened = table->OpenManager("P");
    auto inner = opened->BeginTable(1, 1, "name");

    struct Case {
        Ref<ILayout> node;
        const char* name;
    };
    const Case cases[] = {
        {row, ":_Row"},
        {table, ":props_Table"},
        {area, ":caption_Area_Table"},
        {label, ":Control_TLabel_Width"},
        {span, ":both_Area_Table"},
        {cell, ":Control_TEdit_"},
        {cell->GetParent(), "_Area_Table"},
        {instance, ":Control_TLabel"},
        {row->GetChild(1), ":Spacing"},
        {flow, ":tiles"},
        {text, ""},
        {image, ""},
        {empty, ""},
        {inner, "P:name_Table"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.node) << c.name;
        EXPECT_EQ(c.node->GetName(), c.name);
    }
    // Every node made records the builder whose tree it joins.
    EXPECT_EQ(label->GetManager(), b.m);
    EXPECT_EQ(inner->GetManager(), b.m);
    EXPECT_EQ(text->GetText(), "Name");
    EXPECT_EQ(image->GetTag(), 1);
    EXPECT_EQ(As<TTableArea>(span)->GetAreaKind(), akSharedGrid);
    EXPECT_TRUE(label->GetOwnsControl());
    EXPECT_FALSE(instance->GetOwnsControl());
    auto* widget = static_cast<TWidgetControl*>(label->GetControl().get())->GetWidget();
    ASSERT_NE(qobject_cast<QLabel*>(widget), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(widget)->text(), "Width");
    // An unknown control kind makes nothing.
    EXPECT_EQ(b.m->AddControl("TNoSuchControl", "x"), nullptr);
    instance->SetControl(nullptr); // the lent label dies with the test, before the tree
}

TEST(LayoutManager, RootAndCursorRules) {
    {
        Builder b;
        EXPECT_EQ(b.m->GetCurrentMargins(), nullptr);
        EXPECT_EQ(b.m->GetCurrentAlignment(), nullptr);
        b.m->EndRow(); // an End without a current node is ignored
        auto loose = b.m->AddEmpty();
        auto text = b.m->AddTextEx("DejaVu Sans", "T", 9);
        EXPECT_EQ(b.m->GetRoot(), nullptr); // adding without a current node makes no root
        EXPECT_EQ(loose->GetParent(), nullptr);
        EXPECT_EQ(text->GetFontSize(), 9);
        auto span = b.m->BeginAreaSpan(0, 0, 1, 1, 0, "s");
        EXPECT_EQ(b.m->GetRoot(), nullptr); // a spanning area never becomes the root
        EXPECT_EQ(b.m->GetCurrent(), span);
        b.m->EndAreaSpan();
        EXPECT_EQ(b.m->GetCurrent(), nullptr);
        auto row = b.m->BeginRow(rdDown, "");
        b.m->AddEmpty();
        b.m->EndRow();
        EXPECT_EQ(b.m->GetRoot(), row);
        EXPECT_EQ(b.m->GetCurrent(), nullptr);
        auto second = b.m->BeginTable(1, 1, "t");
        EXPECT_EQ(b.m->GetRoot(), row); // the first stays the root
        EXPECT_NE(b.m->GetTableColumns(), nullptr);
        EXPECT_EQ(b.m->GetTableColumns(), second->GetColumns());
        b.m->EndTable();
        loose->ClearChildren();
        second->ClearChildren();
    }
    {
        Builder b;
        auto tagged = b.m->AddTaggedText(2, "DejaVu Sans", 8);
        EXPECT_EQ(tagged->GetTag(), 2);
        EXPECT_EQ(tagged->GetText(), "");
        int32_t w = 7, h = 9;
        b.m->Measure(w, h); // no root: unchanged
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
}

TEST(LayoutManager, SpacingInRowsOnlyAndCellControlsInTablesOnly) {
    Builder b;
    auto down = b.m->BeginRow(rdDown, "down");
    b.m->AddSpacing(6);
    auto right = b.m->BeginRow(rdRight, "right");
    b.m->AddSpacing(5);
    EXPECT_EQ(b.m->AddCellControl(0, 0, "TLabel", "x"), nullptr); // a row is no table
    EXPECT_EQ(right->GetChildCount(), 1);
    b.m->EndRow();
    auto table = b.m->BeginTable(2, 1, "t");
    b.m->AddSpacing(4); // nothing in a table
    EXPECT_EQ(table->GetChildCount(), 0);
    auto control = b.m->AddCellControlSpan(0, 0, 1, 0, "TButton", "Go");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(b.m->GetCurrent(), table); // the cursor stays
    auto area = As<TTableArea>(control->GetParent());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->GetLastCol(), 1);
    b.m->EndTable();
    b.m->EndRow();

    auto spacing = down->GetChild(0);
    EXPECT_EQ(spacing->GetHeight()->GetFixed(), 6);
    EXPECT_FALSE(spacing->GetWidth()->IsFixed());
    auto across = right->GetChild(0);
    EXPECT_EQ(across->GetWidth()->GetFixed(), 5);
    EXPECT_FALSE(across->GetHeight()->IsFixed());
    // Measured: the spacing counts in the vertical row.
    int32_t w = 100, h = 0;
    b.m->Measure(w, h);
    EXPECT_GE(h, 6);
    EXPECT_EQ(spacing->GetHeight()->GetMeasured(), 6);
}

TEST(LayoutManager, ClearOfAnOpenedBuilderKeepsTheOuterTreeAndTheOuterClearFreesItsControls) {
    QWidget host;
    auto outer = TLayoutManager::Create();
    std::vector<QPointer<QWidget>> made;
    auto keep = [&](const Ref<IControlLayout>& node) {
        made.push_back(static_cast<TWidgetControl*>(node->GetControl().get())->GetWidget());
    };
    auto row = outer->BeginRow(rdDown, "");
    keep(outer->AddControl("TLabel", "One"));
    auto table = outer->BeginTable(1, 1, "t");
    keep(outer->AddCellControl(0, 0, "TCheckBox", "Two"));

    auto opened = table->OpenManager("P");
    EXPECT_EQ(opened->GetRoot(), row);
    EXPECT_EQ(opened->GetCurrent(), table); // where the outer builder's cursor stands
    EXPECT_EQ(opened->GetOwnerManager(), outer);
    keep(opened->AddCellControl(0, 0, "TComboBox", "Three"));
    opened->Clear();
    EXPECT_EQ(opened->GetRoot(), nullptr);
    EXPECT_EQ(row->GetChildCount(), 2); // the outer tree is intact
    EXPECT_EQ(table->GetChildCount(), 2);

    // Opened with a builder given, it continues there.
    auto again = row->OpenManager("Q", outer);
    EXPECT_EQ(again->GetCurrent(), table);
    EXPECT_EQ(again->GetNamePrefix(), "Q");

    // A node of no builder opens an off-screen builder rooted at itself.
    auto lone = TLayout::Create(nullptr, nullptr);
    auto own = lone->OpenManager("L");
    EXPECT_EQ(own->GetRoot(), lone);
    EXPECT_EQ(own->GetCurrent(), lone);
    EXPECT_EQ(own->GetOwnerManager(), own);
    own->AddEmpty();
    EXPECT_EQ(lone->GetChildCount(), 1);
    own->Clear();
    EXPECT_EQ(lone->GetChildCount(), 0);

    ASSERT_EQ(made.size(), 3u);
    outer->Clear();
    EXPECT_EQ(row->GetChildCount(), 0);
    ProcessDeferredDeletes();
    int freed = 0;
    for (auto& w : made)
        freed += w.isNull();
    EXPECT_EQ(freed, 3);
}

TEST(LayoutManager, FitHostPanelWithAVerticalRowTakesTheContentHeight) {
    TLayoutPanel panel;
    panel.resize(200, 500);
    auto m = panel.GetManager();
    m->BeginRow(rdDown, "");
    m->GetCurrentMargins()->SetAll(10);
    // In a vertical row the controls keep their own heights.
    auto widgetOf = [](const Ref<IControlLayout>& node) {
        return static_cast<TWidgetControl*>(node->GetControl().get())->GetWidget();
    };
    widgetOf(m->AddControl("TLabel", "Caption"))->resize(50, 20);
    m->AddSpacing(4);
    widgetOf(m->AddControl("TButton", "Go"))->resize(50, 30);
    m->EndRow();
    m->FitHostPanel();
    EXPECT_EQ(panel.height(), 10 + 20 + 4 + 30 + 10);
    EXPECT_EQ(panel.width(), 200); // never changed here
    QWidget* label = nullptr;
    m->EnumerateControls(false, [&](const Ref<ILayout>&, IWindowControl& control) {
        if (!label) label = static_cast<TWidgetControl&>(control).GetWidget();
    });
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &panel);
    EXPECT_EQ(label->geometry(), QRect(10, 10, 180, 20));
}

// A combo box whose change clears the panel it sits in: the tree goes while Qt is inside the
// combo box's own signal, and the widget only when deferred deletes are processed.
TEST(LayoutManager, AComboBoxMayClearItsOwnPanel) {
    QPointer<QComboBox> combo;
    {
        TLayoutPanel panel;
        panel.resize(200, 100);
        auto m = panel.GetManager();
        m->BeginRow(rdDown, "");
        auto node = m->AddControl("TComboBox", "");
        m->EndRow();
        combo = qobject_cast<QComboBox*>(static_cast<TWidgetControl*>(node->GetControl().get())->GetWidget());
        ASSERT_NE(combo, nullptr);
        combo->addItems({"a", "b"});
        int rebuilt = 0;
        QObject::connect(combo, &QComboBox::currentIndexChanged, [&] {
            m->Clear();
            m->BeginRow(rdDown, "");
            m->AddControl("TLabel", "rebuilt");
            m->EndRow();
            m->FitHostPanel();
            ++rebuilt;
        });
        combo->setCurrentIndex(1);
        EXPECT_EQ(rebuilt, 1);
        EXPECT_FALSE(combo.isNull());
        EXPECT_TRUE(combo->isHidden());
        ProcessDeferredDeletes();
        EXPECT_TRUE(combo.isNull());
        EXPECT_EQ(m->GetRoot()->GetChildCount(), 1);
    }
    ProcessDeferredDeletes();
}
