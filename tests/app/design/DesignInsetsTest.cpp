// Edge offsets and insets on a real room in the design module: the wall's "Offsets" group in the
// real property list, a value typed key by key into its editor and ended with Return as one step
// 106, "Add applique" as one step 129, "Copy inset" and "Paste inset" onto another
// wall as one step 138, each taken back by one undo.
#include "DesignRoomFixture.h"

#include "app/design/DesignPopup.h"
#include "app/design/ModDesign.h"
#include "foundation/UIText.h"
#include "scene/ValueObjects.h"
#include "tiling/SurfaceInsets.h"
#include "ui/PropertyList.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace app;

class DesignInsetsTest : public designtest::DesignRoomTest {
protected:
    TModDesign* Design() const { return dynamic_cast<TModDesign*>(Controller()->ActiveModule); }
    // The design module's current tile: the test's tile.
    void ChooseTile() {
        foundation::TCurrentTileParams set;
        set.Tile = pattern;
        Design()->ExecuteCommand(foundation::cmSetCurrentTile, &set);
    }
    void DeselectAll() {
        for (int w = 0; Wall(w); ++w)
            Wall(w)->SetSelected(false);
    }
};

TEST_F(DesignInsetsTest, ASelectedWallShowsItsOffsetsInThePropertyList) {
    TModDesign* design = Design();
    ASSERT_NE(design, nullptr);
    DeselectAll();
    Wall(0)->SetSelected(true);
    design->ExecuteCommand(foundation::cmGetProperties, nullptr);
    ASSERT_NE(design->PropertyList, nullptr);
    ui::TPropertyGroup* group = design->PropertyList->Groups->FindGroupOf(tiling::cmEditOffset);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name, std::string(foundation::UIText(foundation::uitext::Offsets)));
    // An edit of the group's first value goes to the wall's left offset as one step 106.
    const int before = Steps();
    foundation::TSetPropertyParams edit;
    const double value = 0.25;
    edit.NewValue = std::malloc(sizeof value);
    std::memcpy(edit.NewValue, &value, sizeof value);
    edit.Status = 2;
    edit.Index = 0;
    design->ExecuteCommand(tiling::cmEditOffset, &edit);
    EXPECT_DOUBLE_EQ(Wall(0)->Offsets->OffsetLeft->Value, 0.25);
    EXPECT_EQ(Steps(), before + 1);
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_DOUBLE_EQ(Wall(0)->Offsets->OffsetLeft->Value, 0.0);
}

// The left offset typed into the group's real editor key by key (every key a live edit) and ended
// with Return: the live edits and the final one make one step, so one undo takes the value and
// the re-laid rows back and one redo brings both again.
TEST_F(DesignInsetsTest, AnOffsetTypedKeyByKeyAndEndedWithReturnIsOneStep) {
    TModDesign* design = Design();
    ASSERT_NE(design, nullptr);
    ChooseTile();
    DeselectAll();
    foundation::TDragRowParams drop;
    MakeDrop(drop, 1);
    ASSERT_TRUE(Drop(Wall(0), drop));
    const int rowsBefore = Rows(Wall(0));
    ASSERT_GE(rowsBefore, 1);
    Wall(0)->SetSelected(true);
    design->ExecuteCommand(foundation::cmGetProperties, nullptr);
    // The panel shown and the editor given the focus, as a click into it would.
    QWidget* panel = design->SidePanel;
    ASSERT_NE(panel, nullptr);
    panel->resize(300, 700);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("D_106_0"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    const int before = Steps();
    // Past the wall's middle, in millimetres: the final edit leaves less room for the rows.
    tiling::TTileSurface* wall = Wall(0);
    foundation::TBox3d box;
    ASSERT_TRUE(wall->GetBoundingBox(box, nullptr));
    const int millimetres = static_cast<int>((box.max.x - box.min.x) * 700);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::number(millimetres));
    EXPECT_NEAR(wall->Offsets->OffsetLeft->Value, millimetres / 1000.0, 1e-9) << "typing edits live";
    QTest::keyClick(edit, Qt::Key_Return);
    // The left edge of the wall's tiled area.
    auto leftEdge = [wall] {
        foundation::TVec3d lo, hi;
        const foundation::TMat4d placed = wall->Areas->Area(0)->LocalMatrix();
        wall->Areas->Area(0)->Contour->GetBounds(lo, hi, &placed);
        return lo.x;
    };
    const double margin = millimetres / 1000.0;
    EXPECT_GE(leftEdge(), box.min.x + margin - 1e-9) << "the final edit lays the rows inside the margin";
    EXPECT_EQ(Steps(), before + 1);

    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Steps(), before);
    EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.0) << "one undo takes the value back";
    EXPECT_EQ(Rows(wall), rowsBefore);
    EXPECT_LT(leftEdge(), box.min.x + 1e-6) << "and the rows the final edit laid";
    ASSERT_TRUE(Journal()->Redo());
    EXPECT_NEAR(wall->Offsets->OffsetLeft->Value, margin, 1e-9);
    EXPECT_GE(leftEdge(), box.min.x + margin - 1e-9);
    panel->hide();
}

TEST_F(DesignInsetsTest, AddAppliqueLaysOneInsetAsOneStepAndCopyPasteOntoAnotherWallIsOneMore) {
    TModDesign* design = Design();
    ASSERT_NE(design, nullptr);
    ChooseTile();
    DeselectAll();
    Wall(0)->SetSelected(true);
    const int before = Steps();
    foundation::TCommandParamsBase press;
    design->ExecuteCommand(foundation::cmAddInset, &press);
    ASSERT_EQ(Wall(0)->Insets->Count, 1);
    EXPECT_EQ(Steps(), before + 1);
    tiling::TSurfaceInset* inset = Wall(0)->Insets->Inset(0);
    int cells = 0;
    EXPECT_EQ(Rows(inset, &cells), 1);
    EXPECT_GE(cells, 1);

    // "Copy inset" with the inset selected, "Paste inset" on the second wall.
    DeselectAll();
    inset->SetSelected(true);
    TModDesignPopup popup(Controller());
    popup.RefreshInsetActions();
    ASSERT_TRUE(popup.CopyInset->isEnabled());
    popup.CopyInsetClicked();
    inset->SetSelected(false);
    Wall(1)->SetSelected(true);
    popup.RefreshInsetActions();
    ASSERT_TRUE(popup.PasteInset->isEnabled());
    const int copied = Steps();
    popup.PasteInsetClicked();
    EXPECT_EQ(Steps(), copied + 1);
    ASSERT_EQ(Wall(1)->Insets->Count, 1);
    EXPECT_EQ(Rows(Wall(1)->Insets->Inset(0)), 1);
    EXPECT_EQ(Wall(0)->Insets->Count, 1);
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Wall(1)->Insets->Count, 0);
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Wall(0)->Insets->Count, 0);
}

} // namespace
