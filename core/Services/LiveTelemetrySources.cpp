/*
 * Holds one reader for each telemetry source, all built over the same root. Each read call is
 * forwarded unchanged to its reader, so results, blocking and failure behaviour are those of that
 * reader.
 */
#include "Services/LiveTelemetrySources.h"

#include <string>

namespace pylonix {

LiveTelemetrySources::LiveTelemetrySources(const std::filesystem::path& root)
    : battery_(root),
      thermal_(root),
      power_(root),
      smc_(root),
      helper_{.helperPath = PrivilegedSMCHelperService::helperPathUnder(root)},
      hid_(root),
      network_(NetworkProcessAttributionMode::disabled, std::string(NetworkService::defaultNettopPath),
               NetworkService::defaultNettopTimeout, root) {}

std::optional<BatteryInfo> LiveTelemetrySources::readBattery() { return battery_.read(); }
ThermalInfo LiveTelemetrySources::readThermal() { return thermal_.read(); }
std::optional<PowerMetrics> LiveTelemetrySources::readSiliconPower() { return power_.read(); }
std::vector<FanInfo> LiveTelemetrySources::readFans() { return smc_.readFans(); }
std::vector<TemperatureSensor> LiveTelemetrySources::readSMCTemperatures() { return smc_.readTemperatures(); }
// No stop token is passed, so this call waits until the helper run ends or its timeout expires.
std::vector<TemperatureSensor> LiveTelemetrySources::readHelperTemperatures() { return helper_.readTemperatures(); }
std::vector<TemperatureSensor> LiveTelemetrySources::readHIDTemperatures() { return hid_.readTemperatures(); }
std::vector<NetworkInterfaceStats> LiveTelemetrySources::readInterfaces() { return network_.readInterfaces(); }
std::vector<NetworkProcessInfo> LiveTelemetrySources::readNetworkProcesses() {
    return network_.snapshotProcessActivity();
}

}  // namespace pylonix
