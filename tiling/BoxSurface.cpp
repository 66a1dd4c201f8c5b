/*
 * Makes a tile surface follow the box that owns it in drawing, picking and selection. The methods
 * that need the box ask OwnerBox on each call and cope with a null answer. What gets picked
 * depends on a flag shared by the whole program, and drawing sets StencilClip just before the base
 * class draws. The rest builds the flat mesh of an outline and shifts hung objects back within the
 * wall's x and y extent.
 */
#include "tiling/BoxSurface.h"

#include "foundation/BoundingBox.h"
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/SceneServices.h"
#include "tiling/SimpleBox.h"

namespace tiling {

using namespace foundation;

// Returned by reference, so a caller switches the mode by assigning to the result. The flag is one
// static shared by all surfaces and stays set until something assigns false.
bool& PickWantsSurfaces() {
    static bool flag = false;
    return flag;
}

TObject* TBoxSurface::GetOwnerBox() {
    return OwnerBox();
}

void TBoxSurface::FillFlatMesh(render::TMeshData& mesh, const geometry::TContours* outline) {
    mesh.Clear();
    mesh.Kind = render::pkTriangleList;
    if (outline && outline->Count > 0) {
        const geometry::TTessellationTarget front = mesh.EditTarget();
        geometry::Tessellate(*outline, &front, nullptr, true, 0, 0.0, nullptr);
    }
    const int n = mesh.Vertices ? mesh.Vertices->Count : 0;
    // Without one normal per vertex, all three arrays are refilled together with n equal vectors,
    // so their lengths match the vertices. With no vertices, n is 0 and nothing is added.
    if (!mesh.Normals || mesh.Normals->Count != n) {
        mesh.EditTangents()->Clear();
        mesh.EditTangents()->AddCopies({1, 0, 0}, n);
        mesh.EditBinormals()->Clear();
        mesh.EditBinormals()->AddCopies({0, 1, 0}, n);
        mesh.EditNormals()->Clear();
        mesh.EditNormals()->AddCopies({0, 0, 1}, n);
    }
}

bool TBoxSurface::BoxSelected() {
    TSimpleBox* box = OwnerBox();
    return box && box->IsSelected();
}

bool TBoxSurface::IsMoving() {
    if (Moving) return true;
    TSimpleBox* box = OwnerBox();
    return box && box->IsMoving();
}

void TBoxSurface::RenderPlain(render::TRenderPass& pass) {
    TSimpleBox* box = OwnerBox();
    // Surfaces of a box the module may not pick keep their tiles inside the stencil.
    StencilClip = (!BoxSelected() && !(box && scene::ModuleCanSelect(box))) ? 1 : 0;
    TTileSurface::RenderPlain(pass);
    // The field outlives this call, so it goes back to 1 rather than keeping the choice made for
    // this draw.
    StencilClip = 1;
}

void TBoxSurface::RegisterPick(render::TRenderPass& pass) {
    TSimpleBox* box = OwnerBox();
    // The box stands in for the surface only if all four conditions hold. The return keeps the
    // surface from being registered as well.
    if (box && pass.Context && scene::ModuleCanSelect(box) && !PickWantsSurfaces()) {
        pass.Context->RegisterPickObject(box, false, nullptr);
        return;
    }
    TTileSurface::RegisterPick(pass);
}

bool TBoxSurface::ShowsMaterials() {
    return TTileSurface::ShowsMaterials() || BoxSelected();
}

void TBoxSurface::ChildRemoved(scene::TBaseSceneObject* child) {
    TTileSurface::ChildRemoved(child);
    // The child may have cut the outline: it is built again without it.
    InvalidateMesh();
    scene::TBaseSceneObject::InvalidateScene();
}

bool TBoxSurface::CanHost(scene::TBaseSceneObject* obj) {
    return dynamic_cast<scene::TAlignedSceneObject*>(obj) != nullptr;
}

namespace {
// The local matrix puts the bounds in the coordinates of the object's parent, where PushOutObject
// compares them with the wall's own box.
bool ObjectBoundsInParent(scene::TBaseSceneObject* obj, TBox3d& box) {
    const TMat4d local = obj->LocalMatrix();
    return obj->GetBoundingBox(box, &local);
}
} // namespace

// Acts only on a box seen from inside and skips objects that are tile surfaces themselves. The
// scene is invalidated even when nothing moved; the result tells whether a shift was stored.
bool TBoxSurface::PushOutObject(scene::TBaseSceneObject* obj) {
    TSimpleBox* box = OwnerBox();
    bool moved = false;
    TBox3d own, other;
    if (box && box->SeenFromInside && obj && !dynamic_cast<TTileSurface*>(obj) &&
        GetBoundingBox(own, nullptr) && ObjectBoundsInParent(obj, other)) {
        TVec3d shift{0, 0, 0};
        double* s[2] = {&shift.x, &shift.y};
        const double ownMin[2] = {own.min.x, own.min.y}, ownMax[2] = {own.max.x, own.max.y};
        const double objMin[2] = {other.min.x, other.min.y}, objMax[2] = {other.max.x, other.max.y};
        // Each axis is handled alone. With the wall from 0 to 4 and the object from 3.5 to 4.5,
        // the shift is 4 - 4.5 = -0.5. The lower edge is tested first, so an object that sticks
        // out at both ends is aligned by its lower edge.
        for (int axis = 0; axis < 2; ++axis) {
            if (objMin[axis] < ownMin[axis])
                *s[axis] = ownMin[axis] - objMin[axis];
            else if (objMax[axis] > ownMax[axis])
                *s[axis] = ownMax[axis] - objMax[axis];
        }
        if (shift.x != 0 || shift.y != 0) {
            const TVec3d p = obj->Position->GetValue();
            obj->Position->StorePoint({p.x + shift.x, p.y + shift.y, p.z});
            // The matrix is rebuilt from the stored position before the caches are reset, so later
            // results start from the new place.
            obj->MatrixFromVectors();
            obj->ResetCaches();
            moved = true;
        }
    }
    scene::TBaseSceneObject::InvalidateScene();
    return moved;
}

} // namespace tiling
