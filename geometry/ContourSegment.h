// Contour segments: a vertex that describes the piece of boundary from itself to the next vertex
// of its ring. Line segments here; curves, arcs and offset pieces derive from TContourSegment.
#pragma once

#include <cstddef>

#include "geometry/Contours.h"

namespace geometry {

// One queued intersection of a segment: the split parameter, the carried value for the vertex the
// split makes and the geometric point where it is split.
class TIntersectPointInfo : public foundation::TSimpleObject {
public:
    double Parameter = 0.0;
    double Carried = 0.0;
    TContourGeomPoint* GeomPoint = nullptr;
};

// Queued intersections sorted by ascending parameter.
class TIntersectPointInfoList : public foundation::TBaseOwnList {
public:
    void InitTracking(TObject* owner) override;
    TIntersectPointInfo* GetInfo(int index) const { return static_cast<TIntersectPointInfo*>(Items[index]); }
    // The info with exactly that parameter, or a new one inserted in order.
    TIntersectPointInfo* FindOrAdd(double parameter);
};

enum class TSegmentKind : std::uint8_t { Line = 0, Spline = 1, Arc = 2, EndJoin = 3 };

class TContourSegment : public TContourPoint {
public:
    std::uint8_t SegmentAttribute = 0;
    TBaseList* Pieces = nullptr;
    TIntersectPointInfoList* Queue = nullptr;
    TVec3d SourceStart{0, 0, 0};
    TVec3d SourceEnd{0, 0, 0};
    TSegmentKind Kind = TSegmentKind::Line;
    std::uint8_t Mark = 0;

    void Assign(TBaseObject* source) override;
    void NotifyOwner(TBaseObject* sender) override;
    void Destroy() override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    double PrevDirectionAngle() const override;
    double NextDirectionAngle() const override;
    void FreeBooleanInfo() override;
    TContourSegment* AsSegment() override { return this; }

    // The end point (the next vertex's position; the own position without one).
    TVec3d EndPoint() const { return Next ? Next->Position : Position; }

    virtual void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const = 0;
    // Appends the segment's polyline, start included, end excluded.
    virtual void AppendVertices(std::vector<TVec3d>& out) const = 0;
    // Adapts the geometry to a reversed ring.
    virtual void ReverseDirection() {}
    // Queues the intersections with another segment on both (their geometric points found or made
    // in geom); answers whether there was any. Pairs this class does not know give none.
    virtual bool IntersectWith(TContourSegment& other, TGeomPointsList& geom);
    // Queues the geometric point of a vertex that lies strictly inside the segment within the
    // contour epsilon; adds the segment to touched once. Answers whether it did.
    virtual bool AddTouchingPoint(const TContourPoint& vertex, TBaseList& touched, TGeomPointsList& geom);
    // Splits the segment at its queued points (the new vertices take the queued carried values),
    // then frees the queue.
    virtual void InsertQueuedIntersections();
    // The queue, made on first use.
    TIntersectPointInfoList* QueuedIntersections();
    // Splits at a point lying on the segment; answers the vertex that now starts there.
    virtual TContourPoint* SplitAt(const TContourPoint& point, bool& atEnd) = 0;
    virtual TVec3d StartTangent() const;
    virtual TVec3d EndTangent() const { return StartTangent(); }
    virtual TVec3d MiddlePoint() const;
    virtual bool MatchesSameDirection(const TContourSegment& other) const = 0;
    virtual bool MatchesOppositeDirection(const TContourSegment& other) const = 0;
    virtual TVec3d ClosestPoint(const TVec3d& p) const;
    // How far the segment's polyline (its vertices and the next one) may stray from the curve:
    // twice the largest distance of a chord's middle from the curve, and at least 1e-9 of the
    // coordinates.
    double PolylineBand() const;
    // Whether the boolean operations take the segment as the straight chord to the next vertex
    // (curves take part through their polyline).
    virtual bool IsStraight() const { return false; }
    // The next vertex (or, for UpdatePrevDescriptor, the previous one) moved: the segment adapts
    // the geometry that depends on it.
    virtual void UpdateNextDescriptor() {}
    virtual void UpdatePrevDescriptor() {}
    // Fits the curve to its start and end after both vertices were placed directly (without
    // notification) on it or a rounding away, as a boolean result places them (an arc keeps its
    // circle or ellipse and takes their angles).
    virtual void FitToEnds() {}
    // Appends to the target ring the piece moved by the distance to its right (the outer side of
    // a counter-clockwise ring), followed by a join at its end.
    virtual void AppendOffset(TContour& target, double distance) const;
    // Whether the segment is a spline or arc piece, which the boolean operations split at their
    // crossings and keep whole in their results.
    bool IsCurvedPiece() const { return Kind == TSegmentKind::Spline || Kind == TSegmentKind::Arc; }
};

class TContourLineSegment : public TContourSegment {
public:
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const override;
    void AppendVertices(std::vector<TVec3d>& out) const override;
    bool IntersectWith(TContourSegment& other, TGeomPointsList& geom) override;
    bool AddTouchingPoint(const TContourPoint& vertex, TBaseList& touched, TGeomPointsList& geom) override;
    void InsertQueuedIntersections() override;
    TContourPoint* SplitAt(const TContourPoint& point, bool& atEnd) override;
    bool MatchesSameDirection(const TContourSegment& other) const override;
    bool MatchesOppositeDirection(const TContourSegment& other) const override;
    bool IsStraight() const override { return true; }
    void AppendOffset(TContour& target, double distance) const override;

    // Line segments are made and freed in great numbers (every boolean result is made of them):
    // their blocks come from pooled storage (geometry/BlockPool.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

// The records every segment writes (those of its vertex, then the segment's own).
void WriteSegmentRecords(foundation::TClusterWriteContext& context, TContourSegment* segment);

// The class name the built-in contour texts use for line segments.
class TGLExContourLineSegment : public TContourLineSegment {};

} // namespace geometry
