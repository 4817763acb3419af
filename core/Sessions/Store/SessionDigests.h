#pragma once
// A session's summary and the parts of its report that come from its
// samples, kept in the store once the session has ended: they can no longer
// change, and computing them reads and decodes every sample. The summary is
// kept a second time on its own, for what lists sessions, with the figures
// a list line shows and the object the session command prints of it: a list
// reads those and decodes nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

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

// Raised whenever the summary or report computation changes what it gives,
// so digests of an earlier computation are computed anew.
inline constexpr int format = 3;

// The table and the triggers that drop a session's digest as soon as any of
// its samples is added, changed or removed, by whichever connection.
extern const char* const schemaSQL;

// Adds the table of kept summaries to a store made without it (by an
// earlier build, which goes on using the store as it did: a digest it keeps
// comes without a summary, until keepSummaries() keeps one).
void addSummaries(SQLite::Database& db);

// Exact: dates keep their microseconds, doubles their every bit.
std::string encode(const SessionDigest& digest);
// Absent for text that is not such a digest.
std::optional<SessionDigest> decode(std::string_view text);
// The summary alone, coded as in the digest.
std::string encodeSummary(const PowerSessionSummary& summary);
std::optional<PowerSessionSummary> decodeSummary(std::string_view text);

// True for the sessions whose digest is kept: those that have ended.
bool keeps(const PowerSession& session);

// The digest stored for `session` as it is now (same start, end and
// interval), if any; never throws.
std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session);
// Its summary as kept on its own, read without the rest of the digest;
// never throws.
std::optional<PowerSessionSummary> readSummary(SQLite::Database& db, const PowerSession& session);
// In a query over the table `sessions`, `columns` gives for each session
// the row of its kept summary, then the figures of its list line (for
// listFigures(); all NULL where none are kept), then what that row keeps of
// its printed summary (a KeptPrinted; always none unless `printed` asks),
// from the `join` that follows the table's name.
struct KeptListing {
    std::string columns;
    std::string join;
};
KeptListing keptListing(SQLite::Database& db, bool printed);
inline constexpr int keptListingColumns = 10;  // the row's and the figures; the printed one's after them
enum class KeptPrinted { none = 0, kept = 1, damaged = 2 };
// The figures among keptListing()'s columns, the first of them at `first`
// (the row's, then the figures); absent where none are kept.
std::optional<PowerSessionListFigures> listFigures(sqlite3_stmt* row, int first);
// Whether the figures there, when kept, are of the types this build writes:
// a row changed by other hands is not read as figures it does not hold.
bool soundFigures(sqlite3_stmt* row, int first);
// Whether `printed`, read from a kept row, is a printed summary as
// printedSummary() writes one (an object, well-formed): a row changed by
// other hands must not make a list unreadable.
bool soundPrinted(const std::string& printed);
// Reads the summaries as printed (printedSummary()) kept in the rows
// keptListing() gives, one after the other, within the caller's read,
// through a small cache while it lives.
class KeptSummaries {
public:
    explicit KeptSummaries(SQLite::Database& db);
    ~KeptSummaries();
    KeptSummaries(const KeptSummaries&) = delete;
    KeptSummaries& operator=(const KeptSummaries&) = delete;
    // The printed summary in `row`, which keeps one, into `bytes`, whose
    // storage is kept (with room for soundPrinted() to read it in place);
    // throws when the row is gone or keeps none.
    void read(std::int64_t row, std::string& bytes);

private:
    sqlite3* db_;
    int cacheSize_;  // the connection's own, given back at the end
    sqlite3_blob* blob_ = nullptr;
};
// PowerSessionSummary::printedObject() as compact text (json::dump()), as
// kept beside the summary; absent when a number in it is not finite.
std::optional<std::string> printedSummary(const PowerSessionSummary& summary);
// Stores the digest of `session` and its summary unless the session or its
// samples changed since the caller's read transaction began (the write then
// fails and is dropped). Best effort, never throws: a store that cannot be
// written (busy, read-only, full) still answers, computing again next time.
void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest);
// The same for many sessions, its statements prepared once.
class Writer {
public:
    explicit Writer(SQLite::Database& db);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void write(const PowerSession& session, const SessionDigest& digest);

private:
    SQLite::Database& db_;
    std::optional<SQLite::Statement> digestInsert_;
    std::optional<SQLite::Statement> summaryInsert_;
};
// Keeps the summary of every digest kept without one (before summaries were
// kept, or by an earlier build since), a bounded batch per transaction so
// that a recorder's append waits little; a digest that cannot be read goes,
// to be computed anew when next read. Cheap when every summary is kept.
// Best effort, never throws: what a busy or full store leaves is kept at a
// later opening.
void keepSummaries(SQLite::Database& db);

}  // namespace SessionDigests

}  // namespace pylonix
