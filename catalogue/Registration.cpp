#include "catalogue/Registration.h"

#include "catalogue/Compute.h"
#include "catalogue/LargePreviewWindow.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/Price.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/TilePattern.h"
#include "foundation/VirtualFS.h"
#include "geometry/Registration.h"
#include "ui/GridItems.h"

#include <memory>

namespace catalogue {

void CompleteCatalogueItems();
void RegisterItemClasses();
void RegisterPropertyAdapters();

void RegisterCatalogueClasses() {
    static const bool done = [] {
        foundation::RegisterVirtualFSClasses();
        geometry::RegisterGeometryClasses();
        foundation::RegisterBaseClasses<TDBField, TDBRecord, TDB, TPrice, TPriceRecord, TPriceRecordField>();
        RegisterItemClasses();
        RegisterTileClasses();
        RegisterRandomPatternClasses();
        RegisterPatternClasses();
        RegisterComputeClasses();
        CompleteCatalogueItems();
        // Tile sources answer their interface through the object model itself.
        foundation::SetTilePatternQuery(
            [](foundation::TObject* obj) { return dynamic_cast<foundation::ITilePattern*>(obj); });
        // A catalogue tile is a panel source when it is a piece of a panel.
        foundation::SetPannoPatternQuery([](foundation::TObject* obj) -> foundation::IPannoPattern* {
            auto* tile = dynamic_cast<TTilePattern*>(obj);
            return tile ? tile->PannoPattern() : nullptr;
        });
        // The breadcrumb bar's folder items are catalogue folders.
        ui::SetFolderItemFactory([] { return std::make_unique<TFolderItemHolder>(); });
        RegisterPropertyAdapters();
        // The item grids and the breadcrumb bar show the catalogue's hover windows.
        InstallPreviewWindows();
        return true;
    }();
    (void)done;
}

} // namespace catalogue
