// The root solvers beside GSL on the same input, alternating round by round: one million random
// cubics (SolveCubic beside gsl_poly_solve_cubic, both on the monic coefficients, both giving the
// real roots) and 100,000 random quartics (SolveQuartic beside gsl_poly_complex_solve of degree 4).
// GSL has no closed-form quartic: its general solver finds all four complex roots as the
// eigenvalues of the companion matrix (QR iteration), more work than our real roots alone, which
// is why the quartic's goal lies below 1. Prints our ratio to GSL and the goals, and beside them
// the accuracy on the same input (checked outside the timing): the real roots of GSL's (imaginary
// part at most 1e-7 of max(1, |root|)) that lie further than 1e-6 (relative) from every root of
// ours, and our roots whose residual |P(x)| exceeds 1e-9 of the sum of |c_i| |x|^i; goal 0 each.
#include "geometry/Equations.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

namespace {

using namespace geometry;

constexpr int cubicCount = 1000000;
constexpr int quarticCount = 100000;

// Monic cubics x^3 + b x^2 + c x + d from random coefficients in [-10, 10].
const std::vector<std::array<double, 3>>& Cubics() {
    static const std::vector<std::array<double, 3>> list = [] {
        std::mt19937_64 rng(71);
        std::uniform_real_distribution<double> u(-10, 10);
        std::vector<std::array<double, 3>> l(cubicCount);
        for (auto& k : l) {
            double a = u(rng);
            while (a == 0)
                a = u(rng);
            k = {u(rng) / a, u(rng) / a, u(rng) / a};
        }
        return l;
    }();
    return list;
}

// Quartics with coefficients in [-10, 10], highest first.
const std::vector<std::array<double, 5>>& Quartics() {
    static const std::vector<std::array<double, 5>> list = [] {
        std::mt19937_64 rng(4131);
        std::uniform_real_distribution<double> u(-10, 10);
        std::vector<std::array<double, 5>> l(quarticCount);
        for (auto& k : l) {
            k = {u(rng), u(rng), u(rng), u(rng), u(rng)};
            while (k[0] == 0)
                k[0] = u(rng);
        }
        return l;
    }();
    return list;
}

void BM_SolveCubic(benchmark::State& state) {
    const auto& list = Cubics();
    benchsupport::TimedRound(state, "SolveCubic", cubicCount, [&] {
        double sum = 0;
        for (const auto& k : list) {
            double r[3];
            const int n = SolveCubic(1, k[0], k[1], k[2], r);
            sum += n ? r[0] : 0;
        }
        benchmark::DoNotOptimize(sum);
    });
}

void BM_GslSolveCubic(benchmark::State& state) {
    const auto& list = Cubics();
    benchsupport::TimedRound(state, "gsl_poly_solve_cubic", cubicCount, [&] {
        double sum = 0;
        for (const auto& k : list) {
            double x0 = 0, x1 = 0, x2 = 0;
            const int n = gsl_poly_solve_cubic(k[0], k[1], k[2], &x0, &x1, &x2);
            sum += n ? x0 : 0;
        }
        benchmark::DoNotOptimize(sum);
    });
}

void BM_SolveQuartic(benchmark::State& state) {
    const auto& list = Quartics();
    benchsupport::TimedRound(state, "SolveQuartic", quarticCount, [&] {
        double sum = 0;
        for (const auto& k : list) {
            double r[4];
            const int n = SolveQuartic(k[0], k[1], k[2], k[3], k[4], r);
            sum += n ? r[0] : 0;
        }
        benchmark::DoNotOptimize(sum);
    });
}

void BM_GslComplexSolve4(benchmark::State& state) {
    const auto& list = Quartics();
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(5);
    benchsupport::TimedRound(state, "gsl_poly_complex_solve/4", quarticCount, [&] {
        double sum = 0;
        for (const auto& k : list) {
            const double ascending[5] = {k[4], k[3], k[2], k[1], k[0]};
            double z[8];
            if (gsl_poly_complex_solve(ascending, 5, w, z) == 0) sum += z[0];
        }
        benchmark::DoNotOptimize(sum);
    });
    gsl_poly_complex_workspace_free(w);
}

// Accuracy of one solver against GSL's roots over a list.
struct TAccuracy {
    int peerRoots = 0, misses = 0, ours = 0, highResiduals = 0;
    double worstMiss = 0, worstResidual = 0;

    // peer: GSL's real roots; found: ours; k: the coefficients, highest first.
    void Add(std::span<const double> peer, std::span<const double> found, std::span<const double> k) {
        for (double x : peer) {
            ++peerRoots;
            double nearest = 1e300;
            for (double r : found)
                nearest = std::min(nearest, std::fabs(r - x));
            const double relative = nearest / std::max(1.0, std::fabs(x));
            if (relative > 1e-6) {
                ++misses;
                worstMiss = std::max(worstMiss, relative);
            }
        }
        for (double r : found) {
            ++ours;
            long double v = 0, scale = 0;
            for (double c : k) {
                v = v * r + c;
                scale = scale * std::fabs(r) + std::fabs(c);
            }
            const double residual = scale > 0 ? static_cast<double>(std::fabs(v) / scale) : 0;
            if (residual > 1e-9) {
                ++highResiduals;
                worstResidual = std::max(worstResidual, residual);
            }
        }
    }
    void Print(const char* name) const {
        std::printf("%s accuracy: %d of %d GSL real roots missed (worst %.1e), %d of %d roots with a "
                    "residual above 1e-9 (worst %.1e) (goal 0 and 0)\n",
                    name, misses, peerRoots, worstMiss, highResiduals, ours, worstResidual);
    }
};

void PrintCubicAccuracy() {
    TAccuracy acc;
    for (const auto& k : Cubics()) {
        double r[3], g[3] = {0, 0, 0};
        const int n = SolveCubic(1, k[0], k[1], k[2], r);
        const int ng = gsl_poly_solve_cubic(k[0], k[1], k[2], &g[0], &g[1], &g[2]);
        const double coefficients[4] = {1, k[0], k[1], k[2]};
        acc.Add(std::span<const double>(g, ng), std::span<const double>(r, n), coefficients);
    }
    acc.Print("SolveCubic");
}

void PrintQuarticAccuracy() {
    TAccuracy acc;
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(5);
    for (const auto& k : Quartics()) {
        double r[4];
        const int n = SolveQuartic(k[0], k[1], k[2], k[3], k[4], r);
        const double ascending[5] = {k[4], k[3], k[2], k[1], k[0]};
        double z[8], real[4];
        int nr = 0;
        if (gsl_poly_complex_solve(ascending, 5, w, z) == 0)
            for (int i = 0; i < 4; ++i)
                if (std::fabs(z[2 * i + 1]) <= 1e-7 * std::max(1.0, std::fabs(z[2 * i])))
                    real[nr++] = z[2 * i];
        acc.Add(std::span<const double>(real, nr), std::span<const double>(r, n), k);
    }
    gsl_poly_complex_workspace_free(w);
    acc.Print("SolveQuartic");
}

} // namespace

int main(int argc, char** argv) {
    gsl_set_error_handler_off();
    benchmark::Initialize(&argc, argv);
    Cubics();
    Quartics();
    benchsupport::RegisterRounds("SolveCubic", BM_SolveCubic, "gsl_poly_solve_cubic", BM_GslSolveCubic);
    benchsupport::RegisterRounds("SolveQuartic", BM_SolveQuartic, "gsl_poly_complex_solve/4",
                                 BM_GslComplexSolve4);
    benchmark::RunSpecifiedBenchmarks();
    benchsupport::PrintRoundsRatio("SolveCubic", "gsl_poly_solve_cubic", "goal at most 6");
    PrintCubicAccuracy();
    benchsupport::PrintRoundsRatio("SolveQuartic", "gsl_poly_complex_solve/4",
                                   "goal at most 0.6; GSL finds all four complex roots");
    PrintQuarticAccuracy();
    benchmark::Shutdown();
    return 0;
}
