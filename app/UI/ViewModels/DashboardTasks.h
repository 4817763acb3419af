#pragma once
// The two seams of the dashboard's background work: blocking calls run off
// the owner's (GUI) thread and report back on it, and pauses between passes
// are timers on the owner's thread. The app implements them with threads and
// Qt timers, tests with fakes that run and fire on demand.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pylonix::dashboard {

class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    // Runs `work` on another thread, then `done` on the owner's thread. Both
    // may outlive whoever asked, so they capture what they need by value.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// `job` off the owner's thread, `then` with its result on it.
template <class Result, class Job, class Then>
void runInBackground(BackgroundRunner& runner, Job job, Then then) {
    auto result = std::make_shared<std::optional<Result>>();
    runner.run([result, job = std::move(job)]() mutable { result->emplace(job()); },
               [result, then = std::move(then)]() mutable { then(std::move(**result)); });
}

// One pending callback at most, run on the owner's thread.
class DelayTimer {
public:
    virtual ~DelayTimer() = default;
    // Replaces a pending callback.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

}  // namespace pylonix::dashboard
