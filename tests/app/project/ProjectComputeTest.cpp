// The project's calculation of materials: without laid tiles the message says so and no window
// shows; the window is made once, answers for this project's tile set, and goes with the project.
// While it shows, it follows every step of the project, a new project too. An edit in its grid (a
// waste typed in, a column's display flag toggled) is one undo step of its own.
#include "ComputedTiles.h"
#include "DesignRoomFixture.h"
#include "RealProjectFixture.h"

#include "app/project/Project.h"
#include "app/project/Projects.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"

#include <QFileDialog>
#include <QTest>

#include <functional>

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
using apptest::CountedTiles;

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

// The grid's edits, each as the user makes it, and what the grid shows of it for row 0 (each edit
// starts from what the one before left).
struct TGridEdit {
    const char* Name;
    std::function<void(catalogue::TComputeViewer&)> Make;
    std::function<std::string(catalogue::TComputeViewer&)> Shown;
    std::string Before, After;
};

std::string AreaColour(catalogue::TComputeViewer& viewer) {
    QColor colour = Qt::black;
    viewer.CellTextColor(0, 8, colour);
    return colour == QColor(128, 128, 128) ? "grey" : "plain";
}

const TGridEdit GridEdits[] = {
    {"waste typed into its cell",
     [](catalogue::TComputeViewer& viewer) {
         ASSERT_TRUE(viewer.SetCurrentCell(7, 1));
         QTest::keyClick(&viewer, '5');
         ASSERT_NE(viewer.Editor(), nullptr);
         QTest::keyClick(viewer.Editor(), Qt::Key_Return);
     },
     [](catalogue::TComputeViewer& viewer) { return viewer.CellText(0, 7); }, "0", "5"},
    {"waste typed, then a click on another cell",
     [](catalogue::TComputeViewer& viewer) {
         ASSERT_TRUE(viewer.SetCurrentCell(7, 1));
         QTest::keyClick(&viewer, '3');
         ASSERT_NE(viewer.Editor(), nullptr);
         QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, viewer.CellRect(3, 1).center());
     },
     [](catalogue::TComputeViewer& viewer) { return viewer.CellText(0, 7); }, "5", "3"},
    {"area column toggled by a double click",
     [](catalogue::TComputeViewer& viewer) {
         QTest::mouseDClick(viewer.viewport(), Qt::LeftButton, {}, viewer.CellRect(8, 1).center());
     },
     AreaColour, "plain", "grey"},
};

TEST_F(ProjectComputeWhileOpen, AnEditInTheGridIsAStepOfItsOwn) {
    foundation::TVirtualFile* file = nullptr;
    list->Price->AddFile("currency", foundation::ClassOf<catalogue::TDBField>(), file);
    list->Price->AddRecord("WT-3060")->SetField("price", "10");
    foundation::TDragRowParams first;
    MakeDrop(first, 1);
    ASSERT_TRUE(Drop(Wall(0), first));
    ASSERT_TRUE(project->Compute());
    catalogue::TComputeForm& form = *project->ComputeFormObj;
    catalogue::TComputeViewer& viewer = *form.Viewer();
    ASSERT_TRUE(viewer.WithPrices());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int wall = 1;
    for (const TGridEdit& edit : GridEdits) {
        SCOPED_TRACE(edit.Name);
        const int before = Steps();
        ASSERT_EQ(edit.Shown(viewer), edit.Before);
        ASSERT_NO_FATAL_FAILURE(edit.Make(viewer));
        EXPECT_EQ(edit.Shown(viewer), edit.After);
        EXPECT_EQ(Steps(), before + 1) << "the finished edit closes its step";
        // Another step, then undo: the edit stays.
        foundation::TDragRowParams more;
        MakeDrop(more, 1);
        ASSERT_TRUE(Drop(Wall(wall++), more));
        ASSERT_TRUE(project->UndoAction());
        EXPECT_EQ(edit.Shown(viewer), edit.After);
        // Undo again takes the edit back, redo brings it again.
        ASSERT_TRUE(project->UndoAction());
        EXPECT_EQ(Steps(), before);
        EXPECT_EQ(edit.Shown(viewer), edit.Before);
        ASSERT_TRUE(project->RedoAction());
        EXPECT_EQ(edit.Shown(viewer), edit.After);
    }
}

} // namespace
