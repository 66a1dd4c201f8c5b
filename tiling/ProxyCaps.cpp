/*
 * Keeps, for each wall plane, ceiling and floor of a box, a cap with its own copy of the outline,
 * and adds sloped caps where a lowered wall meets the ceiling. A rebuild copies the full outlines
 * from the sources, lets the slicer cut them and close the cut edges into slopes, then refits the
 * areas. The valid flag on the box decides whether a rebuild does this work or only copies
 * material names; drawing triggers it when the flag is down. The caps also answer commands, set up
 * print items and store themselves as clusters.
 */
#include "tiling/ProxyCaps.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/MeshSections.h"
#include "render/MeshData.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/PrintElements.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace tiling {

using namespace foundation;

namespace {

// Frames are stored by rows: rows 0 to 2 are the axes and row 3 the position. A product therefore
// applies its left matrix first, as in cap to world, then world to camera.
TVec3d Row3(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

void SetRow(TMat4d& m, int i, const TVec3d& v, double w) {
    m[i] = {v.x, v.y, v.z, w};
}

std::string MaterialNameOf(scene::TGeometryObject* surface) {
    return surface && surface->MaterialLink ? surface->MaterialLink->MaterialName : std::string();
}

void SetMaterialNameOf(scene::TGeometryObject* surface, const std::string& name) {
    // An equal name is not written again, so refreshing materials on an already valid box leaves
    // matching links untouched.
    if (surface && surface->MaterialLink && surface->MaterialLink->MaterialName != name)
        surface->MaterialLink->SetMaterialName(name);
}

// The inverse of a frame.
TMat4d InverseFrame(const TMat4d& m) {
    TMat4d r = m;
    Mat4dInvertInPlace(r);
    return r;
}

// Walks the proxy caps of a list (items of other classes are skipped).
template <class F>
void ForEachProxyCap(TSimpleBoxCaps* list, F&& f) {
    if (!list) return;
    // The caps are collected before the first call, so the callback may add or remove list items
    // without upsetting the walk. It must not free a cap that is still to be visited.
    std::vector<TSimpleBoxProxyCap*> caps;
    for (int i = 0; i < list->Count; ++i)
        if (auto* cap = proxycaps::Item(list, i)) caps.push_back(cap);
    for (TSimpleBoxProxyCap* cap : caps)
        f(cap);
}

bool ContoursEmpty(const geometry::TContours* c) {
    return !c || c->Count == 0;
}

// The x-y bounds of an outline as a box (false for an empty outline).
bool OutlineBounds(const geometry::TContours* outline, TBox3d& box, const TMat4d* matrix) {
    // On false the box is left as the caller passed it, so the result must be tested before the
    // box is read.
    if (ContoursEmpty(outline)) return false;
    TVec3d lo, hi;
    outline->GetBounds(lo, hi, nullptr);
    box = {lo, hi};
    if (matrix) Box3dTransform(box, *matrix);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The list's operations

namespace proxycaps {

TSimpleBoxProxyCap* Item(TSimpleBoxCaps* list, int index) {
    // The index is not checked here; callers keep it within 0 to Count - 1. An item of another
    // class gives nil.
    return list ? dynamic_cast<TSimpleBoxProxyCap*>(static_cast<TObject*>(list->Items[index])) : nullptr;
}

void RefreshMaterials(TSimpleBoxCaps* list) {
    auto* box = list ? dynamic_cast<TSimpleBox*>(list->Owner) : nullptr;
    // A cap with a geometry source takes that source's material, and one without a source, such as
    // a slope, takes the ceiling's. The try block sits inside the loop so that one failing source
    // does not stop the caps after it.
    ForEachProxyCap(list, [&](TSimpleBoxProxyCap* cap) {
        try {
            if (auto* source = dynamic_cast<scene::TGeometryObject*>(cap->Source))
                SetMaterialNameOf(cap, MaterialNameOf(source));
            else if (!cap->Source && box && box->CeilingCap)
                SetMaterialNameOf(cap, MaterialNameOf(box->CeilingCap));
        } catch (const std::exception&) {
            // A source that cannot answer leaves the proxy cap's material as it is.
        }
    });
}

void ExecuteForKind(TSimpleBoxCaps* list, std::uint8_t code, TCommandParamsBase* params,
                    std::uint32_t kinds) {
    ForEachProxyCap(list, [&](TSimpleBoxProxyCap* cap) {
        // The mask has one bit per kind: kind 2 is reached by a mask with the value 4, and several
        // kinds can be combined in one call. Hidden caps are passed over.
        if ((kinds & (1u << cap->Kind)) && !cap->Hidden) cap->ExecuteCommand(code, params);
    });
}

void SelectKind(TSimpleBoxCaps* list, std::uint8_t kind) {
    ForEachProxyCap(list, [&](TSimpleBoxProxyCap* cap) {
        if (cap->Kind == kind && !cap->Hidden) cap->SetSelected(true);
    });
}

void InvalidateMeshes(TSimpleBoxCaps* list) {
    ForEachProxyCap(list, [](TSimpleBoxProxyCap* cap) { cap->InvalidateMesh(); });
}

} // namespace proxycaps

// ---------------------------------------------------------------------------------------------
// The proxy cap

void TSimpleBoxProxyCap::Create(TObject* owner) {
    TBoxSurface::Create(owner);
    Alignment = 0x0101;
    Outline = New<geometry::TExContours>(this);
}

void TSimpleBoxProxyCap::AfterCreate() {
    TBoxSurface::AfterCreate();
    Include(Outline);
}

void TSimpleBoxProxyCap::Destroy() {
    // The deletion is journaled first, while the source and the outline are still in place.
    JournalDeleted(this);
    if (Source) {
        BreakLink(this, Source);
        Source = nullptr;
    }
    FreeAndNil(Outline);
    TBoxSurface::Destroy();
}

void TSimpleBoxProxyCap::Unlink(TBaseObject* other) {
    // A cap that loses its source here stays in the list with a nil Source. Unless it is a slope,
    // the next full rebuild finds no surface matching it and removes it.
    if (other && other == Source) {
        JournalChanged(this);
        Source = nullptr;
    }
    if (other && other == SlopeWall) SlopeWall = nullptr;
    TBoxSurface::Unlink(other);
}

void TSimpleBoxProxyCap::SetSource(TBaseObject* source) {
    // Returning early for the same source keeps the link from being made twice. Otherwise the old
    // link is broken before the new one is made, and nil simply leaves the cap without a source.
    if (source == Source) return;
    JournalChanged(this);
    if (Source) BreakLink(this, Source);
    Source = source;
    if (Source) Link(this, Source);
}

void TSimpleBoxProxyCap::SlopeLoaded(void* self) {
    // Each loaded slope queues this task, and each run renumbers all slopes of the box. Repeating
    // it gives the same result.
    RestoreSlopeLinks(static_cast<TSimpleBoxProxyCap*>(self)->OwnerBox());
}

void TSimpleBoxProxyCap::SetSourceFromLoad(TObject*& obj) {
    // Only a plane or a cap stands behind a proxy cap; a damaged file may name anything.
    auto* source = dynamic_cast<TBoxSurface*>(obj);
    // Another proxy cap is refused as well, although it is a box surface too, so a cap never
    // copies from a copy through this path. A refused object leaves Source as it was.
    if (source && !dynamic_cast<TSimpleBoxProxyCap*>(source)) SetSource(source);
}

TSimpleBox* TSimpleBoxProxyCap::OwnerBox() {
    // The way up is cap, list, box. Either step can fail, for example for a cap outside a list, so
    // callers must expect nil.
    auto* list = dynamic_cast<TSimpleBoxCaps*>(Owner);
    return list ? dynamic_cast<TSimpleBox*>(list->Owner) : nullptr;
}

std::string TSimpleBoxProxyCap::DisplayName() {
    switch (Kind) {
    case pkWall: {
        auto* plane = dynamic_cast<TSimpleBoxPlane*>(Source);
        if (!plane) return std::string(UIText(216));
        std::string a = plane->Letter, b;
        // A wall is named by its own letter and the next plane's, in alphabetical order: if D is
        // followed by A, the name ends in AD. Without a next plane only its own letter appears.
        if (TSimpleBoxPlanes* list = plane->List())
            if (TSimpleBoxPlane* next = list->Next(plane)) b = next->Letter;
        if (b < a) std::swap(a, b);
        return std::string(UIText(306)) + a + b;
    }
    case pkFloor: return std::string(UIText(222));
    case pkCeiling: return std::string(UIText(226));
    default: return std::string(UIText(216)) + std::to_string(SlopeIndex + 1);
    }
}

bool TSimpleBoxProxyCap::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    return OutlineBounds(Outline, box, matrix);
}

geometry::TContours* TSimpleBoxProxyCap::WorkingContour(const TBaseClass* cls) {
    // Without a class the result is a simple contour list. The outline is copied into the new
    // list, so edge offsets never alter the stored one. The caller owns what is returned, and a
    // class that is not a contour list gives nil.
    const TBaseClass& made = cls ? *cls : ClassOf<geometry::TSimpleContours>();
    auto* list = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
    if (!list) return nullptr;
    if (Outline) list->Assign(Outline);
    return WithEdgeOffsets(list, Offsets, made);
}

void TSimpleBoxProxyCap::BuildMesh() {
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
    auto* mesh = dynamic_cast<render::TVariableMeshData*>(Mesh);
    if (!mesh) {
        FreeAndNil(Mesh);
        mesh = New<render::TVariableMeshData>(this);
        Mesh = mesh;
    }
    TOwned<geometry::TContours> visible;
    {
        // The offsets are suspended only while the visible contour is taken. The inner block ends
        // the suspension before the mesh is filled.
        TSuspendedOffsets whole(Offsets);
        visible.reset(VisibleContour(&ClassOf<geometry::TSimpleContours>()));
    }
    FillFlatMesh(*mesh, visible.get());
}

bool TSimpleBoxProxyCap::IsGroupSelected(bool group) {
    if (group && Kind == pkWall) {
        TSimpleBox* box = OwnerBox();
        if (!box) return Selected != 0;
        bool any = false;
        // For a wall asked about its group, one selected cap of the box is enough, whatever its
        // kind. Other kinds, and questions about the cap alone, go to the base class.
        ForEachProxyCap(box->ProxyCaps, [&](TSimpleBoxProxyCap* cap) { any = any || cap->Selected; });
        return any;
    }
    return TBoxSurface::IsGroupSelected(group);
}

void TSimpleBoxProxyCap::ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) {
    // Within a list the command goes to the caps of this kind that are not hidden, so a hidden cap
    // does not run it even when asked directly. Outside a list the cap runs it alone.
    if (auto* list = dynamic_cast<TSimpleBoxCaps*>(Owner))
        proxycaps::ExecuteForKind(list, code, params, 1u << Kind);
    else
        ExecuteCommand(code, params);
}

void TSimpleBoxProxyCap::ChildAdded(scene::TBaseSceneObject* child) {
    TSimpleBox* box = OwnerBox();
    if (box && child && dynamic_cast<scene::TAlignedSceneObject*>(child) &&
        !dynamic_cast<TTileSurface*>(child)) {
        // The box's vertical is row 2 of its child frame. With w = 0 it is carried into the cap's
        // space as a direction, without the translation.
        const TMat4d& frame = box->ChildFrameMatrix();
        const TVec4d vertical =
            Vec4dTransform({frame[2].x, frame[2].y, frame[2].z, 0}, InverseAbsoluteMatrix());
        const TVec3d y = Vec3dNormalize({vertical.x, vertical.y, vertical.z});
        TMat4d m = child->LocalMatrix();
        // The child's world position is expressed in the cap's space, so that only its orientation
        // changes when it is turned below.
        const TVec3d at = Vec3dTransformPoint(Row3(child->AbsoluteMatrix(), 3), InverseAbsoluteMatrix());
        if (Kind == pkWall) {
            // Upright on the wall: y the box's vertical, z the wall's normal.
            const TVec3d z{0, 0, 1};
            SetRow(m, 1, y, 0);
            SetRow(m, 2, z, 0);
            SetRow(m, 0, Vec3dCross(y, z), 0);
        } else {
            SetRow(m, 1, y, 0);
            TVec3d z = Row3(m, 2);
            TVec3d x = Vec3dCross(y, z);
            // The child keeps its own z as far as the vertical allows. When z lies along y the
            // cross product vanishes, so the old x is used: y = (0,0,1) with x = (1,0,0) gives z =
            // (0,-1,0). The limit is on the squared length, which means a length below 1e-9.
            if (Vec3dDot(x, x) < 1e-18) x = Row3(m, 0);
            z = Vec3dCross(x, y);
            SetRow(m, 0, Vec3dNormalize(x), 0);
            SetRow(m, 2, Vec3dNormalize(z), 0);
        }
        SetRow(m, 3, at, 1);
        Mat4dOrthogonalize(m);
        child->SetLocalMatrix(m);
    } else {
        TBoxSurface::ChildAdded(child);
    }
    InvalidateScene();
}

bool TSimpleBoxProxyCap::HasAreas() {
    if (!Areas) return false;
    // An area counts only when it holds at least one tile area; a bare area does not.
    for (int i = 0; i < Areas->Count; ++i)
        if (auto* area = dynamic_cast<TSurfaceArea*>(static_cast<TObject*>(Areas->Items[i])))
            if (area->TileAreas && area->TileAreas->Count > 0) return true;
    return false;
}

TObject* TSimpleBoxProxyCap::PrintKey() {
    // Walls are identified by their source plane, the rest by number. Slopes start at 2 to stay
    // clear of floor 0 and ceiling 1, so the slope with index 0 has key 2. Offering and setting up
    // an item must use the same key.
    switch (Kind) {
    case pkWall: return Source;
    case pkFloor: return IntegerElementKey(0);
    case pkCeiling: return IntegerElementKey(1);
    default: return IntegerElementKey(SlopeIndex + 2);
    }
}

void TSimpleBoxProxyCap::OfferPrintItems(TPrintItemsParams* params) {
    if (!params || Kind == pkCeiling || ContoursEmpty(Outline)) return;
    // A cap without a source is worth printing only when it is a slope that carries tiles.
    if (!Source && !(Kind == pkSlope && HasAreas())) return;
    params->AddItem(ekSurfaceScheme, PrintKey(), Kind == pkFloor ? 1 : 0, std::string(UIText(311)),
                    DisplayName());
}

void TSimpleBoxProxyCap::InitPrintItem(TPrintItemsParams* params) {
    if (!params || !params->Items) return;
    TSimpleBox* box = OwnerBox();
    // One call sets up at most one item, the last in the list that has this kind and key. It is
    // then taken out of the list, so no later cap finds it again.
    for (int i = params->Items->Count - 1; i >= 0; --i) {
        TObject* item = params->Items->GetItem(i);
        auto* live = dynamic_cast<ILiveViewElement*>(item);
        if (!live || live->ElementKind() != ekSurfaceScheme || live->Element() != PrintKey()) continue;
        live->SetScene(dynamic_cast<scene::TScene*>(scene::ProjectScene()));
        scene::TBaseSceneObject* camera = live->Camera();
        if (camera) {
            TMat4d frame = AbsoluteMatrix();
            // The absolute frame is turned into one relative to the camera's parent, because only
            // the local matrix can be set.
            if (camera->Parent) frame = Mat4dMultiply(frame, camera->Parent->InverseChildFrameMatrix());
            camera->SetLocalMatrix(frame);
            scene::TScene* s = dynamic_cast<scene::TScene*>(scene::ProjectScene());
            live->FitCamera(this, s ? s->Root : nullptr);
            TBox3d bounds;
            // This is computed after the camera is fitted, so the bounds are measured in the
            // camera's final space.
            const TMat4d toCamera = Mat4dMultiply(GeometryMatrix(), camera->InverseAbsoluteMatrix());
            if (auto* scheme = dynamic_cast<ISurfaceScheme*>(item);
                scheme && GetBoundingBox(bounds, &toCamera)) {
                TBox3d own;
                OutlineBounds(Outline, own, nullptr);
                const double width = own.max.x - own.min.x;
                double height = own.max.y - own.min.y;
                TVec3d centre{(bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2,
                              (bounds.min.z + bounds.max.z) / 2};
                // The outline of a wall may have been cut by a slope, so its height is taken from
                // the box instead: a wall cut to 1 in a room 4 high still reports 4.
                if (Kind == pkWall && box) height = box->Height->GetValue();
                if (Kind == pkFloor) {
                    // For a floor the centre passed on is the shape's centre minus the middle of
                    // the bounds; for a slope it is zero.
                    const TVec3d c = box && box->Shape ? box->Shape->Center : TVec3d{0, 0, 0};
                    centre = Vec3dSub(c, centre);
                } else if (Kind == pkSlope) {
                    centre = {0, 0, 0};
                }
                scheme->SetSurfaceGeometry(width, height, 0, centre.x, centre.y, centre.z);
            }
        }
        if (Kind == pkFloor && box && box->Shape) box->Shape->DimensionOutput(item);
        if (HasAreas()) {
            TTileTrimParams trim;
            trim.Target = item;
            Areas->ExecuteCommand(cmTileTrim, &trim);
        }
        live->MarkForUpdate();
        if (auto* named = dynamic_cast<scene::TBaseSceneObject*>(item)) named->SetName(DisplayName());
        params->Items->ExtractAt(i);
        return;
    }
}

void TSimpleBoxProxyCap::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // The cases below only add to the base class: after each of them the command still goes on to
    // TBoxSurface.
    switch (code) {
    case cmGetAABB:
        if (auto* p = dynamic_cast<TGetAABBParams*>(params)) {
            const TMat4d m = p->MatrixStack ? p->MatrixStack->Top() : IdentityMat4d;
            TBox3d box;
            if (OutlineBounds(Outline, box, &m)) {
                // The transformed bounds are already an axis-aligned box, so its two extreme
                // corners are enough to extend the result.
                Box3dIncludePoint(p->Box, box.min);
                Box3dIncludePoint(p->Box, box.max);
            }
            p->Handled = true;
        }
        break;
    case cmSelectAllPlanes:
        if (Kind == pkWall && (Selected || SelectedOrAreaSelected(params && params->GroupWide)))
            if (auto* list = dynamic_cast<TSimpleBoxCaps*>(Owner)) proxycaps::SelectKind(list, pkWall);
        break;
    case cmGetPrintItems:
        if (dynamic_cast<TRoom*>(OwnerBox())) OfferPrintItems(dynamic_cast<TPrintItemsParams*>(params));
        break;
    case cmInitPrintObject:
        if (dynamic_cast<TRoom*>(OwnerBox())) InitPrintItem(dynamic_cast<TPrintItemsParams*>(params));
        break;
    case cmAppendNiches:
        if (auto* p = dynamic_cast<TAppendNichesParams*>(params); p && p->Vertices)
            if (auto* target = dynamic_cast<TSimpleBox*>(p->Box)) {
                try {
                    EnsureMesh();
                    if (Mesh && Mesh->Vertices && Mesh->Vertices->Count > 0) {
                        // The vertices go from the cap's space through the world into the target
                        // box's child frame. A copy is transformed, since the cap's own mesh must
                        // stay in local space, and the caller's list is touched only once the copy
                        // is ready.
                        const TMat4d m = Mat4dMultiply(GeometryMatrix(), target->InverseChildFrameMatrix());
                        TOwned<TAffineVectorList> points(New<TAffineVectorList>(nullptr));
                        points->AddItemsOf(Mesh->Vertices);
                        points->TransformPoints(m);
                        p->Vertices->AddItemsOf(points.get());
                    }
                } catch (const std::exception&) {
                    // The list stays as it was.
                }
            }
        break;
    case cmUpdateBoxShape:
        if (auto* p = dynamic_cast<TUpdateBoxShapeParams*>(params); p && p->Sender != OwnerBox())
            InvalidateMesh();
        break;
    }
    TBoxSurface::ExecuteCommand(code, params);
}

TObject* TSimpleBoxProxyCap::CreateBoxFromExtent(const TBox3d& extent, TCreateBoxFromTilesParams*) {
    return CreateWallFromExtent(this, extent);
}

void TSimpleBoxProxyCap::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteInteger(tagProxyKind, Kind);
        // The source is stored as an ID, with 0 for none, and is not written as an object here.
        // ReadCluster resolves the ID again.
        w.WriteCardinal(tagProxySource, Source ? Source->ID : 0);
    }
    if (WritesChildren(context, this)) w.WriteObject(context, Outline, roleProxyOutline);
    TBoxSurface::WriteClusters(context);
}

int TSimpleBoxProxyCap::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagProxyKind: {
        const std::int32_t kind = r.GetInteger();
        // A kind outside the known range becomes a wall, which also keeps the value usable as a
        // bit position in kind masks.
        Kind = kind >= pkWall && kind <= pkSlope ? static_cast<std::uint8_t>(kind) : pkWall;
        // Slope indices are not stored: after the load they come back from the list order.
        if (Kind == pkSlope && context.Assigner)
            context.Assigner->AddPostTask(this, {&TSimpleBoxProxyCap::SlopeLoaded, this});
        return rrHandled;
    }
    case tagProxySource: {
        const std::uint32_t id = r.GetCardinal();
        if (id == 0)
            SetSource(nullptr);
        else if (context.Assigner)
            TAssigner::AddSetObjectByNameTask(
                context.Assigner, this, std::to_string(id),
                MakeSetObjectEvent<&TSimpleBoxProxyCap::SetSourceFromLoad>(this));
        return rrHandled;
    }
    }
    return TBoxSurface::ReadCluster(context);
}

TChildAnswer TSimpleBoxProxyCap::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleProxyOutline) {
        if (context.UseIDMap) Outline->Clear();
        // The mesh is dropped now because the returned outline is filled by the reader only after
        // this call.
        InvalidateMesh();
        return Outline;
    }
    return TBoxSurface::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

namespace {

TSimpleBoxProxyCap* SyncProxyCap(TSimpleBox* box, std::vector<TSimpleBoxProxyCap*>& present,
                                 TBoxSurface* source, std::uint8_t kind) {
    TSimpleBoxProxyCap* cap = nullptr;
    // A cap is matched by its source and taken out of the present list. What remains there after
    // all surfaces are synced has no surface any more.
    for (auto it = present.begin(); it != present.end(); ++it)
        if ((*it)->Source == source) {
            cap = *it;
            present.erase(it);
            break;
        }
    if (!cap) {
        cap = box->ProxyCaps->AddNew<TSimpleBoxProxyCap>();
        cap->SetSource(source);
    }
    JournalChanged(cap);
    // The outline is taken afresh from the source each time, so cuts made by an earlier rebuild do
    // not pile up. A source without a contour leaves the cap with an empty outline.
    TOwned<geometry::TContours> outline(source->WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    if (outline)
        cap->Outline->Assign(outline.get());
    else
        cap->Outline->Clear();
    cap->Kind = kind;
    cap->SetName(source->Name);
    cap->Alignment = source->Alignment;
    SetMaterialNameOf(cap, MaterialNameOf(source));
    cap->SetLocalMatrix(source->LocalMatrix());
    cap->GeometryChanged();
    return cap;
}

} // namespace

void RebuildBoxProxyCaps(TSimpleBox* box) {
    if (!box || !box->ProxyCaps) return;
    // Materials can change without the flag being lowered, so they are refreshed even when the
    // outlines are still good.
    if (box->ProxyCapsValid) {
        proxycaps::RefreshMaterials(box->ProxyCaps);
        return;
    }
    std::vector<TSimpleBoxProxyCap*> present;
    ForEachProxyCap(box->ProxyCaps, [&](TSimpleBoxProxyCap* cap) { present.push_back(cap); });
    // Sloped planes have no source: they are kept aside for the slicer.
    std::vector<TSimpleBoxProxyCap*> slopes;
    for (auto it = present.begin(); it != present.end();)
        if ((*it)->Kind == pkSlope) {
            slopes.push_back(*it);
            it = present.erase(it);
        } else
            ++it;
    std::vector<TSimpleBoxProxyCap*> synced;
    if (box->Planes)
        for (int i = 0; i < box->Planes->Count; ++i)
            if (TSimpleBoxPlane* plane = box->Planes->Plane(i))
                synced.push_back(SyncProxyCap(box, present, plane, pkWall));
    if (box->CeilingCap) synced.push_back(SyncProxyCap(box, present, box->CeilingCap, pkCeiling));
    if (box->FloorCap) synced.push_back(SyncProxyCap(box, present, box->FloorCap, pkFloor));
    // These caps belong to surfaces that are gone, or lost their source through Unlink.
    for (TSimpleBoxProxyCap* cap : present)
        box->ProxyCaps->Remove(cap);
    // The old slopes leave the list before slicing; otherwise they would be cut like walls and add
    // edges of their own. They stay alive so that the slicer can put them back.
    for (TSimpleBoxProxyCap* cap : slopes)
        box->ProxyCaps->Extract(cap);
    TPlaneSlicer local;
    TPlaneSlicer& slicer = box->Slicer ? *box->Slicer : local;
    slicer.Kept = &slopes;
    slicer.Apply(box);
    // The slicer may belong to the box and outlive this call, so it must not keep a pointer to the
    // local vector.
    slicer.Kept = nullptr;
    // The slicer sets the slots of reused slopes to nil. Those still filled belong to walls that
    // no longer make a slope, and they are freed here.
    for (TSimpleBoxProxyCap* cap : slopes)
        if (cap) FreeObject(cap);
    // The areas are refitted once the outlines are final: refitted before the cut, the area of a
    // trimmed wall would reach over the slope.
    for (TSimpleBoxProxyCap* cap : synced)
        cap->ExecuteCommand(cmRefit, nullptr);
    box->ProxyCapsValid = 1;
}

void TSimpleBoxCaps::RenderItems(render::TRenderPass& pass) {
    // The rebuild comes before the items are drawn, because it can add, remove and cut them.
    if (auto* box = dynamic_cast<TSimpleBox*>(Owner); box && !box->ProxyCapsValid) box->RebuildProxyCaps();
    scene::TChildList::RenderItems(pass);
}

void RestoreSlopeLinks(TSimpleBox* box) {
    if (!box || !box->Planes) return;
    // Slopes and walls with a nonzero wall height are paired by position: the first slope cap gets
    // the first such wall, the second the next. A slope beyond the last wall gets nil.
    std::vector<TSimpleBoxPlane*> lowered;
    for (int i = 0; i < box->Planes->Count; ++i)
        if (TSimpleBoxPlane* plane = box->Planes->Plane(i);
            plane && plane->WallHeight && plane->WallHeight->Value != 0)
            lowered.push_back(plane);
    int k = 0;
    ForEachProxyCap(box->ProxyCaps, [&](TSimpleBoxProxyCap* cap) {
        if (cap->Kind != pkSlope) return;
        cap->SlopeIndex = k;
        cap->SlopeWall =
            k < static_cast<int>(lowered.size()) ? lowered[static_cast<std::size_t>(k)] : nullptr;
        ++k;
    });
}

// ---------------------------------------------------------------------------------------------
// The plane slicer

void TPlaneSlicer::Apply(TSimpleBox* box) {
    // For each lowered wall in turn, the plane through the wall's top edge and the offset line on
    // the ceiling cuts the caps in the list. The edges left by the cuts are gathered and closed
    // into the outline of the slope.
    if (!box || !box->Planes || !box->ProxyCaps) return;
    const double H = box->Height->GetValue();
    int k = 0;
    for (int p = 0; p < box->Planes->Count; ++p) {
        TSimpleBoxPlane* wall = box->Planes->Plane(p);
        if (!wall || !wall->WallHeight || wall->WallHeight->Value == 0) continue;
        // The number is taken before the tests below, so a lowered wall that makes no slope still
        // uses one up. If only the second of two slopes, its index is 1 and its name ends in 2.
        const int slope = k++;
        const double h = wall->WallHeightValue();
        const double s = wall->GetCeilingOffset(false)->GetValue();
        const TMat4d& wm = wall->AbsoluteMatrix();
        // Example with the wall frame equal to the world's, H = 4, h = 1 and s = 4: p1 is (0,1,0),
        // p3 is (0,4,4) and p2 is (1,1,0). The cross product (0,4,-3) has length 5, so n becomes
        // (0,0.8,-0.6).
        const TVec3d p1 = Vec3dTransformPoint({0, h, 0}, wm);
        const TVec3d p3 = Vec3dTransformPoint({0, H, s}, wm);
        const TVec3d p2 = Vec3dAdd(p1, Row3(wm, 0));
        TVec3d n = Vec3dCross(Vec3dSub(p3, p1), Vec3dSub(p2, p1));
        const double len = Vec3dLength(n);
        // A wall as high as the room or an offset of 0 makes no slope.
        if (!(len > 1e-12) || !(std::fabs(H - h) > 1e-9) || !(std::fabs(s) > 1e-9) || !std::isfinite(len))
            continue;
        n = Vec3dScale(n, 1.0 / len);
        // The normal points to the corner between the wall's top and the ceiling.
        const TVec3d corner = Vec3dTransformPoint({0, H, 0}, wm);
        if (Vec3dDot(n, Vec3dSub(corner, p1)) < 0) n = Vec3dScale(n, -1.0);
        // Points x on the plane satisfy n·x + d = 0. In the example d is -0.8, and the origin
        // below, the plane's point nearest the world origin, is (0,0.64,-0.48).
        const double d = -Vec3dDot(n, p1);

        geometry::TSegmentPoints collector;
        collector.tolerance = 1e-6;
        // The slope frame.
        TMat4d F = IdentityMat4d;
        const TVec3d origin = Vec3dScale(n, -d);
        const TVec3d row2 = Vec3dScale(n, -1.0);
        TVec3d row0, row1;
        if (n.z > 0.999999) {
            row0 = {1, 0, 0};
            row1 = {0, 0, -1};
        } else if (n.z < -0.999999) {
            row0 = {1, 0, 0};
            row1 = {0, 0, 1};
        } else {
            const TVec3d up{0, 1, 0};
            row1 = Vec3dNormalize(Vec3dSub(up, Vec3dScale(n, Vec3dDot(up, n))));
            row0 = Vec3dCross(row1, row2);
        }
        SetRow(F, 0, row0, 0);
        SetRow(F, 1, row1, 0);
        SetRow(F, 2, row2, 0);
        SetRow(F, 3, origin, 1);
        const TMat4d inverseF = InverseFrame(F);

        // Slopes made for earlier walls are already in the list, so this plane cuts them too and
        // their edges join the new outline.
        ForEachProxyCap(box->ProxyCaps, [&](TSimpleBoxProxyCap* cap) {
            const TMat4d& toLocal = cap->InverseGeometryMatrix();
            // The plane is carried into the cap's own space, where the outline lies at z = 0, and
            // the normal is brought back to unit length.
            TVec3d ln = Vec3dTransformByMat3d(n, Mat4dToMat3d(toLocal));
            const double lnLen = Vec3dLength(ln);
            if (!(lnLen > 0)) return;
            ln = Vec3dScale(ln, 1.0 / lnLen);
            const TVec3d lo = Vec3dTransformPoint(origin, toLocal);
            const double ld = -Vec3dDot(ln, lo);
            if (std::fabs(ln.z) < 0.9999) {
                TVec3d dir = Vec3dNormalize({ln.y, -ln.x, 0});
                // The cut line is where the slope plane meets z = 0. The direction is
                // perpendicular to the normal, and the point is taken on the axis that avoids
                // dividing by almost zero. In the example ln.y = 0.8 and ld = -0.8 give (0,1,0),
                // the height of the lowered wall.
                TVec3d point = std::fabs(ln.y) < 1e-10 ? TVec3d{-ld / ln.x, 0, 0} : TVec3d{0, -ld / ln.y, 0};
                const double before = cap->Outline->ContoursTotalArea();
                const int countBefore = cap->Outline->Count;
                const TMat4d toSlope = Mat4dMultiply(cap->GeometryMatrix(), inverseF);
                geometry::SliceContoursByLine(*cap->Outline, point, dir, &toSlope, collector);
                // Only a cap whose contour count or area really changed is marked, so caps the
                // plane misses keep their geometry.
                if (cap->Outline->Count != countBefore ||
                    std::fabs(cap->Outline->ContoursTotalArea() - before) > 1e-12)
                    cap->GeometryChanged();
            } else if (ln.z * lo.z < 0) {
                // The cap is parallel to the slope and lies on the side the normal points to, so
                // it is cut away whole. With ln.z = 1 and lo.z = -0.5, for instance, it lies 0.5
                // beyond the plane.
                if (cap->Outline->Count > 0) {
                    cap->Outline->Clear();
                    cap->GeometryChanged();
                }
            }
        });

        TOwned<geometry::TSimpleContours> contours(collector.BuildContours(false));
        // With no closed contour there is no slope. A kept cap of this wall stays in Kept, and the
        // rebuild frees it.
        if (!contours || contours->Count == 0) continue;
        // The kept sloped plane of this wall, else a new one.
        TSimpleBoxProxyCap* cap = nullptr;
        // Reusing the wall's earlier cap keeps the areas and children attached to it. Clearing the
        // slot marks it as taken, so the rebuild does not free it.
        if (Kept)
            for (TSimpleBoxProxyCap*& kept : *Kept)
                if (kept && kept->SlopeWall == wall) {
                    cap = kept;
                    kept = nullptr;
                    break;
                }
        const bool reused = cap != nullptr;
        if (reused)
            box->ProxyCaps->AddChild(cap);
        else
            cap = box->ProxyCaps->AddNew<TSimpleBoxProxyCap>();
        JournalChanged(cap);
        cap->Kind = pkSlope;
        cap->SlopeIndex = slope;
        cap->SlopeWall = wall;
        cap->SetName(std::string(UIText(216)) + std::to_string(slope + 1));
        cap->Outline->Assign(contours.get());
        if (box->CeilingCap) SetMaterialNameOf(cap, MaterialNameOf(box->CeilingCap));
        // F is a world frame, so it is converted to the box's child frame before it becomes the
        // local matrix.
        cap->SetLocalMatrix(Mat4dMultiply(F, box->InverseChildFrameMatrix()));
        cap->GeometryChanged();
        // The rebuild refits only caps that have a source surface, so a reused slope is refitted
        // here, once its new outline is set.
        if (reused) cap->ExecuteCommand(cmRefit, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Boxes from the extent of tiles

TSimpleBox* CreateWallFromExtent(scene::TBaseSceneObject* surface, const TBox3d& extent) {
    // Nil is returned, and nothing is created, when there is no surface or it cannot hold
    // children.
    if (!surface) return nullptr;
    scene::TChildList* children = surface->Children();
    if (!children) return nullptr;
    auto* wall = children->AddNew<TWall>();
    // Offsets of 0 that do not hold the box: it stays where the extent puts it.
    for (scene::TAlignedOffset* offset : {wall->WallOffset(), wall->FloorOffset(), wall->SideOffset()}) {
        offset->SetValue(0);
        offset->Pinned = 0;
    }
    wall->PlanView = 0;
    wall->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
    if (wall->Shape) {
        // The shape class must be set first, since these parameters belong to the shape. An extent
        // of 2 by 3 by 0.5 in x, y and z gives parameters 2 and 0.5 and a height of 3.
        ShapeParameter(wall->Shape, 0)->SetValueByUser(extent.max.x - extent.min.x);
        ShapeParameter(wall->Shape, 1)->SetValueByUser(extent.max.z - extent.min.z);
    }
    wall->Height->SetValueByUser(extent.max.y - extent.min.y);
    // The bounds are read only after all sizes are set, because the sizes move the centre.
    TBox3d bounds = wall->PlanBounds();
    if (wall->PlanMatrix) Box3dTransform(bounds, *wall->PlanMatrix);
    const TVec3d centre{(bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2,
                        (bounds.min.z + bounds.max.z) / 2};
    const TVec3d target{(extent.min.x + extent.max.x) / 2, (extent.min.y + extent.max.y) / 2,
                        (extent.min.z + extent.max.z) / 2};
    // The wall is shifted by the difference of the two centres, so the result does not depend on
    // where the shape's own origin lies. A centre at x = 1 and a target at x = 5 move it by 4.
    const TVec3d at = Vec3dAdd(wall->Position->GetValue(), Vec3dSub(target, centre));
    wall->Position->SetPoint(at);
    return wall;
}

} // namespace tiling
