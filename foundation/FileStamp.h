#pragma once
// What a file on disk is: which file it is (device and inode), its size and its modification time.
// Two stamps of one path differ once the file was written, or replaced by another one, after the
// first was taken.
#include <cstdint>
#include <filesystem>

namespace foundation {

struct TFileStamp {
    bool Exists = false;
    std::uint64_t Device = 0, Inode = 0, Size = 0;
    std::int64_t TimeNs = 0; // the modification time, nanoseconds since 1970
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file a path names (a link followed); one that does not exist when it cannot be
// read.
TFileStamp FileStampOf(const std::filesystem::path& file);

} // namespace foundation
