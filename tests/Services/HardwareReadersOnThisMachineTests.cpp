#include <gtest/gtest.h>

#include <cmath>

#include "IOReport/PowerService.h"
#include "Services/BatteryService.h"
#include "Services/HIDSensorService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"

namespace pylonix {
namespace {

// Whatever hardware this machine has (often none), the readers build and read without failing
// and hand back only finite numbers.
TEST(HardwareReadersOnThisMachineTest, ConstructAndReadTheRealSystem) {
    BatteryService battery;
    ThermalService thermal;
    PowerService power;
    SMCService smc;
    HIDSensorService hid;

    if (const auto info = battery.read()) {
        EXPECT_TRUE(std::isfinite(info->wattage));
        EXPECT_LE(info->chargePercent, 100);
    }
    const auto thermalInfo = thermal.read();
    EXPECT_GE(thermalInfo.pressure, 0);
    EXPECT_LE(thermalInfo.pressure, 4);
    if (const auto metrics = power.read()) {
        EXPECT_TRUE(std::isfinite(metrics->systemPower));
    }
    for (const auto& fan : smc.readFans()) EXPECT_GE(fan.currentRPM, 0);
    for (const auto& sensor : smc.readTemperatures()) EXPECT_TRUE(sensor.temperature > 0 && sensor.temperature < 150);
    for (const auto& sensor : hid.readTemperatures()) EXPECT_TRUE(sensor.temperature > 0 && sensor.temperature < 150);
}

}  // namespace
}  // namespace pylonix
