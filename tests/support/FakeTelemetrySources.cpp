#include "support/FakeTelemetrySources.h"

#include <algorithm>

namespace pylonix::testing {
namespace {

// The front of `queue` when there is one, else `fallback`.
template <class T>
T takeFront(std::deque<T>& queue, const T& fallback) {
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
    changed.notify_all();
}

void FakeTelemetrySources::Gate::pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.wait(lock, [&] { return !held; });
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

std::optional<BatteryInfo> FakeTelemetrySources::readBattery() {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("battery");
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    }
    gate_->pass();
    std::unique_lock lock(mutex_);
    const double cost = script_.readCost;
    auto battery = script_.battery;
    lock.unlock();
    if (clock_) clock_->advanceSeconds(cost);
    return battery;
}

std::vector<NetworkInterfaceStats> FakeTelemetrySources::readInterfaces() {
    std::lock_guard lock(mutex_);
    calls_.push_back("interfaces");
    return takeFront(script_.interfaceReads, script_.interfaces);
}

std::vector<NetworkProcessInfo> FakeTelemetrySources::readNetworkProcesses() {
    std::lock_guard lock(mutex_);
    calls_.push_back("processes");
    --inFlight_;
    return takeFront(script_.processReads, script_.processes);
}

}  // namespace pylonix::testing
