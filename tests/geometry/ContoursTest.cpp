/*
 * Checks the contour model, from rings of linked vertices up to boolean operations, segment
 * intersections, cluster records and undo. AddRing and Square build the operands, and Positions
 * and ExpectLinked read the result back as plain coordinates and as a check of the circular links.
 * Orientation carries meaning throughout: counterclockwise rings have positive area and holes run
 * clockwise, so the total area of a set already subtracts its holes. Boolean results are new sets
 * that the caller must own, while ApplyBooleanOp changes the set it is called on. The journal
 * tests depend on the order of building, committing and undoing.
 */
#include "geometry/Contours.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

// The segment class is a template argument so that a test can tell by class which operand a result
// vertex came from. The returned ring belongs to the set, so it is valid only while the set lives.
template <class T = TContourLineSegment>
TContour* AddRing(TContours* set, std::initializer_list<std::pair<double, double>> pts) {
    TContour* ring = set->AddContour();
    for (auto [x, y] : pts)
        ring->AddPoint<T>()->Position = {x, y, 0.0};
    return ring;
}

// With x0 < x1 and y0 < y1 the corners run counterclockwise, so the area is positive. The caller
// has to keep the returned owner while using the rings.
TOwned<TContours> Square(double x0, double y0, double x1, double y1) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing(set.get(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return set;
}

// Leaves z out; a test that cares about z has to look at the vertices themselves.
std::vector<std::pair<double, double>> Positions(const TContour* ring) {
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < ring->Count; ++i)
        out.emplace_back(ring->GetPoint(i)->Position.x, ring->GetPoint(i)->Position.y);
    return out;
}

// Every vertex's links agree with the list order.
void ExpectLinked(const TContour* ring) {
    // The last vertex links to the first and the first back to the last; adding Count before
    // subtracting 1 keeps the index from going negative at i = 0. An empty ring skips the loop, so
    // there is no division by zero.
    for (int i = 0; i < ring->Count; ++i) {
        EXPECT_EQ(ring->GetPoint(i)->Next, ring->GetPoint((i + 1) % ring->Count));
        EXPECT_EQ(ring->GetPoint(i)->Prev, ring->GetPoint((i + ring->Count - 1) % ring->Count));
        EXPECT_EQ(ring->GetPoint(i)->OwnerRing, ring);
    }
}

TEST(ContourModel, RegistersTheClassesByName) {
    RegisterContourClasses();
    RegisterContourClasses(); // once only
    for (const char* name :
         {"TContours", "TContour", "TContourPoint", "TContourLineSegment", "TGLExContourLineSegment",
          "TSimpleContours", "TContourSplinePoint", "TIntersectPointInfoList"})
        EXPECT_EQ(foundation::FindBaseClass(name).ClassName(), name);
}

TEST(ContourModel, AreaOrientationAndReversalKeepTheVertexObjects) {
    auto set = Square(0, 0, 1, 1);
    TContour* ring = set->GetContour(0);
    EXPECT_DOUBLE_EQ(ring->SignedArea(), 1.0);
    EXPECT_TRUE(ring->IsCounterClockwise());
    ExpectLinked(ring);

    TOwned<TContours> cw(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* r = AddRing(cw.get(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    // Remembers the objects by address, because equal coordinates after the reversal would not
    // show whether vertices were moved or created anew.
    std::vector<TContourPoint*> objects;
    for (int i = 0; i < 4; ++i)
        objects.push_back(r->GetPoint(i));
    EXPECT_DOUBLE_EQ(r->SignedArea(), -1.0);
    EXPECT_FALSE(r->IsCounterClockwise());
    r->MakeCounterClockwise();
    EXPECT_EQ(Positions(r), (std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // The object that described p_i -> p_(i+1) now stands at p_(i+1); the one at p0 is last.
    EXPECT_EQ(r->GetPoint(3), objects[0]);
    // objects[3] described (1,0) -> (0,0) and now stands at (0,0) describing (0,0) -> (1,0). An
    // object thus stays with its edge, and with it the data stored in it, while its position
    // becomes the edge's other end.
    EXPECT_EQ(r->GetPoint(0), objects[3]);
    EXPECT_EQ(r->GetPoint(1), objects[2]);
    EXPECT_DOUBLE_EQ(r->SignedArea(), 1.0);
    ExpectLinked(r);
}

TEST(ContourModel, BuildersAndTransforms) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* rect = set->AddContour();
    rect->SetCentredRectangle(4, 2);
    EXPECT_DOUBLE_EQ(rect->SignedArea(), 8.0);
    // Half of 4 by 2 to either side of the origin: the first corner is the lower left one, (-2,
    // -1).
    EXPECT_EQ(Positions(rect)[0], (std::pair<double, double>{-2, -1}));
    TContour* pairs = set->AddContour();
    pairs->AppendXYPairs({0, 0, 1, 0, 1, 1, 7}); // the odd last value is ignored
    ASSERT_EQ(pairs->Count, 3);
    ExpectLinked(pairs);
    // An L-shape both ways round.
    TContour* l = AddRing(set.get(), {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_TRUE(l->IsCounterClockwise());
    l->Reverse();
    EXPECT_FALSE(l->IsCounterClockwise());
    // The shape is a 3 by 1 bar and a 1 by 2 upright, area 3 + 2 = 5, negative after the reversal.
    EXPECT_DOUBLE_EQ(l->SignedArea(), -5.0);

    // Starts from the identity. Points are multiplied as row vectors, so the shift stands in the
    // fourth row, not in the fourth column.
    TMat4d m{};
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1;
    m[0][0] = 2; // x doubled
    m[3][2] = 5; // z lifted
    set->TransformByMat4d(m, false);
    EXPECT_DOUBLE_EQ(rect->SignedArea(), 16.0);
    EXPECT_EQ(rect->GetPoint(0)->Position.z, 5.0);
    set->FlattenZ();
    EXPECT_EQ(rect->GetPoint(0)->Position.z, 0.0);
    // With true as second argument the lift by 5 is left out and z stays 0, but x is doubled
    // again: the area goes 8, 16, 32.
    set->TransformByMat4d(m, true);
    EXPECT_EQ(rect->GetPoint(0)->Position.z, 0.0);
    EXPECT_DOUBLE_EQ(rect->SignedArea(), 32.0);
    // After two doublings the corner stands at (-8, -1); the factor 0.5 gives (-4, -0.5). Only
    // this vertex is scaled, not the ring.
    set->GetContour(0)->GetPoint(0)->ScaleXY(0.5);
    EXPECT_EQ(Positions(rect)[0], (std::pair<double, double>{-4, -0.5}));
    EXPECT_TRUE(set->HasVertexAt(rect->GetPoint(1)));
}

TEST(ContourModel, DegenerateRingsCountAsCounterClockwise) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    // With no vertex, one or two there is no area to take a sign from, and the answer is still
    // true. The last ring below is a sliver with base 2e-6 and height 1e-6, so its area is only
    // about 1e-12.
    EXPECT_TRUE(set->AddContour()->IsCounterClockwise());
    EXPECT_TRUE(AddRing(set.get(), {{1, 1}})->IsCounterClockwise());
    EXPECT_TRUE(AddRing(set.get(), {{1, 1}, {2, 1}})->IsCounterClockwise());
    EXPECT_TRUE(
        AddRing(set.get(), {{1, 1}, {1 + 1e-6, 1}, {1, 1 + 1e-6}, {1 - 1e-6, 1}})->IsCounterClockwise());
}

TEST(ContourModel, MoveToIgnoresAChangeOfZAlone) {
    auto set = Square(0, 0, 1, 1);
    int events = 0;
    // The handler is a plain function with a data pointer. The lambda therefore captures nothing
    // and reaches the counter through the pointer.
    set->OnChange = {[](void* data, TBaseObject*) { ++*static_cast<int*>(data); }, &events};
    TContourPoint* v = set->GetContour(0)->GetPoint(1);
    // x and y are the same as before, so the whole move is dropped: z keeps its 0 and no event is
    // sent.
    v->MoveTo({1, 0, 5});
    EXPECT_EQ(v->Position.z, 0.0);
    EXPECT_EQ(events, 0);
    v->MoveTo({2, 0, 5});
    EXPECT_EQ(v->Position.x, 2.0);
    EXPECT_EQ(events, 1);
    // Changes between BeginUpdate and EndUpdate are gathered; the single event comes for both
    // moves together, raising the counter from 1 to 2.
    set->BeginUpdate();
    v->MoveTo({3, 0, 0});
    v->MoveTo({4, 0, 0});
    set->EndUpdate();
    EXPECT_EQ(events, 2); // once for the locked pair
}

TEST(ContourModel, BoundsOfEmptySetsAndRings) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TVec3d mn, mx;
    set->GetBounds(mn, mx);
    EXPECT_EQ(mn.x, 0.0);
    EXPECT_EQ(mx.y, 0.0);
    TContour* ring = set->AddContour();
    // An empty ring answers with inverted bounds, minimum 1e9 and maximum -1e9, unlike an empty
    // set, which answers zeros. A caller must not take the former for a real box.
    ring->GetBounds(mn, mx);
    EXPECT_EQ(mn.x, 1e9);
    EXPECT_EQ(mx.z, -1e9);
    auto sq = Square(-1, 2, 3, 5);
    sq->GetBounds(mn, mx);
    EXPECT_EQ(mn.x, -1.0);
    EXPECT_EQ(mn.y, 2.0);
    EXPECT_EQ(mx.x, 3.0);
    EXPECT_EQ(mx.y, 5.0);
}

TEST(ContourModel, RemoveDegenerateAndSnap) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing(set.get(), {{0, 0}, {1, 0}, {2, 0}});
    AddRing(set.get(), {{0, 0}, {2e-11, 0}, {0, 1}}); // area 1e-11
    AddRing(set.get(), {{0, 0}, {1, 0}});
    // The first ring has three vertices on one line and so no area; the third has only two
    // vertices. The second is kept although its area is just 2e-11 * 1 / 2 = 1e-11, so the limit
    // for "no area" must lie below that.
    set->RemoveDegenerate(3);
    ASSERT_EQ(set->Count, 1);
    EXPECT_NEAR(set->GetContour(0)->SignedArea(), 1e-11, 1e-20);

    EXPECT_EQ(SnapToGrid({1.0, -1.0, 7}).x, 1.0);
    EXPECT_EQ(SnapToGrid({1.0, -1.0, 7}).z, 0.0);
    const double s = SnapToGrid({0.1, 0, 0}).x;
    // The grid step is kContourEpsilon: the coordinate is divided by it, rounded to a whole number
    // and multiplied back. The result is thus at most half a step away, which the next line
    // checks. z is set to 0 rather than rounded.
    EXPECT_EQ(s, std::nearbyint(0.1 / kContourEpsilon) * kContourEpsilon);
    EXPECT_LE(std::fabs(s - 0.1), kContourEpsilon / 2);
}

TEST(ContourModel, RectangleHullAndCopies) {
    // The box is flat, with both corners at z = 2, and the rectangle is laid at that height
    // instead of at 0.
    TOwned<TContours> rect(TContours::CreateRectangleFromBox(nullptr, {{0, 0, 2}, {3, 1, 2}}));
    ASSERT_EQ(rect->Count, 1);
    EXPECT_DOUBLE_EQ(rect->ContoursTotalArea(), 3.0);
    EXPECT_EQ(rect->GetContour(0)->GetPoint(2)->Position.z, 2.0);

    // (1,1) lies inside the hull and (1,0) lies on its lower edge. Both must drop out, which
    // leaves the four corners of a 2 by 2 square.
    TOwned<TContours> hull(
        TContours::CreateConvexHull({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 2, 0}, {1, 0, 0}}));
    ASSERT_EQ(hull->Count, 1);
    EXPECT_EQ(hull->GetContour(0)->Count, 4);
    EXPECT_DOUBLE_EQ(hull->ContoursTotalArea(), 4.0);

    TOwned<TContours> copy(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing<TGLExContourLineSegment>(rect.get(), {{5, 5}, {6, 5}, {6, 6}})->GroupFlag = 3;
    copy->Assign(rect.get());
    ASSERT_EQ(copy->Count, 2);
    EXPECT_EQ(copy->GetContour(1)->GroupFlag, 3);
    // Assign has to make vertices of the source's own class, not of one default class; the second
    // ring is there to test this along with its group flag.
    EXPECT_NE(dynamic_cast<TGLExContourLineSegment*>(copy->GetContour(1)->GetPoint(0)), nullptr);
    ExpectLinked(copy->GetContour(1));
}

TEST(ContourBooleans, OperandsStayAndResultsKeepClassesAndMarks) {
    TOwned<TContours> a(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* ra = AddRing<TGLExContourLineSegment>(a.get(), {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    for (int i = 0; i < 4; ++i)
        static_cast<TContourSegment*>(ra->GetPoint(i))->Mark = 1;
    auto b = Square(1, 1, 3, 3);
    // The squares overlap in a 1 by 1 corner, so the area is 4 + 4 - 1 = 7. Each loses one corner
    // and two crossings are added: 3 + 3 + 2 = 8 vertices.
    TOwned<TContours> add(a->BooleanOp(TBooleanOperation::ADD, b.get()));
    ASSERT_EQ(add->Count, 1);
    EXPECT_EQ(add->GetContour(0)->Count, 8);
    EXPECT_DOUBLE_EQ(add->ContoursTotalArea(), 7.0);
    EXPECT_FALSE(add->Tracked);
    EXPECT_EQ(a->GetContour(0)->Count, 4); // operands unchanged
    EXPECT_EQ(b->GetContour(0)->Count, 4);
    int glex = 0, marked = 0;
    for (int i = 0; i < 8; ++i) {
        auto* s = add->GetContour(0)->GetPoint(i)->AsSegment();
        ASSERT_NE(s, nullptr);
        glex += dynamic_cast<TGLExContourLineSegment*>(s) ? 1 : 0;
        marked += s->Mark;
    }
    EXPECT_EQ(glex, 3); // the corners of the first operand that start a kept piece
    // Marks follow the edges rather than the corners. The first operand's pieces start at (0,0),
    // (2,0), (1,2) and (0,2), which makes four marked ones. The piece from (1,2) starts at a
    // crossing, whose vertex is not a TGLExContourLineSegment, hence only three of that class.
    EXPECT_EQ(marked, 4);
    ExpectLinked(add->GetContour(0));

    // A shared edge with mark mode 2: the shared piece is kept once and marked.
    auto right = Square(2, 0, 4, 2);
    TOwned<TContours> sub(a->BooleanOpMarked(TBooleanOperation::SUB, right.get(), 2));
    ASSERT_EQ(sub->Count, 1);
    // The operands share nothing but the edge x = 2, so subtracting takes no area away and must
    // not split the square or leave a sliver.
    EXPECT_DOUBLE_EQ(sub->ContoursTotalArea(), 4.0);

    auto inner = Square(0.5, 0.5, 1.5, 1.5);
    auto hole = Square(0, 0, 2, 2);
    // Works in place: the set itself receives the result. The inner square becomes a second,
    // clockwise ring, and the total is 4 - 1 = 3.
    hole->ApplyBooleanOp(TBooleanOperation::SUB, inner.get());
    ASSERT_EQ(hole->Count, 2);
    EXPECT_DOUBLE_EQ(hole->ContoursTotalArea(), 3.0);
    EXPECT_FALSE(hole->GetContour(1)->IsCounterClockwise());

    // A null operand counts as an empty set: the intersection with it is empty, and subtracting it
    // leaves a copy of the first operand's area.
    TOwned<TContours> none(a->BooleanOp(TBooleanOperation::AND, nullptr));
    EXPECT_EQ(none->Count, 0);
    TOwned<TContours> same(a->BooleanOp(TBooleanOperation::SUB, nullptr));
    EXPECT_DOUBLE_EQ(same->ContoursTotalArea(), 4.0);
}

// A curved piece for the test: bulges to the right of its chord through one middle point.
class TBulgeSegment : public TContourSegment {
public:
    // Takes the bounds from the polyline points. AppendVertices leaves out the end point, so it is
    // added here; otherwise the box could miss the end of the chord. The matrix is ignored.
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d*) const override {
        std::vector<TVec3d> pts;
        AppendVertices(pts);
        pts.push_back(EndPoint());
        min = max = pts[0];
        for (const TVec3d& p : pts)
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], p[k]);
                max[k] = std::max(max[k], p[k]);
            }
    }
    void AppendVertices(std::vector<TVec3d>& out) const override {
        // The middle point is the chord's midpoint moved sideways by half the chord. For (2,0) ->
        // (2,2) that is x = 2 + 2/2 = 3 and y = 1 - 0 = 1. The end is not appended, because the
        // next segment of the ring begins with it.
        const TVec3d e = EndPoint();
        out.push_back(Position);
        out.push_back({(Position.x + e.x) / 2 + (e.y - Position.y) / 2,
                       (Position.y + e.y) / 2 - (e.x - Position.x) / 2, 0});
    }
    // Declines to be split: null means that no new vertex was made.
    TContourPoint* SplitAt(const TContourPoint&, bool& atEnd) override {
        atEnd = false;
        return nullptr;
    }
    // Answers false to both direction checks, so a bulge is not taken for an edge shared with
    // another segment.
    bool MatchesSameDirection(const TContourSegment&) const override { return false; }
    bool MatchesOppositeDirection(const TContourSegment&) const override { return false; }
};

// A session keeps one operand loaded; each operation must give exactly what BooleanOp gives,
// the kept set as either operand, for every operation, with marks and classes carried.
TEST(ContourBooleans, SessionGivesWhatBooleanOpGives) {
    TOwned<TContours> room(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing<TGLExContourLineSegment>(room.get(), {{0, 0}, {10, 0}, {10, 6}, {6, 6}, {6, 10}, {0, 10}});
    AddRing(room.get(), {{2, 2}, {2, 3}, {3, 3}, {3, 2}}); // a hole
    static_cast<TContourSegment*>(room->GetContour(0)->GetPoint(1))->Mark = 1;
    std::vector<TOwned<TContours>> tiles;
    // Lays 13 by 13 tiles of side 0.8 on a slightly skewed grid of step 0.9 that starts outside
    // the room. Some tiles miss it, some cross its edges, some lie inside or touch the hole. The
    // tile for i = j = 0 starts exactly at (0,0) and so runs along two edges of the room.
    for (int i = -1; i < 12; ++i)
        for (int j = -1; j < 12; ++j) {
            const double x = i * 0.9 + 0.05 * j, y = j * 0.9 - 0.03 * i;
            tiles.push_back(Square(x, y, x + 0.8, y + 0.8));
        }
    const TMat4d shift = foundation::Mat4dMakeTranslation(TVec3d{0.25, -0.5, 0});
    const bool keep = KeepRepeatedOperands(false); // BooleanOp loads the room anew each time
    for (bool keptFirst : {false, true})
        for (const TMat4d* m : {static_cast<const TMat4d*>(nullptr), &shift}) {
            // The room is given once per combination of side and matrix and serves all the tiles
            // and operations below. An operation that left traces in the kept operand would show
            // up in a later comparison.
            TBooleanSession session(*room, keptFirst, m);
            for (auto op : {TBooleanOperation::ADD, TBooleanOperation::SUB, TBooleanOperation::AND,
                            TBooleanOperation::XOR, TBooleanOperation::COL})
                for (const auto& tile : tiles) {
                    TOwned<TContours> got(session.Apply(*tile, op, 0, nullptr, m));
                    // The matrix goes with the second operand, which is the tile when the room is
                    // kept as first and the room otherwise. For SUB the order of operands changes
                    // the result, so the two branches must not be swapped.
                    TOwned<TContours> want(keptFirst ? room->BooleanOp(op, tile.get(), nullptr, m)
                                                     : tile->BooleanOp(op, room.get(), nullptr, m));
                    ASSERT_EQ(got->Count, want->Count);
                    for (int r = 0; r < got->Count; ++r) {
                        const TContour* a = got->GetContour(r);
                        const TContour* b = want->GetContour(r);
                        ASSERT_EQ(a->Count, b->Count);
                        // Exact equality is meant: the session must reach the same doubles, with
                        // rings and vertices in the same order, not merely a similar shape.
                        EXPECT_EQ(Positions(a), Positions(b));
                        for (int k = 0; k < a->Count; ++k) {
                            EXPECT_EQ(foundation::ClassOfObject(a->GetPoint(k)),
                                      foundation::ClassOfObject(b->GetPoint(k)));
                            EXPECT_EQ(a->GetPoint(k)->AsSegment()->Mark, b->GetPoint(k)->AsSegment()->Mark);
                        }
                    }
                }
        }
    // Puts back the setting that was saved above, since it applies beyond this test.
    KeepRepeatedOperands(keep);
}

TEST(ContourBooleans, CurvesTakePartThroughTheirPolyline) {
    TOwned<TContours> a(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* ring = a->AddContour();
    ring->AddPoint<TContourLineSegment>()->Position = {0, 0, 0};
    ring->AddPoint<TBulgeSegment>()->Position = {2, 0, 0}; // (2,0) -> (2,2) bulging to (3,1)
    ring->AddPoint<TContourLineSegment>()->Position = {2, 2, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 2, 0};
    // The attribute sits on the curve. It is looked for again at the end on the line piece that
    // starts at the same vertex, because the curve object itself does not reach the result.
    static_cast<TContourSegment*>(ring->GetPoint(1))->SegmentAttribute = 6;
    auto big = Square(-1, -1, 10, 10);
    TOwned<TContours> r(a->BooleanOp(TBooleanOperation::AND, big.get()));
    ASSERT_EQ(r->Count, 1);
    // The bulge triangle has base 2 and height 1, so the area is 4 + 1 = 5. The large square
    // encloses everything, and the result is the outline with the bulge's middle point as fifth
    // vertex.
    EXPECT_DOUBLE_EQ(r->ContoursTotalArea(), 5.0); // the square and the bulge triangle
    TContour* out = r->GetContour(0);
    ASSERT_EQ(out->Count, 5);
    for (int i = 0; i < out->Count; ++i) {
        EXPECT_EQ(dynamic_cast<TBulgeSegment*>(out->GetPoint(i)), nullptr);
        EXPECT_NE(dynamic_cast<TContourLineSegment*>(out->GetPoint(i)), nullptr);
    }
    EXPECT_EQ(static_cast<TContourSegment*>(out->GetPoint(1))->SegmentAttribute, 6);
}

TEST(ContourBooleans, MatrixAppliesToTheSecondOperand) {
    auto a = Square(0, 0, 2, 2);
    auto b = Square(0, 0, 2, 2);
    TMat4d m{};
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1;
    m[3][0] = 1; // translate x by 1
    m[3][1] = 1;
    // The second square moves to (1,1)-(3,3), and the common part is 1 by 1. Without the matrix
    // the squares would coincide and the area would be 4.
    TOwned<TContours> r(a->BooleanOp(TBooleanOperation::AND, b.get(), nullptr, &m));
    EXPECT_DOUBLE_EQ(r->ContoursTotalArea(), 1.0);
}

TEST(ContourBooleans, SplitByLineOfTheUnitSquare) {
    auto sq = Square(0, 0, 1, 1);
    TContours* left = nullptr;
    TContours* right = nullptr;
    // Left is meant looking along the direction: the line runs upwards through x = 0.5, so the
    // left part has the smaller x.
    sq->SplitByLine({0.5, 0, 0}, {0, 1, 0}, left, right);
    // SplitByLine hands over two new sets through plain pointers; they are given owners at once,
    // so that a failing assertion below does not leak them.
    TOwned<TContours> l(left), r(right);
    ASSERT_EQ(l->Count, 1);
    ASSERT_EQ(r->Count, 1);
    TVec3d mn, mx;
    l->GetBounds(mn, mx);
    EXPECT_EQ(mn.x, 0.0);
    EXPECT_EQ(mx.x, 0.5);
    EXPECT_EQ(mx.y, 1.0);
    r->GetBounds(mn, mx);
    EXPECT_EQ(mn.x, 0.5);
    EXPECT_EQ(mx.x, 1.0);
    EXPECT_DOUBLE_EQ(l->ContoursTotalArea(), 0.5);
    EXPECT_DOUBLE_EQ(r->ContoursTotalArea(), 0.5);
}

TEST(ContourBooleans, PointInContours) {
    auto sq = Square(0, 0, 2, 2);
    AddRing(sq.get(), {{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}}); // a hole
    struct Q {
        TVec3d p;
        bool inside;
        bool onBoundary;
    };
    // A boundary point reports false and sets the flag, so the result alone cannot tell "on the
    // edge" from "outside". This holds for the hole's edge too, as at (0.5, 1). (-1, 0.5) and
    // (0.25, 0.5) lie at the height of the hole's lower corners, where a count of crossings easily
    // goes wrong.
    for (const Q& q :
         {Q{{0, 0, 0}, false, true}, Q{{2, 1, 0}, false, true}, Q{{1, 0, 0}, false, true},
          Q{{0.25, 1, 0}, true, false}, Q{{1, 1, 0}, false, false}, Q{{3, 1, 0}, false, false},
          Q{{-1, 0.5, 0}, false, false}, Q{{0.5, 1, 0}, false, true}, Q{{0.25, 0.5, 0}, true, false}}) {
        bool on = false;
        EXPECT_EQ(sq->PointInContours(q.p, nullptr, on), q.inside) << q.p.x << "," << q.p.y;
        EXPECT_EQ(on, q.onBoundary) << q.p.x << "," << q.p.y;
    }
    bool on = false;
    // The ring passed as second argument is left out of the test. Without the hole, (1,1) lies
    // simply inside the outer square.
    EXPECT_TRUE(sq->PointInContours({1, 1, 0}, sq->GetContour(1), on)); // the hole left out
}

TEST(ContourBooleans, ClassifyPointsOfALooseList) {
    auto sq = Square(0, 0, 2, 2);
    TOwned<TGeomPointsList> pts(TBaseObject::New<TGeomPointsList>(nullptr));
    for (auto [x, y] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {3.0, 1.0}, {0.0, 0.0}})
        pts->AddPointOfClass(foundation::ClassOf<TContourGeomPoint>())->Position = {x, y, 0};
    // The order of the list matters: a point on the boundary takes the class of the one before it.
    // The corner (0,0) comes after (3,1) and becomes Outside, while (2,1) comes after (1,1) and
    // becomes Inside.
    pts->ClassifyPoints(*sq);
    EXPECT_EQ(pts->GetPoint(0)->BooleanInfo()->PointClass, TPointClass::Inside);
    EXPECT_EQ(pts->GetPoint(1)->BooleanInfo()->PointClass, TPointClass::Inside); // on the edge: previous
    EXPECT_EQ(pts->GetPoint(2)->BooleanInfo()->PointClass, TPointClass::Outside);
    EXPECT_EQ(pts->GetPoint(3)->BooleanInfo()->PointClass, TPointClass::Outside);
    EXPECT_EQ(pts->NearestTo({2.9, 1.2, 0}), pts->GetPoint(2));
    EXPECT_EQ(pts->LastIndexAt(TVec3d{0, 0, 0}), 3);
    EXPECT_EQ(pts->LastIndexAt(TVec3d{5, 0, 0}), -1);
}

TEST(ContourSegments, LineIntersectionsQueueAndSplit) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TOwned<TGeomPointsList> geom(TBaseObject::New<TGeomPointsList>(nullptr));
    TContour* a = AddRing(set.get(), {{0, 0}, {2, 2}, {3, 0}});
    TContour* b = AddRing(set.get(), {{0, 2}, {2, 0}, {-1, 0}});
    // Set on one operand only. Both new vertices at the crossing must show it later, although the
    // first segment's start was not given this value.
    b->GetPoint(0)->Carried = 4.5;
    auto* sa = a->GetPoint(0)->AsSegment();
    auto* sb = b->GetPoint(0)->AsSegment();
    // Finding crossings and cutting are two steps. This call stores the point (1,1) once in the
    // shared list and queues it on both segments; the rings keep three vertices until
    // InsertQueuedIntersections runs.
    ASSERT_TRUE(sa->IntersectWith(*sb, *geom));
    ASSERT_EQ(geom->Count, 1);
    ASSERT_EQ(sa->Queue->Count, 1);
    ASSERT_EQ(sb->Queue->Count, 1);
    EXPECT_EQ(sa->Queue->GetInfo(0)->GeomPoint->Position.x, 1.0);
    sa->InsertQueuedIntersections();
    sb->InsertQueuedIntersections();
    ASSERT_EQ(a->Count, 4);
    ASSERT_EQ(b->Count, 4);
    EXPECT_EQ(Positions(a)[1], (std::pair<double, double>{1, 1}));
    EXPECT_EQ(b->GetPoint(1)->Carried, 4.5);
    EXPECT_EQ(a->GetPoint(1)->Carried, 4.5);
    // The queue is gone after insertion, so a test has to read its entries before that call.
    EXPECT_EQ(sa->Queue, nullptr);
    ExpectLinked(a);

    // Collinear overlap: the two ends of the common piece.
    TContour* c = AddRing(set.get(), {{0, 5}, {2, 5}, {2, 6}});
    TContour* d = AddRing(set.get(), {{1, 5}, {3, 5}, {3, 6}});
    // The lines run over x = 0..2 and x = 1..3 at the same height, so they share 1..2. There is no
    // single crossing, and both ends of that piece are queued on both segments.
    ASSERT_TRUE(c->GetPoint(0)->AsSegment()->IntersectWith(*d->GetPoint(0)->AsSegment(), *geom));
    EXPECT_EQ(c->GetPoint(0)->AsSegment()->Queue->Count, 2);
    EXPECT_EQ(d->GetPoint(0)->AsSegment()->Queue->Count, 2);
    EXPECT_GE(geom->LastIndexAt(TVec3d{1, 5, 0}), 0);
    EXPECT_GE(geom->LastIndexAt(TVec3d{2, 5, 0}), 0);

    // Touching at a shared end: that end, no new vertex.
    TContour* e = AddRing(set.get(), {{0, 8}, {1, 9}, {0, 9}});
    TContour* f = AddRing(set.get(), {{1, 9}, {2, 8}, {2, 9}});
    // (1,9) is the end of one segment and the start of the other. The contact is reported as true,
    // but inserting adds nothing, since a vertex already stands there.
    ASSERT_TRUE(e->GetPoint(0)->AsSegment()->IntersectWith(*f->GetPoint(0)->AsSegment(), *geom));
    e->GetPoint(0)->AsSegment()->InsertQueuedIntersections();
    f->GetPoint(0)->AsSegment()->InsertQueuedIntersections();
    EXPECT_EQ(e->Count, 3);
    EXPECT_EQ(f->Count, 3);

    // A vertex strictly inside a line within the epsilon touches it; one at its end does not.
    TContour* g = AddRing(set.get(), {{0, 20}, {2, 20}, {2, 21}});
    TOwned<TSegmentList> touched(TBaseObject::New<TSegmentList>(nullptr));
    TContourPoint* near = AddRing(set.get(), {{1, 20 + 1e-12}, {1, 19}, {0.5, 19}})->GetPoint(0);
    auto* line = g->GetPoint(0)->AsSegment();
    EXPECT_TRUE(line->AddTouchingPoint(*near, *touched, *geom));
    // The second call for the same vertex still answers true, yet the segment is listed only once
    // and, as the count of 4 below shows, the vertex is inserted only once.
    EXPECT_TRUE(line->AddTouchingPoint(*near, *touched, *geom));
    EXPECT_EQ(touched->Count, 1);
    EXPECT_FALSE(line->AddTouchingPoint(*g->GetPoint(1), *touched, *geom));
    line->InsertQueuedIntersections();
    EXPECT_EQ(g->Count, 4);
    // The new vertex takes the touching point's exact position instead of its projection onto y =
    // 20, so both rings meet in the same coordinates.
    EXPECT_EQ(g->GetPoint(1)->Position.y, 20 + 1e-12);
}

TEST(ContourModel, ClusterRecordsRoundTrip) {
    RegisterContourClasses();
    TOwned<TContours> set(TBaseObject::New<TContours>(nullptr));
    TContour* r = AddRing<TGLExContourLineSegment>(set.get(), {{0, 0}, {1, 0}, {0.5, 1}});
    // Values that differ from the defaults are spread over the ring and two vertices, so that a
    // field left out of the records or stored with the wrong vertex is noticed.
    r->GroupFlag = 7;
    r->GetPoint(1)->Attribute = 9;
    r->GetPoint(1)->Carried = 2.5;
    static_cast<TContourSegment*>(r->GetPoint(2))->SourceStart = {1, 2, 3};
    AddRing(set.get(), {{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, set.get(), 99, 5, 1, true);
    // Saving leaves the position behind the written data; loading has to start at the beginning.
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    TOwned<TContours> back(TBaseObject::New<TContours>(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 99, 5), 0);
    ASSERT_EQ(back->Count, 2);
    TContour* b = back->GetContour(0);
    ASSERT_EQ(b->Count, 3);
    EXPECT_EQ(b->GroupFlag, 7);
    EXPECT_NE(dynamic_cast<TGLExContourLineSegment*>(b->GetPoint(0)), nullptr);
    EXPECT_EQ(b->GetPoint(1)->Attribute, 9);
    EXPECT_EQ(b->GetPoint(1)->Carried, 2.5);
    EXPECT_EQ(b->GetPoint(2)->Position.y, 1.0);
    EXPECT_EQ(static_cast<TContourSegment*>(b->GetPoint(2))->SourceStart.z, 3.0);
    ExpectLinked(b);
    EXPECT_DOUBLE_EQ(back->ContoursTotalArea(), set->ContoursTotalArea());
}

TEST(ContourModel, TrackedSetsReportToTheJournalAndResultSetsDoNot) {
    TOwned<foundation::TBaseList> root(TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 40));
    TContours* set = TBaseObject::New<TContours>(root.get());
    TContour* ring = AddRing(set, {{0, 0}, {1, 0}, {1, 1}});
    ASSERT_TRUE(set->Tracked && ring->Tracked && ring->GetPoint(0)->Tracked);
    // Clears the per-step flags left over from building the ring. Only then can the first move
    // below be reported as a change.
    for (TBaseObject* o : {static_cast<TBaseObject*>(set), static_cast<TBaseObject*>(ring)})
        o->MaskFlags(foundation::cfKeepMask); // a new undo step
    for (int i = 0; i < ring->Count; ++i)
        ring->GetPoint(i)->MaskFlags(foundation::cfKeepMask);
    testobjects::TRecordingJournal journal;
    {
        foundation::ScopedJournal scope(&journal);
        ring->GetPoint(1)->MoveTo({2, 0, 0});
        ring->GetPoint(1)->MoveTo({3, 0, 0}); // once per step
        // Building a result set while the journal is active must add no entries; the single call
        // counted below comes from the vertex moves alone.
        TOwned<TContours> result(set->BooleanOp(TBooleanOperation::ADD, nullptr));
        EXPECT_FALSE(result->Tracked);
        EXPECT_FALSE(result->GetContour(0)->GetPoint(0)->Tracked);
    }
    ASSERT_EQ(journal.calls.size(), 1u);
    // rfind with position 0 is a test for the beginning of the string; what follows the class name
    // is left open.
    EXPECT_EQ(journal.calls[0].rfind("Changed TContourLineSegment:", 0), 0u);
    foundation::FreeObject(set);
}

TEST(ContourModel, UndoAndRedoOfVertexChangesThroughTheJournal) {
    RegisterContourClasses();
    TOwned<TContours> set(TBaseObject::CreateWithID<TContours>(nullptr, 40));
    TOwned<foundation::TChangeMonitor> journal(TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    journal->Root = set.get();
    // Locals are destroyed in reverse order: first this scope, then the journal, then the set that
    // the journal refers to through Root. Declaring them in another order would leave the journal
    // with a dangling root.
    foundation::ScopedJournal scope(journal.get());
    auto state = [&] {
        std::vector<std::pair<double, double>> all;
        for (int i = 0; i < set->Count; ++i)
            for (auto p : Positions(set->GetContour(i)))
                all.push_back(p);
        return all;
    };
    TContour* ring = AddRing(set.get(), {{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    // Closes the building of the ring as a step of its own, so that the two undos below go back to
    // the full rectangle and not to an empty set.
    journal->CommitStep(1);
    const auto base = state();

    ring->GetPoint(2)->MoveTo({5, 5, 0});
    journal->CommitStep(2);
    const auto moved = state();
    // Removes (4,0), which changes the list and its neighbours' links, whereas step 2 only changed
    // a position. Undo must therefore restore both kinds of change.
    ring->Delete(1);
    journal->CommitStep(3);
    const auto deleted = state();
    ASSERT_EQ(deleted.size(), 3u);

    ASSERT_TRUE(journal->Undo());
    EXPECT_EQ(state(), moved);
    ASSERT_TRUE(journal->Undo());
    EXPECT_EQ(state(), base);
    ASSERT_TRUE(journal->Redo());
    EXPECT_EQ(state(), moved);
    ASSERT_TRUE(journal->Redo());
    EXPECT_EQ(state(), deleted);
    // Equal coordinates do not prove intact links; after a vertex has been put back and removed
    // again, the neighbours must point at each other.
    ExpectLinked(set->GetContour(0));
}

} // namespace
