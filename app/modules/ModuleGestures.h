#pragma once
// What the work modules with a 3D view share of their mouse gestures: the scene's active camera,
// the middle-button pan, the wheel zoom, the rubber band's selection, the pick of a move's point
// and the class test by registered name.
#include "foundation/VectorTypes.h"

#include <cstdint>

namespace foundation {
class TBaseList;
class TObject;
class TMoveParams;
} // namespace foundation
namespace render {
class TRenderContext;
}
namespace scene {
class TBaseSceneObject;
class TCamera;
class TCommonCamera;
class TScene;
} // namespace scene
namespace render {
struct TRect;
}

namespace app {

class TSelectionRegion;
class TProcessor;
class TProjectSettings;
struct TPickState;

// Whether the object is of the class registered under the name, or of a descendant.
bool IsOfClassNamed(foundation::TObject* obj, const char* name);

// The scene's active camera (nil without a scene or a camera).
scene::TCamera* ActiveSceneCamera(scene::TScene* scene);

// The middle-button pan from (lastX, lastY) to (x, y): both points are cast as rays and met with
// the plane through the world origin across the camera's viewing axis; the camera is re-centred
// by the offset between the hits, so that the room follows the pointer. Where a ray misses the
// plane the context's screen delta is taken. False without a camera or a context.
bool PanCameraByPointer(scene::TCamera* camera, render::TRenderContext* context, double lastX, double lastY,
                        double x, double y);

// The wheel: the zoom times 1.05 (1.2 with Shift) for a positive delta, else divided by it.
void ZoomCameraByWheel(scene::TCamera* camera, std::uint8_t shift, int delta);

// The camera presets of command 58: up and back vectors of preset -1 to 4; false for any other.
bool ViewPresetAxes(int preset, foundation::TVec3d& up, foundation::TVec3d& back);

// The camera keys of one 10 ms tick, read through the logged key-state query: the step is 0.04
// (x 2 with Shift, else x 0.5 with Ctrl); Left and Right move along the side vector (up x back,
// turned with invertX), Up and Down along the back vector without its y (forward and back),
// PageUp and PageDown along world Y (turned with invertY), Home and End turn the second rotation
// angle by 0.02. Answers whether a key acted.
bool MoveCameraByKeys(scene::TCamera* camera, bool invertX, bool invertY);

// The left-button look-around by the cursor movement (dx, dy): the rotation's first angle changes
// by dy x sy x 35 / f degrees and the second by -(dx x sx x 35 / f) degrees, f the camera's 35 mm
// focal length, sx +1 (-1 with invertMouseX), sy -1 (+1 with invertMouse). A parallel camera,
// whose focal length is 0, does not turn.
void LookAroundCamera(scene::TCamera* camera, double dx, double dy, bool invertMouseX, bool invertMouse);

// Whether the key is one of the camera keys: PageUp, PageDown, End, Home and the four arrows.
constexpr bool IsCameraKey(std::uint16_t key) {
    return key >= 33 && key <= 40;
}

// A drag that turns the camera by the cursor movement (dx, dy): with look-around, the camera turns
// in place (LookAroundCamera, with the settings' InvertMouseX and InvertMouse); otherwise it orbits
// the pivot by the arc lengths 0.1 x dy about its side axis and 0.1 x dx about the vertical.
void TurnCameraByPointer(scene::TCamera* camera, bool lookAround, const foundation::TVec3d& pivot, double dx,
                         double dy, const TProjectSettings* settings);

// The view presets of command 58, -1 to 4: the camera's flight target looks along the preset's
// back vector with its up vector, from the origin with the camera's zoom and frustum, framed on
// the layout (its centre becomes the pivot); in perspective its far plane becomes 100, in
// parallel its zoom shrinks to 0.8. Then the camera flies there. False for any other preset.
bool FlyToViewPreset(scene::TCommonCamera* camera, int preset, scene::TBaseSceneObject* layout,
                     const render::TRect* viewport, foundation::TVec3d& pivot);

// The camera reset of the modules that frame the room: the camera stands at the origin with the
// near plane 0.1 and the view angle 90; in perspective it takes the focal length and frames the
// layout from its direction, in parallel it frames the layout and zooms out to 0.8; the framed
// centre becomes the pivot; last the far plane becomes 100.
void ResetCameraToRoom(scene::TCommonCamera* camera, double focalLength, scene::TBaseSceneObject* layout,
                       const render::TRect* viewport, foundation::TVec3d& pivot);

// A finished rubber band: without Shift or Ctrl every selected object outside the region is
// deselected first; then the region's objects are selected, added or toggled by the shift state.
void SelectRegionObjects(TSelectionRegion* region, scene::TScene* scene, std::uint8_t shift);

// The objects under (x, y) as the controller's pick finds them, into the list (emptied first);
// whether one of them is selected (a press there moves the selection).
bool PickHitsSelection(TProcessor* controller, float x, float y, foundation::TBaseList* picked);

// A move starts at (x, y): the pick record forgets its working and last picked objects, and the
// point becomes its press point.
void StartMovePick(TPickState& pick, double x, double y);
// The snap setting of the modules' picks: every snap kind is allowed (the snap flags switch
// snapping on and off).
inline constexpr std::uint16_t AllSnapKinds = 0xFFFF;
// The pick of a move's point (x, y): the controller's PickPoint with the module's pick record
// fills the ray, the hit point and the normal, and the two pixel distances: PickX the pointer's
// travel since the last pick of the same object, PickY its distance from the press. With snap
// flag 1 the point snaps to the points the objects under it offer. Without a controller only the
// distance from the press is known. Answers the object picked (nil: none).
foundation::TObject* PickMovePoint(TProcessor* controller, TPickState& pick, foundation::TMoveParams& move,
                                   double x, double y, std::uint32_t snapFlags, int tolerance);

} // namespace app
