#pragma once
// Injectable time: wall-clock time stamps, monotonic durations and an
// interruptible sleep on a clock that keeps counting while suspended.
#include <chrono>
#include <stop_token>

#include "Utilities/Date.h"

namespace pylonix {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall clock, for time stamps.
    virtual Date wallNow() const = 0;
    // Monotonic, for measuring durations.
    virtual std::chrono::nanoseconds monotonicNow() const = 0;
    // Monotonic and still counting while the machine is suspended; loop
    // deadlines are taken on this clock.
    virtual std::chrono::nanoseconds continuousNow() const = 0;
    // Blocks until continuousNow() >= deadline or `stop` is requested.
    // Returns true when the deadline was reached.
    virtual bool sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const = 0;

    // Seconds between two monotonicNow() readings.
    static double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
};

// The machine's clocks (system_clock, CLOCK_MONOTONIC, CLOCK_BOOTTIME).
class SystemClock final : public Clock {
public:
    Date wallNow() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    std::chrono::nanoseconds continuousNow() const override;
    bool sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const override;
};

// One process-wide instance; SystemClock holds no state.
const Clock& systemClock();

}  // namespace pylonix
