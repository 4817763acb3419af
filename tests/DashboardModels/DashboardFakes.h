#pragma once
// Background work and timers that run only when a test says so.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "UI/ViewModels/DashboardTasks.h"
#include "Utilities/Date.h"

namespace pylonix::dashboard::testing {

class ManualRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
    std::size_t pending() const { return jobs_.size(); }
    // Runs the oldest job (or the one at `index`) on the calling thread.
    void runOne(std::size_t index = 0) {
        auto job = std::move(jobs_.at(index));
        jobs_.erase(jobs_.begin() + static_cast<long>(index));
        job();
    }
    void runAll() {
        while (!jobs_.empty()) runOne();
    }

private:
    std::vector<std::function<void()>> jobs_;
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

inline Date at(long long secondsSinceEpoch) {
    return Date{std::chrono::seconds(secondsSinceEpoch)};
}

}  // namespace pylonix::dashboard::testing
