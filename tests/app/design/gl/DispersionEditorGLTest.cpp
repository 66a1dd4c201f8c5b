// The dispersion editor in the program's main window on the OpenGL back end under Xvfb: a double
// click on a random mix in the design module's tile set box opens it beside the box; a press in the
// catalogue panel keeps it open, one on the 3D view closes it; every share change made while it was
// open is one undo step, which one Ctrl+Z in the view takes back; removing cards down to the hint
// card, and Delete in the tile set box closing it.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"

#include "catalogue/ColorBar.h"
#include "catalogue/DispersionEditor.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/ChangeMonitor.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <set>

namespace {

using appgltest::Settle;

class DispersionEditorGL : public appgltest::RoomFormGLTest {
protected:
    DispersionEditorGL() {
        formWidth = 1100;
        formHeight = 800;
    }
    void TearDown() override {
        catalogue::FreeDispersionEditor();
        RoomFormGLTest::TearDown();
    }

    catalogue::TRandomTilesPattern* mix = nullptr;
    app::TModDesign* design = nullptr;
    catalogue::TTileLibraryBox* board = nullptr;
    QPointer<catalogue::TDispersionEditorForm> editor;

    // In the test, under ASSERT_NO_FATAL_FAILURE: a mix of a red and a blue tile at 50 % each in
    // the tile set, the design module active, and `editor` opened on the mix by a double click in
    // the tile set box. `before` runs between the switch and the double click.
    void OpenOnAMix(const std::function<void()>& before = {}) {
        catalogue::TTilePattern* red = appgltest::AddSolidTile(project, "Red", "R-36", qRgb(200, 30, 30));
        catalogue::TTilePattern* blue = appgltest::AddSolidTile(project, "Blue", "B-36", qRgb(30, 30, 200));
        ASSERT_TRUE(red && blue);
        mix = project->TileSetObj->NewRandomPattern();
        ASSERT_TRUE(mix->AddPattern(red, 0.5));
        ASSERT_TRUE(mix->AddPattern(blue, 0.5));
        design = SwitchTo<app::TModDesign>();
        ASSERT_NE(design, nullptr);
        ASSERT_NE(design->CatalogPanel(), nullptr);
        ASSERT_TRUE(design->CatalogPanel()->isVisible());
        if (before) before();
        board = design->CatalogPanel()->Tileboard;
        board->Refresh();
        Settle();
        QTest::mouseDClick(board->viewport(), Qt::LeftButton, Qt::NoModifier,
                           board->GetItemRect(catalogue::IndexInOwner(mix), false).center());
        editor = catalogue::CurrentDispersionEditor();
        ASSERT_FALSE(editor.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        ASSERT_EQ(editor->CardCount(), 2);
    }

    // The slider of a card dragged by a number of percent with the left button, then released.
    static void DragSlider(catalogue::TColorBar* bar, double by) {
        const QPoint from(bar->BarRect().left() + 1 +
                              static_cast<int>(std::lround(bar->PixelOfValue(bar->Value()))),
                          bar->height() / 2);
        const QPoint to = from + QPoint(static_cast<int>(std::lround(bar->PixelOfValue(by))), 0);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    }
};

TEST_F(DispersionEditorGL, APressOnTheViewClosesItAndOneUndoTakesBackItsShares) {
    foundation::TChangeMonitor* journal = project->Controller()->Journal;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(OpenOnAMix([&] {
        journal->CommitStep(1);
        before = journal->CurrentIndex;
    }));
    app::TTileCatalogPanel* panel = design->CatalogPanel();
    EXPECT_EQ(editor->frameGeometry().right() + 1, board->mapToGlobal(QPoint(0, 0)).x());
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data()));

    // Two changes of the shares.
    DragSlider(editor->Card(0)->Bar, 20);
    const double first = mix->ShareAt(0);
    EXPECT_NEAR(first, 0.7, 0.01);
    EXPECT_NEAR(mix->ShareAt(1), 1 - first, 1e-12);
    editor->MakeUniformAction()->trigger();
    DragSlider(editor->Card(1)->Bar, -30);
    EXPECT_NEAR(mix->ShareAt(1), 0.2, 0.01);

    // A press in the catalogue panel (registered as ignored) keeps it open.
    QTest::mouseClick(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    Settle();
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(journal->CurrentIndex, before);

    // A press on the view closes it: one step.
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, view->height() - 5));
    Settle();
    EXPECT_TRUE(editor.isNull()) << "closed and freed";
    EXPECT_EQ(catalogue::CurrentDispersionEditor(), nullptr);
    EXPECT_EQ(journal->CurrentIndex, before + 1);
    EXPECT_NEAR(mix->ShareAt(1), 0.2, 0.01);

    // One Ctrl+Z in the view takes every change back.
    keys.Down = {app::vkControl};
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    keys.Down.clear();
    Settle();
    EXPECT_EQ(journal->CurrentIndex, before);
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 0.5);
    EXPECT_DOUBLE_EQ(mix->ShareAt(1), 0.5);
}

TEST_F(DispersionEditorGL, RemovingCardsAndDeleteInTheTileSetBox) {
    ASSERT_NO_FATAL_FAILURE(OpenOnAMix());

    // The second card removed: the lone card's slider is disabled and holds everything.
    QTest::mouseClick(editor->Card(1)->Remove, Qt::LeftButton);
    Settle();
    ASSERT_EQ(editor->CardCount(), 1);
    EXPECT_FALSE(editor->Card(0)->Bar->isEnabled());
    EXPECT_DOUBLE_EQ(mix->ShareAt(0), 1.0);
    // The last one: the hint card is back.
    QTest::mouseClick(editor->Card(0)->Remove, Qt::LeftButton);
    Settle();
    EXPECT_EQ(editor->CardCount(), 0);
    ASSERT_NE(editor->HintCard(), nullptr);
    EXPECT_TRUE(editor->HintCard()->isVisible());
    EXPECT_EQ(mix->Count(), 0);

    // Delete on the mix in the tile set box: the editor closes, then the unused set goes.
    board->SetItemIndexQuiet(catalogue::IndexInOwner(mix));
    board->setFocus();
    const int count = project->TileSetObj->Count;
    QTest::keyClick(board, Qt::Key_Delete);
    Settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(catalogue::CurrentDispersionEditor(), nullptr);
    EXPECT_EQ(project->TileSetObj->Count, count - 1);
}

} // namespace
