/*
 * Converts session metadata, the export envelope, a sample and a sample line to and from JSON
 * objects. Each toJson and fromJson pair uses the same key names, so renaming a key on one side
 * breaks reading files that the other side wrote. The envelope and the sample line carry a
 * recordType ("session" or "sample") so that the lines of an export can be told apart. Metadata is
 * taken from a PowerSession, with its status and source enums turned into their raw strings.
 */
#include "Sessions/PowerSessionExportRecords.h"

#include "Utilities/JsonCoding.h"

namespace pylonix {

using json::Json;

// Status and source are stored as raw strings, so fromJson reads them back as plain text rather
// than as enums.
PowerSessionMetadataDTO PowerSessionMetadataDTO::from(const PowerSession& session) {
    return PowerSessionMetadataDTO{
        .id = session.id,
        .title = session.title,
        .startedAt = session.startedAt,
        .endedAt = session.endedAt,
        .status = std::string(rawValue(session.status())),
        .source = std::string(rawValue(session.source())),
        .sampleInterval = session.sampleInterval,
    };
}

// The keys written here must match those read in fromJson; endedAt is the only optional one.
Json PowerSessionMetadataDTO::toJson() const {
    Json o = Json::object();
    json::put(o, "id", id);
    json::put(o, "title", title);
    json::put(o, "startedAt", startedAt);
    json::put(o, "endedAt", endedAt);
    json::put(o, "status", status);
    json::put(o, "source", source);
    json::put(o, "sampleInterval", sampleInterval);
    return o;
}

// Every key except endedAt goes through `json::required`, so an export without endedAt still reads
// as an open session.
PowerSessionMetadataDTO PowerSessionMetadataDTO::fromJson(const Json& o) {
    return PowerSessionMetadataDTO{
        .id = json::required<Uuid>(o, "id"),
        .title = json::required<std::string>(o, "title"),
        .startedAt = json::required<Date>(o, "startedAt"),
        .endedAt = json::optional<Date>(o, "endedAt"),
        .status = json::required<std::string>(o, "status"),
        .source = json::required<std::string>(o, "source"),
        .sampleInterval = json::required<double>(o, "sampleInterval"),
    };
}

// Positional initialization: the argument order must follow the declared member order, with
// recordType fixed to "session".
PowerSessionExportEnvelope PowerSessionExportEnvelope::make(std::int64_t schemaVersion, std::string appVersion,
                                                            Date exportedAt, PowerSessionMetadataDTO session,
                                                            PowerSessionSummary summary) {
    return PowerSessionExportEnvelope{"session",          schemaVersion,      std::move(appVersion), exportedAt,
                                      std::move(session), std::move(summary)};
}

Json PowerSessionExportEnvelope::toJson() const {
    Json o = Json::object();
    json::put(o, "recordType", recordType);
    json::put(o, "schemaVersion", schemaVersion);
    json::put(o, "appVersion", appVersion);
    json::put(o, "exportedAt", exportedAt);
    json::put(o, "session", session);
    json::put(o, "summary", summary);
    return o;
}

// recordType is read as given and not compared with "session"; telling the line kinds apart is
// left to the caller.
PowerSessionExportEnvelope PowerSessionExportEnvelope::fromJson(const Json& o) {
    return PowerSessionExportEnvelope{
        .recordType = json::required<std::string>(o, "recordType"),
        .schemaVersion = json::required<std::int64_t>(o, "schemaVersion"),
        .appVersion = json::required<std::string>(o, "appVersion"),
        .exportedAt = json::required<Date>(o, "exportedAt"),
        .session = json::required<PowerSessionMetadataDTO>(o, "session"),
        .summary = json::required<PowerSessionSummary>(o, "summary"),
    };
}

// The object comes from the type's member list through `objectOf`, so its keys must keep matching
// those that fromJson reads.
Json PowerSessionSampleDTO::toJson() const { return json::objectOf(*this); }

// processActivities is required, though it may be an empty array; proTelemetry may be missing.
PowerSessionSampleDTO PowerSessionSampleDTO::fromJson(const Json& o) {
    return PowerSessionSampleDTO{
        .id = json::required<Uuid>(o, "id"),
        .timestamp = json::required<Date>(o, "timestamp"),
        .elapsedSeconds = json::required<double>(o, "elapsedSeconds"),
        .snapshot = json::required<SystemPowerStateDTO>(o, "snapshot"),
        .processActivities = json::required<std::vector<ProcessActivityDTO>>(o, "processActivities"),
        .proTelemetry = json::optional<ProTelemetrySnapshot>(o, "proTelemetry"),
    };
}

// Fixes the record type to "sample", matching the key that the envelope uses.
PowerSessionSampleLine PowerSessionSampleLine::make(PowerSessionSampleDTO sample) {
    return PowerSessionSampleLine{"sample", std::move(sample)};
}

Json PowerSessionSampleLine::toJson() const { return json::objectOf(*this); }

PowerSessionSampleLine PowerSessionSampleLine::fromJson(const Json& o) {
    return PowerSessionSampleLine{
        .recordType = json::required<std::string>(o, "recordType"),
        .sample = json::required<PowerSessionSampleDTO>(o, "sample"),
    };
}

}  // namespace pylonix
