// One interface-counter reading of this machine, and the parsing of a large
// per-process counter output.
#include <benchmark/benchmark.h>

#include <string>

#include "Services/NetworkService.h"

namespace {

void BM_ReadInterfaces(benchmark::State& state) {
    pylonix::NetworkService service(pylonix::NetworkProcessAttributionMode::disabled,
                                    std::string(pylonix::NetworkService::defaultNettopPath),
                                    pylonix::NetworkService::defaultNettopTimeout);
    std::size_t interfaces = 0;
    for (auto _ : state) {
        auto rows = service.readInterfaces();
        interfaces = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["interfaces"] = static_cast<double>(interfaces);
}
BENCHMARK(BM_ReadInterfaces)->Unit(benchmark::kMicrosecond);

void BM_ParseNettopOutput(benchmark::State& state) {
    std::string text = ",bytes_in,bytes_out,\n";
    for (int i = 0; i < state.range(0); ++i)
        text += "com.example.process-" + std::to_string(i) + "." + std::to_string(1000 + i) + "," +
                std::to_string(i * 7919) + "," + std::to_string(i * 104729) + ",\n";
    for (auto _ : state) benchmark::DoNotOptimize(pylonix::NetworkService::parseNettopProcessCounters(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseNettopOutput)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
