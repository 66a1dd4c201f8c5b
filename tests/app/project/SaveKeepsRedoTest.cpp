// Saving is no edit: a save (to the project's file or through "Save as") leaves the steps waiting
// to be redone where they are, after a crash recovery (which keeps the journal's last step to
// redo) and after an ordinary undo. The saved file holds the project as it was at the save, and
// redo then brings the edit back.
#include "RealProjectFixture.h"

#include "foundation/Commands.h"
#include "tiling/SimpleBox.h"

#include <QFileDialog>

namespace {

class SaveKeepsRedo : public apptest::RealProjectTest {
protected:
    double Height() {
        auto* box = dynamic_cast<tiling::TSimpleBox*>(FirstRoom());
        return box && box->Height ? box->Height->GetValue() : -1;
    }
    // The room's height typed into the room builder (the command closes its step).
    void EditHeight(double value) {
        app::TModule* builder = project->GetModule("TRoomBuilder", false);
        ASSERT_NE(builder, nullptr);
        Controller()->SwitchModule(builder);
        Journal()->CommitStep(1);
        foundation::TBoxShapeParams height;
        height.SetNewValue(&value, sizeof value);
        height.Status = 2;
        builder->ExecuteCommand(foundation::cmBoxHeight, &height);
        ASSERT_TRUE(height.Handled);
        ASSERT_DOUBLE_EQ(Height(), value);
    }
};

struct TSaveCase {
    const char* name;
    bool recover; // a crash recovery, else an undo, leaves the edit to redo
    bool saveAs;  // "Save as" through its dialog, else a save to the file
};

class SaveKeepsRedoCases : public SaveKeepsRedo, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(SaveKeepsRedoCases, RedoAfterTheSaveBringsTheEditBackAndTheFileHoldsTheStateSaved) {
    const TSaveCase c = GetParam();
    ASSERT_DOUBLE_EQ(Height(), 2.7);
    ASSERT_NO_FATAL_FAILURE(EditHeight(2.5));
    if (c.recover) {
        ASSERT_NO_FATAL_FAILURE(RecoverFromCopiedJournal());
    } else {
        ASSERT_TRUE(project->UndoAction());
    }
    ASSERT_DOUBLE_EQ(Height(), 2.7);
    const int steps = Journal()->Count, current = Journal()->CurrentIndex;
    ASSERT_EQ(current, steps - 2) << "the edit waits to be redone";

    const std::string file = (temp.path / "saved.qdp").string();
    if (c.saveAs) {
        app::SetFileDialogRunner([&file](QFileDialog*, std::string& chosen) {
            chosen = file;
            return true;
        });
        ASSERT_TRUE(project->SaveAs());
    } else {
        project->FileName = file;
        ASSERT_TRUE(project->Save());
    }
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current);
    // What the program does after any command of the user's: the save left nothing to close.
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current);

    ASSERT_TRUE(project->RedoAction()) << "the step to redo went with the save";
    EXPECT_DOUBLE_EQ(Height(), 2.5);
    EXPECT_TRUE(project->IsModified()) << "the redone edit is not in the file";

    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_DOUBLE_EQ(Height(), 2.7) << "the file holds the project as it was saved";
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveKeepsRedoCases,
                         ::testing::Values(TSaveCase{"RecoverySave", true, false},
                                           TSaveCase{"RecoverySaveAs", true, true},
                                           TSaveCase{"UndoSave", false, false},
                                           TSaveCase{"UndoSaveAs", false, true}),
                         [](const ::testing::TestParamInfo<TSaveCase>& info) { return info.param.name; });

} // namespace
