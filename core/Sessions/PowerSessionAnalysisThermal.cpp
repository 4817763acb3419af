/*
 * Summarizes the thermal side of a session's observations in one pass. Each observation gives a
 * temperature (the sample's own, else the snapshot's sensor maximum), its thermal pressure, the
 * snapshot's thermal state and a fan speed (sample first, then snapshot). The peak temperature,
 * the median and the 95th percentile come from the collected temperatures. The verdict rests on
 * thermal pressure first and on temperature only when pressure shows no constraint.
 */
#include "Sessions/PowerSessionAnalysis.h"

#include <algorithm>
#include <map>
#include <string>

namespace pylonix::PowerSessionAnalysis {

namespace {

// A temperature at or above 80 °C is called warm only when the pressure stays below
// `constrainedPressure`.
constexpr double warmCelsius = 80.0;
constexpr std::int64_t constrainedPressure = 2;

}  // namespace

PowerSessionThermalSummary thermalSummary(std::span<const Observation> observations) {
    std::vector<double> maxima;
    maxima.reserve(observations.size());
    std::int64_t maxPressure = 0;
    bool anyPressure = false;
    std::map<std::string, std::int64_t> states;
    std::optional<std::int64_t> maxFan;
    for (const auto& o : observations) {
        const auto& s = *o.sample;
        if (s.maxTemperature) maxima.push_back(*s.maxTemperature);
        else if (o.snapshot && o.snapshot->maxSensorTemperature) maxima.push_back(*o.snapshot->maxSensorTemperature);
        // The first observation always seeds the peak, even when its pressure is below zero.
        if (!anyPressure || s.thermalPressure > maxPressure) maxPressure = s.thermalPressure;
        anyPressure = true;
        // The map keeps states sorted by name, so pressureStates comes out in alphabetical order
        // with a count per state.
        if (o.snapshot) ++states[o.snapshot->thermalState];
        std::optional<std::int64_t> fan = s.maxFanRPM;
        if (!fan && o.snapshot) fan = o.snapshot->maxFanRPM;
        if (fan && (!maxFan || *fan > *maxFan)) maxFan = fan;
    }
    std::optional<double> hottest;
    if (!maxima.empty()) hottest = *std::max_element(maxima.begin(), maxima.end());
    const bool constrained = maxPressure >= constrainedPressure;
    std::string verdict = "cool";
    // Pressure wins over temperature. Example: pressure 2 at 70 °C gives thermally-constrained,
    // while pressure 1 at 85 °C gives warm-not-constrained.
    if (constrained) verdict = "thermally-constrained";
    else if (hottest && *hottest >= warmCelsius) verdict = "warm-not-constrained";

    std::vector<PowerSessionThermalPressureState> pressureStates;
    pressureStates.reserve(states.size());
    for (const auto& [state, count] : states) pressureStates.push_back({.state = state, .sampleCount = count});

    // The braced initializers run in order, so `median` reads `maxima` before it is handed by move
    // to `percentile`.
    return PowerSessionThermalSummary{
        .maxTemperatureCelsius = hottest,
        .medianMaxSensorTemperatureCelsius = median(maxima),
        .p95MaxSensorTemperatureCelsius = percentile(std::move(maxima), 0.95),
        .maxFanRPM = maxFan,
        .maxThermalPressure = maxPressure,
        .pressureStates = std::move(pressureStates),
        .thermalPressureWasTriggered = maxPressure > 0,
        .verdict = std::move(verdict),
        .note = constrained ? "The system's thermal pressure reported constraint."
                            : "Warm sensor readings are not treated as throttling without the system's pressure evidence.",
    };
}

}  // namespace pylonix::PowerSessionAnalysis
