#include "Models/ProTelemetrySnapshot.h"

#include "Utilities/FastJson.h"

namespace pylonix {

nlohmann::json ProProcessEnergy::toJson() const { return json::objectOf(*this); }

template <class Value>
ProProcessEnergy ProProcessEnergy::fromJson(const Value& object) {
    return ProProcessEnergy{
        .pid = json::required<std::int32_t>(object, "pid"),
        .name = json::required<std::string>(object, "name"),
        .energyImpact = json::optional<double>(object, "energyImpact"),
        .cpuTimePercent = json::optional<double>(object, "cpuTimePercent"),
        .wakeupsPerSecond = json::optional<double>(object, "wakeupsPerSecond"),
        .diskBytesPerSecond = json::optional<double>(object, "diskBytesPerSecond"),
        .isAggregate = json::withDefault(object, "isAggregate", false),
    };
}

std::optional<double> ProTelemetrySnapshot::freshPowerTotal(Date now, double maxAge) const {
    if (!isAvailable) return std::nullopt;
    const double age = secondsBetween(sampledAt, now);
    if (!(age >= 0 && age <= maxAge)) return std::nullopt;  // NaN maxAge: not fresh
    std::optional<double> total;
    for (const auto& watts : {cpuPowerWatts, gpuPowerWatts, anePowerWatts})
        if (watts) total = total.value_or(0) + *watts;
    return total;
}

nlohmann::json ProTelemetrySnapshot::toJson() const { return json::objectOf(*this); }

template <class Value>
ProTelemetrySnapshot ProTelemetrySnapshot::fromJson(const Value& object) {
    return ProTelemetrySnapshot{
        .isAvailable = json::required<bool>(object, "isAvailable"),
        .source = json::required<std::string>(object, "source"),
        .sampledAt = json::required<Date>(object, "sampledAt"),
        .sampleIntervalMilliseconds = json::required<std::int64_t>(object, "sampleIntervalMilliseconds"),
        .processes = json::required<std::vector<ProProcessEnergy>>(object, "processes"),
        .cpuPowerWatts = json::optional<double>(object, "cpuPowerWatts"),
        .gpuPowerWatts = json::optional<double>(object, "gpuPowerWatts"),
        .anePowerWatts = json::optional<double>(object, "anePowerWatts"),
        .rawSampleSummary = json::optional<std::string>(object, "rawSampleSummary"),
        .error = json::optional<std::string>(object, "error"),
    };
}

PYLONIX_JSON_DECODERS(ProProcessEnergy)
PYLONIX_JSON_DECODERS(ProTelemetrySnapshot)

}  // namespace pylonix
