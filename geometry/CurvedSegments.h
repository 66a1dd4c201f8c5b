// The curved pieces of a ring: the cubic spline segment (Hermite form between its vertex and the
// next, with a start and an exit slope), the arc segment (a circle or ellipse arc held by a
// TSuperArc), and the end and join pieces of offset rings. Rings meet them through files and
// through splitting curves that are there; the boolean operations split them at their crossings
// and keep them in their results.
#pragma once

#include "geometry/Arcs.h"
#include "geometry/ContourSegment.h"

namespace geometry {

inline constexpr std::uint32_t tagSplineSubdivisions = 0x102131;
inline constexpr std::uint32_t tagSplineCoefficients = 0x102132;
inline constexpr std::uint32_t tagSplineAttribute = 0x102133;
inline constexpr std::uint32_t tagSplineStartSlopeRole = 0x102134;
inline constexpr std::uint32_t tagSplineExitSlopeRole = 0x102135;
inline constexpr std::uint32_t tagArcSegmentArcRole = 0x102141;
inline constexpr std::uint32_t tagArcSegmentSubdivisions = 0x102142;

// Whether two positions agree in x and y to 1e-9 of their magnitude (at least 1e-9): a crossing
// this near a segment's end is that end, and a boolean result's vertex this near a piece's end
// stands at it.
bool NearlySameXY(const TVec3d& a, const TVec3d& b);

// The most points a curve's polyline takes per segment (a damaged file's count is cut to it).
inline constexpr int kMaxSubdivisions = 65536;

// The cubic spline segment: x, y and z are a*t^3 + b*t^2 + c*t + d for t from 0 (this vertex) to
// 1 (the next); the slopes are the derivative vectors at both ends in the direction of travel.
class TContourSplineSegment : public TContourSegment {
public:
    int Subdivisions = 10;
    TCubicCoefficients X{}, Y{}, Z{};
    std::uint8_t SplineAttribute = 0;
    TContourStartSlope* StartSlope = nullptr;
    TContourExitSlope* ExitSlope = nullptr;

    void AfterCreate() override;
    void Create(TObject* owner) override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void NotifyOwner(TBaseObject* sender) override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    void TransformByMat4s(const TMat4s& m, bool flatten) override;
    void TransformByMat4d(const TMat4d& m, bool flatten) override;
    void ScaleXY(double factor) override;
    double StartCurvature() const override;
    double EndCurvature() const override;
    void UpdateNextDescriptor() override;
    void FitToEnds() override { RecomputeCoefficients(); }
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const override;
    void AppendVertices(std::vector<TVec3d>& out) const override;
    void ReverseDirection() override;
    bool IntersectWith(TContourSegment& other, TGeomPointsList& geom) override;
    void InsertQueuedIntersections() override;
    TContourPoint* SplitAt(const TContourPoint& point, bool& atEnd) override;
    TVec3d StartTangent() const override;
    TVec3d EndTangent() const override;
    TVec3d MiddlePoint() const override { return PointAt(0.5); }
    TVec3d ClosestPoint(const TVec3d& p) const override;
    bool MatchesSameDirection(const TContourSegment& other) const override;
    bool MatchesOppositeDirection(const TContourSegment& other) const override;
    void AppendOffset(TContour& target, double distance) const override;

    // The Hermite coefficients from the two ends and the two slopes.
    void RecomputeCoefficients();
    // Splits at the curve parameter: t = 0 answers the segment, t = 1 the next vertex, else the
    // new spline vertex at the point of t (both pieces keep the curve).
    TContourPoint* SplitAtParam(double t);
    TVec3d PointAt(double t) const;
    TVec3d DerivativeAt(double t) const;
    TVec3d SecondDerivativeAt(double t) const;
    double CoordinateAt(double t, int axis) const;
};

// A spline segment with one further point.
class TContourSplineJoin : public TContourSplineSegment {
public:
    TVec3d Point{0, 0, 0};
    void Assign(TBaseObject* source) override;
};

// The arc segment: its TSuperArc runs from this vertex to the next.
class TContourArcSegment : public TContourSegment {
public:
    TSuperArc* Arc = nullptr;
    int Subdivisions = 10;
    // Set while the segment itself edits its arc: the arc's changes are then not taken back.
    bool ArcBusy = false;

    void AfterCreate() override;
    void Create(TObject* owner) override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void NotifyOwner(TBaseObject* sender) override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    void TransformByMat4s(const TMat4s& m, bool flatten) override;
    void TransformByMat4d(const TMat4d& m, bool flatten) override;
    void ScaleXY(double factor) override;
    double StartCurvature() const override;
    double EndCurvature() const override;
    void UpdateNextDescriptor() override;
    void FitToEnds() override;
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const override;
    void AppendVertices(std::vector<TVec3d>& out) const override;
    void ReverseDirection() override;
    bool IntersectWith(TContourSegment& other, TGeomPointsList& geom) override;
    void InsertQueuedIntersections() override;
    TContourPoint* SplitAt(const TContourPoint& point, bool& atEnd) override;
    TVec3d StartTangent() const override;
    TVec3d EndTangent() const override;
    TVec3d MiddlePoint() const override;
    TVec3d ClosestPoint(const TVec3d& p) const override;
    bool MatchesSameDirection(const TContourSegment& other) const override;
    bool MatchesOppositeDirection(const TContourSegment& other) const override;
    void AppendOffset(TContour& target, double distance) const override;

    // The arc's change event: the arc's end follows the next vertex and this vertex its start.
    void ArcChanged(TSuperArc* arc, int code);
    TContourPoint* SplitAtParam(double t);
    // Sets up the arc as the circle arc of the centre from this vertex's position to the end
    // point, counter-clockwise or not (the middle point halfway along).
    void SetCircleArc(const TVec3d& centre, const TVec3d& end, bool counterClockwise);

private:
    // Runs an edit of the arc with ArcBusy set, the arc journalled first.
    template <class F>
    void EditArc(F&& edit);
};

// The end of an offset piece: one point; no geometry of its own.
class TContourSegmentEnd : public TContourSegment {
public:
    TVec3d Point{0, 0, 0};

    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const override;
    void AppendVertices(std::vector<TVec3d>&) const override {}
    TContourPoint* SplitAt(const TContourPoint& point, bool& atEnd) override;
    TVec3d StartTangent() const override { return {0, 0, 0}; }
    TVec3d EndTangent() const override { return {0, 0, 0}; }
    bool MatchesSameDirection(const TContourSegment&) const override { return false; }
    bool MatchesOppositeDirection(const TContourSegment&) const override { return false; }
};

// The join between two offset pieces, with an optional arc.
class TContourSegmentJoin : public TContourSegmentEnd {
public:
    TSuperArc* Arc = nullptr;
    int Subdivisions = 10;

    void Destroy() override;
    void Assign(TBaseObject* source) override;
};

} // namespace geometry
