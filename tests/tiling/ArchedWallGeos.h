#pragma once
// The arched wall's reference areas through GEOS (tests only): the part of each tile rectangle that
// lies inside the outline, the arch taken as a dense polygon.
#include "ArchedWall.h"

#include "foundation/VectorTypes.h"

#include <geos_c.h>

#include <vector>

namespace archedwall {

// The area of each rectangle (in the outline's frame) inside the outline.
inline std::vector<double> GeosInsideAreas(const std::vector<foundation::TBox3d>& rects) {
    GEOSContextHandle_t h = GEOS_init_r();
    const auto outline = OutlinePolygon(20000);
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(outline.size() + 1), 2);
    for (std::size_t i = 0; i <= outline.size(); ++i)
        GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), outline[i % outline.size()].first,
                             outline[i % outline.size()].second);
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    std::vector<double> areas;
    for (const foundation::TBox3d& r : rects) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, 5, 2);
        const double xs[5] = {r.min.x, r.max.x, r.max.x, r.min.x, r.min.x},
                     ys[5] = {r.min.y, r.min.y, r.max.y, r.max.y, r.min.y};
        for (unsigned k = 0; k < 5; ++k)
            GEOSCoordSeq_setXY_r(h, s, k, xs[k], ys[k]);
        GEOSGeometry* rect = GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0);
        GEOSGeometry* piece = GEOSIntersection_r(h, rect, poly);
        double a = 0;
        if (!piece || !GEOSArea_r(h, piece, &a)) a = 0;
        areas.push_back(a);
        GEOSGeom_destroy_r(h, piece);
        GEOSGeom_destroy_r(h, rect);
    }
    GEOSGeom_destroy_r(h, poly);
    GEOS_finish_r(h);
    return areas;
}

} // namespace archedwall
