#pragma once
// The catalogue grid: on the labelled grid (LabeledGrid.h), it shows catalogue items either as a
// table with typed columns or as a field of preview cells (TCustomCatalog). A concrete grid
// supplies the items and the meaning of the columns through the virtual operations; the grid draws
// previews, names, captions, texts and check boxes, edits kind-6 cells in place, shows the hover
// window over the item under the mouse, moves items by dragging inside itself and exports what it
// shows as an HTML page.
//
// The header row (table mode) stays at the top while the data rows scroll. UI thread only.
#include "catalogue/LabeledGrid.h"
#include "ui/EditControl.h"

#include <QPointer>

#include <string>
#include <vector>

class QPainter;

namespace render {
class TItemInfo;
}

namespace catalogue {

using TItemInfo = render::TItemInfo;

// The in-place editor of a catalogue grid: remembers the cell it edits.
class TCustomCatalogEdit : public ui::TEditControl {
public:
    explicit TCustomCatalogEdit(QWidget* parent) : ui::TEditControl(parent) {}
    int EditCol = -1;
    int EditRow = -1;
};

// Column and line kinds (the low 7 bits of ColumnKind).
enum TCatalogColumnKind {
    ckRowNumber = 1,
    ckCheckBox = 2,
    ckPreview = 3,
    ckDisplayName = 4,
    ckText = 5,
    ckEditText = 6,
    ckCaption = 7,
};

// The message that repaints one cell (column, row) once its preview has been made.
inline constexpr int kRepaintCellMessage = 1125;

class TCustomCatalog : public TLabeledGrid {
public:
    explicit TCustomCatalog(QWidget* parent = nullptr);
    ~TCustomCatalog() override;

    // --- fields
    bool PreviewMode() const { return previewMode_; }
    void SetPreviewMode(bool on);
    int PreviewSize() const { return previewSize_; }
    void SetPreviewSize(int size);
    int PreviewCellWidth() const { return previewSize_ + 2; }
    int PreviewCellHeight() const;
    bool HoverPreview = false;
    bool HoverWithCaption = true;
    int HoverSize = 256;
    int HoverFolderSize = 800;
    QPointer<QWidget> HoverAnchor;
    std::string HoverWindowClass; // empty: the large preview window
    bool DragStartAllowed = false;
    int TableColumnCount() const { return columnCount_; }
    void SetTableColumnCount(int count);
    bool NoHeaderRow() const { return noHeader_; }
    void SetNoHeaderRow(bool on);
    bool DropAccepted = false;
    bool HoverAnchoredAtBottom = false;

    // --- virtual operations, in slot order
    // Lays the grid out again.
    virtual void Rebuild();
    virtual int ItemCount() = 0;
    virtual TItemInfo* ItemAt(int index) = 0;
    virtual std::string ColumnCaption(int column);
    virtual int ColumnKind(int column) = 0;
    virtual std::string CellText(int index, int column);
    virtual bool IsItemChecked(int index);
    // -1: the number of text lines under a preview; otherwise the line's kind.
    virtual int PreviewLineKind(int line);
    virtual std::string PreviewLineText(int index, int line);
    virtual void CellTextColor(int index, int column, QColor& colour);
    virtual void SetCellText(int index, int column, const std::string& text);
    // The in-place edit of a column was finished (Enter, or the editor lost the focus).
    virtual void CellEditEnded(int column);
    virtual bool CanStartDrag(Qt::KeyboardModifiers keys, int x, int y);
    virtual bool AcceptsDrop(TItemInfo* dragged, TItemInfo* target);
    virtual void DropItems() {}

    // --- operations
    // Width and height the grid asks for.
    QSize GetPreferredSize();
    // The item index under a viewport point (-1 without items or on the header row), limited to
    // 0 ... ItemCount (the count stands for the place after the last item).
    int ItemIndexAt(int x, int y);
    // The cell of an item (-1, -1 outside the items).
    void CellOfItem(int index, int& col, int& row);
    void SelectItem(int index);
    int CurrentItemIndex();
    // The column kind of a table column (low 7 bits).
    int KindOf(int column) { return ColumnKind(column) & 0x7F; }
    // Writes the page "fileName" into the folder, its pictures into "<base>_files" beside it.
    bool ExportHTML(const std::string& folder, const std::string& fileName);

    // The in-place editor (nil until first opened).
    TCustomCatalogEdit* Editor() const { return editor_.data(); }
    void OpenEditor(int col, int row);
    void HideEditor();
    // Frees the editor without handing its text on (before the grid goes).
    void DestroyEditor();
    // Repaints a cell later (the waiting-cell message).
    void PostRepaintCell(int col, int row);
    // The hover window: shows the item under the viewport point or hides it.
    void UpdateHoverPreview(const QPoint& pos);
    void HideHoverPreview();

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected) override;
    bool SelectCell(int col, int row) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A context menu takes the mouse: the grid would see no leave, and the hover window would stay.
    bool viewportEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The table-mode width of a column by its kind.
    int ColumnWidthOf(int column);
    int DataRowOffset() const { return noHeader_ ? 0 : 1; }
    // The item of a cell (nil outside the items).
    int ItemIndexOfCell(int col, int row);

private:
    void LayoutColumns();
    void LayoutRows();
    void DrawPreviewCell(QPainter& painter, int index, const QRect& rect);
    void DrawTableCell(QPainter& painter, int index, int column, const QRect& rect);
    void StartDrag();
    void EditorChanged();
    void EditorFinished();
    static void PreviewReadyRoutine(void* self, TItemInfo* item, int column, int row);
    void WritePictureLine(std::vector<std::string>& lines, TItemInfo* item, int rowNumber,
                          const std::string& pictureFolder, const std::string& pictureFolderName);

    QPointer<TCustomCatalogEdit> editor_;
    bool previewMode_ = false;
    int previewSize_ = 32;
    int columnCount_ = 0;
    bool noHeader_ = false;
    bool dragging_ = false;
};

// Text as HTML: &, <, > and " escaped.
std::string HtmlEscape(const std::string& text);
// A name that is safe as a file name: letters, digits, ".", "_" and "-" kept, every other byte
// "_", no leading dot, never empty.
std::string SafePictureName(const std::string& name);

} // namespace catalogue