#include "foundation/ZlibPieces.h"

#include "foundation/ClusterFormat.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <libdeflate.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace foundation {

namespace {

constexpr int Level = 6;      // CompressZlibBody's
constexpr int SlabPieces = 4; // the pieces after the first are kept four to a mapping
constexpr std::size_t InflateScratch = std::size_t{1} << 16;
// The zlib header libdeflate writes at level 6: deflate with a 32 KB window, the default level.
constexpr std::uint8_t ZlibHeader[2] = {0x78, 0x9C};
// An empty stored block that is not the last: its three header bits are 0, then the byte boundary,
// then its length 0 and the length's complement.
constexpr std::uint8_t EmptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};

// Turns a whole raw deflate stream of size bytes at data into one more blocks may follow: the
// final bit of its last block is cleared and an empty stored block appended, which also ends it
// on a byte boundary. data has room for five more bytes. Answers the new size, 0 when the stream
// does not inflate whole to its end. The blocks are found by inflating the stream a block at a
// time (scratch receives the bytes made, again and again).
std::size_t OpenDeflateEnd(z_stream& z, std::uint8_t* data, std::size_t size, std::uint8_t* scratch) {
    if (inflateReset(&z) != Z_OK) return 0;
    z.next_in = data;
    z.avail_in = static_cast<uInt>(size);
    std::uint64_t lastHeader = 0; // the bit the last block seen so far begins at
    for (;;) {
        z.next_out = scratch;
        z.avail_out = static_cast<uInt>(InflateScratch);
        const int rc = inflate(&z, Z_BLOCK);
        if (rc != Z_OK && rc != Z_BUF_ERROR) return 0;
        // Just past the end of a block: the bits of the last byte taken that are not used yet
        // (fewer than eight) start the next block, or are the padding after the final one.
        if (z.data_type & 128) {
            const std::uint64_t bit = std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7);
            if (z.data_type & 64) {
                const std::size_t used = static_cast<std::size_t>((bit + 7) / 8);
                if (used != size) return 0;
                data[lastHeader / 8] &= static_cast<std::uint8_t>(~(1u << (lastHeader % 8)));
                const unsigned tail = static_cast<unsigned>(bit % 8); // bits used in the last byte
                std::size_t end = size;
                if (tail != 0) data[end - 1] &= static_cast<std::uint8_t>((1u << tail) - 1);
                // The stored block's three header bits go in the last byte where they fit.
                if (tail == 0 || tail > 5) data[end++] = 0;
                std::memcpy(data + end, EmptyStoredBlock, sizeof EmptyStoredBlock);
                return end + sizeof EmptyStoredBlock;
            }
            lastHeader = bit;
        }
        if (rc == Z_BUF_ERROR && z.avail_out != 0) return 0; // cut short before its final block
    }
}

struct TBodyPiece {
    std::uint8_t* Data = nullptr;
    std::size_t Length = 0;           // bytes of the body in it, set when it is handed over
    std::vector<std::uint8_t> Packed; // its deflate data
    std::uint32_t Adler = 1;
    bool Final = false;
    bool Handed = false; // given to the workers; under Mutex
    bool Done = false;   // compressed; under Mutex
    bool Stale = false;  // written again after it was handed over (the writer's own)
};

// What one thread compresses pieces with.
struct TPieceTools {
    libdeflate_compressor* Compressor = libdeflate_alloc_compressor(Level);
    z_stream Z{};
    bool Inflater = inflateInit2(&Z, -MAX_WBITS) == Z_OK;
    std::vector<std::uint8_t> Out, Scratch = std::vector<std::uint8_t>(InflateScratch);

    TPieceTools() = default;
    TPieceTools(const TPieceTools&) = delete;
    TPieceTools& operator=(const TPieceTools&) = delete;
    ~TPieceTools() {
        if (Inflater) inflateEnd(&Z);
        if (Compressor) libdeflate_free_compressor(Compressor);
    }

    // The piece's deflate data and check: false when they could not be made.
    bool Compress(TBodyPiece& piece) {
        if (!Compressor || !Inflater) return false;
        try {
            const std::size_t bound = libdeflate_deflate_compress_bound(Compressor, piece.Length);
            if (Out.size() < bound + 8) Out.resize(bound + 8);
            std::size_t n =
                libdeflate_deflate_compress(Compressor, piece.Data, piece.Length, Out.data(), bound);
            if (n != 0 && !piece.Final) n = OpenDeflateEnd(Z, Out.data(), n, Scratch.data());
            if (n == 0) return false;
            piece.Packed.assign(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(n));
            piece.Adler = libdeflate_adler32(1, piece.Data, piece.Length);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

} // namespace

struct TZlibBodyStream::TState {
    using TPiece = TBodyPiece;

    std::size_t PieceSize;
    int WorkerCount;
    std::vector<TBodyBuffer> Slabs;
    std::deque<TPiece> Pieces; // grown at its end: the items the workers hold stay in place
    std::mutex Mutex;
    std::condition_variable Work, Ready;
    std::deque<TPiece*> Queue;
    std::vector<std::thread> Workers;
    std::unique_ptr<TPieceTools> Inline; // where no worker thread could be started
    std::size_t Pending = 0;             // handed and not done
    bool Stop = false;
    bool Failed = false;
    bool Finished = false;
    std::uint32_t Adler = 1;
    std::size_t PackedSize = 0;
    std::vector<std::uint8_t> Whole; // the zlib stream of a body of one piece

    TState(std::size_t pieceSize, int workers) : PieceSize(std::max<std::size_t>(pieceSize, 64)) {
        if (workers == 0) {
            const int cores = static_cast<int>(std::thread::hardware_concurrency());
            workers = std::clamp(cores - 1, 1, 8);
        }
        WorkerCount = std::max(workers, 0);
    }

    ~TState() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        Work.notify_all();
        for (std::thread& t : Workers)
            t.join();
    }

    // Room for one more piece: the first on the heap (a small body needs no more), the others in
    // mappings of their own of a few pieces each.
    void AddPiece() {
        const std::size_t index = Pieces.size();
        std::uint8_t* data = nullptr;
        if (index == 0) {
            Slabs.emplace_back(PieceSize, false);
            data = Slabs.back().Data();
        } else {
            const std::size_t slot = (index - 1) % SlabPieces;
            if (slot == 0) Slabs.emplace_back(PieceSize * SlabPieces, true);
            data = Slabs.back().Data() + slot * PieceSize;
        }
        std::lock_guard<std::mutex> lock(Mutex);
        Pieces.emplace_back().Data = data;
    }

    void Hand(TPiece& piece, std::size_t length, bool final) {
        if (Workers.empty() && !Inline) {
            try {
                for (int i = 0; i < WorkerCount; ++i)
                    Workers.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {}
            if (Workers.empty()) Inline = std::make_unique<TPieceTools>(); // on this thread, then
        }
        if (Inline) {
            piece.Length = length;
            piece.Final = final;
            const bool good = Inline->Compress(piece);
            std::lock_guard<std::mutex> lock(Mutex);
            piece.Handed = piece.Done = true;
            if (!good) Failed = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(Mutex);
            piece.Length = length;
            piece.Final = final;
            piece.Handed = true;
            piece.Done = false;
            ++Pending;
            Queue.push_back(&piece);
        }
        Work.notify_one();
    }

    // Waits until the piece is compressed (a piece not handed over is not being read).
    void WaitFor(TPiece& piece) {
        std::unique_lock<std::mutex> lock(Mutex);
        Ready.wait(lock, [&] { return !piece.Handed || piece.Done; });
    }

    void Run() {
        TPieceTools tools;
        for (;;) {
            TPiece* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Work.wait(lock, [&] { return Stop || !Queue.empty(); });
                if (Stop) break;
                piece = Queue.front();
                Queue.pop_front();
            }
            const bool good = tools.Compress(*piece);
            {
                std::lock_guard<std::mutex> lock(Mutex);
                piece->Done = true;
                if (!good) Failed = true;
                --Pending;
            }
            Ready.notify_all();
        }
    }
};

TZlibBodyStream::TZlibBodyStream(std::size_t pieceSize, int workers)
    : state_(std::make_unique<TState>(pieceSize, workers)) {}

TZlibBodyStream::~TZlibBodyStream() = default;

std::size_t TZlibBodyStream::Read(void* buffer, std::size_t count) {
    TState& s = *state_;
    std::size_t done = 0;
    while (done < count && position_ < size_) {
        const std::size_t index = position_ / s.PieceSize, offset = position_ % s.PieceSize;
        const std::size_t n = std::min({count - done, s.PieceSize - offset, size_ - position_});
        std::memcpy(static_cast<std::uint8_t*>(buffer) + done, s.Pieces[index].Data + offset, n);
        done += n;
        position_ += n;
    }
    return done;
}

std::size_t TZlibBodyStream::Write(const void* buffer, std::size_t count) {
    TState& s = *state_;
    if (s.Finished) throw EWriteError("The body is already compressed");
    if (count == 0) return 0;
    // A write past the end leaves zeros between.
    if (position_ > size_) {
        static constexpr std::uint8_t zeros[4096] = {};
        const std::size_t target = position_;
        position_ = size_;
        while (position_ < target)
            Write(zeros, std::min(sizeof zeros, target - position_));
    }
    const std::uint8_t* from = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t index = position_ / s.PieceSize, offset = position_ % s.PieceSize;
        while (s.Pieces.size() <= index) {
            s.AddPiece();
            // The writer is past the piece before the new one: it is compressed meanwhile.
            if (s.Pieces.size() >= 2) {
                TState::TPiece& full = s.Pieces[s.Pieces.size() - 2];
                if (!full.Handed) s.Hand(full, s.PieceSize, false);
            }
        }
        TState::TPiece& piece = s.Pieces[index];
        if (piece.Handed) {
            s.WaitFor(piece);
            piece.Stale = true;
        }
        const std::size_t n = std::min(count - done, s.PieceSize - offset);
        std::memcpy(piece.Data + offset, from + done, n);
        done += n;
        position_ += n;
        size_ = std::max(size_, position_);
    }
    return count;
}

std::int64_t TZlibBodyStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                              : origin == TSeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                               : static_cast<std::int64_t>(size_);
    const std::int64_t target = base + offset;
    if (target < 0) throw EStreamError("Stream seek before the start");
    position_ = static_cast<std::size_t>(target);
    return target;
}

void TZlibBodyStream::SetSize(std::int64_t size) {
    if (size != static_cast<std::int64_t>(size_))
        throw EStreamError("A body being compressed keeps its size");
}

std::size_t TZlibBodyStream::Finish() {
    TState& s = *state_;
    if (s.Finished) return s.PackedSize;
    s.Finished = true;
    if (s.Pieces.size() <= 1) {
        // One piece: one call, the bytes of a whole body compressed at once.
        static constexpr std::uint8_t none = 0;
        s.Whole = CompressZlibBody(size_ ? s.Pieces.front().Data : &none, size_);
        s.PackedSize = s.Whole.size();
        return s.PackedSize;
    }
    for (std::size_t i = 0; i + 1 < s.Pieces.size(); ++i) {
        TState::TPiece& piece = s.Pieces[i];
        if (piece.Stale) {
            s.WaitFor(piece);
            piece.Stale = false;
            s.Hand(piece, s.PieceSize, false);
        }
    }
    const std::size_t count = s.Pieces.size();
    s.Hand(s.Pieces.back(), size_ - (count - 1) * s.PieceSize, true);
    {
        std::unique_lock<std::mutex> lock(s.Mutex);
        s.Ready.wait(lock, [&] { return s.Pending == 0; });
        if (s.Failed) throw EStreamError("Compression failed");
    }
    s.PackedSize = sizeof ZlibHeader + 4;
    s.Adler = s.Pieces.front().Adler;
    for (std::size_t i = 0; i < count; ++i) {
        const TState::TPiece& piece = s.Pieces[i];
        s.PackedSize += piece.Packed.size();
        if (i > 0) s.Adler = adler32_combine(s.Adler, piece.Adler, static_cast<z_off_t>(piece.Length));
    }
    return s.PackedSize;
}

void TZlibBodyStream::WriteTo(TStream& target) const {
    const TState& s = *state_;
    if (!s.Finished) throw EStreamError("The body is not compressed yet");
    if (s.Pieces.size() <= 1) {
        target.WriteBuffer(s.Whole.data(), s.Whole.size());
        return;
    }
    target.WriteBuffer(ZlibHeader, sizeof ZlibHeader);
    for (const TState::TPiece& piece : s.Pieces)
        target.WriteBuffer(piece.Packed.data(), piece.Packed.size());
    const std::uint8_t check[4] = {
        static_cast<std::uint8_t>(s.Adler >> 24), static_cast<std::uint8_t>(s.Adler >> 16),
        static_cast<std::uint8_t>(s.Adler >> 8), static_cast<std::uint8_t>(s.Adler)};
    target.WriteBuffer(check, sizeof check);
}

std::size_t TZlibBodyStream::Pieces() const {
    return state_->Pieces.size();
}

} // namespace foundation
