/*
 * Builds every reader over one root path and clock (the helper gets only a path under that root)
 * and answers each read by passing it to the matching reader; only the silicon power read keeps
 * state between calls.
 */
#include "Engine/LiveTelemetrySources.h"

#include <utility>

namespace pylonix {

LiveTelemetrySources::LiveTelemetrySources(const std::filesystem::path& root, const Clock& clock)
    : battery_(root, clock),
      thermal_(root, clock),
      power_(root, clock),
      smc_(root, clock),
      helper_{.helperPath = PrivilegedSMCHelperService::helperPathUnder(root)},
      hid_(root, clock),
      network_(root, clock) {}

std::optional<BatteryInfo> LiveTelemetrySources::readBattery() { return battery_.read(); }
ThermalInfo LiveTelemetrySources::readThermal() { return thermal_.read(); }
std::optional<PowerMetrics> LiveTelemetrySources::readSiliconPower(std::stop_token stop) {
    // Without powerBetweenReads_ set, each call is a plain read and powerReadYet_ stays as it is.
    if (!powerBetweenReads_) return power_.read(std::move(stop));
    // std::exchange returns the old flag and sets it to true, so the first call here passes true
    // and every later call passes false.
    return power_.readSincePreviousRead(!std::exchange(powerReadYet_, true), std::move(stop));
}
std::vector<FanInfo> LiveTelemetrySources::readFans() { return smc_.readFans(); }
std::vector<TemperatureSensor> LiveTelemetrySources::readSMCTemperatures() { return smc_.readTemperatures(); }
std::vector<TemperatureSensor> LiveTelemetrySources::readHelperTemperatures(std::stop_token stop) {
    return helper_.readTemperatures(std::move(stop));
}
std::vector<TemperatureSensor> LiveTelemetrySources::readHIDTemperatures() { return hid_.readTemperatures(); }
std::vector<NetworkInterfaceStats> LiveTelemetrySources::readInterfaces() { return network_.readInterfaces(); }

}  // namespace pylonix
