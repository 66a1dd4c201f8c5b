#pragma once
// The cell areas of CellPeers.h, by GEOS.
#include "bench/CellPeers.h"

#include <geos_c.h>

namespace benchsupport {

inline GEOSGeometry* GeosRect(GEOSContextHandle_t h, double x0, double y0, double x1, double y1) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, 5, 2);
    const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
    for (unsigned k = 0; k < 5; ++k) {
        GEOSCoordSeq_setX_r(h, s, k, xs[k]);
        GEOSCoordSeq_setY_r(h, s, k, ys[k]);
    }
    return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0);
}

// The rectangle (0, 0) to (width, height) with the holes cut out of it one after the other.
inline GEOSGeometry* GeosOutline(GEOSContextHandle_t h, double width, double height,
                                 const std::vector<TCellRect>& holes) {
    GEOSGeometry* outline = GeosRect(h, 0, 0, width, height);
    for (const TCellRect& r : holes) {
        GEOSGeometry* hole = GeosRect(h, r.x0, r.y0, r.x1, r.y1);
        GEOSGeometry* rest = GEOSDifference_r(h, outline, hole);
        GEOSGeom_destroy_r(h, hole);
        if (!rest) continue;
        GEOSGeom_destroy_r(h, outline);
        outline = rest;
    }
    return outline;
}

// The same area by GEOS, against an outline made once by the caller.
inline double GeosCellsArea(GEOSContextHandle_t h, const std::vector<TCellRect>& cells,
                            const GEOSGeometry* outline) {
    double area = 0;
    for (const TCellRect& r : cells) {
        GEOSGeometry* rect = GeosRect(h, r.x0, r.y0, r.x1, r.y1);
        GEOSGeometry* piece = GEOSIntersection_r(h, rect, outline);
        double a = 0;
        if (piece && GEOSArea_r(h, piece, &a)) area += a;
        GEOSGeom_destroy_r(h, piece);
        GEOSGeom_destroy_r(h, rect);
    }
    return area;
}

} // namespace benchsupport
