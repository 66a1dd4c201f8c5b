#pragma once
// The peers of the quantity benchmarks: the laid cells of a square floor, each intersected with
// the floor's outline and its area summed, by Clipper 1 (integer nanometres); GeosCellPeers.h
// does the same by GEOS.
#include <clipper.hpp>

#include <cmath>
#include <vector>

namespace benchsupport {

struct TCellRect {
    double x0, y0, x1, y1;
};

inline ClipperLib::Path ClipperRect(double x0, double y0, double x1, double y1) {
    auto c = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1e9)); };
    return {{c(x0), c(y0)}, {c(x1), c(y0)}, {c(x1), c(y1)}, {c(x0), c(y1)}};
}

// The area in square metres of the cells inside an outline (in integer nanometres).
inline double ClipperCellsArea(const std::vector<TCellRect>& cells, const ClipperLib::Path& outline) {
    double area = 0;
    for (const TCellRect& r : cells) {
        ClipperLib::Clipper clipper;
        clipper.AddPath(ClipperRect(r.x0, r.y0, r.x1, r.y1), ClipperLib::ptSubject, true);
        clipper.AddPath(outline, ClipperLib::ptClip, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        for (const auto& p : result)
            area += ClipperLib::Area(p) * 1e-18;
    }
    return area;
}

// The area in square metres of the cells inside the square floor (0, 0) to (side, side).
inline double ClipperCellsArea(const std::vector<TCellRect>& cells, double side) {
    return ClipperCellsArea(cells, ClipperRect(0, 0, side, side));
}

} // namespace benchsupport
