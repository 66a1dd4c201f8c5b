/*
 * Shows items supplied by a derived class either as table rows or as preview cells that wrap to
 * the viewport width, with editing, hover previews and dragging on top. Layout runs through
 * Rebuild, which sizes columns before rows because the preview row count depends on the column
 * count. Painting requests previews as cells are drawn; a late one returns through
 * PreviewReadyRoutine, which looks the grid up in a locked set of living grids and queues a
 * repaint. One in-place editor is reused for all cells, and its EditRow decides whether its text
 * is passed on: -1 mutes it.
 */
#include "catalogue/CatalogGrid.h"

#include "catalogue/LargePreviewWindow.h"
#include "catalogue/PreviewGen.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <set>

namespace catalogue {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

const char* const kItemMimeType = "application/x-valtiro-catalog-item";

// The grids alive: a preview made late may name a grid that is gone.
std::mutex& LiveGridsMutex() {
    static std::mutex mutex;
    return mutex;
}
// Holds addresses only to compare them, so a stale pointer can be looked up without being
// dereferenced. Every access needs LiveGridsMutex held.
std::set<const void*>& LiveGrids() {
    static std::set<const void*> grids;
    return grids;
}

// Draws one line and shortens text that is too wide with an ellipsis at the right. A rectangle of
// negative width counts as width 0.
void DrawText(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment align) {
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, rect.width()));
    painter.drawText(rect, static_cast<int>(align | Qt::TextSingleLine), elided);
}

} // namespace

// --- catalogue grid

TCustomCatalog::TCustomCatalog(QWidget* parent) : TLabeledGrid(parent) {
    {
        std::lock_guard<std::mutex> lock(LiveGridsMutex());
        LiveGrids().insert(this);
    }
    SetRowSelect(true);
    SetDrawFocusSelected(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

TCustomCatalog::~TCustomCatalog() {
    // The editor goes first, while the grid its status callback captures is still whole. The erase
    // then waits for the lock, so a PreviewReadyRoutine call that has already found this grid
    // finishes posting before destruction goes on.
    DestroyEditor();
    std::lock_guard<std::mutex> lock(LiveGridsMutex());
    LiveGrids().erase(this);
}

void TCustomCatalog::DestroyEditor() {
    if (!editor_) return;
    // The editor's last status change (it loses the focus as it goes) reaches no grid.
    editor_->OnStatusChange = nullptr;
    // The QPointer turns null by itself on deletion, so a second call returns at once and
    // OpenEditor would create a new editor.
    delete editor_.data();
}

// Allows 14 pixels for each text line below the picture: size 32 with one line gives 46. The cast
// is there only because PreviewLineKind is not const; a negative line count is taken as 0.
int TCustomCatalog::PreviewCellHeight() const {
    const int lines = const_cast<TCustomCatalog*>(this)->PreviewLineKind(-1);
    return std::max(0, lines) * 14 + previewSize_;
}

void TCustomCatalog::SetPreviewMode(bool on) {
    if (previewMode_ == on) return;
    previewMode_ = on;
    Rebuild();
}

void TCustomCatalog::SetPreviewSize(int size) {
    if (size == previewSize_) return;
    previewSize_ = size;
    Rebuild();
}

void TCustomCatalog::SetTableColumnCount(int count) {
    columnCount_ = std::max(0, count);
    Rebuild();
}

void TCustomCatalog::SetNoHeaderRow(bool on) {
    noHeader_ = on;
    Rebuild();
}

std::string TCustomCatalog::ColumnCaption(int) {
    return {};
}

std::string TCustomCatalog::CellText(int, int) {
    return {};
}

bool TCustomCatalog::IsItemChecked(int) {
    return false;
}

// By default there is one line under a preview (the answer for -1), and it shows the caption. An
// override must answer both kinds of question.
int TCustomCatalog::PreviewLineKind(int line) {
    return line < 0 ? 1 : ckCaption;
}

std::string TCustomCatalog::PreviewLineText(int, int) {
    return {};
}

void TCustomCatalog::CellTextColor(int, int, QColor&) {}

void TCustomCatalog::SetCellText(int, int, const std::string&) {}

void TCustomCatalog::CellEditEnded(int) {}

bool TCustomCatalog::CanStartDrag(Qt::KeyboardModifiers, int, int) {
    return true;
}

bool TCustomCatalog::AcceptsDrop(TItemInfo*, TItemInfo*) {
    return false;
}

// The editor is hidden first because its cell may move or vanish. LayoutColumns must precede
// LayoutRows, which reads the new column count in preview mode.
void TCustomCatalog::Rebuild() {
    HideEditor();
    LayoutColumns();
    LayoutRows();
    UpdateScrollBars();
    viewport()->update();
}

// Measures the column's content in the current font and adds 10 pixels. For a caption 40 wide and
// a widest name of 60, the name column gets max(40, 60 + 10) + 10 = 80. Text, name and caption
// columns call the virtual item operations once per item, so the cost of a rebuild grows with the
// item count.
int TCustomCatalog::ColumnWidthOf(int column) {
    const QFontMetrics fm(font());
    const int count = ItemCount();
    const int captionWidth = noHeader_ ? 0 : fm.horizontalAdvance(Q(ColumnCaption(column)));
    int width = 0;
    switch (KindOf(column)) {
    // The item count is also the highest row number, so measuring it stands for the whole column.
    // The column caption plays no part in this width, nor in those of check boxes and previews.
    case ckRowNumber: width = fm.horizontalAdvance(QString::number(count)); break;
    case ckCheckBox: width = CheckBoxGlyphSize().width(); break;
    case ckPreview: width = previewSize_; break;
    case ckDisplayName:
    case ckCaption: {
        int widest = 0;
        for (int i = 0; i < count; ++i)
            if (TItemInfo* item = ItemAt(i))
                widest = std::max(
                    widest, fm.horizontalAdvance(Q(KindOf(column) == ckDisplayName ? item->GetDisplayName()
                                                                                   : item->GetCaption())));
        width = std::max(captionWidth, widest + 10);
        break;
    }
    case ckText:
    case ckEditText: {
        int widest = 0;
        for (int i = 0; i < count; ++i)
            widest = std::max(widest, fm.horizontalAdvance(Q(CellText(i, column))));
        width = std::max(captionWidth, widest);
        break;
    }
    default: width = captionWidth; break;
    }
    return width + 10;
}

void TCustomCatalog::LayoutColumns() {
    if (previewMode_) {
        const int cellWidth = PreviewCellWidth();
        // Only whole cells count: a viewport 200 wide with cells of 34 fits 5. With just 3 items
        // the grid gets 3 columns, and a viewport narrower than one cell gives none.
        const int fit = cellWidth > 0 ? viewport()->width() / cellWidth : 0;
        SetColCount(std::min(ItemCount(), fit));
        SetDefaultColWidth(cellWidth);
    } else {
        SetColCount(columnCount_);
        for (int c = 0; c < columnCount_; ++c)
            SetColWidth(c, ColumnWidthOf(c));
    }
}

void TCustomCatalog::LayoutRows() {
    const int count = ItemCount();
    if (previewMode_) {
        const int cols = ColCount();
        SetFixedRows(0);
        // Rounds up so that a partly filled last row is kept: 11 items in 5 columns give (11 + 4)
        // / 5 = 3 rows. Without columns there are no rows, which also avoids a division by zero.
        SetRowCount(cols > 0 ? (count + cols - 1) / cols : 0);
        SetDefaultRowHeight(PreviewCellHeight());
    } else if (noHeader_) {
        SetFixedRows(0);
        SetRowCount(count);
        SetDefaultRowHeight(previewSize_);
    } else {
        SetRowCount(count + 1);
        SetDefaultRowHeight(previewSize_);
        SetRowHeight(0, QFontMetrics(font()).height() + 4);
        // The header is fixed only when at least one data row follows it; an empty table has the
        // header row alone and no fixed rows.
        SetFixedRows(RowCount() > 1 ? 1 : 0);
    }
    // Items or the mode may have changed under the current cell, so it is tested against the new
    // layout. It stays where it is if it still holds an item.
    if (!SelectCell(Col(), Row())) {
        // The current cell moves to the first item (when there is one).
        if (count > 0) SelectItem(0);
    }
}

void TCustomCatalog::resizeEvent(QResizeEvent* event) {
    TLabeledGrid::resizeEvent(event);
    // Only the preview layout depends on the viewport width; table columns are sized from their
    // content.
    if (previewMode_) Rebuild();
}

void TCustomCatalog::showEvent(QShowEvent* event) {
    TLabeledGrid::showEvent(event);
    Rebuild();
}

// Preview mode asks for nine cells across, whatever the present width. With size 32, one text line
// and 10 items this is 9 * 34 + 25 = 331 wide and (10 + 8) / 9 = 2 rows high, 2 * (46 + 4) - 1 =
// 99. Table mode adds up the current widths and heights, so the grid must be laid out before the
// answer is useful.
QSize TCustomCatalog::GetPreferredSize() {
    if (previewMode_) {
        const int count = ItemCount();
        return QSize(9 * PreviewCellWidth() + 25, (count + 8) / 9 * (PreviewCellHeight() + 4) - 1);
    }
    int width = 0;
    for (int c = 0; c < ColCount(); ++c)
        width += ColWidth(c);
    int height = 0;
    for (int r = 0; r < RowCount(); ++r)
        height += RowHeight(r);
    return QSize(width + ColCount() + 1, height + RowCount() + 1);
}

// Returns -1 for the header row, since 0 - 1 is negative, and for the blank cells after the last
// item. With 11 items in 5 columns, cell (0, 2) is item 10 and cell (1, 2) is no item.
int TCustomCatalog::ItemIndexOfCell(int col, int row) {
    if (col < 0 || row < 0) return -1;
    int index = -1;
    if (previewMode_)
        index = ColCount() * row + col;
    else
        index = row - DataRowOffset();
    return index >= 0 && index < ItemCount() ? index : -1;
}

int TCustomCatalog::ItemIndexAt(int x, int y) {
    const int count = ItemCount();
    if (count <= 0) return -1;
    int col = -1, row = -1;
    MouseToCell(x, y, col, row);
    if (row < 0) return -1;
    if (!previewMode_ && !noHeader_ && row == 0) return -1;
    const int index = previewMode_ ? ColCount() * row + col : row - DataRowOffset();
    // The upper limit is the count itself, not the last index: with 11 items in 5 columns, cell
    // (4, 2) gives 14 and is cut to 11. Callers must therefore check the result against ItemCount
    // before they use ItemAt.
    return std::clamp(index, 0, count);
}

// The reverse of ItemIndexOfCell. In 5 preview columns, item 7 lies at column 2, row 1; in a table
// with a header it is row 8, with column 0 standing for the whole row.
void TCustomCatalog::CellOfItem(int index, int& col, int& row) {
    col = row = -1;
    if (index < 0 || index >= ItemCount()) return;
    if (previewMode_) {
        const int cols = ColCount();
        if (cols <= 0) return;
        col = index % cols;
        row = index / cols;
    } else {
        col = 0;
        row = index + DataRowOffset();
    }
}

void TCustomCatalog::SelectItem(int index) {
    int col = -1, row = -1;
    CellOfItem(index, col, row);
    if (col < 0) return;
    // Keeps the user's column when only the row changes, limited to the columns that exist.
    // Preview mode needs the column from CellOfItem, as it is part of the item's position.
    if (!previewMode_) col = std::clamp(Col(), 0, std::max(0, ColCount() - 1));
    SetCurrentCell(col, row);
}

int TCustomCatalog::CurrentItemIndex() {
    return ItemIndexOfCell(Col(), Row());
}

// Lets the current cell rest only where there is an item, which rules out the header and the blank
// end of the last preview row. LayoutRows uses the same test.
bool TCustomCatalog::SelectCell(int col, int row) {
    return ItemIndexOfCell(col, row) >= 0;
}

// --- drawing

void TCustomCatalog::DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected) {
    const QPalette& pal = palette();
    if (row >= FixedRows())
        painter.fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    painter.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    if (previewMode_) {
        const int index = col + row * ColCount();
        if (index >= 0 && index < ItemCount()) DrawPreviewCell(painter, index, rect);
        return;
    }
    if (!noHeader_ && row == 0) {
        if (col < columnCount_) DrawText(painter, rect, Q(ColumnCaption(col)), Qt::AlignCenter);
        return;
    }
    const int index = row - DataRowOffset();
    if (index < 0 || index >= ItemCount()) return;
    // CellTextColor starts from the pen colour already chosen for the selection state, so an
    // override that leaves it alone keeps the text readable on the highlight.
    QColor colour = painter.pen().color();
    CellTextColor(index, col, colour);
    painter.setPen(colour);
    DrawTableCell(painter, index, col, rect);
}

void TCustomCatalog::DrawPreviewCell(QPainter& painter, int index, const QRect& rect) {
    TItemInfo* item = ItemAt(index);
    if (!item) return;
    const int s = previewSize_;
    if (item->ShowsPreview()) {
        int col = -1, row = -1;
        CellOfItem(index, col, row);
        // A null result draws no picture for now; the cell passed along tells PreviewReadyRoutine
        // what to repaint once the preview exists. The text lines below are drawn either way.
        if (TPreviewBitmap* bitmap = GetPreview(
                item, s, col, row, render::TPreviewReadyEvent{&PreviewReadyRoutine, this}, nullptr))
            painter.drawImage(rect.topLeft() + QPoint(1, 1), bitmap->Image);
    }
    const int lines = PreviewLineKind(-1);
    if (lines <= 0) return;
    const int top = rect.top() + s + 1;
    // QRect's bottom is the last row inside, hence the + 1. For a cell 46 high with size 32, the
    // text starts 33 below the top and one line gets 46 - 33 = 13 pixels. A cell too short gives
    // height 0 rather than a negative one.
    const int lineHeight = std::max(0, rect.bottom() + 1 - top) / lines;
    for (int line = 0; line < lines; ++line) {
        const QRect lineRect(rect.left(), top + line * lineHeight, rect.width(), lineHeight);
        QString text;
        switch (PreviewLineKind(line)) {
        case ckDisplayName: text = Q(item->GetDisplayName()); break;
        case ckText: text = Q(PreviewLineText(index, line)); break;
        case ckCaption: text = Q(item->GetCaption()); break;
        // An unknown kind draws nothing, but the line keeps its space, because positions come from
        // the line number.
        default: continue;
        }
        DrawText(painter, lineRect, text, Qt::AlignCenter);
    }
}

void TCustomCatalog::DrawTableCell(QPainter& painter, int index, int column, const QRect& rect) {
    TItemInfo* item = ItemAt(index);
    switch (KindOf(column)) {
    case ckRowNumber: DrawText(painter, rect, QString::number(index + 1), Qt::AlignCenter); break;
    case ckCheckBox: DrawCheckBox(painter, rect, IsItemChecked(index) ? 1 : 0, isEnabled(), this); break;
    case ckPreview:
        if (item && item->ShowsPreview()) {
            // The repaint needs the grid row, not the item index, so the header offset is added
            // back.
            int col = column, row = index + DataRowOffset();
            if (TPreviewBitmap* bitmap =
                    GetPreview(item, previewSize_, col, row,
                               render::TPreviewReadyEvent{&PreviewReadyRoutine, this}, nullptr))
                painter.drawImage(rect.left() + (rect.width() - bitmap->Width()) / 2,
                                  rect.top() + (rect.height() - bitmap->Height()) / 2, bitmap->Image);
        }
        break;
    case ckDisplayName:
        if (item)
            DrawText(painter, rect.adjusted(2, 0, -2, 0), Q(item->GetDisplayName()),
                     Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ckText:
    case ckEditText: DrawText(painter, rect, Q(CellText(index, column)), Qt::AlignCenter); break;
    case ckCaption:
        if (item)
            DrawText(painter, rect.adjusted(2, 0, -2, 0), Q(item->GetCaption()),
                     Qt::AlignLeft | Qt::AlignVCenter);
        break;
    default: break;
    }
}

// The address is looked up before the cast, so a grid that is gone is never touched. The lock is
// held until the repaint is posted; otherwise the destructor could run between the check and the
// post.
void TCustomCatalog::PreviewReadyRoutine(void* self, TItemInfo*, int column, int row) {
    std::lock_guard<std::mutex> lock(LiveGridsMutex());
    if (!LiveGrids().count(self)) return;
    static_cast<TCustomCatalog*>(self)->PostRepaintCell(column, row);
}

// Passing this as the context makes Qt drop the queued call if the grid is destroyed before it
// runs. If the grid was laid out again meanwhile, the cell may hold another item, and the repaint
// simply draws what is there now.
void TCustomCatalog::PostRepaintCell(int col, int row) {
    // Queued: the preview may be made on another thread or while this grid paints.
    QMetaObject::invokeMethod(
        this, [this, col, row] { InvalidateCell(col, row); }, Qt::QueuedConnection);
}

// --- the in-place editor

void TCustomCatalog::OpenEditor(int col, int row) {
    // Refuses cells without an item and preview mode, but does not look at the column kind; both
    // callers here test for ckEditText first.
    const int index = ItemIndexOfCell(col, row);
    if (index < 0 || previewMode_) return;
    if (!editor_) {
        editor_ = new TCustomCatalogEdit(viewport());
        editor_->setFrame(false);
        // Every status change while EditRow is set writes the text through SetCellText, not just
        // the last one. The item is worked out from the cell each time, so a row that no longer
        // holds an item is not written.
        editor_->OnStatusChange = [this](ui::TEditControl*, ui::TChangeStatus status) {
            if (!editor_ || editor_->EditRow < 0) return;
            const int item = ItemIndexOfCell(editor_->EditCol, editor_->EditRow);
            if (item >= 0) SetCellText(item, editor_->EditCol, editor_->text().toStdString());
            if (status == ui::csFinished) {
                editor_->hide();
                // Cleared before the focus moves to the grid, so a status change raised by that
                // move stops at the first check. EditCol keeps its value for CellEditEnded below.
                editor_->EditRow = -1;
                setFocus();
                viewport()->update();
                CellEditEnded(editor_->EditCol);
            }
        };
    }
    const QRect rect = CellRect(col, row);
    const int height = std::min(rect.height(), editor_->sizeHint().height());
    editor_->EditCol = col;
    editor_->EditRow = -1; // no status while it is filled
    // Centres the editor in the cell: a row 32 high and an editor 20 high leave 6 pixels above.
    // The width never drops below 1, however narrow the column.
    editor_->setGeometry(rect.left() + 1, rect.top() + (rect.height() - height) / 2,
                         std::max(1, rect.width() - 2), height);
    editor_->SetTextSilently(Q(CellText(index, col)));
    // From here on changes belong to this cell. Setting it before the text was filled in could
    // send the cell's own old text back through SetCellText.
    editor_->EditRow = row;
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
}

void TCustomCatalog::HideEditor() {
    if (editor_ && editor_->isVisible()) {
        // Muting comes before hiding, because losing the focus can raise a status change. Text
        // already passed on by earlier changes stays; CellEditEnded is not called on this path.
        editor_->EditRow = -1;
        editor_->hide();
    }
}

// --- mouse and keys

void TCustomCatalog::mousePressEvent(QMouseEvent* event) {
    HideEditor();
    TLabeledGrid::mousePressEvent(event);
}

void TCustomCatalog::mouseDoubleClickEvent(QMouseEvent* event) {
    HideEditor();
    if (event->button() != Qt::LeftButton || previewMode_) {
        // Other buttons and preview mode treat the second click of a quick pair as an ordinary
        // press, so fast clicking still selects.
        TLabeledGrid::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    int col = -1, row = -1;
    const QPoint pos = event->position().toPoint();
    MouseToCell(pos.x(), pos.y(), col, row);
    if (col >= 0 && col < columnCount_ && KindOf(col) == ckEditText && ItemIndexOfCell(col, row) >= 0) {
        SetCurrentCell(col, row);
        OpenEditor(col, row);
    }
}

void TCustomCatalog::StartDrag() {
    dragging_ = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData();
    mime->setData(kItemMimeType, QByteArray::number(CurrentItemIndex()));
    drag->setMimeData(mime);
    // exec returns only when the drag is over, and events keep arriving meanwhile; dragging_ tells
    // the plain-drag branch of mouseMoveEvent that one is running. The drag owns the mime data,
    // and Qt disposes of the drag object.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
    dragging_ = false;
}

void TCustomCatalog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        // Ctrl with the left button starts a drag without asking DragStartAllowed or CanStartDrag.
        // An acceptance left from before is cleared first, so that dropEvent acts only on what
        // this drag has found.
        if (event->modifiers() & Qt::ControlModifier) {
            DropAccepted = false;
            StartDrag();
            return;
        }
        if (DragStartAllowed && !dragging_ && CanStartDrag(event->modifiers(), pos.x(), pos.y())) {
            StartDrag();
            return;
        }
        // Selecting with the button held: a plain move, no range, the hover window as it is.
        return;
    }
    UpdateHoverPreview(pos);
}

void TCustomCatalog::UpdateHoverPreview(const QPoint& pos) {
    if (!HoverPreview) return;
    const int index = ItemIndexAt(pos.x(), pos.y());
    // ItemIndexAt can return the count for the space after the last item; that and the header
    // become a null item here, which hides the window.
    TItemInfo* item = index >= 0 && index < ItemCount() ? ItemAt(index) : nullptr;
    if (!item || !item->ShowsPreview()) {
        HideHoverPreview();
        return;
    }
    int col = -1, row = -1;
    CellOfItem(index, col, row);
    QRect rect = CellRect(col, row);
    // In a table the window is placed against the whole row, from the first column to the last, so
    // it does not shift as the mouse crosses columns.
    if (!previewMode_) rect = CellRect(0, row).united(CellRect(ColCount() - 1, row));
    rect = QRect(viewport()->mapToGlobal(rect.topLeft()), rect.size());
    const int size = item->IsFolderWithPreview() ? HoverFolderSize : HoverSize;
    PreviewWindowsList()
        .PreviewWindowOfClass(HoverWindowClass)
        ->Show(item, HoverAnchor.data(), HoverAnchoredAtBottom, HoverWithCaption, rect, size);
}

void TCustomCatalog::HideHoverPreview() {
    PreviewWindowsList().HidePreview(HoverWindowClass);
}

void TCustomCatalog::leaveEvent(QEvent* event) {
    TLabeledGrid::leaveEvent(event);
    if (HoverPreview) HideHoverPreview();
}

bool TCustomCatalog::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ContextMenu && HoverPreview) HideHoverPreview();
    return TLabeledGrid::viewportEvent(event);
}

void TCustomCatalog::focusOutEvent(QFocusEvent* event) {
    TLabeledGrid::focusOutEvent(event);
    if (HoverPreview) HideHoverPreview();
}

// Typing a printable character on an editable cell opens the editor and hands it the same key.
// OpenEditor has selected the old text, so typing 5 over 12 leaves 5 rather than 125. Without the
// forwarded copy the first character would be lost.
void TCustomCatalog::keyPressEvent(QKeyEvent* event) {
    const bool editorHidden = !editor_ || !editor_->isVisible();
    if (!previewMode_ && editorHidden && !event->text().isEmpty() && event->text().at(0).isPrint() &&
        Col() < columnCount_ && KindOf(Col()) == ckEditText && ItemIndexOfCell(Col(), Row()) >= 0) {
        OpenEditor(Col(), Row());
        if (editor_ && editor_->isVisible()) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                           event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QCoreApplication::sendEvent(editor_.data(), &copy);
        }
        event->accept();
        return;
    }
    TLabeledGrid::keyPressEvent(event);
}

void TCustomCatalog::changeEvent(QEvent* event) {
    TLabeledGrid::changeEvent(event);
    // Column widths and the header height come from font metrics, so a new font needs a full
    // layout, while new colours need only a repaint.
    if (event->type() == QEvent::FontChange) {
        if (editor_) editor_->setFont(font());
        Rebuild();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

// --- drags inside

void TCustomCatalog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && event->mimeData()->hasFormat(kItemMimeType))
        event->acceptProposedAction();
    else
        TLabeledGrid::dragEnterEvent(event);
}

void TCustomCatalog::dragMoveEvent(QDragMoveEvent* event) {
    // Read afresh on every move: an accepted target becomes the current item through SelectItem,
    // so the next move is judged from there.
    const int current = CurrentItemIndex();
    if (event->source() != this || current < 0) {
        TLabeledGrid::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    const int index = ItemIndexAt(pos.x(), pos.y());
    TItemInfo* target = index >= 0 && index < ItemCount() ? ItemAt(index) : nullptr;
    // The target is null over the header or past the last item, so an AcceptsDrop override must
    // cope with that.
    if (AcceptsDrop(ItemAt(current), target)) {
        SelectItem(index);
        DropAccepted = true;
    }
}

void TCustomCatalog::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        TLabeledGrid::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // DropItems runs only if AcceptsDrop agreed to a target during the drag; the flag is then
    // cleared so that one acceptance serves one drop.
    if (DropAccepted) {
        DropItems();
        DropAccepted = false;
    }
}

} // namespace catalogue
