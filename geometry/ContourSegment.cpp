/*
 * Gives boundary segments their shared behaviour and adds the straight line segment. Intersection
 * work runs in two phases: IntersectWith and AddTouchingPoint queue split points on the segments,
 * sorted by parameter, and InsertQueuedIntersections later cuts the ring at them and drops the
 * queue. The queue entries point at vertices held in the caller's TGeomPointsList, so that list
 * has to stay alive until the splits are made. A moved vertex first lets its neighbouring segments
 * adapt and then tells its owner.
 */
#include "geometry/ContourSegment.h"

#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "geometry/BlockPool.h"
#include "geometry/CurvedSegments.h"

#include <algorithm>
#include <cmath>

namespace geometry {

using foundation::JournalChanged;

void TIntersectPointInfoList::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    Tracked = false;
}

// Binary search on the exact parameter value, so two parameters that differ in the last bit get
// separate entries. With 0.2, 0.5 and 0.8 queued, a search for 0.6 ends with lo = 2, and the new
// entry goes between 0.5 and 0.8.
TIntersectPointInfo* TIntersectPointInfoList::FindOrAdd(double parameter) {
    int lo = 0, hi = Count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const double p = GetInfo(mid)->Parameter;
        if (p < parameter)
            lo = mid + 1;
        else if (p == parameter)
            return GetInfo(mid);
        else
            hi = mid - 1;
    }
    // Here lo is the index of the first entry with a larger parameter, so inserting there keeps
    // the ascending order that the next search depends on.
    auto* info = TBaseObject::New<TIntersectPointInfo>(this);
    info->Parameter = parameter;
    Insert(lo, info);
    return info;
}

// ---------------------------------------------------------------------------------------------

void TContourSegment::Assign(TBaseObject* source) {
    // The segment's own fields are taken before the base call, because TContourPoint::Assign ends
    // by notifying the owner and listeners should find the segment complete. Kind, Pieces and
    // Queue are not copied.
    if (auto* s = dynamic_cast<TContourSegment*>(source)) {
        JournalChanged(this);
        SegmentAttribute = s->SegmentAttribute;
        SourceStart = s->SourceStart;
        SourceEnd = s->SourceEnd;
        Mark = s->Mark;
    }
    TContourPoint::Assign(source);
}

void TContourSegment::NotifyOwner(TBaseObject* sender) {
    // The neighbours whose curves end or start here follow the vertex.
    if (Prev && Prev != this)
        if (TContourSegment* p = Prev->AsSegment()) p->UpdateNextDescriptor();
    if (Next && Next != this)
        if (TContourSegment* n = Next->AsSegment()) n->UpdatePrevDescriptor();
    // The owner is told last, when the neighbours have already adapted to the new position.
    TContourPoint::NotifyOwner(sender);
}

void TContourSegment::AppendOffset(TContour&, double) const {}

void TContourSegment::Destroy() {
    if (Pieces) foundation::FreeAndNil(Pieces);
    if (Queue) foundation::FreeAndNil(Queue);
    TContourPoint::Destroy();
}

// Answers the direction from this vertex back along the incoming segment, which is why that
// segment's end tangent is negated. For an incoming line from (0,0) to (10,0) the tangent (10,0)
// becomes (-10,0). If the previous vertex is not a segment, the base class uses the straight line
// to it.
double TContourSegment::PrevDirectionAngle() const {
    if (Prev && Prev != this)
        if (TContourSegment* p = Prev->AsSegment()) {
            const TVec3d t = p->EndTangent();
            return foundation::Vec3dPseudoAngleXY({-t.x, -t.y, 0.0});
        }
    return TContourPoint::PrevDirectionAngle();
}

double TContourSegment::NextDirectionAngle() const {
    if (Next && Next != this) {
        const TVec3d t = StartTangent();
        return foundation::Vec3dPseudoAngleXY(t);
    }
    return TContourPoint::NextDirectionAngle();
}

// Queued splits go together with the boolean information, so splits that are still wanted must be
// inserted before this call.
void TContourSegment::FreeBooleanInfo() {
    TContourPoint::FreeBooleanInfo();
    if (Queue) foundation::FreeAndNil(Queue);
}

// The base class discards the queue without splitting. An override has to use up its entries
// before it calls this.
void TContourSegment::InsertQueuedIntersections() {
    foundation::FreeAndNil(Queue);
}

bool TContourSegment::IntersectWith(TContourSegment&, TGeomPointsList&) {
    return false;
}

bool TContourSegment::AddTouchingPoint(const TContourPoint&, TBaseList&, TGeomPointsList&) {
    return false;
}

TIntersectPointInfoList* TContourSegment::QueuedIntersections() {
    if (!Queue) Queue = TBaseObject::New<TIntersectPointInfoList>(this);
    return Queue;
}

// The tangent is not normalised: its length is that of the chord, and it is zero when the two ends
// coincide or there is no next vertex.
TVec3d TContourSegment::StartTangent() const {
    const TVec3d e = EndPoint();
    return {e.x - Position.x, e.y - Position.y, 0.0};
}

TVec3d TContourSegment::MiddlePoint() const {
    const TVec3d e = EndPoint();
    return {(Position.x + e.x) / 2, (Position.y + e.y) / 2, 0.0};
}

TVec3d TContourSegment::ClosestPoint(const TVec3d& p) const {
    return foundation::Seg3dClosestPoint(p, Position, EndPoint());
}

double TContourSegment::PolylineBand() const {
    std::vector<TVec3d> pts;
    AppendVertices(pts);
    // AppendVertices leaves out the end, so it is added here. The own position stands in when
    // nothing was appended, which leaves at least one chord to measure.
    if (pts.empty()) pts.push_back(Position);
    pts.push_back(EndPoint());
    double band = 0, scale = 1;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const TVec3d m{(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2, 0};
        const TVec3d c = ClosestPoint(m);
        band = std::max(band, std::hypot(c.x - m.x, c.y - m.y));
        scale = std::max({scale, std::fabs(m.x), std::fabs(m.y)});
    }
    // The scale starts at 1, so the result stays above zero even for a perfect fit. A largest gap
    // of 0.01 with chord middles up to 100 gives 0.02 + 0.0000001.
    return 2 * band + 1e-9 * scale;
}

// ---------------------------------------------------------------------------------------------

void TContourLineSegment::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    const TVec3d e = EndPoint();
    if (matrix) {
        // Both ends are transformed before the minimum and maximum are taken; transforming a
        // finished box would give too large a box under rotation. The z range comes from the
        // matrix here, whereas the branch without a matrix sets it to 0.
        const TVec3d a = foundation::Vec3dTransformPoint(Position, *matrix),
                     b = foundation::Vec3dTransformPoint(e, *matrix);
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(a[k], b[k]);
            max[k] = std::max(a[k], b[k]);
        }
        return;
    }
    min = {std::min(Position.x, e.x), std::min(Position.y, e.y), 0.0};
    max = {std::max(Position.x, e.x), std::max(Position.y, e.y), 0.0};
}

void TContourLineSegment::AppendVertices(std::vector<TVec3d>& out) const {
    out.push_back(Position);
}

namespace {

TPoint2d XY(const TVec3d& p) {
    return {p.x, p.y};
}

// The parameter is measured along the given segment, so one geometric point usually has different
// parameters on the two segments that share it. A second point that falls on the same parameter
// overwrites the first entry.
void QueueAt(TContourSegment& s, TContourGeomPoint* g, double carried) {
    TIntersectPointInfo* info =
        s.QueuedIntersections()->FindOrAdd(LineParameter(XY(s.Position), XY(s.EndPoint()), XY(g->Position)));
    info->GeomPoint = g;
    info->Carried = carried;
}

} // namespace

bool TContourLineSegment::IntersectWith(TContourSegment& other, TGeomPointsList& geom) {
    // A curved piece handles the pair itself, with the roles swapped.
    if (other.IsCurvedPiece()) return other.IntersectWith(*this, geom);
    if (&other == this || !other.IsStraight() || !Next || !other.Next) return false;
    TPoint2d pts[2];
    // The flag tells SegmentCrossings that the two segments are neighbours in a ring and therefore
    // share a vertex.
    const int n = SegmentCrossings(XY(Position), XY(EndPoint()), XY(other.Position), XY(other.EndPoint()),
                                   Next == &other || other.Next == this, pts);
    for (int k = 0; k < n; ++k) {
        // Both segments queue the same point object, so their later splits land on identical
        // coordinates.
        TContourGeomPoint* g = geom.FindOrCreate({pts[k].x, pts[k].y, 0.0});
        QueueAt(*this, g, other.Carried);
        QueueAt(other, g, other.Carried);
    }
    return n > 0;
}

bool TContourLineSegment::AddTouchingPoint(const TContourPoint& vertex, TBaseList& touched,
                                           TGeomPointsList& geom) {
    if (!Next) return false;
    const TVec3d& q = vertex.Position;
    const TVec3d e = EndPoint();
    // A vertex exactly on one of the ends needs no split. This is tested before the projection,
    // whose rounding could otherwise place it just inside.
    if ((q.x == Position.x && q.y == Position.y) || (q.x == e.x && q.y == e.y)) return false;
    const double t = foundation::Seg3dProjectParam({q.x, q.y, 0}, {Position.x, Position.y, 0}, {e.x, e.y, 0});
    // Written as a negated condition so that a parameter that is not a number is refused as well.
    if (!(t > 0.0 && t < 1.0)) return false;
    const TVec3d c = ClosestPoint(q);
    if (!(std::fabs(c.x - q.x) < kContourEpsilon && std::fabs(c.y - q.y) < kContourEpsilon)) return false;
    QueueAt(*this, geom.FindOrCreate(q), vertex.Carried);
    touched.AddUnique(this);
    return true;
}

void TContourLineSegment::InsertQueuedIntersections() {
    if (Queue) {
        // Goes from the largest parameter down, because SplitAt inserts directly after this vertex
        // and so shortens this segment. On a line from 0 to 10 with splits at 3 and 7, the first
        // cut leaves 0-7 and 7-10, and the point at 3 still lies on this segment.
        for (int i = Queue->Count - 1; i >= 0; --i) {
            TIntersectPointInfo* info = Queue->GetInfo(i);
            if (!info->GeomPoint) continue;
            bool atEnd = false;
            if (TContourPoint* v = SplitAt(*info->GeomPoint, atEnd)) v->Carried = info->Carried;
        }
    }
    TContourSegment::InsertQueuedIntersections();
}

// A point exactly on either end makes no new vertex: the existing one is answered and atEnd is
// set. Otherwise the result is null if the segment is not in a ring, so callers must test it.
TContourPoint* TContourLineSegment::SplitAt(const TContourPoint& point, bool& atEnd) {
    atEnd = false;
    const TVec3d& p = point.Position;
    if (p.x == Position.x && p.y == Position.y) {
        atEnd = true;
        MoveTo(p);
        return this;
    }
    if (Next && p.x == Next->Position.x && p.y == Next->Position.y) {
        atEnd = true;
        Next->MoveTo(p);
        return Next;
    }
    auto* ring = dynamic_cast<TContour*>(Owner);
    if (!ring) return nullptr;
    const int at = ring->IndexOf(this) + 1;
    // The new vertex has to describe the rest of the line, so a point that is not itself a segment
    // gives a line segment.
    const TBaseClass* cls = const_cast<TContourPoint&>(point).AsSegment()
                                ? foundation::ClassOfObject(&point)
                                : &foundation::ClassOf<TContourLineSegment>();
    TContourPoint* v = ring->InsertPointOfClass(cls ? *cls : foundation::ClassOf<TContourLineSegment>(), at);
    if (!v) return nullptr;
    v->Assign(const_cast<TContourPoint*>(&point));
    // Set after Assign, which would otherwise leave the mark of the source point. Both halves of a
    // split line carry the same mark.
    if (TContourSegment* s = v->AsSegment()) s->Mark = Mark;
    return v;
}

void TContourLineSegment::AppendOffset(TContour& target, double distance) const {
    const TVec3d e = EndPoint();
    const double len = std::hypot(e.x - Position.x, e.y - Position.y);
    if (!(len > 0)) return;
    // The direction turned a quarter clockwise and scaled to the distance. For a line from (0,0)
    // to (10,0) and distance 2 this is (0,-2), so the copy starts at (0,-2) and the join sits at
    // (10,-2).
    const TVec3d n{(e.y - Position.y) / len * distance, -(e.x - Position.x) / len * distance, 0.0};
    auto* copy =
        static_cast<TContourLineSegment*>(target.AddPointOfClass(foundation::ClassOf<TContourLineSegment>()));
    copy->Position = {Position.x + n.x, Position.y + n.y, Position.z};
    copy->SourceStart = Position;
    copy->SourceEnd = e;
    auto* join = target.AddPoint<TContourSegmentJoin>();
    join->Position = {e.x + n.x, e.y + n.y, e.z};
    join->Point = join->SourceStart = join->SourceEnd = e;
}

// Compares the class alone. The positions are not looked at, so a match does not mean that the
// ends agree.
bool TContourLineSegment::MatchesSameDirection(const TContourSegment& other) const {
    return dynamic_cast<const TContourLineSegment*>(&other) != nullptr;
}

bool TContourLineSegment::MatchesOppositeDirection(const TContourSegment& other) const {
    return dynamic_cast<const TContourLineSegment*>(&other) != nullptr;
}

void* TContourLineSegment::operator new(std::size_t size) {
    return PooledNew<TContourLineSegment>(size);
}

void TContourLineSegment::operator delete(void* p, std::size_t size) noexcept {
    PooledDelete<TContourLineSegment>(p, size);
}

} // namespace geometry
