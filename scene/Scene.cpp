/*
 * Draws the frames of a scene and keeps what they share: the camera link, the shadow cube and the
 * text of a failed frame. TScene::Render has the shadow cube redrawn while ShadowValid is zero,
 * binds it, draws the object tree in the main pass and puts the screen images on top. The cube is
 * filled by the same Render, called once for a face with the active camera swapped for a temporary
 * one. An exception in a frame is stored in ErrorMessage, and later frames show only that text.
 * The remaining code edits, saves and loads the scene, with the camera stored as an ID and linked
 * later.
 */
#include "scene/Scene.h"

#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Snapshots.h"

#include <algorithm>
#include <exception>

namespace scene {

using namespace foundation;

namespace {

// One hook serves all scenes. While its Routine is empty, a scene with a stored error draws
// nothing at all.
TFrameMessageRoutine frameMessage;
// Callers test each entry before using it, so an entry may stay empty.
TScreenImagesRoutines screenImages;

render::TRenderContext* ContextOr(render::TRenderContext* context) {
    return context ? context : render::CurrentContext;
}

// Unbinds the shadow cube and, when shadows cannot be drawn now, returns the flag word to the
// default.
void EndShadowPassOn(TScene* scene, render::TRenderContext* context) {
    if (!scene) return;
    // Slot 3 is also where RenderShadowPass binds the cube, so both places must use the same
    // number.
    if (scene->ShadowCube && context) context->SetTexture(3, nullptr);
    if (!render::ShadowsAvailable || render::ReflectionsSuspended()) ApplyRenderFlags(DefaultRenderFlags);
}

// Restores the pieces of shared render state a cube map render changed.
struct TCubeMapState {
    render::TRenderContext* Context;
    TScene* Scene;
    TBaseSceneObject* SavedCamera;
    // Camera, Colour and Depth belong to this struct. They stay null until RenderCubeMap makes
    // them, and Restore frees them.
    TCommonAnimateCamera* Camera = nullptr;
    render::TRenderTarget* Colour = nullptr;
    render::TRenderTarget* Depth = nullptr;
    // Set only after both the depth and the colour target were fetched. Until then Restore must
    // not put them back, as they hold nothing to go back to.
    bool TargetsSaved = false;
    bool ImagesVisible = false;
    bool HideBehindWalls;
    render::TRect Viewport;
    float MinZ, MaxZ;

    // The constructor copies the camera, wall flag and viewport, so it has to run before any of
    // them is changed. It also has to come after the pushes in RenderCubeMap, because Restore pops
    // them.
    TCubeMapState(render::TRenderContext* context, TScene* scene)
        : Context(context), Scene(scene), SavedCamera(scene->ActiveCamera),
          HideBehindWalls(render::HideBehindWalls), Viewport(context->ViewportRect), MinZ(context->MinZ),
          MaxZ(context->MaxZ) {}

    // Undoes the opening steps of RenderCubeMap, popping the matrices in the reverse order of
    // their pushes. It must run exactly once for each cube render, since a second run would pop
    // the caller's own matrices and state.
    void Restore() {
        if (TargetsSaved) {
            TargetsSaved = false;
            Context->SetDepthStencilSurface(*Depth);
            Context->SetRenderTargetSurface(0, *Colour);
        }
        Context->PopMatrix(render::mtProjection);
        Context->PopMatrix(render::mtModelView);
        Context->SetViewportRect(Viewport, false, MinZ, MaxZ);
        Context->PopState();
        // Reopens the caller's scene, which RenderCubeMap ended at its start.
        Context->BeginScene();
        Scene->ActiveCamera = SavedCamera;
        FreeAndNil(Camera);
        FreeAndNil(Colour);
        FreeAndNil(Depth);
        render::HideBehindWalls = HideBehindWalls;
        if (Scene->ScreenImages && screenImages.SetVisible)
            screenImages.SetVisible(Scene->ScreenImages, ImagesVisible);
    }
};

} // namespace

void SetFrameMessageRoutine(TFrameMessageRoutine routine) {
    frameMessage = routine;
}

void InstallOverlayFrameMessage() {
    SetFrameMessageRoutine({[](render::TRenderContext* context, const std::string& text, const TVec3d& at,
                               std::uint32_t colour, const std::string& font, int size) {
        render::T2DRender* overlay = context ? context->OverlayRender : nullptr;
        if (!overlay) return;
        TVec3d s;
        // The right and bottom edges are excluded: with X 0 and Width 800, a point at 799.5 passes
        // and one at 800 does not. The sums are made in double.
        if (context->WorldToScreen(at, s) && s.x >= context->X && s.y >= context->Y &&
            s.x < static_cast<double>(context->X) + context->Width &&
            s.y < static_cast<double>(context->Y) + context->Height) {
            overlay->DrawTextAt(text, at, -1, -1, font, size, 0, colour);
            return;
        }
        // The matrices of a failed frame may show nothing of the point: the middle of the view.
        context->PushMatrix(render::mtModelView);
        context->PushMatrix(render::mtProjection);
        // With both matrices set to identity, the point 0, 0, 0 falls on the centre of clip space
        // whatever the camera was. The two pops below give the context its own matrices back.
        context->SetIdentityMatrix(render::mtModelView);
        context->SetIdentityMatrix(render::mtProjection);
        overlay->DrawTextAt(text, {0, 0, 0}, 0, 0, font, size, 0, colour);
        context->PopMatrix(render::mtProjection);
        context->PopMatrix(render::mtModelView);
    }});
}

void SetScreenImagesRoutines(const TScreenImagesRoutines& routines) {
    screenImages = routines;
}

void InvalidateShadow(TScene* scene) {
    if (scene) scene->InvalidateShadow();
}

// ---------------------------------------------------------------------------------------------
// Branch caches

void TBranchCache::InitTracking(TObject* owner) {
    render::TMaterialMeshes::InitTracking(owner);
    Tracked = false;
}

// Visible only decides about the object's own geometry. The light position is updated for a hidden
// object too, and its children are still asked for their batches.
void CollectBatches(TBaseSceneObject* obj, TBatchContext& batch) {
    if (!obj) return;
    obj->UpdateLightPosition(batch.Light);
    if (obj->Visible) obj->CollectBatchGeometry(batch);
    obj->CollectChildBatches(batch);
}

namespace {

// Shared loop of the two list renderers below, which differ only in the method they call on an
// entry. The model-view matrix is put back on both the normal and the failing path.
template <class Draw>
void RenderBatchListWith(TBaseObjectsList* list, render::TRenderPass& pass, Draw draw) {
    if (!list || list->Count == 0 || !pass.Context) return;
    render::TRenderContext* context = pass.Context;
    TMat4d saved;
    context->GetMatrixOfType(render::mtModelView, saved);
    try {
        for (int i = 0; i < list->Count; ++i) {
            TBaseSceneObject* obj = list->SceneItem(i);
            if (!obj) continue;
            // The matrix is built afresh for each entry as parent frame, then pass matrix, then
            // view, so nothing carries over from the entry before. A listed object is drawn
            // outside its tree and would otherwise lose its parent's placement. The object's own
            // placement is not part of the product.
            TMat4d m = Mat4dMultiply(pass.PassMatrix, context->ViewMatrix);
            if (obj->Parent) m = Mat4dMultiply(obj->Parent->ChildFrameMatrix(), m);
            context->SetMatrixOfType(render::mtModelView, m);
            draw(obj);
        }
    } catch (...) {
        context->SetMatrixOfType(render::mtModelView, saved);
        throw;
    }
    context->SetMatrixOfType(render::mtModelView, saved);
}

} // namespace

void RenderBatchList(TBaseObjectsList* list, render::TRenderPass& pass) {
    RenderBatchListWith(list, pass, [&pass](TBaseSceneObject* obj) { obj->Render(pass); });
}

void RenderBatchListPlain(TBaseObjectsList* list, render::TRenderPass& pass) {
    RenderBatchListWith(list, pass, [&pass](TBaseSceneObject* obj) { obj->RenderPlain(pass); });
}

// ---------------------------------------------------------------------------------------------
// Shadow pass and cube maps

void RenderShadowPass(TScene* scene, bool rebuild, render::TRenderContext* context) {
    // Makes the cube on first use, redraws it when asked or when it is new, and leaves it bound
    // with the received-shadow flags set. EndShadowPassOn is the counterpart that unbinds it.
    context = ContextOr(context);
    if (!scene || !context) return;
    const TVec3d& l = render::SceneLightPosition;
    const TVec4d light{l.x, l.y, l.z, 1.0};
    if (!scene->ShadowCube) {
        render::TCubeTexture* cube =
            CreateCubeRenderTexture(scene, ShadowCubeSize, ShadowCubeName, light, render::fmtG32R32F);
        // Without a cube the frame goes on unshadowed, and creation is tried again at the next
        // call.
        if (!cube) return;
        scene->ShadowCube = cube;
        // The link pairs with TScene::Unlink, which clears the pointer when the cube goes away,
        // and with the BreakLink in Destroy.
        TBaseObject::Link(scene, cube);
        cube->SetMipLevels(1);
        scene->ShadowValid = 0;
        auto& samplers = context->Samplers;
        // Samplers is kept sorted and without duplicates, as binary_search relies on the order.
        // Between "base" and "spec", for example, lower_bound puts "shadow" in the middle.
        if (!std::binary_search(samplers.begin(), samplers.end(), std::string("shadow")))
            samplers.insert(std::lower_bound(samplers.begin(), samplers.end(), std::string("shadow")),
                            "shadow");
        // The creation above has already drawn the faces, but before the shadow map flags were
        // applied, so they have to be drawn again below.
        rebuild = true;
    }
    if (rebuild) {
        ApplyRenderFlags(render::rfShadowMap);
        ++scene->ShadowBuilds;
        RenderCubeMap(scene->ShadowCube, scene, light);
        // RenderCubeMap leaves the context with a scene begun. It is ended for the filter and
        // begun again afterwards.
        context->EndScene(true);
        // Below pixel shader 3 the cube is used as drawn, without filtering.
        if (render::PixelShaderMajor >= 3) {
            if (!scene->ShadowFilterer)
                scene->ShadowFilterer = TBaseObject::New<render::TTextureFilterer>(scene);
            scene->ShadowFilterer->FilterCube(3, scene->ShadowCube);
        }
        context->BeginScene();
        // Set only after drawing and filtering have succeeded. An exception on the way leaves a
        // zero in place, so the cube is not taken for finished.
        scene->ShadowValid = 1;
    }
    if (scene->ShadowValid) {
        ApplyRenderFlags(render::rfShadowsReceived);
        context->SetTexture(3, scene->ShadowCube);
    }
}

void EndShadowPass(TScene* scene) {
    EndShadowPassOn(scene, render::CurrentContext);
}

// Draws the scene as seen from position into the six faces, using the texture's width as the side
// of the square. It expects a begun scene on the current context and hands one back, also when it
// throws.
void RenderCubeMap(render::TCubeTexture* texture, TScene* scene, const TVec4d& position) {
    render::TRenderContext* context = render::CurrentContext;
    if (!texture || !scene || !context) return;
    context->EndScene(true);
    context->PushState();
    context->PushMatrix(render::mtModelView);
    context->PushMatrix(render::mtProjection);
    // Built after the pushes and before the first change. From here on, each way out goes through
    // Restore.
    TCubeMapState state(context, scene);
    try {
        state.Camera = TBaseObject::New<TCommonAnimateCamera>(nullptr);
        // Assigned directly rather than through SetActiveCamera, so this temporary swap makes no
        // journal entry, no link and no OnCameraChanged call.
        scene->ActiveCamera = state.Camera;
        state.Colour = TBaseObject::New<render::TRenderTarget>(nullptr);
        state.Depth = TBaseObject::New<render::TRenderTarget>(nullptr);
        if (scene->ScreenImages && screenImages.GetVisible) {
            // Screen images belong to the user's view, so they are hidden while the faces are
            // drawn.
            state.ImagesVisible = screenImages.GetVisible(scene->ScreenImages);
            if (screenImages.SetVisible) screenImages.SetVisible(scene->ScreenImages, false);
        }
        render::HideBehindWalls = false;
        context->SetLightPosition(Vec3dToVec3s(render::SceneLightPosition));
        context->GetDepthStencil(*state.Depth);
        // If either target cannot be fetched, no face is drawn and only the restoring runs.
        if (state.Depth->Surface && context->GetRenderTarget(0, *state.Colour)) {
            state.TargetsSaved = true;
            TCommonAnimateCamera* camera = state.Camera;
            camera->SetPerspective(true);
            // Geometry beyond a depth of 10 along a face's axis is clipped and leaves no trace in
            // the cube.
            camera->SetFrustumValue(fiNear, 0.01);
            camera->SetFrustumValue(fiFar, 10.0);
            // Six square views of 90 degrees meet exactly at their edges: the tangent of 45
            // degrees is 1, so a view reaches one unit sideways for each unit ahead. Another angle
            // would leave gaps or overlaps.
            camera->SetViewAngle(90);
            const int size = std::max(1, texture->Width);
            render::TDepthStencilSurface* depth = nullptr;
            // One depth surface, found by name, serves all cube renders and is fitted to the size
            // needed now. An entry of another type under that name counts as not found.
            if (render::SurfaceResources) {
                const int at = render::SurfaceResources->IndexOfName(CubemapDepthName);
                depth = at >= 0 ? dynamic_cast<render::TDepthStencilSurface*>(
                                      render::SurfaceResources->GetResource(at))
                                : nullptr;
                if (!depth) depth = context->CreateDepthStencil(CubemapDepthName, size, size, 0);
                if (depth) depth->EnsureSize(size, size, 0);
            }
            context->SetDepthStencil(depth);
            context->SetViewportRect({0, 0, size, size}, false, 0.0f, 1.0f);
            for (int face = 0; face < 6; ++face) {
                TMat4s faceMatrix;
                render::MakeCubeFaceMatrix(face, faceMatrix);
                TMat4d local = Mat4sToMat4d(faceMatrix);
                // The z is negated here because the scale on the next line negates it again: a
                // position z of 2 goes in as -2 and comes out as 2. Only the face's axes keep the
                // mirrored z.
                local[3] = {position.x, position.y, -position.z, position.w};
                local = Mat4dMultiply(local, Mat4dMakeScale({1, 1, -1}));
                camera->Local = local;
                // Local was written directly, so anything the camera derived from the previous
                // face has to be dropped first.
                camera->ResetCaches();
                render::TRenderTarget surface;
                // A face without a surface is skipped and the others are still drawn.
                if (!texture->GetFaceSurface(face, surface)) continue;
                context->SetRenderTargetSurface(0, surface);
                context->BeginScene();
                try {
                    // Texels that no object covers keep the clear value, which is 1.0 in each
                    // channel of a float format.
                    context->Clear(7, 0xFFFFFFFFu, 1.0, 0);
                    context->SetCullMode(2);
                    // This is the ordinary frame routine, so a failure in a face is also stored in
                    // the scene's ErrorMessage before it is thrown on.
                    scene->Render(context, render::rpShadowCube);
                } catch (...) {
                    context->EndScene(true); // the face's scene ends before the state is restored
                    throw;
                }
                context->EndScene(true);
            }
        }
    } catch (...) {
        state.Restore();
        throw;
    }
    state.Restore();
}

// Creates the texture in the shared texture list and fills its faces at once, so the caller gets a
// cube that is already drawn. The result is null without a texture list or when creation fails.
render::TCubeTexture* CreateCubeRenderTexture(TScene* scene, int size, const std::string& name,
                                              const TVec4d& position, std::uint8_t format) {
    if (!render::TextureResources) return nullptr;
    render::TCubeTexture* cube = render::TextureResources->CreateCubeTexture(name, size, size, format);
    if (cube) RenderCubeMap(cube, scene, position);
    return cube;
}

// ---------------------------------------------------------------------------------------------
// TSceneRootObject

void TSceneRootObject::WriteClusters(TClusterWriteContext& context) {
    if (BranchCache && WritesOwnRecords(context, this)) context.Writer->WriteByte(tagRootObject, 1);
    TBaseSceneObject::WriteClusters(context);
}

int TSceneRootObject::ReadCluster(TClusterReadContext& context) {
    // The marker carries nothing to restore. It is claimed here so that the base class is not
    // asked about it.
    if (context.Reader->Tag() == tagRootObject) return rrHandled;
    return TBaseSceneObject::ReadCluster(context);
}

TBaseObject* TSceneRootObject::BuildBranchCache(std::uint32_t flags) {
    // Without the large cache a root builds its branch cache only when the caller passes bcForce.
    if (!render::LargeCacheEnabled && !(flags & bcForce)) return nullptr;
    return TBaseSceneObject::BuildBranchCache(flags);
}

// ---------------------------------------------------------------------------------------------
// TScene

void TScene::Create(TObject* owner) {
    TBaseObject::Create(owner);
    LightAttenuator = {1.0f, 0.0f, 0.3f, 0.0f};
    const TBaseClass* cls = RootClass();
    // A root class that does not yield a TBaseSceneObject gives null here, and the next line falls
    // back to the standard root.
    Root = cls ? dynamic_cast<TBaseSceneObject*>(cls->Create(this)) : nullptr;
    if (!Root) Root = New<TSceneRootObject>(this);
    // The list has no owner, so Destroy has to free it.
    Selection = static_cast<TBaseObjectsList*>(ClassOf<TBaseObjectsList>().CreateWithID(nullptr, 0));
    Snapshots = New<TSnapshots>(this);
}

void TScene::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(Root, Snapshots);
}

void TScene::Destroy() {
    JournalDeleted(this);
    // The global pointers are cleared first, so that nothing reaches this scene through them while
    // its parts are being freed.
    if (render::ProjectScene == this) render::ProjectScene = nullptr;
    if (ProjectScene() == static_cast<IScene*>(this)) SetProjectScene(nullptr);
    // Has to come before Root is freed, because the camera may be an object of that tree.
    LinkActiveCamera(nullptr);
    FreeAndNil(Selection);
    FreeAndNil(Root);
    if (ScreenImages && screenImages.Release) screenImages.Release(ScreenImages);
    FreeAndNil(ScreenImages);
    FreeAndNil(Snapshots);
    if (ShadowCube) {
        render::TCubeTexture* cube = ShadowCube;
        TBaseObject::BreakLink(this, cube);
        ShadowCube = nullptr;
        // The cube lives in the shared texture list and is freed only if the list still holds it.
        // The link and the pointer are gone by then, so the deletion finds nothing to clear in
        // this scene.
        if (render::TextureResources && render::TextureResources->IndexOf(cube) >= 0) FreeObject(cube);
    }
    FreeAndNil(ShadowFilterer);
    TBaseObject::Destroy();
}

// Clears the scene's pointers to an object that is going away. With ShadowCube null and
// ShadowValid zero, the next shadowed frame makes a new cube. A lost camera is not replaced, and
// OnCameraChanged is not called.
void TScene::Unlink(TBaseObject* other) {
    if (other == ActiveCamera) ActiveCamera = nullptr;
    if (other == ShadowCube) {
        ShadowCube = nullptr;
        ShadowValid = 0;
    }
    TBaseObject::Unlink(other);
}

const TBaseClass* TScene::RootClass() {
    return &ClassOf<TSceneRootObject>();
}

// Only moves the link, with no journal entry and no event, which is why Destroy can use it. Edits
// go through SetActiveCamera.
void TScene::LinkActiveCamera(TBaseSceneObject* camera) {
    if (ActiveCamera) TBaseObject::BreakLink(this, ActiveCamera);
    ActiveCamera = camera;
    if (ActiveCamera) TBaseObject::Link(this, ActiveCamera);
}

void TScene::SetActiveCamera(TBaseSceneObject* camera) {
    if (camera == ActiveCamera) return;
    // The journal is told before the pointer changes, while the scene still holds the old camera.
    // Setting the same camera again leaves no entry.
    JournalChanged(this);
    LinkActiveCamera(camera);
    if (OnCameraChanged) OnCameraChanged(this);
}

void TScene::SetCameraFromLoad(TObject*& obj) {
    // Loading accepts only a TCamera, although ActiveCamera can hold other scene objects. Anything
    // else, null included, leaves the camera as it is.
    if (auto* camera = dynamic_cast<TCamera*>(obj)) SetActiveCamera(camera);
}

void TScene::CollectSelected(TBaseList* list) {
    if (Root && list) Root->CollectSelected(list);
}

// The result is the scene's own list, refilled at each call. Callers must not free it, and a later
// call changes what they hold.
TBaseObjectsList* TScene::SelectedObjects() {
    Selection->Clear();
    CollectSelected(Selection);
    return Selection;
}

void TScene::Assign(TBaseObject* source) {
    auto* s = dynamic_cast<TScene*>(source);
    if (!s) {
        TBaseObject::Assign(source);
        return;
    }
    JournalChanged(this);
    if (Root && s->Root) Root->Assign(s->Root);
    SetActiveCamera(s->ActiveCamera);
    TBaseObject::Assign(source);
}

// The switch serves the stored views first. Whatever it did, the command then goes on to the
// object tree and the base class, also when it is already marked as handled.
void TScene::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetPrintItems:
    case cmInitPrintObject:
        if (Snapshots) Snapshots->ExecuteCommand(code, params);
        break;
    case cmNewSnapshot:
        // The stored views keep the new one.
        if (Snapshots) {
            Snapshots->ExecuteCommand(code, params);
            if (params) params->Handled = true;
        }
        break;
    case cmModifySnapshot:
        // Number is an index into the stored views, valid from 0 to Count - 1. Outside that range
        // nothing is changed and Handled is not set. Action 3 overwrites the view in place, so its
        // index stays, while action 4 deletes it and moves the later ones down.
        if (auto* p = dynamic_cast<TModifySnapshotParams*>(params); p && Snapshots)
            if (TBaseList* list = Snapshots->AsBaseList();
                list && p->Number >= 0 && p->Number < list->Count) {
                if (p->Action == 3) {
                    if (auto* target =
                            list->Items[p->Number] ? list->Items[p->Number]->AsBaseObject() : nullptr;
                        target && p->Snapshot && p->Snapshot->AsBaseObject())
                        target->Assign(p->Snapshot->AsBaseObject());
                    p->Handled = true;
                } else if (p->Action == 4) {
                    list->Delete(p->Number);
                    p->Handled = true;
                }
            }
        break;
    default: break;
    }
    if (Root) Root->ExecuteCommand(code, params);
    TBaseObject::ExecuteCommand(code, params);
}

// --- frames

void TScene::Render(render::TRenderContext* context, std::uint32_t flags) {
    if (!context) return;
    // A stored error blocks normal drawing for as long as the text is there, so a failing scene
    // does not throw again at each frame.
    if (!ErrorMessage.empty()) {
        if (frameMessage.Routine)
            frameMessage.Routine(context, ErrorMessage, {0, 0, 0}, 0xFF000000u, "Arial", 10);
        return;
    }
    render::TRenderPass pass;
    render::InitRenderPass(pass, this, context, flags);
    try {
        const bool shadows = render::ShadowsAvailable && (flags & sfShadows);
        // With ShadowValid at 1 the existing cube is only bound, and at 0 it is redrawn first.
        // While reflections are suspended the shadow state is ended instead.
        if (shadows && !pass.ReflectionsSuspended)
            RenderShadowPass(this, !ShadowValid, context);
        else
            EndShadowPassOn(this, context);
        // The context takes these values from the scene at each frame, since it may have drawn
        // another scene before.
        context->LightAttenuator = LightAttenuator;
        context->DebugValues = SecondLight;
        // Without a TCamera the projection already set on the context is used.
        if (auto* camera = dynamic_cast<TCamera*>(ActiveCamera)) camera->ApplyProjection(pass);
        RenderMainPass(pass);
        if (shadows) EndShadowPassOn(this, context);
        if (ScreenImages && screenImages.Draw) {
            // For a view of 800 x 600 the numbers passed are 795, 595 and 5, 595, which keeps a
            // margin of five at the sides. Drawing them last puts the images over the scene.
            const int w = static_cast<int>(context->Width), h = static_cast<int>(context->Height);
            screenImages.Draw(ScreenImages, pass, w - 5, h - 5, 5, h - 5);
        }
    } catch (const std::exception& e) {
        ErrorMessage = e.what();
        // An empty text means that there is no error, so an exception without a message needs a
        // substitute or the next frame would run again.
        if (ErrorMessage.empty()) ErrorMessage = "Error";
        render::FreeRenderPass(pass);
        throw;
    } catch (...) {
        ErrorMessage = "Unknown error";
        render::FreeRenderPass(pass);
        throw;
    }
    render::FreeRenderPass(pass);
}

// Draws the tree without shadows, second pass or screen images. It neither looks at ErrorMessage
// nor sets it, so an exception here does not block later frames.
void TScene::RenderPlain(render::TRenderContext* context, std::uint32_t flags) {
    if (!context) return;
    render::TRenderPass pass;
    render::InitRenderPass(pass, this, context, flags);
    try {
        if (auto* camera = dynamic_cast<TCamera*>(ActiveCamera)) camera->ApplyProjection(pass);
        if (Root) Root->RenderPlain(pass);
    } catch (...) {
        render::FreeRenderPass(pass);
        throw;
    }
    render::FreeRenderPass(pass);
}

void TScene::RenderMainPass(render::TRenderPass& pass) {
    render::TRenderPass copy;
    // The drawing below changes the pass, so the caller's values are kept in a copy and put back
    // on both paths.
    render::SaveRenderPass(pass, copy);
    try {
        pass.PassLevel = 0;
        // Emptied first, so that entries from an earlier drawing are not drawn again. What is on
        // the list once the tree is done is drawn after it, at pass level 1.
        if (pass.SecondPass) pass.SecondPass->Clear();
        if (Root) Root->Render(pass);
        if (pass.SecondPass && pass.SecondPass->Count > 0) {
            pass.PassLevel = 1;
            render::DrawSecondPass(pass.SecondPass, pass);
        }
    } catch (...) {
        render::RestoreRenderPass(copy, pass);
        render::FreeRenderPass(copy);
        throw;
    }
    render::RestoreRenderPass(copy, pass);
    render::FreeRenderPass(copy);
}

void TScene::ReleaseResources() {
    if (Root) Root->ReleaseRenderResources();
    if (ScreenImages && screenImages.Release) screenImages.Release(ScreenImages);
    if (ShadowFilterer) ShadowFilterer->ReleaseDeviceObjects();
    if (ShadowCube) ShadowCube->ReleaseDeviceObject();
    // The cube object stays but its contents are lost with the device object, so the next shadowed
    // frame has to redraw it.
    ShadowValid = 0;
}

// --- records

void TScene::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        // The camera is written as an ID only. The object itself is saved with the tree it belongs
        // to.
        if (ActiveCamera) w.WriteCardinal(tagSceneActiveCamera, ActiveCamera->ID);
    }
    if (WritesChildren(context, this)) {
        if (Root) w.WriteObject(context, Root, roleSceneRoot);
        if (Snapshots) w.WriteObject(context, Snapshots, roleSceneSnapshots);
    }
    EndObjectWrite(context, this);
}

int TScene::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    TClusterReader& r = *context.Reader;
    if (r.Tag() == tagSceneActiveCamera) {
        // The record precedes the tree in the file, so the camera may not exist yet. The task
        // looks it up later by the ID as decimal text, 42 becoming "42", and calls
        // SetCameraFromLoad. An ID of 0 or a read without an assigner sets no camera, but the
        // record still counts as handled.
        const std::uint32_t id = r.GetCardinal();
        if (id == 0 || !context.Assigner) return rrHandled;
        TAssigner::AddSetObjectByNameTask(context.Assigner, this, std::to_string(id),
                                          MakeSetObjectEvent<&TScene::SetCameraFromLoad>(this));
        return rrHandled;
    }
    return rrNotMine;
}

// Hands the reader the root and stored views that Create has already made, so that a load fills
// these and the scene's pointers stay valid. Other tags get null.
TChildAnswer TScene::SubObjectForTag(TClusterReadContext&, std::uint32_t tag) {
    switch (tag) {
    case roleSceneRoot: return Root;
    case roleSceneSnapshots:
        // A replayed step names only the stored views it changed; views it made or deleted come
        // as records of their own, and the views it does not name stay.
        return Snapshots ? TChildAnswer(Snapshots) : TChildAnswer::Skip();
    }
    return nullptr;
}

} // namespace scene
