// The calculation side of the quantity calculation: every tile rectangle of a laid floor is
// intersected with the floor's outline (our booleans, one session per floor), its row found and
// its piece added, then the rows are regrouped (AddVisiblePiece + Finish). Beside it, on the same
// rectangles and the same outline, Clipper 1 and GEOS (C API) intersect and sum the areas. Two
// floors: 5.5 x 5.5 m of 100 x 100 mm tiles (about 2,900 cells) and 6 x 6 m of 20 x 20 mm mosaic
// (about 74,500 cells), both with 2 mm joints and laid from the centre, so that every border
// tile is cut. The runs are interleaved; the summary prints our ratio to the faster peer.
#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Registration.h"
#include "geometry/Contours.h"

#include "bench/BenchSupport.h"
#include "bench/GeosCellPeers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace foundation;

namespace {

using TRect = benchsupport::TCellRect;

struct TFloor {
    const char* Name;
    double Side;     // m
    double TileSide; // mm
    std::vector<TRect> Cells;
    TOwned<geometry::TContours> Outline;
    TOwned<catalogue::TTileInfo> Tile;

    TFloor(const char* name, double side, double tileSide, double joint)
        : Name(name), Side(side), TileSide(tileSide) {
        const double pitch = (tileSide + joint) / 1000.0, t = tileSide / 1000.0;
        // Laid from the centre: a tile centred on the floor's middle, rows out to the walls.
        const int half = static_cast<int>(std::ceil((side / 2 + t / 2) / pitch));
        for (int i = -half; i <= half; ++i)
            for (int j = -half; j <= half; ++j) {
                TRect r{side / 2 + i * pitch - t / 2, side / 2 + j * pitch - t / 2, 0, 0};
                r.x1 = r.x0 + t;
                r.y1 = r.y0 + t;
                if (r.x1 <= 0 || r.y1 <= 0 || r.x0 >= side || r.y0 >= side) continue;
                Cells.push_back(r);
            }
        Outline.reset(geometry::TContours::CreateRectangleFromBox(
            nullptr, TBox3d{TVec3d{0, 0, 0}, TVec3d{side, side, 0}}));
        Tile.reset(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        Tile->Code = "B" + std::to_string(static_cast<int>(tileSide));
        Tile->TileName = "Bench tile";
        Tile->Width = Tile->Height = tileSide;
    }
};

std::vector<TFloor>& Floors() {
    static std::vector<TFloor> floors = [] {
        catalogue::RegisterCatalogueClasses();
        std::vector<TFloor> f;
        f.emplace_back("floor_5.5m_100mm", 5.5, 100, 2);
        f.emplace_back("floor_6m_mosaic20mm", 6.0, 20, 2);
        return f;
    }();
    return floors;
}

std::map<std::string, double>& Areas() {
    static std::map<std::string, double> areas;
    return areas;
}

void RunOurs(benchmark::State& state, TFloor* floor) {
    TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
    TOwned<geometry::TContours> rect(
        geometry::TContours::CreateRectangleFromBox(nullptr, TBox3d{TVec3d{0, 0, 0}, TVec3d{1, 1, 0}}));
    double area = 0;
    for (auto _ : state) {
        list->Clear();
        geometry::TBooleanSession session(*floor->Outline, true);
        area = 0;
        for (const TRect& r : floor->Cells) {
            // The unit square placed by the cell's transform as the tile's rectangle.
            TMat4d m = IdentityMat4d;
            m[0][0] = r.x1 - r.x0;
            m[1][1] = r.y1 - r.y0;
            m[3][0] = r.x0;
            m[3][1] = r.y0;
            TOwned<geometry::TContours> piece(
                session.Apply(*rect, geometry::TBooleanOperation::AND, 0, nullptr, &m));
            if (piece->Count == 0) continue;
            catalogue::TComputeInfo* row = catalogue::ComputeInfoForTile(list.get(), floor->Tile.get());
            catalogue::AddVisiblePiece(row, piece.get());
            area += piece->ContoursTotalArea();
        }
        list->Finish(false);
        list->Item(0)->EnsureTexts();
        benchmark::DoNotOptimize(area);
    }
    Areas()[std::string(floor->Name) + "/ours"] = area;
    state.counters["cells"] = static_cast<double>(floor->Cells.size());
    state.counters["count"] = list->Count ? list->Item(0)->TileCount : 0;
}

void RunClipper(benchmark::State& state, TFloor* floor) {
    double area = 0;
    for (auto _ : state) {
        area = benchsupport::ClipperCellsArea(floor->Cells, floor->Side);
        benchmark::DoNotOptimize(area);
    }
    Areas()[std::string(floor->Name) + "/clipper"] = area;
}

void RunGeos(benchmark::State& state, TFloor* floor) {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* outline = benchsupport::GeosRect(h, 0, 0, floor->Side, floor->Side);
    double area = 0;
    for (auto _ : state) {
        area = benchsupport::GeosCellsArea(h, floor->Cells, outline);
        benchmark::DoNotOptimize(area);
    }
    GEOSGeom_destroy_r(h, outline);
    GEOS_finish_r(h);
    Areas()[std::string(floor->Name) + "/geos"] = area;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, {interleave, repetitions});
    int n = static_cast<int>(args.size());
    for (TFloor& floor : Floors()) {
        const std::string name = floor.Name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), RunOurs, &floor)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/clipper").c_str(), RunClipper, &floor)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/geos").c_str(), RunGeos, &floor)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    benchsupport::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %7s %9s %11s %9s %13s %12s\n", "floor", "cells", "ours ms", "Clipper ms", "GEOS ms",
                "ours/fastest", "area check");
    for (TFloor& floor : Floors()) {
        const std::string name = floor.Name;
        const double ours = reporter.times[name + "/ours"];
        const double clipper = reporter.times[name + "/clipper"];
        const double geos = reporter.times[name + "/geos"];
        const double fastest = std::min(clipper > 0 ? clipper : geos, geos > 0 ? geos : clipper);
        const double a = Areas()[name + "/ours"], b = Areas()[name + "/clipper"], c = Areas()[name + "/geos"];
        const bool same = std::abs(a - b) < 1e-6 && std::abs(a - c) < 1e-6;
        std::printf("%-22s %7zu %9.3f %11.3f %9.3f %13.2f %12s\n", floor.Name, floor.Cells.size(), ours,
                    clipper, geos, fastest > 0 ? ours / fastest : 0.0, same ? "same" : "DIFFERS");
    }
    benchmark::Shutdown();
    return 0;
}
