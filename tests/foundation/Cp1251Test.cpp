#include "foundation/Cp1251.h"

#include <gtest/gtest.h>

#include <iconv.h>

using namespace foundation;

namespace {

// The system's own converter (glibc iconv), as a second opinion on the table.
std::string IconvToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    std::string in = bytes, out(16, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<unmapped>";
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

TEST(Cp1251, EveryByteMatchesIconvAndRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string utf8 = Cp1251ToUtf8(byte);
        if (b != 0x98) { // unassigned in the code page; we keep it as U+0098
            EXPECT_EQ(utf8, IconvToUtf8(byte)) << "byte " << b;
        }
        EXPECT_EQ(Utf8ToCp1251(utf8), byte) << "byte " << b;
        all += byte;
    }
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, UnmappableAndMalformedBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    };
    const Case cases[] = {
        {"Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
        {"Ёё №5 €", "\xA8\xB8 \xB9"
                    "5 \x88"},
        {"a\xE4\xB8\xADz", "a?z"}, // CJK character: not in the code page
        {"\xF0\x9F\x98\x80", "?"}, // emoji
        {"x\xFFy", "x?y"},         // stray byte
        {"\xC3", "?"},             // truncated sequence
        {"\xC0\xAF", "??"},        // overlong "/"
        {"\xED\xA0\x80", "???"},   // surrogate
        {"é", "?"},                // Latin-1 letter not in the code page
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_FALSE(IsValidUtf8("x\xFFy"));
    EXPECT_TRUE(IsValidUtf8("Ёжик"));
}

TEST(Cp1251, CaseFoldingCoversCyrillic) {
    EXPECT_EQ(UpperCaseText("ёжик Ѓ ґ abc ß"), "ЁЖИК Ѓ Ґ ABC ß");
    EXPECT_EQ(LowerCaseText("ЁЖИК ЎЄ ABC"), "ёжик ўє abc");
    EXPECT_EQ(UpperCaseText("a\xFF"
                            "b"),
              "A\xFF"
              "B");
    EXPECT_TRUE(SameTextCI("Библиотека\\Плитка", "БИБЛИОТЕКА\\плитка"));
    EXPECT_TRUE(SameTextCI("ёлка", "ЁЛКА"));
    EXPECT_FALSE(SameTextCI("елка", "ёлка"));
    EXPECT_FALSE(SameTextCI("abc", "abcd"));
    EXPECT_LT(CompareTextCI("abc", "ABD"), 0);
    EXPECT_GT(CompareTextCI("b", "A"), 0);
    EXPECT_LT(CompareTextCI("ab", "AB c"), 0);
    EXPECT_LT(CompareTextCI("Агат", "борщ"), 0);
    // Letters fold to lower case before ordering: "_" sorts before "A" as before "a".
    EXPECT_LT(CompareTextCI("_", "A"), 0);
    EXPECT_LT(CompareTextCI("[", "a"), 0);
    // ASCII against Cyrillic and a malformed byte, which sorts after every character.
    EXPECT_LT(CompareTextCI("Z", "а"), 0);
    EXPECT_GT(CompareTextCI("a\xFF", "aZ"), 0);
    EXPECT_GT(CompareTextCI("a\xFF", "aя"), 0);
    EXPECT_LT(CompareStr("B", "a"), 0); // case-sensitive: code point order
    EXPECT_GT(CompareStr("я", "z"), 0);
}
