/*
 * Draws small pictures of materials, mesh objects and placed objects into an off-screen target.
 * Each renderer sets up a parallel camera, opens a TPreviewFrame, adds its own model matrix,
 * draws, and calls Finish to read the pixels and give the render context back. The frame undoes
 * its changes on errors too, so a preview can be made in the middle of other work with the same
 * context. The shared sphere and its camera are kept per thread until FreePreviewSphere.
 * InstallPreviewRenderers registers the material and mesh renderers as callbacks.
 */
#include "scene/Previews.h"

#include "foundation/BoundingBox.h"
#include "foundation/Exceptions.h"
#include "foundation/Matrices.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Cameras.h"
#include "scene/MeshObject.h"
#include "scene/Scene.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace scene {

using namespace foundation;

namespace {

constexpr double Degree = 3.14159265358979323846 / 180.0;

// One reversed axis is enough. A flat box, with min equal to max on an axis, is not empty.
bool Empty(const TBox3d& b) {
    return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z;
}

// The preview sphere: never journalled, like everything made for a picture.
class TPreviewSphere : public TSphere {
public:
    void InitTracking(TObject* owner) override {
        TSphere::InitTracking(owner);
        // Set after the base call, so that the base class's own choice does not stand.
        Tracked = false;
    }
};

// Each thread has its own pair. They are plain pointers, so a thread's end frees nothing:
// FreePreviewSphere has to run on the thread that made them.
thread_local TPreviewSphere* previewSphere = nullptr;
thread_local TParallelCamera* sphereCamera = nullptr;

// A camera for one picture, not journalled: aspect mode and adaptation off, looking along -Z.
TParallelCamera* NewPreviewCamera() {
    // Made without an owner; the caller must free it.
    auto* camera = TBaseObject::CreateWithID<TParallelCamera>(nullptr, 0);
    camera->AspectMode = false;
    camera->AspectAdaptation = false;
    camera->YAxis->SetPoint({0, 1, 0});
    camera->ZAxis->SetPoint({0, 0, 1});
    return camera;
}

// One preview frame: the context's targets, viewport, state and matrices are saved, a colour
// target and a depth-stencil of the picture's size are made current and cleared, the frame is
// begun with the preview lighting and a pass for the project's scene with the camera's projection.
// Finish reads the picture; the destructor puts everything back.
class TPreviewFrame {
public:
    render::TRenderPass Pass;

    TPreviewFrame(int width, int height, std::uint32_t clearColour, TCamera* camera)
        : context_(render::CurrentContext), width_(width), height_(height) {
        if (!context_) throw Exception("No render context for the preview");
        // The destructor does not run for a constructor that throws, so a half-finished Begin is
        // undone here. The flags tell End and Restore how far it came.
        try {
            Begin(clearColour, camera);
        } catch (...) {
            End();
            Restore();
            throw;
        }
    }
    // After Finish the flags are clear and this does nothing. Otherwise it cleans up, and it
    // swallows errors because one leaving a destructor during unwinding would end the program.
    ~TPreviewFrame() {
        try {
            End();
            Restore();
        } catch (...) {}
    }
    TPreviewFrame(const TPreviewFrame&) = delete;
    TPreviewFrame& operator=(const TPreviewFrame&) = delete;

    render::TRenderContext* Context() const { return context_; }

    // The picture, top row first.
    void Finish(render::TBitmap& bitmap) {
        // The order matters: the scene is ended before its pixels are read, and they are read
        // before Restore, while target 0 is still the preview's.
        End();
        bitmap.SetSize(width_, height_);
        context_->ReadRenderTargetAt(0, bitmap, 0, 0);
        Restore();
    }

private:
    // Each flag is set right after the step it stands for, so a failure in between undoes only
    // what was done.
    void Begin(std::uint32_t clearColour, TCamera* camera) {
        const int width = width_, height = height_;
        viewport_ = context_->ViewportRect;
        minZ_ = context_->MinZ, maxZ_ = context_->MaxZ;
        context_->PushState();
        context_->PushMatrix(render::mtModelView);
        context_->PushMatrix(render::mtProjection);
        pushed_ = true;
        // The current targets are fetched before the preview's own replace them below.
        context_->GetDepthStencil(savedDepth_);
        context_->GetRenderTarget(0, savedColour_);
        targetsSaved_ = true;
        context_->CreateRenderTarget(width, height, colour_);
        if (!colour_.Surface) throw Exception("The preview has no render target");
        depth_ = DepthStencil(width, height);
        context_->SetDepthStencil(depth_);
        context_->SetRenderTargetSurface(0, colour_);
        context_->SetViewportRect({0, 0, width, height}, false, 0.0f, 1.0f);
        context_->Clear(7, clearColour, 1.0, 0);
        context_->SetLighting(true);
        context_->SetLightEnabled(0, true);
        context_->SetSpecularEnabled(true);
        context_->SetColorVertex(false);
        context_->SetDepthTest(true);
        context_->SetStencilEnabled(false);
        context_->SetCullMode(1);
        context_->BeginScene();
        begun_ = true;
        // The pass is made inside the begun scene, and End frees it before ending that scene. A
        // project scene that is no TScene is passed as null.
        render::InitRenderPass(Pass, dynamic_cast<TScene*>(ProjectScene()), context_, 0);
        passMade_ = true;
        Pass.LightPosition = {0, 1, 0};
        Pass.FloorHeight = 1.0;
        if (camera) camera->ApplyProjection(Pass);
    }
    // Previews share one surface, found by its name in the resource list and fitted to each
    // picture's size. It is created when the name is missing or belongs to another kind of
    // resource. The frame does not free it.
    static render::TDepthStencilSurface* DepthStencil(int width, int height) {
        if (!render::SurfaceResources) throw Exception("The preview has no depth-stencil surface");
        const int at = render::SurfaceResources->IndexOfName("PreviewDS");
        auto* depth =
            at >= 0 ? dynamic_cast<render::TDepthStencilSurface*>(render::SurfaceResources->GetResource(at))
                    : nullptr;
        if (!depth) depth = render::CurrentContext->CreateDepthStencil("PreviewDS", width, height, 0);
        if (!depth) throw Exception("The preview has no depth-stencil surface");
        depth->EnsureSize(width, height, 0);
        return depth;
    }
    void End() {
        if (passMade_) {
            // The flag is cleared before the call, here and in the steps below, so a call that
            // throws is not repeated when the destructor comes by.
            passMade_ = false;
            render::FreeRenderPass(Pass);
        }
        if (begun_) {
            begun_ = false;
            context_->EndScene(true);
        }
    }
    void Restore() {
        // The targets go back first, then the matrices in the reverse order of Begin, then the
        // viewport with its depth range, and the pushed state last.
        if (targetsSaved_) {
            targetsSaved_ = false;
            context_->SetDepthStencilSurface(savedDepth_);
            context_->SetRenderTargetSurface(0, savedColour_);
        }
        if (pushed_) {
            pushed_ = false;
            context_->PopMatrix(render::mtProjection);
            context_->PopMatrix(render::mtModelView);
            context_->SetViewportRect(viewport_, false, minZ_, maxZ_);
            context_->PopState();
        }
    }

    render::TRenderContext* context_;
    int width_, height_;
    render::TRect viewport_;
    float minZ_ = 0, maxZ_ = 1;
    render::TRenderTarget savedColour_, savedDepth_, colour_;
    render::TDepthStencilSurface* depth_ = nullptr;
    // What has been done and is still to be undone.
    bool pushed_ = false, targetsSaved_ = false, begun_ = false, passMade_ = false;
};

void ToPreviewImage(const render::TBitmap& bitmap, render::TPreviewImage& image) {
    image.Width = bitmap.Width;
    image.Height = bitmap.Height;
    image.Pixels = bitmap.Pixels;
    // Makes each pixel opaque whatever alpha the target held: 0x00123456 becomes 0xFF123456.
    for (std::uint32_t& p : image.Pixels)
        p |= 0xFF000000u;
}

// The turn every preview is seen at: -45 degrees about Y, then 30 degrees about X.
TMat4d PreviewTurn() {
    // The left factor acts first, as in the other matrix products here: a translation to the left
    // of this turn moves the object before it is turned.
    return Mat4dMultiply(Mat4dMakeRotationY(-45 * Degree), Mat4dMakeRotationX(30 * Degree));
}

// A flag of an object cleared for the picture and restored afterwards.
class TClearedFlag {
public:
    // Keeps a reference, so the object must outlive the guard.
    explicit TClearedFlag(std::uint8_t& flag) : flag_(flag), saved_(flag) { flag_ = 0; }
    ~TClearedFlag() { flag_ = saved_; }
    TClearedFlag(const TClearedFlag&) = delete;
    TClearedFlag& operator=(const TClearedFlag&) = delete;

private:
    std::uint8_t& flag_;
    std::uint8_t saved_;
};

} // namespace

// Made on first use with radius 1 and kept; callers must not free it.
TSphere* PreviewSphere() {
    if (!previewSphere) {
        previewSphere = TBaseObject::CreateWithID<TPreviewSphere>(nullptr, 0);
        previewSphere->SetRadius(1.0);
    }
    return previewSphere;
}

void FreePreviewSphere() {
    FreeAndNil(sphereCamera);
    if (previewSphere) {
        TPreviewSphere* sphere = previewSphere;
        // Cleared before the object goes, so that a call to PreviewSphere meanwhile cannot hand
        // out a sphere that is being destroyed.
        previewSphere = nullptr;
        FreeObject(sphere);
    }
}

// Without a sphere the shared one is used, and an image without a size becomes 256 by 256. A
// sphere without a material link is drawn as it is.
void RenderMaterialPreview(TSphere* sphere, render::TMaterial* material, render::TPreviewImage& image) {
    if (!sphere) sphere = PreviewSphere();
    if (image.Width <= 0 || image.Height <= 0) image.Reset(256, 256);
    render::TMaterialLink* link = sphere->MaterialLink;
    render::TMaterial* saved = link ? link->Material : nullptr;
    // The sphere shows the material for this call only.
    struct TLinkBack {
        render::TMaterialLink* Link;
        render::TMaterial* Saved;
        ~TLinkBack() {
            if (Link && Link->Material != Saved) Link->SetMaterial(Saved);
        }
    } back{link, saved};
    // The guard above is in place already, so the sphere's own material returns also when a later
    // step throws.
    if (link) link->SetMaterial(material);
    // A material that has no shader yet gets one before it is drawn.
    if (material && !material->Shader) material->UpdateShader();
    // The shared sphere's camera is built once, from the radius at that moment; a radius changed
    // later would not reach it.
    if (sphere == previewSphere && !sphereCamera) {
        sphereCamera = NewPreviewCamera();
        const double r = sphere->Radius;
        sphereCamera->SetFrustum(-r, r, -r, r, r, 3 * r);
        // The sphere is drawn centred at (1, -1, -5), so the camera stands 2r in front of it. With
        // r = 1 the camera is at z = -3 and the sphere reaches from distance 1 to 3, exactly the
        // frustum's near and far planes.
        sphereCamera->Position->SetPoint({1, -1, -5 + 2 * r});
    }
    TParallelCamera* camera = sphere == previewSphere ? sphereCamera : nullptr;
    // Owns only a camera made for a foreign sphere; the shared camera is not put in here and
    // outlives the call.
    std::unique_ptr<TParallelCamera, void (*)(TParallelCamera*)> own(
        nullptr, [](TParallelCamera* c) { FreeObject(c); });
    if (!camera) {
        own.reset(NewPreviewCamera());
        camera = own.get();
        const double r = sphere->Radius;
        camera->SetFrustum(-r, r, -r, r, r, 3 * r);
        camera->Position->SetPoint({1, -1, -5 + 2 * r});
    }
    render::TBitmap bitmap;
    {
        TPreviewFrame frame(image.Width, image.Height, 0xFFFFFFFFu, camera);
        render::TRenderContext* c = frame.Context();
        // Popped on both ways out, so the frame's own pops in Restore still meet the matrices they
        // pushed.
        c->PushMatrix(render::mtModelView);
        try {
            // The sphere is turned about its own centre first and moved into place afterwards.
            c->MultMatrix(render::mtModelView,
                          Mat4dMultiply(Mat4dMakeRotationX(90 * Degree), Mat4dMakeTranslation({1, -1, -5})));
            TBaseSceneObject::InvalidateLightPosition(sphere);
            sphere->ApplyObjectLight(frame.Pass);
            sphere->DrawSelf(frame.Pass);
        } catch (...) {
            c->PopMatrix(render::mtModelView);
            throw;
        }
        c->PopMatrix(render::mtModelView);
        frame.Finish(bitmap);
    }
    ToPreviewImage(bitmap, image);
}

void RenderWallPreview(TBaseSceneObject* object, QImage& bitmap, int size, std::uint32_t colour) {
    size = std::max(size, 1);
    bitmap = QImage(size, size, QImage::Format_RGB888);
    // The background is filled in before the early returns, so a missing object or one without
    // bounds still gives a plain square.
    bitmap.fill(QColor::fromRgb(colour & 0xFFFFFF));
    TBox3d b;
    if (!object || !object->GetTotalBounds(b, nullptr)) return;
    const TVec3d e = Vec3dSub(b.max, b.min);
    // The two shifts put the box's centre at (-2ex, 0, -2ez), and the turn follows. A box from 0
    // to (2, 1, 0.5) moves by (-4, 0, -1) and (-1, -0.5, -0.25), so its centre ends at (-4, 0, -1)
    // before the turn.
    const TMat4d m =
        Mat4dMultiply(Mat4dMultiply(Mat4dMakeTranslation({-2 * e.x, 0, -2 * e.z}),
                                    Mat4dMakeTranslation(Vec3dScale(Vec3dAdd(b.min, b.max), -0.5))),
                      PreviewTurn());
    std::unique_ptr<TParallelCamera, void (*)(TParallelCamera*)> camera(
        NewPreviewCamera(), [](TParallelCamera* c) { FreeObject(c); });
    // Switched off for the measuring as well as the drawing, and put back on each way out, the
    // early return below included.
    const bool hide = render::HideBehindWalls;
    render::HideBehindWalls = false;
    struct THideBack {
        bool Saved;
        ~THideBack() { render::HideBehindWalls = Saved; }
    } hideBack{hide};
    TBox3d framed;
    // The object is measured under the matrix it is drawn with, so the camera fits its turned
    // shape and not the upright box.
    const TMat4d toCamera = Mat4dMultiply(m, camera->LocalInverseMatrix());
    if (!object->GetTotalBounds(framed, &toCamera)) return;
    camera->FitBox(framed);
    render::TBitmap picture;
    {
        TPreviewFrame frame(size, size, 0xFF000000u | colour, camera.get());
        render::TRenderContext* c = frame.Context();
        // The object draws itself under its local matrix, which the inverse takes back: it is seen
        // under M alone.
        c->MultMatrix(render::mtModelView, m);
        c->MultMatrix(render::mtModelView, object->LocalInverseMatrix());
        TBaseSceneObject::InvalidateLightPosition(object);
        // The flag is 0 only while the picture is drawn and comes back also when Render throws.
        TClearedFlag selected(object->Selected);
        object->Render(frame.Pass);
        frame.Finish(picture);
    }
    for (int y = 0; y < size; ++y) {
        // Each row is fetched anew because QImage pads rows to a multiple of four bytes: 5 pixels
        // take 15 bytes in a row of 16. A pixel 0x00FF8040 is stored as the bytes FF, 80, 40.
        uchar* row = bitmap.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = picture.At(x, y);
            row[3 * x] = static_cast<uchar>(p >> 16);
            row[3 * x + 1] = static_cast<uchar>(p >> 8);
            row[3 * x + 2] = static_cast<uchar>(p);
        }
    }
}

void RenderMeshPreview(TMeshObject* object, render::TPreviewImage& image) {
    // Unlike RenderWallPreview, which then leaves a plain picture, a missing object or an empty
    // box raises an error here.
    if (!object) throw Exception("Wrong AABB");
    if (image.Width <= 0 || image.Height <= 0) image.Reset(256, 256);
    const TBox3d b = object->GetModelBounds(nullptr);
    const TVec3d e = Vec3dSub(b.max, b.min);
    // The shift grows with the model's size: extents of (1, 2, 0.5) give (1, -2, -2.5), applied
    // before the turn. FitBox then frames the box where it ends up.
    const TMat4d m = Mat4dMultiply(Mat4dMakeTranslation({e.x, -e.y, -5 * e.z}), PreviewTurn());
    std::unique_ptr<TParallelCamera, void (*)(TParallelCamera*)> camera(
        NewPreviewCamera(), [](TParallelCamera* c) { FreeObject(c); });
    const TMat4d toCamera = Mat4dMultiply(m, camera->LocalInverseMatrix());
    const TBox3d framed = object->GetModelBounds(&toCamera);
    // Tested before the frame is opened, so the render context has not been touched yet.
    if (Empty(framed)) throw Exception("Wrong AABB");
    camera->FitBox(framed);
    render::TBitmap bitmap;
    {
        TPreviewFrame frame(image.Width, image.Height, 0xFFFFFFFFu, camera.get());
        render::TRenderContext* c = frame.Context();
        c->MultMatrix(render::mtModelView, m);
        TBaseSceneObject::InvalidateLightPosition(object);
        TClearedFlag selected(object->Selected);
        TClearedFlag hideWithWall(object->HideWithWall);
        // A fixed light position takes the place of the ApplyObjectLight call that the material
        // preview makes.
        c->SetLightPosition({1, 1, 1});
        // DrawSelf, not Render, so there is no local matrix to take back as in RenderWallPreview.
        object->DrawSelf(frame.Pass);
        frame.Finish(bitmap);
    }
    ToPreviewImage(bitmap, image);
}

void InstallPreviewRenderers() {
    // PreviewSphere() is called anew for each picture, so the callback uses the calling thread's
    // sphere and makes a new one after FreePreviewSphere.
    render::SetMaterialPreviewRenderer([](render::TMaterial* material, render::TPreviewImage& image) {
        RenderMaterialPreview(PreviewSphere(), material, image);
    });
    SetMeshPreviewRenderer(&RenderMeshPreview);
}

} // namespace scene
