// File resources: names, embedded bytes, the cluster records, and names from outside kept inside
// the allowed folders.
#include "TempFolder.h"

#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/FileResource.h"
#include "foundation/LogSink.h"
#include "foundation/ValueCodec.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;

std::vector<std::string> logged;
// Matches the signature of the foundation log routine, so the tests can count the lines a resource
// logs. SetUp empties the vector before installing it.
void RememberLine(int, const std::string& text, bool) {
    logged.push_back(text);
}

class FileResourceTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Declared after temp and therefore destroyed before it, so the resources are gone when the
    // folder goes.
    TOwned<TBaseOwnList> owner{TBaseObject::CreateWithID<TBaseOwnList>(nullptr, 40)};

    TFileResource* Make() {
        auto* r = TBaseObject::New<TFileResource>(owner.get());
        owner->Add(r);
        // Clears the flags set while creating and adding, so a cfChanged seen later comes from the
        // call under test.
        r->MaskFlags(0);
        return r;
    }
    void SetUp() override {
        logged.clear();
        SetFoundationLogRoutine(&RememberLine);
        // The roots and the project folder are global settings, which is why TearDown resets them.
        // Both folders lie below temp.path, so a file placed directly in temp.path is outside the
        // allowed area.
        SetFileResourceRoots({temp.path / "Lib"});
        SetFileResourceProjectFolder(temp.path / "Project");
        std::filesystem::create_directories(temp.path / "Lib" / "tiles");
        std::filesystem::create_directories(temp.path / "Project");
    }
    void TearDown() override {
        SetFoundationLogRoutine(nullptr);
        SetFileResourceRoots({});
        SetFileResourceProjectFolder({});
    }
    // A part holding the resource, saved and loaded back into a fresh resource.
    TMemoryStream Save(TFileResource* r, bool writeAll = true) {
        TMemoryStream out;
        SaveClusterFile(out, r, ckProgramData, ctProject, ccStored, writeAll);
        return out;
    }
    // Loads into a fresh resource, rewinding first because saving leaves the stream at its end.
    // With useIDMap false the resource takes the ID stored in the part; with true it keeps its
    // own.
    TFileResource* Load(TMemoryStream& part, bool useIDMap = false) {
        TFileResource* r = Make();
        part.SetPosition(0);
        EXPECT_EQ(LoadClusterFile(part, r, ckProgramData, ctProject, nullptr, useIDMap), clrOK);
        return r;
    }
    // Leaves out the 35 bytes ahead of the records, the same offset that the embedding test skips
    // to reach the body. An empty resource has a body of 29 bytes, so its whole part is 64.
    std::size_t BodySize(TMemoryStream& part) { return static_cast<std::size_t>(part.Size()) - 35; }
};

TEST_F(FileResourceTest, AnEmptyResourceWritesOnlyItsID) {
    TFileResource* r = Make();
    EXPECT_FALSE(r->HasData());
    EXPECT_FALSE(r->EnsureData());
    TMemoryStream part = Save(r);
    EXPECT_EQ(BodySize(part), 29u); // one record of 4 bytes
    TFileResource* back = Load(part);
    EXPECT_EQ(back->ID, r->ID);
    EXPECT_EQ(back->FileName, "");
    EXPECT_FALSE(back->Stream);
}

TEST_F(FileResourceTest, ANamedFileIsEmbeddedWhenWritten) {
    std::string file = (temp.path / "ten.bin").string();
    WriteWholeFile(file, "0123456789");
    TFileResource* r = Make();
    r->SetFileName(file);
    // A name that leads to a file is enough for HasData; the bytes are read into Stream by the
    // save below.
    EXPECT_TRUE(r->HasData());
    EXPECT_FALSE(r->Stream); // not loaded by asking
    TMemoryStream part = Save(r);
    ASSERT_TRUE(r->Stream);
    EXPECT_EQ(r->Stream->Size(), 10);

    // With the file gone, the ten bytes found after loading can come from nowhere but the part.
    std::filesystem::remove(file);
    TFileResource* back = Load(part);
    EXPECT_EQ(back->FileName, file);
    ASSERT_TRUE(back->Stream);
    EXPECT_EQ(std::string(back->Stream->Bytes().begin(), back->Stream->Bytes().end()), "0123456789");
    EXPECT_TRUE(back->HasData());
    // The records are encoded by the value codec.
    std::string body(reinterpret_cast<const char*>(part.Memory()) + 35, BodySize(part));
    EXPECT_EQ(body.find("0123456789"), std::string::npos);
}

TEST_F(FileResourceTest, SetFileNameJournalsOnlyARealChange) {
    TFileResource* r = Make();
    r->SetFileName("a.jpg");
    EXPECT_EQ(r->Flags & cfChanged, cfChanged);
    r->MaskFlags(0);
    r->SetFileName("a.jpg");
    EXPECT_EQ(r->Flags, 0u);
    // Names are compared with case: "a.jpg" to "A.jpg" is a real change and sets the flag again,
    // while repeating "a.jpg" leaves the flags at 0.
    r->SetFileName("A.jpg");
    EXPECT_EQ(r->Flags & cfChanged, cfChanged);
}

TEST_F(FileResourceTest, AssignMirrorsTheSourceBytes) {
    TFileResource* source = Make();
    TFileResource* target = Make();
    target->GetStream()->WriteBuffer("a much longer old content", 25);
    // The source has no stream yet, so the target must lose its own rather than keep the old 25
    // bytes.
    target->Assign(source);
    EXPECT_FALSE(target->Stream);
    source->SetFileName("x");
    source->GetStream()->WriteBuffer("abc", 3);
    // GetStream makes a new stream here, since the first Assign removed it. The old content is
    // longer than "abc" on purpose: a copy that did not cut the target would leave 22 stale bytes
    // behind.
    target->GetStream()->WriteBuffer("a much longer old content", 25);
    target->Assign(source);
    EXPECT_EQ(target->FileName, "x");
    ASSERT_TRUE(target->Stream);
    EXPECT_EQ(std::string(target->Stream->Bytes().begin(), target->Stream->Bytes().end()), "abc");
    EXPECT_NE(target->Flags & cfChanged, 0u);
}

TEST_F(FileResourceTest, ALoadWithAnIDMapKeepsTheObjectsOwnID) {
    TFileResource* r = Make();
    TMemoryStream part = Save(r);
    TFileResource* back = Load(part, true);
    EXPECT_NE(back->ID, r->ID);
    TFileResource* replayed = Load(part, false);
    EXPECT_EQ(replayed->ID, r->ID);
}

// A resource as a received project file would bring it: an ID and a name, no bytes.
class TRawResource : public TSimpleInterfaceObject, public IClusteredIO {
public:
    std::string Name;
    // Writes the ID and the encoded name under the tags TFileResource reads, but no content
    // record, so a loaded resource has to look for its bytes by name.
    void Write(TClusterWriteContext& c) override {
        c.Writer->WriteCardinal(tagBaseObjectID, 7777);
        std::string encoded = EncodeString(Name);
        c.Writer->WriteBuffer(tagFileResourceName, encoded.data(), encoded.size());
    }
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

TMemoryStream PartWithName(const std::string& name) {
    TRawResource raw;
    raw.Name = name;
    TMemoryStream out;
    SaveClusterFile(out, &raw, ckProgramData, ctProject, ccStored, true);
    return out;
}

TEST_F(FileResourceTest, NamesFromALoadedFileStayInsideTheAllowedFolders) {
    WriteWholeFile(temp.path / "Lib" / "tiles" / "a.jpg", "tile");
    WriteWholeFile(temp.path / "Project" / "b.jpg", "own");
    WriteWholeFile(temp.path / "secret.txt", "private");
    // The link's own path lies inside Lib, its target outside. The "tiles\\link.jpg" case thus
    // fails unless links are resolved before the folder check.
    std::filesystem::create_symlink(temp.path / "secret.txt", temp.path / "Lib" / "tiles" / "link.jpg");

    struct Case {
        std::string name;
        const char* bytes; // nullptr: ignored
    } cases[] = {
        {"tiles\\a.jpg", "tile"},
        {"TILES\\A.JPG", "tile"},
        {"b.jpg", "own"},
        {(temp.path / "Lib" / "tiles" / "a.jpg").string(), "tile"},
        {(temp.path / "secret.txt").string(), nullptr},
        {"..\\secret.txt", nullptr},
        {"tiles\\..\\..\\secret.txt", nullptr},
        {(temp.path / "Lib" / ".." / "secret.txt").string(), nullptr},
        {"tiles\\link.jpg", nullptr},
        {"C:\\Users\\someone\\secret.txt", nullptr},
    };
    // Loads a part that holds a bare name, then saves and reloads it; the second load shows
    // whether the save embedded any bytes. "TILES\\A.JPG" must find tiles/a.jpg whatever the case,
    // while "tiles\\..\\..\\secret.txt" climbs from Lib to temp.path and must be ignored.
    for (const Case& c : cases) {
        // Emptied for each case because the check below expects exactly one line from this
        // resource.
        logged.clear();
        TMemoryStream part = PartWithName(c.name);
        // The parts all carry the ID 7777; with the ID map the resources in the owner keep their
        // own IDs.
        TFileResource* back = Load(part, true);
        // An ignored name is still kept as it was read, so saving the project again does not lose
        // it.
        EXPECT_EQ(back->FileName, c.name);
        EXPECT_TRUE(back->NameFromFile);
        EXPECT_EQ(back->HasData(), c.bytes != nullptr) << c.name;
        TMemoryStream again = Save(back);
        TFileResource* resaved = Load(again);
        if (c.bytes) {
            ASSERT_TRUE(resaved->Stream) << c.name;
            EXPECT_EQ(std::string(resaved->Stream->Bytes().begin(), resaved->Stream->Bytes().end()), c.bytes);
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_FALSE(resaved->Stream) << c.name;
            // HasData and the save both have to judge the name, yet the refusal is logged a single
            // time.
            ASSERT_EQ(logged.size(), 1u) << c.name; // once per resource
            EXPECT_NE(logged[0].find(c.name), std::string::npos);
        }
    }
    // A name the program itself sets is followed as it stands.
    TFileResource* own = Make();
    // The same path was refused above when it came from a part. SetFileName marks it as the
    // program's own choice, so the folder check does not apply.
    own->SetFileName((temp.path / "secret.txt").string());
    EXPECT_TRUE(own->EnsureData());
}

} // namespace
