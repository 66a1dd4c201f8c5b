#pragma once
// What the room model asks of the print module's elements. The print module implements these on
// its sheet items; the room's surfaces and niches set them up (command 91) and offer themselves as
// elements (command 88).
#include "foundation/BaseClass.h"
#include "foundation/Commands.h"
#include "foundation/ElementLink.h"
#include "foundation/PropertySource.h"
#include "foundation/VectorTypes.h"

#include <cstdint>

namespace scene {
class TBaseSceneObject;
class TScene;
} // namespace scene

namespace tiling {

// Element kinds of the print module.
inline constexpr std::int32_t ekSurfaceScheme = 2;
inline constexpr std::int32_t ekNicheScheme = 40;

// An element that shows a live view of the scene through a camera of its own.
class ILiveViewElement {
public:
    virtual std::int32_t ElementKind() = 0;
    // The model element the item shows.
    virtual foundation::TElementLink Element() = 0;
    // The element's camera (a scene object whose local matrix the room model sets).
    virtual scene::TBaseSceneObject* Camera() = 0;
    // Fits the camera to the object, within the scene below root.
    virtual void FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject* root) = 0;
    virtual void SetScene(scene::TScene* scene) = 0;
    virtual void MarkForUpdate() = 0;

protected:
    ~ILiveViewElement() = default;
};

// The surface scheme of a plan: the size and centre of the surface it draws.
// {1FEC8412-A8FC-48B8-A43D-0F5B7639F763}
inline constexpr foundation::TGuid IID_ISurfaceScheme{
    0x1FEC8412, 0xA8FC, 0x48B8, {0xA4, 0x3D, 0x0F, 0x5B, 0x76, 0x39, 0xF7, 0x63}};
class ISurfaceScheme {
public:
    virtual void SetSurfaceGeometry(double width, double height, double depth, double centreX, double centreY,
                                    double centreZ) = 0;

protected:
    ~ISurfaceScheme() = default;
};

// The unfolded niche scheme: one face per proxy cap of the niche.
// {B887EAD3-DF72-4CE8-AA68-9C2262BC6151}
inline constexpr foundation::TGuid IID_INicheScheme{
    0xB887EAD3, 0xDF72, 0x4CE8, {0xAA, 0x68, 0x9C, 0x22, 0x62, 0xBC, 0x61, 0x51}};
class INicheScheme {
public:
    virtual void Clear(const foundation::TVec3d& size) = 0;
    // A new face for a proxy cap of the kind given (and whether it carries tiles); nil for none.
    virtual foundation::TObject* AddFace(std::int32_t kind, bool tiled) = 0;

protected:
    ~INicheScheme() = default;
};

} // namespace tiling
