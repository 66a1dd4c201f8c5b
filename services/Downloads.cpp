/*
 * Fetches the files a remote directory tree offers, by one of two routes. DownloadChanged walks
 * the tree and skips files already present; without a completion event DownloadFile fetches each
 * remaining one at once and puts it in its installed place, otherwise the files are queued on a
 * TAsyncHTTPDownloader, whose thread fetches them into the staging folder. Queues carry no lock,
 * so they are filled before Start, which the outermost DownloadChanged calls after the whole walk.
 * While a thread runs, it publishes its progress through atomics, which the list averages for the
 * monitor.
 */
#include "services/Downloads.h"

#include "foundation/ConfinedPath.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t skipTimeDifference = 600000000; // 60 s in file-time units
// Five minutes, set on the client that each download thread makes for itself.
constexpr int downloadReadTimeoutMs = 300000;

// The steady clock does not jump when the system time is set, but its values mean something only
// as differences.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A time of 0 is passed on as 0 and not converted.
std::int64_t UnixOf(std::int64_t fileTime) {
    return fileTime == 0 ? 0 : FileTimeToUnix(fileTime);
}

// The folder part of a "\" path (empty for a file at the root).
std::string FolderPart(const std::string& path) {
    // Either separator counts, so "a/b\c.txt" gives "a/b".
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

TDownloadMonitorFactory& MonitorFactory() {
    // Made on first use, so a factory can be installed even while other static objects are still
    // being constructed.
    static TDownloadMonitorFactory factory;
    return factory;
}

TDownloadProgressFactory& ProgressFactory() {
    static TDownloadProgressFactory factory;
    return factory;
}

// The node of a "\" path below a tree's root, made folder by folder with the root's class.
TRemoteDirectory* NodeOf(TRemoteDirectory* root, const std::string& path) {
    TRemoteDirectory* node = root;
    for (const std::string& name : foundation::SplitByChars("/\\", path)) {
        // Leading, trailing and doubled separators give empty names, which are skipped; an empty
        // path therefore answers the root itself.
        if (name.empty()) continue;
        foundation::TVirtualDirectory* sub = nullptr;
        // AddDirectory is tried only when the name is not found, so existing nodes are reused.
        if (!node->GetSubdirectories()->FindDirectory(name, sub) &&
            !node->GetSubdirectories()->AddDirectory(name, *root->DirectoryClass, sub))
            return nullptr;
        node = dynamic_cast<TRemoteDirectory*>(sub);
        if (!node) return nullptr;
    }
    return node;
}

// Makes the staging root and the folder of a relative path below it; false with the reason.
bool MakeStagingFolder(const std::string& stagingPath, const std::string& path, std::string& error) {
    std::error_code made;
    // An existing folder is no error here; the error_code form reports failures without throwing.
    fs::create_directories(stagingPath, made);
    if (made) {
        error = "no staging folder: " + made.message();
        return false;
    }
    const std::string folder = FolderPart(path);
    return folder.empty() || foundation::CreateConfinedDirectories(stagingPath, folder, &error);
}

// A partial file of no use goes.
void RemovePart(const std::string& stagingPath, const std::string& path) {
    // A path that cannot be confined to the staging folder removes nothing, and a missing partial
    // file is ignored.
    if (const auto part = foundation::ConfinePath(stagingPath, path + ".part")) ::unlink(part->c_str());
}

// The work reports of a client go to a window while a scope lasts.
struct TReportsTo {
    TFSHttp& Client;
    TReportsTo(TFSHttp& client, IDownloadProgress* window) : Client(client) {
        // Without a window the client gets no callbacks. With one, the callbacks keep a bare
        // pointer, so the window must outlive this object.
        if (!window) return;
        Client.OnWorkBegin = [window](std::int64_t expected) { window->WorkBegin(expected); };
        Client.OnWork = [window](std::int64_t count) { window->Work(count); };
    }
    ~TReportsTo() {
        // The client is used again for later files, so it must not keep callbacks to a window that
        // may be gone by then.
        Client.OnWorkBegin = nullptr;
        Client.OnWork = nullptr;
    }
    TReportsTo(const TReportsTo&) = delete;
    TReportsTo& operator=(const TReportsTo&) = delete;
};

} // namespace

void SetDownloadMonitorFactory(TDownloadMonitorFactory factory) {
    MonitorFactory() = std::move(factory);
}

std::unique_ptr<IDownloadMonitor> MakeDownloadMonitor(std::function<double()> average) {
    return MonitorFactory() ? MonitorFactory()(std::move(average)) : nullptr;
}

void SetDownloadProgressFactory(TDownloadProgressFactory factory) {
    ProgressFactory() = std::move(factory);
}

std::unique_ptr<IDownloadProgress> MakeDownloadProgress() {
    return ProgressFactory() ? ProgressFactory()() : nullptr;
}

// ---------------------------------------------------------------------------------------------

TAsyncHTTPDownloader::TAsyncHTTPDownloader(TRemoteFS& source, TDownloadersList* list,
                                           TDownloadDoneEvent onDone)
    : OnDone(onDone), list_(list), serverURL_(source.ServerURL), stagingPath_(source.StagingPath),
      proxy_(source.GetProxyParams()), deliver_(source.DeliverCompletion) {}

TAsyncHTTPDownloader::~TAsyncHTTPDownloader() {
    // Stop comes first so that the join need not wait for the whole queue. The join itself is
    // required: the thread works on this object, and destroying a joinable std::thread ends the
    // program.
    Stop();
    Join();
}

void TAsyncHTTPDownloader::Join() {
    if (thread_.joinable()) thread_.join();
}

void TAsyncHTTPDownloader::Enqueue(const std::string& path, const std::string& urlPath, std::int64_t size,
                                   std::int64_t time, const std::string& sha256) {
    // A size of 0, as used for signature files, adds nothing to the total. Call this only before
    // Start, since the thread reads the queue without a lock.
    total_ += size;
    queue_.push_back({path, urlPath, size, time, sha256});
}

void TAsyncHTTPDownloader::Start() {
    // A second call does nothing.
    if (started_) return;
    started_ = true;
    // Prepared before the thread exists, because Execute reads completion_ without a lock.
    completion_ = list_->Source.GuardCompletion(OnDone, &list_->Source);
    thread_ = std::thread([this] { Execute(); });
    list_->ShowMonitor();
}

std::int64_t TAsyncHTTPDownloader::RemainingTime() const {
    const std::int64_t count = lastCount_.load();
    // With no bytes counted yet there is no rate to work from, and the answer is 0.
    if (count <= 0) return 0;
    const double rest = static_cast<double>(std::max<std::int64_t>(0, fileMax_.load() - count));
    // The rest is assumed to arrive at the rate so far: 25 of 100 bytes in 2000 ms leave 75 / 25 *
    // 2000 = 6000 ms.
    return std::llround(rest / static_cast<double>(count) *
                        static_cast<double>(lastTick_.load() - startTick_.load()));
}

void TAsyncHTTPDownloader::Execute() {
    // An exception leaving a thread function would end the program, so it is logged here. The
    // completion below is still delivered afterwards, unless the thread was stopped.
    try {
        progress_.store(0);
        std::int64_t done = 0;
        // What the staging folder holds already counts as done.
        std::vector<std::int64_t> kept;
        kept.reserve(queue_.size());
        for (const TQueuedFile& file : queue_) {
            // The kept bytes of the whole queue are counted before the first fetch, and each
            // file's share is passed to Fetch, which must not count it twice.
            kept.push_back(TFSHttp::KeptBytes(stagingPath_, file.Path, file.Size, UnixOf(file.Time)));
            done += kept.back();
        }
        done_.store(done);
        startTick_.store(NowMs());
        lastTick_.store(startTick_.load());
        // The client gets the address of stop_, and the loop below checks the same flag between
        // files.
        TFSHttp client(&stop_);
        client.Proxy = proxy_;
        client.ReadTimeoutMs = downloadReadTimeoutMs;
        for (std::size_t i = 0; i < queue_.size() && !stop_.load(); ++i)
            Fetch(client, queue_[i], kept[i]);
    } catch (const std::exception& error) {
        LogUpdate(std::string("Error downloading: ") + error.what());
    }
    progress_.store(1);
    if (!stop_.load() && OnDone && deliver_ && completion_) deliver_(completion_);
    // Set last: from here on Reap may destroy this object, and its destructor waits for the thread
    // to finish. During the delivery above the thread still counts as running.
    ended_.store(true);
}

void TAsyncHTTPDownloader::Fetch(TFSHttp& client, const TQueuedFile& file, std::int64_t kept) {
    // Already includes the kept bytes of this file and of those after it.
    const std::int64_t doneBefore = done_.load();
    auto account = [&](std::int64_t value) {
        done_.store(value);
        // Clamped because files queued with size 0 still deliver bytes, which can carry the count
        // past the total. An empty total reads as finished.
        progress_.store(total_ > 0 ? std::min(1.0, static_cast<double>(value) / static_cast<double>(total_))
                                   : 1.0);
    };
    // The file's bytes are all counted once it ends, whatever came of it.
    auto settle = [&] { account(doneBefore - kept + file.Size); };
    fileDone_ = 0;
    account(doneBefore);
    std::string error;
    const std::string folder = FolderPart(file.Path);
    const std::string shown = (fs::path(stagingPath_) / foundation::ToSlashPath(file.Path)).string();
    // The folder is made once for the files that follow each other in it.
    if (!madeFolder_ || *madeFolder_ != folder) {
        // Forgotten before the attempt, so that after a failure the next file in the same folder
        // tries again.
        madeFolder_.reset();
        if (!MakeStagingFolder(stagingPath_, file.Path, error)) {
            LogUpdate("Error downloading to " + shown + ": " + error);
            settle();
            return;
        }
        madeFolder_ = folder;
    }
    LogUpdate("Deleted (or not existed) " + shown);
    client.OnWorkBegin = [this](std::int64_t expected) {
        lastTick_.store(NowMs());
        fileMax_.store(expected);
        lastCount_.store(0);
    };
    client.OnWork = [this, &account, doneBefore](std::int64_t count) {
        // The client reports a running count, so only the growth is added: reports of 100 and 250
        // add 100 and then 150.
        fileDone_ += count - lastCount_.load();
        account(doneBefore + fileDone_);
        lastCount_.store(count);
        lastTick_.store(NowMs());
    };
    const TResumeResult result =
        client.DownloadResumable(MakeUpdateURL(serverURL_, file.URLPath), stagingPath_, file.Path, file.Size,
                                 UnixOf(file.Time), file.Sha256);
    // The callbacks refer to local variables of this call and must be gone before it returns.
    client.OnWorkBegin = nullptr;
    client.OnWork = nullptr;
    // Makes RemainingTime answer 0 until the next file brings bytes.
    lastCount_.store(0);
    if (result.Complete) {
        LogUpdate("Downloaded to " + shown);
        settle();
    } else if (!result.Error.empty()) {
        LogUpdate("Error downloading to " + shown + ": " + result.Error);
        // The partial file is dropped only when the result is marked Failed; after other errors it
        // stays and can be resumed.
        if (result.Failed) RemovePart(stagingPath_, file.Path);
        settle();
    }
    // Stopped: the partial file stays for the next time.
}

// ---------------------------------------------------------------------------------------------

TDownloadersList::~TDownloadersList() {
    // The monitor's callback reads threads_, so the monitor goes first. All threads are then told
    // to stop before clear joins them one by one, which lets them wind down side by side.
    Monitor.reset();
    StopAll();
    threads_.clear();
}

void TDownloadersList::StopAll() {
    for (const auto& thread : threads_)
        thread->Stop();
}

void TDownloadersList::Reap() {
    // Destroys the downloaders that have ended, so pointers to them become invalid. Those not yet
    // started are kept for GetDownloader.
    std::erase_if(threads_, [](const auto& thread) { return thread->Started() && thread->Ended(); });
}

TAsyncHTTPDownloader* TDownloadersList::GetDownloader(TDownloadDoneEvent onDone) {
    Reap();
    for (const auto& thread : threads_)
        if (!thread->Started()) {
            // A waiting downloader is shared: successive calls before Start return the same one,
            // which gathers the files into one queue, and the latest onDone replaces the earlier.
            thread->OnDone = onDone;
            return thread.get();
        }
    threads_.push_back(std::make_unique<TAsyncHTTPDownloader>(Source, this, onDone));
    return threads_.back().get();
}

TAsyncHTTPDownloader* TDownloadersList::FindActive(TDownloadDoneEvent onDone) {
    // Only the Code of the events is compared, so the same handler bound to another object matches
    // too.
    for (const auto& thread : threads_)
        if (thread->Started() && !thread->Ended() && thread->OnDone.Code == onDone.Code) return thread.get();
    return nullptr;
}

double TDownloadersList::AverageProgress() const {
    double sum = 0;
    int count = 0;
    for (const auto& thread : threads_) {
        if (thread->Started() && thread->Ended()) continue; // its slot is empty
        // A downloader still waiting counts as 1. One waiting and one halfway give (1 + 0.5) / 2 =
        // 0.75; with none left the answer is 1.
        sum += thread->Started() ? thread->Progress() : 1.0;
        ++count;
    }
    return count == 0 ? 1.0 : sum / count;
}

bool TDownloadersList::AnyRunning() const {
    return std::any_of(threads_.begin(), threads_.end(),
                       [](const auto& thread) { return thread->Started() && !thread->Ended(); });
}

void TDownloadersList::ShowMonitor() {
    // Made once and then reused. If no factory is installed, Monitor stays empty and the next call
    // tries again.
    if (!Monitor) Monitor = MakeDownloadMonitor([this] { return AverageProgress(); });
    if (Monitor) Monitor->ShowMonitor();
}

// ---------------------------------------------------------------------------------------------

bool TRemoteDirectory::DownloadChanged(
    bool recursive, IDownloadProgress* window, TDownloadDoneEvent onDone,
    const std::function<std::unique_ptr<IDownloadProgress>()>& makeProgress,
    std::vector<TAsyncHTTPDownloader*>* threads) {
    std::vector<TAsyncHTTPDownloader*> own;
    // A null list marks the outermost call. Recursive calls add to the caller's list and leave
    // starting the threads to it.
    const bool outer = threads == nullptr;
    if (outer) threads = &own;
    std::unique_ptr<IDownloadProgress> made;
    bool offered = false;
    TRemoteDirectory* root = FindRemoteFSRoot();
    auto* source = dynamic_cast<TRemoteFS*>(root);
    if (RemoteFiles && RemoteFiles->Count > 0 && root) {
        offered = true;
        if (makeProgress) {
            if (!window) {
                made = makeProgress();
                window = made.get();
            }
            if (window) window->ShowInFront();
        }
        const bool async = static_cast<bool>(onDone);
        // Asynchronous fetches are compared with and entered in the staging tree, synchronous ones
        // in the installed tree.
        TRemoteDirectory* base = async ? (source ? source->Staging : nullptr) : root;
        TRemoteDirectory* target = base ? NodeOf(base, GetPath()) : nullptr;
        const int count = RemoteFiles->Count;
        for (int i = 0; target && i < count; ++i) {
            auto* offer = dynamic_cast<TRemoteFile*>(RemoteFiles->FileAt(i));
            if (!offer) continue;
            foundation::TVirtualFile* found = nullptr;
            const bool existed = target->FindFile(offer->Name, found);
            if (!existed && !target->AddFile(offer->Name, *base->FileClass, found)) continue;
            auto* entry = dynamic_cast<TLocalFile*>(found);
            if (!entry) continue;
            // A file already there with the size and about the time is not fetched again; one that
            // was not there is fetched whatever its size and time.
            if (existed && entry->Size == offer->Size &&
                std::llabs(entry->Time - offer->Time) <= skipTimeDifference) {
                if (window) window->SetOverallProgress(static_cast<double>(i + 1) / count);
                continue;
            }
            // The entry takes the offered values before the transfer; if a synchronous fetch
            // returns false, the entry is removed below so that it does not pass for a present
            // file next time.
            entry->Ext = offer->Ext;
            entry->Size = offer->Size;
            entry->Time = offer->Time;
            if (window) window->SetProgress(std::string(foundation::UIText(269)) + entry->Name, 0);
            if (TRemoteFS* from = offer->Source) {
                const std::string relative = GetPath() + offer->Name;
                const std::string urlPath = GetURLPath() + offer->Name;
                try {
                    if (!async) {
                        if (!DownloadFile(*from, relative, urlPath, offer->Size, offer->Time, offer->Sha256,
                                          window))
                            target->Remove(entry);
                    } else {
                        TAsyncHTTPDownloader* thread = from->Downloaders->GetDownloader(onDone);
                        // GetDownloader gives the same waiting thread for file after file, so it
                        // is added once only.
                        if (std::find(threads->begin(), threads->end(), thread) == threads->end())
                            threads->push_back(thread);
                        thread->Enqueue(relative, urlPath, offer->Size, offer->Time, offer->Sha256);
                        // A program package comes with its detached signature, which the
                        // installation checks (its size is the one the server gives).
                        if (LowerExtension(offer->Name) == ".qu3")
                            thread->Enqueue(relative + ".sig", urlPath + ".sig", 0, offer->Time);
                    }
                } catch (const std::exception& error) {
                    LogUpdate(std::string("Downloading failed: ") + error.what());
                }
            }
            if (window) window->SetOverallProgress(static_cast<double>(i + 1) / count);
        }
        RemoteFiles->Clear(); // the offer is taken
    }
    // The recursive call stands on the left of ||, so it runs for each subfolder even when
    // something was already offered. A window made at this level is passed down and shared.
    if (recursive && Subdirectories)
        for (int i = 0; i < Subdirectories->Count; ++i)
            if (auto* sub = dynamic_cast<TRemoteDirectory*>(Subdirectories->DirectoryAt(i)))
                offered = sub->DownloadChanged(true, window, onDone, makeProgress, threads) || offered;
    // Closes a window made here, after the subfolders have used it.
    made.reset();
    if (outer) {
        for (TAsyncHTTPDownloader* thread : *threads)
            thread->Start();
        // If there were offers but nothing had to be queued, no thread will report completion, so
        // the event is called directly.
        if (threads->empty() && offered && onDone) onDone(this);
    }
    return offered;
}

bool DownloadFile(TRemoteFS& source, const std::string& relativePath, const std::string& urlPath,
                  std::int64_t size, std::int64_t time, const std::string& sha256,
                  IDownloadProgress* window) {
    TFSHttp& client = *source.Http;
    client.Disconnect();
    const std::string local = source.MakeLocalPath(relativePath);
    // An empty local path means MakeLocalPath refused it; without a staging folder there is
    // nowhere to download to.
    if (local.empty() || source.StagingPath.empty()) {
        LogUpdate("Downloading failed: the path \"" + relativePath + "\" is refused");
        return false;
    }
    LogUpdate("Downloading update to " + local);
    std::string reason;
    // The placement is checked before any folder is made, and whichever step fails leaves its text
    // in reason.
    if (!IsUpdatePlacementAllowed(relativePath, &reason) ||
        !MakeStagingFolder(source.StagingPath, relativePath, reason)) {
        LogUpdate("Downloading failed: " + reason);
        return false;
    }
    TResumeResult result;
    {
        // Lives for the transfer only; the inner block ends the reports before the result is
        // examined.
        TReportsTo reports(client, window);
        result = client.DownloadResumable(source.MakeURL(urlPath), source.StagingPath, relativePath, size,
                                          UnixOf(time), sha256);
    }
    if (!result.Complete) {
        LogUpdate("Downloading failed: " +
                  (result.Error.empty() ? std::string("the transfer stopped") : result.Error));
        if (result.Failed) RemovePart(source.StagingPath, relativePath);
        return false;
    }
    // On the disk before it replaces the installed file.
    const auto staged = foundation::ConfinePath(source.StagingPath, relativePath);
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. A read-only
    // descriptor is enough to flush the file.
    const int fd = staged ? ::open(staged->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, because close may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        LogUpdate("Downloading failed: cannot write the file: " + std::string(std::strerror(error)));
        return false;
    }
    return source.PlaceStagedFile(relativePath);
}

std::string FormatDownloadTime(std::int64_t milliseconds) {
    const std::int64_t seconds =
        std::llround(static_cast<double>(std::max<std::int64_t>(0, milliseconds)) / 1000.0);
    // The text must hold three int conversions, for hours, minutes and seconds in that order;
    // snprintf cuts the result to fit the buffer.
    const std::string format(foundation::UIText(374));
    char text[96];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string FormatDownloadTime(const TAsyncHTTPDownloader& thread) {
    return FormatDownloadTime(thread.RemainingTime());
}

} // namespace services
