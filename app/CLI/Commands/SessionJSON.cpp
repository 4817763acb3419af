// The session command's JSON objects, built key by key from the records:
// doubles as they are, absent values without their key, lists always present.
#include <cmath>

#include "CLI/Commands/SessionCommand.h"
#include "CLI/Formatters/JSONFormatter.h"
#include "Utilities/Date.h"

namespace pylonix {

namespace {

using Json = nlohmann::json;

template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

void putDate(Json& object, const char* key, const std::optional<Date>& date) {
    if (date) object[key] = iso8601(*date);
}

template <class T, class Build>
Json rows(const std::vector<T>& items, Build&& build) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(build(item));
    return list;
}

Json channelNote(const PowerSessionTelemetryChannelNote& n) {
    return {{"channel", n.channel}, {"trustLevel", n.trustLevel}, {"meaning", n.meaning}, {"caution", n.caution}};
}

Json processFamily(const PowerSessionProcessFamilySummary& f) {
    return {{"family", f.family},
            {"score", f.score},
            {"sampleCount", f.sampleCount},
            {"confidence", f.confidence},
            {"note", f.note}};
}

Json consistencyCheck(const PowerSessionTelemetryConsistencyCheck& c) {
    return {{"code", c.code}, {"severity", c.severity}, {"message", c.message}, {"sampleCount", c.sampleCount}};
}

Json contributor(const PowerSessionContributor& c) {
    return {{"name", c.name},
            {"source", c.source},
            {"score", c.score},
            {"confidence", c.confidence},
            {"isAggregate", c.isAggregate}};
}

Json networkApp(const PowerSessionNetworkAppUsage& a) {
    return {{"name", a.name},
            {"source", a.source},
            {"totalBytesIn", a.totalBytesIn},
            {"totalBytesOut", a.totalBytesOut},
            {"peakBytesInPerSec", a.peakBytesInPerSec},
            {"peakBytesOutPerSec", a.peakBytesOutPerSec},
            {"sampleCount", a.sampleCount}};
}

Json powerSegment(const PowerSessionPowerSegment& s) {
    Json d = {{"index", s.index},
              {"sourceKind", s.sourceKind},
              {"sourceLabel", s.sourceLabel},
              {"startedAt", iso8601(s.startedAt)},
              {"endedAt", iso8601(s.endedAt)},
              {"durationSeconds", s.durationSeconds},
              {"sampleCount", s.sampleCount},
              {"wattSampleCount", s.wattSampleCount}};
    put(d, "acConnected", s.acConnected);
    put(d, "averageWatts", s.averageWatts);
    put(d, "minWatts", s.minWatts);
    put(d, "maxWatts", s.maxWatts);
    put(d, "totalWattHours", s.totalWattHours);
    put(d, "batteryPercentStart", s.batteryPercentStart);
    put(d, "batteryPercentEnd", s.batteryPercentEnd);
    put(d, "batteryPercentDelta", s.batteryPercentDelta);
    return d;
}

Json denseWindow(const PowerSessionDenseWindow& w) {
    Json d = {{"index", w.index},
              {"startedAt", iso8601(w.startedAt)},
              {"endedAt", iso8601(w.endedAt)},
              {"durationSeconds", w.durationSeconds},
              {"sampleCount", w.sampleCount},
              {"confidence", w.confidence}};
    put(d, "medianIntervalSeconds", w.medianIntervalSeconds);
    put(d, "batteryPercentStart", w.batteryPercentStart);
    put(d, "batteryPercentEnd", w.batteryPercentEnd);
    put(d, "batteryPercentDelta", w.batteryPercentDelta);
    put(d, "averageBatteryDrawWatts", w.averageBatteryDrawWatts);
    put(d, "totalWattHours", w.totalWattHours);
    return d;
}

Json samplingConfidence(const PowerSessionSamplingConfidence& c) {
    Json d = {{"wallClockDurationSeconds", c.wallClockDurationSeconds},
              {"activeSampledDurationSeconds", c.activeSampledDurationSeconds},
              {"sampleCount", c.sampleCount},
              {"gapsOver60Seconds", c.gapsOver60Seconds},
              {"totalGapSeconds", c.totalGapSeconds},
              {"lowSampleWindowCount", c.lowSampleWindowCount},
              {"flags", c.flags},
              {"denseWindows", rows(c.denseWindows, denseWindow)}};
    put(d, "medianIntervalSeconds", c.medianIntervalSeconds);
    return d;
}

Json batteryRun(const PowerSessionBatteryRun& r) {
    Json d = {{"index", r.index},
              {"startedAt", iso8601(r.startedAt)},
              {"endedAt", iso8601(r.endedAt)},
              {"durationSeconds", r.durationSeconds},
              {"sampleCount", r.sampleCount},
              {"batteryPercentStart", r.batteryPercentStart},
              {"batteryPercentEnd", r.batteryPercentEnd},
              {"batteryPercentDelta", r.batteryPercentDelta},
              {"averageDrawWatts", r.averageDrawWatts},
              {"confidence", r.confidence}};
    put(d, "totalWattHours", r.totalWattHours);
    put(d, "estimatedUsableFullBatteryWattHours", r.estimatedUsableFullBatteryWattHours);
    return d;
}

Json batteryInsights(const PowerSessionBatteryCycleInsights& b) {
    Json d = {{"totalPercentGained", b.totalPercentGained},
              {"totalPercentDischarged", b.totalPercentDischarged},
              {"netPercent", b.netPercent},
              {"confidence", b.confidence},
              {"dischargeRuns", rows(b.dischargeRuns, batteryRun)}};
    put(d, "lowestPercent", b.lowestPercent);
    put(d, "highestPercent", b.highestPercent);
    put(d, "estimatedUsableFullBatteryWattHours", b.estimatedUsableFullBatteryWattHours);
    put(d, "reportedFullChargeCapacityWattHours", b.reportedFullChargeCapacityWattHours);
    put(d, "reportedDesignCapacityWattHours", b.reportedDesignCapacityWattHours);
    put(d, "reportedHealthPercent", b.reportedHealthPercent);
    put(d, "note", b.note);
    return d;
}

Json chargeRun(const PowerSessionChargeRun& r) {
    Json d = {{"index", r.index},
              {"startedAt", iso8601(r.startedAt)},
              {"endedAt", iso8601(r.endedAt)},
              {"elapsedSeconds", r.elapsedSeconds},
              {"sampleCount", r.sampleCount},
              {"confidence", r.confidence}};
    put(d, "batteryPercentStart", r.batteryPercentStart);
    put(d, "batteryPercentEnd", r.batteryPercentEnd);
    put(d, "averageChargeInputWatts", r.averageChargeInputWatts);
    return d;
}

Json chargeMilestone(const PowerSessionChargeMilestone& m) {
    Json d = {{"percent", m.percent}, {"timestamp", iso8601(m.timestamp)}};
    put(d, "inputWatts", m.inputWatts);
    return d;
}

Json chargeBehavior(const PowerSessionChargeBehavior& c) {
    return {{"note", c.note},
            {"chargeRuns", rows(c.chargeRuns, chargeRun)},
            {"taperMilestones", rows(c.taperMilestones, chargeMilestone)}};
}

Json measurementOverhead(const PowerSessionMeasurementOverhead& m) {
    Json d = {{"observed", m.observed},
              {"overheadScore", m.overheadScore},
              {"totalObservedProcessScore", m.totalObservedProcessScore},
              {"processNames", m.processNames},
              {"note", m.note}};
    put(d, "overheadFraction", m.overheadFraction);
    return d;
}

Json networkSummary(const PowerSessionNetworkSummary& n) {
    return {{"totalBytesIn", n.totalBytesIn},
            {"totalBytesOut", n.totalBytesOut},
            {"note", n.note},
            {"topMovers", rows(n.topMovers, networkApp)}};
}

Json thermalSummary(const PowerSessionThermalSummary& t) {
    Json d = {{"maxThermalPressure", t.maxThermalPressure},
              {"thermalPressureWasTriggered", t.thermalPressureWasTriggered},
              {"verdict", t.verdict},
              {"note", t.note},
              {"pressureStates", rows(t.pressureStates, [](const PowerSessionThermalPressureState& p) {
                   return Json{{"state", p.state}, {"sampleCount", p.sampleCount}};
               })}};
    put(d, "maxTemperatureCelsius", t.maxTemperatureCelsius);
    put(d, "medianMaxSensorTemperatureCelsius", t.medianMaxSensorTemperatureCelsius);
    put(d, "p95MaxSensorTemperatureCelsius", t.p95MaxSensorTemperatureCelsius);
    put(d, "maxFanRPM", t.maxFanRPM);
    return d;
}

bool allFinite(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float: return std::isfinite(value.get<double>());
        case Json::value_t::object:
        case Json::value_t::array:
            for (const auto& element : value)
                if (!allFinite(element)) return false;
            return true;
        default: return true;
    }
}

}  // namespace

Json SessionCommand::sessionDictionary(const PowerSession& session, const PowerSessionSummary& summary) {
    Json d = {{"id", session.id.string()},
              {"title", session.title},
              {"status", std::string(rawValue(session.status()))},
              {"source", std::string(rawValue(session.source()))},
              {"startedAt", iso8601(session.startedAt)},
              {"sampleInterval", session.sampleInterval},
              {"summary", summaryDictionary(summary)}};
    putDate(d, "endedAt", session.endedAt);
    return d;
}

Json SessionCommand::summaryDictionary(const PowerSessionSummary& s) {
    Json d = {{"durationSeconds", s.durationSeconds},
              {"sampleCount", s.sampleCount},
              {"wattSampleCount", s.wattSampleCount},
              {"maxThermalPressure", s.maxThermalPressure},
              {"totalBytesIn", s.totalBytesIn},
              {"totalBytesOut", s.totalBytesOut},
              {"telemetryChannelNotes", rows(s.telemetryChannelNotes, channelNote)},
              {"samplingConfidence", samplingConfidence(s.samplingConfidence)},
              {"chargeBehavior", chargeBehavior(s.chargeBehavior)},
              {"processFamilies", rows(s.processFamilies, processFamily)},
              {"measurementOverhead", measurementOverhead(s.measurementOverhead)},
              {"networkSummary", networkSummary(s.networkSummary)},
              {"thermalSummary", thermalSummary(s.thermalSummary)},
              {"telemetryConsistencyChecks", rows(s.telemetryConsistencyChecks, consistencyCheck)},
              {"topNetworkApps", rows(s.topNetworkApps, networkApp)},
              {"powerSegments", rows(s.powerSegments, powerSegment)},
              {"topContributors", rows(s.topContributors, contributor)}};
    put(d, "averageWatts", s.averageWatts);
    put(d, "minWatts", s.minWatts);
    put(d, "maxWatts", s.maxWatts);
    put(d, "totalWattHours", s.totalWattHours);
    put(d, "averageWattsNote", s.averageWattsNote);
    put(d, "totalWattHoursNote", s.totalWattHoursNote);
    put(d, "batteryPercentStart", s.batteryPercentStart);
    put(d, "batteryPercentEnd", s.batteryPercentEnd);
    put(d, "batteryPercentDelta", s.batteryPercentDelta);
    put(d, "maxTemperature", s.maxTemperature);
    put(d, "maxFanRPM", s.maxFanRPM);
    put(d, "peakBytesInPerSec", s.peakBytesInPerSec);
    put(d, "peakBytesOutPerSec", s.peakBytesOutPerSec);
    if (s.batteryInsights) d["batteryInsights"] = batteryInsights(*s.batteryInsights);
    put(d, "effectiveSampleInterval", s.effectiveSampleInterval());
    return d;
}

Json SessionCommand::thermalDigestDictionary(const PowerSessionThermalDigest& t) {
    Json d = {{"maxThermalPressure", t.maxThermalPressure},
              {"thermalPressureWasTriggered", t.thermalPressureWasTriggered},
              {"verdict", std::string(rawValue(t.verdict))},
              {"timeAbove70C", t.timeAbove70C},
              {"timeAbove80C", t.timeAbove80C},
              {"timeAbove90C", t.timeAbove90C},
              {"timeAbove95C", t.timeAbove95C},
              {"timeAbove100C", t.timeAbove100C}};
    put(d, "peakTemperatureCelsius", t.peakTemperatureCelsius);
    return d;
}

Json SessionCommand::storyDictionary(const PowerSessionStory& story) {
    return {{"headline", story.headline}, {"episodes", rows(story.episodes, [](const PowerSessionStory::Episode& e) {
                 return Json{{"timeRange", e.timeRange},
                             {"phase", e.phase},
                             {"narrative", e.narrative},
                             {"highlights", e.highlights}};
             })}};
}

std::optional<std::string> SessionCommand::jsonText(const Json& object) {
    if (!allFinite(object)) return std::nullopt;
    return JSONFormatter::serialize(object);
}

}  // namespace pylonix
