/*
 * Turns format paths into OS paths, either by changing separators alone or by matching against the
 * disk. ResolvePathCI walks the elements from left to right and asks FindEntryCI for each one
 * inside the folder found so far, so each lookup depends on the one before.
 */
#include "foundation/OsPath.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"

#include <dirent.h>
#include <sys/stat.h>

namespace foundation {

namespace fs = std::filesystem;

fs::path FormatPathToOs(std::string_view formatPath) {
    return fs::path(ToSlashPath(formatPath));
}

fs::path FindEntryCI(const fs::path& folder, std::string_view name) {
    fs::path exact = folder / std::string(name);
    // lstat does not follow links, so a symbolic link with a missing target still counts as an
    // exact match.
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    // The folder's entries as the system lists them, without a path object for each.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        // readdir gives no fixed order; keeping the smallest name makes the choice repeatable when
        // several entries differ only in case.
        if (SameTextCI(entryName, name) && (best.empty() || CompareStr(entryName, best) < 0))
            best = entryName;
    }
    ::closedir(dir);
    return best.empty() ? fs::path() : folder / best;
}

fs::path ResolvePathCI(const fs::path& base, std::string_view formatPath) {
    const bool absolute = !formatPath.empty() && (formatPath.front() == '/' || formatPath.front() == '\\');
    fs::path current = absolute ? fs::path("/") : base;
    bool resolving = true;
    for (const std::string& element : SplitByChars("/\\", formatPath)) {
        if (element.empty() || element == ".") continue;
        // After a miss nothing more is looked up, even past a "..". With only /data/maps on disk,
        // base /data and "Maps\New\A.txt" give /data/maps/New/A.txt.
        if (element == ".." || !resolving) {
            current /= element;
            continue;
        }
        fs::path found = FindEntryCI(current.empty() ? fs::path(".") : current, element);
        if (found.empty()) {
            resolving = false;
            current /= element;
        } else {
            // With an empty base the search ran in ".", and filename() drops that "./" prefix
            // again.
            current = current.empty() ? found.filename() : found;
        }
    }
    return current;
}

} // namespace foundation
