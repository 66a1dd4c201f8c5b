#pragma once
// The HTTP client of the update sources, over libcurl: the listing, the downloads and the library
// commands. Redirects are followed (at most 5, http and https only, never back to http after https), TLS
// is always checked, every request says the User-Agent "ValtiroWebDolvane", and the proxy is the
// one the settings name (none otherwise, whatever the environment says). A read time-out ends a
// request that receives nothing for that long. The connection is kept between requests until
// Disconnect. A stop flag, when given, ends a running request as failed.
//
// Also here: the process-wide update lock, which a listing request and a library-command run hold
// for their whole request, so that at most one of them talks to a server at a time.
#include "services/HttpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace services {

inline constexpr const char* UpdateUserAgent = "ValtiroWebDolvane";

struct TProxyParams {
    std::string Server;
    int Port = 80;
    std::string Username;
    std::string Password;
    bool BasicAuth = false;
};

// Large files are fetched in ranges of this many bytes (tests make it small).
std::int64_t DownloadRangeBytes();
void SetDownloadRangeBytes(std::int64_t bytes);

// "Sun, 06 Nov 1994 08:49:37 GMT" of seconds since 1970 (UTC).
std::string HttpDate(std::int64_t unixSeconds);

// What one transfer into a file brought.
struct TFileAnswer {
    bool Ok = false; // the answer arrived whole with a 2xx status
    long Status = 0;
    bool TimedOut = false;
    std::int64_t Length = -1;     // Content-Length, -1 without one
    std::int64_t RangeStart = -1; // of a Content-Range "bytes a-b/total", -1 without one
    std::int64_t RangeTotal = -1; // its total, -1 when "*" or missing
    std::string ETag;             // the answer's strong entity tag (quotes included), empty without one
    bool NotListed = false;       // the server's file has another length than the listed one
    bool PastListed = false;      // more bytes came than the listed size: the transfer was stopped
    bool Changed = false;         // a range of another version of the file than the one asked
    std::string Error;
};

// A check value of a listing line: "sha256:" (in any case) and 64 hexadecimal digits give the
// digits in lower case; anything else gives the empty string (no check value).
std::string ListedSha256(std::string_view field);

// The end of a resumable transfer.
struct TResumeResult {
    bool Complete = false; // the staged file is whole and has its final name and time
    bool Failed = false;   // the partial file is of no use (the server's file is not the listed one)
    std::string Error;     // what failed (empty when it only stopped or stays partial)
};

class TFSHttp {
public:
    explicit TFSHttp(const std::atomic<bool>* stop = nullptr);
    ~TFSHttp();
    TFSHttp(const TFSHttp&) = delete;
    TFSHttp& operator=(const TFSHttp&) = delete;

    TProxyParams Proxy;
    int ReadTimeoutMs = 5000;
    // The work reports of a transfer into a file: its start with the expected bytes (-1 when the
    // answer gives no length), then the running count of bytes received in it.
    std::function<void(std::int64_t expected)> OnWorkBegin;
    std::function<void(std::int64_t count)> OnWork;

    // Closes the kept connection.
    void Disconnect();

    // The whole answer in memory (at most 64 MiB). *timedOut tells a read time-out apart.
    THttpResult Get(const std::string& url, bool* timedOut = nullptr);

    // GETs into the open file fd. With from >= 0 the bytes from..to are asked (to < 0: to the end)
    // with If-Range set to ifRange (an entity tag or an HTTP date; empty sends none); a 206 must
    // start at from, be of the entity tag sent (when both have one) and is written there, a 200
    // empties the file and is written from its start. Without a range the answer is written from
    // 0. The file's time is set to markTime (when not 0) after every write, so that a partial file
    // tells which remote time its bytes are of, and the answer's entity tag is kept with the file
    // (see StoredETag). With listedSize >= 0 an answer whose full length is another fails at its
    // start, and one that brings more bytes than that is stopped.
    TFileAnswer GetToFile(const std::string& url, int fd, std::int64_t from, std::int64_t to,
                          const std::string& ifRange, std::int64_t markTime, std::int64_t listedSize = -1);

    // The entity tag of the answer the bytes of the file fd came from, empty when none is known.
    static std::string StoredETag(int fd);

    // Fetches url into relative (a confined path) under root. While partial the file is
    // relative + ".part"; it is complete only when its size equals size (without one, the full
    // length the server gave) and, with a check value (sha256, lower-case hexadecimal), when its
    // SHA-256 is that, and then it takes its final name and the time. A partial file of another
    // time starts again; otherwise its last range is fetched again, with the entity tag its bytes
    // came with (else the time) as If-Range, and the rest follows in ranges of
    // DownloadRangeBytes(). An existing final file of the size (and check value) is complete at
    // once. A file unlike its check value is fetched whole once more; when that one is unlike it
    // too, the file fails. keptBytes, when given, receives how much of a partial file is kept
    // before the first request.
    TResumeResult DownloadResumable(const std::string& url, const std::filesystem::path& root,
                                    const std::string& relative, std::int64_t size, std::int64_t unixTime,
                                    const std::string& sha256 = {}, std::int64_t* keptBytes = nullptr);

    // Bytes of an existing staged file that a resume keeps (what DownloadResumable would keep):
    // the size for a complete file, the refetch point of a partial one of the time, else 0.
    static std::int64_t KeptBytes(const std::filesystem::path& root, const std::string& relative,
                                  std::int64_t size, std::int64_t unixTime);

private:
    bool Prepare(const std::string& url, std::string& error);
    CURL* curl_ = nullptr;
    const std::atomic<bool>* stop_;
    TRedirectGuard redirects_;
};

// The update lock. Acquire waits until the lock is free or stop turns true (then false).
class TUpdateLock {
public:
    bool Acquire(const std::atomic<bool>& stop);
    void Release();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
};
TUpdateLock& UpdateLock();

// A line of the update category in the usage log (when one runs); safe from any thread.
void LogUpdate(const std::string& text);
// A failure nobody is shown: the standard error stream.
void DebugOutput(const std::string& text);

} // namespace services
