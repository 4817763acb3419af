// One full process scan of this machine's /proc, as the activity sampler
// takes it twice per call.
#include <benchmark/benchmark.h>

#include "Platform/ProcessTable.h"
#include "Services/ProcessActivityService.h"

namespace {

void reportPerProcess(benchmark::State& state, std::size_t scanned) {
    state.counters["processes"] = static_cast<double>(scanned);
    // CPU time divided by the processes read: seconds per process.
    state.counters["cpu_per_process"] = benchmark::Counter(static_cast<double>(scanned) * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessTableScan(benchmark::State& state) {
    pylonix::ProcessTable table;
    std::size_t scanned = 0;
    for (auto _ : state) {
        auto rows = table.scan();
        scanned = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    reportPerProcess(state, scanned);
}
BENCHMARK(BM_ProcessTableScan)->Unit(benchmark::kMicrosecond);

void BM_ProcessActivitySamples(benchmark::State& state) {
    pylonix::ProcessActivityService service;
    std::size_t scanned = 0;
    for (auto _ : state) {
        auto samples = service.processSamples();
        scanned = samples.size();
        benchmark::DoNotOptimize(samples);
    }
    reportPerProcess(state, scanned);
}
BENCHMARK(BM_ProcessActivitySamples)->Unit(benchmark::kMicrosecond);

}  // namespace
