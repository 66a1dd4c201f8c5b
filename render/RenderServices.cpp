/*
 * Holds the renderer's shared settings and scene values, along with one replaceable device-reset
 * callback. InitRenderPass copies the light position, floor height and reflection state from here
 * into the pass record. ResetRenderServices returns everything to its starting state.
 */
#include "render/RenderServices.h"

namespace render {

scene::TScene* ProjectScene = nullptr;
TMaterialList* ProjectMaterials = nullptr;
bool ShadowsAvailable = false;
bool SomethingMoving = false;
bool HideBehindWalls = false;
int DisableMirrors = 1;
int LargeCacheEnabled = 1;
int MaxVertexPerBuffer = 0;
std::int32_t MaxMirrorReflections = 1;
float LightAttenuatorMin = 1.0f, LightAttenuatorOffset = 0.0f, LightAttenuatorFactor = 0.3f,
      LightAttenuatorUnused = 0.0f;
bool ShaderFileOverrides = false;
foundation::TVec3d SceneLightPosition{0, 0, 0};
double SceneFloorHeight = 0.0;

namespace {
TDeviceResetHandler resetHandler;
}

void SetDeviceResetHandler(TDeviceResetHandler handler) {
    resetHandler = handler;
}

TDeviceResetHandler DeviceResetHandler() {
    return resetHandler;
}

// True means only that a handler was installed and called; its outcome isn't reported.
bool CallDeviceResetHandler() {
    if (!resetHandler.Routine) return false;
    resetHandler.Routine(resetHandler.Self);
    return true;
}

bool ReflectionsSuspended() {
    // With DisableMirrors at 0, reflections stay on even during movement.
    return SomethingMoving && DisableMirrors != 0;
}

// Repeats the initial values above, so a changed default must be edited in both places. Pointers
// are cleared without freeing their objects.
void ResetRenderServices() {
    resetHandler = {};
    ProjectScene = nullptr;
    ProjectMaterials = nullptr;
    ShadowsAvailable = false;
    SomethingMoving = false;
    HideBehindWalls = false;
    DisableMirrors = 1;
    LargeCacheEnabled = 1;
    MaxVertexPerBuffer = 0;
    MaxMirrorReflections = 1;
    LightAttenuatorMin = 1.0f;
    LightAttenuatorOffset = 0.0f;
    LightAttenuatorFactor = 0.3f;
    LightAttenuatorUnused = 0.0f;
    ShaderFileOverrides = false;
    SceneLightPosition = {0, 0, 0};
    SceneFloorHeight = 0.0;
}

} // namespace render
