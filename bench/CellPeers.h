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

// The rectangle (0, 0) to (width, height) with the holes cut out of it one after the other.
inline ClipperLib::Paths ClipperOutline(double width, double height,
                                        const std::vector<TCellRect>& holes = {}) {
    ClipperLib::Paths outline{ClipperRect(0, 0, width, height)};
    for (const TCellRect& h : holes) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(outline, ClipperLib::ptSubject, true);
        clipper.AddPath(ClipperRect(h.x0, h.y0, h.x1, h.y1), ClipperLib::ptClip, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        outline.swap(result);
    }
    return outline;
}

// The area in square metres of an outline made by ClipperOutline.
inline double ClipperOutlineArea(const ClipperLib::Paths& outline) {
    double area = 0;
    for (const auto& p : outline)
        area += ClipperLib::Area(p) * 1e-18;
    return area;
}

// The area in square metres of the cells inside the outline.
inline double ClipperCellsArea(const std::vector<TCellRect>& cells, const ClipperLib::Paths& outline) {
    double area = 0;
    for (const TCellRect& r : cells) {
        ClipperLib::Clipper clipper;
        clipper.AddPath(ClipperRect(r.x0, r.y0, r.x1, r.y1), ClipperLib::ptSubject, true);
        clipper.AddPaths(outline, ClipperLib::ptClip, true);
        ClipperLib::Paths result;
        clipper.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        area += ClipperOutlineArea(result);
    }
    return area;
}

// The area in square metres of the cells inside the square floor (0, 0) to (side, side).
inline double ClipperCellsArea(const std::vector<TCellRect>& cells, double side) {
    return ClipperCellsArea(cells, ClipperOutline(side, side));
}

} // namespace benchsupport
