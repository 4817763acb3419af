#include "Sessions/SessionDigests.h"

#include <cstdint>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "Utilities/JsonCoding.h"

namespace pylonix::SessionDigests {

using json::Json;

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

Json pointJson(const PowerSessionTimelinePoint& p) {
    Json o = Json::object();
    json::put(o, "id", p.id);
    json::put(o, "elapsedSeconds", p.elapsedSeconds);
    json::put(o, "timestamp", p.timestamp);
    json::put(o, "watts", p.watts);
    json::put(o, "batteryPercent", p.batteryPercent);
    json::put(o, "maxTemperature", p.maxTemperature);
    json::put(o, "maxFanRPM", p.maxFanRPM);
    json::put(o, "bytesInPerSec", p.bytesInPerSec);
    json::put(o, "bytesOutPerSec", p.bytesOutPerSec);
    json::put(o, "sourceKind", p.sourceKind);
    json::put(o, "sourceLabel", p.sourceLabel);
    return o;
}

PowerSessionTimelinePoint pointFromJson(const Json& o) {
    return PowerSessionTimelinePoint{
        .id = json::required<std::int64_t>(o, "id"),
        .elapsedSeconds = json::required<double>(o, "elapsedSeconds"),
        .timestamp = json::required<Date>(o, "timestamp"),
        .watts = json::optional<double>(o, "watts"),
        .batteryPercent = json::optional<std::int64_t>(o, "batteryPercent"),
        .maxTemperature = json::optional<double>(o, "maxTemperature"),
        .maxFanRPM = json::optional<std::int64_t>(o, "maxFanRPM"),
        .bytesInPerSec = json::optional<double>(o, "bytesInPerSec"),
        .bytesOutPerSec = json::optional<double>(o, "bytesOutPerSec"),
        .sourceKind = json::required<std::string>(o, "sourceKind"),
        .sourceLabel = json::required<std::string>(o, "sourceLabel"),
    };
}

Json thermalJson(const PowerSessionThermalDigest& t) {
    Json o = Json::object();
    json::put(o, "peakTemperatureCelsius", t.peakTemperatureCelsius);
    json::put(o, "timeAbove70C", t.timeAbove70C);
    json::put(o, "timeAbove80C", t.timeAbove80C);
    json::put(o, "timeAbove90C", t.timeAbove90C);
    json::put(o, "timeAbove95C", t.timeAbove95C);
    json::put(o, "timeAbove100C", t.timeAbove100C);
    json::put(o, "maxThermalPressure", t.maxThermalPressure);
    json::put(o, "thermalPressureWasTriggered", t.thermalPressureWasTriggered);
    json::put(o, "verdict", t.verdict);
    return o;
}

PowerSessionThermalDigest thermalFromJson(const Json& o) {
    return PowerSessionThermalDigest{
        .peakTemperatureCelsius = json::optional<double>(o, "peakTemperatureCelsius"),
        .timeAbove70C = json::required<double>(o, "timeAbove70C"),
        .timeAbove80C = json::required<double>(o, "timeAbove80C"),
        .timeAbove90C = json::required<double>(o, "timeAbove90C"),
        .timeAbove95C = json::required<double>(o, "timeAbove95C"),
        .timeAbove100C = json::required<double>(o, "timeAbove100C"),
        .maxThermalPressure = json::required<std::int64_t>(o, "maxThermalPressure"),
        .thermalPressureWasTriggered = json::required<bool>(o, "thermalPressureWasTriggered"),
        .verdict = json::required<PowerSessionThermalDigest::Verdict>(o, "verdict"),
    };
}

}  // namespace

std::string encode(const SessionDigest& digest) {
    const json::ExactDates exact;
    Json o = Json::object();
    json::put(o, "summary", digest.summary);
    Json timeline = Json::array();
    for (const auto& point : digest.timeline) timeline.push_back(pointJson(point));
    o["timeline"] = std::move(timeline);
    o["thermalDigest"] = thermalJson(digest.thermalDigest);
    return json::dump(o);
}

std::optional<SessionDigest> decode(std::string_view text) {
    const json::ExactDates exact;
    try {
        const Json o = json::parse(text);
        if (!o.is_object()) return std::nullopt;
        SessionDigest digest{.summary = json::required<PowerSessionSummary>(o, "summary"),
                             .thermalDigest = thermalFromJson(o.at("thermalDigest"))};
        const Json& timeline = o.at("timeline");
        if (!timeline.is_array()) return std::nullopt;
        for (const auto& point : timeline) digest.timeline.push_back(pointFromJson(point));
        return digest;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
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
