// Opening the store; reading its sessions and samples; appending samples and
// ending sessions.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <exception>

#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/StoreRows.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

PowerSessionStore::Impl::Impl(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory,
                              SessionDatabase::Access access)
    : appVersion_(std::move(appVersion)),
      file_(inMemory ? std::nullopt : std::optional(storeURL ? *storeURL : defaultStoreURL())),
      db_(SessionDatabase::open(file_, access)),
      dataVersion_(othersChangeCount()) {
    struct stat opened {};
    if (file_ && ::stat(file_->c_str(), &opened) == 0) fileIdentity_.emplace(opened.st_dev, opened.st_ino);
}

std::optional<PowerSession> PowerSessionStore::Impl::activeSession() {
    auto active = activeSessions();
    if (active.empty()) return std::nullopt;
    return std::move(active.front());
}

std::vector<PowerSession> PowerSessionStore::Impl::activeSessions() {
    // The few active rows sorted, rather than every session read in order
    // from sessionsByStart to find them.
    RowStatement query(db_, std::string("SELECT ") + sessionColumns + " FROM sessions NOT INDEXED WHERE " + stillActive +
                                " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::Impl::sessions() {
    RowStatement query(db_, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::Impl::completedSessions() {
    RowStatement query(db_, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions WHERE NOT " + stillActive +
                                     " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::optional<PowerSession> PowerSessionStore::Impl::session(const Uuid& id) {
    RowStatement query(db_, std::string("SELECT ") + sessionColumns + " FROM sessions WHERE " + sameID(1));
    query.bind(1, id.string());
    if (!query.step()) return std::nullopt;
    return sessionFromRow(query.row());
}

std::vector<PowerSessionSample> PowerSessionStore::Impl::samples(const PowerSession& session) {
    return allSamples(db_, session);
}

SessionProgress PowerSessionStore::Impl::progress(const PowerSession& session) {
    SQLite::Statement query(db_, "SELECT COUNT(*), MAX(timestamp) FROM samples WHERE sessionID = " + storedID(1));
    query.bind(1, session.id.string());
    SessionProgress result;
    if (query.executeStep()) {
        result.sampleCount = query.getColumn(0).getInt64();
        if (!query.getColumn(1).isNull()) result.lastSampleAt = dateFromMicros(query.getColumn(1).getInt64());
    }
    return result;
}

void PowerSessionStore::Impl::stopSession(PowerSession& session, Date endedAt) {
    endSession(session, PowerSessionStatus::completed, endedAt);
}

void PowerSessionStore::Impl::interruptSession(PowerSession& session, Date endedAt) {
    endSession(session, PowerSessionStatus::interrupted, endedAt);
}

void PowerSessionStore::Impl::endSession(PowerSession& session, PowerSessionStatus status, Date endedAt) {
    SQLite::Statement update(db_, "UPDATE sessions SET statusRaw = ?1, endedAt = ?2 WHERE " + sameID(3) + " AND " +
                                      stillActive);
    update.bind(1, std::string(rawValue(status)));
    update.bind(2, micros(endedAt));
    update.bind(3, session.id.string());
    try {
        update.exec();
    } catch (const std::exception& error) {
        // A failed commit may still be in the log, for the next opening to
        // read: whether the session ended is not known here, but nobody
        // records it any more, so its lock file goes (an active session
        // without one is marked by the next command). Busy or full is worth
        // another try, and the recording stays this store's for it.
        if (!isTransientError(error)) releaseRecording(session);
        throw;
    }
    forget(session.id);
    releaseRecording(session);
    checkFileNotMoved(session);
    if (auto stored = this->session(session.id)) session = std::move(*stored);
}

PowerSessionSample PowerSessionStore::Impl::appendSample(const PowerSession& session, const SystemPowerState& state,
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
    if (!appendStatement_)
        appendStatement_.emplace(
            db_, std::string("INSERT OR IGNORE INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData,"
                             " processActivityData, proTelemetryData, totalWatts, batteryPercent, acConnected,"
                             " thermalPressure, maxFanRPM, maxTemperature, createdAt)"
                             " VALUES (?1, (SELECT id FROM sessions WHERE ") +
                     sameID(2) + " AND " + stillActive +
                     "), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    SQLite::Statement& insert = *appendStatement_;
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
    forget(session.id);
    checkFileNotMoved(session);
    return sample;
}

void PowerSessionStore::Impl::eachObservationBlock(const PowerSession& session,
                                                   const std::function<void(std::span<const Observation>)>& block) {
    observeBlocks(db_, session, foldBlockSize, 512, block);
}

}  // namespace pylonix
