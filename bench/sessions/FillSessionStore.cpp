// Builds a session store holding completed sessions of many samples, for
// timing the session commands on a long recording or on a year of short
// ones (one a day, the newest last). The samples are encoded
// by the store's own sample record and inserted in one transaction through a
// second connection: a durable append per sample would take minutes.
// With "mixed" the session also charges and discharges in turns, has gaps
// in its recording, helper telemetry now and then, growing per-process
// network counters, hot and throttled stretches and a sample whose snapshot
// cannot be read: every part of the summary and report has work to do.
// Usage: pylonix_session_store_fill <store file> <samples> [mixed] [sessions,
// default 1]; prints the id of the newest session.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "support/DateArithmetic.h"
#include "support/SampleRows.h"
#include "support/SessionFixtures.h"

using namespace pylonix;

namespace {

// A laptop on battery, discharging one percent every 3 minutes, with the
// load and temperatures moving a little from sample to sample and the top
// processes every fifth sample (every 10 s at 2 s).
PowerSessionSample sampleAt(const PowerSession& session, long i) {
    SystemPowerState state = fixtures::realisticState();
    state.timestamp = addSeconds(session.startedAt, 2.0 * static_cast<double>(i));
    state.network->timestamp = state.timestamp;
    const double wave = static_cast<double>(i % 17) / 17.0;
    state.battery->chargePercent = static_cast<int>(100 - (i / 90) % 95);
    state.battery->wattage = -(9.0 + 8.0 * wave);
    state.power->cpuPower = 2.0 + 6.0 * wave;
    for (auto& sensor : state.sensors) sensor.temperature += 20.0 * wave;
    for (auto& fan : state.fans) fan.currentRPM += static_cast<int>(1500 * wave);
    std::vector<ProcessActivityInfo> processes;
    if (i % 5 == 0)
        for (int p = 0; p < 5; ++p)
            processes.push_back({1000 + p, "worker-" + std::to_string(p), 10.0 * p + wave, 5.0 * p, 4096.0 * p,
                                 std::nullopt, 2.5 * p + wave});
    return PowerSessionSample::record(session, state, processes, std::nullopt);
}

// Runs of 3000 samples unplugged, then charging; a 10-minute gap every
// 20,000 samples and a 3-minute one every 7,000.
PowerSessionSample mixedSampleAt(const PowerSession& session, long i) {
    SystemPowerState state = fixtures::realisticState();
    const double gaps = 600.0 * static_cast<double>(i / 20000) + 180.0 * static_cast<double>(i / 7000);
    state.timestamp = addSeconds(session.startedAt, 2.0 * static_cast<double>(i) + gaps);
    state.network->timestamp = state.timestamp;
    const double wave = static_cast<double>(i % 17) / 17.0;
    const long phase = i % 6000;
    const bool charging = phase >= 3000;
    auto& battery = *state.battery;
    battery.acConnected = charging;
    battery.isCharging = charging;
    battery.chargePercent = static_cast<int>(charging ? std::min<long>(100, 40 + (phase - 3000) / 40)
                                                      : std::max<long>(5, 100 - phase / 35));
    battery.wattage = charging ? 30.0 - 20.0 * (phase - 3000) / 3000.0 + wave : -(9.0 + 8.0 * wave);
    battery.amperage = battery.wattage / battery.voltage;
    state.power->cpuPower = 2.0 + 6.0 * wave;
    state.power->siliconChannelsComplete = i % 97 != 0;
    const bool hot = i % 1000 < 120;
    for (auto& sensor : state.sensors) sensor.temperature += (hot ? 50.0 : 20.0) * wave;
    state.thermal.pressure = hot ? static_cast<int>(i % 3) : 0;
    for (auto& fan : state.fans) fan.currentRPM += static_cast<int>(1500 * wave);
    for (auto& process : state.network->processes) {
        process.bytesIn += 4096ull * static_cast<unsigned long long>(i);
        process.bytesOut += 512ull * static_cast<unsigned long long>(i % 5000);  // drops now and then
    }
    std::vector<ProcessActivityInfo> processes;
    if (i % 5 == 0)
        for (int p = 0; p < 5; ++p)
            processes.push_back({1000 + p, p == 4 ? "pylonix" : "worker-" + std::to_string(p), 10.0 * p + wave,
                                 5.0 * p, 4096.0 * p, std::nullopt, 2.5 * p + wave});
    std::optional<ProTelemetrySnapshot> helper;
    if (i % 50 == 25)
        helper = ProTelemetrySnapshot{.isAvailable = true, .source = "powermetrics", .sampledAt = state.timestamp,
                                      .processes = {{.pid = 1, .name = "ALL_TASKS", .energyImpact = 400},
                                                    {.pid = 7, .name = "firefox-esr", .energyImpact = 120 + wave},
                                                    {.pid = 8, .name = "python3", .cpuTimePercent = 30},
                                                    {.pid = 9, .name = "pylonix", .wakeupsPerSecond = 12}}};
    auto sample = PowerSessionSample::record(session, state, processes, helper);
    if (i % 10007 == 5000) sample.snapshotData = "{\"battery\": 1";  // left out by every reader
    return sample;
}

}  // namespace

int main(int argc, char** argv) {
    const bool mixed = argc >= 4 && std::string(argv[3]) == "mixed";
    const int sessionsArgument = mixed ? 4 : 3;
    if (argc < 3 || argc > sessionsArgument + 1) {
        std::fprintf(stderr, "usage: %s <store file> <samples> [mixed] [sessions]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const long sessionCount = argc > sessionsArgument ? std::strtol(argv[sessionsArgument], nullptr, 10) : 1;
    std::vector<PowerSession> sessions;
    {
        PowerSessionStore store("0.14.0", file, false);
        // Each stopped at once (a store records one at a time), its end set
        // below after its last sample.
        for (long n = 0; n < sessionCount; ++n) {
            sessions.push_back(store.startSession(
                sessionCount == 1 ? "Long recording" : "Session " + std::to_string(n + 1), PowerSessionSource::cli,
                2.0, addSeconds(fixtures::at("2026-12-14T08:00:00Z"), -86400.0 * static_cast<double>(sessionCount - 1 - n))));
            store.stopSession(sessions.back(), sessions.back().startedAt);
        }
    }
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement stop(db, "UPDATE sessions SET statusRaw = 'completed', endedAt = ? WHERE id = ?");
    for (const auto& session : sessions) {
        testing::SampleRows rows(db, session.id);
        Date last = session.startedAt;
        for (long i = 0; i < count; ++i) {
            const PowerSessionSample s = mixed ? mixedSampleAt(session, i) : sampleAt(session, i);
            last = s.timestamp;
            rows.add(s);
        }
        stop.bind(1, testing::SampleRows::micros(addSeconds(last, 2.0)));
        stop.bind(2, session.id.string());
        stop.exec();
        stop.reset();
    }
    transaction.commit();
    std::printf("%s\n", sessions.back().id.string().c_str());
    return 0;
}
