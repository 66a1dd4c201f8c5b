#include "app/Registration.h"

#include "foundation/Registration.h"
#include "geometry/Registration.h"

namespace app {

void RegisterAllClasses() {
    foundation::RegisterFoundationClasses();
    geometry::RegisterGeometryClasses();
}

} // namespace app
