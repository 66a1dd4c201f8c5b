// The controller's update services against the test server on 127.0.0.1: the library commands
// before the listing, the questions of each update mode, signed program files, tutorials and
// materials installed unasked, the server address kept, replaced or completed, the proxy lines,
// the installation of an update file picked by the user, and the tile catalogue over source A.
#include "app/updates/UpdateServices.h"

#include "app/design/DesignControls.h"
#include "app/design/TileCatalogPanel.h"
#include "app/shell/Registration.h"
#include "app/shell/Seams.h"
#include "app/shell/WindowMessages.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TilePatterns.h"
#include "common/TestServer.h"
#include "foundation/Clusters.h"
#include "foundation/FileStreams.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "services/OfflineUpdate.h"
#include "services/Proxy.h"
#include "services/Registration.h"
#include "services/RemoteFS.h"
#include "services/ServiceAddresses.h"
#include "services/UpdateFixtures.h"
#include "ui/GridItems.h"
#include "ui/NaviBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace updatefixtures;

// One time for the whole suite: Serve gives it to the served file and Line writes it into the
// listing, so the two agree and an installed file can be checked against it.
constexpr std::int64_t T = 1700000000;

// The view window's part: the update messages handled as the view window handles them.
class TViewStandIn : public QObject {
public:
    // Window messages go to the same handler function as in the view window, with no processor
    // behind it; other events keep QObject's handling. This is how a message posted to the view
    // reaches the update services in these tests.
    bool event(QEvent* e) override {
        if (e->type() != app::TWindowMessageEvent::EventType()) return QObject::event(e);
        app::TProcessor* none = nullptr;
        app::HandleViewMessage(none, static_cast<app::TWindowMessageEvent&>(*e), nullptr);
        return true;
    }
};

// What reaches the user and the main window, in order: "ask <entry>", "send <message>",
// "post <message> <wParam>"; a text of no numbered entry is "say <text>".
struct TSeen : app::IMainWindowSeam {
    std::vector<std::string> Events;
    std::intptr_t Send(unsigned message, std::uintptr_t, std::intptr_t) override {
        Events.push_back("send " + std::to_string(message));
        return 0;
    }
    // wParam is kept here, unlike in Send, because the tests tell "post 1141 1" from the same
    // message with another value.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        Events.push_back("post " + std::to_string(message) + " " + std::to_string(wParam));
    }
    // A question is known by its text, compared with the numbered entries. An entry missing from
    // this list would be recorded as "say" with its whole text, so a test that expects a new "ask"
    // needs its number added here.
    void Asked(const std::string& text) {
        for (int entry : {203, 204, 205, 291, 292, 348, 372})
            if (text == foundation::UIText(entry)) {
                Events.push_back("ask " + std::to_string(entry));
                return;
            }
        Events.push_back("say " + text);
    }
    bool Has(const std::string& event) const {
        return std::find(Events.begin(), Events.end(), event) != Events.end();
    }
    // An event that never came gets the index one past the end. A comparison Index(a) < Index(b)
    // therefore fails when a is missing, but holds when b alone is missing, so b has to be checked
    // with Has as well.
    long Index(const std::string& event) const {
        return std::find(Events.begin(), Events.end(), event) - Events.begin();
    }
};

// Takes the place of a password store, so that the tests depend on none: storing fails with a text
// and a lookup finds nothing.
class TNoKeyring : public services::IPasswordKeyring {
public:
    bool Store(const std::string&, std::string& error) override {
        error = "no keyring in the tests";
        return false;
    }
    std::optional<std::string> Lookup(std::string&) override { return std::nullopt; }
};

// Runs the event loop of the calling thread until the condition holds or 60 seconds have passed.
// The steady clock keeps the limit independent of changes to the system time, and the condition is
// asked once more at the end, so the result describes the state on return.
bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

// The update services hold plain pointers to the settings, the view, the recorder and the keyring.
// They are therefore declared last and destroyed first. A test that runs several cases has to
// reset them itself before it replaces the settings or removes the program folder.
class UpdateServices : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path served = temp.path / "served";
    foundation::TOwned<foundation::TSettings> settings;
    TViewStandIn view;
    TSeen seen;
    TNoKeyring keyring;
    std::unique_ptr<TLogCapture> log;
    std::unique_ptr<testserver::TTestServer> server;
    // Each switch of the busy state is appended, so {true, false} means exactly one period that
    // was begun and ended.
    std::vector<bool> tutorialsFlag;
    int materialLoads = 0;
    int cancelEntry = 0; // the question answered Cancel
    std::unique_ptr<app::TUpdateServices> updates;

    void SetUp() override {
        services::RegisterServicesClasses();
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        fs::create_directories(program / "Lib/Tiles");
        log = std::make_unique<TLogCapture>(temp.path / "Log");
        Settings();
    }
    void TearDown() override {
        // The services are closed while the settings, the server and the log they may still use
        // exist. The addresses are global and are put back to their defaults for later tests.
        updates.reset();
        services::SetServiceAddresses({});
        log.reset();
    }
    // Opens a new settings object on conf.ini in the program folder. It has to run after that
    // folder was emptied and before Open, which passes on the bare pointer.
    void Settings() {
        settings.reset(foundation::TBaseObject::New<foundation::TSettings>(nullptr));
        settings->Open((program / "conf.ini").string());
    }
    // A file the server gives at /rus/<path>; the answer for it.
    std::string Serve(const std::string& path, const std::string& bytes) {
        fs::create_directories((served / path).parent_path());
        WriteWholeFile(served / path, bytes);
        // The time is set after the writing, which would otherwise leave the current time on the
        // file.
        SetTime(served / path, T);
        return "/rus/" + path + "=>file:" + (served / path).string();
    }
    // One entry of a listing: path, size in bytes and time. For "Lib/Tiles/New/t1.jpg" with the
    // bytes "a tile picture" it gives "Lib/Tiles/New/t1.jpg;14;1700000000".
    static std::string Line(const std::string& path, const std::string& bytes) {
        return path + ";" + std::to_string(bytes.size()) + ";" + std::to_string(T);
    }
    // The addresses are built from the running server's own address, so this comes before Open.
    // One server plays all three services, told apart by the path: a request for the tutorials'
    // listing arrives as "/host/rus/scandir.php".
    void StartServer(const std::vector<std::string>& answers) {
        server = std::make_unique<testserver::TTestServer>(temp.path / "record", answers);
        // A failed ASSERT leaves just this helper, and the calling test would go on with the old
        // addresses.
        ASSERT_GT(server->Port(), 0);
        services::TServiceAddresses addresses;
        addresses.UpdateService = server->Address();
        addresses.UpdateFallback = server->Address() + "fallback/";
        addresses.TutorialService = server->Address() + "host/";
        services::SetServiceAddresses(addresses);
    }
    void Open(int mode) {
        app::TUpdateServicesContext context;
        context.Settings = settings.get();
        context.ProgramFolder = program.string();
        context.UpdateMode = mode;
        context.Language = 0;
        // Any question is answered OK unless its text is that of cancelEntry. The entry is read
        // when the question comes, so a test can set it at any time before that.
        context.Ask = [this](const std::string& text, unsigned) {
            seen.Asked(text);
            return text == foundation::UIText(cancelEntry) ? platform::IDCANCEL : platform::IDOK;
        };
        context.Pump = [] { QCoreApplication::processEvents(); };
        context.SetTutorialsDownloading = [this](bool on) { tutorialsFlag.push_back(on); };
        context.LoadMaterials = [this] { ++materialLoads; };
        context.Keyring = &keyring;
        // The context is moved into the services and must not be used afterwards.
        updates = std::make_unique<app::TUpdateServices>(std::move(context));
        updates->Open(&view, &seen);
    }
    // A copy in the order of arrival. Later requests do not change it, so positions found in it
    // stay comparable.
    std::vector<std::string> RequestPaths() const {
        std::vector<std::string> paths;
        for (const testserver::TRequest& request : server->Requests())
            paths.push_back(request.Path);
        return paths;
    }
};

struct TModeCase {
    int mode;
    int cancelEntry;
    bool asksTiles;     // 1137, then 203
    bool installsTiles; // 204 asked and answered, 1141 with 1
};

// The four cases share one listing with a program file, a tutorial, a material and a tile. The
// first three are handled alike in each mode; the tile is asked about in mode 3 alone and
// installed there only when question 203 is not cancelled.
TEST_F(UpdateServices, EachModeAsksAndInstallsWhatItShould) {
    const TModeCase cases[] = {
        {1, 0, false, false},
        {2, 0, false, false},
        {3, 0, true, true},
        {3, 203, true, false},
    };
    TSigningKey key;
    ASSERT_TRUE(key.Valid());
    const std::string carried = ProgramFile(2, 0, "downloaded");
    WritePackage(served / "valtiro.qu3", "valtiro", carried, temp.path / "scratch");
    const std::string package = ReadWholeFile(served / "valtiro.qu3");
    // The signature covers the finished package, so the package is written and read back first.
    // Its bytes must not change afterwards.
    WriteWholeFile(served / "valtiro.qu3.sig", key.Sign(package));
    const std::string tutorial = "a tutorial", material = "a material", tile = "a tile picture";
    // The package's size is taken from the file just made, since the listing has to name the size
    // that is really served.
    const std::string listing = "valtiro.qu3;" + std::to_string(package.size()) + ";" + std::to_string(T) +
                                ";;3\n" + Line("Tutorials/intro.txt", tutorial) + "\n" +
                                Line("Lib/Materials/readme.txt", material) + "\n" +
                                Line("Lib/Tiles/New/t1.jpg", tile) + "\n";
    for (const TModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", cancelled " + std::to_string(c.cancelEntry));
        // The services go first because they still point to the settings and work in the folder
        // that is removed next. Emptying the folder makes each case install everything anew.
        updates.reset();
        fs::remove_all(program);
        fs::remove_all(temp.path / "record");
        fs::create_directories(program / "Lib/Tiles");
        Settings();
        // The public half of the key that signed the package has to be in the settings before
        // Open.
        settings->WriteString("Update", "ProgramKey", key.PublicBase64());
        seen.Events.clear();
        tutorialsFlag.clear();
        materialLoads = 0;
        cancelEntry = c.cancelEntry;
        // The answer to libmod.php is a library command that creates a folder, checked below on
        // disk. The tutorials' source gets an empty listing, so the tutorial installed here can
        // come only from source A.
        StartServer({"/rus/libmod.php=>mkdir;Lib/Tiles/Made", "/rus/scandir.php=>" + listing,
                     "/rus/valtiro.qu3=>file:" + (served / "valtiro.qu3").string(),
                     "/rus/valtiro.qu3.sig=>file:" + (served / "valtiro.qu3.sig").string(),
                     Serve("Tutorials/intro.txt", tutorial), Serve("Lib/Materials/readme.txt", material),
                     Serve("Lib/Tiles/New/t1.jpg", tile), "/host/rus/scandir.php=>"});
        Open(c.mode);
        // Waits for the last events the case expects, as the order in which the downloads end is
        // not fixed. The count of material loads is compared exactly: a second load would let the
        // wait run out and fail the test.
        ASSERT_TRUE(PumpUntil([&] {
            return seen.Has("ask 291") && seen.Has("ask 372") && materialLoads == 1 &&
                   (!c.installsTiles || seen.Has("post 1141 1"));
        })) << ::testing::PrintToString(seen.Events);
        // The library commands ran before A's listing was asked for.
        const std::vector<std::string> paths = RequestPaths();
        const auto at = [&](const std::string& path) { return std::find(paths.begin(), paths.end(), path); };
        ASSERT_NE(at("/rus/libmod.php"), paths.end());
        ASSERT_NE(at("/rus/scandir.php"), paths.end());
        // Both positions lie in the same copied list, so the comparison tells which path was first
        // asked for earlier.
        EXPECT_LT(at("/rus/libmod.php"), at("/rus/scandir.php"));
        EXPECT_TRUE(fs::is_directory(program / "Lib/Tiles/Made"));
        // The program question, the signed program file and its message.
        EXPECT_LT(seen.Index("ask 292"), seen.Index("ask 291"));
        EXPECT_EQ(ReadWholeFile(program / "valtiro"), carried);
        // Tutorials and materials unasked; the busy state ends with their installation.
        EXPECT_EQ(ReadWholeFile(program / "Tutorials/intro.txt"), tutorial);
        EXPECT_EQ(ReadWholeFile(program / "Lib/Materials/readme.txt"), material);
        EXPECT_EQ(tutorialsFlag, (std::vector<bool>{true, false}));
        // New tiles: asked only in mode 3, once and after 1137.
        EXPECT_EQ(std::count(seen.Events.begin(), seen.Events.end(), "ask 203"), c.asksTiles ? 1 : 0);
        // Message 1137 goes with question 203: it is also sent in the case where the question is
        // then cancelled.
        EXPECT_EQ(seen.Has("send 1137"), c.asksTiles);
        if (c.asksTiles) {
            EXPECT_LT(seen.Index("send 1137"), seen.Index("ask 203"));
        }
        // After a cancelled 203 nothing more follows: no question 204, no file on disk and no
        // request for the picture, so the tile is not even downloaded.
        EXPECT_EQ(seen.Has("ask 204"), c.installsTiles);
        EXPECT_EQ(fs::exists(program / "Lib/Tiles/New/t1.jpg"), c.installsTiles);
        EXPECT_EQ(std::find(paths.begin(), paths.end(), "/rus/Lib/Tiles/New/t1.jpg") != paths.end(),
                  c.installsTiles);
    }
}

TEST_F(UpdateServices, InModeZeroNothingIsRequested) {
    StartServer({"/rus/libmod.php=>mkdir;Lib/Tiles/Made", "/rus/scandir.php=>Lib/Tiles/a.jpg;1;2"});
    Open(0);
    // Nothing visible happens in this mode, so the test waits for the script name set on source A.
    // Without such a sign the checks below could pass merely because they ran too early.
    ASSERT_TRUE(PumpUntil([&] { return updates->SourceA->ListingScript == app::ListingScriptName; }));
    // Messages still queued are delivered first, so that an action started by one of them would be
    // noticed.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_TRUE(seen.Events.empty());
    EXPECT_FALSE(fs::exists(program / "Lib/Tiles/Made"));
}

TEST_F(UpdateServices, TheTutorialsSourceInstallsItsTutorials) {
    const std::string video = "a tutorial video";
    fs::create_directories(served / "host");
    WriteWholeFile(served / "host/intro.wmv", video);
    SetTime(served / "host/intro.wmv", T);
    // Source A answers with an empty listing, so the tutorial can come only from the address below
    // "host/".
    StartServer({"/rus/scandir.php=>", "/host/rus/scandir.php=>" + Line("Tutorials/intro.wmv", video),
                 "/host/rus/Tutorials/intro.wmv=>file:" + (served / "host/intro.wmv").string()});
    Open(1);
    ASSERT_TRUE(PumpUntil([&] { return seen.Has("ask 372"); }))
        << ::testing::PrintToString(seen.Events) << ::testing::PrintToString(RequestPaths());
    EXPECT_EQ(ReadWholeFile(program / "Tutorials/intro.wmv"), video);
    EXPECT_EQ(tutorialsFlag, (std::vector<bool>{true, false}));
    // No program file is listed, so its question must not appear.
    EXPECT_FALSE(seen.Has("ask 292"));
}

struct TAddressCase {
    const char* name;
    std::optional<std::string> stored; // below the primary address (nullopt: no value)
    std::string expected;              // below the primary address, also in the settings after
};

TEST_F(UpdateServices, TheServerIsKeptReplacedOrCompletedAndWrittenBack) {
    StartServer({});
    const std::string primary = server->Address();
    // A stored address is kept when it lies below the primary one and ends in the language folder,
    // as "mirror/rus/" does. "mirror/" lacks that folder and becomes the primary address with
    // "rus/", not "mirror/rus/". Without a stored value the fallback "fallback/" is taken, which
    // lacks the folder too and ends the same way.
    const TAddressCase cases[] = {
        {"kept", "rus/", "rus/"},
        {"kept below", "mirror/rus/", "mirror/rus/"},
        {"completed", "mirror/", "rus/"},
        {"the fallback, completed", std::nullopt, "rus/"},
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        updates.reset();
        // The previous case wrote its address back into this file, and it would count as the
        // stored value of the next one.
        fs::remove(program / "conf.ini");
        Settings();
        if (c.stored) settings->WriteString("Update", "Server", primary + *c.stored);
        Open(0);
        EXPECT_EQ(updates->SourceA->ServerURL, primary + c.expected);
        // The default "-" differs from any expected address, so a value that was not written back
        // is noticed.
        EXPECT_EQ(settings->ReadString("Update", "Server", "-"), primary + c.expected);
        // The tutorials' address gets the language folder too but does not depend on the stored
        // server.
        EXPECT_EQ(updates->SourceB->ServerURL, primary + "host/rus/");
    }
    // A stored address of another server gives way to the fallback (here without the language
    // folder, so completed) and the primary address is written back.
    EXPECT_EQ(app::UpdateServerAddress("http://elsewhere/rus/", primary, primary + "fallback/rus/", "rus/",
                                       nullptr),
              primary + "fallback/rus/");
    bool writeBack = false;
    // The fallback does not end in "eng/", so the result is the primary address completed by
    // "eng/". The last argument reports that the settings need the new value; the call above shows
    // that it may be null.
    EXPECT_EQ(
        app::UpdateServerAddress("http://elsewhere/rus/", primary, primary + "fallback/", "eng/", &writeBack),
        primary + "eng/");
    EXPECT_TRUE(writeBack);
    // Without a primary address nothing is asked of any server.
    EXPECT_EQ(app::UpdateServerAddress("http://elsewhere/rus/", "", "", "rus/", &writeBack), "");
    // The flag was true from the call before, so the function has to clear it and not just leave
    // it alone.
    EXPECT_FALSE(writeBack);
}

struct TProxyCase {
    const char* name;
    std::string server, port, environment;
    std::string line; // "" when no proxy line is logged
    std::string host;
    int hostPort;
};

TEST_F(UpdateServices, TheProxyOfTheSettingsOrTheSystemServesBothSources) {
    // In the second case both the settings and the environment name a proxy, and the settings win.
    // The environment counts when the settings are empty, and with neither the server stays empty
    // and the port is 80.
    const TProxyCase cases[] = {
        {"none", "", "", "", "", "", 80},
        {"specified", "proxy.lan", "3128", "http://10.1.2.3:8080", "Proxy specified: proxy.lan: 3128",
         "proxy.lan", 3128},
        {"detected", "", "", "http://10.1.2.3:8080", "Proxy detected: 10.1.2.3: 8080", "10.1.2.3", 8080},
    };
    for (const TProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        updates.reset();
        // The capture is closed and its folder removed before a new one starts; otherwise the
        // proxy line of an earlier case would still be found in the text.
        log.reset();
        fs::remove_all(temp.path / "Log");
        log = std::make_unique<TLogCapture>(temp.path / "Log");
        fs::remove(program / "conf.ini");
        Settings();
        if (!c.server.empty()) settings->WriteString("Proxy", "Server", c.server);
        if (!c.port.empty()) settings->WriteString("Proxy", "Port", c.port);
        if (c.environment.empty())
            ::unsetenv("http_proxy");
        else
            ::setenv("http_proxy", c.environment.c_str(), 1);
        // The variable has to be set before this call and is removed right after it, so that it
        // reaches neither the next case nor another test.
        Open(0);
        ::unsetenv("http_proxy");
        const std::string text = log->Text();
        if (c.line.empty())
            EXPECT_EQ(text.find("Proxy "), std::string::npos) << text;
        else
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // The proxy must be set on both sources, not merely written to the log.
        for (services::TRemoteFS* source : {updates->SourceA, updates->SourceB}) {
            EXPECT_EQ(source->GetProxyParams().Server, c.host);
            EXPECT_EQ(source->GetProxyParams().Port, c.hostPort);
        }
    }
}

struct TFileCase {
    const char* name;
    enum { Whole, WithRefused, Damaged, Cancelled } kind;
    bool installed;   // true: the picture is written
    std::string said; // "ask 348", or the start of our own text
};

TEST_F(UpdateServices, AnUpdateFileIsInstalledAndItsOutcomeSaid) {
    const TFileCase cases[] = {
        {"whole", TFileCase::Whole, true, "ask 348"},
        {"with a refused file", TFileCase::WithRefused, true,
         "say Установлено файлов: 1, без изменений: 0, отклонено: 1"},
        {"damaged", TFileCase::Damaged, false, "say Файл обновления не удалось прочитать: "},
        {"cancelled", TFileCase::Cancelled, false, ""},
    };
    // The update file lies outside the program folder, so emptying that folder for each case does
    // not touch it. It is written anew every time.
    const fs::path packed = temp.path / "packed", updateFile = temp.path / "update.dat";
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        updates.reset();
        fs::remove_all(program);
        fs::remove_all(packed);
        fs::create_directories(program / "Lib/Tiles");
        seen.Events.clear();
        fs::create_directories(packed / "Lib/Tiles");
        WriteWholeFile(packed / "Lib/Tiles/offline.jpg", "an offline picture");
        SetTime(packed / "Lib/Tiles/offline.jpg", T);
        if (c.kind == TFileCase::WithRefused) WriteWholeFile(packed / "run.sh", "not for the program folder");
        {
            // The inner block ends the life of the output stream, so the file is closed before the
            // damaged case reads and shortens it and before the services open it.
            services::TLocalUpdater writer;
            // The root ends in a slash and is set before the scan fills the tree from the packed
            // folder.
            writer.Tree->LocalRoot = packed.string() + "/";
            services::ScanLocal(writer.Tree, packed);
            foundation::TFileStream out(updateFile, foundation::TFileMode::Create);
            foundation::SaveClusterFile(out, &writer, services::ckUpdateFile, services::ctUpdateFile,
                                        foundation::ccZlib, true);
        }
        if (c.kind == TFileCase::Damaged) {
            std::string bytes = ReadWholeFile(updateFile);
            // Half of the file is cut off, so the reading has to fail and no picture may be left
            // in the program folder.
            bytes.resize(bytes.size() / 2);
            WriteWholeFile(updateFile, bytes);
        }
        Settings();
        int refreshed = 0;
        std::string dialogFolder, dialogTitle;
        // The context is built here and not by Open, because it needs the file choice and the
        // callback after the installation. Mode 0 keeps the start free of requests; this test runs
        // no server.
        app::TUpdateServicesContext context;
        context.Settings = settings.get();
        context.ProgramFolder = program.string();
        context.UpdateMode = 0;
        context.Ask = [this](const std::string& text, unsigned) {
            seen.Asked(text);
            return platform::IDOK;
        };
        context.AfterOfflineUpdate = [&] { ++refreshed; };
        // The file name is filled in even when the choice is cancelled, so the services must go by
        // the returned value and not by the name.
        context.ChooseFile = [&](const std::string&, const std::string& folder, const std::string& title,
                                 std::string& fileName) {
            dialogFolder = folder;
            dialogTitle = title;
            fileName = updateFile.string();
            return c.kind != TFileCase::Cancelled;
        };
        context.Keyring = &keyring;
        updates = std::make_unique<app::TUpdateServices>(std::move(context));
        updates->Open(&view, &seen);
        // The view window's message 1144, as File > "Install update..." posts it.
        app::PostWindowMessage(&view, app::MessageNumber(app::TWindowMessage::InstallUpdateFromFile));
        // The message was only queued. This delivers it to the view, whose handler runs the whole
        // installation before the call returns.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(dialogFolder, program.string());
        EXPECT_EQ(dialogTitle, foundation::UIText(347));
        EXPECT_EQ(fs::exists(program / "Lib/Tiles/offline.jpg"), c.installed);
        // The script is refused in the case that packs it, while the picture beside it is still
        // installed.
        EXPECT_FALSE(fs::exists(program / "run.sh"));
        // The callback runs once also for the damaged file; a cancelled choice alone leaves it
        // out.
        EXPECT_EQ(refreshed, c.kind == TFileCase::Cancelled ? 0 : 1);
        if (c.said.empty()) {
            EXPECT_TRUE(seen.Events.empty());
        } else {
            ASSERT_EQ(seen.Events.size(), 1u);
            // Compares the beginning only, since the text for a damaged file goes on with a reason
            // that the test leaves open.
            EXPECT_EQ(seen.Events[0].rfind(c.said, 0), 0u) << seen.Events[0];
        }
        // The catalogue source sees the installed file at once.
        if (c.installed) {
            foundation::TVirtualDirectory* tiles = nullptr;
            // The tree is searched with no new scan in between, so the installation itself must
            // have entered the file. Paths in the tree are written with backslashes, those on disk
            // with slashes.
            ASSERT_TRUE(updates->SourceA->FindDirectory("Lib\\Tiles", tiles));
            foundation::TVirtualFile* file = nullptr;
            EXPECT_TRUE(tiles->FindFile("offline.jpg", file));
        }
    }
}

struct TButtonCase {
    int mode;
    const char* folder; // below the program folder
    bool shown;
    bool fetchedAtOnce;
};

TEST_F(UpdateServices, TheManualButtonShowsInTheManualModeForListedFoldersAndFetches) {
    // In mode 1 the button shows for "New", which the server lists, but not for "Old", which
    // exists on disk alone. In mode 2 choosing the folder fetches the file at once and the button
    // stays hidden. In mode 3 neither happens, as the question at the start was declined.
    const TButtonCase cases[] = {
        {1, "Lib/Tiles/New", true, false},
        {1, "Lib/Tiles/Old", false, false},
        {2, "Lib/Tiles/New", false, true},
        {3, "Lib/Tiles/New", false, false},
    };
    const std::string tile = "a tile picture";
    for (const TButtonCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + c.folder);
        updates.reset();
        server.reset();
        fs::remove_all(program);
        fs::remove_all(temp.path / "record");
        // The folder "New" is deliberately not created, so it can be known from the listing alone.
        fs::create_directories(program / "Lib/Tiles/Old");
        Settings();
        seen.Events.clear();
        cancelEntry = 203; // the start's catalogue question of mode 3 declined
        StartServer(
            {"/rus/scandir.php=>" + Line("Lib/Tiles/New/t1.jpg", tile), Serve("Lib/Tiles/New/t1.jpg", tile)});
        Open(c.mode);
        // The folder appears in the tree once the listing has been read. A button given its folder
        // earlier would have nothing to show or fetch.
        ASSERT_TRUE(PumpUntil([&] {
            foundation::TVirtualDirectory* listed = nullptr;
            return updates->SourceA->FindDirectory("Lib\\Tiles\\New", listed);
        }));
        app::TManualUpdateButton button;
        int fetched = 0;
        button.OnFetched = [&] { ++fetched; };
        // The button expects the full path with backslashes and a closing one, so the path on disk
        // is converted first.
        button.SetFolder(nullptr, foundation::ToBackslashPath((program / c.folder).string()) + "\\");
        EXPECT_EQ(button.isEnabled(), c.shown);
        EXPECT_EQ(!button.isHidden(), c.shown);
        EXPECT_EQ(fs::exists(program / "Lib/Tiles/New/t1.jpg"), c.fetchedAtOnce);
        if (c.shown) {
            // The click returns after the download: the file and the callback are checked with no
            // event loop run in between.
            button.OnClick();
            EXPECT_EQ(ReadWholeFile(program / "Lib/Tiles/New/t1.jpg"), tile);
            EXPECT_EQ(fetched, 1);
        }
    }
}

// The manual button's fetch replaces a catalogue file only with the whole file the listing names:
// an answer of another length leaves the installed file as it was, and nothing stays staged.
TEST_F(UpdateServices, TheManualFetchPlacesOnlyAWholeListedFile) {
    // Both contents have 1000 bytes, so the size cannot tell them apart and the comparison of the
    // bytes decides. The first answer has 10 bytes where the listing promises 1000.
    const std::string installed(1000, 'i'), listed(1000, 'n');
    const struct {
        const char* name;
        std::string answer; // of the server for the file
        bool replaced;
    } cases[] = {
        {"a 10-byte answer", "/rus/Lib/Tiles/New/t1.jpg=>0123456789", false},
        {"the listed file", Serve("Lib/Tiles/New/t1.jpg", listed), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates.reset();
        server.reset();
        fs::remove_all(program);
        fs::remove_all(temp.path / "record");
        fs::create_directories(program / "Lib/Tiles/New");
        WriteWholeFile(program / "Lib/Tiles/New/t1.jpg", installed);
        // The installed file is one hour older than the listed one. As the sizes are equal, this
        // difference is what marks the listed file as new.
        SetTime(program / "Lib/Tiles/New/t1.jpg", T - 3600);
        Settings();
        StartServer({"/rus/scandir.php=>" + Line("Lib/Tiles/New/t1.jpg", listed), c.answer});
        Open(1);
        // The folder exists on disk here, so finding it in the tree does not prove that the
        // listing has arrived. The test therefore also waits until the folder reports files of the
        // server.
        ASSERT_TRUE(PumpUntil([&] {
            foundation::TVirtualDirectory* listedFolder = nullptr;
            return updates->SourceA->FindDirectory("Lib\\Tiles\\New", listedFolder) &&
                   dynamic_cast<services::TRemoteDirectory*>(listedFolder)->HasRemoteFiles(false);
        }));
        app::TManualUpdateButton button;
        button.SetFolder(nullptr, foundation::ToBackslashPath((program / "Lib/Tiles/New").string()) + "\\");
        ASSERT_TRUE(button.isEnabled());
        button.OnClick();
        // Compared inside EXPECT_TRUE, so a failure does not print both texts of 1000 characters.
        EXPECT_TRUE(ReadWholeFile(program / "Lib/Tiles/New/t1.jpg") == (c.replaced ? listed : installed));
        // A replaced file takes the time of the listing; after the refused answer the old time has
        // to remain along with the old bytes.
        EXPECT_EQ(TimeOf(program / "Lib/Tiles/New/t1.jpg"), c.replaced ? T : T - 3600);
        for (const auto& entry : fs::directory_iterator(program / "Lib/Tiles/New"))
            EXPECT_EQ(entry.path().filename(), "t1.jpg"); // no temporary file beside it
        // The folder "Update" may not exist. With an error code the iterator is then simply at its
        // end and does not throw.
        std::error_code none;
        for (const auto& entry : fs::recursive_directory_iterator(program / "Update", none))
            EXPECT_TRUE(entry.is_directory()) << entry.path(); // nothing stays staged
    }
}

// The tile catalogue panel on source A's tree: the folder bar lists the sub-folders of Lib\Tiles
// from the tree (a folder the server lists shows before anything of it is on disk) with their
// "preview.jpg", and F5 in the catalogue takes a tile added on disk into the tree and the list.
TEST_F(UpdateServices, TheTileFolderBarListsSourceAFoldersWithPreviewsAndF5TakesInNewTiles) {
    app::RegisterAllClasses();
    fs::create_directories(program / "Lib/Tiles/Bath");
    fs::create_directories(program / "Lib/Tiles/Kitchen");
    // The preview is a real JPEG, encoded from a small picture.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(picture, 90);
    WriteWholeFile(program / "Lib/Tiles/Bath/preview.jpg", std::string(jpeg.begin(), jpeg.end()));
    StartServer({"/rus/scandir.php=>" + Line("Lib/Tiles/New/t1.jpg", "a tile picture")});
    Open(1);
    ASSERT_TRUE(PumpUntil([&] {
        foundation::TVirtualDirectory* listed = nullptr;
        return updates->SourceA->FindDirectory("Lib\\Tiles\\New", listed);
    }));
    // The program folder and the path hook are global. Both are set before the panel is built and
    // put back at the end of the test.
    platform::OverrideProgramFolder(program);
    ui::SetCatalogLocalPathHook(&services::CatalogLocalPath);
    foundation::TOwned<catalogue::TTileLib> lib(
        foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    {
        // The inner block destroys the panel before the hook is removed and before the tile
        // library goes, to which the context holds a plain pointer.
        app::TTileCatalogPanel::TContext context;
        context.TileSet = lib.get();
        context.Settings = settings.get();
        context.TilesRoot = (program / "Lib" / "Tiles").string();
        app::TTileCatalogPanel panel(nullptr, context);
        ui::TDirectoryNaviItem* root = panel.Navibar->Item(0);
        ASSERT_NE(root, nullptr);
        std::vector<std::string> folders;
        for (int i = 0; i < root->count(); ++i) {
            const std::string name = root->itemText(i).toStdString();
            folders.push_back(name);
            SCOPED_TRACE(name);
            ui::IFolderItem* info = root->EntryFolderInfo(i);
            ASSERT_NE(info, nullptr);
            // "Bath" is the one folder with a preview.jpg. "Kitchen" is empty, and "New" comes
            // from the listing with no file on disk yet, but both still need their entry
            // information.
            EXPECT_EQ(info->GetHasPreview(), name == "Bath");
            if (name == "Bath") {
                EXPECT_EQ(fs::path(info->GetPreviewFilePath()), program / "Lib/Tiles/Bath/preview.jpg");
            }
        }
        // The order counts as well: "New" stands among the folders on disk as if it were one of
        // them.
        EXPECT_EQ(folders, (std::vector<std::string>{"Bath", "Kitchen", "New"}));

        // A tile folder copied into Bath on disk: the catalogue lists the tree, so it shows only
        // once F5 has the controller take the program folder in again.
        panel.OpenCatalogPath("Bath");
        ASSERT_EQ(panel.CatalogPath(), "Bath");
        // The folder already holds its preview.jpg, which must not be counted as a tile.
        EXPECT_EQ(panel.Box->Tiles()->Count, 0);
        // The display name expected below, "Metro", stands between the "#" and the first "+" of
        // the folder name.
        const std::string tileFolder = "M1 (white)#Metro+300+600";
        fs::copy(fs::path(VALTIRO_TEST_DATA) / "catalogue" / tileFolder,
                 program / "Lib/Tiles/Bath" / tileFolder, fs::copy_options::recursive);
        panel.OpenCatalogPath("Bath");
        EXPECT_EQ(panel.Box->Tiles()->Count, 0);
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        // The key goes straight to the catalogue box, so no keyboard focus is needed, and the
        // event has been handled when the call returns. The folder shown must stay the same after
        // the refresh.
        QApplication::sendEvent(panel.Box, &f5);
        EXPECT_EQ(panel.CatalogPath(), "Bath");
        ASSERT_EQ(panel.Box->Tiles()->Count, 1);
        EXPECT_EQ(panel.Box->Tiles()->Item(0)->GetDisplayName(), "Metro");
    }
    // Taken back after the panel has gone, so that no later test resolves its paths through the
    // update services.
    ui::SetCatalogLocalPathHook(nullptr);
    platform::OverrideProgramFolder({});
}

} // namespace
