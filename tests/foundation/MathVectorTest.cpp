/*
 * Exercises the vector functions in single and double precision, on three-component and
 * homogeneous vectors. Many expected values are small integers or come from 3-4-5 triangles, so
 * they can be compared exactly; the Near helpers take over where division or trigonometry rounds.
 * The Equals functions are under test too and serve the other tests: the single ones compare bits,
 * so a -0 result fails against 0, while the double ones compare numbers. The array test feeds
 * results of one call into the next, so its calls must keep their order.
 */
#include "foundation/VectorMath.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace foundation {
namespace {

using namespace mathtest;

// Each normalisation variant treats the zero vector (and one too small to square) its own way.
TEST(MathVector, NormalisationVariantsOnZeroAndTinyVectors) {
    TVec3s s = Zero3s;
    Vec3sNormalizeInPlace(s);
    EXPECT_TRUE(Vec3sEquals(s, Zero3s));
    EXPECT_TRUE(Vec3sEquals(Vec3sNormalize(Zero3s), Zero3s));

    TVec4s h{0, 0, 0, 5};
    Vec4sNormalizeDirection(h);
    EXPECT_TRUE(Vec4sEquals(h, TVec4s{0, 0, 0, 5})) << "w is kept when xyz is zero";
    h = {-0.0f, 0, 0, 5};
    Vec4sNormalizeDirection(h);
    EXPECT_EQ(h.w, 5.0f) << "-0 is exactly zero too";
    h = {3, 0, 4, 5};
    Vec4sNormalizeDirection(h);
    // The length of (3, 0, 4) is 5, giving 0.6 and 0.8. Once there is a direction to normalise, w
    // becomes 0 instead of being kept.
    EXPECT_TRUE(Near4s(h, {0.6f, 0, 0.8f, 0}));

    TVec3d d = Zero3d;
    Vec3dNormalizeInPlace(d);
    EXPECT_TRUE(Vec3dEquals(d, Zero3d));
    EXPECT_TRUE(Vec3dEquals(Vec3dNormalize(Zero3d), Zero3d));
    EXPECT_TRUE(Vec4dEquals(Vec4dNormalize({0, 0, 0, 5}), Zero4d)) << "w is dropped too";
    // With a nonzero xyz the double form keeps w, and w does not enter the length: sqrt(9 + 16) =
    // 5.
    EXPECT_TRUE(Near4(Vec4dNormalize({0, 3, 4, 5}), {0, 0.6, 0.8, 5}));

    // The squared length underflows to 0: the in-place form leaves the vector, the copying form
    // answers zero.
    TVec3d tiny{1e-170, 0, 0};
    // 1e-170 squared is 1e-340, below the smallest positive double of about 4.9e-324.
    Vec3dNormalizeInPlace(tiny);
    EXPECT_EQ(tiny.x, 1e-170);
    EXPECT_TRUE(Vec3dEquals(Vec3dNormalize({1e-170, 0, 0}), Zero3d));

    // The given z replaces the vector's own before the length is taken: the 9 is gone, which
    // leaves a zero vector.
    TVec3d withZ{0, 0, 9};
    Vec3dNormalizeInPlaceWithZ(withZ, 0);
    EXPECT_TRUE(Vec3dEquals(withZ, Zero3d));
    // z = 4 replaces 1 first, so (3, 0, 4) is divided by 5.
    EXPECT_TRUE(Near3(Vec3dNormalizeWithZ({3, 0, 1}, 4), {0.6, 0, 0.8}));
}

TEST(MathVector, NormalisedVectorsHaveUnitLength) {
    MathRandom rnd;
    for (int i = 0; i < 200; ++i) {
        const TVec3d v = rnd.vec3(-1e3, 1e3);
        EXPECT_NEAR(Vec3dLength(Vec3dNormalize(v)), 1.0, 1e-15);
        TVec3d w = v;
        Vec3dSetUnitLength(w);
        // No tolerance here: both forms must give exactly the same numbers.
        EXPECT_TRUE(Vec3dEquals(w, Vec3dNormalize(v)));
        const TVec3s vs = Vec3dToVec3s(v);
        EXPECT_NEAR(Vec3sLength(Vec3sNormalize(vs)), 1.0f, 1e-6f);
        TVec3s arr[2] = {vs, vs};
        Vec3sArrayNormalize(arr, 2);
        // Looking at the second item proves that the loop goes past the first.
        EXPECT_TRUE(Vec3sEquals(arr[1], Vec3sNormalize(vs)));
    }
}

// Bitwise comparison for singles, numeric for doubles.
TEST(MathVector, SignedZeroAndNanComparisons) {
    // Both operands get the same NaN bits, so the bitwise comparison calls them equal, while
    // numerically NaN == NaN is false.
    const float nanS = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool got, expected;
    } cases[] = {
        {"Vec3sEquals +0/-0", Vec3sEquals({0, 0, 0}, {-0.0f, 0, 0}), false},
        {"Vec4sEquals +0/-0", Vec4sEquals({0, 0, 0, 0}, {0, 0, 0, -0.0f}), false},
        {"Vec3dEquals +0/-0", Vec3dEquals({0, 0, 0}, {-0.0, 0, 0}), true},
        {"Vec4dEquals +0/-0", Vec4dEquals({0, 0, 0, 0}, {0, 0, 0, -0.0}), true},
        {"Vec3sEquals same NaN", Vec3sEquals({nanS, 0, 0}, {nanS, 0, 0}), true},
        {"Vec3dEquals same NaN", Vec3dEquals({nanD, 0, 0}, {nanD, 0, 0}), false},
        {"Vec3dEqualsXY ignores z", Vec3dEqualsXY({1, 2, 3}, {1, 2, 4}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// SameWithin is inclusive (<=), the strict 2D form is not (<).
TEST(MathVector, ToleranceComparisonsAtTheBoundary) {
    const double tol = 0.5; // differences of 0.5 are exact
    // Each case moves one component, by exactly the tolerance or by 0.75. The z difference of 0.75
    // fails the full comparison but passes the XY one, which does not look at z.
    struct Case {
        TVec3d a, b;
        bool within, withinXY;
    } cases[] = {
        {{0, 0, 0}, {0.5, 0, 0}, true, true},    {{0, 0, 0}, {0, -0.5, 0}, true, true},
        {{0, 0, 0}, {0, 0, 0.5}, true, true},    {{0, 0, 0}, {0, 0, 0.75}, false, true},
        {{0, 0, 0}, {0.75, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vec3dSameWithin(c.a, c.b, tol), c.within) << describe(c.b, 3);
        EXPECT_EQ(Vec3dSameWithinXY(c.a, c.b, tol), c.withinXY) << describe(c.b, 3);
    }
    EXPECT_FALSE(Vec2dSameWithinStrict({0, 0}, {0.5, 0}, tol));
    EXPECT_FALSE(Vec2dSameWithinStrict({0, 0}, {0, 0.5}, tol));
    EXPECT_TRUE(Vec2dSameWithinStrict({0, 0}, {0.25, -0.25}, tol));
}

TEST(MathVector, PerpendicularsAndPlanRotationTurnAsDocumented) {
    // Clockwise maps (x, y) to (y, -x) and counterclockwise to (-y, x); z passes through unless
    // the WithZ form supplies it.
    EXPECT_TRUE(Vec3dEquals(Vec3dPerpCW({1, 0, 7}), {0, -1, 7}));
    // Negating y = 0 gives -0 here, which the numeric double comparison accepts as 0.
    EXPECT_TRUE(Vec3dEquals(Vec3dPerpCCW({1, 0, 7}), {0, 1, 7}));
    EXPECT_TRUE(Vec3dEquals(Vec3dPerpCWWithZ({1, 2, 7}, 3), {2, -1, 3}));
    EXPECT_TRUE(Vec4dEquals(Vec4dPerpCW({1, 2, 3, 4}), {2, -1, 3, 4}));
    EXPECT_TRUE(Vec4dEquals(Vec4dPerpCCW({1, 2, 3, 4}), {-2, 1, 3, 4}));
    EXPECT_TRUE(Vec3sEquals(Vec3sPerpCW({1, 2, 3}), {2, -1, 3}));
    // Clockwise: +X turns towards -Y.
    EXPECT_TRUE(Near3(Vec3dRotateXY({1, 0, 0}, std::numbers::pi / 2), {0, -1, 0}));
    // The cosine of the rounded pi / 2 is about 6e-17 rather than 0, hence the tolerance.
    EXPECT_TRUE(Near3(Vec3dRotateXY({0, 1, 5}, std::numbers::pi / 2), {1, 0, 5}));
}

TEST(MathVector, HomogeneousOperandsKeepTheFirstW) {
    // The two w values differ, so a summed w (14) or one taken from the second operand (5) would
    // show.
    EXPECT_TRUE(Vec4dEquals(Vec4dAdd({1, 2, 3, 9}, {1, 1, 1, 5}), {2, 3, 4, 9}));
    EXPECT_TRUE(Vec4dEquals(Vec4dAddVec3d({1, 2, 3, 9}, {1, 1, 1}), {2, 3, 4, 9}));
    EXPECT_TRUE(Vec4dEquals(Vec4dSubVec3d({1, 2, 3, 9}, {1, 1, 1}), {0, 1, 2, 9}));
    EXPECT_TRUE(Vec4dEquals(Vec4dScale({1, 2, 3, 9}, 2), {2, 4, 6, 9}));
    TVec4d h{1, 2, 3, 9};
    Vec4dAddInPlace(h, {1, 1, 1, 1});
    Vec4dScaleInPlace(h, 2);
    // (1, 2, 3) becomes (2, 3, 4) and then (4, 6, 8), while w stays 9 through both steps.
    EXPECT_TRUE(Vec4dEquals(h, {4, 6, 8, 9}));
    // The single-precision 4-vector scale takes w along.
    EXPECT_TRUE(Vec4sEquals(Vec4sScale({1, 2, 3, 9}, 2), {2, 4, 6, 18}));
}

TEST(MathVector, ArithmeticAndProducts) {
    EXPECT_TRUE(Vec3dEquals(Vec3dCross(XAxis3d, YAxis3d), ZAxis3d)) << "right-handed";
    EXPECT_TRUE(Vec3sEquals(Vec3sCross(YAxis3s, ZAxis3s), XAxis3s));
    EXPECT_TRUE(Vec4dEquals(Vec3dCrossToVec4d(ZAxis3d, XAxis3d), YAxis4d));
    EXPECT_TRUE(Vec3sEquals(Vec3sLerp(Zero3s, One3s, 2), {2, 2, 2})) << "t is not clamped";
    // A negative t extrapolates backwards: 1 + (3 - 1) * -0.5 = 0, and likewise -1 and -2.
    EXPECT_TRUE(Vec3sEquals(Vec3sLerp({1, 1, 1}, {3, 5, 7}, -0.5f), {0, -1, -2}));
    // The XY forms take the result's z from the last argument, whatever the operands hold there.
    EXPECT_TRUE(Vec3dEquals(Vec3dAddXY({1, 2, 3}, {4, 5, 6}, 9), {5, 7, 9}));
    EXPECT_TRUE(Vec3dEquals(Vec3dSubXY({1, 2, 3}, {4, 5, 6}, 9), {-3, -3, 9}));
    EXPECT_TRUE(Vec3dEquals(Vec3dScaleXY({1, 2, 3}, 2, 9), {2, 4, 9}));
    EXPECT_TRUE(Vec3dEquals(Vec3dNegateXY({1, 2, 3}, 9), {-1, -2, 9}));
    EXPECT_TRUE(Vec3dEquals(Vec3dAddScalar({1, 2, 3}, 1), {2, 3, 4}));
    EXPECT_TRUE(Vec3dEquals(Vec3dAddScaled({1, 2, 3}, {1, 1, 1}, -2), {-1, 0, 1}));
    EXPECT_TRUE(Vec3dEquals(Vec3dMulComponents({1, 2, 3}, {4, 5, 6}), {4, 10, 18}));
    EXPECT_EQ(Vec3dDotXY({1, 2, 3}, {4, 5, 6}), 14);
    EXPECT_EQ(Vec4dDotVec3d({1, 2, 3, 100}, {1, 1, 1}), 6);
    EXPECT_EQ(Vec3dDistance({1, 1, 1}, {4, 5, 1}), 5);
    // Only the offsets 3 and 4 count; the z difference of 200 is ignored.
    EXPECT_EQ(Vec3dDistanceXY({1, 1, 100}, {4, 5, -100}), 5);
    EXPECT_EQ(Vec3sManhattanDistance({1, 1, 1}, {0, 3, -2}), 6.0f);
    EXPECT_EQ(Vec2sLengthSquared(3, 4), 25.0f);
    EXPECT_EQ(Vec4dLengthSquaredXYZ({1, 2, 2, 100}), 9);
    // Mixed precision: the double delta is added before rounding to single.
    EXPECT_TRUE(Vec3sEquals(Vec3sAddVec3d({1, 2, 3}, {0.5, 0.25, -3}), {1.5f, 2.25f, 0}));
    EXPECT_TRUE(Vec4sEquals(Vec4sFromVec3d({1, 2, 3}, 4), {1, 2, 3, 4}));
    // The comparison is bitwise, so narrowing each double must land on the same float as the
    // literal.
    EXPECT_TRUE(Vec3sEquals(Vec3dToVec3s({0.1, 0.2, 0.3}), {0.1f, 0.2f, 0.3f}));
}

// Arrays may be updated in place, even when the delta is one of their own items.
TEST(MathVector, ArrayOperationsInPlaceWithAliasedDelta) {
    TVec3s s[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // The first step overwrites the delta itself. Read again afterwards, it would be (2, 4, 6) and
    // s[2] would end as (9, 12, 15) instead of (8, 10, 12).
    Vec3sArrayAdd(s, s[0], 3, s);
    EXPECT_TRUE(Vec3sEquals(s[0], {2, 4, 6}));
    EXPECT_TRUE(Vec3sEquals(s[2], {8, 10, 12}));

    TVec3d d[2] = {{1, 1, 1}, {2, 2, 2}};
    Vec3dArrayAdd(d, d[1], 2, d);
    EXPECT_TRUE(Vec3dEquals(d[0], {3, 3, 3}));
    EXPECT_TRUE(Vec3dEquals(d[1], {4, 4, 4}));
    // Builds on the previous result: (4, 4, 4) + (1, 0, -1) = (5, 4, 3).
    Vec3dArrayAddVec3s(d, TVec3s{1, 0, -1}, 2, d);
    EXPECT_TRUE(Vec3dEquals(d[1], {5, 4, 3}));

    TVec3s t[2] = {{1, 1, 1}, {2, 2, 2}};
    TVec3s out[2];
    Vec3sArrayAddVec3d(t, {0.5, 0, 0}, 2, out);
    EXPECT_TRUE(Vec3sEquals(out[1], {2.5f, 2, 2}));

    TVec3s a[2] = {{0, 0, 0}, {1, 1, 1}}, b[2] = {{2, 2, 2}, {3, 5, 7}};
    // The output is also the start array, so each start value must be read before it is
    // overwritten: halfway from 1 to 5 is 3.
    Vec3sArrayLerp(a, b, 2, a, 0.5f);
    EXPECT_TRUE(Vec3sEquals(a[0], {1, 1, 1}));
    EXPECT_TRUE(Vec3sEquals(a[1], {2, 3, 4}));
    // a[0] now holds (1, 1, 1) from the call above, and t = 2 runs past the end: 1 + (2 - 1) * 2 =
    // 3.
    Vec3sArrayLerpFast(a, b, 2, out, 2);
    EXPECT_TRUE(Vec3sEquals(out[0], {3, 3, 3}));
}

} // namespace
} // namespace foundation
