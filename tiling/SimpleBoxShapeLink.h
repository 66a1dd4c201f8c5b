#pragma once
// What the box and its planes ask of the box's plan shape, in one place.
#include "foundation/BaseClass.h"

#include <string>

namespace foundation {
class TBaseList;
class TSettings;
} // namespace foundation
namespace render {
struct TRenderPass;
} // namespace render
namespace scene {
class TDoubleObject;
} // namespace scene

namespace tiling {

class TBoxShape;
class TSimpleBox;
class TSimpleBoxPlane;

// A new shape of the class under the box; for loading its default planes and parameters are not
// made. Nil when the class is not a plan shape.
TBoxShape* NewBoxShape(const foundation::TBaseClass& cls, TSimpleBox* box, bool forLoading);
bool IsBoxShapeClass(const foundation::TBaseClass& cls);
foundation::TBaseObject* ShapeObject(TBoxShape* shape);
const foundation::TBaseClass* ShapeClass(TBoxShape* shape);
void FreeShape(TBoxShape*& shape);
// The box's included sub-objects, in their order (the shape among them).
void IncludeBoxFields(TSimpleBox* box);
// The shape's parameters (the list and its items).
foundation::TBaseList* ShapeParameterList(TBoxShape* shape);
int ShapeParameterCount(TBoxShape* shape);
scene::TDoubleObject* ShapeParameter(TBoxShape* shape, int index);
// The parameter that measures the side of the plane of that index, or nil.
scene::TDoubleObject* ShapePlaneParameter(TBoxShape* shape, int index);
void ShapePlaneMoved(TBoxShape* shape, TSimpleBoxPlane* plane);
void ShapeDrawDimensions(TBoxShape* shape, render::TRenderPass& pass);
// The settings keys of the shape's parameters (section = the shape's class name).
void ShapeLoadSettings(TBoxShape* shape, foundation::TSettings* settings);
void ShapeSaveSettings(TBoxShape* shape, foundation::TSettings* settings);

} // namespace tiling
