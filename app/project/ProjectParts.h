#pragma once
// The project's own classes of its scene, scene root and materials: each is its base class with the
// fixed ID the part has in every project tree, so that undo steps, recovery and files find the parts
// by ID. The scene makes the project's scene root as its root. (The tile set's class is the
// catalogue's TProjectTileLib; the project makes it with CreateWithID and ProjectTileSetID.)
#include "render/Materials.h"
#include "scene/Scene.h"

#include <cstdint>
#include <string>

namespace app {

inline constexpr std::uint32_t ProjectObjectID = 1;
inline constexpr std::uint32_t ProjectModulesID = 10;
inline constexpr std::uint32_t ProjectMaterialsID = 20;
inline constexpr std::uint32_t ProjectSceneID = 30;
inline constexpr std::uint32_t ProjectTileSetID = 40;
inline constexpr std::uint32_t ProjectControllerID = 60;
inline constexpr std::uint32_t ProjectSceneRootID = 110;
inline constexpr std::uint32_t ProjectPatternLibraryID = 200;

// Gives an object a fixed ID as it starts tracking.
void SetFixedID(foundation::TBaseObject* obj, std::uint32_t id);

class TProjectMaterials : public render::TMaterialList {
public:
    void InitTracking(foundation::TObject* owner) override;
};

class TProjectSceneRoot : public scene::TSceneRootObject {
public:
    void InitTracking(foundation::TObject* owner) override;
};

class TProjectScene : public scene::TScene {
public:
    void InitTracking(foundation::TObject* owner) override;
    const foundation::TBaseClass* RootClass() override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // A project file is read in two passes: the parts, then the controller and the modules. The
    // active camera may be a module's (the room builder's plan camera), which the first pass never
    // sees. While DeferActiveCamera is on, the stored camera ID waits in PendingCameraID and is
    // looked up in each pass's ID map after that pass (ResolvePendingCamera).
    bool DeferActiveCamera = false;
    std::string PendingCameraID;
    void ResolvePendingCamera(foundation::TIdentor& ids);
};

// Registers the classes above by name (again: nothing).
void RegisterProjectPartClasses();

} // namespace app
