/*
 * Computes with small float and double vectors: builds and converts them, turns them in plan,
 * adds, scales, multiplies, measures, normalises and compares them. Larger operations rest on
 * smaller ones: lengths come from dot products, normalising from lengths, and many in-place forms
 * assign the result of their value form, so a change to a basic function reaches those built on
 * it. Nothing here keeps state, so calls need no particular order. The array routines are declared
 * at the end and defined in VectorMath.cpp.
 */
#pragma once
// Vector operations on the value types of VectorTypes.h. All are pure functions on values, or
// update one value passed by reference. s = single precision, d = double precision. Operations
// that carry a second name (…Alt, …Copy, …Dbl) are the same operation under two entry points.

#include "foundation/VectorTypes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace foundation {

// The single-precision array routines have no hand-written vector-extension path: plain loops
// that the compiler vectorises serve, so this capability is never reported.
inline constexpr bool VectorExtensionAvailable = false;

// ---- Construction and conversion ----

constexpr TVec2s Vec2sMake(float x, float y) {
    return {x, y};
}
constexpr TVec3s Vec3sMake(float x, float y, float z) {
    return {x, y, z};
}
// No bit patterns are involved: the three floats are stored as values.
constexpr TVec3s Vec3sMakeBits(float x, float y, float z) {
    return Vec3sMake(x, y, z);
}
constexpr TVec3d Vec3dMake(double x, double y, double z) {
    return {x, y, z};
}
constexpr void Vec3dSet(TVec3d& v, double x, double y, double z) {
    v = {x, y, z};
}
constexpr TVec3d Vec3dMakeUniform(double a) {
    return {a, a, a};
}
constexpr TVec4s Vec4sMake(float x, float y, float z, float w) {
    return {x, y, z, w};
}
constexpr TVec4d Vec4dMake(double x, double y, double z, double w) {
    return {x, y, z, w};
}
constexpr TVec4s Vec4sFromVec3s(const TVec3s& v, float w) {
    return {v.x, v.y, v.z, w};
}
constexpr TVec4s Vec4sFromVec3d(const TVec3d& v, double w) {
    return {float(v.x), float(v.y), float(v.z), float(w)};
}
constexpr TVec4d Vec4dFromVec3s(const TVec3s& v, double w) {
    return {v.x, v.y, v.z, w};
}
constexpr TVec4d Vec4dFromVec3d(const TVec3d& v, double w) {
    return {v.x, v.y, v.z, w};
}
constexpr TVec3s Vec3dToVec3s(const TVec3d& v) {
    return {float(v.x), float(v.y), float(v.z)};
}
constexpr TVec3s Vec3dToVec3sOut(const TVec3d& v) {
    return Vec3dToVec3s(v);
}
// Exact, since every float has a double of the same value; narrowing the result again gives back
// the original.
constexpr TVec3d Vec3sToVec3d(const TVec3s& v) {
    return {v.x, v.y, v.z};
}
// Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
constexpr TVec3d Vec4dToVec3d(const TVec4d& v) {
    return {v.x, v.y, v.z};
}
constexpr TVec4s Vec4dToVec4s(const TVec4d& v) {
    return {float(v.x), float(v.y), float(v.z), float(v.w)};
}
constexpr TVec4s Vec4dToVec4sRow(const TVec4d& v) {
    return Vec4dToVec4s(v);
}
constexpr TVec4d Vec4sToVec4dRow(const TVec4s& v) {
    return {v.x, v.y, v.z, v.w};
}

// ---- Perpendiculars and plan rotation (clockwise = from +X towards -Y seen from +Z) ----

constexpr TVec3s Vec3sPerpCW(const TVec3s& v) {
    return {v.y, -v.x, v.z};
}
constexpr TVec3d Vec3dPerpCW(const TVec3d& v) {
    return {v.y, -v.x, v.z};
}
constexpr TVec4d Vec4dPerpCW(const TVec4d& v) {
    return {v.y, -v.x, v.z, v.w};
}
// The z of v is ignored and replaced by the argument, for results that must lie at a given height
// or, with z = 0, flat in the plan.
constexpr TVec3d Vec3dPerpCWWithZ(const TVec3d& v, double z) {
    return {v.y, -v.x, z};
}
constexpr TVec3d Vec3dPerpCCW(const TVec3d& v) {
    return {-v.y, v.x, v.z};
}
constexpr TVec4d Vec4dPerpCCW(const TVec4d& v) {
    return {-v.y, v.x, v.z, v.w};
}
// Turns clockwise by the angle.
inline TVec3d Vec3dRotateXY(const TVec3d& v, double angle) {
    // The angle is in radians. For pi/2, c is nearly 0 and s is 1, so (1, 0) goes to about (0,
    // -1), in line with Vec3dPerpCW. That function is the exact one for quarter turns, because the
    // cosine of a rounded pi/2 is not quite 0.
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * v.x + s * v.y, c * v.y - s * v.x, v.z};
}

// ---- Sums, differences, scaling (a TVec4d keeps the w of its first operand) ----

constexpr TVec3s Vec3sAdd(const TVec3s& a, const TVec3s& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
// The whole sum is formed before a is written, so a and b may be the same vector: (1, 2, 3) added
// to itself gives (2, 4, 6).
constexpr void Vec3sAddInPlace(TVec3s& a, const TVec3s& b) {
    a = Vec3sAdd(a, b);
}
constexpr TVec3d Vec3dAdd(const TVec3d& a, const TVec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr TVec3d Vec3dAddAlt(const TVec3d& a, const TVec3d& b) {
    return Vec3dAdd(a, b);
}
constexpr void Vec3dAddInPlace(TVec3d& a, const TVec3d& b) {
    a = Vec3dAdd(a, b);
}
constexpr TVec4d Vec4dAdd(const TVec4d& a, const TVec4d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}
constexpr void Vec4dAddInPlace(TVec4d& a, const TVec4d& b) {
    a = Vec4dAdd(a, b);
}
constexpr TVec4d Vec4dAddVec3d(const TVec4d& a, const TVec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}
constexpr void Vec4dAddVec3dInPlace(TVec4d& a, const TVec3d& b) {
    a = Vec4dAddVec3d(a, b);
}
constexpr TVec3d Vec3dAddXY(const TVec3d& a, const TVec3d& b, double z) {
    return {a.x + b.x, a.y + b.y, z};
}
constexpr TVec3d Vec3dAddScalar(const TVec3d& v, double k) {
    return {v.x + k, v.y + k, v.z + k};
}
constexpr void Vec3dAddScalarInPlace(TVec3d& v, double k) {
    v = Vec3dAddScalar(v, k);
}
// The sum is formed in double and rounded once at the end. With a.x = -16777216 and b.x = 16777217
// the result is 1; narrowing b first would turn it into 16777216 and give 0.
constexpr TVec3s Vec3sAddVec3d(const TVec3s& a, const TVec3d& b) {
    return {float(a.x + b.x), float(a.y + b.y), float(a.z + b.z)};
}
constexpr void Vec3sAddVec3dInPlace(TVec3s& a, const TVec3d& b) {
    a = Vec3sAddVec3d(a, b);
}
constexpr TVec3s Vec3sSub(const TVec3s& a, const TVec3s& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr TVec3s Vec3sSubAlt(const TVec3s& a, const TVec3s& b) {
    return Vec3sSub(a, b);
}
constexpr void Vec3sSubInPlace(TVec3s& a, const TVec3s& b) {
    a = Vec3sSub(a, b);
}
constexpr TVec3d Vec3dSub(const TVec3d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr TVec3d Vec3dSubAlt(const TVec3d& a, const TVec3d& b) {
    return Vec3dSub(a, b);
}
constexpr void Vec3dSubInPlace(TVec3d& a, const TVec3d& b) {
    a = Vec3dSub(a, b);
}
constexpr TVec4d Vec4dSubVec3d(const TVec4d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}
constexpr TVec3d Vec3dSubXY(const TVec3d& a, const TVec3d& b, double z) {
    return {a.x - b.x, a.y - b.y, z};
}
constexpr void Vec3sAddScaledInPlace(TVec3s& a, const TVec3s& b, float k) {
    // The braces build a complete temporary before the assignment, so b may refer to a itself and
    // no component sees an already updated one.
    a = {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}
constexpr TVec3d Vec3dAddScaled(const TVec3d& a, const TVec3d& b, double k) {
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}
constexpr TVec3s Vec3sScale(const TVec3s& v, float k) {
    return {v.x * k, v.y * k, v.z * k};
}
constexpr void Vec3sScaleInPlace(TVec3s& v, float k) {
    v = Vec3sScale(v, k);
}
// Scales w as well, unlike Vec4dScale: (1, 2, 3, 1) times 2 gives w = 2 here and w = 1 there. The
// two are not interchangeable when precision is switched.
constexpr TVec4s Vec4sScale(const TVec4s& v, float k) {
    return {v.x * k, v.y * k, v.z * k, v.w * k};
}
constexpr void Vec4sScaleInPlace(TVec4s& v, float k) {
    v = Vec4sScale(v, k);
}
constexpr TVec3d Vec3dScale(const TVec3d& v, double k) {
    return {v.x * k, v.y * k, v.z * k};
}
constexpr void Vec3dScaleInPlace(TVec3d& v, double k) {
    v = Vec3dScale(v, k);
}
constexpr TVec4d Vec4dScale(const TVec4d& v, double k) {
    return {v.x * k, v.y * k, v.z * k, v.w};
}
constexpr void Vec4dScaleInPlace(TVec4d& v, double k) {
    v = Vec4dScale(v, k);
}
constexpr TVec3d Vec3dScaleXY(const TVec3d& v, double k, double z) {
    return {v.x * k, v.y * k, z};
}
constexpr TVec3s Vec3sMulComponents(const TVec3s& a, const TVec3s& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr void Vec3sMulComponentsInPlace(TVec3s& a, const TVec3s& b) {
    a = Vec3sMulComponents(a, b);
}
constexpr TVec3d Vec3dMulComponents(const TVec3d& a, const TVec3d& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr void Vec3dMulComponentsInPlace(TVec3d& a, const TVec3d& b) {
    a = Vec3dMulComponents(a, b);
}
constexpr TVec3s Vec3sNegate(const TVec3s& v) {
    return {-v.x, -v.y, -v.z};
}
constexpr TVec3d Vec3dNegate(const TVec3d& v) {
    return {-v.x, -v.y, -v.z};
}
constexpr void Vec3dNegateInPlace(TVec3d& v) {
    v = Vec3dNegate(v);
}
constexpr TVec3d Vec3dNegateXY(const TVec3d& v, double z) {
    return {-v.x, -v.y, z};
}
// Never clamped: t outside [0, 1] extrapolates.
constexpr TVec3s Vec3sLerp(const TVec3s& a, const TVec3s& b, float t) {
    // At t = 1 this is a + (b - a), which rounding may keep from being exactly b: a = 1e8 and b =
    // 1 give 0, because b - a rounds to -1e8. Code that needs the end point exactly should take b
    // itself.
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
constexpr TVec3s Vec3sLerpAlt(const TVec3s& a, const TVec3s& b, float t) {
    return Vec3sLerp(a, b, t);
}

// ---- Products, lengths, distances ----

constexpr float Vec3sDot(const TVec3s& a, const TVec3s& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr double Vec3dDot(const TVec3d& a, const TVec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The w of p is left out. For a plane (0, 0, 1, -5) and the point (0, 0, 7) this gives 7; the
// signed distance 2 needs p.w added by the caller.
constexpr float Vec4sDotVec3s(const TVec4s& p, const TVec3s& v) {
    return p.x * v.x + p.y * v.y + p.z * v.z;
}
constexpr double Vec4dDotVec3d(const TVec4d& p, const TVec3d& v) {
    return p.x * v.x + p.y * v.y + p.z * v.z;
}
constexpr double Vec3dDotXY(const TVec3d& a, const TVec3d& b) {
    return a.x * b.x + a.y * b.y;
}
// Right-handed cross product.
constexpr TVec3s Vec3sCross(const TVec3s& a, const TVec3s& b) {
    // X axis times Y axis gives +Z; swapping the operands reverses the direction of the result.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr TVec3s Vec3sCrossAlt(const TVec3s& a, const TVec3s& b) {
    return Vec3sCross(a, b);
}
constexpr TVec3d Vec3dCross(const TVec3d& a, const TVec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr TVec3d Vec3dCrossCopy(const TVec3d& a, const TVec3d& b) {
    return Vec3dCross(a, b);
}
// w = 0 makes the result a direction: under p' = p x M, w multiplies the translation row, so a
// translation leaves it alone.
constexpr TVec4d Vec3dCrossToVec4d(const TVec3d& a, const TVec3d& b) {
    return Vec4dFromVec3d(Vec3dCross(a, b), 0);
}
// The squares are summed in float, which limits the usable range: a component of 1e20 squares to
// 1e40, beyond the largest float, and the length becomes infinite.
inline float Vec3sLength(const TVec3s& v) {
    return std::sqrt(Vec3sDot(v, v));
}
inline double Vec3dLength(const TVec3d& v) {
    return std::sqrt(Vec3dDot(v, v));
}
inline double Vec3dLengthAlt(const TVec3d& v) {
    return Vec3dLength(v);
}
constexpr float Vec2sLengthSquared(float x, float y) {
    return x * x + y * y;
}
// Saves the square root when lengths are only compared; the limit must then be squared too, so a
// limit of 5 is tested as 25.
constexpr float Vec3sLengthSquared(const TVec3s& v) {
    return Vec3sDot(v, v);
}
constexpr double Vec4dLengthSquaredXYZ(const TVec4d& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
inline double Vec3dDistance(const TVec3d& a, const TVec3d& b) {
    return Vec3dLength(Vec3dSub(b, a));
}
inline double Vec3dDistanceDbl(const TVec3d& a, const TVec3d& b) {
    return Vec3dDistance(a, b);
}
inline double Vec3dDistanceXY(const TVec3d& a, const TVec3d& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}
// Sum of the axis differences: from (0, 0, 0) to (1, 2, 3) it is 6, while the straight distance is
// about 3.74. Rounding aside, it is not smaller than the straight distance.
inline float Vec3sManhattanDistance(const TVec3s& a, const TVec3s& b) {
    return std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + std::fabs(b.z - a.z);
}

// ---- Normalisation: each variant has its own rule for the zero vector ----

// Unchanged when all three components are exactly zero; otherwise scaled by 1/|v|.
inline void Vec3sNormalizeInPlace(TVec3s& v) {
    // The comparison is numeric, so -0 counts as zero here and such a vector keeps its signs.
    if (v.x == 0 && v.y == 0 && v.z == 0) return;
    v = Vec3sScale(v, 1.0f / Vec3sLength(v));
}
// Scaled by 1/|v|. Callers pass non-zero vectors; a zero vector is returned as it is rather
// than as NaNs.
inline TVec3s Vec3sNormalize(const TVec3s& v) {
    // (3, 0, 4) has length 5 and becomes about (0.6, 0, 0.8). A NaN length fails the test len > 0
    // as well, so a vector containing NaN comes back unchanged.
    const float len = Vec3sLength(v);
    return len > 0 ? Vec3sScale(v, 1.0f / len) : v;
}
// Every item as Vec3sNormalize, in place.
void Vec3sArrayNormalize(TVec3s* items, int n);
// Unchanged (w too) when x, y, z are all exactly zero; otherwise xyz normalised and w := 0.
inline void Vec4sNormalizeDirection(TVec4s& v) {
    if (v.x == 0 && v.y == 0 && v.z == 0) return;
    // The length uses x, y and z alone: (0, 3, 4, 7) gives r = 0.2 and the result (0, 0.6, 0.8,
    // 0).
    const float r = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = {v.x * r, v.y * r, v.z * r, 0};
}
// Divided by the length only when x^2 + y^2 + z^2 > 0; otherwise unchanged.
inline void Vec3dNormalizeInPlace(TVec3d& v) {
    // The test sq > 0 also fails for NaN, so such a vector stays as it was. Vec3dNormalize tests
    // sq == 0 instead and lets NaN run through the division. Dividing by the length rounds each
    // component once, where multiplying by a reciprocal would round twice.
    const double sq = Vec3dDot(v, v);
    if (sq > 0) {
        const double len = std::sqrt(sq);
        v = {v.x / len, v.y / len, v.z / len};
    }
}
inline void Vec3dSetUnitLength(TVec3d& v) {
    Vec3dNormalizeInPlace(v);
}
inline void Vec3dNormalizeInPlaceWithZ(TVec3d& v, double z) {
    // z is set before the length is taken and so is scaled too: (3, 0, 9) with z = 4 becomes (0.6,
    // 0, 0.8). Setting it afterwards would leave a vector that is not of unit length.
    v.z = z;
    Vec3dNormalizeInPlace(v);
}
// Divided by the length when x^2 + y^2 + z^2 != 0, else (0, 0, 0).
inline TVec3d Vec3dNormalize(const TVec3d& v) {
    const double sq = Vec3dDot(v, v);
    if (sq == 0) return Zero3d;
    const double len = std::sqrt(sq);
    return {v.x / len, v.y / len, v.z / len};
}
// xyz as Vec3dNormalize with w copied; a zero xyz gives all four components 0.
inline TVec4d Vec4dNormalize(const TVec4d& v) {
    // Zero is tested here first because Vec3dNormalize alone would return a zero xyz and w would
    // still be copied. In the other case w is not rescaled: (0, 0, 2, 6) becomes (0, 0, 1, 6).
    if (Vec4dLengthSquaredXYZ(v) == 0) return Zero4d;
    return Vec4dFromVec3d(Vec3dNormalize(Vec4dToVec3d(v)), v.w);
}
// The z of v plays no part; the given z enters the length and is scaled with x and y.
inline TVec3d Vec3dNormalizeWithZ(const TVec3d& v, double z) {
    return Vec3dNormalize({v.x, v.y, z});
}

// ---- Comparisons: bitwise for singles (+0 and -0 differ), numeric for doubles ----

inline bool SingleBitsEqual(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline bool Vec3sEquals(const TVec3s& a, const TVec3s& b) {
    return SingleBitsEqual(a.x, b.x) && SingleBitsEqual(a.y, b.y) && SingleBitsEqual(a.z, b.z);
}
inline bool Vec4sEquals(const TVec4s& a, const TVec4s& b) {
    return SingleBitsEqual(a.x, b.x) && SingleBitsEqual(a.y, b.y) && SingleBitsEqual(a.z, b.z) &&
           SingleBitsEqual(a.w, b.w);
}
// With ==, -0 equals +0, and a vector holding a NaN does not equal even itself.
constexpr bool Vec3dEquals(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
constexpr bool Vec4dEquals(const TVec4d& a, const TVec4d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool Vec3dEqualsXY(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y;
}
// Inclusive: a difference of exactly tol counts as the same.
inline bool Vec3dSameWithinXY(const TVec3d& a, const TVec3d& b, double tol) {
    // Each axis is tested on its own, so the region is a square, not a circle: with tol = 1, (0,
    // 0) and (1, 1) are the same although about 1.41 apart. Sameness does not chain: 0 matches 1
    // and 1 matches 2, but 0 does not match 2.
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}
inline bool Vec3dSameWithin(const TVec3d& a, const TVec3d& b, double tol) {
    return Vec3dSameWithinXY(a, b, tol) && std::fabs(a.z - b.z) <= tol;
}
// Strict: a difference of exactly tol counts as different.
inline bool Vec2dSameWithinStrict(const TVec2d& a, const TVec2d& b, double tol) {
    // With tol = 0 nothing matches, not even equal points, while the inclusive tests above then
    // accept exactly equal ones.
    return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}

// ---- Array operations (n items; source and destination may be the same array) ----

void Vec3sArrayAdd(const TVec3s* src, const TVec3s& delta, int n, TVec3s* dst);
void Vec3sArrayAddVec3d(const TVec3s* src, const TVec3d& delta, int n, TVec3s* dst);
void Vec3dArrayAdd(const TVec3d* src, const TVec3d& delta, int n, TVec3d* dst);
void Vec3dArrayAddVec3s(const TVec3d* src, const TVec3s& delta, int n, TVec3d* dst);
// out may be a or b, because both inputs at an index are read before that index is written.
void Vec3sArrayLerp(const TVec3s* a, const TVec3s* b, int n, TVec3s* out, float t);
void Vec3sArrayLerpFast(const TVec3s* a, const TVec3s* b, int n, TVec3s* out, float t);

} // namespace foundation
