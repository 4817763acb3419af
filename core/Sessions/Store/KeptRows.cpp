/*
 * Builds the SQL conditions that tie a kept row to the session it was computed for, and binds that
 * session's values to them. boundSession() names four numbered parameters from `first`, keptCopy()
 * compares a row's columns with those or with another table's columns plus the current format, and
 * bindSessionCopy() fills the same four slots, so a caller must pass the same `first` to both.
 * readKept() puts these into one query and hands over the first match.
 */
#include "Sessions/Store/KeptRows.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/StoreRows.h"

namespace pylonix::KeptRows {

namespace {

// The session as the caller has it, its id, start, end and interval bound
// from parameter `first` on (bindSessionCopy()), as SQL operands.
std::array<std::string, 4> boundSession(int first) {
    // For example, first = 3 gives "?3", "?4", "?5" and "?6".
    const auto p = [&](int i) { return "?" + std::to_string(first + i); };
    return {p(0), p(1), p(2), p(3)};
}

// The row of `table` kept for the session whose id, start, end and interval
// are `session`, as it is now: of this format, with that session's values.
std::string keptCopy(std::string_view table, const std::array<std::string, 4>& session) {
    const std::string row = std::string(table) + ".";
    // The end is compared with IS, not =, so that an unended session, NULL on both sides, still
    // matches.
    return row + "sessionID = " + session[0] + " AND " + row + "format = " + std::to_string(format) + " AND " + row +
           "startedAt = " + session[1] + " AND " + row + "endedAt IS " + session[2] + " AND " + row +
           "sampleInterval = " + session[3];
}

}  // namespace

std::string sameSessionCopy(int first) {
    const auto session = boundSession(first);
    return "id = " + session[0] + " AND startedAt = " + session[1] + " AND endedAt IS " + session[2] +
           " AND sampleInterval = " + session[3] + " AND statusRaw IN ('completed', 'interrupted')";
}

std::string keptCopyOf(std::string_view table, std::string_view sessions) {
    const std::string session = std::string(sessions) + ".";
    // Only this form checks the status in SQL; the bound form leaves that to keeps().
    return keptCopy(table, {session + "id", session + "startedAt", session + "endedAt", session + "sampleInterval"}) +
           " AND " + session + "statusRaw IN ('completed', 'interrupted')";
}

std::string keptCopyOf(std::string_view table, int first) { return keptCopy(table, boundSession(first)); }

void bindSessionCopy(SQLite::Statement& statement, int first, const PowerSession& session) {
    statement.bind(first, session.id.string());
    statement.bind(first + 1, micros(session.startedAt));
    bindOptional(statement, first + 2, session.endedAt);
    statement.bind(first + 3, session.sampleInterval);
}

bool keeps(const PowerSession& session) {
    const auto status = session.status();
    return status == PowerSessionStatus::completed || status == PowerSessionStatus::interrupted;
}

void readKept(SQLite::Database& db, const PowerSession& session, const char* column, const char* table,
              const std::function<void(std::string_view)>& use) {
    // Sessions that keeps() rejects run no query at all.
    if (!keeps(session)) return;
    // Any SQLite error, such as a missing table or column, ends quietly with `use` never called.
    try {
        SQLite::Statement query(db, std::string("SELECT ") + column + " FROM " + table + " WHERE " +
                                        keptCopyOf(table, 1));
        bindSessionCopy(query, 1, session);
        // Only the first matching row, if any, reaches `use`.
        if (query.executeStep()) use(columnBytes(query.getColumn(0)));
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace pylonix::KeptRows
