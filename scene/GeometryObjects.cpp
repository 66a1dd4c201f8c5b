/*
 * Places scene objects against their parent and gives them a scaled, drawable mesh; TCube builds
 * such a mesh from three edge lengths. A placement change goes into the matrices, ApplyAlignment
 * then moves the object to keep its pinned offsets, and UpdateVectorsFromMatrix follows when it
 * did move. Matrices and meshes are made on demand: CacheValid bits and sbRebuildGeometry mark
 * what is current or out of date, so a change must update them. Setters call JournalChanged before
 * they write. Records and sub-object lookups that a class does not handle go on to its base.
 */
#include "scene/GeometryObjects.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "ui/PropertyListContract.h"

#include <cmath>
#include <cstring>

namespace scene {

using namespace foundation;

namespace {

// Vectors are rows multiplied from the left, and row 3, the translation, is left out: a matrix
// that only shifts by (5, 0, 0) returns (1, 0, 0) unchanged. Use it for directions and
// differences, and Vec3dTransformPoint for points.
TVec3d DirectionThrough(const TVec3d& v, const TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

double Component(const TVec3d& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void SetComponent(TVec3d& v, int axis, double value) {
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}

// The scene object a move command picked (nil when it names none): the object the pick found
// under the pointer, else the object the sender named in the camera's place.
TBaseSceneObject* PickedObject(TCommandParamsBase* params) {
    auto* move = dynamic_cast<TMoveParams*>(params);
    if (!move) return nullptr;
    if (TBaseSceneObject* hit = AsSceneObject(move->HitObject)) return hit;
    return AsSceneObject(move->Camera);
}

// A matrix stored in an optional block: absent when it is the identity.
void StoreOptional(std::unique_ptr<TMat4d>& block, const TMat4d& m) {
    if (Mat4dIsIdentity(m))
        block.reset();
    else if (block)
        *block = m;
    else
        block = std::make_unique<TMat4d>(m);
}

TMaterialTreeRoutines materialTree;

} // namespace

void SetMaterialTreeRoutines(const TMaterialTreeRoutines& routines) {
    materialTree = routines;
}

// ---------------------------------------------------------------------------------------------
// TAlignedSceneObject

void TAlignedSceneObject::Create(TObject* owner) {
    TBaseSceneObject::Create(owner);
    AlignmentRotation = TVectorObject::CreateNamed<TRotationVector>(
        this, std::string(UIText(uitext::Rotation)),
        MakeNotifyEvent<&TAlignedSceneObject::AlignmentRotationChanged>(this), 0, 0, 0, 0, false);
}

void TAlignedSceneObject::AfterCreate() {
    TBaseSceneObject::AfterCreate();
    Include(AlignmentRotation, WallOffsetValue, FloorOffsetValue, SideOffsetValue);
}

void TAlignedSceneObject::Destroy() {
    FreeAndNil(AlignmentRotation);
    FreeAndNil(WallOffsetValue);
    FreeAndNil(FloorOffsetValue);
    FreeAndNil(SideOffsetValue);
    TBaseSceneObject::Destroy();
}

TAlignedOffset* TAlignedSceneObject::MakeOffset(TAlignedOffset*& field, const TUITextPair& caption,
                                                const TUITextPair& hint, bool reading) {
    if (field) return field;
    field = TAlignedOffset::CreateNamed(this, 0.0, MakeNotifyEvent<&TAlignedSceneObject::OffsetChanged>(this),
                                        std::string(UIText(hint)), std::string(UIText(caption)));
    field->AlignMode = 0;
    field->Pinned = 1;
    field->OnModeChange = {[](void* self, TAlignedOffset* offset, std::uint8_t mode) {
                               return static_cast<TAlignedSceneObject*>(self)->MeasureOffset(offset, mode);
                           },
                           this};
    // A new offset starts at the distance the object has now, so that making it (a property
    // query does) leaves the object where it is; one read from a file takes the stored value.
    if (!reading) {
        // The field must be set by now, because MeasureOffset recognises an offset by comparing it
        // with the three members. The value measured is the one that needs no move: with the
        // object's min.z at 2 and the parent's max.z at 0.5 a wall offset is 1.5, and
        // ApplyAlignment then finds 1.5 + 0.5 - 2 = 0.
        field->Value = MeasureOffset(field, 0);
        OffsetChanged(field);
    }
    return field;
}

TAlignedOffset* TAlignedSceneObject::WallOffset() {
    return MakeOffset(WallOffsetValue, uitext::WallOffset, uitext::WallOffsetHint, false);
}
TAlignedOffset* TAlignedSceneObject::FloorOffset() {
    return MakeOffset(FloorOffsetValue, uitext::FloorOffset, uitext::FloorOffsetHint, false);
}
TAlignedOffset* TAlignedSceneObject::SideOffset() {
    return MakeOffset(SideOffsetValue, uitext::SideOffset, uitext::SideOffsetHint, false);
}

void TAlignedSceneObject::OffsetChanged(TBaseObject*) {
    // While offsets are being read or copied, their change calls must not move the object; its
    // matrices come from the same source.
    if (StateBits & sbReadingOffsets) return;
    if (ApplyAlignment()) {
        UpdateVectorsFromMatrix();
        Changed();
    }
}

void TAlignedSceneObject::AlignmentRotationChanged(TBaseObject*) {
    const TVec3d r = AlignmentRotation->GetValue();
    // With row vectors the turn about x acts first, then y, then z. Mat4dToEulerAngles in
    // SetAlignmentRotation has to take the matrix apart in the same order.
    const TMat4d m = Mat4dMultiply(Mat4dMultiply(Mat4dMakeRotationX(r.x), Mat4dMakeRotationY(r.y)),
                                   Mat4dMakeRotationZ(r.z));
    SetAlignmentRotation(m);
}

void TAlignedSceneObject::SetAlignmentMatrix(const TMat4d& m) {
    JournalChanged(this);
    StoreOptional(AlignmentMatrix, m);
    // Every matrix the object caches follows from its placement, those of the derived classes too
    // (whose bits this class does not know: a box's child frame and its inverse are two of them,
    // and keeping one while the other is made again hands the children a frame and an inverse
    // that disagree). The whole set goes.
    CacheValid = 0;
    ResetChildCaches();
}

void TAlignedSceneObject::SetAlignmentRotation(const TMat4d& m) {
    SetAlignmentMatrix(m);
    if (ApplyAlignment()) UpdateVectorsFromMatrix();
    const TVec3d angles = AlignmentMatrix ? Mat4dToEulerAngles(*AlignmentMatrix) : Zero3d;
    // The angles are worked out from the matrix and written back, so the property shows the
    // rotation in force also when the matrix did not come from it.
    if (!Vec3dEquals(AlignmentRotation->GetValue(), angles)) AlignmentRotation->StorePoint(angles);
    Changed();
}

void TAlignedSceneObject::SetLocked(bool value) {
    const std::uint8_t v = value ? 1 : 0;
    if (v == Locked) return;
    JournalChanged(this);
    Locked = v;
    Template = 0;
}

bool TAlignedSceneObject::CanEdit() {
    return !IsLocked() && ModuleCanEdit(this);
}

TMat4d TAlignedSceneObject::LocalMatrix() {
    if (!AlignmentMatrix) return Local;
    if (!(CacheValid & (1u << cvPlacement))) {
        // The alignment acts first, about the object's own origin, and Local then places the
        // result in the parent. A shift added to row 3 of Local therefore moves the object along
        // the parent's axes, which ApplyAlignment builds on.
        PlacementCache = Mat4dMultiply(*AlignmentMatrix, Local);
        CacheValid |= static_cast<std::uint16_t>(1u << cvPlacement);
    }
    return PlacementCache;
}

TBox3d TAlignedSceneObject::ParentBox() {
    TBox3d p{{0, 0, 0}, {0, 0, 0}};
    if (!Parent) return p;
    TMat4d frame;
    TBox3d box;
    // Taken in the parent's own frame when it has one. Without a parent or a box the result is a
    // zero box, so wall and side offsets are then measured from the origin.
    const bool found = Parent->OwnFrameMatrix(frame) ? Parent->GetBoundingBox(box, &frame)
                                                     : Parent->GetBoundingBox(box, nullptr);
    return found ? box : p;
}

double TAlignedSceneObject::MeasureOffset(TAlignedOffset* offset, std::uint8_t mode) {
    if (!offset) return 0.0;
    TBox3d own;
    if (!GetBoundingBox(own, nullptr)) return offset->Value;
    const TBox3d p = ParentBox();
    const double extra = offset->ExtraDistance;
    // The inverse of the formulas in ApplyAlignment, mode by mode; change both together, or an
    // object jumps when an offset is measured and then applied. Wall offsets run along z from the
    // parent's max.z. Mode 1 uses the object's max.z, the other modes its min.z, and mode 2 adds
    // ExtraDistance to that.
    if (offset == WallOffsetValue) {
        const TBox3d b = Box3dTransformCopy(own, LocalMatrix());
        const double side = mode == 1 ? b.max.z : mode == 2 ? b.min.z + extra : b.min.z;
        return side - p.max.z;
    }
    if (offset == FloorOffsetValue) {
        const TBox3d b = Box3dTransformCopy(own, AlignedAbsoluteMatrix());
        return mode == 1 ? b.max.y : mode == 2 ? b.min.y + extra : b.min.y;
    }
    if (offset == SideOffsetValue) {
        const TBox3d b = Box3dTransformCopy(own, LocalMatrix());
        // Mode 0 counts from the parent's min.x, mode 1 back from its max.x: with the parent
        // ending at 4 and the object at 3 the offset is 1. Mode 2 falls through to the stored
        // value, matching ApplyAlignment, which skips it.
        if (mode == 0) return b.min.x - p.min.x;
        if (mode == 1) return p.max.x - b.max.x;
    }
    return offset->Value;
}

void TAlignedSceneObject::MeasureUnpinned() {
    for (TAlignedOffset* o : {WallOffsetValue, FloorOffsetValue, SideOffsetValue})
        if (o && !o->Pinned) {
            const double v = MeasureOffset(o, o->AlignMode);
            if (v != o->Value) o->StoreValue(v);
        }
}

bool TAlignedSceneObject::ApplyAlignment() {
    // Runs right after a placement change, before Changed resets the caches: the world matrices
    // it measures with must not be the old ones.
    CacheValid = 0;
    TBox3d own;
    // With no box there is nothing to measure, so only the parent's PushOutObject can move the
    // object. The return value tells the caller whether the placement changed and
    // UpdateVectorsFromMatrix is needed.
    if (!GetBoundingBox(own, nullptr)) return Parent && Parent->PushOutObject(this);
    const TBox3d p = ParentBox();
    bool moved = false;
    // Called only for a non-zero shift, so an object already in place makes no journal entry here.
    // The caches go after each shift because the next offset is measured with the matrices again.
    auto addToPosition = [this, &moved](const TVec3d& d) {
        JournalChanged(this);
        Local[3].x += d.x;
        Local[3].y += d.y;
        Local[3].z += d.z;
        CacheValid = 0;
        ResetChildCaches();
        moved = true;
    };
    // Wall, side and floor run in turn and each places the box afresh; the untransformed box stays
    // valid throughout because it is in the object's own space. Example for mode 0: value 1,
    // parent max.z 2 and object min.z 2.5 give a shift of 1 + 2 - 2.5 = 0.5.
    if (TAlignedOffset* w = WallOffsetValue; w && w->Pinned) {
        const TBox3d b = Box3dTransformCopy(own, LocalMatrix());
        double d = w->Value + p.max.z - b.min.z;
        if (w->AlignMode == 1) d = w->Value + p.max.z - b.max.z;
        if (w->AlignMode == 2) d = w->Value + p.max.z - w->ExtraDistance - b.min.z;
        if (d != 0) addToPosition({0, 0, d});
    }
    if (TAlignedOffset* s = SideOffsetValue; s && s->Pinned && s->AlignMode != 2) {
        const TBox3d b = Box3dTransformCopy(own, LocalMatrix());
        const double d = s->AlignMode == 0 ? s->Value + p.min.x - b.min.x : p.max.x - s->Value - b.max.x;
        if (d != 0) addToPosition({d, 0, 0});
    }
    if (TAlignedOffset* f = FloorOffsetValue; f && f->Pinned) {
        const TBox3d b = Box3dTransformCopy(own, AlignedAbsoluteMatrix());
        double d = f->Value - b.min.y;
        if (f->AlignMode == 1) d = f->Value - b.max.y;
        if (f->AlignMode == 2) d = f->Value - f->ExtraDistance - b.min.y;
        if (d != 0) {
            TVec3d v{0, d, 0};
            if (Parent) {
                // The height is a world distance, but Local moves in the parent's frame. To keep
                // the wall and side distances only the parent's y is used, lengthened to reach the
                // full height. With a parent tilted by 60 degrees about x, d = 1 becomes a vector
                // with y 0.5 and length 1; 1 / 0.5 = 2, and two units along the tilted y rise by
                // 1. When y is nearly 0 the division is skipped.
                v = DirectionThrough(v, Parent->InverseChildFrameMatrix());
                if (std::fabs(v.y) > 1e-6) v = {0, Vec3dDot(v, v) / v.y, 0};
            }
            addToPosition(v);
        }
    }
    // The parent pushes last, so its correction comes on top of the pinned offsets, and unpinned
    // ones are measured from the final place.
    const bool pushed = Parent && Parent->PushOutObject(this);
    if (pushed || moved) Realigned();
    MeasureUnpinned();
    return pushed || moved;
}

bool TAlignedSceneObject::GetParentFrame(TMoveParams* params, TVec3d& point, TVec3d& normal) {
    if (params && PickedObject(params)) {
        point = params->HitPoint;
        normal = params->HitNormal;
        return true;
    }
    return TBaseSceneObject::GetParentFrame(params, point, normal);
}

void TAlignedSceneObject::SetParent(TBaseSceneObject* newParent) {
    TBaseSceneObject::SetParent(newParent);
    // The grab point is taken over to the new parent's surface: in parent coordinates its z
    // becomes the parent's max.z, or 0 without a parent or box, and the result goes back to the
    // object's own coordinates. The next cmMove then measures from there.
    TVec3d anchor = Vec3dTransformPoint(GrabPoint, LocalMatrix());
    TBox3d box;
    anchor.z = newParent && newParent->GetBoundingBox(box, nullptr) ? box.max.z : 0.0;
    MoveAnchor = Vec3dTransformPoint(anchor, LocalInverseMatrix());
}

bool TAlignedSceneObject::MoveHit(TMoveParams* params, TVec3d& hit) {
    TVec3d point, normal;
    if (!params || !GetParentFrame(params, point, normal)) return false;
    return render::IntersectRayWithPlane(params->RayOrigin, params->RayDirection, point, normal, hit);
}

void TAlignedSceneObject::KeyboardMove(TKeyboardMoveParams* params) {
    TVec3d dir{params->Direction[0], params->Direction[1], params->Direction[2]};
    if (auto* view = AsSceneObject(params->Camera)) dir = DirectionThrough(dir, view->AbsoluteMatrix());
    if (Parent) dir = DirectionThrough(dir, Parent->InverseChildFrameMatrix());
    int axis = 0;
    // Only the strongest axis is used, so a key moves the object straight along one parent axis:
    // (0.2, -0.9, 0.1) becomes (0, -1, 0). On a tie the lower axis wins. A zero direction has no
    // axis and moves nothing.
    for (int i = 1; i < 3; ++i)
        if (std::fabs(Component(dir, i)) > std::fabs(Component(dir, axis))) axis = i;
    TVec3d unit{0, 0, 0};
    SetComponent(unit, axis, Component(dir, axis) < 0 ? -1.0 : 1.0);
    if (Component(dir, axis) == 0) return;
    Position->OffsetByPointScaled(unit, params->Step);
    if (params->MoveCode == cmMoveEnd) EndMove();
}

void TAlignedSceneObject::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmMoveStart:
    case cmMove:
    case cmMoveEnd: {
        auto* move = dynamic_cast<TMoveParams*>(params);
        if (!move) break;
        if (!CanMove()) {
            if (code == cmMoveEnd) DropSnapPoints();
            break;
        }
        if (SideOffsetValue) SideOffsetValue->SetUserDefined(false);
        if (code != cmMoveStart && CanEdit())
            if (TBaseSceneObject* picked = PickedObject(move); picked && picked != this) {
                TBaseSceneObject* host = nullptr;
                if (picked->FindHost(this, host) && host && host != Parent && (!Parent || move->PickX > 4))
                    ReparentTo(host);
            }
        TVec3d hit;
        if (!MoveHit(move, hit)) return;
        if (code == cmMoveStart) {
            JournalChanged(this);
            SetMoving(true);
            // Both points are in the object's own coordinates. GrabPoint is kept so that SetParent
            // can derive a new anchor from it during the move; MoveAnchor is what the pointer is
            // compared with.
            GrabPoint = Vec3dTransformPoint(hit, InverseAbsoluteMatrix());
            const TVec3d inParent =
                Parent ? Vec3dTransformPoint(hit, Parent->InverseChildFrameMatrix()) : hit;
            MoveAnchor = Vec3dTransformPoint(inParent, LocalInverseMatrix());
            return;
        }
        if (move->PickY > 0) {
            // How far the pointer is from the anchor, turned from own into parent coordinates.
            // Anchor (1, 0, 0) and hit (3, 0, 0) in an unrotated object without offsets shift
            // Position by (2, 0, 0), which brings the anchor under the pointer again; a repeated
            // event then gives 0, so errors do not add up.
            const TVec3d d = Vec3dSub(Vec3dTransformPoint(hit, InverseAbsoluteMatrix()), MoveAnchor);
            Position->OffsetByPoint(DirectionThrough(d, LocalMatrix()));
        }
        if (code == cmMoveEnd) {
            DropSnapPoints();
            EndMove();
        }
        return;
    }
    case cmGetProperties:
        if (Selected) {
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList) {
                p->PropertyList->AddObjectProperty(cmSetAlignmentRotation, AlignmentRotation, 0,
                                                   skAlignmentRotation);
                p->PropertyList->AddObjectProperty(cmSetWallOffset, WallOffset(), 0, skWallOffset);
                p->PropertyList->AddObjectProperty(cmSetFloorOffset, FloorOffset(), 0, skFloorOffset);
                p->PropertyList->AddObjectProperty(cmSetSideOffset, SideOffset(), 0, skSideOffset);
            }
            if (params) params->Handled = true;
        }
        break;
    case cmSetWallOffset:
    case cmSetFloorOffset:
    case cmSetSideOffset:
    case cmSetAlignmentRotation:
        if (Selected)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) {
                if (code == cmSetAlignmentRotation)
                    AlignmentRotation->ApplyEdit(p);
                else
                    (code == cmSetWallOffset    ? WallOffset()
                     : code == cmSetFloorOffset ? FloorOffset()
                                                : SideOffset())
                        ->ApplyEdit(p);
            }
        break;
    case cmKeyboardMove:
        // The range test relies on the codes of cmMoveStart, cmMove and cmMoveEnd rising in that
        // order, with nothing foreign between them.
        if (auto* k = dynamic_cast<TKeyboardMoveParams*>(params);
            k && CanMove() && k->MoveCode >= cmMoveStart && k->MoveCode <= cmMoveEnd)
            KeyboardMove(k);
        break;
    default: break;
    }
    TBaseSceneObject::ExecuteCommand(code, params);
}

void TAlignedSceneObject::AssignAligned(TAlignedSceneObject* s) {
    HideWithWall = s->HideWithWall;
    Locked = s->Locked;
    AlignmentRotation->Assign(s->AlignmentRotation);
    if (s->AlignmentMatrix)
        StoreOptional(AlignmentMatrix, *s->AlignmentMatrix);
    else
        AlignmentMatrix.reset();
    struct TPair {
        TAlignedOffset*& Mine;
        TAlignedOffset* Theirs;
        TAlignedOffset* (TAlignedSceneObject::*Make)();
    };
    TPair pairs[] = {{WallOffsetValue, s->WallOffsetValue, &TAlignedSceneObject::WallOffset},
                     {FloorOffsetValue, s->FloorOffsetValue, &TAlignedSceneObject::FloorOffset},
                     {SideOffsetValue, s->SideOffsetValue, &TAlignedSceneObject::SideOffset}};
    // The bit keeps OffsetChanged quiet, because making an offset measures and reports it, and
    // assigning may report too. The object's place must come from the source's matrices, not from
    // the offsets.
    StateBits |= sbReadingOffsets;
    for (TPair& pair : pairs)
        if (pair.Theirs) (this->*pair.Make)()->Assign(pair.Theirs);
    StateBits &= static_cast<std::uint8_t>(~sbReadingOffsets);
    CacheValid = 0;
}

void TAlignedSceneObject::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TAlignedSceneObject*>(source)) {
        JournalChanged(this);
        AssignAligned(s);
    }
    TBaseSceneObject::Assign(source);
}

void TAlignedSceneObject::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteByte(tagAlignedHideWithWall, HideWithWall);
        w.WriteByte(tagAlignedLocked, Locked);
        // An absent matrix is written as identity, so that reading the record into an object that
        // has one removes it.
        w.WriteDMatrix(tagAlignmentMatrix, AlignmentMatrix ? *AlignmentMatrix : IdentityMat4d);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, AlignmentRotation, roleAlignmentRotation);
        if (WallOffsetValue) w.WriteObject(context, WallOffsetValue, roleWallOffset);
        if (FloorOffsetValue) w.WriteObject(context, FloorOffsetValue, roleFloorOffset);
        if (SideOffsetValue) w.WriteObject(context, SideOffsetValue, roleSideOffset);
    }
    TBaseSceneObject::WriteClusters(context);
}

int TAlignedSceneObject::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagAlignedHideWithWall: HideWithWall = r.GetByte() ? 1 : 0; return rrHandled;
    case tagAlignedLocked: Locked = r.GetByte() ? 1 : 0; return rrHandled;
    case tagAlignmentMatrix: {
        TMat4d m = IdentityMat4d;
        r.ReadDMatrix(m);
        // Stored without running the alignment, unlike SetAlignmentRotation: the offsets are
        // written after this record, so they have not been read yet.
        SetAlignmentMatrix(m);
        return rrHandled;
    }
    }
    return TBaseSceneObject::ReadCluster(context);
}

TChildAnswer TAlignedSceneObject::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    auto reading = [this](TAlignedOffset*& field, const TUITextPair& caption, const TUITextPair& hint) {
        // Made without applying: the value read decides.
        const std::uint8_t saved = StateBits;
        StateBits |= sbReadingOffsets;
        TAlignedOffset* o = MakeOffset(field, caption, hint, true);
        // Restoring the whole byte, instead of clearing the bit, keeps the bit set if it already
        // was.
        StateBits = saved;
        return o;
    };
    switch (tag) {
    case roleAlignmentRotation: return AlignmentRotation;
    case roleWallOffset: return reading(WallOffsetValue, uitext::WallOffset, uitext::WallOffsetHint);
    case roleFloorOffset: return reading(FloorOffsetValue, uitext::FloorOffset, uitext::FloorOffsetHint);
    case roleSideOffset: return reading(SideOffsetValue, uitext::SideOffset, uitext::SideOffsetHint);
    }
    return TBaseSceneObject::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TGeometryObject

void TGeometryObject::Create(TObject* owner) {
    TAlignedSceneObject::Create(owner);
    Size = TExtents::CreateNamed(
        this,
        TSizeSetter{[](void* self, const TVec3d& size, std::int32_t mask, std::uint8_t) {
                        static_cast<TGeometryObject*>(self)->ResizeTo(size, mask);
                    },
                    this},
        TSizeGetter{[](void* self, TVec3d& size, int) { static_cast<TGeometryObject*>(self)->GetSize(size); },
                    this},
        std::string(UIText(uitext::Dimensions)));
    MaterialLink = New<render::TMaterialLink>(this);
    MaterialLink->OnChange = {[](void* self, render::TMaterialLink* link) {
                                  static_cast<TGeometryObject*>(self)->OnLinkChanged(link);
                              },
                              this};
    StateBits |= sbRebuildGeometry;
}

void TGeometryObject::AfterCreate() {
    TAlignedSceneObject::AfterCreate();
    Include(Size, Mesh, MaterialLink);
}

void TGeometryObject::Destroy() {
    FreeAndNil(Size);
    FreeAndNil(Mesh);
    FreeAndNil(MaterialLink);
    TAlignedSceneObject::Destroy();
}

void TGeometryObject::OnLinkChanged(render::TMaterialLink* link) {
    MaterialLinkChanged(link ? link->Material : nullptr);
}

void TGeometryObject::GetSize(TVec3d& out) {
    out = {0, 0, 0};
    if (!Mesh) BuildMesh();
    if (!Mesh || Mesh->Vertices->Count == 0) return;
    TVec3d lo, hi;
    Mesh->Vertices->GetTransformedExtents(nullptr, lo, hi);
    out = Vec3dSub(hi, lo);
    // The mesh is unscaled, so the factors on the diagonal are applied: a mesh 2 wide with a
    // factor of 3 is 6 wide.
    if (ScaleMatrix)
        out = {out.x * (*ScaleMatrix)[0].x, out.y * (*ScaleMatrix)[1].y, out.z * (*ScaleMatrix)[2].z};
}

bool TGeometryObject::HasGeometry() {
    EnsureMesh();
    return Mesh && Mesh->Vertices->Count > 0;
}

void TGeometryObject::BuildMesh() {
    // There is nothing to build here: the mesh is whatever was read or assigned, and it is taken
    // as current. Derived classes that compute a mesh override this and must clear the mark too,
    // or EnsureMesh would build again on each call. Mesh may still be null afterwards, so callers
    // of EnsureMesh test it.
    StateBits &= static_cast<std::uint8_t>(~sbRebuildGeometry);
}

void TGeometryObject::GeometryChanged() {
    if (IsInScene()) InvalidateScene();
    LightPositionValid = 0;
    StateBits |= sbRebuildGeometry;
}

void TGeometryObject::RegisterPick(render::TRenderPass& pass) {
    if (pass.Context)
        pass.Context->RegisterPickObject(this, false, reinterpret_cast<void*>(pass.FlagBit3 ? 1 : 0));
}

void TGeometryObject::EnsureMesh() {
    if ((StateBits & sbRebuildGeometry) || !Mesh) BuildMesh();
}

void TGeometryObject::SetScaleMatrix(const TMat4d& m) {
    JournalChanged(this);
    StoreOptional(ScaleMatrix, m);
    GeometryChanged();
    // Only the matrices that contain the scale are dropped. LocalMatrix is built without it and
    // keeps its cache.
    CacheValid &=
        static_cast<std::uint16_t>(~((1u << cvScale) | (1u << cvGeometry) | (1u << cvInverseGeometry)));
}

void TGeometryObject::SetScaleMatrixAndRealign(const TMat4d& m) {
    SetScaleMatrix(m);
    // A new scale changes the box the offsets are measured from. ReadCluster calls SetScaleMatrix
    // instead, so that loading does not move the object.
    if (ApplyAlignment()) UpdateVectorsFromMatrix();
}

void TGeometryObject::ReplaceMaterialName(TReplaceMaterialsParams* rules) {
    if (!rules || !MaterialLink) return;
    MaterialLink->SetMaterialName(rules->MapName(MaterialLink->MaterialName, true));
}

TVec3d ResizeFactors(const TVec3d& current, const TVec3d& size, std::int32_t linkMask) {
    TVec3d f{1, 1, 1};
    // A zero on either side gives no usable ratio and leaves the factor at 1, which keeps flat
    // objects from dividing by zero.
    for (int i = 0; i < 3; ++i)
        if (Component(size, i) != 0 && Component(current, i) != 0)
            SetComponent(f, i, Component(size, i) / Component(current, i));
    const int linked = linkMask & 7;
    if (linked) {
        // The factor of the edited axis (bits 3 to 5), else the largest of the linked ones, goes to
        // every linked axis.
        int source = -1;
        // With mask 15 all three axes are linked and axis 0 was edited: from (2, 4, 1) to (4, 4,
        // 1) the factors are (2, 1, 1) and become (2, 2, 2). The edited axis counts only if it is
        // linked itself. Largest means by magnitude, so -3 beats 2.
        for (int i = 0; i < 3 && source < 0; ++i)
            if ((linkMask & (8 << i)) && (linked & (1 << i))) source = i;
        if (source < 0)
            for (int i = 0; i < 3; ++i)
                if ((linked & (1 << i)) &&
                    (source < 0 || std::fabs(Component(f, i)) > std::fabs(Component(f, source))))
                    source = i;
        for (int i = 0; i < 3; ++i)
            if (linked & (1 << i)) SetComponent(f, i, Component(f, source));
    }
    return f;
}

void TGeometryObject::ResizeTo(const TVec3d& size, std::int32_t linkMask) {
    TVec3d current;
    GetSize(current);
    TMat4d s = Mat4dMakeScale(ResizeFactors(current, size, linkMask));
    // The factors relate to the present size, which already has the old scale in it, so they are
    // multiplied onto that scale: at factor 3 and size 6, asking for 12 gives factor 2 and a new
    // scale of 6.
    if (ScaleMatrix) s = Mat4dMultiply(*ScaleMatrix, s);
    SetScaleMatrixAndRealign(s);
}

const TMat4d& TGeometryObject::GeometryMatrix() {
    if (!(CacheValid & (1u << cvGeometry))) {
        GeometryCache = ScaleMatrix ? Mat4dMultiply(*ScaleMatrix, AbsoluteMatrix()) : AbsoluteMatrix();
        CacheValid |= static_cast<std::uint16_t>(1u << cvGeometry);
    }
    return GeometryCache;
}

const TMat4d& TGeometryObject::InverseGeometryMatrix() {
    if (!(CacheValid & (1u << cvInverseGeometry))) {
        if (ScaleMatrix) {
            TMat4d inverseScale = *ScaleMatrix;
            Mat4dInvertInPlace(inverseScale);
            // The inverse of a product is the product of the inverses in reverse order, so the
            // placement is undone first and the scale second.
            InverseGeometryCache = Mat4dMultiply(InverseAbsoluteMatrix(), inverseScale);
        } else {
            InverseGeometryCache = InverseAbsoluteMatrix();
        }
        CacheValid |= static_cast<std::uint16_t>(1u << cvInverseGeometry);
    }
    return InverseGeometryCache;
}

bool TGeometryObject::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    EnsureMesh();
    if (!Mesh || Mesh->Vertices->Count == 0) return false;
    // The box is in the object's own space with the scale included, or in the space the given
    // matrix leads to. Without either, null spares the transform. On false the box is left
    // untouched.
    TMat4d m = ScaleMatrix ? *ScaleMatrix : IdentityMat4d;
    if (matrix) m = Mat4dMultiply(m, *matrix);
    const bool plain = !ScaleMatrix && !matrix;
    Mesh->Vertices->GetTransformedExtents(plain ? nullptr : &m, box.min, box.max);
    return true;
}

bool TGeometryObject::IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                                       TVec3d& normal) {
    TBox3d box;
    if (!GetBoundingBox(box, nullptr))
        return TAlignedSceneObject::IntersectSegment(origin, direction, point, normal);
    const TMat4d& inverse = InverseAbsoluteMatrix();
    const TVec3d o = Vec3dTransformPoint(origin, inverse);
    const TVec3d d = DirectionThrough(direction, inverse);
    struct TFace {
        int Axis;
        double Sign;
        bool AtMax;
    };
    static const TFace solid[6] = {{0, -1, false}, {1, -1, false}, {2, -1, false},
                                   {0, 1, true},   {1, 1, true},   {2, 1, true}};
    static const TFace flat[1] = {{2, 1, true}};
    const bool isFlat = box.min.z == box.max.z;
    const TFace* faces = isFlat ? flat : solid;
    const int count = isFlat ? 1 : 6;
    for (int i = 0; i < count; ++i) {
        const TFace& f = faces[i];
        TVec3d n{0, 0, 0};
        SetComponent(n, f.Axis, f.Sign);
        const TVec3d p = f.AtMax ? box.max : box.min;
        TVec3d hit;
        if (!RayPlaneIntersectFront(o, d, p, n, &hit)) continue;
        // The two axes across the face: for axis 2 they are 0 and 1. A hit on the very edge counts
        // as inside.
        const int a = (f.Axis + 1) % 3, b = (f.Axis + 2) % 3;
        if (Component(hit, a) < Component(box.min, a) || Component(hit, a) > Component(box.max, a) ||
            Component(hit, b) < Component(box.min, b) || Component(hit, b) > Component(box.max, b))
            continue;
        const TMat4d& abs = AbsoluteMatrix();
        point = Vec3dTransformPoint(hit, abs);
        normal = DirectionThrough(n, abs);
        return true;
    }
    return false;
}

void TGeometryObject::DrawWithMaterial(render::TRenderPass& pass, render::TMaterial* material,
                                       bool selected) {
    if (!Mesh) return;
    if (!material) {
        Mesh->Draw(pass);
        return;
    }
    material->Apply(pass, selected);
    Mesh->Draw(pass);
    material->Unapply(pass);
}

void TGeometryObject::DrawQueued(void* self, render::TRenderPass& pass, std::uint8_t selected) {
    // Runs in the second pass, after DrawSelf has returned. The material is looked up again then,
    // not carried along, and the object has to live until that pass.
    auto* obj = static_cast<TGeometryObject*>(self);
    obj->DrawWithMaterial(pass, obj->LinkedMaterial(), selected != 0);
}

void TGeometryObject::DrawSelf(render::TRenderPass& pass) {
    EnsureMesh();
    if (!Mesh || !pass.Context) return;
    render::TRenderContext* context = pass.Context;
    if (ScaleMatrix) {
        context->PushMatrix(render::mtModelView);
        context->MultMatrix(render::mtModelView, *ScaleMatrix);
    }
    render::TMaterial* material = LinkedMaterial();
    const bool selected = Selected != 0;
    if (!material) {
        Mesh->Draw(pass);
    } else if (material->IsTransparent(selected)) {
        // Transparent objects have to be drawn over what lies behind them. At level 0 they are
        // queued for the second pass, or drawn at once if DefersTransparency is off; at level 1
        // they are drawn. Opaque ones are drawn at level 0 only.
        if (pass.PassLevel == 1 || !DefersTransparency)
            DrawWithMaterial(pass, material, selected);
        else if (pass.PassLevel == 0)
            render::QueueSecondPass(pass.SecondPass, pass, Selected,
                                    render::TSecondPassRoutine{&DrawQueued, this});
    } else if (pass.PassLevel == 0) {
        DrawWithMaterial(pass, material, selected);
    }
    if (ScaleMatrix) context->PopMatrix(render::mtModelView);
}

void TGeometryObject::DrawSelfPlain(render::TRenderPass& pass) {
    if (IsLocked()) return;
    EnsureMesh();
    if (!Mesh || !pass.Context) return;
    RegisterPick(pass);
    if (ScaleMatrix) {
        pass.Context->PushMatrix(render::mtModelView);
        pass.Context->MultMatrix(render::mtModelView, *ScaleMatrix);
    }
    Mesh->Draw(pass);
    if (ScaleMatrix) pass.Context->PopMatrix(render::mtModelView);
}

void TGeometryObject::CollectBatchGeometry(TBatchContext& batch) {
    EnsureMesh();
    if (!Mesh || !batch.Cache || batch.Filter.Refuses(this)) return;
    // Leads from mesh coordinates through the world to the batch's root, as meshes of several
    // objects end up in one cache. The light position takes the same way.
    const TMat4d m = Mat4dMultiply(GeometryMatrix(), batch.InverseRoot);
    const TVec3s light = Vec3sTransformByMat4d(LightPosition, m);
    batch.Cache->AddMesh(LinkedMaterial(), Mesh, static_cast<std::int32_t>(ID), &m, light);
    Mesh->InvalidateBuffers(true);
}

void TGeometryObject::ReleaseRenderResources() {
    if (Mesh) Mesh->InvalidateBuffers(true);
    TAlignedSceneObject::ReleaseRenderResources();
}

void TGeometryObject::CollectMaterials(TCommandParamsBase* panelParams) {
    TEnumTexturesParams list;
    ExecuteCommand(cmEnumMaterials, &list);
    if (!list.Items || !materialTree.AddMaterialRow) return;
    for (int i = 0; i < list.Items->Count; ++i) {
        auto* material = dynamic_cast<render::TMaterial*>(list.Items->Items[i]);
        if (!material) continue;
        void* row =
            materialTree.AddMaterialRow(panelParams, material, std::string(UIText(uitext::ObjectMaterial)));
        if (!row) continue;
        AddToMaterialTree(panelParams, row, material);
        if (materialTree.FreeRowIfEmpty) materialTree.FreeRowIfEmpty(panelParams, row);
    }
}

void TGeometryObject::AddToMaterialTree(TCommandParamsBase* panelParams, void* row,
                                        render::TMaterial* material) {
    if (material == LinkedMaterial() && HasGeometry() && materialTree.AddObjectRow)
        materialTree.AddObjectRow(panelParams, row, this);
}

void TGeometryObject::ResizeCommand(std::uint8_t code, TMoveParams* params) {
    TVec3d hit;
    // The commands build on each other: cmSetResizeAnchor, cmResizeStart, cmResize as often as
    // needed, then cmResizeEnd. Each step uses what the earlier ones stored.
    if (!CanResize() || !MoveHit(params, hit)) {
        if (code == cmResizeEnd) DropSnapPoints();
        return;
    }
    const TVec3d h = Vec3dTransformPoint(hit, InverseAbsoluteMatrix());
    if (code == cmSetResizeAnchor) {
        JournalChanged(Pivot);
        Pivot->SetPoint(h);
        ResizeAnchor = h;
        return;
    }
    if (code == cmResizeStart) {
        JournalChanged(this);
        // Extent and scale at the start are kept, and each later step is computed from them, not
        // from the step before, so rounding does not build up.
        StartExtent = Vec3dSub(h, ResizeAnchor);
        StartScale = ScaleMatrix ? *ScaleMatrix : IdentityMat4d;
        Moving = 1;
        return;
    }
    TVec3d f{1, 1, 1};
    const TVec3d e = Vec3dSub(h, ResizeAnchor);
    // Compares the distance from the anchor with the one at the start: 3 now against 2 then gives
    // 1.5. An axis without extent at the start stays at 1, as it has no ratio.
    for (int i = 0; i < 3; ++i)
        if (Component(StartExtent, i) != 0) SetComponent(f, i, Component(e, i) / Component(StartExtent, i));
    // The anchor moves to the origin, the scale acts there, and the anchor moves back, so the
    // anchor stays where it is. With anchor 1 and factor 1.5 a point at 1 remains at 1 and one at
    // 3 goes to 4.
    TMat4d m = Mat4dMultiply(StartScale, Mat4dMakeTranslation(Vec3dNegate(ResizeAnchor)));
    m = Mat4dMultiply(m, Mat4dMakeScale(f));
    m = Mat4dMultiply(m, Mat4dMakeTranslation(ResizeAnchor));
    SetScaleMatrixAndRealign(m);
    if (code == cmResizeEnd) {
        JournalChanged(this);
        Moving = 0;
        DropSnapPoints();
    }
}

void TGeometryObject::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmSetResizeAnchor:
    case cmResizeStart:
    case cmResize:
    case cmResizeEnd:
        if (auto* move = dynamic_cast<TMoveParams*>(params)) ResizeCommand(code, move);
        break;
    case cmGetProperties:
        if (IsSelected()) {
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList) {
                p->PropertyList->AddObjectProperty(pidMaterial, MaterialLink, 0, skMaterial);
                if (HasGeometry()) p->PropertyList->AddObjectProperty(cmSetSize, Size, 0, skSize);
            }
            if (params) params->Handled = true;
        }
        break;
    case cmSetSize:
        if (Selected)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) Size->ApplyEdit(p);
        break;
    case cmEnumMaterials:
        if (auto* p = dynamic_cast<TEnumTexturesParams*>(params)) {
            render::TMaterial* m = LinkedMaterial();
            if (m && p->Items && p->Items->IndexOf(m) < 0 && (!p->SelectedOnly || Selected)) p->Items->Add(m);
            // The parameters may ask to go on to the base and the children.
            if (!p->AskBase) return;
        }
        break;
    case cmMaterials:
        // The parameters' list names the objects; the link takes the material's name (and the
        // project material of that name, when there is one).
        if (auto* p = dynamic_cast<TSetMaterialsParams*>(params);
            p && ShowsMaterials() && p->Items && p->Items->IndexOf(this) >= 0 && MaterialLink) {
            MaterialLink->SetMaterialName(p->MaterialName);
            p->Handled = true;
        }
        break;
    case cmCollectMaterials: CollectMaterials(params); return;
    default: break;
    }
    TAlignedSceneObject::ExecuteCommand(code, params);
}

void TGeometryObject::Assign(TBaseObject* source) {
    auto* s = dynamic_cast<TGeometryObject*>(source);
    if (!s) {
        TAlignedSceneObject::Assign(source);
        return;
    }
    JournalChanged(this);
    MaterialLink->SetMaterialName(s->MaterialLink->MaterialName);
    ScaleMatrix.reset();
    CacheValid = 0;
    if (s->Mesh) {
        if (!Mesh) {
            // A mesh of the source's own class is made, so that WriteClusters can still tell a
            // computed mesh from a stored one; TMeshData is used when no class is found.
            const TBaseClass* cls = ClassOfObject(s->Mesh);
            Mesh = cls ? static_cast<render::TMeshData*>(cls->Create(this)) : New<render::TMeshData>(this);
        }
        Mesh->Assign(s->Mesh);
    } else {
        FreeAndNil(Mesh);
    }
    if (s->ScaleMatrix) ScaleMatrix = std::make_unique<TMat4d>(*s->ScaleMatrix);
    DefersTransparency = s->DefersTransparency;
    StateBits |= sbRebuildGeometry;
    TAlignedSceneObject::Assign(source);
}

void TGeometryObject::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        // An identity is written for a missing scale, so that reading removes an old one; with
        // OmitBulk it is left out.
        if (ScaleMatrix)
            w.WriteDMatrix(tagScaleMatrix, *ScaleMatrix);
        else if (!context.OmitBulk)
            w.WriteDMatrix(tagScaleMatrix, IdentityMat4d);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, MaterialLink, roleMaterialLink);
        // A TVariableMeshData is not written, as its owner can compute it again; a cube does so
        // from its edges.
        if (Mesh && !context.OmitBulk && !dynamic_cast<render::TVariableMeshData*>(Mesh))
            w.WriteObject(context, Mesh, roleMesh);
    }
    TAlignedSceneObject::WriteClusters(context);
}

int TGeometryObject::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagScaleMatrix: {
        TMat4d m = IdentityMat4d;
        r.ReadDMatrix(m);
        SetScaleMatrix(m);
        return rrHandled;
    }
    case tagMaterialName: MaterialLink->SetMaterialName(r.ReadString()); return rrHandled;
    }
    return TAlignedSceneObject::ReadCluster(context);
}

TChildAnswer TGeometryObject::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    case roleMaterialLink: return MaterialLink;
    case roleMesh:
        // When the journal is replayed into an existing mesh, the old contents are cleared first,
        // so that they do not mix with those of the record.
        if (!Mesh)
            Mesh = New<render::TMeshData>(this);
        else if (!context.UseIDMap && CurrentJournal() && CurrentJournal()->IsReplaying())
            Mesh->Clear();
        StateBits |= sbRebuildGeometry;
        return Mesh;
    }
    return TAlignedSceneObject::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TCube

void TCube::Create(TObject* owner) {
    TGeometryObject::Create(owner);
    DefersTransparency = 1;
}

void TCube::SetEdge(int index, double value) {
    if (index < 0 || index > 2 || Edges[index] == value) return;
    JournalChanged(this);
    Edges[index] = value;
    GeometryChanged();
}

void TCube::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TCube*>(source))
        for (int i = 0; i < 3; ++i)
            Edges[i] = s->Edges[i];
    TGeometryObject::Assign(source);
}

void TCube::BuildMesh() {
    struct TFaceAxes {
        TVec3d Normal, Tangent, Binormal;
    };
    // In each row tangent cross binormal gives the normal: for the third, (0, 0, -1) x (0, 1, 0) =
    // (1, 0, 0). Together with the corner order in st this makes every triangle run
    // counter-clockwise seen from outside; a changed row must keep to it.
    static const TFaceAxes faces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    static const double st[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
    // Normals, tangents and binormals do not depend on the edges, so they are filled in only when
    // the mesh is made. They match the vertices by position, 6 faces of 6 corners, so both loops
    // must keep one order. A mesh of another class is replaced.
    if (!Mesh || !dynamic_cast<render::TVariableMeshData*>(Mesh)) {
        FreeAndNil(Mesh);
        Mesh = New<render::TVariableMeshData>(this);
        Mesh->Kind = render::pkTriangleList;
        auto* normals = Mesh->EditNormals();
        auto* tangents = Mesh->EditTangents();
        auto* binormals = Mesh->EditBinormals();
        for (const TFaceAxes& f : faces)
            for (int k = 0; k < 6; ++k) {
                normals->Add(Vec3dToVec3s(f.Normal));
                tangents->Add(Vec3dToVec3s(f.Tangent));
                binormals->Add(Vec3dToVec3s(f.Binormal));
            }
    }
    const TVec3d half{Edges[0] / 2, Edges[1] / 2, Edges[2] / 2};
    auto along = [&half](const TVec3d& axis) {
        return std::fabs(axis.x) * half.x + std::fabs(axis.y) * half.y + std::fabs(axis.z) * half.z;
    };
    auto* vertices = Mesh->EditVertices();
    auto* texCoords = Mesh->EditTexCoords();
    vertices->Clear();
    texCoords->Clear();
    for (const TFaceAxes& f : faces)
        for (const auto& c : st) {
            // Starts at the middle of the face and goes to a corner. With edges 2, 4 and 6 the
            // first corner of the first face is (0, 0, 3) + (-1, 0, 0) + (0, -2, 0) = (-1, -2, 3).
            TVec3d v = Vec3dScale(f.Normal, along(f.Normal));
            v = Vec3dAddScaled(v, f.Tangent, along(f.Tangent) * c[0]);
            v = Vec3dAddScaled(v, f.Binormal, along(f.Binormal) * c[1]);
            vertices->Add(Vec3dToVec3s(v));
            texCoords->Add(TVec3s{static_cast<float>(v.x), static_cast<float>(v.y), 0.0f});
        }
    Mesh->InvalidateBuffers(true);
    StateBits &= static_cast<std::uint8_t>(~sbRebuildGeometry);
}

void TCube::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteBuffer(tagCubeEdges, Edges, sizeof Edges);
    TGeometryObject::WriteClusters(context);
}

int TCube::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagCubeEdges) {
        // The read goes into a copy, so a value that is not finite can be replaced by 0 before it
        // reaches the edges and the mesh.
        double e[3] = {Edges[0], Edges[1], Edges[2]};
        context.Reader->ReadBuffer(e, sizeof e);
        for (int i = 0; i < 3; ++i)
            Edges[i] = std::isfinite(e[i]) ? e[i] : 0.0;
        StateBits |= sbRebuildGeometry;
        return rrHandled;
    }
    return TGeometryObject::ReadCluster(context);
}

} // namespace scene
