#pragma once
// Mesh objects: furniture and equipment whose shape comes from a model file (a bath, a basin, a
// radiator). A TMeshObject is a geometry object with its own mesh and a list of child mesh
// elements (each again a TMeshObject with its own material link), a catalogue item (TMeshInfo),
// the bounds of its model, a selection box and a cache of render batches: every triangle of the
// object and its elements merged per material, in the object's own frame (without the scale
// matrix, which the drawing applies). Elements are no children of the scene graph: the object
// that owns them draws, bounds and picks them through its batches.
//
// Records (followed by those of TGeometryObject):
//   0x10150B  the model bounds, 48 bytes (minimum x, y, z, maximum x, y, z as doubles)
//   0x10150C  the selection box (child group)
//   0x101506  the item info (child group; not for elements)
//   0x101501  the elements list (child group)
// Object files (".qo3") and the importers live in scene/ObjectFiles.h, scene/ImportOBJ.h and
// scene/Import3DS.h. TSphere, the parametric sphere, is here too. UI thread only.
#include "render/ItemInfo.h"
#include "render/MeshData.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"

#include <cstdint>
#include <string>

namespace foundation {
class TStream;
}

namespace scene {

inline constexpr std::uint32_t tagMeshModelBounds = 0x10150B;
inline constexpr std::uint32_t roleMeshSelectionBox = 0x10150C;
inline constexpr std::uint32_t roleMeshItemInfo = 0x101506;
inline constexpr std::uint32_t roleMeshElements = 0x101501;
inline constexpr std::uint32_t tagSphereRadius = 0x6E004;
inline constexpr std::uint32_t tagSphereSegments = 0x6E001;
inline constexpr std::uint32_t tagSphereRings = 0x6E006;

// Commands of mesh objects (and the property ID of the mirror action, 125).
inline constexpr std::uint8_t cmSaveMeshObject = 69;
inline constexpr std::uint8_t cmResetMeshTransforms = 70;
inline constexpr std::uint8_t cmBakeMeshTransform = 124;
inline constexpr std::uint8_t cmMirrorMesh = 125;
inline constexpr std::uint8_t cmSetMeshOrigin = 135;
inline constexpr std::int32_t skMirrorMesh = 2000;

// The snap kind of the footprint points a selected mesh object offers (priority 10, as box
// points).
inline constexpr std::uint8_t snapFootprintPoint = 1;

// The colour of a selected object's footprint.
inline constexpr std::uint32_t FootprintColour = 0x400000FFu;
// An object whose box comes within this of its parent's surface (z) touches it: no footprint.
inline constexpr double FootprintTouch = 0.000001;

class TMeshObject;

// The parameters of command 124: the matrix the selected mesh objects bake into their geometry.
class TBakeTransformParams : public foundation::TCommandParamsBase {
public:
    TMat4d Matrix = foundation::IdentityMat4d;
};

// What command 57 carries: a source that gives the bytes of a model file (the object catalogue's
// item, the object module's drag). The stream belongs to the source; the path names the model
// (its extension decides an OBJ file) and may be empty.
class IMeshStreamSource {
public:
    virtual foundation::TStream* MeshStream(std::string& path) = 0;

protected:
    ~IMeshStreamSource() = default;
};

// The mesh object's own mesh: a change of its geometry tells the object first.
class TMeshPersonalData : public render::TMeshData {
public:
    void GeometryChanged() override;
};

// The elements of a mesh object: TMeshObjects only (an object file naming any other class is
// damaged). The stored order of the elements is not applied (they are written in order).
class TMeshElements : public TChildList {
public:
    int ReadCluster(TClusterReadContext& context) override;
    TChildAnswer CreateChildForTag(TClusterReadContext& context, std::uint32_t tag, std::uint32_t id,
                                   const std::string& className) override;

    TMeshObject* Element(int index) const;
    bool AnyHasGeometry();
    // Appends a new element of that name.
    TMeshObject* AddMeshElement(const std::string& name);
};

// The picture of a mesh object's catalogue item, installed by the preview renderer (off-screen
// images); without one a preview cannot be rendered.
using TMeshPreviewRenderer = void (*)(TMeshObject* object, render::TPreviewImage& image);
void SetMeshPreviewRenderer(TMeshPreviewRenderer renderer);
TMeshPreviewRenderer MeshPreviewRenderer();

// The catalogue item of a mesh object.
class TMeshInfo : public render::TItemInfo2 {
public:
    // The model file could not be read: the preview says so.
    std::uint8_t BadFile = 0;

    // The owning mesh object's name.
    std::string GetDefaultName() override;
    bool HasPreviewSource() override { return true; }
    // "Bad file" on white with the flag set; otherwise the installed renderer's picture (raises
    // without one).
    void RenderPreview(render::TPreviewImage& image) override;
    void Assign(foundation::TBaseObject* source) override;
};

class TMeshObject : public TGeometryObject {
public:
    // Fields, in their documented order.
    TMeshInfo* ItemInfo = nullptr;     // owned, made by Create
    TMeshElements* Elements = nullptr; // owned, made by Create
    TBox3d ModelBounds{{0, 0, 0}, {0, 0, 0}};
    TAABBCube* SelectionBox = nullptr;     // owned, made on first use
    TBranchCache* BatchCache = nullptr;    // owned, made on first use
    TBaseObject* MirrorProperty = nullptr; // owned, made on first use (the property panel's class)
    std::uint8_t QuietLoad = 0;            // loads that must ask nothing (previews)

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // --- overridden scene-object operations
    void UpdateLightPosition(const TLightSource& light) override;
    void SetMoving(bool value) override;
    void CollectBatchGeometry(TBatchContext& batch) override;
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    void EnumSnapPoints(TSnapInfoList* list, TSnapPointCallback callback, void* data) override;
    void ResetChildCaches() override;
    void InvalidateChildLightPositions() override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
    TChildAnswer SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    void GetSize(TVec3d& out) override;
    bool HasGeometry() override;
    void BuildMesh() override;
    void EnsureMesh() override;
    void AddToMaterialTree(TCommandParamsBase* panelParams, void* row, render::TMaterial* material) override;
    void MaterialChanged(render::TMaterial* material) override;

    // --- files (scene/ObjectFiles.cpp)
    // Loads a model file (flags: lfSkipTextures, lfSkipMaterials of scene/ObjectFiles.h); the
    // object takes the file's name. Textures beside the model are found while it loads. A ".3ds"
    // model gets the ".jpg" beside it as its preview, or renders one and writes it there when it
    // can (a failure to write is logged and does not fail the load).
    void LoadFromFile(const std::string& path, std::uint32_t flags);
    // Format 0 or 1: an object file at the path with the extension ".qo3". Other formats raise
    // "Couldn't save mesh object. Unknown file format" (3DS files are not written).
    void Save(const std::string& path, int format);

    // An element of another mesh object (owned by its elements list).
    bool IsElement() const;

    // --- geometry and placement
    // The bounds of the own mesh and the elements in the object's frame, under the matrix when one
    // is given, with the scale matrix applied first when there is one; the empty box without
    // vertices.
    TBox3d GetModelBounds(const TMat4d* matrix);
    // Pivot := the middle of the model bounds; scale := 1 / the largest extent.
    void NormalizeSize();
    // Moves the model so that its origin lies at the minimum (-1), middle (0) or maximum (1) of
    // its bounds per axis; the object keeps its place in the room.
    void SetModelOrigin(int ax, int ay, int az);
    // Transforms the own mesh (with the scale matrix first) and every element by the matrix; a
    // mirroring matrix reverses the winding, so the faces stay front-facing.
    void BakeTransform(const TMat4d& m);
    // The local matrices of the object and of every element become the identity.
    void ResetElementMatrices();
    // Material names through the replacement rules ("old->new" texts), as command 134.
    void ReplaceMaterials(foundation::TObject* materials, const std::vector<std::string>& rules,
                          std::uint8_t flag);
    // Command 67 for the objects of the list: whether anything changed.
    bool SetMaterialByName(foundation::TBaseList* objects, const std::string& name,
                           TCommandParamsBase* params);
    // The whole object empty: no elements, no own geometry.
    void ClearModel();
    // The save dialog of command 69.
    void SaveWithDialog();

protected:
    // Commands 41 and 42: the own mesh's bounds under the stack (with the local matrix when asked
    // for), then the elements'.
    void AccumulateMeshBounds(foundation::TGetAABBParams* params, bool withLocal);
    // Command 40: the own mesh and the elements' meshes into the asking object's batches.
    void AddMeshData(foundation::TAddMeshDataParams* params);

private:
    void SizeSelectionBox();
    TAABBCube* EnsureSelectionBox();
    // Hidden with its wall: the hide-behind-walls switch is on, the flag is set and the parent
    // faces away from the eye.
    bool HiddenWithWall(const TVec3d& eye, const TMat4d& passMatrix);
    bool HiddenWithWall(render::TRenderPass& pass);
    // The active module shows the object.
    bool Shown();
    void DrawFootprint(render::TRenderPass& pass, std::uint32_t colour);
    void DrawDistanceLabels(render::TRenderPass& pass);
    void AddMeshToBatches(render::TMaterialMeshes* batches, const TMat4d* matrix);
    void ElementsCommand(std::uint8_t code, TCommandParamsBase* params);
};

// The parametric sphere: a variable mesh of triangle lists built from radius, segments around and
// rings.
class TSphere : public TGeometryObject {
public:
    double Radius = 0.1;
    std::int32_t Segments = 16;
    std::int32_t Rings = 8;

    void Assign(TBaseObject* source) override;
    void SetRadius(double value);
    void BuildMesh() override;

    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
};

} // namespace scene
