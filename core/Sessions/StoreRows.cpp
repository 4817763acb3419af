/*
 * Maps sessions to and from rows of the sessions table: SQL that finds a session by its id as
 * stored, blob binding, and reading or inserting a session in the column order of sessionColumns.
 */
#include "Sessions/StoreRows.h"

#include <SQLiteCpp/Column.h>

namespace pylonix {

const char* const sessionColumns =
    "id, title, startedAt, endedAt, statusRaw, sourceRaw, appVersion, schemaVersion, sampleInterval, createdAt";
// 'completed' and 'interrupted' are the only ended forms; a NULL statusRaw, which insertSession()
// writes for an absent status, and any other text both count as active.
const char* const stillActive = "(statusRaw IS NULL OR statusRaw NOT IN ('completed', 'interrupted'))";

// The exact match comes first so the key serves the usual lookup; only when it finds nothing is
// every stored id compared with braces trimmed and letters upper-cased, so the bound text must
// already be in that plain upper-case form for the second arm to match. With no match the result
// is NULL, and comparing with it selects nothing. The numbered placeholder lets both arms read one
// binding.
std::string storedID(int parameter) {
    const std::string p = "?" + std::to_string(parameter);
    return "coalesce((SELECT id FROM sessions WHERE id = " + p +
           "), (SELECT id FROM sessions WHERE upper(trim(id, '{}')) = " + p + " LIMIT 1))";
}
std::string sameID(int parameter) { return "id = " + storedID(parameter); }

void bindBlob(SQLite::Statement& statement, int index, const std::string& bytes) {
    statement.bindNoCopy(index, static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size()));
}

void bindBlob(SQLite::Statement& statement, int index, const std::optional<std::string>& bytes) {
    if (bytes)
        bindBlob(statement, index, *bytes);
    else
        statement.bind(index);
}

namespace {

// Strips every leading '{' and trailing '}' before parsing, so "{{x}}" parses as "x"; text that
// still fails to parse reads as a default Uuid.
Uuid storedUuid(std::string_view text) {
    while (text.starts_with('{')) text.remove_prefix(1);
    while (text.ends_with('}')) text.remove_suffix(1);
    return Uuid::parse(text).value_or(Uuid{});
}

std::optional<std::string> textColumn(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

}  // namespace

PowerSession sessionFromRow(SQLite::Statement& row) {
    PowerSession session;
    session.id = storedUuid(row.getColumn(0).getText());
    session.title = row.getColumn(1).getString();
    session.startedAt = dateFromMicros(row.getColumn(2).getInt64());
    if (!row.getColumn(3).isNull()) session.endedAt = dateFromMicros(row.getColumn(3).getInt64());
    session.statusRaw = textColumn(row.getColumn(4));
    session.sourceRaw = textColumn(row.getColumn(5));
    session.appVersion = row.getColumn(6).getString();
    session.schemaVersion = row.getColumn(7).getInt64();
    session.sampleInterval = row.getColumn(8).getDouble();
    session.createdAt = dateFromMicros(row.getColumn(9).getInt64());
    return session;
}

std::vector<PowerSession> sessionRows(SQLite::Statement& query) {
    std::vector<PowerSession> result;
    while (query.executeStep()) result.push_back(sessionFromRow(query));
    return result;
}

// title and appVersion are bound without copying, which holds because `session` outlives exec() at
// the end of this call; absent optionals are bound as NULL.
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
