#pragma once

namespace tiling {

// Registers the persistent classes of the tiling model by name (once; later calls do nothing).
void RegisterTilingClasses();

} // namespace tiling
