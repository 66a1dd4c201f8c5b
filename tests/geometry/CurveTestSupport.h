// Rings with spline and arc pieces for the curve tests: a circle of four quarter arcs, the same
// circle as four Hermite splines, their dense polylines and areas.
#pragma once

#include "geometry/Contours.h"
#include "geometry/CurvedSegments.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace curvetest {

using foundation::TVec3d;
using geometry::TContour;
using geometry::TContourArcSegment;
using geometry::TContours;
using geometry::TContourSplineSegment;

inline constexpr double kPi = std::numbers::pi;

// A circle arc vertex at the angle a of the circle (centre c, radius r) running counter-clockwise
// to the angle b; its position is set, its arc made (the next vertex is added by the caller).
inline TContourArcSegment* AddArc(TContour* ring, TVec3d c, double r, double a, double b) {
    auto* s = ring->AddPoint<TContourArcSegment>();
    s->Position = {c.x + r * std::cos(a), c.y + r * std::sin(a), 0};
    s->SetCircleArc(c, {c.x + r * std::cos(b), c.y + r * std::sin(b), 0}, true);
    return s;
}

// The circle of four quarter arcs from the angle `phase`.
inline void AddArcCircle(TContours* set, TVec3d c, double r, double phase = 0.0) {
    TContour* ring = set->AddContour();
    for (int k = 0; k < 4; ++k)
        AddArc(ring, c, r, phase + k * kPi / 2, phase + (k + 1) * kPi / 2);
}

// The circle of four Hermite quarters with the slopes of the true circle's tangents times the
// quarter's turn (a close approximation, not the circle itself).
inline void AddSplineCircle(TContours* set, TVec3d c, double r, double phase = 0.0) {
    TContour* ring = set->AddContour();
    for (int k = 0; k < 4; ++k) {
        const double a = phase + k * kPi / 2, b = a + kPi / 2, m = r * kPi / 2;
        auto* s = ring->AddPoint<TContourSplineSegment>();
        s->Position = {c.x + r * std::cos(a), c.y + r * std::sin(a), 0};
        s->StartSlope->Position = {-m * std::sin(a), m * std::cos(a), 0};
        s->ExitSlope->Position = {-m * std::sin(b), m * std::cos(b), 0};
    }
    for (int k = 0; k < 4; ++k)
        static_cast<TContourSplineSegment*>(ring->GetPoint(k))->RecomputeCoefficients();
}

// Every curve of the set takes `n` subdivisions.
inline void Subdivide(TContours& set, int n) {
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k) {
            auto* v = set.GetContour(i)->GetPoint(k);
            if (auto* s = dynamic_cast<TContourSplineSegment*>(v)) s->Subdivisions = n;
            if (auto* a = dynamic_cast<TContourArcSegment*>(v)) a->Subdivisions = n;
        }
}

// The area of the set's polylines (curves as many chords as they have subdivisions).
inline double PolylineArea(const TContours& set) {
    double area = 0;
    for (int i = 0; i < set.Count; ++i) {
        const std::vector<TVec3d> p = set.GetContour(i)->Polyline();
        for (std::size_t k = 0; k < p.size(); ++k) {
            const TVec3d& a = p[k];
            const TVec3d& b = p[(k + 1) % p.size()];
            area += (a.x + b.x) * (b.y - a.y) / 2;
        }
    }
    return area;
}

// The distance from p to the nearest piece of the set's rings (curves at their exact nearest
// point, lines as segments).
inline double DistanceToRings(const TContours& set, const TVec3d& p) {
    double best = 1e300;
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k) {
            const geometry::TContourSegment* s = set.GetContour(i)->GetPoint(k)->AsSegment();
            if (!s) continue;
            const TVec3d q = s->ClosestPoint(p);
            best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
        }
    return best;
}

// How many vertices of the set are spline or arc pieces.
inline int CurvedPieces(const TContours& set) {
    int n = 0;
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k)
            if (auto* s = set.GetContour(i)->GetPoint(k)->AsSegment(); s && s->IsCurvedPiece()) ++n;
    return n;
}

} // namespace curvetest
