#pragma once
// The scene: a project's (or a print sheet's) 3D world with its root object, the active camera,
// the shadow cube and the light attenuator, and the rendering passes that draw it.
//
// A frame (TScene::Render) runs an optional shadow pass that renders the scene from the light into
// a cube texture, the main pass that walks the tree once (opaque geometry drawn, transparent
// geometry queued), the second pass that draws the queued elements in queue order, then the screen
// images. A frame that raised keeps its message; every later frame draws only that message.
//
// Static branches may be merged into a branch cache (TBranchCache, material batches); objects that
// cannot be merged go into the branch's drawn-before and drawn-after lists and draw one by one.
//
// Records of the scene:
//   0x101201 ID; 0x102042 the active camera's ID (4 bytes; the camera is set after the load);
//   sub-objects 0x102041 the root, 0x102043 the snapshots.
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/VectorTypes.h"
#include "render/MeshData.h"
#include "scene/SceneObject.h"
#include "scene/SceneServices.h"

#include <cstdint>
#include <string>

namespace render {
class TRenderContext;
class TCubeTexture;
class TTextureFilterer;
struct TRenderPass;
} // namespace render

namespace scene {

class TScene;
class TCamera;
class TBaseObjectsList;

inline constexpr std::uint32_t tagSceneActiveCamera = 0x102042;
inline constexpr std::uint32_t roleSceneRoot = 0x102041;
inline constexpr std::uint32_t roleSceneSnapshots = 0x102043;
inline constexpr std::uint32_t tagRootObject = 0x101211;

// Caller flags of a frame.
inline constexpr std::uint32_t sfShadows = 4;

// Flags of BuildBranchCache.
inline constexpr std::uint32_t bcOwnGeometryOnly = 1;
inline constexpr std::uint32_t bcNoSplit = 2;
inline constexpr std::uint32_t bcForce = 4;
inline constexpr std::uint32_t bcUnowned = 8;
inline constexpr std::uint32_t bcMirrorsAsGeometry = 16;

// The size, name and format of the shadow cube.
inline constexpr int ShadowCubeSize = 256;
inline constexpr const char* ShadowCubeName = "SceneShadow";
inline constexpr const char* CubemapDepthName = "CubemapDS";

// A branch's material batches; never journalled.
class TBranchCache : public render::TMaterialMeshes {
public:
    std::uint8_t OwnGeometryOnly = 0;
    void InitTracking(foundation::TObject* owner) override;
};

// The filter of a batch record: whether an object may join the cache.
struct TBatchFilter {
    bool (*Routine)(void* self, TBaseSceneObject* obj) = nullptr;
    void* Self = nullptr;
    bool Refuses(TBaseSceneObject* obj) const { return Routine && !Routine(Self, obj); }
};

// What a branch cache is built with.
class TBatchContext {
public:
    TBranchCache* Cache = nullptr;
    TBaseObjectsList* DrawnAfter = nullptr;
    TBaseObjectsList* DrawnBefore = nullptr;
    TLightSource Light;
    TMat4d InverseRoot = foundation::IdentityMat4d;
    TBatchFilter Filter;
    bool OwnGeometryOnly = false;
    bool MirrorsAsGeometry = false;
};

// Adds an object's own geometry, then (unless the batch keeps to the own geometry) its children.
void CollectBatches(TBaseSceneObject* obj, TBatchContext& batch);

// Draws the objects of a batch list, each in its parent's child frame under the pass matrix.
void RenderBatchList(TBaseObjectsList* list, render::TRenderPass& pass);
void RenderBatchListPlain(TBaseObjectsList* list, render::TRenderPass& pass);

// The shadow pass and the cube map rendering.
void RenderShadowPass(TScene* scene, bool rebuild, render::TRenderContext* context);
void EndShadowPass(TScene* scene);
void RenderCubeMap(render::TCubeTexture* texture, TScene* scene, const foundation::TVec4d& position);
render::TCubeTexture* CreateCubeRenderTexture(TScene* scene, int size, const std::string& name,
                                              const foundation::TVec4d& position, std::uint8_t format);

// The root of a scene's tree.
class TSceneRootObject : public TBaseSceneObject {
public:
    void WriteClusters(TClusterWriteContext& context) override;
    int ReadCluster(TClusterReadContext& context) override;
    // Only with LargeCacheEnabled or flag 4; otherwise the root has no cache.
    TBaseObject* BuildBranchCache(std::uint32_t flags) override;
};

using TSceneRootClass = const foundation::TBaseClass* (*)();

class TScene : public TBaseObject, public foundation::IClusteredIO, public IScene {
public:
    // Fields, in their documented order.
    TBaseObject* ScreenImages = nullptr; // owned; made on first use (scene/ScreenImages.h)
    TBaseSceneObject* Root = nullptr;    // owned, included
    TBaseSceneObject* ActiveCamera = nullptr;
    TBaseObjectsList* Selection = nullptr; // ID 0
    TNotifyEvent OnCameraChanged;
    std::string ErrorMessage;
    TBaseObject* Snapshots = nullptr; // owned, included: the stored views (TSnapshots)
    render::TCubeTexture* ShadowCube = nullptr;
    render::TTextureFilterer* ShadowFilterer = nullptr; // owned
    foundation::TVec4s LightAttenuator{1.0f, 0.0f, 0.3f, 0.0f};
    foundation::TVec4s SecondLight{0, 0, 0, 0};
    std::uint8_t ShadowValid = 0;
    std::uint32_t ShadowBuilds = 0; // how many times the shadow cube was drawn

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Unlink(TBaseObject* other) override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // --- virtual operations added, in slot order
    virtual const foundation::TBaseClass* RootClass();
    virtual void WriteClusters(TClusterWriteContext& context);
    virtual int ReadCluster(TClusterReadContext& context);
    virtual TChildAnswer SubObjectForTag(TClusterReadContext& context, std::uint32_t tag);

    // --- frames
    void Render(render::TRenderContext* context, std::uint32_t flags);
    void RenderPlain(render::TRenderContext* context, std::uint32_t flags);
    void RenderMainPass(render::TRenderPass& pass);
    void ReleaseResources();

    // --- IScene
    void InvalidateShadow() override { ShadowValid = 0; }
    TBaseObject* SceneObject() override { return this; }

    void SetActiveCamera(TBaseSceneObject* camera);
    void CollectSelected(foundation::TBaseList* list);
    TBaseObjectsList* SelectedObjects();

    // --- IClusteredIO
    void Write(TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(TClusterReadContext& context) override { return ReadCluster(context); }
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string&,
                             const std::string&, std::uint32_t id) override {
        // The root takes the recorded ID (a file load keeps its own and maps the stored one).
        if (role == roleSceneRoot && Root && id != 0 && !context.UseIDMap) Root->SetID(id);
        return SubObjectForTag(context, role);
    }

    // Stores and links the active camera without journal or event (off-screen renders that put
    // a camera of their own in place for a while).
    void LinkActiveCamera(TBaseSceneObject* camera);

private:
    void SetCameraFromLoad(TObject*& obj);
};

// A missing scene is allowed.
void InvalidateShadow(TScene* scene);

// How the kept message of a failed frame is drawn: the context's 2D renderer at (x, y, z) with the
// colour, font and size. Until one is installed the message is not drawn.
struct TFrameMessageRoutine {
    void (*Routine)(render::TRenderContext* context, const std::string& text, const foundation::TVec3d& at,
                    std::uint32_t colour, const std::string& font, int size) = nullptr;
};
void SetFrameMessageRoutine(TFrameMessageRoutine routine);
// Installs the routine that queues the message on the context's overlay renderer: a text at the
// point (top-left aligned), or at the middle of the view when the point does not show in it.
void InstallOverlayFrameMessage();

// The screen images of a scene, drawn after the main pass (scene/ScreenImages.h installs them):
// the first with its corner at (x1, y1), the second at (x2, y2), in pixels from the top-left.
struct TScreenImagesRoutines {
    void (*Draw)(TBaseObject* images, render::TRenderPass& pass, int x1, int y1, int x2, int y2) = nullptr;
    bool (*GetVisible)(TBaseObject* images) = nullptr;
    void (*SetVisible)(TBaseObject* images, bool visible) = nullptr;
    void (*Release)(TBaseObject* images) = nullptr;
};
void SetScreenImagesRoutines(const TScreenImagesRoutines& routines);

} // namespace scene
