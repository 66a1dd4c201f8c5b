/*
 * Computes angles, rounded and wrapped numbers, and distances and intersections of lines,
 * segments, rays and planes. The functions share no state and hand results back as values or
 * through reference and pointer parameters. The direction test compares pseudo angles, which order
 * directions around the circle without trigonometry. The XY ray test rests on Line2dIntersect and
 * turns to a collinearity check when that finds no crossing, and both ray and plane tests end in
 * rayPlaneHit, differing only in the sides they accept.
 */
#include "foundation/VectorGeometry.h"

#include <climits>
#include <cmath>

namespace foundation {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double twoPi = 2 * std::numbers::pi;

// Angle of (x, y) in (-pi, pi] by atan of the slope, in the precision of T.
template <class T>
T planAngle(T x, T y) {
    constexpr T piT = std::numbers::pi_v<T>;
    // Split off so that the slope never divides by zero; the zero vector gives pi/2.
    if (x == 0) return y >= 0 ? piT / 2 : -piT / 2;
    T a = std::atan(y / x);
    // atan covers only the right half plane. For (-1, -1) the slope is 1 and atan gives pi/4;
    // adding pi makes 5pi/4, and taking off a full turn gives -3pi/4.
    if (x < 0) {
        a += piT;
        if (y < 0) a -= 2 * piT;
    }
    return a;
}

// A whole number as an int; NaN and values outside the int range give INT_MIN, the value the
// processor's own conversion answers for them.
int wholeToInt(double t) {
    // NaN fails both comparisons and so falls through to INT_MIN.
    if (t >= double(INT_MIN) && t <= double(INT_MAX)) return int(t);
    return INT_MIN;
}

} // namespace

// ---- Angles ----

double Vec3dAngleXY(const TVec3d& v, bool positive) {
    double a = planAngle(v.x, v.y);
    if (positive) {
        // Rounding noise such as -1e-15 would otherwise jump to almost a full turn instead of
        // reading as 0.
        if (std::fabs(a) <= 1e-14)
            a = 0;
        else if (a < 0)
            a += twoPi;
    }
    return a;
}

float Vec3sAngleXY(const TVec3s& v, bool positive) {
    float a = planAngle(v.x, v.y);
    if (positive && a < 0) a += 2 * std::numbers::pi_v<float>;
    return a;
}

double Vec2dAngle(const TVec2d& v) {
    return planAngle(v.x, v.y);
}

// Maps a direction with z = 0 to a number from 0 up to 8 that grows counterclockwise: (1, 0) gives
// 0, (0, 1) gives 2, (-1, 0) gives 4 and (0, -1) gives 6. It orders directions as the true angle
// does but is not proportional to it. The vector is taken by value because it is normalized in
// place.
double Vec3dPseudoAngleXY(TVec3d v) {
    Vec3dNormalizeInPlace(v);
    const double x = v.x, y = v.y;
    if (y >= 0) return x >= 0 ? 1 - x + y : 3 - x - y;
    return x < 0 ? 5 + x - y : 7 + x + y;
}

double WrapAngle2Pi(double a) {
    // trunc rounds toward zero, so a negative angle leaves a remainder of zero or less, which the
    // next line lifts by one turn: -pi/2 becomes 3pi/2.
    double r = a - twoPi * std::trunc(a / twoPi);
    if (r < 0) r += twoPi;
    return r;
}

double WrapAnglePi(double a) {
    double r = WrapAngle2Pi(a);
    // The strict test keeps pi as pi, while 3pi/2 becomes -pi/2.
    if (r > pi) r -= twoPi;
    return r;
}

// Works in double but with constants rounded to single precision, so its results can differ
// slightly from WrapAnglePi. Both ends of the range are left as they are.
float WrapAnglePiSingle(double a) {
    constexpr double piS = float(std::numbers::pi);
    constexpr double twoPiS = float(2 * std::numbers::pi);
    constexpr double invTwoPiS = float(1 / (2 * std::numbers::pi));
    double r = a - twoPiS * std::trunc(a * invTwoPiS);
    if (r > piS)
        r -= twoPiS;
    else if (r < -piS)
        r += twoPiS;
    return float(r);
}

double WrapPseudoAngle(double p) {
    // Rounding to single can count a p just under 8 as a full turn; the small negative remainder
    // is then lifted by 8 again.
    const float q = float(p / 8);
    double r = p - 8 * double(std::trunc(q));
    if (r < 0) r += 8;
    return r;
}

// Measures both directions counterclockwise from the start, so a sector across the 0 direction
// needs no special case. With from at 7, to at 1 and v at 0, s is 1 and e is 2, so v lies between.
// When from and to coincide, only that same direction passes.
bool Vec3dIsBetweenDirections(const TVec3d& v, const TVec3d& from, const TVec3d& to, bool* onBoundary) {
    const double pFrom = Vec3dPseudoAngleXY(from);
    const double s = WrapPseudoAngle(Vec3dPseudoAngleXY(v) - pFrom);
    const double e = WrapPseudoAngle(Vec3dPseudoAngleXY(to) - pFrom);
    if (onBoundary) *onBoundary = s == 0 || s == e;
    return 0 <= s && s <= e;
}

bool Vec3dTurnsClockwise(const TVec3d& a, const TVec3d& b, bool* collinear) {
    const double z = a.x * b.y - a.y * b.x;
    if (collinear) *collinear = z == 0;
    // Collinear vectors count as clockwise too; callers that must tell them apart pass the
    // collinear pointer.
    return z <= 0;
}

TVec3d Vec3dMeanDirection(const TVec3d& a, const TVec3d& b) {
    const double m = (Vec3dAngleXY(a, true) + Vec3dAngleXY(b, true)) / 2;
    return {std::cos(m), std::sin(m), 0};
}

long double DegToRadExt(long double x) {
    return x * (std::numbers::pi_v<long double> / 180);
}
float RadToDegSingle(float x) {
    return x * float(180 / std::numbers::pi);
}

void SinCosExt(long double angle, long double& s, long double& c) {
    s = std::sin(angle);
    c = std::cos(angle);
}
void SinCosDouble(double angle, double& s, double& c) {
    s = std::sin(angle);
    c = std::cos(angle);
}
void SinCosSingle(float angle, float& s, float& c) {
    s = std::sin(angle);
    c = std::cos(angle);
}

long double ArcCosExt(long double x) {
    // atan2 keeps the full range from 0 to pi, so x = -1 gives pi; an x beyond 1 in size gives
    // NaN.
    return std::atan2(std::sqrt(1 - x * x), x);
}
long double ArcSinExt(long double x) {
    return std::atan2(x, std::sqrt(1 - x * x));
}
long double ArcTan2Ext(long double y, long double x) {
    return std::atan2(y, x);
}

// ---- Scalars ----

int SignSingle(float x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}
int SignDouble(double x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

bool IsNanExt(long double x) {
    return std::isnan(x);
}

float IntPowerSingle(float x, int n) {
    // Negated as unsigned, because -INT_MIN does not fit an int.
    unsigned m = n < 0 ? 0u - unsigned(n) : unsigned(n);
    float result = 1, square = x;
    // Multiplies in the squares whose bits are set in the exponent: for 13 (binary 1101) these are
    // x, x^4 and x^8. The square after the last bit is not computed, as it could overflow for
    // nothing.
    while (m) {
        if (m & 1u) result *= square;
        m >>= 1;
        if (m) square *= square;
    }
    return n < 0 ? 1 / result : result;
}

float RaiseSingle(float base, float exponent) {
    if (exponent == 0) return 1;
    if (base == 0 && exponent > 0) return 0;
    const double nearest = std::nearbyint(double(exponent));
    // Whole exponents go through multiplication, which also handles negative bases: -2 to the
    // power 3 is -8, while log2 of -2 is NaN.
    if (nearest == exponent && std::fabs(nearest) <= double(INT_MAX))
        return IntPowerSingle(base, int(nearest));
    const double p = double(exponent) * std::log2(double(base));
    // An infinite p must not reach the split below, where infinity minus infinity would give NaN.
    if (!std::isfinite(p)) return float(std::exp2(p));
    const double whole = std::trunc(p);
    return float(std::exp2(p - whole) * std::exp2(whole));
}

int TruncSingleToInt(float x) {
    return wholeToInt(std::trunc(double(x)));
}
long double IntPartExt(long double x) {
    return std::trunc(x);
}
long double FracExt(long double x) {
    return x - std::trunc(x);
}
float FracSingle(float x) {
    return x - std::trunc(x);
}
int NearestIntOfSingle(float x) {
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return wholeToInt(std::nearbyint(double(x)));
}
long double NearestIntAsExt(long double x) {
    return std::nearbyint(x);
}

int CeilSingle(float x) {
    const double t = std::trunc(double(x));
    // Only a positive remainder moves up: 2.3 gives 3, while -2.3 is already truncated to -2.
    return wholeToInt(double(x) - t > 0 ? t + 1 : t);
}

// ---- Hermite cubics ----

TCubicCoeffs CubicFromHermite(double p0, double p1, double m0, double m1) {
    // Ordered from the cubic term down to the constant. At 0 the curve has value p0 and slope m0;
    // at 1 the four coefficients add up to p1 and the slope is m1.
    return {2 * (p0 - p1) + m0 + m1, 3 * (p1 - p0) - 2 * m0 - m1, m0, p0};
}

// ---- Normals and planes ----

TVec3s Vec3sTriangleNormal(const TVec3s& p1, const TVec3s& p2, const TVec3s& p3) {
    // The order of the points sets the side: (0,0,0), (1,0,0), (0,1,0) give a normal along +z.
    TVec3s n = Vec3sCross(Vec3sSub(p2, p1), Vec3sSub(p3, p1));
    Vec3sNormalizeInPlace(n);
    return n;
}

TVec3d Vec3dTriangleNormal(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3) {
    TVec3d n = Vec3dCross(Vec3dSub(p2, p1), Vec3dSub(p3, p1));
    Vec3dNormalizeInPlace(n);
    return n;
}

TVec4s Vec4sMakePlane(const TVec3s& point, const TVec3s& normal) {
    // The fourth component makes the plane expression zero at the given point; it measures true
    // distances only when the normal has unit length.
    return Vec4sFromVec3s(normal, -Vec3sDot(point, normal));
}

TVec4d Vec4dMakePlane(const TVec3d& point, const TVec3d& normal) {
    return Vec4dFromVec3d(normal, -Vec3dDot(point, normal));
}

TVec4d Vec4dMakePlaneH(const TVec3d& point, const TVec4d& normal) {
    return Vec4dMakePlane(point, Vec4dToVec3d(normal));
}

TVec4d Vec4dMakePlaneFrom3Points(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3) {
    return Vec4dMakePlane(p1, Vec3dTriangleNormal(p1, p2, p3));
}

float PlaneDistanceS(const TVec4s& plane, const TVec3s& p) {
    return Vec4sDotVec3s(plane, p) + plane.w;
}

TVec3d Vec3dProjectOnPlane(const TVec3d& p, const TVec3d& planePoint, const TVec3d& unitNormal) {
    // The normal enters twice, so one of length 2 would move the point four times as far.
    return Vec3dAddScaled(p, unitNormal, -Vec3dDot(Vec3dSub(p, planePoint), unitNormal));
}

// ---- Lines, segments and rays ----

TVec3d Line3dClosestPoint(const TVec3d& p, const TVec3d& linePoint, const TVec3d& dir) {
    const double lenSq = Vec3dDot(dir, dir);
    // Dividing by the squared length lets dir have any length; a zero dir gives linePoint itself.
    const double t = lenSq > 0 ? Vec3dDot(Vec3dSub(p, linePoint), dir) / lenSq : 0;
    return Vec3dAddScaled(linePoint, dir, t);
}

double Line3dDistanceToPoint(const TVec3d& p, const TVec3d& linePoint, const TVec3d& dir) {
    return Vec3dDistance(p, Line3dClosestPoint(p, linePoint, dir));
}

double Seg3dProjectParam(const TVec3d& p, const TVec3d& a, const TVec3d& b) {
    const TVec3d ab = Vec3dSub(b, a);
    double lenSq = Vec3dDot(ab, ab);
    // When a and b coincide the dot product is 0 as well, so the parameter becomes 0 and the
    // closest point is a.
    if (lenSq == 0) lenSq = 1;
    return Vec3dDot(Vec3dSub(p, a), ab) / lenSq;
}

TVec3d Seg3dClosestPoint(const TVec3d& p, const TVec3d& a, const TVec3d& b) {
    return Vec3dAddScaled(a, Vec3dSub(b, a), ClampDouble(Seg3dProjectParam(p, a, b), 0, 1));
}

TVec3d Vec3dSnapXY(const TVec3d& p, double step, double z) {
    if (step == 0) return {p.x, p.y, z};
    return {step * std::nearbyint(p.x / step), step * std::nearbyint(p.y / step), z};
}

bool Vec3dInSegmentBoxXY(const TVec3d& a, const TVec3d& b, const TVec3d& p) {
    return InRangeEitherOrder(p.x, a.x, b.x) && InRangeEitherOrder(p.y, a.y, b.y);
}

bool Line2dIntersect(const TVec3d& p, const TVec3d& d1, const TVec3d& q, const TVec3d& d2, double z,
                     TVec3d& point) {
    const double cross = d1.x * d2.y - d1.y * d2.x;
    // The squared sine of the angle between the directions, so their lengths do not affect the
    // parallel test; the limit corresponds to a sine of 1e-10.
    const double sinSq = cross * cross / ((d1.x * d1.x + d1.y * d1.y) * (d2.x * d2.x + d2.y * d2.y));
    if (!(sinSq > 1e-20)) // a zero direction (NaN) counts as parallel too
        return false;
    // Crossing with d2 removes the second line's unknown. t is not limited, so the point may lie
    // behind p or beyond any segment.
    const double t = ((q.x - p.x) * d2.y - (q.y - p.y) * d2.x) / cross;
    point = {p.x + d1.x * t, p.y + d1.y * t, z};
    return true;
}

bool Line2dIntersectKeepZ(const TVec3d& p, const TVec3d& d1, const TVec3d& q, const TVec3d& d2,
                          TVec3d& point) {
    return Line2dIntersect(p, d1, q, d2, p.z, point);
}

// Answers how many points were stored, filling p1 before p2. A crossing gives one candidate; a ray
// running along the segment gives both segment ends, and each candidate is kept only if it is not
// behind the origin and passes the box test.
int RaySegmentIntersectXY(const TVec3d& origin, const TVec3d& dir, const TVec3d& a, const TVec3d& b,
                          double step, TVec3d& p1, TVec3d& p2) {
    const TVec3d s{b.x - a.x, b.y - a.y, 0};
    const TVec3d w{a.x - origin.x, a.y - origin.y, 0};
    const TVec3d n{s.y, -s.x, 0};
    if (Vec3dDotXY(w, n) * Vec3dDotXY(dir, n) < 0) return 0; // the ray points away from the segment's line
    TVec3d found[2];
    int count;
    if (Line2dIntersect(origin, dir, a, s, 0, found[0])) {
        count = 1;
    } else if (Line3dDistanceToPoint(a, origin, dir) == 0 || Line3dDistanceToPoint(b, origin, dir) == 0) {
        found[0] = a;
        found[1] = b;
        count = 2;
    } else {
        return 0;
    }
    int kept = 0;
    TVec3d* out[2] = {&p1, &p2};
    for (int i = 0; i < count; ++i) {
        // The box of an axis-parallel segment has no width in one direction, so a tiny rounding
        // error would fail an exact test; snapping can bring the copy back onto it.
        const TVec3d& p = found[i];
        // The snapped copy serves only the segment test; the point returned is not snapped.
        if (Vec3dDot(Vec3dSub(p, origin), dir) >= 0 && Vec3dInSegmentBoxXY(a, b, Vec3dSnapXY(p, step, 0)))
            *out[kept++] = p;
    }
    return kept;
}

// Expects segments on one line and does not check this. For x from 0 to 4 and from 2 to 6, c is
// 16, u is 8 and v is 24, so the overlap runs from b0 to a1, that is from 2 to 4.
int Seg3dCollinearOverlapXY(const TVec3d& a0, const TVec3d& a1, const TVec3d& b0, const TVec3d& b1,
                            TVec3d& p1, TVec3d& p2) {
    // Measured along d, the first segment spans [0, c] and the second [u, v].
    const TVec3d d = Vec3dSub(a1, a0);
    const double c = Vec3dDotXY(d, d);
    const double u = Vec3dDotXY(Vec3dSub(b0, a0), d);
    const double v = Vec3dDotXY(Vec3dSub(b1, a0), d);
    const double lo = MinDouble(MinDouble(u, v), c);
    const double hi = MaxDouble(MaxDouble(u, v), c);
    // Tells which end of the second segment comes first along d, so that segment may run either
    // way.
    const bool uIsMin = lo == u;
    if (lo < 0) {
        if (u < 0 && v < 0) return 0;
        if (hi == u || hi == v) {
            p1 = a0; // the second segment covers the whole first one
            p2 = a1;
        } else {
            p1 = uIsMin ? b1 : b0;
            p2 = a0;
        }
        return 2;
    }
    // The second segment starts at or after the end of the first, so they share at most the point
    // a1.
    if (lo == c) {
        if (u == c || v == c) {
            p1 = a1;
            return 1;
        }
        return 0;
    }
    if (hi == c) {
        p1 = b0; // the second segment lies inside the first
        p2 = b1;
    } else {
        p1 = uIsMin ? b0 : b1;
        p2 = a1;
    }
    return 2;
}

namespace {

bool rayPlaneHit(bool facing, const TVec3d& start, const TVec3d& dir, const TVec3d& planePoint,
                 const TVec3d& planeNormal, TVec3d* hit) {
    const double k = Vec3dDot(dir, planeNormal);
    if (!facing) return false;
    // The distance along the ray is examined only when the caller wants the point; without hit the
    // answer rests on facing alone.
    if (hit) {
        // facing has already excluded a k near zero. A start point on the plane gives t = 0 and
        // counts as no hit.
        const double t = Vec3dDot(Vec3dSub(planePoint, start), planeNormal) / k;
        if (t <= 0) return false;
        *hit = Vec3dAddScaled(start, dir, t);
    }
    return true;
}

} // namespace

bool RayPlaneIntersect(const TVec3d& start, const TVec3d& dir, const TVec3d& planePoint,
                       const TVec3d& planeNormal, TVec3d* hit) {
    const bool facing = std::fabs(Vec3dDot(dir, planeNormal)) > 1e-30;
    return rayPlaneHit(facing, start, dir, planePoint, planeNormal, hit);
}

bool RayPlaneIntersectFront(const TVec3d& start, const TVec3d& dir, const TVec3d& planePoint,
                            const TVec3d& planeNormal, TVec3d* hit) {
    // The ray must run against the normal: direction (0,0,-1) meets a plane with normal (0,0,1),
    // and the opposite direction is refused.
    const bool facing = Vec3dDot(dir, planeNormal) < -1e-30;
    return rayPlaneHit(facing, start, dir, planePoint, planeNormal, hit);
}

// Answers 1 for a single point, 0 for a parallel line off the plane and -1 for a line within it;
// hit is written only for 1. The point may lie behind p. For the plane (0,0,1,-2), p at the origin
// and dir (0,0,1), k is 1 and v is -2, which gives (0,0,2).
int LinePlaneIntersectS(const TVec3s& p, const TVec3s& dir, const TVec4s& plane, TVec3s* hit) {
    const float k = Vec4sDotVec3s(plane, dir);
    const float v = PlaneDistanceS(plane, p);
    if (k == 0) return v == 0 ? -1 : 0;
    if (hit) *hit = Vec3sAdd(p, Vec3sScale(dir, -v / k));
    return 1;
}

} // namespace foundation
