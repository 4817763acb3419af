/*
 * Builds fixed, laptop-sized SystemPowerState values and a list of top processes for benchmarks
 * that time per-sample work. laptopState gives the state and its network snapshot the same date,
 * and topProcesses returns five rows whose figures scale with their index. Both are inline and
 * build new vectors and strings on every call, so a benchmark that wants to time only its own work
 * builds once and then changes fields in place.
 */
#pragma once
// Live states as the engine publishes them on a laptop, for the benchmarks
// of what is done per recorded sample.
#include <string>
#include <vector>

#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Utilities/Date.h"

namespace pylonix::bench {

// A laptop-sized state: battery, silicon power, two fans, twenty sensors,
// three interfaces and five processes with network counters.
inline SystemPowerState laptopState(Date at) {
    SystemPowerState state;
    BatteryInfo battery;
    battery.chargePercent = 71;
    battery.currentCapacity = 4100;
    battery.maxCapacity = 5600;
    battery.designCapacity = 6000;
    battery.healthPercent = 93;
    battery.cycleCount = 211;
    battery.voltage = 12.4;
    battery.amperage = -1.1;
    battery.wattage = -13.64;
    battery.temperature = 31.5;
    battery.timeRemaining = 240;
    battery.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    state.battery = battery;
    state.power = PowerMetrics{4.2, 1.1, 0.0, 0.6, 5.9, 23.5, 12.0, true};
    state.thermal.pressure = 1;
    // Fan i gets 2100 + 50·i rpm, so the two fans read 2100 and 2150, between the 1200 and 6000
    // that follow.
    for (int i = 0; i < 2; ++i) state.fans.push_back(FanInfo{i, "Fan " + std::to_string(i), 2100 + i * 50, 1200, 6000});
    for (int i = 0; i < 20; ++i)
        state.sensors.push_back(TemperatureSensor{"TC" + std::to_string(i) + "c", "Core " + std::to_string(i), 48.0 + i});
    NetworkSnapshot network;
    // Interface i has id i + 1, byte counters 1,000,000·(i + 1) and 500,000·(i + 1), and rates
    // 1200.5·i and 300.25·i, so en0's rates are zero.
    for (int i = 0; i < 3; ++i)
        network.interfaces.push_back(NetworkInterfaceStats{i + 1, "en" + std::to_string(i), 1'000'000u * (i + 1),
                                                           500'000u * (i + 1), 1200.5 * i, 300.25 * i});
    // Pids 1000 to 1004; process-0 has zero bytes and zero rates, and every row is attributed to
    // the same source the snapshot names below.
    for (int i = 0; i < 5; ++i)
        network.processes.push_back(NetworkProcessInfo{1000 + i, "process-" + std::to_string(i), 20'000u * i,
                                                       10'000u * i, 100.0 * i, 50.0 * i,
                                                       NetworkAttributionSource::nettop});
    network.attributionSource = NetworkAttributionSource::nettop;
    // The snapshot and the state get the same date, at, and nothing else in the state depends on
    // it.
    network.timestamp = at;
    state.network = network;
    state.timestamp = at;
    return state;
}

// Worker i has pid 2000 + i and figures that are multiples of i, so worker-0's figures are all
// zero; the sixth field is left empty.
inline std::vector<ProcessActivityInfo> topProcesses() {
    std::vector<ProcessActivityInfo> processes;
    for (int i = 0; i < 5; ++i)
        processes.push_back(ProcessActivityInfo{2000 + i, "worker-" + std::to_string(i), 12.5 * i, 30.0 * i,
                                                4096.0 * i, std::nullopt, 3.5 * i});
    return processes;
}

}  // namespace pylonix::bench
