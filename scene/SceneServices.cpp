#include "scene/SceneServices.h"

#include "foundation/UIText.h"

namespace scene {

namespace {
IWorkModule* activeModule = nullptr;
TLengthUnitSource lengthUnitSource = nullptr;
IScene* projectScene = nullptr;
} // namespace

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
