#pragma once
// Tile patterns and the project's tile set. A tile pattern is a catalogue tile as the project lays
// it: a scene object owning its copy of the tile, the tile's mesh (metres, centred, in z = 0) and
// one material per picture. The tile set is the child list of the patterns the project took from
// the catalogues; every tile cell of the tiling model refers to one of them.
//
//   TTilePattern          groups 0x102052 the tile (not written without bulk); read also 0x102051
//                         a mesh and 0x102053 the materials; then the scene object's records
//   TPatternTileInfo      0x101B12 waste (8 bytes); then the tile's records
//   TTilePatternMaterials 0x101201 ID; 0x4005 the material IDs in order (with two or more);
//                         groups 0x102054 one material each
//   TTileLib              groups 0x25001 one pattern each, named by its tile key
//
// Orientation codes 0 to 7: k div 2 quarter turns clockwise, odd codes diagonal. Tile cells are
// made through a factory that the tiling layer installs. UI thread only.
#include "catalogue/TileLib.h"
#include "foundation/TilePattern.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "scene/ChildList.h"
#include "scene/SceneObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace render {
struct TRenderPass;
}
namespace foundation {
class TIdentor;
}

namespace catalogue {

class TTilePattern;
class TTileLib;

inline constexpr std::uint32_t tagPatternWaste = 0x101B12;
inline constexpr std::uint32_t rolePatternMesh = 0x102051;
inline constexpr std::uint32_t rolePatternTile = 0x102052;
inline constexpr std::uint32_t rolePatternMaterials = 0x102053;
inline constexpr std::uint32_t rolePatternMaterial = 0x102054;

// The undo step code of a new random pattern and of the dispersion editor's edits.
inline constexpr std::uint8_t RandomPatternStepCode = 136;

// --- random numbers of new cells

// A uniform number in [0, 1). The program's source reseeds from the steady clock before each draw.
using TTileRandomSource = std::function<double()>;
// Replaces the source (nil puts the program's back).
void SetTileRandomSource(TTileRandomSource source);
double NextTileRandom();

// --- the cells of the tiling layer

// How a pattern makes a tile cell of a row: the tiling layer installs it.
struct TPatternCellFactory {
    // A new pattern row cell under the owner (a cell list).
    foundation::TObject* (*MakeCell)(foundation::TObject* owner) = nullptr;
    // Links the cell to the pattern (the cell takes PickCellPattern and RandomImageIndex).
    void (*SetTile)(foundation::TObject* cell, TTilePattern* pattern) = nullptr;
    void (*SetOrientation)(foundation::TObject* cell, std::int32_t orientation) = nullptr;
    void (*SetStepVector)(foundation::TObject* cell, const foundation::TVec3d& step) = nullptr;
    void (*MoveBy)(foundation::TObject* cell, const foundation::TVec3d& offset) = nullptr;
};
void SetPatternCellFactory(const TPatternCellFactory& factory);
const TPatternCellFactory& PatternCellFactory();

// -(k div 2) quarter turns in radians.
double OrientationAngle(std::int32_t orientation);

// --- materials

class TTilePatternMaterial : public render::TColorMaterial {
public:
    TTilePatternMaterial();
    // cmRenderFlags takes the frame's render flag word; then the base.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    int BatchOrder() const override { return -1; }
    bool Apply(render::TRenderPass& pass, bool highlight) override;
    void Unapply(render::TRenderPass& pass) override;
};

class TTilePatternMaterials : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    void InitTracking(foundation::TObject* owner) override;
    TTilePattern* Pattern() const;
    TTilePatternMaterial* MaterialAt(int index) const {
        return index >= 0 && index < Count ? dynamic_cast<TTilePatternMaterial*>(Items[index]) : nullptr;
    }
    // The material of picture i, made on first use with its base and bump textures.
    // Past the loaded entries, materials are made only up to the tile's number of pictures or
    // this margin, whichever is more.
    static constexpr int kMaterialMargin = 64;
    TTilePatternMaterial* GetMaterial(int index);
    bool ApplyMaterial(render::TRenderPass& pass, int index, bool highlight);
    void UnapplyMaterial(render::TRenderPass& pass, int index);
    void ResetDeviceState();
    // Every material first, then the base.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // After the load: the materials in the stored order (an ID found nowhere leaves its place empty).
    void RestoreOrder(foundation::TIdentor& ids);
    std::vector<std::uint32_t> PendingOrder;

private:
    void EndLoadUpdate();
    const void* loadLock_ = nullptr; // the load whose end unlocks the list's updates
};

// --- patterns

class TPatternTileInfo : public TTileInfo {
public:
    double Waste = 0.0;  // fraction added to the counted quantity
    bool Glossy = false; // the record's "glossy" is a non-zero integer (not stored)

    void Assign(foundation::TBaseObject* source) override;
    bool HasPreviewSource() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
};

class TTileMeshData : public render::TVariableMeshData {};

class TTilePattern : public scene::TBaseSceneObject, public foundation::ITilePattern {
public:
    TPatternTileInfo* Tile = nullptr;           // owned
    render::TMeshData* Mesh = nullptr;          // owned, made on first use
    TTilePatternMaterials* Materials = nullptr; // owned

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    // The materials first (cmRenderFlags among others), then the scene object.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    bool GetBoundingBox(foundation::TBox3d& box, const foundation::TMat4d* matrix) override;
    virtual TPatternTileInfo* TileInfo() { return Tile; }
    // The pattern a new cell of this pattern shows: the pattern itself.
    virtual TTilePattern* PickCellPattern() { return this; }

    // The tile key: kind (hexadecimal), tile name, width, height.
    std::string TileKey();
    std::string GetName() override { return TileKey(); }

    // Millimetres along the row; raises "Unknown orientation <k>" above 7.
    double SizeForOrientation(std::int32_t orientation);
    // The vector to the next row and the step to the next cell (metres; gap in metres).
    void CellGeometry(std::int32_t orientation, foundation::TVec3d& rowVector, double gap,
                      foundation::TVec3d& stepVector, const foundation::TVec3d& rowDirection,
                      const foundation::TVec3d& normal);

    // ITilePattern
    foundation::TObject* NewCell(foundation::TObject* owner, std::int32_t orientation,
                                 const foundation::TVec3d& perpendicular, const foundation::TVec3d& direction,
                                 const foundation::TVec3d& heightVector, const foundation::TVec3d& stepVector,
                                 bool axisAligned, double gap) override;
    void GetRowVectors(std::int32_t orientation, foundation::TVec3d& heightVector,
                       const foundation::TVec3d& perpendicular, const foundation::TVec3d& direction,
                       foundation::TVec3d& stepVector, double gap) override;
    double GetCellPitch(std::int32_t orientation) override { return SizeForOrientation(orientation); }
    bool IsWide() override { return Tile->Width >= Tile->Height; }
    bool IsSingleTile() override { return false; }
    bool GetBounds(foundation::TBox3d& box, double gap) override;
    foundation::TObject* GetSourceObject() override { return this; }
    bool IsSamePattern(foundation::ITilePattern* other) override;

    void BuildTileMesh();
    void Draw(render::TRenderPass& pass, int imageIndex, bool highlight);
    void DrawWithMaterial(render::TRenderPass& pass, int imageIndex, render::TTexture* texture,
                          render::TMeshData* mesh, bool highlight);
    void DrawPlain(render::TRenderPass& pass);
    // A cell cut by its area's border: the tile outline AND the clip contours (under the clip
    // matrix), added to the batches with the picture's material under cell matrix x pass matrix.
    void DrawClippedTile(render::TRenderPass& pass, const geometry::TContours* clip,
                         const foundation::TMat4d* clipMatrix, const foundation::TMat4d& cellMatrix,
                         int imageIndex, render::TMaterialMeshes* batches);
    // A random picture index, -1 without pictures.
    int RandomImageIndex();

    // The panel factory the design module hands to the tiles it drags (shared with it).
    void SetPanelFactory(foundation::TPannoPatternFactoryRef factory);
    const foundation::TPannoPatternFactoryRef& PanelFactory() const { return panelFactory_; }
    // The panel of a piece of a panel (a tile whose record holds a "panpos" text), made by the
    // factory on the first call and kept; nil without a factory or for any other tile.
    foundation::IPannoPattern* PannoPattern();

private:
    foundation::TPannoPatternFactoryRef panelFactory_;
    foundation::TObject* panel_ = nullptr; // owned, made once
};

// Texture coordinates onto the picture: u = x 1000 / width + 0.5, v = -y 1000 / height + 0.5.
void MapTileTexCoords(render::TMeshData* mesh, double width, double height);
// The tile's rectangle as the only ring of the set.
void MakeTileRectContour(TTileInfo* tile, geometry::TContours* contours);
// The mesh of a tile (outline tessellated, else two triangles) into the mesh.
void FillTileMesh(TTileInfo* tile, render::TMeshData* mesh);
std::string TileKeyOf(TTileInfo* tile);
void GetPatternPanelPosition(TTilePattern* pattern, std::string& panelId, int& index);
// The object's index in its owner list, -1 without one.
int IndexInOwner(foundation::TBaseObject* object);

// --- the tile set

class TRandomTilesPattern;

class TTileLib : public scene::TChildList {
public:
    // The scene asked for the patterns in use on a full save (command 45); nil: none is in use.
    foundation::TBaseObject* Scene = nullptr;

    TTilePattern* Pattern(int index) const { return dynamic_cast<TTilePattern*>(Items[index]); }
    TTilePattern* NewPattern();
    bool AddTile(TTileInfo* tile, TTilePattern*& pattern);
    void AddTiles(TTilesList* list, bool freeList);
    bool FindTile(TTileInfo* tile, int& index);
    bool FindByKey(const std::string& key, TTilePattern*& pattern, bool clearPictures);
    TTilesList* TilesLike(TTileInfo* tile);
    // Closes the current undo step with code 136 first, then appends a new random pattern.
    TRandomTilesPattern* NewRandomPattern();
    bool IsUsedByRandomPattern(TTileInfo* tile);
    bool RemoveUnlessUsed(TTileInfo* tile);
    bool RemoveEntriesNotInUse(const std::vector<TTilePattern*>& used);
    // The patterns the scene reports in use (command 45).
    std::vector<TTilePattern*> PatternsInUse();

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    // Pattern groups are made or found as by any child list. A group of another registered class
    // refills the pattern whose tile key is the group's name (FindByKey, pictures cleared); any
    // other group whose class is no tile pattern is damage.
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context, std::uint32_t tag,
                                               std::uint32_t id, const std::string& className) override;
};

class TProjectTileLib : public TTileLib {};

void RegisterPatternClasses();

} // namespace catalogue
