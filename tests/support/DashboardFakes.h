#pragma once
// Background work and timers that run only when a test says so.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Shared/LoginItemService.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "Utilities/Date.h"

namespace pylonix::dashboard::testing {

// Holds each job until the test completes it: its work, then its report
// back on the (test's) owner thread.
class ManualRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        jobs_.push_back({std::move(work), std::move(done)});
    }
    std::size_t pending() const { return jobs_.size(); }
    // Completes the oldest job, or the one at `index`.
    void complete(std::size_t index = 0) {
        auto job = std::move(jobs_.at(index));
        jobs_.erase(jobs_.begin() + static_cast<long>(index));
        job.first();
        job.second();
    }

private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

class FakeTimer final : public DelayTimer {
public:
    void start(double seconds, std::function<void()> fire) override {
        delay_ = seconds;
        fire_ = std::move(fire);
    }
    void cancel() override {
        delay_.reset();
        fire_ = nullptr;
    }
    const std::optional<double>& pendingDelay() const { return delay_; }
    void fire() {
        auto f = std::move(fire_);
        cancel();
        f();
    }

private:
    std::optional<double> delay_;
    std::function<void()> fire_;
};

// Never runs anything: background loops stay idle (benchmarks measure only
// what they call).
class IdleRunner final : public BackgroundRunner {
public:
    void run(std::function<void()>, std::function<void()>) override {}
};

// Launch at login that is never registered and never changes.
class NoLoginItems final : public LoginItemService {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    std::optional<std::string> registerApp() override { return std::nullopt; }
    std::optional<std::string> unregisterApp() override { return std::nullopt; }
};

inline Date at(long long secondsSinceEpoch) {
    return Date{std::chrono::seconds(secondsSinceEpoch)};
}

}  // namespace pylonix::dashboard::testing
