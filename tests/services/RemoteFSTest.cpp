// The trees of the update sources on real folders: the local scan with its versions, the listing
// format and what a listing offers, the paths a listing may not name, and the listing request
// against the test server on 127.0.0.1.
#include "services/RemoteFS.h"

#include "common/TestServer.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Cp1251.h"
#include "foundation/TempFolder.h"
#include "services/Registration.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

using namespace services;
using foundation::TOwned;
namespace fs = std::filesystem;

// The version note of every program linked with the foundation library (see foundation/StrUtils).
extern "C" const std::uint32_t valtiro_version_note[3 + 2 + 13];

namespace {

constexpr std::int64_t listedTime = 1700000000;

// A cluster file whose header carries the user value.
void WriteClusterFile(const fs::path& file, std::int32_t userValue) {
    std::string part = "qc3";
    std::uint8_t header[foundation::ClusterHeaderSize];
    foundation::TClusterHeader h;
    h.UserValue = userValue;
    h.Encode(header);
    part.append(reinterpret_cast<const char*>(header), sizeof header);
    fs::create_directories(file.parent_path());
    WriteWholeFile(file, part);
}

// A copy of this test program whose version note says the product version 1.2.3.4.
void WriteProgramFile(const fs::path& file) {
    std::string image = ReadWholeFile("/proc/self/exe");
    const std::string note(reinterpret_cast<const char*>(valtiro_version_note), sizeof valtiro_version_note);
    const std::size_t at = image.find(note);
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t version[2] = {0x00010002, 0x00030004};
    std::memcpy(image.data() + at + 4 * (5 + 4), version, sizeof version);
    fs::create_directories(file.parent_path());
    WriteWholeFile(file, image);
    fs::permissions(file, fs::perms::owner_all);
}

TLocalFile* LocalFile(TRemoteDirectory* root, const std::string& folder, const std::string& name) {
    foundation::TVirtualDirectory* dir = nullptr;
    foundation::TVirtualFile* file = nullptr;
    if (!root->FindDirectory(folder, dir) || !dir->FindFile(name, file)) return nullptr;
    return dynamic_cast<TLocalFile*>(file);
}

TRemoteFile* Offered(TRemoteDirectory* root, const std::string& folder, const std::string& name) {
    foundation::TVirtualDirectory* dir = nullptr;
    foundation::TVirtualFile* file = nullptr;
    auto* node = root->FindDirectory(folder, dir) ? dynamic_cast<TRemoteDirectory*>(dir) : nullptr;
    if (!node || !node->RemoteFiles->FindFile(name, file)) return nullptr;
    return dynamic_cast<TRemoteFile*>(file);
}

class RemoteFS : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    TOwned<TRemoteFS> source;

    void SetUp() override {
        RegisterServicesClasses();
        fs::create_directories(program);
        source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    }
};

TEST_F(RemoteFS, ScanLocalTakesEachKindsVersion) {
    WriteClusterFile(program / "lib" / "tiles" / "A.qc3", 7);
    WriteWholeFile(program / "lib" / "tiles" / "Short.qc3", "qc3 short");
    WriteWholeFile(program / "lib" / "tile##7.jpg", "jpeg");
    WriteWholeFile(program / "lib" / "plain.txt", "text");
    WriteProgramFile(program / "Program");
    WriteProgramFile(program / "Tools.so");
    source->SetLocalRoot(program.string());

    struct Case {
        const char* folder;
        const char* name;
        std::int32_t version;
    } cases[] = {
        {"lib\\tiles", "A.qc3", 7},      // the cluster header's user value
        {"lib\\tiles", "Short.qc3", 0},  // too short for a header
        {"lib", "tile##7.jpg", 7},       // the number after "##"
        {"lib", "plain.txt", 0},         // none
        {"", "Program", 3 * 65536 + 4},  // the program file's version record
        {"", "Tools.so", 3 * 65536 + 4}, // a library's
    };
    for (const Case& c : cases) {
        TLocalFile* file = LocalFile(source.get(), c.folder, c.name);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(file->Version, c.version) << c.name;
    }
    TLocalFile* a = LocalFile(source.get(), "LIB\\Tiles", "a.QC3"); // names regardless of case
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Ext, ".qc3");
    EXPECT_EQ(a->Size, 35);
    struct stat st {};
    ASSERT_EQ(::stat((program / "lib" / "tiles" / "A.qc3").c_str(), &st), 0);
    EXPECT_EQ(FileTimeToUnix(a->Time), st.st_mtime);
}

TEST_F(RemoteFS, ListingOffersWhatDiffersFromTheLocalCopy) {
    WriteClusterFile(program / "lib" / "tiles" / "A.qc3", 5);
    WriteClusterFile(program / "lib" / "tiles" / "B.qc3", 12);
    WriteClusterFile(program / "lib" / "tiles" / "C.qc3", 12);
    WriteProgramFile(program / "Program");
    source->SetLocalRoot(program.string());
    const std::int32_t programVersion = 3 * 65536 + 4;

    struct Case {
        std::string line;
        const char* folder;
        const char* name;
        bool offered;
        std::int32_t version;
    } cases[] = {
        {"lib/tiles/A.qc3;100;1700000000;;5", "lib\\tiles", "A.qc3", false, 0},   // same version
        {"lib/tiles/A.qc3;100;1700000000;;6", "lib\\tiles", "A.qc3", true, 6},    // newer
        {"LIB\\Tiles\\a.QC3;100;1700000000;;4", "lib\\tiles", "a.QC3", false, 0}, // names regardless of case
        {"lib/tiles/B.qc3;10;20;x", "lib\\tiles", "B.qc3", true, 0},              // four fields
        {"lib/tiles/C.qc3;10;20;;9\r", "lib\\tiles", "C.qc3", true, 0},           // "9\r" is no number
        {"Program.qu3;1;2;;" + std::to_string(programVersion), "", "Program.qu3", false, 0},
        {"Program.qu3;1;2;;" + std::to_string(programVersion + 1), "", "Program.qu3", true,
         programVersion + 1},
        {"Other.qu3;1;2;;1", "", "Other.qu3", true, 1}, // neither Other nor Other.so exists
        {"lib/new/D.jpg", "lib\\new", "D.jpg", true, 0},
        {"docs/manual.pdf;1;2", "docs", "manual.pdf", false, 0}, // not a kind the updater takes
    };
    for (const Case& c : cases) {
        source->ParseRemoteListing(c.line + "\n");
        TRemoteFile* offer = Offered(source.get(), c.folder, c.name);
        EXPECT_EQ(offer != nullptr, c.offered) << c.line;
        if (!offer) continue;
        EXPECT_EQ(offer->Version, c.version) << c.line;
        EXPECT_EQ(offer->Source, source.get());
    }
    foundation::TVirtualDirectory* docs = nullptr;
    EXPECT_TRUE(source->FindDirectory("docs", docs)); // the folder of a skipped line is made

    source->ParseRemoteListing("LIB/tiles/A.qc3;123;1700000000;;6\nLIB/tiles/B.qc3;1;20\n");
    TRemoteFile* a = Offered(source.get(), "lib\\tiles", "A.qc3");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Size, 123);
    EXPECT_EQ(a->Time, UnixToFileTime(listedTime));
    EXPECT_EQ(a->Ext, ".qc3");
    foundation::TVirtualDirectory* lib = nullptr;
    ASSERT_TRUE(source->FindDirectory("LIB", lib)); // the listing's case of an existing node
    EXPECT_EQ(lib->Name, "LIB");

    // An empty listing clears every offer and still reports.
    int listed = 0;
    source->OnListed = [&](TRemoteFS& from) {
        EXPECT_EQ(&from, source.get());
        ++listed;
    };
    source->ParseRemoteListing("");
    EXPECT_EQ(listed, 1);
    EXPECT_FALSE(source->HasRemoteFiles(true));
}

TEST_F(RemoteFS, CyrillicFoldersAndTheirAddresses) {
    source->SetLocalRoot(program.string());
    source->ServerURL = "http://127.0.0.1/upd/";
    // The same folder written plainly and in UTF-8 once more.
    const std::string twice = foundation::Cp1251ToUtf8("Плитка");
    source->ParseRemoteListing("lib/Плитка/C.jpg;5;6\nlib/" + twice + "/D.jpg;5;6\n");
    foundation::TVirtualDirectory* found = nullptr;
    ASSERT_TRUE(source->FindDirectory("lib\\Плитка", found));
    auto* node = dynamic_cast<TRemoteDirectory*>(found);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->Utf8Name); // the last line named it
    EXPECT_EQ(node->RemoteFiles->Count, 2);
    EXPECT_EQ(node->GetPath(), "lib\\Плитка\\");
    EXPECT_EQ(source->MakeURL(node->GetURLPath() + "D.jpg"),
              "http://127.0.0.1/upd/lib/"
              "%D0%A0%D1%9F%D0%A0%C2%BB%D0%A0%D1%91%D0%A1%E2%80%9A%D0%A0%D1%94%D0%A0%C2%B0/"
              "D.jpg");

    source->ParseRemoteListing("lib/Плитка/C.jpg;5;6\n");
    EXPECT_FALSE(node->Utf8Name);
    EXPECT_EQ(source->MakeURL(node->GetURLPath() + "C.jpg"),
              "http://127.0.0.1/upd/lib/%D0%9F%D0%BB%D0%B8%D1%82%D0%BA%D0%B0/C.jpg");
    EXPECT_EQ(source->MakeLocalPath("lib\\Плитка\\C.jpg"), (program / "lib" / "Плитка" / "C.jpg").string());
}

TEST_F(RemoteFS, ListingPathsOutsideTheTreeAreRefusedAndLogged) {
    fs::create_directories(temp.path / "outside");
    WriteWholeFile(temp.path / "outside" / "secret.qc3", "x");
    fs::create_directories(program / "lib");
    fs::create_directory_symlink(temp.path / "outside", program / "lib" / "out");
    StartUserActionsLog(temp.path / "Log", "");
    source->SetLocalRoot(program.string());

    // The link is not followed by the scan.
    foundation::TVirtualDirectory* out = nullptr;
    EXPECT_FALSE(source->FindDirectory("lib\\out", out));

    const std::string refused[] = {
        "..\\..\\x.qc3", "/etc/passwd",    "C:\\x.qc3",    std::string("a\0b.qc3", 7), "./a.qc3",
        "lib//a.qc3",    "lib/\x01/a.qc3", "lib/../a.qc3", "\\\\host\\a.qc3"};
    for (const std::string& path : refused) {
        source->ParseRemoteListing(path + ";1;2;;3\n");
        EXPECT_FALSE(source->HasRemoteFiles(true)) << path;
        EXPECT_EQ(source->MakeLocalPath(path), "") << path;
    }
    for (const char* made : {"..", "etc", "C:", "a", "."}) {
        foundation::TVirtualDirectory* dir = nullptr;
        EXPECT_FALSE(source->FindDirectory(made, dir)) << made;
    }
    // A listing may name a folder that is a link locally: the node is only virtual, and no local
    // path leads through it.
    source->ParseRemoteListing("lib/out/secret.qc3;1;2;;3\n");
    EXPECT_TRUE(source->HasRemoteFiles(true));
    EXPECT_EQ(source->MakeLocalPath("lib\\out\\secret.qc3"), "");

    UserActionsLog()->Flush();
    const fs::path logFile = UserActionsLog()->FileName();
    const std::string log = foundation::Cp1251ToUtf8(ReadWholeFile(logFile));
    StopUserActionsLog();
    EXPECT_NE(log.find("LOG_UPDATE;\"Listing path \"\"/etc/passwd\"\" refused: it is absolute"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused: it names \"\"..\"\""), std::string::npos);
    EXPECT_NE(log.find("\"\"lib\\out\\secret.qc3\"\" refused: \"\"out\"\" is a symbolic link"),
              std::string::npos);
}

// The breadcrumb bar asks the local folder of a catalogue directory through the source it is in.
TEST_F(RemoteFS, TheLocalFolderOfADirectoryBelowTheSource) {
    fs::create_directories(program / "Lib" / "Tiles" / "Demo");
    source->SetLocalRoot(program.string());
    foundation::TVirtualDirectory* tiles = nullptr;
    ASSERT_TRUE(source->FindDirectory("lib\\tiles", tiles));
    EXPECT_EQ(CatalogLocalPath(*tiles, "Demo"), (program / "Lib" / "Tiles" / "Demo").string());
    EXPECT_EQ(CatalogLocalPath(*source, "Lib\\Tiles"), (program / "Lib" / "Tiles").string());
    EXPECT_EQ(CatalogLocalPath(*tiles, "..\\..\\.."), ""); // never above the source
    TOwned<foundation::TVirtualDirectory> loose(
        foundation::TBaseObject::New<foundation::TVirtualDirectory>(nullptr));
    EXPECT_EQ(CatalogLocalPath(*loose, "Demo"), ""); // not in a source
}

// The listing requests of a source, delivered as the view window would get them.
struct TDeliveries {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::vector<std::pair<unsigned, std::string>> Listings;
    TListingDelivery Routine() {
        return [this](unsigned message, std::string text) {
            std::lock_guard<std::mutex> guard(Lock);
            Listings.emplace_back(message, std::move(text));
            Arrived.notify_all();
        };
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> guard(Lock);
        return Arrived.wait_for(guard, std::chrono::seconds(20), [&] { return Listings.size() >= count; });
    }
};

TEST_F(RemoteFS, ListingRequestsFollowTheMode) {
    testserver::TTestServer server(temp.path / "record", {"/upd/scandir.php=>lib/A.jpg;1;2"});
    ASSERT_GT(server.Port(), 0);
    source->SetLocalRoot(program.string());
    // Mode 0: neither the address nor the script requests anything.
    source->UpdateMode = UpdateDisabled;
    source->SetServerURL(server.Address() + "upd/");
    source->SetListingScript("scandir.php");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(source->HasRemoteFiles(true));

    // Without a delivery routine the listing is fetched and parsed at once.
    source->SetUpdateMode(1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(Offered(source.get(), "lib", "A.jpg"), nullptr);
    const auto& headers = requests[0].Headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(), "user-agent: ValtiroWebDolvane"), headers.end());
    EXPECT_TRUE(fs::path(source->StagingPath).is_absolute());
    EXPECT_EQ(source->StagingPath, (program / "Update").string() + "/");
}

TEST_F(RemoteFS, AStalledListingIsAskedAgain) {
    testserver::TTestServer server(temp.path / "record",
                                   {"/scandir.php=>stall:1500:lib/A.jpg;1;2,lib/A.jpg;1;2"});
    ASSERT_GT(server.Port(), 0);
    TDeliveries deliveries;
    source->DeliverListing = deliveries.Routine();
    source->ListingMessage = 1147;
    source->Http->ReadTimeoutMs = 400;
    source->SetLocalRoot(program.string());
    source->SetServerURL(server.Address());
    source->SetListingScript("scandir.php");
    ASSERT_TRUE(deliveries.WaitFor(1));
    EXPECT_EQ(deliveries.Listings[0], std::make_pair(1147u, std::string("lib/A.jpg;1;2")));
    EXPECT_EQ(server.Requests().size(), 2u);
    // Nothing of the tree changed on the request's thread.
    EXPECT_FALSE(source->HasRemoteFiles(true));
}

TEST_F(RemoteFS, AnAbandonedRequestReleasesTheUpdateLock) {
    testserver::TTestServer server(temp.path / "record", {"/scandir.php=>stall:30000:old,new"});
    ASSERT_GT(server.Port(), 0);
    TDeliveries deliveries;
    source->DeliverListing = deliveries.Routine();
    source->Http->ReadTimeoutMs = 60000;
    source->SetLocalRoot(program.string());
    source->SetServerURL(server.Address());
    source->SetListingScript("scandir.php");
    while (server.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A new listing abandons the stalled one, whose thread still holds the update lock.
    source->Refresh();
    ASSERT_TRUE(deliveries.WaitFor(1));
    EXPECT_EQ(deliveries.Listings[0].second, "new");
    source.reset(); // waits for the abandoned thread
    EXPECT_EQ(deliveries.Listings.size(), 1u);
}

} // namespace
