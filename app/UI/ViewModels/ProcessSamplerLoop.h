#pragma once
// The advanced block's process sampler: while it is wanted, samples the top
// five processes off the owner's thread, shows them, pauses
// max(refresh interval, 2) s and samples again.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "Models/ProcessActivityInfo.h"
#include "UI/ViewModels/DashboardTasks.h"

namespace pylonix::dashboard {

class ProcessSamplerLoop final {
public:
    struct Dependencies {
        BackgroundRunner& runner;
        std::unique_ptr<DelayTimer> timer;
        // Blocking: limit 5. The first pass of a run (true) ranks over a window of its own
        // (0.35 s), the passes after it over the time since the pass before.
        std::function<std::vector<ProcessActivityInfo>(bool firstPass)> sample;
        // Read afresh before each pause.
        std::function<double()> refreshInterval;
        // Told after every change of activities() or status().
        std::function<void()> changed;
    };

    explicit ProcessSamplerLoop(Dependencies deps);
    // A pass still sampling is dropped when it returns.
    ~ProcessSamplerLoop();
    ProcessSamplerLoop(const ProcessSamplerLoop&) = delete;
    ProcessSamplerLoop& operator=(const ProcessSamplerLoop&) = delete;

    // Called on appearance and whenever the setting changes: ends the
    // running loop (its pass in flight never writes) and, when `wanted`,
    // starts a new one at once; otherwise clears the rows and the status.
    void restart(bool wanted);
    // The view went away: ends the loop, keeps what is shown.
    void stop();

    const std::vector<ProcessActivityInfo>& activities() const { return activities_; }
    const std::optional<std::string>& status() const { return status_; }
    bool isRunning() const { return running_; }

private:
    struct Token {
        ProcessSamplerLoop* loop;  // cleared by the destructor; owner thread only
    };
    void pass(unsigned generation, bool firstPass);
    void apply(unsigned generation, std::vector<ProcessActivityInfo> result);

    Dependencies deps_;
    std::shared_ptr<Token> token_;
    unsigned generation_ = 0;
    bool running_ = false;
    std::vector<ProcessActivityInfo> activities_;
    std::optional<std::string> status_;
};

}  // namespace pylonix::dashboard
