/*
 * Registers the geometry layer's classes by delegating entirely to the contour registration
 * routine.
 */
#include "geometry/Registration.h"

#include "geometry/Contours.h"

namespace geometry {

void RegisterGeometryClasses() {
    RegisterContourClasses();
}

} // namespace geometry
