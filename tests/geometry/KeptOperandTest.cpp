// The kept operand's quick answer (a ring clear of the kept boundary) against real operations,
// and the pooled storage of contour objects.
#include "geometry/BlockPool.h"
#include "geometry/Contours.h"

#include "foundation/Matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

TOwned<TContours> Polygon(const std::vector<std::vector<std::pair<double, double>>>& rings) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    for (const auto& r : rings) {
        TContour* ring = set->AddContour();
        for (auto [x, y] : r)
            ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
    }
    return set;
}

// An L-shaped room with a square hole.
TOwned<TContours> Room() {
    return Polygon({{{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 10}, {0, 10}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}}});
}

} // namespace

// Whenever the session answers Inside or Outside, the operations agree: AND gives the whole tile or
// nothing, SUB the reverse; tiles touching or crossing the boundary (or holding the hole) answer
// Crossing. Checked on a grid of tiles, also placed by a matrix and with the kept set second.
TEST(KeptOperand, RelationAgreesWithTheOperations) {
    TOwned<TContours> room = Room();
    TOwned<TContours> unit = Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    int inside = 0, outside = 0, crossing = 0;
    for (bool keptFirst : {true, false}) {
        TBooleanSession session(*room, keptFirst);
        for (int i = -3; i < 24; ++i)
            for (int j = -3; j < 24; ++j) {
                const double x = i * 0.5 - 0.25, y = j * 0.5 - 0.25, side = (i + j) % 5 == 0 ? 3.0 : 0.5;
                TMat4d m = foundation::IdentityMat4d;
                m[0][0] = m[1][1] = side;
                m[3][0] = x;
                m[3][1] = y;
                TOwned<TContours> tile(TBaseObject::New<TSimpleContours>(nullptr));
                tile->Assign(unit.get());
                tile->TransformByMat4d(m, true);
                const double area = tile->ContoursTotalArea();
                const auto rel = session.Relation(*unit, &m);
                TOwned<TContours> cut(tile->BooleanOp(TBooleanOperation::AND, room.get()));
                TOwned<TContours> rest(tile->BooleanOp(TBooleanOperation::SUB, room.get()));
                switch (rel) {
                case TBooleanSession::TRelation::Inside:
                    ++inside;
                    EXPECT_NEAR(cut->ContoursTotalArea(), area, 1e-9) << x << " " << y;
                    EXPECT_EQ(rest->Count, 0) << x << " " << y;
                    break;
                case TBooleanSession::TRelation::Outside:
                    ++outside;
                    EXPECT_EQ(cut->Count, 0) << x << " " << y;
                    EXPECT_NEAR(rest->ContoursTotalArea(), area, 1e-9) << x << " " << y;
                    break;
                case TBooleanSession::TRelation::Crossing:
                    ++crossing;
                    // Only a tile meeting the boundary's box range may be undecided.
                    break;
                }
                // A tile wholly inside the room and away from every edge is known without an operation.
                const bool clearInside = x > 0.01 && y > 0.01 && x + side < 9.99 && y + side < 5.99 &&
                                         (x + side < 1.99 || x > 4.01 || y + side < 1.99 || y > 4.01);
                if (clearInside) {
                    EXPECT_EQ(rel, TBooleanSession::TRelation::Inside) << x << " " << y;
                }
                // A tile reaching over the boundary, or around the hole, never is.
                if (cut->Count > 0 && rest->Count > 0) {
                    EXPECT_EQ(rel, TBooleanSession::TRelation::Crossing);
                }
            }
        // Operations after the quick answers still give what BooleanOp gives.
        TOwned<TContours> tile = Polygon({{{5, 5}, {7, 5}, {7, 7}, {5, 7}}});
        TOwned<TContours> got(session.Apply(*tile, TBooleanOperation::AND));
        TOwned<TContours> want(keptFirst ? room->BooleanOp(TBooleanOperation::AND, tile.get())
                                         : tile->BooleanOp(TBooleanOperation::AND, room.get()));
        EXPECT_DOUBLE_EQ(got->ContoursTotalArea(), want->ContoursTotalArea());
        EXPECT_DOUBLE_EQ(got->ContoursTotalArea(), 3.0);
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
    EXPECT_GT(crossing, 50);
}

// A set that touches its own rings cannot be kept clean: every answer is Crossing, and operations
// still work.
TEST(KeptOperand, UncleanKeptSetAnswersCrossing) {
    TOwned<TContours> two = Polygon({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{4, 0}, {8, 0}, {8, 4}, {4, 4}}});
    TBooleanSession session(*two, true);
    TOwned<TContours> tile = Polygon({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
    EXPECT_EQ(session.Relation(*tile), TBooleanSession::TRelation::Crossing);
    TOwned<TContours> got(session.Apply(*tile, TBooleanOperation::AND));
    EXPECT_DOUBLE_EQ(got->ContoursTotalArea(), 1.0);
}

// Blocks are carved in order from slabs, distinct and aligned; a freed block serves the next
// request of this thread.
TEST(KeptOperand, BlockPoolCarvesInOrderAndReusesFreedBlocks) {
    using Pool = TBlockPool<96>;
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i) { // more than one slab
        void* p = Pool::Allocate();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        blocks.push_back(p);
    }
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    int consecutive = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i)
        consecutive += static_cast<char*>(blocks[i]) == static_cast<char*>(blocks[i - 1]) + 96;
    EXPECT_GE(consecutive, 590); // all but the slab boundaries
    Pool::Release(blocks[10]);
    Pool::Release(blocks[20]);
    EXPECT_EQ(Pool::Allocate(), blocks[20]);
    EXPECT_EQ(Pool::Allocate(), blocks[10]);
    for (void* p : blocks)
        Pool::Release(p);
}

// Objects of the pooled classes and of derived classes of other sizes are made and freed the
// ordinary way: contents survive, the journal-free result sets work as before.
TEST(KeptOperand, PooledObjectsBehaveAsObjects) {
    struct TWideContour : public TContour {
        double Extra[7] = {1, 2, 3, 4, 5, 6, 7};
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<TOwned<TContours>> sets;
        for (int k = 0; k < 300; ++k) {
            sets.push_back(Polygon({{{0, 0}, {1.0 + k, 0}, {1.0 + k, 1}, {0, 1}}}));
            TOwned<TContours> copy(sets.back()->BooleanOp(TBooleanOperation::ADD, nullptr));
            ASSERT_EQ(copy->Count, 1);
            EXPECT_DOUBLE_EQ(copy->ContoursTotalArea(), 1.0 + k);
        }
        for (int k = 0; k < 300; ++k)
            EXPECT_DOUBLE_EQ(sets[k]->ContoursTotalArea(), 1.0 + k);
        TOwned<TWideContour> wide(TBaseObject::New<TWideContour>(nullptr));
        wide->AddPoint<TContourLineSegment>()->Position = {1, 2, 0};
        EXPECT_EQ(wide->Extra[6], 7);
        EXPECT_EQ(wide->Count, 1);
    }
}

// A vertex with parts of its own (a spline point's slopes, a cluster's list) frees them with it,
// when its set is freed as when it is deleted alone.
TEST(KeptOperand, VerticesFreeTheirOwnParts) {
    int freed = 0;
    const foundation::TNotifyEvent count{[](void* n, TBaseObject*) { ++*static_cast<int*>(n); }, &freed};
    {
        TOwned<TContours> set = Polygon({{{0, 0}, {1, 0}, {1, 1}}});
        TContour* ring = set->GetContour(0);
        auto* spline = static_cast<TContourSplinePoint*>(
            ring->InsertPointOfClass(foundation::ClassOf<TContourSplinePoint>(), 1));
        auto* cluster = static_cast<TContourCluster*>(
            ring->InsertPointOfClass(foundation::ClassOf<TContourCluster>(), 2));
        ASSERT_NE(spline->StartSlope, nullptr);
        spline->StartSlope->AddNotification(count);
        spline->ExitSlope->AddNotification(count);
        cluster->Objects->AddNotification(count);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 3);
    auto* alone = TBaseObject::New<TContourSplinePoint>(nullptr);
    alone->ExitSlope->AddNotification(count);
    foundation::FreeObject(alone);
    EXPECT_EQ(freed, 4);
}
