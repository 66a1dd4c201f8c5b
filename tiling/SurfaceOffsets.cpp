/*
 * Keeps the four edge margins of a tile surface as observable lengths and cuts outlines to them.
 * Create makes the values once; editing, copying and loading then work on these same objects, and
 * a change that one reports passes through ValueChanged to OnOffsetChanged. ApplyToBox turns the
 * margins into a rectangle, which OutlineLessOffsets and WithEdgeOffsets intersect with a
 * surface's outline. OffsetsSuspended makes the margins count as zero without touching the stored
 * lengths.
 */
#include "tiling/SurfaceOffsets.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/UIText.h"
#include "scene/ValueObjects.h"
#include "ui/PropertyListContract.h"

#include <cmath>
#include <string>

namespace tiling {

using namespace foundation;

void TSurfaceOffsets::Create(TObject* owner) {
    TBaseList::Create(owner);
    OwnsItems = false;
    const std::string offset(UIText(uitext::Offset));
    const TNotifyEvent forward = MakeNotifyEvent<&TSurfaceOffsets::ValueChanged>(this);
    auto make = [&](const TUITextPair& side) {
        const std::string text = offset + std::string(UIText(side));
        auto* value = scene::TDoubleObject::CreateNamed(this, text, text, 0.0, forward, {});
        value->Minimum = 0.0;
        Add(value);
        return value;
    };
    // The order of these calls is the list order, and Value() numbers the sides the same way; the
    // two must stay in step.
    OffsetLeft = make(uitext::ToTheLeft);
    OffsetRight = make(uitext::ToTheRight);
    OffsetTop = make(uitext::FromTop);
    OffsetBottom = make(uitext::FromBottom);
}

void TSurfaceOffsets::Destroy() {
    // The items are the value objects the offsets object owns: out of the list first.
    Count = 0;
    FreeAndNil(OffsetLeft);
    FreeAndNil(OffsetRight);
    FreeAndNil(OffsetTop);
    FreeAndNil(OffsetBottom);
    TBaseList::Destroy();
}

void TSurfaceOffsets::Assign(TBaseObject* source) {
    // A source of another class, or this object itself, leaves the four lengths as they are.
    if (auto* s = dynamic_cast<TSurfaceOffsets*>(source); s && s != this) {
        OffsetLeft->Assign(s->OffsetLeft);
        OffsetRight->Assign(s->OffsetRight);
        OffsetTop->Assign(s->OffsetTop);
        OffsetBottom->Assign(s->OffsetBottom);
    }
    // The list keeps its own four values: taking the other's items would leave this object editing
    // the values of another surface.
    TBaseObject::Assign(source);
}

scene::TDoubleObject* TSurfaceOffsets::Value(int index) const {
    switch (index) {
    case 0: return OffsetLeft;
    case 1: return OffsetRight;
    case 2: return OffsetTop;
    case 3: return OffsetBottom;
    }
    return nullptr;
}

// The comparison is negated so that a NaN length counts as an offset: 5e-11 is zero, while 1e-9
// and NaN are not.
bool TSurfaceOffsets::IsZero() const {
    if (OffsetsSuspended) return true;
    for (int i = 0; i < 4; ++i)
        if (const scene::TDoubleObject* v = Value(i); v && !(std::fabs(v->Value) < OffsetZeroTolerance))
            return false;
    return true;
}

geometry::TSimpleContours* TSurfaceOffsets::ApplyToBox(const TBox3d& box) {
    auto* list = New<geometry::TSimpleContours>(nullptr);
    const bool suspended = OffsetsSuspended;
    auto of = [&](scene::TDoubleObject* v) { return suspended || !v ? 0.0 : v->Value; };
    // A box of 0..3 by 0..2.5 with left 0.1, right 0.2, top 0.3 and bottom 0.05 gives 0.1..2.8 by
    // 0.05..2.2.
    TBox3d inner = box;
    inner.min.x += of(OffsetLeft);
    inner.max.x -= of(OffsetRight);
    inner.min.y += of(OffsetBottom);
    inner.max.y -= of(OffsetTop);
    // Margins that meet or cross leave nothing to tile (an inverted rectangle would be a hole).
    if (!(inner.min.x < inner.max.x) || !(inner.min.y < inner.max.y)) return list;
    // The ring runs counter-clockwise from the lower left corner, flat at the box's lower z.
    geometry::TContour* ring = list->AddContour();
    for (const TVec3d& p :
         {TVec3d{inner.min.x, inner.min.y, box.min.z}, TVec3d{inner.max.x, inner.min.y, box.min.z},
          TVec3d{inner.max.x, inner.max.y, box.min.z}, TVec3d{inner.min.x, inner.max.y, box.min.z}})
        ring->AddPoint<geometry::TContourLineSegment>()->Position = p;
    return list;
}

void TSurfaceOffsets::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetProperties:
        if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList)
            p->PropertyList->AddPropertyOfObjects(std::string(UIText(uitext::Offsets)), cmEditOffset, this,
                                                  0);
        break;
    case cmEditOffset:
        // An index outside 0 to 3 gets nil from Value() and edits nothing.
        if (auto* p = dynamic_cast<TSetPropertyParams*>(params))
            if (scene::TDoubleObject* value = Value(p->Index)) value->ApplyEdit(p);
        break;
    default: break;
    }
    TBaseList::ExecuteCommand(code, params);
}

void TSurfaceOffsets::ValueChanged(TBaseObject* value) {
    if (OnOffsetChanged) OnOffsetChanged(value);
}

void TSurfaceOffsets::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteObjectIDRecord(context, this);
    if (WritesChildren(context, this)) {
        // Same order as Value(), which supplies the object for each role.
        const std::uint32_t roles[4] = {roleOffsetLeft, roleOffsetRight, roleOffsetTop, roleOffsetBottom};
        for (int i = 0; i < 4; ++i)
            if (scene::TDoubleObject* v = Value(i)) context.Writer->WriteObject(context, v, roles[i]);
    }
    EndObjectWrite(context, this);
}

int TSurfaceOffsets::ReadRecord(TClusterReadContext& context) {
    return ReadObjectIDRecord(context, this) ? rrHandled : rrNotMine;
}

// Answers the value objects that Create made, so loading fills them in place and the pointers held
// here stay valid.
TChildAnswer TSurfaceOffsets::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                          const std::string&, std::uint32_t) {
    switch (role) {
    case roleOffsetLeft: return OffsetLeft;
    case roleOffsetRight: return OffsetRight;
    case roleOffsetTop: return OffsetTop;
    case roleOffsetBottom: return OffsetBottom;
    }
    return nullptr;
}

geometry::TContours* OutlineLessOffsets(const geometry::TContours* outline, TSurfaceOffsets* offsets,
                                        const TBaseClass* cls) {
    const TBaseClass& made = cls ? *cls : ClassOf<geometry::TSimpleContours>();
    auto* list = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
    if (!list || !outline) return list;
    // An empty outline has no bounds to inset, so it is copied like one without offsets.
    if (!offsets || offsets->IsZero() || outline->Count == 0) {
        list->Assign(const_cast<geometry::TContours*>(outline));
        return list;
    }
    TVec3d lo, hi;
    outline->GetBounds(lo, hi);
    TOwned<geometry::TSimpleContours> rect(offsets->ApplyToBox({lo, hi}));
    // The rectangle comes from the outline's bounds, so on an L-shaped outline only the outermost
    // edges get a margin; the edges of the notch get none of their own. Without a result the list
    // stays empty.
    TOwned<geometry::TContours> cut(outline->BooleanOp(geometry::TBooleanOperation::AND, rect.get(), &made));
    if (cut) list->Assign(cut.get());
    return list;
}

geometry::TContours* WithEdgeOffsets(geometry::TContours* outline, TSurfaceOffsets* offsets,
                                     const TBaseClass& cls) {
    // The caller gets its own pointer back here and still owns it. Past this line the outline
    // belongs to this function and is freed on return, so the caller must go on with the result
    // alone.
    if (!outline || !offsets || offsets->IsZero()) return outline;
    TOwned<geometry::TContours> whole(outline);
    return OutlineLessOffsets(whole.get(), offsets, &cls);
}

} // namespace tiling
