#include "Sessions/PowerSessionStore.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/LocalDateText.h"
#include "Sessions/StoreReadAhead.h"
#include "Sessions/PowerSessionExport.h"
#include "Sessions/PowerSessionExportRecords.h"
#include "Sessions/PowerSessionMetrics.h"
#include "Sessions/SessionDigests.h"
#include "Sessions/SessionObservations.h"
#include "Utilities/Format.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/UnicodeSpace.h"
#include "Utilities/WorkerPool.h"

namespace pylonix {

namespace {

constexpr const char* sessionColumns =
    "id, title, startedAt, endedAt, statusRaw, sourceRaw, appVersion, schemaVersion, sampleInterval, createdAt";
// A session whose stored status is neither ended form reads as active (as
// PowerSession::status() reads it), for every query alike: the one listed
// as active is the one that blocks a new start and takes samples.
constexpr const char* stillActive = "(statusRaw IS NULL OR statusRaw NOT IN ('completed', 'interrupted'))";

// A kept statement is reset however its use ends, so that no failed or
// unfinished step holds the file.
struct ResetAfterUse {
    SQLite::Statement& statement;
    ~ResetAfterUse() { statement.tryReset(); }
};

// The id as stored of the session the parameter names, as its samples hold
// it. Stored ids are matched in either letter case and with or without
// braces (another writer may have stored them so), but the id as this
// program writes it is looked up by the key first: comparing every stored
// id in its plain form reads the whole table, on every append.
std::string storedID(int parameter) {
    const std::string p = "?" + std::to_string(parameter);
    return "coalesce((SELECT id FROM sessions WHERE id = " + p +
           "), (SELECT id FROM sessions WHERE upper(trim(id, '{}')) = " + p + " LIMIT 1))";
}
std::string sameID(int parameter) { return "id = " + storedID(parameter); }

Uuid storedUuid(std::string_view text) {
    while (text.starts_with('{')) text.remove_prefix(1);
    while (text.ends_with('}')) text.remove_suffix(1);
    return Uuid::parse(text).value_or(Uuid{});
}

std::int64_t micros(Date date) { return date.time_since_epoch().count(); }
Date dateFromMicros(std::int64_t value) { return Date{std::chrono::microseconds{value}}; }

template <class T>
void bindOptional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (!value) {
        statement.bind(index);
    } else if constexpr (std::is_same_v<T, Date>) {
        statement.bind(index, micros(*value));
    } else if constexpr (std::is_same_v<T, bool>) {
        statement.bind(index, *value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        statement.bind(index, static_cast<std::int64_t>(*value));
    } else {
        statement.bind(index, *value);
    }
}

// The bytes must outlive the statement's execution.
void bindBlob(SQLite::Statement& statement, int index, const std::string& bytes) {
    statement.bindNoCopy(index, static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size()));
}

void bindBlob(SQLite::Statement& statement, int index, const std::optional<std::string>& bytes) {
    if (bytes)
        bindBlob(statement, index, *bytes);
    else
        statement.bind(index);
}

// Sample rows are read through SQLite's own calls: each column read through
// a SQLite::Column object takes and drops a shared reference to the
// statement, 7 % of the reading thread's instructions in a long scan.

// Copies column `index` of the current row into `target`, keeping its
// storage: blocks of samples are refilled row after row without allocating.
void assignBlob(std::string& target, sqlite3_stmt* row, int index) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));  // before the size, as SQLite asks
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, index));
    // A quarter more than needed: the blobs of later rows are a little longer
    // now and then, and growing a string by a few bytes each time is a
    // free and a malloc that cost a sixth of an export.
    if (target.capacity() < size) {
        target.clear();
        target.reserve(size + size / 4);
    }
    target.assign(bytes ? bytes : "", size);
}

void assignBlob(std::optional<std::string>& target, sqlite3_stmt* row, int index) {
    if (sqlite3_column_type(row, index) == SQLITE_NULL) {
        target.reset();
        return;
    }
    if (!target) target.emplace();
    assignBlob(*target, row, index);
}

std::optional<std::string_view> blobView(const std::optional<std::string>& blob) {
    if (!blob) return std::nullopt;
    return std::string_view(*blob);
}

std::optional<std::string> textColumn(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

PowerSession sessionFromRow(SQLite::Statement& row) {
    PowerSession session;
    session.id = storedUuid(row.getColumn(0).getText());
    session.title = row.getColumn(1).getString();
    session.startedAt = dateFromMicros(row.getColumn(2).getInt64());
    if (!row.getColumn(3).isNull()) session.endedAt = dateFromMicros(row.getColumn(3).getInt64());
    session.statusRaw = textColumn(row.getColumn(4));
    session.sourceRaw = textColumn(row.getColumn(5));
    session.appVersion = row.getColumn(6).getString();
    session.schemaVersion = row.getColumn(7).getInt64();
    session.sampleInterval = row.getColumn(8).getDouble();
    session.createdAt = dateFromMicros(row.getColumn(9).getInt64());
    return session;
}

std::vector<PowerSession> sessionRows(SQLite::Statement& query) {
    std::vector<PowerSession> result;
    while (query.executeStep()) result.push_back(sessionFromRow(query));
    return result;
}

// How many samples are read and decoded at a time: about 20 MB of blobs
// for typical samples, however long the session.
constexpr std::size_t sampleBlockSize = 4096;

// A statement stepped through SQLite's own calls, like the columns it reads.
class RowStatement {
public:
    RowStatement(SQLite::Database& db, const std::string& sql) : db_(db.getHandle()) {
        if (const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr); rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    ~RowStatement() { sqlite3_finalize(statement_); }
    RowStatement(const RowStatement&) = delete;
    RowStatement& operator=(const RowStatement&) = delete;

    void bind(int index, const std::string& text) {
        if (const int rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                             SQLITE_TRANSIENT);
            rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    // True on a row, false once done.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(db_, rc);
    }
    sqlite3_stmt* row() const { return statement_; }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Steps through the session's samples in time order, handing each row to `row`.
void eachSampleRow(SQLite::Database& db, const PowerSession& session, const std::function<void(sqlite3_stmt*)>& row) {
    // Samples are appended, so their pages follow one another in the file.
    const StoreReadAhead::SequentialReads sequential(db.getHandle());
    RowStatement query(db,
                       "SELECT id, timestamp, elapsedSeconds, snapshotData, processActivityData, proTelemetryData,"
                       " totalWatts, batteryPercent, acConnected, thermalPressure, maxFanRPM, maxTemperature,"
                       " createdAt FROM samples WHERE sessionID = " + storedID(1) + " ORDER BY timestamp, rowid");
    query.bind(1, session.id.string());
    while (query.step()) row(query.row());
}

// Everything of the current row but its blobs.
void readColumns(sqlite3_stmt* row, const PowerSession& session, PowerSessionSample& sample) {
    const auto optional = [&](int index, auto read) -> std::optional<decltype(read(index))> {
        if (sqlite3_column_type(row, index) == SQLITE_NULL) return std::nullopt;
        return read(index);
    };
    const auto real = [&](int index) { return sqlite3_column_double(row, index); };
    const auto integer = [&](int index) { return static_cast<std::int64_t>(sqlite3_column_int64(row, index)); };
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    sample.id = Uuid::parse(id ? id : "").value_or(Uuid{});
    sample.timestamp = dateFromMicros(integer(1));
    sample.elapsedSeconds = real(2);
    sample.totalWatts = optional(6, real);
    sample.batteryPercent = optional(7, integer);
    sample.acConnected = optional(8, [&](int index) { return sqlite3_column_int(row, index) != 0; });
    sample.thermalPressure = integer(9);
    sample.maxFanRPM = optional(10, integer);
    sample.maxTemperature = optional(11, real);
    sample.createdAt = dateFromMicros(integer(12));
    sample.sessionID = session.id;
}

void readBlobs(sqlite3_stmt* row, PowerSessionSample& sample) {
    assignBlob(sample.snapshotData, row, 3);
    assignBlob(sample.processActivityData, row, 4);
    assignBlob(sample.proTelemetryData, row, 5);
}

std::size_t sampleCount(SQLite::Database& db, const PowerSession& session) {
    SQLite::Statement query(db, "SELECT COUNT(*) FROM samples WHERE sessionID = " + storedID(1));
    query.bind(1, session.id.string());
    return query.executeStep() ? static_cast<std::size_t>(query.getColumn(0).getInt64()) : 0;
}

// Steps through the session's samples in time order, reading each row's
// blobs (and whatever `columns` takes of it) into a block that `sink` gets
// once full. Two blocks alternate, so memory stays bounded however long the
// session: while `sink` works on one on another thread, the next is read,
// and SQLite's reading overlaps the decoding. Blocks reach `sink` one at a
// time and in order; its exception is rethrown here.
template <class Columns>
void readSampleBlocks(SQLite::Database& db, const PowerSession& session, Columns&& columns,
                      const std::function<void(std::span<const PowerSessionSample>)>& sink,
                      std::size_t blockSize = sampleBlockSize) {
    std::array<std::vector<PowerSessionSample>, 2> blocks;  // each grows to a block once, then is refilled
    std::size_t current = 0, filled = 0;
    WorkerPool::Task pending;  // declared after the blocks: waits before they go
    const auto handOn = [&] {
        pending.wait();
        pending = WorkerPool::shared().run(
            [&sink, block = std::span<const PowerSessionSample>(blocks[current]).first(filled)] { sink(block); });
        current ^= 1;
        filled = 0;
    };
    eachSampleRow(db, session, [&](sqlite3_stmt* row) {
        auto& block = blocks[current];
        if (filled == block.size()) block.emplace_back();
        columns(row, block[filled]);
        readBlobs(row, block[filled]);
        if (++filled == blockSize) handOn();
    });
    if (filled > 0) handOn();
    pending.wait();
}

void readSampleBlocks(SQLite::Database& db, const PowerSession& session,
                      const std::function<void(std::span<const PowerSessionSample>)>& sink,
                      std::size_t blockSize = sampleBlockSize) {
    readSampleBlocks(
        db, session, [&](sqlite3_stmt* row, PowerSessionSample& sample) { readColumns(row, session, sample); },
        sink, blockSize);
}

// Blocks for an export, whose lines are built and written while the next
// block is read: the two blocks' buffers are memory touched for the first
// time, a page fault per 4 KB, and for blocks of the usual size those faults
// cost the reading thread a quarter of an export.
constexpr std::size_t exportBlockSize = 512;

// Blocks for a fold beside a running app (a resumed recording): a quarter of
// the usual size keeps its peak memory near the app's own.
constexpr std::size_t foldBlockSize = sampleBlockSize / 4;

// Blocks of a quarter of the usual size, each decoded by as many threads:
// the reading thread first touches the blobs' storage of its two blocks
// only, and that is the one thread every block waits for.
constexpr std::size_t observedBlockSize = sampleBlockSize / 4;

// The session's observations in time order, a block at a time (all of
// them, readable or not), each block decoded on about one thread per
// `perThread` samples while the next is read. The observations are
// refilled block after block and keep their storage, so memory stays
// bounded however long the session.
void observeBlocks(SQLite::Database& db, const PowerSession& session, std::size_t blockSize, std::size_t perThread,
                   const std::function<void(std::span<Observation>)>& block) {
    std::vector<Observation> observations;
    readSampleBlocks(
        db, session,
        [&](std::span<const PowerSessionSample> samples) {
            if (observations.size() < samples.size()) observations.resize(samples.size());
            parallelFor(samples.size(), perThread, [&] {
                return [&](std::size_t i) {
                    thread_local ObservationDecoder decoder;  // its parser and buffer serve every block
                    const PowerSessionSample& stored = samples[i];
                    decoder.observe(stored, stored.snapshotData, blobView(stored.processActivityData),
                                    blobView(stored.proTelemetryData), observations[i]);
                };
            });
            block(std::span<Observation>(observations).first(samples.size()));
        },
        blockSize);
}

// What one reading of a session's samples computes, each part folded block
// after block from the readable observations: its summary and, for a
// report, its timeline and thermal digest.
struct SessionFolds {
    std::optional<PowerSessionMetrics::SummaryFold> summary{};
    std::optional<PowerSessionReportBuilder::TimelineFold> timeline{};
    std::optional<PowerSessionThermalDigestBuilder::Fold> thermal{};
    std::int64_t unreadable = 0;

    PowerSessionSummary summaryResult() {
        PowerSessionSummary result = summary->result();
        result.unreadableSampleCount = unreadable;
        return result;
    }
};

void foldStored(SQLite::Database& db, const PowerSession& session, SessionFolds& folds) {
    if (folds.timeline) folds.timeline->reserve(sampleCount(db, session));
    observeBlocks(db, session, observedBlockSize, 128, [&](std::span<Observation> block) {
        // The readable ones to the front, in order; swapped rather than
        // moved, so that every observation keeps its storage.
        std::size_t readable = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (!block[i].readable()) continue;
            if (i != readable) std::swap(block[readable], block[i]);
            ++readable;
        }
        folds.unreadable += static_cast<std::int64_t>(block.size() - readable);
        const auto observed = std::span<const Observation>(block).first(readable);
        if (folds.summary) folds.summary->add(observed);
        if (folds.timeline) folds.timeline->add(observed);
        if (folds.thermal) folds.thermal->add(observed);
    });
}

// The one place the stored summary is computed, for the cache and the export.
PowerSessionSummary computeSummary(SQLite::Database& db, const PowerSession& session) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session)};
    foldStored(db, session, folds);
    return folds.summaryResult();
}

// Two passes over the samples, the summary first and then the lines, which
// are read and written a block at a time; one read transaction keeps both
// passes on the same rows while another process appends. `keep` runs once
// the lines are written, still inside that transaction.
template <class Summary, class Write, class Keep>
auto exportWith(SQLite::Database& db, const PowerSession& session, Summary&& summaryOf, Write&& write, Keep&& keep) {
    SQLite::Transaction snapshot(db);
    // A first read fixes the rows the transaction sees, before the summary
    // cache is checked against other writers.
    sampleCount(db, session);
    const PowerSessionSummary summary = summaryOf(session);
    auto result = write(summary, [&](const auto& sink) { readSampleBlocks(db, session, sink, exportBlockSize); });
    keep();
    try {
        snapshot.commit();
    } catch (const SQLite::Exception&) {
        // The lines are already written; a failed commit loses at most the
        // digest `keep` stored, which a later read computes again.
    }
    return result;
}

}  // namespace

std::string howToStopRecording(const PowerSession& session) {
    if (session.source() == PowerSessionSource::cli)
        return "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.";
    return "It is recorded by the Pylonix app: press Stop in its Session controls.";
}

SessionRecordedElsewhere::SessionRecordedElsewhere(PowerSession recorded, const std::string& message)
    : PowerSessionStoreError(message), session(std::move(recorded)) {}

namespace {

// How refusals name a session: its title and id.
std::string named(const PowerSession& session) { return session.title + " (" + session.id.string() + ")"; }

}  // namespace

// The locks taken on the abandoned sessions a recovery marked, and the
// sessions: the locks go, with their files, once the marks are committed.
struct PowerSessionStore::Recovery {
    std::vector<RecordingLock> locks;
    std::vector<PowerSession> marked;
    std::optional<PowerSession> live;  // the first session found recorded by a live holder
};

PowerSessionStore::PowerSessionStore(std::string appVersion, std::optional<std::filesystem::path> storeURL,
                                     bool inMemory, SessionDatabase::Access access)
    : appVersion_(std::move(appVersion)),
      file_(inMemory ? std::nullopt : std::optional(storeURL ? *storeURL : defaultStoreURL())),
      db_(SessionDatabase::open(file_, access)),
      dataVersion_(othersChangeCount()) {}

std::filesystem::path PowerSessionStore::defaultStoreURL() {
    return SessionDatabase::defaultDirectory() / "PylonixSessions.store";
}

// ---- queries ---------------------------------------------------------------

std::optional<PowerSession> PowerSessionStore::activeSession() {
    auto active = activeSessions();
    if (active.empty()) return std::nullopt;
    return std::move(active.front());
}

std::vector<PowerSession> PowerSessionStore::activeSessions() {
    SQLite::Statement query(db_, std::string("SELECT ") + sessionColumns + " FROM sessions WHERE " + stillActive +
                                     " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::sessions() {
    SQLite::Statement query(db_, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::vector<PowerSession> PowerSessionStore::completedSessions() {
    SQLite::Statement query(db_, std::string("SELECT ") + sessionColumns +
                                     " FROM sessions WHERE NOT " + stillActive +
                                     " ORDER BY startedAt DESC, rowid DESC");
    return sessionRows(query);
}

std::optional<PowerSession> PowerSessionStore::session(const Uuid& id) {
    SQLite::Statement query(db_, std::string("SELECT ") + sessionColumns + " FROM sessions WHERE " + sameID(1));
    query.bind(1, id.string());
    if (!query.executeStep()) return std::nullopt;
    return sessionFromRow(query);
}

std::vector<PowerSessionSample> PowerSessionStore::samples(const PowerSession& session) {
    std::vector<PowerSessionSample> result;
    eachSampleRow(db_, session, [&](sqlite3_stmt* row) {
        PowerSessionSample& sample = result.emplace_back();
        readColumns(row, session, sample);
        readBlobs(row, sample);
    });
    return result;
}

// ---- listing ---------------------------------------------------------------

void PowerSessionStore::listSessions(const std::function<void(std::span<const ListedSession>)>& block) {
    noticeOtherWriters();
    struct Row {
        PowerSession session;
        std::optional<std::int64_t> kept;  // the row of its kept summary
    };
    // Ended sessions not summarised yet are summarised and kept outside the
    // read, once (a store that cannot keep them computes them below).
    std::vector<PowerSession> unkept;
    for (bool summarisedFirst = false;; summarisedFirst = true) {
        for (const auto& session : unkept) (void)summary(session);
        // One read: the rows and their summaries as of one moment.
        SQLite::Transaction snapshot(db_);
        std::vector<Row> rows;
        {
            SQLite::Statement query(db_, std::string("SELECT ") + sessionColumns + ", " +
                                             SessionDigests::keptSummaryRow(db_) +
                                             " FROM sessions ORDER BY startedAt DESC, rowid DESC");
            while (query.executeStep()) {
                const SQLite::Column kept = query.getColumn(10);
                rows.push_back({sessionFromRow(query), kept.isNull() ? std::nullopt : std::optional(kept.getInt64())});
            }
        }
        if (!summarisedFirst && sqlite3_db_readonly(db_.getHandle(), "main") != 1) {
            for (const auto& row : rows)
                if (!row.kept && SessionDigests::keeps(row.session)) unkept.push_back(row.session);
            if (!unkept.empty()) continue;  // the read ends with `snapshot`
        }

        std::optional<SessionDigests::KeptSummaries> keptSummaries;
        if (std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.kept.has_value(); }))
            keptSummaries.emplace(db_);
        // Two blocks alternate, their storage reused: while the pool decodes
        // the summaries of one, the next is read and the one before handed on.
        struct Block {
            std::vector<ListedSession> listed;
            std::vector<std::string> bytes;
            std::vector<char> decoded;
            std::size_t count = 0;
        };
        std::array<Block, 2> blocks;
        WorkerPool::Task decoding;  // declared after the blocks: waited for before they go
        const auto handOn = [&](Block& done) {
            // An active session's, or one whose summary could not be kept or read.
            for (std::size_t i = 0; i < done.count; ++i)
                if (!done.decoded[i]) done.listed[i].summary = summary(done.listed[i].session);
            block(std::span<const ListedSession>(done.listed).first(done.count));
        };
        for (std::size_t from = 0, current = 0; from < rows.size(); from += listingBlockSize, current ^= 1) {
            Block& next = blocks[current];
            next.count = std::min(listingBlockSize, rows.size() - from);
            next.listed.resize(next.count);
            next.bytes.resize(next.count);
            next.decoded.resize(next.count);
            for (std::size_t i = 0; i < next.count; ++i) {
                Row& row = rows[from + i];
                next.listed[i].session = std::move(row.session);
                next.decoded[i] = row.kept && keptSummaries->read(*row.kept, next.bytes[i]);
            }
            decoding.wait();
            decoding = WorkerPool::shared().run([&next] {
                parallelFor(next.count, 16, [&] {
                    return [&](std::size_t i) {
                        if (!next.decoded[i]) return;
                        auto summary = SessionDigests::decodeSummary(next.bytes[i]);
                        next.decoded[i] = summary.has_value();
                        if (summary) next.listed[i].summary = std::move(*summary);
                    };
                });
            });
            if (from > 0) handOn(blocks[current ^ 1]);
        }
        decoding.wait();
        if (!rows.empty()) handOn(blocks[((rows.size() - 1) / listingBlockSize) & 1]);
        snapshot.commit();
        return;
    }
}

// ---- changes ---------------------------------------------------------------

PowerSession PowerSessionStore::startSession(const std::optional<std::string>& title, PowerSessionSource source,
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
    SQLite::Statement insert(db_, std::string("INSERT INTO sessions (") + sessionColumns +
                                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, session.id.string());
    insert.bindNoCopy(2, session.title);
    insert.bind(3, micros(session.startedAt));
    bindOptional(insert, 4, session.endedAt);
    bindOptional(insert, 5, session.statusRaw);
    bindOptional(insert, 6, session.sourceRaw);
    insert.bindNoCopy(7, session.appVersion);
    insert.bind(8, static_cast<std::int64_t>(session.schemaVersion));
    insert.bind(9, session.sampleInterval);
    insert.bind(10, micros(session.createdAt));
    insert.exec();
    transaction.commit();

    recovered_ = finishRecovery(recovery);
    if (lock) recording_.insert_or_assign(session.id, std::move(*lock));
    return session;
}

PowerSessionStore::Recovery PowerSessionStore::markAbandoned(const std::vector<PowerSession>& active) {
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

std::vector<PowerSession> PowerSessionStore::finishRecovery(Recovery& recovery) {
    for (auto& lock : recovery.locks) lock.retire();
    for (auto& interrupted : recovery.marked) {
        forget(interrupted.id);
        if (auto stored = this->session(interrupted.id)) interrupted = std::move(*stored);
    }
    return std::move(recovery.marked);
}

std::vector<PowerSession> PowerSessionStore::recoverAbandonedSessions() {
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

std::optional<PowerSession> PowerSessionStore::resumeActiveSession() {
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

RecordingOwner PowerSessionStore::recordingOwner(const PowerSession& session) {
    if (!file_ || recording_.contains(session.id)) return RecordingOwner::thisStore;
    return RecordingLock::held(*file_, session.id) ? RecordingOwner::otherProcess : RecordingOwner::nobody;
}

void PowerSessionStore::releaseRecording(const PowerSession& session) {
    const auto held = recording_.find(session.id);
    if (held == recording_.end()) return;
    held->second.retire();
    recording_.erase(held);
}

SessionProgress PowerSessionStore::progress(const PowerSession& session) {
    SQLite::Statement query(db_, "SELECT COUNT(*), MAX(timestamp) FROM samples WHERE sessionID = " + storedID(1));
    query.bind(1, session.id.string());
    SessionProgress result;
    if (query.executeStep()) {
        result.sampleCount = query.getColumn(0).getInt64();
        if (!query.getColumn(1).isNull()) result.lastSampleAt = dateFromMicros(query.getColumn(1).getInt64());
    }
    return result;
}

bool PowerSessionStore::isTransientError(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite) return false;
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL;
}

bool PowerSessionStore::isDiskFull(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    return sqlite && (sqlite->getErrorCode() & 0xff) == SQLITE_FULL;
}

std::string PowerSessionStore::normalizedTitle(const std::optional<std::string>& title, Date startedAt) {
    if (title) {
        const std::string_view trimmed = trimUnicodeSpace(*title);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "Power Session " + LocalDateText::mediumDateShortTime(startedAt);
}

void PowerSessionStore::stopSession(PowerSession& session, Date endedAt) {
    endSession(session, PowerSessionStatus::completed, endedAt);
}

void PowerSessionStore::interruptSession(PowerSession& session, Date endedAt) {
    endSession(session, PowerSessionStatus::interrupted, endedAt);
}

void PowerSessionStore::endSession(PowerSession& session, PowerSessionStatus status, Date endedAt) {
    SQLite::Statement update(db_, "UPDATE sessions SET statusRaw = ?1, endedAt = ?2 WHERE " + sameID(3) + " AND " +
                                      stillActive);
    update.bind(1, std::string(rawValue(status)));
    update.bind(2, micros(endedAt));
    update.bind(3, session.id.string());
    update.exec();
    forget(session.id);
    releaseRecording(session);
    checkInPlace();
    if (auto stored = this->session(session.id)) session = std::move(*stored);
}

void PowerSessionStore::checkInPlace() {
    int moved = 0;
    if (file_ && sqlite3_file_control(db_.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        throw SessionStoreMoved("The session store \"" + file_->string() +
                                "\" was moved or removed during the recording: the samples since then could not be "
                                "kept.");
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
    checkInPlace();
    return sample;
}

void PowerSessionStore::eachObservationBlock(const PowerSession& session,
                                             const std::function<void(std::span<const Observation>)>& block) {
    observeBlocks(db_, session, foldBlockSize, 512, block);
}

void PowerSessionStore::deleteSession(const PowerSession& session, bool recordedByCaller) {
    // Its recorder holds its lock: a live one elsewhere keeps it; one that is
    // gone leaves the lock to this delete, which removes its file.
    std::optional<RecordingLock> lock;
    if (file_ && !recording_.contains(session.id)) {
        lock = RecordingLock::take(*file_, session.id);
        // The recorder of an ended session may not have let go yet: it is no refusal.
        if (!lock && !recordedByCaller)
            if (auto stored = this->session(session.id); stored && stored->status() == PowerSessionStatus::active)
                throw SessionRecordedElsewhere(*stored, "The session " + named(*stored) +
                                                            " is being recorded. Stop it before deleting it.");
    }
    // The session row goes alone, in one short statement, so every reader
    // sees the session gone at once; the foreign key's cascade would take
    // its samples in the same transaction and hold the write lock for
    // seconds in a long session, while a recorder's append waits.
    {
        db_.exec("PRAGMA foreign_keys = OFF");  // outside any transaction, as it must be
        struct Restore {
            SQLite::Database& db;
            ~Restore() { db.exec("PRAGMA foreign_keys = ON"); }
        } restore{db_};
        SQLite::Statement remove(db_, "DELETE FROM sessions WHERE " + sameID(1));
        remove.bind(1, session.id.string());
        remove.exec();
    }
    forget(session.id);
    releaseRecording(session);
    if (lock) lock->retire();
    removeOrphanedSamples();
}

void PowerSessionStore::removeOrphanedSamples() {
    // Its samples, and those a delete cut short by a crash left behind, go
    // a bounded batch per transaction.
    std::vector<std::string> orphans;
    {
        SQLite::Statement query(db_,
                                "SELECT DISTINCT sessionID FROM samples WHERE sessionID NOT IN (SELECT id FROM sessions)");
        while (query.executeStep()) orphans.push_back(query.getColumn(0).getString());
    }
    SQLite::Statement batch(db_,
                            "DELETE FROM samples WHERE rowid IN"
                            " (SELECT rowid FROM samples WHERE sessionID = ? LIMIT " +
                                std::to_string(deleteBatchRows) + ")");
    // The pages each batch freed go back to the file system before the next
    // batch: moving pages into the free ones searches the list of free
    // pages, which must stay short (all of a long session's at once cost
    // minutes of CPU).
    const auto releaseFreePages = [&] {
        while (SessionDatabase::releaseFreePages(db_)) {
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

// ---- caches ----------------------------------------------------------------

void PowerSessionStore::forget(const Uuid& id) {
    summaryCache_.erase(id);
    reportCache_.erase(id);
}

long long PowerSessionStore::othersChangeCount() {
    // Asked at every poll for as long as the app runs: prepared once, and
    // reset at once, so no read stays open between checks.
    if (!dataVersionQuery_) dataVersionQuery_.emplace(db_, "PRAGMA data_version");
    ResetAfterUse reset{*dataVersionQuery_};
    dataVersionQuery_->executeStep();
    return dataVersionQuery_->getColumn(0).getInt64();
}

void PowerSessionStore::noticeOtherWriters() {
    // Another connection's commit moves the counter; which sessions it
    // touched is unknown, so every entry goes.
    const long long version = othersChangeCount();
    if (version == dataVersion_) return;
    dataVersion_ = version;
    summaryCache_.clear();
    reportCache_.clear();
}

std::optional<PowerSessionReport> PowerSessionStore::storedReport(const PowerSession& session) {
    if (!SessionDigests::keeps(session)) return std::nullopt;
    auto digest = SessionDigests::read(db_, session);
    if (!digest) {
        // Inside another transaction (an export's) the digest is computed
        // and handed to it to keep once done: writing now would hold the
        // file for the whole export, and a refused export writes nothing.
        const bool keep = sqlite3_get_autocommit(db_.getHandle()) != 0;
        std::optional<SQLite::Transaction> snapshot;
        if (keep) snapshot.emplace(db_);
        SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session),
                           .timeline = PowerSessionReportBuilder::TimelineFold(),
                           .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
        foldStored(db_, session, folds);
        digest.emplace(SessionDigest{.summary = folds.summaryResult(),
                                     .timeline = folds.timeline->result(reportTimelinePoints),
                                     .thermalDigest = folds.thermal->result()});
        if (keep) {
            // Fails, and is dropped, when another process changed the file
            // since the samples were read.
            SessionDigests::write(db_, session, *digest);
            try {
                snapshot->commit();
            } catch (const SQLite::Exception&) {
            }
        } else {
            unkeptDigest_.emplace(session.id, *digest);
        }
    }
    return PowerSessionReportBuilder::assemble(session, digest->summary, std::move(digest->timeline),
                                               digest->thermalDigest);
}

PowerSessionSummary PowerSessionStore::summary(const PowerSession& session) {
    noticeOtherWriters();
    if (auto cached = summaryCache_.find(session.id); cached != summaryCache_.end()) return cached->second;
    if (auto kept = SessionDigests::readSummary(db_, session)) return summaryCache_.emplace(session.id, std::move(*kept)).first->second;
    if (auto stored = storedReport(session)) {
        summaryCache_.emplace(session.id, stored->summary);
        reportCache_.emplace(session.id, *stored);
        return stored->summary;
    }
    PowerSessionSummary computed = computeSummary(db_, session);
    summaryCache_.emplace(session.id, computed);
    return computed;
}

PowerSessionReport PowerSessionStore::report(const PowerSession& session) {
    noticeOtherWriters();
    if (auto cached = reportCache_.find(session.id); cached != reportCache_.end()) return cached->second;
    if (auto stored = storedReport(session)) {
        summaryCache_.insert_or_assign(session.id, stored->summary);
        reportCache_.emplace(session.id, *stored);
        return *stored;
    }
    // One decoding pass serves the report and, when it is not cached yet,
    // the summary inside it.
    auto cachedSummary = summaryCache_.find(session.id);
    SessionFolds folds{.timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    if (cachedSummary == summaryCache_.end()) folds.summary.emplace(session);
    foldStored(db_, session, folds);
    if (cachedSummary == summaryCache_.end())
        cachedSummary = summaryCache_.emplace(session.id, folds.summaryResult()).first;
    PowerSessionReport computed = PowerSessionReportBuilder::assemble(
        session, cachedSummary->second, folds.timeline->result(reportTimelinePoints), folds.thermal->result());
    reportCache_.emplace(session.id, computed);
    return computed;
}

// ---- export ----------------------------------------------------------------

void PowerSessionStore::keepUnkeptDigest(const PowerSession& session) {
    if (unkeptDigest_ && unkeptDigest_->first == session.id) SessionDigests::write(db_, session, unkeptDigest_->second);
    unkeptDigest_.reset();
}

PowerSessionExportText PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt) {
    unkeptDigest_.reset();
    return exportWith(
        db_, session, [&](const PowerSession& s) { return summary(s); },
        [&](const PowerSessionSummary& summary, const auto& samples) {
            return PowerSessionExport::text(appVersion_, exportedAt, session, summary, samples);
        },
        [&] { keepUnkeptDigest(session); });
}

PowerSessionExportCounts PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt,
                                                        const std::filesystem::path& output) {
    // Opened, or refused, before a row is read.
    ExportTarget target(output, file_);
    unkeptDigest_.reset();
    return exportWith(
        db_, session, [&](const PowerSession& s) { return summary(s); },
        [&](const PowerSessionSummary& summary, const auto& samples) {
            return PowerSessionExport::file(target, appVersion_, exportedAt, session, summary, samples);
        },
        [&] { keepUnkeptDigest(session); });
}

}  // namespace pylonix
