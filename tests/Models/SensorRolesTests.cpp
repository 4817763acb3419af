// The names the hwmon and thermal-zone readers give real machines' sensors, and what each stands for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Models/SensorRoles.h"

using namespace pylonix;

namespace sensor_roles_tests {

using enum SensorRole;

// One real sensor as a reader names it. machine only labels failure output, and expected is the
// class SensorRoles::classify must give, or nullopt when neither driver nor label gives a role.
struct Case {
    const char* machine;
    TemperatureSensor sensor;  // key and name as the readers make them
    // The expected SensorClass holds a role, a number that is 2 for the zone package types, 1 for
    // Tctl and 0 elsewhere, and a display name.
    std::optional<SensorClass> expected;
};

// Hwmon keys are "<driver>:<label>" with the label as name. A repeated label gets a "#n" key
// suffix, as in nvme:Composite#2, and still classifies. Zone keys have no colon. Numbered labels
// such as "Core 12" keep their number in the display name. Tctl and Tdie map to different names,
// and Tccd counts as a die. INT3400 Thermal, a bare "Core", "Core x", an unknown driver with
// telling names, and controller keys all give nullopt.
const std::vector<Case> cases{
    // Intel laptop, hwmon.
    {"intel laptop", {"coretemp:Package id 0", "Package id 0", 64}, SensorClass{cpuPackage, 0, "CPU Package 0"}},
    {"intel laptop", {"coretemp:Core 0", "Core 0", 62}, SensorClass{cpuDie, 0, "CPU Core 0"}},
    {"intel laptop", {"coretemp:Core 12", "Core 12", 62}, SensorClass{cpuDie, 0, "CPU Core 12"}},
    {"intel laptop", {"coretemp:Package id 1", "Package id 1", 60}, SensorClass{cpuPackage, 0, "CPU Package 1"}},
    {"intel laptop", {"acpitz:acpitz temp1", "acpitz temp1", 50}, SensorClass{platform, 0, "ACPI Zone"}},
    {"intel laptop", {"thinkpad:thinkpad temp1", "thinkpad temp1", 64}, SensorClass{platform, 0, "ThinkPad Sensor 1"}},
    {"intel laptop", {"thinkpad:CPU", "CPU", 64}, SensorClass{platform, 0, "ThinkPad CPU"}},
    {"intel laptop", {"nvme:Composite", "Composite", 38}, SensorClass{storage, 0, "Storage"}},
    {"intel laptop", {"nvme:Sensor 2", "Sensor 2", 43}, SensorClass{storage, 0, "Storage"}},
    {"intel laptop", {"nvme:Composite#2", "Composite", 36}, SensorClass{storage, 0, "Storage"}},
    {"intel laptop", {"iwlwifi_1:iwlwifi_1 temp1", "iwlwifi_1 temp1", 41}, SensorClass{wireless, 0, "Wireless"}},
    {"intel laptop", {"pch_cannonlake:pch_cannonlake temp1", "pch_cannonlake temp1", 52},
     SensorClass{platform, 0, "Chipset"}},
    {"intel laptop", {"BAT0:BAT0 temp1", "BAT0 temp1", 30}, SensorClass{battery, 0, "Battery"}},
    {"intel laptop", {"xe:pkg", "pkg", 50}, SensorClass{gpu, 0, "GPU Package"}},
    {"dell laptop", {"dell_smm:Ambient", "Ambient", 35}, SensorClass{ambient, 0, "Ambient"}},
    {"dell laptop", {"dell_smm:SODIMM", "SODIMM", 44}, SensorClass{platform, 0, "Dell SODIMM"}},
    {"asus desktop", {"asus_ec_sensors:VRM", "VRM", 44}, SensorClass{platform, 0, "Board VRM"}},
    // Intel laptop, thermal zones (key: the type with '_' for ' '; name: the type).
    {"intel laptop zones", {"x86_pkg_temp", "x86_pkg_temp", 64}, SensorClass{cpuPackage, 2, "CPU Package"}},
    {"intel laptop zones", {"TCPU", "TCPU", 64}, SensorClass{cpuPackage, 2, "CPU Package"}},
    {"intel laptop zones", {"acpitz", "acpitz", 50}, SensorClass{platform, 0, "ACPI Zone"}},
    {"intel laptop zones", {"acpitz_1", "acpitz", 51}, SensorClass{platform, 0, "ACPI Zone"}},
    {"intel laptop zones", {"iwlwifi_1", "iwlwifi_1", 41}, SensorClass{wireless, 0, "Wireless"}},
    {"intel laptop zones", {"INT3400_Thermal", "INT3400 Thermal", 20}, std::nullopt},
    // AMD desktop.
    {"amd desktop", {"k10temp:Tctl", "Tctl", 68.75}, SensorClass{cpuPackage, 1, "CPU Control"}},
    {"amd desktop", {"k10temp:Tdie", "Tdie", 58.75}, SensorClass{cpuPackage, 0, "CPU Die"}},
    {"amd desktop", {"k10temp:Tccd1", "Tccd1", 62.5}, SensorClass{cpuDie, 0, "CPU CCD 1"}},
    {"amd desktop", {"zenpower:Tccd2", "Tccd2", 57}, SensorClass{cpuDie, 0, "CPU CCD 2"}},
    {"amd desktop", {"amdgpu:edge", "edge", 52}, SensorClass{gpu, 0, "GPU Edge"}},
    {"amd desktop", {"amdgpu:junction", "junction", 71}, SensorClass{gpu, 0, "GPU Junction"}},
    {"amd desktop", {"amdgpu:mem", "mem", 66}, SensorClass{gpu, 0, "GPU Memory"}},
    {"amd desktop", {"nouveau:nouveau temp1", "nouveau temp1", 45}, SensorClass{gpu, 0, "GPU"}},
    {"amd desktop", {"drivetemp:drivetemp temp1", "drivetemp temp1", 33}, SensorClass{storage, 0, "Storage"}},
    {"amd desktop", {"spd5118:spd5118 temp1", "spd5118 temp1", 42}, SensorClass{memory, 0, "Memory"}},
    {"amd desktop", {"nct6799:CPUTIN", "CPUTIN", 41}, SensorClass{platform, 0, "Board CPUTIN"}},
    // A label that only looks like a pattern.
    {"intel laptop", {"coretemp:Core", "Core", 60}, std::nullopt},
    {"intel laptop", {"coretemp:Core x", "Core x", 60}, std::nullopt},
    // Apple silicon under Linux: the driver is not in the table, the names tell.
    {"apple silicon", {"macsmc_hwmon:PMU tdie1", "PMU tdie1", 51}, std::nullopt},
    {"apple silicon", {"macsmc_hwmon:NAND Flash", "NAND Flash", 36}, std::nullopt},
    // The controller's own keys never name a driver.
    {"controller keys", {"TC0P", "CPU Proximity", 47}, std::nullopt},
    {"controller keys", {"Tp01", "CPU Performance Core 1", 55}, std::nullopt},
};

// Each case is classified on its own; the streamed machine and key identify the failing row.
TEST(SensorRoles, RealNamesPerMachineKind) {
    for (const auto& c : cases) {
        // Comparing optionals also checks that unclassifiable sensors give no class, not a default
        // one.
        EXPECT_EQ(SensorRoles::classify(c.sensor), c.expected) << c.machine << ": " << c.sensor.key;
    }
}

// For a hwmon key the driver is the part before the colon, and the label is "Composite" without
// the key's "#2". A zone key has no colon, so the driver is the spaced name and the label is
// empty.
TEST(SensorRoles, OriginSplitsTheChipFromTheLabel) {
    const TemperatureSensor hwmon{"nvme:Composite#2", "Composite", 36};
    EXPECT_EQ(SensorRoles::origin(hwmon).driver, "nvme");
    EXPECT_EQ(SensorRoles::origin(hwmon).label, "Composite");
    const TemperatureSensor zone{"INT3400_Thermal", "INT3400 Thermal", 20};
    // The driver comes back with a space, "INT3400 Thermal", matching the name rather than the
    // underscored key.
    EXPECT_EQ(SensorRoles::origin(zone).driver, "INT3400 Thermal");
    EXPECT_EQ(SensorRoles::origin(zone).label, "");
}

}  // namespace
