/*
 * Builds tree nodes, aligning areas and autosized groups from live Qt widgets, then checks
 * positions, sizes, caption labels and behaviour when a container is freed or resized during an
 * event. A typical test fills containers with plain boxes, shows the root and calls Settle,
 * because arrangement may wait for posted events; geometry read earlier can be out of date.
 * TreeAlignEnabled and the main form font are shared by the whole process, so tests that change
 * them restore them. Two helper templates wrap the containers to free themselves from a handler or
 * to count nested resizes.
 */
#include "ui/TreeControl.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

#include <gtest/gtest.h>

using namespace ui;

namespace {

// Sets the global switch for one block and restores the earlier value on leaving it, even if a
// fatal assertion returns from the test. The initialiser of saved runs before the constructor
// body, so it still reads the old value.
struct ScopedTreeAlign {
    bool saved = TreeAlignEnabled;
    explicit ScopedTreeAlign(bool value) { TreeAlignEnabled = value; }
    ~ScopedTreeAlign() { TreeAlignEnabled = saved; }
};

// The parent owns the box, so tests need not free it. The tag is written after the box has joined
// its parent; at the moment of adding, an area cannot yet see it.
QWidget* Box(QWidget* parent, int w, int h, int tag = 0) {
    auto* box = new QWidget(parent);
    box->resize(w, h);
    SetControlTag(box, tag);
    return box;
}

void Settle() {
    QCoreApplication::processEvents();
}

void ProcessDeferredDeletes() {
    // Without a running event loop, processEvents leaves deferred deletions pending, so they are
    // sent explicitly here. The null receiver means the events of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(SortedControlList, AscendingTagsAndEqualTagsInFront) {
    QWidget parent;
    QWidget* three = Box(&parent, 1, 1, 3);
    QWidget* one = Box(&parent, 1, 1, 1);
    QWidget* two = Box(&parent, 1, 1, 2);
    TSortedControlList list;
    for (QWidget* w : {three, one, two})
        list.AddSorted(w);
    EXPECT_EQ(list.Items(), (std::vector<QWidget*>{one, two, three}));
    QWidget* twoAgain = Box(&parent, 1, 1, 2);
    list.AddSorted(twoAgain);
    // The new entry with tag 2 goes in before the older one, so equal tags stand with the latest
    // first.
    EXPECT_EQ(list.Items(), (std::vector<QWidget*>{one, twoAgain, two, three}));
}

TEST(TreeControl, ExpandButtonFollowsTheChildren) {
    TTreeControl tree;
    // isHidden reads the widget's own flag and therefore works although the tree is not shown;
    // isVisible would be false throughout.
    EXPECT_TRUE(tree.ExpandButton()->isHidden());
    EXPECT_FALSE(tree.Expanded());
    TAutoAlignControl* place = tree.ChildPlace();
    EXPECT_TRUE(place->isHidden()); // a new tree is collapsed
    auto* first = TTreeControl::CreateTreeChild(place);
    EXPECT_EQ(first->parentWidget(), place);
    EXPECT_FALSE(tree.ExpandButton()->isHidden());
    auto* second = TTreeControl::CreateTreeChild<TTreeControl>(place);
    // Nothing is settled between the deletions and the checks: the node must notice a lost child
    // at once, and the button goes when the last one does.
    delete first;
    EXPECT_FALSE(tree.ExpandButton()->isHidden());
    delete second;
    EXPECT_TRUE(tree.ExpandButton()->isHidden());

    TTreeControl flat;
    flat.SetNoExpandButton(true);
    TTreeControl::CreateTreeChild(flat.ChildPlace());
    EXPECT_TRUE(flat.ExpandButton()->isHidden());
}

TEST(TreeControl, NodeArrangement) {
    QWidget root;
    root.resize(400, 400);
    auto* tree = new TTreeControl(&root);
    tree->move(100, 40);
    QWidget* own = Box(tree->GetTreePlace(), 40, 20);
    own->move(0, 0);
    TAutoAlignControl* place = tree->ChildPlace();
    QWidget* a = Box(place, 50, 10, 3);
    QWidget* b = Box(place, 80, 10, 1);
    QWidget* c = Box(place, 60, 10, 2);
    root.show();
    Settle();
    // Collapsed: the button, vertically centred on the header, and the header right of it.
    EXPECT_EQ(tree->ExpandButton()->geometry(), QRect(0, 2, 16, 16));
    EXPECT_EQ(tree->TreePlace()->geometry(), QRect(16, 0, 40, 20));
    // The button's 16 plus the header's 40 make the width of 56; the header's 20 sets the height,
    // and the button sits at (20 - 16) / 2 = 2.
    EXPECT_EQ(tree->size(), QSize(56, 20)); // the hidden children take no space

    tree->ExpandButton()->Click();
    Settle();
    EXPECT_TRUE(tree->Expanded());
    EXPECT_FALSE(place->isHidden());
    // Stacked in tag order, right-aligned on the widest.
    EXPECT_EQ(b->geometry(), QRect(0, 0, 80, 10));
    // The widest box, b, sets the right edge at 80, so c starts at 80 - 60 = 20 and a at 80 - 50 =
    // 30, with each row 10 lower than the one before.
    EXPECT_EQ(c->geometry(), QRect(20, 10, 60, 10));
    EXPECT_EQ(a->geometry(), QRect(30, 20, 50, 10));
    EXPECT_EQ(a->x() + a->width(), 80);
    EXPECT_EQ(place->geometry(), QRect(16, 20, 80, 30));
    // The children's area starts at (16, 20) and measures 80 by 30, which gives 96 by 50 for the
    // node.
    EXPECT_EQ(tree->size(), QSize(96, 50));

    // A hidden child keeps its place; a resized one re-arranges the area and the node.
    c->hide();
    b->resize(100, 10);
    Settle();
    EXPECT_EQ(c->geometry(), QRect(40, 10, 60, 10));
    // The right edge is now 100, so a starts at 50. It stays at row 20 because the hidden c still
    // takes up its 10 pixels; the node becomes 16 + 100 = 116 wide.
    EXPECT_EQ(a->geometry(), QRect(50, 20, 50, 10));
    EXPECT_EQ(tree->size(), QSize(116, 50));

    tree->ExpandButton()->Click();
    Settle();
    EXPECT_EQ(tree->size(), QSize(56, 20));
}

TEST(TreeControl, WithoutButtonTheChildrenStartAtTheTopLeft) {
    QWidget root;
    auto* tree = new TTreeControl(&root);
    tree->SetNoExpandButton(true);
    TAutoAlignControl* place = tree->ChildPlace();
    Box(place, 30, 10, 1);
    Box(place, 20, 10, 2);
    // The area starts out hidden and there is no button to open it, so it is shown directly.
    place->show();
    root.show();
    Settle();
    EXPECT_EQ(place->pos(), QPoint(0, 0));
    EXPECT_EQ(tree->size(), QSize(30, 20));
}

// A node without the button that shows a header (a material subtree with its swatch) stacks
// its children below the header, not over it, the two right-aligned on the wider.
TEST(TreeControl, WithoutButtonTheChildrenStandBelowAHeader) {
    QWidget root;
    auto* tree = new TTreeControl(&root);
    tree->SetNoExpandButton(true);
    Box(tree->GetTreePlace(), 40, 20)->move(0, 0);
    TAutoAlignControl* place = tree->ChildPlace();
    Box(place, 30, 10, 1);
    Box(place, 20, 10, 2);
    place->show();
    root.show();
    Settle();
    EXPECT_EQ(tree->TreePlace()->geometry(), QRect(0, 0, 40, 20));
    // The header is 40 wide and the children 30, so their area starts at 40 - 30 = 10, just below
    // the header's 20 pixels. Two rows of 10 then bring the node's height to 40.
    EXPECT_EQ(place->pos(), QPoint(10, 20));
    EXPECT_EQ(tree->size(), QSize(40, 40));
}

TEST(TreeControl, NothingMovesWhileArrangingIsOff) {
    QWidget root;
    root.show();
    TTreeControl* tree = nullptr;
    QWidget* a = nullptr;
    QWidget* b = nullptr;
    {
        ScopedTreeAlign off(false);
        tree = new TTreeControl(&root);
        tree->show();
        a = Box(tree->ChildPlace(), 50, 10, 2);
        b = Box(tree->ChildPlace(), 80, 10, 1);
        // The click still switches the node to expanded while arranging is off; the arrangement
        // after the block relies on that state.
        tree->ExpandButton()->Click();
        Settle();
        EXPECT_EQ(a->pos(), QPoint(0, 0));
        EXPECT_EQ(b->pos(), QPoint(0, 0));
        EXPECT_EQ(tree->ChildPlace()->pos(), QPoint(0, 0));
        EXPECT_EQ(tree->size(), QSize(0, 0));
    }
    // Arranges at once, with no event pass before the checks. The guard has already gone out of
    // scope, so the switch has its earlier value again.
    tree->RequestAlign(); // the next arrangement catches up
    EXPECT_EQ(b->pos(), QPoint(0, 0));
    EXPECT_EQ(a->pos(), QPoint(30, 10));
    // With no header, the children start below and to the right of the 16-pixel button. The node
    // is then 16 + 80 = 96 wide and 16 + 20 = 36 high.
    EXPECT_EQ(tree->ChildPlace()->pos(), QPoint(16, 16));
    EXPECT_EQ(tree->size(), QSize(96, 36));
}

TEST(TreeControl, CaptionLabelLeftOfTheNode) {
    QWidget root;
    auto* tree = new TTreeControl(&root);
    EXPECT_FALSE(tree->CaptionLabelIsOn());
    EXPECT_EQ(tree->Caption(), QString());
    Box(tree->GetTreePlace(), 40, 30);
    tree->move(200, 100);
    root.show();
    Settle();
    tree->SetCaption(QStringLiteral("Material"));
    TTreeLabel* label = tree->CaptionLabel();
    ASSERT_NE(label, nullptr);
    // The label is a sibling of the node, not its child: it stands outside the node's rectangle,
    // where a child would be clipped.
    EXPECT_EQ(label->parentWidget(), &root);
    // One pixel is the spacing before SetLabelSpacing is called. The label's right end keeps that
    // distance from the node's left edge, and the label is centred on the node's height.
    EXPECT_EQ(label->pos(), QPoint(200 - label->width() - 1, 100 + (tree->height() - label->height()) / 2));
    tree->SetLabelSpacing(6);
    EXPECT_EQ(label->x(), 200 - label->width() - 6);
    tree->move(250, 120);
    Settle();
    EXPECT_EQ(label->pos(), QPoint(250 - label->width() - 6, 120 + (tree->height() - label->height()) / 2));
    tree->setEnabled(false);
    // As a sibling, the label does not inherit the node's enabled or hidden state from Qt, so the
    // node has to pass both on.
    EXPECT_FALSE(label->isEnabled());
    tree->hide();
    EXPECT_TRUE(label->isHidden());
    delete tree; // frees its label
    EXPECT_TRUE(root.findChildren<QLabel*>().isEmpty());
}

TEST(CrossButton, ClickTogglesAndNotifies) {
    TCrossButton button;
    EXPECT_EQ(button.size(), QSize(16, 16));
    int clicks = 0;
    // The callback runs for opening and closing alike, hence two calls for two clicks.
    button.OnClick = [&] { ++clicks; };
    button.Click();
    EXPECT_TRUE(button.Expanded());
    button.Click();
    EXPECT_FALSE(button.Expanded());
    EXPECT_EQ(clicks, 2);
}

TEST(AutosizedGroup, EmptyGroupAsksForNothing) {
    TAutosizedGroup group;
    group.resize(100, 80);
    // Starting from -1 shows that the zeros are written by CanAutoSize and not left over.
    int w = -1, h = -1;
    ASSERT_TRUE(group.CanAutoSize(w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // A hidden child does not count towards a group's size, whereas in a tree's children area it
    // keeps its place.
    Box(&group, 20, 20)->hide();
    ASSERT_TRUE(group.CanAutoSize(w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(AutosizedGroup, ShrinksToItsChildrenAndPutsThemAtTheContentOrigin) {
    QWidget root;
    root.resize(500, 500);
    auto* group = new TAutosizedGroup(&root);
    group->setTitle(QStringLiteral("Size"));
    group->resize(300, 200);
    QWidget* a = Box(group, 20, 10);
    a->move(5, 5);
    QWidget* b = Box(group, 20, 10);
    b->move(40, 30);
    root.show();
    Settle();
    const QRect content = group->GetContentRect();
    EXPECT_EQ(a->pos(), content.topLeft());
    // Together the boxes span (5, 5) to (60, 40), which is 55 by 35. The group moves them as one
    // block, so b keeps its offset of 40 - 5 = 35 and 30 - 5 = 25 from a.
    EXPECT_EQ(b->pos(), content.topLeft() + QPoint(35, 25));
    EXPECT_EQ(group->width() - content.width() + 55, group->width());
    EXPECT_EQ(content.size(), QSize(55, 35));
}

TEST(AutosizedGroup, WidthFixedByAlignmentKeepsTheChildrenCentred) {
    QWidget root;
    root.resize(500, 500);
    auto* group = new TAutosizedGroup(&root);
    // Top alignment leaves the width to the outside, so the group keeps its 300 and fits just its
    // height to the box.
    group->SetAlign(TAutosizedGroup::alTop);
    group->resize(300, 200);
    QWidget* a = Box(group, 40, 10);
    root.show();
    Settle();
    EXPECT_EQ(group->width(), 300);
    const QRect content = group->GetContentRect();
    EXPECT_EQ(content.height(), 10);
    // Centred: (C.left + C.right - E.left - E.right) div 2 moved the box to the middle.
    EXPECT_EQ(a->x(), content.x() + (content.width() - 40) / 2);
    EXPECT_EQ(a->y(), content.y());
}

TEST(NiceGroupBox, TakesTheMainWindowsFont) {
    QFont font = QApplication::font();
    font.setPointSize(17);
    SetMainFormFont(font);
    TNiceGroupBox box;
    EXPECT_EQ(box.font().pointSize(), 17);
    TAutosizedGroup group;
    EXPECT_EQ(group.font().pointSize(), 17);
    // The font is shared by the whole process; without this, groups built in later tests would
    // start at 17 points.
    SetMainFormFont(QApplication::font());
}

namespace {

// An event of its own whose handler frees the widget that gets it.
const QEvent::Type selfFreeingEvent = static_cast<QEvent::Type>(QEvent::User + 17);

// Frees itself either on selfFreeingEvent or on a resize to a width of 77. In both handlers the
// deletion comes last, since no member may be used afterwards. The base class's event code that
// called the handler is still running at that point, and that is the situation under test.
template <class Base>
class TSelfFreeing : public Base {
public:
    using Base::Base;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == selfFreeingEvent) delete this;
    }
    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        if (event->size().width() == 77) delete this;
    }
};

} // namespace

TEST(TreeControl, ContainersMayBeFreedByTheirOwnDeferredDeletion) {
    QWidget root;
    auto* tree = new TTreeControl(&root);
    tree->SetCaption(QStringLiteral("Node"));
    auto* child = TTreeControl::CreateTreeChild(tree->ChildPlace());
    Box(child, 10, 10);
    auto* group = new TAutosizedGroup(&root);
    Box(group, 10, 10);
    auto* aligned = new TAutoAlignControl(&root);
    Box(aligned, 10, 10);
    root.show();
    Settle();

    // A QPointer turns null when its widget is destroyed, so it can be asked afterwards, unlike
    // the raw pointers.
    const QPointer<QWidget> watched[] = {child, tree, group, aligned};
    // The child goes first, while the tree still exists, so that the tree's button can be checked
    // after losing it.
    child->deleteLater();
    ProcessDeferredDeletes();
    EXPECT_TRUE(watched[0].isNull());
    EXPECT_TRUE(tree->ExpandButton()->isHidden()); // its only child went
    tree->deleteLater();
    group->deleteLater();
    aligned->deleteLater();
    ProcessDeferredDeletes();
    for (const auto& widget : watched)
        EXPECT_TRUE(widget.isNull());
    EXPECT_TRUE(root.findChildren<QWidget*>().isEmpty()); // the caption label went with its node
}

TEST(TreeControl, AContainerMayFreeItselfFromItsOwnEvent) {
    QWidget root;
    auto* tree = new TTreeControl(&root);
    tree->SetCaption(QStringLiteral("Outer"));
    // Children of the tree's children area free themselves while their own event runs.
    auto* node = TTreeControl::CreateTreeChild<TSelfFreeing<TTreeControl>>(tree->ChildPlace());
    node->SetCaption(QStringLiteral("Inner"));
    auto* leaf = TTreeControl::CreateTreeChild<TSelfFreeing<TTreeControlChild>>(tree->ChildPlace());
    Box(leaf, 10, 10);
    auto* group = new TSelfFreeing<TAutosizedGroup>(&root);
    auto* aligned = new TSelfFreeing<TAutoAlignControl>(&root);
    tree->ExpandButton()->Click();
    root.show();
    Settle();

    const QPointer<QWidget> watched[] = {node, leaf, group, aligned};
    for (QWidget* widget : {static_cast<QWidget*>(node), static_cast<QWidget*>(group)}) {
        // sendEvent runs the handler before it returns, and the event lives on the stack, so it
        // outlasts the widget that it frees.
        QEvent event(selfFreeingEvent);
        QCoreApplication::sendEvent(widget, &event);
    }
    EXPECT_TRUE(watched[0].isNull());
    EXPECT_TRUE(watched[2].isNull());
    // A resize is an event the containers handle themselves after the widget's own handler. It
    // comes as the toolkit sends a pending resize: a widget freed while the toolkit's resize() still
    // runs would be touched by the toolkit itself.
    for (QWidget* widget : {static_cast<QWidget*>(leaf), static_cast<QWidget*>(aligned)}) {
        // Only the event carries the width of 77 that the handler looks for; the widget's geometry
        // is left as it is.
        QResizeEvent event(QSize(77, 10), widget->size());
        QCoreApplication::sendEvent(widget, &event);
    }
    EXPECT_TRUE(watched[1].isNull());
    EXPECT_TRUE(watched[3].isNull());
    Settle();
    EXPECT_TRUE(tree->ExpandButton()->isHidden());
    // The label that remains belongs to the outer node, which is still alive.
    EXPECT_EQ(root.findChildren<TTreeLabel*>().size(), 1); // the inner node's label went with it
}

namespace {

// Counts the resizes that reach the widget while it still handles another one (the container's
// own handling of a resize runs inside the toolkit's call that delivers it).
template <class Base>
class TNestedResizes : public Base {
public:
    using Base::Base;
    int nested = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Resize) return Base::event(event);
        // An outer resize finds depth 0 and raises it to 1; another one arriving before it returns
        // finds 1 and is counted. The depth is lowered after the base handler, so the widget must
        // survive its own resize event.
        if (depth_ > 0) ++nested;
        ++depth_;
        const bool result = Base::event(event);
        --depth_;
        return result;
    }

private:
    int depth_ = 0;
};

} // namespace

// A container resized from outside takes the size of its children again, after the resize that
// the toolkit is still carrying out.
TEST(TreeControl, AContainerResizedFromOutsideTakesItsSizeAfterTheResize) {
    QWidget root;
    auto* sized = new TNestedResizes<TAutosizedControl>(&root);
    Box(sized, 30, 20);
    auto* aligned = new TNestedResizes<TAutoAlignControl>(&root);
    Box(aligned, 40, 10);
    root.show();
    Settle();
    // Both containers must already fit their boxes, or the return to these sizes below would prove
    // nothing.
    ASSERT_EQ(sized->size(), QSize(30, 20));
    ASSERT_EQ(aligned->size(), QSize(40, 10));
    // On a visible widget, resize delivers its event before returning, so a correction made inside
    // that call would already show in nested on the next lines.
    sized->resize(90, 90);
    aligned->resize(90, 90);
    EXPECT_EQ(sized->nested, 0);
    EXPECT_EQ(aligned->nested, 0);
    Settle();
    EXPECT_EQ(sized->size(), QSize(30, 20));
    EXPECT_EQ(aligned->size(), QSize(40, 10));
    // The correcting resizes have run by now, and they too must have arrived on their own and not
    // within another.
    EXPECT_EQ(sized->nested + aligned->nested, 0);
}
