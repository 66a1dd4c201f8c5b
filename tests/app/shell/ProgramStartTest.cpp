// The program as a process: the real program body and main window over a stand-in project, on a
// fixture program folder with a private data folder, runtime folder and recorder tools for the
// desktop's caches. Each run reads back the probe's report, "conf.ini", the usage log and what the
// tools were asked.
#include "ShellStandIns.h"
#include "common/LogPacks.h"

#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/shell/FileAssociation.h"

#include "foundation/Clusters.h"
#include "foundation/Cp1251.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {
namespace fs = std::filesystem;

// Cuts the text at line feeds and drops a carriage return before them, so files with either line
// ending compare alike. Blank lines inside the text are kept, a final line feed adds no extra
// entry, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, so a longer line that merely contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives the first match, or -1. A missing line therefore sorts before every real one, which is why
// the order checks below also test that their earliest index is not negative.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

void WriteProjectFile(const fs::path& path) {
    apptest::WriteHistoryOnlyProjectFile(path);
}

class ProgramStart : public ::testing::Test {
protected:
    // The paths below are built from this folder while the fixture is constructed, in the order of
    // declaration, so it has to stay above them. The same goes for the runtime folder and its
    // path.
    TempFolder temp;
    fs::path program = temp.path / "prog";
    fs::path data = temp.path / "data";
    ShortTempFolder runtimeFolder;
    fs::path runtime = runtimeFolder.path;
    fs::path tools = temp.path / "bin";
    fs::path toolLog = temp.path / "tools.log";

    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(data);
        fs::create_directories(runtime);
        // The XDG rules ask for a runtime folder that its owner alone can enter.
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(tools);
        // Small shell scripts take the place of the two desktop tools. Each appends its own name
        // and arguments to one log, so the tests can see what was run, and in which order, without
        // touching the real caches.
        for (const char* tool : {"update-desktop-database", "update-mime-database"}) {
            WriteWholeFile(tools / tool,
                           "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + toolLog.string() + "'\n");
            fs::permissions(tools / tool, fs::perms::owner_all);
        }
    }

    // Starts from the caller's environment and overrides what would lead the program out of the
    // fixture. PROBE_ANSWERS is a comma-separated list that the probe uses up in order, one answer
    // per question.
    QProcessEnvironment Environment(const std::string& mode, const fs::path& report,
                                    const std::string& answers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VALTIRO_PROGRAM_DIR", QString::fromStdString(program.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("PATH", QString::fromStdString(tools.string()) + ":" + env.value("PATH"));
        env.insert("PROBE_MODE", QString::fromStdString(mode));
        env.insert("PROBE_REPORT", QString::fromStdString(report.string()));
        env.insert("PROBE_ANSWERS", QString::fromStdString(answers));
        // A platform chosen by the caller is respected; without one the program runs with no
        // display.
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    struct TRun {
        // -1 means that no result was taken, and Run sets -2 for a crash, so neither can be
        // mistaken for an exit code of the program.
        int exitCode = -1;
        std::vector<std::string> report;
    };

    // Runs the probe to its end and collects its report. It returns a value, so it can use EXPECT
    // but not ASSERT, which needs a void function; a start that fails goes on and shows up again
    // in the exit code.
    TRun Run(const std::string& mode, const std::vector<std::string>& arguments = {},
             const std::string& answers = "", const std::string& modified = "") {
        fs::path report = temp.path / ("report-" + mode + ".txt");
        // The name depends on the mode alone, so a second run in the same mode would otherwise
        // read the report of the first if it wrote none itself.
        fs::remove(report);
        QProcess process;
        QProcessEnvironment env = Environment(mode, report, answers);
        if (!modified.empty()) env.insert("PROBE_MODIFIED", QString::fromStdString(modified));
        process.setProcessEnvironment(env);
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VALTIRO_START_PROBE, args);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(60000)) << "the program did not end";
        TRun run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.report = Lines(ReadWholeFile(report));
        return run;
    }

    // Starts a run that waits (mode "wait") and waits until it is ready.
    void StartWaiting(QProcess& process, const fs::path& report, const std::string& modified = "") {
        // Returns while the program is still running, so the process object belongs to the caller.
        // An ASSERT in here leaves just this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        QProcessEnvironment env = Environment("wait", report, "");
        if (!modified.empty()) env.insert("PROBE_MODIFIED", QString::fromStdString(modified));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VALTIRO_START_PROBE, {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Polls for up to 15 seconds, 300 times 50 milliseconds. The ASSERT after it reads the
        // report once more, so running out of time fails there.
        for (int i = 0; i < 300 && !Has(Lines(ReadWholeFile(report)), "ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Has(Lines(ReadWholeFile(report)), "ready"));
    }

    // The lines of the run's usage log (UTF-8).
    std::vector<std::string> LogLines() {
        // Joins all logs in the folder into one list, so a test with several runs either empties
        // the folder between them or looks for lines that tell the runs apart. The program must
        // have ended before this is called.
        std::vector<std::string> lines;
        // The logs are packed when the program stops.
        for (const std::string& log : testlogs::UsageLogs(program / "Log"))
            for (auto& line : Lines(foundation::Cp1251ToUtf8(log)))
                lines.push_back(line);
        return lines;
    }
};

TEST_F(ProgramStart, ShowsTheMainWindowWithItsMenuAndToolbarAndQuitWritesTheSettings) {
    // The language decides the menu texts expected below, and Units=2 is why miUnit2 is the
    // checked entry and the others are not.
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\nUnits=2\n");
    TRun run = Run("quit");
    ASSERT_EQ(run.exitCode, 0);
    const auto& r = run.report;
    EXPECT_TRUE(Has(r, "title=Valtiro WEB"));
    EXPECT_TRUE(Has(r, "maximized=1"));
    for (const char* line :
         {"menu=miFile|File", "menu=miNew|New", "menu=miOpen|Open...", "menu=miSave|Save",
          "menu=miSaveAs|Save as...", "menu=miExit|Quit", "menu=miEdit|Edit", "menu=miUndo|Undo",
          "menu=miRedo|Redo", "menu=miShowHideMeshes|Show / Hide all meshes", "menu=miUnits|Units",
          "unit=miUnit2|1", "unit=miUnit0|0", "unit=miUnit6|0"})
        EXPECT_TRUE(Has(r, line)) << line;
    // The toolbar: the menu button, the seven actions, the update-mode button, 30 pixels apart.
    for (const char* line :
         {"tool=Action10||0|1", "tool=Action0|New project|30|1", "tool=Action1|Open project|60|1",
          "tool=Action2|Save project|90|1", "tool=Action4|Undo|120|1", "tool=Action5|Redo|150|1",
          "tool=Action7|Calculation of materials|180|1", "tool=Action9|Make snapshot|210|1",
          "tool=UpdateModeSwitchButton|Update mode: manual|240|1"})
        EXPECT_TRUE(Has(r, line)) << line;
    // Five module buttons; of the work modules the room builder, the design, the object installation
    // and the view modules are registered.
    for (const char* line : {"module=TRoomBuilder|Floor plan|1", "module=TModDesign|Tiling|1",
                             "module=TModObjectCatalog|Installation of objects|1", "module=TModView|View|1",
                             "module=TModPrint|Print|0"})
        EXPECT_TRUE(Has(r, line)) << line;
    // The stop sequence: the controllers, then the list frees the project.
    int loop = IndexOf(r, "loop-ended"), shut = IndexOf(r, "shutdown"), released = IndexOf(r, "released");
    // Testing the first index against 0 is enough: a missing later line gives -1 and breaks the
    // chain.
    EXPECT_TRUE(loop >= 0 && loop < shut && shut < released);

    // Read after the program has ended. UpdateMode was not in the file written above, so finding
    // it proves that the program saved its settings rather than leaving the file alone.
    std::string conf = ReadWholeFile(program / "conf.ini");
    EXPECT_NE(conf.find("Language=1"), std::string::npos);
    EXPECT_NE(conf.find("Units=2"), std::string::npos);
    EXPECT_NE(conf.find("UpdateMode=1"), std::string::npos);
    auto log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().rfind("LOG_", 0), 0u);
    EXPECT_EQ(log.back(), "LOG_INFO;\"Program stopped\"");
}

TEST_F(ProgramStart, AnErrorWhileTheMainWindowIsMadeIsShownAndTheProgramStillStops) {
    // The program's own exception and a standard one alike.
    for (const char* mode : {"throw-create", "throw-create-std"}) {
        SCOPED_TRACE(mode);
        std::error_code ec;
        // Each mode must be judged by its own log, so the one of the mode before is removed. The
        // error_code form does not throw when the removal fails.
        fs::remove_all(program / "Log", ec);
        TRun run = Run(mode);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Has(run.report, "box=ValtiroWeb|16|Injected failure of the main window"));
        // The failure comes before the window is up, so the report must not say that it was shown.
        EXPECT_FALSE(Has(run.report, "shown"));
        auto log = LogLines();
        ASSERT_FALSE(log.empty());
        // Looks for the parts that matter, the kind of line, the message and the caption, and
        // leaves the rest of the line's layout open.
        bool boxLogged = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("LOG_MSGBOX;", 0) == 0 &&
                   l.find("Injected failure of the main window") != std::string::npos &&
                   l.find("ValtiroWeb") != std::string::npos;
        });
        EXPECT_TRUE(boxLogged);
        EXPECT_EQ(log.back(), "LOG_INFO;\"Program stopped\"");
    }
}

TEST_F(ProgramStart, AnErrorOfAMenuCommandIsShownAndTheProgramGoesOn) {
    for (const char* mode : {"menu-throw", "menu-throw-std"}) {
        SCOPED_TRACE(mode);
        TRun run = Run(mode);
        EXPECT_EQ(run.exitCode, 0);
        // The order carries the meaning: "alive" after the box shows that the event loop went on
        // once the error had been shown.
        int box = IndexOf(run.report, "box=ValtiroWeb|16|Injected failure of a menu command");
        int alive = IndexOf(run.report, "alive");
        EXPECT_TRUE(box >= 0 && alive > box);
        EXPECT_TRUE(Has(run.report, "post=1129"));
        EXPECT_TRUE(Has(run.report, "shutdown")) << "the stop sequence ran";
        // The log of the error was packed as "-err"; a new log went on to the end.
        const std::string errorLine = std::string("LOG_ERROR;\"") +
                                      (mode == std::string("menu-throw") ? "Exception" : "out_of_range") +
                                      "::Injected failure of a menu command\"";
        // The class name stands before the message: mode "menu-throw" raises the program's own
        // Exception, the other mode a standard out_of_range, logged without its namespace.
        auto log = LogLines();
        EXPECT_TRUE(Has(log, errorLine));
        EXPECT_TRUE(Has(log, "LOG_INFO;\"Program stopped\""))
            << "written into the log opened after the error";
        bool errorPack = false;
        for (const auto& entry : fs::directory_iterator(program / "Log"))
            errorPack |= entry.path().filename().string().find("-err.7z") != std::string::npos;
        EXPECT_TRUE(errorPack);
        // Without this the "-err" pack of the first mode would satisfy the check for the second.
        fs::remove_all(program / "Log");
    }
}

TEST_F(ProgramStart, AFatalErrorOfAMenuCommandEndsTheLoopAndTheNormalStopFollows) {
    // Compare the test above: a fatal error shows no box, ends the loop and gives exit code 1, yet
    // the controllers are still shut down in the usual way.
    TRun run = Run("menu-fatal");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(Has(run.report, "alive")) << "the event loop ended";
    EXPECT_FALSE(Has(run.report, "box=ValtiroWeb|16|Injected fatal failure of a menu command"));
    EXPECT_TRUE(Has(run.report, "shutdown")) << "the stop sequence ran";
    // One log, packed as the log of the error, ending with it: no file was opened after it.
    const auto logs = testlogs::UsageLogs(program / "Log");
    // ASSERT, as front() below needs a log to read.
    ASSERT_EQ(logs.size(), 1u);
    const auto lines = Lines(foundation::Cp1251ToUtf8(logs.front()));
    ASSERT_FALSE(lines.empty());
    // The error is the last line. The usual "Program stopped" must not follow, because the log was
    // closed with the error.
    EXPECT_EQ(lines.back(), "LOG_ERROR;\"EFatal::Injected fatal failure of a menu command\"");
}

TEST_F(ProgramStart, NewOrQuitOnAModifiedProjectThenCancelKeepsIt) {
    // Two questions answered Cancel (2): "New" clears nothing and Quit ends nothing.
    TRun run = Run("modified", {}, "2,2", "1");
    EXPECT_EQ(run.exitCode, 0);
    // One question is from New and one from Quit. A third would find no answer left in the list.
    EXPECT_EQ(std::count(run.report.begin(), run.report.end(), "close-question=2"), 2);
    // This is the message the toolbar test sees when New does clear the project, so its absence
    // shows that Cancel stopped the command.
    EXPECT_FALSE(Has(run.report, "send=1136"));
    int alive = IndexOf(run.report, "alive"), ended = IndexOf(run.report, "loop-ended");
    // The program was still running after both cancelled commands and ended later by another way.
    EXPECT_TRUE(alive >= 0 && ended > alive);
}

TEST_F(ProgramStart, TheNewButtonAsksTheMainWindowAndTheUpdateModeComesRound) {
    TRun run = Run("toolbar");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Has(run.report, "send=1136")); // the main window cleared the project in place
    // The mode starts at its default of 1 and each press moves it on by one, with 3 followed by 0.
    // Four presses give 2, 3, 0 and 1, so the value saved at the end is the one it began with.
    std::vector<std::string> modes;
    for (const auto& line : run.report)
        if (line.rfind("mode=", 0) == 0) modes.push_back(line);
    EXPECT_EQ(modes, (std::vector<std::string>{"mode=2", "mode=3", "mode=0", "mode=1"}));
    EXPECT_NE(ReadWholeFile(program / "conf.ini").find("UpdateMode=1"), std::string::npos);
}

TEST_F(ProgramStart, TheFileOnTheCommandLineIsOpenedAfterTheFirstShow) {
    // The space in the name checks that the path travels as one argument and is not split.
    fs::path file = temp.path / "bath room.qdp";
    WriteProjectFile(file);
    TRun run = Run("quit", {file.string()});
    EXPECT_EQ(run.exitCode, 0);
    int open = IndexOf(run.report, "open=" + file.string());
    int shown = IndexOf(run.report, "shown");
    // Needed beside the comparison below, which a missing "open" line at -1 would pass.
    EXPECT_GE(open, 0);
    EXPECT_GT(shown, open); // the report of the shown window follows the first show's work
}

TEST_F(ProgramStart, TheCommandLineFileAsksBeforeItReplacesAProjectWithWork) {
    // At the first show the project already holds work (as one taken back from a crashed run).
    fs::path file = temp.path / "bath room.qdp";
    WriteProjectFile(file);
    // Cancel (2) keeps the project; the quit's question is answered No (7).
    TRun kept = Run("quit", {file.string()}, "2,7", "1");
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_TRUE(Has(kept.report, "close-question=2"));
    // The question alone does not prove much; the file must also stay unopened when the answer is
    // Cancel.
    EXPECT_FALSE(Has(kept.report, "open=" + file.string()));
    // No (7) gives the work up and opens the file.
    TRun replaced = Run("quit", {file.string()}, "7,7", "1");
    EXPECT_EQ(replaced.exitCode, 0);
    const int asked = IndexOf(replaced.report, "close-question=7");
    const int opened = IndexOf(replaced.report, "open=" + file.string());
    // Makes sure the question was asked at all, since -1 would also be smaller than the index of
    // the opening.
    EXPECT_GE(asked, 0);
    EXPECT_GT(opened, asked);
}

TEST_F(ProgramStart, TheProgramsOwnProjectOpensTheCommandLineFileAndTakesItsName) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "the real project's view needs an X display (xvfb-run)";
    fs::path file = temp.path / "bath room.qdp";
    WriteProjectFile(file);
    fs::path report = temp.path / "report-real.txt";
    QProcess process;
    // The process is set up here and not through Run, because this case needs more variables: the
    // real project, and a true X display in place of the offscreen platform.
    QProcessEnvironment env = Environment("quit", report, "");
    env.insert("PROBE_PROJECT", "real");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Makes Mesa's software renderer work without threads of its own.
    env.insert("LP_NUM_THREADS", "0");
    env.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + VALTIRO_LSAN_MESA_SUPP);
    // At the application's end Qt unloads its platform plugins and Mesa its driver: what they keep
    // for the process can no longer be attributed, so this child runs without the exit leak check
    // (the same project, windows and view are leak-checked in process by the MainWindowGL suite).
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(VALTIRO_START_PROBE, {QString::fromStdString(file.string())});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(process.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(process.exitCode(), 0);
    std::vector<std::string> lines = Lines(ReadWholeFile(report));
    EXPECT_TRUE(Has(lines, "project=TProject"));
    EXPECT_TRUE(Has(lines, "file=" + file.string()));
    // The caption is the file name without its folder and extension.
    EXPECT_TRUE(Has(lines, "caption=bath room"));
    EXPECT_TRUE(Has(lines, "modules=5"));
    EXPECT_TRUE(fs::exists(program / "conf.ini"));
}

TEST_F(ProgramStart, ASecondStartWithAFileHandsItToTheFirstAndEnds) {
    fs::path file = temp.path / "kitchen.qdp";
    WriteProjectFile(file);
    fs::path report = temp.path / "report-wait.txt";
    // This process has to stay alive for the whole test, as the second start must find it running.
    QProcess first;
    ASSERT_NO_FATAL_FAILURE(StartWaiting(first, report));

    QProcess second;
    second.setProcessEnvironment(Environment("second", temp.path / "report-second.txt", ""));
    second.start(VALTIRO_START_PROBE, {QString::fromStdString(file.string())});
    // The second program has to end by itself while the first is still running; if it opened a
    // window it would stay and run into this limit.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second start made no window and no log of its own.
    EXPECT_FALSE(Has(Lines(ReadWholeFile(temp.path / "report-second.txt")), "shown"));

    // The name passes between two processes, so the first may open the file a little after the
    // second has ended. The wait lasts up to 10 seconds.
    for (int i = 0; i < 200 && !Has(Lines(ReadWholeFile(report)), "open=" + file.string()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Has(Lines(ReadWholeFile(report)), "open=" + file.string()));
    first.terminate();
    first.waitForFinished(10000);
}

TEST_F(ProgramStart, ASignalToEndStopsTheProgramAsQuitDoesWithoutTheCloseQuestion) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // StartWaiting does not delete an old report, so a shared name would let the second round
        // see "ready" from the first and send its signal too early.
        const fs::path report = temp.path / ("report-signal-" + std::to_string(signal) + ".txt");
        QProcess process;
        ASSERT_NO_FATAL_FAILURE(StartWaiting(process, report, "1")); // the close question would be asked
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
        ASSERT_TRUE(process.waitForFinished(20000)) << "the program did not end";
        // A signal left to its default action would count as a crash here, so a normal exit shows
        // that the program handled it.
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const std::vector<std::string> r = Lines(ReadWholeFile(report));
        // There may be nobody to answer at the end of a session, so no box may appear although the
        // project is marked as modified.
        EXPECT_FALSE(
            std::any_of(r.begin(), r.end(), [](const std::string& l) { return l.rfind("box=", 0) == 0; }));
        // The stop sequence of Quit, the unsaved work kept first.
        const int kept = IndexOf(r, "keep-unsaved"), loop = IndexOf(r, "loop-ended"),
                  shut = IndexOf(r, "shutdown"), released = IndexOf(r, "released"),
                  exit = IndexOf(r, "exit=0");
        // The unsaved work has to be kept before the loop ends, because the steps after it free
        // the project.
        EXPECT_TRUE(kept >= 0 && kept < loop && loop < shut && shut < released && released < exit);
        const auto log = LogLines();
        // The log folder is not emptied between the two signals; the number in the line ties it to
        // this round.
        EXPECT_TRUE(Has(log, "LOG_INFO;\"Session ends (signal " + std::to_string(signal) + ")\""));
        EXPECT_EQ(log.back(), "LOG_INFO;\"Program stopped\"");
    }
}

TEST_F(ProgramStart, TheFileTypeIsWrittenOnceWithTheRussianTextsWhateverTheLanguage) {
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\n");
    // Computed with the program's own function, so the test looks where the program writes, inside
    // the private data folder.
    auto files = app::AssociationFiles(data, ".qdp");
    ASSERT_EQ(Run("quit").exitCode, 0);
    std::string entry = ReadWholeFile(files.DesktopEntry);
    std::string package = ReadWholeFile(files.MimePackage);
    EXPECT_NE(entry.find("GenericName=Проект Валтиро Веб\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=Открыть проект\n"), std::string::npos);
    // The quote closes the program's path and %f is the desktop entry code for a single file, so a
    // file opened from the desktop arrives as an argument.
    EXPECT_NE(entry.find("\" %f\n"), std::string::npos);
    EXPECT_NE(package.find("<comment>Проект Валтиро Веб</comment>"), std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.qdp\"/>"), std::string::npos);
    // The whole list is compared, so an extra run or another order of the tools fails too.
    auto toolRuns = Lines(ReadWholeFile(toolLog));
    EXPECT_EQ(toolRuns,
              (std::vector<std::string>{"update-desktop-database " + (data / "applications").string(),
                                        "update-mime-database " + (data / "mime").string()}));
    // A second start finds both files as they are: nothing written, nothing run.
    struct stat before {};
    ::stat(files.DesktopEntry.c_str(), &before);
    ASSERT_EQ(Run("quit").exitCode, 0);
    struct stat after {};
    ::stat(files.DesktopEntry.c_str(), &after);
    // A file written anew and moved into place would have another inode. The tool log grows over
    // both runs, so two lines in it mean that the second start ran nothing.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Lines(ReadWholeFile(toolLog)).size(), 2u);
}

} // namespace
