/*
 * Turns each live record into its stored DTO form, with the network stats and process rows also
 * turned back into live values. SystemPowerStateDTO::from builds the top-level snapshot by calling
 * the smaller from functions for each part it holds. It also stores the state's derived power
 * figures and primary reading at the moment of conversion. The JSON coding of every DTO type is
 * set up at the end of the file.
 */
#include "Sessions/Records/SystemPowerStateDTO.h"

#include "Utilities/FastJson.h"

namespace pylonix {

namespace {
// Only nettop is written as "nettop"; every other source is written as "none".
// NetworkProcessInfoDTO::live maps the text back the same way, so the round trip tells only these
// two apart.
std::string attributionText(NetworkAttributionSource source) {
    return source == NetworkAttributionSource::nettop ? "nettop" : "none";
}
}  // namespace

// ---- conversions from the live records -----------------------------------

BatteryInfoDTO BatteryInfoDTO::from(const BatteryInfo& info) {
    // The kind stays absent when the live battery has none; otherwise it holds the enum's raw
    // text, e.g. "untilEmpty".
    std::optional<std::string> kind;
    if (info.timeRemainingKind) kind = std::string(rawValue(*info.timeRemainingKind));
    // isPluggedInAndDraining is evaluated once here from the live record and stored as a plain
    // flag, so readers never recompute it.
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

PowerMetricsDTO PowerMetricsDTO::from(const PowerMetrics& m) {
    // The values are matched to members by position, so this order must follow the declaration
    // order in PowerMetricsDTO. Swapping two double members in the struct would silently swap the
    // stored values.
    return PowerMetricsDTO{m.cpuPower,        m.gpuPower,        m.anePower, m.ramPower, m.systemPower,
                           m.cpuUsagePercent, m.gpuUsagePercent, m.siliconChannelsComplete};
}

ThermalInfoDTO ThermalInfoDTO::from(const ThermalInfo& info) {
    // The thermal state is stored as its raw text, and readers accept any text in its place.
    return ThermalInfoDTO{std::string(rawValue(info.state)), info.pressure, info.isLowPowerMode};
}

FanInfoDTO FanInfoDTO::from(const FanInfo& fan) {
    return FanInfoDTO{fan.id, fan.name, fan.currentRPM, fan.minRPM, fan.maxRPM};
}

NetworkInterfaceStatsDTO NetworkInterfaceStatsDTO::from(const NetworkInterfaceStats& s) {
    // This is positional like the other conversions. live() below rebuilds the same six values in
    // the same order, so from followed by live gives back equal stats.
    return NetworkInterfaceStatsDTO{s.id, s.name, s.bytesIn, s.bytesOut, s.bytesInPerSec, s.bytesOutPerSec};
}

NetworkInterfaceStats NetworkInterfaceStatsDTO::live() const {
    return NetworkInterfaceStats{id, name, bytesIn, bytesOut, bytesInPerSec, bytesOutPerSec};
}

NetworkProcessInfoDTO NetworkProcessInfoDTO::from(const NetworkProcessInfo& p) {
    // The live process id becomes the DTO's pid.
    return NetworkProcessInfoDTO{p.id,           p.name, p.bytesIn, p.bytesOut, p.bytesInPerSec, p.bytesOutPerSec,
                                 attributionText(p.attributionSource)};
}

NetworkProcessInfo NetworkProcessInfoDTO::live() const {
    return NetworkProcessInfo{pid,           name,           bytesIn,
                              bytesOut,      bytesInPerSec,  bytesOutPerSec,
                              attributionSource == "nettop" ? NetworkAttributionSource::nettop
                                                            : NetworkAttributionSource::none};
}

NetworkSnapshotDTO NetworkSnapshotDTO::from(const NetworkSnapshot& snapshot) {
    NetworkSnapshotDTO dto;
    dto.interfaces.reserve(snapshot.interfaces.size());
    for (const auto& i : snapshot.interfaces) dto.interfaces.push_back(NetworkInterfaceStatsDTO::from(i));
    dto.processes.reserve(snapshot.processes.size());
    for (const auto& p : snapshot.processes) dto.processes.push_back(NetworkProcessInfoDTO::from(p));
    dto.attributionSource = attributionText(snapshot.attributionSource);
    dto.attributionUnavailableReason = snapshot.attributionUnavailableReason;
    // The totals come from the live snapshot's own sums and are stored as numbers, so readers do
    // not add up the rows.
    dto.totalBytesInPerSec = snapshot.totalBytesInPerSec();
    dto.totalBytesOutPerSec = snapshot.totalBytesOutPerSec();
    return dto;
}

// The derived figures are the live state's own, so a stored snapshot agrees
// with what the live views showed.
SystemPowerStateDTO SystemPowerStateDTO::from(const SystemPowerState& state) {
    SystemPowerStateDTO dto;
    if (state.battery) dto.battery = BatteryInfoDTO::from(*state.battery);
    if (state.power) dto.power = PowerMetricsDTO::from(*state.power);
    // Thermal is always written, while battery, power and network are written only when the live
    // state has them.
    dto.thermal = ThermalInfoDTO::from(state.thermal);
    dto.fans.reserve(state.fans.size());
    for (const auto& fan : state.fans) dto.fans.push_back(FanInfoDTO::from(fan));
    dto.sensors = state.sensors;
    dto.timestamp = state.timestamp;
    dto.unattributedPower = state.unattributedPower();
    // The same value is written under both keys.
    dto.displayAndOtherPower = dto.unattributedPower;
    dto.batteryTerminalWatts = state.batteryTerminalWatts();
    dto.batteryDischargeWatts = state.batteryDischargeWatts();
    dto.batteryChargeInputWatts = state.batteryChargeInputWatts();
    dto.batterySupplementWatts = state.batterySupplementWatts();
    dto.siliconWatts = state.siliconWatts();
    // Without a primary reading the five power-source members stay absent, and
    // totalWattsConfidence keeps its default "unavailable".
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

PYLONIX_JSON_FAST_RECORD(BatteryInfoDTO)
PYLONIX_JSON_FAST_RECORD(PowerMetricsDTO)
PYLONIX_JSON_FAST_RECORD(ThermalInfoDTO)
PYLONIX_JSON_FAST_RECORD(FanInfoDTO)
PYLONIX_JSON_FAST_RECORD(NetworkInterfaceStatsDTO)
PYLONIX_JSON_FAST_RECORD(NetworkProcessInfoDTO)
PYLONIX_JSON_FAST_RECORD(NetworkSnapshotDTO)
PYLONIX_JSON_FAST_RECORD(SystemPowerStateDTO)

}  // namespace pylonix
