#pragma once
// What the item grids share: a frameless scroll area that paints its whole client itself, keeps
// its scroll position in content pixels, shows a bar only where the content does not fit, and
// colours its background, hovered and selected items.
#include "ui/Layouts.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <string>

namespace ui {

class TScrollGrid : public QAbstractScrollArea {
public:
    explicit TScrollGrid(QWidget* parent = nullptr);
    ~TScrollGrid() override;

    void SetBackColor(TColor32 c);
    void SetHoverColor(TColor32 c);
    void SetSelectedColor(TColor32 c);
    void SetSelectedHoverColor(TColor32 c);
    TColor32 GetBackColor() const { return BackColor; }
    TColor32 GetHoverColor() const { return HoverColor; }
    TColor32 GetSelectedColor() const { return SelectedColor; }
    TColor32 GetSelectedHoverColor() const { return SelectedHoverColor; }

    // The room for content when the other bar is shown or not: the control less that bar.
    virtual int32_t AvailableWidth(bool vertBar) const;
    virtual int32_t AvailableHeight(bool horzBar) const;

    bool GetHorzScrollBarShown() const { return HorzScrollBarShown; }
    bool GetVertScrollBarShown() const { return VertScrollBarShown; }
    int32_t GetMaxScrollX() const { return MaxScrollX; }
    int32_t GetMaxScrollY() const { return MaxScrollY; }

    // Dragging and the large preview of the hovered item.
    bool DragEnabled = false;
    bool PreviewEnabled = false;
    QPointer<QWidget> PreviewAnchor;
    std::string PreviewWindowClass; // empty: the large preview window
    int32_t PreviewSize = 256;
    int32_t FolderPreviewSize = 800;
    bool PreviewAsToolWindow = false;
    bool PreviewCornerAligned = false;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Takes the bars' values as the scroll position (not while the grid sets them itself).
    void scrollContentsBy(int dx, int dy) override;

    // Shows the bars that the shown flags ask for, with ranges for the content's size, and keeps
    // the scroll position inside them.
    void SetScrollBars(int32_t contentWidth, int32_t contentHeight);
    // Moves the bars to the scroll position.
    void SyncBars();
    // Whether the grid's window is the active one (a click elsewhere selects nothing).
    bool OnActiveForm() const;
    // A press gives the grid the focus. A press on a window that is not active is the click that
    // activates it (the window system activates a window only after the press has reached it): the
    // window is asked to activate and the grid becomes its focus control. False, with the mouse
    // capture released, when the grid got neither the focus nor its window's focus.
    bool TakeFocusForPress();

    bool HorzScrollBarShown = false;
    bool VertScrollBarShown = false;
    int32_t ScrollX = 0;
    int32_t ScrollY = 0;
    int32_t MaxScrollX = 0;
    int32_t MaxScrollY = 0;
    bool SyncingBars = false;
    TColor32 BackColor = 0xFF2C2E31;
    TColor32 HoverColor = 0xFF61656B;
    TColor32 SelectedColor = 0xFF44BFCA;
    TColor32 SelectedHoverColor = 0xFF76D0D8;
};

} // namespace ui
