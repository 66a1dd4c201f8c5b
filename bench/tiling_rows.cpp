// Laying and batching whole floors of tiles.
//
// 1. One add-row command with the fill flag on a 5.5 x 5.5 m floor of 100 x 100 mm tiles (about
//    2,900 cells) and on a 6 x 6 m floor of 20 x 20 mm mosaic (about 74,500 cells), 2 mm joints:
//    the time per cell of each and their ratio (a cell's cost must not grow with the number of rows:
//    goal at most 1.5).
// 2. The batches of both floors (every tile clipped to its band's outline, lifted and added to a
//    branch cache) beside Clipper 1 clipping the same tile rectangles to the same outline, round by
//    round on the same input; the summary prints our ratio to Clipper (goal at most 2).
// 3. The same fill command on the 5.5 x 5.5 m floor with an x16 pattern of 100, 100 x 200 and
//    200 mm tiles, round by round beside the 100 mm single tiles: the time per sub-tile over the
//    time per single cell (goal at most 1.5); and the batches of the pattern floor beside Clipper 1
//    clipping the same sub-tile rectangles (goal at most 1.5).
// 4. A 3 x 2.6 m wall laid with a_pv (two sheets of 42 hexagons per cell) at a 2 mm joint: its
//    batches (every sheet's rings clipped to the band's outline) and one calculation run, beside
//    Clipper 1 and GEOS intersecting the same rings with the same outline, round by round; the
//    summary prints our ratio to the faster peer (goal at most 2).
#include "BenchSupport.h"
#include "bench/GeosCellPeers.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Matrices.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/ContourPatterns.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"
#include "tiling/Registration.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace foundation;
using namespace tiling;

namespace {

// The units are mixed on purpose of use: Tile goes unchanged into the tile's Width and Height,
// which take millimetres, while Size and Gap go to the surface and the row command in metres.
struct TFloorSpec {
    const char* Name;
    double Size; // metres, square
    double Tile; // millimetres, square
    double Gap;  // metres
};
// With the joint a tile takes 0.102 m, so 5.5 / 0.102 = 53.9 gives 54 tiles a side counting the
// cut one, and 54 x 54 = 2,916 cells.
constexpr TFloorSpec Floor100{"floor_100mm", 5.5, 100, 0.002};
// A step of 0.022 m gives 6 / 0.022 = 272.7, so 273 tiles a side and 273 x 273 = 74,529 cells,
// about 25 times the other floor.
constexpr TFloorSpec Mosaic20{"mosaic_20mm", 6.0, 20, 0.002};

// A floor: the tile set, the surface and its laid tiles.
struct TFloor {
    TOwned<catalogue::TProjectTileLib> Tiles;
    TOwned<TDebugSurface> Surface;
    int Cells = 0;

    // Builds everything the row command needs in dependency order: registered classes, a library,
    // a tile in it, then a surface. LayFloor times this whole constructor, so the set-up and the
    // counting walk below are part of the measured time along with the laying.
    explicit TFloor(const TFloorSpec& spec) {
        RegisterTilingClasses();
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = spec.Name;
        info->Width = info->Height = spec.Tile;
        info->Images->Add()->SetFileName("tile.jpg");
        // AddTile takes this pointer as an argument and the row command then uses it as its
        // source, so the tile has to be added before the parameters are filled in.
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(info.get(), pattern);
        Surface.reset(TBaseObject::New<TDebugSurface>(nullptr));
        // The debug surface's rectangle reaches from the origin to half the given width and
        // height, so the size is doubled: 11 x 11 here gives a floor of 5.5 x 5.5 m.
        Surface->SetSize(2 * spec.Size, 2 * spec.Size);
        TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = spec.Gap;
        p.Alignment = PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        Surface->ExecuteCommand(cmAddRow, &p);
        // Counts the cells by walking areas, bands and rows. A band may have no row list, which
        // the loop condition tests before reading its count.
        for (int a = 0; a < Surface->Areas->Count; ++a) {
            TTileAreas* bands = Surface->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r)
                    Cells += bands->Band(b)->Rows->Row(r)->CellCount();
        }
    }
    // The surface goes before the library whose pattern its rows were laid from. Reverse
    // declaration order would do the same; spelling it out keeps the order if the members are
    // moved.
    ~TFloor() {
        Surface.reset();
        Tiles.reset();
    }
};

// The floor laid with an x16 of 100, 100 x 200 and 200 mm tiles: its pattern cells and sub-tiles.
struct TPatternFloor {
    TOwned<catalogue::TProjectTileLib> Tiles;
    TOwned<TX16Pattern> Source;
    TOwned<TDebugSurface> Surface;
    // Cells is recomputed by each ForEachSubTile walk, while SubTiles is counted once, in the
    // constructor.
    int Cells = 0, SubTiles = 0;

    // Follows the same steps as TFloor with the same size, gap and alignment, so the two laying
    // times differ by the source: a pattern with three filled slots here, a single tile there.
    TPatternFloor() {
        RegisterTilingClasses();
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        Source.reset(TDynamicCell::CreateForLibrary<TX16Pattern>(nullptr));
        // Width and height in millimetres, indexed by slot; the order decides which slot of the
        // pattern receives which tile.
        const double sizes[3][2] = {{100, 100}, {100, 200}, {200, 200}};
        for (int slot = 0; slot < 3; ++slot) {
            TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
            info->TileName = "x16_" + std::to_string(slot);
            info->Width = sizes[slot][0];
            info->Height = sizes[slot][1];
            info->Images->Add()->SetFileName("tile" + std::to_string(slot) + ".jpg");
            catalogue::TTilePattern* pattern = nullptr;
            Tiles->AddTile(info.get(), pattern);
            Source->SetSlotTile(slot, pattern);
        }
        Surface.reset(TBaseObject::New<TDebugSurface>(nullptr));
        Surface->SetSize(2 * Floor100.Size, 2 * Floor100.Size);
        TInsertRowParams p;
        p.SetSource(Source.get());
        p.Gap = Floor100.Gap;
        p.Alignment = PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        Surface->ExecuteCommand(cmAddRow, &p);
        // The walk calls the lambda once per sub-tile and sets Cells as a side effect, so one pass
        // yields both counts.
        ForEachSubTile([this](TRowCell*) { ++SubTiles; });
    }
    // The laid surface is freed first, then the pattern it was laid from, then the library whose
    // tiles fill the pattern's slots.
    ~TPatternFloor() {
        Surface.reset();
        Source.reset();
        Tiles.reset();
    }
    template <class F>
    void ForEachSubTile(F&& f) {
        // Restarting at zero keeps the count right when the walk is repeated, as TLaidPatternFloor
        // does after the constructor has already run it once.
        Cells = 0;
        for (int a = 0; a < Surface->Areas->Count; ++a) {
            TTileAreas* bands = Surface->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r) {
                    TTileRow* row = bands->Band(b)->Rows->Row(r);
                    // A cell that is not a TDynamicCell has no sub-cells to visit, so it is passed
                    // over and does not count in Cells.
                    for (int k = 0; k < row->CellCount(); ++k)
                        if (auto* cell = dynamic_cast<TDynamicCell*>(row->Cell(k))) {
                            ++Cells;
                            for (int i = 0; i < cell->SubCells->Count; ++i)
                                f(cell->SubCells->Cell(i));
                        }
                }
        }
    }
};

// Indexed by slot: 0 for the 100 mm floor, 1 for the mosaic. They carry the results from the
// benchmark functions to the summary in main, and stay zero if the benchmark was not run.
double layFloorSeconds[2] = {0, 0};
int layFloorCells[2] = {0, 0};

// Keeps its own clock beside the library's, because main needs the mean seconds after the
// benchmarks have finished in order to divide them by the cell count.
void LayFloor(benchmark::State& state, const TFloorSpec& spec, int slot) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto floor = std::make_unique<TFloor>(spec);
        // The clock is read before the cell count is stored and the floor is freed, so neither
        // enters the mean.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        layFloorCells[slot] = floor->Cells;
        ++runs;
        // Freeing tens of thousands of cells would otherwise be charged to the library's own
        // figure as well. The explicit reset is needed: the pointer's scope ends after
        // ResumeTiming.
        state.PauseTiming();
        floor.reset();
        state.ResumeTiming();
    }
    if (runs) layFloorSeconds[slot] = total / runs;
    state.counters["cells"] = layFloorCells[slot];
}

void LayFloor100(benchmark::State& state) {
    LayFloor(state, Floor100, 0);
}
void LayMosaic20(benchmark::State& state) {
    LayFloor(state, Mosaic20, 1);
}

// --- batches beside Clipper

struct TLaidFloors {
    // Rects[i] and Outline[i] belong to Floors[i]; the index ties both contestants to the same
    // input.
    std::unique_ptr<TFloor> Floors[2];
    // The tile rectangles in the surface's frame and the outline they are clipped to.
    std::vector<ClipperLib::Path> Rects[2];
    ClipperLib::Path Outline[2];
    TLaidFloors() {
        const TFloorSpec specs[2] = {Floor100, Mosaic20};
        // Clipper 1 works on integers, so metres become micrometres: 5.5 m is 5,500,000. The cast
        // drops the fraction, which moves a corner by less than one micrometre.
        auto c = [](double v) { return static_cast<ClipperLib::cInt>(v * 1e6); };
        for (int i = 0; i < 2; ++i) {
            Floors[i] = std::make_unique<TFloor>(specs[i]);
            TDebugSurface* s = Floors[i]->Surface.get();
            const double size = specs[i].Size;
            // The same square that SetSize(2 * size, 2 * size) gives the surface, listed
            // anticlockwise from the origin.
            Outline[i] = {{0, 0}, {c(size), 0}, {c(size), c(size)}, {0, c(size)}};
            // Taken once per floor, since it stays the same for all of its cells; after a cell's
            // absolute matrix it leads back into the surface's frame, where the outline lies.
            const TMat4d toSurface = s->InverseAbsoluteMatrix();
            for (int a = 0; a < s->Areas->Count; ++a) {
                TTileAreas* bands = s->Areas->Area(a)->TileAreas;
                for (int b = 0; b < bands->Count; ++b)
                    for (int r = 0; r < bands->Band(b)->Rows->Count; ++r) {
                        TTileRow* row = bands->Band(b)->Rows->Row(r);
                        for (int k = 0; k < row->CellCount(); ++k) {
                            TRowCell* cell = row->Cell(k);
                            // The result is a box along the surface's axes. It equals the tile's
                            // own rectangle as long as the tile is not turned within the surface,
                            // which holds for a plain grid.
                            const TBox3d box =
                                BoxUnderMatrix(cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), toSurface));
                            Rects[i].push_back({{c(box.min.x), c(box.min.y)},
                                                {c(box.max.x), c(box.min.y)},
                                                {c(box.max.x), c(box.max.y)},
                                                {c(box.min.x), c(box.max.y)}});
                        }
                    }
            }
        }
    }
};

// The floors are laid on the first call and then shared by BatchOurs and BatchClipper. Both call
// this before TimedRound, so the laying stays out of their timed bodies.
TLaidFloors& Laid() {
    static TLaidFloors floors;
    return floors;
}

void BatchOurs(benchmark::State& state) {
    TLaidFloors& laid = Laid();
    // Counts the tiles of both floors together, and BatchClipper uses the same sum, so the times
    // per item can be compared.
    std::int64_t items = static_cast<std::int64_t>(laid.Rects[0].size() + laid.Rects[1].size());
    benchsupport::TimedRound(state, "batches/ours", items, [&] {
        for (auto& floor : laid.Floors) {
            // A new cache for each pass and floor, so the batches are added to an empty branch and
            // the cost of making and freeing the cache is included.
            TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
            scene::TBatchContext batch;
            batch.Cache = cache.get();
            scene::CollectBatches(floor->Surface.get(), batch);
            // Reading the count through DoNotOptimize keeps the collected result in use.
            benchmark::DoNotOptimize(cache->Count);
        }
    });
}

// Clipper clipping every rectangle to the outline: the area of the pieces.
double ClipperClip(const std::vector<ClipperLib::Path>& rects, const ClipperLib::Path& outline) {
    double area = 0;
    for (const ClipperLib::Path& rect : rects) {
        // A new Clipper per rectangle keeps the clips separate. Adding all rectangles to one
        // object would merge them into a single operation and no longer match the tile-by-tile
        // work.
        ClipperLib::Clipper clipper;
        clipper.AddPath(rect, ClipperLib::ptSubject, true);
        clipper.AddPath(outline, ClipperLib::ptClip, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        // Area is signed and in squared integer units: a whole 100 mm tile is about 100,000 x
        // 100,000 = 1e10. A rectangle wholly outside the outline yields no paths and adds nothing.
        for (const auto& p : result)
            area += ClipperLib::Area(p);
    }
    return area;
}

void BatchClipper(benchmark::State& state) {
    TLaidFloors& laid = Laid();
    std::int64_t items = static_cast<std::int64_t>(laid.Rects[0].size() + laid.Rects[1].size());
    benchsupport::TimedRound(state, "batches/clipper", items, [&] {
        for (int i = 0; i < 2; ++i)
            benchmark::DoNotOptimize(ClipperClip(laid.Rects[i], laid.Outline[i]));
    });
}

// --- the x16 floor beside the 100 mm single tiles

int patternSubTiles = 0, singleCells = 0;

// Times the making of a floor (not its freeing) and keeps the mean under the name and round.
template <class Make>
void TimedLay(benchmark::State& state, const std::string& name, Make&& make) {
    // Seconds summed over the iterations of one round; the mean is stored at the end, so rounds
    // with different iteration counts weigh the same in the summary.
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto floor = make();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        // Done while the timer is paused, and before it resumes, so that destroying the floor is
        // not measured.
        floor.reset();
        state.ResumeTiming();
    }
    // The key is the name, a slash and the round, for example "lay_x16/pattern/2" when range(0) is
    // 2. Main sums over the rounds by the bare name, so the name given here must match the one
    // used there.
    if (runs)
        benchsupport::Seconds()[name + "/" + std::to_string(state.range(0))] =
            total / static_cast<double>(runs);
}

void LayPatternFloor(benchmark::State& state) {
    TimedLay(state, "lay_x16/pattern", [] {
        auto floor = std::make_unique<TPatternFloor>();
        // Saved while the floor still exists, because TimedLay frees it right after the clock is
        // read. Main divides the pattern's time by this number.
        patternSubTiles = floor->SubTiles;
        return floor;
    });
}

void LaySingleFloor(benchmark::State& state) {
    TimedLay(state, "lay_x16/single", [] {
        auto floor = std::make_unique<TFloor>(Floor100);
        singleCells = floor->Cells;
        return floor;
    });
}

// The pattern floor with its peers' input. Floor has a default initialiser and so is laid before
// the constructor body runs, which lets the body walk its sub-tiles straight away.
struct TLaidPatternFloor {
    std::unique_ptr<TPatternFloor> Floor = std::make_unique<TPatternFloor>();
    std::vector<ClipperLib::Path> Rects;
    ClipperLib::Path Outline;
    TLaidPatternFloor() {
        // The same micrometre scale as in TLaidFloors, so ClipperClip can serve both.
        auto c = [](double v) { return static_cast<ClipperLib::cInt>(v * 1e6); };
        const double size = Floor100.Size;
        Outline = {{0, 0}, {c(size), 0}, {c(size), c(size)}, {0, c(size)}};
        const TMat4d toSurface = Floor->Surface->InverseAbsoluteMatrix();
        // Adds one rectangle per sub-tile, not per pattern cell, because Clipper is to clip the
        // same pieces that our batches clip.
        Floor->ForEachSubTile([&](TRowCell* sub) {
            const TBox3d box = BoxUnderMatrix(sub->Box, Mat4dMultiply(sub->AbsoluteMatrix(), toSurface));
            Rects.push_back({{c(box.min.x), c(box.min.y)},
                             {c(box.max.x), c(box.min.y)},
                             {c(box.max.x), c(box.max.y)},
                             {c(box.min.x), c(box.max.y)}});
        });
    }
};

// Laid on the first call and shared by the two x16 batch benchmarks, outside their timed bodies.
TLaidPatternFloor& LaidPattern() {
    static TLaidPatternFloor floor;
    return floor;
}

void BatchPatternOurs(benchmark::State& state) {
    TLaidPatternFloor& laid = LaidPattern();
    benchsupport::TimedRound(state, "batches_x16/ours", static_cast<std::int64_t>(laid.Rects.size()), [&] {
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(laid.Floor->Surface.get(), batch);
        benchmark::DoNotOptimize(cache->Count);
    });
}

void BatchPatternClipper(benchmark::State& state) {
    TLaidPatternFloor& laid = LaidPattern();
    benchsupport::TimedRound(state, "batches_x16/clipper", static_cast<std::int64_t>(laid.Rects.size()),
                             [&] { benchmark::DoNotOptimize(ClipperClip(laid.Rects, laid.Outline)); });
}

// --- a wall of a_pv sheets beside Clipper and GEOS

constexpr double PvWallWidth = 3.0, PvWallHeight = 2.6;

// The wall in a scene of its own, laid by one fill command with a_pv of a 300 x 300 mm tile; the
// rings of every laid sheet in the surface's frame for the peers.
struct TPvWall {
    TOwned<catalogue::TProjectTileLib> Tiles;
    // Owns the surface through its root's children, which is why Surface below is a plain pointer
    // and must not be used or freed after the scene is reset.
    TOwned<scene::TScene> Scene;
    TOwned<TPelvaroPattern> Source;
    TDebugSurface* Surface = nullptr;
    TOwned<catalogue::TComputeList> List{TBaseObject::New<catalogue::TComputeList>(nullptr)};
    // One entry per contour, not per sheet or cell, so its size is the item count for all three
    // contestants.
    std::vector<std::vector<TVec3d>> Rings;
    int Cells = 0;

    // Lays the wall and then copies its rings out as plain points, so the peers' timed loops read
    // vectors and never touch the scene.
    TPvWall() {
        RegisterTilingClasses();
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = "a_pv sheet";
        info->Code = "PV";
        info->Width = info->Height = 300;
        info->Images->Add()->SetFileName("pv.jpg");
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(info.get(), pattern);
        Source.reset(TDynamicCell::CreateForLibrary<TPelvaroPattern>(nullptr));
        Source->SetSlotTile(0, pattern);
        Scene.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 900));
        Surface = Scene->Root->Children()->AddNew<TDebugSurface>();
        // Doubled for the same reason as the floors: 6 x 5.2 gives a wall of 3 x 2.6 m.
        Surface->SetSize(2 * PvWallWidth, 2 * PvWallHeight);
        TInsertRowParams p;
        p.SetSource(Source.get());
        p.Gap = 0.002;
        p.Alignment = PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        Surface->ExecuteCommand(cmAddRow, &p);
        const TMat4d toSurface = Surface->InverseAbsoluteMatrix();
        for (int a = 0; a < Surface->Areas->Count; ++a) {
            TTileAreas* bands = Surface->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                for (TDynamicCell* cell : bands->Band(b)->PatternCells()) {
                    ++Cells;
                    for (int i = 0; i < cell->SubCells->Count; ++i) {
                        TPatternRowCell* sheet = cell->Sub(i);
                        // Sub returns null for some entries or a sheet may carry no contour;
                        // neither has a ring to give the peers.
                        if (!sheet || !sheet->CutContour) continue;
                        // Shared by all rings of the sheet, whose points are stored in the sheet's
                        // own frame.
                        const TMat4d m = Mat4dMultiply(sheet->AbsoluteMatrix(), toSurface);
                        for (int r = 0; r < sheet->CutContour->Count; ++r) {
                            geometry::TContour* ring = sheet->CutContour->GetContour(r);
                            std::vector<TVec3d> points;
                            for (int k = 0; k < ring->Count; ++k)
                                points.push_back(Vec3dTransformPoint(ring->GetPoint(k)->GetPosition(), m));
                            Rings.push_back(std::move(points));
                        }
                    }
                }
        }
    }
    // The global project scene is cleared first so that it cannot point at a destroyed scene. The
    // scene then takes the surface with it, before the pattern and the library the wall was laid
    // from.
    ~TPvWall() {
        scene::SetProjectScene(nullptr);
        Scene.reset();
        Source.reset();
        Tiles.reset();
    }
};

// Built on first use and kept until the program ends; main also reads its counts for the summary.
TPvWall& PvWall() {
    static TPvWall wall;
    return wall;
}

// Each pass does two jobs, collecting the batches and running the calculation, and their sum is
// set against one intersection pass of a peer.
void PvWallOurs(benchmark::State& state) {
    TPvWall& wall = PvWall();
    benchsupport::TimedRound(state, "pv_wall/ours", static_cast<std::int64_t>(wall.Rings.size()), [&] {
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(wall.Surface, batch);
        benchmark::DoNotOptimize(cache->Count);
        // The project scene is set just around the calculation and cleared again, so the other
        // benchmarks do not run with this wall as the project.
        scene::SetProjectScene(wall.Scene.get());
        catalogue::Compute(wall.List.get(), false);
        scene::SetProjectScene(nullptr);
        benchmark::DoNotOptimize(wall.List->Count);
    });
    state.counters["cells"] = wall.Cells;
    state.counters["rings"] = static_cast<double>(wall.Rings.size());
}

void PvWallClipper(benchmark::State& state) {
    TPvWall& wall = PvWall();
    // Nanometres with rounding, finer than the floors' scale. A width of 3 m becomes
    // 3,000,000,000, beyond a signed 32-bit integer, so cInt has to be 64 bits wide. The scale
    // must agree with that of ClipperOutline, as both paths meet in one clip.
    auto c = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1e9)); };
    double area = 0;
    benchsupport::TimedRound(state, "pv_wall/clipper", static_cast<std::int64_t>(wall.Rings.size()), [&] {
        const ClipperLib::Paths outline = benchsupport::ClipperOutline(PvWallWidth, PvWallHeight);
        // Set back on each pass, so the counter reports the area of one pass however many are run.
        // The outline above is also rebuilt on each pass, as in the GEOS variant.
        area = 0;
        for (const std::vector<TVec3d>& ring : wall.Rings) {
            ClipperLib::Path path;
            // The points are already in the surface's frame, so z is dropped and the ring is
            // clipped in the plane.
            for (const TVec3d& p : ring)
                path.push_back({c(p.x), c(p.y)});
            ClipperLib::Clipper clipper;
            clipper.AddPath(path, ClipperLib::ptSubject, true);
            clipper.AddPaths(outline, ClipperLib::ptClip, true);
            ClipperLib::Paths result;
            clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero,
                            ClipperLib::pftNonZero);
            area += benchsupport::ClipperOutlineArea(result);
        }
        benchmark::DoNotOptimize(area);
    });
    state.counters["area"] = area;
}

void PvWallGeos(benchmark::State& state) {
    TPvWall& wall = PvWall();
    // The context is created and closed outside the timed body; every GEOS call in between takes
    // this handle.
    GEOSContextHandle_t h = GEOS_init_r();
    double area = 0;
    benchsupport::TimedRound(state, "pv_wall/geos", static_cast<std::int64_t>(wall.Rings.size()), [&] {
        GEOSGeometry* outline = benchsupport::GeosRect(h, 0, 0, PvWallWidth, PvWallHeight);
        area = 0;
        for (const std::vector<TVec3d>& ring : wall.Rings) {
            // The 2 asks for x and y alone; the coordinates stay in metres as doubles, with no
            // integer scale.
            GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(ring.size()), 2);
            for (unsigned k = 0; k < ring.size(); ++k) {
                GEOSCoordSeq_setX_r(h, s, k, ring[k].x);
                GEOSCoordSeq_setY_r(h, s, k, ring[k].y);
            }
            // The ring takes ownership of the sequence and the polygon that of the ring, so
            // destroying piece frees all three; freeing s separately would free it twice.
            GEOSGeometry* piece = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0);
            GEOSGeometry* inside = GEOSIntersection_r(h, piece, outline);
            double a = 0;
            // A failed intersection gives null and a failed area call gives zero; in both cases
            // the ring adds nothing to the sum.
            if (inside && GEOSArea_r(h, inside, &a)) area += a;
            GEOSGeom_destroy_r(h, inside);
            GEOSGeom_destroy_r(h, piece);
        }
        // The outline serves all rings of the pass, so it is freed after the loop, and before the
        // context it was made with is closed.
        GEOSGeom_destroy_r(h, outline);
        benchmark::DoNotOptimize(area);
    });
    GEOS_finish_r(h);
    state.counters["area"] = area;
}

} // namespace

int main(int argc, char** argv) {
    // A copy of the argument pointers, because Initialize removes the flags it recognises from the
    // array and lowers n.
    std::vector<char*> args(argv, argv + argc);
    int n = static_cast<int>(args.size());
    // A fixed count makes the library call LayFloor100 without trial runs to find one, so the
    // stored mean covers exactly these three layings.
    benchmark::RegisterBenchmark("lay/floor_100mm", LayFloor100)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // One laying is enough here: it makes about 74,500 cells, so the time per cell is already
    // averaged over many.
    benchmark::RegisterBenchmark("lay/mosaic_20mm", LayMosaic20)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchsupport::RegisterRounds("batches/ours", BatchOurs, "batches/clipper", BatchClipper);
    benchsupport::RegisterRounds("lay_x16/pattern", LayPatternFloor, "lay_x16/single", LaySingleFloor);
    benchsupport::RegisterRounds("batches_x16/ours", BatchPatternOurs, "batches_x16/clipper",
                                 BatchPatternClipper);
    // Registered by hand because there are three contestants rather than a pair. Each round runs
    // ours, Clipper and GEOS in turn, which spreads slow drifts of the machine over all of them;
    // Arg hands the round over as state.range(0).
    for (int round = 1; round <= 3; ++round) {
        const std::string suffix = "/round" + std::to_string(round);
        benchmark::RegisterBenchmark(("pv_wall/ours" + suffix).c_str(), PvWallOurs)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pv_wall/clipper" + suffix).c_str(), PvWallClipper)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pv_wall/geos" + suffix).c_str(), PvWallGeos)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    // Zero when the benchmark was filtered out on the command line, which avoids a division by
    // zero; the ratio below then prints as 0.00.
    const double perCell100 = layFloorCells[0] ? layFloorSeconds[0] / layFloorCells[0] : 0;
    const double perCellMosaic = layFloorCells[1] ? layFloorSeconds[1] / layFloorCells[1] : 0;
    std::printf(
        "\nlay: %d cells %.3f us/cell; %d cells %.3f us/cell; mosaic / floor per cell = %.2f (goal <= 1.5)\n",
        layFloorCells[0], perCell100 * 1e6, layFloorCells[1], perCellMosaic * 1e6,
        perCell100 > 0 ? perCellMosaic / perCell100 : 0.0);
    benchsupport::PrintRoundsRatio("batches/ours", "batches/clipper", "goal <= 2");
    // Means over the three rounds.
    const double perSubTile =
        patternSubTiles ? benchsupport::TotalOverRounds("lay_x16/pattern") / 3 / patternSubTiles : 0;
    // The divisor 3 is the number of rounds and must change with it. If the total were 0.03 s for
    // 2,916 cells, this would give 0.01 s / 2,916, or about 3.4 us a cell.
    const double perSingle =
        singleCells ? benchsupport::TotalOverRounds("lay_x16/single") / 3 / singleCells : 0;
    std::printf("lay x16: %d sub-tiles %.3f us/sub-tile beside %d single tiles %.3f us/cell; "
                "per sub-tile / per cell = %.2f (goal <= 1.5)\n",
                patternSubTiles, perSubTile * 1e6, singleCells, perSingle * 1e6,
                perSingle > 0 ? perSubTile / perSingle : 0.0);
    benchsupport::PrintRoundsRatio("batches_x16/ours", "batches_x16/clipper", "goal <= 1.5");
    // Totals over all rounds. The ratio needs no division by 3 since it cancels; the printed times
    // use * 1000 / 3 to turn total seconds into mean milliseconds.
    const double pvOurs = benchsupport::TotalOverRounds("pv_wall/ours");
    const double pvClipper = benchsupport::TotalOverRounds("pv_wall/clipper");
    const double pvGeos = benchsupport::TotalOverRounds("pv_wall/geos");
    // A peer without a time brings the minimum down to zero, and the summary line is then left
    // out. That also avoids calling PvWall() there and laying the wall just to print its counts.
    const double pvFastest = std::min(pvClipper, pvGeos);
    if (pvFastest > 0)
        std::printf("a_pv wall: %d cells, %zu rings; batches and calculation %.3f ms, Clipper %.3f ms, GEOS "
                    "%.3f ms; ours / faster peer = %.2f (goal <= 2)\n",
                    PvWall().Cells, PvWall().Rings.size(), pvOurs * 1000 / 3, pvClipper * 1000 / 3,
                    pvGeos * 1000 / 3, pvOurs / pvFastest);
    benchmark::Shutdown();
    return 0;
}
