// The system calls of a commit: a small step after a command costs a handful of calls whatever the
// size of the project, counted by tracing a child process that runs the journal on a real journal
// file (tests/foundation/SystemCallCounter.h).
#include "JournalModel.h"
#include "SystemCallCounter.h"
#include "TempFolder.h"

#include "foundation/ChangeMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>

namespace {

using namespace foundation;
using namespace journalmodel;

enum class TStepKind {
    Change,       // one node changes
    AfterUndo,    // one node changes after an undo: the redo step is dropped
    AddAndDelete, // a node is made under one node and the one made before is deleted
};

struct TCase {
    const char* Name;
    int Nodes;
    TStepKind Kind;
    std::size_t MaxCalls; // of every counted commit
};

class JournalSystemCallsTest : public ::testing::TestWithParam<TCase> {
protected:
    TempFolder temp;
};

constexpr int WarmUpSteps = 20;
constexpr int CountedSteps = 40;

// The child's part: a project with its journal file, warm-up commits, then counted commits.
int RunSteps(const TCase& c, const std::string& folder) {
    TJProject* project = MakeProject();
    auto* journal = TBaseObject::New<TChangeMonitor>(nullptr);
    journal->Root = project;
    ScopedJournal current(journal);
    std::vector<TJNode*> nodes = BuildTree(project, c.Nodes);
    journal->CommitStep(1);
    journal->SetJournalDir(folder);
    if (!journal->JournalFile) return 2;
    std::size_t next = 0;
    int value = 0;
    auto pick = [&] { return nodes[(next += 7919) % nodes.size()]; };
    TJNode* lastMade = nullptr;
    for (int i = 0; i < WarmUpSteps + CountedSteps; ++i) {
        const bool counted = i >= WarmUpSteps;
        switch (c.Kind) {
        case TStepKind::Change: pick()->SetValue(++value); break;
        case TStepKind::AfterUndo:
            pick()->SetValue(++value);
            journal->CommitStep(2);
            if (!journal->Undo()) return 3;
            pick()->SetValue(++value);
            break;
        case TStepKind::AddAndDelete:
            // The node made by the step before goes (a leaf: nothing else refers to it).
            if (lastMade) static_cast<TJList*>(lastMade->Owner)->Remove(lastMade);
            lastMade = pick()->AddChild("made", ++value);
            break;
        }
        if (counted) syscallcount::Begin();
        journal->CommitStep(2);
        if (counted) syscallcount::End();
    }
    const bool fileMatches = journal->JournalFile->Size() == journal->JournalSize();
    FreeObject(journal);
    FreeObject(project);
    return fileMatches ? 0 : 5;
}

TEST_P(JournalSystemCallsTest, SmallCommitMakesAtMostAFewSystemCalls) {
    const TCase& c = GetParam();
    const std::string folder = (temp.path / "undo").string() + "/";
    syscallcount::TCount count = syscallcount::CountInChild([&] { return RunSteps(c, folder); });
    if (!count.Traced) GTEST_SKIP() << "the child cannot be traced here: " << count.Error;
    ASSERT_EQ(count.ExitCode, 0) << count.Error;
    ASSERT_EQ(count.Stretches.size(), static_cast<std::size_t>(CountedSteps));
    std::vector<std::size_t> sizes;
    for (const auto& calls : count.Stretches) {
        sizes.push_back(calls.size());
        EXPECT_LE(calls.size(), c.MaxCalls) << c.Name << ": " << syscallcount::Names(calls);
    }
    std::sort(sizes.begin(), sizes.end());
    RecordProperty("median_calls", static_cast<int>(sizes[sizes.size() / 2]));
    std::printf("%s: system calls per commit: median %zu, most %zu (%s)\n", c.Name, sizes[sizes.size() / 2],
                sizes.back(), syscallcount::Names(count.Stretches.front()).c_str());
}

INSTANTIATE_TEST_SUITE_P(Steps, JournalSystemCallsTest,
                         ::testing::Values(TCase{"change_1k", 1000, TStepKind::Change, 4},
                                           TCase{"change_20k", 20000, TStepKind::Change, 4},
                                           TCase{"after_undo_1k", 1000, TStepKind::AfterUndo, 4},
                                           TCase{"add_delete_1k", 1000, TStepKind::AddAndDelete, 4}),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
