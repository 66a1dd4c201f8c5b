#include "services/Registration.h"

#include "foundation/ClassRegistry.h"
#include "services/RemoteFS.h"

namespace services {

void RegisterServicesClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    foundation::RegisterBaseClasses<TRemoteFS, TRemoteDirectory, TRemoteFile, TLocalFile>();
}

} // namespace services
