// The grouped item grid over a fake catalogue in folders: the tree it builds, its tints, rebuilds on
// width changes, key moves, the wheel, and the sorted ID set.
#include "ui/MultiboxWithGroups.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "common/ScopedPreviewWindows.h"
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

// Declared ahead because NodeList names Node and Node in turn holds a NodeList; shared_ptr accepts
// the type while it is still incomplete.
struct Node;
using NodeList = std::vector<std::shared_ptr<Node>>;
// One type serves as both item and folder. Expanded lives in the node and not in the source, so a
// group stays open or closed when the tree is rebuilt through another copy of the source.
struct Node : IGridItem {
    bool ShowsPreview() override { return true; }
    bool IsFolderWithPreview() override { return Group; }
    std::string Name;
    bool Group = false;
    bool Expanded = false;
    // Starts as an empty list and not as null, so GetGroupItems also works on a folder without
    // children.
    std::shared_ptr<NodeList> Children = std::make_shared<NodeList>();
};

std::shared_ptr<Node> Item(const std::string& name) {
    auto n = std::make_shared<Node>();
    n->Name = name;
    return n;
}
// Fills the list that Item has already made, so Children keeps pointing at the same vector.
std::shared_ptr<Node> Group(const std::string& name, bool expanded, NodeList children) {
    auto n = Item(name);
    n->Group = true;
    n->Expanded = expanded;
    *n->Children = std::move(children);
    return n;
}

// The cell and header nodes the fake sources have built.
int BuiltLayouts = 0;

// A cascade source over a list of nodes; copies share the nodes (and so the expanded states).
class FakeCascade : public IMultiboxCascadeIterator {
public:
    // Position -1 stands before the first item, so the first Next() lands on item 0. Nothing may
    // be read from the source until a move has returned true.
    explicit FakeCascade(std::shared_ptr<NodeList> list, int32_t pos = -1)
        : List(std::move(list)), Pos(pos) {}
    bool DrawItem(int32_t, ILayoutCanvas&, const Ref<ILayout>&, int32_t, int32_t, uint8_t) override {
        return false;
    }
    void SetOwner(IMultibox* owner) override { Owner = owner; }
    IMultibox* GetOwner() override { return Owner; }
    int32_t GetCount() override { return static_cast<int32_t>(List->size()); }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Pos + 1); }
    bool Previous() override { return MoveTo(Pos - 1); }
    // Stores the index even when it is out of range and reports that with false. After a failed
    // Next() on 3 items Pos is 3, and Previous() then returns to item 2. On an empty list First()
    // and Last() both return false.
    bool MoveTo(int32_t index) override {
        Pos = index;
        return index >= 0 && index < GetCount();
    }
    IGridItem* GetItemAt(int32_t) override { return nullptr; }
    IGridItem* GetCurrentItem() override { return &Current(); }
    // Builds a parentless node for the item the source stands on, copying the template's ID and
    // fixed size. The copied ID is what lets the tests tell item cells, group cells and headers
    // apart. The name comes from the current node, so a cell can be traced back to its item. A
    // missing template gives null and is not counted in BuiltLayouts.
    Ref<ILayout> BuildItemLayouts(const Ref<ILayout>& t) override {
        if (!t) return nullptr;
        ++BuiltLayouts;
        auto node = TLayout::Create(nullptr, nullptr);
        node->SetID(t->GetID());
        node->GetWidth()->SetFixed(t->GetWidth()->GetFixed());
        node->GetHeight()->SetFixed(t->GetHeight()->GetFixed());
        node->SetHitTestMode(htAlways | htMouseButton);
        node->SetName(Current().Name);
        return node;
    }
    // The copy stands on the same item but moves on its own afterwards, so a cell can keep it
    // while the original walks on. The owner is not carried over; it starts as null.
    Ref<IMultiboxCascadeIterator> Clone() override { return std::make_shared<FakeCascade>(List, Pos); }
    bool IsGroup() override { return Current().Group; }
    bool IsExpanded() override { return Current().Expanded; }
    void SetExpanded(bool expanded) override { Current().Expanded = expanded; }
    // A new source over the children, standing before the first of them. It shares the child list,
    // so a change of Expanded made through it reaches the real node.
    Ref<IMultiboxCascadeIterator> GetGroupItems() override {
        return std::make_shared<FakeCascade>(Current().Children);
    }

private:
    // No range check: Pos must be within the list, which holds after a move that returned true. At
    // -1 the cast would give a huge index.
    Node& Current() { return *(*List)[static_cast<size_t>(Pos)]; }
    std::shared_ptr<NodeList> List;
    int32_t Pos;
    IMultibox* Owner = nullptr;
};

Ref<ILayout> Template(int32_t w, int32_t h) {
    auto node = TLayout::Create(nullptr, nullptr);
    node->GetWidth()->SetFixed(w);
    node->GetHeight()->SetFixed(h);
    return node;
}

// Sets up a grid with known sizes, so the tests can work out columns and heights: cells of 100 x
// 100 and headers 20 high. The source is set last, when the size, the tint and the templates are
// already in place. The tree can be inspected without showing the widget.
struct Grid {
    Grid(NodeList nodes, int32_t width, int32_t height) {
        grid.resize(width, height);
        grid.ExpanderColor = 0xFF101010;
        grid.SetItemLayout(Template(100, 100));
        grid.SetGroupLayout(Template(100, 100));
        grid.SetExpanderLayout(Template(80, 20));
        grid.SetIterator(std::make_shared<FakeCascade>(std::make_shared<NodeList>(std::move(nodes))));
    }
    // For tests that need focus, keys or mouse. Activation is asynchronous, so it is awaited
    // before the focus is set. A failed ASSERT here leaves only this function; the calling test
    // goes on.
    void Show() {
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        QApplication::processEvents();
    }
    // The item cells in tree order.
    std::vector<Ref<ILayout>> Cells() const {
        std::vector<Ref<ILayout>> cells;
        // Finds the first cell at any depth by the item template's ID, then follows the chain of
        // nodes with the same ID. Group cells and headers carry other templates' IDs and so are
        // left out.
        for (auto n = grid.GetRoot()->FindFirstChildByID(grid.GetItemLayout()->GetID(), true); n;
             n = n->GetNextSameID())
            cells.push_back(n);
        return cells;
    }
    // Qt counts the wheel in eighths of a degree: 120 is one notch, and a negative delta scrolls
    // down. The event goes straight to the viewport and has been handled when the call returns.
    void Wheel(int delta) {
        const QPointF pos(10, 10);
        QWheelEvent e(pos, grid.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &e);
    }
    TMultiboxWithGroups grid;
};

// Names run from prefix0 to prefix(n-1), which lets a test check the order of the cells by name.
NodeList Items(int n, const std::string& prefix = "item") {
    NodeList list;
    for (int i = 0; i < n; ++i)
        list.push_back(Item(prefix + std::to_string(i)));
    return list;
}

TEST(MultiboxWithGroups, LooseItemsACollapsedGroupAndMoreItems) {
    NodeList nodes = Items(3);
    nodes.push_back(Group("folder", false, Items(4, "inner")));
    for (auto& n : Items(2, "more"))
        nodes.push_back(n);
    Grid g(std::move(nodes), 1000, 600);
    auto root = g.grid.GetRoot();
    ASSERT_TRUE(root);
    // From top to bottom: the table of 3 items, a gap, the folder's header, a gap, a tinted strip,
    // a gap and the table of 2 items. The collapsed folder splits the loose items into two tables.
    ASSERT_EQ(root->GetChildCount(), 7);
    auto table = [&](int i) { return As<ITableLayout>(root->GetChild(i)); };
    auto fixedHeight = [&](int i) { return root->GetChild(i)->GetHeight()->GetFixed(); };
    ASSERT_TRUE(table(0));
    EXPECT_EQ(table(0)->GetChildCount(), 3);
    EXPECT_EQ(fixedHeight(1), 6);
    EXPECT_EQ(root->GetChild(2)->GetID(), g.grid.GetExpanderLayout()->GetID());
    EXPECT_EQ(root->GetChild(2)->GetName(), "folder");
    EXPECT_EQ(fixedHeight(3), 6);
    EXPECT_EQ(fixedHeight(4), 12);
    EXPECT_FALSE(root->GetChild(4)->GetTransparent());
    // The strip takes the ExpanderColor that Grid has set.
    EXPECT_EQ(root->GetChild(4)->GetColor(), 0xFF101010u);
    EXPECT_EQ(fixedHeight(5), 6);
    ASSERT_TRUE(table(6));
    EXPECT_EQ(table(6)->GetChildCount(), 2);
    // The sum is 250, which fits into the 600 pixels of height, so no scroll bar is needed and
    // 1000 / 100 gives 10 columns.
    EXPECT_EQ(root->GetHeight()->GetMeasured(), 100 + 6 + 20 + 6 + 12 + 6 + 100);
    EXPECT_EQ(g.grid.Columns, 10);
    EXPECT_FALSE(g.grid.GetVertScrollBarShown());
    // Every cell carries a copy of the source standing on its item.
    EXPECT_EQ(g.Cells().size(), 5u);
    // Five cells are the 3 items before the folder and the 2 after it; the 4 inner items get none
    // while their folder is collapsed.
    for (const auto& cell : g.Cells())
        EXPECT_TRUE(cell->GetBoundObject());

    // Shown as cells, the collapsed group sits among the items in one table.
    g.grid.CollapsedGroupsAsCells = true;
    // The switch is followed by an explicit rebuild, and the root is then read again so that the
    // checks see the new tree.
    g.grid.Rebuild();
    root = g.grid.GetRoot();
    ASSERT_EQ(root->GetChildCount(), 1);
    // 3 items, the folder's own cell and 2 more items share the table.
    EXPECT_EQ(root->GetChild(0)->GetChildCount(), 6);
}

// The expanded folder's header and table sit inside one coloured row layout, instead of standing
// directly under the root as a collapsed folder's header does.
TEST(MultiboxWithGroups, AnExpandedGroupIsATintedBoxWithItsSubfoldersAsGroupCells) {
    NodeList inner = {Group("sub1", false, Items(2)), Group("sub2", false, {}), Item("loose")};
    Grid g({Group("folder", true, std::move(inner))}, 1000, 600);
    auto root = g.grid.GetRoot();
    // The 6 pixel gap comes first, then the box.
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0)->GetHeight()->GetFixed(), 6);
    auto box = As<IRowLayout>(root->GetChild(1));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->GetTransparent());
    EXPECT_EQ(box->GetColor(), 0xFFFDFAFFu);
    // The set holds unsigned numbers while a node's ID is signed, hence the cast.
    EXPECT_TRUE(g.grid.GetGroupBoxIDs().Contains(static_cast<uint32_t>(box->GetID())));
    ASSERT_EQ(box->GetChildCount(), 2);
    EXPECT_EQ(box->GetChild(0)->GetID(), g.grid.GetExpanderLayout()->GetID());
    auto table = As<ITableLayout>(box->GetChild(1));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->GetChildCount(), 3);
    const int32_t groupId = g.grid.GetGroupLayout()->GetID();
    // The children of the table are wrappers; the node built by the source is one level further
    // down. Subfolders use the group template here although CollapsedGroupsAsCells has not been
    // switched on.
    EXPECT_EQ(table->GetChild(0)->GetChild(0)->GetID(), groupId);
    EXPECT_EQ(table->GetChild(1)->GetChild(0)->GetID(), groupId);
    EXPECT_EQ(table->GetChild(2)->GetChild(0)->GetID(), g.grid.GetItemLayout()->GetID());
    // Painted, the box shows its tint beside the cells.
    QImage image(g.grid.size(), QImage::Format_ARGB32_Premultiplied);
    g.grid.PaintTo(image);
    // Three cells of 100 take up the left of the box, so x = 900 is clear of them. The box starts
    // at y = 6 and holds a 20 pixel header and a 100 pixel row, so y = 80 is inside it and y = 300
    // is below it, on the grid's background.
    EXPECT_EQ(image.pixel(900, 80), 0xFFFDFAFFu);
    EXPECT_EQ(image.pixel(900, 300), 0xFF2C2E31u);
}

// At 300 pixels the 5 cells stand in 3 columns and 2 rows; at 520 they fit into 5 columns. The
// selection refers to a node of the old tree, so it must not outlive the rebuild.
TEST(MultiboxWithGroups, AWidthChangeRebuildsAndEmptiesTheSelection) {
    Grid g({Items(5)}, 300, 400);
    g.Show();
    ASSERT_EQ(g.grid.Columns, 3);
    auto cells = g.Cells();
    ASSERT_EQ(cells.size(), 5u);
    const QPoint p = g.grid.GetNodeRect(cells[4], false).center();
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(g.grid.SelectedNode, cells[4]);
    const int rebuilds = g.grid.GetRebuildCount();
    g.grid.resize(520, 400);
    QApplication::processEvents();
    EXPECT_EQ(g.grid.Columns, 5);
    // Asks for at least one more rebuild, not for an exact number.
    EXPECT_GT(g.grid.GetRebuildCount(), rebuilds);
    EXPECT_FALSE(g.grid.SelectedNode);
}

TEST(MultiboxWithGroups, TheVerticalBarRecountsTheColumns) {
    QScrollBar probe(Qt::Vertical);
    // The bar's width depends on the style, so it is measured and not written down as a number.
    const int bar = probe.sizeHint().width();
    // Half a bar more than 3 columns, so the bar itself costs a column. With a bar of 16 the width
    // is 308, enough for 3 columns, but 292 remains beside the bar, enough for 2.
    Grid g({Items(40)}, 300 + bar / 2, 300);
    EXPECT_TRUE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.Columns, 2);
    // 40 items in 2 columns make 20 rows, 2000 pixels high, of which 300 are visible.
    EXPECT_EQ(g.grid.GetMaxScrollY(), 20 * 100 - 300);
    // Fewer items again: no bar, the columns and the tree take the whole width.
    g.grid.SetIterator(std::make_shared<FakeCascade>(std::make_shared<NodeList>(Items(4))));
    // 4 items in 3 columns need 2 rows, 200 pixels, which fit into the height of 300.
    EXPECT_FALSE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.Columns, 3);
    EXPECT_EQ(g.grid.GetRoot()->GetWidth()->GetMeasured(), 300 + bar / 2);
    EXPECT_EQ(g.grid.GetMaxScrollY(), 0);
    // And many again: the bar comes back with the narrower columns.
    g.grid.SetIterator(std::make_shared<FakeCascade>(std::make_shared<NodeList>(Items(40))));
    EXPECT_TRUE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.Columns, 2);
    EXPECT_EQ(g.grid.GetRoot()->GetWidth()->GetMeasured(), 300 + bar / 2 - bar);
}

// The first count of columns turns out wrong once the bar is needed. The cells already built must
// then be placed anew, not built a second time, and the whole must count as a single rebuild.
TEST(MultiboxWithGroups, ARecountForTheBarBuildsEveryCellOnceAndPlacesItAgain) {
    QScrollBar probe(Qt::Vertical);
    const int bar = probe.sizeHint().width();
    // Loose items, an expanded group of 7 and more loose items: 3 columns without the bar, 2 with.
    NodeList nodes = Items(5);
    nodes.push_back(Group("open", true, Items(7, "inner")));
    for (auto& n : Items(6, "tail"))
        nodes.push_back(n);
    // Starts with an empty list, so that both counters can be read or reset before the real items
    // arrive.
    Grid g({}, 300 + bar / 2, 300);
    const int rebuilds = g.grid.GetRebuildCount();
    BuiltLayouts = 0;
    g.grid.SetIterator(std::make_shared<FakeCascade>(std::make_shared<NodeList>(nodes)));
    ASSERT_EQ(g.grid.GetRebuildCount(), rebuilds + 1);
    EXPECT_TRUE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.Columns, 2);
    EXPECT_EQ(BuiltLayouts, 5 + 1 + 7 + 6); // the items, the header, the group's items
    // Every cell in the tree once, bound to a source on its own item, in the two columns.
    const auto cells = g.Cells();
    // 5 loose items, 7 in the open group and 6 at the tail; the header has its own ID and is not
    // among them.
    ASSERT_EQ(cells.size(), 18u);
    std::vector<std::string> names;
    for (const auto& c : cells) {
        names.push_back(c->GetName());
        // The bound object is the source kept for this cell. If the cells shared one moving
        // source, they would all report the same item, and the comparison of names would fail.
        auto source = std::static_pointer_cast<IMultiboxCascadeIterator>(c->GetBoundObject());
        ASSERT_TRUE(source);
        EXPECT_EQ(static_cast<Node*>(source->GetCurrentItem())->Name, c->GetName());
    }
    EXPECT_EQ(names.front(), "item0");
    EXPECT_EQ(names[5], "inner0");
    EXPECT_EQ(names.back(), "tail5");
    const int32_t left = g.grid.GetNodeRect(cells[0], false).x();
    for (size_t i = 0; i < 5; ++i) {
        const QRect r = g.grid.GetNodeRect(cells[i], false);
        // i - i % 2 is the first cell of the row: cell 3 is compared with cell 2, and cell 4 with
        // itself. In the next check only cells with an even index may start at the left edge.
        EXPECT_EQ(r.y(), g.grid.GetNodeRect(cells[i - i % 2], false).y()) << i;
        EXPECT_EQ(r.x() == left, i % 2 == 0) << i;
    }
    const auto header = g.grid.GetRoot()->FindFirstChildByID(g.grid.GetExpanderLayout()->GetID(), true);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->GetName(), "open");
    // The tree spans the width left beside the bar, and the bar's range its height.
    EXPECT_EQ(g.grid.GetRoot()->GetWidth()->GetMeasured(), 300 + bar / 2 - bar);
    EXPECT_EQ(g.grid.GetMaxScrollY(), g.grid.GetRoot()->GetHeight()->GetMeasured() - 300);
}

// The 5 cells stand as 0 1 2 over 3 4. Down and Up move by Columns, that is 3 cells, along the
// chain of equal IDs: 0 to 3, and later 4 to 1.
TEST(MultiboxWithGroups, KeysMoveBySameIdNodesOrStay) {
    Grid g({Items(5)}, 300, 400);
    g.Show();
    const auto cells = g.Cells();
    QTest::keyClick(&g.grid, Qt::Key_Home);
    EXPECT_EQ(g.grid.SelectedNode, cells[0]);
    QTest::keyClick(&g.grid, Qt::Key_Down);
    EXPECT_EQ(g.grid.SelectedNode, cells[3]);
    // Fewer than Columns cells remain: the selection stays.
    QTest::keyClick(&g.grid, Qt::Key_Down);
    EXPECT_EQ(g.grid.SelectedNode, cells[3]);
    QTest::keyClick(&g.grid, Qt::Key_Right);
    EXPECT_EQ(g.grid.SelectedNode, cells[4]);
    QTest::keyClick(&g.grid, Qt::Key_Up);
    EXPECT_EQ(g.grid.SelectedNode, cells[1]);
    // Page moves stay with no page rows set.
    QTest::keyClick(&g.grid, Qt::Key_PageDown);
    EXPECT_EQ(g.grid.SelectedNode, cells[1]);
    QTest::keyClick(&g.grid, Qt::Key_End);
    EXPECT_EQ(g.grid.SelectedNode, cells[4]);
}

TEST(MultiboxWithGroups, TheSelectedCellsTextTakesTheSelectedColourOnlyWithTheFocus) {
    Grid g({Items(3)}, 300, 400);
    g.grid.TextColor = 0xFF101010;
    g.grid.SelectedTextColor = 0xFFFFFFFF;
    g.Show();
    const auto cells = g.Cells();
    QTest::keyClick(&g.grid, Qt::Key_Home);
    ASSERT_EQ(g.grid.SelectedNode, cells[0]);
    // The text is tied to the selected cell, and StyleLayout is called by hand, so the colour
    // reflects the selection and the focus at that moment.
    auto text = TTextLayout::Create(nullptr, cells[0]);
    g.grid.StyleLayout(text);
    EXPECT_EQ(text->GetTextColor(), 0xFFFFFFFFu) << "on the selected fill";
    // The focus elsewhere: the cell is only framed, so its text is drawn as any other.
    QWidget other;
    other.show();
    other.activateWindow();
    // The focus leaves the grid only once the other window is active; without the wait the next
    // checks could still see the old state.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(g.grid.hasFocus());
    g.grid.StyleLayout(cells[0]);
    EXPECT_EQ(cells[0]->GetBorderWidth(), 1);
    g.grid.StyleLayout(text);
    EXPECT_EQ(text->GetTextColor(), 0xFF101010u);
}

// Wheel and scroll bar must agree on one position, clamped at both ends.
TEST(MultiboxWithGroups, ANotchScrollsSixtyPixelsWithinTheBounds) {
    Grid g({Items(40)}, 300, 300);
    g.Show();
    g.Wheel(-120);
    EXPECT_EQ(g.grid.GetScrollY(), 60);
    // Two notches up would be 120 pixels, but only 60 lie above, so the position stops at 0.
    g.Wheel(240);
    EXPECT_EQ(g.grid.GetScrollY(), 0);
    for (int i = 0; i < 100; ++i)
        g.Wheel(-120);
    // 100 notches ask for 6000 pixels, more than 40 rows of 100 could need even in a single
    // column.
    EXPECT_EQ(g.grid.GetScrollY(), g.grid.GetMaxScrollY());
    g.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(g.grid.GetScrollY(), 0);
    g.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(g.grid.GetScrollY(), g.grid.GetMaxScrollY());
}

TEST(MultiboxWithGroups, DoubleClickOnAHeaderTogglesItsGroup) {
    // The test keeps its own reference to the folder, so it can see the state that the grid
    // changes through the source.
    auto folder = Group("folder", false, Items(2));
    Grid g({folder}, 400, 400);
    g.grid.ToggleOnExpanderDoubleClick = true;
    g.Show();
    // Child 0 is the gap above the header.
    auto header = g.grid.GetRoot()->GetChild(1);
    ASSERT_EQ(header->GetID(), g.grid.GetExpanderLayout()->GetID());
    QTest::mouseDClick(g.grid.viewport(), Qt::LeftButton, {}, g.grid.GetNodeRect(header, false).center());
    EXPECT_TRUE(folder->Expanded);
    // The double click has rebuilt the tree, so the root is read again: the gap and the box of the
    // open group.
    ASSERT_EQ(g.grid.GetRoot()->GetChildCount(), 2);
    EXPECT_TRUE(As<IRowLayout>(g.grid.GetRoot()->GetChild(1)));
    // Hovering over the box makes it the hovered group.
    QTest::mouseMove(g.grid.viewport(), QPoint(350, 30));
    EXPECT_TRUE(g.grid.HoverGroup);
    EXPECT_TRUE(g.grid.HoverExpander == nullptr);
}

// Records the name and size of each preview asked for. The cast to Node holds because the fake
// sources hand out nothing else.
class FakePreviews : public IPreviewWindows {
public:
    void ShowPreview(const std::string&, IGridItem* item, QWidget*, int size, const QRect&, bool,
                     bool) override {
        Shown.emplace_back(static_cast<Node*>(item)->Name, size);
    }
    void HidePreview(const std::string&) override { ++Hidden; }
    void ShowLargePreview(IGridItem*, QWidget*, int, bool, bool, const QRect&) override {}
    void HideLargePreview() override {}
    std::vector<std::pair<std::string, int>> Shown;
    int Hidden = 0;
};

TEST(MultiboxWithGroups, PreviewsOfHoveredCellsAndHeaders) {
    NodeList inner = {Group("sub", false, {}), Item("loose")};
    Grid g({Group("folder", true, std::move(inner))}, 400, 400);
    g.grid.PreviewEnabled = true;
    g.Show();
    FakePreviews previews;
    // Declared after previews and therefore destroyed first, so the fake is no longer installed
    // when it goes away.
    const testsupport::TScopedPreviewWindows installed(&previews);
    auto box = g.grid.GetRoot()->GetChild(1);
    auto header = box->GetChild(0);
    auto table = box->GetChild(1);
    auto centre = [&](const Ref<ILayout>& node) { return g.grid.GetNodeRect(node, false).center(); };
    QTest::mouseMove(g.grid.viewport(), centre(table->GetChild(0)->GetChild(0)));
    QTest::mouseMove(g.grid.viewport(), centre(table->GetChild(1)->GetChild(0)));
    QTest::mouseMove(g.grid.viewport(), centre(header));
    // The whole list is compared, so a repeated or missing request would show. Folders ask for
    // 800, whether as a cell or as a header, and a plain item for 256.
    EXPECT_EQ(previews.Shown,
              (std::vector<std::pair<std::string, int>>{{"sub", 800}, {"loose", 256}, {"folder", 800}}));
    EXPECT_EQ(g.grid.HoverExpander, header);
    EXPECT_EQ(g.grid.HoverGroup, box);
    QTest::mouseMove(g.grid.viewport(), QPoint(399, 399)); // below the box
    // One hide in all: passing from one cell to the next, or on to the header, replaces the
    // preview without hiding it first.
    EXPECT_EQ(previews.Hidden, 1);
    EXPECT_FALSE(g.grid.HoverGroup);
}

TEST(SortedHashList, UnsignedOrderAndFindAtTheBounds) {
    // Starts with room for 2 and grows by 3: the third value raises the capacity to 5, which also
    // holds the fourth.
    TSortedHashList list(2, 3);
    int32_t index = -1;
    // When the value is not found, index is the place where it would have to be inserted; in an
    // empty list that is 0.
    EXPECT_FALSE(list.Find(7, index));
    EXPECT_EQ(index, 0);
    // The second 5 is not stored again, which leaves 4 values. As a signed number 0xFFFFFFF0 would
    // be -16 and would come first.
    for (uint32_t v : {5u, 1u, 0xFFFFFFF0u, 3u, 5u})
        list.Add(v);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetCapacity(), 5);
    EXPECT_EQ(list.Get(0), 1u);
    EXPECT_EQ(list.Get(1), 3u);
    EXPECT_EQ(list.Get(2), 5u);
    EXPECT_EQ(list.Get(3), 0xFFFFFFF0u); // above every small value, as an unsigned number
    EXPECT_FALSE(list.Find(0, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find(0xFFFFFFFFu, index));
    EXPECT_EQ(index, 4);
    // 4 belongs between 3 at index 1 and 5 at index 2, so the place is 2.
    EXPECT_FALSE(list.Find(4, index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(list.Find(5, index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(list.Find(1, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list.Contains(0xFFFFFFF0u));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear also gives up the growth and returns to the initial capacity.
    EXPECT_EQ(list.GetCapacity(), 2);
    EXPECT_FALSE(list.Contains(5));
}

} // namespace
