#pragma once
// The breadcrumb bar of catalogue folders: the catalogue root first, then one small owner-drawn
// combo box per folder level down to the folder the catalogue shows. Each item's drop-down lists
// the sub-folders of its folder; choosing one replaces the items behind it by the path to the chosen
// folder. The directory bar fills the items from the catalogue source tree of the virtual file
// system or from the disk, and can show a folder's preview picture while the mouse rests on it.
#include "ui/GridItems.h"
#include "ui/LogHooks.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class TVirtualDirectory;
}

namespace ui {

class TNaviBar;

class TNaviItem : public TInstrumentedComboBox {
public:
    TNaviItem(TNaviBar& bar, const std::string& caption);
    ~TNaviItem() override;

    const std::string& GetCaption() const { return Caption; }
    int32_t GetCaptionWidth() const { return CaptionWidth; }
    int32_t GetCaptionHeight() const { return CaptionHeight; }
    bool GetHot() const { return Hot; }
    void SetHot(bool hot);
    bool IsDroppedDown() const { return DroppedDown; }
    bool HasEntries() const { return count() > 0; }
    TNaviBar& GetBar() const { return Bar; }

    // Sizes the item from its caption and the bar's font and item height, then the drop-down.
    void SizeItem();
    // Drop-down width and visible entry count from the entries.
    void AdjustDropDown();

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TNaviBar& Bar;
    std::string Caption;
    int32_t CaptionWidth = 0;
    int32_t CaptionHeight = 0;
    bool Hot = false;
    bool DroppedDown = false;
};

// The items of a bar, in order.
class TNaviItems {
public:
    explicit TNaviItems(TNaviBar& bar) : Bar(bar) {}
    ~TNaviItems();
    // A new item of the bar's item class, named "Navi" + identifier of the caption (unnamed when a
    // sibling has the name), sized and appended.
    TNaviItem* Add(const std::string& caption);
    // Frees the items from index on.
    void RemoveFrom(size_t index);
    void Clear() { RemoveFrom(0); }
    void Arrange();
    // Closes every open drop-down but that of except, clearing their hot flags; answers whether one
    // was open.
    bool CloseOtherDropDowns(TNaviItem* except);
    size_t Count() const { return Items.size(); }
    TNaviItem* Get(size_t index) const { return Items[index]; }
    TNaviItem* Last() const { return Items.empty() ? nullptr : Items.back(); }
    int IndexOf(const TNaviItem* item) const;

private:
    TNaviBar& Bar;
    std::vector<TNaviItem*> Items;
};

class TNaviBar : public QWidget {
public:
    explicit TNaviBar(QWidget* parent = nullptr);
    ~TNaviBar() override;

    TNaviItems& GetItems() { return Items; }
    int32_t ItemHeight = 20;
    QColor FillColor() const;
    QColor FrameColor() const;
    QColor TextColor() const;
    QColor HotTextColor() const;
    QColor HotFillColor() const;

    // Notifications of the items; nothing here.
    virtual void ItemEntered(TNaviItem* item);
    virtual void ItemLeft(TNaviItem* item);
    virtual void EntryHovered(TNaviItem* item, int index, const QRect& screenRect);
    // Makes an item of the bar's item class.
    virtual TNaviItem* NewItem(const std::string& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    TNaviItems Items;
};

// Leaves out a leading "!" and the blanks after it.
std::string StripFolderMark(const std::string& name);
// Orders two folder paths without regard to case, in the user's locale.
int CompareNaviPaths(const std::string& a, const std::string& b);
// The path relative to a base directory ("\" separators); starts with ".." when it lies outside.
std::string RelativeNaviPath(const std::string& base, const std::string& path);

class TDirectoryNaviBar;

class TDirectoryNaviItem : public TNaviItem {
public:
    TDirectoryNaviItem(TDirectoryNaviBar& bar, const std::string& caption);
    ~TDirectoryNaviItem() override;

    // The folder becomes the item's directory (with a trailing "\") and the entries are refilled.
    void SetDirectory(const std::string& path);
    const std::string& GetDirectory() const { return Directory; }
    IFolderItem* GetFolderInfo() const { return FolderInfo.get(); }
    bool HasPreview() const { return FolderInfo && FolderInfo->GetHasPreview(); }
    // Opens the folder's preview picture on the desktop (through the guarded opener).
    bool OpenPreview();

    // Entry i: shown text, folder path (without trailing "\") and folder information.
    const std::string& EntryPath(int index) const { return Paths[static_cast<size_t>(index)]; }
    IFolderItem* EntryFolderInfo(int index) const { return EntryInfos[static_cast<size_t>(index)].get(); }
    void AddEntry(const std::string& text, const std::string& path);
    void ClearEntries();
    // Selects the entry with the text (none when there is none).
    void SelectEntryByText(const std::string& text);
    // A folder was chosen: the log line, then the bar's rebuild.
    void Select();

private:
    TDirectoryNaviBar& DirBar;
    std::string Directory;
    std::unique_ptr<IFolderItem> FolderInfo;
    std::vector<std::string> Paths;
    std::vector<std::unique_ptr<IFolderItem>> EntryInfos;
    foundation::TVirtualDirectory* CatalogSource = nullptr;
};

class TDirectoryNaviBar : public TNaviBar {
public:
    explicit TDirectoryNaviBar(QWidget* parent = nullptr);

    std::string RootDirectory;
    bool ShowPreviews = false;
    int32_t PreviewSize = 800;
    QPointer<QWidget> PreviewAnchor;
    foundation::TVirtualDirectory* CatalogSource = nullptr;
    // The local folder that CatalogSource stands for, when the bar's folders are local paths (the
    // tile catalogue's, below the program folder): a folder is looked up in the source by its path
    // below this one. Empty: the bar's folders are paths of the source itself.
    std::string CatalogSourceFolder;

    void SetRoot(const std::string& directory);
    void SetPath(const std::string& directory);
    std::string GetPath() const;
    void RefreshItems();
    TDirectoryNaviItem* Item(size_t index) const;

    // The path in the catalogue source of one of the bar's folders; false without a source or
    // for a folder outside the one it stands for.
    bool SourcePath(const std::string& directory, std::string& path) const;
    // The catalogue source's directory of one of the bar's folders (its path in the source with
    // it), or nil.
    foundation::TVirtualDirectory* SourceDirectory(const std::string& directory,
                                                   std::string* path = nullptr) const;
    // The sub-folders of a directory (with trailing "\"): (shown name, path) pairs, unsorted.
    std::vector<std::pair<std::string, std::string>> ListSubfolders(const std::string& directory) const;
    // Whether a folder of the disk lies inside the root once its links are resolved (a folder of
    // the catalogue source always does).
    bool InsideRoot(const std::string& directory) const;
    // The items behind the item are rebuilt for its chosen entry.
    void EntryChosen(TDirectoryNaviItem* item);
    // A folder was chosen; nothing here.
    virtual void DoSelect(TDirectoryNaviItem* item);

    void ItemEntered(TNaviItem* item) override;
    void ItemLeft(TNaviItem* item) override;
    void EntryHovered(TNaviItem* item, int index, const QRect& screenRect) override;
    TNaviItem* NewItem(const std::string& caption) override;

private:
    // Adds the items for the parts below the item's directory and selects the last.
    void BuildBelow(TDirectoryNaviItem* from, const std::string& relative);
};

} // namespace ui
