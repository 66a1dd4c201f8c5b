// Boolean operations on regions bounded by rings of straight segments.
//
// The engine holds two operands (A and B), each a set of closed rings whose region lies on the left
// of every ring (outer rings counter-clockwise, holes clockwise). The pipeline snaps the operands to
// the contour grid, splits their segments at every crossing and touching point, gathers the segment
// ends that meet at one position in an angular ring (a geometric point), classifies every segment as
// outside, inside or shared with the other operand and traces the result rings from the segments
// that the operation keeps. Every step is public: the contour model and the mesh sections drive
// the same building blocks.
//
// The engine keeps its buffers between runs; one engine serves any number of operations.
#pragma once

#include "geometry/ContourGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace geometry {

// The coordinate range of the contour grid (2^29): a ring with a vertex beyond it takes no part.
inline constexpr double kContourCoordinateLimit = 536870912.0;

enum class TBooleanOperation : std::uint8_t { ADD = 0, SUB = 1, AND = 2, XOR = 3, COL = 4 };
enum class TPointClass : std::uint8_t { Undef = 0, Outside = 1, Inside = 2, Shared1 = 3, Shared2 = 4 };

const char* BooleanOperationName(TBooleanOperation op);
const char* PointClassName(TPointClass c);

// The start rule: whether a segment of the given class (of a vertex of operand A or B) belongs to
// the result of an operation, and whether it is traversed forward (true) or backward.
inline bool IsStart(TPointClass cls, TBooleanOperation op, bool inA, bool& forward) {
    forward = true;
    switch (op) {
    case TBooleanOperation::SUB:
        if (inA) return cls == TPointClass::Outside || cls == TPointClass::Shared2;
        forward = false;
        return cls == TPointClass::Inside || cls == TPointClass::Shared2;
    case TBooleanOperation::AND: return cls == TPointClass::Inside || cls == TPointClass::Shared1;
    case TBooleanOperation::XOR:
        if (cls == TPointClass::Inside) {
            forward = false;
            return true;
        }
        return cls == TPointClass::Outside;
    case TBooleanOperation::COL: return false;
    default: return cls == TPointClass::Outside || cls == TPointClass::Shared1;
    }
}

// The common points of two straight segments on the contour grid: their crossing snapped to the
// grid (a shared end point when the segments share one), or the ends of the piece that collinear
// segments share. Neighbouring segments (one starts where the other ends) count only when one
// runs back along the other. Answers the number of points (0 to 2) written to out.
int SegmentCrossings(TPoint2d a0, TPoint2d a1, TPoint2d b0, TPoint2d b1, bool neighbours, TPoint2d out[2]);
// The order of a point along a segment: (e - s) . (p - s), not divided by the length.
inline double LineParameter(TPoint2d s, TPoint2d e, TPoint2d p) {
    return (e.x - s.x) * (p.x - s.x) + (e.y - s.y) * (p.y - s.y);
}

// One vertex of a result ring. `tag` is the tag of the operand vertex whose segment it continues
// (-1 for a vertex made at a split point); `reversed` tells that the segment runs backward.
struct TBooleanResultVertex {
    double x = 0.0;
    double y = 0.0;
    double carried = 0.0;
    std::int32_t tag = -1;
    std::uint8_t mark = 0;
    bool reversed = false;
};

struct TBooleanResultRing {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    std::uint8_t group = 0;       // the group flag of a copied operand ring, else 0
    std::int32_t sourceRing = -1; // the operand ring a whole ring was copied from, else -1
};

struct TBooleanResult {
    std::vector<TBooleanResultVertex> vertices;
    std::vector<TBooleanResultRing> rings;

    void Clear() {
        vertices.clear();
        rings.clear();
    }
    double SignedArea(std::size_t ring) const;
    double TotalArea() const;
    // Checks of a result as a region: the winding number of the rings around a point, and whether
    // two edges cross each other properly (tests every pair: meant for checks, not hot paths).
    int Winding(TPoint2d q) const;
    bool HasCrossingEdges() const;
};

class TBooleanEngine {
public:
    static constexpr int kA = 0;
    static constexpr int kB = 1;

    // Building the operands.
    void Clear();
    // Starts a new ring of an operand; the vertices added next belong to it.
    void BeginRing(int operand, std::uint8_t group = 0);
    // Adds a vertex to the current ring. A position off the contour grid (magnitude 2^29 or more, or
    // not a number) leaves the whole ring out of the operation; the first such ring since Clear is
    // logged.
    void AddVertex(double x, double y, std::uint8_t mark = 0, double carried = 0.0, std::int32_t tag = -1);
    // Vertices added to the current ring as AddVertex adds them one by one, the k-th with the tag
    // firstTag + k (V has x, y, mark and carried).
    template <class V>
    void AddVertices(const V* points, std::size_t count, std::int32_t firstTag);
    // A whole ring of plain vertices (mark 0, no carried value, no tag).
    void AddRing(int operand, const std::vector<TPoint2d>& points, std::uint8_t group = 0);

    // One operand kept for many operations: KeepLoaded keeps the rings loaded since Clear (one
    // operand) and clears the engine; after each Clear, AppendKept adds them again, after whatever
    // was loaded since, with their tags moved by tagOffset (the state is that of loading them
    // anew). Execute then skips the preparation when the other operand's ring stays clear of the
    // kept rings (the result is the same).
    void KeepLoaded();
    void AppendKept(std::int32_t tagOffset);
    // With the kept rings appended: snaps both operands and answers whether the other operand, one
    // ring of at most 16 vertices, stays clear of the kept rings (nothing crosses, touches or
    // coincides: every operation then takes the ring whole or not at all); `inside` then tells
    // whether the ring lies inside the kept operand's region.
    bool RingClearOfKept(bool& inside);
    // The same clearance for a ring given by its positions, already on the grid and not loaded:
    // the kept rings are clean, the ring has at most 16 positions, no two alike, and its box meets
    // no segment box of the kept rings.
    bool PointsClearOfKept(const TPoint2d* points, int count) const;
    // The operand of the kept rings (-1: none kept).
    int KeptOperand() const { return keptOperand_; }

    // The whole pipeline: result := A op B. markMode 0 keeps the marks of the copied segments; on a
    // shared segment, 1 marks the result when both coinciding segments are marked, 2 when either is.
    void Execute(TBooleanOperation op, std::uint8_t markMode, bool selfIntersect, TBooleanResult& result);
    // The pipeline up to the classification of both operands (what Execute does before tracing).
    void Prepare(bool selfIntersect);

    // The building blocks, in pipeline order.
    void SnapVertices(int operand);
    void AddPending();
    void Intersect(int x, int y, bool byGroup);
    void SaveIntersected();
    void RestoreIntersected();
    void MergeCoincidentVertices(int operand);
    // Splits the segments of x at the vertices of y lying on them, and those of y at the vertices of
    // x; with x = y, the segments of each ring of x at the vertices of the operand's other rings
    // (rings sharing part of an edge then share it vertex for vertex).
    void AddTouchingPoints(int x, int y);
    void SplitSelfTouching();
    // Pairs the segments of one operand that run along the same piece in opposite directions (rings
    // of a set sharing an edge): such pieces lie inside the operand's region, so they take no part
    // in classification, point tests or tracing, and their rings are classified vertex by vertex.
    void MarkInternalEdges();
    void Classify(int x, int y);
    // Point test against the rings of an operand (excluding one ring when excludedRing >= 0).
    bool PointInContours(int operand, TPoint2d q, int excludedRing, bool& onBoundary) const;
    void TraceResult(TBooleanOperation op, std::uint8_t markMode, TBooleanResult& result);
    // Removes the vertices that continue the preceding line in the same direction with the same
    // mark; answers the number removed.
    static int MergeCollinear(TBooleanResult& result);

    // Inspection (tests, mesh sections).
    int RingCount() const { return static_cast<int>(rings_.size()); }
    int GeomPointCount() const { return static_cast<int>(geomCount_); }
    bool RingAlive(int ring) const { return rings_[ring].alive != 0; }
    int RingOperand(int ring) const { return rings_[ring].operand; }
    bool RingIntersected(int ring) const { return rings_[ring].intersected != 0; }
    bool RingInside(int ring) const { return rings_[ring].inside != 0; }
    // The vertex positions and classes of a ring in ring order.
    std::vector<TPoint2d> RingPositions(int ring) const;
    std::vector<TPointClass> RingClasses(int ring) const;

private:
    struct Vertex {
        double x, y;
        double carried;
        std::int32_t next, prev;
        std::int32_t ring;
        std::int32_t geom;
        std::int32_t tag;
        std::int32_t matched;     // coinciding segment of the other operand (shared classes)
        std::int32_t matchedIn;   // the same, seen from the end of that segment
        std::int32_t pendingNext; // next pending vertex at the same position
        std::int32_t ordinal;
        std::uint8_t operand, mark, cls, visited, alive, failed;
        std::uint8_t internal; // the segment and an opposite one of the same operand cancel out
    };
    struct Ring {
        std::int32_t first;
        std::int32_t count;
        std::uint8_t operand, group, intersected, saved, inside, alive;
    };
    struct Geom {
        double x, y;
        std::vector<std::int32_t> ring; // descriptors, ascending angle
        std::vector<std::int32_t> linked;
        std::size_t slot; // of its position in slots_
    };
    struct Queued {
        std::int32_t seg;
        std::int32_t geom;
        std::int32_t order;
        double param;
        double carried;
    };
    struct Box {
        double minx, maxx, miny, maxy;
        std::int32_t v;
    };
    struct Slot { // open-addressing map from an exact position to its geometric point and pending vertices
        double x, y;
        std::int32_t geom;
        std::int32_t pending;
        std::uint32_t used;    // the generation that filled the slot
        std::uint8_t operands; // bit k: a vertex of operand k is here; bit 2 + k: more than one
    };

    // The rings of one operand for point tests; with many segments also their boxes in a uniform
    // grid (a segment's key for ties: its ring and its place from the ring's first vertex).
    static constexpr std::size_t kIndexedSegments = 128;
    struct SegmentBox {
        double minx, maxx, miny, maxy;
        std::int32_t v, ring, ordinal;
    };
    struct RingIndex {
        bool valid = false;
        std::vector<std::int32_t> rings;
        std::vector<SegmentBox> segments;
        double x0 = 0, y0 = 0, cell = 1;
        int nx = 0, ny = 0;
        std::vector<std::int32_t> cellStart, cellSegments, fill; // empty: no grid
        std::vector<std::int32_t> nextFull; // per cell: the first column at or after it holding a segment
        std::vector<std::uint32_t> stamp;
        std::uint32_t query = 0;
        int Column(double x) const { return std::clamp(static_cast<int>((x - x0) / cell), 0, nx - 1); }
        int Row(double y) const { return std::clamp(static_cast<int>((y - y0) / cell), 0, ny - 1); }
    };
    RingIndex& IndexOf(int operand) const;
    void InvalidateIndex() { ringIndex_[0].valid = ringIndex_[1].valid = false; }

    // Descriptors: 2 v is the outgoing descriptor of vertex v, 2 v + 1 its incoming one.
    static int DescVertex(int d) { return d >> 1; }
    static bool DescIn(int d) { return (d & 1) != 0; }
    TPoint2d Pos(int v) const { return {verts_[v].x, verts_[v].y}; }
    // The neighbour the descriptor points to.
    TPoint2d DescTarget(int d) const {
        const Vertex& v = verts_[static_cast<std::size_t>(DescVertex(d))];
        return DescIn(d) ? Pos(v.prev) : Pos(v.next);
    }
    void InsertDesc(Geom& g, int d);
    void RemoveDesc(Geom& g, int d);
    int IndexInRing(const Geom& g, int d) const;
    int SegmentOfDesc(int d) const { return DescIn(d) ? verts_[DescVertex(d)].prev : DescVertex(d); }

    int NewVertex(const Vertex& proto) {
        verts_.push_back(proto);
        return static_cast<int>(verts_.size()) - 1;
    }
    int InsertAfter(int seg, double x, double y);
    void Unlink(int v);
    Slot* FindSlot(double x, double y, bool create);
    void RehashSlots(std::size_t capacity);
    int FindOrCreate(double x, double y);
    void Link(int g, int v);
    void BuildDescriptorRings();
    void QueueOn(int seg, int g, double param, double carried);
    void InsertQueuedIntersections();
    void IntersectSegments(int a, int b);
    // Queues the vertex q on the segment when it lies strictly inside it within the tolerance.
    void TouchSegment(int seg, int q, double tolerance);
    // Whether pq lies strictly inside the segment from p0 to p1 within the tolerance (the same
    // answer for the segment's reverse).
    static bool Touches(TPoint2d p0, TPoint2d p1, TPoint2d pq, double tolerance);
    // Intersect(x, y) for x != y; with noteNear, notes the pairs of segments of x and y that come
    // within the tolerance of each other (false when they are too many to be noted).
    bool IntersectOperands(int x, int y, bool noteNear);
    // The boxes of an operand's segments widened by twice the tolerance that reach the other
    // operand's bounds, and (as CollectBoxes makes them) those that reach the bounds unwidened.
    void CollectNearBoxes(int operand, const Box& other, std::vector<Box>& near,
                          std::vector<Box>& inner) const;
    static constexpr std::size_t kAllPairs = 4096; // SweepPairs tests every pair up to this product
    // After the crossings, self-crossings and coincident vertices of the pipeline: whether
    // AddTouchingPoints(x, y) may find a vertex of one operand on a segment of the other (false
    // when none of the noted pairs has one).
    bool NearPairsTouch(int x, int y);
    void TouchOwnRings(int operand);
    bool KeepPointsInBoxes();
    void CollectBoxes(int operand, int ring, int group, std::vector<Box>& out, double inflate,
                      const Box* within = nullptr) const;
    Box OperandBounds(int operand);
    template <class F>
    static void SweepPairs(std::vector<Box>& a, std::vector<Box>& b, F&& f);
    template <class F>
    static void SweepSelf(std::vector<Box>& a, F&& f);
    void DropRing(int ring);
    // Whether a ring is convex and goes round once (its pieces meet only their neighbours).
    bool ConvexOnce(int ring) const;
    bool HasVertexOfOperandAt(int operand, TPoint2d p) const;
    TPointClass RingRule(int d, int y, bool& ok) const;
    int SideAtPoint(const Geom& g, TPoint2d toward, int operand, int excludedRing) const;
    void ClassifyVertices(int ring, int y);
    bool ClassifyVertex(int v, int y, bool first);
    bool DecideAtVertex(int v, TPoint2d q, int operand, int excludedRing, bool& onBoundary) const;
    void CopyRing(int ring, bool reversed, TBooleanResult& result) const;
    void Trace(int startSeg, bool forward, TBooleanOperation op, std::uint8_t markMode,
               TBooleanResult& result);
    void NextAtVertex(int w, bool forward, TBooleanOperation op, int& u, bool& dirForward) const;
    bool StartRule(int v, TBooleanOperation op, bool& forward) const;
    void TraceCol(TBooleanResult& result);

    std::vector<Vertex> verts_;
    std::vector<Ring> rings_;
    std::vector<Geom> geoms_;
    std::size_t geomCount_ = 0;
    std::vector<Slot> slots_;
    std::size_t slotUsed_ = 0;
    std::uint32_t generation_ = 1;
    std::vector<std::int32_t> coincident_;
    std::vector<Queued> queue_;
    struct Keyed { // a point sorted by one coordinate
        double key, other;
        std::int32_t v;
    };
    std::vector<Box> boxA_, boxB_;
    std::vector<Keyed> byX_, byY_;
    struct NearPair {
        std::int32_t a, aEnd, b, bEnd; // a segment of each operand and its end vertex
        std::int32_t nearA, nearB;     // their boxes in nearA_ and nearB_
    };
    std::vector<Box> nearA_, nearB_;
    std::vector<NearPair> nearPairs_;
    Box nearBounds_[2] = {};
    std::vector<std::int32_t> scratch_;
    std::vector<std::int32_t> cellStart_, cellPoints_, cellFill_;
    std::vector<Box> ringBoxes_;
    mutable RingIndex ringIndex_[2];
    mutable std::vector<TPoint2d> targets_; // SideAtPoint's directions of the descriptors at a point
    std::vector<Vertex> keptVerts_;
    std::vector<Ring> keptRings_;
    std::vector<Box> keptBoxes_;
    bool keptClean_ = false;
    bool keptAppended_ = false;
    int keptOperand_ = -1;
    bool ClearOfKept() const;
    std::vector<std::uint8_t> ringMeets_;
    int currentRing_ = -1;
    bool descriptorsBuilt_ = false;
    // Set once the pipeline has linked every position where vertices of both operands meet to a
    // geometric point (so a vertex on none shares its position with no vertex of the other operand).
    bool meetingsLinked_ = false;
    bool boundsValid_ = false;
    bool leftOutLogged_ = false;
    Box bounds_[2] = {};
};

template <class V>
void TBooleanEngine::AddVertices(const V* points, std::size_t count, std::int32_t firstTag) {
    if (count == 0 || currentRing_ < 0 || !rings_[static_cast<std::size_t>(currentRing_)].alive) return;
    for (std::size_t k = 0; k < count; ++k)
        if (!(std::fabs(points[k].x) < kContourCoordinateLimit &&
              std::fabs(points[k].y) < kContourCoordinateLimit)) {
            // A position off the grid drops the ring (and says so) as AddVertex does.
            for (std::size_t i = 0; i < count; ++i)
                AddVertex(points[i].x, points[i].y, points[i].mark, points[i].carried,
                          firstTag + static_cast<std::int32_t>(i));
            return;
        }
    boundsValid_ = false;
    meetingsLinked_ = false;
    InvalidateIndex();
    Ring& r = rings_[static_cast<std::size_t>(currentRing_)];
    const auto base = static_cast<std::int32_t>(verts_.size());
    const auto n = static_cast<std::int32_t>(count);
    // The fields every vertex of the run shares are set once; each vertex is written whole.
    Vertex v{};
    v.ring = currentRing_;
    v.geom = -1;
    v.matched = -1;
    v.matchedIn = -1;
    v.pendingNext = -1;
    v.operand = r.operand;
    v.alive = 1;
    for (std::int32_t k = 0; k < n; ++k) {
        const V& p = points[k];
        v.x = p.x;
        v.y = p.y;
        v.carried = p.carried;
        v.next = base + k + 1;
        v.prev = base + k - 1;
        v.tag = firstTag + k;
        v.mark = p.mark;
        verts_.push_back(v);
    }
    // The run joins the ring between its last vertex and its first.
    const std::int32_t first = r.first >= 0 ? r.first : base;
    const std::int32_t last = r.first >= 0 ? verts_[static_cast<std::size_t>(r.first)].prev : base + n - 1;
    verts_[static_cast<std::size_t>(base)].prev = last;
    verts_[static_cast<std::size_t>(base + n - 1)].next = first;
    verts_[static_cast<std::size_t>(last)].next = base;
    verts_[static_cast<std::size_t>(first)].prev = base + n - 1;
    r.first = first;
    r.count += n;
}

} // namespace geometry
