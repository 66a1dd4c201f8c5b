/*
 * Turns contour sets into triangle lists and checks the result against areas, positions and counts
 * worked out independently. Small helpers build rings, own the output lists and measure triangles;
 * the tests then drive the code at three levels: Tessellate on whole sets, TTesselator vertex by
 * vertex, and TPrimitiveAssembler on bare primitives. Where a region can be cut up in several
 * ways, a test checks the properties of the cover (direction, centroid, total area); where two
 * routes must agree, it compares their lists item by item. The tests share no changing state:
 * random rings come from generators seeded inside the test, so a failing case comes back on the
 * next run.
 */
#include "geometry/Tesselator.h"

#include "geometry/Contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace geometry;
using foundation::TAffineVectorList;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

using TPoints = std::vector<std::pair<double, double>>;

// The set keeps the ring. The returned pointer is for adding vertices or changing them afterwards
// and must not outlive the set.
TContour* AddRing(TContours* set, const TPoints& pts) {
    TContour* ring = set->AddContour();
    for (auto [x, y] : pts)
        ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0.0};
    return ring;
}

// Takes a copy, so the caller's ring keeps its direction. A counter-clockwise ring comes back
// clockwise and starts at its former last vertex: unitSquare reversed begins at (0,1).
TPoints Reversed(TPoints p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// Five owned lists and the target that names them.
struct TMeshLists {
    TOwned<TAffineVectorList> vertices{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> texCoords{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> normals{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> tangents{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> binormals{TBaseObject::New<TAffineVectorList>(nullptr)};
    // The target holds plain pointers into this object, so the TMeshLists must live as long as any
    // target taken from it.
    TTessellationTarget Target() {
        return {vertices.get(), texCoords.get(), normals.get(), tangents.get(), binormals.get()};
    }
};

// Exact comparison without a tolerance. 0 and -0 count as equal, which lets a computed normal of
// (-0, -1, 0) match (0, -1, 0); a NaN equals nothing, itself included.
bool Same(const TVec3s& a, const TVec3s& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Signed area in the x-y plane, z ignored: positive when a, b, c run counter-clockwise. (0,0),
// (1,0), (1,1) gives 0.5 and swapping the last two gives -0.5. The coordinates are widened to
// double before subtracting, so no digits are lost to single precision.
double TriangleArea(const TVec3s& a, const TVec3s& b, const TVec3s& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// Point in polygon by the crossing rule (odd winding over all rings).
bool InsideOdd(const std::vector<TPoints>& rings, double x, double y) {
    bool in = false;
    for (const TPoints& r : rings) {
        // j trails i by one and starts at the last vertex, so the closing edge is tested too. For
        // an empty ring j wraps round, but the loop body does not run.
        for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const auto [xi, yi] = r[i];
            const auto [xj, yj] = r[j];
            // Counts edges crossed by a ray going right from the point. Comparing both ends with
            // the same > counts a vertex at the ray's height for just one of two edges passing
            // through it, and skips horizontal edges, so yj - yi is not zero in the division. For
            // a hole from 1 to 2 in a square from 0 to 3, the point (1.5, 1.5) crosses x = 2 and x
            // = 3: two flips, outside.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
    }
    return in;
}

// Sums trapezoids between the edges and the y axis. The sign is the opposite of TriangleArea's:
// the counter-clockwise unit square sums to 2 and returns -1. Callers that want a size take the
// absolute value.
double RingArea(const TPoints& r) {
    double a = 0;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
        a += (r[j].first + r[i].first) * (r[i].second - r[j].second);
    return -a / 2;
}

// The triangle list covers the region: every triangle counter-clockwise with its centroid inside,
// and the areas add up to the region's.
void ExpectCovers(const TAffineVectorList& list, std::int32_t first, std::int32_t count,
                  const std::vector<TPoints>& rings, double area, double tolerance) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(count % 3, 0);
    double sum = 0;
    for (std::int32_t k = first; k < first + count; k += 3) {
        const TVec3s a = list.GetItem(k), b = list.GetItem(k + 1), c = list.GetItem(k + 2);
        const double t = TriangleArea(a, b, c);
        EXPECT_GT(t, 0.0) << "triangle " << (k - first) / 3 << " is not counter-clockwise";
        // The centroid lies strictly within its triangle, so it stays clear of the triangle's own
        // edges, where the crossing rule could fall either way.
        EXPECT_TRUE(InsideOdd(rings, (double(a.x) + b.x + c.x) / 3, (double(a.y) + b.y + c.y) / 3))
            << "triangle " << (k - first) / 3 << " lies outside";
        sum += t;
    }
    // Direction and centroid alone would accept a cover with a triangle missing or given twice;
    // the sum catches that.
    EXPECT_NEAR(sum, area, tolerance);
}

// Tessellates rings through a tessellator of its own (direct path on or off).
std::int32_t RunTess(const std::vector<TPoints>& rings, TAffineVectorList& out, bool direct,
                     bool* wasDirect = nullptr) {
    TTesselator t;
    // Chosen before the polygon is begun, so the whole polygon is handled under one setting.
    t.DirectPath = direct;
    // Starts at a value no run can give, so a result of 0 shows that the tessellator wrote the
    // count itself.
    std::int32_t count = -1;
    // The count is taken by reference here and filled in later, while the vertices arrive; it has
    // to stay alive until EndPolygon and is read after that.
    t.BeginPolygon(&out, count);
    for (const TPoints& r : rings) {
        t.BeginContour();
        for (auto [x, y] : r)
            t.AddVertexXY(x, y);
        t.EndContour();
    }
    t.EndPolygon();
    // LastWasDirect tells which route the finished polygon took, so it is read after EndPolygon.
    if (wasDirect) *wasDirect = t.LastWasDirect;
    return count;
}

// Counter-clockwise, with area 1. Tests that need the other direction pass it through Reversed.
const TPoints unitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

} // namespace

TEST(Tessellation, UnitSquareGivesTwoFrontTrianglesAndAReversedBack) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing(set.get(), unitSquare);
    TMeshLists front, back;
    const TTessellationTarget f = front.Target(), b = back.Target();
    // The arguments after the set are the front target, the band target (none here), the smoothing
    // switch, the band's placement and height, and the back target.
    Tessellate(*set, &f, nullptr, true, 0, 0.0, &b);

    // Four corners give 4 - 2 = 2 triangles, so 6 vertices. ASSERT is used because the reads below
    // rely on that count.
    ASSERT_EQ(front.vertices->Count, 6);
    ExpectCovers(*front.vertices, 0, 6, {unitSquare}, 1.0, 1e-12);
    for (std::int32_t i = 0; i < 6; ++i) {
        // Texture coordinates on the front are the positions themselves, not scaled to the shape's
        // size.
        EXPECT_TRUE(Same(front.texCoords->GetItem(i), front.vertices->GetItem(i)));
        EXPECT_TRUE(Same(front.normals->GetItem(i), FrontNormal));
        EXPECT_TRUE(Same(front.tangents->GetItem(i), FrontTangent));
        EXPECT_TRUE(Same(front.binormals->GetItem(i), FrontBinormal));
        EXPECT_TRUE(Same(back.normals->GetItem(i), BackNormal));
        EXPECT_TRUE(Same(back.tangents->GetItem(i), BackTangent));
        EXPECT_TRUE(Same(back.binormals->GetItem(i), BackBinormal));
    }
    ASSERT_EQ(back.vertices->Count, 6);
    ASSERT_EQ(back.texCoords->Count, 6);
    for (std::int32_t k = 0; k < 6; k += 3) {
        // (a, b, c) in front is (a, c, b) at the back, texture coordinates alike.
        EXPECT_TRUE(Same(back.vertices->GetItem(k), front.vertices->GetItem(k)));
        // The second and third corners change places, which turns the triangle round so that it
        // faces the other way.
        EXPECT_TRUE(Same(back.vertices->GetItem(k + 1), front.vertices->GetItem(k + 2)));
        EXPECT_TRUE(Same(back.vertices->GetItem(k + 2), front.vertices->GetItem(k + 1)));
        EXPECT_TRUE(Same(back.texCoords->GetItem(k + 1), front.vertices->GetItem(k + 2)));
        // Measured from the front, a back triangle runs clockwise and so has a negative area.
        EXPECT_LT(TriangleArea(back.vertices->GetItem(k), back.vertices->GetItem(k + 1),
                               back.vertices->GetItem(k + 2)),
                  0.0);
    }
}

// The ring is given clockwise on purpose: the back must come out clockwise as seen from the front
// whichever way the ring runs. With no front target, the triangles cannot be copied from a front
// list of the caller's.
TEST(Tessellation, BackOnlyUsesATemporaryTriangleList) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing(set.get(), Reversed(unitSquare));
    TMeshLists back;
    const TTessellationTarget b = back.Target();
    Tessellate(*set, nullptr, nullptr, false, 0, 0.0, &b);
    ASSERT_EQ(back.vertices->Count, 6);
    EXPECT_EQ(back.normals->Count, 6);
    double area = 0;
    for (std::int32_t k = 0; k < 6; k += 3)
        area += TriangleArea(back.vertices->GetItem(k), back.vertices->GetItem(k + 1),
                             back.vertices->GetItem(k + 2));
    // Two clockwise triangles of -0.5 each. The sum is signed, so one triangle facing the wrong
    // way would give 0.
    EXPECT_DOUBLE_EQ(area, -1.0);
}

// The odd rule makes the inner ring a hole by nesting alone, so its direction must not matter: the
// area is 9 - 1 = 8 both times.
TEST(Tessellation, SquareWithAHoleEitherWayRound) {
    const TPoints outer{{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    const TPoints hole{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    for (bool holeClockwise : {true, false}) {
        SCOPED_TRACE(holeClockwise ? "clockwise hole" : "counter-clockwise hole");
        TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
        AddRing(set.get(), outer);
        AddRing(set.get(), holeClockwise ? Reversed(hole) : hole);
        TMeshLists front;
        const TTessellationTarget f = front.Target();
        Tessellate(*set, &f, nullptr, true, 0, 0.0);
        ASSERT_GT(front.vertices->Count, 0);
        ExpectCovers(*front.vertices, 0, front.vertices->Count, {outer, hole}, 8.0, 1e-9);
        // The lists are parallel: item i of each belongs to the same corner, so their lengths must
        // match.
        EXPECT_EQ(front.normals->Count, front.vertices->Count);
        EXPECT_EQ(front.texCoords->Count, front.vertices->Count);
    }
}

TEST(Tessellation, EmptySetAppendsNothing) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TMeshLists front, back;
    front.vertices->AddPoint3s(7, 7, 7); // what was there stays
    const TTessellationTarget f = front.Target(), b = back.Target();
    // The front list holds one vertex beforehand, so the check below tells appending nothing apart
    // from clearing the list.
    Tessellate(*set, &f, nullptr, true, 0, 0.0, &b);
    EXPECT_EQ(front.vertices->Count, 1);
    EXPECT_EQ(front.texCoords->Count + front.normals->Count + front.tangents->Count + front.binormals->Count,
              0);
    EXPECT_EQ(back.vertices->Count + back.normals->Count, 0);
}

TEST(Tessellation, BandQuadsRunDownFromTheTopWithDecreasingU) {
    // A ring (0,0) -> (2,0) -> back: its first piece has length 2.
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    // Two vertices enclose no area but still make two pieces, there and back, so the band gets 2
    // quads of 6 vertices: 12.
    AddRing(set.get(), {{0, 0}, {2, 0}});
    TMeshLists band;
    const TTessellationTarget t = band.Target();
    Tessellate(*set, nullptr, &t, false, 0, 1.0);
    ASSERT_EQ(band.vertices->Count, 12);
    // Each quad is two triangles: start top, start bottom, end top, then end top, start bottom,
    // end bottom. Height 1 at placement 0 puts the top at z = 0 and the bottom at z = -1.
    const TVec3s expectPos[6] = {{0, 0, 0}, {0, 0, -1}, {2, 0, 0}, {2, 0, 0}, {0, 0, -1}, {2, 0, -1}};
    // u is minus the length run so far, here 0 at the start and -2 at the end; v is 1 at the top
    // and 0 at the bottom.
    const TVec3s expectUV[6] = {{0, 1, 0}, {0, 0, 0}, {-2, 1, 0}, {-2, 1, 0}, {0, 0, 0}, {-2, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Same(band.vertices->GetItem(i), expectPos[i])) << i;
        EXPECT_TRUE(Same(band.texCoords->GetItem(i), expectUV[i])) << i;
        EXPECT_TRUE(Same(band.tangents->GetItem(i), TVec3s{1, 0, 0}));
        EXPECT_TRUE(Same(band.binormals->GetItem(i), BandBinormal));
        // The normal points to the right of the direction of travel: going along (1, 0) it is (0,
        // -1), and on the way back along (-1, 0) it is (0, 1), as item 6 shows below.
        EXPECT_TRUE(Same(band.normals->GetItem(i), TVec3s{0, -1, 0})); // away from the region
    }
    // The running length goes on along the ring: the way back starts at u = -2.
    EXPECT_FLOAT_EQ(band.texCoords->GetItem(6).x, -2.0f);
    // Item 8 is the second quad's third corner, its end at the top: 2 there and 2 back make -4.
    EXPECT_FLOAT_EQ(band.texCoords->GetItem(8).x, -4.0f);
    EXPECT_TRUE(Same(band.normals->GetItem(6), TVec3s{0, 1, 0}));
    // Nothing but the band is made without front and back.
    EXPECT_EQ(band.vertices->Count, band.normals->Count);

    // With height 1 the placement moves the band in z: 1 centres it from 0.5 to -0.5, 2 puts it
    // from 1 to 0, and 5 gives 0 to -1, the same as placement 0 above.
    struct {
        int placement;
        float top;
    } cases[] = {{1, 0.5f}, {2, 1.0f}, {5, 0.0f}};
    for (auto c : cases) {
        TMeshLists b2;
        const TTessellationTarget t2 = b2.Target();
        Tessellate(*set, nullptr, &t2, false, c.placement, 1.0);
        EXPECT_FLOAT_EQ(b2.vertices->GetItem(0).z, c.top) << c.placement;
        EXPECT_FLOAT_EQ(b2.vertices->GetItem(1).z, c.top - 1.0f) << c.placement;
    }
}

// One call fills both targets. The square's four sides give 4 quads, so 24 band vertices, and the
// last corner has run the whole perimeter: u = -4.
TEST(Tessellation, FrontAndBandInOnePass) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    AddRing(set.get(), unitSquare);
    TMeshLists front, band;
    const TTessellationTarget f = front.Target(), b = band.Target();
    Tessellate(*set, &f, &b, true, 2, 0.5);
    EXPECT_EQ(front.vertices->Count, 6);
    EXPECT_EQ(band.vertices->Count, 24);
    EXPECT_FLOAT_EQ(band.texCoords->GetItem(23).x, -4.0f);
}

TEST(Tessellation, FanAndStripAssembly) {
    // The points differ in x alone, so x serves as a label for tracing which input vertex went to
    // which corner.
    const TVec3d a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, d{4, 0, 0}, e{5, 0, 0};
    struct {
        unsigned type;
        std::vector<float> expect; // x of each corner
    } cases[] = {
        {primTriangleFan, {1, 2, 3, 1, 3, 4, 1, 4, 5}},
        {primTriangleStrip, {1, 2, 3, 3, 2, 4, 3, 4, 5}},
        {primTriangles, {1, 2, 3, 4, 5}},
        {0x0007 /* quads: ignored */, {}},
    };
    // A fan joins its first vertex to each following pair. A strip swaps two corners in its second
    // triangle (3, 2, 4) so that the direction stays the same. Plain triangles pass straight
    // through, even when, as with five vertices, the last one is incomplete.
    for (const auto& k : cases) {
        TOwned<TAffineVectorList> list(TBaseObject::New<TAffineVectorList>(nullptr));
        // An item already in the list keeps two numbers apart: the counter takes in just the
        // vertices appended since Reset, while Start is a position in the whole list.
        list->AddPoint3s(9, 9, 9);
        std::int32_t counter = -1;
        // Reset has to overwrite this with 0; the counter then follows the appended vertices
        // through the pointer.
        TPrimitiveAssembler asm_;
        asm_.Reset(list.get(), &counter);
        EXPECT_EQ(counter, 0);
        asm_.BeginPrimitive(k.type);
        for (const TVec3d& v : {a, b, c, d, e})
            asm_.Vertex(v);
        asm_.EndPrimitive();
        ASSERT_EQ(list->Count, 1 + static_cast<std::int32_t>(k.expect.size())) << k.type;
        EXPECT_EQ(counter, static_cast<std::int32_t>(k.expect.size()));
        for (std::size_t i = 0; i < k.expect.size(); ++i)
            EXPECT_EQ(list->GetItem(static_cast<std::int32_t>(i + 1)).x, k.expect[i]) << k.type << " " << i;
        // The next primitive starts at the end.
        EXPECT_EQ(asm_.Start, list->Count);
    }
}

// With the direct path off the same square must go through GLU. direct starts as true, so a false
// afterwards was really reported.
TEST(Tessellation, GluUnitSquareAndNonZeroWinding) {
    TOwned<TAffineVectorList> list(TBaseObject::New<TAffineVectorList>(nullptr));
    bool direct = true;
    const std::int32_t n = RunTess({unitSquare}, *list, false, &direct);
    EXPECT_FALSE(direct);
    EXPECT_EQ(n, 6);
    ExpectCovers(*list, 0, n, {unitSquare}, 1.0, 1e-12);

    // Two overlapping squares in the same direction: odd leaves the overlap out, non-zero fills it.
    const TPoints s1{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, s2{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    // Each square has area 4 and they share a unit square. Non-zero winding covers the union, 8 -
    // 1 = 7; the odd rule drops the overlap altogether, 8 - 2 = 6.
    for (bool odd : {true, false}) {
        TOwned<TAffineVectorList> l(TBaseObject::New<TAffineVectorList>(nullptr));
        TTesselator t(odd);
        std::int32_t count = 0;
        t.BeginPolygon(l.get(), count);
        for (const TPoints* r : {&s1, &s2}) {
            t.BeginContour();
            for (auto [x, y] : *r)
                t.AddVertexXY(x, y);
            t.EndContour();
        }
        t.EndPolygon();
        // The vertices fed in, 4 + 4. The two points where the squares' edges cross, (2,1) and
        // (1,2), do not add to it.
        EXPECT_EQ(t.VertexCount, 8);
        double area = 0;
        for (std::int32_t k = 0; k < count; k += 3)
            area += TriangleArea(l->GetItem(k), l->GetItem(k + 1), l->GetItem(k + 2));
        EXPECT_NEAR(area, odd ? 6.0 : 7.0, 1e-9);
    }
}

// Shapes the direct path must decline, with the area GLU has to find. The bow tie crosses itself
// at (1,1) and leaves two triangles of area 1; the ring touching itself has its corner (2,0) on
// the bottom edge, leaving two triangles of area 4.
TEST(Tessellation, DirectPathLeavesAwkwardRingsToGlu) {
    struct {
        const char* name;
        TPoints ring;
        double area;
    } cases[] = {
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2.0},
        {"collinear corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4.0},
        {"repeated corner", {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, 4.0},
        {"touching itself", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, 8.0},
    };
    for (const auto& c : cases) {
        TOwned<TAffineVectorList> list(TBaseObject::New<TAffineVectorList>(nullptr));
        bool direct = true;
        const std::int32_t n = RunTess({c.ring}, *list, true, &direct);
        EXPECT_FALSE(direct) << c.name;
        double area = 0;
        // Absolute areas, so that the triangles of a ring crossing itself cannot cancel each other
        // out.
        for (std::int32_t k = 0; k < n; k += 3)
            area += std::fabs(TriangleArea(list->GetItem(k), list->GetItem(k + 1), list->GetItem(k + 2)));
        EXPECT_NEAR(area, c.area, 1e-9) << c.name;
    }
    // Coordinates that are not numbers (damaged input) give no triangles, and no crash in GLU.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf}) {
        TOwned<TAffineVectorList> out(TBaseObject::New<TAffineVectorList>(nullptr));
        // The second ring is sound, yet nothing may come out: one bad coordinate gives up the
        // whole polygon, not just its own ring.
        EXPECT_EQ(
            RunTess({{{0, 0}, {1, 0}, {bad, 1}, {0, 1}}, {{0.2, 0.2}, {0.2, 0.4}, {0.4, 0.4}}}, *out, true),
            0);
        EXPECT_EQ(out->Count, 0);
    }
    // Rings of fewer than three vertices give nothing either way.
    TOwned<TAffineVectorList> list(TBaseObject::New<TAffineVectorList>(nullptr));
    EXPECT_EQ(RunTess({{{0, 0}, {1, 1}}}, *list, true), 0);
    EXPECT_EQ(list->Count, 0);
}

// The direct path against GLU on random convex and simple (star-shaped) rings, both ways round:
// the same covered area, every triangle counter-clockwise and inside, corners from the ring only.
TEST(Tessellation, DirectPathCoversWhatGluCovers) {
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int directCount = 0;
    // Even cases are convex, with the vertices on a circle; odd ones are star-shaped, with the
    // radius varying from 0.2 to 1.2 times the scale.
    for (int iter = 0; iter < 600; ++iter) {
        const bool convex = iter % 2 == 0;
        const int n = 3 + static_cast<int>(unit(rng) * (convex ? 20 : 40));
        // Jittered angles around a centre: every gap stays below pi, so the ring is simple.
        std::vector<double> angles(n);
        // Neighbouring angles are at most 1.4 steps apart. With n = 3 that is 1.4 / 3 of a turn,
        // or 168 degrees, still under the half turn that would put the centre outside the ring.
        for (int i = 0; i < n; ++i)
            angles[i] = (i + 0.4 * unit(rng)) / n * 2 * std::numbers::pi;
        const double cx = unit(rng) * 10 - 5, cy = unit(rng) * 10 - 5, scale = 0.1 + unit(rng) * 5;
        TPoints ring;
        for (double a : angles) {
            const double r = scale * (convex ? 1.0 : 0.2 + unit(rng));
            // Coordinates that single precision holds exactly: the output lists are single.
            ring.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
        }
        // Keyed to iter % 4 while the shape follows iter % 2, so both shapes occur in both
        // directions.
        if (iter % 4 >= 2) ring = Reversed(ring);
        SCOPED_TRACE("case " + std::to_string(iter));
        // Both the reversal above and RingArea's own sign make the sign meaningless here; the size
        // is what the cover is held to.
        const double area = std::fabs(RingArea(ring));

        TOwned<TAffineVectorList> fast(TBaseObject::New<TAffineVectorList>(nullptr));
        TOwned<TAffineVectorList> glu(TBaseObject::New<TAffineVectorList>(nullptr));
        bool direct = false;
        const std::int32_t nf = RunTess({ring}, *fast, true, &direct);
        const std::int32_t ng = RunTess({ring}, *glu, false);
        directCount += direct;
        // The tolerance grows with the area for large rings and stays at 1e-9 for those below area
        // 1.
        ExpectCovers(*fast, 0, nf, {ring}, area, 1e-9 * std::max(1.0, area));
        ExpectCovers(*glu, 0, ng, {ring}, area, 1e-9 * std::max(1.0, area));
        if (direct) {
            // A simple ring of n corners splits into n - 2 triangles when no vertices are added: 5
            // corners give 3 triangles, 9 list items.
            EXPECT_EQ(nf, 3 * (n - 2));
            for (std::int32_t k = 0; k < nf; ++k) {
                const TVec3s v = fast->GetItem(k);
                // Exact comparison works because the ring's coordinates were rounded to single
                // precision when it was made.
                const bool onRing = std::any_of(ring.begin(), ring.end(), [&](auto p) {
                    return float(p.first) == v.x && float(p.second) == v.y;
                });
                EXPECT_TRUE(onRing);
            }
        }
        // Stops at the first bad ring, so that one fault does not report hundreds of cases.
        if (HasFailure()) break;
    }
    // Random rings in general position are simple: nearly all take the direct path.
    EXPECT_GT(directCount, 590);
}

namespace {

// A quarter circle around the origin from its start to the next vertex, subdivided in ten pieces.
class TQuarterArc : public TContourSegment {
public:
    // t = 0 is the segment's own position and t = 1 a quarter turn counter-clockwise from it, at
    // the same radius. The next vertex is not consulted, so a ring has to place it there itself:
    // (0,1) after a start at (1,0).
    TVec3d At(double t) const {
        const double a = std::atan2(Position.y, Position.x) + t * std::numbers::pi / 2;
        const double r = std::hypot(Position.x, Position.y);
        return TVec3d{r * std::cos(a), r * std::sin(a), 0};
    }
    // The box of the whole unit circle, wider than the arc but enough for the radius 1 used here.
    // The matrix is ignored.
    void GetBounds(TVec3d& min, TVec3d& max, const foundation::TMat4d*) const override {
        min = {-1, -1, 0};
        max = {1, 1, 0};
    }
    // Gives the start and nine inner points but not the end, which the next vertex supplies.
    // Appending the end as well would repeat a corner.
    void AppendVertices(std::vector<TVec3d>& out) const override {
        for (int k = 0; k < 10; ++k)
            out.push_back(At(k / 10.0));
    }
    // The arc does not support being cut: it hands itself back unchanged.
    TContourPoint* SplitAt(const TContourPoint&, bool& atEnd) override {
        atEnd = false;
        return this;
    }
    bool MatchesSameDirection(const TContourSegment&) const override { return false; }
    bool MatchesOppositeDirection(const TContourSegment&) const override { return false; }
    TVec3d StartTangent() const override { return Tangent(0); }
    TVec3d EndTangent() const override { return Tangent(1); }
    // The radius turned a quarter counter-clockwise, which is the direction of travel: (0, 1) at
    // the start (1, 0). Its length is the radius, so it is a unit vector on the unit circle alone.
    TVec3d Tangent(double t) const {
        const TVec3d p = At(t);
        return TVec3d{-p.y, p.x, 0};
    }
};

} // namespace

TEST(Tessellation, CurvesFeedTheirSubdivisionAndBendTheBand) {
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    // A quarter disc: the arc from (1,0) to (0,1), a line to the origin and the closing line back.
    TContour* ring = set->AddContour();
    ring->AddPoint<TQuarterArc>()->Position = {1, 0, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 1, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 0, 0};
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "smooth" : "chords");
        TMeshLists front, band;
        const TTessellationTarget f = front.Target(), b = band.Target();
        Tessellate(*set, &f, &b, smooth, 0, 1.0);
        // Ten arc points and two corners: a fan of 10 triangles covering the chord polygon.
        EXPECT_EQ(front.vertices->Count, 30);
        // Ten slices of angle pi/20, each of area sin(pi/20) / 2, together about 0.782; the true
        // quarter disc has 0.785.
        const double chordArea = 10 * 0.5 * std::sin(std::numbers::pi / 20);
        double area = 0;
        for (std::int32_t k = 0; k < front.vertices->Count; k += 3)
            area += TriangleArea(front.vertices->GetItem(k), front.vertices->GetItem(k + 1),
                                 front.vertices->GetItem(k + 2));
        EXPECT_NEAR(area, chordArea, 1e-6);
        // Ten band quads along the arc and two along the lines.
        ASSERT_EQ(band.vertices->Count, 12 * 6);
        const TVec3s n0 = band.normals->GetItem(0); // at (1, 0)
        if (smooth) {
            EXPECT_NEAR(n0.x, 1.0f, 1e-6f); // radial: the curve's own direction at its start
            EXPECT_NEAR(n0.y, 0.0f, 1e-6f);
            // The tenth quad ends at item 10 * 6 - 1 = 59, the last one still on the arc.
            const TVec3s n2 = band.normals->GetItem(59); // the arc's end, (0, 1)
            EXPECT_NEAR(n2.x, 0.0f, 1e-6f);
            EXPECT_NEAR(n2.y, 1.0f, 1e-6f);
        } else {
            // The first chord spans the angles 0 to pi/20, so its normal points at the middle,
            // pi/40.
            EXPECT_NEAR(n0.x, std::cos(std::numbers::pi / 40), 1e-6f); // the first chord's normal
            // Items 0 and 5 are opposite corners of one quad; without smoothing the quad is flat
            // and both ends share a normal.
            EXPECT_TRUE(Same(band.normals->GetItem(0), band.normals->GetItem(5)));
        }
        // u runs down the whole ring: the arc's chords, then the two unit lines.
        const double chords = 20 * std::sin(std::numbers::pi / 40);
        EXPECT_NEAR(band.texCoords->GetItem(12 * 6 - 1).x, -(chords + 2), 1e-5);
    }
}

// A set of one ring without a band is triangulated without feeding a tessellator vertex by
// vertex; a band makes the front go through the tessellator. Both give the same lists, bit for
// bit, whatever the ring: convex, concave, winding twice, crossing, collinear, with vertices that
// start no segment, with a curve, with coordinates that are not numbers, on the front and back.
TEST(Tessellation, OneRingGivesTheSameListsWithAndWithoutTheTesselator) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TPoints> rings = {
        unitSquare,
        Reversed(unitSquare),
        {{0, 0}, {2, 2}, {2, 0}, {0, 2}},                                     // bow tie
        {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}},                             // collinear corner
        {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}},                             // touching itself
        {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}},                     // an L
        {{1, 0}, {-0.81, 0.59}, {0.31, -0.95}, {0.31, 0.95}, {-0.81, -0.59}}, // pentagram
        {{0, 0}, {1, 1}},
        {{0, 0}, {1, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}, {0, 1}},
    };
    // Rings of 3 to 14 vertices; odd cases lie on a circle, even ones are star-shaped. Unlike the
    // test against GLU above, the coordinates are not rounded to single precision, so both routes
    // must round alike on output.
    for (int iter = 0; iter < 200; ++iter) {
        const int n = 3 + static_cast<int>(unit(rng) * 12);
        TPoints ring;
        for (int i = 0; i < n; ++i) {
            const double a = (i + 0.4 * unit(rng)) / n * 2 * std::numbers::pi;
            const double r = iter % 2 ? 1.0 : 0.2 + unit(rng);
            ring.emplace_back(0.3 + r * std::cos(a), 0.2 + r * std::sin(a));
        }
        rings.push_back(iter % 4 >= 2 ? Reversed(ring) : ring);
    }
    // A failed ASSERT leaves just this lambda, so the remaining lists are still compared and
    // reported; the loop below stops on HasFailure instead.
    auto expectSame = [](const TAffineVectorList& a, const TAffineVectorList& b, const char* what) {
        ASSERT_EQ(a.Count, b.Count) << what;
        for (std::int32_t i = 0; i < a.Count; ++i)
            ASSERT_TRUE(Same(a.GetItem(i), b.GetItem(i))) << what << " " << i;
    };
    auto expectSameLists = [&](TMeshLists& a, TMeshLists& b) {
        expectSame(*a.vertices, *b.vertices, "vertices");
        expectSame(*a.texCoords, *b.texCoords, "texture coordinates");
        expectSame(*a.normals, *b.normals, "normals");
        expectSame(*a.tangents, *b.tangents, "tangents");
        expectSame(*a.binormals, *b.binormals, "binormals");
    };
    auto compare = [&](const TContours& set) {
        TMeshLists front, back, viaFront, viaBack, band;
        const TTessellationTarget f = front.Target(), b = back.Target(), vf = viaFront.Target(),
                                  vb = viaBack.Target(), bd = band.Target();
        // Lists that hold something already: the triangles are appended.
        front.vertices->AddPoint3s(9, 9, 9);
        viaFront.vertices->AddPoint3s(9, 9, 9);
        Tessellate(set, &f, nullptr, false, 0, 0.0, &b);
        // The band target is there to force the route through the tessellator; its height is 0 and
        // its contents are not looked at.
        Tessellate(set, &vf, &bd, false, 0, 0.0, &vb);
        expectSameLists(front, viaFront);
        expectSameLists(back, viaBack);
        // The back alone.
        TMeshLists backOnly;
        const TTessellationTarget bo = backOnly.Target();
        Tessellate(set, nullptr, nullptr, false, 0, 0.0, &bo);
        // viaBack was empty at the start, as backOnly is, so the two can be compared whole without
        // allowing for an earlier item.
        expectSameLists(backOnly, viaBack);
    };
    for (std::size_t k = 0; k < rings.size(); ++k) {
        SCOPED_TRACE("ring " + std::to_string(k));
        TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
        TContour* ring = AddRing(set.get(), rings[k]);
        compare(*set);
        // A vertex that starts no segment feeds nothing.
        ring->AddPoint<TContourPoint>()->Position = {5, 5, 0};
        compare(*set);
        if (HasFailure()) break;
    }
    // A height that is not a number (damaged input): no triangles either way.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
        AddRing(set.get(), unitSquare)->GetPoint(2)->Position.z = bad;
        compare(*set);
        TMeshLists front;
        const TTessellationTarget f = front.Target();
        // compare shows that both routes agree; this shows that what they agree on is nothing at
        // all.
        Tessellate(*set, &f, nullptr, false, 0, 0.0);
        EXPECT_EQ(front.vertices->Count, 0);
        EXPECT_EQ(front.normals->Count, 0);
    }
    // A curve segment.
    TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* ring = set->AddContour();
    ring->AddPoint<TQuarterArc>()->Position = {1, 0, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 1, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 0, 0};
    compare(*set);
}

// Pieces tessellated in one call append what one call per piece appends, in the same order,
// whatever the pieces: empty, of one ring, with a hole, with a curve; more pieces than one block
// of the array form reads at a time.
TEST(Tessellation, AllPiecesAtOnceAppendWhatOneCallPerPieceAppends) {
    std::vector<TOwned<TContours>> owned;
    // The pointer stays good while owned grows: the vector moves its handles, not the sets they
    // hold.
    auto add = [&owned]() {
        owned.emplace_back(TBaseObject::New<TSimpleContours>(nullptr));
        return owned.back().get();
    };
    // 45 pieces go through the eight kinds five or six times. The shift d differs from piece to
    // piece, so pieces appended in the wrong order change the lists even between two of the same
    // kind.
    for (int k = 0; k < 45; ++k) {
        const double d = 0.1 * k;
        TContours* set = add();
        switch (k % 8) {
        case 0: AddRing(set, {{d, 0}, {d + 1, 0}, {d + 1, 1}, {d, 1}}); break;
        case 1: break; // empty
        case 4: AddRing(set, {{d, 0}, {d + 4, 0}, {d + 4, 1}, {d + 1, 1}, {d + 1, 4}, {d, 4}}); break; // an L
        case 5: AddRing(set, {{d, 0}, {d + 1, 0}, {d + 2, 0}, {d + 2, 2}, {d, 2}}); break; // collinear
        case 6: AddRing(set, {{d, 0}, {d + 1, 1}}); break;                                 // too short
        case 7: AddRing(set, Reversed({{d, 0}, {d + 1, 0}, {d + 1, 1}, {d, 1}})); break;
        case 2:
            AddRing(set, {{d, 0}, {d + 4, 0}, {d + 4, 4}, {d, 4}});
            AddRing(set, Reversed({{d + 1, 1}, {d + 2, 1}, {d + 2, 2}, {d + 1, 2}}));
            break;
        // The remaining case, k % 8 == 3, a ring with a curve. Once d passes 1 (from k = 11 on)
        // the line from (0,1) to (d,0) cuts across the arc, so these pieces also bring in rings
        // that cross themselves.
        default: {
            TContour* ring = set->AddContour();
            ring->AddPoint<TQuarterArc>()->Position = {1, 0, 0};
            ring->AddPoint<TContourLineSegment>()->Position = {0, 1, 0};
            ring->AddPoint<TContourLineSegment>()->Position = {d, 0, 0};
        }
        }
    }
    std::vector<const TContours*> sets;
    for (const auto& s : owned)
        sets.push_back(s.get());
    TMeshLists oneByOne, atOnce, backOne, backAll;
    const TTessellationTarget f1 = oneByOne.Target(), f2 = atOnce.Target(), b1 = backOne.Target(),
                              b2 = backAll.Target();
    for (const TContours* set : sets)
        Tessellate(*set, &f1, nullptr, false, 0, 0.0, &b1);
    Tessellate(sets.data(), sets.size(), &f2, nullptr, false, 0, 0.0, &b2);
    // Two empty results would also compare equal, so there has to be something in the lists.
    ASSERT_GT(oneByOne.vertices->Count, 0);
    // Walks the five lists of front and back in step. Equal counts are asserted first, since the
    // item loop reads both lists up to the first one's count.
    for (auto [a, b] : {std::pair{&oneByOne, &atOnce}, std::pair{&backOne, &backAll}})
        for (auto [la, lb] :
             {std::pair{a->vertices.get(), b->vertices.get()},
              std::pair{a->texCoords.get(), b->texCoords.get()},
              std::pair{a->normals.get(), b->normals.get()}, std::pair{a->tangents.get(), b->tangents.get()},
              std::pair{a->binormals.get(), b->binormals.get()}}) {
            ASSERT_EQ(la->Count, lb->Count);
            for (std::int32_t i = 0; i < la->Count; ++i)
                ASSERT_TRUE(Same(la->GetItem(i), lb->GetItem(i))) << i;
        }
    // A count of 0 must leave the filled target as it was, neither cleared nor added to.
    Tessellate(sets.data(), 0, &f2, nullptr, false, 0, 0.0); // nothing
    EXPECT_EQ(atOnce.vertices->Count, oneByOne.vertices->Count);
    // With bands every piece goes through the tessellator; the bands follow the pieces' order.
    TMeshLists frontOne, frontAll, bandOne, bandAll;
    const TTessellationTarget fo = frontOne.Target(), fa = frontAll.Target(), bo = bandOne.Target(),
                              ba = bandAll.Target();
    // Runs the same pieces again with a band target and no back, into fresh lists, so front and
    // band order are both compared on the tessellator's route.
    for (const TContours* set : sets)
        Tessellate(*set, &fo, &bo, false, 2, 0.5);
    Tessellate(sets.data(), sets.size(), &fa, &ba, false, 2, 0.5);
    ASSERT_GT(bandOne.vertices->Count, 0);
    for (auto [a, b] : {std::pair{&frontOne, &frontAll}, std::pair{&bandOne, &bandAll}})
        for (auto [la, lb] :
             {std::pair{a->vertices.get(), b->vertices.get()},
              std::pair{a->texCoords.get(), b->texCoords.get()},
              std::pair{a->normals.get(), b->normals.get()}, std::pair{a->tangents.get(), b->tangents.get()},
              std::pair{a->binormals.get(), b->binormals.get()}}) {
            ASSERT_EQ(la->Count, lb->Count);
            for (std::int32_t i = 0; i < la->Count; ++i)
                ASSERT_TRUE(Same(la->GetItem(i), lb->GetItem(i))) << i;
        }
}
