#pragma once
// How the item grids and the breadcrumb bar see the catalogue, which lies above this layer: a
// catalogue item through `IGridItem`, a folder item through `IFolderItem` (made by a factory the
// catalogue installs), the program's preview windows through `IPreviewWindows` (installed with the
// hover window; absent, no previews are shown), and the local folder of a catalogue source directory
// through a hook. `OpenPreview` is the one road by which a catalogue file reaches the desktop.
#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace foundation {
class TVirtualDirectory;
}

namespace ui {

// A catalogue item as a grid sees it.
class IGridItem {
public:
    virtual ~IGridItem() = default;
    // Whether the item has a preview picture that a grid may enlarge.
    virtual bool ShowsPreview() = 0;
    // Whether the item is a folder that has a preview picture of its own (shown at the larger
    // folder preview size).
    virtual bool IsFolderWithPreview() = 0;
};

// A catalogue item that stands for a folder. Controls that serve a folder item they do not own
// hold it through a TFolderItemWatch: the lists that own the items free them when they reload.
class IFolderItem : public IGridItem {
public:
    IFolderItem() = default;
    // A copy is another item: it has a lifetime of its own.
    IFolderItem(const IFolderItem&) : IGridItem() {}
    IFolderItem& operator=(const IFolderItem&) { return *this; }
    ~IFolderItem() override = default;
    // Expires when the item is freed.
    std::weak_ptr<const void> Lifetime() const { return lifetime_; }
    // Whether a preview picture has been loaded ("preview.jpg" of the folder).
    virtual bool GetHasPreview() = 0;
    // The path of the loaded preview picture (empty without one).
    virtual std::string GetPreviewFilePath() = 0;
    // Loads "preview.jpg" of the folder (a local path, with or without the trailing separator)
    // when it exists; nothing changes when it does not.
    virtual void LoadFolderPreview(const std::string& folderPath) = 0;

private:
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

// A folder item watched for freeing: answers nil once the item is gone.
class TFolderItemWatch {
public:
    void Set(IFolderItem* item) {
        item_ = item;
        lifetime_ = item ? item->Lifetime() : std::weak_ptr<const void>();
    }
    IFolderItem* Get() const { return lifetime_.expired() ? nullptr : item_; }

private:
    IFolderItem* item_ = nullptr;
    std::weak_ptr<const void> lifetime_;
};

// Makes the folder items of the breadcrumb bar. The catalogue installs its own; until then the bar
// uses a plain folder item that only notes the preview file's path.
using TFolderItemFactory = std::function<std::unique_ptr<IFolderItem>()>;
void SetFolderItemFactory(TFolderItemFactory factory);
std::unique_ptr<IFolderItem> MakeFolderItem();

// The program's preview windows, one per window class (an empty class name is the large preview
// window).
class IPreviewWindows {
public:
    virtual ~IPreviewWindows() = default;
    // Shows the item enlarged at size x size pixels in the window of the class, placed for the
    // anchor and the screen rectangle of the hovered cell.
    virtual void ShowPreview(const std::string& windowClass, IGridItem* item, QWidget* anchor, int size,
                             const QRect& screenRect, bool toolWindow, bool cornerAligned) = 0;
    virtual void HidePreview(const std::string& windowClass) = 0;
    // The one large preview window of the program.
    virtual void ShowLargePreview(IGridItem* item, QWidget* anchor, int size, bool above, bool toolWindow,
                                  const QRect& screenRect) = 0;
    virtual void HideLargePreview() = 0;
};
// The process-wide preview windows, or nil when none are installed.
void SetPreviewWindows(IPreviewWindows* windows);
IPreviewWindows* PreviewWindows();

// The local folder of a directory of a catalogue source (a path with "\" separators below the
// source's root): empty when it has none. Installed by the update service.
using TCatalogLocalPathHook =
    std::function<std::string(foundation::TVirtualDirectory& source, const std::string& directory)>;
void SetCatalogLocalPathHook(TCatalogLocalPathHook hook);
std::string CatalogLocalPath(foundation::TVirtualDirectory& source, const std::string& directory);

// The folder under which every catalogue file lies (the program folder's "Lib" by default; set by
// the shell). Files outside it are never opened.
void SetCatalogRoot(const std::string& folder);
std::string CatalogRoot();

// Opens a catalogue preview picture with the desktop's viewer. The file must lie inside the
// catalogue root, be reached without a symbolic link out of it, and decode as a JPEG picture;
// anything else is refused and logged. The launcher is QDesktopServices::openUrl unless a test
// replaces it. Answers whether the file was handed on.
bool OpenPreview(const std::string& file);
using TDesktopOpener = std::function<bool(const std::string& canonicalPath)>;
void SetDesktopOpener(TDesktopOpener opener);

} // namespace ui
