#pragma once
// Text in memory is UTF-8; files and wire formats that hold single-byte text use Windows-1251.
// This unit is the one converter between the two, and the one place that decides how letters fold
// when names and texts are compared without regard to case.
//
// Case folding covers the letters Windows-1251 can hold: ASCII A-Z, the Russian alphabet with Ё and
// the other Cyrillic letters of the code page (U+0400..U+045F, Ґ/ґ). Every other character compares
// as it stands. The ordering of CompareTextCI is the order of the folded code points: a total order
// consistent with SameTextCI, suitable for sorted lists searched by bisection.
#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// UTF-8 to Windows-1251. A character the code page cannot hold, and every byte of a malformed UTF-8
// sequence, becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8. Every byte maps to one character (the unassigned 0x98 to U+0098), so
// Utf8ToCp1251(Cp1251ToUtf8(b)) == b for any bytes b.
std::string Cp1251ToUtf8(std::string_view bytes);

// The Unicode character of one Windows-1251 byte; and the byte of a character (-1 when unmappable).
char32_t Cp1251ByteToChar(unsigned char byte);
int CharToCp1251Byte(char32_t ch);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// One step of UTF-8 decoding at byte offset pos (< text.size()). A malformed byte gives valid ==
// false, length 1 and code = the byte's value.
struct Utf8Char {
    char32_t code;
    std::size_t length;
    bool valid;
};
Utf8Char DecodeUtf8At(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t ch);

// Case of one character, by the rules above.
char32_t UpperCaseChar(char32_t ch);
char32_t LowerCaseChar(char32_t ch);

// Case of a whole text. Malformed bytes are kept as they are. Folding never changes the byte length
// of a character, so byte positions in the result match those of the input.
std::string UpperCaseText(std::string_view text);
std::string LowerCaseText(std::string_view text);

// Comparison without regard to case: < 0, 0, > 0.
int CompareTextCI(std::string_view a, std::string_view b);
bool SameTextCI(std::string_view a, std::string_view b);

// Case-sensitive comparison in code point order (plain byte order of UTF-8): < 0, 0, > 0.
int CompareStr(std::string_view a, std::string_view b);

} // namespace foundation
