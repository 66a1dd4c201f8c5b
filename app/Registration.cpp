#include "app/Registration.h"
#include "app/ProjectCommonCamera.h"

#include "app/ModDesign.h"
#include "app/ModObjectCatalog.h"
#include "app/ModView.h"
#include "app/Modules.h"
#include "app/ObjectCatalogItems.h"
#include "app/Processor.h"
#include "app/Project.h"
#include "app/ProjectParts.h"
#include "app/ProjectSettings.h"
#include "app/RoomBuilder.h"
#include "app/RoomLayout.h"
#include "app/TileCatalogPanel.h"
#include "catalogue/Registration.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "foundation/Registration.h"
#include "geometry/Registration.h"
#include "render/Registration.h"
#include "scene/Previews.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"
#include "services/Registration.h"
#include "tiling/BoxShape.h"
#include "tiling/Registration.h"
#include "tiling/Rooms.h"

namespace app {

void RegisterAllClasses() {
    foundation::RegisterFoundationClasses();
    services::RegisterServicesClasses();
    geometry::RegisterGeometryClasses();
    render::RegisterRenderClasses();
    scene::RegisterSceneClasses();
    RegisterProjectPartClasses();
    catalogue::RegisterCatalogueClasses();
    tiling::RegisterTilingClasses();
    RegisterAppClasses();
    RegisterProjectClasses();
    RegisterRoomBuilderClasses();
    RegisterModDesignClasses();
    RegisterModObjectCatalogClasses();
    RegisterObjectCatalogClasses();
    RegisterModViewClasses();
    // Material and object pictures are rendered off screen on the view's context; the tiles of a
    // snapshot are drawn by the controller.
    scene::InstallPreviewRenderers();
    scene::SetRedrawNowRoutine([] {
        if (ProjectController) ProjectController->RedrawNow();
    });
    // The plan shapes draw their dimension lines at the distance the settings give.
    tiling::SetDimensionOffsetRoutine([] { return DimensionOffset; });
    // A new project's room is a rectangle of the size the settings give.
    if (!DefaultRoomRoutine().Setup) SetDefaultRoomRoutine({&tiling::SetupDefaultRoom});
    // Niches ask their host for nothing while the project is cleared or loaded.
    tiling::SetProjectBusyRoutine([] {
        return ProjectController &&
               (ProjectController->IsProjectLoading() || ProjectController->IsProjectClearing());
    });
    // The catalogue views send their commands to the controller's active work module.
    catalogue::SetModuleCommandRoutine([](std::uint8_t code, foundation::TCommandParamsBase* params) {
        if (ProjectController && ProjectController->ActiveModule)
            ProjectController->ActiveModule->ExecuteCommand(code, params);
    });
    // The dispersion editor's view of the design module.
    auto activeDesign = []() -> TModDesign* {
        return ProjectController ? dynamic_cast<TModDesign*>(ProjectController->ActiveModule) : nullptr;
    };
    catalogue::SetDesignCatalogRoutines({
        .ActiveCatalogPanel = [activeDesign]() -> QWidget* {
            TModDesign* design = activeDesign();
            return design ? design->CatalogPanel() : nullptr;
        },
        .RefreshCatalog =
            [activeDesign] {
                if (TModDesign* design = activeDesign()) design->RefreshCatalog();
            },
        .DragSource = [] { return DesignDragSource(); },
    });
}

} // namespace app
