// Cluster records of the contour model.
#include "geometry/Contours.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"

#include <cstring>

namespace geometry {

using namespace foundation;

namespace {

// The point, segment and spline point writers all start with these records, so the base fields
// carry the same tags in each of them.
void WritePointRecords(TClusterWriteContext& c, TContourPoint* v) {
    WriteObjectIDRecord(c, v);
    c.Writer->WriteByte(tagPointAttribute, v->Attribute);
    c.Writer->WriteDAffineVector(tagPointPosition, v->Position);
    c.Writer->WriteDouble(tagPointCarried, v->Carried);
}

// The journal's delete record: the child with the record's ID leaves the pending fix-ups and is
// deleted; rrNotMine when no child has it.
int DeleteChildByRecord(TClusterReadContext& c, TBaseList* list) {
    const std::uint32_t id = c.Reader->GetCardinal();
    const int index = list->IndexOfID(id);
    if (index < 0) return rrNotMine;
    // The fix-ups are dropped while Items[index] still is the child; after Delete that slot no
    // longer refers to it.
    if (c.Assigner) c.Assigner->RemoveTasksOf(list->Items[index]);
    list->Delete(index);
    return rrHandled;
}

// Writes one buffer of 32-bit IDs in list order, and nothing at all when WriteAll is set. An item
// that is null or no TBaseObject keeps its place as 0, which ReorderItems skips on reading.
void WriteItemOrder(TClusterWriteContext& c, TBaseList* list, std::uint32_t tag) {
    if (c.WriteAll) return;
    list->EnsureItems();
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < list->Count; ++i) {
        TBaseObject* item = list->Items[i] ? list->Items[i]->AsBaseObject() : nullptr;
        ids.push_back(item ? item->ID : 0);
    }
    c.Writer->WriteBuffer(tag, ids.data(), ids.size() * sizeof(std::uint32_t));
}

// Parks the order in PendingOrder and then applies it. The writers put the order record before the
// children, so with an Assigner the reordering is queued as a post task; run at once, it could not
// find children that are still to be read. Without an Assigner it runs immediately on the items
// present.
template <class L>
int ReadItemOrder(TClusterReadContext& c, L* list) {
    const std::vector<std::uint8_t> bytes = c.Reader->ReadBytes();
    // Only whole IDs count: 10 bytes give 2 IDs and the last 2 bytes are ignored. The assignment
    // also replaces an order left from an earlier record.
    list->PendingOrder.assign(bytes.size() / 4, 0);
    if (!list->PendingOrder.empty())
        std::memcpy(list->PendingOrder.data(), bytes.data(), list->PendingOrder.size() * 4);
    if (c.Assigner)
        c.Assigner->AddPostTask(list, MakeExecEvent<&L::ApplyPendingOrder>(list));
    else
        list->ApplyPendingOrder();
    return rrHandled;
}

// The items named by the order first, in that order; the others after them as they stand.
void ReorderItems(TBaseList* list, const std::vector<std::uint32_t>& order) {
    list->EnsureItems();
    std::vector<TObject*> ordered;
    std::vector<void*> data;
    std::vector<char> taken(static_cast<std::size_t>(list->Count), 0);
    for (std::uint32_t id : order) {
        const int index = id ? list->IndexOfID(id) : -1;
        // Zero, unknown and repeated IDs are passed over. Items with IDs 5, 7, 9 and the order 9,
        // 0, 5, 9 end up as 9, 5, 7.
        if (index < 0 || taken[static_cast<std::size_t>(index)]) continue;
        taken[static_cast<std::size_t>(index)] = 1;
        ordered.push_back(list->Items[index]);
        data.push_back(list->Data[index]);
    }
    // With the leftovers added, ordered holds each slot's item exactly once, so writing it back
    // below neither loses nor doubles a pointer. Data is carried along so that each entry stays
    // with its item.
    for (int i = 0; i < list->Count; ++i)
        if (!taken[static_cast<std::size_t>(i)]) {
            ordered.push_back(list->Items[i]);
            data.push_back(list->Data[i]);
        }
    for (int i = 0; i < list->Count; ++i) {
        list->Items[i] = ordered[static_cast<std::size_t>(i)];
        list->Data[i] = data[static_cast<std::size_t>(i)];
    }
}

// Whether a list makes a new child for a child group: when the whole tree is read, when the group
// names a class outside the list's item classes, or when no child has the group's ID.
// The child a list's group goes to: the existing child with the group's ID (a journal image of
// an object that is still there), else nil and the list makes one.
TObject* ExistingChild(TClusterReadContext& c, TBaseList* list, std::uint32_t id) {
    // With UseIDMap the group's ID is not matched against the children in the list, and an ID of 0
    // names no object; in both cases the caller makes a new child.
    if (c.UseIDMap || id == 0) return nullptr;
    const int index = list->IndexOfID(id);
    return index >= 0 ? list->Items[index] : nullptr;
}

} // namespace

// --- TContourPoint

void TContourPoint::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) WritePointRecords(c, this);
    // The object's end is written even when its own records are left out.
    EndObjectWrite(c, this);
}

int TContourPoint::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    switch (c.Reader->Tag()) {
    case tagPointAttribute: Attribute = c.Reader->GetByte(); return rrHandled;
    case tagPointPosition: c.Reader->ReadDAffineVector(Position); return rrHandled;
    case tagPointCarried: Carried = c.Reader->GetDouble(); return rrHandled;
    }
    return rrNotMine;
}

// A point has no children, so every role is declined.
TChildAnswer TContourPoint::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                        const std::string&, std::uint32_t) {
    return nullptr;
}

// --- TContourSegment

void WriteSegmentRecords(TClusterWriteContext& c, TContourSegment* s) {
    WritePointRecords(c, s);
    c.Writer->WriteByte(tagSegmentAttribute, s->SegmentAttribute);
    c.Writer->WriteDAffineVector(tagSegmentSourceStart, s->SourceStart);
    c.Writer->WriteDAffineVector(tagSegmentSourceEnd, s->SourceEnd);
}

void TContourSegment::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) WriteSegmentRecords(c, this);
    EndObjectWrite(c, this);
}

// The segment's own tags are tried first; all others, the object ID record included, fall through
// to the point's reader.
int TContourSegment::ReadRecord(TClusterReadContext& c) {
    switch (c.Reader->Tag()) {
    case tagSegmentAttribute: SegmentAttribute = c.Reader->GetByte(); return rrHandled;
    case tagSegmentSourceStart: c.Reader->ReadDAffineVector(SourceStart); return rrHandled;
    case tagSegmentSourceEnd: c.Reader->ReadDAffineVector(SourceEnd); return rrHandled;
    }
    return TContourPoint::ReadRecord(c);
}

// --- TContourSplinePoint

void TContourSplinePoint::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) WritePointRecords(c, this);
    // The slopes go out as child objects. Each has its own role, since the role is all that
    // CreateChild uses to tell them apart.
    if (WritesChildren(c, this)) {
        c.Writer->WriteObject(c, StartSlope, tagStartSlopeRole);
        c.Writer->WriteObject(c, ExitSlope, tagExitSlopeRole);
    }
    EndObjectWrite(c, this);
}

// Makes nothing: the group is read into the slope object the point already holds, whatever class
// name or ID the group carries.
TChildAnswer TContourSplinePoint::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                              const std::string&, std::uint32_t) {
    if (role == tagStartSlopeRole) return StartSlope;
    if (role == tagExitSlopeRole) return ExitSlope;
    return nullptr;
}

// --- TContour

void TContour::Write(TClusterWriteContext& c) {
    EnsureItems(); // the records are the objects'
    if (WritesOwnRecords(c, this)) {
        WriteObjectIDRecord(c, this);
        c.Writer->WriteByte(tagContourGroup, GroupFlag);
        WriteItemOrder(c, this, tagContourVertexOrder);
    }
    if (WritesChildren(c, this))
        for (int i = 0; i < Count; ++i)
            c.Writer->WriteObject(c, GetPoint(i), tagContourVertexRole);
    EndObjectWrite(c, this);
}

// Besides the ring's own fields this takes the two records that change its list: the vertex order,
// which may be applied later, and the deletion of a vertex by ID.
int TContour::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    switch (c.Reader->Tag()) {
    case tagContourGroup: GroupFlag = c.Reader->GetByte(); return rrHandled;
    case tagContourVertexOrder: return ReadItemOrder(c, this);
    case tagDeleteObject: return DeleteChildByRecord(c, this);
    }
    return rrNotMine;
}

TChildAnswer TContour::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& className,
                                   const std::string&, std::uint32_t id) {
    if (role != tagContourVertexRole && role != tagRestoreObject) return nullptr;
    // A vertex that is already in the ring is returned as it is and keeps its place; inserting it
    // again would list it twice.
    if (TObject* existing = ExistingChild(c, this, id)) return existing;
    TBaseObject* obj = CreateChildOfClass(c, this, className, id, &ClassOf<TContourLineSegment>(),
                                          &ClassOf<TContourPoint>());
    auto* v = dynamic_cast<TContourPoint*>(obj);
    if (!v) return nullptr;
    // New vertices are appended in the order their groups arrive; a pending order record moves
    // them to their final places afterwards.
    InsertPoint(v, Count);
    return v;
}

// ReorderItems only rewrites the list slots, so Relink has to come last, when the vertices stand
// in their final order. Clearing PendingOrder means a further call would keep the sequence as it
// is, because an empty order leaves every item where it stands.
void TContour::ApplyPendingOrder() {
    ReorderItems(this, PendingOrder);
    PendingOrder.clear();
    Relink();
}

// --- TContours

void TContours::ApplyPendingOrder() {
    // The same steps as for a ring's vertices, but with no relinking afterwards.
    ReorderItems(this, PendingOrder);
    PendingOrder.clear();
}

void TContours::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) {
        WriteObjectIDRecord(c, this);
        WriteItemOrder(c, this, tagContoursRingOrder);
    }
    if (WritesChildren(c, this))
        for (int i = 0; i < Count; ++i)
            c.Writer->WriteObject(c, GetContour(i), tagContourRole);
    EndObjectWrite(c, this);
}

// A set has no fields of its own here beyond its ID; the other two records delete a ring or set
// the ring order.
int TContours::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    if (c.Reader->Tag() == tagDeleteObject) return DeleteChildByRecord(c, this);
    if (c.Reader->Tag() == tagContoursRingOrder) return ReadItemOrder(c, this);
    return rrNotMine;
}

// The class name is not looked at: a new child is always a ring from AddContour, which also puts
// it in the set. A restored ring takes the same path as an ordinary one.
TChildAnswer TContours::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string&,
                                    const std::string&, std::uint32_t id) {
    if (role != tagContourRole && role != tagRestoreObject) return nullptr;
    if (TObject* existing = ExistingChild(c, this, id)) return existing;
    TContour* ring = AddContour();
    // The ring takes over the recorded ID so that later order and delete records can find it by
    // that ID. With UseIDMap the recorded ID is not set here.
    if (id != 0 && !c.UseIDMap) ring->SetID(id);
    return ring;
}

} // namespace geometry
