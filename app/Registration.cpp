#include "app/Registration.h"
#include "app/ProjectCommonCamera.h"

#include "app/Project.h"
#include "app/ProjectParts.h"
#include "app/ProjectSettings.h"
#include "catalogue/Registration.h"
#include "foundation/Registration.h"
#include "geometry/Registration.h"
#include "render/Registration.h"
#include "scene/Registration.h"
#include "tiling/BoxShape.h"
#include "tiling/Registration.h"

namespace app {

void RegisterAllClasses() {
    foundation::RegisterFoundationClasses();
    geometry::RegisterGeometryClasses();
    render::RegisterRenderClasses();
    scene::RegisterSceneClasses();
    RegisterProjectPartClasses();
    catalogue::RegisterCatalogueClasses();
    tiling::RegisterTilingClasses();
    RegisterAppClasses();
    RegisterProjectClasses();
    // The plan shapes draw their dimension lines at the distance the settings give.
    tiling::SetDimensionOffsetRoutine([] { return DimensionOffset; });
}

} // namespace app
