#pragma once
// The scene the room box fuzz target reads into (and its seed inputs were written from): a room
// (a box seen from inside) with a skewed corner and one locked side, a lowered wall with a
// ceiling offset, both caps, and a free-standing box standing on the room's floor; made with the
// same IDs every time.
#include "foundation/BaseClass.h"
#include "foundation/Matrices.h"
#include "scene/Scene.h"
#include "tiling/BoxShape.h"
#include "tiling/Registration.h"
#include "tiling/SimpleBox.h"

#include <vector>

namespace roomboxfuzz {

// The planes of a w x l rectangle centred at the origin, as the rectangle shape places them.
inline void MakeRectanglePlanes(tiling::TSimpleBox* box, double w, double l) {
    const std::vector<foundation::TVec3d> corners =
        tiling::TRectBoxShape::CornerPoints({0, 0, 0}, w, l, box->SeenFromInside != 0);
    const char* letters[] = {"B", "A", "D", "C"};
    for (int i = 0; i < 4; ++i) {
        auto* plane = box->Planes->AddNew<tiling::TSimpleBoxPlane>();
        plane->Letter = letters[i];
        plane->Position->StorePoint(corners[i]);
    }
    box->RebuildGeometry();
}

// A rectangle shape with its two dimensions, made as a load makes it.
inline void AttachRectangleShape(tiling::TSimpleBox* box, double w, double l) {
    auto* shape = tiling::TBoxShape::CreateForLoading(foundation::ClassOf<tiling::TRectBoxShape>(), box);
    shape->Parameters->AddParameter("Width")->Value = w;
    shape->Parameters->AddParameter("Length")->Value = l;
    box->Shape = shape;
}

inline foundation::TOwned<scene::TScene> MakeScene() {
    using namespace foundation;
    using namespace tiling;
    RegisterTilingClasses();
    SetCurrentObjectID(3000);
    TOwned<scene::TScene> s{TBaseObject::CreateWithID<scene::TScene>(nullptr, 400)};
    auto* room = s->Root->Children()->AddNew<TSimpleBox>();
    room->SetSeenFromInside(true);
    room->Height->SetValue(2.4);
    room->SetBoxShapeClass(&ClassOf<TSkewBoxShape>());
    if (auto* locked = dynamic_cast<TBoxShapeLockedParameter*>(room->Shape->Parameter(TSkewBoxShape::pCD)))
        locked->Locked = 1;
    TSimpleBoxPlane* lowered = room->Planes->Plane(1);
    lowered->WallHeight->SetValue(1.8);
    lowered->GetCeilingOffset(false)->SetValue(1.2);
    room->Planes->MaterialName = "Tiles";
    auto* block = room->FloorCap->Children()->AddNew<TSimpleBox>();
    block->SetPlanMatrix(IdentityMat4d);
    MakeRectanglePlanes(block, 0.6, 0.4);
    block->SetCaps(cmCeilingWanted);
    block->EnsureBoundingCube();
    return s;
}

} // namespace roomboxfuzz
