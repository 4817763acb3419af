/*
 * Builds nlohmann::json objects from a SystemPowerState and its parts, and turns them into
 * indented text. systemStateDict puts together the battery, power, power-readings, thermal, fan,
 * sensor and network objects, each made by its own function; formatState and formatBattery pass
 * the result to serialize. Readings go through putRounded, so a NaN, infinite or out-of-range
 * number leaves its key out rather than putting a bad value in the output. Free text goes through
 * repairUtf8 before it is stored.
 */
#include "CLI/Formatters/JSONFormatter.h"

#include <charconv>
#include <cmath>

#include "Utilities/Format.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::JSONFormatter {

using Json = nlohmann::json;

namespace {

void putRounded(Json& object, const char* key, double value, int decimals) {
    if (auto number = rounded(value, decimals)) object[key] = std::move(*number);
}

void putText(Json& object, const char* key, const std::string& text) { object[key] = repairUtf8(text); }

}  // namespace

// Returns nothing for NaN or infinity. With no decimals it returns a whole int64: round takes
// halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Otherwise the value is printed with
// `decimals` places and parsed back, so 3.14159 at 2 places becomes the text "3.14" and then the
// double 3.14.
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
    double parsed = 0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The comparison is also true for -0.0, so the assignment stores +0.0 in its place; -0.001 at
    // 2 places is then written as 0 rather than -0.0.
    if (parsed == 0) parsed = 0;  // "-0.00" is zero
    return Json(parsed);
}

std::string serialize(const Json& object) {
    // A non-object, or a dump that throws despite the replace handler, both give "{}", so callers
    // always get an object's text. The dump indents by 2 spaces, keeps non-ASCII as it is, and
    // replaces invalid UTF-8 instead of throwing.
    if (!object.is_object()) return "{}";
    try {
        return object.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        return "{}";
    }
}

// Integer fields are written as they are; voltage and amperage are kept to 3 places, wattage and
// temperature to 2. Adapter watts, time remaining and its kind appear only when set, and the two
// derived flags come from BatteryInfo's own checks.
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
    putRounded(d, "temperature", b.temperature, 2);
    d["isCharging"] = b.isCharging;
    d["isFullyCharged"] = b.isFullyCharged;
    d["acConnected"] = b.acConnected;
    d["isPluggedInAndDraining"] = b.isPluggedInAndDraining();
    d["isInsufficientCharger"] = b.isInsufficientCharger();
    putText(d, "health", b.health);
    if (b.adapterWatts) d["adapterWatts"] = *b.adapterWatts;
    if (b.timeRemaining) d["timeRemaining"] = *b.timeRemaining;
    // Enums are written as their rawValue text, not as numbers.
    if (b.timeRemainingKind) d["timeRemainingKind"] = std::string(rawValue(*b.timeRemainingKind));
    return d;
}

// The GPU usage key appears only when the metrics carry a value. Every other reading is kept to 2
// places, or dropped if it is not finite.
Json powerDict(const PowerMetrics& p) {
    Json d = Json::object();
    putRounded(d, "cpuPower", p.cpuPower, 2);
    putRounded(d, "gpuPower", p.gpuPower, 2);
    putRounded(d, "anePower", p.anePower, 2);
    putRounded(d, "ramPower", p.ramPower, 2);
    putRounded(d, "systemPower", p.systemPower, 2);
    putRounded(d, "cpuUsagePercent", p.cpuUsagePercent, 2);
    d["siliconChannelsComplete"] = p.siliconChannelsComplete;
    if (p.gpuUsagePercent) putRounded(d, "gpuUsagePercent", *p.gpuUsagePercent, 2);
    return d;
}

// Each reading appears only when the state can work it out, so this object may be empty. The
// primary reading is nested with its kind and confidence written as text.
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

Json thermalDict(const ThermalInfo& t) {
    return Json{{"state", std::string(rawValue(t.state))}, {"pressure", t.pressure}, {"isLowPowerMode", t.isLowPowerMode}};
}

// Rates are kept to 1 decimal place, while byte totals stay exact counters. Top processes are
// capped at the first five, as in the Network table, and the key is left out when there are none.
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
    if (!top.empty()) {
        Json processes = Json::array();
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

// Battery and power appear only when present, and fans and sensors only when non-empty. Power
// readings and thermal are always written.
Json systemStateDict(const SystemPowerState& state) {
    Json d = Json::object();
    if (state.battery) d["battery"] = batteryDict(*state.battery);
    if (state.power) d["power"] = powerDict(*state.power);
    d["powerReadings"] = powerReadingsDict(state);
    d["thermal"] = thermalDict(state.thermal);
    if (!state.fans.empty()) {
        Json fans = Json::array();
        for (const auto& f : state.fans)
            fans.push_back(Json{{"id", f.id},
                                {"name", repairUtf8(f.name)},
                                {"currentRPM", f.currentRPM},
                                {"minRPM", f.minRPM},
                                {"maxRPM", f.maxRPM}});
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
    // Network is written only with at least one active interface, so the interfaces array it
    // carries is never empty from here.
    if (state.network && !state.network->activeInterfaces().empty()) d["network"] = networkDict(*state.network);
    d["timestamp"] = iso8601(state.timestamp);
    return d;
}

std::string formatState(const SystemPowerState& state) { return serialize(systemStateDict(state)); }

std::string formatBattery(const BatteryInfo& battery) { return serialize(batteryDict(battery)); }

}  // namespace pylonix::JSONFormatter
