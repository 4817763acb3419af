#pragma once
// A stored session read once for its summary, analysis and report: each
// sample's blobs are decoded in one pass into the few members those read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Models/NetworkModels.h"
#include "Sessions/PowerSession.h"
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

// Rows kept for every sample of a long session (a few hundred bytes each)
// come from 2 MB chunks, huge pages where the system offers them, which each
// thread fills in turn, instead of a block of the heap per sample: first
// touching fresh small pages cost more than decoding the rows. A chunk goes
// back once all it handed out is freed. Only copies draw from chunks (the
// decoder's own rows, refilled blob after blob, stay on the heap), so
// nothing long-lived holds a chunk.
void* chunkedAllocate(std::size_t bytes, bool chunked);
void chunkedDeallocate(void* pointer, std::size_t bytes, bool chunked);

template <class T>
struct ChunkedAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    bool chunked = false;

    ChunkedAllocator() = default;
    explicit ChunkedAllocator(bool inChunks) : chunked(inChunks) {}
    template <class U>
    ChunkedAllocator(const ChunkedAllocator<U>& other) : chunked(other.chunked) {}
    ChunkedAllocator select_on_container_copy_construction() const { return ChunkedAllocator(true); }
    T* allocate(std::size_t count) { return static_cast<T*>(chunkedAllocate(count * sizeof(T), chunked)); }
    void deallocate(T* pointer, std::size_t count) { chunkedDeallocate(pointer, count * sizeof(T), chunked); }
    template <class U>
    bool operator==(const ChunkedAllocator<U>& other) const { return chunked == other.chunked; }
};

template <class T>
using ObservedRows = std::vector<T, ChunkedAllocator<T>>;

struct ObservedNetwork {
    double totalBytesInPerSec = 0;
    double totalBytesOutPerSec = 0;
    std::string attributionSource{};  // as stored ("none" when missing)
    ObservedRows<NetworkProcessInfo> processes{};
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
    ObservedRows<ObservedProcessRow> helperRows{ChunkedAllocator<ObservedProcessRow>(true)};
    ObservedRows<ObservedProcessRow> activityRows{ChunkedAllocator<ObservedProcessRow>(true)};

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
    std::optional<ObservedRows<ObservedProcessRow>> helperRows(std::string_view json);
    // Scored rows of a process-activity list blob; absent when it does not decode.
    std::optional<ObservedRows<ObservedProcessRow>> activityRows(std::string_view json);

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

// Storage for the observations of long sessions (half a kilobyte per sample)
// in huge pages where the system offers them: first touching millions of
// small pages costs more than the analysis itself.
void* bulkAllocate(std::size_t bytes);
void bulkDeallocate(void* pointer, std::size_t bytes);

template <class T>
struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(bulkAllocate(count * sizeof(T))); }
    void deallocate(T* pointer, std::size_t count) { bulkDeallocate(pointer, count * sizeof(T)); }
    template <class U>
    bool operator==(const BulkAllocator<U>&) const { return true; }
};

using Observations = std::vector<Observation, BulkAllocator<Observation>>;

// The readable samples in ascending time order (stable) with their
// observations; how many were left out goes to `unreadable` when given.
Observations observeSession(std::span<const PowerSessionSample> samples, std::size_t* unreadable = nullptr);

}  // namespace pylonix
