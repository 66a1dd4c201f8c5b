// The project's calculation of materials: without laid tiles the message says so and no window
// shows; the window is made once, answers for this project's tile set, and goes with the project.
// While it shows, it follows every step of the project, a new project too.
#include "DesignRoomFixture.h"
#include "RealProjectFixture.h"

#include "app/Project.h"
#include "app/Projects.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"

#include <QFileDialog>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

// No conf.ini: the project's defaults.
class ProjectCompute : public apptest::RealProjectTest {
protected:
    void SetUp() override { SetUpProject({.ConfIni = "", .Language = 1}); }
};

TEST_F(ProjectCompute, WithoutTilesTheMessageAndNoWindow) {
    EXPECT_FALSE(project->Compute());
    const auto questions = answers.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "There are no tiles in the project");
    EXPECT_EQ(questions[0].flags, 64u);
    ASSERT_FALSE(project->ComputeFormObj.isNull());
    EXPECT_FALSE(project->ComputeFormObj->isVisible());
    // The calculation reads this project's tile set.
    EXPECT_EQ(catalogue::ProjectTileSet(), project->TileSetObj);

    // Asked again: the same window, the same answer.
    catalogue::TComputeForm* form = project->ComputeFormObj.data();
    EXPECT_FALSE(project->Compute());
    EXPECT_EQ(project->ComputeFormObj.data(), form);
    EXPECT_EQ(answers.Questions().size(), 2u);

    // The export goes through the project's save dialog.
    int dialogs = 0;
    const std::string page = (temp.path / "Out" / "calc.htm").string();
    app::SetFileDialogRunner([&](QFileDialog* dialog, std::string& fileName) {
        ++dialogs;
        EXPECT_EQ(dialog->windowTitle(), "Exporting calculation results");
        fileName = page;
        return true;
    });
    EXPECT_TRUE(form->Popup()->ExportResults());
    app::SetFileDialogRunner(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(std::filesystem::exists(page));

    // The window and the installed tile set go with the project.
    QPointer<catalogue::TComputeForm> watch(form);
    list.reset();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(catalogue::ProjectTileSet(), nullptr);
}

// The tiles that the calculation window's rows count.
int CountedTiles(catalogue::TComputeForm& form) {
    int tiles = 0;
    catalogue::TComputeList* rows = form.Viewer()->List();
    for (int i = 0; i < rows->Count; ++i) {
        catalogue::TComputeInfo* row = rows->Item(i);
        if (dynamic_cast<catalogue::TTotalInfo*>(row)) continue;
        row->EnsureTexts();
        tiles += row->TileCount;
    }
    return tiles;
}

class ProjectComputeWhileOpen : public designtest::DesignRoomTest {};

TEST_F(ProjectComputeWhileOpen, TheShownWindowFollowsEveryStepAndANewProject) {
    foundation::TDragRowParams first;
    MakeDrop(first, 1);
    ASSERT_TRUE(Drop(Wall(0), first));
    ASSERT_TRUE(project->Compute());
    catalogue::TComputeForm& form = *project->ComputeFormObj;
    ASSERT_TRUE(form.isVisible());
    const int oneRow = CountedTiles(form);
    ASSERT_GT(oneRow, 0);

    foundation::TDragRowParams more;
    MakeDrop(more, 2);
    ASSERT_TRUE(Drop(Wall(1), more));
    const int threeRows = CountedTiles(form);
    EXPECT_GT(threeRows, oneRow);
    ASSERT_TRUE(project->UndoAction());
    EXPECT_EQ(CountedTiles(form), oneRow);
    ASSERT_TRUE(project->RedoAction());
    EXPECT_EQ(CountedTiles(form), threeRows);
    // File > New clears the project in place: nothing is laid any more.
    project->Clear();
    EXPECT_EQ(CountedTiles(form), 0);
}

} // namespace
