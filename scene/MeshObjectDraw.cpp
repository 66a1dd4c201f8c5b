// The drawing of mesh objects: the batches with their materials, the selection box, the footprint
// and the distance labels of a selected object, the plain and pick passes, and the footprint snap
// points.
#include "scene/MeshObject.h"

#include "foundation/VectorMath.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "scene/SceneServices.h"
#include "scene/SnapCandidates.h"

#include <cmath>
#include <cstdio>

namespace scene {

using namespace foundation;

namespace {

// The model-view matrix multiplied by the scale matrix for the lifetime of the guard.
class TScaleFrame {
public:
    // A null scale leaves context_ null, so nothing is pushed and the destructor pops nothing; the
    // push and the pop stay paired either way.
    TScaleFrame(render::TRenderContext* context, const TMat4d* scale) : context_(scale ? context : nullptr) {
        if (!context_) return;
        context_->PushMatrix(render::mtModelView);
        context_->MultMatrix(render::mtModelView, *scale);
    }
    ~TScaleFrame() {
        if (context_) context_->PopMatrix(render::mtModelView);
    }
    TScaleFrame(const TScaleFrame&) = delete;
    TScaleFrame& operator=(const TScaleFrame&) = delete;

private:
    render::TRenderContext* context_;
};

// The eye is the translation row (row 3) of the camera matrix; without a context the origin stands
// in for it.
TVec3d EyeOf(render::TRenderPass& pass) {
    if (!pass.Context) return {0, 0, 0};
    const TMat4d& m = pass.Context->CameraMatrix;
    return {m[3].x, m[3].y, m[3].z};
}

// The sign is dropped, so callers may subtract in either order: -0.1234 gives "123 mm".
std::string Millimetres(double metres) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f mm", std::fabs(metres) * 1000);
    return text;
}

} // namespace

// With no active module nothing is filtered and the object counts as shown.
bool TMeshObject::Shown() {
    IWorkModule* module = ActiveModule();
    return !module || module->ShowsObject(this);
}

bool TMeshObject::HiddenWithWall(const TVec3d& eye, const TMat4d& passMatrix) {
    return render::HideBehindWalls && HideWithWall && Parent && Parent->IsFacingAway(eye, passMatrix);
}

bool TMeshObject::HiddenWithWall(render::TRenderPass& pass) {
    return HiddenWithWall(EyeOf(pass), pass.PassMatrix);
}

void TMeshObject::DrawSelf(render::TRenderPass& pass) {
    EnsureMesh();
    render::TRenderContext* context = pass.Context;
    if (!context) return;
    // 2.
    if (BatchCache && Shown() && !HiddenWithWall(pass)) {
        // The guard ends with this block, so the selection box and the footprint below are drawn
        // without the scale on the matrix stack.
        TScaleFrame scale(context, ScaleMatrix.get());
        BatchCache->Render(pass, Selected != 0);
    }
    // 3.
    if (Selected && !pass.InMirror) {
        EnsureSelectionBox()->Render(pass);
        DrawFootprint(pass, FootprintColour);
    }
    // 4.
    if (Selected && !pass.InMirror && !pass.ShadowCubePass && pass.SurfaceBytes[0] == 0) {
        IWorkModule* module = ActiveModule();
        if (!module || module->EditsObjects()) DrawDistanceLabels(pass);
    }
}

void TMeshObject::DrawSelfPlain(render::TRenderPass& pass) {
    if (!Shown() || HiddenWithWall(pass)) return;
    EnsureMesh();
    render::TRenderContext* context = pass.Context;
    if (!context) return;
    // Registered before anything is drawn, so that what follows counts as this object in the pick
    // pass.
    context->RegisterPickObject(this, false, reinterpret_cast<void*>(pass.FlagBit3 ? 1 : 0));
    if (Selected) {
        EnsureSelectionBox()->RenderPlain(pass);
        // The footprint picks the object on its parent.
        context->RegisterPickObject(this, false, Parent);
        // The pick number travels in the colour, because FillRectangle takes nothing else: a count
        // of 5 gives 0xFF000005. It must be read after the registration above.
        DrawFootprint(pass, static_cast<std::uint32_t>(context->GetPickCount()) | 0xFF000000u);
    } else if (BatchCache) {
        TScaleFrame scale(context, ScaleMatrix.get());
        BatchCache->DrawAll(pass);
    }
}

// Fills the object's bounding rectangle on its parent's surface, z = 0 in the parent's frame. An
// object whose lowest point is at or below FootprintTouch gets none.
void TMeshObject::DrawFootprint(render::TRenderPass& pass, std::uint32_t colour) {
    render::TRenderContext* context = pass.Context;
    if (!context || !render::TMaterialMeshes::HasVertices(BatchCache)) return;
    TMat4d toParent = LocalMatrix();
    // The batches are kept without the scale, so it is put in front of the local matrix and acts
    // first.
    if (ScaleMatrix) toParent = Mat4dMultiply(*ScaleMatrix, toParent);
    TBox3d box;
    if (!BatchCache->GetBounds(&toParent, box) || box.min.z <= FootprintTouch) return;
    render::T2DRender* renderer = context->OverlayRender;
    if (!renderer) return;
    // The level below the object's own: its parent's frame.
    TMat4d saved;
    context->GetMatrixOfType(render::mtModelView, saved);
    // Popping uncovers the parent's matrix, and the push that follows keeps the stack at the depth
    // the caller expects. The saved matrix is then written back into that new top level.
    context->PopMatrix(render::mtModelView);
    context->PushMatrix(render::mtModelView);
    render::FillRectangle(renderer, {box.min.x, box.min.y, 0}, {box.max.x, box.max.y, 0}, colour);
    context->SetMatrixOfType(render::mtModelView, saved);
}

// Labels the gaps between the object's sides and its parent's, measured along the object's own x
// axis. With the object from -0.3 to 0.3 and the parent from -2 to 2.5 they read "1700 mm" and
// "2200 mm".
void TMeshObject::DrawDistanceLabels(render::TRenderPass& pass) {
    render::TRenderContext* context = pass.Context;
    render::T2DRender* renderer = context ? context->OverlayRender : nullptr;
    TBox3d b, r;
    if (!renderer || !Parent || !GetBoundingBox(b, nullptr)) return;
    // Parent frame to world, then world to object frame, so that both boxes can be compared
    // directly.
    const TMat4d parentInObject = Mat4dMultiply(Parent->AbsoluteMatrix(), InverseAbsoluteMatrix());
    if (!Parent->GetBoundingBox(r, &parentInObject)) return;
    const double y = b.max.y;
    const std::string left = Millimetres(b.min.x - r.min.x);
    const std::string right = Millimetres(b.max.x - r.max.x);
    renderer->DrawAlignedDimension({b.min.x, y, 0}, {r.min.x, y, 0}, 0.001, &left, 0, 1 | (1 << 8));
    renderer->DrawAlignedDimension({r.max.x, y, 0}, {b.max.x, y, 0}, 0.001, &right, 0, 1 | (1 << 8));
}

// Adds nine points to the inherited ones: minimum, middle and maximum of the box in x, combined
// with the same three in y, all at z = 0 of the parent's frame. Only a selected object offers
// them, and only when the list asks for box points.
void TMeshObject::EnumSnapPoints(TSnapInfoList* list, TSnapPointCallback callback, void* data) {
    TGeometryObject::EnumSnapPoints(list, callback, data);
    if (!callback || !Selected || !(SnapModeOf(list) & SnapKindBit(snapBoxPoint))) return;
    TBox3d box;
    const TMat4d placement = LocalMatrix();
    if (!GetBoundingBox(box, &placement)) return;
    const double xs[3] = {box.min.x, (box.min.x + box.max.x) / 2, box.max.x};
    const double ys[3] = {box.min.y, (box.min.y + box.max.y) / 2, box.max.y};
    for (double x : xs)
        for (double y : ys) {
            TVec3d p{x, y, 0};
            // From the parent's child frame into the frame the callback expects; without a parent
            // the point goes out as it is.
            if (Parent) p = Vec3dTransformPoint(p, Parent->ChildFrameMatrix());
            // A false answer from the callback ends the whole enumeration, not just this column.
            if (!callback(data, this, snapFootprintPoint, p)) return;
        }
}

} // namespace scene
