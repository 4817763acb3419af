/*
 * Keeps each ended session's digest as JSON text in the sessionDigests table, where triggers on
 * samples delete it as soon as any sample of that session changes. Writes go through a Writer. It
 * encodes the summary once, splices it into the digest text, and hands the same summary bytes to a
 * KeptSummaries writer along with the new digest row's rowid. markPending first stores an empty
 * row of pendingFormat, so a digest computed outside a write transaction is kept only if that row
 * is still there. Reads decode the text back and give absent when it does not decode.
 */
#include "Sessions/Store/SessionDigests.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/KeptSummaries.h"
#include "Utilities/FastJson.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::SessionDigests {

// The update trigger names both the old and the new session, so a sample moved to another session
// drops the digests of both.
const char* const schemaSQL = R"sql(
CREATE TABLE IF NOT EXISTS sessionDigests (
    sessionID TEXT PRIMARY KEY NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    format INTEGER NOT NULL,
    startedAt INTEGER NOT NULL,
    endedAt INTEGER,
    sampleInterval REAL NOT NULL,
    digestData BLOB NOT NULL
);
CREATE TRIGGER IF NOT EXISTS sampleAddedDropsDigest AFTER INSERT ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID = NEW.sessionID; END;
CREATE TRIGGER IF NOT EXISTS sampleChangedDropsDigest AFTER UPDATE ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID IN (OLD.sessionID, NEW.sessionID); END;
CREATE TRIGGER IF NOT EXISTS sampleRemovedDropsDigest AFTER DELETE ON samples
BEGIN DELETE FROM sessionDigests WHERE sessionID = OLD.sessionID; END;
)sql";

// The table's absence is checked before the exec, which would create it. Only a table made now
// clears every kept summary, since a table made afresh holds none of the digests those summaries
// went with.
void addTable(SQLite::Database& db) {
    const bool missing = !db.tableExists("sessionDigests");
    db.exec(schemaSQL);
    if (missing && db.tableExists("sessionSummaries")) db.exec("DELETE FROM sessionSummaries");
}

namespace {

// A digest whose summary is already written: the digest's own text, with
// those bytes copied in where the summary goes.
struct DigestWithSummaryText {
    // The member names and order follow SessionDigest::members, so the text decodes with decode()
    // and summaryOf() finds its summary. digest must point to a live digest while the text is
    // written.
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

// Uses KeptRows::coding, the same coding decode() and summaryOf() read with, so the text reads
// back with decode().
std::string encode(const SessionDigest& digest) {
    std::string text;
    json::write(text, digest, KeptRows::coding);
    return text;
}

// Only a json::DecodeError becomes absent; any other exception passes on to the caller.
std::optional<SessionDigest> decode(std::string_view text) {
    try {
        return json::decodeValue<SessionDigest>(json::parse(text), "digest", KeptRows::coding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// Text without a summary member gives absent, as does a summary that does not decode.
std::optional<PowerSessionSummary> summaryOf(std::string_view text) {
    try {
        const auto summary = member(json::parseFast(text), "summary");
        if (!summary) return std::nullopt;
        return json::decodeValue<PowerSessionSummary>(*summary, "summary", KeptRows::coding);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// Stays absent when readKept hands over no bytes; bytes that do not decode also leave it absent.
std::optional<SessionDigest> read(SQLite::Database& db, const PowerSession& session) {
    std::optional<SessionDigest> digest;
    KeptRows::readKept(db, session, "digestData", "sessionDigests", [&](std::string_view bytes) { digest = decode(bytes); });
    return digest;
}

// A one-off Writer of Kept::any, so its statement is prepared for this call alone.
void write(SQLite::Database& db, const PowerSession& session, const SessionDigest& digest) {
    Writer(db).write(session, digest);
}

void markPending(SQLite::Database& db, std::span<const PowerSession> sessions) {
    if (sessions.empty()) return;
    // INSERT OR REPLACE puts the pending row over any digest already stored for the session, with
    // an empty blob as its data. Start, end and interval are copied from the session row that
    // matches the bound copy.
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO sessionDigests"
                               " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                               " SELECT id, " + std::to_string(pendingFormat) +
                                   ", startedAt, endedAt, sampleInterval, x'' FROM sessions WHERE " +
                                   KeptRows::sameSessionCopy(1));
    // Sessions that KeptRows::keeps refuses are skipped. Each exec is followed by a reset so the
    // statement runs again with the next session's bindings.
    for (const PowerSession& session : sessions) {
        if (!KeptRows::keeps(session)) continue;
        KeptRows::bindSessionCopy(mark, 1, session);
        mark.exec();
        mark.reset();
    }
}

// The digest statement stays unprepared until the first kept session is written.
Writer::Writer(SQLite::Database& db, Kept kept) : db_(db), kept_(kept), summaries_(db) {}
Writer::~Writer() = default;

void Writer::write(const PowerSession& session, const SessionDigest& digest) {
    if (!KeptRows::keeps(session)) return;
    try {
        // The summary written once, for the digest and the summary kept beside it.
        const std::string summaryData = KeptSummaries::encodeSummary(digest.summary);
        // data holds the whole digest text with summaryData placed verbatim under summary, so the
        // summary bytes stored in the digest and those given to the summary writer are the same.
        std::string data;
        json::write(data, DigestWithSummaryText{json::Verbatim{summaryData}, &digest}, KeptRows::coding);
        // Only for a session still stored as it was given; its samples are
        // those of the caller's read, or the write fails as stale.
        if (!digestInsert_)
            digestInsert_.emplace(db_,
                                  "INSERT OR REPLACE INTO sessionDigests"
                                  " (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
                                  " SELECT id, ?5, startedAt, endedAt, sampleInterval, ?6 FROM sessions WHERE " +
                                      KeptRows::sameSessionCopy(1) +
                                      (kept_ == Kept::pendingOnly
                                           ? " AND EXISTS (SELECT 1 FROM sessionDigests AS pending"
                                             " WHERE pending.sessionID = sessions.id AND pending.format = " +
                                                 std::to_string(pendingFormat) + ")"
                                           : std::string()));
        // A pendingOnly writer's statement also requires that the session's sessionDigests row
        // still have pendingFormat; the triggers delete that row once a sample changes.
        SQLite::Statement& insert = *digestInsert_;
        // Reset and cleared before binding, since the statement is reused and its sixth parameter
        // last pointed into the string of an earlier call.
        insert.reset();
        insert.clearBindings();
        KeptRows::bindSessionCopy(insert, 1, session);
        insert.bind(5, KeptRows::format);
        // Bound without a copy; data stays alive until exec returns, within this call.
        insert.bindNoCopy(6, static_cast<const void*>(data.data()), static_cast<int>(data.size()));
        // No row inserted means the session no longer matches its copy or, for pendingOnly, is no
        // longer pending; no summary is written then.
        if (insert.exec() == 0) return;
        // The rowid of the digest row just inserted links the summary to it.
        summaries_.write(db_.getLastInsertRowid(), session, digest.summary, summaryData);
    } catch (const SQLite::Exception&) {
    } catch (const json::EncodeError&) {
    }
}

}  // namespace pylonix::SessionDigests
