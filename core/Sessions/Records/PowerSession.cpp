/*
 * Builds the two persisted record kinds: make() fills a new session and writes its enums as raw
 * text, and status() and source() read that text back. record() turns one observed system state
 * into a sample. It encodes the state, the process list and any helper telemetry as JSON blobs
 * through PowerSessionCoders. It then copies a few scalars out of the state, so readers can skip
 * decoding.
 */
#include "Sessions/Records/PowerSession.h"

#include <algorithm>

#include "Sessions/Records/PowerSessionCoders.h"

namespace pylonix {

PowerSession PowerSession::make(Uuid id, std::string title, Date startedAt, std::optional<Date> endedAt,
                                PowerSessionStatus status, PowerSessionSource source, std::string appVersion,
                                std::int64_t schemaVersion, double sampleInterval) {
    // createdAt is the moment of the call, not startedAt; the raw text written here is the text
    // that status() and source() compare against.
    return PowerSession{
        .id = id,
        .title = std::move(title),
        .startedAt = startedAt,
        .endedAt = endedAt,
        .statusRaw = std::string(rawValue(status)),
        .sourceRaw = std::string(rawValue(source)),
        .appVersion = std::move(appVersion),
        .schemaVersion = schemaVersion,
        .sampleInterval = sampleInterval,
        .createdAt = currentDate(),
    };
}

PowerSessionStatus PowerSession::status() const {
    if (statusRaw == "completed") return PowerSessionStatus::completed;
    if (statusRaw == "interrupted") return PowerSessionStatus::interrupted;
    return PowerSessionStatus::active;
}

PowerSessionSource PowerSession::source() const {
    return sourceRaw == "cli" ? PowerSessionSource::cli : PowerSessionSource::app;
}

PowerSessionSample PowerSessionSample::record(const PowerSession& session, const SystemPowerState& state,
                                              const std::vector<ProcessActivityInfo>& processActivities,
                                              const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                              std::optional<Date> timestamp) {
    PowerSessionSample sample;
    sample.id = Uuid::random();
    sample.timestamp = timestamp.value_or(state.timestamp);
    // Example: a session started at 10:00:05 with a sample stamped 10:00:00 gives -5 seconds,
    // which is stored as 0.
    sample.elapsedSeconds = std::max(secondsBetween(session.startedAt, sample.timestamp), 0.0);
    sample.snapshotData = PowerSessionCoders::encode(SystemPowerStateDTO::from(state));
    // With no activities the field stays absent instead of holding an encoded empty array.
    if (!processActivities.empty()) {
        std::vector<ProcessActivityDTO> rows;
        rows.reserve(processActivities.size());
        for (const auto& activity : processActivities) rows.push_back(ProcessActivityDTO::from(activity));
        sample.processActivityData = PowerSessionCoders::encode(rows);
    }
    if (proTelemetry) {
        // The helper's figures are extra: a snapshot that cannot be encoded
        // is dropped rather than losing the sample.
        try {
            sample.proTelemetryData = PowerSessionCoders::encode(*proTelemetry);
        } catch (const json::EncodeError&) {
        }
    }
    if (auto reading = state.primaryPowerReading()) sample.totalWatts = reading->watts;
    if (state.battery) {
        sample.batteryPercent = state.battery->chargePercent;
        sample.acConnected = state.battery->acConnected;
    }
    sample.thermalPressure = state.thermal.pressure;
    // Running maximum: value_or seeds it with the first fan's own speed, so 1200 then 2400 RPM
    // gives 2400, and with no fans the field stays absent. The sensor loop below works the same
    // way.
    for (const auto& fan : state.fans)
        sample.maxFanRPM = std::max<std::int64_t>(sample.maxFanRPM.value_or(fan.currentRPM), fan.currentRPM);
    for (const auto& sensor : state.sensors)
        sample.maxTemperature = std::max(sample.maxTemperature.value_or(sensor.temperature), sensor.temperature);
    sample.createdAt = currentDate();
    // The id is random, so recording the same state twice still gives two distinct samples, each
    // linked to the session by its id.
    sample.sessionID = session.id;
    return sample;
}

}  // namespace pylonix
