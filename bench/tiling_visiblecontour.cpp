// The visible outline of 20 wall surfaces of 3 x 2.5 m, each with 15 attached boxes that cut their
// footprints out of it (the objects answer command 81 through the surface), side by side with
// Clipper 1 making the same 300 differences (each wall outline minus its 15 footprint rectangles,
// one after the other). The same walls again with 5 insets each, cut out of the outline as the
// quantity calculation does, beside Clipper making the same 400 differences. The runs are
// interleaved; the summary prints the times and our ratio to Clipper.
#include "foundation/JournalHooks.h"
#include "scene/GeometryObjects.h"
#include "scene/ValueObjects.h"
#include "tiling/Registration.h"
#include "tiling/SurfaceInsets.h"
#include "tiling/TileSurface.h"

#include "bench/BenchSupport.h"
#include "bench/CellPeers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace foundation;

namespace {

constexpr int SurfaceCount = 20;
constexpr int CutsPerSurface = 15;
constexpr int InsetsPerSurface = 5;
constexpr double Edge = 0.2; // the boxes' edge (m)
constexpr double InsetWidth = 0.3, InsetHeight = 0.2;

// The debug surface's rectangle is (0, 0)-(width / 2, height / 2).
constexpr double WallWidth = 3.0, WallHeight = 2.5;

TVec3d CutCentre(int surface, int k) {
    const int col = k % 5, row = k / 5;
    return {0.3 + col * 0.55 + 0.01 * surface, 0.4 + row * 0.7, 0};
}

// The insets sit in a row between the lowest boxes and the next ones.
TVec3d InsetCentre(int surface, int k) {
    return {0.575 + k * 0.55 - 0.01 * surface, 0.75, 0};
}

// The rectangles a wall's outline loses, in the order they are cut.
std::vector<benchsupport::TCellRect> Holes(int surface, bool insets) {
    std::vector<benchsupport::TCellRect> holes;
    for (int k = 0; k < CutsPerSurface; ++k) {
        const TVec3d c = CutCentre(surface, k);
        holes.push_back({c.x - Edge / 2, c.y - Edge / 2, c.x + Edge / 2, c.y + Edge / 2});
    }
    for (int k = 0; insets && k < InsetsPerSurface; ++k) {
        const TVec3d c = InsetCentre(surface, k);
        holes.push_back(
            {c.x - InsetWidth / 2, c.y - InsetHeight / 2, c.x + InsetWidth / 2, c.y + InsetHeight / 2});
    }
    return holes;
}

struct TWalls {
    std::vector<TOwned<tiling::TDebugSurface>> Surfaces;
    explicit TWalls(bool insets) {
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
            for (int k = 0; insets && k < InsetsPerSurface; ++k) {
                tiling::TSurfaceInset* inset = s->Insets->AddNew();
                inset->SetSize(InsetWidth, InsetHeight);
                inset->Position->SetPoint(InsetCentre(i, k));
            }
            Surfaces.emplace_back(s);
        }
    }
};

void RunOurs(benchmark::State& state, bool insets) {
    static TWalls plain(false), withInsets(true);
    TWalls& walls = insets ? withInsets : plain;
    double area = 0;
    for (auto _ : state) {
        for (auto& s : walls.Surfaces) {
            TOwned<geometry::TContours> visible(s->VisibleContour(&ClassOf<geometry::TSimpleContours>()));
            if (insets) {
                s->Insets->CutAll(geometry::TBooleanOperation::SUB, visible.get(),
                                  &s->InverseChildFrameMatrix());
                s->RefineVisibleContour(visible.get());
            }
            area += visible->ContoursTotalArea();
        }
        benchmark::DoNotOptimize(area);
    }
    state.counters["area"] = area / static_cast<double>(state.iterations());
}

void RunClipper(benchmark::State& state, bool insets) {
    std::vector<std::vector<benchsupport::TCellRect>> holes;
    for (int i = 0; i < SurfaceCount; ++i)
        holes.push_back(Holes(i, insets));
    double area = 0;
    for (auto _ : state) {
        for (int i = 0; i < SurfaceCount; ++i)
            area += benchsupport::ClipperOutlineArea(
                benchsupport::ClipperOutline(WallWidth, WallHeight, holes[i]));
        benchmark::DoNotOptimize(area);
    }
    state.counters["area"] = area / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=6";
    args.insert(args.begin() + 1, {interleave, repetitions});
    int n = static_cast<int>(args.size());
    const char* scenarios[2] = {"visible_contour_20x15", "visible_contour_20x15_5insets"};
    for (int k = 0; k < 2; ++k) {
        const std::string name = scenarios[k];
        benchmark::RegisterBenchmark((name + "/ours").c_str(), RunOurs, k == 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/clipper").c_str(), RunClipper, k == 1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    benchsupport::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-30s %10s %12s %14s\n", "scenario", "ours ms", "Clipper ms", "ours/Clipper");
    for (const char* name : scenarios) {
        const double ours = reporter.times[std::string(name) + "/ours"];
        const double clipper = reporter.times[std::string(name) + "/clipper"];
        std::printf("%-30s %10.3f %12.3f %14.2f (goal <= 2)\n", name, ours, clipper,
                    clipper > 0 ? ours / clipper : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
