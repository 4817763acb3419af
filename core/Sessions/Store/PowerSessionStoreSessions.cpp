// Reading the store's sessions and samples; appending samples and ending
// sessions.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <cstdint>
#include <exception>
#include <optional>

#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/StoreRows.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

std::optional<PowerSession> PowerSessionStore::activeSession() {
    auto active = impl_->activeSessions();
    if (active.empty()) return std::nullopt;
    return std::move(active.front());
}

std::vector<PowerSession> PowerSessionStore::Impl::activeSessions() {
    // The few active rows sorted, rather than every session read in order
    // from sessionsByStart to find them.
    RowStatement query(connection.db, std::string("SELECT ") + sessionColumns +
                                          " FROM sessions NOT INDEXED WHERE " + stillActive +
                                          " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::sessions() {
    RowStatement query(impl_->connection.db, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::completedSessionsForTesting() {
    RowStatement query(impl_->connection.db, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions WHERE NOT " + stillActive +
                                     " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::optional<PowerSession> PowerSessionStore::session(const Uuid& id) { return impl_->session(id); }

std::optional<PowerSession> PowerSessionStore::Impl::session(const Uuid& id) {
    RowStatement query(connection.db, std::string("SELECT ") + sessionColumns + " FROM sessions WHERE " + sameID(1));
    query.bind(1, id.string());
    if (!query.step()) return std::nullopt;
    return sessionFromRow(query.row());
}

std::vector<PowerSessionSample> PowerSessionStore::samples(const PowerSession& session) {
    return allSamples(impl_->connection.db, session);
}

SessionProgress PowerSessionStore::progress(const PowerSession& session) { return impl_->progress(session); }

SessionProgress PowerSessionStore::Impl::progress(const PowerSession& session) {
    SessionProgress result;
    result.sampleCount = static_cast<std::int64_t>(sampleCount(connection.db, session));
    // Found through the samples' index alone; a sample appended since the
    // count is one a later look counts.
    SQLite::Statement last(connection.db, "SELECT MAX(timestamp) FROM samples WHERE sessionID = " + storedID(1));
    last.bind(1, session.id.string());
    if (last.executeStep() && !last.getColumn(0).isNull())
        result.lastSampleAt = dateFromMicros(last.getColumn(0).getInt64());
    return result;
}

void PowerSessionStore::stopSession(PowerSession& session, Date endedAt) {
    impl_->endSession(session, PowerSessionStatus::completed, endedAt);
}

void PowerSessionStore::interruptSession(PowerSession& session, std::optional<Date> endedAt) {
    impl_->endSession(session, PowerSessionStatus::interrupted, endedAt);
}

void PowerSessionStore::Impl::endSession(PowerSession& session, PowerSessionStatus status,
                                         std::optional<Date> endedAt) {
    // The last sample is found by the statement that ends the session, so a
    // sample stored by a commit this connection has not seen yet counts.
    SQLite::Statement update(connection.db, "UPDATE sessions SET statusRaw = ?1, endedAt = " +
                                                std::string(endedAt ? "?2" : endedAtLastSample) + " WHERE " +
                                                sameID(3) + " AND " + stillActive);
    update.bind(1, std::string(rawValue(status)));
    if (endedAt) update.bind(2, micros(*endedAt));
    update.bind(3, session.id.string());
    try {
        update.exec();
    } catch (const std::exception& error) {
        // A failed commit may still be in the log, for the next opening to
        // read: whether the session ended is not known here, but nobody
        // records it any more, so its lock file goes (an active session
        // without one is marked by the next command). Busy or full is worth
        // another try, and the recording stays this store's for it.
        if (!isTransientError(error)) recordings.release(session.id);
        throw;
    }
    digests.forget(session.id);
    recordings.release(session.id);
    checkFileNotMoved(session);
    if (auto stored = this->session(session.id)) session = std::move(*stored);
}

PowerSessionSample PowerSessionStore::appendSample(const PowerSession& session, const SystemPowerState& state,
                                                   const std::vector<ProcessActivityInfo>& processActivities,
                                                   const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                                   std::optional<Date> timestamp) {
    // Encoding comes first: a state that cannot be encoded changes nothing.
    PowerSessionSample sample =
        PowerSessionSample::record(session, state, processActivities, proTelemetry, timestamp);

    // The status check and the insert are one statement, so a session ended
    // or deleted by another process cannot receive a late sample: its id is
    // then NULL, which the column refuses and OR IGNORE skips (every other
    // column that refuses NULL is always given a value here). A row of
    // values, not rows selected: with the trigger on samples, SQLite would
    // first copy selected rows into a temporary table, at every append.
    // Prepared once: one sample per poll for as long as the app runs.
    Impl::Connection& connection = impl_->connection;
    if (!connection.appendStatement)
        connection.appendStatement.emplace(
            connection.db,
            std::string("INSERT OR IGNORE INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData,"
                        " processActivityData, proTelemetryData, totalWatts, batteryPercent, acConnected,"
                        " thermalPressure, maxFanRPM, maxTemperature, createdAt)"
                        " VALUES (?1, (SELECT id FROM sessions WHERE ") +
                sameID(2) + " AND " + stillActive + "), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    SQLite::Statement& insert = *connection.appendStatement;
    // Reset however this append ends, so no failed step holds the file;
    // every parameter is bound anew each time.
    ResetAfterUse reset{insert};
    insert.bind(1, sample.id.string());
    insert.bind(2, session.id.string());
    insert.bind(3, micros(sample.timestamp));
    insert.bind(4, sample.elapsedSeconds);
    bindBlob(insert, 5, sample.snapshotData);
    bindBlob(insert, 6, sample.processActivityData);
    bindBlob(insert, 7, sample.proTelemetryData);
    bindOptional(insert, 8, sample.totalWatts);
    bindOptional(insert, 9, sample.batteryPercent);
    bindOptional(insert, 10, sample.acConnected);
    insert.bind(11, static_cast<std::int64_t>(sample.thermalPressure));
    bindOptional(insert, 12, sample.maxFanRPM);
    bindOptional(insert, 13, sample.maxTemperature);
    insert.bind(14, micros(sample.createdAt));
    if (insert.exec() == 0) {
        if (this->session(session.id))
            throw PowerSessionStoreError("The session " + session.id.string() +
                                         " has ended; samples can only be added to an active session.");
        throw PowerSessionStoreError("The session " + session.id.string() + " no longer exists.");
    }
    impl_->digests.forget(session.id);
    impl_->checkFileNotMoved(session);
    return sample;
}

void PowerSessionStore::eachObservationBlock(const PowerSession& session,
                                             const std::function<void(std::span<const Observation>)>& block) {
    observeBlocks(impl_->connection.db, session, foldBlockSize, 512, block);
}

}  // namespace pylonix
