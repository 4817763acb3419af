/*
 * Summarises how hot a session ran. The samples are put in time order, and the time spent at or
 * above each of five temperature thresholds is summed over consecutive sample pairs. The peak
 * temperature and the highest thermal pressure are taken over all samples, and a verdict is chosen
 * from these. Both public overloads only gather pointers and share one routine.
 */
#include "Sessions/PowerSessionThermalDigest.h"

#include <algorithm>
#include <vector>

#include "Sessions/PowerSessionMetrics.h"

namespace pylonix::PowerSessionThermalDigestBuilder {

namespace {

// The pointer vector is taken by value and that copy is sorted; stable_sort keeps samples with
// equal timestamps in the order given.
PowerSessionThermalDigest digestOf(std::vector<const PowerSessionSample*> sorted, double sampleInterval) {
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });

    const double gap = PowerSessionMetrics::maxReliableSampleGap(sampleInterval);
    PowerSessionThermalDigest d;
    double* const times[] = {&d.timeAbove70C, &d.timeAbove80C, &d.timeAbove90C, &d.timeAbove95C, &d.timeAbove100C};
    constexpr double thresholds[] = {70, 80, 90, 95, 100};
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        const auto& a = *sorted[k - 1];
        const auto& b = *sorted[k];
        const double dt = secondsBetween(a.timestamp, b.timestamp);
        if (!(dt > 0 && dt <= gap) || !a.maxTemperature || !b.maxTemperature) continue;
        // A pair counts only at the cooler of its two readings, and the bands nest. Readings of 82
        // and 91 with 10 seconds between them add 10 seconds to timeAbove70C and timeAbove80C
        // only.
        const double t = std::min(*a.maxTemperature, *b.maxTemperature);
        for (std::size_t i = 0; i < std::size(thresholds); ++i)
            if (t >= thresholds[i]) *times[i] += dt;
    }
    for (const auto* sample : sorted) {
        if (sample->maxTemperature && (!d.peakTemperatureCelsius || *sample->maxTemperature > *d.peakTemperatureCelsius))
            d.peakTemperatureCelsius = sample->maxTemperature;
        d.maxThermalPressure = std::max(d.maxThermalPressure, sample->thermalPressure);
    }
    d.thermalPressureWasTriggered = d.maxThermalPressure > 0;
    using Verdict = PowerSessionThermalDigest::Verdict;
    // The conditions are checked in order. A thermal pressure above 1, or a full minute at or
    // above 95, gives throttled even when no pair reached 80.
    if (d.maxThermalPressure > 1 || d.timeAbove95C >= 60) d.verdict = Verdict::throttled;
    else if (d.timeAbove80C > 0) d.verdict = Verdict::hotControlled;
    else if (d.timeAbove70C > 0) d.verdict = Verdict::warm;
    else d.verdict = Verdict::cool;
    return d;
}

}  // namespace

PowerSessionThermalDigest digest(std::span<const PowerSessionSample> samples, double sampleInterval) {
    std::vector<const PowerSessionSample*> pointers;
    pointers.reserve(samples.size());
    for (const auto& sample : samples) pointers.push_back(&sample);
    return digestOf(std::move(pointers), sampleInterval);
}

PowerSessionThermalDigest digest(std::span<const Observation> observations, double sampleInterval) {
    std::vector<const PowerSessionSample*> pointers;
    pointers.reserve(observations.size());
    for (const auto& o : observations) pointers.push_back(o.sample);
    return digestOf(std::move(pointers), sampleInterval);
}

}  // namespace pylonix::PowerSessionThermalDigestBuilder
