#pragma once
// The update sources: directories of the virtual file system that mirror a folder of the program's
// installation and hold, per directory, what the update server's last listing offers that differs
// from the local copy.
//
//   TRemoteFS (a source)            the local root, the server's address and listing script, the
//     TRemoteDirectory ...          staging tree of the downloads, the listing request and the
//       RemoteFiles: TRemoteFile    download threads
//       TLocalFile ...              the scanned local files
//
// Every path of a listing is confined: it makes a node only when it is a relative path of plain
// names (no absolute or drive prefix, no "..", ".", empty element, NUL or control character); any
// other line is refused and logged. Local and staging paths are joined only from confined paths, and
// files are opened without following a link out of the root.
//
// The tree is changed on the UI thread only: a listing request hands its text to the delivery
// routine the controller sets (which posts it to the view window); the download threads hand their
// completion the same way.
#include "foundation/StorableVFS.h"
#include "services/FSHttp.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services {

class TRemoteFS;
class TRemoteDirectory;
class TDownloadersList;
class TLibModifier;
class IDownloadProgress;

// Seconds since 1970 and the 64-bit file time (100 ns since 1601).
std::int64_t UnixToFileTime(std::int64_t unixSeconds);
std::int64_t FileTimeToUnix(std::int64_t fileTime);

// The server's base address + the path with "/" separators, percent-encoded.
std::string MakeUpdateURL(const std::string& serverURL, const std::string& path);

// Update modes (the setting [Project] UpdateMode): 0 disabled, 1 manual, 2 automatic, 3 on start.
inline constexpr std::uint8_t UpdateDisabled = 0;
inline constexpr std::uint8_t UpdateOnStart = 3;

// Whether an update delivers files of the kind (a lower-case extension with its dot): the cluster
// files, ".txt", ".wmv", ".ini" and ".jpg".
bool IsHandledUpdateKind(const std::string& lowerExt);
// Whether a path of plain names (see IsListingPathConfined) lies strictly below the program
// folder's "Lib\" or "Tutorials\" (matched without regard to case); *error says why not.
bool IsBelowLibraryFolders(const std::string& path, std::string* error = nullptr);

// Whether an update may place a file at a relative path of the program folder: below Lib\ or
// Tutorials\, or a file of a handled kind in the program folder itself other than "conf.ini";
// false, with the reason, otherwise.
bool IsUpdatePlacementAllowed(const std::string& path, std::string* why = nullptr);
// A path from outside as a log line shows it: at most 300 bytes, control characters as "?".
std::string ShownPath(const std::string& path);
// The extension of a name from its last ".", with the dot, in lower case; empty without one.
std::string LowerExtension(const std::string& name);

// Records of a file in an update file, after those of the stored virtual file.
inline constexpr std::uint32_t tagLocalFileExt = 0x102501;
inline constexpr std::uint32_t tagLocalFileSize = 0x102502;
inline constexpr std::uint32_t tagLocalFileTime = 0x102503;
inline constexpr std::uint32_t tagLocalFileContent = 0x102504;

class TLocalFile : public foundation::TStorableVirtualFile {
public:
    std::string Ext;          // the extension as found, with its dot
    std::int32_t Size = 0;    // bytes
    std::int64_t Time = 0;    // file time of the last write
    std::int32_t Version = 0; // see ScanLocal

    // Whether an offline update may write the file: not this kind.
    virtual bool CanWrite();
    // The file's path below its tree + its name, joined under the mirrored root's LocalRoot (empty
    // outside a mirrored tree or when the path is not confined).
    std::string GetLocalPath();
    // The records above; the content (when the local file exists) is read from GetLocalPath. The
    // content record is written to the disk only when CanWrite answers true (see OfflineUpdate.h).
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
};

class TRemoteFile : public TLocalFile {
public:
    TRemoteFS* Source = nullptr; // the source whose listing named it
    std::string Sha256;          // the listing's check value (lower-case hexadecimal), empty without one
};

// A download finished (or nothing was to be fetched): (routine, data), compared by routine.
struct TDownloadDoneEvent {
    using TCode = void (*)(void* data, TRemoteDirectory* source);
    TCode Code = nullptr;
    void* Data = nullptr;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(TRemoteDirectory* source) const { Code(Data, source); }
};

class TRemoteDirectory : public foundation::TStorableVirtualDirectory {
public:
    bool Utf8Name = false;                                  // the server wrote the name in UTF-8 once more
    foundation::TVirtualDirectory* RemoteFiles = nullptr;   // owned: the offer of the last listing
    const foundation::TBaseClass* FileClass = nullptr;      // TLocalFile by default
    const foundation::TBaseClass* DirectoryClass = nullptr; // TRemoteDirectory by default

    void AfterCreate() override;
    void Destroy() override;
    // The names below the mirrored root, each followed by "\".
    std::string GetPath() override;
    std::string GetURLPath() override;
    void Clear() override;

    // Whether the offer holds a file here or, with deep, in any subdirectory.
    bool HasRemoteFiles(bool deep);
    // The root of the mirrored tree above (or at) this node; nil when the chain leaves the
    // mirrored classes.
    TRemoteDirectory* FindRemoteFSRoot();

    // Fetches what the offer holds here (and, with recursive, below): synchronously into the
    // installed folders without onDone, else by download threads into the staging folder. With
    // makeProgress a two-bar window is shown (window, or one it makes). Answers whether any file was
    // offered. threads collects the download threads of an outer call.
    bool DownloadChanged(bool recursive, IDownloadProgress* window, TDownloadDoneEvent onDone,
                         const std::function<std::unique_ptr<IDownloadProgress>()>& makeProgress = {},
                         std::vector<class TAsyncHTTPDownloader*>* threads = nullptr);
};

// The root of a mirrored tree; paths below it are relative to LocalRoot.
class TVirtualRemoteFS : public TRemoteDirectory {
public:
    std::string LocalRoot; // the local folder (an OS path ending in "/"), or empty

    // Both empty: the root's own name (".host" in the file system's root) is no part of the paths
    // below it, neither on the disk nor on the server.
    std::string GetPath() override;
    std::string GetURLPath() override;
};

// The delivery of a listing's text (the listing message, the text) and of a finished download's
// routine to the UI thread; safe from any thread.
using TListingDelivery = std::function<void(unsigned message, std::string text)>;
using TCompletionDelivery = std::function<void(std::function<void()> completion)>;

// A listing request on a thread of its own: takes the update lock, GETs the URL (once more after a
// read time-out) and delivers the answer, unless abandoned.
class TAsyncHTTPRequest {
public:
    TAsyncHTTPRequest(std::string url, const TFSHttp& settings, unsigned message, TListingDelivery deliver);
    ~TAsyncHTTPRequest(); // abandons and waits
    TAsyncHTTPRequest(const TAsyncHTTPRequest&) = delete;
    TAsyncHTTPRequest& operator=(const TAsyncHTTPRequest&) = delete;

    // Its answer is not delivered; a running transfer stops, releasing the update lock.
    void Abandon();
    bool Busy() const { return busy_.load(); }
    bool Finished() const { return finished_.load(); }

private:
    void Run();
    std::string url_;
    TProxyParams proxy_;
    int readTimeoutMs_;
    unsigned message_;
    TListingDelivery deliver_;
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> finished_{false};
    std::mutex deliveryLock_;
    std::thread thread_;
};

class TRemoteFS : public TVirtualRemoteFS {
public:
    TVirtualRemoteFS* Staging = nullptr;     // owned: the tree of the staging folder
    TDownloadersList* Downloaders = nullptr; // owned
    TFSHttp* Http = nullptr;                 // owned: synchronous requests and the proxy settings
    TLibModifier* LibModifier = nullptr;     // owned: the last library-command run
    // The public key that signs program files: base64 of the 32 raw bytes of an Ed25519 key
    // (the setting [Update] ProgramKey). Without one no program file is installed.
    std::string ProgramKey;
    std::string ListingScript;
    std::string StagingPath; // LocalRoot + "Update/", absolute
    std::string ServerURL;   // ends in "/"
    std::uint8_t UpdateMode = 1;
    TListingDelivery DeliverListing;       // none: the listing is fetched and parsed at once
    TCompletionDelivery DeliverCompletion; // none: no completion is reported
    std::function<void(TRemoteFS&)> OnListed;
    unsigned ListingMessage = 1138;

    void AfterCreate() override;
    void Destroy() override;

    // The last listing request (nil when none runs or was made).
    TAsyncHTTPRequest* Request() const { return request_.get(); }

    void SetLocalRoot(const std::string& folder);
    void Rescan();
    // StagingPath := LocalRoot + "Update/"; the staging tree scanned from it.
    void ScanStaging();
    void SetServerURL(const std::string& url);
    void SetListingScript(const std::string& script);
    void SetUpdateMode(std::uint8_t mode);
    void Refresh();
    // Lines "path;size;time;check;version": the fourth field, otherwise unused, may give the file's
    // SHA-256 as "sha256:" and 64 hexadecimal digits, which its download is checked against.
    void ParseRemoteListing(const std::string& text);

    // ServerURL + the path with "/" separators, percent-encoded.
    std::string MakeURL(const std::string& path) const;
    // The OS path of a relative path below LocalRoot (resp. StagingPath); empty when the path is not
    // confined or there is no root.
    std::string MakeLocalPath(const std::string& path) const;
    std::string StagingFilePath(const std::string& path) const;
    TProxyParams GetProxyParams() const { return Http->Proxy; }

    // Installs the staged files of the folder (a "\\" path; empty for the whole tree, with its
    // subfolders when recursive) over the installed ones; see UpdateInstall.cpp. window: the
    // two-bar progress (nil: one from the factory, when installed); pump runs the message loop
    // between files. Answers 1 when a file was installed, 0 when none was, -1 when cancelled.
    int ApplyUpdates(const std::string& folder, bool recursive, const std::function<void()>& pump = {},
                     IDownloadProgress* window = nullptr);
    // Places the one staged file of a relative path over the installed one as the installation
    // does (where an update may place it, by rename); false, logged, when it is refused (then it
    // is deleted from the staging folder) or cannot be placed (then it stays staged).
    bool PlaceStagedFile(const std::string& path);
    // Runs the server's library commands of the script on a thread of its own (see
    // LibraryCommands.h), which posts the message when done; in mode 0 nothing is asked and the
    // message is posted at once.
    void RunLibraryCommands(const std::string& script, unsigned message, std::function<void(unsigned)> post);

    bool IsDownloading();
    void ShowDownloadMonitor();
    void UpdateDownloadMonitor();

    // Runs a completion on the UI thread while this source lives.
    std::function<void()> GuardCompletion(TDownloadDoneEvent event, TRemoteDirectory* directory);

private:
    void AbandonRequest();
    std::unique_ptr<TAsyncHTTPRequest> request_;
    std::vector<std::unique_ptr<TAsyncHTTPRequest>> abandoned_;
    std::shared_ptr<int> alive_;
};

// Scans the local folder into the node: file entries replaced, subdirectory nodes kept (their
// offers too). Names are matched without regard to case; no link is followed.
void ScanLocal(TRemoteDirectory* node, const std::filesystem::path& folder);

// The local folder of a directory (a "\" path below the catalogue source's root) for the
// breadcrumb bar: the source's MakeLocalPath through FindRemoteFSRoot; empty outside a source.
std::string CatalogLocalPath(foundation::TVirtualDirectory& source, const std::string& directory);

// Whether a listing path is one the tree takes (see above); *error says why not.
bool IsListingPathConfined(const std::string& path, std::string* error = nullptr);

} // namespace services
