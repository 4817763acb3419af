// One full engine poll (reads on the engine's worker, publishing on the
// owner's queue) over the laptop fixture tree and over this machine.
// Figures: process CPU time and heap allocations per poll. The energy
// sampling window's 0.1 s sleep is skipped (the two energy samples are taken
// back to back), so the loop measures the poll's own work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/MetricsEngine.h"
#include "Utilities/Executor.h"
#include "support/FakeTelemetrySources.h"
#include "support/ManualClock.h"

namespace {
std::atomic<std::uint64_t> allocationCount{0};
}  // namespace

// Counting replacements of the global allocation functions (the aligned and
// nothrow forms fall back to these). GCC cannot see that the pairs match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace pylonix;
using namespace std::chrono_literals;

// The machine's readers on a clock whose sleeps return at once, so the
// silicon power read's window costs no waiting (it still counts 0.1 s).
std::unique_ptr<TelemetrySources> windowlessSources(const std::filesystem::path& root) {
    static ManualClock clock;
    clock.jumpOnSleep();
    return std::make_unique<LiveTelemetrySources>(root, clock);
}

void pollOnce(MetricsEngine& engine, QueueExecutor& executor) {
    bool done = false;
    engine.sampleAndPublish([&](const SystemPowerState&) { done = true; });
    if (!executor.runUntilForTesting([&] { return done; }, 60s)) std::abort();
}

void enginePoll(benchmark::State& state, std::unique_ptr<TelemetrySources> sources, bool lowImpact) {
    QueueExecutor executor;
    MetricsEngine engine(2.0, 60, std::move(sources), executor);
    engine.setLowImpactMode(lowImpact);
    // Warm up: handles opened, history full, so the figures show a steady poll.
    for (int i = 0; i < 61; ++i) pollOnce(engine, executor);

    const auto before = allocationCount.load();
    for (auto _ : state) pollOnce(engine, executor);
    state.counters["allocs/poll"] = benchmark::Counter(static_cast<double>(allocationCount.load() - before),
                                                      benchmark::Counter::kAvgIterations);
    state.counters["sensors"] = static_cast<double>(engine.currentState()->sensors.size());
    state.counters["interfaces"] =
        engine.currentState()->network ? static_cast<double>(engine.currentState()->network->interfaces.size()) : 0;
}

void BM_EnginePoll_LaptopFixture(benchmark::State& state) {
    enginePoll(state, windowlessSources(std::filesystem::path(PYLONIX_FIXTURES_DIR) / "sysfs-laptop"),
               state.range(0) != 0);
}
void BM_EnginePoll_ThisMachine(benchmark::State& state) {
    enginePoll(state, windowlessSources("/"), state.range(0) != 0);
}
// Readers that return nothing: what remains is the engine's own cost (the
// hand-offs between threads, publishing, history and byte totals).
void BM_EnginePoll_EngineOnly(benchmark::State& state) { enginePoll(state, std::make_unique<pylonix::testing::FakeTelemetrySources>(), false); }

// Process CPU time: the reads run on the engine's worker thread.
BENCHMARK(BM_EnginePoll_LaptopFixture)->ArgName("lowImpact")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnginePoll_ThisMachine)->ArgName("lowImpact")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnginePoll_EngineOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
