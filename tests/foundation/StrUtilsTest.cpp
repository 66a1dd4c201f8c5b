#include "foundation/StrUtils.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using namespace foundation;

extern "C" const std::uint32_t valtiro_fixed_file_info[13];

TEST(StrUtils, Splitting) {
    struct Case {
        const char* sep;
        const char* text;
        TStringList pieces;
    };
    const Case cases[] = {
        {";", "a;;b;", {"a", "", "b"}},
        {";", "", {}},
        {";", ";", {""}},
        {";", "abc", {"abc"}},
        {"::", "a::b:::c", {"a", "b", ":c"}},
        {";", ";;x", {"", "", "x"}},
        {"", "ab", {"ab"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.sep, c.text), c.pieces) << c.sep << " / " << c.text;

    EXPECT_EQ(SplitByChars(",;", "a,b;;c"), (TStringList{"a", "b", "", "c"}));
    EXPECT_EQ(SplitByChars(",", "a,"), (TStringList{"a", ""}));
    EXPECT_EQ(SplitByChars("ж", "ёжик"), (TStringList{"ё", "ик"})); // whole characters
    EXPECT_EQ(SplitByChars(";", ""), (TStringList{""}));
}

TEST(StrUtils, SplitQuotedAndQuoteAndEscape) {
    struct Case {
        const char* text;
        TStringList fields;
    };
    const Case cases[] = {
        {"a;\"b;c\";d", {"a", "b;c", "d"}},
        {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {"line$\\nnext;$5;$\\", {"line\r\nnext", "$5", "$\\"}},
        {"ab\"c;d\"e;f", {"abc;de", "f"}}, // quotes open and close inside a field
        {"a;", {"a"}},
        {"a;;", {"a", ""}},
        {"", {}},
        {";", {""}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitQuoted(c.text, ';'), c.fields) << c.text;

    EXPECT_EQ(QuoteAndEscape("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(QuoteAndEscape("a\r\nb"), "\"a$\\n$\\nb\"");
    EXPECT_EQ(QuoteAndEscape(""), "\"\"");
    // A field written by QuoteAndEscape reads back whole (line breaks as CR LF each).
    for (std::string text : {"x;y", "q\"\"q", "Плитка; \"Опус\"", "$\\n literal"}) {
        TStringList back = SplitQuoted(QuoteAndEscape(text) + ";next", ';');
        ASSERT_EQ(back.size(), 2u) << text;
        EXPECT_EQ(back[0], text == "$\\n literal" ? "\r\n literal" : text);
    }
}

TEST(StrUtils, CharactersAndCase) {
    EXPECT_EQ(ReplaceChars("a/b\\c", "/\\", "--"), "a--b--c");
    EXPECT_EQ(ReplaceChars("ёж", "ж", "zh"), "ёzh");
    EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2u);
    EXPECT_EQ(CountOccurrences("ab", "xabyab"), 2u);
    EXPECT_EQ(CountOccurrences("q", "abc"), 0u);
    EXPECT_EQ(CountOccurrences("", "abc"), 0u);
    EXPECT_EQ(PosNoCase("LIB", "c:\\lib\\x"), 4u);
    EXPECT_EQ(PosNoCase("плитка", "Моя ПЛИТКА"), 8u); // byte position: "Моя " is 7 bytes
    EXPECT_EQ(PosNoCase("zz", "abc"), 0u);
    EXPECT_EQ(CapitalizeFirst("пЛИТКА"), "Плитка");
    EXPECT_EQ(CapitalizeFirst("hELLO"), "Hello");
    EXPECT_EQ(CapitalizeFirst(""), "");
}

TEST(StrUtils, Transliteration) {
    struct Case {
        const char* text;
        const char* latin;
        const char* identifier;
    };
    const Case cases[] = {
        {"Ёжик-2", "YOjik-2", "YOjik_2"},
        {"Объём", "Obtzyom", "Obtzyom"},
        {"Щука и Шило", "SHuka_i_SHilo", "SHuka_i_SHilo"},
        {"Йод Ьъ", "Iod_MZtz", "Iod_MZtz"},
        {"Юла Яхта Чай Цех Хлеб Жук", "YUla_YAhta_CHai_Ceh_Hleb_Juk", "YUla_YAhta_CHai_Ceh_Hleb_Juk"},
        {"абвгдезийклмнопрстуфхцчшщъыьэюя", "abvgdeziiklmnoprstufhcchshshtzimzeyuya",
         "abvgdeziiklmnoprstufhcchshshtzimzeyuya"},
        {"Tiles 30x60 (new).jpg", "Tiles_30x60_(new).jpg", "Tiles_30x60__new__jpg"},
        {"é€", "é€", "__"}, // one "_" per character, not per byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Transliterate(c.text), c.latin) << c.text;
        EXPECT_EQ(ToIdentifier(c.text), c.identifier) << c.text;
    }
}

TEST(StrUtils, NumbersUnderEitherSeparator) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5},     {"1,5", true, 1.5},  {"-2.25", true, -2.25}, {"+3", true, 3},
        {" 7 ", true, 7},       {".5", true, 0.5},   {"5.", true, 5},        {"1e3", true, 1000},
        {"2,5E-1", true, 0.25}, {"", false, 0},      {"-", false, 0},        {"+", false, 0},
        {".", false, 0},        {"1.2.3", false, 0}, {"1,234.5", false, 0},  {"abc", false, 0},
        {"1e", false, 0},       {"inf", false, 0},   {"nan", false, 0},      {"1e400", false, 0},
        {"0x10", false, 0},     {"12a", false, 0},   {"- 1", false, 0},
    };
    for (char local : {'.', ','}) {
        ScopedDecimalSeparator sep(local);
        for (const Case& c : cases) {
            double v = -99;
            EXPECT_EQ(TryTextToFloat(c.text, v), c.ok) << c.text << " local " << local;
            if (c.ok) {
                EXPECT_DOUBLE_EQ(v, c.value) << c.text;
            } else {
                EXPECT_EQ(v, -99) << "untouched on failure: " << c.text;
            }
        }
        float f = 0;
        EXPECT_TRUE(TryTextToFloatExt("1,5", f));
        EXPECT_EQ(f, 1.5f);
        EXPECT_FALSE(TryTextToFloatExt("1e39", f)); // beyond single precision
        // The texts we write read back exactly.
        for (double x : {0.1, -1234.5678, 1e-300, 6.02214076e23}) {
            double back = 0;
            ASSERT_TRUE(TryTextToFloat(FloatToText(x), back)) << FloatToText(x);
            EXPECT_EQ(back, x);
        }
        EXPECT_EQ(FormatFixed(1.5, 2), local == ',' ? "1,50" : "1.50");
    }
    {
        ScopedDecimalSeparator sep('\'');
        EXPECT_FALSE(ForeignDecimalSeparator().has_value());
        double v = 0;
        EXPECT_TRUE(TryTextToFloat("1'5", v));
        EXPECT_EQ(v, 1.5);
        EXPECT_FALSE(TryTextToFloat("1.5", v));
    }
}

TEST(StrUtils, PathForms) {
    struct Case {
        const char* path;
        const char* stripped;
    };
    const Case cases[] = {
        {"C:\\tiles.jpg\\a.jpg", "C:\\tiles.jpg\\a"},
        {"lib/x.tar.gz", "lib/x.tar"},
        {"dir.ext\\file", "dir.ext\\file"},
        {"dir.ext/file", "dir.ext/file"},
        {"noext", "noext"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripFileExt(c.path), c.stripped) << c.path;

    EXPECT_EQ(IncludeTrailingBackslash("Lib"), "Lib\\");
    EXPECT_EQ(IncludeTrailingBackslash("Lib\\"), "Lib\\");
    EXPECT_EQ(IncludeTrailingBackslash(""), "");
    EXPECT_EQ(ExcludeTrailingSlash("a/b/"), "a/b");
    EXPECT_EQ(ExcludeTrailingSlash("a\\b\\\\"), "a\\b\\");
    EXPECT_EQ(ExcludeTrailingSlash("a"), "a");
    EXPECT_EQ(ExcludeTrailingSlash(""), "");
    EXPECT_EQ(ToBackslashPath("a/b\\c/"), "a\\b\\c\\");
    EXPECT_EQ(ToSlashPath("a\\b/c\\"), "a/b/c/");
}

TEST(StrUtils, Versions) {
    EXPECT_EQ(VersionToString(0x0001000200030004ull), "1.2.3.4");
    EXPECT_EQ(VersionToString(0xFFFF00000000FFFFull), "65535.0.0.65535");
    TempFolder dir;
    EXPECT_EQ(GetFileVersion(dir.path / "missing.exe"), 0u);
    WriteWholeFile(dir.path / "plain.bin", std::string(5000, 'z'));
    EXPECT_EQ(GetFileVersion(dir.path / "plain.bin"), 0u);
    // A fixed version record after a 2 MB prefix (beyond the first read chunk, straddling nothing).
    std::string image(2 * 1024 * 1024 - 8, '\0');
    // Its signature is read from the program's own record: a literal copy of it in this program
    // could come first in the program file, and the search of the program's own record below would
    // find that.
    const std::uint32_t record[] = {valtiro_fixed_file_info[0],
                                    valtiro_fixed_file_info[1],
                                    0x00050006,
                                    0x00070008,
                                    0x00010002,
                                    0x00030004};
    image.append(reinterpret_cast<const char*>(record), sizeof record);
    WriteWholeFile(dir.path / "tool.exe", image);
    EXPECT_EQ(VersionToString(GetFileVersion(dir.path / "tool.exe")), "1.2.3.4");
    // The test program itself carries the project's version record, and that is what is found.
    const std::uint64_t own = std::uint64_t(valtiro_fixed_file_info[4]) << 32 | valtiro_fixed_file_info[5];
    EXPECT_NE(own, 0u);
    EXPECT_EQ(GetFileVersion("/proc/self/exe"), own);
}

TEST(StrUtils, DeleteDirectoryTree) {
    TempFolder dir;
    fs::path root = dir.path / "tree";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(dir.path / "outside");
    WriteWholeFile(root / "f.txt", "1");
    WriteWholeFile(root / ".hidden", "1");
    WriteWholeFile(root / "a" / "b" / "g.txt", "2");
    WriteWholeFile(dir.path / "outside" / "keep.txt", "3");
    fs::create_directory_symlink(dir.path / "outside", root / "a" / "link");
    EXPECT_TRUE(DeleteDirectoryTree(root.string() + "/"));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(dir.path / "outside" / "keep.txt")); // the link was not followed
    EXPECT_FALSE(DeleteDirectoryTree(dir.path / "nothing-here"));
    fs::create_directory_symlink(dir.path / "outside", dir.path / "link-to-outside");
    EXPECT_TRUE(DeleteDirectoryTree(dir.path / "link-to-outside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "link-to-outside")));
    EXPECT_TRUE(fs::exists(dir.path / "outside" / "keep.txt"));
}
