// Cube maps drawn face by face with the cube cameras of the scene (the face matrix with the
// point's translation (x, y, -z), times a scale of (1, 1, -1)) and sampled by direction; the
// shadow-map writer's (d, d^2).
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"
#include "render/Shaders.h"
#include "render/gl/GLResources.h"

#include "foundation/Matrices.h"
#include "foundation/VirtualFS.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::AddSource;
using gltest::GLMeshTest;
using gltest::GLTest;

// Samples the cube on unit 0 along one direction per pixel column.
const char* probeSource = R"(layout(location = 0) in vec3 inPosition;
void main() {
    gl_Position = vec4(inPosition.xy, 0.5, 1.0);
}
---
uniform samplerCube probe;
out vec4 colour;
const vec3 directions[10] = vec3[10](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1),
                                   vec3(0, 0, -1), vec3(1, 0.5, 0), vec3(1, -0.5, 0), vec3(0.5, 0, 1), vec3(-0.5, 0, 1));
void main() {
    colour = texture(probe, directions[min(int(gl_FragCoord.x), 9)]);
}
)";

constexpr std::uint32_t colours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
constexpr std::uint32_t upperX = 0xFFFFFFFF, rightZ = 0xFF808080;

class GLCube : public GLMeshTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(10, 2);
        pass.Context = c;
        c->SetCullMode(0);
        c->SetLighting(false);
    }
    // A quad at distance 1 on an axis, facing the centre, coloured per corner by a rule.
    TMeshData* Wall(TVec3s n, TVec3s u, TVec3s v, std::uint32_t (*colour)(float a, float b),
                    std::uint32_t base) {
        TMeshData* m = NewMesh();
        m->Kind = pkTriangleList;
        // Two triangles per quarter, so a split colour stays exact.
        for (float a0 : {-1.f, 0.f})
            for (float b0 : {-1.f, 0.f})
                for (auto [a, b] :
                     {std::pair{0.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {0.f, 0.f}, {1.f, 1.f}, {1.f, 0.f}}) {
                    const float x = a0 + a, y = b0 + b;
                    m->EditVertices()->Add(
                        TVec3s{n.x + x * u.x + y * v.x, n.y + x * u.y + y * v.y, n.z + x * u.z + y * v.z});
                    const std::uint32_t k = colour ? colour(a0 + 0.5f, b0 + 0.5f) : 0;
                    m->EditColors()->Add(static_cast<std::int32_t>(k ? k : base));
                }
        return m;
    }
};

TEST_F(GLCube, FacesAreWhereDirect3DPutsThem) {
    // Walls on +x, -x, +y, -y, +z, -z; the +x wall is white above y = 0, the +z wall grey on x > 0.
    Wall(
        {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, [](float, float b) { return b > 0 ? upperX : 0u; }, colours[0]);
    Wall({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, nullptr, colours[1]);
    Wall({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, nullptr, colours[2]);
    Wall({0, -1, 0}, {1, 0, 0}, {0, 0, 1}, nullptr, colours[3]);
    Wall(
        {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, [](float a, float) { return a > 0 ? rightZ : 0u; }, colours[4]);
    Wall({0, 0, -1}, {1, 0, 0}, {0, 1, 0}, nullptr, colours[5]);
    auto* cube = TextureResources->CreateCubeTexture("Faces", 16, 16, fmtA8R8G8B8);
    cube->SetMipLevels(1);
    cube->EnsureCreated();
    ASSERT_TRUE(cube->Created);
    TRenderTarget screen, screenDepth;
    c->GetRenderTarget(0, screen);
    c->GetDepthStencil(screenDepth);
    // The faces get a depth-stencil surface of their size, as the scene's cube maps do.
    c->SetDepthStencil(c->CreateDepthStencil("CubemapDS", 16, 16, 0));
    c->SetDepthTest(false);
    c->SetPerspectiveFov(M_PI / 2, 1, 0.01, 10);
    for (int face = 0; face < 6; ++face) {
        TMat4s f;
        MakeCubeFaceMatrix(face, f);
        TMat4d local = Mat4sToMat4d(f);
        local[3] = {0, 0, -0.0, 1}; // the point (0, 0, 0) as (x, y, -z)
        TMat4d scale = IdentityMat4d;
        scale[2][2] = -1;
        TMat4d camera = Mat4dMultiply(local, scale);
        c->SetCameraMatrix(camera);
        c->SetMatrixOfType(mtModelView, InverseOrIdentity(camera, 1e-300));
        TRenderTarget target;
        ASSERT_TRUE(cube->GetFaceSurface(face, target));
        c->SetRenderTargetSurface(0, target);
        c->BeginScene();
        c->Clear(7, 0xFF000000, 1.0, 0);
        for (TMeshData* m : meshes)
            EXPECT_TRUE(m->Draw(pass));
        c->EndScene(true);
    }
    c->SetRenderTargetSurface(0, screen);
    c->SetDepthStencilSurface(screenDepth);
    AddSource("CUBEPROBE", probeSource);
    TShader* probe = ShaderResources->GetShader("CubeProbe.sh", "");
    ASSERT_TRUE(probe->Bind(c));
    c->SetTexture(0, cube);
    auto* quad = TBaseObject::New<TMeshData>(nullptr);
    meshes.push_back(quad);
    quad->MakeQuad();
    c->BeginScene();
    c->Clear(7, 0xFF000000, 1.0, 0);
    EXPECT_TRUE(quad->Draw(pass));
    probe->Unbind(c);
    c->SetTexture(0, nullptr);
    TBitmap b;
    c->ReadBuffer(0, b);
    // The +x and +z walls are split at their centres: there the two colours blend.
    for (int axis : {1, 2, 3, 5})
        EXPECT_EQ(b.At(axis, 0), colours[axis]) << "axis " << axis;
    EXPECT_EQ(b.At(0, 0) & 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_GT(b.At(4, 0) & 0xFFu, 0x80u);
    EXPECT_LT((b.At(4, 0) >> 16) & 0xFFu, 0x80u);
    // Up is up and right is right on the faces as sampled.
    EXPECT_EQ(b.At(6, 0), upperX);
    EXPECT_EQ(b.At(7, 0), colours[0]);
    EXPECT_EQ(b.At(8, 0), rightZ);
    EXPECT_EQ(b.At(9, 0), colours[4]);
    EXPECT_TRUE(c->CheckGL("after the cube"));
}

TEST_F(GLCube, TheShadowMapWriterStoresDistanceAndItsSquare) {
    // A wall 3 units from the light at (0, 0, 1) seen by an orthographic camera.
    c = Make(8, 8);
    pass.Context = c;
    c->SetCullMode(0);
    SceneLightPosition = {0, 0, 1};
    TMat4d view = MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    c->SetCameraMatrix(InverseOrIdentity(view, 1e-300));
    c->SetMatrixOfType(mtModelView, view);
    c->SetOrthoOffCenter(-0.1, 0.1, -0.1, 0.1, 1, 10);
    auto* target = TextureResources->CreateRenderTarget("ShadowTarget", 8, 8, fmtA32B32G32R32F, false);
    target->EnsureCreated();
    ASSERT_TRUE(target->Created);
    TRenderTarget screen;
    c->GetRenderTarget(0, screen);
    c->SetRenderTargetTexture(0, target);
    c->SetDepthStencil(nullptr);
    c->SetDepthTest(false);
    c->BeginScene();
    c->Clear(1, 0, 1.0, 0);
    TShader* writer = ShaderResources->GetShader("GENSHADOW.SH", "");
    ASSERT_TRUE(writer->Bind(c)) << (gltest::Boxes().empty() ? "" : gltest::Boxes()[0].Text);
    auto* wall = TBaseObject::New<TMeshData>(nullptr);
    meshes.push_back(wall);
    wall->MakeQuad();
    for (int i = 0; i < wall->Vertices->Count; ++i)
        wall->Vertices->List()[i].z = -2;
    EXPECT_TRUE(wall->Draw(pass));
    writer->Unbind(c);
    std::vector<float> texels(8 * 8 * 4);
    c->F->glReadPixels(0, 0, 8, 8, GL_RGBA, GL_FLOAT, texels.data());
    c->SetRenderTargetTexture(0, nullptr);
    const float d = 3.0f + 0.025f;
    EXPECT_NEAR(texels[4 * 27 + 0], d, 1e-3);
    EXPECT_NEAR(texels[4 * 27 + 1], d * d, 1e-2);
    EXPECT_EQ(texels[4 * 27 + 2], 0.0f);
    SceneLightPosition = {};
    EXPECT_TRUE(c->CheckGL("after the shadow writer"));
}

} // namespace

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;

float Texel(int face, int x, int y) {
    return static_cast<float>(face * 256 + y * 16 + x) / 1000.0f +
           0.25f * static_cast<float>((x * 7 + y * 3) % 5);
}

// How much of the texel t a box of `width` texels centred on the texel c covers.
double Covered(int t, int c, double width) {
    return std::max(0.0, std::min(t + 0.5, c + width / 2) - std::max(t - 0.5, c - width / 2));
}

// Kernel k filters with a box of k + 1/2 texels (the angle 2k + 1 texels span on a cube of twice
// the size), centred on the texel; the texels it covers in part count by the part it covers.
TEST_F(GLCube, TheCubeShadowFilterIsABoxFilter) {
    constexpr int n = 16, k = 3;
    constexpr double width = k + 0.5;
    auto* cube = TextureResources->CreateCubeTexture("SceneShadow", n, n, fmtA32B32G32R32F);
    cube->SetMipLevels(1);
    cube->EnsureCreated();
    ASSERT_TRUE(cube->Created);
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, TextureName(cube));
    for (int face = 0; face < 6; ++face) {
        // Rows top first, as the faces are sampled.
        std::vector<float> texels(n * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float d = Texel(face, x, y);
                float* t = &texels[static_cast<std::size_t>((y * n + x) * 4)];
                t[0] = d, t[1] = d * d + 0.5f, t[2] = 0, t[3] = 0;
            }
        c->F->glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, 0, 0, n, n,
                              GL_RGBA, GL_FLOAT, texels.data());
    }
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    // The quad is the mesh layer's own, as in the scene's shadow pass.
    auto* filterer = TBaseObject::New<TTextureFilterer>(nullptr);
    filterer->FilterCube(k, cube);
    ASSERT_NE(filterer->Shader, nullptr);
    EXPECT_TRUE(filterer->Shader->Created) << (gltest::Boxes().empty() ? "" : gltest::Boxes()[0].Text);
    std::vector<float> out(n * n * 4);
    int compared = 0;
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, TextureName(cube));
    for (int face = 0; face < 6; ++face) {
        c->F->glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, GL_FLOAT,
                            out.data());
        // Texels whose whole box lies on the face (it reaches two texels on either side).
        for (int y = 2; y < n - 2; ++y)
            for (int x = 2; x < n - 2; ++x) {
                double m1 = 0, m2 = 0, sum = 0;
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx) {
                        const double w = Covered(sx, x, width) * Covered(sy, y, width);
                        const double d = Texel(face, sx, sy);
                        m1 += w * d, m2 += w * (d * d + 0.5), sum += w;
                    }
                EXPECT_NEAR(sum, width * width, 1e-9);
                m1 /= sum, m2 /= sum;
                const float* t = &out[static_cast<std::size_t>((y * n + x) * 4)];
                ASSERT_NEAR(t[0], m1, 1e-4) << face << " " << x << " " << y;
                ASSERT_NEAR(t[1], m2, 1e-3) << face << " " << x << " " << y;
                ++compared;
            }
    }
    c->F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    EXPECT_EQ(compared, 6 * 12 * 12);
    FreeObject(filterer);
    EXPECT_TRUE(c->CheckGL("after filtering"));
}

} // namespace
