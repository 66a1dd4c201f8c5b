/*
 * Holds the contour model: vertices linked in a circle, rings that own them and sets that own the
 * rings. A change runs upwards through OnChange from vertex to ring to set, and BeginUpdate and
 * EndUpdate gather several changes into one report. A ring of plain lines can be packed, with its
 * vertices kept as values in Packed; the ring methods here either work on those values or turn
 * them into linked objects through MakeDeferredItems. Edits to vertices are journalled before the
 * value changes. List order and the Prev/Next links must agree, so code that reorders items has to
 * relink them.
 */
#include "geometry/Contours.h"

#include "geometry/BlockPool.h"
#include "geometry/CurvedSegments.h"

#include "foundation/ClassRegistry.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorLists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace geometry {

using foundation::ClassOf;
using foundation::JournalAdded;
using foundation::JournalChanged;
using foundation::JournalDeleted;

namespace {} // namespace

namespace {

// Contour objects made under an owner that was not itself made in this undo step report
// themselves as added (a set made inside a new object is part of that object's creation).
void ReportContourCreated(TBaseObject* obj, TObject* owner) {
    TBaseObject* baseOwner = owner ? owner->AsBaseObject() : nullptr;
    if (baseOwner && (baseOwner->Flags & foundation::cfCreated)) return;
    obj->MaskFlags(foundation::cfKeepMask);
    JournalAdded(obj);
}

// The event carries a bare pointer to the list, so an item may report through it only while that
// list exists.
void ForwardChange(void* data, TBaseObject* sender) {
    static_cast<TNotifiedObjectList*>(data)->ItemChanged(sender);
}

// Puts a vertex into a list of linked vertices (a ring or a loose point list) before index.
void InsertLinked(TNotifiedObjectList* list, TContour* ring, TContourPoint* v, int index) {
    // A packed ring needs its vertices as objects before Items and the links are used below.
    list->EnsureItems();
    if (v->Next) { // the vertex sits in a ring or point list already
        // Closes the gap in the old circle. A vertex that was alone there points to itself and has
        // no neighbours to join.
        if (v->Prev && v->Prev != v) {
            v->Prev->Next = v->Next;
            v->Next->Prev = v->Prev;
        }
        if (auto* oldList = dynamic_cast<TBaseList*>(v->Owner)) {
            // Extracted from the old list, so that two lists do not hold the same vertex.
            if (const int at = oldList->IndexOf(v); at >= 0) oldList->ExtractAt(at);
        }
    }
    v->Owner = list;
    v->OwnerRing = ring;
    // A loose point list passes no ring, and its vertices then have no operand list either.
    v->OperandList = v->OwnerRing ? v->OwnerRing->OwnerSet() : nullptr;
    v->OnChange = list->ItemChangedEvent();
    const int n = list->Count;
    if (n == 0) {
        // A lone vertex is its own neighbour, which is why other code tests Prev and Next against
        // the vertex itself.
        v->Next = v->Prev = v;
    } else {
        // The indexes refer to the list before the insertion. With three items, index 0 and index
        // 3 both link the vertex between Items[2] and Items[0]: the circle is the same and only
        // the place in the list differs.
        auto* after = static_cast<TContourPoint*>(list->Items[index == 0 ? n - 1 : index - 1]);
        auto* before = static_cast<TContourPoint*>(list->Items[index == n ? 0 : index]);
        v->Prev = after;
        v->Next = before;
        after->Next = v;
        before->Prev = v;
    }
    list->Insert(index, v);
    // Told last, when the list and the links agree again.
    list->ItemChanged(v);
}

// The value blocks of freed rings serve the next packed rings of the thread (as their item arrays
// do), so that neither asks the heap: at most kMaxKept blocks of kBlock values are kept, larger
// blocks go to the heap as before. A thread that ends frees its store (a ring freed later gives its
// block to the heap).
class TSparePackedBlocks {
public:
    static constexpr std::size_t kBlock = 16;
    static constexpr std::size_t kMaxKept = 256;

    // Null means that no spare block is at hand and the caller has to allocate one. The block
    // taken belongs to the caller and still holds old values.
    static TPackedVertex* Take() {
        if (Closed()) return nullptr;
        Store& s = Local();
        if (s.blocks.empty()) return nullptr;
        TPackedVertex* b = s.blocks.back();
        s.blocks.pop_back();
        return b;
    }
    // On true the store owns the block; on false it stays with the caller, who must free it. Only
    // blocks of exactly kBlock values may be passed, because Take hands them out as that size.
    static bool Keep(TPackedVertex* block) {
        if (Closed()) return false;
        Store& s = Local();
        if (s.blocks.size() >= kMaxKept) return false;
        // Reserved once for the full limit, so later additions do not allocate.
        if (s.blocks.capacity() == 0) s.blocks.reserve(kMaxKept);
        s.blocks.push_back(block);
        return true;
    }

private:
    // Copying is forbidden because the store owns its blocks by raw pointer, and a copy would free
    // them twice.
    struct Store {
        std::vector<TPackedVertex*> blocks;
        Store() = default;
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        ~Store() {
            for (TPackedVertex* b : blocks)
                delete[] b;
        }
    };
    using Thread = TThreadStore<TSparePackedBlocks, Store>;
    static bool Closed() { return Thread::Closed(); }
    static Store& Local() { return Thread::Local(); }
};

// Answers null when the class makes something other than a vertex; that object is freed again and
// the list stays as it was.
TContourPoint* MakePoint(TNotifiedObjectList* list, TContour* ring, const TBaseClass& cls, int index) {
    TBaseObject* obj = cls.Create(list);
    auto* v = dynamic_cast<TContourPoint*>(obj);
    if (!v) {
        foundation::FreeObject(obj);
        return nullptr;
    }
    InsertLinked(list, ring, v, index);
    return v;
}

} // namespace

// The z coordinate is dropped, not rounded.
TVec3d SnapToGrid(const TVec3d& p) {
    return {SnapCoordinate(p.x), SnapCoordinate(p.y), 0.0};
}

// ---------------------------------------------------------------------------------------------

void TNotifiedObject::NotifyOwner(TBaseObject* sender) {
    if (OnChange) OnChange.Routine(OnChange.Data, sender);
}

// Replaces the items with copies of the source's items, each made through CreateItem so that the
// list decides how it is built and linked. Empty slots are skipped, so the copy can be shorter
// than the source.
void TNotifiedObjectList::Assign(TBaseObject* source) {
    auto* other = dynamic_cast<TNotifiedObjectList*>(source);
    if (!other) {
        TBaseOwnList::Assign(source);
        return;
    }
    // Assigning a list to itself must stop here, since Clear would destroy the very items to be
    // copied.
    if (other == this) return;
    other->EnsureItems();
    JournalChanged(this);
    BeginUpdate();
    Clear();
    for (int i = 0; i < other->Count; ++i) {
        TBaseObject* item = other->Items[i] ? other->Items[i]->AsBaseObject() : nullptr;
        if (!item) continue;
        const TBaseClass* cls = foundation::ClassOfObject(item);
        if (TBaseObject* copy = CreateItem(cls ? *cls : ClassOf<TContourLineSegment>())) copy->Assign(item);
    }
    // Set by hand so that EndUpdate has a change to report even when there was nothing to copy.
    ChangePending = true;
    EndUpdate();
}

void TNotifiedObjectList::Changed() {
    // The sender passed on is the list, so listeners do not learn which item changed.
    if (OnChange) OnChange.Routine(OnChange.Data, this);
}

void TNotifiedObjectList::ItemChanged(TBaseObject*) {
    NotifyChanged();
}

TChangeEvent TNotifiedObjectList::ItemChangedEvent() {
    return {&ForwardChange, this};
}

// ---------------------------------------------------------------------------------------------
// TContourPoint

void TContourPoint::OwnerChanged() {
    // Both links are derived from Owner and have to follow it. Outside a ring they become null.
    OwnerRing = dynamic_cast<TContour*>(Owner);
    OperandList = OwnerRing ? OwnerRing->OwnerSet() : nullptr;
}

void TContourPoint::Create(TObject* owner) {
    TNotifiedObject::Create(owner);
    // The ring and operand links are set when the vertex is put into its ring.
    ReportContourCreated(this, owner);
}

// Copies the position and the carried value but none of the links, so the vertex stays where it is
// in its own ring. The owner is told after the base class has copied its part.
void TContourPoint::Assign(TBaseObject* source) {
    if (auto* p = dynamic_cast<TContourPoint*>(source)) {
        JournalChanged(this);
        Position = p->Position;
        Carried = p->Carried;
        TNotifiedObject::Assign(source);
        NotifyOwner(this);
        return;
    }
    TNotifiedObject::Assign(source);
}

void TContourPoint::Destroy() {
    // Journalled first, while the vertex still has its values and neighbours.
    JournalDeleted(this);
    FreeBooleanInfo();
    // Joins the two neighbours to each other. A lone vertex has Prev == this and nothing to join.
    if (Prev && Next && Prev != this) {
        Prev->Next = Next;
        Next->Prev = Prev;
    }
    Prev = Next = nullptr;
    TNotifiedObject::Destroy();
}

void TContourPoint::TransformByMat4s(const TMat4s& m, bool flatten) {
    TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
}

void TContourPoint::TransformByMat4d(const TMat4d& m, bool flatten) {
    TVec3d p = foundation::Vec3dTransformPoint(Position, m);
    if (flatten) p.z = 0;
    MoveTo(p);
}

// Scales about the origin and sets z to 0 if the vertex moves.
void TContourPoint::ScaleXY(double factor) {
    MoveTo({Position.x * factor, Position.y * factor, 0.0});
}

bool TContourPoint::SamePositionAs(const TContourPoint* other) const {
    return other && other->Position.x == Position.x && other->Position.y == Position.y;
}

// Looks back towards the previous vertex, or to the next one when there is no previous. A vertex
// without neighbours answers 0.
double TContourPoint::PrevDirectionAngle() const {
    if (Prev && Prev != this)
        return foundation::Vec3dPseudoAngleXY(
            {Prev->Position.x - Position.x, Prev->Position.y - Position.y, 0.0});
    if (Next && Next != this)
        return foundation::Vec3dPseudoAngleXY(
            {Next->Position.x - Position.x, Next->Position.y - Position.y, 0.0});
    return 0.0;
}

double TContourPoint::NextDirectionAngle() const {
    if (Next && Next != this)
        return foundation::Vec3dPseudoAngleXY(
            {Next->Position.x - Position.x, Next->Position.y - Position.y, 0.0});
    if (Prev && Prev != this)
        return foundation::Vec3dPseudoAngleXY(
            {Prev->Position.x - Position.x, Prev->Position.y - Position.y, 0.0});
    return 0.0;
}

void TContourPoint::FreeBooleanInfo() {
    if (BooleanInfoObject) foundation::FreeAndNil(BooleanInfoObject);
}

// Does nothing when x and y stay the same, even if z differs; SetCoordinate is the way to change z
// alone. The journal call comes before the assignment so that it sees the old position.
void TContourPoint::MoveTo(const TVec3d& p) {
    if (p.x == Position.x && p.y == Position.y) return;
    JournalChanged(this);
    Position = p;
    NotifyOwner(this);
}

void TContourPoint::SetCoordinate(int index, double value) {
    if (Position[index] == value) return;
    JournalChanged(this);
    Position[index] = value;
    NotifyOwner(this);
}

// Journals the change but tells nobody. TContour::Reverse uses it to shift a whole ring without a
// report per vertex.
void TContourPoint::SetPosition(const TVec3d& p) {
    JournalChanged(this);
    Position = p;
}

// Tests each axis by itself, so the accepted area is a square with the border included, not a
// circle.
bool TContourPoint::SameWithinXY(const TVec3d& p, double tolerance) const {
    return std::fabs(p.x - Position.x) <= tolerance && std::fabs(p.y - Position.y) <= tolerance;
}

double TContourPoint::DistanceXY(const TVec3d& p) const {
    return std::hypot(p.x - Position.x, p.y - Position.y);
}

// Made on first request and kept until FreeBooleanInfo or Destroy. Asking for it therefore changes
// the vertex.
TContourPointBooleanInfo* TContourPoint::BooleanInfo() {
    if (!BooleanInfoObject) BooleanInfoObject = TBaseObject::New<TContourPointBooleanInfo>(this);
    return BooleanInfoObject;
}

// Writes the position directly, with neither a journal entry nor a notification.
void TContourPoint::Snap() {
    Position = SnapToGrid(Position);
}

std::string TContourPoint::DebugText() const {
    char buf[64];
    // Each number fills 21 characters, so the text takes 21 + 2 + 21 = 44 and fits the buffer.
    std::snprintf(buf, sizeof buf, "%21g, %21g", Position.x, Position.y);
    return buf;
}

void TContourSlope::TransformByMat4s(const TMat4s& m, bool flatten) {
    TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
}

void TContourSlope::TransformByMat4d(const TMat4d& m, bool flatten) {
    // A slope is a direction, so only the 3x3 part of the matrix applies: moving the contour by
    // (5,0) leaves a slope of (1,2) as it is.
    TVec3d p = foundation::Vec3dTransformByMat3d(Position, foundation::Mat4dToMat3d(m));
    if (flatten) p.z = 0;
    MoveTo(p);
}

// Reports a changed slope as a change of its vertex, so it takes the same path as a move of the
// vertex itself.
static void ForwardToVertex(void* data, TBaseObject*) {
    auto* v = static_cast<TContourPoint*>(data);
    v->NotifyOwner(v);
}

void TContourSplinePoint::AfterCreate() {
    TContourPoint::AfterCreate();
    Include(StartSlope, ExitSlope);
}

void TContourSplinePoint::Create(TObject* owner) {
    TContourPoint::Create(owner);
    StartSlope = TBaseObject::New<TContourStartSlope>(this);
    ExitSlope = TBaseObject::New<TContourExitSlope>(this);
    // The slopes belong to this vertex and point back to it, so they must not outlive it; Destroy
    // frees them first.
    StartSlope->OnChange = {&ForwardToVertex, this};
    ExitSlope->OnChange = {&ForwardToVertex, this};
}

void TContourSplinePoint::Destroy() {
    foundation::FreeAndNil(StartSlope);
    foundation::FreeAndNil(ExitSlope);
    TContourPoint::Destroy();
}

void TContourSplinePoint::Assign(TBaseObject* source) {
    // The slopes are copied before the base class reports the vertex. A source of another class
    // leaves the present slopes untouched.
    if (auto* s = dynamic_cast<TContourSplinePoint*>(source)) {
        StartSlope->Assign(s->StartSlope);
        ExitSlope->Assign(s->ExitSlope);
    }
    TContourPoint::Assign(source);
}

void TContourSplinePoint::TransformByMat4s(const TMat4s& m, bool flatten) {
    TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
}

void TContourSplinePoint::TransformByMat4d(const TMat4d& m, bool flatten) {
    // The slopes go first so that the report of the moved vertex finds them already transformed.
    StartSlope->TransformByMat4d(m, flatten);
    ExitSlope->TransformByMat4d(m, flatten);
    TContourPoint::TransformByMat4d(m, flatten);
}

void TContourCluster::AfterCreate() {
    TContourPoint::AfterCreate();
    Include(Objects);
}

void TContourCluster::Create(TObject* owner) {
    TContourPoint::Create(owner);
    Objects = TBaseObject::New<TBaseList>(this);
}

void TContourCluster::Destroy() {
    foundation::FreeAndNil(Objects);
    TContourPoint::Destroy();
}

// ---------------------------------------------------------------------------------------------
// TContour

void TContour::Create(TObject* owner) {
    TNotifiedObjectList::Create(owner);
    ReportContourCreated(this, owner);
}

void TContour::Assign(TBaseObject* source) {
    if (auto* c = dynamic_cast<TContour*>(source)) {
        JournalChanged(this);
        GroupFlag = c->GroupFlag;
        SavedIntersected = c->SavedIntersected;
        // The short path copies values and makes no objects. It needs a packed source and an
        // untracked target; other cases go through the list copy below. Assigning a ring to itself
        // must not get here, because Clear would empty the source.
        if (c != this && c->IsPacked() && !Tracked) {
            // What the list copy makes of plain lines, kept as values: every vertex assigned (and
            // so changed), the ring told once.
            BeginUpdate();
            Clear();
            Packed.assign(c->Packed.begin(), c->Packed.end());
            // Count has to match the packed values, since callers read it without asking whether
            // the ring is packed.
            Count = static_cast<int>(Packed.size());
            ItemsDeferred = true;
            ItemsChecked = false;
            // One set of flags stands for all packed vertices. MakeDeferredItems hands it to each
            // object it makes.
            PackedFlags = foundation::cfChanged | foundation::cfMarks;
            Change(foundation::cfChildChanged | foundation::cfMarks);
            ChangePending = true;
            EndUpdate();
            return;
        }
    }
    TNotifiedObjectList::Assign(source);
}

void TContour::Destroy() {
    JournalDeleted(this);
    TNotifiedObjectList::Destroy();
    Packed.Release();
}

// Makes room for at least n values, doubling the capacity so that repeated appends stay cheap:
// asking for 17 with a capacity of 16 gives 32. Small requests are rounded up to exactly kBlock,
// so 10 becomes 16 and the block can be reused through the spare store.
void TPackedVertices::Grow(std::size_t n) {
    std::size_t room = std::max(n, 2 * capacity_);
    TPackedVertex* block = nullptr;
    if (room <= TSparePackedBlocks::kBlock) {
        room = TSparePackedBlocks::kBlock;
        block = TSparePackedBlocks::Take();
    }
    if (!block) block = new TPackedVertex[room];
    // The values must be copied before Release, which gives the old block away.
    for (std::size_t i = 0; i < size_; ++i)
        block[i] = data_[i];
    Release();
    data_ = block;
    capacity_ = room;
}

// Goes back to the inline storage, which is part of the object and is not freed. A block of kBlock
// values is offered to the spare store first. The size is left alone, and Grow relies on that.
void TPackedVertices::Release() {
    if (data_ != inline_) {
        if (capacity_ != TSparePackedBlocks::kBlock || !TSparePackedBlocks::Keep(data_)) delete[] data_;
        data_ = inline_;
        capacity_ = kInline;
    }
}

// AddPoint has already linked the vertex and told the ring, so the values are written directly
// without a second report.
void TContour::AppendLineObject(const TVec3d& p, double carried, std::uint8_t mark) {
    auto* s = AddPoint<TContourLineSegment>();
    s->Position = p;
    s->Carried = carried;
    s->Mark = mark;
}

// Turns the packed values into linked vertex objects, in the same order and with the same values.
// A ring that is not packed is left as it is.
void TContour::MakeDeferredItems() {
    if (!ItemsDeferred) return;
    // The list operations below work on the objects from here on.
    ItemsDeferred = false;
    const TPackedVertices& values = Packed;
    const std::uint32_t flags = PackedFlags;
    PackedFlags = 0;
    const int n = Count;
    // Count starts again at 0 and rises with each vertex, because LinkAfterLast finds the last
    // vertex through it.
    Count = 0;
    // The loop writes Items and Data by index, so the room must be there beforehand.
    if (Capacity < n) SetCapacity(n);
    TContours* const set = OwnerSet();
    const TChangeEvent event = ItemChangedEvent();
    for (int k = 0; k < n; ++k) {
        const TPackedVertex& pv = values[static_cast<std::size_t>(k)];
        // As the boolean results make them (TakeResultRings), without telling anyone: the ring
        // holds the same vertices as before, as objects now.
        auto* seg = NewContourObject<TContourLineSegment>(this);
        seg->Owner = this;
        seg->OwnerRing = this;
        seg->OperandList = set;
        seg->OnChange = event;
        seg->Position = {pv.x, pv.y, pv.z};
        seg->Carried = pv.carried;
        seg->Mark = pv.mark;
        seg->Flags |= flags;
        LinkAfterLast(seg); // Count is k here
        Items[static_cast<std::size_t>(k)] = seg;
        Data[static_cast<std::size_t>(k)] = nullptr;
        Count = k + 1;
    }
    ItemsChecked = false;
    // Emptied only now, since the loop reads the values through a reference to this storage.
    Packed.clear();
}

// Drops the packed vertices without making objects, for when the ring's contents are not needed
// any more.
void TContour::DiscardDeferredItems() {
    ItemsDeferred = false;
    Packed.clear();
    PackedFlags = 0;
    Count = 0;
}

void TContour::ItemMoved(TObject* item) {
    if (auto* v = dynamic_cast<TContourPoint*>(item))
        if (TContourSegment* s = v->AsSegment()) s->ReverseDirection();
}

// Rebuilds the circle from the list order. With three vertices, vertex 0 gets Next = 1 and Prev =
// (0 + 3 - 1) % 3 = 2; a single vertex is linked to itself.
void TContour::Relink() {
    for (int i = 0; i < Count; ++i) {
        TContourPoint* v = GetPoint(i);
        v->Next = GetPoint((i + 1) % Count);
        v->Prev = GetPoint((i + Count - 1) % Count);
    }
}

// A vertex carries the mark and carried value of the edge that starts at it, so turning the order
// alone would attach them to the wrong edges. Take A, B, C with edges a (A-B), b (B-C) and c
// (C-A): the result is A with c, C with b, B with a, so edge a now runs from B to A.
void TContour::Reverse() {
    if (IsPacked()) {
        // As below for lines: each vertex takes the position of the one after it, then the order
        // turns round (positions journalled and nobody told, as for the objects).
        std::reverse(Packed.begin(), Packed.end());
        const std::size_t n = Packed.size();
        if (n > 1) {
            const TPackedVertex last = Packed[n - 1];
            // Runs from the back so that each position is read before it is overwritten. The last
            // position is saved above because the first step replaces it.
            for (std::size_t j = n - 1; j > 0; --j) {
                Packed[j].x = Packed[j - 1].x;
                Packed[j].y = Packed[j - 1].y;
                Packed[j].z = Packed[j - 1].z;
            }
            Packed[0].x = last.x;
            Packed[0].y = last.y;
            Packed[0].z = last.z;
        }
        return;
    }
    if (Count > 1) {
        // Saved because the first pass of the loop overwrites it, while the last vertex still
        // needs it.
        const TVec3d first = GetPoint(0)->Position;
        for (int i = 0; i < Count; ++i)
            GetPoint(i)->SetPosition(i + 1 < Count ? GetPoint(i + 1)->Position : first);
    }
    TNotifiedObjectList::Reverse();
    // The list order has changed but the links still show the old one. They must be right before
    // FitToEnds, which depends on the next vertex.
    Relink();
    // The curves fit themselves to their new ends.
    for (int i = 0; i < Count; ++i)
        if (TContourSegment* s = GetPoint(i)->AsSegment(); s && s->IsCurvedPiece()) s->FitToEnds();
}

TBaseObject* TContour::CreateItem(const TBaseClass& cls) {
    return AddPointOfClass(cls);
}

TContourPoint* TContour::AddPointOfClass(const TBaseClass& cls) {
    return InsertPointOfClass(cls, Count);
}

TContourPoint* TContour::InsertPointOfClass(const TBaseClass& cls, int index) {
    return MakePoint(this, this, cls, index);
}

void TContour::InsertPoint(TContourPoint* vertex, int index) {
    InsertLinked(this, this, vertex, index);
}

// Sets the links only. The caller must put the vertex into the list afterwards, since Count and
// Items still have to describe the ring without it.
void TContour::LinkAfterLast(TContourPoint* vertex) {
    const int n = Count;
    if (n == 0) {
        vertex->Next = vertex->Prev = vertex;
        return;
    }
    auto* after = static_cast<TContourPoint*>(Items[static_cast<std::size_t>(n - 1)]);
    auto* before = static_cast<TContourPoint*>(Items[0]);
    vertex->Prev = after;
    vertex->Next = before;
    after->Next = vertex;
    before->Prev = vertex;
}

void TContour::AppendNewPoint(TContourPoint* vertex, TContours* set) {
    // InsertLinked for a vertex in no ring or list, put after the last one (appending moves no
    // item: Add leaves the list as Insert at Count does).
    EnsureItems();
    vertex->Owner = this;
    vertex->OwnerRing = this;
    // The set is taken as given and not checked, so it must be the one OwnerSet would answer.
    vertex->OperandList = set;
    vertex->OnChange = ItemChangedEvent();
    LinkAfterLast(vertex);
    Add(vertex);
    ItemChanged(vertex);
}

// KnownSet is a shortcut that counts only while it still equals Owner, so a ring moved elsewhere
// falls back to the cast. Null means that the ring is in no set.
TContours* TContour::OwnerSet() const {
    if (KnownSet && static_cast<TObject*>(KnownSet) == Owner) return KnownSet;
    return dynamic_cast<TContours*>(Owner);
}

// The first point is not repeated at the end, so callers must close the polyline themselves.
std::vector<TVec3d> TContour::Polyline() const {
    std::vector<TVec3d> pts;
    if (IsPacked()) {
        pts.reserve(Packed.size());
        for (const TPackedVertex& v : Packed)
            pts.push_back({v.x, v.y, v.z});
        return pts;
    }
    for (int i = 0; i < Count; ++i) {
        TContourPoint* v = GetPoint(i);
        if (TContourSegment* s = v->AsSegment())
            s->AppendVertices(pts);
        else
            pts.push_back(v->Position);
    }
    return pts;
}

void TContour::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    // An empty ring keeps this inverted box. Merging it into another box by minimum and maximum
    // changes nothing.
    min = {1e9, 1e9, 1e9};
    max = {-1e9, -1e9, -1e9};
    if (IsPacked()) {
        // A line's bounds: its two ends (each end is the start of the next line), at z = 0
        // unless a matrix places them.
        for (const TPackedVertex& v : Packed) {
            const TVec3d p =
                matrix ? foundation::Vec3dTransformPoint({v.x, v.y, v.z}, *matrix) : TVec3d{v.x, v.y, 0.0};
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], p[k]);
                max[k] = std::max(max[k], p[k]);
            }
        }
        return;
    }
    for (int i = 0; i < Count; ++i) {
        TVec3d a, b;
        TContourPoint* v = GetPoint(i);
        if (TContourSegment* s = v->AsSegment()) {
            s->GetBounds(a, b, matrix);
        } else {
            a = b = matrix ? foundation::Vec3dTransformPoint(v->Position, *matrix) : v->Position;
        }
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], a[k]);
            max[k] = std::max(max[k], b[k]);
        }
    }
}

// Adds up (a.x + b.x) * (b.y - a.y) over the edges and halves the sum; counter-clockwise rings
// come out positive. The square (0,0), (2,0), (2,2), (0,2) gives 0 + 8 + 0 + 0, so 4. Only vertex
// positions count, so a curve contributes as its chord.
double TContour::SignedArea() const {
    double sum = 0.0;
    if (IsPacked()) {
        const std::size_t n = Packed.size();
        for (std::size_t i = 0; i < n; ++i) {
            const TPackedVertex& a = Packed[i];
            const TPackedVertex& b = Packed[i + 1 < n ? i + 1 : 0];
            sum += (a.x + b.x) * (b.y - a.y);
        }
        return sum * 0.5;
    }
    for (int i = 0; i < Count; ++i) {
        const TVec3d& a = GetPoint(i)->Position;
        const TVec3d& b = GetPoint(i + 1 < Count ? i + 1 : 0)->Position;
        sum += (a.x + b.x) * (b.y - a.y);
    }
    return sum * 0.5;
}

bool TContour::IsCounterClockwise() const {
    if (Count == 0) return true;
    return PolylineIsCounterClockwise(Polyline());
}

// Finds the direction by adding up the turns between successive edges, skipping points closer than
// 1e-5. The square (0,0), (2,0), (2,2), (0,2) has three counted turns of a quarter circle, each
// rounded to 1571 thousandths, so the sum is 4713; run the other way it is -4713. Rings without a
// usable direction count as counter-clockwise. The argument is a copy because a closing point is
// removed from it.
bool TContour::PolylineIsCounterClockwise(std::vector<TVec3d> p) {
    auto same = [](const TVec3d& a, const TVec3d& b) {
        return std::fabs(a.x - b.x) <= 1e-5 && std::fabs(a.y - b.y) <= 1e-5 && std::fabs(a.z - b.z) <= 1e-5;
    };
    if (p.size() > 1 && same(p.back(), p.front())) p.pop_back();
    const std::size_t n = p.size();
    if (n <= 1) return true;
    auto far = [](const TVec3d& a, const TVec3d& b) { return std::hypot(a.x - b.x, a.y - b.y) > 1e-5; };
    std::size_t k = 1;
    // Looks for the first point far enough from the start to give the first edge a direction.
    while (k < n - 1 && !far(p[k], p[0]))
        ++k;
    if (k >= n - 1 && !far(p[k], p[0])) return true;
    // At most the last point lies apart from the start, so the ring only goes there and back and
    // has no turning direction.
    if (k >= n - 1) return true;
    double prevAngle = foundation::Vec3dAngleXY({p[k].x - p[0].x, p[k].y - p[0].y, 0.0}, true);
    long long sum = 0;
    for (std::size_t i = k; i < n; ++i) {
        std::size_t j = i + 1;
        while (!far(p[j % n], p[i])) {
            // The limit ends the search when no other point is far enough away, which would
            // otherwise loop for ever.
            if (++j > 2 * n) return true;
        }
        const TVec3d& q = p[j % n];
        const double angle = foundation::Vec3dAngleXY({q.x - p[i].x, q.y - p[i].y, 0.0}, true);
        // Wrapping the difference keeps a step across the end of the angle range from counting as
        // almost a full turn. Rounding to whole thousandths drops tiny wobbles.
        sum += std::lround(static_cast<float>(foundation::WrapAnglePi(angle - prevAngle) * 1000.0));
        prevAngle = angle;
    }
    return sum >= 0;
}

void TContour::MakeCounterClockwise() {
    if (!IsCounterClockwise()) Reverse();
}

void TContour::SetCentredRectangle(double width, double height) {
    Clear();
    // Positive sizes give a counter-clockwise ring from the lower left corner: 4 by 2 makes
    // (-2,-1), (2,-1), (2,1), (-2,1).
    const double w = width / 2, h = height / 2;
    for (auto [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
        AppendLinePoint({x, y, 0.0});
}

void TContour::AppendXYPairs(const std::vector<float>& values) {
    BeginUpdate();
    // A last value without a partner is ignored, so five values make two points.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        AppendLinePoint({values[i], values[i + 1], 0.0});
    EndUpdate();
}

void TContour::TransformByMat4d(const TMat4d& m, bool flatten) {
    if (IsPacked()) {
        // As each line's MoveTo: a vertex whose x or y changes takes the point and tells the ring.
        for (TPackedVertex& v : Packed) {
            TVec3d p = foundation::Vec3dTransformPoint({v.x, v.y, v.z}, m);
            if (flatten) p.z = 0;
            if (p.x == v.x && p.y == v.y) continue;
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            NotifyChanged();
        }
        return;
    }
    for (int i = 0; i < Count; ++i)
        GetPoint(i)->TransformByMat4d(m, flatten);
}

void TContour::TransformByMat4s(const TMat4s& m, bool flatten) {
    if (IsPacked()) {
        TransformByMat4d(foundation::Mat4sToMat4d(m), flatten);
        return;
    }
    for (int i = 0; i < Count; ++i)
        GetPoint(i)->TransformByMat4s(m, flatten);
}

// Compares x and y exactly and ignores z, so a vertex that is off by rounding does not count.
bool TContour::HasVertexAt(const TVec3d& p) const {
    if (IsPacked()) {
        for (const TPackedVertex& v : Packed)
            if (v.x == p.x && v.y == p.y) return true;
        return false;
    }
    for (int i = 0; i < Count; ++i)
        if (GetPoint(i)->Position.x == p.x && GetPoint(i)->Position.y == p.y) return true;
    return false;
}

int TContour::MergeCollinear() {
    // Only straight segments merge; a segment of another kind ends the run.
    if (Count < 3) return 0;
    auto straight = [](TContourPoint* v) {
        TContourSegment* s = v->AsSegment();
        return s && s->IsStraight();
    };
    auto mark = [](TContourPoint* v) { return v->AsSegment() ? v->AsSegment()->Mark : std::uint8_t{0}; };
    auto pt = [](TContourPoint* v) { return TPoint2d{v->Position.x, v->Position.y}; };
    // Works on a copy of the vertex pointers and notes what to drop, so the neighbours used in the
    // tests stay the original ones until the deletions at the end.
    std::vector<TContourPoint*> ring;
    for (int i = 0; i < Count; ++i)
        ring.push_back(GetPoint(i));
    std::vector<char> drop(ring.size(), 0);
    const std::size_t n = ring.size();
    // Index of the segment that starts the current run. Dropping a later vertex of the run
    // lengthens this segment.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < n; ++i) {
        TContourPoint* v = ring[i];
        // Segment i joins the run if it is straight, has the mark of the segment before it and
        // continues in the run's direction. For (0,0), (5,0), (10,0), (10,10), (0,10) only (5,0)
        // is dropped, which leaves four vertices.
        if (straight(v) && straight(ring[kept]) && mark(v) == mark(ring[i - 1]) &&
            SameDirection(pt(ring[kept]), pt(ring[(kept + 1) % n]), pt(v), pt(ring[(i + 1) % n])))
            drop[i] = 1;
        else
            kept = i;
    }
    // The first vertex is judged last, since its line may continue the run that ends the ring.
    // With kept still 0 the whole ring is one run and there is nothing to join.
    if (kept != 0 && straight(ring[0]) && straight(ring[kept]) && mark(ring[0]) == mark(ring[n - 1]) &&
        SameDirection(pt(ring[kept]), pt(ring[(kept + 1) % n]), pt(ring[0]), pt(ring[1])))
        drop[0] = 1;
    int removed = 0;
    // Deletes from the back so that the lower indexes remain valid.
    for (std::size_t i = n; i-- > 0;)
        if (drop[i]) {
            Delete(static_cast<int>(i));
            ++removed;
        }
    return removed;
}

// ---------------------------------------------------------------------------------------------
// TContours

void TContours::Create(TObject* owner) {
    TNotifiedObjectList::Create(owner);
    ReportContourCreated(this, owner);
}

void TContours::Destroy() {
    JournalDeleted(this);
    TNotifiedObjectList::Destroy();
}

void TContours::ItemMoved(TObject* item) {
    if (auto* c = dynamic_cast<TContour*>(item)) c->Reverse();
}

// The requested class is ignored, so copying a set makes plain TContour rings whatever the class
// of the source rings.
TBaseObject* TContours::CreateItem(const TBaseClass&) {
    return AddContour();
}

TContour* TContours::AddContour() {
    TContour* c = NewContourObject<TContour>(this);
    // Set before the ring is added, so OwnerSet already finds the set without a cast when the ring
    // is reported.
    c->KnownSet = this;
    c->OnChange = ItemChangedEvent();
    Add(c);
    ItemChanged(c);
    return c;
}

// The ring runs counter-clockwise from the box's minimum corner, at the height of the box's lowest
// z. The set belongs to the given owner.
TContours* TContours::CreateRectangleFromBox(TObject* owner, const TBox3d& box) {
    TContours* set = TBaseObject::New<TContours>(owner);
    TContour* c = set->AddContour();
    for (auto [x, y] : {std::pair{box.min.x, box.min.y},
                        {box.max.x, box.min.y},
                        {box.max.x, box.max.y},
                        {box.min.x, box.max.y}})
        c->AppendLinePoint({x, y, box.min.z});
    return set;
}

TContours* TContours::CreateConvexHull(const std::vector<TVec3d>& points) {
    // The set has no owner, so the caller has to free it. Without points it holds no ring.
    TContours* set = TBaseObject::New<TContours>(nullptr);
    if (points.empty()) return set;
    // Gift wrapping over the vertex list's own hull steps: from the rightmost item, one step at a
    // time, until the walk comes back to the start or meets an item it already took.
    foundation::TOwned<foundation::TVariableDAffineVectorList> list(
        TBaseObject::New<foundation::TVariableDAffineVectorList>(nullptr));
    for (const TVec3d& p : points)
        list->Add(p);
    double angle = 0;
    const std::int32_t start = list->IndexOfRightmost(angle);
    TContour* ring = set->AddContour();
    std::vector<char> used(points.size(), 0);
    // The used marks guarantee an end after at most one visit per point, even if the walk falls
    // into a loop that misses the start. The angle is carried from one step to the next.
    for (std::int32_t cur = start; cur >= 0 && !used[static_cast<std::size_t>(cur)];) {
        ring->AppendLinePoint(points[static_cast<std::size_t>(cur)]);
        used[static_cast<std::size_t>(cur)] = 1;
        cur = list->NextHullIndex(cur, angle);
        if (cur == start) break;
    }
    return set;
}

void TContours::GetBounds(TVec3d& min, TVec3d& max, const TMat4d* matrix) const {
    if (Count == 0) {
        // An empty set answers a zero box, not the inverted start values used below.
        min = max = {0, 0, 0};
        return;
    }
    min = {1e9, 1e9, 1e9};
    max = {-1e9, -1e9, -1e9};
    for (int i = 0; i < Count; ++i) {
        TVec3d a, b;
        GetContour(i)->GetBounds(a, b, matrix);
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], a[k]);
            max[k] = std::max(max[k], b[k]);
        }
    }
}

void TContours::RemoveDegenerate(int minPoints) {
    // Goes backwards because Delete shifts the items behind it. The area limit is absolute and
    // applies to both directions.
    for (int i = Count - 1; i >= 0; --i) {
        TContour* c = GetContour(i);
        if (c->Count < minPoints || std::fabs(c->SignedArea()) <= 1e-12) Delete(i);
    }
}

// ---------------------------------------------------------------------------------------------
// TPolylineRegion

TPolylineRegion::TPolylineRegion(const TContours& set) {
    // Copies the edges of all rings, so later changes to the set do not reach the region.
    std::vector<TVec3d> pts;
    for (int i = 0; i < set.Count; ++i) {
        const TContour* ring = set.GetContour(i);
        for (int k = 0; k < ring->Count; ++k) {
            TContourPoint* v = ring->GetPoint(k);
            const TContourSegment* s = v->AsSegment();
            pts.clear();
            if (s) s->AppendVertices(pts);
            if (pts.empty()) pts.push_back(v->Position);
            // AppendVertices leaves out the end, so it is added to close the last edge. A vertex
            // that is not a segment uses the next one round the ring.
            pts.push_back(s ? s->EndPoint() : ring->GetPoint((k + 1) % ring->Count)->Position);
            // Straight segments need no margin. For curves the band covers the gap between the
            // polyline and the true shape.
            const double band = s && !s->IsStraight() ? s->PolylineBand() : 0.0;
            for (std::size_t j = 0; j + 1 < pts.size(); ++j)
                edges_.push_back({pts[j].x, pts[j].y, pts[j + 1].x, pts[j + 1].y, band});
        }
    }
}

// Answers true only when no edge comes near the box and the box's middle lies inside, so a box
// touched by an edge counts as not held. In a square from 0 to 10, the box from (1,1) to (2,2)
// meets no edge, and the ray from (1.5,1.5) crosses only the right side, so it is held.
bool TPolylineRegion::HoldsBox(const TVec3d& min, const TVec3d& max) const {
    if (edges_.empty()) return false;
    const double cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2;
    // Flipped at each crossing of the ray. An edge counts when exactly one end lies above cy, so a
    // corner on the ray is not counted twice, and horizontal edges drop out before the division by
    // their height.
    bool inside = false;
    for (const TEdge& e : edges_) {
        // The edge against the box grown by its band: apart when their bounds are, or when the
        // box's corners all lie strictly on one side of the edge's line.
        const double x0 = min.x - e.band, y0 = min.y - e.band, x1 = max.x + e.band, y1 = max.y + e.band;
        if (!(std::max(e.ax, e.bx) < x0 || std::min(e.ax, e.bx) > x1 || std::max(e.ay, e.by) < y0 ||
              std::min(e.ay, e.by) > y1)) {
            const double dx = e.bx - e.ax, dy = e.by - e.ay;
            auto side = [&](double x, double y) { return dx * (y - e.ay) - dy * (x - e.ax); };
            const double s0 = side(x0, y0), s1 = side(x1, y0), s2 = side(x1, y1), s3 = side(x0, y1);
            // A corner exactly on the line gives 0 and so fails both tests; touching counts as
            // meeting.
            if (!((s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0)))
                return false;
        }
        // The crossings of a ray from the box's middle towards +x.
        if ((e.ay > cy) != (e.by > cy) && e.ax + (cy - e.ay) * (e.bx - e.ax) / (e.by - e.ay) > cx)
            inside = !inside;
    }
    return inside;
}

// Areas keep their sign, so clockwise rings subtract: a 10 by 10 outline with a clockwise 2 by 2
// hole gives 96.
double TContours::ContoursTotalArea() const {
    double sum = 0;
    for (int i = 0; i < Count; ++i)
        sum += GetContour(i)->SignedArea();
    return sum;
}

void TContours::TransformByMat4d(const TMat4d& m, bool flatten) {
    // The copy keeps one matrix for all rings, even if the argument refers to something that
    // changes while the rings report.
    const TMat4d copy = m;
    for (int i = 0; i < Count; ++i)
        GetContour(i)->TransformByMat4d(copy, flatten);
}

void TContours::TransformByMat4s(const TMat4s& m, bool flatten) {
    const TMat4s copy = m;
    for (int i = 0; i < Count; ++i)
        GetContour(i)->TransformByMat4s(copy, flatten);
}

void TContours::FlattenZ() {
    for (int i = 0; i < Count; ++i)
        for (int k = 0; k < GetContour(i)->Count; ++k) {
            TContourPoint* v = GetContour(i)->GetPoint(k);
            // SetCoordinate is needed here, because MoveTo ignores a change in z alone.
            if (v->Position.z != 0) v->SetCoordinate(2, 0.0);
        }
}

bool TContours::HasVertexAt(const TContourPoint* vertex) const {
    for (int i = 0; i < Count; ++i)
        if (GetContour(i)->HasVertexAt(vertex->Position)) return true;
    return false;
}

void TSimpleContours::InitTracking(TObject* owner) {
    TContours::InitTracking(owner);
    Tracked = false;
}

// ---------------------------------------------------------------------------------------------
// TContourPointList

TBaseObject* TContourPointList::CreateItem(const TBaseClass& cls) {
    return AddPointOfClass(cls);
}

TContourPoint* TContourPointList::AddPointOfClass(const TBaseClass& cls) {
    // Without a ring the points have no OwnerRing or operand list, yet they are linked in a circle
    // just like ring vertices.
    return MakePoint(this, nullptr, cls, Count);
}

TContourPoint* TContourPointList::InsertPointOfClass(const TBaseClass& cls, int index) {
    return MakePoint(this, nullptr, cls, index);
}

// On equal distances the earlier point wins. An empty list gives null.
TContourPoint* TContourPointList::NearestTo(const TVec3d& p) const {
    TContourPoint* best = nullptr;
    double bestDist = 1e50;
    for (int i = 0; i < Count; ++i) {
        const double d = GetPoint(i)->DistanceXY(p);
        if (d < bestDist) {
            bestDist = d;
            best = GetPoint(i);
        }
    }
    return best;
}

// Searches from the end for an exact match in x and y, and answers -1 when there is none.
int TContourPointList::LastIndexAt(const TVec3d& p) const {
    for (int i = Count - 1; i >= 0; --i)
        if (GetPoint(i)->Position.x == p.x && GetPoint(i)->Position.y == p.y) return i;
    return -1;
}

// Reuses a point with exactly the same x and y, so crossings found several times share one object.
// The cast requires that this list holds geometric points only.
TContourGeomPoint* TGeomPointsList::FindOrCreate(const TVec3d& p) {
    if (const int at = LastIndexAt(p); at >= 0) return static_cast<TContourGeomPoint*>(GetPoint(at));
    // Adding the point and moving it are gathered into one report, so listeners do not see it
    // before it has its position.
    BeginUpdate();
    auto* g = static_cast<TContourGeomPoint*>(AddPointOfClass(ClassOf<TContourGeomPoint>()));
    g->MoveTo({p.x, p.y, 0.0});
    EndUpdate();
    return g;
}

// A null vertex matches nothing and gives -1.
int TContourPointList::LastIndexAt(const TContourPoint* vertex) const {
    for (int i = Count - 1; i >= 0; --i)
        if (GetPoint(i)->SamePositionAs(vertex)) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------

void RegisterContourClasses() {
    // The static makes the registration run once, however often this is called. It has to come
    // before contour texts are loaded, because their vertex classes are looked up by registered
    // name.
    static const bool done = [] {
        foundation::RegisterBaseClasses<
            TContours, TContour, TContourPoint, TContourSlope, TContourStartSlope, TContourExitSlope,
            TContourSegmentCenter, TContourSegmentControlPoint, TIntersectPointInfoList, TContourSegment,
            TContourSegmentEnd, TContourSegmentJoin, TContourLineSegment, TGLExContourLineSegment,
            TContourSplineSegment, TContourSplineJoin, TContourArcSegment, TContourPointBooleanInfo,
            TContourSplinePoint, TContourGeomPoint, TContourPointList, TSegmentList, TGeomPointsList,
            TContourCluster, TContourClusters, TContourSplinePointList, TContourPointsGroup,
            TGroupedContourPoints, TSharedPointsList, TSimpleContours, TExContours, TSuperArc>();
        return true;
    }();
    (void)done;
}

} // namespace geometry
