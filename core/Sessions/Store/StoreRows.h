#pragma once
// How the session store's rows map to sessions and back: the columns of a
// session, the SQL that names a session by its id as stored, and binding
// and reading values in the forms the tables keep them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pylonix {

// A session's columns, in the order sessionFromRow() reads them; queries that
// read more columns after them find the first at sessionColumnCount.
inline constexpr const char* sessionColumns =
    "id, title, startedAt, endedAt, statusRaw, sourceRaw, appVersion, schemaVersion, sampleInterval, createdAt";
inline constexpr int sessionColumnCount = 10;
static_assert([] {
    int names = 1;
    for (const char* c = sessionColumns; *c; ++c) names += *c == ',';
    return names;
}() == sessionColumnCount);
// A session whose stored status is neither ended form reads as active (as
// PowerSession::status() reads it), for every query alike: the one listed
// as active is the one that blocks a new start and takes samples.
extern const char* const stillActive;
// The end of a session whose recording stopped without ending it (a
// recorder gone, a failed write, a moved file): its last stored sample, or
// its start when it has none, as an SQL expression over a sessions row.
extern const char* const endedAtLastSample;

// A kept statement is reset however its use ends, so that no failed or
// unfinished step holds the file.
struct ResetAfterUse {
    SQLite::Statement& statement;
    ~ResetAfterUse() { statement.tryReset(); }
};

// The id as stored of the session the parameter names, as its samples hold
// it. Stored ids are matched in either letter case and with or without
// braces (another writer may have stored them so), but the id as this
// program writes it is looked up by the key first: comparing every stored
// id in its plain form reads the whole table, on every append.
std::string storedID(int parameter);
// The condition on `id` that selects that session.
std::string sameID(int parameter);

// Dates are stored as microseconds since the epoch.
inline std::int64_t micros(Date date) { return date.time_since_epoch().count(); }
inline Date dateFromMicros(std::int64_t value) { return Date{std::chrono::microseconds{value}}; }

template <class T>
void bindOptional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (!value) {
        statement.bind(index);
    } else if constexpr (std::is_same_v<T, Date>) {
        statement.bind(index, micros(*value));
    } else if constexpr (std::is_same_v<T, bool>) {
        statement.bind(index, *value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        statement.bind(index, static_cast<std::int64_t>(*value));
    } else {
        statement.bind(index, *value);
    }
}

// The bytes must outlive the statement's execution.
void bindBlob(SQLite::Statement& statement, int index, const std::string& bytes);
void bindBlob(SQLite::Statement& statement, int index, const std::optional<std::string>& bytes);

// A statement stepped through SQLite's own calls, like the columns read
// from it: a SQLite::Column for each value takes and drops a shared
// reference to the statement, a third of the work of a long list's rows.
class RowStatement {
public:
    RowStatement(SQLite::Database& db, const std::string& sql);
    ~RowStatement();
    RowStatement(const RowStatement&) = delete;
    RowStatement& operator=(const RowStatement&) = delete;

    void bind(int index, const std::string& text);
    // Back to before its first row, its bindings kept, to be bound and run again.
    void reset();
    // True on a row, false once done.
    bool step();
    sqlite3_stmt* row() const { return statement_; }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Column `index` of the current row as its bytes (a text's without
// conversion), valid until the row changes.
std::string_view columnBytes(sqlite3_stmt* row, int index);
// The same of a column read through SQLiteCpp.
std::string_view columnBytes(const SQLite::Column& column);

// The session in the current row of a query of sessionColumns (first).
PowerSession sessionFromRow(sqlite3_stmt* row);
std::vector<PowerSession> sessionRows(RowStatement& query);
// Adds the row of a new session.
void insertSession(SQLite::Database& db, const PowerSession& session);

}  // namespace pylonix
