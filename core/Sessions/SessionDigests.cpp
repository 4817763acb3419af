#include "Sessions/SessionDigests.h"

#include <cstdint>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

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

// A session's summary, kept with the digest it came with: written right
// after it, and gone with its row however that goes (replaced by an earlier
// build's write, dropped by a trigger or a connection that does not enforce
// the foreign key). It carries the digest's validity of its own, so that
// reading it needs nothing else.
constexpr const char* summariesSQL = R"sql(
CREATE TABLE sessionSummaries (
    sessionID TEXT PRIMARY KEY NOT NULL REFERENCES sessionDigests(sessionID) ON DELETE CASCADE,
    format INTEGER NOT NULL,
    startedAt INTEGER NOT NULL,
    endedAt INTEGER,
    sampleInterval REAL NOT NULL,
    summaryData BLOB NOT NULL
);
CREATE TRIGGER digestRemovedDropsSummary AFTER DELETE ON sessionDigests
BEGIN DELETE FROM sessionSummaries WHERE sessionID = OLD.sessionID; END;
)sql";

// Digests whose summaries are kept per transaction, a few milliseconds each
// to decode.
constexpr int summaryBatch = 32;

std::int64_t micros(Date date) { return date.time_since_epoch().count(); }

constexpr json::Options exactCoding{.exactDates = true};

template <class T>
std::string encodeExactly(const T& value) {
    std::string text;
    json::write(text, value, exactCoding);
    return text;
}

std::string_view blobOf(const SQLite::Column& column) {
    const auto* bytes = static_cast<const char*>(column.getBlob());  // before the size, as SQLite asks
    return {bytes, static_cast<std::size_t>(column.getBytes())};
}

// `column` of the row `table` keeps for `session` as it is now (same start,
// end and interval), decoded; never throws.
template <class Decode>
auto readKept(SQLite::Database& db, const PowerSession& session, const char* column, const char* table,
              Decode&& decode) -> decltype(decode(std::string_view())) {
    if (!keeps(session)) return std::nullopt;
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
        if (!query.executeStep()) return std::nullopt;
        return decode(blobOf(query.getColumn(0)));
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

void addSummaries(SQLite::Database& db) {
    if (!db.tableExists("sessionSummaries")) db.exec(summariesSQL);
}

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

std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session) {
    return readKept(db, session, "digestData", "sessionDigests", decode);
}

std::optional<PowerSessionSummary> readSummary(SQLite::Database& db, const PowerSession& session) {
    // A store read as an earlier build left it has no such table: none read.
    return readKept(db, session, "summaryData", "sessionSummaries", decodeSummary);
}

std::string keptSummaryRow(SQLite::Database& db) {
    // A store read as an earlier build left it has no such table.
    if (!db.tableExists("sessionSummaries")) return "NULL";
    return "(SELECT rowid FROM sessionSummaries WHERE sessionID = sessions.id AND format = " + std::to_string(format) +
           " AND startedAt = sessions.startedAt AND endedAt IS sessions.endedAt"
           " AND sampleInterval = sessions.sampleInterval AND sessions.statusRaw IN ('completed', 'interrupted'))";
}

KeptSummaries::KeptSummaries(SQLite::Database& db)
    : query_(db, "SELECT summaryData FROM sessionSummaries WHERE rowid = ?") {}

bool KeptSummaries::read(std::int64_t row, std::string& bytes) {
    query_.reset();
    query_.bind(1, row);
    if (!query_.executeStep()) return false;
    bytes.assign(blobOf(query_.getColumn(0)));
    return true;
}

namespace {

// The summary of the digest kept in row `digestRow`, with its validity.
void keepSummary(SQLite::Database& db, std::int64_t digestRow, const std::string& summaryData) {
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO sessionSummaries"
                             " (sessionID, format, startedAt, endedAt, sampleInterval, summaryData)"
                             " SELECT sessionID, format, startedAt, endedAt, sampleInterval, ?2 FROM sessionDigests"
                             " WHERE rowid = ?1");
    insert.bind(1, digestRow);
    insert.bindNoCopy(2, static_cast<const void*>(summaryData.data()), static_cast<int>(summaryData.size()));
    insert.exec();
}

}  // namespace

void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest) {
    if (!keeps(session)) return;
    try {
        const std::string data = encode(digest);
        const std::string summaryData = encodeSummary(digest.summary);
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
        if (insert.exec() == 0) return;
        keepSummary(db, db.getLastInsertRowid(), summaryData);
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

void keepSummaries(SQLite::Database& db) {
    try {
        // The keys alone, from the two tables' key indexes: nothing else of
        // a digest is read while every summary is kept. A digest of an
        // earlier computation is left to be computed anew when next read.
        std::vector<std::string> unkept;
        {
            SQLite::Statement query(db,
                                    "SELECT sessionID FROM sessionDigests WHERE format = ?"
                                    " AND sessionID NOT IN (SELECT sessionID FROM sessionSummaries) ORDER BY sessionID");
            query.bind(1, format);
            while (query.executeStep()) unkept.push_back(query.getColumn(0).getString());
        }
        for (std::size_t from = 0; from < unkept.size(); from += summaryBatch) {
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            // Looked at again under the write lock: another connection may
            // have kept it, or dropped the digest, meanwhile.
            SQLite::Statement digest(db,
                                     "SELECT rowid, digestData FROM sessionDigests WHERE sessionID = ? AND format = ?"
                                     " AND sessionID NOT IN (SELECT sessionID FROM sessionSummaries)");
            SQLite::Statement drop(db, "DELETE FROM sessionDigests WHERE rowid = ?");
            for (std::size_t i = from; i < std::min(unkept.size(), from + summaryBatch); ++i) {
                digest.bind(1, unkept[i]);
                digest.bind(2, format);
                if (digest.executeStep()) {
                    const std::int64_t row = digest.getColumn(0).getInt64();
                    if (const auto read = decode(blobOf(digest.getColumn(1)))) {
                        keepSummary(db, row, encodeSummary(read->summary));
                    } else {
                        drop.bind(1, row);
                        drop.exec();
                        drop.reset();
                    }
                }
                digest.reset();
            }
            transaction.commit();
        }
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

}  // namespace SessionDigests
