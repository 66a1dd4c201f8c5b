// The program shaders on llvmpipe: a lit cube of a colour material through the RENDER program
// with its macros (golden pictures and what they must mean), the shadow-map writer, the cube
// shadow filter against a box filter on the CPU, vertex buffers with short lists, and images.
#include "GLGolden.h"
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"
#include "render/gl/GLResources.h"
#include "render/gl/GLVertexBuffer.h"

#include "foundation/Streams.h"
#include "foundation/VirtualFS.h"

#include <QBuffer>
#include <QFile>
#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

// Pixels equal to this exact value count as not covered by the cube where the layer look-up test
// scans the whole picture.
constexpr std::uint32_t Background = 0xFF202020;

// Gives an empty vector when the file cannot be opened and reports no failure itself, so a missing
// data file shows up later, in the checks on the texture or picture.
std::vector<std::uint8_t> FileBytes(const std::string& name) {
    QFile f(QString::fromStdString(gltest::DataPath(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray a = f.readAll();
    return {a.begin(), a.end()};
}

// Pixels are read as 0xAARRGGBB: for 0xFF1E3CC8 the three helpers give 30, 60 and 200.
int Red(std::uint32_t p) {
    return (p >> 16) & 255;
}
int Green(std::uint32_t p) {
    return (p >> 8) & 255;
}
int Blue(std::uint32_t p) {
    return p & 255;
}
// An unweighted sum from 0 to 765, so the margin of 60 used below is 20 per channel on average.
int Brightness(std::uint32_t p) {
    return Red(p) + Green(p) + Blue(p);
}

// A cube of edge 1 at the origin: per face its normal, texture coordinates with v = 0 at the
// face's top, tangent along u and binormal along v.
void MakeCube(TMeshData* m) {
    // On each face u x v = n, so one corner order winds all six faces the same way seen from
    // outside.
    struct Face {
        TVec3s n, u, v; // v points up on the face
    };
    const Face faces[] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
                          {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    // No index list is filled: each face adds its two triangles as six full corners, which makes
    // 36 entries in each of the five lists.
    m->Kind = pkTriangleList;
    for (const Face& f : faces) {
        // a and b are -1 or 1 along u and v. On the +z face, a = -1 and b = 1 give position (-0.5,
        // 0.5, 0.5) and texture coordinate (0, 0). The binormal is -v because the texture's v runs
        // down the face. All five lists grow together; a list that falls behind is left out of the
        // vertex buffer.
        auto corner = [&](float a, float b) {
            m->EditVertices()->Add(TVec3s{0.5f * (f.n.x + a * f.u.x + b * f.v.x),
                                          0.5f * (f.n.y + a * f.u.y + b * f.v.y),
                                          0.5f * (f.n.z + a * f.u.z + b * f.v.z)});
            m->EditNormals()->Add(f.n);
            m->EditTexCoords()->Add(TVec3s{(a + 1) / 2, (1 - b) / 2, 0});
            m->EditTangents()->Add(f.u);
            m->EditBinormals()->Add(TVec3s{-f.v.x, -f.v.y, -f.v.z});
        };
        for (auto [a, b] :
             {std::pair{-1.f, -1.f}, {-1.f, 1.f}, {1.f, 1.f}, {-1.f, -1.f}, {1.f, 1.f}, {1.f, -1.f}})
            corner(a, b);
    }
}

// The fixture shared by the program tests. A test picks its maps with WithBase and WithBump, takes
// a picture with Render and samples it with At, which projects a point of the cube through the
// context's camera. Pictures taken before and after a change can be compared pixel by pixel
// because the camera, the light and the cube stay as SetUp placed them.
class GLPrograms : public GLTest {
protected:
    TGLContext* c = nullptr;
    TRenderPass pass;
    TMaterialList* materials = nullptr;
    TMeshData* cube = nullptr;
    TColorMaterial* material = nullptr;

    void SetUp() override {
        GLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before a context is used. TearDown still runs then, with cube and
        // materials null.
        if (IsSkipped() || HasFatalFailure()) return;
        // These are globals that outlive a test, so each test sets them again instead of relying
        // on what ran before.
        PixelShaderMajor = 3;
        ShadersEnabled = true;
        ForceDiffuseOnly = false;
        c = Make(96, 96);
        // The eye is on the positive side of all three axes, so the +x, +y and +z faces are in
        // view, about 3.008 units from the cube's centre.
        TMat4d view = MakeLookAtRH({1.4, 1.5, 2.2}, {0, 0, 0}, {0, 1, 0});
        // The camera matrix is the inverse of the view matrix; both must come from the same view,
        // or drawing and projecting points would disagree.
        c->SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c->SetMatrixOfType(mtModelView, view);
        c->SetPerspectiveFov(0.8, 1.0, 0.5, 20);
        c->SetCullMode(0);
        // Almost straight above: the cosine between normal and light direction is about 0.98 at
        // the top face's centre, 0.025 at the front's and slightly below 0 at the side's. The
        // brightness comparisons depend on this.
        c->SetLightPosition({0.3f, 4, 0.6f});
        pass.Context = c;
        materials = TBaseObject::New<TMaterialList>(nullptr);
        material = materials->AddColorMaterial("cube");
        material->DeviceMaterial.Diffuse = {1, 1, 1, 1};
        material->DeviceMaterial.Ambient = {0.3f, 0.3f, 0.3f, 1};
        material->DeviceMaterial.Specular = {0.3f, 0.3f, 0.3f, 1};
        material->DeviceMaterial.Power = 20;
        material->Levels = {0.1f, 0.9f, 1.0f};
        cube = TBaseObject::New<TMeshData>(nullptr);
        MakeCube(cube);
    }
    // The cube and the material list go before the base class takes down its part. The material
    // has no release of its own here because it was made through the list.
    void TearDown() override {
        FreeObject(cube);
        FreeObject(materials);
        GLTest::TearDown();
    }
    // The name serves twice, as the data file to read and as the texture's resource name. The
    // stream receives the encoded file, not texels.
    TTexture* Image(const std::string& name) {
        auto* t = dynamic_cast<T2DTexture*>(TextureResources->CreateTexture(name));
        t->GetImageStream()->Assign(FileBytes(name));
        return t;
    }
    // UpdateShader follows the change of maps so that the material's shader is chosen for them;
    // the base map appears in its macros as TEXTURE=1.
    void WithBase() {
        material->Textures->SetTexture("baseMap", Image("base.bmp"));
        material->UpdateShader();
    }
    // Adds to the maps already set, so after WithBase the material has both.
    void WithBump() {
        material->Textures->SetTexture("bumpMap", Image("bump.tga"));
        material->UpdateShader();
    }
    // Draws one frame and returns the back buffer. The flags stay on the context afterwards, but
    // each call sets them anew, so a call without an argument clears those of the call before.
    TBitmap Render(std::uint32_t flags = 0) {
        c->RenderFlags = flags;
        c->BeginScene();
        c->Clear(7, Background, 1.0, 0);
        EXPECT_TRUE(material->Apply(pass, false));
        // Checked between Apply and Unapply, while the material's program should be the bound one.
        // The first logged line is added to the message if there is one.
        EXPECT_TRUE(material->Shader && material->Shader->Bound)
            << (gltest::Logged().empty() ? "" : gltest::Logged()[0]);
        EXPECT_TRUE(cube->Draw(pass));
        material->Unapply(pass);
        c->EndScene(true);
        EXPECT_TRUE(c->CheckGL("after drawing the cube"));
        // The streamed text is evaluated only when the check fails, so Boxes()[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(gltest::Boxes().empty()) << gltest::Boxes()[0].Caption << "\n" << gltest::Boxes()[0].Text;
        TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    // The pixel of a point on the cube.
    std::uint32_t At(const TBitmap& b, TVec3d point) {
        // Uses the matrices the context holds now, so the answer fits a picture only as long as
        // the camera has not changed since it was drawn.
        TPoint p = c->WorldToScreenPixel(point);
        return b.At(p.X, p.Y);
    }
    // The centres of the three faces the camera sees. Each has texture coordinate (0.5, 0.5), so
    // all three show the same spot of the map.
    static inline const TVec3d top{0, 0.5, 0}, front{0, 0, 0.5}, side{0.5, 0, 0};
};

TEST_F(GLPrograms, ALitTexturedCube) {
    WithBase();
    TBitmap b = Render();
    EXPECT_EQ(material->Shader->Macros, "TEXTURE=1;");
    EXPECT_TRUE(gltest::MatchesGolden("cube-texture", b));
    // The top faces the light: brighter than the side; the map's orange centre is there.
    const std::uint32_t t = At(b, top), f = At(b, front), s = At(b, side);
    EXPECT_GT(Brightness(t), Brightness(f) + 60);
    EXPECT_GT(Brightness(t), Brightness(s) + 60);
    // The map's centre is (230, 120, 20); lighting darkens it but should keep red above green
    // above blue.
    EXPECT_GT(Red(t), Green(t));
    EXPECT_GT(Green(t), Blue(t));
    EXPECT_EQ(b.At(2, 2), Background);
}

TEST_F(GLPrograms, DiffuseOnlyShowsTheMapAsItIs) {
    WithBase();
    // Unlit changes the macros as well as the look, hence the UpdateShader after it.
    material->Unlit = 1;
    material->UpdateShader();
    TBitmap b = Render();
    EXPECT_EQ(material->Shader->Macros, "DIFFUSEONLY=1;TEXTURE=1;");
    EXPECT_TRUE(gltest::MatchesGolden("cube-diffuseonly", b));
    // With no light involved the three faces must agree, although their lit brightness differs
    // widely.
    for (const TVec3d& p : {top, front, side}) {
        const std::uint32_t v = At(b, p);
        EXPECT_NEAR(Red(v), 230, 3);
        EXPECT_NEAR(Green(v), 120, 3);
        EXPECT_NEAR(Blue(v), 20, 3);
    }
}

TEST_F(GLPrograms, BumpMapTiltsTheLight) {
    WithBase();
    // Taken before the bump map is set, since the map stays on the material from then on.
    const TBitmap flat = Render();
    WithBump();
    const TBitmap bumped = Render();
    EXPECT_EQ(material->Shader->Macros, "BUMP=1;TEXTURE=1;");
    EXPECT_TRUE(gltest::MatchesGolden("cube-bump", bumped));
    // The left half of each face has normals tilted 60 degrees along u, away from the light
    // above: darker there; the flat right half lights as without the map.
    const TVec3d left{-0.3, 0.5, 0}, right{0.3, 0.5, 0};
    // On the top face x = -0.3 is texture coordinate 0.2 and x = 0.3 is 0.8, so both points lie
    // well clear of the seam at 0.5.
    EXPECT_LT(Brightness(At(bumped, left)), Brightness(At(flat, left)) - 60);
    EXPECT_NEAR(Brightness(At(bumped, right)), Brightness(At(flat, right)), 8);
}

TEST_F(GLPrograms, ReceivedShadowsDarkenByTheVarianceTest) {
    WithBase();
    const TBitmap lit = Render();
    // A prepared shadow cube: every direction holds a near occluder (m1 = 0.04, m2 = m1²).
    auto* shadow = TextureResources->CreateCubeTexture("Shadow", 8, 8, fmtA32B32G32R32F);
    shadow->EnsureCreated();
    ASSERT_TRUE(shadow->Created);
    // Four floats per texel; the last two stay 0. The variance m2 - m1² is 0.0016 - 0.04² = 0, so
    // the stored occluder has no spread that would let part of the light through.
    std::vector<float> texels(8 * 8 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4)
        texels[i] = 0.04f, texels[i + 1] = 0.0016f;
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, TextureName(shadow));
    // The six face targets are consecutive GL values, so adding the index reaches each face, and
    // all get the same texels.
    for (GLenum face = 0; face < 6; ++face)
        c->F->glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, 8, 8, GL_RGBA, GL_FLOAT,
                              texels.data());
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // Stage 3 is where the program looks for the shadow cube. It is set before the draw and
    // emptied after it, so the texture does not stay bound on the context.
    c->SetTexture(3, shadow);
    const TBitmap shaded = Render(rfShadowsReceived);
    c->SetTexture(3, nullptr);
    EXPECT_EQ(material->Shader->Macros, "SHADOWS=1;TEXTURE=1;");
    EXPECT_TRUE(gltest::MatchesGolden("cube-shadows", shaded));
    // Fully shadowed: 0.85 of the lit colour.
    for (const TVec3d& p : {top, front}) {
        // Measured against the lit picture, so the map's colour cancels out: a lit sum of 300 must
        // become 246 to 264. The cast keeps the division from being done in integers.
        const double ratio = Brightness(At(shaded, p)) / static_cast<double>(Brightness(At(lit, p)));
        EXPECT_NEAR(ratio, 0.85, 0.03);
    }
}

TEST_F(GLPrograms, ReflectionsMixInTheReflectionLayer) {
    WithBase();
    const TBitmap plain = Render();
    TRenderTarget2DTexture* layer = c->GetDeferredLayer(96, 96);
    ASSERT_NE(layer, nullptr);
    auto* reflection = TextureResources->CreateRenderTarget("Reflection", 96, 96, fmtA8R8G8B8, true);
    reflection->FillColor(0xFF00FF00);
    reflection->EnsureCreated();
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(reflection));
    // The look-up can read blurred mip levels, so the smaller levels have to hold the green too,
    // not just level 0.
    c->F->glGenerateMipmap(GL_TEXTURE_2D);
    auto* depth = TextureResources->CreateRenderTarget("ReflectionZ", 96, 96, fmtR32F, false);
    depth->FillFloat(0.0f);
    c->ReflectionEnabled = 1;
    // The weight of the layer in the mix: 0.5 takes half of each, so a green of 120 becomes 60 +
    // 128 = 188.
    c->RefLevel = 0.5f;
    c->SetTexture(4, reflection);
    c->SetTexture(5, depth);
    const TBitmap mixed = Render(rfReflections);
    c->SetTexture(4, nullptr);
    c->SetTexture(5, nullptr);
    EXPECT_EQ(material->Shader->Macros, "REFLECTIONS=1;TEXTURE=1;");
    EXPECT_TRUE(gltest::MatchesGolden("cube-reflections", mixed));
    // Half the lit colour and half green.
    const std::uint32_t a = At(plain, top), m = At(mixed, top);
    EXPECT_NEAR(Red(m), Red(a) / 2, 3);
    EXPECT_NEAR(Green(m), Green(a) / 2 + 128, 3);
    EXPECT_NEAR(Blue(m), Blue(a) / 2, 3);
}

// The layer drawn as a target, red in its top half and blue below, is looked up at each pixel's
// own place on the screen: the cube's pixels above the middle show red, those below it blue.
TEST_F(GLPrograms, ReflectionsAreLookedUpWhereTheLayerHoldsThem) {
    WithBase();
    auto* reflection = TextureResources->CreateRenderTarget("Reflection", 96, 96, fmtA8R8G8B8, true);
    reflection->EnsureCreated();
    ASSERT_NE(c->GetDeferredLayer(96, 96), nullptr);
    // The current colour and depth surfaces are remembered here because the layer is about to take
    // their place; Render needs them back.
    TRenderTarget screen, screenDepth;
    c->GetRenderTarget(0, screen);
    c->GetDepthStencil(screenDepth);
    c->SetRenderTargetTexture(0, reflection);
    c->SetDepthStencil(nullptr);
    c->BeginScene();
    // Blue fills the whole target first, then the smaller viewport limits the red clear to the top
    // 48 rows. In the other order the blue would cover the red.
    c->Clear(1, 0xFF0000FF, 1.0, 0);
    c->SetViewportRect({0, 0, 96, 48}, false, 0, 1);
    c->Clear(1, 0xFFFF0000, 1.0, 0);
    c->EndScene(true);
    // Without this the cube would be drawn into the layer it samples from, and with the viewport
    // still halved.
    c->SetRenderTargetSurface(0, screen);
    c->SetDepthStencilSurface(screenDepth);
    c->SetViewportRect({0, 0, 96, 96}, false, 0, 1);
    // Made after the clears, since the mip levels are computed from what level 0 holds at this
    // moment.
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(reflection));
    c->F->glGenerateMipmap(GL_TEXTURE_2D);
    c->F->glBindTexture(GL_TEXTURE_2D, 0);
    // About the cube's depth: the lookup blurs by at most two mip levels.
    auto* depth = TextureResources->CreateRenderTarget("ReflectionZ", 96, 96, fmtR32F, false);
    depth->FillFloat(3.0f);
    c->ReflectionEnabled = 1;
    // Full weight leaves nothing of the cube's own colour, so what a pixel shows is what the
    // look-up found.
    c->RefLevel = 1;
    c->SetTexture(4, reflection);
    c->SetTexture(5, depth);
    const TBitmap b = Render(rfReflections);
    c->SetTexture(4, nullptr);
    c->SetTexture(5, nullptr);
    int above = 0, below = 0;
    for (int y = 0; y < b.Height; ++y)
        for (int x = 0; x < b.Width; ++x) {
            const std::uint32_t v = b.At(x, y);
            // Rows 37 to 59 are left out: the colours meet at row 48, and the blur may mix them
            // there. Two mip levels down a texel covers 4 pixels, well within this band.
            if (v == Background || (y > 36 && y < 60)) continue;
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y << ": " << std::hex << v);
            if (y <= 36) {
                EXPECT_GT(Red(v), 200);
                EXPECT_LT(Blue(v), 40);
                ++above;
            } else {
                EXPECT_GT(Blue(v), 200);
                EXPECT_LT(Red(v), 40);
                ++below;
            }
        }
    // The loop checks nothing where it finds no cube pixels, so both halves must have supplied a
    // fair number.
    EXPECT_GT(above, 50);
    EXPECT_GT(below, 50);
}

TEST_F(GLPrograms, ACompileErrorShowsTheMacrosAndTheLog) {
    TVirtualDirectory* dir = nullptr;
    // The broken shader is placed in the resource directory where shaders are looked up, and the
    // directory is made if it is not there yet.
    auto* subs = ResourcesDirectory()->GetSubdirectories();
    if (!subs->FindDirectory("SHADERS", dir)) dir = subs->AddDirectory<TResourcesDirectory>("SHADERS");
    if (TVirtualFile* old = nullptr; !dir->FindFile("BROKEN", old)) {
        // The line of dashes parts the vertex shader from the pixel shader. The first half is
        // valid, so the error must come from the second, as the expected caption says.
        std::string text = "void main() { gl_Position = vec4(0); }\n---\nvoid main() { this is not glsl; }\n";
        dir->AddFile<TMemoryFile>("BROKEN")->GetStream()->Assign(
            std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The request for Broken.sh with its macros is answered by the file BROKEN added above.
    TShader* s = ShaderResources->GetShader("Broken.sh", "A=1;");
    // Compiling happens no later than Bind, which reports the failure by its result and leaves
    // CreateFailed set.
    EXPECT_FALSE(s->Bind(c));
    EXPECT_TRUE(s->CreateFailed);
    ASSERT_EQ(gltest::Boxes().size(), 1u);
    EXPECT_EQ(gltest::Boxes()[0].Caption, "Error compiling pixel shader Broken.sh");
    // rfind with position 0 tests for a prefix. The prefix has 6 characters, so a size above 8
    // means that more text follows it.
    EXPECT_EQ(gltest::Boxes()[0].Text.rfind("A=1;\r\n", 0), 0u);
    EXPECT_GT(gltest::Boxes()[0].Text.size(), 8u); // the compiler's log follows
    EXPECT_EQ(gltest::Boxes()[0].Flags, 0x10u);
}

TEST_F(GLPrograms, AShortListIsNotBoundAndTheMeshStillDraws) {
    // Five tangents cannot serve 36 vertices, while the colour list is made exactly as long as the
    // positions.
    cube->EditTangents()->SetCount(5);
    cube->EditColors()->SetCount(36);
    for (int i = 0; i < 36; ++i)
        cube->Colors->List()[i] = static_cast<std::int32_t>(0xFF00FF00u);
    c->BeginScene();
    c->Clear(7, Background, 1.0, 0);
    ASSERT_TRUE(cube->Draw(pass)); // fixed function, unlit: the vertex colours
    auto* buffer = dynamic_cast<TGLVertexBuffer*>(cube->Buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Declares(locPosition));
    EXPECT_TRUE(buffer->Declares(locNormal));
    EXPECT_TRUE(buffer->Declares(locTexCoord));
    // Leaving the tangents out also shows in the size: four lists of 12 bytes and one of 4 make 52
    // bytes per vertex, 1872 in all, instead of 2304 with tangents.
    EXPECT_FALSE(buffer->Declares(locTangent));
    EXPECT_TRUE(buffer->Declares(locBinormal));
    EXPECT_TRUE(buffer->Declares(locColour));
    // One block per list: positions, normals, texture coordinates, binormals, colours.
    EXPECT_EQ(buffer->ByteSize, 36 * (12 * 4 + 4));
    TBitmap b;
    c->ReadBuffer(0, b);
    // This green reads the same with red and blue exchanged, so the check does not depend on the
    // channel order of vertex colours.
    EXPECT_EQ(At(b, top), 0xFF00FF00u);
    // A longer list again: laid out anew.
    cube->EditTangents()->SetCount(36);
    // The pointer taken before is used again below, so the test counts on the mesh laying out its
    // existing buffer object anew rather than replacing it.
    ASSERT_TRUE(cube->Draw(pass));
    EXPECT_TRUE(buffer->Declares(locTangent));
    EXPECT_TRUE(c->CheckGL("after the short list"));
}

TEST_F(GLPrograms, WithoutShadersTheBaseMapIsMadeBoundAndUnbound) {
    ShadersEnabled = false;
    // Switches the global back when the test body is left, including by a failed ASSERT, which
    // returns early.
    struct TShadersBack {
        ~TShadersBack() { ShadersEnabled = true; }
    } shadersBack;
    WithBase();
    material->Unlit = 1; // unlit: the vertex colour (white) times the map
    // The top face's centre: the map's orange centre with the material, white without it.
    auto drawTop = [&](bool withMaterial) {
        c->BeginScene();
        c->Clear(7, Background, 1.0, 0);
        if (withMaterial) {
            EXPECT_TRUE(material->Apply(pass, false));
        }
        // Outside the condition, and after Apply, so that the draws with and without the material
        // are both unlit.
        c->SetLighting(false);
        EXPECT_TRUE(cube->Draw(pass));
        if (withMaterial) material->Unapply(pass);
        c->EndScene(true);
        TBitmap b;
        c->ReadBuffer(0, b);
        return At(b, top);
    };
    // The middle round shows that the map is no longer used once the material is unapplied, the
    // last that it can be bound a second time.
    for (bool withMaterial : {true, false, true}) {
        SCOPED_TRACE(withMaterial);
        const std::uint32_t p = drawTop(withMaterial);
        EXPECT_NEAR(Red(p), withMaterial ? 230 : 255, 3);
        EXPECT_NEAR(Green(p), withMaterial ? 120 : 255, 3);
        EXPECT_NEAR(Blue(p), withMaterial ? 20 : 255, 3);
        EXPECT_EQ(c->Textures[0], nullptr); // the stage is free after the material
    }
    EXPECT_TRUE(c->CheckGL("after the fixed-function draws"));
}

TEST_F(GLPrograms, ImagesGiveTheirSizes) {
    QImage source(QString::fromStdString(gltest::DataPath("base.bmp")));
    ASSERT_FALSE(source.isNull());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // QImage::scaled ignores the aspect ratio by default, so the square source becomes exactly 20
    // x 12.
    ASSERT_TRUE(source.scaled(20, 12).save(&buffer, "JPG"));
    // Two of the three pictures are not square, so exchanged width and height would be noticed.
    struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
        int w, h;
    } cases[] = {{"a.jpg", {jpeg.begin(), jpeg.end()}, 20, 12},
                 {"base.bmp", FileBytes("base.bmp"), 16, 16},
                 {"wide.tga", FileBytes("wide.tga"), 24, 10}};
    for (auto& k : cases) {
        auto* t = dynamic_cast<T2DTexture*>(TextureResources->CreateTexture(k.name));
        t->GetImageStream()->Assign(k.bytes);
        // The sizes are read after this, because they come from decoding the stream, not from
        // CreateTexture, which was given just a name.
        t->EnsureCreated();
        ASSERT_TRUE(t->Created) << k.name;
        EXPECT_EQ(t->Width, k.w) << k.name;
        EXPECT_EQ(t->Height, k.h) << k.name;
    }
    // Rows go top first: the white first row of the map is row 0 of the read-back.
    auto* base = TextureResources->GetTexture("base.bmp");
    TBitmap b;
    c->ReadTextureToBitmap(base, b);
    ASSERT_EQ(b.Width, 16);
    EXPECT_EQ(b.At(3, 0) & 0xFFFFFF, 0xFFFFFFu);
    // The bottom row is (30, 60, 200); an upside-down upload would exchange it with the white row.
    EXPECT_EQ(b.At(3, 15) & 0xFFFFFF, 0x1E3CC8u);
}

// JPEG loses detail, so the tests compare with QImage's decoding of these bytes and not with the
// picture passed in.
QByteArray JpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// JPEG bytes decode straight into B, G, R, A texels, rows top first, as QImage decodes them; what
// the library refuses (no JPEG, a damaged header, a picture too large) answers false and takes no
// memory for it.
TEST(JpegTexels, DecodeAsQImageDoesAndRefuseWhatTheyCannot) {
    // 37 x 23 is no multiple of the 8 x 8 JPEG block, so the partly filled blocks at the edges are
    // tested too. The colours stay in range: 36 * 7 = 252 and 22 * 11 = 242.
    QImage source(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            source.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    // A picture without colour must still come out as four bytes per texel.
    QImage grey(19, 9, QImage::Format_Grayscale8);
    grey.fill(140);
    for (const QImage& picture : {source, grey}) {
        const QByteArray bytes = JpegOf(picture);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        std::vector<std::uint8_t> texels;
        int w = 0, h = 0;
        ASSERT_TRUE(DecodeJpegBGRA(data, static_cast<std::size_t>(bytes.size()), texels, w, h));
        QImage expected;
        ASSERT_TRUE(expected.loadFromData(bytes));
        ASSERT_EQ(w, expected.width());
        ASSERT_EQ(h, expected.height());
        ASSERT_EQ(texels.size(), static_cast<std::size_t>(w * h * 4));
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb e = expected.pixel(x, y);
                const std::uint8_t* t = &texels[static_cast<std::size_t>((y * w + x) * 4)];
                // The largest difference over the three colour channels of the whole picture; up
                // to 2 is accepted, as two decoders may round differently.
                worst = std::max(
                    {worst, std::abs(t[0] - qBlue(e)), std::abs(t[1] - qGreen(e)), std::abs(t[2] - qRed(e))});
                // JPEG carries no alpha, so the decoder has to fill in full opacity.
                EXPECT_EQ(t[3], 255);
            }
        EXPECT_LE(worst, 2) << picture.width();
    }
    const QByteArray good = JpegOf(source);
    // Checks the contract of each call as well: success goes with a positive width and height,
    // refusal with no texels. The sizes start at -1 so that a refusal which leaves them alone also
    // passes.
    auto decode = [](QByteArray bytes) {
        std::vector<std::uint8_t> texels;
        int w = -1, h = -1;
        const bool ok = DecodeJpegBGRA(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size()), texels, w, h);
        EXPECT_EQ(ok, w > 0 && h > 0);
        EXPECT_TRUE(ok || texels.empty());
        return ok;
    };
    EXPECT_FALSE(decode(QByteArray("BM not a jpeg at all")));
    // Starts like a JPEG, so it gets past a look at the first bytes and must be refused while the
    // header is read.
    EXPECT_FALSE(decode(QByteArray("\xFF\xD8\xFF\xE0 broken header bytes")));
    EXPECT_FALSE(decode(good.left(3)));
    // The frame header claims 40000 x 40000: refused before a texel is made.
    QByteArray huge = good;
    // Finds the baseline frame header marker. After its 2 bytes come a 2-byte length and 1 byte of
    // precision, so the height is at offsets 5 and 6 and the width at 7 and 8, high byte first.
    const int sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    // 0x9C40 is 40000. At four bytes per texel such a picture would need 6.4 billion bytes.
    huge[sof + 5] = huge[sof + 7] = static_cast<char>(0x9C);
    huge[sof + 6] = huge[sof + 8] = static_cast<char>(0x40);
    EXPECT_FALSE(decode(huge));
    // A picture cut short still decodes to its size (the library fills what is missing).
    const QByteArray large = JpegOf(source.scaled(256, 256));
    // The picture is enlarged first so that its image data far outweighs the headers, and half of
    // the bytes still includes them whole.
    EXPECT_TRUE(decode(large.left(large.size() / 2)));
}

TEST_F(GLPrograms, MipLevelsAreBoxFiltersOfTheLevelAbove) {
    // A lossless picture of 40 x 24, so that its texels are known: levels 20 x 12, 10 x 6, 5 x 3,
    // 2 x 1 and 1 x 1 follow.
    QImage source(40, 24, QImage::Format_ARGB32);
    // The modulo makes neighbouring texels jump, so a filter that reads wrong neighbours shows.
    // Alpha runs from 193 to 255 and is tested like the colours.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            source.setPixel(
                x, y,
                qRgba((x * 37 + y * 11) % 256, (x * x + 5 * y) % 256, (y * 29) % 256, 255 - (x + y) % 64));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    auto* t = dynamic_cast<T2DTexture*>(TextureResources->CreateTexture("chain.png"));
    t->GetImageStream()->Assign(std::vector<std::uint8_t>(png.begin(), png.end()));
    t->EnsureCreated();
    ASSERT_TRUE(t->Created);
    // The expected chain in floats, B, G, R, A per texel.
    int w = 40, h = 24;
    std::vector<float> expected(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = source.pixel(x, y);
            float* e = &expected[static_cast<std::size_t>((y * w + x) * 4)];
            e[0] = static_cast<float>(qBlue(p)), e[1] = static_cast<float>(qGreen(p));
            e[2] = static_cast<float>(qRed(p)), e[3] = static_cast<float>(qAlpha(p));
        }
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(t));
    // Rows are read back without padding. The 5 x 3 level has rows of 20 bytes, which an alignment
    // of 8 would stretch to 24 and so overrun the vector.
    c->F->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int level = 0;
    for (; w > 1 || h > 1;) {
        // Halves round down but stay at least 1: from 5 x 3 to 2 x 1 the last column and the last
        // row contribute nothing.
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<float> next(static_cast<std::size_t>(nw * nh * 4));
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int k = 0; k < 4; ++k) {
                    // A side that is already 1 is not doubled, and its second sample is the same
                    // texel. From 2 x 1 to 1 x 1 each of the two texels counts twice in the sum of
                    // four, which gives their plain average.
                    const int x0 = w > 1 ? 2 * x : x, y0 = h > 1 ? 2 * y : y;
                    const int x1 = w > 1 ? x0 + 1 : x0, y1 = h > 1 ? y0 + 1 : y0;
                    auto at = [&](int xx, int yy) {
                        return expected[static_cast<std::size_t>((yy * w + xx) * 4 + k)];
                    };
                    next[static_cast<std::size_t>((y * nw + x) * 4 + k)] =
                        (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)) / 4.0f;
                }
        // Swapped once the level is complete, and before w changes, because the look-up above
        // indexes the old level by the old width.
        expected.swap(next);
        w = nw, h = nh, ++level;
        GLint gw = 0, gh = 0;
        c->F->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &gw);
        c->F->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &gh);
        ASSERT_EQ(gw, w) << "level " << level;
        ASSERT_EQ(gh, h) << "level " << level;
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(w * h * 4));
        c->F->glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        // The expected chain is never rounded, while the texture stores bytes. Rounding to the
        // nearest adds at most 0.5 per level, so after five levels the two may be 2.5 apart.
        for (std::size_t i = 0; i < texels.size(); ++i)
            ASSERT_NEAR(texels[i], expected[i], 2.5) << "level " << level << ", byte " << i;
    }
    // The widths go 40, 20, 10, 5, 2, 1, which is five steps.
    EXPECT_EQ(level, 5);
    GLint past = -1;
    // GL reports a width of 0 for a level that was not specified; the start value of -1 shows that
    // the query did answer.
    c->F->glGetTexLevelParameteriv(GL_TEXTURE_2D, level + 1, GL_TEXTURE_WIDTH, &past);
    EXPECT_EQ(past, 0); // the chain ends at 1 x 1
    c->F->glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(c->CheckGL("after reading the mip levels"));
}

} // namespace
