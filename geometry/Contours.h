// The contour model: a contour set (TContours) is a list of closed rings (TContour), each a cyclic
// chain of vertices (TContourPoint and its descendants). A region lies on the left of every ring:
// outer rings run counter-clockwise, holes clockwise. Every vertex that is a TContourSegment is the
// start of a piece of boundary reaching to the next vertex of its ring.
#pragma once

#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/VectorTypes.h"
#include "geometry/BooleanEngine.h"
#include "geometry/ContourGrid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace geometry {

using foundation::TBaseClass;
using foundation::TBaseList;
using foundation::TBaseObject;
using foundation::TBox3d;
using foundation::TMat4d;
using foundation::TMat4s;
using foundation::TObject;
using foundation::TVec3d;

class TContours;
class TContour;
class TContourSegment;

// Cluster tags of the contour records.
inline constexpr std::uint32_t tagContourRole = 0x2E001;   // a ring of a set
inline constexpr std::uint32_t tagContourGroup = 0x102102; // the group flag of a ring
inline constexpr std::uint32_t tagContourVertexRole = 0x102101;
// The order of the vertices of a ring and of the rings of a set by ID: written in the undo
// journal's images only (saved files carry the order of their child groups), so that undoing a
// deletion puts the restored object back in its place.
inline constexpr std::uint32_t tagContourVertexOrder = 0x102103;
inline constexpr std::uint32_t tagContoursRingOrder = 0x102104;
inline constexpr std::uint32_t tagPointAttribute = 0x102111;
inline constexpr std::uint32_t tagPointPosition = 0x102112;
inline constexpr std::uint32_t tagPointCarried = 0x102113;
inline constexpr std::uint32_t tagSegmentAttribute = 0x102121;
inline constexpr std::uint32_t tagSegmentSourceStart = 0x102122;
inline constexpr std::uint32_t tagSegmentSourceEnd = 0x102123;
inline constexpr std::uint32_t tagStartSlopeRole = 0x102151;
inline constexpr std::uint32_t tagExitSlopeRole = 0x102152;

// The grid position of a point: x and y to the nearest multiple of the contour epsilon, z = 0.
TVec3d SnapToGrid(const TVec3d& p);

// A change event: a routine with the data it is bound to; the sender is the object that changed.
struct TChangeEvent {
    void (*Routine)(void* data, TBaseObject* sender) = nullptr;
    void* Data = nullptr;
    explicit operator bool() const { return Routine != nullptr; }
};

// An object with a change event that it fires through NotifyOwner.
class TNotifiedObject : public TBaseObject {
public:
    TChangeEvent OnChange;
    // Calls the change event with the sender when one is set.
    virtual void NotifyOwner(TBaseObject* sender);
};

// An owning list with a change event; a change of an item fires it once, or once at the
// outermost EndUpdate while updates are locked.
class TNotifiedObjectList : public foundation::TBaseOwnList {
public:
    TChangeEvent OnChange;

    // Deep copy from another notified list: every item made through CreateItem of its class and
    // assigned from the source item; the event fires once.
    void Assign(TBaseObject* source) override;
    // Fires the change event (deferred by the update lock: the pending flag is ChangePending).
    void Changed() override;
    void ItemChanged(TBaseObject* item);
    // The change event that forwards an item's changes to this list.
    TChangeEvent ItemChangedEvent();
    // Makes an item of the class (or of the list's own item class) appended to the list.
    virtual TBaseObject* CreateItem(const TBaseClass& cls) = 0;
};

// Information a vertex carries through the boolean operations (kept for the mesh sections and
// the files that name the class; the boolean engine keeps its state in its own buffers).
class TContourPointBooleanInfo : public foundation::TSimpleObject {
public:
    TPointClass PointClass = TPointClass::Undef;
    bool Visited = false;
    bool Intersected = false;
};

class TContourPoint : public TNotifiedObject, public foundation::IClusteredIO {
public:
    std::uint8_t Attribute = 0;
    TContourPoint* Next = nullptr;
    TContourPoint* Prev = nullptr;
    TVec3d Position{0, 0, 0};
    TContours* OperandList = nullptr; // the set owning the vertex's ring
    TContourPointBooleanInfo* BooleanInfoObject = nullptr;
    double Carried = 0.0;
    TContour* OwnerRing = nullptr;

    void OwnerChanged() override;
    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;
    void Destroy() override;

    // IClusteredIO
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    virtual void TransformByMat4s(const TMat4s& m, bool flatten);
    virtual void TransformByMat4d(const TMat4d& m, bool flatten);
    virtual void ScaleXY(double factor);
    virtual bool SamePositionAs(const TContourPoint* other) const;
    // Pseudo-angles (0 to 8, growing with the direction angle) of the directions to the previous
    // and to the next vertex.
    virtual double PrevDirectionAngle() const;
    virtual double NextDirectionAngle() const;
    virtual double StartCurvature() const { return 0.0; }
    virtual double EndCurvature() const { return 0.0; }
    virtual void FreeBooleanInfo();

    const TVec3d& GetPosition() const { return Position; }
    double Coordinate(int index) const { return Position[index]; }
    // Takes the position unless x and y are exactly the current ones; journals and notifies.
    void MoveTo(const TVec3d& p);
    void SetCoordinate(int index, double value);
    // Journals and takes the position without notifying.
    void SetPosition(const TVec3d& p);
    bool SameWithinXY(const TVec3d& p, double tolerance) const;
    double DistanceXY(const TVec3d& p) const;
    TContourPointBooleanInfo* BooleanInfo();
    bool HasBooleanInfo() const { return BooleanInfoObject != nullptr; }
    // x and y to the contour grid, z = 0.
    void Snap();
    std::string DebugText() const;
    // The segment that starts at this vertex, nil for a bare vertex.
    virtual TContourSegment* AsSegment() { return nullptr; }
};

class TContourSlope : public TContourPoint {
public:
    // A slope is a direction: transformed without translation.
    void TransformByMat4s(const TMat4s& m, bool flatten) override;
    void TransformByMat4d(const TMat4d& m, bool flatten) override;
};
class TContourStartSlope : public TContourSlope {};
class TContourExitSlope : public TContourSlope {};
class TContourSegmentCenter : public TContourPoint {};
class TContourSegmentControlPoint : public TContourPoint {};
class TContourGeomPoint : public TContourPoint {};

// A vertex owning a start slope and an exit slope.
class TContourSplinePoint : public TContourPoint {
public:
    TContourStartSlope* StartSlope = nullptr;
    TContourExitSlope* ExitSlope = nullptr;

    void AfterCreate() override;
    void Create(TObject* owner) override;
    // Frees the slopes with the vertex.
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void TransformByMat4s(const TMat4s& m, bool flatten) override;
    void TransformByMat4d(const TMat4d& m, bool flatten) override;
    void Write(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// A vertex owning a plain list of further objects.
class TContourCluster : public TContourPoint {
public:
    TBaseList* Objects = nullptr;
    void AfterCreate() override;
    void Create(TObject* owner) override;
    // Frees the list (not the objects it names) with the vertex.
    void Destroy() override;
};

// A vertex of a ring kept as plain values: a TContourLineSegment with nothing else set (attribute
// bytes 0, no source ends, no boolean information), at its position with its carried value and
// mark.
struct TPackedVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double carried = 0.0;
    std::uint8_t mark = 0;
};

// The values of a packed ring: up to kInline of them in the ring itself (a tile's piece, a
// rectangle), more in a block on the heap (the blocks of freed rings serve the next rings of the
// thread, see Contours.cpp).
class TPackedVertices {
public:
    static constexpr std::size_t kInline = 4;
    TPackedVertices() = default;
    TPackedVertices(const TPackedVertices&) = delete;
    TPackedVertices& operator=(const TPackedVertices&) = delete;
    ~TPackedVertices() { Release(); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    TPackedVertex* data() { return data_; }
    const TPackedVertex* data() const { return data_; }
    TPackedVertex* begin() { return data_; }
    TPackedVertex* end() { return data_ + size_; }
    const TPackedVertex* begin() const { return data_; }
    const TPackedVertex* end() const { return data_ + size_; }
    TPackedVertex& operator[](std::size_t i) { return data_[i]; }
    const TPackedVertex& operator[](std::size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    // Room for n values (at least twice the present room when it grows).
    void reserve(std::size_t n) {
        if (n > capacity_) Grow(n);
    }
    void push_back(const TPackedVertex& v) {
        if (size_ == capacity_) Grow(size_ + 1);
        data_[size_++] = v;
    }
    void assign(const TPackedVertex* first, const TPackedVertex* last) {
        const auto n = static_cast<std::size_t>(last - first);
        size_ = 0;
        reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            data_[i] = first[i];
        size_ = n;
    }
    // Gives a heap block back (to the thread's store) and returns to the values in the ring.
    void Release();

private:
    void Grow(std::size_t n);
    TPackedVertex inline_[kInline];
    TPackedVertex* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

// One closed ring of vertices.
//
// A ring that the journal does not follow may keep its vertices as plain values (Packed, with
// ItemsDeferred set) when all of them are plain line segments: the boolean results, the copies of
// such rings and the rings made by AppendLinePoint. Its vertex objects are made when a caller first
// asks for one (GetPoint, any list operation), each as the object the ring would otherwise have
// held; the operations that read the whole ring (the boolean operations, areas, bounds, copies,
// tessellation) read the values and make none.
class TContour : public TNotifiedObjectList, public foundation::IClusteredIO {
public:
    std::uint8_t Intersected = 0;
    std::uint8_t SavedIntersected = 0;
    std::uint8_t Inside = 0;
    std::uint8_t GroupFlag = 0;
    TContours* KnownSet = nullptr; // the set that made the ring (OwnerSet without a cast)

    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;
    void Destroy() override;
    void ItemMoved(TObject* item) override;
    // Keeps every segment's geometry: each vertex takes the old position of the vertex after it,
    // then the order is reversed (each vertex adapting its segment, ReverseDirection).
    void Reverse() override;
    TBaseObject* CreateItem(const TBaseClass& cls) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    TContourPoint* AddPointOfClass(const TBaseClass& cls);
    template <class T>
    T* AddPoint() {
        return static_cast<T*>(AddPointOfClass(foundation::ClassOf<T>()));
    }
    TContourPoint* InsertPointOfClass(const TBaseClass& cls, int index);
    // Unlinks the vertex from any ring and list, links it in before the vertex at index.
    void InsertPoint(TContourPoint* vertex, int index);
    // InsertPoint(vertex, Count) for a vertex just made that is in no ring or list yet; set is
    // OwnerSet() (asked once by a caller appending many).
    void AppendNewPoint(TContourPoint* vertex, TContours* set);
    TContourPoint* FirstPoint() const { return Count ? GetPoint(0) : nullptr; }
    TContourPoint* LastPoint() const { return Count ? GetPoint(Count - 1) : nullptr; }
    TContourPoint* GetPoint(int index) const {
        EnsureItems();
        return static_cast<TContourPoint*>(Items[index]);
    }
    TContours* OwnerSet() const;

    // --- vertices kept as plain values
    // The values while IsPacked (one per vertex, Count of them).
    TPackedVertices Packed;
    // The change flags the vertex objects take when they are made.
    std::uint32_t PackedFlags = 0;
    bool IsPacked() const { return ItemsDeferred; }
    // Whether the ring may take vertices as values: the journal does not follow it, and it is
    // empty or packed already.
    bool CanPack() const { return !Tracked && (Count == 0 || ItemsDeferred); }
    // Appends a plain line segment vertex at p, as AddPoint<TContourLineSegment>() with its
    // position set directly would: as a value where the ring CanPack, else as an object.
    void AppendLinePoint(const TVec3d& p, double carried = 0.0, std::uint8_t mark = 0) {
        if (!CanPack()) {
            AppendLineObject(p, carried, mark);
            return;
        }
        Packed.push_back({p.x, p.y, p.z, carried, mark});
        ItemsDeferred = true;
        ++Count;
        ItemsChecked = false;
        // As for an object: the list's insertion tells, then the vertex's arrival (while updates
        // are locked, both only leave the change pending).
        if (UpdateLock > 0) {
            ChangePending = true;
        } else {
            NotifyChanged();
            NotifyChanged();
        }
    }
    void ReservePacked(std::size_t n) { Packed.reserve(n); }
    // AppendLinePoint of a ring that cannot pack: the vertex as an object.
    void AppendLineObject(const TVec3d& p, double carried, std::uint8_t mark);
    void MakeDeferredItems() override;
    void DiscardDeferredItems() override;
    // A ring deleted without FreeObject drops its values here, while it still knows them.
    ~TContour() override {
        if (ItemsDeferred) DiscardDeferredItems();
    }

    // Starts from the empty box (1e9 .. -1e9) and adds every segment's bounds.
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix = nullptr) const;
    double SignedArea() const;
    // By the sum of the turning angles of the ring's polyline.
    bool IsCounterClockwise() const;
    // The same test on a ring's polyline (what Polyline answers).
    static bool PolylineIsCounterClockwise(std::vector<TVec3d> polyline);
    void MakeCounterClockwise();
    void SetCentredRectangle(double width, double height);
    void AppendXYPairs(const std::vector<float>& values);
    void TransformByMat4d(const TMat4d& m, bool flatten);
    void TransformByMat4s(const TMat4s& m, bool flatten);
    bool HasVertexAt(const TVec3d& p) const;
    // Puts the vertices in the order of a journal image's order record and relinks the ring.
    void ApplyPendingOrder();
    std::vector<std::uint32_t> PendingOrder;
    // The ring's polyline: every segment's points (a line its start).
    std::vector<TVec3d> Polyline() const;
    // Removes the vertices that continue the preceding line in the same direction with the same
    // mark; answers the number removed.
    int MergeCollinear();

    // Rings are made and freed with every boolean result: pooled storage (geometry/BlockPool.h),
    // and the item arrays of freed rings serve the next rings of the thread.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    void SetCapacity(int n) override;

private:
    void Relink();
    // Links a vertex in after the last one (before the first), without putting it in the list.
    void LinkAfterLast(TContourPoint* vertex);
};

// The contour set.
class TContours : public TNotifiedObjectList, public foundation::IClusteredIO {
public:
    void Create(TObject* owner) override;
    void Destroy() override;
    void ItemMoved(TObject* item) override;
    TBaseObject* CreateItem(const TBaseClass& cls) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // One ring of four line segments, counter-clockwise, at z = min.z.
    static TContours* CreateRectangleFromBox(TObject* owner, const TBox3d& box);
    // The convex hull of the points by gift wrapping (no owner; nil points: an empty set).
    static TContours* CreateConvexHull(const std::vector<TVec3d>& points);

    TContour* AddContour();
    TContour* GetContour(int index) const { return static_cast<TContour*>(Items[index]); }
    // Union of the rings' bounds; an empty set gives (0, 0, 0) for both corners.
    void GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix = nullptr) const;
    // Deletes every ring with fewer than minPoints vertices or |area| <= 1e-12.
    void RemoveDegenerate(int minPoints);
    double ContoursTotalArea() const;
    void TransformByMat4d(const TMat4d& m, bool flatten);
    void TransformByMat4s(const TMat4s& m, bool flatten);
    void FlattenZ();
    bool HasVertexAt(const TContourPoint* vertex) const;
    // Puts the rings in the order of a journal image's order record.
    void ApplyPendingOrder();
    std::vector<std::uint32_t> PendingOrder;

    // --- boolean operations (the operands are not changed; the caller owns the result)

    // result := this op other (other may be nil: an empty operand); the matrix applies to the
    // copy of other, with z set to 0. resultClass: a TContours class, nil for TSimpleContours.
    TContours* BooleanOp(TBooleanOperation op, const TContours* other,
                         const TBaseClass* resultClass = nullptr, const TMat4d* matrix = nullptr,
                         bool selfIntersect = false) const;
    TContours* BooleanOpMarked(TBooleanOperation op, const TContours* other, std::uint8_t markMode,
                               const TBaseClass* resultClass = nullptr, const TMat4s* matrix = nullptr,
                               bool selfIntersect = false) const;
    // this := this op other.
    void ApplyBooleanOp(TBooleanOperation op, const TContours* other, const TMat4d* matrix = nullptr,
                        bool selfIntersect = false);
    // Cuts the set along the line through point in direction: left part and right part (made here,
    // owned by the caller). Rings reaching farther than 100 units from the point are cut off.
    void SplitByLine(const TVec3d& point, const TVec3d& direction, TContours*& left, TContours*& right,
                     const TBaseClass* resultClass = nullptr) const;
    // Whether q lies inside the region (excluding one ring; optionally only the rings in filter).
    bool PointInContours(const TVec3d& q, const TContour* excluded, bool& onBoundary,
                         const TBaseList* filter = nullptr) const;
    int MergeCollinear();

    // Loads the set's rings into an operand of the engine (the vertices get tags into `sources`);
    // answers whether a loaded ring holds a spline or arc piece (which the engine meets as its
    // polyline: the boolean operations then split such pieces at their crossings first).
    bool LoadOperand(TBooleanEngine& engine, int operand, std::vector<const TContourPoint*>& sources,
                     const TMat4d* matrix = nullptr, const TBaseList* filter = nullptr,
                     std::vector<const TContour*>* rings = nullptr) const;
    // Fills this set with an engine result whose tags refer to `sources`. A run of result vertices
    // that retraces a whole spline or arc piece of the sources (forward or backward) becomes a
    // copy of that piece.
    void TakeResult(const TBooleanResult& result, const std::vector<const TContourPoint*>& sources);
    // The same, leaving out the result rings for which `kept` names a ring.
    void TakeResultRings(const TBooleanResult& result, const std::vector<const TContourPoint*>& sources,
                         const std::vector<TContour*>* kept);

    // Sets are made and freed with every boolean result: pooled storage (geometry/BlockPool.h),
    // and the item arrays of freed sets serve the next sets of the thread.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    void SetCapacity(int n) override;
};

// Many boolean operations against one set (a room against every tile): the set is loaded once and
// each operation starts from the kept copy, since the engine splits its operands as it runs. The
// results are those of TContours::BooleanOp / BooleanOpMarked; the kept set must stay alive and
// unchanged while the session is used. A small ring of straight pieces that stays clear of the
// kept boundary takes no operation for AND (and for other minus kept): its result is made from
// the ring as the operation would have copied it, object for object the same.
class TBooleanSession {
public:
    // keptFirst: operations are kept op other; else other op kept. The matrix applies to the kept
    // set when it is the second operand.
    explicit TBooleanSession(const TContours& kept, bool keptFirst = false, const TMat4d* matrix = nullptr);
    TBooleanSession(const TBooleanSession&) = delete;
    TBooleanSession& operator=(const TBooleanSession&) = delete;
    // A new result set (of resultClass, else TSimpleContours) belonging to the caller; the matrix
    // applies to other when it is the second operand.
    TContours* Apply(const TContours& other, TBooleanOperation op, std::uint8_t markMode = 0,
                     const TBaseClass* resultClass = nullptr, const TMat4d* matrix = nullptr,
                     bool selfIntersect = false);
    // What Apply makes its result set of: the engine's result and the vertices its tags refer to
    // (both held by the session until its next operation).
    void Compute(const TContours& other, TBooleanOperation op, std::uint8_t markMode, const TMat4d* matrix,
                 bool selfIntersect, const TBooleanResult*& result,
                 const std::vector<const TContourPoint*>*& sources);

    // Where other (with the matrix, in either order) lies against the kept set when that is
    // known without an operation: Inside or Outside when its one ring (of at most 16 vertices)
    // stays clear of the kept set's boundary, else Crossing.
    enum class TRelation : std::uint8_t { Crossing, Inside, Outside };
    TRelation Relation(const TContours& other, const TMat4d* matrix = nullptr);
    // How many results of Apply came from the quick answer, without an operation.
    std::size_t QuickResults() const { return quickResults_; }
    // Whether the last Compute met a spline or arc piece in either operand: it then computed
    // nothing, and Apply takes the operation on curved operands.
    bool MetCurves() const { return metCurves_; }

private:
    // Where other's one ring of at most 16 straight pieces lies against the kept set when it stays
    // clear of the kept boundary: 1 inside, 0 outside, -1 not known so (the operation decides).
    // Fills quick_ with its positions on the grid and sources_ with its vertices (tags 0 to n - 1).
    int QuickClass(const TContours& other, const TMat4d* matrix);

    TBooleanEngine engine_;
    bool keptFirst_;
    std::vector<const TContourPoint*> kept_, sources_;
    TBooleanResult result_;
    // The kept rings alone, on the grid, for the point tests of the quick answers, and the middle
    // of each one's first segment (where the operation tests whether the kept ring lies inside
    // the other ring).
    TBooleanEngine keptAlone_;
    std::vector<TPoint2d> keptMiddles_;
    std::vector<TPoint2d> quick_;
    std::vector<TBooleanResultVertex> quickVertices_; // the ring as the operation would copy it
    std::size_t quickResults_ = 0;
    const TContours* keptSet_;
    bool keptCurved_ = false;
    bool hasKeptMatrix_ = false;
    bool metCurves_ = false;
    TMat4d keptMatrix_{};
};

// The region of a set's rings for quick point tests: their polylines, each edge with the band
// about it in which the boundary it stands for lies (none for straight pieces).
class TPolylineRegion {
public:
    explicit TPolylineRegion(const TContours& set);
    // Whether the box lies wholly inside the region, clear of its boundary (a box that comes
    // within an edge's band of it is not known to, and answers false).
    bool HoldsBox(const TVec3d& min, const TVec3d& max) const;

private:
    struct TEdge {
        double ax, ay, bx, by, band;
    };
    std::vector<TEdge> edges_;
};

// Whether a ring of the set holds a spline or arc piece.
bool HasCurvedPieces(const TContours& set);
// Splits the spline and arc pieces of either set at their exact crossings with the other set's
// pieces, and the other set's pieces there, so that both meet at common vertices.
void SplitAtCurveCrossings(TContours& a, TContours& b);
// result := a op b for operands that may hold curved pieces: copies of both (the matrix applied to
// b's with z set to 0) are split at their crossings, the engine runs on their polylines, and the
// result keeps the pieces whole. The caller owns the result (of resultClass, else
// TSimpleContours).
TContours* CurvedBooleanOp(TBooleanOperation op, const TContours& a, const TContours* b,
                           std::uint8_t markMode, const TBaseClass* resultClass, const TMat4d* matrix,
                           bool selfIntersect);

// The second operand of TContours::BooleanOp, BooleanOpMarked and ApplyBooleanOp is kept loaded
// (as a session keeps it) while the calls of a thread repeat it: the same set with the same
// matrix, holding the same ring and vertex objects with the same classes, positions, carried
// values and marks as when it was loaded (a set that was changed or freed is loaded anew). The
// results are those of loading it each time. Off (tests compare the plain operation): answers the
// setting it replaces.
bool KeepRepeatedOperands(bool keep);
// How many operations of this thread have taken a kept second operand so far.
std::size_t KeptOperandUses();

// The vertex that the sources of TContours::LoadOperand name for a vertex of a packed ring: a
// plain line segment with nothing set (a result vertex made from it is a plain line).
const TContourPoint* PackedVertexSource();

// The class of temporary and result sets: never followed by the undo journal.
class TSimpleContours : public TContours {
public:
    void InitTracking(TObject* owner) override;
};

// The outline kind of the room model's proxy caps: a contour set like any other, journalled.
class TExContours : public TContours {};

// A loose ring of vertices (geometric points and the like).
class TContourPointList : public TNotifiedObjectList {
public:
    TBaseObject* CreateItem(const TBaseClass& cls) override;
    TContourPoint* AddPointOfClass(const TBaseClass& cls);
    TContourPoint* InsertPointOfClass(const TBaseClass& cls, int index);
    TContourPoint* GetPoint(int index) const { return static_cast<TContourPoint*>(Items[index]); }
    // The vertex nearest to p in x and y (the first of equal distances); nil when empty.
    TContourPoint* NearestTo(const TVec3d& p) const;
    // The last vertex exactly at p's x and y; -1.
    int LastIndexAt(const TVec3d& p) const;
    int LastIndexAt(const TContourPoint* vertex) const;
    // The point test: every vertex gets the class Inside or Outside of the region (a vertex on
    // its boundary takes the class of the vertex before it, Outside for the first).
    void ClassifyPoints(const TContours& region);
};
// The geometric points of an operation: one per exact position.
class TGeomPointsList : public TContourPointList {
public:
    // The last geometric point at exactly p's x and y, or a new one there.
    TContourGeomPoint* FindOrCreate(const TVec3d& p);
};
class TContourClusters : public TContourPointList {};
class TContourSplinePointList : public TContourPointList {};

class TSegmentList : public TBaseList {};
class TContourPointsGroup : public TBaseList {};
class TSharedPointsList : public TBaseList {};
class TGroupedContourPoints : public foundation::TBaseOwnList {};

// Registers the contour classes by name with the class registry (once).
void RegisterContourClasses();

} // namespace geometry

#include "geometry/ContourSegment.h"
