/*
 * Sends message boxes through two replaceable routines. A controller message tries its own routine
 * first, then ShowLoggedMessageBox, which tries the logged routine and ends at the platform box.
 */
#include "foundation/UserMessages.h"

#include "platform/MessageBox.h"

#include <atomic>

namespace foundation {
namespace {
std::atomic<TMessageBoxRoutine> loggedRoutine{nullptr};
std::atomic<TControllerMessageRoutine> controllerRoutine{nullptr};
} // namespace

void SetLoggedMessageBoxRoutine(TMessageBoxRoutine routine) {
    loggedRoutine.store(routine);
}

void SetControllerMessageRoutine(TControllerMessageRoutine routine) {
    controllerRoutine.store(routine);
}

int ShowLoggedMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Loaded once into a local, so a routine removed between the test and the call cannot become a
    // null call.
    if (TMessageBoxRoutine routine = loggedRoutine.load()) return routine(text, caption, flags);
    return platform::ShowMessageBox(text, caption, flags);
}

int ShowControllerMessage(const std::string& text, unsigned flags) {
    if (TControllerMessageRoutine routine = controllerRoutine.load()) return routine(text, flags);
    return ShowLoggedMessageBox(text, "Valtiro WEB", flags);
}

} // namespace foundation
