#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utilities/Date.h"
#include "Utilities/JsonMembers.h"

namespace pylonix {

// One process row of a helper telemetry sample.
struct ProProcessEnergy {
    std::int32_t pid = 0;
    std::string name{};
    std::optional<double> energyImpact{};
    std::optional<double> cpuTimePercent{};
    std::optional<double> wakeupsPerSecond{};
    std::optional<double> diskBytesPerSecond{};
    bool isAggregate = false;  // the row stands for several processes

    bool operator==(const ProProcessEnergy&) const = default;

    std::int32_t id() const { return pid; }

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("pid", pid);
        visit("name", name);
        visit("energyImpact", energyImpact);
        visit("cpuTimePercent", cpuTimePercent);
        visit("wakeupsPerSecond", wakeupsPerSecond);
        visit("diskBytesPerSecond", diskBytesPerSecond);
        visit("isAggregate", isAggregate, json::orDefault);
    }
    // `isAggregate` is optional on reading (false) and always written.
    nlohmann::json toJson() const;
    template <class Value>
    static ProProcessEnergy fromJson(const Value& object);
};

// One per-process energy and silicon-power sample of the privileged helper;
// also the stored helper blob of a session sample.
struct ProTelemetrySnapshot {
    static constexpr double defaultFreshnessWindow = 15.0;  // seconds

    bool isAvailable = false;
    std::string source{};
    Date sampledAt{};
    std::int64_t sampleIntervalMilliseconds = 0;
    std::vector<ProProcessEnergy> processes{};
    std::optional<double> cpuPowerWatts{};
    std::optional<double> gpuPowerWatts{};
    std::optional<double> anePowerWatts{};
    std::optional<std::string> rawSampleSummary{};
    std::optional<std::string> error{};

    bool operator==(const ProTelemetrySnapshot&) const = default;

    // CPU + GPU + ANE watts (those present) of an available sample taken
    // within `maxAge` seconds before `now`; absent otherwise. A sample dated
    // after `now` is not fresh: a clock that ran ahead must not keep stale
    // figures alive.
    std::optional<double> freshPowerTotal(Date now, double maxAge) const;

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("isAvailable", isAvailable);
        visit("source", source);
        visit("sampledAt", sampledAt);
        visit("sampleIntervalMilliseconds", sampleIntervalMilliseconds);
        visit("processes", processes);
        visit("cpuPowerWatts", cpuPowerWatts);
        visit("gpuPowerWatts", gpuPowerWatts);
        visit("anePowerWatts", anePowerWatts);
        visit("rawSampleSummary", rawSampleSummary);
        visit("error", error);
    }
    // `sampledAt` is ISO-8601 text to the whole second.
    nlohmann::json toJson() const;
    template <class Value>
    static ProTelemetrySnapshot fromJson(const Value& object);
};

}  // namespace pylonix
