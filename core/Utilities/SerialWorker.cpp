/*
 * Runs posted jobs in order on one background thread, plus at most one timed job that runs once
 * the clock reaches its deadline. Each public call changes the queue or the timed slot under
 * mutex_, then wakes the thread through ready_ or by stopping the source its clock sleep watches;
 * run() prefers posted jobs to the timed one.
 */
#include "Utilities/SerialWorker.h"

#include <cstdio>
#include <utility>

#include "Utilities/ExceptionText.h"

namespace pylonix {

SerialWorker::SerialWorker(const Clock& clock) : clock_(clock), thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() { shutdown(); }

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
        wake();
    }
    ready_.notify_one();
}

void SerialWorker::schedule(std::chrono::nanoseconds deadline, std::function<void()> job) {
    std::function<void()> replaced;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (timed_) replaced = std::move(timed_->job);
        timed_ = Timed{deadline, std::move(job)};
        wake();  // a sleep towards another deadline
    }
    ready_.notify_one();
}

void SerialWorker::cancelScheduled() {
    std::optional<Timed> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = std::exchange(timed_, std::nullopt);
        if (dropped) wake();
    }
}

void SerialWorker::wake() { wakeSleep_.request_stop(); }

void SerialWorker::shutdown() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Posted jobs are refused once closed_ is set, so jobs still queued are dropped here
        // rather than started.
        jobs_.clear();
        timed_.reset();
        wake();
    }
    if (thread_.joinable()) {
        thread_.request_stop();  // wakes the wait through the stop token
        thread_.join();
    }
}

void SerialWorker::run(std::stop_token stop) {
    // The lock is held except while sleeping on the clock or running a job, so every check of
    // jobs_ and timed_ sees a consistent state.
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        std::function<void()> job;
        if (!jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
        } else if (timed_ && clock_.continuousNow() >= timed_->deadline) {
            job = std::move(timed_->job);
            timed_.reset();
        } else if (timed_) {
            const auto deadline = timed_->deadline;
            // A stop source stays stopped once requested, so each sleep needs a new one; reusing
            // the old one would make every sleep after the first wake() return at once.
            wakeSleep_ = std::stop_source();
            const auto woken = wakeSleep_.get_token();
            lock.unlock();
            clock_.sleepUntil(deadline, woken);
            lock.lock();
            continue;  // due, replaced, cancelled, or a job came
        } else {
            // Waits with nothing to do: the stop token ends the wait at shutdown, and the
            // predicate ends it on any post or schedule.
            ready_.wait(lock, stop, [&] { return !jobs_.empty() || timed_; });
            continue;
        }
        lock.unlock();
        try {
            if (job) job();
        } catch (...) {
            // Left to the thread it would end the process; the next job still runs.
            std::fprintf(stderr, "pylonix: a background job failed: %s\n",
                         exceptionText(std::current_exception()).c_str());
        }
        job = nullptr;  // captured state goes on this thread, before the next wait
        lock.lock();
    }
}

}  // namespace pylonix
