// Who records a session: a start takes its lock, a session whose recorder is
// gone is marked interrupted and its lock removed, and a live one elsewhere
// refuses a start.
#include "Sessions/PowerSessionStoreImpl.h"

#include <algorithm>

#include <sqlite3.h>

#include <SQLiteCpp/Transaction.h>

#include "Sessions/PowerSessionExportRecords.h"
#include "Sessions/StoreRows.h"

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
};

PowerSession PowerSessionStore::Impl::startSession(const std::optional<std::string>& title, PowerSessionSource source,
                                                   double sampleInterval, Date startedAt) {
    recovered_.clear();
    // IMMEDIATE takes the write lock before the check, so two processes
    // starting at once serialise here and the second finds the first's.
    SQLite::Transaction transaction(db_, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<PowerSession> activeSessions = this->activeSessions();
    for (const auto& session : activeSessions)
        if (!file_ || recording_.contains(session.id)) {
            transaction.commit();
            return session;
        }
    // Every other active session: its lock tells whether anybody records it.
    Recovery recovery = markAbandoned(activeSessions);
    if (recovery.live)  // the transaction rolls back
        throw SessionRecordedElsewhere(*recovery.live, "A session is already active: " + named(*recovery.live) + ".");

    PowerSession session = PowerSession::make(Uuid::random(), normalizedTitle(title, startedAt), startedAt,
                                              std::nullopt, PowerSessionStatus::active, source, appVersion_,
                                              PowerSessionExportFormat::schemaVersion, sampleInterval);
    // Held before the row is visible: nobody ever sees the new session
    // active without its recorder.
    std::optional<RecordingLock> lock;
    if (file_) lock = RecordingLock::take(*file_, session.id);
    insertSession(db_, session);
    transaction.commit();

    recovered_ = finishRecovery(recovery);
    if (lock) recording_.insert_or_assign(session.id, std::move(*lock));
    return session;
}

PowerSessionStore::Impl::Recovery PowerSessionStore::Impl::markAbandoned(const std::vector<PowerSession>& active) {
    Recovery recovery;
    for (const auto& session : active) {
        if (recording_.contains(session.id)) continue;
        auto lock = RecordingLock::take(*file_, session.id);
        if (!lock) {
            if (!recovery.live) recovery.live = session;
            continue;
        }
        // Its recording ended with its last sample.
        SQLite::Statement interrupt(
            db_, "UPDATE sessions SET statusRaw = 'interrupted', endedAt = COALESCE("
                 "(SELECT MAX(timestamp) FROM samples WHERE sessionID = sessions.id), startedAt) WHERE " + sameID(1));
        interrupt.bind(1, session.id.string());
        interrupt.exec();
        recovery.locks.push_back(std::move(*lock));
        recovery.marked.push_back(session);
    }
    return recovery;
}

std::vector<PowerSession> PowerSessionStore::Impl::finishRecovery(Recovery& recovery) {
    for (auto& lock : recovery.locks) lock.retire();
    for (auto& interrupted : recovery.marked) {
        forget(interrupted.id);
        if (auto stored = this->session(interrupted.id)) interrupted = std::move(*stored);
    }
    return std::move(recovery.marked);
}

std::vector<PowerSession> PowerSessionStore::Impl::recoverAbandonedSessions() {
    if (!file_ || sqlite3_db_readonly(db_.getHandle(), "main") == 1) return {};
    try {
        // A read and a look at each lock first: with every active session
        // live (or none), nothing is written or waited for.
        const auto active = activeSessions();
        if (std::none_of(active.begin(), active.end(), [&](const PowerSession& session) {
                return recordingOwner(session) == RecordingOwner::nobody;
            }))
            return {};
        // Decided again under the write lock, as a start decides, so the two
        // never take each other's locks for a live recorder's.
        SQLite::Transaction transaction(db_, SQLite::TransactionBehavior::IMMEDIATE);
        Recovery recovery = markAbandoned(activeSessions());
        transaction.commit();
        return finishRecovery(recovery);
    } catch (const std::exception&) {
        return {};  // busy past the wait, or full: a later opening marks them
    }
}

std::optional<PowerSession> PowerSessionStore::Impl::resumeActiveSession() {
    auto active = activeSession();
    if (!active || !file_ || recording_.contains(active->id)) return active;
    auto lock = RecordingLock::take(*file_, active->id);
    if (!lock) return std::nullopt;
    // It may have ended between the read and the lock (a start elsewhere
    // recovering it): only a session still active is taken over.
    active = session(active->id);
    if (!active || active->status() != PowerSessionStatus::active) {
        lock->retire();
        return std::nullopt;
    }
    recording_.insert_or_assign(active->id, std::move(*lock));
    return active;
}

RecordingOwner PowerSessionStore::Impl::recordingOwner(const PowerSession& session) {
    if (!file_ || recording_.contains(session.id)) return RecordingOwner::thisStore;
    return RecordingLock::held(*file_, session.id) ? RecordingOwner::otherProcess : RecordingOwner::nobody;
}

void PowerSessionStore::Impl::releaseRecording(const PowerSession& session) {
    const auto held = recording_.find(session.id);
    if (held == recording_.end()) return;
    held->second.retire();
    recording_.erase(held);
}

void PowerSessionStore::Impl::checkInPlace() {
    int moved = 0;
    if (file_ && sqlite3_file_control(db_.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        throw SessionStoreMoved("The session store \"" + file_->string() +
                                "\" was moved or removed during the recording: the samples since then could not be "
                                "kept.");
}

}  // namespace pylonix
