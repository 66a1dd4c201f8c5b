// Cluster records of the contour model.
#include "geometry/Contours.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"

namespace geometry {

using namespace foundation;

namespace {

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
    if (c.Assigner) c.Assigner->RemoveTasksOf(list->Items[index]);
    list->Delete(index);
    return rrHandled;
}

// Whether a list makes a new child for a child group: when the whole tree is read, when the group
// names a class outside the list's item classes, or when no child has the group's ID.
bool MakesChild(TClusterReadContext& c, TBaseList* list, const std::string& className, std::uint32_t id,
                const TBaseClass& itemBase) {
    if (c.UseIDMap || id == 0 || list->IndexOfID(id) < 0) return true;
    try {
        return BaseClassNotDerivedFrom(className, itemBase, false);
    } catch (...) {
        return true; // an unknown class: making it fails and the reader passes over the group
    }
}

} // namespace

// --- TContourPoint

void TContourPoint::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) WritePointRecords(c, this);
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

TChildAnswer TContourPoint::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                        const std::string&, std::uint32_t) {
    return nullptr;
}

// --- TContourSegment

void TContourSegment::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) {
        WritePointRecords(c, this);
        c.Writer->WriteByte(tagSegmentAttribute, SegmentAttribute);
        c.Writer->WriteDAffineVector(tagSegmentSourceStart, SourceStart);
        c.Writer->WriteDAffineVector(tagSegmentSourceEnd, SourceEnd);
    }
    EndObjectWrite(c, this);
}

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
    if (WritesChildren(c, this)) {
        c.Writer->WriteObject(c, StartSlope, tagStartSlopeRole);
        c.Writer->WriteObject(c, ExitSlope, tagExitSlopeRole);
    }
    EndObjectWrite(c, this);
}

TChildAnswer TContourSplinePoint::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                              const std::string&, std::uint32_t) {
    if (role == tagStartSlopeRole) return StartSlope;
    if (role == tagExitSlopeRole) return ExitSlope;
    return nullptr;
}

// --- TContour

void TContour::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) {
        WriteObjectIDRecord(c, this);
        c.Writer->WriteByte(tagContourGroup, GroupFlag);
    }
    if (WritesChildren(c, this))
        for (int i = 0; i < Count; ++i)
            c.Writer->WriteObject(c, GetPoint(i), tagContourVertexRole);
    EndObjectWrite(c, this);
}

int TContour::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    switch (c.Reader->Tag()) {
    case tagContourGroup: GroupFlag = c.Reader->GetByte(); return rrHandled;
    case tagDeleteObject: return DeleteChildByRecord(c, this);
    }
    return rrNotMine;
}

TChildAnswer TContour::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& className,
                                   const std::string&, std::uint32_t id) {
    if (role != tagContourVertexRole && role != tagRestoreObject) return nullptr;
    if (!MakesChild(c, this, className, id, ClassOf<TContourSegment>())) return nullptr;
    TBaseObject* obj = CreateChildOfClass(c, nullptr, className, id, &ClassOf<TContourLineSegment>(),
                                          &ClassOf<TContourPoint>());
    auto* v = dynamic_cast<TContourPoint*>(obj);
    if (!v) return nullptr;
    InsertPoint(v, Count);
    return v;
}

// --- TContours

void TContours::Write(TClusterWriteContext& c) {
    if (WritesOwnRecords(c, this)) WriteObjectIDRecord(c, this);
    if (WritesChildren(c, this))
        for (int i = 0; i < Count; ++i)
            c.Writer->WriteObject(c, GetContour(i), tagContourRole);
    EndObjectWrite(c, this);
}

int TContours::ReadRecord(TClusterReadContext& c) {
    if (ReadObjectIDRecord(c, this)) return rrHandled;
    if (c.Reader->Tag() == tagDeleteObject) return DeleteChildByRecord(c, this);
    return rrNotMine;
}

TChildAnswer TContours::CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& className,
                                    const std::string&, std::uint32_t id) {
    if (role != tagContourRole && role != tagRestoreObject) return nullptr;
    if (!MakesChild(c, this, className, id, ClassOf<TContour>())) return nullptr;
    TContour* ring = AddContour();
    if (id != 0 && !c.UseIDMap) ring->SetID(id);
    return ring;
}

} // namespace geometry
