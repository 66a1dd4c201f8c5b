// Undo and redo restore every object of a step, whatever the order in which the step's hooks ran:
// the smallest case of a move that waits for its owner, and random steps on random trees checked
// after every undo and redo, in the journal and in a journal recovered from its file.
#include "JournalModel.h"
#include "TempFolder.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/LogSink.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace foundation;
using namespace journalmodel;

std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void RememberLine(int, const std::string& text, bool) {
    LoggedLines().push_back(text);
}

TJNode* Child(TJNode* parent, int i) {
    return static_cast<TJNode*>(parent->Children->Items[i]);
}

class JournalReplayTest : public ::testing::Test {
protected:
    TempFolder temp;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> scopedAnswers;
    TJProject* project = nullptr;
    TChangeMonitor* journal = nullptr;

    void SetUp() override {
        scopedAnswers = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        LoggedLines().clear();
        SetFoundationLogRoutine(&RememberLine);
        project = MakeProject();
        journal = TBaseObject::New<TChangeMonitor>(nullptr);
        journal->Root = project;
        SetCurrentJournal(journal);
    }
    void TearDown() override {
        SetCurrentJournal(nullptr);
        FreeAndNil(journal);
        FreeAndNil(project);
        SetFoundationLogRoutine(nullptr);
    }

    // Commits the tree as it stands, runs the step and commits it: the undo gives the tree before
    // the step, the redo the tree after it, and neither logs nor asks anything.
    template <class F>
    void ExpectStepUndoneAndRedone(F&& step) {
        LoggedLines().clear();
        const std::size_t asked = answers.Questions().size();
        journal->CommitStep(1);
        const std::string before = DumpTree(project);
        step();
        journal->CommitStep(2);
        const std::string after = DumpTree(project);
        ASSERT_TRUE(journal->Undo());
        EXPECT_EQ(DumpTree(project), before);
        ASSERT_TRUE(journal->Redo());
        EXPECT_EQ(DumpTree(project), after);
        ASSERT_TRUE(journal->Undo());
        EXPECT_EQ(DumpTree(project), before);
        EXPECT_TRUE(LoggedLines().empty()) << LoggedLines().front();
        EXPECT_EQ(answers.Questions().size(), asked) << answers.Questions().back().text;
    }
};

TEST_F(JournalReplayTest, AMoveUnderAnObjectThatStillHangsBelowWaitsForItsOwner) {
    // root {B {A {C}}, D}
    TJNode* b = project->AddChild("B", 2);
    TJNode* a = b->AddChild("A", 1);
    TJNode* c = a->AddChild("C", 3);
    project->AddChild("D", 4);
    ExpectStepUndoneAndRedone([&] {
        b->SetValue(56);
        a->MoveTo(project);
        b->MoveTo(c);
    });
}

TEST_F(JournalReplayTest, AnItemAnOrderRecordOnlyLeavesOutIsKeptAfterTheNamedOnes) {
    TJNode* a = project->AddChild("a", 1);
    TJNode* b = project->AddChild("b", 2);
    journal->CommitStep(1);
    // An order that names b alone, replayed as a journal step would: a stays, behind b.
    ApplyItemOrder(project->Children, {b->ID});
    ASSERT_EQ(project->Children->Count, 2);
    EXPECT_EQ(Child(project, 0), b);
    EXPECT_EQ(Child(project, 1), a);
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_NE(LoggedLines()[0].find("TJNode"), std::string::npos);
}

TEST_F(JournalReplayTest, AMoveADamagedJournalAsksForThatClosesACycleIsLeftUndone) {
    TJNode* a = project->AddChild("a", 1);
    TJNode* b = a->AddChild("b", 2);
    journal->CommitStep(1);
    const std::string before = DumpTree(project);
    TOwned<TAssigner> assigner(TBaseObject::New<TAssigner>(nullptr));
    TClusterReadContext context;
    context.Assigner = assigner.get();
    // a under its own child b, and the project itself under b: both wait, and neither can be made.
    EXPECT_FALSE(ReplayMoveTo(context, a, b->Children));
    EXPECT_FALSE(ReplayMoveTo(context, project, b->Children));
    EXPECT_EQ(assigner->Moves->Count, 2);
    answers.Push(platform::IDOK);
    assigner->RunTaskLists(nullptr);
    EXPECT_EQ(assigner->Moves->Count, 0);
    EXPECT_EQ(DumpTree(project), before);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_NE(answers.Questions()[0].text.find("cannot move"), std::string::npos);
}

// One step on a small tree, undone and redone: each case the smallest a random walk found.
struct TOneStepCase {
    const char* name;
    void (*step)(TJProject* project);
};

const TOneStepCase oneStepCases[] = {
    // X made under the older A, which moves into a new E that goes in the same step.
    {"an object made under an older one that dies inside a new one",
     [](TJProject* project) {
         TJNode* a = Child(project, 0);
         a->AddChild("X", 7);
         TJNode* e = project->AddChild("E", 8);
         a->MoveTo(e);
         project->Children->Remove(e);
     }},
    // The older C moves into a new E and is deleted there; then E goes.
    {"an older object deleted inside a new one that goes too",
     [](TJProject* project) {
         TJNode* c = Child(project, 1);
         TJNode* e = project->AddChild("E", 8);
         c->MoveTo(e);
         e->Children->Remove(c);
         project->Children->Remove(e);
     }},
    // B moves out of A; A goes, then D below B, then B: the redo, which leaves B in A, must not
    // look for D's owner after A took it.
    {"an object below a moved one whose old owner goes first",
     [](TJProject* project) {
         TJNode* a = Child(project, 0);
         TJNode* b = Child(a, 0);
         b->MoveTo(project);
         project->Children->Remove(a);
         b->Children->Remove(Child(b, 0));
         project->Children->Remove(b);
     }},
};

TEST_F(JournalReplayTest, OneStepUndoneAndRedoneGivesTheTreeBeforeAndAfterIt) {
    for (const TOneStepCase& c : oneStepCases) {
        SCOPED_TRACE(c.name);
        project->Children->Clear();
        journal->ResetChangeFlags(0);
        journal->ClearSteps();
        // root {A {B {D}}, C}
        project->AddChild("A", 1)->AddChild("B", 2)->AddChild("D", 4);
        project->AddChild("C", 3);
        ExpectStepUndoneAndRedone([&] { c.step(project); });
    }
}

// Random steps on random trees: adds, deletions, value and text changes and moves, in any order.
class TRandomSteps {
public:
    TRandomSteps(TJProject* project, std::uint32_t seed) : project_(project), random_(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::vector<TJNode*> Nodes() {
        std::vector<TJNode*> all;
        std::vector<TJNode*> pending{project_};
        while (!pending.empty()) {
            TJNode* n = pending.back();
            pending.pop_back();
            all.push_back(n);
            for (int i = 0; i < n->Children->Count; ++i)
                pending.push_back(Child(n, i));
        }
        return all;
    }
    static bool Within(TJNode* node, TJNode* ancestor) {
        for (TJNode* n = node; n; n = n->ParentNode())
            if (n == ancestor) return true;
        return false;
    }

    // One random operation; with structureOnly an add, a deletion or a move.
    void Op(bool structureOnly = false) {
        std::vector<TJNode*> all = Nodes();
        TJNode* node = all[static_cast<std::size_t>(Below(static_cast<int>(all.size())))];
        static constexpr int structural[] = {0, 4, 5};
        int op = structureOnly ? structural[Below(3)] : Below(6);
        switch (op) {
        case 0:
        case 1: node->AddChild("n" + std::to_string(++made_), Below(100)); break;
        case 2: node->SetValue(Below(1000)); break;
        case 3: node->SetText("t" + std::to_string(Below(50))); break;
        case 4:
            if (node != project_) {
                TJNode* parent = node->ParentNode();
                parent->Children->Remove(node);
            }
            break;
        case 5: {
            if (node == project_) break;
            std::vector<TJNode*> targets;
            for (TJNode* t : all)
                if (!Within(t, node) && t != node->ParentNode()) targets.push_back(t);
            if (!targets.empty())
                node->MoveTo(targets[static_cast<std::size_t>(Below(static_cast<int>(targets.size())))]);
            break;
        }
        }
    }

private:
    TJProject* project_;
    std::mt19937 random_;
    int made_ = 0;
};

// Thousands of single steps of random adds, deletions and moves on small random trees: the undo
// gives the tree before the step, the redo the tree after it. VALTIRO_UNDO_SEEDS asks for more.
TEST_F(JournalReplayTest, RandomSingleStepsUndoAndRedoToTheTreesBeforeAndAfterThem) {
    std::uint32_t seeds = 1500;
    if (const char* more = std::getenv("VALTIRO_UNDO_SEEDS"))
        seeds = static_cast<std::uint32_t>(std::stoul(more));
    std::vector<std::string> failures; // the first few seeds that went wrong, and how
    for (std::uint32_t seed = 1; seed <= seeds && failures.size() < 10; ++seed) {
        project->Children->Clear();
        journal->ResetChangeFlags(0);
        journal->ClearSteps();
        LoggedLines().clear();
        const std::size_t asked = answers.Questions().size();
        TRandomSteps steps(project, seed);
        for (int i = 0, n = 2 + steps.Below(8); i < n; ++i)
            steps.Op(true);
        project->AddChild("base", 0);
        journal->CommitStep(1);
        const std::string before = DumpTree(project);
        for (int i = 0, n = 1 + steps.Below(12); i < n; ++i)
            steps.Op(true);
        journal->CommitStep(2);
        if (journal->Count < 2) continue; // nothing changed
        const std::string after = DumpTree(project);
        const std::string where = "seed " + std::to_string(seed) + ": ";
        if (!journal->Undo() || DumpTree(project) != before)
            failures.push_back(where + "the undo leaves\n" + DumpTree(project) + "instead of\n" + before);
        else if (!journal->Redo() || DumpTree(project) != after)
            failures.push_back(where + "the redo leaves\n" + DumpTree(project) + "instead of\n" + after);
        else if (!LoggedLines().empty())
            failures.push_back(where + LoggedLines().front());
        else if (answers.Questions().size() != asked)
            failures.push_back(where + answers.Questions().back().text);
    }
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

// The change flags of every node and list of the tree, in a fixed order.
std::vector<std::uint32_t> TreeFlags(TJNode* node) {
    std::vector<std::uint32_t> flags;
    std::vector<TJNode*> pending{node};
    while (!pending.empty()) {
        TJNode* n = pending.back();
        pending.pop_back();
        flags.push_back(n->Flags);
        flags.push_back(n->Children->Flags);
        for (int i = 0; i < n->Children->Count; ++i)
            pending.push_back(Child(n, i));
    }
    return flags;
}

// After an undo or redo, the flags left are those the walk over the whole tree would leave.
void ExpectOnlyMarks(TJProject* project, TChangeMonitor* journal, const std::string& where) {
    std::vector<std::uint32_t> left = TreeFlags(project);
    journal->ResetChangeFlags(cfMarks);
    ASSERT_EQ(left, TreeFlags(project)) << where;
}

// Recovers a copy of the journal file into a fresh project and checks it against the states.
void CheckRecovery(const std::string& bytes, const std::filesystem::path& folder,
                   const std::vector<std::string>& states, int count, const std::string& where) {
    std::filesystem::remove_all(folder);
    RecoverCopy(bytes, folder / "1.dat", [&](TChangeMonitor& second, TJProject* other) {
        ASSERT_EQ(second.Count, count) << where;
        int expected = count >= 2 ? count - 2 : count - 1;
        ASSERT_EQ(second.CurrentIndex, expected) << where;
        ASSERT_EQ(DumpTree(other), states[static_cast<std::size_t>(expected)]) << where;
        while (second.Redo())
            ASSERT_EQ(DumpTree(other), states[static_cast<std::size_t>(second.CurrentIndex)]) << where;
        while (second.Undo())
            ASSERT_EQ(DumpTree(other), states[static_cast<std::size_t>(second.CurrentIndex)]) << where;
        ASSERT_EQ(second.CurrentIndex, 0) << where;
    });
}

TEST_F(JournalReplayTest, RandomStepsUndoAndRedoToTheDumpOfEveryStepAlsoAfterARecovery) {
    journal->SetJournalDir((temp.path / "undo").string());
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::size_t asked = answers.Questions().size();
        project->Children->Clear();
        // A recovery starts from a fresh project: so does every round.
        project->Value = 0;
        project->Text.clear();
        journal->ResetChangeFlags(0);
        journal->ClearSteps();
        TRandomSteps steps(project, seed);
        for (int i = 0, n = 3 + steps.Below(12); i < n; ++i)
            steps.Op();
        project->AddChild("base", 0);
        journal->CommitStep(1);
        std::vector<std::string> states{DumpTree(project)};

        for (int round = 0; round < 40; ++round) {
            int what = steps.Below(10);
            if (what < 5) {
                for (int ops = 1 + steps.Below(5); ops > 0; --ops)
                    steps.Op();
                int before = journal->CurrentIndex;
                journal->CommitStep(2);
                if (journal->CurrentIndex == before) continue; // nothing changed: the step stays open
                states.resize(static_cast<std::size_t>(journal->CurrentIndex));
                states.push_back(DumpTree(project));
                ASSERT_EQ(static_cast<int>(states.size()), journal->Count);
            } else if (what < 8) {
                if (!journal->Undo()) continue;
                ASSERT_EQ(DumpTree(project), states[static_cast<std::size_t>(journal->CurrentIndex)])
                    << "undo to step " << journal->CurrentIndex << " in round " << round;
                ExpectOnlyMarks(project, journal, "undo in round " + std::to_string(round));
            } else {
                if (!journal->Redo()) continue;
                ASSERT_EQ(DumpTree(project), states[static_cast<std::size_t>(journal->CurrentIndex)])
                    << "redo of step " << journal->CurrentIndex << " in round " << round;
                ExpectOnlyMarks(project, journal, "redo in round " + std::to_string(round));
            }
        }
        while (journal->Redo()) {}
        ASSERT_EQ(DumpTree(project), states.back());
        CheckRecovery(ReadWholeFile(journal->JournalFile->FileName), temp.path / "recovered", states,
                      journal->Count, "recovery of seed " + std::to_string(seed));
        ASSERT_TRUE(LoggedLines().empty()) << LoggedLines().front();
        ASSERT_EQ(answers.Questions().size(), asked) << answers.Questions().back().text;

        // Changes after an undo that are never committed: the undo or redo that follows discards
        // them, and clears their flags as well.
        for (int round = 0; round < 6 && journal->Undo(); ++round) {
            for (int ops = 1 + steps.Below(4); ops > 0; --ops)
                steps.Op();
            if (steps.Below(2) ? journal->Undo() : journal->Redo())
                ExpectOnlyMarks(project, journal, "after discarded changes, round " + std::to_string(round));
        }
        LoggedLines().clear();
    }
}

} // namespace
