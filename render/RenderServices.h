#pragma once
// What the render layer and the scene need of the application shell: the device-reset handler, the
// current project's scene and materials, and process-wide switches and settings. The shell sets
// them; until it does they hold their defaults.
#include "foundation/VectorTypes.h"

#include <cstdint>

namespace scene {
class TScene;
} // namespace scene

namespace render {

class TMaterialList;

// The device-reset handler the application controller installs: lets the project release its
// render resources, releases every list's device objects, frees the current context and makes a
// new one.
struct TDeviceResetHandler {
    void (*Routine)(void* self) = nullptr;
    void* Self = nullptr;
};
void SetDeviceResetHandler(TDeviceResetHandler handler);
TDeviceResetHandler DeviceResetHandler();
// Calls the handler; false when none is installed.
bool CallDeviceResetHandler();

// The current project's scene and materials (nil while no project exists).
extern scene::TScene* ProjectScene;
extern TMaterialList* ProjectMaterials;

// The device was made with a pixel shader major version of at least 3.
extern bool ShadowsAvailable;
// A camera flight runs or an object is being dragged.
extern bool SomethingMoving;
// The hide-behind-walls switch.
extern bool HideBehindWalls;

// Settings (section Common: DisableMirrors; section Render: the others).
extern int DisableMirrors;     // 1: no reflections or shadows while something moves
extern int LargeCacheEnabled;  // 1: the scene root builds its branch cache
extern int MaxVertexPerBuffer; // 0: batches are not split
// How deep mirrors reflect: a mirror seen in reflections this deep is drawn as its surface alone.
extern std::int32_t MaxMirrorReflections;
extern float LightAttenuatorMin, LightAttenuatorOffset, LightAttenuatorFactor, LightAttenuatorUnused;
// Developer setting: shader sources and the cube filter source may come from files in the program
// folder instead of the program's own resources (off by default).
extern bool ShaderFileOverrides;

// The scene's process-wide light position and floor height.
extern foundation::TVec3d SceneLightPosition;
extern double SceneFloorHeight;

// Reflections and shadows are suspended: something moves and DisableMirrors is on.
bool ReflectionsSuspended();

// Every value above back to its default (tests).
void ResetRenderServices();

} // namespace render
