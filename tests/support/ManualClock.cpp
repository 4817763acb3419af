/*
 * Keeps one monotonic count, now_, under mutex_. The wall reading is stored as an offset from
 * now_, and the continuous reading is now_ plus suspended_. advance() moves all three readings
 * together, suspend() moves only the wall and continuous readings, and setWall() moves the wall
 * alone. Sleepers register their continuous-time deadline in sleepers_ and wait on changed_, which
 * each of these changes notifies. In jumping mode, sleepUntil moves now_ itself and returns
 * without blocking.
 */
#include "support/ManualClock.h"

#include <algorithm>

namespace pylonix {

// now_ is declared before wallAtZero_, so it already holds 1000 s here; wallAtZero_ becomes
// wallStart minus 1000 s, and wallNow() gives wallStart right after construction.
ManualClock::ManualClock(Date wallStart)
    : wallAtZero_(wallStart - std::chrono::duration_cast<Date::duration>(now_)) {}

Date ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallAtZero_ + std::chrono::duration_cast<Date::duration>(now_);
}

std::chrono::nanoseconds ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::nanoseconds ManualClock::continuousNow() const {
    std::lock_guard lock(mutex_);
    return now_ + suspended_;
}

bool ManualClock::sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    ++sleepCount_;
    sleepingThreads_.insert(std::this_thread::get_id());
    if (jumping_) {
        if (stop.stop_requested()) return false;
        const auto hook = duringSleep_;
        // The hook runs without the lock, so it may call back into the clock, for example
        // advance(), without deadlocking.
        lock.unlock();
        if (hook) hook();
        lock.lock();
        // The deadline is continuous time, so suspended_ is taken off it. Example: with now_ at
        // 1000 s, suspended_ at 0, a deadline of 1000.1 s and no overrun, now_ becomes 1000.1 s. A
        // deadline already past leaves now_ where it is and adds only the overrun.
        now_ = std::max(now_, deadline - suspended_) + overrun_;
        return true;
    }
    sleepers_.push_back(deadline);
    changed_.notify_all();  // for waitForSleepers
    const bool reached = changed_.wait(lock, stop, [&] { return now_ + suspended_ >= deadline; });
    // Removes a single entry of that value, so equal deadlines from other sleepers stay
    // registered.
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), deadline));
    changed_.notify_all();
    return reached;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    changed_.notify_all();
}

void ManualClock::advanceSeconds(double seconds) {
    // duration_cast truncates toward zero; 0.1 s becomes 100,000,000 ns.
    advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

void ManualClock::setWall(Date wall) {
    std::lock_guard lock(mutex_);
    // Computed from the current now_, so wallNow() returns `wall` right away and later advances
    // add on top of it.
    wallAtZero_ = wall - std::chrono::duration_cast<Date::duration>(now_);
}

void ManualClock::suspend(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(mutex_);
        suspended_ += by;
        wallAtZero_ += std::chrono::duration_cast<Date::duration>(by);
    }
    changed_.notify_all();
}

void ManualClock::jumpOnSleep(std::function<void()> duringSleep, std::chrono::nanoseconds overrun) {
    std::lock_guard lock(mutex_);
    jumping_ = true;
    duringSleep_ = std::move(duringSleep);
    overrun_ = overrun;
}

std::size_t ManualClock::sleepCount() const {
    std::lock_guard lock(mutex_);
    return sleepCount_;
}

std::set<std::thread::id> ManualClock::sleepingThreads() const {
    std::lock_guard lock(mutex_);
    return sleepingThreads_;
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Gives false if the timeout passes first; the predicate is checked again on each notify from
    // sleepUntil.
    return changed_.wait_for(lock, timeout, [&] { return sleepers_.size() >= count; });
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

std::optional<std::chrono::nanoseconds> ManualClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (sleepers_.empty()) return std::nullopt;
    return *std::min_element(sleepers_.begin(), sleepers_.end());
}

}  // namespace pylonix
