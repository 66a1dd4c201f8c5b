/*
 * Checks the curve intersection functions against slow, independent reference searches, and
 * against hand-computed values where a case has a closed answer. BruteRoots turns a scalar
 * function into a list of its sign-change roots, while BruteCrossings intersects two polylines and
 * narrows the parameters of each hit. A test gives the same curves to the function under test and
 * to a reference, then passes both results to ExpectSameSet or ExpectSamePoints, which demand
 * equal counts before comparing values. Each randomised test seeds its own generator, so its
 * trials do not depend on which tests ran before it.
 */
#include "geometry/CurveIntersections.h"

#include "foundation/VectorGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace geometry;
using foundation::CubicFromHermite;

// Sets the resolution of all the reference searches: over [0, 1] one step is 1/20000 = 5e-5. Two
// roots that fall within one step cancel each other's sign change and go unseen, so lowering this
// value can make the references miss close pairs.
constexpr int samples = 20000;
constexpr double pi = std::numbers::pi;

// A planar curve piece as two cubics in the same parameter t. Coefficients are listed from the
// highest power down, so {0, 1, 0, 0} is t^2 and {0, 0, 1, 0} is t.
struct TPiece {
    TCubicCoefficients x, y;
};

// p0 and p1 are the end points, m0 and m1 the derivatives there; z is ignored.
TPiece Hermite(TVec3d p0, TVec3d p1, TVec3d m0, TVec3d m1) {
    return {CubicFromHermite(p0.x, p1.x, m0.x, m1.x), CubicFromHermite(p0.y, p1.y, m0.y, m1.y)};
}

// Evaluates in long double and rounds to double only at the end, so the points carry little error
// beyond that last rounding.
TVec3d At(const TPiece& c, long double t) {
    return {static_cast<double>(CubicValueExt(c.x, t)), static_cast<double>(CubicValueExt(c.y, t)), 0};
}

// End points lie in the square from -1 to 1 and end derivatives reach up to 3 per axis, enough for
// pieces to bend, loop and cross each other several times.
TPiece RandomPiece(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> p(-1, 1), m(-3, 3);
    return Hermite({p(rng), p(rng), 0}, {p(rng), p(rng), 0}, {m(rng), m(rng), 0}, {m(rng), m(rng), 0});
}

// The sign changes of f over [lo, hi] sampled at `samples` segments, each refined by bisection.
std::vector<double> BruteRoots(const std::function<long double(long double)>& f, double lo, double hi) {
    std::vector<double> roots;
    // The previous sample is carried along, so f is evaluated once per sample rather than twice
    // per segment.
    long double prevT = lo, prevF = f(lo);
    for (int i = 1; i <= samples; ++i) {
        const long double t = lo + (hi - lo) * static_cast<long double>(i) / samples, v = f(t);
        // An exact zero at a sample is recorded when that sample is the left end of a segment. At
        // the right end the product is 0, not negative, so nothing is recorded yet and the root is
        // not counted twice.
        if (prevF == 0)
            roots.push_back(static_cast<double>(prevT));
        else if (prevF * v < 0) {
            long double a = prevT, b = t, fa = prevF;
            // A segment 3.5e-4 wide, as for the range [-3, 4], needs about 49 halvings to reach
            // 1e-18. The cap of 100 ends the loop where neighbouring long double values lie
            // farther apart than that, for example where long double is no wider than double.
            for (int k = 0; k < 100 && b - a > 1e-18L; ++k) {
                const long double mid = (a + b) / 2, fm = f(mid);
                // Keeps the sign change inside [a, b]: if f(a) and f(mid) differ in sign, or mid
                // is a root, the left half is kept. Otherwise a moves up and takes its function
                // value along.
                if (fa * fm <= 0)
                    b = mid;
                else {
                    a = mid;
                    fa = fm;
                }
            }
            roots.push_back(static_cast<double>((a + b) / 2));
        }
        prevT = t;
        prevF = v;
    }
    // The last sample is never the left end of a segment, so a zero there has to be recorded
    // separately.
    if (prevF == 0) roots.push_back(hi);
    return roots;
}

// The z component of the cross product; it is zero for parallel vectors, which SegmentsCross
// relies on.
long double Cross(long double ax, long double ay, long double bx, long double by) {
    return ax * by - ay * bx;
}

// Whether segments p0p1 and q0q1 cross; the parameters along each.
bool SegmentsCross(const TVec3d& p0, const TVec3d& p1, const TVec3d& q0, const TVec3d& q1, double& u,
                   double& v) {
    // Solves p0 + a*d = q0 + b*e with d = (dx, dy) and e = (ex, ey). Crossing both sides with e
    // removes b and gives a = (w x e) / (d x e), where w = q0 - p0; crossing with d gives b in the
    // same way.
    const long double dx = p1.x - p0.x, dy = p1.y - p0.y, ex = q1.x - q0.x, ey = q1.y - q0.y;
    const long double den = Cross(dx, dy, ex, ey);
    // Parallel segments are reported as not crossing even when they overlap, since there is no
    // single pair of parameters to return.
    if (den == 0) return false;
    const long double wx = q0.x - p0.x, wy = q0.y - p0.y;
    const long double a = Cross(wx, wy, ex, ey) / den, b = Cross(wx, wy, dx, dy) / den;
    // The ranges are half open, so a crossing at a vertex shared by two polyline segments belongs
    // to the later one alone. On failure u and v stay untouched, which the refinement in
    // BruteCrossings depends on.
    if (a < 0 || a >= 1 || b < 0 || b >= 1) return false;
    u = static_cast<double>(a);
    v = static_cast<double>(b);
    return true;
}

// Crossings (t, s) of the two pieces over [0, 1]: both sampled into polylines of `samples`
// segments, crossing segments found through a grid and refined by repeated subdivision of the two
// parameter intervals. With `self` the piece is crossed with itself (neighbouring segments
// skipped).
std::vector<std::pair<double, double>> BruteCrossings(const TPiece& c1, const TPiece& c2, bool self = false) {
    // samples segments need samples + 1 points; segment i runs from point i to point i + 1.
    std::vector<TVec3d> a(samples + 1), b(samples + 1);
    for (int i = 0; i <= samples; ++i) {
        a[i] = At(c1, static_cast<long double>(i) / samples);
        b[i] = At(c2, static_cast<long double>(i) / samples);
    }
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto* list : {&a, &b})
        for (const TVec3d& p : *list) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y),
            maxY = std::max(maxY, p.y);
        }
    const int cells = 512;
    // The small addition keeps the cell size above zero when all points share one x or one y, as
    // with an axis-parallel line, so cellOf does not divide by zero.
    const double cw = (maxX - minX) / cells + 1e-12, ch = (maxY - minY) / cells + 1e-12;
    // The clamp keeps points on the border of the bounding box, where rounding could give index
    // 512 or -1, inside the grid.
    auto cellOf = [&](double x, double y) {
        return std::pair{std::clamp(static_cast<int>((x - minX) / cw), 0, cells - 1),
                         std::clamp(static_cast<int>((y - minY) / ch), 0, cells - 1)};
    };
    std::map<std::pair<int, int>, std::vector<int>> grid;
    // Each segment of the second polyline is filed under all cells its bounding box touches. Two
    // segments that cross share a point, hence a cell, so the lookup below cannot miss the pair,
    // and it spares testing 20000 * 20000 combinations.
    for (int j = 0; j < samples; ++j) {
        const auto [x0, y0] = cellOf(std::min(b[j].x, b[j + 1].x), std::min(b[j].y, b[j + 1].y));
        const auto [x1, y1] = cellOf(std::max(b[j].x, b[j + 1].x), std::max(b[j].y, b[j + 1].y));
        for (int gx = x0; gx <= x1; ++gx)
            for (int gy = y0; gy <= y1; ++gy)
                grid[{gx, gy}].push_back(j);
    }
    std::vector<std::pair<double, double>> found;
    for (int i = 0; i < samples; ++i) {
        const auto [x0, y0] = cellOf(std::min(a[i].x, a[i + 1].x), std::min(a[i].y, a[i + 1].y));
        const auto [x1, y1] = cellOf(std::max(a[i].x, a[i + 1].x), std::max(a[i].y, a[i + 1].y));
        std::vector<int> candidates;
        for (int gx = x0; gx <= x1; ++gx)
            for (int gy = y0; gy <= y1; ++gy)
                if (auto it = grid.find({gx, gy}); it != grid.end())
                    candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        // A segment filed under several cells can be collected more than once; without removing
        // the repeats, one crossing would be reported several times.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (int j : candidates) {
            // Drops the segment itself, its neighbour, which touches it at a shared vertex, and
            // all earlier segments. Each self-crossing is therefore found once, with the smaller
            // parameter first.
            if (self && j <= i + 1) continue;
            double u, v;
            if (!SegmentsCross(a[i], a[i + 1], b[j], b[j + 1], u, v)) continue;
            // Refine: subdivide both parameter intervals and keep the crossing pair of pieces.
            long double t0 = static_cast<long double>(i) / samples,
                        s0 = static_cast<long double>(j) / samples;
            long double w = 1.0L / samples;
            // Each round cuts both intervals into 8 parts, tests the 64 pairs of chords and keeps
            // the first pair that crosses, so w shrinks by 8. Twelve rounds would take it from
            // 5e-5 to about 7e-16.
            for (int round = 0; round < 12; ++round) {
                const int k = 8;
                bool hit = false;
                for (int p = 0; p < k && !hit; ++p)
                    for (int q = 0; q < k && !hit; ++q) {
                        const long double tp = t0 + w * p / k, sq = s0 + w * q / k;
                        if (SegmentsCross(At(c1, tp), At(c1, tp + w / k), At(c2, sq), At(c2, sq + w / k), u,
                                          v)) {
                            t0 = tp;
                            s0 = sq;
                            hit = true;
                        }
                    }
                // At small widths the rounded points of a chord can coincide or no longer cross.
                // Stopping before w is divided keeps t0, s0, w, u and v consistent, as they all
                // still describe the last pair that crossed.
                if (!hit) break;
                w /= k;
            }
            // u and v are fractions of the final intervals of width w, so this places the crossing
            // inside them instead of at their start.
            found.push_back({static_cast<double>(t0 + w * u), static_cast<double>(s0 + w * v)});
        }
    }
    return found;
}

// Each expected value matched by one found value within tol, and as many of them.
void ExpectSameSet(std::vector<double> found, std::vector<double> expected, double tol,
                   const std::string& what) {
    // Sorting makes the comparison independent of the order in which either side found its values.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    // Equal sizes are required before the loop indexes both vectors. A failed ASSERT leaves only
    // this helper; the calling test carries on with its next trial.
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], tol) << what << " #" << i;
}

// The fraction of a full turn from the rotated x axis to the direction of p as seen from the
// centre: for the unit circle, (-1, 0) gives pi / (2 pi) = 0.5. On an ellipse this is the
// direction of the point, not the phi of (rx cos phi, ry sin phi). The rotation is subtracted
// after the wrapping, so the result can be negative.
double ArcParamOf(const TVec3d& p, const TVec3d& centre, double rotation) {
    const double angle =
        foundation::WrapAngle2Pi(foundation::Vec3dAngleXY({p.x - centre.x, p.y - centre.y, 0}, true));
    return (angle - rotation) / (2 * pi);
}

// ---- One piece ----

TEST(CurveIntersections, SinglePieceQuestions) {
    // A parabola-like piece X = t, Y = t^2 (a = 0).
    const TPiece par{{0, 0, 1, 0}, {0, 1, 0, 0}};
    std::array<double, 3> params;
    ASSERT_EQ(CubicParamsThroughPoint(At(par, 0.3), par.x, par.y, params), 1);
    EXPECT_NEAR(params[0], 0.3, 1e-15);
    // X = 0.3 forces t = 0.3, where Y is 0.09 and not 0.5, so matching one coordinate must not be
    // enough.
    EXPECT_EQ(CubicParamsThroughPoint({0.3, 0.5, 0}, par.x, par.y, params), 0);
    // Curvature 2/(1 + 4t^2)^1.5 and its radius; a straight piece has an infinite radius.
    EXPECT_NEAR(CubicCurvature({1, 0, 0}, {0, 2, 0}), -2, 1e-15);
    // For C' = (1, 0) and C'' = (0, 2) the cross product is 2 and the speed is 1. The expected -2
    // and -0.5 fix the sign convention: a counter-clockwise turn counts as negative.
    EXPECT_NEAR(CubicCurvatureRadius({1, 0, 0}, {0, 2, 0}), -0.5, 1e-15);
    // Parallel first and second derivatives mean no bending at this point.
    EXPECT_EQ(CubicCurvatureRadius({1, 1, 0}, {2, 2, 0}), std::numeric_limits<double>::infinity());
    // The plain formula would give a magnitude of 2e-6 / 1e-18 = 2e12 here. Both functions are
    // expected to treat so small a derivative as a standstill and return 0.
    EXPECT_EQ(CubicCurvature({1e-6, 0, 0}, {0, 2, 0}), 0);
    EXPECT_EQ(CubicCurvatureRadius({1e-6, 0, 0}, {0, 2, 0}), 0);
    // The offset at distance d has its cusp where the radius is d.
    std::array<double, kOffsetCuspsCapacity> cusps;
    const int nc = CubicOffsetCusps(par.x, par.y, 0.6, cusps, 0);
    ASSERT_EQ(nc, 1);
    // Solving (1 + 4t^2)^1.5 / 2 = 0.6 gives t = +-0.18; the negative solution lies outside the
    // piece, which is why one cusp is expected.
    EXPECT_NEAR(cusps[0], std::sqrt((std::pow(1.2, 2.0 / 3) - 1) / 4), 1e-12);
    // An S piece: one inflection inside, its speed extrema where d|C'|^2/dt = 0.
    const TPiece s = Hermite({0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 0});
    std::array<double, 2> infl;
    ASSERT_EQ(CubicInflections(s.x, s.y, infl, false), 1);
    // These Hermite data give X = t and Y = 4t^3 - 6t^2 + 2t, so Y'' = 24t - 12 vanishes at 0.5.
    EXPECT_NEAR(infl[0], 0.5, 1e-15);
    const int ns = CubicSpeedExtrema(s.x, s.y, params);
    ASSERT_GE(ns, 1);
    for (int i = 0; i < ns; ++i) {
        const long double t = params[i];
        const long double dx = CubicDerivativeValue(s.x, t), dy = CubicDerivativeValue(s.y, t);
        // Second derivative of a*t^3 + b*t^2 + c*t + d. The derivative of |C'|^2 is twice C' .
        // C'', so that dot product must vanish at each reported extremum.
        const long double ddx = 6 * s.x.a * t + 2 * s.x.b, ddy = 6 * s.y.a * t + 2 * s.y.b;
        EXPECT_NEAR(static_cast<double>(dx * ddx + dy * ddy), 0, 1e-12);
    }
    double lo, hi;
    // The two outputs come first, then the values in either order.
    OrderPair(lo, hi, 2, 1);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
}

TEST(CurveIntersections, SelfIntersectionOfALoop) {
    // A Bezier loop (0,0) (2,1) (-1,1) (1,0) in power form.
    const auto power = [](double p0, double p1, double p2, double p3) {
        return TCubicCoefficients{-p0 + 3 * p1 - 3 * p2 + p3, 3 * p0 - 6 * p1 + 3 * p2, -3 * p0 + 3 * p1, p0};
    };
    const TPiece c{power(0, 2, -1, 1), power(0, 1, 1, 0)};
    double t1 = -1, t2 = -1;
    // Here X = 10t^3 - 15t^2 + 6t and Y = 3t - 3t^2. Y is equal at t and 1 - t, and X then agrees
    // where 10t^2 - 10t + 1 = 0, so the loop closes at about 0.113 and 0.887.
    ASSERT_TRUE(CubicSelfIntersection(c.x, c.y, t1, false, t2));
    EXPECT_LT(t1, t2);
    const TVec3d p1 = At(c, t1), p2 = At(c, t2);
    EXPECT_NEAR(p1.x, p2.x, 1e-12);
    EXPECT_NEAR(p1.y, p2.y, 1e-12);
    const auto brute = BruteCrossings(c, c, true);
    ASSERT_EQ(brute.size(), 1u);
    EXPECT_NEAR(t1, brute[0].first, 1e-7);
    EXPECT_NEAR(t2, brute[0].second, 1e-7);
    // A straight piece has no loop.
    const TPiece straight{{0, 0, 2, 1}, {0, 0, 1, 0}};
    EXPECT_FALSE(CubicSelfIntersection(straight.x, straight.y, t1, true, t2));
}

TEST(CurveIntersections, ClosestParamMatchesBruteForce) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> p(-1.5, 1.5);
    for (int trial = 0; trial < 40; ++trial) {
        const TPiece c = RandomPiece(rng);
        const TVec3d q{p(rng), p(rng), 0};
        // The squared distance has its minimum at the same t as the distance and needs no square
        // root.
        auto dist = [&](long double t) {
            const long double dx = CubicValueExt(c.x, t) - q.x, dy = CubicValueExt(c.y, t) - q.y;
            return dx * dx + dy * dy;
        };
        int best = 0;
        for (int i = 1; i <= samples; ++i)
            if (dist(static_cast<long double>(i) / samples) < dist(static_cast<long double>(best) / samples))
                best = i;
        const double t = CubicClosestParam(q, c.x, c.y);
        // Never farther than the best sample, and at it within the sampling step.
        EXPECT_LE(dist(t), dist(static_cast<long double>(best) / samples) + 1e-15) << trial;
        EXPECT_NEAR(t, static_cast<double>(best) / samples, 2.0 / samples) << trial;
    }
    // Beyond either end.
    const TPiece line{{0, 0, 1, 0}, {0, 0, 0, 0}};
    // The nearest point of the unbounded line would be at t = 2, and at t = -1 in the next check;
    // the result must stop at the ends of the piece.
    EXPECT_EQ(CubicClosestParam({2, 0.5, 0}, line.x, line.y), 1);
    EXPECT_EQ(CubicClosestParam({-1, -0.5, 0}, line.x, line.y), 0);
    EXPECT_NEAR(CubicClosestParam({0.25, 3, 0}, line.x, line.y), 0.25, 1e-15);
}

// ---- Intersections ----

TEST(CurveIntersections, LineCubicAgainstBruteForceWithEveryFlag) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> p(-1, 1);
    int total = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const TPiece c = RandomPiece(rng);
        const TVec3d a{p(rng), p(rng), 0}, b{p(rng), p(rng), 0};
        // (nx, ny) is perpendicular to b - a, and k makes the expression zero at a. The curve
        // therefore meets the unbounded line exactly where nx*X + ny*Y + k changes sign or is
        // zero.
        const long double nx = b.y - a.y, ny = a.x - b.x, k = -ny * a.y - nx * a.x;
        // The search reaches well beyond [0, 1] because the same roots serve the infinite-curve
        // cases too; the flag loop then filters them.
        const auto along = BruteRoots(
            [&](long double t) { return nx * CubicValueExt(c.x, t) + ny * CubicValueExt(c.y, t) + k; }, -3,
            4);
        // Bit 0 extends the line beyond a and b, bit 1 extends the piece beyond [0, 1], so the
        // values 0 to 3 cover all combinations.
        for (int flags = 0; flags < 4; ++flags) {
            const bool infiniteLine = flags & 1, infiniteCurve = flags & 2;
            std::vector<double> expected;
            for (double t : along) {
                const double u = foundation::Seg3dProjectParam(At(c, t), a, b);
                if ((infiniteCurve || (t >= 0 && t <= 1)) && (infiniteLine || (u >= 0 && u <= 1)))
                    expected.push_back(t);
            }
            std::array<TVec3d, 3> points;
            std::array<double, 3> params;
            const int n = IntersectLineCubic(a, b, c.x, c.y, 0, points, params, infiniteLine, infiniteCurve);
            std::vector<double> found;
            for (int i = 0; i < n; ++i) {
                // Roots outside the sampled range only for an infinite piece.
                if (params[i] < -3 || params[i] > 4) {
                    EXPECT_TRUE(infiniteCurve);
                    continue;
                }
                found.push_back(params[i]);
                const TVec3d onCurve = At(c, params[i]);
                EXPECT_NEAR(points[i].x, onCurve.x, 1e-9);
                EXPECT_NEAR(points[i].y, onCurve.y, 1e-9);
                const double u = foundation::Seg3dProjectParam(points[i], a, b);
                // u is recomputed from a rounded point, so a hit right at an end of the segment
                // may land slightly outside [0, 1].
                EXPECT_TRUE(infiniteLine || (u >= -1e-12 && u <= 1 + 1e-12));
                EXPECT_TRUE(infiniteCurve || (params[i] >= 0 && params[i] <= 1));
            }
            total += static_cast<int>(found.size());
            ExpectSameSet(found, expected, 1e-9,
                          "trial " + std::to_string(trial) + " flags " + std::to_string(flags));
        }
    }
    // Guards against a test that passes because hardly any trial produced an intersection.
    EXPECT_GT(total, 30);
}

TEST(CurveIntersections, CubicCubicAgainstBruteForce) {
    std::mt19937_64 rng(3);
    int total = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const TPiece c1 = RandomPiece(rng), c2 = RandomPiece(rng);
        // Two cubic pieces meet in at most 3 * 3 = 9 points unless they share a whole stretch.
        std::array<double, 9> t, s;
        const int n = IntersectCubicCubic(c1.x, c1.y, c2.x, c2.y, 0, 1, t, s);
        const auto brute = BruteCrossings(c1, c2);
        ASSERT_EQ(n, static_cast<int>(brute.size())) << "trial " << trial;
        std::vector<double> ts(t.begin(), t.begin() + n), bs;
        for (int i = 0; i < n; ++i) {
            const TVec3d p1 = At(c1, t[i]), p2 = At(c2, s[i]);
            EXPECT_NEAR(p1.x, p2.x, 1e-12);
            EXPECT_NEAR(p1.y, p2.y, 1e-12);
            if (i > 0) {
                // Results are expected in order of falling parameter on the second piece.
                EXPECT_GE(s[i - 1], s[i]);
            }
        }
        for (auto [bt, bsv] : brute)
            bs.push_back(bt);
        // Comparing t alone suffices: the loop above has already shown that each t and its s lead
        // to the same point.
        ExpectSameSet(ts, bs, 1e-7, "trial " + std::to_string(trial));
        total += n;
    }
    EXPECT_GT(total, 15);
    // A lower-degree first piece (a = 0, then also b = 0) against a cubic.
    const TPiece wave = Hermite({0, 0, 0}, {1, 0, 0}, {1, 3, 0}, {1, 3, 0});
    // The first piece is quadratic in X, the second is straight.
    for (const TPiece& low :
         {TPiece{{0, 1, -1, 0.5}, {0, 0, 1, -0.5}}, TPiece{{0, 0, 1, 0}, {0, 0, 0.2, -0.1}}}) {
        std::array<double, 9> t, s;
        const int n = IntersectCubicCubic(low.x, low.y, wave.x, wave.y, 0, 1, t, s);
        const auto brute = BruteCrossings(low, wave);
        ASSERT_EQ(n, static_cast<int>(brute.size()));
        std::vector<double> ts(t.begin(), t.begin() + n), bs;
        for (auto [bt, bsv] : brute)
            bs.push_back(bt);
        ExpectSameSet(ts, bs, 1e-7, "lower degree");
    }
    // The same straight segment parameterised alike: no crossing pairs, and whatever is reported
    // lies on both.
    const TPiece seg{{0, 0, 1, 0}, {0, 0, 2, 0}};
    std::array<double, 9> t, s;
    const int n = IntersectCubicCubic(seg.x, seg.y, seg.x, seg.y, 0, 1, t, s);
    // Coincident pieces share infinitely many points, and the expected answer is none rather than
    // a selection.
    EXPECT_EQ(n, 0);
}

TEST(CurveIntersections, ArcLineThroughTheUnitCircle) {
    const TVec3d centre{0, 0, 0};
    // The line is y = distance: 0 passes through the centre, 1 touches the circle in a single
    // point and 1.1 misses it.
    struct TCase {
        double distance;
        int count;
    };
    for (const TCase& c : {TCase{0, 2}, TCase{1, 1}, TCase{1.1, 0}}) {
        std::array<double, 2> arc;
        std::array<TVec3d, 2> pts;
        // The second argument is a direction, not a second point; otherwise the line would not
        // stay at y = distance.
        const int n = IntersectArcLine({0.3, c.distance, 0}, {1, 0, 0}, centre, 1, 1, 0, arc, pts);
        ASSERT_EQ(n, c.count) << c.distance;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 1, 1e-15);
            EXPECT_NEAR(pts[i].y, c.distance, 1e-15);
            EXPECT_NEAR(arc[i], ArcParamOf(pts[i], centre, 0), 1e-15);
        }
        if (c.count == 2) {
            // The points are expected in order along the direction, so the one at x = -1 comes
            // first.
            EXPECT_NEAR(pts[0].x, -1, 1e-15);
            EXPECT_NEAR(arc[0], 0.5, 1e-15);
            EXPECT_NEAR(pts[1].x, 1, 1e-15);
            EXPECT_NEAR(arc[1], 0, 1e-15);
        }
    }
    // A turned ellipse off the origin: the points lie on the line and on the ellipse.
    const TVec3d c2{1, -2, 0.5};
    std::array<double, 2> arc;
    std::array<TVec3d, 2> pts;
    ASSERT_EQ(IntersectArcLine({0, -2, 0}, {1, 0.2, 0}, c2, 2, 0.5, 0.7, arc, pts), 2);
    for (int i = 0; i < 2; ++i) {
        // Turns the offset from the centre into the ellipse's own axes, where x^2 / 2^2 + y^2 /
        // 0.5^2 = 1 must hold; hence the divisors 4 and 0.25.
        const TVec3d local = foundation::Vec3dRotateXY({pts[i].x - c2.x, pts[i].y - c2.y, 0}, 0.7);
        EXPECT_NEAR(local.x * local.x / 4 + local.y * local.y / 0.25, 1, 1e-13);
        EXPECT_NEAR((pts[i].y + 2) - 0.2 * pts[i].x, 0, 1e-13);
        // The points take their z from the centre, since the line itself lies at z = 0.
        EXPECT_EQ(pts[i].z, 0.5);
        EXPECT_NEAR(arc[i], ArcParamOf(pts[i], c2, 0.7), 1e-15);
    }
}

TEST(CurveIntersections, ArcCubicAroundAnOffOriginCentre) {
    std::mt19937_64 rng(5);
    const TVec3d centre{0.3, -0.2, 0};
    int total = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const TPiece c = RandomPiece(rng);
        // Odd trials use a circle and even ones an ellipse. The rotation grows to 19 * 0.37 =
        // 7.03, so the last trials exceed a full turn.
        const double rx = 0.8, ry = trial % 2 ? 0.8 : 0.4, rot = trial * 0.37;
        const long double cs = std::cos(static_cast<long double>(rot)),
                          sn = std::sin(static_cast<long double>(rot));
        const auto expected = BruteRoots(
            [&](long double t) {
                const long double x = CubicValueExt(c.x, t) - centre.x, y = CubicValueExt(c.y, t) - centre.y;
                // Rotating by -rot gives coordinates along the ellipse's axes; the returned value
                // is negative inside, zero on the ellipse and positive outside.
                const long double lx = cs * x + sn * y, ly = cs * y - sn * x;
                return lx * lx / (rx * rx) + ly * ly / (ry * ry) - 1;
            },
            0, 1);
        // A cubic put into the ellipse's quadratic equation gives degree 6, hence at most six
        // crossings.
        std::array<double, 6> tp, ap;
        const int n = IntersectArcCubic(c.x, c.y, centre, rx, ry, rot, tp, ap, 0, 1, 1e-16);
        ExpectSameSet(std::vector<double>(tp.begin(), tp.begin() + n), expected, 1e-9,
                      "trial " + std::to_string(trial));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(ap[i], ArcParamOf(At(c, tp[i]), centre, rot), 1e-12);
            if (i > 0) {
                // Unlike the cubic-cubic case, the order here is by strictly rising curve
                // parameter, so a repeated root would fail too.
                EXPECT_LT(tp[i - 1], tp[i]);
            }
        }
        total += n;
    }
    EXPECT_GT(total, 10);
}

// Points of ellipse 1 on ellipse 2 by brute force: ellipse 1 sampled by its angle, the implicit
// function of ellipse 2 bisected.
std::vector<TVec3d> BruteEllipses(const TVec3d& c1, double rx1, double ry1, double rot1, const TVec3d& c2,
                                  double rx2, double ry2, double rot2) {
    // Scales the unit circle by the half-axes, then rotates and shifts it into place.
    auto point = [&](long double phi) {
        const long double lx = rx1 * std::cos(phi), ly = ry1 * std::sin(phi);
        return std::pair{c1.x + lx * std::cos(rot1) - ly * std::sin(rot1),
                         c1.y + lx * std::sin(rot1) + ly * std::cos(rot1)};
    };
    auto f = [&](long double phi) {
        const auto [x, y] = point(phi);
        const long double dx = x - c2.x, dy = y - c2.y;
        const long double lx = std::cos(rot2) * dx + std::sin(rot2) * dy,
                          ly = std::cos(rot2) * dy - std::sin(rot2) * dx;
        return lx * lx / (rx2 * rx2) + ly * ly / (ry2 * ry2) - 1;
    };
    // Start off the axes so that no crossing sits on a sample.
    std::vector<TVec3d> pts;
    // One full turn visits each point of ellipse 1 once; only its first and last sample coincide.
    for (double phi : BruteRoots(f, 0.123, 0.123 + 2 * pi)) {
        const auto [x, y] = point(phi);
        pts.push_back({static_cast<double>(x), static_cast<double>(y), 0});
    }
    return pts;
}

void ExpectSamePoints(const foundation::TDAffineVectorList& found, const std::vector<TVec3d>& expected,
                      const std::string& what) {
    ASSERT_EQ(found.Count, static_cast<int>(expected.size())) << what;
    for (const TVec3d& e : expected) {
        // The found points may come in any order, so each expected point looks for its nearest
        // one.
        double best = 1e300;
        for (int i = 0; i < found.Count; ++i)
            best = std::min(best, std::hypot(found.GetItem(i).x - e.x, found.GetItem(i).y - e.y));
        EXPECT_LT(best, 1e-8) << what << " at " << e.x << ", " << e.y;
    }
}

TEST(CurveIntersections, EllipseEllipseOffOriginInEveryQuadrant) {
    // rx and ry are half-axes, and count is the number of crossings known from the geometry.
    struct TCase {
        const char* what;
        TVec3d c1;
        double rx1, ry1, rot1;
        TVec3d c2;
        double rx2, ry2, rot2;
        int count;
    };
    // In "through both" the circle around (1, 0.5) with radius sqrt(5)/2 = 1.118 passes through
    // (2, 0) and (0, 1), the ends of both axes of ellipse 1.
    const TCase cases[] = {
        // Ellipse 2 to the right, left, above and below ellipse 1's centre (in its frame).
        {"right", {1, 2, 0}, 2, 1, 0, {2.8, 2.3, 0}, 0.6, 1.2, 0.3, 2},
        {"left", {1, 2, 0}, 2, 1, 0, {-0.8, 1.8, 0}, 0.6, 1.2, -0.4, 2},
        {"above", {1, 2, 0}, 2, 1, 0, {1.4, 3.0, 0}, 1.5, 0.4, 0.2, 2},
        {"below", {1, 2, 0}, 2, 1, 0, {0.5, 1.0, 0}, 1.5, 0.4, -0.2, 2},
        {"crossing in four points", {-1, 0.5, 0}, 2, 1, 0.5, {-1.1, 0.45, 0}, 1.2, 1.8, 0.6, 4},
        {"turned, all quadrants", {0.5, -1, 0}, 1.5, 1, 2.0, {0.6, -0.9, 0}, 1.7, 0.8, 0.1, 4},
        {"circles", {0, 0, 0}, 1, 1, 0, {1, 1, 0}, 1, 1, 0, 2},
        // Through the ends of ellipse 1's axes: the slope quartics lose their leading terms.
        {"through the y axis end", {3, 1, 0}, 2, 1, 0, {3.3, 2.4, 0}, 0.5, 0.5, 0, 2},
        {"through the x axis end", {3, 1, 0}, 2, 1, 0, {5.4, 1.3, 0}, 0.5, 0.5, 0, 2},
        {"through both", {0, 0, 0}, 2, 1, 0, {1, 0.5, 0}, std::sqrt(5.0) * 0.5, std::sqrt(5.0) * 0.5, 0, 2},
        {"apart", {0, 0, 0}, 1, 1, 0, {5, 0, 0}, 1, 2, 0, 0},
    };
    for (const TCase& c : cases) {
        // IntersectArcArc expects full axis lengths, hence the factor 2; both centres come first,
        // then both rotations.
        auto found = IntersectArcArc(c.c1, c.c2, c.rot1, c.rot2, 2 * c.rx1, 2 * c.ry1, 2 * c.rx2, 2 * c.ry2);
        const auto expected = BruteEllipses(c.c1, c.rx1, c.ry1, c.rot1, c.c2, c.rx2, c.ry2, c.rot2);
        // Checks the reference itself, so a crossing missed by the sampling is not blamed on
        // IntersectArcArc.
        EXPECT_EQ(static_cast<int>(expected.size()), c.count) << c.what;
        ExpectSamePoints(*found, expected, c.what);
    }
    // Random pairs, turned anyhow.
    std::mt19937_64 rng(6);
    // Half-axes from 0.3 to 2 give round and slender ellipses, and angles up to 4 exceed half a
    // turn either way.
    std::uniform_real_distribution<double> pos(-1, 1), axis(0.3, 2), angle(-4, 4);
    int total = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const TVec3d c1{pos(rng), pos(rng), 0}, c2{pos(rng), pos(rng), 0};
        const double rx1 = axis(rng), ry1 = axis(rng), rot1 = angle(rng), rx2 = axis(rng), ry2 = axis(rng),
                     rot2 = angle(rng);
        auto found = IntersectArcArc(c1, c2, rot1, rot2, 2 * rx1, 2 * ry1, 2 * rx2, 2 * ry2);
        const auto expected = BruteEllipses(c1, rx1, ry1, rot1, c2, rx2, ry2, rot2);
        ExpectSamePoints(*found, expected, "random " + std::to_string(trial));
        total += found->Count;
    }
    EXPECT_GT(total, 80);
}

TEST(CurveIntersections, NonFiniteInputGivesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TPiece c{{1, nan, 0, 0}, {0, 0, 1, 0}}, ok{{0, 0, 1, 0}, {0, 0, 1, 0}};
    // Shared by several calls with different result sizes, so it is longer than the largest of
    // them needs.
    std::array<double, 12> p1, p2;
    std::array<TVec3d, 3> pts;
    EXPECT_EQ(IntersectLineCubic({0, 0, 0}, {1, 1, 0}, c.x, c.y, 0, pts, p1, true, true), 0);
    EXPECT_EQ(IntersectCubicCubic(c.x, c.y, ok.x, ok.y, 0, 1, p1, p2), 0);
    EXPECT_EQ(IntersectArcCubic(ok.x, ok.y, {0, 0, 0}, 1, nan, 0, p1, p2, 0, 1, 0), 0);
    EXPECT_EQ(IntersectArcLine({0, 0, 0}, {nan, 0, 0}, {0, 0, 0}, 1, 1, 0, p1, pts), 0);
    // The result is dereferenced, so a failure has to come back as an empty list, not as a null
    // pointer.
    EXPECT_EQ(IntersectArcArc({0, 0, 0}, {nan, 0, 0}, 0, 0, 1, 1, 1, 1)->Count, 0);
    EXPECT_EQ(CubicOffsetCusps(c.x, c.y, 1, p1, 0), 0);
    // The return value has no room for an error: 0 is also a valid parameter, so callers cannot
    // tell the two apart.
    EXPECT_EQ(CubicClosestParam({nan, 0, 0}, ok.x, ok.y), 0);
    double t1, t2;
    EXPECT_FALSE(CubicSelfIntersection(c.x, c.y, t1, true, t2));
}

} // namespace
