// Installing the staged downloads of a source over its installed files.
//
// Each file is placed by rename(2) over its target, so that a reader of the old file (the running
// program among them) keeps the old bytes, and a failed placement leaves the old file as it was.
// Nothing is deleted before it is replaced, no script and no process is started: a file that
// cannot be placed stays staged (an unpacked program file is deleted, see below), is logged, and
// the installation goes on.
//
// What may be placed: files below Lib\ and Tutorials\, and files of the handled kinds in the
// program folder itself, never "conf.ini"; anything else (Log\, undo\, Update\ ...) is refused,
// deleted from the staging folder and logged. An update package (".qu3") is installed only when
// its detached signature "<name>.qu3.sig" is the program key's over the package's bytes and the
// program file it carries is of a higher version than the installed one; a package that fails
// is deleted with its signature, and the unpacked file never stays in the staging folder. The
// program file placed keeps the permission bits of the one it replaces.
#include "foundation/ConfinedPath.h"
#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "foundation/UpdatePackages.h"
#include "services/DownloadProgress.h"
#include "services/ProgramSignature.h"
#include "services/RemoteFS.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto repaintInterval = std::chrono::milliseconds(16);
constexpr std::size_t maxPackageBytes = std::size_t(1) << 30;
constexpr std::size_t maxSignatureBytes = 4096;

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length &&
           foundation::SameTextCI(std::string_view(text).substr(text.size() - length), suffix);
}

// A transfer that did not complete, or the signature of a package: neither is a staged file of
// its own.
bool IsStagedFile(const std::string& name) {
    return !EndsWithNoCase(name, ".part") && !EndsWithNoCase(name, ".qu3.sig");
}

int CountStaged(foundation::TVirtualDirectory* node, bool recursive) {
    int count = 0;
    for (int i = 0; i < node->Count; ++i)
        if (IsStagedFile(node->FileAt(i)->Name)) ++count;
    if (recursive && node->Subdirectories)
        for (int i = 0; i < node->Subdirectories->Count; ++i)
            count += CountStaged(node->Subdirectories->DirectoryAt(i), true);
    return count;
}

// The whole content of a regular file of the folder (never through a link); false when it cannot
// be read or is longer than limit.
bool ReadFileAt(int folder, const std::string& name, std::size_t limit, std::string& bytes) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit;
    bytes.clear();
    if (ok) bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

class TFolderHandle {
public:
    TFolderHandle() = default;
    ~TFolderHandle() { Reset(); }
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }

private:
    int fd_ = -1;
};

// Opens a folder below a root ("" for the root itself) without following a link below the root.
int OpenFolder(const std::string& root, const std::string& folder, std::string* error) {
    if (folder.empty()) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && error) *error = std::strerror(errno);
        return fd;
    }
    return foundation::OpenConfined(root, folder, O_RDONLY | O_DIRECTORY, 0, error);
}

// An unpacked program file is written new, with the mode of a new file: before it takes the place
// of the installed one it gets that file's permission bits (a program stays executable, a file
// that was not stays so), and a program file that is new is executable wherever it is readable.
// Set-id bits are never given to a downloaded file.
bool TakeProgramMode(int stagedFd, const std::string& name, int installedFd, const std::string& targetName) {
    const int fd = ::openat(stagedFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat unpacked {};
    struct stat installed {};
    mode_t mode = 0;
    bool ok = ::fstat(fd, &unpacked) == 0 && S_ISREG(unpacked.st_mode);
    if (ok && ::fstatat(installedFd, targetName.c_str(), &installed, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(installed.st_mode)) {
        mode = installed.st_mode & 0777;
    } else {
        mode = unpacked.st_mode & 0777;
        mode |= (mode & 0444) >> 2;
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// The installed folder of a source (a "\\" path, "" for its root), made when missing; -1 (logged)
// when it cannot be made or opened.
int OpenInstalledFolder(const TRemoteFS& source, const std::string& folder) {
    std::string error;
    if (!folder.empty() && !foundation::CreateConfinedDirectories(source.LocalRoot, folder, &error)) {
        LogUpdate("Cannot create the folder " + source.LocalRoot + foundation::ToSlashPath(folder) + ": " +
                  error);
        return -1;
    }
    const int fd = OpenFolder(source.LocalRoot, folder, &error);
    if (fd < 0)
        LogUpdate("Cannot open the folder " + source.LocalRoot + foundation::ToSlashPath(folder) + ": " +
                  error);
    return fd;
}

// Moves the staged file of the folder over the installed one by rename(2), logged either way.
bool PlaceByRename(const TRemoteFS& source, const std::string& folder, int stagedFd, const std::string& name,
                   int installedFd, const std::string& targetName) {
    const std::string stagedPath = source.StagingPath + foundation::ToSlashPath(folder + name);
    const std::string target = source.LocalRoot + foundation::ToSlashPath(folder + targetName);
    if (::renameat(stagedFd, name.c_str(), installedFd, targetName.c_str()) != 0) {
        LogUpdate("Cannot replace " + target + " with " + stagedPath + ": " + std::strerror(errno));
        return false;
    }
    LogUpdate("Replaced " + target + " with " + stagedPath);
    return true;
}

// The name an installed file keeps (names match without regard to case): the one the installed
// tree has, else the staged one.
std::string InstalledName(TRemoteDirectory* installed, const std::string& name) {
    foundation::TVirtualFile* existing = nullptr;
    return installed && installed->FindFile(name, existing) ? existing->Name : name;
}

} // namespace

bool IsUpdatePlacementAllowed(const std::string& path, std::string* why) {
    std::string reason;
    auto refuse = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (foundation::SameTextCI(path, "conf.ini"))
        return refuse("the settings file is never replaced by an update");
    if (!IsListingPathConfined(path, &reason)) return refuse(reason);
    if (path.find_first_of("/\\") == std::string::npos) {
        if (IsHandledUpdateKind(LowerExtension(path))) return true;
        return refuse("\"" + path + "\" is not a file an update delivers");
    }
    return IsBelowLibraryFolders(path, &reason) || refuse(reason);
}

// The state of one ApplyUpdates.
struct TInstallation {
    TRemoteFS& Source;
    bool Recursive;
    IDownloadProgress* Window;
    const std::function<void()>& Pump;
    int Total = 0;
    int Done = 0;
    int Result = 0;
    bool Cancelled = false;
    bool KeyProblemLogged = false;
    Clock::time_point LastPaint{};
    int Installed = 0, Refused = 0, Failed = 0;

    void Show(const std::string& path) {
        const Clock::time_point now = Clock::now();
        if (Done != 1 && now - LastPaint < repaintInterval) return;
        LastPaint = now;
        if (Window) {
            Window->SetProgress(path, 0);
            Window->SetOverallProgress(Total > 0 ? static_cast<double>(Done) / Total : 1.0);
        }
        if (Pump) Pump();
    }

    // Installs the staged folder over the installed one; false when the installation stops.
    bool InstallFolder(TRemoteDirectory* staged, TRemoteDirectory* installed, const std::string& folder);
    void InstallFile(TRemoteDirectory* staged, TRemoteDirectory* installed, const std::string& folder,
                     const std::string& name, int stagedFd, int& installedFd);
    void InstallPackage(TRemoteDirectory* staged, TRemoteDirectory* installed, const std::string& folder,
                        const std::string& name, int stagedFd, int& installedFd);
    // The installed folder, made when missing; -1 (logged) when it cannot be made.
    int InstalledFolder(const std::string& folder, int& fd);
    // A staged file that is not installed: deleted from the disk and the staging tree.
    void Drop(TRemoteDirectory* staged, int stagedFd, const std::string& name);
    // A staged folder (below the staging root) left without files and subfolders goes from the
    // disk and the staging tree; one that cannot be removed is logged.
    void RemoveIfEmpty(TRemoteDirectory* parent, TRemoteDirectory* folder, int parentFd,
                       const std::string& path);
    // The installed tree's entry of the name takes a placed file's data.
    // fromDisk: the size and time are those of the placed file, else those of the staged entry.
    void Enter(TRemoteDirectory* installed, const std::string& name, const TLocalFile* from,
               std::int32_t version, int installedFd, bool fromDisk);
};

int TInstallation::InstalledFolder(const std::string& folder, int& fd) {
    if (fd < 0) fd = OpenInstalledFolder(Source, folder);
    return fd;
}

void TInstallation::RemoveIfEmpty(TRemoteDirectory* parent, TRemoteDirectory* folder, int parentFd,
                                  const std::string& path) {
    if (folder->Count != 0 || (folder->Subdirectories && folder->Subdirectories->Count != 0)) return;
    if (::unlinkat(parentFd, folder->Name.c_str(), AT_REMOVEDIR) == 0)
        parent->GetSubdirectories()->Remove(folder);
    else
        LogUpdate("Cannot remove the staging folder " + Source.StagingPath + foundation::ToSlashPath(path) +
                  ": " + std::strerror(errno));
}

void TInstallation::Drop(TRemoteDirectory* staged, int stagedFd, const std::string& name) {
    if (stagedFd >= 0) ::unlinkat(stagedFd, name.c_str(), 0);
    foundation::TVirtualFile* entry = nullptr;
    if (staged->FindFile(name, entry)) staged->Remove(entry);
}

void TInstallation::Enter(TRemoteDirectory* installed, const std::string& name, const TLocalFile* from,
                          std::int32_t version, int installedFd, bool fromDisk) {
    foundation::TVirtualFile* found = nullptr;
    if (!installed->FindFile(name, found) && !installed->AddFile(name, *Source.FileClass, found)) return;
    auto* entry = dynamic_cast<TLocalFile*>(found);
    if (!entry) return;
    entry->Version = version;
    struct stat st {};
    if (fromDisk && ::fstatat(installedFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry->Ext = LowerExtension(name);
        entry->Size = static_cast<std::int32_t>(std::min<std::int64_t>(st.st_size, INT32_MAX));
        entry->Time = UnixToFileTime(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 100;
    } else if (from) {
        entry->Ext = from->Ext;
        entry->Size = from->Size;
        entry->Time = from->Time;
    }
}

bool TInstallation::InstallFolder(TRemoteDirectory* staged, TRemoteDirectory* installed,
                                  const std::string& folder) {
    std::string error;
    TFolderHandle stagedFolder, installedFolder;
    stagedFolder.Reset(OpenFolder(Source.StagingPath, folder, &error));
    if (stagedFolder.Get() < 0) {
        LogUpdate("Cannot open the staging folder " + Source.StagingPath + foundation::ToSlashPath(folder) +
                  ": " + error);
        return true;
    }
    std::vector<std::string> names;
    for (int i = staged->Count - 1; i >= 0; --i)
        names.push_back(staged->FileAt(i)->Name);
    int installedFd = -1;
    for (const std::string& name : names) {
        if (!IsStagedFile(name)) continue;
        ++Done;
        Show(folder + name);
        if (Window && Window->Cancelled()) {
            Cancelled = true;
            Result = -1;
            break;
        }
        try {
            if (LowerExtension(name) == ".qu3")
                InstallPackage(staged, installed, folder, name, stagedFolder.Get(), installedFd);
            else
                InstallFile(staged, installed, folder, name, stagedFolder.Get(), installedFd);
        } catch (const std::exception& failure) {
            ++Failed;
            LogUpdate("Cannot install " + folder + name + ": " + failure.what());
        }
    }
    installedFolder.Reset(installedFd);
    if (Cancelled) return false;
    if (Recursive && staged->Subdirectories) {
        std::vector<std::string> subfolders;
        for (int i = staged->Subdirectories->Count - 1; i >= 0; --i)
            subfolders.push_back(staged->Subdirectories->DirectoryAt(i)->Name);
        for (const std::string& name : subfolders) {
            foundation::TVirtualDirectory* sub = nullptr;
            if (!staged->Subdirectories->FindDirectory(name, sub)) continue;
            auto* stagedSub = dynamic_cast<TRemoteDirectory*>(sub);
            foundation::TVirtualDirectory* target = nullptr;
            if (!installed->GetSubdirectories()->FindDirectory(name, target) &&
                !installed->GetSubdirectories()->AddDirectory(name, *Source.DirectoryClass, target))
                continue;
            auto* installedSub = dynamic_cast<TRemoteDirectory*>(target);
            if (!stagedSub || !installedSub) continue;
            if (!InstallFolder(stagedSub, installedSub, folder + name + "\\")) return false;
            RemoveIfEmpty(staged, stagedSub, stagedFolder.Get(), folder + name);
        }
    }
    return true;
}

void TInstallation::InstallFile(TRemoteDirectory* staged, TRemoteDirectory* installed,
                                const std::string& folder, const std::string& name, int stagedFd,
                                int& installedFd) {
    const std::string path = folder + name;
    const std::string stagedPath = Source.StagingPath + foundation::ToSlashPath(path);
    std::string why;
    if (!IsUpdatePlacementAllowed(path, &why)) {
        ++Refused;
        LogUpdate("Refused to install " + stagedPath + ": " + why);
        Drop(staged, stagedFd, name);
        return;
    }
    if (InstalledFolder(folder, installedFd) < 0) {
        ++Failed;
        return;
    }
    const std::string targetName = InstalledName(installed, name);
    if (!PlaceByRename(Source, folder, stagedFd, name, installedFd, targetName)) {
        ++Failed;
        return;
    }
    Result = 1;
    ++Installed;
    foundation::TVirtualFile* entry = nullptr;
    staged->FindFile(name, entry);
    auto* stagedEntry = dynamic_cast<TLocalFile*>(entry);
    Enter(installed, targetName, stagedEntry, stagedEntry ? stagedEntry->Version : 0, installedFd, false);
    if (entry) staged->Remove(entry);
}

void TInstallation::InstallPackage(TRemoteDirectory* staged, TRemoteDirectory* installed,
                                   const std::string& folder, const std::string& name, int stagedFd,
                                   int& installedFd) {
    const std::string path = folder + name;
    const std::string stagedPath = Source.StagingPath + foundation::ToSlashPath(path);
    // The signature as downloaded beside the package, found without regard to case.
    std::string signatureName = name + ".sig";
    foundation::TVirtualFile* found = nullptr;
    if (staged->FindFile(signatureName, found)) signatureName = found->Name;
    foundation::TVirtualFile* packageEntry = nullptr;
    staged->FindFile(name, packageEntry);
    const std::int32_t listedVersion = packageEntry ? static_cast<TLocalFile*>(packageEntry)->Version : 0;
    auto refuse = [&](const std::string& why) {
        ++Refused;
        LogUpdate("Program file " + stagedPath + " not installed: " + why);
        Drop(staged, stagedFd, name);
        Drop(staged, stagedFd, signatureName);
    };
    std::string package, signature;
    if (!ReadFileAt(stagedFd, name, maxPackageBytes, package)) return refuse("the package cannot be read");
    if (!ReadFileAt(stagedFd, signatureName, maxSignatureBytes, signature)) {
        if (Source.ProgramKey.empty()) return refuse("no program key is set and it has no signature");
        return refuse("it has no signature");
    }
    switch (VerifyProgramSignature(Source.ProgramKey, package, signature)) {
    case TSignatureCheck::Valid: break;
    case TSignatureCheck::NoKey:
    case TSignatureCheck::BadKey:
        if (!KeyProblemLogged)
            LogUpdate(Source.ProgramKey.empty()
                          ? "No program key is set ([Update] ProgramKey): program files are not installed"
                          : "The program key ([Update] ProgramKey) is not an Ed25519 key: program files are "
                            "not installed");
        KeyProblemLogged = true;
        return refuse("its origin cannot be checked");
    case TSignatureCheck::Invalid: return refuse("its signature is not the program key's");
    }
    LogUpdate("unpacking qu3 " + Source.LocalRoot + foundation::ToSlashPath(path));
    const std::string stagedFolder = Source.StagingPath + foundation::ToSlashPath(folder);
    const std::string written = foundation::UnpackUpdatePackage(stagedPath, stagedFolder);
    Drop(staged, stagedFd, name);
    Drop(staged, stagedFd, signatureName);
    if (written.empty()) {
        ++Failed;
        LogUpdate("Cannot unpack " + stagedPath);
        return;
    }
    const std::string fileName = foundation::PackageNamePart(written);
    const std::string filePath = folder + fileName;
    // The unpacked file never stays staged: it would pass for a checked one later.
    auto discard = [&](const std::string& why, bool refused) {
        ++(refused ? Refused : Failed);
        LogUpdate("Program file " + written + " not installed: " + why);
        ::unlinkat(stagedFd, fileName.c_str(), 0);
    };
    std::string why;
    if (foundation::SameTextCI(filePath, "conf.ini") ||
        (!folder.empty() && !IsBelowLibraryFolders(filePath, &why)) || !IsListingPathConfined(filePath, &why))
        return discard(why.empty() ? "the settings file is never replaced by an update" : why, true);
    if (InstalledFolder(folder, installedFd) < 0) return discard("its folder cannot be made", false);
    foundation::TVirtualFile* existing = nullptr;
    const std::string targetName = installed->FindFile(fileName, existing) ? existing->Name : fileName;
    const std::string target = Source.LocalRoot + foundation::ToSlashPath(folder + targetName);
    const std::uint64_t newVersion = foundation::GetFileVersion(written);
    const std::uint64_t oldVersion = foundation::GetFileVersion(target);
    if (newVersion <= oldVersion)
        return discard("its version " + foundation::VersionToString(newVersion) +
                           " is not above the installed " + foundation::VersionToString(oldVersion),
                       true);
    if (!TakeProgramMode(stagedFd, fileName, installedFd, targetName))
        return discard(std::string("its permissions cannot be set: ") + std::strerror(errno), false);
    if (::renameat(stagedFd, fileName.c_str(), installedFd, targetName.c_str()) != 0)
        return discard("cannot replace " + target + ": " + std::strerror(errno), false);
    LogUpdate("Replaced " + target + " with " + written);
    Result = 1;
    ++Installed;
    Enter(installed, targetName, nullptr, listedVersion, installedFd, true);
}

bool TRemoteFS::PlaceStagedFile(const std::string& path) {
    const std::string stagedPath = StagingPath + foundation::ToSlashPath(path);
    const std::size_t cut = path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = path.substr(folder.size());
    std::string why;
    TFolderHandle stagedFolder, installedFolder;
    stagedFolder.Reset(OpenFolder(StagingPath, folder, &why));
    if (stagedFolder.Get() < 0) {
        LogUpdate("Cannot open the staging folder " + StagingPath + foundation::ToSlashPath(folder) + ": " +
                  why);
        return false;
    }
    if (!IsUpdatePlacementAllowed(path, &why)) {
        LogUpdate("Refused to install " + stagedPath + ": " + why);
        ::unlinkat(stagedFolder.Get(), name.c_str(), 0);
        return false;
    }
    installedFolder.Reset(OpenInstalledFolder(*this, folder));
    if (installedFolder.Get() < 0) return false;
    foundation::TVirtualDirectory* node = nullptr;
    std::string nodePath = folder;
    while (!nodePath.empty() && (nodePath.back() == '\\' || nodePath.back() == '/'))
        nodePath.pop_back();
    TRemoteDirectory* installed = this;
    if (!nodePath.empty())
        installed = FindDirectory(nodePath, node) ? dynamic_cast<TRemoteDirectory*>(node) : nullptr;
    return PlaceByRename(*this, folder, stagedFolder.Get(), name, installedFolder.Get(),
                         InstalledName(installed, name));
}

int TRemoteFS::ApplyUpdates(const std::string& folder, bool recursive, const std::function<void()>& pump,
                            IDownloadProgress* window) {
    if (LocalRoot.empty()) return 0;
    std::unique_ptr<IDownloadProgress> made;
    if (!window) {
        made = MakeDownloadProgress();
        window = made.get();
    }
    if (window) window->ShowInFront();
    ScanStaging();
    TInstallation installation{*this, recursive, window, pump};
    std::string path = folder;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    TRemoteDirectory* staged = Staging;
    TRemoteDirectory* installed = this;
    if (!path.empty()) {
        foundation::TVirtualDirectory* stagedNode = nullptr;
        foundation::TVirtualDirectory* installedNode = nullptr;
        if (!IsListingPathConfined(path) || !Staging->FindDirectory(path, stagedNode) ||
            !FindDirectory(path, installedNode))
            return 0;
        staged = dynamic_cast<TRemoteDirectory*>(stagedNode);
        installed = dynamic_cast<TRemoteDirectory*>(installedNode);
        if (!staged || !installed) return 0;
        path = staged->GetPath();
    }
    installation.Total = CountStaged(staged, recursive);
    if (installation.Total == 0) return 0;
    installation.InstallFolder(staged, installed, path);
    if (!installation.Cancelled && staged != Staging) {
        auto* parent = dynamic_cast<TRemoteDirectory*>(staged->ParentDirectory());
        const std::string above = parent ? parent->GetPath() : std::string();
        TFolderHandle parentFolder;
        parentFolder.Reset(OpenFolder(StagingPath, above, nullptr));
        if (parent && parentFolder.Get() >= 0)
            installation.RemoveIfEmpty(parent, staged, parentFolder.Get(), above + staged->Name);
    }
    LogUpdate("Installed " + std::to_string(installation.Installed) + " files; refused " +
              std::to_string(installation.Refused) + ", failed " + std::to_string(installation.Failed) +
              (installation.Cancelled ? "; cancelled" : ""));
    return installation.Result;
}

} // namespace services
