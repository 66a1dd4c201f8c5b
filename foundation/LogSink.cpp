/*
 * Forwards log lines to one atomically held routine, loaded once per line so that a concurrent
 * removal cannot null it between test and call.
 */
#include "foundation/LogSink.h"

#include <atomic>

namespace foundation {

namespace {
std::atomic<TLogLineRoutine> installed{nullptr};
}

void SetFoundationLogRoutine(TLogLineRoutine routine) {
    installed.store(routine);
}

bool FoundationLogInstalled() {
    return installed.load() != nullptr;
}

void FoundationLog(int category, const std::string& text, bool quote) {
    if (TLogLineRoutine routine = installed.load()) routine(category, text, quote);
}

} // namespace foundation
