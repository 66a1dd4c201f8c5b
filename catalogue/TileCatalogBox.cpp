#include "catalogue/TileCatalogBox.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "services/UserActionsLog.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/StrUtils.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cctype>

namespace catalogue {

namespace {

using ui::Ref;

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

std::string LocalPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string SizeText(const TTileInfo* tile) {
    const IUnits& units = Units();
    return units.FormatValue(tile->Width / 1000.0, false) + " x " +
           units.FormatValue(tile->Height / 1000.0, false);
}

template <class T>
Ref<T> Tagged(const Ref<ui::ILayout>& root, std::int32_t tag) {
    return ui::As<T>(root->FindByTag(tag));
}

Ref<TTileCtgIterator> SourceOfNode(Ref<ui::ILayout> node) {
    for (; node; node = node->GetParent())
        if (const auto& bound = node->GetBoundObject())
            return std::dynamic_pointer_cast<TTileCtgIterator>(
                std::static_pointer_cast<ui::IMultiboxCascadeIterator>(bound));
    return nullptr;
}

} // namespace

void StyleCatalogText(const Ref<ui::ITextLayout>& text) {
    text->SetTextColor(Argb(ui::ThemeFontColor));
    text->SetTextColor1(Argb(ui::ThemeGridSelectedFontColor));
    text->SetTextColor2(Argb(ui::ThemeHotFontColor));
    text->SetTextColor3(Argb(ui::ThemeGridSelectedFontColor));
}

ui::TFolderIconLayout::TColors CatalogFolderColors() {
    ui::TFolderIconLayout::TColors colors;
    const ui::TColor source[8] = {ui::ThemeFolderColor1, ui::ThemeFolderColor2, ui::ThemeFolderColor3,
                                  ui::ThemeFolderColor4, ui::ThemeFolderColor5, ui::ThemeFolderColor6,
                                  ui::ThemeFolderColor7, ui::ThemeFolderColor8};
    for (int i = 0; i < 8; ++i)
        colors.Values[i] = Argb(source[i]);
    return colors;
}

void TCatalogPreviewLayout::DrawContent(ui::ILayoutCanvas* canvas, std::int32_t x, std::int32_t y,
                                        const ui::TLayoutRect& clip) {
    if (!GetImage() && Item) {
        const int size = std::min(GetWidth()->GetMeasured(), GetHeight()->GetMeasured());
        if (size > 0)
            if (TPreviewBitmap* preview = GetPreview(Item, size); preview && !preview->Image.isNull())
                SetImage(&preview->Image);
        Item = nullptr; // asked once
    }
    TImageLayout::DrawContent(canvas, x, y, clip);
}

ui::Ref<ui::ILayout> CatalogExpandButtonAt(const ui::TMultiboxWithGroups& grid, QPoint pos) {
    auto root = grid.GetRoot();
    if (!root) return nullptr;
    std::vector<ui::Ref<ui::ILayout>> hits;
    root->HitTest({pos.x() + grid.GetScrollX(), pos.y() + grid.GetScrollY()}, 0, hits);
    for (const auto& node : hits)
        if (node->GetName() == ExpandCollapseButtonName) return node;
    return nullptr;
}

std::string ParentCatalogPath(const std::string& path) {
    std::string trimmed = path;
    if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    const std::size_t cut = trimmed.find_last_of("\\/");
    if (cut == std::string::npos) return path;
    return trimmed.substr(0, cut + 1);
}

// ---- templates ---------------------------------------------------------------------------------
// Every cell is built anew by the same code as its template (a node's copy keeps no fixed sizes);
// a template's Data tells which kind it is, and a cell takes its template's ID.

namespace {

enum TCellKind : std::int32_t { ckTileCell = 1, ckGroupHeader = 2, ckFolderCell = 3 };

Ref<ui::IRowLayout> Row(const Ref<ui::ILayout>& parent, std::uint8_t direction, const std::string& name) {
    return ui::TRowLayout::Create(nullptr, parent, direction, name);
}

void Spacing(const Ref<ui::ILayout>& row, std::int32_t size) {
    ui::TLayout::Create(nullptr, row)->GetWidth()->SetFixed(size);
}

Ref<ui::ITextLayout> Text(const Ref<ui::ILayout>& parent, std::int32_t tag, std::int32_t width,
                          std::int32_t height) {
    auto text = ui::TTextLayout::Create(nullptr, parent);
    text->SetTag(tag);
    text->SetFontName(ui::ThemeFontName);
    text->SetFontSize(8);
    if (width > 0) text->GetWidth()->SetFixed(width);
    text->GetHeight()->SetFixed(height);
    StyleCatalogText(text);
    return text;
}

Ref<ui::ILayout> BuildTileCell() {
    auto row = Row(nullptr, ui::rdRight, "TileCell");
    row->SetData(ckTileCell);
    row->GetMargins()->SetAll(5);
    auto preview = TCatalogPreviewLayout::Create(nullptr, row);
    preview->SetTag(tagCatalogPreview);
    preview->GetWidth()->SetFixed(75);
    preview->GetHeight()->SetFixed(75);
    Spacing(row, 4);
    auto texts = Row(row, ui::rdDown, "TileText");
    texts->GetWidth()->SetFixed(110);
    Text(texts, tagCatalogName, 110, ui::ScreenResolution() > 96 ? 30 : 25);
    Text(texts, tagCatalogSize, 110, 18);
    return row;
}

// Three columns over the whole width: the folder icon (32), the texts, the button (25).
Ref<ui::ILayout> BuildGroupHeader() {
    auto header = ui::TLayout::Create(nullptr, nullptr, "GroupHeader");
    header->SetData(ckGroupHeader);
    header->GetHeight()->SetFixed(25);
    header->SetTransparent(false);
    header->SetColor(0xFF36383Bu); // red 54, green 56, blue 59
    auto icon = ui::TFolderIconLayout::Create(nullptr, header);
    icon->SetTag(tagCatalogFolderIcon);
    icon->GetWidth()->SetFixed(32);
    icon->GetHeight()->SetFixed(25);
    icon->GetAlignment()->GetHorz()->SetValue(ui::laStart);
    icon->GetMargins()->SetAll(4);
    icon->SetColors(CatalogFolderColors());
    auto texts = Row(header, ui::rdDown, "GroupText");
    texts->GetMargins()->SetLeft(32);
    texts->GetMargins()->SetRight(25);
    auto name = Text(texts, tagCatalogName, 0, 25);
    name->SetTextColor(Argb(ui::ThemeFontColor));
    auto mark = Text(texts, tagCatalogNewMark, 0, 12);
    mark->SetText("новинка");
    mark->SetTextColor(Argb(ui::ThemeHotFontColor));
    mark->SetVisible(false);
    auto button = ui::TExpandCollapseIconLayout::Create(nullptr, header, ExpandCollapseButtonName);
    button->SetTag(tagCatalogExpander);
    button->GetWidth()->SetFixed(25);
    button->GetHeight()->SetFixed(25);
    button->GetAlignment()->GetHorz()->SetValue(ui::laEnd);
    button->SetHitTestMode(ui::htAlways);
    button->SetColor(Argb(ui::ThemeExpanderIconColor));
    return header;
}

Ref<ui::ILayout> BuildFolderCell() {
    auto row = Row(nullptr, ui::rdRight, "FolderCell");
    row->SetData(ckFolderCell);
    row->GetMargins()->SetAll(5);
    auto icon = ui::TFolderIconLayout::Create(nullptr, row);
    icon->SetTag(tagCatalogFolderIcon);
    icon->GetWidth()->SetFixed(75);
    icon->GetHeight()->SetFixed(75);
    icon->GetMargins()->SetAll(5); // a 65 x 65 folder in its 75 area
    icon->SetColors(CatalogFolderColors());
    Spacing(row, 4);
    Text(row, tagCatalogName, 110, 25);
    return row;
}

Ref<ui::ILayout> BuildCell(std::int32_t kind) {
    switch (kind) {
    case ckTileCell: return BuildTileCell();
    case ckGroupHeader: return BuildGroupHeader();
    case ckFolderCell: return BuildFolderCell();
    default: return nullptr;
    }
}

Ref<ui::ILayout> Measured(Ref<ui::ILayout> layout) {
    layout->GetWidth()->SetAssigned(0);
    layout->GetHeight()->SetAssigned(0);
    layout->Arrange();
    return layout;
}

} // namespace

Ref<ui::ILayout> MakeTileCellTemplate() {
    return Measured(BuildTileCell());
}
Ref<ui::ILayout> MakeGroupHeaderTemplate() {
    return Measured(BuildGroupHeader());
}
Ref<ui::ILayout> MakeFolderCellTemplate() {
    return Measured(BuildFolderCell());
}

// ---- TTileCtgIterator --------------------------------------------------------------------------

TTileCtgIterator::TTileCtgIterator(TTileCatalogBoxWithGroups* box, bool topLevel, TTilesList* list,
                                   std::int32_t index)
    : Box(box), TopLevel(topLevel), Tiles(list), Index(index) {}

std::int32_t TTileCtgIterator::GetCount() {
    return Tiles ? Tiles->Count : 0;
}

bool TTileCtgIterator::MoveTo(std::int32_t index) {
    Index = index;
    return index >= 0 && index < GetCount();
}

render::TItemInfo* TTileCtgIterator::ItemAt(std::int32_t index) {
    if (!Tiles || index < 0 || index >= Tiles->Count) return nullptr;
    return Tiles->Item(index);
}

TFolderInfo* TTileCtgIterator::CurrentFolder() {
    return dynamic_cast<TFolderInfo*>(ItemAt(Index));
}

TTileInfo* TTileCtgIterator::CurrentTile() {
    return dynamic_cast<TTileInfo*>(ItemAt(Index));
}

render::TItemInfo* TTileCtgIterator::FindByDisplayName(const std::string& name) {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (render::TItemInfo* item = ItemAt(i); item && item->GetDisplayName() == name) return item;
    return nullptr;
}

TTilesList* TTileCtgIterator::TilesLikeCurrent() {
    TTileInfo* tile = CurrentTile();
    return tile && Tiles ? Tiles->TilesLike(tile) : nullptr;
}

bool TTileCtgIterator::IsGroup() {
    return CurrentFolder() != nullptr;
}

bool TTileCtgIterator::IsExpanded() {
    TFolderInfo* folder = CurrentFolder();
    return TopLevel && folder && Box && Box->IsGroupCached(folder->HintText);
}

void TTileCtgIterator::SetExpanded(bool expanded) {
    TFolderInfo* folder = CurrentFolder();
    if (!TopLevel || !folder || !Box) return;
    if (expanded)
        Box->GroupTiles(folder->HintText);
    else
        Box->DropGroup(folder->HintText);
}

ui::Ref<ui::IMultiboxCascadeIterator> TTileCtgIterator::GetGroupItems() {
    TFolderInfo* folder = CurrentFolder();
    if (!TopLevel || !folder || !Box) return nullptr;
    auto group = std::make_shared<TTileCtgIterator>(Box, false, Box->GroupTiles(folder->HintText), -1);
    group->SetOwner(Owner);
    return group;
}

ui::Ref<ui::IMultiboxCascadeIterator> TTileCtgIterator::Clone() {
    auto copy = std::make_shared<TTileCtgIterator>(Box, TopLevel, Tiles, Index);
    copy->SetOwner(Owner);
    return copy;
}

ui::Ref<ui::ILayout> TTileCtgIterator::BuildItemLayouts(const ui::Ref<ui::ILayout>& layoutTemplate) {
    render::TItemInfo* item = ItemAt(Index);
    if (!layoutTemplate || !item) return nullptr;
    Ref<ui::ILayout> cell = BuildCell(layoutTemplate->GetData());
    if (!cell) return nullptr;
    cell->SetID(layoutTemplate->GetID());
    cell->SetHitTestMode(ui::htAlways | ui::htMouseButton);
    cell->SetName(item->GetDisplayName());
    if (auto name = Tagged<ui::ITextLayout>(cell, tagCatalogName)) name->SetText(item->GetDisplayName());
    if (auto* tile = dynamic_cast<TTileInfo*>(item)) {
        if (auto preview = Tagged<TCatalogPreviewLayout>(cell, tagCatalogPreview)) preview->Item = tile;
        if (auto size = Tagged<ui::ITextLayout>(cell, tagCatalogSize)) size->SetText(SizeText(tile));
    } else if (auto* folder = dynamic_cast<TFolderInfo*>(item)) {
        const bool open = IsExpanded();
        if (auto icon = Tagged<ui::IFolderIconLayout>(cell, tagCatalogFolderIcon)) icon->SetOpen(open);
        if (auto button = Tagged<ui::IExpandCollapseIconLayout>(cell, tagCatalogExpander))
            button->SetExpanded(open);
        // A marked folder's header shows a second line under the name.
        if (auto mark = Tagged<ui::ITextLayout>(cell, tagCatalogNewMark); mark && folder->Marked) {
            mark->SetVisible(true);
            if (auto name = Tagged<ui::ITextLayout>(cell, tagCatalogName)) name->GetHeight()->SetFixed(13);
        }
    }
    return cell;
}

// ---- TTileCatalogBoxWithGroups -----------------------------------------------------------------

bool TTileCatalogBoxWithGroups::TCaseLess::operator()(const std::string& a, const std::string& b) const {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
}

TTileCatalogBoxWithGroups::TTileCatalogBoxWithGroups(QWidget* parent) : ui::TMultiboxWithGroups(parent) {
    DragEnabled = true;
    TileList = foundation::TBaseObject::New<TTilesList>(nullptr);
    TileList->OnChange = [this](TNotifiedOwnList*) {
        for (auto& [path, list] : GroupCache)
            FreeObject(list);
        GroupCache.clear();
        Refresh();
    };
    GroupColor = Argb(ui::ThemeGridGroupColor);
    GroupHoverColor = Argb(ui::ThemeGridGroupHotColor);
    ExpanderColor = Argb(ui::ThemeGridExpanderColor);
    ExpanderHoverColor = Argb(ui::ThemeGridExpanderHotColor);
    TextColor = Argb(ui::ThemeFontColor);
    SelectedTextColor = HoverTextColor = SelectedHoverTextColor = Argb(ui::ThemeGridSelectedFontColor);
    SetItemLayout(MakeTileCellTemplate());
    SetGroupLayout(MakeFolderCellTemplate());
    SetExpanderLayout(MakeGroupHeaderTemplate());
    TopIterator = std::make_shared<TTileCtgIterator>(this, true, TileList, -1);
    SetIterator(TopIterator);
}

TTileCatalogBoxWithGroups::~TTileCatalogBoxWithGroups() {
    TileList->OnChange = nullptr;
    SetIterator(nullptr);
    HoverButton = nullptr;
    for (auto& [path, list] : GroupCache)
        FreeObject(list);
    GroupCache.clear();
    FreeObject(TileList);
}

void TTileCatalogBoxWithGroups::Refresh() {
    Rebuild();
    viewport()->update();
}

ui::Ref<TTileCtgIterator> TTileCatalogBoxWithGroups::SelectedSource() const {
    return SelectedNode ? SourceOfNode(SelectedNode) : nullptr;
}

render::TItemInfo* TTileCatalogBoxWithGroups::SelectedItem() {
    auto source = SelectedSource();
    render::TItemInfo* item = source ? source->ItemAt(source->CurrentIndex()) : nullptr;
    services::Log(services::LOG_TILEINFO, item ? item->GetDisplayName() : std::string());
    return item;
}

TTilesList* TTileCatalogBoxWithGroups::GroupTiles(const std::string& folderPath) {
    if (auto it = GroupCache.find(folderPath); it != GroupCache.end()) return it->second;
    foundation::TOwned<TTilesList> list(foundation::TBaseObject::New<TTilesList>(nullptr));
    list->VFSDirectory = TileList->VFSDirectory;
    list->VFSLocalRoot = TileList->VFSLocalRoot;
    if (FolderBar) {
        list->ScanFolder(LocalPath(FolderBar->GetPath() + folderPath), false);
        for (int i = 0; i < list->Count; ++i)
            if (auto* folder = dynamic_cast<TFolderInfo*>(list->Item(i)))
                folder->HintText = folderPath + "\\" + folder->HintText;
    }
    TTilesList* result = list.release();
    GroupCache.emplace(folderPath, result);
    return result;
}

bool TTileCatalogBoxWithGroups::IsGroupCached(const std::string& folderPath) const {
    return GroupCache.count(folderPath) != 0;
}

void TTileCatalogBoxWithGroups::DropGroup(const std::string& folderPath) {
    auto it = GroupCache.find(folderPath);
    if (it == GroupCache.end()) return;
    TTilesList* list = it->second;
    GroupCache.erase(it);
    FreeObject(list);
}

void TTileCatalogBoxWithGroups::ClearGroupCache() {
    // The cells refer to the lists' items: the tree goes first.
    auto cache = std::move(GroupCache);
    GroupCache.clear();
    Refresh();
    for (auto& [path, list] : cache)
        FreeObject(list);
}

bool TTileCatalogBoxWithGroups::TakeTile(const ui::Ref<TTileCtgIterator>& source) {
    TTileLib* lib = ProjectTileSet();
    TTileInfo* tile = source ? source->CurrentTile() : nullptr;
    if (!lib || !tile) return false;
    auto params = foundation::CreateCommandParams(foundation::cmSetCurrentTile);
    auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params.get());
    if (!current) return false;
    int index = -1;
    if (lib->FindTile(tile, index)) {
        // A tile the set holds already is not taken again, but its entry becomes the current
        // tile: the tileboard shows where it is, to be dragged from there.
        current->Tile = lib->Pattern(index);
        SendModuleCommand(foundation::cmSetCurrentTile, current);
        return false;
    }
    TTilePattern* pattern = nullptr;
    if (!lib->AddTile(tile, pattern)) return false;
    current->Tile = pattern;
    lib->AddTiles(source->TilesLikeCurrent(), true);
    SendModuleCommand(foundation::cmSetCurrentTile, current);
    return current->Handled;
}

bool TTileCatalogBoxWithGroups::CanDragItem(Qt::KeyboardModifiers, std::int32_t, std::int32_t,
                                            const ui::Ref<ui::IMultiboxCascadeIterator>& source) {
    if (OnDragStarting) OnDragStarting(this);
    if (DoubleClicked) return false;
    auto tiles = std::dynamic_pointer_cast<TTileCtgIterator>(source);
    return TakeTile(tiles);
}

void TTileCatalogBoxWithGroups::DoMouseLeave() {
    if (HoverButton) viewport()->update();
    HoverButton = nullptr;
}

void TTileCatalogBoxWithGroups::ResetLayouts() {
    ui::TMultiboxWithGroups::ResetLayouts();
    HoverButton = nullptr;
}

ui::Ref<ui::ILayout> TTileCatalogBoxWithGroups::ExpandButtonAt(QPoint pos) const {
    return CatalogExpandButtonAt(*this, pos);
}

ui::Ref<TTileCtgIterator> TTileCatalogBoxWithGroups::SourceAt(QPoint pos) const {
    auto root = GetRoot();
    if (!root || !GetItemLayout()) return nullptr;
    std::vector<Ref<ui::ILayout>> hits;
    root->HitTest({pos.x() + GetScrollX(), pos.y() + GetScrollY()}, ui::ssLeft, hits);
    const std::int32_t itemId = GetItemLayout()->GetID();
    const std::int32_t groupId = GetGroupLayout() ? GetGroupLayout()->GetID() : -1;
    // A top-level folder shows as its group header; its expand button belongs to the button.
    const std::int32_t headerId =
        GetExpanderLayout() && !ExpandButtonAt(pos) ? GetExpanderLayout()->GetID() : -1;
    for (const auto& node : hits)
        if (node->GetID() == itemId || node->GetID() == groupId || node->GetID() == headerId)
            if (auto source = SourceOfNode(node)) return source;
    return nullptr;
}

bool TTileCatalogBoxWithGroups::HoverNeedsRepaint() {
    Ref<ui::ILayout> button = ExpandButtonAt(MousePos);
    if (button == HoverButton) return false;
    HoverButton = button;
    return true;
}

void TTileCatalogBoxWithGroups::mouseMoveEvent(QMouseEvent* event) {
    MousePos = event->position().toPoint();
    ui::TMultiboxWithGroups::mouseMoveEvent(event);
    // The grid asks only when nothing else of its own changed.
    if (OnActiveForm() && HoverNeedsRepaint()) viewport()->update();
}

void TTileCatalogBoxWithGroups::StyleLayout(const ui::Ref<ui::ILayout>& layout) {
    ui::TMultiboxWithGroups::StyleLayout(layout);
    if (layout->GetName() != ExpandCollapseButtonName) return;
    if (auto button = ui::As<ui::IExpandCollapseIconLayout>(layout))
        button->SetColor(Argb(layout == HoverButton ? ui::ThemeHotColor : ui::ThemeExpanderIconColor));
}

void TTileCatalogBoxWithGroups::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F5 && OnRefresh) {
        OnRefresh(this);
        viewport()->update();
        event->accept();
        return;
    }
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

void TTileCatalogBoxWithGroups::mousePressEvent(QMouseEvent* event) {
    MousePos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        Ref<ui::ILayout> button = ExpandButtonAt(MousePos);
        if (button && button == HoverButton) {
            if (auto source = SourceOfNode(button)) {
                source->SetExpanded(!source->IsExpanded());
                Refresh();
                event->accept();
                return;
            }
        }
    }
    ui::TMultiboxWithGroups::mousePressEvent(event);
}

void TTileCatalogBoxWithGroups::mouseReleaseEvent(QMouseEvent* event) {
    DoubleClicked = false;
    ui::TMultiboxWithGroups::mouseReleaseEvent(event);
}

void TTileCatalogBoxWithGroups::mouseDoubleClickEvent(QMouseEvent* event) {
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
        if (OnFolderOpened) OnFolderOpened(this, copy.get());
        return;
    }
    TakeTile(source);
}

void TTileCatalogBoxWithGroups::BeginItemDrag(const ui::Ref<ui::IMultiboxCascadeIterator>& source) {
    if (!OnBeginDrag) {
        ui::TMultiboxWithGroups::BeginItemDrag(source);
        return;
    }
    if (RunningDrag) return;
    RunningDrag = true;
    OnBeginDrag(this);
    RunningDrag = false;
}

} // namespace catalogue
