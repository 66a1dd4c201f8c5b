#pragma once
// Registration of the print classes: the classes of every layer below first
// (app::RegisterAllClasses), then the print items under the names print objects are saved by.
// Calling it again does nothing.
#include "foundation/BaseClass.h"

#include <vector>

namespace print {

// The print classes in the order they are registered.
const std::vector<const foundation::TBaseClass*>& PrintClasses();
void RegisterPrintClasses();

} // namespace print
