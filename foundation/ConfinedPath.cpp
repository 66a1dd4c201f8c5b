/*
 * Turns a relative name from outside into a path, a descriptor or new folders under a given root.
 * The text is first split and checked without touching the disk, then its length is checked and
 * its elements are matched to the real entries. From there ConfinePath joins the words into a
 * path, while opening a file and creating folders walk down with one descriptor per level. Errors
 * go to an optional string, and nothing is kept between calls.
 */
#include "foundation/ConfinedPath.h"

#include "foundation/OsPath.h"
#include "foundation/StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace fs = std::filesystem;

namespace {

bool Refuse(std::string* error, std::string_view relative, const std::string& why) {
    if (error) *error = "Path \"" + std::string(relative) + "\" refused: " + why;
    return false;
}

// The elements of an accepted path, without empty ones and ".".
std::optional<std::vector<std::string>> Elements(std::string_view relative, std::string* error) {
    // System calls read a name up to its first NUL, so the rest would be silently cut off. The
    // message leaves the path out.
    if (relative.find('\0') != std::string_view::npos) {
        Refuse(error, "", "it holds a NUL character");
        return std::nullopt;
    }
    if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) {
        Refuse(error, relative, "it is absolute");
        return std::nullopt;
    }
    std::vector<std::string> elements;
    for (std::string& e : SplitByChars("/\\", relative)) {
        if (e.empty() || e == ".") continue;
        // Refused even where it would cancel out, as in "a/../b".
        if (e == "..") {
            Refuse(error, relative, "it leaves its folder");
            return std::nullopt;
        }
        // Tested while no element has been kept yet, so "C:/x" and "./C:/x" are both refused but
        // "a/C:" passes.
        if (elements.empty() && e.size() >= 2 && e[1] == ':' &&
            ((e[0] >= 'A' && e[0] <= 'Z') || (e[0] >= 'a' && e[0] <= 'z'))) {
            Refuse(error, relative, "it has a drive prefix");
            return std::nullopt;
        }
        elements.push_back(std::move(e));
    }
    // An accepted list therefore has at least one element, which OpenConfined needs for size() - 1
    // and back().
    if (elements.empty()) {
        Refuse(error, relative, "it names no file or folder");
        return std::nullopt;
    }
    return elements;
}

bool Fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}

// Opens the folder chain of elements[0 .. count) under root without following links; with create,
// missing folders are made. Returns a directory descriptor or -1.
int OpenFolderChain(const fs::path& root, const std::vector<std::string>& elements, std::size_t count,
                    bool create, std::string* error) {
    // No O_NOFOLLOW here: the root itself may be a link, and the rule starts with the first
    // element below it.
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Fail(error, "Cannot open \"" + root.string() + "\"", errno);
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = elements[i];
        // Opening relative to the parent's descriptor ties each step to the folder already opened,
        // even if its path is renamed or replaced meanwhile.
        int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another process may have made the entry since the first
            // try; the second openat then decides whether it is a real folder.
            if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
                Fail(error, "Cannot create \"" + name + "\"", errno);
                ::close(dir);
                return -1;
            }
            next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Saved first, since building the message and close() may change errno.
            int err = errno;
            Fail(error,
                 "Cannot open folder \"" + name + "\"" +
                     (err == ELOOP || err == ENOTDIR ? " (a link or a file)" : ""),
                 err);
            ::close(dir);
            return -1;
        }
        ::close(dir);
        // One descriptor is held at a time. With count 0 the loop does not run and the root's own
        // descriptor is returned.
        dir = next;
    }
    return dir;
}

// The elements after case-insensitive matching against the real folders under root.
std::optional<std::vector<std::string>> ResolvedElements(const fs::path& root, std::string_view relative,
                                                         std::string* error) {
    auto elements = Elements(relative, error);
    if (!elements) return std::nullopt;
    // What the system takes: elements of NAME_MAX bytes, paths below PATH_MAX.
    std::size_t length = root.native().size();
    for (const std::string& e : *elements) {
        if (e.size() > NAME_MAX) {
            Refuse(error, relative.substr(0, 300),
                   "the name \"" + e.substr(0, 40) + "...\" is too long (" + std::to_string(e.size()) +
                       " bytes, at most " + std::to_string(NAME_MAX) + ")");
            return std::nullopt;
        }
        // One byte for the separator plus the name: a root of 6 bytes with "b/c" counts 6 + 2 + 2
        // = 10.
        length += 1 + e.size();
    }
    // PATH_MAX includes the terminating NUL, so a length equal to it is already too long.
    if (length >= PATH_MAX) {
        Refuse(error, relative.substr(0, 300),
               "it is too long (" + std::to_string(length) + " bytes with its folder, at most " +
                   std::to_string(PATH_MAX - 1) + ")");
        return std::nullopt;
    }
    fs::path current = root;
    bool resolving = true;
    for (std::string& e : *elements) {
        // Matching stops at the first missing element, as nothing below it can exist; the
        // remaining names stay as the caller wrote them.
        if (resolving) {
            fs::path found = FindEntryCI(current, e);
            if (found.empty()) {
                resolving = false;
            } else {
                // The spelling on disk replaces the caller's, so the later case-sensitive openat
                // finds the entry.
                e = found.filename().string();
                struct stat st {};
                // lstat looks at the link itself, where stat would report its target.
                if (::lstat(found.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                    Refuse(error, relative, "\"" + e + "\" is a symbolic link");
                    return std::nullopt;
                }
            }
        }
        current /= e;
    }
    return elements;
}

} // namespace

bool IsConfinedRelativePath(std::string_view relative, std::string* error) {
    return Elements(relative, error).has_value();
}

std::optional<fs::path> ConfinePath(const fs::path& root, std::string_view relative, std::string* error) {
    auto elements = ResolvedElements(root, relative, error);
    if (!elements) return std::nullopt;
    fs::path result = root;
    for (const std::string& e : *elements)
        result /= e;
    // With no "..", no absolute element and no link below the root, the result cannot leave it; the
    // check stays as a guard against a future change of the rules above. It is made on the words
    // of the path (resolving the whole path would fail on long paths for another reason).
    auto [r, p] = std::mismatch(root.begin(), root.end(), result.begin(), result.end());
    // A root ending in "/" has an empty last word that the joined path lacks, so a mismatch at
    // that word still counts as below. After this p stands at the first word under the root.
    bool below = r == root.end() || (std::next(r) == root.end() && r->empty());
    for (; below && p != result.end(); ++p)
        if (*p == ".." || *p == ".") below = false;
    if (!below) {
        Refuse(error, relative, "it leaves its folder");
        return std::nullopt;
    }
    return result;
}

int OpenConfined(const fs::path& root, std::string_view relative, int flags, mode_t mode,
                 std::string* error) {
    auto elements = ResolvedElements(root, relative, error);
    if (!elements) return -1;
    // Walks all but the last element without creating: a missing parent folder is an error even
    // when flags hold O_CREAT.
    int dir = OpenFolderChain(root, *elements, elements->size() - 1, false, error);
    if (dir < 0) return -1;
    int fd = ::openat(dir, elements->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // Taken before close(), which may overwrite it.
    int err = errno;
    ::close(dir);
    if (fd < 0) Fail(error, "Cannot open \"" + std::string(relative) + "\"", err);
    return fd;
}

bool CreateConfinedDirectories(const fs::path& root, std::string_view relative, std::string* error) {
    auto elements = ResolvedElements(root, relative, error);
    if (!elements) return false;
    // Here the last element is a folder too. Existing folders are just opened, so repeating the
    // call succeeds.
    int dir = OpenFolderChain(root, *elements, elements->size(), true, error);
    if (dir < 0) return false;
    ::close(dir);
    return true;
}

} // namespace foundation
