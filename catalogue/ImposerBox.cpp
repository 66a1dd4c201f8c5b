/*
 * Lays out the shown child widgets of a scroll area's content in a grid. ImposerCells does the
 * arithmetic without touching a widget; Arrange collects the items, gives each its rectangle and
 * then sizes the content to hold them. Size changes and mouse presses lead to Arrange; code that
 * adds, removes or hides an item, or changes a size field, has to call it itself.
 */
#include "catalogue/ImposerBox.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace catalogue {

std::vector<QRect> ImposerCells(int count, int clientWidth, int itemWidth, int itemHeight, int margin,
                                int spacing) {
    std::vector<QRect> cells;
    if (count <= 0) return cells;
    const int available = std::max(itemWidth, clientWidth - 2 * margin);
    // The last cell of a row has no spacing after it, hence the added spacing. With a client width
    // of 300, items of 80, margin and spacing 10, 280 are available: 290 / 90 gives 3 cells of
    // (280 - 20) / 3 = 86 pixels, and the items start at x = 13, 109 and 205.
    const int perRow = std::max(1, (available + spacing) / std::max(1, spacing + itemWidth));
    const int cellWidth = (available - (perRow - 1) * spacing) / perRow;
    cells.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int column = i % perRow, row = i / perRow;
        const int x = margin + column * (cellWidth + spacing) + (cellWidth - itemWidth) / 2;
        const int y = margin + row * (itemHeight + spacing);
        cells.emplace_back(x, y, itemWidth, itemHeight);
    }
    return cells;
}

TImposerBox::TImposerBox(QWidget* parent) : QScrollArea(parent) {
    // Arrange sets the content's size; a resizable widget would be sized by the scroll area
    // instead.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    setWidget(content);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(false);
}

// Tests isHidden and not isVisible, so items also count while the box itself is not on screen yet.
std::vector<QWidget*> TImposerBox::Items() const {
    std::vector<QWidget*> items;
    if (!widget()) return items;
    for (QObject* child : widget()->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !w->isHidden())
            items.push_back(w);
    return items;
}

void TImposerBox::Arrange() {
    // The resize calls below can send a resizeEvent, which calls Arrange again; the flag ends that
    // inner call at once.
    if (Arranging || !widget()) return;
    Arranging = true;
    const int h = horizontalScrollBar()->value(), v = verticalScrollBar()->value();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    const std::vector<QWidget*> items = Items();
    const std::vector<QRect> cells = ImposerCells(static_cast<int>(items.size()), viewport()->width(),
                                                  ItemWidth, ItemHeight, Margin, Spacing);
    int right = 0, bottom = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->setGeometry(cells[i]);
        // QRect::right() and bottom() are the last pixel inside, so the edge is one further.
        right = std::max(right, cells[i].right() + 1);
        bottom = std::max(bottom, cells[i].bottom() + 1);
    }
    LaidHeight = items.empty() ? 2 * Margin : bottom + Margin;
    widget()->resize(std::max(right, viewport()->width()), std::max(LaidHeight, viewport()->height()));
    if (FitHeightToContent) resize(width(), LaidHeight);
    // The scroll bars cut the old positions to their new range if the content has shrunk.
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
    Arranging = false;
}

void TImposerBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Arrange();
}

void TImposerBox::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    Arrange();
    QScrollArea::mousePressEvent(event);
}

} // namespace catalogue
