/*
 * Checks the user-actions log through the files it writes: how a line is built, how a file is
 * named, what muting, closing and fatal signals do to it, and when the upload query says yes. The
 * fixture holds the clock at a known minute, so the file names can be written out in the tests.
 * Where the finished file is read back, the log is destroyed or stopped first. The running log,
 * its environment and the upload query are shared by the whole process, so a test that installs
 * one in its own process also takes it out again.
 */
#include "services/UserActionsLog.h"

#include "foundation/Cp1251.h"
#include "foundation/LogSink.h"
#include "foundation/TempFolder.h"
#include "foundation/UserMessages.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <regex>
#include <thread>

using namespace services;
using ::testing::ElementsAre;

namespace {

// A clock standing at 09:26 local time on 17 December 2026.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 30;
    // -1 leaves it to mktime to decide whether daylight saving applies, so the local hour comes
    // out as given in whatever time zone the tests run.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Splits a log file at CR LF and returns the lines without it. Text after the last CR LF is not
// returned but fails the expectation: for "a\r\nb" start ends at 3 and the size is 4. An empty
// file gives an empty list.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::string text = ReadWholeFile(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// The order of the members matters: scoped is built from clock and folder from temp, so each must
// come after what it uses. The folder is only named here; the log has to create it, except where a
// test makes it first.
class UsageLog : public ::testing::Test {
protected:
    UsageLog() : scoped(clock) { clock.wall = LocalTime(2026, 12, 17, 9, 26); }
    TempFolder temp;
    platform::TManualClock clock;
    platform::ScopedClock scoped;
    std::filesystem::path folder = temp.path / "Log";
};

// Gives fixed answers, so that the lines a log adds by itself can be listed exactly, and records
// clean-ups and packs by file name, leaving out the temporary path that differs from run to run.
struct RecordingEnvironment : ILogEnvironment {
    std::vector<std::string> calls;
    void CleanUpLogFolder(const std::filesystem::path& f) override {
        calls.push_back("clean " + f.filename().string());
    }
    void PackLog(const std::filesystem::path& f) override {
        calls.push_back("pack " + f.filename().string());
    }
    // Passing false writes the text as it stands. This is the first line of each log file opened
    // while this environment is installed.
    void LogSystemInfo(TUserActionsLog& log) override {
        log.Log(LOG_SYSTEM, "1280;1024;96;1280;1024;99", false);
    }
    void LogIdLines(TUserActionsLog& log) override { log.LogInfo("id"); }
    // Handle 0 has an empty name, so a box without an owner gives LOG_TABLE;0;"" while handle 77
    // gives _MainForm_Button77.
    std::string WindowLogName(WindowHandle w) override {
        return w == 0 ? "" : "_MainForm_Button" + std::to_string(w);
    }
    // -128 has the sign bit of the 16-bit value set, which is how GetKeyState reports a key that
    // is down.
    std::int16_t KeyState(int) override { return -128; }
};

// Declare it after the environment it installs: it is then destroyed first, and the global pointer
// is back to null before the environment goes.
struct EnvironmentGuard {
    explicit EnvironmentGuard(ILogEnvironment& e) { SetLogEnvironment(&e); }
    ~EnvironmentGuard() { SetLogEnvironment(nullptr); }
};

} // namespace

TEST(UsageLogCategories, NamesAndTheirInverse) {
    EXPECT_EQ(LogCategoryName(LOG_SYSTEM), "LOG_SYSTEM");
    EXPECT_EQ(LogCategoryName(LOG_MSGBOX), "LOG_MSGBOX");
    EXPECT_EQ(LogCategoryName(LOG_UPDATE), "LOG_UPDATE");
    EXPECT_EQ(LogCategoryName(26), "26");
    EXPECT_EQ(LogCategoryName(0), "0");
    EXPECT_EQ(LogCategoryName(-3), "-3");
    // The round trip also shows that the 25 names differ from each other: two categories sharing a
    // name could not both come back as themselves.
    for (int c = 1; c <= 25; ++c)
        EXPECT_EQ(LogCategoryByName(LogCategoryName(c)), c);
    EXPECT_THROW(LogCategoryByName("log_info"), std::invalid_argument);
    // The inverse takes names alone. LogCategoryName(26) gives "26", but that text does not
    // convert back, and neither does a name in lower case.
    EXPECT_THROW(LogCategoryByName("26"), std::invalid_argument);
    EXPECT_THROW(LogCategoryByName(""), std::invalid_argument);
}

TEST_F(UsageLog, LinesAreCategoryAndQuotedFieldsInWindows1251) {
    {
        TUserActionsLog log(folder);
        EXPECT_EQ(log.FileName(), folder / "2026-12-17 0926.log");
        // A quote inside a field is doubled and a line feed becomes the three characters $\n, so a
        // record stays on one line of the file.
        log.LogInfo("Proxy \"detected\"\nnext");
        log.LogError("Ошибка");
        // The last argument chooses quoting. With false the caller passes ready fields, here four
        // numbers joined by semicolons; with true the text becomes one quoted field, even when it
        // is empty.
        log.Log(LOG_MSG, "4660;513;1;-65536", false);
        log.Log(26, "x", true);
        log.Log(LOG_TEXT, "", true);
        log.LogMenu("ItemOpen");
        log.LogKeyState(16, -128);
    }
    std::vector<std::string> lines = Lines(folder / "2026-12-17 0926.log");
    EXPECT_THAT(lines, ElementsAre("LOG_INFO;\"Proxy \"\"detected\"\"$\\nnext\"",
                                   "LOG_ERROR;\"" + foundation::Utf8ToCp1251("Ошибка") + "\"",
                                   "LOG_MSG;4660;513;1;-65536", "26;\"x\"", "LOG_TEXT;\"\"",
                                   "LOG_MENU;\"ItemOpen\"", "LOG_KEYSTATE;16;-128"));
}

TEST_F(UsageLog, MutedLogSuppressesLogLinesButNotErrors) {
    {
        TUserActionsLog log(folder);
        log.Mute();
        log.Mute();
        log.Log(LOG_INFO, "hidden", true);
        log.LogError("still written");
        // Mutes are counted: two calls of Mute need two of Unmute, so after this one the count is
        // 1 and the next line is still dropped.
        log.Unmute();
        log.Log(LOG_INFO, "hidden too", true);
        log.Unmute();
        log.Unmute(); // never below 0
        EXPECT_EQ(log.MuteCount(), 0);
        log.Log(LOG_INFO, "shown", true);
    }
    EXPECT_THAT(Lines(folder / "2026-12-17 0926.log"),
                ElementsAre("LOG_ERROR;\"still written\"", "LOG_INFO;\"shown\""));
}

TEST_F(UsageLog, RunsInTheSameMinuteNeverEmptyEachOther) {
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder / "2026-12-17 0926.log", "LOG_INFO;\"earlier run\"\r\n");
    // A pack occupies its number just as a log does. The plain name and -2 are both taken, so the
    // new log gets -3.
    WriteWholeFile(folder / "2026-12-17 0926-2.7z", "pack of an earlier run");
    {
        TUserActionsLog second(folder);
        EXPECT_EQ(second.FileName(), folder / "2026-12-17 0926-3.log");
        second.LogInfo("third run");
    }
    EXPECT_EQ(ReadWholeFile(folder / "2026-12-17 0926.log"), "LOG_INFO;\"earlier run\"\r\n");
    EXPECT_EQ(ReadWholeFile(folder / "2026-12-17 0926-2.7z"), "pack of an earlier run");

    // A free minute keeps the plain name.
    clock.wall = LocalTime(2026, 12, 17, 14, 5);
    TUserActionsLog next(folder);
    EXPECT_EQ(next.FileName(), folder / "2026-12-17 1405.log");
}

TEST_F(UsageLog, ErrorMarkRenamesAndANewFileOpens) {
    RecordingEnvironment env;
    EnvironmentGuard guard(env);
    {
        TUserActionsLog log(folder);
        log.LogInfo("before");
        // Closing with true renames the file with the -err ending, and FileName follows the
        // rename.
        log.CloseLogFile(true);
        EXPECT_EQ(log.FileName(), folder / "2026-12-17 0926-err.log");
        log.LogInfo("lost: no file is open");
        // The -err file still holds the plain name of this minute, so the new file gets -2. It
        // also starts with the id line, which the file opened by the constructor does not have.
        log.OpenLogFile(folder, true);
        EXPECT_EQ(log.FileName(), folder / "2026-12-17 0926-2.log");
        log.LogInfo("after");
    }
    EXPECT_THAT(Lines(folder / "2026-12-17 0926-err.log"),
                ElementsAre("LOG_SYSTEM;1280;1024;96;1280;1024;99", "LOG_INFO;\"before\""));
    EXPECT_THAT(Lines(folder / "2026-12-17 0926-2.log"),
                ElementsAre("LOG_SYSTEM;1280;1024;96;1280;1024;99", "LOG_INFO;\"id\"", "LOG_INFO;\"after\""));
    // Two files were opened but the folder was cleaned once, and the file marked as an error is
    // not packed.
    EXPECT_THAT(env.calls, ElementsAre("clean Log", "pack 2026-12-17 0926-2.log"));
}

TEST_F(UsageLog, MessageBoxesAreAnsweredAndRecordedWithTheirOwnerNamedOnce) {
    RecordingEnvironment env;
    EnvironmentGuard guard(env);
    // Two answers for four boxes shown while the log runs: the first two get yes and no, the later
    // ones fall back to the default button.
    platform::TScriptedAnswerer answers{platform::IDYES, platform::IDNO};
    platform::ScopedMessageBoxAnswerer scopedAnswers(answers);
    StartUserActionsLog(folder, "Software\\ValtiroWeb");
    // The name is taken now because UserActionsLog() is null once the log has stopped, and the
    // file is read after that.
    std::filesystem::path file = UserActionsLog()->FileName();
    EXPECT_EQ(LoggedMessageBox(0, "Restore?", "Valtiro WEB", 36), platform::IDYES);
    UserActionsLog()->Mute(); // message boxes are recorded while muted too
    EXPECT_EQ(LoggedMessageBox(0, "Again?", "", 4), platform::IDNO);
    UserActionsLog()->Unmute();
    EXPECT_EQ(LoggedMessageBox(77, "Done", "", 0), platform::IDOK); // the queue is empty: default button
    // Foundation's boxes go through the log while it runs.
    EXPECT_EQ(foundation::ShowLoggedMessageBox("fixups", "", 0), platform::IDOK);
    // So do foundation's log lines.
    EXPECT_TRUE(foundation::FoundationLogInstalled());
    // The fields come with their quotes already in place, so false keeps them from being quoted a
    // second time.
    foundation::FoundationLog(foundation::LogCategoryVFS, "\"vfs\";\"/tmp/vfs.nfo\"", false);
    EXPECT_EQ(LoggedGetKeyState(17), -128);
    StopUserActionsLog();
    EXPECT_EQ(UserActionsLog(), nullptr);

    // A LOG_TABLE line precedes the first box of each owner; the second box of owner 0 has none. A
    // LOG_MSGBOX line holds owner, text, caption, flags and answer: 6 for yes, 7 for no, 1 for OK.
    EXPECT_THAT(Lines(file),
                ElementsAre("LOG_SYSTEM;1280;1024;96;1280;1024;99", "LOG_TABLE;0;\"\"",
                            "LOG_MSGBOX;0;\"Restore?\";\"Valtiro WEB\";36;6",
                            "LOG_MSGBOX;0;\"Again?\";\"\";4;7", "LOG_TABLE;77;\"_MainForm_Button77\"",
                            "LOG_MSGBOX;77;\"Done\";\"\";0;1", "LOG_MSGBOX;0;\"fixups\";\"\";0;1",
                            "LOG_VFS;\"vfs\";\"/tmp/vfs.nfo\"", "LOG_KEYSTATE;17;-128"));
    EXPECT_FALSE(foundation::FoundationLogInstalled());
    // Without a log the boxes are still shown.
    EXPECT_EQ(LoggedMessageBox(0, "no log", "", 0), platform::IDOK);
    // Four boxes while the log ran and one after it stopped: all of them reached the answerer.
    EXPECT_EQ(answers.Questions().size(), 5u);
}

TEST_F(UsageLog, ForgottenWindowIsNamedAgain) {
    RecordingEnvironment env;
    EnvironmentGuard guard(env);
    std::filesystem::path file;
    {
        TUserActionsLog log(folder);
        file = log.FileName();
        log.RegisterWindow(5);
        // A known window adds no second line. After ForgetWindow the same handle is named anew,
        // which matters because the system can give a closed window's handle to another one.
        log.RegisterWindow(5);
        EXPECT_TRUE(log.IsWindowKnown(5));
        log.ForgetWindow(5);
        EXPECT_FALSE(log.IsWindowKnown(5));
        log.RegisterWindow(5);
    }
    EXPECT_THAT(Lines(file),
                ElementsAre("LOG_SYSTEM;1280;1024;96;1280;1024;99", "LOG_TABLE;5;\"_MainForm_Button5\"",
                            "LOG_TABLE;5;\"_MainForm_Button5\""));
}

TEST_F(UsageLog, CameraLineCarriesTheLastCapturedViewState) {
    std::filesystem::path file;
    {
        TUserActionsLog log(folder);
        file = log.FileName();
        log.LogCamera(); // nothing captured yet
        int paints = 0;
        // The counter tells when the source is asked: once per capture and not by LogCamera, which
        // would otherwise write "view 3". Each capture replaces the text of the one before.
        log.SetCameraTextSource([&] { return "view " + std::to_string(++paints); });
        log.CaptureCameraText();
        log.CaptureCameraText();
        log.LogCamera();
        EXPECT_EQ(log.CameraText(), "view 2");
    }
    EXPECT_THAT(Lines(file), ElementsAre("LOG_CAMERA;\"view 2\""));
}

TEST_F(UsageLog, LinesFromManyThreadsNeverInterleave) {
    std::filesystem::path file;
    constexpr int threads = 4, perThread = 500;
    {
        TUserActionsLog log(folder);
        file = log.FileName();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.LogInfo("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                std::string(40, 'x'));
            });
        for (auto& w : workers)
            w.join();
    }
    std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    std::regex shape("LOG_INFO;\"thread [0-3] line [0-9]+x{40}\"");
    // Holds the number of the line expected next from each thread. Lines of different threads may
    // come in any order, but those of one thread must keep theirs.
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        // The digit follows the 17 characters of LOG_INFO;"thread and its space. With ten threads
        // or more, this index and the [0-3] in the pattern would both have to change.
        int t = line[17] - '0';
        EXPECT_EQ(line.substr(0, line.find('x')),
                  "LOG_INFO;\"thread " + std::to_string(t) + " line " + std::to_string(next[t]++));
    }
}

TEST_F(UsageLog, AFolderThatCannotHoldTheLogRaises) {
    WriteWholeFile(temp.path / "blocked", "a file, not a folder");
    EXPECT_THROW(TUserActionsLog(temp.path / "blocked"), ELogFileError);
    EXPECT_THROW(StartUserActionsLog(temp.path / "blocked" / "Log", ""), ELogFileError);
    // A start that throws leaves no log installed.
    EXPECT_EQ(UserActionsLog(), nullptr);
}

TEST_F(UsageLog, AnErrorLineIsOnDiskAsSoonAsItIsWritten) {
    // The log stays open to the end of the test, so it cannot be the closing of the file that puts
    // the lines on disk.
    TUserActionsLog log(folder);
    log.LogInfo("before the error");
    log.LogError("the error");
    // Read while the log is open: the error line and everything before it are in the file.
    EXPECT_THAT(Lines(log.FileName()),
                ElementsAre("LOG_INFO;\"before the error\"", "LOG_ERROR;\"the error\""));
}

// The lines written before a fatal signal are in the file the process leaves behind.
class UsageLogCrash : public UsageLog, public ::testing::WithParamInterface<int> {};

TEST_P(UsageLogCrash, TheLinesBeforeAFatalSignalReachTheFile) {
    const int signal = GetParam();
    // The block runs in a child process, which dies of the signal, and the parent has no log
    // running. The empty pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
            StartUserActionsLog(folder, "");
            LogInfo("last words");
            std::raise(signal);
        },
        "");
    // The child chose the file name, so the parent finds the file by its extension and expects
    // exactly one.
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(
        Lines(logs.front()),
        ElementsAre("LOG_INFO;\"last words\"", "LOG_ERROR;\"Fatal signal " + std::to_string(signal) + "\""));
}

INSTANTIATE_TEST_SUITE_P(Signals, UsageLogCrash, ::testing::Values(SIGSEGV, SIGABRT, SIGTERM));

TEST(LogUploadQuery, AnswersNoUntilAQueryIsInstalledAndWhenItRaises) {
    EXPECT_FALSE(HasLogUploadQuery());
    EXPECT_FALSE(LogUploadAllowed());
    bool allowed = true;
    // The query is kept and asked again on each call, so changing the variable changes the answer.
    // It refers to a local variable and therefore has to be replaced before the test returns.
    SetLogUploadAllowed([&allowed] { return allowed; });
    EXPECT_TRUE(HasLogUploadQuery());
    EXPECT_TRUE(LogUploadAllowed());
    allowed = false;
    EXPECT_FALSE(LogUploadAllowed());
    // Asked from another thread, the same answer.
    allowed = true;
    bool fromThread = false;
    std::thread([&fromThread] { fromThread = LogUploadAllowed(); }).join();
    EXPECT_TRUE(fromThread);
    // An exception from the query counts as a no and does not reach the caller.
    SetLogUploadAllowed([]() -> bool { throw std::runtime_error("settings gone"); });
    EXPECT_FALSE(LogUploadAllowed());
    SetLogUploadAllowed(nullptr);
    EXPECT_FALSE(HasLogUploadQuery());
    EXPECT_FALSE(LogUploadAllowed());
}
