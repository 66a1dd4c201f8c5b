#pragma once
// The OpenGL 3.3 core back end: the context factory and the render context. A context owns a Qt GL
// context on an offscreen surface and draws into a back-buffer framebuffer (RGBA8 colour with a
// 24-bit depth and 8-bit stencil buffer, multisampled when asked, resolved at Present); the view
// widget shows the resolved picture.
//
// The model keeps the Direct3D conventions: row-vector matrices (uploaded untransposed and used as
// M * v in GLSL, which is v x M), right-handed projections with depth 0 at the near plane and 1 at
// the far plane (glClipControl where the driver has it, else z' = 2z - w at upload), viewports
// counted from the top of the target (flipped at the GL boundary), read-backs top row first, and
// texture targets drawn upside down in GL's terms so that they hold their top row first, where
// Direct3D's texture coordinates (0, 0) sample them.
#include "render/ContextMatrices.h"
#include "render/RenderContext.h"

#include <QtGui/qopengl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QOpenGLContext;
class QImage;
class QPainter;
class QOffscreenSurface;
class QOpenGLFunctions_3_3_Core;

namespace render::gl {

class TGLContext;

// The state the context tracks for PushState and PopState (every value a setter changes).
struct TGLState {
    bool Lighting = false, Specular = false, ColorVertex = false, Dither = false;
    std::uint32_t LightEnabled = 0; // bit per light
    std::uint32_t TextureFactor = 0;
    bool DepthTest = true, DepthWrite = true;
    int DepthFunc = 4; // less or equal
    std::uint32_t DepthBias = 0, SlopeScaleDepthBias = 0;
    std::uint32_t ClipPlanes = 0; // bit per plane
    bool StencilEnabled = false;
    int StencilFail = 1, StencilDepthFail = 1, StencilPass = 1;
    int StencilFunc = 8;
    int StencilRef = 0;
    std::uint32_t StencilReadMask = 0xFFFFFFFF, StencilWriteMask = 0xFFFFFFFF;
    int CullMode = 2;
    std::int32_t ColorWriteMask = -1;
    bool AlphaBlend = false;
    int BlendSource = 2, BlendDestination = 1; // one, zero
    int FillMode = 3;
    float PointSize = 1.0f;
    TDeviceMaterial Material = NeutralDeviceMaterial;

    bool operator==(const TGLState& other) const;
};

// What a render-target holder keeps: a renderbuffer or a texture level of this back end.
struct TGLSurface {
    enum class TKind { BackBuffer, BackBufferDepth, Texture, Renderbuffer, None };
    TKind Kind = TKind::None;
    GLuint Name = 0;        // texture or renderbuffer
    GLenum Target = 0x0DE1; // GL_TEXTURE_2D, or a cube face
    int Width = 0, Height = 0;
    bool Multisampled = false;
    int Layer = -1;           // the slice of a volume texture
    std::uint8_t Format = 21; // the texture's format code
    bool Mipmapped = false;   // a texture with a mip chain, made again when drawing into it ends
};

// The pick search order: 1681 (dx, dy) offsets, rings of radius 0 to 20 around the centre; a
// search of radius r visits the first 4r(r + 1) + 1.
struct TPickOffset {
    std::int32_t Dx, Dy;
};
const std::vector<TPickOffset>& PickRing();
inline constexpr int maxPickRadius = 20;

// Finds the objects of a pick list in a block of pick pixels (top row first, the block's top-left
// pixel at (left, top) of the target): the objects met in ring order from (x, y) up to the radius
// (clamped to 0..20), each once, with their data. Pixels 0xFFFFFFFF are no object; the low 24 bits
// of the others are a pick-list index, ignored at or beyond the list's end.
void FindPickedObjects(const std::uint32_t* pixels, int left, int top, int width, int height, int x, int y,
                       int radius, foundation::TBaseList* pickList, foundation::TBaseList* result);

class TGLContextFactory : public TRenderContextFactory {
public:
    TRenderContext* CreateContext(const TDeviceConfig& config) override;
    TResourceManager* CreateResourceManager() override;
    void GetUniformLocator() override;
    // Grows the back buffer to the viewport on each axis (never shrinks) and makes the device again;
    // raises "Failed to recreate device" when that fails.
    bool RecreateContext(TRenderContext* context) override;
};

// Turns on Qt's context sharing (before the Qt application is made): every widget's GL context then
// shares with the global context, and each device context of this back end shares with it too.
void EnableContextSharing();

// Registers the back end's classes, installs the GL factory as library type 0 and takes the screen resolution
// (ScreenDpiX) from the primary screen when the Qt application exists.
void InstallGLBackEnd();

class TGLContext : public TRenderContext {
public:
    TGLContext(TContextManager* manager, T2DRenderClass immediateRenderClass,
               T2DRenderClass overlayRenderClass);
    void Destroy() override;

    // --- the device
    QOpenGLContext* GL = nullptr;
    QOffscreenSurface* Surface = nullptr;
    QOpenGLFunctions_3_3_Core* F = nullptr;
    TDeviceConfig Config;
    int Samples = 0;          // of the back buffer
    bool ClipControl = false; // depth 0..1 by glClipControl
    bool Lost = false;        // the GL context was destroyed or reset
    bool ResetNeeded = false; // a call met a lost device or exhausted memory
    std::string Renderer;     // GL_RENDERER
    // Mesh draws after which the queued work goes to the rasterizer (glFlush); 0: never. A software
    // rasterizer (llvmpipe) keeps a copy of the whole fragment state, some 36 KB, for every draw
    // that changes a uniform until the work is flushed, up to 36 MB a frame: a room drawn tile by
    // tile reaches that in every pass. Hardware drivers hand their command buffers over on their own.
    int FlushEveryDraws = 0;
    static constexpr int SoftwareFlushDraws = 64;
    // Counts a mesh draw; after FlushEveryDraws of them the queued work is flushed.
    void DrawIssued();

    // A shader's program and the textures of the stages that are let go (TGLShader::Unbind,
    // SetTexture without a texture) stay bound in GL until a mesh draw needs the program slot or
    // the stages clear: tiles drawn one after another with the same material then take it up again
    // without GL switching the program and the textures away and back for every tile (a software
    // rasterizer revalidates its whole pipeline on each switch). What a draw sees is unchanged.
    // KeepReleasedBindings false lets go at once.
    bool KeepReleasedBindings = true;
    GLuint ReleasedProgram = 0;        // let go by its shader, still current in GL
    std::uint8_t ReleasedStages = 0;   // a bit per stage let go whose texture is still bound in GL
    std::uint64_t ProgramSwitches = 0; // shader programs bound anew or put down in GL (for tests)
    std::uint64_t StageUnbinds = 0;    // stages cleared in GL (for tests)
    std::uint64_t MeshDraws = 0;       // mesh draws issued (for tests)
    // Puts down the released program (when it is still the current one) and clears the released
    // stages in GL.
    void DropReleasedProgram();
    void DropReleasedStages();
    // A shader's program taken up; whether GL still had it current (released, not put down).
    bool TakeUpProgram(GLuint program);
    // A shader's program let go.
    void ReleaseProgram(GLuint program);
    // Forgets what is kept of a program that is deleted.
    void ForgetProgram(GLuint program);

    // Makes the GL context and the back buffer for the configuration; on failure answers the
    // result code (0 on success).
    std::uint32_t CreateDevice(const TDeviceConfig& config);
    void ReleaseDevice();
    // Makes the back buffer of BackBufferWidth x BackBufferHeight; the result code.
    std::uint32_t CreateBackBuffer();
    void MakeCurrent();
    // The framebuffer the next draws go to (bound). An incomplete one is reported when asked: a
    // draw asks; a change of one target does not, as the others may be about to follow it (a
    // texture target with the multisampled back buffer's depth surface, for one).
    void BindTarget(bool reportIncomplete = false);
    // Resolves the multisampled back buffer into the single-sample one.
    void Resolve();
    // The renderbuffer that holds the presented (resolved) picture, and the framebuffer of this
    // context it is attached to. A context that shares with this one attaches the renderbuffer to a
    // framebuffer of its own (framebuffers are not shared) to show the picture.
    GLuint PresentedColour() const;
    GLuint PresentedFramebuffer() const;
    bool SharesWith(QOpenGLContext* other) const;

    TContextMatrices Matrices;
    TGLState State;
    std::vector<TGLState> StateStack;
    std::array<foundation::TVec4d, 6> ClipPlaneValues{}; // world-space planes as set
    std::array<foundation::TVec4s, 6> ClipPlanesClip{};  // the same in clip space, sent to programs
    TShader* CurrentShader = nullptr;
    TTexture* Textures[8] = {};
    std::vector<foundation::TVec3s> LightPositions;

    // --- TRenderContext
    void UpdateTransforms() override;
    bool NothingDrawn(int renderTarget, std::uint32_t colour) override;
    // The same; a read that fails is logged, answers false and sets *readFailed.
    bool NothingDrawn(int renderTarget, std::uint32_t colour, bool* readFailed);
    void ReleaseFrameResources() override;
    int GetMaxStreams() override { return 16; }
    int BeginScene() override;
    void EndScene(bool noWait) override;
    void PushState() override;
    void PopState() override;
    void Idle() override {}
    void Clear(std::uint32_t flags, std::uint32_t colour, double depth, std::uint32_t stencil) override;
    bool Present() override;
    bool IsDeviceLost() override;
    void SetLighting(bool on) override { State.Lighting = on; }
    void SetLightEnabled(int light, bool on) override;
    void SetSpecularEnabled(bool on) override { State.Specular = on; }
    void SetLight(int light, const foundation::TVec3s& position) override;
    void SetTextureFactor(std::uint32_t colour) override { State.TextureFactor = colour; }
    void SetDepthTest(bool on) override;
    bool GetDepthTest() override { return State.DepthTest; }
    void SetDepthFunc(int comparison) override;
    void SetDepthWrite(bool on) override;
    bool GetDepthWrite() override { return State.DepthWrite; }
    void SetDepthBias(std::uint32_t value) override;
    void SetSlopeScaleDepthBias(std::uint32_t value) override;
    void SetClipPlaneEnabled(int plane, bool on) override;
    void SetClipPlane(int plane, const foundation::TVec4d& value) override;
    void GetClipPlane(int plane, foundation::TVec4d& value) override;
    void SetDither(bool on) override;
    void SetStencilEnabled(bool on) override;
    void SetStencilOps(int fail, int depthFail, int pass) override;
    void SetStencilFunc(int comparison) override;
    int GetStencilRef() override { return State.StencilRef; }
    void SetStencilRef(int value) override;
    void SetStencilMasks(std::uint32_t readMask, std::uint32_t writeMask) override;
    void SetCullMode(int mode) override;
    void SetColorVertex(bool on) override { State.ColorVertex = on; }
    void SetColorWriteEnable(std::int32_t mask) override;
    void SetMaterial(const TDeviceMaterial& material) override { State.Material = material; }
    void SetAlphaBlend(bool on) override;
    void SetBlendFactors(int source, int destination) override;
    bool GetAlphaBlend() override { return State.AlphaBlend; }
    void FillDepthFar() override;
    TShader* UseDepthOnlyShader() override;
    void UseResource(TRes* resource) override;
    void SetFillMode(int mode) override;
    void SetTexture(int stage, TTexture* texture) override;
    void SetShader(TShader* shader) override;
    TShader* GetShader() override { return CurrentShader; }
    void DrawDebugCube() override;
    void DrawSprite(const foundation::TVec3s& position, TTexture* texture) override;
    void SetMatrixOfTypeSingle(int type, const foundation::TMat4s& matrix) override;
    void SetMatrixOfType(int type, const foundation::TMat4d& matrix) override;
    void GetMatrixOfType(int type, foundation::TMat4d& matrix) override;
    void SetIdentityMatrix(int type) override;
    void GetWorldViewProjection(foundation::TMat4s& matrix) override;
    void GetWorldView(foundation::TMat4s& matrix) override;
    void GetProjection(foundation::TMat4s& matrix) override;
    void GetNormalMatrix(foundation::TMat3s& matrix) override;
    void GetTextureMatrix(int stage, foundation::TMat4s& matrix) override;
    void PushMatrix(int type) override;
    void PopMatrix(int type) override;
    void MultMatrix(int type, const foundation::TMat4d& matrix) override;
    void SetPerspectiveOffCenter(double left, double right, double bottom, double top, double zNear,
                                 double zFar) override;
    void SetOrthoOffCenter(double left, double right, double bottom, double top, double zNear,
                           double zFar) override;
    void SetPerspectiveFov(double fov, double aspect, double zNear, double zFar) override;
    bool SetViewportRect(const TRect& rect, bool grow, float minZ, float maxZ) override;
    void GetDeviceViewport(TViewport& viewport) override;
    void LookAt(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
                double upX, double upY, double upZ) override;
    void CreateRenderTarget(int width, int height, TRenderTarget& target) override;
    bool GetRenderTarget(int index, TRenderTarget& target) override;
    void SetRenderTargetTexture(int index, TTexture* texture) override;
    void SetRenderTargetVolumeSlice(int index, T3DTexture* texture, int slice) override;
    void SetRenderTargetSurface(int index, TRenderTarget& target) override;
    void GetDepthStencil(TRenderTarget& target) override;
    void SetDepthStencil(TRenderSurface* surface) override;
    void SetDepthStencilSurface(TRenderTarget& target) override;
    TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                             std::uint8_t option) override;
    void SetPointSize(float size) override;
    void ShowPickBuffer() override;
    bool SupportsPicking() override { return true; }
    int RegisterPickObject(foundation::TObject* object, bool reuse, void* data) override;
    void SetPickColor(int index) override { PickColour = index; }
    void ResetPickColor() override { PickColour = -1; }
    int GetPickCount() override { return PickObjects->Count - 1; }
    void PickObjectsAt(int x, int y, int radius, foundation::TBaseList* result) override;
    void PickObjectsInRect(const TRect& rect, foundation::TBaseList* result) override;
    double GetZValue(int x, int y) override;
    void DrawLines(const foundation::TVec3s* points, int count, std::uint32_t colour, float width,
                   int mode) override;
    // The lines of the calls between them go to the target in one draw at EndLineBatch.
    void BeginLineBatch() override;
    void EndLineBatch() override;
    bool IsParallel() override;
    // A QPainter (as void*) on a copy of the back buffer; ReleaseDC puts the painted picture back.
    void* GetDC() override;
    void ReleaseDC(void* dc) override;
    void CopySurface(TTexture* source, TTexture* destination) override;
    void ReadBuffer(int kind, TBitmap& bitmap) override;
    void ReadRenderTarget(int index, TBitmap& bitmap) override;
    void ReadRenderTargetAt(int index, TBitmap& bitmap, int left, int top) override;
    void ReadTextureToBitmap(TTexture* texture, TBitmap& bitmap) override;
    void CopyRenderTargets(TTexture* source, TTexture* destination) override;
    bool KeepFrame(TRenderTarget& kept) override;
    bool ShowKeptFrame(const TRenderTarget& kept) override;
    void SaveRenderTargetToFile(int index, const std::string& fileName) override;
    void ComputeNormalMap(foundation::TStream& source, std::uint32_t flags, float amplitude,
                          foundation::TStream& destination) override;
    void CheckShadersBound() override;

    // The matrix sent to programs for the current model-view and projection (with the depth
    // adjustment when the driver has no clip control).
    foundation::TMat4s SentWorldViewProjection();
    // Binds the program that stands in for the fixed-function pipeline with the tracked state
    // (lights, material, colour vertex, specular, texture stage 0, texture factor, clip planes) and
    // the given matrix; false when it cannot be made.
    bool BindFixedFunction(const foundation::TMat4s& worldViewProjection);
    // Sends the enabled clip planes (clip space; disabled ones pass everything) to a program's
    // g_ClipPlanes; flippedPosition for a program whose position already holds the target's
    // turned y.
    void SendClipPlanes(GLint location, bool flippedPosition = false);
    // Makes ready for a mesh draw: binds the target and, in a pick pass, the pick-colour program;
    // without a program of a shader bound, the fixed-function program. False when nothing can draw.
    bool PrepareMeshDraw();
    // The pick colour of an index: red bits 16..23, green 8..15, blue 0..7, alpha 24..31 (-1 white).
    static foundation::TVec4s PickColourOf(int index);
    bool BeginPick() override;
    // Blending and dither come back as they were before the outermost pass.
    void EndPick() override;
    // Sets the tracked state, target, viewport and vertex array again (after Qt drew with GL).
    void RestoreGLState();
    // Whether drawing is flipped vertically for the current target: every texture target (2D,
    // cube face, volume slice, depth texture) holds its top row first, as Direct3D's texture
    // coordinates sample it.
    bool FlipsY() const;
    // Checks glGetError after a call.
    bool CheckGL(const std::string& text, bool mayReset = false);

private:
    int drawsSinceFlush_ = 0;
    // Framebuffers and buffers of the back buffer and the render targets.
    GLuint backFbo_ = 0, backColor_ = 0, backDepth_ = 0;
    GLuint resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
    GLuint targetFbo_ = 0;
    TGLSurface colourTarget_, depthTarget_;
    // Render target 1 (a second colour output of the shaders): a texture, or none.
    TGLSurface colourTarget1_;
    // The colour target a draw went into is left: its mip chain is made from level 0 again, as
    // Direct3D's mip-mapped render targets do by themselves.
    void leaveColourTarget(const TGLSurface& left, const TGLSurface& next);
    // A depth-format texture set as render target 0 replaces the depth attachment; the depth
    // surface it replaced comes back with the next colour target.
    bool depthFromTarget_ = false;
    TGLSurface savedDepth_;
    void restoreDepthAfterTarget();
    GLuint vao_ = 0, cubeBuffer_ = 0;
    // The surfaces KeepFrame made on the device as it is (forgotten when the device goes).
    std::vector<std::weak_ptr<void>> keptFrames_;
    // The frame a holder keeps when KeepFrame of this device made it, else nil.
    struct TKeptFrame;
    TKeptFrame* keptFrameOf(const TRenderTarget& kept);
    bool drawsIntoBackBuffer() const;
    GLuint depthProgram_ = 0, colourProgram_ = 0, fixedProgram_ = 0;
    struct TFixedLocations {
        GLint Wvp = -1, ModelView = -1, Clip = -1, Lighting = -1, Specular = -1, ColorVertex = -1,
              LightCount = -1, Lights = -1, Diffuse = -1, Ambient = -1, SpecularColour = -1, Emissive = -1,
              Power = -1, Stage0 = -1, Factor = -1, Texture0 = -1;
    } fixed_;
    GLuint spriteBuffer_ = 0;
    GLuint linesBuffer_ = 0;         // the stream buffer of DrawLines' quads
    GLintptr linesOffset_ = 0;       // where its next quads go (0: new storage first)
    bool colourUniformsSet_ = false; // the line program's matrix and planes are set (they never change)
    struct TLineVertex {
        float x, y, z;
        std::uint32_t colour;
    };
    bool lineBatch_ = false;                // between BeginLineBatch and EndLineBatch
    std::vector<TLineVertex> lineVertices_; // the quads of the lines held, or of one call
    void drawLineQuads(const std::vector<TLineVertex>& vertices);
    void drawInterleaved(GLuint buffer, int count, bool normals);
    GLint depthClipLoc_ = -1, colourWvpLoc_ = -1, colourClipLoc_ = -1;
    GLuint pickProgram_ = 0;
    // The orientation uniforms (g_FlipY, g_TopRow) of the shaders' programs, looked up once each.
    struct TOrientationLocations {
        GLint FlipY = -1, TopRow = -1;
    };
    std::unordered_map<GLuint, TOrientationLocations> orientationLocations_;
    void clearStage(int stage);
    GLint pickWvpLoc_ = -1, pickClipLoc_ = -1, pickColourLoc_ = -1;

    void applyState(const TGLState& target, bool force);
    void applyViewport();
    void applyFrontFace();
    void readViewportBack();
    int targetHeight() const;
    // The GL row (from the bottom) of a band of rows of the target counted from its top.
    int glRowOf(int top, int height) const;
    GLuint program(const std::string& resource, GLint& wvpLoc, GLint& clipLoc);

    // Reads a whole attachment into the bitmap (top row first) with the conversion of the format:
    // kind 1 depth, 2 stencil, else colour of the given format code. False when GL failed.
    bool readPixels(GLuint fbo, GLenum attachment, int kind, TBitmap& bitmap, int width, int height,
                    std::uint8_t format = 21, bool flip = true);
    // The pick pixels of a block of the pick source (the pick target while it exists, else the back
    // buffer), top row first, read alone; false when it cannot be read.
    bool readPickBlock(int left, int top, int width, int height, std::vector<std::uint32_t>& pixels);
    // The size of the pick source.
    void pickSourceSize(int& width, int& height);
    std::shared_ptr<QImage> heldImage_;     // the back buffer while a painter is out
    std::shared_ptr<QPainter> heldPainter_; // the painter GetDC handed out
    TRenderTarget2DTexture* heldTexture_ = nullptr;
    bool pickSavedBlend_ = false, pickSavedDither_ = false; // before the outermost pick pass
    GLuint pickFbo_ = 0;                                    // reads the pick target
    // The texture attached to it: its name and generation.
    GLuint pickFboName_ = 0;
    std::uint64_t pickFboGeneration_ = 0;
};

} // namespace render::gl
