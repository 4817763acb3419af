// The list of sessions with their summaries, read a block at a time.
#include "Sessions/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstdint>

#include <sqlite3.h>

#include <SQLiteCpp/Transaction.h>

#include "Sessions/StoreRows.h"

namespace pylonix {

void PowerSessionStore::Impl::listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block) {
    noticeOtherWriters();
    struct Row {
        PowerSession session;
        std::optional<std::int64_t> kept;  // the row of its kept summary
        std::optional<PowerSessionListFigures> figures;
    };
    // Ended sessions not summarised yet are summarised and kept outside the
    // read, once (a store that cannot keep them computes them below).
    std::vector<PowerSession> unkept;
    for (bool summarisedFirst = false;; summarisedFirst = true) {
        for (const auto& session : unkept) (void)summary(session);
        // One read: the rows and what is kept of them as of one moment.
        SQLite::Transaction snapshot(db_);
        std::vector<Row> rows;
        {
            const auto kept = SessionDigests::keptListing(db_);
            // The session's columns by their table, as the kept row has some of the same names.
            std::string columns = std::string("sessions.") + sessionColumns;
            for (std::size_t at = 0; (at = columns.find(", ", at)) != std::string::npos; at += 2) columns.insert(at + 2, "sessions.");
            SQLite::Statement query(db_, "SELECT " + columns + ", " + kept.columns + " FROM sessions" + kept.join +
                                             " ORDER BY sessions.startedAt DESC, sessions.rowid DESC");
            while (query.executeStep()) {
                const SQLite::Column keptRow = query.getColumn(10);
                rows.push_back({sessionFromRow(query), keptRow.isNull() ? std::nullopt : std::optional(keptRow.getInt64()),
                                SessionDigests::listFigures(query, 11)});
            }
        }
        if (!summarisedFirst && sqlite3_db_readonly(db_.getHandle(), "main") != 1) {
            for (const auto& row : rows)
                if (!row.kept && SessionDigests::keeps(row.session)) unkept.push_back(row.session);
            if (!unkept.empty()) continue;  // the read ends with `snapshot`
        }

        std::optional<SessionDigests::KeptSummaries> keptSummaries;
        if (printed && std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.kept.has_value(); }))
            keptSummaries.emplace(db_);  // a store an earlier build made may have no table of them
        std::vector<ListedSession> listed;
        for (std::size_t from = 0; from < rows.size(); from += listingBlockSize) {
            listed.resize(std::min(listingBlockSize, rows.size() - from));
            for (std::size_t i = 0; i < listed.size(); ++i) {
                Row& row = rows[from + i];
                ListedSession& item = listed[i];
                item.session = std::move(row.session);
                const bool printedKept = printed && row.kept && keptSummaries->read(*row.kept, item.printedSummary);
                if (row.figures && (printedKept || !printed)) {
                    item.figures = std::move(*row.figures);
                    continue;
                }
                // An active session's, or one whose summary could not be kept
                // or read as a list needs it.
                const PowerSessionSummary& computed = summary(item.session);
                item.figures = PowerSessionListFigures::of(computed);
                if (printed) item.printedSummary = SessionDigests::printedSummary(computed).value_or("");
            }
            block(listed);
        }
        snapshot.commit();
        return;
    }
}

}  // namespace pylonix
