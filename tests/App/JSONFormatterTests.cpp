/*
 * Tests pin the JSON that JSONFormatter makes from power state: numbers rounded to a fixed count
 * of decimals and printed with a point under any locale, readings the machine lacks or that are
 * not finite left out rather than written as null, and outside text escaped and repaired. The
 * report tests build states with the small helpers below and parse formatSystemReport's text back
 * into Json, so they compare values, not layout. The rounding rules, the plugged-in draining
 * threshold and the unattributed-power rule shown here are the ones later report checks rely on.
 */
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CLI/Formatters/TableFormatter.h"
#include "Shared/JSONFormatter.h"
#include "support/CommaLocale.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

using Json = nlohmann::json;

// Sets only wattage and the three flags; every other BatteryInfo field keeps its default, which is
// how several tests see which keys are dropped when a reading is absent.
BatteryInfo batteryWith(double watts, bool ac, bool full = false, bool charging = false) {
    BatteryInfo b;
    b.wattage = watts;
    b.acConnected = ac;
    b.isFullyCharged = full;
    b.isCharging = charging;
    return b;
}

// rounded yields an optional Json number, absent for NaN, either infinity and values too large for
// 64 bits; halves go away from zero in both signs (2.5 gives 3, -2.5 gives -3).
TEST(JSONFormatter, RoundingPerDecimals) {
    struct Case {
        double value;
        int decimals;
        // Compared against dump(), so "3" and "3.0" differ and the test also pins whether the
        // result is an integer or a float.
        std::string text;  // as the number prints; empty for absent
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2.675 is stored as a double just under 2.675, so it rounds down to 2.67; 0.1 + 0.2 lies just
    // above 0.3 and still prints 0.3; -0.001 at two decimals prints 0.0 with no sign.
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
    // With zero decimals the result is an integer Json number, which is why 2.5 prints as 3 and
    // not 3.0.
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
    // -12.3456 rounds to -12.35 at two decimals; unplugged, the discharge figure below is the same
    // value with its sign flipped.
    EXPECT_EQ(d["battery"]["wattage"].dump(), "-12.35");
    EXPECT_EQ(d["power"]["cpuPower"].dump(), "3.21");
    EXPECT_EQ(d["power"]["cpuUsagePercent"].dump(), "45.5");
    EXPECT_EQ(d["sensors"][0]["temperature"].dump(), "48.27");
    EXPECT_EQ(d["powerReadings"]["batteryDischargeWatts"].dump(), "12.35");
    // The table formatter shows temperature to one decimal, so 48.27 appears as 48.3.
    EXPECT_THAT(TableFormatter(false).formatStatus(state), ::testing::HasSubstr(" 48.3°C"));
}

// Even an empty state writes powerReadings, thermal and timestamp; keys come out sorted and
// indented by two spaces, and the 0.75 s fraction of the timestamp is dropped, not rounded up.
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

// Voltage keeps three decimals and amperage, wattage and temperature two (-1.2504 gives -1.25);
// the serial number is never written, and an untilEmpty kind without minutes leaves timeRemaining
// out.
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
    // Adding adapterWatts and timeRemaining adds exactly their two keys, taking the count from 17
    // to 19.
    EXPECT_EQ(JSONFormatter::batteryDict(b).size(), 19u);
}

// cpuPower and gpuPower are kept while anePower and ramPower are dropped, in line with the braced
// flag group passed last to PowerMetrics.
TEST(JSONFormatter, ReadingsTheMachineLacksLeaveTheirKeysOut) {
    SystemPowerState state;
    state.battery = batteryWith(-9.8, false);  // no temperature sensor, no reported condition
    state.power = PowerMetrics{4.25, 1.15, 0, 0, 5.4, 0, std::nullopt, false, {true, true, false, false}};
    state.fans = {FanInfo{0, "Fan 0", 1150, 0, 0}, FanInfo{1, "Fan 1", 1020, 0, 3300}};
    const auto d = JSONFormatter::systemStateDict(state);
    EXPECT_FALSE(d["battery"].contains("temperature"));
    EXPECT_FALSE(d["battery"].contains("health"));
    EXPECT_TRUE(d["power"].contains("cpuPower"));
    EXPECT_TRUE(d["power"].contains("gpuPower"));
    EXPECT_FALSE(d["power"].contains("anePower"));
    EXPECT_FALSE(d["power"].contains("ramPower"));
    // A fan with zero minimum and maximum loses both keys, while the second fan, whose maximum is
    // 3300, keeps minRPM even though it is 0.
    EXPECT_EQ(d["fans"][0], (Json{{"id", 0}, {"name", "Fan 0"}, {"currentRPM", 1150}}));
    EXPECT_EQ(d["fans"][1]["maxRPM"], 3300);
    EXPECT_EQ(d["fans"][1]["minRPM"], 0);
}

// On AC the battery counts as draining only below -1 W: -1.0 W is not draining and -1.01 W is, yet
// both are reported as a battery supplement of the negated watts.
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
    // A fully charged battery on AC is never reported as draining, even at -3 W.
    SystemPowerState full;
    full.battery = batteryWith(-3, true, true);
    EXPECT_EQ(JSONFormatter::systemStateDict(full)["battery"]["isPluggedInAndDraining"], false);
}

// Charging at 0 W yields only the terminal figure; no discharge, supplement or primary block is
// written.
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
    // Unplugged at -9.876 W the terminal watts round to -9.88 and the discharge figure is its
    // negation 9.88, which also becomes the primary reading; siliconWatts takes systemPower, 4.444
    // giving 4.44.
    EXPECT_EQ(r["batteryTerminalWatts"].dump(), "-9.88");
    EXPECT_EQ(r["batteryDischargeWatts"].dump(), "9.88");
    EXPECT_EQ(r["siliconWatts"].dump(), "4.44");
    EXPECT_EQ(r["primary"], (Json{{"watts", 9.88},
                                  {"kind", "batteryDischarge"},
                                  {"label", "Battery draw"},
                                  {"summary", "power_supply whole-system draw while unplugged"},
                                  {"confidence", "batteryTerminal"}}));
    EXPECT_FALSE(r.contains("batterySupplementWatts"));
    EXPECT_FALSE(r.contains("batteryChargeInputWatts"));

    // A default PowerMetrics with cpu, system and GPU usage set gives eight keys, with
    // siliconChannelsComplete written as false.
    const auto p = JSONFormatter::powerDict(*unplugged.power);
    EXPECT_EQ(p["gpuUsagePercent"].dump(), "12.35");
    EXPECT_EQ(p["siliconChannelsComplete"], false);
    EXPECT_EQ(p.size(), 8u);
}

// Interfaces named lo and lo0 are skipped as loopback, so with eth0 all zero there is no active
// interface and the network key is left out entirely.
TEST(JSONFormatter, NetworkOnlyWithActiveInterfaces) {
    SystemPowerState state;
    state.network = NetworkSnapshot{};
    state.network->interfaces = {{1, "lo", 500, 500, 9, 9}, {1, "lo0", 500, 500, 9, 9}, {2, "eth0", 0, 0, 0, 0}};
    state.network->processes = {{7, "curl", 10, 10, 100, 100, NetworkAttributionSource::nettop}};
    EXPECT_FALSE(JSONFormatter::systemStateDict(state).contains("network"));

    // 2^63 + 12345 is 9223372036854788153; the text check proves the counter is written as an
    // unsigned 64-bit integer, not through a double or a signed type.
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
    // Only eth0 counts toward the totals, so the loopback's 500 B/s leaves the sum at 0.0.
    EXPECT_EQ(d["network"]["totalBytesInPerSec"].dump(), "0.0");  // loopback left out
}

// Inbound rates run 0.04, 10.04 … 60.04, so the five busiest are p6 down to p2; rates keep one
// decimal (60.04 gives 60.0, 1.06 gives 1.1).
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
    // With no processes the topProcesses key is dropped rather than written as an empty array,
    // while an unavailability reason is passed through unchanged.
    n.processes.clear();
    EXPECT_FALSE(JSONFormatter::networkDict(n).contains("topProcesses"));
    n.attributionUnavailableReason = "nettop missing";
    EXPECT_EQ(JSONFormatter::networkDict(n)["attributionUnavailableReason"], "nettop missing");
}

// A non-finite value removes just its own key: the NaN voltage and the infinite CPU temperature
// vanish while their neighbours stay, and the text holds no null.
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

// Turns seconds since the epoch into a Date so test times read as plain numbers.
Date at(double seconds) { return dateFromSecondsSinceEpoch(seconds); }

// A state whose headline figure is the silicon power `watts` (none when absent).
SystemPowerState siliconState(double seconds, std::optional<double> watts) {
    // Sets only systemPower, the figure the report's diagnostics use as total watts when no
    // battery reading is primary.
    SystemPowerState state;
    state.timestamp = at(seconds);
    if (watts) {
        state.power.emplace();
        state.power->systemPower = *watts;
    }
    return state;
}

// Defaults give a report with no history, dated at second 0, with no processes or helper snapshot
// and a 2 s refresh interval.
Json reportOf(const SystemPowerState& state, const std::vector<SystemPowerState>& history = {},
              double generatedAt = 0, const std::vector<ProcessActivityInfo>& processes = {},
              const std::optional<ProTelemetrySnapshot>& helper = std::nullopt, double refreshInterval = 2) {
    return Json::parse(
        JSONFormatter::formatSystemReport(state, history, refreshInterval, processes, helper, at(generatedAt)));
}

// The unchanged span runs from the sample where the reading last moved by more than 0.05 to the
// report time; steps at or below 0.05 do not restart it, and a negative span clamps to 0.
TEST(JSONFormatterReport, ValueUnchangedSecondsCountsFromTheLastStepAboveTheThreshold) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> history;  // 10 s apart from t = 1000
        double current;
        double stateTime;
        double generatedAt;
        double expected;
    };
    // Tracing the second case: 10.00 at 1000 and 10.06 at 1010 differ by more than 0.05, so the
    // span starts at 1010 and the report at 1100 gives 90.
    for (const auto& c : std::vector<Case>{
             {"small steps count from the first", {10.00, 10.04, 10.08}, 10.08, 1020, 1100, 100},
             {"a step above 0.05", {10.00, 10.06}, 10.06, 1010, 1100, 90},
             {"exactly 0.05 is no change", {0.05, 0.10}, 0.10, 1010, 1100, 100},
             {"10.00 to 10.05 is just above", {10.00, 10.05}, 10.05, 1010, 1100, 90},
             {"states without a reading are skipped", {std::nullopt, 10, std::nullopt, 10.5}, 10.5, 1030, 1100, 70},
             {"the current reading moved since the history", {10, 10}, 12, 1030.5, 1100, 69.5},
             {"empty history counts from the state", {}, 7, 1020.25, 1100, 79.75},
             {"report dated before the change", {10, 20}, 20, 1010, 900, 0},
         }) {
        std::vector<SystemPowerState> history;
        for (std::size_t k = 0; k < c.history.size(); ++k)
            history.push_back(siliconState(1000 + 10.0 * k, c.history[k]));
        // History samples sit 10 s apart from t = 1000; historySampleCount counts them all,
        // including those without a reading.
        const auto d = reportOf(siliconState(c.stateTime, c.current), history, c.generatedAt)["powerDiagnostics"];
        EXPECT_EQ(d["valueUnchangedSeconds"], c.expected) << c.name;
        EXPECT_EQ(d["historySampleCount"], c.history.size()) << c.name;
    }
}

// Sample age is report time minus state time, 1003 - 1000.5 = 2.5, and it clamps to 0 when the
// report is dated earlier, as with 999.
TEST(JSONFormatterReport, SampleAgeAndPowerHistory) {
    auto state = siliconState(1000.5, 4.567);
    auto d = reportOf(state, {}, 1003)["powerDiagnostics"];
    EXPECT_EQ(d["sampleAgeSeconds"], 2.5);
    EXPECT_EQ(d["totalWatts"], 4.57);
    EXPECT_FALSE(d.contains("powerHistory"));
    EXPECT_EQ(reportOf(state, {}, 999)["powerDiagnostics"]["sampleAgeSeconds"], 0.0);

    SystemPowerState unplugged;
    unplugged.timestamp = at(990);
    unplugged.battery = batteryWith(-6.789, false);
    // The history entry with no reading is left out of powerHistory; the unplugged one contributes
    // its discharge, 6.789 rounded to 6.79, and the silicon state its 4.57.
    d = reportOf(state, {siliconState(980, std::nullopt), unplugged, state}, 1003)["powerDiagnostics"];
    EXPECT_EQ(d["historySampleCount"], 3);
    EXPECT_EQ(d["powerHistory"], (Json::array({Json{{"timestamp", "1970-01-01T00:16:30Z"},
                                                    {"watts", 6.79},
                                                    {"sourceKind", "batteryDischarge"},
                                                    {"sourceLabel", "Battery draw"}},
                                               Json{{"timestamp", "1970-01-01T00:16:40Z"},
                                                    {"watts", 4.57},
                                                    {"sourceKind", "ioReportSiliconPower"},
                                                    {"sourceLabel", "RAPL silicon power"}}})));
}

// Without a primary reading the source is chosen from the battery alone: on AC and idle, battery
// present but unplugged, or no battery at all, and no figure-based keys appear.
TEST(JSONFormatterReport, PowerSourceWithoutAPrimaryReading) {
    struct Case {
        std::optional<BatteryInfo> battery;
        const char* kind;
        const char* label;
        const char* summary;
    };
    for (const auto& c : std::vector<Case>{
             {batteryWith(0, true), "onACBatteryIdle", "On AC, battery idle", "No live discharge or charge rate"},
             {batteryWith(0, false), "batteryController", "Battery controller", "No live discharge or charge rate"},
             {std::nullopt, "unavailable", "Unavailable", "No usable power source"},
         }) {
        SystemPowerState state;
        state.battery = c.battery;
        const auto d = reportOf(state, {state}, 5)["powerDiagnostics"];
        EXPECT_EQ(d["sourceKind"], c.kind);
        EXPECT_EQ(d["sourceLabel"], c.label);
        EXPECT_EQ(d["sourceSummary"], c.summary);
        for (const char* key : {"totalWatts", "valueUnchangedSeconds", "powerHistory"})
            EXPECT_FALSE(d.contains(key)) << c.kind << " " << key;
        EXPECT_EQ(d["ioReport"], (Json{{"available", false},
                                       {"unavailableReason",
                                        "No CPU/GPU/DRAM energy channels returned for this sample"}}));
    }
    // At -3 W on AC the battery is below the -1 W threshold, so it is marked as supplementing
    // adapter input rather than as whole-system load.
    SystemPowerState supplementing;
    supplementing.battery = batteryWith(-3, true);
    const auto d = reportOf(supplementing)["powerDiagnostics"];
    EXPECT_EQ(d["sourceKind"], "batterySupplement");
    EXPECT_EQ(d["sourceSummary"], "Battery is supplementing adapter input; not total system load");
}

TEST(JSONFormatterReport, ChargerObject) {
    const std::string note =
        "Negative net battery watts while AC is connected means the system is supplementing charger input from the "
        "battery.";
    struct Case {
        bool ac;
        double watts;
        std::optional<int> adapter;
        Json expected;
    };
    for (const auto& c : std::vector<Case>{
             {true, -5.2, 30,
              Json{{"acConnected", true},
                   {"isPluggedInAndDraining", true},
                   {"chargerOvercomingCurrentLoad", false},
                   {"netBatteryWatts", -5.2},
                   {"note", note},
                   {"adapterRatingWatts", 30},
                   {"batterySupplementWatts", 5.2},
                   {"minimumObservedSystemLoadWatts", 35.2},
                   {"minimumObservedSystemLoadNote",
                    "Adapter watts is the reported adapter rating, not guaranteed delivered power."}}},
             {true, -5.2, std::nullopt,
              Json{{"acConnected", true},
                   {"isPluggedInAndDraining", true},
                   {"chargerOvercomingCurrentLoad", false},
                   {"netBatteryWatts", -5.2},
                   {"note", note}}},
             {true, -0.5, 30,
              Json{{"acConnected", true},
                   {"isPluggedInAndDraining", false},
                   {"chargerOvercomingCurrentLoad", true},
                   {"netBatteryWatts", -0.5},
                   {"note", note},
                   {"adapterRatingWatts", 30}}},
             {false, -5.2, std::nullopt,
              Json{{"acConnected", false},
                   {"isPluggedInAndDraining", false},
                   {"chargerOvercomingCurrentLoad", false},
                   {"netBatteryWatts", -5.2},
                   {"note", note}}},
         }) {
        SystemPowerState state;
        state.battery = batteryWith(c.watts, c.ac);
        state.battery->adapterWatts = c.adapter;
        state.battery->voltage = 12.3456;
        state.battery->amperage = -0.4216;
        const auto d = reportOf(state)["powerDiagnostics"];
        EXPECT_EQ(d["charger"], c.expected) << c.ac << " " << c.watts;
        // The raw battery block keeps voltage and amperage to three decimals (-0.4216 gives
        // -0.422) and wattage as given, and names the product used to derive it.
        EXPECT_EQ(d["rawBattery"], (Json{{"voltage", 12.346},
                                         {"amperage", -0.422},
                                         {"wattage", c.watts},
                                         {"calculation", "voltage * amperage"}}));
    }
}

// Unattributed power is the battery discharge minus systemPower, clamped at zero: 8 - 10 gives
// 0.0, 12.3 - 10 gives 2.3, and a NaN systemPower also gives 0.0.
TEST(JSONFormatterReport, UnattributedPowerOnlyWhenUnpluggedAndDischarging) {
    struct Case {
        bool ac;
        double watts;
        double systemPower;
        std::optional<double> expected;  // absent: keys left out
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : std::vector<Case>{{false, -8, 10, 0.0},
                                           {false, -12.3, 10, 2.3},
                                           {false, -8, nan, 0.0},
                                           {true, -8, 2, std::nullopt},
                                           {false, 0, 2, std::nullopt}}) {
        SystemPowerState state;
        state.battery = batteryWith(c.watts, c.ac);
        state.power.emplace();
        state.power->systemPower = c.systemPower;
        state.power->cpuPower = 1.234;
        state.power->siliconChannelsComplete = true;
        const auto d = reportOf(state)["powerDiagnostics"];
        EXPECT_EQ(d["ioReport"]["available"], true);
        // The IO report block is written in every case here, even with a NaN systemPower, and
        // rounds cpuPower to two decimals.
        EXPECT_EQ(d["ioReport"]["cpuPower"], 1.23);
        EXPECT_EQ(d.contains("unattributedPower"), c.expected.has_value()) << c.watts;
        EXPECT_EQ(d.contains("siliconChannelsComplete"), c.expected.has_value()) << c.watts;
        if (!c.expected) continue;
        EXPECT_EQ(d["unattributedPower"], *c.expected) << c.watts;
        EXPECT_EQ(d["displayAndOtherPower"], *c.expected) << c.watts;
        EXPECT_EQ(d["siliconChannelsComplete"], true);
    }
}

// The report holds each key of systemStateDict unchanged plus five more: generation time, refresh
// interval, power diagnostics, process activity and helper telemetry.
TEST(JSONFormatterReport, AssemblesStateProcessesAndHelperTelemetry) {
    auto state = siliconState(1000, 3);
    state.sensors = {{"TC0P", "CPU", 40}};
    ProcessActivityInfo busy{42, "make", 12.345, 3.456, 1234.5, 0.12345, 9.876};
    ProcessActivityInfo idle{7, "sh\xff", 0, 0, 0, std::nullopt, 0};
    ProTelemetrySnapshot helper;
    helper.isAvailable = true;
    helper.source = "helper";
    helper.sampledAt = at(995);
    helper.sampleIntervalMilliseconds = 1000;
    helper.cpuPowerWatts = 1.234;
    helper.error = "partial";
    helper.processes = {{9, "kernel", 12.345, std::nullopt, std::nullopt, 2048.6, true}, {10, "x"}};
    const auto text =
        JSONFormatter::formatSystemReport(state, {state}, 1.23456, {busy, idle}, helper, at(1000.75));
    const auto r = Json::parse(text);

    const auto stateObject = JSONFormatter::systemStateDict(state);
    for (const auto& [key, value] : stateObject.items()) EXPECT_EQ(r[key], value) << key;
    // 1000.75 s is written as whole seconds, the fraction dropped; the refresh interval is passed
    // through unrounded as 1.23456.
    EXPECT_EQ(r["reportGeneratedAt"], "1970-01-01T00:16:40Z");
    EXPECT_EQ(r["configuredRefreshInterval"], 1.23456);
    EXPECT_EQ(r["powerDiagnostics"]["configuredRefreshInterval"], 1.23456);
    EXPECT_EQ(r["processActivity"]["method"], "/proc");
    EXPECT_EQ(r["processActivity"]["note"],
              "Best-effort contributor estimate from CPU time, wakeups, disk I/O, and any energy counter the system "
              "offers without sudo. Not exact per-process watts.");
    // Process items keep CPU, wakeups and impact to two decimals, disk rate as an integer (1234.5
    // gives 1235) and the energy estimate to three; the idle process has no estimate, so that key
    // is omitted.
    EXPECT_EQ(r["processActivity"]["items"],
              (Json::array({Json{{"pid", 42},
                                 {"name", "make"},
                                 {"cpuPercent", 12.35},
                                 {"wakeupsPerSecond", 3.46},
                                 {"diskBytesPerSecond", 1235},
                                 {"impactScore", 9.88},
                                 {"energyWattsEstimate", 0.123}},
                            Json{{"pid", 7},
                                 {"name", "sh\xEF\xBF\xBD"},
                                 {"cpuPercent", 0.0},
                                 {"wakeupsPerSecond", 0.0},
                                 {"diskBytesPerSecond", 0},
                                 {"impactScore", 0.0}}})));
    // Helper processes drop their absent optional fields; the second, built from only pid and
    // name, still gets isAggregate false, and energyImpact 12.345 rounds to 12.35.
    EXPECT_EQ(r["proTelemetry"], (Json{{"available", true},
                                       {"source", "helper"},
                                       {"sampledAt", "1970-01-01T00:16:35Z"},
                                       {"sampleIntervalMilliseconds", 1000},
                                       {"cpuPowerWatts", 1.23},
                                       {"error", "partial"},
                                       {"processes", Json::array({Json{{"pid", 9},
                                                                       {"name", "kernel"},
                                                                       {"isAggregate", true},
                                                                       {"energyImpact", 12.35},
                                                                       {"diskBytesPerSecond", 2049}},
                                                                  Json{{"pid", 10},
                                                                       {"name", "x"},
                                                                       {"isAggregate", false}}})}}));
    // Five keys beyond the state's: reportGeneratedAt, configuredRefreshInterval,
    // powerDiagnostics, processActivity and proTelemetry.
    EXPECT_EQ(r.size(), stateObject.size() + 5);

    // No helper snapshot, no processes, a refresh interval that is not a number.
    const auto bare = Json::parse(JSONFormatter::formatSystemReport(
        state, {}, std::numeric_limits<double>::quiet_NaN(), {}, std::nullopt, at(1000)));
    // Without a helper snapshot proTelemetry is dropped, and a NaN refresh interval drops its key
    // like any other non-finite number.
    EXPECT_FALSE(bare.contains("proTelemetry"));
    EXPECT_FALSE(bare.contains("configuredRefreshInterval"));
    // processActivity is always written; with no processes its items are an empty array, not an
    // absent key.
    EXPECT_EQ(bare["processActivity"]["items"], Json::array());
    helper.processes.clear();
    // A helper snapshot with no processes still writes processes, as an empty array, unlike
    // topProcesses in the network block.
    EXPECT_EQ(reportOf(state, {}, 0, {}, helper)["proTelemetry"]["processes"], Json::array());
}

}  // namespace
}  // namespace pylonix
