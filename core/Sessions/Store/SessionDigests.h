#pragma once
// A session's summary and the parts of its report that come from its
// samples, kept in the store once the session has ended: they can no longer
// change, and computing them reads and decodes every sample. Each digest
// kept keeps its summary beside it once more (KeptSummaries), for what
// lists sessions.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/KeptSummaries.h"

namespace pylonix {

struct SessionDigest {
    PowerSessionSummary summary{};
    std::vector<PowerSessionTimelinePoint> timeline{};  // already cut to the report's points
    PowerSessionThermalDigest thermalDigest{};

    bool operator==(const SessionDigest&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("summary", summary);
        visit("timeline", timeline);
        visit("thermalDigest", thermalDigest);
    }
};

namespace SessionDigests {

// The table and the triggers that drop a session's digest as soon as any of
// its samples is added, changed or removed, by whichever connection; each
// made only where missing, so that an opening makes again a table dropped
// by hand (whose triggers, left, would fail every write of a sample).
extern const char* const schemaSQL;

// Makes the table and its triggers where missing, in the caller's write
// transaction; a table made again drops the summaries kept beside the
// digests that went with it. Throws what SQLite throws.
void addTable(SQLite::Database& db);

// Exact: dates keep their microseconds, doubles their every bit.
std::string encode(const SessionDigest& digest);
// Absent for text that is not such a digest.
std::optional<SessionDigest> decode(std::string_view text);
// The summary in a kept digest's text, decoded without the rest of it;
// absent for text that is not such a digest.
std::optional<PowerSessionSummary> summaryOf(std::string_view text);
// The digest stored for `session` as it is now (same start, end and
// interval), if any; never throws.
std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session);
// Stores the digest of `session` and its summary unless the session or its
// samples changed since the caller's read transaction began (the write then
// fails and is dropped). Best effort, never throws: a store that cannot be
// written (busy, read-only, full) still answers, computing again next time.
void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest);

// The row that stands for the digest of a session being computed outside
// any write: its samples are read under a snapshot and the digest written
// after, only while this row is still there. The triggers drop it as they
// drop a digest, as soon as any of the session's samples changes, so a
// digest of samples that changed meanwhile is never kept. No reader takes
// it for a digest: none reads this format.
inline constexpr int pendingFormat = -1;
// Marks each of `sessions` still stored as given (ended) pending, within
// the caller's write transaction. Throws what SQLite throws.
void markPending(SQLite::Database& db, std::span<const PowerSession> sessions);

// Writes digests and their summaries, its statements prepared once. A
// writer of pending digests writes only those of sessions still marked
// pending (markPending()), in the caller's write transaction.
class Writer {
public:
    enum class Kept { any, pendingOnly };
    explicit Writer(SQLite::Database& db, Kept kept = Kept::any);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Best effort, as write() is.
    void write(const PowerSession& session, const SessionDigest& digest);

private:
    SQLite::Database& db_;
    Kept kept_;
    std::optional<SQLite::Statement> digestInsert_;
    KeptSummaries::Writer summaries_;
};

}  // namespace SessionDigests

}  // namespace pylonix
