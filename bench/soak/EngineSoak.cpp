// Runs the engine over this machine's readers at a 0.5 s interval for a
// while (60 s by default, or the first argument in seconds) and prints the
// resident memory as it goes, to show that it stays level.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/MetricsEngine.h"
#include "Utilities/Executor.h"

namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The kernel's high-water mark of the resident set (VmHWM).
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pylonix;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    QueueExecutor executor;
    MetricsEngine engine(0.5, 60, std::make_unique<LiveTelemetrySources>(), executor);
    // Watched, as by a window on screen: every poll reaches this thread.
    const MetricsEngine::Watch watched = engine.watch();
    long polls = 0;
    const Subscription counting = engine.currentState().observe([&](const SystemPowerState&) { ++polls; });

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
    engine.start();
    long firstFullRss = 0, maxSampledRss = 0;
    for (int report = 1;; ++report) {
        const auto next = std::min(end, start + std::chrono::seconds(5 * report));
        std::stop_source stop;
        std::jthread timer([&] {
            std::this_thread::sleep_until(next);
            executor.post([&] { stop.request_stop(); });
        });
        executor.run(stop.get_token());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long rss = residentKiB();
        maxSampledRss = std::max(maxSampledRss, rss);
        if (engine.history()->size() == 60 && firstFullRss == 0) firstFullRss = rss;
        std::printf("t=%5.1fs polls=%ld history=%zu rss=%ld KiB lastPoll=%.1f ms utilization=%.3f\n", elapsed, polls,
                    engine.history()->size(), rss, engine.lastPollDuration()->value_or(0) * 1000,
                    engine.pollUtilizationFraction().value_or(0));
        std::fflush(stdout);
        if (next >= end) break;
    }
    engine.stop();
    std::printf("polls=%ld rss: history filled %ld KiB, final %ld KiB, max sampled %ld KiB, peak (VmHWM) %ld KiB; "
                "bytesIn=%llu bytesOut=%llu\n",
                polls, firstFullRss, residentKiB(), maxSampledRss, peakResidentKiB(),
                static_cast<unsigned long long>(engine.totalBytesInSinceStart().get()),
                static_cast<unsigned long long>(engine.totalBytesOutSinceStart().get()));
    return 0;
}
