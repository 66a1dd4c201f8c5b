#include "app/shell/Processor.h"

#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "render/RenderServices.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include <string>

namespace app {

// ---------------------------------------------------------------------------------------------
// Modules and journal

void TProcessor::SwitchModule(TModule* module) {
    if (module == ActiveModule) return;
    // Undo brings the previous module back through the active-module record.
    foundation::JournalChangedByInterface(this);
    PendingModule = module;
    if (ActiveModule) SetModuleActive(ActiveModule, false);
    PreviousModule = ActiveModule;
    ActiveModule = module;
    if (module && ViewWindow && ProjectController == this) SetModuleActive(module, true);
}

bool TProcessor::Undo() {
    const bool result = Journal && Journal->Undo();
    ShowReplayedState(true);
    return result;
}

bool TProcessor::Redo() {
    const bool result = Journal && Journal->Redo();
    ShowReplayedState(true);
    return result;
}

void TProcessor::ShowReplayedState(bool focusView) {
    // The panels first: an edit that loses the focus to the view must not finish with the value
    // it showed before the replay.
    if (ActiveModule) ActiveModule->ExecuteCommand(foundation::cmGetProperties, nullptr);
    InvalidateShadow();
    if (focusView && ViewWindow) ViewWindow->FocusView();
    InvalidateView();
}

void TProcessor::InvalidateShadow() {
    scene::InvalidateShadow(render::ProjectScene);
}

void TProcessor::RestoreViewFromText(const std::string& text) {
    if (ActiveModule) ActiveModule->RestoreViewFromText(text);
}

std::string TProcessor::ViewAsText() {
    std::string text;
    if (ActiveModule) ActiveModule->ViewAsText(text);
    return text;
}

} // namespace app
