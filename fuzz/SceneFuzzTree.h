#pragma once
// The scene tree the scene record fuzz target reads into (and its seed inputs were written from):
// a root with a fixed ID, three children with a grandchild, made with the same IDs every time.
#include "foundation/BaseClass.h"
#include "foundation/Matrices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Mirror.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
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

// A scene with the objects that place, size and show themselves: an aligned cube with offsets,
// scale and alignment matrices inside a box, a geometry object with a stored mesh, and the
// cameras, one of them active.
inline foundation::TOwned<scene::TScene> MakeScene() {
    using namespace foundation;
    using namespace scene;
    RegisterSceneClasses();
    SetCurrentObjectID(2000);
    TOwned<TScene> s{TBaseObject::CreateWithID<TScene>(nullptr, 400)};
    auto* holder = s->Root->Children()->AddNew<TCube>();
    holder->Name = "holder";
    holder->SetEdge(0, 2);
    auto* box = holder->Children()->AddNew<TCube>();
    box->Name = "box";
    box->WallOffset()->SetValue(0.05);
    box->FloorOffset()->SetUserDefined(false);
    box->SideOffset()->SetAlignMode(1);
    box->SetAlignmentRotation(Mat4dMakeRotationY(0.3));
    box->SetScaleMatrix(Mat4dMakeScale({1, 2, 1}));
    auto* shape = s->Root->Children()->AddNew<TGeometryObject>();
    shape->Name = "shape";
    shape->Mesh = TBaseObject::New<render::TMeshData>(shape);
    shape->Mesh->EditVertices()->Add(TVec3s{0, 0, 0});
    shape->Mesh->EditVertices()->Add(TVec3s{1, 0, 0});
    shape->Mesh->EditVertices()->Add(TVec3s{0, 1, 0});
    auto* view = s->Root->Children()->AddNew<TCommonCamera>();
    view->Name = "view";
    view->SetPerspective(true);
    view->SetFrustumValue(fiFar, 50);
    s->Root->Children()->AddNew<TParallelCamera>()->Name = "side";
    s->Root->Children()->AddNew<TPerspectiveCamera>()->Name = "lens";
    s->SetActiveCamera(view);
    return s;
}

// The same scene with two mirrors: one hung on the holder (cutting tiles, turned in its plane and
// resized), one on the scene's root with a pinned floor offset.
inline foundation::TOwned<scene::TScene> MakeMirrorScene() {
    using namespace foundation;
    using namespace scene;
    TOwned<TScene> s = MakeScene();
    auto* holder = s->Root->ChildList->SceneItem(0);
    auto* mirror = holder->Children()->AddNew<TMirror>();
    mirror->Name = "mirror";
    mirror->CutsTiles = 1;
    mirror->SetSizeComponent(0, 1.6);
    mirror->SetSizeComponent(1, 1.2);
    mirror->YAxis->SetPoint({0.3, 1, 0});
    mirror->Position->SetPoint({0.2, 0.1, 0});
    auto* second = s->Root->Children()->AddNew<TMirror>();
    second->Name = "second";
    second->FloorOffset()->SetValue(0.9);
    return s;
}

} // namespace scenefuzz
