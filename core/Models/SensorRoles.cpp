#include "Models/SensorRoles.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pylonix::SensorRoles {
namespace {

// A driver pattern is a name, or a prefix ending in '*' (chips and zones that number
// themselves: "BAT0", "iwlwifi_1"). A label pattern is "*" (any label, empty included), text
// with one '#' standing for a number ("Core #"), or an exact label. In the shown label '#' is
// the number matched and '*' the whole label.
struct Entry {
    std::string_view driver;
    std::string_view label;
    SensorRole role;
    int rank;
    std::string_view shown;
};

using enum SensorRole;

// First matching entry wins, so a chip's specific labels come before its "*".
constexpr std::array table{
    // Intel CPUs: one package sensor per socket and one per physical core.
    Entry{"coretemp", "Package id #", cpuPackage, 0, "CPU Package #"},
    Entry{"coretemp", "Core #", cpuDie, 0, "CPU Core #"},
    // AMD CPUs: Tctl is the fan-control figure (offset on some parts), Tdie the die itself,
    // TccdN one core complex die.
    Entry{"k10temp", "Tdie", cpuPackage, 0, "CPU Die"},
    Entry{"k10temp", "Tctl", cpuPackage, 1, "CPU Control"},
    Entry{"k10temp", "Tccd#", cpuDie, 0, "CPU CCD #"},
    Entry{"zenpower", "Tdie", cpuPackage, 0, "CPU Die"},
    Entry{"zenpower", "Tctl", cpuPackage, 1, "CPU Control"},
    Entry{"zenpower", "Tccd#", cpuDie, 0, "CPU CCD #"},
    // Thermal zones (used when no hwmon chip reports) and SoC CPU sensors.
    Entry{"x86_pkg_temp", "*", cpuPackage, 2, "CPU Package"},
    Entry{"TCPU", "*", cpuPackage, 2, "CPU Package"},
    Entry{"cpu-thermal", "*", cpuPackage, 2, "CPU Package"},
    Entry{"cpu_thermal", "*", cpuPackage, 2, "CPU Package"},
    // Graphics.
    Entry{"amdgpu", "edge", gpu, 0, "GPU Edge"},
    Entry{"amdgpu", "junction", gpu, 0, "GPU Junction"},
    Entry{"amdgpu", "mem", gpu, 0, "GPU Memory"},
    Entry{"amdgpu", "*", gpu, 0, "GPU *"},
    Entry{"radeon", "*", gpu, 0, "GPU"},
    Entry{"nouveau", "*", gpu, 0, "GPU"},
    Entry{"xe", "pkg", gpu, 0, "GPU Package"},
    Entry{"xe", "vram", gpu, 0, "GPU Memory"},
    Entry{"xe", "*", gpu, 0, "GPU"},
    Entry{"i915", "*", gpu, 0, "GPU"},
    // Storage: NVMe drives (Composite and their own sensors) and SATA drives.
    Entry{"nvme", "*", storage, 0, "Storage"},
    Entry{"drivetemp", "*", storage, 0, "Storage"},
    // Memory modules.
    Entry{"spd5118", "*", memory, 0, "Memory"},
    Entry{"jc42", "*", memory, 0, "Memory"},
    // Batteries that report a temperature through hwmon.
    Entry{"BAT*", "*", battery, 0, "Battery"},
    // Wireless adapters.
    Entry{"iwlwifi*", "*", wireless, 0, "Wireless"},
    Entry{"ath1*", "*", wireless, 0, "Wireless"},
    Entry{"mt79*", "*", wireless, 0, "Wireless"},
    // Platform sensors: ACPI zones, the chipset, laptop firmware and board controllers.
    Entry{"acpitz", "*", platform, 0, "ACPI Zone"},
    Entry{"pch_*", "*", platform, 0, "Chipset"},
    Entry{"thinkpad", "thinkpad temp#", platform, 0, "ThinkPad Sensor #"},
    Entry{"thinkpad", "*", platform, 0, "ThinkPad *"},
    Entry{"dell_smm", "Ambient", ambient, 0, "Ambient"},
    Entry{"dell_smm", "*", platform, 0, "Dell *"},
    Entry{"asus_ec_sensors", "*", platform, 0, "Board *"},
    Entry{"asus_wmi_sensors", "*", platform, 0, "Board *"},
    Entry{"nct*", "*", platform, 0, "Board *"},
    Entry{"it8*", "*", platform, 0, "Board *"},
};

bool driverMatches(std::string_view pattern, std::string_view driver) {
    if (pattern.ends_with('*')) return driver.starts_with(pattern.substr(0, pattern.size() - 1));
    return driver == pattern;
}

// The number '#' matched ("" for patterns without one), or nothing when the label does not match.
std::optional<std::string_view> labelMatch(std::string_view pattern, std::string_view label) {
    if (pattern == "*") return std::string_view{};
    const auto hash = pattern.find('#');
    if (hash == std::string_view::npos) return pattern == label ? std::optional(std::string_view{}) : std::nullopt;
    const auto prefix = pattern.substr(0, hash), suffix = pattern.substr(hash + 1);
    if (label.size() <= prefix.size() + suffix.size() || !label.starts_with(prefix) || !label.ends_with(suffix))
        return std::nullopt;
    const auto number = label.substr(prefix.size(), label.size() - prefix.size() - suffix.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return number;
}

std::string shownLabel(std::string_view shown, std::string_view number, std::string_view label) {
    std::string out;
    for (const char c : shown) {
        if (c == '#') out.append(number);
        else if (c == '*') out.append(label);
        else out.push_back(c);
    }
    return out;
}

}  // namespace

Origin origin(const TemperatureSensor& sensor) {
    const std::string_view key = sensor.key;
    if (const auto colon = key.find(':'); colon != std::string_view::npos && colon > 0)
        return {key.substr(0, colon), sensor.name};
    return {sensor.name, {}};
}

std::optional<SensorClass> classify(const TemperatureSensor& sensor) {
    const auto [driver, label] = origin(sensor);
    for (const auto& entry : table) {
        if (!driverMatches(entry.driver, driver)) continue;
        const auto number = labelMatch(entry.label, label);
        if (!number) continue;
        return SensorClass{entry.role, entry.rank, shownLabel(entry.shown, *number, label)};
    }
    return std::nullopt;
}

}  // namespace pylonix::SensorRoles
