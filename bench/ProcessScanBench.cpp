// One full process scan of this machine's /proc, as the activity sampler
// takes it twice per call.
#include <benchmark/benchmark.h>

#include "Platform/ProcessTable.h"
#include "Services/ProcessActivityService.h"

namespace {

// Runs `scan` (which returns one row per process) and reports the figures per process.
template <class Scan>
void measureScans(benchmark::State& state, Scan scan) {
    std::size_t scanned = 0;
    for (auto _ : state) {
        auto rows = scan();
        scanned = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["processes"] = static_cast<double>(scanned);
    // CPU time divided by the processes read: seconds per process.
    state.counters["cpu_per_process"] = benchmark::Counter(static_cast<double>(scanned) * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessTableScan(benchmark::State& state) {
    const pylonix::ProcessTable table;
    measureScans(state, [&] { return table.scan(); });
}
BENCHMARK(BM_ProcessTableScan)->Unit(benchmark::kMicrosecond);

void BM_ProcessActivitySamples(benchmark::State& state) {
    const pylonix::ProcessActivityService service;
    measureScans(state, [&] { return service.processSamples(); });
}
BENCHMARK(BM_ProcessActivitySamples)->Unit(benchmark::kMicrosecond);

}  // namespace
