#include "Sessions/Store/SessionDigests.h"

#include <cstdint>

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

bool keeps(const PowerSession& session) {
    const auto status = session.status();
    return status == PowerSessionStatus::completed || status == PowerSessionStatus::interrupted;
}

void readKept(SQLite::Database& db, const PowerSession& session, const char* column, const char* table,
              const std::function<void(std::string_view)>& use) {
    if (!keeps(session)) return;
    try {
        SQLite::Statement query(db, std::string("SELECT ") + column + " FROM " + table +
                                        " WHERE sessionID = ? AND format = ? AND startedAt = ? AND endedAt IS ?"
                                        " AND sampleInterval = ?");
        query.bind(1, session.id.string());
        query.bind(2, format);
        query.bind(3, micros(session.startedAt));
        if (session.endedAt)
            query.bind(4, micros(*session.endedAt));
        else
            query.bind(4);
        query.bind(5, session.sampleInterval);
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

Writer::Writer(SQLite::Database& db) : db_(db), summaries_(db) {}
Writer::~Writer() = default;

void Writer::write(const PowerSession& session, const SessionDigest& digest) {
    if (!keeps(session)) return;
    try {
        const std::string data = encode(digest);
        // Only for a session still stored as it was given; its samples are
        // those of the caller's read, or the write fails as stale.
        if (!digestInsert_)
            digestInsert_.emplace(db_,
                                  "INSERT OR REPLACE INTO sessionDigests"
                                  " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                                  " SELECT id, ?2, startedAt, endedAt, sampleInterval, ?3 FROM sessions"
                                  " WHERE id = ?1 AND startedAt = ?4 AND endedAt IS ?5 AND sampleInterval = ?6"
                                  " AND statusRaw IN ('completed', 'interrupted')");
        SQLite::Statement& insert = *digestInsert_;
        insert.reset();
        insert.clearBindings();
        insert.bind(1, session.id.string());
        insert.bind(2, format);
        insert.bindNoCopy(3, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
        insert.bind(4, micros(session.startedAt));
        if (session.endedAt)
            insert.bind(5, micros(*session.endedAt));
        else
            insert.bind(5);
        insert.bind(6, session.sampleInterval);
        if (insert.exec() == 0) return;
        summaries_.write(db_.getLastInsertRowid(), digest.summary);
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

}  // namespace pylonix::SessionDigests
