// Frames of a scene on the recording back end: the order of the passes with and without shadows,
// the kept error message, the second pass, the conditions of the shadow pass, branch caches and the
// state a cube map render restores.
#include "SceneTestSupport.h"
#include "render/FakeRender.h"
#include "render/MeshBufferFake.h"

#include "foundation/Exceptions.h"
#include "render/Materials.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;
using render::fake::FakeLog;
using render::fake::Note;

// Notes every DrawSelf with the pass it runs in, the render flags and the texture of stage 3.
class TRecordingObject : public TBaseSceneObject {
public:
    bool Throw = false;
    bool ThrowInCube = false;
    void DrawSelf(render::TRenderPass& pass) override {
        if (Throw || (ThrowInCube && pass.ShadowCubePass)) throw Exception("cannot draw " + Name);
        auto* context = static_cast<render::fake::TFakeContext*>(pass.Context);
        Note("DrawSelf(" + Name + "," + (pass.ShadowCubePass ? "cube" : "main") + "," +
             std::to_string(context->RenderFlags) + "," + render::fake::NameOf(context->Textures[3]) + ")");
    }
};

// A material whose transparency the test sets; Apply notes its name and the pass level.
class TNotingMaterial : public render::TMaterial {
public:
    bool Transparent = false;
    bool Apply(render::TRenderPass& pass, bool) override {
        Note("Apply(" + Name + "," + std::to_string(pass.PassLevel) + ")");
        return true;
    }
    void Unapply(render::TRenderPass&) override {}
    bool IsTransparent(bool) override { return Transparent; }
};

struct TFrameMessages {
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Draw(render::TRenderContext*, const std::string& text, const TVec3d& at, std::uint32_t colour,
                     const std::string& font, int size) {
        Texts().push_back(text + "@" + std::to_string(at.x) + "," + std::to_string(colour) + "," + font +
                          "," + std::to_string(size));
    }
};

class SceneRender : public ::testing::Test {
protected:
    render::fake::TFakeRenderSetup setup;
    render::fake::TFakeMeshBuffers buffers;
    TOwned<TScene> scene;

    void SetUp() override {
        RegisterSceneClasses();
        render::ResetRenderServices();
        ResetSceneServices();
        render::PixelShaderMajor = 3;
        scene.reset(TBaseObject::New<TScene>(nullptr));
        TFrameMessages::Texts().clear();
        SetFrameMessageRoutine({&TFrameMessages::Draw});
        FakeLog().clear();
    }
    void TearDown() override {
        scene.reset();
        SetFrameMessageRoutine({});
        render::ResetRenderServices();
        ResetSceneServices();
    }
    TRecordingObject* AddRecording(const std::string& name, TBaseSceneObject* parent = nullptr) {
        auto* obj = (parent ? parent : scene->Root)->Children()->AddNew<TRecordingObject>();
        obj->Name = name;
        return obj;
    }
    // The log lines that start with one of the prefixes.
    static std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& line : FakeLog())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
};

TEST_F(SceneRender, FrameOrderWithoutShadows) {
    AddRecording("a");
    AddRecording("b");
    render::ShadowsAvailable = true;
    scene->Render(setup.Context, 0);
    EXPECT_EQ(Lines({"DrawSelf", "CreateCubeTexture", "SetRenderTargetSurface"}),
              (std::vector<std::string>{"DrawSelf(a,main,0,nil)", "DrawSelf(b,main,0,nil)"}));
    EXPECT_EQ(scene->ShadowCube, nullptr);
    // The model-view stack is balanced.
    const auto& log = FakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "PushMatrix(2)"),
              std::count(log.begin(), log.end(), "PopMatrix(2)"));
}

TEST_F(SceneRender, FrameOrderWithShadows) {
    AddRecording("a");
    render::ShadowsAvailable = true;
    scene->Render(setup.Context, sfShadows);
    std::vector<std::string> faces;
    for (int face = 0; face < 6; ++face) {
        faces.push_back("SetRenderTargetSurface(0,SceneShadow.face" + std::to_string(face) + ")");
        faces.push_back("Clear(7,4294967295,1,0)");
        faces.push_back("DrawSelf(a,cube,0,nil)");
    }
    std::vector<std::string> expected{"CreateCubeTexture(SceneShadow,256x256)"};
    // The cube is rendered once when it is made, then again as the rebuild with flags 16 (the single
    // mip level made it anew).
    std::vector<std::string> creation = faces, rebuild = faces;
    for (auto& line : rebuild)
        if (line.rfind("DrawSelf", 0) == 0) line = "DrawSelf(a,cube,16,nil)";
    expected.insert(expected.end(), creation.begin(), creation.end());
    expected.push_back("SetRenderTargetSurface(0,backbuffer)");
    expected.insert(expected.end(), rebuild.begin(), rebuild.end());
    expected.push_back("SetRenderTargetSurface(0,backbuffer)");
    // The kernel-3 filter: its rows into its own cube, its columns back into the faces, restore.
    for (int face = 0; face < 6; ++face)
        expected.push_back("SetRenderTargetSurface(0,SceneShadow.face" + std::to_string(face) + ")");
    expected.push_back("SetRenderTargetSurface(0,backbuffer)");
    expected.push_back("DrawSelf(a,main,32,SceneShadow)");
    std::vector<std::string> got =
        Lines({"DrawSelf", "CreateCubeTexture", "SetRenderTargetSurface", "Clear"});
    // The filter's own targets are not part of this check.
    got.erase(
        std::remove_if(got.begin(), got.end(),
                       [](const std::string& l) { return l.find("CubeFilterWork") != std::string::npos; }),
        got.end());
    EXPECT_EQ(got, expected);
    EXPECT_NE(std::find(FakeLog().begin(), FakeLog().end(), "SetTexture(0,SceneShadow)"), FakeLog().end());
    ASSERT_NE(scene->ShadowCube, nullptr);
    EXPECT_EQ(scene->ShadowCube->MipLevels, 1);
    EXPECT_EQ(scene->ShadowValid, 1);
    EXPECT_TRUE(std::binary_search(setup.Context->Samplers.begin(), setup.Context->Samplers.end(), "shadow"));
    EXPECT_EQ(setup.Context->Textures[3], nullptr); // unbound after the frame
    EXPECT_EQ(setup.Context->CurrentTarget, "backbuffer");
    EXPECT_EQ(setup.Context->CurrentDepth, "backbuffer-depth");
    EXPECT_EQ(setup.Context->StateDepth, 0);

    // A valid shadow is not drawn again; a change of the scene makes it invalid.
    FakeLog().clear();
    scene->Render(setup.Context, sfShadows);
    EXPECT_EQ(Lines({"DrawSelf", "SetRenderTargetSurface"}),
              (std::vector<std::string>{"DrawSelf(a,main,32,SceneShadow)"}));
    scene->InvalidateShadow();
    FakeLog().clear();
    scene->Render(setup.Context, sfShadows);
    EXPECT_EQ(Lines({"DrawSelf(a,cube"}).size(), 6u);
}

TEST_F(SceneRender, ShadowConditions) {
    AddRecording("a");
    struct TCase {
        bool Available;
        bool Moving;
        int DisableMirrors;
        bool Shadow;
    };
    const TCase cases[] = {
        {true, false, 1, true},  // shadows on
        {true, true, 1, false},  // something moves and mirrors are disabled during movement
        {true, true, 0, true},   // movement keeps shadows when the setting is off
        {false, false, 1, false} // a device below pixel shader major 3
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Available << c.Moving << c.DisableMirrors);
        scene.reset(TBaseObject::New<TScene>(nullptr));
        AddRecording("a");
        render::ShadowsAvailable = c.Available;
        render::SomethingMoving = c.Moving;
        render::DisableMirrors = c.DisableMirrors;
        setup.Context->SetRenderFlags(0);
        FakeLog().clear();
        scene->Render(setup.Context, sfShadows);
        EXPECT_EQ(!Lines({"DrawSelf(a,cube"}).empty(), c.Shadow);
        EXPECT_EQ(scene->ShadowCube != nullptr, c.Shadow);
        EXPECT_EQ(Lines({"DrawSelf(a,main"}),
                  (std::vector<std::string>{c.Shadow ? "DrawSelf(a,main,32,SceneShadow)"
                                                     : "DrawSelf(a,main,0,nil)"}));
    }
    render::SomethingMoving = false;
}

TEST_F(SceneRender, FailedFrameKeepsItsMessage) {
    TRecordingObject* a = AddRecording("a");
    a->Throw = true;
    EXPECT_THROW(scene->Render(setup.Context, 0), Exception);
    EXPECT_EQ(scene->ErrorMessage, "cannot draw a");
    // The next frame draws only the message, even once the cause is gone.
    a->Throw = false;
    FakeLog().clear();
    scene->Render(setup.Context, 0);
    EXPECT_TRUE(FakeLog().empty());
    ASSERT_EQ(TFrameMessages::Texts().size(), 1u);
    EXPECT_EQ(TFrameMessages::Texts()[0], "cannot draw a@0.000000,4278190080,Arial,10");
    EXPECT_EQ(setup.Context->StateDepth, 0);
}

TEST_F(SceneRender, TransparentCubesDrawInQueueOrder) {
    auto* glass = TBaseObject::New<TNotingMaterial>(nullptr);
    glass->Name = "glass";
    glass->Transparent = true;
    auto* stone = TBaseObject::New<TNotingMaterial>(nullptr);
    stone->Name = "stone";
    auto* far = scene->Root->Children()->AddNew<TCube>();
    auto* near = scene->Root->Children()->AddNew<TCube>();
    auto* solid = scene->Root->Children()->AddNew<TCube>();
    far->Position->SetPoint({0, 0, -5});
    near->Position->SetPoint({0, 0, -1});
    far->MaterialLink->SetMaterial(glass);
    near->MaterialLink->SetMaterial(glass);
    solid->MaterialLink->SetMaterial(stone);
    far->Name = "far";
    near->Name = "near";
    FakeLog().clear();
    scene->Render(setup.Context, 0);
    // The opaque cube at level 0; the two transparent ones afterwards in the order the walk queued
    // them (the far one first, nothing sorts them by depth), each with the matrix it was queued with.
    EXPECT_EQ(Lines({"Apply"}),
              (std::vector<std::string>{"Apply(stone,0)", "Apply(glass,1)", "Apply(glass,1)"}));
    EXPECT_EQ(Lines({"Draw("}).size(), 3u);
    FreeObject(glass);
    FreeObject(stone);
}

TEST_F(SceneRender, SecondPassUsesTheQueuedMatrices) {
    auto* glass = TBaseObject::New<TNotingMaterial>(nullptr);
    glass->Transparent = true;
    std::vector<TMat4d> seen;
    struct TSpy : TNotingMaterial {
        std::vector<TMat4d>* Seen = nullptr;
        bool Apply(render::TRenderPass& pass, bool) override {
            TMat4d m;
            pass.Context->GetMatrixOfType(render::mtModelView, m);
            Seen->push_back(m);
            return true;
        }
    };
    auto* spy = TBaseObject::New<TSpy>(nullptr);
    spy->Transparent = true;
    spy->Seen = &seen;
    auto* a = scene->Root->Children()->AddNew<TCube>();
    auto* b = scene->Root->Children()->AddNew<TCube>();
    a->Position->SetPoint({1, 0, 0});
    b->Position->SetPoint({0, 2, 0});
    a->MaterialLink->SetMaterial(spy);
    b->MaterialLink->SetMaterial(spy);
    scene->Render(setup.Context, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0][3].x, 1.0);
    EXPECT_DOUBLE_EQ(seen[1][3].y, 2.0);
    TMat4d after;
    setup.Context->GetMatrixOfType(render::mtModelView, after);
    EXPECT_TRUE(Mat4dIsIdentity(after));
    FreeObject(spy);
    FreeObject(glass);
}

TEST_F(SceneRender, OwnGeometryCacheDrawsChildrenOneByOne) {
    auto* parent = scene->Root->Children()->AddNew<TCube>();
    parent->Name = "parent";
    AddRecording("child", parent);
    auto* cubeChild = parent->Children()->AddNew<TCube>();
    cubeChild->Position->SetPoint({0, 1, 0});

    parent->BuildBranchCache(bcOwnGeometryOnly);
    auto* cache = static_cast<TBranchCache*>(parent->BranchCache);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->Count, 1);
    EXPECT_EQ(cache->Batch(0)->Vertices->Count, 36); // the parent's own box only
    FakeLog().clear();
    scene->Render(setup.Context, 0);
    // The cache (one batch) draws the parent; the children draw themselves: the recording one and
    // the cube's own mesh.
    EXPECT_EQ(Lines({"DrawSelf"}), (std::vector<std::string>{"DrawSelf(child,main,0,nil)"}));
    EXPECT_EQ(Lines({"Draw("}), (std::vector<std::string>{"Draw(5,12)", "Draw(5,12)"}));

    // Without flag 1 the whole branch is merged: nothing below draws itself.
    parent->BuildBranchCache(0);
    ASSERT_EQ(cache->Count, 1);
    EXPECT_EQ(cache->Batch(0)->Vertices->Count, 72);
    FakeLog().clear();
    scene->Render(setup.Context, 0);
    EXPECT_TRUE(Lines({"DrawSelf"}).empty());
    EXPECT_EQ(Lines({"Draw("}), (std::vector<std::string>{"Draw(5,24)"}));

    // Batches split at the vertex limit; flag 2 leaves them whole.
    render::MaxVertexPerBuffer = 36;
    parent->BuildBranchCache(0);
    EXPECT_EQ(cache->Count, 2);
    parent->BuildBranchCache(bcNoSplit);
    EXPECT_EQ(cache->Count, 1);
    parent->DropCaches();
    EXPECT_EQ(parent->BranchCache, nullptr);
}

TEST_F(SceneRender, RootCacheFollowsTheLargeCacheSetting) {
    scene->Root->Children()->AddNew<TCube>();
    render::LargeCacheEnabled = 0;
    EXPECT_EQ(scene->Root->BuildBranchCache(0), nullptr);
    EXPECT_EQ(scene->Root->BranchCache, nullptr);
    EXPECT_NE(scene->Root->BuildBranchCache(bcForce), nullptr);
    render::LargeCacheEnabled = 1;
    // Flag 8: a new cache for the caller, the root's own stays as it was.
    TBaseObject* own = scene->Root->BranchCache;
    TOwned<TBaseObject> unowned{scene->Root->BuildBranchCache(bcUnowned)};
    EXPECT_NE(unowned.get(), own);
    EXPECT_EQ(scene->Root->BranchCache, own);
    EXPECT_EQ(static_cast<TBranchCache*>(unowned.get())->Batch(0)->Vertices->Count, 36);
}

TEST_F(SceneRender, CubeMapRestoresStateWhenAFaceFails) {
    TRecordingObject* a = AddRecording("a");
    a->ThrowInCube = true;
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    camera->SetPerspective(true);
    scene->SetActiveCamera(camera);
    render::ShadowsAvailable = true;
    render::HideBehindWalls = true;
    TMat4d modelView = Mat4dMakeTranslation({1, 2, 3}), projection = Mat4dMakeScale({2, 2, 2});
    setup.Context->SetMatrixOfType(render::mtModelView, modelView);
    setup.Context->SetMatrixOfType(render::mtProjection, projection);
    auto* cube = render::TextureResources->CreateCubeTexture("probe", 64, 64, render::fmtA8R8G8B8);
    render::fake::FakeRecording() = true;
    EXPECT_THROW(RenderCubeMap(cube, scene.get(), {0, 1, 0, 1}), Exception);
    EXPECT_EQ(scene->ActiveCamera, camera);
    EXPECT_EQ(setup.Context->Width, 640u);
    EXPECT_EQ(setup.Context->Height, 480u);
    EXPECT_EQ(setup.Context->StateDepth, 0);
    EXPECT_TRUE(render::HideBehindWalls);
    EXPECT_EQ(setup.Context->CurrentTarget, "backbuffer");
    EXPECT_EQ(setup.Context->CurrentDepth, "backbuffer-depth");
    TMat4d m;
    setup.Context->GetMatrixOfType(render::mtModelView, m);
    EXPECT_TRUE(Mat4dEquals(m, modelView));
    setup.Context->GetMatrixOfType(render::mtProjection, m);
    EXPECT_TRUE(Mat4dEquals(m, projection));
    // The failed face's scene was ended, and the scene began again after the cube map ended it.
    EXPECT_EQ(FakeLog().back(), "Overlay.BeginDraw");
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "BeginScene"),
              std::count(FakeLog().begin(), FakeLog().end(), "EndScene(true)"));

    // A face that draws: the camera looked through each face from the position (z mirrored).
    a->ThrowInCube = false;
    scene->ErrorMessage.clear();
    struct TFaceSpy : TBaseSceneObject {
        std::vector<TMat4d> Cameras;
        void DrawSelf(render::TRenderPass& pass) override { Cameras.push_back(pass.Context->CameraMatrix); }
    };
    auto* spy = scene->Root->Children()->AddNew<TFaceSpy>();
    RenderCubeMap(cube, scene.get(), {0, 1, 2, 1});
    ASSERT_EQ(spy->Cameras.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        TMat4s f;
        render::MakeCubeFaceMatrix(face, f);
        TMat4d expected = Mat4sToMat4d(f);
        expected[3] = {0, 1, -2, 1};
        expected = Mat4dMultiply(expected, Mat4dMakeScale({1, 1, -1}));
        // The animate camera's eye sits behind its position by its near distance (0.01).
        expected = Mat4dMultiply(Mat4dMakeTranslation({0, 0, 0.01}), expected);
        EXPECT_TRUE(Mat4dEquals(spy->Cameras[static_cast<std::size_t>(face)], expected)) << face;
    }
    EXPECT_EQ(render::SurfaceResources->IndexOfName(CubemapDepthName) >= 0, true);
    EXPECT_EQ(scene->ActiveCamera, camera);
}

TEST_F(SceneRender, WithoutCameraTheMainPassKeepsTheContextMatrices) {
    AddRecording("a");
    const TMat4d modelView = Mat4dMakeTranslation({0, 0, -3});
    setup.Context->SetMatrixOfType(render::mtModelView, modelView);
    struct TSpy : TBaseSceneObject {
        TMat4d Seen;
        void DrawSelf(render::TRenderPass& pass) override {
            pass.Context->GetMatrixOfType(render::mtModelView, Seen);
        }
    };
    auto* spy = scene->Root->Children()->AddNew<TSpy>();
    spy->Position->SetPoint({1, 0, 0});
    scene->Render(setup.Context, 0);
    EXPECT_TRUE(Mat4dEquals(spy->Seen, Mat4dMultiply(Mat4dMakeTranslation({1, 0, 0}), modelView)));
}

TEST_F(SceneRender, ActiveCameraAppliesItsProjection) {
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    camera->SetPerspective(true);
    camera->SetFrustumValue(fiFar, 100);
    camera->Position->SetPoint({0, 1, 5});
    scene->SetActiveCamera(camera);
    struct TSpy : TBaseSceneObject {
        TCommonCamera* Camera = nullptr;
        void DrawSelf(render::TRenderPass& pass) override { Camera = pass.Camera; }
    };
    auto* spy = scene->Root->Children()->AddNew<TSpy>();
    scene->Render(setup.Context, 0);
    EXPECT_EQ(spy->Camera, camera);
    EXPECT_DOUBLE_EQ(setup.Context->Near, 0.1);
    EXPECT_DOUBLE_EQ(setup.Context->Far, 100);
    // 640 x 480 with aspect mode off: the horizontal extent widens.
    EXPECT_NEAR(setup.Context->Right, 0.1 * 640.0 / 480.0, 1e-12);
    EXPECT_NEAR(setup.Context->Top, 0.1, 1e-12);
    EXPECT_NEAR(setup.Context->CameraMatrix[3].z, 5.1, 1e-12);
    EXPECT_FLOAT_EQ(setup.Context->LightAttenuator.z, 0.3f);
}

} // namespace
