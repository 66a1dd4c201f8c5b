/*
 * Models an arc of a circle or of a turned ellipse in the plan and works out its points, tangents,
 * nearest points, crossings and bounds. Start, middle and end are each held twice, as a point and
 * as an angle about Centre counted from Rotation, so a change to one form has to be carried over
 * to the other through UpdatePoints or UpdateAngles. Parameters run from 0 at the start to 1 at
 * the end, and AngleToParam gives more than 1 off the arc, which is how hits on the whole curve
 * are cut down to the arc. Setters journal before the first write and notify after the last, while
 * FitToPoints, UpdatePoints and UpdateAngles do neither and leave that to their caller.
 */
#include "geometry/Arcs.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/VectorGeometry.h"
#include "geometry/CurveIntersections.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geometry {

using foundation::WrapAngle2Pi;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

TVec3d Sub(const TVec3d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double LengthXY(const TVec3d& v) {
    return std::hypot(v.x, v.y);
}

// Exact comparison, z included: the setters use it to drop calls that change nothing, so even a
// tiny move is journalled and reported.
bool SamePoint(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// v turned by the angle in the plan.
TVec3d Turn(double x, double y, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {x * c - y * s, x * s + y * c, 0.0};
}

} // namespace

void TSuperArc::Assign(foundation::TBaseObject* source) {
    // A source of another type, or null, copies no arc fields and sends no notification; only the
    // base Assign runs.
    if (auto* o = dynamic_cast<TSuperArc*>(source)) {
        // Journalled before the first field is overwritten, while the object still holds its old
        // state.
        foundation::JournalChanged(this);
        FullTurn = o->FullTurn;
        Elliptic = o->Elliptic;
        KeepCentre = o->KeepCentre;
        KeepRadius = o->KeepRadius;
        Centre = o->Centre;
        // Points and angles are both copied, so nothing has to be recomputed and the copy is as
        // consistent as its source.
        StartPoint = o->StartPoint;
        MiddlePoint = o->MiddlePoint;
        EndPoint = o->EndPoint;
        Rotation = o->Rotation;
        RadiusX = o->RadiusX;
        RadiusY = o->RadiusY;
        StartAngle = o->StartAngle;
        MiddleAngle = o->MiddleAngle;
        EndAngle = o->EndAngle;
        Extra1 = o->Extra1;
        Extra2 = o->Extra2;
        // One notification stands for the whole copy, sent under the centre code whichever fields
        // differ.
        Notify(acCentre);
    }
    TBaseObject::Assign(source);
}

// --- cluster records

void TSuperArc::Write(foundation::TClusterWriteContext& c) {
    // When the context does not want this object's own records, only the closing call below is
    // made. A new field needs a tag here, a case in ReadRecord and a line in Assign, or it is lost
    // on saving or copying.
    if (foundation::WritesOwnRecords(c, this)) {
        foundation::WriteObjectIDRecord(c, this);
        auto* w = c.Writer;
        w->WriteBoolean(tagArcFullTurn, FullTurn);
        w->WriteBoolean(tagArcElliptic, Elliptic);
        w->WriteBoolean(tagArcKeepCentre, KeepCentre);
        w->WriteBoolean(tagArcKeepRadius, KeepRadius);
        w->WriteDAffineVector(tagArcCentre, Centre);
        w->WriteDAffineVector(tagArcStartPoint, StartPoint);
        w->WriteDAffineVector(tagArcMiddlePoint, MiddlePoint);
        w->WriteDAffineVector(tagArcEndPoint, EndPoint);
        w->WriteDouble(tagArcRotation, Rotation);
        w->WriteDouble(tagArcRadiusX, RadiusX);
        w->WriteDouble(tagArcRadiusY, RadiusY);
        w->WriteDouble(tagArcStartAngle, StartAngle);
        w->WriteDouble(tagArcMiddleAngle, MiddleAngle);
        w->WriteDouble(tagArcEndAngle, EndAngle);
        w->WriteDouble(tagArcExtra1, Extra1);
        w->WriteDouble(tagArcExtra2, Extra2);
    }
    foundation::EndObjectWrite(c, this);
}

// Takes one record per call and stores the value as it stands, without recomputing, journalling or
// notifying. Points and angles come from separate records, so during a load they may disagree
// until the last one is in. An unknown tag is reported as not handled.
int TSuperArc::ReadRecord(foundation::TClusterReadContext& c) {
    using foundation::rrHandled;
    if (foundation::ReadObjectIDRecord(c, this)) return rrHandled;
    auto* r = c.Reader;
    switch (r->Tag()) {
    case tagArcFullTurn: FullTurn = r->GetBoolean(); return rrHandled;
    case tagArcElliptic: Elliptic = r->GetBoolean(); return rrHandled;
    case tagArcKeepCentre: KeepCentre = r->GetBoolean(); return rrHandled;
    case tagArcKeepRadius: KeepRadius = r->GetBoolean(); return rrHandled;
    case tagArcCentre: r->ReadDAffineVector(Centre); return rrHandled;
    case tagArcStartPoint: r->ReadDAffineVector(StartPoint); return rrHandled;
    case tagArcMiddlePoint: r->ReadDAffineVector(MiddlePoint); return rrHandled;
    case tagArcEndPoint: r->ReadDAffineVector(EndPoint); return rrHandled;
    case tagArcRotation: Rotation = r->GetDouble(); return rrHandled;
    case tagArcRadiusX: RadiusX = r->GetDouble(); return rrHandled;
    case tagArcRadiusY: RadiusY = r->GetDouble(); return rrHandled;
    case tagArcStartAngle: StartAngle = r->GetDouble(); return rrHandled;
    case tagArcMiddleAngle: MiddleAngle = r->GetDouble(); return rrHandled;
    case tagArcEndAngle: EndAngle = r->GetDouble(); return rrHandled;
    case tagArcExtra1: Extra1 = r->GetDouble(); return rrHandled;
    case tagArcExtra2: Extra2 = r->GetDouble(); return rrHandled;
    }
    return foundation::rrNotMine;
}

foundation::TChildAnswer TSuperArc::CreateChild(foundation::TClusterReadContext&, std::uint32_t,
                                                const std::string&, const std::string&, std::uint32_t) {
    // An arc owns no child objects, so none is created for a record that asks for one.
    return nullptr;
}

// --- angles and parameters

bool TSuperArc::IsCounterClockwise() const {
    // The sign of the product tells the cyclic order of the three angles. Start 0, middle 1, end 2
    // gives 1 * 2 * 1 > 0; start 3, middle 0.5, end 1 gives 0.5 * -2 * -2.5 > 0, counter-clockwise
    // through zero. The angles are compared unwrapped, so they must lie within the same turn. Two
    // equal angles give 0, which counts as not counter-clockwise.
    return (EndAngle - MiddleAngle) * (EndAngle - StartAngle) * (MiddleAngle - StartAngle) > 0;
}

// Distance from the centre at polar angle a, which is not the eccentric angle of the usual ellipse
// formula. With radii 4 and 2 and a at a quarter turn, c is 16 and the result is sqrt(16 * 4 / 16)
// = 2.
double TSuperArc::RadiusAt(double a) const {
    if (!Elliptic) return RadiusX;
    const double sx = RadiusX * std::sin(a), cy = RadiusY * std::cos(a);
    const double c = sx * sx + cy * cy;
    if (c > 0) return std::sqrt(RadiusX * RadiusX * RadiusY * RadiusY / c);
    // Reached when c is 0, as with RadiusY 0 and a = 0, where the quotient would be 0 / 0; the
    // flattened ellipse then reaches out to RadiusX.
    return RadiusX * std::fabs(std::cos(a)) + RadiusY * std::fabs(std::sin(a));
}

double TSuperArc::ParamToAngle(double t) const {
    double a;
    // A full turn counts from angle 0 and ignores StartAngle. Otherwise the sweep goes the way
    // that passes the middle: start 0, middle 3/2 pi, end pi runs clockwise over a span of pi, so
    // t = 0.5 gives -pi/2, wrapped to 3/2 pi. Equal start and end angles mean one whole turn from
    // the start.
    if (FullTurn)
        a = kTwoPi * t;
    else if (IsCounterClockwise())
        a = StartAngle + t * WrapAngle2Pi(EndAngle - StartAngle);
    else if (StartAngle != EndAngle)
        a = StartAngle - t * WrapAngle2Pi(StartAngle - EndAngle);
    else
        a = StartAngle + kTwoPi * t;
    return WrapAngle2Pi(a);
}

// Inverse of ParamToAngle, with the same choice of cases, so the two must be changed together. Off
// the arc the result exceeds 1 and does not turn negative: counter-clockwise from 0 to pi/2, the
// angle pi gives 2 and -pi/2 wraps to 3/2 pi and gives 3.
double TSuperArc::AngleToParam(double a) const {
    if (FullTurn) return WrapAngle2Pi(a) / kTwoPi;
    if (IsCounterClockwise()) {
        const double span = WrapAngle2Pi(EndAngle - StartAngle);
        // Angles a whole turn apart differ and yet can wrap to a span of 0; dividing by a full
        // turn avoids the division by zero.
        return span > 0 ? WrapAngle2Pi(a - StartAngle) / span : WrapAngle2Pi(a - StartAngle) / kTwoPi;
    }
    if (StartAngle != EndAngle) {
        const double span = WrapAngle2Pi(StartAngle - EndAngle);
        return span > 0 ? WrapAngle2Pi(StartAngle - a) / span : WrapAngle2Pi(StartAngle - a) / kTwoPi;
    }
    return WrapAngle2Pi(a - StartAngle) / kTwoPi;
}

// Angle in the plan, with Rotation still in it; callers subtract Rotation before using it as one
// of the arc's own angles.
double TSuperArc::PolarAngle(const TVec3d& p) const {
    return WrapAngle2Pi(foundation::Vec3dAngleXY(Sub(p, Centre), true));
}

TVec3d TSuperArc::PointAtAngle(double a) const {
    const double r = RadiusAt(a);
    return {Centre.x + r * std::cos(a + Rotation), Centre.y + r * std::sin(a + Rotation), Centre.z};
}

// Derivative of PointAtAngle by the angle, so it points counter-clockwise whichever way the arc
// runs, and its length is not 1. With radii 4 and 2, unrotated, at a = 0: c = 4, k = 8 and the
// tangent is (0, 4).
TVec3d TSuperArc::TangentAtAngle(double a) const {
    if (!Elliptic) {
        const double b = a + Rotation;
        return {-std::sin(b) * RadiusX, std::cos(b) * RadiusX, 0.0};
    }
    const double s = std::sin(a), co = std::cos(a);
    const double sx = RadiusX * s, cy = RadiusY * co;
    const double c = sx * sx + cy * cy;
    double lx, ly;
    if (c > 0) {
        const double k = std::pow(c, 1.5);
        lx = -RadiusX * RadiusX * RadiusX * RadiusY * s / k;
        ly = RadiusX * RadiusY * RadiusY * RadiusY * co / k;
    } else {
        lx = -(s > 0 ? 1.0 : (s < 0 ? -1.0 : 0.0)) * RadiusX;
        ly = (co > 0 ? 1.0 : (co < 0 ? -1.0 : 0.0)) * RadiusY;
    }
    return Turn(lx, ly, Rotation);
}

// Angle of the point on the whole curve where the line to p meets it squarely; the arc's ends play
// no part. On a circle that is simply the direction of p.
double TSuperArc::FootAngle(const TVec3d& p) const {
    const double d = PolarAngle(p) - Rotation;
    if (!Elliptic) return WrapAngle2Pi(d);
    // The tangent is perpendicular to p - point where f changes sign: the change nearest to d is
    // bracketed by steps outward from d, then narrowed by bisection, taking a Newton step where it
    // falls inside the bracket. The number of steps is bounded; the best angle found is returned.
    auto f = [&](double a) {
        const TVec3d t = TangentAtAngle(a), q = PointAtAngle(a);
        return t.x * (p.x - q.x) + t.y * (p.y - q.y);
    };
    // The best angle is the one with the smallest |f| seen so far, so a search that finds no
    // bracket still returns its best sample.
    double best = d, bestValue = std::fabs(f(d));
    auto note = [&](double a, double v) {
        if (std::fabs(v) < bestValue) {
            best = a;
            bestValue = std::fabs(v);
        }
    };
    // NaN or infinite input would make the comparisons below meaningless, so the plain direction
    // is returned.
    if (!std::isfinite(bestValue)) return WrapAngle2Pi(d);
    if (bestValue <= 1e-12) return WrapAngle2Pi(d);
    constexpr int kBracketSteps = 32;
    // 32 steps of pi/32 to each side reach half a turn both ways and so cover the whole ellipse.
    const double h = std::numbers::pi / kBracketSteps;
    double lo = 0, hi = 0, flo = 0, fhi = 0;
    bool found = false;
    const double fd = f(d);
    double prevUp = d, fPrevUp = fd, prevDown = d, fPrevDown = fd;
    for (int k = 1; k <= kBracketSteps && !found; ++k) {
        const double up = d + k * h, down = d - k * h;
        const double fu = f(up), fdn = f(down);
        note(up, fu);
        note(down, fdn);
        // Zero is grouped with the negative values, so a sample that lands exactly on a root still
        // shows as a change of sign on one side of it.
        if ((fPrevUp <= 0) != (fu <= 0)) {
            lo = prevUp, hi = up, flo = fPrevUp, fhi = fu;
            found = true;
        } else if ((fPrevDown <= 0) != (fdn <= 0)) {
            lo = down, hi = prevDown, flo = fdn, fhi = fPrevDown;
            found = true;
        }
        prevUp = up, fPrevUp = fu, prevDown = down, fPrevDown = fdn;
    }
    if (found) {
        double a = 0.5 * (lo + hi);
        for (int step = 0; step < 64 && bestValue > 1e-12 && hi - lo > 1e-16; ++step) {
            const double fa = f(a);
            note(a, fa);
            // The half whose ends differ in sign is kept, so the root stays between lo and hi.
            if ((fa <= 0) == (flo <= 0))
                lo = a, flo = fa;
            else
                hi = a, fhi = fa;
            // Newton from a with a central difference; bisection when it leaves the bracket.
            const double e = std::max(1e-7 * (hi - lo), 1e-12);
            const double slope = (f(a + e) - f(a - e)) / (2 * e);
            // A zero slope gives lo - 1, outside the bracket on purpose, so the next line falls
            // back to bisection. That test is written negated so that a NaN also ends in
            // bisection.
            double next = slope != 0 ? a - fa / slope : lo - 1;
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            a = next;
        }
        (void)fhi;
    }
    return WrapAngle2Pi(best);
}

double TSuperArc::NearestParam(const TVec3d& p) const {
    const double t = AngleToParam(FootAngle(p));
    if (t >= 0 && t <= 1) return t;
    // The foot lies beyond the arc, so the end nearer in the plan wins; at equal distance it is
    // the end point. This reads the stored points, which must therefore agree with the angles.
    return LengthXY(Sub(p, StartPoint)) < LengthXY(Sub(p, EndPoint)) ? 0.0 : 1.0;
}

// --- intersections

int TSuperArc::IntersectLine(const TVec3d& p, const TVec3d& dir, bool unbounded, std::span<TVec3d> points,
                             std::span<double> params) const {
    double arcParams[kArcLineCapacity];
    TVec3d hits[kArcLineCapacity];
    // Intersects with the whole circle or ellipse; the arc's limits are applied below.
    const int n =
        geometry::IntersectArcLine(p, dir, Centre, RadiusX, SecondRadius(), Rotation, arcParams, hits);
    int count = 0;
    for (int k = 0; k < n && count < static_cast<int>(std::min(points.size(), params.size())); ++k) {
        // The parameter is worked out afresh from the hit point, since arcParams does not know the
        // arc's start, end or direction.
        const double t = AngleToParam(PolarAngle(hits[k]) - Rotation);
        // The negated test also drops a NaN parameter. With unbounded set, hits off the arc are
        // kept, with parameters above 1.
        if (!unbounded && !(t >= 0 && t <= 1)) continue;
        points[count] = hits[k];
        params[count++] = t;
    }
    return count;
}

int TSuperArc::IntersectRay(const TVec3d& origin, const TVec3d& dir, std::span<TVec3d> points,
                            std::span<double> params) const {
    TVec3d hits[kArcLineHits];
    double ts[kArcLineHits];
    const int n = IntersectLine(origin, dir, false, hits, ts);
    int count = 0;
    for (int k = 0; k < n && count < static_cast<int>(std::min(points.size(), params.size())); ++k) {
        // A negative dot product means the hit lies behind the origin. From (0, 0) along (1, 0), a
        // unit circle about the origin gives -1 at (-1, 0), dropped, and 1 at (1, 0), kept; a hit
        // at the origin itself gives 0 and stays.
        if (dir.x * (hits[k].x - origin.x) + dir.y * (hits[k].y - origin.y) < 0) continue;
        points[count] = hits[k];
        params[count++] = ts[k];
    }
    return count;
}

int TSuperArc::IntersectSegment(const TVec3d& a, const TVec3d& b, std::span<TVec3d> points,
                                std::span<double> params) const {
    TVec3d hits[kArcLineHits];
    double ts[kArcLineHits];
    const int n = IntersectLine(a, Sub(b, a), false, hits, ts);
    // Works for bounds in either order: a rising range includes both ends, a falling one leaves
    // both out, and equal bounds accept exactly that value.
    auto within = [](double v, double lo, double hi) { return (v >= lo) != (v > hi); };
    int count = 0;
    for (int k = 0; k < n && count < static_cast<int>(std::min(points.size(), params.size())); ++k) {
        if (!within(hits[k].x, a.x, b.x) || !within(hits[k].y, a.y, b.y)) continue;
        points[count] = hits[k];
        params[count++] = ts[k];
    }
    return count;
}

int TSuperArc::IntersectCubic(const TCubicCoefficients& x, const TCubicCoefficients& y, bool unbounded,
                              double lo, double hi, std::span<double> arcParams,
                              std::span<double> cubicParams) const {
    double cubic[kArcCubicCapacity], fractions[kArcCubicCapacity];
    const int n =
        IntersectArcCubic(x, y, Centre, RadiusX, SecondRadius(), Rotation, cubic, fractions, lo, hi, 1e-16);
    int count = 0;
    for (int k = 0; k < n && count < static_cast<int>(std::min(arcParams.size(), cubicParams.size())); ++k) {
        // The arc position comes back as a fraction of a full turn; 0.25 becomes the angle pi/2
        // and then this arc's parameter.
        const double t = AngleToParam(kTwoPi * fractions[k]);
        if (!unbounded && !(t >= 0 && t <= 1)) continue;
        arcParams[count] = t;
        cubicParams[count++] = cubic[k];
    }
    return count;
}

int TSuperArc::IntersectArcPoints(const TVec3d& otherCentre, double otherRadiusX, double otherRadiusY,
                                  double otherRotation, std::span<double> ownParams,
                                  std::span<double> otherFractions) const {
    TVec3d points[kArcArcHits];
    int found = 0;
    // IntersectArcArc is given diameters, hence the doubled radii. The list it returns is owned
    // here and may be null, which counts as no hits.
    foundation::TOwned<foundation::TDAffineVectorList> hits =
        IntersectArcArc(Centre, otherCentre, Rotation, otherRotation, 2 * RadiusX, 2 * SecondRadius(),
                        2 * otherRadiusX, 2 * otherRadiusY);
    for (int k = 0; hits && k < hits->Count && found < kArcArcHits; ++k)
        points[found++] = hits->GetItem(k);
    int count = 0;
    const int room = static_cast<int>(std::min(ownParams.size(), otherFractions.size()));
    for (int k = 0; k < found && count < room; ++k) {
        const TVec3d q = points[k];
        // Neither result is limited to an arc: the own parameter may exceed 1, and the other is a
        // fraction of a full turn counted from the other curve's rotation. With that rotation at
        // pi/2, a hit straight above the other centre gives 0.
        ownParams[count] = AngleToParam(PolarAngle(q) - Rotation);
        otherFractions[count++] =
            WrapAngle2Pi(foundation::Vec3dAngleXY(Sub(q, otherCentre), true) - otherRotation) / kTwoPi;
    }
    return count;
}

int TSuperArc::IntersectArcRaw(const TSuperArc& other, std::span<double> ownParams,
                               std::span<double> otherFractions) const {
    return IntersectArcPoints(other.Centre, other.RadiusX, other.SecondRadius(), other.Rotation, ownParams,
                              otherFractions);
}

int TSuperArc::IntersectArcParams(const TSuperArc& other, std::span<double> ownParams,
                                  std::span<double> otherParams) const {
    double own[kArcArcHits], fractions[kArcArcHits];
    const int n = IntersectArcRaw(other, own, fractions);
    int count = 0;
    const int room = static_cast<int>(std::min(ownParams.size(), otherParams.size()));
    for (int k = 0; k < n && count < room; ++k) {
        // Only the other arc knows its start and direction, so it converts the fraction itself; a
        // hit counts when it lies on both arcs.
        const double s = other.AngleToParam(kTwoPi * fractions[k]);
        if (!(own[k] >= 0 && own[k] <= 1 && s >= 0 && s <= 1)) continue;
        ownParams[count] = own[k];
        otherParams[count++] = s;
    }
    return count;
}

// --- setters

void TSuperArc::SetDefiningPoint(const TVec3d& p, TVec3d& point, double& angle, int code) {
    if (SamePoint(p, point)) return;
    foundation::JournalChanged(this);
    // With a fixed centre, p gives only a direction and, unless KeepRadius is set, a scale. Moving
    // a point from distance 2 to distance 3 gives k = 1.5, so radii 4 and 2 become 6 and 3.
    if (KeepCentre) {
        angle = PolarAngle(p) - Rotation;
        if (!KeepRadius) {
            // Measured from the old point, so it must come before UpdatePoints overwrites it. A
            // point at the centre has no distance to scale from, and the radii stay.
            const double d0 = LengthXY(Sub(point, Centre));
            if (d0 > 0) {
                const double k = LengthXY(Sub(p, Centre)) / d0;
                RadiusX *= k;
                RadiusY *= k;
            }
        }
        UpdatePoints();
    } else {
        point = p;
        // False means either that no circle fits, and the old angles stay, or that the arc is
        // elliptic and FitToPoints has already updated them. The notification goes out in both
        // cases.
        if (FitToPoints()) UpdateAngles();
    }
    Notify(code);
}

void TSuperArc::SetStartPoint(const TVec3d& p) {
    SetDefiningPoint(p, StartPoint, StartAngle, acStart);
}

void TSuperArc::SetMiddlePoint(const TVec3d& p) {
    SetDefiningPoint(p, MiddlePoint, MiddleAngle, acMiddle);
}

void TSuperArc::SetEndPoint(const TVec3d& p) {
    SetDefiningPoint(p, EndPoint, EndAngle, acEnd);
}

// Moves only the start; the middle stays, so the direction can flip. With angles 0, 1, 2, moving
// the start to 1.5 makes the product in IsCounterClockwise negative, and the arc then runs
// clockwise.
void TSuperArc::SetStartAngle(double a) {
    if (a == StartAngle) return;
    foundation::JournalChanged(this);
    StartAngle = a;
    StartPoint = PointAtAngle(a);
    Notify(acStart);
}

void TSuperArc::SetEndAngle(double a) {
    if (a == EndAngle) return;
    foundation::JournalChanged(this);
    EndAngle = a;
    EndPoint = PointAtAngle(a);
    Notify(acEnd);
}

// The angles are kept and the three points are recomputed, so the arc moves without turning or
// changing size.
void TSuperArc::SetCentre(const TVec3d& c) {
    if (SamePoint(c, Centre)) return;
    foundation::JournalChanged(this);
    Centre = c;
    UpdatePoints();
    Notify(acCentre);
}

void TSuperArc::SetRadiusX(double r) {
    if (r == RadiusX) return;
    foundation::JournalChanged(this);
    RadiusX = r;
    UpdatePoints();
    Notify(acRadius);
}

// Without Elliptic the value is stored and reported, but RadiusAt ignores it and the circle keeps
// its size.
void TSuperArc::SetRadiusY(double r) {
    if (r == RadiusY) return;
    foundation::JournalChanged(this);
    RadiusY = r;
    UpdatePoints();
    Notify(acRadius);
}

bool TSuperArc::FitToPoints() {
    // An ellipse is not refitted: each point is replaced by its foot on the present curve. Angles
    // come first, because UpdatePoints would otherwise overwrite the new points from the old
    // angles.
    if (Elliptic) {
        UpdateAngles();
        UpdatePoints();
        return false;
    }
    TVec3d c;
    const bool startIsEnd = StartPoint.x == EndPoint.x && StartPoint.y == EndPoint.y;
    const bool startIsMiddle = StartPoint.x == MiddlePoint.x && StartPoint.y == MiddlePoint.y;
    // Start equal to end with a separate middle is a closed circle, handled below. Three equal
    // points come in here and fail the collinearity test.
    if (!startIsEnd || startIsMiddle) {
        const TVec3d e = Sub(EndPoint, StartPoint), h = Sub(EndPoint, MiddlePoint);
        if (std::fabs(e.x * h.y - h.x * e.y) < 1e-12) {
            // Points on one line have no circle; the radius of -1 marks this, and Centre keeps its
            // old value.
            RadiusX = -1;
            return false;
        }
        // The circumcentre of the three points in XY.
        const TVec3d b = Sub(MiddlePoint, StartPoint);
        // For start (0, 0), middle (1, 1), end (2, 0): d = -4, bb = 2, ee = 4, so the centre is
        // (1, 0) and the radius 1. The test above keeps d away from zero.
        const double d = 2 * (b.x * e.y - b.y * e.x);
        const double bb = b.x * b.x + b.y * b.y, ee = e.x * e.x + e.y * e.y;
        c = {StartPoint.x + (e.y * bb - b.y * ee) / d, StartPoint.y + (b.x * ee - e.x * bb) / d, Centre.z};
    } else {
        // Two distinct points do not fix a circle, so start and middle are taken as the ends of a
        // diameter.
        c = {(StartPoint.x + MiddlePoint.x) / 2, (StartPoint.y + MiddlePoint.y) / 2, Centre.z};
    }
    Centre = c;
    RadiusX = LengthXY(Sub(StartPoint, Centre));
    return true;
}

void TSuperArc::UpdatePoints() {
    StartPoint = PointAtAngle(StartAngle);
    MiddlePoint = PointAtAngle(MiddleAngle);
    EndPoint = PointAtAngle(EndAngle);
}

void TSuperArc::UpdateAngles() {
    StartAngle = FootAngle(StartPoint);
    MiddleAngle = FootAngle(MiddlePoint);
    EndAngle = FootAngle(EndPoint);
}

// Starts from the box of the two end points and widens it by those of the curve's four extreme
// points that lie on the arc. A unit quarter from 0 to pi/2 has its left extreme at parameter 2,
// so min.x stays 0. The z range is 0, whatever Centre.z is.
void TSuperArc::GetBounds(TVec3d& min, TVec3d& max) const {
    const TVec3d p0 = PointAtParam(0), p1 = PointAtParam(1);
    min = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), 0.0};
    max = {std::max(p0.x, p1.x), std::max(p0.y, p1.y), 0.0};
    const double a = RadiusX, b = SecondRadius(), phi = Rotation;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // Squares of half the width and half the height of the turned ellipse. Radii 2 and 1 at 45
    // degrees give gx = 2.5 and s = -1.5, so the rightmost point lies about 1.58 right of the
    // centre and 0.95 above it.
    const double gx = a * a * cp * cp + b * b * sp * sp, gy = a * a * sp * sp + b * b * cp * cp;
    const double s = (b * b - a * a) * sp * cp;
    auto onArc = [&](const TVec3d& q) {
        if (FullTurn) return true;
        const double t = AngleToParam(PolarAngle(q) - Rotation);
        return t >= 0 && t <= 1;
    };
    // A curve without width has no separate left and right extremes, and dividing by rx would
    // fail.
    if (gx > 0) {
        const double rx = std::sqrt(gx);
        const TVec3d left{Centre.x - rx, Centre.y + s / rx, 0}, right{Centre.x + rx, Centre.y - s / rx, 0};
        if (onArc(left)) min.x = std::min(min.x, left.x);
        if (onArc(right)) max.x = std::max(max.x, right.x);
    }
    if (gy > 0) {
        const double ry = std::sqrt(gy);
        const TVec3d low{Centre.x + s / ry, Centre.y - ry, 0}, high{Centre.x - s / ry, Centre.y + ry, 0};
        if (onArc(low)) min.y = std::min(min.y, low.y);
        if (onArc(high)) max.y = std::max(max.y, high.y);
    }
}

void TSuperArc::Notify(int code) {
    // The listener gets its own data pointer, this arc and a code for what was changed; with none
    // set, changes pass silently.
    if (OnChange) OnChange.Routine(OnChange.Data, this, code);
}

} // namespace geometry
