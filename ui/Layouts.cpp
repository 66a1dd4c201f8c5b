/*
 * Builds, measures, places and searches a tree of layout nodes. A parent holds its children
 * strongly in Children, while a child points back through a weak link, so a change of place has to
 * keep both sides in step; SetParent does that. Arrange goes down the tree with the size on offer,
 * reads the measured sizes back and sets the children's Left and Top relative to their parent.
 * MoveTo then adds those offsets up on the way down, and control nodes write the result to their
 * controls, so it has to follow Arrange. The searches walk the same lists and links and change
 * nothing.
 */
#include "ui/Layouts.h"

#include <QImage>

#include <algorithm>
#include <mutex>

namespace ui {

namespace {

// The layout id counter and the lock that guards it.
std::mutex& LayoutIdLock() {
    // A function-local static is built on first use, so a layout created during the static
    // initialisation of another source still finds a ready lock.
    static std::mutex lock;
    return lock;
}
uint32_t LayoutIdCounter = 0;

// Ids count up from 0. The counter is unsigned, so passing its end wraps around instead of being
// undefined.
int32_t TakeLayoutId() {
    std::lock_guard guard(LayoutIdLock());
    return static_cast<int32_t>(LayoutIdCounter++);
}

} // namespace

// Divides and rounds to the nearest integer, ties going to the even one. den must be positive, as
// the floor step relies on a negative remainder becoming positive when den is added. 5/2 gives
// q=2, r=1: a tie with q even, so 2. 7/2 gives q=3, a tie with q odd, so 4. -7/2 starts as q=-3,
// r=-1, becomes q=-4, r=1, and the tie stays at -4.
int64_t RoundHalfEvenDiv(int64_t num, int64_t den) {
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) { // floor division
        q -= 1;
        r += den;
    }
    const int64_t twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0)) ++q;
    return q;
}

// ---- TLayout ----------------------------------------------------------------------------------

TLayout::TLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, std::string name)
    : ID(TakeLayoutId()), Name(std::move(name)), Manager(std::move(manager)) {
    // Sets the upward link only: shared_from_this does not work during construction, so the node
    // cannot enter the parent's Children from here.
    if (parent) SetLinkTo(parent->GetLayoutObject());
    Alignment->GetHorz()->SetValue(laStretch);
    Alignment->GetVert()->SetValue(laStretch);
}

TLayout::~TLayout() {
    // A node held by its parent cannot be destroyed while the parent lists it, so there is no
    // parent to leave here. Children that outlive this node lose their subtrees, as after
    // ClearChildren.
    ClearChildList();
}

Ref<TLayout> TLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, std::string name) {
    return Make<TLayout>(std::move(manager), parent, std::move(name));
}

// Only a snapshot: once the lock is released another thread may take this id.
int32_t TLayout::PeekNextLayoutId() {
    std::lock_guard guard(LayoutIdLock());
    return static_cast<int32_t>(LayoutIdCounter);
}

// The link is weak, so parent and child do not keep each other alive. weak_from_this needs a
// parent that is already held by a Ref.
void TLayout::SetLinkTo(TLayout* parent) {
    ParentLink = TLayoutLink(parent->weak_from_this());
    HasLink = true;
}

void TLayout::DropLink() {
    ParentLink = TLayoutLink();
    HasLink = false;
}

// Overwrites the flag of the whole subtree. A child hidden on its own becomes visible again when
// its parent is hidden and then shown.
void TLayout::SetVisible(bool visible) {
    Visible = visible;
    for (auto& child : Children)
        child->SetVisible(visible);
}

Ref<ILayout> TLayout::GetParent() const {
    return ParentLink.GetLayout();
}

// Walks up the parent links, whereas Reaches walks down the child lists. SetParent and AddChild
// ask both, because a link and a list entry are set in separate steps and one can exist without
// the other.
bool TLayout::IsSelfOrAncestor(const TLayout* node) const {
    if (node == this) return true;
    for (auto p = GetParent(); p; p = p->GetParent())
        if (p.get() == node) return true;
    return false;
}

bool TLayout::Reaches(const TLayout* node) const {
    if (node == this) return true;
    for (auto& child : Children)
        if (child->Reaches(node)) return true;
    return false;
}

// Moves the node to the end of the new parent's children; a null parent just detaches it. The old
// parent's list is left before the new one is entered, so the node is not listed twice.
void TLayout::SetParent(const Ref<ILayout>& parent) {
    // Under itself or under its own subtree the node would close a cycle: it stays where it is.
    if (parent && (parent->IsSelfOrAncestor(this) || Reaches(parent.get()))) return;
    auto self = shared_from_this(); // removing the node from its parent must not free it
    if (HasLink) {
        auto current = ParentLink.GetLayout();
        // Setting the parent it already has keeps the node's position among its siblings.
        if (current == parent) return;
        if (current) current->RemoveChild(self);
    }
    DropLink();
    if (parent) {
        parent->AddChild(self);
        SetLinkTo(parent->GetLayoutObject());
    }
}

int32_t TLayout::GetChildCount() const {
    return static_cast<int32_t>(Children.size());
}

Ref<ILayout> TLayout::GetChild(int32_t index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return Children[static_cast<size_t>(index)];
}

// Sums the offsets up to and including the root's: a node at (5, 5) in a root at (10, 20) is at
// (15, 25).
TLayoutPoint TLayout::GetAbsolutePosition() const {
    TLayoutPoint p{Left, Top};
    for (auto parent = GetParent(); parent; parent = parent->GetParent()) {
        p.x += parent->Left;
        p.y += parent->Top;
    }
    return p;
}

// The children are emptied before the list lets go of them. A child still held from elsewhere
// therefore ends up with no parent link and no subtree.
void TLayout::ClearChildList() {
    for (auto& child : Children)
        child->ClearChildren();
    Children.clear();
}

// Drops this node's own link too, but leaves it in its parent's list. Code that only wants to
// empty the node uses ClearChildList or, like Assign, restores the link afterwards.
void TLayout::ClearChildren() {
    ClearChildList();
    DropLink();
}

// Changes the list only; the child's link is left to SetParent. Null and an already listed child
// are ignored, so Children holds no nulls and no duplicates.
void TLayout::AddChild(const Ref<ILayout>& child) {
    if (!child || std::find(Children.begin(), Children.end(), child) != Children.end()) return;
    // A node that is this node or one of its ancestors would close a cycle: the tree would
    // never be freed and every walk over it would recurse without end.
    if (IsSelfOrAncestor(child.get()) || child->Reaches(this)) return;
    Children.push_back(child);
}

// Leaves the child's link as it is. If the list held the last Ref, erasing it frees the child,
// which is why SetParent holds one of its own.
void TLayout::RemoveChild(const Ref<ILayout>& child) {
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it != Children.end()) Children.erase(it);
}

namespace {

// The inner size of one axis of a plain node before its minimum size.
int32_t PlainInnerSize(const TLayoutDimension& dim, int32_t marginSum) {
    // An auto axis with a fixed size of 100 and margins of 10 offers 90; without a fixed size it
    // offers 0 and the content decides. The result can be negative when the margins exceed the
    // size.
    if (dim.GetAuto()) return dim.IsFixed() ? dim.GetFixed() - marginSum : 0;
    return dim.GetBase() - marginSum;
}

// Places one axis of a child by its alignment inside a parent of the given measured size.
// Returns true when the child was stretched (its assigned size set to the inner size).
bool PlaceOnAxis(uint8_t alignment, int32_t size, int32_t startMargin, int32_t endMargin,
                 TLayoutDimension& childDim, int32_t& position) {
    // With size 100, margins 10 and 20 and a child measuring 30, inner is 70: start puts it at 10,
    // centre at 10 + (70 - 30) / 2 = 30, end at 100 - 20 - 30 = 50.
    const int32_t inner = size - (startMargin + endMargin);
    switch (alignment) {
    case laStart: position = startMargin; return false;
    case laCenter: position = startMargin + (inner - childDim.GetMeasured()) / 2; return false;
    case laEnd: position = size - endMargin - childDim.GetMeasured(); return false;
    case laStretch:
        // Only the assigned size changes here. The caller has to arrange the child again before
        // its measured size and its subtree follow.
        childDim.SetAssigned(inner);
        position = startMargin;
        return true;
    default: return false;
    }
}

} // namespace

// Content wins over the base size when it does not fit. With base 100 and margins 10, content of
// 80 gives 100, but content of 95 gives 105.
int32_t LayoutOwnSize(const TLayoutDimension& dim, int32_t marginSum, int32_t content) {
    if (dim.GetAuto()) return marginSum + content;
    const int32_t base = dim.GetBase();
    return base - marginSum >= content ? base : marginSum + content;
}

// Measures the visible children, derives this node's size from them, then places them. The node's
// own Left and Top are not touched, as they belong to its parent's Arrange.
void TLayout::Arrange() {
    const int32_t mx = Margins->GetHorzSum();
    const int32_t my = Margins->GetVertSum();
    // c and d are the inner width and height offered to the children. The minimum applies to them
    // before margins are added: MinWidth 50 with margins 10 leads to an auto width of at least 60
    // when no child needs more than the offer.
    int32_t c = std::max(MinWidth, PlainInnerSize(*Width, mx));
    int32_t d = std::max(MinHeight, PlainInnerSize(*Height, my));

    int32_t maxW = 0;
    int32_t maxH = 0;
    auto measure = [&] {
        maxW = 0;
        maxH = 0;
        for (auto& child : Children) {
            if (!child->Visible) continue;
            // An auto axis is passed down as auto, so the child sizes itself by its content.
            // Otherwise the child is assigned the inner size.
            if (Width->GetAuto())
                child->Width->SetAuto(true);
            else
                child->Width->SetAssigned(c);
            if (Height->GetAuto())
                child->Height->SetAuto(true);
            else
                child->Height->SetAssigned(d);
            child->Arrange();
            maxW = std::max(maxW, child->Width->GetMeasured());
            maxH = std::max(maxH, child->Height->GetMeasured());
        }
    };
    measure();
    // A child that needs more than was offered triggers one more pass, so its siblings are offered
    // the larger size too. With 100 by 50 offered and the largest child at 120 by 50, the second
    // pass offers 120 by 50.
    if (c < maxW || d < maxH) {
        c = maxW;
        d = maxH;
        measure();
    }
    // There is no third pass, so the children's latest maxima are still compared with the offer; a
    // child that grew again is covered by the node's size.
    Width->SetMeasured(LayoutOwnSize(*Width, mx, std::max(c, maxW)));
    Height->SetMeasured(LayoutOwnSize(*Height, my, std::max(d, maxH)));

    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    // Placement waits for the final size because centre, end and stretch are computed from it.
    for (auto& child : Children) {
        if (!child->Visible) continue;
        bool stretched = PlaceOnAxis(child->Alignment->GetVert()->GetValue(), h, Margins->GetTop(),
                                     Margins->GetBottom(), *child->Height, child->Top);
        stretched |= PlaceOnAxis(child->Alignment->GetHorz()->GetValue(), w, Margins->GetLeft(),
                                 Margins->GetRight(), *child->Width, child->Left);
        // Stretching may have changed the size the subtree was arranged for. One call covers both
        // axes, since both have been placed by now.
        if (stretched) child->Arrange();
    }
}

// x and y are the parent's origin; the node adds its own offset before passing them on. Plain
// nodes have nothing to move themselves. Hidden children are skipped, so their controls stay where
// they were.
void TLayout::MoveTo(int32_t x, int32_t y) {
    for (auto& child : Children)
        if (child->Visible) child->MoveTo(x + Left, y + Top);
}

// A hidden child cuts off its whole subtree unless includeHidden is set. The flag of the node the
// call starts at is not looked at.
void TLayout::EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback) {
    if (!callback) return;
    for (auto& child : Children)
        if (child->Visible || includeHidden) child->EnumerateControls(includeHidden, callback);
}

// Clone builds its copy through this method, so each kind of node supplies its own. The copy is
// created under the same parent as the original.
Ref<TLayout> TLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Name);
}

Ref<ILayout> TLayout::Clone() {
    auto node = NewOfSameKind();
    node->Assign(*this);
    return node;
}

// The source must not lie inside this node's subtree: ClearChildren would empty it before its
// children are copied.
void TLayout::Assign(TLayout& source) {
    if (&source == this) return;
    // The copy shares the source's id, so searches by id treat both as the same item in different
    // places.
    ID = source.ID;
    Tag = source.Tag;
    Transparent = source.Transparent;
    Color = source.Color;
    BorderWidth = source.BorderWidth;
    BorderColor = source.BorderColor;
    Visible = source.Visible;
    Alignment->GetHorz()->SetValue(source.Alignment->GetHorz()->GetValue());
    Alignment->GetVert()->SetValue(source.Alignment->GetVert()->GetValue());
    MinWidth = source.MinWidth;
    MinHeight = source.MinHeight;
    auto copyDimension = [](TLayoutDimension& to, const TLayoutDimension& from) {
        // A fixed size is taken over only where this node's own dimension is already fixed.
        if (to.IsFixed()) to.SetFixed(from.GetFixed());
        to.SetAuto(from.GetAuto());
        to.SetAssigned(from.GetAssigned());
        to.SetMeasured(from.GetMeasured());
    };
    copyDimension(*Width, *source.Width);
    copyDimension(*Height, *source.Height);
    Margins->SetTop(source.Margins->GetTop());
    Margins->SetLeft(source.Margins->GetLeft());
    Margins->SetRight(source.Margins->GetRight());
    Margins->SetBottom(source.Margins->GetBottom());
    Data = source.Data;

    // Emptying the children drops this node's own parent link; a copy keeps its place, so the
    // link is restored. Each child's clone is made under the source and then moved here: with
    // the link kept, that move also takes it out of the source's list again.
    const TLayoutLink link = ParentLink;
    const bool hadLink = HasLink;
    ClearChildren();
    ParentLink = link;
    HasLink = hadLink;
    const auto sourceChildren = source.Children; // cloning appends to the source for a moment
    auto self = shared_from_this();
    // Iterating source.Children itself would break, as the loop's iterators do not survive the
    // appending and removing. The clones are moved in list order, so the copy keeps the order of
    // the children.
    for (auto& child : sourceChildren)
        child->Clone()->SetParent(self);
}

// The point is in the parent's coordinates, and both edges count: Left 10 with a measured width of
// 20 covers 10 to 30. Neighbours that touch share an edge, and the searches then take the earlier
// one.
bool TLayout::ContainsPoint(TLayoutPoint p) const {
    return Left <= p.x && p.x <= Left + Width->GetMeasured() && Top <= p.y &&
           p.y <= Top + Height->GetMeasured();
}

// With a filter the outermost accepted node on the path wins. Without one the search goes as deep
// as it can and returns the node itself only when no child contains the point.
Ref<ILayout> TLayout::FindAt(TLayoutPoint p, TLayoutIID iid) {
    if (!ContainsPoint(p)) return nullptr;
    if (iid && iid(*this)) return shared_from_this();
    for (auto& child : Children)
        if (auto found = child->FindAt(p, iid)) return found;
    return iid ? nullptr : shared_from_this();
}

// Checks the node before its children, in list order; a null iid accepts any kind of node.
Ref<ILayout> TLayout::FindByTag(int32_t tag, TLayoutIID iid) {
    if (Tag == tag && (!iid || iid(*this))) return shared_from_this();
    for (auto& child : Children)
        if (auto found = child->FindByTag(tag, iid)) return found;
    return nullptr;
}

// Descends even when this node does not contain the point, so a child that sticks out of its
// parent is still found. The point is shifted on the way: (30, 30) becomes (20, 20) inside a node
// at (10, 10).
Ref<ILayout> TLayout::FindByIDAt(int32_t id, TLayoutPoint p) {
    if (ContainsPoint(p) && ID == id) return shared_from_this();
    const TLayoutPoint inner{p.x - Left, p.y - Top};
    for (auto& child : Children)
        if (auto found = child->FindByIDAt(id, inner)) return found;
    return nullptr;
}

Ref<ILayout> TLayout::FindFirstChildByID(int32_t id, bool recursive) const {
    for (auto& child : Children) {
        if (child->ID == id) return child;
        if (recursive)
            if (auto found = child->FindFirstChildByID(id, true)) return found;
    }
    return nullptr;
}

// Goes through the siblings from the last to the first, but still checks a child before its
// descendants. The result is therefore not the exact reverse of FindFirstChildByID's order.
Ref<ILayout> TLayout::FindLastChildByID(int32_t id, bool recursive) const {
    for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
        if ((*it)->ID == id) return *it;
        if (recursive)
            if (auto found = (*it)->FindLastChildByID(id, true)) return found;
    }
    return nullptr;
}

// Steps back from child, which must be in the list, otherwise the result is null. That also covers
// a null child, so child->ID is read only for a listed node.
Ref<ILayout> TLayout::GetPreviousChild(const Ref<ILayout>& child, bool sameId) const {
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it == Children.end()) return nullptr;
    while (it != Children.begin()) {
        --it;
        if (!sameId || (*it)->ID == child->ID) return *it;
    }
    return nullptr;
}

Ref<ILayout> TLayout::GetNextChild(const Ref<ILayout>& child, bool sameId) const {
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it == Children.end()) return nullptr;
    for (++it; it != Children.end(); ++it)
        if (!sameId || (*it)->ID == child->ID) return *it;
    return nullptr;
}

// Searches the subtrees of the earlier siblings, nearest first. The siblings' own ids are not
// compared; GetPreviousChild with sameId does that.
Ref<ILayout> TLayout::FindPreviousByID(const Ref<ILayout>& child, int32_t id) const {
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it == Children.end()) return nullptr;
    while (it != Children.begin()) {
        --it;
        if (auto found = (*it)->FindLastChildByID(id, true)) return found;
    }
    return nullptr;
}

Ref<ILayout> TLayout::FindNextByID(const Ref<ILayout>& child, int32_t id) const {
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it == Children.end()) return nullptr;
    for (++it; it != Children.end(); ++it)
        if (auto found = (*it)->FindFirstChildByID(id, true)) return found;
    return nullptr;
}

// Climbs towards the root and, at each level, searches the subtrees that come before the branch it
// came from. For a cell in the third row of a table, it looks within the row first, then in the
// second row, then in the first.
Ref<ILayout> TLayout::GetPreviousSameID() {
    if (!HasLink) return nullptr;
    Ref<ILayout> c = shared_from_this();
    for (auto p = GetParent(); p; p = p->GetParent()) {
        if (auto found = p->FindPreviousByID(c, ID)) return found;
        c = p;
    }
    return nullptr;
}

Ref<ILayout> TLayout::GetNextSameID() {
    if (!HasLink) return nullptr;
    Ref<ILayout> c = shared_from_this();
    for (auto p = GetParent(); p; p = p->GetParent()) {
        if (auto found = p->FindNextByID(c, ID)) return found;
        c = p;
    }
    return nullptr;
}

// Starts at the parent, so the node itself is never the answer.
Ref<ILayout> TLayout::FindAncestorByID(int32_t id) const {
    for (auto p = GetParent(); p; p = p->GetParent())
        if (p->ID == id) return p;
    return nullptr;
}

// Collects the hits from the outside in, across all overlapping children. A node whose mode does
// not match still passes the test on, but a point outside the node ends the search for its
// subtree.
void TLayout::HitTest(TLayoutPoint p, TShiftState shift, std::vector<Ref<ILayout>>& list) {
    if (!ContainsPoint(p)) return;
    if ((HitTestMode & htAlways) ||
        ((HitTestMode & htMouseButton) && (shift & (ssLeft | ssRight | ssMiddle))))
        list.push_back(shared_from_this());
    const TLayoutPoint inner{p.x - Left, p.y - Top};
    for (auto& child : Children)
        child->HitTest(inner, shift, list);
}

// ---- TControlLayout ---------------------------------------------------------------------------

TControlLayout::TControlLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                               std::string name)
    : TLayout(key, std::move(manager), parent, std::move(name)) {}

// The base destructor clears only the child list, so the owned control has to be freed here.
TControlLayout::~TControlLayout() {
    FreeOwnedControl();
}

Ref<TControlLayout> TControlLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                           std::string name) {
    return Make<TControlLayout>(std::move(manager), parent, std::move(name));
}

// Without this override Clone would produce a plain TLayout.
Ref<TLayout> TControlLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Name);
}

// The pointer is reset after freeing, so ClearChildren followed by the destructor frees the
// control once. A control that is not owned is left alone and stays attached.
void TControlLayout::FreeOwnedControl() {
    if (OwnsControl && Control) {
        Control->Free();
        Control = nullptr;
    }
}

void TControlLayout::SetVisible(bool visible) {
    TLayout::SetVisible(visible);
    if (Control) Control->SetVisible(visible);
}

void TControlLayout::ClearChildren() {
    FreeOwnedControl();
    TLayout::ClearChildren();
}

// Sizes the node by its control; child nodes play no part. The results are only stored, so Arrange
// can run several times in one layout pass without the control's size changing in between. With no
// control the dimensions keep their values.
void TControlLayout::Arrange() {
    if (!Control) return;
    // The minimum applies to the control without margins: base 100 less margins of 10 is 90, a
    // minimum of 95 lifts it to 95, and the measured size becomes 105.
    auto measure = [](TLayoutDimension& dim, int32_t marginSum, int32_t current, int32_t minimum) {
        int32_t m = dim.GetAuto() ? current : dim.GetBase() - marginSum;
        if (m < minimum) m = minimum;
        dim.SetMeasured(m + marginSum);
    };
    // With size 100, margins 10 and 20 and a control of 40, start gives offset 10, centre (100 -
    // 30 - 40) / 2 + 10 = 25 and end 100 + 10 - 30 - 40 = 40. Only stretch changes the extent,
    // here to 70.
    auto place = [](uint8_t alignment, int32_t size, int32_t startMargin, int32_t marginSum, int32_t current,
                    int32_t& offset, int32_t& extent) {
        switch (alignment) {
        case laStart:
            offset = startMargin;
            extent = current;
            break;
        case laCenter:
            offset = (size - marginSum - current) / 2 + startMargin;
            extent = current;
            break;
        case laEnd:
            offset = size + startMargin - marginSum - current;
            extent = current;
            break;
        case laStretch:
            offset = startMargin;
            extent = size - marginSum;
            break;
        default: break;
        }
    };
    const int32_t mx = Margins->GetHorzSum();
    const int32_t my = Margins->GetVertSum();
    const int32_t cw = Control->GetWidth();
    const int32_t ch = Control->GetHeight();
    measure(*Width, mx, cw, ControlMinWidth);
    measure(*Height, my, ch, ControlMinHeight);
    place(Alignment->GetHorz()->GetValue(), Width->GetMeasured(), Margins->GetLeft(), mx, cw, ControlX,
          ControlWidth);
    place(Alignment->GetVert()->GetValue(), Height->GetMeasured(), Margins->GetTop(), my, ch, ControlY,
          ControlHeight);
}

// Applies the offsets and extents stored by the last Arrange. Visibility is not tested here, as
// the parent's MoveTo already skips hidden children.
void TControlLayout::MoveTo(int32_t x, int32_t y) {
    if (!Control) return;
    Control->SetWidth(ControlWidth);
    Control->SetLeft(x + Left + ControlX);
    Control->SetHeight(ControlHeight);
    Control->SetTop(y + Top + ControlY);
}

// The flag is ignored because the parent has already filtered by it. Child nodes are not visited.
void TControlLayout::EnumerateControls(bool, const TEnumControlsCallback& callback) {
    if (Control && callback) callback(shared_from_this(), *Control);
}

// ---- Content nodes ----------------------------------------------------------------------------

TTextLayout::TTextLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent)
    : TLayout(key, std::move(manager), parent, {}) {}

Ref<TTextLayout> TTextLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent) {
    return Make<TTextLayout>(std::move(manager), parent);
}

Ref<TLayout> TTextLayout::NewOfSameKind() {
    return Create(Manager, GetParent());
}

// The base part, children included, is copied from any kind of node; the text fields change only
// when the source is a text node too.
void TTextLayout::Assign(TLayout& source) {
    TLayout::Assign(source);
    if (auto* text = dynamic_cast<TTextLayout*>(&source); text && text != this) {
        Text = text->Text;
        FontName = text->FontName;
        FontSize = text->FontSize;
        Trimming = text->Trimming;
        TextAlignment = text->TextAlignment;
        VertPlacement = text->VertPlacement;
        TextColor = text->TextColor;
        TextColor1 = text->TextColor1;
        TextColor2 = text->TextColor2;
        TextColor3 = text->TextColor3;
        Fits = text->Fits;
    }
}

TImageLayout::TImageLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent)
    : TLayout(key, std::move(manager), parent, {}) {}

// Defined here, where QImage is a complete type, as destroying the held image needs that.
TImageLayout::~TImageLayout() = default;

Ref<TImageLayout> TImageLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent) {
    return Make<TImageLayout>(std::move(manager), parent);
}

Ref<TLayout> TImageLayout::NewOfSameKind() {
    return Create(Manager, GetParent());
}

// Null leaves the current image in place, so it cannot be used to clear the picture.
void TImageLayout::SetImage(const QImage* image) {
    // QImage copies share the pixels until one of them changes (then it detaches): a copy all the
    // same, without copying every catalogue picture into every cell built.
    if (image) Image = std::make_unique<QImage>(*image);
}

Ref<TFolderIconLayout> TFolderIconLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                                 std::string name) {
    return Make<TFolderIconLayout>(std::move(manager), parent, std::move(name));
}

// Keeps the kind and the name when a folder icon is cloned, on its own or as part of a subtree.
Ref<TLayout> TFolderIconLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Name);
}

Ref<TExpandCollapseIconLayout>
TExpandCollapseIconLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, std::string name) {
    return Make<TExpandCollapseIconLayout>(std::move(manager), parent, std::move(name));
}

Ref<TLayout> TExpandCollapseIconLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Name);
}

} // namespace ui
