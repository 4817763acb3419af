/*
 * Implements the scripted fake: each read takes mutex_, logs its name and thread through log(),
 * throws if the script lists that name, and otherwise returns a copy of the scripted field. Tests
 * change the script through update() and read back calls, counts and threads afterwards. A battery
 * read and an interfaces read bracket one poll: the battery read raises the in-flight count and
 * records its peak, and the interfaces read lowers it. Silicon power reads first pass the shared
 * Gate, which a test can hold to park a read until it is released or its stop is requested.
 */
#include "support/FakeTelemetrySources.h"

#include <algorithm>
#include <stdexcept>

namespace pylonix::testing {
namespace {

// The front of `queue` when there is one, else `fallback`.
template <class T>
T takeFront(std::deque<T>& queue, const T& fallback) {
    // An empty queue gives a copy of the fallback, so the scripted `interfaces` apply once the
    // queued reads run out.
    if (queue.empty()) return fallback;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

}  // namespace

void FakeTelemetrySources::Gate::release() {
    {
        std::lock_guard lock(mutex);
        held = false;
    }
    // Notifies after the lock is dropped, so woken readers can take the mutex at once.
    changed.notify_all();
}

void FakeTelemetrySources::Gate::pass(std::stop_token stop) {
    std::unique_lock lock(mutex);
    ++waiting;
    // The stop-token wait returns the predicate's value, so false means the stop came while the
    // gate was still held.
    if (!changed.wait(lock, stop, [&] { return !held; })) sawStop = true;
    --waiting;
}

void FakeTelemetrySources::update(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

std::vector<std::string> FakeTelemetrySources::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeTelemetrySources::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), name));
}

void FakeTelemetrySources::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

int FakeTelemetrySources::maxConcurrentReads() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

void FakeTelemetrySources::hold() {
    std::lock_guard lock(gate_->mutex);
    gate_->held = true;
}

bool FakeTelemetrySources::readIsHeld() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->waiting > 0;
}

void FakeTelemetrySources::log(const char* name) {
    // The read is logged before the throw check, so a read that throws still shows in calls() and
    // count().
    calls_.push_back(name);
    readingThreads_.insert(std::this_thread::get_id());
    if (std::find(script_.throwing.begin(), script_.throwing.end(), name) != script_.throwing.end())
        throw std::runtime_error(std::string(name) + " exploded");
}

std::optional<BatteryInfo> FakeTelemetrySources::readBattery() {
    std::unique_lock lock(mutex_);
    // For example, with two polls overlapping, the first battery read makes inFlight_ 1 and the
    // second makes it 2, so maxInFlight_ becomes 2 before either interfaces read lowers it.
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    log("battery");
    const double cost = script_.readCost;
    auto battery = script_.battery;
    // Unlocked before moving the clock, so mutex_ is not held while advance() takes the clock's
    // lock and wakes its sleepers.
    lock.unlock();
    if (clock_) clock_->advanceSeconds(cost);
    return battery;
}

std::optional<PowerMetrics> FakeTelemetrySources::readSiliconPower(std::stop_token stop) {
    // The gate is passed before mutex_ is taken, so a held power read blocks none of the other
    // reads.
    gate_->pass(stop);
    return record("power", &Script::power);
}

std::vector<NetworkInterfaceStats> FakeTelemetrySources::readInterfaces() {
    std::lock_guard lock(mutex_);
    if (inFlight_ > 0) --inFlight_;  // the last read of a poll
    log("interfaces");
    return takeFront(script_.interfaceReads, script_.interfaces);
}

}  // namespace pylonix::testing

namespace pylonix::testing {

std::set<std::thread::id> FakeTelemetrySources::readingThreads() const {
    std::lock_guard lock(mutex_);
    return readingThreads_;
}

void FakeTelemetrySources::measurePowerBetweenReads() {
    std::lock_guard lock(mutex_);
    betweenReads_ = true;
}

bool FakeTelemetrySources::measuresPowerBetweenReads() const {
    std::lock_guard lock(mutex_);
    return betweenReads_;
}

}  // namespace pylonix::testing
