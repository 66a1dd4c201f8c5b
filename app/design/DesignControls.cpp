/*
 * Supplies the controls of the design tool's panels, most of which turn a click or an edit into a
 * module command with its parameters. The unit-dependent fields are refreshed by free functions
 * that change the scale while keeping the value. Choosing a folder in the navigation bar drives
 * the rest: the bar hands the folder to the sample design and update buttons, rescans the tile
 * box, saves the path and only then lets its base class finish the selection.
 */
#include "app/design/DesignControls.h"

#include "app/project/ProjectActions.h"
#include "app/shell/Units.h"
#include "app/updates/UpdateServices.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "ui/GridItems.h"
#include "ui/Theme.h"

#include "foundation/Commands.h"
#include "foundation/OsPath.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "services/DownloadProgress.h"
#include "services/RemoteFS.h"

#include <algorithm>
#include <filesystem>

namespace app {

namespace fs = std::filesystem;

namespace {

int& FlatControlCounter() {
    static int counter = 0;
    return counter;
}

// Gap steps by the unit's step table (both rows alike): normal, Shift, Ctrl, Shift+Ctrl.
constexpr double GapSteps[2][4] = {{0.01, 0.1, 0.001, 1.0}, {0.01, 0.1, 0.001, 1.0}};

void StyleLabels(ui::TEditControl& control) {
    for (QLabel* label :
         {static_cast<QLabel*>(control.CaptionLabel()), static_cast<QLabel*>(control.UnitsLabel())})
        if (label) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
            label->setPalette(palette);
        }
}

} // namespace

// Buttons and flat panels draw from one counter, starting at 1, so a number used in a button's
// name does not come back in a panel's name.
int NextFlatControlNumber() {
    return ++FlatControlCounter();
}

TAlignedButton::TAlignedButton(QWidget* parent) : ui::TCustomStyleButton(parent) {
    SetFlat(true);
    SetCaption(QString());
    setObjectName(QStringLiteral("TAlignedButton%1").arg(NextFlatControlNumber()));
}

TCommandButton::TCommandButton(QWidget* parent, std::uint8_t code, const QString& hint,
                               const QString& caption)
    : TAlignedButton(parent), Code(code) {
    setToolTip(hint);
    SetCaption(caption);
    // Code is read at the click, and CreateCommandParams picks the parameter object to suit it.
    // The object is freed when the handler returns, so receivers may use it only during the call.
    OnClick = [this] {
        auto params = foundation::CreateCommandParams(Code);
        catalogue::SendModuleCommand(Code, params.get());
    };
}

// Gives -1 for null and for parameters of another class, so a sender should not use -1 as a real
// value.
std::int32_t CommandValue(const foundation::TCommandParamsBase* params) {
    if (auto* value = dynamic_cast<const TCommandValueParams*>(params)) return value->Value;
    return -1;
}

TInsertRowButton::TInsertRowButton(QWidget* parent, std::uint8_t code, const QString& hint,
                                   const QString& caption, std::uint8_t side, std::uint8_t* sideByte)
    : TCommandButton(parent, code, hint, caption), Side(side), SideByte(sideByte) {
    // Replaces the handler set by the base class. The side is written through the pointer before
    // the command goes out, so that code run by the command can read it; the byte must outlive the
    // button.
    OnClick = [this] {
        if (SideByte) *SideByte = Side;
        auto params = foundation::CreateCommandParams(Code);
        catalogue::SendModuleCommand(Code, params.get());
    };
}

TSwitchRowsButton::TSwitchRowsButton(QWidget* parent, const QString& hint, const QString& caption)
    : TCommandButton(parent, foundation::cmSwitchRowDirection, hint, caption) {}

TInsertVRowButton::TInsertVRowButton(QWidget* parent, std::uint8_t code, const QString& hint,
                                     const QString& caption, std::uint8_t value)
    : TAlignedButton(parent), Code(code), Value(value) {
    setToolTip(hint);
    SetCaption(caption);
    OnClick = [this] {
        TCommandValueParams params(Value);
        catalogue::SendModuleCommand(Code, &params);
    };
}

TNewAreaButton::TNewAreaButton(QWidget* parent) : TAlignedButton(parent) {
    SetGroupIndex(1);
    SetAllowAllUp(true);
    setToolTip(
        QString::fromStdString(std::string(foundation::UIText(foundation::uitext::AddRowIntoNewArea))));
}

TApplyOffsetButton::TApplyOffsetButton(QWidget* parent) : ui::TCustomStyleButton(parent) {
    SetFlat(true);
    setToolTip(
        QString::fromStdString(std::string(foundation::UIText(foundation::uitext::ApplyOffsetToRows))));
    OnClick = [] {
        foundation::TApplyRowOffsetParams params;
        catalogue::SendModuleCommand(foundation::cmApplyRowOffset, &params);
    };
}

TManualUpdateButton::TManualUpdateButton(QWidget* parent) : TAlignedButton(parent) {
    setToolTip(QString::fromStdString(
        std::string(foundation::UIText(foundation::uitext::DownloadFromUpdateServer))));
    setEnabled(false);
    setVisible(false);
    OnClick = [this] {
        // OnFetched runs only after a click. The fetch that SetFolder starts by itself does not
        // call it.
        if (Fetch() && OnFetched) OnFetched();
    };
}

namespace {

// The directory of source A's tree that mirrors a local folder below the program folder; nil
// without update sources or outside the program folder.
services::TRemoteDirectory* ServedDirectory(const std::string& directory) {
    TUpdateServices* updates = UpdateServices();
    if (!updates || directory.empty()) return nullptr;
    std::error_code ec;
    const fs::path relative =
        fs::relative(foundation::FormatPathToOs(directory), fs::path(updates->SourceA->LocalRoot), ec);
    const std::string text = relative.generic_string();
    // A relative path that begins with two dots leads out of the root folder, and such a folder
    // has no counterpart in the remote tree.
    if (ec || relative.empty() || text.rfind("..", 0) == 0) return nullptr;
    foundation::TVirtualDirectory* found = nullptr;
    // The root folder itself comes out as "." and is looked up as an empty path; "tiles/oak" is
    // looked up with a backslash between the names.
    if (!updates->SourceA->FindDirectory(text == "." ? std::string() : foundation::ToBackslashPath(text),
                                         found))
        return nullptr;
    return dynamic_cast<services::TRemoteDirectory*>(found);
}

} // namespace

// The directory is stored before anything else because Fetch reads it. Mode 1 shows the button and
// waits for a click; mode 2 fetches at once and leaves the button hidden, as do all other modes
// and folders without remote files. A non-null served directory also proves that UpdateServices()
// is not null.
void TManualUpdateButton::SetFolder(ui::IFolderItem* folder, const std::string& directory) {
    FolderEntry.Set(folder);
    Directory = directory;
    bool enabled = false;
    services::TRemoteDirectory* served = ServedDirectory(directory);
    if (served && served->HasRemoteFiles(true)) {
        const int mode = UpdateServices()->UpdateMode();
        if (mode == 1) enabled = true;
        if (mode == 2) Fetch();
    }
    setEnabled(enabled);
    setVisible(enabled);
}

bool TManualUpdateButton::Fetch() {
    services::TRemoteDirectory* served = ServedDirectory(Directory);
    if (!served) return false;
    // Fetched here with the two-bar window: staged, then placed over the installed files.
    served->DownloadChanged(true, nullptr, {}, [] { return services::MakeDownloadProgress(); });
    // True means that the folder is served and the download was called, not that any file changed.
    return true;
}

TFlatPanel::TFlatPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setObjectName(QStringLiteral("TFlatPanel%1").arg(NextFlatControlNumber()));
    // Starts just below the parent's bottom edge, as wide as the parent and with its own height.
    if (parent) setGeometry(0, parent->height(), parent->width(), height());
}

TGapControl::TGapControl(QWidget* parent, const QString& hint, const QString& units, const QString& text,
                         const QString& caption, double scale)
    : ui::TEditControl(parent) {
    setToolTip(hint);
    SetScale(scale);
    SetCaption(caption);
    SetUnits(units);
    setText(text);
    StyleLabels(*this);
}

TTileAngleControl::TTileAngleControl(QWidget* parent, const QString& hint, const QString& units,
                                     const QString& text, const QString& caption, double scale)
    : TGapControl(parent, hint, units, text, caption, scale) {}

void TTileAngleControl::DoStatusChange(ui::TChangeStatus status) {
    // The base class reacts first; then each status, not just a final one, goes out with the
    // current angle, and the receiver tells them apart by Value.
    TGapControl::DoStatusChange(status);
    foundation::TSetTileAngleParams params;
    params.Value = status;
    params.Angle = GetValue();
    catalogue::SendModuleCommand(foundation::cmSetTileAngle, &params);
}

TOffsetControl::TOffsetControl(QWidget* parent) : ui::TEditControl(parent) {
    setObjectName(QStringLiteral("OffsetValue"));
    setText(QString());
    SetScale(0.001);
    // The slots follow the order of GapSteps: normal, Shift, Ctrl, Shift+Ctrl.
    SetStep(0, 0.001);
    SetStep(1, 0.005);
    SetStep(2, 0.0005);
    SetStep(3, 0.01);
    SetMin(-1000);
    SetMax(1000);
    SetMinBoundEnabled(true);
    SetMaxBoundEnabled(true);
    setToolTip(QString::fromStdString(std::string(foundation::UIText(foundation::uitext::ApplyOffsetHint))));
    StyleLabels(*this);
}

TGapControl* MakeDesignGapControl(QWidget* parent) {
    const QString gap =
        QString::fromStdString(std::string(foundation::UIText(foundation::uitext::GapBetweenTiles)));
    // The text 2 at scale 0.001 stands for 0.002 metres, the unit in which RefreshGapControl reads
    // the value.
    return new TGapControl(parent, gap, QStringLiteral("mm"), QStringLiteral("2"), gap, 0.001);
}

void RefreshGapControl(TGapControl& control, const TUnits& units) {
    // Read under the old scale and written back at the end under the new one, so the gap itself
    // stays the same: 0.002 metres shows as 2 with factor 0.001 and as 0.2 with factor 0.01.
    // Reading it after SetScale would change the gap.
    const double metres = control.GetValue();
    const TLengthUnitRecord& unit = units.LengthUnitRecord();
    if (control.UnitsLabelIsOn())
        control.SetUnits(QString::fromStdString(unit.ShortName.Text(foundation::LanguageIndex())));
    const double* steps = GapSteps[unit.Kind & 1];
    for (int i = 0; i < 4; ++i)
        control.SetStep(i, steps[i]);
    control.SetScale(unit.Factor);
    control.SetDigits(unit.Decimals);
    control.SetValueSilently(metres);
}

void RefreshOffsetControl(TOffsetControl& control, const TUnits& units, bool percent) {
    const double value = control.GetValue();
    control.SetScale(percent ? 1.0 : units.LengthUnitRecord().Factor);
    // An empty field stays empty; writing the value back would put a number where none was
    // entered.
    if (!control.text().isEmpty()) control.SetValueSilently(value);
}

TShowDesignButton::TShowDesignButton(QWidget* parent) : TAlignedButton(parent) {
    setToolTip(QString::fromStdString(std::string(foundation::UIText(foundation::uitext::ShowSampleDesign))));
    OnClick = [this] { ShowDesign(); };
    SetGlyph(GlyphOnMagenta(SmallGlyphList(), 45));
    setVisible(false);
}

void TShowDesignButton::SetFolder(ui::IFolderItem* folder) {
    FolderEntry.Set(folder);
    setVisible(folder && folder->GetHasPreview());
}

bool TShowDesignButton::ShowDesign() {
    ui::IFolderItem* folder = FolderEntry.Get();
    if (!folder) {
        // The folder entry no longer yields a folder, so the button hides itself. The preview is
        // tested again below because it may have changed since SetFolder.
        SetFolder(nullptr);
        return false;
    }
    if (!folder->GetHasPreview()) return false;
    return ui::OpenPreview(folder->GetPreviewFilePath());
}

TOrientationControl::TOrientationControl(QWidget* parent) : TTileOrientationPanel(parent) {
    int x = 0;
    if (parent) {
        QWidget* before = nullptr;
        // Finds the last sibling widget, skipping this control, which is already among the
        // children. QRect::right() is the last pixel inside, so 1 gives the edge and 6 the gap: a
        // sibling 97 wide at x 0 puts this control at 103.
        for (QObject* child : parent->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget != this) before = widget;
        if (before) x = before->geometry().right() + 1 + 6;
    }
    setGeometry(x, 0, 97, 95);
    Image()->OnStartDrag = [this](TImagedControl*) { return StartDrag(); };
}

// The answer goes back to TImagedControl: true cancels the pending click, false leaves the press
// able to become one. Command 0 goes out before the drag handler, even when no handler is set.
bool TOrientationControl::StartDrag() {
    if (!Tile()) return false;
    foundation::TCommandParamsBase params;
    catalogue::SendModuleCommand(0, &params);
    if (OnStartTileDrag) return OnStartTileDrag(this);
    return false;
}

void TOrientationControl::SetOrientation(int n) {
    if (n == Orientation()) return;
    TTileOrientationPanel::SetOrientation(n);
    // Called after the base class has stored and drawn the orientation, so the handler can read
    // the new state from the control.
    if (OnOrientationChanged) OnOrientationChanged(this, Orientation());
}

TTileNavibar::TTileNavibar(QWidget* parent) : ui::TDirectoryNaviBar(parent) {
    setFixedHeight(24);
}

void TTileNavibar::DoSelect(ui::TDirectoryNaviItem* item) {
    if (item && Box) {
        // The old tiles go first, and the update button gets the folder before the scan, so that a
        // fetch it starts by itself is called before the files are listed.
        Box->Tiles()->Clear();
        if (ShowDesign) ShowDesign->SetFolder(item->GetFolderInfo());
        if (ManualUpdate) ManualUpdate->SetFolder(item->GetFolderInfo(), item->GetDirectory());
        const std::string relative = ui::RelativeNaviPath(RootDirectory, item->GetDirectory());
        std::string local = item->GetDirectory();
        std::replace(local.begin(), local.end(), '\\', '/');
        Box->Tiles()->ScanFolder(local, false);
        // The path is saved relative to RootDirectory, so it does not depend on where that root
        // lies.
        if (Settings) Settings->WriteString("ModDesign", "CatalogPath", relative);
        Box->Tiles()->Sort();
        // The sort moves the items without telling the list's watchers: the cells are built again
        // so that each shows the item it stands for.
        Box->Refresh();
    }
    // Runs last and also for a null item or without a box, when the steps above are skipped.
    ui::TDirectoryNaviBar::DoSelect(item);
}

} // namespace app
