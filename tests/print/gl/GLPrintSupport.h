#pragma once
// What the print tests on the OpenGL back end share: the services reset for a render with shaders,
// project materials of plain unlit colours, cubes of those colours in a scene, and the frame of the
// fixtures that render live images.
#include "PrintTestSupport.h"
#include "foundation/BaseClass.h"
#include "foundation/VectorMath.h"
#include "print/PrnImages.h"
#include "print/PrnSheets.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/gl/GLTestSupport.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/ValueObjects.h"

#include <string>
#include <utility>
#include <vector>

namespace printgltest {

using foundation::TVec3d;
using foundation::TVec4s;

// The scene and render services as a test of the back end with shaders starts them.
inline void ResetServicesForShaders() {
    scene::ResetSceneServices();
    render::ResetRenderServices();
    render::ShadersEnabled = true;
    render::ForceDiffuseOnly = false;
}

// A list of unlit colour materials, one a name, made the project's materials.
inline render::TMaterialList* ColourMaterials(const std::vector<std::pair<std::string, TVec4s>>& colours) {
    auto* list = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
    render::ProjectMaterials = list;
    for (const auto& [name, colour] : colours) {
        render::TColorMaterial* m = list->AddColorMaterial(name);
        m->Unlit = 1;
        m->DeviceMaterial.Diffuse = colour;
        m->UpdateShader();
    }
    return list;
}

// The project's materials gone with the list.
inline void FreeColourMaterials(render::TMaterialList*& list) {
    if (!list) return;
    render::ProjectMaterials = nullptr;
    foundation::FreeAndNil(list);
}

// A cube of the edges centred at the point, drawn with the named material.
inline scene::TCube* AddCube(scene::TScene* scene, const TVec3d& edges, const TVec3d& at,
                             const char* material) {
    auto* cube = scene->Root->Children()->AddNew<scene::TCube>();
    cube->MaterialLink->SetMaterialName(material);
    cube->SetEdge(0, edges.x);
    cube->SetEdge(1, edges.y);
    cube->SetEdge(2, edges.z);
    cube->Position->SetPoint(at);
    return cube;
}

// The eye of the live images' room (a camera of its scene made the active one): from (0.3, 1.4, 3.2)
// towards (0, 0.9, -1.2), upright, 50 degrees, 0.05 to 20 m.
inline scene::TCommonCamera* AddRoomEye(scene::TScene* room) {
    auto* eye = room->Root->Children()->AddNew<scene::TCommonCamera>();
    eye->SetPerspective(true);
    eye->SetFrustumValue(scene::fiNear, 0.05);
    eye->SetFrustumValue(scene::fiFar, 20);
    eye->SetViewAngle(50);
    const TVec3d from{0.3, 1.4, 3.2}, to{0, 0.9, -1.2};
    eye->Position->SetPoint(from);
    const TVec3d z = foundation::Vec3dNormalize(foundation::Vec3dSub(from, to));
    const TVec3d x = foundation::Vec3dNormalize(foundation::Vec3dCross({0, 1, 0}, z));
    eye->YAxis->SetPoint(foundation::Vec3dCross(z, x));
    eye->ZAxis->SetPoint(z);
    room->SetActiveCamera(eye);
    return eye;
}

// The frame of a fixture that renders live images: a 160 x 120 context, printing set up and the
// services of a render with shaders. `StopPrinting` puts the services back once the fixture has
// freed its own objects (the sheet manager first).
class TLiveImageGLTest : public gltest::GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    render::TMaterialList* materials = nullptr;
    foundation::TOwned<print::TPrnSheetManager> manager;

    // False when the test is skipped or its start failed.
    bool StartPrinting() {
        gltest::GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return false;
        printtest::SetUpPrinting();
        c = Make(160, 120);
        ResetServicesForShaders();
        return true;
    }
    void StopPrinting() {
        FreeColourMaterials(materials);
        print::ReleaseSharedLiveDepthStencil();
        scene::ResetSceneServices();
        render::ResetRenderServices();
        gltest::GLTest::TearDown();
    }
};

} // namespace printgltest
