// The controller's reflection switch on the OpenGL back end under Xvfb (llvmpipe): a wall tiled with
// one row system and a red box in front of it, seen in the real view window. Made on one of the
// device's fuller configurations (the hardware rows; here a factory that lets llvmpipe stand for
// the hardware device), the controller switches reflections on and its paint runs the wall's
// mirror pass (the mirrored room, read back from the reflection layer the glossy tiles read); a
// device of the reference rows, which the plain factory falls back to on llvmpipe, leaves them off
// and runs none. Matt tiles show no mirror image.
#include "AppGLSupport.h"
#include "tiling/RowsTestSupport.h"

#include "app/project/ProjectWindow.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"

#include "render/DeviceConfigs.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"
#include "tiling/TilingServices.h"

#include <QApplication>
#include <QBuffer>
#include <QMainWindow>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <optional>

using namespace apptest;

namespace {

// The GL factory with llvmpipe taken for the hardware device: the rows of device type 1 make a
// real llvmpipe context instead of being refused.
class TSoftwareAsHardwareFactory : public render::gl::TGLContextFactory {
public:
    render::TRenderContext* CreateContext(const render::TDeviceConfig& config) override {
        render::TDeviceConfig asked = config;
        if (asked.DeviceType == 1) asked.DeviceType = 2;
        return TGLContextFactory::CreateContext(asked);
    }
};

class TMirrorModule : public app::TTimerModule {};

using appgltest::IsRed;

class ReflectionSwitchGL : public appgltest::ShellGLTest {
protected:
    TTestProject* project = nullptr;
    std::optional<tilingtest::TRowsScene> rows;

    void SetUp() override {
        ShellGLTest::SetUp();
        if (Stopped()) return;
        RegisterTestClasses();
        RegisterClassesOnce<TMirrorModule>();
        scene::RegisterSceneClasses();
        render::ResetRenderServices();
        tiling::ReflectionsSupported() = false;
    }
    void TearDown() override {
        rows.reset();
        FreeShell();
        foundation::FreeAndNil(project);
        ShellGLTest::TearDown();
        render::ShadersEnabled = true;
        render::ForceDiffuseOnly = false;
    }

    // The controller on the GL back end (llvmpipe as the hardware device, or refused as it),
    // the reflection fully blended into glossy tiles.
    void Start(bool softwareAsHardware, bool antialias = true) {
        appgltest::StartGLRenderEngine(
            softwareAsHardware ? &render::MakeRenderContextFactory<TSoftwareAsHardwareFactory> : nullptr);
        project = TBaseObject::CreateWithID<TTestProject>(nullptr, 1);
        auto* module = project->ModulesList->Get<TMirrorModule>();
        app::TProcessor::TSettingsValues settings;
        settings.RefLevel = "1";
        settings.AntialiasEnabled = antialias;
        StartShell(project, module, 320, 260, settings, "app-gl-mirror-tests");
    }

    // The wall (0, 0)-(1, 1) at z = -5 facing +z, filled with 100 mm tiles; the eye 2 m in front
    // of its middle looking at it; a red box of 0.2 m half a metre in front of the wall, 0.3 m
    // left of the eye's line.
    // Lit from behind (the default), between the box and the wall: the box's back, which the wall
    // mirrors, is lit; the box is turned to face the wall, so that the light falls on its own
    // front (an object's light is taken in front of it). Lit from the eye's side, the box faces
    // the eye and the light, and its back, in the mirror, is dark.
    void MakeScene(bool glossy, bool lit = false, bool litFromBehind = true) {
        render::ShadersEnabled = true;
        render::ForceDiffuseOnly = false;
        MakeMaterials();
        appgltest::AddRedMaterial(materials, 0.6f, lit ? 0 : 1);
        render::SceneLightPosition =
            litFromBehind ? foundation::TVec3d{0.2, 0.5, -4.8} : foundation::TVec3d{0.2, 0.5, -3.5};
        rows.emplace();
        tiling::TDebugSurface* wall = rows->AddSurface(2.0, 2.0);
        catalogue::TTilePattern* tile = rows->SceneTile(100, 100, glossy ? "Glossy" : "Matt");
        tile->Tile->Glossy = glossy;
        // A light grey picture: a tile with no picture draws nothing.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(qRgb(170, 170, 170));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        tile->Tile->Images->Add()->GetStream()->Assign(std::vector<std::uint8_t>(png.begin(), png.end()));
        foundation::TInsertRowParams p;
        tilingtest::RowParams(p, tile, 0.002, foundation::PackAlignment(1, 1), true);
        wall->ExecuteCommand(foundation::cmAddRow, &p);
        ASSERT_TRUE(p.Handled);
        wall->SetSelected(false);
        auto* box = rows->Root()->AddNew<scene::TCube>();
        box->MaterialLink->SetMaterialName("red");
        for (int i = 0; i < 3; ++i)
            box->SetEdge(i, 0.2);
        box->Position->SetPoint({0.2, 0.5, -4.5});
        box->YAxis->SetPoint({0, 1, 0});
        box->ZAxis->SetPoint({0, 0, litFromBehind ? -1.0 : 1.0});
        auto* camera = rows->Root()->AddNew<scene::TCommonCamera>();
        camera->SetPerspective(true);
        camera->SetFrustumValue(scene::fiNear, 0.05);
        camera->SetFrustumValue(scene::fiFar, 50);
        camera->SetViewAngle(45);
        camera->Position->SetPoint({0.5, 0.5, -3.0});
        camera->YAxis->SetPoint({0, 1, 0});
        camera->ZAxis->SetPoint({0, 0, 1});
        rows->Scene->SetActiveCamera(camera);
        project->ProjectScene = rows->Scene.get();
        render::ProjectScene = rows->Scene.get();
    }

    QImage Frame() { return view->grabFramebuffer(); }
    // The mirrored room the last paint drew for the glossy tiles (null when no mirror pass ran).
    QImage ReflectionLayer() {
        auto* layer = dynamic_cast<render::TRenderTarget2DTexture*>(
            render::TextureResources->FindTexture("DeferedLayer"));
        if (!layer) return {};
        render::TRenderContext* c = processor->Context;
        render::TRenderTarget screen;
        c->GetRenderTarget(0, screen);
        c->SetRenderTargetTexture(0, layer);
        render::TBitmap b;
        c->ReadRenderTarget(0, b);
        c->SetRenderTargetSurface(0, screen);
        QImage image(b.Width, b.Height, QImage::Format_ARGB32);
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x)
                image.setPixel(x, y, b.At(x, y));
        return image;
    }
    // The pixel where a point 0.3 m left of the eye's line, at that distance, is seen (45 degrees
    // of view vertically).
    static QRgb Seen(const QImage& image, double distance) {
        const double halfWidth = std::tan(22.5 * 3.14159265358979 / 180) * image.width() / image.height();
        const int x = static_cast<int>(image.width() / 2.0 * (1.0 - 0.3 / distance / halfWidth));
        return image.pixel(x, image.height() / 2);
    }
    // The box itself is 1.5 m from the eye; its mirror image 2.5 m (behind the wall's plane).
    static QRgb Box(const QImage& image) { return Seen(image, 1.5); }
    static QRgb Mirrored(const QImage& image) { return Seen(image, 2.5); }
};

TEST_F(ReflectionSwitchGL, AFullerConfigurationSwitchesReflectionsOnAndThePaintRunsTheMirrorPass) {
    Start(true);
    EXPECT_EQ(processor->DeviceType, 1);
    EXPECT_TRUE(tiling::ReflectionsSupported());
    EXPECT_TRUE(answers.Questions().empty()) << "no software-emulation notice";
    MakeScene(true);
    const QImage image = Frame();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(IsRed(Box(image))) << std::hex << Box(image);
    // The paint ran the wall's mirror pass: the reflection layer the glossy tiles read holds the
    // box where the wall's plane mirrors it, and not where the box itself stands.
    const QImage layer = ReflectionLayer();
    ASSERT_EQ(layer.size(), image.size());
    EXPECT_TRUE(IsRed(Mirrored(layer))) << std::hex << Mirrored(layer);
    EXPECT_FALSE(IsRed(Box(layer))) << std::hex << Box(layer);
    EXPECT_FALSE(IsRed(layer.pixel(layer.width() * 5 / 8, layer.height() / 2)));

    // Freed, the controller switches reflections off again (the scene goes first: its journal
    // gives the controller's back when it goes).
    rows.reset();
    project->ProjectScene = nullptr;
    render::ProjectScene = nullptr;
    foundation::FreeObject(processor);
    processor = nullptr;
    EXPECT_FALSE(tiling::ReflectionsSupported());
}

TEST_F(ReflectionSwitchGL, AMattWallRunsTheMirrorPassTooButShowsNoMirrorImage) {
    Start(true);
    ASSERT_TRUE(tiling::ReflectionsSupported());
    MakeScene(false);
    const QImage image = Frame();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(IsRed(Box(image))) << std::hex << Box(image);
    // Every tiled wall in sight mirrors the room; whether a tile shows it is the tile's gloss.
    EXPECT_TRUE(IsRed(Mirrored(ReflectionLayer())));
    EXPECT_FALSE(IsRed(Mirrored(image))) << std::hex << Mirrored(image);
}

TEST_F(ReflectionSwitchGL, AReferenceDeviceLeavesReflectionsOff) {
    Start(false);
    EXPECT_EQ(processor->DeviceType, 2) << "llvmpipe is refused as hardware; the reference rows take it";
    EXPECT_FALSE(tiling::ReflectionsSupported());
    MakeScene(true);
    const QImage image = Frame();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(IsRed(Box(image))) << std::hex << Box(image);
    EXPECT_FALSE(IsRed(Mirrored(image))) << std::hex << Mirrored(image);
    EXPECT_TRUE(ReflectionLayer().isNull()) << "no mirror pass ran";
}

// A glossy wall's rows draw their tiles merged, with the reflection layer bound for them as for each
// tile by itself: the same picture, within 1 in a channel, in fewer draws.
TEST_F(ReflectionSwitchGL, AGlossyWallsMergedTilesShowTheSamePictureAsEachTileByItself) {
    Start(true);
    ASSERT_TRUE(tiling::ReflectionsSupported());
    auto* gl = dynamic_cast<render::gl::TGLContext*>(processor->Context);
    ASSERT_NE(gl, nullptr);
    MakeScene(true, true);
    Frame();
    const appgltest::TTileFrames f = appgltest::MergedThenByItself(gl, [&] { return Frame(); });
    EXPECT_LT(f.MergedDraws * 3, f.ByItselfDraws)
        << f.MergedDraws << " draws merged, " << f.ByItselfDraws << " tile by tile";
    ASSERT_FALSE(f.Merged.isNull());
    ASSERT_EQ(f.Merged.size(), f.ByItself.size());
    EXPECT_TRUE(IsRed(Mirrored(f.Merged))) << std::hex << Mirrored(f.Merged);
    EXPECT_EQ(appgltest::PixelsApart(f.Merged, f.ByItself), 0);
}

// The final picture: a glossy wall shows the mirrored box where the wall's plane mirrors it, a matt
// one does not; the same with the multisampled back buffer (the default) and without it, and for a
// lit box as for an unlit one.
struct TMirrorCase {
    bool Antialias, Lit, Glossy;
};

class GlossyWallGL : public ReflectionSwitchGL, public ::testing::WithParamInterface<TMirrorCase> {};

TEST_P(GlossyWallGL, ShowsTheMirroredBoxInTheFinalPictureOnlyWhenGlossy) {
    const TMirrorCase& k = GetParam();
    Start(true, k.Antialias);
    ASSERT_TRUE(tiling::ReflectionsSupported());
    auto* gl = dynamic_cast<render::gl::TGLContext*>(processor->Context);
    ASSERT_NE(gl, nullptr);
    if (k.Antialias)
        EXPECT_GT(gl->Samples, 0) << "a multisampled back buffer";
    else
        EXPECT_EQ(gl->Samples, 0);
    MakeScene(k.Glossy, k.Lit);
    const QImage image = Frame();
    ASSERT_FALSE(image.isNull());
    // Lit from behind, the box shows the eye its dark side.
    if (!k.Lit) {
        EXPECT_TRUE(IsRed(Box(image))) << std::hex << Box(image);
    }
    const QImage layer = ReflectionLayer();
    ASSERT_EQ(layer.size(), image.size());
    EXPECT_TRUE(IsRed(Mirrored(layer))) << "the mirror pass drew the box: " << std::hex << Mirrored(layer);
    EXPECT_FALSE(IsRed(Box(layer))) << std::hex << Box(layer);
    // Unlit materials write no depth into the depth layer: their mirror image is blurred at the
    // coarsest level the tiles take. A lit one is seen sharp enough to tell.
    if (k.Lit) {
        EXPECT_EQ(IsRed(Mirrored(image)), k.Glossy) << std::hex << Mirrored(image);
    }
    // Away from the mirror image the wall shows no red, glossy or not.
    EXPECT_FALSE(IsRed(image.pixel(image.width() * 5 / 8, image.height() / 2)));
}

// The mirrored room is lit by the mirrored light: the box's back, turned away from the light, is
// dark in the mirror while its front is lit in the room.
TEST_F(ReflectionSwitchGL, TheMirroredRoomIsLitByTheMirroredLight) {
    Start(true);
    ASSERT_TRUE(tiling::ReflectionsSupported());
    MakeScene(true, true, false);
    const QImage image = Frame();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(IsRed(Box(image))) << std::hex << Box(image);
    const QImage layer = ReflectionLayer();
    ASSERT_EQ(layer.size(), image.size());
    const QRgb back = Mirrored(layer);
    EXPECT_LT(qRed(back), 80) << std::hex << back;
    EXPECT_EQ(qAlpha(back), 255) << "the box's dark back, not an empty mirror: " << std::hex << back;
}

INSTANTIATE_TEST_SUITE_P(Cases, GlossyWallGL,
                         ::testing::Values(TMirrorCase{true, false, true}, TMirrorCase{true, true, true},
                                           TMirrorCase{false, false, true}, TMirrorCase{false, true, true},
                                           TMirrorCase{true, true, false}, TMirrorCase{false, true, false}),
                         [](const ::testing::TestParamInfo<TMirrorCase>& info) {
                             return std::string(info.param.Antialias ? "Multisampled" : "SingleSampled") +
                                    (info.param.Lit ? "LitBox" : "UnlitBox") +
                                    (info.param.Glossy ? "GlossyWall" : "MattWall");
                         });

TEST(DeviceConfigurations, TheFullerOnesAreTheHardwareRows) {
    const std::vector<render::TDeviceConfig> rows = render::DeviceConfigurations(nullptr, true);
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t row = 0; row < rows.size(); ++row)
        EXPECT_EQ(app::IsFullerDeviceConfiguration(rows[row]), row >= 4) << row;
}

} // namespace
