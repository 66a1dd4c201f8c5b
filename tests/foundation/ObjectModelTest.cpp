#include "TestObjects.h"

#include "foundation/Exceptions.h"
#include "foundation/WeakRefs.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

using namespace foundation;
using namespace testobjects;

namespace {

constexpr std::uint32_t kBorn = cfChanged | cfChildChanged | cfCreated | cfPropagated | cfModified; // 103
constexpr std::uint32_t kAncestor = cfChildChanged | cfMarks;                                       // 98

TEST(ObjectIDs, AutomaticIDsStartAfter1000) {
    SetCurrentObjectID(1000);
    TOwned<TNode> root(TBaseObject::CreateWithID<TNode>(nullptr, 2000)); // a tracked, non-fixed owner
    TOwned<TNode> first(TBaseObject::New<TNode>(root.get()));
    TOwned<TNode> second(TBaseObject::New<TNode>(root.get()));
    EXPECT_EQ(first->ID, 1001u);
    EXPECT_EQ(second->ID, 1002u);
    EXPECT_FALSE(first->FixedID);
    RaiseObjectID(1500);
    RaiseObjectID(1200); // never lowers
    EXPECT_EQ(AllocateObjectID(), 1501u);
    RaiseObjectID(0xFFFFFFF0u); // a damaged file's counter: taking it would wrap automatic IDs to 0
    EXPECT_EQ(AllocateObjectID(), 1502u);
}

// How each kind of new object gets its ID, tracking and flags.
TEST(ObjectIDs, FixedDerivedAndAutomaticIDs) {
    SetCurrentObjectID(5000);
    TOwned<TIncludingNode> fixed(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 30));
    EXPECT_TRUE(fixed->Tracked);
    EXPECT_TRUE(fixed->FixedID);
    EXPECT_EQ(fixed->Flags, kBorn);

    struct Case {
        const char* what;
        std::uint32_t expectedID;
        bool tracked;
    };
    std::vector<Case> seen;
    auto note = [&](const char* what, TBaseObject* o) { seen.push_back({what, o->ID, o->Tracked}); };

    // Under a fixed-ID owner that includes nothing yet: owner + 1. The child is not FixedID.
    TNode* c1 = TBaseObject::New<TNode>(fixed.get());
    note("first derived", c1);
    EXPECT_FALSE(c1->FixedID);
    fixed->A = c1;
    // Once the first sits in an included field, the next follows it.
    TNode* c2 = TBaseObject::New<TNode>(fixed.get());
    note("second derived", c2);
    fixed->B = c2;
    // A fixed ID deeper in the included tree counts too.
    TIncludingNode* deep = TBaseObject::CreateWithID<TIncludingNode>(c2, 40);
    TOwned<TIncludingNode> holder(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 35));
    TNode* sub = TBaseObject::New<TNode>(holder.get());
    note("holder's first", sub);
    // c2 does not include; put the deep fixed object into an including child instead.
    TIncludingNode* mid = TBaseObject::CreateWithID<TIncludingNode>(fixed.get(), 33);
    mid->A = deep;
    fixed->A = mid; // c1 leaves the field; only what the fields hold now counts
    TNode* c3 = TBaseObject::New<TNode>(fixed.get());
    note("derived past a deep fixed ID", c3);
    // Automatic IDs never enter the derivation.
    TOwned<TNode> autoOwner(TBaseObject::CreateWithID<TNode>(nullptr, 3000));
    TNode* automatic = TBaseObject::New<TNode>(autoOwner.get());
    fixed->A = automatic;
    fixed->B = nullptr;
    TNode* c4 = TBaseObject::New<TNode>(fixed.get());
    note("automatic IDs ignored", c4);
    // An automatic ID beside a fixed one does not hide the fixed one (c4 would repeat an ID).
    fixed->B = c2;
    TNode* c5 = TBaseObject::New<TNode>(fixed.get());
    note("automatic ID beside a fixed ID", c5);
    fixed->B = nullptr;
    // GlobalIDs: always the next automatic ID.
    TGlobalNode* g = TBaseObject::New<TGlobalNode>(fixed.get());
    note("GlobalIDs", g);
    // A child of a fixed-ID list draws an automatic ID.
    TOwned<TBaseList> fixedList(TBaseObject::CreateWithID<TBaseList>(nullptr, 50));
    TNode* inList = TBaseObject::New<TNode>(fixedList.get());
    note("under a fixed-ID list", inList);
    // ID 0: never tracked, flags 0, the owner untouched.
    fixed->MaskFlags(0);
    TNode* noID = TBaseObject::CreateWithID<TNode>(fixed.get(), 0);
    note("CreateWithID 0", noID);
    EXPECT_EQ(noID->Flags, 0u);
    EXPECT_EQ(fixed->Flags, 0u);
    // Under an untracked owner: untracked, no ID; with an ID of its own it stays tracked.
    TNode* underUntracked = TBaseObject::New<TNode>(noID);
    note("under an untracked owner", underUntracked);
    TNode* withID = TBaseObject::CreateWithID<TNode>(noID, 77);
    note("own ID under an untracked owner", withID);
    // No owner: untracked.
    TOwned<TNode> orphan(TBaseObject::New<TNode>(nullptr));
    note("no owner", orphan.get());
    // An owner that is no model object but offers IIncludedObjects... or not: a plain object.
    TOwned<TPlainWithID> plain(new TPlainWithID(9));
    TOwned<TNode> underPlain(TBaseObject::New<TNode>(plain.get()));
    note("under a plain object", underPlain.get());

    std::vector<Case> expected = {
        {"first derived", 31, true},
        {"second derived", 32, true},
        {"holder's first", 36, true},
        {"derived past a deep fixed ID", 41, true},
        {"automatic IDs ignored", 31, true},
        {"automatic ID beside a fixed ID", 33, true},
        {"GlobalIDs", 5002, true},
        {"under a fixed-ID list", 5003, true},
        {"CreateWithID 0", 0, false},
        {"under an untracked owner", 0, false},
        {"own ID under an untracked owner", 77, true},
        {"no owner", 0, false},
        {"under a plain object", 0, false},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(seen[i].expectedID, expected[i].expectedID);
        EXPECT_EQ(seen[i].tracked, expected[i].tracked);
    }
    for (TBaseObject* o : std::vector<TBaseObject*>{c1, c2, deep, sub, mid, c3, automatic, c4, c5, g, inList,
                                                    withID, underUntracked, noID})
        FreeObject(o);
}

// A derived ID stays below the automatic range: where it would reach 1000 or more (an owner with
// ID 999, or a fixed 999 in its included tree), the child draws the next automatic ID instead of
// 1000, and never 1001, which the counter hands out next.
TEST(ObjectIDs, DerivedIDsThatWouldReach1000AreAutomatic) {
    SetCurrentObjectID(7000);
    TOwned<TIncludingNode> last(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 999));
    ASSERT_TRUE(last->FixedID);
    TNode* c1 = TBaseObject::New<TNode>(last.get());
    EXPECT_EQ(c1->ID, 7001u);
    EXPECT_TRUE(c1->Tracked);
    EXPECT_FALSE(c1->FixedID);
    last->A = c1; // an automatic ID in a field changes nothing
    TNode* c2 = TBaseObject::New<TNode>(last.get());
    EXPECT_EQ(c2->ID, 7002u);

    TOwned<TIncludingNode> owner(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 990));
    TNode* deep = TBaseObject::CreateWithID<TNode>(owner.get(), 999);
    owner->A = deep;
    TNode* c3 = TBaseObject::New<TNode>(owner.get());
    EXPECT_EQ(c3->ID, 7003u);
    owner->A = nullptr;
    TNode* c4 = TBaseObject::New<TNode>(owner.get()); // 998 is the largest below: derived again
    EXPECT_EQ(c4->ID, 991u);
    for (TBaseObject* o : std::vector<TBaseObject*>{c1, c2, deep, c3, c4})
        FreeObject(o);
}

TEST(ChangeFlags, PropagateUpTheOwnerChain) {
    TOwned<TNode> root(TBaseObject::New<TNode>(nullptr)); // untracked: propagation ignores tracking
    TNode* mid = TBaseObject::New<TNode>(root.get());
    TNode* low = TBaseObject::New<TNode>(mid);
    TNode* leaf = TBaseObject::New<TNode>(low);
    leaf->Change(cfChanged);
    EXPECT_EQ(leaf->Flags, cfChanged | cfMarks);
    for (TNode* n : {low, mid, root.get()})
        EXPECT_EQ(n->Flags, kAncestor);

    // 32 alone: nothing else on the object, yet the owner gets 2, 32, 64.
    for (TNode* n : {leaf, low, mid, root.get()})
        n->MaskFlags(0);
    leaf->Change(cfPropagated);
    EXPECT_EQ(leaf->Flags, cfPropagated);
    EXPECT_EQ(low->Flags, kAncestor);
    EXPECT_EQ(root->Flags, kAncestor);

    // MaskFlags keeps the given bits and propagates nothing.
    leaf->Flags = cfChanged | cfCreated | cfMarks;
    root->MaskFlags(0);
    EXPECT_EQ(leaf->MaskFlags(cfKeepMask), leaf);
    EXPECT_EQ(leaf->Flags, cfMarks);
    EXPECT_EQ(root->Flags, 0u);

    // A tracked child is born with 103 and its tracked owner chain holds 2, 32, 64.
    TOwned<TNode> fixed(TBaseObject::CreateWithID<TNode>(nullptr, 10));
    TNode* owner = TBaseObject::CreateWithID<TNode>(fixed.get(), 2100);
    fixed->MaskFlags(0);
    owner->MaskFlags(0);
    TNode* child = TBaseObject::New<TNode>(owner);
    EXPECT_EQ(child->Flags, kBorn);
    EXPECT_EQ(owner->Flags, kAncestor);
    EXPECT_EQ(fixed->Flags, kAncestor);
    FreeObject(child);
    FreeObject(owner);
    FreeObject(leaf);
    FreeObject(low);
    FreeObject(mid);
}

TEST(Links, MutualAndBrokenOnBothSidesWhenEitherDies) {
    TNode* a = TBaseObject::New<TNode>(nullptr);
    TNode* b = TBaseObject::New<TNode>(nullptr);
    TNode* c = TBaseObject::New<TNode>(nullptr);
    EXPECT_EQ(TBaseObject::Link(a, b), 0);
    EXPECT_EQ(TBaseObject::Link(a, b), 0);
    EXPECT_EQ(TBaseObject::Link(b, a), 0);
    EXPECT_EQ(TBaseObject::Link(a, c), 1);
    ASSERT_NE(a->Links, nullptr);
    EXPECT_EQ(a->Links->Count, 2);
    EXPECT_EQ(b->Links->Count, 1);
    EXPECT_FALSE(a->Links->Tracked);

    FreeObject(a);
    EXPECT_EQ(b->Unlinks, 1);
    EXPECT_EQ(c->Unlinks, 1);
    EXPECT_EQ(b->UnlinkedFrom[0], a);
    EXPECT_EQ(b->Links, nullptr);
    EXPECT_EQ(c->Links, nullptr);

    TBaseObject::Link(b, c);
    TBaseObject::BreakLink(c, b);
    EXPECT_EQ(b->Links, nullptr);
    EXPECT_EQ(c->Links, nullptr);
    b->Unlink(nullptr); // nothing
    // The other end dying breaks it as well.
    TBaseObject::Link(b, c);
    FreeObject(c);
    EXPECT_EQ(b->Unlinks, 3); // a, the nil call above, c
    EXPECT_EQ(b->Links, nullptr);
    FreeObject(b);
}

struct TWatcher : TNode {
    std::vector<TBaseObject*> seen;
    void OnDestroyed(TBaseObject* sender) { seen.push_back(sender); }
    void OnOther(TBaseObject*) { seen.push_back(nullptr); }
};

TEST(Notifications, CalledOnceOnDestroyMatchedByRoutine) {
    TOwned<TWatcher> w1(TBaseObject::New<TWatcher>(nullptr));
    TOwned<TWatcher> w2(TBaseObject::New<TWatcher>(nullptr));
    TNode* dying = TBaseObject::New<TNode>(nullptr);
    dying->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w1.get()));
    dying->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w2.get())); // same routine: dropped
    dying->AddNotification(MakeNotifyEvent<&TWatcher::OnOther>(w2.get()));
    ASSERT_NE(dying->Notifications, nullptr);
    EXPECT_EQ(dying->Notifications->Count, 2);
    EXPECT_EQ(dying->Notifications->IndexOfMethod(MakeNotifyEvent<&TWatcher::OnDestroyed>(w2.get())), 0);
    FreeObject(dying);
    EXPECT_EQ(w1->seen, std::vector<TBaseObject*>{dying});
    EXPECT_EQ(w2->seen, std::vector<TBaseObject*>{nullptr});

    // Removing by routine, whatever object the handler is bound to; the list goes when empty.
    TNode* other = TBaseObject::New<TNode>(nullptr);
    other->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w1.get()));
    other->RemoveNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w2.get()));
    EXPECT_EQ(other->Notifications, nullptr);
    FreeObject(other);
    EXPECT_EQ(w1->seen.size(), 1u);
}

// A watcher whose handler is inherited; the interface base comes first, so the model-object part
// does not start at the object's address.
struct TSideBase {
    virtual ~TSideBase() = default;
    int side = 0;
};
struct TDerivedWatcher : TSideBase, TWatcher {};

TEST(Notifications, AnInheritedHandlerIsOneRoutineWhateverTheStaticType) {
    TOwned<TDerivedWatcher> w(TBaseObject::New<TDerivedWatcher>(nullptr));
    TWatcher* asBase = w.get();
    TNode* dying = TBaseObject::New<TNode>(nullptr);
    dying->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(asBase));
    dying->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w.get())); // the same routine
    ASSERT_NE(dying->Notifications, nullptr);
    EXPECT_EQ(dying->Notifications->Count, 1);
    FreeObject(dying);
    EXPECT_EQ(w->seen, std::vector<TBaseObject*>{dying}); // called once, on the right object

    // Registered through one static type, removed through another: nothing stays behind to call
    // into the watcher after it died.
    TNode* other = TBaseObject::New<TNode>(nullptr);
    other->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(w.get()));
    other->RemoveNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(asBase));
    EXPECT_EQ(other->Notifications, nullptr);
    FreeObject(other);
    EXPECT_EQ(w->seen.size(), 1u);
}

TEST(IncludedObjects, FollowWhatTheFieldsHoldNow) {
    TOwned<TIncludingNode> owner(TBaseObject::CreateWithID<TIncludingNode>(nullptr, 2500));
    ASSERT_NE(owner->Included, nullptr);
    EXPECT_EQ(owner->GetIncluded(), owner->Included);
    EXPECT_EQ(owner->Included->Count, 2);
    // Include(A, B) appends from the last argument: B's entry first.
    EXPECT_EQ(owner->Included->FieldAddress(0), static_cast<void*>(&owner->B));
    EXPECT_EQ(owner->Included->FieldAddress(1), static_cast<void*>(&owner->A));

    TNode* x = TBaseObject::CreateWithID<TNode>(owner.get(), 2601);
    TIncludingNode* y = TBaseObject::CreateWithID<TIncludingNode>(owner.get(), 2602);
    TNode* z = TBaseObject::CreateWithID<TNode>(y, 2603);
    EXPECT_EQ(owner->FindByID(2601), nullptr); // not included yet
    owner->A = x;
    EXPECT_EQ(owner->FindByID(2601), x);
    EXPECT_EQ(owner->FindByID(2500), owner.get());
    owner->A = y;
    y->B = z;
    EXPECT_EQ(owner->FindByID(2601), nullptr); // x left the field
    EXPECT_EQ(owner->FindByID(2603), z);       // down through included objects
    EXPECT_EQ(owner->Included->GetItemByID(2602), y);
    EXPECT_EQ(owner->Included->IndexOfID(2602), 1);
    EXPECT_EQ(owner->Included->ObjectAt(0), nullptr); // B holds nil

    // Objects that only offer IObjectID answer through it.
    TPlainWithID plain(4242);
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    list->Add(&plain);
    list->Add(owner.get());
    EXPECT_EQ(list->FindByID(4242), &plain);
    EXPECT_EQ(list->FindByID(2603), z);
    EXPECT_EQ(list->IndexOfID(4242), 0);
    TBaseObject* found = nullptr;
    EXPECT_FALSE(list->FindObjectByID(4242, found)); // only model objects here
    EXPECT_TRUE(list->FindObjectByID(2500, found));
    EXPECT_EQ(found, owner.get());
    list->Clear();
    FreeObject(z);
    FreeObject(y);
    FreeObject(x);
}

TEST(IncludedObjects, EachObjectsFieldsWhateverTheListsShareAndWhenAPlainListOperationAsks) {
    // Objects of one class include fields at the same places; objects that include fields of other
    // objects (at other places each time, more of them than any class has) too. Each list answers
    // with its own object's fields, before and after a plain list operation (GetData, IndexOf)
    // gives it entries of its own, and takes a further field either way.
    struct THolder : TNode {
        TNode* Far = nullptr;
    };
    class TFarIncluding : public TNode {
    public:
        THolder* Holder = nullptr;
        void IncludeFar(THolder* holder) {
            Holder = holder;
            Include(holder->Far);
        }
    };
    std::vector<TOwned<TIncludingNode>> near;
    std::vector<TOwned<THolder>> holders;
    std::vector<TOwned<TFarIncluding>> far;
    std::vector<TOwned<TNode>> held;
    for (int i = 0; i < 100; ++i) {
        near.emplace_back(TBaseObject::New<TIncludingNode>(nullptr));
        holders.emplace_back(TBaseObject::New<THolder>(nullptr));
        far.emplace_back(TBaseObject::New<TFarIncluding>(nullptr));
        far.back()->IncludeFar(holders.back().get());
        held.emplace_back(TBaseObject::New<TNode>(nullptr));
        near.back()->A = held.back().get();
        holders.back()->Far = held.back().get();
    }
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        TIncludedObjectsList* n = near[i]->Included;
        ASSERT_EQ(n->Count, 2);
        EXPECT_EQ(n->FieldAddress(0), static_cast<void*>(&near[i]->B));
        EXPECT_EQ(n->FieldAddress(1), static_cast<void*>(&near[i]->A));
        EXPECT_EQ(n->ObjectAt(0), nullptr);
        EXPECT_EQ(n->ObjectAt(1), held[i].get());
        TIncludedObjectsList* f = far[i]->Included;
        ASSERT_EQ(f->Count, 1);
        EXPECT_EQ(f->FieldAddress(0), static_cast<void*>(&holders[i]->Far));
        EXPECT_EQ(f->ObjectAt(0), held[i].get());
        if (i % 2 == 0) {
            // Entries of its own: nil items with the fields' addresses as their data.
            EXPECT_EQ(n->GetData(1), static_cast<void*>(&near[i]->A));
            EXPECT_EQ(n->IndexOf(nullptr), 0);
            EXPECT_EQ(f->GetData(0), static_cast<void*>(&holders[i]->Far));
        }
        near[i]->B = held[(i + 1) % 100].get();
        EXPECT_EQ(n->ObjectAt(0), held[(i + 1) % 100].get());
        // A further field.
        near[i]->Include(holders[i]->Far);
        ASSERT_EQ(n->Count, 3);
        EXPECT_EQ(n->FieldAddress(2), static_cast<void*>(&holders[i]->Far));
        EXPECT_EQ(n->ObjectAt(2), held[i].get());
        EXPECT_EQ(n->ObjectAt(1), held[i].get());
        EXPECT_EQ(n->GetData(2), static_cast<void*>(&holders[i]->Far));
    }
}

TEST(Describe, ExactTexts) {
    SetCurrentObjectID(1000);
    TOwned<TNode> owner(TBaseObject::CreateWithID<TNode>(nullptr, 3000));
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(owner.get()));
    ASSERT_EQ(list->ID, 1001u);
    EXPECT_EQ(DescribeObject(list.get(), "  "), "  TBaseList (ID=0x03E9h)");
    EXPECT_EQ(DescribeObject(nullptr, ""), "NULL");
    TOwned<TNode> noID(TBaseObject::New<TNode>(nullptr));
    EXPECT_EQ(DescribeObject(noID.get(), "> "), "> TNode");
    TOwned<TNamedNode> named(TBaseObject::CreateWithID<TNamedNode>(nullptr, 0x12345));
    EXPECT_EQ(DescribeObject(named.get(), ""), "TNamedNode (ID=0x12345h) wall");
    EXPECT_EQ(ClassNameOf(typeid(TSimpleOwnList)), "TSimpleOwnList");
}

TEST(CloneInto, CreatesThroughTheSourceClassAndAssigns) {
    TOwned<TNode> owner(TBaseObject::CreateWithID<TNode>(nullptr, 3100));
    TIncludingNode* source = TBaseObject::New<TIncludingNode>(owner.get());
    source->Value = 17;
    TNode* target = nullptr;
    TBaseObject::CloneInto(source, target, owner.get());
    ASSERT_NE(target, nullptr);
    EXPECT_NE(dynamic_cast<TIncludingNode*>(target), nullptr);
    EXPECT_EQ(target->Value, 17);
    EXPECT_EQ(target->Owner, owner.get());
    EXPECT_NE(target->ID, source->ID);
    source->Value = 5;
    TNode* same = target;
    TBaseObject::CloneInto(source, target, owner.get());
    EXPECT_EQ(target, same);
    EXPECT_EQ(target->Value, 5);
    TBaseObject::CloneInto(static_cast<TBaseObject*>(nullptr), target, owner.get());
    EXPECT_EQ(target, nullptr);
    FreeObject(source);
}

TEST(SetOwner, MovesBetweenListsAndJournals) {
    TRecordingJournal journal;
    ScopedJournal scope(&journal);
    TOwned<TNode> root(TBaseObject::CreateWithID<TNode>(nullptr, 3200));
    TOwned<TBaseList> from(TBaseObject::New<TBaseList>(root.get()));
    TOwned<TBaseList> to(TBaseObject::New<TBaseList>(root.get()));
    TNode* item = TBaseObject::New<TNode>(from.get());
    from->Add(item);
    for (TBaseObject* o : std::vector<TBaseObject*>{root.get(), from.get(), to.get(), item})
        o->MaskFlags(0);
    journal.calls.clear();

    EXPECT_FALSE(item->SetOwner(from.get()));
    EXPECT_TRUE(journal.calls.empty());

    EXPECT_TRUE(item->SetOwner(to.get()));
    EXPECT_EQ(item->Owner, to.get());
    EXPECT_EQ(from->Count, 0);
    ASSERT_EQ(to->Count, 1);
    EXPECT_EQ(to->GetItem(0), item);
    EXPECT_TRUE(to->Flags & cfChanged);
    EXPECT_TRUE(item->Flags & cfChanged);
    std::vector<std::string> expected = {"Changed TNode:" + std::to_string(item->ID),
                                         "Changed TBaseList:" + std::to_string(from->ID),
                                         "Changed TBaseList:" + std::to_string(to->ID)};
    EXPECT_EQ(journal.calls, expected);

    TObject* back = from.get();
    item->SetOwnerFromRef(back);
    EXPECT_EQ(item->Owner, from.get());
    EXPECT_EQ(from->Count, 1);
    from->Clear();
    FreeObject(item);
}

TEST(Construction, ExceptionFromCreateFreesTheObject) {
    struct TFailing : TNode {
        void Create(TObject* owner) override {
            TNode::Create(owner);
            throw Exception("no");
        }
    };
    EXPECT_THROW(TBaseObject::New<TFailing>(nullptr), Exception); // LeakSanitizer checks it is freed
}

TEST(Fpu, SetFullFpuPrecisionReturnsThePreviousMode) {
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t saved;
    _FPU_GETCW(saved);
    fpu_control_t dbl = static_cast<fpu_control_t>((saved & ~0x300u) | _FPU_DOUBLE);
    _FPU_SETCW(dbl);
    EXPECT_EQ(SetFullFpuPrecision(), 2u);
    fpu_control_t now;
    _FPU_GETCW(now);
    EXPECT_EQ(now & 0x300u, static_cast<unsigned>(_FPU_EXTENDED));
    EXPECT_EQ(SetFullFpuPrecision(), 3u);
    _FPU_SETCW(saved);
#else
    GTEST_SKIP() << "no x87 unit";
#endif
}

} // namespace

namespace {
// Counts its deletes (the C++ destructor), apart from its destruction (Destroy).
struct TCountedNode : TIncludingNode {
    static inline int Destroyed = 0;
    static inline int Deleted = 0;
    void Destroy() override {
        ++Destroyed;
        FreeAndNil(A);
        FreeAndNil(B);
        TIncludingNode::Destroy();
    }
    ~TCountedNode() override { ++Deleted; }
};
} // namespace

// A retired tree is destroyed at once (links broken, handlers told, weak references nil), its
// memory only released later: nothing can reach it between the two.
TEST(RetiredMemory, DestroysAtOnceAndDeletesOnRelease) {
    TCountedNode::Destroyed = TCountedNode::Deleted = 0;
    TOwned<TWatcher> watcher(TBaseObject::New<TWatcher>(nullptr));
    TOwned<TNode> outside(TBaseObject::New<TNode>(nullptr));
    auto* top = TBaseObject::New<TCountedNode>(nullptr);
    top->A = TBaseObject::New<TCountedNode>(top);
    top->B = TBaseObject::New<TCountedNode>(top);
    TBaseObject::Link(top->A, outside.get());
    top->B->AddNotification(MakeNotifyEvent<&TWatcher::OnDestroyed>(watcher.get()));
    TThreadSafeWeakRef ref(top);
    TNode* b = top->B;
    {
        TRetiredMemory retired;
        retired.FreeKeepingMemory(top);
        EXPECT_EQ(TCountedNode::Destroyed, 3);
        EXPECT_EQ(TCountedNode::Deleted, 0);
        EXPECT_EQ(outside->Links, nullptr) << "the outside object no longer reaches it";
        EXPECT_EQ(outside->Unlinks, 1);
        EXPECT_EQ(watcher->seen, std::vector<TBaseObject*>{b});
        TWeakRefLock lock(ref);
        EXPECT_EQ(lock.Target(), nullptr);
        retired.Release();
        EXPECT_EQ(TCountedNode::Deleted, 3);
        retired.FreeKeepingMemory(TBaseObject::New<TCountedNode>(nullptr));
    }
    EXPECT_EQ(TCountedNode::Deleted, 4) << "what is left goes with the holder";
}
