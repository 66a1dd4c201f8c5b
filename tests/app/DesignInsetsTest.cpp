// Edge offsets and insets on a real room in the design module: the wall's "Offsets" group in the
// real property list, "Add applique" as one step 129, "Copy inset" and "Paste inset" onto another
// wall as one step 138, each taken back by one undo.
#include "DesignRoomFixture.h"

#include "app/DesignPopup.h"
#include "app/ModDesign.h"
#include "foundation/UIText.h"
#include "scene/ValueObjects.h"
#include "tiling/SurfaceInsets.h"
#include "ui/PropertyList.h"

#include <QAction>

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
