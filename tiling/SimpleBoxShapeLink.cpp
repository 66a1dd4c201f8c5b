#include "tiling/SimpleBoxShapeLink.h"

#include "foundation/BaseLists.h"
#include "scene/ValueObjects.h"
#include "tiling/SimpleBox.h"

namespace tiling {

// The plan shapes join here.
TBoxShape* NewBoxShape(const foundation::TBaseClass&, TSimpleBox*, bool) {
    return nullptr;
}
bool IsBoxShapeClass(const foundation::TBaseClass&) {
    return false;
}
foundation::TBaseObject* ShapeObject(TBoxShape*) {
    return nullptr;
}
const foundation::TBaseClass* ShapeClass(TBoxShape*) {
    return nullptr;
}
void FreeShape(TBoxShape*& shape) {
    shape = nullptr;
}
void IncludeBoxFields(TSimpleBox* box) {
    box->Include(box->EdgeMaterial, box->Height, box->Planes, box->ProxyCaps, box->CeilingCap, box->FloorCap,
                 box->Materials, box->BoundingCube);
}
foundation::TBaseList* ShapeParameterList(TBoxShape*) {
    return nullptr;
}
int ShapeParameterCount(TBoxShape*) {
    return 0;
}
scene::TDoubleObject* ShapeParameter(TBoxShape*, int) {
    return nullptr;
}
scene::TDoubleObject* ShapePlaneParameter(TBoxShape*, int) {
    return nullptr;
}
void ShapePlaneMoved(TBoxShape*, TSimpleBoxPlane*) {}
void ShapeDrawDimensions(TBoxShape*, render::TRenderPass&) {}
void ShapeLoadSettings(TBoxShape*, foundation::TSettings*) {}
void ShapeSaveSettings(TBoxShape*, foundation::TSettings*) {}

} // namespace tiling
