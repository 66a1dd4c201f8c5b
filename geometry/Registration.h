#pragma once
// Registration of the contour geometry's persistent classes with the class registry (only this
// layer's; the foundation has its own routine). Calling it again does nothing.
namespace geometry {

void RegisterGeometryClasses();

} // namespace geometry
