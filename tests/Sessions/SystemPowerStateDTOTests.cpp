/*
 * Checks how a SystemPowerState snapshot becomes the JSON blob the session store keeps, and how
 * that blob is read back. Each snapshot is built with SystemPowerStateDTO::from, encoded with
 * PowerSessionCoders and parsed into a Json object, so the tests look at the keys the store
 * actually writes. Reading has two paths: the coders' tryDecode, and SystemPowerStateDTO::fromJson
 * over a parsed DOM. The tests require the two to agree, accepting the same older and looser forms
 * and rejecting the same broken ones. ProcessActivityDTO's encoding is checked against exact text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Records/ProcessActivityDTO.h"
#include "Sessions/Records/SystemPowerStateDTO.h"
#include "support/DateArithmetic.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;
using json::Json;

namespace {

// Only the charge, the wattage and the two flags are set, and every other field keeps
// BatteryInfo's defaults. The cases below therefore vary only the sign and size of the wattage and
// the adapter and charging flags.
BatteryInfo batteryWith(double wattage, bool acConnected, bool isCharging = false) {
    BatteryInfo battery;
    battery.chargePercent = 50;
    battery.wattage = wattage;
    battery.acConnected = acConnected;
    battery.isCharging = isCharging;
    return battery;
}

// Both figures get the same value, so a case's expected silicon watts does not depend on which of
// the two the DTO uses.
PowerMetrics siliconWith(double systemPower) {
    PowerMetrics power;
    power.cpuPower = systemPower;
    power.systemPower = systemPower;
    return power;
}

// The snapshot as the store writes it, read back as a JSON object.
Json stored(const SystemPowerState& state) {
    return json::parse(PowerSessionCoders::encode(SystemPowerStateDTO::from(state)));
}

// An absent key reads as nullopt rather than throwing. A case's none therefore means the key must
// be missing from the blob, not written as zero.
std::optional<double> number(const Json& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return object[key].get<double>();
}

// Outcome of reading one blob with the fast reader and with the DOM reader.
struct Outcome {
    std::optional<SystemPowerStateDTO> fast;
    std::optional<SystemPowerStateDTO> dom;
};
// The DOM reader reports a failure by throwing json::DecodeError, which is caught and leaves its
// optional empty, while tryDecode reports one by returning nothing. Both outcomes can then be
// compared the same way. Any other exception still escapes and fails the test.
Outcome readBoth(const std::string& text) {
    Outcome out;
    out.fast = PowerSessionCoders::tryDecode<SystemPowerStateDTO>(text);
    try {
        out.dom = SystemPowerStateDTO::fromJson(json::parse(text));
    } catch (const json::DecodeError&) {
    }
    return out;
}

// A current blob with one change applied to its JSON.
template <class F>
std::string editedBlob(F&& edit) {
    // Starts from the encoded realistic fixture, so each edit changes one thing in an otherwise
    // valid blob and any failure points at that edit.
    Json object = stored(fixtures::realisticState());
    edit(object);
    return object.dump();
}

}  // namespace

TEST(SystemPowerStateDTO, StoresTheDerivedFiguresOfTheMoment) {
    struct Case {
        const char* name;
        std::optional<BatteryInfo> battery;
        std::optional<PowerMetrics> power;
        std::optional<double> terminal, discharge, chargeInput, supplement, unattributed, silicon, total;
        std::optional<std::string> kind;
        std::string confidence;
    };
    const auto none = std::nullopt;
    // The figures after power follow Case's field order: terminal, discharge, chargeInput,
    // supplement, unattributed, silicon, total, then kind and confidence. On battery at -12 W with
    // 4.5 W of silicon, discharge is 12, unattributed is 12 - 4.5 = 7.5 and the total is the 12 W
    // draw. With 5 W of silicon over a 3 W draw, unattributed is 0 rather than -2. A zero wattage
    // gives no total and an unavailable confidence, whether charging or not.
    const Case cases[] = {
        {"desktop with silicon", none, siliconWith(6.0), none, none, none, none, none, 6.0, 6.0,
         "ioReportSiliconPower", "ioReport"},
        {"desktop without silicon", none, none, none, none, none, none, none, none, none, none, "unavailable"},
        {"on battery", batteryWith(-12.0, false), siliconWith(4.5), -12.0, 12.0, none, none, 7.5, 4.5, 12.0,
         "batteryDischarge", "batteryTerminal"},
        {"silicon above the draw", batteryWith(-3.0, false), siliconWith(5.0), -3.0, 3.0, none, none, 0.0, 5.0, 3.0,
         "batteryDischarge", "batteryTerminal"},
        {"on battery without silicon", batteryWith(-8.0, false), none, -8.0, 8.0, none, none, none, none, 8.0,
         "batteryDischarge", "batteryTerminal"},
        {"adapter with battery helping", batteryWith(-2.0, true), siliconWith(1.0), -2.0, none, none, 2.0, none, 1.0,
         2.0, "batterySupplement", "batteryTerminal"},
        {"charging", batteryWith(30.0, true, true), none, 30.0, none, 30.0, none, none, none, 30.0,
         "batteryChargeInput", "batteryTerminal"},
        {"charging at zero", batteryWith(0.0, true, true), none, 0.0, none, none, none, none, none, none, none,
         "unavailable"},
        {"unplugged at zero", batteryWith(0.0, false), none, 0.0, none, none, none, none, none, none, none,
         "unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemPowerState state;
        state.battery = c.battery;
        state.power = c.power;
        const Json o = stored(state);
        EXPECT_EQ(number(o, "batteryTerminalWatts"), c.terminal);
        EXPECT_EQ(number(o, "batteryDischargeWatts"), c.discharge);
        EXPECT_EQ(number(o, "batteryChargeInputWatts"), c.chargeInput);
        EXPECT_EQ(number(o, "batterySupplementWatts"), c.supplement);
        EXPECT_EQ(number(o, "unattributedPower"), c.unattributed);
        // Both keys expect the same value: the blob carries the unattributed figure under two
        // names.
        EXPECT_EQ(number(o, "displayAndOtherPower"), c.unattributed);
        EXPECT_EQ(number(o, "siliconWatts"), c.silicon);
        EXPECT_EQ(number(o, "totalWatts"), c.total);
        EXPECT_EQ(o.contains("powerSourceKind") ? std::optional(o["powerSourceKind"].get<std::string>()) : none,
                  c.kind);
        // A label is present exactly when a kind is.
        EXPECT_EQ(o.contains("powerSourceLabel"), c.kind.has_value());
        // Unlike the figures, confidence is expected in every case, including those with no total.
        EXPECT_EQ(o["totalWattsConfidence"], c.confidence);
        EXPECT_EQ(o.contains("battery"), c.battery.has_value());
        EXPECT_EQ(o.contains("power"), c.power.has_value());
    }
}

TEST(SystemPowerStateDTO, PluggedInAndDrainingNeedsMoreThanOneWatt) {
    // While plugged in, a draw of exactly 1 W does not count as draining, but 1.5 W and 2 W do. A
    // fully charged battery counts as not draining in each of these cases, whatever the draw.
    for (const auto& [wattage, draining] : {std::pair{-2.0, true}, {-1.0, false}, {-1.5, true}}) {
        BatteryInfo battery = batteryWith(wattage, true);
        EXPECT_EQ(BatteryInfoDTO::from(battery).isPluggedInAndDraining, draining) << wattage;
        battery.isFullyCharged = true;
        EXPECT_FALSE(BatteryInfoDTO::from(battery).isPluggedInAndDraining) << wattage;
    }
}

// The blob must hold neither the fixture battery's serial number nor its network time stamp. It
// must also hold no JSON null, so absent values are left out rather than written as null. The
// network object is expected to hold five keys, with the reason key left out.
TEST(SystemPowerStateDTO, KeepsNoSerialNumberNorNetworkTimeStampAndNoNull) {
    const std::string blob = PowerSessionCoders::encode(SystemPowerStateDTO::from(fixtures::realisticState()));
    EXPECT_EQ(blob.find("F5D1234XYZ"), std::string::npos);
    EXPECT_EQ(blob.find("serialNumber"), std::string::npos);
    EXPECT_EQ(blob.find("2026-12-14T18:20:30Z"), std::string::npos);
    EXPECT_EQ(blob.find("null"), std::string::npos);
    const Json o = json::parse(blob);
    EXPECT_EQ(o["network"].size(), 5u) << "attributionUnavailableReason is absent";
}

// The added fraction of a second does not survive the round trip, because the blob's time stamp
// holds whole seconds. Once the expected DTO takes the decoded time stamp, every other field must
// match exactly.
TEST(SystemPowerStateDTO, RoundTripsAndDropsTheFractionOfASecond) {
    SystemPowerState state = fixtures::realisticState();
    state.timestamp = addSeconds(state.timestamp, 0.75);
    const auto dto = SystemPowerStateDTO::from(state);
    const auto back = PowerSessionCoders::decode<SystemPowerStateDTO>(PowerSessionCoders::encode(dto));
    EXPECT_EQ(back.timestamp, at("2026-12-14T18:20:31Z"));
    auto expected = dto;
    expected.timestamp = back.timestamp;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(back.battery->timeRemainingKind, "untilEmpty");
    // live() turns a stored row back into the live type, whose attribution source is an enum
    // rather than text.
    EXPECT_EQ(back.network->processes[2].live().attributionSource, NetworkAttributionSource::nettop);
    EXPECT_EQ(back.network->interfaces[1].live(), state.network->interfaces[1]);
}

// Removed keys read with their defaults: silicon channels complete, no processes, attribution
// source none and zero counters. An explicit null counter also reads as zero, and an unknown
// nested key is ignored. Both readers must produce the same DTO.
TEST(SystemPowerStateDTO, OlderBlobsReadWithTheirDefaults) {
    const std::string blob = editedBlob([](Json& o) {
        o["power"].erase("siliconChannelsComplete");
        o["power"]["futureKey"] = {1, 2, 3};
        o["network"].erase("processes");
        o["network"].erase("attributionSource");
        o["network"]["interfaces"][0].erase("bytesIn");
        o["network"]["interfaces"][0]["bytesOut"] = nullptr;
        o["battery"].erase("adapterWatts");
    });
    const auto outcome = readBoth(blob);
    ASSERT_TRUE(outcome.fast);
    EXPECT_EQ(outcome.fast, outcome.dom);
    const auto& dto = *outcome.fast;
    EXPECT_TRUE(dto.power->siliconChannelsComplete);
    EXPECT_TRUE(dto.network->processes.empty());
    EXPECT_EQ(dto.network->attributionSource, "none");
    EXPECT_EQ(dto.network->interfaces[0].bytesIn, 0u);
    EXPECT_EQ(dto.network->interfaces[0].bytesOut, 0u);

    // A process row holding only pid and name fills the remaining fields with zeros and the
    // attribution source none.
    Json row = Json::parse(R"({"pid": 7, "name": "curl"})");
    const auto process = NetworkProcessInfoDTO::fromJson(row);
    EXPECT_EQ(process, (NetworkProcessInfoDTO{7, "curl", 0, 0, 0.0, 0.0, "none"}));
    EXPECT_EQ(process.live().attributionSource, NetworkAttributionSource::none);
}

// Every case must fail in both readers, so neither may yield a partly filled DTO. The required
// keys include totalWattsConfidence, isPluggedInAndDraining and sensors. Values of the wrong type,
// fractional or out-of-range integers, and time stamps with a fraction or without a zone are
// refused rather than coerced.
TEST(SystemPowerStateDTO, BrokenBlobsFailAsAWholeWithBothReaders) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{\"thermal\":"},
        {"not an object", "[1,2]"},
        {"empty", ""},
        {"no confidence", editedBlob([](Json& o) { o.erase("totalWattsConfidence"); })},
        {"null confidence", editedBlob([](Json& o) { o["totalWattsConfidence"] = nullptr; })},
        {"battery without draining flag", editedBlob([](Json& o) { o["battery"].erase("isPluggedInAndDraining"); })},
        {"no sensors", editedBlob([](Json& o) { o.erase("sensors"); })},
        {"sensor without name", editedBlob([](Json& o) { o["sensors"][0].erase("name"); })},
        {"date with a fraction", editedBlob([](Json& o) { o["timestamp"] = "2026-12-14T18:20:31.500Z"; })},
        {"date without a zone", editedBlob([](Json& o) { o["timestamp"] = "2026-12-14T18:20:31"; })},
        {"negative counter", editedBlob([](Json& o) { o["network"]["interfaces"][1]["bytesIn"] = -1; })},
        {"fractional pid", editedBlob([](Json& o) { o["network"]["processes"][0]["pid"] = 12.5; })},
        {"pid beyond 32 bits", editedBlob([](Json& o) { o["network"]["processes"][0]["pid"] = 4294967296LL; })},
        {"text for a number", editedBlob([](Json& o) { o["battery"]["voltage"] = "12.4"; })},
        {"number for a flag", editedBlob([](Json& o) { o["thermal"]["isLowPowerMode"] = 0; })},
        {"fans not a list", editedBlob([](Json& o) { o["fans"] = Json::object(); })},
    };
    for (const auto& c : cases) {
        const auto outcome = readBoth(c.text);
        EXPECT_FALSE(outcome.fast) << c.name;
        EXPECT_FALSE(outcome.dom) << c.name;
    }
    // Unlike tryDecode, decode reports a failure by throwing. An empty object lacks the required
    // keys, such as the confidence.
    EXPECT_THROW(PowerSessionCoders::decode<SystemPowerStateDTO>("{}"), json::DecodeError);
}

// An integral double is accepted where an integer is expected, unlike the 12.5 pid among the
// broken cases. A counter at the top of the unsigned 64-bit range survives intact. A time stamp
// with an offset is converted to UTC, so +01:00 reads one hour earlier in Z form.
TEST(SystemPowerStateDTO, BothReadersAcceptTheSameLooseForms) {
    // Written by another coder: integral doubles for integers, any state
    // text, unknown keys, huge unsigned counters.
    const std::string blob = editedBlob([](Json& o) {
        o["thermal"]["pressure"] = 2.0;
        o["thermal"]["state"] = "someday";
        o["battery"]["timeRemainingKind"] = "eventually";
        o["network"]["interfaces"][1]["bytesIn"] = 18446744073709551615ULL;
        o["extra"] = {{"nested", {1, 2}}};
        o["timestamp"] = "2026-12-14T19:20:31+01:00";
    });
    const auto outcome = readBoth(blob);
    ASSERT_TRUE(outcome.fast);
    EXPECT_EQ(outcome.fast, outcome.dom);
    EXPECT_EQ(outcome.fast->thermal.pressure, 2);
    EXPECT_EQ(outcome.fast->thermal.state, "someday");
    EXPECT_EQ(outcome.fast->network->interfaces[1].bytesIn, 18446744073709551615ULL);
    EXPECT_EQ(outcome.fast->timestamp, at("2026-12-14T18:20:31Z"));
}

// ProcessActivityDTO::from marks the row as estimated. The encoding is compact, with keys in
// alphabetical order and whole doubles written with .0, and an absent energy estimate is left out.
// tryDecode refuses a row that lacks the confidence and the other figures.
TEST(ProcessActivityDTO, CopiesTheRowAsAnEstimate) {
    ProcessActivityInfo activity;
    activity.pid = 311;
    activity.name = "rustc";
    activity.cpuPercent = 180.5;
    activity.wakeupsPerSecond = 12.0;
    activity.diskBytesPerSecond = 4096.0;
    activity.impactScore = 92.25;
    const auto dto = ProcessActivityDTO::from(activity);
    EXPECT_EQ(dto.confidence, "estimated");
    const std::string text = PowerSessionCoders::encode(std::vector{dto});
    EXPECT_EQ(text,
              R"([{"confidence":"estimated","cpuPercent":180.5,"diskBytesPerSecond":4096.0,"impactScore":92.25,)"
              R"("name":"rustc","pid":311,"wakeupsPerSecond":12.0}])");
    EXPECT_EQ(PowerSessionCoders::decode<std::vector<ProcessActivityDTO>>(text), std::vector{dto});

    activity.energyWattsEstimate = 1.5;
    EXPECT_EQ(PowerSessionCoders::decode<std::vector<ProcessActivityDTO>>(
                  PowerSessionCoders::encode(std::vector{ProcessActivityDTO::from(activity)}))[0]
                  .energyWattsEstimate,
              1.5);
    EXPECT_FALSE(PowerSessionCoders::tryDecode<std::vector<ProcessActivityDTO>>(R"([{"pid":1,"name":"x"}])"));
}
