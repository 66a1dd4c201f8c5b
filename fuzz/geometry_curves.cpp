// Arbitrary coefficients (raw doubles, NaN and infinities included, or small lattice values that
// make double roots, lost leading terms and tangencies likely) fed to every root solver and curve
// intersection. None may crash, report more results than its room, write past the room it is given
// or return a value that is not finite.
#include "geometry/CurveIntersections.h"
#include "geometry/Equations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

using namespace geometry;

namespace {

// Traps instead of using assert, so a failed check still stops the run in builds that define
// NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A forward-only cursor over the input. Past the end Byte() gives 0, so an input of any length,
// even an empty one, still fills every argument of the tests below.
class Bytes {
public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    // A raw double, or (by the selector byte) a lattice value, a tiny or a huge one.
    double Value() {
        // An exhausted input gives selector 0, which is the lattice value (0 - 16) * 0.25 = -4,
        // not zero; selector 16 gives 0.
        const std::uint8_t kind = Byte();
        // Multiples of 0.25 from -4 to 4 are exact in binary, so repeated and cancelling
        // coefficients come out exactly equal.
        if (kind < 96) return (static_cast<int>(kind % 33) - 16) * 0.25;
        // Magnitudes from 2^-10 down to 2^-73; the parity of the selector gives the sign.
        if (kind < 112) return (kind % 2 ? -1 : 1) * std::ldexp(1.0, -(static_cast<int>(Byte()) % 64) - 10);
        if (kind < 120) return (kind % 2 ? -1 : 1) * std::ldexp(1.0, static_cast<int>(Byte()) % 1100);
        double v = 0;
        // With fewer than eight bytes left the value is 0 and the cursor stays put, so later calls
        // still use those bytes as selectors. The copy avoids an unaligned read.
        if (i_ + sizeof v <= n_) {
            std::memcpy(&v, d_ + i_, sizeof v);
            i_ += sizeof v;
        }
        return v;
    }
    // Braced initialisers are evaluated left to right, so the bytes map to the coefficients in a
    // fixed order; the same holds for Point().
    TCubicCoefficients Cubic() { return {Value(), Value(), Value(), Value()}; }
    TVec3d Point() { return {Value(), Value(), Value()}; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t i_ = 0;
};

// Exactly representable in a double, so comparing it with == after a call is reliable.
constexpr double guard = 1234.5;

// Room for `room` results and a guard element behind it that nobody may write.
template <class T, std::size_t room>
struct TRoomOf {
    std::array<T, room + 1> v;
    TRoomOf() { v.fill(guard); }
    // The span ends before the last element, so a write one past the room lands on the guard,
    // still inside the array.
    std::span<T> Span() { return std::span<T>(v).first(room); }
    // The count is tested first because it bounds the loop that follows. The :: is needed since
    // this member hides the free function of the same name.
    void Check(int count) const {
        ::Check(count >= 0 && count <= static_cast<int>(room));
        for (int i = 0; i < count; ++i)
            ::Check(std::isfinite(v[i]));
        ::Check(v[room] == guard);
    }
};
template <std::size_t room>
using TRoom = TRoomOf<double, room>;
template <std::size_t room>
using TExtRoom = TRoomOf<Ext, room>;

template <std::size_t room>
struct TPointRoom {
    std::array<TVec3d, room + 1> v;
    TPointRoom() { v.fill({guard, guard, guard}); }
    std::span<TVec3d> Span() { return std::span<TVec3d>(v).first(room); }
    // Does not test the count itself: callers first pass the same count to the Check of a TRoom of
    // equal capacity.
    void Check(int count) const {
        for (int i = 0; i < count; ++i)
            ::Check(std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z));
        ::Check(v[room].x == guard);
    }
};

// One set of coefficients serves every degree, highest power first, so the lower-degree solvers
// take the leading ones.
void Solvers(Bytes& b) {
    const double k0 = b.Value(), k1 = b.Value(), k2 = b.Value(), k3 = b.Value(), k4 = b.Value();
    {
        TRoom<1> r;
        r.Check(SolveLinear(k0, k1, r.Span()));
        TExtRoom<1> e;
        e.Check(SolveLinearExt(k0, k1, e.Span()));
    }
    {
        TRoom<2> r;
        r.Check(SolveQuadratic(k0, k1, k2, r.Span()));
        TExtRoom<2> e;
        e.Check(SolveQuadraticExt(k0, k1, k2, e.Span()));
    }
    {
        TRoom<3> r;
        r.Check(SolveCubic(k0, k1, k2, k3, r.Span()));
        TExtRoom<3> e;
        e.Check(SolveCubicExt(k0, k1, k2, k3, e.Span()));
        TRoom<3> t;
        t.Check(SolveCubicTolerant(k0, k1, k2, k3, t.Span()));
    }
    {
        TRoom<4> r;
        const int n = SolveQuartic(k0, k1, k2, k3, k4, r.Span());
        r.Check(n);
        TRoom<4> d;
        const int nd = SolveDepressedQuartic(k0, k1, k2, k3, k4, d.Span());
        d.Check(nd);
        // The quartics' roots (a leading term kept: neither fell back to a cubic) are roots:
        // |P(x)| at most 1e-9 of the terms' scale, for roots whose powers are normal doubles (a root
        // too small for a double comes out as 0).
        const double largest =
            std::max({std::fabs(k0), std::fabs(k1), std::fabs(k2), std::fabs(k3), std::fabs(k4)});
        const double k[] = {k0, k1, k2, k3, k4};
        // Horner's scheme, with the same recurrence on absolute values for the scale. For 1, 0, 0,
        // 0, -16 at x = 2, v runs 1, 2, 4, 8, 0 and scale 1, 2, 4, 8, 32, so the residual may be
        // at most 3.2e-8.
        auto isRoot = [&](double x) {
            if (!(std::fabs(x) >= 1e-60 && std::fabs(x) <= 1e60)) return true;
            long double v = 0, scale = 0;
            for (double c : k) {
                v = v * x + c;
                scale = scale * std::fabs(x) + std::fabs(c);
            }
            // A scale of zero (all coefficients zero) or NaN gives nothing to measure against, so
            // such a root passes.
            return !(scale > 0) || std::fabs(v) <= 1e-9L * scale;
        };
        if (k0 != 0)
            for (int i = 0; i < n; ++i)
                Check(isRoot(r.v[i]));
        // The threshold is relative to the largest coefficient, unlike the plain zero test for
        // SolveQuartic above.
        if (std::fabs(k0) >= kLostLeadingTerm * largest)
            for (int i = 0; i < nd; ++i)
                Check(isRoot(d.v[i]));
    }
    {
        // Degree 0 to 12 in a range.
        const int n = b.Byte() % 13;
        std::array<double, 13> k{};
        // Filled from the same read as k, so both versions of the solver get the same polynomial.
        std::array<Ext, 13> ke{};
        for (int i = 0; i <= n; ++i)
            ke[i] = k[i] = b.Value();
        // Taken as they come: the bounds may be reversed, equal or not finite.
        const double lo = b.Value(), hi = b.Value();
        const double eps = b.Byte() % 2 ? 0 : 1e-12;
        TRoom<12> r;
        // The solver gets room for exactly n results, none for degree 0, rather than the full 12.
        const int count = PolynomialRootsInRange(n, std::span<const double>(k).first(n + 1), lo, hi,
                                                 r.Span().first(static_cast<std::size_t>(n)), eps);
        // The element just behind the shortened span must be untouched: for n = 3 that is v[3],
        // which the guard check at v[12] would not cover.
        Check(count <= n && r.v[n] == guard);
        r.Check(count);
        TExtRoom<12> e;
        const int countExt = PolynomialRootsInRangeExt(n, std::span<const Ext>(ke).first(n + 1), lo, hi,
                                                       e.Span().first(static_cast<std::size_t>(n)), eps);
        Check(countExt <= n && e.v[n] == guard);
        e.Check(countExt);
    }
}

void Curves(Bytes& b) {
    const TCubicCoefficients x1 = b.Cubic(), y1 = b.Cubic(), x2 = b.Cubic(), y2 = b.Cubic();
    const TVec3d p = b.Point(), q = b.Point(), centre = b.Point();
    const double rx = b.Value(), ry = b.Value(), rot = b.Value(), d = b.Value();
    // Each bit switches one option below, so the options vary independently of the geometry.
    const std::uint8_t flags = b.Byte();
    {
        TRoom<kParamsThroughPointCapacity> r;
        r.Check(CubicParamsThroughPoint(p, x1, y1, r.Span()));
        const double t = CubicClosestParam(p, x1, y1);
        // Also fails for NaN, since both comparisons are then false.
        Check(t >= 0 && t <= 1);
        TRoom<kSpeedExtremaCapacity> s;
        s.Check(CubicSpeedExtrema(x1, y1, s.Span()));
        TRoom<kInflectionsCapacity> i;
        i.Check(CubicInflections(x1, y1, i.Span(), flags & 1));
        double t1 = guard, t2 = guard;
        // The two parameters are examined only when a self-intersection is reported, and must then
        // be in ascending order.
        if (CubicSelfIntersection(x1, y1, t1, flags & 2, t2))
            Check(std::isfinite(t1) && std::isfinite(t2) && t1 <= t2);
        TRoom<kOffsetCuspsCapacity> c;
        c.Check(CubicOffsetCusps(x1, y1, d, c.Span(), flags & 4 ? 0 : 1e-12));
        // Curvature: 0, +infinity for a straight run, never NaN from finite vectors.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(q.x) && std::isfinite(q.y)) {
            Check(!std::isnan(CubicCurvature(p, q)));
            Check(!std::isnan(CubicCurvatureRadius(p, q)));
        }
    }
    {
        TRoom<kLineCubicCapacity> params;
        TPointRoom<kLineCubicCapacity> points;
        const int n =
            IntersectLineCubic(p, q, x1, y1, 0, points.Span(), params.Span(), flags & 8, flags & 16);
        // Must come before points.Check(n), which relies on the count having been tested against
        // this same capacity.
        params.Check(n);
        points.Check(n);
    }
    {
        TRoom<kCubicCubicCapacity> t, s;
        // With the bit set the range is 0 to 1 and no bytes are consumed; otherwise two more
        // values are read, which shifts all later reads.
        const double lo = flags & 32 ? 0 : b.Value(), hi = flags & 32 ? 1 : b.Value();
        const int n = IntersectCubicCubic(x1, y1, x2, y2, lo, hi, t.Span(), s.Span());
        t.Check(n);
        s.Check(n);
    }
    {
        TRoom<kArcLineCapacity> arc;
        TPointRoom<kArcLineCapacity> points;
        const int n = IntersectArcLine(p, q, centre, rx, ry, rot, arc.Span(), points.Span());
        arc.Check(n);
        points.Check(n);
    }
    {
        TRoom<kArcCubicCapacity> t, arc;
        const int n = IntersectArcCubic(x2, y2, centre, rx, ry, rot, t.Span(), arc.Span(), 0, 1, 1e-16);
        t.Check(n);
        arc.Check(n);
    }
    {
        auto points = IntersectArcArc(centre, p, rot, d, rx, ry, b.Value(), b.Value());
        // The intersections come back as a list, not in caller's room, so there is no guard here;
        // the list must exist even when it is empty.
        Check(points && points->Count >= 0);
        for (int i = 0; i < points->Count; ++i) {
            const TVec3d v = points->GetItem(i);
            Check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}

} // namespace

// Both parts share one cursor, so Curves starts where Solvers stopped. Adding or removing a read
// changes what existing inputs mean from that point on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes b(data, size);
    Solvers(b);
    Curves(b);
    return 0;
}
