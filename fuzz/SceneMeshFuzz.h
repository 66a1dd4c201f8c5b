#pragma once
// What the mesh fuzz targets share: the render classes on a recording back end, the scene classes,
// a project material list (emptied after every input), and the walk over a loaded mesh object that
// the program makes when it shows one (its batches, bounds, snap points and item info).
#include "tests/render/FakeRender.h"

#include "foundation/BoundingBox.h"
#include "foundation/LogSink.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/MeshObject.h"
#include "scene/Registration.h"

#include <cstddef>
#include <cstdint>

namespace meshfuzz {

// Once per process: the classes, the recording back end (quiet) and the log sink (dropped).
inline void SetUpOnce() {
    static bool done = [] {
        render::RegisterRenderClasses();
        scene::RegisterSceneClasses();
        static auto* setup = new render::fake::TFakeRenderSetup;
        (void)setup;
        render::fake::FakeRecording() = false;
        foundation::SetFoundationLogRoutine([](int, const std::string&, bool) {});
        return true;
    }();
    (void)done;
}

// The project's materials and the texture list keep what they held before the input.
class TProjectScope {
public:
    TProjectScope()
        : materials_(foundation::TBaseObject::New<render::TMaterialList>(nullptr)),
          textures_(render::TextureResources), textureCount_(textures_ ? textures_->Count : 0) {
        render::ProjectMaterials = materials_.get();
    }
    ~TProjectScope() {
        render::ProjectMaterials = nullptr;
        materials_.reset();
        if (textures_)
            while (textures_->Count > textureCount_)
                textures_->Delete(textures_->Count - 1);
    }
    TProjectScope(const TProjectScope&) = delete;
    TProjectScope& operator=(const TProjectScope&) = delete;

private:
    foundation::TOwned<render::TMaterialList> materials_;
    render::TTexturesList* textures_;
    int textureCount_;
};

// What a frame and a pick ask of a loaded object.
inline void Walk(scene::TMeshObject* object) {
    object->EnsureMesh();
    foundation::TBox3d box;
    object->GetBoundingBox(box, nullptr);
    (void)object->GetModelBounds(nullptr);
    foundation::TVec3d point, normal;
    object->IntersectSegment({0.1, 0.2, 10}, {0, 0, -1}, point, normal);
    object->SetModelOrigin(0, -1, -1);
    object->EnsureMesh();
}

} // namespace meshfuzz
