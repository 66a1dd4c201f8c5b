#include "platform/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += digits[rng() % 36];
    return s;
}

// Whether a folder entry is a temporary file of a save of target (see AtomicWriteFile): "." + the
// target's name + "." + ten characters of [0-9a-z] + ".tmp".
bool IsTemporaryOf(const std::string& entry, const std::string& target) {
    const std::size_t stem = 1 + target.size() + 1;
    if (entry.size() != stem + 10 + 4 || entry[0] != '.' || entry.compare(1, target.size(), target) != 0 ||
        entry[stem - 1] != '.' || entry.compare(stem + 10, 4, ".tmp") != 0)
        return false;
    for (std::size_t i = stem; i < stem + 10; ++i)
        if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'z'))) return false;
    return true;
}

// A save killed before its rename leaves its temporary file: the next save of the file removes it.
void RemoveStaleTemporaries(const fs::path& folder, const fs::path& target, const fs::path& own) {
    std::error_code ec;
    const std::string name = target.filename().string();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (entry.filename() == own.filename() || !IsTemporaryOf(entry.filename().string(), name)) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(entry, ignored);
    }
}

} // namespace

bool WriteAllBytes(int fd, std::string_view bytes) noexcept {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicWriteFile(const fs::path& path, std::string_view bytes, std::string* error, int forcedMode,
                     TAtomicWriteTimes* times) {
    auto step = std::chrono::steady_clock::now();
    auto lap = [&](double TAtomicWriteTimes::*field) {
        const auto now = std::chrono::steady_clock::now();
        if (times) times->*field = std::chrono::duration<double>(now - step).count();
        step = now;
    };
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) return Fail(error, "Cannot resolve link \"" + target.string() + "\"", ec.value());
        target = resolved;
    }
    if (target.filename().empty()) return Fail(error, "Not a file name \"" + target.string() + "\"", EISDIR);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    mode_t mode = 0666;
    struct stat st {};
    bool existing = ::stat(target.c_str(), &st) == 0;
    if (existing) {
        if (S_ISDIR(st.st_mode))
            return Fail(error, "Cannot save over folder \"" + target.string() + "\"", EISDIR);
        mode = st.st_mode & 07777;
    }
    if (forcedMode >= 0) mode = static_cast<mode_t>(forcedMode) & 07777;
    // The temporary file is made private and given its mode before any byte is written, so that
    // neither the umask nor a moment of wider access applies to a kept or forced mode.
    const bool setMode = existing || forcedMode >= 0;

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += RandomSuffix();
        name += ".tmp";
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, setMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail(error, "Cannot create a temporary file in \"" + folder.string() + "\"", errno);

    // The temporary file is gone when this answers: the error names the file being saved.
    auto abandon = [&](const std::string& what) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(error, what + " \"" + target.string() + "\"", err);
    };
    if (!WriteAllBytes(fd, bytes)) return abandon("Cannot write");
    if (setMode && ::fchmod(fd, mode) != 0) return abandon("Cannot set the permissions of");
    lap(&TAtomicWriteTimes::Write);
    if (::fsync(fd) != 0) return abandon("Cannot sync");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "Cannot close \"" + target.string() + "\"", err);
    }
    lap(&TAtomicWriteTimes::Sync);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "Cannot replace \"" + target.string() + "\"", err);
    }
    RemoveStaleTemporaries(folder, target, temp);
    int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        // The content is in place; a folder that cannot be synced (some file systems refuse) only
        // weakens durability of the rename, so it is not an error.
        ::fsync(dirfd);
        ::close(dirfd);
    }
    lap(&TAtomicWriteTimes::Rename);
    return true;
}

} // namespace platform
