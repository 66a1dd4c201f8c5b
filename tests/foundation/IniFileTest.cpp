/*
 * Checks that TIniFile reads and edits settings files without disturbing what it does not change.
 * The tests write through one object and then look at the raw bytes, at a second TIniFile on the
 * same path, or at the output of Python's configparser. Files are made or copied in a TempFolder,
 * so the test data stays untouched. Section and key names are matched without regard to case,
 * while the spelling in the file is kept.
 */
#include "foundation/IniFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Runs a Python script with the file as its argument; the script's output, or nothing when Python
// cannot run.
std::optional<std::string> RunPython(const std::string& script, const fs::path& file) {
    // Tries the import first, so that a machine without Python gives nullopt and a skipped test
    // instead of a failed one.
    if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) return std::nullopt;
    fs::path scriptFile = file.parent_path() / "reader.py";
    WriteWholeFile(scriptFile, script);
    // The quotes keep paths with spaces in one piece, and 2>&1 puts a Python traceback into the
    // compared output, where a failure shows it.
    std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

} // namespace

TEST(IniFile, HandWrittenWindowsFileReadsAndKeepsItsComments) {
    TempFolder dir;
    fs::path file = dir.path / "conf.ini";
    // Works on a copy, since the writes below change the file in place.
    fs::copy_file(fs::path(VALTIRO_TEST_DATA) / "conf.ini", file);
    const std::string original = ReadWholeFile(file);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Common", "Language", 0), 1);
    EXPECT_EQ(ini.ReadInteger("common", "UNIT", 0), 2);
    EXPECT_EQ(ini.ReadString("Proxy", "Server", ""), "proxy.local");
    EXPECT_EQ(ini.ReadInteger("PROXY", "port", 80), 3128);
    EXPECT_EQ(ini.ReadString("Update", "Server", ""), "http://example.invalid/lib/"); // quotes stripped
    EXPECT_EQ(ini.ReadInteger("Update", "UpdateMode", 1), 16);
    EXPECT_EQ(ini.ReadString("Project", "Name", ""), "Плитка"); // a Windows-1251 file
    EXPECT_EQ(ini.ReadString("Project", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Nowhere", "Server", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Proxy", "Server", 7), 7); // not a number
    // Language holds 1 in this file, and a nonzero number reads as true.
    EXPECT_TRUE(ini.ReadBool("Common", "Language", false));
    // Lists the names as the file spells them and in file order, though the lookups above use
    // other cases.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"COMMON", "proxy", "Update", "Project"}));
    EXPECT_EQ(ini.ReadSection("PROXY"), (std::vector<std::string>{"SERVER", "Port", "unknownKey"}));
    EXPECT_TRUE(ini.ValueExists("proxy", "UNKNOWNKEY"));
    EXPECT_FALSE(ini.SectionExists("Print"));

    // A write changes its one line and keeps everything else byte for byte.
    ini.WriteInteger("common", "LANGUAGE", 0);
    std::string expected = original;
    // The 13 characters of "language = 1 " include the spaces around the sign and the one at the
    // end. The new line drops them but keeps the file's lower-case key, not the "LANGUAGE" passed
    // in.
    expected.replace(expected.find("language = 1 "), 13, "language=0");
    EXPECT_EQ(ReadWholeFile(file), expected);

    // New keys go at the end of their section, new sections at the end of the file.
    ini.WriteString("Proxy", "Username", "ivan");
    ini.WriteString("Print", "Copies", "2");
    ini.WriteString("Project", "Name", "Кафель №1");
    std::string text = ReadWholeFile(file);
    // The new key goes right after the last line of its section, before the blank line that
    // separates it from [Update].
    EXPECT_NE(text.find("unknownKey=keep me\r\nUsername=ivan\r\n\r\n[Update]"), std::string::npos) << text;
    EXPECT_NE(text.find("Broken line without equals\r\n[Project]"), std::string::npos);
    // The new name is stored in Windows-1251 like the rest of the file. The literal is split after
    // \xB9 because the following "1" would otherwise be read as part of the hex escape.
    EXPECT_NE(text.find("Name=\xCA\xE0\xF4\xE5\xEB\xFC \xB9"
                        "1\r\n\r\n[Print]\r\nCopies=2\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("; Valtiro WEB settings\r\n;   edited by hand\r\n\r\n[COMMON]", 0), 0u);
    EXPECT_NE(text.find("; proxy of the office\r\n[proxy]"), std::string::npos);

    // Another reader of the same file sees all of it.
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("PRINT", "copies", ""), "2");
    EXPECT_EQ(again.ReadString("project", "name", ""), "Кафель №1");

    ini.DeleteKey("Proxy", "username");
    ini.EraseSection("Print");
    // again was opened before these deletions and still sees them, so a reader must not rely on
    // what it loaded first.
    EXPECT_FALSE(again.ValueExists("Proxy", "Username")); // changes on disk are seen
    EXPECT_FALSE(again.SectionExists("print"));
}

TEST(IniFile, FirstOccurrenceWinsAndLineBreaksCannotForgeLines) {
    TempFolder dir;
    fs::path file = dir.path / "a.ini";
    WriteWholeFile(file, "top=ignored\n[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("A", "top", "-"), "-"); // keys before any section belong to none
    // k occurs three times across [A] and [a]; the first, 1, is returned. j occurs just in the
    // second block and is still found under "A".
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
    EXPECT_EQ(ini.ReadInteger("A", "j", 0), 4); // a repeated section continues the first
    ini.WriteString("A", "k", "x\r\n[Proxy]\nPassword=evil");
    EXPECT_FALSE(ini.SectionExists("Proxy"));
    // A carriage return and a line feed each turn into one space, so "\r\n" gives two spaces and
    // "\n" one. The text stays on its own line and cannot open a section.
    EXPECT_EQ(ini.ReadString("A", "k", ""), "x  [Proxy] Password=evil");
    EXPECT_EQ(ReadWholeFile(file),
              "top=ignored\n[A]\nk=x  [Proxy] Password=evil\nk=2\n[a]\nk=3\nj=4\n"); // LF kept
    EXPECT_EQ(ini.ReadInteger("A", "missing", -5), -5);
    // Written as a subtraction because 2147483648 does not fit an int and so cannot simply be
    // negated.
    ini.WriteInteger("A", "neg", -2147483647 - 1);
    EXPECT_EQ(ini.ReadInteger("A", "neg", 0), INT32_MIN);
    ini.WriteString("A", "big", "2147483648");
    // One above the largest 32-bit integer, so the value counts as not a number and the default 9
    // is returned.
    EXPECT_EQ(ini.ReadInteger("A", "big", 9), 9);
}

TEST(IniFile, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
    TempFolder dir;
    TIniFile missingFolder(dir.path / "no" / "conf.ini");
    // A missing folder is no error for reading, which gives the default; the write is what raises.
    EXPECT_EQ(missingFolder.ReadString("S", "K", "d"), "d");
    EXPECT_THROW(missingFolder.WriteString("S", "K", "v"), EIniFileException);
    EXPECT_EQ(missingFolder.ReadString("S", "K", "d"), "d"); // the failed write is not half-kept
    // The failed write must not create the folder on its way.
    EXPECT_FALSE(fs::exists(dir.path / "no"));
}

TEST(IniFile, WrittenFileIsReadByPythonConfigparser) {
    TempFolder dir;
    fs::path file = dir.path / "conf.ini";
    {
        TIniFile ini(file);
        ini.WriteInteger("Common", "Language", 1);
        ini.WriteString("Update", "Server", "http://example.invalid/upd/rus/");
        ini.WriteBool("Proxy", "Auth", true);
        ini.WriteString("Project", "LastFile", "/home/user/Проекты/ванная.qp3");
        // Common is no longer the last section here, so the key must be inserted into the existing
        // one. The second Update/Server write likewise has to replace the first value.
        ini.WriteString("Common", "Unit", "mm");
        ini.WriteString("Update", "Server", "http://example.invalid/upd/eng/");
    }
    // strict=True makes configparser raise on a repeated section or key, so a write that appended
    // a duplicate would fail here. The file is opened as UTF-8, which a newly created file must
    // therefore be. configparser lowers the key names, hence "lastfile" in the expected output.
    const std::string script = R"(import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    c.read_file(f)
for s in c.sections():
    for k, v in c.items(s):
        print(s + '|' + k + '|' + v)
)";
    auto out = RunPython(script, file);
    if (!out) GTEST_SKIP() << "python3 with configparser is not available";
    EXPECT_EQ(*out, "Common|language|1\n"
                    "Common|unit|mm\n"
                    "Update|server|http://example.invalid/upd/eng/\n"
                    "Proxy|auth|1\n"
                    "Project|lastfile|/home/user/Проекты/ванная.qp3\n");
}

TEST(IniFile, StrayCarriageReturnsBeforeALineEndDoNotChangeTheTextAtEveryRewrite) {
    TempFolder dir;
    // Two forms of stray returns: in the middle of a file with mixed line ends, and on the last
    // line.
    for (std::string text : {std::string("[A]\nkey=1\r\r\nnext\r\n"), std::string("[A]\r\nkey=1\r\r\r\n")}) {
        WriteWholeFile(dir.path / "a.ini", text);
        TIniFile first(dir.path / "a.ini");
        EXPECT_EQ(first.ReadString("A", "key", ""), "1");
        std::string written = first.Text();
        WriteWholeFile(dir.path / "b.ini", written);
        TIniFile second(dir.path / "b.ini");
        // Text read, written out and read again must come back unchanged; otherwise a line would
        // gain or lose returns with each save.
        EXPECT_EQ(second.Text(), written);
    }
}
