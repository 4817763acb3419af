#include "Utilities/WorkerPool.h"

#include <algorithm>
#include <atomic>

#include <pthread.h>
#include <sched.h>

namespace pylonix {

struct WorkerPool::Task::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

WorkerPool::Task& WorkerPool::Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (state_) {
            try {
                wait();
            } catch (...) {
            }
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

WorkerPool::Task::~Task() {
    if (!state_) return;
    try {
        wait();
    } catch (...) {
    }
}

void WorkerPool::Task::wait() {
    auto state = std::move(state_);
    if (!state) return;
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done; });
    if (state->error) std::rethrow_exception(state->error);
}

WorkerPool::WorkerPool(std::size_t helpers) {
    threads_.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

namespace {

std::mutex sharedCreation;
std::atomic<WorkerPool*> sharedPool{nullptr};

// The cores this process may run on (taskset, a container's CPU set), not
// all the machine has: helpers beyond them only take turns with the caller.
unsigned usableCores() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<unsigned>(count);
    return std::thread::hardware_concurrency();
}

}  // namespace

WorkerPool& WorkerPool::shared() {
    if (WorkerPool* pool = sharedPool.load(std::memory_order_acquire)) return *pool;
    std::lock_guard lock(sharedCreation);
    if (WorkerPool* pool = sharedPool.load(std::memory_order_relaxed)) return *pool;
    static const bool forkHandled = [] {
        ::pthread_atfork(&WorkerPool::beforeFork, &WorkerPool::afterForkInParent, &WorkerPool::afterForkInChild);
        return true;
    }();
    (void)forkHandled;
    // Never destroyed: a thread still working when the process exits must
    // not find its pool gone.
    auto* pool = new WorkerPool(std::clamp(usableCores(), 1u, 8u) - 1);
    sharedPool.store(pool, std::memory_order_release);
    return *pool;
}

// The locks are held across fork() so the child's copy of them is never
// caught half-way through another thread's use.
void WorkerPool::beforeFork() {
    sharedCreation.lock();
    if (WorkerPool* pool = sharedPool.load()) pool->mutex_.lock();
}

void WorkerPool::afterForkInParent() {
    if (WorkerPool* pool = sharedPool.load()) pool->mutex_.unlock();
    sharedCreation.unlock();
}

// The child's copy of the pool has no threads to run its jobs: it is left
// alone (its thread handles cannot be joined) and a new one is made when
// the child first asks for it.
void WorkerPool::afterForkInChild() {
    if (WorkerPool* pool = sharedPool.load()) pool->mutex_.unlock();
    sharedPool.store(nullptr);
    sharedCreation.unlock();
}

void WorkerPool::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

WorkerPool::Task WorkerPool::run(std::function<void()> job) {
    Task task;
    task.state_ = std::make_shared<Task::State>();
    auto body = [state = task.state_, job = std::move(job)] {
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->error = error;
        state->done = true;
        state->finished.notify_all();
    };
    if (threads_.empty())
        body();
    else
        post(std::move(body));
    return task;
}

namespace {

// One forEach call, shared with the helpers it asked for: a helper that
// starts late finds nothing left and never touches the work.
struct Batch {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable idle;
    int working = 0;  // helpers inside drain()
    std::exception_ptr error;

    void drain() {
        try {
            for (std::size_t i; (i = next++) < count;) (*work)(i);
        } catch (...) {
            next = count;  // the rest is left
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
        }
    }
};

}  // namespace

void WorkerPool::forEach(std::size_t count, std::size_t perThread, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    const std::size_t wanted = std::clamp<std::size_t>(count / std::max<std::size_t>(perThread, 1), 1,
                                                       threads_.size() + 1);
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    batch->work = &work;
    for (std::size_t t = 1; t < wanted; ++t)
        post([batch] {
            {
                std::lock_guard lock(batch->mutex);
                if (batch->next >= batch->count) return;
                ++batch->working;
            }
            batch->drain();
            std::lock_guard lock(batch->mutex);
            if (--batch->working == 0) batch->idle.notify_all();
        });
    batch->drain();
    std::unique_lock lock(batch->mutex);
    batch->idle.wait(lock, [&] { return batch->working == 0; });
    if (batch->error) std::rethrow_exception(batch->error);
}

}  // namespace pylonix
