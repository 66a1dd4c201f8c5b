#pragma once
// The tile surface: every wall plane, floor and ceiling cap and inset of a room is one (or a
// descendant). It draws its own flat mesh and, clipped to it by the stencil buffer, the tiles laid
// on it; it is the entry point of every tiling command, turns a dropped tile into an add-row or
// add-inset command, mirrors the room in its plane for glossy tiles and computes its visible
// outline.
//
// The tiling tree: surface > surface areas > tile areas (bands) > row system > rows > cells.
//
// Records (before the geometry object's): 0x101F81 the default alignment (4 bytes), 0x101F8A hidden
// (byte); children 0x101F82 the areas, 0x101F83 the insets, 0x101F84 the boolean operands,
// 0x101F85 the edge offsets.
#include "foundation/Commands.h"
#include "foundation/PropertySource.h"
#include "geometry/Contours.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/SurfaceOffsets.h"

#include <cstdint>

namespace scene {
class IMeshStreamSource;
}

namespace tiling {

inline constexpr std::uint32_t tagSurfaceAlignment = 0x101F81;
inline constexpr std::uint32_t roleSurfaceAreas = 0x101F82;
inline constexpr std::uint32_t roleSurfaceInsets = 0x101F83;
inline constexpr std::uint32_t roleSurfaceOperands = 0x101F84;
inline constexpr std::uint32_t roleSurfaceOffsets = 0x101F85;
inline constexpr std::uint32_t tagSurfaceHidden = 0x101F8A;

// Command codes the surfaces answer beyond the shared table.
inline constexpr std::uint8_t cmClearSurface = 26;
inline constexpr std::uint8_t cmRefit = 75;

// Render-pass flag bit 4 (the scene's six directional passes) and the reflection bits of the
// render-state word.
inline constexpr std::uint32_t rsMainPass = 0x40;
inline constexpr std::uint32_t rsReflection = 0x100;

// The box-surface interface: a surface of a box answers its box.
// {980568D2-EF0E-4B69-AFE9-4E789F0B36EF}
inline constexpr foundation::TGuid IID_IBoxSurface{
    0x980568D2, 0xEF0E, 0x4B69, {0xAF, 0xE9, 0x4E, 0x78, 0x9F, 0x0B, 0x36, 0xEF}};
class IBoxSurface {
public:
    virtual foundation::TObject* GetOwnerBox() = 0;

protected:
    ~IBoxSurface() = default;
};

// An object with no data of its own, kept through copies and writes when a file carries it.
class TBooleanOperands : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t, const std::string&,
                                         const std::string&, std::uint32_t) override {
        return nullptr;
    }
};

class TSurfaceInsets;

// The visible outline of a surface.
class TTileSurfaceComputeInfo : public foundation::TSimpleObject {
public:
    geometry::TSimpleContours* Contour = nullptr; // owned
    void Destroy() override;
};

class TTileSurface : public scene::TGeometryObject {
public:
    std::uint8_t NeedsRefit = 0;
    TSurfaceInsets* Insets = nullptr;
    TBooleanOperands* Operands = nullptr;
    TTileSurfaceComputeInfo* ComputeInfo = nullptr;
    TSurfaceOffsets* Offsets = nullptr;
    std::uint32_t Alignment = 0;
    TSurfaceAreas* Areas = nullptr;
    std::uint8_t StencilClip = 1;
    std::uint8_t Hidden = 0;
    std::uint8_t Uncached = 0;
    std::uint8_t UncachedValid = 0;
    std::uint8_t ShowDropOutline = 0;

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // --- virtual operations added, in slot order
    // A new list (of the class given, TContours without one) with the outline in which tiles are
    // laid, in the surface's plane coordinates; the caller owns it.
    virtual geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) = 0;
    virtual bool IsGroupSelected(bool) { return Selected != 0; }
    virtual void ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) {
        ExecuteCommand(code, params);
    }
    virtual std::int32_t GroupKind() { return 1; }
    virtual void RefineVisibleContour(geometry::TContours*) {}
    virtual foundation::TObject* CreateBoxFromExtent(const TBox3d&, foundation::TCreateBoxFromTilesParams*) {
        return nullptr;
    }

    void SetSelected(bool value) override;
    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    void CollectChildBatches(scene::TBatchContext& batch) override;
    void Render(render::TRenderPass& pass) override;
    void RenderPlain(render::TRenderPass& pass) override;
    void ResetChildCaches() override;
    void InvalidateChildLightPositions() override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    bool CanHost(scene::TBaseSceneObject* obj) override;
    void GeometryChanged() override;

    // The working outline less what covers the surface (command 81 to itself); the caller owns it.
    geometry::TContours* VisibleContour(const foundation::TBaseClass* cls);
    // The visible outline for the calculation (cmCompute): the working outline less what stands
    // within 1 cm in front of the surface and less the insets; nil without surface areas or when
    // nothing covers the surface.
    void BuildComputeInfo();
    // cmInitPrintObject: every pending quantity table of the params runs the calculation over the
    // project scene and leaves the params' list.
    void FillQuantityTables(TCommandParamsBase* params);
    // Whether the surface or (group flag) one of its areas is selected.
    bool SelectedOrAreaSelected(bool group);
    // The offsets' change callback.
    void OffsetsChanged(foundation::TBaseObject* value);
    void RenderReflection(render::TRenderPass& pass);
    void UnbindReflectionTextures(render::TRenderPass& pass);
    // The extent of the selected tiles in the surface's frame; the number of tiles found.
    int SelectedTilesExtent(TBox3d& box);
    // Commands 21 and 129 with the as-inset flag: the row goes in as one new inset over the
    // selected surface or the selected tiles.
    void PasteRowAsInset(foundation::TAddRowParams* params);
    // Command 138: copies of the listed insets, pushed inside the surface and selected.
    void PasteInsets(foundation::TPasteInsetsParams* params);

protected:
    void CommonPath(std::uint8_t code, TCommandParamsBase* params);
    void DropFlow(foundation::TDragRowParams* params);
    // Command 57: a mesh object from the source's model, normalised, standing centred on the
    // surface.
    void AddMesh(scene::IMeshStreamSource* source, TCommandParamsBase* params);
    void PasteSurfaceContent(foundation::TCopySurfaceContentParams* params);
    void DrawOutline(render::TRenderPass& pass, const TVec3d& a, const TVec3d& b, std::uint32_t colour);
    void SelectionChanged(bool value);
};

// Tests and tools: a free rectangle surface from (0, 0) to (width / 2, height / 2), at z = -5,
// selected at creation.
class TDebugSurface : public TTileSurface {
public:
    double Width = 1.0;
    double Height = 1.0;

    void Create(foundation::TObject* owner) override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override;
    void BuildMesh() override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    void GetSize(TVec3d& out) override { out = {Width / 2, Height / 2, 0}; }
    bool HasGeometry() override { return true; }
    bool CanHost(scene::TBaseSceneObject* obj) override;
    void ChildAdded(scene::TBaseSceneObject* child) override;
    void GeometryChanged() override;
    void SetSize(double width, double height);

private:
    TBox3d Rect() const { return {{0, 0, 0}, {Width / 2, Height / 2, 0}}; }
};

} // namespace tiling

// The inset surfaces and their list come with every surface.
#include "tiling/SurfaceInsets.h"
