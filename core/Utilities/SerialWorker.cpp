#include "Utilities/SerialWorker.h"

#include <cstdio>
#include <utility>

#include "Utilities/ExceptionText.h"

namespace pylonix {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() { shutdown(); }

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void SerialWorker::shutdown() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
    }
    if (thread_.joinable()) {
        thread_.request_stop();  // wakes the wait through the stop token
        thread_.join();
    }
}

void SerialWorker::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (ready_.wait(lock, stop, [&] { return !jobs_.empty(); })) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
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
