#include "geometry/BooleanEngine.h"

#include "foundation/LogSink.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace geometry;

namespace {

using Ring = std::vector<TPoint2d>;
using Region = std::vector<Ring>;

void Load(TBooleanEngine& e, int operand, const Region& region) {
    for (const Ring& r : region)
        e.AddRing(operand, r);
}

TBooleanResult RunOp(const Region& a, const Region& b, TBooleanOperation op, bool selfIntersect = false) {
    TBooleanEngine e;
    Load(e, TBooleanEngine::kA, a);
    Load(e, TBooleanEngine::kB, b);
    TBooleanResult r;
    e.Execute(op, 0, selfIntersect, r);
    return r;
}

Ring Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
Ring Reversed(Ring r) {
    std::reverse(r.begin(), r.end());
    return r;
}

struct Case {
    const char* name;
    Region a, b;
    TBooleanOperation op;
    double area;
    int rings;
    int vertices;
    int negativeRings; // clockwise rings (holes)
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BooleanTable : public ::testing::TestWithParam<Case> {};

TEST_P(BooleanTable, AreaRingsVerticesOrientation) {
    const Case& c = GetParam();
    // No ring here crosses itself: the self-intersection pass changes nothing.
    for (const bool selfIntersect : {false, true}) {
        SCOPED_TRACE(selfIntersect ? "with the self-intersection pass"
                                   : "without the self-intersection pass");
        const TBooleanResult r = RunOp(c.a, c.b, c.op, selfIntersect);
        EXPECT_NEAR(r.TotalArea(), c.area, 1e-9);
        EXPECT_EQ(static_cast<int>(r.rings.size()), c.rings);
        EXPECT_EQ(static_cast<int>(r.vertices.size()), c.vertices);
        int negative = 0;
        for (std::size_t i = 0; i < r.rings.size(); ++i)
            negative += r.SignedArea(i) < 0 ? 1 : 0;
        EXPECT_EQ(negative, c.negativeRings);
        EXPECT_FALSE(r.HasCrossingEdges());
    }
}

using Op = TBooleanOperation;
const Region kSq02 = {Rect(0, 0, 2, 2)};
const Region kSq13 = {Rect(1, 1, 3, 3)};
const Region kRight = {Rect(2, 0, 4, 2)};
const Region kInner = {Rect(0.5, 0.5, 1.5, 1.5)};
const Region kFar = {Rect(5, 5, 6, 6)};
const Region kFrame = {Rect(0, 0, 4, 4), Reversed(Rect(1, 1, 3, 3))};
const Region kTall = {Rect(1, 1, 2, 4)};
const Region kCornerPair = {Rect(0, 2, 2, 3), Rect(2, 3, 4, 5)};
const Region kBig = {Rect(0, 0, 10, 10)};
const Region kPost = {Rect(3, 0, 5, 6)};
const Region kEdgePair = {Rect(2, 2, 4, 4), Rect(4, 2, 6, 4)};
const Region kCell = {Rect(3, 2, 4, 3)};
const Region kEdgePair2 = {Rect(2, 1, 3, 3), Rect(3, 1, 6, 3)};
// Two rings of one operand sharing only part of an edge (a T-junction at (1,1) and (1,2)), and a
// rectangle across the shared piece.
const Region kTJunction = {Rect(0, 0, 1, 2), Rect(1, 1, 2, 3)};
const Region kAcrossJunction = {Rect(0.5, 1.2, 1.5, 1.8)};
// Running bond: two rows of bricks, the upper row offset by half a brick.
const Region kBond = {Rect(0, 0, 2, 1), Rect(2, 0, 4, 1), Rect(-1, 1, 1, 2), Rect(1, 1, 3, 2),
                      Rect(3, 1, 5, 2)};
// Tiles of 20 x 20 mm laid without joints, 4 by 4: every inner edge is shared by two tiles.
const Region kTiles = [] {
    Region tiles;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            tiles.push_back(Rect(col * 0.02, row * 0.02, (col + 1) * 0.02, (row + 1) * 0.02));
    return tiles;
}();
const Region kBowTie = {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}; // touches itself at (1,1)

INSTANTIATE_TEST_SUITE_P(
    Cases, BooleanTable,
    ::testing::Values(
        Case{"overlap_add", kSq02, kSq13, Op::ADD, 7, 1, 8, 0},
        Case{"overlap_sub", kSq02, kSq13, Op::SUB, 3, 1, 6, 0},
        Case{"overlap_and", kSq02, kSq13, Op::AND, 1, 1, 4, 0},
        Case{"overlap_xor", kSq02, kSq13, Op::XOR, 6, 2, 12, 1},
        Case{"shared_add", kSq02, kRight, Op::ADD, 8, 1, 4, 0},
        Case{"shared_and", kSq02, kRight, Op::AND, 0, 0, 0, 0},
        Case{"shared_sub", kSq02, kRight, Op::SUB, 4, 1, 4, 0},
        Case{"contained_sub", kSq02, kInner, Op::SUB, 3, 2, 8, 1},
        Case{"contained_add", kSq02, kInner, Op::ADD, 4, 1, 4, 0},
        Case{"contained_and", kSq02, kInner, Op::AND, 1, 1, 4, 0},
        Case{"contained_xor", kSq02, kInner, Op::XOR, 3, 2, 8, 1},
        Case{"disjoint_add", kSq02, kFar, Op::ADD, 5, 2, 8, 0},
        Case{"disjoint_and", kSq02, kFar, Op::AND, 0, 0, 0, 0},
        Case{"disjoint_xor", kSq02, kFar, Op::XOR, 5, 2, 8, 0},
        Case{"nested_and_frame", kFrame, kSq02, Op::AND, 3, 1, 6, 0},
        Case{"nested_add_into_hole", kFrame, {Rect(1.5, 1.5, 2.5, 2.5)}, Op::ADD, 13, 3, 12, 1},
        Case{"nested_sub_hole", kFrame, kInner, Op::SUB, 11.25, 2, 12, 1},
        Case{"bowtie_and", kBowTie, {Rect(0, 0, 2, 2)}, Op::AND, 2, 1, 6, 0},
        Case{"overlap_col", kSq02, kSq13, Op::COL, 7, 2, 10, 0},
        Case{"contained_col", kSq02, kInner, Op::COL, 4, 1, 4, 0},
        Case{"shared_xor", kSq02, kRight, Op::XOR, 8, 1, 4, 0},
        // Both edges of the first operand at (2,3) coincide with the two rings of the second.
        Case{"touching_rings_and", kTall, kCornerPair, Op::AND, 1, 1, 4, 0},
        Case{"touching_rings_sub", kTall, kCornerPair, Op::SUB, 2, 2, 8, 0},
        // Rings of one operand sharing an edge: the edge lies inside that operand.
        Case{"shared_edge_rings_sub_hole", kBig, kEdgePair, Op::SUB, 92, 2, 8, 1},
        Case{"shared_edge_rings_sub_cut", kPost, kEdgePair, Op::SUB, 8, 2, 8, 0},
        Case{"shared_edge_rings_along_edge", kCell, kEdgePair2, Op::SUB, 0, 0, 0, 0},
        Case{"tjunction_add", kTJunction, kAcrossJunction, Op::ADD, 4, 1, 8, 0},
        Case{"tjunction_sub", kTJunction, kAcrossJunction, Op::SUB, 3.4, 2, 12, 1},
        Case{"tjunction_xor", kTJunction, kAcrossJunction, Op::XOR, 3.4, 2, 12, 1},
        Case{"tjunction_and", kTJunction, kAcrossJunction, Op::AND, 0.6, 1, 4, 0},
        Case{"tjunction_as_second_sub", {Rect(0.5, 0.5, 1.5, 2.5)}, kTJunction, Op::SUB, 0.5, 2, 8, 0},
        Case{"bond_add", kBond, {Rect(0.5, 0.5, 3.5, 2.5)}, Op::ADD, 11.5, 1, 12, 0},
        Case{"bond_sub", kBond, {Rect(0.5, 0.5, 3.5, 2.5)}, Op::SUB, 5.5, 1, 12, 0},
        Case{"bond_as_hole", {Rect(-2, -1, 6, 3)}, kBond, Op::SUB, 22, 2, 12, 1},
        Case{"bond_alone_add", kBond, {}, Op::ADD, 10, 1, 8, 0},
        Case{"tiles_alone_add", kTiles, {}, Op::ADD, 16 * 0.0004, 1, 4, 0},
        Case{"tiles_alone_xor", kTiles, {}, Op::XOR, 16 * 0.0004, 1, 4, 0},
        Case{"tiles_sub", {Rect(-0.01, -0.01, 0.09, 0.09)}, kTiles, Op::SUB, 0.01 - 16 * 0.0004, 2, 8, 1},
        Case{"empty_b_add", kSq02, {}, Op::ADD, 4, 1, 4, 0},
        Case{"empty_b_and", kSq02, {}, Op::AND, 0, 0, 0, 0},
        Case{"empty_a_add", {}, kSq02, Op::ADD, 4, 1, 4, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BooleanEngine, RingTouchingItselfIsSplitBeforeClassification) {
    TBooleanEngine e;
    Load(e, TBooleanEngine::kA, kBowTie);
    Load(e, TBooleanEngine::kB, {Rect(5, 5, 6, 6)});
    TBooleanResult r;
    e.Execute(Op::ADD, 0, false, r);
    int ringsOfA = 0;
    for (int i = 0; i < e.RingCount(); ++i)
        if (e.RingAlive(i) && e.RingOperand(i) == TBooleanEngine::kA) {
            ++ringsOfA;
            EXPECT_EQ(e.RingPositions(i).size(), 3u);
        }
    EXPECT_EQ(ringsOfA, 2);
    EXPECT_NEAR(r.TotalArea(), 3.0, 1e-12);
}

// Star polygons turn the same way at every vertex but go round more than once: the
// self-intersection pass splits them at their crossings (a convex ring, which goes round once,
// needs no splitting).
TEST(BooleanEngine, SelfIntersectionPassSplitsRingsGoingRoundMoreThanOnce) {
    auto star = [](int n, int step, double radius) {
        Ring r;
        for (int k = 0; k < n; ++k) {
            const double a = 0.5 + 2 * M_PI * step * k / n;
            r.push_back({radius * std::cos(a), radius * std::sin(a)});
        }
        return r;
    };
    struct StarCase {
        Ring ring;
        double area;
        std::size_t rings, vertices;
    } cases[] = {{star(5, 2, 2), 5.877852522882, 2, 15},
                 {star(7, 2, 3), 30.710229233623, 2, 21},
                 {star(7, 3, 3), 13.667337782205, 3, 35},
                 {star(7, 1, 3), 24.627691697715, 1, 7}};
    for (const StarCase& c : cases) {
        const TBooleanResult r = RunOp({c.ring}, {}, Op::ADD, true);
        EXPECT_NEAR(r.TotalArea(), c.area, 1e-9) << c.ring.size();
        EXPECT_EQ(r.rings.size(), c.rings) << c.ring.size();
        EXPECT_EQ(r.vertices.size(), c.vertices) << c.ring.size();
    }
}

TEST(BooleanEngine, PointTestOnVertexEdgeInsideOutside) {
    TBooleanEngine e;
    Load(e, TBooleanEngine::kA, kSq02);
    bool on = false;
    EXPECT_FALSE(e.PointInContours(TBooleanEngine::kA, {2, 2}, -1, on));
    EXPECT_TRUE(on);
    EXPECT_FALSE(e.PointInContours(TBooleanEngine::kA, {1, 0}, -1, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(e.PointInContours(TBooleanEngine::kA, {1, 1}, -1, on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(e.PointInContours(TBooleanEngine::kA, {-1, 2}, -1, on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(e.PointInContours(TBooleanEngine::kA, {1, 2 - 1e-9}, -1, on)); // the ray meets a corner
    EXPECT_FALSE(on);
}

// An operand of many rings (turned tiles with joints, a frame with holes) is tested through a grid
// of ring boxes: every answer must be that of the winding number, also for rays through vertices.
TEST(BooleanEngine, PointTestOverManyRingsAgreesWithTheWindingNumber) {
    TBooleanEngine e;
    Region tiles;
    const double a = 0.5, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            Ring t;
            for (auto [du, dv] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
                const double u = i * 1.2 + du, v = j * 1.2 + dv;
                t.push_back({c * u - s * v, s * u + c * v});
            }
            tiles.push_back(t);
        }
    tiles.push_back(Rect(-40, -40, 60, 60));
    tiles.push_back(Reversed(Rect(-35, -35, 55, 55))); // a frame around them
    Load(e, TBooleanEngine::kA, tiles);
    e.Prepare(false);
    TBooleanResult region;
    for (const Ring& r : tiles) {
        region.rings.push_back(
            {static_cast<std::uint32_t>(region.vertices.size()), static_cast<std::uint32_t>(r.size())});
        for (TPoint2d p : r)
            region.vertices.push_back({p.x, p.y});
    }
    std::vector<TPoint2d> queries;
    for (int k = 0; k < 3000; ++k)
        queries.push_back(
            {-45 + 110 * ((k * 7919) % 3001) / 3001.0, -45 + 110 * ((k * 104729) % 2999) / 2999.0});
    for (std::size_t i = 0; i + 2 < tiles.size(); ++i)
        for (TPoint2d p : tiles[i])
            queries.push_back({p.x - 0.3, p.y}); // the ray passes a tile's vertex
    for (TPoint2d q : queries) {
        bool on = false;
        const bool inside = e.PointInContours(TBooleanEngine::kA, q, -1, on);
        ASSERT_FALSE(on);
        EXPECT_EQ(inside, region.Winding(q) == 1) << q.x << ", " << q.y;
    }
}

TEST(BooleanEngine, NearlyCoincidentInputIsSnappedAndMerged) {
    // Vertices a fraction of the grid step apart and a touching vertex of the other operand.
    const Region a = {{{0, 0}, {2, 0}, {2, 2}, {1e-12, 2}}};
    const Region b = {{{2 + 1e-12, 1}, {3, 0}, {3, 2}}};
    const TBooleanResult r = RunOp(a, b, Op::ADD);
    EXPECT_NEAR(r.TotalArea(), 5.0, 1e-9);
    ASSERT_EQ(r.rings.size(), 1u);
    EXPECT_EQ(TBooleanEngine::MergeCollinear(const_cast<TBooleanResult&>(r)), 0);
}

TEST(BooleanEngine, MergeCollinearCompactsRingsInPlaceInAnyBufferOrder) {
    // Two squares with a vertex in the middle of an edge; the second ring's vertices come first in
    // the buffer, and a stray vertex belongs to no ring.
    TBooleanResult r;
    auto add = [&r](double x, double y, std::int32_t tag) {
        r.vertices.push_back({x, y, 0.0, tag, 0, false});
    };
    add(10, 10, 20), add(11, 10, 21), add(12, 10, 22), add(12, 12, 23), add(10, 12, 24);
    add(99, 99, 99);
    add(0, 0, 10), add(1, 0, 11), add(2, 0, 12), add(2, 2, 13), add(0, 2, 14);
    for (int pass = 0; pass < 2; ++pass) {
        TBooleanResult t = r;
        if (pass == 0)
            t.rings = {{6, 5, 0, -1}, {0, 5, 0, -1}};
        else
            t.rings = {{0, 5, 0, -1}, {6, 5, 0, -1}}; // in buffer order, with the stray vertex between
        EXPECT_EQ(TBooleanEngine::MergeCollinear(t), 2);
        ASSERT_EQ(t.rings.size(), 2u);
        ASSERT_EQ(t.vertices.size(), 8u);
        for (std::size_t k = 0; k < 2; ++k) {
            const TBooleanResultRing& ring = t.rings[k];
            EXPECT_EQ(ring.start, 4 * k);
            ASSERT_EQ(ring.count, 4u);
            const int base = (pass == 0) == (k == 0) ? 10 : 20;
            const std::int32_t tags[] = {base, base + 2, base + 3, base + 4};
            for (std::uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(t.vertices[ring.start + i].tag, tags[i]) << pass << " " << k << " " << i;
            EXPECT_NEAR(t.SignedArea(k), 4.0, 1e-12);
        }
    }
}

TEST(BooleanEngine, MergeCollinearRunsAcrossTheStartAndKeepsMarkChangesAndSpikes) {
    // Each ring's vertices (x, y, mark; the tag is the index) and the tags that stay.
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> points;
        std::vector<std::int32_t> kept;
    };
    const Case cases[] = {
        {"first vertex on the last piece's line",
         {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}},
         {1, 2, 3, 4}},
        {"the same with another mark",
         {{1, 0, 1}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}},
         {0, 1, 2, 3, 4}},
        {"a run of three", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}}, {0, 3, 4, 5}},
        {"a run over the start",
         {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}},
         {1, 2, 3, 4}},
        {"a spike back along its line",
         {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}},
         {0, 1, 2, 3, 4}},
        {"a marked run within a run",
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}},
         {0, 1, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        TBooleanResult r;
        for (std::size_t i = 0; i < c.points.size(); ++i)
            r.vertices.push_back({c.points[i][0], c.points[i][1], 0.0, static_cast<std::int32_t>(i),
                                  static_cast<std::uint8_t>(c.points[i][2]), false});
        r.rings = {{0, static_cast<std::uint32_t>(c.points.size()), 0, -1}};
        TBooleanEngine::MergeCollinear(r);
        std::vector<std::int32_t> tags;
        for (const TBooleanResultVertex& v : r.vertices)
            tags.push_back(v.tag);
        EXPECT_EQ(tags, c.kept) << c.name;
        EXPECT_EQ(r.rings[0].count, c.kept.size()) << c.name;
    }
}

std::vector<std::string> gLogLines;
void RememberLogLine(int, const std::string& text, bool) {
    gLogLines.push_back(text);
}

TEST(BooleanEngine, RingWithVertexBeyondTheGridIsLeftOutWholeAndLoggedOnce) {
    gLogLines.clear();
    foundation::SetFoundationLogRoutine(&RememberLogLine);
    const double far = 536870912.0; // 2^29
    for (TPoint2d bad : {TPoint2d{far, 0.5}, TPoint2d{0.5, -far}, TPoint2d{NAN, 0.5}}) {
        gLogLines.clear();
        // Dropping only the bad vertices would leave a square and a triangle behind.
        const Region a = {{{0, 0}, {2, 0}, bad, {2, 2}, {0, 2}}, {{{1, 2.5}, {2, 2.5}, bad, {1, 3}}}};
        const TBooleanResult r = RunOp(a, {Rect(10, 10, 11, 11)}, Op::ADD);
        EXPECT_NEAR(r.TotalArea(), 1.0, 1e-12);
        EXPECT_EQ(r.rings.size(), 1u);
        EXPECT_EQ(gLogLines.size(), 1u);
    }
    gLogLines.clear();
    RunOp({Rect(0, 0, far - 1, 1)}, {Rect(1, 0, 2, 2)}, Op::SUB); // just within range
    EXPECT_TRUE(gLogLines.empty());
    foundation::SetFoundationLogRoutine(nullptr);
}

TEST(BooleanEngine, MarkModesOnSharedEdges) {
    for (std::uint8_t mode : {0, 1, 2}) {
        TBooleanEngine e;
        e.BeginRing(TBooleanEngine::kA);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 2.0}, {0.0, 2.0}})
            e.AddVertex(x, y, 1);
        e.BeginRing(TBooleanEngine::kB);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {0.0, 1.0}})
            e.AddVertex(x, y, 0);
        TBooleanResult r;
        e.Execute(Op::AND, mode, false, r);
        ASSERT_EQ(r.rings.size(), 1u);
        // The shared bottom edge: kept mark (0: A's 1), both marked (1: no), either (2: yes).
        int bottom = -1;
        for (std::uint32_t i = 0; i < r.rings[0].count; ++i)
            if (r.vertices[i].x == 0 && r.vertices[i].y == 0) bottom = static_cast<int>(i);
        ASSERT_GE(bottom, 0);
        EXPECT_EQ(r.vertices[bottom].mark, mode == 1 ? 0 : 1) << int(mode);
    }
}

} // namespace

namespace {

TEST(ContourGrid, ExactPredicatesAndSnapping) {
    using geometry::CompareDirections;
    using geometry::OrientSign;
    // Collinear points, and a turn below the double rounding of the determinant either way.
    EXPECT_EQ(OrientSign({0, 0}, {3, 9}, {1, 3}), 0);
    EXPECT_EQ(OrientSign({0, 0}, {3, 9}, {1, 3 + 1e-15}), 1);
    EXPECT_EQ(OrientSign({0, 0}, {3, 9}, {1, 3 - 1e-15}), -1);
    EXPECT_EQ(OrientSign({1, 1}, {2, 1}, {5, 1}), 0);
    EXPECT_EQ(OrientSign({1, 1}, {1, 2}, {1, -7}), 0);
    // Directions: the same way at different lengths, half planes, order.
    EXPECT_EQ(CompareDirections({0, 0}, {1, 3}, {3, 9}), 0);
    EXPECT_EQ(CompareDirections({0, 0}, {1, 0}, {0, 1}), -1);
    EXPECT_EQ(CompareDirections({0, 0}, {-1, 0}, {0, -1}), -1);
    EXPECT_EQ(CompareDirections({0, 0}, {1, -1e-300}, {1, 0}), 1); // just below +x is the largest angle
    EXPECT_EQ(geometry::SnapCoordinate(1.0), 1.0);
    EXPECT_EQ(geometry::SnapCoordinate(-0.75), -0.75);
    EXPECT_LE(std::fabs(geometry::SnapCoordinate(0.1) - 0.1), geometry::kContourEpsilon / 2);
    // Bit for bit the nearest grid multiple that nearbyint gives (ties to even, the sign of a zero
    // kept), over halves, whole grid steps, the coordinate range and beyond, and what is no number.
    auto reference = [](double v) {
        return std::nearbyint(v * geometry::kContourGridScale) / geometry::kContourGridScale;
    };
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const double e = geometry::kContourEpsilon;
    std::vector<double> values = {0.0,     -0.0,     e / 2,        -e / 2,         1.5 * e,
                                  2.5 * e, -2.5 * e, e / 3,        -e / 3,         1e-300,
                                  -1e-300, 2.5e5,    262144.5 * e, 536870911.9999, -536870911.75,
                                  1e17,    -3e30,    HUGE_VAL,     -HUGE_VAL,      NAN};
    std::mt19937_64 rng(7);
    for (int k = 0; k < 20000; ++k) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 80) - 40);
        values.push_back((static_cast<double>(rng() % 2000001) - 1000000.0) / 7.0 * scale);
        values.push_back((static_cast<double>(rng() % 4096) + 0.5) * e); // exact ties
    }
    for (const double v : values)
        EXPECT_EQ(bits(geometry::SnapCoordinate(v)), bits(reference(v))) << v;
}

// A run of vertices added at once gives the operation that adding them one by one gives: the same
// result vertex for vertex (positions, tags, marks, carried values, order), a ring with a vertex
// off the grid left out alike, a run added after single vertices of the same ring joined after them.
TEST(BooleanEngine, VertexRunsLoadAsSingleVertices) {
    struct Point {
        double x, y;
        std::uint8_t mark;
        double carried;
    };
    using Run = std::vector<Point>;
    struct RingCase {
        int operand;
        std::vector<Run> runs; // the first vertex of each run but the first is added alone first
    };
    const double off = 1e12;
    const std::vector<std::vector<RingCase>> cases = {
        {{0, {{{0, 0, 1, 0.5}, {40, 0, 0, 1.5}, {40, 27, 1, 2.5}, {0, 27, 0, 3.5}}}},
         {1, {{{-1.5, -1, 0, 7}, {5, -1, 1, 8}, {5, 6, 0, 9}, {-1.5, 6, 1, 10}}}},
         {1, {{{30, 20, 1, 11}, {45, 20, 0, 12}, {45, 30, 1, 13}, {30, 30, 0, 14}}}}},
        {{0, {{{0, 0, 0, 1}, {10, 0, 1, 2}}, {{10, 10, 0, 3}, {0, 10, 1, 4}}}},
         {1, {{{5, 5, 1, 5}}, {{15, 5, 0, 6}, {15, 15, 1, 7}, {5, 15, 0, 8}}}}},
        {{0, {{{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 0}, {0, 10, 0, 0}}}},
         {1, {{{2, 2, 0, 0}, {off, 2, 0, 0}, {8, 8, 0, 0}}}},
         {1, {{{3, 3, 1, 0}, {NAN, 3, 0, 0}, {4, 4, 0, 0}}}},
         {1, {{{5, -5, 0, 0}, {15, -5, 0, 0}, {15, 5, 0, 0}, {5, 5, 0, 0}}}}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (TBooleanOperation op : {TBooleanOperation::SUB, TBooleanOperation::ADD, TBooleanOperation::AND,
                                     TBooleanOperation::XOR, TBooleanOperation::COL}) {
            TBooleanEngine single, runs;
            std::int32_t tag = 0;
            for (const RingCase& ring : cases[c]) {
                single.BeginRing(ring.operand);
                runs.BeginRing(ring.operand);
                for (std::size_t k = 0; k < ring.runs.size(); ++k) {
                    const Run& run = ring.runs[k];
                    std::size_t from = 0;
                    if (k > 0) {
                        single.AddVertex(run[0].x, run[0].y, run[0].mark, run[0].carried, tag);
                        runs.AddVertex(run[0].x, run[0].y, run[0].mark, run[0].carried, tag);
                        ++tag;
                        from = 1;
                    }
                    for (std::size_t i = from; i < run.size(); ++i)
                        single.AddVertex(run[i].x, run[i].y, run[i].mark, run[i].carried,
                                         tag + static_cast<std::int32_t>(i - from));
                    runs.AddVertices(run.data() + from, run.size() - from, tag);
                    tag += static_cast<std::int32_t>(run.size() - from);
                }
            }
            ASSERT_EQ(single.RingCount(), runs.RingCount());
            for (int r = 0; r < single.RingCount(); ++r) {
                EXPECT_EQ(single.RingAlive(r), runs.RingAlive(r)) << c << " ring " << r;
                EXPECT_EQ(single.RingPositions(r), runs.RingPositions(r)) << c << " ring " << r;
            }
            TBooleanResult a, b;
            single.Execute(op, 0, true, a);
            runs.Execute(op, 0, true, b);
            ASSERT_EQ(a.vertices.size(), b.vertices.size()) << c << " " << BooleanOperationName(op);
            ASSERT_EQ(a.rings.size(), b.rings.size()) << c << " " << BooleanOperationName(op);
            for (std::size_t i = 0; i < a.vertices.size(); ++i) {
                const TBooleanResultVertex &p = a.vertices[i], &q = b.vertices[i];
                EXPECT_TRUE(p.x == q.x && p.y == q.y && p.carried == q.carried && p.tag == q.tag &&
                            p.mark == q.mark && p.reversed == q.reversed)
                    << c << " " << BooleanOperationName(op) << " vertex " << i;
            }
            for (std::size_t i = 0; i < a.rings.size(); ++i)
                EXPECT_TRUE(a.rings[i].start == b.rings[i].start && a.rings[i].count == b.rings[i].count &&
                            a.rings[i].group == b.rings[i].group &&
                            a.rings[i].sourceRing == b.rings[i].sourceRing)
                    << c << " " << BooleanOperationName(op) << " ring " << i;
        }
}

} // namespace
