/*
 * Shows the patterns of the project's library in a combo box and a floating preview window, where
 * a pattern is edited by clicks and tile drops and dragged out once complete. Items keep raw cell
 * pointers that can outlive the library's cells, so code reaches a cell through CellAt, which asks
 * the library first. Clicks and drops end in the cell's PreviewClick or PreviewDropTile, given a
 * point and a pattern rectangle in one widget's coordinates, and Repaint then refreshes the views.
 * A tile drag passes from CarriedTile through CarryOver to DragTile, with put false while moving
 * and true on the drop. The preview closes by a timer that starts once its panel has painted.
 */
#include "app/design/TilePatternCombo.h"

#include "app/design/ModDesign.h"
#include "app/shell/Processor.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <cctype>

namespace app {

namespace {

// Gives nil both when no library is set and when the global holds another type; callers take that
// as "no patterns".
tiling::TPatternLibrary* Library() {
    return dynamic_cast<tiling::TPatternLibrary*>(ProjectPatternLibrary);
}

// The cell as the combo keeps it in an item's data.
QVariant CellData(tiling::TDynamicCell* cell) {
    // Stored as void*, so readers must ask the variant for void* and cast back to TDynamicCell.
    // The combo never deletes the cell.
    return QVariant::fromValue(static_cast<void*>(cell));
}

// The pattern rectangle of an item: its rectangle without the frame, 2 px in.
QRect ItemPatternRect(const QRect& item) {
    // A 100 x 50 item at (0, 0) gives a 96 x 46 rectangle at (2, 2).
    return item.adjusted(2, 2, -2, -2);
}

// An item: the frame, then the cell's cached preview (marked when current).
void DrawPatternItem(QPainter& painter, const QRect& item, tiling::TDynamicCell* cell, bool current,
                     const QPalette& palette) {
    painter.save();
    painter.setPen(palette.color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom edges one pixel past the rectangle, so both are
    // pulled in to keep the frame inside the item.
    painter.drawRect(item.adjusted(0, 0, -1, -1));
    const QRect inner = ItemPatternRect(item);
    // A nil cell, or an item of 6 px or less in either direction, leaves just the frame.
    if (cell && inner.width() > 2 && inner.height() > 2) {
        painter.setPen(palette.color(QPalette::Text));
        painter.setBrush(palette.color(QPalette::Base));
        cell->DrawCachedPatternPreview(painter, inner, current,
                                       tiling::PreviewColoursOf(palette, QPalette::Base));
    }
    painter.restore();
}

// Nil when there is no controller or another module is active; drags are then refused and the
// source choice is skipped.
TModDesign* ActiveDesign() {
    return ProjectController ? dynamic_cast<TModDesign*>(ProjectController->ActiveModule) : nullptr;
}

bool CarriesDesignItem(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(DesignDragMimeType));
}

// The answer to a drag event: taken or not.
void Answer(QDropEvent* event, bool take) {
    if (take)
        event->acceptProposedAction();
    else
        event->ignore();
}

// Whether a drag of ours from another widget than the given ones is under way.
bool CarriedFromElsewhere(const QDropEvent* event, std::initializer_list<const QObject*> own) {
    // CarriedTile dereferences ActiveDesign() without a test of its own and relies on this check
    // having passed.
    if (!CarriesDesignItem(event->mimeData()) || !ActiveDesign()) return false;
    // Nil entries are skipped, so a caller can list a preview panel that may not exist.
    for (const QObject* widget : own)
        if (widget && DesignDragSource() == widget) return false;
    return true;
}

// The catalogue tile a drag from another widget carries, nil when none.
catalogue::TTilePattern* CarriedTile(const QDropEvent* event, std::initializer_list<const QObject*> own) {
    if (!CarriedFromElsewhere(event, own)) return nullptr;
    // The cast turns away dragged items that are not catalogue tiles, and the drag is then
    // answered with ignore.
    return dynamic_cast<catalogue::TTilePattern*>(ActiveDesign()->DraggedItem(DesignDragSource()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The item delegate

void TPatternItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    auto* cell = static_cast<tiling::TDynamicCell*>(index.data(Qt::UserRole).value<void*>());
    // The cell may have left the library since the list was filled.
    auto* combo = qobject_cast<const QComboBox*>(parent());
    // The parent is the combo that made the delegate. Its CellAt replaces the pointer read from
    // the model, so a row whose cell has left the library paints as an empty frame.
    const auto* patterns = dynamic_cast<const TTilePatternCombo*>(combo);
    if (patterns) cell = patterns->CellAt(index.row());
    const bool current = combo && combo->currentIndex() == index.row();
    painter->fillRect(option.rect, option.palette.color(QPalette::Base));
    DrawPatternItem(*painter, option.rect, cell, current, option.palette);
}

// When the view passes no width yet, the hint falls back to a square of the item height.
QSize TPatternItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width() > 0 ? option.rect.width() : PatternComboItemHeight, PatternComboItemHeight};
}

// ---------------------------------------------------------------------------------------------
// TTilePatternCombo

TTilePatternCombo::TTilePatternCombo(QWidget* parent) : ui::TInstrumentedComboBox(parent) {
    // Passing the combo as parent gives it ownership and is also how paint() finds the combo
    // again.
    setItemDelegate(new TPatternItemDelegate(this));
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The frame is added above and below, so that EditPart, which takes it off again, is exactly
    // PatternComboItemHeight high.
    setFixedHeight(PatternComboItemHeight + 2 * frame);
    setMinimumWidth(97);
    FillFromLibrary();
}

// Starts from an empty list, so it can be called again. Nil patterns are left out, which means a
// row number need not equal the library's index.
void TTilePatternCombo::FillFromLibrary() {
    clear();
    if (tiling::TPatternLibrary* library = Library())
        for (int i = 0; i < library->Count; ++i)
            if (tiling::TDynamicCell* cell = library->Pattern(i)) AddPattern(cell->ClassName(), cell);
    if (count() > 0) setCurrentIndex(0);
}

void TTilePatternCombo::AddPattern(const std::string& text, tiling::TDynamicCell* cell) {
    // The cell goes into Qt::UserRole, the default role that itemData() in CellAt reads.
    addItem(QString::fromStdString(text), CellData(cell));
}

// Nil for an index out of range, for a missing library and for a cell the library no longer holds.
// The row itself stays in the list, so callers must expect nil even for a valid index.
tiling::TDynamicCell* TTilePatternCombo::CellAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    auto* cell = static_cast<tiling::TDynamicCell*>(itemData(index).value<void*>());
    tiling::TPatternLibrary* library = Library();
    return cell && library && library->IndexOf(cell) >= 0 ? cell : nullptr;
}

tiling::TDynamicCell* TTilePatternCombo::CurrentPattern() {
    // The repaint runs later from the event loop, so changes the caller makes to the returned cell
    // straight away are shown too.
    update();
    return CellAt(currentIndex());
}

bool TTilePatternCombo::IsPatternComplete() {
    tiling::TDynamicCell* cell = CellAt(currentIndex());
    return cell && cell->IsComplete();
}

// With a width of 120 and a strip of 16, the button covers x 104 to 119 over the full height.
QRect TTilePatternCombo::ButtonArea() const {
    const int strip = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {width() - strip, 0, strip, height()};
}

// With a width of 120, a strip of 16 and a frame of 2, the part runs from x 2 to 101.
QRect TTilePatternCombo::EditPart() const {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return QRect(0, 0, width() - ButtonArea().width(), height()).adjusted(frame, frame, -frame, -frame);
}

// Must stay the same inset as ItemPatternRect: paintEvent draws the pattern there, while clicks
// and drops are measured against this rectangle.
QRect TTilePatternCombo::PatternRect() const {
    return EditPart().adjusted(2, 2, -2, -2);
}

bool TTilePatternCombo::StartDrag(Qt::KeyboardModifiers shift, int x, int y) {
    // Without a handler no drag starts, and the mouse move goes on to the base class.
    return OnStartDrag ? OnStartDrag(shift, x, y) : false;
}

bool TTilePatternCombo::DragTile(catalogue::TTilePattern* tile, int x, bool, bool put, bool mark, int y) {
    // Points level with the button strip or to its right are no part of the pattern.
    if (ButtonArea().contains(x, y) || x >= ButtonArea().left()) return false;
    setFocus();
    bool taken = false;
    if (tiling::TDynamicCell* cell = CellAt(currentIndex()))
        taken = cell->PreviewDropTile(tile, x, PatternRect(), put, mark, y);
    // Repaints even when the tile was refused, since the cell's marks may have changed with the
    // point.
    Repaint();
    return taken;
}

void TTilePatternCombo::ClearMarks() {
    if (tiling::TDynamicCell* cell = CellAt(currentIndex())) cell->ClearSubTileSelection();
    Repaint();
}

void TTilePatternCombo::Repaint() {
    update();
    // The open list draws the same cells through the delegate, so its viewport has to be refreshed
    // as well.
    if (view()) view()->viewport()->update();
}

void TTilePatternCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The item text is the cell's class name, which is not meant for display; the pattern is
    // painted over the edit part instead.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect edit = EditPart();
    painter.fillRect(edit, palette().color(QPalette::Base));
    DrawPatternItem(painter, edit, CellAt(currentIndex()), true, palette());
}

void TTilePatternCombo::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool onPattern = at.x() < ButtonArea().left();
    // A press on the pattern is kept from the base class, which would open the list; a press on
    // the button strip still reaches it.
    if (event->button() == Qt::LeftButton && onPattern) {
        pressed_ = true;
        setFocus(Qt::MouseFocusReason);
        // The press is held by this widget until the release (the toolkit's implicit grab).
        if (tiling::TDynamicCell* cell = CellAt(currentIndex()))
            cell->PreviewClick(0, at.x(), PatternRect(), at.y());
        Repaint();
        event->accept();
        return;
    }
    // The cell gets 1 for the right button and 0 for the left. pressed_ stays unset, so releasing
    // the right button is not taken as a pattern click.
    if (event->button() == Qt::RightButton && onPattern) {
        setFocus(Qt::MouseFocusReason);
        if (tiling::TDynamicCell* cell = CellAt(currentIndex()))
            cell->PreviewClick(1, at.x(), PatternRect(), at.y());
        Repaint();
        event->accept();
        return;
    }
    ui::TInstrumentedComboBox::mousePressEvent(event);
}

void TTilePatternCombo::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    // Cleared before either path, so that no later release can be paired with this press.
    pressed_ = false;
    if (event->button() == Qt::LeftButton && wasPressed) {
        Repaint();
        // Letting go outside the edit part does not count as a click, though the cell has already
        // had its PreviewClick from the press.
        if (EditPart().contains(event->position().toPoint())) PatternClicked();
        event->accept();
        return;
    }
    ui::TInstrumentedComboBox::mouseReleaseEvent(event);
}

void TTilePatternCombo::mouseMoveEvent(QMouseEvent* event) {
    const bool listOpen = view() && view()->isVisible();
    if ((event->buttons() & Qt::LeftButton) && !dragging_ && !listOpen) {
        const QPoint at = event->position().toPoint();
        // Moves that arrive while StartDrag is still running find the flag set and cannot start a
        // second drag.
        dragging_ = true;
        const bool started = StartDrag(event->modifiers(), at.x(), at.y());
        dragging_ = false;
        // If nothing started, as with an incomplete pattern, pressed_ is kept and the release
        // still counts as a click.
        if (started) {
            // The drag took the press and its release.
            pressed_ = false;
            event->accept();
            return;
        }
    }
    ui::TInstrumentedComboBox::mouseMoveEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The preview panel

TPrevPanel::TPrevPanel(QWidget* parent, TTilePatternComboEx2* combo) : QWidget(parent), combo_(combo) {
    setObjectName(QStringLiteral("PreviewPanel"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    // The preview is white whatever the theme; paintEvent and the preview colours both read these
    // two palette entries.
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
}

void TPrevPanel::paintEvent(QPaintEvent*) {
    {
        // The inner scope ends the painter before the window is notified below.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        tiling::TDynamicCell* cell = combo_ ? combo_->CellAt(combo_->currentIndex()) : nullptr;
        const QRect inner = PatternRect();
        if (cell && inner.width() > 2 && inner.height() > 2) {
            painter.setPen(palette().color(QPalette::Text));
            painter.setBrush(palette().color(QPalette::Window));
            cell->DrawCachedPatternPreview(painter, inner, false,
                                           tiling::PreviewColoursOf(palette(), QPalette::Window));
        }
    }
    // Reports each paint, because the window holds back its hide timer until the first one after
    // showing.
    if (auto* window = dynamic_cast<TTilePatternPreviewWindow2*>(this->window())) window->Painted();
}

void TPrevPanel::mousePressEvent(QMouseEvent* event) {
    // Maps left to 0 and right to 1, the values PreviewClick takes; other buttons go to QWidget.
    const int button = event->button() == Qt::LeftButton ? 0 : (event->button() == Qt::RightButton ? 1 : -1);
    if (button < 0 || !combo_) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (TTilePatternPreviewWindow2* window = combo_->Preview()) window->RestartTimer();
    const QPoint at = event->position().toPoint();
    if (tiling::TDynamicCell* cell = combo_->CellAt(combo_->currentIndex()))
        cell->PreviewClick(button, at.x(), PatternRect(), at.y());
    combo_->Repaint();
    event->accept();
}

void TPrevPanel::mouseMoveEvent(QMouseEvent* event) {
    // An incomplete pattern cannot be dragged out of the preview.
    if ((event->buttons() & Qt::LeftButton) && combo_ && combo_->IsPatternComplete()) {
        foundation::TCommandParamsBase params;
        catalogue::SendModuleCommand(0, &params);
        StartDesignDrag(this);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

bool TPrevPanel::CarryOver(QDropEvent* event, bool put) {
    // Never from itself: the pattern is not dropped on its own preview.
    catalogue::TTilePattern* tile = combo_ ? CarriedTile(event, {this}) : nullptr;
    if (!tile) return false;
    const QPoint at = event->position().toPoint();
    // The point is already in panel coordinates, hence fromCombo false. Mark has to be true, as
    // DragTile refuses the tile otherwise.
    return combo_->DragTile(tile, at.x(), false, put, true, at.y());
}

// Qt sends no move events to a widget that ignored the enter, so this accepts before it is known
// whether the item is a tile or the point fits.
void TPrevPanel::dragEnterEvent(QDragEnterEvent* event) {
    // Taken whenever it carries one of our items: the answer for the point comes with each move.
    Answer(event, combo_ && CarriedFromElsewhere(event, {this}));
}

void TPrevPanel::dragMoveEvent(QDragMoveEvent* event) {
    Answer(event, CarryOver(event, false));
}

void TPrevPanel::dropEvent(QDropEvent* event) {
    Answer(event, CarryOver(event, true));
}

// ---------------------------------------------------------------------------------------------
// The preview window

TTilePatternPreviewWindow2::TTilePatternPreviewWindow2(TTilePatternComboEx2* combo)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), combo_(combo) {
    setObjectName(QStringLiteral("PatternPreviewWindow"));
    // Keeps the window the user is working in active while the preview pops up over it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    // The panel fills the window and paints its whole area, so a background erase would only add
    // flicker.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(PatternPreviewSize, PatternPreviewSize);
    Panel = new TPrevPanel(this, combo);
    Panel->setGeometry(rect());
    Timer.setSingleShot(true);
    // Goes through the combo where there is one, because HidePreview also clears the cell's marks,
    // which a plain hide() would leave.
    QObject::connect(&Timer, &QTimer::timeout, this, [this] {
        if (combo_)
            combo_->HidePreview();
        else
            hide();
    });
}

TTilePatternPreviewWindow2::~TTilePatternPreviewWindow2() {
    Timer.stop();
}

void TTilePatternPreviewWindow2::ShowFor(int milliseconds) {
    DisplayTime = milliseconds;
    if (combo_) {
        const QPoint centre = combo_->mapToGlobal(QPoint(combo_->width() / 2, combo_->height() / 2));
        // Centres the window on the combo, stopping at 0: with a 200 px window, a centre at x 500
        // gives x 400, and one at x 60 gives 0 instead of -40.
        move(std::max(0, centre.x() - width() / 2), std::max(0, centre.y() - height() / 2));
    }
    show();
    raise();
    Panel->update();
    // A window already painted gets its full display time from now. A fresh one waits for
    // Painted(), so that a slow first paint does not eat into that time.
    if (painted_) {
        Timer.start(DisplayTime);
    } else {
        Timer.stop();
        startOnPaint_ = true;
    }
}

void TTilePatternPreviewWindow2::Painted() {
    painted_ = true;
    // The request is used up by the first paint; later repaints do not prolong the display.
    if (startOnPaint_) {
        startOnPaint_ = false;
        Timer.start(DisplayTime);
    }
}

void TTilePatternPreviewWindow2::hideEvent(QHideEvent* event) {
    // The next ShowFor must wait for a new paint, so both flags start over.
    painted_ = false;
    startOnPaint_ = false;
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TTilePatternComboEx2

TTilePatternComboEx2::TTilePatternComboEx2(QWidget* parent) : TTilePatternCombo(parent) {
    CreatePreview();
}

TTilePatternComboEx2::~TTilePatternComboEx2() {
    FreePreview();
}

void TTilePatternComboEx2::CreatePreview() {
    // Replaces an existing window, so the combo has at most one.
    FreePreview();
    preview_ = new TTilePatternPreviewWindow2(this);
}

void TTilePatternComboEx2::FreePreview() {
    // The window has no Qt parent that would delete it, so the combo does so here and in its
    // destructor.
    delete preview_.data();
    preview_ = nullptr;
}

bool TTilePatternComboEx2::PreviewVisible() const {
    return preview_ && preview_->isVisible();
}

bool TTilePatternComboEx2::DragTile(catalogue::TTilePattern* tile, int x, bool fromCombo, bool put, bool mark,
                                    int y) {
    if (!mark || !preview_) return false;
    // Called for each drag move, which starts the display time again and keeps the preview open
    // while the tile is moving over it.
    ShowPreview();
    bool taken = false;
    if (tiling::TDynamicCell* cell = CellAt(currentIndex())) {
        QPoint at(x, y);
        // Combo points are carried over by way of the screen: with the combo at (300, 200) and the
        // panel at (250, 150), point (10, 5) becomes (60, 55). The tile thus lands on the part of
        // the preview lying over the cursor.
        if (fromCombo) at = preview_->Panel->mapFromGlobal(mapToGlobal(at));
        taken = cell->PreviewDropTile(tile, at.x(), preview_->Panel->PatternRect(), put, mark, at.y());
    }
    Repaint();
    return taken;
}

// The marks are cleared even when there is no window, and after hiding, so the repaint that
// follows concerns the combo and its list alone.
void TTilePatternComboEx2::HidePreview() {
    if (preview_) {
        preview_->Timer.stop();
        preview_->hide();
    }
    ClearMarks();
}

void TTilePatternComboEx2::ShowPreview() {
    if (preview_) preview_->ShowFor(PatternPreviewTime);
}

void TTilePatternComboEx2::Repaint() {
    // The base refreshes the combo and its list; the panel is a separate window and needs its own
    // update.
    TTilePatternCombo::Repaint();
    if (PreviewVisible()) preview_->Panel->update();
}

void TTilePatternComboEx2::PatternClicked() {
    ShowPreview();
}

// ---------------------------------------------------------------------------------------------
// A pattern named by a tile

bool SelectPatternForTile(TTilePatternCombo* combo, catalogue::TTilePattern* tile) {
    // Returns true once the tile sits in its slot. When no pattern is found or can be made, the
    // combo's selection stays as it was.
    if (!combo || !tile) return false;
    std::string id;
    int slot = 0;
    catalogue::GetPatternPanelPosition(tile, id, slot);
    // An empty id means the tile names no pattern.
    if (id.empty()) return false;
    // Compares without regard to case. The casts to unsigned char are needed because tolower is
    // undefined for negative char values.
    auto sameCode = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    int found = -1;
    // Runs from the end, so of several patterns with the same code the last in the list wins. Rows
    // whose cell has left the library are passed over.
    for (int i = combo->count() - 1; i >= 0 && found < 0; --i)
        if (tiling::TDynamicCell* cell = combo->CellAt(i); cell && sameCode(cell->GetCode(), id)) found = i;
    // A grid has at least one row and one column: "t0n" names none. The letter is taken in either
    // case, as the library's codes are; the grid made is named with the small one.
    auto digit = [](char c) { return c >= '1' && c <= '9'; };
    // An unknown code is made on the spot if it is "t" and two digits from 1 to 9: "T23" calls
    // CreateSized with 2 and 3 and adds an item named "t23". "t203" or "t20" makes nothing.
    if (found < 0 && id.size() == 3 && (id[0] == 't' || id[0] == 'T') && digit(id[1]) && digit(id[2])) {
        if (tiling::TPatternLibrary* library = Library()) {
            tiling::TXUserGridPattern* grid =
                tiling::TXUserGridPattern::CreateSized(library, id[1] - '0', id[2] - '0');
            // The grid has to be in the library before it is used through the combo, since CellAt
            // gives nil for a cell the library does not hold.
            library->AddChild(grid);
            id[0] = 't';
            combo->AddPattern(id, grid);
            // The new item was appended, so it is the last row.
            found = combo->count() - 1;
        }
    }
    if (found < 0) return false;
    combo->setCurrentIndex(found);
    tiling::TDynamicCell* cell = combo->CellAt(found);
    if (!cell) return false;
    cell->SetSlotTile(slot, tile);
    combo->Repaint();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The design panel's combo

TModDesignTilePatternCombo::TModDesignTilePatternCombo(QWidget* parent) : TTilePatternComboEx2(parent) {
    setObjectName(QStringLiteral("PatternCombo"));
    setAcceptDrops(true);
    OnStartDrag = [this](Qt::KeyboardModifiers, int, int) {
        // Returning false lets the base class handle the move and keeps the press alive as a
        // possible click.
        if (!IsPatternComplete()) return false;
        // The source is chosen and command 0 sent before the drag begins, so the module is already
        // in that state when the drag runs.
        if (TModDesign* design = ActiveDesign()) design->ChooseSource(true);
        foundation::TCommandParamsBase params;
        catalogue::SendModuleCommand(0, &params);
        // The combo is named as the source, which CarriedFromElsewhere compares against to refuse
        // dropping the pattern on itself.
        StartDesignDrag(this);
        return true;
    };
}

void TModDesignTilePatternCombo::PatternClicked() {
    TTilePatternComboEx2::PatternClicked();
    // A plain click makes the same source choice as a drag, even when the pattern is still
    // incomplete.
    if (TModDesign* design = ActiveDesign()) design->ChooseSource(true);
}

bool TModDesignTilePatternCombo::CarryOver(QDropEvent* event, bool put) {
    // Both the combo and its preview panel are ruled out as sources, because they show the same
    // pattern.
    catalogue::TTilePattern* tile = CarriedTile(event, {this, Preview() ? Preview()->Panel : nullptr});
    if (!tile) return false;
    const QPoint at = event->position().toPoint();
    // The point is in combo coordinates, so fromCombo is true and DragTile maps it onto the
    // preview panel.
    return DragTile(tile, at.x(), true, put, true, at.y());
}

void TModDesignTilePatternCombo::dragEnterEvent(QDragEnterEvent* event) {
    Answer(event, CarriedFromElsewhere(event, {this, Preview() ? Preview()->Panel : nullptr}));
}

void TModDesignTilePatternCombo::dragMoveEvent(QDragMoveEvent* event) {
    Answer(event, CarryOver(event, false));
}

void TModDesignTilePatternCombo::dropEvent(QDropEvent* event) {
    Answer(event, CarryOver(event, true));
}

} // namespace app
