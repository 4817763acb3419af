#pragma once
// The stored form of one SystemPowerState (a sample's snapshot blob). Besides
// the live values it keeps the derived power figures and the primary reading
// of the moment, so readers never recompute them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/SystemPowerState.h"
#include "Models/TemperatureSensor.h"
#include "Utilities/Date.h"
#include "Utilities/JsonMembers.h"

namespace pylonix {

struct BatteryInfoDTO {
    std::int64_t chargePercent = 0;
    std::int64_t currentCapacity = 0;  // mAh
    std::int64_t maxCapacity = 0;      // mAh
    std::int64_t designCapacity = 0;   // mAh
    std::int64_t healthPercent = 0;
    std::int64_t cycleCount = 0;
    double voltage = 0;   // V
    double amperage = 0;  // A, negative while discharging
    double wattage = 0;   // W, signed
    double temperature = 0;
    bool isCharging = false;
    bool isFullyCharged = false;
    bool acConnected = false;
    std::optional<std::int64_t> adapterWatts{};
    std::optional<std::int64_t> timeRemaining{};  // minutes
    std::optional<std::string> timeRemainingKind{};  // "untilEmpty" / "untilFull"
    std::string health{};
    bool isPluggedInAndDraining = false;

    bool operator==(const BatteryInfoDTO&) const = default;

    // The serial number is not stored.
    static BatteryInfoDTO from(const BatteryInfo& info);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("chargePercent", chargePercent);
        visit("currentCapacity", currentCapacity);
        visit("maxCapacity", maxCapacity);
        visit("designCapacity", designCapacity);
        visit("healthPercent", healthPercent);
        visit("cycleCount", cycleCount);
        visit("voltage", voltage);
        visit("amperage", amperage);
        visit("wattage", wattage);
        visit("temperature", temperature);
        visit("isCharging", isCharging);
        visit("isFullyCharged", isFullyCharged);
        visit("acConnected", acConnected);
        visit("adapterWatts", adapterWatts);
        visit("timeRemaining", timeRemaining);
        visit("timeRemainingKind", timeRemainingKind);
        visit("health", health);
        visit("isPluggedInAndDraining", isPluggedInAndDraining);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static BatteryInfoDTO fromJson(const Value& object);
};

struct PowerMetricsDTO {
    double cpuPower = 0;
    double gpuPower = 0;
    double anePower = 0;
    double ramPower = 0;
    double systemPower = 0;
    double cpuUsagePercent = 0;
    std::optional<double> gpuUsagePercent{};
    bool siliconChannelsComplete = true;  // older blobs lack the key

    bool operator==(const PowerMetricsDTO&) const = default;

    static PowerMetricsDTO from(const PowerMetrics& metrics);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("cpuPower", cpuPower);
        visit("gpuPower", gpuPower);
        visit("anePower", anePower);
        visit("ramPower", ramPower);
        visit("systemPower", systemPower);
        visit("cpuUsagePercent", cpuUsagePercent);
        visit("gpuUsagePercent", gpuUsagePercent);
        visit("siliconChannelsComplete", siliconChannelsComplete, json::orDefault);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static PowerMetricsDTO fromJson(const Value& object);
};

struct ThermalInfoDTO {
    std::string state{};  // "nominal", "fair", "serious", "critical"; read as any text
    std::int64_t pressure = 0;
    bool isLowPowerMode = false;

    bool operator==(const ThermalInfoDTO&) const = default;

    static ThermalInfoDTO from(const ThermalInfo& info);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("state", state);
        visit("pressure", pressure);
        visit("isLowPowerMode", isLowPowerMode);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static ThermalInfoDTO fromJson(const Value& object);
};

struct FanInfoDTO {
    std::int64_t id = 0;
    std::string name{};
    std::int64_t currentRPM = 0;
    std::int64_t minRPM = 0;
    std::int64_t maxRPM = 0;

    bool operator==(const FanInfoDTO&) const = default;

    static FanInfoDTO from(const FanInfo& fan);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", id);
        visit("name", name);
        visit("currentRPM", currentRPM);
        visit("minRPM", minRPM);
        visit("maxRPM", maxRPM);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static FanInfoDTO fromJson(const Value& object);
};

struct NetworkInterfaceStatsDTO {
    std::int64_t id = 0;
    std::string name{};
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    double bytesInPerSec = 0;
    double bytesOutPerSec = 0;

    bool operator==(const NetworkInterfaceStatsDTO&) const = default;

    static NetworkInterfaceStatsDTO from(const NetworkInterfaceStats& stats);
    NetworkInterfaceStats live() const;

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", id);
        visit("name", name);
        visit("bytesIn", bytesIn, json::orDefault);
        visit("bytesOut", bytesOut, json::orDefault);
        visit("bytesInPerSec", bytesInPerSec);
        visit("bytesOutPerSec", bytesOutPerSec);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static NetworkInterfaceStatsDTO fromJson(const Value& object);
};

struct NetworkProcessInfoDTO {
    std::int32_t pid = 0;
    std::string name{};
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    double bytesInPerSec = 0;
    double bytesOutPerSec = 0;
    std::string attributionSource = "none";

    bool operator==(const NetworkProcessInfoDTO&) const = default;

    static NetworkProcessInfoDTO from(const NetworkProcessInfo& process);
    // Attribution nettop for the text "nettop", none for any other.
    NetworkProcessInfo live() const;

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("pid", pid);
        visit("name", name);
        visit("bytesIn", bytesIn, json::orDefault);
        visit("bytesOut", bytesOut, json::orDefault);
        visit("bytesInPerSec", bytesInPerSec, json::orDefault);
        visit("bytesOutPerSec", bytesOutPerSec, json::orDefault);
        visit("attributionSource", attributionSource, json::orDefault);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static NetworkProcessInfoDTO fromJson(const Value& object);
};

struct NetworkSnapshotDTO {
    std::vector<NetworkInterfaceStatsDTO> interfaces{};
    std::vector<NetworkProcessInfoDTO> processes{};
    std::string attributionSource = "none";
    std::optional<std::string> attributionUnavailableReason{};
    double totalBytesInPerSec = 0;
    double totalBytesOutPerSec = 0;

    bool operator==(const NetworkSnapshotDTO&) const = default;

    // The live snapshot's own time stamp is not stored.
    static NetworkSnapshotDTO from(const NetworkSnapshot& snapshot);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("interfaces", interfaces);
        visit("processes", processes, json::orDefault);
        visit("attributionSource", attributionSource, json::orDefault);
        visit("attributionUnavailableReason", attributionUnavailableReason);
        visit("totalBytesInPerSec", totalBytesInPerSec);
        visit("totalBytesOutPerSec", totalBytesOutPerSec);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static NetworkSnapshotDTO fromJson(const Value& object);
};

struct SystemPowerStateDTO {
    std::optional<BatteryInfoDTO> battery{};
    std::optional<PowerMetricsDTO> power{};
    ThermalInfoDTO thermal{};
    std::vector<FanInfoDTO> fans{};
    std::vector<TemperatureSensor> sensors{};
    Date timestamp{};
    std::optional<double> unattributedPower{};
    std::optional<double> displayAndOtherPower{};  // always equal to unattributedPower
    std::optional<double> batteryTerminalWatts{};
    std::optional<double> batteryDischargeWatts{};
    std::optional<double> batteryChargeInputWatts{};
    std::optional<double> batterySupplementWatts{};
    std::optional<double> siliconWatts{};
    std::optional<std::string> powerSourceKind{};
    std::optional<std::string> powerSourceLabel{};
    std::optional<std::string> powerSourceSummary{};
    std::optional<double> totalWatts{};
    std::string totalWattsConfidence = "unavailable";  // "batteryTerminal", "ioReport" or "unavailable"
    std::optional<NetworkSnapshotDTO> network{};

    bool operator==(const SystemPowerStateDTO&) const = default;

    // The whole state with its derived figures and primary reading.
    static SystemPowerStateDTO from(const SystemPowerState& state);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("battery", battery);
        visit("power", power);
        visit("thermal", thermal);
        visit("fans", fans);
        visit("sensors", sensors);
        visit("timestamp", timestamp);
        visit("unattributedPower", unattributedPower);
        visit("displayAndOtherPower", displayAndOtherPower);
        visit("batteryTerminalWatts", batteryTerminalWatts);
        visit("batteryDischargeWatts", batteryDischargeWatts);
        visit("batteryChargeInputWatts", batteryChargeInputWatts);
        visit("batterySupplementWatts", batterySupplementWatts);
        visit("siliconWatts", siliconWatts);
        visit("powerSourceKind", powerSourceKind);
        visit("powerSourceLabel", powerSourceLabel);
        visit("powerSourceSummary", powerSourceSummary);
        visit("totalWatts", totalWatts);
        visit("totalWattsConfidence", totalWattsConfidence);
        visit("network", network);
    }
    nlohmann::json toJson() const;
    template <class Value>
    static SystemPowerStateDTO fromJson(const Value& object);
};

}  // namespace pylonix
