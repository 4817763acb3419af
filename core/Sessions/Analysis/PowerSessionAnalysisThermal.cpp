/*
 * Summarizes temperature, fan speed and thermal pressure across a session. add keeps each
 * observation's hottest reading, the highest pressure, a count per snapshot thermal state and the
 * fastest fan. result derives the verdict from pressure first and temperature second.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <algorithm>
#include <map>
#include <string>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

constexpr double warmCelsius = 80.0;
constexpr std::int64_t constrainedPressure = 2;

}  // namespace

void ThermalFold::add(const Observation& o) {
    const auto& s = *o.sample;
    // The sample's own reading wins; the snapshot is used only when the sample has none.
    if (s.maxTemperature) maxima_.push_back(*s.maxTemperature);
    else if (o.snapshot && o.snapshot->maxSensorTemperature) maxima_.push_back(*o.snapshot->maxSensorTemperature);
    // The first observation sets the maximum whatever its value; later ones only raise it.
    if (!anyPressure_ || s.thermalPressure > maxPressure_) maxPressure_ = s.thermalPressure;
    anyPressure_ = true;
    if (o.snapshot) ++states_[o.snapshot->thermalState];
    std::optional<std::int64_t> fan = s.maxFanRPM;
    if (!fan && o.snapshot) fan = o.snapshot->maxFanRPM;
    if (fan && (!maxFan_ || *fan > *maxFan_)) maxFan_ = fan;
}

PowerSessionThermalSummary ThermalFold::result() {
    auto& maxima = maxima_;
    const std::int64_t maxPressure = maxPressure_;
    const auto& states = states_;
    const auto& maxFan = maxFan_;
    std::optional<double> hottest;
    if (!maxima.empty()) hottest = *std::max_element(maxima.begin(), maxima.end());
    // A pressure of 2 or more is constrained whatever the temperature. Otherwise 80 °C or hotter
    // is warm. With no observations the pressure is 0 and the verdict is cool.
    const bool constrained = maxPressure >= constrainedPressure;
    std::string verdict = "cool";
    if (constrained) verdict = "thermally-constrained";
    else if (hottest && *hottest >= warmCelsius) verdict = "warm-not-constrained";

    std::vector<PowerSessionThermalPressureState> pressureStates;
    pressureStates.reserve(states.size());
    for (const auto& [state, count] : states) pressureStates.push_back({.state = state, .sampleCount = count});

    // median takes its copy of maxima before percentile moves it, since the fields initialise in
    // order.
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

PowerSessionThermalSummary thermalSummary(std::span<const Observation> observations) {
    ThermalFold fold;
    return addAll(fold, observations).result();
}

}  // namespace pylonix::PowerSessionAnalysis
