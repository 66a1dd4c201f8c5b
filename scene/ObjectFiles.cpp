/*
 * Turns model files into mesh objects and mesh objects into object files. Loading runs from
 * LoadFromFile through LoadMeshFromStream, which picks a reader by the first bytes and then by the
 * extension, while the model's folder is on the texture search list. TQO3Writer is the root in
 * both directions: Write emits the texture, material and mesh groups, and CreateChild hands the
 * same two writers and the owning mesh object to the reader. Saving ends in SaveObjectFile, which
 * builds the file in memory before the disk is touched. The folder update chains load, material
 * replacement, re-basing and save for each file, with the journal switched off.
 */
#include "scene/ObjectFiles.h"

#include "foundation/AtomicFile.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Import3DS.h"
#include "scene/ImportOBJ.h"
#include "scene/SceneServices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace scene {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The dot stays in the result: "Chair.3DS" gives ".3ds", and a path without an extension gives an
// empty string.
std::string ExtensionOf(const std::string& path) {
    return LowerAscii(fs::path(path).extension().string());
}

// The materials of an object file: a class the file names must be a material.
class TQO3MaterialsWriter : public render::TMaterialsWriter {
public:
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override {
        // An empty class name goes to the base class unchecked. A name the registry does not know
        // is refused just like a registered class that is no material.
        if (role == render::roleWrittenMaterial && !className.empty()) {
            const TBaseClass* cls = BaseClassRegistry().TryFind(className);
            if (!cls || !cls->InheritsFrom(ClassOf<render::TMaterial>()))
                throw EDamagedRecords("a material of the class \"" + className + "\"");
        }
        return render::TMaterialsWriter::CreateChild(context, role, className, objectName, id);
    }
};

// The model's folder is searched for textures while the model loads.
class TModelFolderScope {
public:
    explicit TModelFolderScope(const std::string& path) : textures_(render::TextureResources) {
        if (!textures_) return;
        // Copied before the early return below, because the destructor puts this copy back even
        // when the path has no folder part. Saved any later, such a path would leave the list
        // empty.
        saved_ = textures_->Folders;
        const fs::path folder = fs::path(path).parent_path();
        if (folder.empty()) return;
        // Without folders the list searches its base folder alone: it stays searched.
        if (textures_->Folders.empty()) textures_->Folders.push_back({"", false});
        // Made absolute so that the entry does not depend on the working directory while the model
        // loads.
        textures_->Folders.push_back({fs::absolute(folder).string(), false});
    }
    // Replaces the whole list, so folders that others add during the load go as well.
    ~TModelFolderScope() {
        if (textures_) textures_->Folders = std::move(saved_);
    }
    // A copy would put the saved folders back a second time.
    TModelFolderScope(const TModelFolderScope&) = delete;
    TModelFolderScope& operator=(const TModelFolderScope&) = delete;

private:
    render::TTexturesList* textures_;
    std::vector<render::TResourcesList::TFolder> saved_;
};

// No journal records what a maintenance pass over files does.
class TNoJournal {
public:
    // Remembers the journal it finds, which may be null, so nested scopes unwind correctly.
    TNoJournal() : saved_(CurrentJournal()) { SetCurrentJournal(nullptr); }
    ~TNoJournal() { SetCurrentJournal(saved_); }
    TNoJournal(const TNoJournal&) = delete;
    TNoJournal& operator=(const TNoJournal&) = delete;

private:
    IChangeJournal* saved_;
};

void LogError(const std::string& text) {
    FoundationLog(LogCategoryError, text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TQO3Writer

void TQO3Writer::InitTracking(TObject* owner) {
    // The base call comes first, so that its own choice for Tracked does not stand.
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

void TQO3Writer::Create(TObject* owner) {
    TBaseObject::Create(owner);
    TexturesWriter = New<render::TTexturesWriter>(this);
    MaterialsWriter = New<TQO3MaterialsWriter>(this);
}

void TQO3Writer::Destroy() {
    FreeAndNil(TexturesWriter);
    FreeAndNil(MaterialsWriter);
    TBaseObject::Destroy();
}

// The mesh object is looked up once and given to both writers as their source. With an owner that
// is no mesh object it is null and the mesh group is left out.
void TQO3Writer::Write(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    TMeshObject* object = MeshObject();
    TexturesWriter->Source = object;
    MaterialsWriter->Source = object;
    if (!NoTextures) w.WriteObject(context, TexturesWriter, roleQO3Textures, "TTexturesWriter", "");
    // The group names the base class TMaterialsWriter although the member is a
    // TQO3MaterialsWriter. Reading does not depend on that name, since CreateChild picks the
    // writer by role.
    if (!NoMaterials) w.WriteObject(context, MaterialsWriter, roleQO3Materials, "TMaterialsWriter", "");
    if (object) w.WriteObject(context, object, roleQO3Mesh);
    EndObjectWrite(context, this);
}

// The root has no records of its own; its content is in the three groups that CreateChild answers
// for.
int TQO3Writer::ReadRecord(TClusterReadContext&) {
    return rrNotMine;
}

// Answers with objects that exist already, the two writers and the owner, instead of making new
// ones. A group that the load flags turn off is skipped whole.
TChildAnswer TQO3Writer::CreateChild(TClusterReadContext&, std::uint32_t role, const std::string& className,
                                     const std::string&, std::uint32_t) {
    switch (role) {
    case roleQO3Textures:
        if (NoTextures) return TChildAnswer::Skip();
        return TexturesWriter;
    case roleQO3Materials:
        if (NoMaterials) return TChildAnswer::Skip();
        return MaterialsWriter;
    case roleQO3Mesh:
        // The class is only checked here, and an empty name passes.
        if (!className.empty()) {
            const TBaseClass* cls = BaseClassRegistry().TryFind(className);
            if (!cls || !cls->InheritsFrom(ClassOf<TMeshObject>()))
                throw EDamagedRecords("a mesh object of the class \"" + className + "\"");
        }
        // The records go into the object being loaded, whatever mesh class the file names; the
        // object is not exchanged for one of that class.
        return MeshObject();
    }
    return nullptr;
}

// Materials go before textures because they use them. The texture list is swapped into a local one
// first, so nothing that happens while a texture is freed can disturb the loop, and a second call
// finds no textures left. The newest texture goes first.
void TQO3Writer::RemoveAdded() {
    MaterialsWriter->RemoveAdded();
    std::vector<render::TTexture*> added;
    added.swap(TexturesWriter->Added);
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        FreeObject(*it);
}

// ---------------------------------------------------------------------------------------------
// Loading

void LoadMeshFromStream(TMeshObject* object, TStream& stream, std::uint32_t flags, const std::string& path) {
    if (!object) return;
    // 1. and 2.
    if (stream.Size() - stream.Position() < 4) throw Exception("corrupt fileformat");
    unsigned char head[3] = {0, 0, 0};
    stream.ReadBuffer(head, 3);
    // The look at the head is undone, since each reader expects the stream at the model's first
    // byte.
    stream.Seek(-3, TSeekOrigin::Current);
    // 3.
    if ((head[0] | head[1] << 8) == 0x4D4D) {
        // Both bytes are 0x4D, so 0x4D | 0x4D << 8 gives 0x4D4D in either byte order. The bytes
        // are tested before the extension: a 3DS file named "chair.obj" still comes here. The skip
        // flags have no effect on this importer.
        Import3DS(object, stream);
        return;
    }
    // 4.
    if (head[0] == 'q' && head[1] == 'p' && head[2] == '3') {
        // Owned by the object because MeshObject() finds the load's target through the owner. It
        // is freed on leaving the block, also when an error is thrown.
        TOwned<TQO3Writer> writer(TBaseObject::New<TQO3Writer>(object));
        // The flags combine: lfSkipTextures | lfSkipMaterials is 6 and sets both members.
        writer->NoTextures = (flags & lfSkipTextures) ? 1 : 0;
        writer->NoMaterials = (flags & lfSkipMaterials) ? 1 : 0;
        const int result = LoadClusterFile(stream, writer.get(), 0, ctMeshObject);
        if (result != clrOK) {
            // Must run while the writer still lives, as its members hold the lists of what was
            // added.
            writer->RemoveAdded();
            object->ClearModel();
            throw Exception("corrupt fileformat");
        }
        object->GeometryChanged();
        return;
    }
    // 5.
    std::string upper = fs::path(path).extension().string();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == ".OBJ") {
        ImportOBJ(object, stream, path);
        // "garden_chair.obj" gives the caption "garden chair".
        std::string caption = fs::path(path).stem().string();
        std::replace(caption.begin(), caption.end(), '_', ' ');
        if (TMeshInfo* info = object->ItemInfo) {
            for (int language = 0; language < 2; ++language)
                if (!info->IsCaptionSet(language) && info->Captions[language] != caption) {
                    // A caption that was set, or that is equal already, is left alone, so the
                    // journal gets no empty change. The call comes before the assignment, while
                    // the old caption is still in place.
                    JournalChanged(info);
                    info->Captions[language] = caption;
                }
        }
        return;
    }
    // 6.
    throw Exception("unknown fileformat");
}

void TMeshObject::LoadFromFile(const std::string& path, std::uint32_t flags) {
    // 1. Textures beside the model are found (until the end, also after an error).
    TModelFolderScope folder(path);
    // 2.
    {
        // The block ends the stream before the later steps; UpdateFolder writes to the same path
        // soon after this method returns. An error thrown here leaves the object's name as it was.
        TFileStream stream(fs::path(path), TFileMode::OpenRead);
        LoadMeshFromStream(this, stream, flags, path);
    }
    // 3.
    SetName(fs::path(path).filename().string());
    // 4. A 3DS model's preview lies beside it as a ".jpg", or is rendered and put there.
    if (!ItemInfo || ItemInfo->HasPreviewJpeg() || ItemInfo->PreviewBitmap || ExtensionOf(path) != ".3ds")
        return;
    const fs::path jpg = fs::path(path).replace_extension(".jpg");
    // With an error code a failed query counts as "no such file" instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(jpg, ec)) {
        // The model is loaded by now, so trouble with its preview is only logged.
        try {
            TFileStream picture(jpg, TFileMode::OpenRead);
            TMemoryStream bytes;
            bytes.CopyFrom(picture, 0);
            ItemInfo->PreviewStream().Assign(bytes.Bytes());
        } catch (const std::exception& e) {
            LogError("The preview " + jpg.string() + " could not be read: " + e.what());
        }
        // Also reached when the picture could not be read: an existing file is not overwritten by
        // a rendered one.
        return;
    }
    if (!MeshPreviewRenderer()) return;
    try {
        TMemoryStream& rendered = ItemInfo->PreviewJpegStream();
        // Tested after the stream was asked for. Either sign of failure stops here, so no empty
        // picture is put beside the model.
        if (ItemInfo->RenderFailed || rendered.Size() == 0) {
            LogError("The preview of " + path + " could not be rendered");
            return;
        }
        const std::vector<std::uint8_t> bytes = rendered.Bytes();
        std::string error;
        if (!AtomicWriteFile(jpg, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                             &error))
            LogError("The preview " + jpg.string() + " could not be written: " + error);
    } catch (const std::exception& e) {
        LogError("The preview of " + path + " could not be made: " + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

void SaveObjectFile(TMeshObject* object, const std::string& path) {
    if (!object) return;
    // Both parts are collected here first, so an error while an object is being written leaves the
    // file on disk untouched.
    TMemoryStream stream;
    {
        TOwned<TQO3Writer> writer(TBaseObject::New<TQO3Writer>(object));
        SaveClusterFile(stream, writer.get(), 0, ctMeshObject, 1, true);
    }
    // Follows part one in the same stream. Without item info the file ends after part one, which
    // is all that loading a mesh reads.
    if (object->ItemInfo) SaveClusterFile(stream, object->ItemInfo, 0, ctMeshInfo, 0, true);
    std::string error;
    if (!AtomicWriteFile(fs::path(path),
                         std::string_view(reinterpret_cast<const char*>(stream.Memory()),
                                          static_cast<std::size_t>(stream.Size())),
                         &error))
        throw Exception("Couldn't save mesh object. " + error);
}

void TMeshObject::Save(const std::string& path, int format) {
    // 3DS files are not written: format 2 fails as every unknown format does.
    if (format != 0 && format != 1) throw Exception("Couldn't save mesh object. Unknown file format");
    // Formats 0 and 1 give the same file, and the extension is replaced: "chair.3ds" is saved as
    // "chair.qo3".
    SaveObjectFile(this, fs::path(path).replace_extension(".qo3").string());
}

void TMeshObject::SaveWithDialog() {
    // 1.
    TSaveDialogRequest request;
    request.Filter = std::string(UIText(uitext::MeshObjectsQo3Qo3));
    request.FileName = fs::path(Name).stem().string();
    request.DefaultExtension = "qo3";
    request.InitialFolder = ObjectFolder();
    request.Title = std::string(UIText(uitext::SavingMeshObject));
    std::string path;
    // Cancelling ends here, before the question and before the object is changed.
    if (!RunSaveDialog(request, path) || path.empty()) return;
    // 2. Yes and No with the question icon; Yes (6) makes the object cut the tiles it stands on.
    const std::string name = ItemInfo ? ItemInfo->GetDisplayName() : Name;
    const int answer = ShowControllerMessage(name + std::string(UIText(uitext::MeshBlocksTiles)), 4 | 32);
    const std::uint8_t cuts = answer == 6 ? 1 : 0;
    // An answer other than 6 counts as No. The journal hears of it only when the value really
    // changes, and before it does.
    if (cuts != CutsTiles) {
        JournalChanged(this);
        CutsTiles = cuts;
    }
    // 3.
    SetModelOrigin(0, -1, -1);
    // The tile setting and the new origin stay in the object when the save fails; the user gets
    // the error text as a message.
    try {
        Save(path, 0);
    } catch (const std::exception& e) {
        ShowControllerMessage(e.what(), 16);
    }
}

// ---------------------------------------------------------------------------------------------
// The object folder

namespace {

void UpdateFolder(const fs::path& folder, bool recursive, TObject* materials,
                  const std::vector<std::string>& rules, std::uint8_t ruleFlag) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An unreadable folder is logged and passed over, so the rest of a recursive run goes on.
    if (ec) {
        LogError("The object folder " + folder.string() + " could not be read: " + ec.message());
        return;
    }
    // The names are gathered before any work starts, because saving changes the very folder that
    // is being listed.
    std::vector<fs::path> folders, files;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // Each entry has its own error code, so a failed query skips that entry without ending the
        // listing through ec.
        std::error_code e2;
        // Links are not followed (a link loop, or a file outside the folder).
        if (it->is_symlink(e2)) continue;
        if (it->is_directory(e2))
            folders.push_back(it->path());
        else if (it->is_regular_file(e2) && LowerAscii(it->path().extension().string()) == ".qo3")
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes runs and their logs repeatable.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files) {
        // The steps share one try block and the save comes last, so a failure in any of them
        // leaves the file as it was and the next file still gets its turn.
        try {
            TOwned<TMeshObject> object(TBaseObject::New<TMeshObject>(nullptr));
            object->WallOffset();
            object->FloorOffset();
            object->SideOffset();
            // Skipping both groups keeps the file's textures and materials out of the project's
            // lists. With a ".qo3" path LoadFromFile also returns before its preview step.
            object->LoadFromFile(file.string(), lfSkipTextures | lfSkipMaterials);
            object->ReplaceMaterials(materials, rules, ruleFlag);
            object->SetModelOrigin(0, -1, -1);
            SaveObjectFile(object.get(), file.string());
        } catch (const std::exception& e) {
            LogError("The object file " + file.string() + " was not updated: " + e.what());
        }
    }
    // Subfolders follow the folder's own files. Links were left out above, so the descent cannot
    // run in a circle.
    if (recursive)
        for (const fs::path& sub : folders)
            UpdateFolder(sub, true, materials, rules, ruleFlag);
}

} // namespace

void UpdateObjectFolder(const std::string& folder, bool recursive, TObject* materials,
                        const std::vector<std::string>& rules, std::uint8_t ruleFlag) {
    // Covers the whole recursion, and the journal comes back also when an error escapes.
    TNoJournal noJournal;
    UpdateFolder(fs::path(folder), recursive, materials, rules, ruleFlag);
}

} // namespace scene
