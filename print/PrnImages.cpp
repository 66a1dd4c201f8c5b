/*
 * Builds the textured rectangle that shows a picture, and keeps and prints pictures of a 3D scene.
 * On screen, a marked live image renders its scene into a square texture just before it is drawn,
 * and the mesh shows the part of it that has the rectangle's aspect. On paper, PlanLivePrint works
 * out tiles, UpdateTexture prepares scene and render context, and PrintUpdate renders each tile
 * and hands its pixels to the renderer in SavedContext. With a resolution cap the same tiles first
 * go into a bitmap. SavedContext must therefore be set before UpdateTexture runs PrintUpdate. All
 * live images share one depth-stencil surface, which can be dropped at any time between renders.
 */
#include "print/PrnImages.h"

#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/VectorMath.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"
#include "scene/ScreenImages.h"
#include "scene/Snapshots.h"
#include "services/UserActionsLog.h"
#include "tiling/TilingServices.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace print {

using namespace foundation;

namespace {

// Only the low 32 bits of the address are used, so the text is eight hex digits and fits the
// buffer with its final zero.
std::string AddressName(const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu));
    return text;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// The depth-stencil surface every live image renders with (in the surfaces list).
render::TDepthStencilSurface* sharedDepth = nullptr;

// The surface belongs to the surfaces list and may be freed from there, so the kept pointer is
// first looked up by address and dropped when the list no longer has it. The maker only lends its
// address for the name when a new surface is made.
render::TDepthStencilSurface* SharedDepth(render::TRenderContext* c, const void* maker, int side) {
    if (sharedDepth && (!render::SurfaceResources || render::SurfaceResources->IndexOf(sharedDepth) < 0))
        sharedDepth = nullptr;
    if (!sharedDepth) sharedDepth = c->CreateDepthStencil("CommonDS" + AddressName(maker), side, side, 0);
    if (sharedDepth) sharedDepth->EnsureSize(side, side, 0);
    return sharedDepth;
}

// Six doubles in a row, a before b; ReadVectors relies on this order.
void WriteVectors(TClusterWriter& w, std::uint32_t tag, const TVec3d& a, const TVec3d& b) {
    const double v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    w.WriteBuffer(tag, v, sizeof v);
}

// The buffer starts with the present values, so anything ReadBuffer leaves unfilled keeps what it
// had. Each number passes through FiniteOr0 before it reaches the item.
void ReadVectors(TClusterReader& r, TVec3d& a, TVec3d& b) {
    double v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    r.ReadBuffer(v, sizeof v);
    a = {FiniteOr0(v[0]), FiniteOr0(v[1]), FiniteOr0(v[2])};
    b = {FiniteOr0(v[3]), FiniteOr0(v[4]), FiniteOr0(v[5])};
}

// [Print] NoLightingInPrintProject of the running project (off without one).
bool NoLightingInPrint() {
    // Each link from the controller to the settings may be missing, and a missing one counts as
    // the setting being off.
    if (!app::ProjectController || !app::ProjectController->Project) return false;
    auto* project = dynamic_cast<app::TProject*>(app::ProjectController->Project->ProjectObject());
    app::TProjectSettings* settings = project ? project->Settings() : nullptr;
    return settings && settings->NoLightingInPrintProject;
}

} // namespace

// Frees the surface only while the surfaces list still holds it; otherwise it is already gone and
// freeing it would be a second delete. The pointer is cleared either way, so SharedDepth makes a
// new one.
void ReleaseSharedLiveDepthStencil() {
    if (sharedDepth && render::SurfaceResources && render::SurfaceResources->IndexOf(sharedDepth) >= 0)
        FreeObject(sharedDepth);
    sharedDepth = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The print plan

int LiveTextureSide(double sx, double sy, int current) {
    // An item of 127 x 50.8 mm needs 1000 and 400 dots, so a side of 256 grows to 1000 while a
    // side of 1200 stays. The 1 keeps an item without size from asking for an empty texture.
    const int need = std::max(Round(sx * 200 / 25.4), Round(sy * 200 / 25.4));
    return std::max({current, need, 1});
}

namespace {

// The tiles of a picture of sx x sy mm at rx x ry dpi rendered through a square texture.
void PlanTiles(TLivePrintPlan& plan, double sx, double sy, const double f[6]) {
    // Only the middle of the square is kept from each render, with a quarter of the side as margin
    // all round. A side of 1000 gives a margin of 250 and steps of 500.
    const int side = plan.TextureSide;
    const int bx = Round(sx * plan.PictureResX / 25.4), by = Round(sy * plan.PictureResY / 25.4);
    plan.PictureX = bx, plan.PictureY = by;
    const int a = side / 4, tx = side - 2 * a, ty = side - 2 * a;
    plan.Margin = a, plan.StepX = tx, plan.StepY = ty;
    // No tiles at all for an empty picture; this also keeps zero out of the divisions below.
    if (bx <= 0 || by <= 0 || tx <= 0 || !(sx > 0) || !(sy > 0)) return;
    // Rounded up, so a remainder gets a tile of its own: 1200 pixels in steps of 500 give (1200 +
    // 499) / 500 = 3 tiles, of 500, 500 and 200 pixels.
    plan.CountX = (bx + tx - 1) / tx, plan.CountY = (by + ty - 1) / ty;
    // The longer side takes the full frustum and the shorter one its share, which matches the crop
    // BuildMesh makes on screen. For 200 x 100 mm, q is 2, FX is 1 and FY is 0.5.
    const double q = sx / sy;
    plan.FX = q > 1 ? 1 : q;
    plan.FY = q > 1 ? 1 / q : 1;
    plan.UX = (f[1] - f[0]) * plan.FX / bx;
    plan.UY = (f[3] - f[2]) * plan.FY / by;
    for (int i = 0; i < plan.CountX; ++i) {
        const int x0 = tx * i, wx = std::min(bx - x0, tx);
        // The window starts one margin before the kept part and spans the whole texture. With a
        // frustum from -1 to 1, 1000 picture pixels and a side of 1000, UX is 0.002 and the first
        // tile runs from -1.5 to 0.5; its kept pixels 250 to 749 cover -1 to 0.
        const double left = plan.FX * f[0] + (x0 - a) * plan.UX;
        for (int j = 0; j < plan.CountY; ++j) {
            const int y0 = ty * j, wy = std::min(by - y0, ty);
            TLiveTile t;
            t.Column = i, t.Row = j, t.X0 = x0, t.Y0 = y0, t.Width = wx, t.Height = wy;
            t.Left = left, t.Right = left + side * plan.UX;
            t.Bottom = plan.FY * f[2] + (y0 - a) * plan.UY;
            t.Top = t.Bottom + side * plan.UY;
            // Rows run downwards in the read target: the useful part's bottom is taken.
            t.Source[0] = a, t.Source[1] = a + ty - wy, t.Source[2] = wx, t.Source[3] = wy;
            // Picture pixels become millimetres around the item's centre. A tile's far edge comes
            // from the same whole pixel number as its neighbour's near edge, so the two meet
            // without a gap or overlap.
            t.DestMin = {(static_cast<double>(x0) / bx - 0.5) * sx, (static_cast<double>(y0) / by - 0.5) * sy,
                         0};
            t.DestMax = {(static_cast<double>(x0 + wx) / bx - 0.5) * sx,
                         (static_cast<double>(y0 + wy) / by - 0.5) * sy, 0};
            plan.Tiles.push_back(t);
        }
    }
}

} // namespace

// Without a cap the tiles take the context's resolution directly. With one, the bitmap's size and
// resolution are settled first and the tiles' resolution follows from them, so PlanTiles must come
// last.
TLivePrintPlan PlanLivePrint(const TLivePrintInput& in) {
    TLivePrintPlan plan;
    plan.TextureSide = LiveTextureSide(in.SizeX, in.SizeY, in.TextureSide);
    plan.PictureResX = in.ResolutionX, plan.PictureResY = in.ResolutionY;
    if (in.Cap >= 1) {
        plan.ThroughBitmap = true;
        // The finer of the context's and the device's resolution counts, but the cap limits it:
        // 600 and 1200 dpi under a cap of 300 give 300.
        const double rx = std::min<double>(in.Cap, std::max(in.ResolutionX, in.DeviceResX));
        const double ry = std::min<double>(in.Cap, std::max(in.ResolutionY, in.DeviceResY));
        plan.BitmapX = std::max(0, Round(in.SizeX / 25.4 * rx));
        plan.BitmapY = std::max(0, Round(in.SizeY / 25.4 * ry));
        // Taken back from the rounded pixel count so that the bitmap covers the item exactly. 10
        // mm at 300 dpi is 118.11 pixels, rounded to 118, which makes 299.72 dpi; at twice that
        // the tiles fill 236 pixels, two for each bitmap pixel.
        plan.BitmapResX = in.SizeX > 0 ? plan.BitmapX / in.SizeX * 25.4 : rx;
        plan.BitmapResY = in.SizeY > 0 ? plan.BitmapY / in.SizeY * 25.4 : ry;
        plan.PictureResX = 2 * plan.BitmapResX, plan.PictureResY = 2 * plan.BitmapResY;
    }
    PlanTiles(plan, in.SizeX, in.SizeY, in.Frustum);
    return plan;
}

// ---------------------------------------------------------------------------------------------
// TPrnImage

void TPrnImage::Create(TObject* owner) {
    TPrnRect::Create(owner);
    KeepAspect = 1;
}

void TPrnImage::Destroy() {
    FreeAndNil(OutlineMesh);
    TPrnRect::Destroy();
}

void TPrnImage::BuildMesh() {
    // The vertices are edited below, so a mesh of another class is replaced by a variable one; a
    // fitting mesh is kept and refilled.
    if (!Mesh || !dynamic_cast<render::TVariableMeshData*>(Mesh)) {
        FreeAndNil(Mesh);
        Mesh = New<render::TVariableMeshData>(this);
    }
    Mesh->Kind = render::pkTriangleList;
    if (!OutlineMesh) {
        OutlineMesh = New<render::TVariableMeshData>(this);
        OutlineMesh->Kind = render::pkLineStrip;
    }
    const double sx = RectSize.x, sy = RectSize.y;
    // The first corner comes again at the end because a line strip does not close itself.
    static const double outline[5][2] = {{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}};
    auto* ov = OutlineMesh->EditVertices();
    ov->Clear();
    for (const auto& c : outline)
        ov->Add(Vec3dToVec3s(TVec3d{c[0] * sx, c[1] * sy, 0}));
    OutlineMesh->InvalidateBuffers(true);
    // Texture rows top first: v runs from the top edge (low) to the bottom edge (high).
    double u0 = 0, u1 = 1, vTop = 0, vBottom = 1;
    // The texture is taken as square, so the longer side of the rectangle shows all of it and the
    // other only the middle. For 200 x 100 mm, e is (1 - 0.5) / 2 = 0.25 and v runs from 0.25 to
    // 0.75.
    if (CropToAspect && sx > 0 && sy > 0) {
        if (sx >= sy) {
            const double e = (1 - sy / sx) / 2;
            vTop = e, vBottom = 1 - e;
        } else {
            const double d = (1 - sx / sy) / 2;
            u0 = d, u1 = 1 - d;
        }
    }
    const double corners[6][4] = {{-0.5, -0.5, u0, vBottom}, {0.5, -0.5, u1, vBottom}, {0.5, 0.5, u1, vTop},
                                  {-0.5, -0.5, u0, vBottom}, {0.5, 0.5, u1, vTop},     {-0.5, 0.5, u0, vTop}};
    auto* v = Mesh->EditVertices();
    auto* t = Mesh->EditTexCoords();
    auto* n = Mesh->EditNormals();
    auto* colours = Mesh->EditColors();
    // The meshes are reused between builds, so the old entries must go or the triangles would pile
    // up. The four lists are then filled in step, one entry per corner.
    v->Clear(), t->Clear(), n->Clear(), colours->Clear();
    for (const auto& c : corners) {
        v->Add(Vec3dToVec3s(TVec3d{c[0] * sx, c[1] * sy, 0}));
        t->Add(Vec3dToVec3s(TVec3d{c[2], c[3], 0}));
        n->Add(TVec3s{0, 0, 1});
        colours->Add(-1);
    }
    Mesh->InvalidateBuffers(true);
    // The geometry now matches the size and crop, so the request for a rebuild is taken back. The
    // cast is needed because ~ yields an int.
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
}

void TPrnImage::DrawSelf(render::TRenderPass& pass) {
    TPrnRect::DrawSelf(pass);
    if (Outline && OutlineMesh && pass.Context) OutlineMesh->Draw(pass);
}

// The picture is painted from the texture's stored image data, and the base rectangle is drawn
// after it, thus on top. A texture of another class, or one with an empty stream, leaves just the
// rectangle.
void TPrnImage::DrawSelf2D(TPrintContext& context) {
    if (auto* image = dynamic_cast<render::T2DTexture*>(Texture()); image && context.Renderer) {
        if (TMemoryStream* stream = image->LoadImage(); stream && stream->Size() > 0) {
            const TBox3d b = LocalBox();
            context.Renderer->DrawImage(b.min, b.max, stream, 1.0f);
        }
    }
    TPrnRect::DrawSelf2D(context);
}

void TPrnImage::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteByte(tagPrnCropToAspect, CropToAspect);
        context.Writer->WriteByte(tagPrnOutline, Outline);
    }
    TPrnRect::WriteClusters(context);
}

int TPrnImage::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnCropToAspect:
        // Any byte but 0 counts as on. The crop is built into the texture coordinates, so it asks
        // for a rebuild; the outline is only tested while drawing and needs none.
        CropToAspect = r.GetByte() ? 1 : 0;
        StateBits |= scene::sbRebuildGeometry;
        return rrHandled;
    case tagPrnOutline: Outline = r.GetByte() ? 1 : 0; return rrHandled;
    }
    return TPrnRect::ReadCluster(context);
}

render::TTexture* TPrnImage::Texture() {
    return Material && Material->Textures ? Material->Textures->GetTexture("baseMap") : nullptr;
}

void TPrnImage::SetTexture(render::TTexture* texture) {
    TPrnMaterial* m = GetMaterial();
    if (!m->Textures) return;
    m->Textures->SetTexture("baseMap", texture);
    // Without shader resources there is nothing to choose from, so only the texture is bound.
    if (render::ShaderResources) m->UpdateShader();
}

// ---------------------------------------------------------------------------------------------
// TPrnLiveImage

void TPrnLiveImage::Create(TObject* owner) {
    TPrnImage::Create(owner);
    NeedsUpdate = 1;
    // The view is rendered into a square texture, so without the crop it would look squeezed in a
    // rectangle that is not square.
    CropToAspect = 1;
    Camera_ = New<scene::TCommonCamera>(this);
    if (render::TTexturesList* textures = render::TextureResources) {
        // The target is named after this object's address, and a texture already listed under that
        // name is taken over instead of making a second one.
        const std::string name = AddressName(this);
        RenderTexture = textures->FindTexture(name);
        if (!RenderTexture)
            RenderTexture = textures->CreateRenderTarget(name, 256, 256, render::fmtA8R8G8B8, true);
        // On screen the sheet mostly shows the view smaller than its texture (200 dots per inch):
        // the texture keeps a mip chain (made again after each render of the view) and is sampled
        // from the level nearest to its drawn size, so that fine lines do not break up into bands
        // and fewer texels are read. Paper reads the first level only.
        RenderTexture->SetMipLevels(0);
        // The device object is released before the filter changes, and only when it really does,
        // so a target that already has the right filter keeps its device object.
        if (RenderTexture->MipFilter != 1) {
            RenderTexture->ReleaseDeviceObject();
            RenderTexture->MipFilter = 1;
        }
        SetTexture(RenderTexture);
    }
}

void TPrnLiveImage::AfterCreate() {
    TPrnImage::AfterCreate();
    Include(Camera_);
}

// The texture is unbound from the material before it is freed, so the material is not left
// pointing at it. Another texture bound there stays. As with the shared surface, it is freed only
// while its list still holds it.
void TPrnLiveImage::Destroy() {
    JournalDeleted(this);
    if (RenderTexture) {
        if (Material && Material->Textures && Material->Textures->GetTexture("baseMap") == RenderTexture)
            Material->Textures->SetTexture("baseMap", nullptr);
        if (render::TextureResources && render::TextureResources->IndexOf(RenderTexture) >= 0)
            FreeObject(RenderTexture);
        RenderTexture = nullptr;
    }
    FreeAndNil(Camera_);
    TPrnImage::Destroy();
}

void TPrnLiveImage::BindRenderTexture() {
    // Runs as a task after loading, when the material may have come back with another texture;
    // nothing is done when the binding is already right.
    if (RenderTexture && Texture() != RenderTexture) SetTexture(RenderTexture);
}

scene::TBaseSceneObject* TPrnLiveImage::Camera() {
    return Camera_;
}

// Only sets the flag; the render happens in the next DrawSelf, so several marks in a row cost one
// render.
void TPrnLiveImage::MarkForUpdate() {
    JournalChanged(this);
    NeedsUpdate = 1;
}

// The size decides both the texture side and the aspect of the crop, so the kept view no longer
// fits.
void TPrnLiveImage::SizeChanged() {
    TPrnImage::SizeChanged();
    MarkForUpdate();
}

// The depth surface goes for all live images, not just this one; the next UpdateTexture of any of
// them makes it again.
void TPrnLiveImage::ReleaseRenderResources() {
    ReleaseSharedLiveDepthStencil();
    NeedsUpdate = 1;
    TPrnImage::ReleaseRenderResources();
}

void TPrnLiveImage::FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject* second) {
    if (!object || !Camera_) return;
    // Read before the fit, because the near value is put back afterwards on every fit but the
    // first. Only the first fit keeps the near value that FitToObjects leaves.
    const double nearValue = Camera_->Frustum[scene::fiNear];
    JournalChanged(this);
    Camera_->FitToObjects(object, second, nullptr, &FitCentre);
    if (FittedBefore)
        Camera_->SetFrustumValue(scene::fiNear, nearValue);
    else
        FittedBefore = 1;
    // The bounds are measured in the camera's own axes, so width and height are those seen in the
    // view. The second object takes part in the fit but not in this box.
    const TMat4d toCamera = Mat4dMultiply(object->AbsoluteMatrix(), Camera_->InverseAbsoluteMatrix());
    TBox3d box;
    // An empty box leaves the item's size and the last fitted box as they were.
    if (!object->GetTotalBounds(box, &toCamera) || box.min.x > box.max.x || box.min.y > box.max.y) return;
    FittedBox = box;
    const double w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    // The longer side of the box keeps the rectangle's present size and the other follows: a box
    // of 4 x 3 in an item 200 mm wide sets the height to 150. The tests for 0 avoid dividing by an
    // empty side.
    if (w >= h) {
        if (w > 0) SetSizeComponent(1, h / w * RectSize.x);
    } else if (h > 0) {
        SetSizeComponent(0, w / h * RectSize.y);
    }
}

void TPrnLiveImage::UpdateTexture(TRenderRoutine routine) {
    // Cleared before anything can fail, so a render that throws or is skipped is not tried again
    // at every frame, only after the next mark.
    NeedsUpdate = 0;
    render::TRenderContext* c = render::CurrentContext;
    auto* texture = dynamic_cast<render::TSizedTexture*>(RenderTexture);
    if (!Scene || !c || !texture || !routine) return;
    // The present width goes in as the lower limit, so the texture grows with the item but does
    // not shrink.
    const int side = LiveTextureSide(RectSize.x, RectSize.y, texture->Width);
    texture->EnsureSize(side, side);
    render::TDepthStencilSurface* depth = SharedDepth(c, this, side);
    // Ends the scene the caller has open, since the targets are about to change; restore opens it
    // again, so callers go on drawing as before.
    c->EndScene(false);
    scene::TOffscreenViewState state(c, Scene);
    const bool autohide = tiling::AutohideEnabled();
    // Used on both ways out. The routine may have a scene open, so that is ended before the state
    // and the targets go back.
    auto restore = [&] {
        c->EndScene(false);
        state.Restore();
        tiling::AutohideEnabled() = autohide;
        c->BeginScene();
    };
    try {
        Scene->LinkActiveCamera(Camera_);
        if (state.Images) state.Images->Enabled = false;
        tiling::AutohideEnabled() = true;
        state.Save();
        // Targets and viewport are set before the new scene begins, and the viewport covers the
        // whole square because the tile plan counts in pixels of the full side.
        c->SetDepthStencil(depth);
        c->SetRenderTargetTexture(0, texture);
        c->SetViewportRect(render::TRect{0, 0, side, side}, false, 0.0f, 1.0f);
        c->BeginScene();
        (this->*routine)();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TPrnLiveImage::RenderSingle() {
    render::TRenderContext* c = render::CurrentContext;
    if (!c || !Scene) return;
    c->Clear(7, 0xFFFFFFFFu, 1.0, 0);
    c->SetLighting(true);
    c->SetLightEnabled(0, true);
    c->SetSpecularEnabled(true);
    c->SetColorVertex(false);
    c->SetDepthTest(true);
    c->SetStencilEnabled(false);
    // Back faces culled as in the program's frames of the room.
    c->SetCullMode(1);
    // UnlitShading is global and other renders read it too, so its old value is put back on both
    // ways out. It is only ever switched on here: a value already on stays on even when the
    // project does not ask for it.
    const bool unlit = NoLightingInPrint();
    const bool kept = render::UnlitShading;
    if (unlit) render::UnlitShading = true;
    try {
        if (RenderTexture) RenderTexture->EnsureCreated();
        // Nothing is rendered when the target could not be made; the clear above has been done by
        // then.
        if (RenderTexture && RenderTexture->Created)
            Scene->Render(c, LiveRenderFlags | (RenderMode == 1 ? 0x400u : 0u));
    } catch (...) {
        render::UnlitShading = kept;
        throw;
    }
    render::UnlitShading = kept;
}

// Meant to run as the routine of UpdateTexture, which has already sized the texture and bound it
// as target. It returns without drawing when no context was saved.
void TPrnLiveImage::PrintUpdate() {
    render::TRenderContext* c = render::CurrentContext;
    auto* texture = dynamic_cast<render::TSizedTexture*>(RenderTexture);
    if (!c || !texture || !SavedContext || !SavedContext->Renderer || !Camera_) return;
    // Cap stays 0 here, also when the saved context is that of a bitmap: its resolutions are
    // already the tiles' own, and planning a second bitmap would double them again.
    TLivePrintInput input;
    input.SizeX = RectSize.x, input.SizeY = RectSize.y;
    input.ResolutionX = SavedContext->ResolutionX, input.ResolutionY = SavedContext->ResolutionY;
    input.TextureSide = texture->Width;
    for (int i = 0; i < 6; ++i)
        input.Frustum[i] = Camera_->Frustum[i];
    const TLivePrintPlan plan = PlanLivePrint(input);
    // The tiles set exact frustum windows already cut to the item's aspect, so the camera's own
    // adaptation is off while they are rendered.
    const bool adaptation = Camera_->AspectAdaptation;
    Camera_->AspectAdaptation = false;
    // The camera gets its frustum back whatever happens: it belongs to the view on screen.
    auto restoreCamera = [&] {
        for (int i = 0; i < 6; ++i)
            Camera_->SetFrustumValue(i, input.Frustum[i]);
        Camera_->AspectAdaptation = adaptation;
    };
    render::TBitmap tile;
    try {
        for (const TLiveTile& t : plan.Tiles) {
            Camera_->SetFrustumValue(scene::fiLeft, t.Left);
            Camera_->SetFrustumValue(scene::fiRight, t.Right);
            Camera_->SetFrustumValue(scene::fiBottom, t.Bottom);
            Camera_->SetFrustumValue(scene::fiTop, t.Top);
            // The failing tile is logged with its column and row, then the exception goes on: the
            // outer handler restores the camera and UpdateTexture the rest.
            try {
                RenderSingle();
            } catch (const std::exception& e) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "TPrnLiveImage.PrintUpdate render failed at (%d, %d): ", t.Column, t.Row);
                if (services::UserActionsLog()) services::LogError(text + std::string(e.what()));
                throw;
            }
            // The pixels are read between scenes; the new scene is needed by the next tile and by
            // the last render below.
            c->EndScene(false);
            c->ReadRenderTarget(0, tile);
            c->BeginScene();
            // A picture without alpha.
            for (std::uint32_t& p : tile.Pixels)
                p |= 0xFF000000u;
            SavedContext->Renderer->DrawTextureImage(t.DestMin, t.DestMax, tile, t.Source);
        }
    } catch (...) {
        restoreCamera();
        throw;
    }
    // The camera must be back before the last render, or the texture would keep the last tile
    // instead of the view shown on screen.
    restoreCamera();
    RenderSingle();
}

void TPrnLiveImage::PrintThroughBitmap(TPrintContext& context) {
    if (!render::Render2DClass || !Camera_) return;
    TLivePrintInput input;
    input.SizeX = RectSize.x, input.SizeY = RectSize.y;
    input.Cap = context.LiveImageCap;
    input.ResolutionX = context.ResolutionX, input.ResolutionY = context.ResolutionY;
    input.DeviceResX = context.Renderer->DeviceDpiX, input.DeviceResY = context.Renderer->DeviceDpiY;
    // Only the bitmap's size and the resolutions are used from this plan. The tiles are planned
    // again in PrintUpdate, from the resolutions given to the bitmap's context.
    const TLivePrintPlan plan = PlanLivePrint(input);
    if (plan.BitmapX <= 0 || plan.BitmapY <= 0) return;
    QImage bitmap(plan.BitmapX, plan.BitmapY, QImage::Format_ARGB32);
    if (bitmap.isNull()) throw Exception("Not enough memory for the picture of a live view");
    bitmap.fill(Qt::white);
    TPrintContext bitmapContext;
    {
        // The painter lives only in this block, so it has finished with the bitmap before the
        // pixels are copied. The context's renderer draws through it and is therefore freed first,
        // inside the block.
        QPainter painter(&bitmap);
        InitPrintContext(bitmapContext,
                         render::CreateOn(render::Render2DClass, &painter, plan.BitmapX, plan.BitmapY,
                                          static_cast<float>(plan.BitmapResX),
                                          static_cast<float>(plan.BitmapResY)),
                         context.LiveImageCap, {}, {}, plan.PictureResX, plan.PictureResY);
        if (auto* page = dynamic_cast<render::TQPainter2DImmediateRender*>(bitmapContext.Renderer.get()))
            page->SetInterpolationMode(7);
        // PrintUpdate draws into whatever context is saved here, so the tiles land in the bitmap
        // instead of on the page. The pointer is cleared on both ways out because the context is a
        // local.
        SavedContext = &bitmapContext;
        try {
            UpdateTexture(&TPrnLiveImage::PrintUpdate);
        } catch (...) {
            SavedContext = nullptr;
            FreePrintContext(bitmapContext);
            throw;
        }
        SavedContext = nullptr;
        FreePrintContext(bitmapContext);
    }
    render::TBitmap pixels;
    // Both sides hold 32 bits per pixel, so rows are copied as they are. Going through
    // constScanLine avoids relying on how the image lays out its rows.
    pixels.SetSize(bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(bitmap.constScanLine(y)), bitmap.width(),
                    pixels.Pixels.data() + static_cast<std::size_t>(y) * bitmap.width());
    const TBox3d b = LocalBox();
    context.Renderer->DrawTextureImage(b.min, b.max, pixels, nullptr);
}

void TPrnLiveImage::DrawSelf(render::TRenderPass& pass) {
    // The render must come before the base draws the rectangle, as that shows the texture.
    if (NeedsUpdate) UpdateTexture(&TPrnLiveImage::RenderSingle);
    // The 0x200 bit is also part of LiveRenderFlags (0x204), so passes of that kind do not
    // overwrite the place the item was last seen at on screen.
    if (pass.Context && !(pass.Context->RenderFlags & 0x200)) {
        const TBox3d b = LocalBox();
        ScreenRect[0] = pass.Context->ProjectToScreen(b.min);
        ScreenRect[1] = pass.Context->ProjectToScreen(b.max);
    }
    TPrnImage::DrawSelf(pass);
}

void TPrnLiveImage::DrawSelf2D(TPrintContext& context) {
    if (Scene && context.Renderer) {
        // A cap of 1 or more takes the way through a bitmap; otherwise the tiles go straight to
        // the page's renderer. The base part is drawn afterwards in both cases, and also when
        // there is no scene.
        if (context.LiveImageCap >= 1) {
            PrintThroughBitmap(context);
        } else {
            SavedContext = &context;
            try {
                UpdateTexture(&TPrnLiveImage::PrintUpdate);
            } catch (...) {
                SavedContext = nullptr;
                throw;
            }
            SavedContext = nullptr;
        }
    }
    TPrnImage::DrawSelf2D(context);
}

void TPrnLiveImage::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        WriteVectors(w, tagPrnLiveScreenRect, ScreenRect[0], ScreenRect[1]);
        WriteVectors(w, tagPrnLiveFittedBox, FittedBox.min, FittedBox.max);
        // The scene is not owned, so only its ID is stored, and an ID of 0 is left out because
        // reading takes 0 as no scene. The camera is owned and is written as a child object.
        if (Scene && Scene->ID) w.WriteCardinal(tagPrnLiveScene, Scene->ID);
        const double c[3] = {FitCentre.x, FitCentre.y, FitCentre.z};
        w.WriteBuffer(tagPrnLiveFitCentre, c, sizeof c);
        w.WriteByte(tagPrnLiveFittedBefore, FittedBefore);
    }
    if (WritesChildren(context, this)) w.WriteObject(context, Camera_, tagPrnLiveCamera);
    TPrnImage::WriteClusters(context);
}

// An object of another class is ignored, and the scene set before stays.
void TPrnLiveImage::SetSceneFromLoad(TObject*& obj) {
    if (auto* s = dynamic_cast<scene::TScene*>(obj)) {
        Scene = s;
        NeedsUpdate = 1;
    }
}

int TPrnLiveImage::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnLiveScreenRect: ReadVectors(r, ScreenRect[0], ScreenRect[1]); return rrHandled;
    case tagPrnLiveFittedBox: ReadVectors(r, FittedBox.min, FittedBox.max); return rrHandled;
    case tagPrnLiveScene: {
        const std::uint32_t id = r.GetCardinal();
        // The room's scene is the project's own, kept through an open (its contents are read into
        // it): it is not among the objects the load makes, so it is taken as it is.
        if (id != 0 && render::ProjectScene && render::ProjectScene->ID == id) {
            TObject* projectScene = render::ProjectScene;
            SetSceneFromLoad(projectScene);
            return rrHandled;
        }
        // Another scene may not have been read yet, so a task is left that looks it up by its ID
        // as text and calls SetSceneFromLoad with it.
        if (id != 0 && context.Assigner)
            TAssigner::AddSetObjectByNameTask(context.Assigner, this, std::to_string(id),
                                              MakeSetObjectEvent<&TPrnLiveImage::SetSceneFromLoad>(this));
        return rrHandled;
    }
    case tagPrnLiveFitCentre: {
        // Filled with the present centre first, for the same reason as in ReadVectors.
        double c[3] = {FitCentre.x, FitCentre.y, FitCentre.z};
        r.ReadBuffer(c, sizeof c);
        FitCentre = {FiniteOr0(c[0]), FiniteOr0(c[1]), FiniteOr0(c[2])};
        return rrHandled;
    }
    case tagPrnLiveFittedBefore: FittedBefore = r.GetByte() ? 1 : 0; return rrHandled;
    }
    return TPrnImage::ReadCluster(context);
}

TChildAnswer TPrnLiveImage::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    // The stored camera is read into the one made in Create, so pointers to it stay valid. The
    // kept view was made with the old values and is marked as out of date.
    if (tag == tagPrnLiveCamera) {
        if (!Camera_) Camera_ = New<scene::TCommonCamera>(this);
        NeedsUpdate = 1;
        return Camera_;
    }
    if (tag == tagPrnMaterial) {
        NeedsUpdate = 1;
        // The material's stored texture names the target of the item that wrote it.
        if (context.Assigner)
            context.Assigner->AddPostTask(this, MakeExecEvent<&TPrnLiveImage::BindRenderTexture>(this));
    }
    return TPrnImage::SubObjectForTag(context, tag);
}

} // namespace print
