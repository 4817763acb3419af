#pragma once
// What a PowerSessionStore is made of: its state in parts, each owned by the
// room (a file of the store) that uses it, and what one room lends the
// others. Each room defines the PowerSessionStore calls it answers, reaching
// the parts through impl_:
//   PowerSessionStore.cpp           opening (the Connection) and closing; what needs no state
//   PowerSessionStoreSessions.cpp   reading sessions and samples; appending (Connection::appendStatement)
//                                   and ending
//   PowerSessionStoreListing.cpp    the list of sessions with their summaries
//   PowerSessionStoreRecording.cpp  who records a session (Recordings): starts, locks, abandoned
//                                   sessions, a file that moved
//   PowerSessionStoreDigests.cpp    summaries and reports (Digests): computed once, cached and kept
//   PowerSessionStoreKeeping.cpp    what a first listing finds missing, summarised and kept (keepDigests),
//                                   through a second and a third connection (Connection::openAnother)
//   PowerSessionStoreChanges.cpp    commits of other connections (ChangeWatch), which drop the caches
//   PowerSessionStoreDeletes.cpp    deletes in bounded batches, the space given back
//   PowerSessionStoreExport.cpp     the JSON-lines export
// beside the row mapping (StoreRows), the sample scans (StoreSampleScans)
// and the computation of summaries and reports (SessionFolds). Private to
// the store's own files, the only ones that see SQLite.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/MovedStore.h"
#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/Store/SessionCache.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Sessions/Store/SessionDigests.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

struct SessionFolds;

// PowerSessionStoreDigests.cpp: the digest of an ended session from the
// observations `observe` adds to the folds it is handed, the one place such
// a digest is made (for a report, an export and a first listing alike).
SessionDigest digestOf(const PowerSession& session, const std::function<void(SessionFolds&)>& observe);

class PowerSessionStore::Impl {
public:
    Impl(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory,
         SessionDatabase::Access access);

    // The store file and this store's connection to it, which every room
    // reads and writes through. Its handle is the one thing another thread
    // may touch: cancelQueries() interrupts through it.
    struct Connection {
        Connection(std::string version, std::optional<std::filesystem::path> storeFile,
                   SessionDatabase::Access access);

        std::string appVersion;  // of the sessions it starts and the exports it writes
        std::optional<std::filesystem::path> file;  // absent in memory
        SQLite::Database db;
        // The file db opened (device, inode), to find it if it moves.
        std::optional<std::pair<dev_t, ino_t>> fileIdentity;
        // Held while open, for marks about the file that all stores of
        // the process share (MovedStore::keepLogFrom).
        std::optional<MovedStore::FileHeld> held;
        // Whether the file moved and its log could not follow it (by this
        // store or another of the process): the log is then never taken
        // beside it later, nor checkpointed into it.
        bool logKeptFromFile() const;
        // Where the whole store as this connection saw it was written then,
        // when it could be, and how long its log was at that moment.
        std::optional<std::filesystem::path> wholeCopy;
        std::uintmax_t logSizeAtCopy = 0;
        // appendSample()'s, kept. After db: finalised before it closes.
        std::optional<SQLite::Statement> appendStatement;

        // Where the file is now, when it moved while open; absent when it
        // did not (or lives in memory).
        std::optional<OpenFileNames::Place> movedPlace();
        // Opens another connection to the same file, for writes or
        // checkpoints on another thread while this one reads; absent in
        // memory, for a file that moved, or when it cannot be opened.
        // (PowerSessionStoreKeeping.cpp, its one user.)
        std::optional<SQLite::Database> openAnother();
        // A file that moved keeps its log, wherever this connection left it.
        ~Connection();
        Connection(Connection&&) = delete;
    };

    // Counts the commits of other connections to the file.
    class ChangeWatch {
    public:
        explicit ChangeWatch(SQLite::Database& db);
        // What othersChangeCount() answers.
        long long count();
        // Whether the count moved since the last call (or the opening): the
        // caches' own look, apart from the values other watchers keep.
        bool othersCommitted();

    private:
        // Asked at every poll for as long as the app runs: prepared once.
        SQLite::Statement query_;
        long long seen_;
    };

    // What summary() and report() computed, and the digest an export's
    // read computed for it to keep.
    struct Digests {
        // Drops what is cached of the session, which changed.
        void forget(const Uuid& id);

        // Each value for the copy of its session it was computed from, and
        // only a few: the app's connection lives as long as the app.
        SessionCache<PowerSessionSummary> summaries{64};
        SessionCache<PowerSessionReport> reports{8};
        std::optional<std::pair<Uuid, SessionDigest>> unkept;
    };

    // The sessions this store records, and what its last start recovered.
    struct Recordings {
        // Lets go of the session's lock, removing its file, if this store holds it.
        void release(const Uuid& id);

        std::unordered_map<Uuid, RecordingLock> locks;
        std::vector<PowerSession> recovered;  // what the last start marked interrupted
        std::optional<PowerSession> failedStart;  // what the last start was adding when it failed
    };

    // First: the parts after it finalise their statements before it closes.
    Connection connection;
    ChangeWatch changes;
    Digests digests;
    Recordings recordings;

    // The work that reaches more than one part, or that one room lends
    // another, each in its room's file (session() and progress() answer the
    // store's calls of those names too).
    // PowerSessionStoreSessions.cpp
    std::optional<PowerSession> session(const Uuid& id);
    std::vector<PowerSession> activeSessions();  // newest first
    SessionProgress progress(const PowerSession& session);
    // Without `endedAt`, at endedAtLastSample.
    void endSession(PowerSession& session, PowerSessionStatus status, std::optional<Date> endedAt);

    // PowerSessionStoreRecording.cpp
    struct Recovery;
    // How refusals name a session: its title and id.
    static std::string named(const PowerSession& session);
    Recovery markAbandoned(const std::vector<PowerSession>& active);
    std::vector<PowerSession> finishRecovery(Recovery& recovery);
    // Throws SessionStoreMoved when the file is no longer the one the
    // store's path leads to, once its log is beside it under its new name
    // and `session`, written to last, is marked interrupted in it (when
    // still active); `session` is no longer recorded here then.
    void checkFileNotMoved(const PowerSession& session);
    // Marks the session, if still active, interrupted at endedAtLastSample.
    void interruptAtLastSample(const Uuid& id);
    // The session's samples as the moved file holds them (at `movedTo`, when
    // known), read back.
    std::int64_t movedSampleCount(const PowerSession& session, const std::optional<std::filesystem::path>& movedTo);

    // PowerSessionStoreChanges.cpp: drops every cached summary and report
    // once another connection committed.
    void noticeOtherWriters();

    // PowerSessionStoreKeeping.cpp
    // Computes and keeps the digests of `sessions` (ended, none kept), each
    // block of them in a transaction of its own, caching nothing; tells
    // `progress` after each block.
    // REQUIRES: the caller's thread alone uses `connection`; no transaction
    // open on it.
    void keepDigests(const std::vector<PowerSession>& sessions,
                     const std::function<void(std::size_t, std::size_t)>& progress);
    // How keepDigests() goes: the usual sizes, smaller (or the one-connection
    // order) in tests.
    struct DigestKeepingSettings {
        std::size_t block = keepingBlockSize;  // sessions kept in each transaction
        // The log's length, in frames, past which a passive checkpoint is
        // taken (SQLite's own default), and past which it is restarted
        // from its beginning (64 MB of 4 kB pages).
        int passiveFrames = 1000;
        int restartFrames = 16 * 1024;
        // How long a restart is tried again while a read open (or another
        // connection's checkpoint) refuses it, the writes going on between
        // the tries: about a block's read of another listing.
        std::chrono::milliseconds restartWait{250};
        // Samples past which a session is read on as a long one.
        std::size_t sampleBlock = observedBlockSize;
        // Writes between the reads on `connection`, as a store in memory
        // keeps, even where a second connection could be opened.
        bool oneConnection = false;
        // Called as each restart of the log begins (tests).
        std::function<void()> beforeRestart;
    } keeping;
    // What keepDigests()'s checkpoints did, for the tests to see.
    KeepingCheckpoints keepingCheckpoints;
    // An ended session's report from its stored digest, computed and kept
    // when there is none yet; absent for a session still active.
    std::optional<PowerSessionReport> storedReport(const PowerSession& session);
    // Stores the digest computed inside an export's transaction, if it is
    // this session's (see storedReport()).
    void keepUnkeptDigest(const PowerSession& session);
};

}  // namespace pylonix
