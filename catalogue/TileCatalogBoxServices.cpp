/*
 * Holds two function-local statics, one for the command routine and one for the design module's
 * routines, and passes requests on to whatever is installed there. The setters replace the stored
 * routines, and the other functions test for an empty routine before calling it.
 */
#include "catalogue/TileCatalogBoxServices.h"

#include <utility>

namespace catalogue {

namespace {
TModuleCommandRoutine& Routine() {
    static TModuleCommandRoutine routine;
    return routine;
}
TDesignCatalogRoutines& DesignRoutines() {
    static TDesignCatalogRoutines routines;
    return routines;
}
} // namespace

void SetDesignCatalogRoutines(TDesignCatalogRoutines routines) {
    // Replaces all three routines together: a member left empty in the argument is empty
    // afterwards too.
    DesignRoutines() = std::move(routines);
}

QWidget* ActiveDesignCatalogPanel() {
    return DesignRoutines().ActiveCatalogPanel ? DesignRoutines().ActiveCatalogPanel() : nullptr;
}

void RefreshDesignCatalog() {
    if (DesignRoutines().RefreshCatalog) DesignRoutines().RefreshCatalog();
}

QObject* CurrentDragSource() {
    return DesignRoutines().DragSource ? DesignRoutines().DragSource() : nullptr;
}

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
