#include "geometry/MeshSections.h"

#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"
#include "geometry/ContourGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace geometry {

using namespace foundation;
using foundation::TOwned;

namespace {

constexpr double kGapDistance = 0.005;
constexpr double kHashMinCell = 1.0 / 1048576.0; // 2^-20

inline bool SameXY(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y;
}

inline bool Finite(const TVec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline double DistanceXY(const TVec3d& a, const TVec3d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segment ends and rings

bool TSegmentDesc::IsStart() const {
    return this == &segment->start;
}

TSegmentPoint* TSegmentDesc::Point() const {
    return IsStart() ? segment->StartPoint() : segment->EndPoint();
}

TSegmentPoint* TSegmentDesc::OtherPoint() const {
    return IsStart() ? segment->EndPoint() : segment->StartPoint();
}

TSegmentDesc* TSegmentDesc::ChooseNext(const TSegments& ring, const TSegmentDesc* arriving) {
    if (ring.first == nullptr) return nullptr;
    if (arriving == nullptr) return ring.first;
    const double k = arriving->key;
    TSegmentDesc* gapAtOrAfter = nullptr;
    TSegmentDesc* firstReal = nullptr;
    TSegmentDesc* d = ring.first;
    do {
        if (d->key >= k) {
            if (!d->segment->gap) return d;
            if (gapAtOrAfter == nullptr) gapAtOrAfter = d;
        }
        if (firstReal == nullptr && !d->segment->gap) firstReal = d;
        d = d->next;
    } while (d != ring.first);
    if (gapAtOrAfter != nullptr) return gapAtOrAfter;
    return firstReal != nullptr ? firstReal : ring.first;
}

int TSegments::Count() const {
    if (first == nullptr) return 0;
    int n = 0;
    const TSegmentDesc* d = first;
    do {
        ++n;
        d = d->next;
    } while (d != first);
    return n;
}

void TSegments::Insert(TSegmentDesc* d) {
    d->ring = this;
    if (first == nullptr) {
        d->next = d->prev = d;
        first = d;
        return;
    }
    TSegmentDesc* at = first;
    bool found = false;
    do {
        if (at->key >= d->key) {
            found = true;
            break;
        }
        at = at->next;
    } while (at != first);
    // Before `at` (at the end of the ring when no key was large enough).
    d->next = at;
    d->prev = at->prev;
    at->prev->next = d;
    at->prev = d;
    if (found && at == first) first = d;
}

void TSegments::Remove(TSegmentDesc* d) {
    if (d->ring != this) return;
    if (d->next == d) {
        first = nullptr;
    } else {
        d->prev->next = d->next;
        d->next->prev = d->prev;
        if (first == d) first = d->next;
    }
    d->ring = nullptr;
    d->next = d->prev = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Segments

TSegment::TSegment(TSegmentPoint* from, TSegmentPoint* to, bool gapSegment)
    : gap(gapSegment), startPoint_(from), endPoint_(to) {
    const TVec3d d = Vec3dSub(to->position, from->position);
    length = Vec3dLength(d);
    direction = length > 0.0 ? Vec3dScale(d, 1.0 / length) : d;
    start.segment = this;
    end.segment = this;
    start.key = Vec3dPseudoAngleXY(d);
    end.key = Vec3dPseudoAngleXY(Vec3dScale(d, -1.0));
    from->outRing.Insert(&start);
    to->inRing.Insert(&end);
}

TSegment::~TSegment() {
    Unlink();
}

void TSegment::Unlink() {
    if (start.ring != nullptr) start.ring->Remove(&start);
    if (end.ring != nullptr) end.ring->Remove(&end);
}

TIntersectionsList& TSegment::Intersections() {
    if (!intersections) intersections = std::make_unique<TIntersectionsList>();
    return *intersections;
}

void TIntersectionsList::Add(const TSegment& owner, const TVec3d& p) {
    const TVec3d& s = owner.StartPoint()->position;
    if (SameXY(p, s) || SameXY(p, owner.EndPoint()->position)) return;
    const double key = (p.x - s.x) * owner.direction.x + (p.y - s.y) * owner.direction.y;
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const TItem& item, double k) { return item.key < k; });
    if (it != items_.end() && it->key == key) return;
    items_.insert(it, TItem{p.x, p.y, p.z, key});
}

void TSegment::Intersect(TSegment& a, TSegment& b) {
    if (&a == &b) return;
    if (!(a.length > 0.0) || !(b.length > 0.0)) return;
    // A list is made only for a point it takes (not for an end of the segment).
    auto record = [](TSegment& s, const TVec3d& p) {
        if (SameXY(p, s.StartPoint()->position) || SameXY(p, s.EndPoint()->position)) return;
        s.Intersections().Add(s, p);
    };
    const TVec3d& a0 = a.StartPoint()->position;
    const TVec3d& a1 = a.EndPoint()->position;
    const TVec3d& b0 = b.StartPoint()->position;
    const TVec3d& b1 = b.EndPoint()->position;
    TVec3d x{};
    if (Line2dIntersect(a0, a.direction, b0, b.direction, a0.z, x)) {
        const double ta = ((x.x - a0.x) * a.direction.x + (x.y - a0.y) * a.direction.y) / a.length;
        const double tb = ((x.x - b0.x) * b.direction.x + (x.y - b0.y) * b.direction.y) / b.length;
        if (ta > 0.0 && ta < 1.0 && tb > 0.0 && tb < 1.0) {
            record(a, x);
            record(b, x);
        }
        return;
    }
    const bool shareEnd = SameXY(a0, b0) || SameXY(a0, b1) || SameXY(a1, b0) || SameXY(a1, b1);
    if (!shareEnd && Line3dDistanceToPoint(b0, a0, a.direction) != 0.0 &&
        Line3dDistanceToPoint(b1, a0, a.direction) != 0.0)
        return;
    TVec3d p1{}, p2{};
    const int n = Seg3dCollinearOverlapXY(a0, a1, b0, b1, p1, p2);
    if (n >= 1) {
        record(a, p1);
        record(b, p1);
    }
    if (n >= 2) {
        record(a, p2);
        record(b, p2);
    }
}

// ---------------------------------------------------------------------------------------------
// The graph

TSegmentPoints::~TSegmentPoints() {
    segments_.clear(); // unlinks the ends from the points' rings first
    points_.clear();
}

namespace {

// The objects in the live (not nil) slots of a slot list, in slot order.
template <class P>
auto LiveSlots(const std::vector<P>& slots, std::size_t live) {
    std::vector<typename P::pointer> out;
    out.reserve(live);
    for (const auto& item : slots)
        if (item) out.push_back(item.get());
    return out;
}

} // namespace

std::vector<TSegmentPoint*> TSegmentPoints::Points() const {
    return LiveSlots(points_, pointCount_);
}

std::vector<TSegment*> TSegmentPoints::Segments() const {
    return LiveSlots(segments_, segmentCount_);
}

TSegment* TSegmentPoints::FindSegment(const TSegmentPoint* p, const TSegmentPoint* q) {
    const TSegmentDesc* first = p->outRing.first;
    if (first == nullptr) return nullptr;
    const TSegmentDesc* d = first;
    do {
        if (d->segment->EndPoint() == q) return d->segment;
        d = d->next;
    } while (d != first);
    return nullptr;
}

std::int64_t TSegmentPoints::CellOf(double v) const {
    const double q = std::floor(v / cellSize_);
    constexpr double kLimit = 4.0e18;
    if (!(q > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (!(q < kLimit)) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(q);
}

std::size_t TSegmentPoints::CellHome(std::int64_t ix, std::int64_t iy) const {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (hash_.size() - 1);
}

void TSegmentPoints::HashInsert(TSegmentPoint* p) {
    if (2 * (hashUsed_ + 1) > hash_.size()) {
        // Grows to twice the size (at most half full), putting the points in again.
        std::vector<HashSlot> old(std::max<std::size_t>(64, 2 * hash_.size()));
        old.swap(hash_);
        hashUsed_ = 0;
        for (const HashSlot& slot : old)
            if (slot.point != nullptr) HashInsert(slot.point);
    }
    const std::int64_t cx = CellOf(p->position.x), cy = CellOf(p->position.y);
    const std::size_t mask = hash_.size() - 1;
    std::size_t i = CellHome(cx, cy);
    while (hash_[i].point != nullptr)
        i = (i + 1) & mask;
    hash_[i] = HashSlot{cx, cy, p};
    ++hashUsed_;
}

void TSegmentPoints::HashErase(TSegmentPoint* p) {
    if (hash_.empty()) return;
    const std::size_t mask = hash_.size() - 1;
    std::size_t i = CellHome(CellOf(p->position.x), CellOf(p->position.y));
    while (hash_[i].point != p) {
        if (hash_[i].point == nullptr) return;
        i = (i + 1) & mask;
    }
    // Linear probing without markers: the slots after the freed one move back where their probe
    // sequence passes the gap.
    for (std::size_t j = (i + 1) & mask; hash_[j].point != nullptr; j = (j + 1) & mask) {
        const std::size_t home = CellHome(hash_[j].cx, hash_[j].cy);
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        hash_[i] = hash_[j];
        i = j;
    }
    hash_[i].point = nullptr;
    --hashUsed_;
}

void TSegmentPoints::RebuildHash() {
    cellSize_ = std::max(std::isfinite(tolerance) ? std::fabs(tolerance) : 0.0, kHashMinCell);
    hash_.clear();
    hashUsed_ = 0;
    for (const auto& p : points_)
        if (p) HashInsert(p.get());
}

TSegmentPoint* TSegmentPoints::FindOrAddPoint(const TVec3d& position) {
    if (!Finite(position)) return nullptr;
    const double tol = std::isfinite(tolerance) ? std::fabs(tolerance) : 0.0;
    if (cellSize_ == 0.0 || cellSize_ < tol || (cellSize_ > kHashMinCell && cellSize_ != tol)) RebuildHash();
    // A point within tol lies in the cells from position - tol to position + tol: as a cell is
    // never smaller than tol, one to four cells (mostly one) instead of every neighbour.
    // (widened by a few units of rounding, and never beyond the neighbour cells).
    const std::int64_t ix = CellOf(position.x);
    const std::int64_t iy = CellOf(position.y);
    const double rx =
        tol + 8.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(position.x), tol);
    const double ry =
        tol + 8.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(position.y), tol);
    const std::int64_t x0 = std::max(ix - 1, CellOf(position.x - rx)),
                       x1 = std::min(ix + 1, CellOf(position.x + rx));
    const std::int64_t y0 = std::max(iy - 1, CellOf(position.y - ry)),
                       y1 = std::min(iy + 1, CellOf(position.y + ry));
    TSegmentPoint* best = nullptr;
    if (!hash_.empty())
        for (std::int64_t cx = x0; cx <= x1; ++cx)
            for (std::int64_t cy = y0; cy <= y1; ++cy)
                for (std::size_t i = CellHome(cx, cy); hash_[i].point != nullptr;
                     i = (i + 1) & (hash_.size() - 1)) {
                    if (hash_[i].cx != cx || hash_[i].cy != cy) continue;
                    TSegmentPoint* p = hash_[i].point;
                    if (std::fabs(p->position.x - position.x) <= tol &&
                        std::fabs(p->position.y - position.y) <= tol &&
                        (best == nullptr || p->order_ > best->order_))
                        best = p;
                }
    if (best != nullptr) return best;
    auto point = pointPool_.New(position);
    point->slot_ = points_.size();
    point->order_ = nextOrder_++;
    TSegmentPoint* raw = point.get();
    points_.push_back(std::move(point));
    ++pointCount_;
    HashInsert(raw);
    return raw;
}

void TSegmentPoints::RemovePoint(TSegmentPoint* p) {
    if (p == nullptr || p->slot_ >= points_.size() || points_[p->slot_].get() != p) return;
    // Its segments go with it.
    while (p->outRing.first != nullptr)
        DeleteSegment(p->outRing.first->segment, false);
    while (p->inRing.first != nullptr)
        DeleteSegment(p->inRing.first->segment, false);
    HashErase(p);
    points_[p->slot_].reset();
    --pointCount_;
}

void TSegmentPoints::DeleteSegment(TSegment* s, bool freeLonelyPoints) {
    if (s == nullptr || s->slot_ >= segments_.size() || segments_[s->slot_].get() != s) return;
    TSegmentPoint* sp = s->StartPoint();
    TSegmentPoint* ep = s->EndPoint();
    s->Unlink();
    segments_[s->slot_].reset();
    --segmentCount_;
    if (freeLonelyPoints) {
        if (!sp->HasSegments()) RemovePoint(sp);
        if (ep != sp && !ep->HasSegments()) RemovePoint(ep);
    }
}

// Closes the freed (nil) slots of a slot list, keeping the order and renumbering the slots.
template <class P>
void TSegmentPoints::CloseFreedSlots(std::vector<P>& slots, std::size_t live) {
    if (slots.size() == live) return;
    std::size_t w = 0;
    for (std::size_t r = 0; r < slots.size(); ++r)
        if (slots[r]) {
            slots[r]->slot_ = w;
            slots[w++] = std::move(slots[r]);
        }
    slots.resize(w);
}

void TSegmentPoints::Compact() {
    CloseFreedSlots(points_, pointCount_);
    CloseFreedSlots(segments_, segmentCount_);
}

TSegment* TSegmentPoints::AddSegment(const TVec3d& from, const TVec3d& to, bool noCancel, bool gap,
                                     bool intersect) {
    TSegmentPoint* p = FindOrAddPoint(from);
    TSegmentPoint* q = FindOrAddPoint(to);
    if (p == nullptr || q == nullptr) {
        // A position that is not finite adds nothing; a point made for the other end goes again.
        for (TSegmentPoint* x : {p, q})
            if (x != nullptr && !x->HasSegments()) RemovePoint(x);
        return nullptr;
    }
    TSegment* s = AddSegmentBetween(p, q, noCancel, gap, intersect);
    if (s == nullptr && p == q && !p->HasSegments()) RemovePoint(p);
    return s;
}

TSegment* TSegmentPoints::AddSegmentBetween(TSegmentPoint* p, TSegmentPoint* q, bool noCancel, bool gap,
                                            bool intersect) {
    if (p == nullptr || q == nullptr || p == q) return nullptr;
    if (!noCancel) {
        if (TSegment* back = FindSegment(q, p)) {
            DeleteSegment(back, true);
            if (points_.size() > 2 * pointCount_ + 64 || segments_.size() > 2 * segmentCount_ + 64) Compact();
            return nullptr;
        }
    }
    auto segment = segmentPool_.New(p, q, gap);
    segment->slot_ = segments_.size();
    TSegment* raw = segment.get();
    segments_.push_back(std::move(segment));
    ++segmentCount_;
    if (intersect)
        for (const auto& other : segments_)
            if (other && other.get() != raw) TSegment::Intersect(*raw, *other);
    return raw;
}

void TSegmentPoints::IntersectAllPairwise() {
    const std::vector<TSegment*> segs = Segments();
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 1; j < segs.size(); ++j)
            TSegment::Intersect(*segs[i], *segs[j]);
}

namespace {

// A segment's box in x and y. A margin well above the rounding of the crossing test keeps every
// pair the test could accept.
struct SegmentBox {
    double minx, maxx, miny, maxy;
    std::uint32_t index;

    SegmentBox(const TSegment& s, std::uint32_t i) : index(i) {
        const TVec3d& a = s.StartPoint()->position;
        const TVec3d& b = s.EndPoint()->position;
        const double margin = 1e-9 * (1.0 + std::max(std::max(std::fabs(a.x), std::fabs(b.x)),
                                                     std::max(std::fabs(a.y), std::fabs(b.y))));
        minx = std::min(a.x, b.x) - margin;
        maxx = std::max(a.x, b.x) + margin;
        miny = std::min(a.y, b.y) - margin;
        maxy = std::max(a.y, b.y) + margin;
    }
    bool Overlaps(const SegmentBox& o) const {
        return !(maxx < o.minx || o.maxx < minx || maxy < o.miny || o.maxy < miny);
    }
};

// Segment boxes in a uniform grid of cells about as large as a segment (at most about twice as
// many cells as boxes); each cell lists the boxes that reach into it.
struct BoxGrid {
    double minx = 0, miny = 0, cell = 1;
    int nx = 1, ny = 1;
    std::vector<std::uint32_t> start, members; // members of cell c: start[c] .. start[c + 1]

    explicit BoxGrid(const std::vector<SegmentBox>& boxes) {
        if (boxes.empty()) {
            start.assign(2, 0);
            return;
        }
        double maxx = boxes[0].maxx, maxy = boxes[0].maxy, extent = 0;
        minx = boxes[0].minx;
        miny = boxes[0].miny;
        for (const SegmentBox& b : boxes) {
            minx = std::min(minx, b.minx);
            maxx = std::max(maxx, b.maxx);
            miny = std::min(miny, b.miny);
            maxy = std::max(maxy, b.maxy);
            extent += std::max(b.maxx - b.minx, b.maxy - b.miny);
        }
        const double w = maxx - minx, h = maxy - miny;
        cell = std::max(extent / static_cast<double>(boxes.size()), 1e-300);
        if (!std::isfinite(cell) || !std::isfinite(w) || !std::isfinite(h)) cell = std::max(w, h);
        while ((w / cell + 1) * (h / cell + 1) > 2.0 * static_cast<double>(boxes.size()) + 16.0)
            cell *= 2;
        nx = static_cast<int>(w / cell) + 1;
        ny = static_cast<int>(h / cell) + 1;
        std::vector<std::uint32_t> fill;
        start.assign(static_cast<std::size_t>(nx) * ny + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                for (std::size_t c = 1; c < start.size(); ++c)
                    start[c] += start[c - 1];
                members.resize(start.back());
                fill.assign(start.begin(), start.end() - 1);
            }
            for (std::uint32_t i = 0; i < boxes.size(); ++i) {
                const SegmentBox& b = boxes[i];
                for (int r = Row(b.miny); r <= Row(b.maxy); ++r)
                    for (int c = Column(b.minx); c <= Column(b.maxx); ++c) {
                        const std::size_t at = static_cast<std::size_t>(r) * nx + c;
                        if (pass == 0)
                            ++start[at + 1];
                        else
                            members[fill[at]++] = i;
                    }
            }
        }
    }
    int Column(double x) const { return std::clamp(static_cast<int>((x - minx) / cell), 0, nx - 1); }
    int Row(double y) const { return std::clamp(static_cast<int>((y - miny) / cell), 0, ny - 1); }
};

} // namespace

void TSegmentPoints::IntersectAll() {
    const std::vector<TSegment*> segs = Segments();
    if (segs.size() < 2) return;
    std::vector<SegmentBox> boxes;
    boxes.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i)
        boxes.emplace_back(*segs[i], static_cast<std::uint32_t>(i));
    // A pair of overlapping boxes is taken in the one cell that holds the corner (max of the
    // minima) of their overlap.
    const BoxGrid grid(boxes);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (int r = 0; r < grid.ny; ++r)
        for (int c = 0; c < grid.nx; ++c) {
            const std::size_t at = static_cast<std::size_t>(r) * grid.nx + c;
            for (std::uint32_t k = grid.start[at]; k < grid.start[at + 1]; ++k)
                for (std::uint32_t l = k + 1; l < grid.start[at + 1]; ++l) {
                    const SegmentBox& a = boxes[grid.members[k]];
                    const SegmentBox& b = boxes[grid.members[l]];
                    if (!a.Overlaps(b)) continue;
                    if (grid.Column(std::max(a.minx, b.minx)) != c || grid.Row(std::max(a.miny, b.miny)) != r)
                        continue;
                    pairs.emplace_back(std::min(a.index, b.index), std::max(a.index, b.index));
                }
        }
    // The order of the plain loop: the intersection lists come out the same.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [i, j] : pairs)
        TSegment::Intersect(*segs[i], *segs[j]);
}

void TSegmentPoints::CloseGaps(double maxDistance) {
    // The points that may be joined: those with segments (here no point gains its first segment
    // or loses its last), sorted by cells of maxDistance, made at the first loose end. The segments
    // that a gap segment may meet: those of now in a grid, then the gap segments made here.
    const bool cells = std::isfinite(maxDistance) && maxDistance > 0;
    struct Candidate {
        std::int64_t cx, cy;
        std::size_t slot;
        bool operator<(const Candidate& o) const {
            return cx != o.cx ? cx < o.cx : cy != o.cy ? cy < o.cy : slot < o.slot;
        }
    };
    std::vector<Candidate> candidates;
    std::vector<SegmentBox> boxes, gapBoxes;
    std::unique_ptr<BoxGrid> grid;
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint32_t>> gapCells;
    std::vector<std::uint32_t> wideGaps, earlier;
    std::vector<TSegment*> gaps, meets;
    std::vector<std::uint32_t> stamp;
    std::uint32_t query = 0;
    auto cellOf = [maxDistance](double v) {
        const double q = std::floor(v / maxDistance);
        constexpr double kLimit = 4.0e18;
        if (!(q > -kLimit)) return static_cast<std::int64_t>(-kLimit);
        if (!(q < kLimit)) return static_cast<std::int64_t>(kLimit);
        return static_cast<std::int64_t>(q);
    };
    auto prepare = [&] {
        if (grid) return;
        for (std::size_t k = 0; k < points_.size(); ++k)
            if (points_[k] && points_[k]->HasSegments() && cells)
                candidates.push_back({cellOf(points_[k]->position.x), cellOf(points_[k]->position.y), k});
        std::sort(candidates.begin(), candidates.end());
        for (std::size_t k = 0; k < segments_.size(); ++k)
            if (segments_[k]) boxes.emplace_back(*segments_[k], static_cast<std::uint32_t>(k));
        grid = std::make_unique<BoxGrid>(boxes);
        stamp.assign(boxes.size(), 0);
    };
    // The nearest point closer than maxDistance (the first in slot order of equal distances).
    auto nearestTo = [&](const TSegmentPoint* p) -> TSegmentPoint* {
        TSegmentPoint* nearest = nullptr;
        double best = maxDistance;
        auto consider = [&](TSegmentPoint* other) {
            if (other == p) return;
            const double d = DistanceXY(p->position, other->position);
            if (d < best || (d == best && nearest != nullptr && other->slot_ < nearest->slot_)) {
                best = d;
                nearest = other;
            }
        };
        if (!cells) {
            for (const auto& other : points_)
                if (other && other->HasSegments()) consider(other.get());
            return nearest;
        }
        // A point closer than maxDistance lies in the cells from p - maxDistance to p + maxDistance.
        const std::int64_t x0 = cellOf(p->position.x - maxDistance), x1 = cellOf(p->position.x + maxDistance);
        const std::int64_t y0 = cellOf(p->position.y - maxDistance), y1 = cellOf(p->position.y + maxDistance);
        for (std::int64_t cx = x0; cx <= x1; ++cx)
            for (std::int64_t cy = y0; cy <= y1; ++cy) {
                auto it = std::lower_bound(candidates.begin(), candidates.end(), Candidate{cx, cy, 0});
                for (; it != candidates.end() && it->cx == cx && it->cy == cy; ++it)
                    consider(points_[it->slot].get());
            }
        return nearest;
    };
    // The gap segment meets, in slot order, the segments whose boxes its box overlaps (the plain
    // loop over all segments finds nothing with the others).
    auto intersect = [&](TSegment* gap) {
        const SegmentBox box(*gap, 0);
        meets.clear();
        ++query;
        for (int r = grid->Row(box.miny); r <= grid->Row(box.maxy); ++r)
            for (int c = grid->Column(box.minx); c <= grid->Column(box.maxx); ++c) {
                const std::size_t at = static_cast<std::size_t>(r) * grid->nx + c;
                for (std::uint32_t k = grid->start[at]; k < grid->start[at + 1]; ++k) {
                    const std::uint32_t i = grid->members[k];
                    if (stamp[i] == query || !box.Overlaps(boxes[i])) continue;
                    stamp[i] = query;
                    meets.push_back(segments_[boxes[i].index].get());
                }
            }
        std::sort(meets.begin(), meets.end(),
                  [](const TSegment* a, const TSegment* b) { return a->slot_ < b->slot_; });
        for (TSegment* other : meets)
            TSegment::Intersect(*gap, *other);
        // The gap segments made before, by the cells of maxDistance that their boxes reach (those
        // reaching many cells, or all without cells, in one list).
        const auto index = static_cast<std::uint32_t>(gaps.size());
        gaps.push_back(gap);
        gapBoxes.push_back(box);
        earlier.assign(wideGaps.begin(), wideGaps.end());
        const std::int64_t x0 = cellOf(box.minx), x1 = cellOf(box.maxx);
        const std::int64_t y0 = cellOf(box.miny), y1 = cellOf(box.maxy);
        const bool wide = !cells || x1 - x0 > 3 || y1 - y0 > 3;
        if (!wide)
            for (std::int64_t cx = x0; cx <= x1; ++cx)
                for (std::int64_t cy = y0; cy <= y1; ++cy) {
                    std::vector<std::uint32_t>& list = gapCells[{cx, cy}];
                    earlier.insert(earlier.end(), list.begin(), list.end());
                    list.push_back(index);
                }
        else
            wideGaps.push_back(index);
        std::sort(earlier.begin(), earlier.end());
        earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
        for (const std::uint32_t i : earlier)
            if (i != index && box.Overlaps(gapBoxes[i])) TSegment::Intersect(*gap, *gaps[i]);
    };
    for (std::size_t k = points_.size(); k-- > 0;) {
        TSegmentPoint* p = points_[k].get();
        if (p == nullptr) continue;
        const bool hasIn = !p->inRing.Empty();
        const bool hasOut = !p->outRing.Empty();
        if (!hasIn && !hasOut) {
            RemovePoint(p);
            continue;
        }
        if (hasIn == hasOut) continue;
        prepare();
        TSegmentPoint* nearest = nearestTo(p);
        if (nearest == nullptr) continue;
        TSegment* gap = hasIn ? AddSegmentBetween(p, nearest, true, true, false)
                              : AddSegmentBetween(nearest, p, true, true, false);
        if (gap != nullptr) intersect(gap);
    }
    Compact();
}

void TSegmentPoints::SplitAtIntersections() {
    const std::vector<TSegment*> segs = Segments();
    for (std::size_t k = segs.size(); k-- > 0;) {
        TSegment* s = segs[k];
        if (!s->intersections || s->intersections->Count() == 0) continue;
        TSegmentPoint* from = s->StartPoint();
        for (std::size_t i = 0; i < s->intersections->Count(); ++i) {
            const TIntersectionsList::TItem& item = (*s->intersections)[i];
            TSegmentPoint* to = FindOrAddPoint(TVec3d{item.x, item.y, item.z});
            if (to == nullptr || to == from) continue;
            AddSegmentBetween(from, to, true, s->gap, false);
            from = to;
        }
        AddSegmentBetween(from, s->EndPoint(), true, s->gap, false);
        DeleteSegment(s, false);
    }
    Compact();
}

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

// result := a op b.
void Combine(TBooleanOperation op, const TBooleanResult& a, const TBooleanResult& b, TBooleanResult& result) {
    TBooleanEngine& engine = SectionEngine();
    LoadRings(engine, TBooleanEngine::kA, a);
    LoadRings(engine, TBooleanEngine::kB, b);
    engine.Execute(op, 0, false, result);
}

void AppendRing(TBooleanResult& to, const TBooleanResult& from, std::size_t ring) {
    TBooleanResultRing r = from.rings[ring];
    const auto first = from.vertices.begin() + r.start;
    r.start = static_cast<std::uint32_t>(to.vertices.size());
    r.sourceRing = -1;
    to.vertices.insert(to.vertices.end(), first, first + r.count);
    to.rings.push_back(r);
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

} // namespace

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
    void Finish() {
        Reach(nullptr);
        Flush();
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
        ApplyRing(ring, false, skipClockwise, result);
        return;
    }
    for (const std::vector<TVec3d>& loop : t.loops.loops)
        ApplyRing(loop, true, skipClockwise, result);
}

void TSegmentPoints::ApplyRing(const std::vector<TVec3d>& ring, bool loop, bool skipClockwise,
                               Results& result) {
    if (TContour::PolylineIsCounterClockwise(ring)) {
        result.Apply(TBooleanOperation::ADD, ring, false);
    } else if (!skipClockwise) {
        // (reversed as TContour::Reverse turns it)
        if (WindingInside(ring, true) <= 0)
            result.Hold(TBooleanOperation::SUB, ring, true);
        else if (!loop && WindingInside(ring) <= 0)
            result.Apply(TBooleanOperation::SUB, ring, true);
    }
    // A clockwise ring inside which no solid winds along any of its edges is a hole: it is held
    // back (Results) until the walks reach its leftmost point, after every ring round it. A
    // clockwise ring inside which the solids wind along some edges, but not along the longest
    // one, may take a face that a solid covers with the hole; it goes in where it is traced, and
    // the rings traced after it add the covered face again. Inside which the solids wind along
    // the longest edge, it is a face that overlapping solids bound with their edges but another
    // solid covers: it is no hole and takes nothing away; so is a loop cut from a ring that
    // touched itself wherever the solids wind inside it.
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

int TSegmentPoints::WindingInside(const std::vector<TVec3d>& ring, bool everyEdge) const {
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
    if (everyEdge) {
        // The most the solids wind round any edge's inside.
        int most = std::numeric_limits<int>::min();
        for (std::size_t k = 0; k < n; ++k)
            if (!SameXY(ring[k], ring[(k + 1) % n]))
                most = std::max(most, windingBeside(ring[k], ring[(k + 1) % n]));
        return most == std::numeric_limits<int>::min() ? 0 : most;
    }
    // The longest non-horizontal edge.
    double best = 0.0;
    std::size_t at = n;
    for (std::size_t k = 0; k < n; ++k) {
        const TVec3d &a = ring[k], &b = ring[(k + 1) % n];
        if (a.y == b.y) continue;
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length <= best) continue;
        best = length;
        at = k;
    }
    if (at == n) return 0;
    return windingBeside(ring[at], ring[(at + 1) % n]);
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

// ---------------------------------------------------------------------------------------------
// Mesh sections

namespace {

// ClipTriangle into the collectors given (nil: that level is left out).
void ClipTriangleInto(const TVec3s& a, const TVec3s& b, const TVec3s& c, double lo, double hi,
                      TSegmentPoints* bottom, TSegmentPoints* top) {
    const TVec3d v[3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    TVec3d lower[6], upper[6];
    int nLower = 0, nUpper = 0;
    auto emit = [&](const TVec3d& p, int code) {
        const TVec3d q{SnapCoordinate(p.x), SnapCoordinate(p.y), 0.0};
        if ((code == -1 || code == 2) && nLower < 6) lower[nLower++] = q;
        if ((code == 1 || code == 2) && nUpper < 6) upper[nUpper++] = q;
    };
    auto cornerCode = [&](double z) {
        const bool l = z == lo, h = z == hi;
        return l && h ? 2 : l ? -1 : h ? 1 : 0;
    };
    auto inBand = [&](double z) { return z >= lo && z <= hi; };
    auto crossing = [&](const TVec3d& from, const TVec3d& to, double level) {
        TVec3d u = Vec3dSub(to, from);
        u = Vec3dScale(u, 1.0 / Vec3dLength(u));
        return Vec3dAdd(from, Vec3dScale(u, (level - from.z) / u.z));
    };
    for (int i = 0; i < 3; ++i) {
        const TVec3d& vi = v[i];
        const TVec3d& vj = v[(i + 1) % 3];
        if (inBand(vi.z)) {
            emit(vi, cornerCode(vi.z));
            if (inBand(vj.z))
                emit(vj, cornerCode(vj.z));
            else if (vj.z > hi)
                emit(crossing(vi, vj, hi), 1);
            else
                emit(crossing(vi, vj, lo), -1);
        } else if (vi.z > hi) {
            if (vj.z > hi) continue;
            emit(crossing(vi, vj, hi), 1);
            if (inBand(vj.z))
                emit(vj, cornerCode(vj.z));
            else
                emit(crossing(vi, vj, lo), -1);
        } else {
            if (vj.z < lo) continue;
            emit(crossing(vi, vj, lo), -1);
            if (inBand(vj.z))
                emit(vj, cornerCode(vj.z));
            else
                emit(crossing(vi, vj, hi), 1);
        }
    }
    if (nLower == 0 && nUpper == 0) return;
    // The triangle normal in single precision.
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const TVec3d n{e1y * e2z - e1z * e2y, e1z * e2x - e1x * e2z, e1x * e2y - e1y * e2x};
    auto addLevel = [&](const TVec3d* pts, int k, TSegmentPoints& collector) {
        for (int i = 0; i < k; ++i) {
            const TVec3d& p = pts[i];
            const TVec3d& q = pts[(i + 1) % k];
            if (SameXY(p, q)) continue;
            if (Vec3dDot(Vec3dPerpCW(Vec3dSub(q, p)), n) >= 0.0)
                collector.AddSegment(q, p, false, false, false);
            else
                collector.AddSegment(p, q, false, false, false);
        }
    };
    if (bottom != nullptr) addLevel(lower, nLower, *bottom);
    if (top != nullptr) addLevel(upper, nUpper, *top);
}

} // namespace

void ClipTriangle(const TVec3s& a, const TVec3s& b, const TVec3s& c, double lo, double hi,
                  TSegmentPoints& bottom, TSegmentPoints& top) {
    ClipTriangleInto(a, b, c, lo, hi, &bottom, &top);
}

bool SliceContoursByLine(TContours& contours, const TVec3d& point, const TVec3d& direction,
                         const TMat4d* matrix, TSegmentPoints& collector) {
    // The counter-clockwise rectangle on the left of the line.
    const double len = std::hypot(direction.x, direction.y);
    const TVec3d d =
        len > 0.0 ? TVec3d{100.0 * direction.x / len, 100.0 * direction.y / len, 0.0} : TVec3d{0, 0, 0};
    const TVec3d l{-d.y, d.x, 0.0};
    const TVec3d corners[4] = {Vec3dSub(point, d), Vec3dAdd(point, d), Vec3dAdd(Vec3dAdd(point, d), l),
                               Vec3dAdd(Vec3dSub(point, d), l)};

    // The SUB operation's preparation, so that the classified rectangle can be read before tracing.
    TBooleanEngine engine;
    std::vector<const TContourPoint*> sources;
    TOwned<TSimpleContours> curved, rectangle;
    if (HasCurvedPieces(contours)) {
        // Spline and arc pieces are split where the rectangle crosses them, and kept whole.
        curved.reset(TBaseObject::New<TSimpleContours>(nullptr));
        curved->Assign(&contours);
        rectangle.reset(TBaseObject::New<TSimpleContours>(nullptr));
        TContour* ring = rectangle->AddContour();
        for (const TVec3d& c : corners)
            ring->AppendLinePoint(c);
        SplitAtCurveCrossings(*curved, *rectangle);
        curved->LoadOperand(engine, TBooleanEngine::kA, sources);
        rectangle->LoadOperand(engine, TBooleanEngine::kB, sources);
    } else {
        contours.LoadOperand(engine, TBooleanEngine::kA, sources);
        engine.BeginRing(TBooleanEngine::kB);
        for (const TVec3d& c : corners)
            engine.AddVertex(c.x, c.y);
    }
    engine.Prepare(false);

    // The rectangle's edges inside the contours or on their boundary are the cut.
    for (int r = 0; r < engine.RingCount(); ++r) {
        if (!engine.RingAlive(r) || engine.RingOperand(r) != TBooleanEngine::kB) continue;
        const std::vector<TPoint2d> pos = engine.RingPositions(r);
        const std::vector<TPointClass> cls = engine.RingClasses(r);
        for (std::size_t i = 0; i < pos.size(); ++i) {
            if (cls[i] != TPointClass::Inside && cls[i] != TPointClass::Shared1 &&
                cls[i] != TPointClass::Shared2)
                continue;
            const TPoint2d& a = pos[i];
            const TPoint2d& b = pos[(i + 1) % pos.size()];
            TVec3d from{a.x, a.y, 0.0}, to{b.x, b.y, 0.0};
            if (matrix != nullptr) {
                from = Vec3dTransformPoint(from, *matrix);
                to = Vec3dTransformPoint(to, *matrix);
            }
            collector.AddSegment(from, to, false, false, false);
        }
    }

    TBooleanResult traced;
    engine.TraceResult(TBooleanOperation::SUB, 0, traced);
    TBooleanEngine::MergeCollinear(traced);
    TOwned<TSimpleContours> result(TBaseObject::New<TSimpleContours>(nullptr));
    result->TakeResult(traced, sources);
    contours.Assign(result.get());
    return true;
}

TSimpleContours* MeshSection(const TVec3s* vertices, std::size_t count, bool skipHoles, double bottom,
                             double height) {
    foundation::SetFullFpuPrecision();
    TOwned<TSimpleContours> result(TBaseObject::New<TSimpleContours>(nullptr));
    const double lo = bottom;
    const double hi = bottom + height;
    if (!std::isfinite(lo) || !std::isfinite(hi) || vertices == nullptr) return result.release();
    // One level after the other, so that only one graph is held at a time; both levels' rings
    // are united, and only then made contour objects.
    TBooleanResult section, rings, united;
    for (const bool upperLevel : {false, true}) {
        TSegmentPoints collector;
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            const TVec3s& a = vertices[i];
            const TVec3s& b = vertices[i + 1];
            const TVec3s& c = vertices[i + 2];
            bool finite = true;
            for (const TVec3s* p : {&a, &b, &c})
                finite = finite && std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z);
            if (!finite) continue; // a damaged triangle adds nothing
            ClipTriangleInto(a, b, c, lo, hi, upperLevel ? nullptr : &collector,
                             upperLevel ? &collector : nullptr);
        }
        collector.IntersectAll();
        collector.CloseGaps(kGapDistance);
        collector.SplitAtIntersections();
        collector.BuildRegion(skipHoles, rings);
        Combine(TBooleanOperation::ADD, section, rings, united);
        std::swap(section, united);
        RemoveDegenerate(section, 3);
    }
    result->TakeResult(section, {});
    return result.release();
}

} // namespace geometry
