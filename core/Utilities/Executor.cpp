/*
 * Implements a mutex-guarded FIFO of work items: post appends under the lock and wakes waiters,
 * and every draining loop pops through runOne, which releases the lock while an item runs so that
 * work may post more.
 */
#include "Utilities/Executor.h"

#include <algorithm>
#include <utility>

namespace pylonix {

void QueueExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    // Notified after the lock is released, so a woken drainer need not block on the mutex.
    ready_.notify_all();
}

// Pops one item and runs it with the lock released (work may post more).
bool QueueExecutor::runOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (work) work();
    lock.lock();
    return true;
}

std::size_t QueueExecutor::runPendingForTesting() {
    std::unique_lock lock(mutex_);
    std::size_t count = queue_.size();
    std::size_t ran = 0;
    while (ran < count && runOne(lock)) ++ran;
    return ran;
}

bool QueueExecutor::runUntilForTesting(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // done() is evaluated with the lock released, so it may itself call post without
        // deadlocking.
        lock.unlock();
        if (done()) return true;
        lock.lock();
        // Short slices: `done` may turn true through other threads alone.
        const auto sliceEnd = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
        if (ready_.wait_until(lock, sliceEnd, [&] { return !queue_.empty(); })) {
            runOne(lock);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // At the deadline done() is checked once more, so a final state change still counts.
            return done();
        }
    }
}

void QueueExecutor::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (ready_.wait(lock, stop, [&] { return !queue_.empty(); })) runOne(lock);
}

}  // namespace pylonix
