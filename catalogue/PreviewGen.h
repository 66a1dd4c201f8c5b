#pragma once
// Catalogue items and their previews: the preview bitmap with its file forms, the previews list of
// an item, the placeholder pictures, folder items, item lists, thread-safe weak references to
// bitmaps and items, and the reading of item sections out of a stream.
//
//   TPreviewsList    0x101201 ID; 0x101C21 number of bitmaps (written, passed over on reading);
//                    groups 0x101C22 one TPreviewBitmap each
//   TPreviewBitmap   0x101201 ID; 0x101C23 the picture as a BMP file image
//   TItemInfoList    0x101201 ID; groups 0x101B00 one item each, with its class name
//
// The item classes themselves (TItemInfo, TItemInfo2) are render/ItemInfo.h; the catalogue
// completes them when it registers its classes (catalogue/Registration.h).
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/WeakRefs.h"
#include "render/ItemInfo.h"
#include "ui/GridItems.h"

#include <QImage>
#include <QRect>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace foundation {
class TStream;
class TVirtualFile;
} // namespace foundation

namespace catalogue {

using render::TItemInfo;
using render::TItemInfo2;

inline constexpr std::uint32_t tagPreviewCount = 0x101C21;
inline constexpr std::uint32_t rolePreviewBitmap = 0x101C22;
inline constexpr std::uint32_t tagPreviewBitmapImage = 0x101C23;
inline constexpr std::uint32_t roleListItem = 0x101B00;

// The error of a preview file whose extension is neither ".bmp" nor ".jpg".
class EPreviewFormat : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDBRecord;

// One preview picture (24 bits per pixel unless loaded otherwise).
class TPreviewBitmap : public foundation::TSimpleObject, public foundation::IClusteredIO {
public:
    QImage Image;

    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }
    // A white picture of width x height, 24 bits per pixel.
    void SetSize(int width, int height);

    // ".bmp" loads a bitmap, ".jpg" a JPEG; any other extension (compared as written) raises
    // EPreviewFormat "unknown mesh preview fileformat".
    virtual void LoadFromFileByExt(const std::filesystem::path& fileName);
    // ".bmp" saves a bitmap; any other extension a JPEG of quality 100 under the name with ".jpg".
    virtual void SaveToFileByExt(const std::filesystem::path& fileName);

    void Assign(foundation::TBaseObject* source) override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// A weak reference to a preview bitmap: Lock answers it until Unlock, or nil once it died.
class TThreadSafeBitmap : public foundation::TThreadSafeWeakRef {
public:
    using TThreadSafeWeakRef::TThreadSafeWeakRef;
    TPreviewBitmap* LockBitmap() { return dynamic_cast<TPreviewBitmap*>(Lock()); }
};

// A weak reference to an item.
class TThreadSafeInfo : public foundation::TThreadSafeWeakRef {
public:
    using TThreadSafeWeakRef::TThreadSafeWeakRef;
    TItemInfo* LockInfo() { return dynamic_cast<TItemInfo*>(Lock()); }
};

// The preview bitmaps of one item, one per size (the width of a square preview).
class TPreviewsList : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    TThreadSafeBitmap LastFound; // the bitmap found last

    TPreviewBitmap* BitmapAt(int index) const { return static_cast<TPreviewBitmap*>(Items[index]); }
    // The bitmap of that width (the weak reference moves to it), or nil.
    TPreviewBitmap* FindSize(int size);
    // Adds a bitmap (the list takes it over); a cache, which changes nothing of the project.
    void AddBitmap(TPreviewBitmap* bitmap);

    void Destroy() override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// The two process-wide placeholder lists: made on first use, one picture per size.
class TNoPreviewsList : public TPreviewsList {
public:
    void InitTracking(foundation::TObject* owner) override;
    // size x size, white, black frames 2 and 4 pixels inside the edge.
    TPreviewBitmap* Placeholder(int size);
};
class TFolderPreviewsList : public TPreviewsList {
public:
    void InitTracking(foundation::TObject* owner) override;
    // size x size, white, the picture of the virtual file "FOLDER" centred (frames without it).
    TPreviewBitmap* Placeholder(int size);
};
TNoPreviewsList* NoPreviews();
TFolderPreviewsList* FolderPreviews();
// Frees both lists (the next use makes them again).
void FreePlaceholderLists();

// An owning list with a change callback called after every change notification.
class TNotifiedOwnList : public foundation::TBaseOwnList {
public:
    std::function<void(TNotifiedOwnList*)> OnChange;
    void Changed() override;
};

class TItemInfoList : public TNotifiedOwnList, public foundation::IClusteredIO {
public:
    std::function<void(TItemInfoList*)> OnSorted;
    foundation::TBaseObject* Extra = nullptr; // one further owned object

    TItemInfo* Item(int index) const { return static_cast<TItemInfo*>(Items[index]); }
    // Sorts with CompareItems, then calls OnSorted.
    void Sort();

    // A new item of that class owned by the list, appended.
    virtual TItemInfo* CreateItem(const foundation::TBaseClass& cls);
    virtual void WriteClusters(foundation::TClusterWriteContext& context);
    virtual int ReadCluster(foundation::TClusterReadContext& context);
    virtual foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                                       std::uint32_t role, const std::string& className,
                                                       std::uint32_t id);
    // The hints compared without regard to case.
    virtual int CompareItems(TItemInfo* a, TItemInfo* b);

    void Destroy() override;
    void Write(foundation::TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(foundation::TClusterReadContext& context) override { return ReadCluster(context); }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string&,
                                         std::uint32_t id) override {
        return CreateChildForTag(context, role, className, id);
    }
};

// A folder of a catalogue. The breadcrumb bar sees it as a ui::IFolderItem (through
// TFolderItemHolder, since it is freed only by FreeObject).
class TFolderInfo : public TItemInfo2, public ui::IFolderItem {
public:
    std::string FolderName;      // the default name
    std::string HintText;        // the folder's name as found
    std::string PreviewFilePath; // the "preview.jpg" taken
    bool HasOwnPreview = false;

    // ui::IGridItem / ui::IFolderItem.
    bool ShowsPreview() override { return TItemInfo2::ShowsPreview(); }
    bool IsFolderWithPreview() override { return HasOwnPreview; }
    bool GetHasPreview() override { return HasOwnPreview; }
    std::string GetPreviewFilePath() override { return PreviewFilePath; }
    // LoadFolderPreview(this, folderPath).
    void LoadFolderPreview(const std::string& folderPath) override;

    void Assign(foundation::TBaseObject* source) override;
    void DrawPreview(QPainter& painter, int size) override;
    bool HasPreviewSource() override { return true; }
    std::string GetDefaultName() override { return FolderName; }
    std::string GetHint() override { return HintText; }
    // The folder picture at 256.
    void RenderPreview(render::TPreviewImage& image) override;
};

// A folder item of the breadcrumb bar: owns a new TFolderInfo (freed with FreeObject) and answers
// for it. The catalogue installs it as the bar's folder item factory.
class TFolderItemHolder : public ui::IFolderItem {
public:
    TFolderItemHolder();
    ~TFolderItemHolder() override;
    TFolderItemHolder(const TFolderItemHolder&) = delete;
    TFolderItemHolder& operator=(const TFolderItemHolder&) = delete;

    TFolderInfo* Folder() const { return Info.get(); }

    bool ShowsPreview() override { return Info->ShowsPreview(); }
    bool IsFolderWithPreview() override { return Info->IsFolderWithPreview(); }
    bool GetHasPreview() override { return Info->GetHasPreview(); }
    std::string GetPreviewFilePath() override { return Info->GetPreviewFilePath(); }
    void LoadFolderPreview(const std::string& folderPath) override { Info->LoadFolderPreview(folderPath); }

private:
    foundation::TOwned<TFolderInfo> Info;
};

// A substitute root for reading a damaged item section: the group of its role goes to the target,
// every other group to the reader itself, which handles no records.
class TItemInfoReader : public foundation::TSimpleObject, public foundation::IClusteredIO {
public:
    foundation::TObject* Target = nullptr;
    std::uint32_t Role = 0;

    void Write(foundation::TClusterWriteContext&) override {}
    int ReadRecord(foundation::TClusterReadContext&) override { return foundation::rrNotMine; }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// --- items

// The item's preview of a size (see the completion of TItemInfo::GetPreview).
TPreviewBitmap* GetPreview(TItemInfo* item, int size, int column = 0, int row = 0,
                           render::TPreviewReadyEvent notify = {}, foundation::TObject* grid = nullptr);
// The item's DB record (made on first use).
TDBRecord* ItemDBRecord(TItemInfo* item);
TPreviewsList* ItemPreviews(TItemInfo* item);
TPreviewBitmap* ItemPreviewBitmap(TItemInfo2* item);

// The rectangle a w x h picture takes fitted into an s x s square with its proportions kept.
QRect PreviewFitRect(int width, int height, int size);

// The default hover window (through the installed preview windows; nothing without them).
void ShowLargePreview(TItemInfo* item, foundation::TObject* anchor, int size, bool anchoredAtBottom,
                      bool withCaption, const QRect& rect);
void HideLargePreview();

// When the folder holds "preview.jpg": its bytes become the item's preview JPEG, the preview file
// path is set and the item has its own preview.
void LoadFolderPreview(TFolderInfo* item, const std::filesystem::path& folder);

// A text starting with "!" is marked; the rest without leading blanks is answered.
std::string StripMarkPrefix(const std::string& text, bool& marked);

// Reads cluster file parts from the stream's position into the item until one reads without error;
// parts that are newer, of another content type or of an unknown compression are passed over. A
// damaged part is read again into a TItemInfoReader that sends the group of the role into the
// item; the reading then stops. Answers the last load result.
int ReadItemInfoStream(TItemInfo* item, foundation::TStream& stream, std::int32_t contentType,
                       std::uint32_t role);
// The same over a file; -1 when it cannot be opened.
int LoadItemInfoFile(TItemInfo* item, const std::filesystem::path& fileName, std::int32_t contentType,
                     std::uint32_t role);

// --- JPEG (libjpeg-turbo)

// A JPEG image as a 24-bit picture; a null image for data that is not a readable JPEG.
QImage DecodeJpeg(const std::uint8_t* data, std::size_t size);
// The picture as a baseline JPEG, 4:4:4 sampling, of the given quality.
std::vector<std::uint8_t> EncodeJpeg(const QImage& image, int quality = 100);

} // namespace catalogue
