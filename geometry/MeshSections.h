// Horizontal sections of triangle meshes and the planar segment graph that turns loose cut edges
// into closed rings.
//
// MeshSection cuts a mesh by the two planes bounding a thin height band [bottom, bottom + height]
// and answers the regions the cuts enclose: scene objects take their footprint on a surface from
// it (band 0 .. 0.01, clockwise rings dropped), rooms their outline (band -0.001 .. 0.001,
// clockwise rings subtracted). In the frame of the section (z vertical) the triangles have
// (B - A) x (C - A) pointing into the solid; a solid then gives counter-clockwise rings and a
// cavity (or an inside-out mesh) clockwise ones. The scene's meshes (counter-clockwise seen from
// outside, Y up) have that orientation once Y and Z are exchanged, which mirrors them.
//
// TSegmentPoints is the graph: points (merged within a tolerance) with an angular ring of the
// segment ends that start and of those that end at each point. A segment added and then added in
// reverse cancels, so edges shared by two coplanar triangles vanish. IntersectAll, CloseGaps and
// SplitAtIntersections prepare the graph; BuildContours traces it into rings and consumes it.
#pragma once

#include "foundation/VectorLists.h"
#include "foundation/VectorTypes.h"
#include "geometry/Contours.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sanitizer/asan_interface.h>
#include <utility>
#include <vector>

namespace geometry {

using foundation::TAffineVectorList;
using foundation::TMat4d;
using foundation::TVec3d;
using foundation::TVec3s;

class TSegment;
class TSegmentPoint;
class TSegments;
class TSegmentPoints;

// One end of a segment, linked into the angular ring of its point.
class TSegmentDesc {
public:
    int traceMark = 0;
    // Vec3dPseudoAngleXY of the direction from this end's point towards the segment's other end.
    double key = 0.0;
    TSegments* ring = nullptr; // nil while unlinked
    TSegment* segment = nullptr;
    TSegmentDesc* next = nullptr;
    TSegmentDesc* prev = nullptr;

    TSegmentPoint* Point() const;
    // The point at the segment's other end.
    TSegmentPoint* OtherPoint() const;
    bool IsStart() const;
    bool Linked() const { return ring != nullptr; }
    // The end to walk on from the point of this ring after arriving over `arriving` (an end at
    // this point): the first end counter-clockwise from the way back, real edges before gap edges.
    static TSegmentDesc* ChooseNext(const TSegments& ring, const TSegmentDesc* arriving);
};

// The head of one circular, doubly linked ring of segment ends, in ascending key order.
class TSegments {
public:
    explicit TSegments(TSegmentPoint* owner) : point(owner) {}
    TSegments(const TSegments&) = delete;
    TSegments& operator=(const TSegments&) = delete;

    TSegmentPoint* point;
    TSegmentDesc* first = nullptr; // the end with the smallest key

    bool Empty() const { return first == nullptr; }
    int Count() const;
    // Inserts before the first end whose key is not smaller.
    void Insert(TSegmentDesc* d);
    void Remove(TSegmentDesc* d);
};

class TSegmentPoint {
public:
    explicit TSegmentPoint(const TVec3d& p) : position(p), inRing(this), outRing(this) {}
    TSegmentPoint(const TSegmentPoint&) = delete;
    TSegmentPoint& operator=(const TSegmentPoint&) = delete;

    TVec3d position;   // only x and y count
    TSegments inRing;  // ends of the segments that end here
    TSegments outRing; // ends of the segments that start here

    bool HasSegments() const { return !inRing.Empty() || !outRing.Empty(); }

private:
    friend class TSegmentPoints;
    std::size_t slot_ = 0;    // index in the graph's point list
    std::uint64_t order_ = 0; // order of addition
    int traceNo_ = 0;         // the trace that last visited the point
    std::size_t traceIndex_ = 0;
};

// The points where other segments meet a segment, as (x, y, z, key), key = (p - start) . direction
// in XY, in ascending key order.
class TIntersectionsList {
public:
    struct TItem {
        double x, y, z, key;
    };
    // Adds a point unless it equals an end of the segment or its key is present already.
    void Add(const TSegment& owner, const TVec3d& p);
    std::size_t Count() const { return items_.size(); }
    const TItem& operator[](std::size_t i) const { return items_[i]; }

private:
    std::vector<TItem> items_;
};

class TSegment {
public:
    TSegment(TSegmentPoint* from, TSegmentPoint* to, bool gapSegment);
    ~TSegment();
    TSegment(const TSegment&) = delete;
    TSegment& operator=(const TSegment&) = delete;

    bool gap;
    std::unique_ptr<TIntersectionsList> intersections; // made on first use
    double length;
    TVec3d direction;   // unit; left unnormalised for a zero length
    TSegmentDesc start; // in the out-ring of the start point
    TSegmentDesc end;   // in the in-ring of the end point

    TSegmentPoint* StartPoint() const { return startPoint_; }
    TSegmentPoint* EndPoint() const { return endPoint_; }
    bool Linked() const { return start.Linked() || end.Linked(); }
    // Takes both ends out of their rings.
    void Unlink();
    TIntersectionsList& Intersections();
    // Records on both segments the points where they meet (crossings strictly inside both, and the
    // common points of collinear overlaps).
    static void Intersect(TSegment& a, TSegment& b);

private:
    friend class TSegmentPoints;
    TSegmentPoint* startPoint_;
    TSegmentPoint* endPoint_;
    std::size_t slot_ = 0;
};

// Storage for many small objects of one class: blocks of them in order of making, each freed
// object's place used again, so that objects made together lie together and freeing them all is
// cheap. Free places are poisoned for AddressSanitizer, which then reports their use.
template <class T>
class TObjectPool {
public:
    TObjectPool() = default;
    ~TObjectPool() { Release(); } // every object must be deleted first
    TObjectPool(const TObjectPool&) = delete;
    TObjectPool& operator=(const TObjectPool&) = delete;

    // Deletes an object of the pool (a unique_ptr deleter).
    struct TDelete {
        TObjectPool* pool = nullptr;
        void operator()(T* p) const { pool->Delete(p); }
    };
    using TPtr = std::unique_ptr<T, TDelete>;

    template <class... A>
    TPtr New(A&&... args) {
        void* at;
        if (!free_.empty()) {
            at = free_.back();
            free_.pop_back();
        } else {
            if (blocks_.empty() || used_ == kBlock) {
                blocks_.push_back(std::make_unique_for_overwrite<Place[]>(kBlock));
                ASAN_POISON_MEMORY_REGION(blocks_.back().get(), sizeof(Place) * kBlock);
                used_ = 0;
            }
            at = &blocks_.back()[used_++];
        }
        ASAN_UNPOISON_MEMORY_REGION(at, sizeof(Place));
        return TPtr(new (at) T(std::forward<A>(args)...), TDelete{this});
    }
    void Delete(T* p) {
        p->~T();
        ASAN_POISON_MEMORY_REGION(p, sizeof(Place));
        free_.push_back(p);
    }
    // Frees the storage; only when every object of the pool is deleted.
    void Release() {
        for (const auto& block : blocks_)
            ASAN_UNPOISON_MEMORY_REGION(block.get(), sizeof(Place) * kBlock);
        blocks_.clear();
        free_.clear();
        used_ = 0;
    }

private:
    static constexpr std::size_t kBlock = 256;
    struct alignas(T) Place {
        unsigned char bytes[sizeof(T)];
    };
    std::vector<std::unique_ptr<Place[]>> blocks_;
    std::size_t used_ = 0;
    std::vector<void*> free_;
};

class TSegmentPoints {
public:
    TSegmentPoints() = default;
    ~TSegmentPoints();
    TSegmentPoints(const TSegmentPoints&) = delete;
    TSegmentPoints& operator=(const TSegmentPoints&) = delete;

    // Positions whose x and y both differ by at most this are one point.
    double tolerance = 1e-15;

    // Maps both positions to points (FindOrAddPoint), then AddSegmentBetween.
    TSegment* AddSegment(const TVec3d& from, const TVec3d& to, bool noCancel, bool gap, bool intersect);
    // Adds p -> q, or (unless noCancel) deletes an existing q -> p instead, freeing points left
    // without segments. Answers the new segment, or nil when nothing was added.
    TSegment* AddSegmentBetween(TSegmentPoint* p, TSegmentPoint* q, bool noCancel, bool gap, bool intersect);
    TSegment* AddGapSegment(TSegmentPoint* p, TSegmentPoint* q) {
        return AddSegmentBetween(p, q, true, true, true);
    }
    // The most recently added point within the tolerance of the position, else a new point.
    TSegmentPoint* FindOrAddPoint(const TVec3d& position);

    // Intersects every pair of segments once. The segments are swept along x first, so only pairs
    // whose extents overlap are tested; the result is that of the plain pairwise loop.
    void IntersectAll();
    // The plain pairwise loop (kept for comparison).
    void IntersectAllPairwise();
    // Removes points without segments and joins every loose end to the nearest other point closer
    // than maxDistance by a gap segment.
    void CloseGaps(double maxDistance);
    // Replaces every segment that received intersection points by its pieces.
    void SplitAtIntersections();
    // Traces the graph into rings (consuming it): counter-clockwise rings are added, clockwise ones
    // subtracted, or dropped when skipClockwise is set; open chains contribute their convex hull.
    // The new set belongs to the caller.
    TSimpleContours* BuildContours(bool skipClockwise);
    // The same region as engine rings (plain vertices without tags), for callers that go on with
    // boolean operations before making contour objects.
    void BuildRegion(bool skipClockwise, TBooleanResult& region);

    // Inspection.
    std::size_t PointCount() const { return pointCount_; }
    std::size_t SegmentCount() const { return segmentCount_; }
    // The live points in order of addition, and the live segments.
    std::vector<TSegmentPoint*> Points() const;
    std::vector<TSegment*> Segments() const;
    // The segment p -> q, or nil.
    static TSegment* FindSegment(const TSegmentPoint* p, const TSegmentPoint* q);

    // Deletes a segment and frees its points when they are left without segments.
    void DeleteSegment(TSegment* s, bool freeLonelyPoints);
    void RemovePoint(TSegmentPoint* p);

private:
    struct Trace;
    struct Results;
    struct Loops;
    TSegmentPoint* LeftmostPoint();
    void HashInsert(TSegmentPoint* p);
    void HashErase(TSegmentPoint* p);
    void RebuildHash();
    std::int64_t CellOf(double v) const;
    std::size_t CellHome(std::int64_t ix, std::int64_t iy) const;
    void EmitRing(Trace& t, std::size_t from, bool backward, bool skipClockwise, Results& result);
    // Adds a simple ring to the result, or subtracts it (or the part of it no solid covers) when
    // it is clockwise.
    void ApplyRing(const std::vector<TVec3d>& ring, bool skipClockwise, Results& result);
    void EmitHull(Trace& t, Results& result);
    // How many times the graph's segments, as they were when tracing began, wind round the points
    // just inside a clockwise ring along its edges: more than zero where solids cover it. Answers
    // the least and the most over the edges.
    void WindingInside(const std::vector<TVec3d>& clockwiseRing, int& least, int& most) const;
    void BandWindingEdges();
    std::size_t WindingBand(double y) const;
    void Compact();
    template <class P>
    static void CloseFreedSlots(std::vector<P>& slots, std::size_t live);

    TObjectPool<TSegmentPoint> pointPool_; // before the lists: outlives their objects
    TObjectPool<TSegment> segmentPool_;
    std::vector<TObjectPool<TSegmentPoint>::TPtr> points_; // nil slots are freed points
    std::vector<TObjectPool<TSegment>::TPtr> segments_;    // nil slots are deleted segments
    std::size_t pointCount_ = 0;
    std::size_t segmentCount_ = 0;
    std::uint64_t nextOrder_ = 0;
    int traceNo_ = 0;
    double cellSize_ = 0.0; // cell size of the point hash (0: not built)
    // The point hash: open addressing by cell, linear probing, at most half full.
    struct HashSlot {
        std::int64_t cx, cy;
        TSegmentPoint* point; // nil: free
    };
    std::vector<HashSlot> hash_;
    std::size_t hashUsed_ = 0;
    // The points in LeftmostPoint's order while BuildContours runs.
    struct Ordered {
        TSegmentPoint* point;
        std::size_t slot;
    };
    std::vector<Ordered> leftmost_;
    // The graph's non-horizontal segments when tracing began, by ascending lower y, while clockwise
    // rings are to be subtracted.
    struct WindingEdge {
        double yLow, yHigh, x0, y0, x1, y1;
        int up; // +1 from bottom to top, -1 the other way
    };
    std::vector<WindingEdge> windingEdges_;
    // The same edges by bands of height h: band k holds the edges whose y range meets
    // [y0 + k h, y0 + (k + 1) h], from windingBandStart_[k] on (no bands: scan them all).
    double windingBandY0_ = 0.0, windingBandH_ = 0.0;
    std::vector<std::uint32_t> windingBandStart_, windingBandEdges_;
    std::size_t leftmostCursor_ = 0;
    bool leftmostValid_ = false;
};

// The section of a triangle mesh (three vertices per triangle) in the band [bottom, bottom + height]:
// a new set of rings belonging to the caller.
TSimpleContours* MeshSection(const TVec3s* vertices, std::size_t count, bool skipHoles, double bottom,
                             double height);
inline TSimpleContours* MeshSection(const TAffineVectorList& vertices, bool skipHoles, double bottom,
                                    double height) {
    return MeshSection(vertices.List(), vertices.Count > 0 ? static_cast<std::size_t>(vertices.Count) : 0,
                       skipHoles, bottom, height);
}
inline TSimpleContours* MeshSection(const std::vector<TVec3s>& vertices, bool skipHoles, double bottom,
                                    double height) {
    return MeshSection(vertices.data(), vertices.size(), skipHoles, bottom, height);
}

// Cuts the region on the left of the directed line through point along direction (up to 100 units
// from the point) out of the contours, in place, and records in the collector the edges of the cut
// that lie inside the contours or along their boundary, transformed by the matrix when one is
// given. Answers true.
bool SliceContoursByLine(TContours& contours, const TVec3d& point, const TVec3d& direction,
                         const TMat4d* matrix, TSegmentPoints& collector);

// The cut of one triangle against the band: the segments it adds to the bottom and top collectors.
void ClipTriangle(const TVec3s& a, const TVec3s& b, const TVec3s& c, double lo, double hi,
                  TSegmentPoints& bottom, TSegmentPoints& top);

} // namespace geometry
