/*
 * Checks the matrix, quaternion and matrix-stack functions in single and double precision against
 * hand-worked values and against algebraic identities over random input. Points are row vectors,
 * so a product applies its left factor first and translation sits in row 3; many expected values
 * depend on that. Two helpers supply input: an arbitrary 4x4 matrix and a rotation built from
 * three angles. Exact comparisons stand where no rounding may show, tolerances where it may. Each
 * test builds its own data, so their order does not matter.
 */
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace foundation {
namespace {

using namespace mathtest;
constexpr double pi = std::numbers::pi;

// All sixteen entries are random, the fourth column included, so the result is in general no
// placement and may be close to singular. A caller that inverts it has to filter by determinant
// first.
TMat4d randomMatrix(MathRandom& rnd) {
    TMat4d m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = rnd.uniform(-5, 5);
    return m;
}

// The left factor acts first: a point turns about X, then Y, then Z. The Euler angle test rebuilds
// rotations in this same order, so changing it breaks that comparison.
TMat4d eulerMatrix(double x, double y, double z) {
    return Mat4dMultiply(Mat4dMultiply(Mat4dMakeRotationX(x), Mat4dMakeRotationY(y)), Mat4dMakeRotationZ(z));
}

TEST(MathMatrix, RotationSenses) {
    const TVec3d x{1, 0, 0};
    // Positive quarter turns run in a cycle: X goes to Y about Z, Y to Z about X, and Z to X about
    // Y.
    EXPECT_TRUE(Near3(Vec3dTransformPoint(x, Mat4dMakeRotationZ(pi / 2)), {0, 1, 0}));
    EXPECT_TRUE(Near3(Vec3dTransformPoint({0, 1, 0}, Mat4dMakeRotationX(pi / 2)), {0, 0, 1}));
    EXPECT_TRUE(Near3(Vec3dTransformPoint({0, 0, 1}, Mat4dMakeRotationY(pi / 2)), {1, 0, 0}));
    // The axis rotation turns the other way.
    EXPECT_TRUE(Near3(Vec3dTransformPoint(x, Mat4dMakeAxisRotation({0, 0, 1}, pi / 2)), {0, -1, 0}));
    EXPECT_TRUE(Near3(Vec3dTransformPoint(x, Mat4dMakeAxisAngle({0, 0, 5}, pi / 2)), {0, -1, 0}))
        << "axis is normalised";
    MathRandom rnd;
    for (int i = 0; i < 20; ++i) {
        const double a = rnd.uniform(-pi, pi);
        // Turning by a about a unit axis must equal the coordinate rotation by -a. Random angles
        // of both signs catch a sign slip that a half turn would hide.
        EXPECT_TRUE(NearMat(Mat4dMakeAxisRotation({0, 0, 1}, a), Mat4dMakeRotationZ(-a), 1e-15));
        EXPECT_TRUE(NearMat(Mat4dMakeAxisRotation({1, 0, 0}, a), Mat4dMakeRotationX(-a), 1e-15));
        EXPECT_TRUE(NearMat(Mat4dMakeAxisRotation({0, 1, 0}, a), Mat4dMakeRotationY(-a), 1e-15));
        EXPECT_TRUE(NearMat(Mat4sMakeRotationZ(float(a)), Mat4dToMat4s(Mat4dMakeRotationZ(a)), 1e-6));
    }
    // A zero axis rotates about nothing: c*I in the upper 3x3.
    const TMat4d none = Mat4dMakeAxisRotation(Zero3d, pi / 3);
    // cos(pi / 3) is 0.5, so a zero axis gives a matrix that halves a point's coordinates, not the
    // identity.
    EXPECT_TRUE(NearMat(none, Mat4dMakeScale({0.5, 0.5, 0.5}), 1e-15));
    EXPECT_TRUE(NearMat(Mat4sMakeAxisRotation({0, 0, 1}, pi / 2), Mat4sMakeRotationZ(-float(pi) / 2), 1e-6));
}

TEST(MathMatrix, ProductOrderAndConstructors) {
    const TMat4d t = Mat4dMakeTranslation({1, 2, 3});
    const TMat4d s = Mat4dMakeUniformScale(2);
    // The origin moves to (1, 2, 3) and is then doubled to (2, 4, 6). In the other order the
    // scaling leaves the origin alone and only the translation shows.
    EXPECT_TRUE(Vec3dEquals(Vec3dTransformPoint(Zero3d, Mat4dMultiply(t, s)), {2, 4, 6})) << "t first";
    EXPECT_TRUE(Vec3dEquals(Vec3dTransformPoint(Zero3d, Mat4dMultiply(s, t)), {1, 2, 3})) << "s first";

    const TMat4d m2 = Mat4dMake2DTransform(1, 2, 3, 4, 0);
    EXPECT_TRUE(Vec4dEquals(m2[0], {3, 0, 0, 0}));
    EXPECT_TRUE(Vec4dEquals(m2[1], {0, 4, 0, 0}));
    EXPECT_TRUE(Vec4dEquals(m2[2], {0, 0, 1, 0}));
    EXPECT_TRUE(Vec4dEquals(m2[3], {1, 2, 0, 1}));
    // Scale, then turn, then move.
    EXPECT_TRUE(Near3(Vec3dTransformPoint({1, 0, 0}, Mat4dMake2DTransform(1, 2, 3, 4, pi / 2)), {1, 5, 0}));
    // (0, 1, 0) is scaled to (0, 4, 0), turned to (-4, 0, 0) and moved by (1, 2) to (-3, 2, 0).
    EXPECT_TRUE(Near3(Vec3dTransformPoint({0, 1, 0}, Mat4dMake2DTransform(1, 2, 3, 4, pi / 2)), {-3, 2, 0}));

    // Turn, then scale, then move.
    const TMat4s rst = Mat4sMakeRotScaleTranslate({2, 3, 1}, {5, 0, 0}, float(pi / 2));
    // (1, 0, 0) turns to (0, 1, 0), is stretched by the y factor to (0, 3, 0) and moves to (5, 3,
    // 0). Scaling first would give (5, 2, 0).
    EXPECT_TRUE(Near3s(Vec3sTransformPoint({1, 0, 0}, rst), {5, 3, 0}));
    EXPECT_TRUE(Vec4sEquals(Mat4sMakeScaleTranslation({2, 3, 4}, {5, 6, 7})[3], {5, 6, 7, 1}));
    EXPECT_TRUE(Mat4sEquals(Mat4sMakeTranslationAlt({1, 2, 3}), Mat4sMakeTranslation({1, 2, 3})));
    EXPECT_TRUE(Mat4sEquals(Mat4sMakeScale({2, 3, 4}), Mat4sMakeScaleS({2, 3, 4})));
    EXPECT_TRUE(Mat4sEquals(Mat4sMakeUniformScale(2), Mat4dToMat4s(Mat4dMakeUniformScale(2))));

    // Mirror at the plane z = 2; mirroring twice is the identity.
    const TMat4d r = Mat4dMakeReflection({7, 7, 2}, {0, 0, 1});
    // The point lies one unit above the plane, so it lands one unit below it. The 7s only place
    // the plane point sideways and must not show.
    EXPECT_TRUE(Near3(Vec3dTransformPoint({1, 2, 3}, r), {1, 2, 1}));
    EXPECT_TRUE(NearMat(Mat4dMultiply(r, r), IdentityMat4d, 1e-15));
    const TVec3d n = Vec3dNormalize({1, 2, 3});
    // A slanted plane fills the whole upper 3x3, while the mirror at z = 2 changes only the
    // entries for z.
    const TMat4d oblique = Mat4dMakeReflection({1, 0, 0}, n);
    EXPECT_TRUE(NearMat(Mat4dMultiply(oblique, oblique), IdentityMat4d, 1e-14));
    EXPECT_TRUE(Near3(Vec3dTransformPoint({1, 0, 0}, oblique), {1, 0, 0})) << "a point of the plane stays";
    EXPECT_TRUE(NearMat(Mat4sMakeReflection({1, 0, 0}, n), Mat4dToMat4s(oblique), 1e-6));

    TMat4s a = Mat4dToMat4s(Mat4dMakeRotationZ(0.3)), b = Mat4dToMat4s(t);
    // The expected product is taken before the next call, because that call overwrites a, its own
    // left operand.
    const TMat4s ab = Mat4sMultiply(a, b);
    Mat4sMultiplyInto(a, b, a);
    EXPECT_TRUE(Mat4sEquals(a, ab)) << "out may be an operand";
}

TEST(MathMatrix, PointDirectionAndHomogeneousTransforms) {
    const TMat4d m = Mat4dMultiply(Mat4dMakeRotationZ(pi / 2), Mat4dMakeTranslation({10, 0, 0}));
    EXPECT_TRUE(Near3(Vec3dTransformPoint({1, 0, 0}, m), {10, 1, 0}));
    EXPECT_TRUE(Near3(Vec3dTransformByMat3d({1, 0, 0}, Mat4dToMat3d(m)), {0, 1, 0})) << "no translation";
    EXPECT_TRUE(Near3s(Vec3sTransformByMat3d({1, 0, 0}, Mat4dToMat3dAlt(m)), {0, 1, 0}));
    EXPECT_TRUE(Near3s(Vec3sTransformByMat4d({1, 0, 0}, m), {10, 1, 0}));
    EXPECT_TRUE(Near3(Vec3dTransformByMat4s({1, 0, 0}, Mat4dToMat4s(m)), {10, 1, 0}, 1e-6));
    EXPECT_TRUE(Near4(Vec4dTransform({1, 0, 0, 0}, m), {0, 1, 0, 0})) << "w = 0 is a direction";
    // w weights the translation row: (0, 1, 0) plus twice (10, 0, 0) gives (20, 1, 0). The result
    // is not divided by w.
    EXPECT_TRUE(Near4(Vec4dTransform({1, 0, 0, 2}, m), {20, 1, 0, 2}));
    EXPECT_TRUE(Near4(Vec4dTransformByMat4s({1, 0, 0, 1}, Mat4dToMat4s(m)), {10, 1, 0, 1}, 1e-6));
    const TMat3s m3 = Mat4dToMat3s(m);
    // Row 1 is the image of the Y axis, here (-1, 0, 0). A transposed 3x3 would hold +1 in this
    // place.
    EXPECT_NEAR(m3[1][0], -1.0f, 1e-7);
    EXPECT_TRUE(NearMat(Mat4sToMat4d(Mat4dToMat4s(m)), m, 1e-6));
}

// m x inverse(m) = identity over random matrices; below the threshold the identity comes back.
TEST(MathMatrix, InverseProperty) {
    MathRandom rnd;
    for (int i = 0; i < 200; ++i) {
        const TMat4d m = randomMatrix(rnd);
        // Near-singular matrices magnify rounding errors, so the fixed tolerances below would not
        // hold for them.
        if (std::fabs(Mat4dDeterminant(m)) < 1e-3) continue;
        TMat4d inv = m;
        Mat4dInvertInPlace(inv);
        EXPECT_TRUE(NearMat(Mat4dMultiply(m, inv), IdentityMat4d, 1e-9));
        EXPECT_TRUE(NearMat(Mat4dMultiply(inv, m), IdentityMat4d, 1e-9));
        // The adjugate times the matrix is det * I.
        TMat4d adj = m;
        Mat4dAdjointInPlace(adj);
        TMat4d detI = IdentityMat4d;
        Mat4dScaleInPlace(detI, Mat4dDeterminant(m));
        detI[3][3] = Mat4dDeterminant(m);
        // The tolerance grows with the determinant, as the entries of the product do. The added
        // 1e-9 keeps a floor when the determinant is small.
        EXPECT_TRUE(NearMat(Mat4dMultiply(adj, m), detI, 1e-9 * std::fabs(Mat4dDeterminant(m)) + 1e-9));

        TMat4s ms = Mat4dToMat4s(m), invs = ms;
        Mat4sInvertInPlace(invs);
        EXPECT_TRUE(NearMat(Mat4sMultiply(ms, invs), IdentityMat4s, 1e-3));
    }
    TMat4d scale = Mat4dMakeUniformScale(2);
    Mat4dInvertInPlace(scale);
    EXPECT_TRUE(Mat4dEquals(scale, Mat4dMakeUniformScale(0.5)));

    // The determinant is 1e-61, below the limit of 1e-60. The result looks the same as the inverse
    // of the identity, so a caller who must know about singular input has to test the determinant.
    TMat4d singular = Mat4dMakeScale({1e-61, 1, 1});
    Mat4dInvertInPlace(singular);
    EXPECT_TRUE(Mat4dIsIdentity(singular));
    TMat4d atThreshold = Mat4dMakeScale({1e-60, 1, 1});
    Mat4dInvertInPlace(atThreshold);
    EXPECT_NEAR(atThreshold[0][0], 1e60, 1e46) << "|det| = 1e-60 still inverts";
    TMat4d zero = ZeroMat4d;
    Mat4dInvertInPlace(zero);
    EXPECT_TRUE(Mat4dIsIdentity(zero));
    // A double limit such as 1e-60 cannot be written as a single, where it becomes 0. The value
    // 1e-41 can still be stored, as a subnormal.
    TMat4s singularS = Mat4sMakeScaleS({1e-41f, 1, 1});
    Mat4sInvertInPlace(singularS);
    EXPECT_TRUE(Mat4sIsIdentity(singularS));
    EXPECT_EQ(Mat4sDeterminant(Mat4sMakeScaleS({2, 3, 4})), 24.0f);
    // 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3.
    EXPECT_EQ(Det3d(1, 2, 3, 4, 5, 6, 7, 8, 10), -3);
    EXPECT_EQ(Det3s(2, 0, 0, 0, 3, 0, 0, 0, 4), 24.0f);
}

TEST(MathMatrix, EntryOperationsAndComparisons) {
    TMat4s m = Mat4dToMat4s(Mat4dMakeTranslation({1, 2, 3}));
    const TMat4s t = Mat4sTranspose(m);
    EXPECT_EQ(t[0][3], 1.0f);
    EXPECT_EQ(t[2][3], 3.0f);
    Mat4sTransposeInPlace(m);
    EXPECT_TRUE(Mat4sEquals(m, t));
    // The transposed matrix holds the old translation in column 3, and the factors reach that
    // column too: row 2 goes from (0, 0, 1, 3) to (0, 0, 4, 12). Row 3 has no factor and stays.
    Mat4sScaleRows(m, {2, 3, 4});
    EXPECT_TRUE(Vec4sEquals(m[0], {2, 0, 0, 2}));
    EXPECT_TRUE(Vec4sEquals(m[2], {0, 0, 4, 12}));
    EXPECT_TRUE(Vec4sEquals(m[3], {0, 0, 0, 1}));
    // Unlike the row scaling, this reaches row 3, so the corner entry drops to 0.5.
    Mat4sScaleInPlace(m, 0.5f);
    EXPECT_TRUE(Vec4sEquals(m[3], {0, 0, 0, 0.5f}));

    // Bitwise for singles, numeric for doubles.
    TMat4s negZero = IdentityMat4s;
    negZero[1][0] = -0.0f;
    EXPECT_FALSE(Mat4sEquals(negZero, IdentityMat4s));
    EXPECT_FALSE(Mat4sIsIdentity(negZero));
    TMat4d negZeroD = IdentityMat4d;
    negZeroD[1][0] = -0.0;
    EXPECT_TRUE(Mat4dEquals(negZeroD, IdentityMat4d));
    EXPECT_TRUE(Mat4dIsIdentity(negZeroD));
    TMat3s a3 = Mat4dToMat3s(IdentityMat4d), b3 = a3;
    EXPECT_TRUE(Mat3sEquals(a3, b3));
    b3[2][2] = -0.0f;
    EXPECT_FALSE(Mat3sEquals(a3, b3));
    // The fourth entries of the rows are outside a 3x3 comparison.
    EXPECT_FALSE(Mat4dEquals(IdentityMat4d, Mat4dMakeTranslation({0, 0, 1e-300})));
}

TEST(MathMatrix, OptionalMatrixCopy) {
    // The target starts filled, so the first copy has something to free.
    TOptionalMat4d source, target = std::make_unique<TMat4d>(IdentityMat4d);
    Mat4dCopyOptional(source, target);
    EXPECT_FALSE(target) << "an absent source frees the target";
    source = std::make_unique<TMat4d>(Mat4dMakeUniformScale(3));
    Mat4dCopyOptional(source, target);
    ASSERT_TRUE(target);
    EXPECT_NE(target.get(), source.get());
    EXPECT_TRUE(Mat4dEquals(*target, *source));
    // The address tells an overwrite in place from a new allocation. A pointer to the target's
    // matrix thus survives a copy as long as the source is present.
    TMat4d* kept = target.get();
    *source = IdentityMat4d;
    Mat4dCopyOptional(source, target);
    EXPECT_EQ(target.get(), kept) << "an existing target is reused";
    EXPECT_TRUE(Mat4dIsIdentity(*target));
}

TEST(MathMatrix, RowNormalisationAndOrthogonalisation) {
    // Scaling before the turn makes row i the rotation's row i times its factor, so the row
    // lengths are 2, 3 and 4 and dividing by them leaves the pure rotation.
    TMat4d placement = Mat4dMultiply(Mat4dMakeScale({2, 3, 4}), eulerMatrix(0.3, -0.4, 1.1));
    placement[3] = {5, 5, 5, 1};
    TMat4d r = placement;
    Mat4dNormalizeRows(r);
    // The translation (5, 5, 5) is lost here; a caller who needs it must save it first.
    EXPECT_TRUE(Vec4dEquals(r[3], {0, 0, 0, 1}));
    EXPECT_TRUE(NearMat(r, eulerMatrix(0.3, -0.4, 1.1), 1e-14));

    MathRandom rnd;
    for (int i = 0; i < 50; ++i) {
        TMat4d m = randomMatrix(rnd);
        const TMat4d before = m;
        // Row 1 is the anchor: rows 0 and 2 are bent square to it and to each other but keep their
        // old lengths, so the result is orthogonal without being a pure rotation.
        Mat4dOrthogonalize(m);
        const TVec3d r0 = Vec4dToVec3d(m[0]), r1 = Vec4dToVec3d(m[1]), r2 = Vec4dToVec3d(m[2]);
        EXPECT_NEAR(Vec3dDot(r0, r1), 0, 1e-10);
        EXPECT_NEAR(Vec3dDot(r2, r1), 0, 1e-10);
        EXPECT_NEAR(Vec3dDot(r2, r0), 0, 1e-10);
        EXPECT_TRUE(Vec4dEquals(m[1], before[1])) << "row 1 keeps its direction";
        EXPECT_NEAR(Vec3dLength(r0), Vec3dLength(Vec4dToVec3d(before[0])), 1e-12);
        EXPECT_NEAR(Vec3dLength(r2), Vec3dLength(Vec4dToVec3d(before[2])), 1e-12);
        EXPECT_TRUE(Vec4dEquals(m[3], before[3]));
        EXPECT_EQ(m[0].w, before[0].w);
    }
}

TEST(MathMatrix, EulerAnglesRebuildTheSameRotation) {
    // An x of 2.5 lies beyond pi / 2, so the equivalent triple (x - pi, pi - y, z - pi) comes
    // back. The returned y may therefore exceed pi / 2.
    const TVec3d e = Mat4dToEulerAngles(eulerMatrix(2.5, 0.3, 0.7));
    EXPECT_TRUE(Near3(e, {2.5 - pi, pi - 0.3, 0.7 - pi}, 1e-12));
    MathRandom rnd;
    for (int i = 0; i < 200; ++i) {
        // y stays short of pi / 2, about 1.5708, where the X and Z turns share one axis and the
        // angles are no longer unique.
        const double x = rnd.uniform(-pi, pi), y = rnd.uniform(-1.5, 1.5), z = rnd.uniform(-pi, pi);
        TMat4d placement = Mat4dMultiply(Mat4dMakeUniformScale(rnd.uniform(0.5, 3)), eulerMatrix(x, y, z));
        placement[3] = {rnd.uniform(-9, 9), 1, 2, 1};
        const TVec3d a = Mat4dToEulerAngles(placement);
        EXPECT_LE(std::fabs(a.x), pi / 2 + 1e-15);
        // Different triples can describe one rotation, so the matrices are compared and not the
        // angles. The uniform scale and the translation must leave no trace.
        EXPECT_TRUE(NearMat(eulerMatrix(a.x, a.y, a.z), eulerMatrix(x, y, z), 1e-12));
    }
    EXPECT_TRUE(Near3(Mat4dToEulerAngles(IdentityMat4d), Zero3d));
}

TEST(MathQuaternion, NormalisationAndConversions) {
    TVec4d q{0, 0, 0, 0};
    QuatNormalize(q);
    EXPECT_TRUE(Vec4dEquals(q, WAxis4d));
    // A length of 1e-31 is not zero but is treated as zero, and the result is the quaternion of no
    // turn.
    TVec4s qs{0, 0, 1e-31f, 0};
    QuatNormalizeS(qs);
    EXPECT_TRUE(Vec4sEquals(qs, WAxis4s));
    q = {0, 3, 0, 4};
    QuatNormalize(q);
    EXPECT_TRUE(Near4(q, {0, 0.6, 0, 0.8}));
    EXPECT_EQ(QuatMagnitude({1, 2, 2, 4}), 5);
    EXPECT_EQ(QuatMagnitudeS({2, 2, 1, 4}), 5.0f);
    EXPECT_TRUE(Vec4dEquals(Mat4dToQuat(IdentityMat4d), {0, 0, 0, 1}));

    // 90 degrees about +Z, through every representation.
    const TVec4s fromAxis = QuatFromAxisAngleS({0, 0, 2}, 90);
    EXPECT_TRUE(Near4s(fromAxis, {0, 0, float(std::sqrt(0.5)), float(std::sqrt(0.5))}));
    EXPECT_TRUE(NearMat(QuatToMat4s(fromAxis), Mat4dToMat4s(Mat4dMakeRotationZ(pi / 2)), 1e-6));
    EXPECT_TRUE(Near4(Mat4dToQuat(Mat4dMakeRotationZ(pi / 2)), Vec4sToVec4dRow(fromAxis), 1e-7));
    double angle = 0;
    TVec3d axis{};
    QuatToAxisAngle(Mat4dToQuat(Mat4dMakeRotationZ(pi / 2)), angle, axis);
    EXPECT_NEAR(angle, pi / 2, 1e-6);
    EXPECT_TRUE(Near3(axis, {0, 0, 1}, 1e-12));
    QuatToAxisAngle({0, 0, 0, 1 + 1e-16}, angle, axis);
    EXPECT_EQ(angle, 0) << "no turn, not NaN";
    EXPECT_TRUE(Vec3dEquals(axis, Zero3d));
    const TVec4s none = QuatFromAxisAngleS(Zero3s, 90);
    EXPECT_EQ(none.x, 0.0f) << "a zero axis gives no NaN";
}

// Rotation matrix -> quaternion -> matrix over random rotations and the half turns that take the
// other branches of the conversion.
TEST(MathQuaternion, MatrixRoundTrip) {
    MathRandom rnd;
    // For a half turn w is cos(pi / 2) = 0, so the other components cannot be found by dividing by
    // w.
    std::vector<TMat4d> rotations = {Mat4dMakeRotationX(pi), Mat4dMakeRotationY(pi), Mat4dMakeRotationZ(pi),
                                     Mat4dMakeAxisRotation({1, 1, 0}, pi),
                                     Mat4dMakeAxisRotation({0, 1, 1}, pi)};
    for (int i = 0; i < 200; ++i)
        rotations.push_back(Mat4dMakeAxisRotation(rnd.vec3(-1, 1), rnd.uniform(-pi, pi)));
    for (const TMat4d& m : rotations) {
        const TVec4d q = Mat4dToQuat(m);
        EXPECT_NEAR(QuatMagnitude(q), 1, 1e-12);
        // q and -q stand for the same rotation, so the check goes back to the matrix instead of
        // fixing a sign.
        EXPECT_TRUE(NearMat(QuatToMat4s(Vec4dToVec4s(q)), Mat4dToMat4s(m), 2e-6));
    }
}

TEST(MathMatrixStack, NestedPlacements) {
    TDMatrixStack stack;
    EXPECT_EQ(stack.Depth(), 1);
    EXPECT_EQ(stack.ReservedLength(), 0);
    EXPECT_TRUE(Mat4dIsIdentity(stack.GetTop()));
    stack.Push();
    stack.MultMatrix(Mat4dMakeTranslation({1, 0, 0}));
    stack.Push();
    stack.MultMatrix(Mat4dMakeUniformScale(2));
    EXPECT_TRUE(Vec3dEquals(Vec3dTransformPoint(Zero3d, stack.Top()), {1, 0, 0}));
    // The matrix multiplied last acts first: (1, 0, 0) doubles to (2, 0, 0), then moves to (3, 0,
    // 0). The other order would give 4.
    EXPECT_TRUE(Vec3dEquals(Vec3dTransformPoint({1, 0, 0}, stack.Top()), {3, 0, 0}));
    stack.Pop();
    stack.Pop();
    EXPECT_TRUE(Mat4dIsIdentity(stack.GetTop()));
    stack.Pop(); // never below the base matrix
    EXPECT_EQ(stack.Depth(), 1);
    stack.LoadMatrix(Mat4dMakeUniformScale(5));
    EXPECT_EQ(stack.Top()[1][1], 5);
    stack.LoadIdentity();
    EXPECT_TRUE(Mat4dIsIdentity(stack.Top()));
}

TEST(MathMatrixStack, DeepNestingKeepsEveryLevel) {
    TDMatrixStack stack;
    for (int level = 1; level <= 150; ++level) {
        stack.Push();
        // The depth is level + 1, so 100 matrices still fit at level 99, and the push to depth 101
        // at level 100 extends the reserve to 200.
        EXPECT_EQ(stack.ReservedLength(), level < 100 ? 100 : 200) << level;
        stack.MultMatrix(Mat4dMakeTranslation({1, 0, 0}));
    }
    for (int level = 150; level >= 1; --level) {
        // Each level added one unit of x, so the top reads its own level number. Levels under 100
        // were stored before the reserve grew and must have survived it.
        EXPECT_EQ(stack.Top()[3][0], level);
        stack.Pop();
    }
    EXPECT_TRUE(Mat4dIsIdentity(stack.GetTop()));
}

} // namespace
} // namespace foundation
