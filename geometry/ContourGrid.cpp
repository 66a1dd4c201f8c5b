#include "geometry/ContourGrid.h"

namespace geometry {

namespace {

// Relative error bound of a 2x2 determinant of coordinate differences computed in doubles.
constexpr double kDetErrorBound = 3.3306690738754716e-16 * 1.0000000001;

int SignOf(__float128 v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

int ExactCross(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    const __float128 ux = static_cast<__float128>(b.x) - a.x;
    const __float128 uy = static_cast<__float128>(b.y) - a.y;
    const __float128 vx = static_cast<__float128>(d.x) - c.x;
    const __float128 vy = static_cast<__float128>(d.y) - c.y;
    return SignOf(ux * vy - uy * vx);
}

} // namespace

int CrossSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
    const double l = ux * vy;
    const double r = uy * vx;
    const double det = l - r;
    const double bound = kDetErrorBound * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    if (!std::isfinite(det)) return 0;
    // A difference of doubles is 0 only for equal values: a product with a zero factor is exact.
    if ((ux == 0 || vy == 0) && (uy == 0 || vx == 0)) return 0;
    if (ux == 0 || vy == 0) return r > 0 ? -1 : (r < 0 ? 1 : 0);
    if (uy == 0 || vx == 0) return l > 0 ? 1 : (l < 0 ? -1 : 0);
    return ExactCross(a, b, c, d);
}

int OrientSign(TPoint2d a, TPoint2d b, TPoint2d c) {
    return CrossSign(a, b, a, c);
}

int DotSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
    const double l = ux * vx;
    const double r = uy * vy;
    const double dot = l + r;
    const double bound = kDetErrorBound * (std::fabs(l) + std::fabs(r));
    if (dot > bound) return 1;
    if (-dot > bound) return -1;
    if (!std::isfinite(dot)) return 0;
    // A difference of doubles is 0 only for equal values: a product with a zero factor is exact.
    if ((ux == 0 || vx == 0) && (uy == 0 || vy == 0)) return 0;
    if (ux == 0 || vx == 0) return r > 0 ? 1 : (r < 0 ? -1 : 0);
    if (uy == 0 || vy == 0) return l > 0 ? 1 : (l < 0 ? -1 : 0);
    const __float128 qux = static_cast<__float128>(b.x) - a.x;
    const __float128 quy = static_cast<__float128>(b.y) - a.y;
    const __float128 qvx = static_cast<__float128>(d.x) - c.x;
    const __float128 qvy = static_cast<__float128>(d.y) - c.y;
    return SignOf(qux * qvx + quy * qvy);
}

bool InCounterClockwiseSweep(TPoint2d o, TPoint2d l, TPoint2d r, TPoint2d d, bool& onBound) {
    // Angles measured counter-clockwise from l: half 0 is [0, pi), half 1 is [pi, 2 pi).
    auto relHalf = [&](TPoint2d p) {
        const int s = OrientSign(o, l, p);
        return (s < 0 || (s == 0 && DotSign(o, l, p) < 0)) ? 1 : 0;
    };
    auto relCompare = [&](TPoint2d p, TPoint2d q) { // -1: p before q
        const int hp = relHalf(p);
        const int hq = relHalf(q);
        if (hp != hq) return hp < hq ? -1 : 1;
        return -OrientSign(o, p, q);
    };
    const bool onL = OrientSign(o, l, d) == 0 && DotSign(o, l, d) > 0;
    const bool onR = OrientSign(o, r, d) == 0 && DotSign(o, r, d) > 0;
    onBound = onL || onR;
    if (onBound) return true;
    return relCompare(d, r) < 0;
}

} // namespace geometry
