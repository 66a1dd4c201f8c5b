// Tessellation of what a room makes, side by side with GLU alone on the same input:
// (a) 10,000 tile pieces (tiles of 36 x 28 mm at 30 degrees cut by an L-shaped floor outline of
//     12 m2 with BooleanOp: whole tiles of 4 vertices and cut pieces of 3 to 7), each through Tessellate into
//     front mesh lists, beside one reused GLU tessellator that collects the triangles of the same pieces into
//     a plain array;
// (b) one ring of 1,000 vertices with 20 holes (both sides go through GLU).
// Ours runs two ways: one Tessellate call per piece, and one call for the whole array of pieces.
// Both sides read the same contour objects; GLU alone is one reused tessellator whose callbacks
// only assemble the triangles (GLU's own shortcut for small convex polygons included).
// GLU runs two ways: one reused tessellator, and a new tessellator for every piece. Beside them, a
// floor: only reading the positions and writing as many vertices into the same five lists as the
// output holds (a plain loop in fan order with the constant attributes), the least any tessellator
// with this input and this output must do. The sides run in alternating rounds; the summary prints
// the best time of each and its ratio to the faster GLU.
#include "geometry/ContourSegment.h"
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

using foundation::TAffineVectorList;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;
using geometry::TContour;
using geometry::TContours;

namespace {

TContours* RingSet(const std::vector<std::vector<std::pair<double, double>>>& rings) {
    auto* set = TBaseObject::New<geometry::TSimpleContours>(nullptr);
    for (const auto& r : rings) {
        TContour* ring = set->AddContour();
        for (auto [x, y] : r)
            ring->AddPoint<geometry::TContourLineSegment>()->Position = {x, y, 0.0};
    }
    return set;
}

// (a) The cut tile pieces.
std::vector<TContours*> TilePieces() {
    // An L-shaped floor of 4 x 4 m with a 2 x 2 m corner cut away (metres).
    TOwned<TContours> room(RingSet({{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}}));
    const double a = std::numbers::pi / 6, c = std::cos(a), s = std::sin(a);
    const double w = 0.036, h = 0.028, joint = 0.002;
    std::vector<TContours*> pieces;
    const int n = 200;
    for (int i = -n; i < n && pieces.size() < 10000; ++i)
        for (int j = -n; j < n && pieces.size() < 10000; ++j) {
            const double u = i * (w + joint), v = j * (h + joint);
            std::vector<std::pair<double, double>> t;
            for (auto [du, dv] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
                const double x = u + du, y = v + dv;
                t.emplace_back(0.3 + c * x - s * y, 0.2 + s * x + c * y);
            }
            TOwned<TContours> tile(RingSet({t}));
            TContours* piece = tile->BooleanOp(geometry::TBooleanOperation::AND, room.get());
            if (piece->Count == 0) {
                foundation::FreeObject(piece);
                continue;
            }
            pieces.push_back(piece);
        }
    return pieces;
}

// (b) A 1,000-vertex ring with 20 holes.
std::vector<TContours*> RingWithHoles() {
    std::vector<std::vector<std::pair<double, double>>> rings(1);
    for (int i = 0; i < 1000; ++i) {
        const double t = 2 * std::numbers::pi * i / 1000, r = 10 + 0.5 * std::sin(7 * t);
        rings[0].emplace_back(r * std::cos(t), r * std::sin(t));
    }
    for (int k = 0; k < 20; ++k) {
        const double cx = -6 + (k % 5) * 3.0, cy = -5 + (k / 5) * 3.0;
        std::vector<std::pair<double, double>> hole;
        for (int i = 11; i >= 0; --i) {
            const double t = 2 * std::numbers::pi * i / 12;
            hole.emplace_back(cx + std::cos(t), cy + std::sin(t));
        }
        rings.push_back(hole);
    }
    return {RingSet(rings)};
}

struct TLists {
    TOwned<TAffineVectorList> v{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> t{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> n{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> tg{TBaseObject::New<TAffineVectorList>(nullptr)};
    TOwned<TAffineVectorList> b{TBaseObject::New<TAffineVectorList>(nullptr)};
};

void RunOurs(benchmark::State& state, const std::vector<TContours*>& sets, bool batch) {
    TLists lists;
    const geometry::TTessellationTarget front{lists.v.get(), lists.t.get(), lists.n.get(), lists.tg.get(),
                                              lists.b.get()};
    for (auto _ : state) {
        for (TAffineVectorList* l :
             {lists.v.get(), lists.t.get(), lists.n.get(), lists.tg.get(), lists.b.get()})
            l->Count = 0; // keep the storage, as a mesh that is rebuilt does
        if (batch)
            geometry::Tessellate(sets.data(), sets.size(), &front, nullptr, true, 0, 0.0);
        else
            for (const TContours* set : sets)
                geometry::Tessellate(*set, &front, nullptr, true, 0, 0.0);
        benchmark::DoNotOptimize(lists.v->Data);
        state.counters["vertices"] = lists.v->Count;
    }
}

// GLU alone: one tessellator for all polygons, triangles collected into a reserved array.
struct TGluCollector {
    std::vector<float> out;
    std::vector<double> fan; // the current primitive's vertices
    GLenum type = 0;
};

void GLAPIENTRY GluBegin(GLenum type, void* data) {
    auto* c = static_cast<TGluCollector*>(data);
    c->type = type;
    c->fan.clear();
}
void GLAPIENTRY GluVertex(void* vertex, void* data) {
    auto* c = static_cast<TGluCollector*>(data);
    const double* p = static_cast<const double*>(vertex);
    auto put = [c](const double* q) {
        c->out.push_back(static_cast<float>(q[0]));
        c->out.push_back(static_cast<float>(q[1]));
        c->out.push_back(static_cast<float>(q[2]));
    };
    const std::size_t k = c->fan.size() / 3;
    if (c->type == GL_TRIANGLES || k < 3) {
        put(p);
    } else if (c->type == GL_TRIANGLE_FAN) {
        put(&c->fan[0]);
        put(&c->fan[3 * (k - 1)]);
        put(p);
    } else {
        if (k % 2 == 1) {
            put(&c->fan[3 * (k - 1)]);
            put(&c->fan[3 * (k - 2)]);
        } else {
            put(&c->fan[3 * (k - 2)]);
            put(&c->fan[3 * (k - 1)]);
        }
        put(p);
    }
    c->fan.insert(c->fan.end(), p, p + 3);
}
void GLAPIENTRY GluEnd(void*) {}
std::vector<std::vector<double>>* combinePool = nullptr;
void GLAPIENTRY GluCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out) {
    combinePool->push_back({coords[0], coords[1], coords[2]});
    *out = combinePool->back().data();
}

void RunGlu(benchmark::State& state, const std::vector<TContours*>& sets, bool perPiece) {
    auto make = [] {
        GLUtesselator* tess = gluNewTess();
        using TCallback = void(GLAPIENTRY*)();
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TCallback>(&GluBegin));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TCallback>(&GluVertex));
        gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<TCallback>(&GluEnd));
        gluTessCallback(tess, GLU_TESS_COMBINE, reinterpret_cast<TCallback>(&GluCombine));
        gluTessNormal(tess, 0, 0, 1);
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        return tess;
    };
    GLUtesselator* tess = make();
    TGluCollector collector;
    std::vector<std::vector<double>> pool;
    combinePool = &pool;
    for (auto _ : state) {
        collector.out.clear();
        // The positions are fed straight from the vertex objects (GLU only reads them).
        for (const TContours* set : sets) {
            if (perPiece) {
                gluDeleteTess(tess);
                tess = make();
            }
            gluTessBeginPolygon(tess, &collector);
            for (int r = 0; r < set->Count; ++r) {
                const TContour* c = set->GetContour(r);
                gluTessBeginContour(tess);
                for (int i = 0; i < c->Count; ++i) {
                    auto* p = const_cast<TVec3d*>(&c->GetPoint(i)->Position);
                    gluTessVertex(tess, &p->x, &p->x);
                }
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
        }
        benchmark::DoNotOptimize(collector.out.data());
        state.counters["vertices"] = static_cast<double>(collector.out.size() / 3);
    }
    gluDeleteTess(tess);
    combinePool = nullptr;
}

// For scale: only reading every position of the pieces, as both sides must.
void RunWalk(benchmark::State& state, const std::vector<TContours*>& sets) {
    for (auto _ : state) {
        double sum = 0;
        for (const TContours* set : sets)
            for (int r = 0; r < set->Count; ++r) {
                const TContour* c = set->GetContour(r);
                for (int i = 0; i < c->Count; ++i)
                    sum += c->GetPoint(i)->Position.x;
            }
        benchmark::DoNotOptimize(sum);
    }
}

// The floor: the least any tessellator with this input and this output contract must do. Every
// position of every piece is read from the contour objects, and as many output vertices as a fan
// of each ring gives are written into the same five lists (positions, texture coordinates equal
// to the positions, and the constant normal, tangent and binormal), with no test of the ring's
// shape and no triangulation; the lists keep their storage, as ours do. Two forms: one pass that
// writes each ring as it is read, and two passes, all the positions read first into one array and
// then each list written in one sweep (the reads of the following pieces are then not held up by
// the writes). The summary takes the faster as the floor.
// With checkClass, each vertex is also asked what the output contract needs to know of it: that
// it is a straight segment (a curve feeds its subdivision) and no end join (which feeds nothing).
// Its class and kind lie on other cache lines of the vertex object than its position.
void RunFloor(benchmark::State& state, const std::vector<TContours*>& sets, bool twoPasses, bool checkClass) {
    using foundation::TVec3s;
    TLists lists;
    std::int32_t need = 0, positions = 0;
    for (const TContours* set : sets)
        for (int r = 0; r < set->Count; ++r) {
            const int n = set->GetContour(r)->Count;
            if (n < 3) continue;
            need += 3 * (n - 2);
            positions += n;
        }
    TAffineVectorList* all[] = {lists.v.get(), lists.t.get(), lists.n.get(), lists.tg.get(), lists.b.get()};
    for (TAffineVectorList* l : all)
        l->SetCapacity(need);
    std::vector<TVec3s> read(static_cast<std::size_t>(positions));
    std::vector<std::int32_t> ringSizes;
    ringSizes.reserve(sets.size() * 2);
    constexpr TVec3s normal = geometry::FrontNormal, tangent = geometry::FrontTangent,
                     binormal = geometry::FrontBinormal;
    auto single = [](const TVec3d& q) {
        return TVec3s{static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)};
    };
    auto feeds = [checkClass](const geometry::TContourPoint* point) {
        return !checkClass || (typeid(*point) == typeid(geometry::TContourLineSegment) &&
                               static_cast<const geometry::TContourSegment*>(point)->Kind !=
                                   geometry::TSegmentKind::EndJoin);
    };
    for (auto _ : state) {
        TVec3s* v = lists.v->List();
        TVec3s* t = lists.t->List();
        if (!twoPasses) {
            TVec3s* n = lists.n->List();
            TVec3s* tg = lists.tg->List();
            TVec3s* b = lists.b->List();
            for (const TContours* set : sets)
                for (int r = 0; r < set->Count; ++r) {
                    const TContour* c = set->GetContour(r);
                    if (c->Count < 3) continue;
                    TVec3s p[64];
                    int count = 0;
                    for (int i = 0; i < c->Count && count < 64; ++i)
                        if (const geometry::TContourPoint* point = c->GetPoint(i); feeds(point))
                            p[count++] = single(point->Position);
                    for (int k = 1; k + 1 < count; ++k) {
                        v[0] = t[0] = p[0];
                        v[1] = t[1] = p[k];
                        v[2] = t[2] = p[k + 1];
                        for (int j = 0; j < 3; ++j) {
                            n[j] = normal;
                            tg[j] = tangent;
                            b[j] = binormal;
                        }
                        v += 3;
                        t += 3;
                        n += 3;
                        tg += 3;
                        b += 3;
                    }
                }
        } else {
            ringSizes.clear();
            TVec3s* at = read.data();
            for (const TContours* set : sets)
                for (int r = 0; r < set->Count; ++r) {
                    const TContour* c = set->GetContour(r);
                    if (c->Count < 3) continue;
                    std::int32_t count = 0;
                    for (int i = 0; i < c->Count; ++i)
                        if (const geometry::TContourPoint* point = c->GetPoint(i); feeds(point)) {
                            *at++ = single(point->Position);
                            ++count;
                        }
                    ringSizes.push_back(count);
                }
            const TVec3s* p = read.data();
            for (const std::int32_t count : ringSizes) {
                for (int k = 1; k + 1 < count; ++k) {
                    v[0] = t[0] = p[0];
                    v[1] = t[1] = p[k];
                    v[2] = t[2] = p[k + 1];
                    v += 3;
                    t += 3;
                }
                p += count;
            }
            const std::ptrdiff_t made = v - lists.v->List();
            std::fill_n(lists.n->List(), made, normal);
            std::fill_n(lists.tg->List(), made, tangent);
            std::fill_n(lists.b->List(), made, binormal);
        }
        const auto written = static_cast<std::int32_t>(v - lists.v->List());
        for (TAffineVectorList* l : all)
            l->Count = written;
        benchmark::DoNotOptimize(lists.v->Data);
        benchmark::DoNotOptimize(lists.b->Data);
        benchmark::ClobberMemory();
        state.counters["vertices"] = written;
    }
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best; // "scenario/side" -> best ms over the rounds
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            name = name.substr(0, name.rfind('/')); // drop the round
            const double ms = r.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || ms < it->second) best[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    static const std::vector<TContours*> pieces = TilePieces();
    static const std::vector<TContours*> holes = RingWithHoles();
    // The first 500 pieces twenty times over: the same work with the objects in the cache, as when
    // a surface tessellates the pieces it has just cut.
    static std::vector<TContours*> hot;
    for (int k = 0; k < 20; ++k)
        hot.insert(hot.end(), pieces.begin(), pieces.begin() + std::min<std::size_t>(500, pieces.size()));
    std::size_t minV = 100, maxV = 0, total = 0;
    for (const TContours* p : pieces)
        for (int r = 0; r < p->Count; ++r) {
            const std::size_t n = static_cast<std::size_t>(p->GetContour(r)->Count);
            minV = std::min(minV, n);
            maxV = std::max(maxV, n);
            total += n;
        }
    std::size_t direct = 0, multi = 0;
    for (const TContours* p : pieces) {
        if (p->Count != 1) {
            ++multi;
            continue;
        }
        std::vector<TVec3d> ring;
        for (int i = 0; i < p->GetContour(0)->Count; ++i)
            ring.push_back(p->GetContour(0)->GetPoint(i)->Position);
        std::vector<std::int32_t> corners;
        direct +=
            geometry::TriangulateSimpleRing(ring.data(), static_cast<std::int32_t>(ring.size()), corners);
    }
    std::printf(
        "%zu tile pieces, %zu to %zu vertices (mean %.2f); %zu taken directly, %zu of several rings\n",
        pieces.size(), minV, maxV, pieces.empty() ? 0.0 : double(total) / double(pieces.size()), direct,
        multi);
    static const char* names[] = {"a_10000_tile_pieces", "b_ring1000_with_20_holes",
                                  "c_500_pieces_x20_cached"};
    const std::vector<TContours*>* inputs[] = {&pieces, &holes, &hot};
    for (int round = 1; round <= 3; ++round)
        for (int i = 0; i < 3; ++i) {
            const auto* in = inputs[i];
            std::string r = "/"; // appended, not joined: GCC 12 warns falsely on "/" + a string
            r += std::to_string(round);
            benchmark::RegisterBenchmark((std::string(names[i]) + "/ours" + r).c_str(),
                                         [in](benchmark::State& st) { RunOurs(st, *in, false); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(names[i]) + "/ours_all_at_once" + r).c_str(),
                                         [in](benchmark::State& st) { RunOurs(st, *in, true); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(names[i]) + "/glu" + r).c_str(),
                                         [in](benchmark::State& st) { RunGlu(st, *in, false); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(names[i]) + "/read_positions_only" + r).c_str(),
                                         [in](benchmark::State& st) { RunWalk(st, *in); })
                ->Unit(benchmark::kMillisecond);
            for (const bool checkClass : {false, true}) {
                const std::string floor = checkClass ? "/floor_class_kind" : "/floor";
                benchmark::RegisterBenchmark(
                    (std::string(names[i]) + floor + "_one_pass" + r).c_str(),
                    [in, checkClass](benchmark::State& st) { RunFloor(st, *in, false, checkClass); })
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(
                    (std::string(names[i]) + floor + "_two_passes" + r).c_str(),
                    [in, checkClass](benchmark::State& st) { RunFloor(st, *in, true, checkClass); })
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark((std::string(names[i]) + "/glu_new_tess_each" + r).c_str(),
                                         [in](benchmark::State& st) { RunGlu(st, *in, true); })
                ->Unit(benchmark::kMillisecond);
        }
    // A fifth of a second per benchmark unless the command line says otherwise: the three rounds of
    // every form keep the run under a minute.
    std::vector<char*> args(argv, argv + argc);
    static char minTime[] = "--benchmark_min_time=0.2";
    bool hasMinTime = false;
    for (int i = 1; i < argc; ++i)
        hasMinTime = hasMinTime || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    if (!hasMinTime) args.insert(args.begin() + 1, minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The floors by form: the faster of one and two passes, and each form on its own, beside the
    // form of ours that does the same (one call per piece writes piece after piece; the array form
    // reads the pieces first).
    auto best = [&reporter](const std::string& b, const char* side) { return reporter.best[b + side]; };
    auto floorOf = [&best](const std::string& b, const char* kind) {
        return std::min(best(b, (std::string(kind) + "_one_pass").c_str()),
                        best(b, (std::string(kind) + "_two_passes").c_str()));
    };
    std::printf("\n%-26s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s %9s\n", "scenario", "ours ms", "all ms",
                "GLU ms", "GLU new", "floor", "floor+cl", "reading", "ours/GLU", "all/GLU", "floor/GLU",
                "fl+cl/GLU");
    for (const char* n : names) {
        const std::string b(n);
        const double o = best(b, "/ours"), a = best(b, "/ours_all_at_once");
        const double fastest = std::min(best(b, "/glu"), best(b, "/glu_new_tess_each"));
        const double f = floorOf(b, "/floor"), fc = floorOf(b, "/floor_class_kind");
        auto ratio = [fastest](double x) { return fastest > 0 ? x / fastest : 0.0; };
        std::printf("%-26s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %9.3f %9.3f\n", n, o, a,
                    best(b, "/glu"), best(b, "/glu_new_tess_each"), f, fc, best(b, "/read_positions_only"),
                    ratio(o), ratio(a), ratio(f), ratio(fc));
    }
    std::printf(
        "(ours: one Tessellate call per piece; all: one call for all the pieces; floor: only reading\n"
        "every position from the contour objects and writing as many vertices as a fan of each ring\n"
        "gives into the same five lists, less than any tessellator with this input and output must\n"
        "do; floor+cl: the same, also asking each vertex its class and kind, as the output contract\n"
        "needs; reading: only reading the positions. The goal for the tile pieces is a time ratio to\n"
        "the fastest GLU of at most 0.1.)\n");
    {
        const std::string b(names[0]);
        const double fastest = std::min(best(b, "/glu"), best(b, "/glu_new_tess_each"));
        const double floor = floorOf(b, "/floor");
        const double floorRatio = fastest > 0 ? floor / fastest : 0.0;
        if (floorRatio > 0.1)
            std::printf("Note: on the tile pieces the floor alone takes %.3f of the fastest GLU, above 0.1:\n"
                        "no tessellator reading these contour objects and writing these five lists can\n"
                        "meet the goal on this input.\n",
                        floorRatio);
        else if (fastest > 0)
            std::printf("On the tile pieces the floor takes %.3f of the fastest GLU: the goal is within\n"
                        "reach of a tessellator with this input and output.\n",
                        floorRatio);
        if (floor > 0)
            std::printf("Tile pieces, ours beside the floor of its own form: one call per piece %.2f of the\n"
                        "one-pass floor (%.2f of it with class and kind); all at once %.2f of the two-pass\n"
                        "floor (%.2f of it with class and kind).\n",
                        best(b, "/ours") / best(b, "/floor_one_pass"),
                        best(b, "/ours") / best(b, "/floor_class_kind_one_pass"),
                        best(b, "/ours_all_at_once") / best(b, "/floor_two_passes"),
                        best(b, "/ours_all_at_once") / best(b, "/floor_class_kind_two_passes"));
    }
    benchmark::Shutdown();
    for (TContours* p : pieces)
        foundation::FreeObject(p);
    for (TContours* p : holes)
        foundation::FreeObject(p);
    return 0;
}
