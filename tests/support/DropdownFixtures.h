#pragma once
// Machine states for the dropdown's tests, screenshots and benchmarks, named as the Linux
// readers name them: an Intel laptop on battery, an Apple-silicon laptop charging, and an
// AMD desktop without battery.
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

// An Intel laptop on battery: RAPL without neural-engine or DRAM counters, a battery
// without a temperature sensor, a fan whose driver gives no range.
inline SystemPowerState dischargingLaptop(double phase = 0) {
    SystemPowerState s;
    BatteryInfo b;
    b.chargePercent = 64;
    b.wattage = -(11.5 + 3 * std::sin(phase));
    b.voltage = 11.9;
    b.timeRemaining = 245;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    s.battery = b;
    PowerMetrics p;
    p.cpuPower = 4.2 + 2 * std::sin(phase);
    p.gpuPower = 1.1;
    p.systemPower = p.cpuPower + p.gpuPower;
    p.channels = {true, true, false, false};
    s.power = p;
    s.fans = {{0, "Fan 0", 2400, 0, 0}};
    s.sensors = {sensor("acpitz:acpitz temp1", "acpitz temp1", 50),
                 sensor("nvme:Composite", "Composite", 41),
                 sensor("coretemp:Core 0", "Core 0", 58 + 6 * std::sin(phase)),
                 sensor("coretemp:Core 1", "Core 1", 61 + 6 * std::sin(phase)),
                 sensor("iwlwifi_1:iwlwifi_1 temp1", "iwlwifi_1 temp1", 42),
                 sensor("coretemp:Package id 0", "Package id 0", 62 + 6 * std::sin(phase))};
    s.network = network(182'000 + 90'000 * std::sin(phase * 1.7), 24'000,
                        {{412, "firefox-esr", 0, 0, 150'000, 20'000, NetworkAttributionSource::nettop}});
    return s;
}

// An Apple-silicon laptop running Linux, charging: no RAPL (the battery's charge input is the
// reading), its controller's sensors and a battery that reports its temperature.
inline SystemPowerState chargingLaptop(double phase = 0) {
    SystemPowerState s;
    BatteryInfo b;
    b.chargePercent = 41;
    b.wattage = 38.4 + 4 * std::sin(phase);
    b.voltage = 12.6;
    b.temperature = 30.5;
    b.isCharging = true;
    b.acConnected = true;
    b.adapterWatts = 65;
    b.timeRemaining = 70;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    s.battery = b;
    s.fans = {{0, "Fan 0", 1300, 1200, 5000}};
    s.sensors = {sensor("macsmc_hwmon:Battery Hotspot", "Battery Hotspot", 31.2),
                 sensor("macsmc_hwmon:Heatsink 1", "Heatsink 1", 40.5),
                 sensor("macsmc_hwmon:NAND Flash", "NAND Flash", 36.5),
                 sensor("macsmc_hwmon:PMU tdie1", "PMU tdie1", 48 + 5 * std::sin(phase)),
                 sensor("macsmc_hwmon:PMU tdie2", "PMU tdie2", 51 + 5 * std::sin(phase))};
    s.network = network(182'000 + 90'000 * std::sin(phase * 1.7), 24'000,
                        {{412, "firefox-esr", 0, 0, 150'000, 20'000, NetworkAttributionSource::nettop}});
    return s;
}

// An AMD desktop without battery: RAPL gives the CPU alone (readable after a udev rule), the
// board's fan controller gives no range for the chassis fan.
inline SystemPowerState desktop(double phase = 0) {
    SystemPowerState s;
    PowerMetrics p;
    p.cpuPower = 38 + 12 * std::sin(phase);
    p.systemPower = p.cpuPower;
    p.channels = {true, false, false, false};
    s.power = p;
    s.fans = {{0, "Fan 0", 1020, 0, 3300}, {1, "Fan 1", 1150, 0, 0}};
    s.sensors = {sensor("nct6799:CPUTIN", "CPUTIN", 41.5),
                 sensor("nvme:Composite", "Composite", 44.9),
                 sensor("nvme:Sensor 2", "Sensor 2", 52.9),
                 sensor("k10temp:Tccd1", "Tccd1", 62.5 + 10 * std::sin(phase)),
                 sensor("k10temp:Tctl", "Tctl", 68.75 + 10 * std::sin(phase)),
                 sensor("amdgpu:edge", "edge", 52),
                 sensor("amdgpu:junction", "junction", 71),
                 sensor("amdgpu:mem", "mem", 66),
                 sensor("spd5118:spd5118 temp1", "spd5118 temp1", 42.25)};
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
