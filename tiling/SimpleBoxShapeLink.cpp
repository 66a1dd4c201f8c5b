/*
 * Forwards what the box and its planes ask of the plan shape, so that callers need only forward
 * declarations of it. A nil shape stands for a box without one: queries then answer nil or zero,
 * and the parameter, drawing and settings calls do nothing.
 */
#include "tiling/SimpleBoxShapeLink.h"

#include "foundation/BaseLists.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/SimpleBox.h"

#include <typeinfo>

namespace tiling {

TBoxShape* NewBoxShape(const foundation::TBaseClass& cls, TSimpleBox* box, bool forLoading) {
    if (!IsBoxShapeClass(cls)) return nullptr;
    if (forLoading) return TBoxShape::CreateForLoading(cls, box);
    // Create answers with the general base type, so the result is cast. An object that proves not
    // to be a shape is freed at once, because the caller gets only nil and could not free it.
    foundation::TBaseObject* made = cls.Create(box);
    auto* shape = dynamic_cast<TBoxShape*>(made);
    if (!shape) foundation::FreeObject(made);
    return shape;
}

bool IsBoxShapeClass(const foundation::TBaseClass& cls) {
    return cls.InheritsFrom(typeid(TBoxShape));
}

// Converting to the base class needs the complete shape type, which callers holding only the
// forward declaration lack.
foundation::TBaseObject* ShapeObject(TBoxShape* shape) {
    return shape;
}

const foundation::TBaseClass* ShapeClass(TBoxShape* shape) {
    return shape ? foundation::ClassOfObject(shape) : nullptr;
}

void FreeShape(TBoxShape*& shape) {
    foundation::FreeAndNil(shape);
}

void IncludeBoxFields(TSimpleBox* box) {
    box->Include(box->EdgeMaterial, box->Height, box->Planes, box->ProxyCaps, box->CeilingCap, box->FloorCap,
                 box->Shape, box->Materials, box->BoundingCube);
}

foundation::TBaseList* ShapeParameterList(TBoxShape* shape) {
    return shape ? shape->Parameters : nullptr;
}

int ShapeParameterCount(TBoxShape* shape) {
    // A shape whose parameter list is nil counts as having no parameters, so loops over the count
    // need no check of their own.
    return shape && shape->Parameters ? shape->Parameters->Count : 0;
}

scene::TDoubleObject* ShapeParameter(TBoxShape* shape, int index) {
    return shape ? shape->Parameter(index) : nullptr;
}

scene::TDoubleObject* ShapePlaneParameter(TBoxShape* shape, int index) {
    return shape ? shape->PlaneParameter(index) : nullptr;
}

void ShapePlaneMoved(TBoxShape* shape, TSimpleBoxPlane* plane) {
    if (shape) shape->PlaneMoved(plane);
}

void ShapeDrawDimensions(TBoxShape* shape, render::TRenderPass& pass) {
    if (shape) shape->DrawDimensions(pass);
}

void ShapeLoadSettings(TBoxShape* shape, foundation::TSettings* settings) {
    if (shape) shape->LoadSettings(settings);
}

void ShapeSaveSettings(TBoxShape* shape, foundation::TSettings* settings) {
    if (shape) shape->SaveSettings(settings);
}

} // namespace tiling
