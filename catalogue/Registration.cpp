#include "catalogue/Registration.h"

#include "catalogue/PreviewGen.h"
#include "catalogue/Price.h"
#include "foundation/ClassRegistry.h"
#include "foundation/VirtualFS.h"
#include "ui/GridItems.h"

#include <memory>

namespace catalogue {

void CompleteCatalogueItems();
void RegisterItemClasses();

void RegisterCatalogueClasses() {
    static const bool done = [] {
        foundation::RegisterVirtualFSClasses();
        foundation::RegisterBaseClasses<TDBField, TDBRecord, TDB, TPrice, TPriceRecord, TPriceRecordField>();
        RegisterItemClasses();
        CompleteCatalogueItems();
        // The breadcrumb bar's folder items are catalogue folders.
        ui::SetFolderItemFactory([] { return std::make_unique<TFolderItemHolder>(); });
        return true;
    }();
    (void)done;
}

} // namespace catalogue
