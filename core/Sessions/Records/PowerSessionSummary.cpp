/*
 * Gives the summary a shared empty value, a derived sampling interval, a one-line list projection
 * and a printed form. The printed form adds effectiveSampleInterval on top of the record's own
 * coding, so that derived figure is never stored with the summary.
 */
#include "Sessions/Records/PowerSessionSummary.h"

#include "Utilities/JsonCoding.h"

namespace pylonix {

const PowerSessionSummary& PowerSessionSummary::empty() {
    // A function-local static is built on the first call and the same object is returned
    // afterwards. Any member not named here keeps its default.
    static const PowerSessionSummary value{
        .telemetryChannelNotes = PowerSessionAnalysis::telemetryChannelNotes(),
        .samplingConfidence = PowerSessionSamplingConfidence::empty(),
        .chargeBehavior = PowerSessionChargeBehavior::empty(),
        .measurementOverhead = PowerSessionMeasurementOverhead::notObserved(),
        .networkSummary = {.note = defaultNetworkNote},
        .thermalSummary = PowerSessionThermalSummary::empty(),
    };
    return value;
}

std::optional<double> PowerSessionSummary::effectiveSampleInterval() const {
    // For example, 11 samples over 50 s give 50 / 10 = 5 s. A single sample, or a duration of 0 or
    // NaN, gives no value, because the negated comparison also rejects NaN.
    if (sampleCount < 2 || !(durationSeconds > 0)) return std::nullopt;
    return durationSeconds / static_cast<double>(sampleCount - 1);
}

PowerSessionListFigures PowerSessionListFigures::of(const PowerSessionSummary& s) {
    // powerSegmentCount is only the segment vector's size, so a list line carries no segment rows.
    return {s.durationSeconds,     s.sampleCount,        s.averageWatts,
            s.averageWattsNote,    s.totalWattHours,     s.totalWattHoursNote,
            s.batteryPercentDelta, static_cast<std::int64_t>(s.powerSegments.size()), s.unreadableSampleCount};
}

nlohmann::json PowerSessionSummary::printedObject() const {
    nlohmann::json object = json::encodeValue(*this, {.nonFiniteKept = true});
    if (const auto interval = effectiveSampleInterval()) object["effectiveSampleInterval"] = *interval;
    return object;
}

PYLONIX_JSON_RECORD(PowerSessionPowerSegment)
PYLONIX_JSON_RECORD(PowerSessionContributor)
PYLONIX_JSON_RECORD(PowerSessionSummary)

}  // namespace pylonix
