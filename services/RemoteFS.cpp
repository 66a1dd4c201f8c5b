/*
 * Keeps a tree of nodes in step with a local folder and hangs on each node what the server offers
 * beyond it. ScanLocal fills the file entries with size, time and version; Refresh then fetches
 * the listing, at once or through a request thread, and ParseRemoteListing compares it with those
 * entries, so the local scan has to come first. Paths from a listing pass IsListingPathConfined
 * before a node is made, and again when they are joined to a folder on the disk. Request threads
 * never touch the tree: they hand over text, and a lock shared with Abandon decides whether it is
 * still delivered.
 */
#include "services/RemoteFS.h"

#include "foundation/ClusterFormat.h"
#include "foundation/ConfinedPath.h"
#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "services/Downloads.h"
#include "services/LibraryCommands.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <sys/stat.h>

namespace services {

namespace fs = std::filesystem;
using foundation::ClassOf;
using foundation::TVirtualDirectory;

namespace {

// 1 January 1970 as a file time: 11644473600 seconds after the start of 1601, in units of 100 ns.
constexpr std::int64_t fileTimeOf1970 = 116444736000000000LL;

// Changes A to Z only, so the bytes of UTF-8 letters stay intact and the locale has no say.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The extension of a name from its last ".", with the dot; empty without one.
std::string ExtensionOf(const std::string& name) {
    // A dot in first place starts a name, not an extension: ".host" gives nothing, "a.b.qc3" gives
    // ".qc3".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

bool IsClusterKind(const std::string& lowerExt) {
    return lowerExt == ".qc3" || lowerExt == ".qu3" || lowerExt == ".qo3" || lowerExt == ".qp3" ||
           lowerExt == ".qm";
}

// Sizes are kept in 32 bits: a file of 3000000000 bytes is recorded as 2147483647 instead of
// wrapping to a negative number.
std::int32_t Saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A decimal 32-bit field; false when it is not one.
bool NumberField(const std::string& field, std::int32_t& value) {
    // Parsed in 64 bits so that a value such as 3000000000 is seen to be out of range. The number
    // must fill the field: "12x" and an empty field fail, and value is then left alone.
    std::int64_t wide = 0;
    const char* end = field.data() + field.size();
    const auto [at, error] = std::from_chars(field.data(), end, wide);
    if (error != std::errc() || at != end || field.empty() || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

std::int32_t NumberOrZero(const foundation::TStringList& fields, std::size_t index) {
    std::int32_t value = 0;
    return index < fields.size() && NumberField(fields[index], value) ? value : 0;
}

// The version a local file carries (see ScanLocal).
std::int32_t LocalVersion(const fs::path& file, const std::string& name, const struct stat& st) {
    // The kind decides where the version is read: a ".so", or a file without extension that its
    // owner may execute, gives the low 32 bits of its file version; a cluster file gives its
    // header's; for others the name is searched.
    const std::string ext = LowerAscii(ExtensionOf(name));
    if (ext == ".so" || (ext.empty() && (st.st_mode & S_IXUSR)))
        return static_cast<std::int32_t>(foundation::GetFileVersion(file) & 0xFFFFFFFFu);
    if (IsClusterKind(ext)) {
        try {
            return foundation::ReadClusterHeader(file);
        } catch (const std::exception&) {
            // An unreadable header counts as version 0, so ParseRemoteListing offers any listed
            // version above 0 in its place.
            return 0;
        }
    }
    int version = 0;
    return foundation::TVirtualFile::VersionFromFileName(name, version) ? version : 0;
}

std::int64_t FileTimeOf(const struct stat& st) {
    return UnixToFileTime(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 100;
}

// Empties the offers of the whole subtree but keeps its nodes and their local file entries, which
// the next listing is compared with.
void ClearOffers(TRemoteDirectory* node) {
    if (node->RemoteFiles) node->RemoteFiles->Clear();
    if (!node->Subdirectories) return;
    for (int i = 0; i < node->Subdirectories->Count; ++i)
        if (auto* sub = dynamic_cast<TRemoteDirectory*>(node->Subdirectories->DirectoryAt(i)))
            ClearOffers(sub);
}

// The root's choice holds for the whole tree; a node's own FileClass is not asked unless it is the
// root. The same goes for DirectoryClassOf.
const foundation::TBaseClass& FileClassOf(TRemoteDirectory* node) {
    TRemoteDirectory* root = node->FindRemoteFSRoot();
    return root && root->FileClass ? *root->FileClass : ClassOf<TLocalFile>();
}

const foundation::TBaseClass& DirectoryClassOf(TRemoteDirectory* node) {
    TRemoteDirectory* root = node->FindRemoteFSRoot();
    return root && root->DirectoryClass ? *root->DirectoryClass : ClassOf<TRemoteDirectory>();
}

// The subdirectory node of the name, found without regard to case or made; nil when the class
// makes no mirrored directory.
TRemoteDirectory* SubdirectoryNode(TRemoteDirectory* node, const std::string& name) {
    TVirtualDirectory* sub = nullptr;
    if (!node->GetSubdirectories()->FindDirectory(name, sub) &&
        !node->GetSubdirectories()->AddDirectory(name, DirectoryClassOf(node), sub))
        return nullptr;
    return dynamic_cast<TRemoteDirectory*>(sub);
}

std::string PercentEncoded(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned, since its upper half indexes the hex table. A space becomes
    // "%20"; "/" stays, so the path keeps its levels.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string WithSlash(std::string folder) {
    // An empty folder stays empty: a slash added to it would name the root of the file system.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Gives an empty text for a refused path, with the reason logged, so callers must test for it.
// "Lib\" is joined as "Lib", and a path that is empty or only separators gives the root itself.
std::string JoinConfined(const std::string& root, std::string path) {
    if (root.empty()) return {};
    // A folder may be named with its trailing separator.
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    if (path.empty()) return root;
    std::string error;
    if (!IsListingPathConfined(path, &error)) {
        LogUpdate(error);
        return {};
    }
    const auto joined = foundation::ConfinePath(root, path, &error);
    if (!joined) {
        LogUpdate(error);
        return {};
    }
    return joined->string();
}

} // namespace

bool IsHandledUpdateKind(const std::string& lowerExt) {
    return IsClusterKind(lowerExt) || lowerExt == ".txt" || lowerExt == ".wmv" || lowerExt == ".ini" ||
           lowerExt == ".jpg";
}

std::string ShownPath(const std::string& path) {
    std::string shown = path.substr(0, 300);
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and every UTF-8
    // letter would turn into "?".
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return shown;
}

std::string LowerExtension(const std::string& name) {
    return LowerAscii(ExtensionOf(name));
}

bool IsBelowLibraryFolders(const std::string& path, std::string* error) {
    if (!IsListingPathConfined(path, error)) return false;
    const foundation::TStringList parts = foundation::SplitByChars("/\\", path);
    // At least two elements are needed: "lib\a.qc3" passes, while "Lib" alone and "Library\a.qc3"
    // are refused.
    if (parts.size() >= 2 &&
        (foundation::SameTextCI(parts[0], "Lib") || foundation::SameTextCI(parts[0], "Tutorials")))
        return true;
    if (error) *error = "\"" + path + "\" is not below Lib\\ or Tutorials\\";
    return false;
}

std::int64_t UnixToFileTime(std::int64_t unixSeconds) {
    // One day, 86400 seconds, gives 116444736000000000 + 864000000000 = 116445600000000000.
    return unixSeconds * 10000000LL + fileTimeOf1970;
}

std::int64_t FileTimeToUnix(std::int64_t fileTime) {
    // The division drops the fraction of a second, so a file time does not survive the way there
    // and back exactly.
    return (fileTime - fileTimeOf1970) / 10000000LL;
}

bool TLocalFile::CanWrite() {
    return false;
}

// ---------------------------------------------------------------------------------------------

void TRemoteDirectory::AfterCreate() {
    foundation::TStorableVirtualDirectory::AfterCreate();
    RemoteFiles = foundation::TBaseObject::New<TVirtualDirectory>(nullptr);
    FileClass = &ClassOf<TLocalFile>();
    DirectoryClass = &ClassOf<TRemoteDirectory>();
}

void TRemoteDirectory::Destroy() {
    // The pointer becomes nil here, and Clear, HasRemoteFiles and ClearOffers test for that.
    foundation::FreeAndNil(RemoteFiles);
    foundation::TStorableVirtualDirectory::Destroy();
}

// Climbs to the root, whose own GetPath is empty: a node "A" in "Lib" below the root gives
// "Lib\A\".
std::string TRemoteDirectory::GetPath() {
    TVirtualDirectory* parent = ParentDirectory();
    const std::string above = parent ? parent->GetPath() : std::string();
    return Name.empty() ? above : above + Name + "\\";
}

std::string TRemoteDirectory::GetURLPath() {
    TVirtualDirectory* parent = ParentDirectory();
    const std::string above = parent ? parent->GetURLPath() : std::string();
    if (Name.empty()) return above;
    // A name the server wrote in UTF-8 once more goes back in that form.
    return above + (Utf8Name ? foundation::Cp1251ToUtf8(Name) : Name) + "\\";
}

// Drops the offer as well, which is why ScanLocal does not call this method.
void TRemoteDirectory::Clear() {
    TStorableVirtualDirectory::Clear();
    if (RemoteFiles) RemoteFiles->Clear();
}

bool TRemoteDirectory::HasRemoteFiles(bool deep) {
    if (RemoteFiles && RemoteFiles->Count > 0) return true;
    if (!deep || !Subdirectories) return false;
    for (int i = 0; i < Subdirectories->Count; ++i)
        if (auto* sub = dynamic_cast<TRemoteDirectory*>(Subdirectories->DirectoryAt(i));
            sub && sub->HasRemoteFiles(true))
            return true;
    return false;
}

// Stops at the nearest root, starting with this node itself. A missing parent fails the cast just
// as one of a foreign class does, and both end the walk with nil.
TRemoteDirectory* TRemoteDirectory::FindRemoteFSRoot() {
    for (TVirtualDirectory* node = this; node;) {
        if (auto* root = dynamic_cast<TVirtualRemoteFS*>(node)) return root;
        node = node->ParentDirectory();
        if (!dynamic_cast<TRemoteDirectory*>(node)) return nullptr;
    }
    return nullptr;
}

std::string TVirtualRemoteFS::GetPath() {
    return {};
}

std::string TVirtualRemoteFS::GetURLPath() {
    return {};
}

// ---------------------------------------------------------------------------------------------

void ScanLocal(TRemoteDirectory* node, const fs::path& folder) {
    // The qualified call goes past TRemoteDirectory::Clear, so only the file entries go, while the
    // offer and the subdirectory nodes stay.
    node->foundation::TBaseOwnList::Clear();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened leaves the node without file entries; nodes below it are not
    // rescanned.
    if (!dir) return;
    // The names are gathered and the handle closed before the descent, so a deep tree holds one
    // directory handle at a time.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (!foundation::IsPlainFileName(name)) continue;
        const fs::path path = folder / name;
        struct stat st {};
        // An entry that vanished since the names were read is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (TRemoteDirectory* sub = SubdirectoryNode(node, name)) ScanLocal(sub, path);
        } else if (S_ISREG(st.st_mode)) {
            foundation::TVirtualFile* found = nullptr;
            // Two names that differ only in case share one entry, and the one read later fills it.
            if (!node->FindFile(name, found) && !node->AddFile(name, FileClassOf(node), found)) continue;
            auto* file = dynamic_cast<TLocalFile*>(found);
            if (!file) continue;
            file->Ext = ExtensionOf(name);
            file->Size = Saturated(st.st_size);
            file->Time = FileTimeOf(st);
            file->Version = LocalVersion(path, name, st);
        }
        // A link is never followed, nor taken as a file.
    }
}

bool IsListingPathConfined(const std::string& path, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = "Listing path \"" + ShownPath(path) + "\" refused: " + why;
        return false;
    };
    if (path.find('\0') != std::string::npos) return refuse("it holds a NUL character");
    if (path.empty()) return refuse("it is empty");
    if (path.front() == '/' || path.front() == '\\') return refuse("it is absolute");
    std::string element;
    // The index runs one past the end so that the last element is checked like the others. A
    // trailing separator therefore leaves an empty element and is refused, as are "Lib\..\a" and
    // "C:\a"; "Lib\a.qc3" passes.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            element += path[i];
            continue;
        }
        if (element.empty()) return refuse("it has an empty element");
        if (element == "." || element == "..") return refuse("it names \"" + element + "\"");
        if (element.find(':') != std::string::npos) return refuse("it has a drive or a colon");
        if (!foundation::IsPlainFileName(element)) return refuse("an element is not a plain name");
        element.clear();
    }
    return true;
}

std::string CatalogLocalPath(TVirtualDirectory& source, const std::string& directory) {
    auto* node = dynamic_cast<TRemoteDirectory*>(&source);
    // A staging tree's root is a TVirtualRemoteFS but no TRemoteFS, so its nodes give an empty
    // path here.
    auto* root = node ? dynamic_cast<TRemoteFS*>(node->FindRemoteFSRoot()) : nullptr;
    if (!root) return {};
    // The directory is below the source node, whose own path leads to it from the root.
    return root->MakeLocalPath(node->GetPath() + directory);
}

// ---------------------------------------------------------------------------------------------

TAsyncHTTPRequest::TAsyncHTTPRequest(std::string url, const TFSHttp& settings, unsigned message,
                                     TListingDelivery deliver)
    : url_(std::move(url)), proxy_(settings.Proxy), readTimeoutMs_(settings.ReadTimeoutMs), message_(message),
      deliver_(std::move(deliver)) {
    // Started last, when the members that Run reads are in place. Proxy and time-out were copied,
    // so later changes to the source's settings do not reach a running request.
    thread_ = std::thread([this] { Run(); });
}

TAsyncHTTPRequest::~TAsyncHTTPRequest() {
    // Abandoning first lets the thread stop early; the join still waits until it has ended.
    Abandon();
    if (thread_.joinable()) thread_.join();
}

// Run tests the flag and delivers under this same lock, so once this returns no delivery is under
// way and none can start. The delivery routine must not call it, since the lock is then already
// held by its own thread.
void TAsyncHTTPRequest::Abandon() {
    std::lock_guard<std::mutex> guard(deliveryLock_);
    abandoned_.store(true);
}

void TAsyncHTTPRequest::Run() {
    // Runs on every way out of Run, exceptions included: the update lock is released if it was
    // taken, and only then does the request count as finished, which lets AbandonRequest discard
    // it.
    struct TEnd {
        TAsyncHTTPRequest* Request;
        bool Locked = false;
        ~TEnd() {
            if (Locked) UpdateLock().Release();
            Request->finished_.store(true);
        }
    } end{this};
    try {
        // The wait can end without the lock; Locked then stays false and nothing is released.
        if (!UpdateLock().Acquire(abandoned_)) return;
        end.Locked = true;
        busy_.store(true);
        // The client is the thread's own, so the source's Http is not shared between threads. It
        // watches the abandoned flag, which is how Abandon reaches a running transfer.
        TFSHttp client(&abandoned_);
        client.Proxy = proxy_;
        client.ReadTimeoutMs = readTimeoutMs_;
        bool timedOut = false;
        THttpResult answer = client.Get(url_, &timedOut);
        // One more try, after a read time-out only; any other failure is final.
        if (!answer.Ok && timedOut && !abandoned_.load()) answer = client.Get(url_, &timedOut);
        if (!answer.Ok) {
            busy_.store(false);
            if (!abandoned_.load()) DebugOutput("The listing request " + url_ + " failed: " + answer.Error);
            return;
        }
        std::lock_guard<std::mutex> guard(deliveryLock_);
        if (!abandoned_.load() && deliver_) deliver_(message_, std::move(answer.Body));
    } catch (const std::exception& error) {
        busy_.store(false);
        DebugOutput(std::string("The listing request failed: ") + error.what());
    }
}

// ---------------------------------------------------------------------------------------------

void TRemoteFS::AfterCreate() {
    TVirtualRemoteFS::AfterCreate();
    Http = new TFSHttp();
    Staging = foundation::TBaseObject::New<TVirtualRemoteFS>(nullptr);
    Downloaders = new TDownloadersList(*this);
    // The value means nothing; only its lifetime counts, which GuardCompletion watches through a
    // weak pointer.
    alive_ = std::make_shared<int>(0);
}

void TRemoteFS::Destroy() {
    // Nothing of this source is reached by a thread or a completion from here on.
    alive_.reset();
    delete LibModifier; // stops and waits
    LibModifier = nullptr;
    // Moves a running request in with the older ones; clearing the list below destroys them all
    // and so waits for their threads.
    AbandonRequest();
    delete Downloaders;
    Downloaders = nullptr;
    abandoned_.clear();
    foundation::FreeAndNil(Staging);
    delete Http;
    Http = nullptr;
    TVirtualRemoteFS::Destroy();
}

// With an empty folder the scan opens nothing and just drops the root's file entries.
void TRemoteFS::SetLocalRoot(const std::string& folder) {
    LocalRoot = WithSlash(folder);
    ScanLocal(this, LocalRoot);
}

void TRemoteFS::Rescan() {
    if (!LocalRoot.empty()) ScanLocal(this, LocalRoot);
}

// Refresh does nothing until the root, address and script are all set and the mode is not
// disabled. The setters can thus come in any order, but SetLocalRoot does not refresh and belongs
// before the last of them.
void TRemoteFS::SetServerURL(const std::string& url) {
    ServerURL = url;
    Refresh();
}

void TRemoteFS::SetListingScript(const std::string& script) {
    ListingScript = script;
    Refresh();
}

void TRemoteFS::SetUpdateMode(std::uint8_t mode) {
    // While downloads run in the on-start mode the change is not taken: the mode stays and the
    // monitor is shown instead.
    if (UpdateMode == UpdateOnStart && IsDownloading()) {
        ShowDownloadMonitor();
        return;
    }
    UpdateMode = mode;
    Refresh();
}

// Finished requests are dropped here. One still running is parked instead of destroyed, because
// its destructor would hold up the caller until the thread ends.
void TRemoteFS::AbandonRequest() {
    std::erase_if(abandoned_, [](const auto& request) { return request->Finished(); });
    if (!request_) return;
    request_->Abandon();
    abandoned_.push_back(std::move(request_));
}

void TRemoteFS::Refresh() {
    if (UpdateMode == UpdateDisabled || LocalRoot.empty() || ServerURL.empty() || ListingScript.empty())
        return;
    ScanStaging();
    const std::string url = MakeURL(ListingScript);
    // With a delivery routine this returns at once and the listing arrives later; without one it
    // blocks for the transfer and parses here. Abandoning the earlier request first leaves at most
    // one that can still deliver.
    if (DeliverListing) {
        AbandonRequest();
        request_ = std::make_unique<TAsyncHTTPRequest>(url, *Http, ListingMessage, DeliverListing);
        return;
    }
    Http->Disconnect();
    const THttpResult answer = Http->Get(url);
    if (answer.Ok)
        ParseRemoteListing(answer.Body);
    else
        DebugOutput("The listing request " + url + " failed: " + answer.Error);
}

void TRemoteFS::ScanStaging() {
    if (LocalRoot.empty()) return;
    std::error_code error;
    StagingPath = WithSlash(fs::absolute(fs::path(LocalRoot) / "Update", error).lexically_normal().string());
    // The staging tree is a mirrored root of its own, so local paths of staged files are built
    // under this folder.
    Staging->LocalRoot = StagingPath;
    ScanLocal(Staging, StagingPath);
}

// Replaces all offers by those of the text. With "Lib\a.qc3;100;0;;6" and a local version 5, node
// "Lib" gets an offer "a.qc3" of size 100, time 0 and version 6; with a local version 6 or higher
// it gets none.
void TRemoteFS::ParseRemoteListing(const std::string& text) {
    ClearOffers(this);
    std::size_t start = 0;
    // The last line needs no line break; a text that ends in one leaves an empty line, which is
    // skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // A line that is not UTF-8 is taken as it stands, in the single-byte code page.
        if (!foundation::IsValidUtf8(line)) line = foundation::Cp1251ToUtf8(line);
        const foundation::TStringList fields = foundation::SplitQuoted(line, ';');
        if (fields.empty() || fields[0].empty()) continue;
        std::string why;
        if (!IsListingPathConfined(fields[0], &why)) {
            LogUpdate(why);
            continue;
        }
        foundation::TStringList parts = foundation::SplitByChars("/\\", fields[0]);
        const std::string fileName = parts.back();
        parts.pop_back();
        TRemoteDirectory* node = this;
        for (const std::string& part : parts) {
            // A name the server wrote in UTF-8 once more.
            std::string name = part;
            bool utf8 = false;
            // Example: a folder "Ж" is D0 96 in UTF-8. Taken for code page 1251 and encoded again,
            // it arrives as "Р–", and converting that back gives D0 96, valid UTF-8 and so the
            // real name. The way back must reproduce the part exactly, which shows that nothing
            // was lost, and plain ASCII converts to itself and is left alone. The decoded name is
            // checked anew because the path check saw only the undecoded one.
            const std::string bytes = foundation::Utf8ToCp1251(part);
            if (bytes != part && foundation::Cp1251ToUtf8(bytes) == part && foundation::IsValidUtf8(bytes) &&
                foundation::IsPlainFileName(bytes)) {
                name = bytes;
                utf8 = true;
            }
            TRemoteDirectory* sub = SubdirectoryNode(node, name);
            if (!sub) {
                node = nullptr;
                break;
            }
            // The lookup ignores case, so a folder scanned as "lib" takes the listing's "Lib",
            // from which GetURLPath builds the address.
            if (sub->Name != name) sub->SetName(name); // as the listing writes it
            sub->Utf8Name = utf8;
            node = sub;
        }
        if (!node) continue;
        const std::string ext = ExtensionOf(fileName);
        const std::string lowerExt = LowerAscii(ext);
        // Directory nodes made on the way stay, even when the file itself is not taken.
        if (!IsHandledUpdateKind(lowerExt)) continue;
        // A package stands for the program file of its base name.
        std::string localName = fileName;
        foundation::TVirtualFile* local = nullptr;
        if (lowerExt == ".qu3") {
            const std::string base = foundation::StripFileExt(fileName);
            // "Core.qu3" is compared with a local file "Core" if there is one, otherwise with
            // "Core.so"; the offer keeps the package's name.
            localName = node->FindFile(base, local) ? base : base + ".so";
        }
        std::int32_t version = 0;
        const bool hasVersion = fields.size() >= 5 && NumberField(fields[4], version);
        auto* localFile = node->FindFile(localName, local) ? dynamic_cast<TLocalFile*>(local) : nullptr;
        // Equal versions count as up to date. Without a readable fifth field, or without a local
        // file, the file is offered in any case.
        if (localFile && hasVersion && localFile->Version >= version) continue;
        foundation::TVirtualFile* offered = nullptr;
        // A second line for the same file reuses the offer and overwrites its fields.
        if (!node->RemoteFiles->FindFile(fileName, offered) &&
            !node->RemoteFiles->AddFile(fileName, ClassOf<TRemoteFile>(), offered))
            continue;
        auto* remote = dynamic_cast<TRemoteFile*>(offered);
        if (!remote) continue;
        remote->Source = this;
        remote->Ext = ext;
        remote->Size = NumberOrZero(fields, 1);
        const std::int32_t seconds = NumberOrZero(fields, 2);
        // 0 stands for no time and is not turned into the file time of 1970.
        remote->Time = seconds == 0 ? 0 : UnixToFileTime(seconds);
        remote->Version = hasVersion ? version : 0;
        remote->Sha256 = fields.size() >= 4 ? ListedSha256(fields[3]) : std::string();
    }
    // Called after each listing, also when it offers nothing.
    if (OnListed) OnListed(*this);
}

std::string MakeUpdateURL(const std::string& serverURL, const std::string& path) {
    // No separator is added, so serverURL must end in "/". Backslashes are turned before encoding,
    // or they would become "%5C".
    return serverURL + PercentEncoded(foundation::ToSlashPath(path));
}

std::string TRemoteFS::MakeURL(const std::string& path) const {
    return MakeUpdateURL(ServerURL, path);
}

std::string TRemoteFS::MakeLocalPath(const std::string& path) const {
    return JoinConfined(LocalRoot, path);
}

// Stays empty until ScanStaging has set StagingPath.
std::string TRemoteFS::StagingFilePath(const std::string& path) const {
    return JoinConfined(StagingPath, path);
}

bool TRemoteFS::IsDownloading() {
    return Downloaders && Downloaders->AnyRunning();
}

void TRemoteFS::ShowDownloadMonitor() {
    if (IsDownloading()) Downloaders->ShowMonitor();
}

void TRemoteFS::UpdateDownloadMonitor() {
    if (Downloaders && Downloaders->Monitor) Downloaders->Monitor->Replace();
}

// The completion holds only a weak pointer, so it does not prolong the source's life and does
// nothing once Destroy has reset alive_. The test and the call are not one locked step, so it must
// run on the thread that destroys the source.
std::function<void()> TRemoteFS::GuardCompletion(TDownloadDoneEvent event, TRemoteDirectory* directory) {
    std::weak_ptr<int> alive = alive_;
    return [alive, event, directory] {
        if (alive.lock() && event) event(directory);
    };
}

} // namespace services
