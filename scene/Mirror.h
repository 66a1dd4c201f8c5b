#pragma once
// A mirror: a flat rectangle hung on a wall that shows the room reflected in it. While the scene
// is drawn the mirror marks its own pixels in the stencil buffer, draws the whole scene again
// reflected at its plane and clipped to its area, then lays its own tinted, slightly transparent
// surface over the reflection. Moved, turned and kept at distances from the wall like any placed
// object, it only turns within the wall's plane and always lies at least 1 mm in front of it.
//
// A mirror seen in a mirror (a reflection render::MaxMirrorReflections deep, [Render]
// MaxMirrorReflections, 1 by default) and every mirror while reflections are suspended is drawn
// as its tinted surface alone.
//
// Record: 0x3A004 the size (three doubles, width and height in metres and a depth of 0).
#include "render/Materials.h"
#include "render/MeshData.h"
#include "scene/GeometryObjects.h"

#include <cstdint>

namespace scene {

inline constexpr std::uint32_t tagMirrorSize = 0x3A004;

// The mirror's own material: a tinted colour material on the program shader with its diffuse
// colour only.
class TMirrorMaterial : public render::TInternalMaterial {
public:
    void Create(foundation::TObject* owner) override;
    render::TShader* ChooseShader() override;
};

class TMirror : public TAlignedSceneObject {
public:
    render::TVariableMeshData* Quad = nullptr; // owned, rebuilt when state bit 0 is set
    TExtents* SizeValue = nullptr;             // "Dimensions"
    TMirrorMaterial* Material = nullptr;       // owned, named "mirror" and a number of the process
    TVec3d Size{1.0, 1.0, 0.0};                // width, height

    // The nearest the mirror comes to its wall.
    static constexpr double MinimumWallDistance = 0.001;

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void CollectBatchGeometry(TBatchContext& batch) override;
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    TBaseSceneObject* ConstrainPlacement() override;
    void VectorChanged(TVectorObject* vector) override;
    void ReleaseRenderResources() override;
    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;

    // Index 0 the width, 1 the height.
    void SetSizeComponent(int index, double value);
    void GetSize(TVec3d& out) const { out = Size; }
    // The resize handler of the size value: the new size and the link mask of the edit.
    void ResizeTo(const TVec3d& size, std::int32_t linkMask);
    // The six vertices of the two triangles in the mirror's XY plane (when state bit 0 asks or
    // there is none yet).
    void BuildQuad();
    // Cuts the mirror's rectangle out of the asking surface's contours when the mirror cuts tiles
    // or the request takes every object (its second option, the drawing path's).
    void AddMirrorFootprint(foundation::TGetAffectingObjectsParams* params);

private:
    void drawSurface(render::TRenderPass& pass);
    void drawDepthOnly(render::TRenderPass& pass);
    // Steps 4 to 9 of a reflection at depth k; the caller restores what a failure left.
    void drawReflection(render::TRenderPass& pass, int k, int& pushedStates, bool& modelViewPushed);
};

} // namespace scene
