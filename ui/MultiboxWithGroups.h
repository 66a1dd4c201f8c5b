#pragma once
// The grouped item grid: shows a catalogue whose items lie in folders. It builds a real layout tree
// for the whole catalogue (tables of item cells, group headers, tinted boxes of expanded groups)
// through an off-screen builder, binds a copy of the source to every built node, and draws the tree
// clipped to the visible area, restyling each node for hover, selection and focus as it goes.
#include "ui/LayoutManager.h"
#include "ui/Multibox.h"
#include "ui/ScrollGrid.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <vector>

namespace ui {

// A source of items in groups. Counts references like every source.
class IMultiboxCascadeIterator : public IMultiboxIterator {
public:
    // The catalogue item at the current position (for the preview).
    virtual IGridItem* GetCurrentItem() = 0;
    // A new layout for the current item after the template, filled with the item's data; the
    // nodes that stand for cells and headers carry the template's ID.
    virtual Ref<ILayout> BuildItemLayouts(const Ref<ILayout>& layoutTemplate) = 0;
    // An independent source standing on the same item.
    virtual Ref<IMultiboxCascadeIterator> Clone() = 0;
    virtual bool IsGroup() = 0;
    virtual bool IsExpanded() = 0;
    virtual void SetExpanded(bool expanded) = 0;
    // A source over the current group's items, standing before the first; nil without one.
    virtual Ref<IMultiboxCascadeIterator> GetGroupItems() = 0;
};

// A sorted set of 32-bit values compared as unsigned numbers; no removal.
class TSortedHashList {
public:
    TSortedHashList(int32_t initialCapacity, int32_t growthStep);
    void Clear();
    // Binary search: the index of the first element not below the value (0 when empty or below
    // the first, the count when above the last); found when that element equals it.
    bool Find(uint32_t value, int32_t& index) const;
    bool Contains(uint32_t value) const;
    void Add(uint32_t value);
    int32_t GetCount() const { return Count; }
    uint32_t Get(int32_t index) const { return Values[static_cast<size_t>(index)]; }
    int32_t GetCapacity() const { return static_cast<int32_t>(Values.size()); }

private:
    int32_t InitialCapacity;
    int32_t GrowthStep;
    std::vector<uint32_t> Values;
    int32_t Count = 0;
};

class TMultiboxWithGroups;

// The grid's list of selected sources; cleared whenever a click selects a cell.
class TSelectionList {
public:
    explicit TSelectionList(TMultiboxWithGroups& grid) : Grid(grid) {}
    void Clear();
    std::vector<std::shared_ptr<void>>& Items() { return List; }

private:
    TMultiboxWithGroups& Grid;
    std::vector<std::shared_ptr<void>> List;
};

class TMultiboxWithGroups : public TScrollGrid, public IMultibox, public ILayoutDrawNotify {
public:
    explicit TMultiboxWithGroups(QWidget* parent = nullptr);
    ~TMultiboxWithGroups() override;

    void SetIterator(Ref<IMultiboxCascadeIterator> source);
    const Ref<IMultiboxCascadeIterator>& GetIterator() const { return Iterator; }
    void SetItemLayout(Ref<ILayout> layout);
    void SetGroupLayout(Ref<ILayout> layout);
    void SetExpanderLayout(Ref<ILayout> layout);
    const Ref<ILayout>& GetItemLayout() const { return ItemLayout; }
    const Ref<ILayout>& GetGroupLayout() const { return GroupLayout; }
    const Ref<ILayout>& GetExpanderLayout() const { return ExpanderLayout; }

    QRect GetSelectedRect() const;
    QRect GetHoverRect() const;
    // The node's rectangle in content pixels; inner shrinks it by half its left and top margins.
    QRect GetNodeRect(const Ref<ILayout>& node, bool inner) const;
    void ScrollIntoView();
    void Rebuild();

    // The grid raises no hints of its own.
    void AddHint(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
    void BeforeDraw(const Ref<ILayout>& node) override { StyleLayout(node); }

    // Hooks, in this order.
    virtual bool CanDragItem(Qt::KeyboardModifiers shift, int32_t x, int32_t y,
                             const Ref<IMultiboxCascadeIterator>& source);
    virtual void DoMouseLeave() {}
    virtual void ResetLayouts();
    virtual bool HoverNeedsRepaint() { return false; }
    virtual void StyleLayout(const Ref<ILayout>& layout);

    // Settings.
    bool CollapsedGroupsAsCells = false;
    uint8_t StretchColumns = siHorizontal | siVertical;
    int32_t Columns = 1;
    int32_t PageRows = 0;
    int32_t GapWidth = 0;
    int32_t RowGap = 0;
    int32_t GroupSpacing = 6;
    int32_t ColumnWidth = 0;
    TColor32 ItemColor = 0xFF2C2E31;
    TColor32 GroupColor = 0xFFFDFAFF;
    TColor32 GroupHoverColor = 0;
    TColor32 TextColor = 0;
    TColor32 SelectedTextColor = 0;
    TColor32 HoverTextColor = 0;
    TColor32 SelectedHoverTextColor = 0;
    TColor32 ExpanderColor = 0;
    TColor32 ExpanderHoverColor = 0;
    QPoint DragStart;
    bool ToggleOnExpanderDoubleClick = false;

    // State.
    const Ref<ILayoutManager>& GetBuilder() const { return Builder; }
    Ref<ILayout> GetRoot() const { return Builder->GetRoot(); }
    TSelectionList& GetSelection() { return Selection; }
    const TSortedHashList& GetGroupBoxIDs() const { return GroupBoxIDs; }
    int32_t GetCellWidth() const { return CellWidth; }
    int32_t GetCellHeight() const { return CellHeight; }
    int32_t GetScrollX() const { return ScrollX; }
    int32_t GetScrollY() const { return ScrollY; }
    Ref<ILayout> SelectedNode;
    Ref<ILayout> HoverNode;
    Ref<ILayout> HoverGroup;
    Ref<ILayout> HoverExpander;
    int GetRebuildCount() const { return RebuildCount; }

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
    virtual void BeginItemDrag(const Ref<IMultiboxCascadeIterator>& source);

private:
    // Builds the tree and arranges it for the root width.
    void BuildLayouts(int32_t rootWidth);
    void BeginItemTable();
    // The node of a cell or header: the one the first build of this rebuild made for the same
    // place in the walk, or a new one bound to a copy of the source.
    Ref<ILayout> CellNode(const Ref<IMultiboxCascadeIterator>& source, const Ref<ILayout>& layoutTemplate);
    void AddCell(const Ref<IMultiboxCascadeIterator>& source, int32_t& count);
    void CloseTable();
    bool IsCell(const Ref<ILayout>& node) const;
    bool IsHeader(const Ref<ILayout>& node) const;
    void UpdatePreview(const Ref<ILayout>& node);
    void HandleMouseMove(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void Press(QMouseEvent* event, bool doubleClick);
    static Ref<IMultiboxCascadeIterator> SourceOf(const Ref<ILayout>& node);

    Ref<IMultiboxCascadeIterator> Iterator;
    Ref<ILayout> ItemLayout;
    Ref<ILayout> GroupLayout;
    Ref<ILayout> ExpanderLayout;
    Ref<ILayoutManager> Builder;
    int32_t CellWidth = 0;
    int32_t CellHeight = 0;
    TSelectionList Selection;
    TSortedHashList GroupBoxIDs{32, 16};
    std::vector<Ref<ILayout>> HitList;
    // The cell the left button went down on: the drag that follows carries its item, wherever the
    // pointer's first move with the button held lands. Nil once a drag was asked for.
    Ref<ILayout> PressedNode;
    // The cell and header nodes of the rebuild's first build in walk order (nil where the source
    // built none), handed on to a second build for other columns; Reused counts those taken.
    std::vector<Ref<ILayout>> BuiltNodes;
    size_t ReusedNodes = 0;
    bool ReusingNodes = false;
    bool TableOpen = false;
    bool Rebuilding = false;
    bool Dragging = false;
    int RebuildCount = 0;
};

} // namespace ui
