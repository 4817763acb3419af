#pragma once
// The persisted session model: one PowerSession per recording and one
// PowerSessionSample per recorded state. The store is their only writer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Utilities/Date.h"
#include "Utilities/RawEnum.h"
#include "Utilities/Uuid.h"

namespace pylonix {

enum class PowerSessionStatus { active, completed, interrupted };
enum class PowerSessionSource { app, cli };

template <>
struct RawEnumTable<PowerSessionStatus> {
    static constexpr std::array<std::pair<PowerSessionStatus, std::string_view>, 3> entries{{
        {PowerSessionStatus::active, "active"},
        {PowerSessionStatus::completed, "completed"},
        {PowerSessionStatus::interrupted, "interrupted"},
    }};
};

template <>
struct RawEnumTable<PowerSessionSource> {
    static constexpr std::array<std::pair<PowerSessionSource, std::string_view>, 2> entries{{
        {PowerSessionSource::app, "app"},
        {PowerSessionSource::cli, "cli"},
    }};
};

struct PowerSession {
    Uuid id{};
    std::string title{};
    Date startedAt{};
    std::optional<Date> endedAt{};  // absent while active
    // Kept as raw text: the store's queries compare the text itself, while
    // everything shown or exported reads status() and source().
    std::optional<std::string> statusRaw{};
    std::optional<std::string> sourceRaw{};
    std::string appVersion{};
    std::int64_t schemaVersion = 0;
    double sampleInterval = 0;  // requested seconds between samples
    Date createdAt{};

    bool operator==(const PowerSession&) const = default;

    // A new session (not yet stored), created now.
    static PowerSession make(Uuid id, std::string title, Date startedAt, std::optional<Date> endedAt,
                             PowerSessionStatus status, PowerSessionSource source, std::string appVersion,
                             std::int64_t schemaVersion, double sampleInterval);

    // Absent or unknown raw text reads as active / app.
    PowerSessionStatus status() const;
    PowerSessionSource source() const;
};

struct PowerSessionSample {
    Uuid id{};
    Date timestamp{};
    double elapsedSeconds = 0;  // from the session's start, never below 0
    // UTF-8 JSON of a SystemPowerStateDTO, a ProcessActivityDTO array and a
    // ProTelemetrySnapshot.
    std::string snapshotData{};
    std::optional<std::string> processActivityData{};
    std::optional<std::string> proTelemetryData{};
    // Scalar copies of the state that readers use without decoding a blob.
    std::optional<double> totalWatts{};
    std::optional<std::int64_t> batteryPercent{};
    std::optional<bool> acConnected{};
    std::int64_t thermalPressure = 0;
    std::optional<std::int64_t> maxFanRPM{};
    std::optional<double> maxTemperature{};
    Date createdAt{};
    std::optional<Uuid> sessionID{};  // the owning session

    bool operator==(const PowerSessionSample&) const = default;

    // The sample the store appends for `state` to `session`: a fresh id, the
    // three blobs encoded with the session coders and the scalar columns.
    // `timestamp` defaults to the state's. Throws json::EncodeError when the
    // snapshot or the process list cannot be encoded; a helper snapshot that
    // cannot be encoded is left out and the sample is still made.
    static PowerSessionSample record(const PowerSession& session, const SystemPowerState& state,
                                     const std::vector<ProcessActivityInfo>& processActivities,
                                     const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                     std::optional<Date> timestamp = std::nullopt);
};

}  // namespace pylonix
