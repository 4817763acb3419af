/*
 * Turns a SystemPowerState, its history, process activity and optional telemetry into
 * pretty-printed JSON text. Each builder fills an nlohmann::json object key by key, mostly through
 * small put helpers that leave out non-finite numbers and repair text, so a missing or unusable
 * reading becomes an absent key. systemStateDict composes the section builders. formatSystemReport
 * adds the report time, power diagnostics, process activity and telemetry on top of it. serialize
 * is the single way out to text and falls back to "{}" when the value is not an object or dumping
 * throws.
 */
#include "Shared/JSONFormatter.h"

#include <charconv>
#include <cmath>

#include "Utilities/Format.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::JSONFormatter {

using Json = nlohmann::json;

namespace {

// Stores the value only when rounded() yields a number, so NaN, infinity or, at zero decimals, a
// value outside int64 leaves the key absent.
void putRounded(Json& object, const char* key, double value, int decimals) {
    if (auto number = rounded(value, decimals)) object[key] = std::move(*number);
}

// Text that can come from outside goes through repairUtf8 before it is stored, instead of plain
// assignment.
void putText(Json& object, const char* key, const std::string& text) { object[key] = repairUtf8(text); }

// A plain (unrounded) double, left out when not finite like every other number.
void putDouble(Json& object, const char* key, double value) {
    if (std::isfinite(value)) object[key] = value;
}

// Seconds from `from` to `to`; an earlier `to` or a not-a-number result is 0.
double secondsSince(Date from, Date to) {
    // Example: a `to` 3 s before `from` gives -3 and is reported as 0; a NaN fails the > test and
    // is also reported as 0.
    const double seconds = secondsBetween(from, to);
    return seconds > 0 ? seconds : 0;
}

// The three diagnostics source fields: kind is a key for programs, label and summary are text for
// people.
struct PowerSourceInfo {
    std::string kind;
    std::string label;
    std::string summary;
};

PowerSourceInfo powerSourceInfo(const SystemPowerState& state) {
    // The primary reading wins whenever there is one; the battery fallbacks below apply only
    // without it.
    if (auto primary = state.primaryPowerReading())
        return {std::string(rawValue(primary->kind)), primary->label, primary->summary};
    // With neither a primary reading nor a battery, nothing can describe the source.
    if (!state.battery) return {"unavailable", "Unavailable", "No usable power source"};
    if (state.battery->acConnected) return {"onACBatteryIdle", "On AC, battery idle", "No live discharge or charge rate"};
    return {"batteryController", "Battery controller", "No live discharge or charge rate"};
}

// How long ago the headline figure last moved by more than 0.05 W from one
// reading to the next (only the watts count, not a change of kind or label).
std::optional<double> valueUnchangedSeconds(const SystemPowerState& state, const std::vector<SystemPowerState>& history,
                                            Date generatedAt) {
    const auto current = state.primaryPowerReading();
    // With no primary reading now, there is no figure whose steadiness could be measured.
    if (!current) return std::nullopt;
    std::optional<Date> firstSeen, lastChange;
    std::optional<double> previous;
    const auto step = [&](double watts, Date at) {
        // Only consecutive readings are compared, so a drift of 0.04 W per sample never counts as
        // a change, however far it goes in total.
        if (previous && std::fabs(*previous - watts) > 0.05) lastChange = at;
        previous = watts;
    };
    // Example: watts 5.00, 5.02, 7.10 at t=0, 1, 2 and the current 7.10 at t=2. The 0.02 step is
    // ignored and the 2.08 step sets lastChange to 2. A report at t=5 then gives 3 s.
    for (const auto& entry : history) {
        const auto reading = entry.primaryPowerReading();
        if (!reading) continue;
        // The earliest usable entry is the fallback when the figure never moved: it has been
        // steady at least since then.
        if (!firstSeen) firstSeen = entry.timestamp;
        step(reading->watts, entry.timestamp);
    }
    step(current->watts, state.timestamp);  // the history normally ends with this state: no change
    // Fallback order: the last change, else the first history reading, else this state's own time,
    // which makes the result the sample's age.
    return secondsSince(lastChange.value_or(firstSeen.value_or(state.timestamp)), generatedAt);
}

Json chargerDiagnosticsDict(const BatteryInfo& b) {
    const double w = b.wattage;
    const bool draining = b.isPluggedInAndDraining();
    Json d = Json::object();
    d["acConnected"] = b.acConnected;
    d["isPluggedInAndDraining"] = draining;
    // With AC off this is false, whatever draining says.
    d["chargerOvercomingCurrentLoad"] = b.acConnected && !draining;
    putRounded(d, "netBatteryWatts", w, 2);
    d["note"] =
        "Negative net battery watts while AC is connected means the system is supplementing charger input from the "
        "battery.";
    if (b.adapterWatts) {
        d["adapterRatingWatts"] = *b.adapterWatts;
        if (draining) {
            putRounded(d, "batterySupplementWatts", std::fabs(w), 2);
            // Example: a net -12 W with a 30 W rating records 12 as the supplement and 42 as the
            // minimum observed load.
            putRounded(d, "minimumObservedSystemLoadWatts", std::fabs(w) + *b.adapterWatts, 2);
            d["minimumObservedSystemLoadNote"] =
                "Adapter watts is the reported adapter rating, not guaranteed delivered power.";
        }
    }
    return d;
}

// The channels the machine has a counter for; the others are no reading, not 0 W.
void putChannels(Json& d, const PowerMetrics& p) {
    if (p.channels.cpu) putRounded(d, "cpuPower", p.cpuPower, 2);
    if (p.channels.gpu) putRounded(d, "gpuPower", p.gpuPower, 2);
    if (p.channels.ane) putRounded(d, "anePower", p.anePower, 2);
    if (p.channels.dram) putRounded(d, "ramPower", p.ramPower, 2);
}

// Explains the headline figure: its source, the sample's age at generatedAt, the raw battery
// factors, the energy channels and a per-sample history of the primary reading.
Json powerDiagnosticsDict(const SystemPowerState& state, const std::vector<SystemPowerState>& history,
                          double refreshInterval, Date generatedAt) {
    const auto source = powerSourceInfo(state);
    Json d = Json::object();
    d["sourceKind"] = source.kind;
    putText(d, "sourceLabel", source.label);
    putText(d, "sourceSummary", source.summary);
    // A state stamped after generatedAt gets an age of 0 through secondsSince.
    putRounded(d, "sampleAgeSeconds", secondsSince(state.timestamp, generatedAt), 2);
    putDouble(d, "configuredRefreshInterval", refreshInterval);
    // Counts every history entry, including those without a primary reading, which powerHistory
    // below leaves out.
    d["historySampleCount"] = history.size();
    if (auto primary = state.primaryPowerReading()) putRounded(d, "totalWatts", primary->watts, 2);
    if (auto unchanged = valueUnchangedSeconds(state, history, generatedAt))
        putRounded(d, "valueUnchangedSeconds", *unchanged, 2);
    if (const auto& b = state.battery) {
        Json raw = Json::object();
        putRounded(raw, "voltage", b->voltage, 3);
        putRounded(raw, "amperage", b->amperage, 3);
        putRounded(raw, "wattage", b->wattage, 2);
        raw["calculation"] = "voltage * amperage";
        d["rawBattery"] = std::move(raw);
        d["charger"] = chargerDiagnosticsDict(*b);
    }
    if (const auto& p = state.power) {
        Json io = Json{{"available", true}};
        putChannels(io, *p);
        putRounded(io, "systemPower", p->systemPower, 2);
        d["ioReport"] = std::move(io);
    } else {
        d["ioReport"] = Json{{"available", false},
                             {"unavailableReason", "No CPU/GPU/DRAM energy channels returned for this sample"}};
    }
    // Only on battery and discharging, when the battery's outflow is the whole draw. The part the
    // silicon channels do not explain is written under both keys below.
    if (state.battery && state.power && !state.battery->acConnected && state.battery->wattage < 0) {
        // Example: -15 W at the battery with systemPower 9 W leaves 6 W; with systemPower 20 W the
        // difference is negative and 0 is stored.
        const double difference = std::fabs(state.battery->wattage) - state.power->systemPower;
        const double unattributed = difference > 0 ? difference : 0;  // NaN counts as 0
        putRounded(d, "unattributedPower", unattributed, 2);
        putRounded(d, "displayAndOtherPower", unattributed, 2);
        d["siliconChannelsComplete"] = state.power->siliconChannelsComplete;
    }
    Json entries = Json::array();
    for (const auto& entry : history) {
        const auto reading = entry.primaryPowerReading();
        if (!reading) continue;
        Json row = Json{{"timestamp", iso8601(entry.timestamp)}};
        putRounded(row, "watts", reading->watts, 2);
        row["sourceKind"] = std::string(rawValue(reading->kind));
        putText(row, "sourceLabel", reading->label);
        entries.push_back(std::move(row));
    }
    // A history with no primary readings leaves the key out rather than writing an empty array.
    if (!entries.empty()) d["powerHistory"] = std::move(entries);
    return d;
}

Json processActivityDict(const ProcessActivityInfo& p) {
    Json d = Json{{"pid", p.pid}};
    putText(d, "name", p.name);
    putRounded(d, "cpuPercent", p.cpuPercent, 2);
    putRounded(d, "wakeupsPerSecond", p.wakeupsPerSecond, 2);
    // At zero decimals rounded() yields an int64, so the disk rate is an integer in the JSON.
    putRounded(d, "diskBytesPerSecond", p.diskBytesPerSecond, 0);
    putRounded(d, "impactScore", p.impactScore, 2);
    if (p.energyWattsEstimate) putRounded(d, "energyWattsEstimate", *p.energyWattsEstimate, 3);
    return d;
}

// pid and isAggregate are always written; each measure only when the snapshot has it.
Json proProcessDict(const ProProcessEnergy& p) {
    Json d = Json{{"pid", p.pid}, {"isAggregate", p.isAggregate}};
    putText(d, "name", p.name);
    if (p.energyImpact) putRounded(d, "energyImpact", *p.energyImpact, 2);
    if (p.cpuTimePercent) putRounded(d, "cpuTimePercent", *p.cpuTimePercent, 2);
    if (p.wakeupsPerSecond) putRounded(d, "wakeupsPerSecond", *p.wakeupsPerSecond, 2);
    if (p.diskBytesPerSecond) putRounded(d, "diskBytesPerSecond", *p.diskBytesPerSecond, 0);
    return d;
}

// processes is always present, as an empty array when the snapshot lists none. The power fields,
// the raw summary and the error appear only when set.
Json proTelemetryDict(const ProTelemetrySnapshot& t) {
    Json d = Json{{"available", t.isAvailable},
                  {"sampledAt", iso8601(t.sampledAt)},
                  {"sampleIntervalMilliseconds", t.sampleIntervalMilliseconds}};
    putText(d, "source", t.source);
    Json processes = Json::array();
    for (const auto& p : t.processes) processes.push_back(proProcessDict(p));
    d["processes"] = std::move(processes);
    if (t.cpuPowerWatts) putRounded(d, "cpuPowerWatts", *t.cpuPowerWatts, 2);
    if (t.gpuPowerWatts) putRounded(d, "gpuPowerWatts", *t.gpuPowerWatts, 2);
    if (t.anePowerWatts) putRounded(d, "anePowerWatts", *t.anePowerWatts, 2);
    if (t.rawSampleSummary) putText(d, "rawSampleSummary", *t.rawSampleSummary);
    if (t.error) putText(d, "error", *t.error);
    return d;
}

}  // namespace

// At zero or fewer decimals the result is a JSON integer; otherwise it is a double that prints as
// the rounded decimal, e.g. 3.14159 at 2 gives 3.14.
std::optional<Json> rounded(double value, int decimals) {
    if (!std::isfinite(value)) return std::nullopt;
    if (decimals <= 0) {
        const double whole = std::round(value);  // halves away from zero
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
        return Json(static_cast<std::int64_t>(whole));
    }
    // The fixed-point text is the exact decimal wanted; its nearest double
    // prints back as that same shortest text. Both steps ignore the locale: a
    // comma-decimal one would stop strtod at the point.
    const std::string text = format("%.*f", decimals, value);
    // If from_chars were to reject the text, the value would stay 0.
    double parsed = 0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    // "-0.00" parses to negative zero, which compares equal to 0; the assignment makes it
    // positive, so the JSON shows 0 and not -0.0.
    if (parsed == 0) parsed = 0;  // "-0.00" is zero
    return Json(parsed);
}

std::string serialize(const Json& object) {
    // A null, array or scalar is never printed, so callers always get the text of an object.
    if (!object.is_object()) return "{}";
    try {
        // Two-space indent, non-ASCII left as UTF-8, and invalid UTF-8 in a string directly
        // assigned replaced with U+FFFD instead of throwing.
        return object.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        // Any other library exception from dumping also yields the empty object.
        return "{}";
    }
}

// Counts and percentages are stored as they are; only the electrical readings and the temperature
// are rounded, and optional fields that are absent leave no key.
Json batteryDict(const BatteryInfo& b) {
    Json d = Json::object();
    d["chargePercent"] = b.chargePercent;
    d["currentCapacity"] = b.currentCapacity;
    d["maxCapacity"] = b.maxCapacity;
    d["designCapacity"] = b.designCapacity;
    d["healthPercent"] = b.healthPercent;
    d["cycleCount"] = b.cycleCount;
    putRounded(d, "voltage", b.voltage, 3);
    putRounded(d, "amperage", b.amperage, 3);
    putRounded(d, "wattage", b.wattage, 2);
    if (const auto celsius = b.knownTemperature()) putRounded(d, "temperature", *celsius, 2);
    d["isCharging"] = b.isCharging;
    d["isFullyCharged"] = b.isFullyCharged;
    d["acConnected"] = b.acConnected;
    d["isPluggedInAndDraining"] = b.isPluggedInAndDraining();
    d["isInsufficientCharger"] = b.isInsufficientCharger();
    if (const auto condition = b.knownHealth()) putText(d, "health", std::string(*condition));
    if (b.adapterWatts) d["adapterWatts"] = *b.adapterWatts;
    if (b.timeRemaining) d["timeRemaining"] = *b.timeRemaining;
    if (b.timeRemainingKind) d["timeRemainingKind"] = std::string(rawValue(*b.timeRemainingKind));
    return d;
}

Json powerDict(const PowerMetrics& p) {
    Json d = Json::object();
    putChannels(d, p);
    putRounded(d, "systemPower", p.systemPower, 2);
    putRounded(d, "cpuUsagePercent", p.cpuUsagePercent, 2);
    d["siliconChannelsComplete"] = p.siliconChannelsComplete;
    if (p.gpuUsagePercent) putRounded(d, "gpuUsagePercent", *p.gpuUsagePercent, 2);
    return d;
}

// Each derived reading is written only when the state can give it; primary also carries the
// reading's confidence.
Json powerReadingsDict(const SystemPowerState& state) {
    Json d = Json::object();
    if (auto w = state.batteryTerminalWatts()) putRounded(d, "batteryTerminalWatts", *w, 2);
    if (auto w = state.batteryDischargeWatts()) putRounded(d, "batteryDischargeWatts", *w, 2);
    if (auto w = state.batteryChargeInputWatts()) putRounded(d, "batteryChargeInputWatts", *w, 2);
    if (auto w = state.batterySupplementWatts()) putRounded(d, "batterySupplementWatts", *w, 2);
    if (auto w = state.siliconWatts()) putRounded(d, "siliconWatts", *w, 2);
    if (auto primary = state.primaryPowerReading()) {
        Json p = Json::object();
        putRounded(p, "watts", primary->watts, 2);
        p["kind"] = std::string(rawValue(primary->kind));
        p["label"] = primary->label;
        p["summary"] = primary->summary;
        p["confidence"] = std::string(rawValue(primary->confidence));
        d["primary"] = std::move(p);
    }
    return d;
}

// Always exactly three keys; the state goes in as its rawValue string.
Json thermalDict(const ThermalInfo& t) {
    return Json{{"state", std::string(rawValue(t.state))}, {"pressure", t.pressure}, {"isLowPowerMode", t.isLowPowerMode}};
}

// Totals come from the snapshot's own methods, rounded to one decimal. Only active interfaces are
// listed, with their cumulative byte counts as the totals.
Json networkDict(const NetworkSnapshot& n) {
    Json d = Json::object();
    putRounded(d, "totalBytesInPerSec", n.totalBytesInPerSec(), 1);
    putRounded(d, "totalBytesOutPerSec", n.totalBytesOutPerSec(), 1);
    d["attributionSource"] = std::string(rawValue(n.attributionSource));
    Json interfaces = Json::array();
    for (const auto& i : n.activeInterfaces()) {
        Json row = Json::object();
        putText(row, "name", i.name);
        putRounded(row, "bytesInPerSec", i.bytesInPerSec, 1);
        putRounded(row, "bytesOutPerSec", i.bytesOutPerSec, 1);
        row["bytesInTotal"] = i.bytesIn;
        row["bytesOutTotal"] = i.bytesOut;
        interfaces.push_back(std::move(row));
    }
    d["interfaces"] = std::move(interfaces);
    const auto top = n.topProcesses();
    // The topProcesses key exists only when the snapshot attributes traffic to some process.
    if (!top.empty()) {
        Json processes = Json::array();
        // At most the first five entries are written, in the order topProcesses returns them.
        for (std::size_t k = 0; k < top.size() && k < 5; ++k) {
            const auto& p = top[k];
            Json row = Json::object();
            putText(row, "name", p.name);
            row["pid"] = p.id;
            row["bytesInTotal"] = p.bytesIn;
            row["bytesOutTotal"] = p.bytesOut;
            putRounded(row, "bytesInPerSec", p.bytesInPerSec, 1);
            putRounded(row, "bytesOutPerSec", p.bytesOutPerSec, 1);
            row["attributionSource"] = std::string(rawValue(p.attributionSource));
            processes.push_back(std::move(row));
        }
        d["topProcesses"] = std::move(processes);
    }
    if (n.attributionUnavailableReason) putText(d, "attributionUnavailableReason", *n.attributionUnavailableReason);
    return d;
}

// Battery, power, fans, sensors and network appear only when present and not empty; powerReadings,
// thermal and timestamp are always written.
Json systemStateDict(const SystemPowerState& state) {
    Json d = Json::object();
    if (state.battery) d["battery"] = batteryDict(*state.battery);
    if (state.power) d["power"] = powerDict(*state.power);
    d["powerReadings"] = powerReadingsDict(state);
    d["thermal"] = thermalDict(state.thermal);
    if (!state.fans.empty()) {
        Json fans = Json::array();
        for (const auto& f : state.fans) {
            Json fan{{"id", f.id}, {"name", repairUtf8(f.name)}, {"currentRPM", f.currentRPM}};
            // Minimum and maximum RPM appear only when the fan reports a known range.
            if (f.hasKnownRange()) {
                fan["minRPM"] = f.minRPM;
                fan["maxRPM"] = f.maxRPM;
            }
            fans.push_back(std::move(fan));
        }
        d["fans"] = std::move(fans);
    }
    if (!state.sensors.empty()) {
        Json sensors = Json::array();
        for (const auto& s : state.sensors) {
            Json row = Json::object();
            putText(row, "key", s.key);
            putText(row, "name", s.name);
            putRounded(row, "temperature", s.temperature, 2);
            sensors.push_back(std::move(row));
        }
        d["sensors"] = std::move(sensors);
    }
    // A snapshot without any active interface is left out entirely, not written as an empty
    // section.
    if (state.network && !state.network->activeInterfaces().empty()) d["network"] = networkDict(*state.network);
    d["timestamp"] = iso8601(state.timestamp);
    return d;
}

std::string formatState(const SystemPowerState& state) { return serialize(systemStateDict(state)); }

std::string formatBattery(const BatteryInfo& battery) { return serialize(batteryDict(battery)); }

std::string formatSystemReport(const SystemPowerState& state, const std::vector<SystemPowerState>& history,
                               double refreshInterval, const std::vector<ProcessActivityInfo>& processActivities,
                               const std::optional<ProTelemetrySnapshot>& proTelemetry, Date generatedAt) {
    // Builds on the plain state dict; configuredRefreshInterval appears both here and inside
    // powerDiagnostics.
    Json report = systemStateDict(state);
    report["reportGeneratedAt"] = iso8601(generatedAt);
    putDouble(report, "configuredRefreshInterval", refreshInterval);
    report["powerDiagnostics"] = powerDiagnosticsDict(state, history, refreshInterval, generatedAt);
    Json items = Json::array();
    for (const auto& p : processActivities) items.push_back(processActivityDict(p));
    // Always written, with an empty items array when no process activity was given.
    report["processActivity"] = Json{
        {"method", "/proc"},
        {"note",
         "Best-effort contributor estimate from CPU time, wakeups, disk I/O, and any energy counter the system offers "
         "without sudo. Not exact per-process watts."},
        {"items", std::move(items)}};
    // Present only when a telemetry snapshot was passed in.
    if (proTelemetry) report["proTelemetry"] = proTelemetryDict(*proTelemetry);
    return serialize(report);
}

}  // namespace pylonix::JSONFormatter
