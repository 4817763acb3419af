#pragma once
// The machine's readers behind the telemetry-source interface: one instance
// of each, kept for the object's lifetime (they hold platform handles).
#include <filesystem>

#include "IOReport/PowerService.h"
#include "Services/BatteryService.h"
#include "Services/HIDSensorService.h"
#include "Services/NetworkService.h"
#include "Services/PrivilegedSMCHelperService.h"
#include "Services/SMCService.h"
#include "Engine/TelemetrySources.h"
#include "Services/ThermalService.h"

namespace pylonix {

class LiveTelemetrySources final : public TelemetrySources {
public:
    // `root` is where the machine's /sys and /proc are found: "/" on a real
    // machine, a fixture tree in tests. The helper is looked for at its
    // installed path under `root`. `clock` times the energy window and the thermal-pressure
    // window; it must outlive the sources, and also paces how often each source
    // looks for its devices again.
    explicit LiveTelemetrySources(const std::filesystem::path& root = "/", const Clock& clock = systemClock());

    std::optional<BatteryInfo> readBattery() override;
    ThermalInfo readThermal() override;
    std::optional<PowerMetrics> readSiliconPower(std::stop_token stop) override;
    bool siliconPowerNeedsReadAccess() override { return power_.needsReadAccess(); }
    bool hasSiliconPowerCounters() override { return power_.hasCounters(); }
    void measurePowerBetweenReads() override { powerBetweenReads_ = true; }
    std::vector<FanInfo> readFans() override;
    std::vector<TemperatureSensor> readSMCTemperatures() override;
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token stop) override;
    std::vector<TemperatureSensor> readHIDTemperatures() override;
    std::vector<NetworkInterfaceStats> readInterfaces() override;
    void readBatteryInto(std::optional<BatteryInfo>& battery) override { battery_.read(battery); }
    void readFansInto(std::vector<FanInfo>& fans) override { smc_.readFans(fans); }
    void readSMCTemperaturesInto(std::vector<TemperatureSensor>& sensors) override { smc_.readTemperatures(sensors); }
    void readInterfacesInto(std::vector<NetworkInterfaceStats>& interfaces) override { network_.readInterfaces(interfaces); }

private:
    BatteryService battery_;
    ThermalService thermal_;
    PowerService power_;
    SMCService smc_;
    PrivilegedSMCHelperService helper_;
    HIDSensorService hid_;
    NetworkService network_;
    bool powerBetweenReads_ = false;
    bool powerReadYet_ = false;  // since powerBetweenReads_ was set
};

}  // namespace pylonix
