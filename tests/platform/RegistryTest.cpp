// The registry file: a private per-user file, values read back by key and name without regard to
// case, other keys and lines kept, a write that cannot be made changing nothing.
#include "platform/Registry.h"
#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Points XDG_CONFIG_HOME into a temporary folder for each test, so that RegistryFile() lands there
// and the user's own settings stay untouched.
class Registry : public ::testing::Test {
protected:
    TempFolder temp;
    void SetUp() override { setenv("XDG_CONFIG_HOME", (temp.path / "config").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    static unsigned Mode(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask leaves only the permission bits. The struct starts zeroed, so a path that
        // cannot be read gives 0, which matches none of the modes expected below.
        return st.st_mode & 0777;
    }
};

TEST_F(Registry, ValuesAreWrittenPrivatelyAndReadBackWithoutRegardToCase) {
    EXPECT_EQ(RegistryFile(), temp.path / "config" / "ValtiroWeb" / "registry.ini");
    std::int64_t value = 0;
    EXPECT_FALSE(RegistryReadInteger("Software\\ValtiroWeb", "AppID", value)) << "nothing is made by a read";
    EXPECT_FALSE(fs::exists(RegistryFile().parent_path()));
    ASSERT_TRUE(RegistryWriteInteger("Software\\ValtiroWeb", "AppID", 17));
    EXPECT_EQ(Mode(RegistryFile()), 0600u);
    EXPECT_EQ(Mode(RegistryFile().parent_path()), 0700u);
    ASSERT_TRUE(RegistryWriteInteger("Software\\Other", "Value", -3));
    // Same key and name in other letter case: the line is replaced where it stands. The section
    // keeps its first spelling, while the value takes the newest, hence "appid=18" under
    // "[Software\ValtiroWeb]" in the text below.
    ASSERT_TRUE(RegistryWriteInteger("software\\valtiroweb", "appid", 18));
    EXPECT_TRUE(RegistryReadInteger("SOFTWARE\\VALTIROWEB", "AppId", value));
    EXPECT_EQ(value, 18);
    EXPECT_TRUE(RegistryReadInteger("Software\\Other", "Value", value));
    EXPECT_EQ(value, -3);
    EXPECT_EQ(ReadWholeFile(RegistryFile()),
              "[Software\\ValtiroWeb]\nappid=18\n[Software\\Other]\nValue=-3\n");
    EXPECT_EQ(Mode(RegistryFile()), 0600u);
}

TEST_F(Registry, AValueThatIsNoIntegerReadsAsMissingAndAnUnwritableFolderChangesNothing) {
    fs::create_directories(temp.path / "config" / "ValtiroWeb");
    WriteWholeFile(RegistryFile(), "; kept\n[Software\\ValtiroWeb]\nAppID=12a\nName = text\n");
    std::int64_t value = 0;
    // "12a" starts with digits, but a number followed by other text is refused whole, not read as
    // 12.
    EXPECT_FALSE(RegistryReadInteger("Software\\ValtiroWeb", "AppID", value));
    ASSERT_TRUE(RegistryWriteInteger("Software\\ValtiroWeb", "Count", 2));
    EXPECT_EQ(ReadWholeFile(RegistryFile()),
              "; kept\n[Software\\ValtiroWeb]\nAppID=12a\nName = text\nCount=2\n");
    // The registry's folder is a file.
    fs::remove_all(temp.path / "config");
    // A plain file now stands where the folder would have to be made, so the write must report
    // failure and leave that file empty.
    WriteWholeFile(temp.path / "config", "");
    EXPECT_FALSE(RegistryWriteInteger("Software\\ValtiroWeb", "AppID", 1));
    EXPECT_EQ(ReadWholeFile(temp.path / "config"), "");
}

} // namespace
