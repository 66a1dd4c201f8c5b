/*
 * Installs an update file by loading it as a cluster whose files write themselves to disk while
 * they are read. InstallFromFile publishes the source and the counters through Installing() and
 * starts the load. The updater hands its tree to the loader, the folder classes pass their
 * children through AdmitChild, and a file's content record arrives in TLocalFile::ReadRecord.
 * There Decide chooses between refusing, leaving and writing, and WriteContent puts the bytes
 * below the source's LocalRoot. Size and time must be read before the content, because the
 * decision rests on them; TLocalFile::Write emits its records in that order.
 */
#include "services/OfflineUpdate.h"

#include "foundation/AtomicFile.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/ConfinedPath.h"
#include "foundation/StrUtils.h"
#include "foundation/ValueCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace services {

namespace fs = std::filesystem;
using foundation::ClassOf;

namespace {

// The limit itself still counts as equal: a difference of 600000000 units matches, 600000001 does
// not.
constexpr std::int64_t sameTimeWindow = 600000000; // 60 s in file-time units
// The start of 1970 in 100 ns steps since 1601; subtracting it turns a file time into Unix time,
// still in 100 ns steps.
constexpr std::int64_t fileTimeOf1970 = 116444736000000000LL;

// The installation in progress (main thread only; one at a time).
struct TInstallState {
    // Both pointers are borrowed and hold only while InstallFromFile runs. A null Source is the
    // mark that no installation is in progress.
    TRemoteFS* Source = nullptr;
    TOfflineUpdateResult* Result = nullptr;
};
// The records are read deep inside the load, where no argument carries the source or the counters,
// so this one static object does.
TInstallState& Installing() {
    static TInstallState state;
    return state;
}

// For a TUpdatableFile only Write lets the content reach the disk. Refused and Unchanged are
// counted; NotInstalling is skipped without a count or a log line.
enum class TDecision { NotInstalling, Refused, Unchanged, Write };

// What the installation does with a file of the tree.
TDecision Decide(TLocalFile& file, std::string* why = nullptr) {
    TRemoteFS* source = Installing().Source;
    if (!source) return TDecision::NotInstalling;
    const std::string path = file.GetPath() + file.Name;
    std::string reason;
    // The folder rule comes first, so a file that breaks both rules is reported with the folder's
    // reason.
    if (!IsBelowLibraryFolders(path, &reason)) {
        if (why) *why = reason;
        return TDecision::Refused;
    }
    // The kind comes from the name the file would be written under, not from the Ext record, which
    // the update file stores separately.
    const std::string ext = LowerExtension(file.Name);
    if (!IsHandledUpdateKind(ext) || ext == ".qu3") {
        if (why) *why = "an update file does not deliver files of the kind \"" + ext + "\"";
        return TDecision::Refused;
    }
    // Both 0 (not installed) and -1 (different) lead to Write; only 1 leaves the installed copy
    // alone.
    return CompareWithInstalled(*source, path, file.Size, file.Time) == 1 ? TDecision::Unchanged
                                                                          : TDecision::Write;
}

// Writes the content record to the target below the source's root: a temporary file beside it,
// renamed over it, then the time.
bool WriteContent(TLocalFile& file, foundation::TClusterReadContext& context, std::string& error) {
    // Source must be set here; a TUpdatableFile gets this far only after Decide has found it set.
    TRemoteFS& source = *Installing().Source;
    const std::string path = file.GetPath() + file.Name;
    const std::size_t cut = path.find_last_of('\\');
    // For "Lib\a\b.txt" the folder "Lib\a" is made first. A path without a backslash lies directly
    // in the root and needs no folder.
    if (cut != std::string::npos &&
        !foundation::CreateConfinedDirectories(source.LocalRoot, path.substr(0, cut), &error))
        return false;
    const auto target = foundation::ConfinePath(source.LocalRoot, path, &error);
    if (!target) return false;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link in the target's place is refused just as
    // a folder is. A missing target makes the call fail, and the write goes ahead.
    if (::lstat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    const std::vector<std::uint8_t> bytes = context.Reader->ReadBytes();
    if (!foundation::AtomicWriteFile(
            *target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
        return false;
    // The time is set last because the rename puts a new file in place, and a time set earlier
    // would stay with the old one. A recorded time of 0 keeps the time of writing.
    if (file.Time != 0) {
        const std::int64_t units = file.Time - fileTimeOf1970;
        // The first entry is the access time, which is left as it is; the second is the
        // modification time.
        timespec times[2] = {{0, UTIME_OMIT}, {}};
        times[1].tv_sec = static_cast<time_t>(units / 10000000);
        times[1].tv_nsec = static_cast<long>(units % 10000000) * 100;
        // Division rounds toward zero, so a time before 1970 can leave negative nanoseconds, which
        // utimensat rejects. With units = -1 the parts are 0 s and -100 ns, which become -1 s and
        // 999999900 ns.
        if (times[1].tv_nsec < 0) {
            times[1].tv_nsec += 1000000000;
            --times[1].tv_sec;
        }
        if (::utimensat(AT_FDCWD, target->c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            error = std::string("cannot set its time: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// An empty file and one that cannot be opened both return an empty string; exists tells them
// apart.
std::string ReadAll(const std::string& path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    std::ostringstream bytes;
    if (exists) bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

// --- TLocalFile's records

std::string TLocalFile::GetLocalPath() {
    // The answer is empty when the file does not hang below a mirrored root with a local folder,
    // or when its path does not stay inside that folder. Write takes an empty answer as having no
    // content to store.
    auto* directory = dynamic_cast<TRemoteDirectory*>(Directory());
    auto* root = directory ? dynamic_cast<TVirtualRemoteFS*>(directory->FindRemoteFSRoot()) : nullptr;
    if (!root || root->LocalRoot.empty()) return {};
    const std::string path = GetPath() + Name;
    if (!IsListingPathConfined(path)) return {};
    const auto joined = foundation::ConfinePath(root->LocalRoot, path);
    return joined ? joined->string() : std::string();
}

void TLocalFile::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        const std::string name = foundation::EncodeString(Name);
        context.Writer->WriteBuffer(foundation::tagVirtualFileName, name.data(), name.size());
        const std::string ext = foundation::EncodeString(Ext);
        context.Writer->WriteBuffer(tagLocalFileExt, ext.data(), ext.size());
        // Size and time go out ahead of the content, since the reading side compares them before
        // it takes or skips the content.
        context.Writer->WriteInteger(tagLocalFileSize, foundation::ScrambleInteger(Size));
        context.Writer->WriteBuffer(tagLocalFileTime, &Time, sizeof Time);
        const std::string local = GetLocalPath();
        bool exists = false;
        const std::string content = local.empty() ? std::string() : ReadAll(local, exists);
        // An empty file still gets a content record, of length 0; a file whose local copy cannot
        // be opened gets none.
        if (exists) context.Writer->WriteBuffer(tagLocalFileContent, content.data(), content.size());
    }
    foundation::EndObjectWrite(context, this);
}

int TLocalFile::ReadRecord(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagLocalFileExt: {
        const std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
        // An extension that cannot be decoded is dropped instead of ending the load; Decide does
        // not use it.
        try {
            Ext = foundation::DecodeString(
                std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        } catch (const std::exception&) {
            Ext.clear();
        }
        return foundation::rrHandled;
    }
    case tagLocalFileSize:
        Size = foundation::UnscrambleInteger(context.Reader->GetInteger());
        return foundation::rrHandled;
    case tagLocalFileTime:
        // Cleared first, so that no byte of an earlier value can remain if the read fills less
        // than the whole field.
        Time = 0;
        context.Reader->ReadBuffer(&Time, sizeof Time);
        return foundation::rrHandled;
    case tagLocalFileContent: {
        if (!CanWrite()) {
            std::string why;
            TOfflineUpdateResult* result = Installing().Result;
            // CanWrite only says no, so Decide runs again to tell the cases apart and to get the
            // reason for the log.
            switch (Decide(*this, &why)) {
            case TDecision::Refused:
                if (result) ++result->Refused;
                LogUpdate("Offline update: refused " + GetPath() + Name + ": " + why);
                break;
            case TDecision::Unchanged:
                if (result) ++result->Unchanged;
                break;
            default: break;
            }
            return foundation::rrSkip;
        }
        std::string error;
        TOfflineUpdateResult* result = Installing().Result;
        // A failed write is counted and logged but still answered as handled, so one bad file is
        // not reported to the loader as an error.
        if (WriteContent(*this, context, error)) {
            if (result) ++result->Written;
            LogUpdate("Offline update: written " + GetPath() + Name);
        } else {
            if (result) ++result->Failed;
            LogUpdate("Offline update: cannot write " + GetPath() + Name + ": " + error);
        }
        return foundation::rrHandled;
    }
    default: return TStorableVirtualFile::ReadRecord(context);
    }
}

bool TUpdatableFile::CanWrite() {
    // NotInstalling also gives false, so reading such a tree outside an installation writes no
    // files.
    return Decide(*this) == TDecision::Write;
}

// --- the folders

namespace {
// A class the file names for a child: registered and of the kind, else nil.
const foundation::TBaseClass* ChildClass(const std::string& className, const std::type_info& kind) {
    // An unregistered class and one of the wrong kind give the same nullptr, and so the same
    // refusal in AdmitChild.
    const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(className);
    return cls && cls->InheritsFrom(kind) ? cls : nullptr;
}

// Whether a folder or file group of the file is read into the tree; a refused one is counted and
// logged (a folder counts once, whatever it holds).
bool AdmitChild(std::uint32_t role, const std::string& className, const std::string& objectName) {
    // Stays null while nothing speaks against the child. Roles other than file and folder are not
    // judged here and go on to the inherited CreateChild.
    const char* what = nullptr;
    if (role == foundation::roleVirtualFile) {
        if (!ChildClass(className, typeid(TLocalFile))) what = "a file of another class";
    } else if (role == foundation::roleVirtualDirectory) {
        const foundation::TBaseClass* cls = ChildClass(className, typeid(TRemoteDirectory));
        // A root class that is also a TRemoteDirectory would pass the kind test, so roots are
        // excluded separately: the tree has one root, the updater's own.
        if (!cls || cls->InheritsFrom(typeid(TRemoteFS))) what = "a folder of another class";
    } else {
        return true;
    }
    // Paths are built as GetPath() + Name, so a name has to be a single component for the file to
    // stay in the folder that holds it.
    if (!what && !foundation::IsPlainFileName(objectName)) what = "a name that is not a plain name";
    if (!what) return true;
    if (TOfflineUpdateResult* result = Installing().Result) ++result->Refused;
    LogUpdate("Offline update: refused \"" + ShownPath(objectName) + "\": " + what);
    return false;
}
} // namespace

void TUpdatableDir::AfterCreate() {
    TRemoteDirectory::AfterCreate();
    // Set after the inherited call, so that these classes are the ones that remain.
    FileClass = &ClassOf<TUpdatableFile>();
    DirectoryClass = &ClassOf<TUpdatableDir>();
}

const foundation::TBaseClass& TUpdatableDir::SubdirectoryListClass() {
    return ClassOf<TUpdatableDirList>();
}

foundation::TChildAnswer TUpdatableDir::CreateChild(foundation::TClusterReadContext& context,
                                                    std::uint32_t role, const std::string& className,
                                                    const std::string& objectName, std::uint32_t id) {
    // The check runs before the inherited method creates anything, so a refused child never joins
    // the tree.
    if (!AdmitChild(role, className, objectName)) return foundation::TChildAnswer::Skip();
    return TRemoteDirectory::CreateChild(context, role, className, objectName, id);
}

void TUpdaterTree::AfterCreate() {
    TVirtualRemoteFS::AfterCreate();
    FileClass = &ClassOf<TUpdatableFile>();
    DirectoryClass = &ClassOf<TUpdatableDir>();
}

const foundation::TBaseClass& TUpdaterTree::SubdirectoryListClass() {
    return ClassOf<TUpdatableDirList>();
}

foundation::TChildAnswer TUpdaterTree::CreateChild(foundation::TClusterReadContext& context,
                                                   std::uint32_t role, const std::string& className,
                                                   const std::string& objectName, std::uint32_t id) {
    if (!AdmitChild(role, className, objectName)) return foundation::TChildAnswer::Skip();
    return TVirtualRemoteFS::CreateChild(context, role, className, objectName, id);
}

foundation::TChildAnswer TUpdatableDirList::CreateChild(foundation::TClusterReadContext& context,
                                                        std::uint32_t role, const std::string& className,
                                                        const std::string& objectName, std::uint32_t id) {
    // Lists made for the updatable folders are of this class, so children arriving through a list
    // meet the same check as those arriving at a folder.
    if (!AdmitChild(role, className, objectName)) return foundation::TChildAnswer::Skip();
    return TStorableVirtualDirectoryList::CreateChild(context, role, className, objectName, id);
}

// --- comparison

int CompareWithInstalled(TRemoteFS& source, const std::string& path, std::int32_t size, std::int64_t time) {
    // Either separator is accepted. A path without one is looked up directly in the source's root.
    const std::size_t cut = path.find_last_of("\\/");
    foundation::TVirtualDirectory* folder = &source;
    if (cut != std::string::npos && !source.FindDirectory(path.substr(0, cut), folder)) return 0;
    foundation::TVirtualFile* found = nullptr;
    if (!folder->FindFile(cut == std::string::npos ? path : path.substr(cut + 1), found)) return 0;
    auto* file = dynamic_cast<TLocalFile*>(found);
    if (!file) return 0;
    // Size and Time are those held by the source's tree entry; the file on disk is not examined
    // here.
    return file->Size != size || std::llabs(file->Time - time) > sameTimeWindow ? -1 : 1;
}

// --- the updater

TLocalUpdater::TLocalUpdater() {
    foundation::TVirtualDirectory* made = nullptr;
    // The fixed name is what keeps updaters to one at a time: if the directory cannot be added,
    // construction fails.
    if (!foundation::VirtualFS()->GetSubdirectories()->AddDirectory("UpdaterFS", ClassOf<TUpdaterTree>(),
                                                                    made))
        throw std::logic_error("an offline update is running already");
    Tree = static_cast<TUpdaterTree*>(made);
}

TLocalUpdater::~TLocalUpdater() {
    // The virtual file system holds the tree, so it is taken out there and not deleted here.
    if (Tree) foundation::VirtualFS()->GetSubdirectories()->Remove(Tree);
}

TOfflineUpdateResult TLocalUpdater::InstallFromFile(const std::string& path, TRemoteFS& source) {
    TOfflineUpdateResult result;
    // Ends the installation on every way out. It is declared after result and therefore destroyed
    // before it, so Installing() never keeps a pointer to a dead counter object.
    struct TEnd {
        TLocalUpdater& Updater;
        ~TEnd() {
            Updater.Tree->LocalRoot.clear();
            Installing() = {};
        }
    } end{*this};
    Installing() = {&source, &result};
    Tree->LocalRoot = source.LocalRoot;
    try {
        foundation::TFileStream stream(path, foundation::TFileMode::OpenRead);
        result.LoadResult = foundation::LoadClusterFile(stream, this, ckUpdateFile, ctUpdateFile);
    } catch (const std::exception& error) {
        if (result.LoadResult == TOfflineUpdateResult::NotOpened)
            LogUpdate(std::string("Offline update: cannot open ") + path + ": " + error.what());
        else
            result.LoadResult = foundation::clrDamaged;
    }
    // The tree keeps its own name whatever the file called it.
    Tree->SetName("UpdaterFS");
    LogUpdate("Offline update from " + path + ": load result " + std::to_string(result.LoadResult) +
              ", written " + std::to_string(result.Written) + ", unchanged " +
              std::to_string(result.Unchanged) + ", refused " + std::to_string(result.Refused) + ", failed " +
              std::to_string(result.Failed));
    return result;
}

void TLocalUpdater::Write(foundation::TClusterWriteContext& context) {
    // The tree is the updater's only child object; its role is what CreateChild looks for when the
    // file is loaded.
    context.Writer->WriteObject(context, Tree, roleUpdaterTree, Tree->ClassName(), Tree->Name);
}

int TLocalUpdater::ReadRecord(foundation::TClusterReadContext&) {
    return foundation::rrNotMine;
}

foundation::TChildAnswer TLocalUpdater::CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                                    const std::string&, const std::string&, std::uint32_t) {
    if (role != roleUpdaterTree) return nullptr;
    // The existing tree is handed out instead of a new object, and emptied first so that entries
    // of an earlier load do not mix with this one.
    Tree->Clear();
    return Tree;
}

} // namespace services
