/*
 * Turns a camera's frustum, zoom and place into the projection and view matrices of a render pass,
 * and moves the camera by panning, fitting and timed flights. The base GetFrustum applies the
 * zoom, and the three camera kinds built on it then fit the result to the window's proportions. A
 * flight heads for the state held by FlightCam, which must exist first: StartFlight works out the
 * path, FlightTick walks it and StopFlight ends it with one undo step. Setters call JournalChanged
 * before they touch a field, so that the journal is told while the old value still stands.
 */
#include "scene/Cameras.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"

#include <algorithm>
#include <cmath>

namespace scene {

using namespace foundation;

namespace {

constexpr double Pi = 3.14159265358979323846;

// Vectors are rows multiplied from the left here, so rows 0 to 2 of a matrix are its axes and row
// 3 is its position.
TVec3d Row3(const TMat4d& m, int row) {
    return {m[row].x, m[row].y, m[row].z};
}

void SetRow3(TMat4d& m, int row, const TVec3d& v) {
    m[row].x = v.x;
    m[row].y = v.y;
    m[row].z = v.z;
}

// Row 3 is left out, so a translation in the matrix does not affect a direction.
TVec3d DirectionThrough(const TVec3d& v, const TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

// One inverted axis is enough to make a box empty; a flat box with equal limits is not empty.
bool BoxIsEmpty(const TBox3d& b) {
    return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z;
}

// The rotation part of a matrix as an axis and an angle (wrapped into -pi..pi).
void RotationAxisAngle(const TMat4d& m, TVec3d& axis, double& angle) {
    TVec4d q = Mat4dToQuat(m);
    QuatNormalize(q);
    // A w of 1 or -1 means no rotation, which has no axis of its own, and rounding can carry w
    // slightly past 1. Any unit axis will do with angle 0.
    if (std::fabs(q.w) >= 1.0) {
        axis = {0, 0, 1};
        angle = 0;
        return;
    }
    QuatToAxisAngle(q, angle, axis);
    // Wrapping picks the shorter way round: 270 degrees becomes -90.
    angle = WrapAnglePi(angle);
    if (!std::isfinite(angle) || Vec3dLength(axis) == 0 || !std::isfinite(axis.x)) {
        axis = {0, 0, 1};
        angle = 0;
    }
}

// Covers a fixed share of the remaining way, so steps shrink and the target is only neared. With a
// FlightStep of 0.1, going from 0 to 10 gives 1, 1.9, 2.71; the snap in StopFlight closes the
// rest.
double Approach(double v, double target) {
    return v + (target - v) * FlightStep;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCamera

void TCamera::Create(TObject* owner) {
    TBaseSceneObject::Create(owner);
    EyeOffset = true;
    Zoom = 1.0;
    SnapshotZoomFactor = 1.0;
}

void TCamera::Destroy() {
    JournalDeleted(this);
    // A flight that is cut short stays where the last tick left it and closes no step.
    if (FlightTimer) {
        // The timer's callback holds a bare pointer to this camera, so it must be stopped before
        // the object goes.
        if (flightSource_) flightSource_->Stop(FlightTimer);
        FlightTimer = 0;
        render::SomethingMoving = false;
    }
    // The field is cleared before the release, so nothing that runs during it can reach the dying
    // camera through FlightCam.
    TBaseObject* flight = FlightCam;
    FlightCam = nullptr;
    FreeAndNil(flight);
    TBaseSceneObject::Destroy();
}

// A source that is not a camera goes to the base class alone. The flight and SnapshotZoomFactor
// are not copied here.
void TCamera::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TCamera*>(source)) {
        JournalChanged(this);
        Zoom = s->Zoom;
        std::copy(std::begin(s->Frustum), std::end(s->Frustum), std::begin(Frustum));
        AspectMode = s->AspectMode;
        EyeOffset = s->EyeOffset;
    }
    TBaseSceneObject::Assign(source);
}

void TCamera::SetZoom(double x) {
    if (x == Zoom) return;
    JournalChanged(this);
    // ZoomChanging gets the new and the old value while Zoom still holds the old one.
    ZoomChanging(x, Zoom);
    Zoom = x;
}

void TCamera::SetFrustum(double left, double right, double bottom, double top, double zNear, double zFar) {
    JournalChanged(this);
    const double v[6] = {left, right, bottom, top, zNear, zFar};
    std::copy(std::begin(v), std::end(v), std::begin(Frustum));
}

void TCamera::SetFrustumValue(int index, double value) {
    // An index outside the six limits is ignored without a journal entry.
    if (index < 0 || index > 5) return;
    JournalChanged(this);
    Frustum[index] = value;
}

void TCamera::SetAspectMode(bool value) {
    JournalChanged(this);
    AspectMode = value;
}

double TCamera::FocalLength() {
    // The near distance over the half width, times 35: a 90 degree view has both equal and gives
    // 35. A zero right limit gives 0 instead of a division by zero.
    return Frustum[fiRight] != 0 ? std::fabs(GetNearDistance() / Frustum[fiRight]) * 35.0 : 0.0;
}

// The eye stands behind the camera's position by the near distance, along the camera's own z,
// which puts the near plane through the position itself.
TVec3d TCamera::EyeShift() {
    return {0, 0, EyeOffset ? GetNearDistance() : 0.0};
}

TMat4d TCamera::GetEyeMatrix() {
    const TVec3d d = EyeShift();
    if (d.z == 0) return AbsoluteMatrix();
    // The shift is the left factor, so it acts along the camera's own axes before the camera is
    // placed in the world.
    return Mat4dMultiply(Mat4dMakeTranslation(d), AbsoluteMatrix());
}

TMat4d TCamera::GetInverseEyeMatrix() {
    const TVec3d d = EyeShift();
    if (d.z == 0) return InverseAbsoluteMatrix();
    // The inverse takes the factors of GetEyeMatrix in reverse order, each inverted.
    return Mat4dMultiply(InverseAbsoluteMatrix(), Mat4dMakeTranslation(Vec3dNegate(d)));
}

// The eye matrix relative to the parent, which the fitting methods need because Position is set in
// the parent's coordinates.
TMat4d TCamera::GetLocalEyeMatrix() {
    const TVec3d d = EyeShift();
    if (d.z == 0) return LocalMatrix();
    return Mat4dMultiply(Mat4dMakeTranslation(d), LocalMatrix());
}

// With aspectMode off the shorter window side keeps its extent and the longer one grows; with it
// on the longer side keeps its extent and the shorter one shrinks. For sides of -1..1 in an 800 x
// 400 window m is 2: off gives -2..2 across, on gives -0.5..0.5 upwards. An empty window leaves
// the limits alone.
void TCamera::AdaptAspect(double out[6], std::int32_t width, std::int32_t height, bool aspectMode) {
    if (width <= 0 || height <= 0) return;
    const double m = static_cast<double>(width) / static_cast<double>(height);
    if ((m > 1) == aspectMode) {
        out[fiBottom] /= m;
        out[fiTop] /= m;
    } else {
        out[fiLeft] *= m;
        out[fiRight] *= m;
    }
}

void TCamera::GetFrustum(std::int32_t, std::int32_t, double out[6]) {
    // The view's own zoom: a multi-snapshot's zoom factor leaves the picture's extent alone.
    const double z = Zoom != 0 ? Zoom : 1.0;
    // Only the four sides are divided: zoom 2 turns -1..1 into -0.5..0.5, while near and far stay
    // as they are.
    for (int i = 0; i < 4; ++i)
        out[i] = Frustum[i] / z;
    out[fiNear] = IsPerspective() ? GetNearDistance() : Frustum[fiNear];
    out[fiFar] = Frustum[fiFar];
}

void TCamera::ApplyProjection(render::TRenderPass& pass) {
    render::TRenderContext* context = pass.Context;
    if (!context) return;
    double f[6];
    GetFrustum(static_cast<std::int32_t>(context->Width), static_cast<std::int32_t>(context->Height), f);
    if (IsPerspective())
        context->SetPerspectiveOffCenter(f[0], f[1], f[2], f[3], f[4], f[5]);
    else
        context->SetOrthoOffCenter(f[0], f[1], f[2], f[3], f[4], f[5]);
    context->SetMatrixOfType(render::mtModelView, GetInverseEyeMatrix());
    context->SetCameraMatrix(GetEyeMatrix());
    // The first common camera applied stays the camera of the pass; for another kind the cast
    // gives null and the field stays empty.
    if (!pass.Camera) pass.Camera = dynamic_cast<TCommonCamera*>(this);
}

void TCamera::Pan(const TVec3d& v) {
    const TVec3d z = ZAxis->GetValue();
    // Takes the part along the view out of v and turns the rest round, so the camera moves against
    // v and the picture goes with it. With z (0, 0, 1), v (2, 3, 5) gives (-2, -3, 0).
    const TVec3d d = Vec3dSub(Vec3dScale(z, Vec3dDot(z, v)), v);
    if (d.x == 0 && d.y == 0 && d.z == 0) return;
    Position->OffsetByPoint(d);
}

// --- flights

void TCamera::StartFlight(const TVec3d* pivot) {
    if (!FlightCam) return;
    auto* target = static_cast<TCamera*>(FlightCam);
    render::SomethingMoving = true;
    const TMat4d a = AbsoluteMatrix();
    const TMat4d b = target->AbsoluteMatrix();
    // One axis turned by about 2.6 degrees or more (a dot product of at most 0.999) makes the
    // flight an orbit; otherwise it goes straight.
    OrbitFlight = false;
    for (int row = 0; row < 3; ++row)
        if (Vec3dDot(Row3(a, row), Row3(b, row)) <= 0.999) OrbitFlight = true;
    Progress = 0;
    if (OrbitFlight) {
        OrbitAngle = 0;
        TurnAngle = 0;
        // The pivot is the caller's point, else the centre of the room layout, else the middle
        // between the two camera positions.
        const TVec3d from = Row3(a, 3), to = Row3(b, 3);
        TBox3d layout;
        if (pivot)
            FlightPivot = *pivot;
        else if (RoomLayoutBounds(layout) && !BoxIsEmpty(layout))
            FlightPivot = Vec3dScale(Vec3dAdd(layout.min, layout.max), 0.5);
        else
            FlightPivot = Vec3dScale(Vec3dAdd(from, to), 0.5);
        // An orbit is split in two by a helper frame o, which stands at the start position with
        // its z axis pointing away from the pivot, as if the camera looked straight at it.
        TMat4d o = IdentityMat4d;
        TVec3d z = Vec3dNormalize(Vec3dSub(from, FlightPivot));
        // A camera standing on the pivot has no direction to it and keeps its own z axis; likewise
        // x falls back when the camera's y runs along z.
        if (Vec3dLength(z) == 0) z = Row3(a, 2);
        TVec3d x = Vec3dNormalize(Vec3dCross(Row3(a, 1), z));
        if (Vec3dLength(x) == 0) x = Row3(a, 0);
        const TVec3d y = Vec3dNormalize(Vec3dCross(z, x));
        SetRow3(o, 0, x);
        SetRow3(o, 1, y);
        SetRow3(o, 2, z);
        SetRow3(o, 3, from);
        // The turn on the spot leads from the camera's local frame to o, and the orbit about the
        // pivot leads from o to the target's axes.
        RotationAxisAngle(Mat4dMultiply(LocalInverseMatrix(), o), TurnAxis, TurnTarget);
        TMat4d inverseO = o;
        Mat4dInvertInPlace(inverseO);
        RotationAxisAngle(Mat4dMultiply(inverseO, b), OrbitAxis, OrbitTarget);
        ToPivot = Mat4dMakeTranslation(Vec3dNegate(FlightPivot));
        FromPivot = Mat4dMakeTranslation(FlightPivot);
        TargetDistance = Vec3dDistance(FlightPivot, to);
    }
    // A flight started during another keeps the running timer and only gets the new path.
    if (!FlightTimer) {
        flightSource_ = TickSource();
        FlightTimer = flightSource_->Start(FlightTimerPeriodMs, [this] { FlightTick(); });
    }
}

void TCamera::FlightTick() {
    if (!FlightTimer || !FlightCam) return;
    auto* target = static_cast<TCamera*>(FlightCam);
    JournalChanged(this);
    // Progress only counts ticks and does not scale the movement. A FlightStep of 0.1 would add
    // 0.01 a tick and end the flight after about 99 ticks, with some 0.00003 of the way left for
    // the snap.
    Progress += FlightStep * FlightStep;
    TMat4d m = AbsoluteMatrix();
    Zoom = Approach(Zoom, target->Zoom);
    for (int i = 0; i < 6; ++i)
        Frustum[i] = Approach(Frustum[i], target->Frustum[i]);
    if (OrbitFlight) {
        TVec3d v = Vec3dSub(FlightPivot, Row3(m, 3));
        double r = Vec3dLength(v);
        // Keeps the division below from failing on the pivot; v is zero there, so no shift
        // results.
        if (r == 0) r = 1;
        const TMat4d r1 = Mat4dMakeAxisRotation(OrbitAxis, -(OrbitTarget - OrbitAngle) * FlightStep);
        // Moving the pivot to the origin and back makes r1 swing the camera about the pivot,
        // changing position and axes together.
        m = Mat4dMultiply(Mat4dMultiply(Mat4dMultiply(m, ToPivot), r1), FromPivot);
        // Closes a share of the gap between the present distance and TargetDistance: at 10 against
        // 6, a step of 0.1 shifts the camera by 0.4 along v. A camera that is too near gets a
        // negative step and backs off.
        SetRow3(m, 3, Vec3dAddScaled(Row3(m, 3), v, (r - TargetDistance) * FlightStep / r));
        // The turn axis is carried along by the orbit step, so it keeps its direction relative to
        // the camera.
        TurnAxis = DirectionThrough(TurnAxis, r1);
        const TMat4d r2 = Mat4dMakeAxisRotation(TurnAxis, -(TurnTarget - TurnAngle) * FlightStep);
        // Turning about the camera's own position changes where it looks but not where it stands.
        const TVec3d p = Row3(m, 3);
        m = Mat4dMultiply(Mat4dMultiply(Mat4dMultiply(m, Mat4dMakeTranslation(Vec3dNegate(p))), r2),
                          Mat4dMakeTranslation(p));
        // The angles advance by the same share as the rotations just applied, so the next tick
        // works on what is left.
        OrbitAngle = Approach(OrbitAngle, OrbitTarget);
        TurnAngle = Approach(TurnAngle, TurnTarget);
    } else {
        // A straight flight moves only the position; the small difference in the axes is left to
        // the snap.
        const TVec3d p = Row3(m, 3), to = Row3(target->AbsoluteMatrix(), 3);
        SetRow3(m, 3, {Approach(p.x, to.x), Approach(p.y, to.y), Approach(p.z, to.z)});
    }
    // The step was worked out in world coordinates and has to be brought back into the parent's
    // frame.
    SetLocalMatrix(Parent ? Mat4dMultiply(m, Parent->InverseChildFrameMatrix()) : m);
    if (Progress >= 0.99) StopFlight(true);
    InvalidateView();
}

void TCamera::StopFlight(bool snap) {
    // Without a running flight nothing happens, so no empty undo step is closed.
    if (!FlightTimer) return;
    if (flightSource_) flightSource_->Stop(FlightTimer);
    FlightTimer = 0;
    flightSource_ = nullptr;
    render::SomethingMoving = false;
    if (snap && FlightCam) {
        auto* target = static_cast<TCamera*>(FlightCam);
        const TMat4d& b = target->AbsoluteMatrix();
        SetLocalMatrix(Parent ? Mat4dMultiply(b, Parent->InverseChildFrameMatrix()) : b);
        JournalChanged(this);
        Zoom = target->Zoom;
        std::copy(std::begin(target->Frustum), std::end(target->Frustum), std::begin(Frustum));
    }
    // The ticks commit nothing themselves, so the whole flight is undone as one step, with or
    // without the snap.
    CommitUndoStep(foundation::cmSetView);
}

// --- records

void TCamera::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        w.WriteDouble(tagCameraZoom, Zoom);
        // The six limits go out as one block, in the order in which ReadCluster takes them back.
        w.WriteBuffer(tagCameraFrustum, Frustum, sizeof Frustum);
        w.WriteByte(tagCameraAspectMode, AspectMode ? 1 : 0);
        w.WriteByte(tagCameraEyeOffset, EyeOffset ? 1 : 0);
    }
    TBaseSceneObject::WriteClusters(context);
}

int TCamera::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagCameraZoom: {
        double z = Zoom;
        r.ReadDouble(z);
        // A damaged zoom would divide the frustum by zero or by a value that is not a number.
        if (std::isfinite(z) && z != 0) Zoom = z;
        return rrHandled;
    }
    case tagCameraFrustum: {
        // Starts from the present limits, so a value the read does not fill stays unchanged.
        double f[6];
        std::copy(std::begin(Frustum), std::end(Frustum), std::begin(f));
        r.ReadBuffer(f, sizeof f);
        // Each limit is checked by itself: one damaged number does not discard the other five.
        for (int i = 0; i < 6; ++i)
            if (std::isfinite(f[i])) Frustum[i] = f[i];
        return rrHandled;
    }
    case tagCameraAspectMode: AspectMode = r.GetByte() != 0; return rrHandled;
    case tagCameraEyeOffset: EyeOffset = r.GetByte() != 0; return rrHandled;
    }
    return TBaseSceneObject::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPerspectiveCamera

void TPerspectiveCamera::Create(TObject* owner) {
    TCamera::Create(owner);
    AspectMode = false;
    // The near plane comes first, since SetViewAngle scales the sides by the near distance.
    Frustum[fiNear] = 0.1;
    SetViewAngle(90);
}

void TPerspectiveCamera::SetViewAngle(double degrees) {
    // Degrees times Pi / 360 is half the angle in radians; 90 degrees gives a tangent of 1 and
    // sides as long as the near distance.
    const double h = std::tan(degrees * Pi / 360.0) * GetNearDistance();
    JournalChanged(this);
    Frustum[fiLeft] = -h;
    Frustum[fiRight] = h;
    Frustum[fiBottom] = -h;
    Frustum[fiTop] = h;
}

void TPerspectiveCamera::GetFrustum(std::int32_t width, std::int32_t height, double out[6]) {
    TCamera::GetFrustum(width, height, out);
    AdaptAspect(out, width, height, AspectMode);
}

// ---------------------------------------------------------------------------------------------
// TParallelCamera

void TParallelCamera::Create(TObject* owner) {
    TCamera::Create(owner);
    AspectMode = false;
    AspectAdaptation = true;
}

void TParallelCamera::GetFrustum(std::int32_t width, std::int32_t height, double out[6]) {
    TCamera::GetFrustum(width, height, out);
    if (AspectAdaptation) AdaptAspect(out, width, height, AspectMode);
}

// The box is given in the camera's eye coordinates, as the position computed from it goes through
// GetLocalEyeMatrix.
void TParallelCamera::FitBox(const TBox3d& box) {
    if (BoxIsEmpty(box)) return;
    JournalChanged(this);
    const TVec3d e = Vec3dSub(box.max, box.min);
    const double extent = std::max(e.x, e.y);
    // The sides are set to -1..1, so the view spans 2 / Zoom: an extent of 4 gives zoom 0.5 and
    // sides of -2..2.
    if (extent > 0) Zoom = 2.0 / extent;
    // The small addition keeps near and far apart when the box is flat.
    SetFrustum(-1, 1, -1, 1, 0, e.z + 0.00001);
    const TVec3d p{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, GetNearDistance() + box.max.z};
    Position->SetPoint(Vec3dTransformPoint(p, GetLocalEyeMatrix()));
}

// ---------------------------------------------------------------------------------------------
// TCommonCamera

void TCommonCamera::Create(TObject* owner) {
    TCamera::Create(owner);
    AspectMode = false;
    AspectAdaptation = true;
    Perspective = false;
    const double h = std::tan(45.0 * Pi / 180.0) * 0.1;
    const double v[6] = {-h, h, -h, h, 0.1, 0.0};
    std::copy(std::begin(v), std::end(v), std::begin(Frustum));
}

void TCommonCamera::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TCommonCamera*>(source)) {
        JournalChanged(this);
        AspectAdaptation = s->AspectAdaptation;
        Perspective = s->Perspective;
    }
    TCamera::Assign(source);
}

void TCommonCamera::SetPerspective(bool value) {
    if (value == Perspective) return;
    JournalChanged(this);
    Perspective = value;
}

void TCommonCamera::GetFrustum(std::int32_t width, std::int32_t height, double out[6]) {
    TCamera::GetFrustum(width, height, out);
    if (AspectAdaptation) AdaptAspect(out, width, height, AspectMode);
}

void TCommonCamera::SetViewAngle(double degrees) {
    if (!Perspective) return;
    const double h = std::tan(degrees * Pi / 360.0) * GetNearDistance();
    SetFrustum(-h, h, -h, h, Frustum[fiNear], Frustum[fiFar]);
}

double TCommonCamera::GetViewAngle() {
    // A parallel view has no opening angle and reports 180; otherwise this reverses SetViewAngle.
    if (!Perspective) return 180.0;
    return std::fabs(std::atan2(Frustum[fiRight], GetNearDistance())) * 360.0 / Pi;
}

void TCommonCamera::SetFocalLength(double f) {
    if (!Perspective) return;
    // A length of 10 is raised to 50, which gives sides of 0.07 at a near distance of 0.1.
    f = std::clamp(f, 50.0, 400.0);
    const double h = GetNearDistance() * 35.0 / f;
    SetFrustum(-h, h, -h, h, Frustum[fiNear], Frustum[fiFar]);
}

double TCommonCamera::GetFocalLength() {
    return Perspective ? FocalLength() : 0.0;
}

void TCommonCamera::ZoomByFocalLength(double f) {
    if (!Perspective) return;
    JournalChanged(this);
    // The old half width is kept because SetFocalLength overwrites it. Going from 50 to 100 halves
    // the width, so the ratio is 2 and the camera backs off by 1: what was one unit before the eye
    // is now two away and keeps its size.
    const double r0 = Frustum[fiRight];
    SetFocalLength(f);
    if (Frustum[fiRight] != 0) Position->OffsetByPointScaled(ZAxis->GetValue(), r0 / Frustum[fiRight] - 1.0);
    ResetCaches();
}

// Frames the first object; the second one only supplies the depth range. Without usable bounds for
// the first, the camera stays untouched.
void TCommonCamera::FitToObjects(TBaseSceneObject* a, TBaseSceneObject* b, const render::TRect* viewport,
                                 TVec3d* centre) {
    if (!a) return;
    const TMat4d inverseEye = GetInverseEyeMatrix();
    TBox3d box;
    TMat4d toEye = Mat4dMultiply(a->AbsoluteMatrix(), inverseEye);
    if (!a->GetTotalBounds(box, &toEye) || BoxIsEmpty(box)) return;
    if (b && b != a) {
        TBox3d depth;
        toEye = Mat4dMultiply(b->AbsoluteMatrix(), inverseEye);
        if (b->GetTotalBounds(depth, &toEye) && !BoxIsEmpty(depth)) {
            box.min.z = depth.min.z;
            box.max.z = depth.max.z;
        }
    }
    JournalChanged(this);
    const TVec3d middle = Vec3dScale(Vec3dAdd(box.min, box.max), 0.5);
    // The centre is handed back in world coordinates, through the eye matrix from before the move.
    if (centre) *centre = Vec3dTransformPoint(middle, GetEyeMatrix());
    // Taken before the limits change, because the box was measured from the present eye and a new
    // near limit could shift it.
    const TMat4d localEye = GetLocalEyeMatrix();
    const TVec3d e = Vec3dSub(box.max, box.min);
    Zoom = 1.0;
    TVec3d p;
    if (Perspective) {
        const double nearDistance = GetNearDistance();
        Frustum[fiFar] = 2 * e.z + nearDistance + 0.00001;
        const double s = std::max(e.x, e.y);
        const double w = std::max(Frustum[fiTop] - Frustum[fiBottom], Frustum[fiRight] - Frustum[fiLeft]);
        // The distance at which the larger side fills the frustum: size 4, near 0.1 and width 0.2
        // give 2.
        const double distance = w != 0 ? nearDistance * s / w : 0.0;
        p = {middle.x, middle.y, box.max.z + distance};
    } else {
        const double width = viewport ? viewport->Right - viewport->Left : 0;
        const double height = viewport ? viewport->Bottom - viewport->Top : 0;
        const bool useViewport = viewport && width > 0 && height > 0;
        // The larger side sets the zoom, then the other is checked against the window. A 4 x 3 box
        // in a 200 x 100 window starts at 0.5; across is 3, above 2, so the height decides and the
        // zoom becomes 2/3.
        if (e.x >= e.y) {
            if (e.x > 0) Zoom = 2.0 / e.x;
            const double across = useViewport ? Zoom * e.y * width / height : Zoom * e.y;
            if (across > 2 && e.y > 0) Zoom = 2.0 / e.y;
        } else {
            if (e.y > 0) Zoom = 2.0 / e.y;
            const double across = useViewport ? Zoom * e.x * height / width : Zoom * e.x;
            if (across > 2 && e.x > 0) Zoom = 2.0 / e.x;
        }
        const double v[6] = {-1, 1, -1, 1, 0, 2 * e.z + 0.00001};
        std::copy(std::begin(v), std::end(v), std::begin(Frustum));
        p = {middle.x, middle.y, GetNearDistance() + box.max.z};
    }
    Position->SetPoint(Vec3dTransformPoint(p, localEye));
}

TCommonAnimateCamera* TCommonCamera::FlightCamera() {
    // Made on first use as a copy of this camera. Later calls return the same one without copying
    // again, so it keeps its last state until the caller sets a new target.
    if (!FlightCam) {
        FlightCam = New<TCommonAnimateCamera>(this);
        FlightCam->Assign(this);
    }
    return FlightCam;
}

void TCommonCamera::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteByte(tagCameraPerspective, Perspective ? 1 : 0);
        context.Writer->WriteByte(tagCameraAspectAdaptation, AspectAdaptation ? 1 : 0);
    }
    TCamera::WriteClusters(context);
}

int TCommonCamera::ReadCluster(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagCameraPerspective: Perspective = context.Reader->GetByte() != 0; return rrHandled;
    case tagCameraAspectAdaptation: AspectAdaptation = context.Reader->GetByte() != 0; return rrHandled;
    }
    return TCamera::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------

void TCommonAnimateCamera::InitTracking(TObject* owner) {
    TCommonCamera::InitTracking(owner);
    // Set after the base call, so that this value is the one that remains.
    Tracked = false;
}

} // namespace scene
