#pragma once
// Helpers shared by the sources of the mesh sections and their segment graph.
#include "foundation/VectorTypes.h"
#include "geometry/BooleanEngine.h"

namespace geometry::mesh_sections_internal {

inline bool SameXY(const foundation::TVec3d& a, const foundation::TVec3d& b) {
    return a.x == b.x && a.y == b.y;
}

// result := a op b, on the engine the sections share (SegmentTracing.cpp).
void Combine(TBooleanOperation op, const TBooleanResult& a, const TBooleanResult& b, TBooleanResult& result);

// Drops the rings of fewer than three vertices or without area (TContours::RemoveDegenerate).
void RemoveDegenerate(TBooleanResult& region, int minPoints);

} // namespace geometry::mesh_sections_internal
