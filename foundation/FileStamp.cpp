/*
 * Turns the result of stat into a stamp that can be compared; when stat fails, the default stamp
 * with Exists false comes back.
 */
#include "foundation/FileStamp.h"

#include <sys/stat.h>

namespace foundation {

TFileStamp FileStampOf(const std::filesystem::path& file) {
    TFileStamp s;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return s;
    s.Exists = true;
    s.Device = st.st_dev;
    s.Inode = st.st_ino;
    s.Size = static_cast<std::uint64_t>(st.st_size);
    s.TimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

} // namespace foundation
