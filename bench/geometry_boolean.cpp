// Boolean operations on the work a room does, side by side with GEOS (plain and in its prepared
// form) and Clipper 1 on the same input:
//   (a) 24,000 tiles of 300 x 300 mm at 30 degrees, each intersected with an L-shaped room with a hole;
//   (b) 100,000 intersections of a 4-vertex square with a 40-vertex outline;
//   (c) a wall outline minus 15 rectangles;
//   the anchor workload: 20 x 20 mm tiles with 3 mm joints at 30 degrees in an L-shaped room with a
//   chamfer and a 600 x 400 mm hole (about 24,000 tiles): each tile against the room, the union of
//   all tiles in one operation and the room minus all tiles in one operation, the last two also
//   with 4 and 16 times the tiles (the room scaled by 2 and 4).
// Every program runs in random interleaved rounds (medians printed); the summary gives our ratio
// to the fastest peer, and for the scaled workloads the time per tile.
#include "geometry/BooleanEngine.h"
#include "geometry/Contours.h"

#include <benchmark/benchmark.h>
#include <clipper.hpp>
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using geometry::TBooleanEngine;
using geometry::TBooleanOperation;
using geometry::TBooleanResult;
using geometry::TPoint2d;

namespace {

using Ring = std::vector<TPoint2d>;
using Region = std::vector<Ring>;

Ring Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

double RingArea(const Ring& r) {
    double a = 0;
    for (std::size_t i = 0; i < r.size(); ++i)
        a += (r[i].x + r[(i + 1) % r.size()].x) * (r[(i + 1) % r.size()].y - r[i].y);
    return a * 0.5;
}

// Many operations: each first operand against the same second one. Or one operation whose first
// operand is `second` and whose second operand is all of `first` (`single`), or whose only operand is
// all of `first` (`unionAll`).
struct Scenario {
    std::vector<Region> first;
    Region second;
    TBooleanOperation op = TBooleanOperation::AND;
    bool single = false;
    bool unionAll = false;
    std::size_t tiles = 0;
};

// (a) Tiles at 30 degrees over an L-shaped room (mm) with a square column hole.
Scenario Tiles() {
    Scenario s;
    s.op = TBooleanOperation::AND;
    Ring hole = Rect(10000, 10000, 12000, 12000);
    std::reverse(hole.begin(), hole.end());
    s.second = {{{0, 0}, {46000, 0}, {46000, 24000}, {24000, 24000}, {24000, 46000}, {0, 46000}}, hole};
    const double a = std::numbers::pi / 6, c = std::cos(a), sn = std::sin(a), half = 150;
    const int n = 155; // 155 x 155 = 24,025 tiles
    const double pitch = 300, cx = 23000, cy = 23000;
    for (int i = 0; i < n && s.first.size() < 24000; ++i)
        for (int j = 0; j < n && s.first.size() < 24000; ++j) {
            const double u = (i - n / 2) * pitch * 1.0, v = (j - n / 2) * pitch * 1.0;
            Ring t;
            for (auto [du, dv] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}}) {
                const double x = u + du, y = v + dv;
                t.push_back({cx + c * x - sn * y, cy + sn * x + c * y});
            }
            s.first.push_back({t});
        }
    return s;
}

// (b) A 40-vertex outline and squares placed around and across it.
Scenario SquaresAndOutline() {
    Scenario s;
    s.op = TBooleanOperation::AND;
    Ring outline;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * std::numbers::pi * i / 40, r = i % 2 ? 1000 : 900;
        outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    s.second = {outline};
    for (int k = 0; k < 100000; ++k) {
        const double a = 2 * std::numbers::pi * k / 997.0, r = 700 + (k % 7) * 60.0;
        const double x = r * std::cos(a), y = r * std::sin(a);
        s.first.push_back({Rect(x - 100, y - 100, x + 100, y + 100)});
    }
    return s;
}

// (c) A wall of 4000 x 2700 mm minus 15 rectangles (openings and insets, some crossing the edge).
Scenario WallMinusRectangles() {
    Scenario s;
    s.op = TBooleanOperation::SUB;
    for (int k = 0; k < 15; ++k) {
        const double x = -150 + (k % 5) * 850.0, y = -100 + (k / 5) * 950.0;
        s.second.push_back(Rect(x, y, x + 500 + (k % 3) * 40.0, y + 600));
    }
    for (int k = 0; k < 2000; ++k)
        s.first.push_back({Rect(0, 0, 4000 + k % 3, 2700)});
    return s;
}

// The anchor room (mm, scaled by k): an L of 4200 x 3600 less a 1500 x 1400 notch, a 400 mm chamfer
// at the far corner, a 600 x 400 hole; the tiles of 20 mm with 3 mm joints at 30 degrees whose
// centres lie in the room.
Region AnchorRoom(double k) {
    Ring outer = {{0, 0}, {4200, 0}, {4200, 2200}, {2700, 2200}, {2700, 3600}, {400, 3600}, {0, 3200}};
    Ring hole = Rect(1000, 800, 1600, 1200);
    std::reverse(hole.begin(), hole.end());
    Region room = {outer, hole};
    for (Ring& r : room)
        for (TPoint2d& p : r)
            p = {p.x * k, p.y * k};
    return room;
}

bool InRegion(const Region& region, TPoint2d q) {
    int w = 0;
    for (const Ring& r : region)
        for (std::size_t i = 0; i < r.size(); ++i) {
            const TPoint2d a = r[i], b = r[(i + 1) % r.size()];
            const double cross = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
            if (a.y <= q.y) {
                if (b.y > q.y && cross > 0) ++w;
            } else if (b.y <= q.y && cross < 0) {
                --w;
            }
        }
    return w != 0;
}

std::vector<Region> AnchorTiles(const Region& room) {
    double maxx = 0, maxy = 0;
    for (const TPoint2d& p : room[0]) {
        maxx = std::max(maxx, p.x);
        maxy = std::max(maxy, p.y);
    }
    const double a = std::numbers::pi / 6, c = std::cos(a), sn = std::sin(a), half = 10, pitch = 23;
    const double reach = std::hypot(maxx, maxy);
    const int n = static_cast<int>(reach / pitch) + 2;
    std::vector<Region> tiles;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j) {
            const double u = i * pitch, v = j * pitch;
            const TPoint2d centre{c * u - sn * v, sn * u + c * v};
            if (centre.x < 0 || centre.y < 0 || centre.x > maxx || centre.y > maxy || !InRegion(room, centre))
                continue;
            Ring t;
            for (auto [du, dv] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}}) {
                const double x = u + du, y = v + dv;
                t.push_back({c * x - sn * y, sn * x + c * y});
            }
            tiles.push_back({t});
        }
    return tiles;
}

Scenario AnchorEach() {
    Scenario s;
    s.second = AnchorRoom(1);
    s.first = AnchorTiles(s.second);
    s.tiles = s.first.size();
    return s;
}

Scenario AnchorWhole(double k, bool unionAll) {
    Scenario s;
    s.second = AnchorRoom(k);
    s.first = AnchorTiles(s.second);
    s.tiles = s.first.size();
    s.single = true;
    s.unionAll = unionAll;
    s.op = unionAll ? TBooleanOperation::ADD : TBooleanOperation::SUB;
    return s;
}

void LoadRegion(TBooleanEngine& e, int operand, const Region& region) {
    for (const Ring& r : region)
        e.AddRing(operand, r);
}

void RunOurs(benchmark::State& state, const Scenario& s) {
    // One engine and result for the whole run, as the program keeps one engine per thread: every
    // scale is then timed on buffers of earlier operations (the scales that run once per round
    // would otherwise pay the first touch of fresh memory that the smaller ones spread over their
    // iterations).
    static TBooleanEngine engine;
    static TBooleanResult result;
    for (auto _ : state) {
        double area = 0;
        if (s.single) {
            engine.Clear();
            if (!s.unionAll) LoadRegion(engine, TBooleanEngine::kA, s.second);
            for (const Region& tile : s.first)
                LoadRegion(engine, s.unionAll ? TBooleanEngine::kA : TBooleanEngine::kB, tile);
            engine.Execute(s.op, 0, false, result);
            area = result.TotalArea();
        } else {
            // The second operand is loaded once and kept for every operation.
            engine.Clear();
            LoadRegion(engine, TBooleanEngine::kB, s.second);
            engine.KeepLoaded();
            for (const Region& first : s.first) {
                engine.Clear();
                LoadRegion(engine, TBooleanEngine::kA, first);
                engine.AppendKept(0);
                engine.Execute(s.op, 0, false, result);
                area += result.TotalArea();
            }
        }
        state.counters["area"] = area;
    }
}

geometry::TContours* ToSet(const std::vector<const Region*>& regions) {
    auto* set = foundation::TBaseObject::New<geometry::TSimpleContours>(nullptr);
    for (const Region* region : regions)
        for (const Ring& r : *region) {
            geometry::TContour* ring = set->AddContour();
            for (TPoint2d p : r)
                ring->AddPoint<geometry::TContourLineSegment>()->Position = {p.x, p.y, 0.0};
        }
    return set;
}

// The same through the contour model, as rooms and tile surfaces call it: a result set of objects
// made per operation. Many operations against one room keep the room loaded.
void RunOursModel(benchmark::State& state, const Scenario& s) {
    geometry::TContours* second = ToSet({&s.second});
    std::vector<geometry::TContours*> firsts;
    std::vector<const Region*> all;
    for (const Region& first : s.first) {
        if (!s.single) firsts.push_back(ToSet({&first}));
        all.push_back(&first);
    }
    geometry::TContours* tiles = s.single ? ToSet(all) : nullptr;
    for (auto _ : state) {
        double area = 0;
        if (s.single) {
            geometry::TContours* r =
                s.unionAll ? tiles->BooleanOp(s.op, nullptr) : second->BooleanOp(s.op, tiles);
            area = r->ContoursTotalArea();
            foundation::FreeObject(r);
        } else {
            geometry::TBooleanSession session(*second);
            for (geometry::TContours* first : firsts) {
                geometry::TContours* r = session.Apply(*first, s.op);
                area += r->ContoursTotalArea();

                foundation::FreeObject(r);
            }
        }
        state.counters["area"] = area;
    }
    for (geometry::TContours* f : firsts)
        foundation::FreeObject(f);
    foundation::FreeObject(second);
    if (tiles) foundation::FreeObject(tiles);
}

GEOSGeometry* GeosRegion(GEOSContextHandle_t h, const Region& region) {
    // Outer rings are counter-clockwise; each clockwise ring is a hole of the outer ring before it.
    std::vector<GEOSGeometry*> polys;
    auto ring = [h](const Ring& r) {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(r.size() + 1), 2);
        for (std::size_t i = 0; i <= r.size(); ++i)
            GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), r[i % r.size()].x, r[i % r.size()].y);
        return GEOSGeom_createLinearRing_r(h, seq);
    };
    for (std::size_t i = 0; i < region.size();) {
        GEOSGeometry* shell = ring(region[i]);
        std::vector<GEOSGeometry*> holes;
        std::size_t j = i + 1;
        for (; j < region.size() && RingArea(region[j]) < 0; ++j)
            holes.push_back(ring(region[j]));
        polys.push_back(
            GEOSGeom_createPolygon_r(h, shell, holes.data(), static_cast<unsigned>(holes.size())));
        i = j;
    }
    if (polys.size() == 1) return polys[0];
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(),
                                       static_cast<unsigned>(polys.size()));
}

GEOSGeometry* GeosAll(GEOSContextHandle_t h, const std::vector<Region>& regions) {
    std::vector<GEOSGeometry*> polys;
    for (const Region& r : regions)
        polys.push_back(GeosRegion(h, r));
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(),
                                       static_cast<unsigned>(polys.size()));
}

// GEOS; with `prepared`, many operations against one operand prepare it once and use
// GEOSPreparedIntersects (and GEOSPreparedContains for AND) to skip the overlay where it is known.
void RunGeos(benchmark::State& state, const Scenario& s, bool prepared) {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* second = GeosRegion(h, s.second);
    const GEOSPreparedGeometry* prep = prepared ? GEOSPrepare_r(h, second) : nullptr;
    GEOSGeometry* all = s.single ? GeosAll(h, s.first) : nullptr;
    for (auto _ : state) {
        double area = 0;
        if (s.single) {
            GEOSGeometry* r = s.unionAll ? GEOSUnaryUnion_r(h, all) : GEOSDifference_r(h, second, all);
            GEOSArea_r(h, r, &area);
            GEOSGeom_destroy_r(h, r);
        } else {
            for (const Region& first : s.first) {
                GEOSGeometry* a = GeosRegion(h, first);
                double ra = 0;
                if (prep && !GEOSPreparedIntersects_r(h, prep, a)) {
                    if (s.op == TBooleanOperation::SUB) GEOSArea_r(h, a, &ra); // all of a remains
                } else if (prep && s.op == TBooleanOperation::AND && GEOSPreparedContains_r(h, prep, a)) {
                    GEOSArea_r(h, a, &ra); // the result is a itself
                } else {
                    GEOSGeometry* r = s.op == TBooleanOperation::AND ? GEOSIntersection_r(h, a, second)
                                                                     : GEOSDifference_r(h, a, second);
                    GEOSArea_r(h, r, &ra);
                    GEOSGeom_destroy_r(h, r);
                }
                area += ra;
                GEOSGeom_destroy_r(h, a);
            }
        }
        state.counters["area"] = area;
    }
    if (all) GEOSGeom_destroy_r(h, all);
    if (prep) GEOSPreparedGeom_destroy_r(h, prep);
    GEOSGeom_destroy_r(h, second);
    GEOS_finish_r(h);
}

constexpr double kClipperScale = 1000.0; // micrometres

void AddClipperRegion(ClipperLib::Paths& paths, const Region& region) {
    for (const Ring& r : region) {
        ClipperLib::Path p;
        for (TPoint2d q : r)
            p.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * kClipperScale)),
                         static_cast<ClipperLib::cInt>(std::llround(q.y * kClipperScale))});
        paths.push_back(p);
    }
}

void RunClipper(benchmark::State& state, const Scenario& s) {
    ClipperLib::Paths second, all;
    AddClipperRegion(second, s.second);
    if (s.single)
        for (const Region& r : s.first)
            AddClipperRegion(all, r);
    for (auto _ : state) {
        double area = 0;
        ClipperLib::Paths solution;
        if (s.single) {
            ClipperLib::Clipper c;
            if (s.unionAll) {
                c.AddPaths(all, ClipperLib::ptSubject, true);
                c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            } else {
                c.AddPaths(second, ClipperLib::ptSubject, true);
                c.AddPaths(all, ClipperLib::ptClip, true);
                c.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            }
            for (const ClipperLib::Path& p : solution)
                area += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
        } else {
            ClipperLib::Paths first;
            for (const Region& region : s.first) {
                first.clear();
                AddClipperRegion(first, region);
                ClipperLib::Clipper c;
                c.AddPaths(first, ClipperLib::ptSubject, true);
                c.AddPaths(second, ClipperLib::ptClip, true);
                c.Execute(s.op == TBooleanOperation::AND ? ClipperLib::ctIntersection
                                                         : ClipperLib::ctDifference,
                          solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
                for (const ClipperLib::Path& p : solution)
                    area += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
            }
        }
        state.counters["area"] = area;
    }
}

// (The areas are kept alive by the counters: DoNotOptimize on a double miscompiles with gcc 12 -O2
// here, the accumulated value coming back as a pointer's bits.)

// Collects the real time of every run (ms) for the medians of the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const double ms =
                    r.GetAdjustedRealTime() / (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e6);
                times[r.run_name.function_name].push_back(ms);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double Median(const std::string& name) {
        auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }
    std::map<std::string, std::vector<double>> times;
};

const char* const kPrograms[] = {"ours", "ours_model", "geos", "geos_prepared", "clipper"};

} // namespace

int main(int argc, char** argv) {
    struct Named {
        std::string name;
        Scenario s;
    };
    static std::vector<Named> scenarios;
    scenarios.push_back({"a_tiles_and_room", Tiles()});
    scenarios.push_back({"b_square_and_outline40", SquaresAndOutline()});
    scenarios.push_back({"c_wall_minus_15_rects", WallMinusRectangles()});
    scenarios.push_back({"anchor_tile_and_room", AnchorEach()});
    for (int k : {1, 2, 4}) {
        const std::string scale = std::to_string(k * k) + "x";
        scenarios.push_back({"anchor_union_" + scale, AnchorWhole(k, true)});
        scenarios.push_back({"anchor_minus_" + scale, AnchorWhole(k, false)});
    }
    for (const Named& n : scenarios) {
        const Scenario* s = &n.s;
        for (const char* program : kPrograms) {
            const std::string p = program;
            if (p == "geos_prepared" && s->single) continue; // one operation: nothing to prepare for
            auto* b = benchmark::RegisterBenchmark((n.name + "/" + p).c_str(), [s, p](benchmark::State& st) {
                if (p == "ours")
                    RunOurs(st, *s);
                else if (p == "ours_model")
                    RunOursModel(st, *s);
                else if (p == "geos")
                    RunGeos(st, *s, false);
                else if (p == "geos_prepared")
                    RunGeos(st, *s, true);
                else
                    RunClipper(st, *s);
            });
            b->Unit(benchmark::kMillisecond);
            // The big single operations run once per round, and the slow peers one round only.
            if (s->single && s->tiles > 50000) {
                b->Iterations(1);
                if (p != "ours" && p != "ours_model") b->Repetitions(1);
            }
        }
    }
    // Interleaved rounds unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=5";
    static char minTime[] = "--benchmark_min_time=0.2";
    bool hasRepetitions = false, hasMinTime = false;
    for (int i = 1; i < argc; ++i) {
        hasRepetitions = hasRepetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        hasMinTime = hasMinTime || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    }
    args.push_back(interleave);
    if (!hasRepetitions) args.push_back(repetitions);
    if (!hasMinTime) args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians in ms; ratios to the fastest peer (GEOS, GEOS prepared, Clipper)\n");
    std::printf("%-24s %7s %9s %9s %10s %9s %9s %8s %9s %10s %11s\n", "scenario", "tiles", "ours", "model",
                "GEOS", "GEOS prep", "Clipper", "ours/", "model/", "ours us/", "peer us/");
    std::printf("%-24s %7s %9s %9s %10s %9s %9s %8s %9s %10s %11s\n", "", "", "", "", "", "", "", "peer",
                "peer", "tile", "tile");
    for (const Named& n : scenarios) {
        auto get = [&](const char* lib) { return reporter.Median(n.name + "/" + lib); };
        const double o = get("ours"), om = get("ours_model"), g = get("geos"), gp = get("geos_prepared"),
                     c = get("clipper");
        double peer = 0;
        for (double t : {g, gp, c})
            if (t > 0 && (peer == 0 || t < peer)) peer = t;
        const double tiles = n.s.tiles ? static_cast<double>(n.s.tiles) : 0.0;
        std::printf("%-24s %7zu %9.2f %9.2f %10.2f %9.2f %9.2f %8.2f %9.2f %10.3f %11.3f\n", n.name.c_str(),
                    n.s.tiles ? n.s.tiles : n.s.first.size(), o, om, g, gp, c, peer > 0 ? o / peer : 0.0,
                    peer > 0 ? om / peer : 0.0, tiles > 0 ? 1000.0 * o / tiles : 0.0,
                    tiles > 0 ? 1000.0 * peer / tiles : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
