/*
 * Turns pointer and wheel input into camera moves, region selection and move picks on a scene. The
 * functions keep no state of their own: a drag's memory lives in the caller's pick state, which is
 * reset at the press and then read on each later pick. Null cameras, regions and controllers are
 * tolerated.
 */
#include "app/ModuleGestures.h"

#include "app/Modules.h"
#include "app/Processor.h"
#include "app/SelectionRegion.h"
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"

#include <cmath>
#include <typeinfo>

namespace app {

using namespace foundation;

// A null object or a name the registry cannot find gives false.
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
    const TMat4d eye = camera->AbsoluteMatrix();
    const TVec3d axis{eye[2].x, eye[2].y, eye[2].z};
    TVec3d o1, d1, o2, d2, a, b;
    context->ScreenPointToRay(lastX, lastY, o1, d1);
    context->ScreenPointToRay(x, y, o2, d2);
    // Both rays meet one plane through the world origin, perpendicular to the third row of the
    // camera matrix. Hits at x = 5 and then x = 7 give an offset of -2.
    const TVec3d origin{0, 0, 0};
    if (render::IntersectRayWithPlane(o1, d1, origin, axis, a) &&
        render::IntersectRayWithPlane(o2, d2, origin, axis, b)) {
        // The camera moves against the pointer by the offset between the two hits.
        camera->CenterOn(Vec3dSub(a, b));
    } else {
        // If either ray misses the plane there is no offset to use, so the screen delta is
        // converted instead.
        camera->Pan(context->ScreenDeltaToWorld(x - lastX, y - lastY));
    }
    return true;
}

void ZoomCameraByWheel(scene::TCamera* camera, std::uint8_t shift, int delta) {
    if (!camera) return;
    const double factor = (shift & shShift) ? 1.2 : 1.05;
    // Only the sign of delta counts, and zero zooms out. Dividing by the same factor makes
    // opposite steps cancel: with shift, 1.0 goes to 1.2 and back.
    camera->SetZoom(delta > 0 ? camera->Zoom * factor : camera->Zoom / factor);
}

void SelectRegionObjects(TSelectionRegion* region, scene::TScene* scene, std::uint8_t shift) {
    // Without shift or ctrl the region replaces the selection, so objects outside it are
    // deselected first.
    if (region && scene && !(shift & (shShift | shCtrl))) {
        TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
        scene->CollectSelected(selected.get());
        for (int i = 0; i < selected->Count; ++i) {
            auto* obj = dynamic_cast<scene::TBaseSceneObject*>(selected->Items[i]);
            // Objects already in the region keep their selection; with no Picked list, every
            // collected scene object is deselected.
            if (obj && (!region->Picked || region->Picked->IndexOf(obj) < 0)) obj->SetSelected(false);
        }
    }
    if (region) region->SelectPicked(shift);
}

// Call at the press, since PickMovePoint measures from PressPoint.
void StartMovePick(TPickState& pick, double x, double y) {
    pick.WorkingObject = nullptr;
    pick.LastPicked = nullptr;
    pick.PressPoint = {x, y, 0};
}

TObject* PickMovePoint(TProcessor* controller, TPickState& pick, TMoveParams& move, double x, double y,
                       std::uint32_t snapFlags, int tolerance) {
    TVec3d screen{x, y, 0};
    // Straight-line distance from the press, rounded: (10, 10) to (13, 14) gives 5.
    int fromPress = static_cast<int>(std::lround(std::hypot(x - pick.PressPoint.x, y - pick.PressPoint.y)));
    int sinceLast = 0;
    TObject* hit = nullptr;
    if (controller)
        controller->PickPoint(pick, screen, fromPress, sinceLast, hit, move.HitNormal, move.HitPoint,
                              move.RayDirection, move.RayOrigin, AllSnapKinds, snapFlags, 0, tolerance);
    // Without a controller the hit is null and the ray and hit fields keep their earlier values.
    move.PickX = sinceLast;
    move.PickY = fromPress;
    move.HitObject = hit;
    return hit;
}

} // namespace app
