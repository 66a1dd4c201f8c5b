#pragma once
// Packs of the usage log: each log file goes into a 7z archive of its own name (LZMA2 at the
// strongest level) with a copy of the settings file "conf.ini" that leaves out the proxy
// credentials, and with the dumps and project copies the log names. Members are stored under their
// file names alone. Archives larger than the volume size are cut into volumes "<pack>.7z.001",
// "<pack>.7z.002", ...; a pack of one volume carries the pack's own name. A pack never replaces a
// file.
//
// A file the log names is packed (and deleted with the log) only when it is a regular file of the
// log folder itself, reached without a link, with no other name (a hard link's content is another
// file's) and owned by the user, named as the program names its dumps ("vfs*.nfo") and project
// copies ("proj_*.qp3"); every other path is skipped and noted in the log. The log itself is packed
// only when it is such a plain file of the user's.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace services {

class TUserActionsLog;

// The largest volume of a pack.
inline constexpr std::uint64_t PackVolumeSize = 104857600;

// The paths a log names for its pack: the second field of each line whose first field is the
// category 3 (LOG_VFS) or 4 (LOG_PROJECT), as a decimal number or by name, in the order of the lines
// (the log's Windows-1251 text, answered in UTF-8).
std::vector<std::string> LogMemberPaths(std::string_view logText);

// The file a path named by a log stands for when it may be packed and deleted (see above), else an
// empty path and, in *why, the reason.
std::filesystem::path ConfinedLogMember(const std::string& named, const std::filesystem::path& logFolder,
                                        std::string* why = nullptr);

// The text of a settings file without the keys "Username" and "Password" of the section "Proxy"
// (names compared without regard to case); every other line stays as it is.
std::string SettingsWithoutCredentials(std::string_view iniText);

struct TPackOptions {
    std::uint64_t VolumeSize = PackVolumeSize;
    // The settings file to copy (empty: the program folder's "conf.ini").
    std::filesystem::path SettingsFile;
};

// Packs one log file into "<log's name>.7z" beside it. With `deleteFiles` the log and the files it
// named are deleted once the pack is written (a file that cannot be deleted stays); the pack's file
// names (one, or every volume) are added to `packFiles` when given. False when the archive could
// not be written: then nothing is deleted, nothing added and no part of the pack is left. Raises
// ELogFileError when the log cannot be read or is not a plain file of the user's.
bool PackLog(const std::filesystem::path& logFile, bool deleteFiles,
             std::vector<std::filesystem::path>* packFiles, const TPackOptions& options = {});

// The start clean-up of the log folder: logs, packs, dumps and project copies changed more than 31
// days ago (whole days of the local calendar) are deleted; the remaining logs are packed.
void CleanUpLogFolder(const std::filesystem::path& folder);

// While a log has no file open (its start clean-up runs before its first file, an error's pack
// between two files), the notes of packing are kept for its next file; else they go to the
// process-wide log when it has a file open.
void CollectPackNotes(bool collect);
// Writes the kept notes to the log, and forgets them.
void WritePendingPackNotes(TUserActionsLog& log);

} // namespace services
