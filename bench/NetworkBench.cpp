// One interface-counter reading of this machine.
#include <benchmark/benchmark.h>

#include <string>

#include "Services/NetworkService.h"

namespace {

// A default-built service reads this machine; the interface count is overwritten on each pass, so
// the counter shows the last read's size.
void BM_ReadInterfaces(benchmark::State& state) {
    pylonix::NetworkService service;
    std::size_t interfaces = 0;
    for (auto _ : state) {
        auto rows = service.readInterfaces();
        interfaces = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["interfaces"] = static_cast<double>(interfaces);
}
BENCHMARK(BM_ReadInterfaces)->Unit(benchmark::kMicrosecond);

}  // namespace
