/*
 * Registers the classes of the update source trees with the class registry; a static flag lets
 * only the first call through.
 */
#include "services/Registration.h"

#include "foundation/ClassRegistry.h"
#include "services/OfflineUpdate.h"

namespace services {

void RegisterServicesClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    foundation::RegisterBaseClasses<TRemoteFS, TRemoteDirectory, TRemoteFile, TLocalFile, TVirtualRemoteFS,
                                    TUpdatableFile, TUpdatableDir, TUpdatableDirList, TUpdaterTree>();
}

} // namespace services
