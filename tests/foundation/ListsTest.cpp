/*
 * Google Test cases that pin down how the pointer lists store, grow, order, search, copy and free
 * their entries. The tests create lists through TBaseObject::New, drive them and compare counts,
 * indices and capacities with exact numbers. Small subclasses override the list hooks so that
 * change events, item moves and the order of frees become countable. Items that register
 * themselves in a static set show which objects are alive while a list is freeing others. Plain
 * lists are often given items from the stack, which works because they hold references and do not
 * free them.
 */
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

using namespace foundation;
using namespace testobjects;

namespace {

// A list that counts its events and hooks and writes down the order of frees.
class TWatchedList : public TBaseOwnList {
public:
    int changes = 0;
    int moved = 0;
    // Kept for comparing addresses only, since the objects behind these pointers are freed soon
    // after they are noted.
    std::vector<TObject*> beforeFree;
    void Changed() override { ++changes; }
    void ItemMoved(TObject*) override { ++moved; }
    void BeforeFree(TObject* item) override {
        // The item is still in the list while it is freed.
        EXPECT_GE(IndexOf(item), 0);
        beforeFree.push_back(item);
    }
};

// A list that does not own its items but counts events.
class TCountingList : public TBaseList {
public:
    int changes = 0;
    int moved = 0;
    void Changed() override { ++changes; }
    void ItemMoved(TObject*) override { ++moved; }
};

TEST(BaseList, GrowthCapacityAndZeroFill) {
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    // One stack object can fill many slots because Add does not reject duplicates and this list
    // does not free its items.
    TNode dummy;
    EXPECT_EQ(list->Capacity, 0);
    for (int i = 0; i < 17; ++i)
        list->AddWithData(&dummy, &dummy);
    EXPECT_EQ(list->Count, 17);
    // The capacities here fit growth in steps of 16: the 17th item takes the list from 16 to 32,
    // and the insert further down takes it from 2 to 18.
    EXPECT_EQ(list->Capacity, 32);
    list->SetCount(40);
    // A count above the capacity raises the capacity to exactly that count, with no spare slots.
    EXPECT_EQ(list->Capacity, 40);
    for (int i = 17; i < 40; ++i) {
        EXPECT_EQ(list->GetItem(i), nullptr);
        EXPECT_EQ(list->GetData(i), nullptr);
    }
    list->SetCount(3);
    list->SetCount(5); // slots beyond the old count come back zeroed
    EXPECT_EQ(list->GetItem(4), nullptr);
    // A capacity below the count cuts the list: five slots become two.
    list->SetCapacity(2);
    EXPECT_EQ(list->Count, 2);
    list->Insert(0, nullptr);
    EXPECT_EQ(list->Capacity, 18);
    list->Clear();
    EXPECT_EQ(list->Capacity, 0);
    EXPECT_EQ(list->Count, 0);
    TBaseList::Clear(nullptr); // nothing
}

TEST(BaseList, InsertExtractDeleteKeepItemsAndDataTogether) {
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    TNode a, b, c;
    int da = 1, db = 2, dc = 3;
    list->AddWithData(&a, &da);
    list->AddWithData(&c, &dc);
    list->InsertWithData(1, &b, &db);
    ASSERT_EQ(list->Count, 3);
    EXPECT_EQ(list->GetItem(1), &b);
    EXPECT_EQ(list->GetData(2), &dc);
    // Extract returns the index the item had, or -1 when it is not listed. The later pairs move
    // down together, so b and db now both stand at 0.
    EXPECT_EQ(list->Extract(&a), 0);
    EXPECT_EQ(list->First(), &b);
    EXPECT_EQ(list->GetData(0), &db);
    EXPECT_EQ(list->Extract(&a), -1);
    // AddUnique looks at the item alone and returns the index of the c already there.
    // AddUniqueWithData compares item and data, so c with da counts as new and lands at 2.
    EXPECT_EQ(list->AddUnique(&c), 1);
    EXPECT_EQ(list->AddUniqueWithData(&c, &da), 2); // another pair
    EXPECT_EQ(list->IndexOfPair(&c, &dc), 1);
    // The list goes from b, c, c to c, c, b, which is why Remove then finds b at 2.
    list->Exchange(0, 2);
    EXPECT_EQ(list->Last(), &b);
    EXPECT_EQ(list->Remove(&b), 2);
    EXPECT_EQ(list->Count, 2);
    list->DeleteLast();
    list->DeleteLast();
    list->DeleteLast(); // empty: nothing
    EXPECT_EQ(list->Count, 0);
}

TEST(OwnList, DeleteFreesUnlessOwnedByAnotherObject) {
    TOwned<TNode> other(TBaseObject::New<TNode>(nullptr));
    TOwned<TWatchedList> list(TBaseObject::New<TWatchedList>(nullptr));
    TNode* mine = TBaseObject::New<TNode>(list.get());
    TNode* orphan = TBaseObject::New<TNode>(nullptr); // no owner: the list may free it
    TNode* foreign = TBaseObject::New<TNode>(other.get());
    list->Add(mine);
    list->Add(orphan);
    list->Add(foreign);
    list->Add(nullptr);
    // Ownership decides here: an item whose Owner is some other object only loses its slot.
    // BeforeFree is not called for it either, as the list of frees checked below holds just mine.
    list->Delete(2); // foreign: slot removed, object kept
    EXPECT_EQ(list->Count, 3);
    EXPECT_EQ(foreign->Owner, other.get());
    EXPECT_EQ(list->Remove(mine), 0);
    EXPECT_EQ(list->beforeFree, std::vector<TObject*>{mine});
    // Clear frees in ascending order and leaves capacity 0.
    TNode* m2 = TBaseObject::New<TNode>(list.get());
    list->Add(m2);
    list->beforeFree.clear();
    list->Clear();
    // The list held orphan, a null slot and m2. The null slot brings no BeforeFree call.
    EXPECT_EQ(list->beforeFree, (std::vector<TObject*>{orphan, m2}));
    EXPECT_EQ(list->Capacity, 0);
    // The list left this object alive, so the test has to free it.
    FreeObject(foreign);
}

TEST(OwnList, DestroyingTheListFreesItsItems) {
    auto* list = TBaseObject::New<TWatchedList>(nullptr);
    for (int i = 0; i < 5; ++i)
        list->Add(TBaseObject::New<TNode>(list));
    FreeObject(list); // LeakSanitizer checks the items went with it
}

// An item whose destructor walks the list that owns it (as a wall's does, through its box's other
// walls): every item it meets there is alive. Freed items are off the list before they go.
class TWalkingItem : public TBaseObject {
public:
    // Shared by all items of this class. A function-local static is built on first use, so no
    // order of global initialisation matters.
    static std::set<TObject*>& Alive() {
        static std::set<TObject*> alive;
        return alive;
    }
    // Counts meetings with freed items over all destructors. The test resets it before each case.
    static int& Dead() {
        static int dead = 0;
        return dead;
    }
    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Alive().insert(this);
    }
    void Destroy() override {
        // The item takes itself out first, so if it still stood in the list its own walk would
        // count it as dead too.
        Alive().erase(this);
        if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) {
            // Only pointers are compared with the set. Nothing found in the list is dereferenced,
            // so a stale entry is counted rather than read.
            for (int i = 0; i < list->Count; ++i)
                if (TObject* item = list->GetItem(i); item && !Alive().count(item)) ++Dead();
            // Together with the check in TWatchedList::BeforeFree this fixes the order: hook with
            // the item still listed, then the slot removed, then Destroy.
            EXPECT_EQ(list->IndexOf(this), -1) << "freed while still listed";
        }
        TBaseObject::Destroy();
    }
};

TEST(OwnList, AnItemFreedByItsListNoLongerStandsInItNorDoItsFreedNeighbours) {
    struct TCase {
        const char* how;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*clear)(TWatchedList&);
    };
    const TCase cases[] = {
        {"Clear", [](TWatchedList& l) { l.Clear(); }},
        {"SetCount", [](TWatchedList& l) { l.SetCount(1); }},
        {"Delete", [](TWatchedList& l) { l.Delete(2); }},
        {"Remove", [](TWatchedList& l) { l.Remove(l.GetItem(1)); }},
        {"RemoveList",
         [](TWatchedList& l) {
             // A plain list carries the two references, so freeing it leaves the items alone. They
             // are named out of order, 3 before 1.
             TOwned<TBaseList> some(TBaseObject::New<TBaseList>(nullptr));
             some->Add(l.GetItem(3));
             some->Add(l.GetItem(1));
             l.RemoveList(some.get(), false);
         }},
        {"the list freed", [](TWatchedList& l) { FreeObject(&l); }},
    };
    // A few items, and more than a list notes on the stack while it frees them.
    for (const int size : {5, 40})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.how) + ", " + std::to_string(size) + " items");
            auto* list = TBaseObject::New<TWatchedList>(nullptr);
            for (int i = 0; i < size; ++i)
                list->Add(TBaseObject::New<TWalkingItem>(list));
            // Items can hold spare slots past Count, so the snapshot stops at Count. It is taken
            // before the clearing because freed items can no longer be read from the list.
            const std::vector<TObject*> items(list->Items.begin(), list->Items.begin() + list->Count);
            TWalkingItem::Dead() = 0;
            c.clear(*list);
            EXPECT_EQ(TWalkingItem::Dead(), 0) << "a destructor met a freed item in the list";
            // The list itself is gone in this case, so nothing below may touch it.
            if (std::string(c.how) == "the list freed") continue;
            // The hook still saw each freed item in the list (it checks); the rest stay.
            std::set<TObject*> freed;
            // Items may be dangling by now, so they are looked up by address and not dereferenced.
            for (TObject* item : items)
                if (!TWalkingItem::Alive().count(item)) freed.insert(item);
            EXPECT_EQ(std::set<TObject*>(list->beforeFree.begin(), list->beforeFree.end()), freed);
            // With 5 items, RemoveList frees two and leaves 3, while SetCount(1) frees four and
            // leaves 1.
            EXPECT_EQ(list->Count, size - static_cast<int>(freed.size()));
            for (int i = 0; i < list->Count; ++i)
                EXPECT_TRUE(TWalkingItem::Alive().count(list->GetItem(i)));
            // The survivors go with their list, which is what lets the Alive set be empty at the
            // end.
            FreeObject(list);
        }
    EXPECT_TRUE(TWalkingItem::Alive().empty());
}

TEST(BaseList, DeferredChangeEvent) {
    TOwned<TCountingList> list(TBaseObject::New<TCountingList>(nullptr));
    TNode a, b;
    list->Add(&a);
    EXPECT_EQ(list->changes, 1);
    list->BeginUpdate();
    list->Add(&b);
    list->BeginUpdate();
    list->Add(&a);
    list->EndUpdate();
    // Two adds were made under two nested locks. The inner EndUpdate only lowers the lock, and the
    // outer one fires a single event for both.
    EXPECT_EQ(list->changes, 1); // only at the outermost end
    list->EndUpdate();
    EXPECT_EQ(list->changes, 2);
    list->BeginUpdate();
    list->EndUpdate();
    EXPECT_EQ(list->changes, 2); // nothing changed meanwhile
    list->EndUpdate();           // unbalanced: ignored
    EXPECT_EQ(list->UpdateLock, 0);

    // Operations that never fire the event.
    list->Exchange(0, 1);
    list->Reverse();
    list->Sort([](TBaseList*, int, int) { return 0; });
    list->SetCount(2);
    TOwned<TBaseList> more(TBaseObject::New<TBaseList>(nullptr));
    more->Add(&a);
    list->AddList(more.get());
    EXPECT_EQ(list->changes, 2);
    // With no lock held, Delete and Clear each fire one event at once.
    list->Delete(0);
    EXPECT_EQ(list->changes, 3);
    list->Clear();
    EXPECT_EQ(list->changes, 4);
}

TEST(BaseList, ReverseCallsItemMovedForEveryItem) {
    TNode n[5];
    for (int count : {0, 1, 4, 5}) {
        TOwned<TCountingList> list(TBaseObject::New<TCountingList>(nullptr));
        for (int i = 0; i < count; ++i)
            list->Add(&n[i]);
        list->Reverse();
        // The hook runs once per item, even for the middle one of five, which keeps its place, and
        // for a list of one.
        EXPECT_EQ(list->moved, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(list->GetItem(i), &n[count - 1 - i]);
    }
}

TEST(BaseList, SortOrdersByTheComparisonOfIndices) {
    // A fixed seed gives the same keys on every run.
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 10, 257}) {
        TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
        std::vector<int> keys(static_cast<std::size_t>(n));
        for (int& k : keys)
            k = static_cast<int>(rng() % 50);
        // The reference matters: each slot stores the address of an element of keys, so the vector
        // must not be resized while the list is in use.
        for (int& k : keys)
            list->AddWithData(nullptr, &k);
        // The comparison receives positions, not items, so it must read the current contents
        // through the list each time.
        list->Sort([](TBaseList* l, int i, int j) {
            int a = *static_cast<int*>(l->GetData(i));
            int b = *static_cast<int*>(l->GetData(j));
            return a < b ? -1 : (a > b ? 1 : 0);
        });
        std::vector<int> got;
        for (int i = 0; i < list->Count; ++i)
            got.push_back(*static_cast<int*>(list->GetData(i)));
        // The list's data points into keys, so got has to be collected before this sort rewrites
        // the values behind those pointers.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(got, keys) << n;
    }
    // A comparison that is not consistent must not run outside the list.
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    for (int i = 0; i < 20; ++i)
        list->Add(nullptr);
    // Each item claims to come before every other, so a scan that relies on the comparison to stop
    // it would run past the ends.
    list->Sort([](TBaseList*, int, int) { return -1; });
    list->Sort([](TBaseList*, int, int) { return 1; });
    EXPECT_EQ(list->Count, 20);
}

TEST(ObjectsList, AddressOrderedOperations) {
    TOwned<TObjectsList> list(TBaseObject::New<TObjectsList>(nullptr));
    EXPECT_FALSE(list->Tracked);
    TNode nodes[6];
    // A shuffled order, so that ascending addresses in the list must come from AddOrSet and not
    // from the order of the calls.
    std::vector<TNode*> order = {&nodes[3], &nodes[0], &nodes[5], &nodes[1], &nodes[4], &nodes[2]};
    int d = 0;
    for (TNode* n : order)
        list->AddOrSet(n, nullptr);
    ASSERT_EQ(list->Count, 6);
    // std::less gives a total order on pointers, which the built-in operator does not promise for
    // unrelated objects.
    for (int i = 1; i < list->Count; ++i)
        EXPECT_TRUE(std::less<TObject*>()(list->GetItem(i - 1), list->GetItem(i)));
    int before = list->Count;
    // The node is already listed, so its data is replaced and its existing index returned, without
    // a second entry.
    int index = list->AddOrSet(&nodes[4], &d);
    EXPECT_EQ(list->Count, before);
    void* data = nullptr;
    EXPECT_TRUE(list->FindWithData(&nodes[4], data));
    EXPECT_EQ(data, &d);
    EXPECT_EQ(list->IndexOfSorted(&nodes[4]), index);
    TNode outside;
    EXPECT_EQ(list->IndexOfSorted(&outside), -1);
    EXPECT_FALSE(list->FindWithData(&outside, data));
}

TEST(BaseList, PopIntoAndPop) {
    TNode n[5];
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    list->Add(&n[0]);
    list->Add(&n[1]);
    // x starts non-null to show that PopInto overwrites a variable for which no item is left.
    TNode *x = &n[4], *y = nullptr, *z = nullptr;
    // The variables are filled from the end of the list, the last one taking the last item. Two
    // items for three variables leave the first one null.
    list->PopInto(false, x, y, z);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, &n[0]);
    EXPECT_EQ(z, &n[1]);
    EXPECT_EQ(list->Count, 0);

    for (auto& node : n)
        list->Add(&node);
    TNode *p = nullptr, *q = nullptr;
    list->PopInto(false, p, q);
    EXPECT_EQ(p, &n[3]);
    EXPECT_EQ(q, &n[4]);
    EXPECT_EQ(list->Count, 3);
    EXPECT_EQ(list->Pop(), &n[2]);
    EXPECT_EQ(list->Count, 2);
    // A raw pointer, because Pop(true) frees the list and a TOwned would free it again.
    TBaseList* selfFreeing = TBaseObject::New<TBaseList>(nullptr);
    selfFreeing->Add(&n[0]);
    EXPECT_EQ(selfFreeing->Pop(true), &n[0]); // freed the list (LeakSanitizer)
    TBaseList* empty = TBaseObject::New<TBaseList>(nullptr);
    EXPECT_EQ(empty->Pop(true), nullptr);
}

TEST(BaseList, ClassQueriesAndSelection) {
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    TNode plain;
    TIncludingNode including;
    TGlobalNode global;
    list->Add(nullptr);
    list->Add(&plain);
    list->Add(&including);
    list->Add(&global);
    EXPECT_EQ(list->FirstOfClass(typeid(TIncludingNode)), &including);
    // The null slot at index 0 is skipped, and the first match in list order wins.
    EXPECT_EQ(list->FirstOfClass(typeid(TNode)), &plain);
    EXPECT_EQ(list->FirstOfClass<TGlobalNode>(), &global);
    EXPECT_EQ(list->FirstOfClass(typeid(TBaseList)), nullptr);

    // The last argument picks the class of the result list; without it the result is a TBaseList.
    // The caller owns the result.
    TOwned<TBaseList> picked(list->SelectByClass(typeid(TNode), nullptr, &ClassOf<TObjectsList>()));
    EXPECT_NE(dynamic_cast<TObjectsList*>(picked.get()), nullptr);
    // Derived classes match as well: plain, including and global are taken, the null slot is not.
    EXPECT_EQ(picked->Count, 3);
    TOwned<TBaseList> none(list->SelectByClass(typeid(TIncludingNode), nullptr));
    EXPECT_EQ(none->Count, 1);
    EXPECT_EQ(typeid(*none), typeid(TBaseList));

    TOwned<TBaseList> other(TBaseObject::New<TBaseList>(nullptr));
    EXPECT_FALSE(list->ContainsAnyOf(other.get()));
    EXPECT_FALSE(list->ContainsAnyOf(nullptr));
    other->Add(&global);
    EXPECT_TRUE(list->ContainsAnyOf(other.get()));
    list->RemoveList(other.get());
    EXPECT_EQ(list->IndexOf(&global), -1);
    // After global was removed three slots remain, the null one included. Adding a null list
    // changes nothing and returns that count.
    EXPECT_EQ(list->AddList(nullptr), 3);
}

TEST(OwnList, AssignCopiesDeeplyAndBaseListShallowly) {
    // Declared first and so destroyed last, after the lists that name it as their owner.
    TOwned<TNode> root(TBaseObject::CreateWithID<TNode>(nullptr, 4000));
    TOwned<TWatchedList> source(TBaseObject::New<TWatchedList>(root.get()));
    int tag = 9;
    for (int i = 0; i < 3; ++i) {
        // The middle item has a derived class, so a copy that always made plain nodes would fail
        // the typeid check.
        auto* n =
            i == 1 ? TBaseObject::New<TIncludingNode>(source.get()) : TBaseObject::New<TNode>(source.get());
        n->Value = 10 + i;
        source->AddWithData(n, i == 2 ? &tag : nullptr);
    }
    TOwned<TWatchedList> copy(TBaseObject::New<TWatchedList>(root.get()));
    copy->Add(TBaseObject::New<TNode>(copy.get())); // replaced by the copy
    // Reset after the Add above, so that only events from Assign are counted.
    copy->changes = 0;
    copy->Assign(source.get());
    ASSERT_EQ(copy->Count, 3);
    EXPECT_EQ(copy->changes, 1); // one event for the whole copy
    for (int i = 0; i < 3; ++i) {
        auto* c = static_cast<TNode*>(copy->GetItem(i));
        auto* s = static_cast<TNode*>(source->GetItem(i));
        EXPECT_NE(c, s);
        EXPECT_EQ(typeid(*c), typeid(*s));
        EXPECT_EQ(c->Value, s->Value);
        // The copies belong to the new list, which therefore frees them without touching the
        // source's items.
        EXPECT_EQ(c->Owner, copy.get());
        EXPECT_NE(c->ID, s->ID);
    }
    // Data pointers are carried over as they are: the copy points at the same tag, not at a
    // duplicate.
    EXPECT_EQ(copy->GetData(2), &tag);

    // A plain list copies the references only.
    TOwned<TBaseList> shallow(TBaseObject::New<TBaseList>(root.get()));
    shallow->Assign(source.get());
    EXPECT_EQ(shallow->GetItem(1), source->GetItem(1));
    EXPECT_TRUE(shallow->Flags & cfChanged);
}

TEST(IncludedList, GetItemByIDFallsBackToTheOwnerList) {
    class TListWithField : public TBaseList {
    public:
        TNode* Field = nullptr;
        void AfterCreate() override {
            TBaseList::AfterCreate();
            // Field is still null here and is assigned later, yet lookups must find the new
            // object, so Include has to track the variable and not its value at this moment.
            Include(Field);
        }
    };
    TOwned<TListWithField> list(TBaseObject::CreateWithID<TListWithField>(nullptr, 4100));
    TNode* inField = TBaseObject::CreateWithID<TNode>(list.get(), 4101);
    TNode* item = TBaseObject::CreateWithID<TNode>(list.get(), 4102);
    list->Field = inField;
    list->Add(item);
    EXPECT_EQ(list->GetIncluded(), list->Included);
    EXPECT_EQ(list->Included->GetItemByID(4101), inField);
    EXPECT_EQ(list->Included->GetItemByID(4102), item); // through the owner list
    EXPECT_EQ(list->Included->GetItemByID(4999), nullptr);
    EXPECT_EQ(list->FindByID(4101), inField);
    EXPECT_EQ(list->FindByID(4102), item);
    // A list without included objects counts its items as included.
    TOwned<TBaseList> plain(TBaseObject::New<TBaseList>(nullptr));
    EXPECT_EQ(plain->GetIncluded(), plain.get());
    // A plain list does not free its items, so Clear drops the reference first and the test then
    // frees the objects.
    list->Clear();
    FreeObject(item);
    FreeObject(inField);
}

struct TTwoHandlers : TNode {
    int first = 0, second = 0;
    void One(TBaseObject*) { ++first; }
    void Two(TBaseObject*) { ++second; }
};

TEST(NotificationList, HandlersByRoutine) {
    TOwned<TTwoHandlers> h1(TBaseObject::New<TTwoHandlers>(nullptr));
    TOwned<TTwoHandlers> h2(TBaseObject::New<TTwoHandlers>(nullptr));
    TOwned<TNotificationList> list(TBaseObject::New<TNotificationList>(nullptr));
    // Add keeps all twelve identical handlers, at indices 0 to 11.
    for (int i = 0; i < 12; ++i)
        list->Add(MakeNotifyEvent<&TTwoHandlers::Two>(h2.get()));
    EXPECT_EQ(list->Capacity, 20);
    list->Add(MakeNotifyEvent<&TTwoHandlers::One>(h1.get()));
    // Lookup goes by routine and ignores the object: asking with h2 finds the One entry of h1.
    // With several matches the last one is returned, hence 11 for Two.
    EXPECT_EQ(list->IndexOfMethod(MakeNotifyEvent<&TTwoHandlers::One>(h2.get())), 12);
    EXPECT_EQ(list->IndexOfMethod(MakeNotifyEvent<&TTwoHandlers::Two>(h1.get())), 11);
    // One is already present for h1, so nothing is added for h2.
    EXPECT_EQ(list->AddUnique(MakeNotifyEvent<&TTwoHandlers::One>(h2.get())), 12);
    EXPECT_EQ(list->Remove(MakeNotifyEvent<&TTwoHandlers::Two>(h1.get())), 11);
    // Remove took one of the twelve Two entries, so this calls Two on h2 eleven times and One on
    // h1 once. A null list is accepted and does nothing.
    TNotificationList::NotifyAll(list.get(), nullptr);
    TNotificationList::NotifyAll(nullptr, nullptr);
    EXPECT_EQ(h1->first, 1);
    EXPECT_EQ(h2->second, 11);
}

} // namespace
