// The list of sessions with their summaries, read a block at a time.
#include "Sessions/PowerSessionStoreImpl.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <sqlite3.h>

#include <SQLiteCpp/Transaction.h>

#include "Sessions/StoreRows.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/WorkerPool.h"

namespace pylonix {

void PowerSessionStore::Impl::listSessions(const std::function<void(std::span<const ListedSession>)>& block) {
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

}  // namespace pylonix
