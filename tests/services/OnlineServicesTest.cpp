// The online side of the usage log against a real server on 127.0.0.1 (tests/services/testserver.py,
// HTTP and HTTPS): uploads of packs, the installation identifier and the online check; the error
// handler with its packs and new logs; a crash of a child process and the next start.
#include "services/OnlineServices.h"
#include "common/LogPacks.h"
#include "common/TestServer.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"
#include "services/LogPacks.h"
#include "services/ServiceAddresses.h"
#include "services/UserActionsLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/utsname.h>

using namespace services;
using ::testing::ElementsAre;
using testserver::TTestServer;
namespace fs = std::filesystem;

namespace {

// Splits at line feeds and drops a carriage return before them, so CRLF logs compare with plain
// strings. A final line break adds no empty line at the end.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<fs::path> FilesOf(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps results stable.
    std::sort(files.begin(), files.end());
    return files;
}

using testlogs::PackedFile;

class OnlineServices : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path folder = temp.path / "Log";
    fs::path program = temp.path / "program";
    fs::path config = temp.path / "config";

    void SetUp() override {
        fs::create_directories(folder);
        fs::create_directories(program);
        fs::create_directories(config);
        platform::OverrideProgramFolder(program);
        // Moves the registry file below the temp folder, so the tests neither read nor change the
        // user's own settings.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // The identifier belongs to the process, not to the fixture; a value left by an earlier
        // test would otherwise show up in this one.
        SetInstallationID(0);
    }
    // Addresses, request source, upload permission, program folder and environment are all
    // process-wide, so each is put back for the next test.
    void TearDown() override {
        SetServiceAddresses({});
        SetIdRequestSource({});
        SetLogUploadAllowed(nullptr);
        platform::OverrideProgramFolder({});
        unsetenv("XDG_CONFIG_HOME");
    }
    // Packs of the given sizes of incompressible bytes.
    std::vector<fs::path> Packs(int count) {
        // The files hold short texts such as "7z pack 0" and are no real archives. That is enough,
        // since the upload tests look at bytes and names.
        std::vector<fs::path> packs;
        for (int i = 0; i < count; ++i) {
            packs.push_back(temp.path / ("pack" + std::to_string(i) + ".7z"));
            WriteWholeFile(packs.back(), "7z pack " + std::to_string(i));
        }
        return packs;
    }
    void Upload(const std::vector<fs::path>& files) {
        TLogUploader uploader;
        uploader.Files = files;
        uploader.Upload();
    }
};

// --- uploads

TEST_F(OnlineServices, AnUploadSendsThePackAndTheIdentifierAsTheTwoFieldsOfAForm) {
    TTestServer server(temp.path / "record", {});
    ASSERT_GT(server.Port(), 0);
    // The first value is the server's address, the second a certificate file for HTTPS, which
    // plain HTTP leaves empty.
    SetServiceAddresses({server.Address(), ""});
    SetInstallationID(4711);
    const auto packs = Packs(1);
    Upload(packs);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/valtiroweb/lup.php");
    EXPECT_THAT(requests[0].FieldOrder, ElementsAre("logfile", "AppID"));
    const auto& file = requests[0].Fields.at("logfile");
    EXPECT_EQ(file.FileName, "pack0.7z");
    EXPECT_EQ(file.Type, "application/octet-stream");
    EXPECT_EQ(file.Content, "7z pack 0");
    // The identifier travels as a form part with the file name "-", not as a bare field.
    EXPECT_EQ(requests[0].Fields.at("AppID").FileName, "-");
    EXPECT_EQ(requests[0].Fields.at("AppID").Content, "4711");
}

TEST_F(OnlineServices, AnAnswerOfFiveAsStopsTheRestAndAFailedPostGoesOn) {
    // The answers are given one after another and the last serves the remaining requests:
    // "status:500,OK" covers three uploads. Three files are offered each time, so sent is 1 when
    // the uploader stops and 3 when it goes on.
    struct Case {
        std::string answers;
        std::size_t sent;
    } cases[] = {
        {"AAAAA", 1},         // the service takes no more
        {"status:500,OK", 3}, // a failed request: the next file
        {"drop,OK", 3},       // a connection closed without an answer
        {"AAAAAA,OK", 3},     // only the five letters stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // c refers to an element of the array, so &c - cases is its index. It gives each server a
        // record folder of its own, which keeps the counts apart.
        TTestServer server(temp.path / ("record-" + std::to_string(&c - cases)),
                           {"/valtiroweb/lup.php=>" + c.answers});
        SetServiceAddresses({server.Address(), ""});
        Upload(Packs(3));
        EXPECT_EQ(server.Requests().size(), c.sent);
    }
}

TEST_F(OnlineServices, UploadsUseNoProxyWhateverTheEnvironmentSays) {
    // The proxy is a live server that records its requests, so an upload that took the wrong way
    // would be seen and not just fail.
    TTestServer proxy(temp.path / "proxy", {});
    TTestServer server(temp.path / "record", {});
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy"})
        setenv(name, ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    SetServiceAddresses({server.Address(), ""});
    Upload(Packs(1));
    // Cleared before the checks, so the variables do not reach later tests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy"})
        unsetenv(name);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(OnlineServices, HttpsPassesWithTheServersAuthorityAndSendsNothingToAnother) {
    const fs::path cert = temp.path / "cert.pem", key = temp.path / "key.pem";
    const fs::path other = temp.path / "other.pem", otherKey = temp.path / "other-key.pem";
    ASSERT_TRUE(testserver::MakeCertificate(cert, key));
    ASSERT_TRUE(testserver::MakeCertificate(other, otherKey));
    TTestServer server(temp.path / "record", {}, cert, key);
    ASSERT_GT(server.Port(), 0);
    // Address(true) gives the https address. The client is told to accept the other certificate,
    // so the handshake fails before any request is sent.
    SetServiceAddresses({server.Address(true), other.string()});
    Upload(Packs(1));
    EXPECT_TRUE(server.Requests().empty()) << "a certificate of another authority";
    // The same server with its own certificate: this success shows that the empty record before
    // came from the certificate and not from a dead server.
    SetServiceAddresses({server.Address(true), cert.string()});
    Upload(Packs(1));
    EXPECT_EQ(server.Requests().size(), 1u);
    // A redirect from https to http is not followed.
    TTestServer plain(temp.path / "plain", {});
    TTestServer redirecting(temp.path / "redirecting",
                            {"/valtiroweb/lup.php=>redirect:" + plain.Address() + "valtiroweb/lup.php"}, cert,
                            key);
    SetServiceAddresses({redirecting.Address(true), cert.string()});
    Upload(Packs(1));
    // The first server saw the one request, so the upload did get as far as the redirect before it
    // was dropped.
    EXPECT_EQ(redirecting.Requests().size(), 1u);
    EXPECT_TRUE(plain.Requests().empty());
}

// --- the identifier and the online check

class IdQuery : public OnlineServices {
protected:
    void SetUp() override {
        OnlineServices::SetUp();
        // Set after the base set-up and cleared before the base tear-down, so it covers exactly
        // the test's own run.
        SetLogEnvironment(&OnlineLogEnvironment());
    }
    void TearDown() override {
        SetLogEnvironment(nullptr);
        OnlineServices::TearDown();
    }
    const std::string key = "Software\\ValtiroWeb";
    // One start of the log against the server: the query runs to its end.
    std::vector<std::string> Start(TTestServer& server) {
        SetServiceAddresses({server.Address(), ""});
        std::vector<std::string> lines;
        {
            TUserActionsLog log(folder);
            log.StartServerQuery(key);
            log.WaitForServerQuery();
            online = log.Online();
            // The file is closed first, so the read below sees everything written to it. It is
            // then removed, so the next Start in the same test finds no log of this one.
            log.CloseLogFile(false);
            lines = LinesOf(ReadWholeFile(log.FileName()));
            fs::remove(log.FileName());
        }
        return lines;
    }
    // -1 means that nothing is stored. That is kept apart from a stored 0, which
    // AStoredZeroIsAskedAgain needs.
    std::int64_t Stored() {
        std::int64_t value = -1;
        return platform::RegistryReadInteger(key, "AppID", value) ? value : -1;
    }
    bool online = false;
};

std::string ExpectedBody(const std::string& version, const std::string& system) {
    return version + ";99;0;" + system + ";127.0.0.1";
}

std::string KernelVersion() {
    struct utsname names {};
    ::uname(&names);
    unsigned a = 0, b = 0, c = 0;
    std::sscanf(names.release, "%u.%u.%u", &a, &b, &c);
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + ".0";
}

TEST_F(IdQuery, AValidAnswerIsStoredLogsTheLinesAndGoesOnline) {
    TTestServer server(temp.path / "record", {"/valtiroweb/gid.php=>12345"});
    const auto lines = Start(server);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/valtiroweb/gid.php");
    // The version is read from the running test program itself, so the expectation follows the
    // build.
    const std::string version = foundation::VersionToString(foundation::GetFileVersion("/proc/self/exe"));
    EXPECT_EQ(requests[0].Body, ExpectedBody(version, KernelVersion()));
    EXPECT_TRUE(online);
    EXPECT_EQ(InstallationID(), 12345);
    EXPECT_EQ(Stored(), 12345);
    EXPECT_THAT(lines, ElementsAre("LOG_INFO;\"AppID: 12345\"", "LOG_INFO;\"AppUID: Dolvane\"",
                                   "LOG_INFO;\"AppVER: " + version + "\""));
    // The registry file must be readable and writable by its owner and by nobody else.
    EXPECT_EQ(fs::status(platform::RegistryFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The next start knows it: the online check, with the lines at the top.
    SetInstallationID(0);
    TTestServer again(temp.path / "again", {"/valtiroweb/echo.php?msg=checkonline=>checkonline"});
    const auto next = Start(again);
    ASSERT_EQ(again.Requests().size(), 1u);
    EXPECT_EQ(again.Requests()[0].Method, "GET");
    EXPECT_EQ(again.Requests()[0].Path, "/valtiroweb/echo.php?msg=checkonline");
    EXPECT_TRUE(online);
    ASSERT_FALSE(next.empty());
    // With a stored identifier the lines need no answer from the server, so they open the log.
    EXPECT_EQ(next.front(), "LOG_INFO;\"AppID: 12345\"");
}

TEST_F(IdQuery, WithoutAVersionOrASystemTheBodySaysSo) {
    WriteWholeFile(temp.path / "plain", "no version here");
    SetIdRequestSource({temp.path / "plain", [](struct utsname*) { return -1; }});
    TTestServer server(temp.path / "record", {"/valtiroweb/gid.php=>0"});
    Start(server);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Body, ExpectedBody("", "unknown os"));
}

TEST_F(IdQuery, AnAnswerThatIsNoIdentifierStoresNothingAndStaysOffline) {
    // Zero, letters, trailing letters, a number beyond 32 bits and a server error must each be
    // rejected whole; "12x" is not read as 12.
    for (const char* answer : {"0", "abc", "12x", "", "99999999999", "status:500"}) {
        SCOPED_TRACE(answer);
        TTestServer server(temp.path / (std::string("record-") + answer),
                           {std::string("/valtiroweb/gid.php=>") + answer});
        const auto lines = Start(server);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_FALSE(online);
        EXPECT_EQ(InstallationID(), 0);
        // Nothing is written, not even a zero.
        EXPECT_EQ(Stored(), -1);
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(IdQuery, AStoredZeroIsAskedAgain) {
    ASSERT_TRUE(platform::RegistryWriteInteger(key, "AppID", 0));
    TTestServer server(temp.path / "record", {"/valtiroweb/gid.php=>77"});
    Start(server);
    ASSERT_EQ(server.Requests().size(), 1u);
    // The path shows the choice made: a stored 0 leads to the request for an identifier, not to
    // the online check.
    EXPECT_EQ(server.Requests()[0].Path, "/valtiroweb/gid.php");
    EXPECT_EQ(Stored(), 77);
}

TEST_F(IdQuery, AnUnwritableStoreServesThisRunOnly) {
    // The registry's folder is a file: nothing can be written there.
    WriteWholeFile(config / "ValtiroWeb", "");
    TTestServer server(temp.path / "record", {"/valtiroweb/gid.php=>555"});
    Start(server);
    // Failing to store the identifier is no failure of the query: this run has its identifier and
    // is online.
    EXPECT_TRUE(online);
    EXPECT_EQ(InstallationID(), 555);
    // Stands for the end of the process; with nothing stored, the next start has to ask again.
    SetInstallationID(0);
    TTestServer next(temp.path / "next", {"/valtiroweb/gid.php=>556"});
    Start(next);
    ASSERT_EQ(next.Requests().size(), 1u) << "asked again at the next start";
    EXPECT_EQ(next.Requests()[0].Path, "/valtiroweb/gid.php");
}

TEST_F(IdQuery, OnlyTheExactEchoGoesOnline) {
    ASSERT_TRUE(platform::RegistryWriteInteger(key, "AppID", 31));
    // Compared exactly, so neither an extra character nor a capital letter passes. A failed check
    // leaves the stored identifier as it was.
    for (const char* answer : {"checkonline!", "Checkonline", "status:500"}) {
        SCOPED_TRACE(answer);
        TTestServer server(temp.path / (std::string("record-") + answer),
                           {std::string("/valtiroweb/echo.php?msg=checkonline=>") + answer});
        Start(server);
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_FALSE(online);
        EXPECT_EQ(InstallationID(), 31);
    }
}

TEST_F(IdQuery, AnEmptyAddressOpensNoConnection) {
    TTestServer server(temp.path / "record", {"/valtiroweb/gid.php=>5"});
    SetServiceAddresses({});
    // Written out instead of using Start, which would set the server's address. The wait must
    // return even though no connection is made.
    TUserActionsLog log(folder);
    log.StartServerQuery(key);
    log.WaitForServerQuery();
    EXPECT_FALSE(log.Online());
    EXPECT_TRUE(server.Requests().empty());
}

// --- the error handler

// The online environment with the system line a window side writes.
struct SystemLineEnvironment : TOnlineLogEnvironment {
    void LogSystemInfo(TUserActionsLog& log) override {
        // With false the text goes into the line without quotes, as the test below expects:
        // LOG_SYSTEM;1280;1024;96;1280;1024;99.
        log.Log(LOG_SYSTEM, "1280;1024;96;1280;1024;99", false);
    }
};

TEST_F(OnlineServices, AHandledErrorPacksTheErrorLogAndOpensANewOneWithTheSystemAndIdentificationLines) {
    SystemLineEnvironment environment;
    SetLogEnvironment(&environment);
    SetInstallationID(8);
    {
        TUserActionsLog log(folder);
        log.LogInfo("before");
        log.Log(LOG_VFS, "notes.txt", true); // a name that is not ours: noted, not packed
        WriteWholeFile(folder / "notes.txt", "kept");
        // Copied now, because HandleException switches the log to a new file and FileName() then
        // names that one.
        const fs::path first = log.FileName();
        // The result tells whether the error is fatal: false here, true for EFatal below.
        EXPECT_FALSE(log.HandleException(std::make_exception_ptr(std::out_of_range("index 7"))));
        ASSERT_TRUE(log.IsFileOpen());
        EXPECT_NE(log.FileName(), first);
        // The log is still open, so its buffered lines are written out before the file is read.
        log.Flush();
        const auto lines = LinesOf(ReadWholeFile(log.FileName()));
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "LOG_SYSTEM;1280;1024;96;1280;1024;99");
        EXPECT_EQ(lines[1], "LOG_INFO;\"AppID: 8\"");
        EXPECT_EQ(lines[2], "LOG_INFO;\"AppUID: Dolvane\"");
        EXPECT_EQ(lines[3].rfind("LOG_INFO;\"AppVER: ", 0), 0u);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "LOG_INFO;\"Not packed: \"\"notes.txt\"\": not a file of ours\""),
                  lines.end());
        EXPECT_TRUE(fs::exists(folder / "notes.txt"));
        // The first file went into its pack as the log of an error.
        const fs::path pack = folder / (first.stem().string() + "-err.7z");
        ASSERT_TRUE(fs::exists(pack));
        EXPECT_FALSE(fs::exists(first));
        const auto packed = LinesOf(PackedFile(pack, first.stem().string() + "-err.log"));
        ASSERT_FALSE(packed.empty());
        // The error is the last line of the old log, as type and message joined by "::". The new
        // log starts clean with the identification lines.
        EXPECT_EQ(packed.back(), "LOG_ERROR;\"out_of_range::index 7\"");
        // A fatal error: no new file.
        EXPECT_TRUE(log.HandleException(std::make_exception_ptr(foundation::EFatal("no memory"))));
        EXPECT_FALSE(log.IsFileOpen());
        EXPECT_TRUE(FilesOf(folder, ".log").empty());
        // And nothing more happens at its end.
    }
    // One pack for each of the two errors. A third would mean that the destructor had packed once
    // more.
    EXPECT_EQ(FilesOf(folder, ".7z").size(), 2u);
    SetLogEnvironment(nullptr);
}

TEST_F(OnlineServices, AHandledErrorUploadsItsPackOnlyWhenOnlineAndAllowed) {
    TTestServer server(temp.path / "record", {});
    SetServiceAddresses({server.Address(), ""});
    SetLogEnvironment(&OnlineLogEnvironment());
    SetInstallationID(99);
    // Three conditions must hold together. The last case sets no permission function at all, and
    // that counts as a refusal.
    struct Case {
        bool online, query, allowed;
        std::size_t sent;
    } cases[] = {
        {true, true, true, 1}, {false, true, true, 0}, {true, true, false, 0}, {true, false, false, 0}};
    // One server serves all the cases, so the expected number is a running total, which stays at 1
    // after the first case.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        if (c.query)
            SetLogUploadAllowed([allowed = c.allowed] { return allowed; });
        else
            SetLogUploadAllowed(nullptr);
        TUserActionsLog log(folder);
        if (c.online) log.SetOnline();
        log.HandleException(std::make_exception_ptr(std::runtime_error("boom")));
        sent += c.sent;
        ASSERT_EQ(server.Requests().size(), sent);
    }
    const auto request = server.Requests().front();
    EXPECT_EQ(request.Fields.at("AppID").Content, "99");
    EXPECT_NE(request.Fields.at("logfile").FileName.find("-err.7z"), std::string::npos);
    SetLogEnvironment(nullptr);
}

// --- crashes

TEST_F(OnlineServices, ACrashedChildLeavesTheErrorLogAndTheNextStartPacksIt) {
    // The block runs in a child process. Its memory, log object and signal handlers do not touch
    // this process, but the files it leaves in the folder can be examined afterwards.
    EXPECT_DEATH(
        {
            StartUserActionsLog(folder, "");
            LogInfo("last words");
            std::raise(SIGSEGV);
        },
        "");
    const auto logs = FilesOf(folder, ".log");
    ASSERT_EQ(logs.size(), 1u);
    const std::string name = logs.front().filename().string();
    // "-err.log" has eight characters, so the last eight of the name are compared.
    EXPECT_EQ(name.substr(name.size() - 8), "-err.log");
    const auto lines = LinesOf(ReadWholeFile(logs.front()));
    // SIGSEGV is signal 11 on Linux. The line logged before the crash is there as well, so it had
    // reached the file.
    EXPECT_THAT(lines, ElementsAre("LOG_INFO;\"last words\"", "LOG_ERROR;\"Fatal signal 11\""));
    // The next start packs it (no upload: it is not the handler's).
    StartUserActionsLog(folder, "");
    // Read while the log exists, before StopUserActionsLog ends it.
    const fs::path current = UserActionsLog()->FileName();
    StopUserActionsLog();
    fs::path pack = logs.front();
    pack.replace_extension(".7z");
    ASSERT_TRUE(fs::exists(pack));
    EXPECT_FALSE(fs::exists(logs.front()));
    // The packed log has the same lines as before, so packing neither adds to nor cuts the record
    // of the crash.
    EXPECT_EQ(LinesOf(PackedFile(pack, name)), lines);
    EXPECT_TRUE(FilesOf(folder, ".log").empty()) << "the last log is packed at the end too";
    (void)current;
}

TEST_F(OnlineServices, AnUncaughtErrorGoesToTheHandlerOnceThenTheProgramAborts) {
    EXPECT_DEATH(
        {
            StartUserActionsLog(folder, "");
            try {
                throw std::logic_error("nobody caught this");
            } catch (...) {
                // Called inside the catch block, where the exception is still the current one, so
                // the terminate handler can look at its type and message.
                std::terminate();
            }
        },
        "");
    EXPECT_TRUE(FilesOf(folder, ".log").empty()) << "no new log after the handler";
    const auto packs = FilesOf(folder, ".7z");
    // Exactly one pack: the handler ran once, and the abort that followed did not produce a
    // second.
    ASSERT_EQ(packs.size(), 1u);
    const std::string stem = packs.front().stem().string();
    EXPECT_EQ(stem.substr(stem.size() - 4), "-err");
    const auto lines = LinesOf(PackedFile(packs.front(), stem + ".log"));
    ASSERT_FALSE(lines.empty());
    // The error is the last line of the packed log, so nothing was logged after it on the way to
    // the abort.
    EXPECT_EQ(lines.back(), "LOG_ERROR;\"logic_error::nobody caught this\"");
}

} // namespace
