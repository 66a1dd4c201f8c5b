#include "catalogue/Registration.h"

#include "catalogue/Price.h"
#include "foundation/ClassRegistry.h"
#include "foundation/VirtualFS.h"

namespace catalogue {

void CompleteCatalogueItems();
void RegisterItemClasses();
void RegisterPropertyAdapters();

void RegisterCatalogueClasses() {
    static const bool done = [] {
        foundation::RegisterVirtualFSClasses();
        foundation::RegisterBaseClasses<TDBField, TDBRecord, TDB, TPrice, TPriceRecord, TPriceRecordField>();
        RegisterItemClasses();
        CompleteCatalogueItems();
        RegisterPropertyAdapters();
        return true;
    }();
    (void)done;
}

} // namespace catalogue
