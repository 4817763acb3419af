// Readers over trees that are not what sysfs promises: a FIFO where an
// attribute should be must cost that one value, never a blocked read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Services/BatteryService.h"
#include "Services/HIDSensorService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"
#include "SysfsFixtureSupport.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;

TEST(HostileTree, FifosInPlaceOfAttributesAreSkipped) {
    SysfsFixtureCopy tree("sysfs-laptop");
    for (const char* attribute : {"sys/class/power_supply/BAT0/status", "sys/class/hwmon/hwmon4/temp2_input",
                                  "sys/class/hwmon/hwmon5/fan1_input", "sys/class/thermal/thermal_zone1/temp",
                                  "sys/class/thermal/thermal_zone2/type"}) {
        tree.remove(attribute);
        ASSERT_EQ(::mkfifo((tree.root() / attribute).c_str(), 0600), 0) << attribute;
    }
    const auto battery = BatteryService(tree.root()).read();
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->chargePercent, 75);
    EXPECT_FALSE(battery->isCharging);

    SMCService smc(tree.root());
    ASSERT_EQ(smc.readFans().size(), 1u);
    EXPECT_EQ(smc.readFans()[0].currentRPM, 0);
    std::vector<std::string> keys;
    for (const auto& sensor : smc.readTemperatures()) keys.push_back(sensor.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"nvme:Composite", "coretemp:Core 1", "coretemp:Package id 0",
                                              "acpitz:acpitz temp1"}));

    ThermalService(tree.root()).read();
    std::vector<std::string> zones;
    for (const auto& sensor : HIDSensorService(tree.root()).readTemperatures()) zones.push_back(sensor.name);
    EXPECT_EQ(zones.size(), 2u);  // zone1 has no temperature; zone2 no name ("Unknown")
}

}  // namespace
}  // namespace pylonix
