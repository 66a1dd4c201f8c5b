// The streams of a step being recorded: in memory while small, in a temporary file past the spill
// size, and that file kept for the next step to write over once the stream is emptied.
#include "foundation/ChangeMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace foundation;

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

std::vector<std::uint8_t> ReadAll(TSpillStream& stream) {
    stream.SetPosition(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()) + 100, 0xEE);
    std::size_t got = 0;
    while (std::size_t n = stream.Read(bytes.data() + got, bytes.size() - got))
        got += n;
    bytes.resize(got);
    return bytes;
}

// After a large spill the stream is emptied and written again, smaller: whatever the kept file
// held beyond the new end is never read, sized or sought to, and a growth reads as zeros.
TEST(SpillStreamTest, AStreamWrittenOverItsKeptFileShowsOnlyItsOwnBytes) {
    constexpr std::size_t big = TSpillStream::SpillSize + 300000;
    constexpr std::size_t small = TSpillStream::SpillSize + 1000;
    struct TCase {
        const char* name;
        std::size_t second; // bytes of the second filling
    } cases[] = {{"smaller, still spilled", small}, {"small, in memory", 1000}, {"larger", big + 5000}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSpillStream stream;
        const std::vector<std::uint8_t> first = Bytes(big, 1);
        stream.WriteBuffer(first.data(), first.size());
        ASSERT_EQ(stream.InMemory(), nullptr);
        stream.SetSize(0);
        stream.SetPosition(0);
        EXPECT_EQ(stream.Size(), 0);
        EXPECT_TRUE(ReadAll(stream).empty());

        const std::vector<std::uint8_t> second = Bytes(c.second, 2);
        stream.WriteBuffer(second.data(), second.size());
        EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(c.second));
        EXPECT_EQ(ReadAll(stream), second);
        EXPECT_EQ(stream.Seek(0, TSeekOrigin::End), static_cast<std::int64_t>(c.second));

        // Cut, then grown: the grown part is zeros, not the first filling's bytes.
        stream.SetSize(static_cast<std::int64_t>(c.second / 2));
        EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(c.second / 2));
        stream.SetSize(static_cast<std::int64_t>(c.second));
        std::vector<std::uint8_t> expected(second.begin(), second.begin() + c.second / 2);
        expected.resize(c.second, 0);
        EXPECT_EQ(ReadAll(stream), expected);

        // A write past the end leaves zeros between.
        stream.SetPosition(static_cast<std::int64_t>(c.second) + 10);
        const std::uint8_t tail[3] = {9, 8, 7};
        stream.WriteBuffer(tail, sizeof tail);
        expected.resize(c.second + 10, 0);
        expected.insert(expected.end(), tail, tail + 3);
        EXPECT_EQ(ReadAll(stream), expected);
    }
}

} // namespace
