// Loading of damaged saves of laid tile surfaces: never a crash or a leak. Each input is read as a
// project file into a fresh scene; whatever loads is then drawn (main and plain pass on a recording
// back end), batched into a branch cache and measured, and its rows refilled, as the program does
// after opening a project.
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/UserMessages.h"
#include "render/RenderPass.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tests/render/FakeRender.h"
#include "tiling/Registration.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace foundation;
using namespace tiling;

namespace {

struct TBackEnd {
    render::fake::TFakeRenderSetup Setup;
    render::fake::TFakeContext* Context = nullptr;
    TBackEnd() {
        auto* factory = Setup.Manager->Factory;
        Context = new render::fake::TFakeContext(Setup.Manager, factory->ImmediateRenderClass,
                                                 factory->OverlayRenderClass);
        Context->BackBufferWidth = 64;
        Context->BackBufferHeight = 64;
        Setup.Manager->Add(Context);
        Context->SetViewportRect({0, 0, 64, 64}, false, 0, 1);
        render::CurrentContext = Context;
        render::fake::FakeRecording() = false;
    }
};

void Exercise(scene::TScene* scene, render::TRenderPass& pass, scene::TBaseSceneObject* obj, int depth) {
    if (!obj || depth > 64) return;
    if (auto* surface = dynamic_cast<TTileSurface*>(obj)) {
        surface->Render(pass);
        surface->RenderPlain(pass);
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(surface, batch);
        TBox3d box = EmptyBox3d;
        surface->GetTotalBounds(box, nullptr);
        for (int a = 0; a < surface->Areas->Count; ++a) {
            TTileAreas* bands = surface->Areas->Area(a)->TileAreas;
            TAddRowParams request;
            bands->IsFull(&request);
            for (int b = 0; b < bands->Count; ++b)
                if (bands->Band(b)->Rows) bands->Band(b)->Rows->RefillRows();
        }
    }
    (void)scene;
    if (obj->ChildList)
        for (int i = 0; i < obj->ChildList->Count; ++i)
            Exercise(scene, pass, obj->ChildList->SceneItem(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TBackEnd* backEnd = [] {
        RegisterTilingClasses();
        SetLoggedMessageBoxRoutine([](const std::string&, const std::string&, unsigned) { return 1; });
        return new TBackEnd;
    }();
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<scene::TScene> scene{TBaseObject::CreateWithID<scene::TScene>(nullptr, 901)};
    scene::SetProjectScene(scene.get());
    if (LoadClusterFile(stream, scene.get(), 99, ctProject) == 0) {
        render::TRenderPass pass;
        render::InitRenderPass(pass, scene.get(), backEnd->Context, 0);
        Exercise(scene.get(), pass, scene->Root, 0);
        render::FreeRenderPass(pass);
    }
    scene::SetProjectScene(nullptr);
    scene.reset();
    return 0;
}
