#pragma once
// Paths inside the program's formats and its virtual file system use "\" as separator and are
// compared without regard to case. This is the one place where such a path becomes an OS path: the
// separators become "/", and each element is matched against the real folders, taking the name that
// is actually on disk when it differs only in case.
#include <filesystem>
#include <string_view>

namespace foundation {

// The separators of a format path as "/": no lookup on disk.
std::filesystem::path FormatPathToOs(std::string_view formatPath);

// The OS path of a format path. A relative path is taken under base; a path starting with "/" or "\"
// is absolute (base is not used). Each element that exists as given is kept; otherwise the first
// entry of the folder (in byte order) whose name equals it without regard to case is taken; from the
// first element that matches nothing on, the rest is appended as given (a file or folder still to
// be made). Empty elements and "." are skipped; ".." is appended literally (this helper does not
// confine: paths from outside go through ConfinePath).
std::filesystem::path ResolvePathCI(const std::filesystem::path& base, std::string_view formatPath);

// The entry of folder whose name equals name: exactly, or else without regard to case. Empty when
// there is none or the folder cannot be read.
std::filesystem::path FindEntryCI(const std::filesystem::path& folder, std::string_view name);

} // namespace foundation
