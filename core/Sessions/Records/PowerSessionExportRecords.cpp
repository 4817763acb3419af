/*
 * Builds the records of a session export and instantiates their JSON coding. from copies a stored
 * session into its metadata form. make sets the recordType tag that separates the one envelope
 * line from the sample lines that follow it. Callers pick the schema and app versions.
 */
#include "Sessions/Records/PowerSessionExportRecords.h"

#include "Utilities/JsonCoding.h"

namespace pylonix {

using json::Json;

PowerSessionMetadataDTO PowerSessionMetadataDTO::from(const PowerSession& session) {
    // status and source come from the session's status() and source() calls, so the metadata
    // stores the raw text of those values as their accessors give them.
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

PowerSessionExportEnvelope PowerSessionExportEnvelope::make(std::int64_t schemaVersion, std::string appVersion,
                                                            Date exportedAt, PowerSessionMetadataDTO session,
                                                            PowerSessionSummary summary) {
    return PowerSessionExportEnvelope{"session",          schemaVersion,      std::move(appVersion), exportedAt,
                                      std::move(session), std::move(summary)};
}

PowerSessionSampleLine PowerSessionSampleLine::make(PowerSessionSampleDTO sample) {
    // The "sample" tag lets a reader of the JSON-lines file tell each sample line from the
    // envelope, whose tag is "session".
    return PowerSessionSampleLine{"sample", std::move(sample)};
}

PYLONIX_JSON_RECORD(PowerSessionMetadataDTO)
PYLONIX_JSON_RECORD(PowerSessionExportEnvelope)
PYLONIX_JSON_RECORD(PowerSessionSampleDTO)
PYLONIX_JSON_RECORD(PowerSessionSampleLine)

}  // namespace pylonix
