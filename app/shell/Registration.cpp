#include "app/shell/Registration.h"
#include "app/project/ProjectCommonCamera.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/Modules.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectCatalogItems.h"
#include "app/project/Project.h"
#include "app/project/ProjectParts.h"
#include "app/project/ProjectSettings.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/view/ModView.h"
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
