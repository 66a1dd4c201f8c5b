#pragma once
// A cluster body compressed while it is being written. The body is taken as a stream and kept in
// pieces; each piece is compressed (libdeflate, level 6) on a worker thread as soon as the writer has
// gone past it, so that the records of a large project and its compression run side by side. The
// pieces' deflate data are joined into one zlib stream (RFC 1950) the way zlib's sync flush joins
// blocks: every piece but the last ends in a block that is not final, followed by an empty stored
// block, which brings it to a byte boundary; the check is the Adler-32 of the whole body, combined
// from the pieces'. Any zlib reader inflates the joined stream to the whole body. A body that fits in
// one piece is compressed in one call, as CompressZlibBody does: the same bytes.
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {

// The size of a piece of a body compressed on its own.
inline constexpr std::size_t ZlibPieceSize = std::size_t{2} << 20;

class TZlibBodyStream : public TStream {
public:
    // workers 0: as many as the machine has cores to spare, at most eight; below 0: none, every piece
    // is compressed on the writer's thread (as where no thread can be started).
    explicit TZlibBodyStream(std::size_t pieceSize = ZlibPieceSize, int workers = 0);
    // Stops the workers (what is being compressed is left unfinished).
    ~TZlibBodyStream() override;
    TZlibBodyStream(const TZlibBodyStream&) = delete;
    TZlibBodyStream& operator=(const TZlibBodyStream&) = delete;

    // The body as written: writes may go back over bytes already written (their piece is compressed
    // again at the end); the size only grows.
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
    // Only the size the body has (a body is never cut back): else raises EStreamError.
    void SetSize(std::int64_t size) override;

    // Waits for the pieces and compresses the rest: answers the length of the zlib stream. Raises
    // EStreamError when the compression failed. Nothing may be written after it.
    std::size_t Finish();
    // The zlib stream, written to target at its position (after Finish).
    void WriteTo(TStream& target) const;
    // How many pieces the body was compressed in (after Finish).
    std::size_t Pieces() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::size_t size_ = 0, position_ = 0;
};

} // namespace foundation
