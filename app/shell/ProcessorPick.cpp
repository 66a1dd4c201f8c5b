/*
 * Answers what lies under the mouse and where that is in space. The pick methods first make sure
 * through RenderPickPass that the pick image is current and then read objects out of it.
 * ProjectToWorkingPlane turns a screen position into a point on the working object's plane.
 * PickPoint builds on both: it starts from the working point, tries to snap it to points and then
 * to bands, and otherwise moves it onto the picked object. It also updates the caller's
 * TPickState, so the same state must be passed from call to call.
 */
#include "app/shell/Processor.h"

#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "scene/SceneObject.h"
#include "scene/SnapCandidates.h"

#include <cmath>
#include <memory>

namespace app {

namespace {

using foundation::TVec3d;

// Rows 0 to 2 of a matrix are the axes of the frame and row 3 is its origin; the fourth component
// is dropped.
TVec3d RowOf(const foundation::TMat4d& m, int row) {
    return {m[row].x, m[row].y, m[row].z};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pick passes

void TProcessor::PickObjects(int x, int y, int kind, foundation::TBaseList* list, int radius) {
    if (!list) return;
    // Cleared before anything can fail, so without a context the caller gets an empty list and not
    // the previous result.
    list->Clear();
    RenderPickPass(kind, false);
    if (Context) Context->PickObjectsAt(x, y, radius, list);
}

void TProcessor::PickObjectsInRect(const render::TRect& rect, foundation::TBaseList* list, int kind) {
    if (!list) return;
    list->Clear();
    RenderPickPass(kind, false);
    if (Context) Context->PickObjectsInRect(rect, list);
}

bool TProcessor::ProjectToWorkingPlane(TPickState& state, TVec3d& screenPoint, TVec3d& point) {
    bool result = true;
    if (!Context) return false;
    // This point stands when there is no working object, when FreePoint is set or when the ray
    // misses the plane.
    point = Context->UnprojectScreenPoint(screenPoint.x, screenPoint.y);
    scene::TBaseSceneObject* obj = state.WorkingObject;
    if (!obj || state.FreePoint) return result;
    auto* plane = dynamic_cast<IWorkingPlaneObject*>(obj);
    TVec3d normal;
    // An object that takes its parent's frame but has no parent falls back to the world's Z axis.
    if (plane && plane->TakesParentFrame())
        normal = obj->Parent ? RowOf(obj->Parent->ChildFrameMatrix(), 2) : TVec3d{0, 0, 1};
    else
        normal = RowOf(obj->AbsoluteMatrix(), 2);
    const TVec3d planeOrigin = plane ? plane->PlaneOrigin() : RowOf(obj->AbsoluteMatrix(), 3);
    const TVec3d adjusted = plane ? plane->AdjustedOrigin() : planeOrigin;
    TVec3d origin, direction, hit;
    Context->ScreenPointToRay(screenPoint.x, screenPoint.y, origin, direction);
    if (render::IntersectRayWithPlane(origin, direction, planeOrigin, normal, hit)) {
        // The hit is shifted by the same offset that leads from the plane's origin to the adjusted
        // one: with origin (0,0,0), adjusted (0,0,5) and hit (2,3,0) the point becomes (2,3,5).
        point = foundation::Vec3dAdd(hit, foundation::Vec3dSub(adjusted, planeOrigin));
        // The caller's screen position is overwritten to match the shifted point. A depth outside
        // 0 to 1 makes the result false, but both points keep their new values; the negated test
        // also catches NaN.
        screenPoint = Context->ProjectToScreen(point);
        if (!(screenPoint.z >= 0 && screenPoint.z <= 1)) result = false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The snapping pick's collector

namespace {

void OfferSnapPoints(scene::TSnapInfoList& list, foundation::TObject* source,
                     scene::TSnapPointCallback callback) {
    // A null source, or one that is no snap point source, adds nothing.
    if (auto* snapSource = dynamic_cast<scene::ISnapPointSource*>(source))
        snapSource->EnumSnapPoints(&list, callback, &list);
}

} // namespace

// Without a context both frames are the identity matrix, so the list can still be built.
TSnapInfoCollector::TSnapInfoCollector(render::TRenderContext* context, double radius,
                                       std::uint16_t allowedKinds, const TVec3d& cursor)
    : list_(std::make_unique<scene::TSnapInfoList>(
          context, context ? context->CameraMatrix : foundation::IdentityMat4d,
          context ? context->ViewMatrix : foundation::IdentityMat4d, radius, allowedKinds, cursor)) {}

// Defined here because the header only forward-declares TSnapInfoList, and the unique_ptr needs
// the complete type to delete it.
TSnapInfoCollector::~TSnapInfoCollector() = default;

void TSnapInfoCollector::AddPointCandidates(foundation::TObject* source) {
    OfferSnapPoints(*list_, source, &scene::TSnapInfoList::PointCallback);
}

void TSnapInfoCollector::AddXCandidates(foundation::TObject* source) {
    OfferSnapPoints(*list_, source, &scene::TSnapInfoList::XCallback);
}

void TSnapInfoCollector::AddYCandidates(foundation::TObject* source) {
    OfferSnapPoints(*list_, source, &scene::TSnapInfoList::YCallback);
}

bool TSnapInfoCollector::SnapPoint(TVec3d& point, foundation::TObject*& object) {
    return list_->SnapPoint(point, object);
}

bool TProcessor::PickPoint(TPickState& state, TVec3d& screenPoint, int& distanceFromPress,
                           int& moveSinceLastPick, foundation::TObject*& picked, TVec3d& normal,
                           TVec3d& point, TVec3d& rayDirection, TVec3d& rayOrigin, std::uint16_t snapSetting,
                           std::uint32_t snapFlags, int bandPickKind, int tolerance,
                           ISnapCollector* collector) {
    picked = nullptr;
    // 1. The working point.
    TVec3d working{0, 0, 0};
    // The result is ignored on purpose of the flow below, which needs only the point. screenPoint
    // may have moved, and all later steps use the moved position.
    ProjectToWorkingPlane(state, screenPoint, working);
    // 3. The collector of the candidates (made for the screen point the working plane gave).
    ISnapCollector neverSnaps;
    std::unique_ptr<TSnapInfoCollector> own;
    if (!collector && Context)
        own = std::make_unique<TSnapInfoCollector>(Context, tolerance, snapSetting, screenPoint);
    // The caller's collector wins, then the one made here; the base that never snaps serves only
    // when there is no context either.
    ISnapCollector& snaps = collector ? *collector : own ? *own : neverSnaps;
    // 2.
    auto roundedDistance = [](const TVec3d& a, const TVec3d& b) {
        // Distance in whole pixels, depth left out: an offset of 3 and 4 gives 5.
        return static_cast<int>(std::lround(std::hypot(a.x - b.x, a.y - b.y)));
    };
    distanceFromPress = roundedDistance(state.PressPoint, screenPoint);
    moveSinceLastPick = 0;
    // 4. The objects under the point.
    foundation::TOwned<foundation::TBaseList> list(
        foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
    // With a working object the pick uses kind 1, otherwise kind 0.
    PickObjects(static_cast<int>(std::lround(screenPoint.x)), static_cast<int>(std::lround(screenPoint.y)),
                state.WorkingObject ? 1 : 0, list.get(), tolerance);
    foundation::TObject* subObject = nullptr;
    scene::TBaseSceneObject* pickedObject = nullptr;
    if (list->Count > 0) {
        // Only the first entry becomes the picked object; the others still offer snap points in
        // step 5. Data[0] belongs to Items[0] and holds its sub-object.
        pickedObject = dynamic_cast<scene::TBaseSceneObject*>(list->Items[0]);
        if (pickedObject) {
            picked = pickedObject;
            subObject = static_cast<foundation::TObject*>(list->Data[0]);
            // LastPickPoint stays where this object was first hit, so the move grows while the
            // mouse remains on it: first hit at (100,100), now at (103,104), gives 5. A different
            // object restarts the measurement at 0, while hitting nothing leaves the state alone.
            if (pickedObject == state.LastPicked) {
                moveSinceLastPick = roundedDistance(state.LastPickPoint, screenPoint);
            } else {
                state.LastPicked = pickedObject;
                state.LastPickPoint = screenPoint;
            }
        }
    }
    // 5. Snap points of the picked objects.
    bool snapped = false;
    foundation::TObject* snappedTo = nullptr;
    if (snapFlags & 1) {
        for (int i = 0; i < list->Count; ++i)
            snaps.AddPointCandidates(list->Items[i]);
        snapped = snaps.SnapPoint(working, snappedTo);
    }
    // 6. Bands.
    if (!snapped && (snapFlags & 6)) {
        const int width = Context ? static_cast<int>(Context->Width) : 0;
        const int height = Context ? static_cast<int>(Context->Height) : 0;
        const int x = static_cast<int>(std::lround(screenPoint.x)),
                  y = static_cast<int>(std::lround(screenPoint.y));
        foundation::TOwned<foundation::TBaseList> band(
            foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
        if (snapFlags & 2) {
            // A vertical strip over the full height: x 200, tolerance 5 and height 600 give 195 to
            // 205 by 0 to 600. If bandPickKind differs from the kind of step 4, this renders a new
            // pick pass, which the horizontal strip then shares.
            PickObjectsInRect({x - tolerance, 0, x + tolerance, height}, band.get(), bandPickKind);
            for (int i = 0; i < band->Count; ++i)
                snaps.AddXCandidates(band->Items[i]);
        }
        if (snapFlags & 4) {
            PickObjectsInRect({0, y - tolerance, width, y + tolerance}, band.get(), bandPickKind);
            for (int i = 0; i < band->Count; ++i)
                snaps.AddYCandidates(band->Items[i]);
        }
        // Asked once after both strips, so that X and Y candidates are weighed together.
        snapped = snaps.SnapPoint(working, snappedTo);
    }
    // The object snapped to is marked.
    if (snapped)
        if (scene::TBaseSceneObject* source = scene::AsSceneObject(snappedTo)) source->SetSnapHit(true);
    // 7. Outputs.
    point = working;
    if (Context) {
        // A snapped point may lie away from the mouse, so the ray is taken through that point and
        // not through the screen position.
        if (snapped)
            Context->GetViewRayForPoint(point, rayOrigin, rayDirection);
        else
            Context->ScreenPointToRay(screenPoint.x, screenPoint.y, rayOrigin, rayDirection);
    }
    // Without a picked object the normal is simply the ray's direction.
    normal = pickedObject ? RowOf(pickedObject->ChildFrameMatrix(), 2) : rayDirection;
    if (!snapped && pickedObject) {
        auto* subScene = dynamic_cast<scene::TBaseSceneObject*>(subObject);
        // A sub-object that is a scene object is intersected in place of the whole object.
        if (subScene) {
            subScene->IntersectSegment(rayOrigin, rayDirection, point, normal);
        } else if (!pickedObject->IntersectSegment(rayOrigin, rayDirection, point, normal)) {
            // The pick has a tolerance, so the ray can pass beside the object it found. The plane
            // through the origin of the object's child frame, normal to its Z axis, then supplies
            // the point.
            const foundation::TMat4d& frame = pickedObject->ChildFrameMatrix();
            TVec3d hit;
            normal = RowOf(frame, 2);
            if (render::IntersectRayWithPlane(rayOrigin, rayDirection, RowOf(frame, 3), normal, hit))
                point = hit;
        }
    }
    // Tells only whether the point snapped; whether an object was hit is seen from picked.
    return snapped;
}

} // namespace app
