// Vector and number lists: growth, searches, the hull steps, the box triangles, the extended images,
// and persistence round trips including damaged records.
#include "foundation/VectorLists.h"

#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"

#include "TempFolder.h"
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace foundation;

namespace {

// Gives a list without an owner, held by a TOwned that frees it at the end of the scope. Tests
// that need a tracked list, or one with an ID drawn from an owner, create it with a root object
// instead of calling this.
template <class T>
TOwned<T> NewList() {
    return TOwned<T>(TBaseObject::New<T>(nullptr));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Growth and storage

TEST(VectorLists, GrowthBySixteenAndExactAppends) {
    // A new list holds no storage. The first Add brings 16 slots, which last for 16 items, and the
    // 17th brings 16 more. The pair then makes 19 items, which still fit into 32.
    auto list = NewList<TIntegerList>();
    EXPECT_EQ(list->Capacity, 0);
    EXPECT_EQ(list->Options, loZeroFill);
    for (int i = 0; i < 16; ++i)
        list->Add(i);
    EXPECT_EQ(list->Capacity, 16);
    list->Add(16); // the 17th
    EXPECT_EQ(list->Capacity, 32);
    list->AddPair(1, 2);
    EXPECT_EQ(list->Capacity, 32);

    auto zeros = NewList<TDoubleList>();
    zeros->Add(5);
    // SetCount asks for exactly the new count: from 16 slots it goes to 100, not to the next
    // multiple of 16.
    zeros->SetCount(100);
    EXPECT_EQ(zeros->Capacity, 100);
    EXPECT_EQ(zeros->Count, 100);
    EXPECT_EQ(zeros->GetValue(0), 5.0);
    for (int i = 1; i < 100; ++i)
        ASSERT_EQ(zeros->GetValue(i), 0.0);
    // Shrinking keeps the storage, growing again zero-fills.
    zeros->List()[50] = 7;
    // The capacity stays at 100, so slot 50 still physically holds the 7 while the count is 10.
    // SetCount must therefore clear the reopened items 10 to 59 even though it allocates nothing.
    zeros->SetCount(10);
    zeros->SetCount(60);
    EXPECT_EQ(zeros->GetValue(50), 0.0);

    // Appending operations raise the capacity to exactly what they need.
    auto series = NewList<TIntegerList>();
    // Start, step and count: 10, 7, 4, 1, -2.
    series->AddSeries(10, -3, 5);
    EXPECT_EQ(series->Capacity, 5);
    EXPECT_EQ(series->GetItem(4), -2);
    // A count of zero or below adds nothing and leaves the five items as they are.
    series->AddSeries(0, 1, 0);
    series->AddSeries(0, 1, -4);
    EXPECT_EQ(series->Count, 5);
    // The source has 19 items by now, so the capacity becomes 24, not the next step of 16.
    series->AppendList(list.get());
    EXPECT_EQ(series->Capacity, 5 + list->Count);
    // A null source is ignored.
    series->AppendList(nullptr);
    EXPECT_EQ(series->Count, 5 + list->Count);
    series->AppendZeroed(3);
    EXPECT_EQ(series->Capacity, series->Count);
    EXPECT_EQ(series->GetItem(series->Count - 1), 0);

    auto vectors = NewList<TAffineVectorList>();
    // Copies are a bulk append and get 5 slots, while the triangle goes through the normal growth
    // step, 5 + 16 = 21, and fills three of the new slots.
    vectors->AddCopies(TVec3s{1, 2, 3}, 5);
    EXPECT_EQ(vectors->Capacity, 5);
    vectors->AddTriangle(TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{0, 1, 0});
    EXPECT_EQ(vectors->Capacity, 21);
    EXPECT_EQ(vectors->Count, 8);
    EXPECT_EQ(vectors->ByteSize(), 8u * 12u);

    list->Clear();
    EXPECT_EQ(list->Count, 0);
    EXPECT_EQ(list->Capacity, 0);
    EXPECT_EQ(list->Data, nullptr);
    // The static form accepts a null list. The call has no result to compare, so returning
    // normally is the whole check.
    TCustomList::Clear(nullptr);
}

// Pins the index arithmetic of the editing calls. Range arguments are a start and a count, and a
// range that does not fit entirely is refused as a whole instead of being cut to the end.
TEST(VectorLists, DeleteInsertExchangeAndMoveRange) {
    auto list = NewList<TIntegerList>();
    list->AddSeries(0, 1, 10);
    // From 0..9 this leaves 1..9. After the range is removed and 100 is put in front, the list
    // reads 100 1 2 6 7 8 9, and the exchange of both ends gives the expected order.
    list->Delete(0);
    list->DeleteRange(2, 3); // 1 2 [3 4 5] 6 7 8 9
    list->DeleteRange(0, 0);
    list->Insert(0, 100);
    list->Exchange(0, 6);
    const std::vector<int> expected{9, 1, 2, 6, 7, 8, 100};
    ASSERT_EQ(list->Count, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list->GetItem(i), expected[static_cast<std::size_t>(i)]);

    auto dest = NewList<TIntegerList>();
    dest->Add(-1);
    // Start 5 with count 3 would end at 8 while the list has 7 items. The two items that do exist
    // there are not moved either.
    list->MoveRangeTo(dest.get(), 5, 3); // beyond the end: nothing
    list->MoveRangeTo(dest.get(), -1, 2);
    list->MoveRangeTo(dest.get(), 2, 0);
    EXPECT_EQ(list->Count, 7);
    EXPECT_EQ(dest->Count, 1);
    // Moves 1, 2 and 6 behind the -1 already in dest. The source closes the gap and becomes 9 7 8
    // 100, so index 1 now holds 7.
    list->MoveRangeTo(dest.get(), 1, 3);
    ASSERT_EQ(dest->Count, 4);
    EXPECT_EQ(dest->GetItem(1), 1);
    EXPECT_EQ(dest->GetItem(3), 6);
    EXPECT_EQ(list->Count, 4);
    EXPECT_EQ(list->GetItem(1), 7);

    auto vectors = NewList<TAffineVectorList>();
    for (int i = 0; i < 5; ++i)
        vectors->AddPoint3i(i, i, i);
    vectors->Exchange(0, 4); // 12-byte items go through the swap buffer
    EXPECT_EQ(vectors->GetItem(0).x, 4.0f);
    EXPECT_EQ(vectors->GetItem(4).y, 0.0f);
    auto moved = NewList<TAffineVectorList>();
    // This range ends exactly at the count, 3 + 2 = 5, and is the last one that is still accepted.
    vectors->MoveRangeTo(moved.get(), 3, 2);
    EXPECT_EQ(moved->Count, 2);
    EXPECT_EQ(vectors->Count, 3);

    auto d4 = NewList<TDVectorList>();
    d4->Add(TVec4d{1, 1, 1, 1});
    d4->Add(TVec4d{3, 3, 3, 3});
    // The item formerly at index 1 moves up to 2, so the order stays 1, 2, 3.
    d4->Insert(1, TVec4d{2, 2, 2, 2});
    EXPECT_EQ(d4->GetItem(1).w, 2.0);
    EXPECT_EQ(d4->GetItem(2).x, 3.0);
}

TEST(VectorLists, IntegerSearches) {
    auto list = NewList<TIntegerList>();
    // Starts as true so that the check below proves the search writes the flag even for an empty
    // list.
    bool found = true;
    EXPECT_EQ(list->BisectionSearch(5, true, found), -1);
    EXPECT_FALSE(found);
    list->Add(1);
    list->Add(3);
    list->Add(7);
    struct TCase {
        int v;
        bool insertMode;
        int index;
        bool found;
    };
    // For a missing value, insert mode gives the index of the last item below it: 5 lies after the
    // 3 at index 1, 0 is before everything and gives -1, and 9 gives the last index, 2. Without
    // insert mode a missing value gives -1. A value that is present gives its own index in both
    // modes.
    const TCase cases[] = {
        {5, false, -1, false}, {5, true, 1, false}, {0, true, -1, false}, {9, true, 2, false},
        {3, false, 1, true},   {1, true, 0, true},  {7, false, 2, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(list->BisectionSearch(c.v, c.insertMode, found), c.index) << c.v << " " << c.insertMode;
        EXPECT_EQ(found, c.found) << c.v;
    }
    // AddSorted inserts one place after the index that the insert-mode search reports: 5 is
    // reported at 1 and goes to 2. With the second argument true, a value already present is
    // refused with -1.
    EXPECT_EQ(list->AddSorted(5, true), 2);
    EXPECT_EQ(list->AddSorted(3, true), -1);
    EXPECT_EQ(list->AddSorted(3, false), 2); // after the equal item
    // The search reports -1 for a value below all items, and one place after that is index 0.
    EXPECT_EQ(list->AddSorted(-4, false), 0);
    const std::vector<int> expected{-4, 1, 3, 3, 5, 7};
    ASSERT_EQ(list->Count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list->GetItem(i), expected[static_cast<std::size_t>(i)]);
    // The list becomes -4 1 3 3 7. Removing the absent 42 changes nothing.
    list->RemoveSorted(5);
    list->RemoveSorted(42);
    EXPECT_EQ(list->Count, 5);
    // Of the two equal items, IndexOf reports the first.
    EXPECT_EQ(list->IndexOf(3), 2);
    EXPECT_EQ(list->IndexOf(42), -1);
    EXPECT_EQ(list->IndexOfSorted(7), 4);
}

// The unique-adding calls return the index of the item that stands for the value, whether it was
// found or newly added, so a caller can use the result without asking which happened.
TEST(VectorLists, DoubleSearchesAndMerge) {
    auto list = NewList<TDoubleList>();
    list->Add(0.5);
    list->Add(1.0);
    list->Add(0.5);
    EXPECT_EQ(list->AddUnique(0.5), 2); // the last equal value
    EXPECT_EQ(list->IndexOfNear(1.05, 0.1), 1);
    EXPECT_EQ(list->IndexOfNear(1.1, 0.1), -1); // strictly below the tolerance
    // 1.01 lies within 0.1 of the 1.0 at index 1, so that index comes back and nothing is stored.
    // The 2.0 added next landing at index 3 confirms it.
    EXPECT_EQ(list->AddUniqueNear(1.01, 0.1), 1);
    EXPECT_EQ(list->AddUnique(2.0), 3);
    // 0.5 1.0 0.5 2.0 becomes 0.5 1.0 2.0, so the 2.0 moves down to index 2.
    list->Remove(0.5); // the last one
    ASSERT_EQ(list->Count, 3);
    EXPECT_EQ(list->GetValue(2), 2.0);

    // A raw pointer, because MergeUnique with true takes over the freeing. A TOwned here would
    // free the list a second time.
    auto other = TBaseObject::New<TDoubleList>(nullptr);
    other->Add(2.0);
    other->Add(3.0);
    other->Add(3.0);
    // 2.0 is already present. The first 3.0 is added and the second one then finds it, so repeats
    // inside the source are dropped as well and the count becomes 4.
    list->MergeUnique(other, true); // frees other
    ASSERT_EQ(list->Count, 4);
    EXPECT_EQ(list->GetValue(3), 3.0);
    auto empty = TBaseObject::New<TDoubleList>(nullptr);
    list->MergeUnique(empty, true); // an empty source is freed too (LeakSanitizer checks)

    auto singles = NewList<TSingleList>();
    singles->AddPair(1.5f, 2.5f);
    EXPECT_EQ(singles->GetValue(1), 2.5f);
}

// Both sorts are compared with std::sort over the same values. The fixed seed makes a failure
// repeatable, and the sizes 0 to 3 cover inputs where there is little or nothing to partition.
TEST(VectorLists, SortsAscending) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    for (int n : {0, 1, 2, 3, 17, 1000}) {
        auto d = NewList<TDoubleList>();
        auto e = NewList<TExtendedList>();
        std::vector<double> ref;
        for (int i = 0; i < n; ++i) {
            // Many repeats, so the partitioning meets equal items.
            const double v = i % 3 == 0 ? std::round(dist(rng) / 100) : dist(rng);
            // Both lists and the reference get the same double. Widening it to long double is
            // exact, so equality can be asserted without a tolerance.
            d->Add(v);
            e->Add(v);
            ref.push_back(v);
        }
        std::sort(ref.begin(), ref.end());
        d->Sort();
        e->Sort();
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(d->GetValue(i), ref[static_cast<std::size_t>(i)]) << n;
            ASSERT_EQ(e->GetValue(i), static_cast<long double>(ref[static_cast<std::size_t>(i)])) << n;
        }
    }
    // Already sorted and reversed input.
    auto d = NewList<TDoubleList>();
    // Fills the list with 5000 down to 1, so after the sort index i must hold i + 1.
    for (int i = 5000; i > 0; --i)
        d->Add(i);
    d->Sort();
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(d->GetValue(i), i + 1);
}

// ---------------------------------------------------------------------------------------------
// Vector operations

TEST(VectorLists, VectorOperations) {
    auto s = NewList<TAffineVectorList>();
    // The adding calls return the index of the new item, and the two-coordinate forms set z to 0.
    // The points are (1, 2, 3), (-1, 5, 0.5), (4, -4, 0), (0, 0, 0) and (0, 0, -2), from which the
    // extents and sums below follow: z adds up to 3 + 0.5 - 2 = 1.5.
    EXPECT_EQ(s->Add(TVec3s{1, 2, 3}), 0);
    EXPECT_EQ(s->AddVec3d(TVec3d{-1, 5, 0.5}), 1);
    EXPECT_EQ(s->AddPoint2s(4, -4), 2);
    EXPECT_EQ(s->AddVec2s(TVec2s{0, 0}), 3);
    EXPECT_EQ(s->AddPoint3d(0, 0, -2), 4);
    TVec3s mins, maxs;
    s->GetExtentsS(mins, maxs);
    EXPECT_EQ(mins.x, -1.0f);
    EXPECT_EQ(maxs.y, 5.0f);
    EXPECT_EQ(mins.z, -2.0f);
    TVec3d mind, maxd;
    s->GetExtentsD(mind, maxd);
    EXPECT_EQ(mind.y, -4.0);
    EXPECT_EQ(maxd.z, 3.0);
    const TVec3s sum = s->Sum();
    EXPECT_EQ(sum.x, 4.0f);
    EXPECT_EQ(sum.z, 1.5f);

    // The steps build on each other. The two translations cancel out, the x of item 2 goes from 4
    // to 8 and back to 4, and every z gains 10, which makes 13 for item 0 and 8 for item 4.
    s->TranslateByD(TVec3d{1, 1, 1});
    EXPECT_EQ(s->GetItem(0).x, 2.0f);
    s->TranslateBy(TVec3s{-1, -1, -1});
    EXPECT_EQ(s->GetItem(0).x, 1.0f);
    s->ScaleComponents(TVec3s{2, 1, 1});
    EXPECT_EQ(s->GetItem(2).x, 8.0f);
    s->ScaleAndOffset(TVec3d{0.5, 1, 1}, TVec3d{0, 0, 10});
    EXPECT_EQ(s->GetItem(2).x, 4.0f);
    EXPECT_EQ(s->GetItem(0).z, 13.0f);
    // Swaps one item. Item 4 is (0, 0, 8) by now and gets y = 8, while item 3 is (0, 0, 10) and
    // must keep y = 0.
    s->SwapYZ(4);
    EXPECT_EQ(s->GetItem(4).y, 8.0f);
    EXPECT_EQ(s->GetItem(3).y, 0.0f);
    // An index past the end is ignored.
    s->SwapYZ(99);

    // The double lists work on their own items.
    auto d = NewList<TDAffineVectorList>();
    // 1e-9 is lost when added to 1 in single precision, so the exact check after the translation
    // fails if the items pass through float on the way.
    d->Add(TVec3d{1e-9, 2, 3});
    d->AddPoint2d(-5, 7);
    d->GetExtentsD(mind, maxd);
    EXPECT_EQ(mind.x, -5.0);
    EXPECT_EQ(maxd.x, 1e-9);
    EXPECT_EQ(mind.z, 0.0);
    d->GetExtentsS(mins, maxs);
    EXPECT_EQ(maxs.y, 7.0f);
    d->TranslateByD(TVec3d{1, 0, 0});
    EXPECT_EQ(d->GetItem(0).x, 1.0 + 1e-9);
    d->TranslateBy(TVec3s{0, 1, 0});
    EXPECT_EQ(d->GetItem(1).y, 8.0);
    auto d2 = NewList<TDAffineVectorList>();
    d2->Add(TVec3d{0, 0, 0});
    d2->Add(TVec3d{0, 0, 0});
    // The result is the largest sum of absolute differences over the item pairs. Against zeros,
    // item 0 = (1, 3, 3) gives about 7 and item 1 = (-4, 8, 0) gives 12.
    EXPECT_DOUBLE_EQ(d->MaxManhattanDistance(d2.get()), 4 + 8);
    // Adding and then subtracting the same items brings d2 back to zero, so the scaled addition
    // alone decides the result: 2 * 8 = 16.
    d2->AddItemsOf(d.get());
    d2->SubtractItemsOf(d.get());
    d2->AddScaledItemsOf(d.get(), 2);
    EXPECT_EQ(d2->GetItem(1).y, 16.0);
    auto d4 = NewList<TDVectorList>();
    // The length over x, y and z is 5, so x becomes 3 / 5. Had w = 9 been counted, the result
    // would be smaller.
    d4->Add(TVec4d{3, 0, 4, 9});
    d4->NormalizeAll();
    EXPECT_DOUBLE_EQ(d4->GetItem(0).x, 0.6);
    EXPECT_EQ(d4->GetItem(0).w, 9.0); // only x, y, z are vector components

    // Zero vectors: the base keeps them, the single list's array form has no zero test.
    auto n = NewList<TAffineVectorList>();
    n->Add(TVec3s{0, 3, 4});
    n->NormalizeAll();
    EXPECT_FLOAT_EQ(n->GetItem(0).y, 0.6f);

    // Lerp needs two single lists.
    auto a = NewList<TAffineVectorList>();
    auto b = NewList<TAffineVectorList>();
    a->Add(TVec3s{0, 0, 0});
    a->Add(TVec3s{2, 2, 2});
    b->Add(TVec3s{10, 0, 0});
    b->Add(TVec3s{4, 4, 4});
    auto l = NewList<TAffineVectorList>();
    l->Lerp(a.get(), b.get(), 0.5f);
    ASSERT_EQ(l->Count, 2);
    EXPECT_EQ(l->GetItem(0).x, 5.0f);
    EXPECT_EQ(l->GetItem(1).z, 3.0f);
    // The second source is a double list. The call leaves the two items of the earlier result in
    // place instead of clearing them.
    l->Lerp(a.get(), d.get(), 0.5f); // not two single lists: nothing
    EXPECT_EQ(l->Count, 2);
    auto dl = NewList<TDAffineVectorList>();
    dl->Lerp(a.get(), b.get(), 0.5f); // the base has no Lerp
    EXPECT_EQ(dl->Count, 0);
}

TEST(VectorLists, TransformsAndAppends) {
    // Points are row vectors here: x becomes 2x + 10, so the source's 1 and -1 turn into 12 and 8.
    TMat4d m = IdentityMat4d;
    m[3][0] = 10; // translation in the fourth row
    m[0][0] = 2;

    auto src = NewList<TAffineVectorList>();
    src->Add(TVec3s{1, 1, 1});
    src->Add(TVec3s{-1, 0, 2});

    auto dst = NewList<TAffineVectorList>();
    dst->AppendTransformed(src.get(), m);
    ASSERT_EQ(dst->Count, 2);
    EXPECT_EQ(dst->GetItem(0).x, 12.0f);
    EXPECT_EQ(dst->GetItem(1).x, 8.0f);
    EXPECT_EQ(dst->Capacity, 2);
    const TMat3d m3{{TVec3d{2, 0, 0}, TVec3d{0, 1, 0}, TVec3d{0, 0, 1}}};
    // Directions take a 3x3 matrix, which has no place for a translation: x = 1 becomes 2, not 12.
    dst->AppendTransformedDirections(src.get(), m3);
    EXPECT_EQ(dst->GetItem(2).x, 2.0f); // no translation
    dst->AppendRange(src.get(), 1, 1);
    EXPECT_EQ(dst->GetItem(4).z, 2.0f);
    // The list is both source and target, so the range has to survive the growth of its own
    // storage. Items 0 and 1 reappear at 5 and 6.
    dst->AppendRange(dst.get(), 0, 2); // from itself
    EXPECT_EQ(dst->GetItem(5).x, 12.0f);
    EXPECT_EQ(dst->GetItem(6).x, 8.0f);
    dst->AppendList(src.get());
    EXPECT_EQ(dst->Count, 9);

    TVec3d mn, mx;
    src->GetTransformedExtents(&m, mn, mx);
    EXPECT_EQ(mn.x, 8.0);
    EXPECT_EQ(mx.x, 12.0);
    // Without a matrix the extents are those of the stored points.
    src->GetTransformedExtents(nullptr, mn, mx);
    EXPECT_EQ(mn.x, -1.0);
    auto empty = NewList<TAffineVectorList>();
    // An empty list gives an inverted box, minimum +infinity and maximum -infinity. Merging it
    // with real extents by min and max leaves those unchanged.
    empty->GetTransformedExtents(&m, mn, mx);
    EXPECT_EQ(mn.x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(mx.y, -std::numeric_limits<double>::infinity());

    // An absent or empty source is ignored and not freed; a used source is freed when asked.
    auto* freed = TBaseObject::New<TAffineVectorList>(nullptr);
    // Held by a raw pointer, since the append below frees it. Its single item raises the count
    // from 9 to 10.
    freed->Add(TVec3s{1, 2, 3});
    dst->AppendList(freed, true);
    EXPECT_EQ(dst->Count, 10);
    dst->AppendList(empty.get(), true); // not freed: the unique pointer frees it
    dst->AppendTransformed(nullptr, m, true);

    // The two calls add up on the same items: the direction form makes x = 1 into 2, then the
    // point form makes it 2 * 2 + 10 = 14.
    src->TransformDirections(m);
    EXPECT_EQ(src->GetItem(0).x, 2.0f);
    src->TransformPoints(m);
    EXPECT_EQ(src->GetItem(0).x, 14.0f);
}

TEST(VectorLists, TransformPointsReportsToTheJournal) {
    testobjects::TRecordingJournal journal;
    // The journal is declared before the scope object that installs it, and the root before its
    // list. Destruction runs in reverse, so the list goes before its owner and the journal goes
    // last.
    ScopedJournal scoped(&journal);
    TOwned<testobjects::TNode> root(TBaseObject::CreateWithID<testobjects::TNode>(nullptr, 1));
    TOwned<TAffineVectorList> list(TBaseObject::New<TAffineVectorList>(root.get()));
    ASSERT_TRUE(list->Tracked);
    // Clears the flags left from creation so that the cfChanged seen later must come from
    // TransformPoints. The recorded calls are emptied for the same reason.
    list->MaskFlags(0);
    list->Add(TVec3s{1, 0, 0});
    journal.calls.clear();
    // The identity matrix changes no coordinate, yet the report is expected: it follows from the
    // call, not from a comparison of values.
    list->TransformPoints(IdentityMat4d);
    EXPECT_TRUE(list->Flags & cfChanged);
    ASSERT_EQ(journal.calls.size(), 1u);
    EXPECT_EQ(journal.calls[0], "Changed TAffineVectorList:" + std::to_string(list->ID));
    // Directions are transformed without a report.
    list->MaskFlags(0);
    journal.calls.clear();
    list->TransformDirections(IdentityMat4d);
    EXPECT_TRUE(journal.calls.empty());

    // The never-tracked list draws no ID and reports nothing.
    TOwned<TVariableDAffineVectorList> variable(TBaseObject::New<TVariableDAffineVectorList>(root.get()));
    // Having an owner is not enough to be tracked. The plain list above has the same root and is
    // tracked, this class is not.
    EXPECT_FALSE(variable->Tracked);
    EXPECT_EQ(variable->ID, 0u);
    journal.calls.clear();
    variable->Assign(list.get());
    EXPECT_TRUE(journal.calls.empty());
}

TEST(VectorLists, AssignCopiesItemsOfTheSameClass) {
    auto a = NewList<TAffineVectorList>();
    // GrowthDelta travels with the assignment, but it does not shape the new storage: the capacity
    // becomes 2, the number of items, and not 5.
    a->GrowthDelta = 5;
    a->AddPoint3s(1, 2, 3);
    a->AddPoint3s(4, 5, 6);
    auto b = NewList<TAffineVectorList>();
    b->Assign(a.get());
    EXPECT_EQ(b->Count, 2);
    EXPECT_EQ(b->Capacity, 2);
    EXPECT_EQ(b->GrowthDelta, 5);
    EXPECT_EQ(b->GetItem(1).z, 6.0f);
    EXPECT_TRUE(b->Flags & cfChanged);
    // Assigning null empties the list.
    b->Assign(nullptr);
    EXPECT_EQ(b->Count, 0);
    // Another class: the count follows, the items are zero rather than left over.
    auto i = NewList<TIntegerList>();
    // The integer 3 read as the bits of a float is a tiny value but not zero, so the comparison
    // with 0.0f shows that no bytes were taken over.
    i->AddSeries(1, 1, 3);
    auto s = NewList<TSingleList>();
    s->Assign(i.get());
    ASSERT_EQ(s->Count, 3);
    EXPECT_EQ(s->GetValue(2), 0.0f);
}

namespace {
// A buffer class of the kind the render layer derives from the vector lists.
class TVertexBuffer : public TAffineVectorList {};
} // namespace

TEST(VectorLists, AssignCopiesItemsIntoDerivedClasses) {
    // The typed class decides: a list derived from it takes the items of a plain one of its kind.
    auto d = NewList<TDAffineVectorList>();
    d->Add(TVec3d{1, 2, 3});
    d->Add(TVec3d{4, 5, 6});
    auto variable = NewList<TVariableDAffineVectorList>();
    // Works in both directions: the derived class takes from its base here, and the base takes
    // from the derived class below.
    variable->Assign(d.get());
    ASSERT_EQ(variable->Count, 2);
    EXPECT_EQ(variable->GetItem(1).y, 5.0);
    d->Assign(variable.get());
    EXPECT_EQ(d->GetItem(0).z, 3.0);

    auto a = NewList<TAffineVectorList>();
    a->AddPoint3s(7, 8, 9);
    auto buffer = NewList<TVertexBuffer>();
    buffer->Assign(a.get());
    ASSERT_EQ(buffer->Count, 1);
    EXPECT_EQ(buffer->GetItem(0).x, 7.0f);

    // Different typed classes of the same item size still copy no bytes.
    auto singles = NewList<TSingleList>();
    // Integer and single items are both 4 bytes, so the item size alone must not decide. 1.5f
    // copied as raw bytes would show up as a large integer instead of 0.
    singles->Add(1.5f);
    auto ints = NewList<TIntegerList>();
    ints->Assign(singles.get());
    ASSERT_EQ(ints->Count, 1);
    EXPECT_EQ(ints->GetItem(0), 0);
}

TEST(VectorLists, AddingAnItemOfTheListItself) {
    // A full list grows while it adds one of its own items: the item is read before the storage
    // moves.
    auto a = NewList<TAffineVectorList>();
    for (int i = 0; i < 16; ++i)
        a->AddPoint3i(i, 2 * i, 3 * i);
    ASSERT_EQ(a->Capacity, a->Count);
    // The argument is a reference into the storage that this very call replaces. Reading it after
    // the move would read freed memory.
    a->Add(a->List()[3]);
    EXPECT_EQ(a->GetItem(16).y, 6.0f);
    // Stops one slot short of full, at 31 of 32. The triangle needs three, so the storage has to
    // move during that call while its three arguments still refer to the old block.
    while (a->Count < a->Capacity - 1)
        a->AddPoint3i(0, 0, 0);
    a->AddTriangle(a->List()[1], a->List()[2], a->List()[3]);
    EXPECT_EQ(a->GetItem(a->Count - 3).x, 1.0f);
    EXPECT_EQ(a->GetItem(a->Count - 1).z, 9.0f);
    // Trims the storage to the count, so the copies have to grow it while their source item lies
    // inside it.
    a->SetCapacity(a->Count);
    a->AddCopies(a->List()[2], 3);
    EXPECT_EQ(a->GetItem(a->Count - 1).y, 4.0f);

    auto d = NewList<TDAffineVectorList>();
    d->Add(TVec3d{1, 2, 3});
    // One item in one slot makes the list full, so the next Add must grow it.
    d->SetCapacity(1);
    d->Add(d->List()[0]);
    EXPECT_EQ(d->GetItem(1).z, 3.0);

    auto d4 = NewList<TDVectorList>();
    d4->Add(TVec4d{1, 2, 3, 4});
    d4->SetCapacity(1);
    d4->Insert(0, d4->List()[0]);
    ASSERT_EQ(d4->Count, 2);
    EXPECT_EQ(d4->GetItem(0).w, 4.0);
    EXPECT_EQ(d4->GetItem(1).w, 4.0);
    // Without growth the insertion still stores the item as it was before the others moved up.
    d4->SetItem(1, TVec4d{5, 6, 7, 8});
    // With room for 8 the storage stays put, which leaves the shifting as the hazard. Once the
    // items have moved up, slot 1 holds the former item 0, whose x is 1, and a late read would
    // store that instead of 5.
    d4->EnsureCapacity(8);
    d4->Insert(0, d4->List()[1]);
    ASSERT_EQ(d4->Count, 3);
    EXPECT_EQ(d4->GetItem(0).x, 5.0);
    EXPECT_EQ(d4->GetItem(2).x, 5.0);
}

TEST(VectorLists, AppendingAListToItself) {
    // The list is its own source: its items as they were are appended once, and it is not freed.
    auto a = NewList<TAffineVectorList>();
    a->AddPoint3s(1, 2, 3);
    a->AddPoint3s(4, 5, 6);
    const TMat4d shift = Mat4dMakeTranslation(TVec3d{10, 0, 0});
    // The number of source items has to be fixed before appending, because the count grows during
    // the call. The true asks for the source to be freed, which would destroy the list being
    // filled.
    a->AppendTransformed(a.get(), shift, true);
    ASSERT_EQ(a->Count, 4);
    EXPECT_EQ(a->GetItem(2).x, 11.0f);
    EXPECT_EQ(a->GetItem(3).x, 14.0f);
    const TMat3d mirror = Mat4dToMat3d(Mat4dMakeScale(TVec3d{-1, 1, 1}));
    // Items 0 to 3 are mirrored into 4 to 7. Item 7 comes from item 3, so its x is -14 and its z
    // stays 6.
    a->AppendTransformedDirections(a.get(), mirror, true);
    ASSERT_EQ(a->Count, 8);
    EXPECT_EQ(a->GetItem(7).x, -14.0f);
    EXPECT_EQ(a->GetItem(7).z, 6.0f);

    auto n = NewList<TIntegerList>();
    n->AddSeries(1, 1, 3);
    n->AppendList(n.get());
    ASSERT_EQ(n->Count, 6);
    EXPECT_EQ(n->GetItem(3), 1);
    EXPECT_EQ(n->GetItem(5), 3);
}

// ---------------------------------------------------------------------------------------------
// Hull steps and box triangles

TEST(VectorLists, HullWalkRunsCounterClockwise) {
    // The hull walk works on x and y. IndexOfRightmost picks the start and sets the angle, and
    // NextHullIndex takes the current item and that angle, then gives the next item and updates
    // the angle for the following call. Both return -1 when there is nothing to pick.
    auto list = NewList<TDAffineVectorList>();
    double angle = 0;
    EXPECT_EQ(list->IndexOfRightmost(angle), -1);
    list->AddPoint2d(0, 0);
    EXPECT_EQ(list->NextHullIndex(0, angle), -1); // no other item
    list->AddPoint2d(2, 1);
    list->AddPoint2d(2, 3);
    // Items 1 and 2 share x = 2 and the one with the larger y wins. The starting angle points
    // straight up, so the first turn is measured from there.
    const int start = list->IndexOfRightmost(angle);
    EXPECT_EQ(start, 2);
    EXPECT_DOUBLE_EQ(angle, M_PI / 2);

    // A larger set with inner points, collinear hull points and a repeated rightmost x.
    auto pts = NewList<TDAffineVectorList>();
    const double coords[][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {1, 3}, {2, 0}, {4, 2}, {3, 1}};
    for (const auto& c : coords)
        pts->AddPoint2d(c[0], c[1]);
    int current = pts->IndexOfRightmost(angle);
    EXPECT_EQ(current, 2); // x = 4, the largest y
    std::vector<int> hull{current};
    // The limit of 20 steps for 9 points turns a walk that does not return to its start into a
    // failed comparison instead of an endless loop.
    for (int guard = 0; guard < 20; ++guard) {
        current = pts->NextHullIndex(current, angle);
        if (current == hull.front()) break;
        hull.push_back(current);
    }
    // Ties go to the farther item: the collinear middle points (2, 0) and (4, 2) are passed over.
    const std::vector<int> expected{2, 3, 0, 1};
    EXPECT_EQ(hull, expected);
    // Counter-clockwise: positive signed area.
    double area = 0;
    // The sum of cross products is twice the signed area. For this 4 by 4 square it is 32, and
    // walking the other way round would give -32.
    for (std::size_t k = 0; k < hull.size(); ++k) {
        const TVec3d p = pts->GetItem(hull[k]), q = pts->GetItem(hull[(k + 1) % hull.size()]);
        area += p.x * q.y - q.x * p.y;
    }
    EXPECT_GT(area, 0);

    // The three-point walk of the small list.
    current = start;
    // The angle still holds the state of the larger walk and must be put back to the starting
    // value for this list.
    angle = M_PI / 2;
    std::vector<int> small{current};
    for (int guard = 0; guard < 5; ++guard) {
        current = list->NextHullIndex(current, angle);
        if (current == small.front()) break;
        small.push_back(current);
    }
    EXPECT_EQ(small, (std::vector<int>{2, 0, 1}));
}

TEST(VectorLists, BoxTrianglesFaceOutward) {
    // The list comes back without an owner, so the caller has to free it. 36 points are 6 faces of
    // 2 triangles with 3 corners.
    TOwned<TAffineVectorList> cube(TAffineVectorList::CreateBoxTriangles(TBox3d{{0, 0, 0}, {2, 2, 2}}));
    ASSERT_EQ(cube->Count, 36);
    EXPECT_EQ(cube->Owner, nullptr);
    // Fixes the exact corner order of the first triangle, which lies on the face of largest z. The
    // general checks below would also accept the same triangle starting from another corner.
    const TVec3s first[3] = {{0, 0, 2}, {2, 0, 2}, {2, 2, 2}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cube->GetItem(k).x, first[k].x);
        EXPECT_EQ(cube->GetItem(k).y, first[k].y);
        EXPECT_EQ(cube->GetItem(k).z, first[k].z);
    }

    // Unequal sides that do not start at zero reveal mixed-up axes, which the cube would hide. The
    // coordinates are exact in single precision, so the corner checks can use plain equality.
    const TBox3d box{{-1, 2, 0.5}, {3, 2.5, 4}};
    TOwned<TAffineVectorList> tris(TAffineVectorList::CreateBoxTriangles(box));
    const double c[3] = {1, 2.25, 2.25};
    // One direction per face, in the order in which the faces are built. Two consecutive triangles
    // share an entry, so t / 2 selects it: triangles 4 and 5 both use entry 2, +x.
    const TVec3d normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int t = 0; t < 12; ++t) {
        const TVec3s a = tris->GetItem(3 * t), b = tris->GetItem(3 * t + 1), d = tris->GetItem(3 * t + 2);
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(d.x) - a.x, double(d.y) - a.y, double(d.z) - a.z};
        // Cross product of the two edges from the first corner. It is not normalized, because the
        // checks look at signs alone.
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double centroid[3] = {(a.x + b.x + d.x) / 3.0 - c[0], (a.y + b.y + d.y) / 3.0 - c[1],
                                    (a.z + b.z + d.z) / 3.0 - c[2]};
        // Counter-clockwise seen from outside: the normal points away from the centre, along the
        // face's axis.
        EXPECT_GT(n[0] * centroid[0] + n[1] * centroid[1] + n[2] * centroid[2], 0) << "triangle " << t;
        const TVec3d& axis = normals[t / 2];
        EXPECT_GT(n[0] * axis.x + n[1] * axis.y + n[2] * axis.z, 0) << "triangle " << t;
        // Every vertex is a corner of the box.
        for (const TVec3s& v : {a, b, d}) {
            EXPECT_TRUE(v.x == -1 || v.x == 3);
            EXPECT_TRUE(v.y == 2 || v.y == 2.5f);
            EXPECT_TRUE(v.z == 0.5f || v.z == 4);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Extended reals and the vector pool

TEST(VectorLists, ExtendedImagesAreX87Bytes) {
    struct TCase {
        long double value;
        std::uint8_t bytes[10];
    };
    const TCase cases[] = {
        {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
        {std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
    };
    // Both directions are compared with the fixed bytes, so an error made alike in writing and
    // reading cannot cancel out.
    for (const TCase& c : cases) {
        std::uint8_t out[10];
        ExtendedToBytes(c.value, out);
        EXPECT_EQ(std::memcmp(out, c.bytes, 10), 0) << static_cast<double>(c.value);
        EXPECT_EQ(ExtendedFromBytes(c.bytes), c.value);
    }
    std::uint8_t negZero[10];
    // Negative zero compares equal to zero, so a value comparison would miss a lost sign. The sign
    // bit sits at the top of the tenth byte.
    ExtendedToBytes(-0.0L, negZero);
    EXPECT_EQ(negZero[9], 0x80);
    std::uint8_t nan[10];
    ExtendedToBytes(std::numeric_limits<long double>::quiet_NaN(), nan);
    // A NaN is unequal to itself, so isnan replaces the comparison used for the other values.
    EXPECT_TRUE(std::isnan(ExtendedFromBytes(nan)));

    // On this machine long double is the x87 format: the images equal the memory bytes.
    std::mt19937_64 rng(3);
    // Covers the ends of the range, values below the smallest normal number, and a product far
    // beyond the range of double, which would betray a detour through double.
    std::vector<long double> values{LDBL_MIN, LDBL_MAX, LDBL_TRUE_MIN,  LDBL_MIN / 3,
                                    1.0L / 3, -1e-300L, 1e300L * 1e300L};
    for (int i = 0; i < 1000; ++i) {
        // Random bit patterns spread over the exponents of double. Infinities and NaNs are left
        // out, since a NaN would fail the equality check, and dividing by 7 fills the low bits
        // that a double cannot hold.
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        if (std::isfinite(d)) values.push_back(static_cast<long double>(d) / 7);
    }
    for (long double v : values) {
        std::uint8_t out[10];
        ExtendedToBytes(v, out);
        // Applies where long double has the 64-bit significand. Ten bytes are compared, because
        // the rest of the variable is padding without a defined content.
        if constexpr (LDBL_MANT_DIG == 64) {
            std::uint8_t native[sizeof(long double)] = {};
            std::memcpy(native, &v, sizeof v);
            ASSERT_EQ(std::memcmp(out, native, 10), 0) << static_cast<double>(v);
        }
        ASSERT_EQ(ExtendedFromBytes(out), v);
    }

    auto list = NewList<TExtendedList>();
    // Items are stored as packed 10-byte images, not as long double variables, so they have to
    // pass through the conversion functions instead of being read through a long double pointer.
    EXPECT_EQ(list->ItemSize, 10);
    list->Add(1.0L / 3);
    list->Add(2.5L);
    EXPECT_EQ(list->AddUnique(2.5L), 1);
    EXPECT_EQ(list->AddUnique(7.0L), 2);
    EXPECT_EQ(list->GetValue(0), 1.0L / 3);
    EXPECT_EQ(list->IndexOf(9.0L), -1);
}

TEST(VectorLists, VectorPoolBlocks) {
    // Four items to a block. The first block already exists before anything is allocated.
    TVectorPool pool(4, sizeof(TVec3d));
    EXPECT_EQ(pool.BlockCount(), 1u);
    std::vector<TVec3d*> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(pool.AllocateAs<TVec3d>());
    EXPECT_EQ(pool.BlockCount(), 1u);
    // Items of one block lie next to each other in the order of allocation.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(items[static_cast<std::size_t>(i)], items[0] + i);
    // The full block is not enlarged or moved: a second one is added, so the four pointers handed
    // out before stay usable, as the writes below rely on.
    items.push_back(pool.AllocateAs<TVec3d>()); // the fifth
    EXPECT_EQ(pool.BlockCount(), 2u);
    for (std::size_t i = 0; i < items.size(); ++i)
        *items[i] = TVec3d{double(i), 0, 0};
    EXPECT_EQ(items[4]->x, 4.0);
    // The block size is counted in bytes, not in items.
    EXPECT_EQ(pool.BlockSize, 4u * sizeof(TVec3d));
}

// ---------------------------------------------------------------------------------------------
// Persistence

namespace {

// Saving and loading pass the same kind and content numbers.
constexpr std::int32_t testKind = 7;
constexpr std::int32_t testContent = 1;

// Saves an object as the root of one part and loads the part into another.
int RoundTrip(TObject* source, TObject* target, TMemoryStream& stream) {
    // Lets a caller use one stream for several trips without old data remaining in it.
    stream.Clear();
    SaveClusterFile(stream, source, testKind, testContent, 1, true);
    // Saving leaves the position behind the written data, so the stream has to be rewound before
    // the load.
    stream.Seek(0, TSeekOrigin::Beginning);
    // With false as the last argument the target takes over the stored ID. The file-load test
    // passes true and keeps the target's own.
    return LoadClusterFile(stream, target, testKind, testContent, nullptr, false);
}

// Tags of the records of one part, in order (a write-only root that collects what the writer gets
// would need the writer's internals; counting through a recording reader root is simpler).
class TRecordCounter : public TBaseObject, public IClusteredIO {
public:
    // Two parallel lists: the same index describes the same record.
    std::vector<std::uint32_t> tags;
    std::vector<std::int32_t> lengths;
    void Write(TClusterWriteContext&) override {}
    // Answers that the record is handled without reading its data, so a list's records can be
    // observed without a list to receive them.
    int ReadRecord(TClusterReadContext& c) override {
        tags.push_back(c.Reader->Tag());
        lengths.push_back(c.Reader->DataLength());
        return rrHandled;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// A root that writes whatever records a test gives it (damaged lists).
class TRecordWriter : public TBaseObject, public IClusteredIO {
public:
    // Must be set before the object is saved, because Write calls it and calling an empty
    // std::function throws.
    std::function<void(TClusterWriter&)> records;
    void Write(TClusterWriteContext& c) override { records(*c.Writer); }
    int ReadRecord(TClusterReadContext&) override { return rrHandled; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// Saves a filled list, loads it into a new one of the same class and compares the count, the ID
// and the raw bytes before the caller's own check runs. A failed ASSERT leaves this helper and not
// the calling test, so the remaining classes are still tried.
template <class T, class Fill, class Check>
void CheckRoundTrip(Fill fill, Check check) {
    auto source = NewList<T>();
    fill(*source);
    TMemoryStream stream;
    auto target = NewList<T>();
    ASSERT_EQ(RoundTrip(source.get(), target.get(), stream), clrOK) << typeid(T).name();
    EXPECT_EQ(target->Count, source->Count) << typeid(T).name();
    EXPECT_EQ(target->ID, source->ID) << typeid(T).name();
    // Has to stop here on a mismatch, since the memcmp below reads as many bytes from the target
    // as the source has.
    ASSERT_EQ(target->ByteSize(), source->ByteSize());
    // An empty list can have a null Data, which memcmp must not be given even for a length of
    // zero.
    if (source->Count > 0) {
        EXPECT_EQ(std::memcmp(target->Data, source->Data, source->ByteSize()), 0);
    }
    check(*target);
    // Flags 1 to 16 are cleared by the write.
    EXPECT_EQ(source->Flags & cfStepMask, 0u);
}

} // namespace

TEST(VectorListsPersistence, RoundTripOfEveryClass) {
    CheckRoundTrip<TAffineVectorList>(
        [](TAffineVectorList& l) { l.AddPoint3s(1, 2, 3), l.AddPoint3s(-4, 5, 6); },
        [](TAffineVectorList& l) { EXPECT_EQ(l.GetItem(1).x, -4.0f); });
    CheckRoundTrip<TDAffineVectorList>([](TDAffineVectorList& l) { l.AddPoint2d(1.0 / 3, 2); },
                                       [](TDAffineVectorList& l) { EXPECT_EQ(l.GetItem(0).x, 1.0 / 3); });
    CheckRoundTrip<TVariableDAffineVectorList>(
        [](TVariableDAffineVectorList& l) { l.AddPoint2d(9, 8); },
        [](TVariableDAffineVectorList& l) { EXPECT_EQ(l.GetItem(0).y, 8.0); });
    CheckRoundTrip<TDVectorList>(
        [](TDVectorList& l) {
            l.Add(TVec4d{1, 2, 3, 4});
        },
        [](TDVectorList& l) { EXPECT_EQ(l.GetItem(0).w, 4.0); });
    CheckRoundTrip<TIntegerList>([](TIntegerList& l) { l.AddSeries(-5, 3, 40); },
                                 [](TIntegerList& l) { EXPECT_EQ(l.GetItem(39), -5 + 3 * 39); });
    CheckRoundTrip<TSingleList>([](TSingleList& l) { l.AddPair(0.25f, -1.5f); },
                                [](TSingleList& l) { EXPECT_EQ(l.GetValue(1), -1.5f); });
    CheckRoundTrip<TDoubleList>([](TDoubleList& l) { l.Add(1e-300), l.Add(-7); },
                                [](TDoubleList& l) { EXPECT_EQ(l.GetValue(0), 1e-300); });
    CheckRoundTrip<TExtendedList>([](TExtendedList& l) { l.Add(1.0L / 3); },
                                  [](TExtendedList& l) { EXPECT_EQ(l.GetValue(0), 1.0L / 3); });
    // An empty list must survive the trip too, although it has no item data to store.
    CheckRoundTrip<TIntegerList>([](TIntegerList&) {}, [](TIntegerList& l) { EXPECT_EQ(l.Count, 0); });
}

TEST(VectorListsPersistence, RecordsInOrderAndEmptyListWritesFour) {
    TMemoryStream stream;
    auto list = NewList<TDoubleList>();
    // Stands in as the root on loading, so it receives the records the list wrote.
    TRecordCounter counter;
    ASSERT_EQ(RoundTrip(list.get(), &counter, stream), clrOK);
    // The first tag carries the ID. The record with the items is left out when there are none.
    const std::vector<std::uint32_t> four{0x101201, tagListCount, tagListItemSize, tagListClassName};
    EXPECT_EQ(counter.tags, four);
    // The announced length covers the characters of the name alone.
    EXPECT_EQ(counter.lengths[3], 11); // "TDoubleList"

    list->Add(1);
    list->Add(2);
    list->MaskFlags(0); // a list writes all its records even without flags or WriteAll
    TRecordCounter full;
    stream.Clear();
    SaveClusterFile(stream, list.get(), testKind, testContent, 0, false);
    stream.Seek(0, TSeekOrigin::Beginning);
    ASSERT_EQ(LoadClusterFile(stream, &full, testKind, testContent, nullptr, false), clrOK);
    const std::vector<std::uint32_t> five{0x101201, tagListCount, tagListItemSize, tagListClassName,
                                          tagListItems};
    EXPECT_EQ(full.tags, five);
    // Two doubles of 8 bytes.
    EXPECT_EQ(full.lengths[4], 16);
}

TEST(VectorListsPersistence, FileLoadsMapTheStoredID) {
    TOwned<testobjects::TNode> root(TBaseObject::CreateWithID<testobjects::TNode>(nullptr, 5000));
    TOwned<TIntegerList> source(TBaseObject::New<TIntegerList>(root.get()));
    source->AddSeries(1, 1, 3);
    TOwned<TIntegerList> target(TBaseObject::New<TIntegerList>(root.get()));
    const std::uint32_t ownID = target->ID;
    // Makes the test meaningful: with equal IDs the check below could not tell a kept ID from a
    // loaded one.
    ASSERT_NE(ownID, source->ID);
    TMemoryStream stream;
    SaveClusterFile(stream, source.get(), testKind, testContent, 0, true);
    stream.Seek(0, TSeekOrigin::Beginning);
    ASSERT_EQ(LoadClusterFile(stream, target.get(), testKind, testContent, nullptr, true), clrOK);
    EXPECT_EQ(target->ID, ownID); // a file load keeps the object's own ID
    EXPECT_EQ(target->Count, 3);
}

TEST(VectorListsPersistence, ThroughAFileOnDisk) {
    TempFolder folder;
    auto source = NewList<TAffineVectorList>();
    for (int i = 0; i < 1000; ++i)
        source->AddPoint3i(i, -i, i * 2);
    // A separate stream for each direction, so the loaded data can come from nowhere but the file.
    TMemoryStream out;
    SaveClusterFile(out, source.get(), testKind, testContent, 1, true);
    const auto path = folder.path / "vectors.dat";
    out.SaveToFile(path);
    TMemoryStream in;
    in.LoadFromFile(path);
    auto target = NewList<TAffineVectorList>();
    // No rewind is needed here, as LoadFromFile leaves the stream ready to be read from its start.
    ASSERT_EQ(LoadClusterFile(in, target.get(), testKind, testContent, nullptr, false), clrOK);
    ASSERT_EQ(target->Count, 1000);
    EXPECT_EQ(target->GetItem(999).z, 1998.0f);
}

TEST(VectorListsPersistence, DamagedRecordsStayInsideTheStorage) {
    // Describes a record set whose count, item size and data may contradict each other. The stored
    // item size must match the list's own 8 bytes or nothing is taken. Otherwise the result is the
    // smaller of the stated count and the items present, with a negative count giving none: 1000
    // stated over 24 bytes of data gives 3.
    struct TCase {
        const char* name;
        std::int32_t count, itemSize, dataItems;
        std::int32_t expectedCount;
    };
    // Items of 8 bytes (TDoubleList).
    const TCase cases[] = {
        {"valid", 3, 8, 3, 3},
        {"item size larger", 3, 24, 3, 0},
        {"item size smaller", 3, 4, 3, 0},
        {"negative count", -5, 8, 3, 0},
        {"count larger than the data", 1000, 8, 3, 3},
        {"huge count", 0x7FFFFFFF, 8, 2, 2},
        {"count smaller than the data", 2, 8, 5, 2},
        {"no data", 4, 8, 0, 0},
    };
    for (const TCase& c : cases) {
        TRecordWriter writer;
        writer.records = [&c](TClusterWriter& w) {
            w.WriteCardinal(0x101201, 4242);
            w.WriteInteger(tagListCount, c.count);
            w.WriteInteger(tagListItemSize, c.itemSize);
            w.WriteString(tagListClassName, "TDoubleList");
            std::vector<double> data(static_cast<std::size_t>(c.dataItems));
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = double(i) + 0.5;
            // The "no data" case leaves the item record out altogether. Its count of 4 is then not
            // honoured, because no items arrive.
            if (!data.empty()) w.WriteBuffer(tagListItems, data.data(), data.size() * 8);
        };
        TMemoryStream stream;
        SaveClusterFile(stream, &writer, testKind, testContent, 0, true);
        stream.Seek(0, TSeekOrigin::Beginning);
        auto list = NewList<TDoubleList>();
        list->Add(99); // a previous content does not survive a load
        // Contradictory records are not a load error: the call reports success and the list ends
        // up shorter or empty.
        EXPECT_EQ(LoadClusterFile(stream, list.get(), testKind, testContent, nullptr, false), clrOK)
            << c.name;
        EXPECT_EQ(list->Count, c.expectedCount) << c.name;
        EXPECT_LE(list->Count, list->Capacity) << c.name;
        // The stored size is compared but not adopted. Taking over 24 would make later index
        // arithmetic run past the storage.
        EXPECT_EQ(list->ItemSize, 8) << c.name;
        for (int i = 0; i < list->Count; ++i)
            EXPECT_EQ(list->GetValue(i), i + 0.5) << c.name;
        // The ID is loaded even when the items are refused.
        EXPECT_EQ(list->ID, 4242u) << c.name;
    }
}

TEST(VectorListsPersistence, DamagedDataLengthForcesNoHugeAllocation) {
    // The item record's head announces far more data than the file holds: the list takes what the
    // record really has, and sizes its storage by that.
    for (const std::int32_t announced : {0x7FFFFFF0, 1 << 20}) {
        TRecordWriter writer;
        writer.records = [](TClusterWriter& w) {
            w.WriteCardinal(0x101201, 77);
            // The count is at its maximum, so it cannot be what keeps the allocation small. The
            // limit has to come from the data that is there.
            w.WriteInteger(tagListCount, 0x7FFFFFFF);
            w.WriteInteger(tagListItemSize, 8);
            w.WriteString(tagListClassName, "TDoubleList");
            const double data[2] = {0.5, 1.5};
            w.WriteBuffer(tagListItems, data, sizeof data);
        };
        TMemoryStream stream;
        SaveClusterFile(stream, &writer, testKind, testContent, 0, true);
        // Find the item record's head and raise the data length it announces.
        std::uint8_t* bytes = stream.Memory();
        // Puts the number together byte by byte, as the position is not aligned for a direct
        // 32-bit read.
        const auto le32 = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                   std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
        };
        bool patched = false;
        // The last field examined starts at offset 17 and is 4 bytes long, hence the 21 bytes that
        // must remain.
        for (std::size_t at = 0; at + 21 <= static_cast<std::size_t>(stream.Size()) && !patched; ++at) {
            // The head has a marker bit in its first byte, the tag at offset 1 and the data length
            // at offset 17. The length must be the 16 bytes of the two doubles, which keeps a
            // chance match elsewhere unlikely.
            if ((bytes[at] & 0x80) && le32(at + 1) == tagListItems && le32(at + 17) == 16) {
                std::memcpy(bytes + at + 17, &announced, 4);
                patched = true;
            }
        }
        // Without the patch the file would be a valid one and the checks below would prove
        // nothing.
        ASSERT_TRUE(patched);
        stream.Seek(0, TSeekOrigin::Beginning);
        auto list = NewList<TDoubleList>();
        // The result code is ignored on purpose: the load may or may not report the damage, and
        // what counts is the state of the list.
        LoadClusterFile(stream, list.get(), testKind, testContent, nullptr, false);
        // The smaller announced length, 1 << 20 bytes, would already mean 131072 items, so a
        // capacity up to 1024 shows that neither the announced length nor the count was believed.
        EXPECT_LE(list->Capacity, 1024) << announced;
        EXPECT_LE(list->Count, list->Capacity);
        // The two real items must arrive. The exact count is left open.
        ASSERT_GE(list->Count, 2) << announced;
        EXPECT_EQ(list->GetValue(0), 0.5);
        EXPECT_EQ(list->GetValue(1), 1.5);
    }
}
