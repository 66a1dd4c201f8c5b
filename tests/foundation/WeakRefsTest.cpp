/*
 * Tests weak references that turn empty when their target dies, and the list in which a target
 * keeps the references registered on it. Taking a target registers a reference there; changing
 * target or being freed removes it, so neither side calls into the other once that is gone. The
 * last test frees a target while another thread uses it between Lock and Unlock.
 */
#include "TestObjects.h"

#include "foundation/Exceptions.h"
#include "foundation/WeakRefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace foundation;
using namespace testobjects;

namespace {

TEST(WeakRefs, GoNilWhenTheTargetDies) {
    TNode* target = TBaseObject::New<TNode>(nullptr);
    TThreadSafeWeakRef ref(target);
    // Held by pointer so that it can be freed at a chosen moment, after its target.
    auto second = std::make_unique<TThreadSafeWeakRef>(target);
    EXPECT_EQ(ref.Get(), target);
    EXPECT_FALSE(ref.Expired());
    EXPECT_TRUE(SameWeakTarget(&ref, target));
    EXPECT_TRUE(SameWeakTarget(&ref, second.get()));
    FreeObject(target);
    EXPECT_TRUE(ref.Expired());
    EXPECT_EQ(ref.Get(), nullptr);
    {
        TWeakRefLock lock(ref);
        EXPECT_EQ(lock.Target(), nullptr);
    }
    second.reset(); // freeing a reference afterwards touches nothing freed (ASan)
    // Copying an expired reference is allowed and gives another expired one, whereas constructing
    // one from null throws.
    auto copy = TThreadSafeWeakRef::CreateCopy(ref);
    EXPECT_TRUE(copy->Expired());
}

TEST(WeakRefs, FreedReferenceUnregistersItself) {
    TOwned<TNode> target(TBaseObject::New<TNode>(nullptr));
    {
        TThreadSafeWeakRef ref(target.get());
        ASSERT_NE(target->WeakRefs, nullptr);
        EXPECT_EQ(target->WeakRefs->Count(), 1);
    }
    // The target keeps its list after the last reference has gone; only the count drops to 0.
    EXPECT_EQ(target->WeakRefs->Count(), 0);
    target.reset(); // does not call into the freed reference (ASan)
}

TEST(WeakRefs, SetTargetAssignAndErrors) {
    TOwned<TNode> a(TBaseObject::New<TNode>(nullptr));
    TOwned<TNode> b(TBaseObject::New<TNode>(nullptr));
    TThreadSafeWeakRef ref(a.get());
    ref.SetTarget(b.get());
    EXPECT_EQ(ref.Get(), b.get());
    EXPECT_EQ(a->WeakRefs->Count(), 0);
    EXPECT_EQ(b->WeakRefs->Count(), 1);
    ref.SetTarget(nullptr);
    EXPECT_TRUE(ref.Expired());

    TThreadSafeWeakRef other(a.get());
    ref.AssignFrom(other);
    EXPECT_EQ(ref.Get<TNode>(), a.get());
    // Assigning registers ref in its own right, so it counts beside other.
    EXPECT_EQ(a->WeakRefs->Count(), 2);

    try {
        TThreadSafeWeakRef bad(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't create weak ref to NIL");
    }
    TSimpleInterfaceObject plain;
    try {
        // SetTarget lets go of the old target before it finds the new one unsuitable, so ref ends
        // up empty. Attach differs: when it fails, the old target stays.
        ref.SetTarget(&plain);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(
            e.what(),
            "TSimpleInterfaceObject doesn't support IWeakRefsHolder interface. Can't create weak ref");
    }
    EXPECT_TRUE(ref.Expired()); // left empty by the failed SetTarget
    TThreadSafeWeakRef empty1, empty2;
    // Two empty references count as having the same target.
    EXPECT_TRUE(SameWeakTarget(&empty1, &empty2));
    EXPECT_FALSE(SameWeakTarget(&other, &empty1));
}

TEST(WeakRefs, AttachOverAnAttachedReferenceLeavesTheOldTarget) {
    TOwned<TNode> a(TBaseObject::New<TNode>(nullptr));
    TNode* b = TBaseObject::New<TNode>(nullptr);
    {
        TThreadSafeWeakRef ref(a.get());
        ref.Attach(b);
        EXPECT_EQ(a->WeakRefs->Count(), 0);
        ref.Attach(b); // the same target: registered once
        EXPECT_EQ(b->WeakRefs->Count(), 1);
        EXPECT_THROW(ref.Attach(nullptr), Exception);
        EXPECT_EQ(ref.Get(), b); // unchanged by the failure
    }
    FreeObject(b);
    a.reset(); // would call into the freed reference if it had stayed registered (ASan)
}

TEST(WeakRefs, ListPackKeepsOrder) {
    TOwned<TNode> first(TBaseObject::New<TNode>(nullptr));
    TNode* middle = TBaseObject::New<TNode>(nullptr);
    TOwned<TNode> last(TBaseObject::New<TNode>(nullptr));
    TListOfWeakRefs list;
    list.AddWeakRef(first.get());
    TListOfWeakRefs::AddWeakRef(list, middle);
    list.AddWeakRef(last.get());
    FreeObject(middle);
    // Pack drops the entry whose target died, so the last one moves from index 2 to index 1.
    list.Pack();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetRef(0)->Get(), first.get());
    EXPECT_EQ(list.GetRef(1)->Get(), last.get());
}

// A target whose state is torn down by its destructor: a reader that uses a target after its
// destruction began would see the poisoned value (or ASan would report the freed memory).
class TGuarded : public TNode {
public:
    std::atomic<int> state{42};
    void Destroy() override {
        // The poison is set before the base class begins its teardown, so a reader let in at any
        // later point would see -1 instead of 42.
        state = -1;
        TNode::Destroy();
    }
};

TEST(WeakRefs, ReaderThreadSeesTheTargetWholeOrNil) {
    // The outcome depends on thread timing, so the race is run 20 times.
    for (int round = 0; round < 20; ++round) {
        TGuarded* target = TBaseObject::New<TGuarded>(nullptr);
        TThreadSafeWeakRef ref(target);
        std::atomic<bool> started{false};
        std::atomic<int> bad{0};
        std::atomic<long> hits{0};
        std::thread reader([&] {
            started = true;
            for (;;) {
                TObject* t = ref.Lock();
                if (!t) {
                    // Lock has to be paired with Unlock even when it returned null.
                    ref.Unlock();
                    break;
                }
                if (static_cast<TGuarded*>(t)->state.load() != 42) ++bad;
                ++hits;
                ref.Unlock();
            }
        });
        while (!started)
            std::this_thread::yield();
        // Waiting for ten reads makes sure that the target is freed while the reader is busy in
        // its loop, not before it has begun.
        while (hits.load() < 10)
            std::this_thread::yield();
        FreeObject(target);
        // The reader leaves its loop only when Lock returns null, so join would hang if the
        // reference never became empty.
        reader.join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_TRUE(ref.Expired());
    }
}

} // namespace
