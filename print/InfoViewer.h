#pragma once
// The owner-drawn list of the print panel's element chooser: a tree of collapsible categories, each
// with a header line (expander sign, an optional tri-state check box, the caption) and, expanded,
// its sub-categories and then its items as a grid of cells (a preview square with the name below).
//
// Geometry. A category's bounds lie in its parent's coordinates (the root's in the control's); its
// header areas, cells and children lie in its own. A layout for a width is lazy: it runs at the next
// paint after an invalidation (a change of the item list, a caption or an expansion, a resize).
//
// Check boxes work through the items' check interface (IInfoCheck): checking a category's header
// checks its items and the sub-categories that are not independent, in one lock of the undo journal.
#include "catalogue/PreviewGen.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace print {

class TInfoViewer;

// One item's place in the grid.
struct TInfoCell {
    QRect Rect;
    bool Selected = false;
};

// What a category knows of one mouse button's last press.
struct TInfoButtonState {
    bool Pressed = false;
    bool HasPressed = false;  // a press was recorded (the point and time mean something)
    std::int64_t Time = 0;    // milliseconds
    QPoint Point;             // in the category's coordinates
    bool DoubleClick = false; // the press was the second of a double click
};

// Whether a press is the second of a double click: at the very point of the last press of the same
// button and sooner than the double-click interval after it.
bool IsDoubleClick(bool hadPress, const QPoint& lastPoint, std::int64_t lastTime, const QPoint& point,
                   std::int64_t time, int interval);

class TInfoCategory : public catalogue::TItemInfoList {
public:
    // Fields, in order.
    std::string Caption;
    bool Expanded = false; // sub-categories and items are shown and laid out only when set
    bool CheckBox = true;  // the header and the items show check boxes
    bool Visible = true;   // a hidden category takes no room
    bool Clipped = false;  // the layout gave it no width
    int MaximumHeight = 0; // when not 0, the height is cut to it
    QRect Bounds;
    std::vector<TInfoCell> Cells;
    QPoint ItemsOrigin;
    int ContentWidth = 0;
    int FullHeight = 0;
    QRect CaptionArea, ExpanderArea, CheckBoxArea;
    int CellWidth = 64, CellHeight = 89;
    int ColumnGap = 5, RowGap = 5;
    int ChildSpacing = 2;
    bool LayoutValid = false;
    TInfoCategory* Parent = nullptr;
    TInfoCategory* FirstChild = nullptr; // owned, with its siblings
    TInfoCategory* NextSibling = nullptr;
    int Columns = 0;
    int Indent = 20;
    int HeaderHeight = 20;
    TInfoButtonState Buttons[3]; // left, right, middle
    bool Independent = false; // a parent's check-all leaves it, and it does not count in the parent's state
    TInfoViewer* Viewer = nullptr;

    // --- virtual operations, in slot order
    // 0 no check boxes, 1 unchecked, 2 checked, 3 mixed: over the items and the sub-categories that
    // are not independent.
    virtual int GetCheckState();
    // SetItemCheckState for every item.
    virtual void SetCheckState(int state);
    virtual void DrawItem(catalogue::TItemInfo* item, const QRect& rect, QPainter& canvas, bool selected);
    virtual void ItemMouseUp(int index, Qt::MouseButton button, const QPoint& point);
    // Whether the key was handled: here whenever an item is selected (index >= 0).
    virtual bool ItemKeyDown(int selected, int key, Qt::KeyboardModifiers shift);
    // Repaints the control.
    virtual void ItemSelected(int index);
    // The item's state through its check interface, then a repaint.
    virtual void SetItemCheckState(int index, int state);
    // Clears the selected flag of every cell of the whole tree.
    virtual void ClearSelection();

    void InitTracking(foundation::TObject* owner) override;
    void Changed() override;
    // Unlinks the category and frees its sub-categories.
    void Destroy() override;

    // --- the tree
    // A new last child of the class given, else of the control's category class, else of this one.
    TInfoCategory* AddSubcategory(const foundation::TBaseClass* cls = nullptr);
    // The first child with exactly that caption, or a new one with it.
    TInfoCategory* FindOrAddSubcategory(const std::string& caption,
                                        const foundation::TBaseClass* cls = nullptr);
    // Moves the category behind another one (its sibling from then on); nothing when the other is
    // the category itself or one of its descendants.
    void MoveAfter(TInfoCategory* other);
    // Takes the category out of its parent's children.
    void Unlink();
    void SetCaption(const std::string& caption);
    // Collapsing clears the selection below.
    void SetExpanded(bool expanded);
    // The category and its ancestors lose their layout, and the control repaints.
    void Invalidate();
    // The same, and every descendant too.
    void InvalidateAll();

    // Lays the category out for a width (when visible and not valid already); a negative width marks
    // it clipped.
    void Layout(int width);
    int Height() const { return Bounds.height(); }
    // The last selected cell; -1.
    int SelectedIndex() const;
    bool HasContent() const { return FirstChild != nullptr || Count > 0; }
    bool IsDescendantOf(const TInfoCategory* other) const;
    // The cell under a point in the category's own coordinates; -1.
    int CellAt(const QPoint& point) const;
    // The check box of a cell (glyph-wide, at the left of the name area); empty when the item shows
    // none.
    QRect CellCheckBox(int index);

    // --- what the control calls (points in the parent's coordinates; origin: where the parent's
    // coordinates start in the control's)
    void Paint(QPainter& painter, const QPoint& origin, const QRect& region);
    bool MousePress(Qt::MouseButton button, const QPoint& point, std::int64_t time);
    bool MouseRelease(Qt::MouseButton button, const QPoint& point);
    bool MouseMove(const QPoint& point, const QPoint& origin);
    bool KeyDown(int key, Qt::KeyboardModifiers shift);

private:
    TInfoCategory* Root();
    void ClearSelectionBelow();
    // The header check box's click: 1 or 3 check, 2 clears, through the category and every
    // sub-category that is not independent.
    void ToggleCheckAll();
    void ApplyCheckState(int state);
};

class TInfoViewer : public QAbstractScrollArea {
public:
    explicit TInfoViewer(QWidget* parent = nullptr, const foundation::TBaseClass* categoryClass = nullptr);
    ~TInfoViewer() override;

    // Fields.
    bool ShowLargePreviewFlag = false;
    int LargePreviewSize = 256;
    bool LargePreviewAbove = false;
    bool LargePreviewToolWindow = false;
    QWidget* LargePreviewOwner = nullptr; // the window the preview belongs to
    const foundation::TBaseClass* CategoryClass = nullptr;

    TInfoCategory* Root() const { return root_; }
    // The content's extent and the scroll positions.
    int ScrollX() const;
    int ScrollY() const;
    void SetScrollY(int value);
    // Lays the tree out now (when it is not valid) and sets the scroll ranges.
    void EnsureLayout();
    // The point of the control's client area in the root's parent coordinates.
    QPoint ContentPoint(const QPoint& clientPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void HideLargePreviewIfShown();
    void UpdateScrollRanges();
    TInfoCategory* root_ = nullptr;
};

} // namespace print
