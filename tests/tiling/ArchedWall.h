#pragma once
// The arched wall of the curve tests and benchmark: an outline 3 m wide with 0.9 m sides under a
// half circle of radius 1.5 m (one arc segment), 6.234 m², as a tile surface of its own.
#include "geometry/CurvedSegments.h"
#include "tiling/TileSurface.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace archedwall {

inline constexpr double kWidth = 3.0, kSide = 0.9, kRadius = 1.5;
// 3 x 0.9 + pi 1.5^2 / 2.
inline const double kArea = kWidth * kSide + std::numbers::pi * kRadius * kRadius / 2;

// The outline, counter-clockwise from (0, 0): the foot, the right side, the arch, the left side.
inline void AddOutline(geometry::TContours& set) {
    geometry::TContour* ring = set.AddContour();
    ring->AddPoint<geometry::TContourLineSegment>()->Position = {0, 0, 0};
    ring->AddPoint<geometry::TContourLineSegment>()->Position = {kWidth, 0, 0};
    auto* arc = ring->AddPoint<geometry::TContourArcSegment>();
    arc->Position = {kWidth, kSide, 0};
    arc->SetCircleArc({kWidth / 2, kSide, 0}, {0, kSide, 0}, true);
    ring->AddPoint<geometry::TContourLineSegment>()->Position = {0, kSide, 0};
}

// The outline as a polygon with the arch as n points (its ends included).
inline std::vector<std::pair<double, double>> OutlinePolygon(int n) {
    std::vector<std::pair<double, double>> p{{0, 0}, {kWidth, 0}};
    for (int k = 0; k < n; ++k) {
        const double a = std::numbers::pi * k / (n - 1);
        p.emplace_back(kWidth / 2 + kRadius * std::cos(a), kSide + kRadius * std::sin(a));
    }
    return p;
}

// A debug surface whose outline is the arched one (its box is the outline's: SetSize(6, 4.8)).
class TArchedSurface : public tiling::TDebugSurface {
public:
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override {
        const foundation::TBaseClass& made = cls ? *cls : foundation::ClassOf<geometry::TContours>();
        auto* set = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
        if (set) AddOutline(*set);
        return set;
    }
};

// Every laid cell of the surface.
template <class F>
void ForEachCell(tiling::TTileSurface* s, F&& f) {
    for (int a = 0; a < s->Areas->Count; ++a) {
        tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas;
        for (int b = 0; bands && b < bands->Count; ++b)
            for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r) {
                tiling::TTileRow* row = bands->Band(b)->Rows->Row(r);
                for (int k = 0; k < row->CellCount(); ++k)
                    f(row->Cell(k));
            }
    }
}

// The laid cells' tile rectangles in the surface's frame.
inline std::vector<foundation::TBox3d> CellRects(tiling::TTileSurface* s) {
    std::vector<foundation::TBox3d> rects;
    const foundation::TMat4d toSurface = s->InverseAbsoluteMatrix();
    ForEachCell(s, [&](tiling::TRowCell* cell) {
        rects.push_back(
            tiling::BoxUnderMatrix(cell->Box, foundation::Mat4dMultiply(cell->AbsoluteMatrix(), toSurface)));
    });
    return rects;
}

} // namespace archedwall
