// The virtual file system over the resource table the build packs from tests/foundation/data.
#include "TempFolder.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/ImageStrip.h"
#include "foundation/LogSink.h"
#include "foundation/ProgramResources.h"
#include "foundation/StorableVFS.h"
#include "foundation/Streams.h"
#include "foundation/TextFile.h"
#include "foundation/VirtualFS.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <sstream>

// Tests resource lookup, the virtual directory tree, its storage in cluster files and the icon
// strip loader against a small packed resource table. The tree and the table are shared by the
// whole process, so the fixture drops the tree and installs the table before a test and clears
// both afterwards. Tests then reach the tree through VirtualFS() or ResourcesDirectory(), change
// it, and compare it as a list of names or as dump text, which shows order and nesting. The
// storage tests need no shared tree: they build separate roots, hold them in TOwned and pass them
// through a stream.
foundation::TResourceTable TestResourceTable();

namespace {

using namespace foundation;

// Takes a directory (its files) or a subdirectory list, since both convert to TBaseList; the casts
// find out which kind an item is. The result keeps list order, which is what the sorting tests
// rely on. An item of neither kind adds nothing.
std::vector<std::string> Names(const TBaseList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count; ++i) {
        if (auto* f = dynamic_cast<TVirtualFile*>(list.Items[i])) names.push_back(f->Name);
        if (auto* d = dynamic_cast<TVirtualDirectory*>(list.Items[i])) names.push_back(d->Name);
    }
    return names;
}

std::string DumpText(TVirtualDirectory* dir) {
    std::stringstream out;
    {
        // The inner scope destroys the writer before the stream is read, so the text is taken only
        // when the writer has finished with it.
        TTextFile writer(static_cast<std::ostream&>(out), TTextFile::fmCreate);
        dir->DumpTo("", &writer);
    }
    return out.str();
}

class VirtualFSTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A tree left from earlier would still reflect the previous table, so it goes before the
        // new table is set.
        FreeVirtualFS();
        SetProgramResourceTable(TestResourceTable());
    }
    void TearDown() override {
        // Same order as in SetUp: the tree built from the table goes first, then the table itself.
        FreeVirtualFS();
        SetProgramResourceTable({nullptr, 0});
        // The dump test installs RememberDump; without this reset later tests would still log into
        // its list.
        SetFoundationLogRoutine(nullptr);
    }
};

TEST_F(VirtualFSTest, ResourceTableEnumeratesLikeTheSystem) {
    std::vector<std::string> types;
    // Number order puts RT_BITMAP (2) before RT_RCDATA (10) and 24. Text(true) gives a symbolic
    // name where it has one, while 24 comes out as digits.
    for (const TResourceId& t : EnumResourceTypes())
        types.push_back(t.Text(true));
    // Named types by name first, then numbered types ascending.
    EXPECT_EQ(types, (std::vector<std::string>{"SHADERS", "RT_BITMAP", "RT_RCDATA", "24"}));
    std::vector<std::string> names;
    for (const TResourceId& n : EnumResourceNames(TResourceId::Number(RT_RCDATA)))
        names.push_back(n.Text());
    // Names within a type follow the same rule: named resources first, then the numbered one, 101.
    EXPECT_EQ(names, (std::vector<std::string>{"CUBESHADOWFILTER", "LOGO", "101"}));

    // Both keys are given in lower case although the table lists them in upper case, so type and
    // name must match without regard to case.
    const TResourceEntry* logo =
        FindProgramResource(ParseResourceType("rt_rcdata"), TResourceId::Named("logo"));
    ASSERT_NE(logo, nullptr);
    // The size bounds the string because resource data need not end in a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(logo->Data), logo->Size), "0123456789");
    EXPECT_NE(FindBitmapResource("Folder"), nullptr);
    // LOGO exists, but under RT_RCDATA; a bitmap lookup must not fall through to another type.
    EXPECT_EQ(FindBitmapResource("LOGO"), nullptr);
    EXPECT_NE(FindProgramResource(TResourceId::Number(24), TResourceId::Number(1)), nullptr);
}

TEST_F(VirtualFSTest, ResourcesDirectoryListsTypesAndFindsResourcesByName) {
    TVirtualDirectory* res = ResourcesDirectory();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->Name, "Resources");
    // Directories sort by the text of their names, so "24" comes first and SHADERS last, unlike
    // the order of the raw enumeration above.
    EXPECT_EQ(Names(*res->GetSubdirectories()),
              (std::vector<std::string>{"24", "RT_BITMAP", "RT_RCDATA", "SHADERS"}));

    TVirtualDirectory* bitmaps = nullptr;
    ASSERT_TRUE(res->FindDirectory("RT_BITMAP", bitmaps));
    EXPECT_EQ(static_cast<TResourcesDirectory*>(bitmaps)->ResourceType, RT_BITMAP);
    EXPECT_EQ(Names(*bitmaps), (std::vector<std::string>{"FOLDER", "NEWICONS"}));
    TVirtualDirectory* shaders = nullptr;
    ASSERT_TRUE(res->FindDirectory("shaders", shaders));
    // A type known by name has no number, and ResourceType holds -1 for it. The cast depends on
    // the subdirectories here being TResourcesDirectory objects.
    EXPECT_EQ(static_cast<TResourcesDirectory*>(shaders)->ResourceType, -1);

    // FOLDER is both a bitmap and a "Shaders" resource: the type directory first by name wins.
    TVirtualFile* file = nullptr;
    ASSERT_TRUE(VirtualFS()->FindFileDeep("folder", file));
    auto* folder = dynamic_cast<TResourceFile*>(file);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetAsString(), "BM-folder");
    // A path names the containing directories only: it ends in a separator and leaves out both the
    // file's own name and the root, whose name is empty.
    EXPECT_EQ(folder->GetPath(), "Resources\\RT_BITMAP\\");

    ASSERT_TRUE(res->FindFileDeep("LOGO", file));
    auto* logo = static_cast<TResourceFile*>(file);
    TMemoryStream* stream = logo->GetStream();
    // The stream must be handed out at its start, or a caller reading straight away would miss
    // data.
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(std::string(stream->Bytes().begin(), stream->Bytes().end()), "0123456789");
    TMemoryStream copy;
    logo->SaveToStream(copy);
    EXPECT_EQ(copy.Size(), 10);

    // The variable still points to LOGO from the search above, so the null check after this proves
    // that a failed search resets the result.
    EXPECT_FALSE(res->FindFileDeep("NOSUCHRESOURCE", file));
    EXPECT_EQ(file, nullptr);

    // A resource file that names nothing fails quietly.
    TResourceFile* orphan = bitmaps->AddFile<TResourceFile>("ORPHAN");
    ASSERT_NE(orphan, nullptr);
    // A failed load returns false and sets Failed instead of throwing. Reading the file afterwards
    // gives an empty string, and saving it writes no bytes.
    EXPECT_FALSE(orphan->Load());
    EXPECT_TRUE(orphan->Failed);
    EXPECT_EQ(orphan->GetAsString(), "");
    TMemoryStream none;
    orphan->SaveToStream(none);
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(VirtualFSTest, FindDirectoryAcceptsBothSeparatorsAndATrailingOne) {
    TVirtualFS* root = VirtualFS();
    TVirtualDirectory* a = nullptr;
    TVirtualDirectory* b = nullptr;
    ASSERT_TRUE(root->FindDirectory("Resources/RT_BITMAP/", a));
    ASSERT_TRUE(root->FindDirectory("resources\\rt_bitmap", b));
    // Both spellings must lead to the same object, not to two equal directories.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetPath(), "Resources\\RT_BITMAP\\");
    // The search breaks off at the missing middle element and resets the result, which held
    // RT_BITMAP until now.
    EXPECT_FALSE(root->FindDirectory("Resources\\RT_MISSING\\x", a));
    EXPECT_EQ(a, nullptr);
    // An empty path means the directory the search starts from, here the root itself.
    ASSERT_TRUE(root->FindDirectory("", a));
    EXPECT_EQ(a, root);
    EXPECT_EQ(root->GetPath(), "");
}

TEST_F(VirtualFSTest, FilesStaySortedWithoutRegardToCase) {
    TVirtualDirectory* dir = VirtualFS()->GetSubdirectories()->AddDirectory<TVirtualDirectory>("Work");
    ASSERT_NE(dir, nullptr);
    // Names are unique without regard to case, so "WORK" collides with "Work"; the refused add
    // returns null.
    EXPECT_EQ(VirtualFS()->GetSubdirectories()->AddDirectory<TVirtualDirectory>("WORK"), nullptr);
    for (const char* name : {"b", "A", "c"})
        ASSERT_NE(dir->AddFile<TMemoryFile>(name), nullptr);
    EXPECT_EQ(Names(*dir), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(dir->AddFile<TMemoryFile>("B"), nullptr);
    EXPECT_EQ(dir->Count, 3);

    TVirtualFile* file = nullptr;
    ASSERT_TRUE(dir->FindFile("C", file));
    int index = -1;
    // A failed index search still reports where the name would be inserted: "bb" belongs after "A"
    // and "b", hence 2.
    EXPECT_FALSE(dir->FindFileIndex("bb", index));
    EXPECT_EQ(index, 2);

    // Renaming moves the file to its new sorted place; "changed" is raised.
    SetVirtualFSChanged(false);
    // The file found above as "C" is the one stored as "c", so it moves from index 2 to index 0.
    // The flag was cleared just before, so only this rename can have raised it.
    file->SetName("0first");
    EXPECT_EQ(Names(*dir), (std::vector<std::string>{"0first", "A", "b"}));
    EXPECT_TRUE(VirtualFSChanged());
    // Index 1 is now "A"; renamed to "z" it moves past "b" to the end.
    dir->FileAt(1)->SetName("z");
    EXPECT_EQ(Names(*dir), (std::vector<std::string>{"0first", "b", "z"}));

    // Directories re-sort in their list the same way.
    TVirtualDirectory* other = VirtualFS()->GetSubdirectories()->AddDirectory<TVirtualDirectory>("Another");
    // "Another" stood before "Resources"; under its new name it has to go behind "Work".
    other->SetName("Zeta");
    EXPECT_EQ(Names(*VirtualFS()->GetSubdirectories()),
              (std::vector<std::string>{"Resources", "Work", "Zeta"}));

    // A file freed directly leaves its directory; a directory freed directly leaves its list.
    FreeObject(dir->FileAt(0));
    // The directory has to drop its entry when the file dies, or it would keep a dangling pointer.
    EXPECT_EQ(Names(*dir), (std::vector<std::string>{"b", "z"}));
    FreeObject(other);
    EXPECT_EQ(Names(*VirtualFS()->GetSubdirectories()), (std::vector<std::string>{"Resources", "Work"}));

    dir->Clear();
    EXPECT_EQ(dir->Count, 0);

    // A memory file's content; the base file has none.
    TMemoryFile* memory = dir->AddFile<TMemoryFile>("m");
    memory->GetStream()->WriteBuffer("abc", 3);
    TMemoryStream out;
    memory->SaveToStream(out);
    EXPECT_EQ(out.Size(), 3);
    // The base class can be added and listed like other files, but it has no way to supply
    // content, so saving it throws.
    TVirtualFile* plain = dir->AddFile<TVirtualFile>("plain");
    try {
        plain->SaveToStream(out);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "not implemented in base class");
    }
}

TEST(VirtualFileTest, VersionFromFileName) {
    // The version is the run of digits after the first "##" in the last path element:
    // "tiles##0123.dat" gives 123 and "a##12b##5.qu3" gives 12. A mark in a folder name does not
    // count, nor does one without digits. 99999999999 exceeds a 32-bit int (at most 2147483647)
    // and is reported as not found instead of wrapping around.
    struct Case {
        const char* name;
        bool found;
        int version;
    } cases[] = {
        {"tiles##0123.dat", true, 123},   {"lib\\sub\\tiles##7", true, 7}, {"a##12b##5.qu3", true, 12},
        {"noversion.dat", false, 0},      {"tiles##.dat", false, 0},       {"dir##9\\file.dat", false, 0},
        {"x##99999999999.dat", false, 0}, {"x#1.dat", false, 0},
    };
    for (const Case& c : cases) {
        int version = -1;
        EXPECT_EQ(TVirtualFile::VersionFromFileName(c.name, version), c.found) << c.name;
        // The value is compared only on success; what a failed call leaves in it is not part of
        // the contract tested here.
        if (c.found) {
            EXPECT_EQ(version, c.version) << c.name;
        }
    }
}

// The log routine is installed as a plain function pointer and cannot carry state, so it records
// names in this global. The test clears it before use.
std::vector<std::string> loggedDumps;
void RememberDump(int category, const std::string& name, bool) {
    EXPECT_EQ(category, LogCategoryVFS);
    loggedDumps.push_back(name);
}

TEST_F(VirtualFSTest, DumpListsSubdirectoriesBeforeFilesAndGoesToADatedFile) {
    TVirtualDirectory* top = VirtualFS()->GetSubdirectories()->AddDirectory<TVirtualDirectory>("Top");
    top->AddFile<TMemoryFile>("file.txt");
    TVirtualDirectory* sub = top->GetSubdirectories()->AddDirectory<TVirtualDirectory>("Sub");
    sub->AddFile<TVirtualFile>("inner");
    // Each line is the class and the name joined by "::", indented two spaces per level and ended
    // by CR LF. The directory being dumped is itself the first line.
    EXPECT_EQ(DumpText(top), "TVirtualDirectory::Top\r\n"
                             "  TVirtualDirectory::Sub\r\n"
                             "    TVirtualFile::inner\r\n"
                             "  TMemoryFile::file.txt\r\n");

    // Without a usage log nothing is dumped.
    TempFolder temp;
    std::filesystem::path logFolder = temp.path / "Log";
    // The returned path is empty when nothing was written, and not even the folder is created.
    EXPECT_TRUE(DumpVirtualFS(logFolder).empty());
    EXPECT_FALSE(std::filesystem::exists(logFolder));

    platform::TManualClock clock;
    std::tm when{};
    // tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026, which the
    // file name shows as 202603.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    // With -1 mktime decides itself whether daylight saving time applies, so the local hour stays
    // 5 in the expected file name.
    when.tm_isdst = -1;
    clock.wall = std::chrono::system_clock::from_time_t(std::mktime(&when));
    platform::ScopedClock scoped(clock);
    loggedDumps.clear();
    SetFoundationLogRoutine(&RememberDump);
    // A dump needs both a log routine and a raised "changed" flag; writing it clears the flag,
    // which is why the repeated call at the end returns an empty path.
    SetVirtualFSChanged(true);
    std::filesystem::path file = DumpVirtualFS(logFolder);
    EXPECT_EQ(file, logFolder / "vfs20260304050607.nfo");
    ASSERT_EQ(loggedDumps, std::vector<std::string>{file.string()});
    EXPECT_FALSE(VirtualFSChanged());
    std::string text = ReadWholeFile(file);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The root has an empty name, hence nothing after its "::".
    EXPECT_EQ(
        text.rfind("TVirtualFS::\r\n  TResourceTypesDirectory::Resources\r\n    TResourcesDirectory::24\r\n",
                   0),
        0u)
        << text;
    // The leading line break pins the indent to exactly two spaces, showing that Top sits directly
    // below the root.
    EXPECT_NE(
        text.find(
            "\r\n  TVirtualDirectory::Top\r\n    TVirtualDirectory::Sub\r\n      TVirtualFile::inner\r\n"
            "    TMemoryFile::file.txt\r\n"),
        std::string::npos);
    // Unchanged since: no second dump.
    EXPECT_TRUE(DumpVirtualFS(logFolder).empty());
}

} // namespace

namespace {

using namespace foundation;

// Returns a root without a parent, which the caller must free. "b.jpg" is added before "A.jpg" and
// one directory has a Cyrillic name, so the round trip also covers sorting and non-ASCII text.
TStorableVirtualDirectory* MakeStoredTree() {
    RegisterVirtualFSClasses();
    auto* lib = TBaseObject::New<TStorableVirtualDirectory>(nullptr);
    lib->Name = "Lib";
    auto* tiles = lib->GetSubdirectories()->AddDirectory<TStorableVirtualDirectory>("tiles");
    tiles->AddFile<TStorableVirtualFile>("b.jpg");
    tiles->AddFile<TStorableVirtualFile>("A.jpg");
    tiles->GetSubdirectories()->AddDirectory<TStorableVirtualDirectory>("Плитка");
    lib->GetSubdirectories()->AddDirectory<TStorableVirtualDirectory>("objects");
    lib->AddFile<TStorableVirtualFile>("index.dat");
    return lib;
}

TEST(StorableVirtualFSTest, ADirectoryTreeSavesToAClusterFileAndLoadsBack) {
    TempFolder temp;
    TOwned<TStorableVirtualDirectory> lib(MakeStoredTree());
    std::string expected = DumpText(lib.get());
    {
        // The block closes the file before it is opened again for reading.
        TFileStream out(temp.path / "lib.dat", TFileMode::Create);
        SaveClusterFile(out, lib.get(), ckProgramData, ctDatabase, ccZlib, true);
    }
    // The new root has not been given a name. The dump starts with the root's name, so equal dumps
    // show that "Lib" was stored and loaded too.
    TOwned<TStorableVirtualDirectory> loaded(TBaseObject::New<TStorableVirtualDirectory>(nullptr));
    {
        TFileStream in(temp.path / "lib.dat", TFileMode::OpenRead);
        ASSERT_EQ(LoadClusterFile(in, loaded.get(), ckProgramData, ctDatabase), clrOK);
    }
    EXPECT_EQ(DumpText(loaded.get()), expected);
    TVirtualDirectory* tiles = nullptr;
    ASSERT_TRUE(loaded->FindDirectory("TILES", tiles));
    EXPECT_EQ(Names(*tiles), (std::vector<std::string>{"A.jpg", "b.jpg"}));
    // Loading must create the storable kind of list, not the plain base one.
    EXPECT_TRUE(dynamic_cast<TStorableVirtualDirectoryList*>(tiles->Subdirectories) != nullptr);
    TVirtualDirectory* russian = nullptr;
    // Case is ignored beyond ASCII as well: the directory was stored with a capital Cyrillic
    // letter.
    EXPECT_TRUE(loaded->FindDirectory("tiles\\плитка", russian));

    // A second load into the same tree adds nothing twice: names are unique.
    {
        TFileStream in(temp.path / "lib.dat", TFileMode::OpenRead);
        ASSERT_EQ(LoadClusterFile(in, loaded.get(), ckProgramData, ctDatabase), clrOK);
    }
    EXPECT_EQ(DumpText(loaded.get()), expected);
}

// Names that are not one plain path element, which later code could turn into a path elsewhere.
std::vector<std::string> UnsafeNames() {
    // The explicit length 3 keeps the zero byte inside the name; built from the bare literal, the
    // string would end after "a". The last entry tests sheer length.
    return {"..",   ".", "..\\..\\etc\\passwd",  "../x",  "a\\b", "a/b",
            "/abs", "",  std::string("a\0b", 3), "C:\\x", "C:",   std::string(100000, 'x')};
}

TEST(StorableVirtualFSTest, NamesThatAreNotOnePlainPathElementAreRefusedWhenAddedAndWhenLoaded) {
    RegisterVirtualFSClasses();
    TOwned<TStorableVirtualDirectory> lib(TBaseObject::New<TStorableVirtualDirectory>(nullptr));
    for (const std::string& name : UnsafeNames()) {
        TVirtualFile* file = nullptr;
        // The message shows at most 20 characters, because one of the names is 100000 long.
        EXPECT_FALSE(lib->AddFile(name, ClassOf<TStorableVirtualFile>(), file)) << name.substr(0, 20);
        EXPECT_EQ(file, nullptr);
        TVirtualDirectory* dir = nullptr;
        EXPECT_FALSE(lib->GetSubdirectories()->AddDirectory(name, ClassOf<TStorableVirtualDirectory>(), dir));
    }
    EXPECT_EQ(lib->Count, 0);
    EXPECT_EQ(lib->GetSubdirectories()->Count, 0);
    // Plain names with dots, blanks and letters of any script are fine.
    auto* plain = lib->AddFile<TStorableVirtualFile>("plain name.v2.jpg");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(lib->GetSubdirectories()->AddDirectory<TStorableVirtualDirectory>("Плитка ..."), nullptr);
    // A rename to such a name is refused too.
    for (const std::string& name : UnsafeNames()) {
        // A refused rename throws nothing and reports nothing; the old name simply stays.
        plain->SetName(name);
        EXPECT_EQ(plain->Name, "plain name.v2.jpg");
    }

    // A damaged file holding such names: nothing of those names is made from it.
    for (const std::string& name : UnsafeNames()) {
        TOwned<TStorableVirtualDirectory> saved(TBaseObject::New<TStorableVirtualDirectory>(nullptr));
        // Assigning Name directly bypasses the checks in AddFile and SetName, which would refuse
        // these names, so they can reach the saved stream.
        saved->AddFile<TStorableVirtualFile>("file")->Name = name;
        saved->GetSubdirectories()->AddDirectory<TStorableVirtualDirectory>("dir")->Name = name;
        TMemoryStream stream;
        SaveClusterFile(stream, saved.get(), ckProgramData, ctDatabase, ccStored, true);
        TOwned<TStorableVirtualDirectory> loaded(TBaseObject::New<TStorableVirtualDirectory>(nullptr));
        // Saving leaves the position behind the written data, so the stream is rewound for
        // loading.
        stream.SetPosition(0);
        // Such a name does not fail the load as a whole; the result is still clrOK. The loops
        // below require only that no loaded entry carries the name.
        EXPECT_EQ(LoadClusterFile(stream, loaded.get(), ckProgramData, ctDatabase), clrOK);
        for (int i = 0; i < loaded->Count; ++i)
            EXPECT_NE(loaded->FileAt(i)->Name, name);
        for (int i = 0; i < loaded->GetSubdirectories()->Count; ++i)
            EXPECT_NE(loaded->GetSubdirectories()->DirectoryAt(i)->Name, name);
    }
}

} // namespace

namespace {

TEST_F(VirtualFSTest, IconStripsComeFromAFileOfTheNameOrFromTheBitmapResource) {
    TempFolder temp;
    // Files are looked up in the program folder; the empty temporary one makes sure that only the
    // resource can answer at first.
    platform::OverrideProgramFolder(temp.path);
    auto fromResource = LoadImageStripBytes("$RESOURCE\\NEWICONS");
    ASSERT_TRUE(fromResource);
    EXPECT_EQ(std::string(fromResource->begin(), fromResource->end()), "BM-icons-strip");
    EXPECT_FALSE(LoadImageStripBytes("$RESOURCE\\LOGO")); // not a bitmap
    EXPECT_FALSE(LoadImageStripBytes("NEWICONS"));        // no file, and no resource name
    // A file now takes precedence over the resource. It is looked up without the "$RESOURCE\\"
    // prefix and without regard to case.
    WriteWholeFile(temp.path / "newicons", "from the file");
    auto fromFile = LoadImageStripBytes("$RESOURCE\\NEWICONS");
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(std::string(fromFile->begin(), fromFile->end()), "from the file");
    // Ends the override before the temporary folder goes out of scope.
    platform::OverrideProgramFolder({});
    // Icons are square, so the count is width divided by height: 160 / 32 = 5 and 1840 / 20 = 92.
    // A height of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(ImageStripIconCount(160, 32), 5);
    EXPECT_EQ(ImageStripIconCount(1840, 20), 92);
    EXPECT_EQ(ImageStripIconCount(10, 0), 0);
}

} // namespace
