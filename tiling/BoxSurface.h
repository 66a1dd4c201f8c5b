#pragma once
// The tile surfaces that belong to a box: its wall planes, its floor and ceiling caps and (later)
// the proxy caps that carry the user's tiles. They answer their box through the box-surface
// interface, share the box's moving flag and selection, let the box be picked as a whole where the
// active work module may select it, and keep objects hung on a room's wall inside the wall.
#include "tiling/TileSurface.h"

namespace render {
class TMeshData;
}

namespace tiling {

class TSimpleBox;

// Set while a pick asks for surfaces rather than whole boxes (the design module's picks).
bool& PickWantsSurfaces();

class TBoxSurface : public TTileSurface, public IBoxSurface {
public:
    // --- virtual operation added: the box the surface belongs to (nil while it has none)
    virtual TSimpleBox* OwnerBox() = 0;

    foundation::TObject* GetOwnerBox() override;

    bool IsMoving() override;
    void RenderPlain(render::TRenderPass& pass) override;
    void RegisterPick(render::TRenderPass& pass) override;
    bool ShowsMaterials() override;
    void ChildRemoved(scene::TBaseSceneObject* child) override;
    bool CanHost(scene::TBaseSceneObject* obj) override;
    bool PushOutObject(scene::TBaseSceneObject* obj) override;

protected:
    // Whether the box is selected (false without a box).
    bool BoxSelected();
    // Fills the mesh with the triangles of a flat outline (none for a nil or empty one), facing +z
    // with the x and y axes as tangent and binormal.
    static void FillFlatMesh(render::TMeshData& mesh, const geometry::TContours* outline);
};

} // namespace tiling
