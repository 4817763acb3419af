/*
 * Checks that HIDSensorService turns temperature sources into sorted sensor rows with unique keys,
 * either from a fake HID system passed in through a shared pointer or from the thermal zones of a
 * sysfs fixture tree. The fake system builds clients that list one service per entry and answer by
 * position, so each test sets names and readings directly. The tests expect implausible or missing
 * readings to be dropped, unnamed sources to be called "Unknown", repeated names to be numbered,
 * and a created client to be reused across reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Services/HIDSensorService.h"
#include "SysfsFixtureSupport.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;
using testing::sysfsFixture;

struct FakeService {
    std::optional<std::string> product;
    std::optional<double> temperature;
};

// A client factory whose failing flag makes createClient return null; clientsCreated counts only
// successful creations and is mutable because createClient is const.
class FakeHIDSystem final : public HIDTemperatureSystem {
public:
    explicit FakeHIDSystem(std::vector<FakeService> services) : services_(std::move(services)) {}
    mutable int clientsCreated = 0;
    bool failing = false;

    std::unique_ptr<HIDTemperatureClient> createClient() const override {
        if (failing) return nullptr;
        ++clientsCreated;
        return std::make_unique<Client>(services_);
    }

private:
    // Holds a reference to the system's vector, so it must not outlive the FakeHIDSystem that
    // created it.
    class Client final : public HIDTemperatureClient {
    public:
        explicit Client(const std::vector<FakeService>& services) : services_(services) {}
        std::vector<HIDServiceRef> copyServices() override {
            std::vector<HIDServiceRef> refs;
            // Ids are the decimal positions "0", "1" and so on, which at() turns back into indices
            // with stoul.
            for (size_t i = 0; i < services_.size(); ++i) refs.push_back({std::to_string(i)});
            return refs;
        }
        std::optional<std::string> product(const HIDServiceRef& s) override { return at(s).product; }
        std::optional<double> temperature(const HIDServiceRef& s) override { return at(s).temperature; }

    private:
        const FakeService& at(const HIDServiceRef& s) const { return services_[std::stoul(s.id)]; }
        const std::vector<FakeService>& services_;
    };
    std::vector<FakeService> services_;
};

// Spaces become underscores in keys, and a repeated name gets _1, _2. The 200 reading is dropped
// before numbering, so 45 becomes PMU_tdie1_1 rather than _2. The 0.0, 150, NaN and missing
// readings are dropped too.
TEST(HIDSensorServiceTest, NumbersEqualNamesDropsBadReadingsAndSorts) {
    auto system = std::make_shared<FakeHIDSystem>(std::vector<FakeService>{
        {"PMU tdie1", 40}, {"PMU tdie1", 200}, {"PMU tdie1", 45}, {std::nullopt, 33}, {"NAND CH0 temp", 0.0},
        {"gas gauge battery", 150.0}, {"PMU tcal", NAN}, {"PMU tdev1", std::nullopt}, {"ANE temp", 38.5}});
    HIDSensorService service(system);
    const std::vector<TemperatureSensor> expected{
        {"ANE_temp", "ANE temp", 38.5},
        {"PMU_tdie1", "PMU tdie1", 40},
        {"PMU_tdie1_1", "PMU tdie1", 45},
        {"Unknown", "Unknown", 33},
    };
    EXPECT_EQ(service.readTemperatures(), expected);
    EXPECT_EQ(service.readTemperatures(), expected);
    EXPECT_EQ(system->clientsCreated, 1);  // the client is kept
}

// A null client gives an empty list and is not remembered: the next read creates a client and
// finds the one service.
TEST(HIDSensorServiceTest, NoClientGivesNothingAndIsRetried) {
    auto system = std::make_shared<FakeHIDSystem>(std::vector<FakeService>{{"PMU tdie1", 40}});
    system->failing = true;
    HIDSensorService service(system);
    EXPECT_TRUE(service.readTemperatures().empty());
    system->failing = false;
    EXPECT_EQ(service.readTemperatures().size(), 1u);
}

TEST(HIDSensorServiceSysfsTest, ThermalZonesAsSensors) {
    HIDSensorService laptop(sysfsFixture("sysfs-laptop"));
    const std::vector<TemperatureSensor> expected{
        {"acpitz", "acpitz", 48}, {"iwlwifi_1", "iwlwifi_1", 39}, {"x86_pkg_temp", "x86_pkg_temp", 61}};
    EXPECT_EQ(laptop.readTemperatures(), expected);

    SysfsFixtureCopy tree("sysfs-laptop");
    tree.write("sys/class/thermal/thermal_zone10/type", "acpitz");
    // Zone temp is in millidegrees, so 50000 reads as 50.
    tree.write("sys/class/thermal/thermal_zone10/temp", "50000");
    tree.write("sys/class/thermal/thermal_zone2/type", "acpitz");
    tree.remove("sys/class/thermal/thermal_zone1/type");
    // Zone 1 lost its type and becomes Unknown. The three acpitz zones are numbered in numeric
    // zone order, so zone 2 takes _1 and zone 10 takes _2.
    const std::vector<TemperatureSensor> renamed{{"Unknown", "Unknown", 61},
                                                 {"acpitz", "acpitz", 48},
                                                 {"acpitz_1", "acpitz", 39},  // zone 2 before zone 10
                                                 {"acpitz_2", "acpitz", 50}};
    EXPECT_EQ(HIDSensorService(tree.root()).readTemperatures(), renamed);

    // Both of these fixture trees give no rows at all.
    EXPECT_TRUE(HIDSensorService(sysfsFixture("sysfs-apple")).readTemperatures().empty());
    EXPECT_TRUE(HIDSensorService(sysfsFixture("sysfs-empty")).readTemperatures().empty());
}

}  // namespace
}  // namespace pylonix
