#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/InterfaceCounters.h"
#include "Platform/ProcessTable.h"
#include "Platform/SysfsFiles.h"
#include "support/TemporaryDirectory.h"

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

TEST(SysfsFilesTest, IntegersFromOddContents) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-files");
    const std::string file = (dir / "value").string();
    struct Case {
        std::string contents;
        std::optional<std::int64_t> value;
    };
    for (const auto& c : {Case{"42\n", 42}, Case{"  -7 \n", -7}, Case{"", std::nullopt}, Case{"\n", std::nullopt},
                          Case{"9223372036854775807", INT64_MAX}, Case{"9223372036854775808", std::nullopt},
                          Case{"12 34", std::nullopt}, Case{"0x10", std::nullopt}, Case{"+5", std::nullopt},
                          Case{"3.5", std::nullopt}, Case{"\xff\xfe", std::nullopt}}) {
        std::ofstream(file, std::ios::trunc) << c.contents;
        EXPECT_EQ(sysfs::readInteger(file), c.value) << c.contents;
    }
    EXPECT_FALSE(sysfs::readInteger(dir.path().string()));  // a directory is no attribute
}

TEST(SysfsFilesTest, MissingFilesAndRoots) {
    EXPECT_FALSE(sysfs::readText("/nonexistent/pylonix/file"));
    EXPECT_FALSE(sysfs::readInteger("/nonexistent/pylonix/file"));
    EXPECT_TRUE(sysfs::DirectorySignature().list("/nonexistent/pylonix").empty());
    EXPECT_EQ(sysfs::Root("/").path("sys/class"), "/sys/class");
    EXPECT_EQ(sysfs::Root("/tmp/tree").path("sys/class"), "/tmp/tree/sys/class");
    EXPECT_EQ(sysfs::Root("").path("sys"), "/sys");
}

// One buffer serves reads of any length, shorter and longer than the last, and a read that
// fails leaves the caller nothing stale.
TEST(SysfsFilesTest, WholeFilesIntoOneReusedBuffer) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-whole");
    const std::string path = (dir.path() / "table").string();
    std::string buffer;
    for (const std::size_t length : {std::size_t{10000}, std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{12},
                                     std::size_t{8193}}) {
        std::string contents(length, 'x');
        for (std::size_t i = 0; i < length; i += 97) contents[i] = '\n';
        std::ofstream(path, std::ios::trunc) << contents;
        const sysfs::AttributeFile file(path);
        const auto read = file.readInto(buffer);
        ASSERT_TRUE(read) << length;
        EXPECT_EQ(*read, contents) << length;
    }
    const sysfs::AttributeFile missing((dir.path() / "missing").string());
    EXPECT_FALSE(missing.readInto(buffer));
}

// A FIFO with no writer would block an open or a read forever, and a device such as
// /dev/zero never ends: neither is an attribute or a /proc file, so neither is read.
TEST(SysfsFilesTest, OnlyRegularFilesAreRead) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-hostile");
    const std::filesystem::path& root = dir.path();
    std::filesystem::create_directories(root / "proc/net");
    std::filesystem::create_directories(root / "proc/5");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "proc/net/dev").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "proc/5/stat").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root / "zero");
    std::ofstream(root / "regular") << "17\n";

    for (const char* name : {"fifo", "zero"}) {
        const std::string path = (root / name).string();
        EXPECT_FALSE(sysfs::readText(path)) << name;
        EXPECT_FALSE(sysfs::readInteger(path)) << name;
        EXPECT_FALSE(sysfs::readFile(path, 100)) << name;
    }
    EXPECT_EQ(sysfs::readInteger((root / "regular").string()), 17);
    EXPECT_EQ(sysfs::readFile((root / "regular").string(), 1), "1");  // the limit holds
    EXPECT_TRUE(InterfaceCounters(root).read().empty());
    EXPECT_FALSE(ProcessTable(root).usage(5));
}

}  // namespace
}  // namespace pylonix
