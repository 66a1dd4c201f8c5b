#pragma once
// The grouped tile catalogue box of the design module's side panel: it shows one catalogue folder,
// its tiles and its sub-folders; a sub-folder opens inline as a group (its tile list scanned once
// and cached by its relative path). Taking a tile (a drag start or a double click) adds it and the
// tiles like it to the project's tile set and makes it the active tile (command 49 to the active
// work module); a double click on a folder hands the folder to the design module.
//
// Cells are built from three templates: the tile cell (preview, name, size), the group header of a
// top-level sub-folder (folder icon, name, "новинка" for a marked folder, the expand/collapse
// button named "ExpandCollapseButton") and the folder cell inside an opened group. Previews are
// fetched when a cell is first drawn. UI thread only.
#include "catalogue/CatalogBoxWithGroups.h"
#include "catalogue/TileLib.h"
#include "ui/FolderIcons.h"
#include "ui/Layouts.h"
#include "ui/MultiboxWithGroups.h"
#include "ui/NaviBar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace catalogue {

class TTileCatalogBoxWithGroups;
class TFolderInfo;

// The tags of the template nodes the cells fill.
inline constexpr std::int32_t tagCatalogPreview = 1;
inline constexpr std::int32_t tagCatalogName = 2;
inline constexpr std::int32_t tagCatalogSize = 3;
inline constexpr std::int32_t tagCatalogFolderIcon = 4;
inline constexpr std::int32_t tagCatalogNewMark = 5;
inline constexpr std::int32_t tagCatalogExpander = 6;
// The name of the expand/collapse button of a group header.
inline constexpr const char* ExpandCollapseButtonName = "ExpandCollapseButton";

// An image node that asks its item for the preview (at its smaller side) when it is first drawn.
class TCatalogPreviewLayout : public ui::TImageLayout {
public:
    using TImageLayout::TImageLayout;
    static ui::Ref<TCatalogPreviewLayout> Create(ui::Ref<ui::ILayoutManager> manager,
                                                 const ui::Ref<ui::ILayout>& parent) {
        return Make<TCatalogPreviewLayout>(std::move(manager), parent);
    }

    render::TItemInfo* Item = nullptr;

    void DrawContent(ui::ILayoutCanvas* canvas, std::int32_t x, std::int32_t y,
                     const ui::TLayoutRect& clip) override;

protected:
    ui::Ref<ui::TLayout> NewOfSameKind() override { return Create(Manager, GetParent()); }
};

// The catalogue cards' text colours (normal, selected, hover, selected hover) and folder colours
// of the theme.
void StyleCatalogText(const ui::Ref<ui::ITextLayout>& text);
ui::TFolderIconLayout::TColors CatalogFolderColors();
// A group header's frame, 25 pixels high in the dark header colour: the folder icon (32) at its
// left, tagged. The caller adds its texts, then the expander (25) at the right, tagged.
ui::Ref<ui::TLayout> BeginGroupHeader(const char* name, std::int32_t kind, std::int32_t iconTag);
// The column of a header's texts, between the folder icon and the expander.
ui::Ref<ui::IRowLayout> GroupHeaderTexts(const ui::Ref<ui::TLayout>& header);
void EndGroupHeader(const ui::Ref<ui::TLayout>& header, std::int32_t expanderTag);
// The expand/collapse button of a group header under a point of the grid, nil when none.
ui::Ref<ui::ILayout> CatalogExpandButtonAt(const ui::TMultiboxWithGroups& grid, QPoint pos);

// The path one folder up, as Backspace moves the folder bar: the path split at its separator ("\",
// or "/" for a path without "\"; a trailing separator adds no piece), all pieces but the last
// joined again, plus a trailing separator. A path of one piece is answered unchanged.
std::string ParentCatalogPath(const std::string& path);

// What a catalogue source offers beyond the grouped grid's contract.
class ITileCatalogIterator {
public:
    // The item at an index, nil outside the list.
    virtual render::TItemInfo* ItemAt(std::int32_t index) = 0;
    // The first item with that display name, nil when none.
    virtual render::TItemInfo* FindByDisplayName(const std::string& name) = 0;
    // When the current item is a tile: a new list without owner of the list's tiles like it (the
    // caller frees it); else nil.
    virtual TTilesList* TilesLikeCurrent() = 0;

protected:
    ~ITileCatalogIterator() = default;
};

// The source over one tile list: the box's own (top level, whose folders are groups) or that of an
// opened group.
class TTileCtgIterator : public TCatalogCtgIterator, public ITileCatalogIterator {
public:
    TTileCtgIterator(TTileCatalogBoxWithGroups* box, bool topLevel, TTilesList* list,
                     std::int32_t index = -1);

    render::TItemInfo* ItemAt(std::int32_t index) override { return CatalogItemAt(index); }
    render::TItemInfo* FindByDisplayName(const std::string& name) override {
        return FindItemByDisplayName(name);
    }
    TTilesList* TilesLikeCurrent() override;

    TTilesList* List() const { return static_cast<TTilesList*>(ItemList()); }
    TTileInfo* CurrentTile();
};

class TTileLib;

class TTileCatalogBoxWithGroups : public TCatalogBoxWithGroups {
public:
    explicit TTileCatalogBoxWithGroups(QWidget* parent = nullptr);

    // The folder's tile list (owned; the design module fills it). A change empties the group cache
    // and refreshes the box.
    TTilesList* Tiles() const { return static_cast<TTilesList*>(Items()); }
    // Called with a copy of the folder item, valid during the call (the box frees it after).
    std::function<void(TTileCatalogBoxWithGroups*, TFolderInfo* folder)> OnFolderOpened;
    std::function<void(TTileCatalogBoxWithGroups*)> OnRefresh;
    std::function<void(TTileCatalogBoxWithGroups*)> OnDragStarting;
    // Runs the drag of a taken tile in place of the grid's plain one (the work module's own drag
    // between its widgets) and answers whether it was dropped; without one the grid's drag runs.
    // A drag not dropped (cancelled, or let go where nothing takes it) gives back what its start
    // took into the tile set, with no undo step left of it.
    std::function<bool(TTileCatalogBoxWithGroups*)> OnBeginDrag;

    // The item of the selected cell, nil when none; the choice goes to the usage log.
    render::TItemInfo* SelectedItem();
    // The source standing on the selected cell's item, nil when none.
    ui::Ref<TTileCtgIterator> SelectedSource() const;
    // The tile list of a sub-folder (its path relative to the box's folder, "\" between levels).
    TTilesList* GroupTiles(const std::string& folderPath) {
        return static_cast<TTilesList*>(GroupList(folderPath));
    }

    // Takes the tile the source stands on: adds it and the tiles like it to the project's tile set
    // and sends command 49 to the active module. Answers whether the module handled it; false,
    // with nothing added, for a non-tile, a tile already in the set or no tile set.
    bool TakeTile(const ui::Ref<TTileCtgIterator>& source);
    // Whether the project's tile set holds the tile the source stands on already.
    bool HeldInTileSet(const ui::Ref<TTileCtgIterator>& source);

    std::shared_ptr<TCatalogCtgIterator> NewSource(bool topLevel, TItemInfoList* list,
                                                   std::int32_t index) override;
    ui::Ref<ui::ILayout> BuildCell(const ui::Ref<ui::ILayout>& layoutTemplate,
                                   TCatalogCtgIterator& source) override;

protected:
    TItemInfoList* NewGroupList() override;
    void ScanGroupList(TItemInfoList* list, const std::string& localPath) override;
    bool RefreshRequested() override;
    void FolderOpened(TFolderInfo* folder) override;
    void ItemDoubleClicked(const ui::Ref<TCatalogCtgIterator>& source) override;
    void DragStarting() override;
    bool CanDragCatalogItem(const ui::Ref<TCatalogCtgIterator>& source) override;
    bool RunDrag() override;

private:
    // What the start of the running drag took: the tile set's count before, the module's current
    // tile before, and whether the journal had nothing pending then.
    struct TTaken {
        TTileLib* Lib = nullptr;
        int Count = 0;
        foundation::TObject* Current = nullptr;
        bool CleanJournal = false;
    };
    TTaken Taken;
    void GiveBackTaken();
};

// The three cell templates (tile cell, group header, folder cell), measured.
ui::Ref<ui::ILayout> MakeTileCellTemplate();
ui::Ref<ui::ILayout> MakeGroupHeaderTemplate();
ui::Ref<ui::ILayout> MakeFolderCellTemplate();

} // namespace catalogue
