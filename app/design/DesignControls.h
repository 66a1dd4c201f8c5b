#pragma once
// The small controls of the design module's panels: the flat buttons and panels named by one
// process-wide counter, the command button, the gap, tile-angle and offset edits with their
// adaptation to the unit of measure, and the button that shows a catalogue folder's sample design.
// Each control sends its command to whatever work module is active. UI thread only.
#include "app/design/AlignPanels.h"
#include "foundation/Commands.h"
#include "ui/EditControl.h"
#include "ui/GraphicButtons.h"
#include "ui/NaviBar.h"

#include <QFrame>

#include <cstdint>
#include <string>

namespace ui {
class IFolderItem;
}
namespace foundation {
class TSettings;
}
namespace catalogue {
class TTileCatalogBoxWithGroups;
}

namespace app {

class TUnits;

// The next value of the counter shared by the names of aligned buttons and flat panels.
int NextFlatControlNumber();

// A flat button without caption, named by its class and the shared counter.
class TAlignedButton : public ui::TCustomStyleButton {
public:
    explicit TAlignedButton(QWidget* parent = nullptr);
};

// Sends its command code without parameters to the active module.
class TCommandButton : public TAlignedButton {
public:
    TCommandButton(QWidget* parent, std::uint8_t code, const QString& hint, const QString& caption);
    std::uint8_t Code = 0;
};

// The parameters of a command that carries one value in place of a parameters object (the row
// and tile insertions 62, 63 and 64 of the buttons and the context menu).
class TCommandValueParams : public foundation::TCommandParamsBase {
public:
    explicit TCommandValueParams(std::int32_t value = 0) : Value(value) {}
    std::int32_t Value = 0;
};
// The value a command carries: TCommandValueParams' value; else -1.
std::int32_t CommandValue(const foundation::TCommandParamsBase* params);

// Writes its side (1 above, 0 below) into the design panel's side byte, then sends its code.
class TInsertRowButton : public TCommandButton {
public:
    TInsertRowButton(QWidget* parent, std::uint8_t code, const QString& hint, const QString& caption,
                     std::uint8_t side, std::uint8_t* sideByte);
    std::uint8_t Side = 0;
    std::uint8_t* SideByte = nullptr; // not owned
};

// The row-direction button: command 30.
class TSwitchRowsButton : public TCommandButton {
public:
    TSwitchRowsButton(QWidget* parent, const QString& hint, const QString& caption);
};

// Sends its code with its value (TCommandValueParams) to the active module.
class TInsertVRowButton : public TAlignedButton {
public:
    TInsertVRowButton(QWidget* parent, std::uint8_t code, const QString& hint, const QString& caption,
                      std::uint8_t value);
    std::uint8_t Code = 0;
    std::uint8_t Value = 0;
};

// "Laying to a new area": a toggle (group 1, all-up allowed) whose Down state add-row reads.
class TNewAreaButton : public TAlignedButton {
public:
    explicit TNewAreaButton(QWidget* parent = nullptr);
};

// "Apply": sends command 78 to the active module.
class TApplyOffsetButton : public ui::TCustomStyleButton {
public:
    explicit TApplyOffsetButton(QWidget* parent = nullptr);
};

// Fetches a catalogue folder's changed files from the update server. Given a folder (its local
// directory below the program folder), the button is enabled and shown in update mode 1 when the
// server's listing offers files there; in mode 2 they are fetched at once and the button stays
// hidden. A click fetches them (with the two-bar window) and OnFetched runs (the folder is chosen
// again). The folder entry is watched: once freed (the folder bar reloaded), the button forgets it.
class TManualUpdateButton : public TAlignedButton {
public:
    explicit TManualUpdateButton(QWidget* parent = nullptr);
    void SetFolder(ui::IFolderItem* folder, const std::string& directory = {});
    ui::IFolderItem* Folder() const { return FolderEntry.Get(); }
    // Fetches what the server offers for the folder; false when there is no such folder.
    bool Fetch();
    std::function<void()> OnFetched;

private:
    ui::TFolderItemWatch FolderEntry;
    std::string Directory;
};

// A panel without caption and bevels, named like the aligned buttons; inside a parent it sits at
// the parent's bottom, aligned to the top.
class TFlatPanel : public QFrame {
public:
    explicit TFlatPanel(QWidget* parent = nullptr);
};

// The labelled number edit of the gap between tiles: the edit shows the current unit, the value
// is metres.
class TGapControl : public ui::TEditControl {
public:
    TGapControl(QWidget* parent, const QString& hint, const QString& units, const QString& text,
                const QString& caption, double scale);
};

// The angle of the tiles in an area: every status change sends command 24 (the status as its
// value, the angle in degrees) to the active module.
class TTileAngleControl : public TGapControl {
public:
    TTileAngleControl(QWidget* parent, const QString& hint, const QString& units, const QString& text,
                      const QString& caption, double scale);

protected:
    void DoStatusChange(ui::TChangeStatus status) override;
};

// The offset of rows relative to each other: "OffsetValue", -1000 to 1000 in the edit's units.
class TOffsetControl : public ui::TEditControl {
public:
    explicit TOffsetControl(QWidget* parent = nullptr);
};

// The design panel's gap control: "2" millimetres, "mm", "Gap between tiles".
TGapControl* MakeDesignGapControl(QWidget* parent);

// Adapts a gap control to the unit: the value in metres kept, the units label, the steps, the scale
// and the decimals of the unit, the value written back silently.
void RefreshGapControl(TGapControl& control, const TUnits& units);
// The offset: the scale 1 with percent, else the unit's; a non-empty edit keeps its value.
void RefreshOffsetControl(TOffsetControl& control, const TUnits& units, bool percent);

// Shows the sample design of the catalogue folder it serves. The picture goes only through
// ui::OpenPreview: a JPEG inside the catalogue root, nothing launched otherwise.
class TShowDesignButton : public TAlignedButton {
public:
    explicit TShowDesignButton(QWidget* parent = nullptr);
    // The folder entry (not owned, watched for freeing; nil: none); visible when it carries a
    // sample design.
    void SetFolder(ui::IFolderItem* folder);
    ui::IFolderItem* Folder() const { return FolderEntry.Get(); }
    // Answers whether the picture was handed to the desktop. An entry freed since it was set is
    // forgotten and the button hides.
    bool ShowDesign();

private:
    ui::TFolderItemWatch FolderEntry;
};

// The orientation panel of the design panel: 97 x 95, at (0, 0) as its parent's first control,
// else 6 px right of the control before it. Its image starts drags of the tile it shows (command 0
// to the active module first, which closes the drag options); a new orientation goes to the
// design module's hook, which re-applies open drag options.
class TOrientationControl : public TTileOrientationPanel {
public:
    explicit TOrientationControl(QWidget* parent = nullptr);
    void SetOrientation(int n) override;
    // Starts the drag of the shown tile (a QDrag carrying nothing else); answers whether one ran.
    std::function<bool(TOrientationControl*)> OnStartTileDrag;
    std::function<void(TOrientationControl*, int orientation)> OnOrientationChanged;

private:
    bool StartDrag();
};

// The folder bar of the tile catalogue panel: choosing a folder shows it in the catalogue box and
// stores it as [ModDesign] CatalogPath (relative to the bar's root).
class TTileNavibar : public ui::TDirectoryNaviBar {
public:
    explicit TTileNavibar(QWidget* parent = nullptr);
    catalogue::TTileCatalogBoxWithGroups* Box = nullptr; // not owned
    TShowDesignButton* ShowDesign = nullptr;             // not owned
    TManualUpdateButton* ManualUpdate = nullptr;         // not owned
    foundation::TSettings* Settings = nullptr;           // not owned
    void DoSelect(ui::TDirectoryNaviItem* item) override;
};

} // namespace app
