// Random operand pairs checked against GEOS: the area of every result, its validity as a region
// (winding number 0 or 1 everywhere, agreeing with GEOS away from the boundary) and the identities
// area(A + B) + area(A * B) = area(A) + area(B) and XOR = union minus intersection.
#include "geometry/BooleanEngine.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace geometry;

namespace {

using Ring = std::vector<TPoint2d>;
using Region = std::vector<Ring>; // outer rings counter-clockwise, holes clockwise

double RingArea(const Ring& r) {
    double s = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const TPoint2d a = r[i], b = r[(i + 1) % r.size()];
        s += (a.x + b.x) * (b.y - a.y);
    }
    return s * 0.5;
}

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}
    double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    int I(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }

    Ring GridRect(int lo, int hi) {
        const int x0 = I(lo, hi - 1), x1 = I(x0 + 1, hi), y0 = I(lo, hi - 1), y1 = I(y0 + 1, hi);
        return {{double(x0), double(y0)},
                {double(x1), double(y0)},
                {double(x1), double(y1)},
                {double(x0), double(y1)}};
    }
    Ring RotatedRect(double cx, double cy, double size) {
        const double w = U(0.2, 1.0) * size, h = U(0.2, 1.0) * size, a = U(0, std::numbers::pi);
        const double c = std::cos(a), s = std::sin(a);
        Ring r;
        for (auto [u, v] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
            r.push_back({cx + c * u - s * v, cy + s * u + c * v});
        return r;
    }
    Ring Star(double cx, double cy, double radius) {
        const int n = I(4, 14);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(2 * std::numbers::pi * (i + U(0, 0.8)) / n);
        Ring r;
        for (double a : angles) {
            const double rr = U(0.3, 1.0) * radius;
            r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        if (RingArea(r) <= 1e-6) return RotatedRect(cx, cy, radius);
        return r;
    }
    Region Operand(int kind) {
        switch (kind) {
        case 0: return {GridRect(0, 4)};
        case 1: return {RotatedRect(U(1, 3), U(1, 3), 1.5)};
        case 2: return {Star(U(1, 3), U(1, 3), U(0.5, 2.0))};
        case 3: { // a rectangle with a hole
            Ring outer = GridRect(0, 6);
            const double w = outer[1].x - outer[0].x, h = outer[2].y - outer[1].y;
            const double cx = outer[0].x + w / 2, cy = outer[0].y + h / 2;
            Ring hole =
                I(0, 1) ? Star(cx, cy, std::min(w, h) * 0.45) : RotatedRect(cx, cy, std::min(w, h) * 0.3);
            std::reverse(hole.begin(), hole.end());
            return {outer, hole};
        }
        case 4: { // two disjoint grid rectangles, or two touching at a corner
            Ring a = GridRect(0, 3);
            const int variant = I(0, 2);
            if (variant == 1) {
                const double x = a[2].x, y = a[2].y, w = I(1, 3), h = I(1, 3);
                return {a, Ring{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
            }
            if (variant == 2) { // sharing a whole edge
                const double x = a[1].x, y0 = a[1].y, y1 = a[2].y, w = I(1, 3);
                return {a, Ring{{x, y0}, {x + w, y0}, {x + w, y1}, {x, y1}}};
            }
            Ring b = GridRect(4, 7);
            return {a, b};
        }
        default: { // a grid polygon sharing vertices: an L-shape
            const int x0 = I(0, 2), y0 = I(0, 2), w = I(2, 4), h = I(2, 4), cx = I(1, w - 1),
                      cy = I(1, h - 1);
            return {{{double(x0), double(y0)},
                     {double(x0 + w), double(y0)},
                     {double(x0 + w), double(y0 + cy)},
                     {double(x0 + cx), double(y0 + cy)},
                     {double(x0 + cx), double(y0 + h)},
                     {double(x0), double(y0 + h)}}};
        }
        }
    }

    // Adjacent rectangles as one operand (joints of no width, so rings share whole edges and parts
    // of edges) within about [0, 7]: 0 running bond (every other row offset by half a brick),
    // 1 stacked rows at random offsets, 2 L-shaped groups (a post and a foot sharing part of an
    // edge, side by side and stacked, which can enclose holes), 3 one of these turned about the
    // centre by a random angle (the junctions then lie on the edges only within the grid step).
    Region Joints(int kind, int maxRows, int maxCols, int minRows = 2, int minCols = 2) {
        Region region;
        if (kind == 3) {
            region = Joints(I(0, 2), maxRows, maxCols, minRows, minCols);
            const double a = U(0, std::numbers::pi), c = std::cos(a), s = std::sin(a);
            for (Ring& r : region)
                for (TPoint2d& p : r)
                    p = {3.5 + c * (p.x - 3.5) - s * (p.y - 3.5), 3.5 + s * (p.x - 3.5) + c * (p.y - 3.5)};
            return region;
        }
        const int rows = I(minRows, maxRows), cols = I(minCols, maxCols);
        if (kind == 2) {
            const int groups = std::max(1, cols / 2);
            const double unit = 6.0 / (groups * 2), levelH = 6.0 / rows;
            for (int level = 0; level < rows; ++level) {
                const double y = 0.5 + level * levelH;
                double x = 0.3 + U(0, unit * 0.5);
                for (int g = 0; g < groups; ++g) {
                    const double a = unit * U(0.4, 1.0), c = unit * U(0.4, 1.0), d = levelH * U(0.3, 0.8);
                    region.push_back(Rect(x, y, x + a, y + levelH));
                    region.push_back(Rect(x + a, y, x + a + c, y + d));
                    x += a + c;
                }
            }
            return region;
        }
        const double w = 5.5 / cols, h = 6.0 / rows;
        std::vector<double> xs(static_cast<std::size_t>(cols) + 1);
        for (int r = 0; r < rows; ++r) {
            const double offset = kind == 0 ? (r % 2) * w / 2 : U(0, std::min(w, 1.0));
            for (int k = 0; k <= cols; ++k)
                xs[static_cast<std::size_t>(k)] = 0.3 + offset + k * w;
            const double y0 = 0.5 + r * h, y1 = 0.5 + (r + 1) * h;
            for (int k = 0; k < cols; ++k)
                region.push_back(
                    Rect(xs[static_cast<std::size_t>(k)], y0, xs[static_cast<std::size_t>(k) + 1], y1));
        }
        return region;
    }

private:
    static Ring Rect(double x0, double y0, double x1, double y1) {
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    std::mt19937 rng_;
};

class Geos {
public:
    Geos() : h_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSContextHandle_t H() const { return h_; }

    GEOSGeometry* LinearRing(const Ring& r) const {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, static_cast<unsigned>(r.size() + 1), 2);
        for (std::size_t i = 0; i <= r.size(); ++i)
            GEOSCoordSeq_setXY_r(h_, seq, static_cast<unsigned>(i), r[i % r.size()].x, r[i % r.size()].y);
        return GEOSGeom_createLinearRing_r(h_, seq);
    }
    // Operands are built from outer rings with their holes (holes follow their outer ring).
    GEOSGeometry* FromRegion(const Region& region) const {
        std::vector<GEOSGeometry*> polys;
        for (std::size_t i = 0; i < region.size();) {
            GEOSGeometry* shell = LinearRing(region[i]);
            std::vector<GEOSGeometry*> holes;
            std::size_t j = i + 1;
            for (; j < region.size() && RingArea(region[j]) < 0; ++j)
                holes.push_back(LinearRing(region[j]));
            polys.push_back(
                GEOSGeom_createPolygon_r(h_, shell, holes.data(), static_cast<unsigned>(holes.size())));
            i = j;
        }
        GEOSGeometry* multi = GEOSGeom_createCollection_r(h_, GEOS_MULTIPOLYGON, polys.data(),
                                                          static_cast<unsigned>(polys.size()));
        if (GEOSisValid_r(h_, multi) == 1) return multi;
        // Rings sharing an edge: the region is their union. Turned rings meet only within the
        // rounding, so the union is taken on a fine grid (GEOS keeps slivers otherwise).
        GEOSGeometry* merged = GEOSUnaryUnionPrec_r(h_, multi, 1e-12);
        GEOSGeom_destroy_r(h_, multi);
        return merged;
    }
    double Area(const GEOSGeometry* g) const {
        double a = 0;
        GEOSArea_r(h_, g, &a);
        return a;
    }

private:
    GEOSContextHandle_t h_;
};

TBooleanResult Execute(const Region& a, const Region& b, TBooleanOperation op, bool selfIntersect = false) {
    TBooleanEngine e;
    for (int operand = 0; operand < 2; ++operand)
        for (const Ring& r : operand == 0 ? a : b)
            e.AddRing(operand, r);
    TBooleanResult res;
    e.Execute(op, 0, selfIntersect, res);
    return res;
}

double DistanceToBoundary(const TBooleanResult& r, TPoint2d q) {
    double best = 1e300;
    for (const TBooleanResultRing& ring : r.rings)
        for (std::uint32_t i = 0; i < ring.count; ++i) {
            const auto& a = r.vertices[ring.start + i];
            const auto& b = r.vertices[ring.start + (i + 1) % ring.count];
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            const double t =
                len2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y));
        }
    return best;
}

#ifndef BOOLEAN_PROPERTY_SEED
#define BOOLEAN_PROPERTY_SEED 0u
#endif
#ifndef BOOLEAN_PROPERTY_ITERATIONS
#define BOOLEAN_PROPERTY_ITERATIONS 40
#endif
constexpr int kIterations = BOOLEAN_PROPERTY_ITERATIONS;

// Every operation on one operand pair: the area against GEOS, no crossing edges, winding numbers
// 0 or 1 that agree with GEOS away from the boundary, and the two identities.
void CheckPair(Geos& geos, Generator& gen, const Region& a, const Region& b, const std::string& name,
               bool selfIntersect = false) {
    const TBooleanOperation ops[] = {TBooleanOperation::ADD, TBooleanOperation::SUB, TBooleanOperation::AND,
                                     TBooleanOperation::XOR};
    GEOSGeometry* ga = geos.FromRegion(a);
    GEOSGeometry* gb = geos.FromRegion(b);
    if (GEOSisValid_r(geos.H(), ga) != 1 || GEOSisValid_r(geos.H(), gb) != 1) {
        char* reason = GEOSisValidReason_r(geos.H(), GEOSisValid_r(geos.H(), ga) != 1 ? ga : gb);
        ADD_FAILURE() << "generated operand not valid: " << reason;
        GEOSFree_r(geos.H(), reason);
    }
    const double areaA = geos.Area(ga), areaB = geos.Area(gb);
    const double tol = 1e-9 * std::max(1.0, areaA + areaB);
    double ours[4];
    for (int k = 0; k < 4; ++k) {
        const TBooleanResult res = Execute(a, b, ops[k], selfIntersect);
        GEOSGeometry* expected = k == 0   ? GEOSUnion_r(geos.H(), ga, gb)
                                 : k == 1 ? GEOSDifference_r(geos.H(), ga, gb)
                                 : k == 2 ? GEOSIntersection_r(geos.H(), ga, gb)
                                          : GEOSSymDifference_r(geos.H(), ga, gb);
        ours[k] = res.TotalArea();
        const std::string what = std::string(BooleanOperationName(ops[k])) + " " + name;
        EXPECT_NEAR(ours[k], geos.Area(expected), tol) << what;
        EXPECT_FALSE(res.HasCrossingEdges()) << what;
        // Winding numbers: 0 or 1 everywhere, 1 exactly inside the GEOS result.
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos.H(), expected);
        for (int s = 0; s < 60; ++s) {
            const TPoint2d q{gen.U(-0.5, 7.5), gen.U(-0.5, 7.5)};
            const int w = res.Winding(q);
            EXPECT_TRUE(w == 0 || w == 1) << what << " winding " << w;
            GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(geos.H(), q.x, q.y);
            if (DistanceToBoundary(res, q) > 1e-7) {
                EXPECT_EQ(w == 1, GEOSPreparedContains_r(geos.H(), prepared, pt) == 1) << what;
            }
            GEOSGeom_destroy_r(geos.H(), pt);
        }
        GEOSPreparedGeom_destroy_r(geos.H(), prepared);
        GEOSGeom_destroy_r(geos.H(), expected);
    }
    EXPECT_NEAR(ours[0] + ours[2], areaA + areaB, tol) << name;
    EXPECT_NEAR(ours[3], ours[0] - ours[2], tol) << name;
    GEOSGeom_destroy_r(geos.H(), ga);
    GEOSGeom_destroy_r(geos.H(), gb);
}

class BooleanProperty : public ::testing::TestWithParam<int> {};

TEST_P(BooleanProperty, MatchesGeosAndIsValid) {
    const int kindA = GetParam() / 6, kindB = GetParam() % 6;
    Geos geos;
    Generator gen(1000u + static_cast<unsigned>(GetParam()) + BOOLEAN_PROPERTY_SEED);
    for (int iter = 0; iter < kIterations; ++iter) {
        const Region a = gen.Operand(kindA);
        const Region b = gen.Operand(kindB);
        CheckPair(geos, gen, a, b, "case " + std::to_string(iter));
    }
}

// Operands of adjacent rectangles with offset joints (GEOS takes the union of each operand's
// rectangles as the operand), against the shapes above or another such operand, either way round.
class BooleanJointsProperty : public ::testing::TestWithParam<int> {};

TEST_P(BooleanJointsProperty, MatchesGeosAndIsValid) {
    const int family = GetParam() / 7, partner = GetParam() % 7;
    Geos geos;
    Generator gen(5000u + static_cast<unsigned>(GetParam()) + BOOLEAN_PROPERTY_SEED);
    for (int iter = 0; iter < std::max(1, kIterations / 2); ++iter) {
        const Region joints = gen.Joints(family, 6, 6);
        const Region other = partner == 6 ? gen.Joints(gen.I(0, 3), 6, 6) : gen.Operand(partner);
        const std::string name = "case " + std::to_string(iter);
        if (iter % 2 == 0)
            CheckPair(geos, gen, joints, other, name + " (joints first)");
        else
            CheckPair(geos, gen, other, joints, name + " (joints second)");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, BooleanJointsProperty, ::testing::Range(0, 28));

// A few hundred rectangles as one operand.
TEST(BooleanJointsProperty, ManyRectanglesAsOneOperand) {
    Geos geos;
    Generator gen(9000u + BOOLEAN_PROPERTY_SEED);
    for (int family = 0; family < 4; ++family) {
        const Region joints = gen.Joints(family, 18, 24, 14, 16);
        const Region other = family % 2 ? gen.Operand(2) : gen.Joints(gen.I(0, 3), 12, 12);
        CheckPair(geos, gen, joints, other,
                  "family " + std::to_string(family) + ", " + std::to_string(joints.size()) + " rectangles");
        CheckPair(geos, gen, other, joints, "family " + std::to_string(family) + " second");
    }
}

// A floor of separate tiles as one operand (rows of n x n tiles with joints, stacked or in running
// bond, square or turned by 30 degrees; one floor without joints) against a room of few edges: an L
// with a chamfer and a hole, whose edges run along tile edges, along joints and through tiles. The
// union of the tiles, the room minus them, the room and them, and them minus the room are checked
// against GEOS by area and by point tests.
struct TiledFloor {
    int n;
    double joint; // of the pitch
    bool bond;
    double angle;
};

TPoint2d Turn(const TiledFloor& f, TPoint2d p) {
    const double c = std::cos(f.angle), s = std::sin(f.angle);
    return {3.5 + c * (p.x - 3.5) - s * (p.y - 3.5), 3.5 + s * (p.x - 3.5) + c * (p.y - 3.5)};
}

Region FloorTiles(const TiledFloor& f, double x0, double pitch) {
    Region tiles;
    for (int row = 0; row < f.n; ++row)
        for (int col = 0; col < f.n; ++col) {
            const double x = x0 + col * pitch + (f.bond && row % 2 ? pitch / 2 : 0.0), y = x0 + row * pitch;
            const double size = pitch * (1.0 - f.joint);
            tiles.push_back({Turn(f, {x, y}), Turn(f, {x + size, y}), Turn(f, {x + size, y + size}),
                             Turn(f, {x, y + size})});
        }
    return tiles;
}

void CheckAgainstGeos(Geos& geos, Generator& gen, const TBooleanResult& res, const GEOSGeometry* expected,
                      const std::string& what) {
    const double area = geos.Area(expected);
    EXPECT_NEAR(res.TotalArea(), area, 1e-9 * std::max(1.0, area)) << what;
    const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos.H(), expected);
    for (int k = 0; k < 150; ++k) {
        const TPoint2d q{gen.U(0, 7), gen.U(0, 7)};
        const int w = res.Winding(q);
        EXPECT_TRUE(w == 0 || w == 1) << what << " winding " << w;
        if (DistanceToBoundary(res, q) < 1e-7) continue;
        GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(geos.H(), q.x, q.y);
        EXPECT_EQ(w == 1, GEOSPreparedContains_r(geos.H(), prepared, pt) == 1)
            << what << " at " << q.x << ", " << q.y;
        GEOSGeom_destroy_r(geos.H(), pt);
    }
    GEOSPreparedGeom_destroy_r(geos.H(), prepared);
}

// The room of a floor: an L with a chamfer and a hole, whose edges run on grid lines of the tiles
// (tile edges when the floor is not turned), in a joint, and through tiles; turned with the floor
// (its edges then run along tile edges and through tile corners only within the rounding). Needs
// 20 tiles a row or more.
Region FloorRoom(const TiledFloor& f, double x0, double pitch) {
    auto line = [&](int k) { return x0 + k * pitch; };
    const double inJoint = line(f.n - 3) - pitch * f.joint / 2, through = line(f.n / 2) + pitch * 0.4;
    const Ring outer = {{line(1), line(1)},      {inJoint, line(1)},       {inJoint, through},
                        {through, through},      {through, line(f.n - 2)}, {line(4), line(f.n - 2)},
                        {line(1), line(f.n - 5)}};
    const Ring hole = {{line(6), line(5)},
                       {line(6), line(9) + pitch * 0.3},
                       {line(11), line(9) + pitch * 0.3},
                       {line(11), line(5)}};
    Region room = {outer, hole};
    for (Ring& r : room)
        for (TPoint2d& p : r)
            p = Turn(f, p);
    return room;
}

TEST(BooleanJointsProperty, ThousandsOfTilesAgainstARoom) {
    const TiledFloor floors[] = {{40, 0.2, false, 0.0},
                                 {36, 0.15, true, 0.0},
                                 {38, 0.2, false, std::numbers::pi / 6},
                                 {36, 0.0, false, std::numbers::pi / 7},
                                 {34, 0.0, true, 0.0}};
    Geos geos;
    Generator gen(9500u + BOOLEAN_PROPERTY_SEED);
    for (const TiledFloor& f : floors) {
        const double x0 = 0.2, pitch = 6.6 / f.n;
        const Region tiles = FloorTiles(f, x0, pitch);
        const Region room = FloorRoom(f, x0, pitch);
        const std::string name = std::to_string(tiles.size()) + " tiles, joint " + std::to_string(f.joint) +
                                 (f.bond ? ", bond" : "") + (f.angle != 0 ? ", turned" : "");

        GEOSGeometry* gt = geos.FromRegion(tiles);
        GEOSGeometry* gr = geos.FromRegion(room);
        ASSERT_EQ(GEOSisValid_r(geos.H(), gt), 1) << name;
        GEOSGeometry* expected[] = {GEOSUnaryUnion_r(geos.H(), gt), GEOSDifference_r(geos.H(), gr, gt),
                                    GEOSIntersection_r(geos.H(), gr, gt), GEOSDifference_r(geos.H(), gt, gr)};
        CheckAgainstGeos(geos, gen, Execute(tiles, {}, TBooleanOperation::ADD), expected[0],
                         "union, " + name);
        CheckAgainstGeos(geos, gen, Execute(room, tiles, TBooleanOperation::SUB), expected[1],
                         "room minus tiles, " + name);
        CheckAgainstGeos(geos, gen, Execute(room, tiles, TBooleanOperation::AND), expected[2],
                         "room and tiles, " + name);
        CheckAgainstGeos(geos, gen, Execute(tiles, room, TBooleanOperation::SUB), expected[3],
                         "tiles minus room, " + name);
        for (GEOSGeometry* g : expected)
            GEOSGeom_destroy_r(geos.H(), g);
        GEOSGeom_destroy_r(geos.H(), gt);
        GEOSGeom_destroy_r(geos.H(), gr);
    }
}

// Floors without joints (tiles sharing whole edges, and parts of edges in running bond), square and
// turned by 30 degrees, with the self-intersection pass and without: every operation of the tiles
// alone, of the room with the tiles and of the tiles with the room.
TEST(BooleanJointsProperty, TilesSharingEdgesWithAndWithoutTheSelfIntersectionPass) {
    const TiledFloor floors[] = {{20, 0.0, false, 0.0},
                                 {20, 0.0, true, 0.0},
                                 {20, 0.0, false, std::numbers::pi / 6},
                                 {20, 0.0, true, std::numbers::pi / 6}};
    Geos geos;
    Generator gen(9700u + BOOLEAN_PROPERTY_SEED);
    for (const TiledFloor& f : floors)
        for (const bool selfIntersect : {false, true}) {
            const double x0 = 0.2, pitch = 6.6 / f.n;
            const Region tiles = FloorTiles(f, x0, pitch);
            const Region room = FloorRoom(f, x0, pitch);
            const std::string name = std::string(f.bond ? "running bond" : "stacked") +
                                     (f.angle != 0 ? ", turned" : "") +
                                     (selfIntersect ? ", with the pass" : ", without the pass");
            CheckPair(geos, gen, tiles, {}, "tiles alone, " + name, selfIntersect);
            CheckPair(geos, gen, room, tiles, "room with tiles, " + name, selfIntersect);
            CheckPair(geos, gen, tiles, room, "tiles with room, " + name, selfIntersect);
        }
}

INSTANTIATE_TEST_SUITE_P(OperandKinds, BooleanProperty, ::testing::Range(0, 36));

} // namespace
