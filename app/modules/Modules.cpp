/*
 * Runs the program's work modes and the list that owns them. SetModuleActive flips a module's
 * flag, registers it with the scene and calls ActivationChanged, where each level adds its share:
 * popup menu, timer stop, side panel. ReleaseUI and Destroy undo this. Input slots in the base
 * answer mrNotHandled; TPanelModule turns the movement keys into a nudge command sent to the
 * module itself. The classes share the global ProjectController, render::ProjectScene and
 * scene::ActiveModule, and test the first two for nil before use.
 */
#include "app/modules/Modules.h"

#include "app/project/ProjectCommonCamera.h"
#include "app/shell/Processor.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Scene.h"

#include <QTimer>
#include <QWidget>

namespace app {

namespace {

IViewWindowSeam* ControllerView() {
    return ProjectController ? ProjectController->ViewWindow : nullptr;
}

void SendToMainWindow(unsigned message, std::uintptr_t wParam) {
    if (ProjectController && ProjectController->MainWindow)
        ProjectController->MainWindow->Send(message, wParam, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TModule

void TModule::Destroy() {
    // The scene objects ask the registered module for permissions, so the registration must go
    // before the module does.
    if (scene::ActiveModule() == this) scene::SetActiveModule(nullptr);
    foundation::JournalDeleted(this);
    foundation::FreeAndNil(PopupMenu);
    TBaseObject::Destroy();
}

void TModule::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    if (code == foundation::cmGetAffectingObjects) {
        if (render::ProjectScene) render::ProjectScene->ExecuteCommand(code, params);
    } else if (code == foundation::cmRefresh) {
        // Goes through the virtual method: a descendant that answers cmGetProperties is refreshed
        // too, as long as it passes cmRefresh on to here. It must accept nil parameters.
        ExecuteCommand(foundation::cmGetProperties, nullptr);
    }
}

// The menu is made at the first activation and kept while the module is inactive; ReleaseUI frees
// it and the next activation makes a new one. Without a view nothing changes here, HideMeshes
// included.
void TModule::ActivationChanged() {
    IViewWindowSeam* view = ControllerView();
    if (!view) return;
    if (Active) {
        if (!PopupMenu) PopupMenu = CreatePopupMenu();
        view->SetPopupMenu(PopupMenu);
    } else {
        // Set directly and not through SetHideMeshes, so leaving a module neither journals this
        // change nor redraws the view for it.
        HideMeshes = false;
        view->SetPopupMenu(nullptr);
    }
}

void TModule::ReleaseUI() {
    foundation::FreeAndNil(PopupMenu);
}

void TModule::FocusView() {
    if (IViewWindowSeam* view = ControllerView()) view->FocusView();
}

void TModule::WriteClusters(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) context.Writer->WriteBoolean(tagModuleActive, Active);
    foundation::EndObjectWrite(context, this);
}

int TModule::ReadCluster(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    // The stored value is read and dropped; setting Active here would skip the registration and
    // the panel work of SetModuleActive.
    case tagModuleActive:
        // The active module comes back through the controller's own record.
        (void)context.Reader->GetBoolean();
        return foundation::rrHandled;
    case foundation::tagDeleteObject: return foundation::rrSkip;
    default: return foundation::rrNotMine;
    }
}

foundation::TChildAnswer TModule::CreateChildForTag(foundation::TClusterReadContext&, std::uint32_t) {
    return nullptr;
}

void TModule::SetHideMeshes(bool value) {
    if (HideMeshes == value) return;
    // The journal is called while the field still has its old value; SetModuleActive keeps the
    // same order.
    foundation::JournalChanged(this);
    HideMeshes = value;
    if (ProjectController) ProjectController->InvalidateView();
}

TModuleResult TModule::KeyDown(std::uint16_t&, std::uint8_t, render::TRenderContext*) {
    return mrNotHandled;
}
TModuleResult TModule::KeyPress(char32_t&, render::TRenderContext*) {
    return mrNotHandled;
}
TModuleResult TModule::KeyUp(std::uint16_t&, std::uint8_t, render::TRenderContext*) {
    return mrNotHandled;
}
TModuleResult TModule::MouseDown(TMouseButton, std::uint8_t, render::TRenderContext*, float, float) {
    return mrNotHandled;
}
TModuleResult TModule::MouseMove(std::uint8_t, render::TRenderContext*, std::uint16_t&, float, float) {
    return mrNotHandled;
}
TModuleResult TModule::MouseUp(TMouseButton, std::uint8_t, render::TRenderContext*, float, float) {
    return mrNotHandled;
}
TModuleResult TModule::MouseWheel(std::uint8_t, int, render::TRenderContext*, float, float) {
    return mrNotHandled;
}
TModuleResult TModule::DragOver(foundation::TObject*, float, render::TRenderContext*, float, int, bool&) {
    return mrNotHandled;
}
TModuleResult TModule::DragDrop(foundation::TObject*, float, render::TRenderContext*, float) {
    return mrNotHandled;
}
TModuleResult TModule::DragCancelled(render::TRenderContext*) {
    return mrNotHandled;
}
void TModule::FilesDropped(const render::TPoint&, const std::vector<std::string>&, render::TRenderContext*) {}
void TModule::Render(render::TRenderContext*, int, std::uint32_t) {}

// Everything shows unless HideMeshes is set and the object is known to be a mesh: a nil object, an
// object without a class entry, or a program without a registered TMeshObject all answer true.
bool TModule::ShowsObject(foundation::TObject* obj) {
    if (!HideMeshes || !obj) return true;
    // Mesh objects belong to a layer above; they are known by their registered class.
    const foundation::TBaseClass* mesh = foundation::BaseClassRegistry().TryFind("TMeshObject");
    const foundation::TBaseClass* cls = foundation::ClassOfObject(obj);
    return !(mesh && cls && cls->InheritsFrom(*mesh));
}

scene::TScene* TModule::ModuleScene() {
    return render::ProjectScene;
}

// Does not deactivate the module that was active before. The caller should do that first, because
// a deactivation takes the popup menu from the view, whichever module set it.
void SetModuleActive(TModule* module, bool active) {
    if (!module || module->Active == active) return;
    foundation::JournalChanged(module);
    module->Active = active;
    // The scene objects ask the active module what they may do (a box's surfaces are picked one by
    // one where the module does not select the box itself).
    if (active)
        scene::SetActiveModule(module);
    else if (scene::ActiveModule() == module)
        scene::SetActiveModule(nullptr);
    SendToMainWindow(wmModuleSwitching, 1);
    module->ActivationChanged();
    SendToMainWindow(wmModuleSwitching, 0);
    if (active) module->FocusView();
}

// ---------------------------------------------------------------------------------------------
// TTimerModule

void TTimerModule::AfterCreate() {
    TModule::AfterCreate();
    Include(Camera);
}

void TTimerModule::Destroy() {
    // The timer's callback holds a plain pointer to this module, so the timer has to be gone
    // before the object is.
    SetTimer(false);
    foundation::FreeAndNil(Camera);
    TModule::Destroy();
}

// Only the stop is done here; a descendant that wants ticks calls SetTimer(true) itself.
void TTimerModule::ActivationChanged() {
    TModule::ActivationChanged();
    if (!Active) SetTimer(false);
}

// Camera stays nil after this until a descendant makes a new one, which is why the camera methods
// below test it.
void TTimerModule::ReleaseUI() {
    foundation::FreeAndNil(Camera);
    SetTimer(false);
    TModule::ReleaseUI();
}

// Each pass sets the context's states anew, so it does not depend on what the pass before left. A
// pass kind other than 0 to 2 draws no scene, but AfterRender still runs.
void TTimerModule::Render(render::TRenderContext* context, int passKind, std::uint32_t flags) {
    if (!context) return;
    context->SetLighting(true);
    context->SetLightEnabled(0, true);
    context->SetSpecularEnabled(true);
    context->SetColorVertex(false);
    context->SetDepthTest(true);
    context->SetStencilEnabled(false);
    context->SetCullMode(1);
    context->BeginScene();
    if (scene::TScene* scene = render::ProjectScene) {
        switch (passKind) {
        // The pass bit is added, not or-ed, so the caller must leave it clear: flags 1 give 5, but
        // flags 4 would give 8. The same holds for the 2 of the last pass.
        case 0: scene->Render(context, flags + 4); break;
        case 1: scene->RenderPlain(context, flags); break;
        case 2: scene->RenderPlain(context, flags + 2); break;
        default: break;
        }
    }
    // Called before EndScene, so a descendant can still draw over the scene in the same frame.
    AfterRender(context, passKind);
    context->EndScene(true);
}

void TTimerModule::CtrlPAction() {
    if (Camera) Camera->SetPerspective(!Camera->IsPerspective());
}

void TTimerModule::CtrlLAction() {
    if (Camera) Camera->SetEyeOffset(!Camera->EyeOffset);
}

void TTimerModule::RestoreViewFromText(const std::string& text) {
    if (Camera) Camera->RestoreViewFromText(text);
}

void TTimerModule::ViewAsText(std::string& text) {
    text = Camera ? Camera->ViewAsText() : std::string();
}

// Repeated calls are harmless: a second start keeps the running timer and its rhythm, a second
// stop finds nil.
void TTimerModule::SetTimer(bool on) {
    if (on) {
        if (Timer) return;
        Timer = new QTimer();
        Timer->setInterval(10);
        // The connection names no receiver object, so it lasts exactly as long as the timer;
        // deleting the timer is what ends the ticks.
        QObject::connect(Timer, &QTimer::timeout, [this] { TimerTick(); });
        Timer->start();
    } else if (Timer) {
        QTimer* timer = Timer;
        Timer = nullptr;
        timer->stop();
        delete timer;
    }
}

// ---------------------------------------------------------------------------------------------
// TPanelModule

void TPanelModule::Destroy() {
    delete SidePanel;
    SidePanel = nullptr;
    TTimerModule::Destroy();
}

// The widget belongs to this module from here on. When MakeSidePanel answers nil, the next call
// asks again.
void TPanelModule::CreateSidePanel() {
    if (!SidePanel) SidePanel = MakeSidePanel();
}

// The base goes first, so the menu and the timer are settled before the panel moves. Deactivation
// only takes the panel out of the view; the same widget, with its contents, returns at the next
// activation.
void TPanelModule::ActivationChanged() {
    TTimerModule::ActivationChanged();
    IViewWindowSeam* view = ControllerView();
    if (!view) return;
    if (Active) {
        CreateSidePanel();
        if (SidePanel) view->ShowSidePanel(SidePanel, true);
    } else if (SidePanel) {
        view->ShowSidePanel(SidePanel, false);
    }
}

void TPanelModule::ReleaseUI() {
    if (SidePanel) {
        // The view lets go of the panel before it is deleted, so that it is not left showing a
        // dead widget.
        if (IViewWindowSeam* view = ControllerView()) view->ShowSidePanel(SidePanel, false);
        delete SidePanel;
        SidePanel = nullptr;
    }
    TTimerModule::ReleaseUI();
}

// Key 0 marks the closing message: its direction is (1, 0, 0, 0) with step 0, so it ends the move
// without shifting anything. The phase is cut to a byte and must lie within 0 to 255.
// TModule::ExecuteCommand ignores this command, so a descendant has to act on it; the parameters
// live only until the call returns.
void TPanelModule::SendNudge(std::int32_t phase, std::uint8_t shift, std::uint16_t key) {
    foundation::TCommandParamsPtr params = foundation::CreateCommandParams(foundation::cmKeyboardMove);
    auto* move = static_cast<foundation::TKeyboardMoveParams*>(params.get());
    move->MoveCode = static_cast<std::uint8_t>(phase);
    if (key != 0) {
        move->SetKey(key, shift);
    } else {
        move->ShiftState = shift;
        move->Direction[0] = 1.0;
        move->Direction[1] = move->Direction[2] = move->Direction[3] = 0.0;
        move->Step = 0.0;
    }
    ExecuteCommand(foundation::cmKeyboardMove, params.get());
}

// NudgeState falls back to 0 after the command, so its handler still finds the nudge running.
void TPanelModule::EndNudge(std::uint8_t shift) {
    if (NudgeState != 2) return;
    SendNudge(EndPhase, shift, 0);
    NudgeState = 0;
}

// Left, Left, Return from state 0 sends FirstPhase, StepPhase and EndPhase, with NudgeState going
// 2, 2, 0. Return and Escape count as handled even when no nudge runs.
TModuleResult TPanelModule::KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    switch (key) {
    case vkReturn:
    case vkEscape: EndNudge(shift); return mrHandled;
    case vkPrior:
    case vkNext:
    case vkLeft:
    case vkUp:
    case vkRight:
    case vkDown: {
        std::int32_t phase;
        if (NudgeState == 0 || NudgeState == 1)
            phase = FirstPhase;
        else if (NudgeState == 2)
            phase = StepPhase;
        else
            return mrHandled; // a mouse drag of the module runs
        NudgeState = 2;
        SendNudge(phase, shift, key);
        return mrHandled;
    }
    default: return TTimerModule::KeyDown(key, shift, context);
    }
}

TModuleResult TPanelModule::MouseDown(TMouseButton button, std::uint8_t shift,
                                      render::TRenderContext* context, float x, float y) {
    // A left or right press closes the nudge before the module sees a new gesture; the middle
    // button leaves it running.
    if (button == mbLeft || button == mbRight) EndNudge(shift);
    return TTimerModule::MouseDown(button, shift, context, x, y);
}

// ---------------------------------------------------------------------------------------------
// TModulesList

void TModulesList::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    // Other commands stop at the list and do not reach the modules.
    if (code != foundation::cmRefresh) return;
    for (int i = 0; i < Count; ++i)
        Module(i)->ExecuteCommand(code, params);
}

// List order decides when several modules fit: asked for TModule itself, it answers the first
// module in the list.
TModule* TModulesList::FindModule(const foundation::TBaseClass& cls) const {
    for (int i = 0; i < Count; ++i)
        if (foundation::IsInstanceOf(Items[i], cls.Type())) return Module(i);
    return nullptr;
}

TModule* TModulesList::GetModule(const foundation::TBaseClass& cls) {
    if (TModule* found = FindModule(cls)) return found;
    if (!cls.InheritsFrom(typeid(TModule)))
        throw foundation::Exception("\"" + cls.ClassName() + "\" is not a module class");
    auto* module = static_cast<TModule*>(cls.Create(this));
    // Creating with the list as owner may already have entered the module; the test keeps it from
    // being listed twice.
    if (IndexOf(module) < 0) Add(module);
    return module;
}

void TModulesList::ProjectCleared() {
    for (int i = 0; i < Count; ++i)
        Module(i)->ProjectCleared();
}
void TModulesList::ReleaseDeviceResources() {
    for (int i = 0; i < Count; ++i)
        Module(i)->ReleaseDeviceResources();
}
void TModulesList::CreateSidePanel() {
    for (int i = 0; i < Count; ++i)
        Module(i)->CreateSidePanel();
}
void TModulesList::ReleaseUI() {
    for (int i = 0; i < Count; ++i)
        Module(i)->ReleaseUI();
}

void TModulesList::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) foundation::WriteObjectIDRecord(context, this);
    // Children are written under tagModuleChild, one of the two roles CreateChild accepts when
    // reading back.
    if (foundation::WritesChildren(context, this)) context.Writer->WriteItems(context, this, tagModuleChild);
    foundation::EndObjectWrite(context, this);
}

int TModulesList::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    return foundation::rrNotMine;
}

// A module that already exists is answered instead of a second one, so reading into a filled list
// keeps one module per class. A class that is no module gives nil here, where GetModule would
// throw.
foundation::TChildAnswer TModulesList::CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                                   const std::string& className, const std::string&,
                                                   std::uint32_t) {
    if (role != tagModuleChild && role != foundation::tagRestoreObject) return nullptr;
    const foundation::TBaseClass& cls = foundation::FindBaseClass(className);
    if (!cls.InheritsFrom(typeid(TModule))) return nullptr;
    return GetModule(cls);
}

} // namespace app
