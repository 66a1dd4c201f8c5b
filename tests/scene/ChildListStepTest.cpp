// The journal's image of a step on a scene of thousands of children: a list looks only at the
// children its record of changed children names, and the image holds the same bytes as the one
// that looks at every child; undo and redo of such a step put the scene back.
#include "SceneTestSupport.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace foundation;
using namespace scene;
using namespace scenetest;

namespace {

// Every model object reachable from root (list items and included sub-objects), each once.
std::vector<TBaseObject*> Reachable(TObject* root) {
    std::vector<TBaseObject*> found;
    std::unordered_set<TObject*> seen;
    // An explicit stack takes the place of recursion, so the depth of the scene doesn't matter.
    // The last object pushed is visited first; callers can rely on the result holding no
    // duplicates, not on list order.
    std::vector<TObject*> pending{root};
    while (!pending.empty()) {
        TObject* obj = pending.back();
        pending.pop_back();
        // Null entries are dropped here, and so are objects already seen. An object reached both
        // as a list item and as an included one is therefore expanded once, and a cycle ends.
        if (!obj || !seen.insert(obj).second) continue;
        if (TBaseObject* b = obj->AsBaseObject()) found.push_back(b);
        if (TBaseList* list = obj->AsBaseList())
            for (int i = 0; i < list->Count; ++i)
                pending.push_back(list->Items[i]);
        auto* included = Supports<IIncludedObjects>(obj);
        // A list that answers itself as its included objects had its items pushed just above, so
        // it is skipped.
        if (TBaseList* inc = included ? included->GetIncluded() : nullptr; inc && inc != obj)
            for (int i = 0; i < inc->Count; ++i)
                pending.push_back(inc->ObjectAt(i));
    }
    return found;
}

// The after-image of a step as the journal writes it (the write clears the step's flags).
std::vector<std::uint8_t> ImageOf(TObject* obj) {
    TMemoryStream stream;
    {
        // The inner block ends the writer's life before the stream's bytes are read.
        TClusterWriter writer(stream);
        TClusterWriteContext context;
        context.Writer = &writer;
        writer.WriteObject(context, obj, roleChildItem);
        writer.Flush();
    }
    return stream.Bytes();
}

// Builds a project of 3000 named children under a journal and closes that work as step 1, so a
// test's own changes fall into later steps.
struct StepFixture : ::testing::Test {
    static constexpr int Children = 3000;
    TChangeMonitor* monitor = nullptr;
    TBoxObject* project = nullptr;
    std::vector<TBoxObject*> children;

    void SetUp() override {
        RegisterTestClasses();
        project = TBaseObject::CreateWithID<TBoxObject>(nullptr, 500);
        project->HasBox = false;
        monitor = TBaseObject::New<TChangeMonitor>(nullptr);
        monitor->Root = project;
        SetCurrentJournal(monitor);
        for (int i = 0; i < Children; ++i)
            children.push_back(AddChildNamed(project, "c" + std::to_string(i)));
        // A few children with children of their own.
        for (int i = 0; i < Children; i += 500)
            for (int j = 0; j < 3; ++j)
                AddChildNamed(children[static_cast<std::size_t>(i)], "g" + std::to_string(j));
        monitor->CommitStep(1);
    }
    void TearDown() override {
        // The journal is detached before the monitor is freed, and the monitor goes before the
        // project its Root points to.
        SetCurrentJournal(nullptr);
        FreeAndNil(monitor);
        FreeAndNil(project);
    }
    std::vector<std::uint32_t> ChildIDs() const {
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < project->ChildList->Count; ++i)
            ids.push_back(project->ChildList->SceneItem(i)->ID);
        return ids;
    }
};

} // namespace

TEST_F(StepFixture, AStepImageHoldsTheBytesOfTheWholeScan) {
    struct TCase {
        const char* What;
        std::function<void()> Change;
        bool RecordUsed; // the project's list knows which children changed
    };
    const std::vector<TCase> cases = {
        {"one child moved",
         [&] {
             children[1234]->Position->SetPoint({1, 2, 3});
         },
         true},
        {"one child renamed", [&] { children[2999]->SetName("renamed"); }, true},
        {"the first child", [&] { children[0]->SetName("first"); }, true},
        {"three children",
         [&] {
             for (int i : {7, 1500, 2998})
                 children[static_cast<std::size_t>(i)]->Position->SetPoint({double(i), 0, 0});
         },
         true},
        {"a grandchild", [&] { children[1000]->ChildList->SceneItem(1)->SetName("deep"); }, true},
        {"a new child", [&] { AddChildNamed(project, "new"); }, false},
        {"many children",
         [&] {
             // Touches indexes 0, 70, ... 2730, all within the 3000 children. With this many
             // changed, the list is expected to have given up its record.
             for (int i = 0; i < 40; ++i)
                 children[static_cast<std::size_t>(i * 70)]->SetName("m" + std::to_string(i));
         },
         false},
    };
    // Changes are not undone between cases, so each one works on the scene the earlier ones left.
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        k.Change();
        // Asked before the first write, since writing clears the step's flags.
        EXPECT_EQ(project->ChildList->KnowsChangedItems(), k.RecordUsed);
        const std::vector<TBaseObject*> objects = Reachable(project);
        // flags[i] belongs to objects[i]; the first write clears the flags, and the second needs
        // them back to write the same step.
        std::vector<std::uint32_t> flags;
        for (TBaseObject* obj : objects)
            flags.push_back(obj->Flags);
        const std::vector<std::uint8_t> filtered = ImageOf(project);
        // Two empty images would compare equal and prove nothing.
        ASSERT_FALSE(filtered.empty());
        // The same image again, every list looking at each of its items.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            objects[i]->Flags = flags[i];
            if (TBaseList* list = objects[i]->AsBaseList()) list->ChangedItemsUnknown = true;
        }
        const std::vector<std::uint8_t> whole = ImageOf(project);
        ASSERT_EQ(filtered, whole);
        // The next case needs a clean start: the second one expects KnowsChangedItems() to be true
        // again although ChangedItemsUnknown was set above.
        monitor->ResetChangeFlags(cfMarks);
        monitor->ClearSteps();
    }
}

TEST_F(StepFixture, UndoAndRedoOfAChangeToOneChild) {
    const std::vector<std::uint32_t> order = ChildIDs();
    TBoxObject* moved = children[1234];
    TBoxObject* renamed = children[2500];
    moved->Position->SetPoint({4, 5, 6});
    renamed->SetName("renamed");
    monitor->CommitStep(2);
    // Child 1500 is one of the parents with grandchildren; item 2 is g2.
    TBoxObject* grandchild = static_cast<TBoxObject*>(children[1500]->ChildList->Items[2]);
    grandchild->SetName("deep");
    AddChildNamed(project, "added");
    monitor->CommitStep(3);

    // Takes back step 3 only. The pointers kept above are used after each undo and redo, so these
    // objects must be restored in place, not replaced.
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(ChildIDs(), order);
    EXPECT_EQ(grandchild->Name, "g2");
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(ChildIDs(), order);
    EXPECT_TRUE(Vec3dEquals(moved->Position->GetValue(), {0, 0, 0}));
    // The matrix has to follow the restored position; its row 3 holds the translation.
    EXPECT_EQ(moved->Local[3].x, 0);
    EXPECT_EQ(renamed->Name, "c2500");
    // A neighbour of the moved child must stay as it was.
    EXPECT_EQ(children[1235]->Name, "c1235");

    ASSERT_TRUE(monitor->Redo());
    // Only step 2 is back, so the added child is still absent and the order is the original one.
    EXPECT_EQ(ChildIDs(), order);
    EXPECT_TRUE(Vec3dEquals(moved->Position->GetValue(), {4, 5, 6}));
    EXPECT_EQ(moved->Local[3].z, 6);
    EXPECT_EQ(renamed->Name, "renamed");
    ASSERT_TRUE(monitor->Redo());
    // Checked first because the next line reads index 3000, which exists only once the added child
    // is back at the end.
    ASSERT_EQ(project->ChildList->Count, Children + 1);
    EXPECT_EQ(project->ChildList->SceneItem(Children)->Name, "added");
    EXPECT_EQ(grandchild->Name, "deep");
}
