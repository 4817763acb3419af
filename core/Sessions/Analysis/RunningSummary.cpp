#include "Sessions/Analysis/RunningSummary.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Utilities/Date.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

// Of equal watt readings the later stands as the maximum, and the maximum
// pressure starts at nominal: as the live summary always has, until the digest
// format is next raised (see SummaryFigures).
RunningSummary::RunningSummary(std::optional<double> maxPowerSampleGap)
    : figures_(maxPowerSampleGap, SummaryFigures::EqualMaxWatts::later, 0) {}

RunningSummary::RunningSummary(std::span<const PowerSessionSample> samples, std::optional<double> maxPowerSampleGap)
    : RunningSummary(maxPowerSampleGap) {
    ingestStored(std::span<const Observation>(observeSession(samples)));
}

void RunningSummary::ingestStored(std::span<const Observation> block) {
    const PowerSessionSample* latestHelperSample = nullptr;
    for (const auto& observation : block) {
        ingestStored(observation);
        if (observation.hasProTelemetry) latestHelperSample = observation.sample;
    }
    // Only the latest helper snapshot's time matters: decode that one blob whole.
    if (latestHelperSample && latestHelperSample->proTelemetryData)
        if (const auto snapshot =
                PowerSessionCoders::tryDecode<ProTelemetrySnapshot>(*latestHelperSample->proTelemetryData))
            lastProTelemetrySampledAt_ = snapshot->sampledAt;
}

void RunningSummary::ingest(const SystemPowerState& state, const std::vector<ProcessActivityInfo>& processActivities,
                            const std::optional<ProTelemetrySnapshot>& proTelemetry) {
    const PowerSamplePoint point = PowerSessionMetrics::livePowerPoint(state);
    ingestPoint({point.timestamp, point.watts, point.sourceKind, point.sourceLabel, point.acConnected,
                 point.batteryPercent});
    figures_.addBattery(state.battery ? std::optional<std::int64_t>(state.battery->chargePercent) : std::nullopt);

    std::optional<std::int64_t> fanRPM;
    for (const auto& fan : state.fans) fanRPM = std::max<std::int64_t>(fanRPM.value_or(fan.currentRPM), fan.currentRPM);
    std::optional<double> temperature;
    for (const auto& sensor : state.sensors)
        temperature = std::max(temperature.value_or(sensor.temperature), sensor.temperature);
    figures_.addMaxima(state.thermal.pressure, fanRPM, temperature);

    if (state.network)
        figures_.addNetwork(state.network->totalBytesInPerSec(), state.network->totalBytesOutPerSec(),
                            state.network->processes, rawValue(state.network->attributionSource), state.timestamp);

    // One sample contributes either the helper's rows or the sampled processes.
    if (proTelemetry && proTelemetry->isAvailable) {
        for (const auto& row : proTelemetry->processes)
            figures_.contributors.addHelperRow(
                row.name, PowerSessionMetrics::helperRowScore(row.energyImpact, row.cpuTimePercent, row.wakeupsPerSecond)
                              .value_or(0));
        lastProTelemetrySampledAt_ = proTelemetry->sampledAt;
    } else {
        for (const auto& activity : processActivities)
            figures_.contributors.addActivityRow(activity.name, activity.impactScore);
    }
}

void RunningSummary::ingestStored(const Observation& o) {
    const PowerSessionSample& sample = *o.sample;
    ingestPoint(PowerSessionMetrics::storedPowerPointView(o));
    figures_.addBattery(sample.batteryPercent);
    figures_.addMaxima(sample.thermalPressure, sample.maxFanRPM, sample.maxTemperature);
    if (o.snapshot && o.snapshot->network) {
        const auto& network = *o.snapshot->network;
        // Anything but "nettop" reads as no attribution, where the stored
        // summary keeps the source as stored. Until the digest format is next
        // raised (see SummaryFigures).
        figures_.addNetwork(network.totalBytesInPerSec, network.totalBytesOutPerSec, network.processes,
                            network.attributionSource == "nettop" ? "nettop" : "none", sample.timestamp);
    }
    figures_.contributors.add(o);
}

void RunningSummary::ingestPoint(const PowerSamplePointView& point) {
    figures_.addPoint(point);
    if (!point.watts) return;
    const double w = *point.watts;
    if (lastWattSample_) {
        const double dt = std::max(0.0, secondsBetween(lastWattSample_->timestamp, point.timestamp));
        if (!figures_.maxSampleGap || dt <= *figures_.maxSampleGap) {
            totalWattHours_ += (w + lastWattSample_->watts) * 0.5 * dt / 3600;
            if (dt > 0) energyStepped_ = true;
        } else
            hasPowerCoverageGap_ = true;
    }
    lastWattSample_ = TimedWatts{point.timestamp, w};
}

PowerSessionSummary RunningSummary::materialize(const PowerSession& session) const {
    if (figures_.sampleCount < 1) return PowerSessionSummary::empty();

    // The session's end when it has one, even before the last sample; the
    // stored summary takes the later of the two. Until the digest format is
    // next raised (see SummaryFigures).
    const Date end = session.endedAt ? *session.endedAt : figures_.lastSampleTimestamp.value_or(session.startedAt);
    const double duration = std::max(0.0, secondsBetween(session.startedAt, end));

    auto segments = figures_.segments.closedCopy();
    SummaryFigures::DurationAndEnergy own{
        .durationSeconds = duration,
        .energyNote = PowerSessionMetrics::energyNote(segments, hasPowerCoverageGap_),
    };
    // Readings with no step forward between them (one alone, or a wall clock
    // set back) have no energy: their average is the readings', as stored.
    if (!own.energyNote && !energyStepped_) {
        own.averageWatts = figures_.meanWatts();
    } else if (!own.energyNote) {
        own.totalWattHours = totalWattHours_;
        own.averageWatts = duration > 0 ? totalWattHours_ * 3600 / duration : figures_.meanWatts();
    }
    // The live summary runs no analysis: its parts stay at their empty values.
    return figures_.assemble(std::move(own), std::move(segments), std::nullopt);
}

}  // namespace pylonix
