/*
 * Keeps the curved pieces of a contour ring, cubic splines and arcs, in step with their vertices,
 * and measures, crosses, splits and offsets them. A piece starts at its own vertex and ends at the
 * next one; NotifyOwner, called with the piece itself as sender, refits the curve to them.
 * Crossing takes two passes: IntersectWith queues parameters and geometric points on both
 * segments, and InsertQueuedIntersections then splits the curves there. A split reads everything
 * it needs from the curve before it inserts the vertex, because the insertion gives the curve a
 * new end. An arc also stores its own ends, so ArcBusy stops arc and vertex from answering each
 * other's changes.
 */
#include "geometry/CurvedSegments.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "geometry/CurveIntersections.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace geometry {

using foundation::ClassOf;
using foundation::JournalChanged;

namespace {

TVec3d Sub(const TVec3d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

TVec3d Scale(const TVec3d& v, double k) {
    return {v.x * k, v.y * k, v.z * k};
}

// Exact comparison, unlike NearlySameXY: callers use it to decide whether a curve must be
// refitted, and there even a rounding counts as a difference.
bool SameXY(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y;
}

// At least 1, so that the k / n in the AppendVertices methods has a valid divisor; a stored 0 or
// negative count becomes 1, which gives just the start vertex.
int ClampSubdivisions(int n) {
    return std::clamp(n, 1, kMaxSubdivisions);
}

// 0: the point lies inside the segment; 1: at its start; 2: at its end.
int EndAt(const TContourSegment& s, const TVec3d& p) {
    // The start is tested first and wins when both ends are near the point, as on a very short
    // segment. A result of 0 means no more than "near neither end"; that p lies on the segment is
    // up to the caller.
    if (NearlySameXY(p, s.Position)) return 1;
    if (NearlySameXY(p, s.EndPoint())) return 2;
    return 0;
}

// A curve is queued under the parameter given. For a straight segment that value is ignored and
// replaced by the dot product of the point's offset with the segment's direction, which grows
// along the line but is not scaled to [0, 1]: from (0,0) to (4,0) the point (1,0) gets 4 and the
// end would get 16.
void QueueOn(TContourSegment& s, double param, TContourGeomPoint* g, double carried) {
    if (!s.IsCurvedPiece()) {
        const TVec3d a = s.Position, b = s.EndPoint(), q = g->Position;
        param = (b.x - a.x) * (q.x - a.x) + (b.y - a.y) * (q.y - a.y);
    }
    // An entry that already exists under this parameter is overwritten, so the last crossing
    // queued there supplies both the geometric point and the carried value.
    TIntersectPointInfo* info = s.QueuedIntersections()->FindOrAdd(param);
    info->GeomPoint = g;
    info->Carried = carried;
}

// Queues a crossing at p on both segments (a curve by its parameter, a line by its line
// parameter). A crossing at an end of either segment takes that end's position and is not queued
// on that segment.
void QueueCrossing(TContourSegment& s, double ts, TContourSegment& o, double to, TVec3d p,
                   TGeomPointsList& geom) {
    // Both ends are looked up before p is changed, so that snapping to an end of s cannot alter
    // the answer for o. If p is at an end of both, the position of s is the one used.
    const int endS = EndAt(s, p), endO = EndAt(o, p);
    if (endS) {
        p = endS == 1 ? s.Position : s.EndPoint();
    } else if (endO) {
        p = endO == 1 ? o.Position : o.EndPoint();
    }
    TContourGeomPoint* g = geom.FindOrCreate(p);
    // Both entries get the carried value of o, the one queued on s as well; SplitAtQueue passes it
    // on to the new vertices.
    const double carried = o.Carried;
    if (!endS) QueueOn(s, ts, g, carried);
    if (!endO) QueueOn(o, to, g, carried);
}

// While a vertex of an arc segment moves along its curve by a rounding (to a crossing computed on
// the other curve, to a boolean result's vertex), the arc keeps its circle or ellipse and takes
// the new angles only. Its shape set anew through its middle point (as a moved end sets it) would
// turn the rounding of a short piece into another curve, even one running the other way round.
class TKeptCurve {
public:
    // For a vertex that is not an arc segment arc_ stays null and the guard does nothing. The arc
    // is journalled before its flags change, so that undo sees the old ones. Guards may nest, as
    // when FitToEnds runs inside SplitAtQueue: the inner one saves and restores true, and the
    // outer one brings back the original flags.
    explicit TKeptCurve(TContourPoint& v)
        : arc_(dynamic_cast<TContourArcSegment*>(&v) ? static_cast<TContourArcSegment&>(v).Arc : nullptr) {
        if (!arc_) return;
        JournalChanged(arc_);
        keepCentre_ = arc_->KeepCentre;
        keepRadius_ = arc_->KeepRadius;
        arc_->KeepCentre = arc_->KeepRadius = true;
    }
    ~TKeptCurve() {
        if (!arc_) return;
        arc_->KeepCentre = keepCentre_;
        arc_->KeepRadius = keepRadius_;
    }
    // A copy would restore the flags a second time, possibly after the original guard has ended
    // and others have set them anew.
    TKeptCurve(const TKeptCurve&) = delete;
    TKeptCurve& operator=(const TKeptCurve&) = delete;

private:
    TSuperArc* arc_;
    bool keepCentre_ = false, keepRadius_ = false;
};

// A curve's queued points from the last to the first, each split in the part before the previous
// one (whose parameters then run over [0, 1] again); the new vertices take the carried values and
// the exact positions of their geometric points, and both pieces fit their curves to them. A point
// queued twice (a vertex of the other ring lying on the curve is met by both its segments, at
// parameters a rounding apart) splits once: the second split would leave a piece of no length.
template <class Segment>
void SplitAtQueue(Segment& s) {
    if (!s.Queue) return;
    // The parameter of the last split, measured on the undivided curve; 1 means no split yet.
    double previous = 1.0;
    const TContourGeomPoint* split = nullptr;
    for (int i = s.Queue->Count - 1; i >= 0; --i) {
        TIntersectPointInfo* info = s.Queue->GetInfo(i);
        const double t = info->Parameter;
        // Parameters at the ends, equal to or beyond the previous split, and NaN all fail this
        // test; the negated form is what catches NaN.
        if (!info->GeomPoint || !(t > 0.0 && t < previous)) continue;
        if (split && (info->GeomPoint == split || NearlySameXY(info->GeomPoint->Position, split->Position)))
            continue;
        split = info->GeomPoint;
        // After a split s keeps the front part, so the smaller parameters still lie on s and need
        // only rescaling. With 0.25 and 0.5 queued, the first split is at 0.5 / 1 = 0.5 and the
        // second at 0.25 / 0.5 = 0.5 of what is left.
        TContourPoint* v = s.SplitAtParam(t / previous);
        previous = t;
        if (!v || v == &s) continue;
        v->Carried = info->Carried;
        const TVec3d& g = info->GeomPoint->Position;
        // The vertex moves to the crossing, a rounding away along the curve: both arcs keep their
        // circle or ellipse.
        TKeptCurve keptBefore(s), keptAfter(*v);
        // The geometric point supplies x and y only; the vertex keeps the z that the curve gave
        // it.
        v->SetPosition({g.x, g.y, v->Position.z});
        // Both fits come after the move because both curves meet in this vertex: s ends there and
        // the new segment starts there.
        s.FitToEnds();
        if (TContourSegment* n = v->AsSegment()) n->FitToEnds();
    }
}

// The transformed cubic coefficients (the curve under an affine matrix is again a cubic).
void TransformCoefficients(const TMat4d& m, TCubicCoefficients& x, TCubicCoefficients& y,
                           TCubicCoefficients& z) {
    // The coefficients of t^3, t^2 and t are direction vectors and take the linear part of the
    // matrix only; the constant term is a point and takes the translation too. A shift by (10, 0,
    // 0) thus changes x.d and nothing else.
    const auto r = foundation::Mat4dToMat3d(m);
    const TVec3d a = foundation::Vec3dTransformByMat3d({x.a, y.a, z.a}, r);
    const TVec3d b = foundation::Vec3dTransformByMat3d({x.b, y.b, z.b}, r);
    const TVec3d c = foundation::Vec3dTransformByMat3d({x.c, y.c, z.c}, r);
    const TVec3d d = foundation::Vec3dTransformPoint({x.d, y.d, z.d}, m);
    x = {a.x, b.x, c.x, d.x};
    y = {a.y, b.y, c.y, d.y};
    z = {a.z, b.z, c.z, d.z};
}

void SlopeChanged(void* data, TBaseObject*) {
    // Passing the segment itself as sender is what makes its NotifyOwner rebuild the coefficients;
    // a slope passed as sender would skip that step.
    auto* s = static_cast<TContourSplineSegment*>(data);
    s->NotifyOwner(s);
}

void ArcChangedThunk(void* data, TSuperArc* arc, int code) {
    // The cast relies on data being the segment that registered itself in Create.
    static_cast<TContourArcSegment*>(data)->ArcChanged(arc, code);
}

TContour* RingOf(TContourPoint& v) {
    return dynamic_cast<TContour*>(v.Owner);
}

// A new vertex of the segment's own class right after it.
template <class Segment>
Segment* InsertCopyAfter(Segment& s) {
    // Returns null outside a ring, or when the inserted vertex is not of the expected type. The
    // class is taken from the object and not from the template, so a derived segment such as a
    // spline join splits into two of its own kind. The insertion changes the end of s, so a caller
    // has to take points, slopes or angles from s beforehand.
    TContour* ring = RingOf(s);
    if (!ring) return nullptr;
    const foundation::TBaseClass* cls = foundation::ClassOfObject(&s);
    TContourPoint* v = ring->InsertPointOfClass(cls ? *cls : ClassOf<Segment>(), ring->IndexOf(&s) + 1);
    auto* copy = dynamic_cast<Segment*>(v);
    if (copy) copy->Assign(&s);
    return copy;
}

// at is the place on the offset curve where the join begins, end the point of the source curve it
// belongs to. The join has no extent on the source, hence SourceStart and SourceEnd are the same
// point.
TContourSegmentJoin* AppendJoin(TContour& target, const TVec3d& at, const TVec3d& end) {
    auto* join = target.AddPoint<TContourSegmentJoin>();
    join->Position = at;
    join->Point = join->SourceStart = join->SourceEnd = end;
    return join;
}

} // namespace

bool NearlySameXY(const TVec3d& a, const TVec3d& b) {
    // The tolerance grows with the coordinates of a and is never below 1e-9: at x = 5000 points up
    // to 5e-6 apart count as the same. Only a sets the scale, so right at the limit the order of
    // the arguments can matter.
    const double scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y)});
    return std::fabs(a.x - b.x) <= 1e-9 * scale && std::fabs(a.y - b.y) <= 1e-9 * scale;
}

// ---------------------------------------------------------------------------------------------
// The spline segment

void TContourSplineSegment::AfterCreate() {
    TContourSegment::AfterCreate();
    Include(StartSlope, ExitSlope);
}

void TContourSplineSegment::Create(TObject* owner) {
    TContourSegment::Create(owner);
    Kind = TSegmentKind::Spline;
    StartSlope = TBaseObject::New<TContourStartSlope>(this);
    ExitSlope = TBaseObject::New<TContourExitSlope>(this);
    // The callbacks are connected once both slopes exist, because any slope change leads to
    // RecomputeCoefficients, which reads both.
    StartSlope->OnChange = {&SlopeChanged, this};
    ExitSlope->OnChange = {&SlopeChanged, this};
}

void TContourSplineSegment::Destroy() {
    foundation::FreeAndNil(StartSlope);
    foundation::FreeAndNil(ExitSlope);
    TContourSegment::Destroy();
}

void TContourSplineSegment::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TContourSplineSegment*>(source); s && s != this) {
        JournalChanged(this);
        Subdivisions = s->Subdivisions;
        // The copied coefficients hold until the next RecomputeCoefficients, which derives them
        // from this segment's own ends and slopes and not from the source.
        X = s->X;
        Y = s->Y;
        Z = s->Z;
        StartSlope->Assign(s->StartSlope);
        ExitSlope->Assign(s->ExitSlope);
    }
    TContourSegment::Assign(source);
}

void TContourSplineSegment::NotifyOwner(TBaseObject* sender) {
    // Rebuilt before the notice goes up, so that whoever receives it already finds the new curve.
    if (sender == this) RecomputeCoefficients();
    TContourSegment::NotifyOwner(sender);
}

void TContourSplineSegment::Write(foundation::TClusterWriteContext& c) {
    if (foundation::WritesOwnRecords(c, this)) {
        WriteSegmentRecords(c, this);
        c.Writer->WriteInteger(tagSplineSubdivisions, Subdivisions);
        // Four doubles per axis, highest power first, x then y then z. ReadRecord unpacks them by
        // the same positions, so the two orders must change together.
        double k[12] = {X.a, X.b, X.c, X.d, Y.a, Y.b, Y.c, Y.d, Z.a, Z.b, Z.c, Z.d};
        c.Writer->WriteBuffer(tagSplineCoefficients, k, sizeof k);
        c.Writer->WriteByte(tagSplineAttribute, SplineAttribute);
    }
    if (foundation::WritesChildren(c, this)) {
        c.Writer->WriteObject(c, StartSlope, tagSplineStartSlopeRole);
        c.Writer->WriteObject(c, ExitSlope, tagSplineExitSlopeRole);
    }
    foundation::EndObjectWrite(c, this);
}

int TContourSplineSegment::ReadRecord(foundation::TClusterReadContext& c) {
    switch (c.Reader->Tag()) {
    case tagSplineSubdivisions:
        Subdivisions = ClampSubdivisions(c.Reader->GetInteger());
        return foundation::rrHandled;
    case tagSplineAttribute: SplineAttribute = c.Reader->GetByte(); return foundation::rrHandled;
    case tagSplineCoefficients: {
        const std::vector<std::uint8_t> bytes = c.Reader->ReadBytes();
        // A record of any other size leaves the coefficients as they are, yet still counts as
        // handled, so it is not offered to the base class.
        if (bytes.size() == 12 * sizeof(double)) {
            double k[12];
            std::memcpy(k, bytes.data(), sizeof k);
            X = {k[0], k[1], k[2], k[3]};
            Y = {k[4], k[5], k[6], k[7]};
            Z = {k[8], k[9], k[10], k[11]};
        }
        return foundation::rrHandled;
    }
    }
    return TContourSegment::ReadRecord(c);
}

foundation::TChildAnswer TContourSplineSegment::CreateChild(foundation::TClusterReadContext&,
                                                            std::uint32_t role, const std::string&,
                                                            const std::string&, std::uint32_t) {
    // The slopes exist since Create; reading fills these objects instead of making new ones, which
    // keeps their change callbacks connected.
    if (role == tagSplineStartSlopeRole) return StartSlope;
    if (role == tagSplineExitSlopeRole) return ExitSlope;
    return nullptr;
}

void TContourSplineSegment::TransformByMat4s(const TMat4s& m, bool flatten) {
    TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
}

void TContourSplineSegment::TransformByMat4d(const TMat4d& m, bool flatten) {
    StartSlope->TransformByMat4d(m, flatten);
    ExitSlope->TransformByMat4d(m, flatten);
    TContourSegment::TransformByMat4d(m, flatten);
}

void TContourSplineSegment::ScaleXY(double factor) {
    StartSlope->ScaleXY(factor);
    ExitSlope->ScaleXY(factor);
    TContourSegment::ScaleXY(factor);
}

double TContourSplineSegment::StartCurvature() const {
    // The slopes are the curve's first derivatives at t = 0 and t = 1, so no evaluation is needed
    // for them; the second derivative comes from the coefficients, which must be up to date.
    return CubicCurvature(StartSlope->Position, SecondDerivativeAt(0));
}

double TContourSplineSegment::EndCurvature() const {
    return CubicCurvature(ExitSlope->Position, SecondDerivativeAt(1));
}

void TContourSplineSegment::UpdateNextDescriptor() {
    // The curve ends at the next vertex, so a change there alters all the coefficients that
    // contain the end point.
    RecomputeCoefficients();
    TContourSegment::UpdateNextDescriptor();
}

// Builds for each axis the one cubic with C(0) = Position, C(1) = EndPoint, C'(0) = start slope
// and C'(1) = exit slope. Going from 0 to 10 with both slopes 0 gives a = -20, b = 30, c = 0, d =
// 0: the value at 1 is -20 + 30 = 10 and the derivative there -60 + 60 = 0.
void TContourSplineSegment::RecomputeCoefficients() {
    const TVec3d p0 = Position, p1 = EndPoint(), s0 = StartSlope->Position, s1 = ExitSlope->Position;
    TCubicCoefficients k[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Extended precision for the sums, so that each coefficient is rounded once, on its way
        // back to double.
        const Ext a0 = p0[axis], a1 = p1[axis], d0 = s0[axis], d1 = s1[axis];
        k[axis] = {static_cast<double>(-2 * (a1 - a0) + d0 + d1),
                   static_cast<double>(3 * (a1 - a0) - 2 * d0 - d1), static_cast<double>(d0),
                   static_cast<double>(a0)};
    }
    // The coefficients are part of the segment's record: a change is journalled, so that undoing a
    // slope's or a neighbour's change brings back the curve that went with it.
    if (std::memcmp(k, &X, sizeof X) == 0 && std::memcmp(k + 1, &Y, sizeof Y) == 0 &&
        std::memcmp(k + 2, &Z, sizeof Z) == 0)
        return;
    // Reached only if some byte differs, so repeated calls with unchanged ends and slopes add
    // nothing to the journal. It has to precede the assignments, while the old coefficients are
    // still in place.
    JournalChanged(this);
    X = k[0];
    Y = k[1];
    Z = k[2];
}

// t is not clamped; outside [0, 1] the result lies on the curve's continuation.
TVec3d TContourSplineSegment::PointAt(double t) const {
    return {CubicValue(X, t), CubicValue(Y, t), CubicValue(Z, t)};
}

TVec3d TContourSplineSegment::DerivativeAt(double t) const {
    return {static_cast<double>(CubicDerivativeValue(X, t)), static_cast<double>(CubicDerivativeValue(Y, t)),
            static_cast<double>(CubicDerivativeValue(Z, t))};
}

TVec3d TContourSplineSegment::SecondDerivativeAt(double t) const {
    const Ext e = t;
    return {static_cast<double>(6 * X.a * e + 2 * X.b), static_cast<double>(6 * Y.a * e + 2 * Y.b),
            static_cast<double>(6 * Z.a * e + 2 * Z.b)};
}

double TContourSplineSegment::CoordinateAt(double t, int axis) const {
    return CubicValue(axis == 0 ? X : (axis == 1 ? Y : Z), t);
}

// Starts from the box of the two ends and widens it by the turning points in x and y. An x running
// from 0 back to 0 with slopes 3 and 0 is 3t^3 - 6t^2 + 3t; its derivative vanishes at t = 1/3,
// where x = 4/9, so the box grows from 0..0 to 0..0.444. In z the ends alone count, and without a
// matrix z is 0.
void TContourSplineSegment::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    TCubicCoefficients x = X, y = Y, z = Z;
    // The curve is transformed before the search, since a rotated curve has its turning points at
    // other parameters than the original.
    if (matrix) TransformCoefficients(*matrix, x, y, z);
    const TVec3d a = matrix ? foundation::Vec3dTransformPoint(Position, *matrix) : Position;
    const TVec3d b = matrix ? foundation::Vec3dTransformPoint(EndPoint(), *matrix) : EndPoint();
    min = {std::min(a.x, b.x), std::min(a.y, b.y), matrix ? std::min(a.z, b.z) : 0.0};
    max = {std::max(a.x, b.x), std::max(a.y, b.y), matrix ? std::max(a.z, b.z) : 0.0};
    // The extremes inside: where x'(t) or y'(t) is 0 for t in [0, 1].
    const TCubicCoefficients* k[2] = {&x, &y};
    for (int axis = 0; axis < 2; ++axis) {
        double roots[kQuadraticRoots];
        const int n = SolveQuadratic(3 * k[axis]->a, 2 * k[axis]->b, k[axis]->c, roots);
        for (int i = 0; i < n; ++i)
            if (roots[i] >= 0 && roots[i] <= 1) {
                const double v = CubicValue(*k[axis], roots[i]);
                min[axis] = std::min(min[axis], v);
                max[axis] = std::max(max[axis], v);
            }
    }
}

void TContourSplineSegment::AppendVertices(std::vector<TVec3d>& out) const {
    out.push_back(Position);
    // Equal steps in the parameter, not in length. The end is left out because it is the next
    // segment's start: n = 4 writes the vertex and the points at 0.25, 0.5 and 0.75.
    const int n = ClampSubdivisions(Subdivisions);
    for (int k = 1; k < n; ++k)
        out.push_back(PointAt(static_cast<double>(k) / n));
}

void TContourSplineSegment::ReverseDirection() {
    // Run backwards, a curve has its derivatives exchanged and turned round: slopes (3, 0) and (0,
    // -2) become (0, 2) and (-3, 0). Both are read first, since the first SetPosition overwrites
    // one of them. The vertices themselves are left to the caller.
    const TVec3d s = StartSlope->Position, e = ExitSlope->Position;
    StartSlope->SetPosition({-e.x, -e.y, e.z});
    ExitSlope->SetPosition({-s.x, -s.y, s.z});
}

bool TContourSplineSegment::IntersectWith(TContourSegment& other, TGeomPointsList& geom) {
    if (!Next || !other.Next) return false;
    // The arc segment holds the code for the mixed case, so the call is passed on with the roles
    // exchanged; it does not come back here.
    if (other.Kind == TSegmentKind::Arc) return other.IntersectWith(*this, geom);
    int found = 0;
    if (&other == this) {
        double t1 = 0, t2 = 0;
        if (!CubicSelfIntersection(X, Y, t1, false, t2)) return false;
        TContourGeomPoint* g = geom.FindOrCreate(PointAt(t1));
        for (double t : {t1, t2})
            if (t > 0 && t < 1) QueueOn(*this, t, g, Carried);
        return true;
    }
    if (auto* spline = dynamic_cast<TContourSplineSegment*>(&other)) {
        double p1[kCubicCubicCapacity], p2[kCubicCubicCapacity];
        const int n = IntersectCubicCubic(X, Y, spline->X, spline->Y, 0, 1, p1, p2);
        // Both curves get the point of this one. The other curve's point at p2[k] may differ by a
        // rounding, and two positions would break the shared vertex.
        for (int k = 0; k < n; ++k)
            QueueCrossing(*this, p1[k], other, p2[k], PointAt(p1[k]), geom);
        return n > 0;
    }
    if (!other.IsStraight()) return false;
    TVec3d points[kLineCubicCapacity];
    double params[kLineCubicCapacity];
    // Shift 0 and the two false flags limit the search to the stretch between the line's ends and
    // to t in [0, 1].
    const int n = IntersectLineCubic(other.Position, other.EndPoint(), X, Y, 0, points, params, false, false);
    // The 0 given as the line's parameter is a filler: QueueOn works out a straight segment's own
    // value from the point.
    for (int k = 0; k < n; ++k, ++found)
        QueueCrossing(*this, params[k], other, 0, PointAt(params[k]), geom);
    return found > 0;
}

void TContourSplineSegment::InsertQueuedIntersections() {
    SplitAtQueue(*this);
    TContourSegment::InsertQueuedIntersections();
}

// Splits without changing the curve's shape. Each part runs over its own [0, 1], so its
// derivatives shrink with its share of the range: at t = 0.25 a start slope (8, 0) becomes (2, 0)
// on the first part, while the second part keeps 0.75 of the exit slope. At or beyond an end the
// existing vertex is returned, and null, with nothing changed, outside a ring.
TContourPoint* TContourSplineSegment::SplitAtParam(double t) {
    if (t <= 0) return this;
    if (t >= 1) return Next;
    const TVec3d p = PointAt(t), d = DerivativeAt(t);
    const TVec3d s0 = StartSlope->Position, s1 = ExitSlope->Position;
    TContourSplineSegment* v = InsertCopyAfter(*this);
    if (!v) return nullptr;
    v->SetPosition(p);
    v->StartSlope->SetPosition(Scale(d, 1 - t));
    v->ExitSlope->SetPosition(Scale(s1, 1 - t));
    v->Mark = Mark;
    StartSlope->SetPosition(Scale(s0, t));
    ExitSlope->SetPosition(Scale(d, t));
    // Both are rebuilt at the end, when the shared vertex and all four slopes have their final
    // values; anything computed in between mixed old and new ones.
    RecomputeCoefficients();
    v->RecomputeCoefficients();
    return v;
}

TContourPoint* TContourSplineSegment::SplitAt(const TContourPoint& point, bool& atEnd) {
    atEnd = false;
    double params[kParamsThroughPointCapacity];
    // Null means that the curve does not pass through the point. If it passes there twice, the
    // first parameter found is used.
    if (CubicParamsThroughPoint(point.Position, X, Y, params) == 0) return nullptr;
    const double t = params[0];
    if (t <= 0 || t >= 1) {
        atEnd = true;
        return t <= 0 ? this : Next;
    }
    TContourPoint* v = SplitAtParam(t);
    if (v && v != this) v->Carried = point.Carried;
    return v;
}

TVec3d TContourSplineSegment::StartTangent() const {
    // The derivative itself, not a unit vector; it is zero if the slope is zero.
    return StartSlope->Position;
}

TVec3d TContourSplineSegment::EndTangent() const {
    return ExitSlope->Position;
}

TVec3d TContourSplineSegment::ClosestPoint(const TVec3d& p) const {
    return PointAt(CubicClosestParam(p, X, Y));
}

// Compares slopes only. Together with equal ends they fix the cubic, so the caller must already
// know that the two segments share their ends.
bool TContourSplineSegment::MatchesSameDirection(const TContourSegment& other) const {
    const auto* o = dynamic_cast<const TContourSplineSegment*>(&other);
    return o && SameXY(StartSlope->Position, o->StartSlope->Position) &&
           SameXY(ExitSlope->Position, o->ExitSlope->Position);
}

bool TContourSplineSegment::MatchesOppositeDirection(const TContourSegment& other) const {
    const auto* o = dynamic_cast<const TContourSplineSegment*>(&other);
    return o && SameXY(StartSlope->Position, o->ExitSlope->Position) &&
           SameXY(ExitSlope->Position, o->StartSlope->Position);
}

// Appends the curve moved by distance to the right of its direction as a chain of spline pieces,
// leaves out the stretches where the offset would fold back, and bridges them with joins. A curve
// shrunk to a point adds nothing.
void TContourSplineSegment::AppendOffset(TContour& target, double distance) const {
    const TVec3d s0 = StartSlope->Position, s1 = ExitSlope->Position;
    if (s0.x == 0 && s0.y == 0 && s1.x == 0 && s1.y == 0 && SameXY(Position, EndPoint())) return;
    // The pieces between the parameters where the offset may turn or fold.
    std::vector<double> cuts{0.0, 1.0};
    // Sized for the largest of the three results and reused, so each result is copied into cuts
    // before the next call.
    double buf[kOffsetCuspsCapacity];
    int n = CubicInflections(X, Y, std::span<double>(buf, kInflectionsCapacity), false);
    cuts.insert(cuts.end(), buf, buf + n);
    n = CubicSpeedExtrema(X, Y, std::span<double>(buf, kSpeedExtremaCapacity));
    // The speed extrema come unfiltered from the solver and may lie outside the piece; the other
    // two calls already keep to [0, 1].
    for (int i = 0; i < n; ++i)
        if (buf[i] > 0 && buf[i] < 1) cuts.push_back(buf[i]);
    n = CubicOffsetCusps(X, Y, distance, buf, 1e-18);
    cuts.insert(cuts.end(), buf, buf + n);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // The unit normal to the right of the direction of travel (the first non-zero derivative).
    auto normal = [&](double t) {
        TVec3d d = DerivativeAt(t);
        if (d.x == 0 && d.y == 0) d = SecondDerivativeAt(t);
        if (d.x == 0 && d.y == 0) d = {6 * X.a, 6 * Y.a, 0};
        const double len = std::hypot(d.x, d.y);
        // If all three derivatives vanish there is no direction, and the zero normal leaves the
        // point where it is.
        return len > 0 ? TVec3d{d.y / len, -d.x / len, 0} : TVec3d{0, 0, 0};
    };
    auto offsetAt = [&](double t) {
        const TVec3d p = PointAt(t), nn = normal(t);
        return TVec3d{p.x + distance * nn.x, p.y + distance * nn.y, p.z};
    };
    double reached = 0.0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double t0 = cuts[i], t1 = cuts[i + 1], tm = (t0 + t1) / 2;
        // The sign of the curvature changes at inflections and the radius passes the distance at
        // cusps. Both are cuts, so one test in the middle stands for the whole interval. A
        // positive radius means a turn to the right, towards the offset: radius 2 at distance 3 is
        // dropped, radius -2 is kept.
        const double radius = CubicCurvatureRadius(DerivativeAt(tm), SecondDerivativeAt(tm));
        if (radius > 0 && radius < distance) continue; // the offset folds over this piece
        // reached is the parameter up to which the offset has been written. With cuts 0, 0.3, 0.6,
        // 1 and the middle interval dropped, the third finds t0 = 0.6 but reached = 0.3, and a
        // join leads from the offset at 0.3 to the piece that starts at 0.6.
        if (t0 != reached) AppendJoin(target, offsetAt(reached), PointAt(reached));
        auto* piece = target.AddPoint<TContourSplineSegment>();
        piece->Position = offsetAt(t0);
        piece->SourceStart = PointAt(t0);
        piece->SourceEnd = PointAt(t1);
        // The slopes of the moved piece by its moved tangents (central differences of the offset).
        const double h = 1e-6 * (t1 - t0);
        auto slope = [&](double t) {
            // Clamping to [t0, t1] makes the difference one-sided at the ends, so it does not
            // reach across a cusp into the next interval. The factor t1 - t0 converts to the
            // piece's own [0, 1]: for 0.2 to 0.7 the slope is half the derivative by t.
            const double a = std::max(t0, t - h), b = std::min(t1, t + h);
            return Scale(Sub(offsetAt(b), offsetAt(a)), (t1 - t0) / (b - a));
        };
        piece->StartSlope->Position = slope(t0);
        piece->ExitSlope->Position = slope(t1);
        reached = t1;
    }
    // Closes the chain towards the next segment's offset. It starts at the last point written,
    // which lies before t = 1 if the final interval was dropped, and is the sole output if all
    // were.
    AppendJoin(target, offsetAt(reached), EndPoint());
}

void TContourSplineJoin::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TContourSplineJoin*>(source)) Point = s->Point;
    TContourSplineSegment::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// The arc segment

template <class F>
void TContourArcSegment::EditArc(F&& edit) {
    // Runs a change of the arc with ArcChanged silenced, since the arc's callback would otherwise
    // move the vertex in the middle of the edit. The former flag is put back instead of false, so
    // that an edit inside another one does not end the silence early.
    const bool was = ArcBusy;
    ArcBusy = true;
    JournalChanged(Arc);
    edit();
    ArcBusy = was;
}

void TContourArcSegment::AfterCreate() {
    TContourSegment::AfterCreate();
    Include(Arc);
}

void TContourArcSegment::Create(TObject* owner) {
    TContourSegment::Create(owner);
    Kind = TSegmentKind::Arc;
    Arc = TBaseObject::New<TSuperArc>(this);
    Arc->OnChange = {&ArcChangedThunk, this};
}

void TContourArcSegment::Destroy() {
    foundation::FreeAndNil(Arc);
    TContourSegment::Destroy();
}

void TContourArcSegment::Assign(TBaseObject* source) {
    // While the arc is copied its callback must not drag this vertex along; the base class then
    // assigns with the flag as it was.
    const bool was = ArcBusy;
    ArcBusy = true;
    if (auto* s = dynamic_cast<TContourArcSegment*>(source); s && s != this) {
        JournalChanged(this);
        Subdivisions = s->Subdivisions;
        Arc->Assign(s->Arc);
    }
    ArcBusy = was;
    TContourSegment::Assign(source);
}

void TContourArcSegment::NotifyOwner(TBaseObject* sender) {
    if (sender == this && Arc) {
        // The arc follows the vertex: moved so that it starts here, its end kept at the next vertex.
        EditArc([&] {
            // The whole arc is shifted first, which keeps its shape, and then its end is pulled
            // back. If the vertex moves from (0,0) to (1,0) with the next one at (4,0), the shift
            // takes the end to (5,0) and SetEndPoint returns it to (4,0).
            const TVec3d d = Sub(Position, Arc->StartPoint);
            if (d.x != 0 || d.y != 0) {
                for (TVec3d* p : {&Arc->Centre, &Arc->StartPoint, &Arc->MiddlePoint, &Arc->EndPoint}) {
                    p->x += d.x;
                    p->y += d.y;
                }
            }
            if (Next && Next != this && !SameXY(Arc->EndPoint, Next->Position))
                Arc->SetEndPoint(Next->Position);
        });
    }
    TContourSegment::NotifyOwner(sender);
}

void TContourArcSegment::ArcChanged(TSuperArc* arc, int) {
    // The opposite way to NotifyOwner: the arc was changed from outside, so the vertex moves to
    // its start while its end is held at the next vertex. Calls caused by the segment's own edits
    // stop here.
    if (ArcBusy || arc != Arc) return;
    ArcBusy = true;
    if (Next && Next != this) Arc->SetEndPoint(Next->Position);
    SetPosition(Arc->StartPoint);
    ArcBusy = false;
    // Sent after the flag is cleared. The vertex now stands at the arc's start, so NotifyOwner
    // finds no shift to make and just passes the notice on.
    NotifyOwner(this);
}

void TContourArcSegment::Write(foundation::TClusterWriteContext& c) {
    if (foundation::WritesOwnRecords(c, this)) {
        WriteSegmentRecords(c, this);
        c.Writer->WriteInteger(tagArcSegmentSubdivisions, Subdivisions);
    }
    if (foundation::WritesChildren(c, this)) c.Writer->WriteObject(c, Arc, tagArcSegmentArcRole);
    foundation::EndObjectWrite(c, this);
}

int TContourArcSegment::ReadRecord(foundation::TClusterReadContext& c) {
    if (c.Reader->Tag() == tagArcSegmentSubdivisions) {
        Subdivisions = ClampSubdivisions(c.Reader->GetInteger());
        return foundation::rrHandled;
    }
    return TContourSegment::ReadRecord(c);
}

foundation::TChildAnswer TContourArcSegment::CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                                         const std::string&, const std::string&,
                                                         std::uint32_t) {
    // The existing arc is filled in place and keeps its callback to this segment.
    if (role == tagArcSegmentArcRole) return Arc;
    return nullptr;
}

void TContourArcSegment::TransformByMat4s(const TMat4s& m, bool flatten) {
    TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
}

void TContourArcSegment::TransformByMat4d(const TMat4d& m, bool flatten) {
    EditArc([&] {
        auto point = [&](const TVec3d& p) {
            TVec3d q = foundation::Vec3dTransformPoint(p, m);
            if (flatten) q.z = 0;
            return q;
        };
        const auto r = foundation::Mat4dToMat3d(m);
        // The ellipse's two axes are sent through the matrix as unit vectors: the direction of the
        // first gives the new rotation, their lengths scale the semi-axes. With rotation 0,
        // scaling x by 2 and y by 3 doubles rx, triples ry and leaves the rotation at 0. This
        // describes the image exactly as long as the matrix keeps the two axes at right angles.
        const double c = std::cos(Arc->Rotation), s = std::sin(Arc->Rotation);
        const TVec3d ax = foundation::Vec3dTransformByMat3d({c, s, 0}, r),
                     ay = foundation::Vec3dTransformByMat3d({-s, c, 0}, r);
        Arc->Centre = point(Arc->Centre);
        Arc->StartPoint = point(Arc->StartPoint);
        Arc->MiddlePoint = point(Arc->MiddlePoint);
        Arc->EndPoint = point(Arc->EndPoint);
        Arc->Rotation = std::atan2(ax.y, ax.x);
        Arc->RadiusX *= std::hypot(ax.x, ax.y);
        Arc->RadiusY *= std::hypot(ay.x, ay.y);
        // Comes last because the angles are not transformed themselves; they have to follow from
        // the new points, centre and rotation.
        Arc->UpdateAngles();
    });
    // The arc goes first: a notice about the moved vertex then finds the arc's start already there
    // and does not shift it a second time.
    TContourSegment::TransformByMat4d(m, flatten);
}

void TContourArcSegment::ScaleXY(double factor) {
    // The z entry of the matrix stays 0 and flatten is true, so z ends up as 0.
    TMat4d m{};
    m[0][0] = m[1][1] = factor;
    m[3][3] = 1;
    TransformByMat4d(m, true);
}

double TContourArcSegment::StartCurvature() const {
    // A length, the semi-axis rx, where the spline segment returns a signed 1 / radius;
    // EndCurvature gives ry. On a circle the two are equal.
    return Arc->RadiusX;
}

double TContourArcSegment::EndCurvature() const {
    return Arc->RadiusY;
}

void TContourArcSegment::UpdateNextDescriptor() {
    // The exact test spares an edit and a journal entry when the arc already ends at the next
    // vertex.
    if (Next && Next != this && !SameXY(Arc->EndPoint, Next->Position))
        EditArc([&] { Arc->SetEndPoint(Next->Position); });
    TContourSegment::UpdateNextDescriptor();
}

void TContourArcSegment::FitToEnds() {
    // The ends were placed on the curve (within a rounding): the arc keeps its curve.
    const TKeptCurve kept(*this);
    EditArc([&] {
        if (!SameXY(Arc->StartPoint, Position)) Arc->SetStartPoint(Position);
        if (Next && Next != this && !SameXY(Arc->EndPoint, Next->Position)) Arc->SetEndPoint(Next->Position);
    });
}

// Builds a circular arc from the vertex around centre. The radius is the vertex's distance from
// the centre; end contributes its direction only, so an end off the circle is replaced by the
// circle's point in that direction.
void TContourArcSegment::SetCircleArc(const TVec3d& centre, const TVec3d& end, bool counterClockwise) {
    EditArc([&] {
        Arc->Elliptic = Arc->FullTurn = Arc->KeepCentre = Arc->KeepRadius = false;
        Arc->Rotation = 0;
        Arc->Centre = centre;
        Arc->RadiusX = Arc->RadiusY = std::hypot(Position.x - centre.x, Position.y - centre.y);
        Arc->StartAngle = Arc->PolarAngle(Position);
        Arc->EndAngle = Arc->PolarAngle(end);
        // The sweep in the chosen direction, in [0, 2pi). From 0 to 90 degrees it is 90
        // counter-clockwise with the middle at 45, and 270 clockwise with the middle at -135,
        // wrapped to 225. Equal directions give a sweep of 0, not a full turn.
        const double span = foundation::WrapAngle2Pi(counterClockwise ? Arc->EndAngle - Arc->StartAngle
                                                                      : Arc->StartAngle - Arc->EndAngle);
        Arc->MiddleAngle = foundation::WrapAngle2Pi(Arc->StartAngle + (counterClockwise ? span : -span) / 2);
        Arc->UpdatePoints();
    });
}

void TContourArcSegment::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    Arc->GetBounds(min, max);
    if (!matrix) return;
    TVec3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    // The bits of k pick the corner: bit 0 the x side, bit 1 the y side. The result is the box
    // around the transformed box and may exceed the arc's own: a unit circle turned by 45 degrees
    // gives about 1.414 on each side instead of 1.
    for (int k = 0; k < 4; ++k) {
        const TVec3d q = foundation::Vec3dTransformPoint(
            {k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, Arc->Centre.z}, *matrix);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], q[a]);
            hi[a] = std::max(hi[a], q[a]);
        }
    }
    min = lo;
    max = hi;
}

void TContourArcSegment::AppendVertices(std::vector<TVec3d>& out) const {
    out.push_back(Position);
    const int n = ClampSubdivisions(Subdivisions);
    for (int k = 1; k < n; ++k) {
        TVec3d p = Arc->PointAtParam(static_cast<double>(k) / n);
        // The intermediate points take the vertex's height, whatever z the arc gives.
        p.z = Position.z;
        out.push_back(p);
    }
}

void TContourArcSegment::ReverseDirection() {
    // The middle point and angle stay, so the same stretch of the curve is kept and just run the
    // other way.
    EditArc([&] {
        std::swap(Arc->StartAngle, Arc->EndAngle);
        std::swap(Arc->StartPoint, Arc->EndPoint);
    });
}

bool TContourArcSegment::IntersectWith(TContourSegment& other, TGeomPointsList& geom) {
    // Neighbours share a vertex by construction, which is no crossing to be split.
    if (&other == this || !Next || !other.Next || Next == &other || other.Next == this) return false;
    if (other.OwnerRing == OwnerRing && SameXY(other.EndPoint(), EndPoint())) return false;
    int found = 0;
    if (auto* arc = dynamic_cast<TContourArcSegment*>(&other)) {
        double own[kArcArcHits], theirs[kArcArcHits];
        const int n = Arc->IntersectArcParams(*arc->Arc, own, theirs);
        for (int k = 0; k < n; ++k, ++found)
            QueueCrossing(*this, own[k], other, theirs[k], Arc->PointAtParam(own[k]), geom);
    } else if (auto* spline = dynamic_cast<TContourSplineSegment*>(&other)) {
        double arcParams[kArcCubicHits], cubicParams[kArcCubicHits];
        const int n = Arc->IntersectCubic(spline->X, spline->Y, false, 0, 1, arcParams, cubicParams);
        // The point is taken from the spline, and the arc is fitted to it later by a rounding.
        for (int k = 0; k < n; ++k, ++found)
            QueueCrossing(*this, arcParams[k], other, cubicParams[k], spline->PointAt(cubicParams[k]), geom);
    } else if (other.IsStraight()) {
        // The line's crossings by their place along it (rounding must not lose a crossing of an
        // axis-parallel line), each put on the line.
        const TVec3d a = other.Position, b = other.EndPoint(), d = Sub(b, a);
        const double len2 = d.x * d.x + d.y * d.y;
        // A line of no length has no direction to measure along; the negated test also stops NaN
        // before the division.
        if (!(len2 > 0)) return false;
        TVec3d points[kArcLineHits];
        double params[kArcLineHits];
        const int n = Arc->IntersectLine(a, d, false, points, params);
        for (int k = 0; k < n; ++k) {
            // The place along the line, 0 at its start and 1 at its end. A hit at 1 + 1e-13 is
            // accepted and clamped to 1, so it falls on the line's end, while one at 1.01 is
            // dropped.
            const double s = ((points[k].x - a.x) * d.x + (points[k].y - a.y) * d.y) / len2;
            if (!(s >= -1e-12 && s <= 1 + 1e-12)) continue;
            const double u = std::clamp(s, 0.0, 1.0);
            const TVec3d onLine{a.x + u * d.x, a.y + u * d.y, 0.0};
            QueueCrossing(*this, params[k], other, 0, onLine, geom);
            ++found;
        }
    }
    return found > 0;
}

void TContourArcSegment::InsertQueuedIntersections() {
    SplitAtQueue(*this);
    TContourSegment::InsertQueuedIntersections();
}

TContourPoint* TContourArcSegment::SplitAtParam(double t) {
    if (t <= 0) return this;
    if (t >= 1) return Next;
    // All five angles are read from the undivided arc. For t = 0.4 the cut is at parameter 0.4 and
    // the middles of the two parts at 0.2 and 0.7. An arc is stored with its middle, so each part
    // needs its own.
    const double s = Arc->ParamToAngle(0), e = Arc->ParamToAngle(1), a = Arc->ParamToAngle(t);
    const double m1 = Arc->ParamToAngle(t / 2), m2 = Arc->ParamToAngle((1 + t) / 2);
    TContourArcSegment* v = InsertCopyAfter(*this);
    if (!v) return nullptr;
    auto setAngles = [](TSuperArc* arc, double from, double middle, double to) {
        // A part of a full circle is no full turn any more, and the flag would override the new
        // end angles.
        arc->FullTurn = false;
        arc->StartAngle = from;
        arc->MiddleAngle = middle;
        arc->EndAngle = to;
        arc->UpdatePoints();
    };
    v->EditArc([&] { setAngles(v->Arc, a, m2, e); });
    // The insertion made this arc follow the new vertex before it stood at its place: the shape
    // comes back from the copy.
    EditArc([&] {
        Arc->Centre = v->Arc->Centre;
        Arc->RadiusX = v->Arc->RadiusX;
        Arc->RadiusY = v->Arc->RadiusY;
        Arc->Rotation = v->Arc->Rotation;
        setAngles(Arc, s, m1, a);
    });
    // Done after both arcs have their shape: the new vertex lands on its arc's start, so there is
    // no shift left for NotifyOwner to apply.
    v->SetPosition(v->Arc->StartPoint);
    v->Mark = Mark;
    return v;
}

TContourPoint* TContourArcSegment::SplitAt(const TContourPoint& point, bool& atEnd) {
    atEnd = false;
    // Unlike the spline, the arc does not test whether the point lies on it; the foot of the point
    // on the curve decides.
    const double t = Arc->AngleToParam(Arc->FootAngle(point.Position));
    if (t <= 0 || t >= 1) {
        atEnd = true;
        // A parameter outside the arc is assigned to one of the ends: 1.2 gives the next vertex,
        // 1.8 this one.
        return t <= 0 || t > 1.5 ? static_cast<TContourPoint*>(this) : Next;
    }
    TContourPoint* v = SplitAtParam(t);
    if (v && v != this) v->Carried = point.Carried;
    return v;
}

// The tangents in the direction of travel (a clockwise arc runs against its angle).
TVec3d TContourArcSegment::StartTangent() const {
    const TVec3d t = Arc->TangentAtAngle(Arc->StartAngle);
    return Arc->IsCounterClockwise() || Arc->FullTurn ? t : Scale(t, -1);
}

TVec3d TContourArcSegment::EndTangent() const {
    const TVec3d t = Arc->TangentAtAngle(Arc->EndAngle);
    return Arc->IsCounterClockwise() || Arc->FullTurn ? t : Scale(t, -1);
}

TVec3d TContourArcSegment::MiddlePoint() const {
    return Arc->PointAtParam(0.5);
}

TVec3d TContourArcSegment::ClosestPoint(const TVec3d& p) const {
    return Arc->NearestPoint(p);
}

bool TContourArcSegment::MatchesSameDirection(const TContourSegment& other) const {
    const auto* o = dynamic_cast<const TContourArcSegment*>(&other);
    if (!o) return false;
    auto near = [](const TVec3d& a, const TVec3d& b) {
        return std::fabs(a.x - b.x) <= 1e-16 && std::fabs(a.y - b.y) <= 1e-16;
    };
    return near(StartTangent(), o->StartTangent()) && near(EndTangent(), o->EndTangent());
}

bool TContourArcSegment::MatchesOppositeDirection(const TContourSegment& other) const {
    const auto* o = dynamic_cast<const TContourArcSegment*>(&other);
    return o && SameXY(StartTangent(), o->EndTangent()) && SameXY(EndTangent(), o->StartTangent());
}

void TContourArcSegment::AppendOffset(TContour& target, double distance) const {
    // The right side of a counter-clockwise arc lies outside it, of a clockwise one inside.
    const double grow = Arc->IsCounterClockwise() || Arc->FullTurn ? distance : -distance;
    auto* copy = target.AddPoint<TContourArcSegment>();
    copy->EditArc([&] {
        copy->Arc->Assign(Arc);
        copy->Arc->RadiusX += grow;
        copy->Arc->RadiusY += grow;
        // The angles stay as copied; the end points are recomputed from them and the new radii,
        // and the vertex and the join take their places from these points.
        copy->Arc->UpdatePoints();
    });
    copy->Position = copy->Arc->StartPoint;
    copy->Subdivisions = Subdivisions;
    copy->SourceStart = Position;
    copy->SourceEnd = EndPoint();
    AppendJoin(target, copy->Arc->EndPoint, EndPoint());
}

// ---------------------------------------------------------------------------------------------
// End and join pieces

void TContourSegmentEnd::Create(TObject* owner) {
    TContourSegment::Create(owner);
    Kind = TSegmentKind::EndJoin;
}

void TContourSegmentEnd::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TContourSegmentEnd*>(source)) Point = s->Point;
    TContourSegment::Assign(source);
}

void TContourSegmentEnd::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    // An end piece has no extent of its own, so its box is the vertex alone.
    min = max = matrix ? foundation::Vec3dTransformPoint(Position, *matrix) : Position;
}

TContourPoint* TContourSegmentEnd::SplitAt(const TContourPoint&, bool& atEnd) {
    // There is nothing to split here: whatever the point, the piece's own vertex is the answer.
    atEnd = true;
    return this;
}

void TContourSegmentJoin::Destroy() {
    foundation::FreeAndNil(Arc);
    TContourSegmentEnd::Destroy();
}

void TContourSegmentJoin::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TContourSegmentJoin*>(source); s && s != this) {
        Subdivisions = s->Subdivisions;
        if (s->Arc) {
            // A join has an arc only if it was given one, so it is made on first need; from then
            // on the join owns it and Destroy frees it.
            if (!Arc) Arc = TBaseObject::New<TSuperArc>(this);
            Arc->Assign(s->Arc);
        }
    }
    TContourSegmentEnd::Assign(source);
}

} // namespace geometry
