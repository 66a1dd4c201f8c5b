// The bytes of the journal file: a scripted sequence of steps (changes at several depths of a tree,
// new nodes, a deletion, moves, many changes in one list, a node made and deleted in one step,
// undo, redo, a commit after an undo, an undo with a step still being recorded) gives the same file,
// step by step, as it always has. The file is what a crash recovery reads back, so a faster way of
// writing the images must leave every byte as it stands. The object ID counter is set to a fixed
// value first, so that the IDs, and with them the bytes, do not depend on the tests run before.
#include "JournalModel.h"
#include "TempFolder.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

using namespace foundation;
using namespace journalmodel;

int DepthOf(TJNode* node) {
    int depth = 0;
    for (TJNode* n = node->ParentNode(); n; n = n->ParentNode())
        ++depth;
    return depth;
}

// Size and CRC-32 of the journal file after one action of the script.
struct TFileState {
    std::size_t Size;
    std::uint32_t Crc;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::string& fileName) {
    std::string bytes = ReadWholeFile(fileName);
    return {bytes.size(), ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size())};
}

class JournalBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCounter_ = CurrentObjectID();
        SetCurrentObjectID(0x20000000u);
    }
    void TearDown() override { SetCurrentObjectID(std::max(savedCounter_, CurrentObjectID())); }
    TempFolder temp;

private:
    std::uint32_t savedCounter_ = 0;
};

TEST_F(JournalBytesTest, AScriptedSequenceOfStepsWritesTheSameFile) {
    TOwned<TJProject> project(MakeProject());
    TOwned<TChangeMonitor> journal(TBaseObject::New<TChangeMonitor>(nullptr));
    journal->Root = project.get();
    ScopedJournal current(journal.get());
    journal->SetJournalDir((temp.path / "undo").string());
    ASSERT_TRUE(journal->JournalFile);
    const std::string fileName = journal->JournalFile->FileName;

    std::vector<TJNode*> nodes = BuildTree(project.get(), 1200); // depths 1 to 4
    // A chain below the deepest nodes: depths 5 to 7.
    TJNode* deep = nodes.back();
    for (int i = 0; i < 3; ++i)
        deep = deep->AddChild(std::string("deep").append(std::to_string(i)), 9000 + i);
    ASSERT_EQ(DepthOf(deep), 7); // the project itself is depth 0
    journal->CommitStep(1);

    std::vector<TFileState> states{StateOf(fileName)};
    auto commit = [&] {
        journal->CommitStep(2);
        states.push_back(StateOf(fileName));
    };
    auto undo = [&] {
        EXPECT_TRUE(journal->Undo());
        states.push_back(StateOf(fileName));
    };
    auto redo = [&] {
        EXPECT_TRUE(journal->Redo());
        states.push_back(StateOf(fileName));
    };

    // Changes at several depths, one per step and several in one step.
    nodes[3]->SetValue(-3); // depth 1
    commit();
    nodes[555]->SetValue(-555); // depth 3
    commit();
    nodes[1150]->SetText("глубоко"); // depth 4, a text that is not ASCII
    commit();
    deep->SetValue(-1);
    commit();
    nodes[7]->SetValue(-7);
    nodes[250]->SetText("two");
    nodes[1111]->SetValue(-1111);
    deep->SetText("deepest");
    commit();
    // The project itself.
    project->SetValue(42);
    commit();
    // New nodes: under a deep node, and a second one in the same list.
    TJNode* made = nodes[1001]->AddChild("made", 1);
    commit();
    made->AddChild("made below", 2);
    nodes[1001]->AddChild("made beside", 3);
    commit();
    // A deletion of a node with children (depth 2) and its place in its owner's order.
    TJNode* doomed = nodes[42];
    TJList* doomedList = doomed->ParentNode()->Children;
    doomedList->Remove(doomed);
    nodes.erase(std::find(nodes.begin(), nodes.end(), doomed));
    commit();
    // Moves: deep into shallow, shallow into deep (the node takes its children along).
    nodes[1180]->MoveTo(nodes[2]);
    commit();
    nodes[30]->MoveTo(nodes[900]);
    nodes[30]->SetValue(-30);
    commit();
    // More changes in one list than its record of changed children holds.
    for (int i = 0; i < 10; ++i)
        static_cast<TJNode*>(nodes[60]->Children->Items[i])->SetValue(-600 - i);
    for (int i = 0; i < 10; ++i)
        static_cast<TJNode*>(nodes[61]->Children->Items[i])->SetValue(-610 - i);
    nodes[6]->SetValue(-6);
    commit();
    // A node made and deleted in one step, beside a change.
    TJNode* brief = nodes[700]->AddChild("brief", 4);
    nodes[700]->Children->Remove(brief);
    nodes[701]->SetValue(-701);
    commit();

    // Undo and redo, then a commit after an undo (the redo steps go).
    undo();
    undo();
    redo();
    undo();
    nodes[333]->SetValue(-333);
    commit();
    // An undo while a step is still being recorded: that step is committed first and becomes the
    // first redo step.
    nodes[888]->SetValue(-888);
    undo();
    redo();
    redo();
    nodes[5]->SetValue(-5);
    commit();

    // As the journal wrote them before the images took their present form.
    const std::vector<TFileState> expected = {
        {391048, 0xCA121A15u}, {391553, 0x5B5A16B2u}, {392377, 0x3352451Fu}, {393346, 0x1BE510E3u},
        {394779, 0x13721757u}, {397749, 0x0AD23D1Au}, {398109, 0xD4B41503u}, {399281, 0x3D846A57u},
        {401236, 0xC6CCAA32u}, {404902, 0xE29AE930u}, {406683, 0x5A2A329Fu}, {408377, 0xAFCF3094u},
        {416857, 0x50DFBEC0u}, {418377, 0x8279A3C0u}, {418377, 0x8279A3C0u}, {418377, 0x8279A3C0u},
        {418377, 0x8279A3C0u}, {418377, 0x8279A3C0u}, {409201, 0x1BC8FC72u}, {410025, 0x2A9A57D3u},
        {410025, 0x2A9A57D3u}, {410025, 0x2A9A57D3u}, {410530, 0xE14B174Au},
    };
    ASSERT_EQ(states.size(), expected.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].Size, expected[i].Size) << "after action " << i;
        EXPECT_EQ(states[i].Crc, expected[i].Crc) << "after action " << i;
    }
}

} // namespace
