/*
 * Implements a tiled panel lying in the plane of another tile surface, and the list that holds
 * such panels. One outline is the source of the panel's shape: the mesh, bounds, working contour
 * and cuts into other contours start from it, and a change to it leads to GeometryChanged. The
 * inset answers some commands itself, such as changing host during a drag, and leaves the rest to
 * its tile surface base. The list deletes selected insets and absorbs move commands before the
 * remaining ones reach its items. Vector edits and host changes both finish with KeepInPlane.
 */
#include "tiling/SurfaceInsets.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "foundation/WeakRefs.h"
#include "geometry/Tesselator.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"

#include <cmath>
#include <numbers>

namespace tiling {

using namespace foundation;

namespace {

// The pass byte the tile surfaces keep for "the reflection layers are bound".
constexpr int pbReflectionBound = 0;

// The pointer travel above which a drag takes an inset onto the surface under the pointer.
constexpr int RehostTravel = 4;

// Transforming the origin as well and subtracting it cancels the translation: under a frame
// shifted by (5, 0, 0), the vector (1, 0, 0) gives (6, 0, 0) - (5, 0, 0) and stays (1, 0, 0).
TVec3d Direction(const TVec3d& v, const TMat4d& m) {
    return Vec3dSub(Vec3dTransformPoint(v, m), Vec3dTransformPoint({0, 0, 0}, m));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSurfaceInset

void TSurfaceInset::AfterCreate() {
    TTileSurface::AfterCreate();
    Include(InsetOutline);
}

void TSurfaceInset::Create(TObject* owner) {
    TTileSurface::Create(owner);
    InsetOutline = New<geometry::TContours>(this);
    InsetOutline->OnChange = {&TSurfaceInset::OutlineChanged, this};
    Alignment = PackAlignment(1, 1);
}

// The base is torn down while the outline still exists. Afterwards the pointer is nil, which
// GetBoundingBox and CutAll accept.
void TSurfaceInset::Destroy() {
    TTileSurface::Destroy();
    FreeAndNil(InsetOutline);
}

void TSurfaceInset::OutlineChanged(void* self, TBaseObject*) {
    static_cast<TSurfaceInset*>(self)->GeometryChanged();
}

// A source that is not an inset still reaches the base Assign; only the outline copy is skipped.
void TSurfaceInset::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TSurfaceInset*>(source); s && s != this) {
        JournalChanged(this);
        InsetOutline->Assign(s->InsetOutline);
    }
    TTileSurface::Assign(source);
    GeometryChanged();
}

bool TSurfaceInset::IsGroupSelected(bool group) {
    return Selected != 0 || Areas->AnySelectedFor(group);
}

// Radians about z, with the sign opposite to the command angle: cmSetTileAngle with 90 stores
// -pi/2, and cmTileQuery negates that back to 90.
double TSurfaceInset::Turn() {
    return Rotation ? Rotation->GetValue().z : 0.0;
}

void TSurfaceInset::KeepInPlane() {
    // The inset lies in its host's plane: the translation keeps z = 0, stored without a notice.
    if (Local[3].z == 0.0) return;
    // Local is written directly, so the validity bits and caches that depend on it must be dropped
    // by hand before Position is brought into line.
    Local[3].z = 0.0;
    CacheValid &= static_cast<std::uint16_t>(~scene::cvLocalMask);
    ResetCaches();
    Position->StorePoint({Local[3].x, Local[3].y, 0.0});
}

// The base takes in the edit first, then the plane rule corrects it. The correction is stored
// without a notice, so it does not lead back here.
void TSurfaceInset::VectorChanged(scene::TVectorObject* vector) {
    TTileSurface::VectorChanged(vector);
    KeepInPlane();
}

// Moves the inset from its present owner list and parent to those of the host. A nil host leaves
// it without owner or parent.
void TSurfaceInset::SetHost(TTileSurface* host) {
    if (static_cast<scene::TBaseSceneObject*>(host) == Parent) return;
    // A host inside this inset's own branch would hold itself.
    for (scene::TBaseSceneObject* p = host; p; p = p->Parent)
        if (p == this) return;
    JournalMoved(this);
    scene::TBaseSceneObject* old = Parent;
    // Copied by value before the parent changes, because the move anchor below still has to be
    // read in the old frame.
    const TMat4d oldFrame = old ? old->ChildFrameMatrix() : IdentityMat4d;
    TBaseList* list = host && host->Insets ? static_cast<TBaseList*>(host->Insets) : nullptr;
    // The inset is taken out of its list but stays alive, since the steps below go on using it.
    if (TBaseList* current = Owner ? Owner->AsBaseList() : nullptr) current->Extract(this);
    Owner = nullptr;
    if (list) {
        Owner = list;
        list->Add(this);
        list->Change(cfChanged | cfChildChanged);
        OwnerChanged();
    }
    SetParent(host);
    // The anchor is a direction, so only the turn and scale between the frames count, not their
    // distance. Its z is dropped to keep the drag in the new plane.
    if (Moving && host) {
        // A move under way goes on in the new host's plane from the same grip.
        MoveAnchor = Direction(Direction(MoveAnchor, oldFrame), host->InverseChildFrameMatrix());
        MoveAnchor.z = 0;
    }
    KeepInPlane();
    if (Flags & cfCreated) {
        MaskFlags(0);
        JournalAdded(this);
    }
}

// Cases that break go on to the base at the end; those that return stop here.
void TSurfaceInset::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmMove:
    case cmMoveEnd:
        // The limit is exclusive: a travel of 4 keeps the host, 5 may change it. The base then
        // handles the same move with the new host already in place.
        if (auto* move = dynamic_cast<TMoveParams*>(params); move && move->PickY > RehostTravel)
            if (auto* picked = scene::AsSceneObject(move->HitObject); picked && picked != this) {
                scene::TBaseSceneObject* host = nullptr;
                if (picked->FindHost(this, host))
                    if (auto* surface = dynamic_cast<TTileSurface*>(host)) SetHost(surface);
            }
        break;
    case cmRowMoveStart:
    case cmRowMove:
    case cmRowMoveEnd:
        // Dragging a row of a selected inset moves the whole inset.
        if (IsGroupSelected(params && params->GroupWide)) {
            // Maps a row-move code to the move code at the same distance from its start code, so
            // both groups must be numbered in the same order. The nested call passes through the
            // cmMove cases above, so a row drag can change the host too.
            ExecuteCommand(static_cast<std::uint8_t>(code - cmRowMoveStart + cmMoveStart), params);
            if (params) params->Handled = true;
        }
        return;
    case cmSetTileAngle:
        if (auto* p = dynamic_cast<TSetTileAngleParams*>(params); p && IsGroupSelected(p->GroupWide)) {
            Rotation->SetPoint({0, 0, -p->Angle * std::numbers::pi / 180.0});
            // The angle is applied for every Value, but the command counts as handled only for 2;
            // other values reset the flag to false.
            p->Handled = p->Value == 2;
        }
        return;
    case cmGetAffectingObjects: return;
    case cmTileQuery:
        if (auto* q = dynamic_cast<TTileQuery*>(params); q && IsGroupSelected(q->GroupWide)) {
            // 0 - turn: an unturned inset reports 0, never -0.
            if (q->Angle) q->Angle->AddValue(0.0 - Turn() * 180.0 / std::numbers::pi);
            q->Handled = true;
            return;
        }
        // An inset that is not selected leaves the query to the base.
        break;
    case cmGetInsets:
        if (auto* p = dynamic_cast<TGetInsetsParams*>(params);
            p && p->Insets && IsGroupSelected(p->GroupWide)) {
            p->Insets->AddWeakRef(this);
            p->Handled = true;
        }
        break;
    default: break;
    }
    TTileSurface::ExecuteCommand(code, params);
}

void TSurfaceInset::Render(render::TRenderPass& pass) {
    // Tiles of an inset show no mirrored room: the host's reflection layers come off while the
    // inset draws, and the inset renders no reflection of its own.
    if (pass.SurfaceBytes[pbReflectionBound]) {
        UnbindReflectionTextures(pass);
        // The byte is cleared together with the unbinding, so later drawing in this pass does not
        // take the layers for bound.
        pass.SurfaceBytes[pbReflectionBound] = 0;
    }
    // The earlier value is kept rather than assuming false: an inset inside another finds true and
    // must put true back, or the outer one would lose its suspension. The catch block restores it
    // when drawing throws.
    const bool suspended = pass.ReflectionsSuspended;
    pass.ReflectionsSuspended = true;
    try {
        TTileSurface::Render(pass);
    } catch (...) {
        pass.ReflectionsSuspended = suspended;
        throw;
    }
    pass.ReflectionsSuspended = suspended;
}

void TSurfaceInset::WriteClusters(TClusterWriteContext& context) {
    if (context.WriteAll || (ChangeFlagsOf(this) & cfChanged))
        context.Writer->WriteObject(context, InsetOutline, roleInsetOutline);
    TTileSurface::WriteClusters(context);
}

TChildAnswer TSurfaceInset::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleInsetOutline) {
        // The existing outline object is returned for reading, so its owner and change callback
        // stay in place; it is emptied first only when the context uses the ID map.
        if (context.UseIDMap) InsetOutline->Clear();
        GeometryChanged();
        return InsetOutline;
    }
    return TTileSurface::SubObjectForTag(context, tag);
}

// Measures the full outline, without taking off the offsets. With no contours it returns false and
// leaves the box untouched.
bool TSurfaceInset::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    if (!InsetOutline || InsetOutline->Count == 0) return false;
    TVec3d lo, hi;
    InsetOutline->GetBounds(lo, hi, matrix);
    box = {lo, hi};
    return true;
}

// The caller owns the result and must be ready for nil, as BuildMesh and RefineVisibleContour are.
geometry::TContours* TSurfaceInset::WorkingContour(const TBaseClass* cls) {
    return OutlineLessOffsets(InsetOutline, Offsets, cls);
}

void TSurfaceInset::BuildMesh() {
    if (!Mesh) Mesh = New<render::TVariableMeshData>(this);
    auto* mesh = static_cast<render::TVariableMeshData*>(Mesh);
    mesh->Clear();
    TOwned<geometry::TContours> outline;
    {
        // Offsets are suspended only inside this block, so the mesh covers the whole outline while
        // later calls see the offsets again.
        TSuspendedOffsets whole(Offsets);
        outline.reset(WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    }
    if (outline && outline->Count > 0) {
        const geometry::TTessellationTarget front = mesh->EditTarget();
        geometry::Tessellate(*outline, &front, nullptr, true, 0, 0.0, nullptr);
    }
    mesh->Kind = render::pkTriangleList;
    // Must follow the tessellation, so that buffers made from the earlier triangles are not used
    // for the new ones. An empty outline leaves a mesh without triangles.
    mesh->InvalidateBuffers(false);
    TTileSurface::BuildMesh();
}

void TSurfaceInset::RefineVisibleContour(geometry::TContours* contour) {
    TTileSurface::RefineVisibleContour(contour);
    auto* host = dynamic_cast<TTileSurface*>(Parent);
    if (!host || !contour) return;
    // No part of an inset shows outside its host.
    TOwned<geometry::TContours> hostOutline(host->WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    if (!hostOutline) return;
    // Takes the host's contour out of the host's geometry coordinates and then into this inset's,
    // where the contour to be clipped lies.
    const TMat4d toInset = Mat4dMultiply(host->GeometryMatrix(), InverseGeometryMatrix());
    contour->ApplyBooleanOp(geometry::TBooleanOperation::AND, hostOutline.get(), &toInset);
}

// Replaces the whole outline, so earlier cuts are lost. A size of 60 by 40 spans -30 to 30 in x
// and -20 to 20 in y.
void TSurfaceInset::SetSize(double width, double height) {
    JournalChanged(this);
    InsetOutline->Clear();
    InsetOutline->AddContour()->SetCentredRectangle(width, height);
    GeometryChanged();
}

// Opposite corners may come in any order: (30, 5) and (10, 20) give the rectangle from (10, 5) to
// (30, 20). The difference is built as a separate object and then copied into the outline.
void TSurfaceInset::CutRectangle(double x1, double y1, double x2, double y2) {
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(
        nullptr, {{std::fmin(x1, x2), std::fmin(y1, y2), 0}, {std::fmax(x1, x2), std::fmax(y1, y2), 0}}));
    TOwned<geometry::TContours> cut(InsetOutline->BooleanOp(geometry::TBooleanOperation::SUB, rect.get(),
                                                            &ClassOf<geometry::TContours>()));
    JournalChanged(this);
    InsetOutline->Assign(cut.get());
    GeometryChanged();
}

void TSurfaceInset::ReplaceTile(std::int32_t row, std::int32_t column, ITilePattern* tileSource) {
    if (!tileSource) return;
    TReplaceTileParams params;
    params.Row = row;
    params.Cell = column;
    params.Tile = tileSource;
    Areas->ExecuteCommand(cmReplacePatternTile, &params);
}

// ---------------------------------------------------------------------------------------------
// TSurfaceInsets

TSurfaceInset* TSurfaceInsets::AddNew() {
    return TChildList::AddNew<TSurfaceInset>();
}

// Ignores the box's z. Unlike CutRectangle it does not sort the corners, so min must already lie
// below max.
TSurfaceInset* TSurfaceInsets::AddFromBox(const TBox3d& box) {
    TSurfaceInset* inset = AddNew();
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(
        nullptr, {{box.min.x, box.min.y, 0}, {box.max.x, box.max.y, 0}}));
    inset->InsetOutline->Assign(rect.get());
    inset->GeometryChanged();
    return inset;
}

TSurfaceInset* TSurfaceInsets::Paste(TSurfaceInset* source) {
    JournalChanged(this);
    TSurfaceInset* inset = AddNew();
    if (source) inset->Assign(source);
    inset->GeometryChanged();
    return inset;
}

// Applies the operation to the given contours in place, one inset after another, so each works on
// the result of the one before.
void TSurfaceInsets::CutAll(geometry::TBooleanOperation operation, geometry::TContours* contours,
                            const TMat4d* matrix) {
    if (!contours) return;
    for (int i = 0; i < Count; ++i) {
        TSurfaceInset* inset = Inset(i);
        if (!inset || !inset->InsetOutline || inset->InsetOutline->Count == 0) continue;
        // Takes the outline to absolute coordinates and then through the matrix. Without a matrix
        // the contours must themselves be in absolute coordinates.
        const TMat4d m = matrix ? Mat4dMultiply(inset->AbsoluteMatrix(), *matrix) : inset->AbsoluteMatrix();
        contours->ApplyBooleanOp(operation, inset->InsetOutline, &m);
    }
}

bool TSurfaceInsets::AnyGroupSelected(bool group) {
    for (int i = 0; i < Count; ++i)
        if (TSurfaceInset* inset = Inset(i); inset && inset->IsGroupSelected(group)) return true;
    return false;
}

void TSurfaceInsets::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    const bool group = params && params->GroupWide;
    switch (code) {
    case cmDelete:
    case cmClearSurface:
    case cmDeleteTileFromRow:
        // Runs backwards because deleting shifts the later items down: after item 1 of 3 goes, the
        // old item 2 sits at 1 and has already been checked.
        for (int i = Count - 1; i >= 0; --i)
            if (TSurfaceInset* inset = Inset(i); inset && inset->IsGroupSelected(group)) Delete(i);
        // Set even when no inset was selected.
        if (params) params->Handled = true;
        return;
    case cmMoveStart:
    case cmMove:
    case cmMoveEnd:
    case cmAreaMoveStart:
    case cmAreaMove:
    case cmAreaMoveEnd:
        // Move commands sent to the list end here as handled and are not passed on to the insets.
        if (params) params->Handled = true;
        return;
    default: break;
    }
    // An add-row (21) and an offset edit (106) go on to the insets as they are: a row that no
    // area took stays unhandled, and a selected inset edits its own offsets.
    TChildList::ExecuteCommand(code, params);
}

} // namespace tiling
