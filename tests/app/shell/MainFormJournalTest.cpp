// Message 1148 to the main window: the window repaints and the controller's pending journal step
// is closed as a base step.
#include "AppTestSupport.h"

#include "app/shell/MainForm.h"

#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"

using namespace apptest;

namespace {

class MainFormJournal : public ControllerTest {
protected:
    TempFolder temp;
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(Start());
        platform::OverrideProgramFolder(temp.path);
    }
    void TearDown() override {
        platform::OverrideProgramFolder({});
        ControllerTest::TearDown();
    }
};

TEST_F(MainFormJournal, TheClearedMessageClosesThePendingStep) {
    app::TValtiroWebMainForm form;
    processor->Journal->CommitStep(0);
    const int steps = processor->Journal->Count;
    processor->SwitchModule(design); // recorded, not yet closed
    ASSERT_EQ(processor->Journal->Count, steps);
    EXPECT_EQ(form.Send(app::wmProjectCleared, 0, 0), 0);
    EXPECT_EQ(processor->Journal->Count, steps + 1);
    // Nothing pending: a second one adds nothing.
    form.Send(app::wmProjectCleared, 0, 0);
    EXPECT_EQ(processor->Journal->Count, steps + 1);
}

// After a crash recovery the message comes with the recovered journal's last step kept to redo:
// what showing the project touched meanwhile closes no step, and redo still has its step.
TEST_F(MainFormJournal, TheClearedMessageKeepsTheStepToRedo) {
    app::TValtiroWebMainForm form;
    processor->Journal->CommitStep(0);
    processor->SwitchModule(design);
    processor->Journal->CommitStep(1);
    const int steps = processor->Journal->Count;
    ASSERT_TRUE(processor->Journal->Undo());
    ASSERT_EQ(processor->Journal->CurrentIndex, steps - 2);
    processor->SwitchModule(design); // touched by the show, not yet closed
    form.Send(app::wmProjectCleared, 0, 0);
    EXPECT_EQ(processor->Journal->Count, steps);
    EXPECT_EQ(processor->Journal->CurrentIndex, steps - 2);
    EXPECT_TRUE(processor->Journal->Redo());
    EXPECT_EQ(processor->ActiveModule, design);
}

} // namespace
