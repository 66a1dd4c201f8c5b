/*
 * Finds, makes, draws and stores the preview pictures of catalogue items. GetPreviewHook looks in
 * the item's TPreviewsList, then tries the item's provider, draws at once or passes on a request,
 * and answers a shared placeholder while no picture is there. The item's base picture is kept
 * apart from these sized ones: EnsurePreviewBitmapHook makes it and DrawPictureHook fits it into a
 * square. Bitmaps and lists also write and read themselves as cluster records.
 * CompleteCatalogueItems hands the hooks to the render layer, and RegisterItemClasses makes the
 * classes known by name to the loading code.
 */
#include "catalogue/PreviewGen.h"

#include "catalogue/Price.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Cp1251.h"
#include "foundation/FileStreams.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/VirtualFS.h"

#include <QBuffer>
#include <QPainter>

#include <cstring>
#include <fstream>
#include <iterator>

namespace catalogue {

using namespace foundation;

namespace {
// Reads the file to its end as raw bytes. Callers rely on the exception to tell a file that cannot
// be opened from an empty one, which gives an empty vector.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file \"" + path.string() + "\"");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QImage ImageOfPreview(const render::TPreviewImage& preview) {
    // The size check covers the copy below: width x height pixels must be present, so a 256 x 256
    // picture needs at least 65536 of them. More are allowed and ignored.
    if (preview.Width <= 0 || preview.Height <= 0 ||
        preview.Pixels.size() < static_cast<std::size_t>(preview.Width) * preview.Height)
        throw Exception("empty preview picture");
    // RGB32 has four bytes per pixel, like the source rows, so each row can be copied whole. The
    // 24-bit form is made only afterwards.
    QImage image(preview.Width, preview.Height, QImage::Format_RGB32);
    for (int y = 0; y < preview.Height; ++y)
        std::memcpy(image.scanLine(y), preview.Pixels.data() + static_cast<std::size_t>(y) * preview.Width,
                    static_cast<std::size_t>(preview.Width) * 4);
    return image.convertToFormat(QImage::Format_RGB888);
}

void DrawFrames(QImage& image) {
    int w = image.width(), h = image.height();
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen makes drawRect cover one pixel more than the width given, hence the extra - 1.
    // With w = 100 and inset 2 the width is 95, the frame covers columns 2 to 97, and two columns
    // stay free on each side. A picture too small for a frame goes without it.
    for (int inset : {2, 4})
        if (w - 2 * inset > 0 && h - 2 * inset > 0)
            painter.drawRect(inset, inset, w - 1 - 2 * inset, h - 1 - 2 * inset);
}

// The picture of the virtual file "FOLDER", or a null image.
QImage FolderPicture() {
    TVirtualFile* file = nullptr;
    if (!VirtualFS()->FindFileDeep("FOLDER", file)) return {};
    std::string bytes;
    // The bytes come from a resource file or a memory file. For another kind of file they stay
    // empty and the result is a null image, as it is when the data cannot be decoded.
    if (auto* resource = dynamic_cast<TResourceFile*>(file))
        bytes = resource->GetAsString();
    else if (auto* memory = dynamic_cast<TMemoryFile*>(file))
        if (TMemoryStream* stream = memory->GetStream())
            bytes.assign(reinterpret_cast<const char*>(stream->Memory()),
                         static_cast<std::size_t>(stream->Size()));
    QImage image;
    if (!bytes.empty())
        image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}

TPreviewBitmap* NewBitmap(TObject* owner, const QImage& image) {
    auto* bitmap = TBaseObject::New<TPreviewBitmap>(owner);
    bitmap->Image = image;
    return bitmap;
}

// An item of the list that a child group's ID names already: in the list, or in the load's ID map
// when the object found there belongs to the list.
TObject* ExistingChild(TClusterReadContext& context, TBaseList* list, std::uint32_t id) {
    // An ID of 0 counts as no ID, so such a child is made anew.
    if (id == 0) return nullptr;
    // A long list's items are found through the load's index of them (no walk per child).
    if (const int index = LoadIndexOfID(context, list, id); index >= 0) return list->Items[index];
    TObject* mapped = nullptr;
    // The load's map can hold objects from elsewhere, so the IndexOf test is what keeps a foreign
    // object with this ID from being answered as an item of the list.
    if (context.Identor && context.Identor->TryGetObject(id, mapped) && mapped && list->IndexOf(mapped) >= 0)
        return mapped;
    return nullptr;
}

// Both are null until NoPreviews or FolderPreviews is first called, and again after
// FreePlaceholderLists.
TNoPreviewsList* noPreviews = nullptr;
TFolderPreviewsList* folderPreviews = nullptr;
} // namespace

// ---------------------------------------------------------------------------------------------
// TPreviewBitmap

void TPreviewBitmap::SetSize(int width, int height) {
    // Negative sizes become 0. A side of 0 gives a null image, on which the fill has no effect.
    Image = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB888);
    Image.fill(Qt::white);
}

void TPreviewBitmap::LoadFromFileByExt(const std::filesystem::path& fileName) {
    // The extension is compared with its case, so ".JPG" ends in the EPreviewFormat branch. Both
    // decoders work on a local image first, so a failed load leaves the present Image as it was.
    std::string ext = fileName.extension().string();
    if (ext == ".bmp") {
        std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
        QImage image;
        if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"))
            throw Exception("Bitmap image is not valid");
        Image = image;
    } else if (ext == ".jpg") {
        std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
        QImage image = DecodeJpeg(bytes.data(), bytes.size());
        if (image.isNull()) throw Exception("JPEG error: the file is not a readable JPEG image");
        Image = image;
    } else {
        throw EPreviewFormat("unknown mesh preview fileformat");
    }
}

void TPreviewBitmap::SaveToFileByExt(const std::filesystem::path& fileName) {
    if (fileName.extension().string() == ".bmp") {
        if (!Image.save(QString::fromStdString(fileName.string()), "BMP"))
            throw Exception("Cannot create file \"" + fileName.string() + "\"");
        return;
    }
    std::filesystem::path target = fileName;
    // The name actually written can differ from the one passed in: "a.png" is saved as "a.jpg".
    target.replace_extension(".jpg");
    std::vector<std::uint8_t> bytes = EncodeJpeg(Image, 100);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception("Cannot create file \"" + target.string() + "\"");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Exception("Cannot write file \"" + target.string() + "\"");
}

void TPreviewBitmap::Assign(TBaseObject* source) {
    // copy() gives this bitmap its own pixels at once instead of sharing them with the source. A
    // source of another class leaves Image alone and goes to the base class only.
    if (auto* src = dynamic_cast<TPreviewBitmap*>(source)) Image = src->Image.copy();
    TSimpleObject::Assign(source);
}

void TPreviewBitmap::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        // The BMP file image is built in memory first, because the record is written as one buffer
        // with a known length.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Image.save(&buffer, "BMP");
        context.Writer->WriteBuffer(tagPreviewBitmapImage, bytes.constData(),
                                    static_cast<std::size_t>(bytes.size()));
    }
    EndObjectWrite(context, this);
}

int TPreviewBitmap::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagPreviewBitmapImage) {
        std::vector<std::uint8_t> bytes = context.Reader->ReadBytes();
        QImage image;
        // An empty or undecodable record keeps the present Image. It still counts as handled, so
        // one bad picture does not by itself make the bitmap refuse the record.
        if (!bytes.empty() && image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"))
            Image = image;
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TPreviewBitmap::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                         const std::string&, std::uint32_t) {
    // A bitmap has no child objects, so a group found inside one is passed over.
    return TChildAnswer::Skip();
}

// ---------------------------------------------------------------------------------------------
// TPreviewsList

TPreviewBitmap* TPreviewsList::FindSize(int size) {
    // Only the width is compared, which is enough while the previews are square. On a miss
    // LastFound keeps its earlier target.
    for (int i = 0; i < Count; ++i) {
        auto* bitmap = dynamic_cast<TPreviewBitmap*>(Items[i]);
        if (bitmap && bitmap->Width() == size) {
            LastFound.SetTarget(bitmap);
            return bitmap;
        }
    }
    return nullptr;
}

void TPreviewsList::AddBitmap(TPreviewBitmap* bitmap) {
    if (!bitmap) return;
    // Owner and membership are each set only where missing, so a bitmap created with this list as
    // owner, or added before, does not end up in it twice.
    if (bitmap->Owner != this) bitmap->SetOwner(this);
    // A preview is made from the item's picture when first drawn: no change of the project.
    if (IndexOf(bitmap) < 0) AddCachedItem(bitmap);
    LastFound.SetTarget(bitmap);
}

void TPreviewsList::Destroy() {
    // The weak reference lets go before the base class takes the list down, so it does not point
    // to one of the bitmaps during that.
    LastFound.Detach();
    TBaseOwnList::Destroy();
}

void TPreviewsList::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        // The count is written ahead of the bitmaps. Reading does not need it, since the list
        // grows by one with each bitmap group.
        context.Writer->WriteInteger(tagPreviewCount, Count);
    }
    if (WritesChildren(context, this)) context.Writer->WriteItems(context, this, rolePreviewBitmap);
    EndObjectWrite(context, this);
}

int TPreviewsList::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagPreviewCount) return rrSkip;
    return rrNotMine;
}

// Answers the object that the group's records are to be read into: the bitmap already there under
// this ID, or else a new one. A null answer means the role is not one of this list's.
TChildAnswer TPreviewsList::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                        const std::string& className, const std::string&, std::uint32_t id) {
    if (role != rolePreviewBitmap && role != tagRestoreObject) return nullptr;
    // A group without a class name gets a plain TPreviewBitmap. A given name must belong to a
    // creatable class derived from it, which is also what makes the static_cast below valid;
    // otherwise the load is marked damaged and aborted.
    const TBaseClass* cls = &ClassOf<TPreviewBitmap>();
    if (!className.empty()) {
        cls = BaseClassRegistry().TryFind(className);
        if (!cls || !cls->InheritsFrom(ClassOf<TPreviewBitmap>()) || !cls->CanCreate()) {
            detail::MarkLoadDamaged();
            return TChildAnswer::Abort();
        }
    }
    if (TObject* existing = ExistingChild(context, this, id)) return existing;
    auto* bitmap = static_cast<TPreviewBitmap*>(cls->Create(this));
    // The bitmap may have joined the list while it was created with the list as owner, so
    // membership is tested before adding.
    if (bitmap->Owner == this && IndexOf(bitmap) < 0) Add(bitmap);
    // The stored ID is set directly only when the load does not work with an ID map.
    if (id != 0 && !context.UseIDMap) bitmap->SetID(id);
    return bitmap;
}

// ---------------------------------------------------------------------------------------------
// Placeholders

namespace {

// The list's placeholder of the size: the one made before, else a new white square that draw
// paints on, kept in the list.
template <class Draw>
TPreviewBitmap* PlaceholderOf(TPreviewsList& list, int size, Draw draw) {
    // FindSize also moves LastFound to the placeholder it finds, as AddBitmap does for a new one.
    if (TPreviewBitmap* found = list.FindSize(size)) return found;
    QImage image(std::max(size, 1), std::max(size, 1), QImage::Format_RGB888);
    image.fill(Qt::white);
    draw(image);
    TPreviewBitmap* bitmap = NewBitmap(&list, image);
    list.AddBitmap(bitmap);
    return bitmap;
}

} // namespace

void TNoPreviewsList::InitTracking(TObject* owner) {
    TPreviewsList::InitTracking(owner);
    // Cleared after the base call, so that whatever the base class sets there does not stand.
    Tracked = false;
}

TPreviewBitmap* TNoPreviewsList::Placeholder(int size) {
    return PlaceholderOf(*this, size, [](QImage& image) { DrawFrames(image); });
}

void TFolderPreviewsList::InitTracking(TObject* owner) {
    TPreviewsList::InitTracking(owner);
    Tracked = false;
}

TPreviewBitmap* TFolderPreviewsList::Placeholder(int size) {
    // The virtual file is looked up only when a size is made for the first time. A size already in
    // the list keeps its picture until FreePlaceholderLists.
    return PlaceholderOf(*this, size, [](QImage& image) {
        const QImage picture = FolderPicture();
        if (picture.isNull()) {
            DrawFrames(image);
        } else {
            QPainter painter(&image);
            // The picture is centred at its own size, without scaling. In a 100 x 100 square a 40
            // x 30 picture starts at (30, 35); one larger than the square gets negative offsets
            // and is cut at the edges.
            painter.drawImage((image.width() - picture.width()) / 2, (image.height() - picture.height()) / 2,
                              picture);
        }
    });
}

TNoPreviewsList* NoPreviews() {
    // The list has no owner, so it lives until FreePlaceholderLists is called.
    if (!noPreviews) noPreviews = TBaseObject::New<TNoPreviewsList>(nullptr);
    return noPreviews;
}

TFolderPreviewsList* FolderPreviews() {
    if (!folderPreviews) folderPreviews = TBaseObject::New<TFolderPreviewsList>(nullptr);
    return folderPreviews;
}

// Bitmaps answered by Placeholder belong to these lists, so a pointer to one must not be used
// after this call. PlaceholderCopy gives a bitmap that does not depend on them.
void FreePlaceholderLists() {
    FreeAndNil(noPreviews);
    FreeAndNil(folderPreviews);
}

// ---------------------------------------------------------------------------------------------
// Lists

void TNotifiedOwnList::Changed() {
    TBaseOwnList::Changed();
    if (OnChange) OnChange(this);
}

void TItemInfoList::Sort() {
    // The base sort hands over two positions, not items, so Item turns them into items first.
    // CompareItems is virtual, which lets a derived list choose its own order.
    TBaseList::Sort([this](TBaseList*, int a, int b) { return CompareItems(Item(a), Item(b)); });
    if (OnSorted) OnSorted(this);
}

TItemInfo* TItemInfoList::CreateItem(const TBaseClass& cls) {
    TBaseObject* obj = cls.Create(this);
    auto* item = dynamic_cast<TItemInfo*>(obj);
    if (!item) {
        // The rejected object was created with this list as owner, so it is freed before the
        // exception leaves.
        FreeObject(obj);
        throw Exception("Class " + cls.ClassName() + " is not a TItemInfo");
    }
    // A new item is at most the last one already (a constructor that joined the list itself).
    if (Count == 0 || Items[Count - 1] != item) Add(item);
    return item;
}

void TItemInfoList::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteObjectIDRecord(context, this);
    if (WritesChildren(context, this)) context.Writer->WriteItems(context, this, roleListItem);
    EndObjectWrite(context, this);
}

int TItemInfoList::ReadCluster(TClusterReadContext& context) {
    return ReadObjectIDRecord(context, this) ? rrHandled : rrNotMine;
}

TChildAnswer TItemInfoList::CreateChildForTag(TClusterReadContext& context, std::uint32_t role,
                                              const std::string& className, std::uint32_t id) {
    if (role != roleListItem && role != tagRestoreObject) return nullptr;
    // Unlike in TPreviewsList there is no default class: the name is looked up even when empty,
    // and a class that is unknown, not a TItemInfo or not creatable aborts the load as damaged.
    const TBaseClass* cls = BaseClassRegistry().TryFind(className);
    if (!cls || !cls->InheritsFrom(ClassOf<TItemInfo>()) || !cls->CanCreate()) {
        detail::MarkLoadDamaged();
        return TChildAnswer::Abort();
    }
    if (TObject* existing = ExistingChild(context, this, id)) return existing;
    // Going through the virtual CreateItem lets a derived list's own way of making items apply to
    // loaded ones too.
    TItemInfo* item = CreateItem(*cls);
    if (id != 0 && !context.UseIDMap) item->SetID(id);
    return item;
}

int TItemInfoList::CompareItems(TItemInfo* a, TItemInfo* b) {
    return CompareTextCI(a->GetHint(), b->GetHint());
}

void TItemInfoList::Destroy() {
    // Extra is not one of the list's items, so it is freed here, while the items are still in
    // place.
    FreeAndNil(Extra);
    TNotifiedOwnList::Destroy();
}

// ---------------------------------------------------------------------------------------------
// TFolderInfo

void TFolderInfo::Assign(TBaseObject* source) {
    if (auto* src = dynamic_cast<TFolderInfo*>(source)) {
        FolderName = src->FolderName;
        HintText = src->HintText;
        PreviewFilePath = src->PreviewFilePath;
        // The path and the flag are copied together because they describe the same "preview.jpg";
        // its bytes are not copied here.
        HasOwnPreview = src->HasOwnPreview;
    }
    TItemInfo2::Assign(source);
}

void TFolderInfo::LoadFolderPreview(const std::string& folderPath) {
    // The qualified name is needed: inside the class the method of the same name hides the free
    // function.
    catalogue::LoadFolderPreview(this, std::filesystem::path(folderPath));
}

void TFolderInfo::DrawPreview(QPainter& painter, int size) {
    // Without a picture of its own the folder is drawn from the shared placeholder made for
    // exactly this size. No bitmap is created for the item, and nothing is scaled.
    if (!PreviewBitmap && !HasPreviewJpeg()) {
        painter.drawImage(0, 0, FolderPreviews()->Placeholder(size)->Image);
        return;
    }
    TItemInfo2::DrawPreview(painter, size);
}

void TFolderInfo::RenderPreview(render::TPreviewImage& image) {
    const QImage& picture = FolderPreviews()->Placeholder(256)->Image;
    // Converted to four bytes per pixel, because the loop copies width * 4 bytes into each row of
    // the target.
    QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    image.Reset(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(&image.At(0, y), rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 4);
}

// ---------------------------------------------------------------------------------------------
// TFolderItemHolder

TFolderItemHolder::TFolderItemHolder() : Info(TBaseObject::New<TFolderInfo>(nullptr)) {}
TFolderItemHolder::~TFolderItemHolder() = default;

// ---------------------------------------------------------------------------------------------
// TItemInfoReader

TChildAnswer TItemInfoReader::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                          const std::string&, std::uint32_t) {
    // Answering the reader itself for other groups makes the load go on into them, so the group of
    // the wanted role is also found when nested deeper.
    if (role == Role && Target) return Target;
    return this;
}

// ---------------------------------------------------------------------------------------------
// Items

TPreviewsList* ItemPreviews(TItemInfo* item) {
    return item ? dynamic_cast<TPreviewsList*>(item->Previews) : nullptr;
}

// Null for a null item, or when the item's record is of another class. DBRecord() can create the
// record, so this is more than a plain lookup.
TDBRecord* ItemDBRecord(TItemInfo* item) {
    return item ? dynamic_cast<TDBRecord*>(item->DBRecord()) : nullptr;
}

TPreviewBitmap* ItemPreviewBitmap(TItemInfo2* item) {
    return item ? dynamic_cast<TPreviewBitmap*>(item->PreviewBitmap) : nullptr;
}

TPreviewBitmap* GetPreview(TItemInfo* item, int size, int column, int row, render::TPreviewReadyEvent notify,
                           TObject* grid) {
    // The item must not be null here, unlike in the three lookups above.
    return dynamic_cast<TPreviewBitmap*>(item->GetPreview(size, column, row, notify, grid));
}

QRect PreviewFitRect(int width, int height, int size) {
    // A picture without an area has no proportions to keep, and this also avoids a division by
    // zero below.
    if (width <= 0 || height <= 0) return QRect(0, 0, size, size);
    if (width > height) {
        // The longer side fills the square and the other is scaled and centred: 400 x 300 in 256
        // gives h = 256 * 300 / 400 = 192 and the rectangle (0, 32, 256, 192). The product is
        // taken in long long so that large sizes do not overflow.
        int h = static_cast<int>(static_cast<long long>(size) * height / width);
        return QRect(0, (size - h) / 2, size, h);
    }
    int w = static_cast<int>(static_cast<long long>(size) * width / height);
    return QRect((size - w) / 2, 0, w, size);
}

void ShowLargePreview(TItemInfo* item, TObject* anchor, int size, bool anchoredAtBottom, bool withCaption,
                      const QRect& rect) {
    // The anchor is a window of the shell when it is one at all.
    (void)anchor;
    if (ui::IPreviewWindows* windows = ui::PreviewWindows())
        windows->ShowLargePreview(item, nullptr, size, anchoredAtBottom, withCaption, rect);
}

void HideLargePreview() {
    if (ui::IPreviewWindows* windows = ui::PreviewWindows()) windows->HideLargePreview();
}

void LoadFolderPreview(TFolderInfo* item, const std::filesystem::path& folder) {
    if (!item) return;
    std::filesystem::path file = folder / "preview.jpg";
    std::error_code ec;
    // The error_code form does not throw; a missing or unreachable file simply ends the call.
    if (!std::filesystem::is_regular_file(file, ec)) return;
    std::vector<std::uint8_t> bytes;
    try {
        // The bytes are read before the item is touched, so a failed read leaves its earlier
        // preview in place.
        bytes = ReadWholeFile(file);
    } catch (const std::exception&) {
        return;
    }
    item->PreviewStream().Assign(std::move(bytes));
    // EnsurePreviewBitmapHook answers an existing bitmap before it looks at the JPEG, so the old
    // bitmap must go or it would hide the new picture.
    FreeAndNil(item->PreviewBitmap);
    item->PreviewFilePath = file.string();
    item->HasOwnPreview = true;
}

std::string StripMarkPrefix(const std::string& text, bool& marked) {
    // Only the very first character counts, and only one mark is removed: "! Wall" gives "Wall",
    // "!!a" gives "!a", "!" gives an empty marked text, and " !a" comes back unchanged and
    // unmarked.
    marked = !text.empty() && text[0] == '!';
    if (!marked) return text;
    std::size_t start = 1;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr(start);
}

int ReadItemInfoStream(TItemInfo* item, TStream& stream, std::int32_t contentType, std::uint32_t role) {
    // Stays the answer when the stream holds no cluster part at the starting position.
    int result = clrNotClusterFile;
    while (true) {
        std::int64_t start = stream.Position();
        std::int64_t size = stream.Size();
        if (size - start < ClusterPartStartSize) break;
        std::uint8_t head[ClusterPartStartSize];
        stream.ReadBuffer(head, sizeof head);
        // The head was only looked at; the loader has to start at the beginning of the part.
        stream.SetPosition(start);
        if (std::memcmp(head, ClusterMagic, sizeof ClusterMagic) != 0) break;
        TClusterHeader header = TClusterHeader::Decode(head + sizeof ClusterMagic);
        std::int64_t end = header.EndPosition;
        // An end of 0, past the stream or inside the part's own head is replaced by the stream's
        // end: in 1000 bytes, an end of 5000 becomes 1000. Since end then lies at least one head
        // beyond start, every skip moves forward and the loop must finish.
        if (end == 0 || end > size || end < start + ClusterPartStartSize) end = size;

        result = LoadCatalogueClusterFile(stream, item, 0, contentType);
        if (result == clrOK) break;
        // These results concern this part alone, so the next one may still be readable. If none
        // follows, the last of these results is answered.
        if (result == clrNewerVersion || result == clrWrongContentType || result == clrBadCompression ||
            result == clrWrongKind) {
            stream.SetPosition(end);
            if (end >= size) break;
            continue;
        }
        // Damaged: the part once more, sending only the item's own group into the item.
        stream.SetPosition(start);
        // The reader is freed when this block is left, while the item is only pointed to by
        // Target. The answer remains the result of the first load; that of this second pass is not
        // used.
        TOwned<TItemInfoReader> reader(TBaseObject::CreateWithID<TItemInfoReader>(nullptr, 0));
        reader->Target = item;
        reader->Role = role;
        LoadClusterFile(stream, reader.get(), 0, contentType);
        break;
    }
    return result;
}

int LoadItemInfoFile(TItemInfo* item, const std::filesystem::path& fileName, std::int32_t contentType,
                     std::uint32_t role) {
    try {
        TFileStream stream(fileName, TFileMode::OpenRead);
        return ReadItemInfoStream(item, stream, contentType, role);
    } catch (const EFOpenError&) {
        return clrDamaged;
    }
}

// ---------------------------------------------------------------------------------------------
// The completion of the render layer's items

namespace {
TBaseObject* CreatePreviewsHook(TItemInfo* item) {
    return TBaseObject::New<TPreviewsList>(item);
}

TBaseObject* CreateDBRecordHook(TItemInfo* item) {
    return TBaseObject::New<TDBRecord>(item);
}

TPreviewBitmap* PlaceholderCopy(TObject* owner, int size) {
    // The picture is copied so that the item gets a bitmap of its own, which can be freed with
    // FreeAndNil while the shared placeholder stays in its list.
    return NewBitmap(owner, NoPreviews()->Placeholder(size)->Image.copy());
}

// Without a previews list or a preview source the answer is the shared placeholder. It is not put
// into the item's list, so a later call looks for a real picture again.
TObject* GetPreviewHook(TItemInfo* item, int size, int column, int row, render::TPreviewReadyEvent notify,
                        TObject* grid) {
    TPreviewsList* previews = ItemPreviews(item);
    if (previews)
        if (TPreviewBitmap* found = previews->FindSize(size)) return found;
    if (previews && item->HasPreviewSource()) {
        if (item->PreviewProvider) {
            // The provider is asked directly and its bitmap goes into the list. An object of
            // another class is freed, and the placeholder is answered for this call.
            TBaseObject* made = item->PreviewProvider.Routine(item->PreviewProvider.Self, item, size);
            if (auto* bitmap = dynamic_cast<TPreviewBitmap*>(made)) {
                previews->AddBitmap(bitmap);
                return bitmap;
            }
            FreeObject(made);
        } else if (!item->PreviewRequest) {
            TPreviewBitmap* bitmap = TBaseObject::New<TPreviewBitmap>(previews);
            bitmap->SetSize(size, size);
            {
                // The inner block ends the painter before the bitmap is added to the list and the
                // ready event runs.
                QPainter painter(&bitmap->Image);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                item->DrawPreview(painter, size);
            }
            previews->AddBitmap(bitmap);
            // This event and its cell were stored by an earlier call that had to wait; the notify,
            // column and row of the present call are not used on this path.
            if (item->PreviewReady)
                item->PreviewReady.Routine(item->PreviewReady.Self, item, item->WaitingColumn,
                                           item->WaitingRow);
            return bitmap;
        } else {
            // Stored before the request is made, so they are already in place if it is answered at
            // once. An item remembers one waiting cell: a later call with a notify replaces it,
            // and a call without one leaves it alone.
            if (notify) {
                item->PreviewReady = notify;
                item->WaitingGrid = grid;
                item->WaitingColumn = column;
                item->WaitingRow = row;
            }
            item->PreviewRequest.Routine(item->PreviewRequest.Self, item, size);
        }
    }
    return NoPreviews()->Placeholder(size);
}

TBaseObject* EnsurePreviewBitmapHook(TItemInfo2* item) {
    if (item->PreviewBitmap) return item->PreviewBitmap;
    if (item->HasPreviewJpeg()) {
        QImage image =
            DecodeJpeg(item->PreviewJpeg->Memory(), static_cast<std::size_t>(item->PreviewJpeg->Size()));
        // A JPEG that cannot be decoded is no error here: the picture is rendered instead, or the
        // placeholder taken.
        if (!image.isNull()) {
            item->PreviewBitmap = NewBitmap(item, image);
            return item->PreviewBitmap;
        }
    }
    if (item->HasPreviewSource()) {
        try {
            render::TPreviewImage picture;
            item->RenderPreview(picture);
            item->PreviewBitmap = NewBitmap(item, ImageOfPreview(picture));
        } catch (const std::exception&) {
            // The placeholder becomes the item's bitmap, so a failed rendering is not repeated on
            // each call while that bitmap stays set.
            item->PreviewBitmap = PlaceholderCopy(item, 256);
        }
    } else {
        item->PreviewBitmap = PlaceholderCopy(item, 256);
    }
    return item->PreviewBitmap;
}

void FillPreviewJpegHook(TItemInfo2* item) {
    TMemoryStream& stream = item->PreviewStream();
    if (!item->PreviewBitmap) {
        // JPEG bytes already present are kept when there is no bitmap. With a bitmap, they are
        // replaced by its encoding below.
        if (stream.Size() > 0 || !item->HasPreviewSource()) return;
        item->RenderFailed = false;
        try {
            render::TPreviewImage picture;
            item->RenderPreview(picture);
            item->PreviewBitmap = NewBitmap(item, ImageOfPreview(picture));
        } catch (const std::exception&) {
            item->PreviewBitmap = PlaceholderCopy(item, 256);
            // The placeholder is encoded like a real picture, so RenderFailed is what tells the
            // two apart. It is reset before each attempt.
            item->RenderFailed = true;
        }
    }
    auto* bitmap = dynamic_cast<TPreviewBitmap*>(item->PreviewBitmap);
    if (!bitmap || bitmap->Image.isNull()) return;
    stream.Assign(EncodeJpeg(bitmap->Image, 100));
}

void DrawPictureHook(TItemInfo2* item, QPainter& painter, int size) {
    auto* bitmap = dynamic_cast<TPreviewBitmap*>(item->EnsurePreviewBitmap());
    if (!bitmap || bitmap->Image.isNull()) return;
    QRect target = PreviewFitRect(bitmap->Width(), bitmap->Height(), size);
    // Saving and restoring keeps the smoothing hint from staying set on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, bitmap->Image);
    painter.restore();
}
} // namespace

void RegisterItemClasses() {
    // Loading finds classes by their stored names through the registry; an item or bitmap group
    // whose class name is not found there aborts the load as damaged.
    RegisterBaseClasses<TItemInfo, TItemInfo2, TFolderInfo, TPreviewBitmap, TPreviewsList, TItemInfoList>();
}

// Needs to run before the render layer's items rely on these hooks for their previews and records.
void CompleteCatalogueItems() {
    render::TItemInfoCompletion completion;
    completion.CreatePreviews = &CreatePreviewsHook;
    completion.CreateDBRecord = &CreateDBRecordHook;
    completion.GetPreview = &GetPreviewHook;
    completion.DrawPicture = &DrawPictureHook;
    completion.EnsurePreviewBitmap = &EnsurePreviewBitmapHook;
    completion.FillPreviewJpeg = &FillPreviewJpegHook;
    render::CompleteItemInfos(completion);
}

} // namespace catalogue
