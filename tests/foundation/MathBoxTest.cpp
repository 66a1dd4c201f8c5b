/*
 * Checks axis-aligned boxes: growing them from points and other boxes, moving and scaling them,
 * comparing them in plan and in space, snapping them to a grid and transforming them by matrices.
 * Most tests compare with values worked out by hand. The random transform test instead rebuilds
 * the result from the eight corners. The extreme spans, which record where along a side the box
 * was touched, are followed both through a transform and point by point.
 */
#include "foundation/BoundingBox.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace foundation {
namespace {

using namespace mathtest;

// Gives all boxes the same z range from 0 to 1, so that in the comparisons only x and y decide.
TBox3d box(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y1, 1}};
}

TEST(MathBox, AccumulationStartsFromTheEmptyBox) {
    // The first point must replace both corners, which is why accumulation starts from this value.
    // A box of zeros would wrongly keep the origin inside.
    TBox3d b = EmptyBox3d;
    Box3dIncludePoint(b, {1, 2, 3});
    EXPECT_TRUE(Vec3dEquals(b.min, {1, 2, 3}));
    EXPECT_TRUE(Vec3dEquals(b.max, {1, 2, 3}));
    Box3dIncludePoint(b, {-1, 5, 3});
    EXPECT_TRUE(Box3dEquals(b, {{-1, 2, 3}, {1, 5, 3}}));

    TBox3d u = EmptyBox3d;
    Box3dUnionInPlace(u, {{0, 0, 0}, {1, 1, 1}});
    Box3dUnionInPlace(u, {{-2, 0.5, 0.5}, {0, 3, 0.5}});
    EXPECT_TRUE(Box3dEquals(u, {{-2, 0, 0}, {1, 3, 1}}));
}

TEST(MathBox, ConstructionAndSimpleTransforms) {
    EXPECT_TRUE(Box3dEquals(Box3dMakeCentred2D(4, 2), {{-2, -1, 0}, {2, 1, 0}}));
    EXPECT_TRUE(Box3dEquals(Box3dCentreAtOrigin({{1, 2, 3}, {3, 6, 5}}), {{-1, -2, -1}, {1, 2, 1}}));
    EXPECT_TRUE(
        Box3dEquals(Box3dInflate({{0, 0, 0}, {1, 1, 1}}, 0.5), {{-0.5, -0.5, -0.5}, {1.5, 1.5, 1.5}}));
    TBox3d b{{0, 0, 0}, {1, 1, 1}};
    // A negative amount shrinks the box: each side moves inwards by 0.25, which leaves 0.25 to
    // 0.75.
    Box3dInflateInPlace(b, -0.25);
    EXPECT_TRUE(Box3dEquals(b, {{0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}}));
    EXPECT_TRUE(Box3dEquals(Box3dScale({{1, 2, 3}, {4, 5, 6}}, 2), {{2, 4, 6}, {8, 10, 12}}));
    b = Box3dTranslate({{1, 2, 3}, {4, 5, 6}}, {1, 1, -1});
    EXPECT_TRUE(Box3dEquals(b, {{2, 3, 2}, {5, 6, 5}}));
    Box3dTranslateInPlace(b, {-2, -3, -2});
    EXPECT_TRUE(Vec3dEquals(b.min, Zero3d));
    EXPECT_TRUE(Box3dContainsPointXY({1, 1, 99}, box(0, 0, 1, 1))) << "edges included, z ignored";
    EXPECT_FALSE(Box3dContainsPointXY({1.01, 1, 0}, box(0, 0, 1, 1)));
}

TEST(MathBox, OverlapTable) {
    const TBox3d a = box(0, 0, 2, 2);
    // The overlap code is 0 when no area is shared, 1 when b lies within a, touching sides
    // included, and 2 for any other shared area, also when b contains a. So it depends on the
    // order of the arguments. Box3dOverlapsXY has a tolerance: 1e-6 of overlap does not count for
    // it and 1e-4 does.
    struct Case {
        const char* name;
        TBox3d b;
        int overlap;
        bool intersects, overlaps;
    } cases[] = {
        {"itself", a, 1, true, true},
        {"shared edge", box(2, 0, 4, 2), 0, true, false},
        {"shared corner", box(2, 2, 3, 3), 0, true, false},
        {"inside", box(0.5, 0.5, 1, 1), 1, true, true},
        {"inside touching sides", box(0, 0, 1, 2), 1, true, true},
        {"containing a", box(-1, -1, 3, 3), 2, true, true},
        {"partial", box(1, 1, 3, 3), 2, true, true},
        {"apart", box(3, 0, 4, 2), 0, false, false},
        {"overlap 1e-6", box(2 - 1e-6, 0, 4, 2), 2, true, false},
        {"overlap 1e-4", box(2 - 1e-4, 2 - 1e-4, 4, 4), 2, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Box3dOverlapXY(a, c.b), c.overlap) << c.name;
        EXPECT_EQ(Box3dIntersects(a, c.b), c.intersects) << c.name;
        // Asked again with the boxes swapped, since this test must not depend on their order.
        EXPECT_EQ(Box3dIntersects(c.b, a), c.intersects) << c.name;
        EXPECT_EQ(Box3dOverlapsXY(a, c.b), c.overlaps) << c.name;
    }
    // Boxes apart in z do not intersect; the XY tests ignore z.
    const TBox3d high{{0, 0, 5}, {2, 2, 6}};
    EXPECT_FALSE(Box3dIntersects(a, high));
    EXPECT_EQ(Box3dOverlapXY(a, high), 1);
}

TEST(MathBox, SnappingAndTies) {
    struct Case {
        double value, step, snapped;
    } cases[] = {
        {0.014, 0.01, 0.01},
        {0.016, 0.01, 0.02},
        {0.5, 1, 0}, // ties to even
        {1.5, 1, 2}, // ties to even
        {2.5, 1, 2}, // ties to even
        {-1.5, 1, -2},
        // The quotient 1.49999999995 becomes the single 1.5, which ties to 2.
        {0.0149999999995, 0.01, 0.02},
    };
    for (const Case& c : cases) {
        // The value is placed in one coordinate of each corner, on different axes, so both corners
        // are seen to be snapped.
        TBox3d b{{c.value, 0, 0}, {0, 0, c.value}};
        Box3dSnapToGrid(b, c.step);
        EXPECT_NEAR(b.min.x, c.snapped, 1e-15) << c.value << " / " << c.step;
        EXPECT_NEAR(b.max.z, c.snapped, 1e-15) << c.value << " / " << c.step;
    }
    TBox3d unchanged{{0.123, 0, 0}, {1, 1, 1}};
    // A step of zero means no grid. The box must stay as it is and not be divided by zero.
    Box3dSnapToGrid(unchanged, 0);
    EXPECT_EQ(unchanged.min.x, 0.123);

    // 0.004 of overlap vanishes on a 0.01 grid: the snapped boxes only touch.
    const TBox3d a = box(0, 0, 1.002, 1), b = box(0.998, 0, 2, 1);
    EXPECT_EQ(Box3dOverlapXY(a, b), 2);
    EXPECT_EQ(Box3dOverlapXYSnapped(a, b, 0.01), 0);
    // Snapped, the second box runs from 0 to 1 on both axes and lies within a, which gives 1.
    // Unsnapped, its top at 1.001 would stick out.
    EXPECT_EQ(Box3dOverlapXYSnapped(a, box(0.001, 0.001, 0.999, 1.001), 0.01), 1);
}

TEST(MathBox, TransformWithSpans) {
    // Half the diagonal of the unit square. Turned by 45 degrees, its corners lie at (0, 0), (h,
    // h), (-h, h) and (0, 2h), so each side of the new box is touched at a single point and both
    // ends of its span are equal.
    const double h = std::sqrt(2.0) / 2;
    TBox3d b{{0, 0, 0}, {1, 1, 0}};
    TBoxExtremeSpans s{};
    Box3dTransform(b, Mat4dMakeRotationZ(std::numbers::pi / 4), &s);
    EXPECT_TRUE(Near3(b.min, {-h, 0, 0}, 1e-15));
    EXPECT_TRUE(Near3(b.max, {h, std::sqrt(2.0), 0}, 1e-15));
    EXPECT_NEAR(s.minXLowY, h, 1e-15);
    EXPECT_NEAR(s.minXHighY, h, 1e-15);
    EXPECT_NEAR(s.maxXLowY, h, 1e-15);
    EXPECT_NEAR(s.maxXHighY, h, 1e-15);
    EXPECT_NEAR(s.minYLowX, 0, 1e-15);
    EXPECT_NEAR(s.minYHighX, 0, 1e-15);
    EXPECT_NEAR(s.maxYLowX, 0, 1e-15);
    EXPECT_NEAR(s.maxYHighX, 0, 1e-15);

    // Without rotation every side is touched along its whole length.
    TBox3d unit{{0, 0, 0}, {2, 3, 1}};
    Box3dTransform(unit, Mat4dMakeTranslation({1, 1, 1}), &s);
    EXPECT_TRUE(Box3dEquals(unit, {{1, 1, 1}, {3, 4, 2}}));
    EXPECT_EQ(s.minXLowY, 1);
    EXPECT_EQ(s.minXHighY, 4);
    EXPECT_EQ(s.maxYLowX, 1);
    EXPECT_EQ(s.maxYHighX, 3);

    // The spans along the x sides hold y values and those along the y sides hold x values, hence 2
    // and 1 from the same point.
    const TBoxExtremeSpans init = BoxExtremeSpansInit({{1, 2, 0}, {1, 2, 0}});
    EXPECT_EQ(init.minXLowY, 2);
    EXPECT_EQ(init.maxYHighX, 1);
}

// The transformed box holds every transformed corner and is tight: each bound is reached.
TEST(MathBox, TransformContainsEveryTransformedCorner) {
    MathRandom rnd;
    for (int i = 0; i < 100; ++i) {
        const TVec3d lo = rnd.vec3(-10, 10);
        const TBox3d source{lo, Vec3dAdd(lo, rnd.vec3(0, 5))};
        TMat4d m = Mat4dMultiply(Mat4dMakeAxisRotation(rnd.vec3(-1, 1), rnd.uniform(-3, 3)),
                                 Mat4dMakeScale(rnd.vec3(0.2, 3)));
        // The translation sits in the last row of the matrix, so it is set after the rotation and
        // scale have been combined.
        m[3] = Vec4dFromVec3d(rnd.vec3(-20, 20), 1);
        const TBox3d result = Box3dTransformCopy(source, m);
        TBox3d viaMat4s = source;
        Box3dTransformByMat4s(viaMat4s, Mat4dToMat4s(m));
        TBox3d viaMat3d = source;
        Box3dTransformByMat3d(viaMat3d, Mat4dToMat3d(m));
        TBox3d reached = EmptyBox3d;
        // The bits of the number choose the corner: 4 for x, 2 for y, 1 for z. Corner 5 takes the
        // largest x and z and the smallest y.
        for (int corner = 0; corner < 8; ++corner) {
            const TVec3d p{corner & 4 ? source.max.x : source.min.x, corner & 2 ? source.max.y : source.min.y,
                           corner & 1 ? source.max.z : source.min.z};
            const TVec3d t = Vec3dTransformPoint(p, m);
            EXPECT_TRUE(Box3dContainsPointXY(t, result));
            EXPECT_GE(t.z, result.min.z);
            EXPECT_LE(t.z, result.max.z);
            Box3dIncludePoint(reached, t);
            const TVec3d d = Vec3dTransformByMat3d(p, Mat4dToMat3d(m));
            // The 3x3 matrix carries no translation, so its box is tested with points transformed
            // the same way. A point is passed as a box whose two corners are equal.
            EXPECT_TRUE(Box3dIntersects({d, d}, viaMat3d));
        }
        EXPECT_TRUE(Box3dEquals(reached, result));
        // The looser limit allows for the matrix having been rounded to single precision.
        EXPECT_TRUE(Near3(viaMat4s.min, result.min, 1e-4));
        EXPECT_TRUE(Near3(viaMat4s.max, result.max, 1e-4));
    }
}

TEST(MathBox, TrackedInclusionWidensEqualExtremes) {
    TBox3d b = EmptyBox3d;
    TBoxExtremeSpans s{};
    Box3dIncludePointTracked(b, {0, 0, 0}, s);
    Box3dIncludePointTracked(b, {0, 2, 1}, s);  // equal min x: widens that span
    Box3dIncludePointTracked(b, {0, -1, 0}, s); // new min y and widens min x again
    // The smallest x, 0, was met at y = 0, 2 and -1, so its span runs from -1 to 2. The smallest y
    // was met only at x = 0.
    EXPECT_EQ(s.minXLowY, -1);
    EXPECT_EQ(s.minXHighY, 2);
    EXPECT_EQ(s.minYLowX, 0);
    EXPECT_EQ(s.minYHighX, 0);
    Box3dIncludePointTracked(b, {-3, 5, 0}, s); // new min x restarts its span
    EXPECT_EQ(s.minXLowY, 5);
    EXPECT_EQ(s.minXHighY, 5);
    EXPECT_EQ(s.maxYLowX, -3);
    EXPECT_TRUE(Box3dEquals(b, {{-3, -1, 0}, {0, 5, 1}}));
}

} // namespace
} // namespace foundation
