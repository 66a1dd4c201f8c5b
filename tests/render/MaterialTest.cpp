// Materials: shader choice, the XML and the cluster form of material files, applying on the
// recording back end, material lists with their folders and files, and material links.
#include "FakeRender.h"

#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

using namespace render;
using namespace render::fake;
using foundation::TBaseObject;
using foundation::TOwned;
namespace fs = std::filesystem;

const fs::path dataDir = VALTIRO_TEST_DATA;

// A context that keeps the last device material it was given.
class TMaterialContext : public TFakeContext {
public:
    using TFakeContext::TFakeContext;
    TDeviceMaterial Last;
    int BlendSource = 0, BlendDestination = 0;
    void SetMaterial(const TDeviceMaterial& m) override {
        Last = m;
        TFakeContext::SetMaterial(m);
    }
    void SetBlendFactors(int source, int destination) override {
        BlendSource = source;
        BlendDestination = destination;
    }
};

struct TMaterialFixture : ::testing::Test {
    TFakeRenderSetup setup;
    TMaterialContext* context = nullptr;
    TOwned<TMaterialList> list{TBaseObject::New<TMaterialList>(nullptr)};
    TRenderPass pass;

    TMaterialFixture() {
        RegisterRenderClasses();
        context = new TMaterialContext(setup.Manager, &Make2DRender<TFake2DRender>, &Make2DRender<T2DRender>);
        setup.Manager->Add(context);
        pass.Context = context;
        PixelShaderMajor = 3;
        ShadersEnabled = true;
        ForceDiffuseOnly = false;
        Wireframe = false;
    }
    ~TMaterialFixture() override {
        list.reset();
        PixelShaderMajor = 3;
        ShadersEnabled = true;
        ProjectMaterials = nullptr;
    }
    TColorMaterial* Textured(const std::string& name, bool base, bool bump) {
        auto* m = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
        m->SetName(name);
        if (base) m->Textures->SetTexture("baseMap", TextureResources->GetTexture(name + ".jpg"));
        if (bump) m->Textures->SetTexture("bumpMap", TextureResources->GetTexture(name + "_bump.jpg"));
        return m;
    }
};

TEST_F(TMaterialFixture, ShaderChoiceByFlagsTexturesAndDevice) {
    TColorMaterial* both = Textured("both", true, true);
    TColorMaterial* plain = Textured("plain", false, false);
    TColorMaterial* unlit = Textured("unlit", true, false);
    unlit->Unlit = 1;
    struct {
        TMaterial* material;
        std::uint32_t flags;
        int major;
        const char* shader;
        const char* macros;
    } cases[] = {
        {both, 0x20 | 0x40 | 0x100, 3, "Render.SH",
         "BUMP=1;OUTPUT_DEPTH=1;REFLECTIONS=1;SHADOWS=1;TEXTURE=1;"},
        {both, 0x20 | 0x40 | 0x100, 2, "Render.SH", "BUMP=1;REFLECTIONS=1;SHADOWS=1;TEXTURE=1;"},
        {plain, 0x20, 3, "Render.SH", "SHADOWS=1;"},
        {plain, 0, 3, "Render.SH", ""},
        {unlit, 0x20 | 0x40 | 0x100, 3, "Render.SH", "DIFFUSEONLY=1;TEXTURE=1;"},
        {both, 0x10 | 0x20, 3, "GENSHADOW.SH", ""},
        {unlit, 0x10, 3, "GENSHADOW.SH", ""},
    };
    for (const auto& c : cases) {
        PixelShaderMajor = c.major;
        c.material->RenderFlags = c.flags;
        c.material->UpdateShader();
        ASSERT_NE(c.material->Shader, nullptr);
        EXPECT_EQ(c.material->Shader->Name, c.shader) << c.material->Name << " " << c.flags;
        EXPECT_EQ(c.material->Shader->Macros, c.macros) << c.material->Name << " " << c.flags;
    }
    ForceDiffuseOnly = true;
    plain->RenderFlags = 0x20;
    plain->UpdateShader();
    EXPECT_EQ(plain->Shader->Macros, "DIFFUSEONLY=1;");
    ForceDiffuseOnly = false;

    // The internal transparent material chooses at once, and like any other in a shadow-map pass.
    TOwned<TInternalTransparentMaterial> glass(TBaseObject::New<TInternalTransparentMaterial>(nullptr));
    ASSERT_NE(glass->Shader, nullptr);
    EXPECT_EQ(glass->Shader->Name, "VSONLY.SH");
    EXPECT_EQ(glass->Shader->Macros, "");
    glass->SetRenderFlags(0x10);
    EXPECT_EQ(glass->Shader->Name, "GENSHADOW.SH");
    glass->SetRenderFlags(0x20);
    EXPECT_EQ(glass->Shader->Name, "VSONLY.SH");
}

// The unlit-shading flag turns every material to its unlit program at its next Apply, and back
// once it is cleared; the material's own choice by flags and textures stays.
TEST_F(TMaterialFixture, UnlitShadingIsChosenAtTheNextApplyWhileTheFlagIsSet) {
    TColorMaterial* lit = Textured("lit", true, false);
    context->RenderFlags = 0x20;
    lit->Apply(pass, false);
    lit->Unapply(pass);
    ASSERT_NE(lit->Shader, nullptr);
    EXPECT_EQ(lit->Shader->Macros, "SHADOWS=1;TEXTURE=1;");
    UnlitShading = true;
    lit->Apply(pass, false);
    lit->Unapply(pass);
    UnlitShading = false;
    EXPECT_EQ(lit->Shader->Macros, "DIFFUSEONLY=1;TEXTURE=1;");
    lit->Apply(pass, false);
    lit->Unapply(pass);
    EXPECT_EQ(lit->Shader->Macros, "SHADOWS=1;TEXTURE=1;");
    context->RenderFlags = 0;
}

TEST_F(TMaterialFixture, XmlMaterialFileReadsColoursLevelsAndOnlyEnabledMaps) {
    TColorMaterial* m = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    m->LoadFromFile((dataDir / "marble.qm").string(), 0, 1);
    EXPECT_EQ(m->Name, "Marble");                    // the element's name wins over the file name
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Power, 64.0f); // Shininess 0,5 x 128
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Diffuse.x, 0.8f);
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Diffuse.w, 0.99f);
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Ambient.z, 0.25f);
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Specular.y, 0.5f);
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Specular.w, 1.0f); // not given: kept
    EXPECT_FLOAT_EQ(m->Levels.x, 0.3f);
    EXPECT_FLOAT_EQ(m->Levels.y, 0.9f);
    EXPECT_FLOAT_EQ(m->Levels.z, 0.25f);
    EXPECT_FLOAT_EQ(m->RB[0], 0.1f);
    EXPECT_FLOAT_EQ(m->RB[1], 0.2f);
    // The base map by its bare file name; the disabled bump map is left out.
    TTexture* base = m->Textures->GetTexture("baseMap");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Name, "marble.jpg");
    EXPECT_EQ(m->Textures->GetTexture("bumpMap"), nullptr);
    // The shader was chosen after the load.
    ASSERT_NE(m->Shader, nullptr);
    EXPECT_EQ(m->Shader->Macros, "TEXTURE=1;");
    EXPECT_TRUE(m->IsTransparent(false));

    // A map element without "Disabled" is ignored; Disabled="false" is read.
    TempFolder temp;
    struct {
        const char* attribute;
        bool read;
    } cases[] = {
        {"", false}, {" Disabled=\"false\"", true}, {" Disabled=\"0\"", true}, {" Disabled=\"true\"", false}};
    for (const auto& c : cases) {
        const fs::path file = temp.path / "map.qm";
        WriteWholeFile(file, std::string("<Material><ShaderMaterial><Texture") + c.attribute +
                                 "><Texture File=\"wood.jpg\"/></Texture></ShaderMaterial></Material>");
        TColorMaterial* t = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
        t->LoadFromFile(file.string(), 0, 1);
        EXPECT_EQ(t->Name, "map");
        EXPECT_EQ(t->Textures->GetTexture("baseMap") != nullptr, c.read) << c.attribute;
    }
    // Not XML and not a cluster file: an error, the material keeps its colours.
    WriteWholeFile(temp.path / "bad.qm", "<Material><unclosed");
    TColorMaterial* bad = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    EXPECT_THROW(bad->LoadFromFile((temp.path / "bad.qm").string(), 0, 1), std::exception);
    EXPECT_FLOAT_EQ(bad->DeviceMaterial.Power, 128.0f);
}

TEST(MaterialXml, NumbersTakeEitherDecimalSeparator) {
    struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"0.5", true, 0.5}, {"0,5", true, 0.5}, {" 2 ", true, 2},    {"-1,25", true, -1.25},
                 {"", false, 0},     {"abc", false, 0},  {"1.2.3", false, 0}, {"nan", false, 0}};
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(ParseXmlNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(TMaterialFixture, ClusterMaterialFileIsRewrittenByteForByte) {
    const fs::path file = dataDir / "tiles.qm";
    TColorMaterial* m = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    // Without the ID map the objects take the stored IDs, so that the same bytes come out again.
    m->LoadFromFile(file.string(), 0, 0);
    EXPECT_EQ(m->Name, "tiles");
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Diffuse.x, 0.9f);
    EXPECT_FLOAT_EQ(m->DeviceMaterial.Power, 32.0f);
    EXPECT_FLOAT_EQ(m->Levels.y, 0.8f);
    EXPECT_FLOAT_EQ(m->RB[1], 0.5f);
    ASSERT_EQ(m->Textures->Count, 1);
    EXPECT_EQ(m->Textures->Info(0)->UniformName, "baseMap");
    EXPECT_EQ(m->Textures->Info(0)->HasMatrix, 1);
    EXPECT_DOUBLE_EQ(m->Textures->Info(0)->Matrix[0][0], 2.0);
    foundation::TMemoryStream out;
    foundation::SaveClusterFile(out, m, 0, ctMaterial, 0, true);
    const std::string original = ReadWholeFile(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size())),
              original);
}

// Reads every record and group of a cluster file into one list: "tag:length" and "group:role".
class TRecordLog : public TBaseObject, public foundation::IClusteredIO {
public:
    std::vector<std::string> Lines;
    void Write(foundation::TClusterWriteContext&) override {}
    int ReadRecord(foundation::TClusterReadContext& context) override {
        char line[64];
        std::snprintf(line, sizeof line, "%X:%d", context.Reader->Tag(), context.Reader->DataLength());
        Lines.push_back(line);
        return foundation::rrHandled;
    }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                         const std::string&, const std::string&, std::uint32_t) override {
        char line[64];
        std::snprintf(line, sizeof line, "group:%X", role);
        Lines.push_back(line);
        return this;
    }
};

TEST(MaterialFiles, TheClusterSampleFollowsTheRecordTable) {
    foundation::TMemoryStream stream;
    stream.LoadFromFile(dataDir / "tiles.qm");
    ASSERT_GE(stream.Size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 3), "qp3");
    TOwned<TRecordLog> log(TBaseObject::New<TRecordLog>(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(stream, log.get(), 0, ctMaterial), foundation::clrOK);
    // The colour material's three records, then the material's own, then its info and textures;
    // the texture info with its uniform, texture name and matrix.
    const std::vector<std::string> expect{"101902:68",    "101903:12", "101904:8",     "101201:4",
                                          "101801:5",     "101901:1",  "group:101806", "group:101803",
                                          "group:101704", "101701:7",  "101702:10",    "101703:128"};
    std::size_t at = 0;
    for (const std::string& line : log->Lines)
        if (at < expect.size() && line == expect[at]) ++at;
    EXPECT_EQ(at, expect.size()) << "missing " << (at < expect.size() ? expect[at] : "") << " in "
                                 << ::testing::PrintToString(log->Lines);
    // The root's own records come first, in this order.
    ASSERT_GE(log->Lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(log->Lines.begin(), log->Lines.begin() + 6),
              std::vector<std::string>(expect.begin(), expect.begin() + 6));
}

// Writes tests/render/data/tiles.qm anew (run by hand with --gtest_also_run_disabled_tests).
TEST_F(TMaterialFixture, DISABLED_WriteClusterSample) {
    TColorMaterial* m = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    m->SetName("tiles");
    m->DeviceMaterial.Diffuse = {0.9f, 0.85f, 0.8f, 1};
    m->DeviceMaterial.Ambient = {0.2f, 0.2f, 0.2f, 1};
    m->DeviceMaterial.Power = 32;
    m->Levels = {0.2f, 0.8f, 0.4f};
    m->RB[0] = 0.25f;
    m->RB[1] = 0.5f;
    foundation::TMat4d scale = foundation::IdentityMat4d;
    scale[0][0] = 2;
    scale[1][1] = 2;
    m->Textures->SetTextureMatrix("baseMap", scale);
    foundation::TMemoryStream out;
    foundation::SaveClusterFile(out, m, 0, ctMaterial, 0, true);
    out.SaveToFile(dataDir / "tiles.qm");
}

TEST_F(TMaterialFixture, TexturesMatricesAndRenderTargetsOfAMaterial) {
    TColorMaterial* m = Textured("floor", true, false);
    TTexture* base = m->Textures->GetTexture("baseMap");
    foundation::TMat4d twice = foundation::IdentityMat4d;
    twice[0][0] = 2;
    m->Textures->SetTextureMatrix("baseMap", twice);
    EXPECT_EQ(m->Textures->FindInfo("baseMap")->HasMatrix, 1);
    m->Textures->SetTextureMatrix("baseMap", foundation::IdentityMat4d);
    EXPECT_EQ(m->Textures->FindInfo("baseMap")->HasMatrix, 0);
    // A matrix without a texture: an info with "no texture", which counts as none.
    m->Textures->SetTextureMatrix("detailMap", twice);
    EXPECT_EQ(m->Textures->GetTexture("detailMap"), nullptr);
    EXPECT_EQ(m->Textures->FindInfo("detailMap")->GetName(), "detailMap(no texture)");
    EXPECT_EQ(m->Textures->FindInfo("baseMap")->GetName(), "baseMap(floor.jpg)");

    // Command 43 collects every texture.
    foundation::TEnumTexturesParams params;
    m->ExecuteCommand(foundation::cmEnumTextures, &params);
    ASSERT_EQ(params.Items->Count, 2);
    EXPECT_EQ(params.Items->GetItem(0), base);

    // A render target read for an info: a 2 x 2 target of that name, single level; the texture it
    // replaces stays in the textures list.
    TColorMaterial* mirror = Textured("mirror", true, false);
    TTexture* old = mirror->Textures->GetTexture("baseMap");
    mirror->Textures->FindInfo("baseMap")->Change(2);
    foundation::TMemoryStream stream;
    {
        // Write a target in place of the image texture, then read the material back.
        auto* target = TextureResources->CreateRenderTarget("MirrorTarget", 64, 64, fmtA8R8G8B8, true);
        mirror->Textures->SetTexture("baseMap", target);
        foundation::SaveClusterFile(stream, mirror, 0, ctMaterial, 0, true);
        mirror->Textures->SetTexture("baseMap", old);
    }
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    TColorMaterial* copy = static_cast<TColorMaterial*>(list->AddMaterial(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(stream, copy, 0, ctMaterial), foundation::clrOK);
    auto* read = dynamic_cast<TRenderTarget2DTexture*>(copy->Textures->GetTexture("baseMap"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Name, "MirrorTarget");
    EXPECT_GE(TextureResources->IndexOfName("mirror.jpg"), 0);
}

TEST_F(TMaterialFixture, AlphaBelowOneBlendsAndIsTransparent) {
    struct {
        float alpha;
        bool blends;
    } cases[] = {{0.99f, true}, {1.0f, false}, {1.5f, false}, {0.0f, true}};
    for (const auto& c : cases) {
        TColorMaterial* m = list->AddColorMaterial("a");
        m->DeviceMaterial.Diffuse.w = c.alpha;
        EXPECT_EQ(m->IsTransparent(false), c.blends) << c.alpha;
        EXPECT_TRUE(m->IsTransparent(true));
        FakeLog().clear();
        m->Apply(pass, false);
        EXPECT_EQ(context->AlphaBlend, c.blends) << c.alpha;
        if (c.blends) {
            EXPECT_EQ(context->BlendSource, 5);
            EXPECT_EQ(context->BlendDestination, 6);
        }
        m->Unapply(pass);
        EXPECT_FALSE(context->AlphaBlend);
    }
}

TEST_F(TMaterialFixture, EffectiveColoursOfTheFixedFunctionPath) {
    TColorMaterial* m = list->AddColorMaterial("colours");
    m->DeviceMaterial.Ambient = {0.5f, 0.2f, 0.0f, 0.7f};
    m->DeviceMaterial.Diffuse = {0.6f, 0.4f, 0.2f, 1.0f};
    m->DeviceMaterial.Specular = {1.0f, 0.5f, 0.0f, 0.3f};
    m->DeviceMaterial.Emissive = {0.1f, 0.2f, 0.3f, 0.4f};
    m->DeviceMaterial.Power = 20;

    // A bound shader gets the colours unchanged.
    m->Apply(pass, false);
    ASSERT_TRUE(m->Shader && m->Shader->Bound);
    EXPECT_FLOAT_EQ(context->Last.Ambient.x, 0.5f);
    m->Unapply(pass);

    // The fixed-function pipeline gets the table.
    ShadersEnabled = false;
    m->Apply(pass, false);
    const TDeviceMaterial& e = context->Last;
    EXPECT_FLOAT_EQ(e.Ambient.x, std::pow(0.5f * 0.85f, 1.1f));
    EXPECT_FLOAT_EQ(e.Ambient.y, std::pow(0.2f * 0.85f, 1.1f));
    EXPECT_FLOAT_EQ(e.Ambient.z, 0.0f); // base 0
    EXPECT_FLOAT_EQ(e.Ambient.w, 0.7f); // alpha unchanged
    EXPECT_FLOAT_EQ(e.Diffuse.x, 0.6f);
    EXPECT_FLOAT_EQ(e.Specular.x, 0.3f);
    EXPECT_FLOAT_EQ(e.Specular.y, 0.15f);
    EXPECT_FLOAT_EQ(e.Specular.w, 0.3f);
    EXPECT_FLOAT_EQ(e.Emissive.z, 0.3f);
    EXPECT_FLOAT_EQ(e.Power, 20.0f);
    m->Unapply(pass);

    // Highlight: blue at half alpha, blending on.
    m->Apply(pass, true);
    EXPECT_FLOAT_EQ(context->Last.Diffuse.z, 1.0f);
    EXPECT_FLOAT_EQ(context->Last.Diffuse.w, 0.5f);
    EXPECT_TRUE(context->AlphaBlend);
    m->Unapply(pass);

    // Unlit without textures or shader: lighting off and the diffuse colour as texture factor.
    m->Unlit = 1;
    FakeLog().clear();
    m->Apply(pass, false);
    EXPECT_NE(std::find(FakeLog().begin(), FakeLog().end(), "SetLighting(false)"), FakeLog().end());
    const std::uint32_t factor = 0xFFu << 24 | 153u << 16 | 102u << 8 | 51u;
    EXPECT_NE(
        std::find(FakeLog().begin(), FakeLog().end(), "SetTextureFactor(" + std::to_string(factor) + ")"),
        FakeLog().end());
    m->Unapply(pass);
    EXPECT_NE(std::find(FakeLog().begin(), FakeLog().end(), "SetLighting(true)"), FakeLog().end());
}

TEST_F(TMaterialFixture, ParametersFeedColoursAndSamplers) {
    FakeShaderDeclarations()["Render.SH"] = {{{"g_Diffuse", &foundation::ClassOf<TVec4UniformVariable>()},
                                              {"g_Power", &foundation::ClassOf<TFloatUniformVariable>()}},
                                             {{"baseMap", &foundation::ClassOf<TSamplerUniformVariable>()},
                                              {"levels", &foundation::ClassOf<TVec3UniformVariable>()}}};
    TColorMaterial* m = Textured("stone", true, false);
    m->DeviceMaterial.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    m->Levels = {1, 2, 3};
    context->RenderFlags = rfMaterialBatch; // as when batches are drawn: the shader is chosen
    FakeLog().clear();
    ASSERT_TRUE(m->Apply(pass, false));
    ASSERT_NE(m->Parameters, nullptr);
    auto has = [](const std::string& line) {
        return std::find(FakeLog().begin(), FakeLog().end(), line) != FakeLog().end();
    };
    EXPECT_TRUE(has("Set(Render.SH.g_Diffuse=0.25,0.5,0.75,1)"));
    EXPECT_TRUE(has("Set(Render.SH.g_Power=128)"));
    EXPECT_TRUE(has("Set(Render.SH.levels=1,2,3)"));
    EXPECT_EQ(m->TexState->Count, 1);
    EXPECT_EQ(m->TexState->Stages[0].Texture, m->Textures->GetTexture("baseMap"));
    m->Unapply(pass);
}

TEST_F(TMaterialFixture, HashAndPropertiesDescribeTheMaterial) {
    TColorMaterial* a = list->AddColorMaterial("a");
    TColorMaterial* b = list->AddColorMaterial("b");
    a->ComputeHash();
    b->ComputeHash();
    EXPECT_EQ(a->Hash, b->Hash); // the name takes no part
    b->Levels.x = 0.5f;
    b->ComputeHash();
    EXPECT_NE(a->Hash, b->Hash);
    TPropertyWriter w;
    a->WriteProperties(w);
    // Class name, name, unlit, no textures, then 68 + 12 + 8 bytes.
    EXPECT_EQ(w.Bytes.size(), (4 + 14) + (4 + 1) + 1 + 4 + 68 + 12 + 8);
}

TEST_F(TMaterialFixture, RecordsRoundTripThroughAProjectList) {
    TColorMaterial* m = Textured("wall", true, false);
    m->DeviceMaterial.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, list.get(), 1, 5, 0, true);
    TOwned<TMaterialList> copy(TBaseObject::New<TMaterialList>(nullptr));
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    ASSERT_EQ(foundation::LoadClusterFile(stream, copy.get(), 0, 5), foundation::clrOK);
    ASSERT_EQ(copy->Count, 1);
    auto* c = dynamic_cast<TColorMaterial*>(copy->Material(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name, "wall");
    EXPECT_FLOAT_EQ(c->DeviceMaterial.Diffuse.w, 0.4f);
    // The texture is taken by name from the loaded textures.
    EXPECT_EQ(c->Textures->GetTexture("baseMap"), m->Textures->GetTexture("baseMap"));
}

TEST_F(TMaterialFixture, LoadFolderAddsTheGoodFilesOnly) {
    TempFolder temp;
    fs::copy_file(dataDir / "marble.qm", temp.path / "good.qm");
    WriteWholeFile(temp.path / "broken.qm", "qp3 this is no cluster file");
    WriteWholeFile(temp.path / "notes.txt", "not a material");
    list->LoadFolder((temp.path / "").string(), false, false, true);
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(list->Material(0)->Name, "good"); // renamed to its file

    // Subfolders with recursive, never through a link to a folder.
    fs::create_directories(temp.path / "sub");
    fs::copy_file(dataDir / "marble.qm", temp.path / "sub" / "deep.qm");
    const fs::path outside = temp.path.string() + "-outside";
    fs::create_directories(outside);
    fs::copy_file(dataDir / "marble.qm", outside / "elsewhere.qm", fs::copy_options::overwrite_existing);
    fs::create_directory_symlink(outside, temp.path / "link");
    fs::create_directory_symlink(temp.path, temp.path / "sub" / "loop");
    TOwned<TMaterialList> all(TBaseObject::New<TMaterialList>(nullptr));
    all->LoadFolder(temp.path.string(), true, false, true);
    std::vector<std::string> names;
    for (int i = 0; i < all->Count; ++i)
        names.push_back(all->Material(i)->Name);
    std::sort(names.begin(), names.end());
    // Subfolders are read without renaming: the file in "sub" keeps the name its content gives.
    EXPECT_EQ(names, (std::vector<std::string>{"Marble", "good"}));

    // Reloading keeps the name and the captions.
    all->FindByName("good")->Info->Captions[1] = "Good one";
    all->LoadFolder(temp.path.string(), false, true, false);
    EXPECT_EQ(all->Count, 2);
    EXPECT_EQ(all->FindByName("good")->Info->Captions[1], "Good one");
    // A folder that does not exist adds nothing.
    all->LoadFolder((temp.path / "missing").string(), true, false, false);
    EXPECT_EQ(all->Count, 2);
    fs::remove_all(outside);
}

TEST_F(TMaterialFixture, FindMaterialFileStaysInsideTheLibrary) {
    TempFolder temp;
    fs::create_directories(temp.path / "lib" / "Wood");
    fs::create_directories(temp.path / "lib" / "Stone");
    WriteWholeFile(temp.path / "lib" / "Wood" / "oak.qm", "x");
    WriteWholeFile(temp.path / "lib" / "Stone" / "oak.qm", "x");
    WriteWholeFile(temp.path / "lib" / "top.qm", "x");
    WriteWholeFile(temp.path / "secret.qm", "x");
    fs::create_directory_symlink(temp.path, temp.path / "lib" / "up");
    list->BaseFolder = (temp.path / "lib").string();
    list->AddFolder("Wood");
    list->AddFolder("Stone");
    list->AddFolder("Wood"); // duplicates are ignored
    EXPECT_EQ(list->Folders.size(), 2u);
    const std::string lib = (temp.path / "lib").string();
    struct {
        std::string name;
        std::string expect; // relative to lib, "" for none
    } cases[] = {
        {"oak.qm", "Stone/oak.qm"},      // the folders from the last to the first
        {"Wood\\oak.qm", "Wood/oak.qm"}, // the name's own folder first
        {"top.qm", "top.qm"},
        {"C:\\Lib\\Wood\\top.qm", "top.qm"},      // a drive: the bare name
        {(temp.path / "secret.qm").string(), ""}, // a root: the bare name, not found in the library
        {"..\\secret.qm", ""},
        {"Wood/../../secret.qm", ""},
        {"up/secret.qm", ""}, // through a link out of the library
        {"missing.qm", ""},
    };
    for (const auto& c : cases) {
        std::string path;
        const bool found = list->FindMaterialFile(c.name, path);
        EXPECT_EQ(found, !c.expect.empty()) << c.name;
        if (found) {
            EXPECT_EQ(fs::path(path).lexically_relative(lib).generic_string(), c.expect) << c.name;
        }
    }

    // The list sorts by caption without regard to case.
    list->AddColorMaterial("beta");
    list->AddColorMaterial("Alpha");
    list->AddColorMaterial("gamma");
    list->SortItems();
    EXPECT_EQ(list->Material(0)->Name, "Alpha");
    EXPECT_EQ(list->Material(2)->Name, "gamma");
    int changes = 0;
    const TMaterialListHandler handler{[](void* self, TMaterialList*) { ++*static_cast<int*>(self); },
                                       &changes};
    list->AddChangeHandler(handler);
    list->AddChangeHandler(handler);
    list->AddColorMaterial("delta");
    EXPECT_EQ(changes, 1);
    list->RemoveChangeHandler(handler);
    list->AddColorMaterial("epsilon");
    EXPECT_EQ(changes, 1);

    // FindOrLoad makes a colour material named after the file, even when the file is damaged.
    TMaterial* oak = list->FindOrLoad("oak");
    ASSERT_NE(oak, nullptr);
    EXPECT_EQ(oak->Name, "oak");
    EXPECT_EQ(list->FindOrLoad("oak"), oak);
    EXPECT_EQ(list->FindOrLoad("..\\secret"), nullptr);
}

TEST_F(TMaterialFixture, LinksFollowTheProjectMaterialsByName) {
    // Without project materials the link keeps "default" and no material.
    TOwned<TMaterialLink> link(TBaseObject::New<TMaterialLink>(nullptr));
    EXPECT_EQ(link->MaterialName, "default");
    EXPECT_EQ(link->Material, nullptr);
    link->SetMaterialName("oak");
    EXPECT_EQ(link->MaterialName, "oak");
    EXPECT_EQ(link->Material, nullptr);
    EXPECT_EQ(link->GetMaterialName(), "oak");

    ProjectMaterials = list.get();
    TColorMaterial* oak = list->AddColorMaterial("oak");
    TColorMaterial* pine = list->AddColorMaterial("pine");
    pine->Info->SetCaption(1, "Pine wood");
    pine->Info->SetCaption(0, "Pine wood");
    int changes = 0;
    link->OnChange =
        TMaterialLinkEvent{[](void* self, TMaterialLink*) { ++*static_cast<int*>(self); }, &changes};
    link->SetMaterialName("");
    EXPECT_EQ(link->MaterialName, "default");
    link->SetMaterialName("oak");
    EXPECT_EQ(link->Material, oak);
    EXPECT_EQ(link->ByObject, 0);
    link->ChooseMaterial("Pine wood");
    EXPECT_EQ(link->Material, pine);
    EXPECT_EQ(link->MaterialName, "pine");
    EXPECT_EQ(link->GetMaterialName(), "Pine wood");
    link->SetMaterial(oak);
    EXPECT_EQ(link->ByObject, 1);
    EXPECT_EQ(link->MaterialName, "oak");
    EXPECT_EQ(changes, 4);

    // A freed material is forgotten by every link that holds it.
    TOwned<TMaterialLink> second(TBaseObject::New<TMaterialLink>(nullptr));
    second->SetMaterialName("oak");
    EXPECT_EQ(second->Material, oak);
    list->Extract(oak);
    foundation::FreeObject(oak);
    EXPECT_EQ(link->Material, nullptr);
    EXPECT_EQ(second->Material, nullptr);
    EXPECT_EQ(link->GetMaterialName(), "oak");
    // A new link takes the project's "default" material when there is one.
    TColorMaterial* fallback = list->AddColorMaterial("default");
    TOwned<TMaterialLink> third(TBaseObject::New<TMaterialLink>(nullptr));
    EXPECT_EQ(third->Material, fallback);

    // Reading the name links by name again.
    foundation::TMemoryStream stream;
    link->SetMaterialName("pine");
    foundation::SaveClusterFile(stream, link.get(), 1, 5, 0, true);
    TOwned<TMaterialLink> copy(TBaseObject::New<TMaterialLink>(nullptr));
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    ASSERT_EQ(foundation::LoadClusterFile(stream, copy.get(), 0, 5), foundation::clrOK);
    EXPECT_EQ(copy->Material, pine);
    EXPECT_EQ(copy->GetGroupCaption().empty(), false);
    // The project's materials go: every link forgets its material.
    list.reset();
    EXPECT_EQ(copy->Material, nullptr);
    EXPECT_EQ(third->Material, nullptr);
    ProjectMaterials = nullptr;
}

} // namespace
