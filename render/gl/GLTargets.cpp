// The render targets of the GL context: the framebuffer the draws go to (the back buffer, texture
// levels, volume slices, cube faces, renderbuffers, a second colour output, depth textures), the
// viewport on it and its orientation (texture targets hold their top row first), and copies between
// targets.
#include "render/gl/GLContext.h"

#include "render/gl/GLCheck.h"
#include "render/gl/GLResources.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <memory>
#include <vector>

namespace render::gl {

using namespace foundation;

namespace {

bool IsDepthFormat(std::uint8_t format) {
    return format == fmtD32 || format == fmtD24S8;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Targets

int TGLContext::targetHeight() const {
    // The colour target decides, then the depth target when there is no colour, and the back
    // buffer when neither is set. glRowOf uses this height to turn rows round.
    if (colourTarget_.Kind != TGLSurface::TKind::None) return colourTarget_.Height;
    if (depthTarget_.Kind != TGLSurface::TKind::None) return depthTarget_.Height;
    return BackBufferHeight;
}

// Makes GL's framebuffer match colourTarget_, depthTarget_ and colourTarget1_. Setters change
// these members first and call this afterwards; code that binds another framebuffer for a moment
// calls it to return.
void TGLContext::BindTarget(bool reportIncomplete) {
    if (!F) return;
    MakeCurrent();
    using K = TGLSurface::TKind;
    // The plain back buffer with its own depth has a ready framebuffer. Any other mix, even the
    // back buffer with a different depth surface, is put together on targetFbo_.
    if (colourTarget_.Kind == K::BackBuffer && depthTarget_.Kind == K::BackBufferDepth &&
        colourTarget1_.Kind == K::None) {
        F->glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        F->glDrawBuffer(GL_COLOR_ATTACHMENT0);
        return;
    }
    // targetFbo_ is reused for every mix, so each attachment point below is either set or cleared.
    // One left out would keep the attachment of the previous target.
    F->glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
    switch (colourTarget_.Kind) {
    case K::BackBuffer:
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
        break;
    case K::Texture:
        // A layer of 0 or more is a slice of a volume and needs the layer call. Other textures are
        // attached through their Target, at level 0 in both cases.
        if (colourTarget_.Layer >= 0)
            F->glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourTarget_.Name, 0,
                                         colourTarget_.Layer);
        else
            F->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourTarget_.Target,
                                      colourTarget_.Name, 0);
        break;
    case K::Renderbuffer:
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     colourTarget_.Name);
        break;
    default: F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0); break;
    }
    // A depth texture gives 0 here, which detaches the old renderbuffer; the texture itself is
    // attached in the next step.
    GLuint depth = depthTarget_.Kind == K::BackBufferDepth ? backDepth_
                   : depthTarget_.Kind == K::Renderbuffer  ? depthTarget_.Name
                                                           : 0;
    // Both attachment points are cleared first, so that a D32 texture leaves no stencil behind.
    F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    // The attachment point has to suit the format: a D32 texture has no stencil part, so it goes
    // to the depth point alone.
    if (depthTarget_.Kind == K::Texture)
        F->glFramebufferTexture2D(
            GL_FRAMEBUFFER, depthTarget_.Format == fmtD32 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
            GL_TEXTURE_2D, depthTarget_.Name, 0);
    if (colourTarget1_.Kind == K::Texture)
        F->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, colourTarget1_.Name,
                                  0);
    else
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 0);
    // The shaders' first output goes to target 0, their second (a depth layer) to target 1.
    const GLenum buffers[2] = {colourTarget_.Kind == K::None ? GLenum(GL_NONE) : GLenum(GL_COLOR_ATTACHMENT0),
                               GL_COLOR_ATTACHMENT1};
    // With one buffer the second output is discarded. For a depth-only target the first entry is
    // GL_NONE, so no colour is written at all.
    F->glDrawBuffers(colourTarget1_.Kind == K::None ? 1 : 2, buffers);
    if (!reportIncomplete) return;
    GLenum status = F->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        CheckResult(this, status, "TGLContext.SetRenderTarget, glCheckFramebufferStatus", false);
}

// Sets the viewport to the whole of the new target and keeps the depth range. A viewport set
// before a change of target 0 is therefore lost, and callers set theirs afterwards.
void TGLContext::readViewportBack() {
    applyFrontFace();
    int w = colourTarget_.Kind != TGLSurface::TKind::None ? colourTarget_.Width : depthTarget_.Width;
    int h = targetHeight();
    // Calls the base class by name, so that the override in this class, which may recreate the
    // back buffer, does not run.
    TRenderContext::SetViewportRect({0, 0, w, h}, false, MinZ, MaxZ);
    applyViewport();
}

void TGLContext::applyViewport() {
    if (!F) return;
    MakeCurrent();
    // GL wants the lowest row of the rectangle, while Y is its top. On a back buffer 600 high, Y =
    // 0 with Height = 200 becomes row 400; on a texture target it stays row 0.
    F->glViewport(static_cast<GLint>(X), glRowOf(static_cast<int>(Y), static_cast<int>(Height)),
                  static_cast<GLsizei>(Width), static_cast<GLsizei>(Height));
    F->glDepthRange(MinZ, MaxZ);
}

// True for a colour texture, or for a depth texture with no colour target; a depth texture beside
// the back buffer does not count. The matrix, the winding and the viewport rows all follow this
// answer, so they have to be worked out after the targets are changed.
bool TGLContext::FlipsY() const {
    using K = TGLSurface::TKind;
    return colourTarget_.Kind == K::Texture ||
           (colourTarget_.Kind == K::None && depthTarget_.Kind == K::Texture);
}

// With a target 600 high, top 100 and height 200 give row 300, and row 300 with the same height
// gives 100 again.
int TGLContext::glRowOf(int top, int height) const {
    // A texture target holds its top row first; the back buffer and surfaces hold GL's bottom row
    // first. (The same sum turns a GL row back into a top.)
    return FlipsY() ? top : targetHeight() - top - height;
}

// Sends the winding without comparing anything. The target can turn the picture while CullMode
// stays the same, and applyState would then see no difference to send.
void TGLContext::applyFrontFace() {
    if (!F) return;
    // Mode 1 culls what appears clockwise, mode 2 what appears counter-clockwise; a flipped
    // picture turns the winding round.
    const bool ccwFront = (State.CullMode == 1) != FlipsY();
    F->glFrontFace(ccwFront ? GL_CCW : GL_CW);
}

// ---------------------------------------------------------------------------------------------
// Render targets and surfaces

void TGLContext::CreateRenderTarget(int width, int height, TRenderTarget& target) {
    if (!F) return;
    MakeCurrent();
    GLuint rb = 0;
    F->glGenRenderbuffers(1, &rb);
    F->glBindRenderbuffer(GL_RENDERBUFFER, rb);
    F->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    F->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The deleter captures copies of these pointers and the name instead of this, so a holder may
    // outlive the TGLContext object.
    QOpenGLFunctions_3_3_Core* f = F;
    QOpenGLContext* gl = GL;
    auto* surface = new TGLSurface{TGLSurface::TKind::Renderbuffer, rb, 0, width, height, false};
    // The renderbuffer goes with the holder's last reference while its GL context is alive.
    target.Surface = std::shared_ptr<void>(surface, [f, gl, rb](void* p) {
        // The context pointer is only compared, never followed. GL deletes names in the current
        // context, so without this test a renderbuffer of another context with the same number
        // could be deleted.
        if (QOpenGLContext::currentContext() == gl) f->glDeleteRenderbuffers(1, &rb);
        delete static_cast<TGLSurface*>(p);
    });
    CheckGL("TGLContext.CreateRenderTarget, glRenderbufferStorage", true);
}

bool TGLContext::GetRenderTarget(int index, TRenderTarget& target) {
    // The holder gets a copy of the description, not of the pixels, and the copy does not own the
    // GL object it names. The texture or renderbuffer must be kept alive by its owner.
    if (index == 1 && colourTarget1_.Kind != TGLSurface::TKind::None) {
        target.Surface = std::make_shared<TGLSurface>(colourTarget1_);
        return true;
    }
    // An index without a target yields an empty holder and still counts as success. Passing that
    // holder to SetRenderTargetSurface with index 1 clears the second target again.
    if (index != 0) {
        target.Surface.reset();
        return true;
    }
    // A depth texture set as the render target is what a holder of the target keeps.
    target.Surface = std::make_shared<TGLSurface>(depthFromTarget_ ? depthTarget_ : colourTarget_);
    return true;
}

// Gives the depth attachment back after a depth texture was the render target. It must run before
// BindTarget, which attaches whatever depthTarget_ holds.
void TGLContext::restoreDepthAfterTarget() {
    if (!depthFromTarget_) return;
    depthFromTarget_ = false;
    depthTarget_ = savedDepth_;
    // The back buffer may have been recreated with another size since the depth was saved, so the
    // size is taken afresh.
    if (depthTarget_.Kind == TGLSurface::TKind::BackBufferDepth) {
        depthTarget_.Width = BackBufferWidth;
        depthTarget_.Height = BackBufferHeight;
    }
}

// Drawing changes just level 0 of a texture, so its smaller levels are rebuilt when it stops being
// the target. Callers bind the new target first, so that the texture is no longer attached when
// its levels are written.
void TGLContext::leaveColourTarget(const TGLSurface& left, const TGLSurface& next) {
    if (!F || left.Kind != TGLSurface::TKind::Texture || !left.Mipmapped || left.Layer >= 0 ||
        left.Target != GL_TEXTURE_2D || !left.Name)
        return;
    // The same texture is still the target and more drawing may follow; the levels are built when
    // it is really left.
    if (next.Kind == TGLSurface::TKind::Texture && next.Name == left.Name) return;
    MakeCurrent();
    // Unit 15 is borrowed and both the active unit and its texture are put back. The order
    // matters: the active unit is read before the switch, and the bound texture after it, because
    // that binding belongs to the active unit.
    GLint unit = GL_TEXTURE0, bound = 0;
    F->glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    F->glActiveTexture(GL_TEXTURE15);
    F->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    F->glBindTexture(GL_TEXTURE_2D, left.Name);
    F->glGenerateMipmap(GL_TEXTURE_2D);
    F->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    F->glActiveTexture(static_cast<GLenum>(unit));
    CheckGL("TGLContext.SetRenderTarget, glGenerateMipmap");
}

void TGLContext::SetRenderTargetTexture(int index, TTexture* texture) {
    if (index == 1) {
        // Stays empty when the texture is null, which takes the second target away.
        TGLSurface next;
        if (texture) {
            texture->EnsureCreated();
            GLuint name = TextureName(texture);
            auto* sized = dynamic_cast<TSizedTexture*>(texture);
            // The second target has to be a sized colour texture. A refused one leaves the
            // previous target in place, because nothing has been changed yet.
            if (!name || !sized || IsDepthFormat(texture->Format)) {
                CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget, no texture for target 1",
                            false);
                return;
            }
            texture->ContentChanged();
            next = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, sized->Width, sized->Height, false};
            next.Format = texture->Format;
            next.Mipmapped = texture->MipLevels != 1;
        }
        // Copied before the member is overwritten, because leaveColourTarget compares the old
        // target with the new one. Target 1 changes neither the viewport nor the depth attachment.
        const TGLSurface left = colourTarget1_;
        colourTarget1_ = next;
        BindTarget();
        leaveColourTarget(left, next);
        return;
    }
    if (index != 0) return;
    const TGLSurface left = colourTarget_;
    if (!texture) {
        colourTarget_ = {
            TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
    } else {
        texture->EnsureCreated();
        GLuint name = TextureName(texture);
        auto* sized = dynamic_cast<TSizedTexture*>(texture);
        auto* image = dynamic_cast<T2DTexture*>(texture);
        // The size comes from whichever of the two texture classes matches, and is 0 for any
        // other.
        int w = sized ? sized->Width : image ? image->Width : 0;
        int h = sized ? sized->Height : image ? image->Height : 0;
        // A texture without a GL name is refused before any target member changes, so drawing goes
        // on into the previous target.
        if (!name) {
            CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget, no texture", false);
            return;
        }
        if (IsDepthFormat(texture->Format)) {
            // A depth texture takes the depth attachment and leaves no colour to write.
            if (!depthFromTarget_) savedDepth_ = depthTarget_;
            depthFromTarget_ = true;
            texture->ContentChanged();
            depthTarget_ = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, w, h, false};
            depthTarget_.Format = texture->Format;
            colourTarget_ = {TGLSurface::TKind::None, 0, GL_TEXTURE_2D, w, h, false};
            BindTarget();
            readViewportBack();
            leaveColourTarget(left, colourTarget_);
            return;
        }
        texture->ContentChanged();
        colourTarget_ = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, w, h, false};
        colourTarget_.Format = texture->Format;
        // Any level count other than 1 marks the texture for leaveColourTarget, a count of 0
        // included.
        colourTarget_.Mipmapped = texture->MipLevels != 1;
    }
    // Reached for a colour texture or the back buffer alike, so a depth texture that was the
    // target before gives up the depth attachment.
    restoreDepthAfterTarget();
    BindTarget();
    readViewportBack();
    leaveColourTarget(left, colourTarget_);
}

void TGLContext::SetRenderTargetVolumeSlice(int index, T3DTexture* texture, int slice) {
    // Drawing goes straight into the slice (a framebuffer layer): nothing to copy in or out.
    if (index != 0) return;
    const TGLSurface left = colourTarget_;
    if (!texture) {
        colourTarget_ = {
            TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
    } else {
        texture->EnsureCreated();
        GLuint name = TextureName(texture);
        // The slice has to lie in 0 to Depth - 1: a volume of depth 8 takes 0 to 7. A wrong one
        // leaves the current target bound.
        if (!name || slice < 0 || slice >= texture->Depth) {
            CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget3D, no slice", false);
            return;
        }
        texture->ContentChanged();
        // The slice becomes the Layer of the target, which makes BindTarget attach that one layer.
        // It also makes leaveColourTarget skip the texture, so its smaller levels are not rebuilt.
        colourTarget_ = {
            TGLSurface::TKind::Texture, name, GL_TEXTURE_3D, texture->Width, texture->Height, false, slice};
    }
    restoreDepthAfterTarget();
    BindTarget();
    readViewportBack();
    leaveColourTarget(left, colourTarget_);
}

// Takes back what GetRenderTarget or CreateRenderTarget put into the holder. The pointer inside
// has no type, so a holder passed here must contain a TGLSurface.
void TGLContext::SetRenderTargetSurface(int index, TRenderTarget& target) {
    if (index == 1) {
        const TGLSurface left = colourTarget1_;
        auto* surface = static_cast<TGLSurface*>(target.Surface.get());
        // Only a plain 2D colour texture can be the second target. Anything else, an empty holder
        // included, removes the second target without an error.
        colourTarget1_ = surface && surface->Kind == TGLSurface::TKind::Texture && surface->Layer < 0 &&
                                 surface->Target == GL_TEXTURE_2D && !IsDepthFormat(surface->Format)
                             ? *surface
                             : TGLSurface{};
        BindTarget();
        leaveColourTarget(left, colourTarget1_);
        return;
    }
    if (index != 0) return;
    const TGLSurface left = colourTarget_;
    if (target.Surface &&
        static_cast<TGLSurface*>(target.Surface.get())->Kind == TGLSurface::TKind::Texture &&
        IsDepthFormat(static_cast<TGLSurface*>(target.Surface.get())->Format)) {
        const TGLSurface surface = *static_cast<TGLSurface*>(target.Surface.get());
        // A holder of a depth texture is handled as in SetRenderTargetTexture: the earlier depth
        // is saved once and no colour is written.
        if (!depthFromTarget_) savedDepth_ = depthTarget_;
        depthFromTarget_ = true;
        depthTarget_ = surface;
        colourTarget_ = {TGLSurface::TKind::None, 0, GL_TEXTURE_2D, surface.Width, surface.Height, false};
        BindTarget();
        readViewportBack();
        leaveColourTarget(left, colourTarget_);
        return;
    }
    // Runs before the colour target is replaced and bound, so that a depth texture used as the
    // target does not stay attached.
    restoreDepthAfterTarget();
    if (target.Surface)
        colourTarget_ = *static_cast<TGLSurface*>(target.Surface.get());
    else
        colourTarget_ = {
            TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
    // The holder may have been filled before the back buffer was recreated, so its stored size can
    // be out of date.
    if (colourTarget_.Kind == TGLSurface::TKind::BackBuffer) {
        colourTarget_.Width = BackBufferWidth;
        colourTarget_.Height = BackBufferHeight;
    }
    BindTarget();
    readViewportBack();
    leaveColourTarget(left, colourTarget_);
}

void TGLContext::GetDepthStencil(TRenderTarget& target) {
    target.Surface = std::make_shared<TGLSurface>(depthTarget_);
}

void TGLContext::SetDepthStencil(TRenderSurface* surface) {
    // A depth surface set explicitly replaces the saved one: with the flag cleared, the next
    // change of colour target does not bring the old depth back.
    depthFromTarget_ = false;
    if (!surface) {
        depthTarget_ = {};
    } else {
        surface->EnsureCreated();
        GLuint name = RenderbufferName(surface);
        if (!name) {
            CheckResult(this, glResultInvalidCall, "TGLContext.SetDepthStencil, no surface", false);
            return;
        }
        depthTarget_ = {TGLSurface::TKind::Renderbuffer,    name, 0, surface->Width, surface->Height,
                        surface->Option != 0 && Samples > 0};
    }
    // Only the attachment changes. Unlike a new target 0, a new depth surface leaves the viewport
    // as it was.
    BindTarget();
}

void TGLContext::SetDepthStencilSurface(TRenderTarget& target) {
    depthFromTarget_ = false;
    // An empty holder means drawing without depth. Otherwise the description is copied, so later
    // changes to the holder do not reach the context.
    if (target.Surface)
        depthTarget_ = *static_cast<TGLSurface*>(target.Surface.get());
    else
        depthTarget_ = {};
    if (depthTarget_.Kind == TGLSurface::TKind::BackBufferDepth) {
        depthTarget_.Width = BackBufferWidth;
        depthTarget_.Height = BackBufferHeight;
    }
    BindTarget();
}

TDepthStencilSurface* TGLContext::CreateDepthStencil(const std::string& name, int width, int height,
                                                     std::uint8_t option) {
    // Without SurfaceResources there is nothing to create the surface with, and the caller gets a
    // null pointer.
    return SurfaceResources ? SurfaceResources->CreateDepthStencil(name, width, height, option) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Copies

void TGLContext::CopySurface(TTexture* source, TTexture* destination) {
    CopyRenderTargets(source, destination);
}

void TGLContext::CopyRenderTargets(TTexture* source, TTexture* destination) {
    GLuint s = TextureName(source), d = TextureName(destination);
    auto* ss = dynamic_cast<TSizedTexture*>(source);
    auto* ds = dynamic_cast<TSizedTexture*>(destination);
    // Returns without an error when either texture has no GL name or no size, or when both are the
    // same texture, since a blit onto its own source is undefined.
    if (!F || !s || !d || s == d || !ss || !ds) return;
    destination->ContentChanged();
    MakeCurrent();
    GLuint fbos[2] = {};
    F->glGenFramebuffers(2, fbos);
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s, 0);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    F->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d, 0);
    // Copies the whole source onto the whole destination, so textures of different sizes are
    // scaled, without smoothing: 256 x 256 into 128 x 128 picks one pixel out of four. The rows
    // need no turning, because both textures store them in the same order.
    F->glBlitFramebuffer(0, 0, ss->Width, ss->Height, 0, 0, ds->Width, ds->Height, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    F->glDeleteFramebuffers(2, fbos);
    // Deleting a bound framebuffer puts GL back on framebuffer 0, so the real target has to be
    // bound again.
    BindTarget();
    CheckGL("TGLContext.CopyRenderTargets, glBlitFramebuffer");
}

// ---------------------------------------------------------------------------------------------
// Kept frames

struct TGLContext::TKeptFrame {
    // The renderbuffer holds the pixels; the framebuffer around it is what the blits read from and
    // write to.
    GLuint Renderbuffer = 0, Framebuffer = 0;
    // The back buffer's size when the frame was made. A frame whose size no longer matches is
    // neither reused nor shown.
    int Width = 0, Height = 0;
};

// The same condition as the shortcut in BindTarget, and the framebuffer must exist as well. Frames
// are kept and shown only while drawing goes there.
bool TGLContext::drawsIntoBackBuffer() const {
    using K = TGLSurface::TKind;
    return colourTarget_.Kind == K::BackBuffer && depthTarget_.Kind == K::BackBufferDepth &&
           colourTarget1_.Kind == K::None && backFbo_ != 0;
}

TGLContext::TKeptFrame* TGLContext::keptFrameOf(const TRenderTarget& kept) {
    if (!kept.Surface) return nullptr;
    // A holder can also contain a TGLSurface, and reading that as a TKeptFrame would be undefined.
    // The cast is made only if KeepFrame recorded this very object: when neither owner comes
    // before the other, both share one control block. The test needs no lock on the weak pointers.
    for (const std::weak_ptr<void>& made : keptFrames_)
        if (!made.owner_before(kept.Surface) && !kept.Surface.owner_before(made))
            return static_cast<TKeptFrame*>(kept.Surface.get());
    return nullptr;
}

bool TGLContext::KeepFrame(TRenderTarget& kept) {
    if (!F || Lost || !drawsIntoBackBuffer()) return false;
    MakeCurrent();
    TKeptFrame* frame = keptFrameOf(kept);
    // A frame of the right size is used again, so keeping one frame after another in the same
    // holder allocates nothing new.
    if (!frame || frame->Width != BackBufferWidth || frame->Height != BackBufferHeight) {
        // The old frame is let go before the new one is allocated. If this was its last reference,
        // its entry in the list has expired and is removed by the next line.
        kept.Surface.reset();
        std::erase_if(keptFrames_, [](const std::weak_ptr<void>& made) { return made.expired(); });
        auto made = std::make_unique<TKeptFrame>();
        made->Width = BackBufferWidth, made->Height = BackBufferHeight;
        F->glGenRenderbuffers(1, &made->Renderbuffer);
        F->glBindRenderbuffer(GL_RENDERBUFFER, made->Renderbuffer);
        F->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, made->Width, made->Height);
        F->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        F->glGenFramebuffers(1, &made->Framebuffer);
        F->glBindFramebuffer(GL_FRAMEBUFFER, made->Framebuffer);
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     made->Renderbuffer);
        // Asked while the new framebuffer is still bound, because the check looks at the current
        // binding; BindTarget changes it below.
        const bool complete = F->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        QOpenGLFunctions_3_3_Core* f = F;
        QOpenGLContext* gl = GL;
        // The names go with the holder's last reference while their GL context is current (else with
        // the context).
        std::shared_ptr<void> surface(made.release(), [f, gl](void* p) {
            auto* k = static_cast<TKeptFrame*>(p);
            if (QOpenGLContext::currentContext() == gl) {
                f->glDeleteFramebuffers(1, &k->Framebuffer);
                f->glDeleteRenderbuffers(1, &k->Renderbuffer);
            }
            delete k;
        });
        BindTarget();
        // On failure the local pointer runs the deleter on return, which cleans up the half-made
        // frame, and the caller's holder is left empty.
        if (!CheckGL("TGLContext.KeepFrame, glRenderbufferStorage", true) || !complete) return false;
        // The list keeps a weak pointer, so it does not hold the frame alive. This has to come
        // before the move, which empties surface.
        keptFrames_.push_back(surface);
        kept.Surface = std::move(surface);
        frame = static_cast<TKeptFrame*>(kept.Surface.get());
    }
    // Only the colour is copied; the depth is not kept. Source and destination rectangles are
    // equal, which GL demands when one side is multisampled.
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->Framebuffer);
    F->glBlitFramebuffer(0, 0, frame->Width, frame->Height, 0, 0, frame->Width, frame->Height,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    BindTarget();
    return CheckGL("TGLContext.KeepFrame, glBlitFramebuffer", true);
}

bool TGLContext::ShowKeptFrame(const TRenderTarget& kept) {
    if (!F || Lost || !drawsIntoBackBuffer()) return false;
    TKeptFrame* frame = keptFrameOf(kept);
    // A frame from before a resize is refused instead of stretched. The caller has to draw the
    // picture itself when the result is false.
    if (!frame || frame->Width != BackBufferWidth || frame->Height != BackBufferHeight) return false;
    MakeCurrent();
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->Framebuffer);
    // The copy runs the other way here, from the kept frame into the back buffer. The frame is not
    // used up and can be shown again.
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo_);
    F->glBlitFramebuffer(0, 0, frame->Width, frame->Height, 0, 0, frame->Width, frame->Height,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    BindTarget();
    return CheckGL("TGLContext.ShowKeptFrame, glBlitFramebuffer", true);
}

} // namespace render::gl
