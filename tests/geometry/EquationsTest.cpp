#include "geometry/Equations.h"

#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace geometry;

constexpr double sentinel = -12345.0;

// A solver of one degree with its coefficients: roots written and count.
struct TSolved {
    int count;
    std::array<double, 8> roots;
};

enum class TKind { Quadratic, Cubic, CubicTolerant, Quartic, DepressedQuartic };

TSolved Solve(TKind kind, const std::vector<double>& k) {
    TSolved r{};
    r.roots.fill(sentinel);
    std::span<double> out(r.roots.data(), 4);
    switch (kind) {
    case TKind::Quadratic: r.count = SolveQuadratic(k[0], k[1], k[2], out.first(2)); break;
    case TKind::Cubic: r.count = SolveCubic(k[0], k[1], k[2], k[3], out.first(3)); break;
    case TKind::CubicTolerant: r.count = SolveCubicTolerant(k[0], k[1], k[2], k[3], out.first(3)); break;
    case TKind::Quartic: r.count = SolveQuartic(k[0], k[1], k[2], k[3], k[4], out); break;
    case TKind::DepressedQuartic: r.count = SolveDepressedQuartic(k[0], k[1], k[2], k[3], k[4], out); break;
    }
    return r;
}

// The same through the extended twins, where there are.
int SolveExt(TKind kind, const std::vector<double>& k, std::array<Ext, 3>& roots) {
    if (kind == TKind::Quadratic) return SolveQuadraticExt(k[0], k[1], k[2], std::span<Ext>(roots).first(2));
    return SolveCubicExt(k[0], k[1], k[2], k[3], roots);
}

struct TSolverCase {
    const char* name;
    TKind kind;
    std::vector<double> coefficients;
    std::vector<double> roots; // in the order the solver writes them
    double tolerance;
};

const TSolverCase solverCases[] = {
    {"two roots, larger first", TKind::Quadratic, {1, -3, 2}, {2, 1}, 0},
    {"double root", TKind::Quadratic, {1, -2, 1}, {1}, 0},
    {"constant", TKind::Quadratic, {0, 0, 5}, {}, 0},
    {"linear", TKind::Quadratic, {0, 2, -4}, {2}, 0},
    {"no real root", TKind::Quadratic, {1, 0, 1}, {}, 0},
    {"three roots by angle", TKind::Cubic, {1, -6, 11, -6}, {3, 1, 2}, 1e-14},
    {"zero discriminant", TKind::Cubic, {1, 0, -3, 2}, {-2, 1}, 1e-14},
    {"triple root", TKind::Cubic, {1, 0, 0, 0}, {0, 0}, 0},
    {"one real root", TKind::Cubic, {1, 0, 1, 0}, {0}, 1e-15},
    // Far from 1 (Cardano's second cube root cancels to the rounding of sqrt D; the polish
    // leaves about 1e-11 of the root).
    {"large cube root", TKind::Cubic, {1, 0, 0, -8e30}, {2e10}, 2e-1},
    {"small cube root", TKind::Cubic, {1, 0, 0, 8e-30}, {-2e-10}, 2e-21},
    {"cubic without cube", TKind::Cubic, {0, 1, -3, 2}, {2, 1}, 0},
    {"tolerant: tiny cube", TKind::CubicTolerant, {1e-17, 1, -3, 2}, {2, 1}, 0},
    {"tolerant: three roots", TKind::CubicTolerant, {1, -6, 11, -6}, {3, 1, 2}, 1e-14},
    // (x - 2)((x - 1)^2 + 1e-6): the pair 1 +- 0.001i counts as a nearly double root at 1.
    {"tolerant: nearly double root", TKind::CubicTolerant, {1, -4, 5.000001, -2.000002}, {2, 1}, 1e-12},
    // (x - 2)((x - 1)^2 + 1): the pair is far from real.
    {"tolerant: complex pair", TKind::CubicTolerant, {1, -4, 6, -4}, {2}, 1e-14},
    {"depressed quartic", TKind::DepressedQuartic, {1, -10, 35, -50, 24}, {4, 3, 2, 1}, 1e-13},
    // 1e-14 x^4 + (x - 1)(x - 2)(x - 3): the lost leading term leaves the cubic.
    {"depressed quartic, lost leading term",
     TKind::DepressedQuartic,
     {1e-14, 1, -6, 11, -6},
     {3, 1, 2},
     1e-13},
    // Two complex pairs: no resolvent root may give false real roots.
    {"quartic, two pairs", TKind::Quartic, {1, 1, 0.5, -1, 1}, {}, 0},
    {"quartic, two imaginary pairs", TKind::Quartic, {1, 0, 5, 0, 4}, {}, 0},
    {"quartic, two near pairs", TKind::Quartic, {1, -3, 4.13, -3.576, 1.744}, {}, 0},
    {"quartic without quartic term", TKind::Quartic, {0, 1, -6, 11, -6}, {3, 1, 2}, 1e-13},
};

void PrintTo(const TSolverCase& c, std::ostream* os) {
    *os << c.name;
}

// A table case's name as a test name: letters and digits, the rest '_'.
const auto caseName = [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
};

class SolverTable : public ::testing::TestWithParam<TSolverCase> {};

TEST_P(SolverTable, RootsInTheirOrder) {
    const TSolverCase& c = GetParam();
    const TSolved r = Solve(c.kind, c.coefficients);
    ASSERT_EQ(r.count, static_cast<int>(c.roots.size()));
    for (std::size_t i = 0; i < c.roots.size(); ++i)
        EXPECT_NEAR(r.roots[i], c.roots[i], c.tolerance) << "root " << i;
    // Nothing beyond the count, except the tolerant cubic's real part of a complex pair.
    const bool pairPart = c.kind == TKind::CubicTolerant && c.roots.size() == 1;
    EXPECT_EQ(r.roots[c.roots.size() + (pairPart ? 1 : 0)], sentinel);
    if (pairPart) {
        EXPECT_NEAR(r.roots[1], 1, 1e-14);
    }
    if (c.kind == TKind::Quadratic || c.kind == TKind::Cubic) {
        std::array<Ext, 3> ext{};
        ASSERT_EQ(SolveExt(c.kind, c.coefficients, ext), r.count);
        for (int i = 0; i < r.count; ++i)
            EXPECT_NEAR(static_cast<double>(ext[i]), c.roots[i], c.tolerance + 1e-15)
                << "extended root " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Equations, SolverTable, ::testing::ValuesIn(solverCases), caseName);

TEST(Equations, QuarticWritesAtMostFourDistinctRoots) {
    // (x - 1)(x - 2)(x - 3)(x - 4): every resolvent root yields the four roots again.
    std::array<double, 6> roots;
    roots.fill(sentinel);
    const int n = SolveQuartic(1, -10, 35, -50, 24, std::span<double>(roots).first(4));
    ASSERT_EQ(n, 4);
    EXPECT_EQ(roots[4], sentinel);
    std::vector<double> sorted(roots.begin(), roots.begin() + 4);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sorted[i], i + 1, 1e-9);
    // A smaller room is never written past.
    roots.fill(sentinel);
    EXPECT_EQ(SolveQuartic(1, -10, 35, -50, 24, std::span<double>(roots).first(2)), 2);
    EXPECT_EQ(roots[2], sentinel);
}

TEST(Equations, SpansAreNeverWrittenPast) {
    std::array<double, 3> roots;
    roots.fill(sentinel);
    EXPECT_EQ(SolveQuadratic(1, -3, 2, std::span<double>(roots).first(1)), 1);
    EXPECT_EQ(roots[0], 2);
    EXPECT_EQ(roots[1], sentinel);
    roots.fill(sentinel);
    EXPECT_EQ(SolveCubic(1, -6, 11, -6, std::span<double>(roots).first(0)), 0);
    EXPECT_EQ(roots[0], sentinel);
    const double k[] = {1, 0, -1};
    EXPECT_EQ(PolynomialRootsInRange(2, k, -2, 2, std::span<double>(roots).first(1), 0), 1);
    EXPECT_EQ(roots[1], sentinel);
    // Fewer coefficients than the degree asks for give nothing.
    EXPECT_EQ(PolynomialRootsInRange(2, std::span<const double>(k, 2), -2, 2, roots, 0), 0);
}

TEST(Equations, NonFiniteCoefficientsGiveNoRoots) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        std::array<double, 4> r;
        r.fill(sentinel);
        EXPECT_EQ(SolveLinear(bad, 1, r), 0);
        EXPECT_EQ(SolveQuadratic(1, bad, 1, r), 0);
        EXPECT_EQ(SolveCubic(1, 0, bad, 1, r), 0);
        EXPECT_EQ(SolveCubicTolerant(bad, 0, 0, 1, r), 0);
        EXPECT_EQ(SolveQuartic(1, 0, 0, bad, 1, r), 0);
        EXPECT_EQ(SolveDepressedQuartic(1, 0, 0, 0, bad, r), 0);
        const double k[] = {1, bad, -1};
        EXPECT_EQ(PolynomialRootsInRange(2, k, -2, 2, r, 0), 0);
        const double ok[] = {1, 0, -1};
        EXPECT_EQ(PolynomialRootsInRange(2, ok, -2, bad, r, 0), 0);
        EXPECT_EQ(r[0], sentinel);
    }
    // Finite but huge: whatever comes out is finite.
    std::array<double, 4> r;
    const int n = SolveCubic(1e-300, 1e300, -1e300, 1e300, std::span<double>(r).first(3));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(std::isfinite(r[i]));
}

TEST(Equations, RangeSolverBoundsAndEnds) {
    std::array<double, 4> r;
    // x^2 + 1: none.
    const double none[] = {1, 0, 1};
    EXPECT_EQ(PolynomialRootsInRange(2, none, -5, 5, r, 0), 0);
    // (x - 1)(x - 2)(x - 3) on [1, 2.5]: the root at the lower end once, and 2.
    const double cubic[] = {1, -6, 11, -6};
    for (auto [lo, hi] : {std::pair{1.0, 2.5}, std::pair{2.5, 1.0}}) {
        r.fill(sentinel);
        ASSERT_EQ(PolynomialRootsInRange(3, cubic, lo, hi, r, 0), 2) << lo << " " << hi;
        EXPECT_EQ(r[0], 1);
        EXPECT_NEAR(r[1], 2, 1e-15);
        EXPECT_EQ(r[2], sentinel);
    }
    // A root at the upper end, and the same through the extended twin.
    const Ext cubicExt[] = {1, -6, 11, -6};
    std::array<Ext, 3> re;
    ASSERT_EQ(PolynomialRootsInRangeExt(3, cubicExt, 2.5L, 3.0L, re, 0), 1);
    EXPECT_EQ(re[0], 3.0L);
    // With eps the bracketing stops at that width.
    ASSERT_EQ(PolynomialRootsInRange(2, std::array<double, 3>{1, 0, -2}, 0, 2, r, 1e-3), 1);
    EXPECT_NEAR(r[0], std::sqrt(2.0), 1e-3);
}

// ---- Against GSL's complex solver ----

// Coefficients (highest power first) of the product of (x - r) over the real roots and of
// (x^2 - 2 re x + re^2 + im^2) over the complex pairs.
std::vector<double> FromRoots(const std::vector<double>& real,
                              const std::vector<std::pair<double, double>>& pairs) {
    std::vector<long double> p{1};
    auto times = [&](const std::vector<long double>& f) {
        std::vector<long double> q(p.size() + f.size() - 1, 0);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = 0; j < f.size(); ++j)
                q[i + j] += p[i] * f[j];
        p = q;
    };
    for (double r : real)
        times({1, -r});
    for (auto [re, im] : pairs)
        times({1, -2 * re, re * re + im * im});
    return std::vector<double>(p.begin(), p.end());
}

long double Residual(const std::vector<double>& k, long double x) {
    long double v = 0;
    for (double c : k)
        v = v * x + c;
    return std::fabs(v);
}

// The scale of the terms at x: sum |c_i| |x|^i.
long double TermScale(const std::vector<double>& k, long double x) {
    long double v = 0;
    for (double c : k)
        v = v * std::fabs(x) + std::fabs(c);
    return v;
}

// GSL's real roots (imaginary part below 1e-7), sorted.
std::vector<double> GslRealRoots(const std::vector<double>& k) {
    const int n = static_cast<int>(k.size()) - 1;
    std::vector<double> ascending(k.rbegin(), k.rend()), z(2 * n);
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(n + 1);
    const int status = gsl_poly_complex_solve(ascending.data(), n + 1, w, z.data());
    gsl_poly_complex_workspace_free(w);
    std::vector<double> real;
    if (status != 0) return real;
    for (int i = 0; i < n; ++i)
        if (std::fabs(z[2 * i + 1]) < 1e-7) real.push_back(z[2 * i]);
    std::sort(real.begin(), real.end());
    return real;
}

// Random polynomials with well separated real roots in [-2, 2] and complex pairs.
struct TRandomPoly {
    std::vector<double> coefficients;
    std::vector<double> realRoots; // sorted
};

TRandomPoly RandomPoly(std::mt19937_64& rng, int degree) {
    std::uniform_real_distribution<double> pos(-2, 2), im(0.3, 1.5);
    const int pairs = std::uniform_int_distribution<int>(0, degree / 2)(rng);
    std::vector<double> real;
    while (static_cast<int>(real.size()) < degree - 2 * pairs) {
        const double r = pos(rng);
        if (std::all_of(real.begin(), real.end(), [&](double q) { return std::fabs(q - r) > 0.15; }))
            real.push_back(r);
    }
    std::vector<std::pair<double, double>> cp;
    for (int i = 0; i < pairs; ++i)
        cp.push_back({pos(rng), im(rng)});
    std::sort(real.begin(), real.end());
    return {FromRoots(real, cp), real};
}

TEST(EquationsPeer, RangeSolverMatchesGslOnRandomPolynomials) {
    std::mt19937_64 rng(71);
    for (int degree = 2; degree <= 12; ++degree) {
        for (int trial = 0; trial < 40; ++trial) {
            const TRandomPoly p = RandomPoly(rng, degree);
            const std::vector<double> gsl = GslRealRoots(p.coefficients);
            std::vector<double> ours(degree, sentinel);
            const int n = PolynomialRootsInRange(degree, p.coefficients, -3, 3, ours, 0);
            std::vector<Ext> kExt(p.coefficients.begin(), p.coefficients.end()), oursExt(degree);
            const int nExt = PolynomialRootsInRangeExt(degree, kExt, -3, 3, oursExt, 0);
            ASSERT_EQ(n, static_cast<int>(p.realRoots.size())) << "degree " << degree << " trial " << trial;
            ASSERT_EQ(nExt, n);
            ASSERT_EQ(gsl.size(), p.realRoots.size()) << "degree " << degree << " trial " << trial;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(ours[i], gsl[i], 1e-7) << "degree " << degree << " root " << i;
                EXPECT_NEAR(static_cast<double>(oursExt[i]), gsl[i], 1e-7);
                // Residual bounds: ours as small as the evaluation allows, and never much above GSL's.
                const long double bound =
                    64 * std::numeric_limits<double>::epsilon() * TermScale(p.coefficients, ours[i]);
                EXPECT_LE(Residual(p.coefficients, ours[i]), bound) << "degree " << degree << " root " << i;
                EXPECT_LE(Residual(p.coefficients, ours[i]),
                          4 * Residual(p.coefficients, gsl[i]) + bound / 16);
                if (i > 0) {
                    EXPECT_LT(ours[i - 1], ours[i]);
                }
            }
        }
    }
}

// Quartics whose real roots the closed forms are known to have missed or misplaced: even ones whose
// resolvent's only real root is 0, nearly even ones, multiple roots, and random ones whose resolvent
// roots lose digits. Each solver must write every real root (in any order, a multiple root at
// least once) and nothing else.
struct TQuarticCase {
    const char* name;
    std::vector<double> coefficients;
    std::vector<double> roots; // distinct real roots; empty with fromGsl
    bool fromGsl;              // the roots are GSL's real ones
};

const TQuarticCase quarticCases[] = {
    {"even, one positive square", {16, 0, -224, 0, -240}, {std::sqrt(15.0), -std::sqrt(15.0)}, false},
    {"x^4 - 1", {1, 0, 0, 0, -1}, {1, -1}, false},
    {"(x^2 - 1)(x^2 - 4)", {1, 0, -5, 0, 4}, {1, -1, 2, -2}, false},
    {"quadruple root", {1, -4, 6, -4, 1}, {1}, false},
    {"nearly even", {1, 0, -14, 1e-12, -15}, {}, true},
    {"nearly even, larger odd term", {1, 0, -14, 1e-7, -15}, {}, true},
    {"double root and two simple", {1, -7, 17, -17, 6}, {1, 2, 3}, false},
    {"double root and a complex pair", {1, -2, 2, -2, 1}, {1}, false},
    {"random, four roots (1)",
     {-7.4643161871362542, 7.6846672994326184, 7.8365287406011959, -4.9306248617628201, -3.198761980804667},
     {},
     true},
    {"random, four roots (2)",
     {1.0068188277537793, -4.4701760422293093, 2.6234475538667112, 5.2552140805222756, 1.1942597062225158},
     {},
     true},
    {"random, four roots (3)",
     {4.7358058814115616, 5.8038007604689845, -5.6940753146775434, -5.1389011784251917, 2.2556937974287443},
     {},
     true},
    {"no real root", {1, 0, 5, 0, 4}, {}, false},
};

void PrintTo(const TQuarticCase& c, std::ostream* os) {
    *os << c.name;
}

// |P(x)| over the scale of its terms.
long double RelativeResidual(const std::vector<double>& k, long double x) {
    const long double scale = TermScale(k, x);
    return scale > 0 ? Residual(k, x) / scale : 0;
}

class QuarticTable : public ::testing::TestWithParam<TQuarticCase> {};

TEST_P(QuarticTable, EveryRealRootAndNothingElse) {
    const TQuarticCase& c = GetParam();
    const std::vector<double> expected = c.fromGsl ? GslRealRoots(c.coefficients) : c.roots;
    if (c.fromGsl) {
        ASSERT_FALSE(expected.empty());
    }
    for (TKind kind : {TKind::Quartic, TKind::DepressedQuartic}) {
        const char* solver = kind == TKind::Quartic ? "SolveQuartic" : "SolveDepressedQuartic";
        const TSolved r = Solve(kind, c.coefficients);
        EXPECT_EQ(r.roots[4], sentinel) << solver;
        for (double x : expected) {
            double nearest = 1e300;
            for (int i = 0; i < r.count; ++i)
                nearest = std::min(nearest, std::fabs(r.roots[i] - x));
            EXPECT_LE(nearest, 1e-9 * std::max(1.0, std::fabs(x))) << solver << ": root " << x << " missed";
        }
        for (int i = 0; i < r.count; ++i) {
            EXPECT_LE(RelativeResidual(c.coefficients, r.roots[i]), 1e-14) << solver << ": " << r.roots[i];
            double nearest = 1e300;
            for (double x : expected)
                nearest = std::min(nearest, std::fabs(r.roots[i] - x));
            EXPECT_LE(nearest, 1e-7 * std::max(1.0, std::fabs(r.roots[i]))) << solver << ": " << r.roots[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Equations, QuarticTable, ::testing::ValuesIn(quarticCases), caseName);

// Quartics with random coefficients in [-10, 10] (those of the solver benchmark): every real root
// GSL finds is one of ours to 1e-6 (relative), and each of ours is a root to 1e-9 of the terms.
TEST(EquationsPeer, QuarticsWithRandomCoefficientsMatchGsl) {
    std::mt19937_64 rng(4131);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<double> k{u(rng), u(rng), u(rng), u(rng), u(rng)};
        while (k[0] == 0)
            k[0] = u(rng);
        const std::vector<double> gsl = GslRealRoots(k);
        for (TKind kind : {TKind::Quartic, TKind::DepressedQuartic}) {
            const char* solver = kind == TKind::Quartic ? "SolveQuartic" : "SolveDepressedQuartic";
            const TSolved r = Solve(kind, k);
            for (double x : gsl) {
                double nearest = 1e300;
                for (int i = 0; i < r.count; ++i)
                    nearest = std::min(nearest, std::fabs(r.roots[i] - x));
                EXPECT_LE(nearest, 1e-6 * std::max(1.0, std::fabs(x)))
                    << solver << ", trial " << trial << ": root " << x << " missed";
            }
            for (int i = 0; i < r.count; ++i)
                EXPECT_LE(RelativeResidual(k, r.roots[i]), 1e-9) << solver << ", trial " << trial;
        }
    }
}

TEST(EquationsPeer, ClosedFormsMatchGslOnRandomPolynomials) {
    std::mt19937_64 rng(4131);
    for (int degree = 2; degree <= 4; ++degree) {
        for (int trial = 0; trial < 300; ++trial) {
            TRandomPoly p = RandomPoly(rng, degree);
            // A random leading coefficient and scale.
            const double lead = std::uniform_real_distribution<double>(0.2, 5)(rng) * (trial % 2 ? -1 : 1);
            for (double& c : p.coefficients)
                c *= lead;
            const std::vector<double> gsl = GslRealRoots(p.coefficients);
            std::vector<TSolved> solved;
            if (degree == 2) solved.push_back(Solve(TKind::Quadratic, p.coefficients));
            if (degree == 3) {
                solved.push_back(Solve(TKind::Cubic, p.coefficients));
                solved.push_back(Solve(TKind::CubicTolerant, p.coefficients));
            }
            if (degree == 4) {
                solved.push_back(Solve(TKind::Quartic, p.coefficients));
                solved.push_back(Solve(TKind::DepressedQuartic, p.coefficients));
            }
            for (std::size_t s = 0; s < solved.size(); ++s) {
                std::vector<double> ours(solved[s].roots.begin(), solved[s].roots.begin() + solved[s].count);
                std::sort(ours.begin(), ours.end());
                ASSERT_EQ(ours.size(), gsl.size())
                    << "degree " << degree << " solver " << s << " trial " << trial;
                for (std::size_t i = 0; i < ours.size(); ++i) {
                    EXPECT_NEAR(ours[i], gsl[i], 1e-8) << "degree " << degree << " solver " << s;
                    const double factor = 256;
                    const long double bound =
                        factor * std::numeric_limits<double>::epsilon() * TermScale(p.coefficients, ours[i]);
                    EXPECT_LE(Residual(p.coefficients, ours[i]), bound)
                        << "degree " << degree << " solver " << s;
                }
            }
        }
    }
}

} // namespace
