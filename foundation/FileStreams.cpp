/*
 * Makes the temporary file before the stream base is constructed, because the base needs
 * descriptor and path together; the private constructor carries both over.
 */
#include "foundation/FileStreams.h"

#include "foundation/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation {

TTempFileStream::TTempFileStream() : TTempFileStream(OpenTempFile()) {}

TTempFileStream::TTempFileStream(TOpened opened) : TFileStream(opened.fd, opened.path) {}

TTempFileStream::TOpened TTempFileStream::OpenTempFile() {
    std::string folder;
    {
        const char* env = std::getenv("TMPDIR");
        folder = env && *env ? env : "/tmp";
        struct stat info {};
        // A path that exists but is no folder leaves no error in errno, so ENOTDIR is supplied
        // here.
        int error = ::stat(folder.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (error) throw Exception("Failed to get temp path: " + std::string(std::strerror(error)));
    }
    if (folder.back() != '/') folder += '/';
    std::string pattern = folder + "qp3_tempXXXXXX";
    // mkostemp overwrites the six X in place and so needs a writable, zero-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw Exception("Failed to get temp filename: " + std::string(std::strerror(errno)));
    // Delete-on-close: the name goes now, the data when the last handle closes.
    ::unlink(name.data());
    // The path serves just as a label from here on, its directory entry being gone.
    return {fd, std::string(name.data())};
}

} // namespace foundation
