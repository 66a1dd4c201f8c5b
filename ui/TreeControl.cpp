/*
 * Containers here compute their own geometry: child events, noted through an event filter or the
 * container's own event(), lead to RequestAlign, which runs the class's AlignControls and passes a
 * changed size up to the parent container. An arrangement nested in another of the same container
 * only asks for one more pass, which is how a tree of nodes settles from the leaves up. A tree
 * node combines a button, a header and a children area, and keeps its caption label outside itself
 * as a sibling. Because a resize runs foreign handlers, members are touched afterwards only if a
 * QPointer shows the widget still lives.
 */
#include "ui/TreeControl.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace ui {

// Only RequestAlign reads this flag. A request refused while it is false is not remembered, and
// setting it back to true arranges nothing by itself.
bool TreeAlignEnabled = true;

namespace {

const char* const tagProperty = "valtiroTag";

// Returns a copy, so the list a caller walks does not change when a handler adds or removes
// children. Hidden children are included and callers test for them; children that are separate
// windows are left out, since their position is not relative to the container.
std::vector<QWidget*> ChildWidgets(const QWidget* parent) {
    std::vector<QWidget*> children;
    for (QObject* child : parent->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            children.push_back(static_cast<QWidget*>(child));
    return children;
}

} // namespace

// An unset property is an invalid variant that converts to 0, so untagged controls and null sort
// alike.
int ControlTag(const QWidget* control) {
    return control ? control->property(tagProperty).toInt() : 0;
}

// Changing the tag does not re-arrange: the watcher ignores property changes, so a new order shows
// with the next arrangement.
void SetControlTag(QWidget* control, int tag) {
    if (control) control->setProperty(tagProperty, tag);
}

// Tags 1, 3, 3, 5 and a new 3: mid is 1 and equal, so the control goes in at index 1, before both.
// Equal tags end up in no simple order: adding A, B, C, D with one tag gives C, D, B, A, so a
// fixed order needs distinct tags.
void TSortedControlList::AddSorted(QWidget* control) {
    const int tag = ControlTag(control);
    int lo = 0;
    int hi = Count() - 1;
    while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        const int midTag = ControlTag(items_[static_cast<std::size_t>(mid)]);
        if (midTag < tag) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            // With hi already at mid - 1, this ends the search at the equal item.
            if (midTag == tag) lo = mid;
        }
    }
    items_.insert(items_.begin() + lo, control);
}

// --- arranging ---

// Watches a container's children: their size and visibility changes re-arrange the container.
class TArrangeWatcher : public QObject {
public:
    TArrangeWatcher(TArrangedContainer* owner, QObject* parent) : QObject(parent), owner_(owner) {}
    // Sees the children's events before they do, and returns false so that they still receive
    // them.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // Moves and resizes made by the owner's own arrangement are dropped; passing them on
            // would set again_ and force needless passes. A child container whose size changes
            // meanwhile reports through ResizeSelf instead.
            if (!owner_->aligning_) owner_->RequestAlign();
            break;
        default: break;
        }
        return false;
    }
    // Merges any number of requests into one arrangement from the event loop, by which time a
    // child now under construction is complete.
    void Queue() {
        if (queued_) return;
        queued_ = true;
        // The watcher is the context object, so a call still pending when the container deletes
        // its watcher is dropped and owner_ is not used after its end.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before arranging, so that a request made during the arrangement can be
                // queued again.
                queued_ = false;
                owner_->RequestAlign();
            },
            Qt::QueuedConnection);
    }

private:
    TArrangedContainer* owner_;
    bool queued_ = false;
};

// The watcher is no child of the container: a child made while the container's own constructors
// run would send the container a child notice before it is complete.
TArrangedContainer::TArrangedContainer(QWidget* self)
    : self_(self), watcher_(new TArrangeWatcher(this, nullptr)) {}

// In the classes here this base follows the widget base and is therefore destroyed first: the
// filter is gone before the widget deletes its children.
TArrangedContainer::~TArrangedContainer() {
    delete watcher_;
}

// A request during an arrangement only sets again_, and the outer call repeats. The loop stops
// after four passes, so sizes that keep changing each other cannot hold it forever.
void TArrangedContainer::RequestAlign() {
    if (FollowsTreeAlign() && !TreeAlignEnabled) return;
    if (aligning_) {
        again_ = true;
        return;
    }
    aligning_ = true;
    int passes = 0;
    do {
        again_ = false;
        AlignControls();
    } while (again_ && ++passes < 4);
    aligning_ = false;
}

// An unchanged size returns at once without telling the parent; this is what ends the chain of
// repeated passes.
void TArrangedContainer::ResizeSelf(const QSize& size) {
    if (size == self_->size()) return;
    // While the container handles its own resize, the toolkit is still resizing it: the new size
    // waits for the next arrangement, after the event.
    if (ownResize_ > 0) {
        watcher_->Queue();
        return;
    }
    // The resize runs the container's handlers, which may free it: nothing of it is touched then.
    const QPointer<QWidget> alive(self_);
    // Fetched before the resize, whose handlers may delete the parent too; the guard is then null
    // and the cast below yields null.
    const QPointer<QWidget> parent(self_->parentWidget());
    self_->resize(size);
    if (!alive) return;
    if (aligning_) again_ = true; // a second pass with the new size
    // Needed besides the watcher: a widget that is not visible gets its resize event only when it
    // is shown, so the parent would otherwise miss the change.
    if (auto* container = dynamic_cast<TArrangedContainer*>(parent.data())) container->RequestAlign();
}

void TArrangedContainer::ContainerEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            // The child is still being made: it is arranged once it is complete.
            child->installEventFilter(watcher_);
            // The child may still be inside its base constructor, so an override must not rely on
            // its derived class.
            ChildInserted(static_cast<QWidget*>(child));
            watcher_->Queue();
        }
        break;
    }
    case QEvent::ChildRemoved: {
        // A widget being destroyed no longer says it is one: every removal counts the children again.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        {
            child->removeEventFilter(watcher_);
            ChildRemoved();
            watcher_->Queue();
        }
        break;
    }
    case QEvent::Resize:
        // A resize coming from ResizeSelf within an arrangement is skipped here, as again_ already
        // asks for the next pass. For one from outside, ownResize_ makes ResizeSelf queue its
        // change; the count is restored only if the container survived.
        if (!aligning_) {
            const QPointer<QWidget> alive(self_);
            ++ownResize_;
            RequestAlign();
            if (alive) --ownResize_;
        }
        break;
    default: break;
    }
}

// --- TAutosizedControl ---

TAutosizedControl::TAutosizedControl(QWidget* parent) : QWidget(parent), TArrangedContainer(this) {
    resize(0, 0);
}

// Measures from the origin and moves nothing, so a gap at the left or top counts: one child at
// (10, 5) of 30 x 20 gives 40 x 25. isHidden tests the child's own state; isVisible would be false
// for all children while the container itself is off screen.
void TAutosizedControl::AlignControls() {
    int right = 0, bottom = 0;
    for (QWidget* child : ChildWidgets(this)) {
        if (child->isHidden()) continue;
        right = std::max(right, child->x() + child->width());
        bottom = std::max(bottom, child->y() + child->height());
    }
    ResizeSelf(QSize(right, bottom));
}

bool TAutosizedControl::event(QEvent* event) {
    const QPointer<QWidget> alive(this);
    const bool result = QWidget::event(event);
    if (alive) ContainerEvent(event);
    return result;
}

// --- TAutoAlignControl ---

TAutoAlignControl::TAutoAlignControl(QWidget* parent) : QWidget(parent), TArrangedContainer(this) {
    resize(0, 0);
}

// Widths of 40 and 100 with heights of 20 and 30 put the children at (60, 0) and (0, 20), and the
// area becomes 100 x 50.
void TAutoAlignControl::AlignControls() {
    TSortedControlList list;
    for (QWidget* child : ChildWidgets(this))
        list.AddSorted(child);
    int maxWidth = 0;
    for (QWidget* child : list.Items()) {
        // Child containers settle their size first, because the widest must be known before the
        // first child is placed.
        if (auto* container = dynamic_cast<TArrangedContainer*>(child)) container->RequestAlign();
        maxWidth = std::max(maxWidth, child->width());
    }
    QRect area;
    int y = 0;
    for (QWidget* child : list.Items()) {
        child->move(maxWidth - child->width(), y);
        area |= child->geometry();
        y += child->height();
    }
    ResizeSelf(area.size());
}

bool TAutoAlignControl::event(QEvent* event) {
    const QPointer<QWidget> alive(this);
    const bool result = QWidget::event(event);
    if (!alive) return result;
    ContainerEvent(event);
    // ContainerEvent does not handle moves; this class also arranges after one, unless it is
    // already arranging.
    if (event->type() == QEvent::Move && !Aligning()) RequestAlign();
    return result;
}

void TTreeChildPlace::SetOwnerTree(TTreeControl* tree) {
    ownerTree_ = tree;
}

// Does nothing until SetOwnerTree was called, or once the tree is gone. The 0 is not looked at for
// an insertion.
void TTreeChildPlace::ChildInserted(QWidget*) {
    if (auto* tree = dynamic_cast<TTreeControl*>(ownerTree_.data())) tree->ChildPlaceChanged(true, 0);
}

void TTreeChildPlace::ChildRemoved() {
    if (auto* tree = dynamic_cast<TTreeControl*>(ownerTree_.data()))
        tree->ChildPlaceChanged(false, static_cast<int>(ChildWidgets(this).size()));
}

// --- TCrossButton ---

TCrossButton::TCrossButton(QWidget* parent) : QWidget(parent) {
    resize(16, 16);
}

// The state flips before OnClick runs, because the node's handler reads Expanded to decide whether
// to show the children.
void TCrossButton::Click() {
    expanded_ = !expanded_;
    if (OnClick) OnClick();
    update();
}

void TCrossButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, expanded_ ? QStringLiteral("-") : QStringLiteral("+"));
}

// Acts on release and only inside the button, so dragging off it cancels the click.
void TCrossButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
    event->accept();
}

// --- TTreeLabel ---

TTreeLabel::TTreeLabel(TTreeControl* tree, QWidget* parent) : QLabel(parent), tree_(tree) {}

// The label's right edge stays beside the node, so a change of its width must move its left edge.
void TTreeLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    tree_->PlaceTreeCaptionLabel();
}

// --- TTreeControl ---

TTreeControl::TTreeControl(QWidget* parent) : QWidget(parent), TArrangedContainer(this) {
    button_ = new TCrossButton(this);
    button_->hide();
    button_->OnClick = [this] { ExpandClick(); };
    resize(0, 0);
    // Creating the button already sends child notices to the node; until this is set AlignControls
    // returns early and cannot meet a null button_.
    initialised_ = true;
}

TTreeControl::~TTreeControl() {
    // The label belongs to the node's parent, so it would outlive the node. If that parent deleted
    // it first, the pointer is null and this does nothing.
    delete label_.data();
}

TAutoAlignControl* TTreeControl::GetChildPlaceClass() {
    return new TTreeChildPlace(this);
}

void TTreeControl::Initialise() {
    if (childPlace_) return;
    // Made on first need, so that a derived tree's own children area is the one made.
    childPlace_ = GetChildPlaceClass();
    // A derived class may create the area elsewhere; the node must be its parent to own, watch and
    // place it.
    if (childPlace_->parentWidget() != this) childPlace_->setParent(this);
    childPlace_->hide();
    if (auto* place = dynamic_cast<TTreeChildPlace*>(childPlace_)) place->SetOwnerTree(this);
}

TTreePlace* TTreeControl::GetTreePlace() {
    if (!header_) header_ = new TTreePlace(this);
    return header_;
}

QString TTreeControl::Caption() const {
    return label_ ? label_->text() : QString();
}

TTreeLabel* TTreeControl::MakeLabel() {
    if (!label_) {
        // A sibling of the node inherits nothing from it, so the enabled state and layout
        // direction are copied here and kept up to date in event(). Without a parent it stays
        // hidden rather than appear as a window of its own.
        label_ = new TTreeLabel(this, parentWidget());
        label_->setEnabled(isEnabled());
        label_->setLayoutDirection(layoutDirection());
        if (parentWidget() && !isHidden()) label_->show();
    }
    return label_;
}

void TTreeControl::SetCaption(const QString& caption) {
    TTreeLabel* label = MakeLabel();
    label->setText(caption);
    label->adjustSize();
    // Called explicitly because a text of the same size, or a label not yet visible, causes no
    // resize event at this point.
    PlaceTreeCaptionLabel();
}

void TTreeControl::SetCaptionLabelIsOn(bool) {
    MakeLabel();
    PlaceTreeCaptionLabel();
}

QFont TTreeControl::LabelFont() const {
    return label_ ? label_->font() : font();
}

void TTreeControl::SetLabelFont(const QFont& labelFont) {
    if (label_) {
        label_->setFont(labelFont);
        PlaceTreeCaptionLabel();
    }
}

void TTreeControl::SetLabelSpacing(int spacing) {
    labelSpacing_ = spacing;
    PlaceTreeCaptionLabel();
}

void TTreeControl::SetNoExpandButton(bool value) {
    noExpandButton_ = value;
    if (value) button_->hide();
    RequestAlign();
}

void TTreeControl::PlaceTreeCaptionLabel() {
    if (!label_) return;
    // Node and label share a parent and thus coordinates. A node at (200, 40), 30 high, with a 60
    // x 20 label and spacing 1 puts the label at (139, 45).
    label_->move(x() - label_->width() - labelSpacing_, y() + (height() - label_->height()) / 2);
}

void TTreeControl::ExpandClick() {
    Initialise();
    childPlace_->setVisible(button_->Expanded());
    RequestAlign();
}

void TTreeControl::ChildPlaceChanged(bool inserted, int remaining) {
    // noExpandButton_ outweighs the children. Otherwise an added child shows the button, and it
    // hides when the last one has left; hidden children count as remaining.
    button_->setVisible(!noExpandButton_ && (inserted || remaining > 0));
    RequestAlign();
}

void TTreeControl::AlignControls() {
    if (!initialised_) return;
    int w = 0, h = 0;
    QRect area;
    if (!button_->isHidden()) {
        // This height is read before the header arranges itself below. If the header then changes
        // size, its ResizeSelf calls back into this node and another pass uses the new height.
        // With a header 24 high, the 16-pixel button sits at y = 4 and the children start at (16,
        // 24).
        h = header_ ? header_->height() : button_->height();
        button_->move(0, (h - button_->height()) / 2);
        w = button_->width();
        area = button_->geometry();
    }
    if (header_) {
        // The header takes the size of its own controls; the node places it right of the button.
        header_->RequestAlign();
        header_->move(w, 0);
        if (!header_->isHidden()) area |= header_->geometry();
    }
    // Without the button the children still stand below a header the node shows (a material
    // subtree's swatch): they would otherwise cover it.
    const bool headerOnly = button_->isHidden() && header_ && !header_->isHidden();
    if (headerOnly) h = header_->height();
    // Uses the field, not ChildPlace(), so arranging never creates an area. A collapsed area is
    // still placed and arranged but adds nothing to the node's size.
    if (childPlace_) {
        childPlace_->move(w, h);
        childPlace_->RequestAlign();
        // Below such a header the two are right-aligned on the wider, as the children area aligns
        // its own children: a material subtree's nested swatches stand in one column with its own,
        // however long the captions left of them are.
        if (headerOnly && !childPlace_->isHidden()) {
            // A header 40 wide above an area 100 wide moves to x = 60, while the area stays at x =
            // 0.
            const int widest = std::max(header_->width(), childPlace_->width());
            header_->move(widest - header_->width(), 0);
            area = header_->geometry();
            childPlace_->move(widest - childPlace_->width(), h);
        }
        if (!childPlace_->isHidden()) area |= childPlace_->geometry();
    }
    // With nothing shown the rectangle is empty and the node shrinks to 0 x 0. The label is placed
    // afterwards, as it is centred on the new height.
    ResizeSelf(QSize(area.width(), area.height()));
    PlaceTreeCaptionLabel();
}

bool TTreeControl::event(QEvent* event) {
    const QPointer<QWidget> alive(this);
    const bool result = QWidget::event(event);
    if (!alive) return result;
    ContainerEvent(event);
    if (label_) {
        switch (event->type()) {
        case QEvent::ParentChange:
            label_->setParent(parentWidget());
            // Changing a widget's parent hides it, so the label must be shown again.
            if (parentWidget() && !isHidden()) label_->show();
            PlaceTreeCaptionLabel();
            break;
        case QEvent::ShowToParent: label_->show(); break;
        case QEvent::HideToParent: label_->hide(); break;
        case QEvent::EnabledChange: label_->setEnabled(isEnabled()); break;
        case QEvent::LayoutDirectionChange: label_->setLayoutDirection(layoutDirection()); break;
        default: break;
        }
    }
    return result;
}

void TTreeControl::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PlaceTreeCaptionLabel();
}

void TTreeControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTreeCaptionLabel();
}

// --- group boxes ---

TNiceGroupBox::TNiceGroupBox(QWidget* parent) : QGroupBox(parent) {
    // Read once, at construction; while no main font is set, the box keeps the font it has.
    if (const QFont* font = MainFormFont()) setFont(*font);
}

TAutosizedGroup::TAutosizedGroup(QWidget* parent) : TNiceGroupBox(parent), TArrangedContainer(this) {}

QRect TAutosizedGroup::GetContentRect() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
}

void TAutosizedGroup::SetAlign(TAlign align) {
    align_ = align;
    RequestAlign();
}

// Moves the children as well as computing the size, except for alClient, which returns before
// anything is touched.
bool TAutosizedGroup::CanAutoSize(int& newWidth, int& newHeight) {
    if (align_ == alClient) return false;
    QRect children;
    std::vector<QWidget*> visible;
    for (QWidget* child : ChildWidgets(this))
        if (!child->isHidden()) {
            visible.push_back(child);
            children |= child->geometry();
        }
    const QRect content = GetContentRect();
    // Windows rectangles: right and bottom one past the last pixel.
    const int cLeft = content.x(), cRight = content.x() + content.width();
    const int cTop = content.y(), cBottom = content.y() + content.height();
    const int eLeft = children.x(), eRight = children.x() + children.width();
    const int eTop = children.y(), eBottom = children.y() + children.height();
    // The offset is the distance between the two centres. Content at (5, 20) of 100 x 60 and
    // children filling (0, 0) to (40, 30) give dx = 35 and dy = 35; one offset for all keeps their
    // relative positions.
    const int dx = (cLeft + cRight - eLeft - eRight) / 2;
    const int dy = (cTop + cBottom - eTop - eBottom) / 2;
    for (QWidget* child : visible)
        child->move(child->x() + dx, child->y() + dy);
    // Adds what the frame and caption take: a group 110 wide with content 100 wide and children 40
    // wide asks for 50. The children were centred in the old content rectangle, so the pass that
    // follows the resize centres them again.
    newWidth = children.width() > 0 ? children.width() + width() - content.width() : 0;
    newHeight = children.height() > 0 ? children.height() + height() - content.height() : 0;
    return true;
}

void TAutosizedGroup::AlignControls() {
    int w = 0, h = 0;
    if (!CanAutoSize(w, h)) return;
    // On an aligned side the group changes only its thickness. The default case serves alNone;
    // alClient has already returned above.
    switch (align_) {
    case alTop:
    case alBottom: ResizeSelf(QSize(width(), h)); break; // the width is the alignment's
    case alLeft:
    case alRight: ResizeSelf(QSize(w, height())); break;
    default: ResizeSelf(QSize(w, h)); break;
    }
}

bool TAutosizedGroup::event(QEvent* event) {
    const QPointer<QWidget> alive(this);
    const bool result = TNiceGroupBox::event(event);
    if (alive) ContainerEvent(event);
    return result;
}

} // namespace ui
