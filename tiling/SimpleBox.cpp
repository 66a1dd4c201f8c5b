/*
 * A box in the scene built from side planes, a ceiling cap and a floor cap, lying in a plan frame
 * that PlanMatrix places in the box's own frame. Outside plan view the proxy caps, when there are
 * any, stand in for these surfaces in bounds, segment hits and, while the box is not selected,
 * drawing. Setters journal a change first and then invalidate what depends on it. ExecuteCommand
 * answers edits and queries and hands on to the parts whatever a case does not end. ReadCluster,
 * SubObjectForTag and CreateChild bring back from records what WriteClusters wrote.
 */
#include "tiling/SimpleBox.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"
#include "foundation/MaterialTree.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "geometry/MeshSections.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"
#include "scene/Scene.h"
#include "tiling/ProxyCaps.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/TilingServices.h"
#include "ui/PropertyListContract.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace tiling {

using namespace foundation;

namespace {

// Validity bits of the box's three cached matrices.
constexpr int cvBoxChildFrame = 11;
constexpr int cvBoxInverseChildFrame = 12;
constexpr int cvBoxInversePlan = 13;

// The inverse as the adjoint over the determinant; identity when the determinant is below the
// double epsilon.
TMat4d InverseOf(const TMat4d& m) {
    // The scale 1 / det is why small determinants are turned away first. A matrix scaling x, y and
    // z by 1e-6 has determinant 1e-18, below DBL_EPSILON (about 2.2e-16), so it gets the identity.
    const double det = Mat4dDeterminant(m);
    if (std::fabs(det) < DBL_EPSILON) return IdentityMat4d;
    TMat4d a = m;
    Mat4dAdjointInPlace(a);
    Mat4dScaleInPlace(a, 1.0 / det);
    return a;
}

// Minus a quarter turn about x. Planes are laid out in the plan's xy plane with heights along z,
// and this turn brings z onto the y axis of the box's own frame.
const TMat4d DefaultPlanMatrix = Mat4dMakeRotationX(-1.5707963267948966);

// The planes, the ceiling cap and the floor cap, in that order (present ones only).
template <class F>
void ForEachConstructionSurface(TSimpleBox* box, F&& f) {
    if (box->Planes)
        for (int i = 0; i < box->Planes->Count; ++i)
            if (TSimpleBoxPlane* plane = box->Planes->Plane(i)) f(static_cast<TBoxSurface*>(plane));
    if (box->CeilingCap) f(static_cast<TBoxSurface*>(box->CeilingCap));
    if (box->FloorCap) f(static_cast<TBoxSurface*>(box->FloorCap));
}

std::string MaterialNameOf(scene::TGeometryObject* surface) {
    return surface->MaterialLink ? surface->MaterialLink->MaterialName : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Materials source and cube

void TBoxMaterials::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Flags = 0;
}

void TBoxAABBCube::Create(TObject* owner) {
    scene::TAABBCube::Create(owner);
    Selected = 1;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TSimpleBox::Create(TObject* owner) {
    // Height has to exist before SetCaps, because SetCaps ends in UpdateCapHeights, which reads it
    // as soon as there is a ceiling cap. The plan matrix is set last, which also resets the caches
    // once all parts are there.
    scene::TAlignedSceneObject::Create(owner);
    CeilingMaterialName = std::string(UIText(233));
    FloorMaterialName = std::string(UIText(298));
    WallsMaterialName = std::string(UIText(298));
    EdgeBand = 1;
    Height = scene::TDoubleObject::CreateNamed(this, std::string(UIText(uitext::Height)),
                                               std::string(UIText(uitext::BoxHeight)), 1.0,
                                               MakeNotifyEvent<&TSimpleBox::HeightChanged>(this),
                                               MakeNotifyEvent<&TSimpleBox::InvalidateMeshes>(this));
    Slicer = New<TPlaneSlicer>(this);
    Planes = New<TSimpleBoxPlanes>(this);
    ProxyCaps = New<TSimpleBoxCaps>(this);
    SetCaps(cmCeilingWanted | cmFloorWanted);
    EdgeMaterial = New<render::TInternalNoLightMaterial>(this);
    EdgeMaterial->DeviceMaterial.Diffuse = TVec4s{0.5f, 0.5f, 0.5f, 1.0f};
    Materials = New<TBoxMaterials>(this);
    SetPlanMatrix(DefaultPlanMatrix);
}

void TSimpleBox::AfterCreate() {
    scene::TAlignedSceneObject::AfterCreate();
    IncludeBoxFields(this);
}

// The journal is told while the box still has all its parts. The matrix pointers are cleared after
// deletion, so code run by the later steps that tests PlanMatrix finds null and not freed memory.
void TSimpleBox::Destroy() {
    JournalDeleted(this);
    delete PlanMatrix;
    delete ChildFrameCache;
    delete InverseChildFrameCache;
    delete InversePlanCache;
    PlanMatrix = ChildFrameCache = InverseChildFrameCache = InversePlanCache = nullptr;
    FreeAndNil(Materials);
    FreeAndNil(Height);
    FreeAndNil(Planes);
    FreeShape(Shape);
    FreeAndNil(ProxyCaps);
    FreeAndNil(CeilingCap);
    FreeAndNil(FloorCap);
    FreeAndNil(EdgeMaterial);
    FreeAndNil(BoundingCube);
    FreeAndNil(Slicer);
    scene::TAlignedSceneObject::Destroy();
}

// ---------------------------------------------------------------------------------------------
// Shape, caps, matrices

bool TSimpleBox::SetBoxShapeClass(const TBaseClass* cls) {
    // Returns true only when the shape really changed. A null class takes the present shape away,
    // while a class that is no box shape is refused and leaves the present one in place.
    if (Shape && cls && ShapeClass(Shape) == cls) return false;
    if (!Shape && !cls) return false;
    if (cls && !IsBoxShapeClass(*cls)) return false;
    JournalChanged(this);
    FreeShape(Shape);
    if (cls) {
        Shape = NewBoxShape(*cls, this, false);
        // While the box itself carries cfCreated, its shape gets no journal entry of its own.
        if (Shape && !(Flags & cfCreated)) {
            ShapeObject(Shape)->MaskFlags(0);
            JournalAdded(ShapeObject(Shape));
        }
    }
    RebuildProxyCaps();
    return true;
}

// Values are filed under the shape's class name, so each shape class remembers its own height. The
// current height is the fallback, so a missing entry leaves it as it is.
void TSimpleBox::LoadBoxShapeSettings(TSettings* settings) {
    if (!Shape || !settings) return;
    ShapeLoadSettings(Shape, settings);
    const double h = settings->ReadFloat(ShapeObject(Shape)->ClassName(), "BoxHeight", Height->Value);
    Height->SetValueByUser(h);
}

void TSimpleBox::SaveBoxShapeSettings(TSettings* settings) {
    if (!Shape || !settings) return;
    ShapeSaveSettings(Shape, settings);
    settings->WriteFloat(ShapeObject(Shape)->ClassName(), "BoxHeight", Height->Value);
}

void TSimpleBox::SetCaps(std::uint8_t mask) {
    // Nothing to do when the mask is the same and the caps are those it asks for.
    const bool capsMatch = ((mask & cmCeilingWanted) != 0) == (CeilingCap != nullptr) &&
                           ((mask & cmFloorWanted) != 0) == (FloorCap != nullptr);
    // The mask alone is not enough to decide: ReadCluster and Create can leave a mask that is set
    // while a cap is still missing. With both bits set and no floor cap, capsMatch is false and
    // the floor is made.
    if (mask == CapMask && capsMatch) return;
    JournalChanged(this);
    CapMask = mask;
    MakeOrFreeCap(CeilingCap, (mask & cmCeilingWanted) != 0, ckCeiling);
    MakeOrFreeCap(FloorCap, (mask & cmFloorWanted) != 0, ckFloor);
    UpdateCapHeights();
}

// Brings one slot in line with what is wanted and does nothing when it already is. The slot is
// filled and Kind set before TransformTarget and CapAdded, since the box's answers about a cap
// (direction, up, position) are chosen by Kind.
void TSimpleBox::MakeOrFreeCap(TSimpleBoxCap*& slot, bool wanted, std::uint8_t kind) {
    if (wanted && !slot) {
        TSimpleBoxCap* cap = New<TSimpleBoxCap>(this);
        slot = cap;
        cap->SetParent(this);
        cap->Kind = kind;
        cap->Callbacks = this;
        cap->TransformTarget();
        CapAdded(cap);
    } else if (!wanted && slot) {
        FreeAndNil(slot);
    }
}

// Kind is compared directly with the 0 or 1 flag, so the numeric values of the cap kinds matter
// here. A cap of Kind 1 faces -z when the flag is 1 and +z when it is 0; a cap of Kind 0 does the
// opposite. Changing the flag therefore turns both caps over.
TVec3d TSimpleBox::CapDirection(TSimpleBoxCap* cap) {
    return cap->Kind == SeenFromInside ? TVec3d{0, 0, -1} : TVec3d{0, 0, 1};
}

// Uses the same test as CapDirection so that both vectors flip together. Up cross direction is (1,
// 0, 0) in either case, so a flipped cap is turned half a circle about x and not mirrored.
TVec3d TSimpleBox::CapUp(TSimpleBoxCap* cap) {
    return cap->Kind == SeenFromInside ? TVec3d{0, -1, 0} : TVec3d{0, 1, 0};
}

TVec4d TSimpleBox::CapPosition(TSimpleBoxCap* cap) {
    // The ceiling lies at the box height, or at 0 when there is no Height object; the floor lies
    // at 0.
    if (cap->Kind == ckCeiling) return {0, 0, Height ? Height->GetValue() : 0.0, 1};
    return {0, 0, 0, 1};
}

void TSimpleBox::SetSeenFromInside(bool flag) {
    const std::uint8_t v = flag ? 1 : 0;
    if (v == SeenFromInside) return;
    JournalChanged(this);
    SeenFromInside = v;
    // CapDirection and CapUp depend on the flag, so the caps have to be aimed again along with the
    // rest of the geometry.
    RebuildGeometry();
}

// The matrix is copied into storage owned by the box. The child frame, its inverse and the inverse
// plan are all derived from it, so a write to PlanMatrix that bypasses this method would leave
// them stale.
void TSimpleBox::SetPlanMatrix(const TMat4d& matrix) {
    JournalChanged(this);
    if (!PlanMatrix) PlanMatrix = new TMat4d(IdentityMat4d);
    *PlanMatrix = matrix;
    ResetCaches();
}

void TSimpleBox::RebuildProxyCaps() {
    RebuildBoxProxyCaps(this);
}

// Planes are indexed again before the caps are told of the change and aimed anew. Proxy caps are
// only invalidated here; making them again is left to RebuildProxyCaps.
void TSimpleBox::RebuildGeometry() {
    InvalidateProxyCaps();
    if (Planes) Planes->Reindex();
    for (TSimpleBoxCap* cap : {CeilingCap, FloorCap})
        if (cap) {
            cap->GeometryChanged();
            cap->TransformTarget();
        }
    ApplyAlignmentAndVectors();
    InvalidateBounds();
}

void TSimpleBox::ApplyAlignmentAndVectors() {
    // The vectors are taken from the matrix only when ApplyAlignment reports true; otherwise they
    // stay as they are.
    if (ApplyAlignment()) UpdateVectorsFromMatrix();
}

// Follows each stage of a dimension edit. Caps, bounds and planes are updated every time, but the
// proxy caps are only invalidated until the value carries FinalEdit, which keeps their rebuild out
// of the changing stages. A null or non-number value never triggers the rebuild.
void TSimpleBox::DimensionChanged(TBaseObject* value) {
    UpdateCapHeights();
    InvalidateBounds();
    if (Planes)
        for (int i = 0; i < Planes->Count; ++i)
            if (TSimpleBoxPlane* plane = Planes->Plane(i)) plane->GeometryChanged();
    InvalidateProxyCaps();
    if (auto* number = dynamic_cast<scene::TDoubleObject*>(value); number && number->FinalEdit)
        RebuildProxyCaps();
    ApplyAlignmentAndVectors();
}

// Works in the plan frame from the plane positions alone. Planes at (0,0,0), (4,0,0), (4,3,0) and
// (0,3,0) with height 2.5 give a box from (0,0,0) to (4,3,2.5). Without planes the box stays
// EmptyBox3d, and the height is left out so that callers can still recognise it as empty.
TBox3d TSimpleBox::PlanBounds() {
    TBox3d box = EmptyBox3d;
    if (Planes)
        for (int i = 0; i < Planes->Count; ++i)
            if (TSimpleBoxPlane* plane = Planes->Plane(i))
                Box3dIncludePoint(box, plane->Position->GetValue());
    if (!Box3dEquals(box, EmptyBox3d)) box.max.z = Height->GetValue();
    return box;
}

// Collects the points by sending the box its own command. Params.Box names this box, which is what
// lets ExecuteCommand pass the command on to the parts even when the box is seen from outside.
void TSimpleBox::AppendMeshPoints(TAffineVectorList* list) {
    TAppendNichesParams params;
    params.Vertices = list;
    params.Box = this;
    ExecuteCommand(cmAppendNiches, &params);
}

// Climbs from the start object, itself included, and stops at the first box that is a TRoom or is
// seen from outside. Other boxes seen from inside are passed over. The result is null for a null
// start or when the parents run out.
TSimpleBox* TSimpleBox::OutermostBox(TBaseObject* start) {
    for (TObject* obj = start; obj;) {
        auto* box = dynamic_cast<TSimpleBox*>(obj);
        if (box && (box->ClassName() == "TRoom" || !box->SeenFromInside)) return box;
        auto* sceneObj = dynamic_cast<scene::TBaseSceneObject*>(obj);
        obj = sceneObj ? sceneObj->Parent : nullptr;
    }
    return nullptr;
}

// Moves a cap only when its z is off, keeping its x and y, so repeated calls cost no further
// change notices. StorePoint only sets the position, hence the matrix is made from the vectors
// before Changed is called. A ceiling cap requires Height to exist.
void TSimpleBox::UpdateCapHeights() {
    if (CeilingCap) {
        const TVec3d p = CeilingCap->Position->GetValue();
        if (p.z != Height->GetValue()) {
            CeilingCap->Position->StorePoint({p.x, p.y, Height->GetValue()});
            CeilingCap->MatrixFromVectors();
            CeilingCap->Changed();
        }
    }
    if (FloorCap) {
        const TVec3d p = FloorCap->Position->GetValue();
        if (p.z != 0) {
            FloorCap->Position->StorePoint({p.x, p.y, 0});
            FloorCap->MatrixFromVectors();
            FloorCap->Changed();
        }
    }
}

// The argument is unused; it is there so that the method fits as the notify event given to Height
// in Create.
void TSimpleBox::InvalidateMeshes(TBaseObject*) {
    if (ProxyCaps)
        for (int i = 0; i < ProxyCaps->Count; ++i)
            if (auto* cap = dynamic_cast<scene::TGeometryObject*>(ProxyCaps->SceneItem(i)))
                cap->InvalidateMesh();
    if (CeilingCap) CeilingCap->InvalidateMesh();
    if (FloorCap) FloorCap->InvalidateMesh();
    if (Planes) Planes->InvalidateMeshes();
}

void TSimpleBox::InvalidateBounds() {
    BoundsValid = 0;
    BoundsCache = EmptyBox3d;
}

TBoxAABBCube* TSimpleBox::EnsureBoundingCube() {
    if (!BoundingCube) BoundingCube = New<TBoxAABBCube>(this);
    return BoundingCube;
}

bool TSimpleBox::InProxyMode() {
    // Plan view works on the real planes and caps, so the proxies never stand in there, even when
    // they have been built.
    return !PlanView && ProxyCaps && ProxyCaps->Count > 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool TSimpleBox::IsPickable(TGetAffectingObjectsParams* params) {
    // The first option of the request asks for inside boxes only.
    if (params && params->Option1 && !SeenFromInside) return false;
    // A box is not offered to an asker that lies inside it: when the climb from the asking box
    // ends at this one, it is the surroundings and not an obstacle. A null or unrelated asker
    // passes this test. A box being moved is never pickable.
    if (params && params->Box && OutermostBox(dynamic_cast<TBaseObject*>(params->Box)) == this) return false;
    return !IsMoving();
}

// The list has no owner object, so the caller must free it, as CutFootprint does with TOwned.
TAffineVectorList* TSimpleBox::PlanPoints() {
    auto* list = New<TAffineVectorList>(nullptr);
    AppendMeshPoints(list);
    return list;
}

// In plan view a selected plane counts as a selected box, so the box's properties and dimension
// edits stay available while one of its walls is picked.
bool TSimpleBox::IsSelected() {
    if (Selected) return true;
    if (PlanView && Planes)
        for (int i = 0; i < Planes->Count; ++i)
            if (TSimpleBoxPlane* plane = Planes->Plane(i); plane && plane->Selected) return true;
    return false;
}

void TSimpleBox::SetMoving(bool value) {
    scene::TAlignedSceneObject::SetMoving(value);
    // A moving box is not pickable and so cuts no footprint. The parent's mesh has to be made
    // again both when the move starts and when it ends, or the hole would stay behind or fail to
    // come back.
    if (auto* parent = dynamic_cast<scene::TGeometryObject*>(Parent)) parent->InvalidateMesh();
}

void TSimpleBox::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    (void)recurse;
    stack.Push();
    // Surfaces are stored in the plan frame, so the plan matrix goes on the stack before their
    // bounds are added. The pop at the end gives the caller its stack back unchanged.
    if (PlanMatrix) stack.MultMatrix(*PlanMatrix);
    if (InProxyMode()) {
        for (int i = 0; i < ProxyCaps->Count; ++i)
            if (scene::TBaseSceneObject* cap = ProxyCaps->SceneItem(i))
                AccumulateChildBounds(cap, box, stack, false);
    } else {
        ForEachConstructionSurface(this,
                                   [&](TBoxSurface* s) { AccumulateChildBounds(s, box, stack, false); });
    }
    stack.Pop();
}

bool TSimpleBox::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    // The box passed in is overwritten and not extended. False means that no surface added
    // anything, and the box is then EmptyBox3d.
    box = EmptyBox3d;
    TDMatrixStack stack;
    stack.LoadMatrix(matrix ? *matrix : IdentityMat4d);
    AccumulateBounds(box, stack, true);
    return !Box3dEquals(box, EmptyBox3d);
}

const TMat4d& TSimpleBox::ChildFrameMatrix() {
    return GetCachedMatrix(ChildFrameCache, cvBoxChildFrame, [this](TMat4d& out) {
        const TMat4d& own = scene::TAlignedSceneObject::ChildFrameMatrix();
        // The left factor applies first: a point goes from the plan frame to the box's own frame
        // and from there outwards.
        out = PlanMatrix ? Mat4dMultiply(*PlanMatrix, own) : own;
    });
}

const TMat4d& TSimpleBox::InverseChildFrameMatrix() {
    return GetCachedMatrix(InverseChildFrameCache, cvBoxInverseChildFrame, [this](TMat4d& out) {
        const TMat4d& own = scene::TAlignedSceneObject::InverseChildFrameMatrix();
        TMat4d inversePlan = IdentityMat4d;
        OwnFrameMatrix(inversePlan);
        // The inverse of a product swaps its factors, so the own frame is undone first and the
        // plan matrix after it. Any change to the order in ChildFrameMatrix has to be mirrored
        // here.
        out = Mat4dMultiply(own, inversePlan);
    });
}

// Gives the inverse of the plan matrix, or the identity when there is none or it cannot be
// inverted, and reports true in each case.
bool TSimpleBox::OwnFrameMatrix(TMat4d& out) {
    out = GetCachedMatrix(InversePlanCache, cvBoxInversePlan,
                          [this](TMat4d& m) { m = PlanMatrix ? InverseOf(*PlanMatrix) : IdentityMat4d; });
    return true;
}

bool TSimpleBox::IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                                  TVec3d& normal) {
    // The answer of the first surface hit is kept, in the order planes, ceiling, floor. It is not
    // necessarily the nearest one. Once hit is set no further surface is asked, so point and
    // normal are not overwritten.
    if (InProxyMode()) return ProxyCaps->IntersectSegmentAny(origin, direction, point, normal);
    bool hit = false;
    ForEachConstructionSurface(this, [&](TBoxSurface* s) {
        if (!hit && s->IntersectSegment(origin, direction, point, normal)) hit = true;
    });
    return hit;
}

void TSimpleBox::ResetCaches() {
    scene::TAlignedSceneObject::ResetCaches();
    InvalidateBounds();
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool TSimpleBox::AutoHidden(render::TRenderPass& pass) {
    // Hides the box along with its parent when that faces away from the viewer. A box that renders
    // in this pass, has no parent or does not have HideWithWall set is never hidden.
    return AutohideEnabled() && HideWithWall && !RendersInPass(pass) && Parent && Parent->IsFacingAway(pass);
}

void TSimpleBox::DrawSelf(render::TRenderPass& pass) {
    // Goes straight to TBaseSceneObject's drawing; the box's surfaces are drawn in RenderChildren,
    // under the plan matrix.
    scene::TBaseSceneObject::DrawSelf(pass);
}

void TSimpleBox::RenderChildren(render::TRenderPass& pass) {
    if (AutoHidden(pass) || !pass.Context) return;
    render::TRenderContext* c = pass.Context;
    // Push and pop hang on the same PlanMatrix test, and the early exit comes before the push, so
    // the matrix stack stays balanced. The base class's children are drawn before the pop, which
    // agrees with ChildFrameMatrix.
    if (PlanMatrix) {
        c->PushMatrix(render::mtModelView);
        c->MultMatrix(render::mtModelView, *PlanMatrix);
    }
    if (PlanView && Shape && !pass.InMirror) ShapeDrawDimensions(Shape, pass);
    const bool selected = IsSelected();
    // A selected box shows its real planes and caps instead of the proxies, since those are the
    // parts being edited.
    if (InProxyMode() && !selected) {
        ProxyCaps->RenderItems(pass);
    } else {
        ForEachConstructionSurface(this, [&](TBoxSurface* s) { s->Render(pass); });
        bool planeSelected = false;
        if (Planes)
            for (int i = 0; i < Planes->Count; ++i)
                if (TSimpleBoxPlane* plane = Planes->Plane(i); plane && plane->Selected) planeSelected = true;
        // An unselected box gets here only in plan view or without any proxy caps. In plan view
        // the proxies are drawn in addition, after the construction surfaces.
        if (!selected && !planeSelected && ProxyCaps) ProxyCaps->RenderItems(pass);
    }
    scene::TAlignedSceneObject::RenderChildren(pass);
    if (PlanMatrix) c->PopMatrix(render::mtModelView);
}

void TSimpleBox::RenderChildrenPlain(render::TRenderPass& pass) {
    if (AutoHidden(pass) || !pass.Context) return;
    render::TRenderContext* c = pass.Context;
    if (PlanMatrix) {
        c->PushMatrix(render::mtModelView);
        c->MultMatrix(render::mtModelView, *PlanMatrix);
    }
    // Unlike RenderChildren, the plain pass does not look at the selection: proxies are used
    // whenever the box is in proxy mode.
    if (InProxyMode())
        ProxyCaps->RenderItemsPlain(pass);
    else
        ForEachConstructionSurface(this, [&](TBoxSurface* s) { s->RenderPlain(pass); });
    scene::TAlignedSceneObject::RenderChildrenPlain(pass);
    if (PlanMatrix) c->PopMatrix(render::mtModelView);
}

void TSimpleBox::CollectChildBatches(scene::TBatchContext& batch) {
    // The choice rests on whether proxy caps exist, and plan view plays no part in it. Only one of
    // the two sets is collected, as both together would add the same walls twice.
    if (!ProxyCaps || ProxyCaps->Count == 0) {
        // Both caps, then the planes.
        for (TSimpleBoxCap* cap : {CeilingCap, FloorCap})
            if (cap) scene::CollectBatches(cap, batch);
        if (Planes)
            for (int i = 0; i < Planes->Count; ++i)
                if (TSimpleBoxPlane* plane = Planes->Plane(i)) scene::CollectBatches(plane, batch);
    } else {
        // The proxy caps stand for the planes and caps: their own surfaces with their tiles.
        for (int i = 0; i < ProxyCaps->Count; ++i)
            if (scene::TBaseSceneObject* cap = ProxyCaps->SceneItem(i)) scene::CollectBatches(cap, batch);
    }
    scene::TAlignedSceneObject::CollectChildBatches(batch);
}

// Planes, caps and proxies are held in fields of the box, so calls that spread to children are
// forwarded to them here by hand. A new kind of part must be added here, in
// InvalidateChildLightPositions and in ReleaseRenderResources.
void TSimpleBox::ResetChildCaches() {
    scene::TAlignedSceneObject::ResetChildCaches();
    if (Planes) Planes->ResetItemCaches();
    if (ProxyCaps) ProxyCaps->ResetItemCaches();
    if (CeilingCap) CeilingCap->ResetCaches();
    if (FloorCap) FloorCap->ResetCaches();
}

void TSimpleBox::InvalidateChildLightPositions() {
    scene::TAlignedSceneObject::InvalidateChildLightPositions();
    if (Planes) Planes->InvalidateItemLightPositions();
    if (ProxyCaps) ProxyCaps->InvalidateItemLightPositions();
    for (TSimpleBoxCap* cap : {CeilingCap, FloorCap})
        if (cap) {
            scene::TBaseSceneObject::InvalidateLightPosition(cap);
            cap->InvalidateChildLightPositions();
        }
}

void TSimpleBox::CollectSelected(TBaseList* list) {
    scene::TAlignedSceneObject::CollectSelected(list);
    // Only the set of surfaces standing for the box is searched, so a wall is not listed both as
    // plane and as proxy.
    if (InProxyMode()) {
        ProxyCaps->CollectSelectedItems(list);
        return;
    }
    ForEachConstructionSurface(this, [&](TBoxSurface* s) { s->CollectSelected(list); });
}

void TSimpleBox::ReleaseRenderResources() {
    scene::TAlignedSceneObject::ReleaseRenderResources();
    if (Planes) Planes->ReleaseItemResources();
    if (ProxyCaps) ProxyCaps->ReleaseItemResources();
    if (CeilingCap) CeilingCap->ReleaseRenderResources();
    if (FloorCap) FloorCap->ReleaseRenderResources();
    if (EdgeMaterial) EdgeMaterial->ResetDeviceState();
    if (BoundingCube) BoundingCube->ReleaseRenderResources();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TSimpleBox::CutFootprint(TGetAffectingObjectsParams* params) {
    // Does nothing when the asker is this box itself, so a box never cuts its own surfaces.
    if (!params || !params->Contours || params->Box == this || !IsPickable(params)) return;
    auto* surface = dynamic_cast<scene::TBaseSceneObject*>(params->Surface);
    if (!surface) return;
    // The box's child frame expressed in the surface's geometry frame.
    const TMat4d toSurface = Mat4dMultiply(ChildFrameMatrix(), surface->InverseGeometryMatrix());
    // The bounds serve as a cheap test before the mesh points are gathered and sectioned. Without
    // planes there is nothing to cut.
    TBox3d bounds = PlanBounds();
    if (Box3dEquals(bounds, EmptyBox3d)) return;
    Box3dTransform(bounds, toSurface);
    // A box flush with the surface (a niche behind its host's face, a box standing on a floor)
    // touches the asked slab only up to rounding: its face may come out a hair behind the plane.
    constexpr double flush = 1e-6;
    // With a slab ending at 0, a face that came out at 1e-9 is moved to about -1e-6 and still
    // meets it.
    bounds.min.z -= flush;
    bounds.max.z += flush;
    if (!Box3dIntersects(bounds, params->Bounds)) return;
    try {
        TOwned<TAffineVectorList> points(PlanPoints());
        if (!points || points->Count == 0) return;
        points->TransformPoints(toSurface);
        // In the surface's frame its plane is z = 0. The section starts at -0.001 and is 0.003
        // thick, reaching up to 0.002, so it takes in a box that merely touches the plane from
        // either side.
        const float bottom = -0.001f, top = 0.002f;
        TOwned<geometry::TSimpleContours> footprint(
            geometry::MeshSection(*points, false, bottom, top - bottom));
        if (!footprint || footprint->Count == 0) {
            // The section reads a mesh wound towards its inside; a mesh wound the other way (faces
            // seen from outside) is sectioned with its triangles turned.
            TVec3s* v = points->List();
            // Triangle (a, b, c) becomes (a, c, b), which reverses its winding. The bound i + 2
            // leaves out an incomplete triangle at the end.
            for (int i = 0; i + 2 < points->Count; i += 3)
                std::swap(v[i + 1], v[i + 2]);
            footprint.reset(geometry::MeshSection(*points, false, bottom, top - bottom));
        }
        if (!footprint || footprint->Count == 0) return;
        // A solid's footprint is taken out whole.
        for (int i = 0; i < footprint->Count; ++i)
            footprint->GetContour(i)->MakeCounterClockwise();
        // The subtraction works on a copy, which is assigned back only when it has succeeded. If
        // it throws, the caller's contours are still whole.
        TOwned<geometry::TContours> result(TBaseObject::New<geometry::TSimpleContours>(nullptr));
        result->Assign(params->Contours);
        result->ApplyBooleanOp(geometry::TBooleanOperation::SUB, footprint.get(), nullptr, true);
        params->Contours->Assign(result.get());
        params->Handled = true;
    } catch (const std::exception& e) {
        // Errors are logged and go no further, so one box that cannot be sectioned leaves the
        // surface uncut by it while the command carries on to the others.
        FoundationLog(LogCategoryError, std::string("Box footprint failed: ") + e.what());
    } catch (...) {
        FoundationLog(LogCategoryError, "Box footprint failed");
    }
}

// Adds the nodes in the order floor, walls, ceiling. Planes hang below the walls node by their
// letters, and are left out when the tree returns no such node.
void TSimpleBox::AddMaterialNodes(TGetMaterialsParams* params) {
    if (!params) return;
    IMaterialTree* tree = params->Tree;
    if (!tree) return;
    if (FloorCap)
        tree->AddOrUpdateMaterialNode(std::string(UIText(uitext::FloorNode)), FloorCap,
                                      params->OnMaterialChanged, MaterialNameOf(FloorCap));
    if (Planes) {
        IMaterialTree* walls =
            tree->AddOrUpdateMaterialNode(std::string(UIText(uitext::Walls)), Planes,
                                          params->OnMaterialChanged, Planes->CommonMaterialName());
        if (walls)
            for (int i = 0; i < Planes->Count; ++i)
                if (TSimpleBoxPlane* plane = Planes->Plane(i))
                    walls->AddOrUpdateMaterialNode(plane->Letter, plane, params->OnMaterialChanged,
                                                   MaterialNameOf(plane));
    }
    if (CeilingCap)
        tree->AddOrUpdateMaterialNode(std::string(UIText(uitext::CeilingNode)), CeilingCap,
                                      params->OnMaterialChanged, MaterialNameOf(CeilingCap));
}

// A case that breaks lets the command go on to planes, proxies, caps and the base class; a case
// that returns ends it here. Check which of the two a new case needs.
void TSimpleBox::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmMoveStart:
    case cmMove:
    case cmMoveEnd:
        // A box that can move takes the move itself, and its parts are not sent the command.
        // Otherwise they receive it, and the proxy caps are rebuilt once, at the end of the move.
        if (CanMove()) {
            scene::TAlignedSceneObject::ExecuteCommand(code, params);
            return;
        }
        if (code == cmMoveEnd) RebuildProxyCaps();
        break;
    case cmGetProperties:
        // Only a selected box lists its properties. Shape dimensions are added only when a shape
        // gives a parameter list, and the request counts as handled even without a property list
        // to fill.
        if (IsSelected())
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params)) {
                if (p->PropertyList) {
                    p->PropertyList->AddObjectProperty(pidBoxMaterials, Materials, 0, 0);
                    p->PropertyList->AddObjectProperty(cmBoxHeight, Height, 0, 0);
                    if (TBaseList* parameters = Shape ? ShapeParameterList(Shape) : nullptr)
                        p->PropertyList->AddPropertyOfObjects(std::string(UIText(uitext::BoxDimensions)),
                                                              cmBoxDimensions, parameters, cmBoxHeight);
                }
                p->Handled = true;
            }
        break;
    case cmBoxDimensions:
        if (IsSelected() && Shape)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) {
                const std::int32_t index = p->Index;
                // The index comes with the command, so it is checked against the parameters of the
                // present shape, which may have been replaced.
                if (index >= 0 && index < ShapeParameterCount(Shape))
                    if (scene::TDoubleObject* parameter = ShapeParameter(Shape, index)) {
                        const bool handledBefore = p->Handled;
                        // Only the final stage of an edit counts as handled (the panel's status, or
                        // the edit kind of box-shape parameters).
                        auto* shapeEdit = dynamic_cast<TBoxShapeParams*>(p);
                        const bool final =
                            p->Status == ekFinal || (shapeEdit && shapeEdit->EditKind == ekFinal);
                        // A later stage of the same edit starts again from the dimensions the edit
                        // began with: what the earlier stages clamped comes back first.
                        const int count = ShapeParameterCount(Shape);
                        auto dimensions = [&] {
                            std::vector<double> values;
                            for (int i = 0; i < count; ++i) {
                                scene::TDoubleObject* other = ShapeParameter(Shape, i);
                                values.push_back(other ? other->Value : 0.0);
                            }
                            return values;
                        };
                        const std::vector<double> now = dimensions();
                        // Example: dimensions 4 and 3, where setting the first to 1 clamps the
                        // second to 1. If the next stage sets 2, starting from 1 and 1 would leave
                        // the second at 1. Going back to 4 and 3 first lets it end at 2, as if 2
                        // had been set at once. The comparison with the last stage makes sure
                        // nothing else changed the values in between.
                        if (EditedDimension == index && now == DimensionsAfterLastStage &&
                            DimensionsAtEditStart.size() == now.size()) {
                            for (int i = 0; i < count; ++i)
                                if (scene::TDoubleObject* other = ShapeParameter(Shape, i);
                                    other &&
                                    !(other->Value == DimensionsAtEditStart[static_cast<std::size_t>(i)]))
                                    other->SetValue(DimensionsAtEditStart[static_cast<std::size_t>(i)]);
                        } else {
                            // Another dimension, or values changed since the last stage, means
                            // that a new edit begins, and the present values become its starting
                            // point.
                            EditedDimension = index;
                            DimensionsAtEditStart = now;
                        }
                        parameter->ApplyEdit(p);
                        DimensionsAfterLastStage = dimensions();
                        // An edit ends finished or cancelled (status 0); only its changing stages
                        // (status 1) go on.
                        if (final || p->Status != 1) {
                            // Index -1 matches no parameter, so the next edit records its own
                            // start and does not return to the dimensions of this one.
                            EditedDimension = -1;
                            DimensionsAtEditStart.clear();
                            DimensionsAfterLastStage.clear();
                        }
                        // This replaces whatever ApplyEdit put into Handled: a changing stage
                        // leaves the earlier answer, and only the final one sets it.
                        p->Handled = handledBefore || final;
                    }
            }
        break;
    case cmBoxHeight:
        if (IsSelected())
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) Height->ApplyEdit(p);
        break;
    // AddMaterialNodes already adds a node for each plane and cap, so the command stops here.
    case cmGetMaterials: AddMaterialNodes(dynamic_cast<TGetMaterialsParams*>(params)); return;
    case cmGetAffectingObjects: CutFootprint(dynamic_cast<TGetAffectingObjectsParams*>(params)); break;
    case cmAppendNiches:
        // Another box's request passes through boxes seen from inside, but a box seen from outside
        // keeps its points to itself unless it is the one asking.
        if (auto* p = dynamic_cast<TAppendNichesParams*>(params); p && p->Box != this && !SeenFromInside)
            return;
        break;
    case cmSettingsState:
        if (auto* p = dynamic_cast<TStateParams*>(params)) {
            // Direction 0 loads and 1 saves; any other value does nothing. The parts are not sent
            // this command.
            if (p->Direction == 0)
                LoadBoxShapeSettings(p->Settings);
            else if (p->Direction == 1)
                SaveBoxShapeSettings(p->Settings);
        }
        return;
    }
    if (Planes) Planes->ExecuteCommand(code, params);
    if (ProxyCaps) ProxyCaps->ExecuteCommand(code, params);
    if (CeilingCap) CeilingCap->ExecuteCommand(code, params);
    if (FloorCap) FloorCap->ExecuteCommand(code, params);
    scene::TAlignedSceneObject::ExecuteCommand(code, params);
}

// ---------------------------------------------------------------------------------------------
// Records

void TSimpleBox::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    // The box's own values and its sub-objects are written under separate conditions, so either
    // group may be there without the other. Optional parts are skipped when null, and
    // ProxyCapsValid has a record only when it is set.
    if (WritesOwnRecords(context, this)) {
        w.WriteByte(tagBoxSeenFromInside, SeenFromInside);
        w.WriteByte(tagBoxPlanView, PlanView);
        w.WriteByte(tagBoxCapMask, CapMask);
        if (PlanMatrix) w.WriteDMatrix(tagBoxPlanMatrix, *PlanMatrix);
        if (ProxyCapsValid) w.WriteByte(tagBoxProxyCapsValid, 1);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, Height, roleBoxHeight);
        w.WriteObject(context, Planes, roleBoxPlanes);
        w.WriteObject(context, ProxyCaps, roleBoxProxyCaps);
        if (CeilingCap) w.WriteObject(context, CeilingCap, roleBoxCeiling);
        if (FloorCap) w.WriteObject(context, FloorCap, roleBoxFloor);
        if (Shape) w.WriteObject(context, ShapeObject(Shape), roleBoxShape);
        if (BoundingCube) w.WriteObject(context, BoundingCube, roleBoxCube);
    }
    scene::TAlignedSceneObject::WriteClusters(context);
}

int TSimpleBox::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    // Any non-zero byte becomes 1. The flag must be exactly 0 or 1, because CapDirection and CapUp
    // compare it with the cap's kind.
    case tagBoxSeenFromInside: SeenFromInside = r.GetByte() ? 1 : 0; return rrHandled;
    case tagBoxPlanView: PlanView = r.GetByte() ? 1 : 0; return rrHandled;
    case tagBoxProxyCapsValid: ProxyCapsValid = r.GetByte() ? 1 : 0; return rrHandled;
    case tagBoxCapMask:
        // The caps the mask no longer wants go (a new box comes with both); wanted ones come with
        // their own records.
        CapMask = r.GetByte() & (cmCeilingWanted | cmFloorWanted);
        if (!(CapMask & cmCeilingWanted)) FreeSubObjectOfLoad(context, CeilingCap);
        if (!(CapMask & cmFloorWanted)) FreeSubObjectOfLoad(context, FloorCap);
        return rrHandled;
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        // The record names the deleted part by its ID. Caps, cube and shape are looked through
        // here, and an ID that belongs to none of them goes to the base class.
        const std::uint32_t id = r.GetCardinal();
        for (TSimpleBoxCap** cap : {&CeilingCap, &FloorCap})
            if (*cap && (*cap)->ID == id) {
                FreeSubObjectOfLoad(context, *cap);
                return rrSkip;
            }
        if (BoundingCube && BoundingCube->ID == id) {
            FreeSubObjectOfLoad(context, BoundingCube);
            return rrSkip;
        }
        if (Shape && ShapeObject(Shape)->ID == id) {
            // Tasks still waiting for the shape are dropped before it is freed, or they would
            // later run on a deleted object.
            if (context.Assigner) context.Assigner->RemoveTasksOf(ShapeObject(Shape));
            FreeShape(Shape);
            return rrSkip;
        }
        break;
    }
    case tagBoxPlanMatrix: {
        // A short or non-finite matrix is no plan frame: the present one stays.
        if (r.DataLength() < 128) return rrHandled;
        TMat4d m = IdentityMat4d;
        r.ReadDMatrix(m);
        // All 16 values are checked before any is used. A single NaN would pass the determinant
        // test in InverseOf, since comparisons with NaN are false, and spread into the inverse
        // frame.
        for (int row = 0; row < 4; ++row)
            for (double v : {m[row].x, m[row].y, m[row].z, m[row].w})
                if (!std::isfinite(v)) return rrHandled;
        // Setting it through SetPlanMatrix also resets the cached frames and bounds.
        SetPlanMatrix(m);
        return rrHandled;
    }
    }
    return scene::TAlignedSceneObject::ReadCluster(context);
}

TChildAnswer TSimpleBox::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    case roleBoxHeight: return Height;
    case roleBoxPlanes: return Planes;
    case roleBoxProxyCaps: return ProxyCaps;
    // A cap is made when its record turns up, even if the mask had removed it. The shape has no
    // case here, since its class name is needed to make it; CreateChild does that.
    case roleBoxCeiling: MakeOrFreeCap(CeilingCap, true, ckCeiling); return CeilingCap;
    case roleBoxFloor: MakeOrFreeCap(FloorCap, true, ckFloor); return FloorCap;
    case roleBoxCube: return EnsureBoundingCube();
    }
    return scene::TAlignedSceneObject::SubObjectForTag(context, tag);
}

void TSimpleBox::FreeSubObjectOfLoad(TClusterReadContext& context, TSimpleBoxCap*& cap) {
    if (!cap) return;
    // Waiting tasks hold the cap's address, so they have to go before the cap does.
    if (context.Assigner) context.Assigner->RemoveTasksOf(cap);
    FreeAndNil(cap);
}

void TSimpleBox::FreeSubObjectOfLoad(TClusterReadContext& context, TBoxAABBCube*& cube) {
    if (!cube) return;
    if (context.Assigner) context.Assigner->RemoveTasksOf(cube);
    FreeAndNil(cube);
}

// Runs as a post task, once the records have given each cap its real Kind. A floor cap alone in
// the ceiling slot moves to the floor slot, and two caps in each other's places are swapped. When
// the right slot already holds a cap of the right kind, nothing is moved.
void TSimpleBox::SortRestoredCaps(void* self) {
    auto* box = static_cast<TSimpleBox*>(self);
    const bool ceilingIsFloor = box->CeilingCap && box->CeilingCap->Kind == ckFloor;
    const bool floorIsCeiling = box->FloorCap && box->FloorCap->Kind == ckCeiling;
    if ((ceilingIsFloor && (!box->FloorCap || floorIsCeiling)) || (floorIsCeiling && !box->CeilingCap))
        std::swap(box->CeilingCap, box->FloorCap);
    // Kind decides direction and position, so the caps are aimed again after sorting, and then
    // brought to the right heights.
    for (TSimpleBoxCap* cap : {box->CeilingCap, box->FloorCap})
        if (cap) cap->TransformTarget();
    box->UpdateCapHeights();
}

// Makes box shapes from their records, and caps or shapes that are being restored after a
// deletion. Everything else goes to the base class. An empty or unregistered class name leaves cls
// null.
TChildAnswer TSimpleBox::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                     const std::string& className, const std::string& objectName,
                                     std::uint32_t id) {
    const bool restore = role == tagRestoreObject;
    if (role != roleBoxShape && !restore)
        return scene::TAlignedSceneObject::CreateChild(context, role, className, objectName, id);
    const TBaseClass* cls = className.empty() ? nullptr : BaseClassRegistry().TryFind(className);
    if (restore && cls && cls->InheritsFrom(ClassOf<TSimpleBoxCap>())) {
        // A cap the step freed: into a free slot now, into the slot of its kind once its records
        // are read.
        TSimpleBoxCap*& slot =
            !CeilingCap && (FloorCap || (CapMask & cmCeilingWanted)) ? CeilingCap : FloorCap;
        // The ceiling slot is tried first if it is free and either wanted by the mask or the only
        // one left. So a taken slot here means that both are taken, and the restore is refused.
        if (slot) return nullptr;
        // The kind given here follows from the slot and is provisional, because the cap's own
        // records have not been read yet.
        MakeOrFreeCap(slot, true, &slot == &CeilingCap ? ckCeiling : ckFloor);
        if (id != 0) slot->SetID(id);
        if (context.Assigner) context.Assigner->AddPostTask(this, {&TSimpleBox::SortRestoredCaps, this});
        return slot;
    }
    if (restore && (!cls || !IsBoxShapeClass(*cls)))
        return scene::TAlignedSceneObject::CreateChild(context, role, className, objectName, id);
    // A shape record naming no plan shape class marks a damaged file.
    if (!cls) throw EDamagedRecords("Base class " + className + " is not registered");
    if (!IsBoxShapeClass(*cls)) throw EDamagedRecords("Class " + className + " is not a plan shape");
    // A present shape of the same class is kept and takes the record's values; one of another
    // class is replaced.
    if (!Shape || ShapeClass(Shape) != cls) {
        FreeShape(Shape);
        Shape = NewBoxShape(*cls, this, true);
        if (!Shape) throw EDamagedRecords("Class " + className + " is not a plan shape");
    }
    TBaseObject* shape = ShapeObject(Shape);
    // An id of 0 means that the record brought none, and the shape keeps the one it has.
    if (id != 0) shape->SetID(id);
    return shape;
}

} // namespace tiling
