#include "app/Registration.h"

#include "catalogue/Registration.h"
#include "foundation/Registration.h"
#include "geometry/Registration.h"
#include "render/Registration.h"
#include "scene/Registration.h"
#include "tiling/Registration.h"

namespace app {

void RegisterAllClasses() {
    foundation::RegisterFoundationClasses();
    geometry::RegisterGeometryClasses();
    render::RegisterRenderClasses();
    scene::RegisterSceneClasses();
    catalogue::RegisterCatalogueClasses();
    tiling::RegisterTilingClasses();
}

} // namespace app
