// The batches of the arched wall (3 m wide, 0.9 m sides under a half circle of radius 1.5 m, the
// arch one arc segment) laid with 100 x 100 mm tiles and 2 mm joints, about 700 cells: every tile
// clipped to the outline along the arch, lifted and added to a branch cache, beside GEOS and
// Clipper 1 clipping the same tile rectangles to the outline with the arch as a 64-point polyline,
// round by round on the same input. The summary prints our ratio to the faster of the two (goal
// at most 2).
#include "BenchSupport.h"
#include "GeosCellPeers.h"

#include "catalogue/TileLib.h"
#include "scene/Scene.h"
#include "tests/tiling/ArchedWall.h"
#include "tiling/Registration.h"
#include "tiling/TileAreas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace foundation;

namespace {

// Times three ways of clipping the same tiled wall and prints how ours compares with the faster
// peer. The struct holds the shared input: the surface our own code batches, plus the cell
// rectangles and the outline in the form each peer library takes. The benchmark bodies all reach
// it through Wall() and only read it inside their timed lambdas. main registers the bodies round
// by round, runs them, then adds up the times by the label each body passes to TimedRound.
struct TArchedWall {
    TOwned<catalogue::TProjectTileLib> Tiles;
    TOwned<archedwall::TArchedSurface> Surface;
    std::vector<benchsupport::TCellRect> Rects;
    ClipperLib::Paths ClipperOutline = ClipperLib::Paths(1); // the outline, one path
    GEOSContextHandle_t Geos = GEOS_init_r();
    GEOSGeometry* GeosOutline = nullptr;

    TArchedWall() {
        tiling::RegisterTilingClasses();
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = "arch_100mm";
        // Tile sizes are in millimetres, while the joint set below as Gap is in metres.
        info->Width = info->Height = 100;
        info->Images->Add()->SetFileName("tile.jpg");
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(info.get(), pattern);
        Surface.reset(TBaseObject::New<archedwall::TArchedSurface>(nullptr));
        Surface->SetSize(2 * archedwall::kWidth, 2 * (archedwall::kSide + archedwall::kRadius));
        TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = 0.002;
        p.Alignment = PackAlignment(0, 0);
        p.ShiftDown = 1;
        p.RowCount = 1;
        Surface->ExecuteCommand(cmAddRow, &p);
        // Read only after the row command has laid the tiles, so both peers clip the cells of this
        // very surface.
        for (const TBox3d& b : archedwall::CellRects(Surface.get()))
            Rects.push_back({b.min.x, b.min.y, b.max.x, b.max.y});
        const auto outline = archedwall::OutlinePolygon(64);
        // GEOS needs a closed ring, hence one point more than the outline has: with n points, i =
        // n wraps round to point 0.
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(Geos, static_cast<unsigned>(outline.size() + 1), 2);
        for (std::size_t i = 0; i <= outline.size(); ++i) {
            const auto [x, y] = outline[i % outline.size()];
            GEOSCoordSeq_setXY_r(Geos, seq, static_cast<unsigned>(i), x, y);
            // Clipper closes its paths itself, so the repeated point is left out. It works on
            // integers, so metres are scaled by 1e9: 0.9 m becomes 900,000,000.
            if (i < outline.size())
                ClipperOutline[0].push_back({static_cast<ClipperLib::cInt>(std::llround(x * 1e9)),
                                             static_cast<ClipperLib::cInt>(std::llround(y * 1e9))});
        }
        // The ring takes over the sequence and the polygon takes over the ring, so the destructor
        // frees the polygon alone.
        GeosOutline = GEOSGeom_createPolygon_r(Geos, GEOSGeom_createLinearRing_r(Geos, seq), nullptr, 0);
        std::printf("arched wall: %zu cells\n", Rects.size());
    }
    ~TArchedWall() {
        // The geometry must go before the context it was made with.
        GEOSGeom_destroy_r(Geos, GeosOutline);
        GEOS_finish_r(Geos);
        // The surface is freed before the tile library, whose pattern its row was laid from.
        Surface.reset();
        Tiles.reset();
    }
};

TArchedWall& Wall() {
    // Built on the first call, which the bodies make before TimedRound, so the setup stays out of
    // the timed lambda.
    static TArchedWall wall;
    return wall;
}

void BatchOurs(benchmark::State& state) {
    TArchedWall& wall = Wall();
    benchsupport::TimedRound(state, "arched/ours", static_cast<std::int64_t>(wall.Rects.size()), [&] {
        // A new cache on every pass, so no pass finds batches left by the one before; making and
        // freeing it is part of the measured work.
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(wall.Surface.get(), batch);
        benchmark::DoNotOptimize(cache->Count);
    });
}

void ClipGeos(benchmark::State& state) {
    TArchedWall& wall = Wall();
    benchsupport::TimedRound(state, "arched/geos", static_cast<std::int64_t>(wall.Rects.size()), [&] {
        benchmark::DoNotOptimize(benchsupport::GeosCellsArea(wall.Geos, wall.Rects, wall.GeosOutline));
    });
}

void ClipClipper(benchmark::State& state) {
    TArchedWall& wall = Wall();
    benchsupport::TimedRound(state, "arched/clipper", static_cast<std::int64_t>(wall.Rects.size()), [&] {
        benchmark::DoNotOptimize(benchsupport::ClipperCellsArea(wall.Rects, wall.ClipperOutline));
    });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    int n = static_cast<int>(args.size());
    using TBody = void (*)(benchmark::State&);
    const std::pair<const char*, TBody> peers[] = {
        {"arched/ours", BatchOurs}, {"arched/geos", ClipGeos}, {"arched/clipper", ClipClipper}};
    // Rounds are the outer loop, so the three sides alternate and a slow spell of the machine does
    // not fall on one side alone.
    for (int round = 1; round <= 3; ++round)
        for (const auto& [name, body] : peers)
            benchmark::RegisterBenchmark((std::string(name) + "/round" + std::to_string(round)).c_str(), body)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    const double ours = benchsupport::TotalOverRounds("arched/ours");
    const double geos = benchsupport::TotalOverRounds("arched/geos");
    const double clipper = benchsupport::TotalOverRounds("arched/clipper");
    const double fastest = std::min(geos, clipper);
    // If either peer has a total of 0, the minimum is 0 and no ratio is printed. Totals of 6 for
    // ours, 4 for GEOS and 3 for Clipper would print 2.00 against Clipper.
    if (fastest > 0)
        std::printf("arched wall batches: ours / fastest of GEOS and Clipper (%s) = %.2f (goal <= 2)\n",
                    geos <= clipper ? "GEOS" : "Clipper", ours / fastest);
    benchmark::Shutdown();
    return 0;
}
