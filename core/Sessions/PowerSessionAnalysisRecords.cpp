/*
 * Converts each analysis record to and from JSON, and holds the shared default records and the
 * fixed channel notes. Each toJson writes one key per field, and each fromJson reads the same keys
 * back: required for fields that must be present, optional for those that may be missing. fromJson
 * builds the struct with designated initializers, which C++ requires in field declaration order.
 * The keys are the contract for stored results, so renaming one on either side breaks reading the
 * other's output. The empty and notObserved accessors return function-local statics built once on
 * first use and shared by reference.
 */
#include "Sessions/PowerSessionAnalysisRecords.h"

#include <algorithm>

#include "Utilities/JsonCoding.h"

namespace pylonix {

using json::Json;
using std::int64_t;

// ---- dense windows and sampling confidence --------------------------------

Json PowerSessionDenseWindow::toJson() const {
    // Keys match the field names, and fromJson below reads exactly these, so a key changed here
    // must change there too.
    Json o = Json::object();
    json::put(o, "index", index);
    json::put(o, "startedAt", startedAt);
    json::put(o, "endedAt", endedAt);
    json::put(o, "durationSeconds", durationSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "medianIntervalSeconds", medianIntervalSeconds);
    json::put(o, "batteryPercentStart", batteryPercentStart);
    json::put(o, "batteryPercentEnd", batteryPercentEnd);
    json::put(o, "batteryPercentDelta", batteryPercentDelta);
    json::put(o, "averageBatteryDrawWatts", averageBatteryDrawWatts);
    json::put(o, "totalWattHours", totalWattHours);
    json::put(o, "confidence", confidence);
    return o;
}

// Times, counts and confidence are required; the median interval, percents, draw and energy may be
// missing and are read as optional.
PowerSessionDenseWindow PowerSessionDenseWindow::fromJson(const Json& o) {
    return PowerSessionDenseWindow{
        .index = json::required<int64_t>(o, "index"),
        .startedAt = json::required<Date>(o, "startedAt"),
        .endedAt = json::required<Date>(o, "endedAt"),
        .durationSeconds = json::required<double>(o, "durationSeconds"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .medianIntervalSeconds = json::optional<double>(o, "medianIntervalSeconds"),
        .batteryPercentStart = json::optional<int64_t>(o, "batteryPercentStart"),
        .batteryPercentEnd = json::optional<int64_t>(o, "batteryPercentEnd"),
        .batteryPercentDelta = json::optional<int64_t>(o, "batteryPercentDelta"),
        .averageBatteryDrawWatts = json::optional<double>(o, "averageBatteryDrawWatts"),
        .totalWattHours = json::optional<double>(o, "totalWattHours"),
        .confidence = json::required<std::string>(o, "confidence"),
    };
}

// Only these three flags lower energy confidence; any other flag in the list is ignored here.
bool PowerSessionSamplingConfidence::hasLowConfidenceEnergy() const {
    return std::any_of(flags.begin(), flags.end(), [](const std::string& flag) {
        return flag == "long-gaps" || flag == "low-sample-window" || flag == "flat-battery-high-draw";
    });
}

// Every field keeps its default; the instance is built once and shared, so a caller that needs to
// change it must copy it first.
const PowerSessionSamplingConfidence& PowerSessionSamplingConfidence::empty() {
    static const PowerSessionSamplingConfidence value{};
    return value;
}

// Flags and dense windows are written as whole lists, and fromJson requires both keys, so an empty
// list must still be written.
Json PowerSessionSamplingConfidence::toJson() const {
    Json o = Json::object();
    json::put(o, "wallClockDurationSeconds", wallClockDurationSeconds);
    json::put(o, "activeSampledDurationSeconds", activeSampledDurationSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "medianIntervalSeconds", medianIntervalSeconds);
    json::put(o, "gapsOver60Seconds", gapsOver60Seconds);
    json::put(o, "totalGapSeconds", totalGapSeconds);
    json::put(o, "lowSampleWindowCount", lowSampleWindowCount);
    json::put(o, "flags", flags);
    json::put(o, "denseWindows", denseWindows);
    return o;
}

// Unlike the dense windows' percents, every count and duration here is required; only the median
// interval may be missing.
PowerSessionSamplingConfidence PowerSessionSamplingConfidence::fromJson(const Json& o) {
    return PowerSessionSamplingConfidence{
        .wallClockDurationSeconds = json::required<double>(o, "wallClockDurationSeconds"),
        .activeSampledDurationSeconds = json::required<double>(o, "activeSampledDurationSeconds"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .medianIntervalSeconds = json::optional<double>(o, "medianIntervalSeconds"),
        .gapsOver60Seconds = json::required<int64_t>(o, "gapsOver60Seconds"),
        .totalGapSeconds = json::required<double>(o, "totalGapSeconds"),
        .lowSampleWindowCount = json::required<int64_t>(o, "lowSampleWindowCount"),
        .flags = json::required<std::vector<std::string>>(o, "flags"),
        .denseWindows = json::required<std::vector<PowerSessionDenseWindow>>(o, "denseWindows"),
    };
}

// ---- battery runs and insights ---------------------------------------------

Json PowerSessionBatteryRun::toJson() const {
    // Written for every run dischargeRuns returned, weak ones included, so readers tell them apart
    // by confidence.
    Json o = Json::object();
    json::put(o, "index", index);
    json::put(o, "startedAt", startedAt);
    json::put(o, "endedAt", endedAt);
    json::put(o, "durationSeconds", durationSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "batteryPercentStart", batteryPercentStart);
    json::put(o, "batteryPercentEnd", batteryPercentEnd);
    json::put(o, "batteryPercentDelta", batteryPercentDelta);
    json::put(o, "averageDrawWatts", averageDrawWatts);
    json::put(o, "totalWattHours", totalWattHours);
    json::put(o, "estimatedUsableFullBatteryWattHours", estimatedUsableFullBatteryWattHours);
    json::put(o, "confidence", confidence);
    return o;
}

// The percents are required because dischargeRuns drops any stretch missing a start or end
// percent; energy and the full-battery estimate stay optional, as a run can lack either.
PowerSessionBatteryRun PowerSessionBatteryRun::fromJson(const Json& o) {
    return PowerSessionBatteryRun{
        .index = json::required<int64_t>(o, "index"),
        .startedAt = json::required<Date>(o, "startedAt"),
        .endedAt = json::required<Date>(o, "endedAt"),
        .durationSeconds = json::required<double>(o, "durationSeconds"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .batteryPercentStart = json::required<int64_t>(o, "batteryPercentStart"),
        .batteryPercentEnd = json::required<int64_t>(o, "batteryPercentEnd"),
        .batteryPercentDelta = json::required<int64_t>(o, "batteryPercentDelta"),
        .averageDrawWatts = json::required<double>(o, "averageDrawWatts"),
        .totalWattHours = json::optional<double>(o, "totalWattHours"),
        .estimatedUsableFullBatteryWattHours = json::optional<double>(o, "estimatedUsableFullBatteryWattHours"),
        .confidence = json::required<std::string>(o, "confidence"),
    };
}

// The nested discharge runs are written alongside the totals, so one object carries the whole
// battery picture.
Json PowerSessionBatteryCycleInsights::toJson() const {
    Json o = Json::object();
    json::put(o, "totalPercentGained", totalPercentGained);
    json::put(o, "totalPercentDischarged", totalPercentDischarged);
    json::put(o, "netPercent", netPercent);
    json::put(o, "lowestPercent", lowestPercent);
    json::put(o, "highestPercent", highestPercent);
    json::put(o, "dischargeRuns", dischargeRuns);
    json::put(o, "estimatedUsableFullBatteryWattHours", estimatedUsableFullBatteryWattHours);
    json::put(o, "reportedFullChargeCapacityWattHours", reportedFullChargeCapacityWattHours);
    json::put(o, "reportedDesignCapacityWattHours", reportedDesignCapacityWattHours);
    json::put(o, "reportedHealthPercent", reportedHealthPercent);
    json::put(o, "confidence", confidence);
    json::put(o, "note", note);
    return o;
}

// Lowest and highest are read as optional although batteryInsights always fills them; note is
// optional because it is set only when no strong run was found.
PowerSessionBatteryCycleInsights PowerSessionBatteryCycleInsights::fromJson(const Json& o) {
    return PowerSessionBatteryCycleInsights{
        .totalPercentGained = json::required<int64_t>(o, "totalPercentGained"),
        .totalPercentDischarged = json::required<int64_t>(o, "totalPercentDischarged"),
        .netPercent = json::required<int64_t>(o, "netPercent"),
        .lowestPercent = json::optional<int64_t>(o, "lowestPercent"),
        .highestPercent = json::optional<int64_t>(o, "highestPercent"),
        .dischargeRuns = json::required<std::vector<PowerSessionBatteryRun>>(o, "dischargeRuns"),
        .estimatedUsableFullBatteryWattHours = json::optional<double>(o, "estimatedUsableFullBatteryWattHours"),
        .reportedFullChargeCapacityWattHours = json::optional<double>(o, "reportedFullChargeCapacityWattHours"),
        .reportedDesignCapacityWattHours = json::optional<double>(o, "reportedDesignCapacityWattHours"),
        .reportedHealthPercent = json::optional<int64_t>(o, "reportedHealthPercent"),
        .confidence = json::required<std::string>(o, "confidence"),
        .note = json::optional<std::string>(o, "note"),
    };
}

// ---- charge behaviour ------------------------------------------------------

Json PowerSessionChargeRun::toJson() const {
    // Percents and mean input may be empty here, since chargeBehavior keeps a run whatever its
    // percents are.
    Json o = Json::object();
    json::put(o, "index", index);
    json::put(o, "startedAt", startedAt);
    json::put(o, "endedAt", endedAt);
    json::put(o, "elapsedSeconds", elapsedSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "batteryPercentStart", batteryPercentStart);
    json::put(o, "batteryPercentEnd", batteryPercentEnd);
    json::put(o, "averageChargeInputWatts", averageChargeInputWatts);
    json::put(o, "confidence", confidence);
    return o;
}

// Percents and mean input are optional, unlike those of a discharge run; only times, counts and
// confidence must be present.
PowerSessionChargeRun PowerSessionChargeRun::fromJson(const Json& o) {
    return PowerSessionChargeRun{
        .index = json::required<int64_t>(o, "index"),
        .startedAt = json::required<Date>(o, "startedAt"),
        .endedAt = json::required<Date>(o, "endedAt"),
        .elapsedSeconds = json::required<double>(o, "elapsedSeconds"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .batteryPercentStart = json::optional<int64_t>(o, "batteryPercentStart"),
        .batteryPercentEnd = json::optional<int64_t>(o, "batteryPercentEnd"),
        .averageChargeInputWatts = json::optional<double>(o, "averageChargeInputWatts"),
        .confidence = json::required<std::string>(o, "confidence"),
    };
}

// One record per threshold reached, holding the threshold itself rather than the percent actually
// read.
Json PowerSessionChargeMilestone::toJson() const {
    Json o = Json::object();
    json::put(o, "percent", percent);
    json::put(o, "timestamp", timestamp);
    json::put(o, "inputWatts", inputWatts);
    return o;
}

// inputWatts is optional in the record, though chargeBehavior copies it only from observations
// that have charge-input watts.
PowerSessionChargeMilestone PowerSessionChargeMilestone::fromJson(const Json& o) {
    return PowerSessionChargeMilestone{
        .percent = json::required<int64_t>(o, "percent"),
        .timestamp = json::required<Date>(o, "timestamp"),
        .inputWatts = json::optional<double>(o, "inputWatts"),
    };
}

// Returned by chargeBehavior when there are no charging observations: both lists stay empty, and
// the note differs from the one on a populated result.
const PowerSessionChargeBehavior& PowerSessionChargeBehavior::empty() {
    static const PowerSessionChargeBehavior value{
        .note = "Battery charge input is separate from discharge/system draw.",
    };
    return value;
}

Json PowerSessionChargeBehavior::toJson() const {
    Json o = Json::object();
    json::put(o, "chargeRuns", chargeRuns);
    json::put(o, "taperMilestones", taperMilestones);
    json::put(o, "note", note);
    return o;
}

// All three keys are required, so even an empty result must be stored with its empty lists and its
// note.
PowerSessionChargeBehavior PowerSessionChargeBehavior::fromJson(const Json& o) {
    return PowerSessionChargeBehavior{
        .chargeRuns = json::required<std::vector<PowerSessionChargeRun>>(o, "chargeRuns"),
        .taperMilestones = json::required<std::vector<PowerSessionChargeMilestone>>(o, "taperMilestones"),
        .note = json::required<std::string>(o, "note"),
    };
}

// ---- process families and overhead -----------------------------------------

Json PowerSessionProcessFamilySummary::toJson() const {
    // Score and sample count are written as summed by processFamilySummaries; the count is rows,
    // not distinct observations.
    Json o = Json::object();
    json::put(o, "family", family);
    json::put(o, "score", score);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "confidence", confidence);
    json::put(o, "note", note);
    return o;
}

// Every key is required, including the fixed confidence and note texts.
PowerSessionProcessFamilySummary PowerSessionProcessFamilySummary::fromJson(const Json& o) {
    return PowerSessionProcessFamilySummary{
        .family = json::required<std::string>(o, "family"),
        .score = json::required<double>(o, "score"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .confidence = json::required<std::string>(o, "confidence"),
        .note = json::required<std::string>(o, "note"),
    };
}

// Default overhead record: not observed, zero scores, no fraction and no names, with its own note;
// measurementOverheadSummary builds a separate record and uses a different note when the total
// score is zero.
const PowerSessionMeasurementOverhead& PowerSessionMeasurementOverhead::notObserved() {
    static const PowerSessionMeasurementOverhead value{
        .note = "No process impact samples were captured.",
    };
    return value;
}

// overheadFraction is written as an optional, since it is empty when no process score was seen.
Json PowerSessionMeasurementOverhead::toJson() const {
    Json o = Json::object();
    json::put(o, "observed", observed);
    json::put(o, "overheadScore", overheadScore);
    json::put(o, "totalObservedProcessScore", totalObservedProcessScore);
    json::put(o, "overheadFraction", overheadFraction);
    json::put(o, "processNames", processNames);
    json::put(o, "note", note);
    return o;
}

// processNames is required even when empty, and only the fraction may be missing.
PowerSessionMeasurementOverhead PowerSessionMeasurementOverhead::fromJson(const Json& o) {
    return PowerSessionMeasurementOverhead{
        .observed = json::required<bool>(o, "observed"),
        .overheadScore = json::required<double>(o, "overheadScore"),
        .totalObservedProcessScore = json::required<double>(o, "totalObservedProcessScore"),
        .overheadFraction = json::optional<double>(o, "overheadFraction"),
        .processNames = json::required<std::vector<std::string>>(o, "processNames"),
        .note = json::required<std::string>(o, "note"),
    };
}

// ---- network ---------------------------------------------------------------

Json PowerSessionNetworkAppUsage::toJson() const {
    // Byte totals are unsigned 64-bit counts; the peaks are per-second rates kept as doubles.
    Json o = Json::object();
    json::put(o, "name", name);
    json::put(o, "source", source);
    json::put(o, "totalBytesIn", totalBytesIn);
    json::put(o, "totalBytesOut", totalBytesOut);
    json::put(o, "peakBytesInPerSec", peakBytesInPerSec);
    json::put(o, "peakBytesOutPerSec", peakBytesOutPerSec);
    json::put(o, "sampleCount", sampleCount);
    return o;
}

PowerSessionNetworkAppUsage PowerSessionNetworkAppUsage::fromJson(const Json& o) {
    // Totals are read back as unsigned 64-bit, matching the type written, so large counters keep
    // their range.
    return PowerSessionNetworkAppUsage{
        .name = json::required<std::string>(o, "name"),
        .source = json::required<std::string>(o, "source"),
        .totalBytesIn = json::required<std::uint64_t>(o, "totalBytesIn"),
        .totalBytesOut = json::required<std::uint64_t>(o, "totalBytesOut"),
        .peakBytesInPerSec = json::required<double>(o, "peakBytesInPerSec"),
        .peakBytesOutPerSec = json::required<double>(o, "peakBytesOutPerSec"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
    };
}

// topMovers is a list of per-app records, each written with the keys above.
Json PowerSessionNetworkSummary::toJson() const {
    Json o = Json::object();
    json::put(o, "totalBytesIn", totalBytesIn);
    json::put(o, "totalBytesOut", totalBytesOut);
    json::put(o, "topMovers", topMovers);
    json::put(o, "note", note);
    return o;
}

// Every key is required, the note and the topMovers list included.
PowerSessionNetworkSummary PowerSessionNetworkSummary::fromJson(const Json& o) {
    return PowerSessionNetworkSummary{
        .totalBytesIn = json::required<std::uint64_t>(o, "totalBytesIn"),
        .totalBytesOut = json::required<std::uint64_t>(o, "totalBytesOut"),
        .topMovers = json::required<std::vector<PowerSessionNetworkAppUsage>>(o, "topMovers"),
        .note = json::required<std::string>(o, "note"),
    };
}

// ---- thermal -----------------------------------------------------------------

Json PowerSessionThermalPressureState::toJson() const {
    // A state name with the number of samples counted for it.
    Json o = Json::object();
    json::put(o, "state", state);
    json::put(o, "sampleCount", sampleCount);
    return o;
}

// Both the state and its count must be present.
PowerSessionThermalPressureState PowerSessionThermalPressureState::fromJson(const Json& o) {
    return PowerSessionThermalPressureState{
        .state = json::required<std::string>(o, "state"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
    };
}

// With no thermal samples the verdict defaults to cool; every temperature and fan field stays
// empty, and the pressure fields keep their defaults.
const PowerSessionThermalSummary& PowerSessionThermalSummary::empty() {
    static const PowerSessionThermalSummary value{
        .verdict = "cool",
        .note = "No thermal samples were captured.",
    };
    return value;
}

Json PowerSessionThermalSummary::toJson() const {
    Json o = Json::object();
    json::put(o, "maxTemperatureCelsius", maxTemperatureCelsius);
    json::put(o, "medianMaxSensorTemperatureCelsius", medianMaxSensorTemperatureCelsius);
    json::put(o, "p95MaxSensorTemperatureCelsius", p95MaxSensorTemperatureCelsius);
    json::put(o, "maxFanRPM", maxFanRPM);
    json::put(o, "maxThermalPressure", maxThermalPressure);
    json::put(o, "pressureStates", pressureStates);
    json::put(o, "thermalPressureWasTriggered", thermalPressureWasTriggered);
    json::put(o, "verdict", verdict);
    json::put(o, "note", note);
    return o;
}

// Only the readings may be absent; maximum pressure, the per-state counts, the triggered flag,
// verdict and note must all be present.
PowerSessionThermalSummary PowerSessionThermalSummary::fromJson(const Json& o) {
    return PowerSessionThermalSummary{
        .maxTemperatureCelsius = json::optional<double>(o, "maxTemperatureCelsius"),
        .medianMaxSensorTemperatureCelsius = json::optional<double>(o, "medianMaxSensorTemperatureCelsius"),
        .p95MaxSensorTemperatureCelsius = json::optional<double>(o, "p95MaxSensorTemperatureCelsius"),
        .maxFanRPM = json::optional<int64_t>(o, "maxFanRPM"),
        .maxThermalPressure = json::required<int64_t>(o, "maxThermalPressure"),
        .pressureStates = json::required<std::vector<PowerSessionThermalPressureState>>(o, "pressureStates"),
        .thermalPressureWasTriggered = json::required<bool>(o, "thermalPressureWasTriggered"),
        .verdict = json::required<std::string>(o, "verdict"),
        .note = json::required<std::string>(o, "note"),
    };
}

// ---- consistency checks and channel notes ----------------------------------

Json PowerSessionTelemetryConsistencyCheck::toJson() const {
    // The code is the stable identifier; the message is text for display.
    Json o = Json::object();
    json::put(o, "code", code);
    json::put(o, "severity", severity);
    json::put(o, "message", message);
    json::put(o, "sampleCount", sampleCount);
    return o;
}

// All four keys are required, the sample count included.
PowerSessionTelemetryConsistencyCheck PowerSessionTelemetryConsistencyCheck::fromJson(const Json& o) {
    return PowerSessionTelemetryConsistencyCheck{
        .code = json::required<std::string>(o, "code"),
        .severity = json::required<std::string>(o, "severity"),
        .message = json::required<std::string>(o, "message"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
    };
}

// Describes how far one telemetry channel can be trusted and how it must not be combined with
// others.
Json PowerSessionTelemetryChannelNote::toJson() const {
    Json o = Json::object();
    json::put(o, "channel", channel);
    json::put(o, "trustLevel", trustLevel);
    json::put(o, "meaning", meaning);
    json::put(o, "caution", caution);
    return o;
}

PowerSessionTelemetryChannelNote PowerSessionTelemetryChannelNote::fromJson(const Json& o) {
    return PowerSessionTelemetryChannelNote{
        .channel = json::required<std::string>(o, "channel"),
        .trustLevel = json::required<std::string>(o, "trustLevel"),
        .meaning = json::required<std::string>(o, "meaning"),
        .caution = json::required<std::string>(o, "caution"),
    };
}

// Fixed descriptions of each telemetry channel, built once and kept for the program's life. Each
// entry is positional: channel, trust level, meaning, caution. Reordering the struct's fields
// would therefore swap the texts without any error.
const std::vector<PowerSessionTelemetryChannelNote>& PowerSessionAnalysis::telemetryChannelNotes() {
    static const std::vector<PowerSessionTelemetryChannelNote> notes{
        {"Battery terminal draw", "best whole-system truth while unplugged",
         "power_supply negative watts while AC is disconnected; closest no-sudo whole-system draw estimate.",
         "Only comparable with other battery-discharge windows, not charge-input or RAPL silicon watts."},
        {"Battery charge input", "battery-flow measurement",
         "power_supply positive watts flowing into the battery while charging.",
         "This is charge rate, not total system load."},
        {"RAPL silicon power", "partial component subtotal",
         "CPU/GPU/ANE/DRAM energy counters when RAPL exposes the channels.",
         "May be incomplete or undercounted; do not average with battery-terminal whole-system draw."},
        {"Helper process impact", "relative attribution",
         "Observed process energy-impact style scores from the privileged helper.",
         "Treat as relative process ranking, not validated per-process Wh."},
        {"Unattributed power", "residual estimate", "Battery draw minus observed silicon subtotal while unplugged.",
         "Not measured display power; it absorbs missing silicon channels and every non-silicon load."},
    };
    return notes;
}

}  // namespace pylonix
