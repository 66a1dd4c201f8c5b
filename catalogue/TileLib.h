#pragma once
// The tile catalogue: tiles (TTileInfo) with their pictures, normal maps, outline and material;
// the list of one catalogue folder (TTilesList) filled from ".qc3" catalogue files and from tile
// folders; the root object of a ".qc3" file (TQTC3Writer).
//
//   ".qc3" file     cluster file of kind 99, content type 3; root records 0x101B15 the catalogue
//                   flag (one byte), groups 0x101B01 one tile each (with its class name)
//   TTileInfo       0x101B02 kind, 0x101B0F code, 0x101B0C name, 0x101B0D width, 0x101B0E height,
//                   0x101B0B M number, 0x101B10 variant, 0x101B13 collection, 0x101B11 flags;
//                   groups 0x101B06 outline, 0x101B07 pictures, 0x101B16 picture normal maps,
//                   0x101B08 relief map, 0x101B09 material; then the item's own records
//   TTileImagesList 0x101201 ID, 0x101C11 count; groups 0x101C12 one picture each
//
// A tile folder is a folder whose name holds at least two "+": "code (variant)#name+width+height"
// followed by optional pieces ("M2" sets the M number). Its pictures are the ".qc3" files inside
// (plain image files whatever their extension), each with an optional ".nm" normal map beside it;
// the tile's relief map is "<folder name without extension>.nm" (else "<first piece>.nm") inside
// it; the outline is "<folder name>.txt" beside the folder. Sizes are millimetres.
//
// Directory scans never follow symbolic links. UI thread only.
#include "catalogue/PreviewGen.h"
#include "foundation/FileResource.h"
#include "foundation/PropertySource.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QPainter;
class QImage;
class QTransform;
class QRectF;

namespace foundation {
class TVirtualDirectory;
}
namespace geometry {
class TSimpleContours;
class TContours;
} // namespace geometry

namespace catalogue {

inline constexpr std::int32_t ckTileCatalogue = 99; // the kind of ".qc3" files
inline constexpr std::int32_t ctTileList = 3;

inline constexpr std::uint32_t roleTile = 0x101B01;
inline constexpr std::uint32_t tagTileKind = 0x101B02;
inline constexpr std::uint32_t roleTileContour = 0x101B06;
inline constexpr std::uint32_t roleTileImages = 0x101B07;
inline constexpr std::uint32_t roleTileRelief = 0x101B08;
inline constexpr std::uint32_t roleTileMaterial = 0x101B09;
inline constexpr std::uint32_t tagTileMNumber = 0x101B0B;
inline constexpr std::uint32_t tagTileName = 0x101B0C;
inline constexpr std::uint32_t tagTileWidth = 0x101B0D;
inline constexpr std::uint32_t tagTileHeight = 0x101B0E;
inline constexpr std::uint32_t tagTileCode = 0x101B0F;
inline constexpr std::uint32_t tagTileVariant = 0x101B10;
inline constexpr std::uint32_t tagTileFlags = 0x101B11;
inline constexpr std::uint32_t tagTileCollection = 0x101B13;
inline constexpr std::uint32_t tagCatalogueFlag = 0x101B15;
inline constexpr std::uint32_t roleTileNormalMaps = 0x101B16;
inline constexpr std::uint32_t tagImagesCount = 0x101C11;
inline constexpr std::uint32_t roleImagesItem = 0x101C12;

// Size, area and count columns of the quantity table.
inline constexpr std::uint32_t DefaultTileFlags = 776;
// The extensions of tile files, each followed by one blank.
inline constexpr std::string_view TileFileExtensions = ".qc3 ";

// The file resources of tiles: they add nothing but their class names.
class TTextureResource : public foundation::TFileResource {};
class TContoursResource : public foundation::TFileResource {};
class TMaterialResource : public foundation::TFileResource {};

// {6A659116-DF99-4B1F-9ADF-5B80147E2627}
inline constexpr foundation::TGuid IID_ITileDescription{
    0x6A659116, 0xDF99, 0x4B1F, {0x9A, 0xDF, 0x5B, 0x80, 0x14, 0x7E, 0x26, 0x27}};

// The description of a tile as the tiling model compares tiles.
class ITileDescription {
public:
    virtual std::string GetName() = 0;
    virtual double GetWidth() = 0;
    virtual double GetHeight() = 0;
    // The code, or the tile name when the code is empty.
    virtual std::string GetCode() = 0;
    virtual std::string GetVariant() = 0;
    virtual bool IsSameTileVariant(ITileDescription* other) = 0;
    virtual bool IsSameTileAs(ITileDescription* other) = 0;

protected:
    ~ITileDescription() = default;
};

// The pictures (or normal maps) of a tile, one texture resource each.
class TTileImagesList : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    TTextureResource* Item(int index) const { return static_cast<TTextureResource*>(Items[index]); }
    // A new resource appended.
    TTextureResource* Add();

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

class TTileInfo : public render::TItemInfo, public ITileDescription {
public:
    std::uint32_t Kind = 0;
    std::string Code;
    std::string Variant;
    std::string TileName;
    std::string Collection;
    double Width = 0.0, Height = 0.0; // millimetres
    std::int32_t MNumber = 0;
    // Display flags; read back as DefaultTileFlags when stored as 0 or for a tile of kind 27.
    std::uint32_t TileFlags = DefaultTileFlags;
    TTileImagesList* Images = nullptr;           // owned, always present
    TTileImagesList* NormalMaps = nullptr;       // owned, made on first use
    TTextureResource* ReliefMap = nullptr;       // owned, made on first use
    TContoursResource* ContourFile = nullptr;    // owned, made on first use
    TMaterialResource* Material = nullptr;       // owned, made on first use
    geometry::TContours* OutlineCache = nullptr; // owned, made on first use, not stored

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Assign(foundation::TBaseObject* source) override;
    void Destroy() override;
    void DrawPreview(QPainter& painter, int size) override;
    bool HasPreviewSource() override;
    std::string GetDefaultName() override { return TileName; }
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context, std::uint32_t role,
                                             const std::string& className, const std::string& objectName,
                                             std::uint32_t id) override;
    // The code and a line break when it differs from the name, then "name (w x h)" in metres.
    std::string GetDescription() override;
    std::string GetName() override { return TileName; }

    // ITileDescription
    double GetWidth() override { return Width; }
    double GetHeight() override { return Height; }
    std::string GetCode() override { return GetCodeOrName(); }
    std::string GetVariant() override { return Variant; }
    bool IsSameTileVariant(ITileDescription* other) override;
    bool IsSameTileAs(ITileDescription* other) override { return MatchesSize(other); }

    std::string GetCodeOrName() const { return Code.empty() ? TileName : Code; }
    const std::string& GetTileName() const { return TileName; }
    TTextureResource* ReliefResource();
    TContoursResource* ContoursResource();
    TMaterialResource* MaterialResource();
    TTileImagesList* ImageNormalMaps();
    void SetDefaultFlags() { TileFlags = DefaultTileFlags; }

    // Equal sizes, names and codes (exact comparisons).
    bool IsLike(const TTileInfo* other) const;
    // IsLike and equal variants.
    bool IsSameTile(const TTileInfo* other) const;
    // The other's size, name and code-or-name equal this tile's.
    bool MatchesSize(ITileDescription* other);

    // The outline in metres: cached; else the contour file's; else the tile's rectangle.
    geometry::TContours* TileContours();
    bool HasContours();
    bool HasBumpSource();
    // The face in metres, centred on the origin, in the plane z = 0.
    foundation::TBox3d GetTileBox() const;
    // Draws the first picture into the tile box under the transform (metres to device).
    void DrawTileImage(QPainter& painter, const QTransform& matrix);
    // The same with the tile's first picture decoded already (a caller drawing the tile often).
    void DrawTileImage(QPainter& painter, const QTransform& matrix, const QImage& picture);
    // Where the picture goes in the tile box (metres), by the size rule of DrawFittedPicture; empty
    // when it goes nowhere. Drawn there with smoothing under a transform, it is DrawTileImage.
    QRectF PictureRect(const QImage& picture) const;
    // The first picture, decoded (null without one); see CachedTilePicture.
    QImage FirstPicture();
};

// A new contour set owned by the resource, read from its bytes or its file (empty when neither).
geometry::TSimpleContours* LoadContoursResource(foundation::TFileResource* resource);
// The picture of a resource: from its bytes, else from its file; a null image when neither reads.
QImage LoadTilePicture(foundation::TFileResource* resource);
// The same through a bounded memory of decoded pictures keyed by their bytes: a picture drawn
// again (the same bytes, in any resource) is not decoded again.
QImage CachedTilePicture(foundation::TFileResource* resource);
// The picture fitted into a box (see the tile's size rule) and stretched there with smoothing.
void DrawFittedPicture(QPainter& painter, const QImage& image, double tileWidth, double tileHeight,
                       const QRectF& box);
// Names read from ".qc3" files may lead into the folder (it joins the file resource roots unless a
// root holds it already).
void AddCatalogueFolderRoot(const std::filesystem::path& folder);
// The panel of a catalogue item: the record's "pid" (empty when none) and "pidx" (0 when missing
// or no integer); the index is left alone when the item has no "pid".
void GetTilePanelPosition(render::TItemInfo* item, std::string& panelId, int& index);
// The positions a piece of a panel takes in the panel's table: the record's "panpos" when it holds
// a text; false (and positions empty) when the item has no record, no "panpos" or one of no text.
bool GetTilePanelPositions(render::TItemInfo* item, std::string& positions);

// --- tile folder names

struct TTileFolderName {
    std::string Code, Variant, Name;
    double Width = 0.0, Height = 0.0;
    std::int32_t MNumber = 0;
    std::string Title; // the first piece
};
// At least two "+".
bool IsTileFolderName(std::string_view name);
// The pieces of a tile folder name (sizes read with either decimal separator; 0 when no number).
TTileFolderName ParseTileFolderName(std::string_view name);
// The collection named by a folder: quotes removed, first character upper case, the rest lower.
std::string CollectionFromFolderName(std::string_view name);
// The lower-case extension is one of TileFileExtensions.
bool IsTileFileName(std::string_view name);

// The entries of a catalogue folder: its sub-folders and its files apart, each sorted without
// regard to case; symbolic links are left out (a catalogue never follows a link out of itself).
struct TFolderEntries {
    std::vector<std::string> Files, Folders;
    std::unordered_set<std::string> FileSet;
    bool HasFile(const std::string& name) const { return FileSet.count(name) != 0; }
};
TFolderEntries ListFolder(const std::filesystem::path& folder);

class TTilesList : public TItemInfoList {
public:
    // The virtual directory of the tile library and the local folder it mirrors (nil: none).
    foundation::TVirtualDirectory* VFSDirectory = nullptr;
    std::filesystem::path VFSLocalRoot;
    std::uint8_t CatalogueFlag = 0; // from the last ".qc3" read

    TTileInfo* Tile(int index) const { return dynamic_cast<TTileInfo*>(Item(index)); }

    // Fills the list from a tile folder, a directory of the virtual directory or a disk folder.
    void ScanFolder(const std::filesystem::path& path, bool recursive);
    void LoadFile(const std::filesystem::path& folder, const std::string& name);
    void LoadCatalogueFile(const std::filesystem::path& folder, const std::string& name);
    void LoadCatalogueStream(foundation::TStream& stream);
    void LoadTileFolder(const std::filesystem::path& parent, const std::string& name);
    void AddFolderItem(const std::filesystem::path& path, const std::string& folderName);
    // A new list without owner holding (not owning) the items like the tile.
    TTilesList* TilesLike(const TTileInfo* tile);

    int CompareItems(render::TItemInfo* a, render::TItemInfo* b) override;

private:
    void ScanVirtualDirectory(foundation::TVirtualDirectory* directory, const std::filesystem::path& local,
                              bool recursive);
    void ScanDiskFolder(const std::filesystem::path& path, bool recursive);
    void LoadListedTileFolder(const std::filesystem::path& parent, const std::string& name,
                              const void* parentListing);
};

// The root of a ".qc3" file under its tile list.
class TQTC3Writer : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    std::uint8_t CatalogueFlag = 0;

    TTilesList* List() const;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// Writes the list's tiles as a ".qc3" catalogue (the catalogue flag of the list).
void SaveCatalogueStream(TTilesList* list, foundation::TStream& stream);

void RegisterTileClasses();

} // namespace catalogue
