/*
 * Converts between UTF-8 and single-byte text, and folds and compares text by the same character
 * rules. One table gives the character of each high byte, and two reverse tables are derived from
 * it at compile time, so a change to the first carries over to both. DecodeUtf8At is the common
 * step of conversion, validation, case mapping and comparison. It moves on by at least one byte
 * even on malformed input, so the loops built on it end.
 */
#include "foundation/Cp1251.h"

#include <algorithm>
#include <array>

namespace foundation {

namespace {

// Characters of the bytes 0x80..0xFF. 0x98 is unassigned in the code page; it maps to U+0098 so that
// every byte survives a round trip through UTF-8.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// Reverse lookup for U+0400..U+045F (the Cyrillic block the code page covers almost whole); 0 =
// not in the code page.
constexpr std::array<unsigned char, 0x60> MakeCyrillicBytes() {
    std::array<unsigned char, 0x60> bytes{};
    for (int i = 0; i < 128; ++i) {
        char16_t ch = kHighHalf[static_cast<std::size_t>(i)];
        // Byte 0xC0 holds U+0410, so bytes[0x10] becomes 0xC0. Stored values start at 0x80, which
        // leaves 0 free to mark a gap.
        if (ch >= 0x0400 && ch < 0x0460) bytes[ch - 0x0400] = static_cast<unsigned char>(0x80 + i);
    }
    return bytes;
}
constexpr std::array<unsigned char, 0x60> kCyrillicBytes = MakeCyrillicBytes();

// The other characters of the high half, sorted, for the reverse lookup by bisection.
struct CharByte {
    char16_t ch;
    unsigned char byte;
};
// Sizes the second table exactly. The condition must stay the same as in MakeOtherBytes, or that
// table would overflow or keep zero entries that break its order.
constexpr std::size_t kOtherCount = [] {
    std::size_t n = 0;
    for (char16_t ch : kHighHalf)
        n += (ch < 0x0400 || ch >= 0x0460) ? 1 : 0;
    return n;
}();
constexpr std::array<CharByte, kOtherCount> MakeOtherBytes() {
    std::array<CharByte, kOtherCount> other{};
    std::size_t n = 0;
    for (int i = 0; i < 128; ++i) {
        char16_t ch = kHighHalf[static_cast<std::size_t>(i)];
        if (ch < 0x0400 || ch >= 0x0460) other[n++] = {ch, static_cast<unsigned char>(0x80 + i)};
    }
    for (std::size_t i = 1; i < n; ++i) // insertion sort, at compile time
        for (std::size_t j = i; j > 0 && other[j - 1].ch > other[j].ch; --j) {
            CharByte t = other[j - 1];
            other[j - 1] = other[j];
            other[j] = t;
        }
    return other;
}
constexpr std::array<CharByte, kOtherCount> kOtherBytes = MakeOtherBytes();

} // namespace

char32_t Cp1251ByteToChar(unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(kHighHalf[byte - 0x80]);
}

// Returns an int so that -1 differs from all byte values. U+0490 lies past the Cyrillic block and
// is found by bisection, giving 0xA5.
int CharToCp1251Byte(char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);
    if (ch >= 0x0400 && ch < 0x0460) {
        unsigned char b = kCyrillicBytes[ch - 0x0400];
        // Some characters of the block have no byte, such as U+0450; their entry is 0.
        return b ? b : -1;
    }
    auto it = std::lower_bound(kOtherBytes.begin(), kOtherBytes.end(), ch,
                               [](const CharByte& e, char32_t c) { return char32_t(e.ch) < c; });
    // lower_bound gives the first entry not below ch, so equality must still be checked: U+0081
    // lands on the entry for U+0098 and yields -1.
    return it != kOtherBytes.end() && char32_t(it->ch) == ch ? it->byte : -1;
}

Utf8Char DecodeUtf8At(std::string_view text, std::size_t pos) {
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byteAt(pos);
    // Length 1 makes the caller try again at the very next byte, so a broken sequence does not
    // swallow the valid text after it.
    const Utf8Char bad{b0, 1, false};
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t length;
    char32_t code;
    char32_t minimum;
    // The lead byte's high bits give the length, and minimum is the smallest code that needs that
    // length. For C3 A9 the code starts as 3 and becomes (3 << 6) | 0x29 = 0xE9, above the minimum
    // 0x80.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, code = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, code = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, code = b0 & 0x07, minimum = 0x10000;
    } else {
        return bad;
    }
    // A sequence cut off by the end of the text is malformed. This must come before the loop,
    // which reads the following bytes unchecked.
    if (pos + length > text.size()) return bad;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char b = byteAt(pos + i);
        if ((b & 0xC0) != 0x80) return bad;
        code = (code << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong. Four bytes can carry values
    // up to 0x1FFFFF, hence the upper limit.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return bad;
    return {code, length, true};
}

// Does not check ch, which must be at most 0x10FFFF. U+0416 gives 0xC0 | 0x10 = D0 and 0x80 | 0x16
// = 96.
void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        Utf8Char c = DecodeUtf8At(utf8, pos);
        pos += c.length;
        int b = c.valid ? CharToCp1251Byte(c.code) : -1;
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
    // ASCII (most names and numbers) is the same in both.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
        ++ascii;
    if (ascii == bytes.size()) return std::string(bytes);
    std::string out(bytes.data(), ascii);
    // Just an estimate: a high byte takes two or three bytes in UTF-8, for example three for 0x88
    // (U+20AC), and the string grows if needed.
    out.reserve(bytes.size() * 2);
    for (std::size_t i = ascii; i < bytes.size(); ++i)
        AppendUtf8(out, Cp1251ByteToChar(static_cast<unsigned char>(bytes[i])));
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char c = DecodeUtf8At(text, pos);
        if (!c.valid) return false;
        pos += c.length;
    }
    return true;
}

// The ranges mirror those of LowerCaseChar and must change together with them. Both cases of a
// pair have the same UTF-8 length, on which the matching byte positions of the mapped text rest.
// U+0451 minus 0x50 gives U+0401.
char32_t UpperCaseChar(char32_t ch) {
    if (ch >= 'a' && ch <= 'z') return ch - 32;
    if (ch >= 0x0430 && ch <= 0x044F) return ch - 0x20;
    if (ch >= 0x0450 && ch <= 0x045F) return ch - 0x50;
    if (ch == 0x0491) return 0x0490;
    return ch;
}

// This is also the fold behind CompareTextCI, so a change here alters the order of lists sorted
// with it.
char32_t LowerCaseChar(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') return ch + 32;
    if (ch >= 0x0410 && ch <= 0x042F) return ch + 0x20;
    if (ch >= 0x0400 && ch <= 0x040F) return ch + 0x50;
    if (ch == 0x0490) return 0x0491;
    return ch;
}

namespace {

template <class Fold>
std::string MapCase(std::string_view text, Fold fold) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char c = DecodeUtf8At(text, pos);
        // A malformed byte is copied raw; encoding its value as a character would turn one byte
        // into two.
        if (c.valid)
            AppendUtf8(out, fold(c.code));
        else
            out += text[pos];
        pos += c.length;
    }
    return out;
}

// Folded character for ordering; a malformed byte sorts after every character.
char32_t FoldedAt(std::string_view text, std::size_t& pos) {
    Utf8Char c = DecodeUtf8At(text, pos);
    pos += c.length;
    // Byte 0xFF gives 0x1100FF. The offset lies past the last Unicode character, and different
    // malformed bytes stay different.
    return c.valid ? LowerCaseChar(c.code) : 0x110000 + c.code;
}

} // namespace

std::string UpperCaseText(std::string_view text) {
    return MapCase(text, UpperCaseChar);
}

std::string LowerCaseText(std::string_view text) {
    return MapCase(text, LowerCaseChar);
}

int CompareTextCI(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Two ASCII characters (most names) fold without decoding.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        // The OR is below 0x80 just when both bytes are ASCII. The fold below must agree with
        // LowerCaseChar, or the order would depend on which path a pair of characters takes.
        if ((ca | cb) < 0x80) {
            const char32_t x = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
            const char32_t y = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
            if (x != y) return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        // Each text has its own position because the two characters may differ in byte length.
        char32_t x = FoldedAt(a, i);
        char32_t y = FoldedAt(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    // All characters compared so far are equal, so the text with something left is the greater:
    // "ab" sorts before "abc".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool SameTextCI(std::string_view a, std::string_view b) {
    return CompareTextCI(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) {
    // compare() promises just the sign of its result, which is reduced here to -1, 0 or 1.
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace foundation
