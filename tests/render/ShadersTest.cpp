// Shaders keyed by name and macros, uniform variables and their resolution, parameter lists built
// for a shader, and the texture stages of a material, on the recording back end.
#include "FakeRender.h"

#include "render/RenderContext.h"
#include "render/Shaders.h"

#include "foundation/KeyValueList.h"
#include "foundation/VirtualFS.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using namespace render::fake;
using foundation::ClassOf;

// Runs shaders, uniforms and texture stages against a fake device that writes the calls it gets as
// lines of text into one shared log. A test that needs the device builds TFakeRenderSetup first,
// enters in FakeShaderDeclarations what a shader name declares, then creates the shader, binds it
// or applies a list to it, and compares the log or the objects with what is expected. Count
// matches whole lines, so the expected text must be exact. Where earlier calls would disturb the
// comparison, the log is cleared just before the step under test.
int Count(const std::string& line) {
    return static_cast<int>(std::count(FakeLog().begin(), FakeLog().end(), line));
}

// The two lists hold the same macros in opposite order. Both must end as one text sorted by name,
// since that text and the shader name together identify the shader.
TEST(Shaders, MacrosInAnotherOrderGiveOneShader) {
    TFakeRenderSetup setup;
    foundation::TKeyValueList a, b;
    a.SetValue("TEXTURE", "1");
    a.SetValue("BUMP", "1");
    a.SetValue("SHADOWS", "0");
    b.SetValue("SHADOWS", "0");
    b.SetValue("BUMP", "1");
    b.SetValue("TEXTURE", "1");
    TShader* first = ShaderResources->GetShader("Render.SH", MacroText(a));
    TShader* second = ShaderResources->GetShader("Render.SH", MacroText(b));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Macros, "BUMP=1;SHADOWS=0;TEXTURE=1;");
    // A change in either half of the key, the macro text or the name, must give a different
    // shader.
    EXPECT_NE(ShaderResources->GetShader("Render.SH", ""), first);
    EXPECT_NE(ShaderResources->GetShader("GENSHADOW.SH", MacroText(a)), first);
    // Two lookups with equal macros may reach the device only once; a second line here would mean
    // the shader was built twice.
    EXPECT_EQ(Count("CreateShader(Render.SH,BUMP=1;SHADOWS=0;TEXTURE=1;)"), 1);
}

TEST(Shaders, TheNoShaderTakesTheFixedFunctionPath) {
    TFakeRenderSetup setup;
    TShader* none = ShaderResources->FindShader("no shader", "");
    ASSERT_NE(none, nullptr);
    // False tells the caller that no program is in use, yet Bound is still set, so Unbind has to
    // follow even after a Bind that returned false.
    EXPECT_FALSE(none->Bind(setup.Context));
    EXPECT_TRUE(none->Bound);
    none->Unbind(setup.Context);
    EXPECT_FALSE(none->Bound);
}

TEST(Shaders, LoadSourceSplitsAtTheFirstSeparator) {
    TFakeRenderSetup setup;
    auto* subs = foundation::ResourcesDirectory()->GetSubdirectories();
    foundation::TVirtualDirectory* dir = nullptr;
    // The directory is added only if the lookup fails, because the virtual file system may already
    // hold one; in either case dir points to it afterwards.
    if (!subs->FindDirectory("SHADERS", dir))
        dir = subs->AddDirectory<foundation::TResourcesDirectory>("SHADERS");
    auto add = [dir](const std::string& name, const std::string& text) {
        // The program's own source of that name gives way to the test's.
        if (int at = 0; dir->FindFileIndex(name, at)) dir->Delete(at);
        dir->AddFile<foundation::TMemoryFile>(name)->GetStream()->Assign(
            std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    add("RENDER", "vertex\n---\npixel --- more");
    add("VSONLY", "vertex only");
    // The shader name Render.SH leads to the file RENDER, so the extension is dropped and the case
    // of the letters may differ.
    auto* render = static_cast<THLShader*>(ShaderResources->GetShader("Render.SH", ""));
    render->LoadSource();
    // The text is cut at the first three dashes and nothing is trimmed: the line break before them
    // stays with the vertex part, the one after them with the pixel part, and the later dashes are
    // ordinary pixel text.
    EXPECT_EQ(render->VertexSource, "vertex\n");
    EXPECT_EQ(render->PixelSource, "\npixel --- more");
    auto* vs = static_cast<THLShader*>(ShaderResources->GetShader("VSOnly.SH", ""));
    vs->LoadSource();
    EXPECT_EQ(vs->VertexSource, "vertex only");
    // Without a separator the whole text is the vertex part and the pixel part stays empty.
    EXPECT_EQ(vs->PixelSource, "");
    // GetShader hands out an object even when no source exists; the failure shows only once the
    // source is loaded, as a flag and not as an exception.
    auto* missing = static_cast<THLShader*>(ShaderResources->GetShader("Missing.SH", ""));
    missing->LoadSource();
    EXPECT_TRUE(missing->CreateFailed);
    // The file system is global, so it is released here to keep the sources written above out of
    // other tests.
    foundation::FreeVirtualFS();
}

TEST(Uniforms, AnUndeclaredUniformFailsOnceAndCostsNothingAfterwards) {
    TFakeRenderSetup setup;
    // The first group belongs to the vertex part and the second to the pixel part; the same
    // uniform stands in both.
    FakeShaderDeclarations()["S"] = {{{"declared", &ClassOf<TFloatUniformVariable>()}},
                                     {{"declared", &ClassOf<TFloatUniformVariable>()}}};
    TShader* s = ShaderResources->CreateShader("S", "");
    auto* list = foundation::TBaseObject::New<TShaderParameters>(nullptr);
    auto* undeclared =
        static_cast<TFloatUniformVariable*>(list->GetVariable<TFloatUniformVariable>("undeclared"));
    auto* declared =
        static_cast<TFloatUniformVariable*>(list->GetVariable<TFloatUniformVariable>("declared"));
    declared->SetFloat(2.5f);
    int locates = 0;
    // The lambda below captures nothing, so it reaches the local count through this static
    // pointer. The pointer is set again on each run, as the count it refers to lives only as long
    // as the test body.
    static int* counter = nullptr;
    counter = &locates;
    UniformLocator = [](TShader* shader, const std::string& name, int& second) {
        ++*counter;
        return FakeUniformLocator(shader, name, second);
    };
    list->Apply(setup.Context, s);
    list->Apply(setup.Context, s);
    list->Apply(setup.Context, s);
    EXPECT_TRUE(undeclared->Failed);
    EXPECT_FALSE(declared->Failed);
    // Three applies but two lookups, one for each name: a found handle is kept, and a failed
    // lookup is remembered by Failed, so it is not tried again.
    EXPECT_EQ(locates, 2); // each resolved once
    // Both parts declare it: sent to both, each time.
    EXPECT_EQ(declared->Handle, 0);
    EXPECT_EQ(declared->SecondHandle, PixelIndexBase);
    // Three applies times two shader parts make six lines.
    EXPECT_EQ(Count("Set(S.declared=2.5)"), 6);
    // Resetting also forgets the failure, so the next apply looks up both names again and the
    // count goes from 2 to 4.
    list->ResetHandles();
    list->Apply(setup.Context, s);
    EXPECT_EQ(locates, 4);
    // The locator is global and the lambda writes to a local variable, so the usual one must be
    // back before the test ends.
    UniformLocator = &FakeUniformLocator;
    foundation::FreeObject(list);
}

TEST(Uniforms, AFailureWhileSendingMarksTheUniform) {
    TFakeRenderSetup setup;
    FakeShaderDeclarations()["S"] = {{{"g_WorldViewProjMatrix", &ClassOf<TMat4UniformVariable>()}}, {}};
    TShader* s = ShaderResources->CreateShader("S", "");
    auto* list = foundation::TBaseObject::New<TShaderParameters>(nullptr);
    // A matrix uniform asked while the model-view kind is refused by a broken back end.
    struct TThrowing : TMat4UniformVariable {
        // The name is declared for the vertex part, so the lookup succeeds and the exception comes
        // from the sending step alone.
        void SetValue(TRenderContext*, TShader*, int) override { throw foundation::Exception("device"); }
    };
    auto* u = foundation::TBaseObject::New<TThrowing>(list);
    u->Name = "g_WorldViewProjMatrix";
    list->Add(u);
    // Apply has to catch the exception itself and mark the variable, so that one uniform that
    // cannot be sent does not break off the drawing.
    EXPECT_NO_THROW(list->Apply(setup.Context, s));
    EXPECT_TRUE(u->Failed);
    foundation::FreeObject(list);
}

TEST(Uniforms, SettersCompareAndMatricesTrackTheIdentity) {
    foundation::TOwned<TMat4UniformVariable> m{foundation::TBaseObject::New<TMat4UniformVariable>(nullptr)};
    EXPECT_TRUE(m->IsIdentity);
    foundation::TMat4s t = foundation::IdentityMat4s;
    // Row 3 holds the translation, so this matrix moves by 2 along x and is no longer the
    // identity.
    t[3].x = 2;
    m->SetMat4(t);
    EXPECT_FALSE(m->IsIdentity);
    // The flag follows the value given and not the fact that a setter was called; texture stages
    // rely on it to leave out identity matrices.
    m->SetMat4(foundation::IdentityMat4s);
    EXPECT_TRUE(m->IsIdentity);
    m->SetMat4(t);
    m->SetIdentity();
    EXPECT_TRUE(m->IsIdentity);
    m->SetName("x");
    // Any handle other than -1 will do here; it shows whether SetName drops what was resolved for
    // the old name.
    m->Handle = 4;
    m->SetName("x");
    EXPECT_EQ(m->Handle, 4); // the same name keeps the handles
    m->SetName("y");
    EXPECT_EQ(m->Handle, -1);
}

TEST(ShaderParameters, GetVariableFindsByNameWhateverTheClass) {
    foundation::TOwned<TShaderParameters> p{foundation::TBaseObject::New<TShaderParameters>(nullptr)};
    // The first request for a name creates the variable. Later requests return the same object
    // whatever class they ask for, so a static cast to the requested class holds only if the name
    // was created with it.
    TUniformVariable* f = p->GetVariable<TFloatUniformVariable>("x");
    EXPECT_EQ(p->GetVariable<TVec4UniformVariable>("x"), f);
    EXPECT_NE(dynamic_cast<TFloatUniformVariable*>(p->GetVariable<TVec4UniformVariable>("x")), nullptr);
    p->GetVariable<TVec4UniformVariable>("y");
    auto* second = foundation::TBaseObject::New<TIntegerUniformVariable>(p.get());
    second->Name = "x";
    // Add accepts a name that is already in the list, so two variables called x exist from here
    // on.
    p->Add(second);
    EXPECT_EQ(p->FindVariable("x"), second); // from the end
    p->RemoveVariable("x");
    EXPECT_EQ(p->FindVariable("x"), f);
    // Three variables were added and RemoveVariable took out only the last x, which leaves the
    // first x and y.
    EXPECT_EQ(p->Count, 2);
}

TEST(ShaderParameters, BuildParametersCopiesOnlyDeclaredCompatibleParameters) {
    TFakeRenderSetup setup;
    FakeShaderDeclarations()["S"] = {
        {{"g_WorldViewProjMatrix", &ClassOf<TMat4UniformVariable>()},
         {"g_LightPos", &ClassOf<TVec4UniformVariable>()}, // declared with an incompatible class
         {"g_Tint", &ClassOf<TVec4UniformVariable>()},
         {"g_Level", &ClassOf<TVec4UniformVariable>()}},
        {{"g_NormalMatrix", &ClassOf<TMat3UniformVariable>()},
         {"g_RefLevel", &ClassOf<TFloatUniformVariable>()}}};
    TRenderContext* c = setup.Context;
    auto* tint =
        static_cast<TVec4UniformVariable*>(c->Parameters->GetVariable<TVec4UniformVariable>("g_Tint"));
    tint->SetVec4({1, 2, 3, 4});
    // The name matches but a float cannot fill a vec4, so this one must not be copied; the next
    // one is left out because the shader does not declare it.
    c->Parameters->GetVariable<TFloatUniformVariable>("g_Level"); // the shader declares a vec4
    c->Parameters->GetVariable<TFloatUniformVariable>("g_Unused");
    auto* s = static_cast<TFakeShader*>(ShaderResources->CreateShader("S", ""));
    // The first Bind builds the shader's own parameter list and applies it, so the values are in
    // the log as soon as it returns.
    ASSERT_TRUE(s->Bind(c));
    ASSERT_NE(s->Parameters, nullptr);
    std::vector<std::string> names, classes;
    for (int i = 0; i < s->Parameters->Count; ++i) {
        names.push_back(s->Parameters->Variable(i)->Name);
        classes.push_back(s->Parameters->Variable(i)->ClassName());
    }
    // Variables the renderer fills itself come first, in the order of declaration, followed by
    // those copied from the context. g_LightPos is missing because of its declared class.
    EXPECT_EQ(names,
              (std::vector<std::string>{"g_WorldViewProjMatrix", "g_NormalMatrix", "g_RefLevel", "g_Tint"}));
    EXPECT_EQ(classes,
              (std::vector<std::string>{"TWorldViewProjMatrixUniformVariable", "TNormalMatrixUniformVariable",
                                        "TReflectionLevelUniformVariable", "TVec4UniformVariable"}));
    auto* copy = static_cast<TVec4UniformVariable*>(s->Parameters->FindVariable("g_Tint"));
    // The shader owns a separate variable with the value taken over, so freeing its list cannot
    // touch the context's own.
    EXPECT_NE(copy, tint);
    EXPECT_EQ(copy->Value.w, 4.0f);
    EXPECT_EQ(Count("Set(S.g_Tint=1,2,3,4)"), 1);
    EXPECT_EQ(Count("Set(S.g_RefLevel=0.2)"), 1);
    // A second bind only applies the list.
    FakeLog().clear();
    s->Bind(c);
    EXPECT_EQ(Count("Set(S.g_Tint=1,2,3,4)"), 1);
    EXPECT_EQ(s->Parameters->Count, 4);
    // A lost device drops the list; the next bind builds it again.
    s->ReleaseDeviceObject();
    EXPECT_EQ(s->Parameters, nullptr);
    s->Bind(c);
    ASSERT_NE(s->Parameters, nullptr);
    EXPECT_EQ(s->Parameters->Count, 4);
}

TEST(ShaderParameters, RemoveContextUniformsLeavesWhatTheMaterialSupplies) {
    TFakeRenderSetup setup;
    TRenderContext* c = setup.Context;
    // A name that the context itself holds counts as supplied by the context, so g_Global has to
    // go from the list below.
    c->Parameters->GetVariable<TFloatUniformVariable>("g_Global");
    foundation::TOwned<TShaderParameters> p{foundation::TBaseObject::New<TShaderParameters>(nullptr)};
    // All are floats, even the one named like a matrix, which shows that removal goes by name and
    // not by class. "levels" stays although it resembles g_RefLevel.
    for (const char* name : {"g_Diffuse", "shadow", "g_WorldViewProjMatrix", "g_Global", "baseMap",
                             "reflection", "g_RefLevel", "levels"})
        p->GetVariable<TFloatUniformVariable>(name);
    c->RemoveContextUniforms(p.get());
    std::vector<std::string> left;
    for (int i = 0; i < p->Count; ++i)
        left.push_back(p->Variable(i)->Name);
    EXPECT_EQ(left, (std::vector<std::string>{"g_Diffuse", "baseMap", "levels"}));
}

TEST(TexModuleState, StagesBindSamplersAndOnlyNonIdentityMatrices) {
    TFakeRenderSetup setup;
    FakeShaderDeclarations()["S"] = {
        {{"g_TextureMatrix0", &ClassOf<TMat4UniformVariable>()},
         {"g_TextureMatrix1", &ClassOf<TMat4UniformVariable>()}},
        {{"baseMap", &ClassOf<TSamplerUniformVariable>()}, {"bumpMap", &ClassOf<TSamplerUniformVariable>()}}};
    foundation::TOwned<TTexModuleState> state{foundation::TBaseObject::New<TTexModuleState>(nullptr)};
    // All eight stages exist from the start, each with a numbered matrix name and a placeholder
    // texture instead of null; Count says how many are in use.
    EXPECT_EQ(state->Capacity, 8);
    ASSERT_EQ(state->Stages.size(), 8u);
    EXPECT_EQ(state->Stages[3].Matrix->Name, "g_TextureMatrix3");
    EXPECT_EQ(state->Stages[0].Texture, TextureResources->FindTexture("no texture"));
    state->Count = 2;
    state->Stages[0].Sampler->Name = "baseMap";
    state->Stages[1].Sampler->Name = "bumpMap";
    auto* base = TextureResources->AddResource<TFakeRenderTarget>("base");
    auto* bump = TextureResources->AddResource<TFakeRenderTarget>("bump");
    // The stage is found by its sampler name, so the order of the calls does not matter, and
    // "other" matches no stage and changes nothing.
    state->SetStageTexture("bumpMap", bump);
    state->SetStageTexture("baseMap", base);
    state->SetStageTexture("other", base);
    foundation::TMat4s scale = foundation::IdentityMat4s;
    // Only stage 1 gets a scale. Stage 0 keeps the identity, so its matrix must not appear in the
    // log.
    scale[0].x = 2;
    state->Stages[1].Matrix->SetMat4(scale);
    auto* s = static_cast<TFakeShader*>(ShaderResources->CreateShader("S", ""));
    ASSERT_TRUE(s->Bind(setup.Context));
    FakeLog().clear();
    state->Apply(setup.Context, s);
    // Textures are created when first bound, and each sampler receives its stage number. The
    // matrix of stage 1 goes out as kind 17, since the texture kinds start at 16.
    EXPECT_EQ(FakeLog(), (std::vector<std::string>{
                             "Create(base)", "SetTexture(0,base)", "Set(S.baseMap=stage0)", "Create(bump)",
                             "SetTexture(1,bump)", "Set(S.bumpMap=stage1)", "SetMatrixOfTypeSingle(17)",
                             "Set(S.g_TextureMatrix1=2,0,0,0;0,1,0,0;0,0,1,0;0,0,0,1)"}));
    FakeLog().clear();
    // Both textures are taken off, but only the matrix that was set is put back, so kind 16 does
    // not appear.
    state->Unapply(setup.Context, s);
    EXPECT_EQ(FakeLog(),
              (std::vector<std::string>{"SetTexture(0,nil)", "SetTexture(1,nil)", "SetMatrixOfType(17)"}));
    // Without a bound shader only the textures are bound.
    s->Unbind(setup.Context);
    FakeLog().clear();
    // The Create lines are gone because the textures exist by now, and without a bound shader
    // neither samplers nor matrices are sent.
    state->Apply(setup.Context, s);
    EXPECT_EQ(FakeLog(), (std::vector<std::string>{"SetTexture(0,base)", "SetTexture(1,bump)"}));
    state->Reset();
    EXPECT_EQ(state->Count, 0);
    EXPECT_TRUE(state->Stages[1].Matrix->IsIdentity);
    EXPECT_EQ(state->Stages[0].Texture, TextureResources->FindTexture("no texture"));
}

} // namespace
