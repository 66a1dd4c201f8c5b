/*
 * Computes where each cell lies from two vectors of column widths and row heights, and derives the
 * scroll ranges, hit testing, painting and the current cell from them. Nothing in the viewport is
 * moved when scrolling: the bar values are subtracted whenever a rectangle is worked out, and a
 * repaint does the rest. Mouse and keyboard input ends in SetCurrentCell, which asks the derived
 * grid's SelectCell before moving. The caption is a sibling widget in the grid's parent, so the
 * grid's event handlers copy its position, visibility, enabled state and layout direction across.
 */
#include "catalogue/LabeledGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace catalogue {

// --- caption label

TGridCaptionLabel::TGridCaptionLabel(TLabeledGrid* grid) : QLabel(grid->parentWidget()), grid_(grid) {
    // The label is a sibling of the grid and inherits neither state from it, so both are copied
    // here and again in changeEvent.
    setEnabled(grid->isEnabled());
    setLayoutDirection(grid->layoutDirection());
}

// A new width shifts where the label must start to keep its gap to the grid. PlaceLabel only moves
// the label, so this does not loop. SetLabelFont relies on this handler to be placed again.
void TGridCaptionLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    grid_->PlaceLabel();
}

// --- labelled grid

TLabeledGrid::TLabeledGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Move events then reach the viewport with no button held, which a derived grid needs to
    // follow the mouse.
    viewport()->setMouseTracking(true);
    // Thumb tracking: the cells follow the scroll bar's thumb while it is dragged.
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
}

// The label belongs to the grid's parent, so it would outlive the grid without this delete. If the
// parent has already destroyed it, the QPointer is null and the delete does nothing.
TLabeledGrid::~TLabeledGrid() {
    delete label_.data();
}

QString TLabeledGrid::Caption() const {
    return label_ ? label_->text() : QString();
}

// Turning the label on first guarantees label_ is set for the lines below. PlaceLabel is called
// outright because adjustSize sends no resize event when the new text happens to have the same
// size.
void TLabeledGrid::SetCaption(const QString& caption) {
    SetCaptionLabelIsOn(true);
    label_->setText(caption);
    label_->adjustSize();
    PlaceLabel();
}

void TLabeledGrid::SetCaptionLabelIsOn(bool on) {
    if (on && !label_) {
        label_ = new TGridCaptionLabel(this);
        // Without a parent the label would open as a window of its own, so it stays hidden.
        // isHidden tells an explicitly hidden grid from one whose parent is merely not shown yet.
        label_->setVisible(parentWidget() && !isHidden());
        PlaceLabel();
    } else if (!on && label_) {
        // Deleting the label resets the QPointer, so CaptionLabelIsOn turns false by itself.
        delete label_.data();
    }
}

void TLabeledGrid::SetLabelSpacing(int spacing) {
    labelSpacing_ = spacing;
    PlaceLabel();
}

// Without a label this answers the grid's own font.
QFont TLabeledGrid::LabelFont() const {
    return label_ ? label_->font() : font();
}

void TLabeledGrid::SetLabelFont(const QFont& labelFont) {
    SetCaptionLabelIsOn(true);
    label_->setFont(labelFont);
    label_->adjustSize();
}

void TLabeledGrid::FollowParent() {
    // Qt hides a widget when its parent changes, so the label's visibility is set again after the
    // move. With no new parent it stays hidden.
    if (label_ && label_->parentWidget() != parentWidget()) {
        label_->setParent(parentWidget());
        label_->setVisible(!isHidden() && parentWidget());
    }
}

// geometry() is in the parent's coordinates, the same ones the label is moved in, so FollowParent
// must come first. A grid at left 100, top 20, height 200 with a 40 x 16 label and spacing 3 puts
// the label at x = 100 - 40 - 3 = 57 and y = 20 + 92 = 112.
void TLabeledGrid::PlaceLabel() {
    if (!label_) return;
    FollowParent();
    const QRect r = geometry();
    label_->move(r.left() - label_->width() - labelSpacing_, r.top() + (r.height() - label_->height()) / 2);
}

void TLabeledGrid::moveEvent(QMoveEvent* event) {
    QAbstractScrollArea::moveEvent(event);
    PlaceLabel();
}

void TLabeledGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    PlaceLabel();
    // The scroll ranges depend on the viewport's size, so they are worked out again after each
    // resize.
    UpdateScrollBars();
}

void TLabeledGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (label_) {
        FollowParent();
        label_->show();
    }
}

void TLabeledGrid::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Hide events also come when an ancestor is hidden. The label then disappears with that
    // ancestor, so it is hidden here only when the grid itself was.
    if (label_ && isHidden()) label_->hide();
}

void TLabeledGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (!label_) return;
    switch (event->type()) {
    case QEvent::EnabledChange: label_->setEnabled(isEnabled()); break;
    case QEvent::LayoutDirectionChange: label_->setLayoutDirection(layoutDirection()); break;
    // PlaceLabel moves the label into the new parent through FollowParent before it computes the
    // position.
    case QEvent::ParentChange: PlaceLabel(); break;
    default: break;
    }
}

// Existing columns keep their widths and added ones get the default. The current column is pulled
// back to the last one: going from 5 columns to 3 with column 4 current leaves column 2.
// SizeChanged comes last, when widths and scroll ranges already agree.
void TLabeledGrid::SetColCount(int count) {
    count = std::max(0, count);
    if (count == ColCount()) return;
    colWidths_.resize(static_cast<std::size_t>(count), defaultColWidth_);
    col_ = std::min(col_, std::max(0, count - 1));
    UpdateScrollBars();
    SizeChanged();
}

void TLabeledGrid::SetRowCount(int count) {
    count = std::max(0, count);
    if (count == RowCount()) return;
    rowHeights_.resize(static_cast<std::size_t>(count), defaultRowHeight_);
    // Keeps the fixed rows within the rows that exist, as FixedHeight and the cell loops count on.
    fixedRows_ = std::min(fixedRows_, count);
    row_ = std::min(row_, std::max(0, count - 1));
    UpdateScrollBars();
    SizeChanged();
}

// The count is limited to the present rows, so SetRowCount has to come first: on an empty grid
// this gives 0. A current row that falls among the fixed ones moves to the first row below them.
void TLabeledGrid::SetFixedRows(int count) {
    fixedRows_ = std::clamp(count, 0, RowCount());
    if (row_ < fixedRows_) row_ = fixedRows_;
    UpdateScrollBars();
    viewport()->update();
}

// Overwrites widths set singly with SetColWidth, so those calls belong after this one.
void TLabeledGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = width;
    std::fill(colWidths_.begin(), colWidths_.end(), width);
    UpdateScrollBars();
    viewport()->update();
}

void TLabeledGrid::SetDefaultRowHeight(int height) {
    defaultRowHeight_ = height;
    std::fill(rowHeights_.begin(), rowHeights_.end(), height);
    UpdateScrollBars();
    viewport()->update();
}

// An index outside the grid gives 0, where indexing the vector would be undefined.
int TLabeledGrid::ColWidth(int col) const {
    return col >= 0 && col < ColCount() ? colWidths_[static_cast<std::size_t>(col)] : 0;
}

int TLabeledGrid::RowHeight(int row) const {
    return row >= 0 && row < RowCount() ? rowHeights_[static_cast<std::size_t>(row)] : 0;
}

void TLabeledGrid::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    colWidths_[static_cast<std::size_t>(col)] = width;
    UpdateScrollBars();
    viewport()->update();
}

void TLabeledGrid::SetRowHeight(int row, int height) {
    if (row < 0 || row >= RowCount()) return;
    rowHeights_[static_cast<std::size_t>(row)] = height;
    UpdateScrollBars();
    viewport()->update();
}

bool TLabeledGrid::SelectCell(int, int) {
    return true;
}

// Range and fixed rows are checked first, so SelectCell is asked only about existing, scrollable
// cells. The answer is also true when the cell was already current. Nothing is scrolled here;
// keyPressEvent does that itself.
bool TLabeledGrid::SetCurrentCell(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount() || row < fixedRows_) return false;
    if (!SelectCell(col, row)) return false;
    col_ = col;
    row_ = row;
    viewport()->update();
    return true;
}

// Each row counts with the line below it: two fixed rows of 24 take 50 pixels.
int TLabeledGrid::FixedHeight() const {
    int h = 0;
    for (int r = 0; r < fixedRows_; ++r)
        h += RowHeight(r) + GridLineWidth();
    return h;
}

int TLabeledGrid::TotalWidth() const {
    int w = 0;
    for (int c = 0; c < ColCount(); ++c)
        w += ColWidth(c) + GridLineWidth();
    return w;
}

int TLabeledGrid::TotalHeight() const {
    int h = 0;
    for (int r = 0; r < RowCount(); ++r)
        h += RowHeight(r) + GridLineWidth();
    return h;
}

int TLabeledGrid::ScrollX() const {
    return horizontalScrollBar()->value();
}

int TLabeledGrid::ScrollY() const {
    return verticalScrollBar()->value();
}

void TLabeledGrid::UpdateScrollBars() {
    // Shown scroll bars take room from the viewport: a grid that fits the whole area needs neither,
    // even when bars put up for an earlier, smaller area still stand.
    QSize area = viewport()->size();
    const QSize whole = maximumViewportSize();
    if (TotalWidth() <= whole.width() && TotalHeight() <= whole.height()) area = whole;
    // The range ends where the last column's line meets the viewport's edge. Ten columns of 64
    // make 650 pixels, so an area 500 wide scrolls from 0 to 150.
    horizontalScrollBar()->setRange(0, std::max(0, TotalWidth() - area.width()));
    horizontalScrollBar()->setPageStep(std::max(1, area.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, defaultColWidth_ / 2));
    verticalScrollBar()->setRange(0, std::max(0, TotalHeight() - area.height()));
    // The fixed rows do not scroll, so a page is the height below them: 300 pixels with one fixed
    // row of 24 give 275. The lower limit of 1 holds when they fill the viewport.
    verticalScrollBar()->setPageStep(std::max(1, area.height() - FixedHeight()));
    verticalScrollBar()->setSingleStep(std::max(1, defaultRowHeight_));
}

// Cell positions are read from the bars at paint time, so a repaint is enough. Shifting the pixels
// would carry the fixed rows along.
void TLabeledGrid::scrollContentsBy(int, int) {
    viewport()->update();
}

// The rectangle leaves out the grid lines, which lie one pixel beyond its right and bottom edges.
// Columns all follow ScrollX, while ScrollY applies below the fixed rows only. With rows of 24,
// one fixed row and ScrollY 10, row 2 starts at 25 - 10 + 25 = 40.
QRect TLabeledGrid::CellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    int x = -ScrollX();
    for (int c = 0; c < col; ++c)
        x += ColWidth(c) + GridLineWidth();
    int y = 0;
    if (row < fixedRows_) {
        for (int r = 0; r < row; ++r)
            y += RowHeight(r) + GridLineWidth();
    } else {
        y = FixedHeight() - ScrollY();
        for (int r = fixedRows_; r < row; ++r)
            y += RowHeight(r) + GridLineWidth();
    }
    return QRect(x, y, ColWidth(col), RowHeight(row));
}

// The reverse of CellRect, except that a grid line counts as part of the cell to its left or above
// it.
void TLabeledGrid::MouseToCell(int x, int y, int& col, int& row) const {
    col = -1;
    row = -1;
    int cx = -ScrollX();
    for (int c = 0; c < ColCount(); ++c) {
        const int w = ColWidth(c) + GridLineWidth();
        if (x >= cx && x < cx + w) {
            col = c;
            break;
        }
        cx += w;
    }
    int cy = 0;
    const int fixedHeight = FixedHeight();
    // The fixed rows are tested first and alone, so a row scrolled up behind them cannot be hit.
    if (y < fixedHeight) {
        for (int r = 0; r < fixedRows_; ++r) {
            const int h = RowHeight(r) + GridLineWidth();
            if (y >= cy && y < cy + h) {
                row = r;
                break;
            }
            cy += h;
        }
    } else {
        cy = fixedHeight - ScrollY();
        for (int r = fixedRows_; r < RowCount(); ++r) {
            const int h = RowHeight(r) + GridLineWidth();
            if (y >= cy && y < cy + h) {
                row = r;
                break;
            }
            cy += h;
        }
    }
    // A point right of the last column or below the last row misses on one axis only; both results
    // are reset so callers can test just one.
    if (col < 0 || row < 0) col = row = -1;
}

void TLabeledGrid::InvalidateCell(int col, int row) {
    const QRect r = CellRect(col, row);
    // One extra pixel right and below takes in the cell's grid lines.
    if (!r.isEmpty()) viewport()->update(r.adjusted(0, 0, 1, 1));
}

void TLabeledGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const QColor lineColour = palette().color(QPalette::Mid);
    const bool focused = hasFocus();
    for (int row = 0; row < RowCount(); ++row) {
        const QRect first = CellRect(0, row);
        // Scrolling rows lie in order downwards, so the first one below the viewport ends the
        // loop. A fixed row there is just skipped, since scrolled rows after it may still be in
        // view.
        if (first.top() > viewport()->height()) {
            if (row >= fixedRows_) break;
            continue;
        }
        if (first.bottom() < 0 && row >= fixedRows_) continue;
        if (row >= fixedRows_ && first.bottom() < FixedHeight()) continue;
        for (int col = 0; col < ColCount(); ++col) {
            const QRect rect = CellRect(col, row);
            if (rect.left() > viewport()->width()) break;
            // The margin of one pixel catches cells of which only a grid line needs repainting.
            if (rect.right() < 0 || !rect.intersects(event->rect().adjusted(-1, -1, 1, 1))) continue;
            painter.save();
            // The clip keeps DrawCell within its own cell and lines; save and restore undo it
            // along with any pen or brush changes.
            painter.setClipRect(rect.adjusted(0, 0, 1, 1));
            // With row selection every cell of the current row counts as current and is drawn
            // selected. Otherwise it is the one cell, drawn selected only if drawFocusSelected_ is
            // set.
            const bool current = row == row_ && (rowSelect_ || col == col_) && row >= fixedRows_;
            const bool selected = current && (rowSelect_ || drawFocusSelected_);
            if (row < fixedRows_) painter.fillRect(rect, palette().color(QPalette::Button));
            DrawCell(painter, col, row, rect, selected);
            painter.setPen(lineColour);
            painter.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + 1);
            painter.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
            // The dotted frame stands in for the selected look, so it appears only when the
            // current cell is not drawn selected and the grid has the focus.
            if (current && !selected && focused && row == row_ && col == col_) {
                painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
            painter.restore();
        }
    }
}

void TLabeledGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    int col = -1, row = -1;
    MouseToCell(event->position().toPoint().x(), event->position().toPoint().y(), col, row);
    // MouseToCell sets both indexes or neither, so testing the column is enough.
    if (col >= 0) SetCurrentCell(col, row);
}

// The keys only propose a neighbour and SetCurrentCell turns down what lies outside, so Left in
// column 0 changes nothing. The event is accepted even then. Other keys go to the base class.
void TLabeledGrid::keyPressEvent(QKeyEvent* event) {
    int col = col_, row = row_;
    switch (event->key()) {
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Home: col = 0; break;
    case Qt::Key_End: col = ColCount() - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (SetCurrentCell(col, row)) {
        // Keep the current cell in view.
        const QRect r = CellRect(col_, row_);
        if (row_ >= fixedRows_) {
            // Scrolls just far enough. With 25 pixels of fixed rows, a cell top at 5 scrolls back
            // by 20; a cell bottom at 310 in a viewport 300 high scrolls on by 11, ending on the
            // last visible pixel, 299.
            if (r.top() < FixedHeight())
                verticalScrollBar()->setValue(ScrollY() - (FixedHeight() - r.top()));
            else if (r.bottom() > viewport()->height())
                verticalScrollBar()->setValue(ScrollY() + r.bottom() - viewport()->height() + 1);
        }
        if (r.left() < 0)
            horizontalScrollBar()->setValue(ScrollX() + r.left());
        else if (r.right() > viewport()->width())
            horizontalScrollBar()->setValue(ScrollX() + r.right() - viewport()->width() + 1);
    }
    event->accept();
}

// --- check box

QSize CheckBoxGlyphSize() {
    // Read once on first use, so a later change of style does not alter the size. 13 stands in
    // when there is no style or it reports nothing positive.
    static const QSize size = [] {
        QStyle* style = QApplication::style();
        const int w = style ? style->pixelMetric(QStyle::PM_IndicatorWidth) : 13;
        const int h = style ? style->pixelMetric(QStyle::PM_IndicatorHeight) : 13;
        return QSize(w > 0 ? w : 13, h > 0 ? h : 13);
    }();
    return size;
}

void DrawCheckBox(QPainter& painter, const QRect& rect, int state, bool enabled, QWidget* widget) {
    QStyleOptionButton option;
    const QSize glyph = CheckBoxGlyphSize();
    // Centres the glyph: one of 13 x 13 in a cell of 64 x 24 lands 25 pixels in and 5 down.
    option.rect = QRect(rect.left() + (rect.width() - glyph.width()) / 2,
                        rect.top() + (rect.height() - glyph.height()) / 2, glyph.width(), glyph.height());
    // Values other than 1 and 2 are drawn unchecked.
    option.state = state == 1 ? QStyle::State_On : state == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    if (enabled) option.state |= QStyle::State_Enabled;
    if (widget) option.palette = widget->palette();
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
}

} // namespace catalogue
