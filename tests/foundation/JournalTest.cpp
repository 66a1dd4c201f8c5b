// The undo journal on a small model tree: steps, undo and redo, grouping, the journal file.
#include "JournalModel.h"
#include "TempFolder.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/JournalFiles.h"
#include "foundation/ObjectTreeWalk.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace foundation;
using namespace journalmodel;

class JournalTest : public ::testing::Test {
protected:
    TempFolder temp;
    TJProject* project = nullptr;
    TChangeMonitor* journal = nullptr;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> scopedAnswers;

    void SetUp() override {
        scopedAnswers = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        project = MakeProject();
        journal = TBaseObject::New<TChangeMonitor>(nullptr);
        journal->Root = project;
        journal->OnAskRecover = &AskRecoverThroughMessageBox;
        SetCurrentJournal(journal);
    }
    void TearDown() override {
        FreeAndNil(journal);
        FreeAndNil(project);
    }
    std::string Undo() {
        EXPECT_TRUE(journal->Undo());
        return DumpTree(project);
    }
    std::string Redo() {
        EXPECT_TRUE(journal->Redo());
        return DumpTree(project);
    }
    // Step 0: a with a1, a2 below it, and b.
    void BaseStep() {
        TJNode* a = project->AddChild("a", 1);
        a->AddChild("a1", 11);
        a->AddChild("a2", 12);
        project->AddChild("b", 2);
        journal->CommitStep(1);
        ASSERT_EQ(journal->CurrentIndex, 0);
    }
    TJNode* Child(TJNode* parent, int i) { return static_cast<TJNode*>(parent->Children->Items[i]); }
    // With a journal file, step 0: count nodes of 4 KB texts.
    std::vector<TJNode*> LargeBaseStep(int count) {
        journal->SetJournalDir((temp.path / "undo").string());
        EXPECT_TRUE(journal->JournalFile);
        const std::string text(4096, 'x');
        std::vector<TJNode*> nodes;
        for (int i = 0; i < count; ++i)
            nodes.push_back(project->AddChild(text + std::to_string(i), i));
        journal->CommitStep(1);
        return nodes;
    }
};

TEST_F(JournalTest, UndoAtStepZeroAnswersFalseAndChangesNothing) {
    EXPECT_FALSE(journal->Undo());
    BaseStep();
    std::string base = DumpTree(project);
    EXPECT_FALSE(journal->Undo());
    EXPECT_EQ(DumpTree(project), base);
    EXPECT_EQ(journal->CurrentIndex, 0);
    EXPECT_FALSE(journal->Redo());
}

TEST_F(JournalTest, UndoAndRedoOfChangeCreateDeleteAndMoveRestoreTheTreeExactly) {
    BaseStep();
    TJNode* a = Child(project, 0);
    TJNode* b = Child(project, 1);
    std::vector<std::string> states{DumpTree(project)};

    a->SetValue(5);
    b->SetText("b-renamed");
    journal->CommitStep(2);
    states.push_back(DumpTree(project));

    TJNode* c = b->AddChild("c", 3);
    c->AddChild("c1", 31);
    journal->CommitStep(3);
    states.push_back(DumpTree(project));

    a->Children->Delete(0); // a1
    journal->CommitStep(4);
    states.push_back(DumpTree(project));

    Child(a, 0)->MoveTo(c); // a2 into c, after c1
    journal->CommitStep(5);
    states.push_back(DumpTree(project));

    b->MoveTo(a); // b with its subtree under a, with a change on the way
    b->SetValue(7);
    journal->CommitStep(6);
    states.push_back(DumpTree(project));
    ASSERT_EQ(journal->Count, 6);
    EXPECT_FALSE(journal->ProjectHasChanges(cfStepMask));

    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
        EXPECT_EQ(Undo(), states[i]) << "undo to step " << i;
        EXPECT_FALSE(journal->ProjectHasChanges(cfStepMask));
    }
    EXPECT_FALSE(journal->Undo());
    for (std::size_t i = 1; i < states.size(); ++i)
        EXPECT_EQ(Redo(), states[i]) << "redo of step " << i;
    EXPECT_FALSE(journal->Redo());
    // And back down once more: the redo left the steps intact.
    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i)
        EXPECT_EQ(Undo(), states[i]) << "second undo to step " << i;
}

TEST_F(JournalTest, AnObjectMadeAndDestroyedInOneStepLeavesNoAfterImage) {
    journal->SetJournalDir((temp.path / "undo").string());
    BaseStep();
    std::string base = DumpTree(project);
    TJNode* a = Child(project, 0);
    TJNode* temporary = a->AddChild("temporary", 99);
    std::uint32_t id = temporary->ID;
    a->Children->Remove(temporary);
    a->SetValue(42);
    journal->CommitStep(2);
    std::string after = DumpTree(project);
    EXPECT_EQ(after.find("temporary"), std::string::npos);

    // The after-image of step 1 never names the object's ID.
    std::string file = ReadWholeFile(journal->JournalFile->FileName);
    TProjectStateItem* next = journal->StepAt(1)->Next;
    std::string image =
        file.substr(static_cast<std::size_t>(next->Offset), static_cast<std::size_t>(next->StoredSize));
    EXPECT_EQ(image.find(std::string(reinterpret_cast<const char*>(&id), 4)), std::string::npos);

    EXPECT_EQ(Undo(), base);
    EXPECT_EQ(Redo(), after);
}

TEST_F(JournalTest, AnObjectThatMovesAndDiesWithItsNewOwnerInOneStep) {
    BaseStep();
    std::string base = DumpTree(project);
    TJNode* a = Child(project, 0);
    TJNode* b = Child(project, 1);
    Child(a, 0)->MoveTo(b);       // a1 into b ...
    project->Children->Remove(b); // ... and b goes with a1 in it
    journal->CommitStep(2);
    std::string after = DumpTree(project);
    EXPECT_EQ(after.find("a1="), std::string::npos);
    EXPECT_EQ(Undo(), base);
    EXPECT_EQ(Redo(), after);
}

TEST_F(JournalTest, CommitsInsideAnUpdateGroupMakeOneStep) {
    BaseStep();
    TJNode* a = Child(project, 0);
    std::string base = DumpTree(project);

    journal->BeginUpdate();
    a->SetValue(100);
    journal->CommitStep(7);
    journal->BeginUpdate();
    project->AddChild("x", 5);
    journal->CommitStep(8);
    journal->EndUpdate();
    EXPECT_EQ(journal->Count, 1);
    Child(a, 0)->SetText("inner");
    journal->CommitStep(9);
    EXPECT_EQ(journal->Count, 1);
    journal->EndUpdate();
    EXPECT_EQ(journal->Count, 2);
    EXPECT_EQ(Undo(), base);

    // A group whose last commit had code 0 commits nothing: the step stays open.
    journal->BeginUpdate();
    a->SetValue(3);
    journal->CommitStep(4);
    journal->CommitStep(0);
    journal->EndUpdate();
    EXPECT_EQ(journal->Count, 2); // the undone step is still there to redo
    EXPECT_NE(journal->Recording, nullptr);
    EXPECT_TRUE(journal->ProjectHasChanges(cfStepMask));
    journal->EndUpdate(); // unbalanced: nothing
    journal->CommitStep(5);
    EXPECT_EQ(journal->Count, 2);
    EXPECT_EQ(journal->CurrentIndex, 1);
}

TEST_F(JournalTest, CommitWithoutChangeFlagsKeepsTheStepOpen) {
    BaseStep();
    TProjectState* open = journal->CurrentState();
    journal->CommitStep(3);
    EXPECT_EQ(journal->Count, 1);
    EXPECT_EQ(journal->Recording, open);
    // A flag from 32 up is no change of the step.
    project->Change(cfModified);
    journal->CommitStep(3);
    EXPECT_EQ(journal->Count, 1);
}

TEST_F(JournalTest, UndoCommitsTheOpenStepFirstAsTheFirstRedoStep) {
    BaseStep();
    std::string base = DumpTree(project);
    TJNode* a = Child(project, 0);
    a->SetValue(2);
    journal->CommitStep(2);
    std::string one = DumpTree(project);
    a->SetValue(3); // not committed yet
    std::string two = DumpTree(project);
    // The open step is committed and becomes the first redo step; the undo reverts the step before.
    EXPECT_EQ(Undo(), base);
    EXPECT_EQ(journal->Count, 3);
    EXPECT_EQ(journal->CurrentIndex, 0);
    EXPECT_EQ(Redo(), one);
    EXPECT_EQ(Redo(), two);
}

// Parts of a journal file, walked by their headers: the number of parts, or -1 when the file does
// not end exactly after the last one.
int CountParts(const std::string& bytes) {
    std::size_t at = 0;
    int parts = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 35 || bytes.compare(at, 3, "qp3") != 0) return -1;
        TClusterHeader h =
            TClusterHeader::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at + 3));
        EXPECT_EQ(h.Kind, ckProgramData);
        EXPECT_EQ(h.ContentType, ctUndoStep);
        at += 35 + static_cast<std::size_t>(h.BodySize);
        ++parts;
    }
    return at == bytes.size() ? parts : -1;
}

TEST_F(JournalTest, ANewCommitAfterUndoDropsTheRedoStepsAndTheFileHoldsExactlyTheKeptSteps) {
    BaseStep();
    TJNode* a = Child(project, 0);
    for (int v = 2; v <= 4; ++v) {
        a->SetValue(v);
        journal->CommitStep(2);
    }
    // The file is made with the steps so far when the folder is set.
    journal->SetJournalDir((temp.path / "undo").string());
    ASSERT_TRUE(journal->JournalFile);
    std::string name = journal->JournalFile->FileName;
    EXPECT_EQ(CountParts(ReadWholeFile(name)), 8);
    EXPECT_TRUE(answers.Questions().empty());

    std::string afterTwo = (journal->Undo(), journal->Undo(), DumpTree(project));
    EXPECT_EQ(journal->CurrentIndex, 1);
    project->AddChild("new", 9);
    journal->CommitStep(2);
    EXPECT_EQ(journal->Count, 3);
    EXPECT_EQ(journal->CurrentIndex, 2);
    EXPECT_FALSE(journal->Redo());
    std::string bytes = ReadWholeFile(name);
    EXPECT_EQ(CountParts(bytes), 6);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), journal->JournalSize());
    // The steps kept are those before: undo of the new step gives the state after step 1 again.
    EXPECT_EQ(Undo(), afterTwo);

    // A normal end deletes the file.
    FreeAndNil(journal);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path / "undo"));
}

TEST_F(JournalTest, StepsPastTheInMemorySizeGoThroughTemporaryFilesAndReplayWhole) {
    // Step 0 and step 1 each hold images of several megabytes: both images of step 1 (every text
    // changes) and the after-image of step 0 outgrow memory and are built in temporary files.
    std::vector<TJNode*> nodes = LargeBaseStep(1100);
    const std::string afterZero = DumpTree(project);
    for (TJNode* n : nodes)
        n->SetText(n->Text + "y");
    journal->CommitStep(2);
    const std::string afterOne = DumpTree(project);
    ASSERT_GT(journal->StepAt(1)->Previous->StoredSize, TSpillStream::SpillSize);
    ASSERT_GT(journal->StepAt(1)->Next->StoredSize, TSpillStream::SpillSize);

    std::string bytes = ReadWholeFile(journal->JournalFile->FileName);
    EXPECT_EQ(CountParts(bytes), 4);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), journal->JournalSize());
    EXPECT_EQ(Undo(), afterZero);
    EXPECT_EQ(Redo(), afterOne);

    // A recovery from the file rebuilds step 0 and keeps step 1 to redo.
    RecoverCopy(bytes, temp.path / "copy" / "1.dat", [&](TChangeMonitor& second, TJProject* other) {
        EXPECT_EQ(DumpTree(other), afterZero);
        EXPECT_TRUE(second.Redo());
        EXPECT_EQ(DumpTree(other), afterOne);
    });
}

// A base step that outgrows memory, committed over the bytes of a cleared journal (as an opened
// project's is): its images are copied from their temporary files into the journal file, the
// older bytes after it cut, and a recovery rebuilds the tree from it. The same again with the
// base step larger than the steps it is written over, and with older bytes left beyond it.
TEST_F(JournalTest, ALargeBaseStepOverAClearedJournalIsWrittenWholeAndRecovers) {
    std::vector<TJNode*> nodes = LargeBaseStep(300);
    const std::string text(4096, 'x');
    for (int round = 0; round < 3; ++round) {
        // Older steps first: a few small ones, then (in the last round) a large one.
        for (int step = 0; step < 3; ++step) {
            nodes[static_cast<std::size_t>(step)]->SetValue(1000 * round + step);
            journal->CommitStep(2);
        }
        if (round == 2) {
            for (TJNode* n : nodes)
                n->SetText(n->Text + "z");
            journal->CommitStep(3);
        }
        for (int i = 0; i < 800 * (round == 1 ? 2 : 1); ++i)
            nodes.push_back(
                project->AddChild(text + "r" + std::to_string(round) + "-" + std::to_string(i), i));
        journal->ClearStepsForNewBase();
        ForEachInTree(project, [](TObject* obj) {
            if (TBaseObject* base = obj->AsBaseObject()) base->Change(cfChanged);
        });
        journal->CommitStep(0);
        journal->ResetChangeFlags(0);
        ASSERT_EQ(journal->Count, 1) << "round " << round;
        ASSERT_GT(journal->StepAt(0)->Next->StoredSize, TSpillStream::SpillSize) << "round " << round;
        const std::string base = DumpTree(project);
        const std::string bytes = ReadWholeFile(journal->JournalFile->FileName);
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), journal->JournalSize()) << "round " << round;
        EXPECT_EQ(CountParts(bytes), 2) << "round " << round;

        RecoverCopy(bytes, temp.path / "copy" / (std::to_string(round) + ".dat"),
                    [&](TChangeMonitor& second, TJProject* other) {
                        EXPECT_EQ(second.Count, 1) << "round " << round;
                        EXPECT_EQ(DumpTree(other), base) << "round " << round;
                    });
    }
}

TEST_F(JournalTest, ResetChangeFlagsKeepsOnlyTheMaskEverywhere) {
    BaseStep();
    TJNode* a = Child(project, 0);
    Child(a, 1)->SetValue(1);
    EXPECT_NE(Child(a, 1)->Flags & cfChanged, 0u);
    journal->ResetChangeFlags(~std::uint32_t(cfModified));
    EXPECT_EQ(Child(a, 1)->Flags & cfModified, 0u);
    EXPECT_NE(Child(a, 1)->Flags & cfChanged, 0u);
    journal->ResetChangeFlags(0);
    EXPECT_EQ(project->Flags, 0u);
    EXPECT_EQ(a->Children->Flags, 0u);
    EXPECT_EQ(Child(a, 1)->Flags, 0u);
    EXPECT_FALSE(journal->ProjectHasChanges(~0u));
}

TEST_F(JournalTest, ASecondInstancePassesOverALiveJournal) {
    std::string undo = (temp.path / "undo").string();
    journal->SetJournalDir(undo);
    BaseStep();
    std::string liveName = journal->JournalFile->FileName;
    std::string liveBytes = ReadWholeFile(liveName);
    EXPECT_TRUE(JournalFileLocked(liveName));

    TOwned<TJProject> other(MakeProject());
    TOwned<TChangeMonitor> second(TBaseObject::New<TChangeMonitor>(nullptr));
    second->Root = other.get();
    second->OnAskRecover = &AskRecoverThroughMessageBox;
    second->SetJournalDir(undo);
    EXPECT_TRUE(answers.Questions().empty());
    EXPECT_EQ(other->Children->Count, 0);
    ASSERT_TRUE(second->JournalFile);
    EXPECT_NE(second->JournalFile->FileName, liveName);
    EXPECT_EQ(ReadWholeFile(liveName), liveBytes);
    EXPECT_THROW(second->LoadJournal(liveName), EFOpenError);
    second.reset();
    EXPECT_TRUE(std::filesystem::exists(liveName));
}

TEST_F(JournalTest, JournalNamesStayUniqueWithinOneMillisecond) {
    platform::TManualClock clock;
    clock.ticks = 123456;
    platform::ScopedClock scoped(clock);
    std::string folder = temp.path.string() + "/";
    auto first = TJournalFileStream::CreateNew(folder);
    auto second = TJournalFileStream::CreateNew(folder);
    EXPECT_EQ(first->FileName, folder + "123456.dat");
    EXPECT_EQ(second->FileName, folder + "123457.dat");
}

TEST_F(JournalTest, TheProgramsJournalFolderIsUndoInTheProgramFolder) {
    platform::OverrideProgramFolder(temp.path / "program");
    EXPECT_EQ(ProgramJournalDir(), (temp.path / "program" / "undo").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(temp.path / "program" / "undo"));
    platform::OverrideProgramFolder({});
    EXPECT_EQ(RecoveryQuestionText(1), "The program was terminated. Try to restore last project ?");
}

TEST_F(JournalTest, AJournalKeptAtItsEndIsOfferedBackAtTheNextStartAndOneNotKeptGoes) {
    const std::string undo = (temp.path / "undo").string();
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        TOwned<TJProject> first(MakeProject());
        auto* ending = TBaseObject::New<TChangeMonitor>(nullptr);
        ending->Root = first.get();
        {
            ScopedJournal recording(ending);
            ending->SetJournalDir(undo);
            first->AddChild("a", 1);
            ending->CommitStep(1);
            first->AddChild("b", 2);
            ending->CommitStep(2);
        }
        const std::string name = ending->JournalFile->FileName;
        const std::string bytes = ReadWholeFile(name);
        ending->KeepFileAtEnd = keep;
        FreeObject(ending);
        first.reset();
        ASSERT_EQ(std::filesystem::exists(name), keep);
        if (keep) {
            EXPECT_EQ(ReadWholeFile(name), bytes);
        }

        const std::size_t asked = answers.Questions().size();
        if (keep) answers.Push(platform::IDYES);
        TOwned<TJProject> next(MakeProject());
        TOwned<TChangeMonitor> starting(TBaseObject::New<TChangeMonitor>(nullptr));
        starting->Root = next.get();
        starting->OnAskRecover = &AskRecoverThroughMessageBox;
        ScopedJournal recovering(starting.get());
        starting->SetJournalDir(undo);
        EXPECT_EQ(answers.Questions().size(), asked + (keep ? 1 : 0));
        // The last step stays to redo.
        EXPECT_EQ(next->Children->Count, keep ? 1 : 0);
    }
}

TEST_F(JournalTest, AStartFileIsDeletedWithoutAQuestion) {
    std::filesystem::create_directories(temp.path / "undo");
    std::string stale = (temp.path / "undo" / "start 4711.dat").string();
    WriteWholeFile(stale, "qp3 whatever");
    journal->SetJournalDir((temp.path / "undo").string());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(answers.Questions().empty());
    EXPECT_EQ(project->Recoveries, 0);
    ASSERT_TRUE(journal->JournalFile);
}

} // namespace

namespace {

using namespace foundation;
using namespace journalmodel;

// Whether a node, its list and everything below hold no flag but 32 and 64.
bool OnlyMarks(TJNode* node) {
    if ((node->Flags | node->Children->Flags) & ~cfMarks) return false;
    for (int i = 0; i < node->Children->Count; ++i)
        if (!OnlyMarks(static_cast<TJNode*>(node->Children->Items[i]))) return false;
    return true;
}

TEST_F(JournalTest, AnObjectThatMovesOutOfAnOwnerThatThenDiesComesBackWithItOnUndo) {
    BaseStep();
    TJNode* a = Child(project, 0);
    TJNode* b = Child(project, 1);
    TJNode* a1x = Child(a, 0)->AddChild("a1x", 111); // a1 has a child of its own, made a step earlier
    const std::uint32_t a1ID = Child(a, 0)->ID;
    const std::uint32_t a1xID = a1x->ID;
    const std::uint32_t a1ListID = Child(a, 0)->Children->ID;
    journal->CommitStep(2);
    std::vector<std::string> states{DumpTree(project)};
    Child(a, 0)->MoveTo(b);       // a1 into b ...
    project->Children->Remove(a); // ... and a goes with a2
    journal->CommitStep(2);
    states.push_back(DumpTree(project));
    Child(b, 0)->SetValue(77); // a change and the death of the same object in one step
    b->Children->Delete(0);
    journal->CommitStep(3);
    states.push_back(DumpTree(project));
    // The steps go on in another folder's file (and then another's) between the commits.
    journal->SetJournalDir((temp.path / "u1").string());
    b->AddChild("z", 1)->AddChild("zz", 2);
    journal->CommitStep(4);
    states.push_back(DumpTree(project));
    journal->SetJournalDir((temp.path / "u2").string());
    Child(b, 0)->SetText("zed");
    journal->CommitStep(5);
    states.push_back(DumpTree(project));

    for (int i = static_cast<int>(states.size()) - 2; i >= 0; --i) {
        EXPECT_EQ(Undo(), states[i]) << "undo to step " << i;
        EXPECT_TRUE(OnlyMarks(project)) << "undo to step " << i;
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_EQ(Redo(), states[i]) << "redo of step " << i;
        EXPECT_TRUE(OnlyMarks(project)) << "redo of step " << i;
        if (i == 1) {
            // The redone move keeps a1 whole: the same object lists, a1x below it.
            ASSERT_EQ(b->Children->Count, 1);
            TJNode* a1 = Child(b, 0);
            EXPECT_EQ(a1->ID, a1ID);
            EXPECT_EQ(a1->Children->ID, a1ListID);
            EXPECT_EQ(a1->Children->Count, 1);
            if (a1->Children->Count == 1) {
                EXPECT_EQ(Child(a1, 0)->ID, a1xID);
            }
        }
    }

    // The journal file holds the steps whole, and a recovery from its first three steps rebuilds
    // the tree after the move as well (the move is the step left to redo, replayed over a tree
    // that never saw an undo).
    std::string bytes = ReadWholeFile(journal->JournalFile->FileName);
    EXPECT_EQ(CountParts(bytes), 2 * journal->Count);
    std::int64_t throughMove = 0;
    for (int i = 0; i <= 2; ++i)
        throughMove += journal->StepAt(i)->Size;
    std::filesystem::create_directories(temp.path / "copy");
    std::string copy = (temp.path / "copy" / "1.dat").string();
    WriteWholeFile(copy, bytes.substr(0, static_cast<std::size_t>(throughMove)));
    TOwned<TJProject> other(MakeProject());
    TOwned<TChangeMonitor> second(TBaseObject::New<TChangeMonitor>(nullptr));
    second->Root = other.get();
    {
        ScopedJournal recovering(second.get());
        second->LoadJournal(copy);
        EXPECT_EQ(second->Count, 3);
        EXPECT_TRUE(second->Redo());
    }
    EXPECT_EQ(DumpTree(other.get()), states[1]);
    EXPECT_TRUE(answers.Questions().empty());
}

} // namespace
