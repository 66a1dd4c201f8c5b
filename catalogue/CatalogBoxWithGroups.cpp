/*
 * Shows folders as groups whose open state is nothing but an entry in GroupCache: a group is open
 * while its path has a list there. The source turns opening and closing into GroupList and
 * DropGroup, hands out the items of a group, and leaves cells to the grid's BuildCell. Layout
 * nodes lead back to their source through the object bound to them, which is how clicks find an
 * item or a folder. After a change to the cache the tree has to be rebuilt with Refresh, which
 * ClearGroupCache does itself.
 */
#include "catalogue/CatalogBoxWithGroups.h"

#include "catalogue/TileCatalogBox.h"
#include "ui/Theme.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace catalogue {

using ui::Ref;

namespace {

// Turns every backslash into a slash: "Oak\Planks" becomes "Oak/Planks".
std::string LocalPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// Starts at the node itself and stops at the first bound object, even if that is a source of
// another kind, which gives null. The static cast relies on objects being bound as
// IMultiboxCascadeIterator pointers; only the step from there to this class is checked.
Ref<TCatalogCtgIterator> CatalogSourceOfNode(Ref<ui::ILayout> node) {
    for (; node; node = node->GetParent())
        if (const auto& bound = node->GetBoundObject())
            return std::dynamic_pointer_cast<TCatalogCtgIterator>(
                std::static_pointer_cast<ui::IMultiboxCascadeIterator>(bound));
    return nullptr;
}

// ---- TCatalogCtgIterator ----------------------------------------------------------------------

TCatalogCtgIterator::TCatalogCtgIterator(TCatalogBoxWithGroups* box, bool topLevel, TItemInfoList* list,
                                         std::int32_t index)
    : Grid(box), TopLevel(topLevel), Items(list), Index(index) {}

// The index is kept even when the move fails. CatalogItemAt then answers null, so a source before
// the first or past the last item simply has no current item.
bool TCatalogCtgIterator::MoveTo(std::int32_t index) {
    Index = index;
    return index >= 0 && index < GetCount();
}

render::TItemInfo* TCatalogCtgIterator::CatalogItemAt(std::int32_t index) {
    if (!Items || index < 0 || index >= Items->Count) return nullptr;
    return Items->Item(index);
}

TFolderInfo* TCatalogCtgIterator::CurrentFolder() {
    return dynamic_cast<TFolderInfo*>(CatalogItemAt(Index));
}

// Compares exactly, case included, and leaves the source's own position alone.
render::TItemInfo* TCatalogCtgIterator::FindItemByDisplayName(const std::string& name) {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (render::TItemInfo* item = CatalogItemAt(i); item && item->GetDisplayName() == name) return item;
    return nullptr;
}

// Only top-level folders can be open; a folder inside an opened group always answers false.
bool TCatalogCtgIterator::IsExpanded() {
    TFolderInfo* folder = CurrentFolder();
    return TopLevel && folder && Grid && Grid->IsGroupCached(folder->HintText);
}

// Opening lists the folder at once; the returned list is not needed, as its entry in the cache is
// what marks the group open. The tree is not rebuilt here, so the caller follows with Refresh, as
// mousePressEvent does.
void TCatalogCtgIterator::SetExpanded(bool expanded) {
    TFolderInfo* folder = CurrentFolder();
    if (!TopLevel || !folder || !Grid) return;
    if (expanded)
        Grid->GroupList(folder->HintText);
    else
        Grid->DropGroup(folder->HintText);
}

// Asking for the items of a closed group lists and caches its folder, which also makes IsExpanded
// true for it. The new source stands before the first item.
Ref<ui::IMultiboxCascadeIterator> TCatalogCtgIterator::GetGroupItems() {
    TFolderInfo* folder = CurrentFolder();
    if (!TopLevel || !folder || !Grid) return nullptr;
    auto group = Grid->NewSource(false, Grid->GroupList(folder->HintText), -1);
    group->SetOwner(Owner);
    return group;
}

Ref<ui::IMultiboxCascadeIterator> TCatalogCtgIterator::Clone() {
    // After ForgetBox there is no grid to make a source of its kind, so the copy is a plain one
    // with the same list and position.
    if (!Grid) {
        auto copy = std::make_shared<TCatalogCtgIterator>(nullptr, TopLevel, Items, Index);
        copy->SetOwner(Owner);
        return copy;
    }
    auto copy = Grid->NewSource(TopLevel, Items, Index);
    copy->SetOwner(Owner);
    return copy;
}

Ref<ui::ILayout> TCatalogCtgIterator::BuildItemLayouts(const Ref<ui::ILayout>& layoutTemplate) {
    if (!layoutTemplate || !Grid || !CurrentItem()) return nullptr;
    return Grid->BuildCell(layoutTemplate, *this);
}

// ---- TCatalogBoxWithGroups --------------------------------------------------------------------

bool TCatalogBoxWithGroups::TCaseLess::operator()(const std::string& a, const std::string& b) const {
    // Paths that differ only in case, such as "Oak" and "OAK", share one entry.
    return foundation::CompareTextCI(a, b) < 0;
}

TCatalogBoxWithGroups::TCatalogBoxWithGroups(QWidget* parent, TItemInfoList* list)
    : ui::TMultiboxWithGroups(parent), List(list) {
    DragEnabled = true;
    // A changed or sorted list closes every group.
    List->OnChange = [this](TNotifiedOwnList*) { ClearGroupCache(); };
    List->OnSorted = [this](TItemInfoList*) { ClearGroupCache(); };
    const auto argb = [](ui::TColor colour) { return ui::VclColorToGPColor(colour); };
    GroupColor = argb(ui::ThemeGridGroupColor);
    GroupHoverColor = argb(ui::ThemeGridGroupHotColor);
    ExpanderColor = argb(ui::ThemeGridExpanderColor);
    ExpanderHoverColor = argb(ui::ThemeGridExpanderHotColor);
    TextColor = argb(ui::ThemeFontColor);
    SelectedTextColor = HoverTextColor = SelectedHoverTextColor = argb(ui::ThemeGridSelectedFontColor);
}

// Called from the constructor of the derived class because NewSource is pure virtual here and
// could not be reached while this base is being constructed.
void TCatalogBoxWithGroups::Start(Ref<ui::ILayout> cell, Ref<ui::ILayout> folderCell,
                                  Ref<ui::ILayout> header) {
    SetItemLayout(std::move(cell));
    SetGroupLayout(std::move(folderCell));
    SetExpanderLayout(std::move(header));
    TopIterator = NewSource(true, List, -1);
    SetIterator(TopIterator);
}

// The order matters: the callbacks go first, as they capture this and would rebuild a grid that is
// being destroyed. The source then forgets the grid, since others may still hold it, and the grid
// drops the source before the lists are freed.
TCatalogBoxWithGroups::~TCatalogBoxWithGroups() {
    List->OnChange = nullptr;
    List->OnSorted = nullptr;
    if (TopIterator) TopIterator->ForgetBox();
    SetIterator(nullptr);
    HoverButton = nullptr;
    for (auto& [path, list] : GroupCache)
        FreeObject(list);
    GroupCache.clear();
    FreeObject(List);
}

void TCatalogBoxWithGroups::Refresh() {
    Rebuild();
    viewport()->update();
}

Ref<TCatalogCtgIterator> TCatalogBoxWithGroups::SelectedCatalogSource() const {
    return SelectedNode ? CatalogSourceOfNode(SelectedNode) : nullptr;
}

// The cache owns the list it returns, so the pointer holds only until DropGroup or
// ClearGroupCache. Without a folder bar an empty list is cached all the same, and the group counts
// as open.
TItemInfoList* TCatalogBoxWithGroups::GroupList(const std::string& folderPath) {
    if (auto it = GroupCache.find(folderPath); it != GroupCache.end()) return it->second;
    // Held by an owner until it is released, so the list is freed if the scan throws.
    foundation::TOwned<TItemInfoList> list(NewGroupList());
    if (FolderBar) {
        // With the bar at "C:\Tiles" and the group "Oak" the path scanned is "C:/Tiles/Oak".
        ScanGroupList(list.get(),
                      LocalPath(foundation::IncludeTrailingBackslash(FolderBar->GetPath()) + folderPath));
        // Folder items get a path relative to the folder shown, as the cache keys are: "Planks"
        // found in "Oak" becomes "Oak\Planks".
        for (int i = 0; i < list->Count; ++i)
            if (auto* folder = dynamic_cast<TFolderInfo*>(list->Item(i)))
                folder->HintText = folderPath + "\\" + folder->HintText;
    }
    TItemInfoList* result = list.release();
    GroupCache.emplace(folderPath, result);
    return result;
}

bool TCatalogBoxWithGroups::IsGroupCached(const std::string& folderPath) const {
    return GroupCache.count(folderPath) != 0;
}

void TCatalogBoxWithGroups::DropGroup(const std::string& folderPath) {
    auto it = GroupCache.find(folderPath);
    if (it == GroupCache.end()) return;
    TItemInfoList* list = it->second;
    GroupCache.erase(it);
    FreeObject(list);
}

void TCatalogBoxWithGroups::ClearGroupCache() {
    // The cells refer to the lists' items: the tree goes first.
    auto cache = std::move(GroupCache);
    // A moved-from map is valid but not certain to be empty. It has to be empty before Refresh, so
    // that IsExpanded answers false for every folder while the tree is rebuilt.
    GroupCache.clear();
    Refresh();
    for (auto& [path, list] : cache)
        FreeObject(list);
}

// The hook runs before the checks, so a derived grid hears of the attempt even when no drag
// follows. From a double click until the button is released nothing is dragged, and folders never
// are.
bool TCatalogBoxWithGroups::CanDragItem(Qt::KeyboardModifiers, std::int32_t, std::int32_t,
                                        const Ref<ui::IMultiboxCascadeIterator>& source) {
    DragStarting();
    if (DoubleClicked) return false;
    auto catalogue = std::dynamic_pointer_cast<TCatalogCtgIterator>(source);
    if (!catalogue || catalogue->CurrentFolder()) return false;
    return CanDragCatalogItem(catalogue);
}

void TCatalogBoxWithGroups::DoMouseLeave() {
    if (HoverButton) viewport()->update();
    HoverButton = nullptr;
}

// The kept button belongs to the old tree, so it could not match a button of the next one.
void TCatalogBoxWithGroups::ResetLayouts() {
    ui::TMultiboxWithGroups::ResetLayouts();
    HoverButton = nullptr;
}

Ref<TCatalogCtgIterator> TCatalogBoxWithGroups::SourceAt(QPoint pos) const {
    auto root = GetRoot();
    if (!root || !GetItemLayout()) return nullptr;
    std::vector<Ref<ui::ILayout>> hits;
    // The tree is in content coordinates: a click at y 30 with the grid scrolled by 200 is tested
    // at 230.
    root->HitTest({pos.x() + GetScrollX(), pos.y() + GetScrollY()}, ui::ssLeft, hits);
    const std::int32_t itemId = GetItemLayout()->GetID();
    const std::int32_t groupId = GetGroupLayout() ? GetGroupLayout()->GetID() : -1;
    // A top-level folder shows as its group header; its expand button belongs to the button.
    const std::int32_t headerId =
        GetExpanderLayout() && !CatalogExpandButtonAt(*this, pos) ? GetExpanderLayout()->GetID() : -1;
    // Takes the first hit that is a cell or header and leads to a source; hits on inner parts such
    // as pictures are passed over by their ID.
    for (const auto& node : hits)
        if (node->GetID() == itemId || node->GetID() == groupId || node->GetID() == headerId)
            if (auto source = CatalogSourceOfNode(node)) return source;
    return nullptr;
}

// Answers true only when the hovered button changed, leaving one included, and remembers the new
// one. A second call at the same place therefore answers false.
bool TCatalogBoxWithGroups::HoverNeedsRepaint() {
    Ref<ui::ILayout> button = CatalogExpandButtonAt(*this, MousePos);
    if (button == HoverButton) return false;
    HoverButton = button;
    return true;
}

void TCatalogBoxWithGroups::StyleLayout(const Ref<ui::ILayout>& layout) {
    ui::TMultiboxWithGroups::StyleLayout(layout);
    if (layout->GetName() != ExpandCollapseButtonName) return;
    if (auto button = ui::As<ui::IExpandCollapseIconLayout>(layout))
        button->SetColor(
            ui::VclColorToGPColor(layout == HoverButton ? ui::ThemeHotColor : ui::ThemeExpanderIconColor));
}

void TCatalogBoxWithGroups::mouseMoveEvent(QMouseEvent* event) {
    // Stored before the base handler runs, because HoverNeedsRepaint reads it and the base may
    // call that.
    MousePos = event->position().toPoint();
    ui::TMultiboxWithGroups::mouseMoveEvent(event);
    // The grid asks only when nothing else of its own changed.
    if (OnActiveForm() && HoverNeedsRepaint()) viewport()->update();
}

void TCatalogBoxWithGroups::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F5 && RefreshRequested()) {
        viewport()->update();
        event->accept();
        return;
    }
    // Both modifiers are required, so the minus of the main keyboard goes on to the base grid.
    if (event->key() == Qt::Key_Minus && (mods & Qt::ControlModifier) && (mods & Qt::KeypadModifier)) {
        ClearGroupCache();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && FolderBar) {
        FolderBar->SetPath(ParentCatalogPath(FolderBar->GetPath()));
        event->accept();
        return;
    }
    ui::TMultiboxWithGroups::keyPressEvent(event);
}

void TCatalogBoxWithGroups::mousePressEvent(QMouseEvent* event) {
    MousePos = Pressed = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        Ref<ui::ILayout> button = CatalogExpandButtonAt(*this, MousePos);
        // The button toggles only if it is the one already hovered. The press then stops here and
        // does not reach the base grid's own handling.
        if (button && button == HoverButton) {
            if (auto source = CatalogSourceOfNode(button)) {
                source->SetExpanded(!source->IsExpanded());
                Refresh();
                event->accept();
                return;
            }
        }
    }
    ui::TMultiboxWithGroups::mousePressEvent(event);
}

void TCatalogBoxWithGroups::mouseReleaseEvent(QMouseEvent* event) {
    DoubleClicked = false;
    ui::TMultiboxWithGroups::mouseReleaseEvent(event);
}

// The flag is set before the base handler and stays until mouseReleaseEvent, so CanDragItem
// refuses a drag in between.
void TCatalogBoxWithGroups::mouseDoubleClickEvent(QMouseEvent* event) {
    MousePos = event->position().toPoint();
    DoubleClicked = true;
    ui::TMultiboxWithGroups::mouseDoubleClickEvent(event);
    auto source = SourceAt(MousePos);
    if (!source) return;
    if (TFolderInfo* folder = source->CurrentFolder()) {
        // The copy first: emptying the cache frees the items of opened groups.
        foundation::TOwned<TFolderInfo> copy(foundation::TBaseObject::New<TFolderInfo>(nullptr));
        copy->Assign(folder);
        ClearGroupCache();
        FolderOpened(copy.get());
        return;
    }
    ItemDoubleClicked(source);
}

// A call that arrives while RunDrag is still running returns at once. The plain drag starts only
// when RunDrag answers false, with the guard already lifted.
void TCatalogBoxWithGroups::BeginItemDrag(const Ref<ui::IMultiboxCascadeIterator>& source) {
    if (RunningDrag) return;
    RunningDrag = true;
    const bool ran = RunDrag();
    RunningDrag = false;
    if (!ran) ui::TMultiboxWithGroups::BeginItemDrag(source);
}

} // namespace catalogue
