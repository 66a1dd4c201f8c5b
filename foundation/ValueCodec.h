#pragma once
// The codec of the strings, numbers and blobs stored in catalogue, resource and update files: the
// plain bytes are combined with a fixed scramble table, compressed with zlib at level 9, and the plain
// length goes in front:
//
//   offset 0, 4 bytes   n, the plain length (little-endian, signed 32-bit)
//   offset 4 .. end     one zlib stream (RFC 1950) whose inflated form is the n scrambled bytes
//
// An empty plain value is encoded as no bytes at all. The scramble table is a format constant that
// every writer and reader of the data files shares; it hides nothing and protects no secret.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace foundation {

// Damaged encoded data: the zlib stream is corrupt or ends before the stated length.
class ECodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The 241 bytes of the scramble table: byte i of a value is combined by exclusive-or with entry
// (i mod 241). The scramble word is its first four bytes read little-endian.
extern const std::array<std::uint8_t, 241> kScrambleTable;
std::uint32_t ScrambleWord();

// Combines bytes with the table in place (the operation is its own inverse).
void ScrambleBytes(char* data, std::size_t count);

// Encoded value of bytes (an empty string for none).
std::string EncodeValue(std::string_view bytes);
// Encoded value of a text: its characters in Windows-1251, as the data files hold them.
std::string EncodeString(std::string_view text);
// Encoded value of a double's 8 bytes.
std::string EncodeDouble(double value);

// The plain bytes of an encoded value. Input of 4 bytes or fewer, and a stated length of 0 or less,
// give no bytes. Throws ECodecError when the compressed data is damaged or yields fewer bytes than
// stated; never reads past the input, and allocates only as the data actually inflates.
std::string DecodeValue(std::string_view encoded);
// The text of an encoded string (Windows-1251 back to UTF-8).
std::string DecodeString(std::string_view encoded);
// The double of an encoded value, or 0 unless exactly 8 bytes come out.
double DecodeDouble(std::string_view encoded);

// A single 32-bit integer exclusive-or the scramble word; the two are the same operation.
std::int32_t ScrambleInteger(std::int32_t value);
std::int32_t UnscrambleInteger(std::int32_t value);

} // namespace foundation
