// The quantity calculation over laid floors: one calculation run (command 80 to the project scene:
// the surface's visible outline, each band's visible part, each cell's tile intersected with it and
// added to its row, then the rows regrouped) beside Clipper 1 and GEOS (C API) intersecting the
// same tile rectangles with the same visible outline and summing the areas. The floors are those
// of the laying benchmark: 5.5 x 5.5 m of 100 x 100 mm tiles (about 2,900 cells) and 6 x 6 m of
// 20 x 20 mm mosaic (about 74,500 cells), 2 mm joints, laid by one fill command from the centre.
// The 100 mm floor again with 20 insets of 0.6 x 0.6 m laid into it (no tiles of their own): the
// calculation cuts them out of the floor's outline, the peers cut the same 20 squares out of it one
// after the other, then intersect the cells with what is left. The three run round by round on the
// same input; the summary prints our ratio to the faster peer for each floor.
#include "BenchSupport.h"
#include "bench/GeosCellPeers.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Registration.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BoundingBox.h"
#include "foundation/Matrices.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/Registration.h"
#include "tiling/SurfaceInsets.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;
using namespace tiling;

namespace {

struct TFloorSpec {
    const char* Name;
    double Size; // metres, square
    double Tile; // millimetres, square
    double Gap;  // metres
    bool Insets; // 20 insets of 0.6 x 0.6 m, 5 across and 4 up
    const char* Goal;
};
constexpr TFloorSpec Specs[] = {{"floor_100mm", 5.5, 100, 0.002, false, "goal <= 2"},
                                {"mosaic_20mm", 6.0, 20, 0.002, false, "goal <= 2"},
                                {"floor_insets", 5.5, 100, 0.002, true, "goal <= 1.5"}};
constexpr int FloorCount = static_cast<int>(std::size(Specs));
constexpr double InsetSide = 0.6;

using TRect = benchsupport::TCellRect;

// A floor in a scene of its own, laid by one fill command, with its insets; its cells' rectangles
// and its insets' squares in the surface's frame for the peers.
struct TFloor {
    TOwned<catalogue::TProjectTileLib> Tiles;
    TOwned<scene::TScene> Scene;
    TDebugSurface* Surface = nullptr;
    std::vector<TRect> Cells;
    std::vector<TRect> Holes;
    double Size = 0;
    TOwned<catalogue::TComputeList> List{TBaseObject::New<catalogue::TComputeList>(nullptr)};

    explicit TFloor(const TFloorSpec& spec) : Size(spec.Size) {
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = spec.Name;
        info->Code = spec.Name;
        info->Width = info->Height = spec.Tile;
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(info.get(), pattern);
        Scene.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 900));
        Surface = Scene->Root->Children()->AddNew<TDebugSurface>();
        Surface->SetSize(2 * spec.Size, 2 * spec.Size);
        TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = spec.Gap;
        p.Alignment = PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        Surface->ExecuteCommand(cmAddRow, &p);
        for (int k = 0; spec.Insets && k < 20; ++k) {
            const double x = 0.7 + (k % 5) * 1.03, y = 0.83 + (k / 5) * 1.27;
            TSurfaceInset* inset = Surface->Insets->AddNew();
            inset->SetSize(InsetSide, InsetSide);
            inset->Position->SetPoint({x, y, 0});
            Holes.push_back({x - InsetSide / 2, y - InsetSide / 2, x + InsetSide / 2, y + InsetSide / 2});
        }
        const TMat4d toSurface = Surface->InverseAbsoluteMatrix();
        for (int a = 0; a < Surface->Areas->Count; ++a) {
            TTileAreas* bands = Surface->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r) {
                    TTileRow* row = bands->Band(b)->Rows->Row(r);
                    for (int k = 0; k < row->CellCount(); ++k) {
                        TRowCell* cell = row->Cell(k);
                        const TBox3d box =
                            BoxUnderMatrix(cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), toSurface));
                        Cells.push_back({box.min.x, box.min.y, box.max.x, box.max.y});
                    }
                }
        }
    }
    ~TFloor() {
        scene::SetProjectScene(nullptr);
        Scene.reset();
        Tiles.reset();
    }
};

std::vector<std::unique_ptr<TFloor>>& Floors() {
    static std::vector<std::unique_ptr<TFloor>> floors = [] {
        catalogue::RegisterCatalogueClasses();
        RegisterTilingClasses();
        std::vector<std::unique_ptr<TFloor>> f;
        for (const TFloorSpec& spec : Specs)
            f.push_back(std::make_unique<TFloor>(spec));
        return f;
    }();
    return floors;
}

void Ours(benchmark::State& state, int i) {
    TFloor* floor = Floors()[i].get();
    benchsupport::TimedRound(state, std::string(Specs[i].Name) + "/ours",
                             static_cast<std::int64_t>(floor->Cells.size()), [&] {
                                 scene::SetProjectScene(floor->Scene.get());
                                 catalogue::Compute(floor->List.get(), false);
                                 scene::SetProjectScene(nullptr);
                                 benchmark::DoNotOptimize(floor->List->Count);
                             });
    if (floor->List->Count) {
        floor->List->Item(0)->EnsureTexts();
        state.counters["count"] = floor->List->Item(0)->TileCount;
        state.counters["area"] = floor->List->Item(0)->PieceAreaSum;
    }
}

void Clipper(benchmark::State& state, int i) {
    TFloor* floor = Floors()[i].get();
    double area = 0;
    benchsupport::TimedRound(state, std::string(Specs[i].Name) + "/clipper",
                             static_cast<std::int64_t>(floor->Cells.size()), [&] {
                                 const ClipperLib::Paths outline =
                                     benchsupport::ClipperOutline(floor->Size, floor->Size, floor->Holes);
                                 area = benchsupport::ClipperCellsArea(floor->Cells, outline);
                                 benchmark::DoNotOptimize(area);
                             });
    state.counters["area"] = area;
}

void Geos(benchmark::State& state, int i) {
    TFloor* floor = Floors()[i].get();
    GEOSContextHandle_t h = GEOS_init_r();
    double area = 0;
    benchsupport::TimedRound(
        state, std::string(Specs[i].Name) + "/geos", static_cast<std::int64_t>(floor->Cells.size()), [&] {
            GEOSGeometry* outline = benchsupport::GeosOutline(h, floor->Size, floor->Size, floor->Holes);
            area = benchsupport::GeosCellsArea(h, floor->Cells, outline);
            benchmark::DoNotOptimize(area);
            GEOSGeom_destroy_r(h, outline);
        });
    GEOS_finish_r(h);
    state.counters["area"] = area;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    int n = static_cast<int>(args.size());
    for (int round = 1; round <= 3; ++round)
        for (int i = 0; i < FloorCount; ++i) {
            const std::string base = std::string(Specs[i].Name) + "/";
            const std::string suffix = "/round" + std::to_string(round);
            benchmark::RegisterBenchmark((base + "ours" + suffix).c_str(), Ours, i)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "clipper" + suffix).c_str(), Clipper, i)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((base + "geos" + suffix).c_str(), Geos, i)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-12s %7s %9s %11s %9s %13s\n", "floor", "cells", "ours ms", "Clipper ms", "GEOS ms",
                "ours/fastest");
    for (int i = 0; i < FloorCount; ++i) {
        const std::string base = Specs[i].Name;
        const double ours = benchsupport::TotalOverRounds(base + "/ours") * 1000 / 3;
        const double clipper = benchsupport::TotalOverRounds(base + "/clipper") * 1000 / 3;
        const double geos = benchsupport::TotalOverRounds(base + "/geos") * 1000 / 3;
        const double fastest = std::min(clipper, geos);
        std::printf("%-12s %7zu %9.3f %11.3f %9.3f %13.2f (%s)\n", Specs[i].Name, Floors()[i]->Cells.size(),
                    ours, clipper, geos, fastest > 0 ? ours / fastest : 0.0, Specs[i].Goal);
    }
    Floors().clear();
    benchmark::Shutdown();
    return 0;
}
