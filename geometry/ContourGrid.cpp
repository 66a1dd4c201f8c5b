/*
 * Settles the signs that the inline double filters leave open, and answers the sweep test using
 * signs alone, so no angle is ever computed.
 */
#include "geometry/ContourGrid.h"

namespace geometry {

namespace {

int SignOf(__float128 v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

int detail::ExactCrossSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
    // The cast comes before the subtraction, so the difference itself is formed in quad precision;
    // subtracting first would round it to a double.
    const __float128 ux = static_cast<__float128>(b.x) - a.x;
    const __float128 uy = static_cast<__float128>(b.y) - a.y;
    const __float128 vx = static_cast<__float128>(d.x) - c.x;
    const __float128 vy = static_cast<__float128>(d.y) - c.y;
    return SignOf(ux * vy - uy * vx);
}

int detail::ExactDotSign(TPoint2d a, TPoint2d b, TPoint2d c, TPoint2d d) {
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
        // Within one half the angles differ by less than pi, so a left turn from p to q means p
        // comes first.
        return -OrientSign(o, p, q);
    };
    const bool onL = OrientSign(o, l, d) == 0 && DotSign(o, l, d) > 0;
    const bool onR = OrientSign(o, r, d) == 0 && DotSign(o, r, d) > 0;
    onBound = onL || onR;
    // Bounds must return early: a d on r compares equal to r, and the strict test below would
    // reject it.
    if (onBound) return true;
    return relCompare(d, r) < 0;
}

} // namespace geometry
