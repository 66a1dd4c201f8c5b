/*
 * Gives the project's materials, scene and scene root fixed object IDs and registers their
 * classes, so these parts carry the same ID in each project.
 */
#include "app/ProjectParts.h"

#include "foundation/ClassRegistry.h"

namespace app {

void SetFixedID(foundation::TBaseObject* obj, std::uint32_t id) {
    obj->ID = id;
    obj->FixedID = true;
}

void TProjectMaterials::InitTracking(foundation::TObject* owner) {
    render::TMaterialList::InitTracking(owner);
    // Set after the base call, so that the fixed ID replaces any the base tracking gave.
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

// Names the project's own root class, whose InitTracking fixes the root's ID.
const foundation::TBaseClass* TProjectScene::RootClass() {
    return &foundation::ClassOf<TProjectSceneRoot>();
}

void RegisterProjectPartClasses() {
    using namespace foundation;
    const TBaseClass* classes[] = {&ClassOf<TProjectMaterials>(), &ClassOf<TProjectSceneRoot>(),
                                   &ClassOf<TProjectScene>()};
    // Names already registered are skipped, so a repeated call adds nothing.
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace app
