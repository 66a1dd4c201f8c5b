#pragma once
// The zones of a tile surface. A surface area is a clip window: a scene object with a flat mask
// mesh that draws its contents only inside that mesh (stencil clipping), and places its contents in
// a child frame (position, x axis and angle) that can be moved and turned without touching the
// contents. Surface areas (a zone bounded by a contour, with its own tiling) and tile areas (the
// bands) share that base.
//
// Records, each class before its base's:
//   TCommonSurfaceArea: 0x101F01 clip children (byte), 0x101F02 the child frame (16 doubles),
//                       0x101F03 the angle (double); children 0x101F04 child position,
//                       0x101F05 child x axis, 0x101F06 a mask mesh of its own
//   TSurfaceArea:       0x101F11 explicit (byte); children 0x101F12 the contour, 0x101F13 the
//                       tile areas
#include "foundation/Commands.h"
#include "foundation/VectorTypes.h"
#include "geometry/Contours.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "scene/ChildList.h"
#include "scene/SceneObject.h"

#include <cstdint>
#include <memory>

namespace tiling {

using foundation::TBox3d;
using foundation::TCommandParamsBase;
using foundation::TMat4d;
using foundation::TVec3d;

class TTileSurface;
class TTileAreas;

inline constexpr std::uint32_t tagAreaClipChildren = 0x101F01;
inline constexpr std::uint32_t tagAreaChildFrame = 0x101F02;
inline constexpr std::uint32_t tagAreaAngle = 0x101F03;
inline constexpr std::uint32_t roleAreaChildPosition = 0x101F04;
inline constexpr std::uint32_t roleAreaChildXAxis = 0x101F05;
inline constexpr std::uint32_t roleAreaMesh = 0x101F06;
inline constexpr std::uint32_t tagAreaExplicit = 0x101F11;
inline constexpr std::uint32_t roleAreaContour = 0x101F12;
inline constexpr std::uint32_t roleAreaTileAreas = 0x101F13;

// UI texts of the child frame's two vectors.
inline constexpr int uiChildPosition = 271;
inline constexpr int uiChildXAxis = 272;

// Validity bits of the three frame matrices.
inline constexpr int cvOwnFrame = 11;
inline constexpr int cvChildFrame = 12;
inline constexpr int cvInverseChildFrame = 13;

// Stencil operations and comparisons of the render context.
inline constexpr int soKeep = 1;
inline constexpr int soReplace = 3;
inline constexpr int soIncrement = 7;
inline constexpr int soDecrement = 8;
inline constexpr int scLess = 2;
inline constexpr int scEqual = 3;

// A tile surface clips its tiles by stencil marks: its own, then one more for each clip window
// (area, band of rows) around them. Each window takes its mark back when its contents are drawn,
// but the last one the surface draws leaves its marks: the surface's own clear takes every mark it
// holds back to the value around it in one draw (on). Off, every window takes its own mark back, as
// tests compare.
bool& SharedStencilClearEnabled();
// The list's last item (nil for an empty list).
const scene::TBaseSceneObject* LastItemOf(const scene::TChildList* list);

class TClipWindow : public scene::TBaseSceneObject {};

class TCommonSurfaceArea : public TClipWindow {
public:
    std::uint8_t ClipChildren = 1;
    std::unique_ptr<TMat4d> ChildFrame; // absent: identity
    TMat4d* OwnFrameCache = nullptr;
    TMat4d* ChildFrameCache = nullptr;
    TMat4d* InverseChildFrameCache = nullptr;
    double Angle = 0.0; // degrees, 0 <= angle < 360
    scene::TVectorObject* ChildPosition = nullptr;
    scene::TVectorObject* ChildXAxis = nullptr;
    render::TMeshData* AreaMesh = nullptr;
    std::uint8_t AreaMeshValid = 0;
    render::TInternalTransparentMaterial* MaskMaterial = nullptr;

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;

    // --- virtual operations added, in slot order
    virtual void ResetAreaCaches() { ResetCaches(); }
    virtual bool BuildAreaMesh() = 0;
    virtual void RenderContents(render::TRenderPass& pass) = 0;
    virtual void RenderContentsPlain(render::TRenderPass& pass) = 0;
    virtual void AccumulateContentBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) = 0;

    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    void RenderChildren(render::TRenderPass& pass) override;
    void RenderChildrenPlain(render::TRenderPass& pass) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    const TMat4d& ChildFrameMatrix() override;
    const TMat4d& InverseChildFrameMatrix() override;
    bool OwnFrameMatrix(TMat4d& out) override;
    // The inverse of the child frame (identity without one).
    const TMat4d& OwnFrame();

    // The callback of the two vectors.
    void ChildFrameChanged();
    void SetChildFrame(const TMat4d& m);
    void RotateChildFrame(const TVec3d& centre, double deltaDegrees);
    TVec3d DirectionToChildFrame(const TVec3d& v);
    void DrawAreaMesh(render::TRenderPass& pass);
    void InvalidateAreaMesh() { AreaMeshValid = 0; }

private:
    void OnVectorEdited(foundation::TBaseObject* sender);
    void RecomputeAngle();
    void RenderClipped(render::TRenderPass& pass, bool plain);
};

class TCommonSurfaceAreaList : public scene::TChildList {
public:
    // Whether an item is selected (group: the tiles of a selected group count too).
    virtual bool AnySelectedFor(bool group);
};

class TSurfaceArea : public TCommonSurfaceArea {
public:
    geometry::TContours* Contour = nullptr; // owned, made on first use
    std::uint8_t Explicit = 0;
    TTileAreas* TileAreas = nullptr; // owned
    geometry::TSimpleContours* ClipContourCache = nullptr;
    TVec3d MoveHitPoint{0, 0, 0};

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    bool BuildAreaMesh() override;
    void RenderContents(render::TRenderPass& pass) override;
    void RenderContentsPlain(render::TRenderPass& pass) override;
    void AccumulateContentBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    void CollectSelected(foundation::TBaseList* list) override;
    void CollectChildBatches(scene::TBatchContext& batch) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

    geometry::TContours* GetContour();
    TTileSurface* OwnerSurface();
    geometry::TSimpleContours* ClipContour();
    void CentreContour();
    // Selected, or a tile area answers for the group flag.
    bool SelectedHere(bool group);
    // Reports the visible width or height of the cut tiles at each side of the area to the trim
    // receiver of the parameters; whether anything was reported.
    bool TrimQuery(foundation::TTileTrimParams* params);

private:
    static void ContourChanged(void* data, foundation::TBaseObject* sender);
    void MoveCommand(std::uint8_t code, foundation::TMoveParams* params);
    void KeyboardMove(foundation::TKeyboardMoveParams* params);
    void EndAreaMove();
};

class TSurfaceAreas : public TCommonSurfaceAreaList {
public:
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    TTileSurface* Surface();
    TSurfaceArea* Area(int index) const { return static_cast<TSurfaceArea*>(Items[index]); }

    bool AnySelectedFor(bool group) override;
    void MakeDefaultArea();
    void SelectRoomyAreas();
    static std::uint16_t MergeAlignment(std::uint16_t word, std::uint16_t defaults);
    void RefitSingleArea();
};

} // namespace tiling

// The bands (the surface area owns them).
#include "tiling/TileAreas.h"
