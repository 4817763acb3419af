// One full hardware read (battery, thermal, fans, SMC temperatures) on the laptop fixture, with
// readers kept across reads as the engine keeps them. The figure to watch is CPU time per read.
#include <benchmark/benchmark.h>

#include "Services/BatteryService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"

namespace {

void BM_HardwareRead_LaptopFixture(benchmark::State& state) {
    const std::string root = std::string(PYLONIX_FIXTURES_DIR) + "/sysfs-laptop";
    pylonix::BatteryService battery(root);
    pylonix::ThermalService thermal(root);
    pylonix::SMCService smc(root);
    for (auto _ : state) {
        benchmark::DoNotOptimize(battery.read());
        benchmark::DoNotOptimize(thermal.read());
        benchmark::DoNotOptimize(smc.readFans());
        benchmark::DoNotOptimize(smc.readTemperatures());
    }
}
BENCHMARK(BM_HardwareRead_LaptopFixture)->Unit(benchmark::kMicrosecond);

}  // namespace
