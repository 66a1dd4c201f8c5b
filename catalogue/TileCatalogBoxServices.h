#pragma once
// What the tile catalogue views need of the running program: a road for commands to the active
// work module (the design module answers 49, 73 and 83). The shell installs the routine; without
// one a command goes nowhere and stays unhandled.
#include "foundation/Commands.h"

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

} // namespace catalogue
