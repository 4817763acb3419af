#pragma once
// Spreads independent work over a few short-lived threads: long sessions
// decode and encode hundreds of thousands of blobs, each on its own.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pylonix {

// Runs work(i) for every i in [0, count), each thread with its own `work`
// from makeWorker() (for per-thread state such as a parser). Uses one thread
// per `perThread` items, at most one per core (and 8); the first exception is
// rethrown once every thread has stopped.
template <class MakeWorker>
void parallelFor(std::size_t count, std::size_t perThread, MakeWorker&& makeWorker) {
    const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const std::size_t threads = std::clamp<std::size_t>(count / std::max<std::size_t>(perThread, 1), 1, cores);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto run = [&] {
        try {
            auto work = makeWorker();
            for (std::size_t i; !failed && (i = next++) < count;) work(i);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
        run();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace pylonix
