#pragma once
// Running work on the thread that owns an object.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace pylonix {

class Executor {
public:
    virtual ~Executor() = default;
    // Thread-safe. Runs `work` later on the executor's thread, in posting order.
    virtual void post(std::function<void()> work) = 0;
};

// A queue that its owning thread drains: the command line runs it as its
// main loop, tests run queued work on demand.
class QueueExecutor final : public Executor {
public:
    void post(std::function<void()> work) override;

    // Runs the work queued at the moment of the call; work posted meanwhile
    // waits for the next call. Returns how many items ran.
    std::size_t runPendingForTesting();
    // Runs work as it arrives until `done()` holds or `timeout` passes;
    // `done` is checked after every item and at least every millisecond.
    // Returns done().
    bool runUntilForTesting(const std::function<bool()>& done, std::chrono::nanoseconds timeout);
    // Runs work as it arrives until `stop` is requested.
    void run(std::stop_token stop);

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace pylonix
