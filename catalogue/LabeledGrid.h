#pragma once
// A scroll area of cells with an optional caption label left of it (TLabeledGrid), and the check
// box drawn in grid cells. A concrete grid draws its cells and says which may become current.
//
// Cells are separated by 1-pixel grid lines; the fixed rows stay at the top while the other rows
// scroll. UI thread only.
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>

#include <vector>

class QPainter;

namespace catalogue {

class TLabeledGrid;

// The caption label of a labelled grid (lives in the grid's parent).
class TGridCaptionLabel : public QLabel {
public:
    explicit TGridCaptionLabel(TLabeledGrid* grid);
    TLabeledGrid* Grid() const { return grid_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TLabeledGrid* grid_;
};

// A grid of cells with a caption label left of it.
class TLabeledGrid : public QAbstractScrollArea {
public:
    explicit TLabeledGrid(QWidget* parent = nullptr);
    ~TLabeledGrid() override;

    // --- the caption label
    QString Caption() const;
    void SetCaption(const QString& caption); // makes the label
    bool CaptionLabelIsOn() const { return label_ != nullptr; }
    void SetCaptionLabelIsOn(bool on);
    TGridCaptionLabel* CaptionLabel() const { return label_.data(); }
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing);
    QFont LabelFont() const;
    void SetLabelFont(const QFont& font);
    void PlaceLabel();

    // --- the cells
    int ColCount() const { return static_cast<int>(colWidths_.size()); }
    int RowCount() const { return static_cast<int>(rowHeights_.size()); }
    int FixedRows() const { return fixedRows_; }
    void SetColCount(int count);
    void SetRowCount(int count);
    void SetFixedRows(int count);
    int DefaultColWidth() const { return defaultColWidth_; }
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultColWidth(int width);   // every column
    void SetDefaultRowHeight(int height); // every row
    int ColWidth(int col) const;
    int RowHeight(int row) const;
    void SetColWidth(int col, int width);
    void SetRowHeight(int row, int height);
    int GridLineWidth() const { return 1; }

    int Col() const { return col_; }
    int Row() const { return row_; }
    // Moves the current cell there when the cell may be selected; answers whether it moved.
    bool SetCurrentCell(int col, int row);

    // The cell's rectangle in viewport coordinates (empty outside the grid).
    QRect CellRect(int col, int row) const;
    // The cell under a viewport point: col and row -1 outside every cell.
    void MouseToCell(int x, int y, int& col, int& row) const;
    void InvalidateCell(int col, int row);
    // Sum of the column widths and rows heights with their grid lines.
    int TotalWidth() const;
    int TotalHeight() const;

    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool on) { rowSelect_ = on; }
    bool DrawFocusSelected() const { return drawFocusSelected_; }
    void SetDrawFocusSelected(bool on) { drawFocusSelected_ = on; }

protected:
    // Draws one cell (rectangle in viewport coordinates); selected: the cell is drawn as selected.
    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected) = 0;
    // Whether the cell may become current.
    virtual bool SelectCell(int col, int row);
    // The cells' sizes or count changed.
    virtual void SizeChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    void UpdateScrollBars();
    // Scroll offsets of the columns and of the rows below the fixed ones.
    int ScrollX() const;
    int ScrollY() const;

private:
    void FollowParent();
    int FixedHeight() const;

    QPointer<TGridCaptionLabel> label_;
    int labelSpacing_ = 3;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    int fixedRows_ = 0;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    int col_ = 0;
    int row_ = 0;
    bool rowSelect_ = false;
    bool drawFocusSelected_ = false;
};

// Draws a check box into the rectangle: state 0 unchecked, 1 checked, 2 mixed.
void DrawCheckBox(QPainter& painter, const QRect& rect, int state, bool enabled, QWidget* widget = nullptr);
// The size of the system's check-box glyph (read once).
QSize CheckBoxGlyphSize();

} // namespace catalogue
