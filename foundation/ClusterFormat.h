#pragma once
// The bytes of a cluster file, the container of every data file the program writes.
//
// A file or stream holds one or more parts back to back. A part is the magic "qp3", a 32-byte
// header and a body; the body is a run of 29-byte clusters holding tagged records, either stored or
// as one zlib stream. All integers are little-endian.
//
//   offset  size  field
//        0     3  magic "qp3"
//        3     4  Version        (int32, writers put 10)
//        7     4  Kind           (int32, 99 program data files, 0 object files)
//       11     4  BodySize       (int32, bytes of the uncompressed body)
//       15     4  Compression    (int32, 0 stored, 1 zlib)
//       19     4  ContentType    (int32)
//       23     4  NextObjectID   (uint32, the object ID counter when written)
//       27     4  UserValue      (int32, the writer's own value)
//       31     4  EndPosition    (uint32, absolute offset just past the part, 0 = none)
//       35     n  body
//
// A cluster is a head (byte 0 = 0x94: Tag, RecordNumber, ParentNumber, Depth, DataLength as int32,
// then up to 8 data bytes) or a continuation (byte 0 = 0x00, then up to 28 data bytes).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace foundation {

class TStream;

inline constexpr int ClusterSize = 29;
inline constexpr std::uint8_t ClusterHeadMark = 0x94; // bit 7: a head; low bits: head fields size
inline constexpr int ClusterHeadFieldsSize = 20;
inline constexpr int ClusterHeadDataSize = ClusterSize - 1 - ClusterHeadFieldsSize; // 8
inline constexpr int ClusterContinuationDataSize = ClusterSize - 1;                 // 28
inline constexpr std::int32_t ClusterFileVersion = 10;
inline constexpr char ClusterMagic[3] = {'q', 'p', '3'};
inline constexpr int ClusterHeaderSize = 32;
inline constexpr int ClusterPartStartSize = 3 + ClusterHeaderSize; // 35
inline constexpr int ClusterEndPositionOffset = 28;                // within the header

// Kinds.
inline constexpr std::int32_t ckProgramData = 99;
inline constexpr std::int32_t ckObjectFile = 0;

// Content types.
inline constexpr std::int32_t ctMeshObject = 2;
inline constexpr std::int32_t ctTileList = 3;
inline constexpr std::int32_t ctProject = 5;
inline constexpr std::int32_t ctUndoStep = 6;
inline constexpr std::int32_t ctMaterial = 7;
inline constexpr std::int32_t ctDatabase = 8;
inline constexpr std::int32_t ctOfflineUpdate = 9;
inline constexpr std::int32_t ctUpdatePackage = 10;
inline constexpr std::int32_t ctMeshInfo = 11;
inline constexpr std::int32_t ctPrice = 20;
inline constexpr std::int32_t ctCities = 21;

// System tags.
inline constexpr std::uint32_t tagClassName = 0xff000;
inline constexpr std::uint32_t tagObjectName = 0xff001;
inline constexpr std::uint32_t tagChild = 0xff002;
inline constexpr std::uint32_t tagObjectID = 0xff003;
inline constexpr std::uint32_t tagRestoreObject = 0xff004;
inline constexpr std::uint32_t tagDeleteObject = 0xff005;
inline constexpr std::uint32_t tagOwnerPath = 0xff006;
inline constexpr std::uint32_t tagIncludePath = 0xff007;
inline constexpr std::uint32_t tagDeleteObjectLater = 0xff008;

// The ID record every base object writes among its own records.
inline constexpr std::uint32_t tagBaseObjectID = 0x101201;

// An owner or include path holds at most this many IDs.
inline constexpr int MaxClusterPathLength = 256;
// The largest body the program writes or reads (bytes, uncompressed): a part that announces more
// is refused before anything is read or inflated.
inline constexpr std::int64_t MaxClusterBodySize = std::int64_t(1) << 30;
// Object groups nest at most this deep in a part (no project comes near it): a reader refuses a
// deeper record as damaged.
inline constexpr int MaxClusterDepth = 1000;

// Results of loading a part.
inline constexpr int clrOK = 0;
inline constexpr int clrNotClusterFile = 1;   // the magic is wrong
inline constexpr int clrNewerVersion = 2;     // Version above 10
inline constexpr int clrWrongKind = 3;        // a kind was asked for and Kind differs
inline constexpr int clrWrongContentType = 4; // ContentType differs
inline constexpr int clrBadCompression = 5;   // Compression neither 0 nor 1
inline constexpr int clrDamaged = -1;         // cut short, or the body or its records failed

// Compression values.
inline constexpr std::int32_t ccStored = 0;
inline constexpr std::int32_t ccZlib = 1;

// The 32 bytes after the magic.
struct TClusterHeader {
    std::int32_t Version = ClusterFileVersion;
    std::int32_t Kind = 0;
    std::int32_t BodySize = 0;
    std::int32_t Compression = 0;
    std::int32_t ContentType = 0;
    std::uint32_t NextObjectID = 0;
    std::int32_t UserValue = 0;
    std::uint32_t EndPosition = 0;

    void Encode(std::uint8_t out[ClusterHeaderSize]) const;
    static TClusterHeader Decode(const std::uint8_t in[ClusterHeaderSize]);
    friend bool operator==(const TClusterHeader&, const TClusterHeader&) = default;
};

// Clusters a record of dataLength bytes takes: 1 up to 8 bytes, then one per further 28 or part.
std::int64_t ClusterCount(std::int64_t dataLength);

// Little-endian images of integers.
inline void PutLE32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}
inline std::uint32_t GetLE32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The UserValue of the first part of a file: 0 when the file is missing, shorter than 31 bytes or
// cannot be read. The magic is not checked. A file that exists but cannot be opened raises
// `EFOpenError`.
std::int32_t ReadClusterHeader(const std::filesystem::path& fileName);

// Progress of a save or load: (sender, stage, fraction). Stages: 0 a record dispatched, 2 a reference
// fixed after loading, 5 compression, 6 inflation.
using TProgressEvent = std::function<void(const void* sender, std::uint8_t stage, double fraction)>;

inline constexpr std::uint8_t psRecord = 0;
inline constexpr std::uint8_t psAssign = 2;
inline constexpr std::uint8_t psCompress = 5;
inline constexpr std::uint8_t psInflate = 6;

// Cluster bodies as whole buffers: a zlib stream (RFC 1950) at zlib's default level 6, made and
// read by libdeflate (its bytes differ from zlib's, any zlib reader inflates them).
std::vector<std::uint8_t> CompressZlibBody(const std::uint8_t* data, std::size_t size);
// Inflates the zlib stream at the start of data (size bytes, more may follow it) into exactly
// total bytes: false when the stream is damaged or its check fails, or it inflates to fewer or
// more bytes. *consumed (when given) receives the length of the stream.
bool InflateZlibBody(const std::uint8_t* data, std::size_t size, std::size_t total,
                     std::vector<std::uint8_t>& out, std::size_t* consumed = nullptr);
// The same into total bytes at out, which the caller provides (their content is undefined when
// the answer is false).
bool InflateZlibBody(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t total,
                     std::size_t* consumed = nullptr);
// A zlib stream inflates to at most this many times its length (deflate's limit, with room).
inline constexpr std::int64_t MaxInflationRatio = 1032;

// A zlib stream inflated into `total` bytes at `out` by a thread of its own while the caller reads
// what is ready (a project is read while its body is still being inflated). The stream's bytes and
// `out` stay in place until the inflation has ended (Finish, or the destructor, which stops it).
class TBodyBuffer;

class TBackgroundInflate {
public:
    TBackgroundInflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t total);
    // The same with the stored bytes its own: their memory goes as the inflation consumes them
    // (the whole pages of a buffer with a mapping of its own), and all of it when the inflation
    // ends.
    TBackgroundInflate(TBodyBuffer&& packed, std::uint8_t* out, std::size_t total);
    ~TBackgroundInflate();
    TBackgroundInflate(const TBackgroundInflate&) = delete;
    TBackgroundInflate& operator=(const TBackgroundInflate&) = delete;

    // The bytes at out that are inflated: at least `need` (at most total) unless the inflation ended
    // before (a damaged stream); waits until then.
    std::size_t WaitFor(std::size_t need);
    // Waits for the end: true when the stream inflated to exactly total bytes and its check held
    // (InflateZlibBody's answer).
    bool Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The memory a body is read or inflated into, never zero-filled by us. A large body has a mapping
// of its own whose pages are all made at once, backed by huge pages where the system has them: a
// page fault for every 4 KB of a body of a hundred megabytes costs more than its inflation.
class TBodyBuffer {
public:
    TBodyBuffer() = default;
    // Raises std::bad_alloc when there is no memory for it. Without populate the pages of a large
    // body are made as they are first written (by the thread that inflates it, say).
    explicit TBodyBuffer(std::size_t size, bool populate = true);
    ~TBodyBuffer();
    TBodyBuffer(TBodyBuffer&& other) noexcept;
    TBodyBuffer& operator=(TBodyBuffer&& other) noexcept;
    TBodyBuffer(const TBodyBuffer&) = delete;
    TBodyBuffer& operator=(const TBodyBuffer&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    // Gives back the memory of the whole pages within [from, to) of a body with a mapping of its
    // own (their bytes read as zeros afterwards); nothing for a body on the heap. Answers the end
    // of what is given back, from on when nothing was.
    std::size_t ReleasePages(std::size_t from, std::size_t to);

private:
    void Release();
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // the bytes of its own mapping (0: from the heap)
};

// zlib compression into a target stream at the default level. Progress (stage 5) reports the
// uncompressed bytes consumed over the expected total, when a handler is set and the total is not 0.
class TQP3Compressor {
public:
    TQP3Compressor(TStream& target, std::int64_t total, TProgressEvent onProgress);
    ~TQP3Compressor();
    TQP3Compressor(const TQP3Compressor&) = delete;
    TQP3Compressor& operator=(const TQP3Compressor&) = delete;

    void Write(const void* data, std::size_t count);
    // Ends the zlib stream and writes what remains; the destructor does it when not done.
    void Finish();

private:
    void Drain(int flush);

    struct State;
    State* state_;
};

// zlib inflation from a source stream. `ReadBody` inflates the whole zlib stream, to its end and
// its Adler-32 check, and succeeds only when that gives exactly `total` bytes: the output never
// grows past `total`, and memory grows only with what the stream really inflates to, so a damaged
// size cannot ask for more memory than the data gives. Progress (stage 6) reports the bytes
// produced over the total. The inflater may read past the end of its zlib stream.
class TQP3Decompressor {
public:
    TQP3Decompressor(TStream& source, std::int64_t total, TProgressEvent onProgress);

    // Answers false when the zlib stream is damaged (its check too), ends (or the source ends)
    // before `total` bytes were produced, or goes on past them.
    bool ReadBody(std::vector<std::uint8_t>& out);

private:
    TStream& source_;
    std::int64_t total_;
    TProgressEvent onProgress_;
};

} // namespace foundation
