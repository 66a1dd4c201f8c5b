/*
 * Each InitTracking override lets its base class run first and then sets the part's constant ID,
 * so the constant is what remains. While a project is read, ReadCluster can set the stored camera
 * ID aside and queue ResolvePendingCamera, which turns it into the active camera once an ID map
 * holds it.
 */
#include "app/project/ProjectParts.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"
#include "scene/Cameras.h"

namespace app {

void SetFixedID(foundation::TBaseObject* obj, std::uint32_t id) {
    obj->ID = id;
    obj->FixedID = true;
}

void TProjectMaterials::InitTracking(foundation::TObject* owner) {
    render::TMaterialList::InitTracking(owner);
    SetFixedID(this, ProjectMaterialsID);
}

void TProjectSceneRoot::InitTracking(foundation::TObject* owner) {
    scene::TSceneRootObject::InitTracking(owner);
    SetFixedID(this, ProjectSceneRootID);
}

void TProjectScene::InitTracking(foundation::TObject* owner) {
    scene::TScene::InitTracking(owner);
    SetFixedID(this, ProjectSceneID);
}

const foundation::TBaseClass* TProjectScene::RootClass() {
    return &foundation::ClassOf<TProjectSceneRoot>();
}

int TProjectScene::ReadCluster(foundation::TClusterReadContext& context) {
    if (DeferActiveCamera && context.Reader->Tag() == scene::tagSceneActiveCamera) {
        const std::uint32_t id = context.Reader->GetCardinal();
        // ID 0 means no camera: it empties the text, which also drops an ID still waiting, and
        // queues no lookup. ID 57 waits as "57".
        PendingCameraID = id ? std::to_string(id) : std::string();
        if (id && context.Assigner)
            context.Assigner->AddIdentorTask(
                this, foundation::MakeIdentorEvent<&TProjectScene::ResolvePendingCamera>(this));
        return foundation::rrHandled;
    }
    return scene::TScene::ReadCluster(context);
}

void TProjectScene::ResolvePendingCamera(foundation::TIdentor& ids) {
    if (PendingCameraID.empty()) return;
    foundation::TObject* obj = nullptr;
    // A miss keeps the ID, so the lookup can be repeated with a later map. A hit clears it, even
    // when the object found is not a camera.
    if (!ids.TryGetText(PendingCameraID, obj)) return;
    PendingCameraID.clear();
    if (auto* camera = dynamic_cast<scene::TCamera*>(obj)) SetActiveCamera(camera);
}

void RegisterProjectPartClasses() {
    using namespace foundation;
    const TBaseClass* classes[] = {&ClassOf<TProjectMaterials>(), &ClassOf<TProjectSceneRoot>(),
                                   &ClassOf<TProjectScene>()};
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace app
