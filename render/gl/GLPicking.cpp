// Picking by colour and the read-backs of the GL context: the pick pass, pick pixels, depth at a
// pixel, whole targets and textures into bitmaps (top row first) and into files, the empty-target
// test.
#include "render/gl/GLCheck.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLResources.h"

#include "foundation/LogSink.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render::gl {

using namespace foundation;

namespace {

// Walks square rings outwards from the centre, so a lower table index is never farther from it,
// counting the larger of the two offsets as the distance. FindPickedObjects relies on this order:
// the first (2r + 1) squared entries are exactly the square of radius r.
std::vector<TPickOffset> MakeRing() {
    std::vector<TPickOffset> ring;
    // Ring j adds 8j offsets, so radius r needs 4r(r + 1) + 1 entries; 1681 is that sum for r =
    // 20, the 41 by 41 square.
    ring.reserve(1681);
    ring.push_back({0, 0});
    for (int j = 1; j <= maxPickRadius; ++j)
        for (int k = 0; k < 8 * j; ++k) {
            // Each ring has four sides of 2j steps: a picks the side, b is the step along it. For
            // j = 1 the walk is (1,1), (0,1), (-1,1), (-1,0), (-1,-1), (0,-1), (1,-1), (1,0). Each
            // side stops one short of the next corner, so no offset appears twice.
            const int a = k / (2 * j), b = k % (2 * j);
            switch (a) {
            case 0: ring.push_back({j - b, j}); break;
            case 1: ring.push_back({-j, j - b}); break;
            case 2: ring.push_back({b - j, -j}); break;
            default: ring.push_back({j, b - j}); break;
            }
        }
    return ring;
}

// Built when the library starts.
const std::vector<TPickOffset> ringTable = MakeRing();

// Rounds before clamping and returns an opaque grey as 0xAARRGGBB: 127.5 becomes 128 and gives
// 0xFF808080, while -3 gives black and 300 gives white.
std::uint32_t Grey(double v) {
    const auto g = static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
    return 0xFF000000u | g << 16 | g << 8 | g;
}

} // namespace

const std::vector<TPickOffset>& PickRing() {
    return ringTable;
}

// Searches a block of pick pixels, top row first, from (x, y) outwards and appends each list entry
// it meets once, so the result is ordered by ring distance from the point. The block's first pixel
// stands at (left, top) in the same coordinates as x and y. Entries already in the result are
// neither removed nor compared.
void FindPickedObjects(const std::uint32_t* pixels, int left, int top, int width, int height, int x, int y,
                       int radius, TBaseList* pickList, TBaseList* result) {
    if (!pixels || !pickList || !result || pickList->Count == 0) return;
    radius = std::clamp(radius, 0, maxPickRadius);
    // The number of table entries that cover the radius: radius 0 visits 1 pixel, radius 2 visits
    // 4 * 2 * 3 + 1 = 25. The clamp above keeps this within the table.
    const int visits = 4 * radius * (radius + 1) + 1;
    std::vector<bool> taken(static_cast<std::size_t>(pickList->Count), false);
    for (int k = 0; k < visits; ++k) {
        const int px = x + ringTable[static_cast<std::size_t>(k)].Dx - left;
        const int py = y + ringTable[static_cast<std::size_t>(k)].Dy - top;
        // A block clipped at the edge of the picture is smaller than the square searched, so
        // offsets that fall outside it are skipped and do not end the loop.
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        const std::uint32_t v = pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(px)];
        // All bits set means no object. The test comes before the mask, because afterwards the
        // value could not be told from index 0xFFFFFF.
        if (v == 0xFFFFFFFFu) continue;
        const auto index = static_cast<std::int32_t>(v & 0xFFFFFFu);
        // The alpha byte was masked off, so an index has 24 bits. One beyond the list is ignored,
        // and one already taken is not added again however many pixels it covers.
        if (index >= pickList->Count || taken[static_cast<std::size_t>(index)]) continue;
        TObject* object = pickList->Items[static_cast<std::size_t>(index)];
        if (!object) continue;
        taken[static_cast<std::size_t>(index)] = true;
        result->AddWithData(object, pickList->GetData(index));
    }
}

// ---------------------------------------------------------------------------------------------
// The pick pass

TVec4s TGLContext::PickColourOf(int index) {
    auto v = static_cast<std::uint32_t>(index);
    return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f,
            ((v >> 24) & 255) / 255.0f};
}

bool TGLContext::BeginPick() {
    // Saved at the outermost level alone: a nested call would find blending and dither already off
    // and overwrite the values EndPick has to put back.
    if (PickNesting == 0) {
        pickSavedBlend_ = State.AlphaBlend;
        pickSavedDither_ = State.Dither;
    }
    // The result is kept until the end, since blending and dither are switched off whether or not
    // the base class succeeds.
    bool ok = TRenderContext::BeginPick();
    // Pick colours are exact: no blending, no dither (the pick target is never multisampled).
    SetAlphaBlend(false);
    SetDither(false);
    return ok;
}

void TGLContext::EndPick() {
    // Read before the base class's EndPick, which may change the nesting count. An inner EndPick
    // returns early, so the enclosing pass goes on without blending and dither.
    const bool outermost = PickNesting == 1;
    TRenderContext::EndPick();
    if (!outermost) return;
    SetAlphaBlend(pickSavedBlend_);
    SetDither(pickSavedDither_);
}

int TGLContext::RegisterPickObject(TObject* object, bool reuse, void* data) {
    // With reuse, the object argument is not a pointer to an object but an earlier pick colour
    // carried in a pointer. Nothing is added to the list and data is ignored, so further geometry
    // can be drawn under the same entry.
    if (reuse) {
        PickColour = static_cast<int>(reinterpret_cast<std::intptr_t>(object));
        return PickColour;
    }
    // The returned number serves as the colour, and the searches use it as an index into
    // PickObjects. The list must therefore keep its order until the pixels have been read.
    PickColour = PickObjects->AddWithData(object, data);
    return PickColour;
}

// ---------------------------------------------------------------------------------------------
// Pick pixels

void TGLContext::pickSourceSize(int& width, int& height) {
    // This condition has to match the one in readPickBlock; otherwise the callers would clip their
    // block to the size of a surface that is not the one read.
    if (PickTexture && PickTexture->Created && TextureName(PickTexture)) {
        width = PickTexture->Width, height = PickTexture->Height;
    } else {
        width = BackBufferWidth, height = BackBufferHeight;
    }
}

// Fills pixels with a block given in top-first coordinates and returns it top row first, whichever
// source it came from. The callers clip the block to the source beforehand; an empty block returns
// false and leaves the vector alone.
bool TGLContext::readPickBlock(int left, int top, int width, int height, std::vector<std::uint32_t>& pixels) {
    if (!F || width <= 0 || height <= 0) return false;
    MakeCurrent();
    // Starting from the no-object value means that a pixel the read does not write counts as
    // background.
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFFFFu);
    // Only the block asked for is read, from the pick target while it exists, else from the back
    // buffer.
    int sourceHeight = BackBufferHeight;
    bool topFirst = false; // the pick texture holds its top row first, the back buffer its bottom row
    // Only the read binding changes; the draw target stays bound.
    GLint previousRead = 0;
    F->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    if (PickTexture && PickTexture->Created && TextureName(PickTexture)) {
        // This framebuffer is made at the first read and kept for later ones, so repeated picks
        // skip both the creation and, with the same texture, the attachment.
        if (!pickFbo_) F->glGenFramebuffers(1, &pickFbo_);
        F->glBindFramebuffer(GL_READ_FRAMEBUFFER, pickFbo_);
        // Attached again whenever the texture is another one: GL may give a texture made again the
        // name of the one before, so the generation tells them apart.
        const GLuint name = TextureName(PickTexture);
        const std::uint64_t generation = TextureGeneration(PickTexture);
        if (pickFboName_ != name || pickFboGeneration_ != generation) {
            pickFboName_ = name;
            pickFboGeneration_ = generation;
            F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        }
        sourceHeight = PickTexture->Height;
        topFirst = true;
    } else {
        // GL cannot read pixels straight from a multisampled framebuffer, so with Samples above 0
        // the resolved copy is read instead, after it has been brought up to date.
        Resolve();
        F->glBindFramebuffer(GL_READ_FRAMEBUFFER, Samples > 0 ? resolveFbo_ : backFbo_);
    }
    F->glReadBuffer(GL_COLOR_ATTACHMENT0);
    F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL counts rows from the bottom of the back buffer. With a source height of 600, top 100 and
    // height 41 the read starts at row 459 and ends at 499, which are rows 140 to 100 from the
    // top. BGRA bytes form 0xAARRGGBB in a little-endian word, so the index lands in the low 24
    // bits.
    F->glReadPixels(left, topFirst ? top : sourceHeight - top - height, width, height, GL_BGRA,
                    GL_UNSIGNED_BYTE, pixels.data());
    // Put back before the error check, so a failed read leaves the caller's binding in place too.
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!CheckGL("TGLContext.PickObjects, glReadPixels")) return false;
    if (topFirst) return true;
    // The back buffer's rows run upwards: top row first.
    const auto w = static_cast<std::ptrdiff_t>(width);
    // Swaps the outer rows inwards: for height 5 rows 0 and 4, then 1 and 3, while the middle row
    // stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + y * w, pixels.begin() + (y + 1) * w,
                         pixels.begin() + (height - 1 - y) * w);
    return true;
}

// Reads the square around the point in one block and leaves the ordering by distance to
// FindPickedObjects.
void TGLContext::PickObjectsAt(int x, int y, int radius, TBaseList* result) {
    if (!PickObjects || PickObjects->Count == 0 || !result) return;
    radius = std::clamp(radius, 0, maxPickRadius);
    int sw = 0, sh = 0;
    pickSourceSize(sw, sh);
    // Right and bottom are exclusive, hence the + 1: x = 5 with radius 20 reads columns 0 to 25.
    // The block is clipped both to the viewport's size and to the source's size.
    const int right = std::min({x + radius + 1, static_cast<int>(Width), sw});
    const int bottom = std::min({y + radius + 1, static_cast<int>(Height), sh});
    const int left = std::max(x - radius, 0), top = std::max(y - radius, 0);
    // A point far enough outside leaves nothing after clipping, and the result list stays as it
    // was.
    if (right <= left || bottom <= top) return;
    std::vector<std::uint32_t> pixels;
    if (!readPickBlock(left, top, right - left, bottom - top, pixels)) return;
    // The search marks what it met beside the list instead of taking objects out of a copy.
    FindPickedObjects(pixels.data(), left, top, right - left, bottom - top, x, y, radius, PickObjects,
                      result);
}

// Unlike PickObjectsAt, this reports the objects in the order of the pick list, since a rectangle
// has no centre to measure from.
void TGLContext::PickObjectsInRect(const TRect& rect, TBaseList* result) {
    if (!PickObjects || PickObjects->Count == 0 || !result) return;
    int sw = 0, sh = 0;
    pickSourceSize(sw, sh);
    // The corners may come in any order: the smaller coordinate becomes the inclusive left or top,
    // the larger the exclusive right or bottom. A rectangle of zero width or height picks nothing.
    const int left = std::max(std::min(rect.Left, rect.Right), 0);
    const int top = std::max(std::min(rect.Top, rect.Bottom), 0);
    const int right = std::min({std::max(rect.Left, rect.Right), static_cast<int>(Width), sw});
    const int bottom = std::min({std::max(rect.Top, rect.Bottom), static_cast<int>(Height), sh});
    if (right <= left || bottom <= top) return;
    std::vector<std::uint32_t> pixels;
    if (!readPickBlock(left, top, right - left, bottom - top, pixels)) return;
    // One mark per list entry makes the cost one pass over the pixels and one over the list, and
    // keeps an object that covers many pixels from being added repeatedly.
    std::vector<bool> marked(static_cast<std::size_t>(PickObjects->Count), false);
    for (std::uint32_t v : pixels)
        if (v != 0xFFFFFFFFu && static_cast<std::int32_t>(v & 0xFFFFFFu) < PickObjects->Count)
            marked[v & 0xFFFFFFu] = true;
    for (int i = 0; i < PickObjects->Count; ++i)
        if (marked[static_cast<std::size_t>(i)] && PickObjects->Items[static_cast<std::size_t>(i)])
            result->AddWithData(PickObjects->Items[static_cast<std::size_t>(i)], PickObjects->GetData(i));
}

void TGLContext::ShowPickBuffer() {
    GLuint name = TextureName(PickTexture);
    if (!F || !name) return;
    MakeCurrent();
    GLuint fbo = 0;
    F->glGenFramebuffers(1, &fbo);
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo_);
    const int w = static_cast<int>(Width), h = static_cast<int>(Height);
    // Turns the viewport's top-based position into the bottom-based row that GL expects for the
    // back buffer.
    const int x = static_cast<int>(X), y = BackBufferHeight - static_cast<int>(Y) - h;
    // The pick texture holds its top row first: the copy turns it upright for the back buffer.
    const int sy = static_cast<int>(Y);
    // The destination's vertical edges are given in reverse, y + h before y, which makes the blit
    // mirror the rows. Source and destination have the same size, so no pick colour is scaled.
    F->glBlitFramebuffer(x, sy, x + w, sy + h, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    F->glDeleteFramebuffers(1, &fbo);
    CheckGL("Get color surface");
    // Deleting a bound framebuffer makes GL fall back to binding 0, so the context's own target is
    // bound again before presenting.
    BindTarget();
    Present();
}

// ---------------------------------------------------------------------------------------------
// Read-backs

bool TGLContext::readPixels(GLuint fbo, GLenum attachment, int kind, TBitmap& bitmap, int width, int height,
                            std::uint8_t format, bool flip) {
    // The size is set before anything can fail, so after a false result the bitmap has the
    // requested size without the picture. The return value is what tells success.
    bitmap.SetSize(width, height);
    if (!F || width <= 0 || height <= 0) return false;
    MakeCurrent();
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Depth and stencil reads pass 0, as they do not depend on the colour read buffer.
    if (attachment) F->glReadBuffer(attachment);
    F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint32_t> rows(n);
    if (kind == 1 || kind == 2) {
        // In this packing depth fills the upper 24 bits and stencil the lower 8: 0x80000001 splits
        // into depth 0x800000 and stencil 1.
        F->glReadPixels(0, 0, width, height, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, rows.data());
        // The raw 24-bit depth or the 8-bit stencil value of each pixel.
        for (std::uint32_t& v : rows)
            v = kind == 1 ? v >> 8 : v & 0xFF;
    } else if (format == fmtR32F) {
        // Float values are shown as grey, with 0 to 1 spread over black to white: 0.5 gives level
        // 128, and values outside the range are clamped.
        std::vector<float> values(n);
        F->glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, values.data());
        for (std::size_t i = 0; i < n; ++i)
            rows[i] = Grey(static_cast<double>(values[i]) * 255.0);
    } else if (format == fmtD32) {
        F->glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, rows.data());
        // An unsigned integer read scales depth 1.0 to 4294967295, so dividing by it gives 0 to 1
        // again, and the far end becomes white.
        for (std::uint32_t& v : rows)
            v = Grey(v / 4294967295.0 * 255.0);
    } else {
        F->glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    }
    // Comes before the error check so that the context's target is bound again on failure as well.
    // Callers cannot count on their own framebuffer still being bound after this call.
    BindTarget();
    if (!CheckGL("TGLContext.ReadBuffer, glReadPixels")) return false;
    // The back buffer's rows run upwards; bitmaps hold the top row first. Textures, drawn or
    // uploaded, hold their top row first and come back in that order.
    for (int y = 0; y < height; ++y)
        std::memcpy(
            &bitmap.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
            &rows[static_cast<std::size_t>(flip ? height - 1 - y : y) * static_cast<std::size_t>(width)],
            static_cast<std::size_t>(width) * 4);
    return true;
}

// An empty bitmap, or one of the back buffer's size, receives the whole back buffer. Any other
// size receives the viewport alone, scaled to fit: colour through a GL blit, depth and stencil by
// picking samples on the CPU.
void TGLContext::ReadBuffer(int kind, TBitmap& bitmap) {
    if (!F) return;
    Resolve();
    MakeCurrent();
    const bool depth = kind == 1 || kind == 2;
    GLuint fbo = Samples > 0 ? resolveFbo_ : backFbo_;
    // At least 1 each, so the scaling below never has an empty source rectangle.
    const int vw = std::max(1, static_cast<int>(Width)), vh = std::max(1, static_cast<int>(Height));
    const bool whole = bitmap.Width <= 0 || bitmap.Height <= 0 ||
                       (bitmap.Width == BackBufferWidth && bitmap.Height == BackBufferHeight);
    if (whole) {
        readPixels(fbo, depth ? 0 : GL_COLOR_ATTACHMENT0, depth ? kind : 0, bitmap, BackBufferWidth,
                   BackBufferHeight);
        return;
    }
    // Another size: the viewport's picture scaled into the caller's image.
    const int bw = bitmap.Width, bh = bitmap.Height;
    TBitmap scaled;
    // GL does not allow linear filtering when blitting depth or stencil, and blended values would
    // mean nothing for stencil, so each pixel takes one source sample.
    if (depth) {
        TBitmap full;
        readPixels(fbo, 0, kind, full, BackBufferWidth, BackBufferHeight);
        scaled.SetSize(bw, bh);
        for (int y = 0; y < bh && full.Width > 0; ++y)
            for (int x = 0; x < bw; ++x) {
                // With a viewport 800 wide and an image 200 wide, column 10 takes the sample 40 to
                // the right of the viewport's left edge. The minimum keeps a viewport that reaches
                // beyond the back buffer from reading past the last column.
                const int sx = std::min(static_cast<int>(X) + x * vw / bw, full.Width - 1);
                const int sy = std::min(static_cast<int>(Y) + y * vh / bh, full.Height - 1);
                scaled.At(x, y) = full.At(sx, sy);
            }
    } else {
        // The scaled picture needs a surface to land in: a temporary renderbuffer of the caller's
        // size on a framebuffer of its own.
        GLuint rb = 0, tmp = 0;
        F->glGenRenderbuffers(1, &rb);
        F->glBindRenderbuffer(GL_RENDERBUFFER, rb);
        F->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, bw, bh);
        F->glGenFramebuffers(1, &tmp);
        F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
        F->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        F->glReadBuffer(GL_COLOR_ATTACHMENT0);
        const int sx = static_cast<int>(X), sy = BackBufferHeight - static_cast<int>(Y) - vh;
        // Bottom edge maps to bottom edge, so the temporary surface has the back buffer's row
        // order, and readPixels treats it the same way.
        F->glBlitFramebuffer(sx, sy, sx + vw, sy + vh, 0, 0, bw, bh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        if (!CheckGL("TGLContext.ReadBuffer, glBlitFramebuffer")) {
            // The temporary objects are released and the target bound before the throw, since
            // nothing further up could reach their names.
            F->glDeleteFramebuffers(1, &tmp);
            F->glDeleteRenderbuffers(1, &rb);
            BindTarget();
            throw Exception("Could't create offscreen surface");
        }
        readPixels(tmp, GL_COLOR_ATTACHMENT0, 0, scaled, bw, bh);
        F->glDeleteFramebuffers(1, &tmp);
        F->glDeleteRenderbuffers(1, &rb);
        BindTarget();
    }
    // In place: the caller's image keeps its size.
    if (scaled.Width == bw && scaled.Height == bh) bitmap.Pixels = std::move(scaled.Pixels);
}

// Handles target 0 alone; for another index the bitmap is left untouched, which NothingDrawn and
// SaveRenderTargetToFile notice by its empty size.
void TGLContext::ReadRenderTarget(int index, TBitmap& bitmap) {
    if (index != 0 || !F) return;
    if (colourTarget_.Kind == TGLSurface::TKind::BackBuffer) {
        Resolve();
        readPixels(Samples > 0 ? resolveFbo_ : backFbo_, GL_COLOR_ATTACHMENT0, 0, bitmap, BackBufferWidth,
                   BackBufferHeight);
        return;
    }
    // For the remaining kinds there is no texture or renderbuffer name to attach, so the
    // framebuffer that BindTarget leaves bound is asked for and read directly.
    if (colourTarget_.Kind != TGLSurface::TKind::Texture &&
        colourTarget_.Kind != TGLSurface::TKind::Renderbuffer) {
        BindTarget();
        GLint bound = 0;
        F->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        readPixels(static_cast<GLuint>(bound), GL_COLOR_ATTACHMENT0, 0, bitmap, colourTarget_.Width,
                   colourTarget_.Height, fmtA8R8G8B8, !FlipsY());
        return;
    }
    // The colour target is read on a framebuffer of its own: the depth surface drawn with (a
    // multisampled back buffer's, or one of another size) has no part in what it holds.
    MakeCurrent();
    GLuint fbo = 0;
    F->glGenFramebuffers(1, &fbo);
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    if (colourTarget_.Kind == TGLSurface::TKind::Renderbuffer)
        F->glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     colourTarget_.Name);
    else if (colourTarget_.Layer >= 0)
        F->glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourTarget_.Name, 0,
                                     colourTarget_.Layer);
    else
        F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourTarget_.Target,
                                  colourTarget_.Name, 0);
    // The format is passed on for textures, so that a float target takes the grey conversion; the
    // other kind is read as ordinary 8-bit colour.
    readPixels(fbo, GL_COLOR_ATTACHMENT0, 0, bitmap, colourTarget_.Width, colourTarget_.Height,
               colourTarget_.Kind == TGLSurface::TKind::Texture ? colourTarget_.Format : fmtA8R8G8B8,
               !FlipsY());
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    F->glDeleteFramebuffers(1, &fbo);
    BindTarget();
    CheckGL("TGLContext.ReadRenderTarget");
}

// Copies the target into a bitmap the caller has already sized, with the target's top-left corner
// at (left, top). What the target does not cover keeps its pixels.
void TGLContext::ReadRenderTargetAt(int index, TBitmap& bitmap, int left, int top) {
    TBitmap whole;
    ReadRenderTarget(index, whole);
    // Clips to the overlap of both pictures. With left = -10 the copy starts at bitmap column 0
    // and takes column 10 of the target; without an overlap the loops do not run.
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(bitmap.Width, left + whole.Width),
              y1 = std::min(bitmap.Height, top + whole.Height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            bitmap.At(x, y) = whole.At(x - left, y - top);
}

void TGLContext::ReadTextureToBitmap(TTexture* texture, TBitmap& bitmap) {
    // The texture may not exist in GL yet, so it is created before its name is asked for.
    if (texture) texture->EnsureCreated();
    GLuint name = TextureName(texture);
    auto* sized = dynamic_cast<TSizedTexture*>(texture);
    auto* image = dynamic_cast<T2DTexture*>(texture);
    int w = sized ? sized->Width : image ? image->Width : 0;
    int h = sized ? sized->Height : image ? image->Height : 0;
    if (!F || !name || TextureTarget(texture) != GL_TEXTURE_2D) return;
    MakeCurrent();
    const std::uint8_t format = sized ? texture->Format : fmtA8R8G8B8;
    GLuint fbo = 0;
    F->glGenFramebuffers(1, &fbo);
    F->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const bool depth = format == fmtD32 || format == fmtD24S8;
    // The attachment point must suit the format: a depth texture cannot be attached as colour, and
    // one that carries stencil goes to the combined point.
    F->glFramebufferTexture2D(GL_FRAMEBUFFER,
                              !depth             ? GL_COLOR_ATTACHMENT0
                              : format == fmtD32 ? GL_DEPTH_ATTACHMENT
                                                 : GL_DEPTH_STENCIL_ATTACHMENT,
                              GL_TEXTURE_2D, name, 0);
    // With no colour attachment, a read buffer that still names one could make the framebuffer
    // incomplete.
    if (depth) F->glReadBuffer(GL_NONE);
    // D24S8 is read as kind 1, so the bitmap receives raw 24-bit depth numbers, while D32 passes
    // kind 0 and comes out as grey levels.
    readPixels(fbo, depth ? 0 : GL_COLOR_ATTACHMENT0, format == fmtD24S8 ? 1 : 0, bitmap, w, h, format,
               false);
    F->glDeleteFramebuffers(1, &fbo);
    BindTarget();
}

// Returns 0.0 for a point outside the viewport's size and for a failed read as well, so a caller
// cannot tell these from a real depth of 0.
double TGLContext::GetZValue(int x, int y) {
    if (!F || x < 0 || y < 0 || x >= static_cast<int>(Width) || y >= static_cast<int>(Height)) return 0.0;
    MakeCurrent();
    int height = BackBufferHeight;
    // The back buffer's depth is read from the resolved copy when multisampled; any other depth
    // surface is read through the bound target, with its own height for the row.
    if (depthTarget_.Kind == TGLSurface::TKind::BackBufferDepth) {
        Resolve();
        F->glBindFramebuffer(GL_READ_FRAMEBUFFER, Samples > 0 ? resolveFbo_ : backFbo_);
    } else {
        BindTarget();
        height = depthTarget_.Height;
    }
    // The depth of a D24S8 pixel as the real value in [0, 1].
    float z = 0.0f;
    // Rows count from the bottom unless the target is drawn flipped: with height 600, y = 0 reads
    // row 599, or row 0 on a flipped target.
    const int row = depthTarget_.Kind == TGLSurface::TKind::BackBufferDepth || !FlipsY() ? height - 1 - y : y;
    F->glReadPixels(x, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    BindTarget();
    if (!CheckGL("TGLContext.GetZValue, glReadPixels")) return 0.0;
    return z;
}

bool TGLContext::NothingDrawn(int renderTarget, std::uint32_t colour) {
    return NothingDrawn(renderTarget, colour, nullptr);
}

// Compares the whole target with one colour and stops at the first pixel that differs. False means
// either that something was drawn or that the read failed; readFailed, when given, separates the
// two.
bool TGLContext::NothingDrawn(int renderTarget, std::uint32_t colour, bool* readFailed) {
    if (readFailed) *readFailed = false;
    TBitmap bitmap;
    ReadRenderTarget(renderTarget, bitmap);
    if (bitmap.Width <= 0 || bitmap.Height <= 0 || !CheckGL("TGLContext.NothingDrawn")) {
        FoundationLog(LogCategoryError, "TGLContext.NothingDrawn: the render target " +
                                            std::to_string(renderTarget) + " could not be read");
        if (readFailed) *readFailed = true;
        return false;
    }
    // Alpha is left out of the comparison: 0xFF102030 and 0x00102030 count as the same colour.
    for (std::uint32_t p : bitmap.Pixels)
        if ((p & 0xFFFFFF) != (colour & 0xFFFFFF)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device contexts

void* TGLContext::GetDC() {
    if (!F || heldPainter_) return nullptr;
    TBitmap b;
    ReadBuffer(0, b);
    if (b.Width <= 0) return nullptr;
    heldImage_ = std::make_shared<QImage>(b.Width, b.Height, QImage::Format_ARGB32);
    for (int y = 0; y < b.Height; ++y)
        std::memcpy(heldImage_->scanLine(y),
                    &b.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.Width)],
                    static_cast<std::size_t>(b.Width) * 4);
    heldPainter_ = std::make_shared<QPainter>(heldImage_.get());
    return heldPainter_.get();
}

// Uploads the painted image into a texture and draws it as a sprite over the back buffer. A
// pointer other than the one held is ignored, and the painter stays active.
void TGLContext::ReleaseDC(void* dc) {
    if (!heldPainter_ || dc != heldPainter_.get()) return;
    // The painter has to finish before its image is changed or destroyed.
    heldPainter_->end();
    heldPainter_.reset();
    // Moved into a local, so the image is freed on every way out, the early returns included, and
    // the next GetDC starts afresh.
    std::shared_ptr<QImage> image = std::move(heldImage_);
    if (!F || !TextureResources) return;
    // Opaque: the sprite's blending keeps the painted picture as it is.
    for (int y = 0; y < image->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x)
            row[x] |= 0xFF000000u;
    }
    // The texture is kept between calls but belongs to TextureResources. The lookup only compares
    // the pointer, so a texture that has left the list is replaced without being touched.
    if (!heldTexture_ || TextureResources->IndexOf(heldTexture_) < 0)
        heldTexture_ = TextureResources->CreateRenderTarget("BackBufferDC", image->width(), image->height(),
                                                            fmtA8R8G8B8, false);
    // A reused texture may date from another back buffer size, and the upload below needs storage
    // that matches the image.
    heldTexture_->SetWidth(image->width());
    heldTexture_->SetHeight(image->height());
    heldTexture_->EnsureCreated();
    const GLuint name = TextureName(heldTexture_);
    if (!name) return;
    heldTexture_->ContentChanged();
    MakeCurrent();
    GLint unit = 0;
    F->glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    // The upload goes through unit 15 so that the textures bound on the other units stay put; the
    // active unit is restored afterwards.
    F->glActiveTexture(GL_TEXTURE15);
    F->glBindTexture(GL_TEXTURE_2D, name);
    F->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image->width(), image->height(), GL_BGRA, GL_UNSIGNED_BYTE,
                       image->constBits());
    F->glBindTexture(GL_TEXTURE_2D, 0);
    F->glActiveTexture(static_cast<GLenum>(unit));
    // Drawn over the whole back buffer.
    TRenderTarget saved;
    // The target, the viewport rectangle and the depth range are saved by hand, outside PushState
    // and PopState, and put back after the sprite is drawn.
    GetRenderTarget(0, saved);
    SetRenderTargetTexture(0, nullptr);
    const TRect rect = ViewportRect;
    const float minZ = MinZ, maxZ = MaxZ;
    TRenderContext::SetViewportRect({0, 0, BackBufferWidth, BackBufferHeight}, false, 0, 1);
    applyViewport();
    PushState();
    SetDepthTest(false);
    DrawSprite({0, 0, 0}, heldTexture_);
    PopState();
    SetRenderTargetSurface(0, saved);
    TRenderContext::SetViewportRect(rect, false, minZ, maxZ);
    applyViewport();
    CheckGL("TGLContext.ReleaseDC");
}

void TGLContext::SaveRenderTargetToFile(int index, const std::string& fileName) {
    // A BMP file, whatever the name's extension; the folders of the path are made.
    TBitmap bitmap;
    ReadRenderTarget(index, bitmap);
    if (bitmap.Width <= 0) return;
    const QString name = QString::fromStdString(fileName);
    QDir().mkpath(QFileInfo(name).absolutePath());
    // This QImage wraps the bitmap's pixels without copying them, so the bitmap must outlive the
    // save. The RGB32 format ignores alpha, so transparent pixels of the target are written with
    // their plain colour.
    if (!QImage(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
                QImage::Format_RGB32)
             .save(name, "BMP"))
        CheckResult(this, glResultInvalidCall, "TGLContext.SaveRenderTargetToFile, " + fileName, false);
}

} // namespace render::gl
