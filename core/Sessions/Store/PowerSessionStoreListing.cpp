// The list of sessions with their summaries, read a block at a time.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Records/PowerSessionSummary.h"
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
    std::optional<std::int64_t> summaryRow;  // the row of its kept summary
    std::optional<PowerSessionListFigures> figures;
    bool printedInRow = false;  // its printed summary is read from that row
    std::string printedSummary{};  // computed here when not kept
    std::int64_t sessionRow = 0;  // sessions.rowid: of two started at once, the later added lists first
    bool damaged = false;  // what is kept of it is not what this build writes
    bool stale = false;    // kept by an earlier build without what a list reads
};

// The list's queries, built in one place from the session's columns and
// what KeptSummaries reads of the summary kept beside each, with where each
// part of a row is.
struct ListingQueries {
    // The session's columns, then the kept summary's (its row, its figures,
    // what it keeps printed), then the session's row.
    // Positions from counts alone: the SQL they index is built at run time,
    // so the check that it reads `count` columns is checkColumns(), on every
    // read (a column added to the SQL and not to a count fails each listing).
    static constexpr int session = 0;
    static constexpr int summary = session + sessionColumnCount;
    static constexpr int figures = summary + 1;
    static constexpr int printed = figures + static_cast<int>(KeptSummaries::figureColumns.size());
    static constexpr int sessionRow = summary + KeptSummaries::Listing::count;
    static constexpr int count = sessionRow + 1;

    explicit ListingQueries(SQLite::Database& db, bool printed) {
        const KeptSummaries::Listing summaryColumns = KeptSummaries::listing(db, printed);
        // The session's columns by their table, as the kept row has some of the same names.
        std::string columns = std::string("sessions.") + sessionColumns;
        for (std::size_t at = 0; (at = columns.find(", ", at)) != std::string::npos; at += 2)
            columns.insert(at + 2, "sessions.");
        // Ordered by the caller rather than by SQLite, whose sorter copied
        // every row's columns into a record and back: a fifth of a year's list.
        rows = "SELECT " + columns + ", " + summaryColumns.columns + ", sessions.rowid FROM sessions" +
               summaryColumns.join;
    }
    // Every session, with what is kept of it (count columns).
    std::string rows;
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
        const auto printedState = static_cast<KeptSummaries::Printed>(sqlite3_column_int(row, ListingQueries::printed));
        PowerSession session = sessionFromRow(row);
        std::optional<PowerSessionListFigures> figures;
        bool sound = KeptSummaries::soundFigures(row, ListingQueries::summary) &&
                     printedState != KeptSummaries::Printed::damaged;
        if (sound) figures = KeptSummaries::listFigures(row, ListingQueries::figures);
        // Of the types this build writes but not what a summary of this
        // session can hold: written by other hands too.
        if (figures && !KeptSummaries::plausible(*figures, KeptSummaries::spanOf(session), sampleRows)) {
            sound = false;
            figures.reset();
        }
        rows.push_back({std::move(session),
                        sqlite3_column_type(row, ListingQueries::summary) == SQLITE_NULL
                            ? std::nullopt
                            : std::optional<std::int64_t>(sqlite3_column_int64(row, ListingQueries::summary)),
                        std::move(figures), sound && printedState == KeptSummaries::Printed::present, {},
                        sqlite3_column_int64(row, ListingQueries::sessionRow), !sound,
                        printedState == KeptSummaries::Printed::stale});
    }
    return rows;
}

// What a listing keeps before it reads to print: the ended sessions with no
// sound summary kept (none, or an earlier build's), and the kept rows found
// damaged, to drop first.
struct Keeping {
    std::vector<PowerSession> sessions;
    std::vector<std::int64_t> damaged;
};

Keeping toKeep(const std::vector<ListingRow>& rows) {
    Keeping keeping;
    for (const ListingRow& row : rows) {
        if (row.summaryRow && !row.damaged && !row.stale) continue;
        if (row.damaged) keeping.damaged.push_back(*row.summaryRow);
        if (SessionDigests::keeps(row.session)) keeping.sessions.push_back(row.session);
    }
    return keeping;
}

}  // namespace

void PowerSessionStore::listSessions(bool printed,
                                     const std::function<void(std::span<const ListedSession>)>& block,
                                     const std::function<bool(const PowerSession&)>& printable,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
    impl_->noticeOtherWriters();
    SQLite::Database& db = impl_->connection.db;
    const bool writable = sqlite3_db_readonly(db.getHandle(), "main") != 1;
    const ListingQueries queries(db, printed);
    // Reading: the rows and what is kept of them as of one moment.
    std::optional<SQLite::Transaction> snapshot(std::in_place, db);
    std::vector<ListingRow> rows = readRows(db, queries);
    std::vector<std::int64_t> damaged;
    if (Keeping keeping = writable ? toKeep(rows) : Keeping{}; !keeping.sessions.empty() || !keeping.damaged.empty()) {
        // Keeping what is missing, found by the read itself (nothing more
        // is asked of a store that keeps everything): outside the read, the
        // damaged rows dropped and ended sessions summarised and kept, once
        // (a store that cannot keep them computes them below); then read
        // again.
        snapshot.reset();
        dropKeptSummaries(db, keeping.damaged);
        impl_->keepDigests(keeping.sessions, progress);
        snapshot.emplace(db);
        rows = readRows(db, queries);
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
        const auto uncomputed = [&](const ListingRow& row) { return !row.figures || (printed && !row.printedInRow); };
        const auto toCompute = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), uncomputed));
        std::size_t done = 0;
        for (ListingRow& row : rows) {
            if (uncomputed(row)) {
                if (progress && done > 0 && done % keepingBlockSize == 0) progress(done, toCompute);
                ++done;
                const PowerSessionSummary& computed = summary(row.session);
                row.figures = PowerSessionListFigures::of(computed);
                if (printed) row.printedSummary = KeptSummaries::printedSummary(computed).value_or("");
                row.printedInRow = false;
            }
            if (printsWhole && ((!row.printedInRow && row.printedSummary.empty()) || (printable && !printable(row.session))))
                printsWhole = false;
        }
        if (progress && toCompute > 0) progress(toCompute, toCompute);

        std::optional<KeptSummaries::PrintedReader> printedReader;
        if (printsWhole && std::any_of(rows.begin(), rows.end(), [](const ListingRow& row) { return row.printedInRow; }))
            printedReader.emplace(db);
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
                } else if (!row.printedInRow) {
                    item.printedSummary = std::move(row.printedSummary);
                } else {
                    printedReader->read(*row.summaryRow, item.printedSummary);
                    if (!KeptSummaries::soundPrinted(item.printedSummary, item.figures)) {
                        // Which of the row's parts is wrong cannot be told:
                        // none of it is believed.
                        if (writable) damaged.push_back(*row.summaryRow);
                        const PowerSessionSummary computed = impl_->summaryBesideKeptRow(item.session);
                        item.figures = PowerSessionListFigures::of(computed);
                        // Empty (a number that is not finite) says the
                        // list does not print whole, as before any block.
                        item.printedSummary = KeptSummaries::printedSummary(computed).value_or("");
                    }
                }
            }
            block(listed);
        }
        printedReader.reset();
    }
    snapshot->commit();
    dropKeptSummaries(db, damaged);
}

}  // namespace pylonix
