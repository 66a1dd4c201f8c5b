#pragma once
// Paths that come from outside the program (a server listing, a library command, an update file, a
// loaded project) may only name something under a root folder that the caller chooses. Such a path
// must be relative, hold no ".." element and no drive or absolute prefix; it is joined under the
// root (each element matched without regard to case, as ResolvePathCI does) and checked to stay
// there. Symbolic links below the root are not followed: a path through a link is refused, so
// nothing outside the root can be reached or replaced through one. The root itself may be or lie
// under a link.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace foundation {

// True when the path is a relative path the rules above accept ("\" and "/" both separate; empty
// elements and "." are ignored, so "a\\\\b" and "a/./b" are fine). *error says why not.
bool IsConfinedRelativePath(std::string_view relative, std::string* error = nullptr);

// The OS path of relative under root, or nothing (with *error) when the path breaks the rules or an
// existing element on the way is a symbolic link. Missing elements are allowed (a file to be made).
std::optional<std::filesystem::path> ConfinePath(const std::filesystem::path& root, std::string_view relative,
                                                 std::string* error = nullptr);

// Opens relative under root with open(2) flags (O_CREAT etc. allowed) without following any link
// below the root, even one that appears between the check and the open. Returns the descriptor
// (close it with close(2)), or -1 with *error.
int OpenConfined(const std::filesystem::path& root, std::string_view relative, int flags, mode_t mode = 0666,
                 std::string* error = nullptr);

// Creates the folders of relative under root (like mkdir -p), refusing links as above.
bool CreateConfinedDirectories(const std::filesystem::path& root, std::string_view relative,
                               std::string* error = nullptr);

} // namespace foundation
