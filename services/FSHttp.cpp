/*
 * Fetches update files over HTTP with libcurl, into memory or into a partial file that a later run
 * can resume. DownloadResumable is the main path: it reads what the staging folder holds, asks
 * GetToFile for one range after another, checks length and SHA-256, and renames the partial file
 * to its final name. During a transfer, libcurl calls ReadHeader and then WriteFile, which share
 * one TFileSink with GetToFile; ProgressCheck ends a transfer that is idle or stopped. A partial
 * file carries its own resume state: its modification time is the remote file's time, and an
 * extended attribute holds the entity tag. The rest is an update lock whose waiters can be
 * stopped, and helpers for logging, dates and check values.
 */
#include "services/FSHttp.h"

#include "foundation/ConfinedPath.h"
#include "foundation/Cp1251.h"
#include "services/UserActionsLog.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace services {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Atomic because a download may read it while another thread sets it. 52428800 is 50 x 1024 x 1024
// bytes.
std::atomic<std::int64_t> rangeBytes{52428800};

// The most Get holds in memory, 64 MiB; WriteMemory ends the transfer before the body would pass
// it.
constexpr std::size_t maxAnswer = std::size_t(64) << 20;
// WriteFile gathers at least this much, 262144 bytes, before it writes to the disk, so that
// libcurl's small pieces don't each cost a write and a time stamp.
constexpr std::size_t writeChunk = 256 * 1024;
// The extended attribute that keeps, with a partial file, the entity tag of the answer its bytes
// came from.
constexpr const char* etagAttribute = "user.valtiro.etag";

// Keeps the answer's entity tag with the file; an answer without one that brings the whole file
// leaves the file without a tag. A file system without extended attributes keeps none (a resume
// then names the time).
void StoreETag(int fd, const std::string& tag, bool whole) {
    // A range without a tag leaves the stored one alone, since the bytes before it still belong to
    // that version.
    if (!tag.empty())
        ::fsetxattr(fd, etagAttribute, tag.data(), tag.size(), 0);
    else if (whole)
        ::fremovexattr(fd, etagAttribute);
}

// Whether the file's SHA-256 is the lower-case hexadecimal digest given.
bool HasSha256(int fd, const std::string& hex) {
    // The context frees itself on each of the early returns below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<char> buffer(1 << 16);
    // pread takes its own offset, so the descriptor's position is neither used nor moved, and the
    // whole file is hashed from byte 0. An interrupted read is repeated; any other read error
    // counts as a mismatch.
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
        at += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return false;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high half first: 0x3f becomes "3" and "f". The comparison is of
    // text, so the given digest has to be lower-case, as ListedSha256 makes it.
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text == hex;
}

// Whether anything arrives: the transfer callbacks note each arrival, the progress callback ends a
// transfer that waited longer than the time-out or was asked to stop.
struct TActivity {
    // Starts at construction, so the time spent connecting counts as waiting too.
    Clock::time_point Last = Clock::now();
    int TimeoutMs = 0;
    bool TimedOut = false;
    // May be null, and then the transfer can't be stopped from outside.
    const std::atomic<bool>* Stop = nullptr;
    void Note() { Last = Clock::now(); }
};

// libcurl calls this during the transfer, also while nothing arrives, which is why the time-out is
// measured here and not in the write callbacks. A result other than 0 makes curl_easy_perform
// fail; TimedOut then tells a time-out from a stop. A TimeoutMs of 0 switches the time-out off.
int ProgressCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* activity = static_cast<TActivity*>(user);
    if (activity->Stop && activity->Stop->load()) return 1;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - activity->Last);
    if (activity->TimeoutMs > 0 && idle.count() > activity->TimeoutMs) {
        activity->TimedOut = true;
        return 1;
    }
    return 0;
}

// libcurl calls the progress function only when NOPROGRESS is 0. It keeps just the pointer, so the
// activity has to live until the transfer is over.
void WatchActivity(CURL* curl, TActivity& activity) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &activity);
}

struct TMemorySink {
    TActivity* Activity;
    std::string* Body;
    bool TooLong = false;
};

// Returning fewer bytes than were handed over makes libcurl abort the transfer. The limit is
// tested before the append, so the body never grows past maxAnswer.
std::size_t WriteMemory(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TMemorySink*>(user);
    const std::size_t bytes = size * count;
    sink->Activity->Note();
    if (sink->Body->size() + bytes > maxAnswer) {
        sink->TooLong = true;
        return 0;
    }
    sink->Body->append(data, bytes);
    return bytes;
}

// The parts of the answer's headers a transfer into a file needs; each new status line (a
// redirect's answer before the last) starts them again.
struct TFileSink {
    TActivity* Activity;
    TFSHttp* Client;
    int Fd;
    // Also the offset that a 206 answer must start at; WriteFile refuses one that starts
    // elsewhere.
    std::int64_t From; // -1 when no range was asked
    // The remote file's time, stamped on the partial file after each flush; 0 leaves the time
    // alone.
    std::int64_t MarkTime;
    CURL* Curl;
    TFileAnswer* Answer;
    std::int64_t ListedSize; // -1 without one
    std::string SentTag;     // the entity tag If-Range named, empty when none
    // Set at the first piece of the body, when the headers have been read and the answer can be
    // judged once.
    bool Started = false;
    // True once a 200 or a 206 with the right start was accepted; the body of another status is
    // passed over.
    bool Writing = false;
    // The file offset of the first byte in Buffer. It moves only in Flush, so the end of the
    // received data is WriteAt plus the size of Buffer.
    std::int64_t WriteAt = 0;
    // Bytes received in this one transfer, not the size of the file; it is what OnWork reports.
    std::int64_t Count = 0;
    std::string Buffer;
    std::string Failure;

    // Writes the whole buffer at WriteAt, going on after short or interrupted writes. On failure
    // the buffer is kept and Failure holds the reason.
    bool Flush() {
        std::size_t done = 0;
        while (done < Buffer.size()) {
            const ssize_t n = ::pwrite(Fd, Buffer.data() + done, Buffer.size() - done, WriteAt);
            if (n < 0) {
                if (errno == EINTR) continue;
                Failure = std::string("cannot write the file: ") + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
            WriteAt += n;
        }
        Buffer.clear();
        // Each write sets the modification time to now. ReadStagedState accepts a partial file
        // only with the remote time, so it is put back at once and a download cut off later can
        // still be resumed.
        if (MarkTime != 0) {
            const timespec times[2] = {{static_cast<time_t>(MarkTime), 0},
                                       {static_cast<time_t>(MarkTime), 0}};
            ::futimens(Fd, times);
        }
        return true;
    }
};

// Compares without regard to case, since HTTP header names have none. The name is given with its
// colon, so that "etag:" can't match a longer header name.
bool HeaderIs(const std::string& line, const char* name) {
    const std::size_t length = std::strlen(name);
    return line.size() > length && ::strncasecmp(line.c_str(), name, length) == 0;
}

// Called once for each header line, the status line included. Unknown and malformed headers leave
// the answer's fields as they are, -1 or empty, which the checks in WriteFile take as not given.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TFileSink*>(user);
    sink->Activity->Note();
    const std::string line(data, size * count);
    TFileAnswer& answer = *sink->Answer;
    if (line.rfind("HTTP/", 0) == 0) {
        answer.Length = answer.RangeStart = answer.RangeTotal = -1;
        answer.ETag.clear();
    } else if (HeaderIs(line, "etag:")) {
        // A weak tag ("W/...") may not name a range.
        const std::size_t first = line.find_first_not_of(" \t", 5);
        // For the line ETag: "abc" the first quote is at 6 and the last at 10, so the five
        // characters "abc" with their quotes are kept. The quotes stay because If-Range needs
        // them.
        const std::size_t last = line.find_last_not_of(" \t\r\n");
        if (first != std::string::npos && last > first && line[first] == '"' && line[last] == '"')
            answer.ETag = line.substr(first, last - first + 1);
    } else if (HeaderIs(line, "content-length:")) {
        char* end = nullptr;
        const long long value = std::strtoll(line.c_str() + 15, &end, 10);
        if (end != line.c_str() + 15 && value >= 0) answer.Length = value;
    } else if (HeaderIs(line, "content-range:")) {
        long long first = -1, last = -1, total = -1;
        // "bytes 100-199/500" gives a start of 100 and a total of 500. With "*" as the total only
        // two numbers are read, so the next form takes the start and the total stays -1.
        if (std::sscanf(line.c_str() + 14, " bytes %lld-%lld/%lld", &first, &last, &total) == 3) {
            answer.RangeStart = first;
            answer.RangeTotal = total;
        } else if (std::sscanf(line.c_str() + 14, " bytes %lld-%lld/*", &first, &last) == 2) {
            answer.RangeStart = first;
        }
    }
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

// Judges the answer at the first piece of the body, before a byte is written, then buffers and
// flushes. Each return of 0 makes libcurl abort; Failure and the flags in Answer say why, since
// libcurl's own code only reports a write error.
std::size_t WriteFile(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TFileSink*>(user);
    const std::size_t bytes = size * count;
    sink->Activity->Note();
    if (!sink->Started) {
        sink->Started = true;
        long status = 0;
        curl_easy_getinfo(sink->Curl, CURLINFO_RESPONSE_CODE, &status);
        const TFileAnswer& answer = *sink->Answer;
        if (status == 206) {
            // Bytes from another offset would corrupt the partial file. A 206 is refused as well
            // when no range was asked, as From is then -1.
            if (sink->From < 0 || answer.RangeStart != sink->From) {
                sink->Failure = "the server sent another range (from " + std::to_string(answer.RangeStart) +
                                " for " + std::to_string(sink->From) + ")";
                return 0;
            }
            sink->WriteAt = sink->From;
            sink->Writing = true;
        } else if (status == 200) {
            // The whole file: what the file held goes.
            struct stat st {};
            if (::fstat(sink->Fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(sink->Fd, 0) != 0)) {
                sink->Failure = std::string("cannot empty the file: ") + std::strerror(errno);
                return 0;
            }
            sink->WriteAt = 0;
            sink->Writing = true;
        }
        if (sink->Writing) {
            // The full length the server gives: of a whole answer its length, of a range its total.
            const std::int64_t full = status == 200 ? answer.Length : answer.RangeTotal;
            // A length that differs from the listing ends the transfer here, before the body is
            // stored; a side that is unknown (-1) skips the test.
            if (sink->ListedSize >= 0 && full >= 0 && full != sink->ListedSize) {
                sink->Failure = "the server's file has " + std::to_string(full) +
                                " bytes, the listing says " + std::to_string(sink->ListedSize);
                sink->Answer->NotListed = true;
                return 0;
            }
            // Covers a server that sends a range although the version named in If-Range is gone.
            // Joining it to the old bytes would mix two versions; DownloadResumable starts over on
            // Changed.
            if (status == 206 && !sink->SentTag.empty() && !answer.ETag.empty() &&
                answer.ETag != sink->SentTag) {
                sink->Failure = "the server sent a range of another version of the file";
                sink->Answer->Changed = true;
                return 0;
            }
            StoreETag(sink->Fd, answer.ETag, status == 200);
        }
        // For a range this is the length of the range, not of the file, and -1 when the server
        // named none.
        if (sink->Writing && sink->Client->OnWorkBegin) sink->Client->OnWorkBegin(answer.Length);
    }
    if (!sink->Writing) return bytes; // an error answer's body is not kept
    // With 1000 bytes listed, 600 written and 300 buffered, a piece of 101 would reach 1001 and is
    // refused; a piece of 100 still fits.
    if (sink->ListedSize >= 0 &&
        sink->WriteAt + static_cast<std::int64_t>(sink->Buffer.size() + bytes) > sink->ListedSize) {
        sink->Failure = "the server sent more than the listed " + std::to_string(sink->ListedSize) + " bytes";
        sink->Answer->PastListed = true;
        return 0;
    }
    sink->Buffer.append(data, bytes);
    if (sink->Buffer.size() >= writeChunk && !sink->Flush()) return 0;
    sink->Count += static_cast<std::int64_t>(bytes);
    if (sink->Client->OnWork) sink->Client->OnWork(sink->Count);
    return bytes;
}

// What a staged file and its partial file are now, from one reading of their folder: the names
// found for both (matched without regard to case; empty when absent) and the folder's descriptor,
// opened without following a link below the root, through which the transfer writes and renames.
struct TStagedState {
    // Fresh starts from byte 0; CompleteFinal and CompletePart have the listed size and need only
    // the check value; Resume goes on from Keep.
    enum TKind { Fresh, CompleteFinal, CompletePart, Resume } Kind = Fresh;
    // Set for a partial file with the right time, even when it is too long and Kind stays Fresh.
    std::int64_t PartSize = 0;
    std::int64_t Keep = 0; // where the transfer goes on
    int Folder = -1;
    std::string FinalName, PartName; // as found in the folder
    std::string Name;                // the file's own name
    std::string Error;               // the folder cannot be reached
    TStagedState() = default;
    // The destructor closes Folder, so a copy would close the same descriptor twice.
    TStagedState(const TStagedState&) = delete;
    TStagedState& operator=(const TStagedState&) = delete;
    ~TStagedState() {
        if (Folder >= 0) ::close(Folder);
    }
};

// The regular file of that name in the folder (never a link), with its status.
bool RegularFileAt(int folder, const std::string& name, struct stat& st) {
    return !name.empty() && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

// Decides by name, size and time only; the check value is left to DownloadResumable. If the folder
// can't be reached, Folder stays -1 and Keep 0.
void ReadStagedState(const fs::path& root, const std::string& relative, std::int64_t size,
                     std::int64_t unixTime, TStagedState& state) {
    const std::size_t cut = relative.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    state.Name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    // The whole relative path is tested before anything is opened, so that a path leading out of
    // the root never reaches the disk.
    if (!foundation::IsConfinedRelativePath(relative, &state.Error)) return;
    state.Folder = folder.empty()
                       ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : foundation::OpenConfined(root, folder, O_RDONLY | O_DIRECTORY, 0, &state.Error);
    if (state.Folder < 0) return;
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and state.Folder stays open for the later openat and renameat.
    const int listed = ::dup(state.Folder);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        state.Error = std::string("cannot read the staging folder: ") + std::strerror(errno);
        return;
    }
    const std::string partName = state.Name + ".part";
    // When several entries differ only in case, the smallest by CompareStr wins, whatever order
    // the folder lists them in.
    auto take = [](std::string& best, std::string_view entry) {
        if (best.empty() || foundation::CompareStr(entry, best) < 0) best = entry;
    };
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (foundation::SameTextCI(name, state.Name))
            take(state.FinalName, name);
        else if (foundation::SameTextCI(name, partName))
            take(state.PartName, name);
    }
    ::closedir(dir);
    struct stat st {};
    // An unknown size (0 or less) can't prove a file complete. The time isn't compared;
    // DownloadResumable sets it once the check value matches.
    if (size > 0 && RegularFileAt(state.Folder, state.FinalName, st) && st.st_size == size) {
        state.Kind = TStagedState::CompleteFinal;
        state.Keep = size;
        return;
    }
    // A partial file counts only when it holds bytes of the same remote time and not more than the
    // file has.
    if (unixTime == 0 || !RegularFileAt(state.Folder, state.PartName, st) || st.st_mtim.tv_sec != unixTime)
        return;
    state.PartSize = st.st_size;
    // Longer than the listed file, so it can't be its beginning; Kind stays Fresh and the file is
    // emptied later.
    if (size > 0 && state.PartSize > size) return;
    if (size > 0 && state.PartSize == size) {
        state.Kind = TStagedState::CompletePart;
        state.Keep = size;
        return;
    }
    state.Kind = TStagedState::Resume;
    // Goes back one range, so the tail of the partial file is fetched again. With the default
    // range, a part of 120000000 bytes resumes at 67571200, and one of 50000000 at 0.
    state.Keep = std::max<std::int64_t>(0, state.PartSize - DownloadRangeBytes());
}

bool SetFileTimeAt(int folder, const std::string& name, std::int64_t unixTime) {
    // A time of 0 means the listing gave none, so there is nothing to set and this counts as
    // success.
    if (unixTime == 0) return true;
    const timespec times[2] = {{static_cast<time_t>(unixTime), 0}, {static_cast<time_t>(unixTime), 0}};
    return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The partial file takes the final name (as found, else its own) and the time.
TResumeResult Finish(const TStagedState& state, const std::string& partName, std::int64_t unixTime) {
    TResumeResult result;
    const std::string& finalName = state.FinalName.empty() ? state.Name : state.FinalName;
    // Both names are in the same folder, so the rename replaces an existing final file in one
    // step; nobody sees a half-written file under the final name.
    if (::renameat(state.Folder, partName.c_str(), state.Folder, finalName.c_str()) != 0) {
        result.Error = "cannot rename \"" + partName + "\": " + std::strerror(errno);
        return result;
    }
    // The result is ignored: a time that can't be set doesn't undo a complete download.
    SetFileTimeAt(state.Folder, finalName, unixTime);
    result.Complete = true;
    return result;
}

} // namespace

std::int64_t DownloadRangeBytes() {
    return rangeBytes.load();
}

void SetDownloadRangeBytes(std::int64_t bytes) {
    // Zero or a negative value restores the default, since a range has to have a length for the
    // download loop to advance.
    rangeBytes.store(bytes > 0 ? bytes : 52428800);
}

// The date form HTTP uses in If-Range: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The names come
// from fixed tables because HTTP wants them in English whatever the locale.
std::string HttpDate(std::int64_t unixSeconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm utc {};
    ::gmtime_r(&t, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7],
                  utc.tm_mday, months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// Keeps only the pointer to the stop flag, so the flag must outlive the client. The library is
// initialised before the first handle is made.
TFSHttp::TFSHttp(const std::atomic<bool>* stop) : stop_(stop) {
    InitHttpLibrary();
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("no HTTP client");
}

TFSHttp::~TFSHttp() {
    curl_easy_cleanup(curl_);
}

// The kept-alive connections belong to the handle, so replacing it closes them. The new handle is
// made first: if that fails the old one stays, and curl_ is never null.
void TFSHttp::Disconnect() {
    CURL* fresh = curl_easy_init();
    if (!fresh) return;
    curl_easy_cleanup(curl_);
    curl_ = fresh;
}

// Sets what Get and GetToFile have in common, before either adds its own options. On false the
// error text is set by PrepareCurlRequest and no transfer may be started.
bool TFSHttp::Prepare(const std::string& url, std::string& error) {
    if (!PrepareCurlRequest(curl_, url, error, redirects_)) return false;
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, UpdateUserAgent);
    // The proxy's credentials go to the proxy only (Proxy-Authorization), and no trace of the
    // request headers is ever written.
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
    if (Proxy.Server.empty()) {
        // An empty string turns the proxy off, even when an environment variable names one;
        // leaving the option unset would not.
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(curl_, CURLOPT_PROXY, Proxy.Server.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROXYPORT, static_cast<long>(Proxy.Port));
        if (!Proxy.Username.empty()) {
            curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, Proxy.Username.c_str());
            curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, Proxy.Password.c_str());
            // ANYSAFE lets libcurl choose a method the proxy offers, but not Basic, which sends
            // the password readable; Basic is used only when the settings ask for it.
            curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, Proxy.BasicAuth ? CURLAUTH_BASIC : CURLAUTH_ANYSAFE);
        }
    }
    return true;
}

// Reads an answer into memory. A transfer that breaks off gives an empty body, while an HTTP error
// status keeps its body and only clears Ok.
THttpResult TFSHttp::Get(const std::string& url, bool* timedOut) {
    THttpResult result;
    if (timedOut) *timedOut = false;
    if (!Prepare(url, result.Error)) return result;
    TActivity activity{Clock::now(), ReadTimeoutMs, false, stop_};
    WatchActivity(curl_, activity);
    TMemorySink sink{&activity, &result.Body};
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteMemory);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(curl_);
    // The message buffer is local, so the handle must not keep a pointer to it after the call.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.Status);
    if (code != CURLE_OK) {
        if (timedOut) *timedOut = activity.TimedOut;
        // Ours come first: a time-out or an overlong answer is an abort by a callback, for which
        // libcurl would give only a general text.
        result.Error = redirects_.Refused  ? TRedirectGuard::RefusedText
                       : activity.TimedOut ? "read timed out"
                       : sink.TooLong      ? "the answer is too long"
                                           : (*message ? message : curl_easy_strerror(code));
        result.Body.clear();
        return result;
    }
    result.Ok = result.Status >= 200 && result.Status < 300;
    if (!result.Ok) result.Error = "HTTP status " + std::to_string(result.Status);
    return result;
}

// Does one request into an open file. A from of -1 asks for the whole file; otherwise the range
// runs from "from" to "to", both included, and a "to" of -1 leaves its end open. The file may hold
// new bytes even when Ok is false.
TFileAnswer TFSHttp::GetToFile(const std::string& url, int fd, std::int64_t from, std::int64_t to,
                               const std::string& ifRange, std::int64_t markTime, std::int64_t listedSize) {
    TFileAnswer answer;
    if (!Prepare(url, answer.Error)) return answer;
    TActivity activity{Clock::now(), ReadTimeoutMs, false, stop_};
    WatchActivity(curl_, activity);
    // If-Range has a meaning only together with a range. It carries a tag or a date; only a tag,
    // known by its opening quote, can be compared with the answer's.
    const bool named = from >= 0 && !ifRange.empty();
    const std::string sentTag = named && ifRange.front() == '"' ? ifRange : std::string();
    TFileSink sink{&activity, this,  fd,    from, markTime, curl_, &answer, listedSize,
                   sentTag,   false, false, 0,    0,        {},    {}};
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &ReadHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteFile);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    std::string range;
    curl_slist* headers = nullptr;
    if (from >= 0) {
        range = std::to_string(from) + "-" + (to >= 0 ? std::to_string(to) : std::string());
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
        if (named) headers = curl_slist_append(headers, ("If-Range: " + ifRange).c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    // The handle is used again for the next request. It holds a pointer to the header list, which
    // is freed below, and a range left set would cut the next answer short.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_RANGE, nullptr);
    curl_slist_free_all(headers);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.Status);
    // Also done after a broken transfer, so that the bytes that did arrive are in the file for the
    // next resume.
    const bool flushed = sink.Writing ? sink.Flush() : true;
    answer.TimedOut = activity.TimedOut;
    // Checked first because a refusal by WriteFile reaches libcurl only as a write error, which
    // would hide the real reason.
    if (!sink.Failure.empty()) {
        answer.Error = sink.Failure;
    } else if (code != CURLE_OK) {
        answer.Error = redirects_.Refused  ? TRedirectGuard::RefusedText
                       : activity.TimedOut ? "read timed out"
                                           : (*message ? message : curl_easy_strerror(code));
    } else if (!flushed) {
        answer.Error = sink.Failure;
    } else if (answer.Status != 200 && answer.Status != 206) {
        answer.Error = "HTTP status " + std::to_string(answer.Status);
    } else if (!sink.Writing) {
        // An empty answer: a 200 empties the file, a 206 carries nothing.
        if (answer.Status == 200 && ::ftruncate(fd, 0) != 0)
            answer.Error = "cannot empty the file";
        else if (answer.Status == 206)
            answer.Error = "an empty range";
        else
            answer.Ok = true;
    } else {
        answer.Ok = true;
    }
    return answer;
}

// Uses the same reading as DownloadResumable, so a caller can count kept bytes before the download
// begins. It ignores the check value: a complete file that fails it is still fetched again from 0.
std::int64_t TFSHttp::KeptBytes(const fs::path& root, const std::string& relative, std::int64_t size,
                                std::int64_t unixTime) {
    TStagedState state;
    ReadStagedState(root, relative, size, unixTime, state);
    return state.Keep;
}

std::string TFSHttp::StoredETag(int fd) {
    char tag[512];
    const ssize_t length = ::fgetxattr(fd, etagAttribute, tag, sizeof tag);
    // Covers a missing attribute and a tag longer than the buffer, where the call gives -1, as
    // well as a value that isn't in quotes. Callers then fall back to the file's time.
    if (length < 2 || tag[0] != '"' || tag[length - 1] != '"') return {};
    return std::string(tag, static_cast<std::size_t>(length));
}

std::string ListedSha256(std::string_view field) {
    constexpr std::string_view prefix = "sha256:";
    // The field must be exactly 71 characters, the 7 of "sha256:" and 64 digits. Anything else
    // gives an empty string, which the download takes as no check value.
    if (field.size() != prefix.size() + 64 || !foundation::SameTextCI(field.substr(0, prefix.size()), prefix))
        return {};
    std::string hex;
    for (const char c : field.substr(prefix.size())) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        // Lower-cased because HasSha256 compares the digits as text.
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

// Brings one file to its final name in the staging folder, using what is already there. Complete
// is set only after the length and, where given, the SHA-256 match. Otherwise the partial file
// stays for a later run, and Failed marks an answer that doesn't fit the listing. After a stop,
// Complete is false and Error may be empty.
TResumeResult TFSHttp::DownloadResumable(const std::string& url, const fs::path& root,
                                         const std::string& relative, std::int64_t size,
                                         std::int64_t unixTime, const std::string& sha256,
                                         std::int64_t* keptBytes) {
    TResumeResult result;
    TStagedState state;
    ReadStagedState(root, relative, size, unixTime, state);
    if (keptBytes) *keptBytes = state.Keep;
    if (state.Folder < 0) {
        result.Error = state.Error;
        return result;
    }
    // A file unlike the check value is fetched from its start once more.
    bool refetched = false;
    auto unlikeCheck = [&](int fd) { return !sha256.empty() && !HasSha256(fd, sha256); };
    if (state.Kind == TStagedState::CompleteFinal) {
        const int fd = ::openat(state.Folder, state.FinalName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // A file that can't be opened, such as a link put in its place, counts as unlike and is
        // replaced.
        const bool unlike = fd < 0 || unlikeCheck(fd);
        if (fd >= 0) ::close(fd);
        if (!unlike) {
            SetFileTimeAt(state.Folder, state.FinalName, unixTime);
            result.Complete = true;
            return result;
        }
        // A staged file unlike the listing is never to be installed.
        ::unlinkat(state.Folder, state.FinalName.c_str(), 0);
        // Finish then uses the file's own name, since the one found in the folder is gone.
        state.FinalName.clear();
        state.Kind = TStagedState::Fresh;
        refetched = true;
    }
    // A partial file of another time is written over under the name it has.
    const std::string partName = state.PartName.empty() ? state.Name + ".part" : state.PartName;
    // Opened for reading too, because the hash is computed through the same descriptor. O_NOFOLLOW
    // makes the open fail on a link instead of writing to its target.
    const int fd = ::openat(state.Folder, partName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.Error = "Cannot open \"" + relative + ".part\": " + std::strerror(errno);
        return result;
    }
    if (state.Kind == TStagedState::CompletePart) {
        if (!unlikeCheck(fd)) {
            ::fremovexattr(fd, etagAttribute);
            ::close(fd);
            return Finish(state, partName, unixTime);
        }
        state.Kind = TStagedState::Fresh;
        refetched = true;
    }
    std::int64_t fileSize = state.PartSize;
    // Only a file that holds bytes is emptied: a truncation makes the file system write the file
    // out at its close, which a new file does not need.
    auto empty = [&] {
        // The tag goes with the bytes: left behind, it would name a version the emptied file no
        // longer holds. A failure here leaves the reason in result.Error.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
            result.Error = std::string("cannot empty the file: ") + std::strerror(errno);
            return false;
        }
        ::fremovexattr(fd, etagAttribute);
        fileSize = 0;
        return true;
    };
    if (state.Kind == TStagedState::Fresh && !empty()) {
        ::close(fd);
        return result;
    }
    std::int64_t position = state.Kind == TStagedState::Fresh ? 0 : state.Keep;
    // Once more from the start; false when that was done already or the file cannot be emptied.
    auto again = [&] {
        if (refetched || !empty()) return false;
        refetched = true;
        position = 0;
        return true;
    };
    bool complete = false;
    // One request a turn. The stop flag is looked at between ranges here, and by ProgressCheck
    // during a transfer.
    while (!complete && !(stop_ && stop_->load())) {
        // Measured from the end of the file, not from position, so the first request after a
        // resume covers the re-read tail and one new range. For 120000000 of 200000000 bytes it
        // asks for 67571200-172428799, and the next, the last, for 172428800-199999999.
        const std::int64_t end = fileSize + DownloadRangeBytes();
        const bool last = size <= 0 || end >= size;
        const std::int64_t to = size <= 0 ? -1 : (last ? size - 1 : end - 1);
        // A fresh file of unknown size is asked whole.
        const bool ranged = !(position == 0 && to < 0);
        // A range is asked of the version the file's bytes are of: by its entity tag when the
        // server gave one, else by the time.
        std::string validator;
        if (ranged) {
            validator = StoredETag(fd);
            if (validator.empty() && unixTime != 0) validator = HttpDate(unixTime);
        }
        const TFileAnswer answer =
            GetToFile(url, fd, ranged ? position : -1, to, validator, unixTime, size > 0 ? size : -1);
        if (!answer.Ok) {
            // The emptied file has no tag any more, so the new request names the time instead.
            if (answer.Changed && again()) continue;
            // An error that empty() left is the more exact one and is kept.
            if (result.Error.empty()) result.Error = answer.Error;
            // Bytes of another file than the listed one are of no use.
            result.Failed = answer.NotListed || answer.PastListed || answer.Changed;
            break;
        }
        struct stat st {};
        ::fstat(fd, &st);
        // The size is read from the file, not reckoned from the request: a 200 may have replaced
        // the contents, and a range may have been shorter than asked.
        fileSize = st.st_size;
        // The full length the server gave: of a whole answer its length, of a range its total.
        const std::int64_t full = answer.Status == 200 ? answer.Length : answer.RangeTotal;
        // WriteFile makes the same test, but it isn't called for an answer without a body; this
        // catches those.
        if (size > 0 && full >= 0 && full != size) {
            result.Error = "the server's file has " + std::to_string(full) + " bytes, the listing says " +
                           std::to_string(size);
            result.Failed = true;
            break;
        }
        // A 200 brought the whole file even when a range was asked, so no further request is
        // needed.
        if (answer.Status == 200 || last) {
            // Without a listed size the server's own length decides; if that is unknown as well,
            // the file can't be called complete.
            const std::int64_t expected = size > 0 ? size : full;
            complete = expected >= 0 && fileSize == expected;
            if (complete && unlikeCheck(fd)) {
                complete = false;
                if (again()) continue;
                if (result.Error.empty()) result.Error = "its SHA-256 is not the one the listing gives";
                result.Failed = true;
                break;
            }
            if (!complete && result.Error.empty())
                result.Error =
                    expected < 0 ? "the server gave no length" : "the file is shorter than expected";
            break;
        }
        // Goes on at the true end of the file, so a short range leaves no gap.
        position = fileSize;
    }
    // The tag only serves a resume. An incomplete file keeps it, so the next run can ask for the
    // same version.
    if (complete) ::fremovexattr(fd, etagAttribute);
    ::close(fd);
    if (!complete) return result;
    return Finish(state, partName, unixTime);
}

// Waits for the lock, but gives up with false once stop is set, even if the lock is free by then.
// The stop flag doesn't wake the condition variable, so the wait ends every 50 ms to look at it.
// After true the caller must call Release.
bool TUpdateLock::Acquire(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> guard(mutex_);
    while (held_) {
        if (stop.load()) return false;
        free_.wait_for(guard, std::chrono::milliseconds(50));
    }
    if (stop.load()) return false;
    held_ = true;
    return true;
}

void TUpdateLock::Release() {
    {
        // Ownership isn't tied to a thread, so only a caller whose Acquire returned true may
        // release. The mutex is given up before the notification, so that woken threads can take
        // it at once; one gets the lock and the others wait on.
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
    }
    free_.notify_all();
}

TUpdateLock& UpdateLock() {
    // Made at the first call, which C++ guarantees to be thread-safe, and shared by the whole
    // process.
    static TUpdateLock lock;
    return lock;
}

void LogUpdate(const std::string& text) {
    try {
        // Without a log the line is dropped silently.
        if (TUserActionsLog* log = UserActionsLog()) log->Log(LOG_UPDATE, text, true);
    } catch (...) {
        // a log that cannot write loses the line, never the download
    }
}

void DebugOutput(const std::string& text) {
    std::cerr << text << '\n';
}

} // namespace services
