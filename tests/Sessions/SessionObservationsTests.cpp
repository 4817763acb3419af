// The observation reader reads only what the computations use; these tests
// hold it to the full record decoders on what both read.
#include <gtest/gtest.h>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/SessionObservations.h"
#include "SessionTestSupport.h"

namespace pylonix {
namespace {

using namespace test;

SystemPowerState recordedState(bool onBattery) {
    SystemPowerState state;
    state.timestamp = at(0);
    BatteryInfo battery;
    battery.chargePercent = 64;
    battery.maxCapacity = 4900;
    battery.designCapacity = 5600;
    battery.healthPercent = 87;
    battery.voltage = 12.2;
    battery.amperage = onBattery ? -1.0 : 1.5;
    battery.wattage = onBattery ? -12.2 : 18.3;
    battery.isCharging = !onBattery;
    battery.acConnected = !onBattery;
    state.battery = battery;
    PowerMetrics power;
    power.cpuPower = 2;
    power.gpuPower = 1;
    power.ramPower = 0.5;
    power.systemPower = 3.5;
    state.power = power;
    state.thermal.pressure = 1;
    state.fans = {FanInfo{.id = 0, .name = "Left", .currentRPM = 2100, .minRPM = 0, .maxRPM = 6000},
                  FanInfo{.id = 1, .name = "Right", .currentRPM = 2300, .minRPM = 0, .maxRPM = 6000}};
    state.sensors = {TemperatureSensor{"a", "A", 51.5}, TemperatureSensor{"b", "B", 73.25}};
    NetworkSnapshot network;
    network.interfaces = {NetworkInterfaceStats{.id = 2, .name = "wlan0", .bytesIn = 10, .bytesOut = 5,
                                                .bytesInPerSec = 300, .bytesOutPerSec = 20}};
    network.processes = {NetworkProcessInfo{.id = 77, .name = "curl", .bytesIn = 9000, .bytesOut = 100,
                                            .bytesInPerSec = 900, .bytesOutPerSec = 10,
                                            .attributionSource = NetworkAttributionSource::nettop}};
    network.attributionSource = NetworkAttributionSource::nettop;
    state.network = network;
    return state;
}

TEST(SessionObservations, ReadsWhatTheFullDecoderReads) {
    for (const bool onBattery : {true, false}) {
        const auto session = makeSession(2, 0, std::nullopt);
        ProTelemetrySnapshot helper{.isAvailable = true, .source = "powermetrics", .sampledAt = at(0),
                                    .processes = {{.pid = 1, .name = "ALL_TASKS", .energyImpact = 50, .isAggregate = true},
                                                  {.pid = 2, .name = "mail", .cpuTimePercent = 4}}};
        const auto sample = PowerSessionSample::record(
            session, recordedState(onBattery),
            {ProcessActivityInfo{.pid = 9, .name = "zsh", .cpuPercent = 1, .wakeupsPerSecond = 0,
                                 .diskBytesPerSecond = 0, .energyWattsEstimate = std::nullopt, .impactScore = 3.5}},
            helper);
        const auto full = PowerSessionCoders::decode<SystemPowerStateDTO>(sample.snapshotData);

        ObservationDecoder decoder;
        const auto o = decoder.observe(sample);
        ASSERT_TRUE(o.snapshot);
        const auto& s = *o.snapshot;
        EXPECT_EQ(s.powerSourceKind, full.powerSourceKind);
        EXPECT_EQ(s.powerSourceLabel, full.powerSourceLabel);
        EXPECT_EQ(s.totalWatts, full.totalWatts);
        EXPECT_EQ(s.batteryDischargeWatts, full.batteryDischargeWatts);
        EXPECT_EQ(s.batteryChargeInputWatts, full.batteryChargeInputWatts);
        EXPECT_EQ(s.unattributedPower, full.unattributedPower);
        EXPECT_EQ(s.siliconWatts, full.siliconWatts);
        EXPECT_EQ(s.battery->chargePercent, full.battery->chargePercent);
        EXPECT_EQ(s.battery->wattage, full.battery->wattage);
        EXPECT_EQ(s.battery->acConnected, full.battery->acConnected);
        EXPECT_EQ(s.power->systemPower, full.power->systemPower);
        EXPECT_EQ(s.thermalState, full.thermal.state);
        EXPECT_EQ(s.maxFanRPM, 2300);
        EXPECT_EQ(s.maxSensorTemperature, 73.25);
        ASSERT_EQ(s.network->processes.size(), 1u);
        EXPECT_EQ(s.network->processes[0].name, "curl");
        EXPECT_EQ(s.network->processes[0].bytesIn, 9000u);
        EXPECT_EQ(s.network->attributionSource, "nettop");
        EXPECT_EQ(s.network->totalBytesInPerSec, full.network->totalBytesInPerSec);

        EXPECT_TRUE(o.hasProTelemetry);
        ASSERT_EQ(o.helperRows.size(), 2u);
        EXPECT_TRUE(o.helperRows[0].isAggregate);
        EXPECT_EQ(o.helperRows[1].score, 4);
        ASSERT_EQ(o.activityRows.size(), 1u);
        EXPECT_EQ(o.activityRows[0].score, 3.5);
    }
}

TEST(SessionObservations, RejectsWhatTheFullDecoderRejects) {
    const auto session = makeSession(2, 0, std::nullopt);
    const auto sample = PowerSessionSample::record(session, recordedState(true), {}, std::nullopt);
    const Json valid = Json::parse(sample.snapshotData);

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases{
        {"missing top-level key", [](Json& j) { j.erase("totalWattsConfidence"); }},
        {"null required key", [](Json& j) { j["thermal"] = nullptr; }},
        {"missing battery key", [](Json& j) { j["battery"].erase("isPluggedInAndDraining"); }},
        {"missing fan key", [](Json& j) { j["fans"][0].erase("maxRPM"); }},
        {"missing sensor key", [](Json& j) { j["sensors"][1].erase("key"); }},
        {"missing interface rate", [](Json& j) { j["network"]["interfaces"][0].erase("bytesInPerSec"); }},
        {"fractional percent", [](Json& j) { j["battery"]["chargePercent"] = 64.5; }},
        {"negative byte counter", [](Json& j) { j["network"]["processes"][0]["bytesIn"] = -1; }},
        {"text for a number", [](Json& j) { j["battery"]["cycleCount"] = "many"; }},
        {"list for an object", [](Json& j) { j["power"] = Json::array(); }},
    };
    ObservationDecoder decoder;
    for (const auto& c : cases) {
        Json changed = valid;
        c.change(changed);
        const std::string text = changed.dump();
        EXPECT_FALSE(PowerSessionCoders::tryDecode<SystemPowerStateDTO>(text)) << c.name;
        EXPECT_FALSE(decoder.snapshot(text)) << c.name;
    }

    // Older blobs: the defaulted keys may be missing, optional ones null.
    Json older = valid;
    older["power"].erase("siliconChannelsComplete");
    older["network"].erase("processes");
    older["network"].erase("attributionSource");
    older["battery"]["adapterWatts"] = nullptr;
    older["unknownKey"] = {1, 2, 3};
    const std::string text = older.dump();
    ASSERT_TRUE(PowerSessionCoders::tryDecode<SystemPowerStateDTO>(text));
    const auto read = decoder.snapshot(text);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->power->siliconChannelsComplete);
    EXPECT_TRUE(read->network->processes.empty());
    EXPECT_EQ(read->network->attributionSource, "none");

    for (const char* text : {"", "null", "[]", "{\"thermal\":", "42"}) EXPECT_FALSE(decoder.snapshot(text)) << text;
    EXPECT_FALSE(decoder.activityRows("{}"));
    EXPECT_FALSE(decoder.activityRows("null"));
    EXPECT_EQ(decoder.activityRows("[]")->size(), 0u);
    EXPECT_FALSE(decoder.helperRows("[]"));
}

}  // namespace
}  // namespace pylonix
