#pragma once
// The widgets that host layout trees: the layout panel, which owns a builder whose host it is and
// measures its tree and places the controls whenever it is resized, and the roll panel, a
// collapsible group of a side panel (a 26-pixel header with a caption and a "-"/"+" button over a
// layout panel that holds the group's content).
#include "ui/LayoutManager.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace ui {

class TLayoutPanel : public QWidget {
public:
    explicit TLayoutPanel(QWidget* parent = nullptr);
    // Clears the builder: the tree and the builder hold each other.
    ~TLayoutPanel() override;

    const Ref<TLayoutManager>& GetManager() const { return Manager; }

    // Measures the tree for the client size and places the controls; a row root sizes the panel
    // along its main axis (a vertical row sets the height, any other row the width). Then the
    // resize callback runs.
    void ResizeHandling();
    // The size the panel takes when offered one: the tree's measured size (the size offered when
    // there is no tree).
    QSize NegotiateSize(QSize proposed);
    // Moves the panel and gives it the negotiated size.
    void SetBounds(int x, int y, int width, int height);

    // Called after each resize handling (the panel's own resize event).
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Ref<TLayoutManager> Manager;
    bool Resizing = false;
};

// A collapsible group: the header shows the caption and the toggle button; the client panel holds
// the content, built into its builder by the group's user. Dragging on the header (or the
// content) scrolls the scroll area the group's host panel sits in.
class TRollPanel : public QWidget {
public:
    static constexpr int HeaderHeight = 26;

    explicit TRollPanel(QWidget* parent = nullptr);

    QWidget* GetHeaderPanel() const { return HeaderPanel; }
    QLabel* GetCaptionLabel() const { return CaptionLabel; }
    QPushButton* GetToggleButton() const { return ToggleButton; }
    TLayoutPanel* GetClientPanel() const { return ClientPanel; }
    // The layout panel that hosts the group, resized after each toggle (none by default).
    TLayoutPanel* GetOuterPanel() const { return OuterPanel; }
    void SetOuterPanel(TLayoutPanel* panel) { OuterPanel = panel; }
    bool IsDragging() const { return Dragging; }

    // Shows or hides the content and lets the enclosing layout panels arrange themselves again.
    void Toggle();
    // The content's size changed: the button's place and caption, and the group's height.
    void ContentResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* EnclosingScrollArea() const;
    void PlaceChildren();

    QWidget* HeaderPanel = nullptr;
    QLabel* CaptionLabel = nullptr;
    QPushButton* ToggleButton = nullptr;
    TLayoutPanel* ClientPanel = nullptr;
    QPointer<TLayoutPanel> OuterPanel;
    int DragStartY = 0;
    bool Dragging = false;
};

} // namespace ui
