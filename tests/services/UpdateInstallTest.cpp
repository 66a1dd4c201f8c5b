// Installing staged downloads over a real program folder: the order and the cancel, partial
// files, the placement by rename while a reader holds the old file, a rename that fails, and the
// program files that install only signed, newer and in their place.
#include "UpdateFixtures.h"

#include "common/TestServer.h"
#include "services/Downloads.h"

#include "foundation/StrUtils.h"
#include "services/DownloadProgress.h"
#include "services/ProgramSignature.h"
#include "services/Registration.h"
#include "services/RemoteFS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace services;
using namespace updatefixtures;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A progress window that a test watches: cancel turns true once the check answers true.
class TWatchedProgress : public IDownloadProgress {
public:
    std::function<bool()> CancelWhen;
    std::vector<std::string> Texts;
    double Overall = 0;
    void ShowInFront() override {}
    void SetProgress(const std::string& text, double) override { Texts.push_back(text); }
    void SetOverallProgress(double fraction) override { Overall = fraction; }
    void WorkBegin(std::int64_t) override {}
    void Work(std::int64_t) override {}
    bool Cancelled() const override { return CancelWhen && CancelWhen(); }
};

class UpdateInstall : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path staging = program / "Update";
    foundation::TOwned<TRemoteFS> source;
    std::unique_ptr<TLogCapture> log;

    void SetUp() override {
        RegisterServicesClasses();
        fs::create_directories(program);
        log = std::make_unique<TLogCapture>(temp.path / "Log");
    }
    void TearDown() override {
        source.reset();
        log.reset();
    }
    void Stage(const std::string& path, const std::string& bytes) {
        fs::create_directories((staging / path).parent_path());
        WriteWholeFile(staging / path, bytes);
    }
    void Install(const std::string& path, const std::string& bytes) {
        fs::create_directories((program / path).parent_path());
        WriteWholeFile(program / path, bytes);
    }
    int Apply(IDownloadProgress* window = nullptr, const std::string& key = {}) {
        source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
        source->ProgramKey = key;
        source->SetLocalRoot(program.string());
        return source->ApplyUpdates("", true, {}, window);
    }
};

TEST_F(UpdateInstall, PlacesFilesInReverseNameOrderAndLeavesPartialFilesStaged) {
    for (char c = 'a'; c <= 'j'; ++c)
        Stage(std::string("Lib/tiles/") + c + ".jpg", std::string("new ") + c);
    Stage("Lib/tiles/k.jpg.part", "half");
    Install("Lib/tiles/a.jpg", "old a");
    TWatchedProgress window;
    EXPECT_EQ(Apply(&window), 1);
    for (char c = 'a'; c <= 'j'; ++c) {
        EXPECT_EQ(ReadWholeFile(program / "Lib/tiles" / (std::string(1, c) + ".jpg")),
                  std::string("new ") + c);
        EXPECT_FALSE(fs::exists(staging / "Lib/tiles" / (std::string(1, c) + ".jpg")));
    }
    EXPECT_EQ(ReadWholeFile(staging / "Lib/tiles/k.jpg.part"), "half");
    EXPECT_FALSE(fs::exists(program / "Lib/tiles/k.jpg"));
    EXPECT_FALSE(fs::exists(program / "Lib/tiles/k.jpg.part"));
    // The first file is shown at once (the next ones at most every 16 ms).
    ASSERT_FALSE(window.Texts.empty());
    EXPECT_EQ(window.Texts.front(), "Lib\\tiles\\j.jpg");
    // The log shows the order: j first, a last.
    const std::string text = log->Text();
    const std::size_t j = text.find("Replaced " + (program / "Lib/tiles/j.jpg").string());
    const std::size_t a = text.find("Replaced " + (program / "Lib/tiles/a.jpg").string());
    ASSERT_NE(j, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(j, a);
    for (char c = 'i'; c >= 'b'; --c) {
        const std::size_t at =
            text.find("Replaced " + (program / "Lib/tiles" / (std::string(1, c) + ".jpg")).string());
        EXPECT_LT(j, at);
        EXPECT_LT(at, a);
    }
    // The installed tree knows the placed files; the emptied staged folders are gone, the one
    // with a partial file stays.
    foundation::TVirtualDirectory* tiles = nullptr;
    ASSERT_TRUE(source->FindDirectory("Lib\\tiles", tiles));
    foundation::TVirtualFile* placed = nullptr;
    EXPECT_TRUE(tiles->FindFile("e.jpg", placed));
    EXPECT_TRUE(fs::exists(staging / "Lib/tiles"));
}

TEST_F(UpdateInstall, CancellingAfterTheThirdOfTenLeavesSevenStaged) {
    for (int i = 0; i < 10; ++i)
        Stage("Tutorials/f" + std::to_string(i) + ".wmv", "video " + std::to_string(i));
    TWatchedProgress window;
    window.CancelWhen = [&] {
        int placed = 0;
        if (fs::exists(program / "Tutorials"))
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(program / "Tutorials"))
                ++placed;
        return placed >= 3;
    };
    EXPECT_EQ(Apply(&window), -1);
    int staged = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(staging / "Tutorials"))
        ++staged;
    EXPECT_EQ(staged, 7);
    // The last names went first.
    for (int i = 7; i < 10; ++i)
        EXPECT_TRUE(fs::exists(program / ("Tutorials/f" + std::to_string(i) + ".wmv"))) << i;
}

TEST_F(UpdateInstall, AReaderOfTheOldFileKeepsItsBytesWhileTheNewOneIsPlaced) {
    Install("Lib/catalog.qc3", "the old catalogue");
    Stage("Lib/catalog.qc3", "the new catalogue");
    const fs::path out = temp.path / "read";
    // The child opens the file, says so, waits for the word to go on, then reads what it holds.
    const std::string script =
        "exec 3<\"$1\"; : > \"$2.ready\"; while [ ! -e \"$2.go\" ]; do sleep 0.02; done; "
        "cat <&3 > \"$2\"";
    std::vector<std::string> args = {"sh",        "-c", script, "sh", (program / "Lib/catalog.qc3").string(),
                                     out.string()};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ), 0);
    const fs::path ready = out.string() + ".ready";
    for (int i = 0; i < 500 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(Apply(), 1);
    WriteWholeFile(out.string() + ".go", "");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(ReadWholeFile(out), "the old catalogue");
    EXPECT_EQ(ReadWholeFile(program / "Lib/catalog.qc3"), "the new catalogue");
}

TEST_F(UpdateInstall, APlacementThatFailsKeepsTheOldOneAndTheStagedFile) {
    // A folder in the way of the file: the rename fails and nothing of either is lost.
    fs::create_directories(program / "Lib/tiles/x.jpg");
    WriteWholeFile(program / "Lib/tiles/x.jpg/inside.txt", "kept");
    Stage("Lib/tiles/x.jpg", "new x");
    Stage("Lib/tiles/y.jpg", "new y");
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/x.jpg/inside.txt"), "kept");
    EXPECT_EQ(ReadWholeFile(staging / "Lib/tiles/x.jpg"), "new x");
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/y.jpg"), "new y") << "the installation goes on";
    EXPECT_NE(log->Text().find("Cannot replace " + (program / "Lib/tiles/x.jpg").string()),
              std::string::npos);
}

TEST_F(UpdateInstall, AFolderPathInstallsThatFolderOnly) {
    Stage("Lib/tiles/a.jpg", "tile");
    Stage("Tutorials/b.wmv", "video");
    fs::create_directories(program / "Lib/tiles");
    source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    source->SetLocalRoot(program.string());
    EXPECT_EQ(source->ApplyUpdates("lib\\TILES", false), 1);
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/a.jpg"), "tile");
    EXPECT_FALSE(fs::exists(staging / "Lib/tiles")) << "the emptied staged folder goes";
    EXPECT_TRUE(fs::exists(staging / "Tutorials/b.wmv"));
    // A folder the installed tree does not have: nothing happens.
    EXPECT_EQ(source->ApplyUpdates("Tutorials", true), 0);
    EXPECT_TRUE(fs::exists(staging / "Tutorials/b.wmv"));
}

// --- program files

struct TProgramCase {
    const char* name;
    // What is staged besides the package "valtiro.qu3" carrying "valtiro" of version 2.0.
    enum { Signed, Unsigned, BadSignature, OtherKey, NoKey, Older } kind;
    bool installs;
};

TEST_F(UpdateInstall, AProgramFileInstallsOnlySignedByTheProgramKeyAndNewer) {
    TSigningKey key, other;
    ASSERT_TRUE(key.Valid() && other.Valid());
    const TProgramCase cases[] = {
        {"signed", TProgramCase::Signed, true},
        {"unsigned", TProgramCase::Unsigned, false},
        {"bad signature", TProgramCase::BadSignature, false},
        {"another key's", TProgramCase::OtherKey, false},
        {"no key set", TProgramCase::NoKey, false},
        {"an older version", TProgramCase::Older, false},
    };
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(program);
        const std::string installed = ProgramFile(1, 5, "installed");
        Install("valtiro", installed);
        const std::string carried = ProgramFile(c.kind == TProgramCase::Older ? 1 : 2, 0, "carried");
        WritePackage(staging / "valtiro.qu3", "valtiro", carried, temp.path / "scratch");
        const std::string package = ReadWholeFile(staging / "valtiro.qu3");
        if (c.kind == TProgramCase::BadSignature)
            Stage("valtiro.qu3.sig", std::string(64, 'x'));
        else if (c.kind == TProgramCase::OtherKey)
            Stage("valtiro.qu3.sig", other.Sign(package));
        else if (c.kind != TProgramCase::Unsigned)
            Stage("valtiro.qu3.sig", key.Sign(package));
        const int result = Apply(nullptr, c.kind == TProgramCase::NoKey ? std::string() : key.PublicBase64());
        EXPECT_EQ(result, c.installs ? 1 : 0);
        EXPECT_EQ(ReadWholeFile(program / "valtiro"), c.installs ? carried : installed);
        // Nothing of it stays staged: neither the package, its signature nor the unpacked file.
        EXPECT_FALSE(fs::exists(staging / "valtiro.qu3"));
        EXPECT_FALSE(fs::exists(staging / "valtiro.qu3.sig"));
        EXPECT_FALSE(fs::exists(staging / "valtiro"));
        if (!c.installs) {
            EXPECT_NE(log->Text().find("Program file " + (staging / "valtiro").string()), std::string::npos);
        }
    }
    const std::string text = log->Text();
    EXPECT_NE(text.find("No program key is set"), std::string::npos);
    EXPECT_NE(text.find("is not above the installed 1.5.0.0"), std::string::npos);
}

// The mode a program file is installed with: the one of the file it replaces (executable or not),
// or, for a new one, executable wherever it is readable.
TEST_F(UpdateInstall, AnInstalledProgramFileKeepsTheReplacedModeAndRuns) {
    TSigningKey key;
    const std::string probe = ReadWholeFile(VALTIRO_PROGRAM_PROBE);
    ASSERT_FALSE(probe.empty());
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const struct {
        const char* name;
        int installedMode; // -1: no installed file
        mode_t expected;
    } cases[] = {
        {"a program", 0755, 0755},
        {"a program of the owner only", 0700, 0700},
        {"a file not executable", 0640, 0640},
        {"a new program", -1, (0666 & ~mask) | ((0666 & ~mask & 0444) >> 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(program);
        if (c.installedMode >= 0) {
            Install("valtiro", ProgramFile(1, 5, "installed"));
            ASSERT_EQ(::chmod((program / "valtiro").c_str(), static_cast<mode_t>(c.installedMode)), 0);
        }
        WritePackage(staging / "valtiro.qu3", "valtiro", probe, temp.path / "scratch");
        Stage("valtiro.qu3.sig", key.Sign(ReadWholeFile(staging / "valtiro.qu3")));
        ASSERT_EQ(Apply(nullptr, key.PublicBase64()), 1);
        ASSERT_EQ(ReadWholeFile(program / "valtiro"), probe);
        struct stat st {};
        ASSERT_EQ(::stat((program / "valtiro").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        if ((c.expected & 0100) == 0) continue;
        // The installed program starts.
        const std::string command = "'" + (program / "valtiro").string() + "' 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, got);
            EXPECT_EQ(::pclose(pipe), 0);
        }
        EXPECT_EQ(output, "program 9.1\n");
    }
}

TEST_F(UpdateInstall, AProgramFileThatCannotBePlacedNeverStaysStaged) {
    // A folder in the way of the program file: the checked file cannot take its place, and it
    // is deleted rather than left for a later installation to move unchecked.
    TSigningKey key;
    fs::create_directories(program / "valtiro/inside");
    WritePackage(staging / "valtiro.qu3", "valtiro", ProgramFile(2, 0), temp.path / "scratch");
    Stage("valtiro.qu3.sig", key.Sign(ReadWholeFile(staging / "valtiro.qu3")));
    EXPECT_EQ(Apply(nullptr, key.PublicBase64()), 0);
    EXPECT_TRUE(fs::is_directory(program / "valtiro/inside"));
    EXPECT_FALSE(fs::exists(staging / "valtiro"));
    EXPECT_FALSE(fs::exists(staging / "valtiro.qu3"));
    EXPECT_NE(log->Text().find("cannot replace " + (program / "valtiro").string()), std::string::npos);
}

TEST_F(UpdateInstall, FilesOutsideTheirPlacesAreRefusedDeletedAndLogged) {
    Install("conf.ini", "[Update]\nMode=1\n");
    Install("Log/session.log", "the log");
    const std::string refused[] = {"conf.ini", "Log/session.log", "undo/1.qp3", "Update/x.jpg", "run.sh"};
    for (const std::string& path : refused)
        Stage(path, "from the server");
    Stage("readme.txt", "a handled file of the program folder");
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(ReadWholeFile(program / "conf.ini"), "[Update]\nMode=1\n");
    EXPECT_EQ(ReadWholeFile(program / "Log/session.log"), "the log");
    EXPECT_FALSE(fs::exists(program / "undo/1.qp3"));
    EXPECT_FALSE(fs::exists(program / "run.sh"));
    EXPECT_EQ(ReadWholeFile(program / "readme.txt"), "a handled file of the program folder");
    const std::string text = log->Text();
    for (const std::string& path : refused) {
        EXPECT_FALSE(fs::exists(staging / path)) << path;
        EXPECT_NE(text.find("Refused to install " + (staging / path).string()), std::string::npos) << path;
    }
}

void Delivered(void* data, TRemoteDirectory*) {
    *static_cast<bool*>(data) = true;
}

TEST_F(UpdateInstall, ADownloadedPackageComesWithItsSignatureAndInstalls) {
    TSigningKey key;
    const fs::path served = temp.path / "served";
    const std::string carried = ProgramFile(3, 1, "downloaded");
    WritePackage(served / "valtiro.qu3", "valtiro", carried, temp.path / "scratch");
    const std::string package = ReadWholeFile(served / "valtiro.qu3");
    WriteWholeFile(served / "valtiro.qu3.sig", key.Sign(package));
    const std::string listing = "valtiro.qu3;" + std::to_string(package.size()) + ";1700000000;;3";
    testserver::TTestServer server(temp.path / "record",
                                   {"/scandir.php=>" + listing,
                                    "/valtiro.qu3=>file:" + (served / "valtiro.qu3").string(),
                                    "/valtiro.qu3.sig=>file:" + (served / "valtiro.qu3.sig").string()});
    ASSERT_GT(server.Port(), 0);
    std::mutex lock;
    std::condition_variable arrived;
    std::function<void()> completion;
    source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    source->DeliverCompletion = [&](std::function<void()> done) {
        std::lock_guard<std::mutex> guard(lock);
        completion = std::move(done);
        arrived.notify_all();
    };
    source->ProgramKey = key.PublicBase64();
    source->SetLocalRoot(program.string());
    source->ServerURL = server.Address();
    source->SetListingScript("scandir.php");
    bool delivered = false;
    source->DownloadChanged(true, nullptr, {&Delivered, &delivered});
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(
            arrived.wait_for(guard, std::chrono::seconds(60), [&] { return static_cast<bool>(completion); }));
    }
    completion();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(ReadWholeFile(staging / "valtiro.qu3.sig"), ReadWholeFile(served / "valtiro.qu3.sig"));
    EXPECT_EQ(source->ApplyUpdates("", true), 1);
    EXPECT_EQ(ReadWholeFile(program / "valtiro"), carried);
    EXPECT_FALSE(fs::exists(staging / "valtiro.qu3.sig"));
}

TEST(ProgramSignature, KeysAndSignatures) {
    TSigningKey key;
    const std::string data = "package bytes";
    const std::string signature = key.Sign(data);
    EXPECT_EQ(VerifyProgramSignature(key.PublicBase64(), data, signature), TSignatureCheck::Valid);
    EXPECT_EQ(VerifyProgramSignature(" " + key.PublicBase64() + "\n", data, signature),
              TSignatureCheck::Valid);
    EXPECT_EQ(VerifyProgramSignature(key.PublicBase64(), data + "!", signature), TSignatureCheck::Invalid);
    EXPECT_EQ(VerifyProgramSignature(key.PublicBase64(), data, signature.substr(1)),
              TSignatureCheck::Invalid);
    EXPECT_EQ(VerifyProgramSignature("", data, signature), TSignatureCheck::NoKey);
    EXPECT_EQ(VerifyProgramSignature("bm90IGEga2V5", data, signature), TSignatureCheck::BadKey);
    EXPECT_EQ(VerifyProgramSignature("###", data, signature), TSignatureCheck::BadKey);
}

} // namespace
