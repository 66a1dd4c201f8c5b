/*
 * Finds or creates the room inside a project's layout, reaching the room model only through a
 * class name in the registry and a setup routine kept in one file-wide variable. Both must be in
 * place before InitDefaultRoom runs: without the class it answers nil, without the routine the
 * room is returned with no setup.
 */
#include "app/rooms/RoomLayout.h"

#include "app/project/ProjectParts.h"

#include "foundation/ClassRegistry.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"

namespace app {

namespace {
TDefaultRoomRoutine defaultRoom;
}

void TLayout::InitTracking(foundation::TObject* owner) {
    scene::TBaseSceneObject::InitTracking(owner);
    SetFixedID(this, RoomLayoutID);
}

void SetDefaultRoomRoutine(TDefaultRoomRoutine routine) {
    defaultRoom = routine;
}

TDefaultRoomRoutine DefaultRoomRoutine() {
    return defaultRoom;
}

scene::TBaseSceneObject* InitDefaultRoom(TLayout* layout, foundation::TSettings* settings) {
    if (!layout) return nullptr;
    const foundation::TBaseClass* roomClass = foundation::BaseClassRegistry().TryFind("TRoom");
    // The class is found by name alone, so its ancestry is checked before its objects are handled
    // as scene objects, and CanCreate because AddNew may have to make one.
    if (!roomClass || !roomClass->InheritsFrom(foundation::ClassOf<scene::TBaseSceneObject>()) ||
        !roomClass->CanCreate()) {
        services::LogInfo("No room class is registered: the project has no room");
        return nullptr;
    }
    scene::TChildList* children = layout->Children();
    scene::TBaseSceneObject* room = nullptr;
    // Stops at the first match, so a repeated call reuses that room and only runs the setup on it
    // again.
    for (int i = 0; i < children->Count && !room; ++i)
        if (children->Items[i] && foundation::IsInstanceOf(children->Items[i], roomClass->Type()))
            room = children->SceneItem(i);
    if (!room) room = children->AddNew(*roomClass);
    if (room && defaultRoom.Setup) defaultRoom.Setup(room, settings);
    return room;
}

TLayout* FindRoomLayout(scene::TBaseSceneObject* root) {
    if (!root || !root->ChildList) return nullptr;
    scene::TChildList* children = root->ChildList;
    for (int i = 0; i < children->Count; ++i)
        if (auto* layout = dynamic_cast<TLayout*>(children->Items[i])) return layout;
    return nullptr;
}

void RegisterRoomLayoutClasses() {
    using namespace foundation;
    if (!BaseClassRegistry().TryFind("TLayout")) BaseClassRegistry().Register(ClassOf<TLayout>());
}

} // namespace app
