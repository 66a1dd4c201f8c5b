/*
 * Hands out the clock in force through one atomic pointer, loaded anew on each Clock() call, so a
 * clock installed by SetClock is seen by the next call and null selects the built-in one.
 */
#include "platform/Clock.h"

#include <atomic>

namespace platform {
namespace {

class SystemClock final : public IClock {
public:
    std::uint64_t TickCount64() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
};

SystemClock systemClock;
std::atomic<IClock*> current{nullptr};

} // namespace

IClock& Clock() {
    IClock* clock = current.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

void SetClock(IClock* clock) {
    current.store(clock, std::memory_order_release);
}

} // namespace platform
