/*
 * Finds where planar cubics, lines and rotated ellipses meet, and the parameters where a cubic has
 * a special property, such as a loop, an inflection or an offset cusp. The usual path turns the
 * geometric condition into a polynomial, passes its coefficients to a root solver declared
 * elsewhere, then filters the roots by range and by checking the points they give. Span-based
 * functions return how many entries they wrote, and paired spans describe the same crossing at the
 * same index; the ellipse-ellipse case returns an owned list instead. The functions keep no state
 * between calls, so they can be called in any order.
 */
#include "geometry/CurveIntersections.h"

#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace geometry {

using foundation::TBaseObject;
using foundation::TDAffineVectorList;
using foundation::TOwned;
using foundation::TVariableDAffineVectorList;

namespace {

constexpr Ext twoPi = 2 * std::numbers::pi_v<Ext>;
// Speeds below this (squared) have no curvature.
constexpr Ext minSpeedSq = 1e-10;
// A parameter through a point: |Y(t) - y| below this.
constexpr Ext throughPointEps = 1e-10;
// Loops: |Ya*Xb - Xa*Yb| below this has none.
constexpr Ext loopEps = 1e-17;
// Tangents closer to parallel than this (squared sine) are not refined.
constexpr Ext parallelSineSq = 1e-10;
// A refined point within this of the target (in x and in y), and refined pairs whose points lie
// within this (|dx| + |dy|).
constexpr Ext refineTargetEps = 1e-10;
constexpr Ext refinedPairEps = 1e-15;
// A tangent line: the discriminant below this, compared in single precision.
constexpr float tangentDiscriminant = 1e-40f;
// Points of ellipse 1 lie on ellipse 2 when their focal sum is within this of its axis.
constexpr Ext focalSumTolerance = 1e-10;
// IntersectArcArc's refinement of a crossing: Newton steps at most, and the largest step (radians
// of ellipse 1's angle) that still refines the crossing the direction came from.
constexpr int maxRefineSteps = 8;
constexpr Ext maxRefineStep = 1e-3;

// Solvers test their inputs with this before building polynomials, because a NaN or an infinity
// would spread through all the coefficients. On failure they report an empty result, not an error.
bool AllFinite(std::initializer_list<Ext> values) {
    for (Ext v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool Finite(const TCubicCoefficients& k) {
    return AllFinite({k.a, k.b, k.c, k.d});
}

// z is left out on purpose: the intersections are computed in the XY plane, so an odd z must not
// reject a point.
bool FiniteXY(const TVec3d& v) {
    return AllFinite({v.x, v.y});
}

// Polynomials with extended coefficients, lowest power first.
using TPoly = std::vector<Ext>;

// Reverses the order, since a is the cubic term: afterwards the index of a coefficient equals its
// power, which Mul, Add and Eval rely on.
TPoly PolyOf(const TCubicCoefficients& k) {
    return {k.d, k.c, k.b, k.a};
}

// Both operands need at least one coefficient, because the size of the result is computed as the
// sum of the sizes minus one. For example {1, 2} times {3, 1}, that is (1 + 2t)(3 + t), gives {3,
// 7, 2}.
TPoly Mul(const TPoly& p, const TPoly& q) {
    TPoly r(p.size() + q.size() - 1, 0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

// Computes p + kq * q. The lengths may differ, the shorter one counting as padded with zeros. The
// result is a new vector, so either operand may be the variable that is being assigned.
TPoly Add(const TPoly& p, const TPoly& q, Ext kq = 1) {
    TPoly r(std::max(p.size(), q.size()), 0);
    for (std::size_t i = 0; i < p.size(); ++i)
        r[i] += p[i];
    for (std::size_t i = 0; i < q.size(); ++i)
        r[i] += kq * q[i];
    return r;
}

TPoly Scale(const TPoly& p, Ext k) {
    TPoly r(p);
    for (Ext& v : r)
        v *= k;
    return r;
}

// Horner's scheme from the highest power down. The index is decremented inside the test, which
// keeps the unsigned counter from running below zero; an empty polynomial evaluates to 0.
Ext Eval(const TPoly& p, Ext x) {
    Ext v = 0;
    for (std::size_t i = p.size(); i-- > 0;)
        v = v * x + p[i];
    return v;
}

// The n + 1 coefficients highest power first, in precision R (missing powers are 0).
template <class R>
std::vector<R> HighestFirst(const TPoly& p, int n) {
    // Powers above n are dropped without notice, so n must be at least the degree the caller can
    // produce. For example {5, 6} with n = 3 becomes {0, 0, 6, 5}: the solvers get a fixed number
    // of coefficients and have to cope with leading zeros.
    std::vector<R> r(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i <= n && i < static_cast<int>(p.size()); ++i)
        r[static_cast<std::size_t>(n - i)] = static_cast<R>(p[static_cast<std::size_t>(i)]);
    return r;
}

// Writes results into a caller's spans: never past their end, never a value that is not finite.
class TCounter {
public:
    // Next does not check the room itself. Callers test Full first, and call Next only once the
    // values are known to be writable, so a rejected value leaves no gap.
    explicit TCounter(std::size_t room) : room_(room) {}
    bool Full() const { return count_ >= room_; }
    std::size_t Next() { return count_++; }
    int Count() const { return static_cast<int>(count_); }

private:
    std::size_t room_;
    std::size_t count_ = 0;
};

// The finite test comes after the narrowing, because a finite extended value can still overflow to
// infinity as a double.
bool WriteParams(TCounter& c, std::span<double> out, Ext t) {
    const double v = static_cast<double>(t);
    if (c.Full() || !std::isfinite(v)) return false;
    out[c.Next()] = v;
    return true;
}

TVec3d CubicPointExt(const TCubicCoefficients& x, const TCubicCoefficients& y, Ext t, Ext& px, Ext& py) {
    px = CubicValueExt(x, t);
    py = CubicValueExt(y, t);
    return {static_cast<double>(px), static_cast<double>(py), 0};
}

// Position on the ellipse as a fraction of a turn, measured by the direction from the centre and
// not by the ellipse's own parametric angle. The wrap happens before the rotation is taken off, so
// the result is not wrapped again: a wrapped angle of 0 with a rotation of a quarter turn gives
// -0.25.
double ArcParam(const TVec3d& point, const TVec3d& centre, double rotation) {
    const TVec3d rel{point.x - centre.x, point.y - centre.y, 0};
    return static_cast<double>(
        (foundation::WrapAngle2Pi(foundation::Vec3dAngleXY(rel, true)) - static_cast<Ext>(rotation)) / twoPi);
}

// A piece with extended evaluation.
struct TPiece {
    // Holds references only, so the coefficients must outlive the piece.
    const TCubicCoefficients& x;
    const TCubicCoefficients& y;
};

// Solves T . (C(u) - target) = 0 and takes the root whose point lies within refineTargetEps of the
// target (in x and y), a later one only when it is nearer in both. u = -1 when there is none.
bool RefineParamToPoint(const TPiece& c, Ext tx, Ext ty, Ext qx, Ext qy, Ext& u) {
    // The dot product with the fixed direction T turns the two coordinates into one cubic in u:
    // the foot points on the curve whose offset from the target is perpendicular to T. Up to three
    // such points exist, hence the distance test that follows.
    Ext roots[kCubicRoots];
    const int n = SolveCubicExt(tx * c.x.a + ty * c.y.a, tx * c.x.b + ty * c.y.b, tx * c.x.c + ty * c.y.c,
                                tx * (c.x.d - qx) + ty * (c.y.d - qy), roots);
    u = -1;
    Ext bestDx = 0, bestDy = 0;
    bool taken = false;
    for (int i = n - 1; i >= 0; --i) {
        const Ext dx = std::fabs(CubicValueExt(c.x, roots[i]) - qx);
        const Ext dy = std::fabs(CubicValueExt(c.y, roots[i]) - qy);
        // Written as a negated comparison so that a NaN distance is rejected as well.
        if (!(dx <= refineTargetEps && dy <= refineTargetEps)) continue;
        if (!taken || (dx < bestDx && dy < bestDy)) {
            u = roots[i];
            bestDx = dx;
            bestDy = dy;
            taken = true;
        }
    }
    return taken;
}

// Moves the pair (t, s) to the crossing of the pieces' tangent lines there. Whether both new
// parameters lie in [0, 1] and the two points agree within refinedPairEps.
bool RefineIntersection(const TPiece& c1, const TPiece& c2, Ext& t, Ext& s) {
    // One Newton-like step for a pair found by elimination: both curves are replaced by their
    // tangents, the tangents are crossed at q, and each parameter is then moved to the point of
    // its own curve near q. t and s are overwritten even when the function returns false, so a
    // caller must not use them after a failure.
    const Ext t1x = CubicDerivativeValue(c1.x, t), t1y = CubicDerivativeValue(c1.y, t);
    const Ext t2x = CubicDerivativeValue(c2.x, s), t2y = CubicDerivativeValue(c2.y, s);
    const Ext cross = t1x * t2y - t1y * t2x;
    const Ext sineSq = cross * cross / ((t1x * t1x + t1y * t1y) * (t2x * t2x + t2y * t2y));
    // Near-parallel tangents would put the crossing far away or nowhere. A zero speed on either
    // curve makes the quotient 0/0, and the negated test rejects that NaN too.
    if (!(sineSq > parallelSineSq)) return false;
    const Ext p1x = CubicValueExt(c1.x, t), p1y = CubicValueExt(c1.y, t);
    const Ext p2x = CubicValueExt(c2.x, s), p2y = CubicValueExt(c2.y, s);
    // Distance along the first tangent, in units of its derivative, from crossing both sides of p1
    // + t1 * along = p2 + t2 * w with t2. With p1 = (0, 0), t1 = (1, 0), p2 = (0.001, -0.002) and
    // t2 = (0, 1), cross is 1 and along is 0.001, so q = (0.001, 0).
    const Ext along = ((p2x - p1x) * t2y - (p2y - p1y) * t2x) / cross;
    const Ext qx = p1x + t1x * along, qy = p1y + t1y * along;
    // The return values can be ignored here: when no root is close enough the parameter becomes
    // -1, which the range test below turns down.
    RefineParamToPoint(c1, t1x, t1y, qx, qy, t);
    RefineParamToPoint(c2, t2x, t2y, qx, qy, s);
    if (!(t >= 0 && t <= 1 && s >= 0 && s <= 1)) return false;
    return std::fabs(CubicValueExt(c1.x, t) - CubicValueExt(c2.x, s)) +
               std::fabs(CubicValueExt(c1.y, t) - CubicValueExt(c2.y, s)) <=
           refinedPairEps;
}

// Directions of ellipse 1 (in its frame) towards the points on the conic of ellipse 2: the real
// roots of the slope quartic.
void SlopeRoots(Ext rx, Ext ry, Ext a, Ext b, Ext c, Ext d, Ext e, Ext f, std::vector<Ext>& slopes) {
    // A point in direction u has x = r, y = u * r with r^2 = k1 / w(u). The conic a x^2 + b xy + c
    // y^2 + d x + e y + f = 0 then reads q r^2 + l r + f = 0. Isolating l r, squaring and
    // multiplying by w^2 / k1 leaves q^2 k1 + 2 f q w + f^2 w^2 / k1 - l^2 w = 0, the quartic
    // built here. The squaring loses the sign of r, so a root stands for two opposite directions.
    // rx and ry must not be zero, as k1 is a divisor.
    const Ext k1 = rx * rx * ry * ry;
    const TPoly q{a, b, c}, w{ry * ry, 0, rx * rx}, l{d, e};
    const TPoly quartic = Add(Add(Scale(Mul(q, q), k1), Scale(Mul(q, w), 2 * f)),
                              Add(Scale(Mul(w, w), f * f / k1), Mul(Mul(l, l), w), -1));
    const std::vector<double> k = HighestFirst<double>(quartic, 4);
    double roots[kQuarticRoots];
    const int n = SolveDepressedQuartic(k[0], k[1], k[2], k[3], k[4], roots);
    for (int i = 0; i < n; ++i)
        slopes.push_back(roots[i]);
}

} // namespace

double CubicValue(const TCubicCoefficients& k, double t) {
    return static_cast<double>(CubicValueExt(k, t));
}

Ext CubicValueExt(const TCubicCoefficients& k, Ext t) {
    return ((k.a * t + k.b) * t + k.c) * t + k.d;
}

Ext CubicDerivativeValue(const TCubicCoefficients& k, Ext t) {
    return (3 * k.a * t + 2 * k.b) * t + k.c;
}

void CubicPointXY(const TCubicCoefficients& x, const TCubicCoefficients& y, double t, TVec3d& point) {
    point = {CubicValue(x, t), CubicValue(y, t), 0};
}

double SquaredDistanceXY(const TVec3d& p, const TVec3d& q) {
    // The differences are taken in extended precision, so that nearby points with large
    // coordinates lose less to rounding.
    const Ext dx = static_cast<Ext>(p.x) - q.x, dy = static_cast<Ext>(p.y) - q.y;
    return static_cast<double>(dx * dx + dy * dy);
}

void OrderPair(double& lo, double& hi, double u, double v) {
    if (v > u) {
        lo = u;
        hi = v;
    } else {
        lo = v;
        hi = u;
    }
}

int CubicParamsThroughPoint(const TVec3d& point, const TCubicCoefficients& x, const TCubicCoefficients& y,
                            std::span<double> params) {
    // Solves X(t) = point.x alone and then uses Y as the test. For X = t, Y = t^2 and the point
    // (0.5, 0.25) the root 0.5 passes because Y(0.5) matches. Only parameters in [0, 1] are
    // reported.
    TCounter out(params.size());
    if (!Finite(x) || !Finite(y) || !FiniteXY(point)) return 0;
    double roots[kCubicRoots];
    const int n = SolveCubic(x.a, x.b, x.c, x.d - point.x, roots);
    for (int i = n - 1; i >= 0; --i) {
        const double t = roots[i];
        if (t >= 0 && t <= 1 && std::fabs(CubicValueExt(y, t) - point.y) < throughPointEps)
            WriteParams(out, params, t);
    }
    return out.Count();
}

// Starts from t = 0, then offers t = 1 and the interior stationary points. The comparison is
// strict, so on a tie the candidate tried first wins, the start of the curve before its end. Input
// that is not finite gives 0, which cannot be told apart from a real answer of 0.
double CubicClosestParam(const TVec3d& point, const TCubicCoefficients& x, const TCubicCoefficients& y) {
    if (!Finite(x) || !Finite(y) || !FiniteXY(point)) return 0;
    TVec3d c;
    CubicPointXY(x, y, 0, c);
    double best = 0, bestDist = SquaredDistanceXY(c, point);
    auto consider = [&](double t) {
        if (!(t >= 0 && t <= 1)) return;
        CubicPointXY(x, y, t, c);
        const double dist = SquaredDistanceXY(c, point);
        if (dist < bestDist) {
            best = t;
            bestDist = dist;
        }
    };
    consider(1);
    // Interior candidates: where (C(t) - point) . C'(t), a quintic, vanishes.
    const TPoly px = Add(PolyOf(x), {-static_cast<Ext>(point.x)}),
                py = Add(PolyOf(y), {-static_cast<Ext>(point.y)});
    // C'(t) = c + 2b t + 3a t^2, lowest power first to match px and py. A cubic times a quadratic
    // gives the degree 5 asked for below.
    const TPoly dx{x.c, 2 * static_cast<Ext>(x.b), 3 * static_cast<Ext>(x.a)};
    const TPoly dy{y.c, 2 * static_cast<Ext>(y.b), 3 * static_cast<Ext>(y.a)};
    const std::vector<Ext> quintic = HighestFirst<Ext>(Add(Mul(px, dx), Mul(py, dy)), 5);
    Ext roots[5];
    const int n = PolynomialRootsInRangeExt(5, quintic, 0, 1, roots, 0);
    for (int i = n - 1; i >= 0; --i)
        consider(static_cast<double>(roots[i]));
    return best;
}

// Signed curvature from the first and second derivatives. The sign is the opposite of the usual
// convention: d1 = (1, 0) and d2 = (0, 1), a turn to the left, give -1.
double CubicCurvature(const TVec3d& d1, const TVec3d& d2) {
    const Ext speedSq = static_cast<Ext>(d1.x) * d1.x + static_cast<Ext>(d1.y) * d1.y;
    if (!(speedSq > minSpeedSq)) return 0;
    const Ext cross = static_cast<Ext>(d1.y) * d2.x - static_cast<Ext>(d1.x) * d2.y;
    return static_cast<double>(cross / (speedSq * std::sqrt(speedSq)));
}

// The reciprocal of CubicCurvature with the same sign rule: d1 = (2, 0), d2 = (0, 1) give 8 / -2 =
// -4, where the curvature is -0.25. A standing point returns 0 here too, so 0 means no radius and
// not a tight bend.
double CubicCurvatureRadius(const TVec3d& d1, const TVec3d& d2) {
    const Ext speedSq = static_cast<Ext>(d1.x) * d1.x + static_cast<Ext>(d1.y) * d1.y;
    if (!(speedSq > minSpeedSq)) return 0;
    const Ext cross = static_cast<Ext>(d1.y) * d2.x - static_cast<Ext>(d1.x) * d2.y;
    // A straight piece has an infinite radius: nothing is too curved for it.
    if (cross == 0) return HUGE_VAL;
    return static_cast<double>(speedSq * std::sqrt(speedSq) / cross);
}

int CubicSpeedExtrema(const TCubicCoefficients& x, const TCubicCoefficients& y, std::span<double> params) {
    if (!Finite(x) || !Finite(y)) return 0;
    const Ext xa = x.a, xb = x.b, xc = x.c, ya = y.a, yb = y.b, yc = y.c;
    // These are the coefficients of the derivative of |C'(t)|^2, a quartic in t, so the roots
    // cover both slowest and fastest points. They are not limited to [0, 1]; the caller has to
    // filter them.
    return SolveCubic(static_cast<double>(36 * (xa * xa + ya * ya)),
                      static_cast<double>(36 * (xa * xb + ya * yb)),
                      static_cast<double>(8 * (xb * xb + yb * yb) + 12 * (xa * xc + ya * yc)),
                      static_cast<double>(4 * (xb * xc + yb * yc)), params);
}

int CubicInflections(const TCubicCoefficients& x, const TCubicCoefficients& y, std::span<double> params,
                     bool unbounded) {
    TCounter out(params.size());
    if (!Finite(x) || !Finite(y)) return 0;
    const Ext xa = x.a, xb = x.b, xc = x.c, ya = y.a, yb = y.b, yc = y.c;
    double roots[kQuadraticRoots];
    // The cross product of C' and C'', which vanishes at an inflection. Its cubic terms cancel, so
    // a quadratic remains. For X = t and Y = t^3 - 1.5 t^2 it becomes 6t - 3, which gives t = 0.5.
    const int n = SolveQuadratic(static_cast<double>(6 * (xb * ya - xa * yb)),
                                 static_cast<double>(6 * (xc * ya - xa * yc)),
                                 static_cast<double>(2 * (xc * yb - xb * yc)), roots);
    for (int i = n - 1; i >= 0; --i)
        if (unbounded || (roots[i] >= 0 && roots[i] <= 1)) WriteParams(out, params, roots[i]);
    return out.Count();
}

bool CubicSelfIntersection(const TCubicCoefficients& x, const TCubicCoefficients& y, double& t1,
                           bool unbounded, double& t2) {
    if (!Finite(x) || !Finite(y)) return false;
    const Ext xa = x.a, xb = x.b, xc = x.c, ya = y.a, yb = y.b, yc = y.c;
    // For C(u) = C(v) with u != v, both coordinate equations can be divided by u - v, leaving two
    // equations in u + v and uv. Eliminating uv gives u + v = -a1 / e, so u and v are the two
    // roots of one quadratic. For X = t^2, Y = t^3 - t, e is 1, a1 is 0 and disc is 4, which gives
    // the pair -1 and 1.
    const Ext e = ya * xb - xa * yb;
    if (!(std::fabs(e) >= loopEps)) return false;
    const Ext disc = -3 * ya * ya * xc * xc + ya * (6 * xa * xc * yc + 4 * xc * yb * xb - 4 * yc * xb * xb) -
                     3 * xa * xa * yc * yc + 4 * xa * yb * (xb * yc - yb * xc);
    // A zero discriminant still passes and gives u = v, the limit where the loop shrinks to a
    // cusp.
    if (!(disc >= 0)) return false;
    const Ext a1 = ya * xc - xa * yc, sq = std::sqrt(disc);
    const double u = static_cast<double>((-a1 + sq) / (2 * e)), v = static_cast<double>((-a1 - sq) / (2 * e));
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    // Both parameters must lie in [0, 1], as the loop closes on the piece only then. t1 and t2 are
    // left untouched whenever the function returns false.
    if (!unbounded && !(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return false;
    OrderPair(t1, t2, u, v);
    return true;
}

int CubicOffsetCusps(const TCubicCoefficients& x, const TCubicCoefficients& y, double d,
                     std::span<double> params, double eps) {
    TCounter out(params.size());
    if (!Finite(x) || !Finite(y) || !AllFinite({d, eps})) return 0;
    const Ext xa = x.a, xb = x.b, xc = x.c, ya = y.a, yb = y.b, yc = y.c;
    const TPoly speedSq{xc * xc + yc * yc, 4 * (xb * xc + yb * yc),
                        4 * (xb * xb + yb * yb) + 6 * (xa * xc + ya * yc), 12 * (xa * xb + ya * yb),
                        9 * (xa * xa + ya * ya)};
    const TPoly cross{2 * (xc * yb - xb * yc), 6 * (xc * ya - xa * yc), 6 * (xb * ya - xa * yb)};
    // An offset curve has a cusp where its distance equals the radius of curvature. Squared and
    // cleared of fractions this is speedSq^3 = d^2 * cross^2, of degree 12. With speed 1, cross
    // 0.5 and d = 2 it gives 1 - 4 * 0.25 = 0. Since d enters only as a square, the cusps of the
    // offsets on both sides are reported.
    const TPoly p = Add(Mul(Mul(speedSq, speedSq), speedSq), Mul(cross, cross), -static_cast<Ext>(d) * d);
    const std::vector<Ext> k = HighestFirst<Ext>(p, 12);
    Ext roots[kOffsetCuspsCapacity];
    const int n = PolynomialRootsInRangeExt(12, k, 0, 1, roots, eps);
    for (int i = 0; i < n; ++i)
        WriteParams(out, params, roots[i]);
    return out.Count();
}

int IntersectLineCubic(const TVec3d& a, const TVec3d& b, const TCubicCoefficients& x,
                       const TCubicCoefficients& y, double shift, std::span<TVec3d> points,
                       std::span<double> params, bool infiniteLine, bool infiniteCurve) {
    TCounter out(std::min(points.size(), params.size()));
    if (!Finite(x) || !Finite(y) || !FiniteXY(a) || !FiniteXY(b) || !std::isfinite(shift)) return 0;
    // (nx, ny) is normal to the line and k is chosen so that nx * X + ny * Y + k vanishes on it.
    // Putting the cubic into that equation gives a cubic in t.
    const Ext nx = static_cast<Ext>(b.y) - a.y, ny = static_cast<Ext>(a.x) - b.x;
    const Ext k = -ny * a.y - nx * a.x;
    Ext roots[kCubicRoots];
    const int n = SolveCubicExt(nx * x.a + ny * y.a, nx * x.b + ny * y.b, nx * x.c + ny * y.c,
                                nx * x.d + ny * y.d + k, roots);
    const TVec3d a0{a.x, a.y, 0}, b0{b.x, b.y, 0};
    for (int i = n - 1; i >= 0; --i) {
        const Ext t = roots[i];
        // The accepted window is [shift, shift + 1]: with shift = 2, parameters from 2 to 3 pass.
        // The value stored is t itself, without the shift removed.
        if (!infiniteCurve && !(t - shift >= 0 && t - shift <= 1)) continue;
        Ext px, py;
        const TVec3d c = CubicPointExt(x, y, t, px, py);
        const Ext u = foundation::Seg3dProjectParam(c, a0, b0);
        if (!infiniteLine && !(u >= 0 && u <= 1)) continue;
        // The reported point is rebuilt from u on the line, not taken from the curve, so it lies
        // on the line up to rounding.
        const TVec3d onLine{static_cast<double>(a.x + (static_cast<Ext>(b.x) - a.x) * u),
                            static_cast<double>(a.y + (static_cast<Ext>(b.y) - a.y) * u), 0};
        const double tp = static_cast<double>(t);
        if (out.Full() || !FiniteXY(onLine) || !std::isfinite(tp)) continue;
        const std::size_t j = out.Next();
        points[j] = onLine;
        params[j] = tp;
    }
    return out.Count();
}

int IntersectCubicCubic(const TCubicCoefficients& x1, const TCubicCoefficients& y1,
                        const TCubicCoefficients& x2, const TCubicCoefficients& y2, double lo, double hi,
                        std::span<double> params1, std::span<double> params2) {
    TCounter out(std::min({params1.size(), params2.size(), static_cast<std::size_t>(kCubicCubicCapacity)}));
    if (!Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2) || !AllFinite({lo, hi})) return 0;
    const Ext low = lo, high = hi;
    auto inRange = [&](Ext v) { return v >= low && v <= high; };
    // X1(t) - X2(s) = 0 and Y1(t) - Y2(s) = 0: cubics in t whose constant terms are cubics in s.
    const TPoly kx = Add({x1.d}, PolyOf(x2), -1), ky = Add({y1.d}, PolyOf(y2), -1);
    // mx * (X-condition) - my * (Y-condition) loses the highest power of t there is.
    Ext mx = -1, my = -1;
    // The multipliers are the leading coefficients crosswise: with x1.a = 2 and y1.a = 3 the cubic
    // terms give 3 * 2 - 2 * 3 = 0. If curve 1 has no cubic terms the same is done with the
    // quadratic or the linear ones. What is left is g t^2 + h t + K(s), and the branches below
    // depend on which of g and h is nonzero.
    if (std::fabs(x1.a) + std::fabs(y1.a) > 0) {
        mx = y1.a;
        my = x1.a;
    } else if (std::fabs(x1.b) + std::fabs(y1.b) > 0) {
        mx = y1.b;
        my = x1.b;
    } else if (std::fabs(x1.c) + std::fabs(y1.c) > 0) {
        mx = y1.c;
        my = x1.c;
    }
    const Ext g = mx * x1.b - my * y1.b, h = mx * x1.c - my * y1.c;
    const TPoly kk = Add(Scale(kx, mx), ky, -my);
    std::vector<std::array<Ext, 2>> pairs; // (t, s) as found
    auto rootsOfDegree9 = [&](const TPoly& p) {
        const std::vector<Ext> k = HighestFirst<Ext>(p, 9);
        std::array<Ext, 9> roots;
        const int n = PolynomialRootsInRangeExt(9, k, low, high, roots, 0);
        return std::vector<Ext>(roots.begin(), roots.begin() + n);
    };
    if (g != 0) {
        // The cubic's remainder by the quadratic g t^2 + h t + K(s), times g^2: M(s) t + N(s).
        const bool useY = y1.a != 0;
        const TCubicCoefficients& cc = useY ? y1 : x1;
        const TPoly& c0 = useY ? ky : kx;
        // Two steps of polynomial division, each multiplied by g to avoid dividing. The first
        // leaves beta as the coefficient of t^2, the second removes it and leaves M and N.
        const Ext c3 = cc.a, c2 = cc.b, c1 = cc.c, beta = g * c2 - c3 * h;
        const TPoly m = Add({g * g * c1 - beta * h}, kk, -g * c3);
        const TPoly nn = Add(Scale(c0, g * g), kk, -beta);
        // Puts t = -N / M back into the quadratic and multiplies by M^2: g N^2 - h N M + K M^2. K,
        // M and N are at most cubic in s, so the degree is at most 9, the size rootsOfDegree9
        // works with.
        const TPoly res = Add(Add(Scale(Mul(nn, nn), g), Mul(nn, m), -h), Mul(kk, Mul(m, m)));
        for (Ext s : rootsOfDegree9(res)) {
            const Ext mv = Eval(m, s);
            // Where M vanishes the remainder does not determine t, and the division below would
            // not be finite.
            if (mv == 0) continue;
            const Ext t = -Eval(nn, s) / mv;
            if (inRange(t)) pairs.push_back({t, s});
        }
    } else if (h != 0) {
        // t = -K(s)/h in the cubic, times h^3.
        const bool useY = y1.b != 0;
        const TCubicCoefficients& cc = useY ? y1 : x1;
        const TPoly& c0 = useY ? ky : kx;
        // K is at most cubic in s, so its cube reaches degree 9, again within what rootsOfDegree9
        // handles.
        const TPoly k2 = Mul(kk, kk), k3 = Mul(k2, kk);
        const TPoly res = Add(Add(Scale(k3, -static_cast<Ext>(cc.a)), Scale(k2, cc.b * h)),
                              Add(Scale(kk, -cc.c * h * h), c0, h * h * h));
        for (Ext s : rootsOfDegree9(res)) {
            const Ext t = -Eval(kk, s) / h;
            if (inRange(t)) pairs.push_back({t, s});
        }
    } else {
        // With g and h both zero the combination no longer contains t, so K(s) = 0 fixes s alone.
        // This is the case of a straight, evenly run curve 1, where K is the equation of its line
        // applied to curve 2.
        const std::vector<double> k = HighestFirst<double>(kk, 3);
        double ss[kCubicRoots];
        const int ns = SolveCubic(k[0], k[1], k[2], k[3], ss);
        // t comes from the sum or the difference of the two conditions. The sign is chosen so that
        // the linear coefficients cannot cancel: x1.c = 1 and y1.c = -1 give a sign of -1 and a
        // coefficient of 2 instead of 0.
        const Ext sign = static_cast<Ext>(x1.c) * y1.c >= 0 ? 1 : -1;
        for (int i = ns - 1; i >= 0; --i) {
            const Ext s = ss[i];
            if (!inRange(s)) continue;
            double ts[kCubicRoots];
            const int nt =
                SolveCubic(static_cast<double>(x1.a + sign * y1.a), static_cast<double>(x1.b + sign * y1.b),
                           static_cast<double>(x1.c + sign * y1.c),
                           static_cast<double>(Eval(kx, s) + sign * Eval(ky, s)), ts);
            for (int j = nt - 1; j >= 0; --j)
                if (inRange(ts[j])) pairs.push_back({ts[j], s});
        }
    }
    const TPiece c1{x1, y1}, c2{x2, y2};
    // lo and hi were applied to the candidates above; a refined pair is then tested against [0, 1]
    // by RefineIntersection. Pairs are taken last found first, so that order decides which are
    // kept when the spans are short.
    for (std::size_t i = pairs.size(); i-- > 0 && !out.Full();) {
        Ext t = pairs[i][0], s = pairs[i][1];
        // An exact match must bypass the refinement, which turns down parallel tangents. A
        // parabola touching a line at a point both curves hit exactly would otherwise be lost.
        const bool exact =
            CubicValueExt(x1, t) == CubicValueExt(x2, s) && CubicValueExt(y1, t) == CubicValueExt(y2, s);
        if (!exact && !RefineIntersection(c1, c2, t, s)) continue;
        const double td = static_cast<double>(t), sd = static_cast<double>(s);
        if (!std::isfinite(td) || !std::isfinite(sd)) continue;
        const std::size_t j = out.Next();
        params1[j] = td;
        params2[j] = sd;
    }
    return out.Count();
}

int IntersectArcLine(const TVec3d& p, const TVec3d& dir, const TVec3d& centre, double rx, double ry,
                     double rotation, std::span<double> arcParams, std::span<TVec3d> points) {
    TCounter out(std::min(arcParams.size(), points.size()));
    if (!FiniteXY(p) || !FiniteXY(dir) || !FiniteXY(centre) || !AllFinite({centre.z, rx, ry, rotation}))
        return 0;
    // In the ellipse's frame the line is n.x * Y - n.y * X = k. With X = rx cos(phi) and Y = ry
    // sin(phi) this becomes u cos(phi) + v sin(phi) = k, solvable only when k^2 <= u^2 + v^2. For
    // rx = 2, ry = 1, no rotation and a line along x through the centre, u = 0, v = 1 and k = 0,
    // giving (-2, 0) and (2, 0).
    const Ext k = static_cast<Ext>(dir.x) * (static_cast<Ext>(p.y) - centre.y) -
                  static_cast<Ext>(dir.y) * (static_cast<Ext>(p.x) - centre.x);
    const TVec3d n = foundation::Vec3dRotateXY(dir, rotation);
    const Ext u = -static_cast<Ext>(rx) * n.y, v = static_cast<Ext>(ry) * n.x;
    const Ext o = u * u + v * v;
    // o is zero for a zero direction or when the ellipse has no extent across the line; it is a
    // divisor below. The line is infinite and the ellipse is whole: no limiting to a segment or an
    // arc happens here.
    if (k * k > o || o == 0) return 0;
    const Ext disc = o - k * k;
    // Takes a point in the ellipse's frame, turns it back by the opposite rotation and moves it to
    // the centre, whose z it takes over. Point and parameter are stored together or not at all.
    auto emit = [&](Ext ex, Ext ey) {
        const TVec3d local{static_cast<double>(ex), static_cast<double>(ey), 0};
        const TVec3d turned = foundation::Vec3dRotateXY(local, -rotation);
        const TVec3d world{turned.x + centre.x, turned.y + centre.y, centre.z};
        if (out.Full() || !FiniteXY(world)) return;
        const std::size_t j = out.Next();
        points[j] = world;
        arcParams[j] = ArcParam(world, centre, rotation);
    };
    // (Values from 1 up are no tangent, and are not narrowed to a float that cannot hold them.)
    if (disc < 1 && static_cast<float>(disc) < tangentDiscriminant) {
        emit(rx * u * k / o, ry * v * k / o);
    } else {
        const Ext sq = std::sqrt(disc);
        emit(rx * (u * k - v * sq) / o, ry * (v * k + u * sq) / o);
        emit(rx * (u * k + v * sq) / o, ry * (v * k - u * sq) / o);
    }
    return out.Count();
}

int IntersectArcCubic(const TCubicCoefficients& x, const TCubicCoefficients& y, const TVec3d& centre,
                      double rx, double ry, double rotation, std::span<double> cubicParams,
                      std::span<double> arcParams, double lo, double hi, double eps) {
    TCounter out(std::min(cubicParams.size(), arcParams.size()));
    if (!Finite(x) || !Finite(y) || !FiniteXY(centre) || !AllFinite({rx, ry, rotation, lo, hi, eps}))
        return 0;
    TPoly px = Add(PolyOf(x), {-static_cast<Ext>(centre.x)}),
          py = Add(PolyOf(y), {-static_cast<Ext>(centre.y)});
    if (rotation != 0) {
        const Ext c = std::cos(static_cast<Ext>(rotation)), s = std::sin(static_cast<Ext>(rotation));
        // Both turned coordinates are built before either is assigned, because the second still
        // needs the original px.
        const TPoly turnedX = Add(Scale(px, c), py, s), turnedY = Add(Scale(py, c), px, -s);
        px = turnedX;
        py = turnedY;
    }
    const Ext rx2 = static_cast<Ext>(rx) * rx, ry2 = static_cast<Ext>(ry) * ry;
    // The ellipse equation multiplied by rx^2 * ry^2, which avoids dividing by the radii. Squaring
    // cubics gives degree 6. For X = 2t, Y = 0 and the unit circle it is 4t^2 - 1, with roots -0.5
    // and 0.5.
    const TPoly p = Add(Add(Scale(Mul(px, px), ry2), Scale(Mul(py, py), rx2)), {-rx2 * ry2});
    const std::vector<double> k = HighestFirst<double>(p, 6);
    double roots[kArcCubicCapacity];
    const int n = PolynomialRootsInRange(6, k, lo, hi, roots, eps);
    for (int i = 0; i < n; ++i) {
        const double t = roots[i];
        // lo and hi may be given in either order.
        if (!foundation::InRangeEitherOrder(t, lo, hi)) continue;
        TVec3d c;
        CubicPointXY(x, y, t, c);
        if (out.Full() || !FiniteXY(c)) continue;
        const std::size_t j = out.Next();
        cubicParams[j] = t;
        arcParams[j] = ArcParam(c, centre, rotation);
    }
    return out.Count();
}

TOwned<TDAffineVectorList> IntersectArcArc(const TVec3d& centre1, const TVec3d& centre2, double rotation1,
                                           double rotation2, double width1, double height1, double width2,
                                           double height2) {
    TOwned<TDAffineVectorList> result(TBaseObject::New<TVariableDAffineVectorList>(nullptr));
    if (!FiniteXY(centre1) || !FiniteXY(centre2) ||
        !AllFinite({rotation1, rotation2, width1, height1, width2, height2}))
        return result;
    // The sizes are full axes, so they are halved. Ellipse 1 needs both radii, since SlopeRoots
    // divides by their product; a flat one returns the empty list.
    const Ext rx1 = static_cast<Ext>(width1) / 2, ry1 = static_cast<Ext>(height1) / 2;
    const Ext rx2 = static_cast<Ext>(width2) / 2, ry2 = static_cast<Ext>(height2) / 2;
    if (rx1 == 0 || ry1 == 0) return result;
    // Ellipse 2 in the frame of ellipse 1, by its foci and focal sum.
    const TVec3d rel =
        foundation::Vec3dRotateXY({centre2.x - centre1.x, centre2.y - centre1.y, 0}, rotation1);
    const Ext rho = static_cast<Ext>(rotation2) - rotation1;
    const Ext f = std::sqrt(std::fabs(rx2 * rx2 - ry2 * ry2));
    Ext fx, fy, l;
    // The foci lie on the longer axis, at distance f on both sides of the centre, and the focal
    // sum l is the full length of that axis. Radii 5 and 3 give f = 4 and l = 10. For a circle f
    // is 0 and both foci are the centre.
    if (rx2 > ry2) {
        fx = f * std::cos(rho);
        fy = f * std::sin(rho);
        l = 2 * rx2;
    } else {
        fx = -f * std::sin(rho);
        fy = f * std::cos(rho);
        l = 2 * ry2;
    }
    if (!(l != 0) || !std::isfinite(l)) return result;
    const Ext x1 = rel.x + fx, y1 = rel.y + fy, x2 = rel.x - fx, y2 = rel.y - fy;
    // The sum of the distances d1 + d2 = l gives d1^2 - d2^2 - l^2 = -2 l d2, whose left side is
    // the linear form g x + h y + f0. Squaring once more gives the conic with coefficients ca to
    // cf. The squaring also lets in points that do not satisfy the sum, so candidates are tested
    // against it later.
    const Ext g = 2 * (x2 - x1), h = 2 * (y2 - y1), f0 = x1 * x1 + y1 * y1 - x2 * x2 - y2 * y2 - l * l;
    const Ext l2 = l * l;
    const Ext ca = g * g - 4 * l2, cb = 2 * g * h, cc = h * h - 4 * l2, cd = 2 * f0 * g + 8 * l2 * x2,
              ce = 2 * f0 * h + 8 * l2 * y2, cf = f0 * f0 - 4 * l2 * (x2 * x2 + y2 * y2);
    // Slopes y/x of the directions, then x/y (the axes exchanged): every real root of both, so
    // that every direction is tried (a direction found by both gives its point once).
    std::vector<Ext> us, vs, thetas;
    SlopeRoots(rx1, ry1, ca, cb, cc, cd, ce, cf, us);
    // Exchanging the axes means swapping the radii, ca with cc and cd with ce. This call finds the
    // vertical direction as x/y = 0, which has no finite slope y/x.
    SlopeRoots(ry1, rx1, cc, cb, ca, ce, cd, cf, vs);
    for (Ext u : us)
        thetas.push_back(std::atan(u));
    for (Ext v : vs)
        thetas.push_back(v == 0 ? std::numbers::pi_v<Ext> / 2 : std::atan(1 / v));
    const Ext size = std::max(std::fabs(rx1), std::fabs(ry1));
    // A direction's point is refined on the curves themselves: the slope quartic has double roots
    // where ellipse 2's conic loses its odd terms (concentric pairs: the quartic is a square), and
    // a double root held in double coefficients is good to about 1e-8 only.
    const Ext ax = std::fabs(rx1), ay = std::fabs(ry1), cr = std::cos(rho), sr = std::sin(rho);
    const Ext kx = 1 / (rx2 * rx2), ky = 1 / (ry2 * ry2);
    // If a radius of ellipse 2 is zero or tiny its inverse square is infinite and the implicit
    // function is useless; the unrefined point is then tested as it is.
    const bool refine = std::isfinite(kx) && std::isfinite(ky);
    auto onEllipse1 = [&](Ext theta, Ext& px, Ext& py) {
        // theta is the direction seen from the centre, phi the ellipse's own parameter. With ax =
        // 2, ay = 1 and theta at 45 degrees, phi is about 63.4 degrees and the point (0.894,
        // 0.894), which does lie in direction theta.
        Ext phi = std::atan2(ax * std::sin(theta), ay * std::cos(theta));
        px = ax * std::cos(phi);
        py = ay * std::sin(phi);
        if (!refine) return;
        // Newton steps on ellipse 2's implicit function along ellipse 1, each kept only when it
        // lowers the value and moves the angle by at most maxRefineStep.
        auto value = [&](Ext x, Ext y, Ext& lx, Ext& ly) {
            lx = cr * (x - rel.x) + sr * (y - rel.y);
            ly = cr * (y - rel.y) - sr * (x - rel.x);
            return lx * lx * kx + ly * ly * ky - 1;
        };
        Ext lx, ly, h = value(px, py, lx, ly);
        for (int step = 0; step < maxRefineSteps && h != 0; ++step) {
            // The gradient of ellipse 2's function, turned back into the frame of ellipse 1. Its
            // dot product with the derivative of the point by phi gives the slope for the Newton
            // step.
            const Ext gx = 2 * (lx * kx * cr - ly * ky * sr), gy = 2 * (lx * kx * sr + ly * ky * cr);
            const Ext slope = gx * -ax * std::sin(phi) + gy * ay * std::cos(phi);
            // Where the curves touch, the slope can vanish and there is no step to take; the point
            // reached so far is kept.
            if (slope == 0) break;
            const Ext delta = h / slope;
            if (!(std::fabs(delta) <= maxRefineStep)) break;
            const Ext phi1 = phi - delta, x1 = ax * std::cos(phi1), y1 = ay * std::sin(phi1);
            Ext lx1, ly1;
            const Ext h1 = value(x1, y1, lx1, ly1);
            if (!(std::fabs(h1) < std::fabs(h))) break;
            phi = phi1;
            px = x1;
            py = y1;
            h = h1;
            lx = lx1;
            ly = ly1;
        }
    };
    const Ext c1 = std::cos(static_cast<Ext>(rotation1)), s1 = std::sin(static_cast<Ext>(rotation1));
    for (std::size_t i = thetas.size(); i-- > 0;) {
        // Both theta and its opposite are tried, since a slope does not say on which side of the
        // centre the point lies.
        for (Ext theta : {thetas[i], thetas[i] + std::numbers::pi_v<Ext>}) {
            Ext px, py;
            onEllipse1(theta, px, py);
            const Ext sum = std::hypot(px - x1, py - y1) + std::hypot(px - x2, py - y2);
            // Drops the false candidates that came from squaring and from trying the opposite
            // direction. The error is relative to l, so the test does not depend on the scale of
            // the drawing.
            if (!(std::fabs(sum / l - 1) <= focalSumTolerance)) continue;
            const TVec3d point{static_cast<double>(centre1.x + px * c1 - py * s1),
                               static_cast<double>(centre1.y + px * s1 + py * c1), 0};
            if (!FiniteXY(point)) continue;
            bool seen = false;
            for (std::int32_t j = 0; j < result->Count && !seen; ++j) {
                const TVec3d q = result->GetItem(j);
                // The tolerance grows with ellipse 1: for a larger radius of 100, points within
                // 1e-7 count as the same crossing, and the first one found stays in the list.
                seen = std::hypot(q.x - point.x, q.y - point.y) <= 1e-9 * size;
            }
            if (!seen) result->Add(point);
        }
    }
    return result;
}

} // namespace geometry
