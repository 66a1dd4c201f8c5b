/*
 * Keeps a scroll position in pixels and two scroll bars in agreement, in both directions.
 * SetScrollBars reads the shown flags, which must be decided before the call, works out the limits
 * and passes them with the position to the bars. A scroll made on a bar comes back through
 * scrollContentsBy, and SyncingBars keeps the two directions from feeding each other. The rest
 * handles repainting and taking the focus on a press.
 */
#include "ui/ScrollGrid.h"

#include <QScrollBar>

#include <algorithm>

namespace ui {

TScrollGrid::TScrollGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // With these attributes Qt erases nothing before a paint, so painting has to cover every pixel
    // or old ones stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setSingleStep(10);
        // This signal comes from user actions on the bar and not from setValue, so SyncBars never
        // pulls the focus to the grid.
        connect(bar, &QScrollBar::actionTriggered, this, [this](int) {
            if (isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
        });
    }
}

TScrollGrid::~TScrollGrid() = default;

void TScrollGrid::SetBackColor(TColor32 c) {
    BackColor = c;
    viewport()->update();
}
void TScrollGrid::SetHoverColor(TColor32 c) {
    HoverColor = c;
    viewport()->update();
}
void TScrollGrid::SetSelectedColor(TColor32 c) {
    SelectedColor = c;
    viewport()->update();
}
void TScrollGrid::SetSelectedHoverColor(TColor32 c) {
    SelectedHoverColor = c;
    viewport()->update();
}

// The client is the control less the bars it shows (the grid has no frame).
int32_t TScrollGrid::AvailableWidth(bool vertBar) const {
    return width() - (vertBar ? verticalScrollBar()->sizeHint().width() : 0);
}
int32_t TScrollGrid::AvailableHeight(bool horzBar) const {
    return height() - (horzBar ? horizontalScrollBar()->sizeHint().height() : 0);
}

// With content 500 high, a control 300 high and a shown horizontal bar of 20, the room is 280 and
// MaxScrollY 220; a ScrollY of 250 drops to 220. A hidden bar resets its axis to 0.
void TScrollGrid::SetScrollBars(int32_t contentWidth, int32_t contentHeight) {
    if (VertScrollBarShown) {
        MaxScrollY = std::max(0, contentHeight - AvailableHeight(HorzScrollBarShown));
        ScrollY = std::min(ScrollY, MaxScrollY);
    } else {
        ScrollY = MaxScrollY = 0;
    }
    if (HorzScrollBarShown) {
        MaxScrollX = std::max(0, contentWidth - AvailableWidth(VertScrollBarShown));
        ScrollX = std::min(ScrollX, MaxScrollX);
    } else {
        ScrollX = MaxScrollX = 0;
    }
    // A new range can change a bar's value and call scrollContentsBy, which would overwrite the
    // position with values not yet synced.
    SyncingBars = true;
    setVerticalScrollBarPolicy(VertScrollBarShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(HorzScrollBarShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setRange(0, MaxScrollY);
    // At least 1, even when the bar leaves no room at all.
    verticalScrollBar()->setPageStep(std::max(1, AvailableHeight(HorzScrollBarShown)));
    horizontalScrollBar()->setRange(0, MaxScrollX);
    horizontalScrollBar()->setPageStep(std::max(1, AvailableWidth(VertScrollBarShown)));
    SyncingBars = false;
    SyncBars();
}

// The flag must cover both calls: after the first, the horizontal bar still holds its old value,
// which would end up in ScrollX.
void TScrollGrid::SyncBars() {
    SyncingBars = true;
    verticalScrollBar()->setValue(ScrollY);
    horizontalScrollBar()->setValue(ScrollX);
    SyncingBars = false;
}

void TScrollGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TScrollGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// The deltas are ignored because the bars already hold the new values. The clamps need limits of 0
// or more, which SetScrollBars ensures.
void TScrollGrid::scrollContentsBy(int, int) {
    if (SyncingBars) return;
    ScrollX = std::clamp(horizontalScrollBar()->value(), 0, MaxScrollX);
    ScrollY = std::clamp(verticalScrollBar()->value(), 0, MaxScrollY);
    viewport()->update();
}

// A grid that is its own window always counts as active here.
bool TScrollGrid::OnActiveForm() const {
    return window() == this || window()->isActiveWindow();
}

bool TScrollGrid::TakeFocusForPress() {
    QWidget* form = window();
    if (!OnActiveForm()) form->activateWindow();
    setFocus(Qt::MouseFocusReason);
    // In an inactive window hasFocus is still false after setFocus, so being that window's focus
    // widget counts as success too.
    if (hasFocus() || (form != this && form->focusWidget() == this)) return true;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    return false;
}

} // namespace ui
