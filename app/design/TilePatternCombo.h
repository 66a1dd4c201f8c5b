#pragma once
// The pattern combo of the design panel: an owner-drawn combo box listing the patterns of the
// project's pattern library with their live previews, into whose slots the user drops catalogue
// tiles and whose sub-tiles a right click turns; and its pop-up preview, a 300 x 300 window over
// the combo that shows the chosen pattern large for a while after a click or a drop. The complete
// pattern is dragged from either onto a wall. UI thread only.
//
// Geometry of the closed combo: the drop-down strip is the rightmost scroll-bar-extent pixels, the
// edit part is the rest shrunk by the default frame width on each side, and the pattern is drawn
// 2 px further in. A press on the strip opens the list as a combo box does; a press beside it goes
// to the pattern.
#include "ui/LogHooks.h"

#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace catalogue {
class TTilePattern;
}
namespace tiling {
class TDynamicCell;
}

namespace app {

class TPrevPanel;
class TTilePatternComboEx2;

// The item height of the list and of the edit part's picture.
inline constexpr int PatternComboItemHeight = 73;
// The side of the pop-up preview and the time it stays, in milliseconds.
inline constexpr int PatternPreviewSize = 300;
inline constexpr int PatternPreviewTime = 2000;

// Draws an item of the combo: its frame and, 2 px inside it, the cell's cached preview (marked
// when the item is the current one).
class TPatternItemDelegate : public QStyledItemDelegate {
public:
    explicit TPatternItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TTilePatternCombo : public ui::TInstrumentedComboBox {
public:
    // Answers whether a drag started (shift: the keyboard modifiers; x, y in combo pixels).
    using TStartDrag = std::function<bool(Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TTilePatternCombo(QWidget* parent = nullptr);

    // Clears the list and fills it from the project's pattern library (text: the cell's class
    // name); the first item is selected.
    void FillFromLibrary();
    // The cell of item i, nil when none or when it has left the library.
    tiling::TDynamicCell* CellAt(int index) const;
    // The current pattern's cell or nil (repaints the combo).
    tiling::TDynamicCell* CurrentPattern();
    bool IsPatternComplete();
    // Adds the cell under the text (the cell stays the library's).
    void AddPattern(const std::string& text, tiling::TDynamicCell* cell);

    QRect ButtonArea() const;
    QRect EditPart() const;
    QRect PatternRect() const;
    // Whether a left press in the edit part is held.
    bool Pressed() const { return pressed_; }

    // The start of a drag from the combo: the callback when one is set, else false.
    TStartDrag OnStartDrag;
    virtual bool StartDrag(Qt::KeyboardModifiers shift, int x, int y);
    // A tile carried over (put false) or dropped on (put true) the pattern at (x, y); mark: the
    // slot under the point is marked. fromCombo: the point is in combo pixels. Whether the
    // pattern took it.
    virtual bool DragTile(catalogue::TTilePattern* tile, int x, bool fromCombo, bool put, bool mark, int y);
    virtual void HidePreview() {}
    virtual void ClearMarks();
    // Repaints the combo (and what shows its pattern).
    virtual void Repaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A left release in the edit part after the press (the pattern was clicked).
    virtual void PatternClicked() {}

    bool pressed_ = false;
    bool dragging_ = false;
};

// The preview panel: the current pattern drawn into its client rectangle shrunk by 2 px.
class TPrevPanel : public QWidget {
public:
    TPrevPanel(QWidget* parent, TTilePatternComboEx2* combo);
    QRect PatternRect() const { return rect().adjusted(2, 2, -2, -2); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool CarryOver(QDropEvent* event, bool put);
    QPointer<TTilePatternComboEx2> combo_;
};

// The pop-up preview: white, frameless, on top of the program's windows, shown without taking the
// focus; it hides itself when its time is up.
class TTilePatternPreviewWindow2 : public QWidget {
public:
    explicit TTilePatternPreviewWindow2(TTilePatternComboEx2* combo);
    ~TTilePatternPreviewWindow2() override;

    TPrevPanel* Panel = nullptr;
    int DisplayTime = PatternPreviewTime;
    QTimer Timer; // single shot: the end of the display time

    // Centred on the combo (left and top not below 0), shown for the time. The time runs from the
    // window's first paint: a loaded machine may show it long after it was asked for.
    void ShowFor(int milliseconds);
    void RestartTimer() { Timer.start(DisplayTime); }
    // Called by the panel after it painted.
    void Painted();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<TTilePatternComboEx2> combo_;
    bool painted_ = false;      // painted since it was last shown
    bool startOnPaint_ = false; // the display time starts at the next paint
};

class TTilePatternComboEx2 : public TTilePatternCombo {
public:
    explicit TTilePatternComboEx2(QWidget* parent = nullptr);
    ~TTilePatternComboEx2() override;

    // Makes the preview window (a previous one is freed) and frees it.
    void CreatePreview();
    void FreePreview();
    TTilePatternPreviewWindow2* Preview() const { return preview_.data(); }
    bool PreviewVisible() const;

    bool DragTile(catalogue::TTilePattern* tile, int x, bool fromCombo, bool put, bool mark, int y) override;
    void HidePreview() override;
    virtual void ShowPreview();
    void Repaint() override;

protected:
    void PatternClicked() override;

private:
    QPointer<TTilePatternPreviewWindow2> preview_;
};

// The design panel's pattern combo: it takes tiles dragged from the catalogue and the tileboard; a
// drag from it starts only when its pattern is complete, choosing the "Pattern" source; a click
// that shows the preview chooses it too.
class TModDesignTilePatternCombo : public TTilePatternComboEx2 {
public:
    explicit TModDesignTilePatternCombo(QWidget* parent = nullptr);

protected:
    void PatternClicked() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool CarryOver(QDropEvent* event, bool put);
};

// Selects the pattern a tile's catalogue record names ("pid", its slot "pidx") in the combo and
// puts the tile into that slot; an id "t" and two digits not listed yet adds a user grid of those
// rows and columns to the library and the combo. Whether a pattern took the tile.
bool SelectPatternForTile(TTilePatternCombo* combo, catalogue::TTilePattern* tile);

} // namespace app
