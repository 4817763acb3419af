// The observation reader reads only what the computations use; these tests
// hold it to the full record decoders on what both read.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <span>
#include <utility>

#include <malloc.h>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Records/SessionObservations.h"
#include "SessionTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/SampleRows.h"
#include "support/SessionFixtures.h"
#include "support/TemporaryDirectory.h"

// Counts the allocations of one thread while a test asks for it, and the
// bytes held through operator new by all threads, with their peak while a
// test watches it.
namespace observation_allocations {
thread_local std::size_t* counter = nullptr;
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
std::atomic<bool> watchingPeak{false};

void* counted(void* memory) {
    if (!memory) return memory;
    if (counter) ++*counter;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(memory));
    const std::int64_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    if (watchingPeak.load(std::memory_order_relaxed)) {
        std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
    }
    return memory;
}

void release(void* memory) {
    if (memory) liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}
}  // namespace observation_allocations

// Paired with the delete below, which GCC cannot see when it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (void* memory = observation_allocations::counted(std::malloc(size ? size : 1))) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every plain form is replaced, so no block is made by a sanitizer's own
// operator new and given back through free() (which it reports).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return observation_allocations::counted(std::malloc(size ? size : 1));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* memory) noexcept { observation_allocations::release(memory); }
void operator delete(void* memory, std::size_t) noexcept { observation_allocations::release(memory); }
void operator delete[](void* memory) noexcept { observation_allocations::release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { observation_allocations::release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { observation_allocations::release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { observation_allocations::release(memory); }
#pragma GCC diagnostic pop

namespace pylonix {
namespace {

using namespace test;

struct CountedAllocations {
    std::size_t count = 0;
    CountedAllocations() { observation_allocations::counter = &count; }
    ~CountedAllocations() { observation_allocations::counter = nullptr; }
};

// The most bytes held through operator new at once, beyond those held when
// it began, while it lives.
struct PeakHeap {
    std::int64_t start = observation_allocations::liveBytes.load();
    PeakHeap() {
        observation_allocations::peakBytes = start;
        observation_allocations::watchingPeak = true;
    }
    ~PeakHeap() { observation_allocations::watchingPeak = false; }
    std::int64_t extra() const { return observation_allocations::peakBytes.load() - start; }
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

// Starts a session in the store file `file` and ends it with `samples` (made
// by `make` for it), written through a second connection as a recorder's
// appends would have left them: a long session in a moment.
template <class Make>
std::pair<PowerSession, std::vector<PowerSessionSample>> storeEndedSession(const std::filesystem::path& file, Make&& make) {
    PowerSession session;
    {
        PowerSessionStore store("0.14.0", file, false);
        session = store.startSession("Long", PowerSessionSource::cli, 2.0, at(0));
    }
    const std::vector<PowerSessionSample> samples = make(session);
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    testing::SampleRows rows(db, session.id);
    for (const auto& sample : samples) rows.add(sample);
    session.endedAt = samples.empty() ? session.startedAt : addSeconds(samples.back().timestamp, 2);
    session.statusRaw = "completed";
    SQLite::Statement stop(db, "UPDATE sessions SET statusRaw = 'completed', endedAt = ? WHERE id = ?");
    stop.bind(1, testing::SampleRows::micros(*session.endedAt));
    stop.bind(2, session.id.string());
    stop.exec();
    transaction.commit();
    return {session, samples};
}

// `count` copies of one sample rich in rows (network, process and helper
// rows), 2 s apart.
PowerSession storeLongSession(const std::filesystem::path& file, int count) {
    return storeEndedSession(file, [&](const PowerSession& session) {
        std::vector<ProcessActivityInfo> processes;
        for (int p = 0; p < 5; ++p)
            processes.push_back({100 + p, "worker " + std::to_string(p), 2.0, 1.0, 0.0, std::nullopt, 1.5 + p});
        const ProTelemetrySnapshot helper{.isAvailable = true, .source = "powermetrics", .sampledAt = at(0),
                                          .processes = {{.pid = 7, .name = "mail", .energyImpact = 3},
                                                        {.pid = 8, .name = "indexer", .cpuTimePercent = 5}}};
        const auto sample = PowerSessionSample::record(session, fixtures::realisticState(), processes, helper, at(0));
        std::vector<PowerSessionSample> samples(static_cast<std::size_t>(count), sample);
        for (int i = 0; i < count; ++i) {
            samples[i].id = Uuid::random();
            samples[i].timestamp = at(2.0 * i);
            samples[i].elapsedSeconds = 2.0 * i;
        }
        return samples;
    }).first;
}

// A week of samples must not take a week's worth of memory to report: the
// first report of a long session keeps a few numbers per sample (its chart
// row, its step and temperature for the medians), not the decoded sample.
TEST(SessionObservations, AFirstReportKeepsAFewNumbersPerSample) {
    testing::TemporaryDirectory dir;
    const auto file = dir / "PylonixSessions.store";
    // Both long enough to fill the reader's blocks, so that only what is
    // kept per sample differs between them.
    constexpr int shorter = 2100, longer = 4000;
    const auto shortSession = storeLongSession(file, shorter);
    const auto longSession = storeLongSession(file, longer);
    const auto peakOfFirstReport = [&](const PowerSession& session) {
        SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec("DELETE FROM sessionDigests");
        PowerSessionStore store("0.14.0", file, false);
        const PeakHeap heap;
        EXPECT_EQ(store.report(session).summary.sampleCount, session.id == longSession.id ? longer : shorter);
        return heap.extra();
    };
    peakOfFirstReport(longSession);  // every decoding thread's own buffers grown once
    const std::int64_t growth = peakOfFirstReport(longSession) - peakOfFirstReport(shortSession);
    EXPECT_LE(growth / (longer - shorter), 256) << growth << " bytes more for " << longer - shorter << " samples more";
}

// The store reads a long session a block at a time: what it reports is
// what the same samples give read at once, with runs, windows, gaps and
// source changes falling across the blocks' edges.
TEST(SessionObservations, AReportReadInBlocksIsTheReportOfAllSamplesAtOnce) {
    testing::TemporaryDirectory dir;
    const auto file = dir / "PylonixSessions.store";
    const auto [session, samples] = storeEndedSession(file, [](const PowerSession& session) {
        std::vector<PowerSessionSample> samples;
        double t = 0;
        for (int i = 0; i < 3000; ++i) {
            const bool onBattery = i % 700 < 400;
            t += i % 900 == 899 ? 300 : 2;  // a gap now and then
            SystemPowerState state = recordedState(onBattery);
            state.battery->chargePercent = onBattery ? 90 - (i % 700) / 8 : 40 + (i % 700 - 400) / 5;
            state.battery->wattage = onBattery ? -8.0 - (i % 13) : 25.0 - (i % 700) / 30.0;
            state.sensors[1].temperature = 60 + (i * 37) % 45;
            state.thermal.pressure = i % 211 == 0 ? 2 : 0;
            state.network->processes[0].bytesIn += 1000ull * static_cast<unsigned long long>(i);
            std::vector<ProcessActivityInfo> activity;
            if (i % 5 == 0)
                activity.push_back({.pid = 9, .name = i % 10 ? "python3" : "pylonix", .cpuPercent = 1,
                                    .wakeupsPerSecond = 0, .diskBytesPerSecond = 0,
                                    .energyWattsEstimate = std::nullopt, .impactScore = 1.0 + i % 7});
            std::optional<ProTelemetrySnapshot> helper;
            if (i % 50 == 0)
                helper = ProTelemetrySnapshot{.isAvailable = true, .source = "powermetrics", .sampledAt = at(t),
                                              .processes = {{.pid = 2, .name = "firefox", .energyImpact = 2.5 + i % 3}}};
            samples.push_back(PowerSessionSample::record(session, state, activity, helper, at(t)));
            if (i % 1000 == 500) samples.back().snapshotData = "{";  // left out by every reader
        }
        return samples;
    });
    const auto summary = PowerSessionMetrics::summary(session, samples);
    ASSERT_EQ(summary.unreadableSampleCount, 3);
    ASSERT_EQ(summary.chargeBehavior.chargeRuns.size(), 5u);
    ASSERT_GT(summary.samplingConfidence.denseWindows.size(), 3u);
    PowerSessionStore store("0.14.0", file, false);
    EXPECT_EQ(store.report(session), PowerSessionReportBuilder::report(session, summary, samples, 240));
}

// The folds take only what the readers hand them: observations that are
// readable, with rows scoring above 0 and percentages within 0-100. One given
// anything else stops a Debug build rather than folding it in unnoticed.
TEST(SessionObservationsDeathTest, FoldsRefuseWhatNoReaderHandsThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto session = makeSession(2, 0, std::nullopt);
    const auto sample = PowerSessionSample::record(
        session, recordedState(true),
        {ProcessActivityInfo{.pid = 9, .name = "zsh", .cpuPercent = 1, .wakeupsPerSecond = 0, .diskBytesPerSecond = 0,
                             .energyWattsEstimate = std::nullopt, .impactScore = 3.5}},
        std::nullopt);
    ObservationDecoder decoder;
    const Observation readable = decoder.observe(sample);
    ASSERT_TRUE(readable.readable());

    struct Case {
        const char* name;
        std::function<void(Observation&, PowerSessionSample&)> breakIt;  // the observation of its own sample
        bool timeline;  // the timeline's fold is the one that checks it, else the summary's
    };
    const std::vector<Case> cases{
        {"snapshot that did not decode", [](Observation& o, PowerSessionSample&) { o.snapshot.reset(); }, false},
        {"process row scoring 0", [](Observation& o, PowerSessionSample&) { o.activityRows[0].score = 0; }, false},
        {"battery percentage past 100", [](Observation&, PowerSessionSample& s) { s.batteryPercent = 101; }, true},
    };
    for (const auto& c : cases) {
        PowerSessionSample brokenSample = sample;
        Observation broken = readable;
        broken.sample = &brokenSample;
        c.breakIt(broken, brokenSample);
        const std::span<const Observation> block(&broken, 1);
        if (c.timeline) {
            EXPECT_DEBUG_DEATH(PowerSessionReportBuilder::TimelineFold().add(block), "Assertion") << c.name;
        } else {
            EXPECT_DEBUG_DEATH(PowerSessionMetrics::SummaryFold(session).add(block), "Assertion") << c.name;
        }
    }
}

}  // namespace
}  // namespace pylonix
