// The GL context's factory and device: the Qt GL context on an offscreen surface, the back buffer
// (multisampled when asked, resolved for presenting and reading), the check of GL calls, and the
// frames (begin, end, clear, present). The context's other concerns have files of their own:
// GLState.cpp (tracked state, matrices, lights, clip planes), GLTargets.cpp (render targets),
// GLInternalPrograms.cpp (the context's own programs, mesh draws), GLDrawing.cpp (debug cube,
// sprites, lines), GLNormalMaps.cpp and GLPicking.cpp (the pick pass, read-backs).
#include "render/gl/GLContext.h"

#include "render/gl/GLCheck.h"
#include "render/gl/GLResources.h"

#include "foundation/Exceptions.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace render::gl {

using namespace foundation;

namespace {

// glClipControl is newer than GL 3.3 core, so its constants and signature are declared here and
// CreateDevice looks the function up in the running driver.
constexpr GLenum glClipLowerLeft = 0x8CA1, glZeroToOne = 0x935F;
using TClipControl = void (*)(GLenum, GLenum);

// Matches by substring, whatever the case, so a longer string such as "llvmpipe (LLVM, 256 bits)"
// is still recognised. An empty name matches nothing and counts as hardware.
bool IsSoftwareRenderer(const std::string& renderer) {
    std::string lower = renderer;
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
           lower.find("swrast") != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The factory

void InstallGLBackEnd() {
    RegisterGLClasses();
    SetRenderLibraryFactory(&MakeRenderContextFactory<TGLContextFactory>);
    // Without a Qt application there is no screen to ask, and ScreenDpiX keeps the value it had.
    if (QGuiApplication::instance())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            ScreenDpiX = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
}

// The context joins the manager before it has a device, so a failure has to free it again before
// the exception leaves. The message carries ResultName's word, or the digits for a code without a
// name: a framebuffer status 0x8CD6 reads "00008CD6".
TRenderContext* TGLContextFactory::CreateContext(const TDeviceConfig& config) {
    auto* context = new TGLContext(Manager, ImmediateRenderClass, OverlayRenderClass);
    Manager->Add(context);
    std::uint32_t result = 0;
    // An exception from the set-up becomes a result code, so that it takes the same path through
    // FreeObject as an ordinary failure.
    try {
        result = context->CreateDevice(config);
    } catch (...) {
        result = glResultNotAvailable;
    }
    if (result != 0) {
        FreeObject(context);
        throw ENonStopException("Failed to create device " + ResultName(result));
    }
    return context;
}

TResourceManager* TGLContextFactory::CreateResourceManager() {
    return TResourceManager::Make(Manager, {&ClassOf<TGLTexturesList>(), &ClassOf<TGLShadersList>(),
                                            &ClassOf<TGLBuffersList>(), &ClassOf<TGLFontsList>(),
                                            &ClassOf<TGLSurfacesList>()});
}

void TGLContextFactory::GetUniformLocator() {
    // Compiled programs resolve their own names; shaders of this back end that cannot be made
    // declare nothing.
    // A GL program has one location per name for both of its stages.
    UniformLocator = [](TShader* shader, const std::string& name, int& second) {
        second = -1;
        // A shader that is not a TGLShader yields -1, a location that GL's uniform calls silently
        // ignore.
        auto* s = dynamic_cast<TGLShader*>(shader);
        return s ? s->Locate(name) : -1;
    };
}

// Tries the cheap way first: while the GL context lives, just the back buffer's framebuffers are
// made again and the other GL objects stay. If that fails, or the context is gone, the whole
// device is released and made anew.
bool TGLContextFactory::RecreateContext(TRenderContext* context) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c) return false;
    TRenderContextFactory::RecreateContext(context);
    c->StateStack.clear();
    // Each axis grows on its own: a back buffer of 800 x 600 with a viewport of 1000 x 500 becomes
    // 1000 x 600.
    c->BackBufferWidth = std::max<int>(c->BackBufferWidth, static_cast<int>(c->Width));
    c->BackBufferHeight = std::max<int>(c->BackBufferHeight, static_cast<int>(c->Height));
    if (c->GL && !c->Lost) {
        c->MakeCurrent();
        if (c->CreateBackBuffer() == 0) return true;
    }
    // The configuration is copied with the grown size filled in. As both sides are positive,
    // CreateDevice does not ask the window for its size, and it stores this copy as the new
    // Config.
    TDeviceConfig config = c->Config;
    config.Width = c->BackBufferWidth;
    config.Height = c->BackBufferHeight;
    // The release must come first: CreateDevice overwrites GL and Surface without freeing what
    // they point to.
    c->ReleaseDevice();
    if (c->CreateDevice(config) == 0) return true;
    throw Exception("Failed to recreate device");
}

// ---------------------------------------------------------------------------------------------
// Device

TGLContext::TGLContext(TContextManager* manager, T2DRenderClass immediateRenderClass,
                       T2DRenderClass overlayRenderClass)
    : TRenderContext(manager, immediateRenderClass, overlayRenderClass) {
    colourTarget_.Kind = TGLSurface::TKind::BackBuffer;
    depthTarget_.Kind = TGLSurface::TKind::BackBufferDepth;
}

void TGLContext::Destroy() {
    ReleaseDevice();
    TRenderContext::Destroy();
}

// With FlushEveryDraws at 64, the 64th draw flushes and the count starts again from 0. At 0 the
// condition stops early and the counter does not move.
void TGLContext::DrawIssued() {
    ++MeshDraws;
    if (FlushEveryDraws > 0 && F && ++drawsSinceFlush_ >= FlushEveryDraws) {
        drawsSinceFlush_ = 0;
        F->glFlush();
    }
}

// The current context is compared first because switching contexts is costly. Without a GL context
// this does nothing.
void TGLContext::MakeCurrent() {
    if (GL && QOpenGLContext::currentContext() != GL) GL->makeCurrent(Surface);
}

// Expects that no device is held. Once the surface exists, the early failure exits go through
// ReleaseDevice, which copes with a half-made device, so the pointers are null again when the
// error code is returned.
std::uint32_t TGLContext::CreateDevice(const TDeviceConfig& config) {
    Config = config;
    // Qt needs its GUI application for surfaces and contexts. Nothing has been allocated yet, so
    // there is nothing to release.
    if (!QGuiApplication::instance()) return glResultNotAvailable;
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    Surface = new QOffscreenSurface();
    Surface->setFormat(format);
    Surface->create();
    GL = new QOpenGLContext();
    GL->setFormat(format);
    // The view widget shows the back buffer through its colour attachment: with the application's
    // context sharing on, every widget context shares with the global context, and so with this one.
    if (QOpenGLContext* share = QOpenGLContext::globalShareContext()) GL->setShareContext(share);
    if (!Surface->isValid() || !GL->create() || !GL->makeCurrent(Surface)) {
        ReleaseDevice();
        return glResultNotAvailable;
    }
    // Qt may grant another version than the one asked for, so the result is checked: 4.6 gives 46
    // and passes, 3.2 gives 32 and is refused, as is a profile other than core.
    QSurfaceFormat got = GL->format();
    if (got.majorVersion() * 10 + got.minorVersion() < 33 || got.profile() != QSurfaceFormat::CoreProfile) {
        ReleaseDevice();
        return glResultNotAvailable;
    }
    F = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(GL);
    if (!F || !F->initializeOpenGLFunctions()) {
        // F is cleared before the release so that ReleaseDevice makes no GL calls through a
        // function table that was not initialised.
        F = nullptr;
        ReleaseDevice();
        return glResultNotAvailable;
    }
    const GLubyte* renderer = F->glGetString(GL_RENDERER);
    Renderer = renderer ? reinterpret_cast<const char*>(renderer) : "";
    // Device type 1 asks for hardware: a software rasterizer is refused there.
    if (config.DeviceType == 1 && IsSoftwareRenderer(Renderer)) {
        ReleaseDevice();
        return glResultNotAvailable;
    }
    FlushEveryDraws = IsSoftwareRenderer(Renderer) ? SoftwareFlushDraws : 0;
    // Should something else destroy the GL context, Lost makes IsDeviceLost and Present report it
    // and keeps ReleaseDevice from calling into it.
    QObject::connect(GL, &QOpenGLContext::aboutToBeDestroyed, GL, [this] { Lost = true; });
    auto clipControl = reinterpret_cast<TClipControl>(GL->getProcAddress("glClipControl"));
    ClipControl = clipControl != nullptr;
    if (clipControl) clipControl(glClipLowerLeft, glZeroToOne);
    // Takes away an error left by the steps above, which the next CheckGL would otherwise log
    // under its own text.
    F->glGetError();
    Samples = 0;
    if (!config.NoMultisampling) {
        GLint maxSamples = 0;
        F->glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // The smaller of the wish and the driver's limit: a ceiling of 8 on a driver with 4 gives
        // 4. A result below 2 is no multisampling and becomes 0, the value the rest of the class
        // tests for.
        Samples = std::min<int>(config.MultisampleCeiling, maxSamples);
        if (Samples < 2) Samples = 0;
    }
    int w = config.Width, h = config.Height;
    // The window is a QWindow or a widget (its "size" property), in device-independent pixels.
    auto* object = static_cast<QObject*>(config.Window);
    QSize size;
    // A QWindow's size is scaled to device pixels: 800 x 600 at a ratio of 1.5 gives 1200 x 900.
    if (auto* window = qobject_cast<QWindow*>(object))
        size = window->size() * window->devicePixelRatio();
    else if (object)
        size = object->property("size").toSize();
    // A positive size in the configuration wins over the window's. With neither, the side becomes
    // 1, since renderbuffer storage of size 0 would leave the framebuffer incomplete.
    if (w <= 0) w = size.width() > 0 ? size.width() : 1;
    if (h <= 0) h = size.height() > 0 ? size.height() : 1;
    BackBufferWidth = std::max(w, 1);
    BackBufferHeight = std::max(h, 1);
    DeviceType = config.DeviceType;
    std::uint32_t result = CreateBackBuffer();
    if (result != 0) {
        ReleaseDevice();
        return result;
    }
    // The core profile draws nothing without a bound vertex array object, so one is made here and
    // kept for the life of the device.
    F->glGenVertexArrays(1, &vao_);
    F->glBindVertexArray(vao_);
    // After a recreation State may still hold the values tracked on the former device while the
    // new GL context starts with GL's defaults, hence the forced send.
    applyState(State, true);
    PixelShaderMajor = 3;
    Lost = false;
    ResetNeeded = false;
    // Both targets point at the back buffer again, whatever was set before. Their Name stays 0, as
    // the back buffer's renderbuffers are kept in members of their own.
    colourTarget_ = {
        TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
    depthTarget_ = {TGLSurface::TKind::BackBufferDepth, 0, 0, BackBufferWidth, BackBufferHeight, Samples > 0};
    BindTarget();
    TRenderContext::SetViewportRect({0, 0, BackBufferWidth, BackBufferHeight}, false, 0, 1);
    applyViewport();
    return CheckGL("TGLContextFactory.CreateContext, device set-up") ? 0 : glResultInvalidCall;
}

// Also serves to resize: the former buffers are dropped and new ones made at BackBufferWidth x
// BackBufferHeight. Samples is lowered to what was granted, so a later resize starts from that
// count. Answers 0 or a result code.
std::uint32_t TGLContext::CreateBackBuffer() {
    if (!F) return glResultNotAvailable;
    auto drop = [this] {
        GLuint fbos[] = {backFbo_, resolveFbo_};
        GLuint rbs[] = {backColor_, backDepth_, resolveColor_, resolveDepth_};
        for (GLuint f : fbos)
            if (f) F->glDeleteFramebuffers(1, &f);
        for (GLuint r : rbs)
            if (r) F->glDeleteRenderbuffers(1, &r);
        backFbo_ = resolveFbo_ = backColor_ = backDepth_ = resolveColor_ = resolveDepth_ = 0;
    };
    // The old storage goes before the new is asked for, so that both sizes need not fit into video
    // memory at once.
    drop();
    // Makes one framebuffer with its colour and depth-stencil renderbuffers and answers its
    // completeness status. Both renderbuffers get the same sample count, without which the
    // framebuffer would be incomplete.
    auto make = [this](GLuint& fbo, GLuint& colour, GLuint& depth, int samples) {
        F->glGenFramebuffers(1, &fbo);
        F->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        F->glGenRenderbuffers(1, &colour);
        F->glBindRenderbuffer(GL_RENDERBUFFER, colour);
        if (samples > 0)
            F->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, BackBufferWidth,
                                                BackBufferHeight);
        else
            F->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, BackBufferWidth, BackBufferHeight);
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        F->glGenRenderbuffers(1, &depth);
        F->glBindRenderbuffer(GL_RENDERBUFFER, depth);
        if (samples > 0)
            F->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8,
                                                BackBufferWidth, BackBufferHeight);
        else
            F->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, BackBufferWidth, BackBufferHeight);
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        return F->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    };
    // The multisampled buffer with as many samples as the driver grants, down to none.
    for (;;) {
        GLenum status = make(backFbo_, backColor_, backDepth_, Samples);
        if (status == GL_FRAMEBUFFER_COMPLETE) break;
        if (Samples == 0) {
            drop();
            CheckResult(this, status, "TGLContext.CreateBackBuffer, glCheckFramebufferStatus", false);
            return status;
        }
        drop();
        // Starting from 8 the attempts run 8, 4, 2, 0. A failure at 0 ends the loop above, so it
        // cannot run on.
        Samples = Samples > 2 ? Samples / 2 : 0;
    }
    if (Samples > 0) {
        // The single-sample copy has the same size and formats, as a multisample blit of colour,
        // depth and stencil demands. If it fails, the multisampled buffers are dropped with it.
        GLenum status = make(resolveFbo_, resolveColor_, resolveDepth_, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            drop();
            CheckResult(this, status, "TGLContext.CreateBackBuffer, glCheckFramebufferStatus (resolve)",
                        false);
            return status;
        }
    }
    // This framebuffer is not among those dropped above: it is made once per device and outlives a
    // change of size.
    if (!targetFbo_) F->glGenFramebuffers(1, &targetFbo_);
    F->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    colourTarget_.Width = depthTarget_.Width = BackBufferWidth;
    colourTarget_.Height = depthTarget_.Height = BackBufferHeight;
    BindTarget();
    return CheckGL("TGLContext.CreateBackBuffer", true) ? 0 : glResultInvalidCall;
}

// May be called on a half-made device or twice in a row: names of 0 and null pointers are passed
// over. It leaves the members as they are before a device is made, so CreateDevice can follow.
void TGLContext::ReleaseDevice() {
    // Renderbuffers, buffers and programs belong to the whole share group and would outlive this
    // context while another one shares with it, so they are deleted by name as long as the context
    // can be made current.
    if (GL && !Lost && F) {
        MakeCurrent();
        GLuint fbos[] = {backFbo_, resolveFbo_, targetFbo_, pickFbo_};
        GLuint rbs[] = {backColor_, backDepth_, resolveColor_, resolveDepth_};
        for (GLuint f : fbos)
            if (f) F->glDeleteFramebuffers(1, &f);
        for (GLuint r : rbs)
            if (r) F->glDeleteRenderbuffers(1, &r);
        if (cubeBuffer_) F->glDeleteBuffers(1, &cubeBuffer_);
        if (vao_) F->glDeleteVertexArrays(1, &vao_);
        if (depthProgram_) F->glDeleteProgram(depthProgram_);
        if (colourProgram_) F->glDeleteProgram(colourProgram_);
        if (fixedProgram_) F->glDeleteProgram(fixedProgram_);
        if (spriteBuffer_) F->glDeleteBuffers(1, &spriteBuffer_);
        if (linesBuffer_) F->glDeleteBuffers(1, &linesBuffer_);
        if (pickProgram_) F->glDeleteProgram(pickProgram_);
        GL->doneCurrent();
    }
    // What is remembered by GL name has to go too: a new context may hand out the same numbers for
    // other objects, and an old entry would then be taken for theirs.
    pickFboName_ = 0;
    pickFboGeneration_ = 0;
    keptFrames_.clear();
    ReleasedProgram = 0;
    ReleasedStages = 0;
    orientationLocations_.clear();
    linesOffset_ = 0;
    colourUniformsSet_ = false;
    lineBatch_ = false;
    lineVertices_.clear();
    colourTarget1_ = {};
    backFbo_ = resolveFbo_ = targetFbo_ = pickFbo_ = backColor_ = backDepth_ = resolveColor_ = resolveDepth_ =
        0;
    cubeBuffer_ = vao_ = depthProgram_ = colourProgram_ = fixedProgram_ = spriteBuffer_ = linesBuffer_ =
        pickProgram_ = 0;
    // Disconnected first, so that deleting GL here does not set Lost through the handler from
    // CreateDevice.
    if (GL) QObject::disconnect(GL, nullptr, GL, nullptr);
    // The context goes before the surface it was made current on.
    delete GL;
    GL = nullptr;
    delete Surface;
    Surface = nullptr;
    F = nullptr;
}

// Logs the pending GL errors under the caller's text and answers whether there were none. With
// mayReset, a lost context or exhausted memory also sets ResetNeeded. Without a device the answer
// is false.
bool TGLContext::CheckGL(const std::string& text, bool mayReset) {
    if (!F) return false;
    bool ok = true;
    // GL can hold several error flags, so they are read until none is left. The limit of 8 keeps a
    // driver that goes on answering an error from hanging the program.
    for (int i = 0; i < 8; ++i) {
        GLenum error = F->glGetError();
        if (error == GL_NO_ERROR) break;
        ok = false;
        CheckResult(this, error, text, mayReset);
    }
    return ok;
}

// A pending reset counts as lost, although the GL context may still work, so that the caller has
// the device made again.
bool TGLContext::IsDeviceLost() {
    if (!GL || !F || Lost || ResetNeeded) return true;
    return !GL->isValid();
}

// ---------------------------------------------------------------------------------------------
// Presenting

GLuint TGLContext::PresentedColour() const {
    // Without multisampling no resolve buffer exists, and the back buffer itself is the picture
    // shown.
    return Samples > 0 ? resolveColor_ : backColor_;
}

GLuint TGLContext::PresentedFramebuffer() const {
    return Samples > 0 ? resolveFbo_ : backFbo_;
}

bool TGLContext::SharesWith(QOpenGLContext* other) const {
    return GL && other && QOpenGLContext::areSharing(GL, other);
}

void EnableContextSharing() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // The global context and the widgets' contexts are made like the device contexts.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    // The format starts from Qt's present default, so settings not named here are kept.
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void TGLContext::Resolve() {
    // A single-sample back buffer is already the presented one, so there is nothing to copy.
    if (!F || Samples == 0 || !resolveFbo_) return;
    MakeCurrent();
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    // Source and destination rectangles are equal because a multisample blit cannot scale, and
    // depth and stencil allow no filter but GL_NEAREST.
    F->glBlitFramebuffer(0, 0, BackBufferWidth, BackBufferHeight, 0, 0, BackBufferWidth, BackBufferHeight,
                         GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    // The blit changed both the read and the draw binding, so later draws would land in the
    // resolve buffer without this.
    BindTarget();
    CheckGL("TGLContext.Present, glBlitFramebuffer");
}

// ---------------------------------------------------------------------------------------------
// Frames

int TGLContext::BeginScene() {
    // Qt may have made another context current since the last frame, so this comes before any GL
    // call of the frame.
    MakeCurrent();
    BindTarget();
    return TRenderContext::BeginScene();
}

void TGLContext::EndScene(bool noWait) {
    // The base class finishes the scene first, so that what it still draws is covered by the flush
    // below. With noWait the commands are just handed over, else glFinish waits until they are
    // done.
    TRenderContext::EndScene(noWait);
    if (!F) return;
    MakeCurrent();
    if (noWait)
        F->glFlush();
    else
        F->glFinish();
}

// The flag bits are 1 for colour, 2 for depth and 4 for stencil, so 3 clears colour and depth and
// leaves the stencil.
void TGLContext::Clear(std::uint32_t flags, std::uint32_t colour, double depth, std::uint32_t stencil) {
    if (!F) return;
    MakeCurrent();
    GLbitfield bits = 0;
    if (flags & 1) bits |= GL_COLOR_BUFFER_BIT;
    if (flags & 2) bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & 4) bits |= GL_STENCIL_BUFFER_BIT;
    // The whole viewport, whatever the write masks say (GL honours them, Direct3D does not).
    F->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    F->glDepthMask(GL_TRUE);
    F->glStencilMask(0xFFFFFFFF);
    // glClear ignores the viewport, so the scissor box confines it to the viewport's rectangle.
    F->glEnable(GL_SCISSOR_TEST);
    F->glScissor(static_cast<GLint>(X), glRowOf(static_cast<int>(Y), static_cast<int>(Height)),
                 static_cast<GLsizei>(Width), static_cast<GLsizei>(Height));
    // The colour is packed with alpha in the top byte, then red, green and blue: 0xFF0000FF clears
    // to opaque blue.
    F->glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                    ((colour >> 24) & 255) / 255.0f);
    F->glClearDepth(depth);
    F->glClearStencil(static_cast<GLint>(stencil));
    F->glClear(bits);
    // Left on, the scissor would cut off later draws and the blit in Resolve.
    F->glDisable(GL_SCISSOR_TEST);
    // The masks opened above were never written to State, so it still holds the values to put
    // back. Bits 0 to 3 stand for red, green, blue and alpha; -1 allows them all, 7 leaves alpha
    // out.
    std::int32_t m = State.ColorWriteMask;
    F->glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    F->glDepthMask(State.DepthWrite ? GL_TRUE : GL_FALSE);
    F->glStencilMask(State.StencilWriteMask);
    CheckGL("TGLContext.Clear, glClear");
}

// Answers false when the frame cannot be relied on: no device, a GL error now, or a reset that an
// earlier call of the frame asked for.
bool TGLContext::Present() {
    TRenderContext::Present();
    if (!F || Lost) return false;
    Resolve();
    // A context that shares the picture sees the resolved pixels once these commands have been
    // handed to the driver.
    F->glFlush();
    bool ok = CheckGL("TGLContext.Present, glFlush", true);
    return ok && !ResetNeeded && !Lost;
}

void TGLContext::ReleaseFrameResources() {
    TRenderContext::ReleaseFrameResources();
}

} // namespace render::gl
