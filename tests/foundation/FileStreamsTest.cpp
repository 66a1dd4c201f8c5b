// Temporary streams that leave nothing behind, named file streams, and positioned access to files.
#include "TempFolder.h"

#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

using namespace foundation;

// Counts the names that begin with the prefix: rfind with position 0 can match at the start and
// nowhere else.
int CountTempFiles(const std::filesystem::path& folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("qp3_temp", 0) == 0) ++n;
    return n;
}

// Sets TMPDIR for the lifetime of the guard.
struct ScopedTmpDir {
    std::string previous;
    bool had;
    explicit ScopedTmpDir(const std::string& dir) {
        const char* p = std::getenv("TMPDIR");
        // Remembers whether the variable existed at all, so the destructor can tell an unset
        // TMPDIR from an empty one and remove it instead of setting it to "".
        had = p != nullptr;
        if (had) previous = p;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (had)
            ::setenv("TMPDIR", previous.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
};

TEST(TempFileStreamTest, TwoStreamsHaveTheirOwnFilesAndLeaveNothingBehind) {
    TempFolder temp;
    // Has to stand before the streams, which pick their folder when constructed. Being declared
    // after temp, it also restores TMPDIR before the folder is removed.
    ScopedTmpDir tmp(temp.path.string());
    auto a = std::make_unique<TTempFileStream>();
    auto b = std::make_unique<TTempFileStream>();
    EXPECT_NE(a->Path(), b->Path());
    EXPECT_EQ(a->Path().filename().string().rfind("qp3_temp", 0), 0u);
    EXPECT_EQ(a->Path().parent_path(), temp.path);
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::fstat(a->Handle(), &sa), 0);
    ASSERT_EQ(::fstat(b->Handle(), &sb), 0);
    // The files have no names on disk to compare, so the inode numbers behind the open handles
    // show that they are two files.
    EXPECT_NE(sa.st_ino, sb.st_ino);
    // Nobody else can open them: no name is left in the folder while they are open.
    EXPECT_EQ(CountTempFiles(temp.path), 0);

    a->WriteBuffer("hello", 5);
    b->WriteBuffer("x", 1);
    // The write left the position at 5; without going back there would be nothing to read.
    a->SetPosition(0);
    char buffer[5] = {};
    a->ReadBuffer(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(b->Size(), 1);
    a.reset();
    b.reset();
    EXPECT_EQ(CountTempFiles(temp.path), 0);
    // Stricter than the count above: it also notices a leftover under some other name.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path));
}

TEST(TempFileStreamTest, FailuresRaiseTheirTexts) {
    TempFolder temp;
    {
        // A folder that does not exist fails at the path step, a folder that cannot be written to
        // at the filename step, and the two texts differ.
        ScopedTmpDir tmp((temp.path / "missing").string());
        try {
            TTempFileStream s;
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed to get temp path: ", 0), 0u) << e.what();
        }
    }
    // Root is not held back by permission bits, so the locked folder would raise nothing.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(temp.path / "locked");
        // Read and execute without write: the folder can be found and entered, but no file can be
        // created in it.
        std::filesystem::permissions(temp.path / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        ScopedTmpDir tmp((temp.path / "locked").string());
        try {
            TTempFileStream s;
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed to get temp filename: ", 0), 0u) << e.what();
        }
    }
}

TEST(NamedFileStreamTest, KeepsItsName) {
    TempFolder temp;
    std::string name = (temp.path / "journal.dat").string();
    {
        TNamedFileStream s(name, TFileMode::Create);
        EXPECT_EQ(s.FileName, name);
        s.WriteBuffer("abc", 3);
    }
    // The creating stream went out of scope above, so this opens a closed file and sees all 3
    // bytes.
    TNamedFileStream r(name, TFileMode::OpenRead);
    EXPECT_EQ(r.Size(), 3);
    EXPECT_THROW(TNamedFileStream((temp.path / "none").string(), TFileMode::OpenRead), EFOpenError);
}

TEST(FileStreamTest, PositionedReadsAndWritesLeaveThePositionAndTruncateCuts) {
    TempFolder temp;
    std::string name = (temp.path / "steps.dat").string();
    TFileStream s(name, TFileMode::Create);
    s.WriteBuffer("0123456789", 10);
    s.SetPosition(4);
    // Four bytes from offset 8 cover 8 to 11, so the size becomes 12 while the position stays at
    // 4.
    s.WriteBufferAt(8, "abcd", 4); // overwrites 8-9, grows the file by two
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.Size(), 12);
    char got[16] = {};
    // Asks for 16 bytes but 6 remain between offset 6 and the end at 12. A short read returns its
    // count and does not raise.
    EXPECT_EQ(s.ReadAt(6, got, sizeof got), 6u);
    EXPECT_EQ(std::string(got, 6), "67abcd");
    EXPECT_EQ(s.ReadAt(12, got, 4), 0u); // at the end
    EXPECT_EQ(s.Position(), 4);
    // A write past the end leaves a hole of zeros.
    s.WriteBufferAt(14, "z", 1);
    // Offsets 12 and 13 were never written and read as zeros, with "z" at 14. The expected string
    // needs its explicit length because a plain literal would end at the first zero.
    EXPECT_EQ(s.ReadAt(12, got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), std::string("\0\0z", 3));
    s.Truncate(5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 4);
    s.SetPosition(9);
    // Position 9 is already past the end at 5, and cutting to 3 does not pull it back.
    s.Truncate(3); // the position stays beyond the end, as after a seek
    EXPECT_EQ(s.Position(), 9);
    EXPECT_EQ(ReadWholeFile(name), "012");
    EXPECT_THROW(s.WriteBufferAt(-1, "x", 1), EWriteError);
    EXPECT_THROW(s.ReadAt(-1, got, 1), EReadError);
    EXPECT_THROW(s.Truncate(-1), EStreamError);
    // A file opened for reading only: the write raises and the file keeps its bytes.
    TFileStream r(name, TFileMode::OpenRead);
    EXPECT_THROW(r.WriteBufferAt(0, "x", 1), EWriteError);
    EXPECT_EQ(ReadWholeFile(name), "012");
}

} // namespace
