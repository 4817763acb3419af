// One full hardware read (battery, thermal, fans, SMC temperatures, interface counters) on a
// laptop fixture, with readers and lists kept across reads as the monitor keeps them. The figure
// to watch is CPU time per read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Services/BatteryService.h"
#include "Services/NetworkService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"
#include "support/TemporaryDirectory.h"

namespace {

// `fixture`: sysfs-laptop (a small laptop), sysfs-laptop-full (one of real size, with a device
// table of seven interfaces).
void BM_HardwareRead(benchmark::State& state, const char* fixture) {
    const std::string root = std::string(PYLONIX_FIXTURES_DIR) + "/" + fixture;
    pylonix::BatteryService battery(root);
    pylonix::ThermalService thermal(root);
    pylonix::SMCService smc(root);
    const pylonix::NetworkService network(root);
    std::vector<pylonix::FanInfo> fans;
    std::vector<pylonix::TemperatureSensor> sensors;
    std::vector<pylonix::NetworkInterfaceStats> interfaces;
    for (auto _ : state) {
        benchmark::DoNotOptimize(battery.read());
        benchmark::DoNotOptimize(thermal.read());
        smc.readFans(fans);
        smc.readTemperatures(sensors);
        network.readInterfaces(interfaces);
        benchmark::DoNotOptimize(interfaces.data());
    }
}
BENCHMARK_CAPTURE(BM_HardwareRead, LaptopFixture, "sysfs-laptop")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HardwareRead, RealSizedLaptop, "sysfs-laptop-full")->Unit(benchmark::kMicrosecond);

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
