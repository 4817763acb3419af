#include "UI/ViewModels/JoinedRunner.h"

#include <cassert>
#include <cstdio>
#include <utility>

#include "Utilities/ExceptionText.h"

namespace pylonix::dashboard {

JoinedRunner::JoinedRunner(Executor& owner) : owner_(owner) {}

JoinedRunner::~JoinedRunner() {
    std::list<Thread> threads;
    {
        std::lock_guard lock(mutex_);
        alive_.reset();  // a `done` still queued on the owner is dropped
        closing_ = true;
        threads.swap(threads_);
    }
    handedOver_.notify_all();
    for (auto& thread : threads) {
        // Torn down from one of its own jobs it would join itself.
        assert(thread.thread.get_id() != std::this_thread::get_id());
        thread.thread.join();
    }
}

void JoinedRunner::run(std::function<void()> work, std::function<void()> done) {
    reapFinished();
    std::lock_guard lock(mutex_);
    assert(!closing_ && "a job given to a runner being torn down would never run");
    Job job{std::move(work), std::move(done)};
    if (kept_) {
        // The kept thread waits with nothing in hand: a second job there would
        // overwrite the first.
        assert(!kept_->next && !kept_->finished);
        kept_->next = std::move(job);
        kept_ = nullptr;
        handedOver_.notify_all();
        return;
    }
    auto& thread = threads_.emplace_back();
    thread.thread = std::thread([this, &thread, job = std::move(job)]() mutable { serve(thread, std::move(job)); });
}

void JoinedRunner::serve(Thread& self, Job job) {
    for (;;) {
        const bool delivers = execute(job.work) && job.done;
        // Under the lock that the destructor takes before joining, so the
        // runner (and the owner posted to) is still there. The thread is kept
        // before its result goes out: a job that the result's `done` starts
        // finds it waiting instead of starting another.
        std::unique_lock lock(mutex_);
        const bool keep = !closing_ && !kept_;
        if (delivers)
            owner_.post([alive = std::weak_ptr<const bool>(alive_), done = std::move(job.done)] {
                if (alive.lock()) done();
            });
        if (!keep) {
            self.finished = true;
            return;
        }
        kept_ = &self;
        handedOver_.wait(lock, [&] { return closing_ || self.next.has_value(); });
        if (!self.next) {
            self.finished = true;
            return;
        }
        job = std::move(*self.next);
        self.next.reset();
    }
}

bool JoinedRunner::execute(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (...) {
        // Left to the thread it would end the app. The job has no result,
        // so its `done` is dropped; the runner stays usable.
        std::fprintf(stderr, "pylonix: a background job failed: %s\n", exceptionText(std::current_exception()).c_str());
        return false;
    }
}

void JoinedRunner::reapFinished() {
    std::list<Thread> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), threads_, it);
            it = next;
        }
    }
    for (auto& thread : finished) {
        assert(thread.thread.joinable());  // reaped once
        thread.thread.join();
    }
}

std::size_t JoinedRunner::threadCountForTesting() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace pylonix::dashboard
