#pragma once
// Objects the user places in a room.
//
// TAlignedSceneObject is moved and turned with the mouse and keeps given distances from the wall
// (its parent's front face, +Z of the parent's box), from the room floor (world Y) and from the
// wall's side (the parent's box in X). A pinned offset moves the object to keep its value; an
// offset that is not pinned only shows the distance measured after every move. Matrices: the
// alignment matrix A (absent: identity) comes before the local matrix L, so the placement is A x L
// and the absolute matrix A x L x F (F the parent's child frame).
//
// TGeometryObject adds a mesh, a material link and a size (the mesh's extent under the scale
// matrix S); its geometry matrix is S x A x L x F. TCube is a box of three edges drawn from a
// generated mesh; TAABBCube is a cube that takes no part in picking.
//
// Records:
//   aligned:  0x101511 hide-with-wall byte, 0x101514 lock byte, 0x101512 alignment matrix (128
//             bytes); sub-objects 0x101513 alignment rotation, 0x101507 wall, 0x101508 floor and
//             0x101509 side offset
//   geometry: 0x10120E scale matrix (128 bytes), 0x101801 material name; sub-objects 0x101805 the
//             material link, 0x101402 the mesh (not written for generated meshes nor in light mode)
//   cube:     0x38004 the three edges (24 bytes)
#include "foundation/Matrices.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "scene/SceneObject.h"
#include "scene/ValueObjects.h"

#include <cstdint>
#include <memory>

namespace scene {

inline constexpr std::uint32_t tagAlignedHideWithWall = 0x101511;
inline constexpr std::uint32_t tagAlignedLocked = 0x101514;
inline constexpr std::uint32_t tagAlignmentMatrix = 0x101512;
inline constexpr std::uint32_t roleAlignmentRotation = 0x101513;
inline constexpr std::uint32_t roleWallOffset = 0x101507;
inline constexpr std::uint32_t roleFloorOffset = 0x101508;
inline constexpr std::uint32_t roleSideOffset = 0x101509;
inline constexpr std::uint32_t tagScaleMatrix = 0x10120E;
inline constexpr std::uint32_t tagMaterialName = 0x101801;
inline constexpr std::uint32_t roleMaterialLink = 0x101805;
inline constexpr std::uint32_t roleMesh = 0x101402;
inline constexpr std::uint32_t tagCubeEdges = 0x38004;

// Command codes and property IDs of aligned and geometry objects.
inline constexpr std::uint8_t cmSetResizeAnchor = 16;
inline constexpr std::uint8_t cmResizeStart = 18;
inline constexpr std::uint8_t cmResize = 19;
inline constexpr std::uint8_t cmResizeEnd = 20;
inline constexpr std::uint8_t cmSetWallOffset = 32;
inline constexpr std::uint8_t cmSetFloorOffset = 33;
inline constexpr std::uint8_t cmSetSideOffset = 34;
inline constexpr std::uint8_t cmSetSize = 36;
inline constexpr std::uint8_t cmSetAlignmentRotation = 39;
inline constexpr std::uint8_t cmCollectMaterials = 68;
inline constexpr std::int32_t skWallOffset = 10;
inline constexpr std::int32_t skFloorOffset = 11;
inline constexpr std::int32_t skSideOffset = 12;
inline constexpr std::int32_t skAlignmentRotation = 20;
inline constexpr std::int32_t skSize = 100;
inline constexpr std::int32_t skMaterial = 1000;
inline constexpr std::uint8_t pidMaterial = 67;

// Validity bits of the aligned and geometry caches.
inline constexpr int cvScale = 8;

class TAlignedSceneObject : public TBaseSceneObject {
public:
    std::uint8_t HideWithWall = 0;
    TRotationVector* AlignmentRotation = nullptr;
    std::unique_ptr<TMat4d> AlignmentMatrix; // absent: identity
    TMat4d PlacementCache = foundation::IdentityMat4d;
    TMat4d InversePlacementCache = foundation::IdentityMat4d;
    TAlignedOffset* WallOffsetValue = nullptr;
    TAlignedOffset* FloorOffsetValue = nullptr;
    TAlignedOffset* SideOffsetValue = nullptr;
    std::uint8_t Locked = 0;
    TVec3d GrabPoint{0, 0, 0};

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // The offsets, made on first use.
    TAlignedOffset* WallOffset();
    TAlignedOffset* FloorOffset();
    TAlignedOffset* SideOffset();

    void SetAlignmentMatrix(const TMat4d& m);
    void SetAlignmentRotation(const TMat4d& m);
    void SetLocked(bool value);
    // The distance an offset shows under a mode (the offsets' value query).
    double MeasureOffset(TAlignedOffset* offset, std::uint8_t mode);
    const TMat4d& AlignedAbsoluteMatrix() { return AbsoluteMatrix(); }

    bool ApplyAlignment() override;
    bool IsLocked() override { return Locked != 0 || TBaseSceneObject::IsLocked(); }
    bool CanEdit() override;
    bool CanMove() override { return Selected != 0; }
    bool CanPlace() override { return Selected != 0; }
    bool CanResize() override { return Selected != 0; }
    bool CanDelete() override { return Selected != 0; }
    bool GetParentFrame(foundation::TMoveParams* params, TVec3d& point, TVec3d& normal) override;
    void SetParent(TBaseSceneObject* newParent) override;
    TMat4d LocalMatrix() override;
    void GetPlacementMatrix(TMat4d& out) override { out = LocalMatrix(); }

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
    TChildAnswer SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) override;

protected:
    // The ray of a move command against the plane GetParentFrame gives.
    bool MoveHit(foundation::TMoveParams* params, TVec3d& hit);
    // The parent's box in its own frame, else the zero box.
    TBox3d ParentBox();
    // The aligned part of Assign (records 0x101511 and 0x101514, rotation, matrix, offsets).
    void AssignAligned(TAlignedSceneObject* source);

private:
    TAlignedOffset* MakeOffset(TAlignedOffset*& field, const foundation::TUITextPair& caption,
                               const foundation::TUITextPair& hint, bool reading);
    void OffsetChanged(TBaseObject* sender);
    void AlignmentRotationChanged(TBaseObject* sender);
    void MeasureUnpinned();
    void KeyboardMove(foundation::TKeyboardMoveParams* params);
};

// The factor per axis of a resize from the current size to a new one (1 where either is 0), the
// axes the link mask links (bits 0 to 2) made equal: the edited axis's factor (bits 3 to 5), else
// the largest of the linked ones.
TVec3d ResizeFactors(const TVec3d& current, const TVec3d& size, std::int32_t linkMask);

// The material tree rows of a geometry object's materials (the material tree installs it).
struct TMaterialTreeRoutines {
    // A row captioned for the material under the panel; nil when no row was made.
    void* (*AddMaterialRow)(TCommandParamsBase* panelParams, render::TMaterial* material,
                            const std::string& caption) = nullptr;
    // A row naming the object under a material row.
    void (*AddObjectRow)(TCommandParamsBase* panelParams, void* row, TBaseSceneObject* obj) = nullptr;
    // Frees a row whose panel stayed empty.
    void (*FreeRowIfEmpty)(TCommandParamsBase* panelParams, void* row) = nullptr;
};
void SetMaterialTreeRoutines(const TMaterialTreeRoutines& routines);

class TGeometryObject : public TAlignedSceneObject {
public:
    TExtents* Size = nullptr;
    render::TMeshData* Mesh = nullptr;
    render::TMaterialLink* MaterialLink = nullptr;
    std::unique_ptr<TMat4d> ScaleMatrix; // absent: identity
    TMat4d GeometryCache = foundation::IdentityMat4d;
    TMat4d InverseGeometryCache = foundation::IdentityMat4d;
    std::uint8_t DefersTransparency = 0;
    // The resize drag.
    TVec3d ResizeAnchor{0, 0, 0};
    TVec3d StartExtent{0, 0, 0};
    TMat4d StartScale = foundation::IdentityMat4d;

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // --- virtual operations added, in slot order
    virtual void GetSize(TVec3d& out);
    virtual bool HasGeometry();
    virtual void BuildMesh();
    virtual void GeometryChanged();
    virtual void RegisterPick(render::TRenderPass& pass);
    virtual void EnsureMesh();
    virtual bool ShowsMaterials() { return Selected != 0; }
    virtual void CollectMaterials(TCommandParamsBase* panelParams);
    virtual void AddToMaterialTree(TCommandParamsBase* panelParams, void* row, render::TMaterial* material);
    virtual void MaterialChanged(render::TMaterial*) { GeometryChanged(); }
    virtual void MaterialLinkChanged(render::TMaterial* material) { MaterialChanged(material); }

    void SetScaleMatrix(const TMat4d& m);
    void SetScaleMatrixAndRealign(const TMat4d& m);
    void InvalidateMesh() { StateBits |= sbRebuildGeometry; }
    static void NotifyGeometryChanged(TGeometryObject* obj) {
        if (obj) obj->GeometryChanged();
    }
    void ReplaceMaterialName(foundation::TReplaceMaterialsParams* rules);
    // The resize handler of the size value: new size and link mask.
    void ResizeTo(const TVec3d& size, std::int32_t linkMask);
    // The material the link names (nil when it names none).
    render::TMaterial* LinkedMaterial() const { return MaterialLink ? MaterialLink->Material : nullptr; }

    // --- drawing
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    void CollectBatchGeometry(TBatchContext& batch) override;
    void ReleaseRenderResources() override;

    // --- queries
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    bool IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                          TVec3d& normal) override;
    const TMat4d& GeometryMatrix() override;
    const TMat4d& InverseGeometryMatrix() override;

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
    TChildAnswer SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) override;

protected:
    // Draws the mesh with the material (applied with the selected flag) or without one.
    void DrawWithMaterial(render::TRenderPass& pass, render::TMaterial* material, bool selected);

private:
    static void DrawQueued(void* self, render::TRenderPass& pass, std::uint8_t selected);
    void ResizeCommand(std::uint8_t code, foundation::TMoveParams* params);
    void OnLinkChanged(render::TMaterialLink* link);
};

class TCube : public TGeometryObject {
public:
    double Edges[3] = {0.1, 0.1, 0.1};

    void Create(TObject* owner) override;
    void Assign(TBaseObject* source) override;
    void SetEdge(int index, double value);
    void BuildMesh() override;

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
};

class TAABBCube : public TCube {
public:
    void RegisterPick(render::TRenderPass&) override {}
};

} // namespace scene
