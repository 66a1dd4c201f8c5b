// Rings that keep plain line vertices as values: what they answer and what their vertex objects are
// when a caller asks for them, side by side with the same rings made of objects.
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"

#include "foundation/Clusters.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/TestObjects.h"
#include "foundation/VectorLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

struct Vertex {
    double x, y, carried;
    std::uint8_t mark;
};
using Rings = std::vector<std::vector<Vertex>>;

// The set as values (AppendLinePoint) or as objects (AddPoint, the fields set directly).
TOwned<TContours> Make(const Rings& rings, bool packed, TBaseObject* owner = nullptr) {
    TOwned<TContours> set(owner ? TBaseObject::New<TContours>(owner)
                                : TBaseObject::New<TSimpleContours>(nullptr));
    for (const auto& r : rings) {
        TContour* ring = set->AddContour();
        for (const Vertex& v : r) {
            if (packed) {
                ring->AppendLinePoint({v.x, v.y, 0.0}, v.carried, v.mark);
                continue;
            }
            auto* s = ring->AddPoint<TContourLineSegment>();
            s->Position = {v.x, v.y, 0.0};
            s->Carried = v.carried;
            s->Mark = v.mark;
        }
    }
    return set;
}

const Rings kWallAndCuts[] = {
    {{{0, 0, 1, 0}, {40, 0, 2, 1}, {40, 27, 3, 0}, {0, 27, 4, 1}}},
    {{{-1, -1, 5, 1}, {5, -1, 6, 0}, {5, 6, 7, 1}, {-1, 6, 8, 0}},
     {{10, 10, 9, 0}, {15, 10, 0, 1}, {15, 16, 0, 0}, {10, 16, 0, 0}},
     {{30, 20, 0, 1}, {45, 20, 0, 0}, {45, 30, 0, 1}, {30, 30, 0, 0}}},
};

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every field a caller can see of the rings and their vertices; "" when the sets agree.
std::string Differences(const TContours& got, const TContours& want) {
    if (got.Count != want.Count) return "ring count";
    for (int r = 0; r < got.Count; ++r) {
        const TContour* a = got.GetContour(r);
        const TContour* b = want.GetContour(r);
        const std::string at = "ring " + std::to_string(r);
        if (a->Count != b->Count || a->GroupFlag != b->GroupFlag) return at + " count or group";
        if (a->Flags != b->Flags) return at + " flags";
        for (int k = 0; k < a->Count; ++k) {
            const auto* p = dynamic_cast<const TContourLineSegment*>(a->GetPoint(k));
            const auto* q = dynamic_cast<const TContourLineSegment*>(b->GetPoint(k));
            const std::string v = at + " vertex " + std::to_string(k);
            if (!p || !q || typeid(*p) != typeid(*q)) return v + " class";
            for (int c = 0; c < 3; ++c)
                if (Bits(p->Position[c]) != Bits(q->Position[c])) return v + " position";
            if (Bits(p->Carried) != Bits(q->Carried) || p->Mark != q->Mark || p->Attribute != q->Attribute ||
                p->SegmentAttribute != q->SegmentAttribute || p->Kind != q->Kind)
                return v + " values";
            if (p->Flags != q->Flags || p->Tracked != q->Tracked || p->ID != q->ID) return v + " flags";
            if (p->Owner != a || p->OwnerRing != a || p->OperandList != &got) return v + " owners";
            if (p->Next != a->GetPoint((k + 1) % a->Count) ||
                p->Prev != a->GetPoint((k + a->Count - 1) % a->Count))
                return v + " links";
            if (p->OnChange.Routine != q->OnChange.Routine || p->OnChange.Data != a) return v + " event";
        }
    }
    return "";
}

struct Counter {
    int changes = 0;
    static void Count(void* data, TBaseObject*) { ++static_cast<Counter*>(data)->changes; }
};

} // namespace

// The results of the boolean operations keep their vertices as values; the vertex objects a caller
// asks for are those the operation made before, and areas, bounds and polylines are the same read
// from either.
TEST(PackedRings, ResultsKeepValuesAndMakeTheSameObjectsOnRequest) {
    for (bool packedOperands : {true, false}) {
        TOwned<TContours> wall = Make(kWallAndCuts[0], packedOperands);
        TOwned<TContours> cuts = Make(kWallAndCuts[1], packedOperands);
        for (TBooleanOperation op : {TBooleanOperation::ADD, TBooleanOperation::SUB, TBooleanOperation::AND,
                                     TBooleanOperation::XOR, TBooleanOperation::COL}) {
            TOwned<TContours> r(wall->BooleanOpMarked(op, cuts.get(), 2));
            TOwned<TContours> objects(wall->BooleanOpMarked(op, cuts.get(), 2));
            for (int i = 0; i < objects->Count; ++i)
                objects->GetContour(i)->EnsureItems();
            ASSERT_GT(r->Count, 0) << int(op);
            for (int i = 0; i < r->Count; ++i) {
                const TContour* ring = r->GetContour(i);
                EXPECT_TRUE(ring->IsPacked()) << int(op) << " ring " << i;
                EXPECT_EQ(ring->Count, objects->GetContour(i)->Count);
                EXPECT_EQ(ring->SignedArea(), objects->GetContour(i)->SignedArea());
                EXPECT_EQ(ring->IsCounterClockwise(), objects->GetContour(i)->IsCounterClockwise());
                TVec3d a, b, c, d;
                const TMat4d m = foundation::Mat4dMakeTranslation({1, 2, 3});
                for (const TMat4d* matrix : {static_cast<const TMat4d*>(nullptr), &m}) {
                    ring->GetBounds(a, b, matrix);
                    objects->GetContour(i)->GetBounds(c, d, matrix);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(a[k], c[k]);
                        EXPECT_EQ(b[k], d[k]);
                    }
                }
                const TVec3d corner{0, 0, 0};
                EXPECT_EQ(ring->HasVertexAt(corner), objects->GetContour(i)->HasVertexAt(corner));
            }
            EXPECT_EQ(r->ContoursTotalArea(), objects->ContoursTotalArea());
            EXPECT_EQ(Differences(*r, *objects), "") << int(op) << " packed operands " << packedOperands;
            for (int i = 0; i < r->Count; ++i)
                EXPECT_FALSE(r->GetContour(i)->IsPacked());
        }
    }
}

// Operands given as values and as objects give the same results, in place too (where a ring the
// result copies whole stays), with the self-intersection pass and a matrix.
TEST(PackedRings, OperandsAsValuesGiveTheResultsOfObjects) {
    const TMat4d m = foundation::Mat4dMakeTranslation({0.5, 0.25, 0});
    for (bool self : {false, true})
        for (const TMat4d* matrix : {static_cast<const TMat4d*>(nullptr), &m}) {
            TOwned<TContours> got = Make(kWallAndCuts[0], true);
            TOwned<TContours> want = Make(kWallAndCuts[0], false);
            TOwned<TContours> cuts = Make(kWallAndCuts[1], true);
            TOwned<TContours> cutObjects = Make(kWallAndCuts[1], false);
            TOwned<TContours> r1(got->BooleanOp(TBooleanOperation::SUB, cuts.get(), nullptr, matrix, self));
            TOwned<TContours> r2(
                want->BooleanOp(TBooleanOperation::SUB, cutObjects.get(), nullptr, matrix, self));
            EXPECT_EQ(Differences(*r1, *r2), "") << self;
            for (int round = 0; round < 2; ++round) { // the second round keeps the cuts loaded
                got->ApplyBooleanOp(TBooleanOperation::SUB, cuts.get(), matrix, self);
                want->ApplyBooleanOp(TBooleanOperation::SUB, cutObjects.get(), matrix, self);
                EXPECT_EQ(Differences(*got, *want), "") << self << round;
            }
            // A far cut leaves the ring as it is: it stays, in place.
            TOwned<TContours> far =
                Make({{{100, 100, 0, 0}, {101, 100, 0, 0}, {101, 101, 0, 0}, {100, 101, 0, 0}}}, true);
            TOwned<TContours> lone = Make(kWallAndCuts[0], true);
            const TContour* before = lone->GetContour(0);
            lone->ApplyBooleanOp(TBooleanOperation::SUB, far.get(), nullptr, self);
            EXPECT_EQ(lone->GetContour(0), before);
            EXPECT_TRUE(lone->GetContour(0)->IsPacked());
            TOwned<TContours> loneObjects = Make(kWallAndCuts[0], false);
            loneObjects->ApplyBooleanOp(TBooleanOperation::SUB, far.get(), nullptr, self);
            EXPECT_EQ(Differences(*lone, *loneObjects), "");
        }
}

// The sessions and the point tests read values as they read objects.
TEST(PackedRings, SessionsAndPointTestsReadValues) {
    TOwned<TContours> room = Make(kWallAndCuts[0], true);
    TOwned<TContours> roomObjects = Make(kWallAndCuts[0], false);
    TBooleanSession packed(*room), objects(*roomObjects);
    for (int i = -2; i < 12; ++i) {
        const double x = i * 4.0 - 3.0;
        const Rings tile = {{{x, 3, 0.5, 0}, {x + 3, 3, 0, 1}, {x + 3, 6, 0, 0}, {x, 6, 0, 0}}};
        for (bool tilePacked : {true, false}) {
            TOwned<TContours> t = Make(tile, tilePacked);
            EXPECT_EQ(packed.Relation(*t), objects.Relation(*t)) << i;
            TOwned<TContours> a(packed.Apply(*t, TBooleanOperation::AND));
            TOwned<TContours> b(objects.Apply(*t, TBooleanOperation::AND));
            EXPECT_EQ(Differences(*a, *b), "") << i;
            TOwned<TContours> c(t->BooleanOp(TBooleanOperation::SUB, room.get()));
            TOwned<TContours> d(t->BooleanOp(TBooleanOperation::SUB, roomObjects.get()));
            EXPECT_EQ(Differences(*c, *d), "") << i;
        }
        bool on1 = false, on2 = false;
        EXPECT_EQ(room->PointInContours({x, 3, 0}, nullptr, on1),
                  roomObjects->PointInContours({x, 3, 0}, nullptr, on2));
        EXPECT_EQ(on1, on2);
    }
    EXPECT_TRUE(room->GetContour(0)->IsPacked());
}

// Copies of value rings are value rings where the journal does not follow the copy; a tracked copy
// is made of objects as before, with the same journal records.
TEST(PackedRings, CopiesKeepValuesUnlessTheJournalFollowsThem) {
    TOwned<TContours> packed = Make(kWallAndCuts[1], true);
    TOwned<TContours> objects = Make(kWallAndCuts[1], false);
    TOwned<TContours> copy(TBaseObject::New<TSimpleContours>(nullptr));
    Counter counter;
    copy->OnChange = {&Counter::Count, &counter};
    copy->Assign(packed.get());
    EXPECT_TRUE(copy->GetContour(0)->IsPacked());
    EXPECT_EQ(counter.changes, 1);
    TOwned<TContours> copyOfObjects(TBaseObject::New<TSimpleContours>(nullptr));
    copyOfObjects->Assign(objects.get());
    EXPECT_EQ(Differences(*copy, *copyOfObjects), "");

    TOwned<foundation::TBaseList> root(TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 40));
    std::vector<std::string> records[2];
    for (int k = 0; k < 2; ++k) {
        TContours* tracked = TBaseObject::New<TContours>(root.get());
        tracked->MaskFlags(foundation::cfKeepMask);
        testobjects::TRecordingJournal journal;
        {
            foundation::ScopedJournal scope(&journal);
            tracked->Assign(k == 0 ? packed.get() : objects.get());
        }
        EXPECT_FALSE(tracked->GetContour(0)->IsPacked());
        for (std::string call : journal.calls)
            records[k].push_back(call.substr(0, call.find(':')));
        EXPECT_EQ(tracked->ContoursTotalArea(), packed->ContoursTotalArea());
        foundation::FreeObject(tracked);
    }
    EXPECT_FALSE(records[0].empty());
    EXPECT_EQ(records[0], records[1]);
    // A ring the journal follows takes objects from AppendLinePoint.
    TContours* tracked = TBaseObject::New<TContours>(root.get());
    TContour* ring = tracked->AddContour();
    ring->AppendLinePoint({1, 2, 3});
    EXPECT_FALSE(ring->IsPacked());
    EXPECT_TRUE(ring->GetPoint(0)->Tracked);
    foundation::FreeObject(tracked);
}

// Files hold the same records for a set of values as for the same set of objects.
TEST(PackedRings, FilesOfValueRingsAreThoseOfObjects) {
    foundation::TMemoryStream streams[2];
    for (int k = 0; k < 2; ++k) {
        TOwned<TContours> set = Make(kWallAndCuts[1], k == 0);
        set->GetContour(1)->GroupFlag = 3;
        foundation::SaveClusterFile(streams[k], set.get(), 99, 5, 1, true);
    }
    ASSERT_EQ(streams[0].Size(), streams[1].Size());
    EXPECT_EQ(
        std::memcmp(streams[0].Memory(), streams[1].Memory(), static_cast<std::size_t>(streams[0].Size())),
        0);
}

// Reversal, list operations and changes of value rings do what they do on objects, telling the
// owner as often.
TEST(PackedRings, ReversalListOperationsAndChangesAsForObjects) {
    using Step = void (*)(TContour&);
    const Step steps[] = {
        [](TContour& r) { r.Reverse(); },
        [](TContour& r) { r.MakeCounterClockwise(); },
        [](TContour& r) {
            r.Reverse();
            r.Reverse();
        },
        [](TContour& r) { r.Delete(1); },
        [](TContour& r) { r.Remove(r.GetPoint(3)); },
        [](TContour& r) {
            r.GetPoint(2)->MoveTo({7, 8, 0});
        },
        [](TContour& r) {
            r.InsertPointOfClass(foundation::ClassOf<TContourLineSegment>(), 1)->MoveTo({1, 1, 0});
        },
        [](TContour& r) {
            r.AppendLinePoint({-3, 4, 0}, 1.5, 1);
        },
        [](TContour& r) { r.Clear(); },
        [](TContour& r) {
            r.TransformByMat4d(foundation::Mat4dMakeTranslation({1, 0, 0}), true);
        },
        [](TContour& r) {
            r.TransformByMat4d(foundation::Mat4dMakeTranslation({0, 0, 2}), false);
        },
        [](TContour& r) {
            r.TransformByMat4d(foundation::Mat4dMakeScale({1, -1, 1}), true);
        },
        [](TContour& r) {
            r.TransformByMat4s(foundation::Mat4sMakeTranslation({0.5f, 0.25f, 1}), true);
        },
        [](TContour& r) { r.MergeCollinear(); },
    };
    const Rings clockwise = {{{0, 0, 1, 0}, {0, 5, 2, 1}, {0, 10, 3, 0}, {10, 10, 4, 1}, {10, 0, 5, 0}}};
    int index = 0;
    for (Step step : steps) {
        TOwned<TContours> sets[2] = {Make(clockwise, true), Make(clockwise, false)};
        Counter counters[2];
        for (int k = 0; k < 2; ++k) {
            sets[k]->OnChange = {&Counter::Count, &counters[k]};
            step(*sets[k]->GetContour(0));
        }
        EXPECT_EQ(Differences(*sets[0], *sets[1]), "") << "step " << index;
        EXPECT_EQ(counters[0].changes, counters[1].changes) << "step " << index;
        ++index;
    }
}

// Tessellation reads the values: the triangles of a value ring are those of the same objects.
TEST(PackedRings, TessellationReadsTheValues) {
    const Rings shapes[] = {
        kWallAndCuts[0],
        {{{0, 0, 0, 0}, {6, 0, 0, 0}, {6, 2, 0, 0}, {2, 2, 0, 0}, {2, 6, 0, 0}, {0, 6, 0, 0}}}};
    for (const Rings& shape : shapes) {
        TOwned<TContours> sets[2] = {Make(shape, true), Make(shape, false)};
        std::vector<float> triangles[2];
        for (int k = 0; k < 2; ++k) {
            // The set alone, then many pieces at once (read ahead of their triangulation).
            TOwned<foundation::TAffineVectorList> vertices(
                TBaseObject::New<foundation::TAffineVectorList>(nullptr));
            TTessellationTarget target;
            target.Vertices = vertices.get();
            Tessellate(*sets[k], &target, nullptr, false, 0, 0.0);
            const std::vector<const TContours*> pieces(40, sets[k].get());
            Tessellate(pieces.data(), pieces.size(), &target, nullptr, false, 0, 0.0);
            for (int i = 0; i < vertices->Count; ++i)
                for (int c = 0; c < 3; ++c)
                    triangles[k].push_back(vertices->List()[i][c]);
        }
        EXPECT_FALSE(triangles[0].empty());
        EXPECT_EQ(triangles[0], triangles[1]);
        EXPECT_TRUE(sets[0]->GetContour(0)->IsPacked());
    }
}

// A ring of values deleted without FreeObject (as the destructor of a list frees what it holds)
// drops its values; a plain list that took over the flag drops them too.
TEST(PackedRings, DeletedWithoutFreeObjectDropsTheValues) {
    auto* ring = TBaseObject::New<TContour>(nullptr);
    for (int k = 0; k < 6; ++k)
        ring->AppendLinePoint({k * 1.0, k * 0.5, 0.0});
    ASSERT_TRUE(ring->IsPacked());
    delete ring;
    auto* list = TBaseObject::New<foundation::TBaseList>(nullptr);
    list->ItemsDeferred = true;
    list->Count = 3;
    EXPECT_EQ(list->IndexOf(nullptr), -1);
    EXPECT_EQ(list->Count, 0);
    foundation::FreeObject(list);
}
