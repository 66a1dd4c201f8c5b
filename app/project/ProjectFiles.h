#pragma once
// Small routines around the project's files: the check of a project file's header before anything
// of the open project is given up, and the next free name of a numbered file (snapshots).
#include <cstdint>
#include <filesystem>
#include <string>

namespace foundation {
class TStream;
}

namespace app {

// The project file format: kind 99, content type 5.
inline constexpr std::int32_t ProjectFileKind = 99;
inline constexpr std::int32_t ProjectContentType = 5;

// What the cluster loader would answer from the header alone, the stream's position kept: 1 not a
// cluster file, 2 written by a newer version, 3 not of kind 99, 4 not of content type 5, 5 a
// compression method that is not supported, -1 cut short (the header, or the part's end beyond the
// stream's end), 0 when the body may be read.
int CheckProjectFileHeader(foundation::TStream& stream);

// Among the files of the folder whose names end in the extension and begin with the prefix (both
// without regard to case), the rest of the name, trimmed, read as a decimal integer; the folder +
// prefix + (largest number + 1, at least 1) with at least three digits + extension. A missing folder
// gives number 1.
std::filesystem::path NextSnapshotFileName(const std::filesystem::path& folder, const std::string& prefix,
                                           const std::string& extension);

} // namespace app
