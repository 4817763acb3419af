#pragma once
// One background thread that runs jobs one at a time, in posting order, and
// one timed job at its deadline. A job that throws is reported on stderr; the
// jobs after it still run.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "Utilities/Clock.h"

namespace pylonix {

class SerialWorker final {
public:
    // `clock` (the timed job's deadline) must outlive the worker.
    explicit SerialWorker(const Clock& clock = systemClock());
    // Same as shutdown().
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Thread-safe. After shutdown() the job is dropped.
    void post(std::function<void()> job);
    // Thread-safe. Runs `job` once the clock's continuous reading reaches
    // `deadline`, after the posted jobs due by then; replaces a timed job not
    // yet run. Between jobs the thread sleeps on the clock until that deadline
    // alone, so a loop that schedules its next pass from each pass wakes once
    // a pass.
    void schedule(std::chrono::nanoseconds deadline, std::function<void()> job);
    // Thread-safe. Drops the timed job not yet run.
    void cancelScheduled();
    // Drops the jobs not yet started, waits for the running one and joins
    // the thread. Idempotent; must not be called from a job.
    void shutdown();

private:
    void run(std::stop_token stop);
    // Ends a timed wait early so that the thread looks at its jobs again. Under mutex_.
    void wake();

    const Clock& clock_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> jobs_;
    struct Timed {
        std::chrono::nanoseconds deadline;
        std::function<void()> job;
    };
    std::optional<Timed> timed_;
    std::stop_source wakeSleep_;  // a fresh one for every timed wait
    bool closed_ = false;
    std::jthread thread_;  // last: starts after the queue exists, joins before it goes
};

}  // namespace pylonix
