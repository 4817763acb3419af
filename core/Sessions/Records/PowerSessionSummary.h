#pragma once
// Everything stated about one recorded session once analysed, with its row
// records. Reading is tolerant: summaries written before the newer members
// existed decode with defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Utilities/Date.h"
#include "Utilities/JsonMembers.h"

namespace pylonix {

// A run of consecutive samples with one power-source kind and AC state.
struct PowerSessionPowerSegment {
    std::int64_t index = 0;
    std::string sourceKind{};
    std::string sourceLabel{};
    std::optional<bool> acConnected{};
    Date startedAt{};
    Date endedAt{};
    double durationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::int64_t wattSampleCount = 0;
    std::optional<double> averageWatts{};
    std::optional<double> minWatts{};
    std::optional<double> maxWatts{};
    std::optional<double> totalWattHours{};
    std::optional<std::int64_t> batteryPercentStart{};
    std::optional<std::int64_t> batteryPercentEnd{};
    std::optional<std::int64_t> batteryPercentDelta{};

    bool operator==(const PowerSessionPowerSegment&) const = default;
    std::int64_t id() const { return index; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("index", index);
        visit("sourceKind", sourceKind);
        visit("sourceLabel", sourceLabel);
        visit("acConnected", acConnected);
        visit("startedAt", startedAt);
        visit("endedAt", endedAt);
        visit("durationSeconds", durationSeconds);
        visit("sampleCount", sampleCount);
        visit("wattSampleCount", wattSampleCount);
        visit("averageWatts", averageWatts);
        visit("minWatts", minWatts);
        visit("maxWatts", maxWatts);
        visit("totalWattHours", totalWattHours);
        visit("batteryPercentStart", batteryPercentStart);
        visit("batteryPercentEnd", batteryPercentEnd);
        visit("batteryPercentDelta", batteryPercentDelta);
    }
    nlohmann::json toJson() const;
    static PowerSessionPowerSegment fromJson(const nlohmann::json& object);
};

// One top-process row of a session.
struct PowerSessionContributor {
    std::string name{};
    std::string source{};  // "powermetrics" (the helper) or "/proc"; older sessions hold another name for the latter
    double score = 0;
    std::string confidence{};  // "derived" or "estimated"
    bool isAggregate = false;  // stands for a group of processes

    bool operator==(const PowerSessionContributor&) const = default;
    std::string id() const { return name + "-" + source; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("name", name);
        visit("source", source);
        visit("score", score);
        visit("confidence", confidence);
        visit("isAggregate", isAggregate, json::orDefault);
    }
    nlohmann::json toJson() const;
    static PowerSessionContributor fromJson(const nlohmann::json& object);
};

struct PowerSessionSummary;

// What a list of sessions shows of a summary on one line (the command's
// list, a History row), kept on its own so that a list reads nothing else.
struct PowerSessionListFigures {
    double durationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::optional<double> averageWatts{};
    std::optional<std::string> averageWattsNote{};
    std::optional<double> totalWattHours{};
    std::optional<std::string> totalWattHoursNote{};
    std::optional<std::int64_t> batteryPercentDelta{};
    std::int64_t powerSegmentCount = 0;
    std::int64_t unreadableSampleCount = 0;

    bool operator==(const PowerSessionListFigures&) const = default;
    static PowerSessionListFigures of(const PowerSessionSummary& summary);
};

struct PowerSessionSummary {
    double durationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::int64_t wattSampleCount = 0;
    std::optional<double> averageWatts{};
    std::optional<std::string> averageWattsNote{};
    std::optional<double> minWatts{};
    std::optional<double> maxWatts{};
    std::optional<double> totalWattHours{};
    std::optional<std::string> totalWattHoursNote{};
    std::optional<std::int64_t> batteryPercentStart{};
    std::optional<std::int64_t> batteryPercentEnd{};
    std::optional<std::int64_t> batteryPercentDelta{};
    std::int64_t maxThermalPressure = 0;
    std::optional<double> maxTemperature{};
    std::optional<std::int64_t> maxFanRPM{};
    std::vector<PowerSessionPowerSegment> powerSegments{};
    std::vector<PowerSessionContributor> topContributors{};
    std::vector<PowerSessionNetworkAppUsage> topNetworkApps{};
    std::uint64_t totalBytesIn = 0;
    std::uint64_t totalBytesOut = 0;
    std::optional<double> peakBytesInPerSec{};
    std::optional<double> peakBytesOutPerSec{};
    std::vector<PowerSessionTelemetryChannelNote> telemetryChannelNotes{};
    PowerSessionSamplingConfidence samplingConfidence{};
    std::optional<PowerSessionBatteryCycleInsights> batteryInsights{};
    PowerSessionChargeBehavior chargeBehavior{};
    std::vector<PowerSessionProcessFamilySummary> processFamilies{};
    PowerSessionMeasurementOverhead measurementOverhead{};
    PowerSessionNetworkSummary networkSummary{};
    PowerSessionThermalSummary thermalSummary{};
    std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks{};
    // Stored samples left out of every figure above because they could not
    // be read (see readableSample); sampleCount counts only the others.
    std::int64_t unreadableSampleCount = 0;

    bool operator==(const PowerSessionSummary&) const = default;

    // The network note of the empty summary and of the reading default.
    static constexpr const char* defaultNetworkNote =
        "Network totals are observed counter deltas/maxes, not power causality.";

    // The summary of a session without samples.
    static const PowerSessionSummary& empty();

    // durationSeconds / (sampleCount - 1) for at least two samples over a
    // positive duration.
    std::optional<double> effectiveSampleInterval() const;

    // The object the session command prints: the record's coding (dates as
    // whole-second text, a number that is not finite kept, for the printer
    // to refuse) with the derived "effectiveSampleInterval".
    nlohmann::json printedObject() const;

    // Only durationSeconds, sampleCount, wattSampleCount and
    // maxThermalPressure are required; the rest default when missing or
    // null, but a member that is present and broken fails the whole summary.
    // Read in this order, so a default may use the members read before it.
    template <class Visit>
    void members(Visit&& visit) const {
        visit("durationSeconds", durationSeconds);
        visit("sampleCount", sampleCount);
        visit("wattSampleCount", wattSampleCount);
        visit("averageWatts", averageWatts);
        visit("averageWattsNote", averageWattsNote);
        visit("minWatts", minWatts);
        visit("maxWatts", maxWatts);
        visit("totalWattHours", totalWattHours);
        visit("totalWattHoursNote", totalWattHoursNote);
        visit("batteryPercentStart", batteryPercentStart);
        visit("batteryPercentEnd", batteryPercentEnd);
        visit("batteryPercentDelta", batteryPercentDelta);
        visit("maxThermalPressure", maxThermalPressure);
        visit("maxTemperature", maxTemperature);
        visit("maxFanRPM", maxFanRPM);
        visit("powerSegments", powerSegments, json::orDefault);
        visit("topContributors", topContributors, json::orDefault);
        visit("topNetworkApps", topNetworkApps, json::orDefault);
        visit("totalBytesIn", totalBytesIn, json::orDefault);
        visit("totalBytesOut", totalBytesOut, json::orDefault);
        visit("peakBytesInPerSec", peakBytesInPerSec);
        visit("peakBytesOutPerSec", peakBytesOutPerSec);
        visit("telemetryChannelNotes", telemetryChannelNotes, json::orElse(&PowerSessionAnalysis::telemetryChannelNotes));
        visit("samplingConfidence", samplingConfidence, json::orDefault);
        visit("batteryInsights", batteryInsights);
        visit("chargeBehavior", chargeBehavior, json::orElse(&PowerSessionChargeBehavior::empty));
        visit("processFamilies", processFamilies, json::orDefault);
        visit("measurementOverhead", measurementOverhead, json::orElse(&PowerSessionMeasurementOverhead::notObserved));
        // Without its own object, the network summary of the totals and rows read above.
        visit("networkSummary", networkSummary, json::orElse([this] {
                  return PowerSessionNetworkSummary{totalBytesIn, totalBytesOut, topNetworkApps, defaultNetworkNote};
              }));
        visit("thermalSummary", thermalSummary, json::orElse(&PowerSessionThermalSummary::empty));
        visit("telemetryConsistencyChecks", telemetryConsistencyChecks, json::orDefault);
        // Written only where samples were left out, so an undamaged session's
        // summary keeps the form it had before this count existed.
        visit("unreadableSampleCount", unreadableSampleCount, json::omittedWhenEmpty);
    }
    nlohmann::json toJson() const;
    static PowerSessionSummary fromJson(const nlohmann::json& object);
};

}  // namespace pylonix
