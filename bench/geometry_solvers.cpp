// The root solvers beside GSL on the same input, alternating round by round: one million random
// cubics (SolveCubic beside gsl_poly_solve_cubic, both on the monic coefficients) and 100,000
// random quartics (SolveQuartic beside gsl_poly_complex_solve of degree 4). Prints our ratio to
// GSL and the goals.
#include "geometry/Equations.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include <array>
#include <cstdio>
#include <random>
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
    benchsupport::PrintRoundsRatio("SolveQuartic", "gsl_poly_complex_solve/4", "goal at most 0.6");
    benchmark::Shutdown();
    return 0;
}
