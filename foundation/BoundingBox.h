#pragma once
// Axis-aligned boxes in double precision (TBox3d and EmptyBox3d are in VectorTypes.h): accumulated
// over points, transformed with their objects, grown, snapped to the plan grid and tested for
// overlap.

#include "foundation/Matrices.h"

namespace foundation {

TBox3d Box3dMakeCentred2D(double width, double height);
TBox3d Box3dCentreAtOrigin(const TBox3d& box);
bool Box3dEquals(const TBox3d& a, const TBox3d& b);
void Box3dUnionInPlace(TBox3d& a, const TBox3d& b);
// Both tests are made per axis, so a point included into EmptyBox3d becomes both corners.
void Box3dIncludePoint(TBox3d& box, const TVec3d& p);
// Box3dIncludePoint that also keeps the spans of the plan extremes.
void Box3dIncludePointTracked(TBox3d& box, const TVec3d& p, TBoxExtremeSpans& spans);
// Spans of a box that holds one point.
TBoxExtremeSpans BoxExtremeSpansInit(const TBox3d& box);
TBox3d Box3dInflate(const TBox3d& box, double d);
void Box3dInflateInPlace(TBox3d& box, double d);
TBox3d Box3dScale(const TBox3d& box, double k);
TBox3d Box3dTranslate(const TBox3d& box, const TVec3d& v);
void Box3dTranslateInPlace(TBox3d& box, const TVec3d& v);
// The box of the eight transformed corners; spans (when given) receive where the transformed
// corners touch the sides of the new box in the plan.
void Box3dTransform(TBox3d& box, const TMat4d& m, TBoxExtremeSpans* spans = nullptr);
void Box3dTransformByMat4s(TBox3d& box, const TMat4s& m, TBoxExtremeSpans* spans = nullptr);
void Box3dTransformByMat3d(TBox3d& box, const TMat3d& m, TBoxExtremeSpans* spans = nullptr);
TBox3d Box3dTransformCopy(const TBox3d& box, const TMat4d& m);
// Each value v := step * n, n the nearest integer (ties to even) to v/step taken in single
// precision. A step of 0 leaves the box unchanged.
void Box3dSnapToGrid(TBox3d& box, double step);
// Closed test: touching boxes intersect.
bool Box3dIntersects(const TBox3d& a, const TBox3d& b);
bool Box3dContainsPointXY(const TVec3d& p, const TBox3d& box);
// The XY overlap is larger than 1e-5 on both axes.
bool Box3dOverlapsXY(const TBox3d& a, const TBox3d& b);
// 0 disjoint (touching counts as disjoint), 1 b inside a in XY, 2 partial overlap.
int Box3dOverlapXY(const TBox3d& a, const TBox3d& b);
int Box3dOverlapXYSnapped(const TBox3d& a, const TBox3d& b, double step);

} // namespace foundation
