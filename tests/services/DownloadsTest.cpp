// The downloads of an update source against the test server on 127.0.0.1, on real folders: the
// resumable transfer with its ranges and If-Range, the skip rule, partial files, the completion and
// the end of a source while its threads run.
#include "services/Downloads.h"

#include "UpdateFixtures.h"
#include "common/TestServer.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "services/Registration.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>

using namespace services;
using foundation::TOwned;
using updatefixtures::TLogCapture;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t T = 1700000000;

std::string Bytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void WriteFile(const fs::path& file, const std::string& bytes, std::int64_t unixTime) {
    fs::create_directories(file.parent_path());
    WriteWholeFile(file, bytes);
    const timespec times[2] = {{static_cast<time_t>(unixTime), 0}, {static_cast<time_t>(unixTime), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::int64_t TimeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : -1;
}

std::string Header(const testserver::TRequest& request, const std::string& name) {
    for (const std::string& header : request.Headers)
        if (header.rfind(name + ": ", 0) == 0) return header.substr(name.size() + 2);
    return {};
}

// The requests of one path, in order.
std::vector<testserver::TRequest> RequestsOf(const testserver::TTestServer& server, const std::string& path) {
    std::vector<testserver::TRequest> found;
    for (testserver::TRequest& request : server.Requests())
        if (request.Path == path) found.push_back(std::move(request));
    return found;
}

// The digest of bytes in lower-case hexadecimal ("sha1", "sha256").
std::string HexDigest(const char* name, const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_get_digestbyname(name), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

void CountDone(void* data, TRemoteDirectory*) {
    ++*static_cast<int*>(data);
}

// A source over a program folder whose listing and files the test server gives; completions are
// handed over as the view window would get them and run on this thread.
class Downloads : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path served = temp.path / "served";
    fs::path staging = program / "Update";
    std::unique_ptr<testserver::TTestServer> server;
    TOwned<TRemoteFS> source;
    int done = 0;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::function<void()>> completions;

    void SetUp() override {
        RegisterServicesClasses();
        fs::create_directories(program);
        SetDownloadRangeBytes(0); // the standard ranges
    }
    void TearDown() override {
        source.reset();
        SetDownloadRangeBytes(0);
    }
    // A file the server gives at /<path> (answers: "file:" unless given).
    std::string Serve(const std::string& path, const std::string& bytes, std::int64_t unixTime) {
        WriteFile(served / path, bytes, unixTime);
        return (served / path).string();
    }
    void StartServer(const std::string& listing, std::vector<std::string> answers) {
        answers.push_back("/scandir.php=>" + listing);
        server = std::make_unique<testserver::TTestServer>(temp.path / "record", answers);
        ASSERT_GT(server->Port(), 0);
    }
    // A fresh source that has scanned and listed; its completions are kept for Complete.
    void NewSource() {
        source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
        source->DeliverCompletion = [this](std::function<void()> completion) {
            std::lock_guard<std::mutex> guard(lock);
            completions.push_back(std::move(completion));
            arrived.notify_all();
        };
        source->SetLocalRoot(program.string());
        source->ServerURL = server->Address();
        source->SetListingScript("scandir.php"); // no delivery routine: parsed at once
    }
    // A fresh source fetches what is offered; false when the completion was called at once.
    bool Fetch() {
        NewSource();
        const int before = done;
        source->DownloadChanged(true, nullptr, {&CountDone, &done});
        return done == before;
    }
    // Waits for the delivered completion and runs it here.
    void Complete() {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(60), [&] { return !completions.empty(); }));
        auto completion = std::move(completions.front());
        completions.erase(completions.begin());
        guard.unlock();
        const int before = done;
        completion();
        EXPECT_EQ(done, before + 1);
    }
};

TEST_F(Downloads, AResumeFetchesTheLastRangeAgain) {
    // 80,000 of 100,000 bytes staged, ranges of 52,429 bytes (the 80 MB of 100 MB case, scaled).
    SetDownloadRangeBytes(52429);
    const std::string big = Bytes(100000, 1), fresh = Bytes(120000, 2);
    std::string staged = big.substr(0, 80000);
    staged.replace(79000, 1000, 1000, '\0'); // a damaged tail
    WriteFile(staging / "lib" / "big.qc3.part", staged, T);
    // The first file holds its answer back a while: the estimate at the start can be read.
    StartServer("lib/a.jpg;5;1700000000\nlib/big.qc3;100000;1700000000\nlib/fresh.qc3;120000;1700000000",
                {"/lib/a.jpg=>stall:5000:file:" + Serve("lib/a.jpg", "slow!", T),
                 "/lib/big.qc3=>file:" + Serve("lib/big.qc3", big, T),
                 "/lib/fresh.qc3=>file:" + Serve("lib/fresh.qc3", fresh, T)});
    EXPECT_EQ(TFSHttp::KeptBytes(staging, "lib\\big.qc3", 100000, T), 27571);
    ASSERT_TRUE(Fetch());
    while (RequestsOf(*server, "/lib/a.jpg").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        // What was staged before the refetch point counts as done; the bytes fetched again count as
        // they arrive, so the progress never passes the whole.
        TAsyncHTTPDownloader* running = source->Downloaders->FindActive({&CountDone, nullptr});
        ASSERT_NE(running, nullptr);
        EXPECT_TRUE(source->IsDownloading());
        EXPECT_EQ(running->Done(), 27571);
        EXPECT_EQ(running->Progress(), 27571.0 / 220005.0);
        EXPECT_EQ(running->RemainingTime(), 0); // no byte of the file has come yet
        // A thread not started yet counts as done in the mean of the monitor.
        EXPECT_EQ(source->Downloaders->AverageProgress(), running->Progress());
        TAsyncHTTPDownloader* waiting = source->Downloaders->GetDownloader({&CountDone, &done});
        EXPECT_NE(waiting, running);
        EXPECT_FALSE(waiting->Started());
        EXPECT_EQ(source->Downloaders->AverageProgress(), (running->Progress() + 1.0) / 2);
        EXPECT_EQ(TDownloadersList(*source).AverageProgress(), 1.0); // none at all
    }
    Complete();

    EXPECT_EQ(ReadWholeFile(staging / "lib" / "big.qc3"), big);
    EXPECT_EQ(ReadWholeFile(staging / "lib" / "fresh.qc3"), fresh);
    EXPECT_EQ(TimeOf(staging / "lib" / "big.qc3"), T);
    EXPECT_FALSE(fs::exists(staging / "lib" / "big.qc3.part"));
    const auto resumed = RequestsOf(*server, "/lib/big.qc3");
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(Header(resumed[0], "range"), "bytes=27571-99999");
    EXPECT_EQ(Header(resumed[0], "if-range"), HttpDate(T));
    EXPECT_EQ(Header(resumed[0], "user-agent"), "ValtiroWebDolvane");
    std::vector<std::string> ranges;
    for (const auto& request : RequestsOf(*server, "/lib/fresh.qc3"))
        ranges.push_back(Header(request, "range"));
    EXPECT_EQ(ranges,
              (std::vector<std::string>{"bytes=0-52428", "bytes=52429-104857", "bytes=104858-119999"}));
    // The estimate kept what was staged before the refetch point; all bytes count at the end.
    const TAsyncHTTPDownloader& thread = *source->Downloaders->Threads().at(0);
    EXPECT_EQ(thread.Total(), 220005);
    EXPECT_EQ(thread.Done(), 220005);
    EXPECT_EQ(thread.Progress(), 1.0);
}

TEST_F(Downloads, TheSkipRuleAndCompleteFiles) {
    const std::string bytes = Bytes(500, 3);
    struct Case {
        std::int64_t stagedTime;
        std::size_t stagedSize;
        bool atOnce;       // nothing to fetch: the completion came at once
        std::size_t asked; // requests of the file
    } cases[] = {
        {T + 59, 500, true, 0},  // equal size, within 60 s: skipped
        {T - 60, 500, true, 0},  // at 60 s
        {T + 61, 500, false, 0}, // a complete file: not asked again, but given its time
        {T, 499, false, 1},      // another size: fetched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stagedTime - T);
        fs::remove_all(temp.path / "record");
        WriteFile(staging / "lib" / "c.jpg", bytes.substr(0, c.stagedSize), c.stagedTime);
        StartServer("lib/c.jpg;500;1700000000", {"/lib/c.jpg=>file:" + Serve("lib/c.jpg", bytes, T)});
        EXPECT_EQ(Fetch(), !c.atOnce);
        if (!c.atOnce) Complete();
        EXPECT_EQ(RequestsOf(*server, "/lib/c.jpg").size(), c.asked);
        EXPECT_EQ(TimeOf(staging / "lib" / "c.jpg"), c.atOnce ? c.stagedTime : T);
        EXPECT_EQ(ReadWholeFile(staging / "lib" / "c.jpg"), bytes);
    }
}

TEST_F(Downloads, AFileWithoutALocalCopyIsFetchedWhateverItsSizeAndTime) {
    StartServer("lib/n.jpg", {"/lib/n.jpg=>file:" + Serve("lib/n.jpg", "picture", T)});
    ASSERT_TRUE(Fetch());
    Complete();
    EXPECT_EQ(ReadWholeFile(staging / "lib" / "n.jpg"), "picture");
}

TEST_F(Downloads, ARemoteFileWithANewTimeStartsAgain) {
    const std::string old = Bytes(5000, 4), now = Bytes(5000, 5);
    struct Case {
        const char* name;
        std::int64_t partTime;   // the remote time the partial file's bytes are of
        std::int64_t listedTime; // the listing's
        const char* range;       // of the one request
    } cases[] = {
        {"a.jpg", T - 3600, T, "bytes=0-4999"},        // the listing has another time than the part
        {"b.jpg", T - 3600, T - 3600, "bytes=0-4999"}, // the server's file changed since the listing
    };
    std::string listing;
    std::vector<std::string> answers;
    for (const Case& c : cases) {
        WriteFile(staging / "lib" / (std::string(c.name) + ".part"), old.substr(0, 3000), c.partTime);
        listing += std::string("lib/") + c.name + ";5000;" + std::to_string(c.listedTime) + "\n";
        answers.push_back(std::string("/lib/") + c.name +
                          "=>file:" + Serve(std::string("lib/") + c.name, now, T));
    }
    StartServer(listing, answers);
    ASSERT_TRUE(Fetch());
    Complete();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadWholeFile(staging / "lib" / c.name), now); // never a mix of both
        const auto asked = RequestsOf(*server, std::string("/lib/") + c.name);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(Header(asked[0], "range"), c.range);
    }
    // The second was resumed from the refetch point with its time, and answered whole.
    EXPECT_EQ(Header(RequestsOf(*server, "/lib/b.jpg")[0], "if-range"), HttpDate(T - 3600));
}

TEST_F(Downloads, AResumeNamesTheETagSoAFileChangedUnderTheSameSizeAndTimeComesWhole) {
    SetDownloadRangeBytes(1000);
    const std::string old = Bytes(5000, 11), now = Bytes(5000, 12);
    const std::string path = Serve("lib/m.qc3", old, T);
    const std::string listing = "lib/m.qc3;5000;1700000000";
    // The third range breaks off: 2,000 bytes of the old content stay staged.
    StartServer(listing, {"/lib/m.qc3=>etag+file:" + path + ",etag+file:" + path + ",drop"});
    ASSERT_TRUE(Fetch());
    Complete();
    ASSERT_TRUE(ReadWholeFile(staging / "lib" / "m.qc3.part") == old.substr(0, 2000));

    // The server's file changes, its size and time stay.
    Serve("lib/m.qc3", now, T);
    server.reset();
    fs::remove_all(temp.path / "record");
    StartServer(listing, {"/lib/m.qc3=>etag+file:" + path});
    ASSERT_TRUE(Fetch());
    Complete();
    EXPECT_TRUE(ReadWholeFile(staging / "lib" / "m.qc3") == now) << "a mix of both";
    const auto asked = RequestsOf(*server, "/lib/m.qc3");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(Header(asked[0], "range"), "bytes=1000-2999");
    EXPECT_EQ(Header(asked[0], "if-range"), "\"" + HexDigest("sha1", old) + "\"");
}

TEST_F(Downloads, AFileUnlikeTheListingsCheckValueIsFetchedWholeOnceMore) {
    SetDownloadRangeBytes(1000);
    const std::string old = Bytes(5000, 13), now = Bytes(5000, 14);
    struct Case {
        const char* name;
        std::string check; // the listing's
        bool complete;
    } cases[] = {
        {"a.qc3", HexDigest("sha256", now), true}, // the resume mixes, the second fetch matches
        {"b.qc3", HexDigest("sha256", "another content"), false}, // never matches: the file fails
        {"c.qc3", "SHA256:" + HexDigest("sha256", now), true},    // the form's name in any case
    };
    std::string listing;
    std::vector<std::string> answers;
    for (const Case& c : cases) {
        // Staged by an earlier run, from the server's earlier content of the same size and time.
        WriteFile(staging / "lib" / (std::string(c.name) + ".part"), old.substr(0, 3000), T);
        const std::string check = c.check.rfind("SHA256:", 0) == 0 ? c.check : "sha256:" + c.check;
        listing += std::string("lib/") + c.name + ";5000;1700000000;" + check + "\n";
        answers.push_back(std::string("/lib/") + c.name +
                          "=>file:" + Serve(std::string("lib/") + c.name, now, T));
    }
    TLogCapture log(temp.path / "Log");
    StartServer(listing, answers);
    ASSERT_TRUE(Fetch());
    Complete();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = staging / "lib" / c.name;
        if (c.complete) {
            EXPECT_TRUE(ReadWholeFile(file) == now) << "a mix of both";
            const auto asked = RequestsOf(*server, std::string("/lib/") + c.name);
            ASSERT_GE(asked.size(), 3u);
            EXPECT_EQ(Header(asked[0], "range"), "bytes=2000-3999");
            EXPECT_EQ(Header(asked[2], "range"), "bytes=0-999"); // whole once more
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_FALSE(fs::exists(file.string() + ".part"));
    }
    EXPECT_NE(log.Text().find("SHA-256"), std::string::npos);
}

TEST_F(Downloads, AnAnswerPastTheListedSizeStopsAndLeavesNoPartialFile) {
    // A server that ignores the range and sends 300,000 bytes, without a length, for a file the
    // listing gives 100 bytes.
    TLogCapture log(temp.path / "Log");
    StartServer("lib/huge.txt;100;1700000000",
                {"/lib/huge.txt=>filenolength:" + Serve("lib/huge.txt", Bytes(300000, 15), T)});
    ASSERT_TRUE(Fetch());
    Complete();
    EXPECT_FALSE(fs::exists(staging / "lib" / "huge.txt"));
    EXPECT_FALSE(fs::exists(staging / "lib" / "huge.txt.part"));
    EXPECT_NE(log.Text().find("more than the listed 100 bytes"), std::string::npos) << log.Text();
}

TEST_F(Downloads, ALengthlessAnswerNeverCompletesAPartialFile) {
    WriteFile(staging / "lib" / "n.txt.part", Bytes(2000, 6), T);
    StartServer("lib/n.txt;;1700000000",
                {"/lib/n.txt=>filenolength:" + Serve("lib/n.txt", Bytes(4000, 7), T)});
    ASSERT_TRUE(Fetch());
    Complete();
    EXPECT_FALSE(fs::exists(staging / "lib" / "n.txt"));
    EXPECT_TRUE(fs::exists(staging / "lib" / "n.txt.part"));
}

TEST_F(Downloads, AKilledTransferLeavesItsPartAndResumes) {
    SetDownloadRangeBytes(10000);
    const std::string bytes = Bytes(100000, 8);
    const std::string path = Serve("lib/k.qc3", bytes, T);
    // The third range breaks off after 5,000 bytes.
    StartServer("lib/k.qc3;100000;1700000000",
                {"/lib/k.qc3=>file:" + path + ",file:" + path + ",filecut:5000:" + path + ",file:" + path});
    ASSERT_TRUE(Fetch());
    Complete(); // reported, so that whatever is staged can be installed
    EXPECT_FALSE(fs::exists(staging / "lib" / "k.qc3"));
    EXPECT_EQ(fs::file_size(staging / "lib" / "k.qc3.part"), 25000u);
    EXPECT_EQ(TFSHttp::KeptBytes(staging, "lib\\k.qc3", 100000, T), 15000); // never taken as complete

    const std::size_t before = RequestsOf(*server, "/lib/k.qc3").size();
    ASSERT_TRUE(Fetch());
    Complete();
    EXPECT_EQ(ReadWholeFile(staging / "lib" / "k.qc3"), bytes);
    EXPECT_EQ(Header(RequestsOf(*server, "/lib/k.qc3").at(before), "range"), "bytes=15000-34999");
}

TEST_F(Downloads, ASourceDestroyedMidDownloadStopsAndJoinsItsThreads) {
    StartServer(
        "lib/quick.jpg;5;1700000000\nlib/slow/s.jpg;5;1700000000",
        {"/lib/quick.jpg=>file:" + Serve("lib/quick.jpg", "quick", T), "/lib/slow/s.jpg=>stall:60000:never"});
    // A first source finishes; its completion is not run before the source goes.
    NewSource();
    foundation::TVirtualDirectory* lib = nullptr;
    ASSERT_TRUE(source->FindDirectory("lib", lib));
    auto* quick = dynamic_cast<TRemoteDirectory*>(lib);
    quick->DownloadChanged(false, nullptr, {&CountDone, &done});
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(60), [&] { return !completions.empty(); }));
    }
    // The slow file's thread waits in its request when the source is destroyed.
    source->DownloadChanged(true, nullptr, {&CountDone, &done});
    while (RequestsOf(*server, "/lib/slow/s.jpg").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(source->IsDownloading());
    source.reset();
    // The late completion of the destroyed source does nothing.
    completions.front()();
    EXPECT_EQ(done, 0);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(Downloads, AFetchIntoTheInstalledFolderReplacesTheFileWhole) {
    WriteFile(program / "lib" / "kept.jpg", "old", T - 100);
    WriteFile(program / "lib" / "new.jpg", "old", T - 100);
    StartServer("lib/kept.jpg;3;1700000000\nlib/new.jpg;3;1700000000",
                {"/lib/kept.jpg=>status:404", "/lib/new.jpg=>file:" + Serve("lib/new.jpg", "new", T)});
    source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    source->SetLocalRoot(program.string());
    source->ServerURL = server->Address();
    source->SetListingScript("scandir.php");
    EXPECT_TRUE(source->DownloadChanged(true, nullptr, {})); // no completion: at once, in place
    EXPECT_EQ(ReadWholeFile(program / "lib" / "new.jpg"), "new");
    EXPECT_EQ(TimeOf(program / "lib" / "new.jpg"), T);
    EXPECT_EQ(ReadWholeFile(program / "lib" / "kept.jpg"), "old"); // a failure keeps the old file
    for (const auto& entry : fs::directory_iterator(program / "lib"))
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path(); // no temporary file stays
}

TEST_F(Downloads, AFetchIntoTheInstalledFolderIsStagedCheckedAndPlacedWhereUpdatesMayPlace) {
    const std::string kept = Bytes(1000, 16);
    WriteFile(program / "lib" / "short.jpg", kept, T - 100);
    WriteFile(program / "conf.ini", "[Update]\nMode=1\n", T - 100);
    TLogCapture log(temp.path / "Log");
    StartServer("lib/short.jpg;1000;1700000000\nconf.ini;5;1700000000\nlib/new.jpg;3;1700000000",
                {"/lib/short.jpg=>0123456789", "/conf.ini=>file:" + Serve("conf.ini", "[x]\n\n", T),
                 "/lib/new.jpg=>file:" + Serve("lib/new.jpg", "new", T)});
    source.reset(foundation::TBaseObject::New<TRemoteFS>(nullptr));
    source->SetLocalRoot(program.string());
    source->ServerURL = server->Address();
    source->SetListingScript("scandir.php");
    EXPECT_TRUE(source->DownloadChanged(true, nullptr, {}));
    // A 10-byte answer for a file of 1,000 listed bytes replaces nothing, nor does a file an
    // update never places; the listed file takes its place whole.
    EXPECT_TRUE(ReadWholeFile(program / "lib" / "short.jpg") == kept);
    EXPECT_EQ(ReadWholeFile(program / "conf.ini"), "[Update]\nMode=1\n");
    EXPECT_TRUE(RequestsOf(*server, "/conf.ini").empty());
    EXPECT_EQ(ReadWholeFile(program / "lib" / "new.jpg"), "new");
    EXPECT_EQ(TimeOf(program / "lib" / "new.jpg"), T);
    for (const auto& entry : fs::recursive_directory_iterator(staging))
        EXPECT_TRUE(entry.is_directory()) << entry.path(); // nothing stays staged
    const std::string text = log.Text();
    EXPECT_NE(text.find("the server's file has 10 bytes, the listing says 1000"), std::string::npos) << text;
    EXPECT_NE(text.find("the settings file is never replaced"), std::string::npos) << text;
}

TEST(DownloadTimes, FormatDownloadTime) {
    const int language = foundation::LanguageIndex();
    foundation::SetLanguageIndex(1);
    EXPECT_EQ(FormatDownloadTime(3725000), "01h 02m 05s");
    EXPECT_EQ(FormatDownloadTime(499), "00h 00m 00s");
    EXPECT_EQ(FormatDownloadTime(500), "00h 00m 01s");
    foundation::SetLanguageIndex(0);
    EXPECT_EQ(FormatDownloadTime(3725000), "01 час 02 мин 05 сек");
    foundation::SetLanguageIndex(language);
}

} // namespace
