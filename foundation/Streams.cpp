/*
 * Gives seekable byte access to a vector in memory and to a POSIX file descriptor. The base class
 * builds its exact-count calls and its copying on the virtual Read, Write and Seek, looping
 * because one Read or Write may move fewer bytes than asked. Sequential reads and writes share one
 * position per stream, while the positioned file calls pass their own offset to the system and
 * leave that position alone. Failures come out as exceptions; a read at the end is no failure at
 * this level and answers 0.
 */
#include "foundation/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {
namespace {

std::string SystemMessage(int error) {
    return std::strerror(error);
}

} // namespace

// Measures by seeking to the end and back, so the position moves for a moment and the stream must
// be seekable.
std::int64_t TStream::Size() {
    std::int64_t here = Seek(0, TSeekOrigin::Current);
    std::int64_t end = Seek(0, TSeekOrigin::End);
    Seek(here, TSeekOrigin::Beginning);
    return end;
}

// After a throw, the bytes read so far are in the buffer and the position stands behind them;
// nothing is rolled back.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::size_t got = Read(out + done, count - done);
        if (got == 0) throw EReadError("Stream read error");
        done += got;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::size_t put = Write(in + done, count - done);
        // Without this check a Write that keeps answering 0 would make the loop endless.
        if (put == 0) throw EWriteError("Stream write error");
        done += put;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // One buffer of at most 65536 bytes serves the whole copy: 150000 bytes go as 65536, 65536 and
    // 18928. If source ends early, ReadBuffer raises and the pieces already written stay in this
    // stream.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    std::int64_t left = count;
    while (left > 0) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size()));
        source.ReadBuffer(chunk.data(), piece);
        WriteBuffer(chunk.data(), piece);
        left -= static_cast<std::int64_t>(piece);
    }
    return count;
}

// --- TMemoryStream ---

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    // Seek allows a position beyond the end, so this test also keeps the unsigned subtraction
    // below from wrapping around.
    if (position_ >= data_.size()) return 0;
    std::size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    std::size_t end = position_ + count;
    if (end > data_.size()) {
        // Growing by at least half keeps many small writes from reallocating each time: with a
        // capacity of 1000 and an end of 1001, room for 1500 bytes is reserved.
        if (end > data_.capacity()) data_.reserve(std::max(end, data_.capacity() + data_.capacity() / 2));
        // When the position lies beyond the old end, resize fills the gap with zero bytes.
        data_.resize(end);
    }
    std::memcpy(data_.data() + position_, buffer, count);
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                        : origin == TSeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                         : static_cast<std::int64_t>(data_.size());
    std::int64_t target = base + offset;
    // Only the lower bound is checked. A target past the end is kept, and the data grows at the
    // next Write, not here.
    if (target < 0) throw EStreamError("Stream seek before the start");
    position_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Negative stream size");
    // Growing appends zero bytes; shrinking drops the tail, so the position is then pulled back to
    // the new end.
    data_.resize(static_cast<std::size_t>(size));
    position_ = std::min(position_, data_.size());
}

void TMemoryStream::Assign(std::vector<std::uint8_t> bytes) {
    data_ = std::move(bytes);
    position_ = 0;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the capacity; this asks the vector to give the memory back as well.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& path) {
    TFileStream file(path, TFileMode::OpenRead);
    std::int64_t size = file.Size();
    // The file is read into a separate vector first, so a failed read leaves the present content
    // and position untouched.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.ReadBuffer(bytes.data(), bytes.size());
    Assign(std::move(bytes));
}

void TMemoryStream::SaveToFile(const std::filesystem::path& path) const {
    // Create empties an existing file before anything is written, so a failed write loses the old
    // content. The whole data is saved, wherever the position stands.
    TFileStream file(path, TFileMode::Create);
    file.WriteBuffer(data_.data(), data_.size());
}

// --- TFileStream ---

TFileStream::TFileStream(const std::filesystem::path& path, TFileMode mode) : path_(path) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::OpenRead: flags |= O_RDONLY; break;
    case TFileMode::OpenWrite: flags |= O_WRONLY; break;
    case TFileMode::OpenReadWrite: flags |= O_RDWR; break;
    }
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        // errno is copied at once because building the message may allocate and change it.
        int error = errno;
        throw EFOpenError((mode == TFileMode::Create ? "Cannot create file \"" : "Cannot open file \"") +
                          path.string() + "\". " + SystemMessage(error));
    }
    // The system lets a directory be opened for reading, so that case is refused here. The handle
    // is closed by hand because a constructor that throws never gets its destructor run.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + path.string() + "\". " + SystemMessage(EISDIR));
    }
}

TFileStream::TFileStream(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    for (;;) {
        ssize_t got = ::read(fd_, buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        // EINTR means a signal arrived before any byte was transferred, so the same call is simply
        // repeated.
        if (errno != EINTR)
            throw EReadError("Cannot read file \"" + path_.string() + "\". " + SystemMessage(errno));
    }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    for (;;) {
        ssize_t put = ::write(fd_, buffer, count);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR)
            throw EWriteError("Cannot write file \"" + path_.string() + "\". " + SystemMessage(errno));
    }
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                 : origin == TSeekOrigin::Current ? SEEK_CUR
                                                  : SEEK_END;
    off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (result < 0)
        throw EStreamError("Cannot seek in file \"" + path_.string() + "\". " + SystemMessage(errno));
    return static_cast<std::int64_t>(result);
}

// Asks the system for the size, which leaves the position alone; the seeking version of the base
// class is the fallback when fstat fails.
std::int64_t TFileStream::Size() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return TStream::Size();
    return static_cast<std::int64_t>(info.st_size);
}

void TFileStream::SetSize(std::int64_t size) {
    Truncate(size);
    // ftruncate does not move the file position, so one left beyond the new end is brought back
    // here.
    if (Position() > size) Seek(size, TSeekOrigin::Beginning);
}

void TFileStream::Truncate(std::int64_t size) {
    if (size < 0) throw EStreamError("Cannot set the size of file \"" + path_.string() + "\" below 0.");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw EStreamError("Cannot set the size of file \"" + path_.string() + "\". " + SystemMessage(errno));
}

std::size_t TFileStream::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
    if (offset < 0) throw EReadError("Cannot read file \"" + path_.string() + "\" before its start.");
    for (;;) {
        ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw EReadError("Cannot read file \"" + path_.string() + "\". " + SystemMessage(errno));
    }
}

void TFileStream::WriteBufferAt(std::int64_t offset, const void* buffer, std::size_t count) {
    if (offset < 0) throw EWriteError("Cannot write file \"" + path_.string() + "\" before its start.");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // pwrite may take only a part, so pointer, offset and remaining count advance together until
    // nothing is left.
    while (count > 0) {
        ssize_t put = ::pwrite(fd_, in, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0)
            throw EWriteError("Cannot write file \"" + path_.string() + "\". " + SystemMessage(errno));
        if (put == 0) throw EWriteError("Stream write error");
        in += put;
        offset += put;
        count -= static_cast<std::size_t>(put);
    }
}

} // namespace foundation
