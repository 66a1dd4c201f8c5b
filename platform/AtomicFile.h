#pragma once
// Saving a file so that a crash never leaves it half written: the bytes go to a temporary file in
// the target's folder, which is flushed and synced, renamed over the target, and the folder is
// synced so the rename itself is durable. Readers see either the old file or the new one.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes bytes as the whole new content of path. A symbolic link at path is followed: the file it
// names is replaced and the link stays. An existing file keeps its permission bits; a new one gets
// 0666 less the umask. On failure the target is untouched, the temporary file is removed, the answer
// is false and *error (when given) says what failed. After a successful save, the temporary files
// that earlier saves of the same file left when they were killed are removed. A forced mode (0600
// for a file of secrets) is the file's mode from its first byte on, whatever it had before.
// How long the steps of a save took, in seconds (when asked for): the bytes written to the
// temporary file, its sync, and the rename with the folder's sync.
struct TAtomicWriteTimes {
    double Write = 0, Sync = 0, Rename = 0;
};
bool AtomicWriteFile(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                     int forcedMode = -1, TAtomicWriteTimes* times = nullptr);

// Writes all of the bytes to a file descriptor, going on after interruptions and short writes;
// false when a write fails. Plain system calls only: a signal handler may call it.
bool WriteAllBytes(int fd, std::string_view bytes) noexcept;

} // namespace platform
