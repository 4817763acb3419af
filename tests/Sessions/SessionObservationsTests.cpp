// The observation reader reads only what the computations use; these tests
// hold it to the full record decoders on what both read.
#include <cstdlib>
#include <new>
#include <span>

#include <gtest/gtest.h>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/PowerSessionReport.h"
#include "Sessions/SessionObservations.h"
#include "SessionTestSupport.h"

// Counts the allocations of one thread while a test asks for it.
namespace observation_allocations {
thread_local std::size_t* counter = nullptr;
}

// Paired with the delete below, which GCC cannot see when it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (observation_allocations::counter) ++*observation_allocations::counter;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every plain form is replaced, so no block is made by a sanitizer's own
// operator new and given back through free() (which it reports).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (observation_allocations::counter) ++*observation_allocations::counter;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace pylonix {
namespace {

using namespace test;

struct CountedAllocations {
    std::size_t count = 0;
    CountedAllocations() { observation_allocations::counter = &count; }
    ~CountedAllocations() { observation_allocations::counter = nullptr; }
};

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

// A sample with texts too long to be kept inside a string, so that any copy
// of them allocates; `rich` gives it a network, helper rows and more rows.
PowerSessionSample wordySample(const PowerSession& session, bool rich) {
    SystemPowerState state = recordedState(rich);
    if (rich) {
        for (int i = 0; i < 6; ++i)
            state.network->processes.push_back(NetworkProcessInfo{
                .id = 100 + i, .name = "Isolated Web Content " + std::to_string(i), .bytesIn = 10, .bytesOut = 1,
                .bytesInPerSec = 20.0 + i, .bytesOutPerSec = 1, .attributionSource = NetworkAttributionSource::nettop});
    } else {
        state.network.reset();
    }
    std::vector<ProcessActivityInfo> activity;
    for (int i = 0; i < (rich ? 5 : 1); ++i)
        activity.push_back(ProcessActivityInfo{.pid = 9 + i, .name = "background indexing worker " + std::to_string(i),
                                               .cpuPercent = 1, .wakeupsPerSecond = 0, .diskBytesPerSecond = 0,
                                               .energyWattsEstimate = std::nullopt, .impactScore = 3.5 + i});
    std::optional<ProTelemetrySnapshot> helper;
    if (rich)
        helper = ProTelemetrySnapshot{.isAvailable = true, .source = "powermetrics", .sampledAt = at(0),
                                      .processes = {{.pid = 2, .name = "mail synchronisation agent", .cpuTimePercent = 4},
                                                    {.pid = 3, .name = "idle", .cpuTimePercent = 0}}};
    return PowerSessionSample::record(session, state, activity, helper);
}

// One decoder reads blob after blob into the same storage: what it gives
// for a blob never carries anything over from the blobs before it.
TEST(SessionObservations, OneDecoderReadsEachBlobAsAFreshOneWould) {
    const auto session = makeSession(2, 0, std::nullopt);
    const auto rich = wordySample(session, true), lean = wordySample(session, false);
    const auto fresh = [](const PowerSessionSample& sample) { return ObservationDecoder().observe(sample); };
    const auto same = [](const Observation& a, const Observation& b) {
        EXPECT_EQ(a.snapshot.has_value(), b.snapshot.has_value());
        if (a.snapshot && b.snapshot) {
            EXPECT_EQ(a.snapshot->network.has_value(), b.snapshot->network.has_value());
            if (a.snapshot->network && b.snapshot->network) {
                EXPECT_EQ(a.snapshot->network->processes, b.snapshot->network->processes);
            }
            EXPECT_EQ(a.snapshot->powerSourceKind, b.snapshot->powerSourceKind);
            EXPECT_EQ(a.snapshot->powerSourceLabel, b.snapshot->powerSourceLabel);
            EXPECT_EQ(a.snapshot->thermalState, b.snapshot->thermalState);
            EXPECT_EQ(a.snapshot->battery.has_value(), b.snapshot->battery.has_value());
            EXPECT_EQ(a.snapshot->totalWatts, b.snapshot->totalWatts);
        }
        EXPECT_EQ(a.hasProTelemetry, b.hasProTelemetry);
        const auto names = [](std::span<const ObservedProcessRow> rows) {
            std::vector<std::pair<std::string, double>> out;
            for (const auto& row : rows) out.emplace_back(row.name, row.score);
            return out;
        };
        EXPECT_EQ(names(a.helperRows), names(b.helperRows));
        EXPECT_EQ(names(a.activityRows), names(b.activityRows));
    };
    ObservationDecoder decoder;
    for (const auto* sample : {&rich, &lean, &rich, &rich, &lean}) {
        SCOPED_TRACE(sample == &rich ? "rich" : "lean");
        same(decoder.observe(*sample), fresh(*sample));
    }
    // A blob that fails half way leaves nothing behind either.
    std::string broken = rich.snapshotData;
    broken.resize(broken.size() / 2);
    EXPECT_FALSE(decoder.snapshot(broken));
    same(decoder.observe(lean), fresh(lean));
}

// The export checks every line's blobs before copying them: once the
// decoder's storage has grown, that check allocates nothing.
TEST(SessionObservations, CheckingBlobsAgainAllocatesNothing) {
    const auto session = makeSession(2, 0, std::nullopt);
    const auto sample = wordySample(session, true);
    ObservationDecoder decoder;
    ASSERT_TRUE(readableSample(sample, sample.snapshotData, decoder));
    ASSERT_TRUE(decoder.readsActivityRows(*sample.processActivityData));
    ASSERT_TRUE(decoder.readsHelperRows(*sample.proTelemetryData));
    CountedAllocations allocations;
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(readableSample(sample, sample.snapshotData, decoder));
        EXPECT_TRUE(decoder.readsActivityRows(*sample.processActivityData));
        EXPECT_TRUE(decoder.readsHelperRows(*sample.proTelemetryData));
    }
    EXPECT_EQ(allocations.count, 0u);
}

// A long session keeps every sample's rows at once: they are handed out
// from shared chunks, not as a heap block per sample and list; the rows
// still read, and are freed, as any others.
TEST(SessionObservations, KeptRowsShareChunksInsteadOfABlockPerSample) {
    const auto session = makeSession(2, 0, std::nullopt);
    ProTelemetrySnapshot helper{.isAvailable = true, .source = "powermetrics", .sampledAt = at(0),
                                .processes = {{.pid = 2, .name = "mail", .cpuTimePercent = 4}}};
    const auto sample = PowerSessionSample::record(
        session, recordedState(false),
        {ProcessActivityInfo{.pid = 9, .name = "zsh", .cpuPercent = 1, .wakeupsPerSecond = 0,
                             .diskBytesPerSecond = 0, .energyWattsEstimate = std::nullopt, .impactScore = 3.5}},
        helper);
    ObservationDecoder decoder;
    (void)decoder.observe(sample);  // the decoder's own storage grown
    constexpr std::size_t kept = 200;
    std::vector<Observation> observations;
    observations.reserve(kept);
    std::size_t count = 0;
    {
        CountedAllocations allocations;
        for (std::size_t i = 0; i < kept; ++i) observations.push_back(decoder.observe(sample));
        count = allocations.count;
    }
    // Its three lists took a block of the heap each; what is left are the
    // source kind and label, too long for a string's own room.
    EXPECT_LE(count, 2 * kept);
    for (const auto& o : observations) {
        ASSERT_EQ(o.snapshot->network->processes.size(), 1u);
        EXPECT_EQ(o.snapshot->network->processes[0].name, "curl");
        ASSERT_EQ(o.helperRows.size(), 1u);
        EXPECT_EQ(o.helperRows[0].score, 4);
        ASSERT_EQ(o.activityRows.size(), 1u);
        EXPECT_EQ(o.activityRows[0].name, "zsh");
    }
    // Copies and moves keep their rows; freeing in any order gives every
    // chunk back (the sanitizer builds report one that is not).
    auto copy = observations;
    observations.erase(observations.begin(), observations.begin() + kept / 2);
    copy.back() = std::move(observations.front());
    EXPECT_EQ(copy.back().activityRows[0].name, "zsh");
    EXPECT_EQ(copy.front().snapshot->network->processes[0].bytesIn, 9000u);
}

// The report keeps a few hundred points of a long session: only those are
// built with their texts, and they are the points the full timeline cut
// down would keep (picked by salience, ties and equal times in order).
TEST(SessionObservations, TimelineBuildsOnlyThePointsItKeeps) {
    const auto session = makeSession(2, 0, std::nullopt);
    std::vector<PowerSessionSample> samples;
    for (int i = 0; i < 3000; ++i) {
        auto state = recordedState(i % 500 < 400);  // both sources, long texts
        state.battery->wattage = -static_cast<double>((i * 7919) % 23);
        state.sensors[1].temperature = 40 + (i * 31) % 9;
        samples.push_back(PowerSessionSample::record(session, state, {}, std::nullopt, at(2.0 * (i - i % 3))));
    }
    const auto observations = observeSession(samples);
    ASSERT_EQ(observations.size(), samples.size());
    for (const std::int64_t kept : {240, 2, 1, 0, 2999, 3000, 5000}) {
        SCOPED_TRACE(kept);
        std::vector<PowerSessionTimelinePoint> all;
        for (std::size_t i = 0; i < observations.size(); ++i)
            all.push_back(PowerSessionReportBuilder::timeline(std::span(&observations[i], 1), 1).front());
        for (std::size_t i = 0; i < all.size(); ++i) all[i].id = static_cast<std::int64_t>(i);
        EXPECT_EQ(PowerSessionReportBuilder::timeline(observations, kept),
                  PowerSessionReportBuilder::downsample(all, kept));
    }
    CountedAllocations allocations;
    const auto timeline = PowerSessionReportBuilder::timeline(observations, 240);
    const std::size_t count = allocations.count;
    EXPECT_EQ(timeline.size(), 240u);
    EXPECT_LT(count, 1000u);  // every point built took two texts each: 6000
}

}  // namespace
}  // namespace pylonix
