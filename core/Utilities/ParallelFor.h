#pragma once
// Spreads independent work over the shared worker pool: long sessions decode
// and encode hundreds of thousands of blobs, each on its own.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>

#include "Utilities/WorkerPool.h"

namespace pylonix {

// Runs work(i) for every i in [0, count), each participating thread with its
// own `work` from makeWorker() (for per-call state). Uses about one thread
// per `perThread` items: the caller's and the pool's free helpers. The first
// exception is rethrown once every thread has stopped.
template <class MakeWorker>
void parallelFor(std::size_t count, std::size_t perThread, MakeWorker&& makeWorker) {
    WorkerPool& pool = WorkerPool::shared();
    const std::size_t threads =
        std::clamp<std::size_t>(count / std::max<std::size_t>(perThread, 1), 1, pool.helpers() + 1);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    pool.forEach(threads, 1, [&](std::size_t) {
        if (next >= count) return;
        try {
            auto work = makeWorker();
            for (std::size_t i; !failed && (i = next++) < count;) work(i);
        } catch (...) {
            failed = true;
            throw;
        }
    });
}

// Runs independent computations at once, each on the caller's thread or on
// a helper that is free (all on the caller's when none is). Returns when all
// have run, rethrowing the first exception.
template <class... Jobs>
void parallelInvokeForTesting(Jobs&&... jobs) {
    const std::array<std::function<void()>, sizeof...(Jobs)> list{std::function<void()>(std::ref(jobs))...};
    WorkerPool::shared().forEach(list.size(), 1, [&](std::size_t i) { list[i](); });
}

}  // namespace pylonix
