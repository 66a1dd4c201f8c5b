#pragma once
// The three boxes of the room model: the room itself (seen from inside, 2.4 m high), the
// free-standing wall box (a pillar or a box around pipes, seen from outside) and the niche set into
// a wall (seen from inside, flush with its host, its opening cut out of the host's tiles).
#include "tiling/SimpleBox.h"

namespace foundation {
class TSettings;
} // namespace foundation

namespace tiling {

class TSimpleBoxProxyCap;

// The pass flag of the print module's off-screen passes: niches are drawn there even when their
// host faces away.
inline constexpr std::uint32_t rfDrawNiches = 0x400;

// Whether the project is being cleared or loaded (the shell installs the answer); while it is,
// a niche that goes asks its host for nothing.
using TProjectBusyRoutine = bool (*)();
void SetProjectBusyRoutine(TProjectBusyRoutine routine);
bool ProjectBusy();

class TRoom : public TSimpleBox {
public:
    void Create(TObject* owner) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void CapAdded(TSimpleBoxCap* cap) override;
    void PlaneAdded(TSimpleBoxPlane* plane) override;
    foundation::TAffineVectorList* PlanPoints() override;
};

class TWall : public TSimpleBox {
public:
    void Create(TObject* owner) override;
    void RenderChildren(render::TRenderPass& pass) override;
    foundation::TAffineVectorList* PlanPoints() override;
    void UpdateHost();
};

class TNiche : public TWall {
public:
    void Create(TObject* owner) override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void Changed() override;
    void VectorChanged(scene::TVectorObject* vector) override;
    void ParentChanged() override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    bool IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                          TVec3d& normal) override;
    bool IsPickable(foundation::TGetAffectingObjectsParams* params) override;
    foundation::TAffineVectorList* PlanPoints() override;
    bool RendersInPass(render::TRenderPass& pass) override;

    void TransformTarget();
    void AfterChildrenLoaded();
    void SnapToHost();
    void MarkOpening();

private:
    static void HostFixup(void* self);
    void InitPrintItem(foundation::TPrintItemsParams* params);
};

// Sets up a new project's room: a rectangle of the settings' size (the shape's section of the
// settings, defaults when absent).
void SetupDefaultRoom(scene::TBaseSceneObject* room, foundation::TSettings* settings);

} // namespace tiling
