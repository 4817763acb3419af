#pragma once
// A realistic live state, shared by the session tests and the coder
// benchmark: a laptop on battery with silicon channels, 12 sensors, 2 fans,
// 3 interfaces and per-process network rows.
#include <string>

#include "Models/SystemPowerState.h"

namespace pylonix::fixtures {

inline Date at(const char* iso) { return *parseIso8601(iso); }

inline SystemPowerState realisticState() {
    SystemPowerState state;
    BatteryInfo battery;
    battery.chargePercent = 73;
    battery.currentCapacity = 4821;
    battery.maxCapacity = 6603;
    battery.designCapacity = 6959;
    battery.healthPercent = 94;
    battery.cycleCount = 212;
    battery.voltage = 12.417;
    battery.amperage = -1.283;
    battery.wattage = -15.931011;
    battery.temperature = 31.4;
    battery.timeRemaining = 214;
    battery.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    battery.health = "Good";
    battery.serialNumber = "F5D1234XYZ";
    state.battery = battery;
    PowerMetrics power;
    power.cpuPower = 4.372;
    power.gpuPower = 1.218;
    power.ramPower = 0.613;
    power.systemPower = 6.203;
    power.siliconChannelsComplete = true;
    state.power = power;
    state.thermal = ThermalInfo{ThermalState::fair, 1, false};
    state.fans = {{0, "Left Fan", 2317, 1200, 5779}, {1, "Right Fan", 2498, 1200, 6241}};
    const char* names[] = {"CPU Performance Core 1", "CPU Performance Core 2", "CPU Performance Core 3",
                           "CPU Performance Core 4", "CPU Efficiency Core 1", "CPU Efficiency Core 2",
                           "GPU Die",                "Memory Proximity",      "SSD A",
                           "Battery 1",              "Palm Rest 1",           "Wireless Module"};
    for (int i = 0; i < 12; ++i)
        state.sensors.push_back({"coretemp-isa-0000/Core " + std::to_string(i), names[i], 41.25 + i * 2.375});
    NetworkSnapshot network;
    network.interfaces = {{1, "lo", 88123456, 88123456, 1024.0, 1024.0},
                          {2, "wlp2s0", 9876543210, 1234567890, 183452.5, 20417.25},
                          {3, "enp0s31f6", 0, 0, 0.0, 0.0}};
    const char* processes[] = {"firefox-esr", "Socket Process", "thunderbird", "syncthing", "apt-get",
                               "ssh",         "signal-desktop", "pipewire-pulse"};
    for (int i = 0; i < 8; ++i)
        network.processes.push_back({1200 + i * 37, processes[i], 1000000ull * (i + 1), 250000ull * (i + 2),
                                     1500.5 * (8 - i), 320.75 * (i + 1), NetworkAttributionSource::nettop});
    network.attributionSource = NetworkAttributionSource::nettop;
    network.timestamp = at("2026-12-14T18:20:30Z");
    state.network = network;
    state.timestamp = at("2026-12-14T18:20:31Z");
    return state;
}

}  // namespace pylonix::fixtures
