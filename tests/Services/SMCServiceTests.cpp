/*
 * Tests that SMCService turns either a controller's key table or a sysfs hwmon tree into fans and
 * temperature sensors. The controller tests run against FakeSMC, whose `opens` and `requested`
 * counters show when a connection is kept, reopened or asked for a key. They cover speed and
 * temperature decoding, bounds, naming from known keys versus enumerated labels, and name order.
 * The sysfs tests copy fixture trees, edit files, and check keys built from chip name and label,
 * `#n` numbering of repeats, fan naming, a sleeping GPU, and rediscovery paced by a ManualClock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "Services/SMCService.h"
#include "SysfsFixtureSupport.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;
using testing::sysfsFixture;

// One controller key: its four-character type, its raw value bytes, and the size that keyInfo
// reports for it.
struct FakeKey {
    std::string type;
    std::vector<std::uint8_t> bytes;
    std::uint32_t reportedSize = 0;  // 0: the byte count
};

// The float's in-memory bytes are copied as they are, so a service reading them back as a float on
// the same host gets the same value.
FakeKey flt(float value) {
    FakeKey key{"flt ", std::vector<std::uint8_t>(4), 0};
    std::memcpy(key.bytes.data(), &value, 4);
    return key;
}

// A controller as a key table; every connection sees the table as it is when it is opened.
class FakeSMC final : public SMCDevice {
public:
    // Each connection takes its own copy of this table when it is opened, so edits made later are
    // seen only after a reconnect.
    std::map<std::string, FakeKey> keys;
    std::vector<SMCLabelledKey> enumerated;
    // Mutable because open() is const; tests compare it to see whether the service kept its
    // connection or opened another.
    mutable int opens = 0;
    // Every key name passed to keyInfo, in order, across all connections; one test checks that no
    // name longer than four characters is asked for.
    mutable std::vector<std::string> requested;

    std::unique_ptr<SMCConnection> open() const override {
        ++opens;
        return std::make_unique<Connection>(*this);
    }

private:
    class Connection final : public SMCConnection {
    public:
        // Holds a reference to the device only to log requests, so the FakeSMC must outlive its
        // connections.
        explicit Connection(const FakeSMC& smc) : smc_(smc), keys_(smc.keys), enumerated_(smc.enumerated) {}
        std::optional<SMCKeyInfo> keyInfo(std::string_view key) override {
            smc_.requested.emplace_back(key);
            const auto found = keys_.find(std::string(key));
            if (found == keys_.end()) return std::nullopt;
            const auto& k = found->second;
            // A nonzero reportedSize lets a test give a size that does not match the bytes, as
            // TH0A does with 33.
            return SMCKeyInfo{k.reportedSize ? k.reportedSize : static_cast<std::uint32_t>(k.bytes.size()),
                              smcTypeCode(k.type)};
        }
        // The requested size is ignored; at most 32 bytes are copied and the rest of the value
        // stays zero.
        std::optional<SMCValueBytes> readKey(std::string_view key, std::uint32_t) override {
            const auto found = keys_.find(std::string(key));
            if (found == keys_.end()) return std::nullopt;
            SMCValueBytes bytes{};
            std::copy_n(found->second.bytes.begin(), std::min<size_t>(found->second.bytes.size(), 32), bytes.begin());
            return bytes;
        }
        const std::vector<SMCLabelledKey>& temperatureKeys() override { return enumerated_; }
        std::uint64_t keySetVersion() override { return 0; }  // the table is taken at opening

    private:
        const FakeSMC& smc_;
        std::map<std::string, FakeKey> keys_;
        std::vector<SMCLabelledKey> enumerated_;
    };
};

// Fan 0 reads 1234.5 and rounds to 1235. Its fpe2 minimum 0x1F40 is 8000, and two fraction bits
// give 8000 / 4 = 2000. It has no F0Mx, so its maximum is 0.
TEST(SMCServiceTest, FansDecodeFloatAndFpe2Speeds) {
    auto smc = std::make_shared<FakeSMC>();
    smc->keys = {{"FNum", {"ui8 ", {2}}},
                 {"F0Ac", flt(1234.5f)},
                 {"F0Mn", {"fpe2", {0x1F, 0x40}}},
                 {"F1Mn", {"ui16", {0x07, 0xD0}}},
                 {"F1Mx", flt(NAN)}};
    smc->keys["F1Ac"] = flt(2000.4f);
    // The type's fourth character is NUL rather than a space, and it must still decode as a float.
    smc->keys["F1Ac"].type = std::string("flt\0", 4);  // padded with NUL
    SMCService service(smc);
    const auto fans = service.readFans();
    ASSERT_EQ(fans.size(), 2u);
    EXPECT_EQ(fans[0].name, "Fan 0");
    EXPECT_EQ(fans[0].currentRPM, 1235);
    EXPECT_EQ(fans[0].minRPM, 2000);
    EXPECT_EQ(fans[0].maxRPM, 0);
    EXPECT_EQ(fans[1].id, 1);
    EXPECT_EQ(fans[1].currentRPM, 2000);
    EXPECT_EQ(fans[1].minRPM, 0);  // unknown type
    EXPECT_EQ(fans[1].maxRPM, 0);  // not a number
    // Both reads share one connection: a second readFans leaves the open count at 1.
    EXPECT_EQ(smc->opens, 1);
    service.readFans();
    EXPECT_EQ(smc->opens, 1);  // the connection is kept
}

// Drives decodeRPM directly with a four-byte float value, built from the bytes, the size and the
// type code.
TEST(SMCServiceTest, FloatSpeedsRoundHalfAwayFromZero) {
    const auto decode = [](float value) {
        SMCService::TypedValue typed{{}, 4, smcTypeCode("flt ")};
        std::memcpy(typed.bytes.data(), &value, 4);
        return SMCService::decodeRPM(typed);
    };
    // 2.5 rounds to 3, and -1234.5 to -1235. -0.4 rounds to zero. 3e9 is above the int maximum
    // (about 2.147e9), so it gives no value, as -infinity does.
    EXPECT_EQ(decode(2.5f), 3);
    EXPECT_EQ(decode(-0.4f), 0);
    EXPECT_EQ(decode(-1234.5f), -1235);
    EXPECT_FALSE(decode(3e9f));  // does not fit an int
    EXPECT_FALSE(decode(-INFINITY));
}

TEST(SMCServiceTest, FanCountOutOfRangeOrUnreadable) {
    // Counts of 0 and 16 both give no fans. Because the count itself was read, the first
    // connection is kept.
    for (std::uint8_t count : {0, 16}) {
        auto smc = std::make_shared<FakeSMC>();
        smc->keys = {{"FNum", {"ui8 ", {count}}}};
        EXPECT_TRUE(SMCService(smc).readFans().empty());
        EXPECT_EQ(smc->opens, 1) << int(count);  // a count that was read needs no reconnect
    }
    // With no FNum key the read fails, and each call then opens the controller once more.
    auto smc = std::make_shared<FakeSMC>();
    SMCService service(smc);
    EXPECT_TRUE(service.readFans().empty());
    EXPECT_EQ(smc->opens, 2);  // one reconnect per call
    // Changing the table after the second open works only because the reconnect copies the table
    // afresh.
    smc->keys = {{"FNum", {"ui8 ", {1}}}, {"F0Ac", flt(900)}};
    EXPECT_EQ(service.readFans().at(0).currentRPM, 900);  // the reconnect picks up the new controller
}

// FNum is 12, but a fan from index 10 on would need a key longer than four characters. Fan 10 is
// therefore listed at 0 RPM, although F10A holds 777.
TEST(SMCServiceTest, FansFromTenOnAreNotRead) {
    auto smc = std::make_shared<FakeSMC>();
    smc->keys = {{"FNum", {"ui8 ", {12}}}, {"F1Ac", flt(1000)}, {"F10A", flt(777)}};
    const auto fans = SMCService(smc).readFans();
    ASSERT_EQ(fans.size(), 12u);
    EXPECT_EQ(fans[1].currentRPM, 1000);
    EXPECT_EQ(fans[10].currentRPM, 0);
    EXPECT_EQ(fans[11].name, "Fan 11");
    for (const auto& key : smc->requested) EXPECT_LE(key.size(), 4u) << key;
}

TEST(SMCServiceTest, TemperaturesDecodeBoundAndSort) {
    auto smc = std::make_shared<FakeSMC>();
    // sp78 is signed 8.8 fixed point: 0x2E is 46 and 0x80 is half, so 46.5; 0xFF00 is -1.0.
    smc->keys = {{"TC0P", {"sp78", {0x2E, 0x80}}},     // 46.5
                 {"TG0P", {"sp78", {0xFF, 0x00}}},     // -1.0: dropped
                 {"TA0P", flt(150.0f)},                // dropped
                 {"TB0T", flt(0.0f)},                  // dropped
                 {"TB1T", flt(NAN)},                   // dropped
                 {"Tp01", flt(52.25f)},
                 {"TH0A", {"flt ", {0, 0, 0x20, 0x42}, 33}},  // size out of range
                 {"TH0B", {"ui8 ", {40}}},             // not a temperature type
                 {"TM0P", flt(38.0f)},
                 {"macsmc:Heatsink 1", flt(44.75f)},
                 {"macsmc:Ambient", flt(21.0f)}};
    smc->keys["TW0P"] = flt(35.0f);
    smc->keys["TW0P"].type = std::string("flt\0", 4);
    // Enumerated labels name keys the known table lacks; TM0P's label is passed over for its table
    // name.
    smc->enumerated = {{"macsmc:Heatsink 1", "Heatsink 1"}, {"TM0P", "memory label"}, {"macsmc:Ambient", "Air"}};
    SMCService service(smc);
    // Kept readings are 21 to 52.25, while -1, 0, 150 and NaN are gone. The rows are in byte order
    // of their names.
    const std::vector<TemperatureSensor> expected{
        {"macsmc:Ambient", "Air", 21.0},
        {"Tp01", "CPU Performance Core 1", 52.25},
        {"TC0P", "CPU Proximity", 46.5},
        {"macsmc:Heatsink 1", "Heatsink 1", 44.75},
        {"TM0P", "Memory Controller", 38.0},  // the table's name, read once
        {"TW0P", "Wireless Module", 35.0},
    };
    EXPECT_EQ(service.readTemperatures(), expected);
    // Reading the key list and every value still takes a single connection.
    EXPECT_EQ(smc->opens, 1);
}

TEST(SMCServiceTest, KnownKeysAreNamedByExactKey) {
    auto smc = std::make_shared<FakeSMC>();
    // Keys differing only in case are different sensors: only the exact key takes the known name.
    smc->keys = {{"Tp0b", flt(60.0f)}, {"TP0B", flt(61.0f)}, {"TH0x", flt(40.0f)}, {"TH0X", flt(41.0f)}};
    smc->enumerated = {{"TP0B", "Board"}, {"TH0X", "Drive bay"}, {"TH0x", "ignored label"}};
    SMCService service(smc);
    const std::vector<TemperatureSensor> expected{
        {"TP0B", "Board", 61.0},
        {"Tp0b", "CPU Performance Core 8", 60.0},
        {"TH0X", "Drive bay", 41.0},
        {"TH0x", "SSD", 40.0},
    };
    EXPECT_EQ(service.readTemperatures(), expected);
}

// An empty table makes the service reconnect once to retry, so the device is opened twice.
TEST(SMCServiceTest, NoTemperaturesCostsOneReconnect) {
    auto smc = std::make_shared<FakeSMC>();
    SMCService service(smc);
    EXPECT_TRUE(service.readTemperatures().empty());
    EXPECT_EQ(smc->opens, 2);
}

class NoSMC final : public SMCDevice {
public:
    // A device that cannot be opened; the service must return empty lists rather than use the null
    // connection.
    std::unique_ptr<SMCConnection> open() const override { return nullptr; }
};

TEST(SMCServiceTest, NoControllerGivesEmptyLists) {
    SMCService service(std::make_shared<NoSMC>());
    EXPECT_TRUE(service.readFans().empty());
    EXPECT_TRUE(service.readTemperatures().empty());
}

// Sensor keys are the chip name, a colon and the label, and the name is the label alone. The list
// is in byte order of names, capitals before lowercase.
TEST(SMCServiceSysfsTest, LaptopCoretempAndFan) {
    SMCService service(sysfsFixture("sysfs-laptop"));
    const auto fans = service.readFans();
    ASSERT_EQ(fans.size(), 1u);
    EXPECT_EQ(fans[0].name, "Fan 0");
    EXPECT_EQ(fans[0].currentRPM, 2890);
    EXPECT_EQ(fans[0].minRPM, 0);  // the chip reports no limits
    EXPECT_EQ(fans[0].maxRPM, 0);
    // The nvme reading is given as a float literal; the test expects it to compare equal to the
    // service's result.
    const std::vector<TemperatureSensor> expected{
        {"nvme:Composite", "Composite", 35.85f},
        {"coretemp:Core 0", "Core 0", 58},
        {"coretemp:Core 1", "Core 1", 60},
        {"coretemp:Package id 0", "Package id 0", 61},
        {"acpitz:acpitz temp1", "acpitz temp1", 48},
    };
    EXPECT_EQ(service.readTemperatures(), expected);
}

TEST(SMCServiceSysfsTest, KeysFollowLabelsNotHwmonNumbers) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const auto before = SMCService(tree.root()).readTemperatures();
    // Renumbering hwmon directories must not change any key, name or value.
    tree.rename("sys/class/hwmon/hwmon4", "sys/class/hwmon/hwmon9");
    tree.rename("sys/class/hwmon/hwmon0", "sys/class/hwmon/hwmon11");
    EXPECT_EQ(SMCService(tree.root()).readTemperatures(), before);

    // A second package repeats the labels: its keys are numbered in device order, which
    // hwmon numbers do not change.
    std::filesystem::copy(tree.root() / "sys/class/hwmon/hwmon9", tree.root() / "sys/class/hwmon/hwmon3",
                          std::filesystem::copy_options::recursive);
    tree.write("sys/class/hwmon/hwmon3/temp1_label", "Package id 1");
    for (const auto& [hwmon, device] : {std::pair{"hwmon9", "coretemp.0"}, std::pair{"hwmon3", "coretemp.1"}}) {
        const auto target = tree.root() / "sys/devices/platform" / device;
        std::filesystem::create_directories(target);
        std::filesystem::create_directory_symlink(target, tree.root() / "sys/class/hwmon" / hwmon / "device");
    }
    std::vector<std::string> keys;
    for (const auto& sensor : SMCService(tree.root()).readTemperatures()) keys.push_back(sensor.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"nvme:Composite", "coretemp:Core 0", "coretemp:Core 0#2",
                                              "coretemp:Core 1", "coretemp:Core 1#2", "coretemp:Package id 0",
                                              "coretemp:Package id 1", "acpitz:acpitz temp1"}));
    // Renumbering the second package past the first leaves its keys as they were, since device
    // order is unchanged.
    tree.rename("sys/class/hwmon/hwmon3", "sys/class/hwmon/hwmon12");
    std::vector<std::string> renumbered;
    for (const auto& sensor : SMCService(tree.root()).readTemperatures()) renumbered.push_back(sensor.key);
    EXPECT_EQ(renumbered, keys);
}

TEST(SMCServiceSysfsTest, OddLabelsAndReadings) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string chip = "sys/class/hwmon/hwmon4/";
    // A repeated label, then a label that looks like the numbered repeat: every key stays unique.
    tree.write(chip + "temp1_label", "Core 0");
    tree.write(chip + "temp2_label", "Core 0");
    tree.write(chip + "temp3_label", "Core 0#2");
    tree.write("sys/class/hwmon/hwmon2/temp1_label", "Composite \xff\xfe");
    std::vector<std::pair<std::string, std::string>> keysAndNames;
    for (const auto& sensor : SMCService(tree.root()).readTemperatures()) keysAndNames.emplace_back(sensor.key, sensor.name);
    // Each invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD, in both the key and the
    // name.
    const std::string replaced = "Composite \xEF\xBF\xBD\xEF\xBF\xBD";  // the undecodable bytes replaced
    EXPECT_EQ(keysAndNames, (std::vector<std::pair<std::string, std::string>>{
                                {"nvme:" + replaced, replaced},
                                {"coretemp:Core 0", "Core 0"},
                                {"coretemp:Core 0#2", "Core 0"},
                                {"coretemp:Core 0#2#2", "Core 0#2"},
                                {"acpitz:acpitz temp1", "acpitz temp1"}}));

    // A negative speed is a faulty reading, not a speed.
    for (const char* speed : {"-2890", "", "99999999999999999999"}) {
        tree.write("sys/class/hwmon/hwmon5/fan1_input", speed);
        EXPECT_EQ(SMCService(tree.root()).readFans().at(0).currentRPM, 0) << speed;
    }
}

TEST(SMCServiceSysfsTest, ManyRepeatedLabelsAreNumberedInOrder) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string chip = "sys/class/hwmon/hwmon4/";
    // One label on hundreds of sensors, and one sensor whose own label is a numbered repeat.
    constexpr int count = 400;
    // 399 sensors are labelled `Core 0`, and sensor 2's own label `Core 0#3` takes that number.
    // The repeats get `#2` and then `#4` to `#400`, skipping 3: 1 + 1 + 397 = 399 keys, and `Core
    // 0#3` makes 400.
    for (int i = 1; i <= count; ++i) {
        tree.write(chip + "temp" + std::to_string(i) + "_input", "45000");
        tree.write(chip + "temp" + std::to_string(i) + "_label", i == 2 ? "Core 0#3" : "Core 0");
    }
    std::vector<std::string> keys;
    for (const auto& sensor : SMCService(tree.root()).readTemperatures()) {
        if (sensor.key.starts_with("coretemp:")) keys.push_back(sensor.key);
    }
    ASSERT_EQ(keys.size(), static_cast<size_t>(count));
    std::vector<std::string> expected{"coretemp:Core 0", "coretemp:Core 0#2"};
    for (int number = 4; expected.size() < count - 1; ++number) expected.push_back("coretemp:Core 0#" + std::to_string(number));
    expected.push_back("coretemp:Core 0#3");  // sorted by name: "Core 0#3" after the "Core 0" group
    EXPECT_EQ(keys, expected);
}

TEST(SMCServiceSysfsTest, MoreFansThanTheCountHoldsListsTheFirstOnes) {
    SysfsFixtureCopy tree("sysfs-desktop");
    const std::string chip = "sys/class/hwmon/hwmon2/";
    // Seventeen extra fan inputs push the board past the fan limit. fans[9] is fan10 at 1000 + 10
    // = 1010.
    for (int i = 4; i <= 20; ++i) tree.write(chip + "fan" + std::to_string(i) + "_input", std::to_string(1000 + i));
    const auto fans = SMCService(tree.root()).readFans();
    // Only the first smcMaxFans fans are listed.
    ASSERT_EQ(fans.size(), static_cast<size_t>(smcMaxFans));
    EXPECT_EQ(fans[1].currentRPM, 812);
    EXPECT_EQ(fans[9].currentRPM, 1010);   // fan10 of the board chip
    EXPECT_EQ(fans[14].currentRPM, 0);     // listed, but its key cannot be named
}

TEST(SMCServiceSysfsTest, AppleSiliconSensorsByLabel) {
    SMCService service(sysfsFixture("sysfs-apple"));
    const auto fans = service.readFans();
    ASSERT_EQ(fans.size(), 1u);
    EXPECT_EQ(fans[0].currentRPM, 1200);
    EXPECT_EQ(fans[0].minRPM, 1200);
    EXPECT_EQ(fans[0].maxRPM, 5779);
    const std::vector<TemperatureSensor> expected{
        {"macsmc_hwmon:Battery Hotspot", "Battery Hotspot", 31.2f},
        {"macsmc_hwmon:Heatsink 1", "Heatsink 1", 44.75},
        {"macsmc_hwmon:NAND Flash", "NAND Flash", 36.5},
        {"macsmc_hwmon:PMU tdie1", "PMU tdie1", 51},
    };
    EXPECT_EQ(service.readTemperatures(), expected);
}

// A fan is named by the label its chip gives it (firmware pads some with blanks), else by its
// number.
TEST(SMCServiceSysfsTest, FansAreNamedByTheirLabels) {
    SysfsFixtureCopy tree("sysfs-apple");
    const std::string chip = "sys/class/hwmon/hwmon0/";
    // Trailing blanks are trimmed from labels. The unlabelled third fan is named from its
    // zero-based index, as `Fan 2`.
    tree.write(chip + "fan1_label", "Left side  ");
    tree.write(chip + "fan2_input", "1310");
    tree.write(chip + "fan2_label", "Right side ");
    tree.write(chip + "fan3_input", "900");
    std::vector<std::string> names;
    for (const auto& fan : SMCService(tree.root()).readFans()) names.push_back(fan.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Left side", "Right side", "Fan 2"}));

    names.clear();
    for (const auto& fan : SMCService(sysfsFixture("sysfs-desktop")).readFans()) names.push_back(fan.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Fan 0", "Fan 1", "Fan 2"}));  // an nct board labels none
}

// Fans that share a name (a label given twice, or a label that is another fan's number name)
// are told apart as repeated temperature labels are: the later ones numbered in fan order,
// every name different.
TEST(SMCServiceSysfsTest, RepeatedFanNamesAreNumbered) {
    // Fan names get the same `#n` numbering as temperature keys, in fan order.
    const struct {
        const char* what;
        std::vector<const char*> labels;  // fan1, fan2, ...; "" for none
        std::vector<std::string> names;
    } cases[] = {
        {"one label twice", {"Fan", "Fan"}, {"Fan", "Fan#2"}},
        {"three times, and one that looks numbered", {"Fan", "Fan", "Fan#2", "Fan"}, {"Fan", "Fan#2", "Fan#2#2", "Fan#3"}},
        {"a label that is another fan's number name", {"Fan 1", ""}, {"Fan 1", "Fan 1#2"}},
        {"different labels stay as they are", {"CPU", "", "GPU"}, {"CPU", "Fan 1", "GPU"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SysfsFixtureCopy tree("sysfs-apple");
        const std::string chip = "sys/class/hwmon/hwmon0/";
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            const std::string fan = chip + "fan" + std::to_string(i + 1);
            tree.write(fan + "_input", "1200");
            // An empty label means the label file is removed, so the fan falls back to its number
            // name.
            if (*c.labels[i] != '\0') tree.write(fan + "_label", c.labels[i]);
            else tree.remove(fan + "_label");
        }
        std::vector<std::string> names;
        for (const auto& fan : SMCService(tree.root()).readFans()) names.push_back(fan.name);
        EXPECT_EQ(names, c.names);
    }
}

// The GPU chip under hwmon3 is skipped until its device power_state reads D0. The board chip's
// AUXTIN0 reading of -62 is dropped.
TEST(SMCServiceSysfsTest, DesktopSkipsTheSleepingGpuUntilItWakes) {
    SysfsFixtureCopy tree("sysfs-desktop");
    SMCService service(tree.root());
    auto fans = service.readFans();
    ASSERT_EQ(fans.size(), 3u);
    EXPECT_EQ(fans[0].currentRPM, 0);
    EXPECT_EQ(fans[1].currentRPM, 812);
    EXPECT_EQ(fans[1].minRPM, 200);
    EXPECT_EQ(fans[2].currentRPM, 1104);
    std::vector<std::string> names;
    for (const auto& sensor : service.readTemperatures()) names.push_back(sensor.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CPUTIN", "SYSTIN", "Tccd1", "Tctl"}));  // AUXTIN0 reads -62

    // Once the GPU is awake, its fan is appended as index 3 and its edge sensor joins the list.
    // The board fans keep indexes 0 to 2.
    tree.write("sys/class/hwmon/hwmon3/device/power_state", "D0");
    fans = service.readFans();
    ASSERT_EQ(fans.size(), 4u);
    EXPECT_EQ(fans[1].currentRPM, 812);  // the board's fans keep their numbers
    EXPECT_EQ(fans[3].maxRPM, 3300);
    names.clear();
    for (const auto& sensor : service.readTemperatures()) names.push_back(sensor.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CPUTIN", "SYSTIN", "Tccd1", "Tctl", "edge"}));
}

// What a reader keeps between passes follows the tree: a chip that comes, a sensor and a fan
// limit that appear with it, and the chip going again.
TEST(SMCServiceSysfsTest, SensorsAndFansFollowTheTreeAcrossRediscovery) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    SMCService service(tree.root(), clock);
    const auto before = service.readTemperatures();
    ASSERT_EQ(service.readFans().at(0).maxRPM, 0);

    // A new chip, a new fan limit and a changed reading are written before any rediscovery period
    // has passed.
    tree.write("sys/class/hwmon/hwmon9/name", "hubsensor");
    tree.write("sys/class/hwmon/hwmon9/temp1_input", "20500");
    tree.write("sys/class/hwmon/hwmon5/fan1_max", "5200");
    tree.write("sys/class/hwmon/hwmon4/temp2_input", "70000");
    auto sensors = service.readTemperatures();
    // Files already known are read anew, so Core 0 shows 70, but the new chip is not yet found.
    ASSERT_EQ(sensors.size(), before.size());  // not looked for yet; the known files read anew
    EXPECT_EQ(sensors[1], (TemperatureSensor{"coretemp:Core 0", "Core 0", 70}));

    // After one rediscovery period, the new chip's sensor appears last in byte order of names. The
    // fan's new fan1_max is also read.
    clock.advance(sysfs::Rediscovery::period);
    sensors = service.readTemperatures();
    ASSERT_EQ(sensors.size(), before.size() + 1);
    EXPECT_EQ(sensors.back(), (TemperatureSensor{"hubsensor:hubsensor temp1", "hubsensor temp1", 20.5}));
    EXPECT_EQ(service.readFans().at(0).maxRPM, 5200);

    // Removing the chip takes effect only at the next period, and the list then matches the first
    // read again.
    tree.remove("sys/class/hwmon/hwmon9");
    clock.advance(sysfs::Rediscovery::period);
    sensors = service.readTemperatures();
    ASSERT_EQ(sensors.size(), before.size());
    EXPECT_EQ(sensors.back().key, before.back().key);
}

// A tree with no hwmon chips gives empty lists for both fans and temperatures.
TEST(SMCServiceSysfsTest, EmptyTree) {
    SMCService service(sysfsFixture("sysfs-empty"));
    EXPECT_TRUE(service.readFans().empty());
    EXPECT_TRUE(service.readTemperatures().empty());
}

}  // namespace
}  // namespace pylonix
