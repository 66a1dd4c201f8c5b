// The visible outline of 20 wall surfaces of 3 x 2.5 m, each with 15 attached boxes that cut their
// footprints out of it (the objects answer command 81 through the surface), side by side with
// Clipper 1 making the same 300 differences (each wall outline minus its 15 footprint rectangles,
// one after the other). The runs are interleaved; the summary prints both times and our ratio to
// Clipper.
#include "foundation/JournalHooks.h"
#include "scene/GeometryObjects.h"
#include "tiling/Registration.h"
#include "tiling/TileSurface.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace foundation;

namespace {

constexpr int SurfaceCount = 20;
constexpr int CutsPerSurface = 15;
constexpr double Edge = 0.2; // the boxes' edge (m)

// The debug surface's rectangle is (0, 0)-(width / 2, height / 2).
constexpr double WallWidth = 3.0, WallHeight = 2.5;

TVec3d CutCentre(int surface, int k) {
    const int col = k % 5, row = k / 5;
    return {0.3 + col * 0.55 + 0.01 * surface, 0.4 + row * 0.7, 0};
}

struct TWalls {
    std::vector<TOwned<tiling::TDebugSurface>> Surfaces;
    TWalls() {
        tiling::RegisterTilingClasses();
        for (int i = 0; i < SurfaceCount; ++i) {
            auto* s = TBaseObject::New<tiling::TDebugSurface>(nullptr);
            s->SetSize(2 * WallWidth, 2 * WallHeight);
            for (int k = 0; k < CutsPerSurface; ++k) {
                auto* cube = s->Children()->AddNew<scene::TCube>();
                cube->SetEdge(0, Edge);
                cube->SetEdge(1, Edge);
                cube->SetEdge(2, Edge);
                cube->Position->SetPoint(CutCentre(i, k));
                cube->CutsTiles = 1;
            }
            Surfaces.emplace_back(s);
        }
    }
};

void RunOurs(benchmark::State& state) {
    static TWalls walls;
    double area = 0;
    for (auto _ : state) {
        for (auto& s : walls.Surfaces) {
            TOwned<geometry::TContours> visible(s->VisibleContour(&ClassOf<geometry::TSimpleContours>()));
            area += visible->ContoursTotalArea();
        }
        benchmark::DoNotOptimize(area);
    }
}

ClipperLib::Path Rect(double x0, double y0, double x1, double y1) {
    auto c = [](double v) { return static_cast<ClipperLib::cInt>(v * 1e6); };
    return {{c(x0), c(y0)}, {c(x1), c(y0)}, {c(x1), c(y1)}, {c(x0), c(y1)}};
}

void RunClipper(benchmark::State& state) {
    double area = 0;
    for (auto _ : state) {
        for (int i = 0; i < SurfaceCount; ++i) {
            ClipperLib::Paths subject{Rect(0, 0, WallWidth, WallHeight)};
            for (int k = 0; k < CutsPerSurface; ++k) {
                const TVec3d c = CutCentre(i, k);
                ClipperLib::Clipper clipper;
                clipper.AddPaths(subject, ClipperLib::ptSubject, true);
                clipper.AddPath(Rect(c.x - Edge / 2, c.y - Edge / 2, c.x + Edge / 2, c.y + Edge / 2),
                                ClipperLib::ptClip, true);
                ClipperLib::Paths result;
                clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero,
                                ClipperLib::pftNonZero);
                subject.swap(result);
            }
            for (const auto& p : subject)
                area += ClipperLib::Area(p);
        }
        benchmark::DoNotOptimize(area);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=6";
    args.insert(args.begin() + 1, {interleave, repetitions});
    int n = static_cast<int>(args.size());
    benchmark::RegisterBenchmark("visible_contour_20x15/ours", RunOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("visible_contour_20x15/clipper", RunClipper)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&n, args.data());
    benchsupport::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["visible_contour_20x15/ours"];
    const double clipper = reporter.times["visible_contour_20x15/clipper"];
    std::printf("\n%-24s %10s %12s %14s\n", "scenario", "ours ms", "Clipper ms", "ours/Clipper");
    std::printf("%-24s %10.3f %12.3f %14.2f\n", "visible_contour_20x15", ours, clipper,
                clipper > 0 ? ours / clipper : 0.0);
    benchmark::Shutdown();
    return 0;
}
