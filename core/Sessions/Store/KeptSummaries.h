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
// start, end and interval), read without the rest of the digest; absent
// where the row is not intact(), which is then dropped when no transaction
// is open (for the next listing to keep it again). Never throws.
std::optional<PowerSessionSummary> read(SQLite::Database& db, const PowerSession& session);

// The figures of a list line kept in a summary's row, in the order
// listFigures() reads them.
inline constexpr std::array<const char*, 9> figureColumns{
    "sampleCount",        "durationSeconds",     "averageWatts",      "averageWattsNote",     "totalWattHours",
    "totalWattHoursNote", "batteryPercentDelta", "powerSegmentCount", "unreadableSampleCount"};
// What a query over the table `sessions` reads of each session's kept
// summary: its row, then the figures of its list line (for listFigures();
// all NULL where none are kept), then the checksums of its printed and its
// coded summary (the first NULL where none is printed) and the row's own
// (for intact()): `columns` all of them in that order, `count` of them,
// from the `join` that follows the table's name. Read from an index, none
// of the row's summaries with them. A store whose rows keep no checksum
// (read only, as an earlier build left it) gives none: every summary is
// computed.
struct Listing {
    static constexpr int count = 1 + static_cast<int>(figureColumns.size()) + 3;
    std::string columns;
    std::string join;
};
Listing listing(SQLite::Database& db);
// The figures among listing()'s columns, the first of them at `first`;
// absent where none are kept. Read only from a row found intact().
std::optional<PowerSessionListFigures> listFigures(sqlite3_stmt* row, int first);
// Whether the kept row whose figures begin at `first`, followed by the
// checksums of its printed and coded summaries and its own, is as this
// store wrote it for `session`: its checksum is that of the figures, each
// with its type, of those two checksums and of the session it was kept
// for. Whatever changed it (another program, a faulty disk, an earlier
// build, which kept none), the row is not believed, and its summary is
// computed again. Each summary read from the row is then checked by its
// own checksum (checksumOf()).
bool intact(sqlite3_stmt* row, int first, const PowerSession& session);
// The checksum a kept row keeps of a summary it holds, `bytes`: 64-bit XXH3.
std::int64_t checksumOf(std::string_view bytes);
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
// Keeps summaries beside the digests just kept, its statement prepared once.
// Throws what SQLite or the encoder throws.
class Writer {
public:
    explicit Writer(SQLite::Database& db);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // `summary` of `session`, with the validity of the digest kept in row
    // `digestRow` (the session's), what a list shows of it and the row's
    // checksum; `coded` is its encodeSummary() when the caller has it.
    void write(std::int64_t digestRow, const PowerSession& session, const PowerSessionSummary& summary,
               std::optional<std::string_view> coded = std::nullopt);

private:
    SQLite::Database& db_;
    std::optional<SQLite::Statement> insert_;
};

// Adds the indexes a listing reads through to a store made without them;
// best effort, never throws.
void addIndexes(SQLite::Database& db);

}  // namespace pylonix::KeptSummaries
