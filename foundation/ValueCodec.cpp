/*
 * Turns plain bytes into the stored form and back. EncodeValue scrambles, compresses and puts the
 * plain length in front; DecodeValue undoes these steps in reverse order, first in a single call
 * and, if that does not fit, piece by piece. The string and double functions only convert their
 * type to or from bytes around these two. Scrambling must come before compression on one side and
 * after inflation on the other, or existing files no longer read back.
 */
#include "foundation/ValueCodec.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Cp1251.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace foundation {

// Fixed bytes chosen once for this program (the first 241 bytes of SHA-256 over the texts
// "valtiro scramble table 0", "... 1", ...). Changing them makes every existing data file unreadable.
const std::array<std::uint8_t, 241> kScrambleTable = {
    0x28, 0x75, 0x13, 0x1D, 0x5C, 0xA1, 0xAB, 0x4C, 0x12, 0xB6, 0x57, 0xB3, 0xCC, 0x1F, 0xB3, 0xE4, 0xB8,
    0xE4, 0x55, 0x3C, 0x1D, 0x06, 0x85, 0x4E, 0x62, 0xDD, 0x9E, 0x65, 0xC5, 0x4E, 0x9C, 0xB9, 0xCF, 0x65,
    0xA5, 0xA9, 0x07, 0x1B, 0x66, 0xD1, 0x41, 0x48, 0xF8, 0xC9, 0xF6, 0xFA, 0x60, 0x5C, 0x12, 0xE2, 0xBD,
    0x90, 0x6E, 0xE7, 0x91, 0xCE, 0x23, 0x94, 0xD2, 0x0A, 0xE6, 0xC5, 0xCE, 0x5F, 0xF2, 0xDB, 0x76, 0x70,
    0x15, 0x89, 0xEB, 0x3A, 0x6C, 0x0B, 0x0B, 0xA5, 0x64, 0x41, 0xF6, 0x68, 0x1A, 0xE4, 0xC5, 0x28, 0xF8,
    0x75, 0x14, 0x80, 0x12, 0x55, 0x23, 0x01, 0x4B, 0x03, 0xB5, 0x39, 0x44, 0x4D, 0xB5, 0x4E, 0xE6, 0x97,
    0x91, 0x2D, 0x97, 0xD9, 0x0B, 0x3C, 0xD7, 0x9A, 0x8F, 0xA6, 0xDD, 0x9C, 0xBE, 0xE5, 0x3D, 0x90, 0xFA,
    0xC2, 0x55, 0xE0, 0xCF, 0x9C, 0xE1, 0x3F, 0xF4, 0xB4, 0xD6, 0xA2, 0x72, 0x70, 0x6E, 0x81, 0x50, 0xF6,
    0xFC, 0x58, 0x3C, 0x8B, 0x54, 0x9E, 0x69, 0x59, 0x21, 0x9D, 0x15, 0xF9, 0x32, 0x5D, 0xD3, 0x9E, 0xFA,
    0x8E, 0xF3, 0x1D, 0xD9, 0xF2, 0x83, 0xDF, 0xAE, 0xD2, 0x45, 0xF7, 0x42, 0xBE, 0x15, 0xF7, 0x47, 0xBF,
    0xCA, 0x91, 0xB0, 0x64, 0xD3, 0x65, 0xE9, 0x39, 0xFD, 0x75, 0xA1, 0xAA, 0x5F, 0x9E, 0x36, 0x35, 0x71,
    0xC5, 0x1D, 0x5C, 0x0E, 0xA7, 0xA5, 0x0C, 0xD6, 0x20, 0x56, 0x38, 0xD0, 0x78, 0x09, 0xB6, 0x54, 0x2C,
    0x1C, 0x89, 0x87, 0x8E, 0xB6, 0x99, 0x03, 0x00, 0xC5, 0x64, 0x14, 0x2A, 0xC2, 0x2D, 0xF9, 0x10, 0x69,
    0x6C, 0x2A, 0x48, 0xA2, 0x4B, 0x0D, 0x65, 0xE8, 0x3D, 0xA0, 0x15, 0x71, 0x62, 0x47, 0x5A, 0x0F, 0xC8,
    0x6E, 0x9D, 0x98,
};

// Built with shifts rather than a memory copy, so the word is the same on any processor byte
// order.
std::uint32_t ScrambleWord() {
    return std::uint32_t(kScrambleTable[0]) | std::uint32_t(kScrambleTable[1]) << 8 |
           std::uint32_t(kScrambleTable[2]) << 16 | std::uint32_t(kScrambleTable[3]) << 24;
}

// The table index starts at 0 on each call, so a value must be passed whole: byte 241 uses entry 0
// again and byte 300 uses entry 59, counted from the start of the data.
void ScrambleBytes(char* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        data[i] =
            static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ kScrambleTable[i % kScrambleTable.size()]);
}

std::string EncodeValue(std::string_view bytes) {
    std::string out;
    if (bytes.empty()) return out;
    // The length is read back as a signed 32-bit number; a larger one would turn negative and
    // decode as no bytes.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ECodecError("Value too large to encode");
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::string plain(bytes);
    ScrambleBytes(plain.data(), plain.size());
    // The worst-case size for this input, so compress2 cannot run out of room.
    uLong bound = compressBound(static_cast<uLong>(plain.size()));
    out.resize(4 + bound);
    // Lowest byte first: a length of 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    // Goes in as the room available and comes out as the bytes used, which the final resize trims
    // to.
    uLongf written = bound;
    int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &written,
                       reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 9);
    if (rc != Z_OK) throw ECodecError(std::string("Compression failed: ") + zError(rc));
    out.resize(4 + written);
    return out;
}

// The stored length counts Windows-1251 bytes, so a Cyrillic letter of two UTF-8 bytes counts as
// one.
std::string EncodeString(std::string_view text) {
    return EncodeValue(Utf8ToCp1251(text));
}

std::string EncodeDouble(double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return EncodeValue(std::string_view(bytes, sizeof bytes));
}

std::string DecodeValue(std::string_view encoded) {
    std::string out;
    // An empty value is stored as no bytes, so short input is a normal empty result and not an
    // error.
    if (encoded.size() <= 4) return out;
    std::uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= std::uint32_t(static_cast<std::uint8_t>(encoded[static_cast<std::size_t>(i)])) << (8 * i);
    const auto n = static_cast<std::int32_t>(raw);
    if (n <= 0) return out;
    const auto want = static_cast<std::size_t>(n);
    std::string_view input = encoded.substr(4);

    // The usual value in one call without a stream to set up: the whole input inflates to exactly
    // the stated length. Anything else (a length no input this short can give, a longer or damaged
    // stream) takes the step-by-step path below, which decides what such a value reads as.
    if (static_cast<std::int64_t>(want) <= static_cast<std::int64_t>(input.size()) * MaxInflationRatio + 64) {
        // The full size is allocated at once only because the ratio test above has tied it to the
        // input size.
        out.resize(want);
        if (InflateZlibBody(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                            reinterpret_cast<std::uint8_t*>(out.data()), want, nullptr)) {
            ScrambleBytes(out.data(), out.size());
            return out;
        }
        // The loop below counts progress by out.size(), so it must start from nothing.
        out.clear();
    }

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw ECodecError("Cannot start decompression");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), std::numeric_limits<uInt>::max()));
    // Grow the output only as bytes come out, so a forged length cannot make us allocate what the
    // input cannot hold.
    constexpr std::size_t kStep = 64 * 1024;
    int rc = Z_OK;
    while (out.size() < want) {
        std::size_t have = out.size();
        // With full steps the output grows to 64, 192 and then 448 KB. The cap at want means a
        // stream holding more than the stated length is cut there without an error.
        std::size_t step = std::min(kStep + have, want - have); // doubling, capped at what is left
        out.resize(have + step);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        zs.avail_out = static_cast<uInt>(step);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Drops the part of the step that inflate left unfilled, so the size is again the count of
        // real bytes.
        out.resize(have + (step - zs.avail_out));
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break; // input exhausted
        // Room is left but the input is used up, so another call could give nothing more.
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    // The zlib state is released before the checks below, since both of them may throw.
    inflateEnd(&zs);
    // Z_BUF_ERROR passes here because it only means that no progress was possible; the length
    // check then reports the truncated value.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw ECodecError(std::string("Damaged compressed value: ") + (zs.msg ? zs.msg : zError(rc)));
    if (out.size() < want) throw ECodecError("Compressed value ends before its stated length");
    ScrambleBytes(out.data(), out.size());
    return out;
}

std::string DecodeString(std::string_view encoded) {
    return Cp1251ToUtf8(DecodeValue(encoded));
}

double DecodeDouble(std::string_view encoded) {
    std::string bytes = DecodeValue(encoded);
    double value = 0;
    if (bytes.size() != sizeof value) return 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::int32_t ScrambleInteger(std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) ^ ScrambleWord());
}

std::int32_t UnscrambleInteger(std::int32_t value) {
    return ScrambleInteger(value);
}

} // namespace foundation
