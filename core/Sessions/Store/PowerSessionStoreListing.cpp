// The list of sessions with their summaries, read a block at a time.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
#include "Sessions/Store/KeptRows.h"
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
    std::optional<std::int64_t> summaryRow{};  // the row of its kept summary
    std::optional<PowerSessionListFigures> figures{};
    bool printedInRow = false;  // its printed summary is read from that row
    std::int64_t printedChecksum = 0;  // what the row keeps of it, to check it by
    std::string printedSummary{};  // computed here when not kept
    std::int64_t sessionRow = 0;  // sessions.rowid: of two started at once, the later added lists first
    bool damaged = false;  // the kept row is not as this store wrote it (KeptSummaries::intact())
};

// The list's queries, built in one place from the session's columns and
// what KeptSummaries reads of the summary kept beside each, with where each
// part of a row is.
struct ListingQueries {
    // The session's columns, then the kept summary's (its row, its figures,
    // the checksums intact() checks it by, its printed summary's first),
    // then the session's row.
    // Positions from counts alone: the SQL they index is built at run time,
    // so the check that it reads `count` columns is checkColumns(), on every
    // read (a column added to the SQL and not to a count fails each listing).
    static constexpr int session = 0;
    static constexpr int summary = session + sessionColumnCount;
    static constexpr int figures = summary + 1;
    static constexpr int printed = figures + static_cast<int>(KeptSummaries::figureColumns.size());
    static constexpr int sessionRow = summary + KeptSummaries::Listing::count;
    static constexpr int count = sessionRow + 1;

    explicit ListingQueries(SQLite::Database& db) {
        const KeptSummaries::Listing summaryColumns = KeptSummaries::listing(db);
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
    RowStatement query(db, queries.rows);
    checkColumns(query, ListingQueries::count);
    while (query.step()) {
        sqlite3_stmt* const row = query.row();
        ListingRow& listed = rows.emplace_back(ListingRow{.session = sessionFromRow(row)});
        listed.sessionRow = sqlite3_column_int64(row, ListingQueries::sessionRow);
        if (sqlite3_column_type(row, ListingQueries::summary) == SQLITE_NULL) continue;
        listed.summaryRow = sqlite3_column_int64(row, ListingQueries::summary);
        listed.damaged = !KeptSummaries::intact(row, ListingQueries::figures, listed.session);
        if (listed.damaged) continue;
        listed.figures = KeptSummaries::listFigures(row, ListingQueries::figures);
        listed.printedInRow = sqlite3_column_type(row, ListingQueries::printed) != SQLITE_NULL;
        listed.printedChecksum = sqlite3_column_int64(row, ListingQueries::printed);
    }
    return rows;
}

// What a listing keeps before it reads to print: the ended sessions with no
// intact summary kept, and the kept rows found damaged, to drop first.
struct MissingSummaries {
    std::vector<PowerSession> sessions;
    std::vector<std::int64_t> damaged;
};

MissingSummaries toKeep(const std::vector<ListingRow>& rows) {
    MissingSummaries keeping;
    for (const ListingRow& row : rows) {
        if (row.summaryRow && !row.damaged) continue;
        if (row.damaged) keeping.damaged.push_back(*row.summaryRow);
        if (KeptRows::keeps(row.session)) keeping.sessions.push_back(row.session);
    }
    return keeping;
}

// Keeps the summaries of those of `sessions` whose digest is kept, from
// the digest alone, a block a transaction, telling `progress` after each;
// returns the others, whose digests are computed from their samples. The
// digest and the summary kept from it are read and written under one write
// lock, so that a digest dropped meanwhile gives no summary.
std::vector<PowerSession> keepSummariesFromDigests(SQLite::Database& db, const std::vector<PowerSession>& sessions,
                                                   std::size_t total,
                                                   const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<PowerSession> unkept;
    std::size_t done = 0, from = 0, unkeptCommitted = 0;
    try {
        SQLite::Statement digest(db, "SELECT rowid, digestData FROM sessionDigests WHERE " +
                                         KeptRows::keptCopyOf("sessionDigests", 1));
        KeptSummaries::Writer summaries(db);
        for (; from < sessions.size(); from += PowerSessionStore::keepingBlockSize) {
            const std::size_t to = std::min(sessions.size(), from + PowerSessionStore::keepingBlockSize);
            std::size_t kept = 0;
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            for (std::size_t i = from; i < to; ++i) {
                const PowerSession& session = sessions[i];
                KeptRows::bindSessionCopy(digest, 1, session);
                std::optional<PowerSessionSummary> summary;
                std::int64_t row = 0;
                if (digest.executeStep()) {
                    row = digest.getColumn(0).getInt64();
                    summary = SessionDigests::summaryOf(columnBytes(digest.getColumn(1)));
                }
                digest.reset();
                if (!summary) {
                    unkept.push_back(session);
                    continue;
                }
                summaries.write(row, session, *summary);
                ++kept;
            }
            transaction.commit();
            unkeptCommitted = unkept.size();
            done += kept;
            if (progress && kept > 0) progress(done, total);
        }
    } catch (const SQLite::Exception&) {
        // Busy or full: computed from their samples, or at the next listing.
        unkept.resize(unkeptCommitted);
        unkept.insert(unkept.end(), sessions.begin() + static_cast<std::ptrdiff_t>(from), sessions.end());
    }
    return unkept;
}

}  // namespace

void PowerSessionStore::listSessions(bool printed,
                                     const std::function<void(std::span<const ListedSession>)>& block,
                                     const std::function<bool(const PowerSession&)>& printable,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
    impl_->noticeOtherWriters();
    SQLite::Database& db = impl_->connection.db;
    const bool writable = sqlite3_db_readonly(db.getHandle(), "main") != 1;
    const ListingQueries queries(db);
    // Reading: the rows and what is kept of them as of one moment.
    std::optional<SQLite::Transaction> snapshot(std::in_place, db);
    std::vector<ListingRow> rows = readRows(db, queries);
    std::vector<std::int64_t> damaged;
    if (MissingSummaries keeping = writable ? toKeep(rows) : MissingSummaries{};
        !keeping.sessions.empty() || !keeping.damaged.empty()) {
        // Keeping what is missing, found by the read itself (nothing more
        // is asked of a store that keeps everything): outside the read, the
        // damaged rows dropped and ended sessions summarised and kept, once
        // (a store that cannot keep them computes them below); then read
        // again.
        snapshot.reset();
        dropKeptSummaries(db, keeping.damaged);
        // Those whose digest is kept take their summary from it; the rest
        // are summarised from their samples, the count going on.
        const std::size_t total = keeping.sessions.size();
        const std::vector<PowerSession> unkept = keepSummariesFromDigests(db, keeping.sessions, total, progress);
        const std::size_t fromDigests = total - unkept.size();
        impl_->keepDigests(unkept, [&](std::size_t done, std::size_t) {
            if (progress) progress(fromDigests + done, total);
        });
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
                    if (KeptSummaries::checksumOf(item.printedSummary) != row.printedChecksum) {
                        // Its row is intact but for the printed summary: the
                        // summary is the kept one (checked by its own
                        // checksum), or the digest's, or computed.
                        if (writable) damaged.push_back(*row.summaryRow);
                        const PowerSessionSummary computed = summary(item.session);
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
    // Kept again by the next listing.
    dropKeptSummaries(db, damaged);
}

}  // namespace pylonix
