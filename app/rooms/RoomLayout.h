#pragma once
// The room layout: the scene object under the project scene's root that holds the project's room
// and its boxes (fixed ID 50), registered as "TLayout" so that project files name it. A new
// project's layout gets one room of rectangular plan through InitDefaultRoom.
//
// The room model comes with its own layer: it registers its room class as "TRoom" and installs the
// routine that gives a new room the rectangle shape and that shape's saved settings from
// "conf.ini". Without a registered room class the layout stays empty (the log says so).
#include "scene/SceneObject.h"

#include <cstdint>

namespace foundation {
class TSettings;
}

namespace app {

inline constexpr std::uint32_t RoomLayoutID = 50;

class TLayout : public scene::TBaseSceneObject {
public:
    void InitTracking(foundation::TObject* owner) override;
};

// What the room model installs: gives a room of the registered room class the rectangular plan
// shape and loads that shape's settings ([<shape class>] BoxHeight and the shape's dimensions).
struct TDefaultRoomRoutine {
    void (*Setup)(scene::TBaseSceneObject* room, foundation::TSettings* settings) = nullptr;
};
void SetDefaultRoomRoutine(TDefaultRoomRoutine routine);
TDefaultRoomRoutine DefaultRoomRoutine();

// The layout's first child of the registered "TRoom" class, made when missing, set up by the
// installed routine with the settings (nil settings: the routine gets nil). Answers the room, or
// nil when no room class is registered.
scene::TBaseSceneObject* InitDefaultRoom(TLayout* layout, foundation::TSettings* settings);

// The first child of the root that is a TLayout; nil when none.
TLayout* FindRoomLayout(scene::TBaseSceneObject* root);

// Registers TLayout by name (again: nothing).
void RegisterRoomLayoutClasses();

} // namespace app
