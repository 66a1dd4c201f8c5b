#pragma once
// Small container controls for trees of controls and self-sizing groups:
// - `TTreeControl`, one node of a tree of widgets: an expand button, a header with the node's own
//   controls and an area with the child nodes indented under the header; the node takes the size of
//   what it shows.
// - `TAutoAlignControl` / `TTreeChildPlace`, the children area: its children stacked from the top in
//   `Tag` order, right-aligned on the widest.
// - `TAutosizedControl` (`TTreePlace`, `TTreeControlChild`), a widget that takes the size of its
//   children.
// - `TNiceGroupBox` and `TAutosizedGroup`, a group box that shrinks to its visible children and
//   centres them.
// The geometry is our own (no QLayout): each container arranges its children when they are added,
// removed, shown, hidden, moved or resized, and when it is resized itself.
#include "ui/Theme.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace ui {

// While false, tree nodes and children areas skip arranging entirely (the property list switches it
// off while it takes a panel down); the next arrangement catches up.
extern bool TreeAlignEnabled;

// The sort key of a control in a children area (0 unless set).
int ControlTag(const QWidget* control);
void SetControlTag(QWidget* control, int tag);

// Controls kept in ascending `Tag` order by a binary search; an equal tag goes in front of the equal
// item the search meets.
class TSortedControlList {
public:
    void AddSorted(QWidget* control);
    const std::vector<QWidget*>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<QWidget*> items_;
};

class TArrangeWatcher;

// What the containers share: an arrangement that runs at once, never re-enters itself, and tells the
// parent container when the size changed.
class TArrangedContainer {
public:
    virtual ~TArrangedContainer();
    // Arranges now (unless arranging is switched off for this kind of container).
    void RequestAlign();

protected:
    explicit TArrangedContainer(QWidget* self);
    virtual void AlignControls() = 0;
    // Tree nodes and children areas follow `TreeAlignEnabled`.
    virtual bool FollowsTreeAlign() const { return false; }
    // Resizes the container and tells a parent container; while the container handles its own
    // resize, the arrangement runs again after that event instead.
    void ResizeSelf(const QSize& size);
    // Called for every child widget added or removed (removal: after it has left).
    virtual void ChildInserted(QWidget*) {}
    virtual void ChildRemoved() {}
    bool Aligning() const { return aligning_; }
    // For the container's event(): watches new children and re-arranges. Called after the widget's
    // own handling, and only when that left the widget alive (its deferred deletion, or a handler
    // run from the event, may have freed it).
    void ContainerEvent(QEvent* event);

private:
    friend class TArrangeWatcher;
    QWidget* self_;
    TArrangeWatcher* watcher_;
    bool aligning_ = false;
    bool again_ = false;
    int ownResize_ = 0; // inside the container's handling of its own resize
};

// Takes the size of its visible children (their right and bottom extents).
class TAutosizedControl : public QWidget, public TArrangedContainer {
public:
    explicit TAutosizedControl(QWidget* parent = nullptr);

protected:
    void AlignControls() override;
    bool event(QEvent* event) override;
};

class TTreePlace : public TAutosizedControl {
public:
    using TAutosizedControl::TAutosizedControl;
};

class TTreeControlChild : public TAutosizedControl {
public:
    using TAutosizedControl::TAutosizedControl;
};

// Stacks its children from the top in `Tag` order, right-aligned on the widest, and takes the size
// of the stack; hidden children keep their place too.
class TAutoAlignControl : public QWidget, public TArrangedContainer {
public:
    explicit TAutoAlignControl(QWidget* parent = nullptr);

protected:
    void AlignControls() override;
    bool FollowsTreeAlign() const override { return true; }
    bool event(QEvent* event) override;
};

class TTreeControl;

// The children area of a tree node; inserting and removing children shows or hides the node's
// expand button.
class TTreeChildPlace : public TAutoAlignControl {
public:
    explicit TTreeChildPlace(QWidget* parent = nullptr) : TAutoAlignControl(parent) {}
    void SetOwnerTree(TTreeControl* tree);

protected:
    void ChildInserted(QWidget* child) override;
    void ChildRemoved() override;

private:
    QPointer<QWidget> ownerTree_;
};

// The expand button: "+" while collapsed, "-" while expanded.
class TCrossButton : public QWidget {
public:
    explicit TCrossButton(QWidget* parent = nullptr);
    bool Expanded() const { return expanded_; }
    // Toggles Expanded, fires OnClick, repaints.
    void Click();
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool expanded_ = false;
};

// The caption label of a tree node, left of the node.
class TTreeLabel : public QLabel {
public:
    TTreeLabel(TTreeControl* tree, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TTreeControl* tree_;
};

class TTreeControl : public QWidget, public TArrangedContainer {
public:
    explicit TTreeControl(QWidget* parent = nullptr);
    ~TTreeControl() override;

    // The header with the node's own controls, made on first use.
    TTreePlace* GetTreePlace();
    TTreePlace* TreePlace() const { return header_; }
    // The children area (made on first need, hidden while collapsed).
    TAutoAlignControl* ChildPlace() {
        Initialise();
        return childPlace_;
    }
    TCrossButton* ExpandButton() const { return button_; }
    // Makes a control of the class in the parent control (child nodes go into `ChildPlace()`).
    template <class T = TTreeControlChild>
    static T* CreateTreeChild(QWidget* parent) {
        return new T(parent);
    }

    QString Caption() const;
    void SetCaption(const QString& caption);
    bool CaptionLabelIsOn() const { return label_ != nullptr; }
    void SetCaptionLabelIsOn(bool);
    TTreeLabel* CaptionLabel() const { return label_.data(); }
    QFont LabelFont() const;
    void SetLabelFont(const QFont& font);
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing);
    bool NoExpandButton() const { return noExpandButton_; }
    void SetNoExpandButton(bool value);
    bool Expanded() const { return button_->Expanded(); }

    // Places the caption label left of the node, vertically centred.
    void PlaceTreeCaptionLabel();
    // The children area showed exactly when the button says expanded.
    void ExpandClick();
    // Called by the children area when a child joins (`inserted`) or has left it.
    void ChildPlaceChanged(bool inserted, int remaining);

protected:
    // The children area's class: a derived tree returns its own.
    virtual TAutoAlignControl* GetChildPlaceClass();
    void AlignControls() override;
    bool FollowsTreeAlign() const override { return true; }
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TTreeLabel* MakeLabel();
    void Initialise();

    QPointer<TTreeLabel> label_;
    TCrossButton* button_ = nullptr;
    TTreePlace* header_ = nullptr;
    TAutoAlignControl* childPlace_ = nullptr;
    int labelSpacing_ = 1;
    bool noExpandButton_ = false;
    bool initialised_ = false;
};

// A group box with the main window's font.
class TNiceGroupBox : public QGroupBox {
public:
    explicit TNiceGroupBox(QWidget* parent = nullptr);
};

// A group box that sizes itself to its visible children and centres them in its content rectangle.
class TAutosizedGroup : public TNiceGroupBox, public TArrangedContainer {
public:
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

    explicit TAutosizedGroup(QWidget* parent = nullptr);

    // The group's rectangle without its frame and caption.
    QRect GetContentRect() const;
    // The auto-size rule: centres the visible children in the content rectangle and answers the size
    // the group asks for (0 x 0 without visible children); false when nothing may change.
    bool CanAutoSize(int& newWidth, int& newHeight);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

protected:
    void AlignControls() override;
    bool event(QEvent* event) override;

private:
    TAlign align_ = alNone;
};

} // namespace ui
