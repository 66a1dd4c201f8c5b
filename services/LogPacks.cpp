/*
 * Packs log files with the files they name into 7z archives and clears old files out of the log
 * folder. CleanUpLogFolder drops what is too old and hands each remaining log to PackLog, which
 * reads the log, collects members through LogMemberPaths and ConfinedLogMember, and streams them
 * through libarchive into TVolumeWriter. Files are deleted only after the archive is closed and
 * named. Notes about skipped files go to the open log, or wait in a shared list guarded by
 * notesLock until WritePendingPackNotes is called.
 */
#include "services/LogPacks.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "services/UserActionsLog.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services {
namespace fs = std::filesystem;

namespace {

// Text of blanks alone gives an empty string.
std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The sizes are compared first, as a view need not end in a null and strncasecmp is given only one
// length.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The length test keeps start and end from overlapping and the subtraction below from wrapping.
// "vfs.nfo" has 7 characters, 3 + 4, and just passes.
bool StartsEnds(const std::string& name, std::string_view start, std::string_view end) {
    return name.size() >= start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// The category a log line's first field gives: a decimal number or a category name; 0 for none.
int CategoryOf(const std::string& field) {
    // Digits alone are read as a number, so "003" gives 3. A value over 1000, or one too large for
    // long long, gives 0 and is not tried as a name.
    if (!field.empty() && field.find_first_not_of("0123456789") == std::string::npos) {
        long long value = 0;
        auto [at, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        return error == std::errc() && at == field.data() + field.size() && value <= 1000
                   ? static_cast<int>(value)
                   : 0;
    }
    try {
        return LogCategoryByName(field);
    } catch (const std::invalid_argument&) {
        return 0;
    }
}

// --- notes kept while no log file is open

std::mutex notesLock;
// Call it with notesLock held, as both users do. The list is built on first use.
std::vector<std::string>& PendingNotes() {
    static std::vector<std::string> notes;
    return notes;
}

std::atomic<bool> collecting{false};

// While notes are collected, those after the hundredth are dropped, which bounds the list when a
// log names very many bad paths. Otherwise, with no log file open, the note is lost.
void Note(const std::string& text) {
    if (!collecting.load()) {
        if (TUserActionsLog* log = UserActionsLog(); log && log->IsFileOpen()) log->LogInfo(text);
        return;
    }
    std::lock_guard<std::mutex> guard(notesLock);
    if (PendingNotes().size() < 100) PendingNotes().push_back(text);
}

// --- the archive's volumes

// libarchive's output cut into volumes of at most `limit` bytes: "<pack>.001", "<pack>.002", ...,
// each made new (an existing file is never written).
class TVolumeWriter {
public:
    // A limit of 0 becomes 1: with 0 each new volume would be full at once and Append would never
    // get a byte out.
    TVolumeWriter(fs::path pack, std::uint64_t limit) : pack_(std::move(pack)), limit_(limit ? limit : 1) {}
    ~TVolumeWriter() { CloseVolume(); }

    // libarchive calls this with each block of output. It answers the full size or -1, never a
    // part, as Append loops until all bytes are written.
    static la_ssize_t Write(archive* a, void* self, const void* data, std::size_t size) {
        auto* writer = static_cast<TVolumeWriter*>(self);
        if (!writer->Append(static_cast<const char*>(data), size)) {
            archive_set_error(a, writer->error_, "cannot write the volume \"%s\"", writer->current_.c_str());
            return -1;
        }
        return static_cast<la_ssize_t>(size);
    }
    // Called by archive_write_close, so an error that shows only on closing the last volume still
    // fails the pack.
    static int Close(archive*, void* self) {
        auto* writer = static_cast<TVolumeWriter*>(self);
        return writer->CloseVolume() ? ARCHIVE_OK : ARCHIVE_FATAL;
    }

    const std::vector<fs::path>& Volumes() const { return volumes_; }
    // Deletes every volume written (a failed pack leaves nothing).
    void Discard() {
        // `volumes_` holds only files this writer created itself, so a foreign file that blocked a
        // volume name is not deleted.
        CloseVolume();
        for (const fs::path& volume : volumes_)
            ::unlink(volume.c_str());
        volumes_.clear();
    }

private:
    bool Append(const char* data, std::size_t size) {
        while (size > 0) {
            // A volume is opened only when there are bytes for it, so output of exactly `limit_`
            // bytes leaves no empty second one. With a limit of 100, 250 bytes become volumes of
            // 100, 100 and 50.
            if (fd_ < 0 || used_ == limit_) {
                if (!CloseVolume() || !OpenVolume()) return false;
            }
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - used_));
            const ssize_t written = ::write(fd_, data, chunk);
            if (written < 0) {
                // A signal interrupted the call before a byte was written, so the same chunk is
                // tried again.
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
            used_ += static_cast<std::uint64_t>(written);
        }
        return true;
    }
    bool OpenVolume() {
        char number[16];
        // Numbers start at 1 and are padded to three digits, so the volumes sort by name.
        std::snprintf(number, sizeof number, ".%03zu", volumes_.size() + 1);
        current_ = pack_.string() + number;
        // O_EXCL makes the open fail on any existing name, links included. The mode lets only the
        // user read the pack.
        fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        volumes_.push_back(current_);
        used_ = 0;
        return true;
    }
    bool CloseVolume() {
        if (fd_ < 0) return true;
        const int fd = fd_;
        // Cleared before the close, so a failed close is not repeated by the destructor on a
        // descriptor number that may be in use again.
        fd_ = -1;
        if (::close(fd) != 0) {
            error_ = errno;
            return false;
        }
        return true;
    }

    fs::path pack_;
    std::uint64_t limit_;
    int fd_ = -1;
    std::uint64_t used_ = 0;
    int error_ = EIO;
    std::string current_;
    std::vector<fs::path> volumes_;
};

// One file of the archive to be. PackLog sets Delete, WriteMember sets Packed, and a member's file
// is removed only when both hold.
struct TMember {
    std::string Name;    // stored name
    std::string Content; // in memory, when File is empty
    fs::path File;       // read at packing, opened without following a link
    bool Delete = false;
    bool Packed = false; // written into the archive
};

// Why a file's status is not that of a file the program wrote into its log folder: a regular file
// with no other name (a hard link's content is the linked file's) that the user owns; nullptr
// when it is one.
const char* NotAPlainOwnFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_nlink != 1) return "a file with other links";
    if (st.st_uid != ::geteuid()) return "another user's file";
    return nullptr;
}

// The header has to be written before the member's data, and the size given here is the number of
// bytes that must follow.
bool AddEntry(archive* a, const std::string& name, std::int64_t size, std::time_t mtime) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0600);
    archive_entry_set_size(entry, size);
    archive_entry_set_mtime(entry, mtime, 0);
    const int status = archive_write_header(a, entry);
    archive_entry_free(entry);
    // libarchive's codes fall as they get worse, so this accepts success and warnings and refuses
    // failed and fatal.
    return status >= ARCHIVE_WARN;
}

bool WriteData(archive* a, const char* data, std::size_t size) {
    while (size > 0) {
        // libarchive may take fewer bytes than offered, hence the loop. An answer of 0 counts as
        // failure, or the loop could run forever.
        const la_ssize_t written = archive_write_data(a, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes a member; a file that is no longer a plain file of the user's (see NotAPlainOwnFile) is
// left out, and it answers true without marking the member packed.
bool WriteMember(archive* a, TMember& member) {
    if (member.File.empty()) {
        member.Packed =
            AddEntry(a, member.Name, static_cast<std::int64_t>(member.Content.size()), std::time(nullptr)) &&
            WriteData(a, member.Content.data(), member.Content.size());
        return member.Packed;
    }
    const int fd = ::open(member.File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // The status is taken from the open descriptor, so it describes the very file that is read,
    // even if the name was given to another file since ConfinedLogMember looked.
    if (::fstat(fd, &st) != 0 || NotAPlainOwnFile(st)) {
        ::close(fd);
        return true;
    }
    bool ok = AddEntry(a, member.Name, st.st_size, st.st_mtime);
    // Counts down from the announced size, so bytes added to the file while it is read are not
    // packed.
    std::int64_t left = ok ? st.st_size : 0;
    char buffer[1 << 16];
    while (ok && left > 0) {
        const ssize_t got =
            ::read(fd, buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof buffer)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The file shrank while it was packed: the entry keeps its announced size.
            std::memset(buffer, 0, sizeof buffer);
            // With 100000 bytes announced and the file cut to 70000, the reads give 65536 and 4464
            // bytes, and the last 30000 are written as zeros.
            ok = WriteData(a, buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof buffer)));
            left -= std::min<std::int64_t>(left, sizeof buffer);
            continue;
        }
        ok = WriteData(a, buffer, static_cast<std::size_t>(got));
        left -= got;
    }
    ::close(fd);
    member.Packed = ok;
    return ok;
}

// The text of a log to pack: read without following a link, and only from a plain file of the
// user's; raises ELogFileError otherwise.
std::string ReadLogText(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw ELogFileError("Cannot read the log file \"" + file.string() + "\": " + std::strerror(errno));
    struct stat st {};
    // `why` is also the loop's condition: a file refused here is not read at all, and a failed
    // read ends the loop and raises the error after the close.
    const char* why = ::fstat(fd, &st) != 0 ? "no status" : NotAPlainOwnFile(st);
    std::string text;
    char buffer[1 << 16];
    while (!why) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) why = "a read failed";
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (why) throw ELogFileError("Cannot read the log file \"" + file.string() + "\": " + why);
    return text;
}

std::string ReadFileText(const fs::path& file, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    if (ok) text << in.rdbuf();
    return text.str();
}

// Looks at the name itself without following it, so a link whose target is gone still counts as
// existing.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Days of the local calendar since 1970-01-01.
long LocalDay(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    using namespace std::chrono;
    const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    // Counting calendar dates rather than seconds makes 23:50 and 00:10 of the next night one day
    // apart, and days of 23 or 25 hours do no harm.
    return static_cast<long>(sys_days{date}.time_since_epoch().count());
}

} // namespace

std::vector<std::string> LogMemberPaths(std::string_view logText) {
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < logText.size()) {
        std::size_t end = logText.find('\n', at);
        // A last line without a line feed is still read.
        if (end == std::string_view::npos) end = logText.size();
        std::string_view line = logText.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find(';');
        if (first == std::string_view::npos) continue;
        // The category is taken from the raw text before the first ";", so only lines of the two
        // wanted categories are split and converted.
        const int category = CategoryOf(std::string(line.substr(0, first)));
        if (category != LOG_VFS && category != LOG_PROJECT) continue;
        const foundation::TStringList fields = foundation::SplitQuoted(line, ';');
        if (fields.size() < 2) continue;
        paths.push_back(foundation::Cp1251ToUtf8(fields[1]));
    }
    return paths;
}

// Works from the text of the path to the file on disk, and each step relies on the one before.
// `why` may be null. The result is the real path, so two spellings of one file compare equal in
// PackLog.
fs::path ConfinedLogMember(const std::string& named, const fs::path& logFolder, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return fs::path();
    };
    if (named.empty()) return refuse("no path");
    const fs::path path(named);
    // Tested before the path is normalised, as that would fold a ".." away and hide it.
    for (const fs::path& part : path)
        if (part == "..") return refuse("the path leaves its folder");
    std::error_code error;
    const fs::path root = fs::canonical(logFolder, error);
    if (error) return refuse("no log folder");
    fs::path folder = fs::absolute(logFolder, error).lexically_normal();
    // A folder given with a trailing slash has an empty file name after normalising. Without this
    // step it would never equal a candidate's parent.
    if (folder.filename().empty()) folder = folder.parent_path();
    // A relative path is taken from the log folder, not the working directory. With the folder
    // /home/u/logs, "vfs1.nfo" passes, while "sub/vfs1.nfo" has another parent and is refused.
    const fs::path candidate = (path.is_absolute() ? path : folder / path).lexically_normal();
    const std::string name = candidate.filename().string();
    // Only the log folder itself, as given or as its real path: no link on the way.
    const fs::path parent = candidate.parent_path();
    if (parent != folder && parent != root) return refuse("not a file of the log folder");
    if (!StartsEnds(name, "vfs", ".nfo") && !StartsEnds(name, "proj_", ".qp3"))
        return refuse("not a file of ours");
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (error || status.type() == fs::file_type::not_found) return refuse("no such file");
    if (status.type() == fs::file_type::symlink) return refuse("a link");
    if (status.type() != fs::file_type::regular) return refuse("not a regular file");
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return refuse("no such file");
    if (const char* reason = NotAPlainOwnFile(st)) return refuse(reason);
    const fs::path real = fs::canonical(candidate, error);
    // The last test compares real paths, in case a link in the folder's own path led elsewhere
    // than `root`.
    if (error || real.parent_path() != root) return refuse("not a file of the log folder");
    return real;
}

std::string SettingsWithoutCredentials(std::string_view iniText) {
    std::string result;
    result.reserve(iniText.size());
    bool inProxy = false;
    std::size_t at = 0;
    while (at < iniText.size()) {
        std::size_t end = iniText.find('\n', at);
        end = end == std::string_view::npos ? iniText.size() : end + 1;
        // The line keeps its line end, so lines that stay are copied byte for byte. The trimmed
        // `text` serves only for comparing.
        const std::string_view line = iniText.substr(at, end - at);
        at = end;
        const std::string text = Trimmed(line.substr(0, line.find_first_of("\r\n")));
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            // Every section header sets this anew, so a "Password" key under the next section is
            // kept.
            inProxy = SameNoCase(Trimmed(std::string_view(text).substr(1, text.size() - 2)), "Proxy");
        } else if (inProxy && !text.empty() && text.front() != ';' && text.front() != '#') {
            // Without a "=" the whole line is the key, so a bare "Password" goes too. From
            // "[Proxy]", "Username=a", "Port=80" the first and third lines remain.
            const std::string key = Trimmed(std::string_view(text).substr(0, text.find('=')));
            if (SameNoCase(key, "Username") || SameNoCase(key, "Password")) continue;
        }
        result += line;
    }
    return result;
}

bool PackLog(const fs::path& logFile, bool deleteFiles, std::vector<fs::path>* packFiles,
             const TPackOptions& options) {
    // May throw, and does so before anything is created. The text read here is both what is packed
    // and what is searched for paths, so the two agree.
    const std::string logText = ReadLogText(logFile);
    const fs::path folder = logFile.parent_path().empty() ? fs::path(".") : logFile.parent_path();

    // 1-2. The log, the settings and the files the log names.
    std::vector<TMember> members;
    members.push_back({logFile.filename().string(), logText, {}, true});
    const fs::path settings =
        options.SettingsFile.empty() ? platform::ProgramFolder() / "conf.ini" : options.SettingsFile;
    bool settingsReadable = false;
    const std::string settingsText = ReadFileText(settings, settingsReadable);
    // Missing or unreadable settings do not stop the pack; it is made without them.
    if (settingsReadable)
        members.push_back({"conf.ini", SettingsWithoutCredentials(settingsText), {}, false});
    std::set<fs::path> named;
    for (const std::string& path : LogMemberPaths(logText)) {
        std::string why;
        const fs::path member = ConfinedLogMember(path, folder, &why);
        if (member.empty()) {
            Note("Not packed: \"" + path + "\": " + why);
            continue;
        }
        // A log may name one file several times, but it is packed once. All members come from one
        // folder, so their bare file names do not clash.
        if (named.insert(member).second) members.push_back({member.filename().string(), {}, member, true});
    }

    // 3-4. The archive.
    fs::path pack = logFile;
    pack.replace_extension(".7z");
    // An existing pack ends the run before any volume is written, and the log stays.
    if (Exists(pack)) return false;
    TVolumeWriter volumes(pack.string() + "", options.VolumeSize);
    archive* a = archive_write_new();
    // The chain stops at the first step that fails, so a null handle is not used. A block size of
    // 0 has libarchive pass its output on without gathering it into fixed blocks.
    bool ok = a && archive_write_set_format_7zip(a) == ARCHIVE_OK &&
              archive_write_set_options(a, "7zip:compression=lzma2,7zip:compression-level=9") == ARCHIVE_OK &&
              archive_write_set_bytes_per_block(a, 0) == ARCHIVE_OK &&
              archive_write_open2(a, &volumes, nullptr, &TVolumeWriter::Write, &TVolumeWriter::Close,
                                  nullptr) == ARCHIVE_OK;
    for (std::size_t i = 0; ok && i < members.size(); ++i)
        ok = WriteMember(a, members[i]);
    if (a) {
        // Closing finishes the archive and can still write and fail, so its answer counts. It
        // stands first in the expression to run even after a member failed.
        ok = archive_write_close(a) == ARCHIVE_OK && ok;
        archive_write_free(a);
    }
    if (!ok || volumes.Volumes().empty()) {
        volumes.Discard();
        return false;
    }

    // 5. One volume carries the pack's name.
    std::vector<fs::path> written = volumes.Volumes();
    if (written.size() == 1) {
        // The pack's name may have been taken since the check above. RENAME_NOREPLACE then fails,
        // where a plain rename would overwrite that file.
        if (::renameat2(AT_FDCWD, written.front().c_str(), AT_FDCWD, pack.c_str(), RENAME_NOREPLACE) != 0) {
            volumes.Discard();
            return false;
        }
        written = {pack};
    }
    // Added to what the caller's list already holds, and only now that nothing can fail any more.
    if (packFiles) packFiles->insert(packFiles->end(), written.begin(), written.end());

    // 6. The packed files go, the settings stay.
    if (deleteFiles) {
        ::unlink(logFile.c_str());
        // The log's own member has no File and is skipped, being deleted above. A file WriteMember
        // left out is not marked Packed and stays on disk, as does a name that no longer stands
        // for a regular file.
        for (const TMember& member : members) {
            struct stat st {};
            if (member.Delete && member.Packed && !member.File.empty() &&
                ::lstat(member.File.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(member.File.c_str());
        }
    }
    return true;
}

void CleanUpLogFolder(const fs::path& folder) {
    const long today = LocalDay(std::chrono::system_clock::to_time_t(platform::Clock().Now()));
    // The listing first: the packs made below are no entries of it.
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Links are left alone, neither deleted nor packed, as is_regular_file by itself would
        // follow them.
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        std::string extension = file.extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A volume of a pack ("<pack>.7z.001") counts as a pack.
        if (extension.size() == 4 && extension.find_first_not_of("0123456789", 1) == std::string::npos &&
            fs::path(file.stem()).extension() == ".7z")
            extension = ".7z";
        if (extension != ".7z" && extension != ".log" && extension != ".nfo" && extension != ".qp3") continue;
        struct stat st {};
        // A file can be gone by now: packing an earlier log of the listing deletes the dumps and
        // project copies it named.
        if (::lstat(file.c_str(), &st) != 0) continue;
        // A file changed on 1 March is 31 days old on 1 April and stays; on 2 April it goes. This
        // comes before packing, so an old log is deleted and not packed.
        if (today - LocalDay(st.st_mtime) > 31) {
            ::unlink(file.c_str());
            continue;
        }
        if (extension == ".log") try {
                PackLog(file, true, nullptr);
            } catch (const std::exception& e) {
                // One unreadable log is noted and the others are still packed. An answer of false
                // leaves the log in place for a later clean-up.
                Note(e.what());
            }
    }
}

// Only switches where new notes go. Turning it off does not write the kept ones; that takes a call
// of WritePendingPackNotes.
void CollectPackNotes(bool collect) {
    collecting.store(collect);
}

void WritePendingPackNotes(TUserActionsLog& log) {
    std::vector<std::string> notes;
    {
        std::lock_guard<std::mutex> guard(notesLock);
        // The swap empties the shared list under the lock, and the writing is done after the lock
        // is released, so Note is not held up by the log's file.
        notes.swap(PendingNotes());
    }
    for (const std::string& note : notes)
        log.LogInfo(note);
}

} // namespace services
