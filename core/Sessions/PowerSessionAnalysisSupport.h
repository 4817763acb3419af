/*
 * Small inline helpers for the analysis files: they read an observation's time, clamp elapsed
 * seconds, give means that are absent on zero count, test for battery-discharge readings and find
 * a group's first and last battery percent.
 */
#pragma once
// Small helpers the analysis files share; not part of the analysis' interface.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Sessions/SessionObservations.h"
#include "Utilities/Date.h"

namespace pylonix::PowerSessionAnalysis {

// Dereferences `sample`, so every observation passed here must carry one.
inline Date timeOf(const Observation& o) { return o.sample->timestamp; }

inline double forwardSeconds(Date from, Date to) {
    const double dt = secondsBetween(from, to);
    // Negative steps become 0, and so does a NaN, since the comparison fails.
    return dt > 0 ? dt : 0;
}

inline std::optional<double> meanOf(double sum, std::size_t count) {
    // A count of zero gives no mean rather than a division by zero.
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

inline bool isDischargeObservation(const Observation& o) {
    // Requires the kind, the snapshot and its discharge watts, so callers can dereference
    // batteryDischargeWatts.
    return o.powerSourceKind() == "batteryDischarge" && o.snapshot && o.snapshot->batteryDischargeWatts;
}

inline std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> firstAndLastPercent(
    const std::vector<const Observation*>& group) {
    std::optional<std::int64_t> first, last;
    for (const auto* o : group) {
        // Observations without a percent are skipped; if none has one, both results stay empty.
        if (auto p = o->batteryPercent()) {
            if (!first) first = p;
            last = p;
        }
    }
    return {first, last};
}

}  // namespace pylonix::PowerSessionAnalysis
