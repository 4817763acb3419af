// One full hardware read (battery, thermal, fans, SMC temperatures) on the laptop fixture, with
// readers kept across reads as the engine keeps them. The figure to watch is CPU time per read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Services/BatteryService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"
#include "support/TemporaryDirectory.h"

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

// A hostile tree: one hwmon chip with 16,000 temperature sensors sharing one label. Each
// iteration opens a new connection (as `status` does), so the keys are numbered every time.
void BM_HardwareRead_RepeatedLabels(benchmark::State& state) {
    const pylonix::testing::TemporaryDirectory dir("pylonix-bench-labels");
    const std::filesystem::path chip = dir / "sys/class/hwmon/hwmon0";
    std::filesystem::create_directories(chip);
    std::ofstream(chip / "name") << "coretemp\n";
    const auto sensors = static_cast<int>(state.range(0));
    for (int i = 1; i <= sensors; ++i) {
        std::ofstream(chip / ("temp" + std::to_string(i) + "_input")) << "45000\n";
        std::ofstream(chip / ("temp" + std::to_string(i) + "_label")) << "Core\n";
    }
    for (auto _ : state) {
        pylonix::SMCService smc(dir.path());
        benchmark::DoNotOptimize(smc.readTemperatures());
    }
}
BENCHMARK(BM_HardwareRead_RepeatedLabels)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
