// Intersections of the curves contour segments are made of (straight lines, cubic curve pieces
// and elliptic or circular arcs), and the questions about one cubic piece that the spline segment
// asks: curvature, inflections, loops, cusps of its offset, parameters through a point, the
// nearest parameter.
//
// A cubic piece is a pair of coordinate cubics X(t), Y(t) (TCubicCoefficients, highest power
// first) with the nominal parameter range [0, 1]; only x and y take part, and z is written as 0
// unless said otherwise. An ellipse is its centre, the semi-axes rx along its own x axis and ry
// along its own y axis, and its rotation in radians (its x axis turned counter-clockwise from the
// world's). The arc parameter of a point is (WrapAngle2Pi(angle of the point around the centre) -
// rotation) / 2pi, in [-rotation/2pi, 1 - rotation/2pi).
//
// Everything computes in extended precision and returns doubles. Results go into the spans the
// caller gives (never past their end, never a value that is not finite) and the count is returned;
// the room each operation needs is its k...Capacity. The operations that loop over the roots of a
// closed-form solver take them from the last written to the first. Degenerate input (parallel
// curves, a line that misses, a piece without loop, coefficients that are not finite) gives no
// result.
#pragma once

#include "foundation/BaseClass.h"
#include "foundation/VectorLists.h"
#include "foundation/VectorTypes.h"
#include "geometry/Equations.h"

#include <span>

namespace geometry {

using foundation::TVec3d;
// One coordinate a*t^3 + b*t^2 + c*t + d of a cubic curve piece.
using TCubicCoefficients = foundation::TCubicCoeffs;

inline constexpr int kParamsThroughPointCapacity = 3;
inline constexpr int kSpeedExtremaCapacity = 3;
inline constexpr int kInflectionsCapacity = 2;
inline constexpr int kOffsetCuspsCapacity = 12;
inline constexpr int kLineCubicCapacity = 3;
inline constexpr int kCubicCubicCapacity = 9;
inline constexpr int kArcLineCapacity = 2;
inline constexpr int kArcCubicCapacity = 6;

// ---- One cubic piece ----

double CubicValue(const TCubicCoefficients& k, double t);
Ext CubicValueExt(const TCubicCoefficients& k, Ext t);
// 3a*t^2 + 2b*t + c.
Ext CubicDerivativeValue(const TCubicCoefficients& k, Ext t);
void CubicPointXY(const TCubicCoefficients& x, const TCubicCoefficients& y, double t, TVec3d& point);
double SquaredDistanceXY(const TVec3d& p, const TVec3d& q);
// lo = the smaller, hi = the larger of u and v.
void OrderPair(double& lo, double& hi, double u, double v);

// The parameters in [0, 1] at which the piece passes through the point (|Y(t) - y| < 1e-10 where
// X(t) = x).
int CubicParamsThroughPoint(const TVec3d& point, const TCubicCoefficients& x, const TCubicCoefficients& y,
                            std::span<double> params);
// The parameter in [0, 1] of the point of the piece nearest to the point: t = 0, t = 1 or a root
// of the derivative of the squared distance; the first of equally near candidates.
double CubicClosestParam(const TVec3d& point, const TCubicCoefficients& x, const TCubicCoefficients& y);
// Signed curvature (d1.y*d2.x - d1.x*d2.y) / |d1|^3 of first and second derivative vectors; 0 when
// |d1|^2 <= 1e-10.
double CubicCurvature(const TVec3d& d1, const TVec3d& d2);
// Its inverse, the radius; 0 when |d1|^2 <= 1e-10, +infinity where the piece runs straight.
double CubicCurvatureRadius(const TVec3d& d1, const TVec3d& d2);
// The roots of d/dt |C'(t)|^2, as the cubic solver gives them.
int CubicSpeedExtrema(const TCubicCoefficients& x, const TCubicCoefficients& y, std::span<double> params);
// The roots of C'(t) x C''(t) = 0, in [0, 1] unless unbounded.
int CubicInflections(const TCubicCoefficients& x, const TCubicCoefficients& y, std::span<double> params,
                     bool unbounded);
// Whether the piece crosses itself: then t1 < t2 (both in [0, 1] unless unbounded) and C(t1) =
// C(t2).
bool CubicSelfIntersection(const TCubicCoefficients& x, const TCubicCoefficients& y, double& t1,
                           bool unbounded, double& t2);
// The parameters in [0, 1], ascending, where the offset curve at distance d has a cusp.
int CubicOffsetCusps(const TCubicCoefficients& x, const TCubicCoefficients& y, double d,
                     std::span<double> params, double eps);

// ---- Intersections ----

// The line through a and b with the piece: the points (on the line) and the piece's parameters.
// Unless infiniteLine the points lie between a and b, unless infiniteCurve t - shift in [0, 1].
int IntersectLineCubic(const TVec3d& a, const TVec3d& b, const TCubicCoefficients& x,
                       const TCubicCoefficients& y, double shift, std::span<TVec3d> points,
                       std::span<double> params, bool infiniteLine, bool infiniteCurve);
// Parameter pairs (t on the first piece to params1, s on the second to params2), both in [lo, hi].
int IntersectCubicCubic(const TCubicCoefficients& x1, const TCubicCoefficients& y1,
                        const TCubicCoefficients& x2, const TCubicCoefficients& y2, double lo, double hi,
                        std::span<double> params1, std::span<double> params2);
// The infinite line through p along dir with the ellipse: 0, 1 (tangent) or 2 points (z the
// centre's) with their arc parameters.
int IntersectArcLine(const TVec3d& p, const TVec3d& dir, const TVec3d& centre, double rx, double ry,
                     double rotation, std::span<double> arcParams, std::span<TVec3d> points);
// The piece with the ellipse for t in [lo, hi], ascending: the piece's and the arc's parameters.
int IntersectArcCubic(const TCubicCoefficients& x, const TCubicCoefficients& y, const TVec3d& centre,
                      double rx, double ry, double rotation, std::span<double> cubicParams,
                      std::span<double> arcParams, double lo, double hi, double eps);
// The intersection points of two ellipses given by their full axis lengths (z = 0).
foundation::TOwned<foundation::TDAffineVectorList>
IntersectArcArc(const TVec3d& centre1, const TVec3d& centre2, double rotation1, double rotation2,
                double width1, double height1, double width2, double height2);

} // namespace geometry
