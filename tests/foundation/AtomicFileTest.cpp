/*
 * Checks AtomicWriteFile by what it leaves on disk: the content, the mode, links, the error text
 * and stray temporary files. Each test works in a temporary folder of its own, so the entries
 * found there come from that test alone.
 */
#include "foundation/AtomicFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace foundation;

TEST(AtomicFile, ReplacesContentKeepsModeAndLeavesNoTemporaryFiles) {
    TempFolder dir;
    fs::path file = dir.path / "conf.ini";
    ASSERT_TRUE(AtomicWriteFile(file, "first"));
    EXPECT_EQ(ReadWholeFile(file), "first");
    ::chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(AtomicWriteFile(file, std::string(100000, 'x'), &error)) << error;
    EXPECT_EQ(ReadWholeFile(file), std::string(100000, 'x'));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also holds the file type, so only the permission bits are compared. A replacement
    // made as a new file would lose 0640 unless the mode were carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(AtomicWriteFile(file, ""));
    EXPECT_EQ(ReadWholeFile(file), "");
    // Only conf.ini may remain after three writes; a leftover temporary would raise the count.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FollowsALinkAndKeepsIt) {
    TempFolder dir;
    fs::create_directory(dir.path / "real");
    fs::path real = dir.path / "real" / "settings.ini";
    ASSERT_TRUE(AtomicWriteFile(real, "old"));
    fs::create_symlink(real, dir.path / "link.ini");
    ASSERT_TRUE(AtomicWriteFile(dir.path / "link.ini", "new"));
    // Both checks are needed: a rename onto the link's own path would put a plain file there and
    // leave the real one with "old".
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.ini"));
    EXPECT_EQ(ReadWholeFile(real), "new");
}

TEST(AtomicFile, FailureLeavesTargetAndReportsIt) {
    TempFolder dir;
    std::string error;
    EXPECT_FALSE(AtomicWriteFile(dir.path / "missing" / "x.ini", "data", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    fs::create_directory(dir.path / "folder");
    EXPECT_FALSE(AtomicWriteFile(dir.path / "folder", "data", &error));
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
    if (::geteuid() != 0) { // root may write into a read-only folder
        fs::path ro = dir.path / "ro";
        fs::create_directory(ro);
        ASSERT_TRUE(AtomicWriteFile(ro / "f", "keep"));
        // The file itself stays writable, but no entry can be made in or renamed within the
        // folder, so an overwrite in place would succeed and fail this test.
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(AtomicWriteFile(ro / "f", "lost"));
        // Rights come back before the check so that the folder can also be emptied afterwards.
        fs::permissions(ro, fs::perms::owner_all);
        EXPECT_EQ(ReadWholeFile(ro / "f"), "keep");
    }
}

TEST(AtomicFile, TheNextSaveOfAFileRemovesTheTemporariesAKilledSaveOfItLeft) {
    TempFolder dir;
    fs::path file = dir.path / "project.qdp";
    ASSERT_TRUE(AtomicWriteFile(file, "old"));
    // What a save killed before its rename leaves, and names that only look alike.
    for (const char* name : {".project.qdp.0123456789.tmp", ".project.qdp.abcdefghij.tmp"})
        WriteWholeFile(dir.path / name, "half");
    // Each name misses the pattern in one way: another file's name, five characters instead of
    // ten, capitals, no leading dot, or a further ending.
    const std::vector<std::string> others = {".other.qdp.0123456789.tmp", ".project.qdp.short.tmp",
                                             ".project.qdp.ABCDEFGHIJ.tmp", "project.qdp.0123456789.tmp",
                                             ".project.qdp.0123456789.tmp.bak"};
    for (const std::string& name : others)
        WriteWholeFile(dir.path / name, "keep");
    ASSERT_TRUE(AtomicWriteFile(file, "new"));
    EXPECT_EQ(ReadWholeFile(file), "new");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    // A directory listing has no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = others;
    expected.push_back("project.qdp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}
