#pragma once
// The object catalogue grid: one folder of the objects catalogue, its models as cards (preview and
// caption) and its sub-folders as groups that open inline (a group's folder listed once and cached
// by its relative path). A double click on a folder opens it through the panel; a model is dragged
// into the 3D view by the object installation module. UI thread only.
#include "app/ObjectCatalogItems.h"
#include "ui/MultiboxWithGroups.h"
#include "ui/NaviBar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace catalogue {
class TFolderInfo;
}

namespace app {

class TObjectCatalogBoxWithGroups;

// The source over one item list: the grid's own (root: its folders are groups) or that of an opened
// group.
class TObjectCtgIterator : public ui::IMultiboxCascadeIterator {
public:
    TObjectCtgIterator(TObjectCatalogBoxWithGroups* box, bool root, TMeshInfoList* list,
                       std::int32_t position = -1);

    bool Valid() { return List && Position >= 0 && Position < GetCount(); }
    bool DrawItem(std::int32_t, ui::ILayoutCanvas&, const ui::Ref<ui::ILayout>&, std::int32_t, std::int32_t,
                  std::uint8_t) override {
        return false;
    }
    void SetOwner(ui::IMultibox* owner) override { Owner = owner; }
    ui::IMultibox* GetOwner() override { return Owner; }
    std::int32_t GetCount() override { return List ? List->Count : 0; }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Position + 1); }
    bool Previous() override { return MoveTo(Position - 1); }
    bool MoveTo(std::int32_t position) override;
    ui::IGridItem* GetItemAt(std::int32_t index) override { return ItemAt(index); }
    ui::IGridItem* GetCurrentItem() override { return ItemAt(Position); }
    ui::Ref<ui::ILayout> BuildItemLayouts(const ui::Ref<ui::ILayout>& layoutTemplate) override;
    ui::Ref<ui::IMultiboxCascadeIterator> Clone() override;
    bool IsGroup() override { return CurrentFolder() != nullptr; }
    bool IsExpanded() override;
    void SetExpanded(bool expanded) override;
    ui::Ref<ui::IMultiboxCascadeIterator> GetGroupItems() override;

    render::TItemInfo* ItemAt(std::int32_t index);
    render::TItemInfo* CurrentItem() { return ItemAt(Position); }
    // The first item whose display name is the text, nil when none.
    render::TItemInfo* FindByDisplayName(const std::string& name);
    catalogue::TFolderInfo* CurrentFolder();
    std::int32_t CurrentPosition() const { return Position; }
    bool IsRoot() const { return Root; }
    void ForgetBox() { Box = nullptr; }

private:
    TObjectCatalogBoxWithGroups* Box;
    bool Root;
    TMeshInfoList* List;
    std::int32_t Position;
    ui::IMultibox* Owner = nullptr;
};

class TObjectCatalogBoxWithGroups : public ui::TMultiboxWithGroups {
public:
    explicit TObjectCatalogBoxWithGroups(QWidget* parent = nullptr);
    ~TObjectCatalogBoxWithGroups() override;

    // The items of the folder shown (owned). A change or a sort empties the folder cache.
    TMeshInfoList* Items() const { return ItemList; }
    ui::TDirectoryNaviBar* FolderBar = nullptr; // not owned
    std::function<void(TObjectCatalogBoxWithGroups*)> OnRefresh;
    // Called with a copy of the folder item, valid during the call.
    std::function<void(TObjectCatalogBoxWithGroups*, catalogue::TFolderInfo* folder)> OnFolderOpened;
    // Runs the drag of a model in place of the grid's plain one.
    std::function<void(TObjectCatalogBoxWithGroups*)> OnBeginDrag;

    void Refresh();
    // The item of the selected cell (nil when none); the choice goes to the usage log.
    render::TItemInfo* SelectedItem();
    // The cell of the selected node's rectangle the last press fell into: 0 to 2 the bottom row,
    // 6 to 8 the top row (left to right); 4 without a selection.
    int GripCell() const;
    // The cell of a point in a rectangle, as GripCell.
    static int GripCellOf(const QRect& rect, QPoint point);

    // The items of a sub-folder (its path relative to the folder shown), listed on first use.
    TMeshInfoList* GroupItems(const std::string& folderPath);
    bool IsGroupCached(const std::string& folderPath) const { return FolderCache.count(folderPath) != 0; }
    void DropGroup(const std::string& folderPath);
    // Every cached list freed, the grid rebuilt and repainted.
    void ClearFolderCache();

    const ui::Ref<ui::ILayout>& HoveredExpander() const { return HoverButton; }

    bool CanDragItem(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y,
                     const ui::Ref<ui::IMultiboxCascadeIterator>& source) override;
    void DoMouseLeave() override;
    void ResetLayouts() override;
    bool HoverNeedsRepaint() override;
    void StyleLayout(const ui::Ref<ui::ILayout>& layout) override;

protected:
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
    ui::Ref<TObjectCtgIterator> SourceAt(QPoint pos) const;
    ui::Ref<TObjectCtgIterator> SelectedSource() const;

    TMeshInfoList* ItemList = nullptr;
    std::map<std::string, TMeshInfoList*, TCaseLess> FolderCache;
    std::shared_ptr<TObjectCtgIterator> TopIterator;
    ui::Ref<ui::ILayout> HoverButton;
    QPoint MousePos;
    QPoint PressPoint;
    bool DoubleClicked = false;
    bool RunningDrag = false;
};

// The three card templates (model card, folder card, group header), measured.
ui::Ref<ui::ILayout> MakeObjectCardTemplate();
ui::Ref<ui::ILayout> MakeObjectFolderCardTemplate();
ui::Ref<ui::ILayout> MakeObjectGroupHeaderTemplate();

} // namespace app
