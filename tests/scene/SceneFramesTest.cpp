// Cache validity by branch stamps and the placement blocks of scene objects.
#include "SceneTestSupport.h"

#include "scene/SceneFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace foundation;
using namespace scene;
using namespace scenetest;

namespace {

constexpr std::uint16_t absBit = 1u << cvAbsolute;

struct FramesFixture : ::testing::Test {
    TCountingJournal journal;
    ScopedJournal scoped{&journal};
    TOwned<TBoxObject> root;
    // root - a - b - c, root - d - e
    TBoxObject *a, *b, *c, *d, *e;
    FramesFixture() {
        RegisterTestClasses();
        root.reset(TBaseObject::CreateWithID<TBoxObject>(nullptr, 5000));
        root->HasBox = false;
        a = AddChildNamed(root.get(), "a");
        b = AddChildNamed(a, "b");
        c = AddChildNamed(b, "c");
        d = AddChildNamed(root.get(), "d");
        e = AddChildNamed(d, "e");
        int i = 0;
        for (TBoxObject* o : {a, b, c, d, e})
            o->Position->SetPoint({1.0 + i++, 0, 0});
    }
    void FillAll() {
        for (TBaseSceneObject* o : std::vector<TBaseSceneObject*>{root.get(), a, b, c, d, e}) {
            o->AbsoluteMatrix();
            o->InverseAbsoluteMatrix();
            o->LightPositionValid = 1;
        }
    }
};

} // namespace

TEST_F(FramesFixture, AResetReachesTheWholeBranchAndNothingBeside) {
    FillAll();
    a->Position->SetPoint({7, 0, 0});
    // Own caches and the whole branch below are stale, down to the grandchild.
    for (TBaseSceneObject* o : std::vector<TBaseSceneObject*>{a, b, c}) {
        EXPECT_EQ(o->CacheValid, 0) << o->Name;
        EXPECT_FALSE(o->LightPositionValid) << o->Name;
    }
    // The root and the other branch keep theirs.
    for (TBaseSceneObject* o : std::vector<TBaseSceneObject*>{root.get(), d, e}) {
        EXPECT_NE(o->CacheValid & absBit, 0) << o->Name;
        EXPECT_TRUE(o->LightPositionValid) << o->Name;
    }
    EXPECT_DOUBLE_EQ(c->AbsoluteMatrix()[3].x, 7 + 2 + 3);
    EXPECT_DOUBLE_EQ(e->AbsoluteMatrix()[3].x, 4 + 5);
    // Filled again, the branch stays valid until the next reset.
    EXPECT_NE(c->CacheValid & absBit, 0);
    EXPECT_NE(b->CacheValid & absBit, 0);
}

TEST_F(FramesFixture, ChildResetsKeepTheObjectsOwnCaches) {
    FillAll();
    b->ResetChildCaches();
    EXPECT_NE(b->CacheValid & absBit, 0);
    EXPECT_TRUE(b->LightPositionValid);
    EXPECT_EQ(c->CacheValid, 0);
    EXPECT_FALSE(c->LightPositionValid);

    FillAll();
    // Light only: the matrices stay valid.
    b->InvalidateChildLightPositions();
    EXPECT_TRUE(b->LightPositionValid);
    EXPECT_FALSE(c->LightPositionValid);
    EXPECT_NE(c->CacheValid & absBit, 0);

    FillAll();
    TBaseSceneObject::InvalidateLightPosition(a);
    EXPECT_FALSE(a->LightPositionValid);
    EXPECT_FALSE(c->LightPositionValid);
    EXPECT_TRUE(root->LightPositionValid);
    EXPECT_TRUE(e->LightPositionValid);
    EXPECT_NE(a->CacheValid & absBit, 0);

    // The child list's resets reach the owner's children the same way.
    FillAll();
    d->ChildList->ResetItemCaches();
    EXPECT_NE(d->CacheValid & absBit, 0);
    EXPECT_EQ(e->CacheValid, 0);
    FillAll();
    d->ChildList->InvalidateItemLightPositions();
    EXPECT_FALSE(e->LightPositionValid);
    EXPECT_NE(e->CacheValid & absBit, 0);
}

TEST_F(FramesFixture, AMovedBranchFollowsItsNewParentOnly) {
    FillAll();
    ASSERT_TRUE(b->ReparentTo(d));
    EXPECT_DOUBLE_EQ(c->AbsoluteMatrix()[3].x, 4 + 2 + 3);
    FillAll();
    a->Position->SetPoint({20, 0, 0});
    EXPECT_NE(c->CacheValid & absBit, 0);
    d->Position->SetPoint({30, 0, 0});
    EXPECT_EQ(c->CacheValid, 0);
    EXPECT_DOUBLE_EQ(c->AbsoluteMatrix()[3].x, 30 + 2 + 3);
    // Undone, the branch is back under its old parent and follows it again.
    ASSERT_TRUE(b->ReparentTo(a));
    EXPECT_DOUBLE_EQ(c->AbsoluteMatrix()[3].x, 20 + 2 + 3);
    d->Position->SetPoint({40, 0, 0});
    EXPECT_NE(c->CacheValid & absBit, 0);
    a->Position->SetPoint({50, 0, 0});
    EXPECT_DOUBLE_EQ(c->AbsoluteMatrix()[3].x, 50 + 2 + 3);
}

TEST_F(FramesFixture, SetBitsHoldOnlyUntilTheNextResetAbove) {
    // A bit set by hand after a reset above counts; one set before it does not.
    c->CacheValid = 0;
    c->CacheValid |= static_cast<std::uint16_t>(1u << 9);
    EXPECT_EQ(c->CacheValid, 1u << 9);
    root->ResetCaches();
    EXPECT_EQ(c->CacheValid, 0);
    c->CacheValid |= static_cast<std::uint16_t>(1u << 10);
    EXPECT_EQ(c->CacheValid, 1u << 10);
    c->CacheValid &= static_cast<std::uint16_t>(~(1u << 10));
    EXPECT_EQ(c->CacheValid, 0);
}

TEST_F(FramesFixture, AFreedObjectsBlockComesBackClean) {
    TBoxObject* x = AddChildNamed(e, "x");
    x->Position->SetPoint({9, 9, 9});
    x->AbsoluteMatrix();
    x->LightPositionValid = 1;
    TSceneFrame* block = x->FrameBlock;
    FreeAndNil(x);
    TBoxObject* y = AddChildNamed(e, "y");
    // The block of the freed object is the next one handed out.
    EXPECT_EQ(y->FrameBlock, block);
    EXPECT_EQ(y->FrameBlock->Owner, y);
    EXPECT_TRUE(Mat4dEquals(y->Local, IdentityMat4d));
    EXPECT_EQ(y->CacheValid, 0);
    EXPECT_FALSE(y->LightPositionValid);
    EXPECT_DOUBLE_EQ(y->AbsoluteMatrix()[3].x, 4 + 5);
}

TEST(SceneObjectPool, BlocksLieInOrderAndAreReusedBySizeClass) {
    // Fresh blocks of one size class follow each other; a returned block is the next one given.
    // Blocks that earlier tests gave back come first, in the order they were returned: take them
    // out of the way before looking at fresh ones.
    std::vector<void*> earlier;
    for (int i = 0; i < 4096; ++i)
        earlier.push_back(TakePooledObjectMemory(600));
    std::vector<void*> taken;
    for (int i = 0; i < 8; ++i)
        taken.push_back(TakePooledObjectMemory(600));
    std::set<void*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
    for (void* p : taken)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    int adjacent = 0;
    for (std::size_t i = 1; i < taken.size(); ++i)
        if (static_cast<char*>(taken[i]) - static_cast<char*>(taken[i - 1]) == 608) ++adjacent;
    EXPECT_GE(adjacent, 6); // at most one chunk boundary in between
    // Writing the whole block touches nothing of its neighbours.
    for (std::size_t i = 0; i < taken.size(); ++i)
        std::memset(taken[i], static_cast<int>(i), 600);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(taken[i])[599], i);
    GivePooledObjectMemory(taken[3], 600);
    EXPECT_EQ(TakePooledObjectMemory(596), taken[3]); // same class of 608 bytes
    void* other = TakePooledObjectMemory(610);        // the next class up
    EXPECT_EQ(distinct.count(other), 0u);
    // Beyond the largest class the heap serves.
    void* big = TakePooledObjectMemory(100000);
    std::memset(big, 1, 100000);
    GivePooledObjectMemory(big, 100000);
    GivePooledObjectMemory(other, 610);
    for (void* p : taken)
        GivePooledObjectMemory(p, 600);
    for (void* p : earlier)
        GivePooledObjectMemory(p, 600);
}

TEST(SceneObjectPool, ALargePoolStillHandsOutWholeSeparateBlocks) {
    // Past a few megabytes the pool grows by huge pages; the blocks stay whole and apart.
    constexpr std::size_t size = 1000, count = 12000;
    std::vector<unsigned char*> taken;
    for (std::size_t i = 0; i < count; ++i) {
        auto* p = static_cast<unsigned char*>(TakePooledObjectMemory(size));
        std::memset(p, static_cast<int>(i & 0xFF), size);
        taken.push_back(p);
    }
    std::set<unsigned char*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), count);
    std::size_t intact = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (taken[i][0] == (i & 0xFF) && taken[i][size - 1] == (i & 0xFF)) ++intact;
    EXPECT_EQ(intact, count);
    for (unsigned char* p : taken)
        GivePooledObjectMemory(p, size);
}
