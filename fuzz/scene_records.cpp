// Loading of damaged scene-object and child-list records: never a crash, a leak or a cycle in the
// tree. Each input is read as a run of parts into a small scene tree, forward with the ID map (a
// file load) and then again as a backward replay of an undo step (objects are found by their IDs,
// children are deleted, restored, moved and reordered), after which the tree is walked.
#include "fuzz/SceneFuzzTree.h"

#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>

using namespace foundation;
using namespace scene;

namespace {

// Walks the tree as the program does after a load: every node's matrices, bounds and commands.
int Walk(TBaseSceneObject* obj, int depth) {
    if (depth > 64) return 0;
    obj->AbsoluteMatrix();
    obj->InverseAbsoluteMatrix();
    int n = 1;
    if (obj->ChildList)
        for (int i = 0; i < obj->ChildList->Count; ++i)
            if (TBaseSceneObject* child = obj->ChildList->SceneItem(i)) n += Walk(child, depth + 1);
    return n;
}

void LoadParts(const std::uint8_t* data, std::size_t size, bool backwards) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<TBaseSceneObject> root = scenefuzz::MakeTree();
    for (int part = 0; part < 4; ++part) {
        int result = LoadClusterFile(stream, root.get(), 0, backwards ? ctUndoStep : ctProject, nullptr,
                                     !backwards, backwards);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
    Walk(root.get(), 0);
    TBox3d box;
    root->GetTotalBounds(box, nullptr);
    TCommandParamsBase params;
    root->ExecuteCommand(cmDeselect, &params);
}

// Asks every object of a loaded scene what a frame, a pick and a property panel ask.
void WalkScene(TBaseSceneObject* obj, int depth) {
    if (!obj || depth > 64) return;
    obj->AbsoluteMatrix();
    obj->InverseAbsoluteMatrix();
    obj->GeometryMatrix();
    TBox3d box;
    obj->GetBoundingBox(box, nullptr);
    TVec3d point, normal;
    obj->IntersectSegment({0.1, 0.2, 10}, {0, 0, -1}, point, normal);
    if (auto* geometry = dynamic_cast<TGeometryObject*>(obj)) {
        TVec3d size;
        geometry->GetSize(size);
        geometry->HasGeometry();
        geometry->ResizeTo({0.5, 0.5, 0.5}, 1 | 2 | 8);
    }
    if (auto* mirror = dynamic_cast<TMirror*>(obj)) {
        TVec3d size;
        mirror->GetSize(size);
        mirror->BuildQuad();
        mirror->ResizeTo({0.5, 0.5, 0.5}, 1 | 2 | 8);
        mirror->SetSizeComponent(1, 0.7);
        mirror->ZAxis->SetPoint({0.2, 0.3, 1});
    }
    if (auto* camera = dynamic_cast<TCamera*>(obj)) {
        double f[6];
        camera->GetFrustum(640, 480, f);
        camera->GetEyeMatrix();
        camera->GetInverseEyeMatrix();
        camera->Pan({0.1, 0.1, 0.1});
    }
    if (obj->ChildList)
        for (int i = 0; i < obj->ChildList->Count; ++i)
            WalkScene(obj->ChildList->SceneItem(i), depth + 1);
}

void LoadScene(const std::uint8_t* data, std::size_t size, bool backwards) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<TScene> scene = scenefuzz::MakeMirrorScene();
    for (int part = 0; part < 4; ++part) {
        int result = LoadClusterFile(stream, scene.get(), 0, backwards ? ctUndoStep : ctProject, nullptr,
                                     !backwards, backwards);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
    WalkScene(scene->Root, 0);
    if (auto* camera = dynamic_cast<TCommonCamera*>(scene->ActiveCamera))
        if (scene->Root->ChildList && scene->Root->ChildList->Count > 0)
            camera->FitToObjects(scene->Root->ChildList->SceneItem(0), nullptr, nullptr, nullptr);
    TCommandParamsBase params;
    scene->ExecuteCommand(cmRealign, &params);
    scene->ExecuteCommand(cmDeleteSelected, &params);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoadParts(data, size, false);
    LoadParts(data, size, true);
    LoadScene(data, size, false);
    LoadScene(data, size, true);
    return 0;
}
