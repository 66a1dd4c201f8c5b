#pragma once
// Catalogue items: every entry a catalogue grid shows (a tile, a mesh object, a material, a folder,
// a print item, a calculation row) is a model object with a name, a caption in each of the two UI
// languages, an optional DB record of free-form fields and a cache of preview pictures.
//
//   TItemInfo     0x101201 ID; 0x101A11 the display name; 0x101A14 / 0x101A15 the Russian and the
//                 English caption; child groups 0x101A10 the previews list, 0x101B14 the DB record
//   TItemInfo2    an item whose preview comes from one picture: 0x101A12 the preview as JPEG bytes
//
// The classes live here because materials and mesh objects derive their items from them. What
// needs the catalogue layer (the previews list, the DB record, the preview bitmap, JPEG coding and
// drawing) is reached through a completion table that the catalogue installs when it registers
// its classes (catalogue/Registration.h); until then an item has no previews list (its group is
// passed over on reading), no DB record and no bitmap.
//
// Derived classes write their own records first and call the inherited WriteClusters last (it
// clears the change flags); they read their records and pass the others to the inherited
// ReadCluster and SubObjectForTag. UI thread only.
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Streams.h"
#include "ui/GridItems.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace render {

inline constexpr std::uint32_t roleItemPreviews = 0x101A10;
inline constexpr std::uint32_t tagItemName = 0x101A11;
inline constexpr std::uint32_t tagItemPreviewJpeg = 0x101A12;
inline constexpr std::uint32_t tagItemCaptionRu = 0x101A14;
inline constexpr std::uint32_t tagItemCaptionEn = 0x101A15;
inline constexpr std::uint32_t roleItemDBRecord = 0x101B14;

class TItemInfo;
class TItemInfo2;

// The grid cell that waits for a preview: Routine(Self, item, column, row).
struct TPreviewReadyEvent {
    void (*Routine)(void* self, TItemInfo* item, int column, int row) = nullptr;
    void* Self = nullptr;
    explicit operator bool() const { return Routine != nullptr; }
};

// Asked to make a preview of a size later (it tells the waiting cell when done).
struct TPreviewRequestEvent {
    void (*Routine)(void* self, TItemInfo* item, int size) = nullptr;
    void* Self = nullptr;
    explicit operator bool() const { return Routine != nullptr; }
};

// Makes a preview bitmap of a size at once; the item's previews list takes the new object over.
struct TPreviewProviderEvent {
    foundation::TBaseObject* (*Routine)(void* self, TItemInfo* item, int size) = nullptr;
    void* Self = nullptr;
    explicit operator bool() const { return Routine != nullptr; }
};

// The picture a picture item renders as its preview: Width x Height words A8R8G8B8, rows from the
// top (the memory layout of a 32-bit Qt image).
struct TPreviewImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;

    // Width x height pixels, all of one colour.
    void Reset(int width, int height, std::uint32_t colour = 0xFFFFFFFFu);
    std::uint32_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// What the catalogue layer supplies. Every entry may be nil (the item then goes without).
struct TItemInfoCompletion {
    // A new previews list owned by the item.
    foundation::TBaseObject* (*CreatePreviews)(TItemInfo* item) = nullptr;
    // A new, empty DB record owned by the item.
    foundation::TBaseObject* (*CreateDBRecord)(TItemInfo* item) = nullptr;
    // The preview bitmap of a size (cache, provider, immediate or deferred request, placeholder).
    foundation::TObject* (*GetPreview)(TItemInfo* item, int size, int column, int row,
                                       TPreviewReadyEvent notify, foundation::TObject* grid) = nullptr;
    // Draws a picture item's preview bitmap fitted into a size x size square.
    void (*DrawPicture)(TItemInfo2* item, QPainter& painter, int size) = nullptr;
    // Makes sure a picture item has its preview bitmap and answers it.
    foundation::TBaseObject* (*EnsurePreviewBitmap)(TItemInfo2* item) = nullptr;
    // Fills a picture item's JPEG stream from its bitmap (rendering the bitmap first when needed).
    void (*FillPreviewJpeg)(TItemInfo2* item) = nullptr;
};

// Installs the table (the catalogue's registration does it once).
void CompleteItemInfos(const TItemInfoCompletion& completion);
const TItemInfoCompletion& ItemInfoCompletion();

class TItemInfo : public foundation::TBaseObject,
                  public foundation::IClusteredIO,
                  public foundation::INamedObject,
                  public ui::IGridItem {
public:
    // Fields, in order.
    bool CaptionSet[2] = {false, false};               // the caption of that language was given explicitly
    foundation::TBaseObject* DBRecordObject = nullptr; // the DB record (owned, made on first use)
    bool Marked = false;                               // a folder whose name begins with "!"
    std::string Name;
    std::string Captions[2];                     // 0 Russian, 1 English
    foundation::TBaseObject* Previews = nullptr; // the previews list (owned, made by Create)
    TPreviewReadyEvent PreviewReady;             // the grid cell that waits for a preview
    foundation::TObject* WaitingGrid = nullptr;
    int WaitingColumn = 0;
    int WaitingRow = 0;
    TPreviewRequestEvent PreviewRequest;
    TPreviewProviderEvent PreviewProvider;

    // --- virtual operations, in slot order (after those of TBaseObject)

    // Draws the item into a size x size square.
    virtual void DrawPreview(QPainter& painter, int size) = 0;
    virtual bool HasPreviewSource() = 0;
    virtual std::string GetDefaultName() = 0;
    virtual void WriteClusters(foundation::TClusterWriteContext& context);
    virtual int ReadCluster(foundation::TClusterReadContext& context);
    virtual foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                                     std::uint32_t role, const std::string& className,
                                                     const std::string& objectName, std::uint32_t id);
    // ui::IGridItem: how the item grids see the item (never deleted through it: FreeObject frees
    // an item).
    bool ShowsPreview() override { return true; }
    bool IsFolderWithPreview() override { return false; }
    virtual std::string GetDescription() { return GetDisplayName(); }
    virtual std::string GetHint() { return GetDisplayName(); }

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    // Name, captions with their set flags, previews, the waiting cell and the DB record (cloned).
    void Assign(foundation::TBaseObject* source) override;
    void Destroy() override;

    // INamedObject: the display name.
    std::string GetName() override { return GetDisplayName(); }
    // IClusteredIO goes to WriteClusters, ReadCluster and SubObjectForTag.
    void Write(foundation::TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(foundation::TClusterReadContext& context) override { return ReadCluster(context); }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override {
        return SubObjectForTag(context, role, className, objectName, id);
    }

    // The name, or the default name when the name is empty.
    std::string GetDisplayName();
    void SetName(const std::string& name);
    // The caption of the current UI language; of a language (0 Russian, 1 English; others 0).
    std::string GetCaption();
    std::string GetCaptionIn(int language);
    bool IsCaptionSet(int language);
    // When the text differs: the journal hook, then the caption and its set flag.
    void SetCaption(int language, const std::string& text);
    // Every caption not set explicitly becomes the display name.
    void DefaultCaptions();

    // The DB record, made on first use (nil while the catalogue has not completed the items).
    foundation::TBaseObject* DBRecord();
    bool HasDBRecord() const { return DBRecordObject != nullptr; }

    // The preview of a size (nil while the catalogue has not completed the items).
    foundation::TObject* GetPreview(int size, int column = 0, int row = 0, TPreviewReadyEvent notify = {},
                                    foundation::TObject* grid = nullptr);
};

class TItemInfo2 : public TItemInfo {
public:
    bool RenderFailed = false;
    foundation::TBaseObject* PreviewBitmap = nullptr;       // owned, made on demand
    std::unique_ptr<foundation::TMemoryStream> PreviewJpeg; // owned

    // Renders the item's picture (raises on failure).
    virtual void RenderPreview(TPreviewImage& image) = 0;

    void DrawPreview(QPainter& painter, int size) override;
    void AfterCreate() override;
    // Copies the bitmap and the JPEG bytes, or drops them when the source has none.
    void Assign(foundation::TBaseObject* source) override;
    void Destroy() override;
    // The JPEG first (made from the preview when there is none); nothing at all in light mode.
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    // The JPEG record; reading it drops the bitmap.
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // The preview bitmap, made from the JPEG, RenderPreview or the placeholder.
    foundation::TBaseObject* EnsurePreviewBitmap();
    // The JPEG stream filled from the preview.
    foundation::TMemoryStream& PreviewJpegStream();
    // The JPEG stream, made empty on first use.
    foundation::TMemoryStream& PreviewStream();
    bool HasPreviewJpeg() const { return PreviewJpeg && PreviewJpeg->Size() > 0; }
    // Frees the bitmap and the stream.
    void DropPreview();
};

} // namespace render
