#pragma once
// Process-wide switches the tile surfaces read while drawing. The controller and the settings set
// them; they keep their defaults in tests and tools.
namespace tiling {

// Unselected surfaces draw from their branch cache (the render setting of the small caches).
bool& SmallCacheEnabled();
// The render device was made with one of its fuller configurations: glossy tiles reflect the room.
bool& ReflectionsSupported();
// The auto-hide setting: objects attached to walls seen from behind are not drawn.
bool& AutohideEnabled();
// The view window is redrawn (installed by the controller; nothing without one).
using TInvalidateViewRoutine = void (*)();
void SetInvalidateViewRoutine(TInvalidateViewRoutine routine);
void InvalidateView();

} // namespace tiling
