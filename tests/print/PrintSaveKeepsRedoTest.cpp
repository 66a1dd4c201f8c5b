// A save in the print module, with a snapshot of the view on the sheet, after a crash recovery or
// an undo: the steps waiting to be redone stay, redo brings the last edit back, and the saved file
// holds the project as it was at the save.
#include "PrintProjectFixture.h"

#include "app/view/ModView.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "scene/ChildList.h"

namespace {

using namespace printtest;

class PrintSaveKeepsRedo : public PrintProjectTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        PrintProjectTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeViewCamera());
        Journal()->CommitStep(1);
        ASSERT_NO_FATAL_FAILURE(SwitchToPrint());
        Journal()->CommitStep(1);
    }
    // The texts of the current sheet.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        scene::TChildList* items = module->SheetManager()->CurrentSheet()->Children();
        for (int i = 0; i < items->Count; ++i)
            if (auto* text = dynamic_cast<TPrnText*>(items->SceneItem(i))) texts.push_back(text->Text);
        return texts;
    }
};

TEST_P(PrintSaveKeepsRedo, RedoAfterASaveInThePrintModuleBringsTheLastEditBack) {
    const bool recover = GetParam();
    module->ExecuteCommand(cmNewSnapshot, nullptr);
    Journal()->CommitStep(1);
    module->SheetManager()->CurrentSheet()->Children()->AddNew<TPrnText>()->SetText("Kitchen floor");
    Journal()->CommitStep(1);
    const std::vector<std::string> edited = Texts();
    if (recover) {
        ASSERT_NO_FATAL_FAILURE(RecoverFromCopiedJournal());
    } else {
        ASSERT_TRUE(project->UndoAction());
    }
    ASSERT_TRUE(module->Active);
    const std::vector<std::string> before = Texts();
    ASSERT_NE(before, edited);
    const int steps = Journal()->Count, current = Journal()->CurrentIndex;
    ASSERT_EQ(current, steps - 2);

    const std::string file = (temp.path / "saved.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current);
    // What the program does after any command of the user's: the save left nothing to close.
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current) << "the save left a step to close";
    ASSERT_TRUE(project->RedoAction()) << "the step to redo went with the save";
    EXPECT_EQ(Texts(), edited);

    ASSERT_TRUE(project->OpenProjectFile(file));
    module = dynamic_cast<TModPrint*>(project->GetModule("TModPrint", false));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Texts(), before) << "the file holds the sheet as it was saved";
}

INSTANTIATE_TEST_SUITE_P(RecoveryOrUndo, PrintSaveKeepsRedo, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterARecovery" : "AfterAnUndo");
                         });

} // namespace
