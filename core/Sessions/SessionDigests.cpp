#include "Sessions/SessionDigests.h"

#include <cstdint>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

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

std::int64_t micros(Date date) { return date.time_since_epoch().count(); }

constexpr json::Options exactCoding{.exactDates = true};

}  // namespace

std::string encode(const SessionDigest& digest) {
    std::string text;
    json::write(text, digest, exactCoding);
    return text;
}

std::optional<SessionDigest> decode(std::string_view text) {
    try {
        return json::decodeValue<SessionDigest>(json::parse(text), "digest", exactCoding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

bool keeps(const PowerSession& session) {
    const auto status = session.status();
    return status == PowerSessionStatus::completed || status == PowerSessionStatus::interrupted;
}

std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session) {
    if (!keeps(session)) return std::nullopt;
    try {
        SQLite::Statement query(db,
                                "SELECT digestData FROM sessionDigests WHERE sessionID = ? AND format = ?"
                                " AND startedAt = ? AND endedAt IS ? AND sampleInterval = ?");
        query.bind(1, session.id.string());
        query.bind(2, format);
        query.bind(3, micros(session.startedAt));
        if (session.endedAt)
            query.bind(4, micros(*session.endedAt));
        else
            query.bind(4);
        query.bind(5, session.sampleInterval);
        if (!query.executeStep()) return std::nullopt;
        const SQLite::Column column = query.getColumn(0);
        const auto* bytes = static_cast<const char*>(column.getBlob());  // before the size, as SQLite asks
        return decode(std::string_view(bytes, static_cast<std::size_t>(column.getBytes())));
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest) {
    if (!keeps(session)) return;
    try {
        const std::string data = encode(digest);
        // Only for a session still stored as it was given; its samples are
        // those of the caller's read, or the write fails as stale.
        SQLite::Statement insert(db,
                                 "INSERT OR REPLACE INTO sessionDigests"
                                 " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                                 " SELECT id, ?2, startedAt, endedAt, sampleInterval, ?3 FROM sessions"
                                 " WHERE id = ?1 AND startedAt = ?4 AND endedAt IS ?5 AND sampleInterval = ?6"
                                 " AND statusRaw IN ('completed', 'interrupted')");
        insert.bind(1, session.id.string());
        insert.bind(2, format);
        insert.bindNoCopy(3, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
        insert.bind(4, micros(session.startedAt));
        if (session.endedAt)
            insert.bind(5, micros(*session.endedAt));
        else
            insert.bind(5);
        insert.bind(6, session.sampleInterval);
        insert.exec();
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

}  // namespace SessionDigests
