#pragma once
// The downloads of the update sources: the threads that fetch the offered files into the staging
// folder (resuming partial files, one file at a time on a kept-alive connection), their list with
// the monitor, the synchronous fetch into the installed folders, and the remaining-time text.
//
// A thread reads its source's settings only when made and never touches the source afterwards; its
// completion is handed to the UI thread (never dropped, not waited for) and runs there only while
// the source lives. A source that is destroyed stops its threads and waits for them.
#include "services/DownloadProgress.h"
#include "services/RemoteFS.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace services {

// One queued file: its path below the source root, the path below the server's address, its size
// and its file time.
struct TQueuedFile {
    std::string Path;
    std::string URLPath;
    std::int64_t Size = 0;
    std::int64_t Time = 0;
    std::string Sha256; // the listing's check value, empty without one
};

class TAsyncHTTPDownloader {
public:
    TAsyncHTTPDownloader(TRemoteFS& source, TDownloadersList* list, TDownloadDoneEvent onDone);
    ~TAsyncHTTPDownloader(); // stops and waits
    TAsyncHTTPDownloader(const TAsyncHTTPDownloader&) = delete;
    TAsyncHTTPDownloader& operator=(const TAsyncHTTPDownloader&) = delete;

    TDownloadDoneEvent OnDone;
    unsigned Message = 1139;

    void Enqueue(const std::string& path, const std::string& urlPath, std::int64_t size, std::int64_t time,
                 const std::string& sha256 = {});
    // Starts the thread and shows the source's monitor.
    void Start();
    // Asks the thread to stop between files and ranges (a running request ends at once).
    void Stop() { stop_.store(true); }
    void Join();

    bool Started() const { return started_; }
    bool Ended() const { return ended_.load(); }
    double Progress() const { return progress_.load(); }
    std::int64_t Total() const { return total_; }
    std::int64_t Done() const { return done_.load(); }
    const std::vector<TQueuedFile>& Queue() const { return queue_; }
    // Milliseconds still to go: (FileMax - LastCount) / LastCount x (LastTick - StartTick), 0 until
    // a byte of the current file has arrived.
    std::int64_t RemainingTime() const;

private:
    void Execute();
    // kept: what of the file counted as done at the start.
    void Fetch(TFSHttp& client, const TQueuedFile& file, std::int64_t kept);
    TDownloadersList* list_;
    std::string serverURL_;
    std::string stagingPath_;
    TProxyParams proxy_;
    TCompletionDelivery deliver_;
    std::function<void()> completion_;
    std::vector<TQueuedFile> queue_;
    std::int64_t total_ = 0;
    std::atomic<double> progress_{0};
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> fileMax_{0};
    std::atomic<std::int64_t> lastCount_{0};
    std::atomic<std::int64_t> startTick_{0};
    std::atomic<std::int64_t> lastTick_{0};
    std::int64_t fileDone_ = 0;
    std::optional<std::string> madeFolder_; // the staging folder made for the last file
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    bool started_ = false;
    std::thread thread_;
};

class TDownloadersList {
public:
    explicit TDownloadersList(TRemoteFS& source) : Source(source) {}
    ~TDownloadersList(); // stops and waits for every thread
    TDownloadersList(const TDownloadersList&) = delete;
    TDownloadersList& operator=(const TDownloadersList&) = delete;

    TRemoteFS& Source;
    std::unique_ptr<IDownloadMonitor> Monitor; // made on first use

    // The first thread not started yet, now with this event; else a new one.
    TAsyncHTTPDownloader* GetDownloader(TDownloadDoneEvent onDone);
    // The first running thread whose event has this routine; nil when none.
    TAsyncHTTPDownloader* FindActive(TDownloadDoneEvent onDone);
    // The mean progress of the threads (one not started counts as 1); 1 without any.
    double AverageProgress() const;
    bool AnyRunning() const;
    // Frees the threads that have ended.
    void Reap();
    void ShowMonitor();
    void StopAll();

    const std::vector<std::unique_ptr<TAsyncHTTPDownloader>>& Threads() const { return threads_; }

private:
    std::vector<std::unique_ptr<TAsyncHTTPDownloader>> threads_;
};

// The synchronous fetch of one file into the installed folder, on the calling thread with the
// source's client: staged as the download threads stage (complete only with the listed size and,
// when the listing gives one, its SHA-256; with the time when not 0), then placed over the
// installed file as the installation places (only where an update may, by rename). False (logged)
// on failure; the old file stays.
bool DownloadFile(TRemoteFS& source, const std::string& relativePath, const std::string& urlPath,
                  std::int64_t size, std::int64_t time, const std::string& sha256 = {},
                  IDownloadProgress* window = nullptr);

// Whole seconds as "%.2dh %.2dm %.2ds" (UI text 374).
std::string FormatDownloadTime(std::int64_t milliseconds);
std::string FormatDownloadTime(const TAsyncHTTPDownloader& thread);

} // namespace services
