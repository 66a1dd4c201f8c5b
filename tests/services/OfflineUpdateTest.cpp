// The offline update: update files made by our writer (and, for names our writer never makes,
// by hand) installed into a real program folder: what is written, left alone and refused, the
// counts, and damaged files.
#include "UpdateFixtures.h"

#include "foundation/ValueCodec.h"
#include "foundation/VirtualFS.h"
#include "services/OfflineUpdate.h"
#include "services/Registration.h"

#include <gtest/gtest.h>

#include <random>

using namespace services;
using namespace updatefixtures;
namespace fs = std::filesystem;

namespace {

// Base time in Unix seconds. The cases step away from it by a few seconds, so no result depends on
// the day of the run.
constexpr std::int64_t T = 1700000000;

// A group written as it stands: records, then child groups under any class and name.
class TCrafted : public foundation::TSimpleInterfaceObject, public foundation::IClusteredIO {
public:
    // Role, class and name are written exactly as given and not derived from Node. A TCrafted can
    // thus claim to be a TUpdatableFile, or a class that an update file must not bring. The child
    // node is owned here.
    struct TChild {
        std::uint32_t Role;
        std::string ClassName, Name;
        std::unique_ptr<TCrafted> Node;
    };
    // Bytes go out verbatim, so whoever adds a record encodes its value first.
    std::vector<std::pair<std::uint32_t, std::string>> Records;
    std::vector<TChild> Children;

    // The returned reference stays valid while more children are added: the vector may move its
    // TChild entries, but each node lives in its own heap object. The tests rely on this when they
    // keep a folder and go on adding to it or its parent.
    TCrafted& Add(std::uint32_t role, const std::string& className, const std::string& name) {
        Children.push_back({role, className, name, std::make_unique<TCrafted>()});
        return *Children.back().Node;
    }
    // A folder group below a folder (through its subdirectory list).
    TCrafted& Folder(const std::string& name) {
        // Folders hang below one nameless list group, kept as the first child. It is made when the
        // first folder is added, even if files were added before it, and later calls reuse it.
        if (Children.empty() || Children.front().Role != foundation::roleSubdirectories)
            Children.insert(Children.begin(),
                            {foundation::roleSubdirectories, "", "", std::make_unique<TCrafted>()});
        TCrafted& folder =
            Children.front().Node->Add(foundation::roleVirtualDirectory, "TUpdatableDir", name);
        // The name is stored twice, as the name of the group and in a record of its own.
        folder.Records.push_back({foundation::tagVirtualDirectoryName, foundation::EncodeString(name)});
        return folder;
    }
    void File(const std::string& name, const std::string& content, std::int64_t unixTime = T,
              const std::string& className = "TUpdatableFile") {
        TCrafted& file = Add(foundation::roleVirtualFile, className, name);
        file.Records.push_back({foundation::tagVirtualFileName, foundation::EncodeString(name)});
        // The size is scrambled before it is stored, while the time below goes in as a plain eight
        // byte file time. Both are copied as raw bytes in the machine's order.
        const std::int32_t size = foundation::ScrambleInteger(static_cast<std::int32_t>(content.size()));
        const std::int64_t time = UnixToFileTime(unixTime);
        file.Records.push_back({tagLocalFileSize, std::string(reinterpret_cast<const char*>(&size), 4)});
        file.Records.push_back({tagLocalFileTime, std::string(reinterpret_cast<const char*>(&time), 8)});
        // The content comes after size and time, so a reader knows both before the bytes arrive.
        file.Records.push_back({tagLocalFileContent, content});
    }
    // Records are written before child groups. Each child is handed to the writer with its claimed
    // role, class and name.
    void Write(foundation::TClusterWriteContext& context) override {
        for (const auto& [tag, bytes] : Records)
            context.Writer->WriteBuffer(tag, bytes.data(), bytes.size());
        for (TChild& child : Children)
            context.Writer->WriteObject(context, child.Node.get(), child.Role, child.ClassName, child.Name);
    }
    // The class exists for writing. The two reading methods satisfy the interface and decline
    // whatever they are offered.
    int ReadRecord(foundation::TClusterReadContext&) override { return foundation::rrNotMine; }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t, const std::string&,
                                         const std::string&, std::uint32_t) override {
        return nullptr;
    }
};

// The content type is fixed here, so the test for a wrong type calls SaveClusterFile itself. The
// damage test passes ccStored in order to find its bytes in the file.
void Save(const fs::path& file, foundation::TObject* root, std::int32_t compression = foundation::ccZlib) {
    foundation::TFileStream out(file, foundation::TFileMode::Create);
    foundation::SaveClusterFile(out, root, ckUpdateFile, ctUpdateFile, compression, true);
}

class OfflineUpdate : public ::testing::Test {
protected:
    // Declared first, so the paths below can be built from it and it is destroyed after source and
    // log.
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path packed = temp.path / "packed";
    fs::path updateFile = temp.path / "update.dat";
    foundation::TOwned<TRemoteFS> source;
    std::unique_ptr<TLogCapture> log;

    void SetUp() override {
        // Runs before each test, as the update files name their classes and are read back by those
        // names. Repeated calls in one process must therefore be harmless.
        RegisterServicesClasses();
        fs::create_directories(program);
        log = std::make_unique<TLogCapture>(temp.path / "Log");
    }
    void TearDown() override {
        source.reset();
        log.reset();
    }
    // The time is set after the bytes, because writing would replace it with the present. Paths
    // use slashes here, while names inside the updater's tree use backslashes.
    void Put(const fs::path& root, const std::string& path, const std::string& bytes, std::int64_t unixTime) {
        fs::create_directories((root / path).parent_path());
        WriteWholeFile(root / path, bytes);
        SetTime(root / path, unixTime);
    }
    // The update file of the packed folder, written by the updater itself; extra names files
    // of the tree that have no content.
    void WriteUpdateFile(const std::vector<std::string>& withoutContent = {},
                         std::int32_t compression = foundation::ccZlib) {
        TLocalUpdater writer;
        // The root ends in a slash and points at the packed folder; ScanLocal then fills the tree
        // with what lies there.
        writer.Tree->LocalRoot = packed.string() + "/";
        ScanLocal(writer.Tree, packed);
        for (const std::string& path : withoutContent) {
            // Splits "Lib\tiles\nothing.jpg" into the folder "Lib\tiles" and the name
            // "nothing.jpg". The folder must already be in the scanned tree, so it has to exist
            // below packed.
            const std::size_t cut = path.rfind('\\');
            foundation::TVirtualDirectory* folder = nullptr;
            // An ASSERT in a helper leaves the helper alone: no update file is saved, and the
            // calling test runs on and fails at its own checks.
            ASSERT_TRUE(writer.Tree->FindDirectory(path.substr(0, cut), folder));
            foundation::TVirtualFile* file = nullptr;
            ASSERT_TRUE(folder->AddFile(path.substr(cut + 1), foundation::ClassOf<TUpdatableFile>(), file));
            // The entry claims five bytes but has no file on disk behind it, which yields a file
            // in the tree without a content record.
            static_cast<TLocalFile*>(file)->Size = 5;
        }
        Save(updateFile, &writer, compression);
    }
    TOfflineUpdateResult Install(const fs::path& file) {
        // Each call starts with a fresh source rooted at the program folder, so one test can
        // install several times. The source is a fixture member and outlives the updater, which is
        // gone when the result is returned.
        source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
        source->SetLocalRoot(program.string());
        TLocalUpdater updater;
        return updater.InstallFromFile(file.string(), *source);
    }
};

TEST_F(OfflineUpdate, WritesWhatDiffersAndLeavesTheSameAlone) {
    Put(packed, "Lib/tiles/same.qc3", "same catalogue", T);
    // The same 14 characters long and 30 seconds apart, so it counts as unchanged although the
    // bytes differ. The capitals reveal whether the file was rewritten after all.
    Put(program, "Lib/tiles/same.qc3", "SAME catalogue", T + 30); // the size and about the time
    Put(packed, "Lib/tiles/changed.jpg", "a new picture", T);
    // The time is equal, but 15 bytes are installed against 13 in the update. The size alone makes
    // the file differ.
    Put(program, "Lib/tiles/changed.jpg", "the old picture", T);
    Put(packed, "Lib/fresh/new.qm", "a new material", T + 100);
    Put(packed, "Tutorials/intro/video.wmv", "a video", T);
    // Refused: not below Lib or Tutorials, a program file, a kind an update does not deliver.
    Put(packed, "readme.txt", "at the top", T);
    // Files below Log, at the top, or of a kind not delivered are still in the update file, as the
    // writer packs what it scans. The refusal happens at installation.
    Put(packed, "Log/old.log", "a log", T);
    Put(packed, "Lib/valtiro.qu3", "a package", T);
    Put(packed, "Lib/tool.so", "a library", T);
    WriteUpdateFile({"Lib\\tiles\\nothing.jpg"});

    const TOfflineUpdateResult result = Install(updateFile);
    EXPECT_TRUE(result.Loaded());
    // The eight packed files add up: changed.jpg, new.qm and video.wmv are written, same.qc3 is
    // unchanged and four are refused. The ninth entry, nothing.jpg, has no content and appears in
    // none of the counts.
    EXPECT_EQ(result.Written, 3);
    EXPECT_EQ(result.Unchanged, 1);
    EXPECT_EQ(result.Refused, 4);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/same.qc3"), "SAME catalogue");
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/changed.jpg"), "a new picture");
    EXPECT_EQ(ReadWholeFile(program / "Lib/fresh/new.qm"), "a new material");
    // The installed file takes the time from the update, not the time of installation.
    EXPECT_EQ(TimeOf(program / "Lib/fresh/new.qm"), T + 100);
    EXPECT_EQ(ReadWholeFile(program / "Tutorials/intro/video.wmv"), "a video");
    for (const char* refused :
         {"readme.txt", "Log/old.log", "Lib/valtiro.qu3", "Lib/tool.so", "Lib/tiles/nothing.jpg"})
        EXPECT_FALSE(fs::exists(program / refused)) << refused;
    EXPECT_NE(log->Text().find("Offline update: refused Lib\\valtiro.qu3"), std::string::npos);
    // The updater's tree has left the virtual file system.
    foundation::TVirtualDirectory* tree = nullptr;
    EXPECT_FALSE(foundation::VirtualFS()->GetSubdirectories()->FindDirectory("UpdaterFS", tree));
}

TEST_F(OfflineUpdate, ATreeWithoutContentRecordsWritesNothing) {
    // WriteUpdateFile looks up this folder in the scanned tree, so it must exist even though it
    // holds no files.
    fs::create_directories(packed / "Lib/tiles");
    WriteUpdateFile({"Lib\\tiles\\a.qc3", "Lib\\tiles\\b.jpg"});
    const TOfflineUpdateResult result = Install(updateFile);
    EXPECT_TRUE(result.Loaded());
    EXPECT_EQ(result.Written, 0);
    // Not even the folder is made: directories appear along with a file that is written.
    EXPECT_FALSE(fs::exists(program / "Lib"));
}

TEST_F(OfflineUpdate, NamesThatLeaveTheFolderAndForeignClassesAreRefused) {
    TCrafted root;
    // The crafted root stands in for the updater and this child for its tree, under the role and
    // names the reader expects. What is wrong lies further down.
    TCrafted& tree = root.Add(roleUpdaterTree, "TUpdaterTree", "UpdaterFS");
    // The record gives another name than the group does, as if the update file wanted to rename
    // the updater's tree.
    tree.Records.push_back({foundation::tagVirtualDirectoryName, foundation::EncodeString("Resources")});
    // From the program folder ".." leads to temp.path, so a file that got out would be
    // temp.path/escaped.txt, which is checked below.
    tree.Folder("..").File("escaped.txt", "out");
    tree.Folder((temp.path / "abs").string()).File("absolute.txt", "out");
    TCrafted& lib = tree.Folder("Lib");
    // Two steps up from program/Lib is temp.path again, hence the check for climbed.jpg there. The
    // valid plain.jpg follows the bad names to show that reading continues after a refusal.
    lib.File("..\\..\\climbed.jpg", "out");
    lib.File("/etc/absolute.jpg", "out");
    lib.File("plain.jpg", "in");
    // Place and extension are acceptable here, so the class name is the one reason to refuse.
    lib.File("foreign.jpg", "not ours", T, "TResourceFile");
    lib.Folder("sub").File("deep.jpg", "in too");
    // Built with Add because Folder always claims the class TUpdatableDir. Tutorials is a
    // permitted place, so the folder's foreign class must be what stops source.wmv.
    tree.Add(foundation::roleSubdirectories, "", "")
        .Add(foundation::roleVirtualDirectory, "TRemoteFS", "Tutorials")
        .File("source.wmv", "out");
    Save(updateFile, &root);

    const TOfflineUpdateResult result = Install(updateFile);
    EXPECT_TRUE(result.Loaded());
    EXPECT_EQ(result.Written, 2);
    // The two bad folders, the two bad file names, the foreign file class and the foreign folder
    // class. plain.jpg and deep.jpg are the two written.
    EXPECT_EQ(result.Refused, 6);
    EXPECT_EQ(ReadWholeFile(program / "Lib/plain.jpg"), "in");
    EXPECT_EQ(ReadWholeFile(program / "Lib/sub/deep.jpg"), "in too");
    EXPECT_FALSE(fs::exists(temp.path / "escaped.txt"));
    EXPECT_FALSE(fs::exists(temp.path / "abs"));
    EXPECT_FALSE(fs::exists(temp.path / "climbed.jpg"));
    EXPECT_FALSE(fs::exists(program / "Lib/foreign.jpg"));
    EXPECT_FALSE(fs::exists(program / "Tutorials"));
    // The tree kept its own name.
    foundation::TVirtualDirectory* found = nullptr;
    EXPECT_FALSE(foundation::VirtualFS()->GetSubdirectories()->FindDirectory("UpdaterFS", found));
}

TEST_F(OfflineUpdate, ADamagedFileWritesWhatCameBeforeTheDamageAndSaysSo) {
    Put(packed, "Lib/a/first.qc3", std::string(20000, 'a'), T);
    Put(packed, "Lib/z/last.qc3", std::string(20000, 'z'), T);
    // Stored without compression, so the runs of 'a' and 'z' can be searched for in the raw file.
    WriteUpdateFile({}, foundation::ccStored);
    // The records after the first file's content are overwritten (the file keeps its length;
    // the records are cut in clusters of a few bytes).
    std::string damaged = ReadWholeFile(updateFile);
    const std::size_t last = damaged.find(std::string(8, 'z'));
    ASSERT_NE(last, std::string::npos);
    // rfind gives the last run of eight 'a' bytes, and adding 8 steps past it, to the first byte
    // after the first file's content.
    const std::size_t from = damaged.rfind(std::string(8, 'a')) + 8;
    // Makes sure the first file really lies ahead of the last one; otherwise the noise would
    // destroy the content that has to survive.
    ASSERT_LT(from, last);
    // A fixed seed, so the damage is the same on each run.
    std::mt19937 noise(68);
    for (std::size_t i = from; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(noise());
    WriteWholeFile(updateFile, damaged);
    const TOfflineUpdateResult result = Install(updateFile);
    EXPECT_FALSE(result.Loaded());
    // Files are installed while the update file is being read, so a load that fails later does not
    // take back what is already written. Callers must look at Loaded() as well as at the counts.
    EXPECT_EQ(result.Written, 1);
    // Compared inside EXPECT_TRUE, so a failure does not print 20000 characters twice.
    EXPECT_TRUE(ReadWholeFile(program / "Lib/a/first.qc3") == std::string(20000, 'a'));
    EXPECT_FALSE(fs::exists(program / "Lib/z/last.qc3"));
}

TEST_F(OfflineUpdate, AFileThatIsNoUpdateFileWritesNothing) {
    struct TCase {
        const char* name;
        std::string bytes; // nothing written when empty
        int load;
    };
    // A file that cannot be opened and one that is no cluster file are told apart by LoadResult.
    const TCase cases[] = {
        {"missing", "", TOfflineUpdateResult::NotOpened},
        {"text", "this is no update file", foundation::clrNotClusterFile},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = temp.path / c.name;
        if (!c.bytes.empty()) WriteWholeFile(file, c.bytes);
        const TOfflineUpdateResult result = Install(file);
        EXPECT_EQ(result.LoadResult, c.load);
        EXPECT_EQ(result.Written, 0);
    }
    // An update file of another content type is not read either.
    Put(packed, "Lib/a.qc3", "catalogue", T);
    {
        // The block closes the output stream and drops the writer before Install opens the same
        // file.
        TLocalUpdater writer;
        writer.Tree->LocalRoot = packed.string() + "/";
        ScanLocal(writer.Tree, packed);
        foundation::TFileStream out(updateFile, foundation::TFileMode::Create);
        // The class constant is the one Save uses; only the content type differs, so that check
        // alone has to stop the load before a.qc3 is written.
        foundation::SaveClusterFile(out, &writer, ckUpdateFile, foundation::ctUpdatePackage,
                                    foundation::ccZlib, true);
    }
    EXPECT_EQ(Install(updateFile).LoadResult, foundation::clrWrongContentType);
    EXPECT_FALSE(fs::exists(program / "Lib/a.qc3"));
}

TEST(CompareWithInstalled, SizeAndTimeWithinAMinute) {
    // A plain TEST without the fixture, so it registers the classes itself.
    RegisterServicesClasses();
    TempFolder temp;
    fs::create_directories(temp.path / "Lib");
    WriteWholeFile(temp.path / "Lib/a.qc3", "12345");
    SetTime(temp.path / "Lib/a.qc3", T);
    foundation::TOwned<TRemoteFS> source(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    source->SetLocalRoot(temp.path.string());
    // The answer is 1 for the same file, 0 when none is installed under that path and -1 when it
    // differs. The installed file has 5 bytes and time T.
    struct TCase {
        const char* path;
        std::int32_t size;
        std::int64_t time;
        int expected;
    };
    // A difference of 60 seconds still counts as the same and 61 does not, in either direction
    // tried. "lib\A.QC3" finds Lib/a.qc3, so the lookup ignores case.
    const TCase cases[] = {
        {"Lib\\a.qc3", 5, T, 1},  {"lib\\A.QC3", 5, T + 60, 1}, {"Lib\\a.qc3", 5, T - 61, -1},
        {"Lib\\a.qc3", 6, T, -1}, {"Lib\\b.qc3", 5, T, 0},      {"Other\\a.qc3", 5, T, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CompareWithInstalled(*source, c.path, c.size, UnixToFileTime(c.time)), c.expected)
            << c.path;
}

} // namespace
