#include "scene/Registration.h"

#include "foundation/ClassRegistry.h"
#include "scene/ChildList.h"
#include "scene/SceneObject.h"

namespace scene {

void RegisterSceneClasses() {
    using namespace foundation;
    const TBaseClass* classes[] = {&ClassOf<TChildList>(), &ClassOf<TBaseObjectsList>(),
                                   &ClassOf<TBaseSceneObject>()};
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace scene
