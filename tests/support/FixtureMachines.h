#pragma once
// Machine states as the Linux readers give them for the fixture trees
// (tests/fixtures/sysfs-*): sensor and fan names, the battery as power_supply
// reports it, the RAPL channels. A static tree has no energy deltas, no
// network counters and figures that never move: the states and scenes built
// on it set those themselves. Needs PYLONIX_FIXTURES_DIR.
#include <filesystem>
#include <string>
#include <string_view>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/TelemetrySources.h"

namespace pylonix::fixtures {

inline std::filesystem::path fixtureTree(const std::string& tree) {
    return std::filesystem::path(PYLONIX_FIXTURES_DIR) / tree;
}

// One reading of `tree`, without the time it was read, so that states built on
// it are the same at every run.
inline SystemPowerState readMachine(const std::string& tree) {
    LiveTelemetrySources sources(fixtureTree(tree));
    SystemPowerState state = readSystemPowerState(sources);
    state.timestamp = {};
    state.network.reset();  // the trees hold no interface counters
    return state;
}

// Adds `celsius` to the sensors of one hwmon chip ("coretemp", "k10temp" ...).
inline void warm(SystemPowerState& state, std::string_view chip, double celsius) {
    for (auto& s : state.sensors)
        if (s.key.size() > chip.size() && s.key.starts_with(chip) && s.key[chip.size()] == ':') s.temperature += celsius;
}

// Sets the battery's signed draw, with the current that goes with it.
inline void draw(BatteryInfo& battery, double watts) {
    battery.wattage = watts;
    battery.amperage = watts / battery.voltage;
}

}  // namespace pylonix::fixtures
