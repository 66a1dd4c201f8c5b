// A body compressed piece by piece while it is written: one zlib stream that zlib's own inflate and
// libdeflate both read back whole, whatever the pieces end in.
#include "foundation/ZlibPieces.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using foundation::TZlibBodyStream;

// Text-like records (they compress well, in many blocks), random bytes (stored blocks) and zeros
// (a few long matches).
enum class TContent { Records, Random, Zeros };

std::vector<std::uint8_t> Body(TContent content, std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> body(size);
    std::mt19937 rng(seed);
    if (content == TContent::Random)
        for (std::uint8_t& b : body)
            b = static_cast<std::uint8_t>(rng());
    else if (content == TContent::Records)
        for (std::size_t i = 0; i < size; ++i)
            body[i] =
                i % 29 == 0 ? 0x94 : static_cast<std::uint8_t>(i % 29 < 9 ? (i / 29) >> (i % 4) : rng() % 7);
    return body;
}

// The whole stream inflated by zlib: empty when it is not one zlib stream of exactly total bytes
// that ends where the bytes do.
std::vector<std::uint8_t> ZlibInflate(const std::vector<std::uint8_t>& packed, std::size_t total) {
    std::vector<std::uint8_t> out(total + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == total;
    inflateEnd(&z);
    if (!whole) return {};
    out.resize(total);
    return out;
}

std::vector<std::uint8_t> Packed(TZlibBodyStream& stream) {
    const std::size_t size = stream.Finish();
    foundation::TMemoryStream target;
    stream.WriteTo(target);
    EXPECT_EQ(target.Size(), static_cast<std::int64_t>(size));
    return target.Bytes();
}

// Both readers give the body back.
void ExpectReadsBack(const std::vector<std::uint8_t>& packed, const std::vector<std::uint8_t>& body,
                     const std::string& what) {
    const std::vector<std::uint8_t> byZlib = ZlibInflate(packed, body.size());
    EXPECT_TRUE(byZlib == body) << what << ": zlib's inflate";
    std::vector<std::uint8_t> byLibdeflate;
    std::size_t consumed = 0;
    EXPECT_TRUE(
        foundation::InflateZlibBody(packed.data(), packed.size(), body.size(), byLibdeflate, &consumed))
        << what;
    EXPECT_EQ(consumed, packed.size()) << what;
    EXPECT_TRUE(byLibdeflate == body) << what << ": libdeflate";
}

TEST(ZlibPieces, EveryBodyInflatesWholeWithZlibAndLibdeflate) {
    constexpr std::size_t piece = 4096;
    struct Case {
        std::size_t Size;
        std::size_t Chunk; // the bytes of one write
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {piece - 1, 100},
                          {piece, piece},
                          {piece + 1, 7},
                          {piece * 2, 3},
                          {piece * 3 + 17, 4096},
                          {piece * 40 + 1000, 1000},
                          {piece * 9, piece * 9}};
    std::uint32_t seed = 1;
    // Three worker threads, and none (each piece compressed on the writer's thread).
    for (int workers : {3, -1})
        for (TContent content : {TContent::Records, TContent::Random, TContent::Zeros})
            for (const Case& c : cases) {
                const std::string what = "content " + std::to_string(static_cast<int>(content)) + ", " +
                                         std::to_string(c.Size) + " bytes in writes of " +
                                         std::to_string(c.Chunk) + ", workers " + std::to_string(workers);
                const std::vector<std::uint8_t> body = Body(content, c.Size, ++seed);
                TZlibBodyStream stream(piece, workers);
                for (std::size_t at = 0; at < body.size(); at += c.Chunk)
                    stream.WriteBuffer(body.data() + at, std::min(c.Chunk, body.size() - at));
                EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(body.size())) << what;
                const std::vector<std::uint8_t> packed = Packed(stream);
                ExpectReadsBack(packed, body, what);
                // A body of one piece: the bytes of one call.
                if (c.Size <= piece) {
                    EXPECT_EQ(stream.Pieces(), c.Size == 0 ? 0u : 1u) << what;
                    EXPECT_TRUE(packed == foundation::CompressZlibBody(body.data(), body.size())) << what;
                } else {
                    EXPECT_EQ(stream.Pieces(), (c.Size + piece - 1) / piece) << what;
                    EXPECT_EQ(packed[0], 0x78) << what;
                    EXPECT_EQ(packed[1], 0x9C) << what;
                }
            }
}

// Each piece ends wherever its last block ends: many small pieces of several lengths end on many
// different bits of their last byte (those that leave no room for the next block's header among
// them), and the stream still reads back.
TEST(ZlibPieces, PiecesEndingOnAnyBitJoin) {
    for (std::size_t piece : {std::size_t{300}, std::size_t{1001}, std::size_t{2048}}) {
        const std::vector<std::uint8_t> body =
            Body(TContent::Records, piece * 64 + 5, static_cast<std::uint32_t>(piece));
        TZlibBodyStream stream(piece, 2);
        stream.WriteBuffer(body.data(), body.size());
        ExpectReadsBack(Packed(stream), body, "pieces of " + std::to_string(piece));
    }
}

TEST(ZlibPieces, BytesWrittenAgainAfterTheirPieceWentAreInTheStream) {
    constexpr std::size_t piece = 4096;
    std::vector<std::uint8_t> body = Body(TContent::Records, piece * 6 + 50, 7);
    TZlibBodyStream stream(piece, 2);
    stream.WriteBuffer(body.data(), body.size());
    // Back into the first piece (long since compressed) and across the second and third.
    const std::vector<std::uint8_t> patch(piece + 300, 0xAB);
    stream.SetPosition(piece - 100);
    stream.WriteBuffer(patch.data(), patch.size());
    std::copy(patch.begin(), patch.end(), body.begin() + (piece - 100));
    // Past the end: zeros between.
    const std::uint8_t tail[3] = {1, 2, 3};
    stream.SetPosition(static_cast<std::int64_t>(body.size() + 10));
    stream.WriteBuffer(tail, sizeof tail);
    body.resize(body.size() + 10, 0);
    body.insert(body.end(), tail, tail + 3);
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(body.size()));
    // It reads back what it holds.
    std::vector<std::uint8_t> read(body.size());
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(read.data(), read.size()), read.size());
    EXPECT_TRUE(read == body);
    ExpectReadsBack(Packed(stream), body, "written again");
    EXPECT_THROW(stream.WriteBuffer(tail, 1), foundation::EWriteError);
}

// Pieces of the program's size cost the stream next to nothing against one call.
TEST(ZlibPieces, AboutTheSizeOfOneCall) {
    const std::vector<std::uint8_t> body = Body(TContent::Records, foundation::ZlibPieceSize * 5 + 12345, 3);
    TZlibBodyStream stream;
    stream.WriteBuffer(body.data(), body.size());
    const std::vector<std::uint8_t> packed = Packed(stream);
    EXPECT_EQ(stream.Pieces(), 6u);
    const std::size_t whole = foundation::CompressZlibBody(body.data(), body.size()).size();
    EXPECT_LE(packed.size(), whole + whole / 50);
    ExpectReadsBack(packed, body, "pieces of the program's size");
}

TEST(ZlibPieces, TheSizeIsNeverCutBack) {
    TZlibBodyStream stream(4096, 1);
    const std::uint8_t bytes[10] = {};
    stream.WriteBuffer(bytes, sizeof bytes);
    EXPECT_NO_THROW(stream.SetSize(10));
    EXPECT_THROW(stream.SetSize(5), foundation::EStreamError);
}

} // namespace
