/*
 * Draws, edits and stores the areas of a tile surface, each of them a contour that clips the bands
 * of tiles laid in it. A command enters at the list, which may first make a default area or select
 * some, and then reaches an area, which handles moves and trim queries itself and hands most
 * others to its bands. An area's child frame is kept both as a matrix and as a position with an x
 * axis; whichever is set, the other is derived from it along with the angle. Matrices, mask mesh
 * and clip contour are cached, so a change to what they derive from has to drop them. Nested areas
 * are clipped by counting levels in the stencil buffer.
 */
#include "tiling/SurfaceAreas.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/Tesselator.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "tiling/TileSurface.h"

#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// Vectors are rows multiplied from the left, so rows 0 to 2 hold the images of the axes and row 3
// the origin. Row(m, 2) is therefore the normal of a frame's x-y plane, not necessarily of unit
// length.
TVec3d Row(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

// Uses only the upper three rows, so the translation has no effect; any scale in the matrix stays
// in the result.
TVec3d Direction(const TVec3d& v, const TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

// The ray against the plane through a point with a normal; false when nearly parallel.
bool RayPlane(const TVec3d& origin, const TVec3d& direction, const TVec3d& point, const TVec3d& normal,
              TVec3d& hit) {
    const double d = Vec3dDot(direction, normal);
    if (std::fabs(d) < 1e-12) return false;
    // The factor t may be negative, so a plane behind the origin of the ray counts as hit too.
    const double t = Vec3dDot(Vec3dSub(point, origin), normal) / d;
    hit = Vec3dAddScaled(origin, direction, t);
    return true;
}

// Compares without a tolerance. An area without a frame writes the identity constant itself, which
// comes back bit for bit, while a frame that is only nearly the identity stays a real frame.
bool IsExactIdentity(const TMat4d& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != (i == j ? 1.0 : 0.0)) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCommonSurfaceArea

void TCommonSurfaceArea::Create(TObject* owner) {
    TClipWindow::Create(owner);
    ClipChildren = 1;
    // Both vectors share this callback, so an edit of either rebuilds the whole frame. The fourth
    // number is 1 for the position, a point, and 0 for the x axis, a direction.
    const TNotifyEvent edited = MakeNotifyEvent<&TCommonSurfaceArea::OnVectorEdited>(this);
    ChildPosition = scene::TVectorObject::CreateNamed(this, std::string(UIText(uiChildPosition)), edited, 0,
                                                      0, 0, 1, false);
    ChildXAxis =
        scene::TVectorObject::CreateNamed(this, std::string(UIText(uiChildXAxis)), edited, 1, 0, 0, 0, false);
    AreaMesh = New<render::TVariableMeshData>(this);
    MaskMaterial = New<render::TInternalTransparentMaterial>(this);
}

void TCommonSurfaceArea::AfterCreate() {
    TClipWindow::AfterCreate();
    Include(ChildPosition, ChildXAxis, AreaMesh, MaskMaterial);
}

void TCommonSurfaceArea::Destroy() {
    // The journal's image of the area is taken before its parts go.
    JournalDeleted(this);
    FreeAndNil(ChildPosition);
    FreeAndNil(ChildXAxis);
    FreeAndNil(AreaMesh);
    FreeAndNil(MaskMaterial);
    // The matrix caches are plain heap matrices, so they are deleted directly. The pointers are
    // cleared before the base class is destroyed, so nothing called from there can read a freed
    // matrix.
    delete OwnFrameCache;
    delete ChildFrameCache;
    delete InverseChildFrameCache;
    OwnFrameCache = ChildFrameCache = InverseChildFrameCache = nullptr;
    ChildFrame.reset();
    TClipWindow::Destroy();
}

void TCommonSurfaceArea::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TCommonSurfaceArea*>(source)) {
        JournalChanged(this);
        ClipChildren = s->ClipChildren;
        if (s->ChildFrame)
            ChildFrame = std::make_unique<TMat4d>(*s->ChildFrame);
        else
            ChildFrame.reset();
        Angle = s->Angle;
        ChildPosition->StoreValue(s->ChildPosition->VectorValueOf());
        ChildXAxis->StoreValue(s->ChildXAxis->VectorValueOf());
        // The mask mesh is not copied; the next draw builds it again from this area's own contour.
        AreaMeshValid = 0;
    }
    TClipWindow::Assign(source);
}

void TCommonSurfaceArea::OnVectorEdited(TBaseObject*) {
    ChildFrameChanged();
}

void TCommonSurfaceArea::RecomputeAngle() {
    const TVec3d x = ChildXAxis->GetValue();
    double a = std::atan2(x.y, x.x) * 180.0 / M_PI;
    if (a < 0) a += 360.0;
    // A tiny negative angle such as -1e-20 becomes exactly 360 when 360 is added, because the
    // difference is lost in rounding. The upper test turns that back into 0 and so keeps the angle
    // at 0 or above and below 360. An axis of (0, -1) gives -90 and is stored as 270.
    if (std::fabs(a) < 1e-14 || a >= 360.0) a = 0.0;
    Angle = a;
}

// Rebuilds the frame after an edit of the position or the x axis. The axis and its perpendicular
// form the first two rows of a matrix that is then inverted, so the stored axis is the area's x
// axis as seen from the child frame. For an axis of (0, 1, 0) the inverse has the rows (0, -1, 0)
// and (1, 0, 0).
void TCommonSurfaceArea::ChildFrameChanged() {
    JournalChanged(this);
    RecomputeAngle();
    const TVec3d x = ChildXAxis->GetValue();
    TMat4d m = IdentityMat4d;
    m[0] = {x.x, x.y, x.z, 0};
    m[1] = {-x.y, x.x, 0, 0};
    Mat4dInvertInPlace(m);
    const TVec3d p = ChildPosition->GetValue();
    // The position is written after the inversion because it is already the child frame's origin
    // in area coordinates; set earlier, it would be inverted as well.
    m[3] = {p.x, p.y, p.z, 1};
    ChildFrame = std::make_unique<TMat4d>(m);
    ResetAreaCaches();
}

// The counterpart of ChildFrameChanged: takes the matrix as given and derives the two vectors and
// the angle from it. The axis comes from row 0 of the inverse, since that is the row from which
// ChildFrameChanged starts.
void TCommonSurfaceArea::SetChildFrame(const TMat4d& m) {
    JournalChanged(this);
    ChildFrame = std::make_unique<TMat4d>(m);
    ChildPosition->StorePoint(Row(m, 3));
    TMat4d inverse = m;
    Mat4dInvertInPlace(inverse);
    ChildXAxis->StoreValue({inverse[0].x, inverse[0].y, inverse[0].z, 0});
    RecomputeAngle();
    ResetAreaCaches();
}

void TCommonSurfaceArea::RotateChildFrame(const TVec3d& centre, double deltaDegrees) {
    if (deltaDegrees == 0) return;
    const TMat4d frame = ChildFrame ? *ChildFrame : IdentityMat4d;
    // The factors follow the frame because the centre is given in area coordinates: the first
    // moves the centre to the origin, the second turns, the third moves it back. With a centre of
    // (2, 0, 0), a point lying there goes to the origin, is not changed by the turn and returns to
    // (2, 0, 0).
    TMat4d m = Mat4dMultiply(frame, Mat4dMakeTranslation(Vec3dNegate(centre)));
    m = Mat4dMultiply(m, Mat4dMakeRotationZ(-deltaDegrees * M_PI / 180.0));
    m = Mat4dMultiply(m, Mat4dMakeTranslation(centre));
    SetChildFrame(m);
}

TVec3d TCommonSurfaceArea::DirectionToChildFrame(const TVec3d& v) {
    return ChildFrame ? Direction(v, *ChildFrame) : v;
}

// The inverse of the child frame: takes area coordinates to child coordinates, and is the identity
// while there is no frame.
const TMat4d& TCommonSurfaceArea::OwnFrame() {
    return GetCachedMatrix(OwnFrameCache, cvOwnFrame, [this](TMat4d& out) {
        out = ChildFrame ? *ChildFrame : IdentityMat4d;
        if (ChildFrame) Mat4dInvertInPlace(out);
    });
}

bool TCommonSurfaceArea::OwnFrameMatrix(TMat4d& out) {
    out = OwnFrame();
    return true;
}

const TMat4d& TCommonSurfaceArea::ChildFrameMatrix() {
    return GetCachedMatrix(ChildFrameCache, cvChildFrame, [this](TMat4d& out) {
        const TMat4d absolute = AbsoluteMatrix();
        // A child's point goes through the child frame first and then through the area's absolute
        // matrix.
        out = ChildFrame ? Mat4dMultiply(*ChildFrame, absolute) : absolute;
    });
}

const TMat4d& TCommonSurfaceArea::InverseChildFrameMatrix() {
    return GetCachedMatrix(InverseChildFrameCache, cvInverseChildFrame, [this](TMat4d& out) {
        const TMat4d inverse = InverseAbsoluteMatrix();
        // The inverse of a product is the product of the inverses in reverse order. OwnFrame is
        // already the inverse of the child frame, so nothing has to be inverted here.
        out = Mat4dMultiply(inverse, OwnFrame());
    });
}

bool& SharedStencilClearEnabled() {
    static bool value = true;
    return value;
}

const scene::TBaseSceneObject* LastItemOf(const scene::TChildList* list) {
    return list && list->Count > 0 ? list->SceneItem(list->Count - 1) : nullptr;
}

void TCommonSurfaceArea::DrawAreaMesh(render::TRenderPass& pass) {
    // A failed build leaves the flag at 0, so an area without a contour tries again at each draw
    // and gets its mesh once the contour exists.
    if (!AreaMeshValid) AreaMeshValid = BuildAreaMesh() ? 1 : 0;
    MaskMaterial->Apply(pass, false);
    AreaMesh->Draw(pass);
    MaskMaterial->Unapply(pass);
}

void TCommonSurfaceArea::CollectBatchGeometry(scene::TBatchContext&) {
    if (AreaMesh) AreaMesh->InvalidateBuffers(true);
}

// Draws the contents only where the area's mesh covers them. Each window adds one stencil level:
// with the reference at 2, the mask pass raises marks of 2 to 3 and the reference becomes 3 for
// the contents. A window nested in them goes on from 3 to 4 in the same way.
void TCommonSurfaceArea::RenderClipped(render::TRenderPass& pass, bool plain) {
    auto contents = [&] {
        if (ChildFrame && pass.Context) {
            pass.Context->PushMatrix(render::mtModelView);
            pass.Context->MultMatrix(render::mtModelView, *ChildFrame);
        }
        // The area's own contents come before its child list in both modes; the choice of the last
        // window below relies on this order.
        if (plain) {
            RenderContentsPlain(pass);
            TClipWindow::RenderChildrenPlain(pass);
        } else {
            RenderContents(pass);
            TClipWindow::RenderChildren(pass);
        }
        if (ChildFrame && pass.Context) pass.Context->PopMatrix(render::mtModelView);
    };
    render::TRenderContext* c = pass.Context;
    // Without clipping or without a context no marks are made, and the pass's last window stays as
    // it was.
    if (!ClipChildren || !c) {
        contents();
        return;
    }
    // The last window its surface draws leaves its marks for the surface to clear, and so does its
    // own last window when nothing of its own is drawn after that one.
    const void* lastAbove = pass.LastClipWindow;
    const bool leaveMarks = !plain && !BranchCache && lastAbove == this;
    // Cleared while the contents are drawn, so that no window inside takes a value meant for this
    // level as its own. The value from above is put back afterwards.
    pass.LastClipWindow = nullptr;
    // Children in the child list are drawn after the bands and still need correct marks, so the
    // last band may leave its own only when that list is empty.
    if (leaveMarks && (!ChildList || ChildList->Count == 0))
        if (auto* area = dynamic_cast<TSurfaceArea*>(this)) pass.LastClipWindow = LastItemOf(area->TileAreas);
    c->PushState();
    c->SetColorWriteEnable(0);
    c->SetStencilOps(soKeep, plain ? soKeep : soIncrement, soIncrement);
    DrawAreaMesh(pass);
    // The reference goes up only after the mask is drawn, so the mask itself is still drawn at the
    // level of the enclosing window.
    c->SetStencilRef(c->GetStencilRef() + 1);
    c->SetStencilOps(soKeep, soKeep, soKeep);
    c->SetColorWriteEnable(15);
    contents();
    pass.LastClipWindow = lastAbove;
    // Draws the same mesh again to take the marks back down, 3 to 2 in the example, while the
    // reference is still the inner one. PopState must come after this, since it restores the outer
    // reference.
    if (!leaveMarks) {
        c->SetColorWriteEnable(0);
        c->SetStencilOps(soKeep, plain ? soKeep : soDecrement, soDecrement);
        DrawAreaMesh(pass);
    }
    c->PopState();
}

void TCommonSurfaceArea::RenderChildren(render::TRenderPass& pass) {
    RenderClipped(pass, false);
}

void TCommonSurfaceArea::RenderChildrenPlain(render::TRenderPass& pass) {
    RenderClipped(pass, true);
}

void TCommonSurfaceArea::ReleaseRenderResources() {
    if (AreaMesh) AreaMesh->InvalidateBuffers(true);
    if (MaskMaterial) MaskMaterial->ResetDeviceState();
    TClipWindow::ReleaseRenderResources();
}

void TCommonSurfaceArea::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    if (!ChildFrame) {
        TClipWindow::AccumulateBounds(box, stack, recurse);
        return;
    }
    stack.Push();
    stack.MultMatrix(*ChildFrame);
    AccumulateContentBounds(box, stack, recurse);
    TClipWindow::AccumulateBounds(box, stack, recurse);
    stack.Pop();
}

void TCommonSurfaceArea::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteByte(tagAreaClipChildren, ClipChildren);
        w.WriteDMatrix(tagAreaChildFrame, ChildFrame ? *ChildFrame : IdentityMat4d);
        w.WriteDouble(tagAreaAngle, Angle);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, ChildPosition, roleAreaChildPosition);
        w.WriteObject(context, ChildXAxis, roleAreaChildXAxis);
        // A variable mesh, the kind made in Create, is not written; it can be built again from the
        // contour.
        if (AreaMeshValid && AreaMesh && !dynamic_cast<render::TVariableMeshData*>(AreaMesh))
            w.WriteObject(context, AreaMesh, roleAreaMesh);
    }
    TClipWindow::WriteClusters(context);
}

int TCommonSurfaceArea::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagAreaClipChildren: ClipChildren = r.GetByte() ? 1 : 0; return rrHandled;
    case tagAreaChildFrame: {
        // A record shorter than the matrix leaves the frame as it was.
        if (r.DataLength() < static_cast<std::int32_t>(sizeof(TMat4d))) return rrHandled;
        TMat4d m = IdentityMat4d;
        r.ReadDMatrix(m);
        // A single infinite or undefined entry would spread through the inversion into the axis,
        // the angle and every matrix derived from the frame, so such a record is dropped whole.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!std::isfinite(m[i][j])) return rrHandled;
        // The identity stands for no frame (what an area without one writes).
        if (IsExactIdentity(m)) {
            ChildFrame.reset();
            ResetAreaCaches();
            return rrHandled;
        }
        SetChildFrame(m);
        return rrHandled;
    }
    // The writer puts this record after the frame, so the stored angle replaces the one that
    // SetChildFrame has just derived.
    case tagAreaAngle: {
        const double a = r.GetDouble();
        Angle = std::isfinite(a) ? a : 0.0;
        return rrHandled;
    }
    }
    return TClipWindow::ReadCluster(context);
}

TChildAnswer TCommonSurfaceArea::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    case roleAreaChildPosition: return ChildPosition;
    case roleAreaChildXAxis: return ChildXAxis;
    case roleAreaMesh:
        AreaMesh->Clear();
        // Marked valid before its data is read, so that the first draw keeps the stored mesh
        // instead of building one. TSurfaceArea writes its contour ahead of this record, so the
        // invalidation that comes with the contour happens earlier and does not undo the mark.
        AreaMeshValid = 1;
        return AreaMesh;
    }
    return TClipWindow::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// Lists

bool TCommonSurfaceAreaList::AnySelectedFor(bool) {
    return AnySelected();
}

// ---------------------------------------------------------------------------------------------
// TSurfaceArea

void TSurfaceArea::Create(TObject* owner) {
    TCommonSurfaceArea::Create(owner);
    TileAreas = New<TTileAreas>(this);
}

void TSurfaceArea::AfterCreate() {
    TCommonSurfaceArea::AfterCreate();
    Include(Contour, TileAreas);
}

void TSurfaceArea::Destroy() {
    // The base class makes this call too, but by then the bands and the contour would be gone from
    // the journal's image.
    JournalDeleted(this);
    FreeAndNil(TileAreas);
    FreeAndNil(Contour);
    FreeAndNil(ClipContourCache);
    TCommonSurfaceArea::Destroy();
}

void TSurfaceArea::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TSurfaceArea*>(source)) {
        JournalChanged(this);
        Explicit = s->Explicit;
        // A source without a contour empties this area's contour but does not free it, and none is
        // created where neither area has one.
        if (s->Contour)
            GetContour()->Assign(s->Contour);
        else if (Contour)
            Contour->Clear();
        TileAreas->Assign(s->TileAreas);
        FreeAndNil(ClipContourCache);
        InvalidateAreaMesh();
    }
    TCommonSurfaceArea::Assign(source);
}

// Runs on a change of the area's own contour and drops both things derived from it, the mask mesh
// and the clip contour.
void TSurfaceArea::ContourChanged(void* data, TBaseObject*) {
    auto* area = static_cast<TSurfaceArea*>(data);
    area->InvalidateAreaMesh();
    FreeAndNil(area->ClipContourCache);
}

// Creates the contour on first use and connects its change callback. A contour made in any other
// way would leave the mesh and the clip contour stale after an edit. Code that only looks tests
// the field instead, so that it does not create an empty contour.
geometry::TContours* TSurfaceArea::GetContour() {
    if (!Contour) {
        Contour = New<geometry::TContours>(this);
        Contour->OnChange = {&TSurfaceArea::ContourChanged, this};
    }
    return Contour;
}

TTileSurface* TSurfaceArea::OwnerSurface() {
    // The area belongs to a list and the list to the surface, hence two steps up; the result is
    // nil when either is missing or of another type.
    auto* list = dynamic_cast<TBaseObject*>(Owner);
    return list ? dynamic_cast<TTileSurface*>(list->Owner) : nullptr;
}

// The part of the area's contour that lies inside the surface's computed contour, or a plain copy
// while the surface has none. The area keeps ownership of the result, which lasts only until the
// cache is dropped, so callers must neither free it nor hold on to it.
geometry::TSimpleContours* TSurfaceArea::ClipContour() {
    if (ClipContourCache) return ClipContourCache;
    if (!Contour) return nullptr;
    TTileSurface* surface = OwnerSurface();
    if (surface && surface->ComputeInfo && surface->ComputeInfo->Contour) {
        // Takes the surface's contour from its geometry frame to absolute coordinates and from
        // there into the area's frame, where both operands must lie for the intersection.
        const TMat4d toArea = Mat4dMultiply(surface->GeometryMatrix(), InverseAbsoluteMatrix());
        ClipContourCache = static_cast<geometry::TSimpleContours*>(Contour->BooleanOp(
            geometry::TBooleanOperation::AND, surface->ComputeInfo->Contour, nullptr, &toArea));
    } else {
        ClipContourCache = New<geometry::TSimpleContours>(nullptr);
        ClipContourCache->Assign(Contour);
    }
    return ClipContourCache;
}

// Puts the middle of the contour's bounds at the area's origin without moving the area on the
// surface. Bounds of 2 to 6 by 1 to 3 have their centre at (4, 2): the contour shifts by (-4, -2)
// and the position by (4, 2), turned by the local matrix because the position is measured in the
// parent's frame.
void TSurfaceArea::CentreContour() {
    if (!Contour || Contour->Count == 0) return;
    TVec3d lo, hi;
    Contour->GetBounds(lo, hi);
    const TVec3d c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0};
    Contour->TransformByMat4d(Mat4dMakeTranslation(Vec3dNegate(c)), false);
    Position->SetPoint(Vec3dAdd(Position->GetValue(), Direction(c, Local)));
}

bool TSurfaceArea::SelectedHere(bool group) {
    return Selected != 0 || TileAreas->AnySelectedFor(group);
}

bool TSurfaceArea::BuildAreaMesh() {
    if (!Contour) return false;
    AreaMesh->Clear();
    const geometry::TTessellationTarget front = AreaMesh->EditTarget();
    geometry::Tessellate(*Contour, &front, nullptr, true, 0, 0.0, nullptr);
    AreaMesh->Kind = render::pkTriangleList;
    AreaMesh->InvalidateBuffers(false);
    return true;
}

void TSurfaceArea::RenderContents(render::TRenderPass& pass) {
    TileAreas->RenderItems(pass);
}

void TSurfaceArea::RenderContentsPlain(render::TRenderPass& pass) {
    TileAreas->RenderItemsPlain(pass);
}

void TSurfaceArea::AccumulateContentBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    TileAreas->AccumulateItemBounds(box, stack, recurse);
}

void TSurfaceArea::CollectSelected(TBaseList* list) {
    TCommonSurfaceArea::CollectSelected(list);
    // The bands and the tiles laid in them are selected objects of the scene too: a new selection
    // made elsewhere deselects them.
    TileAreas->CollectSelectedItems(list);
}

void TSurfaceArea::CollectChildBatches(scene::TBatchContext& batch) {
    // The clip contour also depends on the surface's contour, whose changes do not reach
    // ContourChanged. Dropping it before the bands are collected makes them work with the current
    // one.
    FreeAndNil(ClipContourCache);
    TileAreas->CollectItemBatches(batch);
    TCommonSurfaceArea::CollectChildBatches(batch);
}

// Finds for each side of the contour's bounds a tile that the side cuts, and reports how much of
// that tile remains inside. Answers true when at least one side was reported.
bool TSurfaceArea::TrimQuery(TTileTrimParams* params) {
    ITrimReport* receiver = params ? QueryTrimReport(params->Target) : nullptr;
    if (!receiver || !Contour || Contour->Count == 0) return false;
    TOwned<TBaseList> cells(TBaseObject::New<TBaseList>(nullptr));
    TGetTilesParams tiles;
    tiles.Tiles = cells.get();
    tiles.SingleTiles = 1;
    TileAreas->ExecuteCommand(cmGetTiles, &tiles);
    if (cells->Count == 0) return false;
    TVec3d lo, hi;
    Contour->GetBounds(lo, hi);
    const double left = lo.x, bottom = lo.y, right = hi.x, top = hi.y;
    constexpr double tol = 0.004;
    TBox3d best[4] = {EmptyBox3d, EmptyBox3d, EmptyBox3d, EmptyBox3d}; // left, right, top, bottom
    bool found[4] = {false, false, false, false};
    for (int i = 0; i < cells->Count; ++i) {
        auto* cell = dynamic_cast<TRowCell*>(cells->Items[i]);
        TTileAreaRows* rows = cell ? cell->RowSystemOf() : nullptr;
        TTileArea* band = rows ? rows->Band() : nullptr;
        // The test works on boxes parallel to the sides, so only bands turned by a multiple of 90
        // degrees take part: 180 gives 2 and passes, 45 gives 0.5 and is skipped.
        if (!rows || !band || !rows->AxisAligned) continue;
        const double q = band->Angle / 90;
        if (std::fabs(q - std::round(q)) > 1e-10) continue;
        const TBox3d b =
            BoxUnderMatrix(cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), InverseAbsoluteMatrix()));
        // A tile counts as cut only if it reaches at least 4 mm beyond the side and 4 mm inside
        // it, so tiles that merely touch the side or overlap it by a rounding error are ignored.
        // Among several, the left and right sides take the lowest tile, the top the one reaching
        // highest and the bottom the one reaching lowest.
        if (b.min.x <= left - tol && b.max.x >= left + tol && b.min.y < best[0].min.y)
            best[0] = b, found[0] = true;
        if (b.min.x <= right - tol && b.max.x >= right + tol && b.min.y < best[1].min.y)
            best[1] = b, found[1] = true;
        if (b.min.y <= top - tol && b.max.y >= top + tol && b.max.y > best[2].max.y)
            best[2] = b, found[2] = true;
        if (b.min.y <= bottom - tol && b.max.y >= bottom + tol && b.min.y < best[3].min.y)
            best[3] = b, found[3] = true;
    }
    // With the left side at 0, a tile from -0.05 to 0.15 is reported as 0.15. The side numbers
    // differ from the array's order: top is index 2 here but is reported as 3, and bottom is index
    // 3 but is reported as 2.
    if (found[0]) receiver->ReportTrim(0, best[0].max.x - left);
    if (found[1]) receiver->ReportTrim(1, right - best[1].min.x);
    if (found[2]) receiver->ReportTrim(3, top - best[2].min.y);
    if (found[3]) receiver->ReportTrim(2, best[3].max.y - bottom);
    return found[0] || found[1] || found[2] || found[3];
}

// Shared by mouse and keyboard moves. The bands are refitted once, when the move ends, and not at
// each step on the way.
void TSurfaceArea::EndAreaMove() {
    EndMove();
    TileAreas->RefitBands();
}

void TSurfaceArea::MoveCommand(std::uint8_t code, TMoveParams* params) {
    if (!params || !SelectedHere(params->GroupWide)) return;
    const TMat4d& absolute = AbsoluteMatrix();
    TVec3d hit;
    // The pointer's ray is cut with the area's own plane, through its origin and along its z axis.
    // A ray nearly parallel to that plane gives no usable point, so the step is ignored.
    if (!RayPlane(params->RayOrigin, params->RayDirection, Row(absolute, 3), Vec3dNormalize(Row(absolute, 2)),
                  hit))
        return;
    hit = Vec3dTransformPoint(hit, InverseAbsoluteMatrix());
    if (code == cmAreaMoveStart) {
        // The start only records where the area was gripped and moves nothing; the journal is told
        // first, while the area is still in its old state.
        JournalChanged(this);
        SetMoving(true);
        MoveAnchor = Vec3dTransformPoint(hit, OwnFrame());
        MoveHitPoint = hit;
        return;
    }
    // The value 3 lies above the alignments 0 to 2 that MergeAlignment accepts as given, so a free
    // move leaves the bands with neither axis aligned.
    TileAreas->SetAlignment(PackAlignment(3, 3));
    ChildPosition->SetPoint(Vec3dSub(hit, MoveAnchor));
    if (code == cmAreaMoveEnd) EndAreaMove();
}

// Moves the child position along one axis of the area, the one nearest to the direction pressed. A
// direction of (0.6, -0.8, 0) in the area's frame with a step of 0.01 lowers y by 0.01. A tie
// between x and y goes to x; a direction mainly along z, or a zero one, moves nothing.
void TSurfaceArea::KeyboardMove(TKeyboardMoveParams* params) {
    const TVec3d d = Direction({params->Direction[0], params->Direction[1], params->Direction[2]},
                               InverseAbsoluteMatrix());
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    TVec3d step{0, 0, 0};
    if (ax >= ay && ax >= az && ax > 0)
        step = {d.x < 0 ? -1.0 : 1.0, 0, 0};
    else if (ay > ax && ay >= az)
        step = {0, d.y < 0 ? -1.0 : 1.0, 0};
    else
        return;
    TileAreas->SetAlignment(PackAlignment(3, 3));
    ChildPosition->SetPoint(Vec3dAddScaled(ChildPosition->GetValue(), step, params->Step));
    if (params->MoveCode == cmAreaMoveEnd) EndAreaMove();
}

void TSurfaceArea::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    const bool group = params && params->GroupWide;
    switch (code) {
    // These go to the bands whether or not the area is selected; any choice by selection is left
    // to them.
    case cmRowMoveStart:
    case cmRowMove:
    case cmRowMoveEnd:
    case cmDelete:
    case cmFillEmptySpace:
    case cmGetTiles:
    case cmGetPatterns:
    case cmEnumTileTextures:
    case cmIsTileUsed:
    case cmTimedCommand:
    case scene::cmDeleteSelected:
    case scene::cmDeselect:
    case cmCompute:
    case cmGetPrintItems:
    case 132: TileAreas->ExecuteCommand(code, params); return;
    case cmAreaMoveStart:
    case cmAreaMove:
    case cmAreaMoveEnd: MoveCommand(code, dynamic_cast<TMoveParams*>(params)); return;
    // These need a selected area or something selected in its bands. TSurfaceAreas selects areas
    // beforehand for some of them, so that they are not lost here.
    case cmAddRow:
    case cmAlign:
    case cmAlignTiles:
    case cmSetTileAngle:
    case cmSwitchRowDirection:
    case cmTileQuery:
        if (SelectedHere(group)) TileAreas->ExecuteCommand(code, params);
        return;
    // Selecting the area alone is not enough for these: something in the bands must be selected,
    // unless the command is group-wide.
    case cmInsertRow:
    case cmInsertVerticalRow:
    case cmInsertTile:
    case cmDeleteTileFromRow:
    case cmReplaceTile:
    case cmReplaceAllTiles:
    case cmApplyRowOffset:
        if (!group && !TileAreas->AnySelectedFor(false)) return;
        TileAreas->ExecuteCommand(code, params);
        return;
    case cmKeyboardMove: {
        auto* p = dynamic_cast<TKeyboardMoveParams*>(params);
        // Only the codes of an area move are handled here, and only for a selection in this area;
        // other keyboard moves go on to the bands.
        if (!p ||
            (p->MoveCode != cmAreaMoveStart && p->MoveCode != cmAreaMove && p->MoveCode != cmAreaMoveEnd) ||
            !SelectedHere(group)) {
            TileAreas->ExecuteCommand(code, params);
            return;
        }
        KeyboardMove(p);
        return;
    }
    case cmTileTrim:
        if (TrimQuery(dynamic_cast<TTileTrimParams*>(params))) params->Handled = true;
        return;
    case cmDragRowPreview:
        if (params) params->Handled = true;
        return;
    }
    TCommonSurfaceArea::ExecuteCommand(code, params);
}

void TSurfaceArea::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) w.WriteByte(tagAreaExplicit, Explicit);
    if (WritesChildren(context, this)) {
        if (Contour) w.WriteObject(context, Contour, roleAreaContour);
        w.WriteObject(context, TileAreas, roleAreaTileAreas);
    }
    TCommonSurfaceArea::WriteClusters(context);
}

int TSurfaceArea::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    if (r.Tag() == tagAreaExplicit) {
        Explicit = r.GetByte() ? 1 : 0;
        return rrHandled;
    }
    if (r.Tag() == tagDeleteObject || r.Tag() == tagDeleteObjectLater) {
        // The contour is made after the area; the child list likewise.
        const std::uint32_t id = r.GetCardinal();
        if (Contour && Contour->ID == id) {
            // Tasks still waiting from the load may refer to the contour, so they are removed
            // before it is freed.
            if (context.Assigner) context.Assigner->RemoveTasksOf(Contour);
            FreeAndNil(Contour);
            InvalidateAreaMesh();
            return rrSkip;
        }
        return DeleteChildListRecord(context, id);
    }
    return TCommonSurfaceArea::ReadCluster(context);
}

TChildAnswer TSurfaceArea::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    case roleAreaContour: {
        geometry::TContours* contour = GetContour();
        // The contour may still hold its earlier content, which is emptied so that the records
        // read next do not add to it.
        if (context.UseIDMap) contour->Clear();
        InvalidateAreaMesh();
        return contour;
    }
    case roleAreaTileAreas: return TileAreas;
    }
    return TCommonSurfaceArea::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TSurfaceAreas

TTileSurface* TSurfaceAreas::Surface() {
    return dynamic_cast<TTileSurface*>(Owner);
}

bool TSurfaceAreas::AnySelectedFor(bool group) {
    for (int i = 0; i < Count; ++i)
        if (auto* area = dynamic_cast<TSurfaceArea*>(Items[i]))
            if (area->Selected || area->TileAreas->AnySelectedFor(group)) return true;
    return false;
}

// Replaces the areas that are not explicit by one that covers what the explicit ones leave of the
// surface's outline. Explicit areas stay and are cut out of the outline, each brought into the
// surface's geometry frame first.
void TSurfaceAreas::MakeDefaultArea() {
    TTileSurface* surface = Surface();
    if (!surface) return;
    TOwned<geometry::TContours> outline(surface->WorkingContour(nullptr));
    if (!outline) return;
    // Runs from the end because Delete moves the later items down; going forward would skip the
    // item after each deleted one.
    for (int i = Count - 1; i >= 0; --i) {
        auto* area = dynamic_cast<TSurfaceArea*>(Items[i]);
        if (area && area->Explicit) {
            if (area->Contour) {
                const TMat4d m = area->MatrixInGeometryFrame(surface);
                outline->ApplyBooleanOp(geometry::TBooleanOperation::SUB, area->Contour, &m);
            }
        } else {
            Delete(i);
        }
    }
    auto* area = AddNew<TSurfaceArea>();
    area->GetContour()->Assign(outline.get());
    area->CentreContour();
}

void TSurfaceAreas::SelectRoomyAreas() {
    for (int i = 0; i < Count; ++i)
        if (auto* area = dynamic_cast<TSurfaceArea*>(Items[i]))
            if (!area->TileAreas->IsFull() && !area->Selected) {
                // The journal is told before the flag changes, so that it still sees the old
                // selection.
                JournalChanged(area);
                area->Selected = 1;
            }
}

// Fills in the axes for which the word gives no alignment, that is a value above 2, from the
// defaults. A word of (3, 1) with defaults of (0, 2) gives (0, 1).
std::uint16_t TSurfaceAreas::MergeAlignment(std::uint16_t word, std::uint16_t defaults) {
    std::uint8_t h = AlignmentX(word), v = AlignmentY(word);
    if (h > 2) h = AlignmentX(defaults);
    if (v > 2) v = AlignmentY(defaults);
    return PackAlignment(h, v);
}

void TSurfaceAreas::RefitSingleArea() {
    // Only a single area can take over the whole outline; several areas divide the surface between
    // them, so their contours are left alone.
    if (Count != 1) return;
    TTileSurface* surface = Surface();
    auto* area = dynamic_cast<TSurfaceArea*>(Items[0]);
    if (!surface || !area) return;
    TOwned<geometry::TContours> outline(surface->WorkingContour(nullptr));
    if (!outline) return;
    // The outline is brought into the area's frame and not centred again, so the area's position
    // stays the same while its contour changes.
    outline->TransformByMat4d(Mat4dMultiply(surface->GeometryMatrix(), area->InverseAbsoluteMatrix()), false);
    // Which edges of the outline the tiles reached, before it changes.
    const std::pair<bool, bool> reach = area->TileAreas->StackReach();
    area->GetContour()->Assign(outline.get());
    area->InvalidateAreaMesh();
    area->TileAreas->RefitBands(&reach);
}

void TSurfaceAreas::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    TTileSurface* surface = Surface();
    const bool group = params && params->GroupWide;
    switch (code) {
    case cmAddRow:
        // The steps must precede the base call at the end, because areas ignore this command
        // unless they or their bands are selected. An empty surface first gets its default area;
        // if nothing is selected, the areas that still have room are selected.
        if (surface && surface->IsGroupSelected(group)) {
            surface->ShowDropOutline = 0;
            if (Count == 0) {
                MakeDefaultArea();
                SelectRoomyAreas();
            } else if (!AnySelectedFor(group)) {
                SelectRoomyAreas();
            }
            if (auto* p = dynamic_cast<TAddRowParams*>(params))
                p->Alignment = MergeAlignment(p->Alignment, static_cast<std::uint16_t>(surface->Alignment));
        }
        break;
    case cmAlignTiles:
    case cmSetTileAngle:
    case cmTileQuery:
        // With the surface selected but none of its areas, the command is meant for all of them;
        // they are selected here because each area ignores it otherwise.
        if (surface && surface->Selected && !AnySelectedFor(group)) SelectAll(true);
        break;
    case cmClearSurface:
        if (Count > 0 && surface && (surface->Selected || AnySelectedFor(group))) {
            Clear();
            if (params) params->Handled = true;
        }
        // Clearing ends here and is not passed on, and it is reported as handled only if there
        // were areas to remove.
        return;
    }
    TCommonSurfaceAreaList::ExecuteCommand(code, params);
}

} // namespace tiling
