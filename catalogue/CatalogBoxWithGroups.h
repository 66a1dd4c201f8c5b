#pragma once
// What the grouped catalogue grids (the tile catalogue's and the object catalogue's) share: one
// folder's item list, its sub-folders as groups that open inline (a group's folder listed once and
// cached by its path relative to the folder shown, without regard to case), the hovered
// expand/collapse button of a group header, and the keys and clicks: F5 asks for a refresh,
// Ctrl+numpad minus closes every group, Backspace goes to the folder above, a press on a header's
// button opens or closes its group, a double click on a folder opens it. A grid of a kind supplies
// its cells, how a group's folder is listed and what taking an item means. UI thread only.
#include "catalogue/PreviewGen.h"
#include "ui/MultiboxWithGroups.h"
#include "ui/NaviBar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace catalogue {

class TCatalogBoxWithGroups;

// The source over one item list: the grid's own (top level, whose folders are groups) or that of
// an opened group.
class TCatalogCtgIterator : public ui::IMultiboxCascadeIterator {
public:
    TCatalogCtgIterator(TCatalogBoxWithGroups* box, bool topLevel, TItemInfoList* list,
                        std::int32_t index = -1);

    // Cells are built as layouts: nothing is drawn through the source.
    bool DrawItem(std::int32_t, ui::ILayoutCanvas&, const ui::Ref<ui::ILayout>&, std::int32_t, std::int32_t,
                  std::uint8_t) override {
        return false;
    }
    void SetOwner(ui::IMultibox* owner) override { Owner = owner; }
    ui::IMultibox* GetOwner() override { return Owner; }
    std::int32_t GetCount() override { return Items ? Items->Count : 0; }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Index + 1); }
    bool Previous() override { return MoveTo(Index - 1); }
    bool MoveTo(std::int32_t index) override;
    ui::IGridItem* GetItemAt(std::int32_t index) override { return CatalogItemAt(index); }
    ui::IGridItem* GetCurrentItem() override { return CatalogItemAt(Index); }
    ui::Ref<ui::ILayout> BuildItemLayouts(const ui::Ref<ui::ILayout>& layoutTemplate) override;
    ui::Ref<ui::IMultiboxCascadeIterator> Clone() override;
    bool IsGroup() override { return CurrentFolder() != nullptr; }
    bool IsExpanded() override;
    void SetExpanded(bool expanded) override;
    ui::Ref<ui::IMultiboxCascadeIterator> GetGroupItems() override;

    // The item at an index, nil outside the list.
    render::TItemInfo* CatalogItemAt(std::int32_t index);
    render::TItemInfo* CurrentItem() { return CatalogItemAt(Index); }
    // The first item with that display name, nil when none.
    render::TItemInfo* FindItemByDisplayName(const std::string& name);
    TFolderInfo* CurrentFolder();
    bool IsTopLevel() const { return TopLevel; }
    std::int32_t CurrentIndex() const { return Index; }
    TItemInfoList* ItemList() const { return Items; }
    TCatalogBoxWithGroups* Box() const { return Grid; }
    // The grid went: the source answers no groups any more.
    void ForgetBox() { Grid = nullptr; }

private:
    TCatalogBoxWithGroups* Grid;
    bool TopLevel;
    TItemInfoList* Items;
    std::int32_t Index;
    ui::IMultibox* Owner = nullptr;
};

class TCatalogBoxWithGroups : public ui::TMultiboxWithGroups {
public:
    ~TCatalogBoxWithGroups() override;

    // The folder bar of the panel (not owned); without one Backspace goes to the grid and groups
    // stay empty.
    ui::TDirectoryNaviBar* FolderBar = nullptr;

    void Refresh();
    // The items of a sub-folder (its path relative to the folder shown, "\" between levels),
    // listed on first use.
    TItemInfoList* GroupList(const std::string& folderPath);
    bool IsGroupCached(const std::string& folderPath) const;
    void DropGroup(const std::string& folderPath);
    // Every group closed: the cache emptied, the grid rebuilt and repainted.
    void ClearGroupCache();
    std::size_t GroupCacheCount() const { return GroupCache.size(); }
    // The hovered expand/collapse button, nil when none.
    const ui::Ref<ui::ILayout>& HoveredExpandButton() const { return HoverButton; }
    // The source standing on the selected cell's item, nil when none.
    ui::Ref<TCatalogCtgIterator> SelectedCatalogSource() const;

    // What a grid of a kind supplies.
    // A new source over a list of this grid.
    virtual std::shared_ptr<TCatalogCtgIterator> NewSource(bool topLevel, TItemInfoList* list,
                                                           std::int32_t index) = 0;
    // The cell of the source's current item after the template, nil for none.
    virtual ui::Ref<ui::ILayout> BuildCell(const ui::Ref<ui::ILayout>& layoutTemplate,
                                           TCatalogCtgIterator& source) = 0;

    // Grid hooks.
    bool CanDragItem(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y,
                     const ui::Ref<ui::IMultiboxCascadeIterator>& source) override;
    void DoMouseLeave() override;
    void ResetLayouts() override;
    bool HoverNeedsRepaint() override;
    void StyleLayout(const ui::Ref<ui::ILayout>& layout) override;

protected:
    // Takes the item list over (the grid frees it).
    TCatalogBoxWithGroups(QWidget* parent, TItemInfoList* list);
    // The templates set and the grid's own source made (the kind's constructor calls it).
    void Start(ui::Ref<ui::ILayout> cell, ui::Ref<ui::ILayout> folderCell, ui::Ref<ui::ILayout> header);
    TItemInfoList* Items() const { return List; }
    // Where the press that started the last click was, in viewport pixels.
    QPoint PressPoint() const { return Pressed; }

    // A new empty list for a group, bound as the grid's own list is.
    virtual TItemInfoList* NewGroupList() = 0;
    // Lists a group's folder (its local path) into the list, without sub-folders.
    virtual void ScanGroupList(TItemInfoList* list, const std::string& localPath) = 0;
    // F5: answers whether the grid took the key.
    virtual bool RefreshRequested() { return false; }
    // A copy of the folder item, valid during the call.
    virtual void FolderOpened(TFolderInfo*) {}
    // A double click on an item that is no folder.
    virtual void ItemDoubleClicked(const ui::Ref<TCatalogCtgIterator>&) {}
    // A drag is about to start (whatever follows).
    virtual void DragStarting() {}
    // Whether the item the source stands on is dragged (a folder never gets here).
    virtual bool CanDragCatalogItem(const ui::Ref<TCatalogCtgIterator>& source) = 0;
    // Runs the drag of an item in place of the grid's plain one; false: the plain one runs.
    virtual bool RunDrag() { return false; }

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void BeginItemDrag(const ui::Ref<ui::IMultiboxCascadeIterator>& source) override;

private:
    struct TCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    ui::Ref<TCatalogCtgIterator> SourceAt(QPoint pos) const;

    TItemInfoList* List = nullptr;
    std::map<std::string, TItemInfoList*, TCaseLess> GroupCache;
    std::shared_ptr<TCatalogCtgIterator> TopIterator;
    ui::Ref<ui::ILayout> HoverButton;
    QPoint MousePos;
    QPoint Pressed;
    bool DoubleClicked = false;
    bool RunningDrag = false;
};

// The source a layout node of a catalogue grid was built from (the nearest bound one up the tree).
ui::Ref<TCatalogCtgIterator> CatalogSourceOfNode(ui::Ref<ui::ILayout> node);

} // namespace catalogue
