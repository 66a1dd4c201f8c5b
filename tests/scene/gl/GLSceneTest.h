#pragma once
// A context of the OpenGL back end on which whole scenes are drawn and read back, and the pixel a
// world point falls on.
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/gl/GLTestSupport.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace scenetest {

inline constexpr std::uint32_t SceneBackground = 0xFF99B3CCu;

class GLSceneTest : public gltest::GLTest {
protected:
    render::gl::TGLContext* c = nullptr;

    // One frame of the scene on the background, read back. The program's frames keep the
    // counter-clockwise fronts (the cube faces keep the same ones with mode 2: their cameras
    // mirror).
    render::TBitmap DrawFrame(scene::TScene* scene, std::uint32_t flags) {
        c->BeginScene();
        c->Clear(7, SceneBackground, 1.0, 0);
        c->SetCullMode(1);
        scene->Render(c, flags);
        c->EndScene(true);
        EXPECT_TRUE(c->CheckGL("after the frame"));
        EXPECT_TRUE(gltest::Boxes().empty()) << gltest::Boxes()[0].Caption << "\n" << gltest::Boxes()[0].Text;
        EXPECT_TRUE(scene->ErrorMessage.empty()) << scene->ErrorMessage;
        render::TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    // The pixel of the frame the world point is drawn on.
    std::uint32_t At(const render::TBitmap& b, const foundation::TVec3d& point) {
        const render::TPoint p = c->WorldToScreenPixel(point);
        EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < b.Width && p.Y < b.Height) << p.X << ", " << p.Y;
        return b.At(std::clamp(p.X, 0, b.Width - 1), std::clamp(p.Y, 0, b.Height - 1));
    }
};

// A scene of its own (ID 800) with the project's colour materials and a perspective camera that
// looks down -z from the origin (near 0.05, far 20, 57.3 degrees), drawn on a context of the size.
class GLCameraSceneTest : public GLSceneTest {
protected:
    render::TMaterialList* materials = nullptr;
    foundation::TOwned<scene::TScene> scene;
    scene::TCommonCamera* camera = nullptr;

    void StartScene(int width, int height) {
        c = Make(width, height);
        scene::RegisterSceneClasses();
        scene::ResetSceneServices();
        render::ResetRenderServices();
        render::PixelShaderMajor = 3;
        render::ShadersEnabled = true;
        render::ForceDiffuseOnly = false;
        materials = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
        render::ProjectMaterials = materials;
        scene.reset(foundation::TBaseObject::CreateWithID<scene::TScene>(nullptr, 800));
        camera = scene->Root->Children()->AddNew<scene::TCommonCamera>();
        camera->SetPerspective(true);
        camera->SetFrustumValue(scene::fiNear, 0.05);
        camera->SetFrustumValue(scene::fiFar, 20);
        camera->SetViewAngle(57.2958);
        scene->SetActiveCamera(camera);
    }
    render::TColorMaterial* AddColour(const std::string& name, const foundation::TVec4s& colour, bool unlit) {
        render::TColorMaterial* m = materials->AddColorMaterial(name);
        m->Unlit = unlit;
        m->DeviceMaterial.Diffuse = colour;
        return m;
    }
    void TearDown() override {
        scene.reset();
        FreeSceneExtras();
        if (materials) {
            render::ProjectMaterials = nullptr;
            foundation::FreeAndNil(materials);
        }
        scene::ResetSceneServices();
        render::ResetRenderServices();
        GLSceneTest::TearDown();
    }
    // What a test made beside the scene that goes before the materials.
    virtual void FreeSceneExtras() {}
};

} // namespace scenetest
