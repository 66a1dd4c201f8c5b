/*
 * Gives rooms, wall boxes and niches their own behaviour on top of the simple box. Much of the
 * code keeps a niche flush with the surface it is a child of: it is shifted until its top lies at
 * z 0 of the parent's frame, the proxy cap lying in that plane is hidden as the opening, and
 * picking goes through this hidden cap. Changes of a niche are passed on as box shape updates so
 * that the host can follow. Rooms add the plan view switch, the shape commands and the materials
 * of new caps and planes.
 */
#include "tiling/Rooms.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "render/RenderPass.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/PrintElements.h"
#include "tiling/ProxyCaps.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <cmath>
#include <exception>

namespace tiling {

using namespace foundation;

namespace {

TProjectBusyRoutine& BusyRoutine() {
    static TProjectBusyRoutine routine = nullptr;
    return routine;
}

void SetMaterialNameOf(scene::TGeometryObject* surface, const std::string& name) {
    if (surface && surface->MaterialLink && surface->MaterialLink->MaterialName != name)
        surface->MaterialLink->SetMaterialName(name);
}

TVec3d Row3(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

// Factor 1 keeps the box. With factor 2 an extent of 0 to 4 has centre 2 and half size 4, which
// gives -2 to 6.
TBox3d ScaledAboutCentre(const TBox3d& box, double factor) {
    const TVec3d c = Vec3dScale(Vec3dAdd(box.min, box.max), 0.5);
    const TVec3d half = Vec3dScale(Vec3dSub(box.max, box.min), 0.5 * factor);
    return {Vec3dSub(c, half), Vec3dAdd(c, half)};
}

} // namespace

void SetProjectBusyRoutine(TProjectBusyRoutine routine) {
    BusyRoutine() = routine;
}

// The first call fetches the stored routine, the second runs it. Without a routine the project
// counts as not busy.
bool ProjectBusy() {
    return BusyRoutine() && BusyRoutine()();
}

// ---------------------------------------------------------------------------------------------
// The room

void TRoom::Create(TObject* owner) {
    TSimpleBox::Create(owner);
    SetSeenFromInside(true);
    EdgeBand = 1;
    Height->SetValue(2.4);
}

void TRoom::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmFlatView) {
        auto* p = dynamic_cast<TFlatViewParams*>(params);
        if (!p) return;
        // The byte is the plan-view value, the 32-bit field the set flag (without it the byte
        // answers the room's value).
        if (p->Value) {
            // Reduced to 0 or 1 so that the comparison with PlanView holds for any non-zero flag.
            const std::uint8_t value = p->Flag ? 1 : 0;
            if (value == PlanView) return;
            JournalChanged(this);
            PlanView = value;
            // Only leaving the plan view needs the proxy caps, since the plan view shows the
            // planes and caps themselves.
            if (!PlanView) RebuildBoxProxyCaps(this);
            p->Handled = true;
        } else {
            p->Flag = PlanView;
            p->Handled = true;
        }
        // The base class does not see this command, unlike the two shape commands below, which
        // also go on to it.
        return;
    }
    if (code == cmGetBoxShape) {
        // Several rooms answer one class only when they all have it.
        if (auto* p = dynamic_cast<TBoxShapeParams*>(params)) {
            const TBaseClass* mine = ShapeClass(Shape);
            // Handled tells whether an earlier room has answered. Once two rooms differ the class
            // is null, and it stays null whatever later rooms have.
            if (!p->Handled)
                p->ShapeClass = mine;
            else if (p->ShapeClass != mine)
                p->ShapeClass = nullptr;
            p->Handled = true;
        }
    } else if (code == cmSetBoxShape) {
        if (auto* p = dynamic_cast<TBoxShapeParams*>(params)) {
            // The settings are loaded only if the shape class was accepted, but the command counts
            // as handled either way.
            if (SetBoxShapeClass(p->ShapeClass) && p->Settings) LoadBoxShapeSettings(p->Settings);
            p->Handled = true;
        }
    }
    TSimpleBox::ExecuteCommand(code, params);
}

void TRoom::CapAdded(TSimpleBoxCap* cap) {
    if (!cap) return;
    SetMaterialNameOf(cap, cap->Kind == ckCeiling ? CeilingMaterialName : FloorMaterialName);
}

void TRoom::PlaneAdded(TSimpleBoxPlane* plane) {
    SetMaterialNameOf(plane, WallsMaterialName);
}

TAffineVectorList* TRoom::PlanPoints() {
    TMat4d toPlan = IdentityMat4d;
    OwnFrameMatrix(toPlan);
    TBox3d bounds;
    // Without bounds there is nothing to enlarge, so the base class answers. Otherwise the list
    // holds a box twice the room's size about its centre, followed by the mesh points.
    if (!GetBoundingBox(bounds, &toPlan)) return TSimpleBox::PlanPoints();
    TAffineVectorList* list = TAffineVectorList::CreateBoxTriangles(ScaledAboutCentre(bounds, 2.0));
    AppendMeshPoints(list);
    return list;
}

// ---------------------------------------------------------------------------------------------
// The wall box

void TWall::Create(TObject* owner) {
    TSimpleBox::Create(owner);
    SetSeenFromInside(false);
    EdgeBand = 1;
    Height->SetValue(1.0);
    HideWithWall = 1;
}

void TWall::RenderChildren(render::TRenderPass& pass) {
    TSimpleBox::RenderChildren(pass);
    if (Selected && !pass.InMirror) EnsureBoundingCube()->Render(pass);
}

TAffineVectorList* TWall::PlanPoints() {
    // A box without planes answers an empty list, not null.
    if (!Planes || Planes->Count == 0) return New<TAffineVectorList>(nullptr);
    TAffineVectorList* list = TAffineVectorList::CreateBoxTriangles(PlanBounds());
    AppendMeshPoints(list);
    return list;
}

void TWall::UpdateHost() {
    RequestBoxShapeUpdate();
}

// ---------------------------------------------------------------------------------------------
// The niche

void TNiche::Create(TObject* owner) {
    // The wall's Create must run first: it sets the outside view and an edge band of 1, which the
    // lines below replace for the niche.
    TWall::Create(owner);
    SetSeenFromInside(true);
    EdgeBand = 0;
    CutsTiles = 1;
}

void TNiche::Destroy() {
    JournalDeleted(this);
    // The host is told before the base class tears the box down, and not at all while the project
    // is busy.
    if (!ProjectBusy()) UpdateHost();
    TWall::Destroy();
}

// Measures the box in the parent's frame and shifts it along z until its top is at 0. A box from
// -0.3 to 0.1 moves by -0.1 and then spans -0.4 to 0. One already flush returns early, without a
// journal entry. Position is then stored to match the new matrix.
void TNiche::SnapToHost() {
    TBox3d box;
    const TMat4d local = LocalMatrix();
    if (!GetBoundingBox(box, &local) || box.max.z == 0) return;
    JournalChanged(this);
    TMat4d m = Local;
    m[3].z -= box.max.z;
    SetLocalMatrix(m);
    Position->StorePoint(Row3(m, 3));
}

void TNiche::TransformTarget() {
    SnapToHost();
}

void TNiche::AfterChildrenLoaded() {
    SnapToHost();
}

void TNiche::VectorChanged(scene::TVectorObject* vector) {
    TBox3d box;
    const TMat4d local = LocalMatrix();
    if (vector && vector == Position && GetBoundingBox(box, &local)) {
        const TVec3d p = Position->GetValue();
        // Takes x and y from the new value but z from the current matrix, less any overhang, so an
        // entered depth has no effect. This must happen before the base class handles the vector.
        Position->StorePoint({p.x, p.y, Local[3].z - box.max.z});
    }
    TWall::VectorChanged(vector);
}

// Hides the proxy cap that forms the opening. It must be flat and at z 0 in the parent's frame,
// both within 1e-6, so the niche has to be snapped first. A side reaching from -0.3 to 0 is not
// flat and stays visible, as does a back at -0.3.
void TNiche::MarkOpening() {
    if (!Parent || !ProxyCaps) return;
    for (int i = 0; i < ProxyCaps->Count; ++i) {
        TSimpleBoxProxyCap* cap = proxycaps::Item(ProxyCaps, i);
        if (!cap) continue;
        TBox3d box;
        const TMat4d m = Mat4dMultiply(cap->GeometryMatrix(), Parent->InverseChildFrameMatrix());
        if (!cap->GetBoundingBox(box, &m)) continue;
        cap->Hidden = std::fabs(box.min.z - box.max.z) < 1e-6 && std::fabs(box.min.z) < 1e-6 ? 1 : 0;
    }
}

void TNiche::ParentChanged() {
    TWall::ParentChanged();
    // The test uses the parent's frame, so a new parent needs a new marking.
    MarkOpening();
}

void TNiche::Changed() {
    TWall::Changed();
    UpdateHost();
}

void TNiche::HostFixup(void* self) {
    auto* niche = static_cast<TNiche*>(self);
    niche->AfterChildrenLoaded();
    niche->UpdateHost();
}

int TNiche::ReadCluster(TClusterReadContext& context) {
    // Snapping and the host update wait in a post task, because the parent is only now being read.
    // The record itself still goes to the base class.
    if (context.Reader->Tag() == scene::tagSceneParent && context.Assigner)
        context.Assigner->AddPostTask(this, {&TNiche::HostFixup, this});
    return TWall::ReadCluster(context);
}

// Tests the hidden caps in list order and answers with the first one hit, not the nearest. There
// is no upper limit on the distance, so hits beyond origin plus direction count too.
bool TNiche::IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point, TVec3d& normal) {
    if (!ProxyCaps) return false;
    // The opening faces into the recess, away from whoever looks into the niche: it answers from
    // both sides.
    for (int i = 0; i < ProxyCaps->Count; ++i) {
        TSimpleBoxProxyCap* cap = proxycaps::Item(ProxyCaps, i);
        if (!cap || !cap->Hidden) continue;
        TBox3d box;
        if (!cap->GetBoundingBox(box, nullptr)) continue;
        const TMat4d& inverse = cap->InverseGeometryMatrix();
        const TVec3d o = Vec3dTransformPoint(origin, inverse);
        // Transforming two points and subtracting them cancels the translation, which a direction
        // must not pick up.
        const TVec3d d = Vec3dSub(Vec3dTransformPoint(Vec3dAdd(origin, direction), inverse), o);
        // A ray parallel to the cap would divide by almost zero below.
        if (std::fabs(d.z) < 1e-12) continue;
        // The cap lies in z 0 of its own frame. With o.z 2 and d.z -0.5, t is 4; a negative t lies
        // behind the origin.
        const double t = -o.z / d.z;
        if (t < 0) continue;
        const TVec3d hit = Vec3dAdd(o, Vec3dScale(d, t));
        // Checked against the bounding rectangle of the cap, not its outline.
        if (hit.x < box.min.x || hit.x > box.max.x || hit.y < box.min.y || hit.y > box.max.y) continue;
        const TMat4d& m = cap->GeometryMatrix();
        point = Vec3dTransformPoint(hit, m);
        normal =
            Vec3dNormalize(Vec3dSub(Vec3dTransformPoint({0, 0, 1}, m), Vec3dTransformPoint({0, 0, 0}, m)));
        return true;
    }
    return false;
}

bool TNiche::IsPickable(TGetAffectingObjectsParams* params) {
    if (!params || params->Surface != static_cast<TObject*>(Parent) || IsMoving()) return false;
    // The query also moves the niche if needed, so the caller meets it flush with the surface.
    SnapToHost();
    return true;
}

TAffineVectorList* TNiche::PlanPoints() {
    return TAffineVectorList::CreateBoxTriangles(PlanBounds());
}

bool TNiche::RendersInPass(render::TRenderPass& pass) {
    return (pass.RenderFlags & rfDrawNiches) != 0;
}

// Looks for the scheme item made for this very niche, gives it one face per proxy cap and takes it
// off the list. At most one item is dealt with per call.
void TNiche::InitPrintItem(TPrintItemsParams* params) {
    if (!params || !params->Items) return;
    for (int i = params->Items->Count - 1; i >= 0; --i) {
        TObject* item = params->Items->GetItem(i);
        auto* scheme = dynamic_cast<INicheScheme*>(item);
        auto* live = dynamic_cast<ILiveViewElement*>(item);
        if (!scheme || !live || live->ElementKind() != ekNicheScheme ||
            live->Element() != TElementLink::Object(this))
            continue;
        const TBox3d plan = PlanBounds();
        scheme->Clear(Vec3dSub(plan.max, plan.min));
        for (int c = 0; ProxyCaps && c < ProxyCaps->Count; ++c) {
            TSimpleBoxProxyCap* cap = proxycaps::Item(ProxyCaps, c);
            if (!cap) continue;
            TObject* face = scheme->AddFace(cap->Kind, cap->HasAreas());
            if (!face) continue;
            TTileTrimParams trim;
            trim.Target = face;
            if (auto* faceView = dynamic_cast<ILiveViewElement*>(face)) {
                scene::TScene* s = dynamic_cast<scene::TScene*>(scene::ProjectScene());
                faceView->SetScene(s);
                if (scene::TBaseSceneObject* camera = faceView->Camera()) {
                    TMat4d frame = cap->AbsoluteMatrix();
                    // The camera takes a local matrix, so the cap's absolute frame is first
                    // expressed in the frame of the camera's parent.
                    if (camera->Parent)
                        frame = Mat4dMultiply(frame, camera->Parent->InverseChildFrameMatrix());
                    camera->SetLocalMatrix(frame);
                    faceView->FitCamera(cap, s ? s->Root : nullptr);
                    TBox3d bounds;
                    // Worked out after the camera was placed and fitted, so the bounds refer to
                    // its final position.
                    const TMat4d toCamera =
                        Mat4dMultiply(cap->GeometryMatrix(), camera->InverseAbsoluteMatrix());
                    if (auto* faceScheme = dynamic_cast<ISurfaceScheme*>(face);
                        faceScheme && cap->GetBoundingBox(bounds, &toCamera)) {
                        TBox3d own;
                        cap->GetBoundingBox(own, nullptr);
                        double height = own.max.y - own.min.y;
                        TVec3d centre = Vec3dScale(Vec3dAdd(bounds.min, bounds.max), 0.5);
                        // Walls report the box height instead of the height of their own outline.
                        if (cap->Kind == pkWall) height = Height->GetValue();
                        if (cap->Kind == pkFloor || cap->Kind == pkCeiling) {
                            const TVec3d c = Shape ? Shape->Center : TVec3d{0, 0, 0};
                            // Floor and ceiling give the offset from the cap's centre to the
                            // shape's centre. With the shape at 0 and the cap at x 0.2, the result
                            // is x -0.2.
                            centre = Vec3dSub(c, centre);
                        } else if (cap->Kind == pkSlope) {
                            centre = {0, 0, 0};
                        }
                        faceScheme->SetSurfaceGeometry(own.max.x - own.min.x, height, 0, centre.x, centre.y,
                                                       centre.z);
                    }
                }
                faceView->MarkForUpdate();
            }
            // Sent even when the face is no live view, since the trim needs only the face as its
            // target.
            if (cap->Areas) cap->Areas->ExecuteCommand(cmTileTrim, &trim);
        }
        if (auto* named = dynamic_cast<scene::TBaseSceneObject*>(item)) named->SetName(Name);
        // Removing an entry shifts the ones after it, but the loop ends here, so no index goes
        // stale.
        params->Items->ExtractAt(i);
        return;
    }
}

void TNiche::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmBoxDimensions:
    case cmBoxHeight:
        // The base class applies the new size before the host is updated. The return keeps the
        // call at the end from running the command twice.
        TWall::ExecuteCommand(code, params);
        UpdateHost();
        return;
    case cmGetPrintItems:
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddItem(ekNicheScheme, TElementLink::Object(this), 0, std::string(), std::string(UIText(364)));
        break;
    case cmInitPrintObject: InitPrintItem(dynamic_cast<TPrintItemsParams*>(params)); break;
    }
    TWall::ExecuteCommand(code, params);
}

// ---------------------------------------------------------------------------------------------
// A new project's room

void SetupDefaultRoom(scene::TBaseSceneObject* object, TSettings* settings) {
    auto* room = dynamic_cast<TRoom*>(object);
    if (!room) return;
    room->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
    if (settings) room->LoadBoxShapeSettings(settings);
    // A rebuild refreshes little more than the materials while the proxy caps are valid, so they
    // are invalidated first to pick up the new shape.
    room->InvalidateProxyCaps();
    RebuildBoxProxyCaps(room);
}

} // namespace tiling
