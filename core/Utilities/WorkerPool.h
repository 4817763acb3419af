#pragma once
// The process's threads for session work: long sessions decode and encode
// hundreds of thousands of blobs, a block at a time. The threads are started
// once and reused, so no call pays for new threads, nor for the allocator
// arenas and parser buffers each new thread would grow afresh.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pylonix {

class WorkerPool final {
public:
    // A job handed to the pool; wait() returns once it has run and rethrows
    // what it threw. A task dropped without wait() is waited for.
    class Task {
    public:
        Task() = default;
        Task(Task&&) noexcept = default;
        Task& operator=(Task&& other) noexcept;
        ~Task();
        bool valid() const { return state_ != nullptr; }
        void wait();

    private:
        friend class WorkerPool;
        struct State;
        std::shared_ptr<State> state_;
    };

    // `helpers` threads besides the callers'; with none, every job runs in
    // the caller's thread.
    explicit WorkerPool(std::size_t helpers);
    // Runs the jobs already posted, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool of session work: one thread less than the cores (at most 8
    // in all), made at first use and kept for the life of the process. A
    // child made by fork() has none of its parent's threads, so it gets a
    // pool of its own at its first use instead of waiting on the parent's.
    static WorkerPool& shared();

    std::size_t helpers() const { return threads_.size(); }

    // Runs `job` on a pool thread (or at once, without helpers).
    Task run(std::function<void()> job);

    // Calls work(i) for every i in [0, count) on the caller's thread and on
    // the helpers that are free, about one thread per `perThread` items;
    // returns when all have run, rethrowing the first exception (the items
    // not yet begun are then left). Never waits for a busy helper, so a job
    // of this pool may call it too.
    void forEach(std::size_t count, std::size_t perThread, const std::function<void(std::size_t)>& work);

private:
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();
    void post(std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pylonix
