/*
 * Order statistics over copies of sample values: neighbour intervals, the median and a
 * nearest-rank percentile, each absent on empty input.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <algorithm>
#include <cmath>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"

namespace pylonix::PowerSessionAnalysis {

std::vector<double> intervalsForTesting(std::span<const Observation> observations) {
    std::vector<double> out;
    if (observations.size() < 2) return out;
    out.reserve(observations.size() - 1);
    for (std::size_t i = 1; i < observations.size(); ++i)
        out.push_back(forwardSeconds(timeOf(observations[i - 1]), timeOf(observations[i])));
    return out;
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For 1, 2, 3, 4 the two middle values give 2.5.
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::optional<double> percentile(std::vector<double> values, double p) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const double last = static_cast<double>(values.size() - 1);
    // Rounds the rank up: with 10 values and p of 0.95, 8.55 becomes index 9, the largest. A NaN p
    // fails the test below and gives index 0.
    const double position = std::ceil(p * last);
    // Clamped in double first: a non-finite p must not reach the conversion.
    const double clamped = position >= 0 ? std::min(position, last) : 0;
    return values[static_cast<std::size_t>(clamped)];
}

}  // namespace pylonix::PowerSessionAnalysis
