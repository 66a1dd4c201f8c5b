#pragma once
// The tile set box of the design module's side panel: one cell per pattern of the project's tile
// set (preview, tile name, size). A click makes the selected pattern the active tile (command 49 to
// the active work module); Delete asks the module to remove it unless it is in use (command 73);
// the popup's "Remove unused tiles" sends 83. A double click on a random pattern opens the
// dispersion editor on it beside the box, and "Создать новый набор плиток..." opens it on a new
// random pattern; "Переименовать..." renames a random pattern. UI thread only.
#include "catalogue/TilePatterns.h"
#include "ui/Multibox.h"

#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace catalogue {

class TRandomTilesPattern;

// Asks for a text: caption, prompt and the text to start from; answers whether the user gave one
// (the program's asks through QInputDialog; tests script the answer).
using TTextQuery =
    std::function<bool(const std::string& caption, const std::string& prompt, std::string& text)>;
// Replaces the query (nil puts the program's back).
void SetTextQuery(TTextQuery query);

// The tags of the cell template.
inline constexpr std::int32_t tagLibraryPreview = 1;
inline constexpr std::int32_t tagLibraryName = 2;
inline constexpr std::int32_t tagLibrarySize = 3;

// The source over a tile set.
class TTileLibraryIterator : public ui::IMultiboxIterator {
public:
    // Part 1 the pattern's preview, part 2 the tile name, part 3 "w x h" in the current unit (empty
    // unless both are above 0). Answers whether it drew.
    bool DrawItem(std::int32_t tag, ui::ILayoutCanvas& canvas, const ui::Ref<ui::ILayout>& node,
                  std::int32_t x, std::int32_t y, std::uint8_t state) override;
    void SetOwner(ui::IMultibox* owner) override { Owner = owner; }
    ui::IMultibox* GetOwner() override { return Owner; }
    std::int32_t GetCount() override;
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Index + 1); }
    bool Previous() override { return MoveTo(Index - 1); }
    bool MoveTo(std::int32_t index) override;
    // The pattern's tile, nil outside the set.
    ui::IGridItem* GetItemAt(std::int32_t index) override;
    TTileLib* GetTileLib() const { return Lib; }
    void SetTileLib(TTileLib* lib) { Lib = lib; }

    TTilePattern* PatternAt(std::int32_t index) const;
    std::int32_t CurrentIndex() const { return Index; }

private:
    TTileLib* Lib = nullptr;
    std::int32_t Index = -1;
    ui::IMultibox* Owner = nullptr;
};

class TTileLibraryBox : public ui::TMultibox {
public:
    explicit TTileLibraryBox(QWidget* parent = nullptr);
    ~TTileLibraryBox() override;

    // Listens to the new set (its freeing and changes) instead of the old one, then refreshes.
    void SetTileLib(TTileLib* lib);
    TTileLib* TileLib() const { return Iterator_->GetTileLib(); }
    // The selected pattern (nil when none or out of range); its tile key goes to the usage log.
    TTilePattern* SelectedPattern();
    // Selects the entry whose tile name is the name (the last of several).
    void SelectByName(const std::string& name);
    // Makes the selection the active tile: command 49 to the active module.
    void Click();
    // The dispersion editor made anew on the random pattern (the design module's catalogue panel
    // registered as ignored when the module is active) and shown beside the box.
    void EditRandomPattern(TRandomTilesPattern* pattern);
    // "Создать новый набор плиток...": the editor on a new random pattern of the set.
    void NewRandomSet();
    // "Переименовать...": the selected random pattern gets the name asked for.
    void RenameSelected();

    std::function<void(TTileLibraryBox*, TTilePattern*)> OnDrag;
    // Runs the drag in place of the grid's plain one (the work module's own drag between its
    // widgets); without one the grid's drag runs.
    std::function<void(TTileLibraryBox*)> OnBeginDrag;
    QMenu* PopupMenu() const { return Popup; }
    QAction* RenameAction() const { return Rename; }
    QAction* NewSetAction() const { return NewSet; }
    QAction* RemoveUnusedAction() const { return RemoveUnused; }

    bool CanDragItem(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y,
                     std::int32_t index) override;

    static ui::Ref<ui::ILayout> MakeItemLayout();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void BeginItemDrag(std::int32_t index) override;

private:
    void LibFreed(foundation::TBaseObject* sender);
    void LibChanged(foundation::TBaseObject* sender);
    void Detach();

    std::shared_ptr<TTileLibraryIterator> Iterator_;
    QMenu* Popup = nullptr;
    QAction* Rename = nullptr;
    QAction* NewSet = nullptr;
    QAction* RemoveUnused = nullptr;
    bool RunningDrag = false;
};

} // namespace catalogue
