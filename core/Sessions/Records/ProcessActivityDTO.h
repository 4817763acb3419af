#pragma once
// The stored form of one sampled process row (elements of a sample's
// process-activity blob).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Models/ProcessActivityInfo.h"

namespace pylonix {

struct ProcessActivityDTO {
    std::int32_t pid = 0;
    std::string name{};
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double diskBytesPerSecond = 0;
    std::optional<double> energyWattsEstimate{};
    double impactScore = 0;
    std::string confidence{};

    bool operator==(const ProcessActivityDTO&) const = default;

    // Confidence "estimated": the sampler's scores are estimates.
    static ProcessActivityDTO from(const ProcessActivityInfo& activity);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("pid", pid);
        visit("name", name);
        visit("cpuPercent", cpuPercent);
        visit("wakeupsPerSecond", wakeupsPerSecond);
        visit("diskBytesPerSecond", diskBytesPerSecond);
        visit("energyWattsEstimate", energyWattsEstimate);
        visit("impactScore", impactScore);
        visit("confidence", confidence);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static ProcessActivityDTO fromJson(const Value& object);
};

}  // namespace pylonix
