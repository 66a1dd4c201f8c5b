#include "scene/Registration.h"

#include "foundation/ClassRegistry.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"
#include "scene/SceneObject.h"

namespace scene {

void RegisterSceneClasses() {
    using namespace foundation;
    const TBaseClass* classes[] = {&ClassOf<TChildList>(),         &ClassOf<TBaseObjectsList>(),
                                   &ClassOf<TBaseSceneObject>(),   &ClassOf<TCamera>(),
                                   &ClassOf<TPerspectiveCamera>(), &ClassOf<TParallelCamera>(),
                                   &ClassOf<TCommonCamera>(),      &ClassOf<TCommonAnimateCamera>(),
                                   &ClassOf<TGeometryObject>(),    &ClassOf<TCube>(),
                                   &ClassOf<TAABBCube>(),          &ClassOf<TMeshObject>(),
                                   &ClassOf<TMeshElements>(),      &ClassOf<TMeshInfo>(),
                                   &ClassOf<TMeshPersonalData>(),  &ClassOf<TSphere>(),
                                   &ClassOf<TQO3Writer>()};
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace scene
