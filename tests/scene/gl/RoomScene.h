#pragma once
// The first room as the GL frame test and the frame benchmark draw it: the tiled room of a colour
// material with a base map, a cube of 0.5 m on the floor away from the light's foot (of a colour
// material of its own), the reference eye (vertical field of view 1 radian, near 0.05, far 20) and
// light. Needs the render engine (the texture resources) and a current context.
#include "RoomMesh.h"

#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <vector>

namespace scenetest {

inline constexpr foundation::TVec3d RoomCubeAt{0.6, 0.25, 1.5};

// A light stone map of 64 x 64 with a faint pattern, as BMP bytes.
inline std::vector<std::uint8_t> RoomBaseMap() {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int v = 200 + ((x * 7 + y * 13) % 40) - ((x ^ y) & 15);
            image.setPixel(x, y, qRgb(v, v, v - 10));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return {bytes.begin(), bytes.end()};
}

// The project materials, the scene and its pieces; Free() frees them and resets the services.
struct TRoomScene {
    render::TMaterialList* Materials = nullptr;
    scene::TScene* Scene = nullptr;
    TRoomObject* Room = nullptr;
    scene::TCube* Cube = nullptr;

    explicit TRoomScene(int tiles) {
        scene::RegisterSceneClasses();
        scene::ResetSceneServices();
        render::PixelShaderMajor = 3;
        render::ShadersEnabled = true;
        render::ForceDiffuseOnly = false;
        render::ShadowsAvailable = true;
        render::SceneLightPosition = RoomLight;
        Materials = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
        render::ProjectMaterials = Materials;
        for (const char* name : {"room", "cube"}) {
            render::TColorMaterial* m = Materials->AddColorMaterial(name);
            m->DeviceMaterial.Diffuse = {1, 1, 1, 1};
            m->DeviceMaterial.Ambient = {0.25f, 0.25f, 0.25f, 1};
            m->DeviceMaterial.Specular = {0.1f, 0.1f, 0.1f, 1};
            m->DeviceMaterial.Power = 10;
        }
        auto* map = dynamic_cast<render::T2DTexture*>(render::TextureResources->CreateTexture("room.bmp"));
        if (map) {
            map->GetImageStream()->Assign(RoomBaseMap());
            Materials->FindByName("room")->Textures->SetTexture("baseMap", map);
        }
        Materials->FindByName("room")->UpdateShader();
        Materials->FindByName("cube")->UpdateShader();

        Scene = foundation::TBaseObject::CreateWithID<scene::TScene>(nullptr, 800);
        Room = Scene->Root->Children()->AddNew<TRoomObject>();
        Room->Tiles = tiles;
        Room->MaterialLink->SetMaterialName("room");
        Cube = Scene->Root->Children()->AddNew<scene::TCube>();
        Cube->MaterialLink->SetMaterialName("cube");
        for (int i = 0; i < 3; ++i)
            Cube->SetEdge(i, 0.5);
        // Turned so that its own Z points up: the light is then well above its top, and the
        // object light keeps the room's light.
        Cube->YAxis->SetPoint({0, 0, -1});
        Cube->ZAxis->SetPoint({0, 1, 0});
        Cube->Position->SetPoint(RoomCubeAt);
        auto* camera = Scene->Root->Children()->AddNew<scene::TCommonCamera>();
        camera->SetPerspective(true);
        camera->SetFrustumValue(scene::fiNear, 0.05);
        camera->SetFrustumValue(scene::fiFar, 20);
        camera->SetViewAngle(57.2958);
        camera->Position->SetPoint(RoomEye);
        // An orthonormal frame looking at the target with world Y up (the camera looks along -Z).
        const foundation::TVec3d z = foundation::Vec3dNormalize(foundation::Vec3dSub(RoomEye, RoomTarget));
        const foundation::TVec3d x = foundation::Vec3dNormalize(foundation::Vec3dCross({0, 1, 0}, z));
        camera->YAxis->SetPoint(foundation::Vec3dCross(z, x));
        camera->ZAxis->SetPoint(z);
        Scene->SetActiveCamera(camera);
    }
    TRoomScene(const TRoomScene&) = delete;
    TRoomScene& operator=(const TRoomScene&) = delete;
    ~TRoomScene() { Free(); }
    void Free() {
        foundation::FreeAndNil(Scene);
        if (Materials) {
            render::ProjectMaterials = nullptr;
            foundation::FreeAndNil(Materials);
        }
        scene::ResetSceneServices();
        render::ShadowsAvailable = false;
    }
};

} // namespace scenetest
