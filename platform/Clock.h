#pragma once
// The clock every part of the program reads: a millisecond tick counter (like the system's tick
// count, it wraps after 49.7 days) and the wall time. Tests replace it with a clock of their own.
#include <chrono>
#include <cstdint>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, steady.
    virtual std::uint64_t TickCount64() = 0;
    // Wall time.
    virtual std::chrono::system_clock::time_point Now() = 0;

    std::uint32_t TickCount() { return static_cast<std::uint32_t>(TickCount64()); }
};

// The clock in force: the system clock unless a test installed another.
IClock& Clock();

// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(IClock* clock);

// A clock that moves only when told to: for tests of throttling and time stamps.
class TManualClock : public IClock {
public:
    std::uint64_t TickCount64() override { return ticks; }
    std::chrono::system_clock::time_point Now() override { return wall + std::chrono::milliseconds(ticks); }

    void Advance(std::uint64_t milliseconds) { ticks += milliseconds; }

    std::uint64_t ticks = 0;
    std::chrono::system_clock::time_point wall{};
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(IClock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace platform
