#pragma once
// Sources that hand every read on to other sources: the base of test and bench sources that do
// something around a few reads (move a fixture tree, a clock) and leave the readings themselves to
// the machine's readers.
#include <optional>
#include <stop_token>
#include <vector>

#include "Engine/TelemetrySources.h"

namespace pylonix::testing {

class ForwardingTelemetrySources : public TelemetrySources {
public:
    // `to` must outlive this object; it may be a member of the derived class (not used before).
    explicit ForwardingTelemetrySources(TelemetrySources& to) : to_(to) {}

    std::optional<BatteryInfo> readBattery() override { return to_.readBattery(); }
    ThermalInfo readThermal() override { return to_.readThermal(); }
    std::optional<PowerMetrics> readSiliconPower(std::stop_token stop) override { return to_.readSiliconPower(stop); }
    void measurePowerBetweenReads() override { to_.measurePowerBetweenReads(); }
    bool siliconPowerNeedsReadAccess() override { return to_.siliconPowerNeedsReadAccess(); }
    bool hasSiliconPowerCounters() override { return to_.hasSiliconPowerCounters(); }
    std::vector<FanInfo> readFans() override { return to_.readFans(); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return to_.readSMCTemperatures(); }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token stop) override {
        return to_.readHelperTemperatures(stop);
    }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return to_.readHIDTemperatures(); }
    std::vector<NetworkInterfaceStats> readInterfaces() override { return to_.readInterfaces(); }
    void readBatteryInto(std::optional<BatteryInfo>& battery) override { to_.readBatteryInto(battery); }
    void readFansInto(std::vector<FanInfo>& fans) override { to_.readFansInto(fans); }
    void readSMCTemperaturesInto(std::vector<TemperatureSensor>& sensors) override { to_.readSMCTemperaturesInto(sensors); }
    void readInterfacesInto(std::vector<NetworkInterfaceStats>& interfaces) override {
        to_.readInterfacesInto(interfaces);
    }

private:
    TelemetrySources& to_;
};

}  // namespace pylonix::testing
