#pragma once
// The calculation window: a tool window holding the grid of calculation rows (TComputeViewer),
// whose pop-up menu exports the table as an HTML page (TComputePopup).
//
// The viewer takes its layout once, when it is made: 12 columns when the installed price list has
// records, 5 (no prices) otherwise. A double click on a column toggles that column's display flag
// of the row (a cleared flag greys the cell); column 7 edits the waste in percent, with "." or ","
// as the decimal separator, and the total follows while the user types. Each toggle, and each
// edit of the waste once it ends, closes an undo step of its own.
#include "catalogue/CatalogGrid.h"
#include "catalogue/Compute.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

namespace foundation {
class TSettings;
}

namespace catalogue {

class TComputeViewer : public TCustomCatalog {
public:
    explicit TComputeViewer(QWidget* parent = nullptr);
    ~TComputeViewer() override;

    TComputeList* List() const { return list_; }
    // Whether the layout has prices (12 columns).
    bool WithPrices() const { return withPrices_; }

    int ItemCount() override;
    TItemInfo* ItemAt(int index) override;
    std::string ColumnCaption(int column) override;
    int ColumnKind(int column) override;
    std::string CellText(int index, int column) override;
    int PreviewLineKind(int line) override;
    std::string PreviewLineText(int index, int line) override;
    void CellTextColor(int index, int column, QColor& colour) override;
    void SetCellText(int index, int column, const std::string& text) override;
    void CellEditEnded(int column) override;

    // The display flag a column shows (-1: none).
    int DisplayBitOfColumn(int column) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TComputeInfo* Row(int index);

    TComputeList* list_ = nullptr; // owned
    bool withPrices_ = false;
    // The edit of the waste in progress changed the tile set (its step is still open).
    bool wasteEdited_ = false;
};

// What the export asks of the shell: the window caption of the project, the settings that keep
// [Compute] ExportPath, and the save dialog (answers the chosen file, empty when cancelled). The
// shell installs them; without them the caption is empty, the path is not kept and a plain file
// dialog asks.
struct TComputeExportHooks {
    std::function<std::string()> WindowCaption;
    foundation::TSettings* Settings = nullptr;
    std::function<std::string(const std::string& filter, const std::string& fileName,
                              const std::string& title, const std::string& initialFolder,
                              const std::string& defaultExt)>
        SaveDialog;
};
void SetComputeExportHooks(TComputeExportHooks hooks);
TComputeExportHooks& ComputeExportHooks();

// The pop-up menu of the calculation grid.
class TComputePopup : public QMenu {
public:
    explicit TComputePopup(TComputeViewer* viewer);
    // Asks for the page and exports the grid; answers whether a page was written.
    bool ExportResults();
    // What this menu asks of the shell (the installed hooks at first).
    TComputeExportHooks Hooks;
    QAction* ExportAction() const { return exportAction_; }

private:
    TComputeViewer* viewer_;
    QAction* exportAction_ = nullptr;
};

class TComputeForm : public QWidget {
public:
    explicit TComputeForm(QWidget* parent = nullptr);

    TComputeViewer* Viewer() const { return viewer_; }
    TComputePopup* Popup() const { return popup_; }
    // Runs the calculation into the grid and sizes the window to it; answers whether any laid
    // tile took part.
    bool Compute();
    void RefreshGrid();
    // What the last run answered.
    bool LastComputeResult() const { return lastResult_; }
    // Whether it was placed beside its owner (the first time it showed).
    bool Placed = false;

private:
    bool lastResult_ = false;
    TComputeViewer* viewer_ = nullptr;
    TComputePopup* popup_ = nullptr;
};

// The calculation of materials of the current project: the window is made on first use (with the
// parent given) and kept in form; when the calculation found laid tiles the window is shown with
// its grid repainted and the answer is true; otherwise the message "There are no tiles in the
// project" goes out with the information icon (flags 64), the window stays hidden and the answer
// is false.
bool ShowCalculation(QPointer<TComputeForm>& form, QWidget* parent,
                     const std::function<int(const std::string& text, unsigned flags)>& message);

} // namespace catalogue
