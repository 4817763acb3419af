#pragma once
// A stored session read once for its summary, analysis and report: each
// sample's blobs are decoded in one pass into the few members those read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Models/NetworkModels.h"
#include "Sessions/Records/PowerSession.h"
#include "Utilities/Date.h"

namespace pylonix {

// The members of a stored snapshot that the computations read. A blob that
// would not decode as a whole snapshot yields no ObservedSnapshot at all.
struct ObservedBattery {
    std::int64_t chargePercent = 0;
    std::int64_t maxCapacity = 0;     // mAh
    std::int64_t designCapacity = 0;  // mAh
    std::int64_t healthPercent = 0;
    double voltage = 0;  // V
    double wattage = 0;  // W, negative while discharging
    bool isCharging = false;
    bool acConnected = false;
};

struct ObservedPower {
    double systemPower = 0;  // W
    bool siliconChannelsComplete = true;
};

struct ObservedNetwork {
    double totalBytesInPerSec = 0;
    double totalBytesOutPerSec = 0;
    std::string attributionSource{};  // as stored ("none" when missing)
    std::vector<NetworkProcessInfo> processes{};
};

struct ObservedSnapshot {
    std::optional<ObservedBattery> battery{};
    std::optional<ObservedPower> power{};
    std::string thermalState{};
    std::optional<std::int64_t> maxFanRPM{};             // absent without fans
    std::optional<double> maxSensorTemperature{};        // absent without sensors
    std::optional<double> unattributedPower{};
    std::optional<double> displayAndOtherPower{};
    std::optional<double> batteryDischargeWatts{};
    std::optional<double> batteryChargeInputWatts{};
    std::optional<double> siliconWatts{};
    std::optional<double> totalWatts{};
    std::optional<std::string> powerSourceKind{};
    std::optional<std::string> powerSourceLabel{};
    std::optional<ObservedNetwork> network{};
};

// One process row with its usable score (always above 0).
struct ObservedProcessRow {
    std::string name{};
    double score = 0;
    bool isAggregate = false;  // the helper's own flag; always false for sampled rows
};

struct Observation {
    const PowerSessionSample* sample = nullptr;
    std::optional<ObservedSnapshot> snapshot{};
    // Helper telemetry decoded: its scored rows replace the sampled ones.
    bool hasProTelemetry = false;
    std::vector<ObservedProcessRow> helperRows{};
    std::vector<ObservedProcessRow> activityRows{};

    // Whether the sample takes part in anything read from the session: its
    // snapshot decoded and its columns are in range (readableSample).
    bool readable() const;

    // The snapshot battery's charge, else the sample's column.
    std::optional<std::int64_t> batteryPercent() const;
    // The snapshot's stored kind, else "batteryDischarge" when the sample's
    // AC column is false, else "unavailable".
    std::string_view powerSourceKind() const;
};

// Reusable decoder: keeps its parser and buffer between blobs.
class ObservationDecoder final {
public:
    ObservationDecoder();
    ~ObservationDecoder();
    ObservationDecoder(const ObservationDecoder&) = delete;
    ObservationDecoder& operator=(const ObservationDecoder&) = delete;

    // Never throws: a blob that does not decode is left absent (or empty).
    Observation observe(const PowerSessionSample& sample);
    // The same with the blobs given apart from the sample (read in place
    // from the store), into `into`: an observation refilled block after
    // block keeps the storage of its texts and rows. `sample` supplies only
    // the scalar columns.
    void observe(const PowerSessionSample& sample, std::string_view snapshotData,
                 std::optional<std::string_view> processActivityData,
                 std::optional<std::string_view> proTelemetryData, Observation& into);

    std::optional<ObservedSnapshot> snapshot(std::string_view json);
    // Scored rows of a helper snapshot blob; absent when it does not decode.
    std::optional<std::vector<ObservedProcessRow>> helperRows(std::string_view json);
    // Scored rows of a process-activity list blob; absent when it does not decode.
    std::optional<std::vector<ObservedProcessRow>> activityRows(std::string_view json);

    // Whether each blob decodes, by the same rules as above, without handing
    // out what it read: the decoder reads into values it keeps, so checking
    // blob after blob allocates nothing once they have grown.
    bool readsSnapshot(std::string_view json);
    bool readsHelperRows(std::string_view json);
    bool readsActivityRows(std::string_view json);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_{};
};

// The one rule for which stored samples can be read, applied by every reader
// of a session (summary, report, export): a sample is read when its snapshot
// blob decodes under the decoder's rules (each member of its type, no key
// twice, percentages 0-100, dates between 1970 and 9999) and its query
// columns are in range (readableColumns). Others are left out and counted.
bool readableSample(const PowerSessionSample& sample, std::string_view snapshotData, ObservationDecoder& decoder);
// Timestamp in range, elapsed time, watts and temperature finite, battery
// percentage 0-100, fan speed not negative.
bool readableColumns(const PowerSessionSample& sample);
// From the epoch to the end of year 9999, the dates the stored text can hold.
inline constexpr std::int64_t latestSampleMicros = 253'402'300'800'000'000;
bool saneSampleDate(Date date);

using Observations = std::vector<Observation>;

// The readable samples in ascending time order (stable) with their
// observations; how many were left out goes to `unreadable` when given.
Observations observeSession(std::span<const PowerSessionSample> samples, std::size_t* unreadable = nullptr);

}  // namespace pylonix
