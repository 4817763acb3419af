#include "Sessions/Store/StoreSampleScans.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "Sessions/Store/StoreReadAhead.h"
#include "Sessions/Store/StoreRows.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/WorkerPool.h"

namespace pylonix {

namespace {

// Sample rows are read through SQLite's own calls (RowStatement): 7 % of
// the reading thread's instructions in a long scan went to SQLite::Column.

// Copies column `index` of the current row into `target`, keeping its
// storage: blocks of samples are refilled row after row without allocating.
void assignBlob(std::string& target, sqlite3_stmt* row, int index) {
    const std::string_view bytes = columnBytes(row, index);
    const std::size_t size = bytes.size();
    // A quarter more than needed: the blobs of later rows are a little longer
    // now and then, and growing a string by a few bytes each time is a
    // free and a malloc that cost a sixth of an export.
    if (target.capacity() < size) {
        target.clear();
        target.reserve(size + size / 4);
    }
    target.assign(bytes);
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

// A session's sample rows in time order, its id bound first.
std::string sampleRowsSQL() {
    return "SELECT id, timestamp, elapsedSeconds, snapshotData, processActivityData, proTelemetryData,"
           " totalWatts, batteryPercent, acConnected, thermalPressure, maxFanRPM, maxTemperature,"
           " createdAt FROM samples WHERE sessionID = " + storedID(1) + " ORDER BY timestamp, rowid";
}

// Steps through the session's samples in time order, handing each row to `row`.
void eachSampleRow(SQLite::Database& db, const PowerSession& session, const std::function<void(sqlite3_stmt*)>& row) {
    // Samples are appended, so their pages follow one another in the file.
    const StoreReadAhead::SequentialReads sequential(db.getHandle());
    RowStatement query(db, sampleRowsSQL());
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

// Two blocks of samples filled in turns on the reading thread: once one is
// full it goes to `sink` on a pool thread while the other is filled, so
// SQLite's reading overlaps the work on the block before. The blocks keep
// their storage, and their samples' blobs theirs, from one use to the next.
// Blocks reach `sink` one at a time and in order: a block handed on is
// refilled only once `sink` is done with it.
class BlockHandOff {
public:
    using Sink = std::function<void(std::span<const PowerSessionSample>)>;

    // `filled` samples of `one` are read already (a full block is handed on at once).
    // REQUIRES: blockSize > 0, filled <= blockSize and <= one.size(); `one`,
    // `other` and `sink` outlive this; `sink` touches no block but its own.
    BlockHandOff(std::vector<PowerSessionSample>& one, std::vector<PowerSessionSample>& other, const Sink& sink,
                 std::size_t blockSize, std::size_t filled = 0)
        : blocks_{&one, &other}, sink_(sink), blockSize_(blockSize), filled_(filled) {
        assert(blockSize > 0 && filled <= blockSize && filled <= one.size());
        if (filled_ == blockSize_) handOn();
    }
    // Waits for the block handed on last: once reading failed, that is all
    // (what `sink` threw is rethrown by finish() alone).
    ~BlockHandOff() = default;
    BlockHandOff(const BlockHandOff&) = delete;
    BlockHandOff& operator=(const BlockHandOff&) = delete;

    // The sample to read the next row into, then count with added().
    // REQUIRES: the thread that made this; not after finish().
    PowerSessionSample& next() {
        assert(!finished_);
        std::vector<PowerSessionSample>& block = *blocks_[current_];
        if (filled_ == block.size()) block.emplace_back();
        return block[filled_];
    }
    // REQUIRES: the thread that made this, once after each next().
    void added() {
        assert(!finished_ && filled_ < blocks_[current_]->size());
        if (++filled_ == blockSize_) handOn();
    }
    // Hands on what is left and waits until `sink` is done with every
    // block; rethrows the first exception of `sink`.
    // REQUIRES: the thread that made this, once.
    void finish() {
        assert(!finished_);
        finished_ = true;
        if (filled_ > 0) handOn();
        pending_.wait();
    }

private:
    void handOn() {
        pending_.wait();  // `sink` is done with the other block
        pending_ = WorkerPool::shared().run(
            [&sink = sink_, block = std::span<const PowerSessionSample>(*blocks_[current_]).first(filled_)] {
                sink(block);
            });
        current_ ^= 1;
        filled_ = 0;
    }

    std::array<std::vector<PowerSessionSample>*, 2> blocks_;
    const Sink& sink_;
    const std::size_t blockSize_;
    std::size_t current_ = 0, filled_;
    bool finished_ = false;
    WorkerPool::Task pending_;  // last: waited for before the rest goes
};

// `samples` decoded into `observations` (grown to fit, keeping their
// storage) on about one thread per `perThread` of them, the caller's among
// them.
// REQUIRES: nothing else uses `samples` or `observations` meanwhile.
std::span<Observation> decodeOnPool(std::span<const PowerSessionSample> samples, std::size_t perThread,
                                    std::vector<Observation>& observations) {
    if (observations.size() < samples.size()) observations.resize(samples.size());
    parallelFor(samples.size(), perThread, [&] {
        return [&](std::size_t i) {
            thread_local ObservationDecoder decoder;  // its parser and buffer serve every block
            const PowerSessionSample& stored = samples[i];
            decoder.observe(stored, stored.snapshotData, blobView(stored.processActivityData),
                            blobView(stored.proTelemetryData), observations[i]);
        };
    });
    return std::span<Observation>(observations).first(samples.size());
}

}  // namespace

std::size_t sampleCount(SQLite::Database& db, const PowerSession& session) {
    SQLite::Statement query(db, "SELECT COUNT(*) FROM samples WHERE sessionID = " + storedID(1));
    query.bind(1, session.id.string());
    return query.executeStep() ? static_cast<std::size_t>(query.getColumn(0).getInt64()) : 0;
}

struct SessionObserver::State {
    State(SQLite::Database& db, std::size_t size) : query(db, sampleRowsSQL()), blockSize(size) {}
    RowStatement query;
    const std::size_t blockSize;
    // The samples of the sessions held, each refilled group after group.
    std::vector<std::vector<PowerSessionSample>> held;
    std::vector<std::size_t> heldCount;
    // A session longer than a block: its next block beside the one held,
    // and the observations of either.
    std::vector<PowerSessionSample> longer;
    std::vector<Observation> observations;
};

SessionObserver::SessionObserver(SQLite::Database& db, std::size_t blockSize)
    : state_(std::make_unique<State>(db, blockSize)) {
    assert(blockSize > 0);
}
SessionObserver::~SessionObserver() = default;

void SessionObserver::observeEach(std::span<const PowerSession> sessions,
                                  const std::function<void(std::size_t, const Blocks&)>& each) {
    State& s = *state_;
    std::size_t first = 0;  // of the sessions held
    std::size_t heldSamples = 0;
    // The sessions from `first` to `end`, held, decoded and handed on, a
    // session to a thread.
    const auto handOn = [&](std::size_t end) {
        WorkerPool::shared().forEach(end - first, 1, [&](std::size_t k) {
            thread_local ObservationDecoder decoder;  // its parser and buffer serve every session
            thread_local std::vector<Observation> observations;
            const std::vector<PowerSessionSample>& samples = s.held[k];
            const std::size_t count = s.heldCount[k];
            if (observations.size() < count) observations.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                decoder.observe(samples[i], samples[i].snapshotData, blobView(samples[i].processActivityData),
                                blobView(samples[i].proTelemetryData), observations[i]);
            each(first + k, [&](const std::function<void(std::span<Observation>)>& block) {
                if (count > 0) block(std::span<Observation>(observations).first(count));
            });
        });
        first = end;
        heldSamples = 0;
    };
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::size_t k = i - first;
        if (s.held.size() <= k) {
            s.held.emplace_back();
            s.heldCount.push_back(0);
        }
        std::vector<PowerSessionSample>& samples = s.held[k];
        std::size_t filled = 0;
        bool longer = false;  // than a block: the query stands on the row after it
        s.query.reset();
        s.query.bind(1, sessions[i].id.string());
        while (s.query.step()) {
            if (filled == s.blockSize) {
                longer = true;
                break;
            }
            if (filled == samples.size()) samples.emplace_back();
            readColumns(s.query.row(), sessions[i], samples[filled]);
            readBlobs(s.query.row(), samples[filled]);
            ++filled;
        }
        s.heldCount[k] = filled;
        if (longer) {
            // The sessions held before it go first. Then it is read on from
            // the row the query stands on, each row once, the block held
            // being its first, and each block is decoded on the pool while
            // the next is read, as a report decodes a long session.
            handOn(i);
            bool read = false;
            each(i, [&](const std::function<void(std::span<Observation>)>& block) {
                assert(!read);  // the query is read through once
                read = true;
                const BlockHandOff::Sink decode = [&](std::span<const PowerSessionSample> some) {
                    block(decodeOnPool(some, observedPerThread, s.observations));
                };
                // Its pages follow one another in the file, as a report reads them.
                const StoreReadAhead::SequentialReads sequential(sqlite3_db_handle(s.query.row()));
                BlockHandOff blocks(samples, s.longer, decode, s.blockSize, filled);
                do {
                    PowerSessionSample& sample = blocks.next();
                    readColumns(s.query.row(), sessions[i], sample);
                    readBlobs(s.query.row(), sample);
                    blocks.added();
                } while (s.query.step());
                blocks.finish();
            });
            first = i + 1;
        } else {
            heldSamples += filled;
        }
        s.query.reset();  // no read left open between sessions
        if (heldSamples >= observedGroupSize) handOn(i + 1);
    }
    handOn(sessions.size());
}

std::vector<PowerSessionSample> allSamples(SQLite::Database& db, const PowerSession& session) {
    std::vector<PowerSessionSample> result;
    eachSampleRow(db, session, [&](sqlite3_stmt* row) {
        PowerSessionSample& sample = result.emplace_back();
        readColumns(row, session, sample);
        readBlobs(row, sample);
    });
    return result;
}

void readSampleBlocks(SQLite::Database& db, const PowerSession& session,
                      const std::function<void(std::span<const PowerSessionSample>)>& sink, std::size_t blockSize) {
    std::array<std::vector<PowerSessionSample>, 2> blocks;
    BlockHandOff handOff(blocks[0], blocks[1], sink, blockSize);  // after the blocks: waits before they go
    eachSampleRow(db, session, [&](sqlite3_stmt* row) {
        PowerSessionSample& sample = handOff.next();
        readColumns(row, session, sample);
        readBlobs(row, sample);
        handOff.added();
    });
    handOff.finish();
}

void observeBlocks(SQLite::Database& db, const PowerSession& session, std::size_t blockSize, std::size_t perThread,
                   const std::function<void(std::span<Observation>)>& block) {
    std::vector<Observation> observations;
    readSampleBlocks(
        db, session,
        [&](std::span<const PowerSessionSample> samples) { block(decodeOnPool(samples, perThread, observations)); },
        blockSize);
}

}  // namespace pylonix
