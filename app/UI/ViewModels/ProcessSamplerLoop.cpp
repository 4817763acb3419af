/*
 * Samples process activity in the background, repeatedly, for as long as the caller wants it.
 * restart and stop bump the generation, so results and timer ticks from an earlier loop are
 * ignored. The shared Token lets a result that returns after destruction be dropped.
 */
#include "UI/ViewModels/ProcessSamplerLoop.h"

#include <algorithm>
#include <cmath>

namespace pylonix::dashboard {

ProcessSamplerLoop::ProcessSamplerLoop(Dependencies deps)
    : deps_(std::move(deps)), token_(std::make_shared<Token>(Token{this})) {}

ProcessSamplerLoop::~ProcessSamplerLoop() {
    token_->loop = nullptr;
    deps_.timer->cancel();
}

void ProcessSamplerLoop::restart(bool wanted) {
    stop();
    if (!wanted) {
        activities_.clear();
        status_.reset();
        if (deps_.changed) deps_.changed();
        return;
    }
    running_ = true;
    // Only this first pass after a restart asks the sampler with firstPass set to true.
    pass(generation_, true);
}

void ProcessSamplerLoop::stop() {
    ++generation_;
    running_ = false;
    deps_.timer->cancel();
}

void ProcessSamplerLoop::pass(unsigned generation, bool firstPass) {
    status_ = "Sampling process activity...";
    if (deps_.changed) deps_.changed();
    runInBackground<std::vector<ProcessActivityInfo>>(
        deps_.runner, [sample = deps_.sample, firstPass] { return sample(firstPass); },
        [token = token_, generation](std::vector<ProcessActivityInfo> result) {
            if (token->loop) token->loop->apply(generation, std::move(result));
        });
}

void ProcessSamplerLoop::apply(unsigned generation, std::vector<ProcessActivityInfo> result) {
    if (generation != generation_) return;  // cancelled meanwhile
    activities_ = std::move(result);
    if (activities_.empty())
        status_ = "No accessible process activity counters";
    else
        status_.reset();
    if (deps_.changed) deps_.changed();
    const double interval = deps_.refreshInterval ? deps_.refreshInterval() : 2.0;
    // The pause is at least 2 s and is counted from when the result arrives. NaN or a missing
    // refreshInterval gives 2 s; an interval of 1 gives 2, and 5 gives 5.
    const double pause = std::isnan(interval) ? 2.0 : std::max(interval, 2.0);
    deps_.timer->start(pause, [this, generation] {
        if (generation == generation_) pass(generation, false);
    });
}

}  // namespace pylonix::dashboard
