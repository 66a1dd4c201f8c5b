#pragma once
// Angles and their reduction, the pseudo-angle, scalar helpers, Hermite cubics, and the
// predicates and intersections of lines, segments, rays and planes. Radians unless a name says
// degrees; "Ext" operations work in extended precision (long double). XY operations ignore z.

#include "foundation/VectorMath.h"

#include <numbers>

namespace foundation {

// ---- Angles ----

// Angle of (v.x, v.y) in (-pi, pi]; x = 0 gives +pi/2 for y >= 0 (the zero vector too) else -pi/2.
// With positive set, |angle| <= 1e-14 becomes 0 and negative angles get 2*pi added: [0, 2*pi).
double Vec3dAngleXY(const TVec3d& v, bool positive);
// The same in single precision; with positive set a negative angle gets 2*pi added (no snap).
float Vec3sAngleXY(const TVec3s& v, bool positive);
double Vec2dAngle(const TVec2d& v);
// A value in [0, 8) growing with the direction angle: 0 along +X, 2 +Y, 4 -X, 6 -Y; no
// trigonometry. The zero vector gives 1.
double Vec3dPseudoAngleXY(TVec3d v);
double WrapAngle2Pi(double a);     // [0, 2*pi)
double WrapAnglePi(double a);      // (-pi, pi]
float WrapAnglePiSingle(double a); // [-pi, pi], single-precision constants
double WrapPseudoAngle(double p);  // [0, 8)
// Whether v lies in the counter-clockwise sweep from `from` to `to`, ends included; onBoundary
// (when given) tells whether it lies on one of the two ends.
bool Vec3dIsBetweenDirections(const TVec3d& v, const TVec3d& from, const TVec3d& to,
                              bool* onBoundary = nullptr);
// (a x b).z <= 0; collinear (when given) tells whether it is exactly 0.
bool Vec3dTurnsClockwise(const TVec3d& a, const TVec3d& b, bool* collinear = nullptr);
// The unit plan vector at the mean of the two angles taken in [0, 2*pi).
TVec3d Vec3dMeanDirection(const TVec3d& a, const TVec3d& b);
long double DegToRadExt(long double x);
float RadToDegSingle(float x);
void SinCosExt(long double angle, long double& s, long double& c);
void SinCosDouble(double angle, double& s, double& c);
void SinCosSingle(float angle, float& s, float& c);
long double ArcCosExt(long double x);
long double ArcSinExt(long double x);
long double ArcTan2Ext(long double y, long double x);

// ---- Scalars ----

int SignSingle(float x);
int SignDouble(double x);
constexpr double MinDouble(double a, double b) {
    return a < b ? a : b;
}
constexpr double MaxDouble(double a, double b) {
    return a > b ? a : b;
}
constexpr double MinDoubleRef(const double& a, const double& b) {
    return MinDouble(a, b);
}
constexpr double MaxDoubleRef(const double& a, const double& b) {
    return MaxDouble(a, b);
}
constexpr long double MaxExt(long double a, long double b) {
    return a > b ? a : b;
}
constexpr void OrderInts(int a, int b, int& low, int& high) {
    low = a < b ? a : b;
    high = a < b ? b : a;
}
constexpr double ClampDouble(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
constexpr double ClampDoubleCopy(double v, double lo, double hi) {
    return ClampDouble(v, lo, hi);
}
constexpr int ClampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// v in the closed interval between b1 and b2, whichever is larger.
constexpr bool InRangeEitherOrder(double v, double b1, double b2) {
    return b1 <= b2 ? (b1 <= v && v <= b2) : (b2 <= v && v <= b1);
}
constexpr bool InRangeEitherOrderExt(long double v, long double b1, long double b2) {
    return b1 <= b2 ? (b1 <= v && v <= b2) : (b2 <= v && v <= b1);
}
bool IsNanExt(long double x);
float RaiseSingle(float base, float exponent);
float IntPowerSingle(float x, int n);
// Integer parts toward zero, fractions and nearest integers (ties to even). The conversions to
// int give INT_MIN for a NaN or a value outside the int range.
int TruncSingleToInt(float x);
long double IntPartExt(long double x);
long double FracExt(long double x);
float FracSingle(float x);
int NearestIntOfSingle(float x);
long double NearestIntAsExt(long double x);
int CeilSingle(float x);

// ---- Hermite cubics ----

// Value p0 and slope m0 at t = 0, value p1 and slope m1 at t = 1.
TCubicCoeffs CubicFromHermite(double p0, double p1, double m0, double m1);
constexpr double CubicEval(const TCubicCoeffs& k, double t) {
    return ((k.a * t + k.b) * t + k.c) * t + k.d;
}
constexpr double CubicEvalDerivative(const TCubicCoeffs& k, double t) {
    return (3 * k.a * t + 2 * k.b) * t + k.c;
}
constexpr TVec3d CubicCurvePoint2d(const TCubicCoeffs& kx, const TCubicCoeffs& ky, double t) {
    return {CubicEval(kx, t), CubicEval(ky, t), 0};
}
constexpr TVec3d CubicCurveTangent2d(const TCubicCoeffs& kx, const TCubicCoeffs& ky, double t) {
    return {CubicEvalDerivative(kx, t), CubicEvalDerivative(ky, t), 0};
}

// ---- Normals and planes: (a, b, c, d) holds the points with a*x + b*y + c*z + d = 0 ----

TVec3s Vec3sTriangleNormal(const TVec3s& p1, const TVec3s& p2, const TVec3s& p3);
TVec3d Vec3dTriangleNormal(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3);
TVec4s Vec4sMakePlane(const TVec3s& point, const TVec3s& normal);
TVec4d Vec4dMakePlane(const TVec3d& point, const TVec3d& normal);
TVec4d Vec4dMakePlaneH(const TVec3d& point, const TVec4d& normal);
TVec4d Vec4dMakePlaneFrom3Points(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3);
float PlaneDistanceS(const TVec4s& plane, const TVec3s& p);
TVec3d Vec3dProjectOnPlane(const TVec3d& p, const TVec3d& planePoint, const TVec3d& unitNormal);

// ---- Lines, segments and rays ----

TVec3d Line3dClosestPoint(const TVec3d& p, const TVec3d& linePoint, const TVec3d& dir);
double Line3dDistanceToPoint(const TVec3d& p, const TVec3d& linePoint, const TVec3d& dir);
// Parameter of p's projection on a -> b, not clamped (divisor 1 for a zero-length segment).
double Seg3dProjectParam(const TVec3d& p, const TVec3d& a, const TVec3d& b);
TVec3d Seg3dClosestPoint(const TVec3d& p, const TVec3d& a, const TVec3d& b);
// (step*nx, step*ny, z), nx and ny the nearest integers (ties to even); step 0 keeps x and y.
TVec3d Vec3dSnapXY(const TVec3d& p, double step, double z);
bool Vec3dInSegmentBoxXY(const TVec3d& a, const TVec3d& b, const TVec3d& p);
// Intersection in XY of the line through p along d1 with the line through q along d2; not found
// (parallel) when the squared sine of their angle is <= 1e-20. point.z := z.
bool Line2dIntersect(const TVec3d& p, const TVec3d& d1, const TVec3d& q, const TVec3d& d2, double z,
                     TVec3d& point);
// The same with point.z := p.z.
bool Line2dIntersectKeepZ(const TVec3d& p, const TVec3d& d1, const TVec3d& q, const TVec3d& d2,
                          TVec3d& point);
// Ray from origin along dir against the segment a-b in XY: 0 (none, also when the ray points
// away), 1 (P1) or 2 (collinear overlap, P1 and P2). step is the grid used for the segment test.
int RaySegmentIntersectXY(const TVec3d& origin, const TVec3d& dir, const TVec3d& a, const TVec3d& b,
                          double step, TVec3d& p1, TVec3d& p2);
// Overlap in XY of two segments known to lie on one line: 0 none, 1 one point (P1), 2 a common
// piece (P1, P2; a contact at a0 gives two equal points).
int Seg3dCollinearOverlapXY(const TVec3d& a0, const TVec3d& a1, const TVec3d& b0, const TVec3d& b1,
                            TVec3d& p1, TVec3d& p2);
// True when the ray is not parallel to the plane. With hit given, also false for a plane behind
// the start; otherwise *hit receives the intersection.
bool RayPlaneIntersect(const TVec3d& start, const TVec3d& dir, const TVec3d& planePoint,
                       const TVec3d& planeNormal, TVec3d* hit = nullptr);
// As RayPlaneIntersect, but only a ray running against the normal counts.
bool RayPlaneIntersectFront(const TVec3d& start, const TVec3d& dir, const TVec3d& planePoint,
                            const TVec3d& planeNormal, TVec3d* hit = nullptr);
// -1 the line lies in the plane, 0 parallel, 1 intersecting (hit filled when given).
int LinePlaneIntersectS(const TVec3s& p, const TVec3s& dir, const TVec4s& plane, TVec3s* hit = nullptr);

} // namespace foundation
