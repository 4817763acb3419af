#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CLI/Formatters/JSONFormatter.h"
#include "CLI/Formatters/TableFormatter.h"
#include "support/CommaLocale.h"

namespace pylonix {
namespace {

using Json = nlohmann::json;

BatteryInfo batteryWith(double watts, bool ac, bool full = false, bool charging = false) {
    BatteryInfo b;
    b.wattage = watts;
    b.acConnected = ac;
    b.isFullyCharged = full;
    b.isCharging = charging;
    return b;
}

TEST(JSONFormatter, RoundingPerDecimals) {
    struct Case {
        double value;
        int decimals;
        std::string text;  // as the number prints; empty for absent
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : std::vector<Case>{{2.5, 0, "3"},
                                           {-2.5, 0, "-3"},
                                           {0.05, 1, "0.1"},
                                           {2.675, 2, "2.67"},  // the double lies below 2.675
                                           {0.1 + 0.2, 2, "0.3"},
                                           {12.3456, 3, "12.346"},
                                           {-0.001, 2, "0.0"},  // no negative zero
                                           {1e30, 0, ""},       // outside 64 bits
                                           {nan, 2, ""},
                                           {inf, 1, ""},
                                           {-inf, 0, ""}}) {
        const auto number = JSONFormatter::rounded(c.value, c.decimals);
        EXPECT_EQ(number ? number->dump() : "", c.text) << c.value << " @" << c.decimals;
    }
    EXPECT_TRUE(JSONFormatter::rounded(2.5, 0)->is_number_integer());
}

// The app runs under the desktop's locale; numbers must not follow it.
class JSONFormatterUnderCommaLocale : public testing::CommaLocale {};

TEST_F(JSONFormatterUnderCommaLocale, NumbersKeepTheirFractions) {
    SystemPowerState state;
    state.battery = batteryWith(-12.3456, false);
    state.battery->voltage = 12.34;
    state.power.emplace();
    state.power->cpuPower = state.power->systemPower = 3.21;
    state.power->cpuUsagePercent = 45.5;
    state.sensors = {{"TC0P", "CPU", 48.27}};
    const auto text = JSONFormatter::formatState(state);
    EXPECT_THAT(text, ::testing::HasSubstr("\"voltage\": 12.34,"));
    const auto d = Json::parse(text);
    EXPECT_EQ(d["battery"]["wattage"].dump(), "-12.35");
    EXPECT_EQ(d["power"]["cpuPower"].dump(), "3.21");
    EXPECT_EQ(d["power"]["cpuUsagePercent"].dump(), "45.5");
    EXPECT_EQ(d["sensors"][0]["temperature"].dump(), "48.27");
    EXPECT_EQ(d["powerReadings"]["batteryDischargeWatts"].dump(), "12.35");
    EXPECT_THAT(TableFormatter(false).formatStatus(state), ::testing::HasSubstr(" 48.3°C"));
}

TEST(JSONFormatter, EmptyStateHasOnlyTheAlwaysPresentKeys) {
    SystemPowerState state;
    state.timestamp = Date{std::chrono::seconds(1765731888) + std::chrono::microseconds(750000)};
    const auto text = JSONFormatter::formatState(state);
    EXPECT_EQ(text,
              "{\n"
              "  \"powerReadings\": {},\n"
              "  \"thermal\": {\n"
              "    \"isLowPowerMode\": false,\n"
              "    \"pressure\": 0,\n"
              "    \"state\": \"nominal\"\n"
              "  },\n"
              "  \"timestamp\": \"2025-12-14T17:04:48Z\"\n"
              "}");
}

TEST(JSONFormatter, BatteryObject) {
    BatteryInfo b = batteryWith(-15.4321, false);
    b.chargePercent = 80;
    b.voltage = 12.34567;
    b.amperage = -1.2504;
    b.temperature = 30.456;
    b.health = "Good";
    b.serialNumber = "SECRET";
    b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;  // without minutes
    const auto d = JSONFormatter::batteryDict(b);
    EXPECT_EQ(d.size(), 17u);
    EXPECT_EQ(d["voltage"].dump(), "12.346");
    EXPECT_EQ(d["amperage"].dump(), "-1.25");
    EXPECT_EQ(d["wattage"].dump(), "-15.43");
    EXPECT_EQ(d["temperature"].dump(), "30.46");
    EXPECT_EQ(d["timeRemainingKind"], "untilEmpty");
    EXPECT_FALSE(d.contains("timeRemaining"));
    EXPECT_FALSE(d.contains("adapterWatts"));
    EXPECT_FALSE(d.contains("serialNumber"));

    b.adapterWatts = 96;
    b.timeRemaining = 42;
    EXPECT_EQ(JSONFormatter::batteryDict(b).size(), 19u);
}

TEST(JSONFormatter, PluggedInAndDrainingThreshold) {
    for (const auto& [watts, draining] : std::vector<std::pair<double, bool>>{{-1.0, false}, {-1.01, true}}) {
        SystemPowerState state;
        state.battery = batteryWith(watts, true);
        const auto d = JSONFormatter::systemStateDict(state);
        EXPECT_EQ(d["battery"]["isPluggedInAndDraining"], draining);
        EXPECT_EQ(d["battery"]["isInsufficientCharger"], draining);
        EXPECT_EQ(d["powerReadings"]["batterySupplementWatts"], -watts);
        EXPECT_EQ(d["powerReadings"]["primary"]["kind"], "batterySupplement");
    }
    SystemPowerState full;
    full.battery = batteryWith(-3, true, true);
    EXPECT_EQ(JSONFormatter::systemStateDict(full)["battery"]["isPluggedInAndDraining"], false);
}

TEST(JSONFormatter, PowerReadings) {
    SystemPowerState charging;
    charging.battery = batteryWith(0, true, false, true);
    auto r = JSONFormatter::powerReadingsDict(charging);
    EXPECT_EQ(r, (Json{{"batteryTerminalWatts", 0.0}}));

    SystemPowerState unplugged;
    unplugged.battery = batteryWith(-9.876, false);
    unplugged.power = PowerMetrics{};
    unplugged.power->cpuPower = 3;
    unplugged.power->systemPower = 4.444;
    unplugged.power->gpuUsagePercent = 12.345;
    r = JSONFormatter::powerReadingsDict(unplugged);
    EXPECT_EQ(r["batteryTerminalWatts"].dump(), "-9.88");
    EXPECT_EQ(r["batteryDischargeWatts"].dump(), "9.88");
    EXPECT_EQ(r["siliconWatts"].dump(), "4.44");
    EXPECT_EQ(r["primary"], (Json{{"watts", 9.88},
                                  {"kind", "batteryDischarge"},
                                  {"label", "Battery draw"},
                                  {"summary", "SmartBattery whole-system draw while unplugged"},
                                  {"confidence", "batteryTerminal"}}));
    EXPECT_FALSE(r.contains("batterySupplementWatts"));
    EXPECT_FALSE(r.contains("batteryChargeInputWatts"));

    const auto p = JSONFormatter::powerDict(*unplugged.power);
    EXPECT_EQ(p["gpuUsagePercent"].dump(), "12.35");
    EXPECT_EQ(p["siliconChannelsComplete"], false);
    EXPECT_EQ(p.size(), 8u);
}

TEST(JSONFormatter, NetworkOnlyWithActiveInterfaces) {
    SystemPowerState state;
    state.network = NetworkSnapshot{};
    state.network->interfaces = {{1, "lo", 500, 500, 9, 9}, {1, "lo0", 500, 500, 9, 9}, {2, "eth0", 0, 0, 0, 0}};
    state.network->processes = {{7, "curl", 10, 10, 100, 100, NetworkAttributionSource::nettop}};
    EXPECT_FALSE(JSONFormatter::systemStateDict(state).contains("network"));

    const std::uint64_t huge = (std::uint64_t{1} << 63) + 12345;
    state.network->interfaces[2].bytesIn = huge;
    const auto d = JSONFormatter::systemStateDict(state);
    ASSERT_TRUE(d.contains("network"));
    const auto& interfaces = d["network"]["interfaces"];
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0], (Json{{"name", "eth0"},
                                   {"bytesInPerSec", 0.0},
                                   {"bytesOutPerSec", 0.0},
                                   {"bytesInTotal", huge},
                                   {"bytesOutTotal", 0}}));
    EXPECT_NE(JSONFormatter::formatState(state).find("9223372036854788153"), std::string::npos);
    EXPECT_EQ(d["network"]["totalBytesInPerSec"].dump(), "0.0");  // loopback left out
}

TEST(JSONFormatter, TopProcessesAreTheFiveBusiest) {
    NetworkSnapshot n;
    n.interfaces = {{2, "eth0", 1, 1, 0, 0}};
    for (int i = 0; i < 7; ++i)
        n.processes.push_back({100 + i, "p" + std::to_string(i), 5, 6, 10.0 * i + 0.04, 1.06,
                               NetworkAttributionSource::nettop});
    const auto top = JSONFormatter::networkDict(n)["topProcesses"];
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0], (Json{{"name", "p6"},
                            {"pid", 106},
                            {"bytesInTotal", 5},
                            {"bytesOutTotal", 6},
                            {"bytesInPerSec", 60.0},
                            {"bytesOutPerSec", 1.1},
                            {"attributionSource", "nettop"}}));
    EXPECT_EQ(top[4]["name"], "p2");
    n.processes.clear();
    EXPECT_FALSE(JSONFormatter::networkDict(n).contains("topProcesses"));
    n.attributionUnavailableReason = "nettop missing";
    EXPECT_EQ(JSONFormatter::networkDict(n)["attributionUnavailableReason"], "nettop missing");
}

TEST(JSONFormatter, NonFiniteValuesDropOnlyTheirKey) {
    SystemPowerState state;
    state.battery = batteryWith(-5, false);
    state.battery->voltage = std::numeric_limits<double>::quiet_NaN();
    state.sensors = {{"TC0P", "CPU", std::numeric_limits<double>::infinity()}, {"TG0P", "GPU", 51.234}};
    state.fans = {{0, "Fan", 1200, 1000, 5000}};
    const auto text = JSONFormatter::formatState(state);
    const auto parsed = Json::parse(text);
    EXPECT_FALSE(parsed["battery"].contains("voltage"));
    EXPECT_EQ(parsed["battery"]["wattage"], -5.0);
    EXPECT_EQ(parsed["sensors"][0], (Json{{"key", "TC0P"}, {"name", "CPU"}}));
    EXPECT_EQ(parsed["sensors"][1]["temperature"], 51.23);
    EXPECT_EQ(parsed["fans"][0], (Json{{"id", 0}, {"name", "Fan"}, {"currentRPM", 1200}, {"minRPM", 1000}, {"maxRPM", 5000}}));
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(JSONFormatter, OutsideTextIsEscapedAndRepaired) {
    SystemPowerState state;
    state.sensors = {{"k\x1b", "bad\xff name", 40}};
    const auto text = JSONFormatter::formatState(state);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("k\\u001b"), std::string::npos);
    EXPECT_EQ(Json::parse(text)["sensors"][0]["name"], "bad\xEF\xBF\xBD name");
}

}  // namespace
}  // namespace pylonix
