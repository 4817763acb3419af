#pragma once
// Machine states for the dropdown's tests, screenshots and benchmarks: a
// laptop on battery, the same laptop charging, and a desktop without battery.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DropdownBasics.h"

namespace pylonix::fixtures {

inline TemperatureSensor sensor(std::string key, std::string name, double celsius) {
    return {std::move(key), std::move(name), celsius};
}

inline NetworkSnapshot network(double inPerSec, double outPerSec, std::vector<NetworkProcessInfo> processes = {}) {
    NetworkSnapshot snapshot;
    snapshot.interfaces.push_back({1, "lo", 4096, 4096, 10, 10});
    snapshot.interfaces.push_back({2, "wlan0", 52'000'000, 9'000'000, inPerSec, outPerSec});
    snapshot.processes = std::move(processes);
    return snapshot;
}

inline SystemPowerState dischargingLaptop(double phase = 0) {
    SystemPowerState s;
    BatteryInfo b;
    b.chargePercent = 64;
    b.wattage = -(11.5 + 3 * std::sin(phase));
    b.voltage = 11.9;
    b.temperature = 31.5;
    b.timeRemaining = 245;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    s.battery = b;
    PowerMetrics p;
    p.cpuPower = 4.2 + 2 * std::sin(phase);
    p.gpuPower = 1.1;
    p.ramPower = 0.6;
    p.systemPower = p.cpuPower + p.gpuPower + p.ramPower;
    s.power = p;
    s.fans = {{0, "Fan 1", 2400, 1200, 5200}};
    s.sensors = {sensor("coretemp-Core 0", "CPU Core 0", 58 + 6 * std::sin(phase)),
                 sensor("coretemp-Core 1", "CPU Core 1", 61 + 6 * std::sin(phase)),
                 sensor("nvme-Composite", "NVMe SSD", 41), sensor("acpitz-temp1", "Memory Proximity", 46)};
    s.network = network(182'000 + 90'000 * std::sin(phase * 1.7), 24'000,
                        {{412, "firefox-esr", 0, 0, 150'000, 20'000, NetworkAttributionSource::nettop}});
    return s;
}

inline SystemPowerState chargingLaptop(double phase = 0) {
    SystemPowerState s = dischargingLaptop(phase);
    s.battery->chargePercent = 41;
    s.battery->wattage = 38.4 + 4 * std::sin(phase);
    s.battery->isCharging = true;
    s.battery->acConnected = true;
    s.battery->adapterWatts = 65;
    s.battery->timeRemaining = 70;
    s.battery->timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    return s;
}

inline SystemPowerState desktop(double phase = 0) {
    SystemPowerState s;
    PowerMetrics p;
    p.cpuPower = 18 + 9 * std::sin(phase);
    p.gpuPower = 6.5;
    p.ramPower = 2.1;
    p.systemPower = p.cpuPower + p.gpuPower + p.ramPower;
    s.power = p;
    s.fans = {{0, "CPU Fan", 1840, 600, 2200}, {1, "Rear Fan", 1795, 500, 1900}};
    s.sensors = {sensor("k10temp-Tctl", "CPU Core Tctl", 72 + 10 * std::sin(phase)),
                 sensor("k10temp-Tccd1", "CPU Core CCD1", 69 + 10 * std::sin(phase)),
                 sensor("amdgpu-edge", "GPU Edge", 55), sensor("nvme-Composite", "NVMe SSD", 44)};
    s.network = network(2'400'000 + 1'500'000 * std::sin(phase), 310'000,
                        {{2201, "rsync", 0, 0, 2'100'000, 300'000, NetworkAttributionSource::nettop}});
    return s;
}

// Dropdown settings showing one face.
inline Dropdown::Settings face(const char* raw, bool useFahrenheit = false) {
    Dropdown::Settings settings;
    settings.menuGraphModeRaw = raw;
    settings.useFahrenheit = useFahrenheit;
    return settings;
}

// A history of `count` states of the same machine, oldest first.
template <class Make>
std::vector<SystemPowerState> history(Make make, int count) {
    std::vector<SystemPowerState> states;
    for (int i = 0; i < count; ++i) states.push_back(make(i * 0.35));
    return states;
}

}  // namespace pylonix::fixtures
