#pragma once
// The view module ("View"): the work module for looking at the finished room. It edits nothing
// and has no side panel; while it is active the toolbar shows the view buttons (the preset views
// and "Make snapshot") in place of the project actions. The mouse, the wheel and the camera keys
// move its own camera, which starts in the middle of the room, keeps its place between visits and
// is saved with the project. UI thread only.
#include "app/modules/Modules.h"

#include "foundation/VectorTypes.h"

#include <cstdint>

namespace app {

class TProjectSettings;

inline constexpr std::uint32_t ModViewID = 100;
inline constexpr std::uint32_t ModViewCameraID = 150;
// Scene changes after which the root's branch cache is built again while the module is active.
inline constexpr std::uint8_t cmRebuildRootCache = 109;

class TModView : public TTimerModule {
public:
    foundation::TVec3d Pivot{0, 0, 0};
    float LastX = 0, LastY = 0;
    // The program settings the module reads (nil: the project's).
    TProjectSettings* Settings = nullptr;

    void InitTracking(foundation::TObject* owner) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void ActivationChanged() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                               std::uint32_t tag) override;
    TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) override;
    TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                            float y) override;
    TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out, float x,
                            float y) override;
    TModuleResult MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                          float y) override;
    TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                             float y) override;
    void TimerTick() override;

    // The camera, made when missing (ID 150, perspective); a camera made with fit (and a
    // controller, outside a replay) gets the focal length 90, frames the room layout from its
    // direction (the centre becomes the pivot), stands at the pivot and sees 100 m far.
    TProjectCommonCamera* EnsureCamera(bool fit);
    TProjectSettings* ProgramSettings();

private:
    void ShowViewsPanel(bool show);
};

void RegisterModViewClasses();

} // namespace app
