#pragma once
// The simple box: the scene object every room, free-standing wall box and niche is made of, a plan
// shape extruded to a height. The box owns one wall plane per side of its plan, an optional
// ceiling and floor cap (tiling/BoxPlanes.h) and the list of proxy caps that carry the user's
// tiles outside the room builder.
//
// Frames. The box's own frame is that of any aligned scene object (y up); its plan frame has the
// plan in x-y and the height along +z. The plan matrix maps the plan frame into the box's frame;
// by default a rotation about x by -pi/2. Planes, caps and proxy caps are children in the plan
// frame. Lengths are metres.
//
// Records (before the aligned object's): 0x102037 seen from inside, 0x102038 plan view, 0x102039
// cap mask (bytes), 0x10203A plan matrix (128 bytes), 0x10203C proxy caps valid; sub-objects
// 0x102031 height, 0x102032 planes, 0x10203B proxy caps, 0x102033 ceiling, 0x102034 floor,
// 0x102035 shape (with its class name), 0x102036 bounding cube.
#include "foundation/PropertySource.h"
#include "foundation/VectorLists.h"
#include "render/Materials.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxPlanes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundation {
class TSettings;
} // namespace foundation

namespace tiling {

class TBoxShape;
class TPlaneSlicer;

inline constexpr std::uint32_t roleBoxHeight = 0x102031;
inline constexpr std::uint32_t roleBoxPlanes = 0x102032;
inline constexpr std::uint32_t roleBoxCeiling = 0x102033;
inline constexpr std::uint32_t roleBoxFloor = 0x102034;
inline constexpr std::uint32_t roleBoxShape = 0x102035;
inline constexpr std::uint32_t roleBoxCube = 0x102036;
inline constexpr std::uint32_t tagBoxSeenFromInside = 0x102037;
inline constexpr std::uint32_t tagBoxPlanView = 0x102038;
inline constexpr std::uint32_t tagBoxCapMask = 0x102039;
inline constexpr std::uint32_t tagBoxPlanMatrix = 0x10203A;
inline constexpr std::uint32_t roleBoxProxyCaps = 0x10203B;
inline constexpr std::uint32_t tagBoxProxyCapsValid = 0x10203C;
// The journal's restore record of a deleted object.
inline constexpr std::uint32_t tagRestoreDeleted = 0xff004;

// Cap kinds and cap mask bits.
inline constexpr std::uint8_t ckFloor = 0;
inline constexpr std::uint8_t ckCeiling = 1;
inline constexpr std::uint8_t cmCeilingWanted = 1;
inline constexpr std::uint8_t cmFloorWanted = 2;

// The property ID of a box's material tree.
inline constexpr std::int32_t pidBoxMaterials = 67;

// The proxy caps of a box (tiling/ProxyCaps.h).
class TSimpleBoxCaps : public scene::TChildList {
public:
    // Rebuilds the box's proxy caps first while they are out of date.
    void RenderItems(render::TRenderPass& pass) override;
};

// The property source through which the property panel edits a box's materials.
class TBoxMaterials : public foundation::TBaseObject, public foundation::IPropertySource {
public:
    void InitTracking(TObject* owner) override;
    std::string GetCaption() override { return std::string(); }
    std::string PropertyClass() override { return "TObjectPropertyMaterials"; }
    void RegisterValue(foundation::TRegisterValueCallback, ui::TPropertyList*) override {}
    void ApplyEdit(foundation::TSetPropertyParams*) override {}
};

// The cube drawn around a selected outside box.
class TBoxAABBCube : public scene::TAABBCube {
public:
    void Create(TObject* owner) override;
};

class TSimpleBox : public scene::TAlignedSceneObject {
public:
    // Fields, in their documented order.
    render::TInternalNoLightMaterial* EdgeMaterial = nullptr;
    scene::TDoubleObject* Height = nullptr;
    TSimpleBoxPlanes* Planes = nullptr;
    std::uint8_t SeenFromInside = 0;
    std::uint8_t PlanView = 0;
    std::uint8_t EdgeBand = 1;
    TSimpleBoxCaps* ProxyCaps = nullptr;
    TSimpleBoxCap* CeilingCap = nullptr;
    TSimpleBoxCap* FloorCap = nullptr;
    std::uint8_t CapMask = 0;
    TBoxShape* Shape = nullptr;
    TBoxMaterials* Materials = nullptr;
    TBoxAABBCube* BoundingCube = nullptr;
    TMat4d* PlanMatrix = nullptr;
    TMat4d* ChildFrameCache = nullptr;
    TMat4d* InverseChildFrameCache = nullptr;
    TMat4d* InversePlanCache = nullptr;
    TPlaneSlicer* Slicer = nullptr;
    std::uint8_t ProxyCapsValid = 0;
    std::string CeilingMaterialName;
    std::string FloorMaterialName;
    std::string WallsMaterialName;
    // The cached bounds of the box (AccumulateBounds in the box's frame).
    TBox3d BoundsCache{};
    std::uint8_t BoundsValid = 0;
    // The shape's dimensions when the running edit of one of them began (its index; -1 between
    // edits): each stage of a typed edit applies to these, so the keystrokes on the way leave no
    // trace in the other dimensions.
    // (The dimensions the last stage left: a change made between two stages begins a new edit.)
    int EditedDimension = -1;
    std::vector<double> DimensionsAtEditStart, DimensionsAfterLastStage;

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // --- virtual operations added, in slot order
    virtual void DimensionChanged(TBaseObject* value);
    virtual void CapAdded(TSimpleBoxCap*) {}
    virtual void PlaneAdded(TSimpleBoxPlane*) {}
    virtual bool IsPickable(foundation::TGetAffectingObjectsParams* params);
    // A new list of the box's footprint mesh points (in the plan frame); the caller owns it.
    virtual foundation::TAffineVectorList* PlanPoints();
    virtual bool RendersInPass(render::TRenderPass&) { return false; }

    // --- operations
    bool SetBoxShapeClass(const foundation::TBaseClass* cls);
    void LoadBoxShapeSettings(foundation::TSettings* settings);
    void SaveBoxShapeSettings(foundation::TSettings* settings);
    void SetCaps(std::uint8_t mask);
    void SetSeenFromInside(bool flag);
    void SetPlanMatrix(const TMat4d& matrix);
    // Rebuilds the proxy caps from the planes and caps (only their materials while they are valid).
    void RebuildProxyCaps();
    void InvalidateProxyCaps() { ProxyCapsValid = 0; }
    void RebuildGeometry();
    TBox3d PlanBounds();
    void AppendMeshPoints(foundation::TAffineVectorList* list);
    static TSimpleBox* OutermostBox(TBaseObject* start);
    void UpdateCapHeights();
    void InvalidateMeshes(TBaseObject* sender = nullptr);
    void InvalidateBounds();
    TBoxAABBCube* EnsureBoundingCube();
    // Proxy mode: not in plan view and some proxy cap exists.
    bool InProxyMode();

    // --- the caps' callbacks
    TVec3d CapDirection(TSimpleBoxCap* cap);
    TVec3d CapUp(TSimpleBoxCap* cap);
    TVec4d CapPosition(TSimpleBoxCap* cap);

    // --- command helpers
    void CutFootprint(foundation::TGetAffectingObjectsParams* params);
    void AddMaterialNodes(foundation::TGetMaterialsParams* params);

    // --- overridden operations
    bool IsSelected() override;
    void SetMoving(bool value) override;
    void CollectChildBatches(scene::TBatchContext& batch) override;
    void DrawSelf(render::TRenderPass& pass) override;
    void RenderChildren(render::TRenderPass& pass) override;
    void RenderChildrenPlain(render::TRenderPass& pass) override;
    void ResetChildCaches() override;
    void InvalidateChildLightPositions() override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    // The shape (0x102035) and a restored shape come with their class name.
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    const TMat4d& ChildFrameMatrix() override;
    const TMat4d& InverseChildFrameMatrix() override;
    bool OwnFrameMatrix(TMat4d& out) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    bool IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                          TVec3d& normal) override;
    void ResetCaches() override;

private:
    void MakeOrFreeCap(TSimpleBoxCap*& slot, bool wanted, std::uint8_t kind);
    void HeightChanged(TBaseObject* sender) { DimensionChanged(sender); }
    // Whether the aligned object's alignment applies; then the vectors follow the matrix.
    void ApplyAlignmentAndVectors();
    bool AutoHidden(render::TRenderPass& pass);
    // Frees a sub-object while a file or a journal step is read (its waiting tasks go with it).
    void FreeSubObjectOfLoad(foundation::TClusterReadContext& context, TSimpleBoxCap*& cap);
    void FreeSubObjectOfLoad(foundation::TClusterReadContext& context, TBoxAABBCube*& cube);
    // After a step restored a cap: each cap in the slot of its kind.
    static void SortRestoredCaps(void* self);
};

} // namespace tiling
