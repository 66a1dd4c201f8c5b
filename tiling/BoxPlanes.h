#pragma once
// The wall planes and the floor and ceiling caps of a box.
//
// A plane lives in the box's plan frame: its origin is its corner, x runs along the wall to the
// next corner, y is the box's up (plan z) and z the plane's direction (into a room). It carries
// two values that lower the wall and slope the ceiling (TPlaneHeight "Wall height", TPlaneSlice
// "Offset") and, for rooms, a 5 cm band behind the wall that shows its thickness. A cap lies at
// z = 0 (floor) or z = height (ceiling) of the plan frame; its outline runs through the planes'
// corners, counter-clockwise seen from the cap's front.
//
// Records: planes list 0x102021 the common material name (string, before the items); plane
// 0x102001 index, 0x102003 letter, sub-objects 0x102002 band mesh, 0x102005 ceiling offset,
// 0x102004 wall height; cap 0x102022 kind (byte).
#include "foundation/VectorLists.h"
#include "render/MeshData.h"
#include "scene/ChildList.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxSurface.h"

#include <cstdint>
#include <string>

namespace tiling {

using foundation::TVec4d;

class TSimpleBox;
class TSimpleBoxPlane;

inline constexpr std::uint32_t tagPlanesMaterialName = 0x102021;
inline constexpr std::uint32_t tagPlaneIndex = 0x102001;
inline constexpr std::uint32_t rolePlaneBandMesh = 0x102002;
inline constexpr std::uint32_t tagPlaneLetter = 0x102003;
inline constexpr std::uint32_t rolePlaneWallHeight = 0x102004;
inline constexpr std::uint32_t rolePlaneCeilingOffset = 0x102005;
inline constexpr std::uint32_t tagCapKind = 0x102022;

// Commands and property IDs of planes.
inline constexpr std::uint8_t cmWallHeight = 103;
inline constexpr std::uint8_t cmCeilingOffset = 104;

// The width of the edge band behind a room's wall.
inline constexpr double EdgeBandThickness = 0.05;

// While clear, rooms add no edge band meshes to the batches (the print module clears it for one
// of its scene operations).
std::uint8_t& EdgeBandsEnabled();

// The wall height of a plane: 0 stands for the box height.
class TPlaneHeight : public scene::TDoubleObject {
public:
    double GetValue() override;
    double ConstrainValue(double p) override;
};

// The ceiling offset of a plane: how far from the wall the sloping ceiling reaches full height.
class TPlaneSlice : public scene::TDoubleObject {
public:
    double ConstrainValue(double p) override;
};

class TSimpleBoxPlanes : public scene::TChildList {
public:
    std::string MaterialName;

    TSimpleBox* Box() const;
    TSimpleBoxPlane* Plane(int index) const;
    TSimpleBoxPlane* Next(TSimpleBoxPlane* plane) const;
    TSimpleBoxPlane* Previous(TSimpleBoxPlane* plane) const;

    void Reverse() override;
    bool AdoptChild(TBaseObject* item) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // --- the planes' callbacks
    double PlaneWidth(TSimpleBoxPlane* plane);
    double BoxHeight(TSimpleBoxPlane* plane);
    TVec4d PlaneDirection(TSimpleBoxPlane* plane);
    bool IsPlanView(TSimpleBoxPlane* plane);
    // The band corners of a plane in its own frame (out0 far corner, out1 outer end, out2 outer
    // start, out3 near corner).
    void BandSegment(TSimpleBoxPlane* plane, foundation::TVec3s out[4]);

    void Reindex();
    void PlaneChanged(TSimpleBoxPlane* plane);
    void SelectAll();
    void SelectOnly(TSimpleBoxPlane* plane);
    std::string CommonMaterialName();
    void InvalidateMeshes();
};

class TSimpleBoxPlane : public TBoxSurface {
public:
    std::string Letter;
    render::TVariableMeshData* BandMesh = nullptr;
    std::int32_t Index = 0;
    // The list whose callbacks the plane uses (set when the list adopts it); nil until then.
    TSimpleBoxPlanes* Callbacks = nullptr;
    TPlaneHeight* WallHeight = nullptr;
    TPlaneSlice* CeilingOffset = nullptr; // made on first use
    std::uint8_t Dragging = 0;
    foundation::TObjectsList* OffsetValues = nullptr; // made on first use
    TVec3d GrabOffset{0, 0, 0};
    // While a plan-view drag is under way: the level plane through the point the drag grabbed,
    // which the pointer's ray meets for the whole drag.
    std::uint8_t DragPlaneSet = 0;
    TVec3d DragPlanePoint{0, 0, 0};
    TVec3d DragStartPosition{0, 0, 0}; // the plane's position when the drag began

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    TSimpleBox* OwnerBox() override;
    TSimpleBoxPlanes* List() const;

    TPlaneSlice* GetCeilingOffset(bool refresh);
    void WallHeightChanged(TBaseObject* sender);
    void CeilingOffsetChanged(TBaseObject* sender);
    // The wall height's answer (the box height while the stored value is 0).
    double WallHeightValue();
    // The box's bounds in the plane's own frame; false when the box has none.
    bool BoxBoundsInPlane(TBox3d& box);
    // The corner label: its point in the plane's own frame and its alignment word (horizontal:
    // 0 left, 1 centre, 2 right; plus 4 centred vertically or 8 bottom); vertical is always 0.
    void CornerLabel(TVec3d& point, int& horizontal, int& vertical);

    void TransformTarget();
    void VectorChanged(scene::TVectorObject* vector) override;
    void Changed() override;
    bool CanMove() override;
    void EndMove() override;
    // During a plan-view drag the level plane through the grabbed point, else the base's plane.
    bool GetParentFrame(foundation::TMoveParams* params, TVec3d& point, TVec3d& normal) override;
    void InvalidateScene() override;
    bool HasGeometry() override;
    void GetSize(TVec3d& out) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override;
    bool IsGroupSelected(bool group) override;
    void ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) override;
    void BuildMesh() override;
    void BuildBandMesh();
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    void RenderChildren(render::TRenderPass& pass) override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void MaterialChanged(render::TMaterial* material) override;
    void CollectMaterials(TCommandParamsBase* panelParams) override;
    void GeometryChanged() override;
    void ChildAdded(scene::TBaseSceneObject* child) override;

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

private:
    void DrawDecorations(render::TRenderPass& pass);
    bool OffsetDrag(std::uint8_t code, foundation::TMoveParams* params);
    bool WallDrag(std::uint8_t code, foundation::TMoveParams* params);
    std::uint8_t placingWall_ = 0; // set while the base sees a step the wall drag placed already
};

class TSimpleBoxCap : public TBoxSurface {
public:
    std::uint8_t Kind = 0; // 1 ceiling (top), 0 floor (bottom)
    // The box whose CapDirection, CapPosition and CapUp the cap follows (set by the box).
    TSimpleBox* Callbacks = nullptr;

    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    TSimpleBox* OwnerBox() override;
    // The outline's corners (z = 0) in the order of the cap outline table; empty without a box.
    std::vector<TVec3d> OutlinePoints();

    void TransformTarget();
    void VectorChanged(scene::TVectorObject* vector) override;
    bool CanMove() override;
    void InvalidateScene() override;
    bool HasGeometry() override;
    void GetSize(TVec3d& out) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override;
    void BuildMesh() override;
    void RenderChildren(render::TRenderPass& pass) override;
    void MaterialChanged(render::TMaterial* material) override;
    void ChildAdded(scene::TBaseSceneObject* child) override;

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
};

} // namespace tiling
