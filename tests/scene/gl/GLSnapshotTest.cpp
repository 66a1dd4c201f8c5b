// Off-screen pictures drawn by the OpenGL back end on llvmpipe: the tiled multi-snapshot (its size
// at a resolution, its tiles, no seams against a direct frame, everything back after a failing
// tile), the screen images in the view's corners, and the previews of a material, a wall and a
// mesh object.
#include "GLSceneTest.h"
#include "common/Pictures.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/gl/GLTestSupport.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/MeshObject.h"
#include "scene/Previews.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/ScreenImages.h"
#include "scene/Snapshots.h"

#include "foundation/Exceptions.h"
#include "foundation/VectorMath.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using namespace foundation;
using namespace scene;

int Red(std::uint32_t p) {
    return static_cast<int>((p >> 16) & 255);
}
int Green(std::uint32_t p) {
    return static_cast<int>((p >> 8) & 255);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 255);
}
bool White(std::uint32_t p) {
    return Red(p) > 245 && Green(p) > 245 && Blue(p) > 245;
}

std::vector<std::uint8_t> PngOf(int width, int height, QRgb colour) {
    return testpictures::SolidPng(colour, width, height, QImage::Format_ARGB32);
}

// The pixels of two pictures of one size that differ by more than the tolerance in a channel.
long DifferingPixels(const render::TBitmap& a, const render::TBitmap& b, int tolerance) {
    long bad = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            const std::uint32_t p = a.Pixels[static_cast<std::size_t>(y) * a.Width + x];
            const std::uint32_t q = b.Pixels[static_cast<std::size_t>(y) * b.Width + x];
            const int d = std::max(
                {std::abs(Red(p) - Red(q)), std::abs(Green(p) - Green(q)), std::abs(Blue(p) - Blue(q))});
            bad += d > tolerance;
        }
    return bad;
}

render::TBitmap BitmapOf(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    render::TBitmap b;
    b.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            b.At(x, y) = image.pixel(x, y) & 0xFFFFFFu;
    return b;
}

class GLSnapshot : public scenetest::GLCameraSceneTest {
protected:
    void SetUp() override {
        GLCameraSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        StartScene(320, 180);
        render::ScreenDpiX = 96;
        for (const auto& [name, colour] :
             {std::pair{"red", TVec4s{1, 0, 0, 1}}, std::pair{"blue", TVec4s{0, 0, 1, 1}},
              std::pair{"lit", TVec4s{0.9f, 0.1f, 0.1f, 1}}}) {
            render::TColorMaterial* m = AddColour(name, colour, std::string(name) != "lit");
            m->DeviceMaterial.Ambient = {0.3f, 0.3f, 0.3f, 1};
            m->UpdateShader();
        }
        camera->Position->SetPoint({0, 0, 4});
        // A red box left of the middle, a blue one right of it and lower: every tile sees an edge.
        AddCube({1.2, 0.8, 0.5}, {-0.7, 0.3, 0}, "red");
        AddCube({0.9, 1.1, 0.5}, {0.8, -0.4, 0}, "blue");
    }
    void FreeSceneExtras() override { FreePreviewSphere(); }
    TCube* AddCube(const TVec3d& edges, const TVec3d& at, const char* material) {
        auto* cube = scene->Root->Children()->AddNew<TCube>();
        cube->MaterialLink->SetMaterialName(material);
        cube->SetEdge(0, edges.x);
        cube->SetEdge(1, edges.y);
        cube->SetEdge(2, edges.z);
        cube->Position->SetPoint(at);
        return cube;
    }
    // One frame of the scene on white into the back buffer, read back.
    render::TBitmap DirectFrame() {
        c->Clear(7, 0xFFFFFFFFu, 1.0, 0);
        c->BeginScene();
        scene->Render(c, 0);
        c->EndScene(true);
        render::TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
};

// The tiles drawn by the installed redraw routine, and the tile after which it fails.
TScene* redrawScene = nullptr;
int redraws = 0;
int failAt = -1;
void CountingRedraw() {
    if (redraws++ == failAt) throw Exception("the frame failed");
    render::CurrentContext->Clear(7, 0xFFFFFFFFu, 1.0, 0);
    render::CurrentContext->BeginScene();
    redrawScene->Render(render::CurrentContext, 0);
    render::CurrentContext->EndScene(true);
}

TEST_F(GLSnapshot, TheOutputSizeFollowsTheResolutionAndTheTilesCoverIt) {
    struct TCase {
        int Width, Height;
        double Dpi;
        int OutWidth, OutHeight, Columns;
    };
    // At the screen's resolution the view's size; at 300 dpi on 96 about 3.125 times (562.5
    // rounds up); 192 pixels at 300 dpi give 600, three columns of 256 with the last one cut.
    const TCase cases[] = {
        {320, 180, 96, 320, 180, 2}, {320, 180, 300, 1000, 563, 4}, {192, 100, 300, 600, 313, 3}};
    redrawScene = scene.get();
    SetRedrawNowRoutine(&CountingRedraw);
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Dpi);
        c->SetViewportRect({0, 0, k.Width, k.Height}, false, 0, 1);
        redraws = 0;
        QImage out;
        TMultiSnapshot snapshot(c);
        snapshot.Render(out, scene.get(), k.Dpi, 3.0);
        EXPECT_EQ(out.width(), k.OutWidth);
        EXPECT_EQ(out.height(), k.OutHeight);
        EXPECT_EQ(redraws, k.Columns * ((k.OutHeight + 255) / 256));
        // Both boxes show in the picture the tiles make.
        bool red = false, blue = false;
        for (int y = 0; y < out.height(); y += 3)
            for (int x = 0; x < out.width(); x += 3) {
                const QRgb p = out.pixel(x, y);
                red = red || (qRed(p) > 200 && qBlue(p) < 60);
                blue = blue || (qBlue(p) > 200 && qRed(p) < 60);
            }
        EXPECT_TRUE(red && blue);
    }
}

TEST_F(GLSnapshot, TwoByTwoTilesEqualOneDirectFrameWithoutSeams) {
    c = Make(512, 512);
    const render::TBitmap direct = DirectFrame();
    QImage out;
    {
        TMultiSnapshot snapshot(c);
        snapshot.Render(out, scene.get(), render::ScreenDpiX, 1.0);
    }
    ASSERT_EQ(out.width(), 512);
    ASSERT_EQ(out.height(), 512);
    const render::TBitmap tiled = BitmapOf(out);
    // Both colours show, and the picture is the direct one within the golden tolerance.
    EXPECT_GT(Red(tiled.At(150, 220)), 200);
    EXPECT_GT(Blue(tiled.At(380, 320)), 200);
    EXPECT_LE(DifferingPixels(direct, tiled, 10), 512 * 512 / 100);
    // No seam: the rows and columns at the tiles' joins match the direct frame.
    long seam = 0;
    for (int i = 0; i < 512; ++i)
        for (int d : {255, 256}) {
            seam += std::abs(Red(direct.At(d, i)) - Red(tiled.At(d, i))) > 10;
            seam += std::abs(Red(direct.At(i, d)) - Red(tiled.At(i, d))) > 10;
        }
    EXPECT_LE(seam, 8);
}

TEST_F(GLSnapshot, AFailingTileLeavesTheSceneAndTheContextAsTheyWere) {
    auto* images = ScreenImagesOf(scene.get());
    images->Enabled = true;
    render::HideBehindWalls = true;
    c->SetViewportRect({0, 0, 320, 180}, false, 0, 1);
    c->SetDepthTest(false);
    c->SetCullMode(2);
    const render::gl::TGLState state = c->State;
    const std::size_t depth = c->StateStack.size();
    render::TRenderTarget before;
    c->GetRenderTarget(0, before);
    TMat4d projection;
    c->GetMatrixOfType(render::mtProjection, projection);
    redrawScene = scene.get();
    redraws = 0;
    failAt = 1;
    SetRedrawNowRoutine(&CountingRedraw);
    QImage out;
    TMultiSnapshot snapshot(c);
    EXPECT_THROW(snapshot.Render(out, scene.get(), 300, 3.0), Exception);
    failAt = -1;
    EXPECT_EQ(scene->ActiveCamera, camera);
    EXPECT_EQ(camera->Zoom, 1.0);
    EXPECT_TRUE(images->Enabled);
    EXPECT_TRUE(render::HideBehindWalls);
    EXPECT_EQ(c->ViewportRect.Right, 320);
    EXPECT_EQ(c->ViewportRect.Bottom, 180);
    EXPECT_TRUE(c->State == state);
    EXPECT_EQ(c->StateStack.size(), depth);
    render::TRenderTarget after;
    c->GetRenderTarget(0, after);
    EXPECT_EQ(std::memcmp(before.Surface.get(), after.Surface.get(), sizeof(render::gl::TGLSurface)), 0);
    TMat4d projectionAfter;
    c->GetMatrixOfType(render::mtProjection, projectionAfter);
    EXPECT_EQ(std::memcmp(&projection, &projectionAfter, sizeof(TMat4d)), 0);
    // The snapshot's camera and frustum are its own: the scene's camera is untouched.
    EXPECT_NE(snapshot.Camera(), camera);
    render::HideBehindWalls = false;
}

TEST_F(GLSnapshot, ScreenImagesStandInTheBottomCornersAndAThirdIsNeverDrawn) {
    scene->Root->Children()->Clear();
    camera = scene->Root->Children()->AddNew<TCommonCamera>();
    scene->SetActiveCamera(camera);
    struct TPicture {
        const char* Name;
        int Width, Height;
        QRgb Colour;
    };
    const TPicture pictures[] = {{"first.png", 12, 8, qRgb(255, 0, 0)},
                                 {"second.png", 10, 6, qRgb(0, 0, 255)},
                                 {"third.png", 14, 14, qRgb(0, 255, 0)}};
    for (const TPicture& p : pictures) {
        auto* texture = dynamic_cast<render::T2DTexture*>(render::TextureResources->CreateTexture(p.Name));
        texture->GetImageStream()->Assign(PngOf(p.Width, p.Height, p.Colour));
        TScreenImage* image = AddScreenImage(scene.get());
        image->Material->Textures->SetTexture("baseMap", texture);
        image->Material->UpdateShader();
    }
    const render::TBitmap b = DirectFrame();
    auto count = [&](auto test) {
        long n = 0;
        for (std::uint32_t p : b.Pixels)
            n += test(p);
        return n;
    };
    // Half transparent over white: pink and light blue, each of the picture's size (+1 edge).
    auto pink = [](std::uint32_t p) { return Red(p) > 240 && Green(p) > 100 && Green(p) < 160; };
    auto lightBlue = [](std::uint32_t p) { return Blue(p) > 240 && Red(p) > 100 && Red(p) < 160; };
    auto green = [](std::uint32_t p) { return Green(p) > 240 && Red(p) < 160; };
    EXPECT_NEAR(count(pink), 13 * 9, 30);
    EXPECT_NEAR(count(lightBlue), 11 * 7, 26);
    EXPECT_EQ(count(green), 0);
    // The first 5 pixels in from the bottom-right corner, the second from the bottom-left one.
    EXPECT_TRUE(pink(b.At(320 - 5 - 6, 180 - 5 - 4)));
    EXPECT_FALSE(pink(b.At(320 - 3, 180 - 3)));
    EXPECT_TRUE(lightBlue(b.At(5 + 5, 180 - 5 - 3)));
    EXPECT_FALSE(lightBlue(b.At(3, 180 - 3)));
    // Switched off, none shows.
    ScreenImagesOf(scene.get())->Enabled = false;
    const render::TBitmap off = DirectFrame();
    EXPECT_TRUE(std::all_of(off.Pixels.begin(), off.Pixels.end(), [](std::uint32_t p) { return White(p); }));
}

TEST_F(GLSnapshot, AScreenImageWhoseTextureFailedDrawsOnePixel) {
    scene->Root->Children()->Clear();
    camera = scene->Root->Children()->AddNew<TCommonCamera>();
    scene->SetActiveCamera(camera);
    auto* texture = dynamic_cast<render::T2DTexture*>(render::TextureResources->CreateTexture("broken.png"));
    texture->GetImageStream()->Assign(
        std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    TScreenImage* image = AddScreenImage(scene.get());
    image->Material->Textures->SetTexture("baseMap", texture);
    image->Material->DeviceMaterial.Diffuse = {0, 0, 0, 0.5f};
    image->Material->UpdateShader();
    const render::TBitmap b = DirectFrame();
    EXPECT_EQ(image->Width, 0);
    EXPECT_EQ(image->Height, 0);
    long marked = 0;
    for (std::uint32_t p : b.Pixels)
        marked += !White(p);
    EXPECT_EQ(marked, 1);
    EXPECT_FALSE(White(b.At(320 - 5 - 1, 180 - 5 - 1)));
}

TEST_F(GLSnapshot, AMaterialPreviewIsTheColouredSphereOnWhite) {
    render::TPreviewImage image;
    RenderMaterialPreview(PreviewSphere(), materials->FindByName("red"), image);
    ASSERT_EQ(image.Width, 256);
    ASSERT_EQ(image.Height, 256);
    EXPECT_GT(Red(image.At(128, 128)), 200);
    EXPECT_LT(Green(image.At(128, 128)), 40);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{255, 0}, std::pair{0, 255}, std::pair{255, 255}})
        EXPECT_TRUE(White(image.At(x, y))) << x << ", " << y;
    // The context's own frame is untouched: the back buffer keeps what was drawn before.
    EXPECT_EQ(c->ViewportRect.Right, 320);
    // The installed renderer serves the material's catalogue picture.
    InstallPreviewRenderers();
    render::TPreviewImage viaInfo;
    materials->FindByName("blue")->Info->RenderPreview(viaInfo);
    EXPECT_GT(Blue(viaInfo.At(128, 128)), 200);
}

TEST_F(GLSnapshot, AWallPreviewFramesTheWall) {
    TCube* wall = AddCube({3.0, 2.5, 0.1}, {5, 1, -3}, "lit");
    QImage picture;
    RenderWallPreview(wall, picture, 128, 0xFFFFFF);
    ASSERT_EQ(picture.size(), QSize(128, 128));
    EXPECT_EQ(picture.format(), QImage::Format_RGB888);
    int left = 128, right = -1, top = 128, bottom = -1;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (!White(picture.pixel(x, y) & 0xFFFFFF)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // The wall fills the picture's larger extent and stands in its middle.
    ASSERT_GE(right, 0);
    EXPECT_GE(std::max(right - left, bottom - top), 120);
    EXPECT_NEAR((left + right) / 2.0, 63.5, 4);
    EXPECT_NEAR((top + bottom) / 2.0, 63.5, 4);
    // An object without bounds leaves the picture blank.
    auto* empty = scene->Root->Children()->AddNew<TBaseSceneObject>();
    RenderWallPreview(empty, picture, 32, 0x00FF00);
    EXPECT_EQ(picture.pixel(16, 16) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GLSnapshot, AMeshPreviewShowsTheModelAndAnEmptyMeshHasNoBox) {
    auto* mesh = TBaseObject::New<TMeshObject>(nullptr);
    TOwned<TMeshObject> owned(mesh);
    mesh->QuietLoad = 1;
    mesh->LoadFromFile(std::string(VALTIRO_GL_TEST_DATA) + "/mesh/small_bath_tub.obj", 0);
    render::TPreviewImage image;
    RenderMeshPreview(mesh, image);
    ASSERT_EQ(image.Width, 256);
    EXPECT_FALSE(White(image.At(128, 128)));
    EXPECT_TRUE(White(image.At(0, 0)));
    auto* none = TBaseObject::New<TMeshObject>(nullptr);
    TOwned<TMeshObject> ownedNone(none);
    render::TPreviewImage nothing;
    try {
        RenderMeshPreview(none, nothing);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong AABB");
    }
    EXPECT_EQ(c->ViewportRect.Right, 320);
}

} // namespace
