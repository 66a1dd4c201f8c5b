/*
 * Keeps a scene object's placement twice, as a local matrix and as position, axis and rotation
 * vectors, and holds the two in step whichever is edited. VectorChanged and SetLocalMatrix are the
 * two ways in; both set sbPlacing so that the updates they cause do not start another round, then
 * call Changed, which drops the shadow and the caches. Absolute matrices are worked out on demand
 * from the parent's child frame. On this rest drawing, directly or through a branch cache, the
 * light position, drag and turn commands, and the reading and writing of records.
 */
#include "scene/SceneObject.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/UIText.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorLists.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "geometry/MeshSections.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/SnapCandidates.h"
#include "ui/PropertyListContract.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace scene {

using namespace foundation;

namespace {

TVec3d Row3(const TMat4d& m, int row) {
    return {m[row].x, m[row].y, m[row].z};
}

void SetRow(TMat4d& m, int row, const TVec3d& v, double w) {
    m[row] = {v.x, v.y, v.z, w};
}

// Stores a vector's value (journalled, no callback) only when it changes.
void StoreIfDifferent(TVectorObject* v, const TVec3d& p) {
    if (v && !Vec3dEquals(v->GetValue(), p)) v->StorePoint(p);
}

// Turns a direction by the upper three rows of a row-vector matrix. The translation row is left
// out and the length is not normalised, so a scaling matrix also scales the result.
TVec3d DirectionThrough(const TVec3d& v, const TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

} // namespace

// Answers for types met before without a dynamic_cast: an object with exactly the same dynamic
// type has the same layout, so the static_cast is valid. Null gives null.
TBaseSceneObject* AsSceneObject(TObject* obj) {
    if (!obj) return nullptr;
    const std::type_info* type = &typeid(*obj);
    // Types seen to derive from TBaseSceneObject; a type_info met twice under two addresses only
    // costs a second dynamic_cast.
    constexpr int slots = 16;
    thread_local const std::type_info* known[slots] = {};
    thread_local int count = 0;
    for (int i = 0; i < count; ++i)
        if (known[i] == type) return static_cast<TBaseSceneObject*>(obj);
    auto* scene = dynamic_cast<TBaseSceneObject*>(obj);
    // Just the successes are remembered, so an object of another kind costs a dynamic_cast at each
    // call. Once the 16 slots of a thread are full, further types take that slow way too.
    if (scene && count < slots) known[count++] = type;
    return scene;
}

// ---------------------------------------------------------------------------------------------
// Fold

TVec3d Fold(const TVec3d& x, const TVec3d& p, const TVec3d& a, const TVec3d& b) {
    // Carries x from its place relative to the plane with normal b to the same place relative to
    // the plane with normal a, as if the two planes were hinged along their common line through p.
    // Distance from the hinge and angle to the plane are kept. Nearly equal normals have no usable
    // hinge and need no turn, so x comes back unchanged.
    const double c = Vec3dDot(a, b);
    if (c > 0.99) return x;
    const TVec3d xp = Vec3dSub(x, p);
    // Nearly opposite normals have no hinge either; the point is mirrored in the plane through p.
    // With a = (0, 0, 1), p at the origin and x = (1, 2, 3) the result is (1, 2, -3).
    if (c < -0.99) return Vec3dSub(x, Vec3dScale(a, 2 * Vec3dDot(a, xp)));
    const TVec3d line = Vec3dNormalize(Vec3dCross(a, b));
    // The point of the hinge nearest to x. The projections of x onto both planes, seen from here,
    // give the directions u in plane a and w in plane b that the angle is measured from.
    const TVec3d q = Vec3dAdd(p, Vec3dScale(line, Vec3dDot(line, xp)));
    const TVec3d xa = Vec3dSub(x, Vec3dScale(a, Vec3dDot(a, xp)));
    const TVec3d xb = Vec3dSub(x, Vec3dScale(b, Vec3dDot(b, xp)));
    const TVec3d u = Vec3dNormalize(Vec3dSub(xa, q));
    const TVec3d w = Vec3dNormalize(Vec3dSub(xb, q));
    const TVec3d xq = Vec3dSub(x, q);
    const TVec3d t = Vec3dNormalize(xq);
    // Rounding can take the dot product of two unit vectors slightly past 1, where acos gives NaN;
    // the clamp prevents that.
    const double theta = std::acos(std::clamp(Vec3dDot(t, w), -1.0, 1.0));
    const double s = SignDouble(Vec3dDot(b, xq) * Vec3dDot(line, Vec3dCross(a, u)));
    const TMat4s turn = Mat4sMakeAxisRotation(line, s * theta);
    // The arm starts in plane a with the full distance of x from the hinge, then turns out of the
    // plane by theta. A point 2 units from the hinge and 30 degrees off plane b ends 2 units away
    // and 30 degrees off plane a.
    const TVec3s arm = Vec3dToVec3s(Vec3dScale(u, Vec3dLength(xq)));
    const TVec3s turned = Vec3sTransformPoint(arm, turn);
    return Vec3dAdd(q, Vec3sToVec3d(turned));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TBaseSceneObject::~TBaseSceneObject() {
    // Destroy leaves the block in place, because the cache resets write through it; it goes back
    // to the pool with the object's own end.
    ReleaseSceneFrame(FrameBlock);
}

void TBaseSceneObject::Create(TObject* owner) {
    TBaseObject::Create(owner);
    TBaseObject* baseOwner = owner ? owner->AsBaseObject() : nullptr;
    // An object made under an owner that still carries cfCreated gets no journal entry here.
    // ReparentTo writes the same entry later for an object whose own flag is still set when it
    // moves.
    if (!(baseOwner && (baseOwner->Flags & cfCreated))) {
        MaskFlags(0);
        JournalAdded(this);
    }
    Visible = 1;
    Local = IdentityMat4d;
    MakeVectors();
}

void TBaseSceneObject::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(Position, YAxis, ZAxis, Rotation, Pivot, ChildList);
}

// The starting values spell out the identity matrix set in Create. The X axis has no vector of its
// own: it is Y cross Z, here (1, 0, 0). The pivot gets an empty event because no part of the
// placement depends on it.
void TBaseSceneObject::MakeVectors() {
    const TNotifyEvent changed = MakeNotifyEvent<&TBaseSceneObject::OnVectorChanged>(this);
    auto text = [](const TUITextPair& pair) { return std::string(UIText(pair)); };
    Position = TVectorObject::CreateNamed(this, text(uitext::Position), changed, 0, 0, 0, 1, false);
    Position->EditorClass = pcObjectPropertyPos3;
    YAxis = TVectorObject::CreateNamed(this, text(uitext::YAxis), changed, 0, 1, 0, 0, true);
    ZAxis = TVectorObject::CreateNamed(this, text(uitext::ZAxis), changed, 0, 0, 1, 0, true);
    Rotation =
        TVectorObject::CreateNamed<TRotationVector>(this, text(uitext::Rotation), changed, 0, 0, 0, 0, false);
    Pivot = TVectorObject::CreateNamed(this, text(uitext::Pivot), {}, 0, 0, 0, 1, false);
}

void TBaseSceneObject::Destroy() {
    // The journal entry and the shadow reset come first, while the vectors, children, parent and
    // owner are still there to be looked at.
    JournalDeleted(this);
    if (IsInScene()) InvalidateScene();
    delete InverseLocalCache;
    delete InverseAbsoluteCache;
    delete TurnStartMatrix;
    InverseLocalCache = InverseAbsoluteCache = TurnStartMatrix = nullptr;
    FreeAndNil(Position);
    FreeAndNil(YAxis);
    FreeAndNil(ZAxis);
    FreeAndNil(Rotation);
    FreeAndNil(Pivot);
    FreeAndNil(ChildList);
    DropSnapPoints();
    DropCaches();
    Parent = nullptr;
    // When the list itself is freeing its items it has set FreedByList and must not be changed
    // from here; otherwise the object takes itself out so that no dangling entry stays behind.
    if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr; list && !FreedByList) list->Extract(this);
    TBaseObject::Destroy();
}

// Copies name, flags and placement, but not the parent, the children or the selection. Local is
// written directly, so the caches are reset at the end. A source that is no scene object stops
// after the inherited part.
void TBaseSceneObject::Assign(TBaseObject* source) {
    TBaseObject::Assign(source);
    auto* s = dynamic_cast<TBaseSceneObject*>(source);
    if (!s) return;
    Name = s->Name;
    Visible = s->Visible;
    CutsTiles = s->CutsTiles;
    Local = s->Local;
    Position->Assign(s->Position);
    YAxis->Assign(s->YAxis);
    ZAxis->Assign(s->ZAxis);
    Rotation->Assign(s->Rotation);
    Pivot->Assign(s->Pivot);
    ResetCaches();
}

void TBaseSceneObject::OnVectorChanged(TBaseObject* sender) {
    VectorChanged(static_cast<TVectorObject*>(sender));
}

// ---------------------------------------------------------------------------------------------
// Placement

void TBaseSceneObject::VectorChanged(TVectorObject* vector) {
    // The edited vector wins and the others are made to follow it. Changes that arrive while a
    // placement is being worked out, here or in SetLocalMatrix, are ignored, or the vectors and
    // the matrix would keep setting each other off.
    if (StateBits & sbPlacing) return;
    StateBits |= sbPlacing;
    if (vector == Pivot) {
        // nothing depends on the pivot
    } else if (vector == Rotation) {
        JournalChanged(this);
        const TVec3d r = Rotation->GetValue();
        // With row vectors the leftmost factor acts first, so the turn is about X, then Y, then Z.
        // MatrixFromVectors gets the angles back with Mat4dToEulerAngles, which has to agree with
        // this order.
        const TMat4d m = Mat4dMultiply(Mat4dMultiply(Mat4dMakeRotationX(r.x), Mat4dMakeRotationY(r.y)),
                                       Mat4dMakeRotationZ(r.z));
        StoreIfDifferent(YAxis, Row3(m, 1));
        StoreIfDifferent(ZAxis, Row3(m, 2));
        // Rows 0 to 2 hold the axes and row 3 the position, so a turn leaves the object where it
        // is.
        for (int i = 0; i < 3; ++i)
            Local[i] = m[i];
        CacheValid &= static_cast<std::uint16_t>(~cvLocalMask);
    } else if (vector == ZAxis) {
        const TVec3d y = YAxis->GetValue(), z = ZAxis->GetValue();
        // The new Z stays and Y is brought back to a right angle with it. With Y = (0, 1, 0) and a
        // new Z = (0, 0.6, 0.8) the side is (1, 0, 0) and Y becomes (0, 0.8, -0.6).
        const TVec3d side = Vec3dNormalize(Vec3dCross(y, z));
        StoreIfDifferent(YAxis, Vec3dNormalize(Vec3dCross(z, side)));
        MatrixFromVectors();
    } else if (vector == YAxis) {
        const TVec3d y = YAxis->GetValue(), z = ZAxis->GetValue();
        // The same with the roles exchanged: the edited Y stays and Z is made perpendicular to it,
        // the side vector keeping its direction.
        const TVec3d side = Vec3dNormalize(Vec3dCross(y, z));
        StoreIfDifferent(ZAxis, Vec3dNormalize(Vec3dCross(side, y)));
        MatrixFromVectors();
    } else if (vector == Position) {
        MatrixFromVectors();
    }
    if (vector != Pivot) {
        // A true answer means that the alignment wrote the matrix, so the vectors must be read
        // back from it. Changed comes last so that its reset also covers what the alignment moved.
        if (ApplyAlignment()) UpdateVectorsFromMatrix();
        Changed();
    }
    StateBits &= static_cast<std::uint8_t>(~sbPlacing);
}

// Builds the rows X, Y, Z and position from the vectors, with X as Y cross Z. Y and Z must already
// be unit length and perpendicular, as nothing is normalised here. The rotation angles follow
// through a store without callback.
void TBaseSceneObject::MatrixFromVectors() {
    JournalChanged(this);
    const TVec3d y = YAxis->GetValue(), z = ZAxis->GetValue();
    SetRow(Local, 0, Vec3dCross(y, z), 0);
    SetRow(Local, 1, y, 0);
    SetRow(Local, 2, z, 0);
    SetRow(Local, 3, Position->GetValue(), 1);
    StoreIfDifferent(Rotation, Mat4dToEulerAngles(Local));
    CacheValid &= static_cast<std::uint16_t>(~cvLocalMask);
}

// The opposite way of MatrixFromVectors. Row 0 is not kept in a vector, so an X axis that differs
// from Y cross Z, such as a mirrored one, lasts until the matrix is next rebuilt from the vectors.
void TBaseSceneObject::UpdateVectorsFromMatrix() {
    StoreIfDifferent(YAxis, Row3(Local, 1));
    StoreIfDifferent(ZAxis, Row3(Local, 2));
    StoreIfDifferent(Position, Row3(Local, 3));
    StoreIfDifferent(Rotation, Mat4dToEulerAngles(Local));
    CacheValid &= static_cast<std::uint16_t>(~cvLocalMask);
}

// Does nothing for an equal matrix, which spares a journal entry and a reset, or while a placement
// is under way. The journal is told before Local is overwritten. The second vector update picks up
// what the alignment wrote, so its answer need not be tested.
void TBaseSceneObject::SetLocalMatrix(const TMat4d& m) {
    if ((StateBits & sbPlacing) || Mat4dEquals(m, Local)) return;
    JournalChanged(this);
    StateBits |= sbPlacing;
    Local = m;
    ConstrainPlacement();
    CacheValid &= static_cast<std::uint16_t>(~cvLocalMask);
    // The vectors take the new matrix first: an alignment that moves the object rebuilds the
    // matrix from them (a host pushing it back inside), and must not bring the old turn back.
    UpdateVectorsFromMatrix();
    ApplyAlignment();
    UpdateVectorsFromMatrix();
    Changed();
    StateBits &= static_cast<std::uint8_t>(~sbPlacing);
}

TVec3d TBaseSceneObject::GetSideVector() {
    return Vec3dCross(YAxis->GetValue(), ZAxis->GetValue());
}

const TMat4d& TBaseSceneObject::CachedLocalInverse() {
    return GetCachedMatrix(InverseLocalCache, cvInverseLocal, [this](TMat4d& out) {
        out = LocalMatrix();
        Mat4dInvertInPlace(out);
    });
}

const TMat4d& TBaseSceneObject::ComputeAbsoluteMatrix() {
    // Straight on the block: the walk over a branch reads nothing else of the object but its
    // parent.
    constexpr std::uint16_t bit = 1u << cvAbsolute;
    TSceneFrame& f = *FrameBlock;
    // The rest of the block is needed soon: its lines load while the validity is checked.
    __builtin_prefetch(&f.Local[2]);
    __builtin_prefetch(&f.Absolute[0], 1);
    __builtin_prefetch(&f.Absolute[2], 1);
    if (f.SeenGeneration != CurrentResetGeneration()) RefreshSceneFrame(this);
    if (!(f.Bits & bit)) {
        // The local matrix stands on the left because points are row vectors. A local shift of (1,
        // 0, 0) under a child frame shifted by (0, 5, 0) gives an absolute position of (1, 5, 0).
        const TMat4d local = LocalMatrix();
        if (Parent)
            f.Absolute = Mat4dMultiply(local, Parent->ChildFrameMatrix());
        else
            f.Absolute = local;
        // Should a reset of this chain be stamped while the parent's frame is worked out, the
        // check has to be brought up to date before the bit is set. Otherwise the next read would
        // take the new matrix for a stale one and clear its bit.
        if (f.SeenGeneration != CurrentResetGeneration()) RefreshSceneFrame(this);
        f.Bits |= bit;
    }
    // The reference leads into the object's block, and a later computation overwrites the matrix
    // there. Code that needs the value across a move has to copy it, as TurnCommand does.
    return f.Absolute;
}

const TMat4d& TBaseSceneObject::CachedInverseAbsoluteMatrix() {
    return GetCachedMatrix(InverseAbsoluteCache, cvInverseAbsolute, [this](TMat4d& out) {
        const TMat4d& inverseLocal = LocalInverseMatrix();
        // The inverse of a product reverses the factors: absolute is local times parent frame, so
        // its inverse is the inverse parent frame times the inverse local.
        out = Parent ? Mat4dMultiply(Parent->InverseChildFrameMatrix(), inverseLocal) : inverseLocal;
    });
}

// Goes from this object's frame to the world and from there into the other's frame. The next
// methods do the same with another frame at one end or both: the geometry frame or the child
// frame.
TMat4d TBaseSceneObject::MatrixRelativeTo(TBaseSceneObject* other) {
    return Mat4dMultiply(AbsoluteMatrix(), other->InverseAbsoluteMatrix());
}

TMat4d TBaseSceneObject::MatrixInGeometryFrame(TBaseSceneObject* other) {
    return Mat4dMultiply(AbsoluteMatrix(), other->InverseGeometryMatrix());
}

TMat4d TBaseSceneObject::MatrixInChildFrame(TBaseSceneObject* other) {
    return Mat4dMultiply(AbsoluteMatrix(), other->InverseChildFrameMatrix());
}

TMat4d TBaseSceneObject::ChildFrameInGeometryFrame(TBaseSceneObject* other) {
    return Mat4dMultiply(ChildFrameMatrix(), other->InverseGeometryMatrix());
}

TMat4d TBaseSceneObject::GeometryMatrixRelativeTo(TBaseSceneObject* obj, TBaseSceneObject* other) {
    return Mat4dMultiply(obj->GeometryMatrix(), other->InverseAbsoluteMatrix());
}

// The target is the frame that the other object's InverseGeometryMatrix leads into.
TMat4d TBaseSceneObject::GeometryToChildFrame(TBaseSceneObject* obj, TBaseSceneObject* other) {
    return Mat4dMultiply(obj->GeometryMatrix(), other->InverseGeometryMatrix());
}

TVec3d TBaseSceneObject::MoveAnchorWorld() {
    return Vec3dTransformPoint(MoveAnchor, AbsoluteMatrix());
}

TVec3d TBaseSceneObject::PivotPointWorld() {
    return Vec3dTransformPoint(TurnPivotPoint, AbsoluteMatrix());
}

void TBaseSceneObject::OrbitAround(const TVec3d& pivot, double arcSide, double arcUp) {
    const double r = Vec3dDistance(Position->GetValue(), pivot);
    // The arcs are lengths, divided by this radius to get radians: an arc of 0.5 at a distance of
    // 5 turns by 0.1. At the pivot itself there is no angle to compute, so nothing moves.
    if (r <= 0.001) return;
    const TVec3d side = Row3(AbsoluteMatrix(), 0);
    TMat4d m =
        Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(pivot)), Mat4dMakeAxisRotation(YAxis3d, arcUp / r));
    m = Mat4dMultiply(m, Mat4dMakeAxisRotation(side, arcSide / r));
    m = Mat4dMultiply(m, Mat4dMakeTranslation(pivot));
    TMat4d n = Mat4dMultiply(Local, m);
    // Two turns about different axes add a roll. Z, the line of sight, is kept, X is made level
    // again by crossing the Y axis with it, and Y is rebuilt from both.
    const TVec3d z = Row3(n, 2);
    const TVec3d x = Vec3dNormalize(Vec3dCross(YAxis3d, z));
    SetRow(n, 0, x, n[0].w);
    SetRow(n, 1, Vec3dNormalize(Vec3dCross(z, x)), n[1].w);
    SetLocalMatrix(n);
}

void TBaseSceneObject::CenterInParent() {
    TBox3d own;
    if (!GetBoundingBox(own, nullptr)) return;
    // The pivot goes to the middle of the box in X, at its lowest Y and Z.
    Pivot->SetPoint({(own.min.x + own.max.x) / 2, own.min.y, own.min.z});
    // The new position is the difference of the two box centres, with no regard to a turn of the
    // object. For a parent from 0 to 10 and an object from 0 to 4 it is 3, so the object spans 3
    // to 7.
    TBox3d outer;
    if (Parent && Parent->GetBoundingBox(outer, nullptr))
        Position->SetPoint(
            Vec3dScale(Vec3dSub(Vec3dAdd(outer.min, outer.max), Vec3dAdd(own.min, own.max)), 0.5));
}

// Both child hooks run while Parent still names the old parent; ParentChanged is the first to see
// the new one. Local is not converted, so the object keeps its place relative to the parent and
// not in the world. Owner and cycles are the business of ReparentTo.
void TBaseSceneObject::SetParent(TBaseSceneObject* newParent) {
    JournalChanged(this);
    if (Parent) Parent->ChildRemoved(this);
    if (newParent) newParent->ChildAdded(this);
    Parent = newParent;
    ParentChanged();
    if (newParent && ApplyAlignment()) UpdateVectorsFromMatrix();
}

bool TBaseSceneObject::ReparentTo(TBaseSceneObject* newParent) {
    if (newParent == Parent) return true;
    if (!newParent) return false;
    // Only an object that lives in its parent's child list can move to another one.
    if (Parent && static_cast<TObject*>(Parent->ChildList) != Owner) return false;
    // An object without a parent whose owner is a scene object is held by that owner directly, not
    // through a child list, and cannot be moved away from it.
    if (!Parent && dynamic_cast<TBaseSceneObject*>(Owner)) return false;
    // A parent inside the object's own branch would close a cycle.
    for (TBaseSceneObject* p = newParent; p; p = p->Parent)
        if (p == this) return false;
    // Journalled before parent and owner change, so that the old place can still be read.
    JournalMoved(this);
    SetParent(newParent);
    TChildList* list = newParent->Children();
    SetOwner(list);
    list->Change(cfChildChanged);
    // An object still marked as created gets its added entry now, when it already stands in its
    // new list.
    if (Flags & cfCreated) {
        MaskFlags(0);
        JournalAdded(this);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tree and state

TChildList* TBaseSceneObject::Children() {
    // The list is made at the first request, so a leaf carries none. Code that merely looks at the
    // children tests ChildList instead, as calling this would create an empty list.
    if (!ChildList) ChildList = New<TChildList>(this);
    return ChildList;
}

void TBaseSceneObject::SetName(const std::string& text) {
    if (text == Name) return;
    JournalChanged(this);
    Name = text;
    NameChanged();
}

void TBaseSceneObject::SetVisible(bool value) {
    const std::uint8_t v = value ? 1 : 0;
    if (v == Visible) return;
    JournalChanged(this);
    Visible = v;
    VisibilityChanged();
}

void TBaseSceneObject::SetAllVisible(TBaseList* list, bool value) {
    if (!list) return;
    for (int i = 0; i < list->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseSceneObject*>(list->Items[i])) obj->SetVisible(value);
}

namespace {
// The object whose selection is being stored: its own InvalidateScene keeps the shadow, which a
// selection does not change (what casts and receives light stays the same); the hooks that
// overrides hang on it still run, and any other object they change invalidates it as before.
TBaseSceneObject* selecting = nullptr;
} // namespace

void TBaseSceneObject::SetSelected(bool value) {
    const std::uint8_t v = value ? 1 : 0;
    if (v == Selected) return;
    // The module can refuse a selection but not a deselection, so an object can be released at any
    // time.
    if (value && !ModuleCanSelect(this)) return;
    JournalChanged(this);
    Selected = v;
    if (!value) Moving = 0;
    // The former value is kept and put back, also when an exception passes, because an override of
    // InvalidateScene may select another object. A value left behind would stop this object from
    // ever invalidating the shadow again.
    TBaseSceneObject* const outer = selecting;
    selecting = this;
    try {
        InvalidateScene();
    } catch (...) {
        selecting = outer;
        throw;
    }
    selecting = outer;
}

void TBaseSceneObject::InvalidateScene() {
    if (selecting == this) return;
    if (IsInScene())
        if (IScene* scene = ProjectScene()) scene->InvalidateShadow();
}

void TBaseSceneObject::Changed() {
    InvalidateScene();
    ResetCaches();
}

void TBaseSceneObject::ResetCaches() {
    // The object's own flags are cleared directly, because a branch stamp reaches the descendants
    // but not the object that carries it.
    LightPositionValid = 0;
    CacheValid = 0;
    ResetChildCaches();
}

// Takes the same time for a branch of any size. With the counter at 7 the stamp becomes 8; a child
// last checked at 7 finds 8 in its chain, clears its bits and notes 8, so the same stamp does not
// clear them twice.
void TBaseSceneObject::ResetChildCaches() {
    // The descendants see the stamp when they next check their caches.
    FrameBlock->BranchCaches = NextResetGeneration();
}

// Drops light positions without touching matrices: the light stamp makes the descendants clear
// their light flag and leaves their cache bits alone. A missing object is allowed.
void TBaseSceneObject::InvalidateLightPosition(TBaseSceneObject* obj) {
    if (!obj) return;
    obj->LightPositionValid = 0;
    obj->InvalidateChildLightPositions();
}

void TBaseSceneObject::InvalidateChildLightPositions() {
    FrameBlock->BranchLight = NextResetGeneration();
}

void TBaseSceneObject::CollectSelected(TBaseList* list) {
    if (Selected) list->Add(this);
    if (ChildList) ChildList->CollectSelectedItems(list);
}

void TBaseSceneObject::ReleaseRenderResources() {
    if (ChildList) ChildList->ReleaseItemResources();
}

void TBaseSceneObject::EndMove() {
    JournalChanged(this);
    // Through SetMoving: a host whose outline this object cuts builds it again.
    SetMoving(false);
}

void TBaseSceneObject::FreeSubObject(TBaseObject*& ref) {
    FreeAndNil(ref);
}

// Without a branch cache, Render and RenderPlain go back to drawing the object and its children
// one by one.
void TBaseSceneObject::DropCaches() {
    FreeAndNil(BranchCache);
    FreeAndNil(DrawnAfter);
    FreeAndNil(DrawnBefore);
}

void TBaseSceneObject::DropSnapPoints() {
    FreeAndNil(SnapPoints);
}

// Follows the owners, not the parents, so it passes through child lists on its way up. The search
// ends without a scene at the first owner that is no TBaseObject.
IScene* TBaseSceneObject::OwningScene() {
    TObject* o = Owner;
    while (o) {
        if (auto* scene = dynamic_cast<IScene*>(o)) return scene;
        TBaseObject* b = o->AsBaseObject();
        if (!b) return nullptr;
        o = b->Owner;
    }
    return nullptr;
}

void TBaseSceneObject::RequestBoxShapeUpdate() {
    if (IScene* scene = OwningScene()) {
        TUpdateBoxShapeParams params;
        params.Sender = this;
        if (TBaseObject* target = scene->SceneObject()) target->ExecuteCommand(cmUpdateBoxShape, &params);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TBaseSceneObject::CollectBatchGeometry(TBatchContext&) {}

void TBaseSceneObject::CollectChildBatches(TBatchContext& batch) {
    if (batch.OwnGeometryOnly || !ChildList) return;
    for (int i = 0; i < ChildList->Count; ++i)
        if (TBaseSceneObject* child = ChildList->SceneItem(i)) CollectBatches(child, batch);
}

void TBaseSceneObject::DrawSelf(render::TRenderPass&) {}
void TBaseSceneObject::DrawSelfPlain(render::TRenderPass&) {}

namespace {

// Pushes the model-view matrix multiplied by a local matrix for the lifetime of the guard.
class TModelViewFrame {
public:
    TModelViewFrame(render::TRenderContext* context, const TMat4d& local) : context_(context) {
        context_->PushMatrix(render::mtModelView);
        context_->MultMatrix(render::mtModelView, local);
    }
    // The matrix is popped on an early return and when drawing raises as well, so the stack stays
    // balanced for whatever is drawn next.
    ~TModelViewFrame() { context_->PopMatrix(render::mtModelView); }
    TModelViewFrame(const TModelViewFrame&) = delete;
    TModelViewFrame& operator=(const TModelViewFrame&) = delete;

private:
    render::TRenderContext* context_;
};

} // namespace

void TBaseSceneObject::Render(render::TRenderPass& pass) {
    if (!pass.Context) return;
    TModelViewFrame frame(pass.Context, LocalMatrix());
    // Set before anything of this object is drawn. Children that pass through here set their own
    // light, which then stays in the context until the next object sets another.
    ApplyObjectLight(pass);
    if (auto* cache = static_cast<TBranchCache*>(BranchCache)) {
        RenderBatchList(DrawnBefore, pass);
        cache->Render(pass, Selected != 0);
        // A cache of own geometry does not hold the children, so they are drawn here. Otherwise
        // the cache and the two lists stand for the whole branch, and drawing the children too
        // would show them twice.
        if (cache->OwnGeometryOnly) RenderChildren(pass);
        RenderBatchList(DrawnAfter, pass);
        return;
    }
    if (Visible) DrawSelf(pass);
    RenderChildren(pass);
}

void TBaseSceneObject::RenderPlain(render::TRenderPass& pass) {
    // A moving object is left out together with its whole branch, as the return comes before the
    // children are reached. This pass sets no object light.
    if (IsMoving() || !pass.Context) return;
    TModelViewFrame frame(pass.Context, LocalMatrix());
    if (auto* cache = static_cast<TBranchCache*>(BranchCache)) {
        cache->Render(pass, false);
        RenderBatchListPlain(DrawnAfter, pass);
        return;
    }
    if (Visible) DrawSelfPlain(pass);
    RenderChildrenPlain(pass);
}

TBaseObject* TBaseSceneObject::BuildBranchCache(std::uint32_t flags) {
    TBatchContext batch;
    TBranchCache* cache = nullptr;
    // An unowned cache is not stored in the object, so the caller has to free it. The drawn-before
    // and drawn-after lists are the object's own in both cases and are refilled by either kind of
    // build.
    if (flags & bcUnowned) {
        cache = New<TBranchCache>(nullptr);
    } else {
        if (!BranchCache) BranchCache = New<TBranchCache>(nullptr);
        cache = static_cast<TBranchCache*>(BranchCache);
    }
    // The batch lists are not the object's children: made without an owner so that nothing adopts.
    if (!DrawnAfter) DrawnAfter = New<TBaseObjectsList>(nullptr);
    if (!DrawnBefore) DrawnBefore = New<TBaseObjectsList>(nullptr);
    batch.Cache = cache;
    batch.DrawnAfter = DrawnAfter;
    batch.DrawnBefore = DrawnBefore;
    // Render draws the cache with this object's local matrix already applied, so the collected
    // geometry has to be relative to this object and not to the world.
    batch.InverseRoot = InverseAbsoluteMatrix();
    cache->Clear();
    DrawnAfter->Clear();
    DrawnBefore->Clear();
    batch.Light = {render::SceneLightPosition, IdentityMat4d, render::SceneFloorHeight};
    batch.OwnGeometryOnly = (flags & bcOwnGeometryOnly) != 0;
    cache->OwnGeometryOnly = batch.OwnGeometryOnly ? 1 : 0;
    batch.MirrorsAsGeometry = (flags & bcMirrorsAsGeometry) != 0;
    CollectBatches(this, batch);
    // Sorting comes before splitting, so the pieces are cut from batches already in their final
    // order. With bcNoSplit the batches stay as they were collected.
    if (!(flags & bcNoSplit)) {
        cache->SortBatches();
        cache->SplitBatches(render::MaxVertexPerBuffer);
    }
    return cache;
}

void TBaseSceneObject::EnumSnapPoints(TSnapInfoList* list, TSnapPointCallback callback, void* data) {
    if (!callback || !(SnapModeOf(list) & SnapKindBit(snapBoxPoint))) return;
    // The points are the 27 combinations of low, middle and high on three axes: corners, edge
    // middles, face centres and the centre. A box from 0 to 4 gives 0, 2 and 4 on that axis. They
    // are kept in the object's frame, so a move leaves them valid, but a changed box needs
    // DropSnapPoints.
    if (!SnapPoints) {
        TBox3d box;
        if (!GetBoundingBox(box, nullptr)) return;
        const TVec3d h = Vec3dScale(Vec3dSub(box.max, box.min), 0.5);
        const TVec3d c = Vec3dScale(Vec3dAdd(box.min, box.max), 0.5);
        SnapPoints = New<TVariableDAffineVectorList>(nullptr);
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k)
                    SnapPoints->Add({i * h.x + c.x, j * h.y + c.y, k * h.z + c.z});
    }
    render::TRenderContext* context = list ? list->Context : nullptr;
    const TMat4d& abs = AbsoluteMatrix();
    for (int n = 0; n < SnapPoints->Count; ++n) {
        const TVec3d p = Vec3dTransformPoint(SnapPoints->GetItem(n), abs);
        if (context) {
            // Hidden when the object itself lies between the eye and the point.
            TVec3d origin, direction, hit, normal;
            if (context->GetViewRayForPoint(p, origin, direction) &&
                IntersectSegment(origin, direction, hit, normal)) {
                // In view space the larger Z is nearer to the eye, so a hit counts as hiding the
                // point when its Z is clearly greater. The margin grows with depth: at a point Z
                // of -9 it is ten times SnapHiddenTolerance.
                const double hitZ = Vec3dTransformPoint(hit, context->ViewMatrix).z;
                const double pointZ = Vec3dTransformPoint(p, context->ViewMatrix).z;
                if (hitZ > pointZ + SnapHiddenTolerance * (1.0 + std::fabs(pointZ))) continue;
            }
        }
        // The callback ends the enumeration by returning false.
        if (!callback(data, this, snapBoxPoint, p)) return;
    }
}

void TBaseSceneObject::RenderChildren(render::TRenderPass& pass) {
    if (ChildList) ChildList->RenderItems(pass);
}

void TBaseSceneObject::RenderChildrenPlain(render::TRenderPass& pass) {
    if (ChildList) ChildList->RenderItemsPlain(pass);
}

// ---------------------------------------------------------------------------------------------
// Queries

bool TBaseSceneObject::GetBoundingBox(TBox3d&, const TMat4d*) {
    return false;
}

// Adds the boxes of the children alone; the caller has to supply the object's own box.
void TBaseSceneObject::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    if (ChildList) ChildList->AccumulateItemBounds(box, stack, recurse);
}

void TBaseSceneObject::AccumulateChildBounds(TBaseSceneObject* child, TBox3d& box, TDMatrixStack& stack,
                                             bool recurse) {
    // While the child is measured the top of the stack leads from its frame into that of the box,
    // and its own children multiply onto that. A child without a box still passes the walk on to
    // its descendants when recurse is set.
    stack.Push();
    stack.MultMatrix(child->LocalMatrix());
    TBox3d childBox;
    if (child->GetBoundingBox(childBox, &stack.Top())) Box3dUnionInPlace(box, childBox);
    if (recurse) child->AccumulateBounds(box, stack, recurse);
    stack.Pop();
}

bool TBaseSceneObject::GetTotalBounds(TBox3d& box, const TMat4d* matrix) {
    // Starting from the empty box lets the unions work for an object that has no box itself. If
    // the box is still empty at the end, nothing in the branch had an extent and the answer is
    // false.
    if (!GetBoundingBox(box, matrix)) box = EmptyBox3d;
    TDMatrixStack stack;
    stack.LoadMatrix(matrix ? *matrix : IdentityMat4d);
    AccumulateBounds(box, stack, true);
    return !Box3dEquals(box, EmptyBox3d);
}

// Gives the plane that drags and turns are measured in: the XY plane of the parent's child frame,
// or that of the world for an object without a parent.
bool TBaseSceneObject::GetParentFrame(TMoveParams*, TVec3d& point, TVec3d& normal) {
    if (Parent) {
        const TMat4d& frame = Parent->ChildFrameMatrix();
        point = Row3(frame, 3);
        normal = Row3(frame, 2);
    } else {
        point = Zero3d;
        normal = ZAxis3d;
    }
    return true;
}

bool TBaseSceneObject::IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                                        TVec3d& normal) {
    // Tests the whole XY plane through the object's origin and pays no regard to its box, so a hit
    // can lie far outside the visible shape.
    const TMat4d& abs = AbsoluteMatrix();
    normal = Row3(abs, 2);
    return RayPlaneIntersectFront(origin, direction, Row3(abs, 3), normal, &point);
}

// The search begins with the object itself and climbs the parents. When none accepts, host is left
// at the topmost object, so callers must go by the returned value and not by host.
bool TBaseSceneObject::FindHost(TBaseSceneObject* obj, TBaseSceneObject*& host) {
    host = nullptr;
    for (TBaseSceneObject* o = this; o; o = o->Parent) {
        host = o;
        if (o->CanHost(obj)) return true;
    }
    return false;
}

bool TBaseSceneObject::IsFacingAway(render::TRenderPass& pass) {
    const TVec3d eye = pass.Context ? Row3(pass.Context->CameraMatrix, 3) : Zero3d;
    return IsFacingAway(eye, pass.PassMatrix);
}

bool TBaseSceneObject::IsFacingAway(const TVec3d& eye, const TMat4d& passMatrix) {
    const TMat4d& abs = AbsoluteMatrix();
    const TVec3d z = Row3(abs, 2);
    // The point is moved slightly forward along Z, so an eye lying exactly in the object's plane
    // counts as behind it. For an object at (0, 0, 5) with Z along (0, 0, 1) and the eye at the
    // origin the product is about 5, so it faces away.
    const TVec3d p = Vec3dTransformPoint(Vec3dAddScaled(Row3(abs, 3), z, 0.0001), passMatrix);
    return Vec3dDot(DirectionThrough(z, passMatrix), Vec3dSub(p, eye)) > 0;
}

// Works in world space with the origin of the given frame as the point. Through the same small
// shift, a point lying in the object's plane is not faced.
bool TBaseSceneObject::FacesPoint(const TMat4d& frame) {
    const TMat4d& abs = AbsoluteMatrix();
    const TVec3d z = Row3(abs, 2);
    const TVec3d p = Vec3dAddScaled(Row3(abs, 3), z, 0.0001);
    return Vec3dDot(z, Vec3dSub(p, Row3(frame, 3))) < 0;
}

// ---------------------------------------------------------------------------------------------
// Light

void TBaseSceneObject::UpdateLightPosition(const TLightSource& light) {
    // The given light is looked at just when the flag is clear. A light, pass matrix or floor that
    // has changed therefore has no effect until the flag is reset, for instance by
    // InvalidateLightPosition.
    if (!LightPositionValid) ComputeLightPosition(light);
}

void TBaseSceneObject::ComputeLightPosition(const TLightSource& light) {
    TVec3d chosen = light.Position;
    TBox3d box;
    if (GetBoundingBox(box, nullptr)) {
        const TVec3d l = Vec3dTransformPoint(light.Position, InverseAbsoluteMatrix());
        const double cx[4] = {box.min.x, box.max.x, box.max.x, box.min.x};
        const double cy[4] = {box.min.y, box.min.y, box.max.y, box.max.y};
        bool grazing = false;
        // The light is grazing when, from some corner, it stands less than about 13 degrees above
        // the object's plane, or behind it. A light 1 above and 5 aside gives 1/√26, about 0.196,
        // which is under 0.22; 4 aside gives about 0.243, which is not. A light right at a corner
        // has no direction and is caught first.
        for (int i = 0; i < 4 && !grazing; ++i) {
            const TVec3d v{l.x - cx[i], l.y - cy[i], l.z};
            grazing = Vec3dDot(v, v) == 0 || Vec3dNormalize(v).z <= 0.22;
        }
        if (grazing) {
            const TMat4d& abs = AbsoluteMatrix();
            const TVec3d zAxis = Vec3dNormalize(Row3(abs, 2));
            TVec3d c[5];
            for (int i = 0; i < 4; ++i)
                c[i] = Vec3dTransformPoint({cx[i], cy[i], box.min.z}, abs);
            // The first corner is repeated so that the fourth edge can be read as c[3] to c[4].
            c[4] = c[0];
            TVec3d r[4];
            bool degenerate[4];
            bool anyDegenerate = false;
            for (int i = 0; i < 4; ++i) {
                const TVec3d e = Vec3dNormalize(Vec3dSub(c[i + 1], c[i]));
                // The edge is flattened onto the floor plane. An upright edge leaves nothing to
                // take a direction from, so no vertical plane can be set up along it.
                const TVec3d d{e.x, 0, e.z};
                degenerate[i] = std::fabs(d.x) + std::fabs(d.z) < 1e-5;
                anyDegenerate = anyDegenerate || degenerate[i];
                if (degenerate[i]) continue;
                TVec3d n = Vec3dNormalize({d.z, 0, -d.x});
                const TVec3d p{c[i].x, light.FloorHeight, c[i].z};
                // The normal of the vertical plane through the edge is turned to the side where
                // the light is.
                if (Vec3dDot(Vec3dSub(light.Position, p), n) < 0) n = Vec3dNegate(n);
                // The inner fold carries the light from the floor onto that vertical plane, the
                // outer one from there onto the object's own plane. The light then keeps its
                // angles as if floor, vertical plane and object lay flat in one piece.
                r[i] = Fold(Fold(light.Position, p, n, YAxis3d), c[i], zAxis, n);
            }
            if (!anyDegenerate) {
                chosen = Vec3dScale(Vec3dAdd(Vec3dAdd(r[0], r[1]), Vec3dAdd(r[2], r[3])), 0.25);
            } else {
                // Opposite edges of a box are parallel and so upright in pairs. If edge 1 is
                // upright, edge 0 or 2 serves, and if edge 0 is upright, edge 1 does, so the
                // fourth need not be tried.
                for (int i = 0; i < 3; ++i)
                    if (!degenerate[i]) {
                        chosen = r[i];
                        break;
                    }
            }
        }
    }
    LightPosition = Vec3dToVec3s(Vec3dTransformPoint(chosen, light.Matrix));
    LightPositionValid = 1;
}

void TBaseSceneObject::ApplyObjectLight(render::TRenderPass& pass) {
    UpdateLightPosition({pass.LightPosition, pass.PassMatrix, pass.FloorHeight});
    if (!pass.Context) return;
    // The cube is drawn from the light itself, so that pass needs the true position; the folded
    // one is meant for shading a single object.
    pass.Context->SetLightPosition(pass.ShadowCubePass ? Vec3dToVec3s(pass.LightPosition) : LightPosition);
    pass.Context->LightTransform = Mat4dToMat4s(pass.PassMatrix);
}

// ---------------------------------------------------------------------------------------------
// Footprints

void TBaseSceneObject::AddFootprint(TGetAffectingObjectsParams* params) {
    // An object being dragged does not cut the surface, nor does one without CutsTiles or without
    // a box.
    if (!params || !params->Contours || !CutsTiles || IsMoving()) return;
    auto* surface = dynamic_cast<TBaseSceneObject*>(params->Surface);
    TBox3d box;
    if (!surface || !GetBoundingBox(box, nullptr)) return;
    try {
        const TMat4d toSurface = MatrixInGeometryFrame(surface);
        // Comparing boxes first spares the triangles and the section for objects that do not come
        // near the surface.
        if (!Box3dIntersects(Box3dTransformCopy(box, toSurface), params->Bounds)) return;
        std::unique_ptr<TAffineVectorList, TFreeObject> triangles(TAffineVectorList::CreateBoxTriangles(box));
        std::vector<TVec3s> vertices(static_cast<std::size_t>(triangles->Count));
        const TVec3s* source = triangles->List();
        for (std::size_t i = 0; i < vertices.size(); ++i)
            vertices[i] = Vec3sTransformByMat4d(source[i], toSurface);
        // The box's triangles run counter-clockwise seen from outside; the section wants the face
        // normal pointing into the solid in its frame, so each triangle is reversed unless the
        // matrix into the surface's frame mirrors (and so reverses them already).
        if (Mat4dDeterminant(toSurface) > 0)
            for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
                std::swap(vertices[i + 1], vertices[i + 2]);
        std::unique_ptr<geometry::TSimpleContours, TFreeObject> section(
            geometry::MeshSection(vertices, true, 0.0, 0.01));
        // Handled is set just when a piece was really cut out, so an empty section does not report
        // a change.
        if (section && section->Count > 0) {
            params->Contours->ApplyBooleanOp(geometry::TBooleanOperation::SUB, section.get(), nullptr, true);
            params->Handled = true;
        }
    } catch (...) {
        // A failed section leaves the surface's outline as it was.
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TBaseSceneObject::HitOfMove(TMoveParams* params, TVec3d& hit, TVec3d& normal) {
    TVec3d point;
    if (!params || !GetParentFrame(params, point, normal)) return false;
    return render::IntersectRayWithPlane(params->RayOrigin, params->RayDirection, point, normal, hit);
}

void TBaseSceneObject::TurnCommand(std::uint8_t code, TMoveParams* params) {
    TVec3d hit, normal;
    if (!CanPlace() || !HitOfMove(params, hit, normal)) return;
    // The angle of the cursor about the pivot is measured in the camera's axes when a camera is
    // given, otherwise in world axes.
    TVec3d v = Vec3dSub(hit, TurnPivotPoint);
    if (auto* camera = dynamic_cast<TBaseSceneObject*>(params->Camera))
        v = DirectionThrough(v, camera->InverseAbsoluteMatrix());
    const double a = WrapAnglePi(std::atan2(v.y, v.x));
    if (code == cmTurnStart) {
        JournalChanged(this);
        // MoveAnchor.x holds the starting angle during a turn and part of the grip offset during a
        // move, so the two must not overlap on one object.
        MoveAnchor.x = a;
        const TMat4d& start = AbsoluteMatrix();
        if (TurnStartMatrix)
            *TurnStartMatrix = start;
        else
            TurnStartMatrix = new TMat4d(start);
        Moving = 1;
        return;
    }
    // Each step turns the stored start matrix by the whole angle since the start and does not add
    // to the last step, so rounding errors do not pile up. From 0.2 at the start to 0.5 now the
    // angle is -0.3.
    TMat4d m = Mat4dMultiply(TurnStartMatrix ? *TurnStartMatrix : foundation::IdentityMat4d,
                             Mat4dMakeTranslation(Vec3dNegate(TurnPivotPoint)));
    m = Mat4dMultiply(m, Mat4dMakeAxisRotation(normal, MoveAnchor.x - a));
    m = Mat4dMultiply(m, Mat4dMakeTranslation(TurnPivotPoint));
    // The turn was made in world space, while SetLocalMatrix expects the parent's child frame.
    if (Parent) m = Mat4dMultiply(m, Parent->InverseChildFrameMatrix());
    SetLocalMatrix(m);
    if (code == cmTurnEnd) {
        JournalChanged(this);
        Moving = 0;
    }
}

// A case that returns ends the command here; one that breaks passes it on to the children and then
// to the base class. A move that this object cannot take therefore travels down the branch.
void TBaseSceneObject::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmMoveStart:
    case cmMove:
    case cmMoveEnd: {
        auto* move = dynamic_cast<TMoveParams*>(params);
        TVec3d hit, normal;
        if (move && CanMove() && HitOfMove(move, hit, normal)) {
            // Position is stored in the parent's child frame, so the hit has to be brought there
            // before the two are compared.
            if (Parent) hit = Vec3dTransformPoint(hit, Parent->InverseChildFrameMatrix());
            if (code == cmMoveStart) {
                JournalChanged(this);
                Moving = 1;
                // Keeps the offset between grip and position, so the object does not jump to the
                // cursor. Gripped at (5, 2, 0) with position (4, 2, 0) the anchor is (1, 0, 0),
                // and a later hit at (8, 2, 0) puts the object at (7, 2, 0).
                MoveAnchor = Vec3dSub(hit, Position->GetValue());
            } else {
                if (code == cmMoveEnd) DropSnapPoints();
                // The second pixel distance: how far the cursor is from where the drag began.
                if (move->PickY > 0) Position->SetPoint(Vec3dSub(hit, MoveAnchor));
                if (code == cmMoveEnd) EndMove();
            }
            return;
        }
        break;
    }
    case cmSetPivot: {
        auto* move = dynamic_cast<TMoveParams*>(params);
        TVec3d hit, normal;
        if (move && CanPlace() && HitOfMove(move, hit, normal)) {
            // TurnCommand works with the world point; Pivot keeps the same point in the object's
            // own frame.
            TurnPivotPoint = hit;
            Pivot->SetPoint(Vec3dTransformPoint(hit, InverseAbsoluteMatrix()));
        }
        break;
    }
    case cmTurnStart:
    case cmTurn:
    case cmTurnEnd:
        if (auto* move = dynamic_cast<TMoveParams*>(params)) TurnCommand(code, move);
        if (code == cmTurnEnd) DropSnapPoints();
        break;
    case cmGetProperties:
        if (Selected)
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList) {
                p->PropertyList->AddObjectProperty(cmSetPosition, Position, 0, skPosition);
                p->PropertyList->AddObjectProperty(cmSetRotation, Rotation, 0, skRotation);
            }
        break;
    case cmSetPosition:
    case cmSetRotation:
        if (Selected)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params))
                (code == cmSetPosition ? static_cast<TVectorObject*>(Position) : Rotation)->ApplyEdit(p);
        break;
    case cmIsTileUsed:
        // Once the question has been answered, the children are not asked.
        if (params && params->Handled) return;
        break;
    case cmRealign:
        if (ApplyAlignment()) UpdateVectorsFromMatrix();
        return;
    case cmDeselect:
        if (Selected) SetSelected(false);
        break;
    case cmAddAABB: {
        if (auto* p = dynamic_cast<TAddAABBParams*>(params)) {
            TBox3d box;
            // Which chooses between the whole branch and the object's own box. The case returns
            // without passing the command to the children, as the total already includes them and
            // would otherwise be gathered twice.
            const bool found = p->Which ? GetTotalBounds(box, &p->Matrix) : GetBoundingBox(box, &p->Matrix);
            if (found) {
                Box3dUnionInPlace(p->Box, box);
                p->Handled = true;
            }
        }
        TBaseObject::ExecuteCommand(code, params);
        return;
    }
    default: break;
    }
    if (ChildList) ChildList->ExecuteCommand(code, params);
    TBaseObject::ExecuteCommand(code, params);
}

// ---------------------------------------------------------------------------------------------
// Records

void TBaseSceneObject::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteString(tagSceneName, Name);
        WriteObjectIDRecord(context, this);
        if (auto* ownerID = Supports<IObjectID>(Owner)) w.WriteCardinal(tagSceneOwner, ownerID->GetID());
        if (Parent) w.WriteCardinal(tagSceneParent, Parent->ID);
        w.WriteByte(tagSceneSelected, Selected);
        w.WriteByte(tagSceneVisible, Visible);
        w.WriteByte(tagSceneSnapHit, SnapHit);
        w.WriteByte(tagSceneMoving, Moving);
        w.WriteDMatrix(tagSceneMatrix, Local);
        // Has to follow the matrix record: reading a matrix resets the caches and would clear the
        // light flag that reading this record sets. A position that is not valid is left out and
        // computed again when needed.
        if (LightPositionValid) w.WriteAffineVector(tagSceneLight, LightPosition);
        w.WriteByte(tagSceneCutsTiles, CutsTiles);
    }
    if (WritesChildren(context, this)) {
        // The four placement vectors repeat what the matrix record holds and can be left out. The
        // pivot is in no other record, so it is written either way.
        if (!context.OmitBulk) {
            w.WriteObject(context, Position, rolePosition);
            w.WriteObject(context, YAxis, roleYAxis);
            w.WriteObject(context, ZAxis, roleZAxis);
            w.WriteObject(context, Rotation, roleRotation);
        }
        w.WriteObject(context, Pivot, rolePivot);
        if (ChildList) w.WriteObject(context, ChildList, roleChildList);
    }
    EndObjectWrite(context, this);
}

// Sets the parent of a loaded object without journal or child hooks. The caches are reset because
// the absolute matrix depends on the parent.
void TBaseSceneObject::SetParentFromRef(TObject*& obj) {
    auto* parent = dynamic_cast<TBaseSceneObject*>(obj);
    if (!parent || parent == Parent) return;
    for (TBaseSceneObject* p = parent; p; p = p->Parent)
        if (p == this) return; // never a cycle, whatever a damaged file says
    Parent = parent;
    ResetCaches();
}

void TBaseSceneObject::SetOwnerFromLoad(TObject*& obj) {
    // Only into a child list outside the object's own branch, and never out of an owner's field.
    if (!obj || obj == Owner || IsIncludedByOwner()) return;
    auto* list = dynamic_cast<TChildList*>(obj);
    if (!list) return;
    // Climbs the owners of the list; meeting this object means that the list lies in its own
    // branch, and taking it as owner would close a loop.
    for (TObject* o = list; o; o = o->AsBaseObject() ? o->AsBaseObject()->Owner : nullptr)
        if (o == this) return;
    SetOwner(list);
}

int TBaseSceneObject::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagSceneName: Name = r.ReadString(); return rrHandled;
    case tagSceneOwner:
    case tagSceneParent: {
        if (Template) return rrSkip;
        const std::uint32_t id = r.GetCardinal();
        if (id == 0 || !context.Assigner) return rrHandled;
        // In a file load the object is read inside the list that made it: when the load already
        // knows the stored ID as the object's owner (or parent), nothing is left to assign.
        if (TObject* known = nullptr;
            context.UseIDMap && context.Identor && context.Identor->TryGetObject(id, known) &&
            known == (r.Tag() == tagSceneOwner ? Owner : static_cast<TObject*>(Parent)))
            return rrHandled;
        const TSetObjectEvent setter = r.Tag() == tagSceneOwner
                                           ? MakeSetObjectEvent<&TBaseSceneObject::SetOwnerFromLoad>(this)
                                           : MakeSetObjectEvent<&TBaseSceneObject::SetParentFromRef>(this);
        // The owner or parent may come later in the data than this object, so the link is left as
        // a task for the assigner, which calls the setter with the object found under the ID.
        TAssigner::AddSetObjectByIDTask(context.Assigner, this, id, setter);
        return rrHandled;
    }
    case tagSceneSelected: Selected = r.GetByte() ? 1 : 0; return rrHandled;
    case tagSceneVisible: Visible = r.GetByte() ? 1 : 0; return rrHandled;
    case tagSceneSnapHit: SnapHit = r.GetByte() ? 1 : 0; return rrHandled;
    case tagSceneMoving: Moving = r.GetByte() ? 1 : 0; return rrHandled;
    case tagSceneMatrix: {
        TMat4d m = Local;
        r.ReadDMatrix(m);
        Local = m;
        // The matrix is written past SetLocalMatrix, so nothing else would tell this object and
        // its descendants that their absolute matrices are out of date.
        ResetCaches();
        return rrHandled;
    }
    case tagSceneLight: {
        TVec3s l = LightPosition;
        r.ReadAffineVector(l);
        LightPosition = l;
        LightPositionValid = 1;
        return rrHandled;
    }
    case tagSceneCutsTiles: CutsTiles = r.GetByte() ? 1 : 0; return rrHandled;
    case tagSceneSkipped: return rrSkip;
    case tagDeleteObject: {
        // Of this class's own sub-objects only the child list is ever made after the object (the
        // placement vectors live as long as it does).
        return DeleteChildListRecord(context, r.GetCardinal());
    }
    }
    return rrNotMine;
}

// The vectors exist since Create and are filled in place by their records. The child list is made
// here when the object has none yet, and a tag not known here gives null.
TChildAnswer TBaseSceneObject::SubObjectForTag(TClusterReadContext&, std::uint32_t tag) {
    switch (tag) {
    case rolePivot: return Pivot;
    case roleChildList: return Children();
    case rolePosition: return Position;
    case roleYAxis: return YAxis;
    case roleZAxis: return ZAxis;
    case roleRotation: return Rotation;
    case roleBranchCache:
    case roleDrawnAfter: return TChildAnswer::Skip(); // rebuilt by the rendering passes
    }
    return nullptr;
}

int TBaseSceneObject::DeleteChildListRecord(TClusterReadContext& context, std::uint32_t id) {
    if (!ChildList || ChildList->ID != id) return rrNotMine;
    // Waiting tasks that name the list are removed before it is freed, or they would later act on
    // a freed object. The field is cleared first, so nothing can reach the list through it while
    // it goes.
    if (context.Assigner) context.Assigner->RemoveTasksOf(ChildList);
    TBaseObject* list = ChildList;
    ChildList = nullptr;
    FreeSubObject(list);
    return rrSkip;
}

} // namespace scene
