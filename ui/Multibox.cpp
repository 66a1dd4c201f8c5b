/*
 * Lays out the items of an iterator in a scrolling grid, draws them and handles mouse, wheel and
 * keys. A single template layout serves the whole grid: MeasureTemplate gives the item size,
 * RecalcLayout derives rows, columns, bars and cell size from it, and UpdateVisibleRange turns the
 * scroll position into the index range that PaintTo draws. These steps must run in that order, as
 * each reads what the one before stored. Hit tests invert the same geometry, and their results
 * feed selection, hover, previews, hints and item drags. Arrow zones along the edges take room
 * from the view and stand in for scroll bars.
 */
#include "ui/Multibox.h"

#include "ui/PainterCanvas.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ui {

int32_t RoundEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

namespace {

// `fromRgba` keeps the alpha byte; the QColor constructor that takes the same number would make
// the colour opaque.
QColor Argb(TColor32 c) {
    return QColor::fromRgba(c);
}

// Rounds up for positive counts, so a started row counts as a whole one: 7 items in 3 columns need
// (7 + 2) / 3 = 3 rows. A divisor of zero or less gives 0 instead of a division fault.
int32_t CeilDiv(int32_t a, int32_t b) {
    return b <= 0 ? 0 : (a + b - 1) / b;
}

int BitCount(uint8_t v) {
    int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1010 becomes
    // 0b1000, then 0, giving 2.
    for (; v; v &= static_cast<uint8_t>(v - 1))
        ++n;
    return n;
}

} // namespace

TMultibox::TMultibox(QWidget* parent) : TScrollGrid(parent) {}

TMultibox::~TMultibox() = default;

// ---- Settings ---------------------------------------------------------------------------------

void TMultibox::SetIterator(Ref<IMultiboxIterator> source) {
    // Takes over the reference passed in. A null source is allowed: RecalcLayout then yields an
    // empty content size, and the painting, key and hit-test code checks for it.
    Iterator = std::move(source);
    if (Iterator) Iterator->SetOwner(this);
    RecalcLayout();
    viewport()->update();
}

void TMultibox::SetItemLayout(Ref<ILayout> layout) {
    ItemLayout = std::move(layout);
    // The new template must be measured before the layout is computed, since the item size comes
    // from its measured width and height.
    MeasureTemplate();
    RecalcLayout();
    viewport()->update();
}

// Unlike a change through ChangeItemIndex this does not call `OnSelect`, and the scroll position
// stays where it is.
void TMultibox::ClearSelection() {
    ItemIndex = -1;
    viewport()->update();
}

void TMultibox::Refresh() {
    MeasureTemplate();
    RecalcLayout();
    UpdateVisibleRange();
    viewport()->update();
}

// The rectangle is in viewport coordinates, because HandleMouseMove compares it with the pointer
// position directly. PaintTo empties the list, so a hint has to be added again for each paint.
void TMultibox::AddHint(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& text) {
    Hints.push_back({left, top, width, height, text});
}

// The default lets every item be dragged; HandleMouseMove asks here once per press, before a drag
// begins.
bool TMultibox::CanDragItem(Qt::KeyboardModifiers, int32_t, int32_t, int32_t) {
    return true;
}

// ---- Geometry ---------------------------------------------------------------------------------

void TMultibox::MeasureTemplate() {
    if (!ItemLayout) return;
    // PaintTo assigns the stretched cell size to this same layout. Setting both sizes back to zero
    // before arranging keeps the item size from being derived from the last painted cell.
    ItemLayout->GetWidth()->SetAssigned(0);
    ItemLayout->GetHeight()->SetAssigned(0);
    ItemLayout->Arrange();
}

// The spacing is part of the item size used for counting and placing, while GetItemRect uses the
// measured size without it. Without a template the size is 0.
int32_t TMultibox::GetItemWidth() const {
    return ItemLayout ? ItemLayout->GetWidth()->GetMeasured() + HorzSpacing : 0;
}
int32_t TMultibox::GetItemHeight() const {
    return ItemLayout ? ItemLayout->GetHeight()->GetMeasured() + VertSpacing : 0;
}

// Sums the thickness of those zones in the mask that are switched on: with a zone size of 20 and
// both left and right on, azLeft | azRight gives 40.
int32_t TMultibox::ArrowZonesExtent(uint8_t mask) const {
    return ArrowZoneSize * BitCount(static_cast<uint8_t>(ArrowZones & mask));
}

// The client is the control less the bars it shows and the arrow zones.
int32_t TMultibox::ViewWidth() const {
    return AvailableWidth(VertScrollBarShown);
}
int32_t TMultibox::ViewHeight() const {
    return AvailableHeight(HorzScrollBarShown);
}

// The flag says which bar to assume, not which is shown, so RecalcLayout can try an arrangement
// before adopting it. ViewWidth passes the adopted state.
int32_t TMultibox::AvailableWidth(bool vertBar) const {
    return TScrollGrid::AvailableWidth(vertBar) - ArrowZonesExtent(azLeft | azRight);
}
int32_t TMultibox::AvailableHeight(bool horzBar) const {
    return TScrollGrid::AvailableHeight(horzBar) - ArrowZonesExtent(azTop | azBottom);
}

// Stores Columns and Rows as a side effect and returns the content size in pixels. The fitted axes
// come first because an axis that follows the count divides by the other one.
QSize TMultibox::ComputeGrid(bool horzBar, bool vertBar) {
    const int32_t count = Iterator ? Iterator->GetCount() : 0;
    const int32_t iw = GetItemWidth();
    const int32_t ih = GetItemHeight();
    // A template without size counts as one pixel, so that the counts stay defined.
    if (ColumnMode == cmFit) Columns = std::max(1, AvailableWidth(vertBar) / std::max(1, iw));
    if (RowMode == cmFit) Rows = std::max(1, AvailableHeight(horzBar) / std::max(1, ih));
    // One axis is known and the other grows with the items: 10 items in 3 rows need 4 columns.
    if (ColumnMode == cmByCount && RowMode != cmByCount) Columns = CeilDiv(count, Rows);
    if (RowMode == cmByCount && ColumnMode != cmByCount) Rows = CeilDiv(count, Columns);
    // With both axes following the count the grid comes out nearly square: for 10 items the root
    // 3.16 rounds to 3 columns, and 4 rows hold the rest.
    if (ColumnMode == cmByCount && RowMode == cmByCount) {
        Columns = RoundEven(std::sqrt(static_cast<double>(count)));
        Rows = CeilDiv(count, Columns);
    }
    // Items that do not fill the first line shrink the grid to their number, so 2 items where 5
    // columns fit give 2 columns and ComputeCellSize spreads just those. A fixed count is not
    // shrunk.
    if (Orientation == moRowMajor) {
        if (count < Columns && ColumnMode != cmFixed) Columns = count;
    } else {
        if (count < Rows && RowMode != cmFixed) Rows = count;
    }
    return {iw * Columns, ih * Rows};
}

void TMultibox::RecalcLayout() {
    // Setting the bars can resize the viewport and lead back here through the resize event; the
    // flag stops that recursion, and `event` tests it too.
    if (Recalculating) return;
    Recalculating = true;
    HorzScrollBarShown = VertScrollBarShown = false;
    QSize content(0, 0);
    if (Iterator && ItemLayout) {
        if (Iterator->GetCount() < 1) {
            Columns = Rows = 0;
        } else {
            content = ComputeGrid(false, false);
        }
        // Bars are considered only without arrow zones. The first test uses the grid computed as
        // if neither bar were there.
        if (ArrowZones == 0) {
            VertScrollBarShown = content.height() > AvailableHeight(false);
            HorzScrollBarShown = content.width() > AvailableWidth(false);
            // A vertical bar narrows the view, so fitted columns may drop and rows grow: 10 items
            // of width 100 in 300 pixels take 3 columns and 4 rows, but with the bar 2 columns and
            // 5 rows. The need for a horizontal bar is therefore tested again on the new grid.
            if (VertScrollBarShown) {
                if (Iterator->GetCount() >= 1) content = ComputeGrid(HorzScrollBarShown, VertScrollBarShown);
                HorzScrollBarShown = content.width() > AvailableWidth(true);
                // The horizontal bar takes height in turn, so the grid is computed once more and
                // the vertical bar is decided against the reduced height. The sequence ends here
                // and does not loop until stable.
                if (HorzScrollBarShown) {
                    if (Iterator->GetCount() >= 1)
                        content = ComputeGrid(HorzScrollBarShown, VertScrollBarShown);
                    VertScrollBarShown = content.height() > AvailableHeight(true);
                }
            }
        }
    }
    SetScrollBars(content.width(), content.height());
    // Must follow the decision on the bars, because ViewWidth and ViewHeight subtract the ones
    // marked as shown.
    ComputeCellSize();
    Recalculating = false;
}

// Sets the distance between item origins on each axis, and the offset of the first item. Cell
// sizes stay fractional, so that the rounding is left to the positions.
void TMultibox::ComputeCellSize() {
    StartX = StartY = 0;
    const int32_t iw = GetItemWidth();
    const int32_t ih = GetItemHeight();
    auto axis = [](bool stretch, int32_t available, int32_t n, int32_t item, float& cell, int32_t& start) {
        if (stretch) {
            // Stretched cells share the whole length evenly: 330 pixels for 3 items give 110 each.
            cell = n <= 0 ? 0.0f : static_cast<float>(available) / static_cast<float>(n);
        } else if (n > 2) {
            // The spare length goes into the gaps between items, so the first touches the start
            // and the last the end: 3 items of 100 in 330 give a cell of 115, with origins 0, 115
            // and 230.
            cell = static_cast<float>(available - item * n) / static_cast<float>(n - 1) +
                   static_cast<float>(item);
        } else if (n > 0) {
            // One or two items are centred in equal shares instead: 2 items of 100 in 330 get
            // cells of 165 and a start of 130 / 4 = 32, so they lie at 32 and 197.
            cell = static_cast<float>(available) / static_cast<float>(n);
            start = std::max(0, (available - item * n) / (2 * n));
        } else {
            cell = 0;
        }
        // Cells never get smaller than the item, so items do not overlap when the content is
        // longer than the view; the excess is scrolled.
        if (n > 0 && cell < static_cast<float>(item)) cell = static_cast<float>(item);
    };
    // An axis that follows the count is measured against its own content instead of the view,
    // which leaves no spare length: the cell equals the item size and the start is 0.
    const int32_t availW = ColumnMode == cmByCount ? iw * Columns : ViewWidth();
    const int32_t availH = RowMode == cmByCount ? ih * Rows : ViewHeight();
    axis((StretchItems & siHorizontal) != 0, availW, Columns, iw, CellWidth, StartX);
    axis((StretchItems & siVertical) != 0, availH, Rows, ih, CellHeight, StartY);
}

// Gives the position in content coordinates, arrow zones included; callers subtract the scroll
// position. In row-major order with 4 columns, index 6 is column 2, row 1.
QPoint TMultibox::GetItemOrigin(int32_t i) const {
    int32_t col = 0;
    int32_t row = 0;
    if (Orientation == moRowMajor) {
        if (Columns > 0) {
            col = i % Columns;
            row = i / Columns;
        }
    } else if (Rows > 0) {
        col = i / Rows;
        row = i % Rows;
    }
    // The product is rounded, not the cell, so fractions do not add up: with cells of 33.33 the
    // fourth column starts at 100, not at 99.
    return {RoundEven(col * static_cast<double>(CellWidth)) + ArrowZonesExtent(azLeft) + StartX,
            RoundEven(row * static_cast<double>(CellHeight)) + ArrowZonesExtent(azTop) + StartY};
}

// Stores an inclusive index range. 0 to -1 means nothing is visible, and PaintTo's loop then does
// not run; a cell size of zero ends here as well, before the divisions.
void TMultibox::UpdateVisibleRange() {
    FirstVisible = 0;
    LastVisible = -1;
    if (!Iterator || !ItemLayout || CellWidth == 0 || CellHeight == 0) return;
    const double cw = CellWidth;
    const double ch = CellHeight;
    if (Orientation == moRowMajor) {
        FirstVisible = static_cast<int32_t>(ScrollY / ch) * Columns + static_cast<int32_t>(ScrollX / cw);
        int32_t r = static_cast<int32_t>((ViewHeight() + ScrollY) / ch) + 1;
        // Drops a line that would begin exactly at or past the view's far edge. With cells of 50
        // and a scroll of 60, a view of 90 ends at 150, so rows 1 and 2 remain; a view of 120 ends
        // at 180 and keeps row 3.
        if (RoundEven((r - 1) * ch) >= ViewHeight() + ScrollY) --r;
        LastVisible = Columns * r - 1;
    } else {
        FirstVisible = static_cast<int32_t>(ScrollX / cw) * Rows + static_cast<int32_t>(ScrollY / ch);
        int32_t r = static_cast<int32_t>((ViewWidth() + ScrollX) / cw) + 1;
        if (RoundEven((r - 1) * cw) >= ViewWidth() + ScrollX) --r;
        LastVisible = Rows * r - 1;
    }
    const int32_t count = Iterator->GetCount();
    if (count - 1 < FirstVisible) {
        FirstVisible = 0;
        LastVisible = -1;
    } else {
        LastVisible = std::min(LastVisible, count - 1);
    }
}

// The result is in viewport coordinates. The inner form, used for the focus frame, moves in by
// half the left margin on both sides and half the top margin above and below.
QRect TMultibox::GetItemRect(int32_t index, bool inner) const {
    if (!ItemLayout) return {};
    const QPoint p = GetItemOrigin(index);
    QRect r(p.x() - ScrollX, p.y() - ScrollY, ItemLayout->GetWidth()->GetMeasured(),
            ItemLayout->GetHeight()->GetMeasured());
    if (inner) {
        const int32_t dx = ItemLayout->GetMargins()->GetLeft() / 2;
        const int32_t dy = ItemLayout->GetMargins()->GetTop() / 2;
        r.adjust(dx, dy, -dx, -dy);
    }
    return r;
}

void TMultibox::SetScrollPosition(int32_t x, int32_t y) {
    // The inner `max` keeps the upper bound from falling below 0, which `clamp` does not permit.
    ScrollX = std::clamp(x, 0, std::max(0, MaxScrollX));
    ScrollY = std::clamp(y, 0, std::max(0, MaxScrollY));
    SyncBars();
    UpdateVisibleRange();
    viewport()->update();
}

// Inverts GetItemOrigin for a point in the viewport. Gives -1 for gaps, the places after the last
// item, and points outside the view.
int32_t TMultibox::ItemAtPoint(int32_t x, int32_t y) const {
    if (!Iterator || !ItemLayout) return -1;
    if (x >= ViewWidth() || y >= ViewHeight()) return -1;
    const int32_t cx = x + ScrollX - ArrowZonesExtent(azLeft);
    const int32_t cy = y + ScrollY - ArrowZonesExtent(azTop);
    if (cx < 0 || cy < 0 || CellWidth <= 0 || CellHeight <= 0) return -1;
    const int32_t col =
        Columns > 1 ? static_cast<int32_t>((cx - StartX) / static_cast<double>(CellWidth)) : 0;
    const int32_t row = Rows > 1 ? static_cast<int32_t>((cy - StartY) / static_cast<double>(CellHeight)) : 0;
    // The division finds the cell, but an item may be smaller than its cell, so the point is
    // tested against the item's own extent. With cells of 115 and items of 100, x = 105 falls in
    // column 0 but in the gap, which gives -1.
    const int32_t left = RoundEven(col * static_cast<double>(CellWidth)) + StartX;
    const int32_t top = RoundEven(row * static_cast<double>(CellHeight)) + StartY;
    const int32_t w = (StretchItems & siHorizontal) ? RoundEven(CellWidth) : GetItemWidth();
    const int32_t h = (StretchItems & siVertical) ? RoundEven(CellHeight) : GetItemHeight();
    if (cx < left || cy < top || cx >= left + w || cy >= top + h) return -1;
    const int32_t index = Orientation == moRowMajor ? col + row * Columns : row + col * Rows;
    if (index < 0 || index >= Iterator->GetCount()) return -1;
    return index;
}

// ---- Selection --------------------------------------------------------------------------------

void TMultibox::ChangeItemIndex(int32_t index, bool notify) {
    if (!Iterator) return;
    const int32_t count = Iterator->GetCount();
    // An empty source has nothing to select: the selection stays empty and nobody is told.
    if (count < 1) {
        ItemIndex = -1;
        viewport()->update();
        return;
    }
    // Out-of-range indexes are pulled to the nearest item, so key steps need no bounds check of
    // their own; going up from no selection lands on item 0.
    ItemIndex = std::max(0, std::min(count - 1, index));
    // A selection can be made before the first layout; without cell sizes the scroll target below
    // would be meaningless.
    if (CellWidth == 0 || CellHeight == 0) {
        MeasureTemplate();
        RecalcLayout();
        UpdateVisibleRange();
    }
    const QPoint p = GetItemOrigin(ItemIndex);
    int32_t sx = ScrollX;
    int32_t sy = ScrollY;
    const int32_t cw = RoundEven(CellWidth);
    const int32_t ch = RoundEven(CellHeight);
    // Scrolls no further than needed: a cell from 200 to 250 in a view of 120 scrolled to 60 moves
    // the scroll to 130. The near edges are tested last, so a cell larger than the view shows its
    // beginning.
    if (p.x() + cw > sx + ViewWidth()) sx = p.x() + cw - ViewWidth();
    if (p.y() + ch > sy + ViewHeight()) sy = p.y() + ch - ViewHeight();
    if (p.x() < sx) sx = p.x();
    if (p.y() < sy) sy = p.y();
    SetScrollPosition(sx, sy);
    viewport()->update();
    // The handler runs after index and scroll position are settled, and is also called when the
    // index did not change.
    if (notify && OnSelect) OnSelect(this, ItemIndex);
}

// ---- Painting ---------------------------------------------------------------------------------

void TMultibox::paintEvent(QPaintEvent*) {
    ++PaintCount;
    PaintTo(*viewport());
}

void TMultibox::PaintTo(QPaintDevice& device) {
    QPainter painter(&device);
    painter.fillRect(QRect(0, 0, device.width(), device.height()), Argb(BackColor));
    if (ItemLayout && Iterator) {
        // The template takes the cell size once, before the loop, as all items are drawn with it.
        if (StretchItems & siHorizontal) ItemLayout->GetWidth()->SetAssigned(RoundEven(CellWidth));
        if (StretchItems & siVertical) ItemLayout->GetHeight()->SetAssigned(RoundEven(CellHeight));
        if (StretchItems) ItemLayout->Arrange();
    }
    Hints.clear();
    if (ItemLayout && Iterator) {
        TPainterCanvas canvas(painter);
        const bool focused = hasFocus();
        for (int32_t i = FirstVisible; i <= LastVisible; ++i) {
            if (!Iterator->MoveTo(i)) continue;
            // The items share one layout object, so what the previous item set must be undone
            // before this one's look is chosen.
            ItemLayout->SetTransparent(true);
            ItemLayout->SetBorderWidth(0);
            // The state passed to the drawing: 0 plain, 1 selected with focus, 2 hovered, 3
            // hovered and selected. Hovering takes precedence, and a selection without focus shows
            // only a border and keeps state 0.
            uint8_t state = 0;
            if (Hovering && i == HoverIndex) {
                ItemLayout->SetTransparent(false);
                if (i == ItemIndex) {
                    ItemLayout->SetColor(SelectedHoverColor);
                    state = 3;
                } else {
                    ItemLayout->SetColor(HoverColor);
                    state = 2;
                }
            } else if (i == ItemIndex) {
                if (focused) {
                    ItemLayout->SetTransparent(false);
                    ItemLayout->SetColor(SelectedColor);
                    state = 1;
                } else {
                    ItemLayout->SetBorderWidth(1);
                    ItemLayout->SetBorderColor(SelectedColor);
                }
            } else if (!TransparentItems) {
                ItemLayout->SetTransparent(false);
                ItemLayout->SetColor(ItemColor);
            }
            const QPoint p = GetItemOrigin(i);
            ItemLayout->DrawWithDrawer(Iterator.get(), &canvas, p.x() - ScrollX, p.y() - ScrollY, state);
            if (i == ItemIndex && focused) {
                QStyleOptionFocusRect option;
                option.initFrom(this);
                option.rect = GetItemRect(i, true);
                option.backgroundColor = Argb(SelectedColor);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
            }
        }
    }
    // Drawn last, so the arrows cover items that are scrolled beneath their zones.
    PaintArrows(painter);
}

// Each zone is a strip whose ends are cut diagonally where a neighbouring zone is on. With size
// 20, width 300 and only top and left on, the top strip runs (0,0), (300,0), (300,20), (20,20) and
// meets the left one along the corner diagonal.
QPolygon TMultibox::ArrowZonePolygon(uint8_t zone) const {
    const int32_t l = 0;
    const int32_t t = 0;
    const int32_t r = ViewWidth() + ArrowZonesExtent(azLeft | azRight);
    const int32_t b = ViewHeight() + ArrowZonesExtent(azTop | azBottom);
    const int32_t d = ArrowZoneSize;
    const int32_t el = ArrowZonesExtent(azLeft);
    const int32_t er = ArrowZonesExtent(azRight);
    const int32_t et = ArrowZonesExtent(azTop);
    const int32_t eb = ArrowZonesExtent(azBottom);
    QPolygon p;
    switch (zone) {
    case azTop: p << QPoint(l, t) << QPoint(r, t) << QPoint(r - er, t + d) << QPoint(l + el, t + d); break;
    case azBottom: p << QPoint(l, b) << QPoint(r, b) << QPoint(r - er, b - d) << QPoint(l + el, b - d); break;
    case azLeft: p << QPoint(l, b) << QPoint(l, t) << QPoint(l + d, t + et) << QPoint(l + d, b - eb); break;
    case azRight: p << QPoint(r, b) << QPoint(r, t) << QPoint(r - d, t + et) << QPoint(r - d, b - eb); break;
    default: break;
    }
    return p;
}

// Returns one zone bit, or 0. A point that two polygons both contain goes to the first in the
// list.
uint8_t TMultibox::ArrowAtPoint(int32_t x, int32_t y) const {
    for (uint8_t zone : {azTop, azBottom, azLeft, azRight}) {
        if (!(ArrowZones & zone)) continue;
        if (ArrowZonePolygon(zone).containsPoint(QPoint(x, y), Qt::OddEvenFill)) return zone;
    }
    return 0;
}

void TMultibox::PaintArrows(QPainter& painter) {
    if (ArrowZones == 0) return;
    const int32_t a = ArrowSize;
    const int32_t d = ArrowZoneSize;
    // Centres the triangle across the zone: with a zone of 20 and an arrow of 6 the base lies at
    // 13 and the tip at 7, leaving 7 pixels on either side.
    const int32_t base = d - (d - a) / 2;
    const int32_t w = ViewWidth() + ArrowZonesExtent(azLeft | azRight);
    const int32_t h = ViewHeight() + ArrowZonesExtent(azTop | azBottom);
    const int32_t cx = w / 2;
    const int32_t cy = h / 2;
    painter.setPen(Qt::NoPen);
    for (uint8_t zone : {azLeft, azTop, azRight, azBottom}) {
        if (!(ArrowZones & zone)) continue;
        const bool hovered = (HoverArrows & zone) != 0;
        if (hovered) painter.setBrush(Argb(ArrowPressed ? SelectedHoverColor : HoverColor));
        if (hovered) painter.drawPolygon(ArrowZonePolygon(zone));
        QPolygon tri;
        switch (zone) {
        case azLeft:
            tri << QPoint(base, cy - 2 * a) << QPoint(base - a, cy) << QPoint(base, cy + 2 * a);
            break;
        case azTop:
            tri << QPoint(cx - 2 * a, base) << QPoint(cx, base - a) << QPoint(cx + 2 * a, base);
            break;
        case azRight:
            tri << QPoint(w - base, cy - 2 * a) << QPoint(w - base + a, cy) << QPoint(w - base, cy + 2 * a);
            break;
        default:
            tri << QPoint(cx - 2 * a, h - base) << QPoint(cx, h - base + a) << QPoint(cx + 2 * a, h - base);
            break;
        }
        painter.setBrush(Argb(hovered && ArrowPressed ? HoverColor : SelectedColor));
        painter.drawPolygon(tri);
    }
}

// ---- Events -----------------------------------------------------------------------------------

bool TMultibox::event(QEvent* event) {
    const bool result = TScrollGrid::event(event);
    // The base class handles the resize first, so the layout reads the new size. Resizes caused by
    // RecalcLayout's own bar changes are left out.
    if (event->type() == QEvent::Resize && !Recalculating) {
        MeasureTemplate();
        RecalcLayout();
        UpdateVisibleRange();
        viewport()->update();
    }
    return result;
}

void TMultibox::showEvent(QShowEvent* event) {
    TScrollGrid::showEvent(event);
    MeasureTemplate();
    RecalcLayout();
    UpdateVisibleRange();
}

void TMultibox::scrollContentsBy(int dx, int dy) {
    // While the bars are being set from the stored scroll position, their change must not be
    // handled as a scroll by the user.
    if (SyncingBars) return;
    TScrollGrid::scrollContentsBy(dx, dy);
    UpdateVisibleRange();
}

void TMultibox::keyPressEvent(QKeyEvent* event) {
    if (!ItemLayout || !Iterator) {
        event->ignore();
        return;
    }
    const int32_t count = Iterator->GetCount();
    const bool rowMajor = Orientation == moRowMajor;
    // Lines per page with a vertical bar, otherwise items across the view; at least 1, so the page
    // keys still move when an item is larger than the view.
    int32_t n = VertScrollBarShown ? std::max(1, viewport()->height() / std::max(1, GetItemHeight()))
                                   : std::max(1, viewport()->width() / std::max(1, GetItemWidth()));
    switch (event->key()) {
    // A step along the filling order is 1 and a step across it is a whole line: in column-major
    // order with 4 rows, Right from 5 asks for 9.
    case Qt::Key_Left: SetItemIndex(ItemIndex - (rowMajor ? 1 : Rows)); break;
    case Qt::Key_Right: SetItemIndex(ItemIndex + (rowMajor ? 1 : Rows)); break;
    case Qt::Key_Up: SetItemIndex(ItemIndex - (rowMajor ? Columns : 1)); break;
    case Qt::Key_Down: SetItemIndex(ItemIndex + (rowMajor ? Columns : 1)); break;
    case Qt::Key_Home: SetItemIndex(0); break;
    case Qt::Key_End: SetItemIndex(count - 1); break;
    case Qt::Key_PageUp: SetItemIndex(ItemIndex - n * Columns); break;
    case Qt::Key_PageDown: SetItemIndex(ItemIndex + n * Columns); break;
    // Unused keys are passed on to the parent widget.
    default: event->ignore(); return;
    }
    event->accept();
}

void TMultibox::mousePressEvent(QMouseEvent* event) {
    PressedIndex = -1;
    if (focusPolicy() == Qt::NoFocus && window() != this) return;
    if (!TakeFocusForPress()) return;
    const QPoint pos = event->position().toPoint();
    // Arrow zones are tested before items, as they are drawn over them. A press there leaves the
    // selection alone.
    if (uint8_t zone = ArrowAtPoint(pos.x(), pos.y())) {
        HoverArrows = zone;
        ArrowPressed = true;
        viewport()->update();
        return;
    }
    const int32_t index = ItemAtPoint(pos.x(), pos.y());
    // Any button selects, but only the left one arms a drag, which HandleMouseMove starts on a
    // later move.
    if (index >= 0 && event->button() == Qt::LeftButton) PressedIndex = index;
    if (index >= 0) {
        if (index != ItemIndex) {
            SetItemIndex(index);
            viewport()->update();
        }
    } else {
        ClearSelection();
    }
}

void TMultibox::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press, so without this call quick clicks on
    // an arrow would lose every second one.
    mousePressEvent(event);
}

void TMultibox::mouseMoveEvent(QMouseEvent* event) {
    HandleMouseMove(event->position().toPoint(), event->buttons(), event->modifiers());
}

// Also called by wheelEvent, where the pointer stands still but the items move beneath it.
void TMultibox::HandleMouseMove(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    if (!Iterator || !ItemLayout || !OnActiveForm()) return;
    const uint8_t zone = ArrowAtPoint(pos.x(), pos.y());
    if (zone != HoverArrows) viewport()->update();
    HoverArrows = zone;
    const int32_t index = ItemAtPoint(pos.x(), pos.y());
    if (index >= 0) {
        if (!Hovering || index != HoverIndex) viewport()->update();
        Hovering = true;
        HoverIndex = index;
        // Called on every move over an item, not only when the item changes.
        if (OnHover) OnHover(this, index);
        if (PreviewEnabled) UpdatePreview(index);
    } else {
        if (Hovering) viewport()->update();
        Hovering = false;
        UpdatePreview(-1);
    }
    if ((buttons & Qt::LeftButton) && PressedIndex >= 0 && !Drag && DragEnabled) {
        // The item pressed is dragged, once asked: the item under a fast pointer's first move may
        // be another one.
        const int32_t pressed = PressedIndex;
        // Cleared before asking, so a refused drag is not asked for again during the same press.
        PressedIndex = -1;
        if (CanDragItem(mods, pos.x(), pos.y(), pressed)) {
            BeginItemDrag(pressed);
            return;
        }
    }
    const THintContainer* hint = nullptr;
    for (const auto& h : Hints) {
        if (QRect(h.Left, h.Top, h.Width, h.Height).contains(pos)) {
            hint = &h;
            break;
        }
    }
    if (hint) {
        // The tip is shown only when the text changes. Clearing the stored text on leaving a hint
        // lets the same text appear again on return.
        if (hint->Text != HintText) {
            HintText = hint->Text;
            QToolTip::showText(viewport()->mapToGlobal(pos), QString::fromStdString(HintText), this);
        }
    } else {
        HintText.clear();
        QToolTip::hideText();
    }
}

void TMultibox::BeginItemDrag(int32_t index) {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData("application/x-valtiro-item-index", QByteArray::number(index));
    drag->setMimeData(data);
    // Set before `exec`, which runs its own event loop until the drop: meanwhile it keeps
    // HandleMouseMove from starting a second drag and lets wheelEvent cancel this one.
    Drag = drag;
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    if (Drag) Drag->deleteLater();
}

void TMultibox::mouseReleaseEvent(QMouseEvent*) {
    PressedIndex = -1;
    if (ArrowPressed) {
        // The zone under the pointer at the latest handled move counts, not the one pressed:
        // sliding off the arrows before release clicks nothing.
        if (OnArrowClick) {
            if (HoverArrows & azTop) OnArrowClick(this, arTop);
            if (HoverArrows & azBottom) OnArrowClick(this, arBottom);
            if (HoverArrows & azLeft) OnArrowClick(this, arLeft);
            if (HoverArrows & azRight) OnArrowClick(this, arRight);
        }
        viewport()->update();
    }
    ArrowPressed = false;
}

void TMultibox::leaveEvent(QEvent* event) {
    TScrollGrid::leaveEvent(event);
    UpdatePreview(-1);
    if (Hovering || HoverArrows) viewport()->update();
    Hovering = false;
    HoverArrows = 0;
}

void TMultibox::wheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Accepted even when nothing can scroll, so the wheel does not move on to a parent.
    event->accept();
    if (!viewport()->rect().contains(pos)) return;
    const int32_t d = event->angleDelta().y();
    if (Orientation == moRowMajor && VertScrollBarShown) {
        // One angle unit scrolls one pixel, so a usual notch of 120 moves 120 pixels, held between
        // 0 and the maximum. Only the axis along which lines are added responds.
        ScrollY = std::min(MaxScrollY, std::max(0, ScrollY - d));
    } else if (Orientation == moColumnMajor && HorzScrollBarShown) {
        ScrollX = std::min(MaxScrollX, std::max(0, ScrollX - d));
    }
    UpdateVisibleRange();
    viewport()->update();
    SyncBars();
    if (Drag) QDrag::cancel();
    // After the scroll another item may lie under the pointer, so hover, preview and hint are
    // worked out again.
    HandleMouseMove(pos, event->buttons(), event->modifiers());
}

// An index of -1, an item that is null or one that shows no preview hides the preview window;
// otherwise it is shown beside the item's rectangle, given in screen coordinates.
void TMultibox::UpdatePreview(int32_t index) {
    IGridItem* item = nullptr;
    QRect rect;
    if (index >= 0 && Iterator) {
        item = Iterator->GetItemAt(index);
        const QRect r = GetItemRect(index, false);
        rect = QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    IPreviewWindows* windows = PreviewWindows();
    if (!windows) return;
    if (!item || !item->ShowsPreview()) {
        windows->HidePreview(PreviewWindowClass);
        return;
    }
    const int32_t size = item->IsFolderWithPreview() ? FolderPreviewSize : PreviewSize;
    windows->ShowPreview(PreviewWindowClass, item, PreviewAnchor.data(), size, rect, PreviewAsToolWindow,
                         PreviewCornerAligned);
}

} // namespace ui
