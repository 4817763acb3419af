#pragma once
// Machine states for the dropdown's tests, screenshots and benchmarks, as the Linux readers give
// them for the fixture trees: an Intel laptop on battery, an Apple-silicon laptop charging, and
// an AMD desktop without battery. The figures a static tree cannot give (power, throughput,
// warming cores) move with `phase`.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Models/SystemPowerState.h"
#include "UI/ViewModels/DropdownBasics.h"
#include "support/FixtureMachines.h"

namespace pylonix::fixtures {

inline TemperatureSensor sensor(std::string key, std::string name, double celsius) {
    return {std::move(key), std::move(name), celsius};
}

// The engine's snapshot of one busy wireless interface (the reader leaves the loopback out).
// Linux gives no per-process rows: tests of those rows pass their own.
inline NetworkSnapshot network(double inPerSec, double outPerSec, std::vector<NetworkProcessInfo> processes = {}) {
    NetworkSnapshot snapshot;
    snapshot.interfaces.push_back({3, "wlan0", 52'000'000, 9'000'000, inPerSec, outPerSec});
    snapshot.processes = std::move(processes);
    return snapshot;
}

// sysfs-intel-laptop on battery: RAPL with core and uncore (CPU and GPU) but no DRAM zone, a
// battery without a temperature sensor, the ThinkPad fan without a range.
inline SystemPowerState dischargingLaptop(double phase = 0) {
    static const SystemPowerState machine = readMachine("sysfs-intel-laptop");
    SystemPowerState s = machine;
    draw(*s.battery, -(11.5 + 3 * std::sin(phase)));
    s.power->cpuPower = 4.2 + 2 * std::sin(phase);
    s.power->gpuPower = 1.1;
    s.power->systemPower = s.power->cpuPower + s.power->gpuPower;
    warm(s, "coretemp", 6 * std::sin(phase));
    s.network = network(182'000 + 90'000 * std::sin(phase * 1.7), 24'000);
    return s;
}

// sysfs-apple, charging: no RAPL (the battery's charge input is the reading), its controller's
// sensors and fan, a battery that reports its temperature and no adapter rating.
inline SystemPowerState chargingLaptop(double phase = 0) {
    static const SystemPowerState machine = readMachine("sysfs-apple");
    SystemPowerState s = machine;
    draw(*s.battery, 27.2 + 4 * std::sin(phase));
    warm(s, "macsmc_hwmon", 5 * std::sin(phase));
    s.network = network(182'000 + 90'000 * std::sin(phase * 1.7), 24'000);
    return s;
}

// sysfs-amd-desktop without battery, its RAPL made readable (a udev rule): the package alone,
// as the CPU. Its board's two fans and the graphics card's, named by number.
inline SystemPowerState desktop(double phase = 0) {
    static const SystemPowerState machine = readMachine("sysfs-amd-desktop");
    SystemPowerState s = machine;
    PowerMetrics p;
    p.cpuPower = 38 + 12 * std::sin(phase);
    p.systemPower = p.cpuPower;
    p.channels = {true, false, false, false};
    s.power = p;
    s.siliconPowerNeedsReadAccess = false;
    warm(s, "k10temp", 10 * std::sin(phase));
    s.network = network(2'400'000 + 1'500'000 * std::sin(phase), 310'000);
    s.network->interfaces[0].name = "enp5s0";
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
