#pragma once
// What the scene needs of the application shell: the active work module, the current length unit
// and the project's scene. The shell installs them; without them the scene behaves as in a module
// that allows everything, measures in millimetres and has no scene to invalidate.
#include "foundation/BaseClass.h"
#include "foundation/Commands.h"

#include <cstdint>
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

} // namespace scene
