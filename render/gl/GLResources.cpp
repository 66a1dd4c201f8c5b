/*
 * Makes, fills and frees the OpenGL objects behind the renderer's textures, depth-stencil surfaces
 * and shaders, and draws text that Qt paints. The list classes create a resource and set its size
 * or options; CreateDeviceObject later builds the GL object from those fields and stores it in
 * DeviceObject, where the name lookups find it. DeviceContext supplies the current context for
 * this work, and null from it means no GL call is made. Uniform setters write to the program in
 * use, so Bind must come before them. Painted text is uploaded to a texture, drawn as a sprite and
 * kept per font for reuse.
 */
#include "render/gl/GLResources.h"

#include "render/gl/GLCheck.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLVertexBuffer.h"

#include "foundation/ClassRegistry.h"
#include "foundation/UserMessages.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include <jpeglib.h>

namespace render::gl {

using namespace foundation;

namespace {

constexpr unsigned mbIconError = 0x10;

// What DeviceObject points to for textures, depth-stencil surfaces and shaders. It has no
// destructor that deletes the GL object, so dropping the pointer alone leaves the object alive in
// GL; the DestroyDeviceObject methods delete it first.
struct TGLObject {
    GLuint Name = 0;
    // Holds GL_RENDERBUFFER for a depth-stencil surface and 0 for a shader program, neither of
    // which is a texture target.
    GLenum Target = GL_TEXTURE_2D;
    // Counts the textures made in this process: tells a texture made again from the one before it
    // when GL hands out the same name (and the allocator the same address) again.
    std::uint64_t Generation = 0;
};

// AdoptTexture increments this before using it, so the first texture gets 1 and 0 stays free to
// mean that there is no texture.
std::uint64_t lastTextureGeneration = 0;

// The GL context the device objects are made on: the current render context when it is ours and
// its GL context is alive.
TGLContext* DeviceContext() {
    // The cast also gives null when CurrentContext is null or belongs to another kind of renderer,
    // so one test covers these cases.
    auto* c = dynamic_cast<TGLContext*>(CurrentContext);
    if (!c || !c->GL || !c->F || c->Lost) return nullptr;
    // GL calls act on the thread's current context, so it is switched here, before the caller
    // issues any. Even a call made just to test for a context has this effect.
    c->MakeCurrent();
    return c;
}

// Texture work binds on a unit of its own, so that the stages a draw has bound stay as they are.
struct TScratchUnit {
    TGLContext* c;
    GLint previous = GL_TEXTURE0;
    // A null context is accepted so that callers can declare the guard first and test the context
    // afterwards; both constructor and destructor then do nothing.
    explicit TScratchUnit(TGLContext* context) : c(context) {
        if (!c) return;
        c->F->glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
        // Unit 15 is the last of the 16 that GL 3.3 guarantees to a fragment shader, which keeps
        // it well away from the low stages.
        c->F->glActiveTexture(GL_TEXTURE15);
    }
    // Runs on every way out of the scope, so early returns also give the caller's active unit
    // back.
    ~TScratchUnit() {
        if (c) c->F->glActiveTexture(static_cast<GLenum>(previous));
    }
    // A copy would restore the unit a second time, possibly after other code had selected a new
    // one.
    TScratchUnit(const TScratchUnit&) = delete;
    TScratchUnit& operator=(const TScratchUnit&) = delete;
};

// The cast from void is unchecked: the pointer must hold a TGLObject. A font's DeviceObject holds
// a QFont and must go through FontOf instead. The result 0 is GL's own value for no object.
GLuint NameOf(const std::shared_ptr<void>& object) {
    return object ? static_cast<TGLObject*>(object.get())->Name : 0;
}

// Without a usable context the GL delete is skipped but the pointer is still dropped, so the
// resource no longer refers to a name it cannot use.
void DeleteTexture(TRes* res) {
    GLuint name = NameOf(res->DeviceObject);
    if (name)
        if (TGLContext* c = DeviceContext()) c->F->glDeleteTextures(1, &name);
    res->DeviceObject.reset();
}

// Linear sampling clamped at the edges for a texture drawn into, with its mip chain when it has
// one (blended between the two nearest levels, or from the nearest level alone with
// nearestLevel); the wrap of R too for cube maps and volumes.
void SetTargetSampling(QOpenGLFunctions_3_3_Core* f, GLenum target, bool mip, bool wrapR,
                       bool nearestLevel = false) {
    // For example, mip with nearestLevel gives GL_LINEAR_MIPMAP_NEAREST, while without mip
    // nearestLevel has no effect and the result is GL_LINEAR.
    const GLint minFilter = !mip           ? GL_LINEAR
                            : nearestLevel ? GL_LINEAR_MIPMAP_NEAREST
                                           : GL_LINEAR_MIPMAP_LINEAR;
    // GL's default minifying filter expects a mip chain. A texture with level 0 alone would count
    // as incomplete and sample as black if this were not set.
    f->glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    f->glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (wrapR) f->glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Builds the lower levels from level 0, so the storage of level 0 must have been allocated
    // before this function is called.
    if (mip) f->glGenerateMipmap(target);
}

// Unbinds a texture just made and keeps it as the resource's device object when GL took it;
// otherwise frees it and answers false (the error reported under `where`).
bool AdoptTexture(TGLContext* c, TRes* res, GLenum target, GLuint name, const char* where) {
    // Unbinding comes before the check so that the scratch unit is left empty on success and
    // failure alike.
    c->F->glBindTexture(target, 0);
    if (!c->CheckGL(where, true)) {
        c->F->glDeleteTextures(1, &name);
        return false;
    }
    // The target is recorded with the name for TextureTarget, and the new generation lets holders
    // of the old texture notice that it was replaced.
    res->DeviceObject = std::make_shared<TGLObject>(TGLObject{name, target, ++lastTextureGeneration});
    // Creating the texture counts as a change of its content, just as the 2D fills and picture
    // uploads do.
    if (auto* texture = dynamic_cast<TTexture*>(res)) texture->ContentChanged();
    return true;
}

} // namespace

// Decodes an encoded picture through Qt. A null image is the one sign of failure, whether the
// input was empty, too large or unreadable.
QImage DecodeImage(const std::uint8_t* bytes, std::size_t size, const std::string& name) {
    QImage image;
    // loadFromData takes its length as an int, so a larger size would be cut short in the
    // conversion.
    if (!bytes || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return image;
    // TGA has no signature: its name tells.
    std::string lower = name;
    // tolower is undefined for negative values, and a plain char may be negative for non-ASCII
    // bytes, hence the step through unsigned char.
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // For example, "Wall.TGA" becomes "wall.tga" with 8 characters, and the comparison covers the
    // 4 from index 4 on. Names shorter than 4 are ruled out first, as the subtraction would wrap
    // around.
    const bool tga = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".tga") == 0;
    // A null format lets Qt detect the type from the data. When a file named as TGA fails to load
    // as one, the second attempt uses that detection, so a PNG with the wrong extension still
    // loads.
    if (!image.loadFromData(bytes, static_cast<int>(size), tga ? "TGA" : nullptr) && tga)
        image.loadFromData(bytes, static_cast<int>(size));
    return image;
}

namespace {
// libjpeg reports fatal errors through a callback that must not return: it jumps back to the
// set-up point, past which only plain data and the caller's vector live.
struct TJpegError {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and OnJpegError
    // casts it to the whole structure to reach Jump.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};
// The 1 becomes the result of setjmp in DecodeJpegBGRA, which sends control into its clean-up
// branch.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}
// Replaces libjpeg's handling of warnings and trace messages with nothing, so a picture that
// decodes with mere warnings is still accepted and nothing is printed.
void OnJpegMessage(j_common_ptr, int) {}
// The two limits work together: 16384 x 16384 passes the side test but has 268435456 pixels, four
// times the pixel limit, while 16384 x 4096 meets that limit exactly and is accepted. At 4 bytes a
// texel the limit allows 256 MiB.
constexpr unsigned MaxJpegSide = 16384;
constexpr unsigned long long MaxJpegPixels = 64ull * 1024 * 1024;
} // namespace

// Fills texels with tightly packed rows, top row first, and returns true only for a complete
// decode. False means that the caller should try another decoder, as TGL2DTexture does with
// QImage. Without libjpeg's extended colour spaces the answer is always false.
bool DecodeJpegBGRA(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& texels,
                    int& width, int& height) {
#ifdef JCS_EXTENSIONS
    width = height = 0;
    // A JPEG starts with the bytes FF D8 followed by the FF of the next marker, so other formats
    // are turned away before libjpeg is set up. The size must also fit unsigned long, which has 32
    // bits on some platforms.
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF ||
        size > std::numeric_limits<unsigned long>::max())
        return false;
    jpeg_decompress_struct info;
    TJpegError error;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // an error. jpeg_std_error fills in the defaults, so the two replacements must follow it.
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    error.Manager.emit_message = OnJpegMessage;
    // setjmp returns 0 when first called and decoding goes on below. After an error it returns
    // again with 1, and this branch frees libjpeg's memory and leaves the outputs empty. It must
    // stand before the first call that may fail.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        texels.clear();
        width = height = 0;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    // The header alone gives the dimensions, so oversized or empty pictures are refused before
    // memory for their texels is requested.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > MaxJpegSide || info.image_height > MaxJpegSide ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > MaxJpegPixels) {
        // This exit does not pass through the error jump, so it has to release the decoder itself.
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must come after jpeg_read_header, which sets a default output colour space, and before
    // decompression starts. The alpha byte is filled with 255. A source that cannot be converted
    // to this layout, such as CMYK, raises an error and so ends in the setjmp branch.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The output size is known only once decompression has started. A picture 100 texels wide has
    // rows of 400 bytes.
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    texels.resize(stride * info.output_height);
    // Offers up to 16 rows at a time. The library may deliver fewer and advances output_scanline
    // by what it wrote, so the row pointers are worked out anew in each round. With 20 rows, full
    // deliveries would be 16 and then 4.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        for (; n < 16 && info.output_scanline + n < info.output_height; ++n)
            rows[n] = texels.data() + static_cast<std::size_t>(info.output_scanline + n) * stride;
        jpeg_read_scanlines(&info, rows, n);
    }
    // Valid only after the last row has been read, which the loop above ensures.
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    return true;
#else
    (void)bytes, (void)size, (void)texels, (void)width, (void)height;
    return false;
#endif
}

// Makes the next mip level, each channel being the rounded mean of a 2 x 2 block. Stride is the
// source's row length in bytes, while the target is packed and must hold the halved width x height
// x 4 bytes. An odd side loses its last row or column: a width of 5 gives 2, read from columns 0
// to 3.
void HalveBGRA(const std::uint8_t* source, int width, int height, int stride, std::uint8_t* target) {
    const int nw = std::max(1, width / 2), nh = std::max(1, height / 2);
    // A side of 1 is not halved: its texel is taken twice.
    const int dx = width > 1 ? 4 : 0;
    // With a height of 1 both row pointers are the same, so no read goes past the single row.
    const std::ptrdiff_t dy = height > 1 ? stride : 0;
    for (int y = 0; y < nh; ++y) {
        const std::uint8_t* a = source + static_cast<std::ptrdiff_t>(height > 1 ? 2 * y : y) * stride;
        const std::uint8_t* b = a + dy;
        std::uint8_t* out = target + static_cast<std::ptrdiff_t>(y) * nw * 4;
        // The sum is formed in int, so four values of 255 do not overflow. Adding 2 before the
        // shift rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 >> 2 gives 11.
        for (int x = 0; x < nw; ++x, a += 2 * dx, b += 2 * dx, out += 4)
            for (int k = 0; k < 4; ++k)
                out[k] = static_cast<std::uint8_t>((a[k] + a[k + dx] + b[k] + b[k + dx] + 2) >> 2);
    }
}

// Answers 0 for a null texture or one not created, and does not create it. Callers that need the
// texture run EnsureCreated first.
GLuint TextureName(TTexture* texture) {
    return texture && texture->Created ? NameOf(texture->DeviceObject) : 0;
}

// Comparing a stored generation with this value shows whether the texture is still the same one;
// drawKept uses it that way.
std::uint64_t TextureGeneration(TTexture* texture) {
    return texture && texture->Created && texture->DeviceObject
               ? static_cast<TGLObject*>(texture->DeviceObject.get())->Generation
               : 0;
}

// Falls back to GL_TEXTURE_2D when there is no device object, so the result can always be passed
// as a bind target.
GLenum TextureTarget(TTexture* texture) {
    return texture && texture->Created && texture->DeviceObject
               ? static_cast<TGLObject*>(texture->DeviceObject.get())->Target
               : static_cast<GLenum>(GL_TEXTURE_2D);
}

GLuint RenderbufferName(TRenderSurface* surface) {
    return surface && surface->Created ? NameOf(surface->DeviceObject) : 0;
}

// Gives the internal format together with the layout and type of matching client data. Any format
// not listed is treated as 8-bit BGRA, so a new format needs its own case here.
TGLFormat GLFormatOf(std::uint8_t format) {
    switch (format) {
    case fmtR8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
    case fmtR32F: return {GL_R32F, GL_RED, GL_FLOAT};
    case fmtG32R32F: return {GL_RG32F, GL_RG, GL_FLOAT};
    case fmtA32B32G32R32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case fmtD32: return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case fmtD24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
}

// ---------------------------------------------------------------------------------------------
// Image textures

bool TGL2DTexture::CreateDeviceObject() {
    // The picture is loaded before CreateFailed is tested, so a failure recorded during loading is
    // seen as well.
    TMemoryStream* stream = LoadImage();
    if (CreateFailed || !stream || stream->Size() == 0) return false;
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c) return false;
    // The texels as B, G, R, A, rows top first: JPEG (the tile pictures) decoded straight into
    // them, anything else through QImage (whose 32-bit ARGB lies in memory in that order).
    std::vector<std::uint8_t> jpeg;
    int width = 0, height = 0;
    QImage image;
    const std::uint8_t* texels = nullptr;
    int stride = 0;
    // From here texels points into jpeg or image, whichever was filled. Both live until the
    // function ends because the uploads below read from them.
    if (DecodeJpegBGRA(stream->Memory(), stream->Size(), jpeg, width, height)) {
        texels = jpeg.data();
        stride = width * 4;
    } else {
        image = DecodeImage(stream->Memory(), stream->Size(), Name);
        if (image.isNull()) return false;
        // RGB32 needs no conversion: it has the same 4-byte layout with 255 in the alpha byte.
        // Other formats, premultiplied ones included, are converted.
        if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        // constBits reads without detaching; bits could make a deep copy of the image. It has to
        // follow the conversion, which replaces the buffer.
        texels = image.constBits();
        width = image.width(), height = image.height();
        stride = static_cast<int>(image.bytesPerLine());
    }
    QOpenGLFunctions_3_3_Core* f = c->F;
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows go up in GL: the image's top row becomes v = 0 as in Direct3D by uploading it first.
    TGLFormat fmt = GLFormatOf(Format);
    GLint internal = static_cast<GLint>(fmt.Internal);
    // The texels are always 8-bit BGRA, so a float or depth format from Format is replaced by
    // GL_RGBA8. fmtR8G8B8 keeps GL_RGB8, and GL drops the alpha.
    if (fmt.Type != GL_UNSIGNED_BYTE || fmt.Format == GL_DEPTH_COMPONENT) internal = GL_RGBA8;
    // Row length is counted in texels, hence the division by 4. It is context-wide state and goes
    // back to 0 right after the upload, since the packed mip levels below would otherwise be read
    // with the wrong step.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                       MipLevels != 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (MipLevels != 1) {
        // The whole chain down to 1 x 1, each level a 2 x 2 box of the one above, made here:
        // a software rasteriser's glGenerateMipmap costs several times the upload.
        std::vector<std::uint8_t> levels[2];
        const std::uint8_t* source = texels;
        int w = width, h = height;
        // Runs until both sides are 1, because GL treats a chain with missing levels as
        // incomplete. For 5 x 2 the levels are 2 x 1 and 1 x 1.
        for (int level = 1; w > 1 || h > 1; ++level) {
            const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            // Two buffers take turns so that a level is never written over its own source: level 1
            // goes from texels to levels[1], level 2 from there to levels[0], level 3 back to
            // levels[1].
            std::vector<std::uint8_t>& next = levels[level & 1];
            next.resize(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) * 4);
            HalveBGRA(source, w, h, stride, next.data());
            f->glTexImage2D(GL_TEXTURE_2D, level, internal, nw, nh, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                            next.data());
            source = next.data();
            // The first source may have padded rows, but the levels made here are packed, so the
            // stride is recomputed along with the size.
            w = nw, h = nh, stride = nw * 4;
        }
    }
    if (!AdoptTexture(c, this, GL_TEXTURE_2D, name, "TGL2DTexture.DoCreate, glTexImage2D")) return false;
    // The picture's own size replaces the resource's size only after GL has accepted the texture.
    Width = width;
    Height = height;
    return true;
}

void TGL2DTexture::DestroyDeviceObject() {
    DeleteTexture(this);
}

// When no context is available or nothing was read, the bitmap stays empty and no file is written.
// The QImage only wraps the bitmap's memory, so the bitmap must outlive the save.
void TGL2DTexture::SaveToFile(const std::string& fileName) {
    TBitmap bitmap;
    if (auto* c = DeviceContext()) c->ReadTextureToBitmap(this, bitmap);
    if (bitmap.Width > 0)
        QImage(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
               QImage::Format_ARGB32)
            .save(QString::fromStdString(fileName));
}

namespace {
// Example: 1 with mip gives GL_NEAREST_MIPMAP_NEAREST, while 3 (anisotropic) gives the trilinear
// filter, the anisotropy itself being set separately.
GLint FilterOf(std::uint8_t filter, bool mip) {
    // 0 none, 1 point, 2 linear (and above: linear).
    if (!mip) return filter == 1 ? GL_NEAREST : GL_LINEAR;
    return filter == 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}
} // namespace

// Unlike the creation code, this binds on the texture's own stage and leaves it bound there for
// the draw. It neither makes the context current nor creates the texture; a texture not yet
// created is skipped.
void TGL2DTexture::ApplySamplerStates(TRenderContext* context) {
    auto* c = dynamic_cast<TGLContext*>(context);
    GLuint name = TextureName(this);
    if (!c || !c->F || !name) return;
    c->F->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(Stage));
    c->F->glBindTexture(GL_TEXTURE_2D, name);
    // A mip filter is chosen only if the texture has a chain, since with level 0 alone it would
    // make the texture incomplete. A MipFilter of 0 turns the use of the chain off.
    c->F->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                          FilterOf(MinFilter, MipLevels != 1 && MipFilter != 0));
    c->F->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, MagFilter == 1 ? GL_NEAREST : GL_LINEAR);
    // The anisotropy limit (up to 4 where the driver has it, GL_TEXTURE_MAX_ANISOTROPY) acts only
    // with the anisotropic filter (3), as in Direct3D; GL would apply it to every filter.
    GLfloat maxAnisotropy = 0;
    // A driver without this query raises an error and leaves the value at 0. Calling glGetError
    // also clears that error, so it is not blamed on a later call.
    c->F->glGetFloatv(0x84FF, &maxAnisotropy);
    if (c->F->glGetError() == GL_NO_ERROR && maxAnisotropy > 0)
        c->F->glTexParameterf(GL_TEXTURE_2D, 0x84FE,
                              MinFilter == 3 || MagFilter == 3 ? std::min(4.0f, maxAnisotropy) : 1.0f);
    // Unit 0 is left active, whichever unit was active on entry.
    c->F->glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------------------------------------
// Render targets

bool TGLRenderTarget2DTexture::CreateDeviceObject() {
    // Width and Height must already be set, as CreateRenderTarget does; a size of 0 or less fails
    // without touching GL.
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c || Width <= 0 || Height <= 0) return false;
    QOpenGLFunctions_3_3_Core* f = c->F;
    TGLFormat fmt = GLFormatOf(Format);
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    // The null pointer allocates storage whose texels are undefined until something is drawn or
    // filled. Format and type must still suit the internal format, because GL checks the
    // combination, notably for depth formats.
    f->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt.Internal), Width, Height, 0, fmt.Format,
                    fmt.Type, nullptr);
    // A point mip filter (1) samples the nearest level of the chain only.
    SetTargetSampling(f, GL_TEXTURE_2D, MipLevels != 1, false, MipFilter == 1);
    return AdoptTexture(c, this, GL_TEXTURE_2D, name, "TGLRT2DTexture.DoCreate, glTexImage2D");
}

void TGLRenderTarget2DTexture::DestroyDeviceObject() {
    DeleteTexture(this);
}

// Creates the texture if needed, and judges success by the bitmap having received a width.
bool TGLRenderTarget2DTexture::ReadToBitmap(TBitmap& bitmap) {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c) return false;
    EnsureCreated();
    if (!Created) return false;
    c->ReadTextureToBitmap(this, bitmap);
    return bitmap.Width > 0;
}

void TGLRenderTarget2DTexture::SaveImage(const std::string& fileName) {
    TBitmap bitmap;
    if (ReadToBitmap(bitmap))
        QImage(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
               QImage::Format_ARGB32)
            .save(QString::fromStdString(fileName));
}

// Writes the value to all four channels of each texel. GL converts to the texture's own format: a
// GL_R32F target keeps just the red value, and an 8-bit one clamps to the range 0 to 1.
void TGLRenderTarget2DTexture::FillFloat(float value) {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    EnsureCreated();
    if (!c || !Created) return;
    ContentChanged();
    std::vector<float> texels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4, value);
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(this));
    c->F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, Height, GL_RGBA, GL_FLOAT, texels.data());
    c->F->glBindTexture(GL_TEXTURE_2D, 0);
    c->CheckGL("TGLRT2DTexture.FillFloat, glTexSubImage2D");
}

void TGLRenderTarget2DTexture::FillColor(std::uint32_t colour) {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    EnsureCreated();
    if (!c || !Created) return;
    ContentChanged();
    // The colour is packed as 0xAARRGGBB, whereas GL_RGBA expects red first. For example,
    // 0x80FF4020 becomes the bytes FF, 40, 20, 80.
    std::uint8_t rgba[4] = {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                            static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 24)};
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = rgba[i % 4];
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(this));
    c->F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    c->F->glBindTexture(GL_TEXTURE_2D, 0);
    c->CheckGL("TGLRT2DTexture.FillColor, glTexSubImage2D");
}

// ---------------------------------------------------------------------------------------------
// Volumes and cube maps

bool TGL3DTexture::CreateDeviceObject() {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c || Width <= 0 || Height <= 0 || Depth <= 0) return false;
    QOpenGLFunctions_3_3_Core* f = c->F;
    TGLFormat fmt = GLFormatOf(Format);
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_3D, name);
    f->glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(fmt.Internal), Width, Height, Depth, 0, fmt.Format,
                    fmt.Type, nullptr);
    // No mip levels are made for a volume, so the filter must be one that does not need them.
    f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return AdoptTexture(c, this, GL_TEXTURE_3D, name, "TGL3DTexture.DoCreate, glTexImage3D");
}

void TGL3DTexture::DestroyDeviceObject() {
    // The lock ends with the texture; otherwise a later Unlock would write the old copy into a
    // newly made one.
    isLocked_ = false;
    locked_.clear();
    DeleteTexture(this);
}

// A slice outside 0 to Depth - 1 is ignored without an error.
void TGL3DTexture::FillColor(int slice, std::uint32_t colour) {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    EnsureCreated();
    if (!c || !Created || slice < 0 || slice >= Depth) return;
    // Here the packed colours are uploaded as GL_BGRA without reordering: on a little-endian
    // machine 0x80FF4020 lies in memory as 20, 40, FF, 80, which is blue, green, red, alpha.
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height),
                                      colour);
    c->F->glBindTexture(GL_TEXTURE_3D, TextureName(this));
    c->F->glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice, Width, Height, 1, GL_BGRA, GL_UNSIGNED_BYTE,
                          texels.data());
    c->F->glBindTexture(GL_TEXTURE_3D, 0);
    c->CheckGL("TGLRT3DTexture.FillColor, glTexSubImage3D");
}

// The float counterpart of the slice fill, with the value in all four channels and the conversion
// left to GL.
void TGL3DTexture::FillFloat(int slice, float value) {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    EnsureCreated();
    if (!c || !Created || slice < 0 || slice >= Depth) return;
    std::vector<float> texels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4, value);
    c->F->glBindTexture(GL_TEXTURE_3D, TextureName(this));
    c->F->glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, slice, Width, Height, 1, GL_RGBA, GL_FLOAT, texels.data());
    c->F->glBindTexture(GL_TEXTURE_3D, 0);
    c->CheckGL("TGLRT3DTexture.FillFloat, glTexSubImage3D");
}

// Copies the whole volume into locked_, where TexelOffset gives access to it until Unlock sends it
// back. Changes made on the GPU between the two calls are overwritten by Unlock.
bool TGL3DTexture::Lock() {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    EnsureCreated();
    if (!c || !Created) return false;
    // glGetTexImage is not told the buffer's size, so the vector must hold all Width x Height x
    // Depth texels beforehand.
    locked_.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) *
                       static_cast<std::size_t>(Depth),
                   0u);
    c->F->glBindTexture(GL_TEXTURE_3D, TextureName(this));
    c->F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    c->F->glGetTexImage(GL_TEXTURE_3D, 0, GL_BGRA, GL_UNSIGNED_BYTE, locked_.data());
    c->F->glBindTexture(GL_TEXTURE_3D, 0);
    // A failed read leaves the volume unlocked, so TexelOffset gives null and Unlock uploads
    // nothing.
    isLocked_ = c->CheckGL("TGLRT3DTexture.Lock, glGetTexImage");
    return isLocked_;
}

// Uploads the copy only after a successful Lock and while context and texture exist. In other
// cases the edits are dropped, but the lock ends regardless.
void TGL3DTexture::Unlock() {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (isLocked_ && c && Created) {
        c->F->glBindTexture(GL_TEXTURE_3D, TextureName(this));
        c->F->glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, Width, Height, Depth, GL_BGRA, GL_UNSIGNED_BYTE,
                              locked_.data());
        c->F->glBindTexture(GL_TEXTURE_3D, 0);
        c->CheckGL("TGLRT3DTexture.Unlock, glTexSubImage3D");
    }
    isLocked_ = false;
    locked_.clear();
}

// The slices lie below one another, so y is slice x Height + row. With Width 4 and Height 3, x = 3
// in row 1 of slice 2 has y = 7 and index 7 x 4 + 3 = 31. The pointer is valid until the next
// Lock, Unlock or destruction of the texture. Null means not locked or out of range.
void* TGL3DTexture::TexelOffset(int x, int y) {
    if (!isLocked_ || x < 0 || y < 0 || x >= Width || y >= Height * Depth) return nullptr;
    return &locked_[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                    static_cast<std::size_t>(x)];
}

// GL accepts only square cube faces, so Width and Height must be equal.
bool TGLCubeTexture::CreateDeviceObject() {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c || Width <= 0 || Height <= 0) return false;
    QOpenGLFunctions_3_3_Core* f = c->F;
    TGLFormat fmt = GLFormatOf(Format);
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    // The six face targets are consecutive values starting at positive X. Each face gets the same
    // size and format, without which the cube map would be incomplete.
    for (GLenum face = 0; face < 6; ++face)
        f->glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, static_cast<GLint>(fmt.Internal), Width,
                        Height, 0, fmt.Format, fmt.Type, nullptr);
    SetTargetSampling(f, GL_TEXTURE_CUBE_MAP, MipLevels != 1, true);
    return AdoptTexture(c, this, GL_TEXTURE_CUBE_MAP, name, "TGLCubeTexture.DoCreate, glTexImage2D");
}

void TGLCubeTexture::DestroyDeviceObject() {
    DeleteTexture(this);
}

// Describes one face, numbered 0 to 5, as a surface to draw into. The surface carries the GL name
// by value, so one taken before the cube map was made again still refers to the old texture and
// must be fetched anew.
bool TGLCubeTexture::GetFaceSurface(int face, TRenderTarget& target) {
    EnsureCreated();
    GLuint name = TextureName(this);
    if (!name || face < 0 || face > 5) return false;
    target.Surface = std::make_shared<TGLSurface>(
        TGLSurface{TGLSurface::TKind::Texture, name,
                   static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), Width, Height, false});
    return true;
}

// ---------------------------------------------------------------------------------------------
// Depth-stencil surfaces

bool TGLDepthStencilSurface::CreateDeviceObject() {
    TGLContext* c = DeviceContext();
    TScratchUnit scratch(c);
    if (!c || Width <= 0 || Height <= 0) return false;
    QOpenGLFunctions_3_3_Core* f = c->F;
    GLuint name = 0;
    f->glGenRenderbuffers(1, &name);
    f->glBindRenderbuffer(GL_RENDERBUFFER, name);
    // Option asks for multisampling, which applies only if the context uses it. The count comes
    // from the context because the attachments of one framebuffer need equal sample counts.
    if (Option && c->Samples > 0)
        f->glRenderbufferStorageMultisample(GL_RENDERBUFFER, c->Samples, GL_DEPTH24_STENCIL8, Width, Height);
    else
        f->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, Width, Height);
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!c->CheckGL("TGLDepthStencilSurface.DoCreate, glRenderbufferStorage", true)) {
        f->glDeleteRenderbuffers(1, &name);
        return false;
    }
    // The generation stays 0, since only textures are numbered.
    DeviceObject = std::make_shared<TGLObject>(TGLObject{name, GL_RENDERBUFFER});
    return true;
}

void TGLDepthStencilSurface::DestroyDeviceObject() {
    GLuint name = NameOf(DeviceObject);
    if (name)
        if (TGLContext* c = DeviceContext()) c->F->glDeleteRenderbuffers(1, &name);
    DeviceObject.reset();
}

// ---------------------------------------------------------------------------------------------
// Lists

TTexture* TGLTexturesList::CreateTexture(const std::string& name) {
    return AddResource<TGL2DTexture>(name);
}

// Size and format are filled in after the resource is added, and CreateDeviceObject reads them, so
// they must be set before the first EnsureCreated. The other Create functions with sizes follow
// the same order.
T3DTexture* TGLTexturesList::Create3DTexture(const std::string& name, int width, int height, int depth,
                                             std::uint8_t format) {
    auto* t = AddResource<TGL3DTexture>(name);
    t->Width = width, t->Height = height, t->Depth = depth, t->Format = format;
    return t;
}

TRenderTarget2DTexture* TGLTexturesList::CreateRenderTarget(const std::string& name, int width, int height,
                                                            std::uint8_t format, bool mipMaps) {
    auto* t = AddResource<TGLRenderTarget2DTexture>(name);
    t->Width = width, t->Height = height, t->Format = format;
    // A value of exactly 1 means no mip chain; the rest of the code tests for that, so with
    // mipMaps the default is left alone.
    if (!mipMaps) t->MipLevels = 1;
    return t;
}

// Uses the same class as Create3DTexture; only the returned type differs.
TRenderTarget3DTexture* TGLTexturesList::CreateRenderTarget3D(const std::string& name, int width, int height,
                                                              int depth, std::uint8_t format) {
    auto* t = AddResource<TGL3DTexture>(name);
    t->Width = width, t->Height = height, t->Depth = depth, t->Format = format;
    return t;
}

TCubeTexture* TGLTexturesList::CreateCubeTexture(const std::string& name, int width, int height,
                                                 std::uint8_t format) {
    auto* t = AddResource<TGLCubeTexture>(name);
    t->Width = width, t->Height = height, t->Format = format;
    return t;
}

// ---------------------------------------------------------------------------------------------
// Shaders

std::string TGLShader::PrepareSource(const std::string& source, const std::string& macros, bool vertex,
                                     bool depthFix) {
    // Assembles the text to compile as version line, defines, then body. GLSL wants #version ahead
    // of everything but comments and blanks, so the line is cut out of the source and put back in
    // front of the defines.
    std::string version, body = source;
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && body.compare(start, 8, "#version") == 0) {
        std::size_t end = body.find('\n', start);
        // Without a line break the source consists of the version line alone, and the body becomes
        // empty.
        version = body.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        body = end == std::string::npos ? std::string() : body.substr(end + 1);
    } else {
        version = "#version 330 core\n";
    }
    std::string defines = "#define SHADER_MODEL " + std::to_string(PixelShaderMajor) + "\n";
    for (const std::string& pair : {macros}) {
        std::size_t at = 0;
        while (at < pair.size()) {
            // Takes one item up to the next semicolon. "A=1;B;C=x" yields defines for A and C; B
            // has no equals sign and is passed over, as is an item with an empty key.
            std::size_t semi = pair.find(';', at);
            std::string item = pair.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            std::size_t eq = item.find('=');
            if (eq != std::string::npos && eq > 0) {
                std::string key = item.substr(0, eq);
                bool name = true;
                // A key with any character besides letters, digits and underscores drops the whole
                // item, since it could not name a macro.
                for (char ch : key)
                    name = name && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
                if (name) defines += "#define " + key + " " + item.substr(eq + 1) + "\n";
            }
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
    }
    // The #line directive restarts the count, so compiler messages refer to lines of the body
    // rather than to the text put in front of it.
    if (!vertex) return version + defines + "#line 1\n" + body;
    // The shader's own main is renamed by the macro and called from a new main appended at the
    // end, which can then adjust gl_Position. The depth line turns a z of 0 to w into -w to w:
    // with w = 1, 0.25 becomes -0.5. Clip distances are taken before the vertical flip, so the
    // planes do not depend on it.
    return version + defines +
           "uniform vec4 g_ClipPlanes[6];\n"
           "uniform float g_FlipY = 1.0;\n"
           "out float gl_ClipDistance[6];\n"
           "#define main valtiroUserMain\n"
           "#line 1\n" +
           body +
           "\n#undef main\n"
           "void main() {\n"
           "    valtiroUserMain();\n" +
           std::string(depthFix ? "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n" : "") +
           "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(gl_Position, g_ClipPlanes[i]);\n"
           "    gl_Position.y *= g_FlipY;\n"
           "}\n";
}

bool TGLShader::CreateDeviceObject() {
    TGLContext* c = DeviceContext();
    if (!c) return false;
    LoadSource();
    // LoadSource comes first because it supplies both texts. It is enough for one of them to have
    // content; two blank sources count as a missing shader.
    if (CreateFailed || (VertexSource.find_first_not_of(" \t\r\n") == std::string::npos &&
                         PixelSource.find_first_not_of(" \t\r\n") == std::string::npos)) {
        CreateFailed = true;
        ShowLoggedMessageBox("Shader source not found", "Error compiling shader " + Name, mbIconError);
        return false;
    }
    QOpenGLFunctions_3_3_Core* f = c->F;
    // Returns the compiled shader, or 0 after reporting the error and deleting the failed object.
    // The macros are shown ahead of the log, since they decide which code was compiled.
    auto compile = [&](GLenum kind, const std::string& text, const char* what) -> GLuint {
        GLuint shader = f->glCreateShader(kind);
        const char* src = text.c_str();
        f->glShaderSource(shader, 1, &src, nullptr);
        f->glCompileShader(shader);
        GLint ok = 0;
        f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            f->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            CheckResult(c, glResultInvalidCall,
                        std::string("TGLShader.DoCreate, glCompileShader(") + what + ")", false);
            ShowLoggedMessageBox(Macros + "\r\n" + log,
                                 std::string(kind == GL_VERTEX_SHADER ? "Error compiling vertex shader "
                                                                      : "Error compiling pixel shader ") +
                                     Name,
                                 mbIconError);
            f->glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    // The depth line is added only if the context has no clip control, in which case the shader
    // has to convert the depth range itself.
    GLuint vs = compile(GL_VERTEX_SHADER, PrepareSource(VertexSource, Macros, true, !c->ClipControl), "vs");
    // A source without a fragment part draws depth only.
    std::string pixel =
        PixelSource.empty() ? std::string("#version 330 core\nvoid main() {}\n") : PixelSource;
    // The fragment part is skipped if the vertex part failed, so one broken shader does not raise
    // two messages.
    GLuint ps = vs ? compile(GL_FRAGMENT_SHADER, PrepareSource(pixel, Macros, false), "ps") : 0;
    GLuint program = 0;
    if (vs && ps) {
        program = f->glCreateProgram();
        f->glAttachShader(program, vs);
        f->glAttachShader(program, ps);
        // Attribute locations take effect at linking, so this must come before glLinkProgram.
        f->glBindAttribLocation(program, 0, "inPosition");
        f->glLinkProgram(program);
        GLint ok = 0;
        f->glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            f->glGetProgramInfoLog(program, sizeof log, nullptr, log);
            CheckResult(c, glResultInvalidCall, "TGLShader.DoCreate, glLinkProgram", false);
            ShowLoggedMessageBox(Macros + "\r\n" + log, "Error linking shader " + Name, mbIconError);
            f->glDeleteProgram(program);
            program = 0;
        }
    }
    // The linked program keeps what it needs. GL holds attached shaders until the program itself
    // is deleted, so DestroyDeviceObject has just the program to free.
    if (vs) f->glDeleteShader(vs);
    if (ps) f->glDeleteShader(ps);
    if (!program) return false;
    Program = program;
    clipLocation_ = f->glGetUniformLocation(program, "g_ClipPlanes");
    // The samplers the context fills have fixed units; the material's samplers get theirs when the
    // material applies them.
    GLint previous = 0;
    // glUniform1i acts on the program in use, so the new one is put in use briefly and the
    // previous one restored afterwards.
    f->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    f->glUseProgram(program);
    const std::pair<const char*, GLint> fixedUnits[] = {{"shadow", 3}, {"reflection", 4}, {"reflectionz", 5}};
    // A sampler the shader does not declare or use has location -1 and is passed over.
    for (const auto& [sampler, unit] : fixedUnits)
        if (GLint at = f->glGetUniformLocation(program, sampler); at >= 0) f->glUniform1i(at, unit);
    f->glUseProgram(static_cast<GLuint>(previous));
    c->CheckGL("TGLShader.DoCreate, fixed sampler units");
    DeviceObject = std::make_shared<TGLObject>(TGLObject{program, 0});
    return true;
}

void TGLShader::DestroyDeviceObject() {
    if (Program)
        if (TGLContext* c = DeviceContext()) {
            // The context is told before the deletion, because GL may give the same name to a
            // later program.
            c->ForgetProgram(Program);
            c->F->glDeleteProgram(Program);
        }
    Program = 0;
    clipLocation_ = -1;
    DeviceObject.reset();
}

// The program must be in use before the clip planes and parameters are sent, because uniform calls
// write to the current program. On failure Bound is false and no uniform is sent.
bool TGLShader::Bind(TRenderContext* context) {
    EnsureCreated();
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!Created || !Program || !c || !c->F) {
        Bound = false;
        return false;
    }
    c->MakeCurrent();
    c->TakeUpProgram(Program);
    Bound = true;
    c->SendClipPlanes(clipLocation_);
    ApplyParameters(context);
    return true;
}

// Bound is cleared even if the context is of another kind; only the GL part depends on it.
void TGLShader::Unbind(TRenderContext* context) {
    Bound = false;
    if (auto* c = dynamic_cast<TGLContext*>(context); c && c->F) {
        c->MakeCurrent();
        c->ReleaseProgram(Program);
    }
}

// The result -1 covers a missing program, context or uniform. GL silently ignores uniform writes
// to location -1.
int TGLShader::Locate(const std::string& name) const {
    TGLContext* c = DeviceContext();
    if (!Program || !c) return -1;
    return c->F->glGetUniformLocation(Program, name.c_str());
}

// Adds a variable of the fitting class for each active uniform that has none yet. Uniforms the GL
// compiler dropped as unused are not listed, so they get no variable here.
void TGLShader::EnumerateUniforms(TShaderParameters* parameters) {
    TGLContext* c = DeviceContext();
    if (!Program || !c || !parameters) return;
    GLint count = 0;
    c->F->glGetProgramiv(Program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        c->F->glGetActiveUniform(Program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        std::string n = name;
        // Leaves out GL's built-ins and names such as the clip planes and flip factor that
        // PrepareSource adds, which are not material parameters.
        if (n.rfind("gl_", 0) == 0 || n.rfind("g_ClipPlanes", 0) == 0 || n == "g_FlipY" || n == "g_TopRow")
            continue;
        // GL reports an array by its first element, so "lights[0]" is stored as "lights".
        if (std::size_t bracket = n.find('['); bracket != std::string::npos) n.erase(bracket);
        const TBaseClass* cls = nullptr;
        switch (type) {
        case GL_FLOAT: cls = &ClassOf<TFloatUniformVariable>(); break;
        case GL_FLOAT_VEC2: cls = &ClassOf<TVec2UniformVariable>(); break;
        case GL_FLOAT_VEC3: cls = &ClassOf<TVec3UniformVariable>(); break;
        case GL_FLOAT_VEC4: cls = &ClassOf<TVec4UniformVariable>(); break;
        case GL_FLOAT_MAT3: cls = &ClassOf<TMat3UniformVariable>(); break;
        case GL_FLOAT_MAT4: cls = &ClassOf<TMat4UniformVariable>(); break;
        case GL_INT: cls = &ClassOf<TIntegerUniformVariable>(); break;
        case GL_BOOL: cls = &ClassOf<TBooleanUniformVariable>(); break;
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE: cls = &ClassOf<TSamplerUniformVariable>(); break;
        default: break;
        }
        // An existing variable keeps its class and value. A uniform of a type without a class
        // above is skipped.
        if (cls && !parameters->FindVariable(n)) parameters->GetVariable(n, *cls);
    }
}

TShader* TGLShadersList::CreateShader(const std::string& name, const std::string& macros) {
    auto* s = AddResource<TGLShader>(name);
    s->Macros = macros;
    return s;
}

namespace {
// Gives the setters below their GL functions, with the context made current, or null, in which
// case they do nothing. They ignore the context and shader passed in and write to the program in
// use, so the shader has to be bound first; index is the uniform's location.
QOpenGLFunctions_3_3_Core* Uniforms() {
    TGLContext* c = DeviceContext();
    return c ? c->F : nullptr;
}
} // namespace

void TGLShadersList::SetBool(TRenderContext*, TShader*, bool value, int index) {
    if (auto* f = Uniforms()) f->glUniform1i(index, value ? 1 : 0);
}
void TGLShadersList::SetInt(TRenderContext*, TShader*, std::int32_t value, int index) {
    if (auto* f = Uniforms()) f->glUniform1i(index, value);
}
// A sampler uniform holds the number of a texture unit, not the name of a texture.
void TGLShadersList::SetSampler(TRenderContext*, TShader*, std::int32_t stage, int index) {
    if (auto* f = Uniforms()) f->glUniform1i(index, stage);
}
void TGLShadersList::SetFloat(TRenderContext*, TShader*, float value, int index) {
    if (auto* f = Uniforms()) f->glUniform1f(index, value);
}
void TGLShadersList::SetVec2(TRenderContext*, TShader*, const TVec2s& v, int index) {
    if (auto* f = Uniforms()) f->glUniform2f(index, v.x, v.y);
}
void TGLShadersList::SetVec3(TRenderContext*, TShader*, const TVec3s& v, int index) {
    if (auto* f = Uniforms()) f->glUniform3f(index, v.x, v.y, v.z);
}
void TGLShadersList::SetVec4(TRenderContext*, TShader*, const TVec4s& v, int index) {
    if (auto* f = Uniforms()) f->glUniform4f(index, v.x, v.y, v.z, v.w);
}
// The matrix goes up in memory order without transposing, so m[0] becomes the first column in
// GLSL. This needs the nine floats to lie together without gaps, as SetMat4 needs its sixteen.
void TGLShadersList::SetMat3(TRenderContext*, TShader*, const TMat3s& m, int index) {
    if (auto* f = Uniforms()) f->glUniformMatrix3fv(index, 1, GL_FALSE, &m[0].x);
}
void TGLShadersList::SetMat4(TRenderContext*, TShader*, const TMat4s& m, int index) {
    if (auto* f = Uniforms()) f->glUniformMatrix4fv(index, 1, GL_FALSE, &m[0].x);
}
void TGLShadersList::SetBoolArray(TRenderContext*, TShader*, int count, const bool* values, int index) {
    auto* f = Uniforms();
    if (!f || count <= 0) return;
    // A bool is usually one byte while GL reads a GLint for each element, so the values are
    // widened first: true, false, true becomes 1, 0, 1.
    std::vector<GLint> ints(values, values + count);
    f->glUniform1iv(index, count, ints.data());
}
void TGLShadersList::SetIntArray(TRenderContext*, TShader*, int count, const std::int32_t* values,
                                 int index) {
    if (auto* f = Uniforms(); f && count > 0) f->glUniform1iv(index, count, values);
}
void TGLShadersList::SetFloatArray(TRenderContext*, TShader*, int count, const float* values, int index) {
    if (auto* f = Uniforms(); f && count > 0) f->glUniform1fv(index, count, values);
}
// Passes the address of the first float, so the vectors must be four packed floats each. The count
// is in vectors, not floats.
void TGLShadersList::SetVec4Array(TRenderContext*, TShader*, int count, const TVec4s* values, int index) {
    if (auto* f = Uniforms(); f && count > 0) f->glUniform4fv(index, count, &values[0].x);
}
void TGLShadersList::SetMat4Array(TRenderContext*, TShader*, int count, const TMat4s* values, int index) {
    if (auto* f = Uniforms(); f && count > 0) f->glUniformMatrix4fv(index, count, GL_FALSE, &values[0][0].x);
}

TVertexBuffer* TGLBuffersList::CreateBuffer() {
    return AddResource<TGLVertexBuffer>("");
}

TDepthStencilSurface* TGLSurfacesList::CreateDepthStencil(const std::string& name, int width, int height,
                                                          std::uint8_t option) {
    auto* s = AddResource<TGLDepthStencilSurface>(name);
    s->Width = width, s->Height = height, s->Option = option;
    return s;
}

T2DFont* TGLFontsList::CreateFont(const std::string& name, int height, std::uint32_t style) {
    auto* f = AddResource<TGL2DFont>(name);
    f->Height = height, f->Style = style;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Fonts

namespace {

// The counterpart of NameOf for fonts: valid only for a DeviceObject set by TGL2DFont, and null
// when there is none.
QFont* FontOf(const std::shared_ptr<void>& object) {
    return static_cast<QFont*>(object.get());
}

// Turns format bits into Qt flags, where the lower bit wins if both of a pair are set. For
// example, 5 gives centred both ways, and 0x12 gives right, top and word wrap. Bit 0x20 switches
// wrapping off even when 0x10 is set.
int AlignmentOf(std::uint32_t format) {
    int flags = format & 1 ? Qt::AlignHCenter : format & 2 ? Qt::AlignRight : Qt::AlignLeft;
    flags |= format & 4 ? Qt::AlignVCenter : format & 8 ? Qt::AlignBottom : Qt::AlignTop;
    if ((format & 0x10) && !(format & 0x20)) flags |= Qt::TextWordWrap;
    return flags;
}

// Falls back to 96 when no screen resolution is set, which also keeps the divisions in MeasureText
// away from zero.
double Dpi() {
    return ScreenDpiX > 0 ? ScreenDpiX : 96.0;
}

} // namespace

bool TGL2DFont::CreateDeviceObject() {
    // Fonts need the Qt application.
    if (!QGuiApplication::instance()) return false;
    // The DeviceObject of a font is a QFont rather than a GL object, so creating it needs no GL
    // context. The shared pointer remembers how to delete it even when stored as void.
    auto font = std::make_shared<QFont>(QString::fromStdString(Name));
    // Qt does not accept a pixel size of 0 or less, so the height is raised to at least 1.
    font->setPixelSize(std::max(1, Height));
    font->setWeight(Style & 1 ? QFont::Bold : QFont::Normal);
    font->setItalic((Style & 2) != 0);
    DeviceObject = font;
    return true;
}

void TGL2DFont::DestroyDeviceObject() {
    DeviceObject.reset();
}

// Takes the width limit in millimetres and returns the size in millimetres, laying the text out in
// pixels between the two. At 96 dpi a maxWidth of 50.8 becomes 192 pixels. The size stays zero for
// empty text or a font that could not be created.
void TGL2DFont::MeasureText(const std::string& text, std::uint32_t format, double maxWidth, TVec3d& size) {
    size = {0, 0, 0};
    EnsureCreated();
    if (!Created || !DeviceObject || text.empty()) return;
    const double dpi = Dpi();
    const double widthPixels = std::round(maxWidth / 25.4 * dpi);
    QFontMetricsF metrics(*FontOf(DeviceObject));
    // The layout rectangle has no height, so vertical alignment is masked out; only the extent of
    // the text matters here.
    const QRectF r = metrics.boundingRect(QRectF(0, 0, std::max(0.0, widthPixels), 0),
                                          AlignmentOf(format) & ~(Qt::AlignVCenter | Qt::AlignBottom),
                                          QString::fromStdString(text));
    size = {r.width() / dpi * 25.4, r.height() / dpi * 25.4, 0};
}

namespace {
// The font's pixel height times scale; false when that is under a pixel (nothing to read).
bool ScaleFont(QFont& font, double scale) {
    if (scale == 1.0) return true;
    const long pixels = std::lround(std::max(1, font.pixelSize()) * scale);
    if (!(pixels >= 1)) return false;
    font.setPixelSize(static_cast<int>(std::min(pixels, 4096L)));
    return true;
}
} // namespace

namespace {

// Painted texts kept, at most, by each font (their number and their texels).
constexpr std::size_t MaxKeptTexts = 2048, MaxKeptTexels = std::size_t(8) << 20;

// What a painted text's picture depends on besides the font: the kind of drawing, the values that
// lay it out and the text.
template <class... T>
std::string KeptTextKey(char kind, const std::string& text, const T&... values) {
    // The raw bytes of the values have a fixed length for a given kind, so the text always starts
    // at the same place and different inputs cannot give the same key. This works only for plain
    // values without padding, not for strings or pointers.
    std::string key(1, kind);
    key.reserve(1 + (sizeof(T) + ... + 0) + text.size());
    (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    key += text;
    return key;
}

// The picture into the texture's top-left corner (the texture at least as large).
void UploadPicture(TGLContext* c, TTexture* texture, const QImage& picture) {
    // Expects the texture to be created already, and leaves texels outside the picture as they
    // were.
    texture->ContentChanged();
    const QImage texels =
        picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    TScratchUnit scratch(c);
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(texture));
    // Unpack settings are context-wide and may have been changed elsewhere, so they are set again
    // for packed rows.
    c->F->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    c->F->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    c->F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texels.width(), texels.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                          texels.constBits());
    c->F->glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

// Each call of forget erases an entry, so begin is fetched anew every time. The textures belong to
// the shared list and would outlive the font if they were not freed here.
void TGL2DFont::Destroy() {
    while (!kept_.empty())
        forget(kept_.begin());
    T2DFont::Destroy();
}

void TGL2DFont::forget(std::unordered_map<std::string, TKeptText>::iterator entry) {
    TKeptText& kept = entry->second;
    // The pointer is looked up in the list before it is followed, since the list may have freed
    // the texture already. The name is compared too, because another texture may now have the same
    // address.
    if (TextureResources && TextureResources->IndexOf(kept.Texture) >= 0 && kept.Texture->Name == kept.Name)
        foundation::FreeObject(kept.Texture);
    // The count and the order entry are taken from kept, so both steps must come before the erase
    // that destroys it.
    keptTexels_ -= kept.Texels;
    keptOrder_.erase(kept.Use);
    kept_.erase(entry);
}

// Draws the text from its kept texture and returns true, or returns false to make the caller paint
// it. The position is not part of the key, so the same text at another place uses the same
// texture.
bool TGL2DFont::drawKept(TGLContext* c, const std::string& key, int x, int y) {
    const auto entry = kept_.find(key);
    if (entry == kept_.end()) return false;
    TKeptText& kept = entry->second;
    // A texture the list freed, or whose device object was made again (a lost device), holds the
    // picture no more.
    if (!TextureResources || TextureResources->IndexOf(kept.Texture) < 0 || kept.Texture->Name != kept.Name ||
        kept.Generation == 0 || TextureGeneration(kept.Texture) != kept.Generation) {
        forget(entry);
        return false;
    }
    // Moves the entry to the front as the most recently used. Splicing keeps list iterators valid,
    // so kept.Use still points to it.
    keptOrder_.splice(keptOrder_.begin(), keptOrder_, kept.Use);
    c->DrawSprite({static_cast<float>(x + kept.Left), static_cast<float>(y + kept.Top), 0}, kept.Texture);
    return true;
}

void TGL2DFont::paint(TGLContext* c, const std::string& text, double left, double top, double right,
                      double bottom, int flags, std::uint32_t colour, double scale) {
    EnsureCreated();
    if (!c || !c->F || !Created || !DeviceObject || text.empty()) return;
    const int x = static_cast<int>(std::lround(left)), y = static_cast<int>(std::lround(top));
    // Only the rectangle's width and height enter the key. Height and Style are included because
    // changing them on the font must not bring back an older picture.
    const std::string key =
        KeptTextKey('r', text, Height, Style, scale, right - left, bottom - top, flags, colour);
    if (drawKept(c, key, x, y)) return;
    QFont font = *FontOf(DeviceObject);
    if (!ScaleFont(font, scale)) return;
    const QString qtext = QString::fromStdString(text);
    // An open rectangle takes the text's own size.
    QRectF area(0, 0, right - left, bottom - top);
    // With left and top alignment, an empty rectangle and a text of 40.3 by 15 pixels give a
    // picture of 41 by 15. The cap of 4096 bounds the size of the texture.
    if (flags & Qt::TextDontClip) {
        const QRectF r = QFontMetricsF(font).boundingRect(area, flags, qtext);
        area = QRectF(0, 0, std::max(area.width(), r.right()), std::max(area.height(), r.bottom()));
        area = area.intersected(QRectF(0, 0, 4096, 4096));
    }
    const int w = static_cast<int>(std::ceil(area.width())), h = static_cast<int>(std::ceil(area.height()));
    drawPainted(
        c, key, w, h, x, y, 0, 0,
        [&](QPainter& painter) { painter.drawText(area, flags & ~Qt::TextDontClip, qtext); }, colour, &font);
}

// Paints, uploads and draws a text, then keeps its texture under key. The point x, y is where the
// text is anchored; left and top are the picture's offset from it and are stored for later draws
// at other points.
void TGL2DFont::drawPainted(TGLContext* c, const std::string& key, int w, int h, int x, int y, int left,
                            int top, const std::function<void(QPainter&)>& draw, std::uint32_t colour,
                            const QFont* font) {
    if (w <= 0 || h <= 0 || !TextureResources) return;
    // The text is painted into an image and put on the target as a blended sprite.
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the background must be cleared for blending to show
    // just the text.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for the upload.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font ? *font : *FontOf(DeviceObject));
        // fromRgba keeps the alpha of the colour, which the QColor constructor taking a QRgb would
        // ignore.
        painter.setPen(QColor::fromRgba(colour));
        draw(painter);
    }
    // A texture of its own, so that the upload waits for no draw of an earlier text.
    static std::uint64_t keptNames = 0;
    // The counter is shared by all fonts and makes the name unique, so forget and drawKept can
    // tell this texture from a later one.
    const std::string name = "FontText:" + Name + "#" + std::to_string(++keptNames);
    TRenderTarget2DTexture* texture = TextureResources->CreateRenderTarget(name, w, h, fmtA8R8G8B8, false);
    texture->EnsureCreated();
    if (!TextureName(texture)) {
        // Without a GL texture the new resource is of no use, so it is removed again and the text
        // is not drawn.
        foundation::FreeObject(texture);
        return;
    }
    UploadPicture(c, texture, image);
    c->CheckGL("TGL2DFont, glTexSubImage2D");
    c->DrawSprite({static_cast<float>(x + left), static_cast<float>(y + top), 0}, texture);
    // An older entry under the same key is removed properly first. Overwriting it would leave its
    // texture and its place in the order behind.
    if (const auto old = kept_.find(key); old != kept_.end()) forget(old);
    // The key goes to the front before its iterator is stored below, so begin refers to this
    // entry.
    keptOrder_.push_front(key);
    TKeptText& kept = kept_[key];
    kept.Texture = texture;
    kept.Name = name;
    kept.Generation = TextureGeneration(texture);
    kept.Left = left, kept.Top = top;
    kept.Texels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    kept.Use = keptOrder_.begin();
    // Both limits are applied after adding. A 4096 x 4096 text alone has 16777216 texels, twice
    // the limit, so all older entries go while it remains, because the loop stops at one entry.
    keptTexels_ += kept.Texels;
    // The least recently drawn go first; the newest stays whatever its size.
    while (keptOrder_.size() > 1 && (kept_.size() > MaxKeptTexts || keptTexels_ > MaxKeptTexels))
        forget(kept_.find(keptOrder_.back()));
}

// Draws a picture through a texture that the caller holds and passes again each time. The holder
// is replaced if it is null or the list no longer contains it, so the caller must not keep other
// copies of the pointer.
void DrawPicture(TGLContext* c, TRenderTarget2DTexture*& holder, const std::string& name,
                 const QImage& picture, double left, double top) {
    if (!c || !c->F || !TextureResources || picture.isNull()) return;
    const int w = picture.width(), h = picture.height();
    if (!holder || TextureResources->IndexOf(holder) < 0)
        holder = TextureResources->CreateRenderTarget(name, w, h, fmtA8R8G8B8, false);
    // The sizes are compared again below because the texture may end up larger than the picture.
    holder->EnsureSize(w, h);
    holder->EnsureCreated();
    const GLuint texture = TextureName(holder);
    if (!texture) return;
    // Rows beyond the picture (a grown texture) are cleared first.
    if (holder->Width != w || holder->Height != h) {
        TScratchUnit scratch(c);
        // The sprite shows the whole texture, so remains of an earlier, larger picture would
        // appear beside the new one. Zero texels are fully transparent.
        std::vector<std::uint32_t> clear(
            static_cast<std::size_t>(holder->Width) * static_cast<std::size_t>(holder->Height), 0u);
        c->F->glBindTexture(GL_TEXTURE_2D, texture);
        c->F->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        c->F->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        c->F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, holder->Width, holder->Height, GL_BGRA,
                              GL_UNSIGNED_BYTE, clear.data());
        c->F->glBindTexture(GL_TEXTURE_2D, 0);
    }
    UploadPicture(c, holder, picture);
    c->CheckGL("DrawPicture, glTexSubImage2D");
    c->DrawSprite({static_cast<float>(left), static_cast<float>(top), 0}, holder);
}

void TGL2DFont::DrawRotatedText(TRenderContext* context, const std::string& text, const TVec3d& point,
                                const TVec3d& direction, int horizontal, int vertical, std::uint32_t colour,
                                double scale) {
    auto* c = dynamic_cast<TGLContext*>(context);
    EnsureCreated();
    if (!c || !c->F || !Created || !DeviceObject || text.empty()) return;
    const int x = static_cast<int>(std::lround(point.x)), y = static_cast<int>(std::lround(point.y));
    const TTextRotation r = TextRotation(direction.x, direction.y);
    // The key holds the rotation matrix rather than the direction, so directions that lead to the
    // same matrix share one picture.
    const std::string key = KeptTextKey('t', text, Height, Style, scale, r.M11, r.M12, r.M21, r.M22,
                                        horizontal, vertical, colour);
    if (drawKept(c, key, x, y)) return;
    QFont font = *FontOf(DeviceObject);
    if (!ScaleFont(font, scale)) return;
    const QString qtext = QString::fromStdString(text);
    // Negative, zero and positive select left, centre and right; the vertical value selects top,
    // centre and bottom in the same way.
    int flags = horizontal < 0 ? Qt::AlignLeft : horizontal == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    flags |= vertical < 0 ? Qt::AlignTop : vertical == 0 ? Qt::AlignVCenter : Qt::AlignBottom;
    flags |= Qt::TextSingleLine;
    // The text laid out about the origin (the empty rectangle there), then turned.
    const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, 0, 0), flags | Qt::TextDontClip, qtext);
    const QTransform turn(r.M11, r.M12, r.M21, r.M22, 0, 0);
    const QRectF turned = turn.mapRect(box);
    // The picture's corner on whole pixels, so that the anchor lands on the whole pixel of the point.
    const int left = static_cast<int>(std::floor(turned.left())),
              top = static_cast<int>(std::floor(turned.top()));
    // Both edges are rounded outwards. A turned box from -3.4 to 20.2 gives left = -4 and a width
    // of 21 + 4 = 25.
    const int w = std::min(4096, static_cast<int>(std::ceil(turned.right())) - left);
    const int h = std::min(4096, static_cast<int>(std::ceil(turned.bottom())) - top);
    drawPainted(
        c, key, w, h, x, y, left, top,
        [&](QPainter& painter) {
            // Qt applies the transform set last to the points first, so the text is turned about
            // the origin and then shifted into the picture. The anchor lies at -left, -top there,
            // and drawing at x + left, y + top puts it back on the point.
            painter.translate(-left, -top);
            painter.setTransform(turn, true);
            painter.drawText(QRectF(0, 0, 0, 0), flags | Qt::TextDontClip, qtext);
        },
        colour, &font);
}

void TGL2DFont::DrawAt(TRenderContext* context, const std::string& text, const TVec3d& position,
                       std::uint32_t format, std::uint32_t colour) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c) return;
    // The position is projected to a screen pixel, so the text keeps its pixel size whatever the
    // distance.
    const TPoint p = c->WorldToScreenPixel(position);
    // An empty rectangle at the point, not clipped, on one line.
    paint(c, text, p.X, p.Y, p.X, p.Y, (AlignmentOf(format) & ~Qt::TextWordWrap) | Qt::TextDontClip, colour);
}

void TGL2DFont::DrawInRect(TRenderContext* context, const std::string& text, const TBox3d& box,
                           std::uint32_t format, std::uint32_t colour, double scale) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c) return;
    // The box lies in its plane under the current transforms: its corners on the screen.
    const TPoint a = c->WorldToScreenPixel({box.min.x, box.max.y, box.min.z});
    const TPoint b = c->WorldToScreenPixel({box.max.x, box.min.y, box.min.z});
    // The projection may mirror an axis, so the corners are sorted to give paint a rectangle with
    // non-negative sides.
    paint(c, text, std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y),
          AlignmentOf(format), colour, scale);
}

// ---------------------------------------------------------------------------------------------
// Classes

void TGLShaderGlobalVariables::AfterCreate() {
    TShaderParameters::AfterCreate();
    // The results are not used: the calls make sure that both variables exist, with the right
    // matrix class, from the start.
    GetVariable<TMat4UniformVariable>("mWorldViewProj");
    GetVariable<TMat3UniformVariable>("mNormalMatrix");
}

// May be called repeatedly; the flag lets only the first call register the classes.
void RegisterGLClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    foundation::RegisterBaseClasses<TGLTexturesList, TGLShadersList, TGLBuffersList, TGLFontsList,
                                    TGLShaderGlobalVariables, TGL2DTexture, TGLShader, TGLVertexBuffer,
                                    TGL2DFont>();
}

} // namespace render::gl
