/*
 * Checks, against a real folder tree, how backslash paths written in any letter case become paths
 * on disk and stay below a root. Plain resolution comes first, then the rule that judges a path by
 * its text alone, then confinement that also looks at links on disk, and last the calls that open
 * files and create folders. A sibling folder outside the root holds a file whose text must survive
 * every refused call.
 */
#include "foundation/ConfinedPath.h"
#include "foundation/OsPath.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// googletest builds a new fixture object for each test, so links and files that one test adds are
// never seen by the next.
struct PathFixture : ::testing::Test {
    TempFolder dir;
    fs::path root;
    void SetUp() override {
        root = dir.path / "Program";
        fs::create_directories(root / "Lib" / "Плитка");
        fs::create_directories(dir.path / "outside");
        WriteWholeFile(root / "Lib" / "Плитка" / "Opus.JPG", "tile");
        WriteWholeFile(dir.path / "outside" / "secret.txt", "secret");
    }
};

} // namespace

TEST_F(PathFixture, FormatPathsResolveWithoutRegardToCase) {
    EXPECT_EQ(FormatPathToOs("Lib\\Tiles\\a.jpg"), fs::path("Lib/Tiles/a.jpg"));
    EXPECT_EQ(ResolvePathCI(root, "lib\\ПЛИТКА\\opus.jpg"), root / "Lib" / "Плитка" / "Opus.JPG");
    // Parts found on disk take their stored spelling; from the first missing part, here "new", the
    // text is kept as given.
    EXPECT_EQ(ResolvePathCI(root, "LIB\\плитка\\new\\x.jpg"), root / "Lib" / "Плитка" / "new" / "x.jpg");
    // Empty parts, "." and the trailing separator all drop out of the result.
    EXPECT_EQ(ResolvePathCI(root, "Lib\\\\.\\Плитка\\"), root / "Lib" / "Плитка");
    EXPECT_EQ(ResolvePathCI(root, (root / "LIB").string()), root / "Lib"); // absolute: base unused
    // Two names differing only in case: the exact one wins, else the first in byte order.
    WriteWholeFile(root / "a.txt", "1");
    WriteWholeFile(root / "A.txt", "2");
    EXPECT_EQ(ResolvePathCI(root, "a.txt"), root / "a.txt");
    // "A.TXT" matches neither name exactly, and 'A' (0x41) sorts before 'a' (0x61), so A.txt wins.
    EXPECT_EQ(ResolvePathCI(root, "A.TXT"), root / "A.txt");
    EXPECT_TRUE(FindEntryCI(root / "missing", "x").empty());
}

TEST(ConfinedPath, RulesForOutsidePaths) {
    struct Case {
        const char* path;
        bool ok;
    };
    // Only a whole part equal to ".." is refused, so "a..b" and "..." pass, yet "a\..\b" fails
    // although it would end below the root. A colon fails after a single leading letter, as in
    // "c:file", but passes in "ab:c". Paths that name just the root, such as ".", fail too.
    const Case cases[] = {
        {"lib\\tiles\\a.jpg", true},
        {"lib/tiles/a.jpg", true},
        {"a\\\\b", true},
        {"./a", true},
        {"a..b\\c", true},
        {"...", true},
        {"ab:c", true},
        {"", false},
        {"\\", false},
        {".", false},
        {"..", false},
        {"a\\..\\b", false},
        {"a/../../x", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"C:\\Windows", false},
        {"c:file", false},
        {"lib\\..", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(IsConfinedRelativePath(c.path, &error), c.ok) << c.path;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.path;
        }
    }
    // The explicit length keeps the zero byte in the view; built from a plain literal, it would
    // end at "a".
    EXPECT_FALSE(IsConfinedRelativePath(std::string_view("a\0b", 3)));
}

TEST_F(PathFixture, ConfinedPathsStayUnderTheRoot) {
    std::string error;
    auto p = ConfinePath(root, "lib\\плитка\\OPUS.jpg", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(*p, root / "Lib" / "Плитка" / "Opus.JPG");
    EXPECT_EQ(*ConfinePath(root, "Lib\\new\\file.dat"), root / "Lib" / "new" / "file.dat");
    EXPECT_FALSE(ConfinePath(root, "..\\outside\\secret.txt", &error));
    EXPECT_FALSE(ConfinePath(root, "/etc/passwd"));

    // A link below the root is refused whether it points out or in.
    fs::create_directory_symlink(dir.path / "outside", root / "Lib" / "out");
    fs::create_directory_symlink(root / "Lib" / "Плитка", root / "Lib" / "in");
    // The link is asked for as "OUT", so it has to be found without regard to case before it can
    // be refused.
    EXPECT_FALSE(ConfinePath(root, "lib\\OUT\\secret.txt", &error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_FALSE(ConfinePath(root, "lib\\in\\Opus.JPG"));

    // The root itself may be reached through a link.
    fs::create_directory_symlink(root, dir.path / "root-link");
    EXPECT_TRUE(ConfinePath(dir.path / "root-link", "Lib\\Плитка\\Opus.JPG"));
}

TEST_F(PathFixture, LongPathsAreConfinedAndCreatedAlikeUpToWhatTheSystemTakes) {
    // Deep but within the system's limit: both accept it, and the folders are made.
    std::string deep;
    // Twelve parts of 201 bytes make 2412, below Linux's 4096-byte path limit; doubled, 4824 goes
    // past it. Each name stays under the 255-byte limit that the 300-letter name below breaks.
    for (int i = 0; i < 12; ++i)
        deep += std::string(200, static_cast<char>('a' + i)) + "\\";
    std::string error;
    ASSERT_TRUE(CreateConfinedDirectories(root, deep, &error)) << error;
    auto p = ConfinePath(root, deep + "file.dat", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(fs::is_directory(p->parent_path()));
    // Past the system's limit: both refuse it and say so.
    std::string deeper = deep + deep;
    EXPECT_FALSE(CreateConfinedDirectories(root, deeper, &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_FALSE(ConfinePath(root, deeper + "file.dat", &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_FALSE(ConfinePath(root, std::string(300, 'n'), &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST_F(PathFixture, OpeningAndCreatingDoNotFollowLinks) {
    std::string error;
    int fd = OpenConfined(root, "LIB\\плитка\\opus.jpg", O_RDONLY, 0, &error);
    ASSERT_GE(fd, 0) << error;
    char buf[8] = {};
    // The file holds "tile", so 4 of the 8 bytes asked for come back.
    EXPECT_EQ(::read(fd, buf, sizeof buf), 4);
    ::close(fd);

    ASSERT_TRUE(CreateConfinedDirectories(root, "Update\\lib\\tiles", &error)) << error;
    EXPECT_TRUE(fs::is_directory(root / "Update" / "lib" / "tiles"));
    // The spelling differs from the folders just made, so the new file must land in those and not
    // in a second tree.
    fd = OpenConfined(root, "update\\LIB\\tiles\\new.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644, &error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    EXPECT_TRUE(fs::exists(root / "Update" / "lib" / "tiles" / "new.dat"));

    // A file that is a link, and a folder that is a link: neither is followed.
    fs::create_symlink(dir.path / "outside" / "secret.txt", root / "Lib" / "secret.txt");
    // O_TRUNC would empty the outside file if the link were followed; the text read back at the
    // end shows it was not.
    EXPECT_LT(OpenConfined(root, "Lib\\secret.txt", O_WRONLY | O_TRUNC, 0, &error), 0);
    fs::create_directory_symlink(dir.path / "outside", root / "Lib" / "out");
    EXPECT_LT(OpenConfined(root, "Lib\\out\\secret.txt", O_RDONLY, 0, &error), 0);
    EXPECT_FALSE(CreateConfinedDirectories(root, "Lib\\out\\deeper", &error));
    EXPECT_FALSE(fs::exists(dir.path / "outside" / "deeper"));
    EXPECT_EQ(ReadWholeFile(dir.path / "outside" / "secret.txt"), "secret");
    EXPECT_LT(OpenConfined(root, "..\\outside\\secret.txt", O_RDONLY, 0, &error), 0);
}
