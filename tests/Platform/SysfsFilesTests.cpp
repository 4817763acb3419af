#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/SysfsFiles.h"

namespace pylonix {
namespace {

TEST(SysfsFilesTest, NaturalOrderAndIndexedNames) {
    std::vector<std::string> names{"hwmon10", "thermal_zone2", "hwmon2", "hwmon1", "cooling_device0", "hwmon01"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return sysfs::naturalLess(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"cooling_device0", "hwmon01", "hwmon1", "hwmon2", "hwmon10", "thermal_zone2"}));

    EXPECT_EQ(sysfs::indexedName("temp12_input", "temp", "_input"), 12);
    EXPECT_EQ(sysfs::indexedName("cpu3", "cpu"), 3);
    for (const char* name : {"temp_input", "temp1_label", "cpufreq", "cpu", "cpu-1", "tempx_input"}) {
        EXPECT_FALSE(sysfs::indexedName(name, name[0] == 'c' ? "cpu" : "temp", name[0] == 'c' ? "" : "_input")) << name;
    }
}

TEST(SysfsFilesTest, MissingFilesAndRoots) {
    EXPECT_FALSE(sysfs::readText("/nonexistent/pylonix/file"));
    EXPECT_FALSE(sysfs::readInteger("/nonexistent/pylonix/file"));
    EXPECT_TRUE(sysfs::listDirectory("/nonexistent/pylonix").empty());
    EXPECT_EQ(sysfs::Root("/").path("sys/class"), "/sys/class");
    EXPECT_EQ(sysfs::Root("/tmp/tree").path("sys/class"), "/tmp/tree/sys/class");
    EXPECT_EQ(sysfs::Root("").path("sys"), "/sys");
}

}  // namespace
}  // namespace pylonix
