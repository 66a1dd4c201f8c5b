#pragma once
// Byte streams: the seekable sources and targets that cluster files, journal steps and packed files
// are written to and read from. A stream has a position and a size; reads and writes move the
// position. `TMemoryStream` keeps its bytes in memory, `TFileStream` works on an open file.
//
// Errors raise `EStreamError` (or one of its descendants) with a message that names what failed.
#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace foundation {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
// A file could not be opened or created.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// `ReadBuffer` got fewer bytes than it asked for, or the read itself failed.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// `WriteBuffer` could not write all its bytes.
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; answers how many were read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; answers how many were written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; answers the new position. A position before 0 raises.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size();
    // Sets the size; the position stays unless it lies beyond the new end.
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }

    // Reads exactly count bytes or raises `EReadError`.
    void ReadBuffer(void* buffer, std::size_t count);
    // Writes exactly count bytes or raises `EWriteError`.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Copies count bytes from source's position into this stream; count 0 copies the whole of
    // source from its start. Answers the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

protected:
    TStream() = default;
    TStream(const TStream&) = default;
    TStream& operator=(const TStream&) = default;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;

    // The bytes (valid until the next write or size change).
    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    // Takes the given bytes as the whole content; the position goes to 0.
    void Assign(std::vector<std::uint8_t> bytes);
    void Clear();

    void LoadFromFile(const std::filesystem::path& path);
    void SaveToFile(const std::filesystem::path& path) const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

// File-stream modes.
enum class TFileMode {
    Create,    // create the file, emptying it when it exists; read and write
    OpenRead,  // open an existing file for reading
    OpenWrite, // open an existing file for writing
    OpenReadWrite,
};

class TFileStream : public TStream {
public:
    // Opens or creates the file; raises `EFOpenError` when that fails.
    TFileStream(const std::filesystem::path& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t size) override;

    // Positioned access (one system call each in the common case); the position stays where it is.
    // ReadAt answers how many bytes were read (0 at the end); WriteBufferAt writes exactly count
    // bytes or raises EWriteError.
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);
    void WriteBufferAt(std::int64_t offset, const void* buffer, std::size_t count);
    // Cuts or extends the file to size without looking at the position (a position beyond the new
    // end stays there, as after a Seek past the end).
    void Truncate(std::int64_t size);

    const std::filesystem::path& Path() const { return path_; }
    int Handle() const { return fd_; }

protected:
    // For descendants that open the handle themselves (the stream takes it over and closes it).
    TFileStream(int fd, std::filesystem::path path);

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace foundation
