// Crash recovery: a child process (this test program run again) builds a tree, commits steps and is
// killed with SIGKILL; the test then recovers the tree from the journal file the child left.
#include "JournalModel.h"
#include "TempFolder.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/ObjectTreeWalk.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace foundation;
using namespace journalmodel;

const char* const kDirVariable = "VALTIRO_JOURNAL_CRASH_DIR";
const char* const kStepsVariable = "VALTIRO_JOURNAL_CRASH_STEPS";
// Set: after its steps the child undoes two of them and commits a new step with the journal file
// limited to this many bytes, so that the write of the new step is cut there by SIGXFSZ.
const char* const kLimitVariable = "VALTIRO_JOURNAL_CRASH_LIMIT";
// Set (with the limit): instead of the undos, the journal is cleared for a new base step of the
// whole tree (what opening a project does) and that step is committed under the limit.
const char* const kBaseVariable = "VALTIRO_JOURNAL_CRASH_BASE";

std::string StateFile(const std::string& dir, int step) {
    return dir + "/state" + std::to_string(step) + ".txt";
}

TJNode* Child(TJNode* parent, int i) {
    return static_cast<TJNode*>(parent->Children->Items[i]);
}

// The child's work: one step after another, the tree's dump written after each commit.
void BuildSteps(TJProject* project, TChangeMonitor* journal, int steps, const std::string& dir) {
    for (int step = 0; step < steps; ++step) {
        switch (step) {
        case 0: {
            TJNode* a = project->AddChild("a", 1);
            a->AddChild("a1", 11);
            a->AddChild("a2", 12);
            project->AddChild("b", 2);
            break;
        }
        case 1:
            Child(project, 0)->SetValue(10);
            Child(project, 1)->AddChild("c", 3);
            break;
        case 2: {
            TJNode* a = Child(project, 0);
            a->Children->Delete(0);
            Child(a, 0)->MoveTo(Child(project, 1));
            break;
        }
        default: Child(project, 0)->SetValue(100 + step); break;
        }
        journal->CommitStep(static_cast<std::uint8_t>(step + 1));
        WriteWholeFile(StateFile(dir, step), DumpTree(project));
    }
}

// Runs in the child process only (the parent starts it with the variables set).
TEST(JournalCrashChild, DISABLED_BuildCommitAndDie) {
    const char* dir = std::getenv(kDirVariable);
    const char* steps = std::getenv(kStepsVariable);
    if (!dir || !steps) GTEST_SKIP() << "started by the crash tests only";
    TJProject* project = MakeProject();
    TChangeMonitor* journal = TBaseObject::New<TChangeMonitor>(nullptr);
    journal->Root = project;
    SetCurrentJournal(journal);
    journal->SetJournalDir(std::string(dir) + "/undo");
    BuildSteps(project, journal, std::atoi(steps), dir);
    if (const char* limit = std::getenv(kLimitVariable)) {
        const auto fileSize = std::filesystem::file_size(journal->JournalFile->FileName);
        if (std::getenv(kBaseVariable)) {
            journal->ClearStepsForNewBase();
            ForEachInTree(project, [](TObject* obj) {
                if (TBaseObject* base = obj->AsBaseObject()) base->Change(cfChanged);
            });
            WriteWholeFile(std::string(dir) + "/kept.txt", "0 0 " + std::to_string(fileSize));
        } else {
            journal->Undo();
            journal->Undo();
            std::int64_t kept = 0;
            for (int i = 0; i <= journal->CurrentIndex; ++i)
                kept += journal->StepAt(i)->Size;
            WriteWholeFile(std::string(dir) + "/kept.txt",
                           std::to_string(kept) + " " +
                               std::to_string(journal->StepAt(journal->CurrentIndex)->Size) + " " +
                               std::to_string(fileSize));
            Child(project, 1)->AddChild("after undo", 77);
        }
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlim_t bytes = static_cast<rlim_t>(std::atoll(limit));
        rlimit cut{bytes, bytes};
        if (bytes > 0) ::setrlimit(RLIMIT_FSIZE, &cut);
        journal->CommitStep(9);
    }
    ::kill(::getpid(), SIGKILL);
}

// Runs the child with the variables; answers its wait status.
int RunChild(const std::string& dir, int steps, long long limit = -1, bool base = false) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VALTIRO_JOURNAL_CRASH_", 0) != 0) env.push_back(*e);
    env.push_back(std::string(kDirVariable) + "=" + dir);
    env.push_back(std::string(kStepsVariable) + "=" + std::to_string(steps));
    if (limit >= 0) env.push_back(std::string(kLimitVariable) + "=" + std::to_string(limit));
    if (base) env.push_back(std::string(kBaseVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=JournalCrashChild.DISABLED_BuildCommitAndDie";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), quiet.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

class JournalCrashTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string dir;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> scopedAnswers;
    TJProject* project = nullptr;
    TChangeMonitor* journal = nullptr;
    int recovered = 0;

    void SetUp() override {
        dir = temp.path.string();
        scopedAnswers = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
    }
    void TearDown() override { Close(); }

    void Crash(int steps) {
        int status = RunChild(dir, steps);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        ASSERT_TRUE(std::filesystem::exists(StateFile(dir, steps - 1)));
    }
    // A new run of the program: a fresh project and journal that sets its folder.
    void Start(const std::string& undo) {
        project = MakeProject();
        journal = TBaseObject::New<TChangeMonitor>(nullptr);
        journal->Root = project;
        journal->OnAskRecover = &AskRecoverThroughMessageBox;
        journal->OnRecovered = [this] { ++recovered; };
        SetCurrentJournal(journal);
        journal->SetJournalDir(undo);
    }
    void Close() {
        FreeAndNil(journal);
        FreeAndNil(project);
    }
    std::string State(int step) { return ReadWholeFile(StateFile(dir, step)); }
    std::vector<std::string> UndoFiles(const std::string& undo) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(undo))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(JournalCrashTest, RecoveryReplaysAllButTheLastStepAndRedoReplaysIt) {
    Crash(3);
    std::vector<std::string> left = UndoFiles(dir + "/undo");
    ASSERT_EQ(left.size(), 1u);

    answers.Push(platform::IDYES);
    Start(dir + "/undo");
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, std::string(UIText(367, 0)));
    EXPECT_EQ(answers.Questions()[0].text,
              "Работа программы была завершена некорректно. Попытаться восстановить последний проект?");
    EXPECT_EQ(answers.Questions()[0].flags, 36u);
    EXPECT_EQ(project->Recoveries, 1);
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(journal->Count, 3);
    EXPECT_EQ(journal->CurrentIndex, 1);
    EXPECT_EQ(DumpTree(project), State(1));
    EXPECT_TRUE(journal->Redo());
    EXPECT_EQ(DumpTree(project), State(2));
    // The journal goes on in the same file under its own name.
    EXPECT_EQ(UndoFiles(dir + "/undo"), left);
    EXPECT_TRUE(journal->Undo());
    EXPECT_TRUE(journal->Undo());
    EXPECT_EQ(DumpTree(project), State(0));
    EXPECT_FALSE(journal->Undo());
    Close();
    EXPECT_TRUE(UndoFiles(dir + "/undo").empty());
}

TEST_F(JournalCrashTest, OneStepIsReplayedWhole) {
    Crash(1);
    answers.Push(platform::IDYES);
    Start(dir + "/undo");
    EXPECT_EQ(DumpTree(project), State(0));
    EXPECT_EQ(journal->CurrentIndex, 0);
    EXPECT_FALSE(journal->Redo());
}

TEST_F(JournalCrashTest, ADeclinedRecoveryLeavesAStartFileThatTheNextStartDeletes) {
    Crash(2);
    std::string name = UndoFiles(dir + "/undo").at(0);
    answers.Push(platform::IDNO);
    Start(dir + "/undo");
    EXPECT_EQ(project->Children->Count, 0);
    EXPECT_EQ(recovered, 0);
    std::string startName = dir + "/undo/start " + name;
    EXPECT_TRUE(std::filesystem::exists(startName));
    Close();
    EXPECT_EQ(UndoFiles(dir + "/undo"), std::vector<std::string>{"start " + name});

    Start(dir + "/undo");
    EXPECT_EQ(answers.Questions().size(), 1u); // no second question
    EXPECT_FALSE(std::filesystem::exists(startName));
    EXPECT_EQ(project->Recoveries, 0);
}

// Parts of a journal file: the offsets at which each part starts.
std::vector<std::size_t> PartStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 35 <= bytes.size()) {
        starts.push_back(at);
        TClusterHeader h =
            TClusterHeader::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 3));
        at += 35 + static_cast<std::size_t>(h.BodySize);
    }
    EXPECT_EQ(at, bytes.size());
    return starts;
}

TEST_F(JournalCrashTest, AJournalCutAnywhereInItsLastStepRecoversTheStepsBefore) {
    Crash(3);
    std::string journalName = UndoFiles(dir + "/undo").at(0);
    std::string bytes = ReadWholeFile(dir + "/undo/" + journalName);
    std::vector<std::size_t> parts = PartStarts(bytes);
    ASSERT_EQ(parts.size(), 6u);
    std::size_t lastStep = parts[4];
    std::string expected = State(1);
    int cuts = 0;
    for (std::size_t cut = lastStep; cut < bytes.size(); ++cut, ++cuts) {
        std::string undo = dir + "/cut";
        std::filesystem::remove_all(undo);
        std::filesystem::create_directories(undo);
        WriteWholeFile(undo + "/1.dat", bytes.substr(0, cut));
        answers.Push(platform::IDYES);
        Start(undo);
        ASSERT_EQ(journal->Count, 2) << "cut at " << cut;
        while (journal->Redo()) {}
        ASSERT_EQ(DumpTree(project), expected) << "cut at " << cut;
        Close();
    }
    EXPECT_GT(cuts, 100);
}

TEST_F(JournalCrashTest, ADamagedJournalNeverCrashesTheRecovery) {
    Crash(3);
    std::string journalName = UndoFiles(dir + "/undo").at(0);
    std::string bytes = ReadWholeFile(dir + "/undo/" + journalName);
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 150; ++round) {
        std::string damaged = bytes;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            damaged[(next() >> 8) % damaged.size()] ^= static_cast<char>(1 + (next() >> 16) % 255);
        std::string undo = dir + "/damaged";
        std::filesystem::remove_all(undo);
        std::filesystem::create_directories(undo);
        WriteWholeFile(undo + "/1.dat", damaged);
        answers.Push(platform::IDYES);
        Start(undo);
        EXPECT_LE(journal->Count, 3);
        while (journal->Redo()) {}
        while (journal->Undo()) {}
        Close();
    }
}

// The three figures the child wrote before its last commit: the kept steps' size, the last kept
// step's size and the journal file's size.
std::vector<long long> KeptFigures(const std::string& dir) {
    std::istringstream in(ReadWholeFile(dir + "/kept.txt"));
    std::vector<long long> figures(3, -1);
    for (long long& f : figures)
        in >> f;
    return figures;
}

// A commit after an undo that is killed while it writes its step leaves at worst a cut last step:
// the new step is written over the dropped redo steps with its magic last, so no step is ever
// read half new and half stale.
TEST_F(JournalCrashTest, ACommitAfterAnUndoKilledAnywhereInItsWriteRecoversTheKeptSteps) {
    // The sizes: a run without a limit (the child dies after the commit).
    ASSERT_EQ(RunChild(dir, 4, 0) & 0x7f, SIGKILL);
    const std::vector<long long> figures = KeptFigures(dir);
    const long long kept = figures[0], lastKept = figures[1], before = figures[2];
    ASSERT_GT(kept, 0);
    std::string undo = dir + "/undo";
    std::string whole = ReadWholeFile(undo + "/" + UndoFiles(undo).at(0));
    long long stepSize = static_cast<long long>(whole.size()) - kept;
    ASSERT_GT(stepSize, 100);
    std::string expected = State(1);
    int trials = 0;
    for (long long cut = kept + 1; cut < kept + stepSize; cut += 1 + stepSize / 24, ++trials) {
        std::filesystem::remove_all(undo);
        int status = RunChild(dir, 4, cut);
        ASSERT_TRUE(WIFSIGNALED(status)) << "cut at " << cut;
        std::string name = UndoFiles(undo).at(0);
        // The write stopped at the cut; what the file held beyond it stays until the commit's end.
        EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(undo + "/" + name)),
                  std::max(cut, before))
            << "cut at " << cut;
        answers.Push(platform::IDYES);
        Start(undo);
        // The kept steps 0 and 1 come back, the cut step is dropped.
        ASSERT_EQ(journal->Count, 2) << "cut at " << cut;
        EXPECT_EQ(journal->StepAt(1)->Size, lastKept);
        while (journal->Redo()) {}
        ASSERT_EQ(DumpTree(project), expected) << "cut at " << cut;
        Close();
    }
    EXPECT_GT(trials, 20);
}

// Opening a project clears the journal and commits a base step of the whole tree over the old
// file's bytes: killed anywhere in that write, the journal recovers nothing (neither the old steps
// nor a base step read half new and half old); killed after it, the tree comes back from it.
TEST_F(JournalCrashTest, ABaseStepOverAClearedJournalKilledAnywhereInItsWriteRecoversNothingOld) {
    ASSERT_EQ(RunChild(dir, 4, 0, true) & 0x7f, SIGKILL);
    const long long before = KeptFigures(dir)[2];
    std::string undo = dir + "/undo";
    const std::string whole = ReadWholeFile(undo + "/" + UndoFiles(undo).at(0));
    const long long baseSize = static_cast<long long>(whole.size());
    // The base step is smaller than the four steps it is written over: the commit cut the rest.
    ASSERT_LT(baseSize, before);
    ASSERT_EQ(PartStarts(whole).size(), 2u);
    answers.Push(platform::IDYES);
    Start(undo);
    ASSERT_EQ(journal->Count, 1);
    EXPECT_EQ(DumpTree(project), State(3));
    Close();
    int trials = 0;
    for (long long cut = 1; cut < baseSize; cut += 1 + baseSize / 24, ++trials) {
        std::filesystem::remove_all(undo);
        int status = RunChild(dir, 4, cut, true);
        ASSERT_TRUE(WIFSIGNALED(status)) << "cut at " << cut;
        answers.Push(platform::IDYES);
        Start(undo);
        EXPECT_EQ(journal->Count, 0) << "cut at " << cut;
        EXPECT_EQ(project->Children->Count, 0) << "cut at " << cut;
        Close();
    }
    EXPECT_GT(trials, 20);
}

} // namespace
