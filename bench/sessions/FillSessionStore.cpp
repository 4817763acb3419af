// Builds a session store holding completed sessions of many samples, for
// timing the session commands on a long recording or on a year of short
// ones. The samples are encoded by the store's own sample record and
// inserted in one transaction through a second connection: a durable append
// per sample would take minutes.
// Usage: pylonix_session_store_fill <store file> <samples> [sessions, default 1];
// prints the id of the newest session.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/PowerSessionStore.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <store file> <samples> [sessions]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const long sessionCount = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    const auto duration = [&](const PowerSession& session) { return addSeconds(session.startedAt, 2.0 * count); };
    // One a day, the newest last; each ended as its last sample is taken.
    std::vector<PowerSession> sessions;
    {
        PowerSessionStore store("0.14.0", file, false);
        for (long n = 0; n < sessionCount; ++n) {
            PowerSession session = store.startSession(
                sessionCount == 1 ? "Long recording" : "Session " + std::to_string(n + 1), PowerSessionSource::cli,
                2.0, addSeconds(fixtures::at("2026-12-14T08:00:00Z"), -86400.0 * (sessionCount - 1 - n)));
            store.stopSession(session, duration(session));
            sessions.push_back(session);
        }
    }
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData,"
                             " processActivityData, proTelemetryData, totalWatts, batteryPercent, acConnected,"
                             " thermalPressure, maxFanRPM, maxTemperature, createdAt)"
                             " VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)");
    const auto micros = [](Date date) { return static_cast<std::int64_t>(date.time_since_epoch().count()); };
    for (const auto& session : sessions) {
        for (long i = 0; i < count; ++i) {
            const PowerSessionSample s = sampleAt(session, i);
            insert.bind(1, s.id.string());
            insert.bind(2, session.id.string());
            insert.bind(3, micros(s.timestamp));
            insert.bind(4, s.elapsedSeconds);
            insert.bind(5, static_cast<const void*>(s.snapshotData.data()), static_cast<int>(s.snapshotData.size()));
            if (s.processActivityData)
                insert.bind(6, static_cast<const void*>(s.processActivityData->data()),
                            static_cast<int>(s.processActivityData->size()));
            else
                insert.bind(6);
            insert.bind(7, *s.totalWatts);
            insert.bind(8, static_cast<std::int64_t>(*s.batteryPercent));
            insert.bind(9, *s.acConnected ? 1 : 0);
            insert.bind(10, static_cast<std::int64_t>(s.thermalPressure));
            insert.bind(11, static_cast<std::int64_t>(*s.maxFanRPM));
            insert.bind(12, *s.maxTemperature);
            insert.bind(13, micros(s.createdAt));
            insert.exec();
            insert.reset();
        }
    }
    transaction.commit();
    std::printf("%s\n", sessions.back().id.string().c_str());
    return 0;
}
