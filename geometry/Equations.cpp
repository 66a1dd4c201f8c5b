#include "geometry/Equations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace geometry {

namespace {

constexpr Ext pi = std::numbers::pi_v<Ext>;
constexpr Ext halfSqrt3 = std::numbers::sqrt3_v<Ext> / 2;
// A bracketing that has not settled after this many estimates stops (it halves the interval at
// least by a quarter each step, so only non-finite values get there).
constexpr int maxBracketSteps = 20000;
// Newton steps at most when a quartic's root is polished on the quartic.
constexpr int maxPolishSteps = 8;
// A polished root whose |P| is down to this fraction of the terms' scale is settled: below the
// rounding of a double root, above that of the extended evaluation.
constexpr Ext settledResidual = 1e-18L;

bool AllFinite(std::initializer_list<Ext> values) {
    for (Ext v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Collects roots in a caller's span: never past its end, never a value that is not finite (also
// after rounding to the span's precision).
template <class R>
class TRootWriter {
public:
    explicit TRootWriter(std::span<R> out) : out_(out) {}

    bool Add(Ext x) {
        if (count_ >= out_.size()) return false;
        const R v = static_cast<R>(x);
        if (!std::isfinite(v)) return false;
        out_[count_++] = v;
        return true;
    }
    // Writes x in the element after the count without counting it (when there is room).
    void Put(Ext x) {
        const R v = static_cast<R>(x);
        if (count_ < out_.size() && std::isfinite(v)) out_[count_] = v;
    }
    // Whether a root within the relative tolerance of x is already written.
    bool Has(Ext x, Ext relative) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const Ext r = out_[i];
            if (r == x || std::fabs(r - x) <= relative * std::max(std::fabs(r), std::fabs(x))) return true;
        }
        return false;
    }
    std::size_t Count() const { return count_; }
    std::size_t Room() const { return out_.size(); }
    std::span<R> Written() const { return out_.first(count_); }

private:
    std::span<R> out_;
    std::size_t count_ = 0;
};

// Value of the polynomial with coefficients c[0..n] (highest power first) at x.
Ext Horner(const Ext* c, int n, Ext x) {
    Ext v = c[0];
    for (int i = 1; i <= n; ++i)
        v = v * x + c[i];
    return v;
}

// Value of its derivative at x.
Ext HornerDerivative(const Ext* c, int n, Ext x) {
    Ext v = 0;
    for (int i = 0; i < n; ++i)
        v = v * x + c[i] * static_cast<Ext>(n - i);
    return v;
}

// One Newton step for each root: x' = x - P(x)/P'(x), kept only when |P(x')| < |P(x)|. V is the
// precision in which P(x), P'(x) and x' are held.
template <class V, class R>
void Polish(std::span<R> roots, const Ext* c, int n) {
    for (R& root : roots) {
        const V x = static_cast<V>(root);
        const V f = static_cast<V>(Horner(c, n, x));
        const V fd = static_cast<V>(HornerDerivative(c, n, x));
        if (fd == 0) continue;
        const V x1 = static_cast<V>(static_cast<Ext>(x) - static_cast<Ext>(f) / static_cast<Ext>(fd));
        const V f1 = static_cast<V>(Horner(c, n, x1));
        if (std::fabs(f1) < std::fabs(f)) root = static_cast<R>(x1);
    }
}

// The scale of P's terms at x, sum |c_i| |x|^i.
Ext TermScale(const Ext* c, int n, Ext x) {
    Ext scale = std::fabs(c[0]);
    const Ext ax = std::fabs(x);
    for (int i = 1; i <= n; ++i)
        scale = scale * ax + std::fabs(c[i]);
    return scale;
}

// Newton steps on P from x, each kept only when it lowers |P|, until one does not, |P| is down
// to kSettledResidual of the terms' scale, or maxPolishSteps are taken (a simple root settles in
// two or three, a double one gains a bit a step). Returns |P(x)| over the terms' scale at x (0 for
// the zero polynomial).
Ext PolishOnPolynomial(const Ext* c, int n, Ext& x) {
    Ext f = Horner(c, n, x);
    const Ext scale = TermScale(c, n, x);
    for (int step = 0; step < maxPolishSteps && std::fabs(f) > settledResidual * scale; ++step) {
        const Ext fd = HornerDerivative(c, n, x);
        if (fd == 0) break;
        const Ext x1 = x - f / fd;
        const Ext f1 = Horner(c, n, x1);
        if (!(std::fabs(f1) < std::fabs(f))) break;
        x = x1;
        f = f1;
    }
    const Ext finalScale = TermScale(c, n, x);
    return finalScale > 0 ? std::fabs(f) / finalScale : 0;
}

// The roots of a quartic gathered from candidates (those of one factorisation after another): each
// is polished on the quartic itself, kept only when it is then a root (its relative residual at
// most kQuarticRootResidual) and written unless it repeats a root already written. Candidates
// that are not roots (the real part of a complex pair, a factorisation from a resolvent root that
// lost its digits) so never reach the caller.
class TQuarticRoots {
public:
    TQuarticRoots(std::span<double> out, Ext a, Ext b, Ext c, Ext d, Ext e) : w_(out), k_{a, b, c, d, e} {}

    void Offer(Ext x) {
        if (Full() || !std::isfinite(x)) return;
        if (!(PolishOnPolynomial(k_, 4, x) <= kQuarticRootResidual)) return;
        if (!w_.Has(x, kQuarticSameRoot)) w_.Add(x);
    }
    // A quadratic factor's pair centre +- sqrt(disc)/2, taken when disc is not negative beyond the
    // rounding of its terms (a nearly double root: the residual test decides).
    void OfferPair(Ext centre, Ext disc, Ext discScale) {
        if (!(disc >= -std::max(Ext(kQuarticEps), kNearlyDoublePair * discScale))) return;
        const Ext sq = std::sqrt(std::max(disc, Ext(0)));
        Offer(centre + sq / 2);
        Offer(centre - sq / 2);
    }
    bool Full() const { return w_.Count() >= std::min<std::size_t>(kQuarticRoots, w_.Room()); }
    int Count() const { return static_cast<int>(w_.Count()); }

private:
    TRootWriter<double> w_;
    Ext k_[5];
};

// Sine and cosine of an angle of at most pi/3 in size. The x87 instruction is exact to the last
// bits there and several times faster than the library's long double routines.
void SinCosSmall(Ext x, Ext& s, Ext& c) {
#if defined(__x86_64__) || defined(__i386__)
    asm("fsincos" : "=t"(c), "=u"(s) : "0"(x));
#else
    ::sincosl(x, &s, &c);
#endif
}

// The real cube root: keeps the sign, 0 for 0. Inside the range of doubles it is the double cube
// root with one Newton step in extended precision (which doubles its correct digits, to the full
// extended significand), elsewhere exp(ln|x| / 3).
Ext Cbrt(Ext x) {
    if (x == 0) return 0;
    const Ext ax = std::fabs(x);
    Ext r;
    if (ax > 1e-300L && ax < 1e300L) {
        r = std::cbrt(static_cast<double>(ax));
        r = (2 * r + ax / (r * r)) / 3;
    } else {
        r = std::exp(std::log(ax) / 3);
    }
    return x < 0 ? -r : r;
}

template <class R>
int Linear(Ext b, Ext c, std::span<R> roots) {
    if (!AllFinite({b, c}) || b == 0) return 0;
    TRootWriter<R> w(roots);
    w.Add(-c / b);
    return static_cast<int>(w.Count());
}

template <class R>
int Quadratic(Ext a, Ext b, Ext c, std::span<R> roots) {
    if (!AllFinite({a, b, c})) return 0;
    if (a == 0) return Linear<R>(b, c, roots);
    TRootWriter<R> w(roots);
    const Ext disc = b * b - 4 * a * c;
    if (disc > 0) {
        const Ext sq = std::sqrt(disc);
        w.Add((-b + sq) / (2 * a));
        w.Add((-b - sq) / (2 * a));
    } else if (disc == 0) {
        w.Add(-b / (2 * a));
    }
    const Ext k[] = {a, b, c};
    Polish<R>(w.Written(), k, 2);
    return static_cast<int>(w.Count());
}

// The tolerant form's quadratic: b*x^2 + c*x + d, with its tolerances and no polish.
int TolerantQuadratic(Ext b, Ext c, Ext d, std::span<double> roots) {
    TRootWriter<double> w(roots);
    Ext disc = c * c - 4 * b * d;
    if (disc >= -kTolerantDiscEps && disc < 0) disc = 0;
    if (disc < 0) return 0;
    if (std::fabs(b) <= kTolerantLinearEps) {
        if (std::fabs(c) <= kTolerantLinearEps) return 0;
        w.Add(-d / c);
    } else if (disc != 0) {
        const Ext sq = std::sqrt(disc);
        w.Add((-c + sq) / (2 * b));
        w.Add((-c - sq) / (2 * b));
    } else {
        w.Add(-c / (2 * b));
    }
    return static_cast<int>(w.Count());
}

// Cardano. R: the precision of p, q, the discriminant and the roots; V: that of the polish.
// tolerant: the single-root case also yields the real part of the complex pair.
template <class R, class V>
int Cubic(Ext a, Ext b, Ext c, Ext d, std::span<R> roots, bool tolerant) {
    TRootWriter<R> w(roots);
    const Ext s = b / (3 * a);
    const Ext a2 = a * a;
    const Ext pNum = 3 * a * c - b * b;
    const Ext qNum = 2 * b * b * b - 9 * a * b * c + 27 * a2 * d;
    const R p = static_cast<R>(pNum / (3 * a2));
    const R q = static_cast<R>(qNum / (27 * a2 * a));
    const R disc = static_cast<R>((4 * pNum * pNum * pNum + qNum * qNum) / (2916 * a2 * a2 * a2));
    if (disc < 0) {
        Ext phi;
        if (q < 0)
            phi = std::atan(-2 * std::sqrt(-static_cast<Ext>(disc)) / q);
        else if (q > 0)
            phi = std::atan(-2 * std::sqrt(-static_cast<Ext>(disc)) / q) + pi;
        else
            phi = pi / 2;
        const Ext m = 2 * std::sqrt(-static_cast<Ext>(p) / 3);
        // cos((phi + 2pi)/3) and cos((phi + 4pi)/3) from the sine and cosine of phi/3.
        Ext sn, cs;
        SinCosSmall(phi / 3, sn, cs);
        w.Add(m * cs - s);
        w.Add(m * (-cs / 2 - halfSqrt3 * sn) - s);
        w.Add(q != 0 ? m * (-cs / 2 + halfSqrt3 * sn) - s : -s);
    } else if (disc > 0) {
        const Ext sq = std::sqrt(static_cast<Ext>(disc));
        const Ext t = Cbrt(sq - static_cast<Ext>(q) / 2), v = Cbrt(-static_cast<Ext>(q) / 2 - sq);
        w.Add(t + v - s);
        if (tolerant) {
            const Ext pairReal = -(t + v) / 2 - s;
            if (std::fabs(t - v) > kNearlyDoubleRoot) {
                w.Put(pairReal);
            } else if (w.Add(pairReal)) {
                // A Newton step from the real part of a nearly real pair lands on the simple root
                // (P' there is the square of the pair's imaginary part): only the simple root is
                // polished.
                const Ext k[] = {a, b, c, d};
                Polish<V>(w.Written().first(1), k, 3);
                return static_cast<int>(w.Count());
            }
        }
    } else {
        const Ext bb = Cbrt(-static_cast<Ext>(q) / 2);
        w.Add(2 * bb - s);
        w.Add(-bb - s);
    }
    const Ext k[] = {a, b, c, d};
    Polish<V>(w.Written(), k, 3);
    return static_cast<int>(w.Count());
}

template <class R>
int CubicOf(Ext a, Ext b, Ext c, Ext d, std::span<R> roots) {
    if (!AllFinite({a, b, c, d})) return 0;
    if (a == 0) return Quadratic<R>(b, c, d, roots);
    return Cubic<R, R>(a, b, c, d, roots, false);
}

// One bracketed root between l and r, whose values fl and fr have opposite signs.
template <class R>
R Bracket(const Ext* c, int n, R l, R r, Ext fl, Ext fr, Ext eps) {
    auto estimate = [&]() -> R {
        if (fr == fl) return static_cast<R>((static_cast<Ext>(l) + r) / 2);
        const Ext secant = l - fl * (static_cast<Ext>(r) - l) / (fr - fl);
        return static_cast<R>(secant / 2 + (static_cast<Ext>(l) + r) / 4);
    };
    R prev = l, cur = r;
    for (int step = 0; r - l > eps && cur != prev && step < maxBracketSteps; ++step) {
        prev = cur;
        cur = estimate();
        const Ext f = Horner(c, n, cur);
        if (fl * f >= 0) {
            if (fr * f >= 0) {
                l = r = cur;
            } else {
                l = cur;
                fl = f;
            }
        } else {
            r = cur;
            fr = f;
        }
    }
    return estimate();
}

template <class R>
int RootsInRange(int n, std::span<const R> coefficients, R lo, R hi, std::span<R> roots, R eps) {
    if (n < 0 || coefficients.size() < static_cast<std::size_t>(n) + 1) return 0;
    if (!AllFinite({lo, hi, eps})) return 0;
    std::vector<Ext> p(coefficients.begin(), coefficients.begin() + n + 1);
    for (Ext v : p)
        if (!std::isfinite(v)) return 0;
    auto contains = [](const std::vector<R>& list, R v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    std::vector<R> points{std::min(lo, hi), std::max(lo, hi)};
    std::vector<Ext> deriv(p.size());
    for (int k = n - 1; k >= 1; --k) {
        std::fill(deriv.begin(), deriv.end(), Ext(0));
        for (int i = 0; i <= n - k; ++i) {
            Ext factor = 1;
            for (int j = 0; j < k; ++j)
                factor *= static_cast<Ext>(n - i - j);
            deriv[i + k] = p[i] * factor;
        }
        const std::size_t pairs = points.size() - 1;
        for (std::size_t i = 0; i < pairs; ++i) {
            const R l = points[i], r = points[i + 1];
            const Ext fl = Horner(deriv.data(), n, l), fr = Horner(deriv.data(), n, r);
            if (fl * fr < 0) {
                const R x = Bracket<R>(deriv.data(), n, l, r, fl, fr, eps);
                if (!contains(points, x)) points.push_back(x);
            }
        }
        std::sort(points.begin(), points.end());
    }
    std::vector<R> found;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const R l = points[i], r = points[i + 1];
        const Ext fl = Horner(p.data(), n, l), fr = Horner(p.data(), n, r);
        if (!(fl * fr <= 0)) continue;
        const R x = fl == 0 ? l : (fr == 0 ? r : Bracket<R>(p.data(), n, l, r, fl, fr, eps));
        if (!contains(found, x)) found.push_back(x);
    }
    std::sort(found.begin(), found.end());
    TRootWriter<R> w(roots);
    for (R x : found)
        w.Add(x);
    return static_cast<int>(w.Count());
}

} // namespace

int SolveLinear(double b, double c, std::span<double> roots) {
    return Linear<double>(b, c, roots);
}

int SolveLinearExt(Ext b, Ext c, std::span<Ext> roots) {
    return Linear<Ext>(b, c, roots);
}

int SolveQuadratic(double a, double b, double c, std::span<double> roots) {
    return Quadratic<double>(a, b, c, roots);
}

int SolveQuadraticExt(Ext a, Ext b, Ext c, std::span<Ext> roots) {
    return Quadratic<Ext>(a, b, c, roots);
}

int SolveCubic(double a, double b, double c, double d, std::span<double> roots) {
    return CubicOf<double>(a, b, c, d, roots);
}

int SolveCubicExt(Ext a, Ext b, Ext c, Ext d, std::span<Ext> roots) {
    return CubicOf<Ext>(a, b, c, d, roots);
}

int SolveCubicTolerant(double a, double b, double c, double d, std::span<double> roots) {
    if (!AllFinite({a, b, c, d})) return 0;
    if (std::fabs(a) <= kTolerantCubicEps) return TolerantQuadratic(b, c, d, roots);
    return Cubic<double, Ext>(a, b, c, d, roots, true);
}

int SolveQuartic(double a, double b, double c, double d, double e, std::span<double> roots) {
    if (!AllFinite({a, b, c, d, e})) return 0;
    if (a == 0) return SolveCubicTolerant(b, c, d, e, roots);
    const double na = b / static_cast<Ext>(a), nb = c / static_cast<Ext>(a), nc = d / static_cast<Ext>(a),
                 nd = e / static_cast<Ext>(a);
    const Ext A = na, B = nb, C = nc, D = nd;
    double ys[kCubicRoots];
    const int ny = SolveCubicTolerant(1, -nb, A * C - 4 * D, 4 * B * D - C * C - A * A * D, ys);
    TQuarticRoots out(roots, a, b, c, d, e);
    // Every resolvent root gives a factorisation into two quadratics; one whose resolvent root
    // lost digits gives roots that only the polish brings back, or none, so the next resolvent
    // root is tried until four roots are written.
    for (int i = ny - 1; i >= 0 && !out.Full(); --i) {
        const Ext y = ys[i];
        // R^2 below zero (beyond rounding) makes R imaginary: the roots of this pairing are not
        // real, and |R^2| would give false ones.
        const Ext rSq = A * A / 4 - B + y;
        if (rSq < -kQuarticEps * std::max(Ext(1), A * A / 4 + std::fabs(B) + std::fabs(y))) continue;
        const Ext r = std::sqrt(std::fabs(rSq));
        Ext t2, base;
        if (r <= kQuarticEps) {
            const Ext t = y * y - 4 * D;
            if (t <= -kQuarticEps) continue;
            t2 = 2 * std::sqrt(std::max(t, Ext(0)));
            base = Ext(0.75) * A * A - 2 * B;
        } else {
            t2 = (4 * A * B - 8 * C - A * A * A) / (4 * r);
            base = Ext(0.75) * A * A - r * r - 2 * B;
        }
        const Ext discScale = Ext(0.75) * A * A + r * r + 2 * std::fabs(B) + std::fabs(t2);
        out.OfferPair(-A / 4 + r / 2, base + t2, discScale);
        out.OfferPair(-A / 4 - r / 2, base - t2, discScale);
    }
    return out.Count();
}

int SolveDepressedQuartic(double a, double b, double c, double d, double e, std::span<double> roots) {
    if (!AllFinite({a, b, c, d, e})) return 0;
    const double largest = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d), std::fabs(e)});
    if (a == 0 || std::fabs(a) < kLostLeadingTerm * largest) return SolveCubic(b, c, d, e, roots);
    const Ext A = a, B = b, C = c, D = d, E = e;
    const double p = (8 * A * C - 3 * B * B) / (8 * A * A);
    const double q = (8 * A * A * D + B * B * B - 4 * A * B * C) / (8 * A * A * A);
    const double r = (16 * A * B * B * C - 64 * A * A * B * D - 3 * B * B * B * B + 256 * A * A * A * E) /
                     (256 * A * A * A * A);
    const Ext P = p, Q = q, Rr = r, s = B / (4 * A);
    TQuarticRoots out(roots, A, B, C, D, E);
    // y^4 + p y^2 + q y + r = (y^2 - w y + ...)(y^2 + w y + ...) with w = sqrt(2z) for each positive
    // root z of the resolvent, the first found first.
    double zs[kCubicRoots];
    const int nz =
        SolveCubic(1, p, static_cast<double>((P * P - 4 * Rr) / 4), static_cast<double>(-Q * Q / 8), zs);
    for (int i = 0; i < nz && !out.Full(); ++i) {
        const double z = zs[i];
        if (!(z > 0)) continue;
        const double wv = std::sqrt(2 * static_cast<Ext>(z));
        const double e1 = -2 * static_cast<Ext>(z) - 2 * P - 2 * Q / wv;
        const double e2 = -2 * static_cast<Ext>(z) - 2 * P + 2 * Q / wv;
        const Ext W = wv, discScale = 2 * static_cast<Ext>(z) + 2 * std::fabs(P) + std::fabs(2 * Q / W);
        out.OfferPair(W / 2 - s, e1, discScale);
        out.OfferPair(-W / 2 - s, e2, discScale);
    }
    // An even depressed quartic (q = 0) may have no positive resolvent root (its only real one is
    // 0), and a nearly even one only a tiny one, too small to divide q by: there the quartic is
    // (nearly) the quadratic y^4 + p y^2 + r in y^2, whose non-negative roots give +-y.
    if (!out.Full()) {
        Ext squares[kQuadraticRoots];
        const int ns = SolveQuadraticExt(1, P, Rr, squares);
        for (int i = 0; i < ns; ++i) {
            const Ext y = std::sqrt(std::max(squares[i], Ext(0)));
            if (squares[i] < -kQuarticEps * std::max(Ext(1), std::fabs(P))) continue;
            out.Offer(y - s);
            out.Offer(-y - s);
        }
    }
    return out.Count();
}

int PolynomialRootsInRange(int n, std::span<const double> coefficients, double lo, double hi,
                           std::span<double> roots, double eps) {
    return RootsInRange<double>(n, coefficients, lo, hi, roots, eps);
}

int PolynomialRootsInRangeExt(int n, std::span<const Ext> coefficients, Ext lo, Ext hi, std::span<Ext> roots,
                              Ext eps) {
    return RootsInRange<Ext>(n, coefficients, lo, hi, roots, eps);
}

} // namespace geometry
