#include "Sessions/Store/SessionDigests.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/StoreRows.h"
#include "Utilities/FastJson.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::SessionDigests {

const char* const schemaSQL = R"sql(
CREATE TABLE sessionDigests (
    sessionID TEXT PRIMARY KEY NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    format INTEGER NOT NULL,
    startedAt INTEGER NOT NULL,
    endedAt INTEGER,
    sampleInterval REAL NOT NULL,
    digestData BLOB NOT NULL
);
CREATE TRIGGER sampleAddedDropsDigest AFTER INSERT ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID = NEW.sessionID; END;
CREATE TRIGGER sampleChangedDropsDigest AFTER UPDATE ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID IN (OLD.sessionID, NEW.sessionID); END;
CREATE TRIGGER sampleRemovedDropsDigest AFTER DELETE ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID = OLD.sessionID; END;
)sql";

namespace {

constexpr json::Options exactCoding{.exactDates = true};

template <class T>
std::string encodeExactly(const T& value) {
    std::string text;
    json::write(text, value, exactCoding);
    return text;
}

// The session as the caller has it, its id, start, end and interval bound
// from parameter `first` on (bindSessionCopy()), as SQL operands.
std::array<std::string, 4> boundSession(int first) {
    const auto p = [&](int i) { return "?" + std::to_string(first + i); };
    return {p(0), p(1), p(2), p(3)};
}

// The session in the table `sessions` as the caller has it, and ended.
std::string sameSessionCopy(int first) {
    const auto session = boundSession(first);
    return "id = " + session[0] + " AND startedAt = " + session[1] + " AND endedAt IS " + session[2] +
           " AND sampleInterval = " + session[3] + " AND statusRaw IN ('completed', 'interrupted')";
}

// The row of `table` kept for the session whose id, start, end and interval
// are `session`, as it is now: of this format, with that session's values.
std::string keptCopy(std::string_view table, const std::array<std::string, 4>& session) {
    const std::string row = std::string(table) + ".";
    return row + "sessionID = " + session[0] + " AND " + row + "format = " + std::to_string(format) + " AND " + row +
           "startedAt = " + session[1] + " AND " + row + "endedAt IS " + session[2] + " AND " + row +
           "sampleInterval = " + session[3];
}

// A digest whose summary is already written: the digest's own text, with
// those bytes copied in where the summary goes.
struct DigestWithSummaryText {
    json::Verbatim summary;
    const SessionDigest* digest = nullptr;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("summary", summary);
        visit("timeline", digest->timeline);
        visit("thermalDigest", digest->thermalDigest);
    }
};

}  // namespace

std::string encode(const SessionDigest& digest) { return encodeExactly(digest); }

std::optional<SessionDigest> decode(std::string_view text) {
    try {
        return json::decodeValue<SessionDigest>(json::parse(text), "digest", exactCoding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::string encodeSummary(const PowerSessionSummary& summary) { return encodeExactly(summary); }

std::optional<PowerSessionSummary> decodeSummary(std::string_view text) {
    try {
        return json::decodeFast<PowerSessionSummary>(text, exactCoding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

std::string keptCopyOf(std::string_view table, std::string_view sessions) {
    const std::string session = std::string(sessions) + ".";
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
    if (!keeps(session)) return;
    try {
        SQLite::Statement query(db, std::string("SELECT ") + column + " FROM " + table + " WHERE " +
                                        keptCopyOf(table, 1));
        bindSessionCopy(query, 1, session);
        if (query.executeStep()) use(columnBytes(query.getColumn(0)));
    } catch (const SQLite::Exception&) {
    }
}

std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session) {
    std::optional<SessionDigest> digest;
    readKept(db, session, "digestData", "sessionDigests", [&](std::string_view bytes) { digest = decode(bytes); });
    return digest;
}

void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest) {
    Writer(db).write(session, digest);
}

void markPending(SQLite::Database& db, std::span<const PowerSession> sessions) {
    if (sessions.empty()) return;
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO sessionDigests"
                               " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                               " SELECT id, " + std::to_string(pendingFormat) +
                                   ", startedAt, endedAt, sampleInterval, x'' FROM sessions WHERE " +
                                   sameSessionCopy(1));
    for (const PowerSession& session : sessions) {
        if (!keeps(session)) continue;
        bindSessionCopy(mark, 1, session);
        mark.exec();
        mark.reset();
    }
}

Writer::Writer(SQLite::Database& db, Kept kept) : db_(db), kept_(kept), summaries_(db) {}
Writer::~Writer() = default;

void Writer::write(const PowerSession& session, const SessionDigest& digest) {
    if (!keeps(session)) return;
    try {
        // The summary written once, for the digest and the summary kept beside it.
        const std::string summaryData = encodeSummary(digest.summary);
        std::string data;
        json::write(data, DigestWithSummaryText{json::Verbatim{summaryData}, &digest}, exactCoding);
        // Only for a session still stored as it was given; its samples are
        // those of the caller's read, or the write fails as stale.
        if (!digestInsert_)
            digestInsert_.emplace(db_,
                                  "INSERT OR REPLACE INTO sessionDigests"
                                  " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                                  " SELECT id, ?5, startedAt, endedAt, sampleInterval, ?6 FROM sessions WHERE " +
                                      sameSessionCopy(1) +
                                      (kept_ == Kept::pendingOnly
                                           ? " AND EXISTS (SELECT 1 FROM sessionDigests AS pending"
                                             " WHERE pending.sessionID = sessions.id AND pending.format = " +
                                                 std::to_string(pendingFormat) + ")"
                                           : std::string()));
        SQLite::Statement& insert = *digestInsert_;
        insert.reset();
        insert.clearBindings();
        bindSessionCopy(insert, 1, session);
        insert.bind(5, format);
        insert.bindNoCopy(6, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
        if (insert.exec() == 0) return;
        summaries_.write(db_.getLastInsertRowid(), digest.summary, KeptSummaries::spanOf(session), summaryData);
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

}  // namespace pylonix::SessionDigests
