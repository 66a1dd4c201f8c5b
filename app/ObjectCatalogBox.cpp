/*
 * Builds the cards of the object catalogue grid, supplies its items through iterators, and handles
 * its mouse, keys and drags. The root iterator walks ItemList; an opened folder gets a second
 * iterator over a list held in FolderCache, and presence in that cache is what makes a group
 * expanded. Cells are bound to iterators, so clicks and selections are resolved by walking from a
 * layout node back to its source. Cells and iterators hold plain pointers to lists and items, so
 * the tree has to be rebuilt or released around the freeing of a list. A change or a sort of
 * ItemList collapses the groups.
 */
#include "app/ObjectCatalogBox.h"

#include "catalogue/TileCatalogBox.h"
#include "services/UserActionsLog.h"
#include "ui/FolderIcons.h"
#include "ui/Layouts.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace app {

using ui::Ref;

namespace {

// Kept as the data value of a template's root layout; BuildItemLayouts reads it back to decide
// which card to build, so a new kind also needs a case in BuildCard.
enum TCardKind : std::int32_t { ckModelCard = 1, ckFolderCard = 2, ckGroupHeader = 3 };

// Tags mark the parts that BuildItemLayouts fills in. The caption tag is shared by the three
// cards, and the folder icon tag by the folder card and the group header.
constexpr std::int32_t tagCardPreview = 1;
constexpr std::int32_t tagCardCaption = 2;
constexpr std::int32_t tagCardFolderIcon = 3;
constexpr std::int32_t tagCardExpander = 4;
// The preview inside its 75-pixel picture area.
constexpr int CardPictureSize = 75;
// Centred, this leaves (75 - 69) / 2 = 3 pixels of white on each side.
constexpr int CardPreviewSize = 69;

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

// Model captions get a taller box above 96 dpi; folder cards and group headers keep 25 pixels.
int CaptionHeight() {
    return ui::ScreenResolution() > 96 ? 30 : 25;
}

Ref<ui::ITextLayout> Caption(const Ref<ui::ILayout>& parent, std::int32_t height) {
    auto text = ui::TTextLayout::Create(nullptr, parent);
    text->SetTag(tagCardCaption);
    text->SetFontName(ui::ThemeFontName);
    text->SetFontSize(8);
    text->GetWidth()->SetFixed(CardPictureSize);
    text->GetHeight()->SetFixed(height);
    catalogue::StyleCatalogText(text);
    return text;
}

// A model: its preview at 69 pixels centred in a white 75-pixel area, the caption below.
Ref<ui::ILayout> BuildModelCard() {
    auto card = ui::TRowLayout::Create(nullptr, nullptr, ui::rdDown, "ObjectCard");
    card->SetData(ckModelCard);
    card->GetMargins()->SetAll(5);
    auto area = ui::TLayout::Create(nullptr, card, "ObjectPicture");
    area->GetWidth()->SetFixed(CardPictureSize);
    area->GetHeight()->SetFixed(CardPictureSize);
    area->SetTransparent(false);
    area->SetColor(0xFFFFFFFFu);
    auto preview = catalogue::TCatalogPreviewLayout::Create(nullptr, area);
    preview->SetTag(tagCardPreview);
    preview->GetWidth()->SetFixed(CardPreviewSize);
    preview->GetHeight()->SetFixed(CardPreviewSize);
    preview->GetAlignment()->GetHorz()->SetValue(ui::laCenter);
    preview->GetAlignment()->GetVert()->SetValue(ui::laCenter);
    Caption(card, CaptionHeight());
    return card;
}

// A folder inside an opened group: the folder icon of 65 x 55, its name below.
Ref<ui::ILayout> BuildFolderCard() {
    auto card = ui::TRowLayout::Create(nullptr, nullptr, ui::rdDown, "ObjectFolderCard");
    card->SetData(ckFolderCard);
    card->GetMargins()->SetAll(5);
    auto icon = ui::TFolderIconLayout::Create(nullptr, card);
    icon->SetTag(tagCardFolderIcon);
    icon->GetWidth()->SetFixed(65);
    icon->GetHeight()->SetFixed(55);
    icon->GetMargins()->SetLeft(5);
    icon->GetMargins()->SetRight(5);
    icon->GetMargins()->SetTop(5);
    icon->GetMargins()->SetBottom(5);
    icon->SetColors(catalogue::CatalogFolderColors());
    Caption(card, 25);
    return card;
}

// A top-level folder: a small folder icon (32), the caption, the expand/collapse button (25), 25
// pixels high.
Ref<ui::ILayout> BuildGroupHeader() {
    auto header = ui::TLayout::Create(nullptr, nullptr, "ObjectGroupHeader");
    header->SetData(ckGroupHeader);
    header->GetHeight()->SetFixed(25);
    header->SetTransparent(false);
    header->SetColor(0xFF36383Bu); // red 54, green 56, blue 59
    auto icon = ui::TFolderIconLayout::Create(nullptr, header);
    icon->SetTag(tagCardFolderIcon);
    icon->GetWidth()->SetFixed(32);
    icon->GetHeight()->SetFixed(25);
    icon->GetAlignment()->GetHorz()->SetValue(ui::laStart);
    icon->GetMargins()->SetAll(4);
    icon->SetColors(catalogue::CatalogFolderColors());
    auto text = ui::TTextLayout::Create(nullptr, header);
    text->SetTag(tagCardCaption);
    text->SetFontName(ui::ThemeFontName);
    text->SetFontSize(8);
    text->GetHeight()->SetFixed(25);
    // The side margins equal the widths of the icon (32) and the button (25), so a long caption
    // does not run under either.
    text->GetMargins()->SetLeft(32);
    text->GetMargins()->SetRight(25);
    text->SetTextColor(Argb(ui::ThemeFontColor));
    // StyleLayout recognises the button by this name when it recolours it for hover.
    auto button = ui::TExpandCollapseIconLayout::Create(nullptr, header, catalogue::ExpandCollapseButtonName);
    button->SetTag(tagCardExpander);
    button->GetWidth()->SetFixed(25);
    button->GetHeight()->SetFixed(25);
    button->GetAlignment()->GetHorz()->SetValue(ui::laEnd);
    button->SetHitTestMode(ui::htAlways);
    button->SetColor(Argb(ui::ThemeExpanderIconColor));
    return header;
}

Ref<ui::ILayout> BuildCard(std::int32_t kind) {
    switch (kind) {
    case ckModelCard: return BuildModelCard();
    case ckFolderCard: return BuildFolderCard();
    case ckGroupHeader: return BuildGroupHeader();
    default: return nullptr;
    }
}

// The assigned size is zeroed before Arrange, so no earlier size is carried into the measuring.
// The layout must not be null.
Ref<ui::ILayout> Measured(Ref<ui::ILayout> layout) {
    layout->GetWidth()->SetAssigned(0);
    layout->GetHeight()->SetAssigned(0);
    layout->Arrange();
    return layout;
}

// Callers test the result, as a card kind may lack the part: a model card has no folder icon, for
// example.
template <class T>
Ref<T> Tagged(const Ref<ui::ILayout>& root, std::int32_t tag) {
    return ui::As<T>(root->FindByTag(tag));
}

// Climbs from a hit or selected node to the nearest ancestor with a bound object and stops there,
// even if that object turns out to be another kind of iterator, which gives null. The static cast
// is unchecked: whatever is bound to a node must have been stored as an IMultiboxCascadeIterator.
Ref<TObjectCtgIterator> SourceOfNode(Ref<ui::ILayout> node) {
    for (; node; node = node->GetParent())
        if (const auto& bound = node->GetBoundObject())
            return std::dynamic_pointer_cast<TObjectCtgIterator>(
                std::static_pointer_cast<ui::IMultiboxCascadeIterator>(bound));
    return nullptr;
}

// Catalogue paths are joined with backslashes, while the folder scan is given forward slashes:
// "Tables\Round" becomes "Tables/Round".
std::string LocalPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

Ref<ui::ILayout> MakeObjectCardTemplate() {
    return Measured(BuildModelCard());
}
Ref<ui::ILayout> MakeObjectFolderCardTemplate() {
    return Measured(BuildFolderCard());
}
Ref<ui::ILayout> MakeObjectGroupHeaderTemplate() {
    return Measured(BuildGroupHeader());
}

// ---- TObjectCtgIterator -----------------------------------------------------------------------

TObjectCtgIterator::TObjectCtgIterator(TObjectCatalogBoxWithGroups* box, bool root, TMeshInfoList* list,
                                       std::int32_t position)
    : Box(box), Root(root), List(list), Position(position) {}

// The position is stored even when it is out of range. Next() on the last of 5 items leaves
// Position at 5 and returns false; CurrentItem() is then null, and Previous() returns to item 4.
bool TObjectCtgIterator::MoveTo(std::int32_t position) {
    Position = position;
    return Valid();
}

// The bounds check also covers the starting position of -1, so a fresh iterator has no current
// item until First() or Next().
render::TItemInfo* TObjectCtgIterator::ItemAt(std::int32_t index) {
    if (!List || index < 0 || index >= List->Count) return nullptr;
    return List->Item(index);
}

// Null for a model as well as for an invalid position, which lets IsGroup and the drag and
// double-click code use it as the folder test.
catalogue::TFolderInfo* TObjectCtgIterator::CurrentFolder() {
    return dynamic_cast<catalogue::TFolderInfo*>(ItemAt(Position));
}

// A linear, case-sensitive search that leaves the current position alone.
render::TItemInfo* TObjectCtgIterator::FindByDisplayName(const std::string& name) {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (render::TItemInfo* item = ItemAt(i); item && item->GetDisplayName() == name) return item;
    return nullptr;
}

// No flag is stored: the cache of the box is the state. Folders inside an opened group report
// false, because their iterator is not a root.
bool TObjectCtgIterator::IsExpanded() {
    catalogue::TFolderInfo* folder = CurrentFolder();
    return Root && folder && Box && Box->IsGroupCached(folder->HintText);
}

// Expanding lists the folder into the cache for its side effect, and collapsing frees that list.
// Neither rebuilds the grid, so the caller has to call Refresh() afterwards, as mousePressEvent
// does.
void TObjectCtgIterator::SetExpanded(bool expanded) {
    catalogue::TFolderInfo* folder = CurrentFolder();
    if (!Root || !folder || !Box) return;
    if (expanded)
        Box->GroupItems(folder->HintText);
    else
        Box->DropGroup(folder->HintText);
}

// Asking for the items of a collapsed folder also caches them, and so marks it expanded.
Ref<ui::IMultiboxCascadeIterator> TObjectCtgIterator::GetGroupItems() {
    catalogue::TFolderInfo* folder = CurrentFolder();
    if (!Root || !folder || !Box) return nullptr;
    // The new iterator is not a root, which limits inline opening to one level. It starts before
    // the first item and borrows the cached list, so it must not be used after DropGroup or
    // ClearFolderCache frees that list.
    auto group = std::make_shared<TObjectCtgIterator>(Box, false, Box->GroupItems(folder->HintText), -1);
    group->SetOwner(Owner);
    return group;
}

// The copy moves independently but shares the same list, which it does not own.
Ref<ui::IMultiboxCascadeIterator> TObjectCtgIterator::Clone() {
    auto copy = std::make_shared<TObjectCtgIterator>(Box, Root, List, Position);
    copy->SetOwner(Owner);
    return copy;
}

// The template supplies just the kind and the ID; the card itself is built anew, since its texts,
// preview and icons belong to one item. Null comes back for a missing template, an invalid
// position or an unknown kind.
Ref<ui::ILayout> TObjectCtgIterator::BuildItemLayouts(const Ref<ui::ILayout>& layoutTemplate) {
    render::TItemInfo* item = ItemAt(Position);
    if (!layoutTemplate || !item) return nullptr;
    Ref<ui::ILayout> cell = BuildCard(layoutTemplate->GetData());
    if (!cell) return nullptr;
    // SourceAt compares this ID with those of the templates to tell a cell from the other nodes
    // under the mouse.
    cell->SetID(layoutTemplate->GetID());
    cell->SetHitTestMode(ui::htAlways | ui::htMouseButton);
    cell->SetName(item->GetDisplayName());
    if (auto caption = Tagged<ui::ITextLayout>(cell, tagCardCaption)) {
        const bool folder = dynamic_cast<catalogue::TFolderInfo*>(item) != nullptr;
        caption->SetText(folder ? item->GetDisplayName() : item->GetCaption());
    }
    // The preview keeps a plain pointer to the item, so the cell has to be gone before the item's
    // list is freed.
    if (auto preview = Tagged<catalogue::TCatalogPreviewLayout>(cell, tagCardPreview)) preview->Item = item;
    if (dynamic_cast<catalogue::TFolderInfo*>(item)) {
        const bool open = IsExpanded();
        if (auto icon = Tagged<ui::IFolderIconLayout>(cell, tagCardFolderIcon)) icon->SetOpen(open);
        if (auto button = Tagged<ui::IExpandCollapseIconLayout>(cell, tagCardExpander))
            button->SetExpanded(open);
    }
    return cell;
}

// ---- TObjectCatalogBoxWithGroups --------------------------------------------------------------

bool TObjectCatalogBoxWithGroups::TCaseLess::operator()(const std::string& a, const std::string& b) const {
    // Makes cache keys case-insensitive: "Chairs" and "chairs" find the same list.
    return foundation::CompareTextCI(a, b) < 0;
}

TObjectCatalogBoxWithGroups::TObjectCatalogBoxWithGroups(QWidget* parent) : ui::TMultiboxWithGroups(parent) {
    setObjectName(QStringLiteral("TObjectCatalogBoxWithGroups"));
    DragEnabled = true;
    ItemList = foundation::TBaseObject::New<TMeshInfoList>(nullptr);
    // Cached paths are relative to the folder shown, so they lose their meaning once ItemList is
    // filled from another one. Both handlers also rebuild the grid through ClearFolderCache.
    ItemList->OnChange = [this](catalogue::TNotifiedOwnList*) { ClearFolderCache(); };
    ItemList->OnSorted = [this](catalogue::TItemInfoList*) { ClearFolderCache(); };
    GroupColor = Argb(ui::ThemeGridGroupColor);
    GroupHoverColor = Argb(ui::ThemeGridGroupHotColor);
    ExpanderColor = Argb(ui::ThemeGridExpanderColor);
    ExpanderHoverColor = Argb(ui::ThemeGridExpanderHotColor);
    TextColor = Argb(ui::ThemeFontColor);
    SelectedTextColor = HoverTextColor = SelectedHoverTextColor = Argb(ui::ThemeGridSelectedFontColor);
    SetItemLayout(MakeObjectCardTemplate());
    SetGroupLayout(MakeObjectFolderCardTemplate());
    SetExpanderLayout(MakeObjectGroupHeaderTemplate());
    // Kept as a member too, so that the destructor can cut its link to the box.
    TopIterator = std::make_shared<TObjectCtgIterator>(this, true, ItemList, -1);
    SetIterator(TopIterator);
}

TObjectCatalogBoxWithGroups::~TObjectCatalogBoxWithGroups() {
    // The handlers go first, so that a notice sent while the list is being freed cannot start a
    // rebuild in a half-destroyed box. The iterator is then detached before the lists it reads are
    // released.
    ItemList->OnChange = nullptr;
    ItemList->OnSorted = nullptr;
    TopIterator->ForgetBox();
    SetIterator(nullptr);
    HoverButton = nullptr;
    for (auto& [path, list] : FolderCache)
        FreeObject(list);
    FolderCache.clear();
    FreeObject(ItemList);
}

void TObjectCatalogBoxWithGroups::Refresh() {
    Rebuild();
    viewport()->update();
}

Ref<TObjectCtgIterator> TObjectCatalogBoxWithGroups::SelectedSource() const {
    return SelectedNode ? SourceOfNode(SelectedNode) : nullptr;
}

// Not a plain getter: each call writes a log entry, with an empty name when nothing is selected.
render::TItemInfo* TObjectCatalogBoxWithGroups::SelectedItem() {
    auto source = SelectedSource();
    render::TItemInfo* item = source ? source->CurrentItem() : nullptr;
    services::Log(services::LOG_MESHINFO, item ? item->GetDisplayName() : std::string());
    return item;
}

// Splits the rectangle into thirds and numbers the cells from the bottom left. In a 90 x 90
// rectangle at the origin, point (70, 10) has column 2 and row 0 from the top, giving (2 - 0) * 3
// + 2 = 8, the top right.
int TObjectCatalogBoxWithGroups::GripCellOf(const QRect& rect, QPoint point) {
    const int thirdW = rect.width() / 3, thirdH = rect.height() / 3;
    // A side under 3 pixels would make the divisor zero; the centre cell is returned instead.
    if (thirdW <= 0 || thirdH <= 0) return 4;
    // Clamping handles points outside and the remainder of the division: with width 100 a third is
    // 33, and x = 99 would give column 3.
    const int c = std::clamp((point.x() - rect.left()) / thirdW, 0, 2);
    const int r = std::clamp((point.y() - rect.top()) / thirdH, 0, 2);
    return (2 - r) * 3 + c;
}

// PressPoint changes on a press and not on a move, so the cell stays that of the grab while the
// mouse moves; the scroll offsets, however, are the current ones.
int TObjectCatalogBoxWithGroups::GripCell() const {
    if (!SelectedNode) return 4;
    // The press point in content pixels against the node's rectangle.
    const QPoint press(PressPoint.x() + GetScrollX(), PressPoint.y() + GetScrollY());
    return GripCellOf(GetNodeRect(SelectedNode, false), press);
}

// The returned list belongs to the cache and is valid until DropGroup or ClearFolderCache; callers
// must not free it.
TMeshInfoList* TObjectCatalogBoxWithGroups::GroupItems(const std::string& folderPath) {
    if (auto it = FolderCache.find(folderPath); it != FolderCache.end()) return it->second;
    foundation::TOwned<TMeshInfoList> list(foundation::TBaseObject::New<TMeshInfoList>(nullptr));
    list->VFSDirectory = ItemList->VFSDirectory;
    list->VFSLocalRoot = ItemList->VFSLocalRoot;
    // Without a folder bar there is no base path, and an empty list is cached, which still counts
    // as an opened group.
    if (FolderBar) {
        ScanObjectFolder(list.get(),
                         LocalPath(foundation::IncludeTrailingBackslash(FolderBar->GetPath()) + folderPath),
                         false);
        // Sub-folder paths are made relative to the folder shown rather than to the group: "Round"
        // inside "Tables" becomes "Tables\Round". A double click can then hand on the path as it
        // stands.
        for (int i = 0; i < list->Count; ++i)
            if (auto* folder = dynamic_cast<catalogue::TFolderInfo*>(list->Item(i)))
                folder->HintText = folderPath + "\\" + folder->HintText;
    }
    TMeshInfoList* result = list.release();
    FolderCache.emplace(folderPath, result);
    return result;
}

void TObjectCatalogBoxWithGroups::DropGroup(const std::string& folderPath) {
    auto it = FolderCache.find(folderPath);
    if (it == FolderCache.end()) return;
    TMeshInfoList* list = it->second;
    // The entry goes before the list, so a lookup during the freeing cannot return a dying list.
    FolderCache.erase(it);
    FreeObject(list);
}

void TObjectCatalogBoxWithGroups::ClearFolderCache() {
    // The cells refer to the lists' items: the tree goes first.
    auto cache = std::move(FolderCache);
    // A moved-from map is only guaranteed to be valid, not empty. It must be empty here, because
    // Refresh() would show any group still found in it as expanded.
    FolderCache.clear();
    Refresh();
    for (auto& [path, list] : cache)
        FreeObject(list);
}

// Just models can be dragged. DoubleClicked stays set until the release, so moving the mouse
// during the second press of a double click does not start a drag.
bool TObjectCatalogBoxWithGroups::CanDragItem(Qt::KeyboardModifiers, std::int32_t, std::int32_t,
                                              const Ref<ui::IMultiboxCascadeIterator>& source) {
    auto objects = std::dynamic_pointer_cast<TObjectCtgIterator>(source);
    if (DoubleClicked || !objects || objects->CurrentFolder()) return false;
    return dynamic_cast<TMeshInfo2*>(objects->CurrentItem()) != nullptr;
}

void TObjectCatalogBoxWithGroups::DoMouseLeave() {
    if (HoverButton) viewport()->update();
    HoverButton = nullptr;
}

// The base call discards layouts, and holding on to the old button would keep a stale node as the
// hovered one.
void TObjectCatalogBoxWithGroups::ResetLayouts() {
    ui::TMultiboxWithGroups::ResetLayouts();
    HoverButton = nullptr;
}

Ref<TObjectCtgIterator> TObjectCatalogBoxWithGroups::SourceAt(QPoint pos) const {
    auto root = GetRoot();
    if (!root || !GetItemLayout()) return nullptr;
    std::vector<Ref<ui::ILayout>> hits;
    // Hit testing works in content coordinates, so the scroll offsets are added to the viewport
    // point.
    root->HitTest({pos.x() + GetScrollX(), pos.y() + GetScrollY()}, ui::ssLeft, hits);
    const std::int32_t itemId = GetItemLayout()->GetID();
    const std::int32_t groupId = GetGroupLayout() ? GetGroupLayout()->GetID() : -1;
    // Over the expand button the header ID is replaced by -1, so pointing at the button does not
    // count as pointing at the header's folder.
    const std::int32_t headerId = GetExpanderLayout() && !catalogue::CatalogExpandButtonAt(*this, pos)
                                      ? GetExpanderLayout()->GetID()
                                      : -1;
    for (const auto& node : hits)
        if (node->GetID() == itemId || node->GetID() == groupId || node->GetID() == headerId)
            if (auto source = SourceOfNode(node)) return source;
    return nullptr;
}

// Updates the remembered button as well as reporting the change, so a second call at the same
// position returns false.
bool TObjectCatalogBoxWithGroups::HoverNeedsRepaint() {
    Ref<ui::ILayout> button = catalogue::CatalogExpandButtonAt(*this, MousePos);
    if (button == HoverButton) return false;
    HoverButton = button;
    return true;
}

// Compares by node identity, so just the hovered button gets the hot colour and the others return
// to the normal one.
void TObjectCatalogBoxWithGroups::StyleLayout(const Ref<ui::ILayout>& layout) {
    ui::TMultiboxWithGroups::StyleLayout(layout);
    if (layout->GetName() != catalogue::ExpandCollapseButtonName) return;
    if (auto button = ui::As<ui::IExpandCollapseIconLayout>(layout))
        button->SetColor(Argb(layout == HoverButton ? ui::ThemeHotColor : ui::ThemeExpanderIconColor));
}

void TObjectCatalogBoxWithGroups::mouseMoveEvent(QMouseEvent* event) {
    // Stored before the base call, since HoverNeedsRepaint reads MousePos and not the event.
    MousePos = event->position().toPoint();
    ui::TMultiboxWithGroups::mouseMoveEvent(event);
    if (OnActiveForm() && HoverNeedsRepaint()) viewport()->update();
}

void TObjectCatalogBoxWithGroups::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F5) {
        if (OnRefresh) OnRefresh(this);
        viewport()->update();
        event->accept();
        return;
    }
    // Ctrl with the keypad minus collapses the groups; the minus of the main keyboard falls
    // through to the base class.
    if (event->key() == Qt::Key_Minus && (mods & Qt::ControlModifier) && (mods & Qt::KeypadModifier)) {
        ClearFolderCache();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && FolderBar) {
        FolderBar->SetPath(catalogue::ParentCatalogPath(FolderBar->GetPath()));
        event->accept();
        return;
    }
    ui::TMultiboxWithGroups::keyPressEvent(event);
}

void TObjectCatalogBoxWithGroups::mousePressEvent(QMouseEvent* event) {
    MousePos = PressPoint = event->position().toPoint();
    ui::TMultiboxWithGroups::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    Ref<ui::ILayout> button = catalogue::CatalogExpandButtonAt(*this, MousePos);
    // Requires the button to be the one already recorded as hovered, so a press without a
    // preceding hover update toggles nothing.
    if (button && button == HoverButton)
        if (auto source = SourceOfNode(button)) {
            source->SetExpanded(!source->IsExpanded());
            Refresh();
        }
}

void TObjectCatalogBoxWithGroups::mouseReleaseEvent(QMouseEvent* event) {
    DoubleClicked = false;
    ui::TMultiboxWithGroups::mouseReleaseEvent(event);
}

// A folder is opened through OnFolderOpened without the base handler; a model goes on to the base.
// The selected node takes precedence over the one under the mouse.
void TObjectCatalogBoxWithGroups::mouseDoubleClickEvent(QMouseEvent* event) {
    MousePos = event->position().toPoint();
    DoubleClicked = true;
    auto source = SelectedSource();
    if (!source) source = SourceAt(MousePos);
    if (catalogue::TFolderInfo* folder = source ? source->CurrentFolder() : nullptr) {
        // The copy first: emptying the cache frees the items of opened groups.
        foundation::TOwned<catalogue::TFolderInfo> copy(
            foundation::TBaseObject::New<catalogue::TFolderInfo>(nullptr));
        copy->Assign(folder);
        ClearFolderCache();
        if (OnFolderOpened) OnFolderOpened(this, copy.get());
        return;
    }
    ui::TMultiboxWithGroups::mouseDoubleClickEvent(event);
}

void TObjectCatalogBoxWithGroups::BeginItemDrag(const Ref<ui::IMultiboxCascadeIterator>& source) {
    if (!OnBeginDrag) {
        ui::TMultiboxWithGroups::BeginItemDrag(source);
        return;
    }
    // Stops a second drag from starting if OnBeginDrag processes events and the grid asks again
    // before it returns.
    if (RunningDrag) return;
    RunningDrag = true;
    OnBeginDrag(this);
    RunningDrag = false;
}

} // namespace app
