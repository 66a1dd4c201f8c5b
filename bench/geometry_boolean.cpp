// Boolean operations on the work a room does, side by side with GEOS (plain and in its prepared
// form), Clipper 1 and Boost.Geometry on the same input:
//   (a) 24,000 tiles of 300 x 300 mm at 30 degrees, each intersected with an L-shaped room with a hole;
//   (b) 20,000 intersections of a 4-vertex square with a 40-vertex outline (100,000 with --large);
//   (c) a wall outline minus 15 rectangles, 2,000 times;
//   the anchor workload: 20 x 20 mm tiles with 3 mm joints at 30 degrees in an L-shaped room with a
//   chamfer and a 600 x 400 mm hole (about 24,000 tiles): each tile against the room, the union of
//   all tiles in one operation, the union of all tiles by halves (pairs of parts united level by
//   level) and the room minus all tiles in one operation; with --large the one-operation workloads
//   also with 4 and 16 times the tiles (the room scaled by 2 and 4).
// GEOS and Boost take part in the union by halves with --large only: they take 5 and 20 seconds a
// round there (Clipper 1 is the fastest peer), and Boost has no union of one operand.
// Every program is handed its operands ready, made before the timing: ours as contour sets (or
// plain arrays for the bare engine), the peers as their own geometries or paths.
// Every program runs in random interleaved rounds (medians printed); the summary gives our ratio
// to the fastest peer, and for the scaled workloads the time per tile. Ours runs as the bare
// engine (the second operand kept loaded), through the contour model's operations as the program
// calls them (TContours::BooleanOp for each tile, ApplyBooleanOp for the union by halves: a result
// set of objects per operation), through a session keeping the second operand, and in the
// program's own path (the kept room's quick answer first for the tiles; the wall minus its cuts in
// place with the self-intersection pass). For the wall the parts of the program's path are also
// measured alone (the engine on plain input, reading the operands' rings, making the result's
// rings): their sum, printed with them, is the floor of that path.
#include "geometry/BooleanEngine.h"
#include "geometry/Contours.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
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
// all of `first` (`unionAll`); or the union of all of `first` by halves (`halves`: the regions are
// the parts of the first level, pairs of parts are united into the parts of the next).
struct Scenario {
    std::vector<Region> first;
    Region second;
    TBooleanOperation op = TBooleanOperation::AND;
    bool single = false;
    bool unionAll = false;
    bool halves = false;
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
Scenario SquaresAndOutline(int squares) {
    Scenario s;
    s.op = TBooleanOperation::AND;
    Ring outline;
    for (int i = 0; i < 40; ++i) {
        const double a = 2 * std::numbers::pi * i / 40, r = i % 2 ? 1000 : 900;
        outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    s.second = {outline};
    for (int k = 0; k < squares; ++k) {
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

Scenario AnchorHalves() {
    Scenario s;
    s.second = AnchorRoom(1);
    s.first = AnchorTiles(s.second);
    s.tiles = s.first.size();
    s.halves = true;
    s.op = TBooleanOperation::ADD;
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

void LoadResult(TBooleanEngine& e, int operand, const TBooleanResult& r) {
    for (const geometry::TBooleanResultRing& ring : r.rings) {
        e.BeginRing(operand, ring.group);
        for (std::uint32_t k = 0; k < ring.count; ++k)
            e.AddVertex(r.vertices[ring.start + k].x, r.vertices[ring.start + k].y);
    }
}

// The union of parts by halves: pairs of neighbours united, level by level, until one is left.
template <class Part, class Unite>
Part UniteByHalves(std::vector<Part>& parts, Unite&& unite) {
    while (parts.size() > 1) {
        std::size_t w = 0;
        for (std::size_t i = 0; i < parts.size(); i += 2) {
            if (i + 1 < parts.size())
                parts[w++] = unite(parts[i], parts[i + 1]);
            else
                parts[w++] = parts[i];
        }
        parts.resize(w);
    }
    return parts.front();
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
        if (s.halves) {
            std::vector<TBooleanResult> parts(s.first.size());
            for (std::size_t i = 0; i < s.first.size(); ++i) {
                engine.Clear();
                LoadRegion(engine, TBooleanEngine::kA, s.first[i]);
                engine.Execute(TBooleanOperation::ADD, 0, false, parts[i]);
            }
            std::vector<std::size_t> index(parts.size());
            for (std::size_t i = 0; i < index.size(); ++i)
                index[i] = i;
            const std::size_t last = UniteByHalves(index, [&](std::size_t a, std::size_t b) {
                engine.Clear();
                LoadResult(engine, TBooleanEngine::kA, parts[a]);
                LoadResult(engine, TBooleanEngine::kB, parts[b]);
                engine.Execute(TBooleanOperation::ADD, 0, false, result);
                std::swap(parts[a], result);
                return a;
            });
            area = parts[last].TotalArea();
        } else if (s.single) {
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
                ring->AppendLinePoint({p.x, p.y, 0.0});
        }
    return set;
}

// Contour sets made for a run, freed with it.
class Sets {
public:
    Sets() = default;
    Sets(const Sets&) = delete;
    Sets& operator=(const Sets&) = delete;
    ~Sets() {
        for (geometry::TContours* set : sets_)
            foundation::FreeObject(set);
    }
    geometry::TContours* Add(const std::vector<const Region*>& regions) {
        sets_.push_back(ToSet(regions));
        return sets_.back();
    }
    // A set of each region.
    std::vector<geometry::TContours*> Each(const std::vector<Region>& regions) {
        std::vector<geometry::TContours*> out;
        for (const Region& r : regions)
            out.push_back(Add({&r}));
        return out;
    }

private:
    std::vector<geometry::TContours*> sets_;
};

// The contour model's operations as the program calls them, a result set of objects made per
// operation: TContours::BooleanOp of each first operand with the second (as a band's cells cut
// their tiles), of the one operation, or ApplyBooleanOp of each pair of parts in the union by
// halves (the second part of each pair is freed, the first takes the union).
void RunOursModel(benchmark::State& state, const Scenario& s) {
    Sets sets;
    geometry::TContours* second = sets.Add({&s.second});
    const std::vector<geometry::TContours*> firsts =
        !s.single && !s.halves ? sets.Each(s.first) : std::vector<geometry::TContours*>{};
    std::vector<const Region*> all;
    for (const Region& first : s.first)
        all.push_back(&first);
    geometry::TContours* tiles = s.single ? sets.Add(all) : nullptr;
    for (auto _ : state) {
        double area = 0;
        if (s.halves) {
            state.PauseTiming();
            std::vector<geometry::TContours*> parts;
            for (const Region& first : s.first)
                parts.push_back(ToSet({&first}));
            state.ResumeTiming();
            geometry::TContours* united =
                UniteByHalves(parts, [](geometry::TContours* a, geometry::TContours* b) {
                    a->ApplyBooleanOp(TBooleanOperation::ADD, b);
                    foundation::FreeObject(b);
                    return a;
                });
            area = united->ContoursTotalArea();
            state.PauseTiming();
            foundation::FreeObject(united);
            state.ResumeTiming();
        } else if (s.single) {
            geometry::TContours* r =
                s.unionAll ? tiles->BooleanOp(s.op, nullptr) : second->BooleanOp(s.op, tiles);
            area = r->ContoursTotalArea();
            foundation::FreeObject(r);
        } else {
            for (geometry::TContours* first : firsts) {
                geometry::TContours* r = first->BooleanOp(s.op, second);
                area += r->ContoursTotalArea();
                foundation::FreeObject(r);
            }
        }
        state.counters["area"] = area;
    }
}

// Through a session keeping the second operand loaded (many operations only).
void RunOursSession(benchmark::State& state, const Scenario& s) {
    Sets sets;
    geometry::TContours* second = sets.Add({&s.second});
    const std::vector<geometry::TContours*> firsts = sets.Each(s.first);
    for (auto _ : state) {
        double area = 0;
        geometry::TBooleanSession session(*second);
        for (geometry::TContours* first : firsts) {
            geometry::TContours* r = session.Apply(*first, s.op);
            area += r->ContoursTotalArea();
            foundation::FreeObject(r);
        }
        state.counters["area"] = area;
    }
}

// The program's path (many operations only). For the pieces of tiles (a band's cells against its
// outline) the kept set first answers for a tile clear of its boundary (the piece is then the whole
// tile or none), and only the other tiles take an operation. A wall's outline loses the rectangles
// of its cuts in place, with the self-intersection pass, as a surface takes its footprints out.
void RunOursProgram(benchmark::State& state, const Scenario& s) {
    Sets sets;
    geometry::TContours* second = sets.Add({&s.second});
    const std::vector<geometry::TContours*> firsts = sets.Each(s.first);
    // Each surface gathers its own cuts: a set of them per wall.
    std::vector<geometry::TContours*> originals, cuts;
    const bool inPlace = s.op == TBooleanOperation::SUB;
    if (inPlace) {
        originals = sets.Each(s.first);
        for (std::size_t i = 0; i < s.first.size(); ++i)
            cuts.push_back(sets.Add({&s.second}));
    }
    const bool isAnd = s.op == TBooleanOperation::AND;
    for (auto _ : state) {
        double area = 0;
        if (inPlace) {
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                firsts[i]->ApplyBooleanOp(s.op, cuts[i], nullptr, true);
                area += firsts[i]->ContoursTotalArea();
            }
            state.PauseTiming();
            for (std::size_t i = 0; i < firsts.size(); ++i)
                firsts[i]->Assign(originals[i]);
            state.ResumeTiming();
            state.counters["area"] = area;
            continue;
        }
        geometry::TBooleanSession session(*second);
        for (geometry::TContours* first : firsts) {
            switch (session.Relation(*first)) {
            case geometry::TBooleanSession::TRelation::Inside:
                if (isAnd) area += first->ContoursTotalArea();
                break;
            case geometry::TBooleanSession::TRelation::Outside:
                if (!isAnd) area += first->ContoursTotalArea();
                break;
            case geometry::TBooleanSession::TRelation::Crossing: {
                geometry::TContours* r = session.Apply(*first, s.op);
                area += r->ContoursTotalArea();
                foundation::FreeObject(r);
                break;
            }
            }
        }
        state.counters["area"] = area;
    }
}

// The parts of the program's path for the wall (each wall with its own set of cuts), each alone:
// "part_engine" the engine's work on plain input (the self-intersection pass on), "part_load"
// reading the wall's and its cuts' rings into the engine (their first touch, as in the program's
// path), "part_objects" making the result's rings from the engine's result (the result sets are
// freed outside the timing, as the program path's old results are). Their sum is what the
// program's path cannot go under with this engine and these rings.
void RunOursPart(benchmark::State& state, const Scenario& s, const std::string& part) {
    static TBooleanEngine engine;
    static TBooleanResult result;
    Sets sets;
    const std::vector<geometry::TContours*> firsts = sets.Each(s.first);
    std::vector<geometry::TContours*> cuts;
    for (std::size_t i = 0; i < s.first.size(); ++i)
        cuts.push_back(sets.Add({&s.second}));
    std::vector<const geometry::TContourPoint*> sources;
    // For the objects: the first wall's result, made for every wall. Its sources (whose attributes
    // the new vertices copy) stay in the cache, as the program's path has just read them when it
    // makes its result; their first reading is part_load's.
    if (part == "part_objects") {
        engine.Clear();
        firsts[0]->LoadOperand(engine, TBooleanEngine::kA, sources);
        cuts[0]->LoadOperand(engine, TBooleanEngine::kB, sources);
        engine.Execute(s.op, 0, true, result);
    }
    std::vector<geometry::TContours*> made(firsts.size(), nullptr);
    for (auto _ : state) {
        double area = 0;
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            if (part == "part_engine") {
                engine.Clear();
                LoadRegion(engine, TBooleanEngine::kA, s.first[i]);
                LoadRegion(engine, TBooleanEngine::kB, s.second);
                engine.Execute(s.op, 0, true, result);
                area += result.TotalArea();
            } else if (part == "part_load") {
                engine.Clear();
                sources.clear();
                firsts[i]->LoadOperand(engine, TBooleanEngine::kA, sources);
                cuts[i]->LoadOperand(engine, TBooleanEngine::kB, sources);
                area += static_cast<double>(sources.size());
            } else {
                made[i] = foundation::TBaseObject::New<geometry::TSimpleContours>(nullptr);
                made[i]->TakeResult(result, sources);
                area += made[i]->Count;
            }
        }
        if (part == "part_objects") {
            state.PauseTiming();
            for (geometry::TContours*& set : made) {
                foundation::FreeObject(set);
                set = nullptr;
            }
            state.ResumeTiming();
        }
        state.counters["area"] = area;
    }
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
    // The first operands are made before the timing, as ours are.
    std::vector<GEOSGeometry*> firsts;
    if (!s.single && !s.halves)
        for (const Region& first : s.first)
            firsts.push_back(GeosRegion(h, first));
    for (auto _ : state) {
        double area = 0;
        if (s.halves) {
            state.PauseTiming();
            std::vector<GEOSGeometry*> parts;
            for (const Region& first : s.first)
                parts.push_back(GeosRegion(h, first));
            state.ResumeTiming();
            GEOSGeometry* united = UniteByHalves(parts, [h](GEOSGeometry* a, GEOSGeometry* b) {
                GEOSGeometry* u = GEOSUnion_r(h, a, b);
                GEOSGeom_destroy_r(h, a);
                GEOSGeom_destroy_r(h, b);
                return u;
            });
            GEOSArea_r(h, united, &area);
            GEOSGeom_destroy_r(h, united);
        } else if (s.single) {
            GEOSGeometry* r = s.unionAll ? GEOSUnaryUnion_r(h, all) : GEOSDifference_r(h, second, all);
            GEOSArea_r(h, r, &area);
            GEOSGeom_destroy_r(h, r);
        } else {
            for (GEOSGeometry* a : firsts) {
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
            }
        }
        state.counters["area"] = area;
    }
    for (GEOSGeometry* a : firsts)
        GEOSGeom_destroy_r(h, a);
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

double ClipperArea(const ClipperLib::Paths& paths) {
    double area = 0;
    for (const ClipperLib::Path& p : paths)
        area += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
    return area;
}

void RunClipper(benchmark::State& state, const Scenario& s) {
    ClipperLib::Paths second, all;
    AddClipperRegion(second, s.second);
    if (s.single)
        for (const Region& r : s.first)
            AddClipperRegion(all, r);
    // The first operands are made before the timing, as ours are.
    std::vector<ClipperLib::Paths> firsts;
    if (!s.single)
        for (const Region& r : s.first) {
            firsts.emplace_back();
            AddClipperRegion(firsts.back(), r);
        }
    for (auto _ : state) {
        double area = 0;
        ClipperLib::Paths solution;
        if (s.halves) {
            state.PauseTiming();
            std::vector<ClipperLib::Paths> parts(firsts);
            state.ResumeTiming();
            std::vector<std::size_t> index(parts.size());
            for (std::size_t i = 0; i < index.size(); ++i)
                index[i] = i;
            const std::size_t last = UniteByHalves(index, [&](std::size_t a, std::size_t b) {
                ClipperLib::Clipper c;
                c.AddPaths(parts[a], ClipperLib::ptSubject, true);
                c.AddPaths(parts[b], ClipperLib::ptClip, true);
                c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
                std::swap(parts[a], solution);
                return a;
            });
            area = ClipperArea(parts[last]);
        } else if (s.single) {
            ClipperLib::Clipper c;
            if (s.unionAll) {
                c.AddPaths(all, ClipperLib::ptSubject, true);
                c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            } else {
                c.AddPaths(second, ClipperLib::ptSubject, true);
                c.AddPaths(all, ClipperLib::ptClip, true);
                c.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            }
            area = ClipperArea(solution);
        } else {
            for (const ClipperLib::Paths& first : firsts) {
                ClipperLib::Clipper c;
                c.AddPaths(first, ClipperLib::ptSubject, true);
                c.AddPaths(second, ClipperLib::ptClip, true);
                c.Execute(s.op == TBooleanOperation::AND ? ClipperLib::ctIntersection
                                                         : ClipperLib::ctDifference,
                          solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
                area += ClipperArea(solution);
            }
        }
        state.counters["area"] = area;
    }
}

// Boost.Geometry: counter-clockwise closed polygons (the holes clockwise), as ours.
namespace bg = boost::geometry;
using BoostPoint = bg::model::d2::point_xy<double>;
using BoostPolygon = bg::model::polygon<BoostPoint, false, true>;
using BoostRegion = bg::model::multi_polygon<BoostPolygon>;

void AddBoostRegion(BoostRegion& out, const Region& region) {
    auto ring = [](const Ring& r, auto& target) {
        for (std::size_t i = 0; i <= r.size(); ++i)
            target.push_back(BoostPoint(r[i % r.size()].x, r[i % r.size()].y));
    };
    for (const Ring& r : region) {
        if (RingArea(r) >= 0 || out.empty()) {
            out.emplace_back();
            ring(r, out.back().outer());
        } else {
            out.back().inners().emplace_back();
            ring(r, out.back().inners().back());
        }
    }
}

// Boost has no union of one operand (the tiles' union in one operation is left to the others).
void RunBoost(benchmark::State& state, const Scenario& s) {
    BoostRegion second, all;
    AddBoostRegion(second, s.second);
    if (s.single)
        for (const Region& r : s.first)
            AddBoostRegion(all, r);
    // The first operands are made before the timing, as ours are.
    std::vector<BoostRegion> firsts;
    if (!s.single)
        for (const Region& r : s.first) {
            firsts.emplace_back();
            AddBoostRegion(firsts.back(), r);
        }
    for (auto _ : state) {
        double area = 0;
        BoostRegion solution;
        if (s.halves) {
            state.PauseTiming();
            std::vector<BoostRegion> parts(firsts);
            state.ResumeTiming();
            std::vector<std::size_t> index(parts.size());
            for (std::size_t i = 0; i < index.size(); ++i)
                index[i] = i;
            const std::size_t last = UniteByHalves(index, [&](std::size_t a, std::size_t b) {
                solution.clear();
                bg::union_(parts[a], parts[b], solution);
                std::swap(parts[a], solution);
                return a;
            });
            area = bg::area(parts[last]);
        } else if (s.single) {
            bg::difference(second, all, solution);
            area = bg::area(solution);
        } else {
            for (const BoostRegion& first : firsts) {
                solution.clear();
                if (s.op == TBooleanOperation::AND)
                    bg::intersection(first, second, solution);
                else
                    bg::difference(first, second, solution);
                area += bg::area(solution);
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

const char* const kOurs[] = {"ours", "ours_model", "ours_session", "ours_program"};
const char* const kPeers[] = {"geos", "geos_prepared", "clipper", "boost"};
// The parts of the program's path for the wall, each alone (RunOursPart).
const char* const kParts[] = {"part_engine", "part_load", "part_objects"};

// Whether a program takes part in a scenario.
bool Runs(const std::string& p, const Scenario& s, bool large) {
    const bool many = !s.single && !s.halves;
    if (p.rfind("part_", 0) == 0) return many && s.op == TBooleanOperation::SUB;
    if (s.halves && !large && (p == "geos" || p == "boost")) return false;
    if (p == "ours_session" || p == "ours_program" || p == "geos_prepared") return many;
    if (p == "boost") return !(s.single && s.unionAll);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // --large (or VALTIRO_BENCH_LARGE=1) adds the one-operation workloads at 4 and 16 times the tiles.
    std::vector<char*> args;
    bool large = benchsupport::LargeSizes();
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            args.push_back(argv[i]);
    }
    struct Named {
        std::string name;
        Scenario s;
    };
    static std::vector<Named> scenarios;
    scenarios.push_back({"a_tiles_and_room", Tiles()});
    scenarios.push_back({"b_square_and_outline40", SquaresAndOutline(large ? 100000 : 20000)});
    scenarios.push_back({"c_wall_minus_15_rects", WallMinusRectangles()});
    scenarios.push_back({"anchor_tile_and_room", AnchorEach()});
    scenarios.push_back({"anchor_union_by_halves", AnchorHalves()});
    for (int k : large ? std::vector<int>{1, 2, 4} : std::vector<int>{1}) {
        const std::string scale = std::to_string(k * k) + "x";
        scenarios.push_back({"anchor_union_" + scale, AnchorWhole(k, true)});
        scenarios.push_back({"anchor_minus_" + scale, AnchorWhole(k, false)});
    }
    std::vector<std::string> programs(std::begin(kOurs), std::end(kOurs));
    programs.insert(programs.end(), std::begin(kPeers), std::end(kPeers));
    programs.insert(programs.end(), std::begin(kParts), std::end(kParts));
    for (const Named& n : scenarios) {
        const Scenario* s = &n.s;
        for (const std::string& p : programs) {
            if (!Runs(p, *s, large)) continue;
            auto* b = benchmark::RegisterBenchmark((n.name + "/" + p).c_str(), [s, p](benchmark::State& st) {
                if (p == "ours")
                    RunOurs(st, *s);
                else if (p == "ours_model")
                    RunOursModel(st, *s);
                else if (p == "ours_session")
                    RunOursSession(st, *s);
                else if (p == "ours_program")
                    RunOursProgram(st, *s);
                else if (p.rfind("part_", 0) == 0)
                    RunOursPart(st, *s, p);
                else if (p == "geos")
                    RunGeos(st, *s, false);
                else if (p == "geos_prepared")
                    RunGeos(st, *s, true);
                else if (p == "clipper")
                    RunClipper(st, *s);
                else
                    RunBoost(st, *s);
            });
            b->Unit(benchmark::kMillisecond);
            // A run of well over a tenth of a second is one iteration; the slowest peers (a second
            // or more a run) take one round only.
            const bool slowPeer =
                p.rfind("ours", 0) != 0 && ((s->single && (p == "geos" || p == "clipper")) ||
                                            (n.name == "anchor_tile_and_room" && p == "geos"));
            if (s->single || s->halves || slowPeer) b->Iterations(1);
            if (slowPeer || (s->single && s->tiles > 50000 && p.rfind("ours", 0) != 0)) b->Repetitions(1);
        }
    }
    // Interleaved rounds unless the command line says otherwise.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=3";
    static char minTime[] = "--benchmark_min_time=0.1";
    bool hasRepetitions = false, hasMinTime = false;
    for (char* a : args) {
        hasRepetitions = hasRepetitions || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
        hasMinTime = hasMinTime || std::strncmp(a, "--benchmark_min_time", 20) == 0;
    }
    args.push_back(interleave);
    if (!hasRepetitions) args.push_back(repetitions);
    if (!hasMinTime) args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nmedians in ms; ratios to the fastest peer (GEOS, GEOS prepared, Clipper 1, Boost.Geometry).\n"
        "model: TContours::BooleanOp for each operation (ApplyBooleanOp by halves); session: the\n"
        "second operand kept in a session; program: the program's path (the kept room's quick\n"
        "answer first; the wall minus its cuts in place with the self-intersection pass)\n");
    std::printf("%-24s %7s %8s %8s %8s %8s %9s %9s %9s %9s %7s %7s %7s %7s %8s %8s\n", "scenario", "tiles",
                "ours", "model", "session", "program", "GEOS", "GEOS prep", "Clipper", "Boost", "ours/",
                "model/", "sess./", "prog./", "ours us/", "peer us/");
    std::printf("%-24s %7s %8s %8s %8s %8s %9s %9s %9s %9s %7s %7s %7s %7s %8s %8s\n", "", "", "", "", "", "",
                "", "", "", "", "peer", "peer", "peer", "peer", "tile", "tile");
    struct Goal {
        const char* scenario;
        const char* ours;
        const char* peer; // nil: the fastest peer
        double goal;
    };
    const Goal goals[] = {{"anchor_tile_and_room", "ours_model", nullptr, 1.2},
                          {"a_tiles_and_room", "ours_program", "geos_prepared", 1.0},
                          {"anchor_tile_and_room", "ours_program", "geos_prepared", 1.0},
                          {"anchor_union_by_halves", "ours_model", "clipper", 1.0},
                          {"anchor_union_by_halves", "ours_model", "anchor_union_1x/clipper", 1.0},
                          {"c_wall_minus_15_rects", "ours_program", "clipper", 1.0},
                          {"c_wall_minus_15_rects", "ours_session", "clipper", 1.0}};
    for (const Named& n : scenarios) {
        auto get = [&](const std::string& lib) { return reporter.Median(n.name + "/" + lib); };
        double peer = 0;
        for (const char* lib : kPeers)
            if (const double t = get(lib); t > 0 && (peer == 0 || t < peer)) peer = t;
        const double o = get("ours");
        auto ratio = [&](const char* lib) { return peer > 0 ? get(lib) / peer : 0.0; };
        const double tiles = n.s.tiles ? static_cast<double>(n.s.tiles) : 0.0;
        std::printf(
            "%-24s %7zu %8.2f %8.2f %8.2f %8.2f %9.2f %9.2f %9.2f %9.2f %7.2f %7.2f %7.2f %7.2f %8.3f "
            "%8.3f\n",
            n.name.c_str(), n.s.tiles ? n.s.tiles : n.s.first.size(), o, get("ours_model"),
            get("ours_session"), get("ours_program"), get("geos"), get("geos_prepared"), get("clipper"),
            get("boost"), ratio("ours"), ratio("ours_model"), ratio("ours_session"), ratio("ours_program"),
            tiles > 0 ? 1000.0 * o / tiles : 0.0, tiles > 0 ? 1000.0 * peer / tiles : 0.0);
    }
    std::printf("\ngoals (the program's forms against their peers):\n");
    for (const Goal& g : goals) {
        auto get = [&](const std::string& lib) {
            return reporter.Median(std::string(g.scenario) + "/" + lib);
        };
        double peer = 0;
        std::string peerName = g.peer ? g.peer : "";
        if (g.peer) {
            // A peer of another scenario is named with it.
            peer = std::strchr(g.peer, '/') ? reporter.Median(g.peer) : get(g.peer);
        } else {
            for (const char* lib : kPeers)
                if (const double t = get(lib); t > 0 && (peer == 0 || t < peer)) {
                    peer = t;
                    peerName = lib;
                }
        }
        const double ours = get(g.ours);
        if (ours <= 0 || peer <= 0) continue;
        std::printf("  %-24s %-13s %9.2f ms  %-24s %9.2f ms  ratio %5.2f  goal %4.2f  %s\n", g.scenario,
                    g.ours, ours, peerName.c_str(), peer, ours / peer, g.goal,
                    ours / peer <= g.goal ? "met" : "missed");
    }
    // Where the program's path for the wall stands against its floor: the parts it cannot leave out,
    // each measured alone in the same run.
    for (const Named& n : scenarios) {
        auto get = [&](const std::string& lib) { return reporter.Median(n.name + "/" + lib); };
        const double engineMs = get("part_engine"), loadMs = get("part_load"),
                     objectsMs = get("part_objects");
        const double clipper = get("clipper"), program = get("ours_program");
        if (engineMs <= 0 || loadMs <= 0 || objectsMs <= 0 || clipper <= 0) continue;
        const double perOp = 1000.0 / static_cast<double>(n.s.first.size()); // ms a run -> us an operation
        const double floorMs = engineMs + loadMs + objectsMs;
        std::printf("\nfloor of the program's path, %s (us an operation; Clipper's whole operation %.2f):\n",
                    n.name.c_str(), clipper * perOp);
        std::printf("  the engine on plain input, self-intersection pass on  %7.2f  (%.2f of Clipper)\n",
                    engineMs * perOp, engineMs / clipper);
        std::printf("  reading the wall's and its cuts' rings               %7.2f  (%.2f)\n", loadMs * perOp,
                    loadMs / clipper);
        std::printf("  making the result's rings                            %7.2f  (%.2f)\n",
                    objectsMs * perOp, objectsMs / clipper);
        std::printf("  together (the floor)                                 %7.2f  (%.2f)\n", floorMs * perOp,
                    floorMs / clipper);
        // The parts run apart, each with its own noise: a path under their sum is at the floor.
        if (program > floorMs)
            std::printf("  the program's path                                   %7.2f  (%.2f; %.2f above the "
                        "floor: the result put in place, the old rings freed)\n",
                        program * perOp, program / clipper, (program - floorMs) * perOp);
        else if (program > 0)
            std::printf("  the program's path                                   %7.2f  (%.2f; at the floor, "
                        "within the noise of its parts)\n",
                        program * perOp, program / clipper);
        std::printf(
            "  (Clipper reads and writes plain point arrays, %zu bytes a point; the program's operands\n"
            "  and results are rings of its model, objects with their change notices, whose plain line\n"
            "  vertices are values of %zu bytes (a vertex object, made when a caller asks for one,\n"
            "  takes %zu): the path reaches 1.0 only with the engine well under Clipper's whole\n"
            "  operation and the rings' part beside it)\n",
            sizeof(ClipperLib::IntPoint), sizeof(geometry::TPackedVertex),
            sizeof(geometry::TContourLineSegment));
    }
    benchmark::Shutdown();
    return 0;
}
