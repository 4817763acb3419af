#pragma once
// The records of a session's JSON-lines export: one envelope line, then one
// line per readable sample.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/ProTelemetrySnapshot.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Records/ProcessActivityDTO.h"
#include "Sessions/Records/SystemPowerStateDTO.h"
#include "Utilities/Date.h"
#include "Utilities/Uuid.h"

namespace pylonix {

namespace PowerSessionExportFormat {
// Also the schema version of every new session.
inline constexpr std::int64_t schemaVersion = 6;
}  // namespace PowerSessionExportFormat

struct PowerSessionMetadataDTO {
    Uuid id{};
    std::string title{};
    Date startedAt{};
    std::optional<Date> endedAt{};
    std::string status{};  // the normalised status's raw text
    std::string source{};  // the normalised source's raw text
    double sampleInterval = 0;

    bool operator==(const PowerSessionMetadataDTO&) const = default;

    static PowerSessionMetadataDTO from(const PowerSession& session);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", id);
        visit("title", title);
        visit("startedAt", startedAt);
        visit("endedAt", endedAt);
        visit("status", status);
        visit("source", source);
        visit("sampleInterval", sampleInterval);
    }
    nlohmann::json toJson() const;
    static PowerSessionMetadataDTO fromJson(const nlohmann::json& object);
};

struct PowerSessionExportEnvelope {
    std::string recordType = "session";
    std::int64_t schemaVersion = PowerSessionExportFormat::schemaVersion;
    std::string appVersion{};
    Date exportedAt{};
    PowerSessionMetadataDTO session{};
    PowerSessionSummary summary{};

    bool operator==(const PowerSessionExportEnvelope&) const = default;

    static PowerSessionExportEnvelope make(std::int64_t schemaVersion, std::string appVersion, Date exportedAt,
                                           PowerSessionMetadataDTO session, PowerSessionSummary summary);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("recordType", recordType);
        visit("schemaVersion", schemaVersion);
        visit("appVersion", appVersion);
        visit("exportedAt", exportedAt);
        visit("session", session);
        visit("summary", summary);
    }
    nlohmann::json toJson() const;
    static PowerSessionExportEnvelope fromJson(const nlohmann::json& object);
};

struct PowerSessionSampleDTO {
    Uuid id{};
    Date timestamp{};
    double elapsedSeconds = 0;
    SystemPowerStateDTO snapshot{};
    std::vector<ProcessActivityDTO> processActivities{};  // always written, empty when none
    std::optional<ProTelemetrySnapshot> proTelemetry{};

    bool operator==(const PowerSessionSampleDTO&) const = default;

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("id", id);
        visit("timestamp", timestamp);
        visit("elapsedSeconds", elapsedSeconds);
        visit("snapshot", snapshot);
        visit("processActivities", processActivities);
        visit("proTelemetry", proTelemetry);
    }
    nlohmann::json toJson() const;
    static PowerSessionSampleDTO fromJson(const nlohmann::json& object);
};

struct PowerSessionSampleLine {
    std::string recordType = "sample";
    PowerSessionSampleDTO sample{};

    bool operator==(const PowerSessionSampleLine&) const = default;

    static PowerSessionSampleLine make(PowerSessionSampleDTO sample);

    // Each member once: its encoding, its reading and the direct writer (JsonCoding.h).
    template <class Visit>
    void members(Visit&& visit) const {
        visit("recordType", recordType);
        visit("sample", sample);
    }
    nlohmann::json toJson() const;
    static PowerSessionSampleLine fromJson(const nlohmann::json& object);
};

}  // namespace pylonix
