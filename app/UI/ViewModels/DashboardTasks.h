#pragma once
// The two seams of the dashboard's background work: blocking calls run off
// the owner's thread, and pauses between passes are timers on the owner's
// thread. The app implements them with threads and Qt timers, tests with
// fakes that run and fire on demand.
#include <functional>

namespace pylonix::dashboard {

class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    // Thread-safe. Runs `job` on some other thread; the job posts its result
    // back to the owner itself.
    virtual void run(std::function<void()> job) = 0;
};

// One pending callback at most, run on the owner's thread.
class DelayTimer {
public:
    virtual ~DelayTimer() = default;
    // Replaces a pending callback.
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

}  // namespace pylonix::dashboard
