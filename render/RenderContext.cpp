/*
 * Holds the process-wide render state, builds and tears down the chain from engine to managers to
 * contexts, and implements the library-independent part of a context. A back end installs its
 * factory class first; the engine copies it, and AddManager uses it to make a factory and resource
 * manager, whose lists are published in the globals. Contexts then work against those lists, so
 * teardown frees contexts before lists. For shaders, a context matches declared uniforms against
 * its automatic definitions and its own Parameters.
 */
#include "render/RenderContext.h"

#include "foundation/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// Process-wide values

TRenderEngine* RenderEngine = nullptr;
// Borrowed, not owned. Both TContextManager::BeforeFree and TRenderContext::Destroy reset it when
// it names the context being freed, so it does not dangle.
TRenderContext* CurrentContext = nullptr;
// These five lists belong to a manager's ResourceManager. They are null until a Setup succeeds in
// making one, and each later Setup points them at its own lists.
TTexturesList* TextureResources = nullptr;
TShadersList* ShaderResources = nullptr;
TBuffersList* BufferResources = nullptr;
TSurfacesList* SurfaceResources = nullptr;
TFontsList* FontResources = nullptr;
std::uint64_t ResourceListsMade = 0;
TUniformLocator UniformLocator = nullptr;
int ScreenDpiX = 96;
T2DRenderClass Render2DClass = nullptr;
bool ShadersEnabled = true;
bool ForceDiffuseOnly = false;
bool UnlitShading = false;
bool Wireframe = false;
int PixelShaderMajor = 3;

namespace {
// Null until a back end installs its class; the engine constructor refuses to run before that.
TRenderContextFactoryClass libraryFactory = nullptr;

void ClearResourceLists() {
    TextureResources = nullptr;
    ShaderResources = nullptr;
    BufferResources = nullptr;
    SurfaceResources = nullptr;
    FontResources = nullptr;
}
} // namespace

void SetRenderLibraryFactory(TRenderContextFactoryClass factoryClass) {
    libraryFactory = factoryClass;
}

TRenderContextFactoryClass RenderLibraryFactory() {
    return libraryFactory;
}

// ---------------------------------------------------------------------------------------------
// Engine and managers

TRenderEngine::TRenderEngine(int libraryType, T2DRenderClass overlayRenderClass,
                             T2DRenderClass immediateRenderClass) {
    // The same message covers a type other than 0 and a factory that was not installed. Checking
    // before anything is allocated means the throw leaves nothing to free.
    if (libraryType != 0 || !libraryFactory) throw Exception("Unknown library type");
    Managers = TBaseObject::New<TContextManagers>(nullptr);
    Managers->Engine = this;
    // Copied at this point, so installing another factory class later does not affect an engine
    // that already exists.
    Managers->FactoryClass = libraryFactory;
    Managers->OverlayRenderClass = overlayRenderClass;
    Managers->ImmediateRenderClass = immediateRenderClass;
}

TRenderEngine::~TRenderEngine() {
    FreeAndNil(Managers);
}

void CreateRenderEngine(int libraryType, T2DRenderClass overlayRenderClass,
                        T2DRenderClass immediateRenderClass) {
    if (RenderEngine) return;
    // The global is assigned only after the constructor returns: if it throws, RenderEngine stays
    // null and the call can be repeated.
    RenderEngine = new TRenderEngine(libraryType, overlayRenderClass, immediateRenderClass);
}

void FreeRenderEngine() {
    TRenderEngine* engine = RenderEngine;
    // Cleared before the delete, so code that runs during teardown finds no engine rather than one
    // half destroyed. With no engine, the delete of null does nothing.
    RenderEngine = nullptr;
    delete engine;
}

void TContextManagers::BeforeFree(TObject* item) {
    // The mark tells TContextManager::Destroy not to extract itself from the list that is freeing
    // it at that moment.
    if (auto* m = dynamic_cast<TContextManager*>(item)) m->FreedByList = true;
    TCommonList::BeforeFree(item);
}

TContextManager* TContextManagers::AddManager() {
    TContextManager* m = TBaseObject::New<TContextManager>(this);
    try {
        m->Setup(this, ImmediateRenderClass, OverlayRenderClass, FactoryClass);
    } catch (...) {
        // Setup failed before Add, so the manager is not in the list yet. The mark makes Destroy
        // skip the extraction while it still frees whatever Setup had already made.
        m->FreedByList = true;
        FreeObject(m);
        throw;
    }
    Add(m);
    return m;
}

void TContextManager::Setup(TContextManagers*, T2DRenderClass immediateRenderClass,
                            T2DRenderClass overlayRenderClass, TRenderContextFactoryClass factoryClass) {
    if (!factoryClass) throw Exception("Unknown library type");
    Factory = factoryClass();
    // The factory gets its manager and both renderer classes before it is asked for a resource
    // manager, so that the back end's method can already read them.
    Factory->Manager = this;
    Factory->OverlayRenderClass = overlayRenderClass;
    Factory->ImmediateRenderClass = immediateRenderClass;
    ResourceManager = Factory->CreateResourceManager();
    TextureResources = ResourceManager->Textures;
    ShaderResources = ResourceManager->Shaders;
    BufferResources = ResourceManager->Buffers;
    SurfaceResources = ResourceManager->Surfaces;
    FontResources = ResourceManager->Fonts;
    ++ResourceListsMade;
    Factory->GetUniformLocator();
}

void TContextManager::BeforeFree(TObject* item) {
    if (auto* c = dynamic_cast<TRenderContext*>(item)) {
        // Same protocol as for managers: the context must not extract itself while this list frees
        // it. CurrentContext is dropped here, before the context starts to go.
        c->FreedByList = true;
        if (CurrentContext == c) CurrentContext = nullptr;
    }
    TCommonList::BeforeFree(item);
}

void TContextManager::Destroy() {
    // A manager freed directly has to leave its owner's list first, or that list would keep a
    // pointer to it and free it again.
    if (!FreedByList)
        if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) list->Extract(this);
    ClearResourceLists();
    // The contexts hold resources of the lists (pick and deferred targets): they are freed first
    // here so that no context outlives the lists it points into.
    Clear();
    // By now the contexts are gone. The factory goes last because it made both the contexts and
    // the resource manager.
    FreeAndNil(ResourceManager);
    delete Factory;
    Factory = nullptr;
    TCommonList::Destroy();
}

bool TRenderContextFactory::RecreateContext(TRenderContext* context) {
    if (!context) return false;
    // The resource lists' device objects are released only for the current context; another
    // context gives up just its own frame resources.
    if (context == CurrentContext && Manager && Manager->ResourceManager)
        Manager->ResourceManager->ReleaseDeviceObjects();
    context->ReleaseFrameResources();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The context base

TRenderContext::TRenderContext(TContextManager* manager, T2DRenderClass immediateRenderClass,
                               T2DRenderClass overlayRenderClass) {
    Samplers = {"reflection", "reflectionz", "shadow"};
    // The header promises a sorted list, so sorting here keeps that true if a name is added to the
    // literal in any position.
    std::sort(Samplers.begin(), Samplers.end());
    Parameters = TBaseObject::New<TShaderParameters>(nullptr);
    Manager = manager;
    PickObjects = TBaseObject::New<TBaseList>(nullptr);
    try {
        // The renderers receive this context while its constructor is still running: the uniform
        // definitions are empty and the back end's derived part does not exist yet. A renderer's
        // constructor may store the pointer but must not call the context's pure virtual
        // operations.
        if (overlayRenderClass) OverlayRender = overlayRenderClass(this);
        if (immediateRenderClass) ImmediateRender = immediateRenderClass(this);
    } catch (...) {
        // A constructor that throws gets no Destroy, so the parts are freed by hand.
        // ImmediateRender is made last and is therefore still null if anything here threw.
        FreeAndNil(OverlayRender);
        FreeAndNil(PickObjects);
        FreeAndNil(Parameters);
        throw;
    }
    LightAttenuator = {1, 0, 0, 0};
    RefLevel = 0.2f;
    auto add = [this](const char* name, const TBaseClass& declared, const TBaseClass& supplied) {
        // Only the addresses of the class objects are stored, so what ClassOf returns must outlive
        // the context.
        UniformDefinitions.push_back({name, &declared, &supplied});
    };
    // Each entry pairs the type a shader must declare with the class that supplies the value. A
    // shader declaring g_WorldViewProjMatrix as a 4x4 matrix gets a
    // TWorldViewProjMatrixUniformVariable; one declaring that name with an unrelated type gets no
    // automatic variable.
    add("g_WorldViewProjMatrix", ClassOf<TMat4UniformVariable>(),
        ClassOf<TWorldViewProjMatrixUniformVariable>());
    add("g_ViewMatrix", ClassOf<TMat4UniformVariable>(), ClassOf<TViewMatrixUniformVariable>());
    add("g_NormalMatrix", ClassOf<TMat3UniformVariable>(), ClassOf<TNormalMatrixUniformVariable>());
    add("g_CameraMatrix", ClassOf<TMat4UniformVariable>(), ClassOf<TCameraMatrixUniformVariable>());
    add("g_LightPos", ClassOf<TVec3UniformVariable>(), ClassOf<TLightPosUniformVariable>());
    add("g_LightAttenuator", ClassOf<TVec4UniformVariable>(), ClassOf<TLightAttenuatorUniformVariable>());
    add("g_DefLightPos", ClassOf<TVec3UniformVariable>(), ClassOf<TDefLightPosUniformVariable>());
    add("g_InvCameraMatrix", ClassOf<TMat4UniformVariable>(), ClassOf<TInvCameraMatrixUniformVariable>());
    add("g_LightTransform", ClassOf<TMat4UniformVariable>(), ClassOf<TLightTransformUniformVariable>());
    add("g_InvViewport", ClassOf<TVec2UniformVariable>(), ClassOf<TInvViewportUniformVariable>());
    add("g_ReflectionEnabled", ClassOf<TFloatUniformVariable>(),
        ClassOf<TReflectionEnabledUniformVariable>());
    add("g_SomeDebugValues", ClassOf<TVec4UniformVariable>(), ClassOf<TSomeDebugVariable>());
    add("g_WorldMatrix", ClassOf<TMat4UniformVariable>(), ClassOf<TWorldMatrixUniformVariable>());
    add("g_RefLevel", ClassOf<TFloatUniformVariable>(), ClassOf<TReflectionLevelUniformVariable>());
}

void TRenderContext::Destroy() {
    // When the manager's list is doing the freeing, BeforeFree has set FreedByList and this step
    // is skipped.
    if (!FreedByList && Manager) Manager->Extract(this);
    if (CurrentContext == this) CurrentContext = nullptr;
    Samplers.clear();
    FreeAndNil(PickObjects);
    FreeAndNil(ImmediateRender);
    FreeAndNil(OverlayRender);
    FreeAndNil(Parameters);
    // The pick and deferred targets are items of the resource lists, which are still there: a
    // manager frees its contexts before its lists.
    FreeAndNil(PickTexture);
    FreeAndNil(PickDepth);
    FreeAndNil(DeferredLayer);
    FreeAndNil(DeferredLayer2);
    FreeAndNil(DeferredLayer3);
    FreeAndNil(DeferredDepth);
    FreeAndNil(PickTarget);
    FreeAndNil(PickDepthTarget);
    TObject::Destroy();
}

void TRenderContext::Recreate() {
    if (Manager && Manager->Factory) Manager->Factory->RecreateContext(this);
}

void TRenderContext::ClearPickObjects() {
    PickObjects->Clear();
}

int TRenderContext::BeginScene() {
    if (OverlayRender) OverlayRender->BeginDraw();
    return 0;
}

void TRenderContext::EndScene(bool) {
    if ((RenderFlags & (rfShadowMap | rfDepthLayer)) != 0) return;
    if (OverlayRender) OverlayRender->EndDraw();
}

bool TRenderContext::Present() {
    if (OverlayRender) OverlayRender->DrawOverlayImage();
    return true;
}

void TRenderContext::SetPerspectiveOffCenter(double left, double right, double bottom, double top,
                                             double zNear, double zFar) {
    // Only records the bounds; no matrix is built here, so a back end's override has to set the
    // projection itself.
    Left = left;
    Right = right;
    Bottom = bottom;
    Top = top;
    Near = zNear;
    Far = zFar;
}

bool TRenderContext::SetViewportRect(const TRect& rect, bool, float minZ, float maxZ) {
    // The cached screen mapping depends on the viewport size, so projectRaw must refresh it before
    // the next projection.
    screenMatrixValid_ = false;
    X = 0;
    Y = 0;
    // Only the size of the rectangle is kept, its position becomes 0, 0: left 10, top 20, right
    // 650, bottom 500 gives 640 by 480 at the origin. A reversed rectangle gives size 0 instead of
    // wrapping to a huge unsigned value.
    Width = static_cast<std::uint32_t>(std::max(0, rect.Right - rect.Left));
    Height = static_cast<std::uint32_t>(std::max(0, rect.Bottom - rect.Top));
    ViewportRect = {0, 0, static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height)};
    MinZ = minZ;
    MaxZ = maxZ;
    return false;
}

std::string SetMatrixTypeError(int type) {
    return "PushMatrix for this matrix type (" + std::to_string(type) + ") is not supported";
}

std::string GetMatrixTypeError(int type) {
    return "GetMatrix for this matrix type (" + std::to_string(type) + ") is not supported";
}

void TRenderContext::RaiseSetMatrixType(int type) {
    throw Exception(SetMatrixTypeError(type));
}

void TRenderContext::RaiseGetMatrixType(int type) {
    throw Exception(GetMatrixTypeError(type));
}

// ---------------------------------------------------------------------------------------------
// Shader parameters

void TRenderContext::BuildShaderParameters(TShaderParameters* declared, TShaderParameters* target) {
    // Fills the target in two passes: first the automatic uniforms the shader declares with a
    // fitting type, then the values from the context's Parameters. What the shader does not
    // declare is left out.
    if (!declared || !target) return;
    for (const TUniformDefinition& d : UniformDefinitions) {
        TUniformVariable* found = declared->FindVariable(d.Name);
        if (found && IsInstanceOf(found, d.Declared->Type())) target->GetVariable(d.Name, *d.Supplied);
    }
    for (int i = 0; i < Parameters->Count; ++i) {
        TUniformVariable* p = Parameters->Variable(i);
        TUniformVariable* found = declared->FindVariable(p->Name);
        if (!found) continue;
        // Only a value of the class the shader declares (or a descendant) is sent: a value of
        // another type would reach the constant through the wrong setter.
        if (!IsInstanceOf(p, typeid(*found))) continue;
        const TBaseClass* cls = ClassOfObject(p);
        // A name already in the target is skipped, so an automatic uniform wins over a value of
        // the same name in Parameters.
        if (!cls || target->FindVariable(p->Name)) continue;
        // The copy is made with the class of the value, not the declared one, so a descendant
        // class keeps its own behaviour.
        TUniformVariable* copy = target->GetVariable(p->Name, *cls);
        copy->CopyValue(p);
    }
}

void TRenderContext::RemoveContextUniforms(TShaderParameters* parameters) {
    if (!parameters) return;
    auto removeAll = [parameters](const std::string& name) {
        // Repeats until the name is no longer found, which also handles a list holding it more
        // than once. It relies on RemoveVariable taking out at least one match per call.
        while (parameters->FindVariable(name))
            parameters->RemoveVariable(name);
    };
    for (const std::string& s : Samplers)
        removeAll(s);
    for (const TUniformDefinition& d : UniformDefinitions)
        removeAll(d.Name);
    // Names in Parameters are removed whatever their type, unlike in BuildShaderParameters, which
    // also compares classes.
    for (int i = 0; i < Parameters->Count; ++i)
        removeAll(Parameters->Variable(i)->Name);
}

bool IntersectRayWithPlane(const TVec3d& origin, const TVec3d& direction, const TVec3d& planePoint,
                           const TVec3d& planeNormal, TVec3d& point) {
    // Solves (origin + direction * t - planePoint) . planeNormal = 0 for t. Neither vector needs
    // unit length, and the output point is written only on success.
    double dn = direction.x * planeNormal.x + direction.y * planeNormal.y + direction.z * planeNormal.z;
    double lenD =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    double lenN = std::sqrt(planeNormal.x * planeNormal.x + planeNormal.y * planeNormal.y +
                            planeNormal.z * planeNormal.z);
    // A zero direction or normal defines no ray or plane, and would make the division below 0 / 0.
    if (lenD == 0 || lenN == 0) return false;
    // Dividing by both lengths leaves the cosine of the angle between direction and normal, so the
    // parallel test does not depend on how long the vectors are. It also keeps dn away from 0 for
    // the division that gives t.
    if (std::abs(dn / (lenD * lenN)) <= static_cast<double>(std::numeric_limits<float>::epsilon()))
        return false;
    TVec3d w{planePoint.x - origin.x, planePoint.y - origin.y, planePoint.z - origin.z};
    // From (0, 0, 10) along (0, 0, -2) to the plane z = 0 with normal (0, 0, 1): dn is -2, w .
    // normal is -10, t is 5 and the point is (0, 0, 0).
    double t = (w.x * planeNormal.x + w.y * planeNormal.y + w.z * planeNormal.z) / dn;
    // Negative t means the plane lies behind the origin. An origin on the plane gives t = 0 and
    // counts as a hit.
    if (t < 0) return false;
    point = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
    return true;
}

} // namespace render
