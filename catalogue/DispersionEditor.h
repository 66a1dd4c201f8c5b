#pragma once
// The dispersion editor: the tool window, on top beside the tile set box, in which the user builds
// a random tile mix and sets its shares. Each tile of the mix is a card with its preview, name,
// collection, a share slider in percent and a remove button; tiles are dragged in from the tile
// catalogue box or the tile set box; moving one slider rescales the others so that the shares add
// up to 100 %. A press anywhere outside the window and its ignored controls closes it, and closing
// it closes one undo step (code 136) holding every change made while it was open. At most one
// editor exists; the tile set box makes and frees it. UI thread only.
#include "catalogue/RandomPatterns.h"
#include "foundation/WeakRefs.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QAction;
class QToolButton;

namespace catalogue {

class TColorBar;
class TImposerBox;
class TTileInfo;
class TTileLibraryBox;

// ---- The editor's rules, on plain values (percent) ---------------------------------------------

// The sliders' values while slider `changed` moves to `value`, from the snapshot taken when the
// move began: entries below 0.1 first get (100 - the sum of the others) / their number (in the
// snapshot itself); every other slider j then gets (100 - value) * snapshot[j] / (100 -
// snapshot[changed]), or (100 - value) / (n - 1) when the moved slider held everything.
std::vector<double> RebalancedShares(std::vector<double>& snapshot, int changed, double value);
// Values scaled to add up to 100; when the sum is still below 99.9999 the rest is spread evenly
// (all zero values become even shares).
std::vector<double> NormalisedShares(std::vector<double> values);
// Member shares (fractions) once member `added` joined with its share: every other share times
// (1 - the new one's share), in single precision.
std::vector<double> RescaledForNewItem(const std::vector<double>& shares, int added);
// Whether a tile of the given size may join a pattern: always without a pattern or while the
// pattern has no size, else when both sides differ by less than 0.01 mm.
bool AcceptsTileSize(bool hasPattern, double patternWidth, double patternHeight, double tileWidth,
                     double tileHeight);
// The window's caption: the set's name, + " (w x h)" in millimetres when both are above 0; empty
// without a pattern.
std::string DispersionCaption(IRandomTilePattern* pattern);
// The percent rounded, followed by "%".
std::string PercentText(double percent);
// The client size beside an anchor whose client left edge is at screen x `anchorX`, for `cards`
// cards of 300 x 85 on a desktop (available area), with the system border width and caption
// height and the container's margin and spacing.
QSize DispersionClientSize(int cards, const QRect& desktop, int anchorX, int border, int caption, int margin,
                           int spacing);

// ---- The window ---------------------------------------------------------------------------------

inline constexpr int PortionWidth = 300;
inline constexpr int PortionHeight = 85;

// One card.
struct TPortionEditor {
    QWidget* Panel = nullptr;
    QLabel* Preview = nullptr;
    QLabel* Name = nullptr;
    QLabel* Collection = nullptr;
    TColorBar* Bar = nullptr;
    QLabel* Percent = nullptr;
    QToolButton* Remove = nullptr;
    // The card stands for a member of the pattern (a tile dropped without one shows only a card).
    bool Member = false;
};

class TDispersionEditorForm : public QWidget {
public:
    explicit TDispersionEditorForm(QWidget* parent = nullptr);
    ~TDispersionEditorForm() override;

    // A press on one of these (its client area on the screen) does not close the window.
    void AddIgnoredControl(QWidget* control);
    // Keeps the pattern and adds a card for every member that has a tile (0 % for now).
    void SetPattern(IRandomTilePattern* pattern);
    // The edited pattern, nil without one or once it was freed.
    IRandomTilePattern* Pattern();
    // Sizes the window for its cards (or the hint card) and shows it with its right edge at the
    // anchor's client left edge, centred on the desktop's height.
    void ShowBeside(QWidget* anchor);

    int CardCount() const { return static_cast<int>(Cards.size()); }
    TPortionEditor* Card(int index) const;
    QWidget* HintCard() const { return Hint; }
    TImposerBox* Container() const { return Box; }
    QMenu* PopupMenu() const { return Popup; }
    QAction* MakeUniformAction() const { return MakeUniform; }

    // "Распределить равномерно": every slider 100 / n, every member's share 1 / n.
    void MakeUniformClick();
    // The remove button of a card.
    void RemoveCard(int index);
    // A card of a tile with a percent.
    void AddPortion(TTileInfo* tile, double percent);
    // The drag from a source widget (the tile catalogue box or the tile set box): may it drop, and
    // the drop.
    bool CanDropFrom(QObject* source);
    void DropFrom(QObject* source);
    void UpdateCaption();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    // The member index of a card (-1 for a card without a member).
    int MemberIndex(int card) const;
    void SetSlider(int card, double value);
    void TakeSnapshot();
    void SliderChanged(TColorBar* bar, bool held);
    void WriteShares();
    void RescaleForNewItem(int member);
    // Adds the tile set entry to the pattern (or a 0 % card without one), then places the window.
    void AddEntry(TTilePattern* entry, TTileInfo* tile);
    // After each change: the design module's catalogue, the sliders' enabling, the caption.
    void AfterChange();
    void Retag();
    bool IsInside(QWidget* target, QPoint global) const;
    void RemoveHook();

    std::vector<QPointer<QWidget>> Ignored;
    IRandomTilePattern* EditedPattern = nullptr;
    foundation::TThreadSafeWeakRef PatternRef;
    TImposerBox* Box = nullptr;
    std::vector<std::unique_ptr<TPortionEditor>> Cards;
    std::vector<double> Snapshot;
    QPointer<QWidget> Anchor;
    QWidget* AnchorWatched = nullptr;
    QWidget* Hint = nullptr;
    QMenu* Popup = nullptr;
    QAction* MakeUniform = nullptr;
    bool Hooked = false;
    bool Closing = false;
    bool DropAccepted = false;
};

// The current editor (at most one): a new one replaces nothing; free the old one first.
TDispersionEditorForm* CreateDispersionEditor();
// Frees the current editor (an open one is closed first, so that its edits form their step).
void FreeDispersionEditor();
TDispersionEditorForm* CurrentDispersionEditor();
// The editor whose outside-click hook runs (nil while none is shown).
TDispersionEditorForm* HookedDispersionEditor();

} // namespace catalogue
