// Drawing one monitor frame, as `pylonix monitor` does every second: the state read once from
// the laptop fixture tree through the live readers, and a fuller laptop state (twenty sensors,
// network rows). The frame is also handed to the redraw, which picks the changed lines.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "CLI/Formatters/FrameRedraw.h"
#include "CLI/Formatters/TableFormatter.h"
#include "Engine/LiveTelemetrySources.h"
#include "LiveStates.h"

namespace {

using namespace pylonix;

SystemPowerState fixtureState() {
    LiveTelemetrySources sources{std::filesystem::path(PYLONIX_FIXTURES_DIR) / "sysfs-laptop"};
    sources.readSiliconPower({});  // the first read only starts the energy counters
    return SystemPowerState{.battery = sources.readBattery(),
                            .power = sources.readSiliconPower({}),
                            .thermal = sources.readThermal(),
                            .fans = sources.readFans(),
                            .sensors = sources.readSMCTemperatures(),
                            .network = std::nullopt,
                            .timestamp = Date{std::chrono::seconds(1765731888)}};
}

void formatFrames(benchmark::State& run, const SystemPowerState& state) {
    const TableFormatter formatter(true);
    std::string frame;  // reused, as the monitor does
    for (auto _ : run) {
        formatter.formatMonitor(state, frame);
        benchmark::DoNotOptimize(frame);
    }
}

void redrawFrames(benchmark::State& run, SystemPowerState state) {
    const TableFormatter formatter(true);
    FrameRedraw redraw;
    std::string frame;
    for (auto _ : run) {
        state.timestamp += std::chrono::seconds(1);  // the header changes every frame
        formatter.formatMonitor(state, frame);
        benchmark::DoNotOptimize(redraw.draw(frame, false));
    }
}

void BM_MonitorFrame_LaptopFixture(benchmark::State& run) { formatFrames(run, fixtureState()); }
void BM_MonitorFrame_FullLaptop(benchmark::State& run) { formatFrames(run, bench::laptopState(Date{})); }
void BM_MonitorFrameRedraw_LaptopFixture(benchmark::State& run) { redrawFrames(run, fixtureState()); }

BENCHMARK(BM_MonitorFrame_LaptopFixture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorFrame_FullLaptop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorFrameRedraw_LaptopFixture)->Unit(benchmark::kMicrosecond);

}  // namespace
