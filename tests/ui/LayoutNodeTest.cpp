// Layout nodes: ids, tree maintenance, lifetime, copying, navigation by id and hit testing.
#include "LayoutTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace layouttest;

// Create takes the builder first and the parent second, so two nulls make a free-standing root.
// Each kind adds its own ending to the name it is given: a row adds _Row, an area adds both _Area
// and _Table, and a flow adds nothing.
TEST(LayoutNode, DefaultsOfANewNode) {
    auto n = TLayout::Create(nullptr, nullptr, "n");
    EXPECT_EQ(n->GetName(), "n");
    EXPECT_TRUE(n->GetTransparent());
    EXPECT_EQ(n->GetColor(), 0x00FFFFFFu);
    EXPECT_TRUE(n->GetVisible());
    EXPECT_EQ(n->GetAlignment()->GetHorz()->GetValue(), laStretch);
    EXPECT_EQ(n->GetAlignment()->GetVert()->GetValue(), laStretch);
    EXPECT_FALSE(n->GetWidth()->GetAuto());
    EXPECT_EQ(n->GetMargins()->GetHorzSum(), 0);
    EXPECT_EQ(n->GetParent(), nullptr);
    EXPECT_EQ(n->GetChildCount(), 0);
    // Asking for a child that is not there gives null instead of failing, so callers can probe an
    // index without checking the count first.
    EXPECT_EQ(n->GetChild(0), nullptr);
    EXPECT_EQ(TRowLayout::Create(nullptr, nullptr, rdDown, "r")->GetName(), "r_Row");
    EXPECT_EQ(TTableLayout::Create(nullptr, nullptr, 1, 1, "t")->GetName(), "t_Table");
    EXPECT_EQ(TTableArea::Create(nullptr, nullptr, 0, 0, 0, 0, akOrdinary, "a")->GetName(), "a_Area_Table");
    EXPECT_EQ(TFlowLayout::Create(nullptr, nullptr, false, false, false, "f")->GetName(), "f");
}

TEST(LayoutNode, ValueObjects) {
    TLayoutDimension d;
    d.SetAssigned(40);
    d.SetAuto(true);
    EXPECT_EQ(d.GetAssigned(), 0); // auto drops the offered size
    // Setting a fixed size switches auto off even when the size is 0, so this call leaves the
    // dimension neither auto nor fixed.
    d.SetFixed(0);
    EXPECT_FALSE(d.GetAuto());
    EXPECT_FALSE(d.IsFixed()); // a fixed size counts only above 0
    d.SetFixed(12);
    EXPECT_TRUE(d.IsFixed());

    TLayoutMargins m;
    m.SetAll(3);
    // SetAll gives 3 on all four sides and only the right one is then raised, so the horizontal
    // sum is 3 + 10 = 13 and the vertical sum stays 3 + 3 = 6.
    m.SetRight(10);
    EXPECT_EQ(m.GetHorzSum(), 13);
    EXPECT_EQ(m.GetVertSum(), 6);
}

// Ties go to the even quotient: 5/2 is 2.5 and gives 2, while 7/2 is 3.5 and gives 4. Adding half
// the divisor before dividing would turn 5/2 into 3. Other quotients go to the nearest integer,
// and negative ones mirror the positive ones, so -11/3 gives -4.
TEST(LayoutNode, RoundingHalvesToEven) {
    struct Case {
        int64_t num, den, want;
    };
    const Case cases[] = {{5, 2, 2},   {7, 2, 4},    {10, 3, 3},   {11, 3, 4}, {-5, 2, -2},
                          {-7, 2, -4}, {-10, 3, -3}, {-11, 3, -4}, {0, 7, 0},  {123, 10, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfEvenDiv(c.num, c.den), c.want) << c.num << "/" << c.den;
}

TEST(LayoutNode, IdsAreConsecutiveAndUniqueAcrossThreads) {
    // Peeking does not use up the id, since the next node made receives exactly this value. Other
    // tests in the same process may already have made nodes, so the ids are compared with the
    // peeked value and not with constants.
    const int32_t next = TLayout::PeekNextLayoutId();
    auto a = TLayout::Create(nullptr, nullptr);
    auto b = TLayout::Create(nullptr, a);
    EXPECT_EQ(a->GetID(), next);
    EXPECT_EQ(b->GetID(), next + 1);

    // Being constexpr, the count can be read inside the lambda below although that captures
    // nothing.
    constexpr int perThread = 2000;
    std::vector<int32_t> ids[2];
    // Each thread builds a tree of its own and writes to its own vector, so the id counter is what
    // the two threads share. The root supplies the first id, which is why the loop starts at 1 and
    // each vector ends with 2000 entries.
    auto work = [](std::vector<int32_t>& out) {
        auto root = TLayout::Create(nullptr, nullptr);
        out.push_back(root->GetID());
        for (int i = 1; i < perThread; ++i)
            out.push_back(TLayout::Create(nullptr, root)->GetID());
    };
    // std::thread copies its arguments, so std::ref is needed for the lambda to fill the vectors
    // declared here. Both joins must come before the vectors are read.
    std::thread t1(work, std::ref(ids[0]));
    std::thread t2(work, std::ref(ids[1]));
    t1.join();
    t2.join();
    std::set<int32_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    // One id handed out twice would leave fewer than 4000 entries in the set. Within a thread the
    // ids need only ascend, since the other thread may take numbers in between.
    EXPECT_EQ(all.size(), 2u * perThread);
    for (auto& v : ids)
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(LayoutNodeDeathTest, FirstNodeOfARunHasIdZero) {
    // "threadsafe" runs the statement in a fresh run of this program, before any node exists.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code, so ok is turned into 0 or 1. The inner
    // block releases both nodes first, because std::exit does not destroy local variables. The
    // empty pattern accepts whatever the child prints to stderr.
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                auto first = TLayout::Create(nullptr, nullptr);
                auto second = TLayout::Create(nullptr, first);
                ok = first->GetID() == 0 && second->GetID() == 1;
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A relation has two sides: the parent's list, which owns the child, and the child's link back.
// Create with a parent and SetParent keep both sides in step, while AddChild and RemoveChild
// change the list alone.
TEST(LayoutNode, ParentsAndChildren) {
    auto p = TLayout::Create(nullptr, nullptr);
    auto q = TLayout::Create(nullptr, nullptr);
    auto a = TLayout::Create(nullptr, p);
    auto b = TLayout::Create(nullptr, p);
    ASSERT_EQ(p->GetChildCount(), 2);
    EXPECT_EQ(p->GetChild(1), b); // made with a parent: its last child
    EXPECT_EQ(b->GetParent(), p);

    p->AddChild(a); // already there
    EXPECT_EQ(p->GetChildCount(), 2);

    a->SetParent(p); // the current parent: nothing changes
    EXPECT_EQ(p->GetChild(0), a);

    // Moving to another parent takes the node out of the old list as well as adding it to the new
    // one, so it is never listed under both.
    a->SetParent(q);
    EXPECT_EQ(p->GetChildCount(), 1);
    EXPECT_EQ(q->GetChild(0), a);
    EXPECT_EQ(a->GetParent(), q);

    a->SetParent(nullptr);
    EXPECT_EQ(q->GetChildCount(), 0);
    EXPECT_EQ(a->GetParent(), nullptr);

    // AddChild and RemoveChild touch no link.
    q->AddChild(a);
    EXPECT_EQ(q->GetChildCount(), 1);
    EXPECT_EQ(a->GetParent(), nullptr);
    q->RemoveChild(b); // not a child of q
    EXPECT_EQ(q->GetChildCount(), 1);

    // A node never becomes a child of itself or of its own subtree.
    auto c = TLayout::Create(nullptr, b);
    // Here p holds b and b holds c, so listing p under c would close a ring. Since lists own their
    // nodes, the members of such a ring would keep each other alive after the last outside
    // reference is gone.
    c->AddChild(p);
    c->AddChild(c);
    c->AddChild(nullptr);
    EXPECT_EQ(c->GetChildCount(), 0);
    // SetParent applies the same rule, and a refused call leaves the existing links as they were:
    // p stays a root and b stays under p.
    p->SetParent(c);
    b->SetParent(b);
    EXPECT_EQ(p->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), p);
    EXPECT_EQ(c->GetChildCount(), 0);
}

TEST(LayoutNode, ChildThatOutlivesItsParentHasNoParent) {
    auto parent = TLayout::Create(nullptr, nullptr);
    auto child = TLayout::Create(nullptr, parent);
    std::weak_ptr<TLayout> watch = parent;
    // This was the last owning reference to the parent. The link back then reads as null and does
    // not dangle, so a surviving child can still be asked for its parent.
    parent.reset();
    EXPECT_TRUE(watch.expired()); // the child does not keep it alive
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST(LayoutNode, ReleasingTheRootOrClearingFreesTheTree) {
    std::vector<std::weak_ptr<TLayout>> watch;
    auto root = TRowLayout::Create(nullptr, nullptr, rdDown);
    auto table = TTableLayout::Create(nullptr, root, 2, 2);
    watch.push_back(table);
    // The pair i % 2 and i / 2 walks the four cells of the 2 by 2 table; i = 3 gives 1 and 1. The
    // area and its text are local to one pass, so afterwards the tree alone keeps them alive.
    for (int i = 0; i < 4; ++i) {
        auto area = TTableArea::Create(nullptr, table, i % 2, i / 2, i % 2, i / 2);
        watch.push_back(area);
        watch.push_back(TTextLayout::Create(nullptr, area));
    }
    auto flow = TFlowLayout::Create(nullptr, root, false, false, false);
    watch.push_back(flow);
    watch.push_back(TControlLayout::Create(nullptr, flow));
    // These local references have to go before the check below, because they would keep both nodes
    // alive after the tree lets go of them.
    table.reset();
    flow.reset();

    root->ClearChildren();
    EXPECT_EQ(root->GetChildCount(), 0);
    for (auto& w : watch)
        EXPECT_TRUE(w.expired());

    // A cleared root accepts new children. This second part frees the tree without ClearChildren:
    // with the child's local reference dropped, releasing the root must take the child with it.
    auto child = TLayout::Create(nullptr, root);
    std::weak_ptr<TLayout> c = child;
    child.reset();
    std::weak_ptr<TLayout> r = root;
    root.reset();
    EXPECT_TRUE(r.expired());
    EXPECT_TRUE(c.expired());
}

TEST(LayoutNode, ClearChildrenDropsTheNodesOwnParentLink) {
    auto parent = TLayout::Create(nullptr, nullptr);
    auto node = TLayout::Create(nullptr, parent);
    TLayout::Create(nullptr, node);
    // Clearing cuts the link upwards as well as the children, so code that clears a node inside a
    // tree cannot climb from it with GetParent afterwards.
    node->ClearChildren();
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 1); // the parent still lists it
}

TEST(LayoutNode, SetVisibleReachesTheSubtreeAndControls) {
    auto root = TLayout::Create(nullptr, nullptr);
    auto mid = TLayout::Create(nullptr, root);
    auto ctl = TControlLayout::Create(nullptr, mid);
    auto fake = std::make_shared<FakeControl>(10, 10);
    ctl->SetControl(fake);
    // The flag is written down through every level and on into the control attached to the leaf.
    root->SetVisible(false);
    EXPECT_FALSE(mid->GetVisible());
    EXPECT_FALSE(ctl->GetVisible());
    EXPECT_FALSE(fake->Visible);
    // Visibility is stored in each node and not worked out from its ancestors, so showing the
    // middle node shows its control although the root is still hidden.
    mid->SetVisible(true);
    EXPECT_TRUE(fake->Visible);
    EXPECT_FALSE(root->GetVisible());
}

TEST(LayoutNode, CloneCopiesSettingsAndSubtreeAndLeavesTheSourceAlone) {
    auto parent = TLayout::Create(nullptr, nullptr);
    auto src = TRowLayout::Create(nullptr, parent, rdLeft, "tpl");
    src->SetID(77);
    src->SetTag(5);
    src->SetTransparent(false);
    src->SetColor(0xFF102030);
    src->SetBorderWidth(2);
    src->SetBorderColor(0xFF00FF00);
    src->SetState(9);
    src->SetData(123);
    src->SetHitTestMode(htAlways);
    src->SetLeft(40);
    src->SetMinWidth(11);
    src->GetAlignment()->GetHorz()->SetValue(laCenter);
    src->GetWidth()->SetFixed(100);
    src->GetWidth()->SetAssigned(60);
    src->GetWidth()->SetMeasured(70);
    src->GetHeight()->SetAuto(true);
    src->GetMargins()->SetAll(4);
    // Two children of different kinds and one grandchild make the clone recreate each node as its
    // own kind, at more than one depth.
    auto text = TTextLayout::Create(nullptr, src);
    text->SetText("caption");
    text->SetFontSize(11);
    text->SetTextColor2(0xFF0000FF);
    auto inner = TFlowLayout::Create(nullptr, src, true, true, false);
    inner->SetUserFlag(3);
    inner->SetItemSpacing(6);
    inner->SetDefaultItemWidth(50);
    TControlLayout::Create(nullptr, inner);

    // Clone hands back the general node type; the cast succeeds only if the copy is really a row.
    auto copy = As<TRowLayout>(src->Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetParent(), parent); // appended to the source's parent
    ASSERT_EQ(parent->GetChildCount(), 2);
    EXPECT_EQ(parent->GetChild(1), copy);
    // The source is already called tpl_Row, and making a row under that name adds the ending once
    // more.
    EXPECT_EQ(copy->GetName(), "tpl_Row_Row");
    EXPECT_EQ(copy->GetDirection(), rdLeft);
    // The copy takes over the source's id, so an id stops identifying a single node once something
    // has been cloned.
    EXPECT_EQ(copy->GetID(), 77);
    EXPECT_EQ(copy->GetTag(), 5);
    EXPECT_FALSE(copy->GetTransparent());
    EXPECT_EQ(copy->GetColor(), 0xFF102030u);
    EXPECT_EQ(copy->GetBorderWidth(), 2);
    EXPECT_EQ(copy->GetBorderColor(), 0xFF00FF00u);
    EXPECT_EQ(copy->GetData(), 123);
    EXPECT_EQ(copy->GetMinWidth(), 11);
    EXPECT_EQ(copy->GetAlignment()->GetHorz()->GetValue(), laCenter);
    EXPECT_EQ(copy->GetMargins()->GetBottom(), 4);
    // Not copied: state, position, hit-test mode; and a fresh node takes no fixed size.
    EXPECT_EQ(copy->GetState(), 0);
    EXPECT_EQ(copy->GetLeft(), 0);
    EXPECT_EQ(copy->GetHitTestMode(), 0);
    EXPECT_FALSE(copy->GetWidth()->IsFixed());
    EXPECT_EQ(copy->GetWidth()->GetAssigned(), 60);
    EXPECT_EQ(copy->GetWidth()->GetMeasured(), 70);
    EXPECT_TRUE(copy->GetHeight()->GetAuto());

    // The subtree is copied node by node; the source keeps exactly its own children.
    ASSERT_EQ(src->GetChildCount(), 2);
    // Comparing the nodes themselves, and not just the count, shows that cloning did not move the
    // source's children into the copy.
    EXPECT_EQ(src->GetChild(0), text);
    EXPECT_EQ(src->GetChild(1), inner);
    ASSERT_EQ(copy->GetChildCount(), 2);
    auto textCopy = As<TTextLayout>(copy->GetChild(0));
    ASSERT_TRUE(textCopy);
    EXPECT_NE(textCopy, text);
    EXPECT_EQ(textCopy->GetParent(), copy);
    EXPECT_EQ(textCopy->GetID(), text->GetID());
    EXPECT_EQ(textCopy->GetText(), "caption");
    EXPECT_EQ(textCopy->GetFontSize(), 11);
    EXPECT_EQ(textCopy->GetTextColor2(), 0xFF0000FFu);
    auto flowCopy = As<TFlowLayout>(copy->GetChild(1));
    ASSERT_TRUE(flowCopy);
    EXPECT_TRUE(flowCopy->GetVertical());
    EXPECT_TRUE(flowCopy->GetRightToLeft());
    EXPECT_EQ(flowCopy->GetUserFlag(), 3);
    EXPECT_EQ(flowCopy->GetItemSpacing(), 6);
    EXPECT_EQ(flowCopy->GetDefaultItemWidth(), 0); // default item sizes are not copied
    ASSERT_EQ(flowCopy->GetChildCount(), 1);
    EXPECT_TRUE(As<TControlLayout>(flowCopy->GetChild(0)));
    EXPECT_EQ(inner->GetChildCount(), 1);

    // A clone of a root has no parent.
    auto root = TLayout::Create(nullptr, nullptr);
    EXPECT_EQ(root->Clone()->GetParent(), nullptr);
}

TEST(LayoutNode, ContentNodeFields) {
    auto t = TTextLayout::Create(nullptr, nullptr);
    EXPECT_EQ(t->GetName(), "");
    EXPECT_EQ(t->GetFontName(), "MS Sans Serif");
    EXPECT_EQ(t->GetTrimming(), 3);
    EXPECT_EQ(t->GetTextColor3(), 0xFF000000u);
    // A new text node reports that it does not fit; setting a text is enough to change that, with
    // no layout pass in between.
    EXPECT_FALSE(t->GetFits());
    t->SetText("x");
    EXPECT_TRUE(t->GetFits());

    auto img = TImageLayout::Create(nullptr, nullptr);
    EXPECT_EQ(img->GetImageAlignment()->GetHorz()->GetValue(), laStart);
    img->SetImage(nullptr);
    EXPECT_EQ(img->GetImage(), nullptr);

    auto arrow = TExpandCollapseIconLayout::Create(nullptr, nullptr);
    arrow->SetColor(0xFF112233); // through the icon: the arrow's colour
    // Both variables refer to one node that holds two colours. The static type of the variable
    // decides which colour SetColor writes, so changing a variable's type can silently change the
    // call's effect.
    Ref<ILayout> plain = arrow;
    plain->SetColor(0x80FFFFFF); // through ILayout: the background
    EXPECT_EQ(arrow->GetIconColor(), 0xFF112233u);
    EXPECT_EQ(plain->GetColor(), 0x80FFFFFFu);
    EXPECT_TRUE(As<TExpandCollapseIconLayout>(plain->Clone()));

    auto folder = TFolderIconLayout::Create(nullptr, nullptr);
    TFolderIconLayout::TColors colors;
    colors.Values[7] = 0xFFABCDEF;
    folder->SetColors(colors);
    folder->SetOpen(true);
    EXPECT_EQ(folder->GetColors().Values[7], 0xFFABCDEFu);
    EXPECT_TRUE(folder->GetOpen());
}

// The navigation and hit-test fixture:
//
//   root (0,0 200x100)
//   ├─ a   row, id 7, (0,0 100x100), hit mode 1
//   │  ├─ a1  row, id 5, tag 3, (10,10 30x30), hit mode 2
//   │  └─ a2  id 6, tag 42, (50,10 30x30)
//   ├─ d   id 8, (300,300 0x0)
//   └─ b   id 7, (100,0 100x100), hit mode 1
//      ├─ b1  id 5, tag 42, (10,10 30x30), hit mode 1, hidden
//      └─ b2  id 6, (50,10 30x30)
//         └─ b2x  id 9, (5,5 10x10)
class NavigationTree : public ::testing::Test {
protected:
    // Positions are relative to the parent, and the measured size is written directly, so the
    // tests get exactly the drawn geometry without a layout pass. Returning the node lets SetUp
    // create, place and store it in one statement.
    static Ref<TLayout> Place(Ref<TLayout> n, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
        n->SetID(id);
        n->SetLeft(x);
        n->SetTop(y);
        n->GetWidth()->SetMeasured(w);
        n->GetHeight()->SetMeasured(h);
        return n;
    }
    void SetUp() override {
        root = Place(TLayout::Create(nullptr, nullptr), 1, 0, 0, 200, 100);
        a = Place(TRowLayout::Create(nullptr, root, rdDown), 7, 0, 0, 100, 100);
        a1 = Place(TRowLayout::Create(nullptr, a, rdDown), 5, 10, 10, 30, 30);
        a2 = Place(TLayout::Create(nullptr, a), 6, 50, 10, 30, 30);
        // Creation order is sibling order, so d must be made between a and b. It has a different
        // id from both, which gives the searches by id a sibling to skip.
        d = Place(TLayout::Create(nullptr, root), 8, 300, 300, 0, 0);
        b = Place(TLayout::Create(nullptr, root), 7, 100, 0, 100, 100);
        b1 = Place(TLayout::Create(nullptr, b), 5, 10, 10, 30, 30);
        b2 = Place(TLayout::Create(nullptr, b), 6, 50, 10, 30, 30);
        b2x = Place(TLayout::Create(nullptr, b2), 9, 5, 5, 10, 10);
        a1->SetTag(3);
        a2->SetTag(42);
        b1->SetTag(42);
        a->SetHitTestMode(htAlways);
        a1->SetHitTestMode(htMouseButton);
        b->SetHitTestMode(htAlways);
        b1->SetHitTestMode(htAlways);
        b1->SetVisible(false);
    }
    Ref<TLayout> root, a, a1, a2, d, b, b1, b2, b2x;
};

TEST_F(NavigationTree, NavigationByID) {
    struct Case {
        const char* what;
        Ref<TLayout> got, want;
    };
    // Searches forwards and backwards differ. Forwards, the sibling itself counts: from a, the
    // next child with the same id skips d (8) and finds b. Backwards, only what lies inside
    // earlier siblings counts: from b, id 6 finds a2, but id 7 finds nothing although a has it.
    // From a1 the search leaves a and goes on through the parent's later siblings until b1.
    const Case cases[] = {
        {"a1 next same id", a1->GetNextSameID(), b1},
        {"b1 previous same id", b1->GetPreviousSameID(), a1},
        {"b2 previous same id", b2->GetPreviousSameID(), a2},
        {"a1 previous same id", a1->GetPreviousSameID(), nullptr},
        {"b1 next same id", b1->GetNextSameID(), nullptr},
        {"b previous same id (only subtrees)", b->GetPreviousSameID(), nullptr},
        {"root without parent", root->GetNextSameID(), nullptr},
        {"previous sibling is not tested", root->FindPreviousByID(b, 7), nullptr},
        {"previous by id inside siblings", root->FindPreviousByID(b, 6), a2},
        {"next by id inside siblings", root->FindNextByID(a, 9), b2x},
        {"next by id of a stranger", root->FindNextByID(b1, 9), nullptr},
        {"previous child", root->GetPreviousChild(b, false), d},
        {"previous child of the first", root->GetPreviousChild(a, false), nullptr},
        {"next child", root->GetNextChild(a, false), d},
        {"next child, same id", root->GetNextChild(a, true), b},
        {"next child, same id, none", a->GetNextChild(a1, true), nullptr},
        {"first child by id, flat", root->FindFirstChildByID(5, false), nullptr},
        {"first child by id, deep", root->FindFirstChildByID(5, true), a1},
        {"last child by id, deep", root->FindLastChildByID(5, true), b1},
        {"last child by id tests a child before its subtree", root->FindLastChildByID(7, true), b},
        {"ancestor", b2x->FindAncestorByID(7), b},
        {"ancestor root", b2x->FindAncestorByID(1), root},
        {"no ancestor", b2x->FindAncestorByID(5), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // The offsets add up along the parents: 5 + 50 + 100 = 155 across and 5 + 10 + 0 = 15 down.
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(b2x->GetAbsolutePosition(), (TLayoutPoint{155, 15}));
}

TEST_F(NavigationTree, PointSearchesAndHitTests) {
    struct FindCase {
        const char* what;
        Ref<TLayout> got, want;
    };
    // FindAt passes the point down unchanged, so at 115 neither child of b matches, their ranges
    // being 10 to 40 and 50 to 80, and b is the answer. FindByIDAt subtracts each node's position
    // on the way down: 115 becomes 15 inside b and hits b1, and (157,17) becomes (57,17) in b and
    // (7,7) in b2, which lies in b2x.
    const FindCase finds[] = {
        {"deepest along the first branch", root->FindAt({15, 15}), a1},
        {"children are asked with the same point", root->FindAt({115, 15}), b},
        {"outside", root->FindAt({201, 15}), nullptr},
        {"outermost of the kind", root->FindAt({15, 15}, LayoutIID<IRowLayout>), a},
        {"none of the kind", root->FindAt({115, 15}, LayoutIID<IRowLayout>), nullptr},
        {"by tag, pre-order", root->FindByTag(42), a2},
        {"by tag and kind", root->FindByTag(3, LayoutIID<IRowLayout>), a1},
        {"by tag, wrong kind", root->FindByTag(42, LayoutIID<IRowLayout>), nullptr},
        {"by id at, translated", root->FindByIDAt(5, {115, 15}), b1},
        {"by id at, first branch", root->FindByIDAt(5, {15, 15}), a1},
        {"by id at, missed", root->FindByIDAt(6, {115, 15}), nullptr},
        {"by id at, deep", root->FindByIDAt(9, {157, 17}), b2x},
    };
    for (const FindCase& c : finds)
        EXPECT_EQ(c.got, c.want) << c.what;

    // Both edges of a node's rectangle belong to it.
    for (TLayoutPoint p : {TLayoutPoint{10, 10}, {40, 10}, {10, 40}, {40, 40}})
        EXPECT_TRUE(a1->ContainsPoint(p)) << p.x << "," << p.y;
    // The node covers 10 to 40 inclusive in its parent's coordinates, so 41 is the first value
    // outside. By the same rule, neighbours that touch share their common edge, as a and b do at x
    // = 100.
    for (TLayoutPoint p : {TLayoutPoint{9, 10}, {41, 10}, {10, 9}, {10, 41}})
        EXPECT_FALSE(a1->ContainsPoint(p)) << p.x << "," << p.y;

    struct HitCase {
        TLayoutPoint p;
        TShiftState shift;
        std::vector<Ref<TLayout>> want;
    };
    // Hits are listed from the outside in, and the point is translated at every level. The root is
    // missing from all the lists because its mode is 0, which keeps a node out of the result but
    // does not stop the descent. Mode 2 needs at least one mouse button in the shift state; extra
    // keys such as ssCtrl make no difference.
    const HitCase hits[] = {
        {{15, 15}, 0, {a}},       // a1 only while a button is down
        {{15, 15}, ssShift, {a}}, // a key is not a button
        {{15, 15}, ssLeft, {a, a1}},
        {{15, 15}, ssMiddle | ssCtrl, {a, a1}},
        {{115, 15}, ssRight, {b, b1}}, // hidden nodes are hit too
        {{160, 20}, 0, {b}},           // b2 has mode 0; its children are still tested
        {{250, 50}, ssLeft, {}},
    };
    for (const HitCase& h : hits) {
        std::vector<Ref<TLayout>> got;
        root->HitTest(h.p, h.shift, got);
        EXPECT_EQ(got, h.want) << h.p.x << "," << h.p.y;
    }
    // With both modes switched on, the same descent now reports b2 and b2x as well, which shows
    // that the mode alone kept them out before.
    b2->SetHitTestMode(htAlways);
    b2x->SetHitTestMode(htAlways);
    std::vector<Ref<TLayout>> got;
    root->HitTest({157, 17}, 0, got);
    EXPECT_EQ(got, (std::vector<Ref<TLayout>>{b, b2, b2x}));
}
