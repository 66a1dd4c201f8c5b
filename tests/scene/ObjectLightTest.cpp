// The object light reaching the render context, and the facing test of a pass, on the recording
// back end of the render layer.
#include "SceneTestSupport.h"
#include "render/FakeRender.h"

#include "render/RenderPass.h"

#include <gtest/gtest.h>

using namespace foundation;
using namespace scene;
using namespace scenetest;

TEST(SceneObjectLight, PassLightOrOwnLightReachesTheContext) {
    render::fake::TFakeRenderSetup setup;
    TOwned<TBoxObject> obj{TBaseObject::New<TBoxObject>(nullptr)};
    obj->Box = {{-1, -1, 0}, {1, 1, 0.1}};
    render::TRenderPass pass;
    render::InitRenderPass(pass, nullptr, setup.Context, 0);
    pass.LightPosition = {0, 5, 0.5}; // grazing: the object's own light is the folded one
    pass.PassMatrix = Mat4dMakeTranslation({0, 0, 1});
    obj->ApplyObjectLight(pass);
    EXPECT_NEAR(setup.Context->LightPosition.y, 0.5, 1e-5);
    EXPECT_NEAR(setup.Context->LightPosition.z, 6, 1e-5); // through the pass matrix
    EXPECT_EQ(setup.Context->LightTransform[3].z, 1.0f);
    // A shadow-cube pass uses the pass's light.
    pass.ShadowCubePass = true;
    obj->ApplyObjectLight(pass);
    EXPECT_FLOAT_EQ(setup.Context->LightPosition.y, 5);
    EXPECT_FLOAT_EQ(setup.Context->LightPosition.z, 0.5);

    // The eye is the camera matrix's translation.
    setup.Context->SetCameraMatrix(Mat4dMakeTranslation({0, 0, -5}));
    pass.PassMatrix = IdentityMat4d;
    EXPECT_TRUE(obj->IsFacingAway(pass));
    setup.Context->SetCameraMatrix(Mat4dMakeTranslation({0, 0, 5}));
    EXPECT_FALSE(obj->IsFacingAway(pass));
    render::FreeRenderPass(pass);
}
