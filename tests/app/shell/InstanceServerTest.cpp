// The hand-over of a project file to the running program: the message reader, the peer's user
// check over a socket pair, and a real server on a socket in a private folder with a client on
// another thread.
#include "app/shell/InstanceServer.h"

#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using app::TInstanceRead;

// Tests the hand-over from the bytes up to a live server. Message builds raw messages whose length
// prefix need not match the text, which lets the tests send what the encoder refuses to make. In
// the InstanceServer fixture the server lives on the test's thread, so Serve runs a client on a
// second thread and keeps this one processing events until the client is done. Paths the server
// accepts arrive through OnOpen in opened, and the tests compare that list with the answer the
// client got. Two tests switch a child process to another user and are skipped without root.
std::string Message(std::uint32_t length, const std::string& text) {
    std::string m(4, '\0');
    // The least significant byte goes first: 4097 is 0x1001 and becomes 01 10 00 00.
    for (int i = 0; i < 4; ++i)
        m[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i) & 0xFF);
    return m + text;
}

TEST(InstanceMessage, ReadsOneLengthPrefixedUtf8Path) {
    std::string path;
    EXPECT_EQ(app::ReadInstanceMessage(app::EncodeInstanceMessage("/home/u/Проект.qdp"), path),
              TInstanceRead::Complete);
    EXPECT_EQ(path, "/home/u/Проект.qdp");
    const std::string longest(app::kMaxHandedPathBytes, 'a');
    // The limit itself is still allowed. The literal 4096 also pins the constant, since with
    // another value prefix and text would disagree and the read would not be complete.
    EXPECT_EQ(app::ReadInstanceMessage(Message(4096, longest), path), TInstanceRead::Complete);

    // NeedMore stands for a beginning that can still become a valid message, Invalid for one that
    // no further byte can mend. The two oversized cases carry no text, so the length alone must
    // decide, before anything is gathered for it. Strings with a zero byte pass their size, as
    // they would otherwise end there.
    struct Case {
        const char* name;
        std::string bytes;
        TInstanceRead expected;
    } cases[] = {
        {"nothing yet", "", TInstanceRead::NeedMore},
        {"half a length", std::string("\x05\x00", 2), TInstanceRead::NeedMore},
        {"text still coming", Message(10, "/tmp/"), TInstanceRead::NeedMore},
        {"empty path", Message(0, ""), TInstanceRead::Invalid},
        {"over 4096 bytes", Message(4097, ""), TInstanceRead::Invalid},
        {"huge length", Message(0xFFFFFFFFu, ""), TInstanceRead::Invalid},
        {"zero byte", Message(6, std::string("/a\0b.q", 6)), TInstanceRead::Invalid},
        {"not UTF-8",
         Message(4, "/\xff\xfe"
                    "a"),
         TInstanceRead::Invalid},
        {"bytes after the message", Message(2, "/a") + "x", TInstanceRead::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::ReadInstanceMessage(c.bytes, path), c.expected);
    }
    // The encoder answers an empty string for the lengths the reader calls invalid, so a caller
    // has to check for it before sending.
    EXPECT_EQ(app::EncodeInstanceMessage(""), "");
    EXPECT_EQ(app::EncodeInstanceMessage(std::string(4097, 'a')), "");
}

TEST(InstanceMessage, ThePeerCheckTakesOnlyOurUser) {
    int pair[2];
    // This process makes both ends, so the peer's user is our own.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(app::PeerIsOurUser(pair[0]));
    EXPECT_TRUE(app::PeerHasUser(pair[0], ::geteuid()));
    // The same socket with another user id asked for: only the comparison can make this fail.
    EXPECT_FALSE(app::PeerHasUser(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    // When the peer's user cannot be found out, the answer is no.
    EXPECT_FALSE(app::PeerIsOurUser(-1));
    // A socket that is no socket.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(app::PeerIsOurUser(pipeEnds[0]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Sets an environment variable for the scope (unset for nullptr) and restores it.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the literals used
    // here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied at once, because the setenv below may invalidate what getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable was not set, which differs from set to an empty text; the
    // destructor unsets it in the first case.
    std::optional<std::string> old_;
};

TEST(InstanceName, TheSocketLivesInAFolderOnlyWeCanReach) {
    TempFolder temp;
    const std::string uid = std::to_string(::geteuid());
    const fs::path runtime = temp.path / "rt", tmp = temp.path / "tmp";
    fs::create_directories(runtime);
    fs::create_directories(tmp);
    // create_directories leaves the mode to the umask, which often lets others in; the first block
    // needs exactly 0700.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Stays for the whole test, so the fallback folder is made inside temp and not in the system's
    // temporary folder.
    ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const std::string inTmp = (tmp / ("valtiro-" + uid) / "instance.sock").string();
    {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        // Here the user id is part of the socket's name; in the temporary folder it names a folder
        // around the socket instead.
        EXPECT_EQ(app::InstanceServerName(), (runtime / ("valtiro-" + uid + ".sock")).string());
    }
    {
        // Without the runtime folder: a folder of our own, made private.
        ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        // The call also creates the folder, which is why it can be examined right after.
        EXPECT_EQ(app::InstanceServerName(), inTmp);
        struct stat info {};
        // lstat looks at the entry itself, so a link to a private folder would not pass for one.
        ASSERT_EQ(::lstat(fs::path(inTmp).parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    {
        // A runtime folder others may enter is passed over.
        fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(app::InstanceServerName(), inTmp);
        // Put back, because the check of runtime further down expects it to be private.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    {
        // A runtime folder too deep for a socket address: the temporary one.
        fs::path deep = runtime;
        // A socket address on Linux has room for 108 bytes, and the folder alone already has at
        // least 120.
        while (deep.string().size() < 120)
            deep /= "deeper";
        fs::create_directories(deep);
        fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
        ScopedEnv env("XDG_RUNTIME_DIR", deep.c_str());
        EXPECT_EQ(app::InstanceServerName(), inTmp);
    }
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    // Our folder opened to others, or a link in its place, is not used.
    fs::permissions(fs::path(inTmp).parent_path(), fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(app::IsPrivateFolder(fs::path(inTmp).parent_path()));
    // Only says that the opened folder is not used; which name comes instead is left open.
    EXPECT_NE(app::InstanceServerName(), inTmp);
    fs::remove_all(fs::path(inTmp).parent_path());
    // The link leads to a folder that is private itself, as the next line confirms, so being a
    // link is the only ground left for refusing it.
    fs::create_directory_symlink(runtime, fs::path(inTmp).parent_path());
    EXPECT_TRUE(app::IsPrivateFolder(runtime));
    EXPECT_FALSE(app::IsPrivateFolder(fs::path(inTmp).parent_path()));
    EXPECT_NE(app::InstanceServerName(), inTmp);
    // Nowhere to listen: no server, and a later start runs by itself.
    app::TInstanceServer server;
    EXPECT_FALSE(server.Listen(""));
    EXPECT_FALSE(server.Listen("/" + std::string(200, 'x')));
    // The hand-over has three results in these tests: 1 when the running program took the file, 0
    // when the path was refused, and -1 when no instance of ours could be reached.
    EXPECT_EQ(app::HandOverToRunningInstance("/x", 200, ""), -1);
}

class InstanceServer : public ::testing::Test {
protected:
    TempFolder temp;
    std::string name;
    // Declared after temp and therefore destroyed before it, while the socket's folder still
    // exists.
    app::TInstanceServer server;
    std::vector<std::string> opened;

    void SetUp() override {
        fs::create_directories(temp.path / "rt");
        fs::permissions(temp.path / "rt", fs::perms::owner_all);
        name = (temp.path / "rt" / "v.sock").string();
        ASSERT_TRUE(server.Listen(name));
        server.OnOpen = [this](const std::string& path) { opened.push_back(path); };
    }

    // Runs the client on another thread while this one serves; then lets posted work run.
    template <class F>
    auto Serve(F client) {
        // The async policy is needed: a deferred client would never become ready in the loop below
        // and would start only in get(), when nobody serves any more.
        auto result = std::async(std::launch::async, client);
        QElapsedTimer timer;
        timer.start();
        // Waiting without processing events would leave the client unanswered. The loop gives up
        // after ten seconds, but get() still waits for the client, so each client needs a time
        // limit of its own.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The client can have its answer before the opening has run; the second pass picks up what
        // the first one posted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return result.get();
    }

    // Sends raw bytes and answers the byte that came back (-1 none).
    int SendRaw(const std::string& bytes) {
        return Serve([this, bytes] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Cuts a name that is too long and still ends it with a zero byte, so the address is
            // never overrun.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char answer = 0;
            // Less than the ten seconds in Serve, so a silent server ends as -1 and not as a hang.
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ssize_t n = ::recv(fd, &answer, 1, 0);
            ::close(fd);
            // A connection closed without an answer gives 0 bytes and a timeout gives -1; both
            // count as no answer.
            return n == 1 ? static_cast<int>(answer) : -1;
        });
    }
};

TEST_F(InstanceServer, OpensAnExistingRegularFileHandedOverByALaterStart) {
    fs::path file = temp.path / "bath room.qdp";
    WriteWholeFile(file, "project");
    EXPECT_EQ(Serve([&] { return app::HandOverToRunningInstance(file.string(), 5000, name); }), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{file.string()}));
    // The socket is the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    // The mask picks the bits of group and others, whatever the owner's are.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(InstanceServer, RefusesWhatIsNoExistingRegularFileAndOpensNothing) {
    fs::create_directories(temp.path / "folder.qdp");
    fs::path fifo = temp.path / "pipe.qdp";
    // Opening a FIFO can block until somebody opens its other end, so a server that simply opened
    // the path could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The first four messages are well formed and fail on what the path is; the last two already
    // fail in the message reader.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"relative path", app::EncodeInstanceMessage("room.qdp")},
        {"a directory", app::EncodeInstanceMessage((temp.path / "folder.qdp").string())},
        {"a FIFO", app::EncodeInstanceMessage(fifo.string())},
        {"a missing file", app::EncodeInstanceMessage((temp.path / "missing.qdp").string())},
        {"over 4096 bytes", Message(5000, "/" + std::string(4999, 'a'))},
        {"a zero byte", Message(4, std::string("/a\0b", 4))},
    };
    // One server takes all the cases, so it must go on serving after each refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendRaw(c.bytes), app::kInstanceRefused);
    }
    EXPECT_TRUE(opened.empty());
    // Over 4096 bytes the client refuses by itself.
    EXPECT_EQ(app::HandOverToRunningInstance("/" + std::string(4096, 'a'), 1000, name), 0);
}

TEST_F(InstanceServer, AnotherUsersPeerIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    fs::path file = temp.path / "room.qdp";
    WriteWholeFile(file, "project");
    // The other user must be able to get as far as the socket; otherwise the connection fails on
    // the folders' modes and the peer check is never reached.
    fs::permissions(temp.path, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(temp.path / "rt", fs::perms::owner_all | fs::perms::others_all);
    fs::permissions(name, fs::perms::owner_all | fs::perms::others_all);
    int answer = Serve([&] {
        // The user is changed in a child, so the test process and its server keep theirs.
        pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it. _exit skips the exit handlers inherited from the test program.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            ::_exit(app::HandOverToRunningInstance(file.string(), 3000, name) + 10);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit status cannot be negative, so the child adds 10: -1, 0 and 1 travel as 9, 10 and
        // 11. A child killed by a signal gives -100, which is no answer.
        return WIFEXITED(status) ? WEXITSTATUS(status) - 10 : -100;
    });
    // Whether the client still reads the refusal or just finds the connection closed is left open;
    // it must only not be told that the file was taken.
    EXPECT_NE(answer, 1);
    EXPECT_TRUE(opened.empty());
    // Shows that the connection reached the server and was refused for its user, not for some
    // earlier reason.
    EXPECT_EQ(server.LastRefusal(), "peer of another user");
}

TEST_F(InstanceServer, ALaterStartTellsAListenerOfAnotherUserNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // Another user listens at a name first and would answer "taken" to anything.
    const fs::path shared = temp.path / "shared";
    fs::create_directories(shared);
    fs::permissions(temp.path, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(shared, fs::perms::all);
    const std::string foreign = (shared / "v.sock").string();
    // The child reports two bytes through this pipe: 'r' once it listens, then 'P' if the client
    // sent anything or '-' if it hung up without a word.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", foreign.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
            ::_exit(91);
        ::chmod(foreign.c_str(), 0777);
        char ready = 'r';
        // Sent only after listen, so the client cannot come too early.
        if (::write(report[1], &ready, 1) != 1) ::_exit(92);
        int peer = ::accept(fd, nullptr, nullptr);
        // The client may hang up first: no SIGPIPE.
        char answer = app::kInstanceAccepted;
        (void)!::send(peer, &answer, 1, MSG_NOSIGNAL);
        char got[64];
        ssize_t n = ::recv(peer, got, sizeof got, 0);
        (void)!::write(report[1], n > 0 ? "P" : "-", 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    // If the child ends early, the pipe closes and the read returns 0, so the test fails here and
    // does not hang.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    // The listener offers "taken" before it reads anything, so -1 shows that this answer is not
    // believed. No Serve is needed, as the other side is the child process.
    EXPECT_EQ(app::HandOverToRunningInstance((temp.path / "secret plan.qdp").string(), 2000, foreign), -1);
    char told = 0;
    EXPECT_EQ(::read(report[0], &told, 1), 1);
    EXPECT_EQ(told, '-') << "the path went to the other user";
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(InstanceServer, ASecondServerDoesNotTakeTheNameOfOneThatAnswers) {
    app::TInstanceServer second;
    // The failed attempt must also leave the first server's socket alone, which the next line
    // checks.
    EXPECT_FALSE(second.Listen(name));
    EXPECT_TRUE(server.IsListening());
    // A name left behind by a program that ended is taken over.
    std::string stale = (temp.path / "rt" / "stale.sock").string();
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        // bind creates the socket file and close does not remove it. Nobody listens behind it, so
        // a connection is refused as with a program that ended.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    app::TInstanceServer third;
    EXPECT_TRUE(third.Listen(stale));
    EXPECT_EQ(app::HandOverToRunningInstance("/x", 200, (temp.path / "rt" / "none.sock").string()), -1);
}

} // namespace
