#pragma once
// A session's summary kept a second time on its own, beside its kept digest
// (SessionDigests), for what lists sessions: with the figures a list line
// shows and the object the session command prints of it, so that a list
// reads those and decodes nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/PowerSessionSummary.h"

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace pylonix::KeptSummaries {

// A summary coded as it is kept, here and in its digest: exact (KeptRows).
std::string encodeSummary(const PowerSessionSummary& summary);
// Absent for text that is not such a summary.
std::optional<PowerSessionSummary> decodeSummary(std::string_view text);

// Adds the table of kept summaries to a store made without it (by an
// earlier build, which goes on using the store as it did: a digest it keeps
// comes without a summary, until a listing that writes keeps one).
void addTable(SQLite::Database& db);

// The summary kept for `session` as it is now (that of its digest, same
// start, end and interval), read without the rest of the digest; never
// throws.
std::optional<PowerSessionSummary> read(SQLite::Database& db, const PowerSession& session);

// The figures of a list line kept in a summary's row, in the order
// listFigures() reads them.
inline constexpr std::array<const char*, 9> figureColumns{
    "sampleCount",        "durationSeconds",     "averageWatts",      "averageWattsNote",     "totalWattHours",
    "totalWattHoursNote", "batteryPercentDelta", "powerSegmentCount", "unreadableSampleCount"};
// What a query over the table `sessions` reads of each session's kept
// summary: its row, then the figures of its list line (for listFigures();
// all NULL where none are kept), then what that row keeps of its printed
// summary (a Printed; none or stale unless `printed` asks): `columns` all
// of them in that order, `count` of them, from the `join` that follows the
// table's name.
struct Listing {
    static constexpr int count = 1 + static_cast<int>(figureColumns.size()) + 1;
    std::string columns;
    std::string join;
};
Listing listing(SQLite::Database& db, bool printed);
// `stale`: a row an earlier build wrote, with neither the figures nor the
// printed summary, told whether or not the list prints; kept again by a
// listing that writes.
enum class Printed { none = 0, present = 1, damaged = 2, stale = 3 };
// The figures among listing()'s columns, the first of them at `first`
// (the row's, then the figures); absent where none are kept.
std::optional<PowerSessionListFigures> listFigures(sqlite3_stmt* row, int first);
// Whether the figures there, when kept, are of the types this build writes:
// a row changed by other hands is not read as figures it does not hold.
bool soundFigures(sqlite3_stmt* row, int first);
// Whether figures, read from a kept row or about to be kept, are ones a
// summary of a session of `span` seconds (absent while it has no end) can
// hold: counts not negative (the unreadable samples not above the samples,
// and those not above `sampleRows` when given), the duration finite, not
// negative and within the span, watts and watt-hours not negative. A
// summary whose samples run past the session's end has a longer duration:
// its figures are not kept, so that a list computes them rather than drops
// them as damaged at every read.
bool plausible(const PowerSessionListFigures& figures, std::optional<double> span,
               std::optional<std::int64_t> sampleRows = std::nullopt);
// The span plausible() checks a session's figures against.
std::optional<double> spanOf(const PowerSession& session);
// Reads the summaries as printed (printedSummary()) kept in the rows
// listing() gives, one after the other, within the caller's read, through
// a small cache while it lives.
class PrintedReader {
public:
    explicit PrintedReader(SQLite::Database& db);
    ~PrintedReader();
    PrintedReader(const PrintedReader&) = delete;
    PrintedReader& operator=(const PrintedReader&) = delete;
    // The printed summary in `row`, which keeps one, into `bytes`, whose
    // storage is kept; throws when the row is gone or keeps none.
    void read(std::int64_t row, std::string& bytes);

private:
    sqlite3* db_;
    int cacheSize_;  // the connection's own, given back at the end
    sqlite3_blob* blob_ = nullptr;
};
// PowerSessionSummary::printedObject() as compact text (json::dump()), as
// kept beside the summary; absent when a number in it is not finite.
std::optional<std::string> printedSummary(const PowerSessionSummary& summary);
// Whether a printed summary read from a kept row is one a summary of that
// row's figures prints, as printedSummary() writes it: one well-formed JSON
// object, compact (json::checkCompactObject()), whose sampleCount is the
// figures' count as an integer and whose durationSeconds is their duration
// as a number with a point or an exponent, each written once. A row changed
// by other hands must neither make a list unreadable nor show another
// session's summary; what passes is copied out as it is, re-indented.
bool soundPrinted(std::string_view printed, const PowerSessionListFigures& figures);

// Keeps summaries beside the digests just kept, its statement prepared once.
// Throws what SQLite or the encoder throws.
class Writer {
public:
    explicit Writer(SQLite::Database& db);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // `summary`, with the validity of the digest kept in row `digestRow`
    // and what a list shows of it, of a session of `span` seconds (spanOf());
    // `coded` is its encodeSummary() when the caller has it.
    void write(std::int64_t digestRow, const PowerSessionSummary& summary, std::optional<double> span,
               std::optional<std::string_view> coded = std::nullopt);

private:
    SQLite::Database& db_;
    std::optional<SQLite::Statement> insert_;
};

// Adds the indexes a listing reads through to a store made without them;
// best effort, never throws.
void addIndexes(SQLite::Database& db);

}  // namespace pylonix::KeptSummaries
