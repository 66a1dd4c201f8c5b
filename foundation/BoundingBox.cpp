/*
 * Builds, moves, grows, snaps and compares axis-aligned boxes held as a min and a max corner.
 * Points and other boxes widen a box axis by axis, and the three matrix transforms share one
 * template that rebuilds the box from its eight moved corners. When spans are passed along, they
 * record which stretch of each plan side the points touch, so they have to start from the same box
 * they are later updated with. The XY tests at the end ignore z and differ in how they treat
 * touching edges.
 */
#include "foundation/BoundingBox.h"

#include <cmath>

namespace foundation {

TBox3d Box3dMakeCentred2D(double width, double height) {
    return {{-width / 2, -height / 2, 0}, {width / 2, height / 2, 0}};
}

TBox3d Box3dCentreAtOrigin(const TBox3d& box) {
    // The shift is minus the midpoint: x from 2 to 6 gives (2 + 6) * -0.5 = -4, so the result runs
    // from -2 to 2.
    return Box3dTranslate(box, Vec3dScale(Vec3dAdd(box.min, box.max), -0.5));
}

bool Box3dEquals(const TBox3d& a, const TBox3d& b) {
    return Vec3dEquals(a.min, b.min) && Vec3dEquals(a.max, b.max);
}

void Box3dUnionInPlace(TBox3d& a, const TBox3d& b) {
    for (int i = 0; i < 3; ++i) {
        a.min[i] = MinDouble(a.min[i], b.min[i]);
        a.max[i] = MaxDouble(a.max[i], b.max[i]);
    }
}

void Box3dIncludePoint(TBox3d& box, const TVec3d& p) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < box.min[i]) box.min[i] = p[i];
        if (p[i] > box.max[i]) box.max[i] = p[i];
    }
}

namespace {

// One plan extreme: a new extreme moves the side and restarts the span at the point's other
// coordinate, an equal value widens the span.
template <class Beyond>
void trackExtreme(double value, double other, double& side, double& low, double& high, Beyond beyond) {
    if (beyond(value, side)) {
        side = value;
        low = high = other;
    } else if (value == side) {
        // The match is exact, without tolerance. With the side at x = 0, points at y = 3 and y = 5
        // give the span 3 to 5; a point at x = -1, y = 4 then moves the side and resets the span
        // to 4 to 4.
        if (other < low) low = other;
        if (other > high) high = other;
    }
}

constexpr auto below = [](double v, double side) { return v < side; };
constexpr auto above = [](double v, double side) { return v > side; };

} // namespace

void Box3dIncludePointTracked(TBox3d& box, const TVec3d& p, TBoxExtremeSpans& s) {
    // An x side keeps its span in y and a y side in x. The z sides have no spans.
    trackExtreme(p.x, p.y, box.min.x, s.minXLowY, s.minXHighY, below);
    trackExtreme(p.x, p.y, box.max.x, s.maxXLowY, s.maxXHighY, above);
    trackExtreme(p.y, p.x, box.min.y, s.minYLowX, s.minYHighX, below);
    trackExtreme(p.y, p.x, box.max.y, s.maxYLowX, s.maxYHighX, above);
    if (p.z < box.min.z) box.min.z = p.z;
    if (p.z > box.max.z) box.max.z = p.z;
}

TBoxExtremeSpans BoxExtremeSpansInit(const TBox3d& box) {
    TBoxExtremeSpans s;
    s.minXLowY = s.maxXLowY = box.min.y;
    s.minXHighY = s.maxXHighY = box.max.y;
    s.minYLowX = s.maxYLowX = box.min.x;
    s.minYHighX = s.maxYHighX = box.max.x;
    return s;
}

TBox3d Box3dInflate(const TBox3d& box, double d) {
    // A negative d shrinks the box; past half its extent on an axis, min ends up above max there.
    return {Vec3dAddScalar(box.min, -d), Vec3dAddScalar(box.max, d)};
}

void Box3dInflateInPlace(TBox3d& box, double d) {
    box = Box3dInflate(box, d);
}

TBox3d Box3dScale(const TBox3d& box, double k) {
    // Corners are scaled about the origin and not reordered, so a negative k leaves min above max.
    return {Vec3dScale(box.min, k), Vec3dScale(box.max, k)};
}

TBox3d Box3dTranslate(const TBox3d& box, const TVec3d& v) {
    return {Vec3dAdd(box.min, v), Vec3dAdd(box.max, v)};
}

void Box3dTranslateInPlace(TBox3d& box, const TVec3d& v) {
    box = Box3dTranslate(box, v);
}

namespace {

template <class Transform>
void transformBox(TBox3d& box, TBoxExtremeSpans* spans, Transform transform) {
    // Copied first because box is overwritten below while the old corners are still needed.
    const TVec3d lo = box.min, hi = box.max;
    const TVec3d first = transform(lo);
    // Starting from one real corner gives the spans a single-point box to begin with. Under a
    // rotation any corner may become the extreme, hence the other seven follow.
    box.min = box.max = first;
    if (spans) *spans = BoxExtremeSpansInit(box);
    const TVec3d others[7] = {{lo.x, lo.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, lo.y, lo.z},
                              {hi.x, lo.y, hi.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}};
    for (const TVec3d& corner : others) {
        const TVec3d t = transform(corner);
        if (spans)
            Box3dIncludePointTracked(box, t, *spans);
        else
            Box3dIncludePoint(box, t);
    }
}

} // namespace

void Box3dTransform(TBox3d& box, const TMat4d& m, TBoxExtremeSpans* spans) {
    transformBox(box, spans, [&m](const TVec3d& p) { return Vec3dTransformPoint(p, m); });
}

void Box3dTransformByMat4s(TBox3d& box, const TMat4s& m, TBoxExtremeSpans* spans) {
    transformBox(box, spans, [&m](const TVec3d& p) { return Vec3dTransformByMat4s(p, m); });
}

void Box3dTransformByMat3d(TBox3d& box, const TMat3d& m, TBoxExtremeSpans* spans) {
    transformBox(box, spans, [&m](const TVec3d& p) { return Vec3dTransformByMat3d(p, m); });
}

TBox3d Box3dTransformCopy(const TBox3d& box, const TMat4d& m) {
    TBox3d copy = box;
    Box3dTransform(copy, m);
    return copy;
}

void Box3dSnapToGrid(TBox3d& box, double step) {
    if (step == 0) return;
    for (int i = 0; i < 3; ++i) {
        // Single precision absorbs tiny errors in the quotient: with step 1, 3.4999999999 becomes
        // 3.5 and snaps to 4, where double precision would give 3.
        box.min[i] = step * std::nearbyint(float(box.min[i] / step));
        box.max[i] = step * std::nearbyint(float(box.max[i] / step));
    }
}

bool Box3dIntersects(const TBox3d& a, const TBox3d& b) {
    for (int i = 0; i < 3; ++i)
        if (a.min[i] > b.max[i] || b.min[i] > a.max[i]) return false;
    return true;
}

bool Box3dContainsPointXY(const TVec3d& p, const TBox3d& box) {
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y;
}

bool Box3dOverlapsXY(const TBox3d& a, const TBox3d& b) {
    constexpr double margin = 1e-5;
    // Compares opposite sides only: a ending at 10 and b starting at 10 fail, yet a zero-width box
    // well inside b passes.
    return a.min.x + margin < b.max.x && a.min.y + margin < b.max.y && a.max.x - margin > b.min.x &&
           a.max.y - margin > b.min.y;
}

int Box3dOverlapXY(const TBox3d& a, const TBox3d& b) {
    if (a.min.x >= b.max.x || a.min.y >= b.max.y || b.min.x >= a.max.x || b.min.y >= a.max.y) return 0;
    // Equal boxes count as inside. The order of arguments matters: a from 0 to 10 and b from 2 to
    // 4 on both axes give 1, swapped they give 2.
    if (a.min.x <= b.min.x && a.min.y <= b.min.y && b.max.x <= a.max.x && b.max.y <= a.max.y) return 1;
    return 2;
}

int Box3dOverlapXYSnapped(const TBox3d& a, const TBox3d& b, double step) {
    TBox3d sa = a, sb = b;
    // Snapping both first turns slight overlaps into contact: with step 1, a ending at 10.3 and b
    // starting at 9.8 both snap to 10, which gives 0.
    Box3dSnapToGrid(sa, step);
    Box3dSnapToGrid(sb, step);
    return Box3dOverlapXY(sa, sb);
}

} // namespace foundation
