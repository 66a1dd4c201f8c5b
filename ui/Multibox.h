#pragma once
// The item grid: a scrollable, owner-drawn thumbnail grid over an item source. The grid holds no
// items; the source says how many there are, positions itself on one at a time and paints the
// tagged nodes of the one template the grid restyles and draws for every visible item.
#include "ui/GridItems.h"
#include "ui/Layouts.h"
#include "ui/ScrollGrid.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDrag;

namespace ui {

// The grid's side of the contract with its source. Counts no references.
class IMultibox {
public:
    virtual ~IMultibox() = default;
    // Registers a tooltip region (client pixels) for the current paint.
    virtual void AddHint(int32_t left, int32_t top, int32_t width, int32_t height,
                         const std::string& text) = 0;
};

// An item source. Indices run from 0 to count - 1; DrawItem is called for every node of the
// template while the source stands on the item drawn.
class IMultiboxIterator : public ILayoutDrawer {
public:
    virtual void SetOwner(IMultibox* owner) = 0;
    virtual IMultibox* GetOwner() = 0;
    virtual int32_t GetCount() = 0;
    virtual bool First() = 0;
    virtual bool Last() = 0;
    virtual bool Next() = 0;
    virtual bool Previous() = 0;
    virtual bool MoveTo(int32_t index) = 0;
    // The catalogue item behind an index, for the preview; nil for a source without such items.
    virtual IGridItem* GetItemAt(int32_t index) = 0;
};

struct THintContainer {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    std::string Text;
};

// Arrow zones (bits) and the arrows OnArrowClick reports.
constexpr uint8_t azTop = 1;
constexpr uint8_t azBottom = 2;
constexpr uint8_t azLeft = 4;
constexpr uint8_t azRight = 8;
constexpr int32_t arTop = 0;
constexpr int32_t arBottom = 1;
constexpr int32_t arLeft = 2;
constexpr int32_t arRight = 3;

// Column and row modes; orientations; stretch bits.
constexpr uint8_t cmFixed = 0;
constexpr uint8_t cmFit = 1;
constexpr uint8_t cmByCount = 2;
constexpr uint8_t moRowMajor = 0;
constexpr uint8_t moColumnMajor = 1;
constexpr uint8_t siHorizontal = 1;
constexpr uint8_t siVertical = 2;

// Rounds to the nearest integer, a half to the even neighbour.
int32_t RoundEven(double v);

class TMultibox : public TScrollGrid, public IMultibox {
public:
    using TIndexEvent = std::function<void(TMultibox* sender, int32_t index)>;

    explicit TMultibox(QWidget* parent = nullptr);
    ~TMultibox() override;

    // ---- Interface ----
    void SetIterator(Ref<IMultiboxIterator> source);
    const Ref<IMultiboxIterator>& GetIterator() const { return Iterator; }
    void SetItemLayout(Ref<ILayout> layout);
    const Ref<ILayout>& GetItemLayout() const { return ItemLayout; }
    int32_t GetItemIndex() const { return ItemIndex; }
    void SetItemIndex(int32_t index) { ChangeItemIndex(index, true); }
    void SetItemIndexQuiet(int32_t index) { ChangeItemIndex(index, false); }
    void ClearSelection();
    void Refresh();
    QPoint GetScrollPosition() const { return {ScrollX, ScrollY}; }
    void SetScrollPosition(int32_t x, int32_t y);
    QRect GetItemRect(int32_t index, bool inner) const;
    void AddHint(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& text) override;

    // May a drag start from the item? True here.
    virtual bool CanDragItem(Qt::KeyboardModifiers shift, int32_t x, int32_t y, int32_t index);

    // ---- Settings and state (see the field comments in the implementation) ----
    int32_t HorzSpacing = 0;
    int32_t VertSpacing = 0;
    uint8_t ArrowZones = 0;
    int32_t ArrowZoneSize = 20;
    int32_t ArrowSize = 10;
    uint8_t ColumnMode = cmFit;
    uint8_t RowMode = cmByCount;
    uint8_t Orientation = moRowMajor;
    int32_t Columns = 0;
    int32_t Rows = 0;
    uint8_t StretchItems = siHorizontal | siVertical;
    TColor32 ItemColor = 0xFF2C2E31;
    bool TransparentItems = true;
    TIndexEvent OnHover;
    TIndexEvent OnSelect;
    std::function<void(TMultibox* sender, int32_t arrow)> OnArrowClick;

    // Read-only views of the computed state.
    int32_t GetStartX() const { return StartX; }
    int32_t GetStartY() const { return StartY; }
    float GetCellWidth() const { return CellWidth; }
    float GetCellHeight() const { return CellHeight; }
    int32_t GetFirstVisible() const { return FirstVisible; }
    int32_t GetLastVisible() const { return LastVisible; }
    bool GetHovering() const { return Hovering; }
    int32_t GetHoverIndex() const { return HoverIndex; }
    uint8_t GetHoverArrows() const { return HoverArrows; }
    const std::vector<THintContainer>& GetHints() const { return Hints; }
    // Paints counted since the grid was made (every repaint request that reached the paint).
    int GetPaintCount() const { return PaintCount; }

    int32_t GetItemWidth() const;
    int32_t GetItemHeight() const;
    int32_t ViewWidth() const;
    int32_t ViewHeight() const;
    int32_t AvailableWidth(bool vertBar) const override;
    int32_t AvailableHeight(bool horzBar) const override;
    QPoint GetItemOrigin(int32_t index) const;
    // The item under a client point, or -1.
    int32_t ItemAtPoint(int32_t x, int32_t y) const;
    // The arrow zone (bit) under a client point, or 0.
    uint8_t ArrowAtPoint(int32_t x, int32_t y) const;
    void RecalcLayout();
    void UpdateVisibleRange();
    void MeasureTemplate();
    // Paints the grid onto any device of the client's size (what a paint event does).
    void PaintTo(QPaintDevice& device);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The control's own resizes (a scroll area hands only its viewport's to resizeEvent).
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Starts the drag of an item (a QDrag carrying the index).
    virtual void BeginItemDrag(int32_t index);

private:
    void ChangeItemIndex(int32_t index, bool notify);
    QSize ComputeGrid(bool horzBar, bool vertBar);
    void ComputeCellSize();
    int32_t ArrowZonesExtent(uint8_t mask) const;
    QPolygon ArrowZonePolygon(uint8_t zone) const;
    void PaintArrows(QPainter& painter);
    void UpdatePreview(int32_t index);
    void HandleMouseMove(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

    Ref<IMultiboxIterator> Iterator;
    Ref<ILayout> ItemLayout;
    int32_t StartX = 0;
    int32_t StartY = 0;
    float CellWidth = 0;
    float CellHeight = 0;
    int32_t FirstVisible = 0;
    int32_t LastVisible = 0;
    bool Hovering = false;
    int32_t HoverIndex = -1;
    int32_t ItemIndex = -1;
    // The item the left button went down on, which the drag that follows carries; -1 once a drag
    // was asked for.
    int32_t PressedIndex = -1;
    uint8_t HoverArrows = 0;
    bool ArrowPressed = false;
    std::vector<THintContainer> Hints;
    std::string HintText;
    QPointer<QDrag> Drag;
    bool Recalculating = false;
    int PaintCount = 0;
};

} // namespace ui
