// Deleting a session: its row at once, its samples in bounded batches after
// it, the space they took given back to the file system.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/StoreRows.h"

namespace pylonix {

namespace {

// The statement that removes a bounded batch of the samples of the session
// bound to its first parameter.
std::string sampleBatchSQL() {
    return "DELETE FROM samples WHERE rowid IN (SELECT rowid FROM samples WHERE sessionID = ? LIMIT " +
           std::to_string(PowerSessionStore::deleteBatchRows) + ")";
}

void removeOrphanedSamples(SQLite::Database& db) {
    // Its samples, and those a delete cut short by a crash left behind, go
    // a bounded batch per transaction.
    std::vector<std::string> orphans;
    {
        SQLite::Statement query(db,
                                "SELECT DISTINCT sessionID FROM samples WHERE sessionID NOT IN (SELECT id FROM sessions)");
        while (query.executeStep()) orphans.push_back(query.getColumn(0).getString());
    }
    SQLite::Statement batch(db, sampleBatchSQL());
    // The pages each batch freed go back to the file system before the next
    // batch: moving pages into the free ones searches the list of free
    // pages, which must stay short (all of a long session's at once cost
    // minutes of CPU).
    const auto releaseFreePages = [&] {
        while (SessionDatabase::releaseFreePages(db)) {
        }
    };
    releaseFreePages();
    for (const auto& id : orphans) {
        batch.bind(1, id);
        while (batch.exec() > 0) {
            batch.reset();
            releaseFreePages();
        }
        batch.reset();
    }
}

}  // namespace

void PowerSessionStore::deleteSession(const PowerSession& session, bool recordedByCaller) {
    const std::optional<std::filesystem::path>& file = impl_->connection.file;
    SQLite::Database& db = impl_->connection.db;
    // Its recorder holds its lock: a live one elsewhere keeps it; one that is
    // gone leaves the lock to this delete, which removes its file.
    std::optional<RecordingLock> lock;
    if (file && !impl_->recordings.locks.contains(session.id)) {
        lock = RecordingLock::take(*file, session.id);
        // The recorder of an ended session may not have let go yet: it is no refusal.
        if (!lock && !recordedByCaller)
            if (auto stored = this->session(session.id); stored && stored->status() == PowerSessionStatus::active)
                throw SessionRecordedElsewhere(*stored, "The session " + Impl::named(*stored) +
                                                            " is being recorded. Stop it before deleting it.");
    }
    // Its file goes however the delete ends: one that fails leaves a session
    // nobody records, whose next taker makes the file again.
    struct Retire {
        std::optional<RecordingLock>& lock;
        ~Retire() {
            if (lock) lock->retire();
        }
    } retire{lock};
    // The session row goes with a first batch of its samples, in one short
    // transaction, so every reader sees the session gone at once and a
    // store whose samples cannot be removed refuses the delete before
    // anything is gone; the foreign key's cascade would take all its
    // samples in the same transaction and hold the write lock for seconds
    // in a long session, while a recorder's append waits.
    {
        db.exec("PRAGMA foreign_keys = OFF");  // outside any transaction, as it must be
        struct Restore {
            SQLite::Database& db;
            // A destructor may run while the delete's error unwinds: it must not throw.
            ~Restore() { db.tryExec("PRAGMA foreign_keys = ON"); }
        } restore{db};
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement remove(db, "DELETE FROM sessions WHERE " + sameID(1));
        remove.bind(1, session.id.string());
        remove.exec();
        SQLite::Statement firstBatch(db, sampleBatchSQL());
        firstBatch.bind(1, session.id.string());
        firstBatch.exec();
        transaction.commit();
    }
    impl_->digests.forget(session.id);
    releaseRecording(session);
    if (lock) lock->retire();
    // The session is gone: what fails from here on is no failure of the
    // delete. Samples left are taken by the next delete.
    try {
        removeOrphanedSamples(db);
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace pylonix
