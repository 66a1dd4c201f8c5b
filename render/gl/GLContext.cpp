#include "render/gl/GLContext.h"

#include "render/gl/GLCheck.h"
#include "render/gl/GLResources.h"

#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render::gl {

using namespace foundation;

namespace {

constexpr GLenum glClipLowerLeft = 0x8CA1, glZeroToOne = 0x935F;
using TClipControl = void (*)(GLenum, GLenum);

float FloatBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

GLenum CompareOf(int d3d) {
    return d3d >= 1 && d3d <= 8 ? static_cast<GLenum>(GL_NEVER + d3d - 1) : GL_ALWAYS;
}

GLenum StencilOpOf(int d3d) {
    static const GLenum ops[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return d3d >= 1 && d3d <= 8 ? ops[d3d - 1] : GL_KEEP;
}

GLenum BlendOf(int d3d) {
    switch (d3d) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

bool SameMaterial(const TDeviceMaterial& a, const TDeviceMaterial& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool IsSoftwareRenderer(const std::string& renderer) {
    std::string lower = renderer;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
           lower.find("swrast") != std::string::npos;
}

bool IsDepthFormat(std::uint8_t format) {
    return format == fmtD32 || format == fmtD24S8;
}
} // namespace

bool TGLState::operator==(const TGLState& o) const {
    return Lighting == o.Lighting && Specular == o.Specular && ColorVertex == o.ColorVertex &&
           Dither == o.Dither && LightEnabled == o.LightEnabled && TextureFactor == o.TextureFactor &&
           DepthTest == o.DepthTest && DepthWrite == o.DepthWrite && DepthFunc == o.DepthFunc &&
           DepthBias == o.DepthBias && SlopeScaleDepthBias == o.SlopeScaleDepthBias &&
           ClipPlanes == o.ClipPlanes && StencilEnabled == o.StencilEnabled && StencilFail == o.StencilFail &&
           StencilDepthFail == o.StencilDepthFail && StencilPass == o.StencilPass &&
           StencilFunc == o.StencilFunc && StencilRef == o.StencilRef &&
           StencilReadMask == o.StencilReadMask && StencilWriteMask == o.StencilWriteMask &&
           CullMode == o.CullMode && ColorWriteMask == o.ColorWriteMask && AlphaBlend == o.AlphaBlend &&
           BlendSource == o.BlendSource && BlendDestination == o.BlendDestination && FillMode == o.FillMode &&
           PointSize == o.PointSize && SameMaterial(Material, o.Material);
}

// ---------------------------------------------------------------------------------------------
// The factory

void InstallGLBackEnd() {
    RegisterGLClasses();
    SetRenderLibraryFactory(&MakeRenderContextFactory<TGLContextFactory>);
    if (QGuiApplication::instance())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            ScreenDpiX = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
}

TRenderContext* TGLContextFactory::CreateContext(const TDeviceConfig& config) {
    auto* context = new TGLContext(Manager, ImmediateRenderClass, OverlayRenderClass);
    Manager->Add(context);
    std::uint32_t result = 0;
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
        auto* s = dynamic_cast<TGLShader*>(shader);
        return s ? s->Locate(name) : -1;
    };
}

bool TGLContextFactory::RecreateContext(TRenderContext* context) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c) return false;
    TRenderContextFactory::RecreateContext(context);
    c->StateStack.clear();
    c->BackBufferWidth = std::max<int>(c->BackBufferWidth, static_cast<int>(c->Width));
    c->BackBufferHeight = std::max<int>(c->BackBufferHeight, static_cast<int>(c->Height));
    if (c->GL && !c->Lost) {
        c->MakeCurrent();
        if (c->CreateBackBuffer() == 0) return true;
    }
    TDeviceConfig config = c->Config;
    config.Width = c->BackBufferWidth;
    config.Height = c->BackBufferHeight;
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

void TGLContext::MakeCurrent() {
    if (GL && QOpenGLContext::currentContext() != GL) GL->makeCurrent(Surface);
}

std::uint32_t TGLContext::CreateDevice(const TDeviceConfig& config) {
    Config = config;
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
    QSurfaceFormat got = GL->format();
    if (got.majorVersion() * 10 + got.minorVersion() < 33 || got.profile() != QSurfaceFormat::CoreProfile) {
        ReleaseDevice();
        return glResultNotAvailable;
    }
    F = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(GL);
    if (!F || !F->initializeOpenGLFunctions()) {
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
    QObject::connect(GL, &QOpenGLContext::aboutToBeDestroyed, GL, [this] { Lost = true; });
    auto clipControl = reinterpret_cast<TClipControl>(GL->getProcAddress("glClipControl"));
    ClipControl = clipControl != nullptr;
    if (clipControl) clipControl(glClipLowerLeft, glZeroToOne);
    F->glGetError();
    Samples = 0;
    if (!config.NoMultisampling) {
        GLint maxSamples = 0;
        F->glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        Samples = std::min<int>(config.MultisampleCeiling, maxSamples);
        if (Samples < 2) Samples = 0;
    }
    int w = config.Width, h = config.Height;
    // The window is a QWindow or a widget (its "size" property), in device-independent pixels.
    auto* object = static_cast<QObject*>(config.Window);
    QSize size;
    if (auto* window = qobject_cast<QWindow*>(object))
        size = window->size() * window->devicePixelRatio();
    else if (object)
        size = object->property("size").toSize();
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
    F->glGenVertexArrays(1, &vao_);
    F->glBindVertexArray(vao_);
    applyState(State, true);
    PixelShaderMajor = 3;
    Lost = false;
    ResetNeeded = false;
    colourTarget_ = {
        TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
    depthTarget_ = {TGLSurface::TKind::BackBufferDepth, 0, 0, BackBufferWidth, BackBufferHeight, Samples > 0};
    BindTarget();
    TRenderContext::SetViewportRect({0, 0, BackBufferWidth, BackBufferHeight}, false, 0, 1);
    applyViewport();
    return CheckGL("TGLContextFactory.CreateContext, device set-up") ? 0 : glResultInvalidCall;
}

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
    drop();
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
        Samples = Samples > 2 ? Samples / 2 : 0;
    }
    if (Samples > 0) {
        GLenum status = make(resolveFbo_, resolveColor_, resolveDepth_, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            drop();
            CheckResult(this, status, "TGLContext.CreateBackBuffer, glCheckFramebufferStatus (resolve)",
                        false);
            return status;
        }
    }
    if (!targetFbo_) F->glGenFramebuffers(1, &targetFbo_);
    F->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    colourTarget_.Width = depthTarget_.Width = BackBufferWidth;
    colourTarget_.Height = depthTarget_.Height = BackBufferHeight;
    BindTarget();
    return CheckGL("TGLContext.CreateBackBuffer", true) ? 0 : glResultInvalidCall;
}

void TGLContext::ReleaseDevice() {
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
        if (pickProgram_) F->glDeleteProgram(pickProgram_);
        GL->doneCurrent();
    }
    pickFboName_ = 0;
    pickFboGeneration_ = 0;
    colourTarget1_ = {};
    backFbo_ = resolveFbo_ = targetFbo_ = pickFbo_ = backColor_ = backDepth_ = resolveColor_ = resolveDepth_ =
        0;
    cubeBuffer_ = vao_ = depthProgram_ = colourProgram_ = fixedProgram_ = spriteBuffer_ = pickProgram_ = 0;
    if (GL) QObject::disconnect(GL, nullptr, GL, nullptr);
    delete GL;
    GL = nullptr;
    delete Surface;
    Surface = nullptr;
    F = nullptr;
}

bool TGLContext::CheckGL(const std::string& text, bool mayReset) {
    if (!F) return false;
    bool ok = true;
    for (int i = 0; i < 8; ++i) {
        GLenum error = F->glGetError();
        if (error == GL_NO_ERROR) break;
        ok = false;
        CheckResult(this, error, text, mayReset);
    }
    return ok;
}

bool TGLContext::IsDeviceLost() {
    if (!GL || !F || Lost || ResetNeeded) return true;
    return !GL->isValid();
}

// ---------------------------------------------------------------------------------------------
// Targets

int TGLContext::targetHeight() const {
    if (colourTarget_.Kind != TGLSurface::TKind::None) return colourTarget_.Height;
    if (depthTarget_.Kind != TGLSurface::TKind::None) return depthTarget_.Height;
    return BackBufferHeight;
}

void TGLContext::BindTarget(bool reportIncomplete) {
    if (!F) return;
    MakeCurrent();
    using K = TGLSurface::TKind;
    if (colourTarget_.Kind == K::BackBuffer && depthTarget_.Kind == K::BackBufferDepth &&
        colourTarget1_.Kind == K::None) {
        F->glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        F->glDrawBuffer(GL_COLOR_ATTACHMENT0);
        return;
    }
    F->glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
    switch (colourTarget_.Kind) {
    case K::BackBuffer:
        F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
        break;
    case K::Texture:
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
    GLuint depth = depthTarget_.Kind == K::BackBufferDepth ? backDepth_
                   : depthTarget_.Kind == K::Renderbuffer  ? depthTarget_.Name
                                                           : 0;
    // Both attachment points are cleared first, so that a D32 texture leaves no stencil behind.
    F->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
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
    F->glDrawBuffers(colourTarget1_.Kind == K::None ? 1 : 2, buffers);
    if (!reportIncomplete) return;
    GLenum status = F->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        CheckResult(this, status, "TGLContext.SetRenderTarget, glCheckFramebufferStatus", false);
}

void TGLContext::readViewportBack() {
    applyFrontFace();
    int w = colourTarget_.Kind != TGLSurface::TKind::None ? colourTarget_.Width : depthTarget_.Width;
    int h = targetHeight();
    TRenderContext::SetViewportRect({0, 0, w, h}, false, MinZ, MaxZ);
    applyViewport();
}

void TGLContext::applyViewport() {
    if (!F) return;
    MakeCurrent();
    F->glViewport(static_cast<GLint>(X), glRowOf(static_cast<int>(Y), static_cast<int>(Height)),
                  static_cast<GLsizei>(Width), static_cast<GLsizei>(Height));
    F->glDepthRange(MinZ, MaxZ);
}

GLuint TGLContext::PresentedColour() const {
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
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void TGLContext::Resolve() {
    if (!F || Samples == 0 || !resolveFbo_) return;
    MakeCurrent();
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    F->glBlitFramebuffer(0, 0, BackBufferWidth, BackBufferHeight, 0, 0, BackBufferWidth, BackBufferHeight,
                         GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    BindTarget();
    CheckGL("TGLContext.Present, glBlitFramebuffer");
}

// ---------------------------------------------------------------------------------------------
// State

void TGLContext::applyState(const TGLState& t, bool force) {
    if (!F) {
        State = t;
        return;
    }
    MakeCurrent();
    TGLState& s = State;
    auto enable = [this](GLenum cap, bool on) { on ? F->glEnable(cap) : F->glDisable(cap); };
    if (force || t.DepthTest != s.DepthTest) enable(GL_DEPTH_TEST, t.DepthTest);
    if (force || t.DepthWrite != s.DepthWrite) F->glDepthMask(t.DepthWrite ? GL_TRUE : GL_FALSE);
    if (force || t.DepthFunc != s.DepthFunc) F->glDepthFunc(CompareOf(t.DepthFunc));
    if (force || t.DepthBias != s.DepthBias || t.SlopeScaleDepthBias != s.SlopeScaleDepthBias) {
        float bias = FloatBits(t.DepthBias), slope = FloatBits(t.SlopeScaleDepthBias);
        enable(GL_POLYGON_OFFSET_FILL, bias != 0 || slope != 0);
        // A bias in depth units of a 24-bit buffer.
        F->glPolygonOffset(slope, bias * 16777216.0f);
    }
    if (force || t.ClipPlanes != s.ClipPlanes)
        for (int i = 0; i < 6; ++i)
            enable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i), (t.ClipPlanes >> i) & 1);
    if (force || t.Dither != s.Dither) enable(GL_DITHER, t.Dither);
    if (force || t.StencilEnabled != s.StencilEnabled) enable(GL_STENCIL_TEST, t.StencilEnabled);
    if (force || t.StencilFail != s.StencilFail || t.StencilDepthFail != s.StencilDepthFail ||
        t.StencilPass != s.StencilPass)
        F->glStencilOp(StencilOpOf(t.StencilFail), StencilOpOf(t.StencilDepthFail),
                       StencilOpOf(t.StencilPass));
    if (force || t.StencilFunc != s.StencilFunc || t.StencilRef != s.StencilRef ||
        t.StencilReadMask != s.StencilReadMask)
        F->glStencilFunc(CompareOf(t.StencilFunc), t.StencilRef, t.StencilReadMask);
    if (force || t.StencilWriteMask != s.StencilWriteMask) F->glStencilMask(t.StencilWriteMask);
    if (force || t.CullMode != s.CullMode) {
        // Mode 1 culls what appears clockwise, mode 2 what appears counter-clockwise.
        if (t.CullMode == 0) {
            F->glDisable(GL_CULL_FACE);
        } else {
            F->glEnable(GL_CULL_FACE);
            F->glCullFace(GL_BACK);
            F->glFrontFace((t.CullMode == 1) != FlipsY() ? GL_CCW : GL_CW);
        }
    }
    if (force || t.ColorWriteMask != s.ColorWriteMask) {
        std::int32_t m = t.ColorWriteMask;
        F->glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    if (force || t.AlphaBlend != s.AlphaBlend) enable(GL_BLEND, t.AlphaBlend);
    if (force || t.BlendSource != s.BlendSource || t.BlendDestination != s.BlendDestination)
        F->glBlendFunc(BlendOf(t.BlendSource), BlendOf(t.BlendDestination));
    if (force || t.FillMode != s.FillMode)
        F->glPolygonMode(GL_FRONT_AND_BACK, t.FillMode == 2 ? GL_LINE : GL_FILL);
    if (force || t.PointSize != s.PointSize) F->glPointSize(t.PointSize > 0 ? t.PointSize : 1.0f);
    State = t;
}

void TGLContext::PushState() {
    StateStack.push_back(State);
}

void TGLContext::PopState() {
    if (StateStack.empty()) return;
    TGLState saved = StateStack.back();
    StateStack.pop_back();
    applyState(saved, false);
}

#define VALTIRO_SET_STATE(field, value)                                                                      \
    do {                                                                                                     \
        TGLState next = State;                                                                               \
        next.field = (value);                                                                                \
        applyState(next, false);                                                                             \
    } while (0)

void TGLContext::SetLightEnabled(int light, bool on) {
    if (light < 0 || light >= 32) return;
    if (on)
        State.LightEnabled |= 1u << light;
    else
        State.LightEnabled &= ~(1u << light);
}
void TGLContext::SetDepthTest(bool on) {
    VALTIRO_SET_STATE(DepthTest, on);
}
void TGLContext::SetDepthFunc(int comparison) {
    VALTIRO_SET_STATE(DepthFunc, comparison);
}
void TGLContext::SetDepthWrite(bool on) {
    VALTIRO_SET_STATE(DepthWrite, on);
}
void TGLContext::SetDepthBias(std::uint32_t value) {
    VALTIRO_SET_STATE(DepthBias, value);
}
void TGLContext::SetSlopeScaleDepthBias(std::uint32_t value) {
    VALTIRO_SET_STATE(SlopeScaleDepthBias, value);
}
void TGLContext::SetClipPlaneEnabled(int plane, bool on) {
    std::uint32_t bits = State.ClipPlanes;
    std::uint32_t bit = 1u << (static_cast<unsigned>(plane) % 32);
    bits = on ? bits | bit : bits & ~bit;
    VALTIRO_SET_STATE(ClipPlanes, bits & 63u);
}
void TGLContext::SetDither(bool on) {
    VALTIRO_SET_STATE(Dither, on);
}
void TGLContext::SetStencilEnabled(bool on) {
    VALTIRO_SET_STATE(StencilEnabled, on);
}
void TGLContext::SetStencilOps(int fail, int depthFail, int pass) {
    TGLState next = State;
    next.StencilFail = fail;
    next.StencilDepthFail = depthFail;
    next.StencilPass = pass;
    applyState(next, false);
}
void TGLContext::SetStencilFunc(int comparison) {
    VALTIRO_SET_STATE(StencilFunc, comparison);
}
void TGLContext::SetStencilRef(int value) {
    VALTIRO_SET_STATE(StencilRef, value);
}
void TGLContext::SetStencilMasks(std::uint32_t readMask, std::uint32_t writeMask) {
    TGLState next = State;
    next.StencilReadMask = readMask;
    next.StencilWriteMask = writeMask;
    applyState(next, false);
}
void TGLContext::SetCullMode(int mode) {
    VALTIRO_SET_STATE(CullMode, mode);
}
void TGLContext::SetColorWriteEnable(std::int32_t mask) {
    VALTIRO_SET_STATE(ColorWriteMask, mask);
}
void TGLContext::SetAlphaBlend(bool on) {
    VALTIRO_SET_STATE(AlphaBlend, on);
}
void TGLContext::SetBlendFactors(int source, int destination) {
    TGLState next = State;
    next.BlendSource = source;
    next.BlendDestination = destination;
    applyState(next, false);
}
void TGLContext::SetFillMode(int mode) {
    VALTIRO_SET_STATE(FillMode, mode);
}
void TGLContext::SetPointSize(float size) {
    VALTIRO_SET_STATE(PointSize, size);
}

#undef VALTIRO_SET_STATE

// ---------------------------------------------------------------------------------------------
// Frames

int TGLContext::BeginScene() {
    MakeCurrent();
    BindTarget();
    return TRenderContext::BeginScene();
}

void TGLContext::EndScene(bool noWait) {
    TRenderContext::EndScene(noWait);
    if (!F) return;
    MakeCurrent();
    if (noWait)
        F->glFlush();
    else
        F->glFinish();
}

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
    F->glEnable(GL_SCISSOR_TEST);
    F->glScissor(static_cast<GLint>(X), glRowOf(static_cast<int>(Y), static_cast<int>(Height)),
                 static_cast<GLsizei>(Width), static_cast<GLsizei>(Height));
    F->glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                    ((colour >> 24) & 255) / 255.0f);
    F->glClearDepth(depth);
    F->glClearStencil(static_cast<GLint>(stencil));
    F->glClear(bits);
    F->glDisable(GL_SCISSOR_TEST);
    std::int32_t m = State.ColorWriteMask;
    F->glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    F->glDepthMask(State.DepthWrite ? GL_TRUE : GL_FALSE);
    F->glStencilMask(State.StencilWriteMask);
    CheckGL("TGLContext.Clear, glClear");
}

bool TGLContext::Present() {
    TRenderContext::Present();
    if (!F || Lost) return false;
    Resolve();
    F->glFlush();
    bool ok = CheckGL("TGLContext.Present, glFlush", true);
    return ok && !ResetNeeded && !Lost;
}

void TGLContext::ReleaseFrameResources() {
    TRenderContext::ReleaseFrameResources();
}

// ---------------------------------------------------------------------------------------------
// Matrices

void TGLContext::UpdateTransforms() {
    Matrices.UpdateTransforms(*this);
}
void TGLContext::SetMatrixOfTypeSingle(int type, const TMat4s& matrix) {
    Matrices.Set(*this, type, Mat4sToMat4d(matrix));
}
void TGLContext::SetMatrixOfType(int type, const TMat4d& matrix) {
    Matrices.Set(*this, type, matrix);
}
void TGLContext::GetMatrixOfType(int type, TMat4d& matrix) {
    Matrices.Get(type, matrix);
}
void TGLContext::SetIdentityMatrix(int type) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("SetIdentityMatrix for this matrix type (" + std::to_string(type) +
                        ") is not supported");
    Matrices.Set(*this, type, IdentityMat4d);
}
void TGLContext::GetWorldViewProjection(TMat4s& matrix) {
    Matrices.WorldViewProjection(*this, matrix);
}

void TGLContext::RestoreGLState() {
    if (!F) return;
    MakeCurrent();
    F->glDisable(GL_SCISSOR_TEST);
    F->glUseProgram(0);
    F->glActiveTexture(GL_TEXTURE0);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    F->glBindVertexArray(vao_);
    applyState(State, true);
    applyFrontFace();
    BindTarget();
    applyViewport();
}

bool TGLContext::FlipsY() const {
    using K = TGLSurface::TKind;
    return colourTarget_.Kind == K::Texture ||
           (colourTarget_.Kind == K::None && depthTarget_.Kind == K::Texture);
}

int TGLContext::glRowOf(int top, int height) const {
    // A texture target holds its top row first; the back buffer and surfaces hold GL's bottom row
    // first. (The same sum turns a GL row back into a top.)
    return FlipsY() ? top : targetHeight() - top - height;
}

void TGLContext::applyFrontFace() {
    if (!F) return;
    // Mode 1 culls what appears clockwise, mode 2 what appears counter-clockwise; a flipped
    // picture turns the winding round.
    const bool ccwFront = (State.CullMode == 1) != FlipsY();
    F->glFrontFace(ccwFront ? GL_CCW : GL_CW);
}
void TGLContext::GetWorldView(TMat4s& matrix) {
    Matrices.WorldView(*this, matrix);
}
void TGLContext::GetProjection(TMat4s& matrix) {
    matrix = Mat4dToMat4s(Matrices.Projection.Top());
}
void TGLContext::GetNormalMatrix(TMat3s& matrix) {
    Matrices.NormalMatrix(matrix);
}
void TGLContext::GetTextureMatrix(int, TMat4s& matrix) {
    matrix = Mat4dToMat4s(Matrices.Texture[0]);
}
void TGLContext::PushMatrix(int type) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("PushMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Push(*this, type);
}
void TGLContext::PopMatrix(int type) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("PopMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Pop(*this, type);
}
void TGLContext::MultMatrix(int type, const TMat4d& matrix) {
    if (type != mtModelView && type != mtProjection)
        throw Exception("MultMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
    Matrices.Mult(*this, type, matrix);
}
void TGLContext::SetPerspectiveOffCenter(double l, double r, double b, double t, double n, double f) {
    Matrices.Set(*this, mtProjection, MakePerspectiveOffCenterRH(l, r, b, t, n, f));
    TRenderContext::SetPerspectiveOffCenter(l, r, b, t, n, f);
}
void TGLContext::SetOrthoOffCenter(double l, double r, double b, double t, double n, double f) {
    Matrices.Set(*this, mtProjection, MakeOrthoOffCenterRH(l, r, b, t, n, f));
}
void TGLContext::SetPerspectiveFov(double fov, double aspect, double n, double f) {
    Matrices.Set(*this, mtProjection, MakePerspectiveFovRH(fov, aspect, n, f));
}
void TGLContext::LookAt(double ex, double ey, double ez, double tx, double ty, double tz, double ux,
                        double uy, double uz) {
    Matrices.Set(*this, mtModelView, MakeLookAtRH({ex, ey, ez}, {tx, ty, tz}, {ux, uy, uz}));
}
bool TGLContext::IsParallel() {
    const TMat4d& p = Matrices.Projection.Top();
    return p[0].w == 0 && p[1].w == 0 && p[2].w == 0;
}

TMat4s TGLContext::SentWorldViewProjection() {
    TMat4s m;
    GetWorldViewProjection(m);
    // A texture target is sampled with its top row at t = 0 (Direct3D's texture coordinates): it
    // is drawn upside down in GL's terms.
    // (Compiled shaders flip in their prologue, at draw time.)
    if (FlipsY())
        for (int i = 0; i < 4; ++i)
            m[i].y = -m[i].y;
    if (!ClipControl) {
        // Depth 0..1 of the model into GL's -1..1: z' = 2z - w.
        for (int i = 0; i < 4; ++i)
            m[i].z = 2 * m[i].z - m[i].w;
    }
    return m;
}

bool TGLContext::SetViewportRect(const TRect& rect, bool grow, float minZ, float maxZ) {
    TRenderContext::SetViewportRect(rect, grow, minZ, maxZ);
    bool recreated = false;
    if (grow && (BackBufferWidth < static_cast<int>(Width) || BackBufferHeight < static_cast<int>(Height))) {
        Recreate();
        recreated = true;
    }
    applyViewport();
    return recreated;
}

void TGLContext::GetDeviceViewport(TViewport& viewport) {
    viewport = {X, Y, Width, Height, MinZ, MaxZ};
    if (!F) return;
    MakeCurrent();
    GLint v[4] = {};
    F->glGetIntegerv(GL_VIEWPORT, v);
    viewport.X = static_cast<std::uint32_t>(v[0]);
    viewport.Width = static_cast<std::uint32_t>(v[2]);
    viewport.Height = static_cast<std::uint32_t>(v[3]);
    viewport.Y = static_cast<std::uint32_t>(glRowOf(v[1], v[3]));
}

// ---------------------------------------------------------------------------------------------
// Lights and clip planes

void TGLContext::SetLight(int light, const TVec3s& position) {
    if (light < 0) return;
    if (static_cast<int>(LightPositions.size()) <= light)
        LightPositions.resize(static_cast<std::size_t>(light) + 1);
    TMat4s worldView;
    GetWorldView(worldView);
    TMat4d inverse = InverseOrIdentity(Mat4sToMat4d(worldView), 1e-300);
    LightPositions[static_cast<std::size_t>(light)] = Vec3sTransformByMat4d(position, inverse);
}

void TGLContext::SetClipPlane(int plane, const TVec4d& value) {
    if (plane < 0 || plane >= 6) return;
    ClipPlaneValues[static_cast<std::size_t>(plane)] = value;
    TVec4s p{static_cast<float>(value.x), static_cast<float>(value.y), static_cast<float>(value.z),
             static_cast<float>(value.w)};
    float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (len > 0) p = {p.x / len, p.y / len, p.z / len, p.w / len};
    // Kept in the clip space of an upright target, whatever the target is now: SendClipPlanes
    // turns them for a program whose position is turned.
    TMat4s sent = SentWorldViewProjection();
    if (FlipsY())
        for (int i = 0; i < 4; ++i)
            sent[i].y = -sent[i].y;
    TMat4d inverse = InverseOrIdentity(Mat4sToMat4d(sent), 1e-300);
    // plane x transpose(inverse): component j is the dot product of the plane with row j.
    TVec4s c{};
    for (int j = 0; j < 4; ++j)
        c[j] = static_cast<float>(p.x * inverse[j].x + p.y * inverse[j].y + p.z * inverse[j].z +
                                  p.w * inverse[j].w);
    ClipPlanesClip[static_cast<std::size_t>(plane)] = c;
}

void TGLContext::GetClipPlane(int plane, TVec4d& value) {
    value = plane >= 0 && plane < 6 ? ClipPlaneValues[static_cast<std::size_t>(plane)] : TVec4d{0, 0, 0, 0};
}

void TGLContext::SendClipPlanes(GLint location, bool flippedPosition) {
    if (location < 0) return;
    TVec4s planes[6];
    for (int i = 0; i < 6; ++i) {
        planes[i] =
            (State.ClipPlanes >> i) & 1 ? ClipPlanesClip[static_cast<std::size_t>(i)] : TVec4s{0, 0, 0, 1};
        // The planes are in the model's clip space; a position whose y was turned for the target
        // meets them with their y turned too.
        if (flippedPosition) planes[i].y = -planes[i].y;
    }
    F->glUniform4fv(location, 6, &planes[0].x);
}

// ---------------------------------------------------------------------------------------------
// Internal programs

GLuint TGLContext::program(const std::string& resource, GLint& wvpLoc, GLint& clipLoc) {
    TMemoryStream stream;
    if (!FindProgramResourceFile(resource, stream)) {
        CheckResult(this, glResultNotAvailable, "TGLContext, program source " + resource, false);
        return 0;
    }
    std::string text(stream.Bytes().begin(), stream.Bytes().end()), vs, ps;
    THLShader::SplitSource(text, vs, ps);
    auto compile = [this](GLenum kind, const std::string& source) -> GLuint {
        GLuint s = F->glCreateShader(kind);
        const char* src = source.c_str();
        F->glShaderSource(s, 1, &src, nullptr);
        F->glCompileShader(s);
        GLint ok = 0;
        F->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            F->glGetShaderInfoLog(s, sizeof log, nullptr, log);
            CheckResult(this, glResultInvalidCall,
                        std::string("TGLContext, compiling an internal program: ") + log, false);
            F->glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint v = compile(GL_VERTEX_SHADER, vs), p = compile(GL_FRAGMENT_SHADER, ps);
    GLuint prog = 0;
    if (v && p) {
        prog = F->glCreateProgram();
        F->glAttachShader(prog, v);
        F->glAttachShader(prog, p);
        F->glLinkProgram(prog);
        GLint ok = 0;
        F->glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            CheckResult(this, glResultInvalidCall, "TGLContext, linking an internal program", false);
            F->glDeleteProgram(prog);
            prog = 0;
        }
    }
    if (v) F->glDeleteShader(v);
    if (p) F->glDeleteShader(p);
    wvpLoc = prog ? F->glGetUniformLocation(prog, "g_WorldViewProjMatrix") : -1;
    clipLoc = prog ? F->glGetUniformLocation(prog, "g_ClipPlanes") : -1;
    return prog;
}

void TGLContext::FillDepthFar() {
    if (!F) return;
    MakeCurrent();
    if (!depthProgram_) {
        GLint unused = -1;
        depthProgram_ = program("GLFILLDEPTH", unused, depthClipLoc_);
    }
    if (!depthProgram_) return;
    PushState();
    TGLState s = State;
    s.CullMode = 0;
    s.ClipPlanes = 0;
    s.DepthTest = true; // GL writes depth only with the test on
    s.DepthWrite = true;
    s.DepthFunc = 8;
    s.ColorWriteMask = 0;
    s.StencilWriteMask = 0;
    applyState(s, false);
    PushMatrix(mtModelView);
    PushMatrix(mtProjection);
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    F->glUseProgram(depthProgram_);
    F->glBindVertexArray(vao_);
    F->glDrawArrays(GL_TRIANGLES, 0, 3);
    F->glUseProgram(static_cast<GLuint>(previous));
    PopMatrix(mtProjection);
    PopMatrix(mtModelView);
    PopState();
    CheckGL("TGLContext.FillDepthFar, glDrawArrays");
}

TShader* TGLContext::UseDepthOnlyShader() {
    TShader* previous = CurrentShader;
    if (ShaderResources)
        if (TShader* s = ShaderResources->GetShader("VSOnly.SH", "")) s->Bind(this);
    return previous;
}

void TGLContext::UseResource(TRes* resource) {
    if (resource) resource->Use(this);
}

void TGLContext::SetTexture(int stage, TTexture* texture) {
    if (stage < 0 || stage >= 8) return;
    Textures[stage] = texture;
    if (!F) return;
    MakeCurrent();
    GLuint name = TextureName(texture);
    F->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    if (name) {
        F->glBindTexture(TextureTarget(texture), name);
    } else {
        F->glBindTexture(GL_TEXTURE_2D, 0);
        F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        F->glBindTexture(GL_TEXTURE_3D, 0);
    }
    if (texture && name) {
        if (CheckGL("TGLContext.SetTexture, glBindTexture", true)) texture->ApplySamplerStates(this);
    } else {
        CheckGL("TGLContext.SetTexture, glBindTexture");
    }
    F->glActiveTexture(GL_TEXTURE0);
}

void TGLContext::SetShader(TShader* shader) {
    if (shader == CurrentShader) return;
    TShader* previous = CurrentShader;
    CurrentShader = shader;
    if (shader)
        shader->Bind(this);
    else if (previous)
        previous->Unbind(this);
}

namespace {
// One vertex of the internal drawings: position, normal, colour (A8R8G8B8), texture coordinate.
struct TFixedVertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(TFixedVertex) == 36);
} // namespace

bool TGLContext::BindFixedFunction(const TMat4s& worldViewProjection) {
    if (!F) return false;
    MakeCurrent();
    if (!fixedProgram_) {
        GLint unused = -1;
        fixedProgram_ = program("GLFIXED", unused, unused);
        if (!fixedProgram_) return false;
        auto at = [this](const char* name) { return F->glGetUniformLocation(fixedProgram_, name); };
        fixed_ = {at("g_WorldViewProjMatrix"),
                  at("g_ModelView"),
                  at("g_ClipPlanes"),
                  at("g_Lighting"),
                  at("g_Specular"),
                  at("g_ColorVertex"),
                  at("g_LightCount"),
                  at("g_LightPositions"),
                  at("g_MaterialDiffuse"),
                  at("g_MaterialAmbient"),
                  at("g_MaterialSpecular"),
                  at("g_MaterialEmissive"),
                  at("g_MaterialPower"),
                  at("g_Stage0"),
                  at("g_TextureFactor"),
                  at("g_Texture0")};
    }
    F->glUseProgram(fixedProgram_);
    F->glUniformMatrix4fv(fixed_.Wvp, 1, GL_FALSE, &worldViewProjection[0].x);
    TMat4s modelView = Mat4dToMat4s(Matrices.ModelView.Top());
    F->glUniformMatrix4fv(fixed_.ModelView, 1, GL_FALSE, &modelView[0].x);
    SendClipPlanes(fixed_.Clip, FlipsY());
    F->glUniform1i(fixed_.Lighting, State.Lighting);
    F->glUniform1i(fixed_.Specular, State.Specular);
    F->glUniform1i(fixed_.ColorVertex, State.ColorVertex);
    TVec3s lights[8] = {};
    int count = 0;
    for (std::size_t i = 0; i < LightPositions.size() && i < 32 && count < 8; ++i)
        if ((State.LightEnabled >> i) & 1) lights[count++] = LightPositions[i];
    F->glUniform1i(fixed_.LightCount, count);
    F->glUniform3fv(fixed_.Lights, 8, &lights[0].x);
    const TDeviceMaterial& m = State.Material;
    F->glUniform4fv(fixed_.Diffuse, 1, &m.Diffuse.x);
    F->glUniform4fv(fixed_.Ambient, 1, &m.Ambient.x);
    F->glUniform4fv(fixed_.SpecularColour, 1, &m.Specular.x);
    F->glUniform4fv(fixed_.Emissive, 1, &m.Emissive.x);
    F->glUniform1f(fixed_.Power, m.Power);
    std::uint32_t factor = State.TextureFactor;
    GLuint texture0 = TextureName(Textures[0]);
    F->glUniform1i(fixed_.Stage0, factor != 0 ? 2 : texture0 ? 1 : 0);
    F->glUniform4f(fixed_.Factor, ((factor >> 16) & 255) / 255.0f, ((factor >> 8) & 255) / 255.0f,
                   (factor & 255) / 255.0f, ((factor >> 24) & 255) / 255.0f);
    F->glUniform1i(fixed_.Texture0, 0);
    return CheckGL("TGLContext.BindFixedFunction");
}

TVec4s TGLContext::PickColourOf(int index) {
    auto v = static_cast<std::uint32_t>(index);
    return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f,
            ((v >> 24) & 255) / 255.0f};
}

bool TGLContext::BeginPick() {
    if (PickNesting == 0) {
        pickSavedBlend_ = State.AlphaBlend;
        pickSavedDither_ = State.Dither;
    }
    bool ok = TRenderContext::BeginPick();
    // Pick colours are exact: no blending, no dither (the pick target is never multisampled).
    SetAlphaBlend(false);
    SetDither(false);
    return ok;
}

void TGLContext::EndPick() {
    const bool outermost = PickNesting == 1;
    TRenderContext::EndPick();
    if (!outermost) return;
    SetAlphaBlend(pickSavedBlend_);
    SetDither(pickSavedDither_);
}

bool TGLContext::PrepareMeshDraw() {
    if (!F) return false;
    MakeCurrent();
    BindTarget(true);
    if (PickNesting > 0) {
        if (!pickProgram_) {
            pickProgram_ = program("GLPICK", pickWvpLoc_, pickClipLoc_);
            if (!pickProgram_) return false;
            pickColourLoc_ = F->glGetUniformLocation(pickProgram_, "g_PickColor");
        }
        F->glUseProgram(pickProgram_);
        TMat4s wvp = SentWorldViewProjection();
        F->glUniformMatrix4fv(pickWvpLoc_, 1, GL_FALSE, &wvp[0].x);
        SendClipPlanes(pickClipLoc_, FlipsY());
        TVec4s colour = PickColourOf(PickColour);
        F->glUniform4fv(pickColourLoc_, 1, &colour.x);
        return CheckGL("TGLContext.PrepareMeshDraw, pick program");
    }
    GLint current = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    auto program = static_cast<GLuint>(current);
    // A compiled shader's program stays (its uniforms were sent when it was bound); only the
    // target's orientation is sent at each draw.
    if (program != 0 && program != fixedProgram_ && program != pickProgram_ && program != colourProgram_ &&
        program != depthProgram_) {
        if (GLint flip = F->glGetUniformLocation(program, "g_FlipY"); flip >= 0)
            F->glUniform1f(flip, FlipsY() ? -1.0f : 1.0f);
        // A pixel's row from the top of the target is g_TopRow.x * gl_FragCoord.y + g_TopRow.y.
        if (GLint rows = F->glGetUniformLocation(program, "g_TopRow"); rows >= 0)
            F->glUniform2f(rows, FlipsY() ? 1.0f : -1.0f,
                           FlipsY() ? 0.0f : static_cast<float>(targetHeight()));
        return true;
    }
    return BindFixedFunction(SentWorldViewProjection());
}

void TGLContext::drawInterleaved(GLuint buffer, int count, bool normals) {
    F->glBindVertexArray(vao_);
    F->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = sizeof(TFixedVertex);
    F->glEnableVertexAttribArray(0);
    F->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    F->glEnableVertexAttribArray(1);
    F->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    F->glEnableVertexAttribArray(2);
    F->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
    F->glEnableVertexAttribArray(5);
    F->glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                             reinterpret_cast<const void*>(24));
    (void)normals;
    F->glDrawArrays(GL_TRIANGLES, 0, count);
    for (GLuint i : {0u, 1u, 2u, 5u})
        F->glDisableVertexAttribArray(i);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TGLContext::DrawDebugCube() {
    if (!F) return;
    MakeCurrent();
    if (!cubeBuffer_) {
        struct Face {
            TVec3s n, u, v;
            std::uint32_t colour;
        };
        // Each face clockwise as seen from outside (the front-face winding of the model).
        const Face faces[] = {
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0xFF0000FF},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, 0xFF00FF00},
            {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0xFFFF0000}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0xFFFF00FF},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0xFFFFFF00}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0xFFFFFFFF}};
        std::vector<TFixedVertex> vertices;
        for (const Face& f : faces) {
            auto corner = [&](float a, float b) {
                return TFixedVertex{f.n.x + a * f.u.x + b * f.v.x,
                                    f.n.y + a * f.u.y + b * f.v.y,
                                    f.n.z + a * f.u.z + b * f.v.z,
                                    f.n.x,
                                    f.n.y,
                                    f.n.z,
                                    f.colour,
                                    (a + 1) / 2,
                                    (1 - b) / 2};
            };
            TFixedVertex tl = corner(-1, 1), tr = corner(1, 1), br = corner(1, -1), bl = corner(-1, -1);
            for (const TFixedVertex& v : {tl, tr, br, tl, br, bl})
                vertices.push_back(v);
        }
        F->glGenBuffers(1, &cubeBuffer_);
        F->glBindBuffer(GL_ARRAY_BUFFER, cubeBuffer_);
        F->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TFixedVertex)),
                        vertices.data(), GL_STATIC_DRAW);
        F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    auto* shader = dynamic_cast<TGLShader*>(CurrentShader);
    if (shader && shader->Bound && shader->Program) {
        // The bound shader draws it, with its values as they stand now.
        F->glUseProgram(shader->Program);
        if (shader->Parameters) shader->Parameters->Apply(this, shader);
        drawInterleaved(cubeBuffer_, 36, true);
    } else if (BindFixedFunction(SentWorldViewProjection())) {
        drawInterleaved(cubeBuffer_, 36, true);
    }
    F->glUseProgram(static_cast<GLuint>(previous));
    CheckGL("TGLContext.DrawDebugCube, glDrawArrays");
}

void TGLContext::DrawSprite(const TVec3s& position, TTexture* texture) {
    // The whole texture at a screen position (pixels of the viewport, the top-left corner), alpha
    // blended, in white.
    if (!F || !texture) return;
    texture->EnsureCreated();
    GLuint name = TextureName(texture);
    auto* sized = dynamic_cast<TSizedTexture*>(texture);
    auto* image = dynamic_cast<T2DTexture*>(texture);
    int w = sized ? sized->Width : image ? image->Width : 0;
    int h = sized ? sized->Height : image ? image->Height : 0;
    if (!name || texture->CreateFailed || w <= 0 || h <= 0 || Width == 0 || Height == 0) return;
    MakeCurrent();
    auto ndc = [this](float sx, float sy) {
        const float ny = 1 - (sy - static_cast<float>(Y)) / static_cast<float>(Height) * 2;
        return std::pair<float, float>{(sx - static_cast<float>(X)) / static_cast<float>(Width) * 2 - 1,
                                       FlipsY() ? -ny : ny};
    };
    float z = ClipControl ? position.z : position.z * 2 - 1;
    auto [x0, y0] = ndc(position.x, position.y);
    auto [x1, y1] = ndc(position.x + static_cast<float>(w), position.y + static_cast<float>(h));
    const std::uint32_t white = 0xFFFFFFFF;
    const TFixedVertex quad[6] = {{x0, y0, z, 0, 0, 1, white, 0, 0}, {x1, y0, z, 0, 0, 1, white, 1, 0},
                                  {x1, y1, z, 0, 0, 1, white, 1, 1}, {x0, y0, z, 0, 0, 1, white, 0, 0},
                                  {x1, y1, z, 0, 0, 1, white, 1, 1}, {x0, y1, z, 0, 0, 1, white, 0, 1}};
    if (!spriteBuffer_) F->glGenBuffers(1, &spriteBuffer_);
    F->glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
    F->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    PushState();
    TGLState s = State;
    s.Lighting = false;
    s.TextureFactor = 0;
    s.CullMode = 0;
    s.ClipPlanes = 0;
    s.AlphaBlend = true;
    s.BlendSource = 5;
    s.BlendDestination = 6;
    applyState(s, false);
    TTexture* stage0 = Textures[0];
    SetTexture(0, texture);
    F->glActiveTexture(GL_TEXTURE0);
    F->glBindTexture(GL_TEXTURE_2D, name);
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    if (BindFixedFunction(IdentityMat4s)) drawInterleaved(spriteBuffer_, 6, false);
    F->glUseProgram(static_cast<GLuint>(previous));
    SetTexture(0, stage0);
    PopState();
    CheckGL("TGLContext.DrawSprite, glDrawArrays");
}

void TGLContext::DrawLines(const TVec3s* points, int count, std::uint32_t colour, float width, int mode) {
    // Core GL has no wide lines: each segment becomes a screen-space quad of the given width. The
    // points come in pairs; a pair with a point that does not project (behind the eye, beyond the
    // far plane) is left out, and in a strip (mode 2) the strip is broken there rather than joined
    // to the origin of the screen.
    if (!F || !points || count <= 0) return;
    MakeCurrent();
    if (!colourProgram_) colourProgram_ = program("GLCOLOUR", colourWvpLoc_, colourClipLoc_);
    if (!colourProgram_) return;
    struct P {
        float x, y, z;
        bool ok;
    };
    std::vector<P> stored;
    for (int i = 0; i + 1 < count; i += 2) {
        TVec3s a, b;
        bool ok = WorldToScreenS(points[i], a) && WorldToScreenS(points[i + 1], b);
        stored.push_back({a.x, a.y, a.z, ok});
        stored.push_back({b.x, b.y, b.z, ok});
    }
    struct V {
        float x, y, z;
        std::uint32_t colour;
    };
    std::vector<V> vertices;
    const float half = std::max(width, 1.0f) / 2;
    auto toClip = [this](float sx, float sy, float sz) {
        // Screen pixels of the viewport back to normalised device coordinates.
        float nx = (sx - static_cast<float>(X)) / static_cast<float>(Width) * 2 - 1;
        float ny = 1 - (sy - static_cast<float>(Y)) / static_cast<float>(Height) * 2;
        if (FlipsY()) ny = -ny;
        return V{nx, ny, ClipControl ? sz : sz * 2 - 1, 0};
    };
    auto segment = [&](const P& a, const P& b) {
        float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        if (len == 0) return;
        float ox = -dy / len * half, oy = dx / len * half;
        V c1 = toClip(a.x + ox, a.y + oy, a.z), c2 = toClip(b.x + ox, b.y + oy, b.z),
          c3 = toClip(b.x - ox, b.y - oy, b.z), c4 = toClip(a.x - ox, a.y - oy, a.z);
        for (V v : {c1, c2, c3, c1, c3, c4}) {
            v.colour = colour;
            vertices.push_back(v);
        }
    };
    if (mode == 2) {
        for (std::size_t i = 0; i + 1 < stored.size(); ++i)
            if (stored[i].ok && stored[i + 1].ok) segment(stored[i], stored[i + 1]);
    } else {
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            if (stored[i].ok) segment(stored[i], stored[i + 1]);
    }
    if (vertices.empty()) return;
    PushState();
    TGLState s = State;
    s.CullMode = 0;
    s.DepthTest = false;
    s.FillMode = 3;
    applyState(s, false);
    GLuint buffer = 0;
    F->glGenBuffers(1, &buffer);
    F->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    F->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(V)), vertices.data(),
                    GL_STREAM_DRAW);
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    F->glUseProgram(colourProgram_);
    TMat4s identity = IdentityMat4s;
    F->glUniformMatrix4fv(colourWvpLoc_, 1, GL_FALSE, &identity[0].x);
    TVec4s planes[6] = {};
    for (TVec4s& p : planes)
        p = {0, 0, 0, 1};
    F->glUniform4fv(colourClipLoc_, 6, &planes[0].x);
    F->glBindVertexArray(vao_);
    F->glEnableVertexAttribArray(0);
    F->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    F->glEnableVertexAttribArray(5);
    F->glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
    F->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    F->glDisableVertexAttribArray(0);
    F->glDisableVertexAttribArray(5);
    F->glBindBuffer(GL_ARRAY_BUFFER, 0);
    F->glDeleteBuffers(1, &buffer);
    F->glUseProgram(static_cast<GLuint>(previous));
    PopState();
    CheckGL("TGLContext.DrawLines, glDrawArrays");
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
    QOpenGLFunctions_3_3_Core* f = F;
    QOpenGLContext* gl = GL;
    auto* surface = new TGLSurface{TGLSurface::TKind::Renderbuffer, rb, 0, width, height, false};
    // The renderbuffer goes with the holder's last reference while its GL context is alive.
    target.Surface = std::shared_ptr<void>(surface, [f, gl, rb](void* p) {
        if (QOpenGLContext::currentContext() == gl) f->glDeleteRenderbuffers(1, &rb);
        delete static_cast<TGLSurface*>(p);
    });
    CheckGL("TGLContext.CreateRenderTarget, glRenderbufferStorage", true);
}

bool TGLContext::GetRenderTarget(int index, TRenderTarget& target) {
    if (index == 1 && colourTarget1_.Kind != TGLSurface::TKind::None) {
        target.Surface = std::make_shared<TGLSurface>(colourTarget1_);
        return true;
    }
    if (index != 0) {
        target.Surface.reset();
        return true;
    }
    // A depth texture set as the render target is what a holder of the target keeps.
    target.Surface = std::make_shared<TGLSurface>(depthFromTarget_ ? depthTarget_ : colourTarget_);
    return true;
}

void TGLContext::restoreDepthAfterTarget() {
    if (!depthFromTarget_) return;
    depthFromTarget_ = false;
    depthTarget_ = savedDepth_;
    if (depthTarget_.Kind == TGLSurface::TKind::BackBufferDepth) {
        depthTarget_.Width = BackBufferWidth;
        depthTarget_.Height = BackBufferHeight;
    }
}

void TGLContext::leaveColourTarget(const TGLSurface& left, const TGLSurface& next) {
    if (!F || left.Kind != TGLSurface::TKind::Texture || !left.Mipmapped || left.Layer >= 0 ||
        left.Target != GL_TEXTURE_2D || !left.Name)
        return;
    if (next.Kind == TGLSurface::TKind::Texture && next.Name == left.Name) return;
    MakeCurrent();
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
        TGLSurface next;
        if (texture) {
            texture->EnsureCreated();
            GLuint name = TextureName(texture);
            auto* sized = dynamic_cast<TSizedTexture*>(texture);
            if (!name || !sized || IsDepthFormat(texture->Format)) {
                CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget, no texture for target 1",
                            false);
                return;
            }
            next = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, sized->Width, sized->Height, false};
            next.Format = texture->Format;
            next.Mipmapped = texture->MipLevels != 1;
        }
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
        int w = sized ? sized->Width : image ? image->Width : 0;
        int h = sized ? sized->Height : image ? image->Height : 0;
        if (!name) {
            CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget, no texture", false);
            return;
        }
        if (IsDepthFormat(texture->Format)) {
            // A depth texture takes the depth attachment and leaves no colour to write.
            if (!depthFromTarget_) savedDepth_ = depthTarget_;
            depthFromTarget_ = true;
            depthTarget_ = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, w, h, false};
            depthTarget_.Format = texture->Format;
            colourTarget_ = {TGLSurface::TKind::None, 0, GL_TEXTURE_2D, w, h, false};
            BindTarget();
            readViewportBack();
            leaveColourTarget(left, colourTarget_);
            return;
        }
        colourTarget_ = {TGLSurface::TKind::Texture, name, GL_TEXTURE_2D, w, h, false};
        colourTarget_.Format = texture->Format;
        colourTarget_.Mipmapped = texture->MipLevels != 1;
    }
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
        if (!name || slice < 0 || slice >= texture->Depth) {
            CheckResult(this, glResultInvalidCall, "TGLContext.SetRenderTarget3D, no slice", false);
            return;
        }
        colourTarget_ = {
            TGLSurface::TKind::Texture, name, GL_TEXTURE_3D, texture->Width, texture->Height, false, slice};
    }
    restoreDepthAfterTarget();
    BindTarget();
    readViewportBack();
    leaveColourTarget(left, colourTarget_);
}

void TGLContext::SetRenderTargetSurface(int index, TRenderTarget& target) {
    if (index == 1) {
        const TGLSurface left = colourTarget1_;
        auto* surface = static_cast<TGLSurface*>(target.Surface.get());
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
        if (!depthFromTarget_) savedDepth_ = depthTarget_;
        depthFromTarget_ = true;
        depthTarget_ = surface;
        colourTarget_ = {TGLSurface::TKind::None, 0, GL_TEXTURE_2D, surface.Width, surface.Height, false};
        BindTarget();
        readViewportBack();
        leaveColourTarget(left, colourTarget_);
        return;
    }
    restoreDepthAfterTarget();
    if (target.Surface)
        colourTarget_ = *static_cast<TGLSurface*>(target.Surface.get());
    else
        colourTarget_ = {
            TGLSurface::TKind::BackBuffer, 0, GL_TEXTURE_2D, BackBufferWidth, BackBufferHeight, Samples > 0};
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
    BindTarget();
}

void TGLContext::SetDepthStencilSurface(TRenderTarget& target) {
    depthFromTarget_ = false;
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
    return SurfaceResources ? SurfaceResources->CreateDepthStencil(name, width, height, option) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Picking and read-back

int TGLContext::RegisterPickObject(TObject* object, bool reuse, void* data) {
    if (reuse) {
        PickColour = static_cast<int>(reinterpret_cast<std::intptr_t>(object));
        return PickColour;
    }
    PickColour = PickObjects->AddWithData(object, data);
    return PickColour;
}

void TGLContext::CopySurface(TTexture* source, TTexture* destination) {
    CopyRenderTargets(source, destination);
}

void TGLContext::CopyRenderTargets(TTexture* source, TTexture* destination) {
    GLuint s = TextureName(source), d = TextureName(destination);
    auto* ss = dynamic_cast<TSizedTexture*>(source);
    auto* ds = dynamic_cast<TSizedTexture*>(destination);
    if (!F || !s || !d || s == d || !ss || !ds) return;
    MakeCurrent();
    GLuint fbos[2] = {};
    F->glGenFramebuffers(2, fbos);
    F->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    F->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s, 0);
    F->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    F->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d, 0);
    F->glBlitFramebuffer(0, 0, ss->Width, ss->Height, 0, 0, ds->Width, ds->Height, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    F->glDeleteFramebuffers(2, fbos);
    BindTarget();
    CheckGL("TGLContext.CopyRenderTargets, glBlitFramebuffer");
}

void TGLContext::SaveRenderTargetToFile(int index, const std::string& fileName) {
    // A BMP file, whatever the name's extension; the folders of the path are made.
    TBitmap bitmap;
    ReadRenderTarget(index, bitmap);
    if (bitmap.Width <= 0) return;
    const QString name = QString::fromStdString(fileName);
    QDir().mkpath(QFileInfo(name).absolutePath());
    if (!QImage(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
                QImage::Format_RGB32)
             .save(name, "BMP"))
        CheckResult(this, glResultInvalidCall, "TGLContext.SaveRenderTargetToFile, " + fileName, false);
}

void TGLContext::ComputeNormalMap(TStream& source, std::uint32_t flags, float amplitude,
                                  TStream& destination) {
    // On the CPU: the luminance's central differences times the amplitude give the slope; the normal
    // (-dx, -dy, 1) normalised is stored as colour ((n + 1) / 2). Flag 1 mirrors at the left and right
    // edges, 2 at the top and bottom (else the image wraps), 8 inverts the sign of the slope.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::int64_t>(0, source.Size() - source.Position())));
    if (bytes.empty()) return;
    source.ReadBuffer(bytes.data(), bytes.size());
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return;
    std::vector<float> lum(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            lum[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                (0.2125f * qRed(row[x]) + 0.7154f * qGreen(row[x]) + 0.0721f * qBlue(row[x])) / 255.0f;
    }
    auto address = [](int i, int n, bool mirror) {
        if (i >= 0 && i < n) return i;
        if (mirror) return i < 0 ? std::min(-i, n - 1) : std::max(2 * n - 2 - i, 0);
        return (i % n + n) % n;
    };
    const bool mirrorU = flags & 1, mirrorV = flags & 2, invert = flags & 8;
    auto at = [&](int x, int y) {
        return lum[static_cast<std::size_t>(address(y, h, mirrorV)) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(address(x, w, mirrorU))];
    };
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float dx = (at(x + 1, y) - at(x - 1, y)) * amplitude;
            float dy = (at(x, y + 1) - at(x, y - 1)) * amplitude;
            if (invert) dx = -dx, dy = -dy;
            float nx = -dx, ny = -dy, nz = 1.0f;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            auto channel = [len](float v) {
                return static_cast<int>(std::lround((v / len + 1.0f) * 127.5f));
            };
            row[x] = qRgb(channel(nx), channel(ny), channel(nz));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "JPG", 100)) return;
    destination.WriteBuffer(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
}

void TGLContext::CheckShadersBound() {
    GLint program = 0;
    if (F) {
        MakeCurrent();
        F->glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    }
    if (program == 0) throw Exception("null vertex shader");
}

} // namespace render::gl
