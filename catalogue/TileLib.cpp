/*
 * Finds, loads, draws and saves decorative tiles. A folder scan makes tiles in two ways: it reads
 * catalogue files through a cluster reader, or builds a tile from a folder whose name carries its
 * sizes and whose files are its pictures. A short-lived root object, owned by the list, stands for
 * the catalogue during loading and saving and leads the tiles into or out of that list. Tile sizes
 * are kept in millimetres, while outlines and drawing on a plan use metres centred on the tile.
 * Pictures are decoded from a resource's stream or file, partly through one shared cache, and
 * fitted to the tile's proportions.
 */
#include "catalogue/TileLib.h"

#include "catalogue/Price.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Cp1251.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/StrUtils.h"
#include "foundation/ValueCodec.h"
#include "foundation/VirtualFS.h"
#include "geometry/ContourText.h"
#include "geometry/Contours.h"

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <unordered_set>

namespace catalogue {

using foundation::EndObjectWrite;
using foundation::FreeAndNil;
using foundation::FreeObject;
using foundation::JournalChanged;
using foundation::rrHandled;
using foundation::rrNotMine;
using foundation::TBaseObject;
using foundation::TChildAnswer;
using foundation::TClusterReadContext;
using foundation::TClusterWriteContext;
using foundation::TObject;
using foundation::WriteObjectIDRecord;
using foundation::WritesChildren;
using foundation::WritesOwnRecords;
namespace fs = std::filesystem;

namespace {

// Text goes out as the raw bytes of EncodeString, so a tag written here must be read back with
// ReadEncodedString and not with the reader's plain calls.
void WriteEncodedString(TClusterWriteContext& context, std::uint32_t tag, const std::string& text) {
    std::string encoded = foundation::EncodeString(text);
    context.Writer->WriteBuffer(tag, encoded.data(), encoded.size());
}

void WriteEncodedDouble(TClusterWriteContext& context, std::uint32_t tag, double value) {
    std::string encoded = foundation::EncodeDouble(value);
    context.Writer->WriteBuffer(tag, encoded.data(), encoded.size());
}

std::string ReadEncoded(TClusterReadContext& context) {
    std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
    return std::string(raw.begin(), raw.end());
}

std::string ReadEncodedString(TClusterReadContext& context) {
    return foundation::DecodeString(ReadEncoded(context));
}

double ReadEncodedDouble(TClusterReadContext& context) {
    return foundation::DecodeDouble(ReadEncoded(context));
}

bool HasResourceData(foundation::TFileResource* resource) {
    return resource && resource->HasData();
}

template <class T>
T* MakeOnFirstUse(T*& field, TObject* owner) {
    // The field is taken by reference, so asking for the object also creates it in the tile. Code
    // that only wants to know whether data exists tests the field itself, as HasContours does, and
    // leaves a null field null.
    if (!field) field = TBaseObject::New<T>(owner);
    return field;
}

// A file or folder that exists, reached without following a final symbolic link.
bool IsPlainFile(const fs::path& path) {
    // The error_code overload keeps a missing or unreachable path from throwing; the status is
    // then not that of a regular file and the answer is false.
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::string TrimBlanksAndControls(std::string_view text) {
    std::size_t b = 0, e = text.size();
    // The cast matters where char is signed: without it bytes from 128 up, such as Cyrillic
    // letters in a one-byte code page, would be negative and be trimmed as if they were blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension of a name: the text from its last "." (empty when there is none).
std::string_view ExtensionOf(std::string_view name) {
    // The dot belongs to the result: "oak.old.jpg" gives ".jpg", and a name ending in a dot gives
    // just ".".
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string PathText(const fs::path& path) {
    return path.string();
}

} // namespace

// The names of a folder's entries sorted the way the catalogues list them, without symbolic links;
// directories and files apart.
// readdir answers the entry types itself (one getdents per block of entries); only file systems
// that leave the type open cost a stat of the entry, which never follows a link.
TFolderEntries ListFolder(const fs::path& folder) {
    TFolderEntries entries;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that can't be opened looks the same to the callers as an empty one.
    if (!dir) return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Passes over only "." and ".."; other names that begin with a dot stay in the listing.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Whatever is neither a folder nor a regular file is marked as a link here, and the
            // tests below take neither links nor devices nor sockets.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR)
            entries.Folders.emplace_back(name);
        else if (type == DT_REG)
            entries.Files.emplace_back(name);
    }
    ::closedir(dir);
    // Sorting ignores case, and this order decides more than display: LoadListedTileFolder numbers
    // the pictures of a tile by their place in it.
    auto less = [](const std::string& a, const std::string& b) {
        return foundation::CompareTextCI(a, b) < 0;
    };
    std::sort(entries.Files.begin(), entries.Files.end(), less);
    std::sort(entries.Folders.begin(), entries.Folders.end(), less);
    entries.FileSet.insert(entries.Files.begin(), entries.Files.end());
    return entries;
}

// ---------------------------------------------------------------------------------------------
// TTileImagesList

TTextureResource* TTileImagesList::Add() {
    auto* resource = TBaseObject::New<TTextureResource>(this);
    // The check keeps the resource from standing in the list twice, should its creation with this
    // list as owner have entered it already.
    if (IndexOf(resource) < 0) TBaseOwnList::Add(resource);
    return resource;
}

void TTileImagesList::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteInteger(tagImagesCount, Count);
    }
    if (WritesChildren(context, this)) context.Writer->WriteItems(context, this, roleImagesItem);
    EndObjectWrite(context, this);
}

int TTileImagesList::ReadRecord(TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return rrHandled;
    // The stored count is accepted but not used: the list grows by one with each item that
    // CreateChild adds, so the items themselves decide its length.
    if (context.Reader->Tag() == tagImagesCount) return rrHandled;
    return rrNotMine;
}

TChildAnswer TTileImagesList::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                          const std::string&, std::uint32_t) {
    if (role != roleImagesItem) return nullptr;
    return Add();
}

// ---------------------------------------------------------------------------------------------
// TTileInfo

void TTileInfo::AfterCreate() {
    TItemInfo::AfterCreate();
    Include(ContourFile, Images, ReliefMap, Material);
}

void TTileInfo::Create(TObject* owner) {
    TItemInfo::Create(owner);
    // The image list exists from the start, while the outline, maps and material wait for their
    // first use. LoadListedTileFolder and SubObjectForTag use Images without a test and rely on
    // this.
    Images = TBaseObject::New<TTileImagesList>(this);
    TileFlags = DefaultTileFlags;
}

void TTileInfo::Destroy() {
    FreeAndNil(ContourFile);
    FreeAndNil(OutlineCache);
    FreeAndNil(Images);
    FreeAndNil(NormalMaps);
    FreeAndNil(ReliefMap);
    FreeAndNil(Material);
    TItemInfo::Destroy();
}

void TTileInfo::Assign(TBaseObject* source) {
    // A source of another class skips this block, so only the part known to TItemInfo is copied.
    if (auto* src = dynamic_cast<TTileInfo*>(source)) {
        JournalChanged(this);
        Kind = src->Kind;
        Code = src->Code;
        Variant = src->Variant;
        TileName = src->TileName;
        Collection = src->Collection;
        Width = src->Width;
        Height = src->Height;
        TileFlags = src->TileFlags;
        MNumber = src->MNumber;
        TBaseObject::CloneInto(src->ContourFile, ContourFile, this);
        // The old outline belongs to the tile's former data and has to go even when the source has
        // none cached; TileContours then builds a new one on demand.
        FreeAndNil(OutlineCache);
        if (src->OutlineCache) {
            OutlineCache = TBaseObject::New<geometry::TSimpleContours>(nullptr);
            OutlineCache->Assign(src->OutlineCache);
        }
        TBaseObject::CloneInto(src->Images, Images, this);
        // A source without an image list leaves the copy with an empty one, which keeps the rule
        // set in Create.
        if (!Images) Images = TBaseObject::New<TTileImagesList>(this);
        TBaseObject::CloneInto(src->NormalMaps, NormalMaps, this);
        TBaseObject::CloneInto(src->ReliefMap, ReliefMap, this);
        TBaseObject::CloneInto(src->Material, Material, this);
    }
    TItemInfo::Assign(source);
}

TTextureResource* TTileInfo::ReliefResource() {
    return MakeOnFirstUse(ReliefMap, this);
}
TContoursResource* TTileInfo::ContoursResource() {
    return MakeOnFirstUse(ContourFile, this);
}
TMaterialResource* TTileInfo::MaterialResource() {
    return MakeOnFirstUse(Material, this);
}
TTileImagesList* TTileInfo::ImageNormalMaps() {
    return MakeOnFirstUse(NormalMaps, this);
}

bool TTileInfo::HasPreviewSource() {
    return Images && Images->Count > 0 && Images->Item(0)->HasData();
}

std::string TTileInfo::GetDescription() {
    std::string text;
    // The code gets a line of its own only when it adds something to the name. The sizes are shown
    // in metres, so a width of 200 and a height of 300 appear as 0.2 and 0.3.
    if (!Code.empty() && Code != TileName) text = Code + "\r\n";
    auto metres = [](double mm) { return foundation::FloatToText(mm / 1000.0); };
    return text + TileName + " (" + metres(Width) + " x " + metres(Height) + ")";
}

bool TTileInfo::IsLike(const TTileInfo* other) const {
    // Sizes are compared exactly, without a tolerance. Variant is left out, so the variants of one
    // tile are alike here and only IsSameTile tells them apart; kind, collection and pictures play
    // no part in either test.
    return other && Width == other->Width && Height == other->Height && TileName == other->TileName &&
           Code == other->Code;
}

bool TTileInfo::IsSameTile(const TTileInfo* other) const {
    return IsLike(other) && Variant == other->Variant;
}

bool TTileInfo::MatchesSize(ITileDescription* other) {
    // The same four values as in IsLike, asked through the interface, so the other side need not
    // be a TTileInfo.
    return other && other->GetWidth() == Width && other->GetHeight() == Height &&
           other->GetName() == TileName && other->GetCode() == Code;
}

bool TTileInfo::IsSameTileVariant(ITileDescription* other) {
    return MatchesSize(other) && other->GetVariant() == Variant;
}

foundation::TBox3d TTileInfo::GetTileBox() const {
    // Dividing by 2000 halves the size and turns millimetres into metres in one step. A tile of
    // 200 by 300 reaches from -0.1 to 0.1 in x and from -0.15 to 0.15 in y, flat at z = 0.
    return {{-Width / 2000.0, -Height / 2000.0, 0.0}, {Width / 2000.0, Height / 2000.0, 0.0}};
}

bool TTileInfo::HasContours() {
    return HasResourceData(ContourFile) || OutlineCache != nullptr;
}

bool TTileInfo::HasBumpSource() {
    return HasResourceData(ReliefMap) || (NormalMaps && NormalMaps->Count > 0);
}

geometry::TContours* TTileInfo::TileContours() {
    // The first answer is kept for later calls. Width and Height must therefore be set before the
    // first call, because the rectangle used without a readable outline is made from them.
    if (OutlineCache) return OutlineCache;
    if (HasResourceData(ContourFile)) {
        // The tile keeps the set as its cache (and frees it); an empty or unreadable outline
        // leaves the rectangle.
        geometry::TSimpleContours* loaded = LoadContoursResource(ContourFile);
        if (loaded->Count > 0) {
            OutlineCache = loaded;
            return OutlineCache;
        }
        FreeObject(loaded);
    }
    OutlineCache = geometry::TContours::CreateRectangleFromBox(nullptr, GetTileBox());
    return OutlineCache;
}

geometry::TSimpleContours* LoadContoursResource(foundation::TFileResource* resource) {
    // The result is an empty set when the resource has neither stream data nor a file, so callers
    // test Count, not null. The caller takes the set over, as TileContours does by keeping or
    // freeing it.
    auto* set = TBaseObject::New<geometry::TSimpleContours>(resource);
    try {
        if (resource->Stream && resource->Stream->Size() > 0) {
            // An earlier reader may have left the stream at its end, from where nothing more would
            // be read.
            resource->Stream->SetPosition(0);
            geometry::LoadFromStream(*set, *resource->Stream);
        } else if (auto file = resource->ResolveFile()) {
            geometry::LoadFromFile(*set, *file);
        }
    } catch (const std::exception&) {
        // A damaged outline reads as none: the tile keeps its rectangle.
        set->Clear();
    }
    return set;
}

namespace {

// The encoded bytes of a resource: its stream's, else its file's (read into file); none when
// neither reads.
std::span<const std::uint8_t> PictureBytes(foundation::TFileResource* resource,
                                           foundation::TMemoryStream& file) {
    if (!resource) return {};
    // The span only borrows its bytes, here from the resource's stream and below from the caller's
    // file object. Both must stay alive and unchanged until the picture is decoded.
    if (resource->Stream && resource->Stream->Size() > 0) return resource->Stream->Bytes();
    if (auto path = resource->ResolveFile()) {
        try {
            file.LoadFromFile(*path);
            return file.Bytes();
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

QImage DecodePicture(std::span<const std::uint8_t> bytes) {
    QImage image;
    // The size is handed to Qt as an int, so data beyond that range is refused before the cast
    // could cut it short.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    // A second attempt for data that Qt's own image readers turn down; when this fails too, the
    // image stays null and the drawing code draws nothing.
    if (image.isNull()) image = DecodeJpeg(bytes.data(), bytes.size());
    return image;
}

// Decoded pictures by their encoded bytes, the least recently used going first past the budget
// (in KiB of decoded pixels). Pattern previews draw the same few tiles in every item of the
// pattern list and again at the pop-up's size; each picture is decoded once for all of them.
class TDecodedPictures {
public:
    QImage Picture(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return {};
        // The key is the whole encoded content, not a name or an address, so two resources with
        // equal bytes share one entry and changed bytes lead to a new one.
        const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<qsizetype>(bytes.size()));
        {
            // The lock covers only the lookup and is released before decoding, so a slow picture
            // does not hold up other threads. Two threads may then decode the same picture at
            // once; the later insert simply replaces the earlier entry.
            std::lock_guard<std::mutex> lock(mutex_);
            // The image is copied while the lock is held, because another thread's insert could
            // delete the cached object afterwards. The copy is cheap, as QImage shares its pixels.
            if (const QImage* known = images_.object(key)) return *known;
        }
        QImage image = DecodePicture(bytes);
        // Failures are not stored, so an unreadable picture is tried again on each request.
        if (image.isNull()) return image;
        // A picture of 1024 by 1024 pixels at four bytes each costs 4096, so eight of them fill
        // the budget of 32768. The minimum of 1 keeps pictures under 1 KiB from counting as
        // nothing.
        const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
        std::lock_guard<std::mutex> lock(mutex_);
        // The stored key owns a copy of the bytes (the lookup key only borrows them).
        images_.insert(QByteArray(key.constData(), key.size()), new QImage(image), cost);
        // Hands out the local image and not the cached one: the cache owns what it was given and
        // deletes it at once when its cost alone exceeds the budget.
        return image;
    }

private:
    static constexpr qsizetype BudgetKiB = 32 * 1024;
    std::mutex mutex_;
    QCache<QByteArray, QImage> images_{BudgetKiB};
};

TDecodedPictures& DecodedPictures() {
    static TDecodedPictures pictures;
    return pictures;
}

} // namespace

QImage LoadTilePicture(foundation::TFileResource* resource) {
    foundation::TMemoryStream file;
    // Decodes anew on each call and leaves the shared cache alone.
    return DecodePicture(PictureBytes(resource, file));
}

QImage CachedTilePicture(foundation::TFileResource* resource) {
    foundation::TMemoryStream file;
    // A resource without stream data has its file read on each call, since the bytes are the key;
    // only the decoding is saved.
    return DecodedPictures().Picture(PictureBytes(resource, file));
}

namespace {

// Where a picture goes in a box by the tile's size rule; empty when it goes nowhere.
QRectF FittedPictureRect(const QImage& image, double tileWidth, double tileHeight, const QRectF& box) {
    if (image.isNull()) return {};
    double w = tileWidth, h = tileHeight;
    // Without a full tile size the picture's own pixel proportions are used. Negative sizes are
    // not replaced and end in an empty rectangle below.
    if (w == 0.0 || h == 0.0) {
        w = image.width();
        h = image.height();
    }
    if (w <= 0.0 || h <= 0.0) return {};
    // The longer side of the tile fills the box and the other is centred. A tile of 300 by 200 in
    // a box of 100 by 100 gets a height of 66.7 and starts 16.7 below the top. The picture is
    // stretched to these proportions whatever its own are.
    if (w >= h) {
        double th = box.width() * h / w;
        return QRectF(box.left(), box.top() + (box.height() - th) / 2.0, box.width(), th);
    }
    double tw = box.height() * w / h;
    return QRectF(box.left() + (box.width() - tw) / 2.0, box.top(), tw, box.height());
}

} // namespace

void DrawFittedPicture(QPainter& painter, const QImage& image, double tileWidth, double tileHeight,
                       const QRectF& box) {
    const QRectF target = FittedPictureRect(image, tileWidth, tileHeight, box);
    if (target.isNull()) return;
    // The caller's smoothing setting is put back after drawing; DrawTileImage counts on this, as
    // it restores only the transform.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void TTileInfo::DrawPreview(QPainter& painter, int size) {
    if (!Images || Images->Count == 0) return;
    // At most the first three pictures are shown, as a staggered pile in which later ones cover
    // earlier ones.
    int n = std::min(Images->Count, 3);
    if (n == 1) {
        DrawFittedPicture(painter, LoadTilePicture(Images->Item(0)), Width, Height, QRectF(0, 0, size, size));
        return;
    }
    // Each step of the pile moves by 4, and the side shrinks so that the last picture still ends
    // at the edge. With size 100 and three pictures the side is 92, the offsets are 0, 4 and 8,
    // and 8 + 92 = 100.
    double side = size - 4.0 * (n - 1);
    for (int i = 0; i < n; ++i)
        DrawFittedPicture(painter, LoadTilePicture(Images->Item(i)), Width, Height,
                          QRectF(4.0 * i, 4.0 * i, side, side));
}

void TTileInfo::DrawTileImage(QPainter& painter, const QTransform& matrix) {
    if (!Images || Images->Count == 0) return;
    DrawTileImage(painter, matrix, FirstPicture());
}

QImage TTileInfo::FirstPicture() {
    // Gives a null image when the tile has no pictures. A caller that draws one tile many times
    // can fetch this once and pass it to the three-argument DrawTileImage, which spares the lookup
    // for each drawing.
    return Images && Images->Count > 0 ? CachedTilePicture(Images->Item(0)) : QImage();
}

void TTileInfo::DrawTileImage(QPainter& painter, const QTransform& matrix, const QImage& picture) {
    if (!Images || Images->Count == 0) return;
    // Only the transform changes (and the smoothing, restored by the fitted drawing): a tile drawn
    // often (in a panel's table) saves no whole painter state.
    const QTransform before = painter.transform();
    const bool transformed = painter.worldMatrixEnabled();
    // The flag true puts the matrix in front of the transform already in force instead of
    // replacing it, so matrix leads from the tile's metres to the painter's current coordinates.
    painter.setTransform(matrix, true);
    const foundation::TBox3d box = GetTileBox();
    DrawFittedPicture(painter, picture, Width, Height,
                      QRectF(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y));
    painter.setTransform(before);
    // Must come after setTransform, which switches world transformation on by itself; in the other
    // order a painter that had it off would be left with it on.
    painter.setWorldMatrixEnabled(transformed);
}

QRectF TTileInfo::PictureRect(const QImage& picture) const {
    // This box has the tile's own proportions, so with both sizes positive the fitted rectangle is
    // the whole tile. Only a tile lacking a size gets a rectangle shaped by the picture.
    // DrawTileImage uses the same box, so the two agree.
    const foundation::TBox3d box = GetTileBox();
    return FittedPictureRect(picture, Width, Height,
                             QRectF(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y));
}

void TTileInfo::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        // The kind has to go out before the flags, because ReadCluster looks at Kind at the moment
        // the flags arrive.
        context.Writer->WriteCardinal(tagTileKind, Kind);
        if (!Code.empty()) WriteEncodedString(context, tagTileCode, Code);
        WriteEncodedString(context, tagTileName, TileName);
        WriteEncodedDouble(context, tagTileWidth, Width);
        WriteEncodedDouble(context, tagTileHeight, Height);
        context.Writer->WriteInteger(tagTileMNumber, MNumber);
        if (!Variant.empty()) WriteEncodedString(context, tagTileVariant, Variant);
        // Empty texts are left out, and on reading the field then keeps the value it had. For the
        // collection LoadCatalogueFile fills the gap with the name of the catalogue's folder.
        if (!Collection.empty()) WriteEncodedString(context, tagTileCollection, Collection);
        context.Writer->WriteCardinal(tagTileFlags, TileFlags);
    }
    if (WritesChildren(context, this)) {
        // The test for data, not just for null, keeps out resources that an accessor created but
        // nobody filled.
        if (HasResourceData(ContourFile)) context.Writer->WriteObject(context, ContourFile, roleTileContour);
        context.Writer->WriteObject(context, Images, roleTileImages);
        if (NormalMaps) context.Writer->WriteObject(context, NormalMaps, roleTileNormalMaps);
        if (HasResourceData(ReliefMap)) context.Writer->WriteObject(context, ReliefMap, roleTileRelief);
        if (HasResourceData(Material)) context.Writer->WriteObject(context, Material, roleTileMaterial);
    }
    TItemInfo::WriteClusters(context);
}

int TTileInfo::ReadCluster(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagTileKind: Kind = context.Reader->GetCardinal(); return rrHandled;
    case tagTileCode: Code = ReadEncodedString(context); return rrHandled;
    case tagTileName:
        TileName = ReadEncodedString(context);
        DefaultCaptions();
        return rrHandled;
    case tagTileWidth: Width = ReadEncodedDouble(context); return rrHandled;
    case tagTileHeight: Height = ReadEncodedDouble(context); return rrHandled;
    case tagTileMNumber: MNumber = context.Reader->GetInteger(); return rrHandled;
    case tagTileVariant: Variant = ReadEncodedString(context); return rrHandled;
    case tagTileCollection: Collection = ReadEncodedString(context); return rrHandled;
    case tagTileFlags: {
        // The raw value can't be taken over as it is: a stored 0 is replaced by the default flags,
        // whatever the kind. The test of Kind works on what an earlier record has set.
        std::uint32_t value = context.Reader->GetCardinal();
        // Kind 0 is every tile the program makes itself: its flags are the user's choice.
        TileFlags = (value == 0 || Kind == 27) ? DefaultTileFlags : value;
        return rrHandled;
    }
    }
    return TItemInfo::ReadCluster(context);
}

TChildAnswer TTileInfo::SubObjectForTag(TClusterReadContext& context, std::uint32_t role,
                                        const std::string& className, const std::string& objectName,
                                        std::uint32_t id) {
    // The reader fills the objects given back here. They are the tile's own fields, made on first
    // use where needed, so a tile gets an outline or map object only if the catalogue holds one.
    switch (role) {
    case roleTileContour: return ContoursResource();
    case roleTileImages: return Images;
    case roleTileRelief: return ReliefResource();
    case roleTileMaterial: return MaterialResource();
    case roleTileNormalMaps: return ImageNormalMaps();
    }
    return TItemInfo::SubObjectForTag(context, role, className, objectName, id);
}

void GetTilePanelPosition(render::TItemInfo* item, std::string& panelId, int& index) {
    panelId.clear();
    // On this way out, and when there is no "pid" field, index keeps the caller's value. Callers
    // should look at panelId first and use index only when it is not empty.
    if (!item || !item->HasDBRecord()) return;
    TDBRecord* record = ItemDBRecord(item);
    TDBField* pid = record ? record->FindField("pid") : nullptr;
    if (!pid) return;
    panelId = DBFieldAsText(pid);
    TDBField* pidx = record->FindField("pidx");
    index = pidx ? DBFieldAsInt(pidx) : 0;
}

bool GetTilePanelPositions(render::TItemInfo* item, std::string& positions) {
    positions.clear();
    if (!item || !item->HasDBRecord()) return false;
    const TDBValue value = GetDBFieldValue(ItemDBRecord(item), "panpos");
    // Only a value held as text counts. A null or a number gives false with positions empty, while
    // a stored empty text gives true.
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return false;
    positions = *text;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tile folder names

bool IsTileFolderName(std::string_view name) {
    // Two plus signs are the least that separates a name from a width and a height: "Oak+200+300"
    // is a tile folder, "Oak+200" is not.
    return std::count(name.begin(), name.end(), '+') >= 2;
}

TTileFolderName ParseTileFolderName(std::string_view name) {
    // A full name such as "A1(2)#Oak+200+300+M5" gives title "A1(2)#Oak", code "A1", variant "2",
    // name "Oak", width 200, height 300 and MNumber 5. Without a "#" the whole title is the name,
    // and code and variant stay empty.
    TTileFolderName result;
    foundation::TStringList pieces = foundation::SplitString("+", name);
    if (pieces.empty()) return result;
    const std::string& title = pieces[0];
    result.Title = title;
    std::size_t hash = title.find('#');
    std::string codePart;
    if (hash == std::string::npos) {
        result.Name = title;
    } else {
        codePart = title.substr(0, hash);
        result.Name = title.substr(hash + 1);
    }
    std::size_t open = codePart.find('(');
    // An opening bracket ends the code even when no closing one follows; the variant is then
    // empty.
    if (open != std::string::npos) {
        std::size_t close = codePart.find(')');
        if (close != std::string::npos && close > open)
            result.Variant = codePart.substr(open + 1, close - open - 1);
        result.Code = TrimBlanksAndControls(std::string_view(codePart).substr(0, open));
    } else {
        result.Code = codePart;
    }
    // A missing or unreadable size becomes 0 and does not reject the folder. FittedPictureRect
    // then falls back on the picture's proportions.
    auto number = [](const foundation::TStringList& p, std::size_t i) {
        double v = 0.0;
        if (i < p.size() && foundation::TryTextToFloat(p[i], v)) return v;
        return 0.0;
    };
    result.Width = number(pieces, 1);
    result.Height = number(pieces, 2);
    for (std::size_t i = 3; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        // Looks only at pieces behind the two sizes, and other pieces are ignored. When several
        // begin with M the last one decides, and one whose rest is not a number sets 0.
        if (piece.size() > 1 && (piece[0] == 'M' || piece[0] == 'm')) {
            int value = 0;
            result.MNumber = TryDecimalInt(std::string_view(piece).substr(1), value) ? value : 0;
        }
    }
    return result;
}

std::string CollectionFromFolderName(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    // Quotes go before capitalising, so that in a quoted name the first letter is raised and not
    // the quote taken for it.
    for (char c : name)
        if (c != '"') text += c;
    return foundation::CapitalizeFirst(text);
}

bool IsTileFileName(std::string_view name) {
    std::string ext = LowerAscii(ExtensionOf(name));
    if (ext.empty()) return false;
    std::string_view list = TileFileExtensions;
    // The extension must stand in the list as a whole word: at the start or after a blank, and
    // with a blank behind it. So ".jp" would not pass for ".jpg", and the last entry of the list
    // needs a trailing blank as well. The list has to be in lower case, as the extension is
    // lowered first.
    for (std::size_t pos = list.find(ext); pos != std::string_view::npos; pos = list.find(ext, pos + 1))
        if (pos + ext.size() < list.size() && list[pos + ext.size()] == ' ' &&
            (pos == 0 || list[pos - 1] == ' '))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TTilesList

void TTilesList::ScanFolder(const fs::path& path, bool recursive) {
    std::string text = PathText(path);
    // With a separator at the end filename() would be empty and a tile folder would not be
    // recognised. A lone "/" is kept.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    fs::path folder(text);
    std::string last = folder.filename().string();
    if (IsTileFolderName(last)) {
        // The folder to scan may itself be one tile. It is passed on as parent and name, because
        // the collection comes from the parent's name and the outline lies beside the folder.
        LoadTileFolder(folder.parent_path(), last);
        return;
    }
    if (VFSDirectory) {
        std::error_code ec;
        fs::path rel = fs::relative(folder, VFSLocalRoot, ec);
        std::string relText = rel.generic_string();
        foundation::TVirtualDirectory* directory = nullptr;
        // Only a folder below the local root can be looked up in the virtual directory. With root
        // /a the folder /a/b/c becomes "b/c", while /x becomes "../x" and is scanned on disk, as
        // is a folder the lookup does not find.
        if (!ec && !rel.empty() && relText.rfind("..", 0) != 0 && !rel.is_absolute()) {
            // The root itself comes out as ".", and FindDirectory gets an empty text for it.
            if (relText == ".") relText.clear();
            if (VFSDirectory->FindDirectory(relText, directory) && directory) {
                BeginUpdate();
                try {
                    ScanVirtualDirectory(directory, folder, recursive);
                } catch (...) {
                    EndUpdate();
                    throw;
                }
                EndUpdate();
                return;
            }
        }
    }
    ScanDiskFolder(folder, recursive);
}

void TTilesList::ScanVirtualDirectory(foundation::TVirtualDirectory* directory, const fs::path& local,
                                      bool recursive) {
    // The directory supplies only names; catalogues and tile folders are then opened by their
    // paths under local. The two arguments must therefore name the same folder at each level,
    // which the recursive call keeps up by extending both.
    for (int i = 0; i < directory->Count; ++i)
        LoadFile(local, directory->FileAt(i)->Name);
    if (!directory->Subdirectories) return;
    for (int i = 0; i < directory->Subdirectories->Count; ++i) {
        foundation::TVirtualDirectory* sub = directory->Subdirectories->DirectoryAt(i);
        if (IsTileFolderName(sub->Name))
            LoadTileFolder(local, sub->Name);
        else if (recursive)
            ScanVirtualDirectory(sub, local / sub->Name, recursive);
        else
            AddFolderItem(local / sub->Name, sub->Name);
    }
}

void TTilesList::ScanDiskFolder(const fs::path& path, bool recursive) {
    // The listing leaves links out, so the recursion can't be led round in circles by a link to a
    // folder above.
    TFolderEntries entries = ListFolder(path);
    if (entries.Files.empty() && entries.Folders.empty()) return;
    BeginUpdate();
    try {
        for (const std::string& file : entries.Files)
            LoadFile(path, file);
        for (const std::string& sub : entries.Folders) {
            // A tile folder is taken as one tile and not entered by the recursion. Passing the
            // listing on spares a disk query for the outline of each tile.
            if (IsTileFolderName(sub))
                LoadListedTileFolder(path, sub, &entries);
            else if (recursive)
                ScanDiskFolder(path / sub, recursive);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TTilesList::LoadFile(const fs::path& folder, const std::string& name) {
    if (IsTileFileName(name)) LoadCatalogueFile(folder, name);
}

void AddCatalogueFolderRoot(const fs::path& folder) {
    std::error_code ec;
    // Links and ".." are resolved here and for the roots below, so that both are compared in the
    // same form. A folder that can't be resolved adds no root.
    fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || canonical.empty()) return;
    std::vector<fs::path> roots = foundation::FileResourceRoots();
    for (const fs::path& root : roots) {
        fs::path r = fs::weakly_canonical(root, ec);
        // Compares whole path components, not characters: the root /cat covers /cat/oak but not
        // /catalog. Reaching the end of the root means that all its components match.
        auto [rootEnd, pathAt] = std::mismatch(r.begin(), r.end(), canonical.begin(), canonical.end());
        if (rootEnd == r.end()) return; // inside a root already
    }
    roots.push_back(canonical);
    foundation::SetFileResourceRoots(std::move(roots));
}

void TTilesList::LoadCatalogueFile(const fs::path& folder, const std::string& name) {
    JournalChanged(this);
    // The file names of the catalogue's pictures, maps and outlines lead into its own folder.
    AddCatalogueFolderRoot(folder);
    // Marks where the new tiles begin, so the collection below is given only to them and only
    // where the catalogue named none; tiles already in the list are left as they are.
    int before = Count;
    {
        foundation::TFileStream stream(folder / name, foundation::TFileMode::OpenRead);
        LoadCatalogueStream(stream);
    }
    std::string collection = CollectionFromFolderName(folder.filename().string());
    for (int i = before; i < Count; ++i)
        if (TTileInfo* tile = Tile(i); tile && tile->Collection.empty()) tile->Collection = collection;
}

void TTilesList::LoadCatalogueStream(foundation::TStream& stream) {
    BeginUpdate();
    // The list must be the owner, because the root finds its target through Owner when CreateChild
    // asks for a new tile.
    auto* root = TBaseObject::New<TQTC3Writer>(this);
    try {
        LoadClusterFile(stream, root, ckTileCatalogue, ctTileList);
    } catch (...) {
        FreeObject(root);
        EndUpdate();
        throw;
    }
    // The flag has to be fetched before the root is freed. It is reached only after a complete
    // load, so a failed one leaves the list's flag unchanged.
    CatalogueFlag = root->CatalogueFlag;
    FreeObject(root);
    EndUpdate();
}

void TTilesList::LoadTileFolder(const fs::path& parent, const std::string& name) {
    std::error_code ec;
    // A plain file or a vanished folder under such a name is passed over quietly; the error code
    // keeps the test from throwing.
    if (!fs::is_directory(parent / name, ec)) return;
    LoadListedTileFolder(parent, name, nullptr);
}

// The folder's own listing answers which maps exist; the parent's listing (when the scan has it)
// answers whether the outline exists.
void TTilesList::LoadListedTileFolder(const fs::path& parent, const std::string& name,
                                      const void* parentListing) {
    // The pointer comes without a type and the cast checks nothing: callers must pass a
    // TFolderEntries of the parent folder, or null to have the disk asked instead.
    const auto* parentEntries = static_cast<const TFolderEntries*>(parentListing);
    fs::path folder = parent / name;
    TFolderEntries entries = ListFolder(folder);
    std::vector<std::string> pictures;
    for (const std::string& file : entries.Files)
        if (IsTileFileName(file)) pictures.push_back(file);
    // Sizes in the name are not enough; without a picture no tile is made. The test stands before
    // CreateItem so that no empty item has to be removed.
    if (pictures.empty()) return;

    TTileFolderName parsed = ParseTileFolderName(name);
    JournalChanged(this);
    auto* tile = static_cast<TTileInfo*>(CreateItem(foundation::ClassOf<TTileInfo>()));
    tile->Collection = CollectionFromFolderName(parent.filename().string());
    tile->Code = parsed.Code;
    tile->Variant = parsed.Variant;
    tile->TileName = parsed.Name;
    tile->Width = parsed.Width;
    tile->Height = parsed.Height;

    // The map for the whole tile may be named after the full folder or after its title. For
    // "A1#Oak+200+300" the first try is "A1#Oak+200+300.nm", the second "A1#Oak.nm". The resource
    // is created only when one of them exists.
    std::string relief = foundation::StripFileExt(name) + ".nm";
    if (!entries.HasFile(relief)) relief = parsed.Title + ".nm";
    if (entries.HasFile(relief)) tile->ReliefResource()->SetFileName(PathText(folder / relief));

    TTileImagesList* maps = tile->ImageNormalMaps();
    // Runs from the last name to the first, so Images holds the pictures in reverse and its first
    // entry, the one drawn on plans, is the last by name. IDs follow the sorted place k: three
    // pictures get -4, -3, -2 and their maps -260, -259, -258, wrapped to unsigned. The two ranges
    // stay apart up to 256 pictures.
    for (int k = static_cast<int>(pictures.size()); k >= 1; --k) {
        const std::string& file = pictures[static_cast<std::size_t>(k - 1)];
        TTextureResource* picture = tile->Images->Add();
        picture->SetFileName(PathText(folder / file));
        picture->SetID(static_cast<std::uint32_t>(-(k + 1)));
        // A map is added even when the picture has no ".nm" file, so that map and picture share
        // the same index in the two lists.
        TTextureResource* map = maps->Add();
        map->SetID(static_cast<std::uint32_t>(-(k + 257)));
        std::string nm = foundation::StripFileExt(file) + ".nm";
        if (entries.HasFile(nm)) map->SetFileName(PathText(folder / nm));
    }
    tile->MNumber = parsed.MNumber;
    // The outline lies beside the tile's folder, not in it: for "Oak+200+300" it is
    // "Oak+200+300.txt" in the parent.
    std::string outline = name + ".txt";
    if (parentEntries ? parentEntries->HasFile(outline) : IsPlainFile(parent / outline))
        tile->ContoursResource()->SetFileName(PathText(parent / outline));
    tile->DefaultCaptions();
}

void TTilesList::AddFolderItem(const fs::path& path, const std::string& folderName) {
    JournalChanged(this);
    auto* item = static_cast<TFolderInfo*>(CreateItem(foundation::ClassOf<TFolderInfo>()));
    bool marked = false;
    // The shown name loses its mark prefix, which is kept as the Marked flag, while the hint below
    // shows the folder's name unchanged.
    item->FolderName = StripMarkPrefix(folderName, marked);
    item->Marked = marked;
    item->DefaultCaptions();
    item->HintText = folderName;
    LoadFolderPreview(item, path);
}

TTilesList* TTilesList::TilesLike(const TTileInfo* tile) {
    auto* list = TBaseObject::New<TTilesList>(nullptr);
    // The result only refers to tiles of this list and must not free them. It has no owner, so the
    // caller frees it, and should do so before the tiles go. A null tile gives an empty list.
    list->OwnsItems = false;
    for (int i = 0; i < Count; ++i)
        if (TTileInfo* t = Tile(i); t && tile && tile->IsLike(t)) list->TBaseList::Add(t);
    return list;
}

int TTilesList::CompareItems(render::TItemInfo* a, render::TItemInfo* b) {
    auto sortOf = [](render::TItemInfo* item, int& value) {
        if (!dynamic_cast<TTileInfo*>(item) || !item->HasDBRecord()) return false;
        TDBRecord* record = ItemDBRecord(item);
        TDBField* field = record ? record->FindField("sort") : nullptr;
        return field && TryDecimalInt(DBFieldAsText(field), value);
    };
    int va = 0, vb = 0;
    // The numbers are used only when both items have one; otherwise the base order applies.
    // Comparing as numbers puts 2 before 10, and the two tests give -1, 0 or 1 without the
    // overflow a subtraction could have.
    if (sortOf(a, va) && sortOf(b, vb)) return (va > vb) - (va < vb);
    return TItemInfoList::CompareItems(a, b);
}

// ---------------------------------------------------------------------------------------------
// TQTC3Writer

TTilesList* TQTC3Writer::List() const {
    // Null when the owner is not a tile list: Write then puts out the flag alone, and CreateChild
    // refuses each tile.
    return dynamic_cast<TTilesList*>(Owner);
}

void TQTC3Writer::Write(TClusterWriteContext& context) {
    context.Writer->WriteByte(tagCatalogueFlag, CatalogueFlag);
    if (TTilesList* list = List())
        for (int i = 0; i < list->Count; ++i)
            if (TTileInfo* tile = list->Tile(i)) context.Writer->WriteObject(context, tile, roleTile);
}

int TQTC3Writer::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagCatalogueFlag) {
        CatalogueFlag = context.Reader->GetByte();
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TQTC3Writer::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                      const std::string&, std::uint32_t) {
    TTilesList* list = List();
    if (role != roleTile || !list) return nullptr;
    // The tile is created in the list and not under this root, so it stays when
    // LoadCatalogueStream frees the root after reading.
    return list->CreateItem(foundation::ClassOf<TTileInfo>());
}

void SaveCatalogueStream(TTilesList* list, foundation::TStream& stream) {
    // Saving uses the same temporary root under the list as loading does. It is freed on leaving
    // the function, also when writing throws, and carries the list's flag into the file.
    foundation::TOwned<TQTC3Writer> root(TBaseObject::New<TQTC3Writer>(list));
    root->CatalogueFlag = list->CatalogueFlag;
    foundation::SaveClusterFile(stream, root.get(), ckTileCatalogue, ctTileList, 1, true);
}

void RegisterTileClasses() {
    foundation::RegisterBaseClasses<TTextureResource, TContoursResource, TMaterialResource, TTileImagesList,
                                    TTileInfo, TTilesList, TQTC3Writer>();
}

} // namespace catalogue
