// Boolean operations on the work a room does, side by side with GEOS and Clipper 1 on the same
// input: (a) 24,000 tiles of 300 x 300 mm at 30 degrees, each intersected with an L-shaped room
// outline with a hole; (b) 100,000 intersections of a 4-vertex square with a 40-vertex outline;
// (c) a wall outline minus 15 rectangles. After the runs a summary prints each time and our ratio
// to the fastest of the three.
#include "geometry/BooleanEngine.h"
#include "geometry/Contours.h"

#include <benchmark/benchmark.h>
#include <clipper.hpp>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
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

struct Scenario {
    std::vector<Region> first; // one first operand per operation
    Region second;             // the same second operand for all
    TBooleanOperation op;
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

void LoadRegion(TBooleanEngine& e, int operand, const Region& region) {
    for (const Ring& r : region)
        e.AddRing(operand, r);
}

void RunOurs(benchmark::State& state, const Scenario& s) {
    TBooleanEngine engine;
    TBooleanResult result;
    for (auto _ : state) {
        double area = 0;
        for (const Region& first : s.first) {
            engine.Clear();
            LoadRegion(engine, TBooleanEngine::kA, first);
            LoadRegion(engine, TBooleanEngine::kB, s.second);
            engine.Execute(s.op, 0, false, result);
            area += result.TotalArea();
        }
        benchmark::DoNotOptimize(area);
        state.counters["area"] = area;
    }
}

// The same through the contour model, as rooms and tile surfaces call it (objects made per result).
void RunOursModel(benchmark::State& state, const Scenario& s) {
    using foundation::TBaseObject;
    auto toSet = [](const Region& region) {
        auto* set = TBaseObject::New<geometry::TSimpleContours>(nullptr);
        for (const Ring& r : region) {
            geometry::TContour* ring = set->AddContour();
            for (TPoint2d p : r)
                ring->AddPoint<geometry::TContourLineSegment>()->Position = {p.x, p.y, 0.0};
        }
        return set;
    };
    std::vector<geometry::TContours*> firsts;
    for (const Region& first : s.first)
        firsts.push_back(toSet(first));
    geometry::TContours* second = toSet(s.second);
    for (auto _ : state) {
        double area = 0;
        for (geometry::TContours* first : firsts) {
            geometry::TContours* r = first->BooleanOp(s.op, second);
            area += r->ContoursTotalArea();
            foundation::FreeObject(r);
        }
        benchmark::DoNotOptimize(area);
        state.counters["area"] = area;
    }
    for (geometry::TContours* f : firsts)
        foundation::FreeObject(f);
    foundation::FreeObject(second);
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
    auto area = [](const Ring& r) {
        double a = 0;
        for (std::size_t i = 0; i < r.size(); ++i)
            a += (r[i].x + r[(i + 1) % r.size()].x) * (r[(i + 1) % r.size()].y - r[i].y);
        return a;
    };
    for (std::size_t i = 0; i < region.size();) {
        GEOSGeometry* shell = ring(region[i]);
        std::vector<GEOSGeometry*> holes;
        std::size_t j = i + 1;
        for (; j < region.size() && area(region[j]) < 0; ++j)
            holes.push_back(ring(region[j]));
        polys.push_back(
            GEOSGeom_createPolygon_r(h, shell, holes.data(), static_cast<unsigned>(holes.size())));
        i = j;
    }
    if (polys.size() == 1) return polys[0];
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(),
                                       static_cast<unsigned>(polys.size()));
}

void RunGeos(benchmark::State& state, const Scenario& s) {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* second = GeosRegion(h, s.second);
    for (auto _ : state) {
        double area = 0;
        for (const Region& first : s.first) {
            GEOSGeometry* a = GeosRegion(h, first);
            GEOSGeometry* r = s.op == TBooleanOperation::AND ? GEOSIntersection_r(h, a, second)
                                                             : GEOSDifference_r(h, a, second);
            double ra = 0;
            GEOSArea_r(h, r, &ra);
            area += ra;
            GEOSGeom_destroy_r(h, r);
            GEOSGeom_destroy_r(h, a);
        }
        benchmark::DoNotOptimize(area);
        state.counters["area"] = area;
    }
    GEOSGeom_destroy_r(h, second);
    GEOS_finish_r(h);
}

constexpr double kClipperScale = 1000.0; // micrometres

ClipperLib::Paths ClipperRegion(const Region& region) {
    ClipperLib::Paths paths;
    for (const Ring& r : region) {
        ClipperLib::Path p;
        for (TPoint2d q : r)
            p.push_back({static_cast<ClipperLib::cInt>(std::llround(q.x * kClipperScale)),
                         static_cast<ClipperLib::cInt>(std::llround(q.y * kClipperScale))});
        paths.push_back(p);
    }
    return paths;
}

void RunClipper(benchmark::State& state, const Scenario& s) {
    const ClipperLib::Paths second = ClipperRegion(s.second);
    for (auto _ : state) {
        double area = 0;
        ClipperLib::Paths solution;
        for (const Region& first : s.first) {
            ClipperLib::Clipper c;
            c.AddPaths(ClipperRegion(first), ClipperLib::ptSubject, true);
            c.AddPaths(second, ClipperLib::ptClip, true);
            c.Execute(s.op == TBooleanOperation::AND ? ClipperLib::ctIntersection : ClipperLib::ctDifference,
                      solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            for (const ClipperLib::Path& p : solution)
                area += ClipperLib::Area(p) / (kClipperScale * kClipperScale);
        }
        benchmark::DoNotOptimize(area);
        state.counters["area"] = area;
    }
}

// Collects the real time of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e-6 *
                                            (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0); // in ms
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    static const Scenario scenarios[] = {Tiles(), SquaresAndOutline(), WallMinusRectangles()};
    static const char* names[] = {"a_tiles_and_room", "b_square_and_outline40", "c_wall_minus_15_rects"};
    for (int i = 0; i < 3; ++i) {
        const Scenario* s = &scenarios[i];
        benchmark::RegisterBenchmark((std::string(names[i]) + "/ours").c_str(), [s](benchmark::State& st) {
            RunOurs(st, *s);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(names[i]) + "/ours_model").c_str(),
                                     [s](benchmark::State& st) { RunOursModel(st, *s); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(names[i]) + "/geos").c_str(), [s](benchmark::State& st) {
            RunGeos(st, *s);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(names[i]) + "/clipper").c_str(), [s](benchmark::State& st) {
            RunClipper(st, *s);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-26s %10s %12s %10s %11s %13s %13s\n", "scenario", "ours ms", "ours model", "GEOS ms",
                "Clipper ms", "ours/fastest", "model/fastest");
    for (const char* n : names) {
        const std::string base(n);
        auto get = [&](const char* lib) {
            auto it = reporter.times.find(base + "/" + lib);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double o = get("ours"), om = get("ours_model"), g = get("geos"), c = get("clipper");
        const double fastest = std::min({o, g, c});
        std::printf("%-26s %10.2f %12.2f %10.2f %11.2f %13.2f %13.2f\n", n, o, om, g, c,
                    fastest > 0 ? o / fastest : 0.0, fastest > 0 ? om / fastest : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
