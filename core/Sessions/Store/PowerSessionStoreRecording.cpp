// Who records a session: a start takes its lock, a session whose recorder is
// gone is marked interrupted and its lock removed, and a live one elsewhere
// refuses a start.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/MovedStore.h"
#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "Sessions/Store/StoreRows.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

std::string howToStopRecording(const PowerSession& session) {
    if (session.source() == PowerSessionSource::cli)
        return "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.";
    return "It is recorded by the Pylonix app: press Stop in its Session controls.";
}

SessionRecordedElsewhere::SessionRecordedElsewhere(PowerSession recorded, const std::string& message)
    : PowerSessionStoreError(message), session(std::move(recorded)) {}

std::string PowerSessionStore::Impl::named(const PowerSession& session) {
    return session.title + " (" + session.id.string() + ")";
}

// The locks taken on the abandoned sessions a recovery marked, and the
// sessions: the locks go, with their files, once the marks are committed.
struct PowerSessionStore::Impl::Recovery {
    std::vector<RecordingLock> locks;
    std::vector<PowerSession> marked;
    std::optional<PowerSession> live;  // the first session found recorded by a live holder

    Recovery() = default;
    Recovery(Recovery&&) noexcept = default;
    Recovery& operator=(Recovery&&) noexcept = default;
    // A recovery that failed before its marks were committed leaves no lock
    // file it made: the sessions stay active, with nobody recording them, and
    // the next recovery takes them up again.
    ~Recovery() {
        for (auto& lock : locks) lock.retire();
    }
};

void PowerSessionStore::Impl::Recordings::release(const Uuid& id) {
    const auto held = locks.find(id);
    if (held == locks.end()) return;
    held->second.retire();
    locks.erase(held);
}

PowerSession PowerSessionStore::startSession(const std::optional<std::string>& title, PowerSessionSource source,
                                             double sampleInterval, Date startedAt) {
    Impl::Connection& connection = impl_->connection;
    Impl::Recordings& recordings = impl_->recordings;
    recordings.recovered.clear();
    recordings.failedStart.reset();
    // IMMEDIATE takes the write lock before the check, so two processes
    // starting at once serialise here and the second finds the first's.
    SQLite::Transaction transaction(connection.db, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<PowerSession> activeSessions = impl_->activeSessions();
    for (const auto& session : activeSessions)
        if (!connection.file || recordings.locks.contains(session.id)) {
            transaction.commit();
            return session;
        }
    // Every other active session: its lock tells whether anybody records it.
    Impl::Recovery recovery = impl_->markAbandoned(activeSessions);
    if (recovery.live)  // the transaction rolls back
        throw SessionRecordedElsewhere(*recovery.live,
                                       "A session is already active: " + Impl::named(*recovery.live) + ".");

    PowerSession session = PowerSession::make(Uuid::random(), normalizedTitle(title, startedAt), startedAt,
                                              std::nullopt, PowerSessionStatus::active, source, connection.appVersion,
                                              PowerSessionExportFormat::schemaVersion, sampleInterval);
    // Held before the row is visible: nobody ever sees the new session
    // active without its recorder.
    std::optional<RecordingLock> lock;
    if (connection.file) lock = RecordingLock::take(*connection.file, session.id);
    try {
        insertSession(connection.db, session);
        transaction.commit();
    } catch (...) {
        if (lock) lock->retire();  // for a session that never was
        recordings.failedStart = session;
        throw;
    }

    recordings.recovered = impl_->finishRecovery(recovery);
    if (lock) recordings.locks.insert_or_assign(session.id, std::move(*lock));
    return session;
}

namespace {

std::vector<Uuid> idsOf(const std::vector<PowerSession>& sessions) {
    std::vector<Uuid> ids;
    ids.reserve(sessions.size());
    for (const auto& session : sessions) ids.push_back(session.id);
    return ids;
}

}  // namespace

PowerSessionStore::Impl::Recovery PowerSessionStore::Impl::markAbandoned(const std::vector<PowerSession>& active) {
    Recovery recovery;
    for (const auto& session : active) {
        if (recordings.locks.contains(session.id)) continue;
        auto lock = RecordingLock::take(*connection.file, session.id);
        if (!lock) {
            if (!recovery.live) recovery.live = session;
            continue;
        }
        interruptAtLastSample(session.id);
        recovery.locks.push_back(std::move(*lock));
        recovery.marked.push_back(session);
    }
    return recovery;
}

std::vector<PowerSession> PowerSessionStore::Impl::finishRecovery(Recovery& recovery) {
    for (auto& lock : recovery.locks) lock.retire();
    for (auto& interrupted : recovery.marked) {
        digests.forget(interrupted.id);
        if (auto stored = session(interrupted.id)) interrupted = std::move(*stored);
    }
    return std::move(recovery.marked);
}

const std::vector<PowerSession>& PowerSessionStore::recoveredSessions() const { return impl_->recordings.recovered; }

const std::optional<PowerSession>& PowerSessionStore::failedStart() const { return impl_->recordings.failedStart; }

std::vector<PowerSession> PowerSessionStore::recoverAbandonedSessions() {
    SQLite::Database& db = impl_->connection.db;
    if (!impl_->connection.file || sqlite3_db_readonly(db.getHandle(), "main") == 1) return {};
    try {
        // A read and a look at each lock first: with every active session
        // live (or none), nothing is written or waited for.
        const auto active = impl_->activeSessions();
        if (std::none_of(active.begin(), active.end(),
                         [&](const PowerSession& session) {
                             return recordingOwner(session) == RecordingOwner::nobody;
                         }) &&
            !RecordingLock::anyLeftOver(*impl_->connection.file, idsOf(active)))
            return {};
        // Decided again under the write lock, as a start decides, so the two
        // never take each other's locks for a live recorder's.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const auto activeNow = impl_->activeSessions();
        Impl::Recovery recovery = impl_->markAbandoned(activeNow);
        // The lock files a command failed to remove go too; under the write
        // lock no start is between making its session's lock file and storing
        // the session.
        RecordingLock::removeLeftOver(*impl_->connection.file, idsOf(activeNow));
        transaction.commit();
        return impl_->finishRecovery(recovery);
    } catch (const std::exception&) {
        return {};  // busy past the wait, or full: a later opening marks them
    }
}

std::optional<PowerSession> PowerSessionStore::resumeActiveSession() {
    const std::optional<std::filesystem::path>& file = impl_->connection.file;
    auto& locks = impl_->recordings.locks;
    auto active = activeSession();
    if (!active || !file || locks.contains(active->id)) return active;
    auto lock = RecordingLock::take(*file, active->id);
    if (!lock) return std::nullopt;
    // It may have ended between the read and the lock (a start elsewhere
    // recovering it): only a session still active is taken over.
    active = session(active->id);
    if (!active || active->status() != PowerSessionStatus::active) {
        lock->retire();
        return std::nullopt;
    }
    locks.insert_or_assign(active->id, std::move(*lock));
    return active;
}

RecordingOwner PowerSessionStore::recordingOwner(const PowerSession& session) {
    const std::optional<std::filesystem::path>& file = impl_->connection.file;
    if (!file || impl_->recordings.locks.contains(session.id)) return RecordingOwner::thisStore;
    return RecordingLock::held(*file, session.id) ? RecordingOwner::otherProcess : RecordingOwner::nobody;
}

void PowerSessionStore::releaseRecording(const PowerSession& session) { impl_->recordings.release(session.id); }

void PowerSessionStore::Impl::checkFileNotMoved(const PowerSession& session) {
    const std::optional<OpenFileNames::Place> place = connection.movedPlace();
    if (!place) return;
    const std::filesystem::path& file = *connection.file;
    // Nothing written from now on reaches whoever opens the store by its
    // path: the recording ends here, its lock file with it.
    recordings.release(session.id);
    // Ended where its recording ended, in the file that holds it: neither a
    // recorder opening it later resumes it nor a command marks it again.
    if (!place->removed) try {
        interruptAtLastSample(session.id);
        digests.forget(session.id);
    } catch (const std::exception&) {
        // Left active: the next command to open the file marks it so.
    }
    // Its log goes with it, and into it when no other connection has the
    // file open: a checkpoint beside another's read would be partial,
    // leaving a file that is whole only beside its log.
    const bool keptFrom = connection.logKeptFromFile();
    const bool beside = !keptFrom && MovedStore::moveCompanionsBeside(file, *place);
    const bool alone = beside && place->path && MovedStore::checkpointIntoMovedFile(connection.db, *place->path, false);
    if (!beside && !keptFrom) {
        // Kept from the moved file from now on, even at the close: that
        // file may change under another program's log meanwhile. The
        // recording's whole view goes beside it instead.
        if (connection.fileIdentity)
            MovedStore::keepLogFrom(connection.fileIdentity->first, connection.fileIdentity->second);
        if (place->path) connection.wholeCopy = MovedStore::copyWholeBeside(connection.db, *place->path);
        std::error_code missing;
        if (connection.wholeCopy) connection.logSizeAtCopy = std::filesystem::file_size(file.string() + "-wal", missing);
    }
    const std::optional<std::filesystem::path>& copy = connection.wholeCopy;
    const std::int64_t count = movedSampleCount(session, beside ? place->path : copy);
    const std::string samples = "the " + std::to_string(count) + (count == 1 ? " sample" : " samples") +
                                " recorded so far";
    if (place->removed)
        throw SessionStoreMoved("The session store \"" + file.string() + "\" was removed during the recording; " +
                                    samples + " could not be kept.",
                                false);
    const std::string log = file.string() + "-wal";
    // Where it went cannot be told (no /proc): it may have been removed too.
    if (!place->path)
        throw SessionStoreMoved("The session store \"" + file.string() +
                                    "\" was moved or removed during the recording; if it was moved, " + samples +
                                    " are in it and in its log \"" + log +
                                    "\", which belongs beside it under its new name.",
                                true);
    const std::string movedTo = "The session store was moved to \"" + place->path->string() + "\" during the recording; ";
    const std::string are = count == 1 ? " is" : " are";
    if (copy)
        throw SessionStoreMoved(movedTo + "another program opened it there before its log could follow, so " +
                                    samples + are + " in \"" + copy->string() +
                                    "\", a whole copy of the store made beside it.",
                                true);
    if (!beside)
        throw SessionStoreMoved(movedTo + samples + " are in it and in its log \"" + log +
                                    "\", which could not be moved beside it: move it to \"" +
                                    place->path->string() + "-wal\".",
                                true);
    // Another connection has it open: what it reads stays in the log.
    if (!alone)
        throw SessionStoreMoved(movedTo + samples + are + " in it and in its log \"" + place->path->string() +
                                    "-wal\": keep the two together.",
                                true);
    throw SessionStoreMoved(movedTo + samples + are + " in it.", true);
}

void PowerSessionStore::Impl::interruptAtLastSample(const Uuid& id) {
    SQLite::Statement interrupt(connection.db, std::string("UPDATE sessions SET statusRaw = 'interrupted', endedAt = ") +
                                                   endedAtLastSample + " WHERE " + sameID(1) + " AND " + stillActive);
    interrupt.bind(1, id.string());
    interrupt.exec();
}

std::int64_t PowerSessionStore::Impl::movedSampleCount(const PowerSession& session,
                                                       const std::optional<std::filesystem::path>& movedTo) {
    // Read back from the file where it went, as whoever opens it there reads
    // it; through this connection when that cannot be opened.
    if (movedTo) try {
        SQLite::Database moved(movedTo->string(), SQLite::OPEN_READONLY);
        return static_cast<std::int64_t>(sampleCount(moved, session));
    } catch (const std::exception&) {
    }
    try {
        return static_cast<std::int64_t>(sampleCount(connection.db, session));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace pylonix
