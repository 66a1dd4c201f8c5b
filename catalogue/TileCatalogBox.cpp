/*
 * Builds the cells of the grouped tile catalogue and carries out the taking of a tile into the
 * project's tile set. Node builders make each cell by kind, and the box's BuildCell fills it from
 * the item its source stands on, leaving the preview to the first draw. A drag start and a double
 * click both end in TakeTile, which adds the tile and tells the active module. A drag start also
 * notes the state before the take in Taken, so that RunDrag or a refused take can put the set
 * back.
 */
#include "catalogue/TileCatalogBox.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/StrUtils.h"
#include "foundation/UIText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <cctype>
#include <utility>

namespace catalogue {

namespace {

using ui::Ref;

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

// The stored sides are divided by 1000 before formatting: a tile of 300 x 600 is formatted from
// 0.3 and 0.6.
std::string SizeText(const TTileInfo* tile) {
    const IUnits& units = Units();
    return units.FormatValue(tile->Width / 1000.0, false) + " x " +
           units.FormatValue(tile->Height / 1000.0, false);
}

// Callers test the result for nil, since the kinds of cell carry different tags: a folder cell,
// for example, has no size text, mark or expander.
template <class T>
Ref<T> Tagged(const Ref<ui::ILayout>& root, std::int32_t tag) {
    return ui::As<T>(root->FindByTag(tag));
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

// The header is a plain layout, not a row, so its children share one area and are kept apart by
// their margins and alignment. Call this first, then GroupHeaderTexts, then EndGroupHeader.
ui::Ref<ui::TLayout> BeginGroupHeader(const char* name, std::int32_t kind, std::int32_t iconTag) {
    auto header = ui::TLayout::Create(nullptr, nullptr, name);
    header->SetData(kind);
    header->GetHeight()->SetFixed(25);
    header->SetTransparent(false);
    header->SetColor(0xFF36383Bu); // red 54, green 56, blue 59
    auto icon = ui::TFolderIconLayout::Create(nullptr, header);
    icon->SetTag(iconTag);
    icon->GetWidth()->SetFixed(32);
    icon->GetHeight()->SetFixed(25);
    icon->GetAlignment()->GetHorz()->SetValue(ui::laStart);
    // The margin is taken out of the icon's own area: 32 x 25 leaves a folder of 24 x 17.
    icon->GetMargins()->SetAll(4);
    icon->SetColors(CatalogFolderColors());
    return header;
}

ui::Ref<ui::IRowLayout> GroupHeaderTexts(const ui::Ref<ui::TLayout>& header) {
    auto texts = ui::TRowLayout::Create(nullptr, header, ui::rdDown, "GroupText");
    // The margins equal the fixed widths of the icon (32) and of the expander (25), so the texts
    // run under neither. Change them together with those widths.
    texts->GetMargins()->SetLeft(32);
    texts->GetMargins()->SetRight(25);
    return texts;
}

void EndGroupHeader(const ui::Ref<ui::TLayout>& header, std::int32_t expanderTag) {
    // The name is what CatalogExpandButtonAt looks for, while the tag is what BuildCell uses to
    // set the open state; both are needed.
    auto button = ui::TExpandCollapseIconLayout::Create(nullptr, header, ExpandCollapseButtonName);
    button->SetTag(expanderTag);
    button->GetWidth()->SetFixed(25);
    button->GetHeight()->SetFixed(25);
    button->GetAlignment()->GetHorz()->SetValue(ui::laEnd);
    button->SetHitTestMode(ui::htAlways);
    button->SetColor(Argb(ui::ThemeExpanderIconColor));
}

void TCatalogPreviewLayout::DrawContent(ui::ILayoutCanvas* canvas, std::int32_t x, std::int32_t y,
                                        const ui::TLayoutRect& clip) {
    // A node that already has an image keeps it. Otherwise the smaller measured side gives the
    // size of a square preview, 75 in a tile cell.
    if (!GetImage() && Item) {
        const int size = std::min(GetWidth()->GetMeasured(), GetHeight()->GetMeasured());
        if (size > 0)
            if (TPreviewBitmap* preview = GetPreview(Item, size); preview && !preview->Image.isNull())
                SetImage(&preview->Image);
        // Cleared even when no preview came, so a failing item is not asked again at every
        // repaint; such a cell stays without a picture until it is built anew.
        Item = nullptr; // asked once
    }
    TImageLayout::DrawContent(canvas, x, y, clip);
}

ui::Ref<ui::ILayout> CatalogExpandButtonAt(const ui::TMultiboxWithGroups& grid, QPoint pos) {
    auto root = grid.GetRoot();
    if (!root) return nullptr;
    std::vector<ui::Ref<ui::ILayout>> hits;
    // The point is relative to the visible part of the grid, while the nodes lie in scrolled
    // content: with a vertical scroll of 100, a press at y 20 tests y 120.
    root->HitTest({pos.x() + grid.GetScrollX(), pos.y() + grid.GetScrollY()}, 0, hits);
    for (const auto& node : hits)
        if (node->GetName() == ExpandCollapseButtonName) return node;
    return nullptr;
}

// Traced: "A\B\" loses its trailing separator, is cut after the last one left and gives "A\". For
// "A\" nothing is left to cut at, so the path comes back as it was given, separator included.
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

// The value travels in the template's Data and selects the builder in BuildCell, so a new kind
// needs its case there too, or its cells come out nil.
enum TCellKind : std::int32_t { ckTileCell = 1, ckGroupHeader = 2, ckFolderCell = 3 };

Ref<ui::IRowLayout> Row(const Ref<ui::ILayout>& parent, std::uint8_t direction, const std::string& name) {
    return ui::TRowLayout::Create(nullptr, parent, direction, name);
}

// An empty node of fixed width serves as the gap between two neighbours in a row.
void Spacing(const Ref<ui::ILayout>& row, std::int32_t size) {
    ui::TLayout::Create(nullptr, row)->GetWidth()->SetFixed(size);
}

// A width of 0 or less sets no fixed width; the header texts use this, as their column's margins
// already bound them.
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

// Across, the children take 75 + 4 + 110 = 189. The two texts are 25 + 18 = 43 high, or 48 where
// the resolution is above 96, so both fit beside the 75 high preview.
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
    auto header = BeginGroupHeader("GroupHeader", ckGroupHeader, tagCatalogFolderIcon);
    auto texts = GroupHeaderTexts(header);
    auto name = Text(texts, tagCatalogName, 0, 25);
    name->SetTextColor(Argb(ui::ThemeFontColor));
    auto mark = Text(texts, tagCatalogNewMark, 0, 12);
    mark->SetText("новинка");
    // Replaces only the normal colour; the other three stay as StyleCatalogText set them.
    mark->SetTextColor(Argb(ui::ThemeHotFontColor));
    // Hidden in every new header; the box's BuildCell shows it for a marked folder.
    mark->SetVisible(false);
    EndGroupHeader(header, tagCatalogExpander);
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

// Only templates pass through here. The cells made for items are returned by BuildCell without
// being arranged.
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
    : TCatalogCtgIterator(box, topLevel, list, index) {}

// Nil when the source stands on a folder or on nothing, which is how TakeTile and HeldInTileSet
// turn away everything but tiles.
TTileInfo* TTileCtgIterator::CurrentTile() {
    return dynamic_cast<TTileInfo*>(CurrentItem());
}

TTilesList* TTileCtgIterator::TilesLikeCurrent() {
    TTileInfo* tile = CurrentTile();
    return tile && List() ? List()->TilesLike(tile) : nullptr;
}

// ---- TTileCatalogBoxWithGroups -----------------------------------------------------------------

TTileCatalogBoxWithGroups::TTileCatalogBoxWithGroups(QWidget* parent)
    : TCatalogBoxWithGroups(parent, foundation::TBaseObject::New<TTilesList>(nullptr)) {
    // The order is tile, folder, group header. All three arguments have the same type, so a swap
    // would compile and show the wrong cells.
    Start(MakeTileCellTemplate(), MakeFolderCellTemplate(), MakeGroupHeaderTemplate());
}

std::shared_ptr<TCatalogCtgIterator> TTileCatalogBoxWithGroups::NewSource(bool topLevel, TItemInfoList* list,
                                                                          std::int32_t index) {
    // The unchecked cast holds because both places that make lists for this box, the constructor
    // and NewGroupList, make a TTilesList.
    return std::make_shared<TTileCtgIterator>(this, topLevel, static_cast<TTilesList*>(list), index);
}

ui::Ref<ui::ILayout> TTileCatalogBoxWithGroups::BuildCell(const ui::Ref<ui::ILayout>& layoutTemplate,
                                                          TCatalogCtgIterator& source) {
    render::TItemInfo* item = source.CurrentItem();
    if (!layoutTemplate || !item) return nullptr;
    // The qualified name is needed: inside the class a plain BuildCell would find this method
    // instead of the builder that takes a kind.
    Ref<ui::ILayout> cell = catalogue::BuildCell(layoutTemplate->GetData());
    if (!cell) return nullptr;
    cell->SetID(layoutTemplate->GetID());
    cell->SetHitTestMode(ui::htAlways | ui::htMouseButton);
    cell->SetName(item->GetDisplayName());
    if (auto name = Tagged<ui::ITextLayout>(cell, tagCatalogName)) name->SetText(item->GetDisplayName());
    if (auto* tile = dynamic_cast<TTileInfo*>(item)) {
        // Only the item is handed over here; the picture is fetched in DrawContent, so cells that
        // are never drawn cost no preview.
        if (auto preview = Tagged<TCatalogPreviewLayout>(cell, tagCatalogPreview)) preview->Item = tile;
        if (auto size = Tagged<ui::ITextLayout>(cell, tagCatalogSize)) size->SetText(SizeText(tile));
    } else if (auto* folder = dynamic_cast<TFolderInfo*>(item)) {
        const bool open = source.IsExpanded();
        if (auto icon = Tagged<ui::IFolderIconLayout>(cell, tagCatalogFolderIcon)) icon->SetOpen(open);
        if (auto button = Tagged<ui::IExpandCollapseIconLayout>(cell, tagCatalogExpander))
            button->SetExpanded(open);
        // A marked folder's header shows a second line under the name.
        if (auto mark = Tagged<ui::ITextLayout>(cell, tagCatalogNewMark); mark && folder->Marked) {
            // The name shrinks from 25 to 13 to make room for the mark's 12, which together fill
            // the header's height of 25.
            mark->SetVisible(true);
            if (auto name = Tagged<ui::ITextLayout>(cell, tagCatalogName)) name->GetHeight()->SetFixed(13);
        }
    }
    return cell;
}

ui::Ref<TTileCtgIterator> TTileCatalogBoxWithGroups::SelectedSource() const {
    return std::dynamic_pointer_cast<TTileCtgIterator>(SelectedCatalogSource());
}

// Each call writes a log entry, an empty one when nothing is selected, so use SelectedSource where
// the choice should not be logged.
render::TItemInfo* TTileCatalogBoxWithGroups::SelectedItem() {
    auto source = SelectedSource();
    render::TItemInfo* item = source ? source->CurrentItem() : nullptr;
    services::Log(services::LOG_TILEINFO, item ? item->GetDisplayName() : std::string());
    return item;
}

// A group's list needs the same directory and local root as the box's own list, since
// ScanGroupList gives it only a local path.
TItemInfoList* TTileCatalogBoxWithGroups::NewGroupList() {
    auto* list = foundation::TBaseObject::New<TTilesList>(nullptr);
    list->VFSDirectory = Tiles()->VFSDirectory;
    list->VFSLocalRoot = Tiles()->VFSLocalRoot;
    return list;
}

void TTileCatalogBoxWithGroups::ScanGroupList(TItemInfoList* list, const std::string& localPath) {
    static_cast<TTilesList*>(list)->ScanFolder(localPath, false);
}

// False without a handler tells the caller that nothing was done here.
bool TTileCatalogBoxWithGroups::RefreshRequested() {
    if (!OnRefresh) return false;
    OnRefresh(this);
    return true;
}

void TTileCatalogBoxWithGroups::FolderOpened(TFolderInfo* folder) {
    if (OnFolderOpened) OnFolderOpened(this, folder);
}

// Nothing is noted in Taken here, so what a double click adds is not given back later, and the
// answer of TakeTile is not used.
void TTileCatalogBoxWithGroups::ItemDoubleClicked(const ui::Ref<TCatalogCtgIterator>& source) {
    TakeTile(std::dynamic_pointer_cast<TTileCtgIterator>(source));
}

void TTileCatalogBoxWithGroups::DragStarting() {
    if (OnDragStarting) OnDragStarting(this);
}

bool TTileCatalogBoxWithGroups::CanDragCatalogItem(const ui::Ref<TCatalogCtgIterator>& source) {
    auto tile = std::dynamic_pointer_cast<TTileCtgIterator>(source);
    // Must be asked before TakeTile, because afterwards the set holds the tile in either case.
    const bool held = HeldInTileSet(tile);
    // Drops the note of an earlier drag, which stays behind when RunDrag had no OnBeginDrag to
    // run.
    Taken = {};
    if (TTileLib* lib = ProjectTileSet(); lib && !held) {
        auto current = foundation::CreateCommandParams(foundation::cmGetCurrentTile);
        auto* before = dynamic_cast<foundation::TCurrentTileParams*>(current.get());
        if (before) SendModuleCommand(foundation::cmGetCurrentTile, before);
        // Noted before the take, since TakeTile changes both the count and the current tile. For a
        // held tile nothing is noted, and GiveBackTaken then does nothing.
        Taken = {lib, lib->Count, before ? before->Tile : nullptr, !scene::UndoStepPending()};
    }
    // False can also mean that the tiles were added but the module did not handle the command; the
    // next call removes them again.
    if (TakeTile(tile)) return true;
    GiveBackTaken();
    // The tile set's entry is dragged instead (the module shows it as the current tile): the user
    // is told so by the pointer, or the press would seem to do nothing.
    if (held)
        QToolTip::showText(QCursor::pos(),
                           QString::fromStdString(
                               std::string(foundation::UIText(foundation::uitext::TileInSetDragFromThere))),
                           viewport());
    return false;
}

bool TTileCatalogBoxWithGroups::HeldInTileSet(const ui::Ref<TTileCtgIterator>& source) {
    TTileLib* lib = ProjectTileSet();
    TTileInfo* tile = source ? source->CurrentTile() : nullptr;
    int index = -1;
    return lib && tile && lib->FindTile(tile, index);
}

bool TTileCatalogBoxWithGroups::RunDrag() {
    if (!OnBeginDrag) return false;
    // A dropped tile stays in the set, so its note is simply forgotten; otherwise the entries go
    // back.
    if (OnBeginDrag(this))
        Taken = {};
    else
        GiveBackTaken();
    return true;
}

void TTileCatalogBoxWithGroups::GiveBackTaken() {
    // The note is emptied before any work, so a second call finds no set and returns.
    const TTaken taken = std::exchange(Taken, {});
    TTileLib* lib = ProjectTileSet();
    // Stops when nothing was noted, when the project now has another tile set, or when the set has
    // not grown since.
    if (!taken.Lib || lib != taken.Lib || lib->Count <= taken.Count) return;
    // The module lets go of the entries first: its current tile goes back to the one before.
    auto params = foundation::CreateCommandParams(foundation::cmSetCurrentTile);
    if (auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params.get())) {
        current->Tile = taken.Current;
        SendModuleCommand(foundation::cmSetCurrentTile, current);
    }
    // Relies on new entries standing at the end of the set. With 5 before and 8 now, entries 7, 6
    // and 5 go; counting down keeps the indexes still to come valid.
    lib->BeginUpdate();
    for (int i = lib->Count - 1; i >= taken.Count; --i)
        lib->Delete(i);
    lib->EndUpdate();
    // Only when no step was pending before the take: otherwise the pending step also holds earlier
    // edits, which would be lost with it.
    if (taken.CleanJournal) scene::DiscardUndoStep();
}

bool TTileCatalogBoxWithGroups::TakeTile(const ui::Ref<TTileCtgIterator>& source) {
    TTileLib* lib = ProjectTileSet();
    TTileInfo* tile = source ? source->CurrentTile() : nullptr;
    if (!lib || !tile) return false;
    auto params = foundation::CreateCommandParams(foundation::cmSetCurrentTile);
    auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params.get());
    // Tested before the set is touched, so no tile is added that the module could not be told
    // about.
    if (!current) return false;
    int index = -1;
    if (lib->FindTile(tile, index)) {
        // A tile the set holds already is not taken again, but its entry becomes the current
        // tile: the tileboard shows where it is, to be dragged from there.
        current->Tile = lib->Pattern(index);
        SendModuleCommand(foundation::cmSetCurrentTile, current);
        // False keeps a drag from starting, although the module has been sent the entry.
        return false;
    }
    TTilePattern* pattern = nullptr;
    if (!lib->AddTile(tile, pattern)) return false;
    current->Tile = pattern;
    // The similar tiles go in before the command is sent, so the module finds the set complete,
    // while the current tile remains the one the user took.
    lib->AddTiles(source->TilesLikeCurrent(), true);
    SendModuleCommand(foundation::cmSetCurrentTile, current);
    return current->Handled;
}

} // namespace catalogue
