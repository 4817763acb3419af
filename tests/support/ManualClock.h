#pragma once
// A clock that moves only when told to, for deterministic tests of loops and
// durations. The wall, monotonic and continuous readings advance together
// (except across suspend()).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Utilities/Clock.h"

namespace pylonix {

class ManualClock final : public Clock {
public:
    explicit ManualClock(Date wallStart = Date{std::chrono::seconds(1'800'000'000)});

    Date wallNow() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    std::chrono::nanoseconds continuousNow() const override;
    // Blocks (in real time) until the clock is advanced past `deadline` or
    // `stop` is requested; in jumping mode, see jumpOnSleep().
    bool sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const override;

    // Thread-safe; wakes the sleepers whose deadline has come.
    void advance(std::chrono::nanoseconds by);
    void advanceSeconds(double seconds);
    // Moves the wall clock alone (a clock adjustment).
    void setWall(Date wall);
    // A suspend of the machine: the wall and continuous readings move on, the
    // monotonic one does not.
    void suspend(std::chrono::nanoseconds by);

    // From now on sleeps do not block: each runs `duringSleep` (when set),
    // then moves the clock to its deadline plus `overrun` and returns; a
    // stop requested before gives false at once. For readers that sleep
    // inside one call.
    void jumpOnSleep(std::function<void()> duringSleep = {}, std::chrono::nanoseconds overrun = {});
    // Sleeps begun so far, and the threads that began them.
    std::size_t sleepCount() const;
    std::set<std::thread::id> sleepingThreads() const;

    // Test helpers: waits (real time) until `count` threads sleep on the clock.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t sleeperCount() const;
    // The earliest deadline among the current sleepers.
    std::optional<std::chrono::nanoseconds> nextDeadline() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable std::chrono::nanoseconds now_{std::chrono::seconds(1000)};  // a jumping sleep moves it
    Date wallAtZero_;  // wall reading minus now_
    std::chrono::nanoseconds suspended_{0};  // continuous reading minus now_
    mutable std::vector<std::chrono::nanoseconds> sleepers_;
    mutable std::size_t sleepCount_ = 0;
    mutable std::set<std::thread::id> sleepingThreads_;
    bool jumping_ = false;
    std::function<void()> duringSleep_;
    std::chrono::nanoseconds overrun_{0};
};

}  // namespace pylonix
