// Mesh sections of a 20,000-triangle mesh crossing the band: IntersectAll with the sweep beside the
// plain pairwise loop, and the whole section; sections of 100 to 1,600 separate boxes, with the
// growth of the time per box.
#include "geometry/MeshSections.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace geometry;

// A faceted cylinder of 1000 facets in 10 storeys (20,000 triangles); the band cuts one storey.
const std::vector<TVec3s>& Cylinder() {
    static const std::vector<TVec3s> mesh = [] {
        std::vector<TVec3s> m;
        const int facets = 1000, storeys = 10;
        for (int k = 0; k < storeys; ++k) {
            const float z0 = -1.0f + 0.2f * k, z1 = z0 + 0.2f;
            for (int i = 0; i < facets; ++i) {
                const double a0 = 2 * std::numbers::pi * i / facets,
                             a1 = 2 * std::numbers::pi * (i + 1) / facets;
                const float x0 = float(std::cos(a0)), y0 = float(std::sin(a0));
                const float x1 = float(std::cos(a1)), y1 = float(std::sin(a1));
                const TVec3s p0{x0, y0, z0}, p1{x1, y1, z0}, q0{x0, y0, z1}, q1{x1, y1, z1};
                m.insert(m.end(), {p0, q0, q1, p0, q1, p1});
            }
        }
        return m;
    }();
    return mesh;
}

void Fill(TSegmentPoints& bottom, TSegmentPoints& top) {
    const std::vector<TVec3s>& m = Cylinder();
    for (std::size_t i = 0; i < m.size(); i += 3)
        ClipTriangle(m[i], m[i + 1], m[i + 2], 0.05, 0.06, bottom, top);
}

template <bool Sweep>
void BM_IntersectAll(benchmark::State& state) {
    std::size_t segments = 0;
    std::unique_ptr<TSegmentPoints> bottom, top;
    for (auto _ : state) {
        state.PauseTiming(); // the collectors are freed and filled outside the timing
        bottom = std::make_unique<TSegmentPoints>();
        top = std::make_unique<TSegmentPoints>();
        Fill(*bottom, *top);
        segments = bottom->SegmentCount();
        state.ResumeTiming();
        if (Sweep)
            bottom->IntersectAll();
        else
            bottom->IntersectAllPairwise();
        benchmark::DoNotOptimize(bottom.get());
    }
    state.counters["segments"] = double(segments);
}

void BM_MeshSection(benchmark::State& state) {
    const std::vector<TVec3s>& m = Cylinder();
    double area = 0;
    for (auto _ : state) {
        foundation::TOwned<TSimpleContours> r(MeshSection(m, true, 0.05, 0.01));
        area = r->ContoursTotalArea();
        benchmark::DoNotOptimize(area);
    }
    state.counters["triangles"] = double(m.size() / 3);
    state.counters["area"] = area;
}

// n x n separate boxes crossing the band (100, 400, 1,600): many rings, each added to the result in
// turn. per_box is the time per box, which should stay flat as the boxes grow in number. Open boxes
// lack their left side and have the right one moved out by 0.001: every section is an open chain
// with two loose ends, joined by gaps to the points nearby.
void BM_MeshSectionManyBoxes(benchmark::State& state, int n, bool open) {
    std::vector<TVec3s> m;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x0 = 2.0f * i, y0 = 2.0f * j, x1 = x0 + 1, y1 = y0 + 1, xr = open ? x1 + 0.001f : x1;
            auto quad = [&](TVec3s a, TVec3s b, TVec3s c, TVec3s d) {
                m.insert(m.end(), {a, c, b, a, d, c});
            };
            const TVec3s v000{x0, y0, -1}, v100{x1, y0, -1}, v110{x1, y1, -1}, v010{x0, y1, -1};
            const TVec3s v001{x0, y0, 1}, v101{x1, y0, 1}, v111{x1, y1, 1}, v011{x0, y1, 1};
            quad(v000, v100, v101, v001);
            quad({xr, y0, -1}, {xr, y1, -1}, {xr, y1, 1}, {xr, y0, 1});
            quad(v110, v010, v011, v111);
            if (!open) quad(v010, v000, v001, v011);
        }
    double area = 0;
    int rings = 0;
    for (auto _ : state) {
        foundation::TOwned<TSimpleContours> r(MeshSection(m, true, 0.0, 0.01));
        area = r->ContoursTotalArea();
        rings = r->Count;
        benchmark::DoNotOptimize(area);
    }
    const double expected = double(n) * n * (open ? 1.001 : 1.0);
    if (rings != n * n || std::fabs(area - expected) > 1e-3) state.SkipWithError("wrong section");
    state.counters["area"] = area;
    state.counters["per_box"] = benchmark::Counter(
        double(n) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int kBoxSides[] = {10, 20, 40};

std::string ManyBoxesName(int n, bool open) {
    return std::string(open ? "BM_MeshSectionOpenBoxes/" : "BM_MeshSectionManyBoxes/") + std::to_string(n);
}

} // namespace

// The repetitions of all benchmarks run in random interleaving, so that the three box counts see
// the same machine; the summary takes each one's best repetition and prints the time per box with
// its growth from 100 boxes.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=9";
    static char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {interleave, repetitions, minTime});
    int count = static_cast<int>(args.size());
    // The collectors are filled outside the timing, which takes far longer than the sweep itself:
    // a fixed number of iterations keeps the run short.
    benchmark::RegisterBenchmark("IntersectAll/sweep", BM_IntersectAll<true>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(40);
    benchmark::RegisterBenchmark("IntersectAll/pairwise", BM_IntersectAll<false>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_MeshSection", BM_MeshSection)->Unit(benchmark::kMillisecond);
    for (const bool open : {false, true})
        for (const int n : kBoxSides)
            benchmark::RegisterBenchmark(ManyBoxesName(n, open).c_str(), BM_MeshSectionManyBoxes, n, open)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&count, args.data());
    benchsupport::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const bool open : {false, true}) {
        const double base = reporter.times[ManyBoxesName(kBoxSides[0], open)];
        if (!(base > 0)) continue;
        std::printf("\n%s boxes, time per box (best repetition):", open ? "open" : "separate");
        for (const int n : kBoxSides) {
            const double ms = reporter.times[ManyBoxesName(n, open)];
            std::printf(" %d: %.1f us (x%.2f)", n * n, 1e3 * ms / (n * n),
                        ms / (n * n) / (base / (kBoxSides[0] * kBoxSides[0])));
        }
        std::printf("; growth goal <= 1.5\n");
    }
    benchmark::Shutdown();
    return 0;
}
