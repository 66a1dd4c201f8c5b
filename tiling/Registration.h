#pragma once

namespace tiling {

// Registers the persistent classes of the tiling model by name (once; later calls do nothing).
void RegisterTilingClasses();
// The room model's classes, in their order (called by RegisterTilingClasses).
void RegisterRoomModelClasses();

} // namespace tiling
