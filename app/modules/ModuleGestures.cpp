/*
 * Turns pointer, wheel and key input into camera changes, and regions and points on the screen
 * into selections and picks. Most camera functions write straight to the camera they are given;
 * the flight to a preset prepares that camera's flight camera as the goal and then starts it. A
 * move pick takes two steps: StartMovePick stores the press point in the caller's pick state, and
 * PickMovePoint measures from it. Nothing is kept here between calls, and a null camera makes a
 * camera function do nothing.
 */
#include "app/modules/ModuleGestures.h"

#include "app/modules/Modules.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"

#include <cmath>
#include <typeinfo>

namespace app {

using namespace foundation;

// Tests the object's run-time type, so a base pointer to a derived object works; a null object or
// an unregistered name gives false.
bool IsOfClassNamed(TObject* obj, const char* name) {
    if (!obj) return false;
    const TBaseClass* cls = BaseClassRegistry().TryFind(name);
    return cls && TypeInheritsFrom(typeid(*obj), cls->Type());
}

scene::TCamera* ActiveSceneCamera(scene::TScene* scene) {
    return scene ? dynamic_cast<scene::TCamera*>(scene->ActiveCamera) : nullptr;
}

bool PanCameraByPointer(scene::TCamera* camera, render::TRenderContext* context, double lastX, double lastY,
                        double x, double y) {
    if (!camera || !context) return false;
    // Both pointer rays are cut with the plane through the world origin whose normal is the third
    // row of the camera's matrix.
    const TMat4d eye = camera->AbsoluteMatrix();
    const TVec3d axis{eye[2].x, eye[2].y, eye[2].z};
    TVec3d o1, d1, o2, d2, a, b;
    context->ScreenPointToRay(lastX, lastY, o1, d1);
    context->ScreenPointToRay(x, y, o2, d2);
    const TVec3d origin{0, 0, 0};
    if (render::IntersectRayWithPlane(o1, d1, origin, axis, a) &&
        render::IntersectRayWithPlane(o2, d2, origin, axis, b)) {
        // The camera moves against the pointer by the offset between the two hits.
        camera->CenterOn(Vec3dSub(a, b));
    } else {
        // Without two hits there is no offset to take, so the pointer's screen delta is converted
        // instead.
        camera->Pan(context->ScreenDeltaToWorld(x - lastX, y - lastY));
    }
    return true;
}

// The sign of delta counts, not its size. Up multiplies and down divides by the same factor, so
// opposite steps cancel: zoom 2 goes to 2.1 and back to 2.
void ZoomCameraByWheel(scene::TCamera* camera, std::uint8_t shift, int delta) {
    if (!camera) return;
    const double factor = (shift & shShift) ? 1.2 : 1.05;
    camera->SetZoom(delta > 0 ? camera->Zoom * factor : camera->Zoom / factor);
}

namespace {

constexpr int vkEnd = 35, vkHome = 36;

bool KeyDown(int virtualKey) {
    // The key state is negative while the key is held, because its high bit is set.
    return services::LoggedGetKeyState(virtualKey) < 0;
}

} // namespace

// Back points from the scene towards the eye: preset 0 looks down from +Y, -1 up from below, and 1
// to 4 look from +Z, -X, -Z and +X. An unknown preset leaves both vectors untouched.
bool ViewPresetAxes(int preset, TVec3d& up, TVec3d& back) {
    switch (preset) {
    case 0: up = {0, 0, -1}, back = {0, 1, 0}; return true;
    case -1: up = {0, 0, 1}, back = {0, -1, 0}; return true;
    case 1: up = {0, 1, 0}, back = {0, 0, 1}; return true;
    case 2: up = {0, 1, 0}, back = {-1, 0, 0}; return true;
    case 3: up = {0, 1, 0}, back = {0, 0, -1}; return true;
    case 4: up = {0, 1, 0}, back = {1, 0, 0}; return true;
    default: return false;
    }
}

bool MoveCameraByKeys(scene::TCamera* camera, bool invertX, bool invertY) {
    if (!camera) return false;
    // The step is per call: 0.04, or 0.08 with Shift and 0.02 with Control; Shift wins when both
    // are held.
    const double step = 0.04 * (KeyDown(vkShift) ? 2.0 : KeyDown(vkControl) ? 0.5 : 1.0);
    const double cx = invertX ? -1.0 : 1.0, cy = invertY ? -1.0 : 1.0;
    const TVec3d up = camera->YAxis->GetValue(), back = camera->ZAxis->GetValue();
    const TVec3d side = Vec3dCross(up, back);
    // Dropping y keeps Up and Down level. The vector is not rescaled, so a tilted camera walks
    // slower: back (0, 0.6, 0.8) gives 0.8 of the step.
    const TVec3d flatBack{back.x, 0, back.z};
    TVec3d position = camera->Position->GetValue();
    bool moved = false, acted = false;
    auto move = [&](int key, const TVec3d& along, double amount) {
        if (!KeyDown(key)) return;
        position = Vec3dAdd(position, Vec3dScale(along, amount));
        moved = true;
    };
    move(vkLeft, side, -step * cx);
    move(vkRight, side, step * cx);
    move(vkUp, flatBack, -step);
    move(vkDown, flatBack, step);
    move(vkPrior, {0, 1, 0}, step * cy);
    move(vkNext, {0, 1, 0}, -step * cy);
    // Held keys add up in the local position and are written once. Opposite keys cancel but still
    // count as movement.
    if (moved) camera->Position->SetPoint(position);
    acted = moved;
    double turn = 0;
    if (KeyDown(vkHome)) turn += 0.02;
    if (KeyDown(vkEnd)) turn -= 0.02;
    if (turn != 0 && camera->Rotation) {
        camera->Rotation->SetComponent(1, camera->Rotation->GetValue().y + turn);
        acted = true;
    }
    return acted;
}

void LookAroundCamera(scene::TCamera* camera, double dx, double dy, bool invertMouseX, bool invertMouse) {
    if (!camera || !camera->Rotation || !camera->IsPerspective()) return;
    const double f = camera->FocalLength();
    // The negated test also rejects NaN, which would otherwise reach the rotation through the
    // division below.
    if (!(f > 0) || !std::isfinite(f)) return;
    const double sx = invertMouseX ? -1.0 : 1.0, sy = invertMouse ? 1.0 : -1.0;
    // Radians per pixel, shrinking as the focal length grows: 1 degree at 35, half a degree at 70.
    const double perDegree = 3.14159265358979323846 / 180.0 * 35.0 / f;
    const TVec3d r = camera->Rotation->GetValue();
    camera->Rotation->SetComponent(0, r.x + dy * sy * perDegree);
    camera->Rotation->SetComponent(1, r.y - dx * sx * perDegree);
}

// The pivot matters for orbiting alone and the inversion settings for looking around alone; null
// settings mean no inversion.
void TurnCameraByPointer(scene::TCamera* camera, bool lookAround, const TVec3d& pivot, double dx, double dy,
                         const TProjectSettings* settings) {
    if (!camera) return;
    if (lookAround)
        LookAroundCamera(camera, dx, dy, settings && settings->InvertMouseX,
                         settings && settings->InvertMouse);
    else
        camera->OrbitAround(pivot, 0.1 * dy, 0.1 * dx);
}

bool FlyToViewPreset(scene::TCommonCamera* camera, int preset, scene::TBaseSceneObject* layout,
                     const render::TRect* viewport, TVec3d& pivot) {
    TVec3d up, back;
    if (!camera || !ViewPresetAxes(preset, up, back)) return false;
    scene::TCommonAnimateCamera* flight = camera->FlightCamera();
    flight->Position->SetPoint({0, 0, 0});
    flight->SetZoom(camera->Zoom);
    for (int i = 0; i < 6; ++i)
        flight->SetFrustumValue(i, camera->Frustum[i]);
    flight->SetPerspective(camera->IsPerspective());
    flight->YAxis->SetPoint(up);
    flight->ZAxis->SetPoint(back);
    // The fit comes after the projection and axes are set, since it depends on the direction of
    // view. Without a layout the flight camera stays at the origin and the pivot is unchanged.
    if (layout) flight->FitToObjects(layout, nullptr, viewport, &pivot);
    if (flight->IsPerspective())
        flight->SetFrustumValue(scene::fiFar, 100);
    else
        flight->SetZoom(flight->Zoom * 0.8);
    camera->StartFlight(&pivot);
    return true;
}

// Refits the camera without setting its axes here; focalLength is used in perspective alone.
void ResetCameraToRoom(scene::TCommonCamera* camera, double focalLength, scene::TBaseSceneObject* layout,
                       const render::TRect* viewport, TVec3d& pivot) {
    if (!camera) return;
    camera->Position->SetPoint({0, 0, 0});
    camera->SetFrustumValue(scene::fiNear, 0.1);
    camera->SetViewAngle(90);
    if (camera->IsPerspective()) {
        camera->SetFocalLength(focalLength);
        if (layout) camera->FitToObjects(layout, nullptr, viewport, &pivot);
    } else {
        if (layout) camera->FitToObjects(layout, nullptr, viewport, &pivot);
        camera->SetZoom(camera->Zoom * 0.8);
    }
    camera->SetFrustumValue(scene::fiFar, 100);
}

// Without Shift or Ctrl the region replaces the selection: selected objects outside it are
// deselected first, while those inside keep their state until SelectPicked runs.
void SelectRegionObjects(TSelectionRegion* region, scene::TScene* scene, std::uint8_t shift) {
    if (region && scene && !(shift & (shShift | shCtrl))) {
        // The selection is gathered into a temporary list, so deselecting does not disturb the
        // loop.
        TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
        scene->CollectSelected(selected.get());
        for (int i = 0; i < selected->Count; ++i) {
            auto* obj = dynamic_cast<scene::TBaseSceneObject*>(selected->Items[i]);
            if (obj && (!region->Picked || region->Picked->IndexOf(obj) < 0)) obj->SetSelected(false);
        }
    }
    if (region) region->SelectPicked(shift);
}

// Refills the caller's list and leaves the hits there. A selected object anywhere in it counts,
// not just the first.
bool PickHitsSelection(TProcessor* controller, float x, float y, TBaseList* picked) {
    if (!picked) return false;
    picked->Clear();
    if (controller) controller->PickObjects(static_cast<int>(x), static_cast<int>(y), 0, picked, 0);
    for (int i = 0; i < picked->Count; ++i)
        if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(picked->Items[i]); obj && obj->Selected)
            return true;
    return false;
}

void StartMovePick(TPickState& pick, double x, double y) {
    pick.WorkingObject = nullptr;
    pick.LastPicked = nullptr;
    pick.PressPoint = {x, y, 0};
}

TObject* PickMovePoint(TProcessor* controller, TPickState& pick, TMoveParams& move, double x, double y,
                       std::uint32_t snapFlags, int tolerance) {
    TVec3d screen{x, y, 0};
    // Distance from the press in whole pixels: from (10, 10) to (13, 14) gives 5.
    int fromPress = static_cast<int>(std::lround(std::hypot(x - pick.PressPoint.x, y - pick.PressPoint.y)));
    int sinceLast = 0;
    TObject* hit = nullptr;
    if (controller)
        controller->PickPoint(pick, screen, fromPress, sinceLast, hit, move.HitNormal, move.HitPoint,
                              move.RayDirection, move.RayOrigin, AllSnapKinds, snapFlags, 0, tolerance);
    // PickX and PickY carry distances here, not coordinates. Without a controller PickX is 0, the
    // hit is null and the other hit fields keep their old values.
    move.PickX = sinceLast;
    move.PickY = fromPress;
    move.HitObject = hit;
    return hit;
}

} // namespace app
