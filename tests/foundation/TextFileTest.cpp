/*
 * Runs TTextFile and TDump against in-memory streams and real files, checking how lines are split,
 * numbers written and byte positions counted. Text is either laid out by hand or written by one
 * object and read back by another, which holds both sides to the same format. The decimal
 * separator is shared state outside the file object and is set for one scope at a time. A writer
 * is ended, closed or flushed before its output is compared.
 */
#include "foundation/TextFile.h"

#include "foundation/StrUtils.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace foundation;

// Whole lists are compared, so a surplus empty line at the end fails too. CR LF closes a line
// without opening another: two in a row give two empty lines, not three.
TEST(TextFile, LineEndsAsTheReaderSeesThem) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nlast", {"a", "last"}}, // no final CR LF: last line whole
        {"x\ry\r\n", {"x\ry"}},       // CR + other byte stays
        {"l1\nl2\r\n", {"l1\nl2"}},   // lone LF is ordinary
        {"end\r", {"end"}},           // CR at the very end
        {"\r\n\r\n", {"", ""}},
        {"\xCF\xEB\xE8\xF2\xEA\xE0\r\n", {"Плитка"}}, // Windows-1251 on disk, UTF-8 in memory
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        TTextFile file(in, TTextFile::fmRead);
        std::vector<std::string> got;
        while (!file.Eof())
            got.push_back(file.ReadLine());
        EXPECT_EQ(got, c.lines) << c.bytes;
        EXPECT_EQ(file.ReadLine(), "");
    }
}

TEST(TextFile, LongLinesCrossTheBuffer) {
    std::string longLine(TTextFile::kBufferSize * 2 + 7, 'q');
    std::string bytes = std::string(TTextFile::kBufferSize - 1, 'p') + "\r\n" + longLine + "\r\nz";
    std::istringstream in(bytes);
    TTextFile file(in, TTextFile::fmRead);
    EXPECT_EQ(file.ReadLine().size(), TTextFile::kBufferSize - 1); // CR is the last buffered byte
    // Both bytes of the line end count, although LF lies beyond the first buffer: kBufferSize - 1
    // letters plus 2.
    EXPECT_EQ(file.GetPosition(), static_cast<std::int64_t>(TTextFile::kBufferSize + 1));
    EXPECT_EQ(file.ReadLine(), longLine);
    EXPECT_EQ(file.ReadLine(), "z");
    EXPECT_TRUE(file.Eof());
    // Goes back to the final z after the end was reached, so seeking has to undo the end state as
    // well.
    file.SetPosition(static_cast<std::int64_t>(bytes.size() - 1));
    EXPECT_FALSE(file.Eof());
    EXPECT_EQ(file.ReadLine(), "z");
}

TEST(TextFile, ValuesRoundTripUnderEitherSeparator) {
    for (char writer : {'.', ','}) {
        for (char reader : {'.', ','}) {
            std::stringstream s;
            {
                ScopedDecimalSeparator sep(writer);
                // A stringstream is both an input and an output stream; the cast settles which
                // constructor is meant.
                TTextFile out(static_cast<std::ostream&>(s), TTextFile::fmCreate);
                out.WriteInteger(-42);
                out.WriteByte(255);
                out.WriteFloat(1.5);
                out.WriteFloat(-0.1);
                out.WriteDAffineVector(1, 2.25, -3e-5);
                out.WriteLine("not a number");
                out.WriteString("Текст");
            }
            ScopedDecimalSeparator sep(reader);
            std::istringstream in(s.str());
            TTextFile file(in, TTextFile::fmRead);
            EXPECT_EQ(file.ReadInteger(), -42);
            EXPECT_EQ(file.ReadIntValue(), 255);
            EXPECT_EQ(file.ReadFloat(), 1.5);
            // Doubles near 0.1 lie about 1.4e-17 apart, so this tolerance lets only the exact
            // value through.
            EXPECT_NEAR(file.ReadFloat(), -0.1, 1e-17);
            auto v = file.ReadDAffineVector();
            EXPECT_EQ(v[0], 1);
            EXPECT_EQ(v[1], 2.25);
            // Rounding to 18 decimals can shift a value by up to 5e-19, which matters for one this
            // small.
            EXPECT_NEAR(v[2], -3e-5, 1e-18);
            // The line is used up although it yields 0, so the next read gets the text after it.
            EXPECT_EQ(file.ReadFloat(), 0); // does not parse
            EXPECT_EQ(file.ReadString(), "Текст");
        }
    }
    ScopedDecimalSeparator comma(',');
    std::ostringstream s;
    {
        TTextFile out(s, TTextFile::fmCreate);
        out.WriteFloat(1.5);
    }
    EXPECT_EQ(s.str(), "1,500000000000000000\r\n");
}

TEST(TextFile, ModesOnRealFiles) {
    TempFolder dir;
    fs::path path = dir.path / "contour.txt";
    WriteWholeFile(path, "old content that must go\r\n");
    {
        TTextFile f(path, TTextFile::fmCreate);
        EXPECT_TRUE(f.Open());
        EXPECT_FALSE(f.StreamNotOwned());
        f.WriteLine("one");
    }
    EXPECT_EQ(ReadWholeFile(path), "one\r\n");
    {
        TTextFile f(path, TTextFile::fmAppend);
        f.WriteLine("two");
    }
    {
        TTextFile f(dir.path / "new.txt", TTextFile::fmAppend); // append creates a missing file
        f.WriteInteger(7);
    }
    EXPECT_EQ(ReadWholeFile(path), "one\r\ntwo\r\n");
    EXPECT_EQ(ReadWholeFile(dir.path / "new.txt"), "7\r\n");
    {
        TTextFile f(path, TTextFile::fmRead);
        EXPECT_EQ(f.ReadLine(), "one");
        // Counts the bytes handed out, three letters and CR LF, not what was read ahead.
        EXPECT_EQ(f.GetPosition(), 5);
        f.SetPosition(0);
        EXPECT_EQ(f.ReadLine(), "one");
    }
    // Many lines: more than one buffer's worth goes through.
    {
        TTextFile f(path, TTextFile::fmCreate);
        // The digits take 10 + 180 + 2700 + 16000 bytes and the line ends 10000, together 28890.
        for (int i = 0; i < 5000; ++i)
            f.WriteInteger(i);
        f.Flush();
        EXPECT_EQ(f.GetPosition(), static_cast<std::int64_t>(ReadWholeFile(path).size()));
    }
    {
        TTextFile f(path, TTextFile::fmRead);
        int expected = 0;
        while (!f.Eof())
            EXPECT_EQ(f.ReadInteger(), expected++);
        // expected has also counted the lines, so a file cut short fails here even when each
        // number read was right.
        EXPECT_EQ(expected, 5000);
    }
    EXPECT_THROW(TTextFile(dir.path / "missing.txt", TTextFile::fmRead), ETextFileError);
    EXPECT_THROW(TTextFile(dir.path / "no" / "such.txt", TTextFile::fmCreate), ETextFileError);
}

TEST(TextFile, DumpWritesOnlyWhenOpen) {
    TDump dump;
    WriteDumpLine(&dump, "dropped");
    // A null target drops the line just as a closed dump does. The casts pick the overload, since
    // a bare nullptr would fit both.
    WriteDumpLine(static_cast<TDump*>(nullptr), "dropped");
    WriteDumpLine(static_cast<TTextFile*>(nullptr), "dropped");
    std::ostringstream s;
    dump.OpenOnStream(s);
    WriteDumpLine(&dump, "TBaseObject 12");
    WriteDumpLine(&dump, "  TBaseList 13");
    dump.Close();
    WriteDumpLine(&dump, "dropped");
    EXPECT_EQ(s.str(), "TBaseObject 12\r\n  TBaseList 13\r\n");
    TempFolder dir;
    dump.Open(dir.path / "dump.txt");
    WriteDumpLine(&dump, "x");
    dump.Close();
    EXPECT_EQ(ReadWholeFile(dir.path / "dump.txt"), "x\r\n");
}
