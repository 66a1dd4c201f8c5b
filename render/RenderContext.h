#pragma once
// The render engine and the abstract render context. The process-wide engine owns a list of
// context managers; each manager owns the context factory of one graphics library, the resource
// manager that factory made and the contexts the factory makes. Every scene, tiling and print
// routine draws through TRenderContext and never through the graphics library. The base keeps the
// state that does not depend on the library (camera and view matrices, projection values, viewport,
// light, shader-visible values, the automatic uniforms, the pick registry and pick targets, the
// deferred layers, the two 2D renderers) and implements the transforms, screen projections and the
// pick pass; a back end supplies everything else.
//
// Matrices are row-vector matrices (a point is multiplied on the left, translation in the fourth
// row); matrix kind 2 is the model-view matrix, 3 the projection, 16..23 the texture stages.
// Colours are A8R8G8B8. Everything here runs on the UI thread.
#include "render/Render2D.h"
#include "render/RenderTypes.h"
#include "render/Resources.h"
#include "render/Shaders.h"

#include "foundation/BaseLists.h"
#include "foundation/Matrices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class TRenderContext;
class TContextManager;
class TContextManagers;
class TRenderContextFactory;

// ---------------------------------------------------------------------------------------------
// Process-wide values (UI thread)

class TRenderEngine;
extern TRenderEngine* RenderEngine;
// The context of the 3D view: set by the application controller after it made its context.
extern TRenderContext* CurrentContext;
// The lists of the last created context manager; cleared when a manager is destroyed.
extern TTexturesList* TextureResources;
extern TShadersList* ShaderResources;
extern TBuffersList* BufferResources;
extern TSurfacesList* SurfaceResources;
extern TFontsList* FontResources;
// How many times context managers made their resource lists: what took a shader or another
// resource from the lists of an earlier count holds a resource that may be gone.
extern std::uint64_t ResourceListsMade;
// Resolves a uniform name to the constant index of a compiled shader (vertex part first, then
// pixel part; -1 when absent); `second` receives the pixel part's index when both declare it.
using TUniformLocator = int (*)(TShader* shader, const std::string& name, int& second);
extern TUniformLocator UniformLocator;
// The screen's horizontal resolution in dots per inch.
extern int ScreenDpiX;
// The 2D renderer class of printed and exported pages.
extern T2DRenderClass Render2DClass;
extern bool ShadersEnabled;
extern bool ForceDiffuseOnly;
// Unlit shading: while set, every material draws with its unlit (diffuse only) program, chosen
// again on its next Apply when the flag changed (the print module's renders of unlit views).
extern bool UnlitShading;
extern bool Wireframe;
extern int PixelShaderMajor; // 3 until a device says otherwise

// ---------------------------------------------------------------------------------------------
// Engine, managers, factory

// A factory class of a graphics library: its virtual constructor.
using TRenderContextFactoryClass = TRenderContextFactory* (*)();

template <class T>
TRenderContextFactory* MakeRenderContextFactory() {
    return new T();
}

// The factory class of library type 0: installed by the back end the program uses.
void SetRenderLibraryFactory(TRenderContextFactoryClass factoryClass);
TRenderContextFactoryClass RenderLibraryFactory();

class TRenderEngine {
public:
    // Type 0 makes the managers with the installed factory class; any other type raises
    // "Unknown library type".
    TRenderEngine(int libraryType, T2DRenderClass overlayRenderClass, T2DRenderClass immediateRenderClass);
    ~TRenderEngine();
    TRenderEngine(const TRenderEngine&) = delete;
    TRenderEngine& operator=(const TRenderEngine&) = delete;

    TContextManagers* Managers = nullptr; // owned
};

// Makes RenderEngine unless it exists; a second call does nothing.
void CreateRenderEngine(int libraryType, T2DRenderClass overlayRenderClass,
                        T2DRenderClass immediateRenderClass);
void FreeRenderEngine();

class TContextManagers : public TCommonList {
public:
    TContextManagers() { OwnsItems = true; }

    TRenderEngine* Engine = nullptr;
    TRenderContextFactoryClass FactoryClass = nullptr;
    T2DRenderClass OverlayRenderClass = nullptr;
    T2DRenderClass ImmediateRenderClass = nullptr;

    void BeforeFree(foundation::TObject* item) override;
    TContextManager* Manager(int index) const;
    // A new manager with the stored classes, appended.
    TContextManager* AddManager();
};

class TContextManager : public TCommonList {
public:
    TContextManager() { OwnsItems = true; }

    TResourceManager* ResourceManager = nullptr; // owned
    TRenderContextFactory* Factory = nullptr;    // owned
    bool FreedByList = false;

    // Makes the factory, its resource manager (which becomes the five process-wide lists) and asks
    // the factory for the uniform locator.
    void Setup(TContextManagers* managers, T2DRenderClass immediateRenderClass,
               T2DRenderClass overlayRenderClass, TRenderContextFactoryClass factoryClass);
    void BeforeFree(foundation::TObject* item) override;
    // Leaves the managers unless they free it, clears the five process-wide lists, frees the
    // resource manager, the factory, then the contexts.
    void Destroy() override;
    TRenderContext* Context(int index) const;
};

class TRenderContextFactory {
public:
    virtual ~TRenderContextFactory() = default;

    TContextManager* Manager = nullptr;
    T2DRenderClass OverlayRenderClass = nullptr;
    T2DRenderClass ImmediateRenderClass = nullptr;

    // A context for one device configuration (appended to the manager); raises when the device
    // cannot be made.
    virtual TRenderContext* CreateContext(const TDeviceConfig& config) = 0;
    virtual TResourceManager* CreateResourceManager() = 0;
    // Stores the library's uniform resolver in UniformLocator.
    virtual void GetUniformLocator() = 0;
    // Releases the device objects of the five lists when the context is CurrentContext, then the
    // context's frame resources; a back end resets or re-creates the device after this.
    virtual bool RecreateContext(TRenderContext* context);
};

// ---------------------------------------------------------------------------------------------
// The render context

// One automatic uniform: its name, the class a shader must declare it with, the class whose value
// the context supplies.
struct TUniformDefinition {
    std::string Name;
    const foundation::TBaseClass* Declared;
    const foundation::TBaseClass* Supplied;
};

class TRenderContext : public foundation::TObject {
public:
    // Fields, in their documented order.
    std::uint32_t RenderFlags = 0;
    std::vector<TUniformDefinition> UniformDefinitions;
    TShaderParameters* Parameters = nullptr; // owned: values set for every shader
    TContextManager* Manager = nullptr;
    bool FreedByList = false;
    double Left = 0, Right = 0, Bottom = 0, Top = 0, Near = 0, Far = 0;
    foundation::TVec3s LightPosition{0, 0, 0};
    foundation::TVec4s LightAttenuator{1, 0, 0, 0};
    foundation::TVec4s DebugValues{0, 0, 0, 0};
    TRenderTarget2DTexture* DeferredLayer = nullptr; // items of the textures list
    TRenderTarget2DTexture* DeferredLayer2 = nullptr;
    TRenderTarget2DTexture* DeferredLayer3 = nullptr;
    TDepthStencilSurface* DeferredDepth = nullptr; // item of the surfaces list
    std::int32_t ReflectionEnabled = 0;
    float RefLevel = 0.2f;
    // Sampler names whose textures the scene binds itself (sorted, no duplicates).
    std::vector<std::string> Samplers;
    // Reserved for the back end.
    std::int32_t DeviceType = 0;
    std::int32_t BackBufferWidth = 0, BackBufferHeight = 0;
    T2DRender* ImmediateRender = nullptr; // owned
    T2DRender* OverlayRender = nullptr;   // owned
    foundation::TMat4d CameraMatrix = foundation::IdentityMat4d;
    foundation::TMat4d ViewMatrix = foundation::IdentityMat4d;
    foundation::TMat4s CameraMatrixS = foundation::IdentityMat4s;
    foundation::TMat4s ViewMatrixS = foundation::IdentityMat4s;
    foundation::TMat4s LightTransform = foundation::IdentityMat4s;
    bool TransformsValid = false;
    bool WorldViewProjectionValid = false;
    foundation::TMat4d InverseViewProjection = foundation::IdentityMat4d;
    std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0.0f, MaxZ = 1.0f;
    TRect ViewportRect;
    foundation::TBaseList* PickObjects = nullptr;  // owned list (the objects are not)
    TRenderTarget2DTexture* PickTexture = nullptr; // "ObjectPickTexture"
    TDepthStencilSurface* PickDepth = nullptr;     // "ObjectPickDepthTexture"
    std::int32_t PickNesting = 0;
    // The pick colour the next draws of a pick pass take (a pick-list index; -1 none): set by
    // RegisterPickObject and SetPickColor, cleared by ResetPickColor.
    std::int32_t PickColour = -1;
    TRenderTarget* PickTarget = nullptr;      // owned: the outer render target while picking
    TRenderTarget* PickDepthTarget = nullptr; // owned: the outer depth-stencil while picking
    TRect SavedViewportRect;
    float SavedMinZ = 0.0f, SavedMaxZ = 1.0f;

    // The base construction: samplers, parameters, manager, pick list, both 2D renderers, light
    // values, then the 14 automatic uniforms.
    TRenderContext(TContextManager* manager, T2DRenderClass immediateRenderClass,
                   T2DRenderClass overlayRenderClass);
    // Leaves the manager unless its list frees it, then frees what the context owns.
    void Destroy() override;

    // --- non-virtual operations
    void Recreate();
    void SetRenderFlags(std::uint32_t flags) { RenderFlags = flags; }
    // Back ends clear the validity marks only through this (the screen projections keep a copy of
    // the model-view-projection matrix while WorldViewProjectionValid stays set).
    void InvalidateTransforms() {
        TransformsValid = false;
        WorldViewProjectionValid = false;
        screenMatrixValid_ = false;
    }
    void ClearPickObjects();

    // --- virtual operations, in slot order ("base" where the base implements them)

    // InverseViewProjection := inverse(model-view top x projection top); marks TransformsValid.
    virtual void UpdateTransforms() = 0;
    // Whether every pixel of the target has the colour's red, green and blue.
    virtual bool NothingDrawn(int renderTarget, std::uint32_t colour) = 0;
    // Base: nothing.
    virtual void ReleaseFrameResources() {}
    virtual int GetMaxStreams() = 0;
    // Base: BeginDraw of the overlay renderer.
    virtual int BeginScene();
    // Base: EndDraw of the overlay renderer unless the flags hold 0x10 or 0x100.
    virtual void EndScene(bool noWait);
    virtual void PushState() = 0;
    virtual void PopState() = 0;
    virtual void Idle() = 0;
    virtual void Clear(std::uint32_t flags, std::uint32_t colour, double depth, std::uint32_t stencil) = 0;
    // Base: the overlay picture, then true.
    virtual bool Present();
    virtual bool IsDeviceLost() = 0;
    virtual void SetLighting(bool on) = 0;
    virtual void SetLightEnabled(int light, bool on) = 0;
    virtual void SetSpecularEnabled(bool on) = 0;
    virtual void SetLight(int light, const foundation::TVec3s& position) = 0;
    virtual void SetTextureFactor(std::uint32_t colour) = 0;
    virtual void SetDepthTest(bool on) = 0;
    virtual bool GetDepthTest() = 0;
    virtual void SetDepthFunc(int comparison) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    virtual bool GetDepthWrite() = 0;
    virtual void SetDepthBias(std::uint32_t value) = 0;
    virtual void SetSlopeScaleDepthBias(std::uint32_t value) = 0;
    virtual void SetClipPlaneEnabled(int plane, bool on) = 0;
    virtual void SetClipPlane(int plane, const foundation::TVec4d& value) = 0;
    virtual void GetClipPlane(int plane, foundation::TVec4d& value) = 0;
    virtual void SetDither(bool on) = 0;
    virtual void SetStencilEnabled(bool on) = 0;
    virtual void SetStencilOps(int fail, int depthFail, int pass) = 0;
    virtual void SetStencilFunc(int comparison) = 0;
    virtual int GetStencilRef() = 0;
    virtual void SetStencilRef(int value) = 0;
    virtual void SetStencilMasks(std::uint32_t readMask, std::uint32_t writeMask) = 0;
    // 0 none, 1 clockwise, 2 counter-clockwise.
    virtual void SetCullMode(int mode) = 0;
    virtual void SetColorVertex(bool on) = 0;
    virtual void SetColorWriteEnable(std::int32_t mask) = 0;
    virtual void SetMaterial(const TDeviceMaterial& material) = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual void SetBlendFactors(int source, int destination) = 0;
    virtual bool GetAlphaBlend() = 0;
    virtual void FillDepthFar() = 0;
    // Binds the position-only shader and answers the one that was current.
    virtual TShader* UseDepthOnlyShader() = 0;
    // The resource's Use with this context; nil does nothing.
    virtual void UseResource(TRes* resource) = 0;
    // 2 wireframe, 3 solid.
    virtual void SetFillMode(int mode) = 0;
    virtual void SetTexture(int stage, TTexture* texture) = 0;
    virtual void SetShader(TShader* shader) = 0;
    virtual TShader* GetShader() = 0;
    virtual void DrawDebugCube() = 0;
    virtual void DrawSprite(const foundation::TVec3s& position, TTexture* texture) = 0;
    virtual void SetMatrixOfTypeSingle(int type, const foundation::TMat4s& matrix) = 0;
    // Types 2, 3, 16..23; others raise "PushMatrix for this matrix type (<type>) is not supported".
    virtual void SetMatrixOfType(int type, const foundation::TMat4d& matrix) = 0;
    // Types 2, 3; others raise "GetMatrix for this matrix type (<type>) is not supported".
    virtual void GetMatrixOfType(int type, foundation::TMat4d& matrix) = 0;
    virtual void SetIdentityMatrix(int type) = 0;
    // Model-view x projection, cached while WorldViewProjectionValid.
    virtual void GetWorldViewProjection(foundation::TMat4s& matrix) = 0;
    // Model-view top x CameraMatrixS: object to world.
    virtual void GetWorldView(foundation::TMat4s& matrix) = 0;
    virtual void GetProjection(foundation::TMat4s& matrix) = 0;
    virtual void GetNormalMatrix(foundation::TMat3s& matrix) = 0;
    virtual void GetTextureMatrix(int stage, foundation::TMat4s& matrix) = 0;
    virtual void PushMatrix(int type) = 0;
    virtual void PopMatrix(int type) = 0;
    virtual void MultMatrix(int type, const foundation::TMat4d& matrix) = 0;
    // Base: stores the six values.
    virtual void SetPerspectiveOffCenter(double left, double right, double bottom, double top, double zNear,
                                         double zFar);
    virtual void SetOrthoOffCenter(double left, double right, double bottom, double top, double zNear,
                                   double zFar) = 0;
    virtual void SetPerspectiveFov(double fov, double aspect, double zNear, double zFar) = 0;
    // Base: stores the viewport and answers false. The viewport fields are set only through this.
    virtual bool SetViewportRect(const TRect& rect, bool grow, float minZ, float maxZ);
    virtual void GetDeviceViewport(TViewport& viewport) = 0;
    virtual void LookAt(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
                        double upX, double upY, double upZ) = 0;
    virtual void CreateRenderTarget(int width, int height, TRenderTarget& target) = 0;
    virtual bool GetRenderTarget(int index, TRenderTarget& target) = 0;
    virtual void SetRenderTargetTexture(int index, TTexture* texture) = 0;
    virtual void SetRenderTargetVolumeSlice(int index, T3DTexture* texture, int slice) = 0;
    virtual void SetRenderTargetSurface(int index, TRenderTarget& target) = 0;
    virtual void GetDepthStencil(TRenderTarget& target) = 0;
    virtual void SetDepthStencil(TRenderSurface* surface) = 0;
    // Binds the depth-stencil surface a holder kept (GetDepthStencil); an empty holder binds none.
    virtual void SetDepthStencilSurface(TRenderTarget& target) = 0;
    virtual TDepthStencilSurface* CreateDepthStencil(const std::string& name, int width, int height,
                                                     std::uint8_t option) = 0;
    virtual void SetPointSize(float size) = 0;
    // Base: starts a (nested) pick pass.
    virtual bool BeginPick();
    virtual void ShowPickBuffer() = 0;
    virtual bool SupportsPicking() = 0;
    // Appends (object, data) and makes the new index the pick colour; with reuse, `object` holds
    // an index given before, which only becomes the pick colour.
    virtual int RegisterPickObject(foundation::TObject* object, bool reuse, void* data) = 0;
    virtual void SetPickColor(int index) = 0;
    virtual void ResetPickColor() = 0;
    virtual int GetPickCount() = 0;
    virtual void PickObjectsAt(int x, int y, int radius, foundation::TBaseList* result) = 0;
    virtual void PickObjectsInRect(const TRect& rect, foundation::TBaseList* result) = 0;
    virtual double GetZValue(int x, int y) = 0;
    // Screen-space lines: mode 1 separate pairs, mode 2 one strip.
    virtual void DrawLines(const foundation::TVec3s* points, int count, std::uint32_t colour, float width,
                           int mode) = 0;
    // Between these two, a back end may hold the lines of DrawLines calls (each in the colour and
    // width it was given) and draw them together at the end, in the order they came: a run of line
    // calls with nothing else between them. Nothing by default.
    virtual void BeginLineBatch() {}
    virtual void EndLineBatch() {}
    virtual bool IsParallel() = 0;
    virtual void* GetDC() = 0;
    virtual void ReleaseDC(void* dc) = 0;
    virtual void CopySurface(TTexture* source, TTexture* destination) = 0;
    // Kinds 1 and 2 read the depth-stencil surface, others the back buffer.
    virtual void ReadBuffer(int kind, TBitmap& bitmap) = 0;
    virtual void ReadRenderTarget(int index, TBitmap& bitmap) = 0;
    virtual void ReadRenderTargetAt(int index, TBitmap& bitmap, int left, int top) = 0;
    virtual void ReadTextureToBitmap(TTexture* texture, TBitmap& bitmap) = 0;
    virtual void CopyRenderTargets(TTexture* source, TTexture* destination) = 0;
    // Base: false. A back end that can copies the back buffer's colour, as drawn so far, into a
    // surface the holder keeps (made or made again at the back buffer's size) and answers true; false
    // when the back buffer is not the colour target or the copy failed.
    virtual bool KeepFrame(TRenderTarget& kept) {
        (void)kept;
        return false;
    }
    // Base: false. Copies what KeepFrame kept in the holder back onto the back buffer's colour; false
    // (nothing copied) when the holder keeps nothing of this device at the back buffer's size now or
    // the back buffer is not the colour target.
    virtual bool ShowKeptFrame(const TRenderTarget& kept) {
        (void)kept;
        return false;
    }
    virtual void SaveRenderTargetToFile(int index, const std::string& fileName) = 0;
    virtual void ComputeNormalMap(foundation::TStream& source, std::uint32_t flags, float amplitude,
                                  foundation::TStream& destination) = 0;
    // Raises "null vertex shader" / "null pixel shader".
    virtual void CheckShadersBound() = 0;

    // --- transforms and screen projections (base)
    void SetCameraMatrix(const foundation::TMat4d& matrix);
    void SetLightPosition(const foundation::TVec3s& position);
    // The world point under a pixel on the far plane.
    foundation::TVec3d UnprojectScreenPoint(double x, double y);
    void ScreenPointToRay(double x, double y, foundation::TVec3d& origin, foundation::TVec3d& direction);
    bool GetViewRayForPoint(const foundation::TVec3d& point, foundation::TVec3d& origin,
                            foundation::TVec3d& direction);
    foundation::TVec3d ScreenDeltaToWorld(double dx, double dy);
    // False (and s untouched) unless the point lies between the near and the far plane.
    bool WorldToScreen(const foundation::TVec3d& point, foundation::TVec3d& s) {
        bool visible = false;
        foundation::TVec3d r = projectRaw(point, visible);
        if (!visible) return false;
        s = r;
        return true;
    }
    bool WorldToScreenS(const foundation::TVec3s& point, foundation::TVec3s& s);
    foundation::TVec3d ProjectToScreen(const foundation::TVec3d& point);
    TPoint WorldToScreenPixel(const foundation::TVec3d& point);
    foundation::TVec3d ScreenVector(const foundation::TVec3d& vector);
    foundation::TMat4s GetWorldMatrix();
    foundation::TVec2s GetInvViewport();
    // Base: ends a (nested) pick pass; the outermost end restores the target and viewport.
    virtual void EndPick();
    TRenderTarget2DTexture* GetDeferredLayer(int width, int height);
    TRenderTarget2DTexture* GetDeferredLayer2(int width, int height);
    TRenderTarget2DTexture* GetDeferredLayer3(int width, int height);
    TDepthStencilSurface* GetDeferredDepth(int width, int height);

    // --- shader parameters (base)
    // The shader's own list from its declared uniforms (see THLShader::BuildParameters).
    void BuildShaderParameters(TShaderParameters* declared, TShaderParameters* target);
    // Removes every uniform the context or the scene supplies.
    void RemoveContextUniforms(TShaderParameters* parameters);

protected:
    // The texts of the matrix-type refusals.
    [[noreturn]] static void RaiseSetMatrixType(int type);
    [[noreturn]] static void RaiseGetMatrixType(int type);

private:
    TRenderTarget2DTexture* growLayer(TRenderTarget2DTexture*& layer, const char* name, int width, int height,
                                      std::uint8_t format, bool mipMaps);
    // The screen position of a point through the model-view-projection matrix (single precision,
    // as the device uses it), computed in double precision.
    foundation::TVec3d projectRaw(const foundation::TVec3d& p, bool& inDepthRange) {
        if (!(screenMatrixValid_ && WorldViewProjectionValid)) refreshScreenMatrix();
        const foundation::TMat4d& m = screenMatrix_;
        double vx = p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x;
        double vy = p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y;
        double vz = p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z;
        double vw = p.x * m[0].w + p.y * m[1].w + p.z * m[2].w + m[3].w;
        double zs = vz / (vw < 0 ? -vw : vw);
        inDepthRange = zs >= 0 && zs <= 1;
        return {vx / vw * screenScaleX_ + screenOffsetX_, screenOffsetY_ - vy / vw * screenScaleY_, zs};
    }
    void refreshScreenMatrix();
    foundation::TMat4d screenMatrix_ = foundation::IdentityMat4d; // the single matrix's exact values
    // The viewport mapping: x = x' * Width / 2 + Width / 2 + X, y = Height / 2 - Y - y' * Height / 2.
    double screenScaleX_ = 0, screenOffsetX_ = 0, screenScaleY_ = 0, screenOffsetY_ = 0;
    bool screenMatrixValid_ = false;
};

// The texts a back end raises for an unsupported matrix kind.
std::string SetMatrixTypeError(int type);
std::string GetMatrixTypeError(int type);

// True when the ray meets the plane ahead of its origin and the direction is not parallel to it.
bool IntersectRayWithPlane(const foundation::TVec3d& origin, const foundation::TVec3d& direction,
                           const foundation::TVec3d& planePoint, const foundation::TVec3d& planeNormal,
                           foundation::TVec3d& point);

inline TContextManager* TContextManagers::Manager(int index) const {
    return static_cast<TContextManager*>(Items[index]);
}
inline TRenderContext* TContextManager::Context(int index) const {
    return static_cast<TRenderContext*>(Items[index]);
}

} // namespace render
