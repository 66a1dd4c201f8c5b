// The server's library commands, fetched from the test server on 127.0.0.1 and carried out on a
// real program folder: what they may touch, what is ignored or refused, and the done message.
#include "UpdateFixtures.h"

#include "common/TestServer.h"
#include "services/LibraryCommands.h"
#include "services/Registration.h"
#include "services/RemoteFS.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace services;
using namespace updatefixtures;
namespace fs = std::filesystem;

namespace {

// Fixture for running one command list against a real folder tree. SetUp lays out the program
// folder and a neighbour outside it, Run serves a list and blocks until the source posts its
// message, and each test then compares the disk, the log and the server's requests.
class LibraryCommands : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path outside = temp.path / "outside";
    std::unique_ptr<testserver::TTestServer> server;
    foundation::TOwned<TRemoteFS> source;
    std::mutex lock;
    std::condition_variable posted;
    // Filled by the callback under the lock and not cleared between runs, so a test calls Run
    // once: a second call would find the earlier message and stop waiting at once.
    std::vector<unsigned> messages;
    std::unique_ptr<TLogCapture> log;

    void SetUp() override {
        RegisterServicesClasses();
        fs::create_directories(program / "Lib/tiles");
        fs::create_directories(program / "Tutorials");
        fs::create_directories(program / "Log");
        // A sibling of the program folder, so "..\outside" taken from the program root would reach
        // it.
        fs::create_directories(outside);
        WriteWholeFile(program / "conf.ini", "[Update]\n");
        WriteWholeFile(program / "Log/kept.log", "log");
        WriteWholeFile(outside / "precious.txt", "not ours");
        // The captured log lies beside the program folder, apart from program/Log, whose kept.log
        // must stay as written.
        log = std::make_unique<TLogCapture>(temp.path / "Log");
    }
    void TearDown() override {
        // The source goes first, while the server, the lock and the message list that its callback
        // uses still exist.
        source.reset();
        log.reset();
    }
    // The server answers the list; the source runs it and the test waits for the message.
    void Run(const std::string& list, std::uint8_t mode = 1) {
        // The list travels through a file, so its bare carriage returns and its invalid UTF-8 byte
        // reach the source unchanged.
        WriteWholeFile(temp.path / "libmod.txt", list);
        server = std::make_unique<testserver::TTestServer>(
            temp.path / "record",
            std::vector<std::string>{"/libmod.php=>file:" + (temp.path / "libmod.txt").string()});
        // A failed ASSERT here leaves only Run; the calling test goes on to its own checks.
        ASSERT_GT(server->Port(), 0);
        source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
        // Set before the commands are run, because the last test relies on the mode to keep the
        // server from being asked.
        source->UpdateMode = mode;
        source->SetLocalRoot(program.string());
        source->ServerURL = server->Address();
        source->RunLibraryCommands("libmod.php", 1149, [this](unsigned message) {
            std::lock_guard<std::mutex> guard(lock);
            messages.push_back(message);
            posted.notify_all();
        });
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a message posted before the wait begins, and the limit turns a
        // missing message into a failure instead of a hang.
        ASSERT_TRUE(posted.wait_for(guard, std::chrono::seconds(30), [&] { return !messages.empty(); }));
        EXPECT_EQ(messages, std::vector<unsigned>{1149});
    }
};

TEST_F(LibraryCommands, CarriesOutTheCommandsBelowLibAndTutorials) {
    WriteWholeFile(program / "Lib/tiles/a.qc3", "a");
    WriteWholeFile(program / "Lib/tiles/b.qc3", "b");
    WriteWholeFile(program / "Lib/tiles/d.qc3", "d");
    WriteWholeFile(program / "Lib/tiles/e.qc3", "e");
    fs::create_directories(program / "Lib/old/deep");
    WriteWholeFile(program / "Lib/old/deep/f.jpg", "f");
    // A folder to delete that holds a link out of the program folder: the link goes, what it
    // names stays.
    fs::create_directories(program / "Lib/withlink");
    fs::create_directory_symlink(outside, program / "Lib/withlink/out");
    // The list mixes CRLF, LF and a lone CR as line ends, and upper and lower case in commands and
    // paths. Two lines name e.qc3, one with a byte that is not UTF-8 and one with the command
    // copy, and neither may change the file.
    const std::string list = "mkdir;Lib\\new\r\n"
                             "MKDIR;tutorials\\Made\n"
                             "MOVE;Lib\\tiles\\a.qc3\r"
                             "Move;lib\\TILES\\b.qc3;Lib\\tiles\\c.qc3\n"
                             "del\n"
                             "DEL;Lib\\tiles\\d.qc3\n"
                             "del;Lib\\tiles\\e.qc3;\xff\n"
                             "copy;Lib\\tiles\\e.qc3\n"
                             "rmdir;Lib\\old\\\n"
                             "rmdir;Lib\\withlink\n"
                             "rmdir;Lib\\missing\n";
    Run(list);
    EXPECT_TRUE(fs::is_directory(program / "Lib/new"));
    // "tutorials\Made" must land in the existing Tutorials folder, even where the file system
    // tells case apart.
    EXPECT_TRUE(fs::is_directory(program / "Tutorials/Made"));
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/a.qc3"), "a") << "MOVE with one path does nothing";
    EXPECT_FALSE(fs::exists(program / "Lib/tiles/b.qc3"));
    // The content "b" shows that lib\TILES\b.qc3 was matched to Lib/tiles/b.qc3 and moved, not
    // created empty.
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/c.qc3"), "b");
    EXPECT_FALSE(fs::exists(program / "Lib/tiles/d.qc3"));
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/e.qc3"), "e") << "a line that is not UTF-8 is ignored";
    EXPECT_FALSE(fs::exists(program / "Lib/old"));
    EXPECT_FALSE(fs::exists(program / "Lib/withlink"));
    EXPECT_EQ(ReadWholeFile(outside / "precious.txt"), "not ours");
    const std::string text = log->Text();
    EXPECT_NE(text.find("Library command rmdir Lib\\missing failed"), std::string::npos);
    EXPECT_NE(text.find("Library command mkdir Lib\\new done"), std::string::npos);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/libmod.php");
}

TEST_F(LibraryCommands, PathsOutsideLibAndTutorialsAreRefused) {
    const std::string absolute = (outside / "precious.txt").string();
    // The cases cover an absolute path, climbing out with "..", empty and "." paths, and the two
    // permitted folders themselves, with and without a trailing separator. "Lib\..\Log" starts
    // with Lib but resolves to Log. The two moves each have one permitted end, so both source and
    // target must be checked.
    const std::string refused[] = {
        "del;" + absolute,
        "rmdir;Lib\\..\\Log",
        "rmdir;..\\outside",
        "rmdir;.",
        "rmdir;",
        "rmdir;Lib",
        "rmdir;Tutorials\\",
        "del;conf.ini",
        "rmdir;Log",
        "move;Lib\\tiles;Log\\tiles",
        "move;Log\\kept.log;Lib\\kept.log",
        "mkdir;C:\\Windows",
    };
    std::string list;
    for (const std::string& line : refused)
        list += line + "\n";
    Run(list);
    EXPECT_EQ(ReadWholeFile(outside / "precious.txt"), "not ours");
    EXPECT_EQ(ReadWholeFile(program / "Log/kept.log"), "log");
    EXPECT_EQ(ReadWholeFile(program / "conf.ini"), "[Update]\n");
    EXPECT_TRUE(fs::is_directory(program / "Lib/tiles"));
    EXPECT_TRUE(fs::is_directory(program / "Tutorials"));
    EXPECT_FALSE(fs::exists(program / "Lib/kept.log"));
    const std::string text = log->Text();
    for (const std::string& line : refused) {
        // The command is the text before the first semicolon: "rmdir;Lib" is looked up as "Library
        // command rmdir".
        const std::string command = line.substr(0, line.find(';'));
        EXPECT_NE(text.find("Library command " + command), std::string::npos) << line;
    }
    EXPECT_EQ(text.find(" done\""), std::string::npos) << text;
}

// The wait inside Run is the main check here: without a message after the failed command it would
// time out.
TEST_F(LibraryCommands, AFailingRmdirStillPostsTheMessage) {
    Run("rmdir;Lib\\nothing-there\n");
    EXPECT_NE(log->Text().find("Library command rmdir Lib\\nothing-there failed"), std::string::npos);
}

TEST_F(LibraryCommands, WithUpdatesOffTheServerIsNeverAsked) {
    // The file exists and the command is one that works with updates on, so its survival comes
    // from the mode alone.
    WriteWholeFile(program / "Lib/tiles/a.qc3", "a");
    Run("del;Lib\\tiles\\a.qc3\n", UpdateDisabled);
    EXPECT_EQ(ReadWholeFile(program / "Lib/tiles/a.qc3"), "a");
    // Run returns as soon as the message is posted, which happens with updates off too; the pause
    // gives a late request time to show up in the server's record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& request : server->Requests())
        EXPECT_EQ(request.Path.find("libmod.php"), std::string::npos);
}

} // namespace
