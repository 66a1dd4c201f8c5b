#pragma once
// Contour outlines on a line canvas: every segment as a MoveTo to its start and a LineTo to its
// end. The points go through the optional matrix, are converted to single precision and rounded
// to the nearest whole pixel (a half to the even neighbour).
#include "foundation/Canvas.h"
#include "geometry/ContourSegment.h"

namespace geometry {

void DrawOnCanvas(const TContourSegment& segment, foundation::ICanvas& canvas,
                  const TMat4d* matrix = nullptr);
// Every vertex's segment of the ring (vertices that are no segments draw nothing).
void DrawOnCanvas(const TContour& ring, foundation::ICanvas& canvas, const TMat4d* matrix = nullptr);
// Every ring of the set.
void DrawOnCanvas(const TContours& set, foundation::ICanvas& canvas, const TMat4d* matrix = nullptr);

} // namespace geometry
