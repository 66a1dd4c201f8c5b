#pragma once
// The tile catalogue panel on the right of the 3D view: the tileboard (the project's tile set) above
// the catalogue of the chosen folder, with the folder bar, the (hidden) download button and the
// button that shows a folder's sample design. The design module makes it in CreateSidePanel and
// places it beside the view while it is active. UI thread only.
#include "app/design/DesignControls.h"
#include "app/modules/ModulePanel.h"

#include <functional>
#include <string>

namespace foundation {
class TSettings;
class TVirtualDirectory;
} // namespace foundation
namespace ui {
class TMultiboxWithGroups;
}
namespace catalogue {
class TTileLib;
class TTileLibraryBox;
class TTileCatalogBoxWithGroups;
} // namespace catalogue

namespace app {

// A relative catalogue path with "\" between levels and without separators at either end.
std::string NormalCatalogRelative(std::string relative);
// The folder a stored catalogue path opens under the bar's root: only a folder of the catalogue that
// is there, under its name on disk (a link only while it stays inside); anything else ("..", an
// absolute path, a link out, a missing folder) gives the root.
std::string ConfinedCatalogFolder(const std::string& rootDirectory, const std::string& relative);
// The directory of a catalogue folder in the virtual file system (source A's mirror of the program
// folder, else the file system's root): nil when it lies outside the program folder or is not there.
foundation::TVirtualDirectory* CatalogVirtualDirectory(const std::string& folder);

// The catalogue panels' grid colours of the theme (background, cells, hover, selection, text).
void ApplyCatalogGridTheme(ui::TMultiboxWithGroups& grid);

// The base of the catalogue panel: the layout mode and the custom alignment of its children.
// Mode 1: the tileboard takes the top (H - b) / 2 pixels (b the folder bar's height), the catalogue
// part the rest; modes 0 and 2: every custom-aligned child fills the panel.
class TCustomTileCatalogPanel : public TModulePanel {
public:
    explicit TCustomTileCatalogPanel(QWidget* owner = nullptr);

    int LayoutMode() const { return Mode; }
    void SetLayoutMode(int mode);
    // The widget the children live on (the scroll area's content, sized to the panel).
    QWidget* Client() const { return ClientArea; }
    // Places the custom-aligned children for the current mode and size.
    virtual void AlignCustom();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The two children of mode 1 and the bar height that splits them; nil: left alone.
    QWidget* UpperChild = nullptr;
    QWidget* LowerChild = nullptr;
    int BarHeight = 0;

private:
    QWidget* ClientArea = nullptr;
    int Mode = 0;
};

class TTileCatalogPanel : public TCustomTileCatalogPanel {
public:
    // What the panel is bound to. Nil pointers fall back to the running program's (the project's
    // tile set, the controller's view window, the project's settings); an empty root is the
    // program's tiles folder ("Lib/Tiles" of the program folder), whose directory is looked up in
    // the virtual file system when none is given.
    struct TContext {
        catalogue::TTileLib* TileSet = nullptr;
        QWidget* ViewWindow = nullptr;
        foundation::TSettings* Settings = nullptr;
        // The tiles folder on disk and its directory in the virtual file system.
        std::string TilesRoot;
        foundation::TVirtualDirectory* TilesDirectory = nullptr;
        // A drag starts from the tileboard or the catalogue box: the design module (when active)
        // chooses the "Sample" source and deselects.
        std::function<void()> OnSampleDragStart;
        // The catalogue box asks for a refresh (F5): the controller refreshes (nil: source A takes
        // the program folder in again, RescanProgramFolder); the bar re-opens its path afterwards.
        std::function<void()> OnRefreshRequest;
        // Runs a drag from the tileboard or the catalogue box (nil: the design module's drag
        // between its widgets, StartDesignDrag).
        std::function<bool(QWidget* source)> StartDrag;
    };

    TTileCatalogPanel(QWidget* owner, const TContext& context);
    ~TTileCatalogPanel() override;

    TFlatPanel* CatalogPart = nullptr;                   // the catalogue part (toolbar and box)
    TFlatPanel* Toolbar = nullptr;                       // folder bar and its two buttons
    TTileNavibar* Navibar = nullptr;                     // the folder bar
    TManualUpdateButton* ManualUpdate = nullptr;         // download from the update server
    TShowDesignButton* ShowDesign = nullptr;             // shows the folder's sample design
    catalogue::TTileLibraryBox* Tileboard = nullptr;     // the project's tile set
    catalogue::TTileCatalogBoxWithGroups* Box = nullptr; // the chosen folder's catalogue

    // Opens a folder given relative to the tiles root ("\" or "/" between levels; empty: the
    // root) in the bar and the box; a folder that is not there opens the root. Stores it as
    // [ModDesign] CatalogPath.
    void OpenCatalogPath(const std::string& relative);
    // Opens the stored [ModDesign] CatalogPath (the root when none); called at each activation.
    void ReopenCatalog();
    // The path of the open folder relative to the tiles root, as stored.
    std::string CatalogPath() const;
    // The bound tile set changes (a new project).
    void SetTileSet(catalogue::TTileLib* tileSet);

    void AlignCustom() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TContext Context;
};

} // namespace app
