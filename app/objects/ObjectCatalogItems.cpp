/*
 * Lists the model files of a folder as catalogue items and finds a preview picture for them in the
 * cheapest way that works. ScanObjectFolder reads a virtual directory or the disk and gives each
 * model item the path of its file. The picture comes later: Draw calls Ensure, which fills the
 * resource's stream or finds its file, and Picture then decodes it. The model's own bytes are read
 * apart from that, by GetModelStream, and kept in the item. Many read errors end here as an empty
 * result, so callers must expect null pictures and empty streams.
 */
#include "app/objects/ObjectCatalogItems.h"

#include "catalogue/TileLib.h"
#include "foundation/BaseClass.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// The bytes of a regular file, read through one open (never waiting on a pipe or a device);
// false when there is no such file or it cannot be read whole.
bool ReadRegularFile(const char* path, std::vector<std::uint8_t>& bytes) {
    // The file is opened once and then examined through its descriptor, so what fstat checks is
    // the same file that is read, even if the path is replaced meanwhile.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0;
    if (ok) {
        // The size is fixed here. An empty file succeeds with no bytes; a file that shrinks during
        // the read ends early and fails, and bytes then holds unusable leftovers.
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n > 0) {
                // A read may deliver less than asked, so the loop goes on from where it stopped.
                // Only an interrupted call is repeated; end of file and other errors leave the
                // loop.
                got += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    return ok;
}

// The first (at most 3) bytes of the file open as fd, which is closed; false when fd is no handle.
bool ReadHead(int fd, std::uint8_t (&head)[3], std::size_t& got) {
    if (fd < 0) return false;
    got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    // True says only that the file could be opened. A short or unreadable one still gives true,
    // with got below 3, so callers must look at got before trusting head.
    return true;
}

// Characters go through unsigned char because tolower is undefined for negative values, which
// bytes of UTF-8 names can be.
std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether text ends in the extension of a path (its last dot on) that is ext in any letter case.
bool HasExtensionCI(std::string_view text, std::string_view ext) {
    // The dot counts as part of the extension: in "a.OBJ" it stands at 1, leaving 4 characters to
    // match ".obj". If the last dot is in a folder name, as in "/a.b/c", the rest holds a slash
    // and doesn't match.
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || text.size() - dot != ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[dot + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

// The model's path with its file name's extension replaced by ".jpg" (added when it has none), as
// std::filesystem::path::replace_extension gives it.
std::string PictureBeside(const std::string& model) {
    // For "/m/chair.obj" the name starts at 3 and its dot is 5 further on, so 8 characters are
    // kept and the result is "/m/chair.jpg". Searching only the file name keeps dots in folder
    // names out of it.
    const std::size_t slash = model.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view file = std::string_view(model).substr(name);
    std::size_t end = model.size();
    if (file != "." && file != "..") {
        const std::size_t dot = file.rfind('.');
        // A dot at the very start is part of the name and no extension: ".obj" becomes ".obj.jpg".
        if (dot != std::string_view::npos && dot > 0) end = name + dot;
    }
    std::string picture;
    picture.reserve(end + 4);
    picture.append(model, 0, end).append(".jpg");
    return picture;
}

// The dot is included, as IsModelFileExtension expects; a name without one gives an empty string.
std::string ExtensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The error code form doesn't throw: a path that can't be examined counts as no file.
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
    TFileStream file(path, TFileMode::OpenRead);
    TMemoryStream bytes;
    bytes.CopyFrom(file, 0);
    return bytes.Bytes();
}

// A temporary mesh object (hidden, without owner) with the model loaded; nil when it does not load.
TOwned<scene::TMeshObject> LoadTemporaryModel(const std::string& path) {
    // The owner frees the mesh when the caller is done with it. Callers must test both the object
    // and its ItemInfo, since either may be missing.
    TOwned<scene::TMeshObject> object(TBaseObject::New<scene::TMeshObject>(nullptr));
    object->QuietLoad = 1;
    object->SetVisible(false);
    try {
        object->LoadFromFile(path, 0);
    } catch (const std::exception&) {
        object->ClearModel();
        return TOwned<scene::TMeshObject>();
    }
    return object;
}

} // namespace

bool IsModelFileExtension(std::string_view extension) {
    if (extension.empty()) return false;
    // The extension must stand in the table as a whole entry.
    static const std::string table = ".3ds .qo3 .obj ";
    // The blank after the match is what makes it a whole entry: ".3d" is found at 0 but followed
    // by "s", so it is refused. The table must therefore end in a blank, or its last entry would
    // never match.
    const std::size_t at = table.find(Lower(extension));
    return at != std::string::npos && table[at + extension.size()] == ' ';
}

// ---- TMeshPreviewResource ---------------------------------------------------------------------

void TMeshPreviewResource::Assign(TBaseObject* source) {
    // Only a source of the same class brings a model path; the base class takes over the rest in
    // either case.
    if (auto* other = dynamic_cast<TMeshPreviewResource*>(source)) ModelPath = other->ModelPath;
    TFileResource::Assign(source);
}

bool TMeshPreviewResource::ReadModelPreview() {
    // The kind of model is told by its first bytes, read through a bare handle: most models are
    // OBJ or 3DS files whose picture lies beside them, and the stream is needed only for an object
    // file (or to raise the stream's own error when the model does not open).
    std::uint8_t head[3] = {0, 0, 0};
    std::size_t got = 0;
    // Two cases need the stream: a head that starts with "qp3", and a file that couldn't be
    // opened, where the stream's constructor raises the error.
    if (!ReadHead(::open(ModelPath.c_str(), O_RDONLY | O_CLOEXEC), head, got) ||
        (got == 3 && head[0] == 'q' && head[1] == 'p' && head[2] == '3')) {
        TFileStream file{fs::path(ModelPath), TFileMode::OpenRead};
        return ReadModelPreview(file);
    }
    return ReadPreviewBeside(head, got);
}

bool TMeshPreviewResource::ReadModelPreview(TStream& file) {
    std::uint8_t head[3] = {0, 0, 0};
    const std::size_t got = file.Read(head, 3);
    if (got == 3 && head[0] == 'q' && head[1] == 'p' && head[2] == '3') {
        // The three bytes already read belong to the file's format, so the loader has to start
        // again from the beginning.
        file.Seek(0, TSeekOrigin::Beginning);
        TOwned<TQO3PreviewReader> reader(TBaseObject::New<TQO3PreviewReader>(nullptr));
        reader->Resource = this;
        LoadClusterFile(file, reader.get(), 0, ctMeshObject);
        // Success is judged by the stream and not by the load: an object file without a usable
        // picture returns false, and Ensure then goes on to load the model.
        return Stream != nullptr && Stream->Size() > 0;
    }
    return ReadPreviewBeside(head, got);
}

bool TMeshPreviewResource::ReadPreviewBeside(const std::uint8_t* head, std::size_t got) {
    // A 3DS file is known by its first two bytes. An OBJ file is plain text without a signature,
    // so its extension decides.
    if ((got >= 2 && head[0] == 'M' && head[1] == 'M') || HasExtensionCI(ModelPath, ".OBJ")) {
        // The picture is shown as soon as it is found: its bytes come with the same look-up.
        const std::string picture = PictureBeside(ModelPath);
        std::vector<std::uint8_t> bytes;
        // A missing or unreadable picture is no error; false lets Ensure make one from the model.
        if (!ReadRegularFile(picture.c_str(), bytes)) return false;
        SetFileName(picture);
        JournalChanged(this);
        GetStream()->Assign(std::move(bytes));
        return true;
    }
    // Neither kind was recognised. The exception passes through Ensure, and Draw catches it and
    // paints nothing.
    throw Exception(UnknownPreviewFormatText);
}

// The sources are tried from cheap to costly: bytes already held, a file the resource resolves to,
// a picture in or beside the model, and last the loaded model itself. The first that answers ends
// the search, so loading a whole model happens only when the others fail.
void TMeshPreviewResource::Ensure() {
    if (Stream && Stream->Size() > 0) return;
    if (ResolveFile()) return;
    if (ModelPath.empty()) return;
    if (ReadModelPreview()) return;
    JournalChanged(this);
    TOwned<scene::TMeshObject> object = LoadTemporaryModel(ModelPath);
    if (!object || !object->ItemInfo) {
        // The model does not load: the placeholder stands for it.
        GetStream()->Assign(catalogue::EncodeJpeg(catalogue::NoPreviews()->Placeholder(256)->Image, 100));
        return;
    }
    GetStream()->Assign(object->ItemInfo->PreviewJpegStream().Bytes());
}

QImage TMeshPreviewResource::Picture() {
    // Qt decodes first, and DecodeJpeg is tried on bytes that Qt refuses. The result may still be
    // null.
    if (Stream && Stream->Size() > 0) {
        QImage image;
        if (image.loadFromData(Stream->Memory(), static_cast<int>(Stream->Size()))) return image;
        return catalogue::DecodeJpeg(Stream->Memory(), static_cast<std::size_t>(Stream->Size()));
    }
    // Ensure also stops when a file resolves, without filling the stream; the picture is then read
    // from that file, with the same two decoders in turn.
    if (auto path = ResolveFile()) {
        QImage image(QString::fromStdString(path->string()));
        if (!image.isNull()) return image;
        try {
            const std::vector<std::uint8_t> bytes = ReadWholeFile(*path);
            return catalogue::DecodeJpeg(bytes.data(), bytes.size());
        } catch (const std::exception&) {
            return QImage();
        }
    }
    return QImage();
}

QRectF TMeshPreviewResource::FitRect(double width, double height, int size) {
    if (width <= 0 || height <= 0 || size <= 0) return QRectF();
    // The longer side fills the square and the shorter one is centred. A picture of 50 x 100 in
    // size 64 is 32 wide and starts at x = 16.
    if (height > width) {
        const double w = size * width / height;
        return QRectF((size - w) / 2.0, 0, w, size);
    }
    // A wide or square picture: 200 x 100 in size 64 is 32 high and starts at y = 16.
    const double h = size * height / width;
    return QRectF(0, (size - h) / 2.0, size, h);
}

void TMeshPreviewResource::Draw(QPainter& painter, int size) {
    // Painting must not fail because of one bad model, so an error here leaves its card without a
    // picture.
    try {
        Ensure();
    } catch (const std::exception&) {
        return;
    }
    const QImage picture = Picture();
    if (picture.isNull()) return;
    // Saving and restoring keeps the smoothing hint from leaking into what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FitRect(picture.width(), picture.height(), size), picture);
    painter.restore();
}

// ---- TQO3PreviewReader ------------------------------------------------------------------------

int TQO3PreviewReader::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() != render::tagItemPreviewJpeg || !Resource) return rrNotMine;
    // Only the bytes the record really holds, and only a picture that decodes.
    std::vector<std::uint8_t> bytes = context.Reader->ReadBytes();
    // The picture is decoded once just to test it. A damaged or empty one leaves the stream as it
    // was, yet the record counts as handled.
    if (!bytes.empty() && !catalogue::DecodeJpeg(bytes.data(), bytes.size()).isNull())
        Resource->GetStream()->Assign(std::move(bytes));
    return rrHandled;
}

TChildAnswer TQO3PreviewReader::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&,
                                            const std::string&, std::uint32_t) {
    // Answering with itself lets one reader receive the nested records down to the item's preview.
    // Other children are skipped, so the file's remaining objects are never built for a mere
    // picture.
    if (role == scene::roleQO3Mesh || role == scene::roleMeshItemInfo) return this;
    return TChildAnswer::Skip();
}

// ---- TMeshInfo2 -------------------------------------------------------------------------------

TMeshPreviewResource* TMeshInfo2::PreviewResource() {
    // Made on first use and owned by the item. Code that must not create one, such as DrawPreview
    // and the test in Assign, looks at Preview directly.
    if (!Preview) Preview = TBaseObject::New<TMeshPreviewResource>(this);
    return Preview;
}

void TMeshInfo2::AfterCreate() {
    render::TItemInfo2::AfterCreate();
}

void TMeshInfo2::Destroy() {
    FreeAndNil(Preview);
    ModelStream.reset();
    render::TItemInfo2::Destroy();
}

void TMeshInfo2::Assign(TBaseObject* source) {
    if (auto* other = dynamic_cast<TMeshInfo2*>(source)) {
        // A copy ends up with a preview resource exactly when its source has one; an old one is
        // dropped and not kept beside the new model's data.
        if (other->Preview)
            PreviewResource()->Assign(other->Preview);
        else
            FreeAndNil(Preview);
        DefaultName = other->DefaultName;
    }
    render::TItemInfo2::Assign(source);
}

void TMeshInfo2::DrawPreview(QPainter& painter, int size) {
    if (Preview) Preview->Draw(painter, size);
}

void TMeshInfo2::WriteClusters(TClusterWriteContext& context) {
    // Writing creates the resource if there was none, so the record is written in any case.
    // SubObjectForTag answers the same tag on reading.
    context.Writer->WriteObject(context, PreviewResource(), tagMeshPreviewResource);
    render::TItemInfo2::WriteClusters(context);
}

TChildAnswer TMeshInfo2::SubObjectForTag(TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) {
    if (role == tagMeshPreviewResource) return PreviewResource();
    return render::TItemInfo2::SubObjectForTag(context, role, className, objectName, id);
}

void TMeshInfo2::RenderPreview(render::TPreviewImage& image) {
    // Unlike the drawing path this throws when the model doesn't load, so callers must be ready
    // for it.
    TOwned<scene::TMeshObject> object = LoadTemporaryModel(GetModelPath());
    if (!object || !object->ItemInfo) throw Exception("The model could not be loaded");
    object->ItemInfo->RenderPreview(image);
}

TStream& TMeshInfo2::GetModelStream() {
    // The file is read on the first call and kept by the item. A failed read leaves an empty
    // stream that is kept too, so the file isn't tried again.
    if (!ModelStream) {
        ModelStream = std::make_unique<TMemoryStream>();
        const std::string path = GetModelPath();
        if (!path.empty()) try {
                ModelStream->Assign(ReadWholeFile(fs::path(path)));
            } catch (const std::exception&) {
                ModelStream->Clear();
            }
    }
    // Rewound for each caller, because they share one stream and the previous one left it at some
    // other position. The reference is good only as long as the item lives.
    ModelStream->Seek(0, TSeekOrigin::Beginning);
    return *ModelStream;
}

// ---- listing ------------------------------------------------------------------------------------

namespace {

// listed: the name comes from the folder's listing of its regular files.
void AddModelItem(TMeshInfoList* list, const fs::path& folder, const std::string& name, bool listed) {
    if (!IsModelFileExtension(ExtensionOf(name))) return;
    const fs::path path = folder / name;
    // Names from a disk listing are known to be regular files, which saves a look-up; a virtual
    // entry must also exist at its local path.
    if (!listed && !IsFile(path)) return;
    JournalChanged(list);
    auto* item = static_cast<TMeshInfo2*>(list->CreateItem(ClassOf<TMeshInfo2>()));
    item->DefaultName = fs::path(name).stem().string();
    item->PreviewResource()->ModelPath = path.string();
    // The captions the object file holds.
    if (Lower(ExtensionOf(name)) == ".qo3") try {
            TFileStream stream(path, TFileMode::OpenRead);
            TOwned<catalogue::TItemInfoReader> reader(
                TBaseObject::CreateWithID<catalogue::TItemInfoReader>(nullptr, 0));
            reader->Target = item;
            reader->Role = scene::roleMeshItemInfo;
            LoadClusterFile(stream, reader.get(), 0, ctMeshObject);
            // Its preview is the resource's to read: the item keeps none of its own.
            item->DropPreview();
        } catch (const std::exception&) {}
    const int language = LanguageIndex();
    // A caption from the file wins; otherwise "chair.qo3" is shown as "chair" in the current
    // language.
    if (!item->IsCaptionSet(language)) item->SetCaption(language, item->DefaultName);
}

void AddFolderItem(TMeshInfoList* list, const fs::path& folder, const std::string& name) {
    JournalChanged(list);
    auto* item = static_cast<catalogue::TFolderInfo*>(list->CreateItem(ClassOf<catalogue::TFolderInfo>()));
    bool marked = false;
    // The caption comes from the name without its mark prefix, while the hint keeps the name as it
    // stands in the folder.
    item->FolderName = catalogue::StripMarkPrefix(name, marked);
    item->DefaultCaptions();
    item->HintText = name;
    catalogue::LoadFolderPreview(item, folder / name);
}

void ScanVirtual(TMeshInfoList* list, TVirtualDirectory* directory, const fs::path& local, bool recursive) {
    if (directory->Subdirectories)
        for (int i = 0; i < directory->Subdirectories->Count; ++i) {
            TVirtualDirectory* sub = directory->Subdirectories->DirectoryAt(i);
            // A recursive scan flattens the tree: the models of sub-folders join the list and the
            // folders get no items. Otherwise they become items and aren't entered.
            if (recursive)
                ScanVirtual(list, sub, local / sub->Name, true);
            else
                AddFolderItem(list, local, sub->Name);
        }
    for (int i = 0; i < directory->Count; ++i)
        AddModelItem(list, local, directory->FileAt(i)->Name, false);
}

void ScanDisk(TMeshInfoList* list, const fs::path& folder, bool recursive) {
    const catalogue::TFolderEntries entries = catalogue::ListFolder(folder);
    // An empty folder returns before the update starts, so the list isn't told of a change that
    // never came.
    if (entries.Files.empty() && entries.Folders.empty()) return;
    list->BeginUpdate();
    try {
        for (const std::string& file : entries.Files)
            AddModelItem(list, folder, file, true);
        // Folders on the disk are only walked, never added as items here. A nested scan opens and
        // closes its own update inside this one.
        if (recursive)
            for (const std::string& sub : entries.Folders)
                ScanDisk(list, folder / sub, true);
    } catch (...) {
        // Every BeginUpdate needs its EndUpdate, even when an item throws, or the list would stay
        // locked in its updating state.
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
}

} // namespace

void ScanObjectFolder(TMeshInfoList* list, const fs::path& folder, bool includeSubfolders) {
    if (!list) return;
    std::string text = folder.string();
    // Separators are unified and trailing ones cut, so "objects\chairs\" becomes "objects/chairs".
    // A lone "/" stays, since cutting it would leave no path.
    std::replace(text.begin(), text.end(), '\\', '/');
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const fs::path path(text);
    if (list->VFSDirectory) {
        std::error_code ec;
        const fs::path relative = fs::relative(path, list->VFSLocalRoot, ec);
        std::string relText = relative.generic_string();
        TVirtualDirectory* directory = nullptr;
        // The virtual directory is used only for folders at or below its local root. A path that
        // climbs out with ".." or can't be made relative goes to the disk.
        if (!ec && !relative.empty() && relText.rfind("..", 0) != 0 && !relative.is_absolute()) {
            // The root itself comes out as ".", which the virtual directory knows as the empty
            // path.
            if (relText == ".") relText.clear();
            if (list->VFSDirectory->FindDirectory(ToBackslashPath(relText), directory) && directory) {
                list->BeginUpdate();
                try {
                    ScanVirtual(list, directory, path, includeSubfolders);
                } catch (...) {
                    list->EndUpdate();
                    throw;
                }
                list->EndUpdate();
                // Returning here keeps the two sources apart; a folder the virtual directory
                // doesn't know falls through to the disk scan.
                return;
            }
        }
    }
    ScanDisk(list, path, includeSubfolders);
}

void RegisterObjectCatalogClasses() {
    // The three classes are registered together, so finding one shows that the work is done and
    // repeated calls are harmless.
    if (BaseClassRegistry().TryFind("TMeshInfo2")) return;
    RegisterBaseClasses<TMeshInfo2, TMeshPreviewResource, TMeshInfoList>();
}

} // namespace app
