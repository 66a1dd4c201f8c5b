// Reading child lists of thousands of children from images of changes (whose groups name their
// objects' IDs, as the journal's steps and its base step do): a file load and a replay recreate
// every child once, in the stored order; an image read into the tree that wrote it reuses its
// children; undo and redo of moves between lists and of a deleted branch put the scene back. The
// load's searches by ID answer as the plain searches do while lists and the tree change under them.
#include "SceneTestSupport.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace foundation;
using namespace scene;
using namespace scenetest;

namespace {

// The image of everything changed since the last write (here: since the tree was made), as the
// journal writes its steps: every group names its object's ID. The write clears the flags.
std::vector<std::uint8_t> ImageOfChanges(TObject* root) {
    TMemoryStream s;
    SaveClusterFile(s, root, 99, ctProject, 1, false);
    return s.Bytes();
}

TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.Assign(bytes);
    s.Seek(0, TSeekOrigin::Beginning);
    return s;
}

// Every scene object below parent as "name:ID" lines, depth first, with its parent checked.
void Describe(TBaseSceneObject* parent, std::vector<std::string>& lines, const std::string& indent = "") {
    if (!parent->ChildList) return;
    for (int i = 0; i < parent->ChildList->Count; ++i) {
        TBaseSceneObject* child = parent->ChildList->SceneItem(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Parent, parent) << child->Name;
        EXPECT_EQ(child->Owner, parent->ChildList) << child->Name;
        lines.push_back(indent + child->Name + ":" + std::to_string(child->ID));
        Describe(child, lines, indent + " ");
    }
}

std::vector<std::string> Describe(TBaseSceneObject* root) {
    std::vector<std::string> lines;
    Describe(root, lines);
    return lines;
}

// A scene of `count` children of the root, every 97th with three children of its own, put in a
// shuffled order.
struct WideListFixture : ::testing::Test {
    static constexpr int Count = 5000;
    TOwned<TBoxObject> root;
    std::vector<TBoxObject*> children;
    WideListFixture() {
        RegisterTestClasses();
        root.reset(TBaseObject::CreateWithID<TBoxObject>(nullptr, 500));
        for (int i = 0; i < Count; ++i) {
            children.push_back(AddChildNamed(root.get(), "c" + std::to_string(i)));
            if (i % 97 == 0)
                for (int j = 0; j < 3; ++j)
                    AddChildNamed(children.back(), "g" + std::to_string(i) + "." + std::to_string(j));
        }
        for (int i = 0; i < Count; i += 3)
            root->ChildList->Exchange(i, (i * 7919) % Count);
    }
};

} // namespace

// A file load (stored IDs entered in the load's map) and a whole-tree replay (stored IDs taken) of
// one list of thousands: every child once, in the stored order, with its own children.
TEST_F(WideListFixture, AWideListReadsBackInItsOrder) {
    const std::vector<std::string> expected = Describe(root.get());
    const std::vector<std::uint8_t> image = ImageOfChanges(root.get());
    for (bool useIDMap : {true, false}) {
        SCOPED_TRACE(useIDMap ? "file load" : "replay");
        TMemoryStream s = StreamOf(image);
        TOwned<TBoxObject> back{TBaseObject::CreateWithID<TBoxObject>(nullptr, 500)};
        ASSERT_EQ(LoadClusterFile(s, back.get(), 99, ctProject, nullptr, useIDMap), clrOK);
        ASSERT_EQ(back->ChildList->Count, Count);
        EXPECT_EQ(Describe(back.get()), expected);
        for (int i = 0; i < Count; ++i)
            EXPECT_NE(back->ChildList->SceneItem(i), root->ChildList->SceneItem(i));
    }
}

// Read into the tree that wrote it, a file gives its records to the children it names (found by
// ID among the list's items), as a file load and as a replay; a child added since stays, and a
// child named by the file that the list lost is made again.
TEST_F(WideListFixture, ReadingIntoTheWritingTreeReusesItsChildren) {
    const std::vector<std::uint8_t> image = ImageOfChanges(root.get());
    std::vector<TObject*> before(root->ChildList->Items.begin(), root->ChildList->Items.begin() + Count);
    for (bool useIDMap : {true, false}) {
        SCOPED_TRACE(useIDMap ? "file load" : "replay");
        for (TBoxObject* child : {children[10], children[4000]})
            child->Name = "renamed";
        TMemoryStream s = StreamOf(image);
        ASSERT_EQ(LoadClusterFile(s, root.get(), 99, ctProject, nullptr, useIDMap), clrOK);
        ASSERT_EQ(root->ChildList->Count, Count);
        EXPECT_EQ(
            std::vector<TObject*>(root->ChildList->Items.begin(), root->ChildList->Items.begin() + Count),
            before);
        EXPECT_EQ(children[10]->Name, "c10");
        EXPECT_EQ(children[4000]->Name, "c4000");
        EXPECT_EQ(children[0]->ChildList->Count, 3);
    }
    // A child the file does not name stays where it is; one it names that is gone comes back.
    const std::uint32_t lostID = children[2000]->ID;
    root->ChildList->Delete(root->ChildList->IndexOf(children[2000]));
    TBoxObject* added = AddChildNamed(root.get(), "added");
    TMemoryStream s = StreamOf(image);
    ASSERT_EQ(LoadClusterFile(s, root.get(), 99, ctProject, nullptr, false), clrOK);
    ASSERT_EQ(root->ChildList->Count, Count + 1);
    const int back = root->ChildList->IndexOfID(lostID);
    ASSERT_GE(back, 0);
    EXPECT_EQ(root->ChildList->SceneItem(back)->Name, "c2000");
    EXPECT_EQ(root->ChildList->IndexOf(added), Count) << "behind the ordered children";
}

namespace {

// A journalled project: a wide list under the root and two groups beside it.
struct WideJournalFixture : ::testing::Test {
    static constexpr int Count = 3000;
    TChangeMonitor* monitor = nullptr;
    TBoxObject* project = nullptr;
    TBoxObject* left = nullptr;
    TBoxObject* right = nullptr;
    std::vector<TBoxObject*> children;

    void SetUp() override {
        RegisterTestClasses();
        project = TBaseObject::CreateWithID<TBoxObject>(nullptr, 500);
        monitor = TBaseObject::New<TChangeMonitor>(nullptr);
        monitor->Root = project;
        SetCurrentJournal(monitor);
        left = AddChildNamed(project, "left");
        right = AddChildNamed(project, "right");
        for (int i = 0; i < Count; ++i)
            children.push_back(AddChildNamed(left, "c" + std::to_string(i)));
        for (int i = 0; i < 200; ++i)
            AddChildNamed(right, "r" + std::to_string(i));
        monitor->CommitStep(1);
    }
    void TearDown() override {
        SetCurrentJournal(nullptr);
        FreeAndNil(monitor);
        FreeAndNil(project);
    }
};

} // namespace

// Children moved from a wide list into another one and back, and a deleted branch of hundreds of
// children: undo and redo put every object back under its IDs, in its order, with nothing doubled.
TEST_F(WideJournalFixture, UndoAndRedoOfMovesAndOfADeletedBranch) {
    const std::vector<std::string> start = Describe(project);
    // Step 2: every tenth child of the wide list moves to the right group.
    for (int i = 0; i < Count; i += 10)
        ASSERT_TRUE(children[static_cast<std::size_t>(i)]->ReparentTo(right));
    monitor->CommitStep(2);
    const std::vector<std::string> moved = Describe(project);
    ASSERT_EQ(right->ChildList->Count, 200 + Count / 10);
    // Step 3: the right group is deleted with everything in it (its own and the moved children).
    project->ChildList->Delete(project->ChildList->IndexOf(right));
    monitor->CommitStep(3);
    const std::vector<std::string> deleted = Describe(project);
    ASSERT_EQ(project->ChildList->Count, 1);

    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(Describe(project), moved);
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(Describe(project), start);
    ASSERT_TRUE(monitor->Redo());
    EXPECT_EQ(Describe(project), moved);
    ASSERT_TRUE(monitor->Redo());
    EXPECT_EQ(Describe(project), deleted);
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(Describe(project), moved);
    // Every ID once in the tree.
    std::set<std::uint32_t> ids;
    std::vector<std::string> lines = Describe(project);
    for (const std::string& line : lines)
        EXPECT_TRUE(
            ids.insert(static_cast<std::uint32_t>(std::stoul(line.substr(line.find(':') + 1)))).second)
            << line;
}

// A step that changed every child of a wide list: its undo finds each child by the path its
// records name (through the list's index of its items), its redo by the changed tree.
TEST_F(WideJournalFixture, UndoAndRedoOfAChangeToEveryChild) {
    const std::vector<std::string> start = Describe(project);
    for (TBoxObject* child : children)
        child->SetName(child->Name + "'");
    children[7]->Position->SetPoint({1, 2, 3});
    monitor->CommitStep(2);
    const std::vector<std::string> renamed = Describe(project);
    ASSERT_NE(renamed, start);
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(Describe(project), start);
    EXPECT_TRUE(Vec3dEquals(children[7]->Position->GetValue(), {0, 0, 0}));
    ASSERT_TRUE(monitor->Redo());
    EXPECT_EQ(Describe(project), renamed);
    EXPECT_TRUE(Vec3dEquals(children[7]->Position->GetValue(), {1, 2, 3}));
    EXPECT_EQ(left->ChildList->Count, Count);
}

namespace {

// A small deterministic sequence of numbers.
struct TSequence {
    std::uint64_t State = 12345;
    std::uint32_t Next(std::uint32_t below) {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((State >> 33) % below);
    }
};

} // namespace

// The load's searches by ID against the plain searches, while the lists and the tree change under
// them: children appended, deleted, exchanged, moved between lists, freed with their branch, given
// other IDs (as records do); every probe, of IDs present and gone, gets the plain answer.
TEST(LoadLookups, AnswerAsThePlainSearchesWhileTheTreeChanges) {
    RegisterTestClasses();
    TOwned<TBoxObject> root{TBaseObject::CreateWithID<TBoxObject>(nullptr, 500)};
    std::vector<TBoxObject*> groups;
    for (int g = 0; g < 3; ++g)
        groups.push_back(AddChildNamed(root.get(), "g" + std::to_string(g)));
    std::vector<std::uint32_t> probes;
    for (int i = 0; i < 300; ++i) {
        TBoxObject* child = AddChildNamed(groups[static_cast<std::size_t>(i % 3)], "c");
        probes.push_back(child->ID);
        if (i % 50 == 0) probes.push_back(AddChildNamed(child, "inner")->ID);
    }
    std::uint32_t freshID = 3000000000u;
    probes.push_back(freshID + 7); // never present
    TClusterReadContext context;
    TSequence random;
    auto check = [&](const char* after, int step) {
        for (TBoxObject* group : groups) {
            TChildList* list = group->ChildList;
            for (std::uint32_t id : probes)
                ASSERT_EQ(LoadIndexOfID(context, list, id), list->IndexOfID(id))
                    << after << " " << step << " list " << group->Name << " ID " << id;
        }
        for (std::uint32_t id : probes)
            ASSERT_EQ(LoadFindByID(context, root.get(), id), root->FindByID(id))
                << after << " " << step << " ID " << id;
    };
    check("start", 0);
    for (int step = 1; step <= 120; ++step) {
        TChildList* list = groups[random.Next(3)]->Children();
        const int count = list->Count;
        const char* what = "";
        switch (random.Next(6)) {
        case 0: { // appended, with an ID the load made known
            TBoxObject* child = TBaseObject::CreateWithID<TBoxObject>(list, ++freshID);
            NoteLoadedObject(context, child, child->ID);
            list->AddChild(child);
            probes.push_back(child->ID);
            what = "append";
            break;
        }
        case 1: // deleted with its branch
            if (count > 0) list->Delete(static_cast<int>(random.Next(static_cast<std::uint32_t>(count))));
            what = "delete";
            break;
        case 2: // exchanged
            if (count > 1)
                list->Exchange(static_cast<int>(random.Next(static_cast<std::uint32_t>(count))),
                               static_cast<int>(random.Next(static_cast<std::uint32_t>(count))));
            what = "exchange";
            break;
        case 3: // moved to another group's list
            if (count > 0) {
                auto* child = static_cast<TBoxObject*>(
                    list->SceneItem(static_cast<int>(random.Next(static_cast<std::uint32_t>(count)))));
                child->ReparentTo(groups[random.Next(3)]);
            }
            what = "move";
            break;
        case 4: // another ID read for a child
            if (count > 0) {
                TBaseSceneObject* child =
                    list->SceneItem(static_cast<int>(random.Next(static_cast<std::uint32_t>(count))));
                const std::uint32_t previous = child->ID;
                child->SetID(++freshID);
                NoteLoadedObject(context, child, previous);
                probes.push_back(child->ID);
            }
            what = "new ID";
            break;
        case 5: // a child's branch grows (the tree changes below the list)
            if (count > 0) {
                TBaseSceneObject* child =
                    list->SceneItem(static_cast<int>(random.Next(static_cast<std::uint32_t>(count))));
                TBoxObject* inner = TBaseObject::CreateWithID<TBoxObject>(child->Children(), ++freshID);
                NoteLoadedObject(context, inner, inner->ID);
                child->Children()->AddChild(inner);
                probes.push_back(inner->ID);
            }
            what = "inner";
            break;
        }
        check(what, step);
    }
}
