#pragma once
// The offline update: where there is no network the user picks an update file (a cluster file of
// kind 99, content type 9) whose tree of folders and files is written below the catalogue
// source's local folder, file by file where the installed copy is missing or differs in size or
// time. Only files of the handled kinds below Lib\ and Tutorials\ are written (never ".qu3"
// packages: a program file comes only signed, through the online update); anything else is
// refused and counted. Each file is written to a temporary file beside its target, synced and
// renamed over it, and takes the recorded time.
//
//   TLocalUpdater                        the root of the file
//     0x102600 "UpdaterFS" (TUpdatableDir tree)   folders and files, see TLocalFile's records
#include "foundation/ClusteredIO.h"
#include "services/RemoteFS.h"

#include <string>

namespace services {

inline constexpr std::uint32_t roleUpdaterTree = 0x102600;
inline constexpr std::int32_t ckUpdateFile = 99;
inline constexpr std::int32_t ctUpdateFile = 9;

// A file of an update file: writes its content when the installation takes it.
class TUpdatableFile : public TLocalFile {
public:
    bool CanWrite() override;
};

// A folder of an update file: its files and folders are of the updatable classes (a class the
// file names that is not one of them, and a name that is not one plain name, is refused with its
// content and counted).
class TUpdatableDir : public TRemoteDirectory {
public:
    void AfterCreate() override;
    const foundation::TBaseClass& SubdirectoryListClass() override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// The root of the tree: a mirrored root whose children are admitted as a TUpdatableDir's.
class TUpdaterTree : public TVirtualRemoteFS {
public:
    void AfterCreate() override;
    const foundation::TBaseClass& SubdirectoryListClass() override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

class TUpdatableDirList : public foundation::TStorableVirtualDirectoryList {
public:
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// What an installation from a file did.
struct TOfflineUpdateResult {
    static constexpr int NotOpened = -2;
    int LoadResult = NotOpened; // a clr* result of the load, or NotOpened
    int Written = 0;            // files written
    int Unchanged = 0;          // files whose installed copy has the size and the time
    int Refused = 0;            // files outside Lib\ and Tutorials\, of another kind, or program files
    int Failed = 0;             // files that could not be written
    bool Loaded() const { return LoadResult == 0; }
};

// 0 when the source's installed tree has no folder or no file for the path; -1 when the file's
// size differs or its time differs by more than 60 s; 1 when both match.
int CompareWithInstalled(TRemoteFS& source, const std::string& path, std::int32_t size, std::int64_t time);

class TLocalUpdater : public foundation::TSimpleInterfaceObject, public foundation::IClusteredIO {
public:
    // Adds the tree "UpdaterFS" to the root of the virtual file system (only one updater at a time).
    TLocalUpdater();
    ~TLocalUpdater(); // removes the tree again
    TLocalUpdater(const TLocalUpdater&) = delete;
    TLocalUpdater& operator=(const TLocalUpdater&) = delete;

    TUpdaterTree* Tree = nullptr;

    // Writes the update file's tree below the source's local root; never raises.
    TOfflineUpdateResult InstallFromFile(const std::string& path, TRemoteFS& source);

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

} // namespace services
