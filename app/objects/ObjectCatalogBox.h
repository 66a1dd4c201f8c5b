#pragma once
// The object catalogue grid: one folder of the objects catalogue, its models as cards (preview and
// caption) and its sub-folders as groups that open inline (catalogue/CatalogBoxWithGroups.h). A
// double click on a folder opens it through the panel; a model is dragged into the 3D view by the
// object installation module. UI thread only.
#include "app/objects/ObjectCatalogItems.h"
#include "catalogue/CatalogBoxWithGroups.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace app {

class TObjectCatalogBoxWithGroups;

// The source over one item list: the grid's own (its folders are groups) or that of an opened group.
class TObjectCtgIterator : public catalogue::TCatalogCtgIterator {
public:
    TObjectCtgIterator(TObjectCatalogBoxWithGroups* box, bool root, TMeshInfoList* list,
                       std::int32_t position = -1);
    bool Valid() { return ItemList() && CurrentIndex() >= 0 && CurrentIndex() < GetCount(); }
};

class TObjectCatalogBoxWithGroups : public catalogue::TCatalogBoxWithGroups {
public:
    explicit TObjectCatalogBoxWithGroups(QWidget* parent = nullptr);

    // The items of the folder shown (owned). A change or a sort closes every group.
    TMeshInfoList* Items() const {
        return static_cast<TMeshInfoList*>(catalogue::TCatalogBoxWithGroups::Items());
    }
    std::function<void(TObjectCatalogBoxWithGroups*)> OnRefresh;
    // Called with a copy of the folder item, valid during the call.
    std::function<void(TObjectCatalogBoxWithGroups*, catalogue::TFolderInfo* folder)> OnFolderOpened;
    // Runs the drag of a model in place of the grid's plain one.
    std::function<void(TObjectCatalogBoxWithGroups*)> OnBeginDrag;

    // The item of the selected cell (nil when none); the choice goes to the usage log.
    render::TItemInfo* SelectedItem();
    // The cell of the selected node's rectangle the last press fell into: 0 to 2 the bottom row,
    // 6 to 8 the top row (left to right); 4 without a selection.
    int GripCell() const;
    // The cell of a point in a rectangle, as GripCell.
    static int GripCellOf(const QRect& rect, QPoint point);
    // The items of a sub-folder (its path relative to the folder shown), listed on first use.
    TMeshInfoList* GroupItems(const std::string& folderPath) {
        return static_cast<TMeshInfoList*>(GroupList(folderPath));
    }

    std::shared_ptr<catalogue::TCatalogCtgIterator> NewSource(bool topLevel, catalogue::TItemInfoList* list,
                                                              std::int32_t index) override;
    ui::Ref<ui::ILayout> BuildCell(const ui::Ref<ui::ILayout>& layoutTemplate,
                                   catalogue::TCatalogCtgIterator& source) override;

protected:
    catalogue::TItemInfoList* NewGroupList() override;
    void ScanGroupList(catalogue::TItemInfoList* list, const std::string& localPath) override;
    bool RefreshRequested() override;
    void FolderOpened(catalogue::TFolderInfo* folder) override;
    bool CanDragCatalogItem(const ui::Ref<catalogue::TCatalogCtgIterator>& source) override;
    bool RunDrag() override;
};

// The three card templates (model card, folder card, group header), measured.
ui::Ref<ui::ILayout> MakeObjectCardTemplate();
ui::Ref<ui::ILayout> MakeObjectFolderCardTemplate();
ui::Ref<ui::ILayout> MakeObjectGroupHeaderTemplate();

} // namespace app
