// The design module's tiling panel: the head controls, the eleven tiling buttons with their codes,
// hints and row heights by the screen resolution, the roll panels shown and hidden, the remaining
// design buttons' commands, and the offset unit's scale and steps.
#include "app/design/ModDesignPanel.h"

#include "app/shell/Units.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "ui/GraphicButtons.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace app;

// English texts for the test's length, and the command road recorded.
class DesignPanelTest : public ::testing::Test {
protected:
    // One recorded command. CommandValue reads Value out of the parameters; the table of buttons
    // below expects -1 for a command such as "AddRow" and 1 or 0 for "RowLeft" and "RowRight".
    struct TSent {
        int Code;
        int Value;
    };
    // Grows over the whole test, so a test that checks a single click clears it first.
    std::vector<TSent> sent;
    int language = 0;

    // The language index is set before a test builds its panel, because the expected captions and
    // hints are English. The old index is kept for TearDown, as the setting outlives the fixture.
    void SetUp() override {
        language = foundation::LanguageIndex();
        foundation::SetLanguageIndex(1);
        catalogue::SetModuleCommandRoutine([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            sent.push_back({code, CommandValue(params)});
        });
    }
    // The recorder captures this fixture, and one test puts in a lambda over its own locals;
    // either would dangle after the test, so the routine is taken out here. The language goes back
    // as well, also after the tests that choose Russian themselves.
    void TearDown() override {
        catalogue::SetModuleCommandRoutine(nullptr);
        foundation::SetLanguageIndex(language);
    }
};

// Searches the whole tree below root, not just its direct children, and gives nullptr when no
// child has both the type and the name.
template <class T>
T* Child(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Finds each button by its object name, compares it with its table row and clicks it, at three
// resolutions. Positions are checked against the first button, so the table has to start with the
// one in column 0, row 0.
TEST_F(DesignPanelTest, TheTilingButtonsCarryTheirCodesHintsAndRowHeights) {
    struct Button {
        const char* Name;
        int Column, Row, Code, Value;
        const char* Caption;
        const char* Hint;
    };
    // "RowAbove" and "RowBelow" share code 61 and value -1, so the command alone does not tell
    // them apart; the next test checks where the side is kept. "RowLeft" and "RowRight" share code
    // 62 and differ by value, 1 and 0.
    const Button buttons[] = {
        {"AddRow", 0, 0, 21, -1, "Add row",
         "Rows stuff\nHold key 1-9 to add desired number of rows\nHold Shift to fill whole plane"},
        {"DeleteRow", 1, 0, 25, -1, "Delete row", "Delete selected rows"},
        {"RowAbove", 0, 1, 61, -1, "Row above", "Insert horizontal row above selected tile"},
        {"RowLeft", 1, 1, 62, 1, "Row left", "Insert vertical row to the left of selected tile"},
        {"RowBelow", 0, 2, 61, -1, "Row below", "Insert horizontal row below selected tile"},
        {"RowRight", 1, 2, 62, 0, "Row right", "Insert vertical row to the right of selected tile"},
        {"ClearWall", 0, 3, 26, -1, "Clear wall", "Remove all tiles from selected plane"},
        {"MoveArea", 1, 3, 8, -1, "Move area", "Move area with equal types of rows"},
        {"Replace", 0, 4, 65, -1, "Replace", "Replace/rotate selected tiles"},
        {"AddApplique", 1, 4, 129, -1, "Add applique", ""},
        {"ReplaceAll", 0, 5, 66, -1, "Replace All", "Replace/rotate all tiles of selected type"},
    };
    // The row height changes above 120 dpi: 96 and 120 both give 25, 144 gives 30.
    for (int dpi : {96, 120, 144}) {
        SCOPED_TRACE(dpi);
        const int rowHeight = dpi > 120 ? 30 : 25;
        EXPECT_EQ(DesignButtonRowHeight(dpi), rowHeight);
        TModDesignPanel panel(nullptr, dpi);
        panel.resize(300, 600);
        // The panel is not shown in this test, and Qt holds back the resize event of a hidden
        // widget, so the layout is asked for directly before any position is read.
        panel.RefitTop();
        QWidget* client = panel.TilingControl->GetClientPanel();
        int top = -1, left = -1, leftWidth = 0;
        for (const Button& b : buttons) {
            SCOPED_TRACE(b.Name);
            auto* button = Child<ui::TCustomStyleButton>(client, b.Name);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->Caption(), QString::fromUtf8(b.Caption));
            EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.Hint));
            EXPECT_EQ(button->height(), rowHeight);
            // The first button gives the origin of the grid. "ClearWall" in row 3 must then stand
            // at top + 75 with rows of 25, and at top + 90 with rows of 30.
            if (b.Column == 0 && b.Row == 0) {
                top = button->y();
                left = button->x();
                leftWidth = button->width();
            }
            EXPECT_EQ(button->y(), top + b.Row * rowHeight);
            if (b.Column == 0)
                EXPECT_EQ(button->x(), left);
            else
                EXPECT_GE(button->x(), left + leftWidth); // right of the first column
            // Emptied before each click, so the size of 1 below shows that this one click sent
            // exactly one command.
            sent.clear();
            button->Click();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Code, b.Code);
            EXPECT_EQ(sent[0].Value, b.Value);
        }
        EXPECT_EQ(panel.AddRowButton, Child<TCommandButton>(client, "AddRow"));
        EXPECT_EQ(panel.MoveAreaButton->Code, 8);
        EXPECT_EQ(panel.AddInsetButton->Code, 129);
    }
}

// Both buttons send the same code without a value, so whoever handles the command has to read the
// side from the panel, 1 for above and 0 for below. It must therefore be written before the
// command goes out.
TEST_F(DesignPanelTest, RowAboveAndBelowWriteTheSideBeforeTheySend) {
    TModDesignPanel panel(nullptr, 96);
    QWidget* client = panel.TilingControl->GetClientPanel();
    std::vector<int> sides;
    // Takes the place of the fixture's recorder and reads Side while the command is being sent.
    // Were Side written only afterwards, each click would show the side of the click before it,
    // and the last two entries would be 0, 1 instead of 1, 0.
    catalogue::SetModuleCommandRoutine([&](std::uint8_t code, foundation::TCommandParamsBase*) {
        if (code == foundation::cmInsertRow) sides.push_back(panel.Side);
    });
    Child<ui::TCustomStyleButton>(client, "RowBelow")->Click();
    Child<ui::TCustomStyleButton>(client, "RowAbove")->Click();
    Child<ui::TCustomStyleButton>(client, "RowBelow")->Click();
    EXPECT_EQ(sides, (std::vector<int>{0, 1, 0}));
}

TEST_F(DesignPanelTest, TheHeadAndTheRollPanelsAtStart) {
    TModDesignPanel panel(nullptr, 96);
    panel.resize(300, 700);
    // Shown and given its events first, so the positions compared below come from a finished
    // layout.
    panel.show();
    QApplication::processEvents();
    EXPECT_TRUE(panel.HoldsControls());
    EXPECT_EQ(panel.widget(), panel.Host);
    // The source buttons: one group, "Sample" down; "Pattern" and its combo at hand.
    EXPECT_TRUE(panel.SampleButton->Down());
    EXPECT_FALSE(panel.PatternButton->Down());
    EXPECT_EQ(panel.SampleButton->GroupIndex(), 3);
    EXPECT_EQ(panel.PatternButton->GroupIndex(), 3);
    EXPECT_EQ(panel.SampleButton->height(), 26);
    EXPECT_TRUE(panel.PatternButton->isEnabled());
    EXPECT_TRUE(panel.PatternCombo->isEnabled());
    // The defaults the module reads: orientation 0, gap 2 mm, angle 0, an empty offset.
    EXPECT_EQ(panel.Orientation->Orientation(), 0);
    // The value is held in metres while the units label says millimetres: 2 mm reads as 0.002.
    EXPECT_DOUBLE_EQ(panel.Gap->GetValue(), 0.002);
    EXPECT_EQ(panel.Gap->Units(), "mm");
    EXPECT_EQ(panel.Angle->text(), "0");
    EXPECT_EQ(panel.Angle->Units(), "Deg");
    EXPECT_TRUE(panel.Offset->text().isEmpty());
    EXPECT_FALSE(panel.NewAreaButton->Down());
    // Head controls stand in two columns: view over orientation, alignment over pattern.
    EXPECT_LT(panel.ViewPanel->mapTo(panel.Host, QPoint()).y(),
              panel.Orientation->mapTo(panel.Host, QPoint()).y());
    // mapTo brings both controls into Host's coordinates; x() alone counts from each control's own
    // parent and could not be compared.
    EXPECT_LT(panel.ViewPanel->mapTo(panel.Host, QPoint()).x(),
              panel.AlignPanel->mapTo(panel.Host, QPoint()).x());

    // isHidden tells whether the panel itself was hidden, whatever the state of its parents, which
    // isVisible would mix in.
    EXPECT_FALSE(panel.TilingControl->isHidden());
    EXPECT_FALSE(panel.TileSettings->isHidden());
    EXPECT_TRUE(panel.OperationOptions->isHidden());
    EXPECT_TRUE(panel.Properties->isHidden());
    EXPECT_EQ(panel.TilingControl->GetCaptionLabel()->text(), "Tiling control");
    EXPECT_EQ(panel.OperationOptions->GetCaptionLabel()->text(), "Operation options");
    EXPECT_EQ(panel.TileSettings->GetCaptionLabel()->text(), "Tile settings");
    EXPECT_EQ(panel.Properties->GetCaptionLabel()->text(), "Properties");
    // The roll panels follow one another; a hidden one takes no room.
    const int settingsTop = panel.TileSettings->y();
    EXPECT_GE(settingsTop, panel.TilingControl->y() + panel.TilingControl->height());
    // Showing the panel above must push "Tile settings" down, and hiding it must bring back the
    // very same top. RefitTop is called after each change, before the position is read.
    panel.OperationOptions->show();
    panel.RefitTop();
    EXPECT_GT(panel.TileSettings->y(), settingsTop);
    panel.OperationOptions->hide();
    panel.RefitTop();
    EXPECT_EQ(panel.TileSettings->y(), settingsTop);
}

TEST_F(DesignPanelTest, TileSettingsButtonsSendTheirCommands) {
    // At 144 dpi these buttons must follow the same rule as the tiling buttons: 30 high, not 25.
    TModDesignPanel panel(nullptr, 144);
    EXPECT_EQ(panel.SwitchRowsButton->height(), 30);
    EXPECT_EQ(panel.NewAreaButton->height(), 30);
    // Their captions are too long to share a row: one above the other, as wide as each other.
    EXPECT_GE(panel.NewAreaButton->y(), panel.SwitchRowsButton->y() + panel.SwitchRowsButton->height());
    EXPECT_EQ(panel.NewAreaButton->x(), panel.SwitchRowsButton->x());
    EXPECT_EQ(panel.NewAreaButton->width(), panel.SwitchRowsButton->width());
    // The gap, angle and offset rows: caption left of the edit, units right of it.
    EXPECT_LT(panel.Gap->CaptionLabel()->x(), panel.Gap->x());
    EXPECT_GT(panel.Gap->UnitsLabel()->x(), panel.Gap->x());
    EXPECT_GT(panel.Angle->y(), panel.Gap->y());
    EXPECT_GT(panel.Offset->y(), panel.Angle->y());
    EXPECT_GT(panel.ApplyOffsetButton->y(), panel.Offset->y());
    EXPECT_EQ(panel.ApplyOffsetButton->x(), panel.Offset->x());
    EXPECT_GT(panel.MmButton->x(), panel.Offset->x());
    EXPECT_GT(panel.PercentButton->x(), panel.MmButton->x());
    EXPECT_EQ(panel.SwitchRowsButton->Caption(), "Row: horizontal/vertical");
    EXPECT_EQ(panel.SwitchRowsButton->toolTip(), "Change type of selected row (vertical / horizontal)");
    EXPECT_EQ(panel.NewAreaButton->toolTip(), "Add row into new area");
    EXPECT_EQ(panel.ApplyOffsetButton->toolTip(), "Apply offset to rows");
    panel.SwitchRowsButton->Click();
    panel.ApplyOffsetButton->Click();
    // Exactly two entries also shows that building the panel sent nothing, since the list was not
    // cleared before the clicks.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Code, foundation::cmSwitchRowDirection);
    EXPECT_EQ(sent[1].Code, foundation::cmApplyRowOffset);
    // "Laying to a new area" toggles on its own and sends nothing.
    EXPECT_EQ(panel.NewAreaButton->GroupIndex(), 1);
    // With AllowAllUp a group may stand with none of its buttons down, so this one can be released
    // although no other takes its place.
    EXPECT_TRUE(panel.NewAreaButton->AllowAllUp());
    sent.clear();
    panel.NewAreaButton->SetDown(true);
    EXPECT_TRUE(panel.NewAreaButton->Down());
    panel.NewAreaButton->SetDown(false);
    EXPECT_FALSE(panel.NewAreaButton->Down());
    // The update button has no update sources to serve: hidden whatever folder it gets.
    TManualUpdateButton update;
    update.SetFolder(nullptr);
    EXPECT_TRUE(update.isHidden());
    EXPECT_FALSE(update.isEnabled());
}

TEST_F(DesignPanelTest, TheOffsetUnitButtonSpeaksTheInterfacesLanguageAndItsTextFits) {
    for (const auto& [language, caption] : {std::pair{0, "мм"}, std::pair{1, "mm"}}) {
        SCOPED_TRACE(language);
        // Set before the panel is built, so the caption belongs to the language of this round;
        // TearDown restores the index after the last one.
        foundation::SetLanguageIndex(language);
        TModDesignPanel panel(nullptr, 96);
        EXPECT_EQ(panel.MmButton->Caption(), QString::fromUtf8(caption));
        EXPECT_LE(panel.MmButton->fontMetrics().horizontalAdvance(panel.MmButton->Caption()),
                  panel.MmButton->width());
    }
}

// The tiling buttons' Russian captions show whole in the panel, also once it is too short for its
// groups and its vertical scroll bar takes part of the width.
TEST_F(DesignPanelTest, TheButtonsFitBesideTheVerticalScrollBar) {
    foundation::SetLanguageIndex(0);
    // At 1000 the content fits and no scroll bar shows; at 300 the bar appears and narrows the
    // viewport.
    for (const int height : {1000, 300}) {
        SCOPED_TRACE(height);
        TModDesignPanel panel(nullptr, 96);
        // Both rounds start tall, and the short one shrinks only after the panel is shown, so the
        // layout has to give way to a scroll bar that arrives later.
        panel.resize(ui::ScaledPanelWidth(), 1000);
        panel.show();
        QApplication::processEvents();
        panel.OperationOptions->show();
        panel.RefitTop();
        panel.resize(ui::ScaledPanelWidth(), height);
        QApplication::processEvents();
        EXPECT_EQ(panel.verticalScrollBar()->isVisible(), height < 1000);
        const int viewport = panel.viewport()->width();
        // The viewport's width leaves out the scroll bar, so a Host no wider than it has nothing
        // lying under the bar or out of reach to the right.
        EXPECT_LE(panel.Host->width(), viewport);
        int buttons = 0;
        for (QWidget* widget : panel.TilingControl->findChildren<QWidget*>()) {
            auto* button = dynamic_cast<ui::TCustomStyleButton*>(widget);
            if (!button) continue;
            ++buttons;
            SCOPED_TRACE(button->Caption().toStdString());
            // The button's right edge is mapped into Host, since the button may sit several
            // parents deep. The next check wants the caption to fit with 2 pixels to spare.
            EXPECT_LE(button->mapTo(panel.Host, QPoint(button->width(), 0)).x(), viewport);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->Caption()) + 2, button->width());
        }
        // Without this count the loop would also pass if it found no button at all.
        EXPECT_GT(buttons, 0);
    }
}

TEST_F(DesignPanelTest, TheOffsetUnitSetsScaleAndSteps) {
    // Declared before the panel, which keeps a plain pointer to it, so the units are destroyed
    // after the panel.
    TUnits units;
    units.SetLengthUnit(1); // centimetres
    TModDesignPanel panel(nullptr, 96);
    // At the end of the construction "mm" is chosen (millimetres without a unit of measure).
    EXPECT_TRUE(panel.MmButton->Down());
    EXPECT_DOUBLE_EQ(panel.Offset->Scale(), 0.001);
    // Given only after construction, so the start above is checked without a unit of measure and
    // the clicks below with centimetres.
    panel.Units = &units;
    struct Case {
        ui::TCustomStyleButton* Button;
        double Scale;
        double Steps[4];
        std::uint8_t Kind;
    };
    // Percent comes first because "mm" is already down, and again last to show the way back from
    // "mm". The "mm" case takes its scale from the unit of measure, 0.01 for centimetres, while
    // its steps stay the same fixed lengths.
    const Case cases[] = {
        {panel.PercentButton, 1, {1, 5, 0.5, 10}, 1},
        {panel.MmButton, units.LengthUnitRecord().Factor, {0.001, 0.005, 0.0005, 0.01}, 0},
        {panel.PercentButton, 1, {1, 5, 0.5, 10}, 1},
    };
    for (const Case& c : cases) {
        c.Button->Click(); // the button's own click: as the user chooses it
        EXPECT_TRUE(c.Button->Down());
        EXPECT_NE(panel.MmButton->Down(), panel.PercentButton->Down()); // one group
        EXPECT_DOUBLE_EQ(panel.Offset->Scale(), c.Scale);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(panel.Offset->Step(i), c.Steps[i]) << i;
        // The same text gives two values: 5 stays 5 of kind 1 under percent, and becomes 5 * 0.01
        // = 0.05 of kind 0 under "mm" with centimetres.
        panel.Offset->setText("5");
        EXPECT_EQ(panel.OffsetValue().Kind, c.Kind);
        EXPECT_DOUBLE_EQ(panel.OffsetValue().Value, 5 * c.Scale);
    }
    // The "mm" case read its scale from this same record, so the number is pinned here on its own;
    // it also shows that the clicks left the record alone.
    EXPECT_DOUBLE_EQ(units.LengthUnitRecord().Factor, 0.01);
}

} // namespace
