// Update packages: a program file packed into a cluster file and unpacked under its bare name.
#include "TempFolder.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/UpdatePackages.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;

// A package as another program might have written it: any stored name.
class TRawPackage : public TSimpleInterfaceObject, public IClusteredIO {
public:
    // Stored exactly as set, so a test can put separators, dots or nothing at all into the name
    // record.
    std::string Name;
    std::string Bytes;
    void Write(TClusterWriteContext& c) override {
        c.Writer->WriteString(tagPackageFileName, Name);
        c.Writer->WriteBuffer(tagPackageContent, Bytes.data(), Bytes.size());
    }
    // This class serves for writing only: it claims no record and creates no child.
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// Writes root as a program data cluster file. Passing another contentType gives a file that is
// well formed but is not marked as an update package.
void SavePackage(const std::filesystem::path& path, TObject* root,
                 std::int32_t contentType = ctUpdatePackage) {
    TFileStream out(path, TFileMode::Create);
    SaveClusterFile(out, root, ckProgramData, contentType, ccZlib, true);
}

// Each test gets a fixture of its own, with an empty target folder inside temp. Files placed
// beside target therefore stay within the test's folder and go away with it.
class UpdatePackageTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string target;
    void SetUp() override {
        target = (temp.path / "Update").string();
        std::filesystem::create_directories(target);
    }
};

TEST_F(UpdatePackageTest, PacksAFileAndUnpacksItUnderItsName) {
    std::filesystem::create_directories(temp.path / "bin");
    // The length is needed because the third byte is zero, where a plain C string would end. 20
    // takes in the 19 characters and the closing zero.
    std::string content("MZ\0\1\2 program bytes", 20);
    // Multiples of 7 cut to a byte run through all 256 values, as 7 and 256 share no factor (i =
    // 37 gives 259, stored as 3). The content ends up 5020 bytes long.
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>(i * 7);
    WriteWholeFile(temp.path / "bin" / "valtiro.exe", content);
    TQU3Manager packer((temp.path / "bin" / "valtiro.exe").string());
    SavePackage(temp.path / "valtiro.qu3", &packer);

    // Unpacking overwrites an older copy.
    WriteWholeFile(std::filesystem::path(target) / "valtiro.exe", "old");
    std::string written = UnpackUpdatePackage((temp.path / "valtiro.qu3").string(), target);
    EXPECT_EQ(written, (std::filesystem::path(target) / "valtiro.exe").string());
    EXPECT_EQ(ReadWholeFile(written), content);

    // The manager reads the bare name back.
    TQU3Manager reader;
    TFileStream in(temp.path / "valtiro.qu3", TFileMode::OpenRead);
    ASSERT_EQ(LoadClusterFile(in, &reader, ckProgramData, ctUpdatePackage, nullptr, false), clrOK);
    EXPECT_EQ(reader.FileName, "valtiro.exe");
    // Has to stop the test when it fails, since the next line dereferences Content.
    ASSERT_TRUE(reader.Content);
    EXPECT_EQ(reader.Content->Size(), static_cast<std::int64_t>(content.size()));
}

TEST_F(UpdatePackageTest, AStoredFolderIsDroppedAndNothingIsWrittenOutside) {
    TRawPackage raw;
    raw.Bytes = "library";
    // Slash and backslash both separate folders, even mixed in one name, so all three come down to
    // lib.dll.
    for (const char* name : {"..\\..\\evil\\lib.dll", "/etc/lib.dll", "sub/dir\\lib.dll"}) {
        raw.Name = name;
        SavePackage(temp.path / "p.qu3", &raw);
        std::string written = UnpackUpdatePackage((temp.path / "p.qu3").string(), target);
        EXPECT_EQ(written, (std::filesystem::path(target) / "lib.dll").string()) << name;
        EXPECT_EQ(ReadWholeFile(written), "library");
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path / "evil"));
    // Names that are no file name at all.
    for (const char* name : {"", "dir\\", "..", "dir/.."}) {
        raw.Name = name;
        SavePackage(temp.path / "p.qu3", &raw);
        // After the last separator the first two names leave nothing and the other two leave "..".
        // Refusal shows as an empty path.
        EXPECT_EQ(UnpackUpdatePackage((temp.path / "p.qu3").string(), target), "") << name;
    }
}

TEST_F(UpdatePackageTest, WhatIsNoPackageUnpacksToNothing) {
    TRawPackage raw;
    raw.Name = "x.dll";
    raw.Bytes = "bytes";
    // Name and bytes are usable here; only the content type stands in the way.
    SavePackage(temp.path / "project.qu3", &raw, ctProject);
    EXPECT_EQ(UnpackUpdatePackage((temp.path / "project.qu3").string(), target), "");
    // The reverse case: the right type and a good name, but no content.
    raw.Bytes.clear();
    SavePackage(temp.path / "empty.qu3", &raw);
    EXPECT_EQ(UnpackUpdatePackage((temp.path / "empty.qu3").string(), target), "");
    WriteWholeFile(temp.path / "text.qu3", "not a cluster file at all");
    EXPECT_EQ(UnpackUpdatePackage((temp.path / "text.qu3").string(), target), "");
    // Even a file that does not exist is answered with an empty path, not an exception.
    EXPECT_EQ(UnpackUpdatePackage((temp.path / "missing.qu3").string(), target), "");
    // Checked once after all four attempts: none may leave even an empty x.dll behind.
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(UpdatePackageTest, ALinkInTheWayIsRefused) {
    WriteWholeFile(temp.path / "outside.txt", "keep");
    // The link sits at the very path the package would be written to, so opening it for writing
    // would replace outside.txt.
    std::filesystem::create_symlink(temp.path / "outside.txt", std::filesystem::path(target) / "lib.dll");
    TRawPackage raw;
    raw.Name = "lib.dll";
    raw.Bytes = "payload";
    SavePackage(temp.path / "p.qu3", &raw);
    EXPECT_EQ(UnpackUpdatePackage((temp.path / "p.qu3").string(), target), "");
    EXPECT_EQ(ReadWholeFile(temp.path / "outside.txt"), "keep");
}

} // namespace
