// Per-call cost of the exact line intersection (both paths) and of 4x4 double multiply and
// invert.

#include "foundation/ExactIntersect.h"
#include "foundation/Matrices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace foundation;

namespace {

// Inputs are made before each timed loop from fixed formulas or a fixed seed, and the loop then
// walks round them by masking a running index. The line pairs come in two kinds, one for each path
// of the intersection, and share one loop; the matrix benchmarks share one set of 64 matrices.
// Table sizes must stay powers of two that match the masks 255 and 63.
struct LinePair {
    TVec3d p1, p2, p3, p4;
};

// Crossing pairs (double path) or pairs turned by 1e-7..1e-6 radians (quad path).
std::vector<LinePair> makePairs(bool nearlyParallel) {
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<LinePair> pairs(256);
    for (LinePair& p : pairs) {
        const double a = 3 * u(engine);
        // The second line is turned by 0.5 to 1.5 radians, or by at most 1e-6.
        const double b = nearlyParallel ? a + 1e-7 + 9e-7 * u(engine) : a + 0.5 + u(engine);
        p.p1 = {1e5 * u(engine), 1e5 * u(engine), 0};
        p.p2 = {p.p1.x + 1000 * std::cos(a), p.p1.y + 1000 * std::sin(a), 0};
        // The second line starts within 10 units of the first in x and y. At a turn of 1e-6, an
        // offset of 5 across the line puts the crossing about 5,000,000 units away.
        p.p3 = {p.p1.x + 10 * u(engine), p.p1.y + 10 * u(engine), 0};
        p.p4 = {p.p3.x + 1000 * std::cos(b), p.p3.y + 1000 * std::sin(b), 0};
    }
    return pairs;
}

void intersect(benchmark::State& state, bool nearlyParallel) {
    const std::vector<LinePair> pairs = makePairs(nearlyParallel);
    std::size_t i = 0;
    TVec3d point{};
    for (auto _ : state) {
        const LinePair& p = pairs[i++ & 255];
        // Both the returned value and the point are kept alive, so the compiler cannot drop the
        // call.
        benchmark::DoNotOptimize(Line2dIntersectExact(p.p1, p.p2, p.p3, p.p4, 0, point));
        benchmark::DoNotOptimize(point);
    }
}

void BM_Line2dIntersectExact_DoublePath(benchmark::State& state) {
    intersect(state, false);
}
void BM_Line2dIntersectExact_QuadPath(benchmark::State& state) {
    intersect(state, true);
}

std::vector<TMat4d> makeMatrices() {
    std::vector<TMat4d> matrices(64);
    for (std::size_t k = 0; k < matrices.size(); ++k) {
        const double a = 0.1 * double(k);
        // Scale factors are at least 1, so every matrix can be inverted.
        matrices[k] = Mat4dMultiply(Mat4dMakeAxisRotation({1, 2, 3}, a), Mat4dMakeScale({1 + a, 2, 3}));
        matrices[k][3] = {a, 2 * a, -a, 1};
    }
    return matrices;
}

void BM_Mat4dMultiply(benchmark::State& state) {
    const std::vector<TMat4d> m = makeMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbours are multiplied; after 63 the second index wraps to 0.
        const TMat4d r = Mat4dMultiply(m[i & 63], m[(i + 1) & 63]);
        ++i;
        benchmark::DoNotOptimize(r);
    }
}

void BM_Mat4dInvertInPlace(benchmark::State& state) {
    const std::vector<TMat4d> m = makeMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        // Inverting overwrites its operand, so each iteration works on a fresh copy, whose cost is
        // part of the time.
        TMat4d r = m[i++ & 63];
        Mat4dInvertInPlace(r);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK(BM_Line2dIntersectExact_DoublePath);
BENCHMARK(BM_Line2dIntersectExact_QuadPath);
BENCHMARK(BM_Mat4dMultiply);
BENCHMARK(BM_Mat4dInvertInPlace);
BENCHMARK_MAIN();
