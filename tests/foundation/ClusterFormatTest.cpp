/*
 * Pins down the byte layout of cluster parts and the behaviour of the streams that carry them.
 * Headers are encoded and compared with literal bytes, then written to files, some cut short, to
 * see which of them still yield the user value. Compressed bodies go through the compressor and
 * back, with plain zlib as an independent check, and damaged or wrongly announced input must be
 * refused without large allocations. The last test covers reading, writing and seeking on memory
 * and file streams.
 */
#include "foundation/ClusterFormat.h"
#include "foundation/Streams.h"

#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <zlib.h>

using namespace foundation;

TEST(ClusterFormat, HeaderIsLittleEndianInTheDocumentedOrder) {
    TClusterHeader h;
    h.Version = 10;
    h.Kind = 99;
    // The four bytes differ from each other, so a swapped order shows up: they must come out as 4,
    // 3, 2, 1.
    h.BodySize = 0x01020304;
    h.Compression = 1;
    h.ContentType = 5;
    h.NextObjectID = 0xA1B2C3D4;
    // A negative value shows the two's complement form, FE FF FF FF for -2.
    h.UserValue = -2;
    h.EndPosition = 0x11223344;
    std::uint8_t bytes[ClusterHeaderSize];
    h.Encode(bytes);
    const std::uint8_t expected[ClusterHeaderSize] = {
        10, 0, 0, 0, 99,   0,    0,    0,    4,    3,    2,    1,    1,    0,    0,    0,
        5,  0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
    EXPECT_EQ(TClusterHeader::Decode(bytes), h);
}

TEST(ClusterFormat, ClusterCountOfRecordSizes) {
    // The first cluster takes 8 bytes of data and each further one 28, and an empty record still
    // needs one cluster. So 36 = 8 + 28 fits in 2, 37 needs 3, and 128 leaves 120 after the first,
    // which takes 5 more.
    struct Case {
        std::int64_t length, clusters;
    } cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {36, 2}, {37, 3}, {64, 3}, {65, 4}, {128, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(ClusterCount(c.length), c.clusters) << c.length;
}

TEST(ClusterFormat, ReadClusterHeaderAnswersTheUserValue) {
    TempFolder temp;
    // Three magic bytes and the 32 header bytes make 35. UserValue is the seventh 32-bit field, at
    // bytes 27 to 30 of the file, so 31 bytes hold it whole and 30 lose its last byte.
    std::string part = "qp3";
    std::uint8_t header[ClusterHeaderSize];
    TClusterHeader h;
    h.UserValue = 20261217;
    h.Encode(header);
    part.append(reinterpret_cast<const char*>(header), sizeof header);
    WriteWholeFile(temp.path / "full.qc3", part);
    WriteWholeFile(temp.path / "bad-magic.qc3", "XYZ" + part.substr(3));
    WriteWholeFile(temp.path / "31.qc3", part.substr(0, 31));
    WriteWholeFile(temp.path / "30.qc3", part.substr(0, 30));

    EXPECT_EQ(ReadClusterHeader(temp.path / "full.qc3"), 20261217);
    EXPECT_EQ(ReadClusterHeader(temp.path / "bad-magic.qc3"), 20261217); // the magic is not checked
    EXPECT_EQ(ReadClusterHeader(temp.path / "31.qc3"), 20261217);
    // A file too short for the value gives 0, the same answer as a missing file.
    EXPECT_EQ(ReadClusterHeader(temp.path / "30.qc3"), 0);
    EXPECT_EQ(ReadClusterHeader(temp.path / "missing.qc3"), 0);
    if (::geteuid() != 0) { // root opens anything
        // A file that exists but cannot be opened raises, unlike one that is missing.
        std::filesystem::permissions(temp.path / "full.qc3", std::filesystem::perms::none);
        EXPECT_THROW(ReadClusterHeader(temp.path / "full.qc3"), EFOpenError);
    }
}

namespace {
// Of each 97 bytes, 60 follow a short pattern and 37 are random, so the data shrinks but not to
// almost nothing. The same seed gives the same bytes in each run.
std::vector<std::uint8_t> SomeBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 97 < 60 ? i % 7 : random());
    return bytes;
}
} // namespace

TEST(ClusterFormat, CompressorAndDecompressorRoundTripWithProgress) {
    std::vector<std::uint8_t> body = SomeBytes(300000, 1);
    TMemoryStream packed;
    std::vector<double> compressing, inflating;
    {
        // The whole length is announced before any data arrives, which gives the progress fraction
        // its base; the two writes below add up to it.
        TQP3Compressor z(packed, static_cast<std::int64_t>(body.size()),
                         [&](const void*, std::uint8_t stage, double f) {
                             EXPECT_EQ(stage, psCompress);
                             compressing.push_back(f);
                         });
        z.Write(body.data(), 1000);
        z.Write(body.data() + 1000, body.size() - 1000);
        z.Finish();
    }
    // Must stop the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(compressing.empty());
    EXPECT_DOUBLE_EQ(compressing.back(), 1.0);
    // It is a plain zlib stream.
    std::vector<std::uint8_t> check(body.size());
    // Goes in as the room available and comes back as the number of bytes inflated.
    uLongf checkSize = check.size();
    ASSERT_EQ(uncompress(check.data(), &checkSize, packed.Memory(), packed.Size()), Z_OK);
    EXPECT_EQ(check, body);

    // Writing left the position at the end, so the decompressor would find nothing without this.
    packed.SetPosition(0);
    TQP3Decompressor unz(packed, static_cast<std::int64_t>(body.size()),
                         [&](const void*, std::uint8_t stage, double f) {
                             EXPECT_EQ(stage, psInflate);
                             inflating.push_back(f);
                         });
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(unz.ReadBody(out));
    EXPECT_EQ(out, body);
    ASSERT_FALSE(inflating.empty());
    EXPECT_DOUBLE_EQ(inflating.back(), 1.0);
}

TEST(ClusterFormat, InflationIsBoundedByTheAnnouncedSize) {
    std::vector<std::uint8_t> body(100000, 'a');
    std::vector<std::uint8_t> packed(compressBound(body.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, body.data(), body.size()), Z_OK);
    packed.resize(packedSize);

    // Takes the input by value, so packed can be passed again and again although the copy is moved
    // into the stream.
    auto inflate = [&](std::vector<std::uint8_t> input, std::int64_t total, std::vector<std::uint8_t>& out) {
        TMemoryStream source;
        source.Assign(std::move(input));
        return TQP3Decompressor(source, total, nullptr).ReadBody(out);
    };
    std::vector<std::uint8_t> out;
    // Fewer bytes announced than the stream holds: damaged, and never more than announced held.
    EXPECT_FALSE(inflate(packed, 1000, out));
    EXPECT_LE(out.size(), 1000u);
    ASSERT_TRUE(inflate(packed, 100000, out));
    EXPECT_EQ(out, body);
    // More announced than the stream holds: a damaged part, and memory stays near what it gave.
    EXPECT_FALSE(inflate(packed, 0x7fffffff, out));
    // Room for 2^31 - 1 bytes was announced but 100000 came out, so the buffer has to grow with
    // the data and not with the announcement.
    EXPECT_LE(out.capacity(), 1u << 20);
    // Cut short, garbage, and an empty source.
    EXPECT_FALSE(
        inflate(std::vector<std::uint8_t>(packed.begin(), packed.begin() + packed.size() / 2), 100000, out));
    EXPECT_FALSE(inflate(SomeBytes(5000, 7), 100000, out));
    EXPECT_FALSE(inflate({}, 10, out));
    EXPECT_FALSE(inflate({}, 0, out)); // no stream at all, not even an empty one
    // Compressing nothing still gives a few bytes of zlib stream, which is what sets this accepted
    // case apart from the empty source above.
    std::vector<std::uint8_t> empty(compressBound(0));
    uLongf emptySize = empty.size();
    ASSERT_EQ(compress(empty.data(), &emptySize, nullptr, 0), Z_OK);
    empty.resize(emptySize);
    EXPECT_TRUE(inflate(empty, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(Streams, MemoryAndFileStreamsReadWriteSeek) {
    TempFolder temp;
    TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    m.SetPosition(6);
    // One byte longer than the word, so the zero left at the end terminates the string.
    char word[6] = {};
    m.ReadBuffer(word, 5);
    EXPECT_STREQ(word, "world");
    // The position is already at the end, 11, and ReadBuffer raises when it cannot deliver the
    // full count.
    EXPECT_THROW(m.ReadBuffer(word, 1), EReadError);
    m.SetPosition(20); // past the end: a write fills the gap with zeros
    m.WriteBuffer("!", 1);
    EXPECT_EQ(m.Size(), 21);
    // Index 15 lies in the gap from 11 to 19 that the write at 20 left behind.
    EXPECT_EQ(m.Bytes()[15], 0);
    EXPECT_THROW(m.Seek(-1, TSeekOrigin::Beginning), EStreamError);

    m.SaveToFile(temp.path / "m.bin");
    {
        TFileStream f(temp.path / "m.bin", TFileMode::OpenReadWrite);
        EXPECT_EQ(f.Size(), 21);
        // Lands on byte 20, the "!", so the write replaces it and the size stays 21.
        f.Seek(-1, TSeekOrigin::End);
        f.WriteBuffer("?", 1);
        TMemoryStream copy;
        // A count of 0 copies the whole source from its start, even though the write left f at its
        // end.
        EXPECT_EQ(copy.CopyFrom(f, 0), 21);
        EXPECT_EQ(copy.Bytes().back(), '?');
        f.SetSize(5);
        EXPECT_EQ(f.Size(), 5);
    }
    TMemoryStream back;
    back.LoadFromFile(temp.path / "m.bin");
    EXPECT_EQ(std::string(back.Bytes().begin(), back.Bytes().end()), "hello");
    EXPECT_THROW(TFileStream(temp.path / "none", TFileMode::OpenRead), EFOpenError);
    // The path names a directory, which must be refused like a file that is not there.
    EXPECT_THROW(TFileStream(temp.path, TFileMode::OpenRead), EFOpenError);
}
