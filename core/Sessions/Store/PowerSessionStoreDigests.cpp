// Summaries and reports of sessions: computed from the samples once, cached,
// and kept in the file once the session has ended.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Analysis/SessionFolds.h"
#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/StoreSampleScans.h"
#include "Utilities/WorkerPool.h"

namespace pylonix {

namespace {

void foldStored(SQLite::Database& db, const PowerSession& session, SessionFolds& folds) {
    if (folds.timeline) folds.timeline->reserve(sampleCount(db, session));
    observeBlocks(db, session, observedBlockSize, observedPerThread, [&](std::span<Observation> block) { folds.add(block); });
}

// The one place the stored summary is computed, for the cache and the export.
PowerSessionSummary computeSummary(SQLite::Database& db, const PowerSession& session) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session)};
    foldStored(db, session, folds);
    return folds.summaryResult();
}

// And the one place the digest kept of an ended session is, its
// observations from `observe`.
template <class Observe>
SessionDigest computeDigest(const PowerSession& session, Observe&& observe) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session),
                       .timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    observe(folds);
    return {.summary = folds.summaryResult(),
            .timeline = folds.timeline->result(PowerSessionStore::reportTimelinePoints),
            .thermalDigest = folds.thermal->result()};
}

SessionDigest computeDigest(SQLite::Database& db, const PowerSession& session) {
    return computeDigest(session, [&](SessionFolds& folds) { foldStored(db, session, folds); });
}

}  // namespace

void PowerSessionStore::Impl::Digests::forget(const Uuid& id) {
    summaries.erase(id);
    reports.erase(id);
}

std::optional<PowerSessionReport> PowerSessionStore::Impl::storedReport(const PowerSession& session) {
    if (!SessionDigests::keeps(session)) return std::nullopt;
    SQLite::Database& db = connection.db;
    auto digest = SessionDigests::read(db, session);
    if (!digest) {
        // Inside another transaction (an export's) the digest is computed
        // and handed to it to keep once done: writing now would hold the
        // file for the whole export, and a refused export writes nothing.
        const bool keep = sqlite3_get_autocommit(db.getHandle()) != 0;
        std::optional<SQLite::Transaction> snapshot;
        if (keep) snapshot.emplace(db);
        digest.emplace(computeDigest(db, session));
        if (keep) {
            // Fails, and is dropped, when another process changed the file
            // since the samples were read.
            SessionDigests::write(db, session, *digest);
            try {
                snapshot->commit();
            } catch (const SQLite::Exception&) {
            }
        } else {
            digests.unkept.emplace(session.id, *digest);
        }
    }
    return PowerSessionReportBuilder::assemble(session, digest->summary, std::move(digest->timeline),
                                               digest->thermalDigest);
}

PowerSessionSummary PowerSessionStore::summary(const PowerSession& session) {
    impl_->noticeOtherWriters();
    Impl::Digests& digests = impl_->digests;
    SQLite::Database& db = impl_->connection.db;
    if (const auto* cached = digests.summaries.find(session)) return *cached;
    if (auto kept = KeptSummaries::read(db, session)) return digests.summaries.put(session, std::move(*kept));
    if (auto stored = impl_->storedReport(session)) {
        digests.summaries.put(session, stored->summary);
        return digests.reports.put(session, std::move(*stored)).summary;
    }
    return digests.summaries.put(session, computeSummary(db, session));
}

PowerSessionSummary PowerSessionStore::Impl::summaryBesideKeptRow(const PowerSession& session) {
    digests.forget(session.id);
    if (auto stored = storedReport(session)) {
        digests.summaries.put(session, stored->summary);
        return digests.reports.put(session, std::move(*stored)).summary;
    }
    return digests.summaries.put(session, computeSummary(connection.db, session));
}

PowerSessionReport PowerSessionStore::report(const PowerSession& session) {
    impl_->noticeOtherWriters();
    Impl::Digests& digests = impl_->digests;
    if (const auto* cached = digests.reports.find(session)) return *cached;
    if (auto stored = impl_->storedReport(session)) {
        digests.summaries.put(session, stored->summary);
        return digests.reports.put(session, std::move(*stored));
    }
    // One decoding pass serves the report and, when it is not cached yet,
    // the summary inside it.
    const PowerSessionSummary* cachedSummary = digests.summaries.find(session);
    SessionFolds folds{.timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    if (!cachedSummary) folds.summary.emplace(session);
    foldStored(impl_->connection.db, session, folds);
    const PowerSessionSummary& summary =
        cachedSummary ? *cachedSummary : digests.summaries.put(session, folds.summaryResult());
    return digests.reports.put(
        session, PowerSessionReportBuilder::assemble(session, summary, folds.timeline->result(reportTimelinePoints),
                                                     folds.thermal->result()));
}

void PowerSessionStore::setKeepingBlockSizeForTesting(std::size_t sessions) {
    impl_->keepingBlock = std::max<std::size_t>(sessions, 1);
}

namespace {

// One short write of a first listing: keeps the digests computed of `kept`
// (of those still pending) and marks the sessions of `toMark` pending; true
// once committed.
bool keepAndMark(SQLite::Database& db, std::span<const PowerSession> kept, std::span<const SessionDigest> digests,
                 std::span<const PowerSession> toMark) {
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
// at a time. Empty when the read failed.
std::vector<SessionDigest> digestsOf(SQLite::Database& db, std::span<const PowerSession> block) {
    std::vector<SessionDigest> computed;
    try {
        SQLite::Transaction snapshot(db);
        SessionObserver observer(db);
        computed.resize(block.size());
        observer.observeEach(block, [&](std::size_t i, const SessionObserver::Blocks& blocks) {
            computed[i] = computeDigest(block[i], [&](SessionFolds& folds) {
                blocks([&](std::span<Observation> observed) { folds.add(observed); });
            });
        });
        snapshot.commit();
    } catch (const SQLite::Exception&) {
        computed.clear();
    }
    return computed;
}

// While the samples are read beside the writes, the reading connection's
// cache is small: each page of samples is read once, and a cache of the
// usual size is two megabytes of pages never read again. Set back after.
class ScanCache {
public:
    // Changes nothing unless `small`, nor when SQLite refuses.
    ScanCache(SQLite::Database& db, bool small) : db_(db) {
        if (!small) return;
        try {
            size_ = db.execAndGet("PRAGMA cache_size").getInt();
            db.exec("PRAGMA cache_size = -" + std::to_string(scanCacheKiB));
            set_ = true;
        } catch (const SQLite::Exception&) {
        }
    }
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
// their own on a pool thread, beside both, once the log has grown past the
// size SQLite checkpoints at (as the last commit left it); a failure leaves
// that to a later one.
class Checkpoints {
public:
    Checkpoints(SQLite::Database& writes, std::optional<SQLite::Database> checkpointer)
        : writes_(writes.getHandle()), checkpointer_(std::move(checkpointer)) {
        if (!checkpointer_) return;
        sqlite3_wal_hook(writes_, &committed, &frames_);
        // Another process's read makes a restart wait: it is tried again later instead.
        sqlite3_busy_timeout(checkpointer_->getHandle(), 0);
    }
    ~Checkpoints() {
        running_.wait();
        sqlite3_wal_autocheckpoint(writes_, logFrames);
    }
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;

    // Starts one unless one is still under way.
    void take() {
        if (!checkpointer_ || frames_.load(std::memory_order_relaxed) < logFrames || busy_.exchange(true)) return;
        running_ = WorkerPool::shared().run([this] {
            sqlite3_wal_checkpoint_v2(checkpointer_->getHandle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            busy_.store(false);
        });
    }

    // A passive checkpoint never empties the log while a block is read
    // beside the writes (a read began before the last commit), so the log
    // would grow by every block kept, a third of a store's size on disk for
    // a year of sessions. Once it is long, it is started again from its
    // beginning while no read of ours is open: the caller waits for the
    // write under way and calls this before the next read.
    bool logTooLong() const { return checkpointer_ && frames_.load(std::memory_order_relaxed) >= restartAt_; }
    void restart() {
        running_.wait();
        const int result =
            sqlite3_wal_checkpoint_v2(checkpointer_->getHandle(), "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        // Refused while another process reads: tried again once the log has grown as much again.
        restartAt_ = result == SQLITE_OK ? restartFrames : frames_.load(std::memory_order_relaxed) + restartFrames;
    }

private:
    static constexpr int logFrames = 1000;  // SQLite's own default
    static constexpr int restartFrames = 16 * 1024;  // 64 MB of 4 kB pages
    static int committed(void* frames, sqlite3*, const char*, int count) {
        static_cast<std::atomic<int>*>(frames)->store(count, std::memory_order_relaxed);
        return SQLITE_OK;
    }
    sqlite3* writes_;
    std::optional<SQLite::Database> checkpointer_;
    std::atomic<int> frames_{0};
    std::atomic<bool> busy_{false};
    int restartAt_ = restartFrames;
    WorkerPool::Task running_;  // after what it uses: waited for before they go
};

}  // namespace

void PowerSessionStore::Impl::keepDigests(const std::vector<PowerSession>& sessions,
                                          const std::function<void(std::size_t, std::size_t)>& progress) {
    if (sessions.empty()) return;
    // A block's digests are computed from its samples under a read snapshot
    // alone and kept in a short write after it: a recorder's append beside
    // waits for the writes, never for the decoding. A block is marked
    // pending before its read begins, so that a digest whose samples changed
    // meanwhile is not kept; each write keeps one block and marks a later
    // one, one commit (a sync of the file) a block.
    SQLite::Database& db = connection.db;
    const std::size_t blocks = (sessions.size() + keepingBlock - 1) / keepingBlock;
    const auto block = [&](std::size_t b) -> std::span<const PowerSession> {
        if (b >= blocks) return {};
        const std::size_t from = b * keepingBlock;
        return {sessions.data() + from, std::min(keepingBlock, sessions.size() - from)};
    };
    // With more than one block the writes go through a second connection on
    // a pool thread: a block's write and sync go on while the next block is
    // read and decoded, and each write marks the block after that one. A
    // store in memory (or a file that moved) writes between the reads.
    std::optional<SQLite::Database> beside;
    if (blocks > 1) beside = connection.beside();
    SQLite::Database& writes = beside ? *beside : db;
    const ScanCache scanCache(db, beside.has_value());
    std::optional<Checkpoints> checkpoints;
    if (beside) checkpoints.emplace(*beside, connection.beside());
    const std::size_t ahead = beside ? 1 : 0;  // blocks marked beyond the one read next
    std::vector<std::uint8_t> marked(blocks + ahead + 1, 0);
    const bool first =
        keepAndMark(writes, {}, {}, {sessions.data(), std::min(sessions.size(), (ahead + 1) * keepingBlock)});
    for (std::size_t b = 0; b <= ahead; ++b) marked[b] = first;
    // A block's digests, and the block's before them while they are written.
    std::array<std::vector<SessionDigest>, 2> computed;
    WorkerPool::Task writing;  // declared after what it writes: waited for before they go
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<SessionDigest>& digests = computed[b % 2];
        digests.clear();
        if (checkpoints && checkpoints->logTooLong()) {
            writing.wait();
            checkpoints->restart();
        }
        if (marked[b]) digests = digestsOf(db, block(b));
        if (checkpoints) checkpoints->take();
        writing.wait();  // marked the block after this one
        const std::span<const PowerSession> kept = digests.empty() ? std::span<const PowerSession>() : block(b);
        const std::span<const PowerSession> toMark = block(b + 1 + ahead);
        if (!kept.empty() || !toMark.empty()) {
            auto write = [&writes, &marked, &digests, kept, toMark, next = b + 1 + ahead] {
                marked[next] = keepAndMark(writes, kept, digests, toMark);
            };
            if (beside)
                writing = WorkerPool::shared().run(write);
            else
                write();
        }
        if (progress) progress(std::min(sessions.size(), (b + 1) * keepingBlock), sessions.size());
    }
    writing.wait();
}

void PowerSessionStore::Impl::keepUnkeptDigest(const PowerSession& session) {
    std::optional<std::pair<Uuid, SessionDigest>>& unkept = digests.unkept;
    if (unkept && unkept->first == session.id) SessionDigests::write(connection.db, session, unkept->second);
    unkept.reset();
}

}  // namespace pylonix
