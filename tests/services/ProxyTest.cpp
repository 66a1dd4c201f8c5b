// The proxy of the update sources: the system's proxy text, the password's way from conf.ini
// into the desktop keyring (through a stand-in keyring here, the real one under a session bus of
// its own in a child process), and a request through a local proxy stand-in.
#include "UpdateFixtures.h"

#include "common/TestServer.h"
#include "foundation/IniFile.h"
#include "foundation/StrUtils.h"
#include "services/FSHttp.h"
#include "services/Proxy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

using namespace services;
using namespace updatefixtures;
namespace fs = std::filesystem;

// Checks three steps of using an HTTP proxy: reading its address from the environment, loading its
// password, and sending its credentials. The password tests start from a conf.ini that holds the
// clear password and then compare the file, the keyring and the log. For the desktop keyring the
// program starts itself again with a filter that selects its own disabled test. Parent and child
// share just the folder of conf.ini, environment variables and the exit status, so the parent
// looks at the files after the child has ended.
extern char** environ;

namespace {

// Both parent and child have this value compiled in, so the child can compare the password without
// getting it through its arguments or environment.
constexpr const char* secret = "s3cret-pw";

// Sets or clears an environment variable while the scope lasts.
class TEnvironment {
public:
    // A null value removes the variable, while "" sets it to an empty text. The old value is
    // copied first, because setenv and unsetenv may invalidate the pointer that getenv returned.
    TEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Scopes on the same variable must end in reverse order of their start, as locals do;
    // otherwise an inner value would be left behind.
    ~TEnvironment() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a later value.
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    // Empty when the variable was not set, which is restored differently from a variable set to
    // "".
    std::optional<std::string> before_;
};

TEST(SystemProxy, TheEnvironmentsProxyText) {
    struct TCase {
        const char* text;
        bool found;
        const char* host;
        bool hasPort;
        int port;
    };
    const TCase cases[] = {
        {"http=h:8080;https=h:8443", true, "h", true, 8080},
        {"https=s:8443;http=h:8080", true, "h", true, 8080},
        {"h:3128", true, "h", true, 3128},
        {"h", true, "h", false, 0},
        {"http=h", true, "h", false, 0},
        {"h:x", true, "h", true, 0},
        {"http://u:p@h:3128/", true, "h", true, 3128},
        {"http://proxy.example:8080", true, "proxy.example", true, 8080},
        {"", false, "", false, 0},
    };
    // Cleared for the whole loop, so that a value from the surroundings of the test run cannot
    // answer for the empty text in the last case.
    TEnvironment upper("HTTP_PROXY", nullptr);
    for (const TCase& c : cases) {
        TEnvironment lower("http_proxy", c.text);
        const TSystemProxy proxy = GetSystemHttpProxy();
        EXPECT_EQ(proxy.Found, c.found) << c.text;
        EXPECT_EQ(proxy.Host, c.host) << c.text;
        EXPECT_EQ(proxy.HasPort, c.hasPort) << c.text;
        EXPECT_EQ(proxy.Port, c.port) << c.text;
    }
    // The lower-case name first, the upper-case one when it is not set.
    TEnvironment lower("http_proxy", nullptr);
    // Four scopes now overlap on two variables; they unwind from the last to the first, which
    // brings back the values from before the test.
    TEnvironment upperSet("HTTP_PROXY", "u:81");
    EXPECT_EQ(GetSystemHttpProxy().Host, "u");
    TEnvironment lowerSet("http_proxy", "l:82");
    EXPECT_EQ(GetSystemHttpProxy().Host, "l");
}

// A keyring that holds the password in memory, or refuses like one that cannot be reached.
class TStandInKeyring : public IPasswordKeyring {
public:
    bool Reachable = true;
    // No value means that nothing is stored, which is not the same as an empty password.
    std::optional<std::string> Held;
    // A refusal leaves Held as it was and gives the reason in error.
    bool Store(const std::string& password, std::string& error) override {
        if (!Reachable) {
            error = "no keyring here";
            return false;
        }
        Held = password;
        return true;
    }
    // No value has two meanings here: with error filled the keyring was not reached, with error
    // untouched it holds no password.
    std::optional<std::string> Lookup(std::string& error) override {
        if (!Reachable) error = "no keyring here";
        return Reachable ? Held : std::nullopt;
    }
};

class ProxyPassword : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path conf = temp.path / "conf.ini";
    // The line ends are CRLF on purpose of comparison: the test without a keyring expects this
    // text back byte for byte.
    std::string settings = std::string("[Proxy]\r\nServer=h\r\nPassword=") + secret + "\r\nAuth=1\r\n";
    std::unique_ptr<TLogCapture> log;
    void SetUp() override {
        WriteWholeFile(conf, settings);
        log = std::make_unique<TLogCapture>(temp.path / "Log");
    }
    // Ends the capture while the temporary folder with its log still exists.
    void TearDown() override { log.reset(); }
};

TEST_F(ProxyPassword, AClearPasswordMovesIntoTheKeyringAndLeavesConfIni) {
    TStandInKeyring keyring;
    foundation::TIniFile ini(conf);
    EXPECT_EQ(LoadProxyPassword(ini, keyring), secret);
    EXPECT_EQ(keyring.Held, std::optional<std::string>(secret));
    // Read straight from the disk, so the checks see what was written and not what ini holds in
    // memory.
    const std::string after = ReadWholeFile(conf);
    EXPECT_EQ(after.find(secret), std::string::npos);
    EXPECT_NE(after.find("Server=h"), std::string::npos);
    EXPECT_NE(after.find("Auth=1"), std::string::npos);
    // The next run finds it in the keyring.
    foundation::TIniFile again(conf);
    EXPECT_EQ(LoadProxyPassword(again, keyring), secret);
    EXPECT_EQ(log->Text().find(secret), std::string::npos);
    EXPECT_NE(log->Text().find("moved from conf.ini into the keyring"), std::string::npos);
}

TEST_F(ProxyPassword, WithoutAKeyringTheClearPasswordServesThisRunAndStaysAsItWas) {
    TStandInKeyring keyring;
    keyring.Reachable = false;
    foundation::TIniFile ini(conf);
    EXPECT_EQ(LoadProxyPassword(ini, keyring), secret);
    EXPECT_EQ(ReadWholeFile(conf), settings);
    const std::string text = log->Text();
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_NE(text.find("stays in conf.ini"), std::string::npos);
}

TEST_F(ProxyPassword, WithoutAClearPasswordTheKeyringsIsTaken) {
    WriteWholeFile(conf, "[Proxy]\r\nServer=h\r\n");
    TStandInKeyring keyring;
    foundation::TIniFile ini(conf);
    EXPECT_EQ(LoadProxyPassword(ini, keyring), "");
    // The same ini object is used again, so the earlier empty answer must not have been
    // remembered.
    keyring.Held = "from the keyring";
    EXPECT_EQ(LoadProxyPassword(ini, keyring), "from the keyring");
    EXPECT_EQ(ReadWholeFile(conf), "[Proxy]\r\nServer=h\r\n");
}

TEST(ProxyRequest, TheCredentialsGoOnlyToTheProxy) {
    TempFolder temp;
    // This server plays the proxy. The .invalid domain is reserved and never resolves, so an
    // answer can arrive just by way of it.
    testserver::TTestServer proxy(temp.path / "record", {});
    ASSERT_GT(proxy.Port(), 0);
    TFSHttp client;
    client.Proxy.Server = "127.0.0.1";
    client.Proxy.Port = proxy.Port();
    client.Proxy.Username = "user";
    client.Proxy.Password = secret;
    client.Proxy.BasicAuth = true;
    const THttpResult answer = client.Get("http://updates.invalid/scandir.php");
    EXPECT_TRUE(answer.Ok) << answer.Error;
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A proxy gets the whole address in the request line, not the path alone.
    EXPECT_EQ(requests[0].Path, "http://updates.invalid/scandir.php");
    // Base64 makes 4 characters of each 3 bytes begun, plus a closing zero. "user:s3cret-pw" has
    // 14 bytes, so 20 characters and the zero take 21 of the 64; up to 45 bytes would fit.
    unsigned char encoded[64] = {};
    const std::string credentials = std::string("user:") + secret;
    EXPECT_GT(EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(credentials.data()),
                              static_cast<int>(credentials.size())),
              0);
    const std::string basic(reinterpret_cast<char*>(encoded));
    int carried = 0;
    for (const std::string& header : requests[0].Headers) {
        EXPECT_NE(header.rfind("authorization:", 0), 0u) << header;
        // The one header that may carry the credentials is counted and skipped, so the two checks
        // below apply to the other headers, in encoded and in clear form.
        if (header == "proxy-authorization: Basic " + basic) {
            ++carried;
            continue;
        }
        EXPECT_EQ(header.find(basic), std::string::npos) << header;
        EXPECT_EQ(header.find(secret), std::string::npos) << header;
    }
    EXPECT_EQ(carried, 1);
}

// --- the desktop keyring, in a child process of this test program

std::string SelfPath() {
    char path[PATH_MAX] = {};
    // readlink adds no closing zero, so the returned length sets the end of the string. A failure
    // gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : foundation::SplitByChars(":", path ? path : ""))
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs the program with the environment's overrides; answers its exit status (-1 when it did
// not end normally).
int RunChild(std::vector<std::string> args, const std::vector<std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // Names are compared up to the "=". With the override "HOME=/t/home" an inherited
        // "HOME=/root" is dropped, so the child does not see the name twice.
        for (const std::string& override : overrides)
            replaced = replaced || override.substr(0, override.find('=')) == name;
        if (!replaced) environment.push_back(text);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    // These arrays point into the strings of args and environment, so neither vector may change
    // until the child is started. Both need a null pointer at the end.
    std::vector<char*> argv, envp;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns an error number instead of setting errno, hence the comparison with 0.
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    // A child killed by a signal has no exit status; it gives -1, which fails the callers'
    // comparison with 0.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class ProxyKeyring : public ::testing::Test {
protected:
    TempFolder temp;
    // Sockets are made below the runtime folder, and Linux limits a socket's path to about 108
    // bytes, so a long temporary path would not do.
    ShortTempFolder runtime;
    fs::path conf = temp.path / "conf.ini";
    std::string settings = std::string("[Proxy]\nServer=h\nPassword=") + secret + "\n";
    void SetUp() override {
        WriteWholeFile(conf, settings);
        fs::create_directories(temp.path / "home");
    }
    // Home and data folders lie below temp, which keeps the child away from the keyring files of
    // the user who runs the tests.
    std::vector<std::string> ChildEnvironment(const char* expect) const {
        return {"VALTIRO_KEYRING_CONF=" + conf.string(),
                std::string("VALTIRO_KEYRING_EXPECT=") + expect,
                "HOME=" + (temp.path / "home").string(),
                "XDG_DATA_HOME=" + (temp.path / "home/data").string(),
                "XDG_RUNTIME_DIR=" + runtime.path.string(),
                "LSAN_OPTIONS=suppressions=" + std::string(VALTIRO_SOURCE_DIR) +
                    "/tests/services/lsan-keyring.supp"};
    }
    // What the child's log and its packs hold: never the password.
    void ExpectNoSecretInTheLogs() const {
        // A missing folder must fail here, since there would be nothing to search.
        ASSERT_TRUE(fs::exists(temp.path / "Log"));
        for (const auto& entry : fs::directory_iterator(temp.path / "Log")) {
            std::string bytes = ReadWholeFile(entry.path());
            // Compression would hide the password from a plain search, so a pack is unpacked
            // first. The output goes beside the Log folder, not into it, where the loop could meet
            // it.
            if (entry.path().extension() == ".7z") {
                const fs::path out = temp.path / "unpacked.txt";
                const std::string command =
                    "7zz x -so '" + entry.path().string() + "' > '" + out.string() + "' 2>/dev/null";
                ASSERT_EQ(std::system(command.c_str()), 0) << entry.path();
                bytes = ReadWholeFile(out);
                EXPECT_FALSE(bytes.empty()) << entry.path();
            }
            EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
        }
    }
    // The child's test is disabled so that a normal run passes it over. The filter matches that
    // suite alone, so the child does not start the parent tests again.
    std::vector<std::string> ChildArguments() const {
        return {SelfPath(), "--gtest_also_run_disabled_tests", "--gtest_filter=ProxyKeyringChild.*"};
    }
};

TEST_F(ProxyKeyring, UnderASessionBusTheClearPasswordMovesIntoTheKeyring) {
    if (!OnPath("dbus-run-session") || !OnPath("gnome-keyring-daemon"))
        GTEST_SKIP()
            << "no session bus can be made here: dbus-run-session or gnome-keyring-daemon is missing";
    // The word "sh" after the script becomes $0 and the child's arguments become "$@". The &&
    // starts the child only if the daemon command succeeded, and exec lets the child's exit status
    // pass through to RunChild.
    std::vector<std::string> args = {"dbus-run-session",
                                     "--",
                                     "sh",
                                     "-c",
                                     "printf valtiro-ci | gnome-keyring-daemon --unlock --components=secrets "
                                     ">/dev/null && exec \"$@\"",
                                     "sh"};
    for (const std::string& arg : ChildArguments())
        args.push_back(arg);
    EXPECT_EQ(RunChild(args, ChildEnvironment("moved")), 0);
    ExpectNoSecretInTheLogs();
    const std::string after = ReadWholeFile(conf);
    EXPECT_EQ(after.find(secret), std::string::npos);
    EXPECT_NE(after.find("Server=h"), std::string::npos);
}

TEST_F(ProxyKeyring, WithoutASessionBusTheClearPasswordStaysAsItWas) {
    std::vector<std::string> environment = ChildEnvironment("kept");
    // Replaces an inherited bus address with one where no socket answers; the empty DISPLAY keeps
    // a bus from being launched through the X display.
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/valtiro-no-session-bus");
    environment.push_back("DISPLAY=");
    EXPECT_EQ(RunChild(ChildArguments(), environment), 0);
    ExpectNoSecretInTheLogs();
    EXPECT_EQ(ReadWholeFile(conf), settings);
}

// The child's part: loads the password through the desktop keyring and checks what the parent
// asked (VALTIRO_KEYRING_EXPECT "moved" or "kept"); its log never holds the password.
TEST(ProxyKeyringChild, DISABLED_LoadsThePasswordThroughTheDesktopKeyring) {
    const char* confPath = std::getenv("VALTIRO_KEYRING_CONF");
    const char* expect = std::getenv("VALTIRO_KEYRING_EXPECT");
    // Must come before the path and the string are built, because neither may be made from a null
    // pointer.
    ASSERT_TRUE(confPath && expect) << "run by the ProxyKeyring tests";
    const fs::path conf(confPath);
    // The same Log folder that the parent searches after the child's end.
    TLogCapture log(conf.parent_path() / "Log");
    const std::unique_ptr<IPasswordKeyring> keyring = MakeDesktopKeyring();
    {
        // The block ends this object before the file is opened again, so the next one reads
        // conf.ini afresh.
        foundation::TIniFile ini(conf);
        EXPECT_EQ(LoadProxyPassword(ini, *keyring), secret);
    }
    if (std::string(expect) == "moved") {
        foundation::TIniFile ini(conf);
        EXPECT_FALSE(ini.ValueExists("Proxy", "Password"));
        // The password is gone from conf.ini by now, so this answer has to come from the keyring.
        EXPECT_EQ(LoadProxyPassword(ini, *keyring), secret) << "read back from the keyring";
    } else {
        EXPECT_NE(log.Text().find("stays in conf.ini"), std::string::npos);
    }
    EXPECT_EQ(log.Text().find(secret), std::string::npos);
}

} // namespace
