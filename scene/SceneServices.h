#pragma once
// What the scene needs of the application shell: the active work module, the current length unit
// and the project's scene. The shell installs them; without them the scene behaves as in a module
// that allows everything, measures in millimetres and has no scene to invalidate.
#include "foundation/BaseClass.h"
#include "foundation/Commands.h"

#include "foundation/VectorTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace scene {

using foundation::TBaseObject;
using foundation::TObject;

// The active work module as the scene objects ask it.
class IWorkModule {
public:
    virtual bool CanSelectObject(TObject* obj) = 0;
    virtual bool CanEditObject(TObject* obj) = 0;
    virtual bool ShowsObject(TObject* obj) = 0;
    virtual bool EditsObjects() = 0;

protected:
    ~IWorkModule() = default;
};

// The active module, or nil when none is installed.
IWorkModule* ActiveModule();
void SetActiveModule(IWorkModule* module);
// The answers with the defaults of no module (everything allowed, shown and edited).
bool ModuleCanSelect(TObject* obj);
bool ModuleCanEdit(TObject* obj);

// The row of the current length unit: its short name in the current language, its four editor
// steps (normal, Ctrl, Shift, Shift+Ctrl, in metres) and its factor (metres per unit).
struct TLengthUnitRow {
    std::string Name;
    double Steps[4] = {0.01, 0.001, 0.1, 1.0};
    double Factor = 0.001;
};
using TLengthUnitSource = TLengthUnitRow (*)();
// The current row: the installed source's answer, else millimetres.
TLengthUnitRow CurrentLengthUnit();
void SetLengthUnitSource(TLengthUnitSource source);

// A scene (the project's 3D world or a print sheet's): what the scene objects ask of the scene that
// owns them.
class IScene {
public:
    // Marks the shadow of the scene to be computed again.
    virtual void InvalidateShadow() = 0;
    // The scene as a model object (commands are sent to it).
    virtual TBaseObject* SceneObject() = 0;

protected:
    ~IScene() = default;
};

// The current project's scene, or nil while no project exists.
IScene* ProjectScene();
void SetProjectScene(IScene* scene);

// The render flag word of the application controller: the frame passes switch it to shadow
// generation (16) or shadows applied (32) and back to the default word. The installed setter
// (the controller's) hands it to the render context, the project's materials and the tile set;
// without one the context and the project's materials get it.
extern std::uint32_t DefaultRenderFlags;
using TRenderFlagsSetter = void (*)(std::uint32_t flags);
void SetRenderFlagsSetter(TRenderFlagsSetter setter);
void ApplyRenderFlags(std::uint32_t flags);

// Closes the current undo step with a command code: the installed routine, else the current
// journal when it is a TChangeMonitor.
using TCommitStepRoutine = void (*)(std::uint8_t code);
void SetCommitStepRoutine(TCommitStepRoutine routine);
void CommitUndoStep(std::uint8_t code);
// Whether the current journal (a TChangeMonitor) records changes not yet closed into a step.
bool UndoStepPending();
// Drops the step the current journal records: what it holds was put back by the caller.
void DiscardUndoStep();

// Invalidates the controller's view window (nothing until the shell installs it).
using TInvalidateViewRoutine = void (*)();
void SetInvalidateViewRoutine(TInvalidateViewRoutine routine);
void InvalidateView();

// Draws the controller's frame at once into the current render target (the tiles of a
// multi-snapshot); nothing installed: the snapshot draws its scene itself.
using TRedrawNowRoutine = void (*)();
void SetRedrawNowRoutine(TRedrawNowRoutine routine);
TRedrawNowRoutine RedrawNowRoutine();

// The total bounds of the project's room layout (a camera flight turns about their middle): the
// installed routine answers false when there is no layout or its box is empty.
using TRoomLayoutBounds = bool (*)(foundation::TBox3d& box);
void SetRoomLayoutBounds(TRoomLayoutBounds routine);
bool RoomLayoutBounds(foundation::TBox3d& box);

// A periodic tick of the UI thread (camera flights). Start makes the source call the routine every
// period until Stop; the shell's source is a QTimer of about 16 ms, tests tick by hand.
class ITickSource {
public:
    virtual ~ITickSource() = default;
    // Answers a non-zero identifier of the running timer.
    virtual std::uintptr_t Start(int periodMs, std::function<void()> tick) = 0;
    virtual void Stop(std::uintptr_t id) = 0;
};
// The installed source (the Qt timer source unless one was installed).
ITickSource* TickSource();
// Installs a source (nil: back to the Qt timer source). The caller keeps ownership.
void SetTickSource(ITickSource* source);

// The controller's save dialog (a mesh object saved as an object file): prepared with the filter
// ("caption|mask"), the file name, the default extension, the initial folder and the title, then
// run. True, with the chosen path, when the user confirmed; without an installed routine nothing
// is chosen.
struct TSaveDialogRequest {
    std::string Filter;
    std::string FileName;
    std::string DefaultExtension;
    std::string InitialFolder;
    std::string Title;
};
using TSaveDialogRoutine = bool (*)(const TSaveDialogRequest& request, std::string& path);
void SetSaveDialogRoutine(TSaveDialogRoutine routine);
bool RunSaveDialog(const TSaveDialogRequest& request, std::string& path);

// The program's object folder (where the object catalogue lies); empty until the shell installs
// its source.
using TFolderSource = std::string (*)();
void SetObjectFolderSource(TFolderSource source);
std::string ObjectFolder();

// Every hook above back to its default (tests).
void ResetSceneServices();

} // namespace scene
