// The print module's sheet and snapshot commands on the program's own project: each closes the
// journal's step with its own code, and undo and redo take the change back and bring it again.
#include "PrintProjectFixture.h"

#include "foundation/ChangeMonitor.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"
#include "print/PrnSnapshot.h"
#include "scene/Snapshots.h"

#include <functional>

namespace {

using namespace printtest;

class PrintJournal : public PrintProjectTest {
protected:
    void SetUp() override {
        PrintProjectTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SwitchToPrint());
        ASSERT_NE(module->SheetManager(), nullptr);
        // The switch's own step (it made the print scene), as the switch button closes it.
        Journal()->CommitStep(1);
    }
    TPrnSheetManager* Manager() const { return module->SheetManager(); }

    // Runs the command inside a lock of the journal (the commit waits there with its code), then
    // lets the step close: answers the code the step was closed with.
    std::uint8_t RunAndNoteCode(const std::function<void()>& command) {
        TChangeMonitor* journal = Journal();
        journal->BeginUpdate();
        command();
        const std::uint8_t code = journal->DeferredCode;
        journal->EndUpdate();
        return code;
    }

    // The items of a class anywhere on the sheet (a styled sheet keeps its content in its ribbon).
    template <class T>
    static std::vector<T*> ItemsOn(TPrnSheet* sheet) {
        std::vector<T*> found;
        std::function<void(scene::TBaseSceneObject*)> walk = [&](scene::TBaseSceneObject* obj) {
            if (auto* item = dynamic_cast<T*>(obj)) found.push_back(item);
            if (scene::TChildList* children = obj ? obj->Children() : nullptr)
                for (int i = 0; i < children->Count; ++i)
                    walk(children->SceneItem(i));
        };
        walk(sheet);
        return found;
    }
    static std::vector<TPrnSnapshot*> SnapshotsOn(TPrnSheet* sheet) { return ItemsOn<TPrnSnapshot>(sheet); }
    // The side panel painted as on screen: the element chooser draws its entries' previews.
    void PaintPanel() const {
        ASSERT_NE(module->SidePanel, nullptr);
        module->SidePanel->resize(200, 600);
        (void)module->SidePanel->grab();
    }
    int StoredViews() const {
        auto* views = dynamic_cast<scene::TSnapshots*>(project->Scene()->Snapshots);
        return views ? views->Count : -1;
    }
};

// The sheet deleted holds a snapshot: its element goes with it and writes nothing back.
TEST_F(PrintJournal, DeletingASheetIsAStepOfItsOwnCodeThatUndoAndRedoTakeBackAndBringAgain) {
    module->ExecuteCommand(cmNewSheet, nullptr);
    module->ExecuteCommand(cmNewSheet, nullptr);
    ASSERT_EQ(Manager()->SheetCount(), 3);
    TSetCurrentSheetParams select;
    select.Sheet = 1;
    module->ExecuteCommand(cmSelectSheet, &select);
    TPrnSheet* middle = Manager()->Sheet(1);
    middle->Children()->AddNew<TPrnText>()->SetText("Middle sheet");
    Journal()->CommitStep(1);
    module->ExecuteCommand(cmNewSnapshot, nullptr);
    ASSERT_EQ(SnapshotsOn(middle).size(), 1u);
    const std::uint32_t middleID = middle->ID;
    const int before = Steps();

    answers.Push(platform::IDYES);
    TSetCurrentSheetParams doomed;
    doomed.Sheet = 1;
    EXPECT_EQ(RunAndNoteCode([&] { module->ExecuteCommand(cmDeleteSheet, &doomed); }), cmDeleteSheet);
    ASSERT_EQ(Manager()->SheetCount(), 2);
    EXPECT_EQ(Steps(), before + 1) << "one step";
    EXPECT_EQ(Manager()->CurrentIndex, 1);

    ASSERT_TRUE(Controller()->Undo());
    PaintPanel();
    EXPECT_EQ(Steps(), before) << "no step made by the replay";
    ASSERT_EQ(Manager()->SheetCount(), 3);
    ASSERT_NE(Manager()->Sheet(1), nullptr);
    EXPECT_EQ(Manager()->Sheet(1)->ID, middleID) << "the sheet back in its place";
    bool text = false;
    for (TPrnText* item : ItemsOn<TPrnText>(Manager()->Sheet(1)))
        text = text || item->Text == "Middle sheet";
    EXPECT_TRUE(text) << "with its text";
    EXPECT_EQ(SnapshotsOn(Manager()->Sheet(1)).size(), 1u) << "and its snapshot";

    ASSERT_TRUE(Controller()->Redo());
    PaintPanel();
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(Manager()->SheetCount(), 2);
    for (int i = 0; i < Manager()->SheetCount(); ++i)
        EXPECT_NE(Manager()->Sheet(i)->ID, middleID);
}

TEST_F(PrintJournal, ANewSnapshotIsOneStepOfItsOwnCodeWithTheStoredViewAndItsElement) {
    const int views = StoredViews();
    ASSERT_GE(views, 0);
    TPrnSheet* sheet = Manager()->CurrentSheet();
    ASSERT_TRUE(SnapshotsOn(sheet).empty());
    const int before = Steps();

    EXPECT_EQ(RunAndNoteCode([&] { module->ExecuteCommand(cmNewSnapshot, nullptr); }), cmNewSnapshot)
        << "the element's own placing (90) is inside the snapshot's step";
    EXPECT_EQ(Journal()->LockCount, 0) << "the command's undo group is closed";
    EXPECT_EQ(StoredViews(), views + 1);
    ASSERT_EQ(SnapshotsOn(sheet).size(), 1u);
    EXPECT_EQ(SnapshotsOn(sheet)[0]->SnapshotIndex(), views);
    EXPECT_EQ(Steps(), before + 1) << "the stored view and its element in one step";
    PaintPanel();
    EXPECT_EQ(Steps(), before + 1) << "the chooser's preview of the new view makes no step";

    ASSERT_TRUE(Controller()->Undo());
    PaintPanel();
    EXPECT_EQ(Steps(), before) << "no step made by the replay (the redo step stays)";
    EXPECT_EQ(StoredViews(), views);
    EXPECT_TRUE(SnapshotsOn(Manager()->CurrentSheet()).empty());

    ASSERT_TRUE(Controller()->Redo());
    PaintPanel();
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(StoredViews(), views + 1);
    ASSERT_EQ(SnapshotsOn(Manager()->CurrentSheet()).size(), 1u);
    EXPECT_EQ(SnapshotsOn(Manager()->CurrentSheet())[0]->SnapshotIndex(), views);
}

} // namespace
