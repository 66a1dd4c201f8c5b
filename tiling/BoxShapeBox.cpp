#include "tiling/BoxShapeBox.h"

namespace tiling {

using foundation::TVec3d;

// The box lands separately; until then a shape has no box.
TSimpleBox* BoxOfShapeOwner(foundation::TObject*) {
    return nullptr;
}
bool BoxSeenFromInside(TSimpleBox*) {
    return false;
}
int BoxPlaneCount(TSimpleBox*) {
    return 0;
}
TSimpleBoxPlane* BoxPlane(TSimpleBox*, int) {
    return nullptr;
}
TSimpleBoxPlane* BoxAddPlane(TSimpleBox*) {
    return nullptr;
}
void BoxReplacePlanes(TSimpleBox*, const std::vector<const char*>&) {}
void BoxRebuildGeometry(TSimpleBox*) {}
void BoxResetCaches(TSimpleBox*) {}
void BoxInvalidateMeshes(TSimpleBox*) {}
void BoxRefit(TSimpleBox*) {}
void BoxRebuildProxyCaps(TSimpleBox*) {}
TVec3d PlanePosition(TSimpleBoxPlane*) {
    return {0, 0, 0};
}
void StorePlanePosition(TSimpleBoxPlane*, const TVec3d&) {}
int PlaneIndex(TSimpleBoxPlane*) {
    return -1;
}
std::string PlaneLetter(TSimpleBoxPlane*) {
    return {};
}
double PlaneWidth(TSimpleBoxPlane*) {
    return 0;
}

} // namespace tiling
