/*
 * Holds the hooks through which scene code reaches the application: file-level pointers, written
 * by a setter and read by the function that needs them. While a hook is null its reader falls back
 * by itself: it does nothing, allows everything, or turns to a substitute such as the Qt timer or
 * the current journal. Nothing here owns or locks what is installed, so an installed object must
 * outlive its hook or be taken out first.
 */
#include "scene/SceneServices.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"

#include <QObject>
#include <QTimer>

namespace scene {

namespace {
IWorkModule* activeModule = nullptr;
TLengthUnitSource lengthUnitSource = nullptr;
IScene* projectScene = nullptr;
TRenderFlagsSetter renderFlagsSetter = nullptr;
TCommitStepRoutine commitStepRoutine = nullptr;
TInvalidateViewRoutine invalidateViewRoutine = nullptr;
TRoomLayoutBounds roomLayoutBounds = nullptr;
TRedrawNowRoutine redrawNowRoutine = nullptr;
ITickSource* tickSource = nullptr;

// The shell's tick source: one single-shot-free QTimer per running timer on the UI thread.
class TQtTickSource : public ITickSource {
public:
    std::uintptr_t Start(int periodMs, std::function<void()> tick) override {
        // The timer gets no parent, so only Stop ends and frees it.
        auto* timer = new QTimer();
        // Qt's default coarse timer may be off by some 5 percent of the period; the precise type
        // aims at millisecond accuracy.
        timer->setTimerType(Qt::PreciseTimer);
        // With the timer as context object the connection, and the tick with all it captured, goes
        // away together with the timer.
        QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
        timer->start(periodMs);
        return reinterpret_cast<std::uintptr_t>(timer);
    }
    void Stop(std::uintptr_t id) override {
        // The identifier is the timer's address, so it is good for one Stop: once the event loop
        // has carried out the deferred delete, it points at nothing. Zero is ignored.
        auto* timer = reinterpret_cast<QTimer*>(id);
        if (!timer) return;
        timer->stop();
        // The tick that stops its own timer is still running inside the timer's signal.
        timer->deleteLater();
    }
};

TQtTickSource& QtTickSource() {
    static TQtTickSource source;
    return source;
}
} // namespace

std::uint32_t DefaultRenderFlags = 0;

void SetRenderFlagsSetter(TRenderFlagsSetter setter) {
    renderFlagsSetter = setter;
}

// DefaultRenderFlags is left alone, so a caller that switched the word can go back by applying the
// default again.
void ApplyRenderFlags(std::uint32_t flags) {
    if (renderFlagsSetter) {
        renderFlagsSetter(flags);
        return;
    }
    if (render::CurrentContext) render::CurrentContext->SetRenderFlags(flags);
    if (render::ProjectMaterials) render::ProjectMaterials->SetRenderFlags(flags);
}

void SetCommitStepRoutine(TCommitStepRoutine routine) {
    commitStepRoutine = routine;
}

void CommitUndoStep(std::uint8_t code) {
    if (commitStepRoutine) {
        commitStepRoutine(code);
        return;
    }
    // The cast answers null both for no journal and for a journal of another class; either way no
    // step is closed.
    if (auto* monitor = dynamic_cast<foundation::TChangeMonitor*>(foundation::CurrentJournal()))
        monitor->CommitStep(code);
}

// Asks the journal itself, even when a commit routine is installed; DiscardUndoStep does the same.
bool UndoStepPending() {
    auto* monitor = dynamic_cast<foundation::TChangeMonitor*>(foundation::CurrentJournal());
    return monitor && monitor->ProjectHasChanges(foundation::cfStepMask);
}

void DiscardUndoStep() {
    if (auto* monitor = dynamic_cast<foundation::TChangeMonitor*>(foundation::CurrentJournal()))
        monitor->DiscardStep();
}

void SetInvalidateViewRoutine(TInvalidateViewRoutine routine) {
    invalidateViewRoutine = routine;
}

void InvalidateView() {
    if (invalidateViewRoutine) invalidateViewRoutine();
}

void SetRedrawNowRoutine(TRedrawNowRoutine routine) {
    redrawNowRoutine = routine;
}

TRedrawNowRoutine RedrawNowRoutine() {
    return redrawNowRoutine;
}

void SetRoomLayoutBounds(TRoomLayoutBounds routine) {
    roomLayoutBounds = routine;
}

bool RoomLayoutBounds(foundation::TBox3d& box) {
    return roomLayoutBounds && roomLayoutBounds(box);
}

ITickSource* TickSource() {
    // An identifier means something only to the source that gave it, so running timers must be
    // stopped before SetTickSource changes this answer.
    return tickSource ? tickSource : &QtTickSource();
}

void SetTickSource(ITickSource* source) {
    tickSource = source;
}

namespace {
TSaveDialogRoutine saveDialogRoutine = nullptr;
TFolderSource objectFolderSource = nullptr;
} // namespace

void SetSaveDialogRoutine(TSaveDialogRoutine routine) {
    saveDialogRoutine = routine;
}

bool RunSaveDialog(const TSaveDialogRequest& request, std::string& path) {
    return saveDialogRoutine && saveDialogRoutine(request, path);
}

void SetObjectFolderSource(TFolderSource source) {
    objectFolderSource = source;
}

std::string ObjectFolder() {
    return objectFolderSource ? objectFolderSource() : std::string();
}

void ResetSceneServices() {
    saveDialogRoutine = nullptr;
    objectFolderSource = nullptr;
    renderFlagsSetter = nullptr;
    commitStepRoutine = nullptr;
    invalidateViewRoutine = nullptr;
    roomLayoutBounds = nullptr;
    redrawNowRoutine = nullptr;
    tickSource = nullptr;
    DefaultRenderFlags = 0;
}

IWorkModule* ActiveModule() {
    return activeModule;
}

void SetActiveModule(IWorkModule* module) {
    activeModule = module;
}

bool ModuleCanSelect(TObject* obj) {
    return !activeModule || activeModule->CanSelectObject(obj);
}

bool ModuleCanEdit(TObject* obj) {
    return !activeModule || activeModule->CanEditObject(obj);
}

TLengthUnitRow CurrentLengthUnit() {
    if (lengthUnitSource) return lengthUnitSource();
    // Steps and factor come from the row's initialisers: at 0.001 metres per unit, the normal step
    // of 0.01 metres is 10 mm.
    TLengthUnitRow row;
    row.Name = std::string(foundation::UIText(foundation::uitext::Mm));
    return row;
}

void SetLengthUnitSource(TLengthUnitSource source) {
    lengthUnitSource = source;
}

IScene* ProjectScene() {
    return projectScene;
}

void SetProjectScene(IScene* scene) {
    projectScene = scene;
}

} // namespace scene
