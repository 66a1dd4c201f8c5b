// Loading of damaged saves of a room box (its planes, caps, shape and records): never a crash or
// a leak. Each input is read into the fuzz scene as a run of project parts with the ID map (a
// file load) and again as a backward replay of an undo step; then every box of the tree is asked
// what a frame, the plan view, the property panel and the quantity calculation ask.
#include "fuzz/RoomBoxFuzzTree.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/MaterialTree.h"
#include "foundation/Streams.h"
#include "geometry/Contours.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace foundation;
using namespace tiling;

namespace {

// A material tree that keeps nothing.
class TNullTree : public IMaterialTree {
public:
    IMaterialTree* AddOrUpdateMaterialNode(const std::string&, TObject*, TMaterialChangedHandler,
                                           const std::string&) override {
        return this;
    }
    IMaterialTree* AddMaterialNode(const std::string&, TObject*, TMaterialChangedHandler,
                                   const std::string&) override {
        return this;
    }
    bool RemoveMaterialNode(TObject*) override { return false; }
    int MaterialNodeCount() override { return 0; }
    IMaterialTree* MaterialNode(int) override { return nullptr; }
    TObject* NodeKeyObject() override { return nullptr; }
    std::string NodeMaterialName() override { return {}; }
};

void AskSurface(TTileSurface* surface) {
    TVec3d size;
    surface->GetSize(size);
    TBox3d box;
    surface->GetBoundingBox(box, nullptr);
    surface->BuildMesh();
    TOwned<geometry::TContours> visible(surface->VisibleContour(nullptr));
}

void AskBox(TSimpleBox* box) {
    TBox3d bounds;
    box->GetBoundingBox(bounds, nullptr);
    box->PlanBounds();
    box->ChildFrameMatrix();
    box->InverseChildFrameMatrix();
    box->RebuildGeometry();
    for (int i = 0; i < box->Planes->Count; ++i)
        if (TSimpleBoxPlane* plane = box->Planes->Plane(i)) {
            AskSurface(plane);
            TVec3d point;
            int h = 0, v = 0;
            plane->CornerLabel(point, h, v);
            TPlaneSlice* offset = plane->GetCeilingOffset(true);
            offset->SetValue(offset->Value + 0.1);
            plane->WallHeight->SetValue(plane->WallHeight->Value);
        }
    for (TSimpleBoxCap* cap : {box->CeilingCap, box->FloorCap})
        if (cap) AskSurface(cap);
    TNullTree tree;
    TGetMaterialsParams materials;
    materials.Tree = &tree;
    box->ExecuteCommand(cmGetMaterials, &materials);
    box->Selected = 1;
    TBoxShapeParams edit;
    edit.Index = 1;
    edit.Status = ekFinal;
    const double value = 2.5;
    edit.SetNewValue(&value, sizeof value);
    box->ExecuteCommand(cmBoxDimensions, &edit);
    box->SetCaps(static_cast<std::uint8_t>(box->CapMask ^ cmCeilingWanted));
}

void Walk(scene::TBaseSceneObject* obj, int depth) {
    if (!obj || depth > 32) return;
    if (auto* box = dynamic_cast<TSimpleBox*>(obj)) {
        AskBox(box);
        for (TSimpleBoxCap* cap : {box->CeilingCap, box->FloorCap})
            if (cap) Walk(cap, depth + 1);
        for (int i = 0; i < box->Planes->Count; ++i)
            Walk(box->Planes->SceneItem(i), depth + 1);
    }
    if (obj->ChildList)
        for (int i = 0; i < obj->ChildList->Count; ++i)
            Walk(obj->ChildList->SceneItem(i), depth + 1);
}

void Load(const std::uint8_t* data, std::size_t size, bool backwards) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<scene::TScene> scene = roomboxfuzz::MakeScene();
    for (int part = 0; part < 4; ++part) {
        const int result = LoadClusterFile(stream, scene.get(), 0, backwards ? ctUndoStep : ctProject,
                                           nullptr, !backwards, backwards);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
    Walk(scene->Root, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Load(data, size, false);
    Load(data, size, true);
    return 0;
}
