// The list of sessions with their summaries, read a block at a time.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptSummaries.h"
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

}  // namespace

void PowerSessionStore::listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block,
                                     const std::function<bool(const PowerSession&)>& printable,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
    impl_->noticeOtherWriters();
    SQLite::Database& db = impl_->connection.db;
    struct Row {
        PowerSession session;
        std::optional<std::int64_t> kept;  // the row of its kept summary
        std::optional<PowerSessionListFigures> figures;
        bool printedKept = false;  // its printed summary is kept in that row
        std::string printedSummary{};  // computed here when not kept
        std::int64_t sessionRow = 0;  // sessions.rowid: of two started at once, the later added lists first
        bool damaged = false;  // what is kept of it is not what this build writes
    };
    // Ended sessions not summarised yet are summarised and kept outside the
    // read, once (a store that cannot keep them computes them below); kept
    // rows found damaged are dropped first, to be kept again from the
    // session's digest.
    std::vector<PowerSession> unkept;
    std::vector<std::int64_t> damaged;
    const bool writable = sqlite3_db_readonly(db.getHandle(), "main") != 1;
    for (bool summarisedFirst = false;; summarisedFirst = true) {
        dropKeptSummaries(db, damaged);
        impl_->keepDigests(unkept, progress);
        // One read: the rows and what is kept of them as of one moment.
        SQLite::Transaction snapshot(db);
        std::vector<Row> rows;
        {
            // Made at its size at once: a year's rows are half a megabyte.
            SQLite::Statement count(db, "SELECT count(*) FROM sessions");
            if (count.executeStep()) rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));
            // No session has more samples than the table has rows, which
            // number no more than its highest row: found from the key alone.
            SQLite::Statement highest(db, "SELECT max(rowid) FROM samples");
            const std::int64_t sampleRows = highest.executeStep() ? highest.getColumn(0).getInt64() : 0;
            const auto kept = KeptSummaries::listing(db, printed);
            // The session's columns by their table, as the kept row has some of the same names.
            std::string columns = std::string("sessions.") + sessionColumns;
            for (std::size_t at = 0; (at = columns.find(", ", at)) != std::string::npos; at += 2) columns.insert(at + 2, "sessions.");
            // Ordered below rather than by SQLite, whose sorter copied every
            // row's columns into a record and back: a fifth of a year's list.
            RowStatement query(db, "SELECT " + columns + ", " + kept.columns + ", sessions.rowid FROM sessions" +
                                       kept.join);
            // The kept row's columns follow the session's: its digest's row first, then its figures.
            constexpr int keptAt = sessionColumnCount;
            constexpr int flag = keptAt + KeptSummaries::listingColumns;
            while (query.step()) {
                sqlite3_stmt* const row = query.row();
                const auto printedKept = static_cast<KeptSummaries::Printed>(sqlite3_column_int(row, flag));
                PowerSession session = sessionFromRow(row);
                std::optional<PowerSessionListFigures> figures;
                bool sound = KeptSummaries::soundFigures(row, keptAt) && printedKept != KeptSummaries::Printed::damaged;
                if (sound) figures = KeptSummaries::listFigures(row, keptAt + 1);
                // Of the types this build writes but not what a summary of
                // this session can hold: written by other hands too.
                if (figures && !KeptSummaries::plausible(*figures, KeptSummaries::spanOf(session), sampleRows)) {
                    sound = false;
                    figures.reset();
                }
                rows.push_back({std::move(session),
                                sqlite3_column_type(row, keptAt) == SQLITE_NULL
                                    ? std::nullopt
                                    : std::optional<std::int64_t>(sqlite3_column_int64(row, keptAt)),
                                std::move(figures), sound && printedKept == KeptSummaries::Printed::kept, {},
                                sqlite3_column_int64(row, flag + 1), !sound});
            }
        }
        // Newest first.
        std::vector<std::size_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const Row& x = rows[a];
            const Row& y = rows[b];
            return x.session.startedAt != y.session.startedAt ? x.session.startedAt > y.session.startedAt
                                                              : x.sessionRow > y.sessionRow;
        });
        if (!summarisedFirst && writable) {
            for (const auto& row : rows) {
                if (row.damaged) damaged.push_back(*row.kept);
                if ((!row.kept || row.damaged) && SessionDigests::keeps(row.session)) unkept.push_back(row.session);
            }
            if (!unkept.empty()) continue;  // the read ends with `snapshot`
        }

        // An active session's summary, or one that could not be kept or
        // read as a list needs it, is computed before the first block: a
        // printed list then knows whether it prints whole before any of it
        // goes out.
        bool printsWhole = printed;
        // Told as the keeping above is: a store that cannot be written
        // computes them all here.
        const auto uncomputed = [&](const Row& row) { return !row.figures || (printed && !row.printedKept); };
        const auto toCompute = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), uncomputed));
        std::size_t done = 0;
        for (Row& row : rows) {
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
        if (printsWhole && std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.printedKept; }))
            keptSummaries.emplace(db);
        std::vector<ListedSession> listed;
        for (std::size_t from = 0; from < rows.size(); from += listingBlockSize) {
            listed.resize(std::min(listingBlockSize, rows.size() - from));
            for (std::size_t i = 0; i < listed.size(); ++i) {
                Row& row = rows[order[from + i]];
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
        snapshot.commit();
        dropKeptSummaries(db, damaged);
        return;
    }
}

}  // namespace pylonix
