/*
 * Shows the quantity calculation as a grid, lets the user edit it and exports it as a page. The
 * form runs the calculation into the viewer's list and rebuilds the grid, and the cells take their
 * texts from rows that are computed when first asked for. Changes made in the grid go through the
 * row into the tile set and are then closed as an undo step. The column layout is fixed when the
 * viewer is made, so the functions that work by column number branch on it and must be changed
 * together.
 */
#include "catalogue/ComputeForm.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/UnitsService.h"
#include "foundation/OsPath.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "ui/ToolWindows.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <filesystem>

namespace catalogue {

namespace {

namespace fs = std::filesystem;
using foundation::UIText;
namespace ut = foundation::uitext;

std::string T(const foundation::TUITextPair& pair) {
    return std::string(UIText(pair));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

bool PriceListHasRecords() {
    TPrice* price = PriceList();
    return price && !IsDBEmpty(price);
}

} // namespace

// --- viewer

TComputeViewer::TComputeViewer(QWidget* parent) : TCustomCatalog(parent) {
    list_ = foundation::TBaseObject::New<TComputeList>(nullptr);
    // The callback captures the viewer, so it must be detached before the viewer goes; the
    // destructor does that.
    list_->OnChange = [this](TNotifiedOwnList*) { Rebuild(); };
    withPrices_ = PriceListHasRecords();
    SetRowSelect(false);
    SetDrawFocusSelected(false);
    HoverPreview = true;
    HoverWithCaption = false;
    HoverAnchor = nullptr;
    SetTableColumnCount(withPrices_ ? 12 : 5);
}

// The order matters: the editor and hover preview close while their rows still exist, and the
// callback is cleared before the list is freed, so that freeing the rows cannot call Rebuild on a
// viewer being destroyed.
TComputeViewer::~TComputeViewer() {
    DestroyEditor();
    HideHoverPreview();
    list_->OnChange = nullptr;
    foundation::FreeObject(list_);
}

// The way to a row whose texts are about to be read: it computes them if they are stale. Code that
// needs only the object, such as ItemAt and SetCellText, takes it from the list without that work.
TComputeInfo* TComputeViewer::Row(int index) {
    if (index < 0 || index >= list_->Count) return nullptr;
    TComputeInfo* row = list_->Item(index);
    if (row) row->EnsureTexts();
    return row;
}

int TComputeViewer::ItemCount() {
    return list_ ? list_->Count : 0;
}

TItemInfo* TComputeViewer::ItemAt(int index) {
    return index >= 0 && index < ItemCount() ? list_->Item(index) : nullptr;
}

std::string TComputeViewer::ColumnCaption(int column) {
    if (!withPrices_) {
        switch (column) {
        case 0: return " ";
        case 1: return T(ut::View);
        case 2: return T(ut::Article);
        case 3: return T(ut::AreaPrefix) + Units().AreaUnitName();
        case 4: return T(ut::QuantityPcs);
        default: return {};
        }
    }
    switch (column) {
    case 1: return T(ut::View);
    case 2: return T(ut::Article);
    case 3: return T(ut::Size);
    case 4: return T(ut::ProductGroup);
    case 5: return T(ut::Unit);
    case 6: return T(ut::Price);
    case 7: return T(ut::AddPercent);
    case 8: return T(ut::AreaSqM);
    case 9: return T(ut::QuantityPcs);
    case 10: return T(ut::BoxesColumn);
    case 11: return T(ut::SummaryRub);
    default: return {};
    }
}

int TComputeViewer::ColumnKind(int column) {
    // One table serves both layouts: without prices only the first five entries count. The one
    // editable kind sits at column 7, so the short layout has nothing to edit.
    static const int kinds[12] = {ckRowNumber, ckPreview,  ckCaption, ckText, ckText, ckText,
                                  ckText,      ckEditText, ckText,    ckText, ckText, ckText};
    if (column < 0 || column >= (withPrices_ ? 12 : 5)) return 0;
    return kinds[column];
}

std::string TComputeViewer::CellText(int index, int column) {
    TComputeInfo* row = Row(index);
    if (!row) return {};
    if (!withPrices_) {
        switch (column) {
        case 3: return row->AreaText;
        case 4: return row->CountText;
        default: return {};
        }
    }
    switch (column) {
    case 3: return row->SizeText;
    case 4: return row->GroupText;
    case 5: return row->UnitText;
    case 6: return row->PriceText;
    case 7: return row->WastePercentText;
    case 8: return row->AreaText;
    case 9: return row->CountText;
    case 10: return row->BoxesText;
    case 11: return row->CostText;
    default: return {};
    }
}

int TComputeViewer::PreviewLineKind(int line) {
    return line < 0 ? 3 : line == 0 ? ckCaption : ckText;
}

std::string TComputeViewer::PreviewLineText(int index, int line) {
    TComputeInfo* row = Row(index);
    if (!row) return {};
    const std::int32_t count = PieceCount(row->PieceAreaSum, row->TileArea);
    if (line == 1) return foundation::FormatFixed(count * row->TileArea, 2);
    if (line == 2) return std::to_string(count);
    return {};
}

int TComputeViewer::DisplayBitOfColumn(int column) const {
    // The flag numbers are the column numbers of the wide layout. Columns 3 and 4 of the short
    // layout show area and count, which are columns 8 and 9 there, so a flag means the same figure
    // in both layouts.
    if (!withPrices_) return column == 3 ? 8 : column == 4 ? 9 : -1;
    return column >= 0 && column <= 11 ? column : -1;
}

void TComputeViewer::CellTextColor(int index, int column, QColor& colour) {
    TComputeInfo* row = Row(index);
    if (!row) return;
    // Each column let through here has a flag number of 0 or more, which the shift below needs:
    // DisplayBitOfColumn answers -1 for columns without a flag.
    const bool greyable = withPrices_ ? ((column >= 3 && column <= 6) || (column >= 8 && column <= 11))
                                      : (column == 3 || column == 4);
    if (!greyable) return;
    const int bit = DisplayBitOfColumn(column);
    if (!(row->TileFlags & (1u << bit))) colour = QColor(128, 128, 128);
}

void TComputeViewer::SetCellText(int index, int column, const std::string& text) {
    if (!withPrices_ || column != 7) return;
    TComputeInfo* row = index >= 0 && index < ItemCount() ? list_->Item(index) : nullptr;
    if (!row) return;
    // Text that does not read leaves the row and wasteEdited_ as they were, so a half-typed number
    // opens no undo step.
    if (!row->SetWastePercent(text)) return;
    wasteEdited_ = true;
    viewport()->update();
}

void TComputeViewer::CellEditEnded(int) {
    // All changes typed during one edit end as a single undo step, and an edit that changed
    // nothing makes none. The flag is cleared before the commit, so a call that came back here
    // during it would not commit twice.
    if (!wasteEdited_) return;
    wasteEdited_ = false;
    scene::CommitUndoStep(foundation::cmCompute);
}

void TComputeViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    TCustomCatalog::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    int col = -1, row = -1;
    const QPoint pos = event->position().toPoint();
    MouseToCell(pos.x(), pos.y(), col, row);
    const int index = ItemIndexOfCell(col, row);
    if (index < 0 || PreviewMode()) return;
    const int bit = DisplayBitOfColumn(col);
    if (bit < 0) return;
    // The row is looked up for this one call and not kept, because the commit that follows may
    // replace the rows.
    list_->Item(index)->ToggleDisplayFlag(bit);
    // The step's end recomputes a shown window: the rows are made again.
    scene::CommitUndoStep(foundation::cmCompute);
    viewport()->update();
}

// --- export

TComputeExportHooks& ComputeExportHooks() {
    // Made on the first call, so the hooks can be installed at any point of start-up without
    // depending on the order of static objects.
    static TComputeExportHooks hooks;
    return hooks;
}

void SetComputeExportHooks(TComputeExportHooks hooks) {
    ComputeExportHooks() = std::move(hooks);
}

// Copies the installed hooks, so a later SetComputeExportHooks does not reach a menu that already
// exists; change its Hooks member instead. The viewer is the menu's parent and deletes it.
TComputePopup::TComputePopup(TComputeViewer* viewer)
    : QMenu(viewer), Hooks(ComputeExportHooks()), viewer_(viewer) {
    exportAction_ = addAction(Q(T(ut::ExportResultsToHTML)));
    connect(exportAction_, &QAction::triggered, this, [this] { ExportResults(); });
    viewer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(viewer, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup(viewer_->mapToGlobal(pos)); });
}

bool TComputePopup::ExportResults() {
    const TComputeExportHooks& hooks = Hooks;
    const std::string caption = hooks.WindowCaption ? hooks.WindowCaption() : std::string();
    const std::string fileName =
        caption + (foundation::LanguageIndex() == 1 ? "calculation.htm" : " расчет.htm");
    const fs::path programFolder = platform::ProgramFolder();
    std::string exportPath;
    if (hooks.Settings) exportPath = hooks.Settings->ReadString("Compute", "ExportPath", "");
    // A kept path stays inside the program folder unless it was written as an absolute one.
    fs::path initialFolder = (programFolder / foundation::FormatPathToOs(exportPath)).lexically_normal();
    // A path ending in a separator has an empty last part: /opt/app/ becomes /opt/app, so the
    // dialog starts from a plain folder name.
    if (initialFolder.has_parent_path() && initialFolder.filename().empty())
        initialFolder = initialFolder.parent_path();
    const std::string filter = T(ut::WebPagesHtmHtm);
    const std::string title = T(ut::ExportingCalculationResults);
    std::string chosen;
    if (hooks.SaveDialog) {
        chosen = hooks.SaveDialog(filter, fileName, title, initialFolder.string(), "htm");
    } else {
        // Qt gets only the description before the first '|'; a filter without one is passed whole.
        // The hook above receives the full text.
        const QString qtFilter = Q(filter.substr(0, filter.find('|')));
        chosen =
            QFileDialog::getSaveFileName(viewer_, Q(title), Q((initialFolder / fileName).string()), qtFilter)
                .toStdString();
        // This dialog is not told a default extension, unlike the hook, so a name typed without
        // one gets it here.
        if (!chosen.empty() && fs::path(chosen).extension().empty()) chosen += ".htm";
    }
    if (chosen.empty()) return false;
    const fs::path chosenPath(chosen);
    const fs::path folder = chosenPath.parent_path();
    // The folder is kept before the export runs, so the choice is remembered even when writing the
    // page fails. A cancelled dialog has already returned and keeps the old path.
    if (hooks.Settings) {
        fs::path relative = folder.lexically_relative(programFolder);
        // With the program in C:/App, the folder C:/App/out is kept as "out". A folder on another
        // drive has no relative form, the result is empty, and the absolute path is kept instead.
        if (relative.empty()) relative = folder;
        std::string text = relative.generic_string();
        // The setting is stored with backslashes on each platform; reading it back goes through
        // FormatPathToOs.
        for (char& c : text)
            if (c == '/') c = '\\';
        hooks.Settings->WriteString("Compute", "ExportPath", text);
    }
    bool written = false;
    std::string reason;
    // A standard exception is turned into a reason for the message below, so both ways of failing
    // end in one message box and a false answer.
    try {
        written = viewer_->ExportHTML(folder.string(), chosenPath.filename().string());
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!written) {
        std::string text = T(ut::ExportPageFailed) + chosenPath.string();
        if (!reason.empty()) text += "\n" + reason;
        services::LoggedMessageBox(0, text, title, platform::MB_OK | platform::MB_ICONERROR);
    }
    return written;
}

// --- window

TComputeForm::TComputeForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
    ui::SetUpToolWindow(this);
    setWindowTitle(Q(T(ut::CalculationOnTiles)));
    setGeometry(0, 0, 480, 800);
    setFont(QFont("Tahoma"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    viewer_ = new TComputeViewer(this);
    viewer_->SetPreviewSize(64);
    layout->addWidget(viewer_);
    popup_ = new TComputePopup(viewer_);
    // Runs last because it measures the viewer and resizes the window. It also sets lastResult_,
    // which ShowCalculation reads for a new window instead of calculating twice.
    Compute();
}

bool TComputeForm::Compute() {
    // The grid is laid out for its window before the rows come.
    viewer_->ensurePolished();
    const bool handled = catalogue::Compute(viewer_->List(), true);
    lastResult_ = handled;
    viewer_->Rebuild();
    const QSize preferred = viewer_->GetPreferredSize();
    resize(preferred);
    // No screen is found when the window's centre lies outside all of them; the primary screen's
    // work area then sets the limits.
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect work = screen->availableGeometry();
        const QRect frame = frameGeometry();
        int width = preferred.width(), height = preferred.height();
        // Shrinks the window to end 10 pixels short of the work area. With a right edge at 1919
        // and the frame starting at 1500, the width becomes 409. A window starting beyond the edge
        // would come out negative, hence the minimum of 1 below.
        if (frame.right() > work.right()) width = work.right() - frame.left() - 10;
        if (frame.bottom() > work.bottom()) height = work.bottom() - frame.top() - 10;
        resize(std::max(1, width), std::max(1, height));
    }
    return handled;
}

void TComputeForm::RefreshGrid() {
    viewer_->viewport()->update();
}

bool ShowCalculation(QPointer<TComputeForm>& form, QWidget* parent,
                     const std::function<int(const std::string& text, unsigned flags)>& message) {
    bool found = false;
    // The QPointer turns null when the window is deleted, so the next call makes a new one rather
    // than using a dead pointer.
    if (!form) {
        form = new TComputeForm(parent);
        found = form->LastComputeResult();
    } else {
        found = form->Compute();
    }
    if (!found) {
        form->hide();
        if (message) message(std::string(UIText(66)), 64);
        return false;
    }
    // Opened beside the main window the first time; afterwards where the user left it.
    if (!form->Placed) {
        ui::PlaceBesideOwner(form, parent);
        // Set only once the window is really shown: a first run without tiles returns earlier and
        // leaves the placing for later.
        form->Placed = true;
    }
    form->show();
    form->raise();
    // The keyboard goes to the window the user asked for (Escape closes it).
    form->activateWindow();
    form->RefreshGrid();
    return true;
}

} // namespace catalogue
