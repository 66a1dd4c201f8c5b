// The contour grid and the exact planar predicates of the contour geometry.
//
// After the boolean preparation every position lies on a grid of step 2^-34 and positions are
// compared exactly. The predicates below answer the sign of an orientation or a dot product
// exactly: a floating-point filter decides almost every case, the rest is computed in quad
// precision, where the products of grid coordinates are exact.
#pragma once

#include <cmath>
#include <cstdint>

namespace geometry {

// The contour epsilon: the grid step of snapped positions (2^-34).
inline constexpr double kContourEpsilon = 5.820766091346741e-11;
inline constexpr double kContourGridScale = 17179869184.0; // 1 / kContourEpsilon

// One coordinate taken to the nearest grid multiple (ties to even): what nearbyint gives, without
// its library call. Below 2^52 steps, adding and taking away 2^52 (with the sign of v) rounds to a
// whole number of steps in the current rounding mode, as nearbyint does; from 2^52 up every double
// is whole, and an infinity or what is no number stays as it is. A zero keeps the sign of v.
inline double SnapCoordinate(double v) {
    constexpr double whole = 4503599627370496.0; // 2^52
    const double t = v * kContourGridScale;
    if (!(std::fabs(t) < whole)) return t / kContourGridScale;
    const double shift = std::copysign(whole, t);
    return std::copysign((t + shift) - shift, t) / kContourGridScale;
}

struct TPoint2d {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const TPoint2d&, const TPoint2d&) = default;
};

namespace detail {
// Relative error bound of a 2x2 determinant of coordinate differences computed in doubles.
inline constexpr double kDetErrorBound = 3.3306690738754716e-16 * 1.0000000001;
// The signs in quad precision, where the filter below cannot decide.
int ExactCrossSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d);
int ExactDotSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d);
} // namespace detail

// Sign of u x v, where u = b - a and v = d - c are the differences as computed in doubles (the
// points decide where the filter cannot). The filter decides almost every case where it is called
// (the operations ask it very often on small inputs), so it is inline; the rest is computed exactly.
inline int CrossSignOf(double ux, double uy, double vx, double vy, TPoint2d a, TPoint2d b, TPoint2d c,
                       TPoint2d d) {
    const double l = ux * vy;
    const double r = uy * vx;
    const double det = l - r;
    const double bound = detail::kDetErrorBound * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    if (!std::isfinite(det)) return 0;
    // A difference of doubles is 0 only for equal values: a product with a zero factor is exact.
    if ((ux == 0 || vy == 0) && (uy == 0 || vx == 0)) return 0;
    if (ux == 0 || vy == 0) return r > 0 ? -1 : (r < 0 ? 1 : 0);
    if (uy == 0 || vx == 0) return l > 0 ? 1 : (l < 0 ? -1 : 0);
    return detail::ExactCrossSign(a, b, c, d);
}
// Sign of (b - a) x (d - c).
inline int CrossSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    return CrossSignOf(b.x - a.x, b.y - a.y, d.x - c.x, d.y - c.y, a, b, c, d);
}
// Sign (-1, 0, 1) of (b - a) x (c - a): positive when a, b, c turn counter-clockwise.
inline int OrientSign(TPoint2d a, TPoint2d b, TPoint2d c) {
    return CrossSign(a, b, a, c);
}
// Sign of u . v for the differences of the points, as CrossSignOf.
inline int DotSignOf(double ux, double uy, double vx, double vy, TPoint2d a, TPoint2d b, TPoint2d c,
                     TPoint2d d) {
    const double l = ux * vx;
    const double r = uy * vy;
    const double dot = l + r;
    const double bound = detail::kDetErrorBound * (std::fabs(l) + std::fabs(r));
    if (dot > bound) return 1;
    if (-dot > bound) return -1;
    if (!std::isfinite(dot)) return 0;
    // A difference of doubles is 0 only for equal values: a product with a zero factor is exact.
    if ((ux == 0 || vx == 0) && (uy == 0 || vy == 0)) return 0;
    if (ux == 0 || vx == 0) return r > 0 ? 1 : (r < 0 ? -1 : 0);
    if (uy == 0 || vy == 0) return l > 0 ? 1 : (l < 0 ? -1 : 0);
    return detail::ExactDotSign(a, b, c, d);
}
// Sign of (b - a) . (d - c), and of (b - a) . (c - a).
inline int DotSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    return DotSignOf(b.x - a.x, b.y - a.y, d.x - c.x, d.y - c.y, a, b, c, d);
}
inline int DotSign(TPoint2d a, TPoint2d b, TPoint2d c) {
    return DotSign(a, b, a, c);
}
// Whether b - a and d - c point the same way (both non-zero).
inline bool SameDirection(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    return CrossSign(a, b, c, d) == 0 && DotSign(a, b, c, d) > 0;
}

// Half plane of a direction: 0 for angles in [0, pi), 1 for [pi, 2 pi). A zero vector counts as 0.
inline int DirectionHalf(TPoint2d from, TPoint2d to) {
    return (to.y < from.y || (to.y == from.y && to.x < from.x)) ? 1 : 0;
}

// Compares the direction angles (counter-clockwise from +x, in [0, 2 pi)) of p - o and q - o:
// -1 when p's is smaller, 0 when the directions are the same, 1 when p's is greater.
inline int CompareDirections(TPoint2d o, TPoint2d p, TPoint2d q) {
    const int hp = DirectionHalf(o, p);
    const int hq = DirectionHalf(o, q);
    if (hp != hq) return hp < hq ? -1 : 1;
    return -OrientSign(o, p, q);
}

// Whether direction d - o lies in the counter-clockwise sweep from l - o to r - o (bounds included);
// onBound tells whether it lies on one of the bounds.
bool InCounterClockwiseSweep(TPoint2d o, TPoint2d l, TPoint2d r, TPoint2d d, bool& onBound);

} // namespace geometry
