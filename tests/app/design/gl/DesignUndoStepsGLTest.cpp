// Each of the user's actions in the design module is one undo step, undone and redone whole, in the
// program's main window on the OpenGL back end under Xvfb (llvmpipe): a drop that lays one row, a
// click on the wall, "Add row" with Shift held (the wall filled up to its top).
#include "AppGLSupport.h"
#include "LaidRows.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "tiling/ProxyCaps.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

class DesignUndoStepsGL : public appgltest::RoomFormGLTest {
protected:
    app::TModDesign* design = nullptr;
    catalogue::TTilePattern* green = nullptr;

    void Start() {
        design = DesignFacingFront();
        ASSERT_NE(design, nullptr);
        green = appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
        ASSERT_NE(green, nullptr);
        foundation::TCurrentTileParams set;
        set.Tile = green;
        design->ExecuteCommand(foundation::cmSetCurrentTile, &set);
        appgltest::Settle();
    }
};

TEST_F(DesignUndoStepsGL, ADropAClickAndShiftAddRowAreUndoneAndRedoneOneByOne) {
    if (Stopped()) return;
    ASSERT_NO_FATAL_FAILURE(Start());
    app::TProcessorWindow* view = View();
    const QPoint at(view->width() / 2, view->height() / 2);
    tiling::TSimpleBoxProxyCap* wall = SurfaceAt(at);
    ASSERT_NE(wall, nullptr);
    foundation::TChangeMonitor* journal = project->Controller()->Journal;
    journal->CommitStep(1);
    const int start = journal->CurrentIndex;

    // The drop: one row.
    const float x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
    EXPECT_TRUE(design->DragTileOverSurface(green, x, y, app::dkTile, false));
    EXPECT_TRUE(design->DragTileOverSurface(green, x, y, app::dkTile, true));
    ASSERT_EQ(apptest::LaidRows(wall), 1);
    // The click on the wall, and "Add row" with Shift held.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    appgltest::Settle();
    keys.Down = {app::vkShift};
    design->ExecuteCommand(foundation::cmAddRow, nullptr);
    keys.Down.clear();
    appgltest::Settle();
    const int filled = apptest::LaidRows(wall);
    ASSERT_GT(filled, 1) << "Shift filled the wall";

    // One undo takes back the fill alone; the next one the drop.
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(apptest::LaidRows(wall), 1) << "the drop's row stays";
    while (journal->CurrentIndex > start && apptest::LaidRows(wall) > 0)
        ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(apptest::LaidRows(wall), 0);
    const int bare = journal->CurrentIndex;
    EXPECT_GE(bare, start);
    // Redo brings the drop back whole, then the fill.
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(apptest::LaidRows(wall), 1) << "the redone drop lays its row again";
    while (journal->CurrentIndex < journal->Count - 1 && apptest::LaidRows(wall) == 1)
        ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(apptest::LaidRows(wall), filled);
}

} // namespace
