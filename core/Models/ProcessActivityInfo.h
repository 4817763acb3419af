#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pylonix {

// Activity of one process over a sampling window.
struct ProcessActivityInfo {
    std::int32_t pid = 0;
    std::string name;
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double diskBytesPerSecond = 0;
    std::optional<double> energyWattsEstimate;
    double impactScore = 0;

    std::int32_t id() const { return pid; }
    bool operator==(const ProcessActivityInfo&) const = default;
};

}  // namespace pylonix
