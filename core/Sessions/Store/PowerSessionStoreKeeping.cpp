// What a first listing keeps: the digests of the ended sessions it found
// without one (a store of an earlier version), computed from their samples
// a block of sessions at a time and kept in a short write after each block.
//
// The rules the code below keeps, and that the asserts check:
//
// Connections and threads. Every connection is opened OPEN_NOMUTEX, so no
// two threads may use one at the same time; each is handed from one thread
// to another only through WorkerPool::Task::wait(), which orders what the
// one did before what the other does next. Each has a ConnectionUser, which
// a thread takes for as long as it uses the connection: in a debug build a
// second thread's use meanwhile fails its assert.
//  - The listing's own connection (`connection.db`, "reads") is used on the
//    caller's thread alone: each block's read under a snapshot of its own
//    (digestsOf), and with one connection the writes between them. The pool
//    threads that decode a block touch the rows read, never the connection.
//  - With more than one block, on a file, a second connection ("writes",
//    opened here and closed before return) takes the writes: the first
//    marking on the caller's thread before any task; then one task at a time
//    (`writing`) on a pool thread, each keeping one block and marking a later
//    one, started only once the task before it was waited for. The caller's
//    thread touches it again only after the last wait.
//  - A third connection ("checkpointer") takes the log's checkpoints: a
//    passive one on a pool thread, one at a time; a restart (after a passive
//    one of its own) on the caller's thread once that one was waited for.
//    The commits on "writes" tell it the log's length through SQLite's log
//    hook, which runs on the writing task's thread and stores into an atomic.
//  - With one connection (a store in memory, a file that moved, or a test
//    that asks) everything runs on the caller's thread, in turn.
//
// `marked` holds bytes, not bits: the writing task stores the mark of a
// block two ahead while the caller's thread reads the mark of the next, and
// neighbouring bytes are separate objects where neighbouring bits of a
// vector<bool> share a word that both threads would write.
//
// No transaction is open on the listing's connection on entry, nor a
// statement stepped and not reset (which holds a read of its own, in
// autocommit mode): each block opens a read of its own, and a read left
// open would keep the writes of the second connection out of sight (and the
// first marking, with one connection, could not begin).
//
// A restart of the log is taken only between reads, with no read of ours
// open and no write under way: a restart waits for every reader to read
// from the file alone, so a read of ours would have it refused every time,
// and a write holds the lock it needs.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Analysis/SessionFolds.h"
#include "Sessions/Store/ConnectionRules.h"
#include "Sessions/Store/MovedStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Sessions/Store/SessionDigests.h"
#include "Sessions/Store/StoreSampleScans.h"
#include "Utilities/WorkerPool.h"

namespace pylonix {

namespace {

// One short write of a first listing: keeps the digests computed of `kept`
// (of those still pending) and marks the sessions of `toMark` pending; true
// once committed.
// REQUIRES: no transaction open on `db`; no other thread uses it meanwhile
// (`user` its ConnectionUser); digests.size() == kept.size().
bool keepAndMark(SQLite::Database& db, ConnectionUser& user, std::span<const PowerSession> kept,
                 std::span<const SessionDigest> digests, std::span<const PowerSession> toMark) {
    const ConnectionUser::Use use(user);
    assert(noTransactionOpen(db.getHandle()));
    assert(digests.size() == kept.size());
    try {
        SQLite::Transaction write(db, SQLite::TransactionBehavior::IMMEDIATE);
        SessionDigests::Writer writer(db, SessionDigests::Writer::Kept::pendingOnly);
        for (std::size_t i = 0; i < kept.size(); ++i) writer.write(kept[i], digests[i]);
        SessionDigests::markPending(db, toMark);
        write.commit();
        return true;
    } catch (const SQLite::Exception&) {
        // Busy past the wait, or full: the list computes what is not kept.
        return false;
    }
}

// The digests of the sessions of `block`, marked pending before, from their
// samples under one read snapshot: decoded and summarised on the pool, a few
// at a time; a session of more than `sampleBlock` samples read on as a long
// one. Empty when the read failed.
// REQUIRES: no transaction open on `db`; this thread uses it (`user` its
// ConnectionUser) until this returns.
std::vector<SessionDigest> digestsOf(SQLite::Database& db, [[maybe_unused]] const ConnectionUser& user,
                                     std::span<const PowerSession> block, std::size_t sampleBlock) {
    assert(user.usedHere());
    assert(noTransactionOpen(db.getHandle()));
    std::vector<SessionDigest> computed;
    try {
        SQLite::Transaction snapshot(db);
        SessionObserver observer(db, sampleBlock);
        computed.resize(block.size());
        observer.observeEach(block, [&](std::size_t i, const SessionObserver::Blocks& blocks) {
            computed[i] = digestOf(block[i], [&](SessionFolds& folds) {
                blocks([&](std::span<Observation> observed) { folds.add(observed); });
            });
        });
        snapshot.commit();
    } catch (const SQLite::Exception&) {
        computed.clear();
    }
    assert(noTransactionOpen(db.getHandle()));  // the snapshot ends, read or not
    return computed;
}

// While the samples are read beside the writes, the reading connection's
// cache is small: each page of samples is read once, and a cache of the
// usual size is two megabytes of pages never read again. Set back after.
class ScanCache {
public:
    // Changes nothing unless `small`, nor when SQLite refuses.
    // REQUIRES: this thread uses `db` (`user` its ConnectionUser) while this lives.
    ScanCache(SQLite::Database& db, [[maybe_unused]] const ConnectionUser& user, bool small) : db_(db) {
        assert(user.usedHere());
        if (!small) return;
        try {
            size_ = db.execAndGet("PRAGMA cache_size").getInt();
            db.exec("PRAGMA cache_size = -" + std::to_string(scanCacheKiB));
            set_ = true;
        } catch (const SQLite::Exception&) {
        }
    }
    // REQUIRES: the thread that made this.
    ~ScanCache() {
        if (set_) db_.tryExec(("PRAGMA cache_size = " + std::to_string(size_)).c_str());
    }
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

private:
    static constexpr int scanCacheKiB = 256;
    SQLite::Database& db_;
    int size_ = 0;
    bool set_ = false;
};

// The log's checkpoints, taken off the writing connection: SQLite's own,
// in the commit that grew the log past its size, would hold up the writes
// that the reads wait for. They are taken instead through a connection of
// their own on a pool thread, beside both, once the log has grown past
// `passiveFrames` (as the last commit left it); a failure leaves that to a
// later one.
class Checkpoints {
public:
    // Without a `checkpointer`, takes none (the writing connection's own
    // then stay as they were). Counts what it takes into `counts`, and
    // calls `beforeRestart` (if set) as each restart begins.
    // REQUIRES: made on the thread that reads through `reads` (`readsUser`),
    // before the first write through `writes` (`writesUser`); 0 <
    // passiveFrames <= restartFrames.
    Checkpoints(SQLite::Database& reads, const ConnectionUser& readsUser, SQLite::Database& writes,
                ConnectionUser& writesUser, std::optional<SQLite::Database> checkpointer, int passiveFrames,
                int restartFrames, std::chrono::milliseconds restartWait, PowerSessionStore::KeepingCheckpoints& counts,
                std::function<void()> beforeRestart)
        : reads_(reads.getHandle()),
          readsUser_(readsUser),
          writes_(writes.getHandle()),
          writesUser_(writesUser),
          checkpointer_(std::move(checkpointer)),
          passiveFrames_(passiveFrames),
          restartFrames_(restartFrames),
          restartWait_(restartWait),
          counts_(counts),
          beforeRestart_(std::move(beforeRestart)),
          restartAt_(restartFrames) {
        assert(0 < passiveFrames && passiveFrames <= restartFrames);
        assert(readsUser.usedHere());
        if (!checkpointer_) return;
        const ConnectionUser::Use use(writesUser_);
        sqlite3_wal_hook(writes_, &committed, &frames_);
        // No busy handler: SQLite calls it with the writes held back, so a
        // restart waits between its tries instead (restart()).
        const ConnectionUser::Use checkpointing(checkpointerUser_);
        sqlite3_busy_timeout(checkpointer_->getHandle(), 0);
    }
    // REQUIRES: no write through `writes` under way or to come.
    ~Checkpoints() {
        running_.wait();
        // The connection's own checkpoints back, should it write again.
        const ConnectionUser::Use use(writesUser_);
        if (checkpointer_) MovedStore::checkpointAfterCommits(writes_);
    }
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;

    // Starts a passive checkpoint on a pool thread once the log has grown
    // past `passiveFrames`, unless one is still under way.
    // REQUIRES: the thread that made this.
    void startPassiveIfDue() {
        assert(std::this_thread::get_id() == owner_);
        if (!checkpointer_ || frames_.load(std::memory_order_relaxed) < passiveFrames_ || busy_.exchange(true)) return;
        ++counts_.passiveStarted;
        running_ = WorkerPool::shared().run([this] {
            const ConnectionUser::Use use(checkpointerUser_);
            sqlite3_wal_checkpoint_v2(checkpointer_->getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            busy_.store(false);
        });
    }

    // A passive checkpoint never empties the log while a block is read
    // beside the writes (a read began before the last commit), so the log
    // would grow by every block kept, a third of a store's size on disk for
    // a year of sessions. Once it is long, it is started again from its
    // beginning while no read of ours is open: the caller waits for the
    // write under way and calls restart() before the next read.
    bool logTooLong() const { return checkpointer_ && frames_.load(std::memory_order_relaxed) >= restartAt_; }
    // REQUIRES: the thread that made this; no transaction open on `reads`
    // nor on `writes` (no write task under way).
    void restart() {
        assert(std::this_thread::get_id() == owner_);
        assert(readsUser_.usedHere());
        assert(noTransactionOpen(reads_));
        running_.wait();
        {
            const ConnectionUser::Use use(writesUser_);
            assert(noTransactionOpen(writes_));
        }
        if (beforeRestart_) beforeRestart_();
        const ConnectionUser::Use use(checkpointerUser_);
        sqlite3* const checkpointer = checkpointer_->getHandle();
        // A restart holds the writes back (a recorder's append beside)
        // from its start to its end: while it copies into the file what
        // the log holds that the file does not, syncs the file, and then
        // finds the readers on the log gone. So the copy and its sync
        // are done first, by a passive checkpoint, which holds nothing
        // back; each try of the restart then copies and syncs only what
        // was committed since (a few appends), and holds the writes back
        // for that alone: under a millisecond beside a first listing of
        // 2,000 sessions (the passive one before it took 8-11 ms; each
        // block's own write holds the writes back longer, 15-125 ms, see
        // docs/performance.md). A try refused by a read still open
        // (another listing's block) or by another connection's
        // checkpoint under way ends at once, the writes free again, and
        // is made again a millisecond later until `restartWait` is over:
        // long enough for another listing's block (whose reads would
        // otherwise refuse every restart of this one, and this one's
        // every restart of that one, the log growing all along), not for
        // a read another process holds open (a listing paged through
        // `less`), which leaves it to a later try.
        sqlite3_wal_checkpoint_v2(checkpointer, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        const auto until = std::chrono::steady_clock::now() + restartWait_;
        int result = SQLITE_BUSY;
        for (;;) {
            result = sqlite3_wal_checkpoint_v2(checkpointer, "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
            if (result != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++(result == SQLITE_OK ? counts_.restartsTaken : counts_.restartsRefused);
        // Refused while another process reads on: tried again once the log has grown as much again.
        restartAt_ =
            result == SQLITE_OK ? restartFrames_ : frames_.load(std::memory_order_relaxed) + restartFrames_;
    }

private:
    static int committed(void* frames, sqlite3*, const char*, int count) {
        static_cast<std::atomic<int>*>(frames)->store(count, std::memory_order_relaxed);
        return SQLITE_OK;
    }
    [[maybe_unused]] sqlite3* reads_;  // for the asserts
    [[maybe_unused]] const ConnectionUser& readsUser_;
    sqlite3* writes_;
    ConnectionUser& writesUser_;
    std::optional<SQLite::Database> checkpointer_;
    ConnectionUser checkpointerUser_;
    const int passiveFrames_, restartFrames_;
    const std::chrono::milliseconds restartWait_;
    PowerSessionStore::KeepingCheckpoints& counts_;
    const std::function<void()> beforeRestart_;
    std::atomic<int> frames_{0};
    std::atomic<bool> busy_{false};
    int restartAt_;
    const std::thread::id owner_ = std::this_thread::get_id();
    WorkerPool::Task running_;  // after what it uses: waited for before they go
};

}  // namespace

// REQUIRES: the caller's thread alone uses `db` meanwhile (its file is asked whether it moved).
std::optional<SQLite::Database> PowerSessionStore::Impl::Connection::openAnother() {
    if (!file || !fileIdentity) return std::nullopt;
    // The file the path leads to, before and after the opening, is db's.
    const auto same = [&] {
        struct stat now {};
        return ::stat(file->c_str(), &now) == 0 && std::pair(now.st_dev, now.st_ino) == *fileIdentity &&
               !MovedStore::hasMoved(db);
    };
    if (!same()) return std::nullopt;
    try {
        std::optional<SQLite::Database> other(SessionDatabase::openAnotherConnection(*file));
        if (same() && !MovedStore::hasMoved(*other)) return other;
    } catch (const SQLite::Exception&) {
    } catch (const PowerSessionStoreError&) {
    }
    return std::nullopt;
}

// The test settings. REQUIRES (each): no listing of this store under way.
void PowerSessionStore::setKeepingBlockSizeForTesting(std::size_t sessions) {
    impl_->keeping.block = std::max<std::size_t>(sessions, 1);
}

void PowerSessionStore::setKeepingCheckpointsForTesting(int passiveFrames, int restartFrames,
                                                        std::chrono::milliseconds restartWait) {
    impl_->keeping.passiveFrames = std::max(passiveFrames, 1);
    impl_->keeping.restartFrames = std::max(restartFrames, impl_->keeping.passiveFrames);
    impl_->keeping.restartWait = std::max(restartWait, std::chrono::milliseconds(0));
}

void PowerSessionStore::setKeepingSampleBlockSizeForTesting(std::size_t samples) {
    impl_->keeping.sampleBlock = std::max<std::size_t>(samples, 1);
}

void PowerSessionStore::setKeepingOnOneConnectionForTesting(bool one) { impl_->keeping.oneConnection = one; }

void PowerSessionStore::setKeepingBeforeRestartForTesting(std::function<void()> hook) {
    impl_->keeping.beforeRestart = std::move(hook);
}

PowerSessionStore::KeepingCheckpoints PowerSessionStore::keepingCheckpointsForTesting() const {
    return impl_->keepingCheckpoints;
}

// REQUIRES: the caller's thread alone uses `connection`; no transaction open
// on it; the sessions ended, none of them kept.
void PowerSessionStore::Impl::keepDigests(const std::vector<PowerSession>& sessions,
                                          const std::function<void(std::size_t, std::size_t)>& progress) {
    if (sessions.empty()) return;
    // A block's digests are computed from its samples under a read snapshot
    // alone and kept in a short write after it: a recorder's append beside
    // waits for the writes, never for the decoding. A block is marked
    // pending before its read begins, so that a digest whose samples changed
    // meanwhile is not kept; each write keeps one block and marks a later
    // one: one commit (a sync of the file) for each block.
    SQLite::Database& db = connection.db;
    ConnectionUser readsUser;
    const ConnectionUser::Use reading(readsUser);
    assert(noTransactionOpen(db.getHandle()));
    const std::size_t size = keeping.block;
    const std::size_t blocks = (sessions.size() + size - 1) / size;
    const auto block = [&](std::size_t b) -> std::span<const PowerSession> {
        if (b >= blocks) return {};
        const std::size_t from = b * size;
        return {sessions.data() + from, std::min(size, sessions.size() - from)};
    };
    // With more than one block the writes go through a second connection on
    // a pool thread: a block's write and sync go on while the next block is
    // read and decoded, and each write marks the block after that one. A
    // store in memory (or a file that moved) writes between the reads.
    std::optional<SQLite::Database> second;
    if (blocks > 1 && !keeping.oneConnection) second = connection.openAnother();
    SQLite::Database& writes = second ? *second : db;
    ConnectionUser secondUser;
    ConnectionUser& writesUser = second ? secondUser : readsUser;
    const ScanCache scanCache(db, readsUser, second.has_value());
    std::optional<Checkpoints> checkpoints;
    if (second)
        checkpoints.emplace(db, readsUser, *second, writesUser, connection.openAnother(), keeping.passiveFrames,
                            keeping.restartFrames, keeping.restartWait, keepingCheckpoints, keeping.beforeRestart);
    const std::size_t ahead = second ? 1 : 0;  // blocks marked beyond the one read next
    // Bytes: see the top of this file.
    std::vector<std::uint8_t> marked(blocks + ahead + 1, 0);
    const bool first =
        keepAndMark(writes, writesUser, {}, {}, {sessions.data(), std::min(sessions.size(), (ahead + 1) * size)});
    for (std::size_t b = 0; b <= ahead; ++b) marked[b] = first;
    // A block's digests, and the block's before them while they are written.
    std::array<std::vector<SessionDigest>, 2> computed;
    WorkerPool::Task writing;  // declared after what it writes: waited for before they go
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<SessionDigest>& digests = computed[b % 2];
        digests.clear();
        if (checkpoints && checkpoints->logTooLong()) {
            writing.wait();
            assert(!writing.valid());
            checkpoints->restart();
        }
        if (marked[b]) digests = digestsOf(db, readsUser, block(b), keeping.sampleBlock);
        if (checkpoints) checkpoints->startPassiveIfDue();
        writing.wait();  // marked the block after this one
        const std::span<const PowerSession> kept = digests.empty() ? std::span<const PowerSession>() : block(b);
        const std::span<const PowerSession> toMark = block(b + 1 + ahead);
        if (!kept.empty() || !toMark.empty()) {
            auto write = [&writes, &writesUser, &marked, &digests, kept, toMark, next = b + 1 + ahead] {
                marked[next] = keepAndMark(writes, writesUser, kept, digests, toMark);
            };
            if (second)
                writing = WorkerPool::shared().run(write);
            else
                write();
        }
        if (progress) progress(std::min(sessions.size(), (b + 1) * size), sessions.size());
    }
    writing.wait();
}

}  // namespace pylonix
