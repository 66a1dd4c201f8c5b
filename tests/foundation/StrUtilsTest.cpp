#include "foundation/StrUtils.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace foundation;

// The version note of every program linked with the foundation library: its header (name size,
// record size, type), its owner's name and the fixed version record.
extern "C" const std::uint32_t valtiro_version_note[3 + 2 + 13];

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
        // Rounded to zero, a value has no sign; one that keeps a digit keeps it.
        EXPECT_EQ(FormatFixed(-0.00004, 1), local == ',' ? "0,0" : "0.0");
        EXPECT_EQ(FormatFixed(-0.0, 0), "0");
        EXPECT_EQ(FormatFixed(-0.06, 1), local == ',' ? "-0,1" : "-0.1");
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

namespace {

void Put(std::string& image, std::size_t at, std::uint32_t value, int bytes = 4) {
    if (image.size() < at + bytes) image.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        image[at + i] = static_cast<char>(value >> (8 * i));
}

// A fixed version record with the product version 1.2.3.4 (file version 5.6.7.8).
constexpr std::uint32_t fixedRecord[13] = {
    0xFEEF04BD, 0x00010000, 0x00050006, 0x00070008, 0x00010002, 0x00030004, 0x3F, 0, 0, 1, 0, 0, 0};
// A stray copy of a record's first words, with the product version 9.9.9.9.
constexpr std::uint32_t strayRecord[6] = {0xFEEF04BD, 0x00010000, 0, 0, 0x00090009, 0x00090009};

// A Windows program file: a stray record in its DOS stub, and in its one section the resource tree
// of one version resource (type 16, name 1, language 1033) holding the fixed record.
std::string WindowsProgram() {
    std::string image = "MZ";
    Put(image, 0x3C, 0x80); // the PE header's offset
    for (int i = 0; i < 6; ++i)
        Put(image, 0x40 + 4 * i, strayRecord[i]);
    Put(image, 0x80, 0x00004550); // "PE\0\0"
    Put(image, 0x84, 0x8664, 2);  // machine
    Put(image, 0x86, 1, 2);       // sections
    Put(image, 0x94, 240, 2);     // optional header size
    const std::size_t optional = 0x98;
    Put(image, optional, 0x20B, 2); // PE32+
    Put(image, optional + 108, 16); // data directories
    const std::uint32_t rva = 0x1000, raw = 0x200, versionAt = 0x58, versionSize = 92;
    Put(image, optional + 112 + 2 * 8, rva); // the resource directory
    Put(image, optional + 112 + 2 * 8 + 4, versionAt + versionSize);
    const std::size_t section = optional + 240;
    image.resize(section + 40, '\0');
    image.replace(section, 5, ".rsrc");
    Put(image, section + 8, versionAt + versionSize);  // virtual size
    Put(image, section + 12, rva);                     // virtual address
    Put(image, section + 16, versionAt + versionSize); // raw size
    Put(image, section + 20, raw);                     // raw offset
    // Three directory levels of one entry each, then the data entry.
    const std::uint32_t levels[3][2] = {{16, 0x80000018}, {1, 0x80000030}, {1033, 0x48}};
    for (int level = 0; level < 3; ++level) {
        Put(image, raw + 0x18 * level + 14, 1, 2);
        Put(image, raw + 0x18 * level + 16, levels[level][0]);
        Put(image, raw + 0x18 * level + 20, levels[level][1]);
    }
    Put(image, raw + 0x48, rva + versionAt);
    Put(image, raw + 0x4C, versionSize);
    // VS_VERSIONINFO: its length, the record's length, its type, its key, padding, the record.
    const std::size_t info = raw + versionAt;
    Put(image, info, versionSize, 2);
    Put(image, info + 2, sizeof fixedRecord, 2);
    const std::string key = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i)
        Put(image, info + 6 + 2 * i, static_cast<unsigned char>(key[i]), 2);
    for (int i = 0; i < 13; ++i)
        Put(image, info + 40 + 4 * i, fixedRecord[i]);
    return image;
}

} // namespace

TEST(StrUtils, Versions) {
    EXPECT_EQ(VersionToString(0x0001000200030004ull), "1.2.3.4");
    EXPECT_EQ(VersionToString(0xFFFF00000000FFFFull), "65535.0.0.65535");
    TempFolder dir;
    // The record counts only where the file's format keeps it: a record's words anywhere else (a
    // program's data, a stub, a file of another kind) are no version.
    std::string loose(2 * 1024 * 1024 - 8, '\0');
    loose.append(reinterpret_cast<const char*>(fixedRecord), sizeof fixedRecord);
    std::string elfLike = "\x7f"
                          "ELF";
    elfLike.append(loose);
    struct Case {
        const char* name;
        std::string bytes; // nothing written when empty
        const char* version;
    };
    const Case cases[] = {
        {"missing.exe", "", "0.0.0.0"},
        {"plain.bin", std::string(5000, 'z'), "0.0.0.0"},
        {"loose.bin", loose, "0.0.0.0"},
        {"elf-like", elfLike, "0.0.0.0"},
        {"tool.exe", WindowsProgram(), "1.2.3.4"},
        {"short.exe", WindowsProgram().substr(0, 0x230), "0.0.0.0"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) WriteWholeFile(dir.path / c.name, c.bytes);
        EXPECT_EQ(VersionToString(GetFileVersion(dir.path / c.name)), c.version) << c.name;
    }
    // The test program carries the project's version note, and that is what is found (the records
    // of this test sit in its data too).
    ASSERT_EQ(valtiro_version_note[0], 8u);
    ASSERT_EQ(valtiro_version_note[1], 52u);
    const std::uint32_t* own = valtiro_version_note + 5;
    EXPECT_EQ(own[0], 0xFEEF04BDu);
    const std::uint64_t ownVersion = std::uint64_t(own[4]) << 32 | own[5];
    EXPECT_NE(ownVersion, 0u);
    EXPECT_EQ(GetFileVersion("/proc/self/exe"), ownVersion);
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

// Equal texts give one shared string, whichever thread asks and however many other texts were
// asked for in between; texts that differ, however little, give strings of their own.
TEST(StrUtils, SharedTextsAreOnePerTextOnEveryThread) {
    const std::vector<std::string> texts = {"Position", "Positioo", "Position ", "Позиция", "",  "Y axis",
                                            "Z axis",   "Rotation", "Pivot",     "a",       "b", "c"};
    std::vector<const std::string*> first;
    for (const std::string& t : texts) {
        first.push_back(&SharedText(t));
        EXPECT_EQ(*first.back(), t);
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_NE(first[i], first[j]) << '"' << texts[i] << "\" and \"" << texts[j] << '"';
    auto check = [&](int rounds, std::vector<int>& wrong) {
        for (int r = 0; r < rounds; ++r)
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // A text made anew each time, as callers make them.
                const std::string copy(texts[(i * 7 + static_cast<std::size_t>(r)) % texts.size()]);
                const std::size_t k = (i * 7 + static_cast<std::size_t>(r)) % texts.size();
                if (&SharedText(copy) != first[k]) ++wrong[k];
            }
    };
    std::vector<int> here(texts.size()), there(texts.size());
    check(50, here);
    std::thread other([&] { check(50, there); });
    other.join();
    EXPECT_EQ(here, std::vector<int>(texts.size()));
    EXPECT_EQ(there, std::vector<int>(texts.size()));
}
