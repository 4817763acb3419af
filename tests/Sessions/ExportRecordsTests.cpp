/*
 * Pins the byte form of export records against one-line golden files and checks the rules around
 * it. Status and source are normalised in metadata. Sample lines always list processes and leave
 * out an absent helper snapshot. Lines and envelopes decode back equal. The direct sample-line
 * writer must give byte for byte what building the `Json` tree and dumping it gives. Desktop and
 * laptop states and a sample DTO with a helper snapshot supply the values; the golden files fix
 * the expected text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "support/DateArithmetic.h"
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
    // Only one trailing newline is dropped, so a fixture saved with a final newline still compares
    // equal to the encoder's output, which has none.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

PowerSession storedSession() {
    // The quote, slash and non-ASCII letter in the name test escaping in the envelope. The id is
    // given in lower case, and the metadata test shows it written in upper case.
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
    // -0.25 A at 11.5 V is the -2.875 W set on the next line.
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
    // One activity with a `std::nullopt` member, so the golden line shows how that absent value is
    // written.
    ProcessActivityDTO activity{4242, "ninja", 12.5, 3.0, 0.0, std::nullopt, 15.75, "estimated"};
    // The snapshot comes from the desktop state, which has no battery or network.
    return PowerSessionSampleDTO{*Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), at("2026-12-14T18:00:02Z"),
                                 2.0, SystemPowerStateDTO::from(desktopState()), {activity}, helper};
}

}  // namespace

TEST(ExportRecords, GoldenSnapshotSampleLineAndEnvelope) {
    EXPECT_EQ(PowerSessionCoders::encode(SystemPowerStateDTO::from(laptopState())), golden("snapshot.json"));
    // The golden snapshot must decode to the same DTO it was written from, so nothing in it is
    // lost on reading.
    EXPECT_EQ(PowerSessionCoders::decode<SystemPowerStateDTO>(golden("snapshot.json")),
              SystemPowerStateDTO::from(laptopState()));
    EXPECT_EQ(PowerSessionCoders::encode(PowerSessionSampleLine::make(sampleDTO())), golden("sample-line.json"));
    // A 0.9 s fraction on the export time lets the golden envelope pin how a fractional time is
    // written.
    const auto envelope =
        PowerSessionExportEnvelope::make(PowerSessionExportFormat::schemaVersion, "0.14.0",
                                         addSeconds(at("2026-12-14T20:00:00Z"), 0.9),
                                         PowerSessionMetadataDTO::from(storedSession()), PowerSessionSummary::empty());
    EXPECT_EQ(PowerSessionCoders::encode(envelope), golden("envelope.json"));
}

// An envelope whose summary has every member and row, written directly,
// keeps the bytes the DOM wrote for it.
TEST(ExportRecords, GoldenEnvelopeWithEveryMember) {
    const auto envelope = PowerSessionExportEnvelope::make(
        PowerSessionExportFormat::schemaVersion, "0.14.0", at("2026-12-14T20:00:00Z"),
        PowerSessionMetadataDTO::from(storedSession()), fixtures::everyMemberSummary());
    const std::string written = PowerSessionCoders::encode(envelope);
    EXPECT_EQ(written, golden("envelope-every-member.json"));
    // The written text must match both the golden file and the `Json` tree dumped by `json::dump`.
    EXPECT_EQ(written, json::dump(json::encodeValue(envelope)));
    // Decoding and re-encoding gives the same bytes, so the envelope reads back without loss.
    EXPECT_EQ(PowerSessionCoders::encode(PowerSessionCoders::decode<PowerSessionExportEnvelope>(written)), written);
}

TEST(ExportRecords, MetadataShowsTheNormalisedStatusAndSource) {
    struct Case {
        std::optional<std::string> statusRaw, sourceRaw;
        const char* status;
        const char* source;
    };
    // Missing raw values fall back to "active" and "app". "Completed" with a capital letter and
    // the unknown "terminal" fall back the same way, so only exact lower-case names are kept.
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
    // An unfinished session has no end time, and `endedAt` is left out rather than written as
    // null.
    active.endedAt.reset();
    const Json o = PowerSessionMetadataDTO::from(active).toJson();
    EXPECT_FALSE(o.contains("endedAt"));
    EXPECT_EQ(o["id"], "6F1C2A9E-0B3D-4E58-9A71-2C4D5E6F7A8B");
}

TEST(ExportRecords, SampleLinesAlwaysListProcessesAndOmitMissingHelperData) {
    PowerSessionSampleDTO sample = sampleDTO();
    // An empty activity list still appears as `[]`, but a missing helper snapshot removes its key.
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
    // A sample line without its `sample` member gives an empty result from `tryDecode` instead of
    // a value.
    EXPECT_FALSE(PowerSessionCoders::tryDecode<PowerSessionSampleLine>(R"({"recordType":"sample"})"));
}

// Sample lines are written without building the DOM; the bytes must be the
// DOM's, whatever the members hold.
TEST(ExportRecords, DirectWriterWritesWhatTheDomWrites) {
    // The reference form: build the `Json` tree with `encodeValue`, then dump it.
    const auto dom = [](const PowerSessionSampleLine& line) { return json::dump(json::encodeValue(line)); };

    // Every optional member present.
    PowerSessionSampleDTO full = sampleDTO();
    // Starting from the laptop state fills battery and network, and the next lines set each
    // remaining optional.
    full.snapshot = SystemPowerStateDTO::from(laptopState());
    full.snapshot.battery->timeRemaining = 95;
    full.snapshot.battery->timeRemainingKind = "untilFull";
    full.snapshot.power->gpuUsagePercent = 12.5;
    full.snapshot.network->attributionUnavailableReason = "nettop is missing";
    full.snapshot.unattributedPower = 0.5;
    full.snapshot.displayAndOtherPower = 1.25;
    full.snapshot.batteryTerminalWatts = -2.875;
    full.processActivities.push_back({7, "idle", 0, 0, 0, 0.125, 0.5, "estimated"});
    auto& helper = *full.proTelemetry;
    helper.gpuPowerWatts = 0.75;
    helper.anePowerWatts = 0;
    helper.rawSampleSummary = "3 samples";
    helper.error = "none";
    helper.processes[0].cpuTimePercent = 40;
    helper.processes[0].wakeupsPerSecond = 12;
    helper.processes[0].diskBytesPerSecond = 4096;
    helper.processes[0].isAggregate = true;

    // Every optional member absent.
    PowerSessionSampleDTO bare = sampleDTO();
    // A default snapshot with no processes and no helper covers every optional left out.
    bare.snapshot = SystemPowerStateDTO{};
    bare.processActivities.clear();
    bare.proTelemetry.reset();

    std::vector<PowerSessionSampleDTO> cases = {full, bare};
    // The texts cover escapes, control characters, invalid and truncated UTF-8, and text that
    // looks like JSON. The NUL case passes its length, 18, because a C string would end at `\0`.
    const std::string texts[] = {
        "", "plain", "quote \" and back\\slash / slash", "tab\tline\nfeed\rreturn\bback\fform",
        std::string("nul \0 unit \x1f del \x7f", 18), "Café 温度 🔥", "broken \xC3 and \xE2\x82 and \xFF tail",
        "\xF0\x9F\x94", "{\"key\":[1,2]}",
    };
    // Each text goes into five string members at once: sensor, fan, network process, activity and
    // helper summary.
    for (const auto& text : texts) {
        PowerSessionSampleDTO odd = full;
        odd.snapshot.sensors[0].name = text;
        odd.snapshot.fans[0].name = text;
        odd.snapshot.network->processes[0].name = text;
        odd.processActivities[0].name = text;
        odd.proTelemetry->rawSampleSummary = text;
        cases.push_back(odd);
    }
    // The numbers cover negative zero, 0.1 + 0.2, the points where a writer may switch to exponent
    // form (1e-7, 1e-5, 1e15, 1e16, 1e21), subnormals down to 5e-324, both extremes of double, and
    // two values whose last digits come from rounding.
    const double numbers[] = {
        0.0, -0.0, 1.0, -1.5, 0.1 + 0.2, 1e-7, 1e-5, 1e15, 1e16, 1e21, 123456789012345678.0, 2.5e-308,
        5e-324, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1.0 / 3, 1e300 * 1e-3,
    };
    for (const double number : numbers) {
        PowerSessionSampleDTO odd = full;
        odd.elapsedSeconds = number;
        odd.snapshot.sensors[0].temperature = number;
        odd.snapshot.network->interfaces[0].bytesInPerSec = number;
        odd.proTelemetry->cpuPowerWatts = number;
        cases.push_back(odd);
    }
    PowerSessionSampleDTO extremes = full;
    // Integer limits in signed 64-bit, unsigned 64-bit and 32-bit members.
    extremes.snapshot.battery->cycleCount = std::numeric_limits<std::int64_t>::min();
    extremes.snapshot.battery->currentCapacity = std::numeric_limits<std::int64_t>::max();
    extremes.snapshot.network->interfaces[0].bytesIn = std::numeric_limits<std::uint64_t>::max();
    extremes.snapshot.network->processes[0].pid = std::numeric_limits<std::int32_t>::min();
    cases.push_back(extremes);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto line = PowerSessionSampleLine::make(cases[i]);
        const std::string written = PowerSessionCoders::encode(line);
        EXPECT_EQ(written, dom(line));
        EXPECT_NO_THROW((void)json::parse(written));
        // No raw newline may appear, because a line feed inside a string must be escaped for one
        // record to stay on one line.
        EXPECT_EQ(written.find('\n'), std::string::npos);
    }

    // A number that is not finite fails both ways, naming the same member.
    const auto failure = [](auto&& encode) {
        try {
            (void)encode();
        } catch (const json::EncodeError& error) {
            return std::string(error.what());
        }
        return std::string("encoded");
    };
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        PowerSessionSampleDTO broken = full;
        // Both negative NaN and negative infinity must fail. The message must name the member by
        // its path from the line's root.
        broken.proTelemetry->processes[0].diskBytesPerSecond = -bad;
        const auto line = PowerSessionSampleLine::make(broken);
        const std::string error = failure([&] { return PowerSessionCoders::encode(line); });
        EXPECT_EQ(error, failure([&] { return dom(line); }));
        EXPECT_NE(error.find("(at sample.proTelemetry.processes[0].diskBytesPerSecond)"), std::string::npos) << error;
    }
}
