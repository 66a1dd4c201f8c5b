// Crash recovery of the program's own project: a run changes the room to the L shape and is killed
// (SIGKILL, nothing of the program's end runs); the next start asks the recovery question, Yes
// brings the L shape back (the last step, a height edit, stays to redo), No starts with the new project's
// rectangle. A run that is sent SIGTERM or SIGHUP (the session ends) stops as Quit does without a
// question, and keeps its journal for the next start only when it holds unsaved work.
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {
namespace fs = std::filesystem;

std::vector<std::string> ReportLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RoomRecoveryStart : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "prog";
    fs::path data = temp.path / "data";
    ShortTempFolder runtimeFolder;
    fs::path runtime = runtimeFolder.path;
    int runs = 0;

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            if (std::getenv("VALTIRO_REQUIRE_GL")) FAIL() << "no X display";
            GTEST_SKIP() << "the real project's view needs an X display (xvfb-run)";
        }
        fs::create_directories(program);
        fs::create_directories(data);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\n[TGBoxShape]\nBoxHeight=3.1\n");
    }

    fs::path projectFile = temp.path / "room.qdp";

    QProcessEnvironment Environment(const std::string& mode, const fs::path& report,
                                    const std::string& answers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PROBE_FILE", QString::fromStdString(projectFile.string()));
        env.insert("PROBE_DUMP", QString::fromStdString((temp.path / (mode + ".dump")).string()));
        env.insert("VALTIRO_PROGRAM_DIR", QString::fromStdString(program.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("PROBE_MODE", QString::fromStdString(mode));
        env.insert("PROBE_REPORT", QString::fromStdString(report.string()));
        env.insert("PROBE_ANSWERS", QString::fromStdString(answers));
        env.insert("PROBE_PROJECT", "real");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LP_NUM_THREADS", "0");
        // Qt's and Mesa's process-long allocations at the end of a run cannot be attributed: the
        // children run without the exit leak check (the in-process suites check the same code).
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        // No desktop tools for the file type.
        env.insert("PATH", "/nonexistent-valtiro-tools:" + env.value("PATH"));
        return env;
    }

    // A run in `mode` that is sent `signal` once its report holds `line`: the report.
    std::vector<std::string> SignalWhen(const std::string& mode, const std::string& line, int signal,
                                        QProcess::ExitStatus ending) {
        const fs::path report = temp.path / ("report-" + std::to_string(++runs) + ".txt");
        QProcess process;
        process.setProcessEnvironment(Environment(mode, report, ""));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VALTIRO_START_PROBE, {});
        EXPECT_TRUE(process.waitForStarted(10000));
        std::vector<std::string> lines;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && process.state() == QProcess::Running) {
            lines = ReportLines(report);
            if (Has(lines, line)) break;
            process.waitForFinished(50);
        }
        EXPECT_TRUE(Has(lines, line)) << "the run did not get to " << line;
        EXPECT_EQ(process.state(), QProcess::Running) << "the run ended by itself";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), ending);
        if (ending == QProcess::NormalExit) {
            EXPECT_EQ(process.exitCode(), 0);
        }
        return ReportLines(report);
    }

    // A run that clicks the L shape and is killed once it reports the change (SIGKILL: nothing of
    // the program's end runs).
    std::vector<std::string> CrashAfterTheLShape() {
        return SignalWhen("room-shape", "changed", SIGKILL, QProcess::CrashExit);
    }

    // A start that answers the message boxes in turn and reports the rooms (in mode).
    std::vector<std::string> Start(const std::string& answers, const std::string& mode = "room") {
        const fs::path report = temp.path / ("report-" + std::to_string(++runs) + ".txt");
        QProcess process;
        process.setProcessEnvironment(Environment(mode, report, answers));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VALTIRO_START_PROBE, {});
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return ReportLines(report);
    }

    // The journal files in the program folder's journal folder.
    int Journals() const {
        int count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(program / "undo", ec))
            count += entry.path().extension() == ".dat" ? 1 : 0;
        return count;
    }

    static std::vector<std::string> Boxes(const std::vector<std::string>& lines) {
        std::vector<std::string> boxes;
        for (const std::string& line : lines)
            if (line.rfind("box=", 0) == 0) boxes.push_back(line);
        return boxes;
    }
    // The boxes that asked something (the question icon).
    static std::vector<std::string> Questions(const std::vector<std::string>& lines) {
        std::vector<std::string> questions;
        for (const std::string& box : Boxes(lines)) {
            const std::size_t bar = box.find('|');
            if (bar != std::string::npos && (std::stoul(box.substr(bar + 1)) & 0xF0) == 0x20)
                questions.push_back(box);
        }
        return questions;
    }
    // A tree dump without the objects that hold nothing of the project: the meshes a surface makes
    // when it is drawn and the box's material source for the property panel (made anew with its
    // box, under a new ID).
    static std::string KeptObjects(const std::string& dump) {
        std::istringstream in(dump);
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.find("TVariableMeshData") == std::string::npos &&
                line.find("TBoxMaterials") == std::string::npos)
                kept += line + "\n";
        return kept;
    }
    // The start's first message box was the recovery question.
    static ::testing::AssertionResult AskedToRecoverFirst(const std::vector<std::string>& lines) {
        const std::vector<std::string> boxes = Boxes(lines);
        if (!boxes.empty() && boxes.front() == RecoveryBox()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "first box: " << (boxes.empty() ? "none" : boxes.front());
    }
    static std::string RecoveryBox() {
        return "box=Valtiro WEB|36|" + std::string(foundation::UIText(367, 1));
    }
};

TEST_F(RoomRecoveryStart, AKilledRunIsOfferedBackYesRestoresTheLShapeNoStartsFresh) {
    // A first start asks nothing and shows the rectangle.
    std::vector<std::string> first = Start("");
    EXPECT_TRUE(Has(first, "room=TRectBoxShape"));
    EXPECT_TRUE(Has(first, "modified=0"));
    EXPECT_FALSE(Has(first, RecoveryBox()));

    std::vector<std::string> crashed = CrashAfterTheLShape();
    EXPECT_TRUE(Has(crashed, "room=TGBoxShape"));
    EXPECT_TRUE(Has(crashed, "height=2.9"));
    EXPECT_FALSE(Has(crashed, RecoveryBox())) << "the earlier run ended well";

    // Yes: the L shape is back.
    std::vector<std::string> yes = Start("6");
    ASSERT_TRUE(AskedToRecoverFirst(yes));
    EXPECT_TRUE(Has(yes, "room=TGBoxShape"));
    EXPECT_FALSE(Has(yes, "room=TRectBoxShape"));
    // The last step (the height) is kept to redo; the recovered work is there to be saved.
    EXPECT_TRUE(Has(yes, "height=3.1"));
    EXPECT_TRUE(Has(yes, "redo=1"));
    EXPECT_TRUE(Has(yes, "modified=1"));
    // The room builder's panel shows the recovered room: the L shape chosen, its six sides and
    // its height.
    EXPECT_TRUE(Has(yes, "grid=1"));
    EXPECT_TRUE(Has(yes, "field=D_37_5=1000,0") || Has(yes, "field=D_37_5=1000.0"));
    EXPECT_TRUE(Has(yes, "field=D_56_0=3100,0") || Has(yes, "field=D_56_0=3100.0"));
    std::ostringstream shown;
    for (const std::string& line : yes)
        if (line.rfind("field=", 0) == 0) shown << line << "\n";
    EXPECT_EQ(std::count_if(yes.begin(), yes.end(),
                            [](const std::string& l) { return l.rfind("field=D_37_", 0) == 0; }),
              6)
        << shown.str();

    // That run ended well: the next start asks nothing.
    std::vector<std::string> after = Start("");
    EXPECT_FALSE(Has(after, RecoveryBox()));
    EXPECT_TRUE(Has(after, "room=TRectBoxShape"));

    // Killed again, then No: a fresh project with the rectangle.
    CrashAfterTheLShape();
    std::vector<std::string> no = Start("7");
    ASSERT_TRUE(AskedToRecoverFirst(no));
    EXPECT_TRUE(Has(no, "room=TRectBoxShape"));
    EXPECT_FALSE(Has(no, "room=TGBoxShape"));
    EXPECT_TRUE(Has(no, "modified=0"));
    // The refused journal is not offered again.
    std::vector<std::string> last = Start("");
    EXPECT_FALSE(Has(last, RecoveryBox()));
}

TEST_F(RoomRecoveryStart, ASignalToEndKeepsUnsavedWorkForTheNextStartAndLeavesNothingElse) {
    // Unsaved work when the session ends: the program stops without a question and keeps its
    // journal, which the next start offers back.
    std::vector<std::string> ended = SignalWhen("room-shape", "changed", SIGTERM, QProcess::NormalExit);
    EXPECT_TRUE(Has(ended, "modified=1"));
    EXPECT_TRUE(Questions(ended).empty()) << Questions(ended).front();
    EXPECT_TRUE(Has(ended, "exit=0"));
    EXPECT_EQ(Journals(), 1);
    std::vector<std::string> yes = Start("6");
    ASSERT_TRUE(AskedToRecoverFirst(yes));
    EXPECT_TRUE(Has(yes, "room=TGBoxShape"));
    EXPECT_EQ(Journals(), 0);

    // Nothing unsaved: the journal goes as at every normal end, and the next start asks nothing.
    std::vector<std::string> idle = SignalWhen("wait", "ready", SIGHUP, QProcess::NormalExit);
    EXPECT_TRUE(Questions(idle).empty()) << Questions(idle).front();
    EXPECT_EQ(Journals(), 0);
    std::vector<std::string> next = Start("");
    EXPECT_FALSE(Has(next, RecoveryBox()));
    EXPECT_TRUE(Has(next, "room=TRectBoxShape"));
}

// A project opened from its file, edited and killed: Yes brings back the opened room with the
// first edit (the last stays to redo), and undoing every step gives the tree that was opened,
// object for object with the same IDs.
TEST_F(RoomRecoveryStart, AnOpenedProjectEditedAndKilledComesBackAndUndoesToTheOpenedTree) {
    std::vector<std::string> saved = Start("", "room-shape-save");
    ASSERT_TRUE(Has(saved, "saved"));
    ASSERT_TRUE(fs::exists(projectFile));

    std::vector<std::string> crashed = SignalWhen("open-edit", "changed", SIGKILL, QProcess::CrashExit);
    ASSERT_TRUE(Has(crashed, "opened"));
    EXPECT_TRUE(Has(crashed, "room=TGBoxShape"));
    EXPECT_TRUE(Has(crashed, "height=2.9"));
    EXPECT_TRUE(Has(crashed, "height=2.5"));
    const std::string opened = ReadWholeFile(temp.path / "open-edit.dump");
    ASSERT_FALSE(opened.empty());

    std::vector<std::string> yes = Start("6", "room-undo");
    ASSERT_TRUE(AskedToRecoverFirst(yes));
    const auto undone = std::find(yes.begin(), yes.end(), "undone");
    ASSERT_NE(undone, yes.end());
    const std::vector<std::string> recovered(yes.begin(), undone), back(undone, yes.end());
    EXPECT_TRUE(Has(recovered, "room=TGBoxShape"));
    EXPECT_TRUE(Has(recovered, "height=2.7"));
    EXPECT_TRUE(Has(recovered, "redo=1"));
    EXPECT_TRUE(Has(recovered, "modified=1"));
    EXPECT_TRUE(Has(back, "room=TGBoxShape"));
    EXPECT_TRUE(Has(back, "height=2.9"));
    EXPECT_EQ(KeptObjects(ReadWholeFile(temp.path / "room-undo.dump")), KeptObjects(opened));
}

} // namespace
