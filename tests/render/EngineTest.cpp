// The render engine, its managers and the base of the render context, on the recording back end.
#include "FakeRender.h"

#include "render/Registration.h"
#include "render/RenderContext.h"

#include "foundation/ClassRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using namespace render::fake;

// Goes through the engine's life: a refused creation, a real one, a repeated one and the release.
TEST(RenderEngine, CreatedOnceAndUnknownLibraryTypesRefused) {
    InstallFakeBackEnd();
    // The engine is one pointer for the whole process, so one left by an earlier test has to go
    // first; otherwise creation would be ignored.
    FreeRenderEngine();
    // The inner handler checks the message and throws again, so that the outer macro can still
    // check the type. Without the second throw the macro would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                CreateRenderEngine(1, nullptr, nullptr);
            } catch (const foundation::Exception& e) {
                EXPECT_STREQ(e.what(), "Unknown library type");
                throw;
            }
        },
        foundation::Exception);
    EXPECT_EQ(RenderEngine, nullptr);
    CreateRenderEngine(0, &Make2DRender<TFake2DRender>, nullptr);
    TRenderEngine* first = RenderEngine;
    ASSERT_NE(first, nullptr);
    // With an engine present the call changes nothing: the pointer stays, and the null render
    // classes do not replace those of the first call.
    CreateRenderEngine(0, nullptr, nullptr);
    EXPECT_EQ(RenderEngine, first);
    EXPECT_EQ(RenderEngine->Managers->OverlayRenderClass, &Make2DRender<TFake2DRender>);
    FreeRenderEngine();
    EXPECT_EQ(RenderEngine, nullptr);
}

// The resource lists are process-wide pointers that follow the manager created last, not the one
// whose context is current.
TEST(RenderEngine, ManagersSetAndClearTheProcessWideLists) {
    TFakeRenderSetup setup;
    TTexturesList* firstTextures = TextureResources;
    EXPECT_EQ(firstTextures, setup.Manager->ResourceManager->Textures);
    // Set by the fake factory, which makes shaders find their constants in the declarations of the
    // test.
    EXPECT_EQ(UniformLocator, &FakeUniformLocator);
    // The placeholders of every manager.
    ASSERT_NE(TextureResources->FindTexture("no texture"), nullptr);
    EXPECT_NE(dynamic_cast<TNoTexture*>(TextureResources->FindTexture("no texture")), nullptr);
    EXPECT_NE(dynamic_cast<TNoShader*>(ShaderResources->FindShader("no shader", "")), nullptr);

    // A second manager brings its own lists and puts them in place of the first one's.
    TContextManager* second = RenderEngine->Managers->AddManager();
    EXPECT_EQ(TextureResources, second->ResourceManager->Textures);
    EXPECT_NE(TextureResources, firstTextures);
    // Freeing a manager clears all five lists, even though another manager is still there.
    foundation::FreeObject(second);
    // The first manager remains, yet its lists are not put back; the pointers are null until
    // something sets them again.
    EXPECT_EQ(RenderEngine->Managers->Count, 1);
    EXPECT_EQ(TextureResources, nullptr);
    EXPECT_EQ(ShaderResources, nullptr);
    EXPECT_EQ(BufferResources, nullptr);
    EXPECT_EQ(SurfaceResources, nullptr);
    EXPECT_EQ(FontResources, nullptr);
}

// Frees a context that is both listed in its manager and current, and checks that neither keeps a
// pointer to it.
TEST(RenderEngine, AFreedContextLeavesItsManagerAndCurrentContext) {
    TFakeRenderSetup setup;
    EXPECT_EQ(setup.Manager->Count, 1);
    TRenderContext* other = setup.Manager->Factory->CreateContext({});
    EXPECT_EQ(setup.Manager->Count, 2);
    // Made current by hand, so that the context about to be freed is the one the global pointer
    // names.
    CurrentContext = other;
    foundation::FreeObject(other);
    EXPECT_EQ(setup.Manager->Count, 1);
    EXPECT_EQ(CurrentContext, nullptr);
    // The pointer became null and did not fall back to the remaining context, so the test sets it
    // itself.
    CurrentContext = setup.Context;
}

TEST(RenderContextBase, StartValuesAndTheFourteenUniformRows) {
    TFakeRenderSetup setup;
    TRenderContext* c = setup.Context;
    EXPECT_EQ(c->LightAttenuator.x, 1.0f);
    EXPECT_EQ(c->LightAttenuator.y, 0.0f);
    EXPECT_EQ(c->LightAttenuator.w, 0.0f);
    EXPECT_FLOAT_EQ(c->RefLevel, 0.2f);
    EXPECT_EQ(c->DebugValues.x, 0.0f);
    EXPECT_EQ(c->DebugValues.w, 0.0f);
    EXPECT_EQ(c->Samplers, (std::vector<std::string>{"reflection", "reflectionz", "shadow"}));
    EXPECT_NE(c->OverlayRender, nullptr);
    EXPECT_NE(c->ImmediateRender, nullptr);
    // One expected definition: the uniform's name, the class a shader declares for it, and the
    // class that supplies its value.
    struct Row {
        const char* name;
        std::string declared, supplied;
    };
    // The order counts, as the rows are compared with the definitions index by index.
    const Row rows[] = {
        {"g_WorldViewProjMatrix", "TMat4UniformVariable", "TWorldViewProjMatrixUniformVariable"},
        {"g_ViewMatrix", "TMat4UniformVariable", "TViewMatrixUniformVariable"},
        {"g_NormalMatrix", "TMat3UniformVariable", "TNormalMatrixUniformVariable"},
        {"g_CameraMatrix", "TMat4UniformVariable", "TCameraMatrixUniformVariable"},
        {"g_LightPos", "TVec3UniformVariable", "TLightPosUniformVariable"},
        {"g_LightAttenuator", "TVec4UniformVariable", "TLightAttenuatorUniformVariable"},
        {"g_DefLightPos", "TVec3UniformVariable", "TDefLightPosUniformVariable"},
        {"g_InvCameraMatrix", "TMat4UniformVariable", "TInvCameraMatrixUniformVariable"},
        {"g_LightTransform", "TMat4UniformVariable", "TLightTransformUniformVariable"},
        {"g_InvViewport", "TVec2UniformVariable", "TInvViewportUniformVariable"},
        {"g_ReflectionEnabled", "TFloatUniformVariable", "TReflectionEnabledUniformVariable"},
        {"g_SomeDebugValues", "TVec4UniformVariable", "TSomeDebugVariable"},
        {"g_WorldMatrix", "TMat4UniformVariable", "TWorldMatrixUniformVariable"},
        {"g_RefLevel", "TFloatUniformVariable", "TReflectionLevelUniformVariable"},
    };
    // Fatal on purpose: with fewer definitions than rows, the loop would read past the end.
    ASSERT_EQ(c->UniformDefinitions.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(c->UniformDefinitions[i].Name, rows[i].name);
        EXPECT_EQ(c->UniformDefinitions[i].Declared->ClassName(), rows[i].declared);
        EXPECT_EQ(c->UniformDefinitions[i].Supplied->ClassName(), rows[i].supplied);
        // The supplied variable is used where the declared one is expected, so its class must
        // descend from it.
        EXPECT_TRUE(c->UniformDefinitions[i].Supplied->InheritsFrom(*c->UniformDefinitions[i].Declared));
    }
}

// Bits 0x10 and 0x100 each hold back the flush, whatever else is set: 0x30 is 0x10 with 0x20, and
// 0x1E0 contains 0x100. The bits 0x20, 0x40 and 0x80 alone do not.
TEST(RenderContextBase, EndSceneFlushesTheOverlayUnlessShadowOrDepthPass) {
    TFakeRenderSetup setup;
    struct Case {
        std::uint32_t flags;
        bool flushed;
    };
    for (Case c : {Case{0, true}, Case{0x20, true}, Case{0x40, true}, Case{0x80, true}, Case{0x10, false},
                   Case{0x100, false}, Case{0x30, false}, Case{0x1E0, false}}) {
        SCOPED_TRACE(c.flags);
        setup.Context->SetRenderFlags(c.flags);
        // Cleared for each case, or the flush of an earlier case would be found again.
        FakeLog().clear();
        setup.Context->EndScene(true);
        bool flushed = std::find(FakeLog().begin(), FakeLog().end(), "Overlay.EndDraw") != FakeLog().end();
        EXPECT_EQ(flushed, c.flushed);
    }
    FakeLog().clear();
    // The flags are still 0x1E0 from the last case, and the overlay is begun and drawn all the
    // same; they matter for the flush in EndScene.
    setup.Context->BeginScene();
    EXPECT_TRUE(setup.Context->Present());
    EXPECT_EQ(FakeLog(), (std::vector<std::string>{"BeginScene", "Overlay.BeginDraw",
                                                   "Overlay.DrawOverlayImage", "Present"}));
}

// The resource lists are shared, so recreating a context that is not current must leave resources
// alone.
TEST(RenderContextBase, RecreateReleasesTheListsOnlyForTheCurrentContext) {
    TFakeRenderSetup setup;
    auto* t = static_cast<TFakeTexture*>(TextureResources->CreateTexture("a.jpg"));
    // The content does not matter: the fake creates a texture as soon as its image stream is not
    // empty.
    t->GetImageStream()->Assign({0xFF, 0xD8, 0xFF, 0xE0});
    t->EnsureCreated();
    ASSERT_TRUE(t->Created);
    // Created but not made current; the set-up's context stays the current one.
    TRenderContext* other = setup.Manager->Factory->CreateContext({});
    FakeLog().clear();
    other->Recreate();
    EXPECT_TRUE(t->Created);
    // The exact log also shows that no Destroy line was written for the texture.
    EXPECT_EQ(FakeLog(), (std::vector<std::string>{"RecreateContext", "ReleaseFrameResources"}));
    // The current context does release the lists, and the texture is destroyed exactly once.
    setup.Context->Recreate();
    EXPECT_FALSE(t->Created);
    EXPECT_EQ(t->DestroyCount, 1);
}

TEST(RenderRegistration, RegistersTheRenderClassesOnce) {
    RegisterRenderClasses();
    RegisterRenderClasses(); // a second call does nothing (registering twice would raise)
    // Each name must be found by its text; a class left out of the registration makes the lookup
    // throw, and the trace tells which one.
    for (const char* name : {"TRes",
                             "TShader",
                             "TNoShader",
                             "TTexture",
                             "TNoTexture",
                             "T2DTexture",
                             "TUniformVariable",
                             "TIntegerUniformVariable",
                             "TSamplerUniformVariable",
                             "TFloatUniformVariable",
                             "TBooleanUniformVariable",
                             "TVec2UniformVariable",
                             "TVec3UniformVariable",
                             "TVec4UniformVariable",
                             "TMat3UniformVariable",
                             "TMat3TUniformVariable",
                             "TMat4UniformVariable",
                             "TMat4TUniformVariable",
                             "TNormalMatrixUniformVariable",
                             "TWorldViewProjMatrixUniformVariable",
                             "TViewMatrixUniformVariable",
                             "TCameraMatrixUniformVariable",
                             "TTexture0UniformVariable",
                             "TShaderParameters",
                             "THLShader",
                             "TTexModuleState",
                             "TTexturesList",
                             "TShadersList",
                             "TBuffersList",
                             "TFontsList"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(foundation::FindBaseClass(name));
    }
    // The lookup ignores case. Addresses are compared because a class has one descriptor object.
    EXPECT_EQ(&foundation::FindBaseClass("t2dtexture"), &foundation::ClassOf<T2DTexture>());
}

} // namespace
