#include "UI/ViewModels/JoinedRunner.h"

#include <cstdio>
#include <utility>

#include "Utilities/ExceptionText.h"

namespace pylonix::dashboard {

JoinedRunner::JoinedRunner(Executor& owner) : owner_(owner) {}

JoinedRunner::~JoinedRunner() {
    alive_.reset();  // a `done` still queued on the owner is dropped
    std::list<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) job.thread.join();
}

void JoinedRunner::run(std::function<void()> work, std::function<void()> done) {
    reapFinished();
    std::lock_guard lock(mutex_);
    auto& job = jobs_.emplace_back();
    job.thread = std::thread([this, &job, work = std::move(work), done = std::move(done),
                              alive = std::weak_ptr<const bool>(alive_)]() mutable {
        try {
            work();
            if (done)
                owner_.post([alive = std::move(alive), done = std::move(done)] {
                    if (alive.lock()) done();
                });
        } catch (...) {
            // Left to the thread it would end the app. The job has no result,
            // so its `done` is dropped; the runner stays usable.
            std::fprintf(stderr, "pylonix: a background job failed: %s\n",
                         exceptionText(std::current_exception()).c_str());
        }
        // Under the lock that the destructor takes before joining, so the
        // runner (and the owner posted to above) is still there.
        std::lock_guard lock(mutex_);
        job.finished = true;
    });
}

void JoinedRunner::reapFinished() {
    std::list<Job> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), jobs_, it);
            it = next;
        }
    }
    for (auto& job : finished) job.thread.join();
}

std::size_t JoinedRunner::threadCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace pylonix::dashboard
