#include "geometry/BooleanEngine.h"

#include "foundation/LogSink.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace geometry {

namespace {

constexpr double kCoordinateLimit = kContourCoordinateLimit;

inline bool InRange(double v, double a, double b) {
    return a <= b ? (v >= a && v <= b) : (v >= b && v <= a);
}

// Lexicographic order of positions.
inline bool Before(TPoint2d p, TPoint2d q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

inline std::uint64_t PositionHash(double x, double y) {
    x += 0.0; // -0 and +0 are one position
    y += 0.0;
    std::uint64_t h = std::bit_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= std::bit_cast<std::uint64_t>(y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

// Asks for the slot of a position in an open-addressing table ahead of its use: the slots of many
// positions lie far apart in a big table, and the loops over vertices know the next ones early.
// (gcc 12 at -O3 drops __builtin_prefetch here, hence the instruction itself on x86-64.)
template <class Table>
inline void PrefetchSlot(const Table& table, double x, double y) {
    if (table.empty()) return;
    const void* slot = table.data() + (PositionHash(x, y) & (table.size() - 1));
#if defined(__x86_64__)
    asm volatile("prefetcht0 (%0)" : : "r"(slot));
#else
    __builtin_prefetch(slot);
#endif
}

constexpr std::size_t kPrefetchAhead = 32;
constexpr std::size_t kCachedSlots = 2048;

} // namespace

const char* BooleanOperationName(TBooleanOperation op) {
    switch (op) {
    case TBooleanOperation::ADD: return "ADD";
    case TBooleanOperation::SUB: return "SUB";
    case TBooleanOperation::AND: return "AND";
    case TBooleanOperation::XOR: return "XOR";
    case TBooleanOperation::COL: return "COL";
    }
    return "";
}

const char* PointClassName(TPointClass c) {
    switch (c) {
    case TPointClass::Undef: return "Undef";
    case TPointClass::Outside: return "Outside";
    case TPointClass::Inside: return "Inside";
    case TPointClass::Shared1: return "Shared1";
    case TPointClass::Shared2: return "Shared2";
    }
    return "";
}

double TBooleanResult::SignedArea(std::size_t ring) const {
    const TBooleanResultRing& r = rings[ring];
    double sum = 0.0;
    for (std::uint32_t i = 0; i < r.count; ++i) {
        const TBooleanResultVertex& a = vertices[r.start + i];
        const TBooleanResultVertex& b = vertices[r.start + (i + 1 < r.count ? i + 1 : 0)];
        sum += (a.x + b.x) * (b.y - a.y);
    }
    return sum * 0.5;
}

double TBooleanResult::TotalArea() const {
    double sum = 0.0;
    for (std::size_t i = 0; i < rings.size(); ++i)
        sum += SignedArea(i);
    return sum;
}

int TBooleanResult::Winding(TPoint2d q) const {
    int w = 0;
    for (const TBooleanResultRing& ring : rings)
        for (std::uint32_t i = 0; i < ring.count; ++i) {
            const TBooleanResultVertex& a = vertices[ring.start + i];
            const TBooleanResultVertex& b = vertices[ring.start + (i + 1) % ring.count];
            if (a.y <= q.y) {
                if (b.y > q.y && OrientSign({a.x, a.y}, {b.x, b.y}, q) > 0) ++w;
            } else if (b.y <= q.y && OrientSign({a.x, a.y}, {b.x, b.y}, q) < 0) {
                --w;
            }
        }
    return w;
}

bool TBooleanResult::HasCrossingEdges() const {
    std::vector<std::pair<TPoint2d, TPoint2d>> edges;
    for (const TBooleanResultRing& ring : rings)
        for (std::uint32_t i = 0; i < ring.count; ++i) {
            const TBooleanResultVertex& a = vertices[ring.start + i];
            const TBooleanResultVertex& b = vertices[ring.start + (i + 1) % ring.count];
            edges.push_back({{a.x, a.y}, {b.x, b.y}});
        }
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const auto [p, q] = edges[i];
            const auto [s, t] = edges[j];
            if (OrientSign(p, q, s) * OrientSign(p, q, t) < 0 &&
                OrientSign(s, t, p) * OrientSign(s, t, q) < 0)
                return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Operands

void TBooleanEngine::Clear() {
    verts_.clear();
    rings_.clear();
    geomCount_ = 0;
    coincident_.clear();
    if (slotUsed_ > 0) {
        slotUsed_ = 0;
        if (++generation_ == 0) {
            for (Slot& s : slots_)
                s.used = 0;
            generation_ = 1;
        }
    }
    queue_.clear();
    currentRing_ = -1;
    descriptorsBuilt_ = false;
    meetingsLinked_ = false;
    boundsValid_ = false;
    leftOutLogged_ = false;
    keptAppended_ = false;
    InvalidateIndex();
}

void TBooleanEngine::BeginRing(int operand, std::uint8_t group) {
    Ring r{};
    r.first = -1;
    r.operand = static_cast<std::uint8_t>(operand);
    r.group = group;
    r.alive = 1;
    rings_.push_back(r);
    currentRing_ = static_cast<int>(rings_.size()) - 1;
    meetingsLinked_ = false;
    InvalidateIndex();
}

void TBooleanEngine::AddVertex(double x, double y, std::uint8_t mark, double carried, std::int32_t tag) {
    if (currentRing_ < 0 || !rings_[currentRing_].alive) return;
    if (!(std::fabs(x) < kCoordinateLimit && std::fabs(y) < kCoordinateLimit)) {
        // Off the grid (or not a number): dropping the vertex alone would reshape the ring, so the
        // whole ring stays out of the operation.
        DropRing(currentRing_);
        boundsValid_ = false;
        if (!leftOutLogged_) {
            leftOutLogged_ = true;
            foundation::FoundationLog(foundation::LogCategoryError,
                                      "Boolean operation: a ring with a vertex beyond the coordinate range "
                                      "(2^29) or not a number was left out");
        }
        return;
    }
    boundsValid_ = false;
    meetingsLinked_ = false;
    InvalidateIndex();
    Vertex v{};
    v.x = x;
    v.y = y;
    v.carried = carried;
    v.ring = currentRing_;
    v.geom = -1;
    v.tag = tag;
    v.matched = -1;
    v.matchedIn = -1;
    v.pendingNext = -1;
    v.operand = rings_[currentRing_].operand;
    v.mark = mark;
    v.alive = 1;
    const int id = NewVertex(v);
    Ring& r = rings_[currentRing_];
    if (r.first < 0) {
        verts_[id].next = verts_[id].prev = id;
        r.first = id;
    } else {
        const int last = verts_[r.first].prev;
        verts_[id].prev = last;
        verts_[id].next = r.first;
        verts_[last].next = id;
        verts_[r.first].prev = id;
    }
    ++r.count;
}

void TBooleanEngine::KeepLoaded() {
    keptVerts_ = verts_;
    keptRings_ = rings_;
    // Whether the kept rings alone give the preparation nothing to do (no two vertices at one
    // position, no vertex on another ring's edge): then an operand that stays clear of them needs
    // only the point tests.
    keptClean_ = false;
    keptOperand_ = -1;
    for (const Ring& r : rings_)
        if (r.alive && r.count > 0) keptOperand_ = r.operand;
    if (keptOperand_ < 0) return;
    SnapVertices(keptOperand_);
    std::size_t live = 0;
    for (const Ring& r : rings_)
        live += r.alive ? static_cast<std::size_t>(r.count) : 0;
    AddPending();
    const bool noDuplicates = coincident_.empty();
    TouchOwnRings(keptOperand_);
    std::size_t after = 0;
    for (const Ring& r : rings_)
        after += r.alive ? static_cast<std::size_t>(r.count) : 0;
    keptClean_ = noDuplicates && geomCount_ == 0 && after == live;
    keptBoxes_.clear();
    for (const Ring& r : rings_) {
        if (!r.alive || r.count == 0) continue;
        int v = r.first;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            const Vertex& a = verts_[v];
            const Vertex& e = verts_[a.next];
            keptBoxes_.push_back({std::min(a.x, e.x) - kContourEpsilon, std::max(a.x, e.x) + kContourEpsilon,
                                  std::min(a.y, e.y) - kContourEpsilon, std::max(a.y, e.y) + kContourEpsilon,
                                  v});
        }
    }
    Clear();
}

bool TBooleanEngine::ClearOfKept() const {
    // One small ring of the other operand, without repeated positions, whose box meets no segment
    // box of the kept rings: nothing crosses, touches or coincides.
    if (!keptAppended_ || !keptClean_) return false;
    const int other = 1 - keptOperand_;
    int ring = -1;
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        const Ring& r = rings_[ri];
        if (!r.alive || r.count == 0 || r.operand != other) continue;
        if (ring >= 0) return false;
        ring = static_cast<int>(ri);
    }
    if (ring < 0 || rings_[ring].count > 16) return false;
    TPoint2d pts[16];
    int n = 0;
    for (int k = 0, v = rings_[ring].first; k < rings_[ring].count; ++k, v = verts_[v].next)
        pts[n++] = Pos(v);
    return PointsClearOfKept(pts, n);
}

bool TBooleanEngine::PointsClearOfKept(const TPoint2d* points, int count) const {
    if (!keptClean_ || keptOperand_ < 0 || count <= 0 || count > 16) return false;
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
    for (int i = 0; i < count; ++i) {
        const TPoint2d p = points[i];
        for (int j = 0; j < i; ++j)
            if (points[j] == p) return false;
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    for (const Box& b : keptBoxes_)
        if (b.minx <= maxx && minx <= b.maxx && b.miny <= maxy && miny <= b.maxy) return false;
    return true;
}

void TBooleanEngine::AppendKept(std::int32_t tagOffset) {
    const auto vertexOffset = static_cast<std::int32_t>(verts_.size());
    const auto ringOffset = static_cast<std::int32_t>(rings_.size());
    if (vertexOffset == 0 && ringOffset == 0 && tagOffset == 0) {
        // The kept operand first: a plain copy.
        verts_.assign(keptVerts_.begin(), keptVerts_.end());
        rings_.assign(keptRings_.begin(), keptRings_.end());
        currentRing_ = -1;
        boundsValid_ = false;
        InvalidateIndex();
        keptAppended_ = true;
        return;
    }
    verts_.reserve(verts_.size() + keptVerts_.size());
    for (Vertex v : keptVerts_) {
        v.next += vertexOffset;
        v.prev += vertexOffset;
        v.ring += ringOffset;
        if (v.tag >= 0) v.tag += tagOffset;
        verts_.push_back(v);
    }
    for (Ring r : keptRings_) {
        if (r.first >= 0) r.first += vertexOffset;
        rings_.push_back(r);
    }
    currentRing_ = -1;
    boundsValid_ = false;
    InvalidateIndex();
    keptAppended_ = true;
}

bool TBooleanEngine::RingClearOfKept(bool& inside) {
    inside = false;
    if (!keptAppended_ || !keptClean_) return false;
    SnapVertices(kA);
    SnapVertices(kB);
    if (!ClearOfKept()) return false;
    const int other = 1 - keptOperand_;
    Classify(other, keptOperand_);
    for (const Ring& r : rings_)
        if (r.alive && r.count > 0 && r.operand == other) inside = r.inside != 0;
    return true;
}

void TBooleanEngine::AddRing(int operand, const std::vector<TPoint2d>& points, std::uint8_t group) {
    BeginRing(operand, group);
    for (const TPoint2d& p : points)
        AddVertex(p.x, p.y);
}

int TBooleanEngine::InsertAfter(int seg, double x, double y) {
    Vertex v = verts_[seg];
    v.x = x;
    v.y = y;
    v.carried = 0.0;
    v.geom = -1;
    v.tag = -1;
    v.matched = -1;
    v.matchedIn = -1;
    v.pendingNext = -1;
    v.cls = 0;
    v.visited = 0;
    v.failed = 0;
    v.internal = 0;
    const int id = NewVertex(v);
    const int nx = verts_[seg].next;
    verts_[id].prev = seg;
    verts_[id].next = nx;
    verts_[seg].next = id;
    verts_[nx].prev = id;
    ++rings_[verts_[seg].ring].count;
    InvalidateIndex();
    if (descriptorsBuilt_) {
        if (verts_[seg].geom >= 0) {
            Geom& g = geoms_[verts_[seg].geom];
            RemoveDesc(g, 2 * seg);
            InsertDesc(g, 2 * seg);
        }
        if (verts_[nx].geom >= 0) {
            Geom& g = geoms_[verts_[nx].geom];
            RemoveDesc(g, 2 * nx + 1);
            InsertDesc(g, 2 * nx + 1);
        }
    }
    return id;
}

void TBooleanEngine::Unlink(int v) {
    InvalidateIndex();
    Vertex& x = verts_[v];
    Ring& r = rings_[x.ring];
    if (r.count <= 1) {
        r.first = -1;
        r.count = 0;
    } else {
        verts_[x.prev].next = x.next;
        verts_[x.next].prev = x.prev;
        if (r.first == v) r.first = x.next;
        --r.count;
    }
    if (x.geom >= 0 && descriptorsBuilt_) {
        Geom& g = geoms_[x.geom];
        RemoveDesc(g, 2 * v);
        RemoveDesc(g, 2 * v + 1);
    }
    x.alive = 0;
}

// ---------------------------------------------------------------------------------------------
// B. Snapping

void TBooleanEngine::SnapVertices(int operand) {
    boundsValid_ = false;
    InvalidateIndex();
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        Ring& r = rings_[ri];
        if (!r.alive || r.operand != operand || r.count == 0) continue;
        auto snap = [&](int v) {
            verts_[v].x = SnapCoordinate(verts_[v].x);
            verts_[v].y = SnapCoordinate(verts_[v].y);
        };
        snap(r.first);
        int v = verts_[r.first].prev;
        for (int k = r.count - 1; k >= 0 && rings_[ri].count > 0; --k) {
            const int prev = verts_[v].prev;
            snap(v);
            const int nx = verts_[v].next;
            if (verts_[v].x == verts_[nx].x && verts_[v].y == verts_[nx].y) Unlink(v);
            v = prev;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Positions, geometric points and descriptors

void TBooleanEngine::RehashSlots(std::size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{});
    slotUsed_ = 0;
    for (const Slot& s : old) {
        if (s.used != generation_) continue;
        Slot* t = FindSlot(s.x, s.y, true);
        t->geom = s.geom;
        t->pending = s.pending;
        t->operands = s.operands;
        if (s.geom >= 0)
            geoms_[static_cast<std::size_t>(s.geom)].slot = static_cast<std::size_t>(t - slots_.data());
    }
}

TBooleanEngine::Slot* TBooleanEngine::FindSlot(double x, double y, bool create) {
    if (create && (slotUsed_ + 1) * 2 > slots_.size())
        RehashSlots(std::max<std::size_t>(64, slots_.size() * 2));
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = PositionHash(x, y) & mask;
    while (slots_[i].used == generation_) {
        if (slots_[i].x == x && slots_[i].y == y) return &slots_[i];
        i = (i + 1) & mask;
    }
    if (!create) return nullptr;
    Slot& s = slots_[i];
    s.used = generation_;
    s.x = x;
    s.y = y;
    s.geom = -1;
    s.pending = -1;
    s.operands = 0;
    ++slotUsed_;
    return &s;
}

void TBooleanEngine::AddPending() {
    // At most half full; a table left much larger by an earlier big operation is made anew, so
    // small operations do not wander over it (nor keep its memory).
    std::size_t need = 64;
    while (need < verts_.size() * 2)
        need *= 2;
    if (slots_.size() < need || (slots_.size() > 16 * need && slots_.size() > (std::size_t{1} << 16)))
        RehashSlots(need);
    // A table of a few thousand slots stays in the cache: its slots are not asked for ahead.
    const bool fetchAhead = slots_.size() > kCachedSlots;
    for (std::size_t v = 0; v < verts_.size(); ++v) {
        if (fetchAhead && v + kPrefetchAhead < verts_.size())
            PrefetchSlot(slots_, verts_[v + kPrefetchAhead].x, verts_[v + kPrefetchAhead].y);
        Vertex& x = verts_[v];
        if (!x.alive || x.geom >= 0) continue;
        Slot* s = FindSlot(x.x, x.y, true);
        if (s->pending >= 0 && (s->operands & (1u << x.operand)) && !(s->operands & (4u << x.operand)))
            coincident_.push_back(static_cast<std::int32_t>(v)); // a second vertex of the operand here
        if (s->pending >= 0 && (s->operands & (1u << x.operand)))
            s->operands |= static_cast<std::uint8_t>(4u << x.operand);
        x.pendingNext = s->pending;
        s->pending = static_cast<std::int32_t>(v);
        s->operands |= static_cast<std::uint8_t>(1u << x.operand);
    }
}

int TBooleanEngine::FindOrCreate(double x, double y) {
    Slot* s = FindSlot(x, y, true);
    if (s->geom >= 0) return s->geom;
    const int g = static_cast<int>(geomCount_++);
    if (geoms_.size() < geomCount_) geoms_.emplace_back();
    Geom& geom = geoms_[g];
    geom.x = x;
    geom.y = y;
    geom.ring.clear();
    geom.linked.clear();
    geom.slot = static_cast<std::size_t>(s - slots_.data());
    s->geom = g;
    int p = s->pending;
    s->pending = -1;
    while (p >= 0) {
        const int nextPending = verts_[p].pendingNext;
        verts_[p].pendingNext = -1;
        if (verts_[p].alive) {
            Link(g, p);
            rings_[verts_[p].ring].intersected = 1;
        }
        p = nextPending;
    }
    return g;
}

void TBooleanEngine::Link(int g, int v) {
    if (verts_[v].geom == g) return;
    verts_[v].geom = g;
    Geom& geom = geoms_[g];
    geom.linked.push_back(v);
    slots_[geom.slot].operands |= static_cast<std::uint8_t>(1u << verts_[v].operand);
    if (descriptorsBuilt_) {
        InsertDesc(geom, 2 * v + 1);
        InsertDesc(geom, 2 * v);
    }
}

void TBooleanEngine::InsertDesc(Geom& g, int d) {
    // Ascending angle along the ring; the walk starts at the greatest descriptor and goes down.
    std::vector<std::int32_t>& ring = g.ring;
    if (ring.empty()) {
        ring.push_back(d);
        return;
    }
    // The new descriptor's direction is read once; each comparison is made once.
    const TPoint2d target = DescTarget(d);
    auto compare = [this, target](int e) {
        return CompareDirections(Pos(DescVertex(e)), DescTarget(e), target);
    };
    std::size_t i = ring.size() - 1;
    int c = compare(ring[i]);
    while (i > 0 && c > 0)
        c = compare(ring[--i]);
    const std::size_t at = c < 0 ? i + 1 : i;
    ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(at), d);
}

void TBooleanEngine::RemoveDesc(Geom& g, int d) {
    auto it = std::find(g.ring.begin(), g.ring.end(), d);
    if (it != g.ring.end()) g.ring.erase(it);
}

int TBooleanEngine::IndexInRing(const Geom& g, int d) const {
    for (std::size_t i = 0; i < g.ring.size(); ++i)
        if (g.ring[i] == d) return static_cast<int>(i);
    return -1;
}

void TBooleanEngine::BuildDescriptorRings() {
    if (descriptorsBuilt_) return;
    for (std::size_t gi = 0; gi < geomCount_; ++gi) {
        Geom& g = geoms_[gi];
        g.ring.clear();
        for (int v : g.linked) {
            if (!verts_[v].alive) continue;
            InsertDesc(g, 2 * v + 1);
            InsertDesc(g, 2 * v);
        }
    }
    descriptorsBuilt_ = true;
}

// ---------------------------------------------------------------------------------------------
// C. Intersections

void TBooleanEngine::QueueOn(int seg, int g, double param, double carried) {
    queue_.push_back({seg, g, static_cast<std::int32_t>(queue_.size()), param, carried});
}

void TBooleanEngine::InsertQueuedIntersections() {
    if (queue_.empty()) return;
    std::sort(queue_.begin(), queue_.end(), [](const Queued& a, const Queued& b) {
        if (a.seg != b.seg) return a.seg < b.seg;
        if (a.param != b.param) return a.param < b.param;
        return a.order < b.order;
    });
    std::size_t i = 0;
    while (i < queue_.size()) {
        std::size_t j = i;
        while (j < queue_.size() && queue_[j].seg == queue_[i].seg)
            ++j;
        const int seg = queue_[i].seg;
        // From the largest parameter to the smallest; of equal parameters the last queued counts.
        for (std::size_t k = j; k-- > i;) {
            if (k + 1 < j && queue_[k + 1].param == queue_[k].param) continue;
            const Queued q = queue_[k];
            const double x = geoms_[q.geom].x;
            const double y = geoms_[q.geom].y;
            int v;
            const int nx = verts_[seg].next;
            if (verts_[seg].x == x && verts_[seg].y == y)
                v = seg;
            else if (verts_[nx].x == x && verts_[nx].y == y)
                v = nx;
            else
                v = InsertAfter(seg, x, y);
            verts_[v].carried = q.carried;
            Link(q.geom, v);
        }
        i = j;
    }
    queue_.clear();
}

int SegmentCrossings(TPoint2d a0, TPoint2d a1, TPoint2d b0, TPoint2d b1, bool neighbours, TPoint2d out[2]) {
    // Neighbours meet anyway; they are tested only when one runs back along the other.
    if (neighbours && !SameDirection(a0, a1, b1, b0)) return 0;
    if (CrossSign(a0, a1, b0, b1) != 0) {
        // The crossing is computed from the lower end of each segment, so that two segments
        // running along one piece in opposite directions get the very same point.
        if (Before(a1, a0)) std::swap(a0, a1);
        if (Before(b1, b0)) std::swap(b0, b1);
        const double dax = a1.x - a0.x, day = a1.y - a0.y;
        const double dbx = b1.x - b0.x, dby = b1.y - b0.y;
        const double den = dax * dby - day * dbx;
        const double sin2 = den * den / ((dax * dax + day * day) * (dbx * dbx + dby * dby));
        TPoint2d p;
        if (sin2 >= 1e-5) {
            const double t = ((b0.x - a0.x) * dby - (b0.y - a0.y) * dbx) / den;
            p = {a0.x + t * dax, a0.y + t * day};
        } else { // nearly parallel: the crossing again in quad precision
            using Q = __float128;
            const Q qax = Q(a1.x) - a0.x, qay = Q(a1.y) - a0.y;
            const Q qbx = Q(b1.x) - b0.x, qby = Q(b1.y) - b0.y;
            const Q qden = qax * qby - qay * qbx;
            if (qden == 0) return 0;
            const Q t = ((Q(b0.x) - a0.x) * qby - (Q(b0.y) - a0.y) * qbx) / qden;
            p = {static_cast<double>(Q(a0.x) + t * qax), static_cast<double>(Q(a0.y) + t * qay)};
        }
        p = {SnapCoordinate(p.x), SnapCoordinate(p.y)};
        if (a0 == b0 || a0 == b1)
            p = a0;
        else if (a1 == b0 || a1 == b1)
            p = a1;
        else if (!(InRange(p.x, a0.x, a1.x) && InRange(p.y, a0.y, a1.y) && InRange(p.x, b0.x, b1.x) &&
                   InRange(p.y, b0.y, b1.y)))
            return 0;
        out[0] = p;
        return 1;
    }
    // Parallel: only collinear segments share points, the ends of their common piece.
    if (OrientSign(a0, a1, b0) != 0 && OrientSign(a0, a1, b1) != 0) return 0;
    const bool alongX = std::fabs(a1.x - a0.x) >= std::fabs(a1.y - a0.y);
    auto key = [alongX](TPoint2d p) { return alongX ? p.x : p.y; };
    const TPoint2d aLo = key(a0) <= key(a1) ? a0 : a1, aHi = key(a0) <= key(a1) ? a1 : a0;
    const TPoint2d bLo = key(b0) <= key(b1) ? b0 : b1, bHi = key(b0) <= key(b1) ? b1 : b0;
    const TPoint2d lo = key(aLo) >= key(bLo) ? aLo : bLo;
    const TPoint2d hi = key(aHi) <= key(bHi) ? aHi : bHi;
    if (key(lo) > key(hi)) return 0;
    out[0] = lo;
    if (lo == hi) return 1;
    out[1] = hi;
    return 2;
}

void TBooleanEngine::IntersectSegments(int a, int b) {
    if (a == b) return;
    const int an = verts_[a].next;
    const int bn = verts_[b].next;
    const TPoint2d a0 = Pos(a), a1 = Pos(an), b0 = Pos(b), b1 = Pos(bn);
    TPoint2d pts[2];
    const int n = SegmentCrossings(a0, a1, b0, b1, an == b || bn == a, pts);
    if (n == 0) return;
    const double carried = verts_[b].carried;
    for (int k = 0; k < n; ++k) {
        const int g = FindOrCreate(pts[k].x, pts[k].y);
        QueueOn(a, g, LineParameter(a0, a1, pts[k]), carried);
        QueueOn(b, g, LineParameter(b0, b1, pts[k]), carried);
    }
    rings_[verts_[a].ring].intersected = 1;
    rings_[verts_[b].ring].intersected = 1;
}

void TBooleanEngine::CollectBoxes(int operand, int ring, int group, std::vector<Box>& out, double inflate,
                                  const Box* within) const {
    out.clear();
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        const Ring& r = rings_[ri];
        if (!r.alive || r.count == 0 || r.operand != operand) continue;
        if (ring >= 0 && static_cast<int>(ri) != ring) continue;
        if (group >= 0 && r.group != group) continue;
        int v = r.first;
        for (int k = 0; k < r.count; ++k) {
            const Vertex& s = verts_[v];
            const Vertex& e = verts_[s.next];
            const Box b{std::min(s.x, e.x) - inflate, std::max(s.x, e.x) + inflate,
                        std::min(s.y, e.y) - inflate, std::max(s.y, e.y) + inflate, v};
            if (!within || (b.minx <= within->maxx && within->minx <= b.maxx && b.miny <= within->maxy &&
                            within->miny <= b.maxy))
                out.push_back(b);
            v = s.next;
        }
    }
}

TBooleanEngine::Box TBooleanEngine::OperandBounds(int operand) {
    // Both operands in one pass; splits stay within the bounds, so they hold until the operands are
    // changed or snapped.
    if (!boundsValid_) {
        for (Box& b : bounds_)
            b = {1e300, -1e300, 1e300, -1e300, -1};
        for (const Vertex& v : verts_) {
            if (!v.alive) continue;
            Box& b = bounds_[v.operand & 1];
            b.minx = std::min(b.minx, v.x);
            b.maxx = std::max(b.maxx, v.x);
            b.miny = std::min(b.miny, v.y);
            b.maxy = std::max(b.maxy, v.y);
        }
        boundsValid_ = true;
    }
    return bounds_[operand & 1];
}

template <class F>
void TBooleanEngine::SweepPairs(std::vector<Box>& a, std::vector<Box>& b, F&& f) {
    if (a.size() * b.size() <= kAllPairs) { // small operands: testing every pair beats sorting
        for (const Box& p : a)
            for (const Box& q : b)
                if (q.minx <= p.maxx && p.minx <= q.maxx && q.miny <= p.maxy && p.miny <= q.maxy) f(p.v, q.v);
        return;
    }
    if (std::min(a.size(), b.size()) <= 32) {
        // A few boxes against very many (a room's outline against all tiles): one pass over the many
        // costs less than sorting them.
        const bool aSmall = a.size() <= b.size();
        const std::vector<Box>& few = aSmall ? a : b;
        const std::vector<Box>& many = aSmall ? b : a;
        for (const Box& q : many)
            for (const Box& p : few)
                if (q.minx <= p.maxx && p.minx <= q.maxx && q.miny <= p.maxy && p.miny <= q.maxy) {
                    if (aSmall)
                        f(p.v, q.v);
                    else
                        f(q.v, p.v);
                }
        return;
    }
    auto byMin = [](const Box& p, const Box& q) { return p.minx < q.minx; };
    std::sort(a.begin(), a.end(), byMin);
    std::sort(b.begin(), b.end(), byMin);
    thread_local std::vector<std::int32_t> actA, actB;
    actA.clear();
    actB.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const bool takeA = j >= b.size() || (i < a.size() && a[i].minx <= b[j].minx);
        const Box& s = takeA ? a[i] : b[j];
        std::vector<std::int32_t>& other = takeA ? actB : actA;
        const std::vector<Box>& otherBoxes = takeA ? b : a;
        for (std::size_t k = 0; k < other.size();) {
            const Box& t = otherBoxes[other[k]];
            if (t.maxx < s.minx) {
                other[k] = other.back();
                other.pop_back();
                continue;
            }
            if (t.miny <= s.maxy && s.miny <= t.maxy) {
                if (takeA)
                    f(s.v, t.v);
                else
                    f(t.v, s.v);
            }
            ++k;
        }
        if (takeA)
            actA.push_back(static_cast<std::int32_t>(i++));
        else
            actB.push_back(static_cast<std::int32_t>(j++));
    }
}

template <class F>
void TBooleanEngine::SweepSelf(std::vector<Box>& a, F&& f) {
    if (a.size() <= 64) {
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = i + 1; j < a.size(); ++j) {
                const Box& p = a[i];
                const Box& q = a[j];
                if (q.minx <= p.maxx && p.minx <= q.maxx && q.miny <= p.maxy && p.miny <= q.maxy) f(p.v, q.v);
            }
        return;
    }
    std::sort(a.begin(), a.end(), [](const Box& p, const Box& q) { return p.minx < q.minx; });
    thread_local std::vector<std::int32_t> act;
    act.clear();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Box& s = a[i];
        for (std::size_t k = 0; k < act.size();) {
            const Box& t = a[act[k]];
            if (t.maxx < s.minx) {
                act[k] = act.back();
                act.pop_back();
                continue;
            }
            if (t.miny <= s.maxy && s.miny <= t.maxy) f(t.v, s.v);
            ++k;
        }
        act.push_back(static_cast<std::int32_t>(i));
    }
}

void TBooleanEngine::Intersect(int x, int y, bool byGroup) {
    if (x != y) {
        // Only the segments that reach into the other operand's bounds can meet it.
        IntersectOperands(x, y, false);
        return;
    }
    if (byGroup) {
        bool seen[256] = {};
        for (const Ring& r : rings_) {
            if (!r.alive || r.operand != x || seen[r.group]) continue;
            seen[r.group] = true;
            CollectBoxes(x, -1, r.group, boxA_, 0.0);
            SweepSelf(boxA_, [this](int a, int b) { IntersectSegments(a, b); });
        }
    } else {
        // Each ring with itself, but for a convex ring that goes round once: none of its pieces
        // meets another but a neighbour at their common end, which tells nothing.
        for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
            const Ring& r = rings_[ri];
            if (!r.alive || r.count == 0 || r.operand != x || ConvexOnce(static_cast<int>(ri))) continue;
            boxB_.clear();
            int v = r.first;
            for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
                const Vertex& s = verts_[v];
                const Vertex& e = verts_[s.next];
                boxB_.push_back(
                    {std::min(s.x, e.x), std::max(s.x, e.x), std::min(s.y, e.y), std::max(s.y, e.y), v});
            }
            SweepSelf(boxB_, [this](int a, int b) { IntersectSegments(a, b); });
        }
    }
    InsertQueuedIntersections();
}

bool TBooleanEngine::ConvexOnce(int ring) const {
    // Every turn the same way or straight on, and the directions of the pieces round once: they
    // change half plane (DirectionHalf) twice in all.
    const Ring& r = rings_[ring];
    if (r.count < 3) return false;
    int turn = 0, changes = 0;
    int v = r.first;
    // Each corner a, b, c in ring order; the next corner moves on by one vertex.
    TPoint2d a = Pos(verts_[v].prev), b = Pos(v);
    int half = DirectionHalf(a, b);
    for (int k = 0; k < r.count; ++k) {
        v = verts_[v].next;
        const TPoint2d c = Pos(v);
        const int s = OrientSign(a, b, c);
        if (s == 0) {
            if (DotSign(a, b, b, c) <= 0) return false;
        } else if (turn == 0) {
            turn = s;
        } else if (s != turn) {
            return false;
        }
        const int next = DirectionHalf(b, c);
        if (half != next && ++changes > 2) return false;
        half = next;
        a = b;
        b = c;
    }
    return turn != 0 && changes == 2;
}

void TBooleanEngine::SaveIntersected() {
    for (Ring& r : rings_)
        r.saved = r.intersected;
}

void TBooleanEngine::RestoreIntersected() {
    for (Ring& r : rings_)
        r.intersected = r.saved;
}

// ---------------------------------------------------------------------------------------------
// D. Coincident vertices of one operand

void TBooleanEngine::MergeCoincidentVertices(int operand) {
    // The positions where this operand has two or more vertices were noted by AddPending; vertices
    // made at split points already lie on a geometric point.
    for (int v : coincident_) {
        if (verts_[v].operand != operand || !verts_[v].alive) continue;
        const int g = FindOrCreate(verts_[v].x, verts_[v].y);
        for (int u : geoms_[g].linked)
            if (verts_[u].operand == operand) rings_[verts_[u].ring].intersected = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// E. Touching points

bool TBooleanEngine::Touches(TPoint2d p0, TPoint2d p1, TPoint2d pq, double tolerance) {
    if (pq == p0 || pq == p1) return false;
    if (Before(p1, p0)) std::swap(p0, p1); // the same answer for a segment and its reverse
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return false;
    const double t = ((pq.x - p0.x) * dx + (pq.y - p0.y) * dy) / len2;
    if (!(t > 0.0 && t < 1.0)) return false;
    const double cx = p0.x + t * dx, cy = p0.y + t * dy;
    return std::fabs(cx - pq.x) < tolerance && std::fabs(cy - pq.y) < tolerance;
}

void TBooleanEngine::TouchSegment(int seg, int q, double tolerance) {
    const TPoint2d s0 = Pos(seg), s1 = Pos(verts_[seg].next), pq = Pos(q);
    if (!Touches(s0, s1, pq, tolerance)) return;
    const int g = FindOrCreate(pq.x, pq.y);
    QueueOn(seg, g, LineParameter(s0, s1, pq), verts_[q].carried);
}

void TBooleanEngine::CollectNearBoxes(int operand, const Box& other, std::vector<Box>& near,
                                      std::vector<Box>& inner) const {
    // Within the tolerance twice over: the boxes that AddTouchingPoints tests are widened by it once.
    constexpr double reach = 2 * kContourEpsilon;
    constexpr double none = 0.0;
    near.clear();
    inner.clear();
    for (const Ring& r : rings_) {
        if (!r.alive || r.count == 0 || r.operand != operand) continue;
        int v = r.first;
        for (int k = 0; k < r.count; ++k) {
            const Vertex& s = verts_[static_cast<std::size_t>(v)];
            const Vertex& e = verts_[static_cast<std::size_t>(s.next)];
            const double minx = std::min(s.x, e.x), maxx = std::max(s.x, e.x);
            const double miny = std::min(s.y, e.y), maxy = std::max(s.y, e.y);
            const Box w{minx - reach, maxx + reach, miny - reach, maxy + reach, v};
            if (w.minx <= other.maxx && other.minx <= w.maxx && w.miny <= other.maxy &&
                other.miny <= w.maxy) {
                // The box as CollectBoxes makes it without widening, flagged (in v's sign bit
                // complement) when it reaches the other operand's bounds.
                const Box b{minx - none, maxx + none, miny - none, maxy + none, v};
                const bool reaches = b.minx <= other.maxx && other.minx <= b.maxx && b.miny <= other.maxy &&
                                     other.miny <= b.maxy;
                near.push_back({w.minx, w.maxx, w.miny, w.maxy, reaches ? v : ~v});
                if (reaches) inner.push_back(b);
            }
            v = s.next;
        }
    }
}

bool TBooleanEngine::IntersectOperands(int x, int y, bool noteNear) {
    // A vertex of one operand that AddTouchingPoints(x, y) later puts on a segment of the other
    // lies, by then, on a piece of some segment of each operand as they are now (the pieces and the
    // points that the crossings and self-crossings make stay in their segment's box), within the
    // tolerance of the one's box and in the other's box. With noteNear, the pairs of segments whose
    // boxes come that near are noted with their ends (which stay the ends of their pieces), so
    // that the touching points need not sort all vertices; false when they are not noted.
    nearPairs_.clear();
    const Box bx = OperandBounds(x), by = OperandBounds(y);
    bool noted = false;
    if (noteNear && !(bx.minx > bx.maxx || by.minx > by.maxx)) {
        nearBounds_[0] = bx;
        nearBounds_[1] = by;
        CollectNearBoxes(x, by, nearA_, boxA_);
        CollectNearBoxes(y, bx, nearB_, boxB_);
        if (boxA_.size() * boxB_.size() <= kAllPairs && nearA_.size() * nearB_.size() <= kAllPairs) {
            // Every pair, as SweepPairs takes small operands: the near ones noted, those whose own
            // boxes meet intersected in the same order.
            for (std::size_t i = 0; i < nearA_.size(); ++i) {
                const Box& p = nearA_[i];
                for (std::size_t j = 0; j < nearB_.size(); ++j) {
                    const Box& q = nearB_[j];
                    if (!(q.minx <= p.maxx && p.minx <= q.maxx && q.miny <= p.maxy && p.miny <= q.maxy))
                        continue;
                    const int a = p.v >= 0 ? p.v : ~p.v, b = q.v >= 0 ? q.v : ~q.v;
                    nearPairs_.push_back({a, verts_[static_cast<std::size_t>(a)].next, b,
                                          verts_[static_cast<std::size_t>(b)].next,
                                          static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
                    if (p.v < 0 || q.v < 0) continue;
                    const TPoint2d a0 = Pos(a), a1 = Pos(verts_[static_cast<std::size_t>(a)].next);
                    const TPoint2d b0 = Pos(b), b1 = Pos(verts_[static_cast<std::size_t>(b)].next);
                    if (std::min(b0.x, b1.x) <= std::max(a0.x, a1.x) &&
                        std::min(a0.x, a1.x) <= std::max(b0.x, b1.x) &&
                        std::min(b0.y, b1.y) <= std::max(a0.y, a1.y) &&
                        std::min(a0.y, a1.y) <= std::max(b0.y, b1.y))
                        IntersectSegments(a, b);
                }
            }
            InsertQueuedIntersections();
            return true;
        }
        nearPairs_.clear();
        SweepPairs(boxA_, boxB_, [this](int a, int b) { IntersectSegments(a, b); });
        InsertQueuedIntersections();
        return false;
    }
    noted = noteNear; // an empty operand touches nothing
    CollectBoxes(x, -1, -1, boxA_, 0.0, &by);
    CollectBoxes(y, -1, -1, boxB_, 0.0, &bx);
    SweepPairs(boxA_, boxB_, [this](int a, int b) { IntersectSegments(a, b); });
    InsertQueuedIntersections();
    return noted;
}

bool TBooleanEngine::NearPairsTouch(int x, int y) {
    const Box bx = OperandBounds(x), by = OperandBounds(y);
    auto same = [](const Box& a, const Box& b) {
        return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy;
    };
    if (!same(bx, nearBounds_[0]) || !same(by, nearBounds_[1])) return true; // not known: test them all
    const Box wx{bx.minx - kContourEpsilon, bx.maxx + kContourEpsilon, bx.miny - kContourEpsilon,
                 bx.maxy + kContourEpsilon, -1};
    const Box wy{by.minx - kContourEpsilon, by.maxx + kContourEpsilon, by.miny - kContourEpsilon,
                 by.maxy + kContourEpsilon, -1};
    // The tests of AddTouchingPoints: a segment whose widened box reaches the other operand's
    // bounds, a vertex within the segment operand's widened bounds and within the segment's
    // widened box. The vertices of the one chain are first taken only within the other
    // segment's near box, which holds the boxes of all its pieces.
    auto touches = [this](int first, int end, const Box& near, int points, int pointsEnd, const Box& reach,
                          const Box& within) {
        // Within the near box and within the bounds: within the box they have in common.
        const double inMinx = std::max(near.minx, within.minx), inMaxx = std::min(near.maxx, within.maxx);
        const double inMiny = std::max(near.miny, within.miny), inMaxy = std::min(near.maxy, within.maxy);
        for (int q = points;; q = verts_[static_cast<std::size_t>(q)].next) {
            const Vertex& p = verts_[static_cast<std::size_t>(q)];
            if (p.x >= inMinx && p.x <= inMaxx && p.y >= inMiny && p.y <= inMaxy) {
                for (int s = first; s != end;) {
                    const Vertex& a = verts_[static_cast<std::size_t>(s)];
                    s = a.next;
                    const Vertex& b = verts_[static_cast<std::size_t>(s)];
                    const double minx = std::min(a.x, b.x) - kContourEpsilon;
                    const double maxx = std::max(a.x, b.x) + kContourEpsilon;
                    if (!(p.x >= minx && p.x <= maxx)) continue;
                    const double miny = std::min(a.y, b.y) - kContourEpsilon;
                    const double maxy = std::max(a.y, b.y) + kContourEpsilon;
                    // A vertex within a piece's box is mostly one of its ends: that is asked first.
                    if (p.y >= miny && p.y <= maxy && !(p.x == a.x && p.y == a.y) &&
                        !(p.x == b.x && p.y == b.y) && minx <= reach.maxx && reach.minx <= maxx &&
                        miny <= reach.maxy && reach.miny <= maxy &&
                        Touches({a.x, a.y}, {b.x, b.y}, {p.x, p.y}, kContourEpsilon))
                        return true;
                }
            }
            if (q == pointsEnd) break;
        }
        return false;
    };
    for (const NearPair& n : nearPairs_) {
        const Box& na = nearA_[static_cast<std::size_t>(n.nearA)];
        const Box& nb = nearB_[static_cast<std::size_t>(n.nearB)];
        if (touches(n.a, n.aEnd, na, n.b, n.bEnd, by, wx) || touches(n.b, n.bEnd, nb, n.a, n.aEnd, bx, wy))
            return true;
    }
    return false;
}

void TBooleanEngine::AddTouchingPoints(int x, int y) {
    if (x == y) {
        TouchOwnRings(x);
        return;
    }
    const Box bx = OperandBounds(x), by = OperandBounds(y);
    if (bx.minx > bx.maxx || by.minx > by.maxx) { // an empty operand touches nothing
        InsertQueuedIntersections();
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const int segOperand = pass == 0 ? x : y;
        const int ptOperand = pass == 0 ? y : x;
        Box segBounds = OperandBounds(segOperand);
        segBounds = {segBounds.minx - kContourEpsilon, segBounds.maxx + kContourEpsilon,
                     segBounds.miny - kContourEpsilon, segBounds.maxy + kContourEpsilon, -1};
        const Box ptBounds = OperandBounds(ptOperand);
        CollectBoxes(segOperand, -1, -1, boxA_, kContourEpsilon, &ptBounds);
        // The points sorted by x and by y: each segment scans the points within its extent along
        // its narrower axis (a wall's long straight edges see only the points on their line).
        byX_.clear();
        for (std::size_t v = 0; v < verts_.size(); ++v) {
            const Vertex& p = verts_[v];
            if (p.alive && p.operand == ptOperand && p.x >= segBounds.minx && p.x <= segBounds.maxx &&
                p.y >= segBounds.miny && p.y <= segBounds.maxy)
                byX_.push_back({p.x, p.y, static_cast<std::int32_t>(v)});
        }
        if (byX_.empty() || boxA_.empty()) continue;
        if (byX_.size() > 4096 && boxA_.size() * 16 < byX_.size() && KeepPointsInBoxes()) {
            // Far fewer segments than points (a room against all its tiles): only the points within
            // a segment's box are sorted, ties in the order of the vertices.
            byY_ = byX_;
            auto byKey = [](const Keyed& a, const Keyed& b) {
                return a.key < b.key || (a.key == b.key && a.v < b.v);
            };
            std::sort(byX_.begin(), byX_.end(), byKey);
            for (Keyed& k : byY_)
                std::swap(k.key, k.other);
            std::sort(byY_.begin(), byY_.end(), byKey);
        } else {
            byY_ = byX_;
            std::sort(byX_.begin(), byX_.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
            for (Keyed& k : byY_)
                std::swap(k.key, k.other);
            std::sort(byY_.begin(), byY_.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        }
        for (const Box& b : boxA_) {
            const bool alongX = b.maxx - b.minx <= b.maxy - b.miny;
            const std::vector<Keyed>& list = alongX ? byX_ : byY_;
            const double lo = alongX ? b.minx : b.miny, hi = alongX ? b.maxx : b.maxy;
            const double olo = alongX ? b.miny : b.minx, ohi = alongX ? b.maxy : b.maxx;
            auto it = std::lower_bound(list.begin(), list.end(), lo,
                                       [](const Keyed& k, double v) { return k.key < v; });
            for (; it != list.end() && it->key <= hi; ++it)
                if (it->other >= olo && it->other <= ohi) TouchSegment(b.v, it->v, kContourEpsilon);
        }
    }
    InsertQueuedIntersections();
}

bool TBooleanEngine::KeepPointsInBoxes() {
    // The boxes of boxA_ entered in a uniform grid of a few cells per box; every point of byX_ that
    // lies in no box is dropped (the order of the others stays). Answers false, changing nothing,
    // when the boxes would fill the grid many times over (large overlapping boxes).
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
    for (const Box& b : boxA_) {
        minx = std::min(minx, b.minx);
        maxx = std::max(maxx, b.maxx);
        miny = std::min(miny, b.miny);
        maxy = std::max(maxy, b.maxy);
    }
    const double w = maxx - minx, h = maxy - miny;
    if (!(w > 0 && h > 0)) return false;
    const double target = 4.0 * static_cast<double>(boxA_.size()) + 64.0;
    const double cell = std::sqrt(w * h / target);
    const int nx = std::clamp(static_cast<int>(w / cell) + 1, 1, 1 << 14);
    const int ny = std::clamp(static_cast<int>(h / cell) + 1, 1, 1 << 14);
    const double cw = w / nx, ch = h / ny;
    auto column = [&](double v) { return std::clamp(static_cast<int>((v - minx) / cw), 0, nx - 1); };
    auto row = [&](double v) { return std::clamp(static_cast<int>((v - miny) / ch), 0, ny - 1); };
    const std::size_t cells = static_cast<std::size_t>(nx) * ny;
    std::size_t entries = 0;
    for (const Box& b : boxA_)
        entries += static_cast<std::size_t>(column(b.maxx) - column(b.minx) + 1) *
                   static_cast<std::size_t>(row(b.maxy) - row(b.miny) + 1);
    if (entries > 16 * (cells + boxA_.size())) return false;
    cellStart_.assign(cells + 1, 0);
    for (const Box& b : boxA_)
        for (int r = row(b.miny); r <= row(b.maxy); ++r)
            for (int c = column(b.minx); c <= column(b.maxx); ++c)
                ++cellStart_[static_cast<std::size_t>(r) * nx + c + 1];
    for (std::size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    scratch_.resize(entries);
    for (std::size_t i = 0; i < boxA_.size(); ++i) {
        const Box& b = boxA_[i];
        for (int r = row(b.miny); r <= row(b.maxy); ++r)
            for (int c = column(b.minx); c <= column(b.maxx); ++c)
                scratch_[static_cast<std::size_t>(cellFill_[static_cast<std::size_t>(r) * nx + c]++)] =
                    static_cast<std::int32_t>(i);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < byX_.size(); ++i) {
        const Keyed p = byX_[i];
        if (p.key < minx || p.key > maxx || p.other < miny || p.other > maxy) continue;
        const std::size_t at = static_cast<std::size_t>(row(p.other)) * nx + column(p.key);
        for (std::int32_t k = cellStart_[at]; k < cellStart_[at + 1]; ++k) {
            const Box& b = boxA_[static_cast<std::size_t>(scratch_[static_cast<std::size_t>(k)])];
            if (p.key >= b.minx && p.key <= b.maxx && p.other >= b.miny && p.other <= b.maxy) {
                byX_[kept++] = p;
                break;
            }
        }
    }
    byX_.resize(kept);
    return true;
}

void TBooleanEngine::TouchOwnRings(int x) {
    // The rings of one operand are meant to meet where a vertex lies on another ring's edge: the
    // snapping of the vertex and of both ends of the edge can leave it up to 1.21 grid steps off
    // the edge, so this test takes two steps.
    constexpr double tolerance = 2 * kContourEpsilon;
    // Only rings whose boxes overlap another ring's box can meet it.
    ringBoxes_.clear();
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        const Ring& r = rings_[ri];
        if (!r.alive || r.count == 0 || r.operand != x) continue;
        Box b{1e300, -1e300, 1e300, -1e300, static_cast<std::int32_t>(ri)};
        int v = r.first;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            b.minx = std::min(b.minx, verts_[v].x);
            b.maxx = std::max(b.maxx, verts_[v].x);
            b.miny = std::min(b.miny, verts_[v].y);
            b.maxy = std::max(b.maxy, verts_[v].y);
        }
        b = {b.minx - tolerance, b.maxx + tolerance, b.miny - tolerance, b.maxy + tolerance, b.v};
        ringBoxes_.push_back(b);
    }
    if (ringBoxes_.size() < 2) return;
    ringMeets_.assign(rings_.size(), 0);
    bool any = false;
    if (ringBoxes_.size() <= 256) {
        SweepSelf(ringBoxes_, [this, &any](int a, int b) {
            ringMeets_[static_cast<std::size_t>(a)] = ringMeets_[static_cast<std::size_t>(b)] = 1;
            any = true;
        });
    } else { // many rings: the vertex grid below sorts them out (a sweep would grow with a column's rings)
        for (const Box& b : ringBoxes_)
            ringMeets_[static_cast<std::size_t>(b.v)] = 1;
        any = true;
    }
    if (!any) return;
    boxA_.clear();
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        const Ring& r = rings_[ri];
        if (!ringMeets_[ri]) continue;
        int v = r.first;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            const Vertex& a = verts_[v];
            const Vertex& e = verts_[a.next];
            boxA_.push_back({std::min(a.x, e.x) - tolerance, std::max(a.x, e.x) + tolerance,
                             std::min(a.y, e.y) - tolerance, std::max(a.y, e.y) + tolerance, v});
        }
    }
    if (boxA_.size() <= 48) { // a few rings (a room with its holes): every pair
        struct Near {
            double x, y;
            std::int32_t ring, v;
        } near[48];
        const std::size_t n = boxA_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vertex& q = verts_[boxA_[i].v];
            near[i] = {q.x, q.y, q.ring, boxA_[i].v};
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Box& b = boxA_[i];
            for (std::size_t k = 0; k < n; ++k)
                if (near[k].x >= b.minx && near[k].x <= b.maxx && near[k].y >= b.miny &&
                    near[k].y <= b.maxy && near[k].ring != near[i].ring)
                    TouchSegment(b.v, near[k].v, tolerance);
        }
        InsertQueuedIntersections();
        return;
    }
    // The vertices bucketed in a uniform grid of cells about as large as a segment; each segment
    // visits the cells its line passes, row by row.
    const Box bounds = OperandBounds(x);
    const std::size_t n = boxA_.size();
    double extent = 0.0;
    for (const Box& b : boxA_)
        extent += std::max(b.maxx - b.minx, b.maxy - b.miny);
    double cell = std::max(extent / static_cast<double>(n), 1e-9);
    const double w = bounds.maxx - bounds.minx + 2 * tolerance, h = bounds.maxy - bounds.miny + 2 * tolerance;
    while ((w / cell + 1) * (h / cell + 1) > 4.0 * static_cast<double>(n) + 16.0)
        cell *= 2;
    const double x0 = bounds.minx - tolerance, y0 = bounds.miny - tolerance;
    const double pad =
        2 * tolerance + cell * 1e-6 +
        1e-15 * std::max({std::fabs(x0), std::fabs(y0), std::fabs(bounds.maxx), std::fabs(bounds.maxy)});
    const int nx = static_cast<int>(w / cell) + 1, ny = static_cast<int>(h / cell) + 1;
    auto column = [&](double v) { return std::clamp(static_cast<int>((v - x0) / cell), 0, nx - 1); };
    auto row = [&](double v) { return std::clamp(static_cast<int>((v - y0) / cell), 0, ny - 1); };
    std::vector<std::int32_t>& cellStart = cellStart_;
    // Each cell's vertices with their positions, so that a segment's scan reads one array.
    std::vector<Keyed>& cellPoints = byX_;
    cellStart.assign(static_cast<std::size_t>(nx) * ny + 1, 0);
    scratch_.clear();
    for (const Box& b : boxA_) { // every segment's start: the vertices of the rings that meet
        const Vertex& p = verts_[b.v];
        const int c = row(p.y) * nx + column(p.x);
        scratch_.push_back(c);
        scratch_.push_back(b.v);
        ++cellStart[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t c = 1; c < cellStart.size(); ++c)
        cellStart[c] += cellStart[c - 1];
    cellPoints.resize(scratch_.size() / 2);
    cellFill_.assign(cellStart.begin(), cellStart.end() - 1);
    for (std::size_t i = 0; i < scratch_.size(); i += 2) {
        const std::int32_t q = scratch_[i + 1];
        cellPoints[static_cast<std::size_t>(cellFill_[static_cast<std::size_t>(scratch_[i])]++)] = {
            verts_[q].x, verts_[q].y, q};
    }
    for (const Box& b : boxA_) {
        const Vertex& s = verts_[b.v];
        const Vertex& e = verts_[s.next];
        const int r0 = row(b.miny), r1 = row(b.maxy);
        for (int r = r0; r <= r1; ++r) {
            // The segment's extent in x within this row of cells.
            double lo = b.minx, hi = b.maxx;
            if (r0 != r1 && s.y != e.y) {
                // A vertex of the row lies within the tolerance of the segment's points whose y is
                // within the tolerance of the row (and the rounding of the cell arithmetic).
                const double ya = std::max(b.miny, y0 + r * cell) - pad;
                const double yb = std::min(b.maxy, y0 + (r + 1) * cell) + pad;
                const double ta = std::clamp((ya - s.y) / (e.y - s.y), 0.0, 1.0);
                const double tb = std::clamp((yb - s.y) / (e.y - s.y), 0.0, 1.0);
                const double xa = s.x + ta * (e.x - s.x), xb = s.x + tb * (e.x - s.x);
                lo = std::max(b.minx, std::min(xa, xb) - pad);
                hi = std::min(b.maxx, std::max(xa, xb) + pad);
            }
            const int c0 = column(lo), c1 = column(hi);
            for (int c = r * nx + c0; c <= r * nx + c1; ++c)
                for (std::int32_t k = cellStart[static_cast<std::size_t>(c)];
                     k < cellStart[static_cast<std::size_t>(c) + 1]; ++k) {
                    const Keyed& p = cellPoints[static_cast<std::size_t>(k)];
                    if (p.key < b.minx || p.key > b.maxx || p.other < b.miny || p.other > b.maxy ||
                        verts_[p.v].ring == s.ring)
                        continue;
                    TouchSegment(b.v, p.v, tolerance);
                }
        }
    }
    InsertQueuedIntersections();
}

// ---------------------------------------------------------------------------------------------
// F. Rings touching themselves

void TBooleanEngine::DropRing(int ring) {
    InvalidateIndex();
    Ring& r = rings_[ring];
    int v = r.first;
    for (int k = 0; k < r.count; ++k) {
        const int nx = verts_[v].next;
        if (verts_[v].geom >= 0 && descriptorsBuilt_) {
            Geom& g = geoms_[verts_[v].geom];
            RemoveDesc(g, 2 * v);
            RemoveDesc(g, 2 * v + 1);
        }
        verts_[v].alive = 0;
        v = nx;
    }
    r.first = -1;
    r.count = 0;
    r.alive = 0;
}

void TBooleanEngine::SplitSelfTouching() {
    BuildDescriptorRings();
    InvalidateIndex();
    // Only a point that a ring passes more than once, or that a ring of two vertices meets, has
    // loops to cut off (each vertex there gives its two descriptors).
    auto touchesItself = [this](const Geom& g) {
        if (g.ring.size() <= 2) return false;
        for (std::size_t i = 0; i < g.ring.size(); ++i) {
            const int d = g.ring[i];
            const int ring = verts_[DescVertex(d)].ring;
            if (rings_[ring].count == 2) return true;
            if (DescIn(d)) continue;
            for (std::size_t j = i + 1; j < g.ring.size(); ++j)
                if (!DescIn(g.ring[j]) && verts_[DescVertex(g.ring[j])].ring == ring) return true;
        }
        return false;
    };
    bool anyShared = false;
    for (std::size_t gi = 0; gi < geomCount_ && !anyShared; ++gi)
        anyShared = touchesItself(geoms_[gi]);
    if (!anyShared) return;
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        const Ring& r = rings_[ri];
        if (!r.alive || r.count == 0) continue;
        int v = r.first;
        for (int k = 0; k < r.count; ++k) {
            verts_[v].ordinal = k;
            v = verts_[v].next;
        }
    }
    struct Item {
        std::int32_t ring, ordinal, desc;
    };
    std::vector<Item> items;
    std::vector<std::pair<int, int>> kept;
    auto refresh = [this](int d) {
        const int v = DescVertex(d);
        if (!verts_[v].alive || verts_[v].geom < 0) return;
        Geom& g = geoms_[verts_[v].geom];
        RemoveDesc(g, d);
        InsertDesc(g, d);
    };
    const std::size_t geomTotal = geomCount_;
    for (std::size_t gi = 0; gi < geomTotal; ++gi) {
        if (!touchesItself(geoms_[gi])) continue;
        items.clear();
        for (int d : geoms_[gi].ring) {
            const int seg = SegmentOfDesc(d);
            items.push_back({verts_[DescVertex(d)].ring, verts_[seg].ordinal, d});
        }
        std::sort(items.begin(), items.end(), [](const Item& p, const Item& q) {
            return p.ring != q.ring ? p.ring < q.ring
                                    : (p.ordinal != q.ordinal ? p.ordinal < q.ordinal : p.desc < q.desc);
        });
        std::size_t i = 0;
        while (i < items.size()) {
            std::size_t j = i;
            while (j < items.size() && items[j].ring == items[i].ring)
                ++j;
            const int ringId = items[i].ring;
            const std::size_t n = j - i;
            if (n > 2 || (n == 2 && rings_[ringId].count == 2)) {
                // 1. Pair each outgoing piece with the next piece that comes back to the point.
                std::vector<bool> removed(n, false);
                std::size_t remaining = n;
                kept.clear();
                while (remaining > 1) {
                    std::size_t o = n;
                    for (std::size_t k = 0; k < n; ++k)
                        if (!removed[k] && !DescIn(items[i + k].desc)) {
                            o = k;
                            break;
                        }
                    if (o == n) break;
                    std::size_t in = n;
                    for (std::size_t s = 1; s < n; ++s) {
                        const std::size_t k = (o + s) % n;
                        if (!removed[k] && DescIn(items[i + k].desc)) {
                            in = k;
                            break;
                        }
                    }
                    if (in == n) break;
                    removed[o] = removed[in] = true;
                    remaining -= 2;
                    const int a = DescVertex(items[i + o].desc);
                    const int b = verts_[DescVertex(items[i + in].desc)].prev;
                    if (!(verts_[b].next == a && rings_[ringId].count != 2)) kept.emplace_back(a, b);
                }
                // 2. Cut each loop off into a ring of its own.
                for (auto [a, b] : kept) {
                    if (!verts_[a].alive || !verts_[b].alive || verts_[a].ring != verts_[b].ring) continue;
                    const int rr = verts_[a].ring;
                    if (verts_[b].next == a) {
                        if (rings_[rr].count == 2 || rings_[rr].count < 2) DropRing(rr);
                        continue;
                    }
                    const int aPrev = verts_[a].prev;
                    const int c = verts_[b].next;
                    Ring nr{};
                    nr.first = a;
                    nr.operand = rings_[rr].operand;
                    nr.group = rings_[rr].group;
                    nr.intersected = 1;
                    nr.saved = rings_[rr].saved;
                    nr.alive = 1;
                    rings_.push_back(nr);
                    const int newRing = static_cast<int>(rings_.size()) - 1;
                    int moved = 0;
                    bool firstMoved = false;
                    for (int w = a;; w = verts_[w].next) {
                        verts_[w].ring = newRing;
                        ++moved;
                        if (w == rings_[rr].first) firstMoved = true;
                        if (w == b) break;
                    }
                    verts_[aPrev].next = c;
                    verts_[c].prev = aPrev;
                    verts_[b].next = a;
                    verts_[a].prev = b;
                    rings_[newRing].count = moved;
                    rings_[rr].count -= moved;
                    if (firstMoved) rings_[rr].first = c;
                    refresh(2 * b);
                    refresh(2 * aPrev);
                    refresh(2 * a + 1);
                    refresh(2 * c + 1);
                    if (rings_[newRing].count <= 2) DropRing(newRing);
                }
                // 3. The rest of the ring.
                if (rings_[ringId].alive && rings_[ringId].count <= 2) DropRing(ringId);
            }
            i = j;
        }
    }
}

void TBooleanEngine::MarkInternalEdges() {
    BuildDescriptorRings();
    for (std::size_t gi = 0; gi < geomCount_; ++gi) {
        const Geom& g = geoms_[gi];
        if (g.ring.size() < 4) continue;
        for (int d : g.ring) {
            if (DescIn(d)) continue;
            const int v = DescVertex(d);
            if (verts_[v].internal || verts_[verts_[v].next].geom < 0) continue;
            const TPoint2d end = Pos(verts_[v].next);
            for (int e : g.ring) {
                if (!DescIn(e)) continue;
                const int u = DescVertex(e);
                const int seg = verts_[u].prev;
                if (seg == v || verts_[u].operand != verts_[v].operand || verts_[seg].internal) continue;
                if (Pos(seg) == end) {
                    verts_[v].internal = verts_[seg].internal = 1;
                    rings_[verts_[v].ring].intersected = 1;
                    rings_[verts_[seg].ring].intersected = 1;
                    break;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// G to J. Classification and point tests

bool TBooleanEngine::HasVertexOfOperandAt(int operand, TPoint2d p) const {
    const std::size_t mask = slots_.size() - 1;
    if (slots_.empty()) return false;
    std::size_t i = PositionHash(p.x, p.y) & mask;
    while (slots_[i].used == generation_) {
        if (slots_[i].x == p.x && slots_[i].y == p.y) return (slots_[i].operands & (1u << operand)) != 0;
        i = (i + 1) & mask;
    }
    return false;
}

TBooleanEngine::RingIndex& TBooleanEngine::IndexOf(int operand) const {
    RingIndex& index = ringIndex_[operand & 1];
    if (index.valid) return index;
    index.valid = true;
    index.rings.clear();
    index.segments.clear();
    index.cellStart.clear();
    index.cellSegments.clear();
    std::size_t total = 0;
    for (std::size_t ri = 0; ri < rings_.size(); ++ri)
        if (rings_[ri].alive && rings_[ri].count > 0 && rings_[ri].operand == operand) {
            index.rings.push_back(static_cast<std::int32_t>(ri));
            total += static_cast<std::size_t>(rings_[ri].count);
        }
    if (total < kIndexedSegments) return index;
    // Many segments (many rings, or a ring split at many crossings): their boxes in a uniform grid
    // of about as many cells as segments.
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300, extent = 0.0;
    for (std::int32_t ri : index.rings) {
        const Ring& r = rings_[static_cast<std::size_t>(ri)];
        int v = r.first;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            const Vertex& a = verts_[v];
            const Vertex& e = verts_[a.next];
            SegmentBox b{
                std::min(a.x, e.x), std::max(a.x, e.x), std::min(a.y, e.y), std::max(a.y, e.y), v, ri, k};
            minx = std::min(minx, b.minx);
            maxx = std::max(maxx, b.maxx);
            miny = std::min(miny, b.miny);
            maxy = std::max(maxy, b.maxy);
            extent += std::max(b.maxx - b.minx, b.maxy - b.miny);
            index.segments.push_back(b);
        }
    }
    const std::size_t n = index.segments.size();
    double cell = std::max(extent / static_cast<double>(n), 1e-9);
    const double w = maxx - minx, h = maxy - miny;
    while ((w / cell + 1) * (h / cell + 1) > 2.0 * static_cast<double>(n) + 16.0)
        cell *= 2;
    index.x0 = minx;
    index.y0 = miny;
    index.cell = cell;
    index.nx = static_cast<int>(w / cell) + 1;
    index.ny = static_cast<int>(h / cell) + 1;
    index.cellStart.assign(static_cast<std::size_t>(index.nx) * index.ny + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (std::size_t c = 1; c < index.cellStart.size(); ++c)
                index.cellStart[c] += index.cellStart[c - 1];
            index.cellSegments.resize(static_cast<std::size_t>(index.cellStart.back()));
            index.fill.assign(index.cellStart.begin(), index.cellStart.end() - 1);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const SegmentBox& b = index.segments[i];
            const int c0 = index.Column(b.minx), c1 = index.Column(b.maxx);
            const int r0 = index.Row(b.miny), r1 = index.Row(b.maxy);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const std::size_t at = static_cast<std::size_t>(r) * index.nx + c;
                    if (pass == 0)
                        ++index.cellStart[at + 1];
                    else
                        index.cellSegments[static_cast<std::size_t>(index.fill[at]++)] =
                            static_cast<std::int32_t>(i);
                }
        }
    }
    index.nextFull.resize(static_cast<std::size_t>(index.nx) * index.ny);
    for (int r = 0; r < index.ny; ++r) {
        int next = index.nx;
        for (int c = index.nx - 1; c >= 0; --c) {
            const std::size_t at = static_cast<std::size_t>(r) * index.nx + c;
            if (index.cellStart[at + 1] > index.cellStart[at]) next = c;
            index.nextFull[at] = next;
        }
    }
    index.stamp.assign(n, 0);
    index.query = 0;
    return index;
}

bool TBooleanEngine::PointInContours(int operand, TPoint2d q, int excludedRing, bool& onBoundary) const {
    onBoundary = false;
    RingIndex& index = IndexOf(operand);
    if (excludedRing >= 0) {
        int others = 0;
        for (std::int32_t ri : index.rings)
            if (rings_[ri].alive && rings_[ri].count > 0 && ri != excludedRing) ++others;
        if (others == 0) {
            onBoundary = true;
            return false;
        }
    }
    double best = 1e50;
    int bestSeg = -1;
    int bestVertex = -1;
    std::uint64_t bestKey = ~std::uint64_t{0}; // of equal distances the first in ring order counts
    auto testSegment = [&](int s, int ri, int k) {
        const Vertex& sv = verts_[s];
        if (sv.internal) return; // inside the operand's region: no boundary
        const int e = sv.next;
        const Vertex& ev = verts_[e];
        // Most segments lie wholly above or below the ray (one on it is neither).
        if ((sv.y < q.y && ev.y < q.y) || (sv.y > q.y && ev.y > q.y)) return;
        double hx;
        int hitVertex = -1;
        if (sv.y == q.y && ev.y == q.y) {
            const double lo = std::max(std::min(sv.x, ev.x), q.x);
            if (lo > std::max(sv.x, ev.x)) return;
            hx = lo;
            hitVertex = lo == sv.x ? s : (lo == ev.x ? e : -1);
        } else if (sv.y == q.y) {
            hx = sv.x;
            hitVertex = s;
        } else if (ev.y == q.y) {
            hx = ev.x;
            hitVertex = e;
        } else {
            hx = sv.x + (q.y - sv.y) * (ev.x - sv.x) / (ev.y - sv.y);
            const double sx = SnapCoordinate(hx), sy = SnapCoordinate(q.y);
            if (sx == sv.x && sy == sv.y)
                hitVertex = s;
            else if (sx == ev.x && sy == ev.y)
                hitVertex = e;
        }
        if (hx >= q.x - kContourEpsilon) {
            const double dist = std::fabs(hx - q.x);
            const std::uint64_t key = (static_cast<std::uint64_t>(ri) << 32) | static_cast<std::uint32_t>(k);
            if (dist < best || (dist == best && key < bestKey)) {
                best = dist;
                bestSeg = s;
                bestVertex = hitVertex;
                bestKey = key;
            }
        }
    };
    if (index.cellStart.empty()) {
        for (std::int32_t ri : index.rings) {
            const Ring& r = rings_[ri];
            if (!r.alive || r.count == 0 || ri == excludedRing) continue;
            int s = r.first;
            for (int k = 0; k < r.count; ++k, s = verts_[s].next)
                testSegment(s, ri, k);
        }
    } else if (q.y >= index.y0 && q.y <= index.y0 + index.ny * index.cell) {
        // March along the ray's row of cells; a segment first met in a later cell lies wholly
        // beyond that cell's left side, so the march ends once the nearest hit is before it.
        if (++index.query == 0) {
            std::fill(index.stamp.begin(), index.stamp.end(), 0);
            index.query = 1;
        }
        const int row = index.Row(q.y);
        const double slack = 2 * kContourEpsilon + 1e-12 * (std::fabs(index.x0) + index.nx * index.cell);
        const std::size_t rowStart = static_cast<std::size_t>(row) * index.nx;
        for (int c = index.Column(q.x - kContourEpsilon); c < index.nx; ++c) {
            // Empty cells are passed over at once; the test that ends the march only grows easier
            // to the right, so it is asked for the last of them.
            const int full = index.nextFull[rowStart + static_cast<std::size_t>(c)];
            if (full >= index.nx) break;
            if (full > c) {
                if (bestSeg >= 0 && q.x + best < index.x0 + full * index.cell - slack) break;
                c = full;
            }
            const std::size_t at = rowStart + static_cast<std::size_t>(c);
            for (std::int32_t k = index.cellStart[at]; k < index.cellStart[at + 1]; ++k) {
                const auto i = static_cast<std::size_t>(index.cellSegments[static_cast<std::size_t>(k)]);
                if (index.stamp[i] == index.query) continue;
                index.stamp[i] = index.query;
                const SegmentBox& b = index.segments[i];
                if (b.maxx < q.x - kContourEpsilon || b.miny > q.y || b.maxy < q.y ||
                    b.ring == excludedRing || !verts_[b.v].alive)
                    continue;
                testSegment(b.v, b.ring, b.ordinal);
            }
            if (bestSeg >= 0 && q.x + best < index.x0 + (c + 1) * index.cell - slack) break;
        }
    }
    if (bestSeg < 0) return false;
    if (best <= kContourEpsilon) {
        onBoundary = true;
        return false;
    }
    if (bestVertex >= 0) {
        const Vertex& v = verts_[bestVertex];
        if (v.geom >= 0 && descriptorsBuilt_)
            return DecideAtVertex(bestVertex, q, operand, excludedRing, onBoundary);
        bool onBound = false;
        const bool inside = InCounterClockwiseSweep(Pos(bestVertex), Pos(v.next), Pos(v.prev), q, onBound);
        onBoundary = onBound;
        return inside && !onBound;
    }
    const double dy = verts_[verts_[bestSeg].next].y - verts_[bestSeg].y;
    if (dy == 0) {
        onBoundary = true;
        return false;
    }
    return dy > 0;
}

int TBooleanEngine::SideAtPoint(const Geom& g, TPoint2d toward, int operand, int excludedRing) const {
    // The first boundary direction of the operand counter-clockwise after `toward` decides: the
    // region lies just clockwise of a piece arriving at the point and just counter-clockwise of a
    // piece leaving it. Pieces in one direction are summed (+1 arriving, -1 leaving), so a shared
    // edge of two rings or a spike, which cancel out, is passed over.
    const TPoint2d o{g.x, g.y};
    const int n = static_cast<int>(g.ring.size());
    // Where two pieces of the operand count here (a ring passing the point once, the common case),
    // in directions other than toward's and each other's, the first of them after toward decides
    // as the walk below would find it: the descriptors are sorted by angle, which every
    // direction has when none is zero.
    {
        int found[2] = {-1, -1};
        TPoint2d foundTarget[2]; // their directions' ends (DescTarget)
        int count = 0;
        bool zero = toward == o;
        for (int i = 0; i < n && count <= 2 && !zero; ++i) {
            const int f = g.ring[static_cast<std::size_t>(i)];
            const Vertex& u = verts_[DescVertex(f)];
            const bool in = DescIn(f);
            const Vertex& w = verts_[static_cast<std::size_t>(in ? u.prev : u.next)];
            zero = w.x == o.x && w.y == o.y;
            const bool internal = in ? w.internal : u.internal;
            if (u.operand == operand && u.ring != excludedRing && !internal) {
                if (count < 2) {
                    found[count] = f;
                    foundTarget[count] = {w.x, w.y};
                }
                ++count;
            }
        }
        if (count == 2 && !zero) {
            const TPoint2d t1 = foundTarget[0], t2 = foundTarget[1];
            const int c1 = CompareDirections(o, t1, toward), c2 = CompareDirections(o, t2, toward);
            const int c12 = CompareDirections(o, t1, t2);
            if (c1 != 0 && c2 != 0 && c12 != 0) {
                const int first =
                    (c1 > 0) == (c2 > 0) ? (c12 < 0 ? found[0] : found[1]) : (c1 > 0 ? found[0] : found[1]);
                return DescIn(first) ? 1 : 0;
            }
        }
    }
    // The directions of the descriptors, each asked for several times below.
    if (targets_.size() < static_cast<std::size_t>(n)) targets_.resize(static_cast<std::size_t>(n));
    TPoint2d* targets = targets_.data();
    for (int i = 0; i < n; ++i)
        targets[i] = DescTarget(g.ring[static_cast<std::size_t>(i)]);
    int start = 0;
    while (start < n && CompareDirections(o, targets[start], toward) <= 0)
        ++start;
    // The descriptors from start on, round the ring: (start + k) % n, start being at most n.
    auto at = [start, n](int k) { return start + k < n ? start + k : start + k - n; };
    for (int k = 0; k < n;) {
        const TPoint2d t = targets[at(k)];
        int net = 0;
        int j = k;
        for (; j < n; ++j) {
            const int f = g.ring[static_cast<std::size_t>(at(j))];
            if (j > k && CompareDirections(o, targets[at(j)], t) != 0) break;
            const Vertex& u = verts_[DescVertex(f)];
            const bool internal = DescIn(f) ? verts_[u.prev].internal : u.internal;
            if (u.operand == operand && u.ring != excludedRing && !internal) net += DescIn(f) ? 1 : -1;
        }
        if (CompareDirections(o, t, toward) != 0) {
            if (net > 0) return 1;
            if (net < 0) return 0;
        }
        k = j;
    }
    return -1;
}

bool TBooleanEngine::DecideAtVertex(int v, TPoint2d q, int operand, int excludedRing,
                                    bool& onBoundary) const {
    onBoundary = true;
    if (Pos(v) == q) return false;
    const int side = SideAtPoint(geoms_[verts_[v].geom], q, operand, excludedRing);
    if (side < 0) return false;
    onBoundary = false;
    return side == 1;
}

TPointClass TBooleanEngine::RingRule(int d, int y, bool& ok) const {
    ok = true;
    const Geom& g = geoms_[verts_[DescVertex(d)].geom];
    const int side = SideAtPoint(g, DescTarget(d), y, -1);
    if (side >= 0) return side == 1 ? TPointClass::Inside : TPointClass::Outside;
    // The other operand's pieces at the point cancel out: test the middle of the segment.
    const int seg = SegmentOfDesc(d);
    const Vertex& a = verts_[seg];
    const Vertex& b = verts_[a.next];
    bool onBoundary = false;
    const bool inside = PointInContours(y, {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}, -1, onBoundary);
    ok = !onBoundary;
    return inside ? TPointClass::Inside : TPointClass::Outside;
}

bool TBooleanEngine::ClassifyVertex(int v, int y, bool first) {
    Vertex& x = verts_[v];
    x.visited = 0;
    x.matched = -1;
    x.cls = static_cast<std::uint8_t>(TPointClass::Undef);
    auto hasOperand = [this, y](const Geom& g) {
        for (int d : g.ring)
            if (verts_[DescVertex(d)].operand == y) return true;
        return false;
    };
    bool ok = true;
    if (x.geom >= 0) {
        const Geom& g = geoms_[x.geom];
        const int n = static_cast<int>(g.ring.size());
        // The descriptors before this one, round the ring: ((idx - k) % n + n) % n, where a
        // descriptor not found (-1) counts as the last. One walk finds the first piece of y along
        // the same segment the same way (which decides) and the first the other way (which decides
        // when there is none the same way), and whether y has a piece here at all.
        int idx = -1;
        bool hasY = false;
        for (int i = 0; i < n && !(idx >= 0 && hasY); ++i) {
            const int d = g.ring[static_cast<std::size_t>(i)];
            if (d == 2 * v && idx < 0) idx = i;
            hasY = hasY || verts_[DescVertex(d)].operand == y;
        }
        if (hasY) {
            if (idx < 0) idx = n - 1;
            auto before = [idx, n](int k) { return idx - k >= 0 ? idx - k : idx - k + n; };
            const TPoint2d end = Pos(x.next);
            int other = -1;
            for (int k = 1; k < n; ++k) {
                const int e = g.ring[static_cast<std::size_t>(before(k))];
                const int u = DescVertex(e);
                const Vertex& uv = verts_[u];
                if (uv.operand != y) continue;
                if (!DescIn(e)) {
                    if (!uv.internal && Pos(uv.next) == end) { // same segment, same way
                        x.cls = static_cast<std::uint8_t>(TPointClass::Shared1);
                        x.matched = u;
                        verts_[x.next].matchedIn = u;
                        return true;
                    }
                } else if (other < 0 && !verts_[uv.prev].internal && Pos(uv.prev) == end) {
                    other = uv.prev; // same segment, the other way
                }
            }
            if (other >= 0) {
                x.cls = static_cast<std::uint8_t>(TPointClass::Shared2);
                x.matched = other;
                verts_[x.next].matchedIn = other;
                return true;
            }
            x.cls = static_cast<std::uint8_t>(RingRule(2 * v, y, ok));
            return ok;
        }
    } else if (first && verts_[x.next].geom >= 0 && hasOperand(geoms_[verts_[x.next].geom])) {
        x.cls = static_cast<std::uint8_t>(RingRule(2 * x.next + 1, y, ok));
        return ok;
    }
    if (first) {
        bool onBoundary = false;
        const bool inside = PointInContours(y, Pos(v), -1, onBoundary);
        x.cls = static_cast<std::uint8_t>(inside ? TPointClass::Inside : TPointClass::Outside);
        return !onBoundary;
    }
    x.cls = verts_[x.prev].cls;
    return x.cls != static_cast<std::uint8_t>(TPointClass::Undef);
}

void TBooleanEngine::ClassifyVertices(int ring, int y) {
    const Ring& r = rings_[ring];
    int start = r.first;
    for (int k = 0, v = r.first; k < r.count; ++k, v = verts_[v].next)
        if (verts_[v].geom >= 0) {
            start = v;
            break;
        }
    int v = start;
    for (int k = 0; k < r.count; ++k, v = verts_[v].next)
        verts_[v].failed = ClassifyVertex(v, y, k == 0) ? 0 : 1;
    v = start;
    for (int k = 0; k < r.count; ++k, v = verts_[v].next)
        if (verts_[v].failed) verts_[v].cls = verts_[verts_[v].prev].cls;
}

void TBooleanEngine::Classify(int x, int y) {
    BuildDescriptorRings();
    // Only a position within the other operand's bounds can hold one of its vertices (the bounds
    // held since the operands were snapped, widened by the reach of the touching points that were
    // put on its segments since).
    Box within = OperandBounds(y);
    within = {within.minx - 4 * kContourEpsilon, within.maxx + 4 * kContourEpsilon,
              within.miny - 4 * kContourEpsilon, within.maxy + 4 * kContourEpsilon, -1};
    auto mayMeet = [&within](const Vertex& p) {
        return p.x >= within.minx && p.x <= within.maxx && p.y >= within.miny && p.y <= within.maxy;
    };
    for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
        if (ri + kPrefetchAhead < rings_.size()) {
            const Ring& ahead = rings_[ri + kPrefetchAhead];
            if (ahead.alive && ahead.count > 0 && !ahead.intersected && ahead.operand == x) {
                const Vertex& p = verts_[ahead.first];
                if (mayMeet(p) && !(meetingsLinked_ && x != y && p.geom < 0)) PrefetchSlot(slots_, p.x, p.y);
            }
        }
        Ring& r = rings_[ri];
        if (!r.alive || r.count == 0 || r.operand != x) continue;
        if (r.intersected) {
            ClassifyVertices(static_cast<int>(ri), y);
            continue;
        }
        int start = r.first;
        for (int k = 0, v = r.first; k < r.count; ++k, v = verts_[v].next)
            if (!mayMeet(verts_[v]) || (meetingsLinked_ && x != y && verts_[v].geom < 0) ||
                !HasVertexOfOperandAt(y, Pos(v))) {
                start = v;
                break;
            }
        const int excluded = x == y ? static_cast<int>(ri) : -1;
        int v = start;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            const Vertex& s = verts_[v];
            const Vertex& e = verts_[s.next];
            bool onBoundary = false;
            r.inside =
                PointInContours(y, {(s.x + e.x) * 0.5, (s.y + e.y) * 0.5}, excluded, onBoundary) ? 1 : 0;
            if (!onBoundary) break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// K to N. Tracing the result

bool TBooleanEngine::StartRule(int v, TBooleanOperation op, bool& forward) const {
    forward = true;
    if (verts_[v].internal) return false;
    return IsStart(static_cast<TPointClass>(verts_[v].cls), op, verts_[v].operand == kA, forward);
}

void TBooleanEngine::CopyRing(int ring, bool reversed, TBooleanResult& result) const {
    const Ring& r = rings_[ring];
    TBooleanResultRing out;
    out.start = static_cast<std::uint32_t>(result.vertices.size());
    out.count = static_cast<std::uint32_t>(r.count);
    out.group = r.group;
    out.sourceRing = ring;
    if (!reversed) {
        int v = r.first;
        for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
            const Vertex& s = verts_[v];
            result.vertices.push_back({s.x, s.y, s.carried, s.tag, s.mark, false});
        }
    } else {
        // Each vertex keeps its piece of boundary and now stands at the far end of it.
        int v = verts_[r.first].prev;
        for (int k = 0; k < r.count; ++k, v = verts_[v].prev) {
            const Vertex& s = verts_[v];
            const Vertex& e = verts_[s.next];
            result.vertices.push_back({e.x, e.y, s.carried, s.tag, s.mark, true});
        }
    }
    result.rings.push_back(out);
}

void TBooleanEngine::NextAtVertex(int w, bool forward, TBooleanOperation op, int& u, bool& dirForward) const {
    u = w;
    dirForward = forward;
    if (verts_[w].geom < 0) return;
    const Geom& g = geoms_[verts_[w].geom];
    const int arrival = forward ? 2 * w + 1 : 2 * w;
    const int idx = IndexInRing(g, arrival);
    if (idx < 0) return;
    const int n = static_cast<int>(g.ring.size());
    // Every descriptor of the point starts at it.
    const TPoint2d o{g.x, g.y}, from = DescTarget(arrival);
    for (int k = 1, i = idx + 1; k < n; ++k, ++i) {
        if (i == n) i = 0;
        const int e = g.ring[static_cast<std::size_t>(i)];
        if (CompareDirections(o, DescTarget(e), from) == 0) continue;
        const int cand = DescVertex(e);
        bool f = true;
        if (StartRule(DescIn(e) ? verts_[cand].prev : cand, op, f)) {
            u = cand;
            dirForward = f;
            return;
        }
    }
}

void TBooleanEngine::Trace(int startSeg, bool forward, TBooleanOperation op, std::uint8_t markMode,
                           TBooleanResult& result) {
    TBooleanResultRing out;
    out.start = static_cast<std::uint32_t>(result.vertices.size());
    int p = startSeg;
    int cur = forward ? startSeg : verts_[startSeg].next;
    for (std::size_t guard = 0; guard <= verts_.size(); ++guard) {
        Vertex& s = verts_[p];
        TBooleanResultVertex rv{
            forward ? s.x : verts_[cur].x, forward ? s.y : verts_[cur].y, s.carried, s.tag, s.mark, !forward};
        s.visited = 1;
        const TPointClass c = static_cast<TPointClass>(s.cls);
        if ((c == TPointClass::Shared1 || c == TPointClass::Shared2) && s.matched >= 0) {
            Vertex& m = verts_[s.matched];
            m.visited = 1;
            if (markMode == 1)
                rv.mark = (s.mark && m.mark) ? 1 : 0;
            else if (markMode == 2)
                rv.mark = (s.mark || m.mark) ? 1 : 0;
        }
        result.vertices.push_back(rv);
        const int w = forward ? s.next : p;
        int u;
        bool f;
        NextAtVertex(w, forward, op, u, f);
        forward = f;
        const int nextSeg = forward ? u : verts_[u].prev;
        cur = u;
        if (verts_[nextSeg].visited) break;
        p = nextSeg;
    }
    out.count = static_cast<std::uint32_t>(result.vertices.size()) - out.start;
    result.rings.push_back(out);
}

void TBooleanEngine::TraceCol(TBooleanResult& result) {
    for (int operand = kA; operand <= kB; ++operand)
        for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
            const Ring& r = rings_[ri];
            if (!r.alive || r.count == 0 || r.operand != operand) continue;
            if (!r.intersected) {
                if (!r.inside) CopyRing(static_cast<int>(ri), false, result);
                continue;
            }
            TBooleanResultRing out;
            out.start = static_cast<std::uint32_t>(result.vertices.size());
            const auto outside = static_cast<std::uint8_t>(TPointClass::Outside);
            bool prevOutside = verts_[r.first].cls == outside;
            int v = r.first;
            for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
                const Vertex& s = verts_[v];
                if (s.cls == outside || prevOutside)
                    result.vertices.push_back(
                        {s.x, s.y, s.carried, s.cls == outside ? s.tag : -1, s.mark, false});
                prevOutside = s.cls == outside;
            }
            out.count = static_cast<std::uint32_t>(result.vertices.size()) - out.start;
            result.rings.push_back(out);
        }
}

void TBooleanEngine::TraceResult(TBooleanOperation op, std::uint8_t markMode, TBooleanResult& result) {
    if (op == TBooleanOperation::COL) {
        TraceCol(result);
        return;
    }
    for (int operand = kA; operand <= kB; ++operand)
        for (std::size_t ri = 0; ri < rings_.size(); ++ri) {
            if (!rings_[ri].alive || rings_[ri].count == 0 || rings_[ri].operand != operand) continue;
            const Ring r = rings_[ri];
            if (r.intersected) {
                int v = r.first;
                for (int k = 0; k < r.count; ++k, v = verts_[v].next) {
                    bool forward = true;
                    if (!verts_[v].visited && StartRule(v, op, forward))
                        Trace(v, forward, op, markMode, result);
                }
                continue;
            }
            const bool inA = operand == kA;
            switch (op) {
            case TBooleanOperation::AND:
                if (r.inside) CopyRing(static_cast<int>(ri), false, result);
                break;
            case TBooleanOperation::SUB:
                if (inA && !r.inside)
                    CopyRing(static_cast<int>(ri), false, result);
                else if (!inA && r.inside)
                    CopyRing(static_cast<int>(ri), true, result);
                break;
            case TBooleanOperation::XOR: CopyRing(static_cast<int>(ri), r.inside != 0, result); break;
            default:
                if (!r.inside) CopyRing(static_cast<int>(ri), false, result);
                break;
            }
        }
}

int TBooleanEngine::MergeCollinear(TBooleanResult& result) {
    // The rings are compacted in place (a kept vertex only moves towards the front), so a big result
    // needs no second buffer; rings that do not follow one another in the buffer are first put in
    // ring order.
    std::vector<TBooleanResultVertex>& vertices = result.vertices;
    std::size_t end = 0;
    bool ordered = true;
    for (const TBooleanResultRing& ring : result.rings) {
        if (ring.start < end || ring.start + static_cast<std::size_t>(ring.count) > vertices.size()) {
            ordered = false;
            break;
        }
        end = ring.start + static_cast<std::size_t>(ring.count);
    }
    if (!ordered) {
        std::vector<TBooleanResultVertex> sorted;
        for (TBooleanResultRing& ring : result.rings) {
            const std::uint32_t start = static_cast<std::uint32_t>(sorted.size());
            sorted.insert(sorted.end(), vertices.begin() + ring.start,
                          vertices.begin() + ring.start + ring.count);
            ring.start = start;
        }
        vertices.swap(sorted);
    }
    int removed = 0;
    std::size_t out = 0;
    // The keep marks of a small ring live on the stack, those of a bigger one in a buffer of this
    // thread: one operation after another, it serves without new allocations.
    thread_local std::vector<char> keep;
    char few[64];
    bool keptBig = false;
    for (TBooleanResultRing& ring : result.rings) {
        const std::uint32_t n = ring.count;
        const TBooleanResultVertex* v = vertices.data() + ring.start;
        const std::size_t start = out;
        if (n >= 3) {
            // Indices run to n at most (the vertex after the last is the first): no division.
            auto pt = [&](std::uint32_t i) {
                const std::uint32_t k = i < n ? i : i - n;
                return TPoint2d{v[k].x, v[k].y};
            };
            char* marks = few;
            if (n > sizeof few) {
                keep.assign(n, 1);
                marks = keep.data();
                keptBig = true;
            } else {
                std::fill(few, few + n, char{1});
            }
            // SameDirection(pt(kept), pt(kept + 1), pt(i), pt(i + 1)) with the kept piece's ends and
            // difference read once while it stays kept, and each piece's difference once.
            std::uint32_t kept = 0;
            TPoint2d k0 = pt(0), k1 = pt(1);
            double kx = k1.x - k0.x, ky = k1.y - k0.y;
            auto same = [&](TPoint2d c, TPoint2d d) {
                const double dx = d.x - c.x, dy = d.y - c.y;
                return CrossSignOf(kx, ky, dx, dy, k0, k1, c, d) == 0 &&
                       DotSignOf(kx, ky, dx, dy, k0, k1, c, d) > 0;
            };
            TPoint2d c = k1;
            for (std::uint32_t i = 1; i < n; ++i) {
                const TPoint2d d = pt(i + 1);
                if (v[i].mark == v[i - 1].mark && same(c, d)) {
                    marks[i] = 0;
                } else {
                    kept = i;
                    k0 = c;
                    k1 = d;
                    kx = k1.x - k0.x;
                    ky = k1.y - k0.y;
                }
                c = d;
            }
            if (kept != 0 && v[0].mark == v[n - 1].mark && same(pt(0), pt(1))) marks[0] = 0;
            // A vertex that stays in its place is not copied onto itself (the copy's two halves
            // overlap, and the second read would wait for the first write).
            for (std::uint32_t i = 0; i < n; ++i) {
                if (!marks[i]) {
                    ++removed;
                    continue;
                }
                if (out != ring.start + i) vertices[out] = v[i];
                ++out;
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i, ++out)
                if (out != ring.start + i) vertices[out] = v[i];
        }
        ring.start = static_cast<std::uint32_t>(start);
        ring.count = static_cast<std::uint32_t>(out - start);
    }
    vertices.resize(out);
    if (keptBig && keep.capacity() > (std::size_t{1} << 16)) std::vector<char>().swap(keep); // big ones go
    return removed;
}

// ---------------------------------------------------------------------------------------------
// A. The pipeline

void TBooleanEngine::Execute(TBooleanOperation op, std::uint8_t markMode, bool selfIntersect,
                             TBooleanResult& result) {
    result.Clear();
    if (keptAppended_ && keptClean_ && !selfIntersect) {
        SnapVertices(kA);
        SnapVertices(kB);
        if (ClearOfKept()) {
            // What the whole preparation comes to when nothing meets: every ring is classified
            // whole by a point test.
            Classify(kA, kB);
            Classify(kB, kA);
            TraceResult(op, markMode, result);
            MergeCollinear(result);
            return;
        }
    }
    Prepare(selfIntersect);
    TraceResult(op, markMode, result);
    MergeCollinear(result);
}

void TBooleanEngine::Prepare(bool selfIntersect) {
    meetingsLinked_ = false;
    SnapVertices(kA);
    SnapVertices(kB);
    AddPending();
    // Rings of one operand that share part of an edge get each other's vertices on it first, on
    // their own whole edges: the pieces they share then coincide vertex for vertex, and the
    // crossings with the other operand fall on both alike. Meeting its own rings does not make a
    // ring intersected.
    AddTouchingPoints(kA, kA);
    AddTouchingPoints(kB, kB);
    for (Ring& r : rings_)
        r.intersected = 0;
    const bool nearKnown = IntersectOperands(kA, kB, true);
    // Vertices of A and B at one position gave their segments a common point there, and every
    // vertex made from now on lies on a geometric point.
    meetingsLinked_ = true;
    SaveIntersected();
    // The self-intersection pass splits each ring where it crosses itself; the rings of an operand
    // that meet at their vertices (tiles laid without joints) are joined there with or without it,
    // or their shared edges would not be found and the set would not act as one region.
    if (selfIntersect) {
        Intersect(kA, kA, false);
        Intersect(kB, kB, false);
    }
    MergeCoincidentVertices(kA);
    MergeCoincidentVertices(kB);
    // Where the segments that meet the other operand's are few, they tell that no vertex touches
    // the other operand's segments without sorting all vertices.
    if (!nearKnown || NearPairsTouch(kA, kB)) AddTouchingPoints(kA, kB);
    SplitSelfTouching();
    RestoreIntersected();
    MarkInternalEdges();
    Classify(kA, kB);
    Classify(kB, kA);
}

std::vector<TPoint2d> TBooleanEngine::RingPositions(int ring) const {
    std::vector<TPoint2d> out;
    const Ring& r = rings_[ring];
    for (int k = 0, v = r.first; k < r.count; ++k, v = verts_[v].next)
        out.push_back(Pos(v));
    return out;
}

std::vector<TPointClass> TBooleanEngine::RingClasses(int ring) const {
    std::vector<TPointClass> out;
    const Ring& r = rings_[ring];
    for (int k = 0, v = r.first; k < r.count; ++k, v = verts_[v].next)
        out.push_back(static_cast<TPointClass>(verts_[v].cls));
    return out;
}

} // namespace geometry
