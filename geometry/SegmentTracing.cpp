#include "geometry/MeshSections.h"

#include "geometry/ContourGrid.h"
#include "geometry/MeshSectionsInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace geometry {

using namespace foundation;
using mesh_sections_internal::Combine;
using mesh_sections_internal::RemoveDegenerate;
using mesh_sections_internal::SameXY;

// ---------------------------------------------------------------------------------------------
// Tracing rings

// Cuts a ring that touches itself into its simple loops.
struct TSegmentPoints::Loops {
    struct Touch {
        std::uint32_t edge; // the edge from vertex `edge` to the next one
        double along;       // (at - start) . (end - start)
        TPoint2d at;
    };
    // Where a position lies on the ring again, at another vertex or inside an edge, the ring is
    // cut there into loops, each going round as the ring went. Answers false (and no loops) when
    // the ring touches itself nowhere.
    bool Split(const std::vector<TVec3d>& ring);

    std::vector<std::vector<TVec3d>> loops;

private:
    std::vector<TPoint2d> pos_, full_;
    std::vector<std::uint32_t> order_, byY_, ids_, stack_;
    std::vector<std::ptrdiff_t> where_;
    std::vector<Touch> touches_;
};

bool TSegmentPoints::Loops::Split(const std::vector<TVec3d>& ring) {
    loops.clear();
    const std::size_t n = ring.size();
    if (n < 3) return false;
    // Compared as the boolean operations compare them: on the contour grid, exactly.
    pos_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        pos_[i] = {SnapCoordinate(ring[i].x), SnapCoordinate(ring[i].y)};
    auto byXY = [](const std::vector<TPoint2d>& p) {
        return [&p](std::uint32_t a, std::uint32_t b) {
            return p[a].x < p[b].x || (p[a].x == p[b].x && p[a].y < p[b].y);
        };
    };
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_.begin(), order_.end(), byXY(pos_));
    bool repeated = false;
    for (std::size_t k = 1; k < n && !repeated; ++k)
        repeated = pos_[order_[k]] == pos_[order_[k - 1]];
    // Vertices lying inside an edge of the ring: the ring touches itself there as well. Each edge
    // looks at the vertices within its extent along the axis where that extent is smaller (the
    // ones at its own height for a horizontal edge).
    byY_.assign(order_.begin(), order_.end());
    std::sort(byY_.begin(), byY_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return pos_[a].y < pos_[b].y || (pos_[a].y == pos_[b].y && pos_[a].x < pos_[b].x);
    });
    touches_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const TPoint2d a = pos_[i], b = pos_[(i + 1) % n];
        if (a == b) continue;
        const double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
        const double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
        const bool alongX = maxX - minX <= maxY - minY;
        const std::vector<std::uint32_t>& sorted = alongX ? order_ : byY_;
        auto k = std::lower_bound(
            sorted.begin(), sorted.end(), alongX ? minX : minY,
            [this, alongX](std::uint32_t v, double c) { return (alongX ? pos_[v].x : pos_[v].y) < c; });
        for (; k != sorted.end() && (alongX ? pos_[*k].x : pos_[*k].y) <= (alongX ? maxX : maxY); ++k) {
            const TPoint2d v = pos_[*k];
            if (v.x < minX || v.x > maxX || v.y < minY || v.y > maxY || v == a || v == b ||
                OrientSign(a, b, v) != 0)
                continue;
            touches_.push_back(
                {static_cast<std::uint32_t>(i), (v.x - a.x) * (b.x - a.x) + (v.y - a.y) * (b.y - a.y), v});
        }
    }
    if (!repeated && touches_.empty()) return false;
    // The ring with the touching vertices put into the edges they lie on.
    std::sort(touches_.begin(), touches_.end(), [](const Touch& p, const Touch& q) {
        return p.edge != q.edge ? p.edge < q.edge : p.along < q.along;
    });
    full_.clear();
    for (std::size_t i = 0, k = 0; i < n; ++i) {
        full_.push_back(pos_[i]);
        for (; k < touches_.size() && touches_[k].edge == i; ++k)
            if (!(touches_[k].at == full_.back())) full_.push_back(touches_[k].at);
    }
    // One number for each position.
    const std::size_t m = full_.size();
    order_.resize(m);
    for (std::size_t i = 0; i < m; ++i)
        order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_.begin(), order_.end(), byXY(full_));
    ids_.resize(m);
    std::uint32_t id = 0;
    for (std::size_t k = 0; k < m; ++k) {
        if (k > 0 && !(full_[order_[k]] == full_[order_[k - 1]])) ++id;
        ids_[order_[k]] = id;
    }
    // Round the ring with a stack of the vertices since the start: a position met again closes
    // the loop from its first meeting, which leaves the stack; what stays at the end is the loop
    // through the start. Loops of fewer than three vertices enclose nothing.
    where_.assign(static_cast<std::size_t>(id) + 1, -1);
    stack_.clear();
    auto emit = [this](std::size_t from) {
        if (stack_.size() - from < 3) return;
        std::vector<TVec3d>& loop = loops.emplace_back();
        for (std::size_t k = from; k < stack_.size(); ++k)
            loop.push_back({full_[stack_[k]].x, full_[stack_[k]].y, 0.0});
    };
    for (std::size_t i = 0; i < m; ++i) {
        const std::ptrdiff_t at = where_[ids_[i]];
        if (at < 0) {
            where_[ids_[i]] = static_cast<std::ptrdiff_t>(stack_.size());
            stack_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        emit(static_cast<std::size_t>(at));
        while (stack_.size() > static_cast<std::size_t>(at) + 1) {
            where_[ids_[stack_.back()]] = -1;
            stack_.pop_back();
        }
    }
    emit(0);
    return true;
}

// The working lists of one trace.
struct TSegmentPoints::Trace {
    struct Alternative {
        TSegmentDesc* end;
        std::size_t length; // the trace length when it was pushed
    };
    using TTraceList = std::vector<TSegmentDesc*>;
    using TStackList = std::vector<Alternative>;
    TTraceList steps; // the chosen ends; step i leaves the i-th point of the trace
    TStackList stack; // the alternatives not taken
    std::vector<TSegment*> visited;
    std::vector<TVec3d> ring;
    Loops loops; // the simple loops of a ring that touches itself
};

TSegmentPoint* TSegmentPoints::LeftmostPoint() {
    // Smallest x, then smallest y (the first added of equal positions); points without segments
    // are removed on the way. The live points are kept in that order while rings are traced:
    // points only lose segments then, so the leftmost one is never before the cursor.
    if (!leftmostValid_) {
        leftmost_.clear();
        for (auto& p : points_)
            if (p) leftmost_.push_back({p.get(), p->slot_});
        std::stable_sort(leftmost_.begin(), leftmost_.end(), [](const Ordered& a, const Ordered& b) {
            return a.point->position.x < b.point->position.x ||
                   (a.point->position.x == b.point->position.x && a.point->position.y < b.point->position.y);
        });
        leftmostCursor_ = 0;
        leftmostValid_ = true;
    }
    while (leftmostCursor_ < leftmost_.size()) {
        const Ordered& o = leftmost_[leftmostCursor_];
        if (o.slot >= points_.size() || points_[o.slot].get() != o.point) {
            ++leftmostCursor_; // freed
            continue;
        }
        if (!o.point->HasSegments()) {
            RemovePoint(o.point);
            ++leftmostCursor_;
            continue;
        }
        return o.point;
    }
    return nullptr;
}

namespace {

// One engine serves every operation of the sections; its buffers carry over between calls.
TBooleanEngine& SectionEngine() {
    thread_local TBooleanEngine engine;
    engine.Clear();
    return engine;
}

// Loads rings as an operand the way the contour model loads rings of plain lines holding them
// (positions, marks, carried values, group flags). No tags: no vertex is taken from a source.
void LoadRings(TBooleanEngine& engine, int operand, const TBooleanResult& rings) {
    for (const TBooleanResultRing& r : rings.rings) {
        engine.BeginRing(operand, r.group);
        for (std::uint32_t i = 0; i < r.count; ++i) {
            const TBooleanResultVertex& v = rings.vertices[r.start + i];
            engine.AddVertex(v.x, v.y, v.mark, v.carried);
        }
    }
}

void AppendRing(TBooleanResult& to, const TBooleanResult& from, std::size_t ring) {
    TBooleanResultRing r = from.rings[ring];
    const auto first = from.vertices.begin() + r.start;
    r.start = static_cast<std::uint32_t>(to.vertices.size());
    r.sourceRing = -1;
    to.vertices.insert(to.vertices.end(), first, first + r.count);
    to.rings.push_back(r);
}

} // namespace

namespace mesh_sections_internal {

// result := a op b.
void Combine(TBooleanOperation op, const TBooleanResult& a, const TBooleanResult& b, TBooleanResult& result) {
    TBooleanEngine& engine = SectionEngine();
    LoadRings(engine, TBooleanEngine::kA, a);
    LoadRings(engine, TBooleanEngine::kB, b);
    engine.Execute(op, 0, false, result);
}

// Drops the rings of fewer than three vertices or without area (TContours::RemoveDegenerate).
void RemoveDegenerate(TBooleanResult& region, int minPoints) {
    TBooleanResult kept;
    for (std::size_t i = 0; i < region.rings.size(); ++i)
        if (region.rings[i].count >= static_cast<std::uint32_t>(minPoints) &&
            std::fabs(region.SignedArea(i)) > 1e-12)
            AppendRing(kept, region, i);
    if (kept.rings.size() != region.rings.size()) region = std::move(kept);
}

} // namespace mesh_sections_internal

// The region traced so far. Every ring is added to or subtracted from it in the order the rings
// are traced; a run of rings with the same operation is first united by halves (result op r1 op r2
// ... = result op (r1 + r2 + ...)), so that many rings cost n log n rather than n^2. The rings stay
// engine rings throughout: no contour objects are made until the caller takes the region.
//
// A hole (a clockwise ring with no solid on the inside of any of its edges) is held back until
// the walks reach its leftmost point (smallest x, then smallest y): a walk may close the hole
// before the ring round it, which starts further left but is traced later (by a later walk, or
// by the same walk after the hole; or the hole is a loop of a ring touching itself, met at a
// corner by a face inside the solids). The holes then go in after the rings round them, as they
// would had their own walk traced them. Of holes sharing their leftmost point the larger goes
// first.
struct TSegmentPoints::Results {
    explicit Results(TBooleanResult& target) : region(target) { region.Clear(); }

    TBooleanResult& region;
    TBooleanOperation op = TBooleanOperation::ADD;
    TBooleanResult run; // the rings of the run, each one region
    TBooleanResult all, united;
    struct Held {
        TBooleanOperation op;
        std::size_t start, count; // in heldPoints, in the order to apply
        TPoint2d leftmost;
        double area; // without sign
    };
    std::vector<Held> held; // in the order above while heldSorted
    bool heldSorted = true;
    std::vector<TVec3d> heldPoints, ring;

    // Adds a ring to the run; `reversed` keeps its first point and reverses the others.
    void Apply(TBooleanOperation ringOp, const std::vector<TVec3d>& ring, bool reversed) {
        if (!run.rings.empty() && ringOp != op) Flush();
        op = ringOp;
        TBooleanResultRing r;
        r.start = static_cast<std::uint32_t>(run.vertices.size());
        r.count = static_cast<std::uint32_t>(ring.size());
        run.rings.push_back(r);
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const TVec3d& p = ring[reversed && k > 0 ? ring.size() - k : k];
            TBooleanResultVertex v;
            v.x = p.x;
            v.y = p.y;
            run.vertices.push_back(v);
        }
    }
    // Holds a hole back as above (Apply's arguments).
    void Hold(TBooleanOperation ringOp, const std::vector<TVec3d>& loop, bool reversed) {
        if (loop.empty()) return;
        Held h{ringOp, heldPoints.size(), loop.size(), {loop[0].x, loop[0].y}, 0.0};
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const TVec3d& p = loop[reversed && k > 0 ? loop.size() - k : k];
            const TVec3d &u = loop[k], &v = loop[(k + 1) % loop.size()];
            h.area += u.x * v.y - v.x * u.y;
            if (p.x < h.leftmost.x || (p.x == h.leftmost.x && p.y < h.leftmost.y)) h.leftmost = {p.x, p.y};
            heldPoints.push_back(p);
        }
        h.area = std::fabs(h.area);
        held.push_back(h);
        heldSorted = false;
    }
    // Applies the held holes whose leftmost point lies before the point where the next walk
    // starts (nil: all of them).
    void Reach(const TVec3d* start) {
        if (held.empty()) return;
        if (!heldSorted) {
            std::stable_sort(held.begin(), held.end(), [](const Held& p, const Held& q) {
                if (p.leftmost.x != q.leftmost.x) return p.leftmost.x < q.leftmost.x;
                if (p.leftmost.y != q.leftmost.y) return p.leftmost.y < q.leftmost.y;
                return p.area > q.area;
            });
            heldSorted = true;
        }
        auto before = [start](const Held& h) {
            return start == nullptr || h.leftmost.x < start->x ||
                   (h.leftmost.x == start->x && h.leftmost.y < start->y);
        };
        std::size_t k = 0;
        for (; k < held.size() && before(held[k]); ++k) {
            ring.assign(heldPoints.begin() + static_cast<std::ptrdiff_t>(held[k].start),
                        heldPoints.begin() + static_cast<std::ptrdiff_t>(held[k].start + held[k].count));
            Apply(held[k].op, ring, false);
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(k));
        if (held.empty()) heldPoints.clear();
    }
    // The closed rings as traced (counter-clockwise, each with its turn: +1, or -1 for one traced
    // clockwise), and those of them that are clockwise and partly covered by solids. Kept only
    // with the holes kept.
    TBooleanResult traced;
    std::vector<int> tracedTurn;
    std::vector<std::size_t> partlyCovered;
    void Record(const std::vector<TVec3d>& ring, bool counterClockwise) {
        TBooleanResultRing r;
        r.start = static_cast<std::uint32_t>(traced.vertices.size());
        r.count = static_cast<std::uint32_t>(ring.size());
        traced.rings.push_back(r);
        tracedTurn.push_back(counterClockwise ? 1 : -1);
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const TVec3d& p = ring[!counterClockwise && k > 0 ? ring.size() - k : k];
            TBooleanResultVertex v;
            v.x = p.x;
            v.y = p.y;
            traced.vertices.push_back(v);
        }
    }
    // The ring recorded last is one of the partly covered.
    void MarkPartlyCovered() { partlyCovered.push_back(traced.rings.size() - 1); }

    void Finish() {
        Reach(nullptr);
        Flush();
        if (partlyCovered.empty()) return;
        // Inside a ring that is partly covered, the region is where the traced rings wind round
        // more than zero times: each ring inside it splits its pieces into those the ring holds
        // (turned once more) and the rest. What winds round no more than zero times goes.
        TBooleanResult uncovered, one, inside, outside;
        for (std::size_t m : partlyCovered) {
            one.Clear();
            AppendRing(one, traced, m);
            const auto [lo, hi] = Bounds(traced, m);
            std::map<int, TBooleanResult> pieces, next;
            pieces[0] = one;
            for (std::size_t t = 0; t < traced.rings.size() && !pieces.empty(); ++t) {
                const auto [tlo, thi] = Bounds(traced, t);
                if (thi.x < lo.x || tlo.x > hi.x || thi.y < lo.y || tlo.y > hi.y) continue;
                one.Clear();
                AppendRing(one, traced, t);
                next.clear();
                for (auto& [level, piece] : pieces) {
                    Combine(TBooleanOperation::AND, piece, one, inside);
                    Combine(TBooleanOperation::SUB, piece, one, outside);
                    AddPiece(next, level + tracedTurn[t], inside);
                    AddPiece(next, level, outside);
                }
                std::swap(pieces, next);
            }
            for (auto& [level, piece] : pieces)
                if (level <= 0) AddPiece(uncovered, piece);
        }
        if (uncovered.rings.empty()) return;
        Combine(TBooleanOperation::SUB, region, uncovered, united);
        std::swap(region, united);
    }
    static std::pair<TPoint2d, TPoint2d> Bounds(const TBooleanResult& rings, std::size_t ring) {
        TPoint2d lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        TPoint2d hi{-lo.x, -lo.y};
        const TBooleanResultRing& r = rings.rings[ring];
        for (std::uint32_t k = 0; k < r.count; ++k) {
            const TBooleanResultVertex& v = rings.vertices[r.start + k];
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y)};
        }
        return {lo, hi};
    }
    void AddPiece(std::map<int, TBooleanResult>& pieces, int level, TBooleanResult& piece) {
        if (piece.rings.empty()) return;
        auto [at, made] = pieces.try_emplace(level);
        if (made)
            at->second = std::move(piece);
        else
            AddPiece(at->second, piece);
        piece.Clear();
    }
    void AddPiece(TBooleanResult& to, const TBooleanResult& piece) {
        if (to.rings.empty()) {
            to = piece;
            return;
        }
        Combine(TBooleanOperation::ADD, to, piece, united);
        std::swap(to, united);
    }
    void Flush() {
        if (run.rings.empty()) return;
        // Rings whose boxes overlap no other ring's box need no union among themselves: the run
        // falls into groups of overlapping boxes, each group is united by halves, and the
        // disjoint groups together take part in one operation with the region.
        const std::size_t n = run.rings.size();
        std::vector<TPoint2d> lo(n, TPoint2d{1e9, 1e9}), hi(n, TPoint2d{-1e9, -1e9});
        std::vector<std::size_t> group(n), order(n);
        for (std::size_t i = 0; i < n; ++i) {
            group[i] = order[i] = i;
            const TBooleanResultRing& r = run.rings[i];
            for (std::uint32_t k = 0; k < r.count; ++k) {
                const TBooleanResultVertex& v = run.vertices[r.start + k];
                lo[i] = {std::min(lo[i].x, v.x), std::min(lo[i].y, v.y)};
                hi[i] = {std::max(hi[i].x, v.x), std::max(hi[i].y, v.y)};
            }
        }
        auto find = [&group](std::size_t i) {
            while (group[i] != i)
                i = group[i] = group[group[i]];
            return i;
        };
        std::sort(order.begin(), order.end(),
                  [&lo](std::size_t a, std::size_t b) { return lo[a].x < lo[b].x; });
        std::vector<std::size_t> active;
        for (std::size_t i : order) {
            for (std::size_t k = 0; k < active.size();) {
                const std::size_t j = active[k];
                if (hi[j].x < lo[i].x) {
                    active[k] = active.back();
                    active.pop_back();
                    continue;
                }
                if (lo[j].y <= hi[i].y && lo[i].y <= hi[j].y) group[find(i)] = find(j);
                ++k;
            }
            active.push_back(i);
        }
        // The members of every group in the sweep's order, the groups in the order of their roots.
        std::vector<std::size_t> groupStart(n + 1, 0), members(n);
        for (std::size_t i : order)
            ++groupStart[find(i) + 1];
        for (std::size_t g = 0; g < n; ++g)
            groupStart[g + 1] += groupStart[g];
        std::vector<std::size_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (std::size_t i : order)
            members[fill[find(i)]++] = i;
        all.Clear();
        std::vector<TBooleanResult> parts;
        for (std::size_t g = 0; g < n; ++g) {
            const std::size_t first = groupStart[g], count = groupStart[g + 1] - first;
            if (count == 1) AppendRing(all, run, members[first]);
            if (count <= 1) continue;
            parts.assign(count, TBooleanResult{});
            for (std::size_t i = 0; i < count; ++i)
                AppendRing(parts[i], run, members[first + i]);
            while (parts.size() > 1) {
                std::size_t w = 0;
                for (std::size_t i = 0; i < parts.size(); i += 2) {
                    if (i + 1 < parts.size()) {
                        Combine(TBooleanOperation::ADD, parts[i], parts[i + 1], united);
                        std::swap(parts[i], united);
                    }
                    if (w != i) parts[w] = std::move(parts[i]);
                    ++w;
                }
                parts.resize(w);
            }
            for (std::size_t r = 0; r < parts.front().rings.size(); ++r)
                AppendRing(all, parts.front(), r);
        }
        Combine(op, region, all, united);
        std::swap(region, united);
        run.Clear();
    }
};

void TSegmentPoints::EmitRing(Trace& t, std::size_t from, bool backward, bool skipClockwise,
                              Results& result) {
    std::vector<TVec3d>& ring = t.ring;
    ring.clear();
    if (t.steps.size() - from >= 3) {
        ring.reserve(t.steps.size() - from);
        for (std::size_t k = from; k < t.steps.size(); ++k) {
            const TVec3d& p = t.steps[k]->Point()->position;
            ring.push_back(TVec3d{p.x, p.y, 0.0});
        }
        if (backward) std::reverse(ring.begin(), ring.end());
    }
    for (std::size_t k = from; k < t.steps.size(); ++k)
        t.steps[k]->segment->Unlink();
    t.steps.resize(from);
    if (ring.empty()) return;
    // A ring that touches itself (a hole and a face beside it met at one corner) goes in as its
    // simple loops, each by its own turn: taken whole, a clockwise loop would count with the
    // counter-clockwise rest, and a hole would be filled.
    if (!t.loops.Split(ring)) {
        ApplyRing(ring, skipClockwise, result);
        return;
    }
    for (const std::vector<TVec3d>& loop : t.loops.loops)
        ApplyRing(loop, skipClockwise, result);
}

void TSegmentPoints::ApplyRing(const std::vector<TVec3d>& ring, bool skipClockwise, Results& result) {
    const bool counterClockwise = TContour::PolylineIsCounterClockwise(ring);
    if (!skipClockwise) result.Record(ring, counterClockwise);
    if (counterClockwise) {
        result.Apply(TBooleanOperation::ADD, ring, false);
    } else if (!skipClockwise) {
        int least = 0, most = 0;
        WindingInside(ring, least, most);
        // (reversed as TContour::Reverse turns it)
        if (most <= 0)
            result.Hold(TBooleanOperation::SUB, ring, true);
        else if (least <= 0)
            result.MarkPartlyCovered();
    }
    // A clockwise ring inside which no solid winds along any of its edges is a hole: it is held
    // back (Results) until the walks reach its leftmost point, after every ring round it. Inside
    // which the solids wind along every edge, it is a face that overlapping solids bound with
    // their edges but another solid covers: it is no hole and takes nothing away. A ring between
    // the two (a hole and a face a solid covers, traced as one ring) takes away, at the end, only
    // the part of it that no solid covers (Results::Finish).
}

std::size_t TSegmentPoints::WindingBand(double y) const {
    const double k = std::floor((y - windingBandY0_) / windingBandH_);
    return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(windingBandStart_.size() - 2)));
}

void TSegmentPoints::BandWindingEdges() {
    // Bands about as high as an edge, at most four for each edge; left unbanded for few edges,
    // heights that are not finite, or edges that would be listed many times over.
    windingBandStart_.clear();
    windingBandEdges_.clear();
    const std::size_t n = windingEdges_.size();
    if (n < 64) return;
    const double y0 = windingEdges_.front().yLow;
    double y1 = y0, heights = 0.0;
    for (const WindingEdge& e : windingEdges_) {
        y1 = std::max(y1, e.yHigh);
        heights += e.yHigh - e.yLow;
    }
    if (!std::isfinite(y1 - y0) || !std::isfinite(heights) || !(y1 > y0)) return;
    windingBandY0_ = y0;
    windingBandH_ = std::max(heights / static_cast<double>(n), (y1 - y0) / (4.0 * static_cast<double>(n)));
    const double bands = std::floor((y1 - y0) / windingBandH_) + 1.0;
    if (!(windingBandH_ > 0.0) || !(bands <= 4.0 * static_cast<double>(n) + 1.0)) return;
    windingBandStart_.assign(static_cast<std::size_t>(bands) + 1, 0);
    std::size_t entries = 0;
    for (const WindingEdge& e : windingEdges_)
        entries += WindingBand(e.yHigh) - WindingBand(e.yLow) + 1;
    if (entries > 8 * n) {
        windingBandStart_.clear();
        return;
    }
    for (const WindingEdge& e : windingEdges_)
        for (std::size_t k = WindingBand(e.yLow), top = WindingBand(e.yHigh); k <= top; ++k)
            ++windingBandStart_[k + 1];
    for (std::size_t k = 1; k < windingBandStart_.size(); ++k)
        windingBandStart_[k] += windingBandStart_[k - 1];
    windingBandEdges_.resize(entries);
    std::vector<std::uint32_t> fill(windingBandStart_.begin(), windingBandStart_.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::size_t k = WindingBand(windingEdges_[i].yLow), top = WindingBand(windingEdges_[i].yHigh);
             k <= top; ++k)
            windingBandEdges_[fill[k]++] = i;
}

void TSegmentPoints::WindingInside(const std::vector<TVec3d>& ring, int& least, int& most) const {
    // The point q just inside the middle of an edge (on its right, the ring being clockwise),
    // nearer to that edge than to anything else: the segments crossing the horizontal ray from q
    // to the right, upward ones counted +1 and downward ones -1. A segment's y range is taken half
    // open, as at a height just above the edge's middle (just below it for a horizontal edge
    // going left to right, whose inside is below).
    auto windingBeside = [this](const TVec3d& a, const TVec3d& b) {
        const TPoint2d m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
        const double tolerance = 1e-9 * (1.0 + std::fabs(m.x));
        const bool horizontal = a.y == b.y;
        const bool left = !horizontal && b.y < a.y; // q lies just left of the middle
        const bool below = horizontal && b.x > a.x;
        int winding = 0;
        auto count = [&](const WindingEdge& e) {
            if (below ? (e.yLow >= m.y || m.y > e.yHigh) : (e.yLow > m.y || m.y >= e.yHigh)) return;
            const double x = e.x0 + (m.y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            if (x > m.x + tolerance || (left && x >= m.x - tolerance)) winding += e.up;
        };
        if (windingBandStart_.empty()) {
            for (const WindingEdge& e : windingEdges_) {
                if (e.yLow > m.y) break;
                count(e);
            }
        } else {
            // Every edge whose y range holds m.y lies in m.y's band.
            const std::size_t k = WindingBand(m.y);
            for (std::uint32_t i = windingBandStart_[k]; i < windingBandStart_[k + 1]; ++i)
                count(windingEdges_[windingBandEdges_[i]]);
        }
        return winding;
    };
    const std::size_t n = ring.size();
    least = std::numeric_limits<int>::max();
    most = std::numeric_limits<int>::min();
    for (std::size_t k = 0; k < n; ++k) {
        if (SameXY(ring[k], ring[(k + 1) % n])) continue;
        const int w = windingBeside(ring[k], ring[(k + 1) % n]);
        least = std::min(least, w);
        most = std::max(most, w);
    }
    if (least > most) least = most = 0;
}

void TSegmentPoints::EmitHull(Trace& t, Results& result) {
    std::vector<TVec3d> pts;
    for (TSegment* s : t.visited) {
        if (!s->Linked()) continue;
        for (const TSegmentPoint* p : {s->StartPoint(), s->EndPoint()}) {
            const TVec3d q{p->position.x, p->position.y, 0.0};
            if (std::none_of(pts.begin(), pts.end(), [&](const TVec3d& o) { return SameXY(o, q); }))
                pts.push_back(q);
        }
        s->Unlink();
    }
    if (pts.size() <= 3) return;
    const TOwned<TContours> hull(TContours::CreateConvexHull(pts));
    std::vector<TVec3d>& ring = t.ring;
    ring.clear();
    if (hull->Count > 0) ring = hull->GetContour(0)->Polyline();
    result.Apply(TBooleanOperation::ADD, ring, false);
}

TSimpleContours* TSegmentPoints::BuildContours(bool skipClockwise) {
    TBooleanResult region;
    BuildRegion(skipClockwise, region);
    TOwned<TSimpleContours> set(TBaseObject::New<TSimpleContours>(nullptr));
    set->TakeResult(region, {});
    return set.release();
}

void TSegmentPoints::BuildRegion(bool skipClockwise, TBooleanResult& region) {
    Results result(region);
    leftmostValid_ = false;
    // No point is looked up from here on.
    hash_.clear();
    hashUsed_ = 0;
    // Each walk is bounded: a graph that keeps a walk going longer than this is taken as open.
    const std::size_t stepLimit = 8 * segmentCount_ + 16;
    windingEdges_.clear();
    if (!skipClockwise) {
        for (const auto& s : segments_) {
            if (!s) continue;
            const TVec3d &a = s->StartPoint()->position, &b = s->EndPoint()->position;
            if (a.y == b.y) continue;
            windingEdges_.push_back(
                {std::min(a.y, b.y), std::max(a.y, b.y), a.x, a.y, b.x, b.y, b.y > a.y ? 1 : -1});
        }
        std::sort(windingEdges_.begin(), windingEdges_.end(),
                  [](const WindingEdge& p, const WindingEdge& q) { return p.yLow < q.yLow; });
        BandWindingEdges();
    }

    // One walk from a point, forward through out-rings or backward through in-rings. Answers true
    // when the walk closed on its start, false at a dead end without alternatives (the point where
    // it stopped is left in `at`).
    auto walk = [&](Trace& t, TSegmentPoint* start, bool backward, TSegmentPoint*& at) -> bool {
        ++traceNo_;
        t.steps.clear();
        t.stack.clear();
        TSegmentPoint* cur = start;
        const TSegmentDesc* arriving = nullptr;
        TSegmentDesc* forced = nullptr;
        for (std::size_t steps = 0;; ++steps) {
            if (steps >= stepLimit) {
                at = cur;
                return false;
            }
            TSegmentDesc* d = forced;
            forced = nullptr;
            if (d == nullptr) d = TSegmentDesc::ChooseNext(backward ? cur->inRing : cur->outRing, arriving);
            if (d == nullptr) {
                // Dead end: go back to the most recent alternative that is still open.
                while (!t.stack.empty()) {
                    const Trace::Alternative alt = t.stack.back();
                    t.stack.pop_back();
                    if (!alt.end->Linked() || alt.end->traceMark == traceNo_ || alt.length > t.steps.size())
                        continue;
                    t.steps.resize(alt.length);
                    cur = alt.end->Point();
                    forced = alt.end;
                    break;
                }
                if (forced == nullptr) {
                    at = cur;
                    return false;
                }
                continue;
            }
            // Append the end and remember its ring neighbour as an alternative.
            cur->traceNo_ = traceNo_;
            cur->traceIndex_ = t.steps.size();
            t.steps.push_back(d);
            t.visited.push_back(d->segment);
            d->traceMark = traceNo_;
            TSegmentDesc* alt = backward ? d->next : d->prev;
            if (alt != d && alt->traceMark != traceNo_) t.stack.push_back({alt, t.steps.size() - 1});
            TSegmentPoint* next = d->OtherPoint();
            arriving = backward ? &d->segment->start : &d->segment->end;
            if (next->traceNo_ == traceNo_ && next->traceIndex_ < t.steps.size() &&
                t.steps[next->traceIndex_]->Point() == next) {
                const std::size_t from = next->traceIndex_;
                EmitRing(t, from, backward, skipClockwise, result);
                if (from == 0) return true;
                while (!t.stack.empty() && t.stack.back().length > from)
                    t.stack.pop_back();
                cur = next;
                if (!t.stack.empty()) {
                    const Trace::Alternative top = t.stack.back();
                    if (top.length == from && top.end->Linked() && top.end->traceMark != traceNo_ &&
                        top.end->Point() == cur) {
                        t.stack.pop_back();
                        forced = top.end;
                        continue;
                    }
                }
                const TSegmentDesc* last = t.steps.back();
                arriving = backward ? &last->segment->start : &last->segment->end;
                continue;
            }
            cur = next;
        }
    };

    Trace t;
    for (;;) {
        TSegmentPoint* start = LeftmostPoint();
        if (start == nullptr) break;
        result.Reach(&start->position);
        t.visited.clear();
        TSegmentPoint* at = nullptr;
        if (walk(t, start, false, at)) continue;
        if (walk(t, at, true, at)) continue;
        EmitHull(t, result);
    }
    // Everything is consumed: the unlinked segments and the points go.
    segments_.clear();
    segmentCount_ = 0;
    points_.clear();
    pointCount_ = 0;
    segmentPool_.Release();
    pointPool_.Release();
    leftmost_.clear();
    leftmostValid_ = false;
    windingEdges_.clear();
    windingEdges_.shrink_to_fit();
    windingBandStart_.clear();
    windingBandEdges_.clear();
    result.Finish();
}

} // namespace geometry
