// The summary of a stored session, folded from its samples block after block, and the running
// figures it shares with the live summary.
#include <cassert>
#include <limits>
#include <utility>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/SessionArithmetic.h"

namespace pylonix {

// Segments and network apps get the same gap as the figures. The thermal pressure maximum starts
// at `pressureFloor`, so the first pressure above it is kept; `SummaryFold` passes the smallest
// int64, so any real reading replaces it.
SummaryFigures::SummaryFigures(std::optional<double> maxSampleGap, EqualMaxWatts equalMaxWatts,
                               std::int64_t pressureFloor)
    : maxSampleGap(maxSampleGap),
      equalMaxWatts(equalMaxWatts),
      segments{.maxSampleGap = maxSampleGap},
      maxThermalPressure(pressureFloor),
      networkApps{.maxSampleGap = maxSampleGap} {}

// Every point is counted and moves the last timestamp and the segments. Only points with watts
// feed the watt count, the sum, the minimum and the maximum, so `wattSampleCount` can be below
// `sampleCount`.
void SummaryFigures::addPoint(const PowerSamplePointView& point) {
    ++sampleCount;
    lastSampleTimestamp = point.timestamp;
    segments.ingest(point);
    if (!point.watts) return;
    const double w = *point.watts;
    ++wattSampleCount;
    wattSum += w;
    if (!minWatts || w < *minWatts) minWatts = w;
    // With `first`, an equal later reading leaves the maximum alone (strict `>`). Otherwise `!(w <
    // max)` lets it replace the maximum, so the latest of equal readings is kept.
    if (!maxWatts || (equalMaxWatts == EqualMaxWatts::first ? w > *maxWatts : !(w < *maxWatts))) maxWatts = w;
}

// Absent percentages are skipped. Start is the first present reading and end the latest, so a
// single reading gives start equal to end.
void SummaryFigures::addBattery(std::optional<std::int64_t> percent) {
    if (!percent) return;
    if (!batteryPercentStart) batteryPercentStart = percent;
    batteryPercentEnd = percent;
}

void SummaryFigures::addMaxima(std::int64_t pressure, std::optional<std::int64_t> fanRPM,
                               std::optional<double> temperature) {
    if (pressure > maxThermalPressure) maxThermalPressure = pressure;
    if (fanRPM && (!maxFanRPM || *fanRPM > *maxFanRPM)) maxFanRPM = fanRPM;
    if (temperature && (!maxTemperature || *temperature > *maxTemperature)) maxTemperature = temperature;
}

// Bytes for a step are the current sample's rate times the time since the previous network sample.
// For example, the previous sample at t=10, this one at t=12 and rateIn 1000 give 2000 bytes in.
// The first network sample adds no bytes.
void SummaryFigures::addNetwork(double rateIn, double rateOut, std::span<const NetworkProcessInfo> processes,
                                std::string_view fallbackSource, Date timestamp) {
    if (rateIn > peakBytesInPerSec) peakBytesInPerSec = rateIn;
    if (rateOut > peakBytesOutPerSec) peakBytesOutPerSec = rateOut;
    if (lastNetworkTimestamp) {
        const double dt = secondsBetween(*lastNetworkTimestamp, timestamp);
        if (dt > 0 && (!maxSampleGap || dt <= *maxSampleGap)) {
            // A NaN or negative product truncates to 0 bytes, and an overflowing total stays at
            // the 64-bit maximum.
            totalBytesIn = saturatingAdd(totalBytesIn, truncatedBytes(rateIn * dt));
            totalBytesOut = saturatingAdd(totalBytesOut, truncatedBytes(rateOut * dt));
        }
    }
    lastNetworkTimestamp = timestamp;
    networkApps.ingest(processes, fallbackSource, timestamp);
}

std::optional<double> SummaryFigures::meanWatts() const {
    if (wattSampleCount == 0) return std::nullopt;
    return wattSum / static_cast<double>(wattSampleCount);
}

PowerSessionSummary SummaryFigures::assemble(DurationAndEnergy own, std::vector<PowerSessionPowerSegment> segments,
                                             std::optional<PowerSessionAnalysis::Result> analysis) const {
    // The delta is given only when both ends are present, and it saturates rather than
    // overflowing.
    std::optional<std::int64_t> batteryDelta;
    if (batteryPercentStart && batteryPercentEnd)
        batteryDelta = saturatingSub(*batteryPercentEnd, *batteryPercentStart);
    auto topNetworkApps = networkApps.materialize(5);
    // Without an analysis each of its parts is copied from the empty summary.
    const auto& empty = PowerSessionSummary::empty();
    auto* parts = analysis ? &*analysis : nullptr;
    // Designated initializers run in order. `topNetworkApps` is copied into `.topNetworkApps`
    // before it is moved into the network summary, and `energyNote` is copied into the average's
    // note before it is moved into the energy's note. Reordering these fields would leave
    // moved-from values.
    return PowerSessionSummary{
        .durationSeconds = own.durationSeconds,
        .sampleCount = sampleCount,
        .wattSampleCount = wattSampleCount,
        .averageWatts = own.averageWatts,
        .averageWattsNote = own.energyNote,
        .minWatts = minWatts,
        .maxWatts = maxWatts,
        .totalWattHours = own.totalWattHours,
        .totalWattHoursNote = std::move(own.energyNote),
        .batteryPercentStart = batteryPercentStart,
        .batteryPercentEnd = batteryPercentEnd,
        .batteryPercentDelta = batteryDelta,
        .maxThermalPressure = maxThermalPressure,
        .maxTemperature = maxTemperature,
        .maxFanRPM = maxFanRPM,
        .powerSegments = std::move(segments),
        .topContributors = contributors.ranked(),
        .topNetworkApps = topNetworkApps,
        .totalBytesIn = totalBytesIn,
        .totalBytesOut = totalBytesOut,
        .peakBytesInPerSec = peakBytesInPerSec > 0 ? std::optional<double>(peakBytesInPerSec) : std::nullopt,
        .peakBytesOutPerSec = peakBytesOutPerSec > 0 ? std::optional<double>(peakBytesOutPerSec) : std::nullopt,
        .telemetryChannelNotes = PowerSessionAnalysis::telemetryChannelNotes(),
        .samplingConfidence = parts ? std::move(parts->samplingConfidence) : empty.samplingConfidence,
        .batteryInsights = parts ? std::move(parts->batteryInsights) : empty.batteryInsights,
        .chargeBehavior = parts ? std::move(parts->chargeBehavior) : empty.chargeBehavior,
        .processFamilies = parts ? std::move(parts->processFamilies) : empty.processFamilies,
        .measurementOverhead = parts ? std::move(parts->measurementOverhead) : empty.measurementOverhead,
        .networkSummary =
            PowerSessionNetworkSummary{
                .totalBytesIn = totalBytesIn,
                .totalBytesOut = totalBytesOut,
                .topMovers = std::move(topNetworkApps),
                .note = std::string(PowerSessionMetrics::networkSummaryNote),
            },
        .thermalSummary = parts ? std::move(parts->thermalSummary) : empty.thermalSummary,
        .telemetryConsistencyChecks =
            parts ? std::move(parts->telemetryConsistencyChecks) : empty.telemetryConsistencyChecks,
    };
}

namespace PowerSessionMetrics {

// The unreadable count comes from `observeSession` and is set after the fold, because the
// observation overload never sets it.
PowerSessionSummary summary(const PowerSession& session, std::span<const PowerSessionSample> samples) {
    if (samples.empty()) return PowerSessionSummary::empty();
    std::size_t unreadable = 0;
    const auto observations = observeSession(samples, &unreadable);
    PowerSessionSummary result = summary(session, std::span<const Observation>(observations));
    result.unreadableSampleCount = static_cast<std::int64_t>(unreadable);
    return result;
}

PowerSessionSummary summary(const PowerSession& session, std::span<const Observation> observations) {
    SummaryFold fold(session);
    fold.add(observations);
    return fold.result();
}

// The gap is derived from the session's sample interval and shared by the figures, and through
// them by the segments and network apps, and by the energy. The earliest of equal maximum watts is
// kept.
SummaryFold::SummaryFold(const PowerSession& session)
    : session_(session),
      figures_(maxReliableSampleGap(session.sampleInterval), SummaryFigures::EqualMaxWatts::first,
               std::numeric_limits<std::int64_t>::min()),
      energy_(*figures_.maxSampleGap),
      analysis_(session) {}

// An empty block returns before anything, so the analysis never receives one. Each block is walked
// three times: per-sample figures, then network, then contributors. The analysis then gets the
// whole block.
void SummaryFold::add(std::span<const Observation> block) {
    if (block.empty()) return;
    for (const auto& o : block) {
        // Callers leave out the unreadable ones: their watts may be NaN or their percentages past
        // 100, and the sums, the segments and the analysis would carry them on unnoticed.
        assert(o.readable());
        const auto& s = *o.sample;
        const PowerSamplePointView point = storedPowerPointView(o);
        // Only readings with watts reach the energy integration. Points without watts still count
        // as samples.
        if (point.watts) energy_.add({point.timestamp, *point.watts});
        figures_.addPoint(point);
        figures_.addBattery(s.batteryPercent);
        figures_.addMaxima(s.thermalPressure, s.maxFanRPM, s.maxTemperature);
    }
    for (const auto& o : block) {
        // The network steps run only between observations whose snapshot carries network data, so
        // a sample without it lengthens the next step.
        if (!o.snapshot || !o.snapshot->network) continue;
        const auto& net = *o.snapshot->network;
        figures_.addNetwork(net.totalBytesInPerSec, net.totalBytesOutPerSec, net.processes, net.attributionSource,
                            o.sample->timestamp);
    }
    for (const auto& o : block) figures_.contributors.add(o);
    analysis_.add(block);
}

PowerSessionSummary SummaryFold::result() {
    // With no samples the empty summary is returned. Any sample sets `lastSampleTimestamp`, so the
    // dereference below always has a value.
    if (figures_.sampleCount == 0) return PowerSessionSummary::empty();

    // Duration from the start to the later of the last sample and the end.
    Date end = *figures_.lastSampleTimestamp;
    // For example, a start at 0, a last sample at 100 and an end at 120 give 120 s. An end before
    // the last sample is ignored.
    if (session_.endedAt && *session_.endedAt > end) end = *session_.endedAt;
    const double rawDuration = secondsBetween(session_.startedAt, end);

    auto segments = figures_.segments.closedCopy();
    const auto energy = energy_.gapAware();
    SummaryFigures::DurationAndEnergy own{
        .durationSeconds = rawDuration > 0 ? rawDuration : 0,
        .energyNote = energyNote(segments, energy.hasGap),
    };
    // Mixed sources or a gap withhold the average like the energy. Without a
    // step integrated (or a duration) the readings are averaged.
    if (!own.energyNote) {
        own.totalWattHours = energy.wattHours;
        // With energy and a positive duration, the average is the energy over time: 2 Wh over 3600
        // s gives 2 × 3600 / 3600 = 2 W. Otherwise it is the plain mean of the watt readings, or
        // absent when there are none.
        if (!energy.wattHours || !(rawDuration > 0))
            own.averageWatts = figures_.meanWatts();
        else
            own.averageWatts = *energy.wattHours * 3600 / rawDuration;
    }
    return figures_.assemble(std::move(own), std::move(segments), analysis_.result());
}

}  // namespace PowerSessionMetrics

}  // namespace pylonix
