/*
 * Lets the user look round the room with a camera of its own, made on first need and fitted to the
 * room layout. Activation makes that camera the scene's active one, swaps the panels and builds
 * the scene's cache. Pointer, wheel and preset commands move the camera and then ask for a redraw,
 * while camera keys only start the timer, whose ticks do the moving. These paths share Pivot, the
 * last pointer position and render::SomethingMoving, which a drag or a key sets and which is
 * cleared when the motion ends.
 */
#include "app/view/ModView.h"

#include "app/design/ModDesignInternal.h"
#include "app/modules/ModuleGestures.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectParts.h"
#include "app/project/ProjectSettings.h"
#include "app/project/ProjectWindow.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/ProcessorWindow.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"

#include <QWidget>

namespace app {

using namespace foundation;
using moddesign::CurrentProject;
using moddesign::InvalidateView;
using moddesign::View;

namespace {

bool Replaying() {
    return ProjectController && ProjectController->Journal && ProjectController->Journal->IsReplaying();
}

// Fills the caller's rectangle and returns its address, so that rectangle must outlive the use of
// the pointer; nil means there is no view window.
const render::TRect* ViewRect(render::TRect& rect) {
    IViewWindowSeam* view = View();
    if (!view) return nullptr;
    rect = view->ClientRect();
    return &rect;
}

} // namespace

void TModView::InitTracking(TObject* owner) {
    TTimerModule::InitTracking(owner);
    SetFixedID(this, ModViewID);
}

// The module's own settings win over the project's. The result can be nil, so callers have to
// allow for it.
TProjectSettings* TModView::ProgramSettings() {
    if (Settings) return Settings;
    if (TProject* project = CurrentProject()) return project->Settings();
    return nullptr;
}

// The fit is done only by the call that creates the camera; later calls return it as it stands,
// whatever they pass.
TProjectCommonCamera* TModView::EnsureCamera(bool fit) {
    if (Camera) return Camera;
    Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModViewCameraID);
    Camera->SetPerspective(true);
    // While a file is read or the journal replayed the camera stays unfitted, so that no computed
    // view mixes with the recorded one.
    if (!fit || !ProjectController || Replaying()) return Camera;
    // Set before the fit, because the distance at which the room fills the view depends on the
    // lens.
    Camera->SetFocalLength(90);
    render::TRect rect;
    if (scene::TScene* scene = ModuleScene())
        if (TLayout* layout = FindRoomLayout(scene->Root))
            Camera->FitToObjects(layout, nullptr, ViewRect(rect), &Pivot);
    // Pivot went to the fit by address and is used after it; with no scene or layout it is taken
    // as it stands.
    Camera->Position->SetPoint(Pivot);
    Camera->SetFrustumValue(scene::fiFar, 100);
    return Camera;
}

// The two panels take turns: showing the views hides the actions. With no window or menus nothing
// happens.
void TModView::ShowViewsPanel(bool show) {
    auto* window =
        ProjectController ? dynamic_cast<TProcessorWindow*>(ProjectController->ViewWindow) : nullptr;
    IProjectMenus* menus = window ? window->Menus : nullptr;
    if (!menus) return;
    if (QWidget* views = menus->GetViewsPanel()) views->setVisible(show);
    if (QWidget* actions = menus->GetActionPanel()) actions->setVisible(!show);
}

void TModView::ActivationChanged() {
    TTimerModule::ActivationChanged();
    scene::TScene* scene = ModuleScene();
    if (Active) {
        // Must come before SetActiveCamera, which is given the Camera this call may just have
        // created.
        EnsureCamera(true);
        if (scene) scene->SetActiveCamera(Camera);
        ShowViewsPanel(true);
        if (scene && scene->Root) scene->Root->BuildBranchCache(0);
    } else {
        ShowViewsPanel(false);
        // The cache is kept only while the module is active; cmRebuildRootCache checks Active for
        // the same reason.
        if (scene && scene->Root) scene->Root->DropCaches();
    }
}

void TModView::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmSetView:
        // A wrong parameter type or a missing camera leaves the view alone, yet the command still
        // ends here and does not reach the base class.
        if (auto* view = dynamic_cast<TSetViewParams*>(params); view && Camera) {
            render::TRect rect;
            scene::TScene* scene = ModuleScene();
            FlyToViewPreset(Camera, view->View, scene ? FindRoomLayout(scene->Root) : nullptr, ViewRect(rect),
                            Pivot);
            InvalidateView();
        }
        return;
    case cmNewSnapshot: {
        // The view goes to the project scene, where the print module takes it.
        TNewSnapshotParams own;
        auto* snapshot = dynamic_cast<TNewSnapshotParams*>(params);
        if (!snapshot) snapshot = &own;
        snapshot->Camera = EnsureCamera(true);
        if (auto* scene = dynamic_cast<scene::TScene*>(scene::ProjectScene()))
            scene->ExecuteCommand(code, snapshot);
        return;
    }
    case cmRebuildRootCache:
        if (scene::TScene* scene = ModuleScene(); Active && scene && scene->Root)
            scene->Root->BuildBranchCache(0);
        return;
    default: TTimerModule::ExecuteCommand(code, params);
    }
}

// ---------------------------------------------------------------------------------------------
// Files

void TModView::WriteClusters(TClusterWriteContext& context) {
    // The context decides which parts are due: own records and the camera are tested separately,
    // and the end of the object is written in either case.
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(tagModuleActive, Active);
    }
    if (WritesChildren(context, this) && Camera)
        context.Writer->WriteObject(context, Camera, tagModuleCamera);
    EndObjectWrite(context, this);
}

int TModView::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    return TTimerModule::ReadCluster(context);
}

TChildAnswer TModView::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag != tagModuleCamera) return TTimerModule::CreateChildForTag(context, tag);
    // Hands the reader the existing camera or a new one, without a fit that the file's values
    // would replace.
    return EnsureCamera(false);
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse and wheel

TModuleResult TModView::KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    if (IsCameraKey(key)) {
        // A running flight would go on moving the camera against the keys, so it is stopped before
        // the timer takes over.
        if (Camera) Camera->StopFlight(true);
        render::SomethingMoving = true;
        SetTimer(true);
        return mrHandled;
    }
    return TTimerModule::KeyDown(key, shift, context);
}

TModuleResult TModView::MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                  float x, float y) {
    // The right button goes to the base class, but a right drag still starts correctly because
    // MouseMove records the position on every move.
    if (button == mbLeft || button == mbMiddle) {
        LastX = x;
        LastY = y;
        return mrHandled;
    }
    return TTimerModule::MouseDown(button, shift, context, x, y);
}

TModuleResult TModView::MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                  float x, float y) {
    // Steps are counted from the previous event: with LastX 100 and x 104, dx is 4, and LastX then
    // becomes 104 for the next move.
    const double dx = x - LastX, dy = y - LastY;
    scene::TScene* scene = ModuleScene();
    scene::TCamera* camera = ActiveSceneCamera(scene);
    TModuleResult result = mrNotHandled;
    // Left or right wins over the middle button when several are held, and left wins over right in
    // the choice of turn.
    if (shift & (shLeft | shRight)) {
        if (Camera) Camera->StopFlight(true);
        render::SomethingMoving = true;
        TurnCameraByPointer(camera, (shift & shLeft) != 0, Pivot, dx, dy, ProgramSettings());
        InvalidateView();
        result = mrHandled;
    } else if ((shift & shMiddle) && camera) {
        if (Camera) Camera->StopFlight(true);
        // Panning needs a render context; when the event brings none, the controller's is used.
        PanCameraByPointer(camera,
                           context ? context : (ProjectController ? ProjectController->Context : nullptr),
                           LastX, LastY, x, y);
        InvalidateView();
        result = mrHandledBoth;
    } else {
        // No drag is going on, so the moving state ends here unless the timer is still moving the
        // camera by keys.
        if (!TimerRunning()) render::SomethingMoving = false;
        result = TTimerModule::MouseMove(shift, context, out, x, y);
    }
    LastX = x;
    LastY = y;
    return result;
}

TModuleResult TModView::MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                float x, float y) {
    (void)shift, (void)context, (void)x, (void)y;
    // The middle button is left out because panning does not set SomethingMoving. The redraw shows
    // the view once more in its resting state.
    if ((button == mbLeft || button == mbRight) && render::SomethingMoving && !TimerRunning()) {
        render::SomethingMoving = false;
        InvalidateView();
        return mrHandled;
    }
    return mrNotHandled;
}

TModuleResult TModView::MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                                   float y) {
    scene::TCamera* camera = ActiveSceneCamera(ModuleScene());
    if (!camera) return TTimerModule::MouseWheel(shift, delta, context, x, y);
    if (Camera) Camera->StopFlight(true);
    // One event is one step of 5 percent whatever the size of delta: zoom 2 becomes 2.1, and a
    // step back gives 2 again. A delta of 0 counts as a step back.
    camera->SetZoom(delta > 0 ? camera->Zoom * 1.05 : camera->Zoom / 1.05);
    InvalidateView();
    return mrHandled;
}

void TModView::TimerTick() {
    TProjectSettings* settings = ProgramSettings();
    const bool acted = MoveCameraByKeys(ActiveSceneCamera(ModuleScene()), settings && settings->InvertCameraX,
                                        settings && settings->InvertCameraY);
    InvalidateView();
    // The timer keeps itself going while keys move the camera; the first tick without movement
    // ends it until the next camera key.
    if (acted) return;
    render::SomethingMoving = false;
    SetTimer(false);
}

void RegisterModViewClasses() {
    // The lookup makes a repeated call harmless, as the class is registered just once.
    if (!BaseClassRegistry().TryFind("TModView")) BaseClassRegistry().Register(ClassOf<TModView>());
}

} // namespace app
