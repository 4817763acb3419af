#pragma once
// Power points, power segments, energy, contributors, network app usage and
// the summary of a stored session: pure functions that never throw. The
// summary's figures and fold are worked out in SessionSummary.cpp.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Models/NetworkModels.h"
#include "Models/SystemPowerState.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionAnalysis.h"
#include "Sessions/Analysis/PowerSessionAnalysisResult.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Records/SessionObservations.h"
#include "Utilities/Date.h"

namespace pylonix {

// One power observation, live or stored.
struct PowerSamplePoint {
    Date timestamp{};
    std::optional<double> watts{};
    std::string sourceKind{};
    std::string sourceLabel{};
    std::optional<bool> acConnected{};
    std::optional<std::int64_t> batteryPercent{};
};

// A point whose texts are borrowed: what the segments read of it, without
// copying a kind and label per sample.
struct PowerSamplePointView {
    Date timestamp{};
    std::optional<double> watts{};
    std::string_view sourceKind{};
    std::string_view sourceLabel{};
    std::optional<bool> acConnected{};
    std::optional<std::int64_t> batteryPercent{};
};

struct TimedWatts {
    Date timestamp{};
    double watts = 0;
};

// The open segment of an accumulator.
struct PowerSegmentBuilder {
    std::int64_t index = 0;
    std::string sourceKind{};
    std::string sourceLabel{};
    std::optional<bool> acConnected{};
    Date startedAt{};
    Date endedAt{};
    std::int64_t sampleCount = 0;
    std::int64_t wattSampleCount = 0;
    double wattSum = 0;
    std::optional<double> minWatts{};
    std::optional<double> maxWatts{};
    double totalWattHours = 0;
    std::optional<TimedWatts> lastWattSample{};
    bool hasCoverageGap = false;
    std::optional<double> maxSampleGap{};
    std::optional<std::int64_t> batteryPercentStart{};
    std::optional<std::int64_t> batteryPercentEnd{};

    void ingest(const PowerSamplePointView& point);
    PowerSessionPowerSegment materialize() const;
};

// Cuts points into runs of one source kind and AC state. The owner closes it
// at the end of its input (see PowerSessionMetrics::powerSegments).
struct PowerSegmentAccumulator {
    std::optional<double> maxSampleGap{};
    std::optional<PowerSegmentBuilder> current{};
    std::vector<PowerSessionPowerSegment> segments{};

    void ingest(const PowerSamplePoint& point);
    void ingest(const PowerSamplePointView& point);
    // The closed segments followed by the open one, leaving this unchanged.
    std::vector<PowerSessionPowerSegment> closedCopy() const;
};

// Process rows summed by origin and name.
struct ContributorTable {
    struct Row {
        std::string name{};
        std::string source{};
        double score = 0;
        std::string confidence{};
    };
    std::unordered_map<std::string, Row> rows{};  // "pro-<name>" or "proc-<name>"

    // Rows whose score is not above 0 (or not a number) are skipped.
    void addHelperRow(std::string_view name, double score);
    void addActivityRow(std::string_view name, double score);
    // One stored sample's rows: the helper's when it has helper telemetry,
    // else the sampled ones.
    void add(const Observation& observation);
    // The 5 highest scores, highest first; equal scores by name, then source.
    std::vector<PowerSessionContributor> ranked() const;
};

// Per-application network totals from batches of per-process counters.
struct NetworkAppUsageAccumulator {
    // Text keys looked up without a copy: a long session ingests millions of rows.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <class V>
    using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
    struct Counters {
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
    };

    std::optional<double> maxSampleGap{};
    TextMap<Counters> lastByProcess{};  // "<pid>-<name>"
    std::optional<Date> lastTimestamp{};
    TextMap<PowerSessionNetworkAppUsage> apps{};  // "<source>-<name>", built in place

    void ingest(std::span<const NetworkProcessInfo> batch, std::string_view fallbackSource, Date timestamp);
    // Rows that moved bytes or showed a rate, most bytes first (then the
    // higher peak sum, then name and source), at most `limit`.
    std::vector<PowerSessionNetworkAppUsage> materialize(std::size_t limit) const;

    // Scratch of ingest, kept for its buckets and capacity.
    TextMap<Counters> thisBatch{};
    std::string keyText{};
};

// The running figures the stored summary (SummaryFold) and the live one
// (RunningSummary) keep alike, taken in sample after sample, and the summary
// assembled from them. What the two have always worked out apart (the
// duration, the energy with its average, the analysis) each hands to
// assemble(); their two other differences are chosen at construction.
// Summaries already stored and printed rely on each way. These two and the
// live summary's other three ways (its duration's end, its uncounted
// unreadable samples, its network source; docs/session-store.md) go when
// KeptRows::format is next raised: kept digests are then computed anew.
struct SummaryFigures {
    // Which of equal watt readings stands as the maximum: the stored summary
    // keeps the first, the live one takes the later (+0 W after -0 W).
    enum class EqualMaxWatts { first, later };

    // `pressureFloor`: where the maximum thermal pressure starts. The live
    // summary starts at nominal (0), so a negative stored pressure shows
    // only in the stored summary, which starts below every value.
    SummaryFigures(std::optional<double> maxSampleGap, EqualMaxWatts equalMaxWatts, std::int64_t pressureFloor);

    // The longest step counted into byte totals and segment energy; absent: no limit.
    std::optional<double> maxSampleGap{};
    EqualMaxWatts equalMaxWatts = EqualMaxWatts::first;
    std::int64_t sampleCount = 0;
    std::optional<Date> lastSampleTimestamp{};
    std::int64_t wattSampleCount = 0;
    double wattSum = 0;
    std::optional<double> minWatts{}, maxWatts{};
    PowerSegmentAccumulator segments{};
    std::optional<std::int64_t> batteryPercentStart{}, batteryPercentEnd{};
    std::int64_t maxThermalPressure = 0;
    std::optional<double> maxTemperature{};
    std::optional<std::int64_t> maxFanRPM{};
    double peakBytesInPerSec = 0, peakBytesOutPerSec = 0;
    std::uint64_t totalBytesIn = 0, totalBytesOut = 0;
    std::optional<Date> lastNetworkTimestamp{};
    NetworkAppUsageAccumulator networkApps{};
    ContributorTable contributors{};

    // A sample's power point: counted, its watts into the figures, the point into the segments.
    void addPoint(const PowerSamplePointView& point);
    void addBattery(std::optional<std::int64_t> percent);
    void addMaxima(std::int64_t pressure, std::optional<std::int64_t> fanRPM, std::optional<double> temperature);
    // `fallbackSource` names the source of the rows without an attribution of their own.
    void addNetwork(double rateIn, double rateOut, std::span<const NetworkProcessInfo> processes,
                    std::string_view fallbackSource, Date timestamp);

    // The plain mean of the watt readings; absent without any.
    std::optional<double> meanWatts() const;

    // What each summary works out its own way.
    struct DurationAndEnergy {
        double durationSeconds = 0;
        std::optional<double> averageWatts{};
        std::optional<double> totalWattHours{};
        std::optional<std::string> energyNote{};  // stated for both the average and the energy
    };
    // The summary of one sample or more. Without an analysis its parts stay
    // at PowerSessionSummary::empty()'s.
    PowerSessionSummary assemble(DurationAndEnergy own, std::vector<PowerSessionPowerSegment> segments,
                                 std::optional<PowerSessionAnalysis::Result> analysis) const;
};

namespace PowerSessionMetrics {

inline constexpr std::string_view sparsePowerCoverageNote = "Large sampling gaps; energy totals unavailable.";
inline constexpr std::string_view mixedPowerSourcesNote =
    "Mixed power sources; use powerSegments for per-source averages.";
inline constexpr std::string_view networkSummaryNote =
    "Network totals and per-process rows are observed counter deltas/maxes; this report does not infer network "
    "power causality.";

// The longest step between samples still treated as continuous: the larger
// of 120 s and 4 × the interval (120 s for an interval that is not a number).
double maxReliableSampleGap(double sampleInterval);

std::optional<double> totalWatts(const SystemPowerState& state);
std::string totalWattsConfidence(const SystemPowerState& state);
std::string powerSourceKind(const SystemPowerState& state);
std::string powerSourceLabel(const SystemPowerState& state);
PowerSamplePoint livePowerPoint(const SystemPowerState& state);

// A stored sample's point; the observation carries its decoded snapshot. The
// view borrows its texts from the observation or from constants.
PowerSamplePointView storedPowerPointView(const Observation& observation);
PowerSamplePoint storedPowerPoint(const Observation& observation);
PowerSamplePoint storedPowerPoint(const PowerSessionSample& sample);

std::vector<PowerSessionPowerSegment> powerSegments(std::span<const PowerSamplePoint> points,
                                                    std::optional<double> maxSampleGap);

// Trapezoid energy in Wh without a gap limit; absent for fewer than 2 points.
std::optional<double> wattHours(std::span<const TimedWatts> points);

struct GapAwareEnergy {
    std::optional<double> wattHours{};  // absent when no step was integrated
    bool hasGap = false;
};
// Steps longer than the limit add nothing and set `hasGap`; steps that do not
// go forward are skipped.
GapAwareEnergy wattHours(std::span<const TimedWatts> points, double maxSampleGap);

// The energy of points taken one at a time in time order, summed step by
// step as the two wattHours() above sum them.
class WattHoursFold {
public:
    WattHoursFold() = default;  // without a gap limit
    explicit WattHoursFold(double maxSampleGap) : maxSampleGap_(maxSampleGap) {}
    void add(TimedWatts point);
    // Without a limit: absent for fewer than 2 points.
    std::optional<double> wattHours() const;
    GapAwareEnergy gapAware() const { return {integrated_ ? std::optional<double>(total_) : std::nullopt, hasGap_}; }

private:
    std::optional<double> maxSampleGap_{};
    std::optional<TimedWatts> last_{};
    double total_ = 0;
    bool integrated_ = false;  // a step was added
    bool hasGap_ = false;
};

// "ALL_TASKS" and "DEAD_TASKS": aggregate rows of the helper's process list.
bool isKnownAggregateProcessName(std::string_view name);

// The helper row's score: energy impact, else CPU time, else wake-ups.
std::optional<double> helperRowScore(std::optional<double> energyImpact, std::optional<double> cpuTimePercent,
                                     std::optional<double> wakeupsPerSecond);

std::vector<PowerSessionContributor> topContributors(std::span<const Observation> observations);

// The note that withholds a summary's energy figures: mixed source kinds
// among the segments, else a step beyond the gap limit (`hasGap`, or a
// segment of 2 or more watt samples without energy); absent when neither.
std::optional<std::string> energyNote(std::span<const PowerSessionPowerSegment> segments, bool hasGap);

// The summary of a stored session (samples in any order).
PowerSessionSummary summary(const PowerSession& session, std::span<const PowerSessionSample> samples);
// The same over observations already in time order (see observeSession), so
// that a caller which also builds the report decodes each blob once.
PowerSessionSummary summary(const PowerSession& session, std::span<const Observation> observations);

// The same summary folded from readable observations given block after
// block in time order: running figures are kept, not the samples, so a long
// session is summarised with only a block of it in memory.
class SummaryFold {
public:
    explicit SummaryFold(const PowerSession& session);
    void add(std::span<const Observation> block);
    // Once, after the last block.
    PowerSessionSummary result();

private:
    PowerSession session_;
    SummaryFigures figures_;
    WattHoursFold energy_;
    PowerSessionAnalysis::Fold analysis_;
};

}  // namespace PowerSessionMetrics

}  // namespace pylonix
