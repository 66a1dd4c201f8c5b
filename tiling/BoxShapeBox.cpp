/*
 * Passes a plan shape's questions and changes on to its box and the box's planes. A shape starts
 * from its owner, which counts as a box only if the cast succeeds, and then reaches planes by list
 * index. Replacing the planes uses the same step that appends a single plane, inside one list
 * update. Corners are read and written through the plane's Position object.
 */
#include "tiling/BoxShapeBox.h"

#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "tiling/BoxPlanes.h"
#include "tiling/SimpleBox.h"
#include "tiling/TileSurface.h"

#include <cmath>

namespace tiling {

using foundation::TVec3d;

TSimpleBox* BoxOfShapeOwner(foundation::TObject* owner) {
    return dynamic_cast<TSimpleBox*>(owner);
}

bool BoxSeenFromInside(TSimpleBox* box) {
    return box && box->SeenFromInside != 0;
}

int BoxPlaneCount(TSimpleBox* box) {
    return box && box->Planes ? box->Planes->Count : 0;
}

TSimpleBoxPlane* BoxPlane(TSimpleBox* box, int index) {
    if (!box || !box->Planes || index < 0 || index >= box->Planes->Count) return nullptr;
    return box->Planes->Plane(index);
}

TSimpleBoxPlane* BoxAddPlane(TSimpleBox* box) {
    if (!box || !box->Planes) return nullptr;
    auto* plane = box->Planes->AddNew<TSimpleBoxPlane>();
    if (!plane) return nullptr;
    // Index and frame come before PlaneAdded, so the box is told of a plane that knows its place.
    // The letter is still unset then, as BoxReplacePlanes gives it afterwards.
    plane->Index = box->Planes->Count - 1;
    plane->TransformTarget();
    box->PlaneAdded(plane);
    return plane;
}

void BoxReplacePlanes(TSimpleBox* box, const std::vector<const char*>& letters) {
    if (!box || !box->Planes) return;
    box->Planes->BeginUpdate();
    try {
        box->Planes->Clear();
        for (const char* letter : letters)
            if (TSimpleBoxPlane* plane = BoxAddPlane(box)) plane->Letter = letter;
    } catch (...) {
        // An exception must also close the update, or the BeginUpdate above would stay unmatched.
        box->Planes->EndUpdate();
        throw;
    }
    box->Planes->EndUpdate();
}

void BoxRebuildGeometry(TSimpleBox* box) {
    if (box) box->RebuildGeometry();
}

void BoxResetCaches(TSimpleBox* box) {
    if (box) box->ResetCaches();
}

void BoxInvalidateMeshes(TSimpleBox* box) {
    if (box) box->InvalidateMeshes();
}

void BoxRefit(TSimpleBox* box) {
    if (!box) return;
    foundation::TCommandParamsPtr params = foundation::CreateCommandParams(cmRefit);
    box->ExecuteCommand(cmRefit, params.get());
}

void BoxRebuildProxyCaps(TSimpleBox* box) {
    if (box) box->RebuildProxyCaps();
}

TVec3d PlanePosition(TSimpleBoxPlane* plane) {
    return plane && plane->Position ? plane->Position->GetValue() : TVec3d{0, 0, 0};
}

void StorePlanePosition(TSimpleBoxPlane* plane, const TVec3d& position) {
    if (plane && plane->Position) plane->Position->StorePoint(position);
}

int PlaneIndex(TSimpleBoxPlane* plane) {
    return plane ? plane->Index : -1;
}

std::string PlaneLetter(TSimpleBoxPlane* plane) {
    return plane ? plane->Letter : std::string();
}

double PlaneWidth(TSimpleBoxPlane* plane) {
    // The width is asked of the callbacks, because it depends on the next plane too; without
    // callbacks it is 0.
    return plane && plane->Callbacks ? plane->Callbacks->PlaneWidth(plane) : 0.0;
}

} // namespace tiling
