#include "catalogue/TileCatalogBoxServices.h"

#include <utility>

namespace catalogue {

namespace {
TModuleCommandRoutine& Routine() {
    static TModuleCommandRoutine routine;
    return routine;
}
} // namespace

void SetModuleCommandRoutine(TModuleCommandRoutine routine) {
    Routine() = std::move(routine);
}

bool SendModuleCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    // A copy: the module may install another routine while it runs the command.
    const TModuleCommandRoutine routine = Routine();
    if (!routine) return false;
    routine(code, params);
    return true;
}

} // namespace catalogue
