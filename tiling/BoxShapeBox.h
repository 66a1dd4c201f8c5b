#pragma once
// What a plan shape asks of its box and the box's planes: one place, so that the shapes read the
// same whatever the box keeps. Every operation accepts a nil box or plane and then does nothing
// (or answers 0 / empty).
#include "foundation/VectorTypes.h"

#include <string>
#include <vector>

namespace foundation {
class TObject;
}

namespace tiling {

class TSimpleBox;
class TSimpleBoxPlane;

// The box that owns a shape (the shape's owner), nil when the owner is no box.
TSimpleBox* BoxOfShapeOwner(foundation::TObject* owner);
bool BoxSeenFromInside(TSimpleBox* box);
int BoxPlaneCount(TSimpleBox* box);
TSimpleBoxPlane* BoxPlane(TSimpleBox* box, int index);
// A new plane at the end of the box's planes (index, frame vectors, the box's PlaneAdded).
TSimpleBoxPlane* BoxAddPlane(TSimpleBox* box);
// The planes list locked, emptied, one plane per letter added, unlocked.
void BoxReplacePlanes(TSimpleBox* box, const std::vector<const char*>& letters);
void BoxRebuildGeometry(TSimpleBox* box);
void BoxResetCaches(TSimpleBox* box);
void BoxInvalidateMeshes(TSimpleBox* box);
// Command 75 to the box.
void BoxRefit(TSimpleBox* box);
void BoxRebuildProxyCaps(TSimpleBox* box);

foundation::TVec3d PlanePosition(TSimpleBoxPlane* plane);
// Journalled, without notification.
void StorePlanePosition(TSimpleBoxPlane* plane, const foundation::TVec3d& position);
int PlaneIndex(TSimpleBoxPlane* plane);
std::string PlaneLetter(TSimpleBoxPlane* plane);
// The distance from the plane's corner to the next plane's corner.
double PlaneWidth(TSimpleBoxPlane* plane);

} // namespace tiling
