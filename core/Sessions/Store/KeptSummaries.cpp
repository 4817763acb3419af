#include "Sessions/Store/KeptSummaries.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <sqlite3.h>
// For the state of a checksum on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/StoreRows.h"
#include "Utilities/FastJson.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::KeptSummaries {

namespace {

// A session's summary, kept with the digest it came with: written right
// after it, and gone with its row however that goes (replaced by an earlier
// build's write, dropped by a trigger or a connection that does not enforce
// the foreign key). It carries the digest's validity of its own, so that
// reading it needs nothing else. Beside the record, what a list shows of
// it: the figures of its line (all NULL where one would not read back
// exactly) and the object the session command prints, compact (NULL where
// a number is not finite). Before those, the checksum of each (the printed
// summary's NULL with it) and the row's own, over the figures, those two
// and the row's key (intact()): a reader checks what it reads, by reading
// no more than it needs, as the figures and checksums come from an index.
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
    printedChecksum INTEGER,
    dataChecksum INTEGER,
    checksum INTEGER,
    printedSummary BLOB,
    summaryData BLOB NOT NULL
);
)sql";

// Made again with the table of digests when that was dropped, which drops it.
constexpr const char* summaryTriggerSQL = R"sql(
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

// Whether the table keeps checksums (else an earlier build made it).
bool keepsChecksums(SQLite::Database& db) {
    SQLite::Statement checksum(db, "SELECT 1 FROM pragma_table_info('sessionSummaries') WHERE name = 'checksum'");
    return checksum.executeStep();
}

// A row's checksum: a 64-bit XXH3 over each column in turn, each with its type,
// and the length of those of variable length, so that no two rows that
// differ in a column, its type or where one column ends share the text
// checked. Numbers in little-endian order, whatever the machine's.
class Checksum {
public:
    Checksum() { XXH3_64bits_reset(&state_); }
    void null() { tagged(SQLITE_NULL, 0); }
    void integer(std::int64_t value) { tagged(SQLITE_INTEGER, static_cast<std::uint64_t>(value)); }
    void real(double value) { tagged(SQLITE_FLOAT, std::bit_cast<std::uint64_t>(value)); }
    void text(std::string_view value) { bytes(SQLITE_TEXT, value); }
    void blob(std::string_view value) { bytes(SQLITE_BLOB, value); }
    // A column as SQLite reads it.
    void column(sqlite3_stmt* row, int at) {
        switch (sqlite3_column_type(row, at)) {
        case SQLITE_INTEGER: integer(sqlite3_column_int64(row, at)); break;
        case SQLITE_FLOAT: real(sqlite3_column_double(row, at)); break;
        case SQLITE_TEXT: text(columnBytes(row, at)); break;
        case SQLITE_BLOB: blob(columnBytes(row, at)); break;
        default: null();
        }
    }
    // The columns that tell whose and of which computation the row is,
    // which a reader has matched with `session` (KeptRows::keptCopyOf()).
    void key(const PowerSession& session) {
        // The id's bytes: its text would be made for every row read.
        blob({reinterpret_cast<const char*>(session.id.bytes.data()), session.id.bytes.size()});
        integer(KeptRows::format);
        integer(micros(session.startedAt));
        if (session.endedAt)
            integer(micros(*session.endedAt));
        else
            null();
        real(session.sampleInterval);
    }
    std::int64_t value() const { return std::bit_cast<std::int64_t>(XXH3_64bits_digest(&state_)); }

private:
    void tagged(int type, std::uint64_t value) {
        std::array<unsigned char, 9> text{static_cast<unsigned char>(type)};
        for (std::size_t i = 1; i < text.size(); ++i, value >>= 8) text[i] = static_cast<unsigned char>(value & 0xff);
        add(text.data(), text.size());
    }
    void bytes(int type, std::string_view value) {
        tagged(type, value.size());
        add(value.data(), value.size());
    }
    void add(const void* data, std::size_t size) { XXH3_64bits_update(&state_, data, size); }
    XXH3_state_t state_;
};

// The summary of the digest kept in row `digestRow`, with its validity and
// what a list shows of it.
std::string keepSummarySQL() {
    return std::string("INSERT OR REPLACE INTO sessionSummaries"
                       " (sessionID, format, startedAt, endedAt, sampleInterval, summaryData, ") +
           figureColumnList("") +
           ", printedSummary, printedChecksum, dataChecksum, checksum)"
           " SELECT sessionID, format, startedAt, endedAt, sampleInterval, ?2,"
           " ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15 FROM sessionDigests WHERE rowid = ?1";
}

// Through `insert`, prepared from keepSummarySQL(), left reset and unbound.
// Each column is given to the checksum as it is bound, as intact() reads it.
void keepSummary(SQLite::Statement& insert, std::int64_t digestRow, const PowerSession& session,
                 const PowerSessionSummary& summary, std::optional<std::string_view> coded) {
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
    Checksum checksum;
    insert.bind(1, digestRow);
    const auto figures = PowerSessionListFigures::of(summary);
    // A negative zero reads back from SQLite as zero: such figures are not
    // kept. (A summary that holds a NaN is not kept at all.)
    const auto negativeZero = [](const std::optional<double>& value) {
        return value && *value == 0 && std::signbit(*value);
    };
    const bool keepFigures = !negativeZero(figures.durationSeconds) && !negativeZero(figures.averageWatts) &&
                             !negativeZero(figures.totalWattHours);
    const auto bindInteger = [&](int at, const std::optional<std::int64_t>& value) {
        if (!keepFigures || !value) return checksum.null();
        insert.bind(at, *value);
        checksum.integer(*value);
    };
    const auto bindReal = [&](int at, const std::optional<double>& value) {
        if (!keepFigures || !value) return checksum.null();
        insert.bind(at, *value);
        checksum.real(*value);
    };
    const auto bindText = [&](int at, const std::optional<std::string>& value) {
        if (!keepFigures || !value) return checksum.null();
        insert.bindNoCopy(at, *value);
        checksum.text(*value);
    };
    static_assert(figureColumns.size() == 9, "each of the figures is bound below");
    bindInteger(3, figures.sampleCount);
    bindReal(4, figures.durationSeconds);
    bindReal(5, figures.averageWatts);
    bindText(6, figures.averageWattsNote);
    bindReal(7, figures.totalWattHours);
    bindText(8, figures.totalWattHoursNote);
    bindInteger(9, figures.batteryPercentDelta);
    bindInteger(10, figures.powerSegmentCount);
    bindInteger(11, figures.unreadableSampleCount);
    if (printed) {
        insert.bindNoCopy(12, static_cast<const void*>(printed->data()), static_cast<int>(printed->size()));
        insert.bind(13, checksumOf(*printed));
        checksum.integer(checksumOf(*printed));
    } else {
        checksum.null();
    }
    insert.bindNoCopy(2, static_cast<const void*>(summaryData.data()), static_cast<int>(summaryData.size()));
    insert.bind(14, checksumOf(summaryData));
    checksum.integer(checksumOf(summaryData));
    checksum.key(session);
    insert.bind(15, checksum.value());
    insert.exec();
}

// The columns intact() reads after the figures, each after `prefix`.
std::string checkedColumns(std::string_view prefix) {
    const std::string p(prefix);
    return p + "printedChecksum, " + p + "dataChecksum, " + p + "checksum";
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
    if (db.tableExists("sessionSummaries") && !keepsChecksums(db)) {
        // Made before each row kept its checksum: the summaries are kept
        // again by the next listing that writes.
        db.exec("DROP TABLE sessionSummaries");
    }
    if (!db.tableExists("sessionSummaries")) db.exec(summariesSQL);
    db.exec(summaryTriggerSQL);
}

std::optional<PowerSessionSummary> read(SQLite::Database& db, const PowerSession& session) {
    if (!KeptRows::keeps(session)) return std::nullopt;
    std::optional<std::int64_t> damaged;
    std::optional<PowerSessionSummary> summary;
    // A store read as an earlier build left it has no such table, or one
    // without checksums: none read.
    try {
        RowStatement query(db, "SELECT " + figureColumnList("") + ", " + checkedColumns("") +
                                   ", rowid, summaryData FROM sessionSummaries WHERE " +
                                   KeptRows::keptCopyOf("sessionSummaries", 1));
        sqlite3_stmt* const row = query.row();
        // As KeptRows::bindSessionCopy() binds them.
        query.bind(1, session.id.string());
        sqlite3_bind_int64(row, 2, micros(session.startedAt));
        if (session.endedAt) sqlite3_bind_int64(row, 3, micros(*session.endedAt));
        sqlite3_bind_double(row, 4, session.sampleInterval);
        if (!query.step()) return std::nullopt;
        // The figures, the checksums, the row, the coded summary.
        constexpr int rowAt = static_cast<int>(figureColumns.size()) + 3;
        const std::string_view coded = columnBytes(row, rowAt + 1);
        if (!intact(row, 0, session) || sqlite3_column_int64(row, rowAt - 2) != checksumOf(coded)) {
            damaged = sqlite3_column_int64(row, rowAt);
        } else {
            summary = decodeSummary(coded);
        }
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
    // Not within another's transaction (an export's), which a refusal must
    // leave unwritten.
    if (damaged && sqlite3_get_autocommit(db.getHandle()) != 0)
        db.tryExec("DELETE FROM sessionSummaries WHERE rowid = " + std::to_string(*damaged));
    return summary;
}

Listing listing(SQLite::Database& db) {
    const std::string kept = "kept.rowid, " + figureColumnList("kept.") + ", " + checkedColumns("kept.");
    if (!keepsChecksums(db)) return {"NULL, " + figureColumnList("NULL AS ") + ", NULL, NULL, NULL", ""};
    return {kept, " LEFT JOIN sessionSummaries AS kept ON " + KeptRows::keptCopyOf("kept", "sessions")};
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

bool intact(sqlite3_stmt* row, int first, const PowerSession& session) {
    constexpr int columns = static_cast<int>(figureColumns.size()) + 2;  // with the checksums of the two summaries
    if (sqlite3_column_type(row, first + columns) != SQLITE_INTEGER) return false;
    Checksum checksum;
    for (int i = 0; i < columns; ++i) checksum.column(row, first + i);
    checksum.key(session);
    return checksum.value() == sqlite3_column_int64(row, first + columns);
}

std::int64_t checksumOf(std::string_view bytes) {
    return std::bit_cast<std::int64_t>(XXH3_64bits(bytes.data(), bytes.size()));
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

Writer::Writer(SQLite::Database& db) : db_(db) {}
Writer::~Writer() = default;

void Writer::write(std::int64_t digestRow, const PowerSession& session, const PowerSessionSummary& summary,
                   std::optional<std::string_view> coded) {
    if (!insert_) insert_.emplace(db_, keepSummarySQL());
    keepSummary(*insert_, digestRow, session, summary, coded);
}

// What a list line shows of a kept summary, with the columns that say
// whether it is still the session's and the checksums that say it is
// intact, in an index of their own: a list reads a few of its pages instead
// of the leaf of every summary's row, which the summary fills. SQLite keeps
// it current whichever build writes.
std::string listingIndexSQL() {
    return "CREATE INDEX IF NOT EXISTS keptListingFigures ON sessionSummaries"
           "(sessionID, format, startedAt, endedAt, sampleInterval, " + figureColumnList("") + ", " +
           checkedColumns("") + ")";
}

// The sessions newest first, as every list of them is ordered, read in that
// order from the index instead of sorted by SQLite at each read.
constexpr const char* sessionOrderSQL = "CREATE INDEX IF NOT EXISTS sessionsByStart ON sessions(startedAt)";

void addIndexes(SQLite::Database& db) {
    // A store busy with another writer gains them at a later opening; a
    // listing reads without them meanwhile, the slow way.
    try {
        db.exec(listingIndexSQL());
        db.exec(sessionOrderSQL);
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace pylonix::KeptSummaries
