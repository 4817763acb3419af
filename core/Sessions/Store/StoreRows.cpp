/*
 * Shared pieces of the store's session queries. They provide SQL fragments that find a session
 * whose id is stored with braces or in lower case, and binding and reading of blobs without
 * copies. They also provide a small prepared-statement wrapper over the raw sqlite3 handle that
 * throws SQLite::Exception on failure, and the conversion of sessions rows to PowerSession and
 * back. sessionFromRow and insertSession use the same column order, so a query fed to
 * sessionFromRow must select its columns in that order.
 */
#include "Sessions/Store/StoreRows.h"

#include <sqlite3.h>

#include <SQLiteCpp/Column.h>

namespace pylonix {

// A NULL status counts as active: NOT IN on NULL yields NULL, so the IS NULL test is what lets
// such a row match.
const char* const stillActive = "(statusRaw IS NULL OR statusRaw NOT IN ('completed', 'interrupted'))";
// MAX over a session without samples is NULL, so such a session ends where it started.
const char* const endedAtLastSample =
    "COALESCE((SELECT MAX(timestamp) FROM samples WHERE sessionID = sessions.id), startedAt)";

// The exact match is tried first. Otherwise it takes any id whose uppercase form, without
// surrounding braces, equals the parameter, so a stored "{ab-12}" is found by "AB-12". No match
// gives NULL, which equals no id.
std::string storedID(int parameter) {
    const std::string p = "?" + std::to_string(parameter);
    return "coalesce((SELECT id FROM sessions WHERE id = " + p +
           "), (SELECT id FROM sessions WHERE upper(trim(id, '{}')) = " + p + " LIMIT 1))";
}
std::string sameID(int parameter) { return "id = " + storedID(parameter); }

// The bytes are bound without a copy and must stay alive and unchanged until the statement is
// reset or rebound.
void bindBlob(SQLite::Statement& statement, int index, const std::string& bytes) {
    statement.bindNoCopy(index, static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size()));
}

// An absent value binds SQL NULL.
void bindBlob(SQLite::Statement& statement, int index, const std::optional<std::string>& bytes) {
    if (bytes)
        bindBlob(statement, index, *bytes);
    else
        statement.bind(index);
}

namespace {

// Any number of braces is stripped from both ends; text that does not parse gives a default-made
// Uuid.
Uuid storedUuid(std::string_view text) {
    while (text.starts_with('{')) text.remove_prefix(1);
    while (text.ends_with('}')) text.remove_suffix(1);
    return Uuid::parse(text).value_or(Uuid{});
}

// Keeps NULL apart from an empty value: only NULL gives absent.
std::optional<std::string> textColumn(sqlite3_stmt* row, int index) {
    if (sqlite3_column_type(row, index) == SQLITE_NULL) return std::nullopt;
    return std::string(columnBytes(row, index));
}

}  // namespace

// A NULL or zero-length value gives an empty view. The view points into SQLite's buffer and lasts
// only until the row is stepped or reset.
std::string_view columnBytes(sqlite3_stmt* row, int index) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, index));  // before the size, as SQLite asks
    if (!bytes) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, index))};
}

std::string_view columnBytes(const SQLite::Column& column) {
    const auto* bytes = static_cast<const char*>(column.getBlob());  // before the size, as SQLite asks
    return {bytes, static_cast<std::size_t>(column.getBytes())};
}

// Only the first statement in sql is prepared; a failure throws with the connection's error.
RowStatement::RowStatement(SQLite::Database& db, const std::string& sql) : db_(db.getHandle()) {
    if (const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(db_, rc);
}

RowStatement::~RowStatement() { sqlite3_finalize(statement_); }

// SQLITE_TRANSIENT makes SQLite copy the text, so the string may go right after the call.
void RowStatement::bind(int index, const std::string& text) {
    if (const int rc = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        throw SQLite::Exception(db_, rc);
}

// Bindings stay as they were; the result code is ignored.
void RowStatement::reset() { sqlite3_reset(statement_); }

// Any other result, such as SQLITE_BUSY, throws.
bool RowStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

// Columns are read by position, 0 to 9, in the order insertSession binds them. A NULL id reads as
// empty text and so as a default Uuid, and endedAt stays unset for NULL.
PowerSession sessionFromRow(sqlite3_stmt* row) {
    PowerSession session;
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    session.id = storedUuid(id ? id : "");
    session.title = columnBytes(row, 1);
    session.startedAt = dateFromMicros(sqlite3_column_int64(row, 2));
    if (sqlite3_column_type(row, 3) != SQLITE_NULL) session.endedAt = dateFromMicros(sqlite3_column_int64(row, 3));
    session.statusRaw = textColumn(row, 4);
    session.sourceRaw = textColumn(row, 5);
    session.appVersion = columnBytes(row, 6);
    session.schemaVersion = sqlite3_column_int64(row, 7);
    session.sampleInterval = sqlite3_column_double(row, 8);
    session.createdAt = dateFromMicros(sqlite3_column_int64(row, 9));
    return session;
}

// Steps until done without resetting first, so the caller binds and resets the query.
std::vector<PowerSession> sessionRows(RowStatement& query) {
    std::vector<PowerSession> result;
    while (query.step()) result.push_back(sessionFromRow(query.row()));
    return result;
}

// Prepared on each call. title and appVersion are bound without a copy, which holds because
// session outlives the exec within this call.
void insertSession(SQLite::Database& db, const PowerSession& session) {
    SQLite::Statement insert(db, std::string("INSERT INTO sessions (") + sessionColumns +
                                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, session.id.string());
    insert.bindNoCopy(2, session.title);
    insert.bind(3, micros(session.startedAt));
    bindOptional(insert, 4, session.endedAt);
    bindOptional(insert, 5, session.statusRaw);
    bindOptional(insert, 6, session.sourceRaw);
    insert.bindNoCopy(7, session.appVersion);
    insert.bind(8, static_cast<std::int64_t>(session.schemaVersion));
    insert.bind(9, session.sampleInterval);
    insert.bind(10, micros(session.createdAt));
    insert.exec();
}

}  // namespace pylonix
