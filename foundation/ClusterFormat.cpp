/*
 * Encodes and decodes the fixed cluster header, and packs and unpacks bodies as zlib streams.
 * Whole bodies in memory go through libdeflate in one call; TBackgroundInflate unpacks on its own
 * thread while a reader waits for the part it needs; TQP3Compressor and TQP3Decompressor work
 * piecewise against a TStream. The unpacking paths take the expected size from the caller and
 * succeed only when the stream ends at exactly that many bytes. TBodyBuffer holds large bodies in
 * page mappings, so that the background thread can give packed pages back as it consumes them.
 */
#include "foundation/ClusterFormat.h"

#include "foundation/Streams.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace foundation {

// Fields are little-endian 32-bit words at fixed offsets, whatever the machine's byte order.
// Decode must mirror every offset. Signed fields pass through uint32_t, so a value such as -1
// comes back unchanged.
void TClusterHeader::Encode(std::uint8_t out[ClusterHeaderSize]) const {
    PutLE32(out + 0, static_cast<std::uint32_t>(Version));
    PutLE32(out + 4, static_cast<std::uint32_t>(Kind));
    PutLE32(out + 8, static_cast<std::uint32_t>(BodySize));
    PutLE32(out + 12, static_cast<std::uint32_t>(Compression));
    PutLE32(out + 16, static_cast<std::uint32_t>(ContentType));
    PutLE32(out + 20, NextObjectID);
    PutLE32(out + 24, static_cast<std::uint32_t>(UserValue));
    PutLE32(out + 28, EndPosition);
}

TClusterHeader TClusterHeader::Decode(const std::uint8_t in[ClusterHeaderSize]) {
    TClusterHeader h;
    h.Version = static_cast<std::int32_t>(GetLE32(in + 0));
    h.Kind = static_cast<std::int32_t>(GetLE32(in + 4));
    h.BodySize = static_cast<std::int32_t>(GetLE32(in + 8));
    h.Compression = static_cast<std::int32_t>(GetLE32(in + 12));
    h.ContentType = static_cast<std::int32_t>(GetLE32(in + 16));
    h.NextObjectID = GetLE32(in + 20);
    h.UserValue = static_cast<std::int32_t>(GetLE32(in + 24));
    h.EndPosition = GetLE32(in + 28);
    return h;
}

// Even empty data takes one cluster. Beyond the head's capacity the division rounds up: one byte
// too many gives 2 clusters, a full continuation's worth still gives 2, and one byte more gives 3.
std::int64_t ClusterCount(std::int64_t dataLength) {
    if (dataLength <= ClusterHeadDataSize) return 1;
    return 1 +
           (dataLength - ClusterHeadDataSize + ClusterContinuationDataSize - 1) / ClusterContinuationDataSize;
}

// Gives 0 for a file that is missing, too short or fails while being read, so a caller can't tell
// these from a stored 0. Only a failure to open raises.
std::int32_t ReadClusterHeader(const std::filesystem::path& fileName) {
    std::error_code error;
    if (!std::filesystem::exists(fileName, error)) return 0;
    TFileStream file(fileName, TFileMode::OpenRead); // raises when it exists but cannot be opened
    std::uint8_t start[ClusterPartStartSize] = {};
    std::size_t got = 0;
    try {
        // Read may deliver less than asked, so it is repeated until the buffer is full or the file
        // ends.
        while (got < sizeof start) {
            std::size_t n = file.Read(start + got, sizeof start - got);
            if (n == 0) break;
            got += n;
        }
    } catch (const EStreamError&) {
        return 0;
    }
    // The value occupies bytes 27 to 30, so 31 bytes are enough even when the full start could not
    // be read.
    if (got < 31) return 0;
    return static_cast<std::int32_t>(GetLE32(start + 27));
}

// --- whole bodies (libdeflate) ---

namespace {
struct TDeflateTools {
    libdeflate_compressor* compressor = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    // Runs at the end of the thread that made the tools; either pointer may still be nil, as each
    // tool is made on first use.
    ~TDeflateTools() {
        if (compressor) libdeflate_free_compressor(compressor);
        if (decompressor) libdeflate_free_decompressor(decompressor);
    }
};
// Made once per thread: making a compressor costs more than compressing a small body.
TDeflateTools& DeflateTools() {
    thread_local TDeflateTools tools;
    return tools;
}
} // namespace

std::vector<std::uint8_t> CompressZlibBody(const std::uint8_t* data, std::size_t size) {
    TDeflateTools& tools = DeflateTools();
    if (!tools.compressor) tools.compressor = libdeflate_alloc_compressor(6);
    if (!tools.compressor) throw EStreamError("Cannot start the compressor");
    // The bound is the largest size the result can have, so the output always has room; the vector
    // is cut to the real length afterwards.
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(tools.compressor, size));
    std::size_t n = libdeflate_zlib_compress(tools.compressor, data, size, out.data(), out.size());
    if (n == 0) throw EStreamError("Compression failed");
    out.resize(n);
    return out;
}

namespace {
// More than any zlib stream of this length can give: damaged, and nothing is allocated for it.
bool InflatesTooFar(std::size_t size, std::size_t total) {
    // Computed in signed 64 bits. The 64 added bytes leave room for tiny streams, where the ratio
    // alone would be too strict.
    return static_cast<std::int64_t>(total) > static_cast<std::int64_t>(size) * MaxInflationRatio + 64;
}
} // namespace

bool InflateZlibBody(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t total,
                     std::size_t* consumed) {
    if (InflatesTooFar(size, total)) return false;
    TDeflateTools& tools = DeflateTools();
    if (!tools.decompressor) tools.decompressor = libdeflate_alloc_decompressor();
    if (!tools.decompressor) return false;
    std::size_t in = 0, made = 0;
    libdeflate_result rc =
        libdeflate_zlib_decompress_ex(tools.decompressor, data, size, out, total, &in, &made);
    // Because made is passed, libdeflate reports success for a stream that gives fewer bytes than
    // total, so the length has to be compared here. Bytes after the stream's end are no error;
    // consumed tells the caller where it ended, and is written only on success.
    if (rc != LIBDEFLATE_SUCCESS || made != total) return false;
    if (consumed) *consumed = in;
    return true;
}

bool InflateZlibBody(const std::uint8_t* data, std::size_t size, std::size_t total,
                     std::vector<std::uint8_t>& out, std::size_t* consumed) {
    out.clear();
    // Tested before the resize, so that a damaged total does not cause a huge allocation. On every
    // false return out is empty.
    if (InflatesTooFar(size, total)) return false;
    out.resize(total);
    if (!InflateZlibBody(data, size, out.data(), total, consumed)) {
        out.clear();
        return false;
    }
    return true;
}

// --- TBackgroundInflate ---

struct TBackgroundInflate::TState {
    TState(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t total)
        : Data(data), Size(size), Out(out), Total(total) {}
    const std::uint8_t* Data;
    std::size_t Size;
    TBodyBuffer Owned; // the stored bytes when they are the inflation's own (else empty)
    std::uint8_t* Out;
    std::size_t Total;
    std::atomic<std::size_t> Ready{0}; // written under Mutex
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Grown;
    bool Ended = false; // under Mutex
    bool Good = false;  // under Mutex
    std::thread Thread;

    void Run();
};

TBackgroundInflate::TBackgroundInflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                                       std::size_t total)
    : state_(std::make_unique<TState>(data, size, out, total)) {
    // Started only after the state is complete. The thread holds a plain pointer to it, which
    // stays valid because the destructor joins before state_ is freed. The caller's data and out
    // must live that long too.
    state_->Thread = std::thread([s = state_.get()] { s->Run(); });
}

TBackgroundInflate::TBackgroundInflate(TBodyBuffer&& packed, std::uint8_t* out, std::size_t total)
    : state_(std::make_unique<TState>(packed.Data(), packed.Size(), out, total)) {
    // The state took packed's address before this move. That holds because moving a TBodyBuffer
    // hands over the same memory, and the move must come before the thread starts, since Run reads
    // Owned.
    state_->Owned = std::move(packed);
    state_->Thread = std::thread([s = state_.get()] { s->Run(); });
}

TBackgroundInflate::~TBackgroundInflate() {
    // Run looks at Stop between pieces, so the join waits for at most the piece being inflated.
    state_->Stop.store(true, std::memory_order_relaxed);
    if (state_->Thread.joinable()) state_->Thread.join();
}

// Publishes progress through Ready as it goes and the verdict through Good at the end. Ended is
// set on every normal way out, including a refused size, or a waiting reader would never wake.
void TBackgroundInflate::TState::Run() {
    bool good = false;
    z_stream z{};
    if (!InflatesTooFar(Size, Total) && inflateInit(&z) == Z_OK) {
        // Made ready a megabyte at a time: the reader wakes up for whole pieces.
        constexpr std::size_t piece = std::size_t{1} << 20;
        std::size_t consumed = 0, produced = 0, released = 0;
        int rc = Z_OK;
        while (rc == Z_OK && !Stop.load(std::memory_order_relaxed)) {
            // zlib counts input in a 32-bit uInt, so larger bodies are fed in parts of at most 1
            // GiB.
            const std::size_t in = std::min<std::size_t>(Size - consumed, std::size_t{1} << 30);
            z.next_in = const_cast<Bytef*>(Data + consumed);
            z.avail_in = static_cast<uInt>(in);
            // For a total of 2.5 MiB the rooms are 1, 1 and 0.5 MiB. After that the room is 0,
            // which still lets zlib read the checksum at the end, while a stream with more output
            // makes no progress and ends the loop.
            const std::size_t room = std::min(piece, Total - produced);
            z.next_out = Out + produced;
            z.avail_out = static_cast<uInt>(room);
            // Z_BUF_ERROR: no progress, the stream is cut short or inflates to more than the total.
            rc = inflate(&z, Z_NO_FLUSH);
            consumed += in - z.avail_in;
            produced += room - z.avail_out;
            // The stored bytes read so far are not read again.
            if (Owned) released = Owned.ReleasePages(released, consumed);
            {
                // The lock keeps the update from falling between a waiter's test and its sleep,
                // where the notification would be lost. The release store pairs with the acquire
                // load in WaitFor, so whoever sees the count also sees the bytes.
                std::lock_guard<std::mutex> lock(Mutex);
                Ready.store(produced, std::memory_order_release);
            }
            Grown.notify_all();
        }
        good = rc == Z_STREAM_END && produced == Total;
        inflateEnd(&z);
    }
    // The packed bytes are freed now rather than when the object dies, which may be much later.
    Owned = TBodyBuffer();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Good = good;
        Ended = true;
    }
    Grown.notify_all();
}

// Returns how many bytes are ready, which is less than need when need exceeds the total or the
// inflation ended early; callers must compare. Bytes handed out here are not yet covered by the
// stream's checksum, which only Finish answers for.
std::size_t TBackgroundInflate::WaitFor(std::size_t need) {
    TState& s = *state_;
    need = std::min(need, s.Total);
    const std::size_t ready = s.Ready.load(std::memory_order_acquire);
    if (ready >= need) return ready;
    std::unique_lock<std::mutex> lock(s.Mutex);
    s.Grown.wait(lock, [&] { return s.Ready.load(std::memory_order_relaxed) >= need || s.Ended; });
    return s.Ready.load(std::memory_order_relaxed);
}

// Lets the inflation run to its end, without setting Stop. After the join no other thread touches
// Good, so it is read without the lock, and a second call gives the same answer.
bool TBackgroundInflate::Finish() {
    if (state_->Thread.joinable()) state_->Thread.join();
    return state_->Good;
}

// --- TBodyBuffer ---

namespace {
// Bodies from this size up get a mapping of their own (a journal step's body stays on the heap).
constexpr std::size_t MappedBodySize = std::size_t{8} << 20;
constexpr std::size_t HugePageSize = std::size_t{2} << 20;
} // namespace

TBodyBuffer::TBodyBuffer(std::size_t size, bool populate) : size_(size) {
    if (size >= MappedBodySize) {
        // Rounded up to whole huge pages: 9 MiB maps 10 MiB. If the mapping fails, the heap
        // allocation below serves instead.
        const std::size_t bytes = (size + HugePageSize - 1) / HugePageSize * HugePageSize;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
            ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
            if (populate)
                ::madvise(p, bytes, MADV_POPULATE_WRITE); // a failure leaves the pages to the faults
#endif
            data_ = static_cast<std::uint8_t*>(p);
            // A nonzero mapped_ marks the memory as a mapping for Release and ReleasePages; heap
            // memory leaves it at 0.
            mapped_ = bytes;
            return;
        }
    }
    data_ = new std::uint8_t[size == 0 ? 1 : size];
}

TBodyBuffer::~TBodyBuffer() {
    Release();
}

// Gives back only pages lying wholly inside the range and returns where the next call should
// start. From 0 to 10000 frees the first 8192 bytes and returns 8192, so the partly used third
// page is kept for later. Freed pages read as zeros afterwards. A heap buffer is left alone and
// from comes back unchanged.
std::size_t TBodyBuffer::ReleasePages(std::size_t from, std::size_t to) {
    constexpr std::size_t page = 4096;
    to = std::min(to, size_);
    const std::size_t first = (from + page - 1) / page * page, last = to / page * page;
    if (!mapped_ || last <= first) return from;
    ::madvise(data_ + first, last - first, MADV_DONTNEED);
    return last;
}

TBodyBuffer::TBodyBuffer(TBodyBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
}

TBodyBuffer& TBodyBuffer::operator=(TBodyBuffer&& other) noexcept {
    // Without this test a self-assignment would free the memory it is about to take over.
    if (this != &other) {
        Release();
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.mapped_ = 0;
    }
    return *this;
}

// Unmapping takes the rounded length, not size_. The fields are cleared so that a second call, or
// the destructor of a moved-from buffer, does nothing.
void TBodyBuffer::Release() {
    if (mapped_)
        ::munmap(data_, mapped_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = mapped_ = 0;
}

// --- zlib ---

namespace {
constexpr std::size_t ZlibChunk = 1 << 16;
}

struct TQP3Compressor::State {
    TStream* target = nullptr;
    std::int64_t total = 0;
    std::int64_t consumed = 0;
    TProgressEvent onProgress;
    // Must stay at one address once deflateInit ran, since zlib keeps a pointer back to it; the
    // heap-allocated State ensures that.
    z_stream z{};
    bool finished = false;
    std::vector<std::uint8_t> out;
};

TQP3Compressor::TQP3Compressor(TStream& target, std::int64_t total, TProgressEvent onProgress)
    : state_(new State) {
    state_->target = &target;
    state_->total = total;
    state_->onProgress = std::move(onProgress);
    if (deflateInit(&state_->z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        // A constructor that throws gets no destructor call, so the state is freed by hand.
        delete state_;
        throw EStreamError("Cannot start the zlib compressor");
    }
    state_->out.resize(ZlibChunk);
}

// Completes the stream if the caller did not, so target must still exist at this point.
TQP3Compressor::~TQP3Compressor() {
    if (!state_->finished) {
        try {
            Finish();
        } catch (...) {
            // A destructor that meets a write error has no one to report it to; Finish reports it
            // when the caller ends the stream itself.
        }
    }
    deflateEnd(&state_->z);
    delete state_;
}

// Runs deflate until it has taken all input and has nothing left to write. Z_BUF_ERROR is no
// failure here: it appears when the previous round filled the buffer exactly and nothing remains.
void TQP3Compressor::Drain(int flush) {
    z_stream& z = state_->z;
    for (;;) {
        z.next_out = state_->out.data();
        z.avail_out = static_cast<uInt>(state_->out.size());
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw EStreamError("zlib compression failed");
        std::size_t produced = state_->out.size() - z.avail_out;
        if (produced) state_->target->WriteBuffer(state_->out.data(), produced);
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) return;
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            return;
        }
    }
}

void TQP3Compressor::Write(const void* data, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        // With 100000 bytes the pieces are 65536 and 34464; if total is 200000, progress is
        // reported as 0.32768 and then 0.5.
        std::size_t piece = std::min(count, ZlibChunk);
        state_->z.next_in = const_cast<Bytef*>(in);
        state_->z.avail_in = static_cast<uInt>(piece);
        Drain(Z_NO_FLUSH);
        in += piece;
        count -= piece;
        state_->consumed += static_cast<std::int64_t>(piece);
        if (state_->onProgress && state_->total != 0)
            state_->onProgress(this, psCompress,
                               static_cast<double>(state_->consumed) / static_cast<double>(state_->total));
    }
}

void TQP3Compressor::Finish() {
    if (state_->finished) return;
    // Set before draining, so that after a write error the destructor does not try to finish the
    // stream again.
    state_->finished = true;
    state_->z.next_in = nullptr;
    state_->z.avail_in = 0;
    Drain(Z_FINISH);
}

TQP3Decompressor::TQP3Decompressor(TStream& source, std::int64_t total, TProgressEvent onProgress)
    : source_(source), total_(total), onProgress_(std::move(onProgress)) {}

// Returns true only for a stream that ends at exactly total_ bytes with a matching checksum. After
// a false return out may hold a partial body. The source is read in chunks, so its position may
// end up beyond the end of the stream.
bool TQP3Decompressor::ReadBody(std::vector<std::uint8_t>& out) {
    out.clear();
    if (total_ < 0) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // Frees zlib's state on every return and also when the source or the progress callback raises.
    struct Ender {
        z_stream* z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};

    std::vector<std::uint8_t> in(ZlibChunk);
    const std::size_t total = static_cast<std::size_t>(total_);
    // The output grows with what the stream inflates to, never past the total.
    out.resize(std::min<std::size_t>(total, ZlibChunk * 4));
    std::size_t produced = 0;
    bool sourceEnded = false;
    std::uint8_t beyond[1];
    for (;;) {
        // Refilled only once zlib has used up the chunk, as next_in points into the same buffer.
        if (z.avail_in == 0 && !sourceEnded) {
            std::size_t got = source_.Read(in.data(), in.size());
            if (got == 0) sourceEnded = true;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
        }
        // Doubling up to the total: for 1000000 bytes the sizes are 262144, 524288 and 1000000. A
        // false total thus costs memory only as far as the stream really inflates.
        if (produced == out.size() && produced < total) out.resize(std::min(total, out.size() * 2));
        // Once the total is there, the stream must end without a further byte (and pass its check).
        const bool full = produced == total;
        // Once full, one spare byte is offered so that a stream longer than the total betrays
        // itself by filling it. A total of 0 is full from the first round.
        std::size_t room =
            full ? sizeof beyond : std::min<std::size_t>(out.size() - produced, ZlibChunk * 16);
        z.next_out = full ? beyond : out.data() + produced;
        z.avail_out = static_cast<uInt>(room);
        int rc = inflate(&z, Z_NO_FLUSH);
        std::size_t made = room - z.avail_out;
        if (full && made) return false; // the stream inflates to more than its size
        produced += made;
        if (made && onProgress_ && total)
            onProgress_(this, psInflate, static_cast<double>(produced) / static_cast<double>(total));
        if (rc == Z_STREAM_END) return produced == total;
        // While the source still has data this only means that zlib needs more input, which the
        // next round fetches.
        if (rc == Z_BUF_ERROR) {
            if (sourceEnded) return false; // no progress possible: the source is exhausted
            continue;
        }
        if (rc != Z_OK) return false; // damaged data (a failed check too), or out of memory
    }
}

} // namespace foundation
