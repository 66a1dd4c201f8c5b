#pragma once
// The tiling control panel of the design module, left of the 3D view: the view, orientation and
// alignment panels with the tile source buttons on top, then the roll panels "Tiling control"
// (the row and tile command buttons), "Operation options" (where the drag options panel goes),
// "Tile settings" (row direction, new area, gap, angle and offset) and "Properties" (the property
// list of the selection). UI thread only.
#include "app/design/AlignPanels.h"
#include "app/design/DesignControls.h"
#include "app/design/TilePatternCombo.h"
#include "app/modules/ModulePanel.h"

#include "ui/LayoutPanel.h"

#include <array>
#include <cstdint>
#include <vector>

class QLabel;

namespace app {

class TUnits;

// Row height of the button tables: 25 px, 30 px above 120 dpi.
int DesignButtonRowHeight(int dpi);

class TModDesignPanel : public TModulePanel {
public:
    // dpi: the screen resolution the rows are sized for (0: the screen's).
    explicit TModDesignPanel(QWidget* owner = nullptr, int dpi = 0);

    // 1 "above", 0 "below": written by "Row above" and "Row below" before they send 61.
    std::uint8_t Side = 1;

    TSceneViewPanel* ViewPanel = nullptr;
    TOrientationControl* Orientation = nullptr;
    TMultiTileAlignPanel* AlignPanel = nullptr;
    // The patterns of the project's pattern library, beside the "Pattern" source button.
    TModDesignTilePatternCombo* PatternCombo = nullptr;
    // The tile source buttons (group 3; "Sample" down at start).
    ui::TCustomStyleButton* SampleButton = nullptr;
    ui::TCustomStyleButton* PatternButton = nullptr;
    TCommandButton* AddRowButton = nullptr;   // 21
    TCommandButton* MoveAreaButton = nullptr; // 8
    TCommandButton* AddInsetButton = nullptr; // 129
    TSwitchRowsButton* SwitchRowsButton = nullptr;
    TNewAreaButton* NewAreaButton = nullptr;
    TGapControl* Gap = nullptr;
    TTileAngleControl* Angle = nullptr;
    TOffsetControl* Offset = nullptr;
    ui::TCustomStyleButton* MmButton = nullptr;      // group 2
    ui::TCustomStyleButton* PercentButton = nullptr; // group 2
    TApplyOffsetButton* ApplyOffsetButton = nullptr;

    // The layout panel in the scroll box that holds the head table and the roll panels.
    ui::TLayoutPanel* Host = nullptr;
    ui::TRollPanel* TilingControl = nullptr;
    ui::TRollPanel* OperationOptions = nullptr; // hidden until the drag options are put in
    // The note that stands in the emptied "Operation options" group while it keeps its place (nil
    // while the group holds options or is hidden).
    QLabel* OptionsNote = nullptr;
    // Empties the "Operation options" group, leaving the note in it (on), or takes the note away.
    void ShowOptionsNote(bool on);
    ui::TRollPanel* TileSettings = nullptr;
    ui::TRollPanel* Properties = nullptr; // hidden; the module lays the property list into it

    // The unit of measure the "mm" choice scales the offset by (nil: millimetres).
    const TUnits* Units = nullptr;

    // Whether the panel's controls are all there (the module's commands need them).
    bool HoldsControls() const;
    // Lays the roll panels out again after their content or visibility changed (a roll panel
    // hidden or shown with QWidget::setVisible is taken out of or put back into the column).
    void RefitTop();
    // The "mm" or "%" button: it goes down and the offset control takes the unit's scale and steps.
    void SetOffsetUnit(ui::TCustomStyleButton* button);
    bool OffsetInPercent() const;
    // The offset as the row parameters carry it (value in metres or percent, kind 1 for percent).
    foundation::TOffsetValue OffsetValue() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::array<ui::Ref<ui::IControlLayout>, 4> RollNodes{};
    void BuildHead(ui::TLayoutManager& manager);
    void BuildTilingControl(int rowHeight);
    // The tiling buttons' table and its buttons by column: the two columns share the width in the
    // proportion of their widest captions, so that a long caption gets the room its column needs.
    ui::Ref<ui::ITableLayout> TilingTable;
    std::array<std::vector<ui::TCustomStyleButton*>, 2> TilingColumns;
    void WeighTilingColumns();
    void BuildTileSettings(int rowHeight);
};

} // namespace app
