// Measuring and arranging: plain nodes, control nodes, MoveTo and EnumerateControls, rows, flows.
#include "LayoutTestUtil.h"

#include <gtest/gtest.h>

using namespace layouttest;

// Each case builds a root and at most one child, arranges the root directly and reads back the
// measured widths. The height is fixed at 50 and the top margin at 5 throughout, so the child's
// top must be 5 in every case that has one, whatever its horizontal alignment.
TEST(PlainArrange, OwnSizeAndChildPlacement) {
    struct Case {
        const char* what;
        int32_t fixed; // the parent's fixed width; 0 = Auto
        int32_t left, right;
        int32_t minWidth;
        int32_t child; // the child's fixed width; 0 = no child
        uint8_t align;
        int32_t wantWidth, wantLeft, wantChildWidth;
    };
    // The minimum is added to the margins instead of being compared with them: 3 + 20 + 4 = 27. A
    // fixed width is not a limit either: a child of 120 between margins of 5 pushes 100 up to 130.
    // Centring works inside the margins, 10 + (90 - 40) / 2 = 35, and the end position is 100 - 5
    // - 40 = 55.
    const Case cases[] = {
        {"auto, no child: the margins", 0, 3, 4, 0, 0, laStart, 7, 0, 0},
        {"auto, no child: plus the minimum", 0, 3, 4, 20, 0, laStart, 27, 0, 0},
        {"fixed 100, margins 5, child 120", 100, 5, 5, 0, 120, laStart, 130, 5, 120},
        {"centre", 100, 10, 0, 0, 40, laCenter, 100, 35, 40},
        {"end", 100, 10, 5, 0, 40, laEnd, 100, 55, 40},
        {"auto parent takes the child", 0, 2, 3, 0, 40, laEnd, 45, 2, 40},
    };
    for (const Case& c : cases) {
        auto root = TLayout::Create(nullptr, nullptr);
        if (c.fixed)
            root->GetWidth()->SetFixed(c.fixed);
        else
            root->GetWidth()->SetAuto(true);
        root->GetHeight()->SetFixed(50);
        root->GetMargins()->SetLeft(c.left);
        root->GetMargins()->SetRight(c.right);
        root->GetMargins()->SetTop(5);
        root->GetMargins()->SetBottom(5);
        root->SetMinWidth(c.minWidth);
        // A width of 0 means no child here, so the reference stays null and the child's
        // expectations are skipped for the first two cases.
        Ref<TLayout> child = c.child ? Leaf(root, c.child, 10, c.align, laStart) : nullptr;
        root->Arrange();
        EXPECT_EQ(root->GetWidth()->GetMeasured(), c.wantWidth) << c.what;
        if (child) {
            EXPECT_EQ(child->GetLeft(), c.wantLeft) << c.what;
            EXPECT_EQ(child->GetWidth()->GetMeasured(), c.wantChildWidth) << c.what;
            EXPECT_EQ(child->GetTop(), 5) << c.what;
        }
    }
}

TEST(PlainArrange, StretchedChildTakesTheInnerSize) {
    auto root = TLayout::Create(nullptr, nullptr);
    root->GetMargins()->SetLeft(10);
    root->GetMargins()->SetRight(6);
    root->GetMargins()->SetTop(2);
    root->GetMargins()->SetBottom(4);
    auto stretched = Leaf(root, 0, 0, laStretch, laStretch); // sized by what it is offered
    auto fixed = Leaf(root, 30, 20, laEnd, laCenter);
    auto autoSized = Leaf(root, 0, 0, laStretch, laStart);
    autoSized->SetMinWidth(12);
    ArrangeAt(root, 100, 60);

    // The inner box is 100 - 10 - 6 = 84 by 60 - 2 - 4 = 54, and its corner is at (10, 2). The
    // fixed child ends at the right margin, 100 - 6 - 30 = 64, and is centred vertically at 2 +
    // (54 - 20) / 2 = 19.
    EXPECT_EQ(RectOf(root), (Rect{0, 0, 100, 60}));
    EXPECT_EQ(RectOf(stretched), (Rect{10, 2, 84, 54}));
    EXPECT_EQ(RectOf(fixed), (Rect{64, 19, 30, 20}));
    // This child is aligned to the start vertically and still gets all 54 pixels: a node without a
    // fixed size takes the height it is offered, even when it is not stretched.
    EXPECT_EQ(RectOf(autoSized), (Rect{10, 2, 84, 54}));

    // A parent sized to its content hands its children Auto: a stretched child keeps its
    // natural size.
    ArrangeAt(root, -1, -1);
    // Now the widest and tallest child decides: 10 + 30 + 6 = 46 and 2 + 20 + 4 = 26. The same
    // nodes are arranged a second time, so this also checks that the 84 by 54 of the first round
    // does not stick to the children.
    EXPECT_EQ(RectOf(root), (Rect{0, 0, 46, 26}));
    EXPECT_EQ(RectOf(autoSized), (Rect{10, 2, 12, 0}));
    EXPECT_EQ(RectOf(fixed), (Rect{10, 2, 30, 20}));
}

TEST(PlainArrange, HiddenChildrenAreNeitherMeasuredNorPlaced) {
    auto root = TLayout::Create(nullptr, nullptr);
    auto hidden = Leaf(root, 500, 500, laStart, laStart);
    hidden->SetVisible(false);
    // An odd position set beforehand serves as a marker: if the arrangement placed the hidden
    // child, the -3 would be overwritten. Its size of 500 would likewise show up in the root's
    // width if it were measured.
    hidden->SetLeft(-3);
    Leaf(root, 20, 10);
    ArrangeAt(root, -1, -1);
    EXPECT_EQ(root->GetWidth()->GetMeasured(), 20);
    EXPECT_EQ(hidden->GetLeft(), -3);
}

TEST(ControlArrange, SizeAndPlaceOfTheControl) {
    struct Case {
        const char* what;
        int32_t fixed; // 0 = Auto
        int32_t minWidth;
        uint8_t align;
        int32_t wantMeasured, wantX, wantWidth;
    };
    // The control is 50 wide; the node's margins are left 2 and right 3.
    const Case cases[] = {
        {"auto: the control plus the margins", 0, 0, laStart, 55, 2, 50},
        {"auto, widened to the minimum", 0, 80, laStretch, 85, 2, 80},
        {"auto, minimum, not stretched", 0, 80, laStart, 85, 2, 50},
        {"fixed, stretched", 100, 0, laStretch, 100, 2, 95},
        {"fixed, end", 60, 0, laEnd, 60, 7, 50},
        {"fixed, centre", 60, 0, laCenter, 60, 4, 50},
        {"narrower than the control, centre truncates toward zero", 32, 0, laCenter, 32, -9, 50},
    };
    // The centre cases depend on integer division. For 60 the room is 55, and 2 + (55 - 50) / 2 =
    // 4. For 32 the room is 27, and -23 / 2 gives -11, hence 2 - 11 = -9; rounding down would give
    // -10. The control is neither clipped nor shrunk when the node is too narrow.
    for (const Case& c : cases) {
        auto node = TControlLayout::Create(nullptr, nullptr);
        node->SetControl(std::make_shared<FakeControl>(50, 20));
        node->GetMargins()->SetLeft(2);
        node->GetMargins()->SetRight(3);
        if (c.fixed)
            node->GetWidth()->SetFixed(c.fixed);
        else
            node->GetWidth()->SetAuto(true);
        node->GetHeight()->SetAuto(true);
        node->SetControlMinWidth(c.minWidth);
        node->GetAlignment()->GetHorz()->SetValue(c.align);
        node->Arrange();
        EXPECT_EQ(node->GetWidth()->GetMeasured(), c.wantMeasured) << c.what;
        EXPECT_EQ(node->GetControlX(), c.wantX) << c.what;
        EXPECT_EQ(node->GetControlWidth(), c.wantWidth) << c.what;
        EXPECT_EQ(node->GetHeight()->GetMeasured(), 20) << c.what;
        EXPECT_EQ(node->GetControlHeight(), 20) << c.what;
    }

    // Without a control nothing is measured.
    auto empty = TControlLayout::Create(nullptr, nullptr);
    // Even a fixed width is ignored without a control: the measured width is 0 and not 40.
    empty->GetWidth()->SetFixed(40);
    empty->Arrange();
    EXPECT_EQ(empty->GetWidth()->GetMeasured(), 0);
}

// The node keeps two separate minimum widths, and the interface used for the call selects which
// one is meant. The different values 80 and 7 make a mix-up visible; the last line checks that the
// later call through ILayout did not overwrite the control's minimum.
TEST(ControlArrange, MinimumSizesThroughTheControlNodeAndThroughILayout) {
    auto node = TControlLayout::Create(nullptr, nullptr);
    Ref<IControlLayout> asControl = node;
    Ref<ILayout> asLayout = node;
    asControl->SetMinWidth(80);
    asControl->SetMinHeight(30);
    asLayout->SetMinWidth(7);
    EXPECT_EQ(node->GetControlMinWidth(), 80);
    EXPECT_EQ(node->GetControlMinHeight(), 30);
    EXPECT_EQ(asLayout->GetMinWidth(), 7);
    EXPECT_EQ(asControl->GetMinWidth(), 80);
}

// The tree is a downward row holding a control node and a plain box, with a second control node
// inside the box. The bounds are read from the controls themselves, and only after MoveTo has
// followed the arrangement.
TEST(ControlArrange, MoveToAndEnumerateSkipHiddenSubtrees) {
    auto root = TRowLayout::Create(nullptr, nullptr, rdDown);
    root->SetLeft(5);
    root->SetTop(7);
    root->GetMargins()->SetAll(4);
    auto first = TControlLayout::Create(nullptr, root);
    auto firstCtl = std::make_shared<FakeControl>(60, 20);
    first->SetControl(firstCtl);
    auto box = TLayout::Create(nullptr, root);
    auto second = TControlLayout::Create(nullptr, box);
    auto secondCtl = std::make_shared<FakeControl>(40, 10);
    second->SetControl(secondCtl);
    second->GetAlignment()->GetHorz()->SetValue(laCenter);
    ArrangeAt(root, 100, -1);
    root->MoveTo(10, 20);

    // The root's children lie at (root + margins); MoveTo adds the host offset given.
    EXPECT_EQ((Rect{firstCtl->X, firstCtl->Y, firstCtl->Width, firstCtl->Height}),
              (Rect{10 + 5 + 4, 20 + 7 + 4, 92, 20}));
    EXPECT_EQ((Rect{secondCtl->X, secondCtl->Y, secondCtl->Width, secondCtl->Height}),
              (Rect{10 + 5 + 4 + 26, 20 + 7 + 4 + 20, 40, 10}));

    std::vector<IWindowControl*> seen;
    // The pointers are compared in order, so the walk must report the controls in the order of the
    // children in the tree. The test holds both controls by shared pointer, which keeps the
    // collected addresses valid.
    auto collect = [&](const Ref<ILayout>&, IWindowControl& c) { seen.push_back(&c); };
    root->EnumerateControls(false, collect);
    EXPECT_EQ(seen, (std::vector<IWindowControl*>{firstCtl.get(), secondCtl.get()}));

    // A hidden subtree keeps its old bounds and is not enumerated...
    box->SetVisible(false);
    ArrangeAt(root, 200, -1);
    root->MoveTo(0, 0);
    // The visible control follows the new width, 200 - 4 - 4 = 192. The hidden one keeps the X
    // from the earlier MoveTo, 10 + 5 + 4 + 26 = 45, although the root has since been moved to an
    // offset of 0.
    EXPECT_EQ(firstCtl->Width, 192);
    EXPECT_EQ(secondCtl->X, 10 + 5 + 4 + 26);
    seen.clear();
    root->EnumerateControls(false, collect);
    EXPECT_EQ(seen, (std::vector<IWindowControl*>{firstCtl.get()}));
    seen.clear();
    root->EnumerateControls(true, collect);
    EXPECT_EQ(seen.size(), 2u);
    // ...but a hidden control node asked directly still reports its control.
    seen.clear();
    // Visibility was switched off on the box, not on this node. The walk starts here and does not
    // look up at the parents, so the hidden box has no influence.
    second->EnumerateControls(false, collect);
    EXPECT_EQ(seen, (std::vector<IWindowControl*>{secondCtl.get()}));
    // An empty callback must be accepted. There is no expectation to evaluate; the call just has
    // to return.
    root->EnumerateControls(false, nullptr);
}

TEST(ControlArrange, OnlyAnOwnedControlIsFreed) {
    int ownedFreed = 0;
    int lentFreed = 0;
    auto root = TLayout::Create(nullptr, nullptr);
    auto owned = TControlLayout::Create(nullptr, root);
    owned->SetControl(std::make_shared<FakeControl>(1, 1, &ownedFreed));
    owned->SetOwnsControl(true);
    auto lent = TControlLayout::Create(nullptr, root);
    lent->SetControl(std::make_shared<FakeControl>(1, 1, &lentFreed));
    // Clearing the children frees the owned control at once, although the test still holds a
    // reference to its node: the node's control becomes null while the node lives on. The lent
    // node keeps its control.
    root->ClearChildren();
    EXPECT_EQ(ownedFreed, 1);
    EXPECT_EQ(owned->GetControl(), nullptr);
    EXPECT_NE(lent->GetControl(), nullptr);

    {
        // The second way to free an owned control is the end of its node. The counter is shared
        // with the node above, so it must go from 1 to 2 when the scope closes.
        auto node = TControlLayout::Create(nullptr, nullptr);
        node->SetControl(std::make_shared<FakeControl>(1, 1, &ownedFreed));
        node->SetOwnsControl(true);
    }
    EXPECT_EQ(ownedFreed, 2); // freed with its node
    lent.reset();
    EXPECT_EQ(lentFreed, 0);
}

// Children A 30x10, B 40x20 (hidden), C 50x15; margins top 1, left 2, bottom 3, right 4.
TEST(RowArrange, FourDirectionsWithAHiddenChild) {
    struct Case {
        uint8_t direction;
        Rect row, a, c;
    };
    // B takes no room: going right, C starts at 2 + 30 = 32, and the width is 2 + 30 + 50 + 4 =
    // 86. Across the row the tallest visible child counts, 1 + 15 + 3 = 19. For the reversed
    // directions the first child lies against the far margin: A at 86 - 4 - 30 = 52 going left and
    // at 29 - 3 - 10 = 16 going up.
    const Case cases[] = {
        {rdRight, {0, 0, 86, 19}, {2, 1, 30, 10}, {32, 1, 50, 15}},
        {rdLeft, {0, 0, 86, 19}, {52, 1, 30, 10}, {2, 1, 50, 15}},
        {rdDown, {0, 0, 56, 29}, {2, 1, 30, 10}, {2, 11, 50, 15}},
        {rdUp, {0, 0, 56, 29}, {2, 16, 30, 10}, {2, 1, 50, 15}},
    };
    for (const Case& c : cases) {
        auto row = TRowLayout::Create(nullptr, nullptr, c.direction);
        row->GetMargins()->SetTop(1);
        row->GetMargins()->SetLeft(2);
        row->GetMargins()->SetBottom(3);
        row->GetMargins()->SetRight(4);
        auto a = Leaf(row, 30, 10);
        auto b = Leaf(row, 40, 20);
        b->SetVisible(false);
        auto cc = Leaf(row, 50, 15);
        ArrangeAt(row, -1, -1);
        EXPECT_EQ(RectOf(row), c.row) << int(c.direction);
        EXPECT_EQ(RectOf(a), c.a) << int(c.direction);
        EXPECT_EQ(RectOf(cc), c.c) << int(c.direction);
    }
}

TEST(RowArrange, HorizontalRowFromTheRight) {
    auto row = TRowLayout::Create(nullptr, nullptr, rdLeft);
    auto a = Leaf(row, 30, 10);
    auto b = Leaf(row, 40, 10);
    auto c = Leaf(row, 50, 10);
    ArrangeAt(row, -1, -1);
    // The children are placed from the right edge inwards: 120 - 30 = 90, then 90 - 40 = 50, then
    // 50 - 50 = 0.
    EXPECT_EQ(row->GetWidth()->GetMeasured(), 120);
    EXPECT_EQ(a->GetLeft(), 90);
    EXPECT_EQ(b->GetLeft(), 50);
    EXPECT_EQ(c->GetLeft(), 0);

    // Room left over lies at the near end for a row from the right.
    ArrangeAt(row, 200, -1);
    EXPECT_EQ(row->GetWidth()->GetMeasured(), 200);
    // The positions are counted from the offered width, 200 - 30 = 170, and C ends up at 170 - 40
    // - 50 = 80, which leaves the 80 spare pixels on the left.
    EXPECT_EQ(a->GetLeft(), 170);
    EXPECT_EQ(c->GetLeft(), 80);
}

TEST(RowArrange, CrossAlignmentInAVerticalRow) {
    auto row = TRowLayout::Create(nullptr, nullptr, rdDown);
    row->GetMargins()->SetLeft(2);
    row->GetMargins()->SetRight(3);
    auto wide = Leaf(row, 100, 10);
    auto centred = Leaf(row, 80, 10, laCenter);
    auto atEnd = Leaf(row, 80, 10, laEnd);
    auto stretched = Leaf(row, 80, 10, laStretch);
    ArrangeAt(row, -1, -1);
    // The widest child sets the width that the others are aligned in, 2 + 100 + 3 = 105. In it the
    // centred child lies at 2 + (100 - 80) / 2 = 12 and the one at the end at 105 - 3 - 80 = 22.
    // Stretching overrides the 80 asked for and gives 100.
    EXPECT_EQ(row->GetWidth()->GetMeasured(), 105);
    EXPECT_EQ(row->GetHeight()->GetMeasured(), 40);
    EXPECT_EQ(RectOf(wide), (Rect{2, 0, 100, 10}));
    EXPECT_EQ(RectOf(centred), (Rect{12, 10, 80, 10}));
    EXPECT_EQ(RectOf(atEnd), (Rect{22, 20, 80, 10}));
    EXPECT_EQ(RectOf(stretched), (Rect{2, 30, 100, 10}));
}

TEST(RowArrange, ChildrenOfAVerticalRowAreOfferedItsWidth) {
    auto row = TRowLayout::Create(nullptr, nullptr, rdDown);
    auto plain = Leaf(row, 0, 12, laStart); // takes what it is offered
    ArrangeAt(row, 90, -1);
    EXPECT_EQ(RectOf(plain), (Rect{0, 0, 90, 12}));
    EXPECT_EQ(RectOf(row), (Rect{0, 0, 90, 12}));
}

namespace {

// A plain node that counts its arrangements.
class CountingLeaf : public TLayout {
public:
    CountingLeaf(TCreateKey key, const Ref<ILayout>& parent) : TLayout(key, nullptr, parent, "") {}
    static Ref<CountingLeaf> Create(const Ref<ILayout>& parent) { return Make<CountingLeaf>(parent); }
    // The count goes up before the base class does the real work, so the node behaves like a plain
    // one and the rows cannot tell the difference.
    void Arrange() override {
        ++Arranges;
        TLayout::Arrange();
    }
    int Arranges = 0;
};

} // namespace

TEST(RowArrange, NestedRowsArrangeAFittingChildOnceAndWidenANarrowOne) {
    // Three vertical rows, one in the other, around a node that takes what it is offered.
    auto outer = TRowLayout::Create(nullptr, nullptr, rdDown);
    auto middle = TRowLayout::Create(nullptr, outer, rdDown);
    auto inner = TRowLayout::Create(nullptr, middle, rdDown);
    auto leaf = CountingLeaf::Create(inner);
    leaf->GetHeight()->SetFixed(12);
    leaf->GetAlignment()->GetHorz()->SetValue(laStart);
    ArrangeAt(outer, 90, -1);
    // A child that already fits must not be arranged again. With nested rows repeats multiply: if
    // each of the three rows arranged its child twice, the leaf would be reached 2 * 2 * 2 = 8
    // times.
    EXPECT_EQ(leaf->Arranges, 1);
    EXPECT_EQ(RectOf(leaf), (Rect{0, 0, 90, 12}));
    EXPECT_EQ(RectOf(outer), (Rect{0, 0, 90, 12}));

    // A wider sibling: the rows measure again and the node is offered the wider width.
    Leaf(inner, 140, 10);
    leaf->Arranges = 0;
    ArrangeAt(outer, 90, -1);
    // The exact number of repeats is left open; more than one proves that the leaf was offered a
    // new width after the sibling of 140 had been measured. The resulting 140 exceeds the 90 given
    // to the outer row, and the heights add up to 12 + 10 = 22.
    EXPECT_GT(leaf->Arranges, 1);
    EXPECT_EQ(RectOf(leaf), (Rect{0, 0, 140, 12}));
    EXPECT_EQ(RectOf(outer), (Rect{0, 0, 140, 22}));
    EXPECT_EQ(inner->GetWidth()->GetMeasured(), 140);
}

namespace {

// Three 48x20 items in a flow 100 wide with item spacing 4 and line spacing 6.
struct FlowCase {
    // The flags are passed to the flow unchanged. The table below leaves vertical false in each
    // case; columns have a test of their own.
    bool vertical, rightToLeft, bottomToTop;
    Rect flow, first, second, third;
};

} // namespace

TEST(FlowArrange, LineBreakingAndDirections) {
    // Two items fill a line exactly, 48 + 4 + 48 = 100, so the cases also fix the limit: an exact
    // fit does not wrap. The third starts a line at 20 + 6 = 26, and the flow is 46 high. From the
    // right, each line begins at 100 - 48 = 52, including the one with a single item. From the
    // bottom, the lines swap places but keep the order of their items.
    const FlowCase cases[] = {
        {false, false, false, {0, 0, 100, 46}, {0, 0, 48, 20}, {52, 0, 48, 20}, {0, 26, 48, 20}},
        {false, true, false, {0, 0, 100, 46}, {52, 0, 48, 20}, {0, 0, 48, 20}, {52, 26, 48, 20}},
        {false, false, true, {0, 0, 100, 46}, {0, 26, 48, 20}, {52, 26, 48, 20}, {0, 0, 48, 20}},
        {false, true, true, {0, 0, 100, 46}, {52, 26, 48, 20}, {0, 26, 48, 20}, {52, 0, 48, 20}},
    };
    for (const FlowCase& c : cases) {
        auto flow = TFlowLayout::Create(nullptr, nullptr, c.vertical, c.rightToLeft, c.bottomToTop);
        flow->SetItemSpacing(4);
        flow->SetLineSpacing(6);
        auto first = Leaf(flow, 48, 20);
        auto second = Leaf(flow, 48, 20);
        auto third = Leaf(flow, 48, 20);
        ArrangeAt(flow, 100, -1);
        const std::string what = std::to_string(c.rightToLeft) + std::to_string(c.bottomToTop);
        EXPECT_EQ(RectOf(flow), c.flow) << what;
        EXPECT_EQ(RectOf(first), c.first) << what;
        EXPECT_EQ(RectOf(second), c.second) << what;
        EXPECT_EQ(RectOf(third), c.third) << what;
    }
}

TEST(FlowArrange, VerticalFlowWrapsIntoColumns) {
    // Items 20 wide, 48 high, in a flow 100 high: two per column; columns from the right and
    // items from the bottom when asked.
    struct Case {
        bool rightToLeft, bottomToTop;
        Rect first, third;
    };
    // The height of 102 less the top margin of 2 leaves 100, again an exact fit for two items. The
    // second column starts at 1 + 20 + 6 = 27, and the flow becomes 27 + 20 = 47 wide. From the
    // bottom, the first item lies at 102 - 48 = 54.
    const Case cases[] = {
        {false, false, {1, 2, 20, 48}, {27, 2, 20, 48}},
        {true, false, {27, 2, 20, 48}, {1, 2, 20, 48}},
        {false, true, {1, 54, 20, 48}, {27, 54, 20, 48}},
    };
    for (const Case& c : cases) {
        auto flow = TFlowLayout::Create(nullptr, nullptr, true, c.rightToLeft, c.bottomToTop);
        flow->GetMargins()->SetLeft(1);
        flow->GetMargins()->SetTop(2);
        flow->SetItemSpacing(4);
        flow->SetLineSpacing(6);
        auto first = Leaf(flow, 20, 48);
        Leaf(flow, 20, 48);
        auto third = Leaf(flow, 20, 48);
        ArrangeAt(flow, -1, 102);
        EXPECT_EQ(RectOf(flow), (Rect{0, 0, 47, 102}));
        EXPECT_EQ(RectOf(first), c.first) << c.rightToLeft << c.bottomToTop;
        EXPECT_EQ(RectOf(third), c.third) << c.rightToLeft << c.bottomToTop;
    }
}

TEST(FlowArrange, HiddenChildrenTakeRoom) {
    auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
    auto hidden = Leaf(flow, 60, 20);
    hidden->SetVisible(false);
    auto shown = Leaf(flow, 60, 20);
    ArrangeAt(flow, 100, -1);
    // Unlike the plain node and the row, the flow measures and places a hidden child. Together the
    // two need 120 of 100 pixels, so the visible one wraps to the second line; if the hidden one
    // were skipped, it would lie at (0, 0).
    EXPECT_EQ(RectOf(hidden), (Rect{0, 0, 60, 20}));
    EXPECT_EQ(RectOf(shown), (Rect{0, 20, 60, 20}));
}

TEST(FlowArrange, StretchedMembersShareTheFreeRoom) {
    // One stretched member takes all the free room of its line.
    {
        auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
        flow->SetItemSpacing(4);
        flow->SetDefaultItemWidth(20);
        flow->SetDefaultItemHeight(20);
        auto fixed = Leaf(flow, 30, 20);
        auto stretched = Leaf(flow, 0, 0, laStretch, laStart); // sized by the defaults first
        ArrangeAt(flow, 100, -1);
        // Before stretching, the line needs 30 + 4 + 20 = 54. The remaining 46 go to the stretched
        // member: 20 + 46 = 66, starting after the spacing at 34.
        EXPECT_EQ(RectOf(fixed), (Rect{0, 0, 30, 20}));
        EXPECT_EQ(RectOf(stretched), (Rect{34, 0, 66, 20}));
    }
    // Two members of 10 share 5 pixels: 2.5 goes to the even neighbour, the last takes the rest.
    {
        auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
        auto s1 = Leaf(flow, 0, 0, laStretch, laStart);
        auto s2 = Leaf(flow, 0, 0, laStretch, laStart);
        auto fixed = Leaf(flow, 75, 10);
        // These members have no fixed size and the flow sets no defaults, so an assigned size and
        // an arrangement of their own give them the 10 pixels that the shares are added to.
        for (auto& s : {s1, s2}) {
            s->GetWidth()->SetAssigned(10);
            s->GetHeight()->SetAssigned(10);
            s->Arrange();
        }
        ArrangeAt(flow, 100, -1);
        // The line needs 10 + 10 + 75 = 95 of 100. The first member would get 12.5 and is rounded
        // to 12; the second takes what is left of the 25, which is 13, so no pixel is lost and the
        // fixed one starts at 25.
        EXPECT_EQ(RectOf(s1), (Rect{0, 0, 12, 10}));
        EXPECT_EQ(RectOf(s2), (Rect{12, 0, 13, 10}));
        EXPECT_EQ(RectOf(fixed), (Rect{25, 0, 75, 10}));
    }
}

// Stretched members that are not controls start from their natural size on every arrangement: a
// flow narrowed from 200 to 100 shrinks them again, and arranging twice gives the same rectangles.
TEST(FlowArrange, StretchedPlainMembersShrinkWithTheFlow) {
    auto make = [] {
        auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
        flow->SetDefaultItemWidth(20);
        flow->SetDefaultItemHeight(10);
        Leaf(flow, 30, 10);
        Leaf(flow, 0, 0, laStretch, laStart);
        Leaf(flow, 0, 0, laStretch, laStretch);
        return flow;
    };
    auto rects = [](const Ref<TLayout>& flow) {
        // The flow's own rectangle comes first, so child i is found at index i + 1: at100[2] is
        // the first stretched member, child 1.
        std::vector<Rect> out{RectOf(flow)};
        for (int32_t i = 0; i < flow->GetChildCount(); ++i)
            out.push_back(RectOf(flow->GetChild(i)));
        return out;
    };
    auto fresh = make();
    ArrangeAt(fresh, 100, -1);
    const std::vector<Rect> at100 = rects(fresh);
    EXPECT_EQ(at100[0], (Rect{0, 0, 100, 10}));
    // The natural sizes add up to 30 + 20 + 20 = 70, and the 30 left are shared as 15 each, giving
    // 35.
    EXPECT_EQ(at100[2], (Rect{30, 0, 35, 10}));
    EXPECT_EQ(at100[3], (Rect{65, 0, 35, 10}));
    ArrangeAt(fresh, 100, -1);
    EXPECT_EQ(rects(fresh), at100);

    auto narrowed = make();
    ArrangeAt(narrowed, 200, -1);
    // At 200 there are 130 to share, so each stretched member grows to 20 + 65 = 85. If those
    // widths were the starting point at 100, the line would need 200 and would wrap instead of
    // shrinking.
    EXPECT_EQ(RectOf(narrowed->GetChild(2)), (Rect{115, 0, 85, 10}));
    ArrangeAt(narrowed, 100, -1);
    EXPECT_EQ(rects(narrowed), at100);
}

TEST(FlowArrange, CrossAlignmentInALine) {
    auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
    flow->GetMargins()->SetTop(3);
    Leaf(flow, 10, 21);
    auto centred = Leaf(flow, 10, 10, laStart, laCenter);
    auto atEnd = Leaf(flow, 10, 10, laStart, laEnd);
    auto stretched = Leaf(flow, 10, 0, laStart, laStretch);
    // The starting height of 5 is assigned and arranged first, so that the final 21 can only come
    // from the line, whose height is set by the tallest member.
    stretched->GetHeight()->SetAssigned(5);
    stretched->Arrange();
    ArrangeAt(flow, 100, -1);
    EXPECT_EQ(RectOf(centred), (Rect{10, 3 + 6, 10, 10})); // (0 + 21) / 2 - 10 / 2 = 5.5 -> 6
    EXPECT_EQ(RectOf(atEnd), (Rect{20, 3 + 11, 10, 10}));
    EXPECT_EQ(RectOf(stretched), (Rect{30, 3, 10, 21}));
}

namespace {

// A node whose height changes every time it is arranged.
class Restless : public TLayout {
public:
    using TLayout::TLayout;
    static Ref<Restless> Create(const Ref<TLayout>& parent) {
        return Make<Restless>(nullptr, parent, "restless");
    }
    // The height alternates between 20 on odd calls and 10 on even ones, so two arrangements in a
    // row never agree and the flow cannot settle by itself.
    void Arrange() override {
        ++Arranged;
        Width->SetMeasured(10); // never takes the room it is offered
        Height->SetMeasured(10 + (Arranged % 2) * 10);
    }
    int Arranged = 0;
};

} // namespace

TEST(FlowArrange, RestlessMemberStopsAfter101Passes) {
    auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false);
    Leaf(flow, 30, 10);
    auto restless = Restless::Create(flow);
    restless->GetAlignment()->GetVert()->SetValue(laStart);
    ArrangeAt(flow, 100, -1);
    // The flow repeats its passes while a member keeps changing, and only the upper limit ends
    // this. The member is still placed after the last pass, behind the first one at 30.
    EXPECT_EQ(flow->GetLastPassCount(), TFlowLayout::MaxPasses);
    EXPECT_EQ(restless->GetWidth()->GetMeasured(), 10);
    EXPECT_EQ(restless->GetLeft(), 30);
}

TEST(FlowArrange, UserFlagIsCopiedButChangesNothing) {
    auto make = [](uint8_t flag) {
        auto flow = TFlowLayout::Create(nullptr, nullptr, false, true, false);
        flow->SetUserFlag(flag);
        flow->SetItemSpacing(3);
        Leaf(flow, 40, 10);
        Leaf(flow, 40, 10);
        ArrangeAt(flow, 60, -1);
        return flow;
    };
    auto plain = make(0);
    auto flagged = make(9);
    // With 40 + 3 + 40 = 83 against 60 pixels the second child wraps, so the comparison covers the
    // line break as well as the placement from the right.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(RectOf(plain->GetChild(i)), RectOf(flagged->GetChild(i)));
    // Clone returns a more general type, so the copy is cast back before its flow settings can be
    // read.
    auto copy = As<TFlowLayout>(flagged->Clone());
    EXPECT_EQ(copy->GetUserFlag(), 9);
    EXPECT_EQ(copy->GetItemSpacing(), 3);
}
