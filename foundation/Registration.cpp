#include "foundation/Registration.h"

#include "foundation/VirtualFS.h"

namespace foundation {

void RegisterFoundationClasses() {
    // The virtual file system's classes are the foundation's only persistent classes.
    RegisterVirtualFSClasses();
}

} // namespace foundation
