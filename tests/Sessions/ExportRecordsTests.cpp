#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/PowerSessionExportRecords.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;
using json::Json;

namespace {

// The byte form of a record is pinned by a one-line fixture file.
std::string golden(const char* name) {
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/" + name);
    std::stringstream text;
    text << file.rdbuf();
    std::string line = text.str();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

PowerSession storedSession() {
    PowerSession session = PowerSession::make(*Uuid::parse("6f1c2a9e-0b3d-4e58-9a71-2c4d5e6f7a8b"),
                                              "Build \"all\" / Café", at("2026-12-14T18:00:00Z"),
                                              at("2026-12-14T19:30:00Z"), PowerSessionStatus::completed,
                                              PowerSessionSource::cli, "0.14.0", 6, 2.0);
    return session;
}

// A small desktop state: silicon power, one fan, one sensor, no network.
SystemPowerState desktopState() {
    SystemPowerState state;
    PowerMetrics power;
    power.cpuPower = 3.5;
    power.gpuPower = 0.25;
    power.systemPower = 3.75;
    state.power = power;
    state.fans = {{0, "Fan 1", 1800, 900, 4200}};
    state.sensors = {{"k10temp/Tctl", "Tctl", 54.5}};
    state.timestamp = at("2026-12-14T18:00:02Z");
    return state;
}

// A laptop on its adapter with the battery helping, one interface and one
// attributed process.
SystemPowerState laptopState() {
    SystemPowerState state = desktopState();
    BatteryInfo battery;
    battery.chargePercent = 64;
    battery.currentCapacity = 3100;
    battery.maxCapacity = 4840;
    battery.designCapacity = 5000;
    battery.healthPercent = 97;
    battery.cycleCount = 41;
    battery.voltage = 11.5;
    battery.amperage = -0.25;
    battery.wattage = -2.875;
    battery.temperature = 29.5;
    battery.acConnected = true;
    battery.adapterWatts = 65;
    battery.health = "Good";
    battery.serialNumber = "SERIAL-NOT-STORED";
    state.battery = battery;
    NetworkSnapshot network;
    network.interfaces = {{2, "wlan0", 5000000, 700000, 2048.5, 512.0}};
    network.processes = {{808, "git-remote-https", 4096, 1024, 1024.0, 256.0, NetworkAttributionSource::nettop}};
    network.attributionSource = NetworkAttributionSource::nettop;
    state.network = network;
    return state;
}

PowerSessionSampleDTO sampleDTO() {
    ProProcessEnergy process;
    process.pid = 911;
    process.name = "kworker/u16:2";
    process.energyImpact = 12.5;
    ProTelemetrySnapshot helper;
    helper.isAvailable = true;
    helper.source = "powermetrics";
    helper.sampledAt = at("2026-12-14T18:00:01Z");
    helper.sampleIntervalMilliseconds = 1000;
    helper.processes = {process};
    helper.cpuPowerWatts = 3.25;
    ProcessActivityDTO activity{4242, "ninja", 12.5, 3.0, 0.0, std::nullopt, 15.75, "estimated"};
    return PowerSessionSampleDTO{*Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), at("2026-12-14T18:00:02Z"),
                                 2.0, SystemPowerStateDTO::from(desktopState()), {activity}, helper};
}

}  // namespace

TEST(ExportRecords, GoldenSnapshotSampleLineAndEnvelope) {
    EXPECT_EQ(PowerSessionCoders::encode(SystemPowerStateDTO::from(laptopState())), golden("snapshot.json"));
    EXPECT_EQ(PowerSessionCoders::decode<SystemPowerStateDTO>(golden("snapshot.json")),
              SystemPowerStateDTO::from(laptopState()));
    EXPECT_EQ(PowerSessionCoders::encode(PowerSessionSampleLine::make(sampleDTO())), golden("sample-line.json"));
    const auto envelope =
        PowerSessionExportEnvelope::make(PowerSessionExportFormat::schemaVersion, "0.14.0",
                                         addSeconds(at("2026-12-14T20:00:00Z"), 0.9),
                                         PowerSessionMetadataDTO::from(storedSession()), PowerSessionSummary::empty());
    EXPECT_EQ(PowerSessionCoders::encode(envelope), golden("envelope.json"));
}

TEST(ExportRecords, MetadataShowsTheNormalisedStatusAndSource) {
    struct Case {
        std::optional<std::string> statusRaw, sourceRaw;
        const char* status;
        const char* source;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "active", "app"},
        {"interrupted", "cli", "interrupted", "cli"},
        {"Completed", "terminal", "active", "app"},
        {"completed", "app", "completed", "app"},
    };
    for (const auto& c : cases) {
        PowerSession session = storedSession();
        session.statusRaw = c.statusRaw;
        session.sourceRaw = c.sourceRaw;
        const auto metadata = PowerSessionMetadataDTO::from(session);
        EXPECT_EQ(metadata.status, c.status);
        EXPECT_EQ(metadata.source, c.source);
    }
    PowerSession active = storedSession();
    active.endedAt.reset();
    const Json o = PowerSessionMetadataDTO::from(active).toJson();
    EXPECT_FALSE(o.contains("endedAt"));
    EXPECT_EQ(o["id"], "6F1C2A9E-0B3D-4E58-9A71-2C4D5E6F7A8B");
}

TEST(ExportRecords, SampleLinesAlwaysListProcessesAndOmitMissingHelperData) {
    PowerSessionSampleDTO sample = sampleDTO();
    sample.processActivities.clear();
    sample.proTelemetry.reset();
    const Json o = json::parse(PowerSessionCoders::encode(PowerSessionSampleLine::make(sample)));
    EXPECT_EQ(o["recordType"], "sample");
    EXPECT_EQ(o["sample"]["processActivities"], Json::array());
    EXPECT_FALSE(o["sample"].contains("proTelemetry"));
}

TEST(ExportRecords, LinesReadBackWithTheSameKeys) {
    const auto line = PowerSessionSampleLine::make(sampleDTO());
    EXPECT_EQ(PowerSessionCoders::decode<PowerSessionSampleLine>(PowerSessionCoders::encode(line)), line);
    const auto envelope = PowerSessionExportEnvelope::make(6, "0.14.0", at("2026-12-14T20:00:00Z"),
                                                           PowerSessionMetadataDTO::from(storedSession()),
                                                           PowerSessionSummary::empty());
    EXPECT_EQ(PowerSessionCoders::decode<PowerSessionExportEnvelope>(PowerSessionCoders::encode(envelope)),
              envelope);
    EXPECT_FALSE(PowerSessionCoders::tryDecode<PowerSessionSampleLine>(R"({"recordType":"sample"})"));
}
