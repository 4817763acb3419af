#include "Sessions/Analysis/RunningSummary.h"

#include <algorithm>
#include <string_view>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Analysis/SessionArithmetic.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

RunningSummary::RunningSummary(std::optional<double> maxPowerSampleGap)
    : maxPowerSampleGap_(maxPowerSampleGap),
      segmentAccumulator_{.maxSampleGap = maxPowerSampleGap},
      networkApps_{.maxSampleGap = maxPowerSampleGap} {}

RunningSummary::RunningSummary(std::span<const PowerSessionSample> samples, std::optional<double> maxPowerSampleGap)
    : RunningSummary(maxPowerSampleGap) {
    const PowerSessionSample* latestHelperSample = nullptr;
    for (const auto& observation : observeSession(samples)) {
        ingestStored(observation);
        if (observation.hasProTelemetry) latestHelperSample = observation.sample;
    }
    // Only the latest helper snapshot's time matters: decode that one blob whole.
    if (latestHelperSample)
        if (const auto snapshot =
                PowerSessionCoders::tryDecode<ProTelemetrySnapshot>(*latestHelperSample->proTelemetryData))
            lastProTelemetrySampledAt_ = snapshot->sampledAt;
}

void RunningSummary::ingestStored(std::span<const Observation> block) {
    const PowerSessionSample* latestHelperSample = nullptr;
    for (const auto& observation : block) {
        ingestStored(observation);
        if (observation.hasProTelemetry) latestHelperSample = observation.sample;
    }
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
    ingestBattery(state.battery ? std::optional<std::int64_t>(state.battery->chargePercent) : std::nullopt);

    std::optional<std::int64_t> fanRPM;
    for (const auto& fan : state.fans) fanRPM = std::max<std::int64_t>(fanRPM.value_or(fan.currentRPM), fan.currentRPM);
    std::optional<double> temperature;
    for (const auto& sensor : state.sensors)
        temperature = std::max(temperature.value_or(sensor.temperature), sensor.temperature);
    ingestMaxima(state.thermal.pressure, fanRPM, temperature);

    if (state.network)
        ingestNetwork(state.network->totalBytesInPerSec(), state.network->totalBytesOutPerSec(),
                      state.network->processes, rawValue(state.network->attributionSource), state.timestamp);

    // One sample contributes either the helper's rows or the sampled processes.
    if (proTelemetry && proTelemetry->isAvailable) {
        for (const auto& row : proTelemetry->processes)
            contributors_.addHelperRow(
                row.name, PowerSessionMetrics::helperRowScore(row.energyImpact, row.cpuTimePercent, row.wakeupsPerSecond)
                              .value_or(0));
        lastProTelemetrySampledAt_ = proTelemetry->sampledAt;
    } else {
        for (const auto& activity : processActivities) contributors_.addActivityRow(activity.name, activity.impactScore);
    }
}

void RunningSummary::ingestStored(const Observation& o) {
    const PowerSessionSample& sample = *o.sample;
    ingestPoint(PowerSessionMetrics::storedPowerPointView(o));
    ingestBattery(sample.batteryPercent);
    ingestMaxima(sample.thermalPressure, sample.maxFanRPM, sample.maxTemperature);
    if (o.snapshot && o.snapshot->network) {
        const auto& network = *o.snapshot->network;
        // Anything but "nettop" reads as no attribution.
        ingestNetwork(network.totalBytesInPerSec, network.totalBytesOutPerSec, network.processes,
                      network.attributionSource == "nettop" ? "nettop" : "none", sample.timestamp);
    }
    if (o.hasProTelemetry) {
        for (const auto& row : o.helperRows) contributors_.addHelperRow(row.name, row.score);
    } else {
        for (const auto& row : o.activityRows) contributors_.addActivityRow(row.name, row.score);
    }
}

void RunningSummary::ingestPoint(const PowerSamplePointView& point) {
    ++sampleCount_;
    lastSampleTimestamp_ = point.timestamp;
    segmentAccumulator_.ingest(point);
    if (!point.watts) return;

    const double w = *point.watts;
    ++wattSampleCount_;
    wattSum_ += w;
    if (!minWatts_ || w < *minWatts_) minWatts_ = w;
    if (!maxWatts_ || !(w < *maxWatts_)) maxWatts_ = w;
    if (lastWattSample_) {
        const double dt = std::max(0.0, secondsBetween(lastWattSample_->timestamp, point.timestamp));
        if (!maxPowerSampleGap_ || dt <= *maxPowerSampleGap_)
            totalWattHours_ += (w + lastWattSample_->watts) * 0.5 * dt / 3600;
        else
            hasPowerCoverageGap_ = true;
    }
    lastWattSample_ = TimedWatts{point.timestamp, w};
}

void RunningSummary::ingestBattery(std::optional<std::int64_t> percent) {
    if (!percent) return;
    if (!batteryPercentStart_) batteryPercentStart_ = percent;
    batteryPercentEnd_ = percent;
}

void RunningSummary::ingestMaxima(std::int64_t pressure, std::optional<std::int64_t> fanRPM,
                                  std::optional<double> temperature) {
    maxThermalPressure_ = std::max(maxThermalPressure_, pressure);
    if (fanRPM && (!maxFanRPM_ || *fanRPM > *maxFanRPM_)) maxFanRPM_ = fanRPM;
    if (temperature && (!maxTemperature_ || *temperature > *maxTemperature_)) maxTemperature_ = temperature;
}

void RunningSummary::ingestNetwork(double rateIn, double rateOut, std::span<const NetworkProcessInfo> processes,
                                   std::string_view attributionSource, Date timestamp) {
    peakBytesInPerSec_ = std::max(peakBytesInPerSec_, rateIn);
    peakBytesOutPerSec_ = std::max(peakBytesOutPerSec_, rateOut);
    if (lastNetworkTimestamp_) {
        const double dt = secondsBetween(*lastNetworkTimestamp_, timestamp);
        if (dt > 0 && (!maxPowerSampleGap_ || dt <= *maxPowerSampleGap_)) {
            totalBytesIn_ = saturatingAdd(totalBytesIn_, truncatedBytes(rateIn * dt));
            totalBytesOut_ = saturatingAdd(totalBytesOut_, truncatedBytes(rateOut * dt));
        }
    }
    lastNetworkTimestamp_ = timestamp;
    networkApps_.ingest(processes, attributionSource, timestamp);
}

PowerSessionSummary RunningSummary::materialize(const PowerSession& session) const {
    if (sampleCount_ < 1) return PowerSessionSummary::empty();

    const Date end = session.endedAt ? *session.endedAt : lastSampleTimestamp_.value_or(session.startedAt);
    const double duration = std::max(0.0, secondsBetween(session.startedAt, end));

    auto segments = segmentAccumulator_.closedCopy();
    const auto note = PowerSessionMetrics::energyNote(segments, hasPowerCoverageGap_);
    std::optional<double> averageWatts, totalWattHours;
    if (!note && wattSampleCount_ == 1) {
        averageWatts = wattSum_;
    } else if (!note && wattSampleCount_ >= 2) {
        totalWattHours = totalWattHours_;
        averageWatts = duration > 0 ? totalWattHours_ * 3600 / duration
                                    : wattSum_ / static_cast<double>(wattSampleCount_);
    }

    std::optional<std::int64_t> batteryDelta;
    if (batteryPercentStart_ && batteryPercentEnd_) batteryDelta = saturatingSub(*batteryPercentEnd_, *batteryPercentStart_);

    auto topNetworkApps = networkApps_.materialize(5);
    const auto& empty = PowerSessionSummary::empty();
    return PowerSessionSummary{
        .durationSeconds = duration,
        .sampleCount = sampleCount_,
        .wattSampleCount = wattSampleCount_,
        .averageWatts = averageWatts,
        .averageWattsNote = note,
        .minWatts = minWatts_,
        .maxWatts = maxWatts_,
        .totalWattHours = totalWattHours,
        .totalWattHoursNote = note,
        .batteryPercentStart = batteryPercentStart_,
        .batteryPercentEnd = batteryPercentEnd_,
        .batteryPercentDelta = batteryDelta,
        .maxThermalPressure = maxThermalPressure_,
        .maxTemperature = maxTemperature_,
        .maxFanRPM = maxFanRPM_,
        .powerSegments = std::move(segments),
        .topContributors = contributors_.ranked(),
        .topNetworkApps = topNetworkApps,
        .totalBytesIn = totalBytesIn_,
        .totalBytesOut = totalBytesOut_,
        .peakBytesInPerSec = peakBytesInPerSec_ > 0 ? std::optional<double>(peakBytesInPerSec_) : std::nullopt,
        .peakBytesOutPerSec = peakBytesOutPerSec_ > 0 ? std::optional<double>(peakBytesOutPerSec_) : std::nullopt,
        // The live summary runs no analysis: these stay at their empty values.
        .telemetryChannelNotes = empty.telemetryChannelNotes,
        .samplingConfidence = empty.samplingConfidence,
        .batteryInsights = std::nullopt,
        .chargeBehavior = empty.chargeBehavior,
        .processFamilies = {},
        .measurementOverhead = empty.measurementOverhead,
        .networkSummary = {totalBytesIn_, totalBytesOut_, std::move(topNetworkApps),
                           std::string(PowerSessionMetrics::networkSummaryNote)},
        .thermalSummary = empty.thermalSummary,
        .telemetryConsistencyChecks = {},
    };
}

}  // namespace pylonix
