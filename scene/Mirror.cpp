/*
 * Implements a wall mirror: a flat rectangle held parallel to its wall, which shows the scene by
 * rendering it again through a stencil mask. Size changes, loading and assignment set a rebuild
 * bit, and the next draw, pick or batch call that needs the quad makes it anew. DrawSelf raises
 * the pass's mirror depth and lets drawReflection mark the mirror's pixels, render the reflected
 * scene inside them and lay the tinted material on top. That render can reach further mirrors, so
 * the clip plane slot and the cull mode follow from the depth, and DrawSelf undoes the changes if
 * something throws.
 */
#include "scene/Mirror.h"

#include "foundation/BoundingBox.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "ui/PropertyListContract.h"

#include <atomic>
#include <cmath>

namespace scene {

using namespace foundation;

namespace {

// Stencil comparisons and operations of the render context.
constexpr int scLess = 2, scEqual = 3;
constexpr int soKeep = 1, soReplace = 3, soIncrement = 7;

TVec3d Row(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

void SetRowOf(TMat4d& m, int i, const TVec3d& v) {
    m[i].x = v.x, m[i].y = v.y, m[i].z = v.z;
}

// A unit vector, or the fallback when v has no length.
TVec3d UnitOr(const TVec3d& v, const TVec3d& fallback) {
    // An infinite or NaN length takes the fallback too, so a damaged axis cannot spread into the
    // matrix.
    const double l = Vec3dLength(v);
    return l > 1e-12 && std::isfinite(l) ? Vec3dScale(v, 1 / l) : fallback;
}

// The mirror materials' names: "mirror" and the next number of the process.
std::string NextMaterialName() {
    // Atomic, so two mirrors created at the same time still get different names; the first is
    // "mirror1".
    static std::atomic<unsigned> counter{0};
    return "mirror" + std::to_string(++counter);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The material

void TMirrorMaterial::Create(TObject* owner) {
    render::TInternalMaterial::Create(owner);
    Name = NextMaterialName();
    DeviceMaterial.Diffuse = {0, 0.078431375f, 0, 0.16f};
    DeviceMaterial.Ambient = {0, 0.02745098f, 0, 0};
    DeviceMaterial.Specular = {0.627451f, 0.627451f, 0.627451f, 0};
    DeviceMaterial.Emissive = {0, 0, 0, 0};
    DeviceMaterial.Power = 127.0f;
}

// Shadow map rendering keeps the inherited choice. Without the shader list the answer is null,
// which is why drawSurface asks again later.
render::TShader* TMirrorMaterial::ChooseShader() {
    if (RenderFlags & render::rfShadowMap) return TMaterial::ChooseShader();
    return render::ShaderResources ? render::ShaderResources->GetShader("Render.SH", "DIFFUSEONLY=1;")
                                   : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Life

void TMirror::Create(TObject* owner) {
    TAlignedSceneObject::Create(owner);
    // The size property stores nothing for the mirror itself: edits come back through ResizeTo and
    // reads through GetSize, both with this object as their context.
    SizeValue = TExtents::CreateNamed(
        this,
        TSizeSetter{[](void* self, const TVec3d& size, std::int32_t mask, std::uint8_t) {
                        static_cast<TMirror*>(self)->ResizeTo(size, mask);
                    },
                    this},
        TSizeGetter{[](void* self, TVec3d& size, int) { static_cast<TMirror*>(self)->GetSize(size); }, this},
        std::string(UIText(uitext::Dimensions)));
    Material = New<TMirrorMaterial>(this);
    // The quad does not exist yet; BuildQuad makes it on first use.
    StateBits |= sbRebuildGeometry;
    WallOffset()->SetValue(MinimumWallDistance);
}

void TMirror::AfterCreate() {
    TAlignedSceneObject::AfterCreate();
    Include(Material, Quad);
}

void TMirror::Destroy() {
    FreeAndNil(Quad);
    FreeAndNil(Material);
    FreeAndNil(SizeValue);
    TAlignedSceneObject::Destroy();
}

// Size is taken only from another mirror; a source of any other class goes straight to the base.
// The journal is told before the size changes.
void TMirror::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TMirror*>(source)) {
        JournalChanged(this);
        Size = s->Size;
        StateBits |= sbRebuildGeometry;
    }
    TAlignedSceneObject::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// Size and placement

void TMirror::SetSizeComponent(int index, double value) {
    // Only width (0) and height (1) can be set here. NaN and infinity are refused, and an equal
    // value returns early without a journal entry or a change notice.
    if (index < 0 || index > 1 || !std::isfinite(value)) return;
    double& component = index == 0 ? Size.x : Size.y;
    if (component == value) return;
    JournalChanged(this);
    component = value;
    // A new size can move an aligned mirror; when it does, the position and axis vectors must be
    // read back from the changed matrix.
    if (ApplyAlignment()) UpdateVectorsFromMatrix();
    StateBits |= sbRebuildGeometry;
    Changed();
}

// Turns the requested size into factors per axis, with linkMask deciding in ResizeFactors how the
// axes go together. Only width and height are scaled, so a request that leaves both factors at 1
// changes nothing and is not journalled.
void TMirror::ResizeTo(const TVec3d& size, std::int32_t linkMask) {
    const TVec3d f = ResizeFactors(Size, size, linkMask);
    if (f.x == 1 && f.y == 1) return;
    JournalChanged(this);
    Size.x *= f.x;
    Size.y *= f.y;
    if (ApplyAlignment()) UpdateVectorsFromMatrix();
    StateBits |= sbRebuildGeometry;
    Changed();
}

bool TMirror::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    box = {{-Size.x / 2, -Size.y / 2, 0}, {Size.x / 2, Size.y / 2, 0}};
    if (matrix) box = Box3dTransformCopy(box, *matrix);
    return true;
}

TBaseSceneObject* TMirror::ConstrainPlacement() {
    JournalChanged(this);
    // At least 1 mm in front of the wall, turned only within the wall's plane.
    if (Local[3].z < MinimumWallDistance) Local[3].z = MinimumWallDistance;
    // The position vector has to repeat the matrix row after the clamp, or the two would disagree.
    Position->StorePoint(Row(Local, 3));
    SetRowOf(Local, 2, {0, 0, 1});
    // The old x row is ignored and both axes are rebuilt from y and the wall normal, which drops
    // any tilt. A y row of (0, 1, 0.5) gives x = (1, 0, 0) and then y = (0, 1, 0). If y points
    // along the normal the cross product vanishes and the fallbacks give the upright frame.
    const TVec3d x = UnitOr(Vec3dCross(Row(Local, 1), Row(Local, 2)), {1, 0, 0});
    SetRowOf(Local, 0, x);
    SetRowOf(Local, 1, UnitOr(Vec3dCross(Row(Local, 2), x), {0, 1, 0}));
    return this;
}

void TMirror::VectorChanged(TVectorObject* vector) {
    // While sbPlacing is set the vectors pass through uncorrected. Otherwise an edited vector is
    // put right first, so the base class below sees only values the wall allows.
    if (!(StateBits & sbPlacing)) {
        if (vector == ZAxis) {
            ZAxis->StorePoint({0, 0, 1});
        } else if (vector == YAxis) {
            const TVec3d z = ZAxis->GetValue();
            // The same projection as in ConstrainPlacement: the part of y along the normal is
            // removed, leaving a unit vector at right angles to z.
            const TVec3d side = UnitOr(Vec3dCross(YAxis->GetValue(), z), {1, 0, 0});
            YAxis->StorePoint(UnitOr(Vec3dCross(z, side), {0, 1, 0}));
        } else if (vector == Position) {
            TVec3d p = Position->GetValue();
            if (p.z < MinimumWallDistance) {
                p.z = MinimumWallDistance;
                Position->StorePoint(p);
            }
        }
    }
    TAlignedSceneObject::VectorChanged(vector);
}

// ---------------------------------------------------------------------------------------------
// Commands and records

void TMirror::AddMirrorFootprint(TGetAffectingObjectsParams* params) {
    if (!params || !params->Contours || (!CutsTiles && !params->Option2)) return;
    auto* surface = dynamic_cast<TBaseSceneObject*>(params->Surface);
    if (!surface) return;
    TBox3d box;
    GetBoundingBox(box, nullptr);
    const TBox3d inSurface = Box3dTransformCopy(box, MatrixInGeometryFrame(surface));
    // Surfaces the mirror does not reach are left before any contour is built.
    if (!Box3dIntersects(inSurface, params->Bounds)) return;
    try {
        TOwned<geometry::TContours> rectangle(
            geometry::TContours::CreateRectangleFromBox(nullptr, inSurface));
        // The mirror stands in front of the wall, so its box has a z offset; the outline must be
        // flat before the contours are subtracted.
        rectangle->FlattenZ();
        params->Contours->ApplyBooleanOp(geometry::TBooleanOperation::SUB, rectangle.get(), nullptr, true);
        // Reached only when the subtraction did not throw, so Handled means the outline really was
        // cut.
        params->Handled = true;
    } catch (...) {
        // A failed difference leaves the surface's outline as it was.
    }
}

void TMirror::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetProperties:
        if (IsSelected()) {
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList)
                p->PropertyList->AddObjectProperty(cmSetSize, SizeValue, 0, 0);
            if (params) params->Handled = true;
        }
        break;
    case cmSetSize:
        if (Selected)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) SizeValue->ApplyEdit(p);
        break;
    case cmGetAffectingObjects: AddMirrorFootprint(dynamic_cast<TGetAffectingObjectsParams*>(params)); break;
    default: break;
    }
    // The base class gets every command, including those dealt with above.
    TAlignedSceneObject::ExecuteCommand(code, params);
}

void TMirror::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        const double size[3] = {Size.x, Size.y, Size.z};
        context.Writer->WriteBuffer(tagMirrorSize, size, sizeof size);
    }
    TAlignedSceneObject::WriteClusters(context);
}

int TMirror::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagMirrorSize) {
        // Filled with the present size first, so a component the read leaves untouched keeps its
        // value.
        double size[3] = {Size.x, Size.y, Size.z};
        context.Reader->ReadBuffer(size, sizeof size);
        // A damaged size is no size.
        Size = {std::isfinite(size[0]) ? size[0] : 0.0, std::isfinite(size[1]) ? size[1] : 0.0,
                std::isfinite(size[2]) ? size[2] : 0.0};
        StateBits |= sbRebuildGeometry;
        return rrHandled;
    }
    return TAlignedSceneObject::ReadCluster(context);
}

// The objects stay and only their device side is dropped, so the mirror can be drawn again
// afterwards without a rebuild.
void TMirror::ReleaseRenderResources() {
    if (Quad) Quad->InvalidateBuffers(true);
    if (Material) Material->ResetDeviceState();
    TAlignedSceneObject::ReleaseRenderResources();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TMirror::BuildQuad() {
    // Cheap to call before each use: it returns at once unless the quad is missing or the rebuild
    // bit is set.
    if (Quad && !(StateBits & sbRebuildGeometry)) return;
    if (!Quad) {
        Quad = New<render::TVariableMeshData>(this);
        Quad->Kind = render::pkTriangleList;
    }
    Quad->Clear();
    const float w = static_cast<float>(Size.x / 2), h = static_cast<float>(Size.y / 2);
    // Two triangles, both counter-clockwise seen from +z, the side facing the room. Changing the
    // order of the corners would turn a face around and upset the culling in drawReflection.
    const TVec3s corners[6] = {{-w, -h, 0}, {w, -h, 0}, {-w, h, 0}, {w, h, 0}, {-w, h, 0}, {w, -h, 0}};
    for (const TVec3s& v : corners) {
        Quad->EditVertices()->Add(v);
        Quad->EditNormals()->Add(TVec3s{0, 0, 1});
        Quad->EditTangents()->Add(TVec3s{1, 0, 0});
        Quad->EditBinormals()->Add(TVec3s{0, 1, 0});
        // The texture coordinate is the corner position itself, not a value from 0 to 1, so it
        // grows with the mirror.
        Quad->EditTexCoords()->Add(v);
    }
    Quad->InvalidateBuffers(true);
    // Cleared last, so a build that throws leaves the bit set and the next call tries again.
    StateBits &= static_cast<std::uint8_t>(~sbRebuildGeometry);
}

void TMirror::drawSurface(render::TRenderPass& pass) {
    // The shader is chosen once the shaders list is there (and again for a list made anew).
    if (render::ShaderResources &&
        (!Material->Shader || render::ShaderResources->IndexOf(Material->Shader) < 0))
        Material->UpdateShader();
    const bool selected = Selected != 0;
    Material->Apply(pass, selected);
    Quad->Draw(pass);
    Material->Unapply(pass);
}

// Draws the quad with the position-only shader and puts the earlier shader back. If the context
// still names that shader as current, it is bound directly instead of being set again.
void TMirror::drawDepthOnly(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    render::TShader* previous = c->UseDepthOnlyShader();
    Quad->Draw(pass);
    // The shader that was bound before, bound again (none: the position-only one goes).
    if (c->GetShader() != previous)
        c->SetShader(previous);
    else if (previous)
        previous->Bind(c);
    else if (render::ShaderResources)
        if (render::TShader* depthOnly = render::ShaderResources->GetShader("VSOnly.SH", ""))
            depthOnly->Unbind(c);
}

// Either bakes the quad into the cache as ordinary geometry or puts the mirror on the list of
// objects drawn afterwards. A reflection depends on the eye, so it cannot be part of cached
// batches.
void TMirror::CollectBatchGeometry(TBatchContext& batch) {
    if (batch.MirrorsAsGeometry) {
        BuildQuad();
        if (!Quad || !batch.Cache || batch.Filter.Refuses(this)) return;
        // Into the frame of the cache's root; the light position is carried through the same
        // matrix so it still fits the moved quad.
        const TMat4d m = Mat4dMultiply(AbsoluteMatrix(), batch.InverseRoot);
        batch.Cache->AddMesh(Material, Quad, 0, &m, Vec3sTransformByMat4d(LightPosition, m));
        return;
    }
    // Drawn on its own (and reflecting) after the cached geometry.
    if (batch.DrawnAfter) batch.DrawnAfter->Add(this);
}

// A locked mirror is left out of the plain pass and so cannot be picked there. No reflection is
// drawn, as only the rectangle matters.
void TMirror::DrawSelfPlain(render::TRenderPass& pass) {
    if (IsLocked() || !pass.Context) return;
    BuildQuad();
    if (!Quad) return;
    pass.Context->RegisterPickObject(this, false, reinterpret_cast<void*>(pass.FlagBit3 ? 1 : 0));
    Quad->Draw(pass);
}

void TMirror::DrawSelf(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    if (!c || IsFacingAway(pass)) return;
    BuildQuad();
    if (!Quad) return;
    // A mirror seen in reflections as deep as the limit, and every mirror while reflections are
    // suspended, is its surface alone.
    if (pass.MirrorDepth >= render::MaxMirrorReflections || pass.ReflectionsSuspended) {
        drawSurface(pass);
        return;
    }
    // Mesh objects test this flag to leave their selection box, footprint and distance labels out
    // of reflections.
    pass.InMirror = true;
    // k starts at 1 for a mirror seen directly. It owns clip plane slot k - 1, so nested mirrors
    // do not overwrite each other's plane.
    const int k = ++pass.MirrorDepth;
    const TMat4d passMatrix = pass.PassMatrix;
    const int stencilRef = c->GetStencilRef();
    render::TShader* shader = c->GetShader();
    TVec4d clipPlane;
    c->GetClipPlane(k - 1, clipPlane);
    // Passed by reference and kept up to date in drawReflection, so that after an exception
    // restore pops exactly what is still pushed.
    int pushedStates = 0;
    bool modelViewPushed = false;
    // Whatever happens the depth goes back, and with it what the reflection changed.
    auto restore = [&] {
        if (modelViewPushed) c->PopMatrix(render::mtModelView);
        pass.PassMatrix = passMatrix;
        for (int i = 0; i < k && i < 6; ++i)
            c->SetClipPlaneEnabled(i, false);
        c->SetCullMode(((k - 1) % 2) + 1);
        while (pushedStates-- > 0)
            c->PopState();
        c->SetStencilRef(stencilRef);
        c->SetClipPlane(k - 1, clipPlane);
        if (c->GetShader() != shader) c->SetShader(shader);
        --pass.MirrorDepth;
        pass.InMirror = pass.MirrorDepth > 0;
    };
    try {
        drawReflection(pass, k, pushedStates, modelViewPushed);
    } catch (...) {
        // The reflection may have left light positions worked out for the mirrored scene; they are
        // dropped before the error goes on.
        if (pass.Scene && pass.Scene->Root) TBaseSceneObject::InvalidateLightPosition(pass.Scene->Root);
        restore();
        throw;
    }
    c->SetClipPlane(k - 1, clipPlane);
    --pass.MirrorDepth;
    // After a nested mirror the depth is still above zero, so the flag stays set for the rest of
    // the outer reflection.
    pass.InMirror = pass.MirrorDepth > 0;
}

void TMirror::drawReflection(render::TRenderPass& pass, int k, int& pushedStates, bool& modelViewPushed) {
    render::TRenderContext* c = pass.Context;
    // 4. The mirror's pixels marked in the stencil.
    c->PushState();
    ++pushedStates;
    c->SetStencilEnabled(true);
    // With r = 0 the visible pixels of this mirror become 1. A mirror met inside the reflection
    // starts from that 1 and marks 2, so its image stays within the outer mirror.
    const int r = c->GetStencilRef();
    render::TDeviceMaterial white;
    white.Diffuse = {1, 1, 1, 1};
    white.Ambient = white.Specular = white.Emissive = {0, 0, 0, 0};
    c->SetMaterial(white);
    c->SetLighting(true);
    c->SetStencilFunc(scEqual);
    c->SetStencilRef(r);
    // Only pixels that pass both the stencil and the depth test are counted up, so parts of the
    // mirror hidden behind nearer objects stay unmarked.
    c->SetStencilOps(soKeep, soKeep, soIncrement);
    c->SetDepthWrite(false);
    drawDepthOnly(pass);
    c->SetDepthWrite(true);
    // 5. The depth behind the mark cleared to the far plane.
    c->SetStencilFunc(scEqual);
    c->SetStencilRef(r + 1);
    c->SetStencilOps(soKeep, soKeep, soKeep);
    // Without this the depth of what already stands there, such as the wall, would hide the
    // reflected scene, which lies behind the mirror's plane.
    c->FillDepthFar();
    // 6. Clipped at the mirror's plane (set in the mirror's own frame, where the matrices stand
    // now), the other faces culled.
    c->SetClipPlane(k - 1, {0, 0, 1, 0});
    c->SetClipPlaneEnabled(k - 1, true);
    // Each reflection reverses the winding, so the culled side alternates: mode 2 for k = 1, mode
    // 1 for k = 2.
    c->SetCullMode((k % 2) + 1);
    drawDepthOnly(pass);
    // 7. The scene reflected at the mirror's plane.
    const TMat4d& absolute = AbsoluteMatrix();
    const TVec3d point = Row(absolute, 3);
    const TVec3d normal = UnitOr(Row(absolute, 2), {0, 0, 1});
    const TMat4d reflection = Mat4dMakeReflection(point, normal);
    c->PushMatrix(render::mtModelView);
    modelViewPushed = true;
    // The stack is rebuilt from the view matrix because the reflection is given in world
    // coordinates, not in the mirror's frame.
    c->SetMatrixOfType(render::mtModelView, c->ViewMatrix);
    c->MultMatrix(render::mtModelView, pass.PassMatrix);
    c->MultMatrix(render::mtModelView, reflection);
    // The same plane again, now in world terms to suit the new matrix. It keeps what lies in front
    // of the mirror; anything behind would otherwise be reflected out in front of it.
    c->SetClipPlane(k - 1, {normal.x, normal.y, normal.z, -Vec3dDot(point, normal)});
    TBaseSceneObject* root = pass.Scene ? pass.Scene->Root : nullptr;
    // Light positions depend on the pass matrix, so those of the direct view are dropped here, and
    // the mirrored ones again after the render.
    if (root) InvalidateLightPosition(root);
    const TMat4d passMatrix = pass.PassMatrix;
    // The reflection comes first and the outer matrix second, so nested mirrors add up and tests
    // against the pass matrix see the mirrored scene.
    pass.PassMatrix = Mat4dMultiply(reflection, passMatrix);
    // This can come back to DrawSelf for other mirrors; the depth limit there ends the recursion.
    if (pass.Scene) pass.Scene->RenderMainPass(pass);
    pass.PassMatrix = passMatrix;
    c->SetCullMode(((k - 1) % 2) + 1);
    if (root) InvalidateLightPosition(root);
    c->PopMatrix(render::mtModelView);
    modelViewPushed = false;
    c->SetClipPlaneEnabled(k - 1, false);
    // 8. The mark taken back out of the stencil.
    c->PushState();
    ++pushedStates;
    // The planes of the outer levels go too, so that the whole quad is covered when the mark is
    // removed.
    for (int i = 0; i < k && i < 6; ++i)
        c->SetClipPlaneEnabled(i, false);
    // Passes where r is less than the stored value, so with r = 0 a pixel holding 1 goes back to
    // 0. The value is replaced whether or not the depth test passes, because the reflection has
    // changed the depth there.
    c->SetStencilFunc(scLess);
    c->SetStencilRef(r);
    c->SetStencilOps(soKeep, soReplace, soReplace);
    c->SetColorWriteEnable(0);
    c->SetDepthWrite(false);
    drawDepthOnly(pass);
    c->SetDepthWrite(true);
    c->SetColorWriteEnable(15);
    c->PopState();
    --pushedStates;
    // The second pop ends the state pushed in step 4, so the surface is drawn without the stencil
    // setup of the reflection.
    c->PopState();
    --pushedStates;
    // 9. The tinted surface over the reflection.
    c->PushState();
    ++pushedStates;
    c->SetDepthTest(true);
    drawSurface(pass);
    c->PopState();
    --pushedStates;
}

} // namespace scene
