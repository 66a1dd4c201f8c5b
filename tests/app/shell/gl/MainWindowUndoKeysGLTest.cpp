// The undo keys in the real main window: Ctrl+Z undoes and Ctrl+Shift+Z redoes whichever panel of
// the window has the focus (the tile set box, the catalogue box, the view), while a text editor
// that has the focus keeps them for its own text.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "scene/ValueObjects.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <cstring>

namespace {

using appgltest::Settle;

// Drives real key events through the main window and reads the effect from two places: the
// position of the change journal and the left offset of one wall. EditAWall comes first in both
// tests and leaves one offset edit as the newest journal step. Focus then picks the widget that
// gets the keys. With a panel focused, the journal must move back and forward; with a line edit
// focused, the journal and the wall must stay as they were.
class MainWindowUndoKeysGL : public appgltest::RoomFormGLTest {
protected:
    // Both pointers are null until EditAWall fills them, and the fixture does not free what they
    // point to.
    app::TModDesign* design = nullptr;
    tiling::TTileSurface* wall = nullptr;

    foundation::TChangeMonitor* Journal() { return project->Controller()->Journal; }

    // The design module with the first wall of the room selected and its left offset set to 0.25 m
    // by a final edit: one undo step.
    void EditAWall() {
        design = SwitchTo<app::TModDesign>();
        ASSERT_NE(design, nullptr);
        ASSERT_NE(design->CatalogPanel(), nullptr);
        app::TLayout* layout = project->RoomLayout();
        // A missing layout skips the loop, and children that are not rooms are passed over; wall
        // then stays null and the check after the loop stops the test.
        for (int i = 0; layout && i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                for (int k = 0; room->ProxyCaps && k < room->ProxyCaps->Count; ++k)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, k)) {
                        // Only the first wall found is kept, but every cap found is deselected, so
                        // the wall selected below is the only selected cap among them when the
                        // edit is sent.
                        if (!wall && cap->Kind == tiling::pkWall) wall = cap;
                        cap->SetSelected(false);
                    }
        ASSERT_NE(wall, nullptr);
        wall->SetSelected(true);
        // Whatever the selection has recorded is committed before the edit, so that one Ctrl+Z
        // takes back the offset alone.
        Journal()->CommitStep(1);
        foundation::TSetPropertyParams edit;
        const double value = 0.25;
        // The parameter carries its value through an untyped pointer, so the bytes of the double
        // are copied into a heap block.
        edit.NewValue = std::malloc(sizeof value);
        std::memcpy(edit.NewValue, &value, sizeof value);
        edit.Status = foundation::ekFinal;
        edit.Index = 0;
        design->ExecuteCommand(tiling::cmEditOffset, &edit);
        design->ExecuteCommand(foundation::cmGetProperties, nullptr);
        ASSERT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.25);
        form->activateWindow();
        // Qt reports a focus widget only for the active window, so the check in Focus needs this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The widget given the focus, as a click would give it.
    static void Focus(QWidget* widget) {
        // The mouse reason matters for a line edit: focus by Tab would select its whole text, and
        // the next typed key would replace it.
        widget->setFocus(Qt::MouseFocusReason);
        Settle();
        // A failed assertion leaves only this function, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
};

TEST_F(MainWindowUndoKeysGL, CtrlZAndCtrlShiftZWorkWhicheverPanelHasTheFocus) {
    ASSERT_NO_FATAL_FAILURE(EditAWall());
    const int edited = Journal()->CurrentIndex;
    app::TTileCatalogPanel* catalogue = design->CatalogPanel();
    struct TCase {
        const char* panel;
        QWidget* widget;
    };
    const TCase cases[] = {
        {"tile set box", catalogue->Tileboard},
        {"catalogue box", catalogue->Box},
        {"view", View()},
    };
    // Each pass ends with the redo, so the next panel starts from the same journal index and the
    // same offset of 0.25.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.panel);
        ASSERT_NE(c.widget, nullptr);
        ASSERT_NO_FATAL_FAILURE(Focus(c.widget));
        // The held keys are set here as well as in the event's modifiers, so that both tell the
        // same story.
        keys.Down = {app::vkControl};
        QTest::keyClick(c.widget, Qt::Key_Z, Qt::ControlModifier);
        Settle();
        // If the edit left the index at 7, undo gives 6 and redo gives 7 again.
        EXPECT_EQ(Journal()->CurrentIndex, edited - 1);
        EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.0);
        keys.Down = {app::vkControl, app::vkShift};
        QTest::keyClick(c.widget, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        keys.Down.clear();
        Settle();
        EXPECT_EQ(Journal()->CurrentIndex, edited);
        EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.25);
    }
}

TEST_F(MainWindowUndoKeysGL, ATextEditorWithTheFocusKeepsCtrlZForItsText) {
    ASSERT_NO_FATAL_FAILURE(EditAWall());
    const int edited = Journal()->CurrentIndex;
    ASSERT_NE(design->SidePanel, nullptr);
    auto* edit = design->SidePanel->findChild<QLineEdit*>(QStringLiteral("D_106_1"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NO_FATAL_FAILURE(Focus(edit));
    const QString shown = edit->text();
    QTest::keyClicks(edit, QStringLiteral("5"));
    // Without a visible change here, the later comparison with the old text would pass even if
    // Ctrl+Z did nothing.
    ASSERT_NE(edit->text(), shown);
    keys.Down = {app::vkControl};
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    keys.Down.clear();
    Settle();
    EXPECT_EQ(edit->text(), shown) << "the editor took the typing back";
    EXPECT_EQ(Journal()->CurrentIndex, edited) << "the journal was left alone";
    EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.25);
}

} // namespace
