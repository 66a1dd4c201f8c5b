/*
 * Drawing narrows step by step: a set passes its rings to the ring overload, a ring passes its
 * segments to the segment overload, and only that one calls the canvas. The matrix pointer goes
 * down unchanged, and null means the points are used as they stand.
 */
#include "geometry/ContourDrawing.h"

#include "foundation/Matrices.h"

#include <cmath>

namespace geometry {

namespace {

// Through the matrix, to single precision, then to the nearest integer (ties to even, the
// default rounding mode).
void CanvasPoint(const TVec3d& p, const TMat4d* matrix, std::int32_t& x, std::int32_t& y) {
    const TVec3d q = matrix ? foundation::Vec3dTransformPoint(p, *matrix) : p;
    // Only x and y of the transformed point are used. With ties to even, 2.5 becomes 2 and 3.5
    // becomes 4.
    x = static_cast<std::int32_t>(std::nearbyint(static_cast<float>(q[0])));
    y = static_cast<std::int32_t>(std::nearbyint(static_cast<float>(q[1])));
}

} // namespace

void DrawOnCanvas(const TContourSegment& segment, foundation::ICanvas& canvas, const TMat4d* matrix) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    CanvasPoint(segment.Position, matrix, x, y);
    canvas.MoveTo(x, y);
    CanvasPoint(segment.EndPoint(), matrix, x, y);
    canvas.LineTo(x, y);
}

void DrawOnCanvas(const TContour& ring, foundation::ICanvas& canvas, const TMat4d* matrix) {
    for (int i = 0; i < ring.Count; ++i)
        if (TContourSegment* segment = ring.GetPoint(i)->AsSegment()) DrawOnCanvas(*segment, canvas, matrix);
}

void DrawOnCanvas(const TContours& set, foundation::ICanvas& canvas, const TMat4d* matrix) {
    for (int i = 0; i < set.Count; ++i)
        if (auto* ring = dynamic_cast<const TContour*>(set.Items[i])) DrawOnCanvas(*ring, canvas, matrix);
}

} // namespace geometry
