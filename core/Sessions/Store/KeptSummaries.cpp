#include "Sessions/Store/KeptSummaries.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/StoreRows.h"
#include "Utilities/Date.h"
#include "Utilities/JsonCheck.h"
#include "Utilities/FastJson.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::KeptSummaries {

namespace {

// A session's summary, kept with the digest it came with: written right
// after it, and gone with its row however that goes (replaced by an earlier
// build's write, dropped by a trigger or a connection that does not enforce
// the foreign key). It carries the digest's validity of its own, so that
// reading it needs nothing else. Beside the record, what a list shows of
// it: the figures of its line (sampleCount NULL where one would not read
// back exactly, or an earlier build wrote the row) and the object the
// session command prints, compact (NULL where a number is not finite). Each
// before the columns after it, so that reading one does not read through
// those.
constexpr const char* summariesSQL = R"sql(
CREATE TABLE sessionSummaries (
    sessionID TEXT PRIMARY KEY NOT NULL REFERENCES sessionDigests(sessionID) ON DELETE CASCADE,
    format INTEGER NOT NULL,
    startedAt INTEGER NOT NULL,
    endedAt INTEGER,
    sampleInterval REAL NOT NULL,
    sampleCount INTEGER,
    durationSeconds REAL,
    averageWatts REAL,
    averageWattsNote TEXT,
    totalWattHours REAL,
    totalWattHoursNote TEXT,
    batteryPercentDelta INTEGER,
    powerSegmentCount INTEGER,
    unreadableSampleCount INTEGER,
    printedSummary BLOB,
    summaryData BLOB NOT NULL
);
CREATE TRIGGER IF NOT EXISTS digestRemovedDropsSummary AFTER DELETE ON sessionDigests
BEGIN DELETE FROM sessionSummaries WHERE sessionID = OLD.sessionID; END;
)sql";

// The figures' column names, each after `prefix`, joined by commas.
std::string figureColumnList(std::string_view prefix) {
    std::string list;
    for (const char* column : figureColumns) {
        if (!list.empty()) list += ", ";
        list += prefix;
        list += column;
    }
    return list;
}

// Whether the table has the list's figures (else an earlier build made it).
bool keepsFigures(SQLite::Database& db) {
    SQLite::Statement printed(db, "SELECT 1 FROM pragma_table_info('sessionSummaries') WHERE name = 'printedSummary'");
    return printed.executeStep();
}

// The summary of the digest kept in row `digestRow`, with its validity and
// what a list shows of it.
std::string keepSummarySQL() {
    return std::string("INSERT OR REPLACE INTO sessionSummaries"
                       " (sessionID, format, startedAt, endedAt, sampleInterval, summaryData, ") +
           figureColumnList("") +
           ", printedSummary)"
           " SELECT sessionID, format, startedAt, endedAt, sampleInterval, ?2,"
           " ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12 FROM sessionDigests WHERE rowid = ?1";
}

// Through `insert`, prepared from keepSummarySQL(), left reset and unbound.
void keepSummary(SQLite::Statement& insert, std::int64_t digestRow, const PowerSessionSummary& summary,
                 std::optional<double> span, std::optional<std::string_view> coded) {
    std::string encoded;
    if (!coded) encoded = encodeSummary(summary);
    const std::string_view summaryData = coded ? *coded : std::string_view(encoded);
    const auto printed = printedSummary(summary);
    struct Reset {
        SQLite::Statement& statement;
        // A failed step leaves its error for reset() to throw: in a destructor that ends the program.
        ~Reset() {
            statement.tryReset();
            statement.clearBindings();
        }
    } reset{insert};
    insert.bind(1, digestRow);
    insert.bindNoCopy(2, static_cast<const void*>(summaryData.data()), static_cast<int>(summaryData.size()));
    const auto figures = PowerSessionListFigures::of(summary);
    const auto bindReal = [&](int at, const std::optional<double>& value) {
        if (value) insert.bind(at, *value);
    };
    const auto bindText = [&](int at, const std::optional<std::string>& value) {
        if (value) insert.bindNoCopy(at, *value);
    };
    // A negative zero reads back from SQLite as zero: such figures are not
    // kept. (A summary that holds a NaN is not kept at all.)
    const auto negativeZero = [](const std::optional<double>& value) {
        return value && *value == 0 && std::signbit(*value);
    };
    if (!negativeZero(figures.durationSeconds) && !negativeZero(figures.averageWatts) &&
        !negativeZero(figures.totalWattHours) && plausible(figures, span)) {
        insert.bind(3, figures.sampleCount);
        insert.bind(4, figures.durationSeconds);
        bindReal(5, figures.averageWatts);
        bindText(6, figures.averageWattsNote);
        bindReal(7, figures.totalWattHours);
        bindText(8, figures.totalWattHoursNote);
        if (figures.batteryPercentDelta) insert.bind(9, *figures.batteryPercentDelta);
        insert.bind(10, figures.powerSegmentCount);
        insert.bind(11, figures.unreadableSampleCount);
    }
    if (printed) insert.bindNoCopy(12, static_cast<const void*>(printed->data()), static_cast<int>(printed->size()));
    insert.exec();
}

}  // namespace

std::string encodeSummary(const PowerSessionSummary& summary) {
    std::string text;
    json::write(text, summary, KeptRows::coding);
    return text;
}

std::optional<PowerSessionSummary> decodeSummary(std::string_view text) {
    try {
        return json::decodeFast<PowerSessionSummary>(text, KeptRows::coding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

void addTable(SQLite::Database& db) {
    if (db.tableExists("sessionSummaries")) {
        if (keepsFigures(db)) return;
        // Made before the list's figures were kept beside each summary: the
        // summaries are kept again by the next listing that writes.
        db.exec("DROP TABLE sessionSummaries");
    }
    db.exec(summariesSQL);
}

std::optional<PowerSessionSummary> read(SQLite::Database& db, const PowerSession& session) {
    // A store read as an earlier build left it has no such table: none read.
    std::optional<PowerSessionSummary> summary;
    KeptRows::readKept(db, session, "summaryData", "sessionSummaries",
                       [&](std::string_view bytes) { summary = decodeSummary(bytes); });
    return summary;
}

Listing listing(SQLite::Database& db, bool printed) {
    // A store read as an earlier build left it has no such table, or one
    // without the figures.
    if (!keepsFigures(db)) return {"NULL, " + figureColumnList("NULL AS ") + ", 0", ""};
    // A row kept without the figures that holds no printed summary either
    // was written by an earlier build: told from the keys of those that hold
    // one, so that a list that prints none still reads no row.
    const std::string stale = "kept.rowid IS NOT NULL AND kept.sampleCount IS NULL AND NOT EXISTS (SELECT 1 FROM"
                              " sessionSummaries AS keyed WHERE keyed.sessionID = kept.sessionID AND"
                              " (keyed.sampleCount IS NOT NULL OR keyed.printedSummary IS NOT NULL))";
    // Whether the printed summary is there, from the row's header: SQLite
    // reads no value for typeof(), where IS NULL would read the text. A list
    // that prints none asks nothing of the row, so that the figures come
    // from their index alone.
    // Kept as text (not as the bytes this build writes) it was written by
    // other hands.
    return {"kept.rowid, " + figureColumnList("kept.") +
                ", CASE WHEN " + stale + " THEN 3" +
                (printed ? " ELSE CASE typeof(kept.printedSummary) WHEN 'null' THEN 0 WHEN 'blob' THEN 1 ELSE 2 END"
                         : " ELSE 0") +
                " END",
            " LEFT JOIN sessionSummaries AS kept ON " + KeptRows::keptCopyOf("kept", "sessions")};
}

std::optional<PowerSessionListFigures> listFigures(sqlite3_stmt* row, int first) {
    static_assert(figureColumns.size() == 9, "each of the figures is read below");
    const auto null = [&](int i) { return sqlite3_column_type(row, first + i) == SQLITE_NULL; };
    if (null(0)) return std::nullopt;
    const auto integer = [&](int i) { return static_cast<std::int64_t>(sqlite3_column_int64(row, first + i)); };
    const auto real = [&](int i) -> std::optional<double> {
        return null(i) ? std::nullopt : std::optional(sqlite3_column_double(row, first + i));
    };
    const auto text = [&](int i) -> std::optional<std::string> {
        return null(i) ? std::nullopt : std::optional<std::string>(columnBytes(row, first + i));
    };
    PowerSessionListFigures figures;
    figures.sampleCount = integer(0);
    figures.durationSeconds = sqlite3_column_double(row, first + 1);
    figures.averageWatts = real(2);
    figures.averageWattsNote = text(3);
    figures.totalWattHours = real(4);
    figures.totalWattHoursNote = text(5);
    if (!null(6)) figures.batteryPercentDelta = integer(6);
    figures.powerSegmentCount = integer(7);
    figures.unreadableSampleCount = integer(8);
    return figures;
}

bool soundFigures(sqlite3_stmt* row, int first) {
    static_assert(figureColumns.size() == 9, "each of the figures is checked below");
    const auto type = [&](int i) { return sqlite3_column_type(row, first + 1 + i); };
    const auto is = [&](int i, int wanted, bool orNull) {
        return type(i) == wanted || (orNull && type(i) == SQLITE_NULL);
    };
    // None kept (sampleCount NULL): nothing is read of them.
    if (type(0) == SQLITE_NULL) return true;
    return is(0, SQLITE_INTEGER, false) && is(1, SQLITE_FLOAT, false) && is(2, SQLITE_FLOAT, true) &&
           is(3, SQLITE_TEXT, true) && is(4, SQLITE_FLOAT, true) && is(5, SQLITE_TEXT, true) &&
           is(6, SQLITE_INTEGER, true) && is(7, SQLITE_INTEGER, false) && is(8, SQLITE_INTEGER, false);
}

bool plausible(const PowerSessionListFigures& figures, std::optional<double> span,
               std::optional<std::int64_t> sampleRows) {
    const auto notNegative = [](const std::optional<double>& value) { return !value || *value >= 0; };
    const double duration = figures.durationSeconds;
    return figures.sampleCount >= 0 && (!sampleRows || figures.sampleCount <= *sampleRows) &&
           figures.unreadableSampleCount >= 0 && figures.unreadableSampleCount <= figures.sampleCount &&
           figures.powerSegmentCount >= 0 && std::isfinite(duration) && duration >= 0 &&
           (!span || duration <= std::max(*span, 0.0)) && notNegative(figures.averageWatts) &&
           notNegative(figures.totalWattHours);
}

std::optional<double> spanOf(const PowerSession& session) {
    if (!session.endedAt) return std::nullopt;
    return secondsBetween(session.startedAt, *session.endedAt);
}

// Each printed summary is read once: through the default cache a year of
// them would fill two megabytes with pages never read again, each fresh
// cache page a page fault, where a few pages serve as well.
constexpr int printedCacheKiB = 128;

PrintedReader::PrintedReader(SQLite::Database& db)
    : db_(db.getHandle()), cacheSize_(db.execAndGet("PRAGMA cache_size").getInt()) {
    db.exec("PRAGMA cache_size = -" + std::to_string(printedCacheKiB));
}

PrintedReader::~PrintedReader() {
    sqlite3_blob_close(blob_);
    char restore[48];
    std::snprintf(restore, sizeof restore, "PRAGMA cache_size = %d", cacheSize_);
    sqlite3_exec(db_, restore, nullptr, nullptr, nullptr);
}

void PrintedReader::read(std::int64_t row, std::string& bytes) {
    // Straight from the row's pages into `bytes`, with no copy of SQLite's
    // own in between; moving to the next row reuses the handle.
    const int opened = blob_ ? sqlite3_blob_reopen(blob_, row)
                             : sqlite3_blob_open(db_, "main", "sessionSummaries", "printedSummary", row, 0, &blob_);
    if (opened != SQLITE_OK) throw SQLite::Exception(db_, opened);
    const auto size = static_cast<std::size_t>(sqlite3_blob_bytes(blob_));
    bytes.resize(size);
    if (const int read = sqlite3_blob_read(blob_, bytes.data(), static_cast<int>(bytes.size()), 0); read != SQLITE_OK)
        throw SQLite::Exception(db_, read);
}

namespace {

// PowerSessionSummary::printedObject() as a record: the summary's members
// and the derived one, written in key order by json::write() as the tree's
// dump writes them, without building the tree.
struct PrintedMembers {
    const PowerSessionSummary& summary;
    std::optional<double> effectiveSampleInterval;

    template <class Visit>
    void members(Visit&& visit) const {
        summary.members(visit);
        visit("effectiveSampleInterval", effectiveSampleInterval);
    }
};

}  // namespace

std::optional<std::string> printedSummary(const PowerSessionSummary& summary) {
    try {
        std::string printed;
        json::write(printed, PrintedMembers{summary, summary.effectiveSampleInterval()});
        return printed;
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
}

bool soundPrinted(std::string_view printed, const PowerSessionListFigures& figures) {
    std::array<json::CompactMember, 2> members{{{"sampleCount"}, {"durationSeconds"}}};
    if (!json::checkCompactObject(printed, members) || figures.sampleCount < 0) return false;
    const std::string_view count = members[0].value;
    const std::string_view duration = members[1].value;
    // An integer written without a sign, and a number with a point or exponent.
    std::uint64_t countValue = 0;
    const auto countRead = std::from_chars(count.data(), count.data() + count.size(), countValue);
    if (count.empty() || count[0] == '-' || countRead.ec != std::errc{} ||
        countRead.ptr != count.data() + count.size() ||
        countValue != static_cast<std::uint64_t>(figures.sampleCount))
        return false;
    double durationValue = 0;
    const auto durationRead = std::from_chars(duration.data(), duration.data() + duration.size(), durationValue);
    return duration.find_first_of(".eE") != std::string_view::npos && durationRead.ec == std::errc{} &&
           durationRead.ptr == duration.data() + duration.size() && durationValue == figures.durationSeconds;
}

Writer::Writer(SQLite::Database& db) : db_(db) {}
Writer::~Writer() = default;

void Writer::write(std::int64_t digestRow, const PowerSessionSummary& summary, std::optional<double> span,
                   std::optional<std::string_view> coded) {
    if (!insert_) insert_.emplace(db_, keepSummarySQL());
    keepSummary(*insert_, digestRow, summary, span, coded);
}

// The summaries kept with what a list shows of them, from their keys
// alone: a listing asks it of a row kept without the figures, to tell a row
// an earlier build wrote (neither) from one whose figures are not kept.
// Made on the first opening by this build; SQLite keeps them current
// whichever build writes.
constexpr const char* keyIndexSQL = R"sql(
CREATE INDEX IF NOT EXISTS keptSummaryKeys ON sessionSummaries(sessionID)
    WHERE sampleCount IS NOT NULL OR printedSummary IS NOT NULL;
)sql";

// The sessions newest first, as every list of them is ordered, read in that
// order from the index instead of sorted by SQLite at each read.
constexpr const char* sessionOrderSQL = "CREATE INDEX IF NOT EXISTS sessionsByStart ON sessions(startedAt)";

// What a list line shows of a kept summary, with the columns that say
// whether it is still the session's, in an index of their own: a list reads
// a few of its pages instead of the leaf of every summary's row, which the
// summary fills. SQLite keeps it current whichever build writes.
std::string listingIndexSQL() {
    return "CREATE INDEX IF NOT EXISTS keptListingFigures ON sessionSummaries"
           "(sessionID, format, startedAt, endedAt, sampleInterval, " + figureColumnList("") + ")";
}

void addIndexes(SQLite::Database& db) {
    // A store busy with another writer gains them at a later opening; a
    // listing reads without them meanwhile, the slow way.
    try {
        db.exec(keyIndexSQL);
        db.exec(listingIndexSQL());
        db.exec(sessionOrderSQL);
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace pylonix::KeptSummaries
