// The list of sessions with their summaries, read a block at a time.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/SessionDigests.h"
#include "Sessions/Store/StoreRows.h"

namespace pylonix {

namespace {

// Drops the kept summaries in `rows` (found damaged) and empties it.
void dropKeptSummaries(SQLite::Database& db, std::vector<std::int64_t>& rows) {
    if (rows.empty()) return;
    // Best effort: a store busy or full now finds them damaged again later.
    try {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement drop(db, "DELETE FROM sessionSummaries WHERE rowid = ?");
        for (const std::int64_t row : rows) {
            drop.bind(1, row);
            drop.exec();
            drop.reset();
        }
        transaction.commit();
    } catch (const SQLite::Exception&) {
    }
    rows.clear();
}

// A session as the list reads it, with what is kept of it.
struct ListingRow {
    PowerSession session;
    std::optional<std::int64_t> kept;  // the row of its kept summary
    std::optional<PowerSessionListFigures> figures;
    bool printedKept = false;  // its printed summary is kept in that row
    std::string printedSummary{};  // computed here when not kept
    std::int64_t sessionRow = 0;  // sessions.rowid: of two started at once, the later added lists first
    bool damaged = false;  // what is kept of it is not what this build writes
};

// The list's queries, built in one place from the session's columns and
// what KeptSummaries reads of the summary kept beside each, with where each
// part of a row is.
struct ListingQueries {
    // The session's columns, then the kept summary's (its row, its figures,
    // what it keeps printed), then the session's row.
    static constexpr int session = 0;
    static constexpr int kept = session + sessionColumnCount;
    static constexpr int figures = kept + 1;
    static constexpr int printed = figures + static_cast<int>(KeptSummaries::figureColumns.size());
    static constexpr int sessionRow = kept + KeptSummaries::Listing::count;
    static constexpr int count = sessionRow + 1;
    static_assert(printed + 1 == sessionRow, "what is kept printed is the kept summary's last column");

    explicit ListingQueries(SQLite::Database& db, bool printed) {
        const KeptSummaries::Listing kept = KeptSummaries::listing(db, printed);
        // The session's columns by their table, as the kept row has some of the same names.
        std::string columns = std::string("sessions.") + sessionColumns;
        for (std::size_t at = 0; (at = columns.find(", ", at)) != std::string::npos; at += 2)
            columns.insert(at + 2, "sessions.");
        // Ordered by the caller rather than by SQLite, whose sorter copied
        // every row's columns into a record and back: a fifth of a year's list.
        rows = "SELECT " + columns + ", " + kept.columns + ", sessions.rowid FROM sessions" + kept.join;
        unkept = "SELECT " + columns + " FROM sessions" + kept.join + " WHERE " + kept.row +
                 " IS NULL AND sessions.statusRaw IN ('completed', 'interrupted')";
    }
    // Every session, with what is kept of it (count columns).
    std::string rows;
    // The sessions whose digest is kept (ended) with no summary kept beside
    // it, by the summaries' index alone.
    std::string unkept;
};

// Throws unless `query` reads the columns it is read at.
void checkColumns(const RowStatement& query, int count) {
    if (sqlite3_column_count(query.row()) != count) throw std::logic_error("a list query's columns are not its reader's");
}

// Every session with what is kept of it, in the store's order, within the
// caller's read.
std::vector<ListingRow> readRows(SQLite::Database& db, const ListingQueries& queries) {
    std::vector<ListingRow> rows;
    // Made at its size at once: a year's rows are half a megabyte.
    SQLite::Statement count(db, "SELECT count(*) FROM sessions");
    if (count.executeStep()) rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));
    // No session has more samples than the table has rows, which number no
    // more than its highest row: found from the key alone.
    SQLite::Statement highest(db, "SELECT max(rowid) FROM samples");
    const std::int64_t sampleRows = highest.executeStep() ? highest.getColumn(0).getInt64() : 0;
    RowStatement query(db, queries.rows);
    checkColumns(query, ListingQueries::count);
    while (query.step()) {
        sqlite3_stmt* const row = query.row();
        const auto printedKept = static_cast<KeptSummaries::Printed>(sqlite3_column_int(row, ListingQueries::printed));
        PowerSession session = sessionFromRow(row);
        std::optional<PowerSessionListFigures> figures;
        bool sound = KeptSummaries::soundFigures(row, ListingQueries::kept) &&
                     printedKept != KeptSummaries::Printed::damaged;
        if (sound) figures = KeptSummaries::listFigures(row, ListingQueries::figures);
        // Of the types this build writes but not what a summary of this
        // session can hold: written by other hands too.
        if (figures && !KeptSummaries::plausible(*figures, KeptSummaries::spanOf(session), sampleRows)) {
            sound = false;
            figures.reset();
        }
        rows.push_back({std::move(session),
                        sqlite3_column_type(row, ListingQueries::kept) == SQLITE_NULL
                            ? std::nullopt
                            : std::optional<std::int64_t>(sqlite3_column_int64(row, ListingQueries::kept)),
                        std::move(figures), sound && printedKept == KeptSummaries::Printed::kept, {},
                        sqlite3_column_int64(row, ListingQueries::sessionRow), !sound});
    }
    return rows;
}

// The ended sessions with no summary kept, found before any read.
std::vector<PowerSession> unkeptSessions(SQLite::Database& db, const ListingQueries& queries) {
    RowStatement query(db, queries.unkept);
    checkColumns(query, sessionColumnCount);
    return sessionRows(query);
}

}  // namespace

void PowerSessionStore::listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block,
                                     const std::function<bool(const PowerSession&)>& printable,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
    impl_->noticeOtherWriters();
    SQLite::Database& db = impl_->connection.db;
    const bool writable = sqlite3_db_readonly(db.getHandle(), "main") != 1;
    const ListingQueries queries(db, printed);
    // Keeping what is missing: ended sessions not summarised yet are
    // summarised and kept outside the read, once (a store that cannot keep
    // them computes them below).
    if (writable) impl_->keepDigests(unkeptSessions(db, queries), progress);
    // Reading: the rows and what is kept of them as of one moment.
    std::optional<SQLite::Transaction> snapshot(std::in_place, db);
    std::vector<ListingRow> rows = readRows(db, queries);
    std::vector<std::int64_t> damaged;
    if (writable) {
        // Kept rows found damaged are dropped after the read, and kept again
        // from the session's digest before a second one.
        std::vector<PowerSession> unkept;
        for (const ListingRow& row : rows) {
            if (!row.damaged) continue;
            damaged.push_back(*row.kept);
            if (SessionDigests::keeps(row.session)) unkept.push_back(row.session);
        }
        if (!damaged.empty()) {
            snapshot.reset();
            dropKeptSummaries(db, damaged);
            impl_->keepDigests(unkept, progress);
            snapshot.emplace(db);
            rows = readRows(db, queries);
        }
    }
    {
        // Emitting, newest first.
        std::vector<std::size_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const ListingRow& x = rows[a];
            const ListingRow& y = rows[b];
            return x.session.startedAt != y.session.startedAt ? x.session.startedAt > y.session.startedAt
                                                              : x.sessionRow > y.sessionRow;
        });

        // An active session's summary, or one that could not be kept or
        // read as a list needs it, is computed before the first block: a
        // printed list then knows whether it prints whole before any of it
        // goes out.
        bool printsWhole = printed;
        // Told as the keeping above is: a store that cannot be written
        // computes them all here.
        const auto uncomputed = [&](const ListingRow& row) { return !row.figures || (printed && !row.printedKept); };
        const auto toCompute = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), uncomputed));
        std::size_t done = 0;
        for (ListingRow& row : rows) {
            if (uncomputed(row)) {
                if (progress && done > 0 && done % keepingBlockSize == 0) progress(done, toCompute);
                ++done;
                const PowerSessionSummary& computed = summary(row.session);
                row.figures = PowerSessionListFigures::of(computed);
                if (printed) row.printedSummary = KeptSummaries::printedSummary(computed).value_or("");
                row.printedKept = false;
            }
            if (printsWhole && ((!row.printedKept && row.printedSummary.empty()) || (printable && !printable(row.session))))
                printsWhole = false;
        }
        if (progress && toCompute > 0) progress(toCompute, toCompute);

        std::optional<KeptSummaries::PrintedReader> keptSummaries;
        if (printsWhole && std::any_of(rows.begin(), rows.end(), [](const ListingRow& row) { return row.printedKept; }))
            keptSummaries.emplace(db);
        std::vector<ListedSession> listed;
        for (std::size_t from = 0; from < rows.size(); from += listingBlockSize) {
            listed.resize(std::min(listingBlockSize, rows.size() - from));
            for (std::size_t i = 0; i < listed.size(); ++i) {
                ListingRow& row = rows[order[from + i]];
                ListedSession& item = listed[i];
                item.session = std::move(row.session);
                item.figures = std::move(*row.figures);
                if (!printsWhole) {
                    item.printedSummary.clear();
                } else if (!row.printedKept) {
                    item.printedSummary = std::move(row.printedSummary);
                } else {
                    keptSummaries->read(*row.kept, item.printedSummary);
                    if (!KeptSummaries::soundPrinted(item.printedSummary, item.figures)) {
                        // Printed again from the summary (the digest's when
                        // the kept one cannot be read), and the row dropped
                        // once the read is over.
                        if (writable) damaged.push_back(*row.kept);
                        item.printedSummary = KeptSummaries::printedSummary(summary(item.session)).value_or("");
                    }
                }
            }
            block(listed);
        }
        keptSummaries.reset();
    }
    snapshot->commit();
    dropKeptSummaries(db, damaged);
}

}  // namespace pylonix
