#pragma once
// Helpers shared by the sources of the command parameter records.
#include "foundation/BaseClass.h"

namespace foundation::commands_internal {

// A list for parameters: never tracked (no ID, no journal).
template <class T>
T* NewParamsList() {
    return TBaseObject::CreateWithID<T>(nullptr, 0);
}

} // namespace foundation::commands_internal
