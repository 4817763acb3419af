/*
 * Declares the value records that a session analysis fills in, several nesting others. Dense
 * windows sit inside the sampling confidence, discharge runs inside the battery insights, and
 * charge runs and milestones inside the charge behavior. Per-app usage sits inside the network
 * summary, and pressure states inside the thermal summary. Each record's members() visits its
 * fields with their keys, and toJson/fromJson, defined in the .cpp, code through that table.
 * Records listed in vectors carry an id() that names a row. Only json_fwd.hpp is included, so
 * files that use the records need not pull in the whole JSON library.
 */
#pragma once
// Result records of a session's analysis. Each is a plain value that codes
// to a JSON object keyed by its field names, through its member table
// (JsonCoding.h); absent optionals are left out and every other field is
// required on reading.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utilities/Date.h"

namespace pylonix {

// A window with start and end dates, a sample count and optional battery figures; these are held
// in PowerSessionSamplingConfidence::denseWindows.
struct PowerSessionDenseWindow {
    std::int64_t index = 0;
    Date startedAt{};
    Date endedAt{};
    double durationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::optional<double> medianIntervalSeconds{};
    std::optional<std::int64_t> batteryPercentStart{};
    std::optional<std::int64_t> batteryPercentEnd{};
    // Stored on its own: nothing here derives it from the start and end percents or checks that it
    // matches them.
    std::optional<std::int64_t> batteryPercentDelta{};
    std::optional<double> averageBatteryDrawWatts{};
    std::optional<double> totalWattHours{};
    std::string confidence{};  // "dense", "low-sample", "suspect-flat-battery"

    // Defaulted, so it compares every field, the confidence text included; two windows that differ
    // only in that text are unequal.
    bool operator==(const PowerSessionDenseWindow&) const = default;
    // The index doubles as the row identity, and nothing here checks that it is unique.
    std::int64_t id() const { return index; }

    // visit receives each key with a const reference to its field. A field left out of this list
    // is not coded, and renaming a key string changes the key that JSON must carry to be read.
    template <class Visit>
    void members(Visit&& visit) const {
        visit("index", index);
        visit("startedAt", startedAt);
        visit("endedAt", endedAt);
        visit("durationSeconds", durationSeconds);
        visit("sampleCount", sampleCount);
        visit("medianIntervalSeconds", medianIntervalSeconds);
        visit("batteryPercentStart", batteryPercentStart);
        visit("batteryPercentEnd", batteryPercentEnd);
        visit("batteryPercentDelta", batteryPercentDelta);
        visit("averageBatteryDrawWatts", averageBatteryDrawWatts);
        visit("totalWattHours", totalWattHours);
        visit("confidence", confidence);
    }
    // Defined in the .cpp through PYLONIX_JSON_RECORD, like the toJson/fromJson pair of every
    // record below.
    nlohmann::json toJson() const;
    static PowerSessionDenseWindow fromJson(const nlohmann::json& object);
};

// Session-wide sampling figures and flags, with the dense windows nested inside.
struct PowerSessionSamplingConfidence {
    double wallClockDurationSeconds = 0;
    double activeSampledDurationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::optional<double> medianIntervalSeconds{};
    std::int64_t gapsOver60Seconds = 0;
    double totalGapSeconds = 0;
    std::int64_t lowSampleWindowCount = 0;
    // Free-form tags: hasLowConfidenceEnergyForTesting looks for three of them by exact text, and
    // nothing here stops duplicates.
    std::vector<std::string> flags{};
    // Each window is coded as a nested object through its own member table.
    std::vector<PowerSessionDenseWindow> denseWindows{};

    bool operator==(const PowerSessionSamplingConfidence&) const = default;

    // "long-gaps", "low-sample-window" or "flat-battery-high-draw" flagged.
    bool hasLowConfidenceEnergyForTesting() const;
    // One shared, all-default instance built on first use; copy it before changing anything.
    static const PowerSessionSamplingConfidence& empty();

    template <class Visit>
    void members(Visit&& visit) const {
        visit("wallClockDurationSeconds", wallClockDurationSeconds);
        visit("activeSampledDurationSeconds", activeSampledDurationSeconds);
        visit("sampleCount", sampleCount);
        visit("medianIntervalSeconds", medianIntervalSeconds);
        visit("gapsOver60Seconds", gapsOver60Seconds);
        visit("totalGapSeconds", totalGapSeconds);
        visit("lowSampleWindowCount", lowSampleWindowCount);
        visit("flags", flags);
        visit("denseWindows", denseWindows);
    }
    nlohmann::json toJson() const;
    static PowerSessionSamplingConfidence fromJson(const nlohmann::json& object);
};

// Like a dense window, but its battery percents and average draw are plain values, so reading JSON
// requires all four of those keys.
struct PowerSessionBatteryRun {
    std::int64_t index = 0;
    Date startedAt{};
    Date endedAt{};
    double durationSeconds = 0;
    std::int64_t sampleCount = 0;
    std::int64_t batteryPercentStart = 0;
    std::int64_t batteryPercentEnd = 0;
    std::int64_t batteryPercentDelta = 0;
    double averageDrawWatts = 0;
    std::optional<double> totalWattHours{};
    std::optional<double> estimatedUsableFullBatteryWattHours{};
    std::string confidence{};  // "strong" or "low"

    bool operator==(const PowerSessionBatteryRun&) const = default;
    std::int64_t id() const { return index; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("index", index);
        visit("startedAt", startedAt);
        visit("endedAt", endedAt);
        visit("durationSeconds", durationSeconds);
        visit("sampleCount", sampleCount);
        visit("batteryPercentStart", batteryPercentStart);
        visit("batteryPercentEnd", batteryPercentEnd);
        visit("batteryPercentDelta", batteryPercentDelta);
        visit("averageDrawWatts", averageDrawWatts);
        visit("totalWattHours", totalWattHours);
        visit("estimatedUsableFullBatteryWattHours", estimatedUsableFullBatteryWattHours);
        visit("confidence", confidence);
    }
    nlohmann::json toJson() const;
    static PowerSessionBatteryRun fromJson(const nlohmann::json& object);
};

// Totals plus the list of discharge runs; netPercent is stored next to the gained and discharged
// totals rather than computed from them here.
struct PowerSessionBatteryCycleInsights {
    std::int64_t totalPercentGained = 0;
    std::int64_t totalPercentDischarged = 0;
    std::int64_t netPercent = 0;
    std::optional<std::int64_t> lowestPercent{};
    std::optional<std::int64_t> highestPercent{};
    std::vector<PowerSessionBatteryRun> dischargeRuns{};
    std::optional<double> estimatedUsableFullBatteryWattHours{};
    std::optional<double> reportedFullChargeCapacityWattHours{};
    std::optional<double> reportedDesignCapacityWattHours{};
    std::optional<std::int64_t> reportedHealthPercent{};
    std::string confidence{};
    // Optional here, while every other record's note is a plain string that must be present when
    // read.
    std::optional<std::string> note{};

    bool operator==(const PowerSessionBatteryCycleInsights&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("totalPercentGained", totalPercentGained);
        visit("totalPercentDischarged", totalPercentDischarged);
        visit("netPercent", netPercent);
        visit("lowestPercent", lowestPercent);
        visit("highestPercent", highestPercent);
        visit("dischargeRuns", dischargeRuns);
        visit("estimatedUsableFullBatteryWattHours", estimatedUsableFullBatteryWattHours);
        visit("reportedFullChargeCapacityWattHours", reportedFullChargeCapacityWattHours);
        visit("reportedDesignCapacityWattHours", reportedDesignCapacityWattHours);
        visit("reportedHealthPercent", reportedHealthPercent);
        visit("confidence", confidence);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionBatteryCycleInsights fromJson(const nlohmann::json& object);
};

// Uses the key elapsedSeconds where the other run records use durationSeconds.
struct PowerSessionChargeRun {
    std::int64_t index = 0;
    Date startedAt{};
    Date endedAt{};
    double elapsedSeconds = 0;
    std::int64_t sampleCount = 0;
    std::optional<std::int64_t> batteryPercentStart{};
    std::optional<std::int64_t> batteryPercentEnd{};
    std::optional<double> averageChargeInputWatts{};
    std::string confidence{};  // "observed" or "low-sample"

    bool operator==(const PowerSessionChargeRun&) const = default;
    std::int64_t id() const { return index; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("index", index);
        visit("startedAt", startedAt);
        visit("endedAt", endedAt);
        visit("elapsedSeconds", elapsedSeconds);
        visit("sampleCount", sampleCount);
        visit("batteryPercentStart", batteryPercentStart);
        visit("batteryPercentEnd", batteryPercentEnd);
        visit("averageChargeInputWatts", averageChargeInputWatts);
        visit("confidence", confidence);
    }
    nlohmann::json toJson() const;
    static PowerSessionChargeRun fromJson(const nlohmann::json& object);
};

struct PowerSessionChargeMilestone {
    std::int64_t percent = 0;
    Date timestamp{};
    std::optional<double> inputWatts{};

    bool operator==(const PowerSessionChargeMilestone&) const = default;
    // The percent is the row identity, so two milestones at the same percent share an id.
    std::int64_t id() const { return percent; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("percent", percent);
        visit("timestamp", timestamp);
        visit("inputWatts", inputWatts);
    }
    nlohmann::json toJson() const;
    static PowerSessionChargeMilestone fromJson(const nlohmann::json& object);
};

// Holds the charge runs and the taper milestones, each coded as a nested array of objects.
struct PowerSessionChargeBehavior {
    std::vector<PowerSessionChargeRun> chargeRuns{};
    std::vector<PowerSessionChargeMilestone> taperMilestones{};
    std::string note{};

    bool operator==(const PowerSessionChargeBehavior&) const = default;

    // A shared instance with both lists empty and a fixed note about charge input versus discharge
    // draw.
    static const PowerSessionChargeBehavior& empty();

    template <class Visit>
    void members(Visit&& visit) const {
        visit("chargeRuns", chargeRuns);
        visit("taperMilestones", taperMilestones);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionChargeBehavior fromJson(const nlohmann::json& object);
};

struct PowerSessionProcessFamilySummary {
    std::string family{};
    double score = 0;
    std::int64_t sampleCount = 0;
    std::string confidence{};
    std::string note{};

    bool operator==(const PowerSessionProcessFamilySummary&) const = default;
    // Returns a reference into the record, so it is valid only while the record lives.
    const std::string& id() const { return family; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("family", family);
        visit("score", score);
        visit("sampleCount", sampleCount);
        visit("confidence", confidence);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionProcessFamilySummary fromJson(const nlohmann::json& object);
};

struct PowerSessionMeasurementOverhead {
    bool observed = false;
    double overheadScore = 0;
    double totalObservedProcessScore = 0;
    // Nothing here ties it to overheadScore or totalObservedProcessScore; whoever fills the record
    // sets it or leaves it absent.
    std::optional<double> overheadFraction{};
    std::vector<std::string> processNames{};
    std::string note{};

    bool operator==(const PowerSessionMeasurementOverhead&) const = default;

    // Nothing observed: both scores 0, no fraction, no names, the note
    // "No process impact samples were captured.".
    static const PowerSessionMeasurementOverhead& notObserved();

    template <class Visit>
    void members(Visit&& visit) const {
        visit("observed", observed);
        visit("overheadScore", overheadScore);
        visit("totalObservedProcessScore", totalObservedProcessScore);
        visit("overheadFraction", overheadFraction);
        visit("processNames", processNames);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionMeasurementOverhead fromJson(const nlohmann::json& object);
};

// One process's network usage over a session.
struct PowerSessionNetworkAppUsage {
    std::string name{};
    std::string source{};  // the attribution source
    std::uint64_t totalBytesIn = 0;
    std::uint64_t totalBytesOut = 0;
    double peakBytesInPerSec = 0;
    double peakBytesOutPerSec = 0;
    std::int64_t sampleCount = 0;

    bool operator==(const PowerSessionNetworkAppUsage&) const = default;
    // Joins name and source with a hyphen: name "sync" and source "proc" give "sync-proc". A fresh
    // string is built on each call.
    std::string id() const { return name + "-" + source; }
    // Saturates at the 64-bit limit rather than wrapping.
    std::uint64_t totalBytes() const {
        // Compares against the headroom instead of adding first, so the overflowing sum is never
        // formed. For example, in = 3 and out = 4 gives 7, while in = UINT64_MAX - 5 and out = 10
        // gives UINT64_MAX.
        return totalBytesIn > UINT64_MAX - totalBytesOut ? UINT64_MAX : totalBytesIn + totalBytesOut;
    }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("name", name);
        visit("source", source);
        visit("totalBytesIn", totalBytesIn);
        visit("totalBytesOut", totalBytesOut);
        visit("peakBytesInPerSec", peakBytesInPerSec);
        visit("peakBytesOutPerSec", peakBytesOutPerSec);
        visit("sampleCount", sampleCount);
    }
    nlohmann::json toJson() const;
    static PowerSessionNetworkAppUsage fromJson(const nlohmann::json& object);
};

// The totals are fields of their own, not summed from topMovers here, and they have no saturating
// helper like totalBytes().
struct PowerSessionNetworkSummary {
    std::uint64_t totalBytesIn = 0;
    std::uint64_t totalBytesOut = 0;
    // Each mover is coded through PowerSessionNetworkAppUsage's own member table, so its id() and
    // totalBytes() are not written.
    std::vector<PowerSessionNetworkAppUsage> topMovers{};
    std::string note{};

    bool operator==(const PowerSessionNetworkSummary&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("totalBytesIn", totalBytesIn);
        visit("totalBytesOut", totalBytesOut);
        visit("topMovers", topMovers);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionNetworkSummary fromJson(const nlohmann::json& object);
};

// A pressure state's text with its sample count; the text, returned by reference, is the row
// identity.
struct PowerSessionThermalPressureState {
    std::string state{};
    std::int64_t sampleCount = 0;

    bool operator==(const PowerSessionThermalPressureState&) const = default;
    const std::string& id() const { return state; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("state", state);
        visit("sampleCount", sampleCount);
    }
    nlohmann::json toJson() const;
    static PowerSessionThermalPressureState fromJson(const nlohmann::json& object);
};

// Thermal figures for a session: every temperature and the fan speed are optional, while
// maxThermalPressure defaults to 0 and is always written.
struct PowerSessionThermalSummary {
    std::optional<double> maxTemperatureCelsius{};
    std::optional<double> medianMaxSensorTemperatureCelsius{};
    std::optional<double> p95MaxSensorTemperatureCelsius{};
    std::optional<std::int64_t> maxFanRPM{};
    std::int64_t maxThermalPressure = 0;
    std::vector<PowerSessionThermalPressureState> pressureStates{};
    // A separate flag, not derived here from maxThermalPressure or pressureStates.
    bool thermalPressureWasTriggered = false;
    std::string verdict{};  // "thermally-constrained", "warm-not-constrained", "cool"
    std::string note{};

    bool operator==(const PowerSessionThermalSummary&) const = default;

    // A shared instance with no readings, the verdict "cool" and a note that nothing was captured.
    static const PowerSessionThermalSummary& empty();

    template <class Visit>
    void members(Visit&& visit) const {
        visit("maxTemperatureCelsius", maxTemperatureCelsius);
        visit("medianMaxSensorTemperatureCelsius", medianMaxSensorTemperatureCelsius);
        visit("p95MaxSensorTemperatureCelsius", p95MaxSensorTemperatureCelsius);
        visit("maxFanRPM", maxFanRPM);
        visit("maxThermalPressure", maxThermalPressure);
        visit("pressureStates", pressureStates);
        visit("thermalPressureWasTriggered", thermalPressureWasTriggered);
        visit("verdict", verdict);
        visit("note", note);
    }
    nlohmann::json toJson() const;
    static PowerSessionThermalSummary fromJson(const nlohmann::json& object);
};

// A named check with its severity, message and sample count; the code is the row identity.
struct PowerSessionTelemetryConsistencyCheck {
    std::string code{};
    std::string severity{};  // "warning" or "info"
    std::string message{};
    std::int64_t sampleCount = 0;

    bool operator==(const PowerSessionTelemetryConsistencyCheck&) const = default;
    const std::string& id() const { return code; }

    template <class Visit>
    void members(Visit&& visit) const {
        visit("code", code);
        visit("severity", severity);
        visit("message", message);
        visit("sampleCount", sampleCount);
    }
    nlohmann::json toJson() const;
    static PowerSessionTelemetryConsistencyCheck fromJson(const nlohmann::json& object);
};

// Has no id(); the fixed table in PowerSessionAnalysis::telemetryChannelNotes() holds five of
// these records.
struct PowerSessionTelemetryChannelNote {
    std::string channel{};
    std::string trustLevel{};
    std::string meaning{};
    std::string caution{};

    bool operator==(const PowerSessionTelemetryChannelNote&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("channel", channel);
        visit("trustLevel", trustLevel);
        visit("meaning", meaning);
        visit("caution", caution);
    }
    nlohmann::json toJson() const;
    static PowerSessionTelemetryChannelNote fromJson(const nlohmann::json& object);
};

namespace PowerSessionAnalysis {
// The fixed caveats of the five power channels, carried by every summary.
const std::vector<PowerSessionTelemetryChannelNote>& telemetryChannelNotes();
}  // namespace PowerSessionAnalysis

}  // namespace pylonix
