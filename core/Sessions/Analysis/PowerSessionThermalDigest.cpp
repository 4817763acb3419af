/*
 * Folds time-ordered samples into a thermal digest. Each pair of consecutive samples within the
 * reliable gap adds its interval to every threshold both ends reach; the peak temperature and the
 * highest pressure are tracked on their own. result() turns the totals into a verdict. digest()
 * over raw samples sorts pointers first, while over observations it takes their given order.
 */
#include "Sessions/Analysis/PowerSessionThermalDigest.h"

#include <algorithm>
#include <vector>

#include "Sessions/Analysis/PowerSessionMetrics.h"

namespace pylonix::PowerSessionThermalDigestBuilder {

namespace {

// Index i matches timesAbove_[i] and the timeAbove fields set in result().
constexpr double thresholds[] = {70, 80, 90, 95, 100};

}  // namespace

Fold::Fold(double sampleInterval) : gap_(PowerSessionMetrics::maxReliableSampleGap(sampleInterval)) {}

void Fold::add(const PowerSessionSample& sample) {
    if (lastTimestamp_) {
        const double dt = secondsBetween(*lastTimestamp_, sample.timestamp);
        if (dt > 0 && dt <= gap_ && lastTemperature_ && sample.maxTemperature) {
            // The cooler end decides: 85 then 92 over 2 s adds 2 s to 70 and 80 only. Zero or
            // backward steps, gaps beyond gap_, and a missing reading at either end add nothing.
            const double t = std::min(*lastTemperature_, *sample.maxTemperature);
            for (std::size_t i = 0; i < std::size(thresholds); ++i)
                if (t >= thresholds[i]) timesAbove_[i] += dt;
        }
    }
    lastTimestamp_ = sample.timestamp;
    // Stored even when absent, so a sample without a reading breaks the chain for the next pair.
    lastTemperature_ = sample.maxTemperature;
    if (sample.maxTemperature && (!peak_ || *sample.maxTemperature > *peak_)) peak_ = sample.maxTemperature;
    maxPressure_ = std::max(maxPressure_, sample.thermalPressure);
}

void Fold::add(std::span<const Observation> block) {
    for (const auto& o : block) add(*o.sample);
}

PowerSessionThermalDigest Fold::result() const {
    PowerSessionThermalDigest d{
        .peakTemperatureCelsius = peak_,
        .timeAbove70C = timesAbove_[0],
        .timeAbove80C = timesAbove_[1],
        .timeAbove90C = timesAbove_[2],
        .timeAbove95C = timesAbove_[3],
        .timeAbove100C = timesAbove_[4],
        .maxThermalPressure = maxPressure_,
        .thermalPressureWasTriggered = maxPressure_ > 0,
    };
    using Verdict = PowerSessionThermalDigest::Verdict;
    // Judged from time spent, not from the peak: a lone reading of 99 with no valid pair still
    // ends cool.
    if (d.maxThermalPressure > 1 || d.timeAbove95C >= 60) d.verdict = Verdict::throttled;
    else if (d.timeAbove80C > 0) d.verdict = Verdict::hotControlled;
    else if (d.timeAbove70C > 0) d.verdict = Verdict::warm;
    else d.verdict = Verdict::cool;
    return d;
}

PowerSessionThermalDigest digest(std::span<const PowerSessionSample> samples, double sampleInterval) {
    std::vector<const PowerSessionSample*> sorted;
    sorted.reserve(samples.size());
    for (const auto& sample : samples) sorted.push_back(&sample);
    // Stable, so samples that share a timestamp keep their input order; sorting pointers avoids
    // copying samples.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
    Fold fold(sampleInterval);
    for (const auto* sample : sorted) fold.add(*sample);
    return fold.result();
}

PowerSessionThermalDigest digest(std::span<const Observation> observations, double sampleInterval) {
    Fold fold(sampleInterval);
    fold.add(observations);
    return fold.result();
}

}  // namespace pylonix::PowerSessionThermalDigestBuilder
