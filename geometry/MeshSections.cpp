/*
 * Cuts a triangle mesh at two heights and turns the cuts into contours, and also cuts existing
 * contours along a line. The working structure is a graph in the plane: TSegmentPoints owns points
 * and directed segments, and a segment hangs its two ends in angle-sorted rings at its points.
 * MeshSection feeds in clipped triangles, then records crossings, bridges small gaps, splits
 * segments at the recorded crossings and builds rings; the order matters, because splitting uses
 * up the crossing lists. Slot numbers hold until Compact closes the freed slots, and the loops
 * over slots rely on that.
 */
#include "geometry/MeshSections.h"

#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"
#include "geometry/ContourGrid.h"
#include "geometry/MeshSectionsInternal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace geometry {

using namespace foundation;
using foundation::TOwned;
using mesh_sections_internal::Combine;
using mesh_sections_internal::RemoveDegenerate;
using mesh_sections_internal::SameXY;

namespace {

// CloseGaps compares with a strict less-than, so a point exactly 0.005 away is not joined, while
// one 0.0049 away can be.
constexpr double kGapDistance = 0.005;
// Lower bound for the hash cell size, so that a tolerance of 0 still leaves CellOf a divisor above
// zero.
constexpr double kHashMinCell = 1.0 / 1048576.0; // 2^-20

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
    // A descriptor is recognised by its address inside its segment, so it must stay the segment's
    // own start or end member; a copy would be taken for the end.
    return this == &segment->start;
}

TSegmentPoint* TSegmentDesc::Point() const {
    return IsStart() ? segment->StartPoint() : segment->EndPoint();
}

TSegmentPoint* TSegmentDesc::OtherPoint() const {
    return IsStart() ? segment->EndPoint() : segment->StartPoint();
}

// Picks where to go on from a point, using the ascending key order of the ring. The preference is:
// a real segment at or after the arriving key, a gap at or after it, the first real segment
// (wrapping round), and last whatever is first. An empty ring gives null, and no arriving end
// gives the first entry.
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
    // A gap ahead beats a real segment that is only reached by wrapping: with a real end at key
    // 0.5, a gap at 1.5 and an arriving key of 1.0, the gap is returned.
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

// Keeps the circular list in ascending key order, with first at the lowest key, which ChooseNext
// depends on. An end whose key equals an existing one goes in front of it. The end must not be in
// a ring already, since its links are overwritten.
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
    // With keys 1 and 3, inserting 4 finds nothing, so `at` has come back to first and the new end
    // lands at the tail without becoming first. Inserting 0 stops at first and has to take over as
    // the lowest key.
    if (found && at == first) first = d;
}

// An end that hangs in another ring, or in none, is left alone. Clearing ring afterwards marks the
// end as unlinked, which is what Unlink tests.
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
    // A segment without length keeps the zero vector as its direction instead of dividing by 0;
    // Intersect leaves such segments out by testing length.
    direction = length > 0.0 ? Vec3dScale(d, 1.0 / length) : d;
    start.segment = this;
    end.segment = this;
    // Both keys are angles looking away from the point the end hangs on, hence the reversed vector
    // for the far end; ends in an inRing and an outRing of one point can so be compared directly.
    // The keys must be set before Insert, which sorts by them.
    start.key = Vec3dPseudoAngleXY(d);
    end.key = Vec3dPseudoAngleXY(Vec3dScale(d, -1.0));
    from->outRing.Insert(&start);
    to->inRing.Insert(&end);
}

TSegment::~TSegment() {
    Unlink();
}

// Takes both ends out of their rings. Remove clears the ring pointers, so a second call, such as
// the destructor's after DeleteSegment, does nothing. The points must still exist here, because
// the rings are part of them.
void TSegment::Unlink() {
    if (start.ring != nullptr) start.ring->Remove(&start);
    if (end.ring != nullptr) end.ring->Remove(&end);
}

TIntersectionsList& TSegment::Intersections() {
    if (!intersections) intersections = std::make_unique<TIntersectionsList>();
    return *intersections;
}

// Keeps the points ordered by their projection on the owner's direction, measured from its start
// in x and y. On a segment from (0, 0) to (10, 0), hits at x = 7 and then x = 3 are stored as 3,
// 7, the order in which SplitAtIntersections walks them. Points at either end are dropped, as they
// would split nothing.
void TIntersectionsList::Add(const TSegment& owner, const TVec3d& p) {
    const TVec3d& s = owner.StartPoint()->position;
    if (SameXY(p, s) || SameXY(p, owner.EndPoint()->position)) return;
    const double key = (p.x - s.x) * owner.direction.x + (p.y - s.y) * owner.direction.y;
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const TItem& item, double k) { return item.key < k; });
    // Only an exactly equal key counts as a duplicate, and the first point stays. Points that are
    // merely close remain separate items until FindOrAddPoint merges those within the tolerance
    // during splitting.
    if (it != items_.end() && it->key == key) return;
    items_.insert(it, TItem{p.x, p.y, p.z, key});
}

// Records where two segments meet in the intersection lists of both, without changing the graph
// itself; SplitAtIntersections does the cutting later. Crossing segments give one point, collinear
// ones up to two.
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
        // Position of the crossing as a fraction of each segment, 0 at the start and 1 at the end.
        // Both fractions must lie strictly between, so for segments of length 10 a crossing 4
        // along one and 12 along the other (0.4 and 1.2) is dropped.
        const double ta = ((x.x - a0.x) * a.direction.x + (x.y - a0.y) * a.direction.y) / a.length;
        const double tb = ((x.x - b0.x) * b.direction.x + (x.y - b0.y) * b.direction.y) / b.length;
        if (ta > 0.0 && ta < 1.0 && tb > 0.0 && tb < 1.0) {
            record(a, x);
            record(b, x);
        }
        return;
    }
    const bool shareEnd = SameXY(a0, b0) || SameXY(a0, b1) || SameXY(a1, b0) || SameXY(a1, b1);
    // Without a common end, the pair is given up only if both ends of b are off the line of a; one
    // end exactly on it is enough to go on to the overlap test.
    if (!shareEnd && Line3dDistanceToPoint(b0, a0, a.direction) != 0.0 &&
        Line3dDistanceToPoint(b1, a0, a.direction) != 0.0)
        return;
    TVec3d p1{}, p2{};
    // Each end of the overlap is offered to both segments, and record drops it where it is already
    // an end. For a from 0 to 10 and b from 5 to 15 on one line, the overlap 5 to 10 leaves a with
    // a split at 5 and b with one at 10.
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

// Only the direction p to q is looked for, by walking the outgoing ring of p; a segment from q to
// p is not found. Where several run the same way, the first in ring order is returned. p must not
// be null.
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
    // The limits keep the cast inside the range of a 64-bit integer and leave room for the ix - 1
    // and ix + 1 in FindOrAddPoint. The negated comparison also sends a NaN to the lower limit.
    if (!(q > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (!(q < kLimit)) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(q);
}

// Mixes both cell numbers and masks the result, which needs a table size that is a power of two;
// HashInsert keeps to that by starting at 64 and doubling. The table must not be empty.
std::size_t TSegmentPoints::CellHome(std::int64_t ix, std::int64_t iy) const {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (hash_.size() - 1);
}

void TSegmentPoints::HashInsert(TSegmentPoint* p) {
    // With 64 slots the 32nd point still fits (2 * 32 is not above 64) and the 33rd grows the
    // table to 128. At least half the slots thus stay free, which is what ends the probe loops.
    // The nested calls cannot grow it again, as the old points fill at most a quarter of the new
    // table.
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

// The search starts from the cell of the point's present position, so the position and the cell
// size must be the same as when the point went in. Reaching a free slot means the point is not in
// the table, and nothing changes.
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
        // True if the entry's home lies after the gap and up to its own slot, counted round the
        // table; it is then found without passing the gap and may stay. With 64 slots, a gap at 62
        // and an entry at 1, a home of 63 stays, while a home of 62 moves into the gap, since a
        // search from 62 would stop there.
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        hash_[i] = hash_[j];
        i = j;
    }
    hash_[i].point = nullptr;
    --hashUsed_;
}

// The stored cell numbers depend on cellSize_, so a new size means putting in all live points
// again. A tolerance that is not finite counts as 0.
void TSegmentPoints::RebuildHash() {
    cellSize_ = std::max(std::isfinite(tolerance) ? std::fabs(tolerance) : 0.0, kHashMinCell);
    hash_.clear();
    hashUsed_ = 0;
    for (const auto& p : points_)
        if (p) HashInsert(p.get());
}

// Returns the point that stands for a position, making one if none is within the tolerance.
// Closeness is judged separately in x and y, so the reach is a square and z is ignored; a point
// found keeps its own coordinates. A position that is not finite gives null.
TSegmentPoint* TSegmentPoints::FindOrAddPoint(const TVec3d& position) {
    if (!Finite(position)) return nullptr;
    const double tol = std::isfinite(tolerance) ? std::fabs(tolerance) : 0.0;
    // The tolerance may change between calls. The table is rebuilt when it was not built yet, when
    // its cells became smaller than the tolerance, or when they are larger than both the minimum
    // and the tolerance. While the tolerance stays at or below the minimum cell, changing it costs
    // nothing.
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
                    // Of several points in reach the one made last wins, not the nearest. order_
                    // grows with every new point, so the choice does not depend on the order in
                    // which the cells are searched.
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
    // A point whose slot does not hold it belongs to another graph and is ignored. The slot number
    // is read from the object, so the pointer must not refer to a point already freed.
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
    // The end points are read now because the segment is gone after the reset below.
    TSegmentPoint* sp = s->StartPoint();
    TSegmentPoint* ep = s->EndPoint();
    s->Unlink();
    segments_[s->slot_].reset();
    --segmentCount_;
    if (freeLonelyPoints) {
        if (!sp->HasSegments()) RemovePoint(sp);
        // The test for the same point comes first: if both ends were one point, it may have been
        // freed in the line above.
        if (ep != sp && !ep->HasSegments()) RemovePoint(ep);
    }
}

// Closes the freed (nil) slots of a slot list, keeping the order and renumbering the slots.
template <class P>
void TSegmentPoints::CloseFreedSlots(std::vector<P>& slots, std::size_t live) {
    // Equal sizes mean that no slot is nil, so nothing has to move.
    if (slots.size() == live) return;
    std::size_t w = 0;
    for (std::size_t r = 0; r < slots.size(); ++r)
        if (slots[r]) {
            // w never runs ahead of r, so no live entry is overwritten: the slots A, nil, B become
            // A, B with B renumbered from 2 to 1. Each object's slot_ must match its place, or
            // RemovePoint and DeleteSegment would ignore it.
            slots[r]->slot_ = w;
            slots[w++] = std::move(slots[r]);
        }
    slots.resize(w);
}

// Slot numbers held from before this call are no longer valid, while pointers to points and
// segments are. It must therefore not run inside a loop over slots.
void TSegmentPoints::Compact() {
    CloseFreedSlots(points_, pointCount_);
    CloseFreedSlots(segments_, segmentCount_);
}

// Snaps both positions to graph points and joins them. Null comes back in three cases: a position
// is not finite, both ends fall on the same point, or the new segment cancelled an opposite one.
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
    // After a cancellation p and q may already be freed, but then they differ, and the comparison
    // p == q stops the test before p is read.
    if (s == nullptr && p == q && !p->HasSegments()) RemovePoint(p);
    return s;
}

TSegment* TSegmentPoints::AddSegmentBetween(TSegmentPoint* p, TSegmentPoint* q, bool noCancel, bool gap,
                                            bool intersect) {
    if (p == nullptr || q == nullptr || p == q) return nullptr;
    // Adding p to q where q to p exists removes that one instead, so an edge run through in both
    // directions disappears, along with points left without segments. A second segment in the same
    // direction is not cancelled and is kept.
    if (!noCancel) {
        if (TSegment* back = FindSegment(q, p)) {
            DeleteSegment(back, true);
            // Compacts only when the freed slots outnumber the live ones by more than 64, which
            // spreads the cost over many cancellations. As this happens only on the cancelling
            // path, callers that pass noCancel can hold slot numbers across the call.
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

// Tests n(n - 1) / 2 pairs, 6 for 4 segments. IntersectAll visits its pairs in this same order.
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
        // The margin grows with the coordinates, as rounding does: about 1e-9 near the origin and
        // about 1e-6 at a coordinate of 1000.
        const double margin = 1e-9 * (1.0 + std::max(std::max(std::fabs(a.x), std::fabs(b.x)),
                                                     std::max(std::fabs(a.y), std::fabs(b.y))));
        minx = std::min(a.x, b.x) - margin;
        maxx = std::max(a.x, b.x) + margin;
        miny = std::min(a.y, b.y) - margin;
        maxy = std::max(a.y, b.y) + margin;
    }
    // Boxes that only touch count as overlapping.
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
            // Without boxes there is one cell with an empty member range, so queries need no
            // special case.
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
        // Limits the number of cells and thereby the memory. For 100 boxes over 100 by 100 with a
        // mean extent of 1, the limit is 216: cell sizes 1, 2 and 4 give 10201, 2601 and 676, and
        // size 8 gives about 182 and ends the loop.
        while ((w / cell + 1) * (h / cell + 1) > 2.0 * static_cast<double>(boxes.size()) + 16.0)
            cell *= 2;
        nx = static_cast<int>(w / cell) + 1;
        ny = static_cast<int>(h / cell) + 1;
        std::vector<std::uint32_t> fill;
        start.assign(static_cast<std::size_t>(nx) * ny + 1, 0);
        // The first pass counts the members of each cell one place further on, the sums turn the
        // counts into start positions, and the second pass writes the members. Counts of 2, 0 and
        // 3 give the starts 0, 2, 2, 5. fill is a moving copy, so that start itself stays intact.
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
    // Clamping puts anything beyond the grid into the edge cells. Boxes and queries go through the
    // same function, so two overlapping boxes still share a cell; the gap boxes in CloseGaps,
    // which were not used to size the grid, rely on this.
    int Column(double x) const { return std::clamp(static_cast<int>((x - minx) / cell), 0, nx - 1); }
    int Row(double y) const { return std::clamp(static_cast<int>((y - miny) / cell), 0, ny - 1); }
};

} // namespace

// Finds the overlapping pairs of boxes through the grid and hands only those to Intersect, instead
// of testing every pair.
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
                    // Boxes in columns 2 to 4 and 3 to 5 share columns 3 and 4, but the larger of
                    // the two minima lies in column 3, so only that cell takes the pair. Without
                    // this test a pair would be taken once for every cell it shares.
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

// Joins points that have only incoming or only outgoing segments to the nearest point within
// reach, by a segment marked as gap. Points without segments are removed on the way. A new gap
// segment is at once tested against the others, so its crossings are ready for
// SplitAtIntersections.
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
        // The grid also serves as the mark that the preparation is done. A graph without loose
        // ends never pays for it.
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
            // best starts at maxDistance and an equal distance counts only once a point was found,
            // so a point exactly at the limit is refused. On a tie the lower slot wins, which
            // makes the result independent of the order in which cells are visited.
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
                // Slot 0 sorts before any other in the cell, so the search lands on the cell's
                // first candidate.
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
                    // A segment that reaches into several cells is met once per query: its stamp
                    // holds the number of the last query that took it. Raising query for each gap
                    // saves clearing the stamps.
                    if (stamp[i] == query || !box.Overlaps(boxes[i])) continue;
                    stamp[i] = query;
                    // The box remembers the slot its segment had in prepare. That slot is still
                    // right, because in the meantime segments are only added at the end and
                    // nothing is compacted.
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
        // An earlier gap that shares several cells with this one is listed once for each; sorting
        // brings the repeats together for unique and puts the gaps in the order in which they were
        // made.
        std::sort(earlier.begin(), earlier.end());
        earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
        for (const std::uint32_t i : earlier)
            if (i != index && box.Overlaps(gapBoxes[i])) TSegment::Intersect(*gap, *gaps[i]);
    };
    // Runs from the last slot to the first. Points removed on the way leave nil slots, so the
    // remaining slot numbers stay true until the Compact at the end.
    for (std::size_t k = points_.size(); k-- > 0;) {
        TSegmentPoint* p = points_[k].get();
        if (p == nullptr) continue;
        const bool hasIn = !p->inRing.Empty();
        const bool hasOut = !p->outRing.Empty();
        if (!hasIn && !hasOut) {
            RemovePoint(p);
            continue;
        }
        // The rings are read afresh for each point, so a gap made earlier counts. If the end of
        // one chain and the start of another are 0.003 apart and are joined when the first is
        // visited, the second then has both directions and gets no gap of its own.
        if (hasIn == hasOut) continue;
        prepare();
        TSegmentPoint* nearest = nearestTo(p);
        if (nearest == nullptr) continue;
        // The gap runs away from a point that has only incoming segments and towards one that has
        // only outgoing ones, so the direction of the chain goes on through it. noCancel keeps it
        // from removing an opposite segment, which would also free points and slots in use here.
        TSegment* gap = hasIn ? AddSegmentBetween(p, nearest, true, true, false)
                              : AddSegmentBetween(nearest, p, true, true, false);
        if (gap != nullptr) intersect(gap);
    }
    Compact();
}

// Replaces each segment that has recorded points by a chain of pieces in the same direction,
// keeping the gap mark. A segment from 0 to 10 with points at 3 and 7 becomes 0 to 3, 3 to 7 and 7
// to 10. The list of segments is taken beforehand, so the new pieces are not visited.
void TSegmentPoints::SplitAtIntersections() {
    const std::vector<TSegment*> segs = Segments();
    for (std::size_t k = segs.size(); k-- > 0;) {
        TSegment* s = segs[k];
        if (!s->intersections || s->intersections->Count() == 0) continue;
        TSegmentPoint* from = s->StartPoint();
        for (std::size_t i = 0; i < s->intersections->Count(); ++i) {
            const TIntersectionsList::TItem& item = (*s->intersections)[i];
            // Intersect gave both segments the same coordinates, so the lookup lets them meet in a
            // common point, and this is what connects the graph there. Points within the tolerance
            // of the last one fall together with it and are skipped.
            TSegmentPoint* to = FindOrAddPoint(TVec3d{item.x, item.y, item.z});
            if (to == nullptr || to == from) continue;
            AddSegmentBetween(from, to, true, s->gap, false);
            from = to;
        }
        AddSegmentBetween(from, s->EndPoint(), true, s->gap, false);
        // The old segment goes only after its pieces are in, and its end points are left in place
        // even if no piece was made.
        DeleteSegment(s, false);
    }
    Compact();
}

// ---------------------------------------------------------------------------------------------
// Mesh sections

namespace {

// ClipTriangle into the collectors given (nil: that level is left out).
void ClipTriangleInto(const TVec3s& a, const TVec3s& b, const TVec3s& c, double lo, double hi,
                      TSegmentPoints* bottom, TSegmentPoints* top) {
    const TVec3d v[3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    // Each of the three edges emits at most two points per level, so six are enough. A triangle
    // lying flat on a level fills all six, with each corner twice.
    TVec3d lower[6], upper[6];
    int nLower = 0, nUpper = 0;
    auto emit = [&](const TVec3d& p, int code) {
        // z is dropped, so the sections of both levels lie in the plane z = 0. Points strictly
        // inside the band have code 0 and go to neither list.
        const TVec3d q{SnapCoordinate(p.x), SnapCoordinate(p.y), 0.0};
        if ((code == -1 || code == 2) && nLower < 6) lower[nLower++] = q;
        if ((code == 1 || code == 2) && nUpper < 6) upper[nUpper++] = q;
    };
    // Returns -1 on the lower level, 1 on the upper, 2 when both levels are the same height, and 0
    // in between. The comparison is exact: a corner at 0.1f widens to about 0.1000000015, so with
    // lo = 0.1 it counts as above the level.
    auto cornerCode = [&](double z) {
        const bool l = z == lo, h = z == hi;
        return l && h ? 2 : l ? -1 : h ? 1 : 0;
    };
    auto inBand = [&](double z) { return z >= lo && z <= hi; };
    // The division by u.z needs an edge that is not horizontal; the callers ensure this by asking
    // only when the two ends lie on different sides of the level or one of them lies on it.
    auto crossing = [&](const TVec3d& from, const TVec3d& to, double level) {
        TVec3d u = Vec3dSub(to, from);
        u = Vec3dScale(u, 1.0 / Vec3dLength(u));
        return Vec3dAdd(from, Vec3dScale(u, (level - from.z) / u.z));
    };
    // Walks the edges and emits points in the order they are met. With corner heights 0, 4, 4 and
    // a band from 1 to 3, the first edge gives a lower and an upper point, the second lies above
    // and gives none, and the third gives an upper and a lower one: two points per level.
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
            // The triangle's normal, not the order of the points, decides the direction of the
            // segment. A flat triangle has a vertical normal and a product of 0, so its outline
            // runs uniformly against its corner order; two such neighbours with the same winding
            // cross their common edge in opposite directions, and AddSegment cancels it.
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

// Removes from the contours what lies in a rectangle on the left of the line and puts the cut
// edges, transformed by the matrix if one is given, into the collector. The contours are replaced
// in place.
bool SliceContoursByLine(TContours& contours, const TVec3d& point, const TVec3d& direction,
                         const TMat4d* matrix, TSegmentPoints& collector) {
    // The counter-clockwise rectangle on the left of the line.
    const double len = std::hypot(direction.x, direction.y);
    // The direction is scaled to 100, so the line reaches 100 units to either side of the point
    // and the rectangle is 100 deep. For the point (0, 0) and the direction (2, 0) the corners are
    // (-100, 0), (100, 0), (100, 100) and (-100, 100). A zero direction lets all corners fall
    // together.
    const TVec3d d =
        len > 0.0 ? TVec3d{100.0 * direction.x / len, 100.0 * direction.y / len, 0.0} : TVec3d{0, 0, 0};
    const TVec3d l{-d.y, d.x, 0.0};
    const TVec3d corners[4] = {Vec3dSub(point, d), Vec3dAdd(point, d), Vec3dAdd(Vec3dAdd(point, d), l),
                               Vec3dAdd(Vec3dSub(point, d), l)};

    // The SUB operation's preparation, so that the classified rectangle can be read before tracing.
    TBooleanEngine engine;
    std::vector<const TContourPoint*> sources;
    // sources holds raw pointers that TakeResult still reads at the end, so these owners are
    // declared outside the branch, and contours is assigned only after that.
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
            // Class i is applied to the edge from position i to the next one, the last edge
            // closing the ring.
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

// Returns the united sections of the mesh at bottom and at bottom + height; the caller owns the
// object. Missing vertices or levels that are not finite give an empty result, not null.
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
        // Three vertices in a row make a triangle, and one or two left over at the end are
        // ignored: with a count of 8, triangles start at 0 and 3 only.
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
        // CloseGaps tests its own gap segments for crossings, so the lists are complete before the
        // split. Splitting first would leave those crossings uncut.
        collector.IntersectAll();
        collector.CloseGaps(kGapDistance);
        collector.SplitAtIntersections();
        collector.BuildRegion(skipHoles, rings);
        // On the first pass section is still empty, so the union takes over the lower level alone;
        // the second pass adds the upper level to it.
        Combine(TBooleanOperation::ADD, section, rings, united);
        std::swap(section, united);
        RemoveDegenerate(section, 3);
    }
    // There are no source points to hand over, since these rings come from triangles and not from
    // existing contours.
    result->TakeResult(section, {});
    return result.release();
}

} // namespace geometry
