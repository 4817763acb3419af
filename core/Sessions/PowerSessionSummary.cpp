/*
 * Converts a power session's summary, its power segments and its contributors to and from JSON
 * objects, and supplies a shared empty summary and the effective sample interval. Each toJson
 * writes one key per field under the field's own name, and the matching fromJson reads those same
 * keys back. Keys read with json::required must be present. Those read with json::optional or
 * json::withDefault may be missing, and then come back absent or set to the given default.
 */
#include "Sessions/PowerSessionSummary.h"

#include "Utilities/JsonCoding.h"

namespace pylonix {

using json::Json;
using std::int64_t;

// Keys match the field names one to one, and fromJson reads the same set, so a key renamed here
// must be renamed there too or the round trip breaks.
Json PowerSessionPowerSegment::toJson() const {
    Json o = Json::object();
    json::put(o, "index", index);
    json::put(o, "sourceKind", sourceKind);
    json::put(o, "sourceLabel", sourceLabel);
    json::put(o, "acConnected", acConnected);
    json::put(o, "startedAt", startedAt);
    json::put(o, "endedAt", endedAt);
    json::put(o, "durationSeconds", durationSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "wattSampleCount", wattSampleCount);
    json::put(o, "averageWatts", averageWatts);
    json::put(o, "minWatts", minWatts);
    json::put(o, "maxWatts", maxWatts);
    json::put(o, "totalWattHours", totalWattHours);
    json::put(o, "batteryPercentStart", batteryPercentStart);
    json::put(o, "batteryPercentEnd", batteryPercentEnd);
    json::put(o, "batteryPercentDelta", batteryPercentDelta);
    return o;
}

// Designated initialisers must follow the struct's member order. Only acConnected, the four watt
// figures and the three battery percentages may be missing; every other key is read as required.
PowerSessionPowerSegment PowerSessionPowerSegment::fromJson(const Json& o) {
    return PowerSessionPowerSegment{
        .index = json::required<int64_t>(o, "index"),
        .sourceKind = json::required<std::string>(o, "sourceKind"),
        .sourceLabel = json::required<std::string>(o, "sourceLabel"),
        .acConnected = json::optional<bool>(o, "acConnected"),
        .startedAt = json::required<Date>(o, "startedAt"),
        .endedAt = json::required<Date>(o, "endedAt"),
        .durationSeconds = json::required<double>(o, "durationSeconds"),
        .sampleCount = json::required<int64_t>(o, "sampleCount"),
        .wattSampleCount = json::required<int64_t>(o, "wattSampleCount"),
        .averageWatts = json::optional<double>(o, "averageWatts"),
        .minWatts = json::optional<double>(o, "minWatts"),
        .maxWatts = json::optional<double>(o, "maxWatts"),
        .totalWattHours = json::optional<double>(o, "totalWattHours"),
        .batteryPercentStart = json::optional<int64_t>(o, "batteryPercentStart"),
        .batteryPercentEnd = json::optional<int64_t>(o, "batteryPercentEnd"),
        .batteryPercentDelta = json::optional<int64_t>(o, "batteryPercentDelta"),
    };
}

Json PowerSessionContributor::toJson() const {
    Json o = Json::object();
    json::put(o, "name", name);
    json::put(o, "source", source);
    json::put(o, "score", score);
    json::put(o, "confidence", confidence);
    json::put(o, "isAggregate", isAggregate);
    return o;
}

// isAggregate alone has a default, so a contributor object without it reads as not aggregate; the
// other four keys are read as required.
PowerSessionContributor PowerSessionContributor::fromJson(const Json& o) {
    return PowerSessionContributor{
        .name = json::required<std::string>(o, "name"),
        .source = json::required<std::string>(o, "source"),
        .score = json::required<double>(o, "score"),
        .confidence = json::required<std::string>(o, "confidence"),
        .isAggregate = json::withDefault(o, "isAggregate", false),
    };
}

// A function-local static is built once, on the first call, and returned by reference, so every
// caller shares one instance. Members not named here keep their default member initialisers or are
// value-initialised.
const PowerSessionSummary& PowerSessionSummary::empty() {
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

// The mean spacing of the samples is the span divided by the number of gaps between them: 5
// samples over 60 seconds give 60 / 4 = 15 seconds. Fewer than two samples leave no gap. The
// negated test also rejects a duration of zero, a negative one or NaN, and all of these yield no
// value.
std::optional<double> PowerSessionSummary::effectiveSampleInterval() const {
    if (sampleCount < 2 || !(durationSeconds > 0)) return std::nullopt;
    return durationSeconds / static_cast<double>(sampleCount - 1);
}

// This follows the same key-per-field pattern as the segment, and the nested lists and records are
// handed to json::put whole.
Json PowerSessionSummary::toJson() const {
    Json o = Json::object();
    json::put(o, "durationSeconds", durationSeconds);
    json::put(o, "sampleCount", sampleCount);
    json::put(o, "wattSampleCount", wattSampleCount);
    json::put(o, "averageWatts", averageWatts);
    json::put(o, "averageWattsNote", averageWattsNote);
    json::put(o, "minWatts", minWatts);
    json::put(o, "maxWatts", maxWatts);
    json::put(o, "totalWattHours", totalWattHours);
    json::put(o, "totalWattHoursNote", totalWattHoursNote);
    json::put(o, "batteryPercentStart", batteryPercentStart);
    json::put(o, "batteryPercentEnd", batteryPercentEnd);
    json::put(o, "batteryPercentDelta", batteryPercentDelta);
    json::put(o, "maxThermalPressure", maxThermalPressure);
    json::put(o, "maxTemperature", maxTemperature);
    json::put(o, "maxFanRPM", maxFanRPM);
    json::put(o, "powerSegments", powerSegments);
    json::put(o, "topContributors", topContributors);
    json::put(o, "topNetworkApps", topNetworkApps);
    json::put(o, "totalBytesIn", totalBytesIn);
    json::put(o, "totalBytesOut", totalBytesOut);
    json::put(o, "peakBytesInPerSec", peakBytesInPerSec);
    json::put(o, "peakBytesOutPerSec", peakBytesOutPerSec);
    json::put(o, "telemetryChannelNotes", telemetryChannelNotes);
    json::put(o, "samplingConfidence", samplingConfidence);
    json::put(o, "batteryInsights", batteryInsights);
    json::put(o, "chargeBehavior", chargeBehavior);
    json::put(o, "processFamilies", processFamilies);
    json::put(o, "measurementOverhead", measurementOverhead);
    json::put(o, "networkSummary", networkSummary);
    json::put(o, "thermalSummary", thermalSummary);
    json::put(o, "telemetryConsistencyChecks", telemetryConsistencyChecks);
    // Only where samples were left out, so undamaged sessions read as before.
    if (unreadableSampleCount > 0) json::put(o, "unreadableSampleCount", unreadableSampleCount);
    return o;
}

// Read in field order, so the network summary's default can use the totals
// and rows read before it.
PowerSessionSummary PowerSessionSummary::fromJson(const Json& o) {
    // Starts from a default-constructed summary. Only durationSeconds, sampleCount,
    // wattSampleCount and maxThermalPressure are required; all other keys may be absent.
    PowerSessionSummary s;
    s.durationSeconds = json::required<double>(o, "durationSeconds");
    s.sampleCount = json::required<int64_t>(o, "sampleCount");
    s.wattSampleCount = json::required<int64_t>(o, "wattSampleCount");
    s.averageWatts = json::optional<double>(o, "averageWatts");
    s.averageWattsNote = json::optional<std::string>(o, "averageWattsNote");
    s.minWatts = json::optional<double>(o, "minWatts");
    s.maxWatts = json::optional<double>(o, "maxWatts");
    s.totalWattHours = json::optional<double>(o, "totalWattHours");
    s.totalWattHoursNote = json::optional<std::string>(o, "totalWattHoursNote");
    s.batteryPercentStart = json::optional<int64_t>(o, "batteryPercentStart");
    s.batteryPercentEnd = json::optional<int64_t>(o, "batteryPercentEnd");
    s.batteryPercentDelta = json::optional<int64_t>(o, "batteryPercentDelta");
    s.maxThermalPressure = json::required<int64_t>(o, "maxThermalPressure");
    s.maxTemperature = json::optional<double>(o, "maxTemperature");
    s.maxFanRPM = json::optional<int64_t>(o, "maxFanRPM");
    s.powerSegments = json::withDefault<std::vector<PowerSessionPowerSegment>>(o, "powerSegments", {});
    s.topContributors = json::withDefault<std::vector<PowerSessionContributor>>(o, "topContributors", {});
    s.topNetworkApps = json::withDefault<std::vector<PowerSessionNetworkAppUsage>>(o, "topNetworkApps", {});
    // Missing byte totals read as 0. They must be read before networkSummary below, whose fallback
    // copies them.
    s.totalBytesIn = json::withDefault<std::uint64_t>(o, "totalBytesIn", 0);
    s.totalBytesOut = json::withDefault<std::uint64_t>(o, "totalBytesOut", 0);
    s.peakBytesInPerSec = json::optional<double>(o, "peakBytesInPerSec");
    s.peakBytesOutPerSec = json::optional<double>(o, "peakBytesOutPerSec");
    // The defaults for the channel notes, sampling confidence, charge behaviour, measurement
    // overhead and thermal summary are the values empty() uses. A summary missing these keys
    // therefore matches the empty one in those fields.
    s.telemetryChannelNotes =
        json::withDefault(o, "telemetryChannelNotes", PowerSessionAnalysis::telemetryChannelNotes());
    s.samplingConfidence = json::withDefault(o, "samplingConfidence", PowerSessionSamplingConfidence::empty());
    s.batteryInsights = json::optional<PowerSessionBatteryCycleInsights>(o, "batteryInsights");
    s.chargeBehavior = json::withDefault(o, "chargeBehavior", PowerSessionChargeBehavior::empty());
    s.processFamilies = json::withDefault<std::vector<PowerSessionProcessFamilySummary>>(o, "processFamilies", {});
    s.measurementOverhead =
        json::withDefault(o, "measurementOverhead", PowerSessionMeasurementOverhead::notObserved());
    // A stored networkSummary is taken as it is. Otherwise one is assembled from the byte totals
    // and topNetworkApps just read, plus defaultNetworkNote, the note empty() also carries.
    if (auto network = json::optional<PowerSessionNetworkSummary>(o, "networkSummary"))
        s.networkSummary = std::move(*network);
    else
        s.networkSummary = {s.totalBytesIn, s.totalBytesOut, s.topNetworkApps, defaultNetworkNote};
    s.thermalSummary = json::withDefault(o, "thermalSummary", PowerSessionThermalSummary::empty());
    s.telemetryConsistencyChecks =
        json::withDefault<std::vector<PowerSessionTelemetryConsistencyCheck>>(o, "telemetryConsistencyChecks", {});
    // A missing key reads as 0, which matches toJson leaving the key out at 0, so the count
    // survives a round trip.
    s.unreadableSampleCount = json::withDefault<int64_t>(o, "unreadableSampleCount", 0);
    return s;
}

}  // namespace pylonix
