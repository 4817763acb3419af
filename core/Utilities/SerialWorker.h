#pragma once
// One background thread that runs jobs one at a time, in posting order. A job
// that throws is reported on stderr; the jobs after it still run.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pylonix {

class SerialWorker final {
public:
    SerialWorker();
    // Same as shutdown().
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Thread-safe. After shutdown() the job is dropped.
    void post(std::function<void()> job);
    // Drops the jobs not yet started, waits for the running one and joins
    // the thread. Idempotent; must not be called from a job.
    void shutdown();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    std::jthread thread_;  // last: starts after the queue exists, joins before it goes
};

}  // namespace pylonix
