/*
 * Checks the geometry helpers for angles, scalar rounding and powers, cubic curves, planes, lines,
 * rays and segments. Most tests are tables of inputs with hand-made results, which fix the
 * behaviour at the edges: ties, zero-length vectors, parallel lines, touching ends. Random inputs
 * are used where a property must hold everywhere, such as the steady growth of the pseudo-angle or
 * the end values of a cubic.
 */
#include "foundation/VectorGeometry.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <numbers>
#include <vector>

namespace foundation {
namespace {

using namespace mathtest;
constexpr double pi = std::numbers::pi;

TEST(MathAngles, AngleOfPlanVectors) {
    // With positive set, the angle is counted from 0 up to a full turn, otherwise between -pi and
    // pi. Some rows fix special cases: a negative zero in y still gives pi and not -pi, the zero
    // vector gives pi/2, and with positive set an angle of -1e-16 becomes 0 while -1e-13 goes to
    // just under a full turn.
    struct Case {
        TVec3d v;
        bool positive;
        double angle;
    } cases[] = {
        {{1, 0, 0}, false, 0},
        {{-1, 0, 0}, false, pi},
        {{-1, -0.0, 0}, false, pi},
        {{0, -1, 0}, false, -pi / 2},
        {{0, -1, 0}, true, 3 * pi / 2},
        {{0, 0, 0}, false, pi / 2},
        {{-1, -1, 0}, false, -3 * pi / 4},
        {{-1, 1, 0}, false, 3 * pi / 4},
        {{1, -1e-16, 0}, true, 0},
        {{1, -1e-13, 0}, true, 2 * pi - 1e-13},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Vec3dAngleXY(c.v, c.positive), c.angle, 1e-15) << describe(c.v, 3) << " " << c.positive;
    // The table allows a small error, so it would also accept a tiny negative angle here. This
    // check demands exactly zero.
    EXPECT_EQ(Vec3dAngleXY({1, -1e-16, 0}, true), 0.0);
    EXPECT_NEAR(Vec2dAngle({0, -2}), -pi / 2, 1e-15);
    EXPECT_NEAR(Vec2dAngle({-2, 0}), pi, 1e-15);
    EXPECT_NEAR(Vec3sAngleXY({0, -1, 0}, true), float(3 * pi / 2), 1e-6);
    // The single form has no snap near zero: a tiny negative angle becomes almost 2*pi.
    EXPECT_GT(Vec3sAngleXY({1, -1e-7f, 0}, true), 6.28f);
}

TEST(MathAngles, PseudoAngleOnTheAxesAndMonotone) {
    // The pseudo-angle grows by 2 for each quadrant and so runs from 0 to below 8. The diagonal
    // (-3, -3) lies halfway between 4 and 6 and gives 5. The zero vector is given 1.
    EXPECT_EQ(Vec3dPseudoAngleXY({1, 0, 0}), 0);
    EXPECT_EQ(Vec3dPseudoAngleXY({0, 1, 0}), 2);
    EXPECT_EQ(Vec3dPseudoAngleXY({-1, 0, 0}), 4);
    EXPECT_EQ(Vec3dPseudoAngleXY({0, -1, 0}), 6);
    EXPECT_EQ(Vec3dPseudoAngleXY({0, 0, 0}), 1);
    EXPECT_EQ(Vec3dPseudoAngleXY({5, 0, 0}), 0) << "the length does not matter";
    EXPECT_NEAR(Vec3dPseudoAngleXY({-3, -3, 0}), 5, 1e-15);

    MathRandom rnd;
    std::vector<double> angles(500);
    for (double& a : angles)
        a = rnd.uniform(0, 2 * pi);
    // Sorted, so that each pseudo-angle must be larger than the one before. This is what lets it
    // stand in for the real angle when directions are put in order.
    std::sort(angles.begin(), angles.end());
    double previous = -1;
    for (double a : angles) {
        const double p = Vec3dPseudoAngleXY({7 * std::cos(a), 7 * std::sin(a), 0});
        EXPECT_GT(p, previous) << "at angle " << a;
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 8);
        previous = p;
    }
}

TEST(MathAngles, WrapBoundaries) {
    // Both half turns come out as pi, so the range leaves out -pi and includes pi. The other
    // function includes 0 and leaves out the full turn.
    EXPECT_EQ(WrapAnglePi(pi), pi);
    EXPECT_EQ(WrapAnglePi(-pi), pi);
    EXPECT_EQ(WrapAngle2Pi(2 * pi), 0);
    EXPECT_EQ(WrapAngle2Pi(0), 0);
    EXPECT_NEAR(WrapAngle2Pi(-pi / 2), 3 * pi / 2, 1e-15);
    EXPECT_NEAR(WrapAngle2Pi(5 * pi), pi, 1e-14);
    EXPECT_NEAR(WrapAnglePi(3 * pi / 2), -pi / 2, 1e-15);
    EXPECT_NEAR(WrapAnglePi(-7 * pi / 2), pi / 2, 1e-14);
    // Whole turns do not change the cosine, so comparing cosines shows that only whole turns were
    // removed, without caring which sign a half turn ends up with.
    for (double a : {3 * pi, -3 * pi, 10.0, -10.0, 100.0}) {
        const float w = WrapAnglePiSingle(a);
        EXPECT_LE(std::fabs(w), float(pi)) << a;
        EXPECT_NEAR(std::cos(double(w)), std::cos(a), 1e-5) << a;
    }
    // The same wrapping with a full turn of 8: -8.5 needs two turns added and gives 7.5.
    EXPECT_EQ(WrapPseudoAngle(8), 0);
    EXPECT_EQ(WrapPseudoAngle(-1), 7);
    EXPECT_EQ(WrapPseudoAngle(9.5), 1.5);
    EXPECT_EQ(WrapPseudoAngle(-8.5), 7.5);
}

TEST(MathAngles, DirectionSweepsAndTurns) {
    const TVec3d x{1, 0, 0}, y{0, 1, 0};
    bool boundary = false;
    // The sweep goes counter-clockwise from the second argument to the third, and both ends belong
    // to it. The flag reports a direction lying on an end, and only directions matter, not
    // lengths.
    EXPECT_TRUE(Vec3dIsBetweenDirections({1, 1, 0}, x, y, &boundary));
    EXPECT_FALSE(boundary);
    EXPECT_TRUE(Vec3dIsBetweenDirections({2, 0, 0}, x, y, &boundary));
    EXPECT_TRUE(boundary);
    EXPECT_TRUE(Vec3dIsBetweenDirections(y, x, y, &boundary));
    EXPECT_TRUE(boundary);
    EXPECT_FALSE(Vec3dIsBetweenDirections({-1, 1, 0}, x, y));
    // From +Y round to +X the sweep covers three quadrants.
    EXPECT_TRUE(Vec3dIsBetweenDirections({-1, -1, 0}, y, x));
    EXPECT_FALSE(Vec3dIsBetweenDirections({1, 1, 0}, y, x));
    // from = to accepts only that direction.
    EXPECT_TRUE(Vec3dIsBetweenDirections({3, 3, 0}, {1, 1, 0}, {1, 1, 0}, &boundary));
    EXPECT_TRUE(boundary);
    EXPECT_FALSE(Vec3dIsBetweenDirections({1, 1.01, 0}, {1, 1, 0}, {1, 1, 0}));

    // Starts as true, so that the false expected after the first call proves that the function
    // wrote it.
    bool collinear = true;
    EXPECT_FALSE(Vec3dTurnsClockwise(x, y, &collinear));
    EXPECT_FALSE(collinear);
    EXPECT_TRUE(Vec3dTurnsClockwise(y, x, &collinear));
    // Opposite directions have no turning sense of their own. The function answers true for them,
    // so a caller that cares must look at the collinear flag.
    EXPECT_TRUE(Vec3dTurnsClockwise(x, {-2, 0, 0}, &collinear));
    EXPECT_TRUE(collinear);

    const double deg = pi / 180;
    // The mean of 350 and 10 degrees is taken as 180, through the longer way round, and not as 0.
    // The order of the arguments therefore deserves care.
    EXPECT_TRUE(Near3(Vec3dMeanDirection({std::cos(350 * deg), std::sin(350 * deg), 0},
                                         {std::cos(10 * deg), std::sin(10 * deg), 0}),
                      {-1, 0, 0}, 1e-12));
    // Lengths of 2 and 3 do not pull the mean to one side: the result is the unit vector at 45
    // degrees.
    EXPECT_TRUE(Near3(Vec3dMeanDirection({2, 0, 0}, {0, 3, 0}), {std::sqrt(0.5), std::sqrt(0.5), 0}));
    EXPECT_NEAR(double(DegToRadExt(180)), pi, 1e-15);
    EXPECT_NEAR(RadToDegSingle(float(pi)), 180.0f, 1e-4);
    EXPECT_NEAR(double(ArcCosExt(0.5L)), pi / 3, 1e-15);
    EXPECT_NEAR(double(ArcSinExt(-1.0L)), -pi / 2, 1e-15);
}

TEST(MathScalars, RoundingTable) {
    EXPECT_EQ(CeilSingle(-1.5f), -1);
    EXPECT_EQ(CeilSingle(2.0f), 2);
    EXPECT_EQ(CeilSingle(2.1f), 3);
    EXPECT_EQ(CeilSingle(-0.5f), 0);
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4.
    EXPECT_EQ(NearestIntOfSingle(2.5f), 2) << "ties to even";
    EXPECT_EQ(NearestIntOfSingle(3.5f), 4);
    EXPECT_EQ(NearestIntOfSingle(-2.5f), -2);
    EXPECT_EQ(double(NearestIntAsExt(0.5L)), 0.0);
    EXPECT_EQ(TruncSingleToInt(-2.7f), -2);
    EXPECT_EQ(TruncSingleToInt(2.7f), 2);
    EXPECT_EQ(TruncSingleToInt(3e9f), INT_MIN) << "out of range";
    EXPECT_EQ(TruncSingleToInt(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
    EXPECT_EQ(double(IntPartExt(-2.75L)), -2.0);
    // The fraction keeps the sign of the number, so that the whole part -2 and the fraction -0.25
    // add up to -2.25.
    EXPECT_EQ(double(FracExt(-2.25L)), -0.25);
    EXPECT_EQ(FracSingle(3.75f), 0.75f);
    EXPECT_EQ(SignSingle(-0.0f), 0);
    EXPECT_EQ(SignDouble(-3), -1);
    EXPECT_EQ(SignDouble(1e-300), 1);
    EXPECT_TRUE(IsNanExt(std::numeric_limits<long double>::quiet_NaN()));
    EXPECT_FALSE(IsNanExt(std::numeric_limits<long double>::infinity()));
    // The two bounds may come in either order, and both belong to the range.
    EXPECT_TRUE(InRangeEitherOrder(2, 3, 1));
    EXPECT_TRUE(InRangeEitherOrder(3, 3, 1));
    EXPECT_FALSE(InRangeEitherOrder(3.5, 3, 1));
    EXPECT_TRUE(InRangeEitherOrderExt(1, 1, 3));
    EXPECT_EQ(ClampDouble(5, 0, 2), 2);
    EXPECT_EQ(ClampInt(-5, 0, 2), 0);
    int lo = 0, hi = 0;
    OrderInts(7, -3, lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 7);
}

TEST(MathScalars, Powers) {
    EXPECT_EQ(RaiseSingle(5, 0), 1.0f);
    EXPECT_EQ(RaiseSingle(0, 0), 1.0f);
    EXPECT_EQ(RaiseSingle(0, 2.5f), 0.0f);
    EXPECT_EQ(RaiseSingle(2, 10), 1024.0f);
    EXPECT_EQ(RaiseSingle(-2, 3), -8.0f) << "integral exponents allow a negative base";
    EXPECT_EQ(RaiseSingle(2, -2), 0.25f);
    EXPECT_NEAR(RaiseSingle(4, 0.5f), 2.0f, 1e-6);
    EXPECT_NEAR(RaiseSingle(2, 0.5f), std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR(RaiseSingle(10, -1.5f), 0.0316227766f, 1e-8);
    EXPECT_EQ(IntPowerSingle(3, 5), 243.0f);
    EXPECT_EQ(IntPowerSingle(2, -3), 0.125f);
    EXPECT_EQ(IntPowerSingle(7, 0), 1.0f);
    // This exponent has no positive counterpart in an int, so simply negating it would overflow. A
    // base of 1 makes the right result plain.
    EXPECT_EQ(IntPowerSingle(1, INT_MIN), 1.0f);
}

TEST(MathCubics, HermiteEndsAndSlopes) {
    MathRandom rnd;
    for (int i = 0; i < 20; ++i) {
        const double p0 = rnd.uniform(-10, 10), p1 = rnd.uniform(-10, 10);
        const double m0 = rnd.uniform(-10, 10), m1 = rnd.uniform(-10, 10);
        // The arguments are the values at t = 0 and t = 1, followed by the slopes there, and the
        // four checks read each of them back.
        const TCubicCoeffs k = CubicFromHermite(p0, p1, m0, m1);
        EXPECT_NEAR(CubicEval(k, 0), p0, 1e-12);
        EXPECT_NEAR(CubicEval(k, 1), p1, 1e-12);
        EXPECT_NEAR(CubicEvalDerivative(k, 0), m0, 1e-12);
        EXPECT_NEAR(CubicEvalDerivative(k, 1), m1, 1e-12);
    }
    // Rising from 0 to 1 with a slope of 1 at both ends makes the cubic a straight line, so the
    // curve point at 0.25 has exactly that x.
    const TCubicCoeffs kx = CubicFromHermite(0, 1, 1, 1); // x = t
    const TCubicCoeffs ky = CubicFromHermite(0, 0, 0, 0); // y = 0
    EXPECT_TRUE(Near3(CubicCurvePoint2d(kx, ky, 0.25), {0.25, 0, 0}));
    EXPECT_TRUE(Near3(CubicCurveTangent2d(kx, ky, 0.75), {1, 0, 0}));
}

TEST(MathPlanes, NormalsPlanesAndProjection) {
    EXPECT_TRUE(Near3(Vec3dTriangleNormal({0, 0, 1}, {2, 0, 1}, {0, 3, 1}), {0, 0, 1}));
    // Points on one line span no plane. The result is a zero vector and not a division by a zero
    // length.
    EXPECT_TRUE(Vec3dEquals(Vec3dTriangleNormal({1, 1, 1}, {2, 2, 2}, {3, 3, 3}), Zero3d)) << "degenerate";
    EXPECT_TRUE(Vec3sEquals(Vec3sTriangleNormal({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), Zero3s));
    EXPECT_TRUE(Near3s(Vec3sTriangleNormal({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), {1, 0, 0}));
    // The first three parts are the unit normal and the fourth is minus its dot product with a
    // point of the plane, so the plane z = 2 ends in -2.
    EXPECT_TRUE(Near4(Vec4dMakePlaneFrom3Points({0, 0, 2}, {1, 0, 2}, {0, 1, 2}), {0, 0, 1, -2}));
    // The fourth part of the given normal, 9, plays no role. The new one comes from the point: its
    // y of 2 gives -2.
    EXPECT_TRUE(Vec4dEquals(Vec4dMakePlaneH({1, 2, 3}, {0, 1, 0, 9}), {0, 1, 0, -2}));
    const TVec4s plane = Vec4sMakePlane({0, 0, 2}, {0, 0, 1});
    // The distance has a sign: positive on the side the normal points to, negative on the other.
    EXPECT_EQ(PlaneDistanceS(plane, {5, 5, 3}), 1.0f);
    EXPECT_EQ(PlaneDistanceS(plane, {5, 5, 0}), -2.0f);
    EXPECT_TRUE(Near3(Vec3dProjectOnPlane({3, 4, 5}, {0, 0, 1}, {0, 0, 1}), {3, 4, 1}));
}

TEST(MathLines, ClosestPointsAndSnapping) {
    EXPECT_TRUE(Near3(Line3dClosestPoint({1, 5, 0}, {0, 0, 0}, {2, 0, 0}), {1, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(Line3dClosestPoint({1, 5, 0}, {7, 7, 7}, Zero3d), {7, 7, 7})) << "zero direction";
    EXPECT_NEAR(Line3dDistanceToPoint({1, 5, 0}, {0, 0, 0}, {2, 0, 0}), 5, 1e-15);
    // The parameter counts segment lengths from the start, so x = 4 on a segment of length 2 gives
    // 2. Seg3dClosestPoint below limits the same point to the end of the segment.
    EXPECT_EQ(Seg3dProjectParam({4, 1, 0}, {0, 0, 0}, {2, 0, 0}), 2) << "not clamped";
    EXPECT_EQ(Seg3dProjectParam({4, 1, 0}, {1, 0, 0}, {1, 0, 0}), 0) << "zero length";
    EXPECT_TRUE(Vec3dEquals(Seg3dClosestPoint({4, 1, 0}, {0, 0, 0}, {2, 0, 0}), {2, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(Seg3dClosestPoint({-4, 1, 0}, {0, 0, 0}, {2, 0, 0}), {0, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(Vec3dSnapXY({0.5, 1.5, 9}, 1, 3), {0, 2, 3})) << "ties to even";
    // 0.26 / 0.5 is 0.52 and rounds to one step, and -0.74 / 0.5 is -1.48 and rounds to minus one
    // step. The z is not snapped but replaced by the last argument, even when the step is 0 as in
    // the next check.
    EXPECT_TRUE(Near3(Vec3dSnapXY({0.26, -0.74, 9}, 0.5, 0), {0.5, -0.5, 0}));
    EXPECT_TRUE(Vec3dEquals(Vec3dSnapXY({0.26, -0.74, 9}, 0, 1), {0.26, -0.74, 1}));
    // Only the rectangle around the two end points is tested, not the distance to the segment. Its
    // edges belong to it and z is ignored.
    EXPECT_TRUE(Vec3dInSegmentBoxXY({2, 0, 0}, {0, 1, 0}, {1, 1, 50}));
    EXPECT_FALSE(Vec3dInSegmentBoxXY({2, 0, 0}, {0, 1, 0}, {1, 1.01, 0}));
}

TEST(MathLines, LineIntersectionByPointAndDirection) {
    TVec3d p{};
    // The z of the result is the value passed in, here 7. The variant below takes it from the
    // point of the first line instead.
    ASSERT_TRUE(Line2dIntersect({0, 0, 5}, {1, 0, 0}, {3, -1, 0}, {0, 2, 0}, 7, p));
    EXPECT_TRUE(Near3(p, {3, 0, 7}));
    ASSERT_TRUE(Line2dIntersectKeepZ({0, 0, 5}, {1, 1, 0}, {2, 0, 0}, {-1, 1, 0}, p));
    EXPECT_TRUE(Near3(p, {1, 1, 5}));
    EXPECT_FALSE(Line2dIntersect({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-3, 0, 0}, 0, p)) << "parallel";
    // Squared sines up to 1e-20 count as parallel.
    EXPECT_FALSE(Line2dIntersect({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0.99e-10, 0}, 0, p));
    EXPECT_TRUE(Line2dIntersect({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1.01e-10, 0}, 0, p));
    // The lines are so close to parallel that they meet about 1e10 away, where only a relative
    // error of a thousandth can be asked for.
    EXPECT_NEAR(p.x, -1 / 1.01e-10, 1e-3 / 1.01e-10);
    EXPECT_FALSE(Line2dIntersect({0, 0, 0}, Zero3d, {0, 1, 0}, {1, 1, 0}, 0, p)) << "zero direction";
}

TEST(MathLines, RayAgainstSegment) {
    struct Case {
        const char* name;
        TVec3d origin, dir, a, b;
        // A step above zero lets the hit be judged on a grid. The point that comes back is not
        // rounded.
        double step;
        int count;
        // When the ray runs along the segment, the ends ahead of the origin are returned, the
        // nearer one first. An origin inside the segment leaves just one end ahead.
        TVec3d p1, p2;
    } cases[] = {
        {"crossing", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, 1, {2, 0, 0}, {}},
        {"pointing away", {0, 0, 0}, {-1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, 0, {}, {}},
        {"segment behind", {5, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, 0, {}, {}},
        {"line hit beside segment", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 3, 0}, 0, 0, {}, {}},
        {"collinear ahead", {-1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0, 2, {0, 0, 0}, {3, 0, 0}},
        {"origin inside, towards b", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0, 1, {3, 0, 0}, {}},
        {"origin inside, towards a", {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0, 1, {0, 0, 0}, {}},
        {"parallel off the line", {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0, 0, {}, {}},
        // Just outside the segment end; the grid snap lets it count, the point stays unsnapped.
        {"snapped end", {0, -0.004, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, 0.01, 1, {2, -0.004, 0}, {}},
        {"unsnapped end", {0, -0.004, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // Filled with a value no row expects, so a point that is counted but not written fails the
        // comparison.
        TVec3d p1{-99, -99, -99}, p2{-99, -99, -99};
        const int count = RaySegmentIntersectXY(c.origin, c.dir, c.a, c.b, c.step, p1, p2);
        EXPECT_EQ(count, c.count) << c.name;
        if (count >= 1) {
            EXPECT_TRUE(Near3(p1, c.p1)) << c.name;
        }
        if (count == 2) {
            EXPECT_TRUE(Near3(p2, c.p2)) << c.name;
        }
    }
}

TEST(MathLines, CollinearOverlap) {
    const TVec3d a0{0, 0, 0}, a1{2, 0, 0};
    // The rows also fix the order of the points and an uneven case: contact at the end of the
    // first segment gives one point, but contact at its start gives two equal ones. A count of 2
    // therefore does not promise an overlap with any length.
    struct Case {
        TVec3d b0, b1;
        int count;
        TVec3d p1, p2;
    } cases[] = {
        {{1, 0, 0}, {3, 0, 0}, 2, {1, 0, 0}, {2, 0, 0}},
        {{3, 0, 0}, {1, 0, 0}, 2, {1, 0, 0}, {2, 0, 0}},
        {{2, 0, 0}, {3, 0, 0}, 1, {2, 0, 0}, {}},         // contact at a1
        {{-1, 0, 0}, {0, 0, 0}, 2, {0, 0, 0}, {0, 0, 0}}, // contact at a0: two equal points
        {{-1, 0, 0}, {1, 0, 0}, 2, {1, 0, 0}, {0, 0, 0}},
        {{-1, 0, 0}, {3, 0, 0}, 2, {0, 0, 0}, {2, 0, 0}},        // covers the first segment
        {{0.5, 0, 0}, {1.5, 0, 0}, 2, {0.5, 0, 0}, {1.5, 0, 0}}, // inside the first segment
        {{3, 0, 0}, {4, 0, 0}, 0, {}, {}},
        {{-2, 0, 0}, {-1, 0, 0}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        TVec3d p1{}, p2{};
        const int count = Seg3dCollinearOverlapXY(a0, a1, c.b0, c.b1, p1, p2);
        EXPECT_EQ(count, c.count) << describe(c.b0, 3) << "-" << describe(c.b1, 3);
        if (count >= 1) {
            EXPECT_TRUE(Vec3dEquals(p1, c.p1)) << describe(c.b0, 3) << " got " << describe(p1, 3);
        }
        if (count == 2) {
            EXPECT_TRUE(Vec3dEquals(p2, c.p2)) << describe(c.b0, 3) << " got " << describe(p2, 3);
        }
    }
}

TEST(MathPlanes, RayAndLineAgainstPlane) {
    const TVec3d start{1, 2, 3}, planePoint{0, 0, 1}, normal{0, 0, 1};
    TVec3d hit{};
    EXPECT_TRUE(RayPlaneIntersect(start, {0, 0, -1}, planePoint, normal, &hit));
    EXPECT_TRUE(Near3(hit, {1, 2, 1}));
    // Without a place for the hit, the answer says only that the ray is not parallel to the plane.
    // Once a hit is asked for, a plane behind the start counts as a miss.
    EXPECT_TRUE(RayPlaneIntersect(start, {0, 0, 1}, planePoint, normal)) << "behind, no hit asked";
    EXPECT_FALSE(RayPlaneIntersect(start, {0, 0, 1}, planePoint, normal, &hit)) << "behind, hit asked";
    EXPECT_FALSE(RayPlaneIntersect(start, {1, 0, 0}, planePoint, normal, &hit)) << "parallel";
    // This variant accepts only rays that run against the normal. At parameter 1 the ray from (1,
    // 2, 3) reaches (1, 3, 1).
    EXPECT_TRUE(RayPlaneIntersectFront(start, {0, 1, -2}, planePoint, normal, &hit));
    EXPECT_TRUE(Near3(hit, {1, 3, 1}));
    EXPECT_FALSE(RayPlaneIntersectFront({1, 2, -3}, {0, 0, 1}, planePoint, normal)) << "with the normal";

    const TVec4s plane{0, 0, 1, -1}; // z = 1
    TVec3s hs{};
    // The result has three values: -1 when the line lies in the plane, 0 when it is parallel to it
    // and 1 when there is one hit.
    EXPECT_EQ(LinePlaneIntersectS({0, 0, 1}, {1, 0, 0}, plane, &hs), -1) << "in the plane";
    EXPECT_EQ(LinePlaneIntersectS({0, 0, 2}, {1, 0, 0}, plane, &hs), 0) << "parallel";
    // Here a whole line is tested and not a ray, so the hit may lie behind the start: two steps
    // back from (0, 0, 3) is (-2, 0, 1).
    EXPECT_EQ(LinePlaneIntersectS({0, 0, 3}, {1, 0, 1}, plane, &hs), 1);
    EXPECT_TRUE(Near3s(hs, {-2, 0, 1}));
}

} // namespace
} // namespace foundation
