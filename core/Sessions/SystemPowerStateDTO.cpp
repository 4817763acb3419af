/*
 * Converts the live power-state records into DTOs that keep them as plain values, and reads and
 * writes those DTOs as JSON. Each from() copies a record's fields, turns its enums into their raw
 * text and stores the figures the live record derives, so nothing is recomputed when a DTO is read
 * back; the network DTOs also convert back to live records through live(). Each fromJson() reads
 * its keys as required, optional or with a default, and nested DTOs go through their own
 * fromJson(). The fromJson() bodies are templates defined in this file, so other files can use
 * only the instantiations made here.
 */
#include "Sessions/SystemPowerStateDTO.h"

#include "Utilities/FastJson.h"

namespace pylonix {

namespace {
// nettop is written as "nettop" and every other source as "none"; live() maps back only the exact
// text "nettop", so any other stored text reads as none.
std::string attributionText(NetworkAttributionSource source) {
    return source == NetworkAttributionSource::nettop ? "nettop" : "none";
}
}  // namespace

// ---- conversions from the live records -----------------------------------

BatteryInfoDTO BatteryInfoDTO::from(const BatteryInfo& info) {
    // The kind is optional: its raw text is stored only when the live record has one, so a missing
    // kind stays absent rather than becoming empty text.
    std::optional<std::string> kind;
    if (info.timeRemainingKind) kind = std::string(rawValue(*info.timeRemainingKind));
    // isPluggedInAndDraining is computed by the live record and kept as a field, and fromJson()
    // reads it back as a required key, so the stored value is what the live record gave.
    return BatteryInfoDTO{
        .chargePercent = info.chargePercent,
        .currentCapacity = info.currentCapacity,
        .maxCapacity = info.maxCapacity,
        .designCapacity = info.designCapacity,
        .healthPercent = info.healthPercent,
        .cycleCount = info.cycleCount,
        .voltage = info.voltage,
        .amperage = info.amperage,
        .wattage = info.wattage,
        .temperature = info.temperature,
        .isCharging = info.isCharging,
        .isFullyCharged = info.isFullyCharged,
        .acConnected = info.acConnected,
        .adapterWatts = info.adapterWatts,
        .timeRemaining = info.timeRemaining,
        .timeRemainingKind = std::move(kind),
        .health = info.health,
        .isPluggedInAndDraining = info.isPluggedInAndDraining(),
    };
}

// Positional aggregate initialization: the values land in PowerMetricsDTO's fields in declaration
// order, so reordering those fields would move values between members of the same type without any
// compiler error.
PowerMetricsDTO PowerMetricsDTO::from(const PowerMetrics& m) {
    return PowerMetricsDTO{m.cpuPower,        m.gpuPower,        m.anePower, m.ramPower, m.systemPower,
                           m.cpuUsagePercent, m.gpuUsagePercent, m.siliconChannelsComplete};
}

// The thermal state enum is stored as its raw text; pressure and low-power mode are copied as they
// are.
ThermalInfoDTO ThermalInfoDTO::from(const ThermalInfo& info) {
    return ThermalInfoDTO{std::string(rawValue(info.state)), info.pressure, info.isLowPowerMode};
}

FanInfoDTO FanInfoDTO::from(const FanInfo& fan) {
    return FanInfoDTO{fan.id, fan.name, fan.currentRPM, fan.minRPM, fan.maxRPM};
}

NetworkInterfaceStatsDTO NetworkInterfaceStatsDTO::from(const NetworkInterfaceStats& s) {
    return NetworkInterfaceStatsDTO{s.id, s.name, s.bytesIn, s.bytesOut, s.bytesInPerSec, s.bytesOutPerSec};
}

// Rebuilds the record in the same positional order from() used, so from() then live() gives back
// the same six values.
NetworkInterfaceStats NetworkInterfaceStatsDTO::live() const {
    return NetworkInterfaceStats{id, name, bytesIn, bytesOut, bytesInPerSec, bytesOutPerSec};
}

// The record's id goes into the DTO's first field, which fromJson() names pid; the attribution
// source is stored as text through attributionText().
NetworkProcessInfoDTO NetworkProcessInfoDTO::from(const NetworkProcessInfo& p) {
    return NetworkProcessInfoDTO{p.id,           p.name, p.bytesIn, p.bytesOut, p.bytesInPerSec, p.bytesOutPerSec,
                                 attributionText(p.attributionSource)};
}

NetworkProcessInfo NetworkProcessInfoDTO::live() const {
    return NetworkProcessInfo{pid,           name,           bytesIn,
                              bytesOut,      bytesInPerSec,  bytesOutPerSec,
                              attributionSource == "nettop" ? NetworkAttributionSource::nettop
                                                            : NetworkAttributionSource::none};
}

// The totals come from the snapshot's own totalBytesInPerSec() and totalBytesOutPerSec() and are
// stored as plain values, which fromJson() reads as required keys.
NetworkSnapshotDTO NetworkSnapshotDTO::from(const NetworkSnapshot& snapshot) {
    NetworkSnapshotDTO dto;
    dto.interfaces.reserve(snapshot.interfaces.size());
    for (const auto& i : snapshot.interfaces) dto.interfaces.push_back(NetworkInterfaceStatsDTO::from(i));
    dto.processes.reserve(snapshot.processes.size());
    for (const auto& p : snapshot.processes) dto.processes.push_back(NetworkProcessInfoDTO::from(p));
    dto.attributionSource = attributionText(snapshot.attributionSource);
    dto.attributionUnavailableReason = snapshot.attributionUnavailableReason;
    dto.totalBytesInPerSec = snapshot.totalBytesInPerSec();
    dto.totalBytesOutPerSec = snapshot.totalBytesOutPerSec();
    return dto;
}

// The derived figures are the live state's own, so a stored snapshot agrees
// with what the live views showed.
SystemPowerStateDTO SystemPowerStateDTO::from(const SystemPowerState& state) {
    SystemPowerStateDTO dto;
    // Battery and power metrics are copied only when the live state has them; thermal, fans,
    // sensors and the timestamp are always copied.
    if (state.battery) dto.battery = BatteryInfoDTO::from(*state.battery);
    if (state.power) dto.power = PowerMetricsDTO::from(*state.power);
    dto.thermal = ThermalInfoDTO::from(state.thermal);
    dto.fans.reserve(state.fans.size());
    for (const auto& fan : state.fans) dto.fans.push_back(FanInfoDTO::from(fan));
    dto.sensors = state.sensors;
    dto.timestamp = state.timestamp;
    dto.unattributedPower = state.unattributedPower();
    // displayAndOtherPower is written with the same value as unattributedPower, so both keys carry
    // it; fromJson() reads each on its own.
    dto.displayAndOtherPower = dto.unattributedPower;
    dto.batteryTerminalWatts = state.batteryTerminalWatts();
    dto.batteryDischargeWatts = state.batteryDischargeWatts();
    dto.batteryChargeInputWatts = state.batteryChargeInputWatts();
    dto.batterySupplementWatts = state.batterySupplementWatts();
    dto.siliconWatts = state.siliconWatts();
    // Without a primary reading the five power-source fields are left as the DTO
    // default-constructs them.
    if (auto reading = state.primaryPowerReading()) {
        dto.powerSourceKind = std::string(rawValue(reading->kind));
        dto.powerSourceLabel = reading->label;
        dto.powerSourceSummary = reading->summary;
        dto.totalWatts = reading->watts;
        dto.totalWattsConfidence = std::string(rawValue(reading->confidence));
    }
    if (state.network) dto.network = NetworkSnapshotDTO::from(*state.network);
    return dto;
}

// ---- JSON ----------------------------------------------------------------

nlohmann::json BatteryInfoDTO::toJson() const { return json::objectOf(*this); }

// Counts and capacities are read as int64 and measurements as double; adapterWatts, timeRemaining
// and timeRemainingKind are optional, and every other key is read as required, including the
// derived isPluggedInAndDraining.
template <class Value>
BatteryInfoDTO BatteryInfoDTO::fromJson(const Value& o) {
    using std::int64_t;
    // Designators must follow the DTO's declaration order, a C++ rule, so a new field is added
    // here at its declared position; members left out are initialized from their default member
    // initializers or as if from {}.
    return BatteryInfoDTO{
        .chargePercent = json::required<int64_t>(o, "chargePercent"),
        .currentCapacity = json::required<int64_t>(o, "currentCapacity"),
        .maxCapacity = json::required<int64_t>(o, "maxCapacity"),
        .designCapacity = json::required<int64_t>(o, "designCapacity"),
        .healthPercent = json::required<int64_t>(o, "healthPercent"),
        .cycleCount = json::required<int64_t>(o, "cycleCount"),
        .voltage = json::required<double>(o, "voltage"),
        .amperage = json::required<double>(o, "amperage"),
        .wattage = json::required<double>(o, "wattage"),
        .temperature = json::required<double>(o, "temperature"),
        .isCharging = json::required<bool>(o, "isCharging"),
        .isFullyCharged = json::required<bool>(o, "isFullyCharged"),
        .acConnected = json::required<bool>(o, "acConnected"),
        .adapterWatts = json::optional<int64_t>(o, "adapterWatts"),
        .timeRemaining = json::optional<int64_t>(o, "timeRemaining"),
        .timeRemainingKind = json::optional<std::string>(o, "timeRemainingKind"),
        .health = json::required<std::string>(o, "health"),
        .isPluggedInAndDraining = json::required<bool>(o, "isPluggedInAndDraining"),
    };
}

nlohmann::json PowerMetricsDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
PowerMetricsDTO PowerMetricsDTO::fromJson(const Value& o) {
    // gpuUsagePercent may be absent, and siliconChannelsComplete is read with true as its default,
    // so JSON without that key counts as having every silicon channel complete.
    return PowerMetricsDTO{
        .cpuPower = json::required<double>(o, "cpuPower"),
        .gpuPower = json::required<double>(o, "gpuPower"),
        .anePower = json::required<double>(o, "anePower"),
        .ramPower = json::required<double>(o, "ramPower"),
        .systemPower = json::required<double>(o, "systemPower"),
        .cpuUsagePercent = json::required<double>(o, "cpuUsagePercent"),
        .gpuUsagePercent = json::optional<double>(o, "gpuUsagePercent"),
        .siliconChannelsComplete = json::withDefault(o, "siliconChannelsComplete", true),
    };
}

nlohmann::json ThermalInfoDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
ThermalInfoDTO ThermalInfoDTO::fromJson(const Value& o) {
    // state stays the raw text ThermalInfoDTO::from() wrote; it is not converted back to the enum
    // here.
    return ThermalInfoDTO{
        .state = json::required<std::string>(o, "state"),
        .pressure = json::required<std::int64_t>(o, "pressure"),
        .isLowPowerMode = json::required<bool>(o, "isLowPowerMode"),
    };
}

nlohmann::json FanInfoDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
FanInfoDTO FanInfoDTO::fromJson(const Value& o) {
    return FanInfoDTO{
        .id = json::required<std::int64_t>(o, "id"),
        .name = json::required<std::string>(o, "name"),
        .currentRPM = json::required<std::int64_t>(o, "currentRPM"),
        .minRPM = json::required<std::int64_t>(o, "minRPM"),
        .maxRPM = json::required<std::int64_t>(o, "maxRPM"),
    };
}

nlohmann::json NetworkInterfaceStatsDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
NetworkInterfaceStatsDTO NetworkInterfaceStatsDTO::fromJson(const Value& o) {
    // The byte counters are read with 0 as their default while the per-second rates are read as
    // required.
    return NetworkInterfaceStatsDTO{
        .id = json::required<std::int64_t>(o, "id"),
        .name = json::required<std::string>(o, "name"),
        .bytesIn = json::withDefault<std::uint64_t>(o, "bytesIn", 0),
        .bytesOut = json::withDefault<std::uint64_t>(o, "bytesOut", 0),
        .bytesInPerSec = json::required<double>(o, "bytesInPerSec"),
        .bytesOutPerSec = json::required<double>(o, "bytesOutPerSec"),
    };
}

nlohmann::json NetworkProcessInfoDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
NetworkProcessInfoDTO NetworkProcessInfoDTO::fromJson(const Value& o) {
    // Only pid and name are read as required; the counters and rates default to 0, and the source
    // to "none", the same text attributionText() writes for anything but nettop. pid is read as
    // int32, unlike the int64 ids of interfaces and fans.
    return NetworkProcessInfoDTO{
        .pid = json::required<std::int32_t>(o, "pid"),
        .name = json::required<std::string>(o, "name"),
        .bytesIn = json::withDefault<std::uint64_t>(o, "bytesIn", 0),
        .bytesOut = json::withDefault<std::uint64_t>(o, "bytesOut", 0),
        .bytesInPerSec = json::withDefault(o, "bytesInPerSec", 0.0),
        .bytesOutPerSec = json::withDefault(o, "bytesOutPerSec", 0.0),
        .attributionSource = json::withDefault<std::string>(o, "attributionSource", "none"),
    };
}

nlohmann::json NetworkSnapshotDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
NetworkSnapshotDTO NetworkSnapshotDTO::fromJson(const Value& o) {
    // interfaces is required but processes defaults to an empty list; the totals are read as
    // stored rather than summed from the lists.
    return NetworkSnapshotDTO{
        .interfaces = json::required<std::vector<NetworkInterfaceStatsDTO>>(o, "interfaces"),
        .processes = json::withDefault<std::vector<NetworkProcessInfoDTO>>(o, "processes", {}),
        .attributionSource = json::withDefault<std::string>(o, "attributionSource", "none"),
        .attributionUnavailableReason = json::optional<std::string>(o, "attributionUnavailableReason"),
        .totalBytesInPerSec = json::required<double>(o, "totalBytesInPerSec"),
        .totalBytesOutPerSec = json::required<double>(o, "totalBytesOutPerSec"),
    };
}

nlohmann::json SystemPowerStateDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
SystemPowerStateDTO SystemPowerStateDTO::fromJson(const Value& o) {
    // thermal, fans, sensors, timestamp and totalWattsConfidence are required; battery, power,
    // network and every derived figure are optional, so a state without a battery or power metrics
    // reads back with those left empty.
    return SystemPowerStateDTO{
        .battery = json::optional<BatteryInfoDTO>(o, "battery"),
        .power = json::optional<PowerMetricsDTO>(o, "power"),
        .thermal = json::required<ThermalInfoDTO>(o, "thermal"),
        .fans = json::required<std::vector<FanInfoDTO>>(o, "fans"),
        .sensors = json::required<std::vector<TemperatureSensor>>(o, "sensors"),
        .timestamp = json::required<Date>(o, "timestamp"),
        .unattributedPower = json::optional<double>(o, "unattributedPower"),
        .displayAndOtherPower = json::optional<double>(o, "displayAndOtherPower"),
        .batteryTerminalWatts = json::optional<double>(o, "batteryTerminalWatts"),
        .batteryDischargeWatts = json::optional<double>(o, "batteryDischargeWatts"),
        .batteryChargeInputWatts = json::optional<double>(o, "batteryChargeInputWatts"),
        .batterySupplementWatts = json::optional<double>(o, "batterySupplementWatts"),
        .siliconWatts = json::optional<double>(o, "siliconWatts"),
        .powerSourceKind = json::optional<std::string>(o, "powerSourceKind"),
        .powerSourceLabel = json::optional<std::string>(o, "powerSourceLabel"),
        .powerSourceSummary = json::optional<std::string>(o, "powerSourceSummary"),
        .totalWatts = json::optional<double>(o, "totalWatts"),
        .totalWattsConfidence = json::required<std::string>(o, "totalWattsConfidence"),
        .network = json::optional<NetworkSnapshotDTO>(o, "network"),
    };
}

PYLONIX_JSON_DECODERS(BatteryInfoDTO)
PYLONIX_JSON_DECODERS(PowerMetricsDTO)
PYLONIX_JSON_DECODERS(ThermalInfoDTO)
PYLONIX_JSON_DECODERS(FanInfoDTO)
PYLONIX_JSON_DECODERS(NetworkInterfaceStatsDTO)
PYLONIX_JSON_DECODERS(NetworkProcessInfoDTO)
PYLONIX_JSON_DECODERS(NetworkSnapshotDTO)
PYLONIX_JSON_DECODERS(SystemPowerStateDTO)

}  // namespace pylonix
