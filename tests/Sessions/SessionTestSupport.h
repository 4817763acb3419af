/*
 * Tests build stored samples from offsets in seconds. snapshotJson gives a bare snapshot, and the
 * discharging and charging builders add battery and power-source fields to it. A SamplePlan
 * bundles a snapshot with the scalar columns, and makeSample turns it into a PowerSessionSample.
 * Every timestamp passes through at(), so blob timestamps and sample timestamps agree. ScopedEnv
 * pins an environment variable for a test's duration.
 */
#pragma once
// Builders of stored samples for the analysis and summary tests: snapshot
// blobs are written as JSON by hand, so each test states exactly what a
// stored sample holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/Date.h"
#include "support/DateArithmetic.h"

namespace pylonix::test {

using Json = nlohmann::json;

// Every test time is one fixed base plus an offset, so at(0) and at(60) lie exactly one minute
// apart.
inline Date at(double seconds) { return dateFromSecondsSinceEpoch(1'800'000'000.0 + seconds); }

// Defaults describe a battery at 80 % that is discharging at 10 W on a 12 V pack.
struct BatterySpec {
    std::int64_t percent = 80;
    double wattage = -10;  // negative while discharging
    bool acConnected = false;
    bool isCharging = false;
    double voltage = 12.0;
    std::int64_t maxCapacity = 5000;
    std::int64_t designCapacity = 6000;
    std::int64_t health = 90;
};

// currentCapacity uses integer division: the defaults give 5000 * 80 / 100 = 4000, and 33 % gives
// 1650. Amperage is wattage over voltage, so -10 W at 12 V gives about -0.83.
// isPluggedInAndDraining holds only on AC with wattage below -1.0, so -0.5 W on AC stays false.
inline Json batteryJson(const BatterySpec& b) {
    return Json{{"chargePercent", b.percent},
                {"currentCapacity", b.maxCapacity * b.percent / 100},
                {"maxCapacity", b.maxCapacity},
                {"designCapacity", b.designCapacity},
                {"healthPercent", b.health},
                {"cycleCount", 120},
                {"voltage", b.voltage},
                {"amperage", b.wattage / b.voltage},
                {"wattage", b.wattage},
                {"temperature", 31.5},
                {"isCharging", b.isCharging},
                {"isFullyCharged", false},
                {"acConnected", b.acConnected},
                {"health", "Good"},
                {"isPluggedInAndDraining", b.acConnected && b.wattage < -1.0}};
}

// systemPower is split 60 / 20 / 20 across CPU, GPU and RAM, with ANE at zero. For example, 10 W
// gives 6, 2 and 2.
inline Json powerJson(double systemPower, bool complete = true) {
    return Json{{"cpuPower", systemPower * 0.6}, {"gpuPower", systemPower * 0.2}, {"anePower", 0.0},
                {"ramPower", systemPower * 0.2}, {"systemPower", systemPower},     {"cpuUsagePercent", 0.0},
                {"siliconChannelsComplete", complete}};
}

// A minimal readable snapshot: thermal state, no fans, sensors or readings.
inline Json snapshotJson(double seconds, const std::string& thermalState = "nominal") {
    // The timestamp is iso8601 of the same at(seconds) that makeSample stores, so the blob and the
    // sample column match.
    return Json{{"thermal", {{"state", thermalState}, {"pressure", 0}, {"isLowPowerMode", false}}},
                {"fans", Json::array()},
                {"sensors", Json::array()},
                {"timestamp", iso8601(at(seconds))},
                {"totalWattsConfidence", "unavailable"}};
}

// On battery: discharge watts and kind as the recorder stores them.
inline Json dischargingSnapshot(double seconds, std::int64_t percent, double watts) {
    // Signs follow the battery's view. For 12 W of draw, battery wattage and terminal watts are
    // -12, while the discharge watts and totalWatts are +12.
    Json s = snapshotJson(seconds);
    s["battery"] = batteryJson({.percent = percent, .wattage = -watts});
    s["batteryTerminalWatts"] = -watts;
    s["batteryDischargeWatts"] = watts;
    s["powerSourceKind"] = "batteryDischarge";
    s["powerSourceLabel"] = "Battery draw";
    s["totalWatts"] = watts;
    s["totalWattsConfidence"] = "batteryTerminal";
    return s;
}

inline Json chargingSnapshot(double seconds, std::int64_t percent, double watts) {
    // When charging, every watt field is positive, and the battery is marked as on AC and
    // charging.
    Json s = snapshotJson(seconds);
    s["battery"] = batteryJson({.percent = percent, .wattage = watts, .acConnected = true, .isCharging = true});
    s["batteryTerminalWatts"] = watts;
    s["batteryChargeInputWatts"] = watts;
    s["powerSourceKind"] = "batteryChargeInput";
    s["powerSourceLabel"] = "Battery charge input";
    s["totalWatts"] = watts;
    s["totalWattsConfidence"] = "batteryTerminal";
    return s;
}

// Describes one stored sample. Optional columns that are left empty stay absent on the sample,
// while thermalPressure always has a value and defaults to 0.
struct SamplePlan {
    double seconds = 0;
    std::optional<Json> snapshot{};          // absent: an unreadable blob
    std::optional<std::string> rawSnapshot{};  // overrides `snapshot` with exact text
    std::optional<Json> processActivity{};
    std::optional<Json> proTelemetry{};
    // These scalar columns are copied to the sample unchanged and are never derived from the
    // snapshot.
    std::optional<double> totalWatts{};
    std::optional<std::int64_t> batteryPercent{};
    std::optional<bool> acConnected{};
    std::int64_t thermalPressure = 0;
    std::optional<std::int64_t> maxFanRPM{};
    std::optional<double> maxTemperature{};
};

PowerSessionSample makeSample(const SamplePlan& plan);

// A stored sample on battery, charging, or idle on AC at 100 %.
inline SamplePlan discharging(double seconds, std::int64_t percent, double watts) {
    // totalWatts, batteryPercent and acConnected repeat the snapshot's values, so the columns and
    // the blob agree.
    return {.seconds = seconds, .snapshot = dischargingSnapshot(seconds, percent, watts), .totalWatts = watts,
            .batteryPercent = percent, .acConnected = false};
}

inline SamplePlan charging(double seconds, std::int64_t percent, double watts) {
    return {.seconds = seconds, .snapshot = chargingSnapshot(seconds, percent, watts), .totalWatts = watts,
            .batteryPercent = percent, .acConnected = true};
}

inline SamplePlan onAC(double seconds) {
    // Battery wattage is 0 here, so isPluggedInAndDraining comes out false. No totalWatts is set,
    // so that column stays absent.
    Json s = snapshotJson(seconds);
    s["battery"] = batteryJson({.percent = 100, .wattage = 0, .acConnected = true});
    return {.seconds = seconds, .snapshot = s, .batteryPercent = 100, .acConnected = true};
}
PowerSession makeSession(double sampleInterval, double startedAt, std::optional<double> endedAt);

// cpuPercent and impactScore both receive `impact`. The pid is fixed at 100, so rows can be told
// apart only by name.
inline Json activityRow(const std::string& name, double impact) {
    return Json{{"pid", 100}, {"name", name}, {"cpuPercent", impact}, {"wakeupsPerSecond", 1.0},
                {"diskBytesPerSecond", 0.0}, {"impactScore", impact}, {"confidence", "estimated"}};
}

// energyImpact and cpuTimePercent are omitted when not given, which lets tests cover rows that
// lack those keys.
inline Json helperRow(const std::string& name, std::optional<double> energyImpact,
                      std::optional<double> cpuTime = std::nullopt, bool isAggregate = false) {
    Json row{{"pid", 200}, {"name", name}, {"isAggregate", isAggregate}};
    if (energyImpact) row["energyImpact"] = *energyImpact;
    if (cpuTime) row["cpuTimePercent"] = *cpuTime;
    return row;
}

inline Json helperSnapshot(const Json& rows) {
    // The header fields are fixed, and the given rows are placed under "processes" unchanged.
    return Json{{"isAvailable", true}, {"source", "powermetrics"}, {"sampledAt", "2027-01-15T08:00:00Z"},
                {"sampleIntervalMilliseconds", 1000}, {"processes", rows}};
}

// Sets an environment variable (the time zone or the user's locale) for one
// scope and restores it after; TZ changes take effect at once.
class ScopedEnv {
public:
    // The name pointer is kept, not copied, so the string must outlive the object.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    // Copying is deleted so that each saved value is restored exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace pylonix::test
