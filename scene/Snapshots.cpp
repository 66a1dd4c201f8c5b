/*
 * Keeps a scene's stored views, serves them to print commands, and renders the active view into an
 * image of higher resolution. For a render, TMultiSnapshot copies the active camera into its own,
 * records the current state in a TOffscreenViewState, links its camera to the scene and binds its
 * own targets. RenderTiles then shifts that camera's frustum from tile to tile, draws, reads the
 * pixels back and pastes them into the image. The state must be recorded before the scene or
 * context is changed, because Restore puts back what it held at that moment.
 */
#include "scene/Snapshots.h"

#include "foundation/Commands.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"
#include "scene/ScreenImages.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace scene {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// TSnapshots

TCommonCamera* TSnapshots::AddSnapshot(TBaseObject* camera) {
    // With a null camera the new view keeps the values it was created with.
    auto* snapshot = static_cast<TCommonCamera*>(AddNew(ClassOf<TCommonCamera>()));
    if (snapshot && camera) snapshot->Assign(camera);
    return snapshot;
}

TCommonCamera* TSnapshots::Snapshot(int index) const {
    return index >= 0 && index < Count ? dynamic_cast<TCommonCamera*>(Items[index]) : nullptr;
}

void TSnapshots::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetPrintItems:
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            for (int i = 0; i < Count; ++i)
                if (TCommonCamera* camera = Snapshot(i))
                    p->AddItem(ekSnapshot, TElementLink::Key(i), 0, std::string(), camera->Name);
        return;
    case cmInitPrintObject:
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params); p && p->Items) {
            auto* scene = dynamic_cast<TScene*>(ProjectScene());
            if (!scene) scene = dynamic_cast<TScene*>(Owner);
            // Walking from the end keeps the remaining indices valid while handled elements are
            // deleted. Elements of another kind, or whose index has no stored view, stay in the
            // list.
            for (int i = p->Items->Count - 1; i >= 0; --i) {
                auto* element = dynamic_cast<IPrnSnapshot*>(p->Items->GetItem(i));
                if (!element || element->ElementKind() != ekSnapshot) continue;
                TCommonCamera* stored = Snapshot(element->SnapshotIndex());
                if (!stored) continue;
                element->SetScene(scene);
                if (TCommonCamera* camera = element->SnapshotCamera()) camera->Assign(stored);
                element->SetHeightRatio(0.75);
                element->Refresh();
                p->Items->Delete(i);
            }
        }
        return;
    case cmNewSnapshot:
        if (auto* p = dynamic_cast<TNewSnapshotParams*>(params); p && p->Camera) {
            AddSnapshot(p->Camera->AsBaseObject());
            p->Kind = ekSnapshot;
            p->Number = Count - 1;
        }
        return;
    default: break;
    }
    TChildList::ExecuteCommand(code, params);
}

TSnapshots* SnapshotsOf(TScene* scene) {
    return scene ? dynamic_cast<TSnapshots*>(scene->Snapshots) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMultiSnapshot

namespace {

// The atomic counter gives each depth-stencil its own name, starting with CommonDS00000001, so
// that several TMultiSnapshot objects do not ask for the same one.
std::string NextDepthStencilName() {
    static std::atomic<unsigned> counter{0};
    char text[24];
    std::snprintf(text, sizeof(text), "CommonDS%08X", ++counter);
    return text;
}

} // namespace

// Context and scene must not be null, since both are read here. The screen images may be missing;
// Restore then leaves them out.
TOffscreenViewState::TOffscreenViewState(render::TRenderContext* context, TScene* scene)
    : Context(context), Scene(scene), SavedCamera(scene->ActiveCamera),
      Images(dynamic_cast<TScreenImages*>(scene->ScreenImages)), HideBehindWalls(render::HideBehindWalls),
      Viewport(context->ViewportRect), MinZ(context->MinZ), MaxZ(context->MaxZ) {
    if (Images) ImagesEnabled = Images->Enabled;
}

void TOffscreenViewState::Save() {
    Context->PushState();
    Context->PushMatrix(render::mtModelView);
    Context->PushMatrix(render::mtProjection);
    Pushed = true;
    Context->GetDepthStencil(Depth);
    Context->GetRenderTarget(0, Colour);
    TargetsSaved = true;
}

// Undoes the saved steps in reverse, matrices before the context state. Each flag is cleared
// before its calls, so a second Restore does not pop twice. The camera, images and wall switch are
// put back even when Save was not reached.
void TOffscreenViewState::Restore() {
    if (TargetsSaved) {
        TargetsSaved = false;
        Context->SetDepthStencilSurface(Depth);
        Context->SetRenderTargetSurface(0, Colour);
    }
    if (Pushed) {
        Pushed = false;
        Context->PopMatrix(render::mtProjection);
        Context->PopMatrix(render::mtModelView);
        Context->SetViewportRect(Viewport, false, MinZ, MaxZ);
        Context->PopState();
    }
    Scene->LinkActiveCamera(SavedCamera);
    if (Images) Images->Enabled = ImagesEnabled;
    render::HideBehindWalls = HideBehindWalls;
}

namespace {

// The frame of one tile when no controller draws it: the scene on white.
void RedrawScene(render::TRenderContext* context, TScene* scene) {
    // The installed routine takes no arguments, so it depends on the camera and targets that
    // Render has already set.
    if (TRedrawNowRoutine redraw = RedrawNowRoutine()) {
        redraw();
        return;
    }
    context->Clear(7, 0xFFFFFFFFu, 1.0, 0);
    context->BeginScene();
    try {
        scene->Render(context, 0);
    } catch (...) {
        // Closes the frame opened by BeginScene before the error travels on to the restoring
        // handlers.
        context->EndScene(true);
        throw;
    }
    context->EndScene(true);
}

// The tile's picture (top row first, 32-bit) copied onto the output at (x, y), cut at its edges.
void CopyTile(const render::TBitmap& tile, QImage& output, int x, int y) {
    // This image only wraps the tile's pixels, so the tile must outlive it; the copy below gets
    // its own memory.
    QImage source(reinterpret_cast<const uchar*>(tile.Pixels.data()), tile.Width, tile.Height, tile.Width * 4,
                  QImage::Format_RGB32);
    // Clipping example: a 256-pixel tile at x 2304 on an output 2500 wide gives x0 2304 and x1
    // 2500, so 196 columns are copied. A negative y skips the tile's first rows instead.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(output.width(), x + tile.Width), y1 = std::min(output.height(), y + tile.Height);
    if (x0 >= x1 || y0 >= y1) return;
    const QImage part = source.copy(x0 - x, y0 - y, x1 - x0, y1 - y0).convertToFormat(output.format());
    const std::size_t pixelBytes = static_cast<std::size_t>(output.depth() / 8);
    const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * pixelBytes;
    // Rows are copied one by one because the two images can have different line lengths in memory.
    for (int row = y0; row < y1; ++row)
        std::memcpy(output.scanLine(row) + static_cast<std::size_t>(x0) * pixelBytes,
                    part.constScanLine(row - y0), rowBytes);
}

} // namespace

TMultiSnapshot::TMultiSnapshot(render::TRenderContext* context)
    : context_(context ? context : render::CurrentContext) {
    camera_ = TBaseObject::New<TCommonAnimateCamera>(nullptr);
    // Without any context there are no targets, and Render returns without touching the bitmap.
    if (!context_) return;
    target_ = new render::TRenderTarget();
    context_->CreateRenderTarget(TileWidth, TileHeight, *target_);
    depth_ = context_->CreateDepthStencil(NextDepthStencilName(), TileWidth, TileHeight, 0);
}

TMultiSnapshot::~TMultiSnapshot() {
    FreeAndNil(camera_);
    delete target_;
    // The depth-stencil is freed only while the surface list still holds it, so one already
    // released with that list is not freed twice.
    if (depth_ && render::SurfaceResources && render::SurfaceResources->IndexOf(depth_) >= 0)
        FreeObject(depth_);
}

// For example, 800 pixels at 300 dpi on a 96 dpi screen give 800 x 300 / 96 = 2500. A screen dpi
// of zero or less counts as 96.
int TMultiSnapshot::OutputExtent(int viewportExtent, double dpi, double screenDpi) {
    if (screenDpi <= 0) screenDpi = 96;
    // Rounded in single precision, as the screen's own sizes are.
    const float extent =
        static_cast<float>(viewportExtent) * static_cast<float>(dpi) / static_cast<float>(screenDpi);
    return static_cast<int>(std::lround(extent));
}

void TMultiSnapshot::Render(QImage& bitmap, TScene* scene, double dpi, double zoomFactor) {
    if (!scene || !context_) return;
    if (!target_ || !target_->Surface || !depth_) throw Exception("The snapshot has no render target");
    // The tiles change this copy's frustum, so the scene's own camera keeps its values.
    if (scene->ActiveCamera) camera_->Assign(scene->ActiveCamera);
    camera_->SnapshotZoomFactor = zoomFactor;
    TOffscreenViewState state(context_, scene);
    scene->LinkActiveCamera(camera_);
    try {
        // Screen images sit in the corners of the view and would otherwise be repeated in the
        // tiles.
        if (state.Images) state.Images->Enabled = false;
        state.Save();
        context_->SetDepthStencil(depth_);
        context_->SetRenderTargetSurface(0, *target_);
        // The viewport comes from the saved state, as the context's own is about to be set to the
        // tile size.
        RenderTiles(bitmap, scene, dpi, state.Viewport);
    } catch (...) {
        state.Restore();
        throw;
    }
    state.Restore();
}

void TMultiSnapshot::RenderTiles(QImage& bitmap, TScene* scene, double dpi, const render::TRect& viewport) {
    const int w = viewport.Right - viewport.Left, h = viewport.Bottom - viewport.Top;
    if (w <= 0 || h <= 0) throw Exception("The view has no size");
    const int outW = OutputExtent(w, dpi, render::ScreenDpiX),
              outH = OutputExtent(h, dpi, render::ScreenDpiX);
    const QImage::Format format =
        bitmap.format() == QImage::Format_Invalid ? QImage::Format_RGB32 : bitmap.format();
    bitmap = QImage(std::max(outW, 0), std::max(outH, 0), format);
    // A zero-sized image is null as well, so only a null image of positive size means that the
    // allocation failed.
    if (bitmap.isNull() && outW > 0 && outH > 0) throw Exception("Not enough memory for the snapshot");
    bitmap.fill(Qt::white);
    const int m = TileMargin, inner = TileWidth - 2 * m;
    render::TBitmap tile;
    tile.SetSize(inner, TileHeight - 2 * m);
    // Rounded up so that the tiles cover the whole output: 2500 pixels need (2500 + 255) / 256 =
    // 10 columns, the last one partly used.
    const int columns = (outW + inner - 1) / inner, rows = (outH + tile.Height - 1) / tile.Height;
    // The aspect adaptation done once for the whole picture.
    double frustum[6];
    for (int i = 0; i < 6; ++i)
        frustum[i] = camera_->Frustum[i];
    const bool adaptation = camera_->AspectAdaptation;
    // Switched off while the tiles are drawn, because xf and yf already carry the correction for
    // the whole view.
    camera_->AspectAdaptation = false;
    double xf = 1, yf = 1;
    if (adaptation) {
        const double t = static_cast<double>(w) / h;
        // For an 800 x 600 view t is 1.333. With AspectMode true the height is scaled by 0.75,
        // otherwise the width by 1.333; either way a square frustum gets square pixels.
        if ((t > 1) == camera_->AspectMode)
            yf = 1 / t;
        else
            xf = t;
    }
    // Frustum units per output pixel, which place the tile edges below on exact pixel positions.
    const double px = (frustum[fiRight] - frustum[fiLeft]) * xf / outW;
    const double py = (frustum[fiTop] - frustum[fiBottom]) * yf / outH;
    auto restoreCamera = [&] {
        for (int i = 0; i < 6; ++i)
            camera_->Frustum[i] = frustum[i];
        camera_->AspectAdaptation = adaptation;
    };
    try {
        context_->SetViewportRect({0, 0, TileWidth, TileHeight}, false, context_->MinZ, context_->MaxZ);
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j) {
                // The frustum starts one margin outside the tile's kept part, so output pixel
                // inner * i falls on column 128 of the render target.
                const double left = xf * frustum[fiLeft] + (inner * i - m) * px;
                const double bottom = yf * frustum[fiBottom] + (inner * j - m) * py;
                camera_->SetFrustumValue(fiLeft, left);
                camera_->SetFrustumValue(fiRight, left + TileWidth * px);
                camera_->SetFrustumValue(fiBottom, bottom);
                camera_->SetFrustumValue(fiTop, bottom + TileHeight * py);
                RedrawScene(context_, scene);
                // The negative offsets skip the margin, leaving the middle of the target in the
                // tile.
                context_->ReadRenderTargetAt(0, tile, -m, -m);
                // Frustum rows count from the bottom but image rows from the top. With outH 1875,
                // j = 0 lands at y 1619 and j = 7 at -173, where CopyTile keeps the lowest 83
                // rows.
                CopyTile(tile, bitmap, inner * i, outH - tile.Height - tile.Height * j);
            }
    } catch (...) {
        restoreCamera();
        throw;
    }
    restoreCamera();
}

} // namespace scene
