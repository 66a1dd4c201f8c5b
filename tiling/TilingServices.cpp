/*
 * Keeps three process-wide flags, each false at first and handed out by reference to be read or
 * assigned in place, and one redraw callback that may be null.
 */
#include "tiling/TilingServices.h"

namespace tiling {

namespace {
TInvalidateViewRoutine invalidateView = nullptr;
}

bool& SmallCacheEnabled() {
    static bool value = false;
    return value;
}

bool& ReflectionsSupported() {
    static bool value = false;
    return value;
}

bool& AutohideEnabled() {
    static bool value = false;
    return value;
}

void SetInvalidateViewRoutine(TInvalidateViewRoutine routine) {
    invalidateView = routine;
}

void InvalidateView() {
    if (invalidateView) invalidateView();
}

} // namespace tiling
