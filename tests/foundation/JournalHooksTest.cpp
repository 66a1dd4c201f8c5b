#include "TestObjects.h"

#include <gtest/gtest.h>

using namespace foundation;
using namespace testobjects;

namespace {

// What an owner holds once something below it has changed: it is marked as a path to the change,
// without cfChanged of its own.
constexpr std::uint32_t kAncestor = cfChildChanged | cfMarks;

// A tracked object without flags under a tracked owner without flags.
struct Family {
    TOwned<TNode> root{TBaseObject::CreateWithID<TNode>(nullptr, 6000)};
    TNode* child = TBaseObject::New<TNode>(root.get());
    TNode* untracked = TBaseObject::CreateWithID<TNode>(root.get(), 0);
    // Creation may leave flags set, and a hook skips work for flags already held, so both tracked
    // objects start from 0.
    Family() {
        root->MaskFlags(0);
        child->MaskFlags(0);
    }
    // This body runs before the root member is released, so both children go while their owner
    // still exists.
    ~Family() {
        FreeObject(child);
        FreeObject(untracked);
    }
};

TEST(JournalHooks, WithoutJournal) {
    ASSERT_EQ(CurrentJournal(), nullptr);
    Family f;
    JournalChanged(nullptr);
    JournalChanged(f.untracked);
    EXPECT_EQ(f.untracked->Flags, 0u);
    JournalChanged(f.child);
    EXPECT_EQ(f.child->Flags, cfChanged | cfMarks);
    EXPECT_EQ(f.root->Flags, kAncestor);
    // Clearing only the root shows whether the second call climbs to the owners again: the child
    // still holds cfChanged, so the root stays 0.
    f.root->MaskFlags(0);
    JournalChanged(f.child); // holds 1 already
    EXPECT_EQ(f.root->Flags, 0u);

    f.child->MaskFlags(0);
    JournalAdded(f.child);
    EXPECT_EQ(f.child->Flags, cfChanged | cfChildChanged | cfCreated | cfMarks);
    // With cfCreated already held the call adds nothing, not even cfChanged or cfMarks.
    f.child->Flags = cfCreated;
    JournalAdded(f.child);
    EXPECT_EQ(f.child->Flags, cfCreated);

    f.child->Flags = cfCreated;
    f.root->MaskFlags(0);
    JournalDeleted(f.child);
    EXPECT_EQ(f.child->Flags, cfCreated | cfDestroyed); // no journal: not reduced to 8
    EXPECT_EQ(f.root->Flags, 0u);
    JournalDeleted(f.untracked);
    EXPECT_EQ(f.untracked->Flags, 0u);

    f.child->Flags = cfChanged | cfMoved;
    JournalMoved(f.child);
    EXPECT_EQ(f.child->Flags, cfChanged | cfMoved);
    f.child->MaskFlags(0);
    JournalMoved(f.child);
    EXPECT_EQ(f.child->Flags, cfChanged | cfMoved | cfMarks);
    JournalMoved(nullptr);

    TPlainWithID plain(5);
    JournalChangedByInterface(&plain);
    EXPECT_EQ(plain.flags, cfChanged);
    plain.flags = cfDestroyed;
    JournalChangedByInterface(&plain);
    EXPECT_EQ(plain.flags, cfDestroyed);
    JournalChangedByInterface(nullptr);
    TSimpleInterfaceObject bare;
    JournalChangedByInterface(&bare); // offers no IChangeFlags
}

TEST(JournalHooks, RecordOnceAndNotWhileReplaying) {
    TRecordingJournal journal;
    ScopedJournal scope(&journal);
    Family f;
    std::string child = "TNode:" + std::to_string(f.child->ID);

    JournalChanged(f.child);
    JournalChanged(f.child);
    // cfChanged from the calls above does not suppress the move, because a move is checked against
    // cfMoved; only the second move is dropped.
    JournalMoved(f.child);
    JournalMoved(f.child);
    f.child->MaskFlags(0);
    JournalAdded(f.child);
    TPlainWithID plain(5);
    JournalChangedByInterface(&plain);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"Changed " + child, "Moved " + child, "Added " + child,
                                                       "ChangedByInterface TPlainWithID"}));

    journal.calls.clear();
    journal.replaying = true;
    f.child->MaskFlags(0);
    JournalChanged(f.child);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(f.child->Flags, cfChanged | cfMarks); // the flags move all the same
    journal.replaying = false;

    // Deleted: created in this step, the object is left with exactly 8.
    f.child->Flags = cfChanged | cfCreated | cfMarks;
    JournalDeleted(f.child);
    EXPECT_EQ(journal.calls, std::vector<std::string>{"Deleted " + child});
    EXPECT_EQ(f.child->Flags, cfDestroyed);
    JournalDeleted(f.child); // held 8 already
    EXPECT_EQ(journal.calls.size(), 1u);

    // The owner's own deletion covers its children.
    TNode* grandChild = TBaseObject::New<TNode>(f.root.get());
    // With the owner marked destroyed, the child still gets its own cfDestroyed but no call is
    // recorded for it.
    f.root->Flags |= cfDestroyed;
    journal.calls.clear();
    JournalDeleted(grandChild);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_TRUE(grandChild->Flags & cfDestroyed);
    f.root->Flags &= ~cfDestroyed;
    FreeObject(grandChild);
}

TEST(JournalHooks, ListsJournalBeforeStructuralChanges) {
    TRecordingJournal journal;
    ScopedJournal scope(&journal);
    TOwned<TNode> root(TBaseObject::CreateWithID<TNode>(nullptr, 6100));
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(root.get()));
    list->MaskFlags(0);
    TNode item;
    list->Add(&item);
    // The same item twice gives the two positions that Exchange(0, 1) needs, and the second Add
    // finds the list already flagged.
    list->Add(&item);
    EXPECT_EQ(journal.calls.size(), 1u); // once per step
    list->MaskFlags(0);
    list->Exchange(0, 1);
    EXPECT_EQ(journal.calls.size(), 2u);
    // The list's destruction records nothing (it holds 8 first).
    list->MaskFlags(0);
    journal.calls.clear();
    list.reset();
    EXPECT_TRUE(journal.calls.empty());
}

} // namespace
