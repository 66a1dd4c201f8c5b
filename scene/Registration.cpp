/*
 * Enters the scene's classes in the shared class registry and then hooks two drawing routines into
 * the frame code of the scene: the one that shows a failed frame's message and the one that draws
 * screen images. It has to run before a file with scene objects is loaded.
 */
#include "scene/Registration.h"

#include "foundation/ClassRegistry.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/MeshObject.h"
#include "scene/Mirror.h"
#include "scene/ObjectFiles.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "scene/ScreenImages.h"
#include "scene/Snapshots.h"

namespace scene {

void RegisterSceneClasses() {
    using namespace foundation;
    // The loop registers in the order of this array, so a class added here takes its turn by its
    // position.
    const TBaseClass* classes[] = {&ClassOf<TChildList>(),         &ClassOf<TBaseObjectsList>(),
                                   &ClassOf<TBaseSceneObject>(),   &ClassOf<TCamera>(),
                                   &ClassOf<TPerspectiveCamera>(), &ClassOf<TParallelCamera>(),
                                   &ClassOf<TCommonCamera>(),      &ClassOf<TCommonAnimateCamera>(),
                                   &ClassOf<TGeometryObject>(),    &ClassOf<TCube>(),
                                   &ClassOf<TAABBCube>(),          &ClassOf<TMeshObject>(),
                                   &ClassOf<TMeshElements>(),      &ClassOf<TMeshInfo>(),
                                   &ClassOf<TMeshPersonalData>(),  &ClassOf<TSphere>(),
                                   &ClassOf<TQO3Writer>(),         &ClassOf<TMirror>(),
                                   &ClassOf<TSnapshots>(),         &ClassOf<TScreenImages>(),
                                   &ClassOf<TScreenImage>()};
    // The lookup goes by class name, so an entry of the same name that is already there wins over
    // the class listed here.
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
    // A failed frame's message is drawn by the context's overlay renderer.
    InstallOverlayFrameMessage();
    // Screen images are drawn over every frame of a scene that has them.
    InstallScreenImages();
}

} // namespace scene
