#pragma once
// The scene tree the scene record fuzz target reads into (and its seed inputs were written from):
// a root with a fixed ID, three children with a grandchild, made with the same IDs every time.
#include "foundation/BaseClass.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/SceneObject.h"

namespace scenefuzz {

inline foundation::TOwned<scene::TBaseSceneObject> MakeTree() {
    using namespace foundation;
    using namespace scene;
    RegisterSceneClasses();
    SetCurrentObjectID(1000);
    TOwned<TBaseSceneObject> root{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 500)};
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        TBaseSceneObject* child = root->Children()->AddNew<TBaseSceneObject>();
        child->Name = names[i];
        child->Position->SetPoint({double(i), 0, 0});
        if (i == 0) root->ChildList->SceneItem(0)->Children()->AddNew<TBaseSceneObject>()->Name = "A1";
    }
    return root;
}

} // namespace scenefuzz
