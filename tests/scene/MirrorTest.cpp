// Mirrors on the recording back end: a placement that keeps to the wall's plane and 1 mm in front
// of it, the size and its resize handler, the record and the material, what the property panel is
// offered, and the stencil, clip-plane and cull sequence of a reflection with its plain cases.
#include "SceneTestSupport.h"
#include "render/FakeRender.h"
#include "render/MeshBufferFake.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "render/ContextMatrices.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "scene/Mirror.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;
using render::fake::FakeLog;
using render::fake::Note;
using scenetest::TBoxObject;

TVec3d RowOf(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

class Mirrors : public scenetest::WallFixture {
protected:
    TMirror* mirror = nullptr;

    void SetUp() override {
        WallFixture::SetUp();
        mirror = wall->Children()->AddNew<TMirror>();
        mirror->Position->SetPoint({0.5, 1.2, 0.3});
    }
};

TEST_F(Mirrors, KeepToTheWallsPlaneAndAMillimetreInFrontOfIt) {
    // The wall offset made at creation holds it 1 mm in front.
    EXPECT_NEAR(mirror->Position->GetValue().z, 0.001, 1e-12);
    // An edited Z axis is ignored; a Y axis is made to lie in the wall's plane.
    mirror->ZAxis->SetPoint({0, 1, 0});
    EXPECT_TRUE(Vec3dEquals(mirror->ZAxis->GetValue(), {0, 0, 1}));
    mirror->YAxis->SetPoint({1, 1, 1});
    const TVec3d y = mirror->YAxis->GetValue();
    EXPECT_NEAR(y.z, 0, 1e-12);
    EXPECT_NEAR(Vec3dLength(y), 1, 1e-12);
    EXPECT_NEAR(y.x, y.y, 1e-12);
    EXPECT_TRUE(Vec3dEquals(RowOf(mirror->Local, 2), {0, 0, 1}));
    // Not pinned to the wall, it still stays 1 mm in front, whether placed by its position or by
    // a new matrix.
    mirror->WallOffset()->SetUserDefined(false);
    mirror->Position->SetPoint({0.5, 1.2, -0.4});
    EXPECT_NEAR(mirror->Position->GetValue().z, 0.001, 1e-12);
    mirror->Position->SetPoint({0.5, 1.2, 0.2});
    EXPECT_NEAR(mirror->Position->GetValue().z, 0.2, 1e-12);
    mirror->SetLocalMatrix(Mat4dMultiply(Mat4dMakeRotationX(0.7), Mat4dMakeTranslation({0, 1, -3})));
    EXPECT_NEAR(mirror->Local[3].z, 0.001, 1e-12);
    EXPECT_NEAR(mirror->Position->GetValue().z, 0.001, 1e-12);
    EXPECT_TRUE(Vec3dEquals(RowOf(mirror->Local, 2), {0, 0, 1}));
    EXPECT_NEAR(Vec3dDot(RowOf(mirror->Local, 0), RowOf(mirror->Local, 1)), 0, 1e-12);
    EXPECT_NEAR(Vec3dLength(RowOf(mirror->Local, 1)), 1, 1e-12);
}

TEST_F(Mirrors, TheSizeAndItsResizeHandler) {
    struct TCase {
        TVec3d Asked;
        std::int32_t Mask;
        TVec3d Size;
    };
    const TCase cases[] = {
        {{1, 1, 0.5}, 0, {1, 1, 0}},             // the depth alone: nothing
        {{1, 1, 0.5}, 4 | 32, {1, 1, 0}},        // the depth, linked and edited: nothing
        {{2, 1, 0}, 0, {2, 1, 0}},               // the width
        {{1.5, 1, 0}, 1 | 2 | 8, {1.5, 1.5, 0}}, // the width edited, the height linked to it
        {{2, 1.5, 0}, 1 | 2, {2, 2, 0}},         // linked: the larger factor (of 2 and 1.5)
    };
    for (const TCase& k : cases) {
        mirror->Size = {1, 1, 0};
        mirror->StateBits |= sbRebuildGeometry;
        mirror->BuildQuad();
        mirror->SizeValue->Setter(k.Asked, k.Mask, 0);
        EXPECT_TRUE(Vec3dEquals(mirror->Size, k.Size)) << k.Asked.x << " " << k.Mask;
        // A resize that changes nothing leaves the quad as it is.
        EXPECT_EQ((mirror->StateBits & sbRebuildGeometry) != 0, !Vec3dEquals(k.Size, {1, 1, 0}));
    }
    EXPECT_TRUE(Vec3dEquals(mirror->SizeValue->GetValue(), {2, 2, 0}));
    mirror->SetSizeComponent(0, 1.6);
    mirror->SetSizeComponent(1, 1.2);
    mirror->SetSizeComponent(2, 5); // no such component
    EXPECT_TRUE(Vec3dEquals(mirror->Size, {1.6, 1.2, 0}));
    // The box and the quad follow.
    TBox3d box;
    ASSERT_TRUE(mirror->GetBoundingBox(box, nullptr));
    EXPECT_TRUE(Vec3dEquals(box.min, {-0.8, -0.6, 0}));
    EXPECT_TRUE(Vec3dEquals(box.max, {0.8, 0.6, 0}));
    mirror->BuildQuad();
    ASSERT_NE(mirror->Quad, nullptr);
    ASSERT_EQ(mirror->Quad->Vertices->Count, 6);
    EXPECT_EQ(mirror->Quad->Vertices->GetItem(0).x, -0.8f);
    EXPECT_EQ(mirror->Quad->Vertices->GetItem(3).y, 0.6f);
    EXPECT_EQ(mirror->Quad->Normals->GetItem(5).z, 1.0f);
    EXPECT_EQ(mirror->Quad->Tangents->GetItem(5).x, 1.0f);
    EXPECT_EQ(mirror->Quad->Binormals->GetItem(5).y, 1.0f);
}

TEST_F(Mirrors, TheRecordTheMaterialAndTheProperties) {
    mirror->SetSizeComponent(0, 1.6);
    mirror->SetSizeComponent(1, 1.2);
    mirror->CutsTiles = 1;
    TMemoryStream out;
    SaveClusterFile(out, root.get(), ckProgramData, ctProject, ccStored, true);
    out.SetPosition(0);
    TOwned<TBaseSceneObject> loaded(TBaseObject::New<TBaseSceneObject>(nullptr));
    ASSERT_EQ(LoadClusterFile(out, loaded.get(), 99, ctProject, nullptr, true), clrOK);
    ASSERT_EQ(loaded->ChildList->Count, 1);
    TBaseSceneObject* wallCopy = loaded->ChildList->SceneItem(0);
    ASSERT_NE(wallCopy->ChildList, nullptr);
    auto* copy = dynamic_cast<TMirror*>(wallCopy->ChildList->SceneItem(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(Vec3dEquals(copy->Size, {1.6, 1.2, 0}));
    EXPECT_EQ(copy->CutsTiles, 1);
    EXPECT_NEAR(copy->Position->GetValue().z, 0.001, 1e-12);
    // Every mirror a material of its own: a tinted colour on the program shader, diffuse only.
    ASSERT_NE(copy->Material, nullptr);
    EXPECT_EQ(copy->Material->Name.rfind("mirror", 0), 0u);
    EXPECT_NE(copy->Material->Name, mirror->Material->Name);
    EXPECT_FLOAT_EQ(mirror->Material->DeviceMaterial.Diffuse.y, 0.078431375f);
    EXPECT_FLOAT_EQ(mirror->Material->DeviceMaterial.Diffuse.w, 0.16f);
    EXPECT_FLOAT_EQ(mirror->Material->DeviceMaterial.Power, 127.0f);
    EXPECT_FALSE(mirror->Material->Tracked);
    {
        render::fake::TFakeRenderSetup setup;
        render::TShader* shader = mirror->Material->ChooseShader();
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->Name, "Render.SH");
        EXPECT_EQ(shader->Macros, "DIFFUSEONLY=1;");
    }
    // Assign copies the size.
    TOwned<TMirror> other(TBaseObject::New<TMirror>(nullptr));
    other->Assign(mirror);
    EXPECT_TRUE(Vec3dEquals(other->Size, {1.6, 1.2, 0}));
    // The property panel: the size (property 36, key 0) and the aligned object's values.
    mirror->SetSelected(true);
    scenetest::TRecordingPropertyList list;
    TGetPropertiesParams params;
    params.PropertyList = &list;
    mirror->ExecuteCommand(cmGetProperties, &params);
    EXPECT_TRUE(params.Handled);
    ASSERT_FALSE(list.Offers.empty());
    EXPECT_EQ(list.Offers[0].Id, cmSetSize);
    EXPECT_EQ(list.Offers[0].Source, mirror->SizeValue);
    EXPECT_EQ(list.Offers[0].CallerData, 0);
    bool wallOffset = false;
    for (const auto& offer : list.Offers)
        wallOffset = wallOffset || offer.Id == cmSetWallOffset;
    EXPECT_TRUE(wallOffset);
}

// The frame of a scene with a mirror facing the eye and a cube in front of it.
class MirrorFrames : public ::testing::Test {
protected:
    render::fake::TFakeRenderSetup setup;
    render::fake::TFakeMeshBuffers buffers;
    TOwned<TScene> scene;
    TMirror* mirror = nullptr;

    void SetUp() override {
        scenetest::RegisterTestClasses();
        render::ResetRenderServices();
        ResetSceneServices();
        scene.reset(TBaseObject::New<TScene>(nullptr));
        mirror = scene->Root->Children()->AddNew<TMirror>();
        mirror->Position->SetPoint({0, 1, 0});
        // The eye 3 m in front of the mirror, looking at it.
        const TMat4d view = render::MakeLookAtRH({0, 1, 3}, {0, 1, 0}, {0, 1, 0});
        setup.Context->SetCameraMatrix(render::InverseOrIdentity(view, 1e-300));
        setup.Context->SetMatrixOfType(render::mtModelView, setup.Context->ViewMatrix);
        setup.Context->SetPerspectiveFov(1.0, 4.0 / 3.0, 0.1, 100);
        FakeLog().clear();
    }
    void TearDown() override {
        scene.reset();
        render::ResetRenderServices();
        ResetSceneServices();
    }
    std::vector<std::string> DrawMirror(render::TRenderPass& pass) {
        FakeLog().clear();
        mirror->DrawSelf(pass);
        std::vector<std::string> out;
        for (const std::string& l : FakeLog())
            for (const char* p :
                 {"PushState", "PopState", "SetStencil", "SetDepthWrite", "FillDepthFar", "SetClipPlane",
                  "SetCullMode", "SetColorWriteEnable", "SetShader", "Draw(", "DrawSelf("})
                if (l.rfind(p, 0) == 0) {
                    out.push_back(l);
                    break;
                }
        return out;
    }
};

// Notes its DrawSelf with the pass's mirror marks.
class TNotedObject : public TBaseSceneObject {
public:
    void DrawSelf(render::TRenderPass& pass) override {
        Note("DrawSelf(" + Name + "," + (pass.InMirror ? "in mirror" : "plain") + "," +
             std::to_string(pass.MirrorDepth) + ")");
    }
};

TEST_F(MirrorFrames, TheStencilClipPlaneAndCullSequenceOfAReflection) {
    scene->Root->Children()->AddNew<TNotedObject>()->Name = "cube";
    render::TRenderPass pass;
    render::InitRenderPass(pass, scene.get(), setup.Context, 0);
    const std::vector<std::string> expected = {
        // The mark: the mirror's pixels counted up in the stencil, no depth written.
        "PushState", "SetStencilEnabled(true)", "SetStencilFunc(3)", "SetStencilRef(0)",
        "SetStencilOps(1,1,7)", "SetDepthWrite(false)", "SetShader(VSOnly.SH)", "Draw(5,2)", "SetShader(nil)",
        "SetDepthWrite(true)",
        // The depth behind the mark to the far plane.
        "SetStencilFunc(3)", "SetStencilRef(1)", "SetStencilOps(1,1,1)", "FillDepthFar",
        // Clipped at the mirror's plane (its own frame), the other faces culled.
        "SetClipPlane(0,0,0,1,0)", "SetClipPlaneEnabled(0,true)", "SetCullMode(2)", "SetShader(VSOnly.SH)",
        "Draw(5,2)", "SetShader(nil)",
        // The scene reflected, clipped at the mirror's plane in the world; the mirror itself
        // faces away in its reflection and draws nothing there.
        "SetClipPlane(0,0,0,1,-0.001)", "DrawSelf(cube,in mirror,1)", "SetCullMode(1)",
        "SetClipPlaneEnabled(0,false)",
        // The mark taken out again.
        "PushState", "SetClipPlaneEnabled(0,false)", "SetStencilFunc(2)", "SetStencilRef(0)",
        "SetStencilOps(1,3,3)", "SetColorWriteEnable(0)", "SetDepthWrite(false)", "SetShader(VSOnly.SH)",
        "Draw(5,2)", "SetShader(nil)", "SetDepthWrite(true)", "SetColorWriteEnable(15)", "PopState",
        "PopState",
        // The tinted surface over it.
        "PushState", "Draw(5,2)", "PopState", "SetClipPlane(0,0,0,0,0)"};
    EXPECT_EQ(DrawMirror(pass), expected);
    EXPECT_EQ(pass.MirrorDepth, 0);
    EXPECT_FALSE(pass.InMirror);
    EXPECT_EQ(setup.Context->StateDepth, 0);
    render::FreeRenderPass(pass);
}

TEST_F(MirrorFrames, PlainWhenDeepSuspendedOrSeenFromBehind) {
    struct TCase {
        const char* Name;
        int Depth;
        bool Moving;
        TVec3d Eye;
        std::vector<std::string> Expected;
    };
    const std::vector<std::string> surface = {"Draw(5,2)"};
    const TCase cases[] = {
        {"in a mirror", 1, false, {0, 1, 3}, surface},
        {"while moving", 0, true, {0, 1, 3}, surface},
        {"from behind", 0, false, {0, 1, -3}, {}},
    };
    render::DisableMirrors = 1;
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        render::SomethingMoving = k.Moving;
        const TMat4d view = render::MakeLookAtRH(k.Eye, {0, 1, 0}, {0, 1, 0});
        setup.Context->SetCameraMatrix(render::InverseOrIdentity(view, 1e-300));
        render::TRenderPass pass;
        render::InitRenderPass(pass, scene.get(), setup.Context, 0);
        pass.MirrorDepth = k.Depth;
        pass.InMirror = k.Depth > 0;
        EXPECT_EQ(DrawMirror(pass), k.Expected);
        EXPECT_EQ(pass.MirrorDepth, k.Depth);
        render::FreeRenderPass(pass);
    }
    render::SomethingMoving = false;
    // A deeper limit lets the mirror reflect inside one reflection.
    render::MaxMirrorReflections = 2;
    setup.Context->SetCameraMatrix(
        render::InverseOrIdentity(render::MakeLookAtRH({0, 1, 3}, {0, 1, 0}, {0, 1, 0}), 1e-300));
    render::TRenderPass pass;
    render::InitRenderPass(pass, scene.get(), setup.Context, 0);
    pass.MirrorDepth = 1;
    const std::vector<std::string> lines = DrawMirror(pass);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SetClipPlaneEnabled(1,true)"), lines.end());
    EXPECT_EQ(pass.MirrorDepth, 1);
    render::FreeRenderPass(pass);
}

TEST_F(MirrorFrames, DrawnAfterTheBranchCacheAndPickedInThePlainPass) {
    TOwned<TBaseObject> cache(scene->Root->BuildBranchCache(8));
    ASSERT_NE(scene->Root->DrawnAfter, nullptr);
    EXPECT_EQ(scene->Root->DrawnAfter->IndexOf(mirror), 0);
    // Taken as geometry when the batch asks for mirrors so.
    TOwned<TBaseObject> asGeometry(scene->Root->BuildBranchCache(8 | 16));
    EXPECT_EQ(scene->Root->DrawnAfter->Count, 0);
    auto* batches = dynamic_cast<TBranchCache*>(asGeometry.get());
    ASSERT_NE(batches, nullptr);
    ASSERT_EQ(batches->Count, 1);
    EXPECT_EQ(batches->Batch(0)->Material, mirror->Material);
    // The plain pass registers the mirror for picking and draws its quad.
    render::TRenderPass pass;
    render::InitRenderPass(pass, scene.get(), setup.Context, 0);
    FakeLog().clear();
    mirror->DrawSelfPlain(pass);
    EXPECT_EQ(setup.Context->PickObjects->IndexOf(mirror), setup.Context->PickColour);
    mirror->SetLocked(true);
    mirror->DrawSelfPlain(pass);
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "Draw(5,2)"), 1);
    render::FreeRenderPass(pass);
}

} // namespace
