#pragma once
// What the tile catalogue views need of the running program: a road for commands to the active
// work module (the design module answers 49, 73 and 83), and what the dispersion editor asks of the
// design module. The shell installs the routines; without one a command goes nowhere and stays
// unhandled, and the editor has no catalogue panel to spare, no refresh and no drag source.
#include "foundation/Commands.h"

class QObject;
class QWidget;

#include <cstdint>
#include <functional>

namespace catalogue {

// Hands the command to the active work module.
using TModuleCommandRoutine = std::function<void(std::uint8_t code, foundation::TCommandParamsBase* params)>;
// Installs the routine (empty: none).
void SetModuleCommandRoutine(TModuleCommandRoutine routine);
// The command to the active work module through the installed routine; answers whether a routine
// took it (the parameters tell whether the module handled it).
bool SendModuleCommand(std::uint8_t code, foundation::TCommandParamsBase* params);

// The design module's side of the dispersion editor.
struct TDesignCatalogRoutines {
    // The design module's tile catalogue panel while it is the active work module, else nil.
    std::function<QWidget*()> ActiveCatalogPanel;
    // The design module's RefreshCatalog while it is the active work module.
    std::function<void()> RefreshCatalog;
    // The widget a running drag of the program started from (nil between drags).
    std::function<QObject*()> DragSource;
};
void SetDesignCatalogRoutines(TDesignCatalogRoutines routines);
QWidget* ActiveDesignCatalogPanel();
void RefreshDesignCatalog();
QObject* CurrentDragSource();

} // namespace catalogue
