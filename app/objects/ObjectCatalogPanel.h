#pragma once
// The object catalogue panel on the right of the 3D view while the object installation module is
// active: a 28-pixel strip with the download button and the folder bar above the catalogue grid of
// the chosen folder of Lib/Objects. UI thread only.
#include "app/design/DesignControls.h"
#include "app/modules/ModulePanel.h"
#include "app/objects/ObjectCatalogBox.h"
#include "ui/NaviBar.h"

#include <functional>
#include <string>

namespace foundation {
class TSettings;
class TVirtualDirectory;
} // namespace foundation

namespace app {

// The folder bar of the object catalogue: choosing a folder lists it into the grid and stores it as
// [ModObjectCatalog] CatalogPath (relative to the bar's root).
class TObjectNavibar : public ui::TDirectoryNaviBar {
public:
    explicit TObjectNavibar(QWidget* parent = nullptr);
    TObjectCatalogBoxWithGroups* Box = nullptr;  // not owned
    TManualUpdateButton* ManualUpdate = nullptr; // not owned
    foundation::TSettings* Settings = nullptr;   // not owned
    void DoSelect(ui::TDirectoryNaviItem* item) override;
};

class TObjectCatalogPanel : public TModulePanel {
public:
    // What the panel is bound to; empty parts fall back to the running program's (the project's
    // settings, the program's Lib/Objects and its directory in the virtual file system).
    struct TContext {
        foundation::TSettings* Settings = nullptr;
        std::string ObjectsRoot;
        foundation::TVirtualDirectory* ObjectsDirectory = nullptr;
        // F5 in the grid: the program folder is scanned again (before the folder is listed anew).
        std::function<void()> OnRescan;
        // Runs a drag from the grid (nil: the design drag between the program's widgets).
        std::function<bool(QWidget* source)> StartDrag;
    };

    TObjectCatalogPanel(QWidget* owner, const TContext& context);
    ~TObjectCatalogPanel() override;

    QWidget* Strip = nullptr;
    TManualUpdateButton* ManualUpdate = nullptr;
    TObjectNavibar* Navibar = nullptr;
    TObjectCatalogBoxWithGroups* Box = nullptr;

    // Opens a folder given relative to the objects root (confined as the tile panel's path is).
    void OpenCatalogPath(const std::string& relative);
    // Opens the stored [ModObjectCatalog] CatalogPath (the root when none).
    void ReopenCatalog();
    std::string CatalogPath() const;
    // The program folder scanned again, the objects directory looked up anew, the bar's items
    // refreshed and its folder listed again.
    void Rescan();
    // The objects folder's node of the virtual file system looked up again (source A's tree is
    // made anew by a scan).
    void BindObjectsDirectory();

private:
    TContext Context;
    bool givenDirectory_ = false;
};

} // namespace app
