// The main window gives the usage log its upload query: the packs go out only while
// [Common] RecoverEnabled of the program settings allows it; the query goes with the projects list.
#include "app/project/Projects.h"
#include "app/shell/MainForm.h"

#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

namespace {

class MainFormUploadQuery : public ::testing::Test {
protected:
    TempFolder temp;
    void SetUp() override { platform::OverrideProgramFolder(temp.path); }
    void TearDown() override {
        platform::OverrideProgramFolder({});
        services::SetLogUploadAllowed(nullptr);
    }
};

TEST_F(MainFormUploadQuery, AnswersTheRecoverSettingWhileTheProjectsListLives) {
    struct Case {
        const char* ini;
        bool allowed;
    } cases[] = {{"", true}, {"[Common]\nRecoverEnabled=0\n", false}, {"[Common]\nRecoverEnabled=1\n", true}};
    for (const Case& c : cases) {
        WriteWholeFile(temp.path / "conf.ini", c.ini);
        ASSERT_FALSE(services::HasLogUploadQuery());
        {
            app::TValtiroWebMainForm form;
            ASSERT_TRUE(services::HasLogUploadQuery()) << c.ini;
            EXPECT_EQ(services::LogUploadAllowed(), c.allowed) << c.ini;
            // The setting as the menu toggles it, read at the time of asking.
            form.ProjectsList->Settings->RecoverEnabled = !c.allowed;
            EXPECT_EQ(services::LogUploadAllowed(), !c.allowed) << c.ini;
            form.ProjectsList->Settings->RecoverEnabled = c.allowed;
            form.FreeProjectsList();
            EXPECT_FALSE(services::HasLogUploadQuery()) << "no query over a freed list";
            EXPECT_FALSE(services::LogUploadAllowed());
        }
        EXPECT_FALSE(services::HasLogUploadQuery());
    }
    // Destroyed without an explicit release, the window takes its query away too.
    { app::TValtiroWebMainForm form; }
    EXPECT_FALSE(services::HasLogUploadQuery());
}

} // namespace
