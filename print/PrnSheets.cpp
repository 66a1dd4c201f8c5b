/*
 * Keeps a set of print sheets on one common paper size and brings them out in three ways: on a 2D
 * renderer for printing and bitmaps, in the 3D view, and as cached thumbnails. The manager holds
 * the paper size, the child list of sheets and the index of the current one; each sheet holds its
 * orientation and derives its rectangle from both in ApplyPaper, which has to run again whenever
 * either changes. A 2D drawing needs a print context set up by InitPrintContext, and the context
 * owns its renderer until it is freed. Thumbnails stay with their sheet and are reused while its
 * ThumbnailValid flag is set.
 */
#include "print/PrnSheets.h"

#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "print/PrnSchemes.h"
#include "print/PrnSnapshot.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"
#include "scene/Cameras.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace print {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// The print context

void InitPrintContext(TPrintContext& context, render::T2DRender* renderer, std::int32_t liveImageCap,
                      TPrintContext::TSheetEvent onBeginSheet, TPrintContext::TSheetEvent onEndSheet,
                      double resolutionX, double resolutionY) {
    // Starting from a fresh context drops an earlier renderer and earlier callbacks, so a context
    // can be set up again.
    context = TPrintContext();
    // The context takes ownership of the renderer; the caller must not delete it.
    context.Renderer.reset(renderer);
    context.LiveImageCap = liveImageCap;
    context.OnBeginSheet = std::move(onBeginSheet);
    context.OnEndSheet = std::move(onEndSheet);
    // Zero asks for the device's own resolution: 0 with a 600 dpi renderer gives 600. Without a
    // renderer it stays 0.
    context.ResolutionX = resolutionX == 0 && renderer ? renderer->DeviceDpiX : resolutionX;
    context.ResolutionY = resolutionY == 0 && renderer ? renderer->DeviceDpiY : resolutionY;
}

void FreePrintContext(TPrintContext& context) {
    // Overwriting the context releases the renderer it owned along with the callbacks.
    context = TPrintContext();
}

// ---------------------------------------------------------------------------------------------
// TPrnSheet

void TPrnSheet::Create(TObject* owner) {
    TPrnFrame::Create(owner);
    FrameFlag = 1;
    // Set directly and before ApplyPaper, which reads it to choose which paper side becomes the
    // width.
    Landscape = 1;
    ApplyPaper();
}

TPrnSheetManager* TPrnSheet::Manager() {
    // The owner of the sheet's owning list.
    TBaseObject* list = BaseOwner();
    TBaseObject* owner = list ? list->BaseOwner() : nullptr;
    // Null for a sheet outside a manager's list, so callers have to test the result.
    return dynamic_cast<TPrnSheetManager*>(owner);
}

int TPrnSheet::SheetIndex() {
    TPrnSheetManager* m = Manager();
    return m && m->ChildList ? m->ChildList->IndexOf(this) : -1;
}

void TPrnSheet::SetLandscape(bool value) {
    // Reduced to 0 or 1 so that the comparison with the stored flag holds.
    const std::uint8_t v = value ? 1 : 0;
    if (v == Landscape) return;
    // The editing methods here call JournalChanged before they write; keep that order. The call
    // inside ApplyPaper comes after Landscape has changed and does not replace this one.
    JournalChanged(this);
    Landscape = v;
    ApplyPaper();
}

void TPrnSheet::ApplyPaper() {
    TPrnSheetManager* m = Manager();
    // A sheet without a manager falls back to A4 in millimetres. The paper is given upright and
    // turned by the flag: 210 by 297 makes a landscape sheet 297 wide and 210 high.
    const double w = m ? m->PaperWidth : 210, h = m ? m->PaperHeight : 297;
    JournalChanged(this);
    RectSize.z = 0;
    if (Landscape)
        RectSize.x = h, RectSize.y = w;
    else
        RectSize.x = w, RectSize.y = h;
    // Called even when the size came out the same, so ApplyPaper also serves to lay the sheet out
    // again.
    SizeChanged();
}

void TPrnSheet::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmPaper) {
        auto* p = dynamic_cast<TPaperParams*>(params);
        TPrnSheetManager* m = Manager();
        // Only the current sheet answers; the others leave Handled untouched. In no case is the
        // paper command passed on to TPrnFrame.
        if (!p || !m || m->CurrentSheet() != this) return;
        // Direction 0 is a query, answered as handled even when the orientation bit of the mask is
        // not set; other directions set the orientation.
        if (p->Direction == 0) {
            if (p->Mask & 1) p->Orientation = Landscape;
            p->Handled = true;
        } else if ((p->Mask & 1) && (p->Orientation != 0) != (Landscape != 0)) {
            // Reached only when the requested orientation differs; a request for the present one
            // stays unhandled.
            SetLandscape(p->Orientation != 0);
            p->Handled = true;
        }
        return;
    }
    TPrnFrame::ExecuteCommand(code, params);
}

void TPrnSheet::Draw2D(TPrintContext& context) {
    // Set before the callbacks, which receive the context and can read the index from it.
    context.SheetIndex = SheetIndex();
    // A begin callback returning false skips the sheet altogether, its end callback included.
    if (context.OnBeginSheet && !context.OnBeginSheet(context)) return;
    render::T2DRender* r = context.Renderer.get();
    if (r) {
        r->PushMatrix();
        // A landscape sheet is laid out with its long side across, so its children are turned by a
        // quarter turn (pi / 2). The matrix pushed before and popped after keeps the turn from
        // reaching the next sheet.
        if (Landscape) r->MultMatrix(Mat4dMakeRotationZ(1.5707963267948966));
        DrawChildren2D(context);
        r->PopMatrix();
    }
    if (context.OnEndSheet) context.OnEndSheet(context);
}

void TPrnSheet::RenderThumbnailContent(render::TRenderPass& pass) {
    Render(pass);
}

void TPrnSheet::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteByte(tagPrnLandscape, Landscape);
    TPrnFrame::WriteClusters(context);
}

int TPrnSheet::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnLandscape) {
        // Any nonzero byte counts as landscape. Only the flag is set: reading neither journals nor
        // applies the paper.
        Landscape = context.Reader->GetByte() ? 1 : 0;
        return rrHandled;
    }
    return TPrnFrame::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPrnSheetManager

void TPrnSheetManager::Destroy() {
    // No item below may be left on a model object freed in the same shutdown.
    ExecuteCommand(cmReleaseElementLinks, nullptr);
    TPrnBase::Destroy();
}

int TPrnSheetManager::SheetCount() {
    return ChildList ? ChildList->Count : 0;
}

TPrnSheet* TPrnSheetManager::Sheet(int index) {
    // Returns null for a bad index, which lets CurrentSheet pass CurrentIndex unchecked.
    if (!ChildList || index < 0 || index >= ChildList->Count) return nullptr;
    return dynamic_cast<TPrnSheet*>(static_cast<TObject*>(ChildList->Items[index]));
}

TPrnSheet* TPrnSheetManager::CurrentSheet() {
    return Sheet(CurrentIndex);
}

TPrnSheet* TPrnSheetManager::AddDefaultSheet() {
    JournalChanged(this);
    auto* sheet = Children()->AddNew<TPrnDolvaneSheet>();
    // The size is taken again once the sheet is in the list, because Create used the fallback
    // paper if no manager could be reached then. It comes before the style items, so they are made
    // on a sheet of the right size.
    sheet->ApplyPaper();
    sheet->CreateStyleItems();
    // Written directly, under the JournalChanged call above; the new sheet becomes the current
    // one.
    CurrentIndex = ChildList->IndexOf(sheet);
    return sheet;
}

void TPrnSheetManager::SelectSheet(int index) {
    // Selecting the current sheet or an index out of range does nothing and leaves no journal
    // entry.
    if (index == CurrentIndex || index < 0 || index >= SheetCount()) return;
    JournalChanged(this);
    CurrentIndex = index;
}

void TPrnSheetManager::SetPaperSize(int width, int height) {
    if (width == PaperWidth && height == PaperHeight) return;
    JournalChanged(this);
    PaperWidth = width, PaperHeight = height;
    // Every sheet derives its size from the paper, so all are resized, not just the current one.
    RelayoutSheets();
}

void TPrnSheetManager::RelayoutSheets() {
    for (int i = 0; i < SheetCount(); ++i)
        if (TPrnSheet* s = Sheet(i)) s->ApplyPaper();
}

void TPrnSheetManager::RenderChildren(render::TRenderPass& pass) {
    TPrnSheet* sheet = CurrentSheet();
    if (!sheet || !pass.Context) return;
    // With the depth test off, items lying in the sheet's plane cover each other in drawing order.
    pass.Context->SetDepthTest(false);
    sheet->Render(pass);
}

void TPrnSheetManager::RenderChildrenPlain(render::TRenderPass& pass) {
    TPrnSheet* sheet = CurrentSheet();
    if (!sheet || !pass.Context) return;
    pass.Context->SetDepthTest(false);
    sheet->RenderPlain(pass);
}

void TPrnSheetManager::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteInteger(tagPrnCurrentSheet, CurrentIndex);
        WriteInt32Pair(*context.Writer, tagPrnPaperSize, PaperWidth, PaperHeight);
    }
    TPrnBase::WriteClusters(context);
}

int TPrnSheetManager::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    // Stored unchecked; Sheet tests the range at each use.
    case tagPrnCurrentSheet: CurrentIndex = r.GetInteger(); return rrHandled;
    case tagPrnPaperSize: ReadInt32Pair(r, PaperWidth, PaperHeight); return rrHandled;
    }
    return TPrnBase::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// Element classes

const TBaseClass& PrintElementClass(std::int32_t kind) {
    // Maps an element kind to the class to create. An unknown kind throws instead of yielding a
    // substitute, so a new kind needs its case here.
    switch (kind) {
    case ekWallScheme: return ClassOf<TPrnSchemeWallItem>();
    case ekFloorScheme: return ClassOf<TPrnSchemeFloorItem>();
    case ekNicheScheme: return ClassOf<TPrnSchemeNiche>();
    case ekPrnSnapshot: return ClassOf<TPrnSnapshot>();
    case ekTotalCount: return ClassOf<TPrnTotalCount>();
    case ekMessage: return ClassOf<TPrnMessage>();
    default: throw Exception("ItemType not supported");
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures

QImage RenderItemToBitmap(TPrnBase* item, int size, double resolution) {
    QImage image(std::max(1, size), std::max(1, size), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // QImage wants dots per metre: 300 dpi / 0.0254 gives 11811.
    const int dotsPerMetre = static_cast<int>(std::lround(resolution / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    // Without an item or a 2D renderer class the caller still gets a white image of the requested
    // size.
    if (!item || !render::Render2DClass) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const float dpi = static_cast<float>(resolution);
    // Declared after the painter, so the renderer drawing on that painter is destroyed first, also
    // when Draw2D throws.
    TPrintContext context;
    InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, size, size, dpi, dpi), 0, {},
                     {}, resolution, resolution);
    if (render::T2DRender* r = context.Renderer.get()) {
        r->BeginDraw();
        item->Draw2D(context);
        r->EndDraw();
        r->DrawOverlayImage();
    }
    FreePrintContext(context);
    return image;
}

// Fits the page centred into an n by n square, its longer side filling it; the frame holds left,
// top, right and bottom, counted from 1. For 297 by 210 and n = 128 the height is 128 * 210 / 297
// = 90.5, which gives 1, 19, 128, 108.
void ThumbnailFrame(double sx, double sy, int n, int frame[4]) {
    auto round = [](double v) { return static_cast<int>(std::lround(v)); };
    if (sx >= sy && sx > 0) {
        frame[0] = 1, frame[1] = round((n - n * sy / sx) / 2);
        frame[2] = n, frame[3] = round((n + n * sy / sx) / 2) - 1;
    } else if (sy > 0) {
        frame[0] = round((n - n * sx / sy) / 2), frame[1] = 1;
        frame[2] = round((n + n * sx / sy) / 2) - 1, frame[3] = n;
    } else {
        // A page without a size gets the whole square.
        frame[0] = frame[1] = 1, frame[2] = frame[3] = n;
    }
}

namespace {

// The sheet drawn into an off-screen target of the render context; every state it touched is
// restored, also when the drawing fails. False when no target could be had: nothing was drawn.
bool RenderThumbnailTarget(TPrnSheet* sheet, int n, render::TRenderContext* c, QImage& out) {
    render::TTexturesList* textures = render::TextureResources;
    if (!textures) return false;
    // One target, found by name, is shared by the thumbnails of all sheets, so its size is ensured
    // on each use.
    auto* target = dynamic_cast<render::TRenderTarget2DTexture*>(textures->FindTexture("CommonRT"));
    if (!target) target = textures->CreateRenderTarget("CommonRT", n, n, render::fmtA8R8G8B8, false);
    if (!target) return false;
    target->EnsureSize(n, n);
    char suffix[16];
    // The low 32 bits of the sheet's address as eight hex digits, which fit the buffer with the
    // terminator: an address ending in 12345678 gives the name CommonDS12345678.
    std::snprintf(suffix, sizeof suffix, "%08X",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(sheet) & 0xFFFFFFFFu));
    // The sheet's own depth surface, kept in the surfaces list for its next thumbnail.
    const std::string depthName = std::string("CommonDS") + suffix;
    render::TDepthStencilSurface* depth = nullptr;
    if (render::SurfaceResources) {
        const int at = render::SurfaceResources->IndexOfName(depthName);
        if (at >= 0)
            depth = dynamic_cast<render::TDepthStencilSurface*>(render::SurfaceResources->GetResource(at));
    }
    if (!depth) depth = c->CreateDepthStencil(depthName, n, n, 0);
    if (depth) depth->EnsureSize(n, n, 0);

    c->PushState();
    c->PushMatrix(render::mtModelView);
    c->PushMatrix(render::mtProjection);
    const render::TRect savedRect = c->ViewportRect;
    const float savedMinZ = c->MinZ, savedMaxZ = c->MaxZ;
    render::TRenderTarget savedTarget, savedDepth;
    c->GetRenderTarget(0, savedTarget);
    c->GetDepthStencil(savedDepth);
    render::TRenderPass pass;
    render::InitRenderPass(pass, nullptr, c, render::rpFlagBit9 | render::rpFlagBit10);
    auto* camera = TBaseObject::CreateWithID<scene::TCommonCamera>(nullptr, 0);
    const int view = std::max(c->BackBufferWidth, c->BackBufferHeight);
    // The camera's zoom is the thumbnail's share of the longer back buffer side: 128 on a 1280 by
    // 720 buffer gives 0.1. Without a back buffer it is 1.
    camera->Zoom = view > 0 ? static_cast<double>(n) / view : 1.0;
    pass.Camera = camera;
    // Undoes the saved states and matrices in reverse order of saving. It must run exactly once on
    // each way out, since it pops stacks and frees the camera; the pass that points to the camera
    // goes first.
    auto restore = [&] {
        c->SetDepthStencilSurface(savedDepth);
        c->SetRenderTargetSurface(0, savedTarget);
        c->PopMatrix(render::mtProjection);
        c->PopMatrix(render::mtModelView);
        c->SetViewportRect(savedRect, false, savedMinZ, savedMaxZ);
        c->PopState();
        render::FreeRenderPass(pass);
        FreeObject(camera);
    };
    try {
        c->SetRenderTargetTexture(0, target);
        c->SetDepthStencil(depth);
        c->SetViewportRect(render::TRect{0, 0, n, n}, false, 0.0f, 1.0f);
        c->Clear(7, 0xFFFFFFFF, 1.0, 0);
        // A square view as wide as the longer side, centred on the origin, keeps the page's
        // proportions and agrees with the centred frame of ThumbnailFrame. A 297 by 210 sheet is
        // seen from -148.5 to 148.5 both ways.
        const double s = std::max(sheet->RectSize.x, sheet->RectSize.y);
        c->SetIdentityMatrix(render::mtModelView);
        c->SetOrthoOffCenter(-s / 2, s / 2, -s / 2, s / 2, -1000, 1000);
        // Brings the sheet's size into the zoom: 0.1 * 4 / 297 is about 0.00135. The test avoids
        // dividing by zero for a sheet without a size.
        if (s > 0) camera->Zoom *= 4 / s;
        c->SetLighting(true);
        c->SetLightEnabled(0, true);
        c->SetSpecularEnabled(true);
        c->SetColorVertex(false);
        c->SetDepthTest(false);
        c->SetStencilEnabled(false);
        c->SetAlphaBlend(false);
        // Back faces culled as in the module's view: the other winding would cull every filled item
        // (a snapshot's picture, a logo) and leave only the lines.
        c->SetCullMode(1);
        c->BeginScene();
        target->EnsureCreated();
        if (target->Created) sheet->RenderThumbnailContent(pass);
        c->EndScene(false);
    } catch (...) {
        restore();
        throw;
    }
    // The previous target is bound again before the texture is read back.
    restore();
    render::TBitmap bitmap;
    c->ReadTextureToBitmap(target, bitmap);
    if (bitmap.Width <= 0 || bitmap.Height <= 0) return true;
    QImage read(bitmap.Width, bitmap.Height, QImage::Format_ARGB32);
    // Copied row by row through scanLine: the bitmap's rows follow each other at Width pixels,
    // while QImage decides where its own rows start.
    for (int y = 0; y < bitmap.Height; ++y)
        std::copy_n(bitmap.Pixels.data() + static_cast<std::size_t>(y) * bitmap.Width, bitmap.Width,
                    reinterpret_cast<std::uint32_t*>(read.scanLine(y)));
    QPainter p(&out);
    // From a texture larger than n only the top left n by n part, where the viewport lay, is
    // taken; a smaller one is stretched.
    p.drawImage(QRect(0, 0, n, n), read, QRect(0, 0, std::min(n, read.width()), std::min(n, read.height())));
    return true;
}

} // namespace

// The returned image belongs to the sheet, so the reference lasts no longer than the sheet, and
// asking for another size replaces the image: after a call with 128, a call with 64 frees the
// first one. Without a sheet it is a shared empty image.
const QImage& RenderSheetToBitmap(TPrnSheet* sheet, int n) {
    static const QImage none;
    if (!sheet) return none;
    n = std::max(1, n);
    // The cached image serves only while it is marked valid and has the requested size.
    if (sheet->Thumbnail && sheet->ThumbnailValid && sheet->Thumbnail->width() == n) return *sheet->Thumbnail;
    if (!sheet->Thumbnail || sheet->Thumbnail->width() != n)
        sheet->Thumbnail = std::make_unique<QImage>(n, n, QImage::Format_ARGB32);
    QImage& image = *sheet->Thumbnail;
    image.fill(Qt::white);
    // Without a target the frame alone is shown, and the thumbnail is drawn again when next asked.
    bool drawn = true;
    // Without a render context nothing is attempted and drawn stays true, so the white page with
    // its frame is kept as the valid thumbnail until it is invalidated.
    if (render::TRenderContext* c = render::CurrentContext) drawn = RenderThumbnailTarget(sheet, n, c, image);
    int f[4];
    ThumbnailFrame(sheet->RectSize.x, sheet->RectSize.y, n, f);
    {
        // The frame goes on last, over the rendered content. The block ends the painter before the
        // image is handed out.
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // Pixels counted from 1, as the frame's corners are.
        const int l = f[0] - 1, t = f[1] - 1, r = f[2] - 1, b = f[3] - 1;
        p.drawLine(l, t, r, t);
        p.drawLine(r, t, r, b);
        p.drawLine(r, b, l, b);
        p.drawLine(l, b, l, t);
    }
    sheet->ThumbnailValid = drawn ? 1 : 0;
    return image;
}

} // namespace print
