#pragma once
// Two file streams of the undo journal: a file stream that remembers the name it was opened with,
// and a stream over a fresh temporary file that disappears with the stream.
#include "foundation/Streams.h"

#include <string>

namespace foundation {

// A file stream that keeps its file name.
class TNamedFileStream : public TFileStream {
public:
    // Opens or creates the file in the mode; raises EFOpenError when that fails.
    TNamedFileStream(const std::string& fileName, TFileMode mode)
        : TFileStream(fileName, mode), FileName(fileName) {}

    // The name the file was opened with (the journal updates it when it renames the file).
    std::string FileName;

protected:
    // Over a handle opened by a descendant (the stream takes it over).
    TNamedFileStream(int fd, const std::string& fileName) : TFileStream(fd, fileName), FileName(fileName) {}
};

// A read/write stream over a new file "qp3_temp..." in the system's temporary folder ($TMPDIR, else
// /tmp). The file's name is removed as soon as it is open, so nobody else can open it, nothing is
// left behind even when the program dies, and the space is given back when the stream is freed.
// Raises Exception "Failed to get temp path: ..." when there is no usable temporary folder and
// "Failed to get temp filename: ..." when the file cannot be made.
class TTempFileStream : public TFileStream {
public:
    TTempFileStream();

private:
    struct TOpened {
        int fd;
        std::string path;
    };
    explicit TTempFileStream(TOpened opened);
    static TOpened OpenTempFile();
};

} // namespace foundation
